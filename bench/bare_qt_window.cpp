// The reference of ui_bench: a Qt program that shows an empty widget and,
// once the screen has shown it, writes "painted" and ends (with --stay it
// stays open until it is ended, the reference of idle_bench). Like the program
// it is measured beside, it tells so when its first paint is done and on the
// screen (back in the loop), not as the paint begins.
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>
#include <cstring>

static bool stay = false;

class TProbe : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        if (painted_) return;
        painted_ = true;
        QTimer::singleShot(0, [] {
            std::printf("painted\n");
            std::fflush(stdout);
            if (!stay) QApplication::quit();
        });
    }

private:
    bool painted_ = false;
};

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) stay = stay || std::strcmp(argv[i], "--stay") == 0;
    QApplication app(argc, argv);
    TProbe window;
    window.resize(760, 520);
    window.show();
    return app.exec();
}
