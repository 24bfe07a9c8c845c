// What the "Background" and "Effect" pages set, seen in the real player: the
// colour kinds and gradient settings in the first frame, the pictures where
// their position mode puts them, and the background effects drawn in the
// order the user gave them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "app/composer.h"
#include "app/program/tests/background_window.h"
#include "app/tests/kit/template_kit.h"
#include "platform/player/player_test_support.h"

namespace {

class BackgroundInThePlayer : public BackgroundWindow {
protected:
    // A 200 x 100 movie without border, stages or effects unless a test
    // adds them.
    TFormMain& CreatePlain() {
        TFormMain& f = Create();
        SetSpinText(f.EditMovieWidth, 200);
        SetSpinText(f.EditMovieHeight, 100);
        f.ChkBorder->SetChecked(false);
        f.ChkPreloader->SetChecked(false);
        f.ChkAddBgEffect->SetChecked(false);
        f.ChkBgImage->SetChecked(false);
        f.ChkURLOnClick->SetChecked(false);
        f.ChkURLOnClose->SetChecked(false);
        return f;
    }
    // The plain movie on white with one background picture of width x
    // height, red on its left half and blue on its right.
    TFormMain& CreateWithHalves(int width, int height) {
        ShippedBackgrounds();
        TFormMain& f = CreatePlain();
        f.RdoSolidColor->SetChecked(true);
        f.ColorBgColorSolid->SetSelectedColor(RGBColor(0xFF, 0xFF, 0xFF));
        f.ChkBgImage->SetChecked(true);
        f.AddBgImageFile(UcSystem::Utf8ToWide(WriteHalvesBmp("halves.bmp", width, height)));
        return f;
    }
    static void SetSpinText(TUcEdit* edit, int value) { edit->SetText(UcSystem::Utf8ToWide(std::to_string(value))); }
    // The window's project composed and played for frames frames.
    TPlayedMovie Play(TFormMain& f, const std::string& name, int frames) {
        f.ControlsToState();
        f.Project().LbxText.clear();
        const std::string path = (root / name).string();
        ComposeMovie(f.Project(), UcSystem::Utf8ToWide(path));
        return TPlayerHarness::Shared().Play(path, frames);
    }
    static bool Near(TPlayerPixel p, uint32_t rgb, int tolerance = 6) {
        auto close = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
        return close(p.r, int(rgb >> 16 & 0xFF)) && close(p.g, int(rgb >> 8 & 0xFF)) && close(p.b, int(rgb & 0xFF));
    }
};

std::string Text(TPlayerPixel p) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X", p.r, p.g, p.b);
    return text;
}

}  // namespace

TEST_F(BackgroundInThePlayer, EachColourKindReachesTheFirstFrame) {
    TW_REQUIRE_PLAYER();
    ShippedBackgrounds();
    TFormMain& f = CreatePlain();
    const uint32_t start = 0x204080, end = 0xE0C010;
    f.ColorBgColorSolid->SetSelectedColor(RGBColor(0x33, 0x66, 0x99));
    f.ColorBgGradientStart->SetSelectedColor(RGBColor(0x20, 0x40, 0x80));
    f.ColorBgGradientEnd->SetSelectedColor(RGBColor(0xE0, 0xC0, 0x10));

    f.RdoSolidColor->SetChecked(true);
    TPlayedMovie solid = Play(f, "solid.swf", 1);
    ASSERT_EQ(solid.frames.size(), 1u);
    for (auto [x, y] : {std::pair{1, 1}, {100, 50}, {198, 98}})
        EXPECT_EQ(Pixel(solid.frames[0], x, y), (TPlayerPixel{0x33, 0x66, 0x99, 255}));

    // Linear.
    f.RdoGradientColor->SetChecked(true);
    f.CmbBgGradientStyle->SetItemIndex(0);
    f.CmbBgGradientStyleChange();
    // Each angle: where the start and the end colour lie. The angle turns
    // counter-clockwise: at 90 degrees the start colour is at the bottom;
    // the design value 270 runs from the top down.
    struct TAngle {
        int degrees;
        std::pair<int, int> startAt, endAt;
    };
    for (const TAngle& a : {TAngle{0, {0, 50}, {199, 50}}, TAngle{90, {100, 99}, {100, 0}},
                            TAngle{270, {100, 0}, {100, 99}}}) {
        SCOPED_TRACE(a.degrees);
        f.SpinEditBgLinearColorRotation->SetValue(a.degrees);
        TPlayedMovie linear = Play(f, "linear" + std::to_string(a.degrees) + ".swf", 1);
        const TPlayerFrame& frame = linear.frames.at(0);
        const TPlayerPixel first = Pixel(frame, a.startAt.first, a.startAt.second);
        const TPlayerPixel last = Pixel(frame, a.endAt.first, a.endAt.second);
        EXPECT_TRUE(Near(first, start, 8)) << Text(first);
        EXPECT_TRUE(Near(last, end, 8)) << Text(last);
        // Across the gradient the colour stays.
        if (a.degrees == 0) {
            EXPECT_EQ(Text(Pixel(frame, 100, 2)), Text(Pixel(frame, 100, 97)));
        }
    }

    // Radial: the start colour in the middle, the end colour beyond the
    // radius (100%: the circle meets the stage's edges).
    f.CmbBgGradientStyle->SetItemIndex(1);
    f.CmbBgGradientStyleChange();
    f.SpinEditBgRadialColorRadius->SetValue(100);
    TPlayedMovie radial = Play(f, "radial.swf", 1);
    const TPlayerFrame& r = radial.frames.at(0);
    EXPECT_TRUE(Near(Pixel(r, 100, 50), start, 8)) << Text(Pixel(r, 100, 50));
    for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {0, 99}, {199, 99}})
        EXPECT_TRUE(Near(Pixel(r, x, y), end, 8)) << x << "," << y << ": " << Text(Pixel(r, x, y));
    // A larger radius takes the end colour out of the corners.
    f.SpinEditBgRadialColorRadius->SetValue(400);
    TPlayedMovie wide = Play(f, "radial400.swf", 1);
    EXPECT_FALSE(Near(Pixel(wide.frames.at(0), 0, 0), end, 40)) << Text(Pixel(wide.frames.at(0), 0, 0));

    // Transparent: the page's white shows through.
    f.RdoTransparent->SetChecked(true);
    TPlayedMovie none = Play(f, "transparent.swf", 1);
    EXPECT_TRUE(f.Project().RdoSolidColor == false && f.Project().RdoGradientColor == false);
    EXPECT_FALSE(Near(Pixel(none.frames.at(0), 100, 50), 0x336699, 20)) << Text(Pixel(none.frames.at(0), 100, 50));
    EXPECT_FALSE(Near(Pixel(none.frames.at(0), 100, 50), start, 20)) << Text(Pixel(none.frames.at(0), 100, 50));
}

