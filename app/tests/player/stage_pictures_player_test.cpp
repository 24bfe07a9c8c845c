// Picture stages under the shipped picture templates in the real player:
// long strips at the side a movie's bitmap keeps to and past it play (past
// it at less resolution, said, where the template moves the picture), and
// stages that share one picture show it, with a background picture or a
// background effect of the same file too.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/composer.h"
#include "app/movie_pictures.h"
#include "app/templates.h"
#include "app/tests/app_fixture.h"
#include "platform/jpeg.h"
#include "platform/player/player_test_support.h"
#include "platform/stream.h"
#include "swf/reader.h"
#include "swf/tag_codes.h"

namespace fs = std::filesystem;

namespace {

std::string U8(const WideString& text) { return UcSystem::WideToUtf8(text); }

class StagePicturesInThePlayer : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        SetProgramFolder(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/"));
        project_.Width = 320;
        project_.Height = 240;
        project_.FrameRate = 12;
        project_.OneByOne = false;
        project_.BgKind = bkSolid;
        project_.SolidColor = RGBColor(255, 255, 255);
    }

    // The shipped picture template at file, its values its defaults, its
    // entrance and exit a frame each where it takes them.
    static std::unique_ptr<EffectRecord> Shipped(const fs::path& file) {
        std::unique_ptr<EffectRecord> effect;
        EXPECT_TRUE(ReadParamsDefine(UcSystem::Utf8ToWide(file.string()), effect)) << file;
        if (!effect) effect = std::make_unique<EffectRecord>();
        for (TEffectParam& param : effect->Params)
            param.Value = param.Name == u"Img.EnterFrames" || param.Name == u"Img.LeaveFrames" ? u"1" : param.Default;
        effect->ThemeName = UcSystem::Utf8ToWide(file.parent_path().filename().string());
        effect->TemplateName = UcSystem::Utf8ToWide(file.filename().string());
        return effect;
    }

    static std::vector<fs::path> PictureTemplates() {
        std::vector<fs::path> templates;
        for (const auto& theme : fs::directory_iterator(fs::path(TW_PROGRAM_DIR) / "image"))
            for (const auto& file : fs::directory_iterator(theme.path()))
                if (file.path().extension() == ".swf") templates.push_back(file.path());
        std::sort(templates.begin(), templates.end());
        return templates;
    }

    StageRecord Stage(const std::string& picture, const fs::path& effect, int scale) {
        StageRecord stage;
        stage.PictureStage = true;
        stage.PictureFile = UcSystem::Utf8ToWide(picture);
        stage.PlacementMode = pmCenter;
        stage.Scale = scale;
        stage.Duration = 20;
        stage.Effect = Shipped(effect);
        return stage;
    }

    // Composes the project's stages into name, the composer's notes into
    // said.
    std::string Compose(const std::string& name, std::vector<std::string>& said) {
        TComposeOptions options;
        options.OnWarning = [&said](const WideString& warning) { said.push_back(U8(warning)); };
        const std::string path = root_ + "/" + name;
        ComposeMovie(project_, UcSystem::Utf8ToWide(path), options);
        return path;
    }

    ProjectRecord project_;
};

// Red, or red drawn over part of a pixel.
bool Reddish(const TPlayerPixel& p) { return p.r > 200 && p.r - p.g > 60 && p.r - p.b > 60; }

