// The composer's pictures: each is made only as far as the movie's frame
// shows it, at every placement and at the largest value of each field,
// with the pixels and place the whole would give there; a bitmap no movie
// can hold is refused before the work, naming the picture and its setting;
// a picture that cannot be loaded says why, a valid one too large with its
// size; a grey picture stays grey on every road and ends as its colour form
// would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "app/composer.h"
#include "app/effect_builders.h"
#include "app/movie_pictures.h"
#include "app/tests/app_fixture.h"
#include "app/tests/big_png.h"
#include "app/tests/kit/template_kit.h"
#include "app/wording.h"
#include "imaging/core/ie_proc.h"
#include "movie/flash_movie.h"
#include "movie/images.h"
#include "platform/mathutil.h"
#include "platform/testing/test_support.h"
#include "platform/work_budget.h"
#include "swf/reader.h"
#include "swf/bitmap_tags.h"
#include "swf/tag_codes.h"

namespace {

WideString W(const std::string& text) { return UcSystem::Utf8ToWide(text); }

const TPictureUse kUse{u"p.png", u"stage 1", u"Scale"};

// A picture of distinct pixels everywhere, with an alpha channel when asked.
void Pattern(TIEBitmap& bitmap, int32_t w, int32_t h, bool alpha) {
    bitmap.Allocate(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            bitmap.SetPixelTRGB(x, y, TRGB{uint8_t(x * 9 + y), uint8_t(y * 11 ^ x), uint8_t((x * y) % 251)});
    if (!alpha) return;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) bitmap.GetAlphaChannel()->GetScanline(y)[x] = uint8_t(128 + (x + y) % 128);
    bitmap.SetFullOpacity(false);
}

// The mean difference of the channels (alpha too) of part against the
// whole at (x, y).
double MeanDifference(TIEBitmap& part, TIEBitmap& whole, int32_t x, int32_t y) {
    double sum = 0;
    int64_t count = 0;
    for (int32_t j = 0; j < part.GetHeight(); ++j)
        for (int32_t i = 0; i < part.GetWidth(); ++i) {
            const int32_t wx = i + x, wy = j + y;
            if (wx < 0 || wy < 0 || wx >= whole.GetWidth() || wy >= whole.GetHeight()) {
                sum += 255;
                ++count;
                continue;
            }
            const TRGB a = part.GetPixelRGB(i, j), b = whole.GetPixelRGB(wx, wy);
            sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            sum += std::abs(part.GetAlpha(i, j) - whole.GetAlpha(wx, wy));
            count += 4;
        }
    return count ? sum / double(count) : 0;
}

// A stage picture prepared for the frame is the part of the whole prepared
// picture (scaled, turned, placed as ever) that the frame shows, at the
// place the whole would put it there: exactly where no turn or a quarter
// turn samples it, within the turn's sub-pixel shift otherwise.
TEST(MoviePictures, AStagePictureIsThePartOfTheWholeTheFrameShows) {
    struct Case {
        int32_t scale, degrees;
        bool centred;
        int32_t left, top;
        bool exact;
    };
    const Case cases[] = {
        {100, 0, true, 0, 0, true},       // all shown: the whole, as ever
        {400, 0, true, 0, 0, true},       // larger than the frame on both sides
        {400, 0, false, -30, 10, true},   // over the left and bottom edges
        {1000, 0, false, -300, -150, true},
        {300, 90, true, 0, 0, true},      {300, 180, false, -50, -20, true}, {300, 270, true, 0, 0, true},
        {300, 30, true, 0, 0, false},     {250, 45, false, -40, -60, false}, {60, 45, true, 0, 0, true},
        {1000, 360, true, 0, 0, true},
    };
    const int32_t frameW = 120, frameH = 90;
    for (bool alpha : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (alpha ? "alpha " : "") << c.scale << " % " << c.degrees << " degrees "
                                            << (c.centred ? "centred" : "custom") << " " << c.left << "," << c.top);
            TIEBitmap source, whole, part;
            Pattern(source, 41, 29, alpha);
            whole.Assign(source);
            part.Assign(source);
            // The whole road: scale and turn all of it, place it.
            ResamplePicture(whole, int32_t(RoundHalfEven(41 * c.scale / 100.0)), int32_t(RoundHalfEven(29 * c.scale / 100.0)));
            RotatePicture(whole, c.degrees);
            const int32_t placeX = c.centred ? frameW / 2 - whole.GetWidth() / 2 : c.left;
            const int32_t placeY = c.centred ? frameH / 2 - whole.GetHeight() / 2 : c.top;
            const TPoint at = PrepareStagePicturePart(part, c.scale, c.degrees, c.centred, c.left, c.top, frameW, frameH, kUse);
            // A template that shows it only at rest gets the same part.
            TIEBitmap rest;
            rest.Assign(source);
            const TStagePicture atRest = PrepareStagePicture(rest, c.scale, c.degrees, c.centred, c.left, c.top, frameW,
                                                             frameH, kUse, TPictureReach::Rest);
            EXPECT_EQ(atRest.At, at);
            EXPECT_EQ(MeanDifference(rest, part, 0, 0), 0.0);
            // One that moves it gets it whole, shown at the whole's size
            // and place, with no more pixels than the frame or the picture
            // has (the movie scales the rest).
            TIEBitmap moved;
            moved.Assign(source);
            const TStagePicture wholeShown = PrepareStagePicture(moved, c.scale, c.degrees, c.centred, c.left, c.top,
                                                                 frameW, frameH, kUse, TPictureReach::Whole);
            EXPECT_NEAR(wholeShown.Width, whole.GetWidth(), 2);
            EXPECT_NEAR(wholeShown.Height, whole.GetHeight(), 2);
            EXPECT_NEAR(wholeShown.At.X, placeX, 1);
            EXPECT_NEAR(wholeShown.At.Y, placeY, 1);
            EXPECT_EQ(wholeShown.Resolution, 100);
            if (int64_t(whole.GetWidth()) * whole.GetHeight() <= frameW * frameH)
                EXPECT_EQ(MeanDifference(moved, whole, 0, 0), 0.0);
            else
                EXPECT_LE(int64_t(moved.GetWidth()) * moved.GetHeight(), int64_t(frameW + 2) * (frameH + 2) * 2);
            // What the frame shows of the whole.
            const int32_t left = std::max(placeX, 0), top = std::max(placeY, 0);
            const int32_t right = std::min(placeX + whole.GetWidth(), frameW);
            const int32_t bottom = std::min(placeY + whole.GetHeight(), frameH);
            if (c.exact) {
                EXPECT_EQ(at, (TPoint{left, top}));
                EXPECT_EQ(part.GetWidth(), right - left);
                EXPECT_EQ(part.GetHeight(), bottom - top);
                EXPECT_EQ(MeanDifference(part, whole, at.X - placeX, at.Y - placeY), 0.0);
            } else {
                EXPECT_NEAR(at.X, left, 1);
                EXPECT_NEAR(at.Y, top, 1);
                EXPECT_NEAR(part.GetWidth(), right - left, 1);
                EXPECT_NEAR(part.GetHeight(), bottom - top, 1);
                EXPECT_LT(MeanDifference(part, whole, at.X - placeX, at.Y - placeY), 6.0);
            }
            EXPECT_EQ(part.GetHasAlphaChannel(), whole.GetHasAlphaChannel());
        }
}

