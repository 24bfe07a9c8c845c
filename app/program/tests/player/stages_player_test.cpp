// A project made through the main window's editors, published and played in
// the real player: two text stages in two font styles and a picture stage,
// each showing its pixels from the frame its enter time gives and not
// before. The window runs on Qt's offscreen plugin, the templates are the
// shipped ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app_utils.h"
#include "app/program/form_add_image.h"
#include "app/program/form_input_text.h"
#include "app/program/form_main.h"
#include "app/program/languages.h"
#include "app/program/tests/main_window_fixture.h"
#include "app/publish.h"
#include "app/tests/capture_test_support.h"
#include "controls/ucsystem.h"
#include "controls/ui/bmspinedit.h"
#include "controls/ui/richedit2.h"
#include "platform/player/player_test_support.h"
#include "platform/ui/qt/qt_testing.h"

namespace fs = std::filesystem;
using main_window_fixture::ReadAll;
using main_window_fixture::TTestFolders;
using main_window_fixture::WriteAll;

namespace {

class StagesInThePlayer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QtTesting::Running());
        folders = std::make_unique<TTestFolders>(fs::path(TestScratchFolder("stages-player")) /
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        root = folders->Root;
        program = folders->Program;
        messages = folders->Messages;
        // A blank project: no stages read at start.
        WriteAll(program / "default.ini", "");
    }
    void TearDown() override {
        form.reset();
        ResetLanguage();
        folders.reset();
    }

    // The main window on the "Text and image" page, its movie width x height
    // on white at ten frames a second, without border, preloader, pictures
    // or background effects, its stages at their own times.
    TFormMain& OpenWindow(int width, int height) {
        form = std::make_unique<TFormMain>(nullptr);
        TFormMain& f = *form;
        f.OnShowPreview = [](const WideString&, int, int) {};
        f.FormCreate();
        f.Show();
        QtTesting::ActivateWindow(f);
        f.ShowPage(f.TabText);
        QtTesting::ProcessEvents(20);
        EXPECT_FALSE(f.Project().TreeTextEffect.Themes.empty());
        f.EditMovieWidth->SetText(UcSystem::Utf8ToWide(std::to_string(width)));
        f.EditMovieHeight->SetText(UcSystem::Utf8ToWide(std::to_string(height)));
        f.EditFrameRate->SetText(u"10");
        f.ChkBorder->SetChecked(false);
        f.ChkPreloader->SetChecked(false);
        f.Project().RdoSolidColor = true;
        f.Project().RdoGradientColor = false;
        f.Project().ColorBgColorSolid = RGBColor(0xFF, 0xFF, 0xFF);
        f.Project().ChkBgImage = false;
        f.Project().ChkAddBgEffect = false;
        f.BackgroundFromState();
        f.ChkDisplayOneByOne->SetChecked(false);
        return f;
    }

    // A text stage through the text input, entering at enter seconds and
    // standing for duration.
    void AddText(const WideString& text, double enter, double duration) {
        TFormMain& f = *form;
        TFormInputText& dialog = *f.FormInputText();
        dialog.OnShow = [&dialog, text, enter, duration](TComponent*) {
            dialog.MemoText->SetText(text);
            dialog.SpinEditStageEnter->SetValue(enter);
            dialog.SpinEditStageDuration->SetValue(duration);
            dialog.ModalResult = mrOk;
        };
        f.BtnAddTextClick();
        dialog.OnShow = nullptr;
    }

    // The project published as the Publish page does it, played for frames.
    TPlayedMovie PublishAndPlay(const std::string& name, int frames) {
        TFormMain& f = *form;
        f.ControlsToState();
        const std::unique_ptr<ProjectRecord> project = GatherProject(f.Project());
        EXPECT_TRUE(project->Warnings.empty());
        const std::string movie = (root / name).string();
        std::vector<WideString> warnings;
        PublishSwf(*project, UcSystem::Utf8ToWide(movie), &warnings);
        EXPECT_TRUE(warnings.empty());
        return TPlayerHarness::Shared().Play(movie, frames);
    }

    // What the player saw, for a person to look at:
    // build/*/artifacts/program/<name>.png.
    static void SaveFrame(const TPlayerFrame& frame, const std::string& name) {
        const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "program";
        fs::create_directories(pictures);
        std::string ppm = "P6\n" + std::to_string(frame.width) + " " + std::to_string(frame.height) + "\n255\n";
        for (size_t i = 0; i < frame.rgba.size(); i += 4) ppm.append(reinterpret_cast<const char*>(&frame.rgba[i]), 3);
        const std::string out = (pictures / (name + ".ppm")).string();
        std::ofstream(out, std::ios::binary) << ppm;
        CommandOutput("convert '" + out + "' '" + out.substr(0, out.size() - 4) + ".png' && rm -f '" + out + "'");
    }

    std::unique_ptr<TTestFolders> folders;
    fs::path root, program, messages;
    std::unique_ptr<TFormMain> form;
};