// Every shipped picture template with a strip one pixel thin, along either
// side, as long as a movie's bitmap keeps and far longer, at 100 and
// 1000 %: the movie plays and shows the strip. Past the bound a template
// that moves the picture gets it at less resolution, said; one that shows
// it where it rests gets what the frame shows of it, whole.
TEST_F(StagePicturesInThePlayer, LongStripsAtAndPastTheBitmapSidePlayUnderEveryShippedTemplate) {
    TW_REQUIRE_PLAYER();
    const std::vector<fs::path> templates = PictureTemplates();
    ASSERT_EQ(templates.size(), 6u) << "the shipped picture templates changed";
    struct Strip {
        int w, h, scale;
        bool past;
    };
    const int side = int(kMaxBitmapSide);
    const Strip strips[] = {
        {1, side, 100, false},
        {side, 1, 100, false},
        {1, 60000, 100, true},
        {1, 60000, 1000, true},
        {60000, 1, 1000, true},
    };
    TPlayerHarness& player = TPlayerHarness::Shared();
    for (const Strip& strip : strips) {
        const std::string size = std::to_string(strip.w) + "x" + std::to_string(strip.h);
        // ffmpeg's colour source makes even sides: the strip is cut from
        // one twice as thick.
        const std::string even = std::to_string(strip.w * (strip.w == 1 ? 2 : 1)) + "x" +
                                 std::to_string(strip.h * (strip.h == 1 ? 2 : 1));
        const std::string png = MakeFixture(std::string(TW_FIXTURE_DIR) + "/red-" + size + ".png",
                                            "ffmpeg -v error -f lavfi -i color=c=red:s=" + even +
                                                " -frames:v 1 -vf format=rgb24,crop=" + std::to_string(strip.w) + ":" +
                                                std::to_string(strip.h) + ":0:0 -y {out}");
        if (png.empty()) TW_SKIP_OR_FAIL() << "ffmpeg made no " << size << " strip";
        for (const fs::path& file : templates) {
            const std::string name = file.parent_path().filename().string() + "/" + file.stem().string();
            SCOPED_TRACE(name + ", " + size + " at " + std::to_string(strip.scale) + " %");
            StageRecord stage = Stage(png, file, strip.scale);
            project_.Stages = {&stage};
            std::vector<std::string> said;
            const std::string movie = Compose("strip.swf", said);
            project_.Stages.clear();
            bool atRest = false;
            for (const TEffectParam& param : stage.Effect->Params)
                if (param.Name == u"Img.ShownAtRest") atRest = param.Default == u"1";
            if (strip.past && !atRest) {
                EXPECT_EQ(said.size(), 1u);
                for (const std::string& note : said) {
                    EXPECT_NE(note.find("of its resolution"), std::string::npos) << note;
                    EXPECT_NE(note.find(png), std::string::npos) << note;
                }
            } else {
                EXPECT_TRUE(said.empty()) << said.front();
            }
            bool shown = false;
            try {
                player.Load(movie);
                for (const TPlayerFrame& frame : player.Step(12))
                    for (int y = 0; y < frame.height && !shown; ++y)
                        for (int x = 0; x < frame.width && !shown; ++x) shown = Reddish(Pixel(frame, x, y));
            } catch (const EPlayerError& e) {
                ADD_FAILURE() << "the player failed: " << e.what();
                continue;
            }
            EXPECT_TRUE(shown) << "no strip in " << movie;
        }
    }
}

// A JPEG of four coloured quarters, width x height, as a program writes one.
std::string QuartersJpeg(const std::string& path, int width, int height, bool grey) {
    std::vector<uint8_t> pixels;
    const int components = grey ? 1 : 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int quarter = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
            static const uint8_t colours[4][3] = {{255, 0, 0}, {0, 160, 0}, {0, 0, 255}, {255, 255, 0}};
            static const uint8_t greys[4] = {30, 100, 170, 240};
            if (grey) pixels.push_back(greys[quarter]);
            else pixels.insert(pixels.end(), colours[quarter], colours[quarter] + 3);
        }
    TJPEGImage image;
    image.CompressionQuality = 90;
    image.SetPixels(width, height, components, std::move(pixels));
    TFileStream file(path, TFileMode::Create);
    image.SaveToStream(file);
    return path;
}

