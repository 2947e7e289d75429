#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableWidget>
#include <QTest>
#include <QDrag>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <filesystem>

#include "imaging/image.h"
#include "interpreter/ctrl_main.h"
#include "interpreter/var.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/test_images.h"
#include "tests/support/test_util.h"
#include "ui/main_window.h"
#include "ui_main_window.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

namespace {

struct CallbackCounts {
    int up = 0, down = 0, execute = 0;
};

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
    EXPECT_EQ(int(ui->gbVariables->alignment()), 0x81);

    EXPECT_EQ(ui->gbVariables->title(), "Variables");
    EXPECT_EQ(ui->gbOutput->title(), "Output");
    EXPECT_EQ(ui->gbCommand->title(), "Command");
    EXPECT_EQ(ui->groupBox->title(), "Features");
    EXPECT_EQ(ui->groupBox_2->title(), "Classifiers");
    EXPECT_EQ(ui->groupBox_3->title(), "Segmentation methods");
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
    QTest::keyClick(line, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(line, Qt::Key_Down);
    EXPECT_EQ(counts.up, 2);
    EXPECT_EQ(counts.down, 1);

    QTest::keyClicks(line, "abc");
    EXPECT_EQ(line->text(), "abc");
    QTest::keyClick(line, Qt::Key_Escape);
    EXPECT_EQ(line->text(), "");
    EXPECT_EQ(counts.up + counts.down + counts.execute, 3);

    QTest::keyClick(line, Qt::Key_Return);  // an empty line runs too
    EXPECT_EQ(counts.execute, 1);
}

TEST(MainWindowKeys, EmptyCallbackThrows)
{
    MainWindow window;
    EXPECT_THROW(window.onExecute(), std::bad_function_call);
}

struct DropResult {
    int executed = 0;
    std::string command;
};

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
    EXPECT_EQ(Drop({}, false).executed, 0);
    EXPECT_EQ(Drop({}).executed, 0);
    EXPECT_EQ(Drop({QUrl("https://example.org")}).executed, 0);
}

