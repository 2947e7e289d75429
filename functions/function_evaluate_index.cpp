#include "functions/function_evaluate_index.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "functions/function_common.h"
#include "imaging/image.h"
#include "interpreter/replace_file.h"
#include "interpreter/string_list.h"
#include "interpreter/text.h"
#include "ui/display_pictures.h"
#include "ui/image_display.h"
#include "variables/var_database.h"
#include "variables/var_database_index.h"
#include "variables/var_image.h"

namespace {

// The script names the data file and the plot without a directory. gnuplot finds them because a
// QProcess without a directory of its own starts in that of this process.
constexpr const char* kTextFile = "recallprecision.txt";
constexpr const char* kScriptFile = "recallprecision.plt";
constexpr const char* kPlotFile = "recallprecision.png";
// Before and after the plotting program, as the plot dialog has always
// waited.
constexpr std::chrono::milliseconds kSettle(500);

// The comparison is exact, including case, and Execute passes the tag in lower case. The first
// match ends the search, so a tag listed twice still counts the image once.
bool HasTag(const TVarImage& image, const std::string& tag)
{
    for (const std::string& line : image.GetGroundTruthTags()->lines)
        if (line == tag)
            return true;
    return false;
}

std::string CannotWriteMessage(const char* file)
{
    return FormatString("File '%s' could not be written", file);
}

} // namespace

TFunctionEvaluateIndex::TFunctionEvaluateIndex()
{
    name = "evaluateindex";
    minParams = 2;
    maxParams = 2;
}

void TFunctionEvaluateIndex::ShowHelp()
{
    PrintLines({
        "Name:        EvaluateIndex",
        "Description: Evaluates ground truth data for a given tag in a 'databaseindex'",
        "Syntax:      EvaluateIndex(db, \"tree\")",
        "Returns:     nothing",
        "Parameters:  1 - 'databaseindex'",
        "             2 - string",
    });
}

bool TFunctionEvaluateIndex::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable", "string"});
}

// Example with D = 4 and the tag on the images at ranks 1 and 3: the precisions are 1, 1/2, 2/3
// and 1/2, the recalls 1/2, 1/2, 1 and 1. The sum takes only the ranks with a hit, 1 + 2/3, and
// the figure is that divided by 4, about 0.417.
TFunctionEvaluateIndex::TEvaluation TFunctionEvaluateIndex::Evaluate(
    const TVarDatabaseIndex& index, const TVarDatabase& database, const std::string& tag)
{
    TEvaluation evaluation;
    const size_t count = database.GetImageCount();
    // The total has to be known before the walk, since the recall at rank 1 already divides by it.
    for (const auto& image : database.GetImages())
        if (HasTag(*image, tag))
            ++evaluation.relevant;

    size_t hits = 0;
    double sum = 0.0;
    evaluation.ranks.reserve(count);
    for (size_t k = 1; k <= count; ++k) {
        // Ranks count from 1 and entries from 0. The index must have at least D entries, which
        // Execute ensures by comparing the two sizes first.
        const TVarImage& image = *database.GetImage(index.GetEntries()[k - 1].imageIndex);
        if (HasTag(image, tag)) {
            ++hits;
            sum += double(hits) / double(k);
        }
        TRankFigures figures;
        figures.recall = evaluation.relevant > 0 ? double(hits) / double(evaluation.relevant) : 0.0;
        figures.precision = double(hits) / double(k);
        evaluation.ranks.push_back(figures);
    }
    evaluation.figure = count > 0 ? sum / double(count) : 0.0;
    return evaluation;
}

std::string TFunctionEvaluateIndex::PlotTitle(const std::string& tag)
{
    // In a double-quoted string gnuplot runs what stands in backquotes and
    // reads backslash escapes; it expands "@" macros outside strings. A
    // single-quoted string is taken as it stands (a quote in it is doubled).
    // Only line ends and other control bytes cannot stand in it: they are
    // joined on as octal escapes in double quotes, which hold nothing else.
    const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
    bool plain = true;
    for (const char c : tag)
        plain = plain && !control(static_cast<unsigned char>(c)) && c != '"' && c != '\\' &&
                c != '`' && c != '@';
    if (plain)
        return '"' + tag + '"';

    // The tag in runs: control bytes as one double-quoted string of octal
    // escapes, everything else as one single-quoted string.
    std::string title;
    for (size_t i = 0; i < tag.size();) {
        const bool escaped = control(static_cast<unsigned char>(tag[i]));
        const char quote = escaped ? '"' : '\'';
        if (!title.empty())
            title += '.';
        title += quote;
        for (; i < tag.size() && control(static_cast<unsigned char>(tag[i])) == escaped; ++i) {
            if (escaped)
                title += FormatString("\\%03o", unsigned(static_cast<unsigned char>(tag[i])));
            else if (tag[i] == '\'')
                title += "''";
            else
                title += tag[i];
        }
        title += quote;
    }
    return title;
}

