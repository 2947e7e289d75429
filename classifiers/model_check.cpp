/*
 * Reads a libsvm model or a FANN network text once from front to back, builds nothing from it and
 * returns false at the first thing that does not fit. Small readers cut the text into tokens,
 * lines or bracketed entries, each keeping its own position, and ParseWhole turns the pieces into
 * numbers. Counts met early (classes, support vectors, layer sizes) then set how many values the
 * later parts must hold, so the order of the reads is the order of the text. The pieces are views
 * into the caller's string, which therefore has to stay unchanged during a check.
 */
#include "classifiers/model_check.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <vector>

namespace model_check {

namespace {

using std::string_view;

// White space as the C library's readers skip it.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// The separators inside a support vector line. A carriage return is not among them, so it stays in
// its token and makes the number invalid.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsBlankOnly(char c) { return c == ' '; }

// The whole token is one number (from_chars never follows the locale).
template <typename T>
bool ParseWhole(string_view token, T& value)
{
    // Reached with nothing to parse when a pair ends at its colon, as in "3:", or a line ends at
    // its "=".
    if (token.empty())
        return false;
    const char* end = token.data() + token.size();
    const auto result = std::from_chars(token.data(), end, value);
    // from_chars stops at the first character that does not fit, so success alone is not enough:
    // "12x" yields 12 but leaves the end pointer at the x and is refused. A number outside the
    // range of T fails through ec, and an unsigned T takes no minus sign.
    return result.ec == std::errc() && result.ptr == end;
}

bool IsDouble(string_view token)
{
    double value = 0.0;
    return ParseWhole(token, value);
}

// Splits at any of the separators, skipping empty pieces.
template <bool (*IsSeparator)(char)>
class TSplitter {
public:
    explicit TSplitter(string_view text) : text(text) {}

    // On success pos stands on the separator that ended the token, not behind it. On false the
    // token keeps its old value and the text is used up.
    bool Next(string_view& token)
    {
        while (pos < text.size() && IsSeparator(text[pos]))
            ++pos;
        if (pos == text.size())
            return false;
        const size_t start = pos;
        while (pos < text.size() && !IsSeparator(text[pos]))
            ++pos;
        token = text.substr(start, pos - start);
        return true;
    }
    // Lets IsReadableSvmModel change from tokens to lines after "SV": the separator that follows
    // the last token has not been consumed yet.
    size_t Position() const { return pos; }

private:
    string_view text;
    size_t pos = 0;
};

// ---------------------------------------------------------------- libsvm

constexpr const char* kSvmTypes[] = {"c_svc", "nu_svc", "one_class", "epsilon_svr", "nu_svr"};
constexpr const char* kKernelTypes[] = {"linear", "polynomial", "rbf", "sigmoid", "precomputed"};
// The values are positions in kKernelTypes, since IndexIn's result is compared with them; the two
// lists have to keep the same order.
enum { kLinear, kPoly, kRbf, kSigmoid, kPrecomputed };

// Returns the word's position in the table, or -1. The match is exact, including upper and lower
// case.
template <size_t N>
int IndexIn(const char* const (&table)[N], string_view word)
{
    for (size_t i = 0; i < N; ++i)
        if (word == table[i])
            return static_cast<int>(i);
    return -1;
}

// The reader's line buffer doubles as an int; far below its overflow.
constexpr size_t kMaxSvmLine = size_t{1} << 28;

// One support vector: coefficients coefficients, then index:value pairs.
bool IsSupportVectorLine(string_view line, long long coefficients)
{
    TSplitter<IsBlank> tokens(line);
    string_view token;
    long long count = 0;
    while (tokens.Next(token)) {
        // The first tokens are plain numbers and all later ones are pairs. With 2 coefficients,
        // "0.5 -1 1:0.3 4:2" takes 0.5 and -1 as coefficients and the other two as pairs.
        if (count++ < coefficients) {
            if (!IsDouble(token))
                return false;
            continue;
        }
        const size_t colon = token.find(':');
        if (colon == string_view::npos)
            return false;
        int index = 0;
        // The index must fit a non-negative int, and the value takes everything after the first
        // colon, so "1:2:3" fails because "2:3" is not a number.
        if (!ParseWhole(token.substr(0, colon), index) || index < 0 ||
            !IsDouble(token.substr(colon + 1)))
            return false;
    }
    // A line may end right after its coefficients, which is a vector without stored values, but it
    // may not have fewer: "0.5" alone fails when 2 are due.
    return count >= coefficients;
}

// ------------------------------------------------------------------ FANN

// FANN_LINEAR .. FANN_COS, FANN_TRAIN_INCREMENTAL .. FANN_TRAIN_SARPROP.
constexpr unsigned kActivationFunctions = 18;
constexpr unsigned kTrainingAlgorithms = 5;

// Hands out the lines in order. A call that finds the wrong key has already consumed that line, so
// there is no second try: callers give up at the first false.
class TLines {
public:
    explicit TLines(string_view text) : text(text) {}

