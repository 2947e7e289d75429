#pragma once
// Small helpers for the classifier tests: vectors from value lists, a
// separable 2-D set, and a stream round trip through a temporary file.

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classifiers/classifier.h"
#include "imaging/feature_vector.h"
#include "tests/support/test_util.h"

inline std::unique_ptr<TFeatureVector> MakeVector(std::initializer_list<double> values,
                                                  const std::string& name = "hsv")
{
    auto vector = std::make_unique<TFeatureVector>();
    vector->SetName(name);
    vector->SetLength(static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), vector->GetData());
    return vector;
}

inline std::vector<double> Values(const TFeatureVector& vector)
{
    return std::vector<double>(vector.GetData(), vector.GetData() + vector.GetLength());
}

// Positives around (8, 8), negatives around (2, 2): separable by a line.
inline void AddSeparableSet(TClassifier& classifier)
{
    const double positives[][2] = {{8, 8}, {9, 7}, {7, 9}, {8.5, 9.5}, {9.5, 8.5}, {7.5, 7.5}};
    const double negatives[][2] = {{2, 2}, {1, 3}, {3, 1}, {1.5, 1.5}, {2.5, 0.5}, {0.5, 2.5}};
    for (const auto& p : positives) {
        auto sample = MakeVector({p[0], p[1]});
        classifier.AddPositive(sample.get());
    }
    for (const auto& n : negatives) {
        auto sample = MakeVector({n[0], n[1]});
        classifier.AddNegative(sample.get());
    }
}

struct THeldOut {
    double x, y;
    bool present;
};

inline const std::vector<THeldOut>& HeldOutPoints()
{
    static const std::vector<THeldOut> points = {
        {8.2, 8.1, true}, {9.0, 9.0, true}, {7.2, 8.4, true},
        {1.8, 2.2, false}, {1.0, 1.0, false}, {2.7, 1.9, false}};
    return points;
}

// The bytes written by a callback to a temporary stream.
template <typename Write>
std::string CaptureStream(Write write)
{
    FILE* file = std::tmpfile();
    write(file);
    std::fflush(file);
    std::string bytes;
    std::rewind(file);
    int c;
    while ((c = std::fgetc(file)) != EOF)
        bytes.push_back(static_cast<char>(c));
    std::fclose(file);
    return bytes;
}

// A stream holding these bytes, positioned at its start.
inline FILE* StreamOf(const std::string& bytes)
{
    FILE* file = std::tmpfile();
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

inline std::string LittleEndian32(int32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xff));
    return bytes;
}

inline std::string LittleEndianDouble(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
    return bytes;
}

// Loads the classifier from a stream holding these bytes.
inline bool LoadFrom(TClassifier& classifier, const std::string& bytes)
{
    FILE* in = StreamOf(bytes);
    const bool ok = classifier.Load(in);
    std::fclose(in);
    return ok;
}

// Both classifiers give the same result on a grid over the sample area.
inline void ExpectSameResults(TClassifier& expected, TClassifier& actual)
{
    for (double x = 0.0; x <= 10.0; x += 0.5)
        for (double y = 0.0; y <= 10.0; y += 2.5) {
            auto query = MakeVector({x, y});
            EXPECT_DOUBLE_EQ(actual.Classify(query.get()), expected.Classify(query.get()))
                << x << ", " << y;
        }
}

inline bool DirectoryEmpty(const std::filesystem::path& dir)
{
    return std::filesystem::directory_iterator(dir) == std::filesystem::directory_iterator();
}

// The stream that Save writes; the save itself must succeed.
inline std::string SavedBytes(TClassifier& classifier)
{
    return CaptureStream([&](FILE* f) { EXPECT_TRUE(classifier.Save(f)); });
}

// The text with its first occurrence of from replaced; from must be there.
inline std::string Edited(const std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at == std::string::npos)
        return text;
    return text.substr(0, at) + to + text.substr(at + from.size());
}

// The line of the text that starts with key, without its line end.
inline std::string LineOf(const std::string& text, const std::string& key)
{
    const size_t at = text.rfind("\n" + key) + 1;
    return text.substr(at, text.find('\n', at) - at);
}

// A stream whose model file (after head bytes of blocks) is text, with S to match.
inline std::string WithModelText(const std::string& stream, size_t head, const std::string& text)
{
    return stream.substr(0, head) + LittleEndian32(static_cast<int32_t>(text.size())) + text;
}

// Tests whose classifiers pass temporary files through the working directory.
class InTemporaryDirectory : public testing::Test {
protected:
    TempDir dir;
    ScopedWorkingDir workingDir{dir.Path()};
};
