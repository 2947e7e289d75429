/*
 * Checks the two picture dialogs against fixed numbers for layout, texts and behaviour. Each test
 * builds its own dialog, acts through its public methods and reads the widgets back through the
 * generated form that Form() returns. TImageDisplay resizes itself around one picture, while
 * TIndexDisplay keeps its size and puts pictures into sixteen fixed places. The last test runs
 * both modally and ends them through their Close buttons.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <string>
#include <vector>

#include "ui/image_display.h"
#include "ui/index_display.h"
#include "ui_image_display.h"
#include "ui_index_display.h"

namespace {

// Takes the whole geometry of the first screen, including parts a task bar may cover. The centring
// checks below depend on this choice. At least one screen must exist, as at(0) needs a non-empty
// list.
QSize ScreenSize()
{
    return QGuiApplication::screens().at(0)->geometry().size();
}

QImage Filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

TEST(ImageDisplayForm, WidgetsGeometryAndTexts)
{
    TImageDisplay dialog;
    const Ui_TImageDisplay* ui = dialog.Form();
    EXPECT_EQ(dialog.objectName(), "TImageDisplay");
    EXPECT_EQ(dialog.windowTitle(), "Dialog");
    EXPECT_EQ(dialog.size(), QSize(587, 468));
    EXPECT_EQ(ui->pbClose->objectName(), "pbClose");
    EXPECT_EQ(ui->pbClose->geometry(), QRect(500, 430, 75, 23));
    EXPECT_EQ(ui->pbClose->text(), "Close");
    EXPECT_EQ(ui->laImage->objectName(), "laImage");
    EXPECT_EQ(ui->laImage->geometry(), QRect(10, 10, 561, 411));
    EXPECT_TRUE(ui->laImage->text().isEmpty());
    EXPECT_EQ(ui->laImage->frameShape(), QFrame::NoFrame);
}

TEST(ImageDisplay, SetImageSizesAndCentresTheDialog)
{
    const QSize screen = ScreenSize();
    struct Case {
        int w, h;
    };
    const Case cases[] = {
        {561, 411},                                         // the form's own picture size
        {0, 0},                                             // an empty picture
        {7, 3},                                             // odd sizes: integer division
        {screen.width() + 101, screen.height() + 33},       // larger than the screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        TImageDisplay dialog;
        // The empty case passes a null QImage, whose size is 0 x 0, so the dialog should shrink to
        // the bare margins of 20 x 50.
        const QImage image = c.w > 0 ? Filled(c.w, c.h, QColor(10, 200, 30)) : QImage();
        dialog.SetImage(image);
        EXPECT_EQ(dialog.size(), QSize(c.w + 20, c.h + 50));
        // Integer division drops the half towards zero. For the picture 101 wider and 33 higher
        // than the screen this gives -121 / 2 = -60 and -83 / 2 = -41, so the dialog starts off
        // screen and is not clamped to the corner.
        EXPECT_EQ(dialog.pos(), QPoint((screen.width() - (c.w + 20)) / 2,
                                       (screen.height() - (c.h + 50)) / 2));
        EXPECT_EQ(dialog.Form()->laImage->geometry(), QRect(10, 10, c.w, c.h));
        EXPECT_EQ(dialog.Form()->pbClose->pos(), QPoint(c.w - 65, c.h + 20));
        const QImage shown = dialog.Form()->laImage->pixmap().toImage();
        EXPECT_EQ(shown.size(), QSize(c.w, c.h));
        if (c.w > 0) {
            // The far corner pixel shows that the picture was neither cropped nor left partly
            // unfilled.
            EXPECT_EQ(shown.pixelColor(c.w - 1, c.h - 1), QColor(10, 200, 30));
        }
    }
    // The two sizes of the rule: 561 x 411 gives 581 x 461, Close at (496, 431).
    TImageDisplay dialog;
    dialog.SetImage(Filled(561, 411, Qt::black));
    EXPECT_EQ(dialog.size(), QSize(581, 461));
    EXPECT_EQ(dialog.Form()->pbClose->pos(), QPoint(496, 431));
}

TEST(IndexDisplayForm, SixteenSunkenPlacesInRows)
{
    TIndexDisplay dialog;
    EXPECT_EQ(dialog.objectName(), "IndexDisplay");
    EXPECT_EQ(dialog.windowTitle(), "Dialog");
    EXPECT_EQ(dialog.size(), QSize(687, 621));
    const int xs[] = {10, 180, 350, 520};
    const int ys[] = {10, 160, 310, 450};
    // Places run row by row: place 6 has column 6 % 4 = 2 and row 6 / 4 = 1, hence (350, 160). The
    // last row starts at 450, a step of 140 where the others are 150, so the positions come from
    // tables and not from a formula.
    for (int i = 0; i < TIndexDisplay::kPlaces; ++i) {
        SCOPED_TRACE(i);
        const QLabel* label = dialog.Place(i);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->objectName(), QString("laImage%1").arg(i + 1));
        EXPECT_EQ(label->geometry(), QRect(xs[i % 4], ys[i / 4], 160, 120));
        EXPECT_EQ(label->frameShape(), QFrame::Panel);
        EXPECT_EQ(label->frameShadow(), QFrame::Sunken);
        EXPECT_TRUE(label->text().isEmpty());
        EXPECT_TRUE(label->pixmap().isNull());
        EXPECT_EQ(label->parentWidget(), &dialog);
    }
    EXPECT_EQ(dialog.Form()->pbClose->objectName(), "pbClose");
    EXPECT_EQ(dialog.Form()->pbClose->geometry(), QRect(600, 590, 75, 23));
    EXPECT_EQ(dialog.Form()->pbClose->text(), "Close");
    // The form creates the labels in its own member order.
    const QObjectList children = dialog.children();
    const char* order[] = {"laImage1",  "laImage8",  "laImage7",  "laImage6",
                           "laImage9",  "laImage14", "laImage13", "laImage15",
                           "laImage16", "laImage10", "laImage11", "laImage12",
                           "laImage5",  "laImage4",  "laImage3",  "laImage2"};
    std::vector<QString> labels;
    for (const QObject* child : children)
        if (qobject_cast<const QLabel*>(child))
            labels.push_back(child->objectName());
    ASSERT_EQ(labels.size(), 16u);
    for (size_t i = 0; i < labels.size(); ++i)
        EXPECT_EQ(labels[i], order[i]);
}

TEST(IndexDisplay, SetImageFillsThePlaceUnscaledAndIgnoresOthers)
{
    TIndexDisplay dialog;
    QImage tall = Filled(160, 213, QColor(250, 0, 0));
    // Place numbers start at 0 while label names start at 1, so place 4 is laImage5.
    dialog.SetImage(&tall, 4);
    EXPECT_EQ(dialog.Form()->laImage5->pixmap().size(), QSize(160, 213));
    EXPECT_EQ(dialog.Form()->laImage5->size(), QSize(160, 120));  // cut off, not scaled
    QImage other = Filled(10, 10, Qt::white);
    // One number below the range, one just past it and a null picture for a valid place: all three
    // must leave the labels as they were, which the loop checks.
    dialog.SetImage(&other, -1);
    dialog.SetImage(&other, 16);
    dialog.SetImage(nullptr, 0);
    for (int i = 0; i < TIndexDisplay::kPlaces; ++i)
        EXPECT_EQ(dialog.Place(i)->pixmap().isNull(), i != 4) << i;
    EXPECT_EQ(dialog.size(), QSize(687, 621));
}

TEST(ImageDialogs, CloseButtonEndsTheModalRun)
{
    {
        TImageDisplay dialog;
        dialog.SetImage(Filled(40, 30, Qt::blue));
        // The click has to be queued before exec(), which blocks until the dialog ends. The timer
        // fires once the dialog's own event loop runs, and a button that did not end the dialog
        // would leave the test hanging here.
        QTimer::singleShot(0, &dialog, [&] { dialog.Form()->pbClose->click(); });
        dialog.exec();
        EXPECT_FALSE(dialog.isVisible());
    }
    {
        TIndexDisplay dialog;
        QTimer::singleShot(0, &dialog, [&] { dialog.Form()->pbClose->click(); });
        dialog.exec();
        EXPECT_FALSE(dialog.isVisible());
    }
}

} // namespace
