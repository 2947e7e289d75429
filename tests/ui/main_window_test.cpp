#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTest>
#include <QDrag>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "imaging/image.h"
#include "interpreter/ctrl_main.h"
#include "interpreter/var.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/test_images.h"
#include "tests/support/test_util.h"
#include "ui/display_pictures.h"
#include "ui/main_window.h"
#include "ui/thumbnail_cache.h"
#include "ui_main_window.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

namespace {

struct CallbackCounts {
    int up = 0, down = 0, execute = 0;
};

// The callbacks hold a reference to counts, so counts has to stay alive for as long as keys are
// sent to the window.
void Bind(MainWindow& window, CallbackCounts& counts)
{
    window.onKeyUp = [&] { ++counts.up; };
    window.onKeyDown = [&] { ++counts.down; };
    window.onExecute = [&] { ++counts.execute; };
}

TEST(MainWindowForm, WidgetsGeometryAndTexts)
{
    MainWindow window;
    const Ui_MainWindow* ui = window.Form();
    EXPECT_EQ(window.windowTitle(), "Brimscope v0.1.8");
    EXPECT_EQ(window.objectName(), "MainWindow");
    EXPECT_EQ(window.size(), QSize(1182, 568));

    struct Geometry {
        QWidget* widget;
        const char* name;
        QRect rect;
    };
    // Each rectangle is relative to the widget's own parent. That is why the three side tables
    // share the rectangle (10, 20, 111, 131) although their group boxes stand at different
    // heights.
    const std::vector<Geometry> widgets = {
        {ui->splitter, "splitter", QRect(10, 10, 1021, 551)},
        {ui->twVariables, "twVariables", QRect(10, 20, 1001, 221)},
        {ui->pteInfo, "pteInfo", QRect(10, 20, 1001, 221)},
        {ui->leCommand, "leCommand", QRect(10, 20, 1001, 20)},
        {ui->groupBox, "groupBox", QRect(1040, 10, 131, 161)},
        {ui->twFeatures, "twFeatures", QRect(10, 20, 111, 131)},
        {ui->groupBox_2, "groupBox_2", QRect(1040, 180, 131, 161)},
        {ui->twClassifiers, "twClassifiers", QRect(10, 20, 111, 131)},
        {ui->groupBox_3, "groupBox_3", QRect(1040, 350, 131, 161)},
        {ui->twSegmentationMethods, "twSegmentationMethods", QRect(10, 20, 111, 131)},
    };
    for (const Geometry& g : widgets) {
        EXPECT_EQ(g.widget->objectName(), g.name);
        EXPECT_EQ(g.widget->geometry(), g.rect) << g.name;
    }
    EXPECT_EQ(ui->splitter->orientation(), Qt::Vertical);
    EXPECT_EQ(ui->splitter->widget(0), ui->gbVariables);
    EXPECT_EQ(ui->splitter->widget(1), ui->gbOutput);
    EXPECT_EQ(ui->splitter->widget(2), ui->gbCommand);
    // 0x81 is Qt::AlignLeft (0x01) together with Qt::AlignVCenter (0x80).
    EXPECT_EQ(int(ui->gbVariables->alignment()), 0x81);

    EXPECT_EQ(ui->gbVariables->title(), "Variables");
    EXPECT_EQ(ui->gbOutput->title(), "Output");
    EXPECT_EQ(ui->gbCommand->title(), "Command");
    EXPECT_EQ(ui->groupBox->title(), "Features");
    EXPECT_EQ(ui->groupBox_2->title(), "Classifiers");
    EXPECT_EQ(ui->groupBox_3->title(), "Segmentation methods");
    // An ASSERT, since the header items read next would be null pointers if the columns were
    // missing.
    ASSERT_EQ(ui->twVariables->columnCount(), 3);
    EXPECT_EQ(ui->twVariables->horizontalHeaderItem(0)->text(), "Name");
    EXPECT_EQ(ui->twVariables->horizontalHeaderItem(1)->text(), "Type");
    EXPECT_EQ(ui->twVariables->horizontalHeaderItem(2)->text(), "Description");
    EXPECT_EQ(ui->twVariables->columnWidth(0), 100);
    EXPECT_EQ(ui->twVariables->columnWidth(1), 100);
    EXPECT_EQ(ui->twVariables->columnWidth(2), 750);
    EXPECT_TRUE(ui->twVariables->acceptDrops());
    EXPECT_EQ(ui->twVariables->dragDropMode(), QAbstractItemView::DropOnly);
    for (QTableWidget* side : {ui->twFeatures, ui->twClassifiers, ui->twSegmentationMethods}) {
        ASSERT_EQ(side->columnCount(), 1);
        EXPECT_EQ(side->horizontalHeaderItem(0)->text(), "Description");
        EXPECT_EQ(side->dragDropMode(), QAbstractItemView::DragOnly);
        EXPECT_TRUE(side->verticalHeader()->isHidden());
        EXPECT_EQ(side->rowCount(), 0);
    }
    EXPECT_TRUE(ui->twVariables->verticalHeader()->isHidden());
    EXPECT_EQ(ui->pteInfo->font().family(), "Courier New");
    EXPECT_EQ(ui->leCommand->font().family(), "Courier New");
    EXPECT_FALSE(ui->pteInfo->isReadOnly());
    EXPECT_EQ(ui->pteInfo->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(ui->pteInfo->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_TRUE(window.acceptDrops());
}

TEST(MainWindowForm, PlacementIsHalfTheDifference)
{
    // (1920 - 1182) / 2 = 369 and (1040 - 568) / 2 = 236. In the second check the screen is
    // narrower than the window: (1023 - 1182) / 2 = -159 / 2, which integer division cuts to -79,
    // so the window hangs over the left edge by that much.
    EXPECT_EQ(MainWindow::CentredPosition(QSize(1920, 1040), QSize(1182, 568)), QPoint(369, 236));
    EXPECT_EQ(MainWindow::CentredPosition(QSize(1023, 568), QSize(1182, 568)).x(), -79);
}

TEST(MainWindowKeys, UpDownEscapeAndEnter)
{
    MainWindow window;
    CallbackCounts counts;
    Bind(window, counts);
    QLineEdit* line = window.Form()->leCommand;

    QTest::keyClick(line, Qt::Key_Up);
    // Shift does not turn the key into something else: it counts as a second Up.
    QTest::keyClick(line, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(line, Qt::Key_Down);
    EXPECT_EQ(counts.up, 2);
    EXPECT_EQ(counts.down, 1);

    QTest::keyClicks(line, "abc");
    EXPECT_EQ(line->text(), "abc");
    QTest::keyClick(line, Qt::Key_Escape);
    EXPECT_EQ(line->text(), "");
    // Still the two Ups and one Down from before: neither typing letters nor clearing the line
    // with Escape calls back.
    EXPECT_EQ(counts.up + counts.down + counts.execute, 3);

    QTest::keyClick(line, Qt::Key_Return);  // an empty line runs too
    EXPECT_EQ(counts.execute, 1);
}

TEST(MainWindowKeys, EmptyCallbackThrows)
{
    MainWindow window;
    // Nothing was bound here, and calling an empty std::function throws. Whoever creates a window
    // therefore has to set the callbacks before keys or drops reach it.
    EXPECT_THROW(window.onExecute(), std::bad_function_call);
}

struct DropResult {
    int executed = 0;
    std::string command;
};

// Sends one drop to a fresh window and reports how often it asked for execution and with what
// command line. The command is read inside onExecute, at the moment a controller would read it.
// sendEvent delivers directly, so the result is complete on return without running an event loop.
// With withUrls false the data carries text alone and urls is ignored.
DropResult Drop(const QList<QUrl>& urls, bool withUrls = true)
{
    MainWindow window;
    DropResult result;
    window.onKeyUp = [] {};
    window.onKeyDown = [] {};
    window.onExecute = [&] {
        ++result.executed;
        result.command = window.GetCommand();
    };
    QMimeData data;
    if (withUrls)
        data.setUrls(urls);
    else
        data.setText("plain text");
    // As a real drag does: enter the window, then drop.
    QDragEnterEvent enter(QPoint(500, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(500, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    return result;
}

TEST(MainWindowDrops, WriteLoadCommands)
{
    struct Case {
        QList<QUrl> urls;
        std::string command;
    };
    // The pairs pin how the command is chosen. A path with ".jpg" in it becomes loadimage, even
    // where that is part of a directory name, as in old.jpg/notes.txt; BEACH.JPG in capitals
    // becomes loaddatabase, as does a path without it. Of two URLs the first decides and the
    // second is dropped. The last pair is UTF-8 and must arrive byte for byte.
    const std::vector<Case> cases = {
        {{QUrl::fromLocalFile("/photos/Beach.jpg")}, "image=loadimage(\"/photos/Beach.jpg\")"},
        {{QUrl::fromLocalFile("/photos/BEACH.JPG")}, "database=loaddatabase(\"/photos/BEACH.JPG\")"},
        {{QUrl::fromLocalFile("/photos/old.jpg/notes.txt")},
         "image=loadimage(\"/photos/old.jpg/notes.txt\")"},
        {{QUrl::fromLocalFile("/photos/My Album")}, "database=loaddatabase(\"/photos/My Album\")"},
        {{QUrl::fromLocalFile("/a/first"), QUrl::fromLocalFile("/b/second.jpg")},
         "database=loaddatabase(\"/a/first\")"},
        {{QUrl::fromLocalFile("/fotos/K\xC3\xA4se.jpg")},
         "image=loadimage(\"/fotos/K\xC3\xA4se.jpg\")"},
    };
    for (const Case& c : cases) {
        const DropResult result = Drop(c.urls);
        EXPECT_EQ(result.executed, 1);
        EXPECT_EQ(result.command, c.command);
    }
}

TEST(MainWindowDrops, NothingToLoadDoesNothing)
{
    // Three ways to have nothing to load: data without URLs, an empty URL list, and a URL that is
    // not a local file.
    EXPECT_EQ(Drop({}, false).executed, 0);
    EXPECT_EQ(Drop({}).executed, 0);
    EXPECT_EQ(Drop({QUrl("https://example.org")}).executed, 0);
}

TEST(MainWindowDrops, DragEnterAcceptsUrlsAndText)
{
    MainWindow window;
    auto accepted = [&](QMimeData& data) {
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so that a true result can only come from the window's handling of the
        // event and not from the state the event was built with.
        event.setAccepted(false);
        QCoreApplication::sendEvent(&window, &event);
        return event.isAccepted();
    };
    QMimeData urls, text, other;
    urls.setUrls({QUrl::fromLocalFile("/x.jpg")});
    text.setText("brimscope/feature");
    other.setData("application/octet-stream", "x");
    EXPECT_TRUE(accepted(urls));
    EXPECT_TRUE(accepted(text));
    EXPECT_FALSE(accepted(other));
}

// Output goes to the end of the pane wherever the user put the cursor or
// what they selected; the cursor and the selection stay on their text.
TEST(MainWindowOutput, GoesToTheEndAndKeepsTheUsersCursorAndSelection)
{
    const QString before = "> a\n  one\n> b\n  two\n";
    const QString after = before + "> c\n  three\n";
    const int end = int(before.size());
    struct Case {
        const char* what;
        int anchor, position;
        int anchorAfter, positionAfter;
    };
    const std::vector<Case> cases = {
        {"never clicked: the cursor goes on with the end", end, end, int(after.size()),
         int(after.size())},
        {"clicked at the top", 0, 0, 0, 0},
        {"clicked inside a line", 6, 6, 6, 6},
        {"everything (ctrl+a)", 0, end, 0, end},
        {"from the top down to line 3", 0, 10, 0, 10},
        {"from line 3 up to the top", 10, 0, 10, 0},
        {"from line 3 down to the end", 10, end, 10, end},
        {"from the end up to line 3", end, 10, end, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainWindow window;
        QPlainTextEdit* pane = window.Form()->pteInfo;
        window.AppendOutput(before.toStdString());
        QTextCursor selection = pane->textCursor();
        selection.setPosition(c.anchor);
        selection.setPosition(c.position, QTextCursor::KeepAnchor);
        pane->setTextCursor(selection);
        const QString selected = pane->textCursor().selectedText();

        window.AppendEcho("> c\n");
        window.AppendOutput("  three\n");
        EXPECT_EQ(pane->toPlainText(), after);
        EXPECT_EQ(pane->textCursor().anchor(), c.anchorAfter);
        EXPECT_EQ(pane->textCursor().position(), c.positionAfter);
        EXPECT_EQ(pane->textCursor().selectedText(), selected);
    }

    // The pane stays the user's: typing goes where they clicked, and the
    // next output still goes to the end.
    MainWindow window;
    QPlainTextEdit* pane = window.Form()->pteInfo;
    window.AppendOutput(before.toStdString());
    EXPECT_FALSE(pane->isReadOnly());
    QTextCursor top = pane->textCursor();
    top.setPosition(0);
    pane->setTextCursor(top);
    QTest::keyClicks(pane, "note ");
    window.AppendOutput("  three\n");
    EXPECT_EQ(pane->toPlainText(), "note " + before + "  three\n");
}

// The echo shows the end; a message follows the end only when the pane
// showed it, and leaves a pane the user scrolled back where it is.
TEST(MainWindowOutput, FollowsTheEndWhenItWasShown)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QPlainTextEdit* pane = window.Form()->pteInfo;
    QScrollBar* bar = pane->verticalScrollBar();
    for (int i = 0; i < 200; ++i)
        window.AppendOutput("  line " + std::to_string(i) + "\n");
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(10);
    // A click into the text scrolled back does not move it either.
    QTextCursor click = pane->cursorForPosition(QPoint(5, 5));
    pane->setTextCursor(click);
    const int shown = bar->value();
    window.AppendOutput("  more\n");
    EXPECT_EQ(bar->value(), shown);

    window.AppendEcho("> next\n");
    EXPECT_EQ(bar->value(), bar->maximum());
    window.AppendOutput("  and its message\n");
    EXPECT_EQ(bar->value(), bar->maximum());
    QTextCursor end(pane->document());
    end.movePosition(QTextCursor::End);
    const QRect last = pane->cursorRect(end);
    EXPECT_TRUE(pane->viewport()->rect().contains(last)) << "the last line is on the screen";
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Without any event processing: the echo and the first lines of a command
// are on the screen at once, later lines of a burst at a pace.
TEST(MainWindowOutput, EchoAndLinesArePaintedWithoutEventProcessing)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    PaintCounter paints(window.Form()->pteInfo->viewport());

    window.AppendEcho("> learnvisualconcept(pos, neg, cl)\n");
    EXPECT_EQ(paints.count, 1);
    for (int i = 1; i <= MainWindow::kLinesPaintedAtOnce; ++i) {
        window.AppendOutput("  line\n");
        EXPECT_EQ(paints.count, 1 + i);
    }
    QElapsedTimer burst;
    burst.start();
    const int painted = paints.count;
    for (int i = 0; i < 2000; ++i)
        window.AppendOutput("  line of a burst\n");
    EXPECT_LE(paints.count - painted, 1 + burst.elapsed() / MainWindow::kPaintIntervalMs);

    // A line after a pause is painted.
    QTest::qSleep(int(MainWindow::kPaintIntervalMs) + 10);
    const int beforePause = paints.count;
    window.AppendOutput("  after a pause\n");
    EXPECT_EQ(paints.count, beforePause + 1);
    // So is the next echo, however soon it comes.
    window.AppendEcho("> next\n");
    EXPECT_EQ(paints.count, beforePause + 2);
}

// Through the controller: a click into the pane no longer splices the
// echo and the messages into earlier lines.
TEST(MainWindowOutput, CommandsWriteAtTheEndAfterAClick)
{
    ControllerFixture app;
    app.Run("help loadimage");
    QPlainTextEdit* pane = app.Window().Form()->pteInfo;
    const QString before = pane->toPlainText();
    QTextCursor click = pane->textCursor();
    click.setPosition(3);
    pane->setTextCursor(click);
    const std::vector<std::string> lines = app.Run("x = (a)");
    EXPECT_EQ(lines, (std::vector<std::string>{"> x = (a)", "Syntax error while parsing function call"}));
    EXPECT_EQ(pane->toPlainText(),
              before + "> x = (a)\n  Syntax error while parsing function call\n");
    EXPECT_EQ(pane->textCursor().position(), 3);
}

TEST(MainWindowTables, RowsAreLabels)
{
    MainWindow window;
    window.AddVariable("db", "database", "Location: \"/x/\", number of images: 0", "");
    window.AddFeature("hsv");
    QTableWidget* table = window.Form()->twVariables;
    ASSERT_EQ(table->rowCount(), 1);
    auto* name = qobject_cast<QLabel*>(table->cellWidget(0, 0));
    auto* type = qobject_cast<QLabel*>(table->cellWidget(0, 1));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(name->font().family(), "Courier");
    EXPECT_EQ(name->indent(), 5);
    EXPECT_EQ(type->text(), "database");
    // The cells are label widgets set with setCellWidget, so the table's items stay null and code
    // that reads item() finds nothing.
    EXPECT_EQ(table->item(0, 0), nullptr);
    auto* feature = qobject_cast<QLabel*>(window.Form()->twFeatures->cellWidget(0, 0));
    ASSERT_NE(feature, nullptr);
    EXPECT_EQ(feature->text(), "hsv");
    EXPECT_EQ(feature->indent(), 5);
    window.ClearVariables();
    EXPECT_EQ(table->rowCount(), 0);
}

// Presses on the window; returns the text of the drag that ran, if any.
std::string PressOnWindow(MainWindow& window, QPoint point, Qt::MouseButton button)
{
    std::string dragged;
    // The drag is looked for among the objects below the window, so it is seen only when it was
    // created with the window, or something in it, as its parent.
    auto look = [&] {
        if (auto* drag = window.findChild<QDrag*>())
            dragged = drag->mimeData()->text().toStdString();
    };
    // Where a drag runs an event loop of its own, look at it and end it.
    QTimer::singleShot(100, [&] {
        look();
        QTest::keyClick(window.Form()->leCommand, Qt::Key_Escape);
    });
    QMouseEvent press(QEvent::MouseButtonPress, point, window.mapToGlobal(point), button, button,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    look();  // a finished drag is deleted only later
    // Longer than the 100 ms of the timer above. Its callback refers to locals of this function,
    // so it must have fired before the function returns.
    QTest::qWait(200);
    return dragged;
}

TEST(MainWindowFeatureDrag, LeftPressOnTheFeaturesTableStartsADrag)
{
    MainWindow window;
    window.show();
    const QRect table = window.Form()->twFeatures->geometry();
    // The table's rectangle is in its group box's coordinates, with the centre at (65, 85), while
    // the press goes to the window, so the point is mapped from one to the other.
    const QPoint inside =
        window.Form()->twFeatures->parentWidget()->mapTo(&window, table.center());
    // The presses that must not start a drag come first: two wrong buttons over the table, then
    // the left button at (5, 5), outside the table. The empty text means no drag was found either
    // at once or after 100 ms.
    EXPECT_EQ(PressOnWindow(window, inside, Qt::RightButton), "");
    EXPECT_EQ(PressOnWindow(window, inside, Qt::MiddleButton), "");
    EXPECT_EQ(PressOnWindow(window, QPoint(5, 5), Qt::LeftButton), "");
    EXPECT_EQ(PressOnWindow(window, inside, Qt::LeftButton), "brimscope/feature");
}

TEST(MainWindowCommandLine, GetSetClear)
{
    MainWindow window;
    // The spaces at both ends must survive, since the line is handed on as typed.
    window.SetCommand("  a = b  ");
    EXPECT_EQ(window.GetCommand(), "  a = b  ");
    window.ClearCommand();
    EXPECT_EQ(window.GetCommand(), "");

    // Bytes that are not UTF-8 come back as they were given, until the
    // line's text changes.
    const std::string latin = "x = loadimage(\"b\xE4r.jpg\")";
    window.SetCommand(latin);
    EXPECT_EQ(window.GetCommand(), latin);
    // End merely moves the cursor and keeps the given bytes; it is the typed space that changes
    // the text. From then on the command comes from the widget's own Unicode text, in which the
    // invalid byte E4 has become U+FFFD, written EF BF BD in UTF-8.
    QTest::keyClick(window.Form()->leCommand, Qt::Key_End);
    QTest::keyClicks(window.Form()->leCommand, " ");
    EXPECT_EQ(window.GetCommand(), "x = loadimage(\"b\xEF\xBF\xBDr.jpg\") ");
    window.ClearCommand();
    EXPECT_EQ(window.GetCommand(), "");
}

TEST(MainWindowDrops, LocalPathKeepsTheBytesOfTheName)
{
    // Percent codes are decoded to raw bytes without passing through Unicode, so E4, FF and FE
    // come out unchanged. %25 gives a plain percent sign and is not decoded a second time. A host
    // name becomes a leading //server, and a URL that is not a file gives an empty path.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"file:///photos/b%E4r.jpg", "/photos/b\xE4r.jpg"},
        {"file:///photos/%FF%FE/a.jpg", "/photos/\xFF\xFE/a.jpg"},
        {"file:///fotos/K%C3%A4se.jpg", "/fotos/K\xC3\xA4se.jpg"},
        {"file:///photos/My%20Album", "/photos/My Album"},
        {"file:///photos/100%25", "/photos/100%"},
        {"file://server/share/a.jpg", "//server/share/a.jpg"},
        {"https://example.org/a.jpg", ""},
    };
    for (const auto& [url, path] : cases)
        EXPECT_EQ(MainWindow::LocalPath(QUrl(QString::fromLatin1(url))), path) << url;
}

// The URI list a file manager offers for a local path: every byte of the
// name that is not plain ASCII percent-encoded.
QByteArray UriList(const std::string& path)
{
    return "file://" +
           QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n";
}

// Unlike Drop() this uses an existing window and its real callbacks, so under a controller the
// command has run by the time it returns, unless another command is running already.
void SendDrop(MainWindow& window, const QMimeData& data)
{
    QDragEnterEvent enter(QPoint(500, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(500, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
}

void WritePicture(const std::string& path, int width, int height, unsigned seed)
{
    TImageColor picture;
    FillPhotoLike(picture, width, height, seed);
    // A failed ASSERT leaves only this helper, so the calling test continues and fails again where
    // it misses the picture.
    ASSERT_TRUE(SaveColorImage(picture, path)) << path;
}

using Lines = std::vector<std::string>;

// Lines of the output pane written since the given length of its text.
Lines OutputSince(const ControllerFixture& app, size_t from)
{
    Lines lines;
    // from is a length taken earlier and must not exceed the present one, or substr throws.
    // Reading the tail as new output holds as long as the pane's cursor stands at the end, since
    // output goes to the cursor.
    const std::string text = app.Output().substr(from);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(MainWindowDrops, FilesWhoseNamesAreNotUtf8Load)
{
    ControllerFixture app;
    // The byte FF occurs in no valid UTF-8 text, and E4 followed by "r" is invalid as well, so
    // both the directory and the file name would be damaged by a conversion to QString and back.
    const std::string album = app.File("alb\xFF");
    std::filesystem::create_directory(album);
    const std::string picture = album + "/b\xE4r.jpg";
    WritePicture(picture, 40, 30, 1);

    QMimeData file;
    // Set as raw bytes because QUrl::fromLocalFile takes a QString, which could not carry these
    // names.
    file.setData("text/uri-list", UriList(picture));
    size_t before = app.Output().size();
    SendDrop(app.Window(), file);
    Lines lines = OutputSince(app, before);
    ASSERT_EQ(lines.size(), 1u) << app.Output();  // only the echo: loadimage prints nothing
    const auto* image =
        dynamic_cast<TVarImage*>(app.Controller().GetVariables().FindVariable("image"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetFilename(), picture);

    QMimeData directory;
    directory.setData("text/uri-list", UriList(album));
    before = app.Output().size();
    SendDrop(app.Window(), directory);
    lines = OutputSince(app, before);
    // The first line is compared with itself: the echo holds the undecodable name, so its wording
    // is left open. What is checked is that exactly two lines follow it and what they say.
    EXPECT_EQ(lines, (Lines{lines.at(0), "  Scanning..", "  Database contains 1 images"}));
    const auto* database =
        dynamic_cast<TVarDatabase*>(app.Controller().GetVariables().FindVariable("database"));
    ASSERT_NE(database, nullptr);
    ASSERT_EQ(database->GetImages().size(), 1u);
    EXPECT_EQ(database->GetImages().front()->GetFilename(), picture);
}

// Events that reach the window while a command runs: the command's own
// event processing (it repaints the window) delivers what was posted
// before it started, as it delivers a drop from a file manager.
class WindowDuringCommand : public ::testing::Test {
protected:
    WindowDuringCommand() : photos(app.File("photos")), other(app.File("other"))
    {
        std::filesystem::create_directory(photos);
        std::filesystem::create_directory(other);
        for (unsigned i = 1; i <= 3; ++i)
            WritePicture(photos + "/im" + std::to_string(i) + ".jpg", 48, 32, i);
        // More images than "photos": a scan of one over the other moves
        // the image list being walked.
        for (char name = 'a'; name <= 'e'; ++name)
            WritePicture(other + "/" + name + ".jpg", 16, 16, unsigned(name));
        // The window has to be visible for the repainting during a command to mean anything. The
        // drop that follows runs at once, as no command is active, and creates the variable
        // "database" with three images that the tests start from.
        app.Window().show();
        // As a user starts: the photo directory dropped on the window.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(photos))});
        SendDrop(app.Window(), data);
    }

    // Posts a drop of the path; the data lives as long as the test.
    void PostDrop(const std::string& path)
    {
        // The queued events keep a plain pointer to this data and are delivered later. Holding it
        // through unique_ptr keeps its address fixed when the vector grows with further drops.
        auto& data = dropped.emplace_back(std::make_unique<QMimeData>());
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        // postEvent takes ownership of the event and only queues it. Enter is posted before drop,
        // and events of equal priority keep their order, so the window sees them as in a real
        // drag.
        QCoreApplication::postEvent(&app.Window(),
                                    new QDragEnterEvent(QPoint(500, 300), Qt::CopyAction, data.get(),
                                                        Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(&app.Window(),
                                    new QDropEvent(QPointF(500, 300), Qt::CopyAction, data.get(),
                                                   Qt::LeftButton, Qt::NoModifier));
    }

    // Types the command and returns every line it and whatever ran after
    // it wrote to the output pane.
    Lines Type(const std::string& command)
    {
        // The length is taken before typing, so the result starts with the echo of the command.
        // Drops that waited for it have run before app.Type returns, and their lines are part of
        // the result.
        const size_t before = app.Output().size();
        app.Type(command);
        EXPECT_FALSE(app.Window().IsRunningCommand());
        return OutputSince(app, before);
    }

    TVarDatabase* Database(const std::string& name) const
    {
        // Gives null both for a name that does not exist and for a variable that is not a
        // database.
        return dynamic_cast<TVarDatabase*>(app.Controller().GetVariables().FindVariable(name));
    }

    // Declared before photos and other because their initialisers call app.File(), and members are
    // initialised in the order of declaration.
    ControllerFixture app;
    std::string photos, other;
    std::vector<std::unique_ptr<QMimeData>> dropped;
};

// All that one undisturbed run writes. Comparing a whole result with it also proves that nothing
// else ran, since a further command would add its echo.
const Lines kUpdateHsv = {"> updatefeature(database, \"hsv\")", "  Processing.. this could take some time",
                          "  Processing done"};

Lines Concat(Lines a, const Lines& b)
{
    // a is a copy of the caller's lines, so it can be extended and returned without touching
    // constants such as kUpdateHsv.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(WindowDuringCommand, DropsRunWhenTheCommandIsDone)
{
    // A second directory dropped would scan "database" anew while its
    // images are walked (loadfeature lets the window repaint after every
    // image); it waits instead, then runs as a command of its own.
    ASSERT_NE(Database("database"), nullptr);
    EXPECT_EQ(Database("database")->GetImages().size(), 3u);
    PostDrop(other);
    const Lines loaded = Type("loadfeature(database, \"hsv\")");
    const Lines rescan = {"> database=loaddatabase(\"" + other + "\")", "  Scanning..",
                          "  Database contains 5 images"};
    // The echo and the four last lines make five; with fewer, the end() - 4 below could reach
    // before the start or overlap the echo.
    ASSERT_GE(loaded.size(), 5u);
    EXPECT_EQ(loaded.front(), "> loadfeature(database, \"hsv\")");
    // "  Done" directly before the echo of the drop shows that loadfeature had finished. The lines
    // between the echo and "  Done" are not checked.
    EXPECT_EQ(Lines(loaded.end() - 4, loaded.end()), Concat({"  Done"}, rescan));
    // One drop, one run: the waiting command must not be repeated.
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), rescan.front()), 1);

    // The other way round: "database" now holds the five images of other, and the scan that waits
    // brings it back to three.
    PostDrop(photos);
    EXPECT_EQ(Type("updatefeature(database, \"hsv\")"),
              Concat(kUpdateHsv, {"> database=loaddatabase(\"" + photos + "\")", "  Scanning..",
                                  "  Database contains 3 images"}));
    ASSERT_NE(Database("database"), nullptr);
    EXPECT_EQ(Database("database")->GetImages().size(), 3u);

    // During a script, several drops wait for its last line, in the order
    // they came.
    WriteFile(app.File("two.txt"),
              "updatefeature(database, \"hsv\")\nupdatefeature(database, \"lbp\")\n");
    // A picture and a directory, so that the two waiting commands differ and their order shows in
    // the output: loadimage first, then loaddatabase.
    PostDrop(other + "/a.jpg");
    PostDrop(photos);
    const Lines script = Type("executescript(\"two.txt\")");
    const Lines expected = Concat(
        Concat({"> executescript(\"two.txt\")"}, kUpdateHsv),
        {"> updatefeature(database, \"lbp\")", "  Processing.. this could take some time",
         "  Processing done", "> image=loadimage(\"" + other + "/a.jpg\")",
         "> database=loaddatabase(\"" + photos + "\")", "  Scanning..",
         "  Database contains 3 images"});
    EXPECT_EQ(script, expected);
    // Dropped commands enter the history like typed ones, the latest at the front.
    EXPECT_EQ(app.Controller().GetHistory().lines.front(),
              "database=loaddatabase(\"" + photos + "\")");
}

TEST_F(WindowDuringCommand, EnterAndTheFeatureDragStartNothing)
{
    // Enter reaches the command line (it still shows the running command).
    QCoreApplication::postEvent(app.Window().Form()->leCommand,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    // An Enter that was acted on or merely put off would run the line again and echo it a second
    // time, so the output would no longer equal one run.
    EXPECT_EQ(Type("updatefeature(database, \"hsv\")"), kUpdateHsv);

    // A press on the features table would run a drag, with its own event
    // loop that takes user input, inside the command.
    MainWindow& window = app.Window();
    const QPoint inside = window.Form()->twFeatures->parentWidget()->mapTo(
        &window, window.Form()->twFeatures->geometry().center());
    QCoreApplication::postEvent(&window, new QMouseEvent(QEvent::MouseButtonPress, inside,
                                                         window.mapToGlobal(inside), Qt::LeftButton,
                                                         Qt::LeftButton, Qt::NoModifier));
    bool dragged = false;
    // Should a drag start after all, it would wait for user input in its own event loop. The timer
    // notes it and ends it with Escape, so the test fails instead of hanging.
    QTimer::singleShot(100, &window, [&] {
        if (window.findChild<QDrag*>()) {
            dragged = true;
            QTest::keyClick(window.Form()->leCommand, Qt::Key_Escape);
        }
    });
    EXPECT_EQ(Type("updatefeature(database, \"hsv\")"), kUpdateHsv);
    // The command may take less than 100 ms, so this gives the timer time to fire before dragged
    // is checked and goes out of scope.
    QTest::qWait(200);
    EXPECT_FALSE(dragged);
}

TEST_F(WindowDuringCommand, CloseWaitsForTheCommand)
{
    MainWindow& window = app.Window();
    bool visibleAtEnd = false;
    // Nothing fires until events are processed, which happens while the command typed below runs.
    // The close request thus reaches the window in the middle of the command.
    QTimer::singleShot(0, &window, [&] { window.close(); });
    PostDrop(other);
    // The command ends while the window is still open; then it closes, and
    // the drop that came before the close request is not run.
    EXPECT_EQ(Type("updatefeature(database, \"hsv\")"), kUpdateHsv);
    visibleAtEnd = window.isVisible();
    EXPECT_FALSE(visibleAtEnd);
    ASSERT_NE(Database("database"), nullptr);
    // Running the drop of other would have left five images, so three shows it was discarded.
    EXPECT_EQ(Database("database")->GetImages().size(), 3u);

    // Closed while nothing runs, the window closes at once.
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

// What one cell of the variables table shows, compared field by field.
struct Cell {
    std::string text;
    QImage picture;
    QString family;
    int indent = 0;
    Qt::TextFormat format = Qt::AutoText;
    // Pictures compare by content, and two null pictures are equal, so text cells and image cells
    // can go through the same comparison.
    bool operator==(const Cell& other) const
    {
        return text == other.text && picture == other.picture && family == other.family &&
               indent == other.indent && format == other.format;
    }
};

std::vector<std::vector<Cell>> Shown(const MainWindow& window)
{
    QTableWidget* table = window.Form()->twVariables;
    std::vector<std::vector<Cell>> rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        std::vector<Cell> cells;
        for (int column = 0; column < 3; ++column) {
            auto* label = qobject_cast<QLabel*>(table->cellWidget(row, column));
            // A cell without a label is recorded as a failure and skipped, so the loop never
            // follows a null pointer and the remaining cells are still read.
            EXPECT_NE(label, nullptr) << row << ", " << column;
            EXPECT_EQ(table->item(row, column), nullptr);
            if (!label)
                continue;
            cells.push_back({label->text().toStdString(), label->pixmap().toImage(),
                             label->font().family(), label->indent(), label->textFormat()});
        }
        rows.push_back(cells);
    }
    return rows;
}

// A picture with detail everywhere, so that any change of the sampled
// pixels shows.
QImage Pattern(int width, int height, int seed)
{
    // The & 255 wraps each channel into a byte, and seed shifts red and blue so that pictures of
    // equal size differ. At (1, 2) with seed 1 red is 7 + 40 = 47, green 10 + 3 = 13 and blue 3 *
    // 11 + 1 = 34.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed * 40) & 255, (y * 5 + x * 3) & 255,
                                      ((x ^ y) * 11 + seed) & 255));
    return image;
}

void SavePicture(const QImage& image, const std::string& path)
{
    // No format is passed, so Qt picks it from the file name's suffix.
    ASSERT_TRUE(image.save(QString::fromStdString(path))) << path;
}

// The thumbnail as a plain load of the file makes it: the commands' loader,
// then scaled.
QImage PlainThumbnail(const std::string& path)
{
    TImageColor picture;
    if (picture.Load(path) != TLoadResult::Loaded)
        return QImage();
    return QPixmap::fromImage(ToScreenImage(picture))
        .scaled(40, 30, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .toImage();
}

// The mean difference of the colour channels of two pictures of one size.
double MeanDifference(const QImage& a, const QImage& b)
{
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

TEST(MainWindowVariables, UpdatesShowWhatAFreshTableShows)
{
    TempDir dir;
    const std::string red = dir.File("red.png"), blue = dir.File("blue.jpg");
    SavePicture(Pattern(64, 48, 1), red);
    SavePicture(Pattern(80, 60, 2), blue);
    using Rows = std::vector<MainWindow::VariableRow>;
    // The last field decides what the type column shows. With an image file, as in b, it is a
    // thumbnail; with an empty one, as in a and c, it is the type's text.
    const MainWindow::VariableRow a{"a", "database", "Location: \"/x/\", number of images: 0", ""};
    const MainWindow::VariableRow b{"b", "image", "Filename: \"red\", no features", red};
    const MainWindow::VariableRow c{"c", "classifier", "nearest", ""};
    // The variants keep a name and change something else, so that matching a row by its name alone
    // is not enough: bBlue has another file, while bText and cImage switch between text and
    // picture in the type column.
    MainWindow::VariableRow bBlue = b;
    bBlue.imageFile = blue;
    bBlue.description = "Filename: \"blue\", no features";
    MainWindow::VariableRow bText = c;
    bText.name = "b";
    MainWindow::VariableRow cImage = b;
    cImage.name = "c";
    MainWindow::VariableRow aDescribed = a;
    aDescribed.description = "Location: \"/x/\", number of images: 3";
    MainWindow::VariableRow aRenamedType = a;
    aRenamedType.type = "databaseindex";

    // Each step is what the table must show after the one before it.
    const std::vector<Rows> steps = {
        {a, b, c},
        {a, b, c},                 // nothing changed
        {a, c},                    // a row in the middle went
        {a, c, b},                 // one came back at the end
        {c, b, a},                 // replaced: a moved to the end
        {c, b, a, a},              // two of one name
        {aDescribed, b, c},        // a description changed, rows moved
        {aRenamedType, bBlue, c},  // a type text and an image's file changed
        {a, bText, cImage},        // image rows became text rows and back
        {cImage, a},
        {},
        {b, b, c},
    };
    // One window lives through all the steps and carries its labels along, while a new one is
    // filled from nothing by AddVariable for each step. Any leftover of an earlier state, such as
    // an old picture, indent or text, makes the two differ.
    MainWindow updated;
    for (size_t i = 0; i < steps.size(); ++i) {
        updated.UpdateVariables(steps[i]);
        MainWindow fresh;
        for (const auto& row : steps[i])
            fresh.AddVariable(row.name, row.type, row.description, row.imageFile);
        EXPECT_TRUE(Shown(updated) == Shown(fresh)) << "step " << i;
        EXPECT_EQ(updated.Form()->twVariables->rowCount(), static_cast<int>(steps[i].size()));
    }

    // The cells themselves: as the table has always shown them.
    MainWindow window;
    window.UpdateVariables({a, b});
    const auto shown = Shown(window);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0][0].family, "Courier");
    EXPECT_EQ(shown[0][0].indent, 5);
    EXPECT_EQ(shown[0][1].text, "database");
    EXPECT_EQ(shown[0][1].indent, 5);
    EXPECT_EQ(shown[0][2].indent, 5);
    EXPECT_EQ(shown[1][1].text, "");
    // An image cell keeps -1, the value QLabel starts with, in contrast to the 5 of the text
    // cells.
    EXPECT_EQ(shown[1][1].indent, -1);
    EXPECT_EQ(shown[1][1].picture, PlainThumbnail(red));
}

TEST(MainWindowVariables, UnchangedRowsKeepTheirLabels)
{
    MainWindow window;
    std::vector<MainWindow::VariableRow> rows;
    for (int i = 0; i < 50; ++i)
        rows.push_back({"v" + std::to_string(i), "database", "number " + std::to_string(i), ""});
    window.UpdateVariables(rows);
    QTableWidget* table = window.Form()->twVariables;
    auto labels = [&] {
        std::vector<QWidget*> widgets;
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < 3; ++column)
                widgets.push_back(table->cellWidget(row, column));
        return widgets;
    };
    // The addresses of the labels are kept, not their contents, so that a label replaced by an
    // equal one is noticed.
    const std::vector<QWidget*> before = labels();

    // A new variable at the end, another's description changed, and one in
    // the middle deleted: every other label stays the same object.
    rows.push_back({"new", "database", "new one", ""});
    rows[10].description = "changed";
    // Of the 50 rows, one was added and one removed, which again makes 50 rows and 150 labels.
    rows.erase(rows.begin() + 20);
    window.UpdateVariables(rows);
    const std::vector<QWidget*> after = labels();
    ASSERT_EQ(after.size(), 150u);
    for (int row = 0; row < 49; ++row) {
        // Rows behind the deleted one moved up: row 19 was row 19, but row 20 was row 21 and row
        // 48 was row 49. Row 49 is the new variable and has no predecessor. Row 10 is included, so
        // its description keeps its label and merely gets a new text.
        const int old = row < 20 ? row : row + 1;
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(after[size_t(row * 3 + column)], before[size_t(old * 3 + column)])
                << row << ", " << column;
    }
    EXPECT_EQ(qobject_cast<QLabel*>(table->cellWidget(10, 2))->text(), "changed");
    EXPECT_EQ(qobject_cast<QLabel*>(table->cellWidget(49, 0))->text(), "new");
}

TEST(MainWindowThumbnails, DecodedOncePerVersionOfAFile)
{
    TempDir dir;
    const std::string file = dir.File("shared.png");
    const std::string gone = dir.File("gone.jpg");
    SavePicture(Pattern(90, 70, 3), file);
    MainWindow window;
    // The rows are built anew for each refresh and stay equal, so what changes between the
    // refreshes is on disk and not in the arguments.
    auto rows = [&] {
        return std::vector<MainWindow::VariableRow>{
            {"x", "image", "one", file}, {"y", "image", "two", file}, {"z", "image", "three", gone}};
    };
    auto thumbnail = [&](int row) {
        return qobject_cast<QLabel*>(window.Form()->twVariables->cellWidget(row, 1))->pixmap().toImage();
    };
    window.UpdateVariables(rows());
    EXPECT_EQ(window.Thumbnails().Decodes(), 1);  // two rows, one file; a missing file is not read
    EXPECT_EQ(thumbnail(0), PlainThumbnail(file));
    EXPECT_EQ(thumbnail(1), PlainThumbnail(file));
    EXPECT_TRUE(thumbnail(2).isNull());
    for (int i = 0; i < 3; ++i)
        window.UpdateVariables(rows());
    EXPECT_EQ(window.Thumbnails().Decodes(), 1);

    // A new picture under the same name (another size), and the missing
    // file appearing: both are shown at the next refresh.
    SavePicture(Pattern(120, 50, 4), file);
    SavePicture(Pattern(64, 64, 5), gone);
    window.UpdateVariables(rows());
    // One decode for the new version of the shared file, again used by two rows, and one for the
    // file that appeared: 1 + 2 = 3.
    EXPECT_EQ(window.Thumbnails().Decodes(), 3);
    EXPECT_EQ(thumbnail(0), PlainThumbnail(file));
    EXPECT_EQ(thumbnail(1), PlainThumbnail(file));
    EXPECT_EQ(thumbnail(2), PlainThumbnail(gone));

    // The same bytes written again get a new modification time: decoded
    // again, since the file may have changed.
    const std::string bytes = ReadFile(file);
    // Lets the clock move on, so that the rewritten file's modification time differs from the last
    // one where the file system's clock is fine enough.
    QTest::qWait(20);
    WriteFile(file, bytes);
    window.UpdateVariables(rows());
    EXPECT_EQ(window.Thumbnails().Decodes(), 4);

    // A file that goes leaves the cell blank.
    std::filesystem::remove(gone);
    window.UpdateVariables(rows());
    EXPECT_TRUE(thumbnail(2).isNull());
    // Blanking the cell needs no decode, and the unchanged file still comes from the cache.
    EXPECT_EQ(window.Thumbnails().Decodes(), 4);
}

TEST(MainWindowThumbnails, PixelsAreThoseOfTheWholePictureScaled)
{
    TempDir dir;
    struct Case {
        const char* name;
        QImage picture;
    };
    QImage grey = Pattern(333, 251, 6).convertToFormat(QImage::Format_Grayscale8);
    QImage indexed = Pattern(200, 100, 7).convertToFormat(QImage::Format_Indexed8);
    QImage alpha = Pattern(50, 41, 8).convertToFormat(QImage::Format_ARGB32);
    alpha.setPixel(3, 3, qRgba(10, 20, 30, 40));
    const std::vector<Case> cases = {
        {"photo.jpg", Pattern(500, 375, 9)},
        {"odd.jpg", Pattern(1001, 17, 10)},
        {"small.png", Pattern(7, 5, 11)},  // smaller than the thumbnail
        {"grey.jpg", grey},
        {"indexed.png", indexed},
        {"alpha.png", alpha},
        {"plain.bmp", Pattern(41, 31, 12)},
        {"jpeg-named.png", Pattern(90, 60, 13)},  // written as PNG below
    };
    MainWindow window;
    std::vector<MainWindow::VariableRow> rows;
    for (const Case& c : cases) {
        const std::string path = dir.File(c.name);
        ASSERT_TRUE(c.picture.save(QString::fromStdString(path), std::string(c.name) == "jpeg-named.png" ? "JPG" : nullptr));
        rows.push_back({c.name, "image", c.name, path});
    }
    window.UpdateVariables(rows);
    for (size_t i = 0; i < cases.size(); ++i) {
        const QImage shown =
            qobject_cast<QLabel*>(window.Form()->twVariables->cellWidget(int(i), 1))->pixmap().toImage();
        const QImage expected = PlainThumbnail(rows[i].imageFile);
        ASSERT_FALSE(expected.isNull()) << cases[i].name;
        EXPECT_EQ(shown.size(), QSize(40, 30)) << cases[i].name;
        EXPECT_TRUE(shown == expected) << cases[i].name;
    }
    // An ordinary photo shows as Qt's own decoder showed it, but for the
    // rounding of the JPEG decoder's settings.
    TImageColor photo;
    FillPhotoLike(photo, 640, 480, 3);
    const std::string path = dir.File("ordinary.jpg");
    ASSERT_TRUE(SaveColorImage(photo, path, 90));
    const QImage qt =
        QPixmap(QString::fromStdString(path)).scaled(40, 30, Qt::IgnoreAspectRatio, Qt::FastTransformation).toImage();
    EXPECT_LT(MeanDifference(TThumbnailCache::Make(QString::fromStdString(path)).toImage(), qt), 1.5);
}

// A JPEG whose header says width x height, with the data of a small one.
QByteArray JpegClaiming(int width, int height)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Pattern(16, 16, 14).save(&buffer, "JPG");
    // FF C0 marks the frame header of a baseline JPEG. After the marker come two bytes of length
    // and one of sample precision, so the height starts at offset 5 and the width at offset 7.
    const int frame = static_cast<int>(bytes.indexOf("\xFF\xC0"));
    EXPECT_GE(frame, 0);
    // Both numbers are stored with the high byte first: 60000 is EA60 in hexadecimal, so the bytes
    // are EA and 60.
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height & 255);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width & 255);
    return bytes;
}

TEST(MainWindowThumbnails, LargePicturesAreNotDecodedWhole)
{
    TempDir dir;
    // A few hundred bytes that claim 60000 x 60000: even 1/8 is too large.
    const std::string bomb = dir.File("bomb.jpg");
    // At 1/8 it would still be 7500 x 7500 pixels, or 225 million bytes at four bytes each, far
    // above the limit set below.
    WriteFile(bomb, JpegClaiming(60000, 60000).toStdString());
    // Too large to decode whole, and not a format that scales while
    // decoding.
    const std::string wide = dir.File("wide.png");
    ASSERT_TRUE(QImage(9000, 4000, QImage::Format_Grayscale8).save(QString::fromStdString(wide)));
    // 8200 x 4100: decoded at half size, the four quarters in their grey.
    const std::string large = dir.File("large.jpg");
    {
        QImage picture(8200, 4100, QImage::Format_Grayscale8);
        QPainter painter(&picture);
        painter.fillRect(0, 0, 4100, 2050, QColor(30, 30, 30));
        painter.fillRect(4100, 0, 4100, 2050, QColor(90, 90, 90));
        painter.fillRect(0, 2050, 4100, 2050, QColor(160, 160, 160));
        painter.fillRect(4100, 2050, 4100, 2050, QColor(230, 230, 230));
        painter.end();
        ASSERT_TRUE(picture.save(QString::fromStdString(large), "JPG", 90));
    }

    // Below what a whole decode of the large picture needs as 32-bit
    // pixels (134 MB), above what a half-size decode needs (34 MB).
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(48);
    const QPixmap bombShown = TThumbnailCache::Make(QString::fromStdString(bomb));
    const QPixmap wideShown = TThumbnailCache::Make(QString::fromStdString(wide));
    const QImage largeShown = TThumbnailCache::Make(QString::fromStdString(large)).toImage();
    // Restored before the checks, because a failing ASSERT leaves the test at once and later tests
    // would run with the low limit.
    QImageReader::setAllocationLimit(limit);
    EXPECT_TRUE(bombShown.isNull());
    EXPECT_TRUE(wideShown.isNull());
    ASSERT_EQ(largeShown.size(), QSize(40, 30));
    // The quarters meet at (20, 15) in the thumbnail. The points lie well away from there, so
    // neither JPEG's blurring at edges nor the scaling mixes two greys, and a tolerance of 3 is
    // enough.
    const struct {
        QPoint at;
        int grey;
    } quarters[] = {{{5, 5}, 30}, {{35, 5}, 90}, {{5, 25}, 160}, {{35, 25}, 230}};
    for (const auto& quarter : quarters)
        EXPECT_NEAR(qGray(largeShown.pixel(quarter.at)), quarter.grey, 3) << quarter.grey;
}

TEST(MainWindowLabels, ShowTextAsTyped)
{
    // Texts that rich text would turn into a heading, a rule, line breaks,
    // an entity or nothing at all.
    const std::vector<std::string> texts = {
        "<h1>big</h1>", "<hr><br><br><u>x</u>", "a &amp; b", "<img src=\"x.png\">",
        "<b>", "plain"};
    MainWindow window;
    std::vector<MainWindow::VariableRow> rows;
    for (const std::string& text : texts) {
        // The same text goes into name, type and description, so one expected value serves all
        // three columns.
        rows.push_back({text, text, text, ""});
        window.AddFeature(text);
        window.AddClassifier(text);
        window.AddSegmentationMethod(text);
    }
    window.UpdateVariables(rows);
    // Added after UpdateVariables, because labels made by either method have to show plain text.
    // It becomes the row behind the last of texts.
    window.AddVariable("<i>added</i>", "<i>t</i>", "<i>d</i>", "");
    const Ui_MainWindow* ui = window.Form();
    auto check = [](QLabel* label, const std::string& text) {
        // An ASSERT in a lambda ends just this call, so a missing label does not stop the checks
        // of the others.
        ASSERT_NE(label, nullptr) << text;
        EXPECT_EQ(label->text().toStdString(), text);
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << text;
        // One line, as wide as every character typed.
        const QFontMetrics metrics(label->font());
        EXPECT_GE(label->sizeHint().width(), metrics.horizontalAdvance(label->text())) << text;
        // Rich text would break the line at <br> or <hr>, which makes the label at least two lines
        // high; dropped tags would make it narrower than the width asked for above.
        EXPECT_LT(label->sizeHint().height(), 2 * metrics.height()) << text;
    };
    for (size_t i = 0; i < texts.size(); ++i) {
        for (int column = 0; column < 3; ++column)
            check(qobject_cast<QLabel*>(ui->twVariables->cellWidget(int(i), column)), texts[i]);
        for (QTableWidget* side : {ui->twFeatures, ui->twClassifiers, ui->twSegmentationMethods})
            check(qobject_cast<QLabel*>(side->cellWidget(int(i), 0)), texts[i]);
    }
    check(qobject_cast<QLabel*>(ui->twVariables->cellWidget(int(texts.size()), 0)), "<i>added</i>");
    check(qobject_cast<QLabel*>(ui->twVariables->cellWidget(int(texts.size()), 2)), "<i>d</i>");

    // Through the controller, as typed in the command line.
    ControllerFixture app;
    std::filesystem::create_directory(app.File("<u>dir<br>"));
    // The markup stands in both the variable's name and the directory's name, so it reaches the
    // table through the name column and the description.
    app.Run("<h1>big</h1>=loaddatabase(\"" + app.File("<u>dir<br>") + "\")");
    QTableWidget* table = app.Window().Form()->twVariables;
    ASSERT_EQ(table->rowCount(), 1);
    check(qobject_cast<QLabel*>(table->cellWidget(0, 0)), "<h1>big</h1>");
    auto* description = qobject_cast<QLabel*>(table->cellWidget(0, 2));
    ASSERT_NE(description, nullptr);
    // The description holds more than the directory, so the check looks for the tags inside it.
    EXPECT_NE(description->text().toStdString().find("<u>dir<br>"), std::string::npos);
    EXPECT_EQ(description->textFormat(), Qt::PlainText);
}

}  // namespace
