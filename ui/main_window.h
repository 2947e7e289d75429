#pragma once
// The main window: variables table, output pane, command line and the side
// tables of features, classifiers and segmentation methods. It knows
// nothing of commands; the controller binds its three callbacks.

#include <QMainWindow>
#include <functional>
#include <string>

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

    void ClearVariables();
    // The image file is used only when the type is "image" (a thumbnail).
    void AddVariable(const std::string& name, const std::string& type,
                     const std::string& description, const std::string& imageFile);
    void AddFeature(const std::string& name);
    void AddClassifier(const std::string& name);
    void AddSegmentationMethod(const std::string& name);
    std::string GetCommand() const;
    void SetCommand(const std::string& text);
    void ClearCommand();
    // Inserts at the output pane's text cursor and keeps the cursor visible.
    void AppendOutput(const std::string& text);

    // The form, for the controller's tests and the display code.
    Ui_MainWindow* Form() const { return ui; }

    // The placement rule: half the difference of available area and frame.
    static QPoint CentredPosition(const QSize& available, const QSize& frame);
    // The command a drop of this local path writes.
    static std::string DropCommand(const std::string& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void on_leCommand_returnPressed();

private:
    Ui_MainWindow* ui;
};
