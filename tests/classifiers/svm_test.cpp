#include <gtest/gtest.h>

#include <libsvm/svm.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "classifiers/classifier_svm.h"
#include "tests/classifiers/classifier_test_util.h"

namespace {

// For the tests that call Save or Load, whose model file passes through the working directory.
class SVMFiles : public InTemporaryDirectory {};

TEST(SVM, ClassifiesHeldOutPointsWithEachKernel)
{
    // "sigmoid" is accepted as a setting but is not among the names Train knows, so that round
    // trains with the RBF kernel.
    for (const char* kernel : {"rbf", "linear", "poly", "sigmoid"}) {
        SCOPED_TRACE(kernel);
        TClassifierSVM svm;
        EXPECT_EQ(svm.Classify(MakeVector({8.0, 8.0}).get()), 0.0); // untrained
        ASSERT_TRUE(svm.SetSetting("kernel", kernel));
        AddSeparableSet(svm);
        ASSERT_TRUE(svm.Train());
        // Six positives and six negatives, one row for each sample.
        EXPECT_EQ(svm.GetRows(), 12);
        for (const THeldOut& point : HeldOutPoints()) {
            SCOPED_TRACE(testing::Message() << point.x << ", " << point.y);
            auto query = MakeVector({point.x, point.y});
            // The result is the predicted class itself, exactly 1.0 or -1.0, and not a graded
            // value as from the neural network.
            EXPECT_EQ(svm.Classify(query.get()), point.present ? 1.0 : -1.0);
            EXPECT_EQ(Values(*query), (std::vector<double>{point.x, point.y})); // query unchanged
        }
    }
}

// Train sets gamma to 1 / sample length only while the parameters still say RBF, and puts the
// kernel from the setting in place after that. A new classifier starts as RBF, so its first Train
// computes 1 / 4 = 0.25 whichever kernel was asked for.
TEST(SVM, KernelSettingAndGammaFollowTheTrainOrder)
{
    struct Case {
        const char* kernel;
        int kernelType;
    };
    // Names are matched with their case, and a name that does not match falls back to RBF, as
    // "sigmoid" and "Linear" do.
    for (const Case& c : std::vector<Case>{{"linear", LINEAR}, {"poly", POLY}, {"rbf", RBF},
                                           {"sigmoid", RBF}, {"Linear", RBF}}) {
        SCOPED_TRACE(c.kernel);
        TClassifierSVM svm;
        // A reference into the classifier, so the checks after Train read the new values through
        // it.
        const svm_parameter& p = svm.GetParameters();
        EXPECT_EQ(p.kernel_type, RBF);
        EXPECT_EQ(p.gamma, 0.5);
        svm.SetSetting("kernel", c.kernel);
        auto s = MakeVector({1.0, 2.0, 3.0, 4.0});
        auto n = MakeVector({4.0, 3.0, 2.0, 1.0});
        svm.AddPositive(s.get());
        svm.AddNegative(n.get());
        ASSERT_TRUE(svm.Train());
        EXPECT_EQ(p.kernel_type, c.kernelType);
        EXPECT_EQ(p.gamma, 0.25); // the first Train starts from RBF
        EXPECT_EQ(p.degree, 3);
        EXPECT_EQ(p.coef0, 0.0);
        EXPECT_EQ(p.C, 32768.0);
        // The setting keeps the text it was given, even where Train fell back to RBF.
        EXPECT_EQ(svm.GetSetting("kernel"), c.kernel);
    }

    // After a polynomial Train, gamma is not recomputed for longer samples.
    TClassifierSVM svm;
    svm.SetSetting("kernel", "poly");
    auto s4 = MakeVector({1.0, 2.0, 3.0, 4.0});
    auto n4 = MakeVector({4.0, 3.0, 2.0, 1.0});
    svm.AddPositive(s4.get());
    svm.AddNegative(n4.get());
    ASSERT_TRUE(svm.Train());
    // This changes the setting only; kernel_type stays POLY until the next Train.
    svm.SetSetting("kernel", "rbf");
    ASSERT_TRUE(svm.Train());
    EXPECT_EQ(svm.GetParameters().gamma, 0.25);
    EXPECT_EQ(svm.GetParameters().kernel_type, RBF);
}

TEST(SVM, TrainWithoutPositivesKeepsTheModelAndPositivesOnlyPredictsPresent)
{
    TClassifierSVM svm;
    auto negative = MakeVector({1.0, 1.0});
    svm.AddNegative(negative.get());
    // At least one positive is needed, while the negatives may be missing, as positivesOnly shows
    // below.
    EXPECT_FALSE(svm.Train());
    EXPECT_FALSE(svm.HasModel());

    auto p1 = MakeVector({5.0, 5.0});
    auto p2 = MakeVector({6.0, 4.0});
    TClassifierSVM positivesOnly;
    positivesOnly.AddPositive(p1.get());
    positivesOnly.AddPositive(p2.get());
    ASSERT_TRUE(positivesOnly.Train());
    // With a single class libsvm has only one label to give, so even a point far from both samples
    // counts as present.
    EXPECT_EQ(positivesOnly.Classify(MakeVector({-100.0, 3.0}).get()), 1.0);

    TClassifierSVM trained;
    AddSeparableSet(trained);
    ASSERT_TRUE(trained.Train());
    TClassifierSVM empty; // no samples at all: nothing to train
    EXPECT_FALSE(empty.Train());
    EXPECT_TRUE(trained.HasModel());
}

// libsvm's warnings reach the callback of the classifier that trains, and
// everything the library prints still reaches the terminal.
TEST(SVM, LibraryWarningsGoToTheMessageCallbackAndTheTerminal)
{
    const std::string oneClass = "WARNING: training data in only one class. See README for details.";
    std::vector<std::string> messages;
    auto p1 = MakeVector({5.0, 5.0});
    auto p2 = MakeVector({6.0, 4.0});
    TClassifierSVM positivesOnly;
    positivesOnly.SetOnMessage([&](const std::string& text) { messages.push_back(text); });
    positivesOnly.AddPositive(p1.get());
    positivesOnly.AddPositive(p2.get());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(positivesOnly.Train());
    EXPECT_NE(testing::internal::GetCapturedStdout().find(oneClass), std::string::npos);
    EXPECT_EQ(messages, std::vector<std::string>{oneClass});

    // The progress lines of a normal training go to the terminal only.
    messages.clear();
    TClassifierSVM separable;
    separable.SetOnMessage([&](const std::string& text) { messages.push_back(text); });
    AddSeparableSet(separable);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(separable.Train());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("optimization finished"), std::string::npos);
    EXPECT_TRUE(messages.empty());

