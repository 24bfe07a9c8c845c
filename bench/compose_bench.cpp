// Composing a project of 20 text stages, a background effect and a font
// into a compressed movie, beside zlib compressing a body of the size of
// the composed movie (the part of the work no composer can skip); and a
// picture stage of a 4000 x 3000 photograph at Scale 1000 % (the largest
// the field takes) beside the same at 100 %: the movie's frame shows as
// much of either, so the two should cost alike. And projects of 2,000 and
// 20,000 stages of one letter each in the shipped Fade effect, as a user
// adds them one after another: ten times the stages should cost ten times
// the time, not a hundred. And a picture stage of the shipped example
// "Photo Show" (400 x 300) given an 8000 x 6000 photograph at Scale 115 %
// beside 150 %, under a shipped template that shows the picture at rest
// (Basic/Fade) and one that moves it (Motion/Spin): each template takes
// one road at every scale, so the two scales cost alike (time and the peak
// memory of a compose). And six stages of that photograph beside one: the
// movie holds it once. And the example's Picture Pan picture also as its
// background picture and a stage's, beside three copies of the file, one a
// use: the movie holds the one file once for all three. And everything that grows with a project, at 200,
// 2,000 and, where a movie holds them, 20,000 (TW_BENCH_SHORT=1 leaves the
// 20,000 out): one-letter stages one by one and timed, font styles (three
// stages whose runs cycle through them, the styles cycling three faces),
// templates (stages cycling through that many copies of the shipped text
// templates), picture stages, stages with links, the characters of one
// stage, background pictures and background effects; each row's time and
// the growth of the process's peak memory beside the movie's bytes, and its
// time beside zlib deflating the movie's body unpacked, measured in the
// same run (x_deflate). And weighing 20,000 one-letter stages, and
// refusing their AVI at 1920 x 1080 before it is composed, beside one read
// of their template's declaration.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_utils.h"
#include "app/composer.h"
#include "app/project.h"
#include "app/project_file.h"
#include "app/publish_image.h"
#include "app/templates.h"
#include "app/tests/kit/template_kit.h"
#include "bench/machine_state.h"
#include "bench/ratio_reporter.h"
#include "platform/zinflate.h"

namespace {

struct TBenchProject {
    std::string folder;
    FontStyleRecord style;
    EffectRecord background;
    std::vector<std::unique_ptr<StageRecord>> stages;
    ProjectRecord project;

