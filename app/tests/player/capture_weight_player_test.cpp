// The weight an AVI is judged by before the player starts, against the
// frames the real player runs: every shipped stage and preloader template
// at its longest, every stage option and every preloader's show settings,
// played through without pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/publish_image.h"
#include "app/templates.h"
#include "app/tests/app_fixture.h"
#include "app/tests/kit/background_movie.h"
#include "movie/action_script.h"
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
// most it takes (the longest it makes a stage or a preloader), or at
// `frames` when given.
std::unique_ptr<EffectRecord> Longest(const fs::path& file, const char16_t* frameCount = nullptr) {
    std::unique_ptr<EffectRecord> effect;
    EXPECT_TRUE(ReadParamsDefine(UcSystem::Utf8ToWide(file.string()), effect)) << file;
    if (!effect) effect = std::make_unique<EffectRecord>();
    for (TEffectParam& param : effect->Params) {
        const bool frames = param.Name.size() > 6 && param.Name.compare(param.Name.size() - 6, 6, u"Frames") == 0;
        param.Value = frames && frameCount ? WideString(frameCount)
                      : frames && !param.Max.empty() ? param.Max
                                                     : param.Default;
    }
    effect->ThemeName = UcSystem::Utf8ToWide(file.parent_path().filename().string());
    effect->TemplateName = UcSystem::Utf8ToWide(file.filename().string());
    return effect;
}

// The shipped stage templates.
std::vector<fs::path> StageTemplates(const fs::path& program) {
    std::vector<fs::path> templates;
    for (const char* kind : {"text", "image"})
        for (const auto& theme : fs::directory_iterator(program / kind))
            for (const auto& file : fs::directory_iterator(theme.path()))
                if (file.path().extension() == ".swf") templates.push_back(file.path());
    std::sort(templates.begin(), templates.end());
    return templates;
}

// What the weight and the player are asked for: a movie of the capture's
// own making, played through without pictures.
struct TWeighed {
    int64_t Weighed = 0;
    int Played = 0;
};

TWeighed WeighAndPlay(const ProjectRecord& project, TFormPublishImage& form, const std::string& folder) {
    TPublishOptions options;
    options.Kind = pkAVI;
    options.SetFrameRate(project.FrameRate);
    const TCaptureJob job = PrepareCapture(project, options, UcSystem::Utf8ToWide(folder + "/weighed.avi"));
    TWeighed result;
    result.Weighed = ProjectedFrames(job, form.MaxFrames);
    form.MoviePath = job.MoviePath;
    form.FrameWidth = job.Width;
    form.FrameHeight = job.Height;
    form.FramesPerSecond = job.FramesPerSecond;
    form.StageCount = job.StageCount;
    result.Played = form.MeasureFrames();
    return result;
}

// A small movie at 30 frames a second whose text is in style.
ProjectRecord SmallProject(FontStyleRecord& style) {
    style.Name = u"s";
    style.FontName = u"DejaVu Sans";
    ProjectRecord project;
    project.Width = 32;
    project.Height = 24;
    project.FrameRate = 30;
    project.BgKind = bkSolid;
    project.FontStyles = {&style};
    return project;
}

// The project's preloader: the shipped one at file, its parameters at their
// defaults.
std::unique_ptr<EffectRecord> ShippedPreloader(const fs::path& file) {
    std::unique_ptr<EffectRecord> effect;
    EXPECT_TRUE(ReadParamsDefine(UcSystem::Utf8ToWide(file.string()), effect)) << file;
    if (!effect) effect = std::make_unique<EffectRecord>();
    effect->TemplateName = UcSystem::Utf8ToWide(file.filename().string());
    return effect;
}

