// The window of ui_bench's reference programs: it writes "painted" once its
// first paint is done and on the screen (back in the loop, not as the paint
// begins), as the program measured beside them does, and then ends the
// program unless it is to stay open.
#pragma once

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>

class TFirstPaintProbe : public QWidget {
public:
    explicit TFirstPaintProbe(bool stay = false) : stay_(stay) {}

protected:
    void paintEvent(QPaintEvent*) override {
        if (painted_) return;
        painted_ = true;
        QTimer::singleShot(0, [stay = stay_] {
            std::printf("painted\n");
            std::fflush(stdout);
            if (!stay) QApplication::quit();
        });
    }

private:
    bool stay_ = false;
    bool painted_ = false;
};
