#pragma once
// The main window: variables table, output pane, command line and the side
// tables of features, classifiers and segmentation methods. It knows
// nothing of commands; the controller binds its three callbacks.

#include <QElapsedTimer>
#include <QMainWindow>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/thumbnail_cache.h"

class QLabel;
class QUrl;
class Ui_MainWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    using TCallback = std::function<void()>;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Bound by the controller: Up, Down, and Enter (or a drop).
    TCallback onKeyUp;
    TCallback onKeyDown;
    TCallback onExecute;

    // One row of the variables table. The image file is used only when the
    // type is "image" (a thumbnail).
    struct VariableRow {
        std::string name;
        std::string type;
        std::string description;
        std::string imageFile;
    };

    void ClearVariables();
    void AddVariable(const std::string& name, const std::string& type,
                     const std::string& description, const std::string& imageFile);
    // Makes the variables table show these rows, in this order, as
    // ClearVariables and one AddVariable per row would; rows that are shown
    // already keep their labels, and a thumbnail is decoded only for a file
    // whose path, size or modification time is new.
    void UpdateVariables(const std::vector<VariableRow>& rows);
    void AddFeature(const std::string& name);
    void AddClassifier(const std::string& name);
    void AddSegmentationMethod(const std::string& name);
    std::string GetCommand() const;
    void SetCommand(const std::string& text);
    void ClearCommand();
    // Appends a message to the end of the output pane, wherever the user
    // clicked or selected: their cursor and selection stay on the text they
    // were on, and the pane stays editable. A pane that showed its end goes
    // on showing it; one scrolled back stays where it is. The pane is
    // painted at once (no events are processed), so that what a command
    // says can be read while it works; a burst of lines is painted at most
    // every kPaintIntervalMs.
    void AppendOutput(const std::string& text);
    // The echo of a command: appended as above, then the pane shows its end
    // and is painted at once, before the command starts to work.
    void AppendEcho(const std::string& text);

    // The first lines after an echo are painted at once, whatever their
    // pace: a command often says what it is about to do and then works.
    static constexpr int kLinesPaintedAtOnce = 5;
    static constexpr qint64 kPaintIntervalMs = 50;

    // The form, for the controller's tests and the display code.
    Ui_MainWindow* Form() const { return ui; }
    // The thumbnails of the variables table, for the tests.
    const TThumbnailCache& Thumbnails() const { return thumbnails; }

    // The placement rule: half the difference of available area and frame.
    static QPoint CentredPosition(const QSize& available, const QSize& frame);
    // The command a drop of this local path writes.
    static std::string DropCommand(const std::string& path);
    // The local path of a file URL with the bytes of the file's name, also
    // those that are not UTF-8; empty for a URL that is not a local file.
    static std::string LocalPath(const QUrl& url);

    // True while a command that the window started is running.
    bool IsRunningCommand() const { return running; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_leCommand_returnPressed();

private:
    // Runs the command in the command line through onExecute, then the
    // commands that were dropped meanwhile, one after the other.
    void RunCommands();

    // What a row of the variables table shows, beside its labels.
    struct ShownRow {
        VariableRow row;
        bool hasFile = false;  // for an image: its key below is valid
        TThumbnailCache::Key file;
    };

    void InsertOutput(const std::string& text, bool showEnd);
    void PaintOutput();

    void InsertVariableRow(int index, const VariableRow& row);
    void UpdateVariableRow(int index, const VariableRow& row);
    QLabel* ThumbnailLabel(ShownRow& shown);
    void ShowThumbnail(QLabel* label, ShownRow& shown);

    Ui_MainWindow* ui;
    // A long command lets the window repaint, and drops and close requests
    // arrive then too. None of them may start a command inside the running
    // one: drops wait in this queue, and a close waits for the end.
    bool running = false;
    bool closeWaiting = false;
    std::deque<std::string> waitingCommands;
    // The command line's text as SetCommand gave it, byte for byte, and as
    // the line shows it; GetCommand returns these bytes while the line
    // still shows that text (a file name need not be valid UTF-8).
    std::string setCommand;
    QString shownCommand;
    // Painting of the output pane: the lines painted since the last echo,
    // and the time of the last paint.
    int linesPainted = 0;
    QElapsedTimer sincePaint;
    // The rows the variables table shows, and their thumbnails.
    std::vector<ShownRow> shownRows;
    TThumbnailCache thumbnails;
};
