#pragma once
// Closes the modal dialogs that a command opens, after handing each to a
// check: the command's exec() returns as if the user had closed it.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

class DialogCloser {
public:
    explicit DialogCloser(std::function<void(QWidget*)> inspect) : inspect(std::move(inspect))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible())
                return;
            ++seen;
            this->inspect(dialog);
            dialog->close();
        });
        timer.start(5);
    }
    ~DialogCloser() { timer.stop(); }
    DialogCloser(const DialogCloser&) = delete;
    DialogCloser& operator=(const DialogCloser&) = delete;

    // How many dialogs were shown and closed.
    int Seen() const { return seen; }

private:
    std::function<void(QWidget*)> inspect;
    QTimer timer;
    int seen = 0;
};
