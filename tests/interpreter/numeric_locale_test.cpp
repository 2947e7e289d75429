// Under a comma-decimal locale the program still prints, writes and reads
// numbers with a point, while UTF-8 names keep working.

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "classifiers/classifier_neural_network.h"
#include "imaging/image.h"
#include "interpreter/ctrl_main.h"
#include "interpreter/var.h"
#include "tests/classifiers/classifier_test_util.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/dialog_closer.h"
#include "tests/support/test_images.h"
#include "tests/support/test_util.h"
#include "variables/var_classifier.h"
#include "variables/var_database_index.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// snprintf takes its decimal sign from the current LC_NUMERIC setting, so this shows which one is
// in force at the moment of the call.
std::string Formatted(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Gives null when the name is unknown, the variable is no classifier or the classifier is no
// neural network. The pointer is borrowed from the variable, so it is good only while that
// variable exists.
TClassifierNeuralNetwork* Network(ControllerFixture& app, const std::string& name)
{
    const auto* variable =
        dynamic_cast<const TVarClassifier*>(app.Controller().GetVariables().FindVariable(name));
    return variable ? dynamic_cast<TClassifierNeuralNetwork*>(variable->GetClassifier()) : nullptr;
}

TEST(NumericLocale, NumbersKeepTheirPointUnderACommaLocale)
{
    // Has to come before the fixture, so that the controller starts up under the comma locale and
    // must put the numbers right itself. Machines without that locale skip the test.
    CommaLocale locale;
    if (!locale.Unavailable().empty())
        GTEST_SKIP() << locale.Unavailable();

    ControllerFixture app;
    DialogCloser plots([](QWidget*) {});
    // The numbers went back to C; characters are still the user's.
    EXPECT_EQ(Formatted(0.5), "0.50");
    // With a decimal comma, strtod would stop at the point and return 0.
    EXPECT_EQ(std::strtod("0.25", nullptr), 0.25);
    // A null second argument only asks for the current setting and changes nothing.
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "de_DE.UTF-8");

    // Four pictures under UTF-8 names, loaded through the command line.
    const std::string photos = app.File("Fotos-Gr\xC3\xBCn");
    fs::create_directory(photos);
    for (int i = 1; i <= 4; ++i) {
        TImageColor picture;
        // The red values 50, 100, 150 and 200 make the pictures differ and still fit in an
        // unsigned char.
        FillSolid(picture, 8, 8, static_cast<unsigned char>(50 * i), 40, 30);
        ASSERT_TRUE(SaveColorImage(picture, photos + "/B\xC3\xA4ume" + std::to_string(i) + ".jpg"));
    }
    EXPECT_EQ(app.Type("db = loaddatabase(\"" + photos + "\")"),
              (Lines{"> db = loaddatabase(\"" + photos + "\")", "Scanning..",
                     "Database contains 4 images"}));
    // A single line is the echo alone, so the load printed no error.
    EXPECT_EQ(app.Type("i = loadimage(\"" + photos + "/B\xC3\xA4ume2.jpg\")").size(), 1u);
    ASSERT_NE(app.Controller().GetVariables().FindVariable("i"), nullptr);

    // The worked evaluation: relevant images at ranks 1 and 3 of four.
    WriteFile(app.File("B\xC3\xA4ume.txt"), "2\n1\n");
    EXPECT_EQ(app.Messages("loadphotrovetags(db, \"B\xC3\xA4ume.txt\")"), Lines{});
    // The index is built by hand to fix the ranking. All entries have the value 0.0, so the order
    // of the AddEntry calls is what counts, and the database is referred to by its variable name.
    auto index = std::make_unique<TVarDatabaseIndex>();
    index->SetName("r");
    index->SetDatabaseName("db");
    for (const uint32_t position : {1u, 3u, 0u, 2u})
        index->AddEntry(position, 0.0);
    app.Controller().GetVariables().AddVariable(std::move(index));
    const Lines evaluation = app.Messages("evaluateindex(r, \"B\xC3\xA4ume\")");
    EXPECT_NE(std::find(evaluation.begin(), evaluation.end(), "MAP: 0.41666667"), evaluation.end())
        << testing::PrintToString(evaluation);
    // Each row is recall, then precision, after one more rank. With hits at ranks 1 and 3 of two
    // relevant images, rank 1 gives 1/2 and 1/1, rank 2 gives 1/2 and 1/2, rank 3 gives 2/2 and
    // 2/3, and rank 4 gives 2/2 and 2/4.
    EXPECT_EQ(ReadFile(app.File("recallprecision.txt")),
              "0.50000000 1.00000000\r\n"
              "0.50000000 0.50000000\r\n"
              "1.00000000 0.66666667\r\n"
              "1.00000000 0.50000000\r\n");

    // The network's desired error, set and by default, is read as written.
    ASSERT_EQ(app.Messages("set = createclassifier(\"neural\")"), Lines{});
    ASSERT_EQ(app.Messages("default = createclassifier(\"neural\")"), Lines{});
    EXPECT_EQ(app.Messages("setclassifiersetting(set, \"maxerror\", \"0.5\")"), Lines{});
    TClassifierNeuralNetwork* set = Network(app, "set");
    TClassifierNeuralNetwork* byDefault = Network(app, "default");
    ASSERT_NE(set, nullptr);
    ASSERT_NE(byDefault, nullptr);
    for (TClassifierNeuralNetwork* network : {set, byDefault}) {
        AddSeparableSet(*network);
        ASSERT_TRUE(network->Train());
    }
    // Exact comparison is intended: 0.5 has an exact binary form, and the default must be the very
    // float its literal gives. Parsing that stopped at the point would leave 0 in both.
    EXPECT_EQ(set->GetMaxError(), 0.5f);
    EXPECT_EQ(byDefault->GetMaxError(), 0.0000001f);

    // The network file inside the stream is written with points and reads
    // back into the same network.
    const std::string saved = SavedBytes(*byDefault);
    // Looks for the point and then for the comma, since a file written and read under the same
    // wrong locale could still load correctly here and fail elsewhere.
    EXPECT_NE(saved.find("learning_rate=0."), std::string::npos);
    EXPECT_EQ(saved.find("learning_rate=0,"), std::string::npos);
    TClassifierNeuralNetwork loaded;
    ASSERT_TRUE(LoadFrom(loaded, saved));
    ExpectSameResults(*byDefault, loaded);
}

}  // namespace
