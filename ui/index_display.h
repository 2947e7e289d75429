#pragma once
// A modal dialog with sixteen thumbnail places in a fixed 4 x 4 grid,
// filled row by row.

#include <QDialog>
#include <QImage>
#include <array>

class QLabel;
class Ui_IndexDisplay;

class TIndexDisplay : public QDialog {
    Q_OBJECT

public:
    static constexpr int kPlaces = 16;

    explicit TIndexDisplay(QWidget* parent = nullptr);
    ~TIndexDisplay() override;

    // Place index (0 ... 15, row index / 4, column index % 4) shows the
    // picture unscaled; the caller keeps the image. Other indices are
    // ignored.
    void SetImage(QImage* image, int index);

    // The rows of a picture that place index shows: a place shows a picture
    // taller than its inside centred on it, the rows
    // (height - ShownRows) / 2 onwards; for another index 0.
    int ShownRows(int index) const;

    // The place labels in place order, for the tests.
    QLabel* Place(int index) const { return labels[size_t(index)]; }
    Ui_IndexDisplay* Form() const { return ui; }

private slots:
    void on_pbClose_clicked();

private:
    Ui_IndexDisplay* ui;
    // Child widgets of the dialog; not owned here.
    std::array<QLabel*, kPlaces> labels{};
};