    // Another classifier's training, without a callback, reaches no one
    // else's; a callback that throws does not stop the training.
    TClassifierSVM silent;
    silent.AddPositive(p1.get());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(silent.Train());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(messages.empty());
    positivesOnly.SetOnMessage([](const std::string&) { throw std::runtime_error("full"); });
    testing::internal::CaptureStdout();
    EXPECT_TRUE(positivesOnly.Train());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(positivesOnly.HasModel());
}

TEST_F(SVMFiles, SaveLoadRoundTripGivesTheSameResults)
{
    std::srand(7);
    TClassifierSVM original;
    original.SetSetting("kernel", "linear");
    AddSeparableSet(original);
    ASSERT_TRUE(original.Train());
    const std::string bytes = SavedBytes(original);
    EXPECT_TRUE(DirectoryEmpty(dir.Path())); // the temporary model file is gone

    // Range block, then the parameter block in its 32-bit layout.
    ASSERT_GT(bytes.size(), 4u + 32u + 96u + 4u);
    EXPECT_EQ(bytes.substr(0, 4), LittleEndian32(2));
    // The block follows 4 bytes of count and 32 bytes of bounds. Its layout is that of
    // svm_parameter with 4-byte pointers, whatever the pointer size of the machine running the
    // test.
    const std::string block = bytes.substr(36, 96);
    // Type, kernel and degree take 12 bytes; the last 4 are padding that puts the double gamma at
    // offset 16.
    EXPECT_EQ(block.substr(0, 16), LittleEndian32(C_SVC) + LittleEndian32(LINEAR) +
                                       LittleEndian32(3) + LittleEndian32(0));
    // gamma is 1 / 2 for samples of two values.
    EXPECT_EQ(block.substr(16, 8), LittleEndianDouble(0.5));
    // cache_size, eps and C, from offset 32. coef0 lies before them at offset 24.
    EXPECT_EQ(block.substr(32, 24), LittleEndianDouble(100.0) + LittleEndianDouble(0.001) +
                                        LittleEndianDouble(32768.0));
    // nr_weight, the two weight pointers and 4 bytes of padding, 4 * 4 = 16 bytes. The pointers
    // are written as zero because an address means nothing to the process that loads the stream.
    EXPECT_EQ(block.substr(56, 16), std::string(16, '\0'));
    // nu and p, then shrinking on and probability off, which ends the block at 72 + 24 = 96.
    EXPECT_EQ(block.substr(72, 24), LittleEndianDouble(0.5) + LittleEndianDouble(0.1) +
                                        LittleEndian32(1) + LittleEndian32(0));
    const std::string model = bytes.substr(4 + 32 + 96 + 4);
    EXPECT_EQ(bytes.substr(132, 4), LittleEndian32(static_cast<int32_t>(model.size())));
    EXPECT_EQ(model.rfind("svm_type c_svc\n", 0), 0u);

    TClassifierSVM loaded;
    // Differs from the saved kernel, so the checks below can tell the setting from the loaded
    // parameters.
    loaded.SetSetting("kernel", "poly");
    ASSERT_TRUE(LoadFrom(loaded, bytes));
    EXPECT_TRUE(DirectoryEmpty(dir.Path()));
    EXPECT_TRUE(loaded.GetNormalize());
    EXPECT_EQ(loaded.GetMinimum(), original.GetMinimum());
    EXPECT_EQ(loaded.GetParameters().kernel_type, LINEAR);
    EXPECT_EQ(loaded.GetSetting("kernel"), "poly"); // Load leaves the setting
    ExpectSameResults(original, loaded);
}

