// The weight an AVI is judged by before the player starts, against the
// frames the real player runs: every shipped stage and preloader template
// at its longest, played through without pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/publish_image.h"
#include "app/templates.h"
#include "app/tests/app_fixture.h"
#include "platform/player/player_test_support.h"

namespace fs = std::filesystem;

namespace {

class CaptureWeight : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        SetProgramFolder(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/"));
    }
};

// The template's parameters as it declares them, each frame count at the
// most it takes: the longest it makes a stage or a preloader.
std::unique_ptr<EffectRecord> Longest(const fs::path& file) {
    std::unique_ptr<EffectRecord> effect;
    EXPECT_TRUE(ReadParamsDefine(UcSystem::Utf8ToWide(file.string()), effect)) << file;
    if (!effect) effect = std::make_unique<EffectRecord>();
    for (TEffectParam& param : effect->Params) {
        const bool frames = param.Name.size() > 6 && param.Name.compare(param.Name.size() - 6, 6, u"Frames") == 0;
        param.Value = frames && !param.Max.empty() ? param.Max : param.Default;
    }
    effect->ThemeName = UcSystem::Utf8ToWide(file.parent_path().filename().string());
    effect->TemplateName = UcSystem::Utf8ToWide(file.filename().string());
    return effect;
}

}  // namespace

// Each shipped template's stage (three letters of text, or a picture, a
// tenth of a second's stay), and each preloader before a stage of one
// frame's entrance and exit: the frames the capture is weighed at are just
// those the player runs to the movie's end, a typewriter's letter frames on
// every letter and a preloader's least frames included. The weight is never
// more, or an AVI that fits would be refused.
TEST_F(CaptureWeight, EveryShippedTemplateAtItsLongestRunsTheFramesItIsWeighed) {
    TW_REQUIRE_PLAYER();
    const fs::path program(TW_PROGRAM_DIR);
    std::vector<fs::path> templates;
    for (const char* kind : {"text", "image"})
        for (const auto& theme : fs::directory_iterator(program / kind))
            for (const auto& file : fs::directory_iterator(theme.path()))
                if (file.path().extension() == ".swf") templates.push_back(file.path());
    for (const auto& file : fs::directory_iterator(program / "preloader"))
        if (file.path().extension() == ".swf") templates.push_back(file.path());
    std::sort(templates.begin(), templates.end());
    ASSERT_EQ(templates.size(), 19u) << "the shipped templates changed";

    FontStyleRecord style;
    style.Name = u"s";
    style.FontName = u"DejaVu Sans";
    std::ostringstream table;
    TFormPublishImage form;
    for (const fs::path& file : templates) {
        const std::string kind = file.parent_path().parent_path().filename().string();
        SCOPED_TRACE(file.string());
        ProjectRecord project;
        project.Width = 32;
        project.Height = 24;
        project.FrameRate = 30;
        project.BgKind = bkSolid;
        project.FontStyles = {&style};
        StageRecord stage;
        stage.Duration = 0.1f;
        std::unique_ptr<EffectRecord> preloader;
        if (file.parent_path().filename() == "preloader") {
            preloader = Longest(file);
            preloader->ThemeName.clear();
            project.PreloaderOn = true;
            project.PreloaderName = preloader->TemplateName;
            project.PreloaderEffect = preloader.get();
            stage.Effect = Longest(program / "text/Basic/Fade.swf");
            for (TEffectParam& param : stage.Effect->Params)
                if (param.Name == u"Txt.EnterFrames" || param.Name == u"Txt.LeaveFrames") param.Value = u"1";
        } else {
            stage.Effect = Longest(file);
        }
        stage.PictureStage = kind == "image";
        if (stage.PictureStage)
            stage.PictureFile = UcSystem::Utf8ToWide((program / "clipart/Balloon.png").string());
        else
            stage.FormattedText =
                u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"s\">Ab c</StrText></Txt.StrLine>"
                u"</Txt.StrFormatedText>";
        project.Stages = {&stage};
        TPublishOptions options;
        options.Kind = pkAVI;
        options.SetFrameRate(30);
        const TCaptureJob job = PrepareCapture(project, options, UcSystem::Utf8ToWide(root_ + "/weighed.avi"));
        const int64_t weighed = ProjectedFrames(job, form.MaxFrames);
        form.MoviePath = job.MoviePath;
        form.FrameWidth = job.Width;
        form.FrameHeight = job.Height;
        form.FramesPerSecond = job.FramesPerSecond;
        form.StageCount = job.StageCount;
        const int measured = form.MeasureFrames();
        table << file.filename().string() << ": weighed " << weighed << ", played " << measured << "\n";
        EXPECT_EQ(weighed, measured);
    }
    std::printf("%s", table.str().c_str());
}