// A picture stretched over the frame is the centred part the canvas change
// kept of the whole, scaled alone, however thin the picture.
TEST(MoviePictures, ACoveringPictureScalesOnlyTheFrame) {
    for (auto [w, h] : {std::pair{41, 29}, {29, 41}, {400, 3}, {2, 300}, {120, 90}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        TIEBitmap source, whole, part;
        Pattern(source, w, h, true);
        whole.Assign(source);
        part.Assign(source);
        const double scale = std::max(90.0 / h, 120.0 / w);
        ResamplePicture(whole, int32_t(std::ceil(w * scale)), int32_t(std::ceil(h * scale)));
        ResizePictureCanvas(whole, 120, 90, 1, 1);
        CoverPicture(part, 120, 90, kUse);
        ASSERT_EQ(part.GetWidth(), 120);
        ASSERT_EQ(part.GetHeight(), 90);
        EXPECT_EQ(MeanDifference(part, whole, 0, 0), 0.0);
    }
}

// The part a placement shows, for the player's own map of a turned
// picture: every frame pixel's source lies in it, with the margin.
TEST(MoviePictures, ThePartShownHoldsEveryPixelTheFrameDraws) {
    for (int degrees : {0, 30, 90, 135, 200, 359}) {
        SCOPED_TRACE(degrees);
        const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
        const TPictureMap map{c, s, -s, c, -700, 300};
        const TRect part = PicturePartShown(3000, 2000, map, 320, 240, 2);
        for (int y = 0; y <= 240; y += 8)
            for (int x = 0; x <= 320; x += 8) {
                const double px = c * (x + 700) + s * (y - 300), py = -s * (x + 700) + c * (y - 300);
                if (px < 0 || py < 0 || px > 3000 || py > 2000) continue;
                EXPECT_TRUE(px >= part.Left && px <= part.Right && py >= part.Top && py <= part.Bottom) << x << "," << y;
                if (px >= 2 && py >= 2 && px <= 2998 && py <= 1998)
                    EXPECT_TRUE(px - part.Left >= 2 && part.Right - px >= 2 && py - part.Top >= 2 && part.Bottom - py >= 2);
            }
        // No more than the frame's turned box and the margin.
        EXPECT_LE(part.Right - part.Left, 320 * std::fabs(c) + 240 * std::fabs(s) + 6);
    }
    // A picture the frame does not show keeps one pixel, the nearest.
    EXPECT_EQ(PicturePartShown(50, 40, {1, 0, 0, 1, 500, 500}, 320, 240, 0), (TRect{0, 0, 1, 1}));
    EXPECT_EQ(PicturePartShown(50, 40, {1, 0, 0, 1, -500, 10}, 320, 240, 0), (TRect{49, 0, 50, 40}));
}

class ComposerPictures : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        project_.Width = 320;
        project_.Height = 240;
        project_.FrameRate = 12;
        // The picture kind, at a size the tests load quickly.
        picture_ = MakeFixture(std::string(TW_FIXTURE_DIR) + "/testsrc2-2000x1500.jpg",
                               "ffmpeg -v error -f lavfi -i testsrc2=size=2000x1500 -frames:v 1 -y {out}");
        thin_ = MakeFixture(std::string(TW_FIXTURE_DIR) + "/testsrc2-2000x2.png",
                            "ffmpeg -v error -f lavfi -i testsrc2=size=2000x2 -frames:v 1 -y {out}");
        std::filesystem::create_directories(programFolder_ + "image/plain");
        std::filesystem::create_directories(programFolder_ + "background/plain");
        TKitTemplate kit;
        kit.PictureStem = "zoom";
        WriteKitTemplate(programFolder_ + "image/plain/t.swf", kit);
        TKitTemplate backdrop;
        backdrop.PictureParams = {"Bg.Picture"};
        // One that attaches its placeholder by its own name, as templates
        // made before the composer named shared pictures do.
        WriteKitTemplate(programFolder_ + "background/plain/own.swf", backdrop);
        backdrop.Script = "var shown = \"Bg.Picture\" + \".MovieExport\";";
        WriteKitTemplate(programFolder_ + "background/plain/t.swf", backdrop);
    }

    std::unique_ptr<EffectRecord> Effect(const std::vector<TEffectParam>& params, const WideString& file = u"t.swf") {
        auto effect = std::make_unique<EffectRecord>();
        effect->ThemeName = u"plain";
        effect->TemplateName = file;
        effect->Params = params;
        return effect;
    }

    // A picture stage under the zoom template, which declares whether it
    // shows the picture only where it rests.
    StageRecord PictureStage(const std::string& file, int placement, int scale, int rotation, int left, int top,
                             bool atRest) {
        StageRecord stage;
        stage.PictureStage = true;
        stage.PictureFile = W(file);
        stage.PlacementMode = placement;
        stage.Scale = scale;
        stage.Rotation = rotation;
        stage.Left = left;
        stage.Top = top;
        const char16_t* rest = atRest ? u"1" : u"0";
        stage.Effect = Effect({{u"Img.EffectName", u"zoom", u"const", u"", u"zoom", u"", u"", u""},
                               {u"Img.ShownAtRest", rest, u"const", u"", rest, u"", u"", u""}});
        return stage;
    }

    static BgImageRecord BackgroundPicture(const std::string& file, int mode, int xScale, int yScale, int rotation,
                                           int left, int top) {
        BgImageRecord record;
        record.FileName = W(file);
        record.PositionMode = mode;
        record.XScale = xScale;
        record.YScale = yScale;
        record.Rotation = rotation;
        record.Left = left;
        record.Top = top;
        return record;
    }

    // The largest bitmap a movie holds, as width x height.
    static std::pair<int, int> LargestImage(TFlashMovie& movie) {
        std::pair<int, int> largest{0, 0};
        for (TFlashImage* image : movie.GetImages())
            if (int64_t(image->GetWidth()) * image->GetHeight() > int64_t(largest.first) * largest.second)
                largest = {image->GetWidth(), image->GetHeight()};
        return largest;
    }

    ProjectRecord project_;
    std::string picture_, thin_;
};

