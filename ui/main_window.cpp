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
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QUrl>
#include <unordered_map>

#include "interpreter/text.h"
#include "ui_main_window.h"

namespace {

// The size is passed along, so a zero byte inside the text does not cut it short.
QString ToQt(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQt(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Every label shows its text as typed: names, file names and plug-in
// descriptions come from the user and are never read as markup.
QLabel* TextLabel(const std::string& text)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(ToQt(text));
    label->setIndent(5);
    return label;
}

QLabel* NameLabel(const std::string& name)
{
    QLabel* label = TextLabel(name);
    QFont courier;
    courier.setFamily("Courier");
    label->setFont(courier);
    return label;
}

// Gives null when the cell has no widget or one that is not a QLabel, so callers test the result.
QLabel* CellLabel(QTableWidget* table, int row, int column)
{
    return qobject_cast<QLabel*>(table->cellWidget(row, column));
}

bool IsImage(const std::string& type)
{
    return type == "image";
}

void AppendLabelRow(QTableWidget* table, const std::string& text)
{
    const int row = table->rowCount();
    table->setRowCount(row + 1);
    // The table takes ownership of the label.
    table->setCellWidget(row, 0, TextLabel(text));
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui_MainWindow)
{
    ui->setupUi(this);
    // The filter sees the command line's keys before the line edit does, which lets eventFilter
    // claim some of them.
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

// A frame larger than the area gives a negative position: widths 800 and 1001 give -201 / 2 =
// -100.
QPoint MainWindow::CentredPosition(const QSize& available, const QSize& frame)
{
    // Integer division truncating toward zero; the area's offset is not added.
    return QPoint((available.width() - frame.width()) / 2, (available.height() - frame.height()) / 2);
}

// Example: /pics/a.jpg becomes image=loadimage("/pics/a.jpg"), while /data/set becomes
// database=loaddatabase("/data/set").
std::string MainWindow::DropCommand(const std::string& path)
{
    if (path.find(".jpg") != std::string::npos)
        return FormatString("image=loadimage(\"%s\")", path.c_str());
    return FormatString("database=loaddatabase(\"%s\")", path.c_str());
}

void MainWindow::ClearVariables()
{
    ui->twVariables->setRowCount(0);
    shownRows.clear();
}

void MainWindow::AddVariable(const std::string& name, const std::string& type,
                             const std::string& description, const std::string& imageFile)
{
    // Differing counts mean the table was changed without its mirror; the row indices can no
    // longer be relied on, so both start empty again.
    if (ui->twVariables->rowCount() != static_cast<int>(shownRows.size()))
        ClearVariables();
    InsertVariableRow(static_cast<int>(shownRows.size()), VariableRow{name, type, description, imageFile});
}

void MainWindow::UpdateVariables(const std::vector<VariableRow>& rows)
{
    QTableWidget* table = ui->twVariables;
    if (table->rowCount() != static_cast<int>(shownRows.size()))
        ClearVariables();

    // Rows whose variable is gone go first, so that the rows behind them
    // line up with the variables again.
    bool sameNames = shownRows.size() == rows.size();
    // Names are compared by position, so the same names in another order also count as different.
    for (size_t i = 0; sameNames && i < rows.size(); ++i)
        sameNames = shownRows[i].row.name == rows[i].name;
    if (!sameNames) {
        // Counts each name instead of just noting it, so duplicates are matched one for one: with
        // a, a, b shown and a, b wanted, the first a stays and the second goes.
        std::unordered_map<std::string, size_t> wanted;
        wanted.reserve(rows.size());
        for (const VariableRow& row : rows)
            ++wanted[row.name];
        std::vector<bool> keep(shownRows.size());
        bool keepAny = false;
        for (size_t i = 0; i < shownRows.size(); ++i) {
            const auto found = wanted.find(shownRows[i].row.name);
            if (found != wanted.end() && found->second > 0) {
                --found->second;
                keep[i] = keepAny = true;
            }
        }
        if (!keepAny) {
            ClearVariables();
        } else {
            // Goes from the end so that removals do not shift the rows still to be visited, and
            // takes each run of neighbouring rows in one call. With rows 0 and 3 of four kept, end
            // drops to 3, first moves back to 1, and rows 1 and 2 go together.
            for (size_t end = shownRows.size(); end > 0;) {
                if (keep[end - 1]) {
                    --end;
                    continue;
                }
                size_t first = end - 1;
                while (first > 0 && !keep[first - 1])
                    --first;
                table->model()->removeRows(static_cast<int>(first), static_cast<int>(end - first));
                shownRows.erase(shownRows.begin() + static_cast<std::ptrdiff_t>(first),
                                shownRows.begin() + static_cast<std::ptrdiff_t>(end));
                end = first;
            }
        }
    }

    // Then row by row: a shown row of the same name is brought up to date
    // in place, a variable that moved behind (replaced, say) loses its old
    // row, and a new variable gets a new row.
    for (size_t i = 0; i < rows.size(); ++i) {
        // Looks just one row ahead. With a, b, c shown and b, c, a wanted, the old a is removed, b
        // and c are updated in place, and a is inserted again at the end.
        if (i + 1 < shownRows.size() && shownRows[i].row.name != rows[i].name &&
            shownRows[i + 1].row.name == rows[i].name) {
            table->removeRow(static_cast<int>(i));
            shownRows.erase(shownRows.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (i < shownRows.size() && shownRows[i].row.name == rows[i].name)
            UpdateVariableRow(static_cast<int>(i), rows[i]);
        else
            InsertVariableRow(static_cast<int>(i), rows[i]);
    }
    // Other reorderings leave old rows behind: a, b, c turning into c, a, b inserts a new c in
    // front, and the old c is cut off here.
    if (shownRows.size() > rows.size()) {
        table->setRowCount(static_cast<int>(rows.size()));
        shownRows.resize(rows.size());
    }
    // Must come last, when the pictures in use have been fetched or touched during this pass.
    thumbnails.EndRefresh();
}

// The index may equal the number of rows, which appends. Table and mirror both grow here, before
// the cells are filled.
void MainWindow::InsertVariableRow(int index, const VariableRow& row)
{
    QTableWidget* table = ui->twVariables;
    table->insertRow(index);
    // A reference to the stored entry, not a copy, because ThumbnailLabel records the file's key
    // in it. It holds only until shownRows changes again.
    ShownRow& shown = *shownRows.insert(shownRows.begin() + index, ShownRow{row, false, {}});
    table->setCellWidget(index, 0, NameLabel(row.name));
    table->setCellWidget(index, 1, IsImage(row.type) ? ThumbnailLabel(shown) : TextLabel(row.type));
    table->setCellWidget(index, 2, TextLabel(row.description));
}

void MainWindow::UpdateVariableRow(int index, const VariableRow& row)
{
    QTableWidget* table = ui->twVariables;
    ShownRow& shown = shownRows[static_cast<size_t>(index)];
    const bool wasImage = IsImage(shown.row.type);
    // A change between picture and text needs a new widget, and setCellWidget deletes the old one.
    // The type and file are stored first because ThumbnailLabel reads the file name from the
    // entry.
    if (wasImage != IsImage(row.type)) {
        shown.row.type = row.type;
        shown.row.imageFile = row.imageFile;
        shown.hasFile = false;
        table->setCellWidget(index, 1, wasImage ? TextLabel(row.type) : ThumbnailLabel(shown));
    } else if (wasImage) {
        TThumbnailCache::Key key;
        const bool hasFile = TThumbnailCache::KeyOf(ToQt(row.imageFile), key);
        // The key is compared as well as the name, so a file that appears, vanishes or gets a
        // different key under the same name is shown anew.
        if (row.imageFile != shown.row.imageFile || hasFile != shown.hasFile ||
            (hasFile && key != shown.file)) {
            shown.row.imageFile = row.imageFile;
            if (QLabel* label = CellLabel(table, index, 1))
                ShowThumbnail(label, shown);
        } else if (hasFile) {
            thumbnails.Touch(key);  // still shown: keep it
        }
    } else if (row.type != shown.row.type) {
        if (QLabel* label = CellLabel(table, index, 1))
            label->setText(ToQt(row.type));
    }
    if (row.description != shown.row.description)
        if (QLabel* label = CellLabel(table, index, 2))
            label->setText(ToQt(row.description));
    // Stored at the end, since the comparisons above need the old values.
    shown.row = row;
}

QLabel* MainWindow::ThumbnailLabel(ShownRow& shown)
{
    // No text and no indent: the picture alone.
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    ShowThumbnail(label, shown);
    return label;
}

void MainWindow::ShowThumbnail(QLabel* label, ShownRow& shown)
{
    const QString file = ToQt(shown.row.imageFile);
    // Records the key and whether there is one; UpdateVariableRow compares against both at the
    // next refresh.
    shown.hasFile = TThumbnailCache::KeyOf(file, shown.file);
    // A file that has gone or cannot be loaded leaves the cell blank.
    const QPixmap pixmap = shown.hasFile ? thumbnails.Get(shown.file, file) : QPixmap();
    if (pixmap.isNull())
        label->clear();
    else
        label->setPixmap(pixmap);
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
    // If the line is unedited, the bytes given to SetCommand are returned as they were. Converting
    // them to QString and back could change bytes that are not valid in the local encoding, such
    // as those of a file name.
    if (text == shownCommand)
        return setCommand;
    return FromQt(text);
}

void MainWindow::SetCommand(const std::string& text)
{
    // Both forms are kept: the shown one to detect an edit, the original one to hand back.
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
    InsertOutput(text, false);
    // A repaint costs ten to thirty times the insertion of a line: lines
    // that come in a burst are painted at a pace.
    if (linesPainted < kLinesPaintedAtOnce || !sincePaint.isValid() ||
        sincePaint.elapsed() >= kPaintIntervalMs) {
        ++linesPainted;
        PaintOutput();
    }
}

void MainWindow::AppendEcho(const std::string& text)
{
    InsertOutput(text, true);
    linesPainted = 0;
    PaintOutput();
}

void MainWindow::PaintOutput()
{
    // Paints now, without processing events: no input, timer or drop can
    // run inside the command.
    ui->pteInfo->repaint();
    sincePaint.start();
}

void MainWindow::InsertOutput(const std::string& text, bool showEnd)
{
    QPlainTextEdit* pane = ui->pteInfo;
    QScrollBar* bar = pane->verticalScrollBar();
    const int shown = bar->value();
    const bool followEnd = showEnd || shown >= bar->maximum();
    // The user's cursor moves with text inserted where it stands: a plain
    // cursor at the end goes on with the end, but a selection that reaches
    // the end is put back on the text it held.
    const QTextCursor user = pane->textCursor();
    const bool selection = user.hasSelection();
    const int anchor = user.anchor();
    const int position = user.position();

    QTextCursor end(pane->document());
    end.movePosition(QTextCursor::End);
    end.insertText(ToQt(text));

    QTextCursor moved = pane->textCursor();
    if (selection && (moved.anchor() != anchor || moved.position() != position)) {
        moved.setPosition(anchor);
        moved.setPosition(position, QTextCursor::KeepAnchor);
        pane->setTextCursor(moved);
    }
    bar->setValue(followEnd ? bar->maximum() : shown);
}

// Returning true swallows the key; returning false lets the line edit handle it as usual.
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
    // geometry() is relative to the parent widget, so the mouse position is converted to the
    // parent's coordinates before the test.
    const QPoint point = ui->twFeatures->parentWidget()->mapFrom(this, event->position().toPoint());
    if (!ui->twFeatures->geometry().contains(point))
        return;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setText("brimscope/feature");
    // The drag takes ownership of the data, and Qt deletes the drag itself once it is done.
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Text is admitted as well, which includes this window's own feature drag, but dropEvent acts
    // only on URLs.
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
    // A drop can arrive inside a command that runs its own event loop, such as a modal dialog. It
    // is queued, and the loop in RunCommands picks it up.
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
        // RunCommands reads this flag after the command and calls close() again, this time with
        // running false.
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
    // Resets the state in its destructor, so running is cleared even if onExecute throws. Commands
    // still waiting, as after a close request, are dropped.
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
        // The block must end before the close below: with running still true, closeEvent would
        // only postpone the close again.
        const Running scope(*this);
        onExecute();
        // Checked anew after each command, because onExecute can add drops or a close request; a
        // requested close skips the remaining ones.
        while (!waitingCommands.empty() && !closeWaiting) {
            SetCommand(waitingCommands.front());
            waitingCommands.pop_front();
            onExecute();
        }
    }
    if (closeWaiting) {
        // Cleared first, so that a later run does not close the window because of an old request.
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