// Six stages of one picture under two templates that move it, timed and
// static, centred and placed: the movie holds the picture once and each
// stage shows it where it stands, its colours as the file has them; a grey
// JPEG, which goes in as its own bytes too, shows its greys.
TEST_F(StagePicturesInThePlayer, StagesSharingOnePictureShowItWhereEachStands) {
    TW_REQUIRE_PLAYER();
    const fs::path spin = fs::path(TW_PROGRAM_DIR) / "image/Motion/Spin.swf";
    const fs::path zoom = fs::path(TW_PROGRAM_DIR) / "image/Basic/Zoom.swf";
    const std::string colour = QuartersJpeg(root_ + "/quarters.jpg", 120, 80, false);
    const std::string grey = QuartersJpeg(root_ + "/greys.jpg", 120, 80, true);
    struct Place {
        const fs::path& effect;
        int placement, left, top;
        bool still;
    };
    // The centre and the two top corners of the frame.
    const Place places[] = {
        {spin, pmCenter, 0, 0, false}, {zoom, pmCenter, 0, 0, true},  {spin, pmCustom, 0, 0, false},
        {zoom, pmCustom, 200, 0, false}, {spin, pmCustom, 200, 0, true}, {spin, pmCenter, 0, 0, false},
    };
    std::vector<StageRecord> stages;
    stages.reserve(std::size(places));
    for (const Place& p : places) {
        stages.push_back(Stage(colour, p.effect, 100));
        stages.back().PlacementMode = p.placement;
        stages.back().Left = p.left;
        stages.back().Top = p.top;
        stages.back().StaticStage = p.still;
        project_.Stages.push_back(&stages.back());
    }
    std::vector<std::string> said;
    const std::string six = Compose("six.swf", said);
    EXPECT_TRUE(said.empty()) << said.front();
    EXPECT_LT(fs::file_size(six), fs::file_size(colour) + 6 * fs::file_size(spin) + 8192);
    TPlayerHarness& player = TPlayerHarness::Shared();
    player.Load(six);
    const std::vector<TPlayerFrame> frames = player.Step(12);
    ASSERT_FALSE(frames.empty());
    const TPlayerFrame& frame = frames.back();
    const auto near = [](const TPlayerPixel& p, int r, int g, int b) {
        return std::abs(p.r - r) < 40 && std::abs(p.g - g) < 40 && std::abs(p.b - b) < 40;
    };
    // Each picture's quarters, 15 pixels in from its corners.
    for (const auto& [x0, y0] : {std::pair{100, 80}, std::pair{0, 0}, std::pair{200, 0}}) {
        SCOPED_TRACE("the picture at " + std::to_string(x0) + ", " + std::to_string(y0));
        EXPECT_TRUE(near(Pixel(frame, x0 + 15, y0 + 15), 255, 0, 0));
        EXPECT_TRUE(near(Pixel(frame, x0 + 105, y0 + 15), 0, 160, 0));
        EXPECT_TRUE(near(Pixel(frame, x0 + 15, y0 + 65), 0, 0, 255));
        EXPECT_TRUE(near(Pixel(frame, x0 + 105, y0 + 65), 255, 255, 0));
    }
    // The background between them.
    EXPECT_TRUE(near(Pixel(frame, 160, 200), 255, 255, 255));

    StageRecord greyStage = Stage(grey, spin, 100);
    project_.Stages = {&greyStage};
    const std::string one = Compose("grey.swf", said);
    project_.Stages.clear();
    player.Load(one);
    const TPlayerFrame greyFrame = player.Step(12).back();
    const int greys[4] = {30, 100, 170, 240};
    for (int quarter = 0; quarter < 4; ++quarter) {
        const TPlayerPixel p = Pixel(greyFrame, 100 + 15 + 90 * (quarter % 2), 80 + 15 + 50 * (quarter / 2));
        EXPECT_TRUE(near(p, greys[quarter], greys[quarter], greys[quarter])) << "quarter " << quarter;
    }
}

