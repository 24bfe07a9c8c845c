// The second reference of ui_bench: what the program's first paint shows,
// made of Qt's own widgets alone. The same texts, asked for in the same
// faces and sizes (the navigation pane's header and links, the About page,
// the bottom row's buttons and box; Qt takes what fontconfig stands in for a
// face the machine lacks), in a window of the main window's size, and no
// other work. Against the bare window it shows what the first paint's text costs
// any Qt program (fontconfig's configuration, Qt's font database, the faces,
// the glyphs); against the program, what the program adds to it.
//
// Like the bare window it writes "painted" once its first paint is on the
// screen, and ends.
#include <QtGui/QFont>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "first_paint_probe.h"

namespace {

void Label(QWidget& parent, const char* text, const char* family, int pixels, bool bold, int x, int y) {
    auto* label = new QLabel(QString::fromUtf8(text), &parent);
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
    label->move(x, y);
    label->adjustSize();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TFirstPaintProbe window;
    window.resize(792, 586);
    // The navigation pane: its header and its links, in the pane's faces.
    Label(window, "About", "Arial", 15, true, 66, 10);
    const char* links[] = {"About", "Size and sound", "Background", "Effect", "Text and image", "Web links", "Publish"};
    for (int i = 0; i < 7; ++i) Label(window, links[i], "MS Sans Serif", 11, false, 30, 42 + 22 * i);
    // The About page, in the window's face.
    Label(window, "Orvu Tamblewick", "Tahoma", 28, true, 200, 35);
    Label(window, "Short animated movies for the web: intros and banners.", "Tahoma", 13, false, 200, 82);
    Label(window, "Version 2.4.20", "Tahoma", 13, false, 200, 108);
    Label(window, "Visit our web site", "Tahoma", 13, false, 200, 148);
    Label(window, "Contact us", "Tahoma", 13, false, 200, 178);
    Label(window, "Questions about fonts", "Tahoma", 13, false, 200, 208);
    // The buttons and the box, in the toolkit's own face.
    struct TButton {
        const char* Caption;
        int X, Y;
    };
    const TButton buttons[] = {{"Check for updates", 200, 246}, {"Exit", 6, 548}, {"Help", 112, 548},
                               {"Project", 218, 548}, {"Preview (F9)", 636, 548}};
    for (const TButton& b : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(b.Caption), &window);
        button->move(b.X, b.Y);
        button->resize(button->sizeHint().expandedTo(QSize(100, 30)));
    }
    auto* box = new QCheckBox(QStringLiteral("Automatic preview"), &window);
    box->setChecked(true);
    box->move(336, 555);
    window.show();
    return app.exec();
}