// A text stage whose entrance and exit take a frame each.
std::unique_ptr<StageRecord> QuickStage(const fs::path& program) {
    auto stage = std::make_unique<StageRecord>();
    stage->Duration = 0.1f;
    stage->Effect = Longest(program / "text/Basic/Fade.swf");
    for (TEffectParam& param : stage->Effect->Params)
        if (param.Name == u"Txt.EnterFrames" || param.Name == u"Txt.LeaveFrames") param.Value = u"1";
    stage->FormattedText =
        u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"s\">Ab c</StrText></Txt.StrLine></Txt.StrFormatedText>";
    return stage;
}

}  // namespace

// Every shipped preloader under every setting of how long it is shown
// (none, a frame, part of one, its default and a few, a value it takes as
// none or does not take as a number at all, the caption hidden) and turned
// off, before a quick stage: the weight is the frames the player runs. A
// preloader shown at least 0 frames still holds the movie for the frame in
// which it lets it go on.
TEST_F(CaptureWeight, EveryShowSettingOfEveryShippedPreloaderRunsTheFramesItIsWeighed) {
    TW_REQUIRE_PLAYER();
    const fs::path program(TW_PROGRAM_DIR);
    std::vector<fs::path> preloaders;
    for (const auto& file : fs::directory_iterator(program / "preloader"))
        if (file.path().extension() == ".swf") preloaders.push_back(file.path());
    std::sort(preloaders.begin(), preloaders.end());
    ASSERT_EQ(preloaders.size(), 3u) << "the shipped preloaders changed";
    struct TSetting {
        const char* what;
        const char16_t* minFrames;  // null: the template's default
        bool on = true;
        bool caption = true;
    };
    const TSetting settings[] = {
        {"shown at least 0 frames", u"0"},      {"at least 1", u"1"},
        {"at least 0.4", u"0.4"},               {"at least 2.5", u"2.5"},
        {"the default", nullptr},               {"below zero", u"-3"},
        {"no number: the default", u"soon"},    {"empty: the default", u""},
        {"at least 5, no caption", u"5", true, false}, {"off", u"0", false},
    };
    FontStyleRecord style;
    std::ostringstream table;
    TFormPublishImage form;
    for (const fs::path& file : preloaders)
        for (const TSetting& setting : settings) {
            SCOPED_TRACE(file.filename().string() + ", " + setting.what);
            ProjectRecord project = SmallProject(style);
            std::unique_ptr<EffectRecord> preloader = ShippedPreloader(file);
            for (TEffectParam& param : preloader->Params) {
                if (param.Name == u"Bg.MinFrames" && setting.minFrames != nullptr) param.Value = setting.minFrames;
                if (param.Name == u"Bg.ShowText") param.Value = setting.caption ? u"true" : u"false";
            }
            project.PreloaderOn = setting.on;
            project.PreloaderName = preloader->TemplateName;
            project.PreloaderEffect = preloader.get();
            std::unique_ptr<StageRecord> stage = QuickStage(program);
            project.Stages = {stage.get()};
            const TWeighed weighed = WeighAndPlay(project, form, root_);
            table << file.filename().string() << ", " << setting.what << ": weighed " << weighed.Weighed << ", played "
                  << weighed.Played << "\n";
            EXPECT_EQ(weighed.Weighed, weighed.Played);
        }
    std::printf("%s", table.str().c_str());
}

