#include "ui/main_window.h"

#include <QCloseEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTextCursor>
#include <QUrl>

#include "interpreter/text.h"
#include "ui_main_window.h"

namespace {

QString ToQt(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQt(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QLabel* TextLabel(const std::string& text)
{
    auto* label = new QLabel(ToQt(text));
    label->setIndent(5);
    return label;
}

void AppendLabelRow(QTableWidget* table, const std::string& text)
{
    const int row = table->rowCount();
    table->setRowCount(row + 1);
    table->setCellWidget(row, 0, TextLabel(text));
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui_MainWindow)
{
    ui->setupUi(this);
    ui->leCommand->installEventFilter(this);
    setWindowTitle("Brimscope v0.1.8");
    setAcceptDrops(true);

    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!screens.isEmpty())
        move(CentredPosition(screens.at(0)->availableGeometry().size(), frameGeometry().size()));

    ui->twVariables->setColumnWidth(0, 100);
    ui->twVariables->setColumnWidth(1, 100);
    ui->twVariables->setColumnWidth(2, 750);
    ui->leCommand->setFocus(Qt::OtherFocusReason);
    ui->splitter->setSizes({260, 260, 50});
}

MainWindow::~MainWindow()
{
    delete ui;
}

QPoint MainWindow::CentredPosition(const QSize& available, const QSize& frame)
{
    // Integer division truncating toward zero; the area's offset is not added.
    return QPoint((available.width() - frame.width()) / 2, (available.height() - frame.height()) / 2);
}

std::string MainWindow::DropCommand(const std::string& path)
{
    if (path.find(".jpg") != std::string::npos)
        return FormatString("image=loadimage(\"%s\")", path.c_str());
    return FormatString("database=loaddatabase(\"%s\")", path.c_str());
}

void MainWindow::ClearVariables()
{
    ui->twVariables->setRowCount(0);
}

void MainWindow::AddVariable(const std::string& name, const std::string& type,
                             const std::string& description, const std::string& imageFile)
{
    QTableWidget* table = ui->twVariables;
    const int row = table->rowCount();
    table->setRowCount(row + 1);

    auto* nameLabel = TextLabel(name);
    QFont courier;
    courier.setFamily("Courier");
    nameLabel->setFont(courier);
    table->setCellWidget(row, 0, nameLabel);

    if (type == "image") {
        auto* thumbnail = new QLabel;
        QPixmap pixmap;
        if (pixmap.load(ToQt(imageFile)))
            thumbnail->setPixmap(
                pixmap.scaled(40, 30, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        table->setCellWidget(row, 1, thumbnail);
    } else {
        table->setCellWidget(row, 1, TextLabel(type));
    }
    table->setCellWidget(row, 2, TextLabel(description));
}

void MainWindow::AddFeature(const std::string& name)
{
    AppendLabelRow(ui->twFeatures, name);
}

void MainWindow::AddClassifier(const std::string& name)
{
    AppendLabelRow(ui->twClassifiers, name);
}

void MainWindow::AddSegmentationMethod(const std::string& name)
{
    AppendLabelRow(ui->twSegmentationMethods, name);
}

std::string MainWindow::GetCommand() const
{
    const QString text = ui->leCommand->text();
    if (text == shownCommand)
        return setCommand;
    return FromQt(text);
}

void MainWindow::SetCommand(const std::string& text)
{
    shownCommand = ToQt(text);
    setCommand = text;
    ui->leCommand->setText(shownCommand);
}

void MainWindow::ClearCommand()
{
    ui->leCommand->setText(QString());
}

void MainWindow::AppendOutput(const std::string& text)
{
    // At the text cursor, but never over a selection the user made: the
    // text goes in where the cursor stands and the selected text stays.
    QTextCursor cursor = ui->pteInfo->textCursor();
    cursor.clearSelection();
    cursor.insertText(ToQt(text));
    ui->pteInfo->ensureCursorVisible();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != ui->leCommand)
        return QMainWindow::eventFilter(watched, event);
    if (event->type() != QEvent::KeyPress)
        return false;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Up:
        onKeyUp();
        return true;
    case Qt::Key_Down:
        onKeyDown();
        return true;
    case Qt::Key_Escape:
        ui->leCommand->setText(QString());
        return true;
    default:
        return false;
    }
}

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    // A drag runs an event loop that takes user input: not inside a command.
    if (event->button() != Qt::LeftButton || running)
        return;
    const QPoint point = ui->twFeatures->parentWidget()->mapFrom(this, event->position().toPoint());
    if (!ui->twFeatures->geometry().contains(point))
        return;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setText("brimscope/feature");
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    // A URL without a local path (a web link, say) has nothing to load.
    const std::string local = LocalPath(urls.first());
    if (local.empty())
        return;
    const std::string command = DropCommand(local);
    if (running) {
        waitingCommands.push_back(command);
        return;
    }
    SetCommand(command);
    RunCommands();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The controller must outlive the running command: close at its end.
    if (running) {
        closeWaiting = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::on_leCommand_returnPressed()
{
    // The line still shows the running command; Enter does not start it
    // again inside itself.
    if (running)
        return;
    RunCommands();
}

void MainWindow::RunCommands()
{
    struct Running {
        MainWindow& window;
        explicit Running(MainWindow& w) : window(w) { window.running = true; }
        ~Running()
        {
            window.running = false;
            window.waitingCommands.clear();
        }
    };
    {
        const Running scope(*this);
        onExecute();
        while (!waitingCommands.empty() && !closeWaiting) {
            SetCommand(waitingCommands.front());
            waitingCommands.pop_front();
            onExecute();
        }
    }
    if (closeWaiting) {
        closeWaiting = false;
        close();
    }
}

std::string MainWindow::LocalPath(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::string();
    // The encoded path keeps every byte of the name as %XX; toLocalFile
    // would turn bytes that are not UTF-8 into replacement characters.
    QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString host = url.host(QUrl::FullyDecoded);
    if (!host.isEmpty())
        path.prepend("//" + host.toUtf8());
    return std::string(path.constData(), static_cast<size_t>(path.size()));
}