TEST(MainWindowDrops, DragEnterAcceptsUrlsAndText)
{
    MainWindow window;
    auto accepted = [&](QMimeData& data) {
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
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

TEST(MainWindowOutput, InsertsAtTheTextCursor)
{
    MainWindow window;
    window.AppendOutput("> first\n");
    window.AppendOutput("  second\n");
    QPlainTextEdit* pane = window.Form()->pteInfo;
    EXPECT_EQ(pane->toPlainText(), "> first\n  second\n");
    QTextCursor cursor = pane->textCursor();
    cursor.setPosition(0);
    pane->setTextCursor(cursor);
    window.AppendOutput("top ");
    EXPECT_EQ(pane->toPlainText(), "top > first\n  second\n");
}

// Where the output goes when the user has selected text in the pane: at the
// cursor (the end the user moved last), and the selected text stays.
TEST(MainWindowOutput, KeepsWhatTheUserSelected)
{
    const QString before = "> a\n  one\n> b\n  two\n";
    struct Case {
        const char* what;
        int anchor, position;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"everything (ctrl+a)", 0, int(before.size()), before + "> c\n  three\n"},
        {"from the top down to line 3", 0, 10, "> a\n  one\n> c\n  three\n> b\n  two\n"},
        {"from line 3 up to the top", 10, 0, "> c\n  three\n> a\n  one\n> b\n  two\n"},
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

        window.AppendOutput("> c\n");
        window.AppendOutput("  three\n");
        EXPECT_EQ(pane->toPlainText(), c.expected);
        // What was selected is still there and still selected.
        EXPECT_TRUE(pane->toPlainText().contains(QString(selected).replace(QChar(0x2029), '\n')));
        EXPECT_TRUE(pane->textCursor().selectedText().contains(selected));
    }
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
    QTest::qWait(200);
    return dragged;
}

TEST(MainWindowFeatureDrag, LeftPressOnTheFeaturesTableStartsADrag)
{
    MainWindow window;
    window.show();
    const QRect table = window.Form()->twFeatures->geometry();
    const QPoint inside =
        window.Form()->twFeatures->parentWidget()->mapTo(&window, table.center());
    EXPECT_EQ(PressOnWindow(window, inside, Qt::RightButton), "");
    EXPECT_EQ(PressOnWindow(window, inside, Qt::MiddleButton), "");
    EXPECT_EQ(PressOnWindow(window, QPoint(5, 5), Qt::LeftButton), "");
    EXPECT_EQ(PressOnWindow(window, inside, Qt::LeftButton), "brimscope/feature");
}

TEST(MainWindowCommandLine, GetSetClear)
{
    MainWindow window;
    window.SetCommand("  a = b  ");
    EXPECT_EQ(window.GetCommand(), "  a = b  ");
    window.ClearCommand();
    EXPECT_EQ(window.GetCommand(), "");

    // Bytes that are not UTF-8 come back as they were given, until the
    // line's text changes.
    const std::string latin = "x = loadimage(\"b\xE4r.jpg\")";
    window.SetCommand(latin);
    EXPECT_EQ(window.GetCommand(), latin);
    QTest::keyClick(window.Form()->leCommand, Qt::Key_End);
    QTest::keyClicks(window.Form()->leCommand, " ");
    EXPECT_EQ(window.GetCommand(), "x = loadimage(\"b\xEF\xBF\xBDr.jpg\") ");
    window.ClearCommand();
    EXPECT_EQ(window.GetCommand(), "");
}

TEST(MainWindowDrops, LocalPathKeepsTheBytesOfTheName)
{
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
    ASSERT_TRUE(SaveColorImage(picture, path)) << path;
}

using Lines = std::vector<std::string>;

// Lines of the output pane written since the given length of its text.
Lines OutputSince(const ControllerFixture& app, size_t from)
{
    Lines lines;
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
    const std::string album = app.File("alb\xFF");
    std::filesystem::create_directory(album);
    const std::string picture = album + "/b\xE4r.jpg";
    WritePicture(picture, 40, 30, 1);

    QMimeData file;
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
        app.Window().show();
        // As a user starts: the photo directory dropped on the window.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(photos))});
        SendDrop(app.Window(), data);
    }

    // Posts a drop of the path; the data lives as long as the test.
    void PostDrop(const std::string& path)
    {
        auto& data = dropped.emplace_back(std::make_unique<QMimeData>());
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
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
        const size_t before = app.Output().size();
        app.Type(command);
        EXPECT_FALSE(app.Window().IsRunningCommand());
        return OutputSince(app, before);
    }

    TVarDatabase* Database(const std::string& name) const
    {
        return dynamic_cast<TVarDatabase*>(app.Controller().GetVariables().FindVariable(name));
    }

    ControllerFixture app;
    std::string photos, other;
    std::vector<std::unique_ptr<QMimeData>> dropped;
};

const Lines kUpdateHsv = {"> updatefeature(database, \"hsv\")", "  Processing.. this could take some time",
                          "  Processing done"};

Lines Concat(Lines a, const Lines& b)
{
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
    ASSERT_GE(loaded.size(), 5u);
    EXPECT_EQ(loaded.front(), "> loadfeature(database, \"hsv\")");
    EXPECT_EQ(Lines(loaded.end() - 4, loaded.end()), Concat({"  Done"}, rescan));
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), rescan.front()), 1);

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
    EXPECT_EQ(app.Controller().GetHistory().lines.front(),
              "database=loaddatabase(\"" + photos + "\")");
}

TEST_F(WindowDuringCommand, EnterAndTheFeatureDragStartNothing)
{
    // Enter reaches the command line (it still shows the running command).
    QCoreApplication::postEvent(app.Window().Form()->leCommand,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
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
    QTimer::singleShot(100, &window, [&] {
        if (window.findChild<QDrag*>()) {
            dragged = true;
            QTest::keyClick(window.Form()->leCommand, Qt::Key_Escape);
        }
    });
    EXPECT_EQ(Type("updatefeature(database, \"hsv\")"), kUpdateHsv);
    QTest::qWait(200);
    EXPECT_FALSE(dragged);
}

TEST_F(WindowDuringCommand, CloseWaitsForTheCommand)
{
    MainWindow& window = app.Window();
    bool visibleAtEnd = false;
    QTimer::singleShot(0, &window, [&] { window.close(); });
    PostDrop(other);
    // The command ends while the window is still open; then it closes, and
    // the drop that came before the close request is not run.
    EXPECT_EQ(Type("updatefeature(database, \"hsv\")"), kUpdateHsv);
    visibleAtEnd = window.isVisible();
    EXPECT_FALSE(visibleAtEnd);
    ASSERT_NE(Database("database"), nullptr);
    EXPECT_EQ(Database("database")->GetImages().size(), 3u);

    // Closed while nothing runs, the window closes at once.
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
