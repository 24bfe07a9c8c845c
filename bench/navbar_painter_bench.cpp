// One redraw of a laid-out navigation bar 160 x 300 (background gradient,
// two groups with caption buttons, five links with images and captions)
// into its back buffer through the element painters of a view family, as
// the bar repaints after a hot-tracking change. Reported in redraws per
// second and as a ratio to Qt's QPainter drawing the same picture (the
// gradient, the caption rectangles and texts, the images and link texts)
// into an image of the same size, timed in the same run with as many
// rounds.
#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <chrono>
#include <cstdlib>

#include "navbar/nb_bar.h"
#include "navbar/nb_painter.h"
#include "navbar/nb_viewinfo.h"

namespace {

constexpr int kWidth = 160, kHeight = 300;

// Plugs the element painter classes into TkrNavBarPainter. The overrides return the same class in
// both variants except for the button painter, so the two rows of the benchmark differ only in how
// buttons are drawn.
class TBenchPainter : public TkrNavBarPainter {
public:
    TBenchPainter(TkrCustomNavBar* bar, bool explorer) : TkrNavBarPainter(bar), explorer_(explorer) {}
    TkrBackgroundPainterClass BackgroundPainterClass() const override {
        return PainterClassOf<TkrNavBarBackgroundPainter>();
    }
    TkrButtonPainterClass ButtonPainterClass() const override {
        // The cast gives both branches of the conditional one result type.
        return explorer_ ? static_cast<TkrButtonPainterClass>(PainterClassOf<TkrNavBarAdvExplorerButtonPainter>())
                         : PainterClassOf<TkrNavBarButtonPainter>();
    }
    TkrGroupBackgroundPainterClass GroupBackgroundPainterClass() const override {
        return PainterClassOf<TkrNavBarGroupBackgroundPainter>();
    }
    TkrSelectionPainterClass SelectionPainterClass() const override {
        return PainterClassOf<TkrNavBarUltraFlatSelectionPainter>();
    }
    TkrImagePainterClass ImagePainterClass() const override { return PainterClassOf<TkrNavBarImagePainter>(); }

private:
    bool explorer_;
};

// The reference picture. Rows start 28 pixels below the top of their group and are 26 apart: group
// 0 has them at y = 28, 54 and 80, group 1 (top = 120) at 148 and 174. The painter is made and
// ended inside the call, so its set-up counts in each round.
void QtPaint(QImage& image, int hot) {
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 0, kHeight);
    gradient.setColorAt(0, QColor(0xC6, 0xD3, 0xF7));
    gradient.setColorAt(1, QColor(0x7B, 0xA2, 0xE7));
    p.fillRect(0, 0, kWidth, kHeight, gradient);
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    p.setFont(font);
    for (int g = 0; g < 2; ++g) {
        const int top = g * 120;
        p.fillRect(0, top, kWidth, 20, QColor(0xF0, 0xF0, 0xF0));
        p.setPen(Qt::black);
        // A one-pixel pen draws an outline one pixel wider and higher than the given size, so 159
        // x 19 covers exactly the 160 x 20 caption filled above.
        p.drawRect(0, top, kWidth - 1, 19);
        p.drawText(QRect(0, top, kWidth, 20), Qt::AlignCenter, g == 0 ? "Pictures" : "Text");
        for (int i = 0; i < (g == 0 ? 3 : 2); ++i) {
            const int y = top + 28 + i * 26;
            if (i == hot) p.fillRect(4, y - 2, kWidth - 8, 22, QColor(0xB6, 0xBD, 0xD2));
            p.fillRect(8, y, 16, 16, QColor(0, 0xA0, 0));
            p.drawText(QRect(28, y, kWidth - 32, 18), Qt::AlignVCenter, "Link caption");
        }
    }
}

void BM_RedrawBar(benchmark::State& state) {
    const bool explorer = state.range(0) == 1;
    state.SetLabel(explorer ? "advanced explorer painters" : "base painters");
    TkrCustomNavBar bar(nullptr);
    bar.SetBounds(0, 0, kWidth, kHeight);
    TlfImageList images(16, 16);
    TBitmap image;
    image.SetPixelFormat(TPixelFormat::pf24bit);
    image.SetSize(16, 16);
    images.Add(image);
    bar.SetSmallImages(&images);
    for (int g = 0; g < 2; ++g) {
        TkrNavBarGroup* group = bar.Groups()->Add();
        group->SetCaption(g == 0 ? "Pictures" : "Text");
        group->SetLinksUseSmallImages(true);
        for (int i = 0; i < (g == 0 ? 3 : 2); ++i) {
            TkrNavBarItem* item = bar.Items()->Add();
            item->SetCaption("Link caption");
            item->SetSmallImageIndex(0);
            group->CreateLink(item);
        }
    }
    auto painter = std::make_unique<TBenchPainter>(&bar, explorer);
    // Taken before the move, because the bar owns the painter afterwards and the loop still has to
    // call it.
    TBenchPainter* p = painter.get();
    bar.SetPainter(std::move(painter));
    p->Prepare();  // laid out before the loop
    int hot = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The index runs 1, 2, 0, 1 and so on, which stays within the three links of group 0 and
        // gives every round a different hot link.
        bar.HotTrackedLink = bar.Groups()->GetGroup(0)->Links()->GetLink(hot = (hot + 1) % 3);
        // Level 2 redraws the existing layout; level 0, as in the pane benchmark's rebuild, would
        // bring the layout into the timing. Prepare then does the drawing.
        p->Update(2);
        p->Prepare();
        benchmark::DoNotOptimize(bar.BackBuffer().Width());
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.counters["redraws/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    // An untimed first paint keeps one-time work such as loading the font out of the reference.
    QtPaint(target, 0);
    const auto start = std::chrono::steady_clock::now();
    // Runs after the state loop has ended, so the library's own timing leaves it out.
    for (int64_t i = 0; i < static_cast<int64_t>(state.iterations()); ++i) QtPaint(target, static_cast<int>(i % 3));
    const double reference = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Both totals cover the same number of rounds, so they divide directly: 0.5 s against 1.0 s
    // gives 0.5, and below 1 the bar is the faster.
    state.counters["ratio to QPainter"] = reference > 0 ? ours / reference : 0;
}
BENCHMARK(BM_RedrawBar)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a value already set in the environment. Qt reads its variable when
    // the application object is made, so this must come first.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TW_UI_PLATFORM", "headless", 0);
    // Qt sees only the program name, and the benchmark flags are left for Initialize. Qt keeps a
    // reference to this count, so it must outlive the application object.
    int qtArgc = 1;
    QGuiApplication qt(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