TEST_F(SVMFiles, EveryKernelsModelRoundTrips)
{
    for (const char* kernel : {"rbf", "poly", "sigmoid"}) {
        SCOPED_TRACE(kernel);
        TClassifierSVM original;
        original.SetSetting("kernel", kernel);
        AddSeparableSet(original);
        ASSERT_TRUE(original.Train());
        TClassifierSVM loaded;
        ASSERT_TRUE(LoadFrom(loaded, SavedBytes(original)));
        ExpectSameResults(original, loaded);
    }
    // Positives only: one class, no support vectors, and every query present.
    TClassifierSVM single;
    single.AddPositive(MakeVector({1.0, 2.0}).get());
    single.AddPositive(MakeVector({2.0, 1.0}).get());
    ASSERT_TRUE(single.Train());
    const std::string bytes = SavedBytes(single);
    // One class has no pairs to separate, which leaves a model without rho values and vectors.
    // Load must accept these empty lists.
    EXPECT_NE(bytes.find("nr_class 1\n"), std::string::npos);
    TClassifierSVM loaded;
    ASSERT_TRUE(LoadFrom(loaded, bytes));
    EXPECT_EQ(loaded.Classify(MakeVector({-5.0, 9.0}).get()), 1.0);
    EXPECT_TRUE(DirectoryEmpty(dir.Path()));
}

