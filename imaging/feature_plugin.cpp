// Plug-in features and the catalogue of features.

#include <QLibrary>
#include <QString>

#include <filesystem>
#include <iostream>
#include <system_error>

#include "imaging/feature.h"
#include "imaging/feature_vector.h"
#include "imaging/image.h"

namespace {

// Resolves one export into a typed function pointer; false when missing.
template <class TProc>
bool Resolve(QLibrary& library, const char* symbol, TProc& proc, std::string& error)
{
    // The cast is unchecked: a library whose export has another signature still resolves, and the
    // mismatch shows only when it is called.
    proc = reinterpret_cast<TProc>(library.resolve(symbol));
    if (!proc) {
        // The first missing export stays in the message; later ones do not overwrite it.
        if (error.empty())
            error = std::string("the export ") + symbol + " is missing";
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// TFeaturePlugin

TFeaturePlugin::TFeaturePlugin(const std::string& path)
{
    // The library stays loaded for the rest of the process: the QLibrary
    // object goes away without unloading it.
    QLibrary library(QString::fromLocal8Bit(path.c_str()));
    if (!library.load()) {
        error = "it does not load as a library (" + library.errorString().toStdString() + ")";
        return;
    }
    bool resolved = true;
    // The &= does not short-circuit, so all seven lookups run even after a miss. With NeedsColor
    // and ProcessColor both missing, the error names NeedsColor.
    resolved &= Resolve(library, "GetDescription", getDescriptionProc, error);
    resolved &= Resolve(library, "GetShortDescription", getShortDescriptionProc, error);
    resolved &= Resolve(library, "NeedsGrayscale", needsGrayscaleProc, error);
    resolved &= Resolve(library, "NeedsColor", needsColorProc, error);
    resolved &= Resolve(library, "GetFeatureLength", getFeatureLengthProc, error);
    resolved &= Resolve(library, "ProcessGrayscale", processGrayscaleProc, error);
    resolved &= Resolve(library, "ProcessColor", processColorProc, error);
    if (!resolved)
        return;
    const char* shortDescription = getShortDescriptionProc();
    if (!shortDescription || !*shortDescription) {
        error = "GetShortDescription gives no name";
        return;
    }
    name = shortDescription;
    needsGrayscale = needsGrayscaleProc() != 0;
    needsColor = needsColorProc() != 0;
    // Set last, so each early return above leaves the feature invalid and its process methods
    // never reach a null export.
    valid = true;
}

// Names the vector and gives it the length the library asks for; false
// (and length 0) for a negative answer or one above kMaxFeatureLength.
bool TFeaturePlugin::PrepareVector(TFeatureVector& vector)
{
    vector.SetName(name);
    // The library is asked anew for every computation, so the length may differ from one vector to
    // the next.
    const int wanted = getFeatureLengthProc();
    if (wanted > kMaxFeatureLength)
        refusedLength = wanted;
    // An answer of -3 gives length 0; 1048576 is accepted; 1048577 gives 0 and is also kept in
    // refusedLength.
    vector.SetLength(wanted > 0 && wanted <= kMaxFeatureLength ? static_cast<uint32_t>(wanted) : 0u);
    return vector.GetLength() > 0;
}

// Hands out the refused length once. A later accepted computation does not clear it, so it stays
// until taken or replaced by another refusal.
int TFeaturePlugin::TakeRefusedLength()
{
    const int length = refusedLength;
    refusedLength = 0;
    return length;
}

void TFeaturePlugin::ProcessColor(const TImageColor& image, TFeatureVector& vector)
{
    // The base version empties the vector but, unlike PrepareVector, leaves its name alone.
    if (!valid) {
        TFeature::ProcessColor(image, vector);
        return;
    }
    if (!PrepareVector(vector))
        return;
    // The library writes straight into the vector's storage, so PrepareVector must have sized it
    // first.
    processColorProc(image.GetData(), image.GetWidth(), image.GetHeight(), image.GetStride(),
                     vector.GetData());
}

void TFeaturePlugin::ProcessGrayscale(const TImageGrayscale& image, TFeatureVector& vector)
{
    if (!valid) {
        TFeature::ProcessGrayscale(image, vector);
        return;
    }
    if (!PrepareVector(vector))
        return;
    processGrayscaleProc(image.GetData(), image.GetWidth(), image.GetHeight(), image.GetStride(),
                         vector.GetData());
}

// ---------------------------------------------------------------------------
// TFeatureList

TFeatureList::TFeatureList(const std::string& directory)
{
    // The built-in features go first because FindFeature returns the first match: a plug-in that
    // calls itself "hsv" is listed but not found by name.
    features.push_back(new TFeatureHsv);
    features.push_back(new TFeatureLbp);

    namespace fs = std::filesystem;
    const fs::path dir = directory.empty() ? fs::path(".") : fs::path(directory);
    std::error_code failure;
    fs::directory_iterator entries(dir, failure);
    if (failure)
        return;  // no directory to list: the built-in features only
    // An absolute path makes the loader take exactly this file, without
    // searching the library path or trying other prefixes and suffixes.
    fs::path base = fs::absolute(dir, failure);
    if (failure)
        base = dir;
    for (fs::directory_iterator end; entries != end; entries.increment(failure)) {
        if (failure)
            break;
        const std::string fileName = entries->path().filename().string();
        if (!IsPluginName(fileName))
            continue;
        const std::string path = (base / fileName).string();
        auto* plugin = new TFeaturePlugin(path);
        // A valid plug-in now belongs to the list; a rejected one is deleted here, after its error
        // text has been read.
        if (plugin->IsValid()) {
            features.push_back(plugin);
        } else {
            std::cerr << "Feature plug-in " << path << " skipped: " << plugin->GetError() << std::endl;
            delete plugin;
        }
    }
}

TFeatureList::~TFeatureList()
{
    // The list owns its features, so pointers obtained from FindFeature are dead once it is
    // destroyed.
    for (TFeature* feature : features)
        delete feature;
}

TFeature* TFeatureList::FindFeature(const std::string& name) const
{
    for (TFeature* feature : features)
        if (feature->GetName() == name)
            return feature;
    return nullptr;
}

bool TFeatureList::IsPluginName(const std::string& fileName)
{
    static const std::string prefix = "Feature";
    // The search starts at index 7, just past the prefix: "Feature.so" and "FeatureEdges.so.1"
    // pass, "Edges.so" does not. A name shorter than the prefix simply compares unequal.
    return fileName.compare(0, prefix.size(), prefix) == 0 &&
           fileName.find(".so", prefix.size()) != std::string::npos;
}
