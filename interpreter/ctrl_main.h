#pragma once
// The controller: owns the interpreter's parts, connects them to the main
// window and runs every command along one road.

#include <memory>
#include <string>

class MainWindow;
class TParser;
class TCommand;
class TStringList;
class TVarList;
class TFunctionList;
class TFeatureList;
class TClassifierFactory;

class TCtrlMain {
public:
    static constexpr const char* kHistoryFile = "CommandHistory.txt";
    static constexpr const char* kFeatureStorageDir = "FeatureStorage";
    static constexpr size_t kHistoryLength = 25;
    // The longest command line that is run, in bytes.
    static constexpr size_t kMaxCommandLength = 64 * 1024;

    explicit TCtrlMain(MainWindow* window);
    ~TCtrlMain();
    TCtrlMain(const TCtrlMain&) = delete;
    TCtrlMain& operator=(const TCtrlMain&) = delete;

    // Two blanks, the text and a line end into the output pane.
    void Print(const std::string& text);
    void OnCommandEntered();
    void HistoryPrevious();
    void HistoryNext();
    void UpdateVariables();

    void ExecuteCommand(std::string command);
    bool ExecuteHelp(std::string command);
    void ExecuteFunction(const TCommand& command);
    void ExecuteAssignFunction(const TCommand& command);
    void ExecuteAssign(const TCommand& command);

    // For the tests and the window's tables.
    TStringList& GetHistory() const { return *history; }
    int GetHistoryPos() const { return historyPos; }
    TVarList& GetVariables() const { return *variables; }
    TFunctionList& GetFunctions() const { return *functions; }
    TFeatureList& GetFeatures() const { return *features; }

private:
    // Steps of ExecuteCommand after the echo and the history.
    void RunCommand(const std::string& command);

    MainWindow* window;
    std::unique_ptr<TParser> parser;
    std::unique_ptr<TStringList> history;
    int historyPos = -1;
    std::unique_ptr<TVarList> variables;
    std::unique_ptr<TFunctionList> functions;
    std::unique_ptr<TFeatureList> features;
    std::unique_ptr<TClassifierFactory> classifierFactory;
};