// The colours the frames are searched for.
bool Orange(const TPlayerPixel& p) { return p.r > 200 && p.g > 110 && p.g < 190 && p.b < 90; }
bool Blue(const TPlayerPixel& p) { return p.b > 180 && p.r < 90 && p.g < 90; }
bool Red(const TPlayerPixel& p) { return p.r > 200 && p.g < 60 && p.b < 60; }

int Count(const TPlayerFrame& frame, bool (*match)(const TPlayerPixel&)) {
    int count = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (match(Pixel(frame, x, y))) ++count;
    return count;
}

}  // namespace

TEST_F(StagesInThePlayer, TextAndPictureStagesShowInTheFramesTheirTimingGives) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("convert");
    const std::string picture = MakeFixture((root / "red.png").string(), "convert -size 60x40 xc:'#FF0000' PNG24:{out}");

    // The movie: 300 x 150 on white, ten frames a second, stages at their
    // own times.
    TFormMain& f = OpenWindow(300, 150);
    ASSERT_FALSE(f.Project().TreeTextEffect.Themes.empty());

    // Two styles: "default" in orange, "Title" in blue, both large.
    f.Project().CmbFontFormat[0]->Size = 48;
    f.Project().CmbFontFormat[0]->FillBeginColor = RGBColor(0xFF, 0x99, 0x00);
    f.Project().CmbFontFormat[0]->FillEndColor = RGBColor(0xFF, 0x99, 0x00);
    auto title = std::make_unique<FontStyleRecord>();
    title->Name = u"Title";
    title->Size = 48;
    title->FillBeginColor = title->FillEndColor = RGBColor(0x00, 0x00, 0xFF);
    f.Project().CmbFontFormat.push_back(std::move(title));
    f.FontStylesFromState();

    // Through the text input: "HHHH" at 0 s, "MMMM" at 2 s, a second each.
    AddText(u"HHHH", 0, 1.0);
    AddText(u"MMMM", 2, 1.0);
    ASSERT_EQ(f.Project().LbxText.size(), 2u);
    // The second stage's text in "Title", chosen in the editor.
    f.REText->SetSelStart(0);
    f.REText->SetSelLength(4);
    f.CmbFontFormatChange(u"Title");
    EXPECT_NE(f.Project().LbxText[1]->FormattedText.find(u"format=\"Title\""), WideString::npos);

    // The picture stage at 4 s, through the add-picture dialog.
    TFormAddImage& pictureDialog = *f.FormAddImage();
    pictureDialog.OnShow = [&pictureDialog, &picture](TComponent*) {
        EXPECT_TRUE(pictureDialog.ChooseFile(UcSystem::Utf8ToWide(picture)));
        pictureDialog.SpinEditImageStageEnter->SetValue(4.0);
        pictureDialog.SpinEditImageStageDuration->SetValue(1.0);
        pictureDialog.ModalResult = pictureDialog.BtnOk->Enabled() ? mrOk : mrCancel;
    };
    f.BtnAddImageClick();
    pictureDialog.OnShow = nullptr;
    ASSERT_EQ(f.Project().LbxText.size(), 3u);
    EXPECT_TRUE(f.Project().LbxText[2]->PictureStage);

    // Frame 1 starts the movie, frame 2 is its loop start, a stage entering
    // at t seconds comes in at frame 3 + 10 t.
    TPlayedMovie played = PublishAndPlay("stages.swf", 70);
    ASSERT_EQ(played.frames.size(), 70u);
    auto firstWith = [&](bool (*match)(const TPlayerPixel&)) {
        for (const TPlayerFrame& frame : played.frames)
            if (Count(frame, match) > 30) return frame.number;
        return -1;
    };
    const int orange = firstWith(Orange), blue = firstWith(Blue), red = firstWith(Red);
    EXPECT_GE(orange, 3);
    EXPECT_LT(orange, 23);
    EXPECT_GE(blue, 23);
    EXPECT_LT(blue, 43);
    EXPECT_GE(red, 43);
    EXPECT_LT(red, 63);
    for (int number : {orange, blue, red}) {
        if (number < 1) continue;
        const TPlayerFrame& frame = played.frames[static_cast<size_t>(number + 5 - 1 < 70 ? number + 5 - 1 : 69)];
        SaveFrame(frame, "stages-frame-" + std::to_string(frame.number));
    }
}

