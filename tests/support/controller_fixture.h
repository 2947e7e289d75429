#pragma once
// The real main window and controller in an empty temporary working
// directory, for tests that drive the program as a user does.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_util.h"

class MainWindow;
class TCtrlMain;

class ControllerFixture {
public:
    ControllerFixture();
    ~ControllerFixture();

    // Runs one command through the controller and returns the lines it
    // added to the output pane: the echo ("> ..." as it stands) and every
    // message with its two-blank indent removed.
    std::vector<std::string> Run(const std::string& command);
    // The messages of one command: what Run returns, without the echo line
    // "> " + command. When the first line is not that echo, every line is
    // returned, so that a comparison of the messages shows it.
    std::vector<std::string> Messages(const std::string& command);
    // Types the text into the command line and presses Enter.
    std::vector<std::string> Type(const std::string& text);

    // The whole text of the output pane.
    std::string Output() const;
    // Ends the controller (saving the history) and the window, and starts
    // both anew in the same working directory: a second run of the program.
    void Restart();

    MainWindow& Window() const { return *window; }
    TCtrlMain& Controller() const { return *controller; }
    const TempDir& Dir() const { return dir; }
    std::string File(const std::string& name) const { return dir.File(name); }

private:
    std::vector<std::string> LinesSince(size_t offset) const;

    TempDir dir;
    ScopedWorkingDir cwd;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<TCtrlMain> controller;
};
