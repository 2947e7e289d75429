#include "classifiers/classifier_svm.h"

#include <libsvm/svm.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "classifiers/classifier_numbers.h"
#include "classifiers/classifier_stream.h"
#include "classifiers/model_check.h"

using namespace classifier_stream;
using classifier_numbers::TCLocaleScope;

// The problem of the last Train; the model refers to its rows.
struct TClassifierSVM::TProblem {
    std::vector<std::vector<svm_node>> nodes;
    std::vector<svm_node*> x;
    std::vector<double> y;
    // Only a view: its x and y point into the vectors above, which must not grow once BuildProblem
    // has linked them.
    svm_problem library{};
};

namespace {

// libsvm has one print function for the whole process. It is set once, to
// PrintLibraryText, which writes every text to the standard output as the
// library's own function does, and hands the library's warnings (a line
// beginning with "WARNING", such as "reaching max number of iterations")
// to the callback of the Train running on the calling thread, if any.
thread_local const TClassifier::TMessageCallback* trainingMessages = nullptr;

void PrintLibraryText(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
    if (!trainingMessages || !*trainingMessages)
        return;
    // Each call is one message of the library: lines within it.
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.compare(0, 7, "WARNING") != 0)
            continue;
        // Nothing may unwind through the library's training.
        try {
            (*trainingMessages)(std::string(line));
        } catch (...) {
        }
    }
}

// For the lifetime of the object, the library's warnings on this thread go
// to the callback.
class TTrainingMessages {
public:
    explicit TTrainingMessages(const TClassifier::TMessageCallback& callback)
        : previous(trainingMessages)
    {
        static std::once_flag installed;
        std::call_once(installed, [] { svm_set_print_string_function(&PrintLibraryText); });
        trainingMessages = &callback;
    }
    ~TTrainingMessages() { trainingMessages = previous; }
    TTrainingMessages(const TTrainingMessages&) = delete;
    TTrainingMessages& operator=(const TTrainingMessages&) = delete;

private:
    const TClassifier::TMessageCallback* previous;
};

std::vector<svm_node> MakeNodeRow(const TFeatureVector* sample)
{
    const uint32_t n = sample->GetLength();
    // One node more than values, because libsvm finds the end of a row by index -1 and not by a
    // length. A sample of 0.2 and 0.7 becomes (0, 0.2), (1, 0.7), (-1, 0.0); an empty one is the
    // end mark alone.
    std::vector<svm_node> row(n + 1);
    for (uint32_t i = 0; i < n; ++i) {
        row[i].index = static_cast<int>(i);
        row[i].value = sample->GetData()[i];
    }
    row[n].index = -1;
    row[n].value = 0.0;
    return row;
}

// The parameter block as a stream: 32-bit layout with its padding and two
// pointer fields that are always written as none.
bool WriteParameters(FILE* stream, const svm_parameter& p)
{
    // The chain fixes the order and stops at the first failure. gamma starts at byte 16 after four
    // bytes of padding, nr_weight at 56 and nu at 72 after 12 zero bytes; the block takes 96 bytes
    // in all.
    return WriteInt32(stream, p.svm_type) && WriteInt32(stream, p.kernel_type) &&
           WriteInt32(stream, p.degree) && WriteZeros(stream, 4) && WriteDouble(stream, p.gamma) &&
           WriteDouble(stream, p.coef0) && WriteDouble(stream, p.cache_size) &&
           WriteDouble(stream, p.eps) && WriteDouble(stream, p.C) &&
           WriteInt32(stream, p.nr_weight) && WriteZeros(stream, 12) && WriteDouble(stream, p.nu) &&
           WriteDouble(stream, p.p) && WriteInt32(stream, p.shrinking) &&
           WriteInt32(stream, p.probability);
}

bool ReadParameters(FILE* stream, svm_parameter& p)
{
    // A read that stops early leaves the remaining fields zero, so the checks below work on
    // defined values.
    std::memset(&p, 0, sizeof p);
    int32_t ignored = 0;
    bool ok = ReadInt32(stream, p.svm_type) && ReadInt32(stream, p.kernel_type) &&
              ReadInt32(stream, p.degree) && ReadInt32(stream, ignored) &&
              ReadDouble(stream, p.gamma) && ReadDouble(stream, p.coef0) &&
              ReadDouble(stream, p.cache_size) && ReadDouble(stream, p.eps) &&
              ReadDouble(stream, p.C) && ReadInt32(stream, p.nr_weight);
    for (int i = 0; ok && i < 3; ++i)
        ok = ReadInt32(stream, ignored);
    ok = ok && ReadDouble(stream, p.nu) && ReadDouble(stream, p.p) &&
         ReadInt32(stream, p.shrinking) && ReadInt32(stream, p.probability);
    // The weight arrays never travel with the block: a weight count without
    // them would make the library read through null pointers.
    p.nr_weight = 0;
    p.weight_label = nullptr;
    p.weight = nullptr;
    // The types index the library's tables; the reals are finite in every
    // block that Save writes.
    const bool types = p.svm_type >= C_SVC && p.svm_type <= NU_SVR && p.kernel_type >= LINEAR &&
                       p.kernel_type <= PRECOMPUTED;
    const bool finite = std::isfinite(p.gamma) && std::isfinite(p.coef0) &&
                        std::isfinite(p.cache_size) && std::isfinite(p.eps) && std::isfinite(p.C) &&
                        std::isfinite(p.nu) && std::isfinite(p.p);
    return ok && types && finite;
}

} // namespace

TClassifierSVM::TClassifierSVM() : parameters(std::make_unique<svm_parameter>())
{
    SetDefaultParameters();
    normalize = true;
    SetCopySamples(true);
    settings["kernel"] = "rbf";
}

