/*
 * Points an image variable at a file named by a script and empties what was computed for it
 * before. The path is tested first, so a failed call leaves the variable as it was.
 */
#include "functions/function_load_image.h"

#include <filesystem>
#include <system_error>

#include "variables/var_image.h"

TFunctionLoadImage::TFunctionLoadImage()
{
    name = "loadimage";
    hasResult = true;
    resultType = "image";
    minParams = 1;
    maxParams = 1;
}

void TFunctionLoadImage::ShowHelp()
{
    PrintLines({
        "Name:        LoadImage",
        "Description: Loads an image into an 'image' variable",
        "Returns:     'image'",
        "Parameters:  1 - string",
    });
}

bool TFunctionLoadImage::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"string"});
}

std::unique_ptr<TVar> TFunctionLoadImage::CreateResultVariable()
{
    return std::make_unique<TVarImage>();
}

bool TFunctionLoadImage::ExecuteWithResult(TVar* destination, const TParameterList& parameters)
{
    auto* image = dynamic_cast<TVarImage*>(destination);
    if (!image) {
        Print("Destination is not of type 'image'");
        return false;
    }
    const std::string path = StripQuotes(parameters[0]);
    std::error_code error;
    // False for a directory as well as for a missing path, and errors do not throw, so all of
    // these give the same message.
    if (!std::filesystem::is_regular_file(path, error)) {
        Print("File does not exist");
        return false;
    }
    image->SetFilename(path);
    // Vectors and segments already in the destination would describe the previous file's pixels,
    // so both lists are emptied.
    image->GetImageSegment()->GetFeatures()->Clear();
    image->GetSegments()->Clear();
    return true;
}
