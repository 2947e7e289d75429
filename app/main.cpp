// Brimscope: a workbench for content-based image search and visual-concept
// learning, driven by a small command language.

#include <QApplication>

#include "interpreter/ctrl_main.h"
#include "interpreter/numeric_locale.h"
#include "ui/main_window.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    UseCNumericConventions();
    MainWindow window;
    TCtrlMain controller(&window);
    window.show();
    return application.exec();
}