// Each shipped template's stage (three letters of text, or a picture, a
// tenth of a second's stay), and each preloader before a stage of one
// frame's entrance and exit: the frames the capture is weighed at are just
// those the player runs to the movie's end, a typewriter's letter frames on
// every letter and a preloader's least frames included. The weight is never
// more, or an AVI that fits would be refused.
TEST_F(CaptureWeight, EveryShippedTemplateAtItsLongestRunsTheFramesItIsWeighed) {
    TW_REQUIRE_PLAYER();
    const fs::path program(TW_PROGRAM_DIR);
    std::vector<fs::path> templates = StageTemplates(program);
    for (const auto& file : fs::directory_iterator(program / "preloader"))
        if (file.path().extension() == ".swf") templates.push_back(file.path());
    std::sort(templates.begin(), templates.end());
    ASSERT_EQ(templates.size(), 19u) << "the shipped templates changed";

    FontStyleRecord style;
    std::ostringstream table;
    TFormPublishImage form;
    for (const fs::path& file : templates) {
        const std::string kind = file.parent_path().parent_path().filename().string();
        SCOPED_TRACE(file.string());
        ProjectRecord project = SmallProject(style);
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
        const TWeighed weighed = WeighAndPlay(project, form, root_);
        table << file.filename().string() << ": weighed " << weighed.Weighed << ", played " << weighed.Played << "\n";
        EXPECT_EQ(weighed.Weighed, weighed.Played);
    }
    std::printf("%s", table.str().c_str());
}

// Every option a stage has, on every shipped stage template: a stage kept,
// its entrance or exit skipped (each of which still takes the template a
// frame), both, its lines together, no stay, a delay and the fade of the
// stages before it, played one by one (where the stages' lives add up, so
// that each counts) and, on the Fades, timed. A picture stage is handed no
// skip and runs its entrance and exit all the same.
TEST_F(CaptureWeight, EveryStageOptionOnEveryShippedTemplateRunsTheFramesItIsWeighed) {
    TW_REQUIRE_PLAYER();
    const fs::path program(TW_PROGRAM_DIR);
    const std::vector<fs::path> templates = StageTemplates(program);
    ASSERT_EQ(templates.size(), 16u) << "the shipped templates changed";
    struct TOption {
        const char* what;
        std::function<void(StageRecord&)> set;
    };
    const TOption options[] = {
        {"as it is", [](StageRecord&) {}},
        {"kept", [](StageRecord& s) { s.KeepText = true; }},
        {"entrance skipped", [](StageRecord& s) { s.SkipEnterAction = true; }},
        {"exit skipped", [](StageRecord& s) { s.SkipLeaveAction = true; }},
        {"both skipped", [](StageRecord& s) { s.SkipEnterAction = s.SkipLeaveAction = true; }},
        {"entrance skipped and kept", [](StageRecord& s) { s.SkipEnterAction = s.KeepText = true; }},
        {"exit skipped and kept", [](StageRecord& s) { s.SkipLeaveAction = s.KeepText = true; }},
        {"lines together", [](StageRecord& s) { s.LinesSyncEnter = s.LinesSyncLeave = true; }},
        {"leaving from the end", [](StageRecord& s) { s.LeaveFromBeginning = false; }},
        {"no stay", [](StageRecord& s) { s.Duration = 0; }},
        {"a delay, the stages before fading", [](StageRecord& s) {
             s.DelayAfterPrevious = 0.25f;
             s.RemovePrevious = true;
         }},
    };
    FontStyleRecord style;
    std::ostringstream table;
    TFormPublishImage form;
    for (const fs::path& file : templates) {
        SCOPED_TRACE(file.string());
        const bool picture = file.parent_path().parent_path().filename() == "image";
        std::vector<std::unique_ptr<StageRecord>> stages;
        ProjectRecord project = SmallProject(style);
        for (size_t i = 0; i < std::size(options); ++i) {
            auto stage = std::make_unique<StageRecord>();
            // Short, and more than the one frame a skip takes.
            stage->Effect = Longest(file, u"3");
            stage->PictureStage = picture;
            if (picture)
                stage->PictureFile = UcSystem::Utf8ToWide((program / "clipart/Balloon.png").string());
            else
                stage->FormattedText =
                    u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"s\">Ab c</StrText></Txt.StrLine>"
                    u"<Txt.StrLine><StrText format=\"s\">de</StrText></Txt.StrLine></Txt.StrFormatedText>";
            stage->Duration = 0.1f;
            stage->EnterTime = 0.2f * float(i);
            options[i].set(*stage);
            project.Stages.push_back(stage.get());
            stages.push_back(std::move(stage));
        }
        project.OneByOne = true;
        const TWeighed all = WeighAndPlay(project, form, root_);
        table << file.filename().string() << ": weighed " << all.Weighed << ", played " << all.Played << "\n";
        EXPECT_EQ(all.Weighed, all.Played);
        // Timed, the stage that ends last counts: here the one kept with
        // its entrance skipped, placed last.
        if (file.filename() != "Fade.swf") continue;
        project.OneByOne = false;
        std::swap(project.Stages[5], project.Stages.back());
        std::swap(stages[5]->EnterTime, stages.back()->EnterTime);
        const TWeighed timed = WeighAndPlay(project, form, root_);
        EXPECT_EQ(timed.Weighed, timed.Played) << "timed";
    }
    std::printf("%s", table.str().c_str());
}