// Models of the library's other types, written by libsvm itself, load
// and predict as the library predicts.
TEST_F(SVMFiles, ModelsOfEveryTypeTheLibraryWritesLoad)
{
    TClassifierSVM untrained;
    // The count of 0 and the parameter block, without S, which WithModelText writes itself. With
    // no range the queries are not normalised and reach the model as libsvm gets them below.
    const std::string blocks = SavedBytes(untrained).substr(0, 4 + 96);
    const double points[][2] = {{0.8, 0.8}, {0.9, 0.7}, {0.2, 0.2}, {0.1, 0.3}, {0.7, 0.9}, {0.3, 0.1}};
    double labels[] = {1, 1, -1, -1, 1, -1};
    svm_node nodes[6][3];
    svm_node* rows[6];
    for (int i = 0; i < 6; ++i) {
        // Indices count from 0, as in the model texts the classifier writes, and -1 ends a row.
        nodes[i][0] = {0, points[i][0]};
        nodes[i][1] = {1, points[i][1]};
        nodes[i][2] = {-1, 0.0};
        rows[i] = nodes[i];
    }
    // A model from svm_train points into the rows of its problem instead of copying them, so nodes
    // and rows have to outlive each model of the loop.
    svm_problem problem{6, labels, rows};
    for (int type : {NU_SVC, ONE_CLASS, EPSILON_SVR, NU_SVR}) {
        SCOPED_TRACE(type);
        // Zeroed first, so nr_weight is 0 and the weight pointers are null; svm_train reads them
        // for the classification types.
        svm_parameter parameters{};
        parameters.svm_type = type;
        // The kernel setting cannot select this kernel, so a model from libsvm itself is the way
        // to have Load read one.
        parameters.kernel_type = SIGMOID;
        parameters.gamma = 0.5;
        parameters.cache_size = 10;
        parameters.eps = 0.001;
        parameters.C = 1;
        parameters.nu = 0.5;
        parameters.p = 0.1;
        svm_model* model = svm_train(&problem, &parameters);
        ASSERT_NE(model, nullptr);
        const std::string path = dir.File("model.txt");
        ASSERT_EQ(svm_save_model(path.c_str(), model), 0);
        const std::string text = ReadFile(path);
        std::filesystem::remove(path);

        TClassifierSVM svm;
        ASSERT_TRUE(LoadFrom(svm, WithModelText(blocks, 4 + 96, text)));
        for (const auto& point : points) {
            svm_node query[] = {{0, point[0]}, {1, point[1]}, {-1, 0.0}};
            // The regression types return a real number, and Classify goes by its sign: -0.2 gives
            // -1, while 0.3 and exactly 0 give 1.
            const double expected = svm_predict(model, query) < 0 ? -1.0 : 1.0;
            EXPECT_EQ(svm.Classify(MakeVector({point[0], point[1]}).get()), expected);
        }
        svm_free_and_destroy_model(&model);
    }
    EXPECT_TRUE(DirectoryEmpty(dir.Path()));
}

