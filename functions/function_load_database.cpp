/*
 * Turns a directory path from a script into a filled database variable. ExecuteWithResult accepts
 * only the type that CreateResultVariable makes, tests the path and then lets the variable scan
 * the directory itself. Each failure prints its reason and returns false before the variable is
 * changed.
 */
#include "functions/function_load_database.h"

#include <filesystem>
#include <system_error>

#include "functions/function_common.h"
#include "variables/var_database.h"

TFunctionLoadDatabase::TFunctionLoadDatabase()
{
    name = "loaddatabase";
    hasResult = true;
    resultType = "database";
    minParams = 1;
    maxParams = 1;
}

void TFunctionLoadDatabase::ShowHelp()
{
    PrintLines({
        "Name:        LoadDatabase",
        "Description: Loads a directory with images into a 'database' variable",
        "Syntax:      a = loaddatabase(\"C:\\Directory\")",
        "Returns:     'database'",
        "Parameters:  1 - string",
    });
}

bool TFunctionLoadDatabase::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"string"});
}

std::unique_ptr<TVar> TFunctionLoadDatabase::CreateResultVariable()
{
    return std::make_unique<TVarDatabase>();
}

bool TFunctionLoadDatabase::ExecuteWithResult(TVar* destination, const TParameterList& parameters)
{
    auto* database = dynamic_cast<TVarDatabase*>(destination);
    if (!database) {
        Print("Destination is not of type 'database'");
        return false;
    }
    const std::string path = StripQuotes(parameters[0]);
    std::error_code error;
    // The overload with an error code does not throw. A path that cannot be queried gives a status
    // that one of the two tests below rejects, and both share this single query.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        Print("Path not found");
        return false;
    }
    // A file would be scanned as a directory and give an empty database.
    if (!std::filesystem::is_directory(status)) {
        Print("Path is not a directory");
        return false;
    }
    Print("Scanning..");
    ProcessWindowEvents();
    // Scan takes no path, so the location has to be set first.
    database->SetLocation(path);
    database->Scan();
    return true;
}
