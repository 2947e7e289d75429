// The refresh of the variables table after a command, through the real
// controller and a shown main window:
//  - 1,000 variables that are not images (databases of an empty directory);
//  - 100 image variables, each of a different 500 x 375 JPEG;
//  - 10 image variables of one 4000 x 3000 JPEG (12 megapixels);
//  - 1,000 variables and one new variable per command (an assignment).
// Each command is "nothing=nothing" (it prints "Variable 'nothing' not
// found" and refreshes the table) unless said otherwise, timed with the
// window's event processing that follows it (layout and painting). The
// floor is the same command with an empty variable table, measured in the
// same run; the summary prints the cost per variable and the ratio to the
// floor.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_app.h"
#include "bench/bench_timing.h"
#include "imaging/image.h"
#include "interpreter/ctrl_main.h"
#include "interpreter/var.h"
#include "tests/support/test_images.h"
#include "tests/support/test_util.h"
#include "ui/main_window.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

namespace {

constexpr int kPlainVariables = 1000;
constexpr int kPhotoVariables = 100;
constexpr int kLargeVariables = 10;

// A program: the window, shown, and its controller in a temporary working
// directory holding the pictures.
class Program {
public:
    Program() : cwd(dir.Path()), window(std::make_unique<MainWindow>())
    {
        controller = std::make_unique<TCtrlMain>(window.get());
        window->show();
        QApplication::processEvents();
    }
    ~Program()
    {
        controller.reset();
        window.reset();
    }

    std::string File(const std::string& name) const { return dir.File(name); }
    TVarList& Variables() const { return controller->GetVariables(); }

    void AddDatabase(const std::string& name)
    {
        auto database = std::make_unique<TVarDatabase>();
        database->SetName(name);
        database->SetLocation(File("empty") + "/");
        Variables().AddVariable(std::move(database));
    }
    void AddImage(const std::string& name, const std::string& file)
    {
        auto image = std::make_unique<TVarImage>();
        image->SetName(name);
        image->SetFilename(file);
        Variables().AddVariable(std::move(image));
    }
    void Clear()
    {
        while (!Variables().GetVariables().empty())
            Variables().DeleteVariable(Variables().GetVariables().front()->GetName());
    }

    // One command and the event processing after it, in seconds: what the
    // event loop does next, labels that were let go included.
    double Command(const std::string& command)
    {
        return TimePass([&] {
            controller->ExecuteCommand(command);
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
    }

private:
    TempDir dir;
    ScopedWorkingDir cwd;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<TCtrlMain> controller;
};

std::unique_ptr<Program>& Holder()
{
    static std::unique_ptr<Program> program;
    return program;
}

Program& TheProgram()
{
    std::unique_ptr<Program>& program = Holder();
    if (!program) {
        auto made = std::make_unique<Program>();
        std::filesystem::create_directory(made->File("empty"));
        TImageColor picture;
        for (int i = 0; i < kPhotoVariables; ++i) {
            FillPhotoLike(picture, 500, 375, static_cast<unsigned>(i));
            SaveColorImage(picture, made->File("photo" + std::to_string(i) + ".jpg"), 90);
        }
        FillPhotoLike(picture, 4000, 3000, 7);
        SaveColorImage(picture, made->File("large.jpg"), 90);
        program = std::move(made);
    }
    return *program;
}

// Alternates the floor (empty table) with the measured command on the
// filled table, each after the window has settled: emptying and filling
// the table, and the first showing and painting of the rows, happen
// outside the timing (BM_AssignNewVariable times a command that adds a row).
template <typename Fill>
void MeasureRefresh(benchmark::State& state, const std::string& name, Fill&& fill)
{
    Program& program = TheProgram();
    // Two commands settle the window after a change of the table: the
    // first shows the new rows, the second paints what the first laid out.
    auto settle = [&program] {
        program.Command("nothing=nothing");
        program.Command("nothing=nothing");
    };
    for (auto _ : state) {
        program.Clear();
        settle();
        RecordBest(state, "floor_" + name, program.Command("nothing=nothing"));
        fill(program);
        settle();
        const double seconds = program.Command("nothing=nothing");
        RecordBest(state, name, seconds);
        state.SetIterationTime(seconds);
    }
    program.Clear();
    program.Command("nothing=nothing");
}

void BM_RefreshPlain(benchmark::State& state)
{
    MeasureRefresh(state, "plain", [](Program& program) {
        for (int i = 0; i < kPlainVariables; ++i)
            program.AddDatabase("v" + std::to_string(i));
    });
}

void BM_RefreshPhotos(benchmark::State& state)
{
    MeasureRefresh(state, "photos", [](Program& program) {
        for (int i = 0; i < kPhotoVariables; ++i)
            program.AddImage("p" + std::to_string(i),
                             program.File("photo" + std::to_string(i) + ".jpg"));
    });
}

void BM_RefreshLarge(benchmark::State& state)
{
    MeasureRefresh(state, "large", [](Program& program) {
        for (int i = 0; i < kLargeVariables; ++i)
            program.AddImage("l" + std::to_string(i), program.File("large.jpg"));
    });
}

// A script's road: every command adds one variable to a table of 1,000.
void BM_AssignNewVariable(benchmark::State& state)
{
    Program& program = TheProgram();
    program.Clear();
    for (int i = 0; i < kPlainVariables; ++i)
        program.AddDatabase("v" + std::to_string(i));
    program.Command("nothing=nothing");
    int next = 0;
    for (auto _ : state) {
        const double seconds = program.Command("a" + std::to_string(next++) + "=v0");
        RecordBest(state, "assign", seconds);
        state.SetIterationTime(seconds);
    }
    program.Clear();
    program.Command("nothing=nothing");
}

BENCHMARK(BM_RefreshPlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RefreshPhotos)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RefreshLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AssignNewVariable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void PrintSummary()
{
    const auto get = BestOf;
    std::printf("\nsummary (best pass of each; floor: the same command, empty table)\n");
    struct Line {
        const char* name;
        const char* label;
        int variables;
    };
    for (const Line& line : {Line{"plain", "1,000 plain variables", kPlainVariables},
                             Line{"photos", "100 image variables", kPhotoVariables},
                             Line{"large", "10 images of 12 MP", kLargeVariables}}) {
        const double seconds = get(line.name);
        const double floor = get(std::string("floor_") + line.name);
        if (seconds <= 0 || floor <= 0)
            continue;
        std::printf("  %-22s %9.3f ms  floor %.3f ms  %8.2f x floor  %8.2f us per variable "
                    "(target <= 20)\n",
                    line.label, seconds * 1e3, floor * 1e3, seconds / floor,
                    (seconds - floor) / line.variables * 1e6);
    }
    const double assign = get("assign");
    const double floor = get("floor_plain");
    if (assign > 0 && floor > 0)
        std::printf("  %-22s %9.3f ms  floor %.3f ms  %8.2f x floor  %8.2f us per variable\n",
                    "new variable, 1,000", assign * 1e3, floor * 1e3, assign / floor,
                    (assign - floor) / kPlainVariables * 1e6);
}

}  // namespace

int main(int argc, char** argv)
{
    // The program's window goes before the application.
    return RunBenchmarksInApplication(argc, argv, PrintSummary, [] { Holder().reset(); });
}