// Every picture the composer scales, at every placement and at the largest
// value of each field: the movie holds what the frame shows of it, not the
// whole (2000 x 1500 at 1000 % would be 20000 x 15000).
TEST_F(ComposerPictures, EveryPictureIsMadeOnlyAsFarAsTheFrameShowsIt) {
    if (picture_.empty() || thin_.empty()) TW_SKIP_OR_FAIL() << "ffmpeg made no fixture";
    struct StageCase {
        const char* name;
        int placement, scale, rotation, left, top;
        std::pair<int, int> most;
    };
    const StageCase stages[] = {
        // A template that shows the picture only where it rests.
        {"custom at 100 %", pmCustom, 100, 0, -500, -500, {2000, 1500}},
        {"centred at 1000 %", pmCenter, 1000, 0, 0, 0, {320, 240}},
        {"custom at 1000 %, far left and up", pmCustom, 1000, 0, -1000, -1000, {320, 240}},
        {"custom at 1000 %, beyond the frame", pmCustom, 1000, 0, 1000, 1000, {1, 1}},
        {"centred at 1000 %, turned 45", pmCenter, 1000, 45, 0, 0, {320, 240}},
        {"centred at 1000 %, turned 90", pmCenter, 1000, 90, 0, 0, {320, 240}},
        {"custom at 1000 %, turned 359", pmCustom, 1000, 359, 1000, -1000, {320, 240}},
        {"stretched", pmStretch, 1000, 45, 0, 0, {320, 240}},
    };
    for (const StageCase& c : stages) {
        SCOPED_TRACE(c.name);
        StageRecord stage = PictureStage(picture_, c.placement, c.scale, c.rotation, c.left, c.top, true);
        project_.Stages = {&stage};
        const auto movie = BuildImageStageMovie(project_, 0);
        ASSERT_NE(movie, nullptr);
        const auto [w, h] = LargestImage(*movie);
        EXPECT_LE(w, c.most.first);
        EXPECT_LE(h, c.most.second);
        EXPECT_GT(w * h, 0);
    }
    project_.Stages.clear();

    // A thin picture stretched over the frame scales to 320 x 240, not to
    // 76800 x 240 before the canvas is cut.
    StageRecord thinStage;
    thinStage.PictureStage = true;
    thinStage.PictureFile = W(thin_);
    thinStage.PlacementMode = pmStretch;
    thinStage.Effect = Effect({{u"Img.EffectName", u"zoom", u"const", u"", u"zoom", u"", u"", u""}});
    project_.Stages = {&thinStage};
    EXPECT_EQ(LargestImage(*BuildImageStageMovie(project_, 0)), (std::pair{320, 240}));
    project_.Stages.clear();

    struct BackgroundCase {
        const char* name;
        int mode, xScale, yScale, rotation, left, top;
        std::pair<int, int> most;
    };
    const BackgroundCase backgrounds[] = {
        {"stretched", pmStretch, 100, 100, 0, 0, 0, {320, 240}},
        {"tiled", pmTile, 100, 100, 0, 0, 0, {320, 240}},
        {"centred", pmCenter, 100, 100, 0, 0, 0, {320, 240}},
        {"custom at 1000 %", pmCustom, 1000, 1000, 0, -1000, -1000, {324, 244}},
        {"custom at 1000 % and 1 %", pmCustom, 1000, 1, 0, 1000, 0, {2, 15}},
        {"custom at 1000 %, turned 45", pmCustom, 1000, 1000, 45, -1000, 1000, {410, 410}},
        {"custom at 1000 %, turned 360", pmCustom, 1000, 1000, 360, 0, 0, {324, 244}},
    };
    for (const BackgroundCase& c : backgrounds) {
        SCOPED_TRACE(c.name);
        BgImageRecord record = BackgroundPicture(picture_, c.mode, c.xScale, c.yScale, c.rotation, c.left, c.top);
        project_.PicturesOn = true;
        project_.Pictures = {&record};
        const auto movie = ComposeProjectMovie(project_);
        const auto [w, h] = LargestImage(*movie);
        EXPECT_LE(w, c.most.first);
        EXPECT_LE(h, c.most.second);
        EXPECT_GT(w * h, 0);
    }
    project_.Pictures.clear();

    // A background effect's picture covers the frame.
    std::filesystem::copy_file(thin_, programFolder_ + "thin.png");
    const auto effect = Effect({{u"Bg.Picture", u"thin.png", u"imagefile", u"", u"", u"", u"", u""}});
    project_.BgEffects = {effect.get()};
    EXPECT_EQ(LargestImage(*BuildBgEffectMovie(project_, 0)), (std::pair{320, 240}));
}