    TBenchProject() {
        folder = (std::filesystem::temp_directory_path() / ("tw-compose-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(folder + "/text/kit");
        std::filesystem::create_directories(folder + "/background/kit");
        TKitTemplate kit;
        kit.Declaration = "<ParamsDefine><Txt.Speed type=\"integer\" caption=\"Speed\" default=\"3\"/></ParamsDefine>";
        kit.FillColor = 0x336699;
        WriteKitTemplate(folder + "/text/kit/stage.swf", kit);
        WriteKitTemplate(folder + "/background/kit/waves.swf", kit);
        SetProgramFolder(UcSystem::Utf8ToWide(folder + "/"));
        style.Name = u"default";
        style.FontName = u"DejaVu Sans";
        background.ThemeName = u"kit";
        background.TemplateName = u"waves.swf";
        project.Width = 550;
        project.Height = 400;
        project.FrameRate = 24;
        project.Compress = true;
        project.BgKind = bkSolid;
        project.BorderOn = true;
        project.BorderSize = 2;
        project.BgEffectsOn = true;
        project.BgEffects = {&background};
        project.FontStyles = {&style};
        for (int i = 0; i < 20; ++i) {
            auto stage = std::make_unique<StageRecord>();
            stage->Effect = std::make_unique<EffectRecord>();
            stage->Effect->ThemeName = u"kit";
            stage->Effect->TemplateName = u"stage.swf";
            stage->Effect->Params.push_back({u"Txt.Speed", u"3", u"integer", u"Speed", u"3", u"", u"", u""});
            stage->FormattedText = u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">Stage number " +
                                   UcSystem::Utf8ToWide(std::to_string(i)) +
                                   u" of the intro</StrText></Txt.StrLine></Txt.StrFormatedText>";
            stage->EnterTime = 0.5f * float(i);
            project.Stages.push_back(stage.get());
            stages.push_back(std::move(stage));
        }
        project.FontXml = BuildFontXml(project.FontStyles);
    }
    ~TBenchProject() {
        SetProgramFolder(u"");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

TBenchProject& Project() {
    static TBenchProject project;
    return project;
}

// Composes the project once an iteration; the last movie's size.
size_t ComposeEachIteration(benchmark::State& state, const ProjectRecord& project) {
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> movie = ComposeMovieBytes(project);
        bytes = movie.size();
        benchmark::DoNotOptimize(movie.data());
    }
    return bytes;
}

void ComposeTwentyStages(benchmark::State& state) {
    TBenchProject& bench = Project();
    const size_t bytes = ComposeEachIteration(state, bench.project);
    state.SetItemsProcessed(state.iterations());
    state.counters["movie_bytes"] = double(bytes);
}

void ReferenceZlibBody(benchmark::State& state) {
    TBenchProject& bench = Project();
    ProjectRecord plain = bench.project;
    plain.Compress = false;
    std::vector<uint8_t> body = ComposeMovieBytes(plain);
    std::vector<uint8_t> out(compressBound(uLong(body.size())));
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        compress2(out.data(), &size, body.data(), uLong(body.size()), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// A 550 x 400 project of one picture stage, centred, of a photograph as a
// camera makes it (made by ffmpeg once).
struct TPictureProject {
    std::string folder;
    StageRecord stage;
    ProjectRecord project;

    TPictureProject() {
        folder = (std::filesystem::temp_directory_path() / ("tw-picture-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(folder + "/image/kit");
        TKitTemplate kit;
        kit.PictureStem = "zoom";
        WriteKitTemplate(folder + "/image/kit/zoom.swf", kit);
        const std::string photo = folder + "/photo.jpg";
        if (std::system(("ffmpeg -v error -f lavfi -i testsrc2=size=4000x3000 -frames:v 1 -y '" + photo + "'").c_str()) != 0)
            std::fprintf(stderr, "ffmpeg made no photograph\n");
        stage.PictureStage = true;
        stage.PictureFile = UcSystem::Utf8ToWide(photo);
        stage.Effect = std::make_unique<EffectRecord>();
        stage.Effect->ThemeName = u"kit";
        stage.Effect->TemplateName = u"zoom.swf";
        stage.Effect->Params.push_back({u"Img.EffectName", u"zoom", u"const", u"", u"zoom", u"", u"", u""});
        project.Width = 550;
        project.Height = 400;
        project.FrameRate = 24;
        project.Stages = {&stage};
    }
    ~TPictureProject() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void ComposePictureAtScale(benchmark::State& state) {
    static TPictureProject bench;
    SetProgramFolder(UcSystem::Utf8ToWide(bench.folder + "/"));
    bench.stage.Scale = int(state.range(0));
    const size_t bytes = ComposeEachIteration(state, bench.project);
    SetProgramFolder(u"");
    state.SetLabel("4000 x 3000 JPEG, centred, in 550 x 400");
    state.counters["movie_bytes"] = double(bytes);
}

// A project of one-letter text stages in the shipped text/Basic/Fade.swf
// at its declared values, one after another, in one font style.
struct TLetterProject {
    FontStyleRecord style;
    std::unique_ptr<EffectRecord> fade;
    std::vector<std::unique_ptr<StageRecord>> stages;
    ProjectRecord project;
    std::string read;  // why the template could not be read, if it could not

    explicit TLetterProject(int count) {
        const WideString file = UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/text/Basic/Fade.swf");
        try {
            if (!ReadParamsDefine(file, fade)) fade = std::make_unique<EffectRecord>();
        } catch (const std::exception& e) {
            read = e.what();
            return;
        }
        fade->ThemeName = u"Basic";
        fade->TemplateName = u"Fade.swf";
        style.Name = u"default";
        style.FontName = u"DejaVu Sans";
        style.Size = 40;
        project.Width = 550;
        project.Height = 400;
        project.FrameRate = 24;
        project.Compress = true;
        project.BgKind = bkSolid;
        project.OneByOne = true;
        project.FontStyles = {&style};
        project.FontXml = BuildFontXml(project.FontStyles);
        for (int i = 0; i < count; ++i) {
            auto stage = std::make_unique<StageRecord>();
            stage->Effect = std::make_unique<EffectRecord>(*fade);
            const char16_t letter = char16_t(u'A' + i % 26);
            stage->FormattedText = u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">" +
                                   WideString(1, letter) + u"</StrText></Txt.StrLine></Txt.StrFormatedText>";
            stage->Duration = 1;
            project.Stages.push_back(stage.get());
            stages.push_back(std::move(stage));
        }
    }
};

// False, the run skipped and the program folder unset, when the shipped
// Fade template could not be read for the project.
bool FadeRead(benchmark::State& state, const TLetterProject& bench) {
    if (bench.read.empty()) return true;
    state.SkipWithError(("no shipped Fade template: " + bench.read).c_str());
    SetProgramFolder(u"");
    return false;
}

void ComposeLetterStages(benchmark::State& state) {
    SetProgramFolder(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/"));
    TLetterProject bench(int(state.range(0)));
    if (!FadeRead(state, bench)) return;
    const size_t bytes = ComposeEachIteration(state, bench.project);
    SetProgramFolder(u"");
    state.SetLabel(std::to_string(state.range(0)) + " one-letter stages, shipped text/Basic/Fade.swf, one by one");
    state.counters["movie_bytes"] = double(bytes);
}

// Weighing what a capture of 2,000 and 20,000 such stages runs at least
// (the frames the stages hold the movie and its own), their values left to
// the template, beside one read of the shipped Fade template's
// declaration, which every stage names: the weight reads it once, so the
// two should cost about alike, not thousands of times.
void WeighLetterStages(benchmark::State& state) {
    SetProgramFolder(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/"));
    TLetterProject bench(int(state.range(0)));
    if (!FadeRead(state, bench)) return;
    for (const auto& stage : bench.stages) stage->Effect->Params.clear();
    for (auto _ : state) {
        const double held = MovieHeldFrames(bench.project);
        const int64_t own = ComposedMovieFrames(bench.project);
        benchmark::DoNotOptimize(held);
        benchmark::DoNotOptimize(own);
    }
    SetProgramFolder(u"");
    state.SetLabel(std::to_string(state.range(0)) + " one-letter stages, shipped text/Basic/Fade.swf, one by one");
}

void ReferenceReadFadeDeclaration(benchmark::State& state) {
    const WideString file = UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/text/Basic/Fade.swf");
    for (auto _ : state) {
        std::unique_ptr<EffectRecord> declared;
        benchmark::DoNotOptimize(ReadParamsDefine(file, declared));
    }
}

// An AVI export of those 20,000 stages at 1920 x 1080, which an AVI file
// cannot hold (about a million frames of the 2,071 it holds): refused
// before anything is composed, in about the time of the weighing.
void RefuseLongAviLetterStages(benchmark::State& state) {
    SetProgramFolder(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/"));
    TLetterProject bench(int(state.range(0)));
    if (!FadeRead(state, bench)) return;
    bench.project.Width = 1920;
    bench.project.Height = 1080;
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("tw-refuse-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    TFormPublishImage form;
    TPublishOptions options;
    options.Kind = pkAVI;
    options.SetFrameRate(24);
    bool refused = false;
    for (auto _ : state) {
        try {
            PublishProjectImage(form, bench.project, options, UcSystem::Utf8ToWide(folder + "/long.avi"));
        } catch (const EAviTooLong&) {
            refused = true;
        }
    }
    std::filesystem::remove_all(folder);
    SetProgramFolder(u"");
    if (!refused) state.SkipWithError("the AVI was not refused");
    state.SetLabel(std::to_string(state.range(0)) + " one-letter stages at 1920 x 1080, AVI refused");
}

// The shipped example "Photo Show" as a user opens it.
void ReadPhotoShow(TProjectState& state) {
    SetProgramFolder(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/"));
    ScanTemplates(state);
    std::ifstream in(std::string(TW_PROGRAM_DIR) + "/examples/Photo Show.ini", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ReadProjectText(text.str(), state);
    SetProgramFolder(u"");
}

// The shipped example "Photo Show" with one picture stage of an 8000 x 6000
// photograph (made by ffmpeg once): its stage `index` alone, the others
// left out.
struct TLargePhotoProject {
    std::string folder, photo;
    TProjectState state;

    TLargePhotoProject() {
        folder = (std::filesystem::temp_directory_path() / ("tw-large-photo-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(folder);
        photo = folder + "/photo.jpg";
        if (std::system(("ffmpeg -v error -f lavfi -i testsrc2=size=8000x6000 -frames:v 1 -y '" + photo + "'").c_str()) != 0)
            std::fprintf(stderr, "ffmpeg made no photograph\n");
        ReadPhotoShow(state);
    }
    ~TLargePhotoProject() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// The growth of this process's peak memory, in MB, from a fresh start of
// its peak (the kernel's "clear_refs" 5) to now.
double ResidentMb(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::string(key).size()) / 1024;
    return 0;
}

// Composes the project once an iteration; the last movie's size, and in
// peak the most the process's peak memory grew by in one compose, in MB;
// the last movie in last, when asked for.
size_t ComposeMeasuringPeak(benchmark::State& state, const ProjectRecord& project, double& peak,
                            std::vector<uint8_t>* last = nullptr) {
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream("/proc/self/clear_refs") << "5";
        const double before = ResidentMb("VmRSS:");
        state.ResumeTiming();
        std::vector<uint8_t> movie = ComposeMovieBytes(project);
        bytes = movie.size();
        // A compressed movie's header gives its length unpacked.
        if (movie.size() >= 8)
            state.counters["unpacked_MB"] =
                double(uint32_t(movie[4]) | uint32_t(movie[5]) << 8 | uint32_t(movie[6]) << 16 | uint32_t(movie[7]) << 24) /
                (1 << 20);
        benchmark::DoNotOptimize(movie.data());
        peak = std::max(peak, ResidentMb("VmHWM:") - before);
        if (last != nullptr) *last = std::move(movie);
    }
    return bytes;
}

// The reference a growth row is measured against, in the same run: zlib
// deflating the movie's body unpacked at the level the movie is written
// with, the part of writing a compressed movie no composer can skip; in
// seconds of processor time, 0 for a movie that is not compressed. The
// body is inflated and deflated a piece at a time, so the reference holds
// no more memory than the compose may.
double DeflateReferenceSeconds(const std::vector<uint8_t>& movie) {
    if (movie.size() < 8 || movie[0] != 'C') return 0;
    TInflater inflater;
    z_stream out{};
    if (deflateInit(&out, Z_DEFAULT_COMPRESSION) != Z_OK) return 0;
    std::vector<uint8_t> piece(1 << 16), packed(1 << 16);
    const uint8_t* in = movie.data() + 8;
    size_t inLeft = movie.size() - 8;
    std::clock_t spent = 0;
    int inflated = Z_OK;
    do {
        uint8_t* at = piece.data();
        size_t room = piece.size();
        inflated = inflater.Step(in, inLeft, at, room);
        if (inflated != Z_OK && inflated != Z_STREAM_END) break;
        out.next_in = piece.data();
        out.avail_in = uInt(piece.size() - room);
        const std::clock_t start = std::clock();
        const int flush = inflated == Z_STREAM_END ? Z_FINISH : Z_NO_FLUSH;
        do {
            out.next_out = packed.data();
            out.avail_out = uInt(packed.size());
            deflate(&out, flush);
        } while (out.avail_out == 0);
        spent += std::clock() - start;
    } while (inflated == Z_OK);
    deflateEnd(&out);
    return double(spent) / CLOCKS_PER_SEC;
}

void ComposeLargePhotoAtScale(benchmark::State& state) {
    static TLargePhotoProject bench;
    const char* const templates[][2] = {{"Basic", "Fade.swf"}, {"Motion", "Spin.swf"}};
    const char* const* chosen = templates[state.range(0)];
    SetProgramFolder(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/"));
    auto chosenStage = [&](const StageRecord& s) {
        return s.PictureStage && s.Effect && UcSystem::WideToUtf8(s.Effect->ThemeName) == chosen[0] &&
               UcSystem::WideToUtf8(s.Effect->TemplateName) == chosen[1];
    };
    StageRecord* stage = nullptr;
    for (const auto& s : bench.state.LbxText)
        if (chosenStage(*s)) stage = s.get();
    if (!stage) {
        state.SkipWithError("the example has no such picture stage");
        SetProgramFolder(u"");
        return;
    }
    stage->PictureFile = UcSystem::Utf8ToWide(bench.photo);
    stage->Scale = int(state.range(1));
    std::unique_ptr<ProjectRecord> project = GatherProject(bench.state);
    std::erase_if(project->Stages, [&](const StageRecord* s) { return !chosenStage(*s); });
    double peak = 0;
    const size_t bytes = ComposeMeasuringPeak(state, *project, peak);
    SetProgramFolder(u"");
    state.SetLabel(std::string(chosen[0]) + "/" + chosen[1] + ", 8000 x 6000 JPEG in Photo Show (400 x 300)");
    state.counters["peak_growth_MB"] = peak;
    state.counters["movie_bytes"] = double(bytes);
}

// `count` stages of the 8000 x 6000 photograph in the example's
// Motion/Spin stage, one after another: the movie holds the picture once,
// so six stages should cost about what one does (time, peak memory and the
// movie's bytes).
void ComposeStagesOfOneLargePhoto(benchmark::State& state) {
    static TLargePhotoProject bench;
    SetProgramFolder(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/"));
    StageRecord* spin = nullptr;
    for (const auto& s : bench.state.LbxText)
        if (s->PictureStage && s->Effect && s->Effect->TemplateName == u"Spin.swf") spin = s.get();
    if (!spin) {
        state.SkipWithError("the example has no Motion/Spin picture stage");
        SetProgramFolder(u"");
        return;
    }
    spin->PictureFile = UcSystem::Utf8ToWide(bench.photo);
    spin->Scale = 100;
    std::unique_ptr<ProjectRecord> project = GatherProject(bench.state);
    const StageRecord* const gathered = *std::find_if(project->Stages.begin(), project->Stages.end(), [](const StageRecord* s) {
        return s->PictureStage && s->Effect && s->Effect->TemplateName == u"Spin.swf";
    });
    project->Stages.assign(size_t(state.range(0)), gathered);
    double peak = 0;
    const size_t bytes = ComposeMeasuringPeak(state, *project, peak);
    SetProgramFolder(u"");
    state.SetLabel(std::to_string(state.range(0)) + " x Motion/Spin at 100 %, 8000 x 6000 JPEG of " +
                   std::to_string(std::filesystem::file_size(bench.photo)) + " bytes, in Photo Show (400 x 300)");
    state.counters["peak_growth_MB"] = peak;
    state.counters["movie_bytes"] = double(bytes);
}

// The shipped example "Photo Show" (400 x 300), whose background effect
// (Modern/Picture Pan) pans its picture clipart/Landscape.jpg, that
// picture also stretched as the background picture and as its
// Motion/Spin stage's picture: the one file in all three uses (1), beside
// three copies of it, one a use (0). The movie holds the one file once, so
// the first should weigh about a third of the pictures' bytes of the
// second.
void ComposeOnePictureInEveryUse(benchmark::State& state) {
    TProjectState shown;
    ReadPhotoShow(shown);
    SetProgramFolder(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/"));
    StageRecord* spin = nullptr;
    for (const auto& s : shown.LbxText)
        if (s->PictureStage && s->Effect && s->Effect->TemplateName == u"Spin.swf") spin = s.get();
    std::unique_ptr<ProjectRecord> project = GatherProject(shown);
    EffectRecord pan;
    if (project->BgEffects.size() == 1 && project->BgEffects.front()) pan = *project->BgEffects.front();
    TEffectParam* panned = nullptr;
    for (TEffectParam& param : pan.Params)
        if (param.Name == u"Bg.Image") panned = &param;
    if (!spin || !panned) {
        state.SkipWithError("the example has no Motion/Spin picture stage or no Picture Pan picture");
        SetProgramFolder(u"");
        return;
    }
    const std::string landscape = std::string(TW_PROGRAM_DIR) + "/clipart/Landscape.jpg";
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("tw-every-use-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    const auto use = [&](int number) {
        if (state.range(0) == 1) return UcSystem::Utf8ToWide(landscape);
        const std::string copy = folder + "/Landscape-" + std::to_string(number) + ".jpg";
        std::filesystem::copy_file(landscape, copy, std::filesystem::copy_options::overwrite_existing);
        return UcSystem::Utf8ToWide(copy);
    };
    panned->Value = use(1);
    spin->PictureFile = use(2);
    spin->PlacementMode = pmStretch;
    BgImageRecord background;
    background.FileName = use(3);
    background.PositionMode = pmStretch;
    project->BgEffects = {&pan};
    project->PicturesOn = true;
    project->Pictures = {&background};
    double peak = 0;
    const size_t bytes = ComposeMeasuringPeak(state, *project, peak);
    std::filesystem::remove_all(folder);
    SetProgramFolder(u"");
    state.SetLabel(std::string(state.range(0) == 1 ? "one file" : "three copies") +
                   " of clipart/Landscape.jpg (" + std::to_string(std::filesystem::file_size(landscape)) +
                   " bytes) as background picture, Picture Pan's and Motion/Spin stage's, in Photo Show (400 x 300)");
    state.counters["peak_growth_MB"] = peak;
    state.counters["movie_bytes"] = double(bytes);
}

// What grows with a project, each kind a row per count.
enum TGrowth { gStages, gTimedStages, gStyles, gTemplates, gPictures, gLinks, gCharacters, gBgPictures, gBgEffects };
const char* const kGrowthNames[] = {"stages",     "timed stages", "styles",     "templates",         "pictures",
                                    "links",      "characters",   "background pictures", "background effects"};

// The shipped program folder's templates, with copies of the shipped text
// templates for the templates row, and a small photograph (made by ffmpeg).
struct TGrowthFolder {
    std::string folder, photo;
    std::vector<std::string> textTemplates;  // "<theme>/<file>" below text/

    TGrowthFolder() {
        folder = (std::filesystem::temp_directory_path() / ("tw-growth-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(folder);
        for (const char* kind : {"text", "image", "background", "preloader"})
            std::filesystem::copy(std::string(TW_PROGRAM_DIR) + "/" + kind, folder + "/" + kind,
                                  std::filesystem::copy_options::recursive);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder + "/text"))
            if (entry.path().extension() == ".swf")
                textTemplates.push_back(entry.path().parent_path().filename().string() + "/" +
                                        entry.path().filename().string());
        std::sort(textTemplates.begin(), textTemplates.end());
        photo = folder + "/photo.jpg";
        if (std::system(("ffmpeg -v error -f lavfi -i testsrc2=size=160x120 -frames:v 1 -y '" + photo + "'").c_str()) != 0)
            std::fprintf(stderr, "ffmpeg made no photograph\n");
    }
    ~TGrowthFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The folder of copies of the shipped text templates, count of them.
    void CopyTemplates(int count) {
        const std::string copies = folder + "/text/Copies";
        if (std::filesystem::exists(copies + "/" + std::to_string(count - 1) + ".swf")) return;
        std::filesystem::create_directories(copies);
        for (int i = 0; i < count; ++i)
            std::filesystem::copy_file(folder + "/text/" + textTemplates[size_t(i) % textTemplates.size()],
                                       copies + "/" + std::to_string(i) + ".swf",
                                       std::filesystem::copy_options::overwrite_existing);
    }
};

TGrowthFolder& GrowthFolder() {
    static TGrowthFolder folder;
    return folder;
}

// A project of count of one growing kind, the rest as small as a movie is.
struct TGrowthProject {
    std::vector<std::unique_ptr<FontStyleRecord>> styles;
    std::vector<std::unique_ptr<EffectRecord>> effects;
    std::vector<std::unique_ptr<StageRecord>> stages;
    std::vector<std::unique_ptr<BgImageRecord>> pictures;
    ProjectRecord project;

    std::unique_ptr<EffectRecord> Declared(const std::string& kind, const std::string& theme, const std::string& file) {
        std::unique_ptr<EffectRecord> effect;
        const WideString path = UcSystem::Utf8ToWide(GrowthFolder().folder + "/" + kind + "/" + theme + "/" + file);
        if (!ReadParamsDefine(path, effect)) effect = std::make_unique<EffectRecord>();
        effect->ThemeName = UcSystem::Utf8ToWide(theme);
        effect->TemplateName = UcSystem::Utf8ToWide(file);
        return effect;
    }
    StageRecord& AddTextStage(const EffectRecord& effect, const WideString& runs) {
        auto stage = std::make_unique<StageRecord>();
        stage->Effect = std::make_unique<EffectRecord>(effect);
        stage->FormattedText = u"<Txt.StrFormatedText><Txt.StrLine>" + runs + u"</Txt.StrLine></Txt.StrFormatedText>";
        stage->Duration = 1;
        stage->EnterTime = 0.5f * float(stages.size());
        project.Stages.push_back(stage.get());
        stages.push_back(std::move(stage));
        return *stages.back();
    }
    static WideString Run(const WideString& style, const WideString& text) {
        return u"<StrText format=\"" + style + u"\">" + text + u"</StrText>";
    }

    TGrowthProject(TGrowth kind, int count) {
        project.Width = 550;
        project.Height = 400;
        project.FrameRate = 24;
        project.Compress = true;
        project.BgKind = bkSolid;
        project.OneByOne = kind != gTimedStages;
        const char16_t* faces[] = {u"DejaVu Sans", u"DejaVu Serif", u"DejaVu Sans Mono"};
        const int styleCount = kind == gStyles ? count : 1;
        for (int i = 0; i < styleCount; ++i) {
            auto style = std::make_unique<FontStyleRecord>();
            style->Name = i == 0 ? WideString(u"default") : u"style" + UcSystem::Utf8ToWide(std::to_string(i));
            style->FontName = faces[i % 3];
            style->Size = 40;
            project.FontStyles.push_back(style.get());
            styles.push_back(std::move(style));
        }
        project.FontXml = BuildFontXml(project.FontStyles);
        const std::unique_ptr<EffectRecord> fade = Declared("text", "Basic", "Fade.swf");
        const auto letter = [](int i) { return WideString(1, char16_t(u'A' + i % 26)); };
        switch (kind) {
        case gStages:
        case gTimedStages:
            for (int i = 0; i < count; ++i) AddTextStage(*fade, Run(u"default", letter(i)));
            break;
        case gStyles:
            // Three stages whose runs cycle through every style.
            for (int s = 0; s < 3; ++s) {
                WideString runs;
                for (int i = s; i < count; i += 3) runs += Run(styles[size_t(i)]->Name, letter(i));
                AddTextStage(*fade, runs);
            }
            break;
        case gTemplates: {
            GrowthFolder().CopyTemplates(count);
            for (int i = 0; i < count; ++i) {
                const std::unique_ptr<EffectRecord> copy = Declared("text", "Copies", std::to_string(i) + ".swf");
                AddTextStage(*copy, Run(u"default", letter(i)));
            }
            break;
        }
        case gPictures: {
            const std::unique_ptr<EffectRecord> picture = Declared("image", "Basic", "Fade.swf");
            for (int i = 0; i < count; ++i) {
                StageRecord& stage = AddTextStage(*picture, u"");
                stage.PictureStage = true;
                stage.PictureFile = UcSystem::Utf8ToWide(GrowthFolder().photo);
                stage.Left = (i * 37) % 400;
                stage.Top = (i * 23) % 300;
                stage.PlacementMode = pmCustom;
            }
            break;
        }
        case gLinks:
            for (int i = 0; i < count; ++i) {
                StageRecord& stage = AddTextStage(*fade, Run(u"default", letter(i)));
                stage.HasUrl = true;
                stage.UrlAddress = u"https://example.com/page" + UcSystem::Utf8ToWide(std::to_string(i));
                stage.UrlTarget = u"_blank";
            }
            break;
        case gCharacters: {
            WideString text;
            for (int i = 0; i < count; ++i) text += char16_t(0x41 + i % 26 + (i % 3 == 0 ? 0x20 : 0));
            AddTextStage(*fade, Run(u"default", text));
            break;
        }
        case gBgPictures:
            project.PicturesOn = true;
            for (int i = 0; i < count; ++i) {
                auto picture = std::make_unique<BgImageRecord>();
                picture->FileName = UcSystem::Utf8ToWide(GrowthFolder().photo);
                picture->PositionMode = pmCustom;
                picture->Left = (i * 37) % 400;
                picture->Top = (i * 23) % 300;
                project.Pictures.push_back(picture.get());
                pictures.push_back(std::move(picture));
            }
            AddTextStage(*fade, Run(u"default", u"A"));
            break;
        case gBgEffects: {
            const char* const backgrounds[][2] = {
                {"Classic", "Starfield.swf"}, {"Classic", "Gradient Sweep.swf"}, {"Modern", "Bubbles.swf"}};
            project.BgEffectsOn = true;
            project.SeveralBgEffects = true;
            for (int i = 0; i < count; ++i) {
                effects.push_back(Declared("background", backgrounds[i % 3][0], backgrounds[i % 3][1]));
                project.BgEffects.push_back(effects.back().get());
            }
            AddTextStage(*fade, Run(u"default", u"A"));
            break;
        }
        }
    }
};

void ComposeGrowing(benchmark::State& state) {
    const auto kind = TGrowth(state.range(0));
    const int count = int(state.range(1));
    TGrowthFolder& folder = GrowthFolder();
    SetProgramFolder(UcSystem::Utf8ToWide(folder.folder + "/"));
    TGrowthProject grown(kind, count);
    double peak = 0;
    size_t bytes = 0;
    std::vector<uint8_t> movie;
    const std::clock_t start = std::clock();
    try {
        bytes = ComposeMeasuringPeak(state, grown.project, peak, &movie);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    SetProgramFolder(u"");
    state.SetLabel(std::to_string(count) + " " + kGrowthNames[kind]);
    state.counters["movie_MB"] = double(bytes) / (1 << 20);
    state.counters["peak_growth_MB"] = peak;
    state.counters["peak_per_movie_byte"] = bytes > 0 ? peak * (1 << 20) / double(bytes) : 0;
    // Against the reference: how many times deflating the body the compose
    // took (it deflates the body itself once or twice).
    const double reference = DeflateReferenceSeconds(movie);
    state.counters["ref_deflate_s"] = reference;
    state.counters["x_deflate"] = reference > 0 ? seconds / reference : 0;
}

BENCHMARK(ComposeTwentyStages)->Unit(benchmark::kMillisecond);
BENCHMARK(ComposeLetterStages)->Arg(2000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ComposeLetterStages)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ComposePictureAtScale)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(WeighLetterStages)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(RefuseLongAviLetterStages)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReferenceReadFadeDeclaration)->Unit(benchmark::kMillisecond);
BENCHMARK(ReferenceZlibBody)->Unit(benchmark::kMillisecond);
// {template (0 Basic/Fade, 1 Motion/Spin), Scale}
BENCHMARK(ComposeLargePhotoAtScale)->ArgsProduct({{0, 1}, {115, 150}})->Unit(benchmark::kMillisecond);
BENCHMARK(ComposeStagesOfOneLargePhoto)->Arg(1)->Arg(6)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ComposeOnePictureInEveryUse)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

// The growth rows: 200 and 2,000 of each kind, and 20,000 of those a
// movie's character identifiers hold (each picture stage, template copy
// and background effect takes several), unless TW_BENCH_SHORT is set.
void RegisterGrowthRows() {
    const char* shortRun = std::getenv("TW_BENCH_SHORT");
    const bool full = shortRun == nullptr || *shortRun == '\0' || std::string(shortRun) == "0";
    for (int kind = gStages; kind <= gBgEffects; ++kind) {
        const bool many = kind != gTemplates && kind != gPictures && kind != gBgPictures && kind != gBgEffects;
        for (int count : {200, 2000, 20000}) {
            if (count == 20000 && (!full || !many)) continue;
            benchmark::RegisterBenchmark("ComposeGrowing", ComposeGrowing)
                ->Args({kind, count})
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RegisterGrowthRows();
    TRatioReporter reporter(std::vector<std::pair<std::string, std::string>>{
        {"ComposeTwentyStages", "ReferenceZlibBody"},
        {"ComposePictureAtScale/1000", "ComposePictureAtScale/100"},
        {"ComposeLetterStages/20000/iterations:1", "ComposeLetterStages/2000/iterations:3"},
        {"WeighLetterStages/2000", "ReferenceReadFadeDeclaration"},
        {"WeighLetterStages/20000", "ReferenceReadFadeDeclaration"},
        {"RefuseLongAviLetterStages/20000", "ReferenceReadFadeDeclaration"},
        {"ComposeLargePhotoAtScale/0/115", "ComposeLargePhotoAtScale/0/150"},
        {"ComposeLargePhotoAtScale/1/115", "ComposeLargePhotoAtScale/1/150"},
        {"ComposeStagesOfOneLargePhoto/6/iterations:3", "ComposeStagesOfOneLargePhoto/1/iterations:3"},
        {"ComposeOnePictureInEveryUse/1/iterations:3", "ComposeOnePictureInEveryUse/0/iterations:3"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("Ran on: the templates of %s; %s\n", TW_PROGRAM_DIR, AllowedCpusAndLoad().c_str());
    return 0;
}
