/*
 * Maps place numbers to the form's sixteen labels, which SetImage fills and ShownRows measures.
 */
#include "ui/index_display.h"

#include <QPixmap>

#include "ui_index_display.h"

TIndexDisplay::TIndexDisplay(QWidget* parent) : QDialog(parent), ui(new Ui_IndexDisplay)
{
    ui->setupUi(this);
    // The order here defines the place numbers: index 0 is laImage1 and index 15 is laImage16.
    labels = {ui->laImage1,  ui->laImage2,  ui->laImage3,  ui->laImage4,
              ui->laImage5,  ui->laImage6,  ui->laImage7,  ui->laImage8,
              ui->laImage9,  ui->laImage10, ui->laImage11, ui->laImage12,
              ui->laImage13, ui->laImage14, ui->laImage15, ui->laImage16};
}

TIndexDisplay::~TIndexDisplay()
{
    delete ui;
}

void TIndexDisplay::SetImage(QImage* image, int index)
{
    if (!image || index < 0 || index >= kPlaces)
        return;
    // The pixmap is a converted copy, so the label does not depend on the caller's image
    // afterwards.
    labels[size_t(index)]->setPixmap(QPixmap::fromImage(*image));
}

int TIndexDisplay::ShownRows(int index) const
{
    if (index < 0 || index >= kPlaces)
        return 0;
    // The contents rectangle leaves out the label's frame and margins.
    return labels[size_t(index)]->contentsRect().height();
}

void TIndexDisplay::on_pbClose_clicked()
{
    close();
}
