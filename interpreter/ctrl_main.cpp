#include "interpreter/ctrl_main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "classifiers/classifier_factory.h"
#include "imaging/feature.h"
#include "interpreter/function_list.h"
#include "interpreter/parser.h"
#include "interpreter/string_list.h"
#include "interpreter/text.h"
#include "interpreter/var.h"
#include "ui/main_window.h"
#include "variables/var_image.h"

TCtrlMain::TCtrlMain(MainWindow* mainWindow) : window(mainWindow)
{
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

    history->LoadFromFile(kHistoryFile);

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
    window->ClearVariables();
    for (const auto& variable : variables->GetVariables()) {
        std::string imageFile;
        if (variable->GetType() == "image")
            if (const auto* image = dynamic_cast<const TVarImage*>(variable.get()))
                imageFile = image->GetFilename();
        window->AddVariable(variable->GetName(), variable->GetType(), variable->GetDescription(),
                            imageFile);
    }
}

void TCtrlMain::ExecuteCommand(std::string command)
{
    window->AppendOutput("> " + command + "\n");

    auto& lines = history->lines;
    lines.insert(lines.begin(), command);
    if (lines.size() > kHistoryLength)
        lines.resize(kHistoryLength);
    historyPos = -1;

    if (ExecuteHelp(command))
        return;

    std::unique_ptr<TCommand> record = parser->Parse(command);
    if (!record) {
        window->ClearCommand();
        return;
    }
    const std::string kind = record->GetKind();
    if (kind == "assign")
        ExecuteAssign(*record);
    else if (kind == "assignfunction")
        ExecuteAssignFunction(*record);
    else if (kind == "function")
        ExecuteFunction(*record);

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