// A line added through the text input stands in the middle of the movie,
// as the stage's horizontal adjustment (minus half the line) promises, in a
// bold face, in an italic one squeezed by its width scale and with letter
// spacing (alone and squeezed, the movie scales the spacing with the
// glyphs): its pixels lie inside the movie, their middle within a few pixels
// (the glyphs' own side bearings) of the movie's middle.
TEST_F(StagesInThePlayer, AnAddedLineStandsInTheMiddleOfTheMovie) {
    TW_REQUIRE_PLAYER();
    struct TCase {
        const char* name;
        bool bold, italic;
        int widthScale, spacing;
    };
    for (const TCase& c : {TCase{"bold", true, false, 100, 0}, TCase{"italic-narrow", false, true, 70, 0},
                           TCase{"spaced", false, false, 100, 6}, TCase{"spaced-narrow", true, false, 60, 30}}) {
        SCOPED_TRACE(c.name);
        TFormMain& f = OpenWindow(c.spacing > 0 ? 800 : 600, 120);
        FontStyleRecord& style = *f.Project().CmbFontFormat[0];
        style.FontName = u"DejaVu Sans";
        style.Size = 40;
        style.Bold = c.bold;
        style.Italic = c.italic;
        style.WidthScale = c.widthScale;
        style.TextSpace = c.spacing;
        style.FillBeginColor = style.FillEndColor = RGBColor(0xFF, 0x99, 0x00);
        f.FontStylesFromState();
        AddText(u"Shipped effects, Blur", 0, 2.0);
        ASSERT_EQ(f.Project().LbxText.size(), 1u);

        // The first text effect has entered well before frame 20 (the stage
        // comes in at frame 3 and stands 20 frames).
        TPlayedMovie played = PublishAndPlay("centred.swf", 20);
        ASSERT_EQ(played.frames.size(), 20u);
        const TPlayerFrame& frame = played.frames.back();
        SaveFrame(frame, std::string("centred-line-") + c.name);
        int left = frame.width, right = -1, top = frame.height, bottom = -1;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                if (Orange(Pixel(frame, x, y))) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GT(right, left) << "no line drawn";
        EXPECT_GT(left, 0);
        EXPECT_LT(right, frame.width - 1);
        EXPECT_NEAR((left + right) / 2.0, frame.width / 2.0, 6) << "from x " << left << " to " << right;
        EXPECT_NEAR((top + bottom) / 2.0, frame.height / 2.0, 8) << "from y " << top << " to " << bottom;
    }
}
