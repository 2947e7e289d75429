/*
 * Lays out a dialog around one picture: SetImage derives the dialog size, its position, the label
 * size and the button position from the picture's width and height.
 */
#include "ui/image_display.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "ui_image_display.h"

TImageDisplay::TImageDisplay(QWidget* parent) : QDialog(parent), ui(new Ui_TImageDisplay)
{
    ui->setupUi(this);
}

TImageDisplay::~TImageDisplay()
{
    delete ui;
}

void TImageDisplay::SetImage(QImage image)
{
    const int w = image.width();
    const int h = image.height();
    resize(w + 20, h + 50);
    // The whole screen, not its available area; its origin is not added.
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QSize screen = screens.isEmpty() ? QSize() : screens.at(0)->geometry().size();
    // Example: a 400 x 300 picture on a 1920 x 1080 screen makes a 420 x 350 dialog at (750, 365),
    // with the button at (335, 320).
    move((screen.width() - (w + 20)) / 2, (screen.height() - (h + 50)) / 2);
    ui->laImage->resize(w, h);
    ui->pbClose->move(w - 65, h + 20);
    ui->laImage->setPixmap(QPixmap::fromImage(image));
}

void TImageDisplay::on_pbClose_clicked()
{
    close();
}