bool TFunctionEvaluateIndex::Execute(const TParameterList& parameters)
{
    const auto* index = dynamic_cast<const TVarDatabaseIndex*>(
        varList ? varList->FindVariable(parameters[0]) : nullptr);
    if (!index) {
        Print("First parameter is not of type 'databaseindex'");
        return false;
    }
    const std::string tag = UnquotedWord(parameters[1]);
    TIndexSource source;
    if (!FindIndexSource(varList, parameters[0], index->GetEntries().size(),
                         [this](const std::string& text) { Print(text); }, source))
        return false;
    // Every image of the database must be ranked exactly once for recall
    // and precision to mean anything.
    if (index->GetEntries().size() != source.database->GetImageCount()) {
        Print(FormatString("Database index does not match database '%s'",
                           index->GetDatabaseName().c_str()));
        return false;
    }

    // Both files are replaced as a whole: a run that fails or is stopped on
    // the way leaves the earlier run's files as they were.
    const TEvaluation evaluation = Evaluate(*index, *source.database, tag);
    std::string text;
    text.reserve(evaluation.ranks.size() * 22);
    for (const TRankFigures& rank : evaluation.ranks)
        text += FormatString("%.08f %.08f\r\n", rank.recall, rank.precision);
    if (!ReplaceFileContents(kTextFile, text)) {
        Print(CannotWriteMessage(kTextFile));
        return false;
    }
    if (evaluation.relevant == 0)
        Print(FormatString("No image of the database has the tag '%s'", tag.c_str()));
    Print(FormatString("MAP: %.08f", evaluation.figure));

    const std::string lines[] = {
        "set title \"Recall/precision\"\r\n",
        "set xlabel \"Recall\"\r\n",
        "set ylabel \"Precision\"\r\n",
        FormatString("file = \"%s\"\r\n", kTextFile),
        "set terminal png size 1024,768\r\n",
        FormatString("set output \"%s\"\r\n", kPlotFile),
        FormatString("plot file using 1:2 title %s with lines\r\n", PlotTitle(tag).c_str()),
    };
    std::string script;
    for (const std::string& line : lines)
        script += line;
    if (!ReplaceFileContents(kScriptFile, script)) {
        Print(CannotWriteMessage(kScriptFile));
        return false;
    }

    // A plot left by an earlier run must not pass for this one.
    std::error_code error;
    std::filesystem::remove(kPlotFile, error);
    std::this_thread::sleep_for(kSettle);
    const bool drawn = DrawPlot();
    std::this_thread::sleep_for(kSettle);
    if (drawn)
        ShowRecallPrecisionImage();
    return true;
}

bool TFunctionEvaluateIndex::DrawPlot()
{
    QProcess gnuplot;
    gnuplot.setProgram(QStringLiteral("gnuplot"));
    gnuplot.setArguments(QStringList{QString::fromLatin1(kScriptFile)});
    // With the null device as input, gnuplot reads end of file at once and cannot wait for typed
    // input.
    gnuplot.setStandardInputFile(QProcess::nullDevice());
    gnuplot.start();
    // -1 means no time limit, here and in waitForFinished, so the command blocks until gnuplot
    // ends.
    if (!gnuplot.waitForStarted(-1)) {
        Print("gnuplot could not be started - the plot was not drawn");
        return false;
    }
    gnuplot.waitForFinished(-1);
    std::error_code error;
    // The exit status is tested first because the exit code means something only after a normal
    // exit. The file is tested too, since a clean exit alone does not show that a plot was
    // written.
    if (gnuplot.exitStatus() != QProcess::NormalExit || gnuplot.exitCode() != 0 ||
        !std::filesystem::is_regular_file(kPlotFile, error)) {
        Print("gnuplot failed - the plot was not drawn");
        return false;
    }
    return true;
}

void TFunctionEvaluateIndex::ShowRecallPrecisionImage()
{
    TImageColor picture;
    picture.LoadFromFile(kPlotFile);
    const QImage image = ToScreenImage(picture);
    // The loaded picture is given up before the dialog opens, so it is not held in memory for as
    // long as the user looks at the plot.
    picture.Release();
    if (image.isNull()) {
        Print(PictureNotLoadedMessage(kPlotFile));
        return;
    }
    TImageDisplay dialog;
    dialog.SetImage(image);
    dialog.exec();
}
