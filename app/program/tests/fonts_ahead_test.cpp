// The fonts made ready on a second core at the program's start: the
// configuration first, the toolkit's fonts once the toolkit is there, then
// the faces of the first screen; with one core the configuration alone, on
// the caller's thread. Each case runs in a new process of this binary,
// where nothing has read a font yet.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/program/fonts_ahead.h"
#include "app/program/form_main.h"
#include "platform/fonts.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"

namespace {

// The toolkit the fonts' thread sees: what it asked for, and whether the
// configuration was loaded by then.
class TToolkitWatch : public TUIBackend {
public:
    std::atomic<int> FontsPrepared{0};
    std::atomic<bool> ConfiguredFirst{false};
    std::string Name() const override { return "watch"; }
    std::unique_ptr<TNativeWindow> CreateNativeWindow(TWinControl&, TNativeWindow*) override { return nullptr; }
    uint64_t Now() override { return 0; }
    void WaitForEvents(int64_t) override {}
    void Wake() override {}
    void PumpEvents() override {}
    int GetSystemMetric(TSystemMetric) const override { return 0; }
    void RunUntil(const std::function<bool()>&) override {}
    void PrepareFonts() override {
        // Loaded already: a second load says so.
        ConfiguredFirst = !LoadFontConfiguration() && FcConfigGetCurrent() != nullptr;
        ++FontsPrepared;
    }
};

int AllowedCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
}

}  // namespace

TEST(FontsAhead, LoadsTheConfigurationThenTheToolkitsFontsThenTheFirstScreensFaces) {
    if (!InFreshProcess("TW_FONTS_AHEAD_CHECKS")) return;
    if (AllowedCores() < 2) GTEST_SKIP() << "one core: the case below covers it";
    const std::vector<TCanvasFont> faces = TFormMain::FirstScreenFaces();
    ASSERT_FALSE(faces.empty());
    for (const TCanvasFont& face : faces) EXPECT_FALSE(TCanvas::FaceReady(face)) << face.Name;
    TToolkitWatch toolkit;
    {
        TFontsAhead fonts(faces);
        EXPECT_TRUE(fonts.Threaded());
        fonts.ToolkitStarted(toolkit);
        fonts.AwaitConfiguration();
        EXPECT_FALSE(LoadFontConfiguration());
        // A face asked for meanwhile is the one the thread opens (or has).
        TBitmap bitmap;
        bitmap.SetPixelFormat(TPixelFormat::pf32bit);
        bitmap.SetSize(200, 40);
        TCanvas canvas(bitmap);
        canvas.Font = faces.front();
        EXPECT_GT(canvas.TextExtent(u"First screen").cx, 0);
        fonts.Finish();
    }
    EXPECT_EQ(toolkit.FontsPrepared, 1);
    EXPECT_TRUE(toolkit.ConfiguredFirst);
    for (const TCanvasFont& face : faces) EXPECT_TRUE(TCanvas::FaceReady(face)) << face.Name;
}

TEST(FontsAhead, WithOneCoreLoadsTheConfigurationAtOnceAndLeavesTheRest) {
    if (!InFreshProcess("TW_FONTS_AHEAD_CHECKS")) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const std::vector<TCanvasFont> faces = TFormMain::FirstScreenFaces();
    TToolkitWatch toolkit;
    {
        TFontsAhead fonts(faces);
        EXPECT_FALSE(fonts.Threaded());
        // Loaded before the constructor returned.
        EXPECT_FALSE(LoadFontConfiguration());
        fonts.ToolkitStarted(toolkit);
        fonts.AwaitConfiguration();
    }
    EXPECT_EQ(toolkit.FontsPrepared, 0);
    for (const TCanvasFont& face : faces) EXPECT_FALSE(TCanvas::FaceReady(face)) << face.Name;
}

TEST(FontsAhead, AStartWhoseToolkitNeverCameEndsWithoutAskingIt) {
    if (!InFreshProcess("TW_FONTS_AHEAD_CHECKS")) return;
    {
        // The toolkit failed to start: the thread is waited for and ends.
        TFontsAhead fonts(TFormMain::FirstScreenFaces());
        fonts.AwaitConfiguration();
    }
    EXPECT_FALSE(LoadFontConfiguration());
    TToolkitWatch toolkit;
    {
        // Ended before the thread could take the toolkit: it is not asked.
        TFontsAhead fonts({});
        fonts.Finish();
        fonts.ToolkitStarted(toolkit);
    }
    EXPECT_EQ(toolkit.FontsPrepared, 0);
}
