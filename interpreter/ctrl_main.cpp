#include "interpreter/ctrl_main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "classifiers/classifier_factory.h"
#include "imaging/feature.h"
#include "interpreter/function_list.h"
#include "interpreter/numeric_locale.h"
#include "interpreter/parser.h"
#include "interpreter/script_functions.h"
#include "interpreter/string_list.h"
#include "interpreter/text.h"
#include "interpreter/var.h"
#include "ui/main_window.h"
#include "variables/var_image.h"

static_assert(TCtrlMain::kMaxCommandLength == TFunctionExecuteScript::kMaxLineLength,
              "a script line may be as long as a command line");

namespace {

// The reason an exception stopped a command, for the output pane.
std::string StoppedBy(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "Out of memory - command stopped";
    } catch (const std::exception& e) {
        return FormatString("Internal error (%s) - command stopped", e.what());
    } catch (...) {
        return "Internal error - command stopped";
    }
}

} // namespace

TCtrlMain::TCtrlMain(MainWindow* mainWindow) : window(mainWindow)
{
    // The library users (the tests) get the C number conventions too.
    UseCNumericConventions();
    window->onKeyUp = [this] { HistoryPrevious(); };
    window->onKeyDown = [this] { HistoryNext(); };
    window->onExecute = [this] { OnCommandEntered(); };

    parser = std::make_unique<TParser>();
    history = std::make_unique<TStringList>();
    variables = std::make_unique<TVarList>();
    functions = std::make_unique<TFunctionList>();
    features = std::make_unique<TFeatureList>();
    classifierFactory = std::make_unique<TClassifierFactory>();

    auto print = [this](const std::string& text) { Print(text); };
    parser->SetOnOutput(print);
    variables->SetOnOutput(print);
    functions->SetOnOutput(print);
    functions->SetOnCommand([this](const std::string& command) { ExecuteCommand(command); });

    // Only what the history can hold is read: a huge file (or one that is
    // no regular file, such as a FIFO) costs nothing and waits on nothing.
    history->LoadFromFile(kHistoryFile, kHistoryLength, kMaxCommandLength);

    functions->SetVarList(variables.get());
    functions->SetFeatureList(features.get());
    functions->SetClassifierFactory(classifierFactory.get());

    for (const TFeature* feature : features->features)
        window->AddFeature(feature->GetName());
    for (const char* classifier : {"nearest", "neural", "svm"})
        window->AddClassifier(classifier);
    for (const char* method : {"grid", "sift"})
        window->AddSegmentationMethod(method);

    // The feature store needs its directory. When it cannot be made (a file
    // of that name is in the way, or the directory is read-only) the program
    // still runs; saving features then writes nothing, so say why once.
    std::error_code error;
    if (!std::filesystem::is_directory(kFeatureStorageDir, error)) {
        std::filesystem::create_directory(kFeatureStorageDir, error);
        if (!std::filesystem::is_directory(kFeatureStorageDir, error))
            std::fprintf(stderr,
                         "brimscope: cannot create the directory \"%s\" in the working "
                         "directory; features cannot be saved\n",
                         kFeatureStorageDir);
    }
}

TCtrlMain::~TCtrlMain()
{
    // The window is gone by now: a history that could not be written is
    // reported where the program's other start and exit troubles go.
    if (!history->SaveToFile(kHistoryFile))
        std::fprintf(stderr, "brimscope: the command history could not be written to \"%s\" (%s); "
                             "the file keeps what it held\n",
                     kHistoryFile, std::strerror(errno));
    classifierFactory.reset();
    features.reset();
    functions.reset();
    variables.reset();
    history.reset();
    parser.reset();
}

void TCtrlMain::Print(const std::string& text)
{
    window->AppendOutput("  " + text + "\n");
}

void TCtrlMain::OnCommandEntered()
{
    ExecuteCommand(window->GetCommand());
}

void TCtrlMain::HistoryPrevious()
{
    if (historyPos < static_cast<int>(history->lines.size()) - 1) {
        ++historyPos;
        window->SetCommand(history->lines[static_cast<size_t>(historyPos)]);
    }
}

void TCtrlMain::HistoryNext()
{
    if (historyPos > 0) {
        --historyPos;
        window->SetCommand(history->lines[static_cast<size_t>(historyPos)]);
    } else if (historyPos == 0) {
        historyPos = -1;
        window->SetCommand(std::string());
    }
}

void TCtrlMain::UpdateVariables()
{
    // The window keeps the rows that have not changed.
    std::vector<MainWindow::VariableRow> rows;
    rows.reserve(variables->GetVariables().size());
    for (const auto& variable : variables->GetVariables()) {
        MainWindow::VariableRow row{variable->GetName(), variable->GetType(),
                                    variable->GetDescription(), std::string()};
        if (row.type == "image")
            if (const auto* image = dynamic_cast<const TVarImage*>(variable.get()))
                row.imageFile = image->Filename();
        rows.push_back(std::move(row));
    }
    window->UpdateVariables(rows);
}

