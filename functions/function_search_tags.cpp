/*
 * Sets up the searchtags command and vets a call to it: a variable and a string go in, and a
 * databaseindex variable is the result. ExecuteWithResult looks the first parameter up among the
 * variables and refuses, with a printed message, one that is not a database or a database that
 * holds no images.
 */
#include "functions/function_search_tags.h"

#include "functions/function_common.h"
#include "variables/var_database.h"
#include "variables/var_database_index.h"

TFunctionSearchTags::TFunctionSearchTags()
{
    name = "searchtags";
    hasResult = true;
    resultType = "databaseindex";
    minParams = 2;
    maxParams = 2;
}

void TFunctionSearchTags::ShowHelp()
{
    PrintLines({
        "Name:        SearchTags",
        "Description: Searches for an 'image' in a 'database' and stores the results",
        "             in an index variable, with the first image being the best match",
        "Syntax:      index = searchtags(database, \"tree\")",
        "Returns:     'databaseindex'",
        "Parameters:  1 - 'database'",
        "             2 - 'string'",
    });
}

bool TFunctionSearchTags::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable", "string"});
}

std::unique_ptr<TVar> TFunctionSearchTags::CreateResultVariable()
{
    return std::make_unique<TVarDatabaseIndex>();
}

bool TFunctionSearchTags::ExecuteWithResult(TVar*, const TParameterList& parameters)
{
    const TVarDatabase* database = FindDatabase(varList, parameters[0]);
    // This test has to come before the one for images, which goes through the pointer.
    if (!database) {
        Print(kNotDatabase);
        return false;
    }
    if (database->GetImages().empty()) {
        Print("Database does not contain images");
        return false;
    }
    return true;
}