TClassifierSVM::~TClassifierSVM()
{
    FreeModel();
}

void TClassifierSVM::SetDefaultParameters()
{
    std::memset(parameters.get(), 0, sizeof(svm_parameter));
    parameters->svm_type = C_SVC;
    parameters->kernel_type = RBF;
    parameters->degree = 3;
    parameters->gamma = 0.5;
    parameters->coef0 = 0.0;
    parameters->cache_size = 100.0;
    parameters->eps = 0.001;
    parameters->C = 32768.0;
    parameters->nr_weight = 0;
    parameters->weight_label = nullptr;
    parameters->weight = nullptr;
    parameters->nu = 0.5;
    parameters->p = 0.1;
    parameters->shrinking = 1;
    parameters->probability = 0;
}

void TClassifierSVM::FreeModel()
{
    // The model goes before problem because its support vectors may point into the rows held
    // there.
    if (model)
        svm_free_and_destroy_model(&model);
    model = nullptr;
    problem.reset();
    // Frees the two weight arrays and leaves the other fields usable. The pointers are cleared
    // afterwards, as the next call would otherwise free them again.
    svm_destroy_param(parameters.get());
    parameters->weight_label = nullptr;
    parameters->weight = nullptr;
}

void TClassifierSVM::AddProblemRow(const TFeatureVector* sample, double label)
{
    problem->nodes.push_back(MakeNodeRow(sample));
    problem->y.push_back(label);
}

// Needs rows to be set and at least one positive sample, both of which Train sees to. Positives
// come first, then negatives.
void TClassifierSVM::BuildProblem()
{
    problem = std::make_unique<TProblem>();
    problem->nodes.reserve(static_cast<size_t>(rows));
    for (const TFeatureVector* sample : positives.items)
        AddProblemRow(sample, 1.0);
    for (const TFeatureVector* sample : negatives.items)
        AddProblemRow(sample, -1.0);
    for (auto& row : problem->nodes)
        problem->x.push_back(row.data());
    problem->library.l = rows;
    problem->library.y = problem->y.data();
    problem->library.x = problem->x.data();
    // Samples without values leave gamma as it is rather than infinite.
    const uint32_t n = positives.items.front()->GetLength();
    if (parameters->kernel_type == RBF && n > 0)
        parameters->gamma = 1.0 / static_cast<double>(n);
}

void TClassifierSVM::ApplySettings()
{
    // Any word other than the two tested means RBF. Only the kernel type changes here; degree,
    // coef0 and C keep their values.
    const std::string kernel = GetSetting("kernel");
    if (kernel == "linear")
        parameters->kernel_type = LINEAR;
    else if (kernel == "poly")
        parameters->kernel_type = POLY;
    else
        parameters->kernel_type = RBF;
}

bool TClassifierSVM::Train()
{
    if (positives.items.empty())
        return false;
    FreeModel();
    rows = static_cast<int32_t>(positives.items.size() + negatives.items.size());
    if (normalize) {
        ComputeRange();
        NormalizeSamples();
    }
    BuildProblem();
    ApplySettings();
    if (const char* error = svm_check_parameter(&problem->library, parameters.get())) {
        std::fputs(error, stdout);
        std::fflush(stdout);
        return false;
    }
    const TTrainingMessages messages(onMessage);
    model = svm_train(&problem->library, parameters.get());
    return model != nullptr;
}

double TClassifierSVM::Classify(const TFeatureVector* query)
{
    if (!model || !query)
        return 0.0;
    const std::unique_ptr<TFeatureVector> copy = PrepareQuery(query);
    // No length is compared here: libsvm matches nodes by index, and its linear, polynomial and
    // RBF kernels count a value missing on one side as 0.
    const std::vector<svm_node> row = MakeNodeRow(copy.get());
    const double prediction = svm_predict(model, row.data());
    return prediction < 0 ? -1.0 : 1.0;
}

bool TClassifierSVM::Save(FILE* stream)
{
    std::string bytes;
    if (model) {
        const auto save = [this](const std::string& path) {
            const TCLocaleScope cNumbers;
            return svm_save_model(path.c_str(), model) == 0;
        };
        if (!SaveThroughFile("svm-temp-", save, bytes))
            return false;
    }
    return SaveRange(stream) && WriteParameters(stream, *parameters) && WriteBlob(stream, bytes);
}

bool TClassifierSVM::Load(FILE* stream)
{
    // The model held before is gone whatever the stream holds; a problem
    // kept from an earlier Train stays until the next Train.
    if (model)
        svm_free_and_destroy_model(&model);
    model = nullptr;
    TRange range;
    svm_parameter read{};
    std::string bytes;
    // All three parts are read into locals first, so a stream that breaks off leaves normalize,
    // the range and the parameters as they were.
    if (!ReadRange(stream, range) || !ReadParameters(stream, read) || !ReadBlob(stream, bytes))
        return false;
    normalize = range.dimension > 0;
    ApplyRange(std::move(range));
    *parameters = read;
    // Success without a model: range and parameters are in place, and Classify answers 0.0 until a
    // Train or another Load brings one.
    if (bytes.empty())
        return true;
    // svm_load_model trusts every count of the model file it reads.
    if (!model_check::IsReadableSvmModel(bytes))
        return false;
    svm_model* loaded = nullptr;
    const auto load = [&loaded](const std::string& path) {
        const TCLocaleScope cNumbers;
        loaded = svm_load_model(path.c_str());
        return loaded != nullptr;
    };
    const bool ok = LoadThroughFile("svm-temp-", bytes, load);
    if (!ok && loaded)
        svm_free_and_destroy_model(&loaded);
    // On failure the range and parameters just read stay in force, but without a model.
    model = ok ? loaded : nullptr;
    return ok;
}
