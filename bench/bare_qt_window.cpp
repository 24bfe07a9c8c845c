// The reference of ui_bench: a Qt program that shows an empty widget and,
// once the screen has shown it, writes "painted" and ends (with --stay it
// stays open until it is ended, the reference of idle_bench). Like the program
// it is measured beside, it tells so when its first paint is done and on the
// screen (back in the loop), not as the paint begins.
#include <QtWidgets/QApplication>

#include <cstring>

#include "first_paint_probe.h"

int main(int argc, char** argv) {
    bool stay = false;
    for (int i = 1; i < argc; ++i) stay = stay || std::strcmp(argv[i], "--stay") == 0;
    QApplication app(argc, argv);
    TFirstPaintProbe window(stay);
    window.resize(760, 520);
    window.show();
    return app.exec();
}
