#pragma once
// A modal dialog that shows one picture at its natural size and sizes and
// centres itself around it.

#include <QDialog>
#include <QImage>

class Ui_TImageDisplay;

class TImageDisplay : public QDialog {
    Q_OBJECT

public:
    explicit TImageDisplay(QWidget* parent = nullptr);
    ~TImageDisplay() override;

    // Resizes the dialog to the picture plus its margins, centres it on
    // screen 0 and shows the picture. Call it before exec().
    void SetImage(QImage image);

    // The form, for the tests.
    Ui_TImageDisplay* Form() const { return ui; }

private slots:
    void on_pbClose_clicked();

private:
    Ui_TImageDisplay* ui;
};