// What the frame shows of a picture can itself be more than a movie's
// bitmap holds (a large movie): it is refused before any scaling, naming
// the picture, where it is used and the settings that size it.
TEST_F(ComposerPictures, APictureNoBitmapCanHoldIsRefusedNamingItAndItsSettings) {
    if (picture_.empty()) TW_SKIP_OR_FAIL() << "ffmpeg made no fixture";
    // A background picture's part, the frame and its smoothing's margin,
    // is 8192 x 8192: each side within what the player draws, all of it
    // past the memory. A turned stage's part is past a side.
    project_.Width = 8190;
    project_.Height = 8190;
    StageRecord stage;
    stage.PictureStage = true;
    stage.PictureFile = W(picture_);
    stage.PlacementMode = pmCustom;
    stage.Scale = 1000;
    stage.Rotation = 30;
    stage.Effect = Effect({{u"Img.EffectName", u"zoom", u"const", u"", u"zoom", u"", u"", u""},
                               {u"Img.ShownAtRest", u"1", u"const", u"", u"1", u"", u"", u""}});
    project_.Stages = {&stage};
    try {
        BuildImageStageMovie(project_, 0);
        FAIL() << "no refusal";
    } catch (const std::exception& e) {
        const std::string said = e.what();
        for (const std::string& part : {"\"" + picture_ + "\"", std::string("stage 1"), std::string("Custom"),
                                        std::string("Scale 1000 %"), std::string("Rotate 30\u00B0"),
                                        std::string("a side of a movie's bitmap holds at most 8192 pixels")})
            EXPECT_NE(said.find(part), std::string::npos) << part << " not in: " << said;
    }
    project_.Stages.clear();

    BgImageRecord record;
    record.FileName = W(picture_);
    record.PositionMode = pmCustom;
    record.XScale = record.YScale = 1000;
    project_.PicturesOn = true;
    project_.Pictures = {&record, &record};
    record.Left = 20000;  // the first shows nothing; the second is the same
    try {
        ComposeProjectMovie(project_);
        SUCCEED();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "a picture the frame does not show is refused: " << e.what();
    }
    record.Left = 0;
    try {
        ComposeProjectMovie(project_);
        FAIL() << "no refusal";
    } catch (const std::exception& e) {
        const std::string said = e.what();
        for (const char* part :
             {"background picture 1", "X Scale 1000 %", "Y Scale 1000 %", "a movie's bitmap holds at most 256 MB"})
            EXPECT_NE(said.find(part), std::string::npos) << part << " not in: " << said;
    }
}

// A template that moves a picture no movie's bitmap holds at its size
// gets it whole: with the picture's own pixels scaled up by the movie
// where that holds, at less resolution, said, where even those are more
// than a bitmap's side or memory holds.
TEST(MoviePictures, AMovedPictureBeyondTheBitmapIsShownWholeAtTheResolutionItHolds) {
    struct Case {
        const char* name;
        int32_t w, h, scale, degrees;
        int32_t shownW, shownH, resolution;
    };
    const Case cases[] = {
        // 10 x 60000 at its size: the picture's own 6000 rows, grown.
        {"thin at 1000 %", 1, 6000, 1000, 0, 10, 60000, 100},
        {"thin at 1000 %, a quarter turn", 1, 6000, 1000, 90, 60000, 10, 100},
        // 60000 rows are more than a side holds: fewer, said.
        {"taller than a side", 1, 60000, 100, 0, 1, 60000, 13},
        {"taller than a side, at 1000 %", 1, 60000, 1000, 0, 10, 600000, 13},
        {"taller than a side, at 10 %", 1, 60000, 10, 0, 1, 6000, 100},
        {"wider than a side, a quarter turn", 9000, 2, 100, 90, 2, 9000, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap bitmap;
        bitmap.Allocate(c.w, c.h, ie24RGB);
        const TStagePicture shown =
            PrepareStagePicture(bitmap, c.scale, c.degrees, true, 0, 0, 320, 240, kUse, TPictureReach::Whole);
        EXPECT_NEAR(shown.Width, c.shownW, c.shownW / 500 + 1);
        EXPECT_NEAR(shown.Height, c.shownH, c.shownH / 500 + 1);
        EXPECT_EQ(shown.Resolution, c.resolution);
        EXPECT_TRUE(MovieBitmapHolds(bitmap.GetWidth(), bitmap.GetHeight()));
        EXPECT_EQ(shown.At, (TPoint{160 - shown.Width / 2, 120 - shown.Height / 2}));
    }
}

// One rule for every movie bitmap made from a picture: a side past what
// the player draws is refused like memory past the cap, naming the
// picture, where it is used and its settings, in the interface's language;
// the door every picture passes into a movie (AddPictureImage) holds it
// too.
TEST(MoviePictures, EveryBitmapOfAPicturePassesOneRule) {
    SetAppWording([](const WideString& english) { return u"\u00BB" + english; });
    struct Case {
        int64_t w, h;
        const char* said;
    };
    const Case cases[] = {
        {10, 600000, "a side of a movie's bitmap holds at most 8192 pixels"},
        {8193, 1, "a side of a movie's bitmap holds at most 8192 pixels"},
        {8192, 8192, "a movie's bitmap holds at most 256 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const std::string fault = UcSystem::WideToUtf8(PictureBitmapFault(kUse, c.w, c.h));
        const std::string opening = "\u00BBThe picture \"p.png\" (stage 1, Scale) needs a bitmap of " +
                                    std::to_string(c.w) + " x " + std::to_string(c.h);
        EXPECT_EQ(fault.rfind(opening, 0), 0u) << fault;
        EXPECT_NE(fault.find(c.said), std::string::npos) << fault;
    }
    EXPECT_TRUE(PictureBitmapFault(kUse, kMaxBitmapSide, 1).empty());
    EXPECT_TRUE(PictureBitmapFault(kUse, 1, kMaxBitmapSide).empty());
    TIEBitmap tall;
    tall.Allocate(1, kMaxBitmapSide + 1, ie24RGB);
    TFlashMovie movie(0, 0, 6400, 4800, 12, false);
    try {
        AddPictureImage(movie, tall, true, kUse);
        ADD_FAILURE() << "no refusal";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("\"p.png\" (stage 1, Scale)"), std::string::npos) << e.what();
    }
    SetAppWording(nullptr);
}

// A movie a picture stretched over it cannot cover is refused naming the
// picture, in the interface's language, as any picture's bitmap is.
TEST_F(ComposerPictures, AMovieTooLargeForItsStretchedPictureNamesIt) {
    project_.Width = project_.Height = 10000;
    BgImageRecord record;
    record.FileName = u"/pictures/bg.png";
    record.PositionMode = pmStretch;
    project_.PicturesOn = true;
    project_.Pictures = {&record};
    SetAppWording([](const WideString& english) { return u"\u00BB" + english; });
    const std::string fault = MovieSizeFault(project_);
    SetAppWording(nullptr);
    EXPECT_EQ(fault.rfind("\u00BBThe picture \"/pictures/bg.png\" (\u00BBbackground picture 1, \u00BBStretch, ", 0), 0u)
        << fault;
    EXPECT_NE(fault.find("10000 x 10000"), std::string::npos) << fault;
    record.PositionMode = pmCenter;
    EXPECT_EQ(MovieSizeFault(project_), "");
}

// A picture that cannot be loaded says why as the picture dialog does, in
// the interface's wording; a valid picture too large to read is said so,
// with its size, not called damaged.
TEST_F(ComposerPictures, APictureThatCannotBeLoadedSaysWhyInTheWording) {
    // A valid PNG of 20000 x 20000 grey pixels at one bit, as a program
    // writes it (about 75 KB).
    const std::string big = root_ + "/gray-20000x20000.png";
    WriteBigPng(big, 20000, 20000);
    // One the readers take, but whose 24-bit picture (561 MB) passes what a
    // picture of its bytes may take, and whose pixels pass what common tools
    // open: it was called damaged or hostile. (An 8-bit grey one of that size
    // is kept grey, and loads; 16-bit grey is read as colour, and one of
    // 12000 x 12000 loads, within common tools' bound.)
    const std::string large = root_ + "/gray16-14000x14000.png";
    WriteBigPng(large, 14000, 14000, 16);
    const int64_t most = (TWorkBudget::PicturesFor(static_cast<int64_t>(std::filesystem::file_size(large))) +
                          (int64_t{1} << 19)) >> 20;
    const std::string cut = root_ + "/cut.jpg";
    if (!picture_.empty()) {
        std::filesystem::create_directories(root_);
        std::filesystem::copy_file(picture_, cut);
        std::filesystem::resize_file(cut, 4000);
    }
    const std::string missing = root_ + "/missing.png";
    struct Case {
        std::string file, said;
    };
    const std::vector<Case> cases = {
        {big, "It is too large for a picture: 20000 x 20000 pixels, and a picture the program reads holds at "
              "most 268435456 pixels."},
        {large, "It is too large to load: 14000 x 14000 pixels, and a picture from a file of its size may take at "
                "most " + std::to_string(most) + " MB of memory."},
        {cut, "Its JPG picture is damaged or cut short."},
        {missing, "It cannot be opened."},
        {root_ + "/notes.txt", "It is not a BMP, JPEG or PNG file."},
    };
    // The interface's wording, as a language sets it: every sentence marked.
    SetAppWording([](const WideString& english) { return u"\u00BB" + english; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TIEBitmap bitmap;
        try {
            LoadPictureFile(W(c.file), bitmap);
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()),
                      "\u00BBCannot load the picture \"" + c.file + "\". \u00BB" + c.said);
        }
    }
    SetAppWording(nullptr);
}

