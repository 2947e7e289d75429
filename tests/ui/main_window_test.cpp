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

#include "tests/support/test_util.h"
#include "ui/main_window.h"
#include "ui_main_window.h"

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
}

}  // namespace
