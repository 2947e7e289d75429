#include "functions/function_load_photrove_tags.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "functions/function_common.h"
#include "interpreter/string_list.h"
#include "interpreter/text.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

TFunctionLoadPhotroveTags::TFunctionLoadPhotroveTags()
{
    name = "loadphotrovetags";
    minParams = 2;
    maxParams = 2;
}

void TFunctionLoadPhotroveTags::ShowHelp()
{
    PrintLines({
        "Name:        LoadPhotroveTags",
        "Description: Reads ground truth data for a 'database' that contains PHOTROVE images",
        "Syntax:      LoadPhotroveTags(db, \"C:\\PHOTROVE\\tree.txt\")",
        "Returns:     nothing",
        "Parameters:  1 - 'database'",
        "             2 - string",
    });
}

bool TFunctionLoadPhotroveTags::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable", "string"});
}

std::string TFunctionLoadPhotroveTags::TagFromPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string tag = slash == std::string::npos ? path : path.substr(slash + 1);
    // The directory is cut off before the search for a point, so points in directory names do not
    // matter: "set.v2/tree.txt" gives "tree".
    const size_t point = tag.find('.');
    if (point != std::string::npos)
        tag.erase(point);
    return ToLowerAscii(tag);
}

long long TFunctionLoadPhotroveTags::LeadingNumber(const std::string& line)
{
    return std::strtoll(line.c_str(), nullptr, 10);
}

bool TFunctionLoadPhotroveTags::Execute(const TParameterList& parameters)
{
    TVarDatabase* database = FindDatabase(varList, parameters[0]);
    const std::string path = StripQuotes(parameters[1]);
    if (!database) {
        Print(kNotDatabase);
        return false;
    }
    // Opened without waiting and only as a regular file (a FIFO is no
    // ground truth), and read a line at a time.
    std::error_code error;
    const bool found = std::filesystem::is_regular_file(path, error);
    TLineReader lines(path);
    if (!found || lines.NoRegularFile()) {
        Print("File not found");
        return false;
    }

    const std::string tag = TagFromPath(path);
    const unsigned long long count = database->GetImageCount();
    std::string line;
    while (lines.Next(line, SIZE_MAX) == TLineReader::TResult::Line) {
        const long long number = LeadingNumber(line);
        if (number < 1 || static_cast<unsigned long long>(number) > count)
            continue;
        TVarImage* image = database->GetImage(static_cast<size_t>(number - 1));
        image->GetGroundTruthTags()->lines.push_back(tag);
    }
    return true;
}