// Background mixes the player runs just the frames they are weighed at:
// Starfield over a PNG and a background movie of 60 frames with four
// stages, timed; Picture Pan in its place; and every background effect
// over a JPEG and the movie, with the preloader, the stages one by one,
// each removing those before.
TEST_F(CaptureWeight, EveryBackgroundMixRunsTheFramesItIsWeighed) {
    TW_REQUIRE_PLAYER();
    const fs::path program(TW_PROGRAM_DIR);
    const std::string movie = root_ + "/background.swf";
    WriteKitBackgroundMovie(movie, 60);
    struct TMix {
        const char* what;
        std::vector<const char*> effects;
        const char* picture;
        bool oneByOne;
    };
    const TMix mixes[] = {
        {"Starfield, a PNG and a movie, timed", {"Classic/Starfield.swf"}, "clipart/Balloon.png", false},
        {"Picture Pan, a PNG and a movie, timed", {"Modern/Picture Pan.swf"}, "clipart/Balloon.png", false},
        {"every effect, a JPEG, a movie and the preloader, one by one removing",
         {"Classic/Gradient Sweep.swf", "Classic/Starfield.swf", "Modern/Bubbles.swf", "Modern/Picture Pan.swf"},
         "clipart/Landscape.jpg", true},
    };
    FontStyleRecord style;
    TFormPublishImage form;
    for (const TMix& mix : mixes) {
        SCOPED_TRACE(mix.what);
        ProjectRecord project = SmallProject(style);
        project.OneByOne = mix.oneByOne;
        std::vector<std::unique_ptr<StageRecord>> stages;
        for (int i = 0; i < 4; ++i) {
            stages.push_back(QuickStage(program));
            stages.back()->Duration = 0.5f;
            stages.back()->EnterTime = 0.7f * float(i);
            stages.back()->RemovePrevious = mix.oneByOne;
            project.Stages.push_back(stages.back().get());
        }
        std::vector<std::unique_ptr<EffectRecord>> effects;
        for (const char* name : mix.effects) {
            effects.push_back(Longest(program / "background" / name));
            project.BgEffects.push_back(effects.back().get());
        }
        project.BgEffectsOn = true;
        project.SeveralBgEffects = effects.size() > 1;
        BgImageRecord picture, background;
        picture.FileName = UcSystem::Utf8ToWide((program / mix.picture).string());
        background.FileName = UcSystem::Utf8ToWide(movie);
        project.PicturesOn = true;
        project.Pictures = {&picture, &background};
        std::unique_ptr<EffectRecord> preloader;
        if (mix.oneByOne) {
            preloader = ShippedPreloader(program / "preloader/Bar.swf");
            project.PreloaderOn = true;
            project.PreloaderName = preloader->TemplateName;
            project.PreloaderEffect = preloader.get();
        }
        const TWeighed weighed = WeighAndPlay(project, form, root_);
        EXPECT_EQ(weighed.Weighed, weighed.Played);
        EXPECT_GT(weighed.Weighed, 40);
    }
}


