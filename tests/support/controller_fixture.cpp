/*
 * Starts the real window and controller in a temporary working directory and turns the text a
 * command adds to the output pane into lines. Run and Type note the size of the output, let the
 * command work and hand that size to LinesSince. This needs a pane that only grows during the
 * command.
 */
#include "tests/support/controller_fixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "interpreter/ctrl_main.h"
#include "ui/main_window.h"
#include "ui_main_window.h"

// Members are built in the order the header declares them: the working directory is changed before
// the window and the controller exist.
ControllerFixture::ControllerFixture()
    : cwd(dir.Path()),
      window(std::make_unique<MainWindow>()),
      controller(std::make_unique<TCtrlMain>(window.get()))
{
}

ControllerFixture::~ControllerFixture()
{
    // The controller was given a pointer to the window, so it goes first.
    controller.reset();
    window.reset();
}

std::string ControllerFixture::Output() const
{
    return window->Form()->pteInfo->toPlainText().toLocal8Bit().toStdString();
}

std::vector<std::string> ControllerFixture::LinesSince(size_t offset) const
{
    const std::string text = Output().substr(offset);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Only two blanks go, so a deeper indent keeps the rest: four blanks become two.
        if (line.compare(0, 2, "  ") == 0)
            line.erase(0, 2);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> ControllerFixture::Run(const std::string& command)
{
    const size_t before = Output().size();
    controller->ExecuteCommand(command);
    return LinesSince(before);
}

std::vector<std::string> ControllerFixture::Messages(const std::string& command)
{
    std::vector<std::string> lines = Run(command);
    if (!lines.empty() && lines.front() == "> " + command)
        lines.erase(lines.begin());
    return lines;
}

std::vector<std::string> ControllerFixture::Type(const std::string& text)
{
    const size_t before = Output().size();
    QLineEdit* line = window->Form()->leCommand;
    line->setText(QString::fromLocal8Bit(text.c_str()));
    QTest::keyClick(line, Qt::Key_Return);
    return LinesSince(before);
}

void ControllerFixture::Restart()
{
    controller.reset();
    window = std::make_unique<MainWindow>();
    controller = std::make_unique<TCtrlMain>(window.get());
}