    bool Next(string_view& line)
    {
        if (pos >= text.size())
            return false;
        size_t end = text.find('\n', pos);
        if (end == string_view::npos)
            end = text.size();
        line = text.substr(pos, end - pos);
        // Without a final newline this puts pos one past the size, for example 2 for the text "a".
        // Next and AtEnd therefore compare with >= and <, never with equality.
        pos = end + 1;
        return true;
    }
    // "key=" followed by the rest of the line.
    bool Value(string_view key, string_view& value)
    {
        string_view line;
        // The length test comes before line[key.size()] is read. A line of just the key and "="
        // passes with an empty value, which the number checks then refuse.
        if (!Next(line) || line.size() <= key.size() || line.substr(0, key.size()) != key ||
            line[key.size()] != '=')
            return false;
        value = line.substr(key.size() + 1);
        return true;
    }
    bool Unsigned(string_view key, unsigned& value)
    {
        // This local hides the member text: it is only the value part of the current line.
        string_view text;
        return Value(key, text) && ParseWhole(text, value);
    }
    bool Double(string_view key)
    {
        string_view text;
        return Value(key, text) && IsDouble(text);
    }
    // The rest holds nothing but white space.
    bool AtEnd() const
    {
        for (size_t i = pos; i < text.size(); ++i)
            if (!IsCSpace(text[i]))
                return false;
        return true;
    }

private:
    string_view text;
    size_t pos = 0;
};

// A list of exactly count numbers, each below limit when one is given.
bool IsUnsignedList(string_view list, unsigned long long count, unsigned limit)
{
    TSplitter<IsBlankOnly> tokens(list);
    string_view token;
    // The count comes from the file and may be huge, but the loop ends at the first missing token,
    // so the work is bounded by the length of the list.
    for (unsigned long long i = 0; i < count; ++i) {
        unsigned value = 0;
        if (!tokens.Next(token) || !ParseWhole(token, value) || value >= limit)
            return false;
    }
    // One more token means the count was too small: a count of 2 with "3 5 7" is refused.
    return !tokens.Next(token);
}

bool IsDoubleList(string_view list, unsigned long long count)
{
    TSplitter<IsBlankOnly> tokens(list);
    string_view token;
    for (unsigned long long i = 0; i < count; ++i)
        if (!tokens.Next(token) || !IsDouble(token))
            return false;
    return !tokens.Next(token);
}

// Entries "(a, b, ...) " of a fixed number of fields, read one by one.
class TEntries {
public:
    explicit TEntries(string_view text) : text(text) {}