namespace {

// A user's SWF background of 100 x 80 pixels: a red rectangle on frames of
// its own rate, with frame scripts (source, by frame from 0) of its own.
struct TBackgroundMovie {
    const char* what;
    int frames;
    float rate;
    std::vector<std::pair<int, std::string>> scripts;
};

// Four quick stages (QuickStage) on the project, timed: each stays 1.3 s,
// the next entering 1.7 s after the one before.
void AddFourTimedStages(ProjectRecord& project, std::vector<std::unique_ptr<StageRecord>>& stages,
                        const fs::path& program) {
    for (int i = 0; i < 4; ++i) {
        stages.push_back(QuickStage(program));
        stages.back()->Duration = 1.3f;
        stages.back()->EnterTime = 1.7f * float(i);
        project.Stages.push_back(stages.back().get());
    }
}

void WriteBackgroundMovie(const std::string& path, const TBackgroundMovie& kind) {
    TFlashMovie movie(0, 0, 100 * 20, 80 * 20, kind.rate, false);
    movie.SetVersion(8);
    TFlashShape* shape = movie.AddRectangle(0, 0, 50, 40);
    shape->AddSolidFill(SWFRGBA(255, 0, 0, 255));
    movie.PlaceObject(shape, 1);
    for (int frame = 0; frame < kind.frames; ++frame) {
        for (const auto& [at, source] : kind.scripts)
            if (at == frame) ASSERT_TRUE(movie.GetFrameActions().CompileFromString(source)) << movie.GetMessages();
        movie.ShowFrame();
    }
    movie.MakeStream();
    movie.SaveToFile(path);
}

}  // namespace

// Starfield at its busiest over a PNG and a background movie of each kind
// whose scripts keep to its own timeline (stopped on its first frame, one
// running on with nextFrame, a single frame, more frames than the whole
// movie, a rate of its own, and a movie of the public corpus that jumps
// about its frames), under four timed stages, captured at the movie's own
// rate and at one that does not divide it: the weight is the frames the
// export really takes, its capture ending at the movie's end.
TEST_F(CaptureWeight, StarfieldOverEachKindOfBackgroundMovieExportsTheFramesItIsWeighed) {
    TW_REQUIRE_PLAYER();
    const fs::path program(TW_PROGRAM_DIR);
    const std::string jumping =
        std::string(TW_SHARED_DIR) + "/corpus/swf-gnash/misc-ming.all/multi_doactions_and_goto_frame_test/test.swf";
    if (!fs::exists(jumping)) TW_SKIP_OR_FAIL() << "the corpus is missing: " << jumping;
    const TBackgroundMovie kinds[] = {
        {"stopped on its first frame", 60, 12, {{0, "stop();"}}},
        {"running on by nextFrame", 5, 12, {{0, "nextFrame();"}}},
        {"a single frame", 1, 12, {}},
        {"longer than the movie", 600, 12, {}},
        {"at 60 frames a second", 30, 60, {}},
        {"from the corpus, jumping about its frames", 0, 0, {}},
    };
    FontStyleRecord style;
    TFormPublishImage form;
    std::ostringstream table;
    for (const TBackgroundMovie& kind : kinds) {
        std::string movie = jumping;
        if (kind.frames > 0) {
            movie = root_ + "/background.swf";
            WriteBackgroundMovie(movie, kind);
        }
        for (const int rate : {24, 7}) {
            SCOPED_TRACE(std::string(kind.what) + ", captured at " + std::to_string(rate));
            ProjectRecord project = SmallProject(style);
            project.FrameRate = 24;
            std::vector<std::unique_ptr<StageRecord>> stages;
            AddFourTimedStages(project, stages, program);
            std::unique_ptr<EffectRecord> stars = Longest(program / "background/Classic/Starfield.swf");
            for (TEffectParam& param : stars->Params)
                if (param.Name == u"Bg.Count" || param.Name == u"Bg.Speed") param.Value = param.Max;
            project.BgEffects = {stars.get()};
            project.BgEffectsOn = true;
            BgImageRecord picture, background;
            picture.FileName = UcSystem::Utf8ToWide((program / "clipart/Balloon.png").string());
            background.FileName = UcSystem::Utf8ToWide(movie);
            project.PicturesOn = true;
            project.Pictures = {&picture, &background};

            TPublishOptions options;
            options.Kind = pkGIF;
            options.SetFrameRate(rate);
            const TCaptureJob job = PrepareCapture(project, options, UcSystem::Utf8ToWide(root_ + "/weighed.gif"));
            const int64_t weighed = ProjectedFrames(job, form.MaxFrames);
            const TPublishImageResult exported = ExportMovieImage(form, job);
            table << kind.what << " at " << rate << ": weighed " << weighed << ", exported " << exported.Frames << "\n";
            EXPECT_EQ(exported.End, TCaptureEnd::EndOfMovie);
            EXPECT_EQ(weighed, exported.Frames);
        }
    }
    std::printf("%s", table.str().c_str());
}