TEST_F(BackgroundInThePlayer, PicturesLieWhereTheirPositionModePutsThem) {
    TW_REQUIRE_PLAYER();
    // 20 x 10 pixels: red on the left half, blue on the right.
    TFormMain& f = CreateWithHalves(20, 10);
    const uint32_t red = 0xFF0000, blue = 0x0000FF, white = 0xFFFFFF;
    struct TCase {
        const char* name;
        int mode;
        std::vector<std::tuple<int, int, uint32_t>> pixels;
    };
    const TCase cases[] = {
        {"center", pmCenter, {{94, 50, red}, {106, 50, blue}, {85, 50, white}, {115, 50, white}, {100, 40, white}}},
        // Left 10, top 20, twice as wide.
        {"custom", pmCustom, {{12, 22, red}, {28, 28, red}, {32, 22, blue}, {48, 28, blue}, {52, 25, white}, {30, 35, white}}},
        {"stretch", pmStretch, {{2, 2, red}, {85, 97, red}, {115, 2, blue}, {197, 97, blue}}},
        {"tile", pmTile, {{4, 4, red}, {14, 4, blue}, {24, 14, red}, {34, 94, blue}, {184, 54, red}, {195, 95, blue}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        f.CmbBgImagePosition->SetItemIndex(c.mode);
        f.CmbBgImagePositionChange();
        if (c.mode == pmCustom) {
            f.SpinEditBgImageLeft->SetValue(10);
            f.SpinEditBgImageTop->SetValue(20);
            f.SpinEditBgImageXScale->SetValue(200);
        }
        TPlayedMovie played = Play(f, std::string(c.name) + ".swf", 2);
        ASSERT_EQ(played.frames.size(), 2u);
        // The first frame is the background alone; the pictures come next.
        EXPECT_TRUE(Near(Pixel(played.frames[0], 100, 50), white));
        for (const auto& [x, y, rgb] : c.pixels)
            EXPECT_TRUE(Near(Pixel(played.frames[1], x, y), rgb, 30))
                << x << "," << y << ": " << Text(Pixel(played.frames[1], x, y));
    }
    // The switch off leaves the pictures out.
    f.ChkBgImage->SetChecked(false);
    TPlayedMovie off = Play(f, "off.swf", 2);
    EXPECT_TRUE(Near(Pixel(off.frames.at(1), 100, 50), white));
}

// A custom picture scaled and turned far past the frame is made only as
// far as the frame shows it, and shows there what the whole would: each
// pixel the colour of the half of the picture the player's placement puts
// there (the whole turned about its centre and moved as ever).
TEST_F(BackgroundInThePlayer, AScaledAndTurnedPictureShowsWhatTheWholeWould) {
    TW_REQUIRE_PLAYER();
    TFormMain& f = CreateWithHalves(40, 20);
    f.CmbBgImagePosition->SetItemIndex(pmCustom);
    f.CmbBgImagePositionChange();
    struct TCase {
        int left, top, scale, degrees;
    };
    for (const TCase& c : {TCase{-150, -80, 1000, 30}, TCase{-50, -30, 1000, 300}, TCase{-90, -60, 700, 0}}) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " " << c.scale << " % " << c.degrees);
        f.SpinEditBgImageLeft->SetValue(c.left);
        f.SpinEditBgImageTop->SetValue(c.top);
        f.SpinEditBgImageXScale->SetValue(c.scale);
        f.SpinEditBgImageYScale->SetValue(c.scale);
        f.SpinEditBgImageRotate->SetValue(c.degrees);
        TPlayedMovie played = Play(f, "turned.swf", 2);
        ASSERT_EQ(played.frames.size(), 2u);
        // The whole's placement: x' = cos x + sin y + tx, y' = cos y - sin x + ty.
        const double iw = 40 * c.scale / 100.0, ih = 20 * c.scale / 100.0, a = c.degrees * 3.14159265358979 / 180;
        const double cs = std::cos(a), sn = std::sin(a);
        const double tx = c.left + std::round(iw / 2 - cs * iw / 2 - sn * ih / 2);
        const double ty = c.top + std::round(sn * iw / 2 + ih / 2 - cs * ih / 2);
        int checked = 0;
        for (int y = 5; y < 100; y += 9)
            for (int x = 5; x < 200; x += 9) {
                const double u = cs * (x - tx) - sn * (y - ty), v = sn * (x - tx) + cs * (y - ty);
                // Away from the halves' border and the picture's edges.
                if (std::abs(u - iw / 2) < 4 || u < 4 || v < 4 || u > iw - 4 || v > ih - 4) continue;
                const uint32_t expected = u < iw / 2 ? 0xFF0000 : 0x0000FF;
                EXPECT_TRUE(Near(Pixel(played.frames[1], x, y), expected, 40))
                    << x << "," << y << ": " << Text(Pixel(played.frames[1], x, y));
                ++checked;
            }
        EXPECT_GT(checked, 50);
    }
}