    // Fills fields with count views into the text, for which the caller provides the room. The
    // views are only cut out here; whether they are numbers is the caller's test.
    bool Next(string_view* fields, size_t count)
    {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        if (pos >= text.size() || text[pos] != '(')
            return false;
        const size_t close = text.find(')', pos);
        if (close == string_view::npos)
            return false;
        string_view inner = text.substr(pos + 1, close - pos - 1);
        pos = close + 1;
        for (size_t i = 0; i < count; ++i) {
            const size_t comma = i + 1 < count ? inner.find(", ") : string_view::npos;
            // Every field but the last must be followed by ", ". With 3 fields, "(5, 3)" fails at
            // the second one. In "(5, 3, 0.5, 1)" the last field becomes "0.5, 1", which the
            // caller's number check refuses.
            if ((i + 1 < count) != (comma != string_view::npos))
                return false;
            fields[i] = inner.substr(0, comma);
            if (comma != string_view::npos)
                inner.remove_prefix(comma + 2);
        }
        return true;
    }
    bool AtEnd()
    {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        return pos == text.size();
    }

private:
    string_view text;
    size_t pos = 0;
};

} // namespace

bool IsReadableSvmModel(const std::string& model)
{
    const string_view text(model);
    // The libraries read C strings, which end at a zero byte, while this check would look past it;
    // the two could then disagree about the content.
    if (text.find('\0') != string_view::npos)
        return false;

    // The header: keys and values separated by any white space, as the
    // library reads them with fscanf; each key at most once, and the
    // lists only after nr_class has given their lengths.
    TSplitter<IsCSpace> tokens(text);
    int svmType = -1;
    int kernel = -1;
    long long classes = -1;
    long long vectors = -1;
    long long vectorSum = 0;
    // Two groups of bits. Bits 0 to 5 are the flags of the enum below, set once a key's values
    // have been accepted. Bits 6 to 17 mark each key by its position in keys, to catch a repeat:
    // "rho" is number 7, so it sets bit 13 here and kRho later.
    unsigned seen = 0;
    enum : unsigned { kDegree = 1, kGamma = 2, kCoef0 = 4, kRho = 8, kLabel = 16, kNrSv = 32 };
    const char* const keys[] = {"svm_type", "kernel_type", "degree", "gamma", "coef0",
                                "nr_class", "total_sv",   "rho",    "label", "probA",
                                "probB",    "nr_sv"};
    string_view key;
    string_view value;
    for (;;) {
        if (!tokens.Next(key))
            return false;
        if (key == "SV")
            break;
        const int which = IndexIn(keys, key);
        if (which < 0 || (seen & (1u << (6 + which))))
            return false;
        seen |= 1u << (6 + which);
        // The number of class pairs, 3 for 3 classes. Before nr_class it is computed from -1 and
        // means nothing, which is why the cases using it first test classes.
        const long long pairs = classes * (classes - 1) / 2;
        switch (which) {
        case 0:
            if (!tokens.Next(value) || (svmType = IndexIn(kSvmTypes, value)) < 0)
                return false;
            break;
        case 1:
            if (!tokens.Next(value) || (kernel = IndexIn(kKernelTypes, value)) < 0)
                return false;
            break;
        case 2: {
            int degree = 0;
            if (!tokens.Next(value) || !ParseWhole(value, degree))
                return false;
            seen |= kDegree;
            break;
        }
        case 3:
        case 4:
            if (!tokens.Next(value) || !IsDouble(value))
                return false;
            seen |= which == 3 ? kGamma : kCoef0;
            break;
        case 5: {
            int count = 0;
            if (!tokens.Next(value) || !ParseWhole(value, count) || count < 1)
                return false;
            // Stored as long long before multiplying, so the product below cannot overflow itself.
            // The largest count that passes is 46341, with 46341 * 46340 = 2147441940.
            classes = count;
            // The library sizes its lists with nr_class * (nr_class - 1) in int.
            if (classes * (classes - 1) > INT_MAX)
                return false;
            break;
        }
        case 6: {
            int count = 0;
            if (!tokens.Next(value) || !ParseWhole(value, count) || count < 0)
                return false;
            vectors = count;
            break;
        }
        case 7:
        case 9:
        case 10:
            if (classes < 0)
                return false;
            // A list that is too short runs into the next key, which is not a number. One that is
            // too long leaves a number where a key is expected. Both are refused.
            for (long long i = 0; i < pairs; ++i)
                if (!tokens.Next(value) || !IsDouble(value))
                    return false;
            if (which == 7)
                seen |= kRho;
            break;
        case 8:
        case 11:
            if (classes < 0)
                return false;
            // Labels may be any int, negative ones included. The counts of nr_sv may not be
            // negative, and their sum is kept for the comparison with total_sv, which may come
            // before or after them.
            for (long long i = 0; i < classes; ++i) {
                int number = 0;
                if (!tokens.Next(value) || !ParseWhole(value, number))
                    return false;
                if (which == 11) {
                    if (number < 0)
                        return false;
                    vectorSum += number;
                }
            }
            seen |= which == 8 ? kLabel : kNrSv;
            break;
        }
    }

    // The keys may come in any order apart from the lists, so completeness can only be judged
    // here. The values still at -1 were never given.
    if (svmType < 0 || kernel < 0 || classes < 0 || vectors < 0 || !(seen & kRho))
        return false;
    // A precomputed kernel takes a node's value as an index into the
    // support vectors.
    if (kernel == kPrecomputed)
        return false;
    // The parameters the kernel's formula uses: rbf needs gamma alone, sigmoid gamma and coef0,
    // linear none. Extra ones are allowed.
    const unsigned needed = kernel == kPoly      ? kDegree | kGamma | kCoef0
                            : kernel == kRbf     ? kGamma
                            : kernel == kSigmoid ? kGamma | kCoef0
                                                 : 0u;
    if ((seen & needed) != needed)
        return false;
    // Classification predicts from the labels and the per-class counts;
    // the other types from one decision function.
    const bool classification = svmType <= 1;
    // Types 0 and 1 are c_svc and nu_svc. The per-class counts divide the support vectors into
    // consecutive blocks, so they have to add up to total_sv exactly.
    if (classification) {
        if (!(seen & kLabel) || !(seen & kNrSv) || vectorSum != vectors)
            return false;
    } else if (classes != 2) {
        // libsvm writes nr_class 2 for one-class and regression models, which gives one rho and
        // one coefficient per vector.
        return false;
    }
    // Every support vector line starts with a first coefficient.
    const long long coefficients = classes - 1;
    // With a single class there would be no coefficient to start a line, so such a model passes
    // only without support vectors.
    if (vectors > 0 && coefficients < 1)
        return false;

    // The rest of the "SV" line is skipped by the library: blanks only.
    size_t pos = tokens.Position();
    while (pos < text.size() && text[pos] != '\n') {
        if (!IsCSpace(text[pos]))
            return false;
        ++pos;
    }
    // Steps over the newline to the first vector line. A text that ends right after "SV" is
    // complete only when total_sv is 0.
    if (pos < text.size())
        ++pos;
    else if (vectors > 0)
        return false;

    // total_sv is not trusted as a size: the loop allocates nothing and stops at the first line
    // that is missing.
    for (long long i = 0; i < vectors; ++i) {
        if (pos >= text.size())
            return false;
        size_t end = text.find('\n', pos);
        if (end == string_view::npos)
            end = text.size();
        if (end - pos > kMaxSvmLine || !IsSupportVectorLine(text.substr(pos, end - pos), coefficients))
            return false;
        // After a last line without a newline pos stays at the end of the text, so the next round,
        // if there is one, refuses the model.
        pos = end < text.size() ? end + 1 : end;
    }
    for (; pos < text.size(); ++pos)
        if (!IsCSpace(text[pos]))
            return false;
    return true;
}

bool IsReadableFannNetwork(const std::string& network)
{
    const string_view text(network);
    if (text.find('\0') != string_view::npos)
        return false;
    TLines lines(text);
    string_view line;
    if (!lines.Next(line) || line != "FANN_FLO_2.1")
        return false;

    unsigned layerCount = 0;
    unsigned networkType = 0;
    unsigned algorithm = 0;
    unsigned errorFunction = 0;
    unsigned stopFunction = 0;
    unsigned scratch = 0;
    // The chain reads one line per call and stops at the first failure, so the order of the
    // conditions is the order of the lines in the file. The range tests stand directly behind the
    // read that fills their variable.
    if (!lines.Unsigned("num_layers", layerCount) || layerCount < 2 ||
        !lines.Double("learning_rate") || !lines.Double("connection_rate") ||
        !lines.Unsigned("network_type", networkType) || networkType != 0 ||
        !lines.Double("learning_momentum") ||
        !lines.Unsigned("training_algorithm", algorithm) || algorithm >= kTrainingAlgorithms ||
        !lines.Unsigned("train_error_function", errorFunction) || errorFunction >= 2 ||
        !lines.Unsigned("train_stop_function", stopFunction) || stopFunction >= 2)
        return false;
    for (const char* key : {"cascade_output_change_fraction", "quickprop_decay", "quickprop_mu",
                            "rprop_increase_factor", "rprop_decrease_factor", "rprop_delta_min",
                            "rprop_delta_max", "rprop_delta_zero"})
        if (!lines.Double(key))
            return false;
    // scratch takes numbers that only have to parse as unsigned; their values are not looked at
    // again.
    if (!lines.Unsigned("cascade_output_stagnation_epochs", scratch) ||
        !lines.Double("cascade_candidate_change_fraction"))
        return false;
    for (const char* key : {"cascade_candidate_stagnation_epochs", "cascade_max_out_epochs",
                            "cascade_min_out_epochs", "cascade_max_cand_epochs",
                            "cascade_min_cand_epochs", "cascade_num_candidate_groups"})
        if (!lines.Unsigned(key, scratch))
            return false;
    for (const char* key : {"bit_fail_limit", "cascade_candidate_limit", "cascade_weight_multiplier"})
        if (!lines.Double(key))
            return false;

    // The library reallocates both cascade lists to their counts; a count
    // of 0 would leave it with no list at all.
    unsigned functions = 0;
    unsigned steepnesses = 0;
    string_view list;
    // Each count is read just before its list and gives the exact length; the function numbers
    // must also be below kActivationFunctions.
    if (!lines.Unsigned("cascade_activation_functions_count", functions) || functions == 0 ||
        !lines.Value("cascade_activation_functions", list) ||
        !IsUnsignedList(list, functions, kActivationFunctions) ||
        !lines.Unsigned("cascade_activation_steepnesses_count", steepnesses) || steepnesses == 0 ||
        !lines.Value("cascade_activation_steepnesses", list) || !IsDoubleList(list, steepnesses))
        return false;

    // Every layer holds its neurons and a bias neuron.
    if (!lines.Value("layer_sizes", list))
        return false;
    // Wider than the unsigned numbers in the file, so that the running sum over the layers further
    // down does not wrap.
    std::vector<unsigned long long> sizes;
    {
        TSplitter<IsBlankOnly> tokens(list);
        string_view token;
        while (tokens.Next(token)) {
            unsigned size = 0;
            // The size test comes first, so the vector never grows past num_layers. At least 2
            // means one real neuron besides the bias: "3 5 2" stands for 2 inputs, 4 hidden
            // neurons and 1 output.
            if (sizes.size() == layerCount || !ParseWhole(token, size) || size < 2)
                return false;
            sizes.push_back(size);
        }
        if (sizes.size() != layerCount)
            return false;
    }

    unsigned scale = 0;
    if (!lines.Unsigned("scale_included", scale) || scale > 1)
        return false;
    if (scale == 1) {
        // The bias neuron has no scaling, so a first layer of size 3 needs lists of 2 values.
        const unsigned long long inputs = sizes.front() - 1;
        const unsigned long long outputs = sizes.back() - 1;
        // Four lines for the inputs come first, then four for the outputs; the first letter of the
        // suffix selects the length.
        for (const char* where : {"in", "out"})
            for (const char* what : {"scale_mean_", "scale_deviation_", "scale_new_min_", "scale_factor_"})
                if (!lines.Value(std::string(what) + where, list) ||
                    !IsDoubleList(list, where[0] == 'i' ? inputs : outputs))
                    return false;
    }

    // Neurons layer by layer: those of the first layer and every bias
    // neuron have no inputs, every other neuron is fed by the whole layer
    // before it.
    if (!lines.Value("neurons (num_inputs, activation_function, activation_steepness)", list))
        return false;
    {
        TEntries entries(list);
        string_view fields[3];
        for (size_t layer = 0; layer < sizes.size(); ++layer)
            for (unsigned long long neuron = 0; neuron < sizes[layer]; ++neuron) {
                unsigned inputs = 0;
                unsigned function = 0;
                if (!entries.Next(fields, 3) || !ParseWhole(fields[0], inputs) ||
                    !ParseWhole(fields[1], function) || function >= kActivationFunctions ||
                    !IsDouble(fields[2]))
                    return false;
                // The bias is the last neuron of its layer. For sizes 3, 5, 2 the input counts
                // must be 0 0 0, then 3 3 3 3 0, then 5 0.
                const bool fed = layer > 0 && neuron + 1 < sizes[layer];
                if (inputs != (fed ? sizes[layer - 1] : 0))
                    return false;
            }
        if (!entries.AtEnd())
            return false;
    }

    // Each fed neuron's connections name the neurons of the layer before,
    // in order.
    if (!lines.Value("connections (connected_to_neuron, weight)", list))
        return false;
    {
        TEntries entries(list);
        string_view fields[2];
        // The number of the first neuron in the layer before, counted through the whole network.
        // For sizes 3, 5, 2 it is 0 while layer 1 is checked and 3 for layer 2, whose one fed
        // neuron must name 3, 4, 5, 6, 7.
        unsigned long long first = 0;
        for (size_t layer = 1; layer < sizes.size(); ++layer) {
            // Leaves out the bias neuron, which has no connections. Sizes 3, 5, 2 give 4 * 3 + 1 *
            // 5 = 17 entries in all.
            for (unsigned long long neuron = 0; neuron + 1 < sizes[layer]; ++neuron)
                for (unsigned long long from = 0; from < sizes[layer - 1]; ++from) {
                    unsigned source = 0;
                    if (!entries.Next(fields, 2) || !ParseWhole(fields[0], source) ||
                        source != first + from || !IsDouble(fields[1]))
                        return false;
                }
            first += sizes[layer - 1];
        }
        // Surplus entries are refused too, since the neurons' input counts leave no place for
        // them.
        if (!entries.AtEnd())
            return false;
    }
    return lines.AtEnd();
}

} // namespace model_check