// A valid JPEG of 16000 x 16000 colour pixels in a few megabytes, whose
// picture passes what a picture of its bytes may take, was called damaged:
// it is said too large, with its size and the most. Its grey twin is kept
// grey, which fits.
TEST_F(ComposerPictures, AValidJpegTooLargeForItsBytesIsSaidTooLargeNotDamaged) {
    const auto drawn = [](const char* mode, int side, const char* colour) {
        return std::string("/usr/bin/python3 -c \"import sys; from PIL import Image, ImageDraw; im = Image.new('") +
               mode + "', (" + std::to_string(side) + ", " + std::to_string(side) + "), " + colour +
               "); d = ImageDraw.Draw(im); [d.line([(0, i), (" + std::to_string(side) + ", " + std::to_string(side) +
               " - i)], fill=20, width=9) for i in range(0, " + std::to_string(side) +
               ", 1000)]; im.save(sys.argv[1], 'JPEG', quality=90)\" {out}";
    };
    const std::string grey = MakeFixture(std::string(TW_FIXTURE_DIR) + "/grey-16000-square.jpg", drawn("L", 16000, "200"));
    const std::string colour =
        MakeFixture(std::string(TW_FIXTURE_DIR) + "/colour-16000-square.jpg", drawn("RGB", 16000, "(200, 120, 40)"));
    if (grey.empty() || colour.empty()) TW_SKIP_OR_FAIL() << "python3 with PIL made no fixture";
    TIEBitmap bitmap;
    try {
        LoadPictureFile(W(colour), bitmap);
        ADD_FAILURE() << "loaded";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("It is too large to load: 16000 x 16000 pixels, and a picture from a file "
                                             "of its size may take at most "),
                  std::string::npos)
            << e.what();
    }
    LoadPictureFile(W(grey), bitmap);
    EXPECT_EQ(bitmap.GetPixelFormat(), ie8g);
    EXPECT_EQ(bitmap.GetWidth(), 16000);
    // As the view keeps it: a 16384-pixel grey square, 256 MB grey.
    const std::string square = root_ + "/grey-16384-square.png";
    WriteBigPng(square, 16384, 16384, 8);
    LoadPictureFile(W(square), bitmap);
    EXPECT_EQ(bitmap.GetPixelFormat(), ie8g);
    EXPECT_EQ(bitmap.GetWidth(), 16384);
}