void TCtrlMain::ExecuteCommand(std::string command)
{
    // Longer lines are no command of this language (a path is at most a
    // few kilobytes); echoing or recording them would cost without bound.
    // The command line keeps its text.
    if (command.size() > kMaxCommandLength) {
        Print(FormatString("Command line longer than %zu bytes - command not executed",
                           kMaxCommandLength));
        return;
    }

    window->AppendEcho("> " + command + "\n");

    auto& lines = history->lines;
    lines.insert(lines.begin(), command);
    if (lines.size() > kHistoryLength)
        lines.resize(kHistoryLength);
    historyPos = -1;

    // Nothing that a command throws may reach the event loop, which would
    // end the program and lose the session's history. Nested commands (the
    // lines of a script) catch their own, so the script goes on.
    try {
        RunCommand(command);
    } catch (...) {
        try {
            Print(StoppedBy(std::current_exception()));
        } catch (...) {
            // Not even the message fits: the command ends without one.
        }
    }
}

void TCtrlMain::RunCommand(const std::string& command)
{
    if (ExecuteHelp(command))
        return;

    std::unique_ptr<TCommand> record = parser->Parse(command);
    if (!record) {
        window->ClearCommand();
        return;
    }
    const std::string kind = record->GetKind();
    try {
        if (kind == "assign")
            ExecuteAssign(*record);
        else if (kind == "assignfunction")
            ExecuteAssignFunction(*record);
        else if (kind == "function")
            ExecuteFunction(*record);
    } catch (...) {
        // The command fails as a failed function does. A destination may
        // be half made or half copied: it goes, as after "Function failed"
        // (an assignment to itself copied nothing and keeps its variable).
        Print(StoppedBy(std::current_exception()));
        if (kind == "assignfunction" ||
            (kind == "assign" && record->GetDestination() != record->GetSource()))
            variables->DeleteVariable(record->GetDestination());
        if (kind != "assign")
            Print("Function failed");
    }

    UpdateVariables();
    record.reset();
    window->ClearCommand();
}

bool TCtrlMain::ExecuteHelp(std::string command)
{
    const std::string text = TrimWhitespace(command);
    if (text == "help") {
        Print("Available functions:");
        for (const auto& function : functions->GetFunctions())
            Print("- " + function->GetName());
        return true;
    }
    if (text.compare(0, 5, "help ") == 0) {
        const std::string name = text.substr(5);
        if (TFunction* function = functions->FindFunction(name))
            function->ShowHelp();
        else
            Print(FormatString("Function '%s' not found", name.c_str()));
        return true;
    }
    return false;
}

void TCtrlMain::ExecuteFunction(const TCommand& command)
{
    TFunction* function = functions->FindFunction(command.GetFunctionName());
    if (!function) {
        Print(FormatString("Function '%s' not found", command.GetFunctionName().c_str()));
        return;
    }
    if (function->HasResult()) {
        Print("Function returns a value, but no return variable given - function not executed");
        return;
    }
    const auto& parameters = command.GetParameters();
    if (!function->CheckParameters(parameters))
        return;
    if (!function->Execute(parameters))
        Print("Function failed");
}

void TCtrlMain::ExecuteAssignFunction(const TCommand& command)
{
    const std::string destinationName = command.GetDestination();
    TVar* destination = variables->FindVariable(destinationName);
    TFunction* function = functions->FindFunction(command.GetFunctionName());
    if (!function) {
        Print(FormatString("Function '%s' not found", command.GetFunctionName().c_str()));
        return;
    }
    if (!function->HasResult()) {
        Print("Function does not return a value - function not executed");
        return;
    }
    const auto& parameters = command.GetParameters();
    if (!function->CheckParameters(parameters))
        return;
    if (destination && destination->GetType() != function->GetResultType()) {
        Print("Destination variable already exists but has a different type, replacing it");
        variables->DeleteVariable(destinationName);
        destination = nullptr;
    }
    if (!destination) {
        std::unique_ptr<TVar> created = function->CreateResultVariable();
        if (!created) {
            Print("Function failed");
            return;
        }
        created->SetName(destinationName);
        destination = created.get();
        variables->AddVariable(std::move(created));
    }
    if (!function->ExecuteWithResult(destination, parameters)) {
        variables->DeleteVariable(destinationName);
        Print("Function failed");
    }
}

void TCtrlMain::ExecuteAssign(const TCommand& command)
{
    const TVar* source = variables->FindVariable(command.GetSource());
    TVar* destination = variables->FindVariable(command.GetDestination());
    if (!source) {
        Print(FormatString("Variable '%s' not found", command.GetSource().c_str()));
        return;
    }
    if (destination && destination->GetType() != source->GetType()) {
        Print("Destination variable has a different type, replacing it");
        variables->DeleteVariable(command.GetDestination());
        destination = nullptr;
    }
    if (!destination) {
        std::unique_ptr<TVar> created = source->CreateNew();
        created->SetName(command.GetDestination());
        destination = created.get();
        variables->AddVariable(std::move(created));
    }
    destination->Assign(source);
}
