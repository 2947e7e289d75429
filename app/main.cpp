// Brimscope: a workbench for content-based image search and visual-concept
// learning, driven by a small command language.

#include <QApplication>
#include <csignal>

#include "interpreter/ctrl_main.h"
#include "interpreter/numeric_locale.h"
#include "ui/main_window.h"

int main(int argc, char** argv)
{
    // A write past the user's file-size limit then fails like one on a full
    // disk (and is reported, the old file kept) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    UseCNumericConventions();
    MainWindow window;
    TCtrlMain controller(&window);
    window.show();
    return application.exec();
}