// A grey picture stays grey until the movie's bitmap is made: on every road
// (a stage at rest, moved and turned, stretched; a background picture in
// each placement; a background effect's picture) the movie holds the same
// bitmap as from the same pixels stored as colour, and a 12000 x 12000 grey
// scan, whose colour form no file of its size may take, is placed.
TEST_F(ComposerPictures, AGreyPictureTakesEveryRoadAsItsColourFormAndAGreyScanFits) {
    const auto made = [](const char* name, const char* format) {
        return MakeFixture(std::string(TW_FIXTURE_DIR) + "/testsrc2-" + name + "-600x450.png",
                           std::string("ffmpeg -v error -f lavfi -i testsrc2=size=600x450 -frames:v 1 -vf ") + format +
                               " -y {out}");
    };
    // Grey and black and white, each beside its pixels stored as colour.
    const std::pair<std::string, std::string> pairs[] = {
        {made("grey", "format=gray"), made("grey-as-rgb", "format=gray,format=rgb24")},
        {made("mono", "format=monob"), made("mono-as-rgb", "format=monob,format=rgb24")},
    };
    for (const auto& [grey, colour] : pairs) {
        if (grey.empty() || colour.empty()) TW_SKIP_OR_FAIL() << "ffmpeg made no fixture";
        TIEBitmap loaded;
        LoadPictureFile(W(grey), loaded);
        EXPECT_EQ(loaded.GetPixelFormat(), ie8g) << grey;
        LoadPictureFile(W(colour), loaded);
        EXPECT_EQ(loaded.GetPixelFormat(), ie24RGB) << colour;
    }
    // Every bitmap of the movie, as the movie stores it.
    const auto bitmaps = [](TFlashMovie& movie) {
        std::vector<std::vector<uint8_t>> all;
        for (TFlashImage* image : movie.GetImages()) all.push_back(image->GetJPEGData());
        return all;
    };
    for (const auto& [grey, colour] : pairs) {
        SCOPED_TRACE(grey);
        struct StageCase {
            const char* name;
            int placement, scale, rotation, left, top;
            bool atRest;
        };
        const StageCase stages[] = {
            {"at rest, custom at 300 %, turned 30", pmCustom, 300, 30, -200, -100, true},
            {"at rest, centred at 50 %", pmCenter, 50, 0, 0, 0, true},
            {"moved, centred at 150 %, turned 45", pmCenter, 150, 45, 0, 0, false},
            {"moved, custom at 80 %, turned 90", pmCustom, 80, 90, 10, 20, false},
            {"stretched", pmStretch, 100, 0, 0, 0, true},
        };
        for (const StageCase& c : stages) {
            SCOPED_TRACE(c.name);
            std::vector<std::vector<uint8_t>> movies[2];
            for (int form = 0; form < 2; ++form) {
                StageRecord stage =
                    PictureStage(form == 0 ? grey : colour, c.placement, c.scale, c.rotation, c.left, c.top, c.atRest);
                project_.Stages = {&stage};
                const auto movie = BuildImageStageMovie(project_, 0);
                ASSERT_NE(movie, nullptr);
                movies[form] = bitmaps(*movie);
                project_.Stages.clear();
            }
            ASSERT_FALSE(movies[0].empty());
            EXPECT_TRUE(movies[0] == movies[1]);
        }
        struct BackgroundCase {
            const char* name;
            int mode, xScale, yScale, rotation, left, top;
        };
        const BackgroundCase backgrounds[] = {
            {"stretched", pmStretch, 100, 100, 0, 0, 0},
            {"tiled", pmTile, 100, 100, 0, 0, 0},
            {"centred", pmCenter, 100, 100, 0, 0, 0},
            {"custom at 400 % and 70 %", pmCustom, 400, 70, 0, -300, -20},
            {"custom at 250 %, turned 45", pmCustom, 250, 250, 45, -400, 100},
        };
        for (const BackgroundCase& c : backgrounds) {
            SCOPED_TRACE(c.name);
            std::vector<std::vector<uint8_t>> movies[2];
            for (int form = 0; form < 2; ++form) {
                BgImageRecord record =
                    BackgroundPicture(form == 0 ? grey : colour, c.mode, c.xScale, c.yScale, c.rotation, c.left, c.top);
                project_.PicturesOn = true;
                project_.Pictures = {&record};
                movies[form] = bitmaps(*ComposeProjectMovie(project_));
                project_.Pictures.clear();
            }
            ASSERT_FALSE(movies[0].empty());
            EXPECT_TRUE(movies[0] == movies[1]);
        }
        {
            SCOPED_TRACE("a background effect's picture");
            std::vector<std::vector<uint8_t>> movies[2];
            for (int form = 0; form < 2; ++form) {
                const std::string name = form == 0 ? "grey.png" : "colour.png";
                std::filesystem::copy_file(form == 0 ? grey : colour, programFolder_ + name,
                                           std::filesystem::copy_options::overwrite_existing);
                const auto effect = Effect({{u"Bg.Picture", W(name), u"imagefile", u"", u"", u"", u"", u""}});
                project_.BgEffects = {effect.get()};
                movies[form] = bitmaps(*BuildBgEffectMovie(project_, 0));
                project_.BgEffects.clear();
            }
            ASSERT_FALSE(movies[0].empty());
            EXPECT_TRUE(movies[0] == movies[1]);
        }
    }

    // The scans, grey and black and white: 432 MB as colour, 144 MB grey.
    for (const uint8_t depth : {uint8_t{8}, uint8_t{1}}) {
        const std::string scan = root_ + "/scan-" + std::to_string(depth) + "-12000x12000.png";
        WriteBigPng(scan, 12000, 12000, depth);
        StageRecord stage = PictureStage(scan, pmCustom, 10, 0, 0, 0, false);
        project_.Stages = {&stage};
        const auto movie = BuildImageStageMovie(project_, 0);
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(LargestImage(*movie), (std::pair{1200, 1200}));
        project_.Stages.clear();
    }
}

// The bitmap definitions of a movie's bytes, each as its tag code and
// payload.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> BitmapDefinitions(std::vector<uint8_t> bytes) {
    TMemoryStream stream(std::move(bytes));
    const std::unique_ptr<TSWFStreamReader> reader = TSWFStreamReader::CreateFromStream(stream);
    reader->ParseTags(true, false);
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> found;
    for (const auto& info : reader->Tags) {
        switch (info->TagCode) {
            case TagCodes::DefineBits:
            case TagCodes::DefineBitsJPEG2:
            case TagCodes::DefineBitsJPEG3:
            case TagCodes::DefineBitsLossless:
            case TagCodes::DefineBitsLossless2: {
                const auto* tag = dynamic_cast<const TSWFDataObject*>(info->Object);
                if (tag == nullptr) {
                    ADD_FAILURE() << "tag " << info->TagCode << " not read";
                    continue;
                }
                found.emplace_back(info->TagCode, std::vector<uint8_t>(tag->Data(), tag->Data() + tag->DataSize()));
                break;
            }
            default: break;
        }
    }
    return found;
}