// A failed Load leaves no model (the one held before is gone too) and no
// temporary file. Model texts that the library would read past its arrays
// are refused before it sees them.
TEST_F(SVMFiles, FailedLoadLeavesNoModelAndNoTemporaryFile)
{
    TClassifierSVM source;
    AddSeparableSet(source);
    ASSERT_TRUE(source.Train());
    const std::string bytes = SavedBytes(source);
    // The offset of S: 4 + 32 + 96 = 132. The model text starts 4 bytes later.
    const size_t head = 4 + 32 + 96;
    const std::string text = bytes.substr(head + 4);
    const std::string total = LineOf(text, "total_sv ");
    const size_t vectors = text.find("SV\n") + 3;
    // The first line after "SV": a coefficient, a space, then index:value pairs. Cutting it after
    // the first space leaves the pairs without their coefficient.
    const std::string firstVector = text.substr(vectors, text.find('\n', vectors) - vectors);
    // The class count sets how long the other lists must be: 2 classes need 1 rho, 3 need 3 * 2 /
    // 2 = 3. It therefore has to come before them in the text.
    const std::string nrClass = "nr_class 2\n";
    // Overwrites bytes in a copy without changing its length, so the fields behind the edited one
    // stay at their offsets.
    const auto At = [&bytes](size_t offset, const std::string& field) {
        return std::string(bytes).replace(offset, field.size(), field);
    };

    // WithModelText sets S to the edited length, so those cases fail for their text and not for
    // its size. With 65536 classes the product 65536 * 65535 = 4294901760 is beyond int even
    // before it is halved to the number of pairs.
    const struct {
        const char* what;
        std::string stream;
        bool blocksRead; // range and parameters came whole from the stream
    } cases[] = {
        {"range block cut", bytes.substr(0, 20), false},
        {"parameter block cut", bytes.substr(0, 50), false},
        {"model cut", bytes.substr(0, bytes.size() - 3), false},
        {"negative S", bytes.substr(0, head) + LittleEndian32(-4), false},
        {"S beyond the stream", bytes.substr(0, head) + LittleEndian32(0x7fffffff) + "svm", false},
        {"NaN in the parameters", At(36 + 48, LittleEndianDouble(NAN)), false},
        {"unknown svm type", At(36, LittleEndian32(9)), false},
        {"unknown kernel type", At(36 + 4, LittleEndian32(-1)), false},
        {"not a model", WithModelText(bytes, head, "not a model\n"), true},
        {"more vectors than lines", WithModelText(bytes, head, Edited(text, total, "total_sv 99")), true},
        {"fewer vectors than lines", WithModelText(bytes, head, Edited(text, total, "total_sv 1")), true},
        {"total beyond int", WithModelText(bytes, head, Edited(text, total, "total_sv 99999999999")), true},
        {"no classes", WithModelText(bytes, head, Edited(text, nrClass, "nr_class 0\n")), true},
        {"negative classes", WithModelText(bytes, head, Edited(text, nrClass, "nr_class -1\n")), true},
        {"three classes, lists of two", WithModelText(bytes, head, Edited(text, nrClass, "nr_class 3\n")), true},
        {"classes overflow the pair count", WithModelText(bytes, head, Edited(text, nrClass, "nr_class 65536\n")), true},
        {"rho without value", WithModelText(bytes, head, Edited(text, LineOf(text, "rho "), "rho")), true},
        {"rho before nr_class", WithModelText(bytes, head, Edited(Edited(text, nrClass, ""), "label", nrClass + "label")), true},
        {"rho twice", WithModelText(bytes, head, Edited(text, "label", LineOf(text, "rho ") + "\nlabel")), true},
        {"no label", WithModelText(bytes, head, Edited(text, LineOf(text, "label ") + "\n", "")), true},
        {"no nr_sv", WithModelText(bytes, head, Edited(text, LineOf(text, "nr_sv ") + "\n", "")), true},
        {"nr_sv sum not total_sv", WithModelText(bytes, head, Edited(text, LineOf(text, "nr_sv "), "nr_sv 1 0")), true},
        {"negative nr_sv", WithModelText(bytes, head, Edited(text, LineOf(text, "nr_sv "), "nr_sv -1 1")), true},
        {"rbf without gamma", WithModelText(bytes, head, Edited(text, LineOf(text, "gamma ") + "\n", "")), true},
        {"precomputed kernel", WithModelText(bytes, head, Edited(text, "kernel_type rbf", "kernel_type precomputed")), true},
        {"unknown key", WithModelText(bytes, head, Edited(text, "label", "weights 1\nlabel")), true},
        {"vector without coefficient", WithModelText(bytes, head, Edited(text, firstVector, firstVector.substr(firstVector.find(' ') + 1))), true},
        {"empty vector line", WithModelText(bytes, head, Edited(text, firstVector, "")), true},
        {"index that is no number", WithModelText(bytes, head, Edited(text, " 0:", " x:")), true},
        {"negative index", WithModelText(bytes, head, Edited(text, " 0:", " -5:")), true},
        {"pair without value", WithModelText(bytes, head, Edited(text, firstVector, firstVector + " 7:")), true},
        {"comma decimals", WithModelText(bytes, head, Edited(text, LineOf(text, "gamma "), "gamma 0,5")), true},
        {"NUL byte", WithModelText(bytes, head, Edited(text, "SV\n", std::string("SV\n\0", 4))), true},
        {"text after the vectors", WithModelText(bytes, head, text + "1 0:1\n"), true},
        {"text after SV", WithModelText(bytes, head, Edited(text, "SV\n", "SV 3\n")), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TClassifierSVM svm;
        // The stream was saved with RBF, so kernel_type tells afterwards whose parameters the
        // classifier holds.
        svm.SetSetting("kernel", "linear");
        AddSeparableSet(svm);
        ASSERT_TRUE(svm.Train());
        EXPECT_FALSE(LoadFrom(svm, c.stream));
        EXPECT_FALSE(svm.HasModel());
        EXPECT_EQ(svm.Classify(MakeVector({8.0, 8.0}).get()), 0.0);
        EXPECT_TRUE(DirectoryEmpty(dir.Path()));
        // Blocks read whole are taken, as a Load that reaches the model
        // file takes them; otherwise the classifier keeps its own.
        EXPECT_EQ(svm.GetParameters().kernel_type, c.blocksRead ? RBF : LINEAR);
        EXPECT_EQ(svm.GetSetting("kernel"), "linear");
    }

    // A saved untrained classifier has no model file and loads as untrained.
    TClassifierSVM untrained;
    const std::string empty = SavedBytes(untrained);
    // A count of 0 without bounds, the parameter block and S = 0.
    EXPECT_EQ(empty.size(), 4u + 96u + 4u);
    TClassifierSVM svm;
    AddSeparableSet(svm);
    ASSERT_TRUE(svm.Train());
    EXPECT_TRUE(LoadFrom(svm, empty));
    EXPECT_FALSE(svm.HasModel());
    EXPECT_FALSE(svm.GetNormalize());
    EXPECT_EQ(svm.Classify(MakeVector({8.0, 8.0}).get()), 0.0);
}

TEST_F(SVMFiles, WeightCountFromAStreamIsNotTrusted)
{
    TClassifierSVM untrained;
    std::string bytes = SavedBytes(untrained);
    // The block starts at byte 4 because an untrained classifier has no bounds. During training
    // libsvm reads nr_weight entries from both weight arrays, and a stream cannot carry those, so
    // Load has to set the count back to 0.
    bytes.replace(4 + 56, 4, LittleEndian32(3)); // nr_weight = 3 without arrays
    TClassifierSVM svm;
    ASSERT_TRUE(LoadFrom(svm, bytes));
    EXPECT_EQ(svm.GetParameters().nr_weight, 0);
    AddSeparableSet(svm);
    EXPECT_TRUE(svm.Train());
}

TEST_F(SVMFiles, ParameterCheckFailureIsPrintedAndLeavesNoModel)
{
    TClassifierSVM source;
    std::string bytes = SavedBytes(source);
    // Load refuses a NaN in this field, but -1 is a finite number and passes. Whether the value
    // makes sense is checked at the next Train.
    bytes.replace(4 + 48, 8, LittleEndianDouble(-1.0)); // C
    TClassifierSVM svm;
    AddSeparableSet(svm);
    ASSERT_TRUE(svm.Train());
    ASSERT_TRUE(LoadFrom(svm, bytes));
    // Capturing starts after the first Train, so only the output of the failing one is compared.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(svm.Train());
    // The message of svm_check_parameter, printed as it is, without a line end.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "C <= 0");
    EXPECT_FALSE(svm.HasModel());
    EXPECT_EQ(svm.Classify(MakeVector({8.0, 8.0}).get()), 0.0);
}

} // namespace