TEST_F(BackgroundInThePlayer, SeveralEffectsAreDrawnInTheOrderTheUserGave) {
    TW_REQUIRE_PLAYER();
    // Three background templates, each filling the stage with its colour.
    std::filesystem::create_directories(program / "background/kit");
    const std::pair<const char*, int> kinds[] = {{"a_red.swf", 0xFF0000}, {"b_green.swf", 0x00FF00}, {"c_blue.swf", 0x0000FF}};
    for (const auto& [name, colour] : kinds) {
        TKitTemplate kit;
        kit.FillColor = colour;
        WriteKitTemplate((program / "background/kit" / name).string(), kit);
    }
    TFormMain& f = CreatePlain();
    f.ChkAddBgEffect->SetChecked(true);
    f.ChkBgEffectMultiple->SetChecked(true);
    TTreeNode* theme = f.TreeBg->Items().GetFirstNode();
    ASSERT_NE(theme, nullptr);
    ASSERT_EQ(theme->Count(), 3);
    // Blue, then red, then green with the control key: the list keeps that
    // order, and the last one lies on top.
    ASSERT_TRUE(f.TreeBg->Select(theme->Item(2)));
    ASSERT_TRUE(f.TreeBg->Select(theme->Item(0), ssCtrl));
    ASSERT_TRUE(f.TreeBg->Select(theme->Item(1), ssCtrl));
    // The project the window starts with names a background effect this
    // program folder lacks: the list keeps it where it stood, and the movie
    // leaves it out. The chosen three follow one another in the list.
    TUcListItems& items = f.ListViewBgEffectMultiple->Items();
    ASSERT_GE(items.Count(), 3);
    int blue = -1;
    for (int i = 0; i < items.Count(); ++i)
        if (items.Item(i)->Caption() == u"c_blue.swf") blue = i;
    ASSERT_GE(blue, 0);
    ASSERT_LE(blue + 3, items.Count());
    EXPECT_EQ(items.Item(blue + 1)->Caption(), u"a_red.swf");
    EXPECT_EQ(items.Item(blue + 2)->Caption(), u"b_green.swf");
    TPlayedMovie first = Play(f, "order1.swf", 3);
    EXPECT_TRUE(Near(Pixel(first.frames.at(2), 100, 50), 0x00FF00)) << Text(Pixel(first.frames.at(2), 100, 50));
    // Green one place up: red is on top now.
    for (int i = 0; i < items.Count(); ++i) items.Item(i)->SetSelected(i == blue + 2);
    f.BtnBgEffectUpClick();
    EXPECT_EQ(items.Item(blue + 2)->Caption(), u"a_red.swf");
    TPlayedMovie second = Play(f, "order2.swf", 3);
    EXPECT_TRUE(Near(Pixel(second.frames.at(2), 100, 50), 0xFF0000)) << Text(Pixel(second.frames.at(2), 100, 50));
    // One effect alone: the tree's selection.
    f.ChkBgEffectMultiple->SetChecked(false);
    ASSERT_TRUE(f.TreeBg->Select(theme->Item(2)));
    TPlayedMovie single = Play(f, "single.swf", 3);
    EXPECT_TRUE(Near(Pixel(single.frames.at(2), 100, 50), 0x0000FF)) << Text(Pixel(single.frames.at(2), 100, 50));
}
