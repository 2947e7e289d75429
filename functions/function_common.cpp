#include "functions/function_common.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <memory>

#include "imaging/feature_vector.h"
#include "interpreter/function.h"
#include "interpreter/text.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

TImageOrDatabase FindImageOrDatabase(const TVarList* list, const std::string& name)
{
    TImageOrDatabase found;
    TVar* variable = list ? list->FindVariable(name) : nullptr;
    // A dynamic_cast of null gives null, so an unknown name leaves both members null without a
    // test here.
    found.image = dynamic_cast<TVarImage*>(variable);
    found.database = dynamic_cast<TVarDatabase*>(variable);
    return found;
}

std::vector<TVarImage*> ImagesOf(const TVarDatabase& database)
{
    std::vector<TVarImage*> images;
    images.reserve(database.GetImages().size());
    for (const auto& image : database.GetImages())
        images.push_back(image.get());
    return images;
}

std::vector<TVarImage*> ImagesOf(const TImageOrDatabase& target)
{
    if (target.database)
        return ImagesOf(*target.database);
    return target.image ? std::vector<TVarImage*>{target.image} : std::vector<TVarImage*>{};
}

TVarDatabase* FindDatabase(const TVarList* list, const std::string& name)
{
    return FindImageOrDatabase(list, name).database;
}

TVarDatabase* FindDatabaseWithImages(const TVarList* list, const std::string& name,
                                     const std::function<void(const std::string&)>& print)
{
    TVarDatabase* database = FindDatabase(list, name);
    if (!database) {
        print(kNotDatabase);
        return nullptr;
    }
    if (database->GetImages().empty()) {
        print("No images in database");
        return nullptr;
    }
    return database;
}

std::string UnquotedWord(const std::string& parameter)
{
    return ToLowerAscii(TFunction::StripQuotes(parameter));
}

TFeatureVector& FindOrAppendVector(TFeatureVectorList& vectors, const std::string& name)
{
    if (TFeatureVector* found = vectors.Find(name))
        return *found;
    auto created = std::make_unique<TFeatureVector>();
    created->SetName(name);
    // The push comes before release(): if it throws, the unique_ptr still frees the new vector.
    vectors.items.push_back(created.get());
    return *created.release();
}

void ProcessWindowEvents()
{
    // Events can only be processed once an application object exists; without one this does
    // nothing.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