// Whether part lies whole within bytes.
bool Within(const std::vector<uint8_t>& part, const std::vector<uint8_t>& bytes) {
    return !part.empty() && std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// Stages that make the same picture (its file at one scale and turn, moved
// whole by their templates, wherever each stands; or stretched) share one
// bitmap in the movie, defined once: six stages weigh what one does. A
// JPEG kept at its own pixels goes in as its own bytes.
TEST_F(ComposerPictures, StagesOfOnePictureShareOneBitmapOfTheFilesOwnBytes) {
    if (picture_.empty()) TW_SKIP_OR_FAIL() << "ffmpeg made no fixture";
    const std::vector<uint8_t> file = ReadFileBytes(picture_);
    struct Placed {
        int placement, left, top;
        bool still;
    };
    const auto compose = [&](const std::vector<Placed>& placed, std::vector<WideString>& said) {
        std::vector<StageRecord> stages;
        stages.reserve(placed.size());
        for (const Placed& p : placed) {
            stages.push_back(PictureStage(picture_, p.placement, 100, 0, p.left, p.top, false));
            stages.back().StaticStage = p.still;
        }
        project_.Stages.clear();
        for (StageRecord& stage : stages) project_.Stages.push_back(&stage);
        TComposeOptions options;
        options.OnWarning = [&said](const WideString& warning) { said.push_back(warning); };
        std::vector<uint8_t> bytes = ComposeMovieBytes(project_, options);
        project_.Stages.clear();
        return bytes;
    };
    std::vector<WideString> said;
    const std::vector<uint8_t> one = compose({{pmCenter, 0, 0, false}}, said);
    const std::vector<uint8_t> six = compose({{pmCenter, 0, 0, false},
                                              {pmCenter, 0, 0, true},
                                              {pmCustom, 10, 20, false},
                                              {pmCustom, -300, 40, false},
                                              {pmCenter, 0, 0, false},
                                              {pmCustom, 0, 0, true}},
                                             said);
    EXPECT_TRUE(said.empty()) << UcSystem::WideToUtf8(said.front());
    const auto oneBitmaps = BitmapDefinitions(one), sixBitmaps = BitmapDefinitions(six);
    ASSERT_EQ(oneBitmaps.size(), 1u);
    ASSERT_EQ(sixBitmaps.size(), 1u);
    for (const auto& bitmaps : {oneBitmaps, sixBitmaps}) {
        EXPECT_EQ(bitmaps[0].first, TagCodes::DefineBitsJPEG2);
        EXPECT_TRUE(Within(bitmaps[0].second, file)) << "the bitmap is not the file's own bytes";
        EXPECT_GE(bitmaps[0].second.size() + 4, file.size());
    }
    // One stage: the file and the template; six: the five more stages'
    // template copies, no picture.
    EXPECT_LT(one.size(), file.size() + 64 * 1024) << "one stage";
    EXPECT_LT(six.size(), one.size() + file.size() / 4) << "six stages";

    // A picture made otherwise for one of them is a bitmap of its own.
    StageRecord a = PictureStage(picture_, pmCenter, 100, 0, 0, 0, false);
    StageRecord b = PictureStage(picture_, pmCenter, 50, 0, 0, 0, false);
    StageRecord c = PictureStage(picture_, pmCenter, 100, 0, 0, 0, true);
    project_.Stages = {&a, &b, &c};
    EXPECT_EQ(BitmapDefinitions(ComposeMovieBytes(project_)).size(), 3u);
    project_.Stages.clear();
}

// A JPEG goes in as its own bytes only where every player shows those as
// the picture the program loaded: kept at its own pixels (not scaled,
// turned or cut), and sequential 8-bit grey or YCbCr data with Huffman
// tables. Any other is coded again from its pixels.
TEST_F(ComposerPictures, AJpegGoesInAsItsOwnBytesOnlyWhereEveryPlayerShowsThemAsLoaded) {
    const std::string dir = std::string(TW_FIXTURE_DIR);
    const std::string ppm = "ffmpeg -v error -f lavfi -i testsrc2=size=240x180 -frames:v 1 -f image2pipe -c:v ppm - | ";
    struct Case {
        const char* name;
        std::string file;
        int scale, rotation;
        bool atRest;
        bool ownBytes;
    };
    const std::string baseline = MakeFixture(dir + "/testsrc2-240x180.jpg", ppm + "cjpeg -quality 85 -outfile {out}");
    const std::string grey = MakeFixture(dir + "/testsrc2-grey-240x180.jpg", ppm + "cjpeg -grayscale -outfile {out}");
    const std::string progressive =
        MakeFixture(dir + "/testsrc2-progressive-240x180.jpg", ppm + "cjpeg -progressive -outfile {out}");
    const std::string arithmetic =
        MakeFixture(dir + "/testsrc2-arithmetic-240x180.jpg", ppm + "cjpeg -arithmetic -outfile {out}");
    const std::string rgb = MakeFixture(dir + "/testsrc2-rgb-240x180.jpg", ppm + "cjpeg -rgb -outfile {out}");
    const std::string cmyk =
        MakeFixture(dir + "/testsrc2-cmyk-240x180.jpg", "convert " + baseline + " -colorspace CMYK {out}");
    const Case cases[] = {
        {"baseline, moved", baseline, 100, 0, false, true},
        {"baseline, at rest within the frame", baseline, 100, 0, true, true},
        {"baseline, turned 360", baseline, 100, 360, false, true},
        {"grey", grey, 100, 0, false, true},
        {"baseline, scaled", baseline, 50, 0, false, false},
        {"baseline, turned 180", baseline, 100, 180, false, false},
        {"baseline, cut at rest", baseline, 200, 0, true, false},
        {"progressive", progressive, 100, 0, false, false},
        {"arithmetic", arithmetic, 100, 0, false, false},
        {"RGB", rgb, 100, 0, false, false},
        {"CMYK", cmyk, 100, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file.empty()) TW_SKIP_OR_FAIL() << "cjpeg or convert made no fixture";
        StageRecord stage = PictureStage(c.file, pmCenter, c.scale, c.rotation, 0, 0, c.atRest);
        project_.Stages = {&stage};
        const auto bitmaps = BitmapDefinitions(ComposeMovieBytes(project_));
        project_.Stages.clear();
        ASSERT_EQ(bitmaps.size(), 1u);
        EXPECT_EQ(Within(bitmaps[0].second, ReadFileBytes(c.file)), c.ownBytes);
    }
}

// Every use of one picture file goes through one table: a background
// picture, a background effect's picture and stages under two templates
// that make the same bitmap of it (stretched over the movie, or kept at
// its own pixels) hold it once, whichever two of them a movie has; uses
// that make it otherwise hold it twice. A picture of the movie's own size
// is the same bitmap stretched or not; a see-through one, which the effect
// takes without its alpha plane, is the effect's alone.
TEST_F(ComposerPictures, EveryUseOfOnePictureMadeAlikeSharesOneBitmap) {
    const std::string dir = std::string(TW_FIXTURE_DIR);
    const std::string small = MakeFixture(dir + "/testsrc2-240x180.jpg",
                                          "ffmpeg -v error -f lavfi -i testsrc2=size=240x180 -frames:v 1 -y {out}");
    const std::string frame = MakeFixture(dir + "/testsrc2-320x240.jpg",
                                          "ffmpeg -v error -f lavfi -i testsrc2=size=320x240 -frames:v 1 -y {out}");
    // A shape cut out of a transparent picture, which the effect's bitmap,
    // without its alpha plane, cannot stand for.
    const std::string cutOut = MakeFixture(dir + "/red-circle-240x180.png",
                                           "convert -size 240x180 xc:none -fill red -draw 'circle 120,90 120,20' {out}");
    if (small.empty() || frame.empty() || cutOut.empty()) TW_SKIP_OR_FAIL() << "ffmpeg or convert made no fixture";
    TKitTemplate pan;
    pan.PictureStem = "pan";
    WriteKitTemplate(programFolder_ + "image/plain/u.swf", pan);

    enum Use { kBgStretched, kBgCentred, kEffect, kStretchedZoom, kStretchedPan, kOwnZoom, kOwnPan, kHalf };
    const char* const names[] = {"background stretched", "background centred", "background effect",
                                 "stage stretched, zoom", "stage stretched, pan", "stage at 100 %, zoom",
                                 "stage placed at 100 %, pan", "stage at 50 %"};
    // The bitmap each use makes of a picture smaller than the frame.
    const int made[] = {0, 1, 0, 0, 0, 1, 1, 2};
    const auto compose = [&](const std::string& file, const std::vector<Use>& uses) {
        std::vector<BgImageRecord> backgrounds;
        std::vector<std::unique_ptr<EffectRecord>> effects;
        std::vector<StageRecord> stages;
        backgrounds.reserve(uses.size());
        stages.reserve(uses.size());
        for (Use use : uses) {
            switch (use) {
                case kBgStretched: backgrounds.push_back(BackgroundPicture(file, pmStretch, 100, 100, 0, 0, 0)); break;
                case kBgCentred: backgrounds.push_back(BackgroundPicture(file, pmCenter, 100, 100, 0, 0, 0)); break;
                case kEffect:
                    effects.push_back(Effect({{u"Bg.Picture", W(file), u"imagefile", u"", u"", u"", u"", u""}}));
                    break;
                case kStretchedZoom: stages.push_back(PictureStage(file, pmStretch, 100, 0, 0, 0, false)); break;
                case kOwnZoom: stages.push_back(PictureStage(file, pmCenter, 100, 0, 0, 0, false)); break;
                case kHalf: stages.push_back(PictureStage(file, pmCenter, 50, 0, 0, 0, false)); break;
                case kStretchedPan:
                case kOwnPan:
                    // Placed within the frame: at rest, the pan template shows all of it.
                    stages.push_back(PictureStage(file, use == kOwnPan ? pmCustom : pmStretch, 100, 0,
                                                  file == frame ? 0 : 10, file == frame ? 0 : 20, true));
                    stages.back().Effect = Effect({{u"Img.EffectName", u"pan", u"const", u"", u"pan", u"", u"", u""}},
                                                  u"u.swf");
                    break;
            }
        }
        project_.PicturesOn = project_.BgEffectsOn = true;
        for (BgImageRecord& record : backgrounds) project_.Pictures.push_back(&record);
        for (const auto& effect : effects) project_.BgEffects.push_back(effect.get());
        for (StageRecord& stage : stages) project_.Stages.push_back(&stage);
        std::vector<uint8_t> bytes = ComposeMovieBytes(project_);
        project_.Pictures.clear();
        project_.BgEffects.clear();
        project_.Stages.clear();
        return bytes;
    };
    for (const std::string& file : {small, frame, cutOut}) {
        const bool frameSized = file == frame, seeThrough = file == cutOut;
        std::vector<std::vector<std::pair<uint16_t, std::vector<uint8_t>>>> alone;
        for (int a = 0; a <= kHalf; ++a) alone.push_back(BitmapDefinitions(compose(file, {Use(a)})));
        for (int a = 0; a <= kHalf; ++a)
            for (int b = a; b <= kHalf; ++b) {
                SCOPED_TRACE(file.substr(dir.size()) + ": " + names[a] + " and " + names[b]);
                const auto& one = alone[size_t(a)];
                const std::vector<uint8_t> both = compose(file, {Use(a), Use(b)});
                const auto bitmaps = BitmapDefinitions(both);
                const bool alike = (made[a] == made[b] || (frameSized && made[a] < 2 && made[b] < 2)) &&
                                   !(seeThrough && (a == kEffect) != (b == kEffect));
                ASSERT_EQ(one.size(), 1u);
                ASSERT_EQ(bitmaps.size(), alike ? 1u : 2u);
                // The one bitmap is the one a use alone makes, byte for byte.
                if (alike) EXPECT_TRUE(bitmaps[0] == one[0]);
            }
    }
    // An effect whose template attaches its own placeholder keeps its own
    // copy of a picture a background made alike; a stage after it still
    // shows the effect's.
    for (const Use other : {kBgStretched, kStretchedZoom}) {
        SCOPED_TRACE(std::string("a template of its own placeholder and ") + names[other]);
        const auto own = Effect({{u"Bg.Picture", W(small), u"imagefile", u"", u"", u"", u"", u""}}, u"own.swf");
        std::vector<BgImageRecord> backgrounds;
        std::vector<StageRecord> stages;
        if (other == kBgStretched) backgrounds.push_back(BackgroundPicture(small, pmStretch, 100, 100, 0, 0, 0));
        else stages.push_back(PictureStage(small, pmStretch, 100, 0, 0, 0, false));
        project_.PicturesOn = project_.BgEffectsOn = true;
        for (BgImageRecord& record : backgrounds) project_.Pictures.push_back(&record);
        for (StageRecord& stage : stages) project_.Stages.push_back(&stage);
        project_.BgEffects.push_back(own.get());
        const auto bitmaps = BitmapDefinitions(ComposeMovieBytes(project_));
        project_.Pictures.clear();
        project_.BgEffects.clear();
        project_.Stages.clear();
        EXPECT_EQ(bitmaps.size(), other == kBgStretched ? 2u : 1u);
    }
}

}  // namespace