// A background movie whose scripts drive the main timeline: one that
// starts it again at once ends the movie where no weight can tell, one
// that stops it for good would hold it forever. Neither is weighed: the
// first is exported to its end, the second stopped at the frame cap and
// said cut, and both are said to have had no length known ahead.
TEST_F(CaptureWeight, ABackgroundMovieThatDrivesTheMainTimelineIsExportedToItsEndOrTheCap) {
    TW_REQUIRE_PLAYER();
    const fs::path program(TW_PROGRAM_DIR);
    const struct {
        const char* script;
        int cap;
        TCaptureEnd end;
    } cases[] = {{"_level0.play();", 2'000, TCaptureEnd::EndOfMovie}, {"_root.stop();", 90, TCaptureEnd::FrameCap}};
    FontStyleRecord style;
    TFormPublishImage form;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        form.MaxFrames = c.cap;
        const std::string movie = root_ + "/background.swf";
        ASSERT_EQ(WriteKitScriptedBackgroundMovie(movie, 30, c.script), "");
        ProjectRecord project = SmallProject(style);
        std::vector<std::unique_ptr<StageRecord>> stages;
        AddFourTimedStages(project, stages, program);
        BgImageRecord background;
        background.FileName = UcSystem::Utf8ToWide(movie);
        project.PicturesOn = true;
        project.Pictures = {&background};
        TPublishOptions options;
        options.Kind = pkGIF;
        options.SetFrameRate(30);
        const TCaptureJob job = PrepareCapture(project, options, UcSystem::Utf8ToWide(root_ + "/driven.gif"));
        EXPECT_TRUE(job.TimelineDriven);
        EXPECT_EQ(ProjectedFrames(job, form.MaxFrames), 1);
        EXPECT_NO_THROW(RefuseBeyondFrameCap(form, job));
        TCaptureJob undriven = job;
        undriven.TimelineDriven = false;
        const TPublishImageResult exported = ExportMovieImage(form, job);
        std::printf("%s: exported %d frames, weighed %lld as a movie it did not drive\n", c.script, exported.Frames,
                    static_cast<long long>(ProjectedFrames(undriven, form.MaxFrames)));
        EXPECT_EQ(exported.End, c.end);
        if (c.end == TCaptureEnd::FrameCap) EXPECT_EQ(exported.Frames, form.MaxFrames);
        else EXPECT_LT(exported.Frames, form.MaxFrames);
        ASSERT_FALSE(exported.Warnings.empty());
        EXPECT_NE(UcSystem::WideToUtf8(exported.Warnings.front()).find("has scripts that move the movie's own timeline"),
                  std::string::npos);
        EXPECT_EQ(exported.Warnings.size(), c.end == TCaptureEnd::FrameCap ? 2u : 1u);
    }
}