// One picture file as a background picture and the picture of two stages,
// and as a background effect's picture and a stage's: the movie holds it
// once and each use shows it where it stands, its colours as the file has
// them. The background picture and the effect define the bitmap, the
// stages show it through the exports they are pointed at. Two effects of
// different pictures keep a bitmap each.
TEST_F(StagePicturesInThePlayer, ABackgroundPictureAndAnEffectsPictureShareTheirBitmapWithStages) {
    TW_REQUIRE_PLAYER();
    const fs::path spin = fs::path(TW_PROGRAM_DIR) / "image/Motion/Spin.swf";
    const fs::path zoom = fs::path(TW_PROGRAM_DIR) / "image/Basic/Zoom.swf";
    const fs::path pan = fs::path(TW_PROGRAM_DIR) / "background/Modern/Picture Pan.swf";
    const auto near = [](const TPlayerPixel& p, int r, int g, int b) {
        return std::abs(p.r - r) < 40 && std::abs(p.g - g) < 40 && std::abs(p.b - b) < 40;
    };
    // The quarters of a picture of width x height at (x0, y0), 15 pixels in
    // from its corners.
    const auto quarters = [&](const TPlayerFrame& frame, int x0, int y0, int width, int height) {
        SCOPED_TRACE("the picture at " + std::to_string(x0) + ", " + std::to_string(y0));
        EXPECT_TRUE(near(Pixel(frame, x0 + 15, y0 + 15), 255, 0, 0));
        EXPECT_TRUE(near(Pixel(frame, x0 + width - 15, y0 + 15), 0, 160, 0));
        EXPECT_TRUE(near(Pixel(frame, x0 + 15, y0 + height - 15), 0, 0, 255));
        EXPECT_TRUE(near(Pixel(frame, x0 + width - 15, y0 + height - 15), 255, 255, 0));
    };
    const auto bitmaps = [](const std::string& path) {
        TFileStream file(path, TFileMode::OpenRead);
        const std::unique_ptr<TSWFStreamReader> reader = TSWFStreamReader::CreateFromStream(file);
        reader->ParseTags(false, false);
        int count = 0;
        for (const auto& info : reader->Tags)
            count += info->TagCode == TagCodes::DefineBitsJPEG2 || info->TagCode == TagCodes::DefineBitsJPEG3;
        return count;
    };
    // The project's movie, said nothing of, holding expected bitmaps, as the
    // player shows it a second in; the project's uses are cleared.
    const auto play = [&](const std::string& name, int expected) {
        std::vector<std::string> said;
        const std::string movie = Compose(name, said);
        project_.Pictures.clear();
        project_.BgEffects.clear();
        project_.Stages.clear();
        EXPECT_TRUE(said.empty()) << said.front();
        EXPECT_EQ(bitmaps(movie), expected) << name;
        TPlayerHarness& player = TPlayerHarness::Shared();
        player.Load(movie);
        return player.Step(12).back();
    };

    // The background picture centred, the stages at the top corners.
    const std::string small = QuartersJpeg(root_ + "/quarters.jpg", 120, 80, false);
    BgImageRecord background;
    background.FileName = UcSystem::Utf8ToWide(small);
    background.PositionMode = pmCenter;
    project_.PicturesOn = true;
    project_.Pictures = {&background};
    StageRecord left = Stage(small, spin, 100), right = Stage(small, zoom, 100);
    left.PlacementMode = right.PlacementMode = pmCustom;
    right.Left = 200;
    left.StaticStage = true;
    project_.Stages = {&left, &right};
    const TPlayerFrame first = play("background.swf", 1);
    for (const auto& [x0, y0] : {std::pair{100, 80}, std::pair{0, 0}, std::pair{200, 0}}) quarters(first, x0, y0, 120, 80);
    EXPECT_TRUE(near(Pixel(first, 160, 200), 255, 255, 255));

    // The effect's picture over the whole frame, the stage's, spun into
    // place, at its centre.
    const std::string whole = QuartersJpeg(root_ + "/frame.jpg", 320, 240, false);
    // Picture Pan showing picture unzoomed: exactly over the frame.
    const auto panning = [&](const std::string& picture) {
        std::unique_ptr<EffectRecord> made = Shipped(pan);
        for (TEffectParam& param : made->Params) {
            if (param.Name == u"Bg.Image") param.Value = UcSystem::Utf8ToWide(picture);
            if (param.Name == u"Bg.Zoom") param.Value = u"0";
        }
        return made;
    };
    const std::unique_ptr<EffectRecord> effect = panning(whole);
    project_.BgEffectsOn = true;
    project_.BgEffects = {effect.get()};
    StageRecord centre = Stage(whole, spin, 100);
    centre.PlacementMode = pmCustom;
    centre.Left = 160;
    centre.Top = 120;
    project_.Stages = {&centre};
    const TPlayerFrame second = play("effect.swf", 1);
    // The effect's quarters beside the stage, and the stage's red quarter
    // where the effect's yellow one lies.
    EXPECT_TRUE(near(Pixel(second, 15, 15), 255, 0, 0));
    EXPECT_TRUE(near(Pixel(second, 305, 15), 0, 160, 0));
    EXPECT_TRUE(near(Pixel(second, 15, 225), 0, 0, 255));
    EXPECT_TRUE(near(Pixel(second, 175, 135), 255, 0, 0));

    // Two effects of one template, each of a picture of its own: two
    // bitmaps, and the upper shows its own picture.
    const std::string grey = QuartersJpeg(root_ + "/greys.jpg", 320, 240, true);
    const std::unique_ptr<EffectRecord> upper = panning(grey);
    project_.BgEffects = {effect.get(), upper.get()};
    const TPlayerFrame third = play("effects.swf", 2);
    EXPECT_TRUE(near(Pixel(third, 15, 15), 30, 30, 30));
    EXPECT_TRUE(near(Pixel(third, 305, 225), 240, 240, 240));
}

}  // namespace
