// GIF and AVI export of what users make, each printed as the ratio of the
// export's real time to the movie's own duration (under 1: the export is
// faster than the movie plays). The rows:
//   Circles: a banner-sized movie (60 s at 30 frames per second, 640 x 480,
//     a gradient background and four soft circles that move every frame),
//     made by the movie builder with the capture's end command in its last
//     frame;
//   Example/<name>: each shipped example project as it stands;
//   Background/<theme>/<name>, Text/<theme>/<name>, Picture/<theme>/<name>:
//     each shipped background effect at its own values, and each shipped
//     text and picture effect (over a plain colour), alone in a 640 x 480,
//     30 fps project: a stage shown for 10 s, a background captured as a
//     movie without stages is, for 500 frames;
//   TenTextsOverBubbles: 60 s, 640 x 480, 30 fps, ten text stages each with
//     another shipped text effect, over the shipped Bubbles background with
//     40 bubbles;
//   GradientTextsOverBubbles: the same in 48-point text filled with a
//     linear gradient.
// Every movie is composed before the timing; only the capture and the
// writing are timed. The work runs in the player's processes as much as in
// this one, so times are wall-clock, and each row also prints the CPU each
// process took per frame (this program, Node, the browser, its renderer, its
// GPU process, its other helpers), the peak memory of each, and the growth
// of this process's peak memory, with the load average at the row's end.
//
// Pin it to two cores as a user's machine has them (two that nobody else
// uses):
//   taskset -c 6,7 build/release/bench/export_bench
// --rows=<regex> (or --benchmark_filter) picks rows by name, e.g.
// --rows='Bubbles|Wave'. TW_EXPORT_SECONDS shortens the two 60 s movies and
// TW_ROW_SECONDS the 10 s ones, for a quicker look at the same ratios;
// TW_EXPORT_KEEP=<folder> keeps the files written and their movies,
// TW_EXPORT_FRAMES=<folder> the frames captured, and TW_PLAYER_PROFILE
// (platform/player/player.mjs) adds where the page's time went.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_utils.h"
#include "app/project.h"
#include "app/project_file.h"
#include "app/publish_image.h"
#include "app/style_runs.h"
#include "app/templates.h"
#include "bench/player_start.h"
#include "movie/action_script.h"
#include "movie/flash_movie.h"
#include "movie/shapes.h"
#include "movie/sprites.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 640, kHeight = 480, kRate = 30;

int SecondsFrom(const char* variable, int fallback) {
    const char* text = std::getenv(variable);
    const int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 && value <= 600 ? value : fallback;
}
int LongSeconds() { return SecondsFrom("TW_EXPORT_SECONDS", 60); }
int RowSeconds() { return SecondsFrom("TW_ROW_SECONDS", 10); }

std::string ProgramDir() { return TW_PROGRAM_DIR; }

// ---- the processes' CPU and memory

// What one process has used so far: CPU in seconds, peak resident memory.
struct TProcessUse {
    std::string Kind;
    double Cpu = 0;
    double PeakMb = 0;
};

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The kind of a process below this one: Node, or one of the browser's.
std::string KindOf(int pid) {
    if (pid == ::getpid()) return "program";
    std::string command = ReadWhole("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    const std::string exe = command.substr(0, command.find(' '));
    if (exe.find("node") != std::string::npos) return "node";
    if (command.find("--type=renderer") != std::string::npos) return "renderer";
    if (command.find("--type=gpu-process") != std::string::npos) return "gpu";
    if (command.find("--type=") != std::string::npos) return "helpers";
    if (exe.find("chrom") != std::string::npos) return "browser";
    return "helpers";
}

// This process and every process below it, by process id.
std::map<int, TProcessUse> ProcessUse() {
    std::map<int, int> parents;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadWhole(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        int parent = 0;
        fields >> state >> parent;
        parents[std::stoi(name)] = parent;
    }
    std::map<int, TProcessUse> use;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    for (const auto& [pid, parent] : parents) {
        bool mine = false;
        for (int p = pid, hops = 0; p > 1 && hops < 64; ++hops) {
            if (p == ::getpid()) {
                mine = true;
                break;
            }
            auto up = parents.find(p);
            if (up == parents.end()) break;
            p = up->second;
        }
        if (!mine) continue;
        const std::string base = "/proc/" + std::to_string(pid);
        const std::string stat = ReadWhole(base + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        unsigned long long user = 0, system = 0;
        // Fields 3 to 13, then the user and system ticks (14 and 15).
        for (int i = 3; i <= 13; ++i) fields >> field;
        fields >> user >> system;
        TProcessUse u;
        u.Kind = KindOf(pid);
        u.Cpu = double(user + system) / double(ticks);
        std::istringstream status(ReadWhole(base + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) u.PeakMb = std::atof(line.c_str() + 6) / 1024.0;
        use[pid] = u;
    }
    return use;
}

// Starts each process's peak memory afresh, so that a row's peak is its own.
void ResetPeaks(const std::map<int, TProcessUse>& use) {
    for (const auto& entry : use) {
        std::ofstream out("/proc/" + std::to_string(entry.first) + "/clear_refs");
        out << "5";
    }
}

const char* const kKinds[] = {"program", "node", "browser", "renderer", "gpu", "helpers"};

// The threads of the browser's GPU process that llvmpipe rasterises in.
int LlvmpipeThreads(const std::map<int, TProcessUse>& use) {
    int threads = 0;
    for (const auto& [pid, u] : use) {
        if (u.Kind != "gpu") continue;
        std::error_code error;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
            if (ReadWhole(task.path().string() + "/comm").rfind("llvmpipe", 0) == 0) ++threads;
    }
    return threads;
}

// A field of the player's ready line, a string's text or a number as
// written ("" when absent or null).
std::string ReadyField(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    size_t at = line.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    const bool text = line.compare(at, 1, "\"") == 0;
    at += text ? 1 : 0;
    const size_t end = text ? line.find('"', at) : line.find_first_of(",}", at);
    const std::string value = end == std::string::npos ? "" : line.substr(at, end - at);
    return value == "null" && !text ? "" : value;
}

// What the rows run on: the browser, the GL a page gets, the player's
// renderer for the capture, the cores this process may use.
std::string RunsOn() {
    std::string line;
    try {
        line = TPlayerHarness::Shared().ReadyLine();
    } catch (const EPlayerError&) {
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    const char* renderer = std::getenv("TW_PLAYER_RENDERER");
    const char* threads = std::getenv("LP_NUM_THREADS");
    const std::string mesa = ReadyField(line, "mesa");
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Runs on: Chromium %s, Ruffle %s, the page's GL renderer \"%s\" (%s), Mesa %s; the capture draws with "
                  "the player's %s renderer; LP_NUM_THREADS %s; %d cores allowed of %ld; player start %s ms",
                  ReadyField(line, "browser").c_str(), ReadyField(line, "ruffle").c_str(),
                  ReadyField(line, "renderer").c_str(), ReadyField(line, "gl").c_str(), mesa.empty() ? "none" : mesa.c_str(),
                  renderer != nullptr && *renderer != '\0' ? renderer : "canvas (the capture's own)",
                  threads != nullptr ? threads : "unset", cores, ::sysconf(_SC_NPROCESSORS_ONLN),
                  ReadyField(line, "ms").c_str());
    return text;
}

// ---- the rows' movies

// A project file's text: the blank project's options with these lines in
// place of its own (and any further lines added). A background effect of
// the row's own (lines that count its parameters) takes none of the blank
// project's background's parameters.
std::string ProjectText(const std::map<std::string, std::string>& lines) {
    std::istringstream blank(ReadWhole(ProgramDir() + "/default.ini"));
    std::string text;
    std::map<std::string, std::string> rest = lines;
    const bool ownBackground = lines.count("BGMOVIE_I_PARAMS0") > 0;
    for (std::string line; std::getline(blank, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t equals = line.find('=');
        const std::string key = equals == std::string::npos ? "" : line.substr(0, equals);
        if (ownBackground && key.rfind("BGMOVIE_PARAM_", 0) == 0) continue;
        auto replaced = rest.find(key);
        if (replaced != rest.end()) {
            text += key + "=" + replaced->second + "\r\n";
            rest.erase(replaced);
        } else {
            text += line + "\r\n";
        }
    }
    for (const auto& [key, value] : rest) text += key + "=" + value + "\r\n";
    return text;
}

std::map<std::string, std::string> StageSize() {
    return {{"I_WIDTH", std::to_string(kWidth)}, {"I_HEIGHT", std::to_string(kHeight)},
            {"I_FRAMERATE", std::to_string(kRate)}, {"B_BGMOVIE", "0"}, {"I_FONTFORMATS", "1"},
            {"FONT_I_FONTSIZE0", "40"}, {"FONT_B_FONTBOLD0", "1"}};
}

void AddStage(std::map<std::string, std::string>& lines, int index, const std::string& theme,
              const std::string& name, bool picture, double seconds, const std::string& text) {
    const std::string n = std::to_string(index);
    lines["I_DYNAMICSTAGES"] = std::to_string(index + 1);
    lines["DYNAMICTEXTS_STR_THEME" + n] = theme;
    lines["DYNAMICTEXTS_STR_TEMPLATE" + n] = name;
    lines["DYNAMICTEXTS_I_PARAMS" + n] = "0";
    lines["DYNAMICTEXTS_B_IMAGE" + n] = picture ? "1" : "0";
    lines["DYNAMICTEXTS_STR_IMAGEFILE" + n] = picture ? "clipart/Landscape.jpg" : "";
    lines["DYNAMICTEXTS_STR_FORMATEDTEXT" + n] =
        picture ? "" : "<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">" + text +
                           "</StrText></Txt.StrLine></Txt.StrFormatedText>";
    lines["DYNAMICTEXTS_F_STAGEDURATION" + n] = TimeToText(float(seconds));
    lines["DYNAMICTEXTS_B_LEAVEFROMBEGIN" + n] = "1";
}

void AddBackground(std::map<std::string, std::string>& lines, const std::string& theme, const std::string& name) {
    lines["B_BGMOVIE"] = "1";
    lines["B_BGMOVIE_MULTIPLE"] = "0";
    lines["I_BGMOVIE"] = "1";
    lines["BGMOVIE_STR_THEME0"] = theme;
    lines["BGMOVIE_STR_TEMPLATE0"] = name;
    // The template's own values, not the blank project's background's.
    lines["BGMOVIE_I_PARAMS0"] = "0";
}

// Gives each text stage the horizontal adjustment the text input gives a
// new one: minus half its widest line in style 0 ("default"), so that its
// block stands in the middle of the movie as a user's stage does (the
// project lines above leave it 0, which puts the block's left edge there).
void CentreTextStages(TProjectState& state) {
    if (state.CmbFontFormat.empty()) return;
    const FontStyleRecord& style = *state.CmbFontFormat[0];
    for (const auto& stage : state.LbxText) {
        if (stage->PictureStage) continue;
        const std::optional<TStyledLines> lines =
            ReadStyledLines(stage->FormattedText, [](const WideString&) { return 0; });
        if (!lines) continue;
        int widest = 0;
        for (const auto& runs : *lines) {
            WideString text;
            for (const TStyledRun& run : runs) text += run.Text;
            widest = std::max(widest, MeasureStyleTextWidth(style, text));
        }
        stage->HorzAdjust = -widest / 2;
    }
}

// One row: its name and its movie, composed for both exports.
struct TRow {
    std::string Name;
    std::string Movie;
    int Width = kWidth, Height = kHeight, Rate = kRate;
    int Stages = 1;
};

struct TFixture {
    std::string dir;
    std::vector<TRow> rows;

    TFixture() {
        dir = (fs::temp_directory_path() / "tw-export-bench-XXXXXX").string();
        if (::mkdtemp(dir.data()) == nullptr) {
            dir.clear();
            return;
        }
        rows.push_back(Circles());
        if (!fs::exists(ProgramDir() + "/default.ini")) {
            std::fprintf(stderr, "no shipped content in %s: only the circles are measured\n", ProgramDir().c_str());
            return;
        }
        SetProgramFolder(UcSystem::Utf8ToWide(ProgramDir() + "/"));
        std::vector<fs::path> examples;
        for (const auto& entry : fs::directory_iterator(ProgramDir() + "/examples"))
            if (entry.path().extension() == ".ini") examples.push_back(entry.path());
        std::sort(examples.begin(), examples.end());
        for (const fs::path& file : examples) FromText("Example/" + file.stem().string(), ReadWhole(file.string()));

        const int seconds = RowSeconds();
        for (const auto& [kind, folder] : {std::pair<std::string, std::string>{"Background", "background"},
                                           {"Text", "text"},
                                           {"Picture", "image"}}) {
            for (const auto& [theme, name] : Templates(folder)) {
                std::map<std::string, std::string> lines = StageSize();
                TRow row;
                if (kind == "Background") {
                    // Captured for the frames a movie without stages is.
                    AddBackground(lines, theme, name + ".swf");
                    row.Stages = 0;
                } else {
                    // The stage's own entrance and exit come on top of its
                    // time shown: about a second.
                    AddStage(lines, 0, theme, name + ".swf", kind == "Picture", std::max(1, seconds - 1),
                             "Shipped effects, " + name);
                }
                row.Name = kind + "/" + theme + "/" + name;
                FromText(row.Name, ProjectText(lines), row, true);
            }
        }

        // Ten text stages, each another effect, shown one after another.
        std::map<std::string, std::string> lines = StageSize();
        AddBackground(lines, "Modern", "Bubbles.swf");
        lines["BGMOVIE_I_PARAMS0"] = "1";
        lines["BGMOVIE_PARAM_STR_NAME0_0"] = "Bg.Count";
        lines["BGMOVIE_PARAM_STR_VALUE0_0"] = "40";
        int index = 0;
        for (const auto& [theme, name] : Templates("text")) {
            if (index == 10) break;
            AddStage(lines, index, theme, name + ".swf", false, std::max(0.0, LongSeconds() / 10.0 - 1),
                     "Stage " + std::to_string(index + 1) + ": " + name);
            ++index;
        }
        FromText("TenTextsOverBubbles", ProjectText(lines), {}, true);

        // The same stages in 48-point text shaded across by a gradient.
        lines["FONT_I_FONTSIZE0"] = "48";
        lines["FONT_I_FILLSTYLE0"] = "1";
        FromText("GradientTextsOverBubbles", ProjectText(lines), {}, true);
    }
    ~TFixture() {
        std::error_code ignored;
        if (!dir.empty()) fs::remove_all(dir, ignored);
    }

    // The shipped templates of a kind as (theme, name), in sorted order.
    std::vector<std::pair<std::string, std::string>> Templates(const std::string& folder) const {
        std::vector<std::pair<std::string, std::string>> found;
        std::error_code error;
        for (const auto& theme : fs::directory_iterator(ProgramDir() + "/" + folder, error)) {
            if (!theme.is_directory()) continue;
            for (const auto& file : fs::directory_iterator(theme.path()))
                if (file.path().extension() == ".swf")
                    found.emplace_back(theme.path().filename().string(), file.path().stem().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // The project as the application opens it, composed as its export does.
    // Rows the bench writes (centred) have their text stages centred as the
    // text input would have made them.
    void FromText(const std::string& name, const std::string& text, TRow row = {}, bool centred = false) {
        try {
            TProjectState state;
            ScanTemplates(state);
            TProjectReadProblems problems;
            ReadProjectText(text, state, &problems);
            for (const WideString& problem : problems)
                std::fprintf(stderr, "%s: %s\n", name.c_str(), UcSystem::WideToUtf8(problem).c_str());
            if (centred) CentreTextStages(state);
            std::unique_ptr<ProjectRecord> project = GatherProject(state);
            row.Name = name;
            row.Movie = dir + "/row" + std::to_string(rows.size()) + ".swf";
            row.Width = project->Width;
            row.Height = project->Height;
            row.Rate = project->FrameRate;
            if (!project->Stages.empty()) row.Stages = int(project->Stages.size());
            TComposeOptions compose;
            compose.EndFrameCommand = kEndFrameCommand;
            ProjectRecord once = *project;
            once.LoopLimited = true;
            once.LoopCount = 1;
            once.CloseUrlOn = false;
            ComposeMovie(once, UcSystem::Utf8ToWide(row.Movie), compose);
            rows.push_back(row);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
        }
    }

    TRow Circles() {
        TRow row;
        row.Name = "Circles";
        row.Movie = dir + "/banner.swf";
        TFlashMovie m(0, 0, kWidth, kHeight, float(kRate), true);
        m.SetVersion(8);
        TFlashShape* background = m.AddRectangle(0, 0, kWidth, kHeight);
        background->AddLinearGradientColors({SWFRGBA(0x10, 0x30, 0x70, 255), SWFRGBA(0x90, 0xC0, 0xF0, 255),
                                             SWFRGBA(0xF0, 0xE0, 0x90, 255)},
                                            30);
        m.PlaceObject(background, 1);
        const uint32_t colours[] = {0x3050E0, 0x20C040, 0xE04020, 0x10A0F0};
        TFlashShape* circles[4];
        for (int c = 0; c < 4; ++c) {
            circles[c] = m.AddEllipse(0, 0, 120, 120);
            circles[c]->AddRadialGradient(SWFRGBA(uint8_t(colours[c]), uint8_t(colours[c] >> 8), uint8_t(colours[c] >> 16), 230),
                                          SWFRGBA(255, 255, 255, 40));
        }
        const int frames = kRate * LongSeconds();
        for (int i = 0; i < frames; ++i) {
            for (int c = 0; c < 4; ++c) {
                TFlashPlaceObject* place = i == 0 ? m.PlaceObject(circles[c], uint16_t(2 + c)) : m.PlaceDepth(uint16_t(2 + c));
                // A placement at a depth already taken moves what stands there.
                if (i > 0) place->SetMove(true);
                place->SetTranslate((i * (3 + c) + 150 * c) % (kWidth - 120), (i * (2 + c) + 90 * c) % (kHeight - 120));
            }
            if (i + 1 == frames) {
                m.GetFrameActions().FSCommand(kEndFrameCommand, "");
                m.GetFrameActions().Stop();
            }
            m.ShowFrame();
        }
        m.MakeStream();
        m.SaveToFile(row.Movie);
        return row;
    }
};

TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double LoadAverage() {
    double load = 0;
    std::istringstream(ReadWhole("/proc/loadavg")) >> load;
    return load;
}

// With TW_PLAYER_PROFILE=<file> the player appends, for every capture
// request, where the page's time went; summed over a row, per frame.
std::string PageProfile(int frames) {
    const char* file = std::getenv("TW_PLAYER_PROFILE");
    if (file == nullptr || *file == '\0') return "";
    std::istringstream lines(ReadWhole(file));
    std::ofstream(file, std::ios::trunc);
    const char* const keys[] = {"tickMs", "readMs", "drawsInTicks", "drawsBetween", "clears"};
    double sums[5] = {};
    for (std::string line; std::getline(lines, line);)
        for (int k = 0; k < 5; ++k) {
            const size_t at = line.find(std::string("\"") + keys[k] + "\":");
            if (at != std::string::npos) sums[k] += std::atof(line.c_str() + at + std::strlen(keys[k]) + 3);
        }
    char text[256];
    std::snprintf(text, sizeof text,
                  "\n  in the page per frame: ticks %.1f ms, reads %.1f ms, draw calls %.1f in the ticks, %.2f between, "
                  "clears %.2f",
                  sums[0] / frames, sums[1] / frames, sums[2] / frames, sums[3] / frames, sums[4] / frames);
    return text;
}

// The summary printed after every row has run.
std::vector<std::string>& Summary() {
    static std::vector<std::string> lines;
    return lines;
}

// With stopAfter > 0 the export is stopped, as the Stop button does, that
// many seconds after it starts, from another thread (at any moment of a
// request to the player), and the row says how long the capture took to
// end after it and how long the file's writing took after that.
void Export(benchmark::State& state, const TRow& row, TPublishKind kind, double stopAfter = 0) {
    std::string why;
    if (!TPlayerHarness::Available(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    static TFormPublishImage form;
    TCaptureJob job;
    job.Kind = kind;
    job.MoviePath = UcSystem::Utf8ToWide(row.Movie);
    job.OutputPath = UcSystem::Utf8ToWide(Fixture().dir + "/out" + (kind == pkGIF ? ".gif" : ".avi"));
    job.Width = row.Width;
    job.Height = row.Height;
    job.FramesPerSecond = row.Rate;
    job.StageCount = row.Stages;
    const char* format = kind == pkGIF ? "GIF" : "AVI";
    for (auto _ : state) {
        const long before = PeakKilobytes();
        const std::map<int, TProcessUse> startUse = ProcessUse();
        ResetPeaks(startUse);
        PageProfile(1);  // what earlier requests left
        const auto start = std::chrono::steady_clock::now();
        std::atomic<double> stoppedAt{-1};
        // The first frame's time from the export's start: the movie's load
        // and its measuring through to its end included, as a user waits.
        double firstFrame = -1;
        // TW_EXPORT_FRAMES=<folder> keeps the frames the writer is given, as
        // many as it hands over to be shown (most of them), as one file of
        // rows of 24-bit pixels per row of the table, for frame_encode_bench
        // to encode again (its TW_REPLAY_FRAMES).
        std::ofstream frameDump;
        if (const char* folder = std::getenv("TW_EXPORT_FRAMES"); folder != nullptr && *folder != '\0') {
            std::string name = row.Name + "-" + format + "-" + std::to_string(row.Width) + "x" +
                               std::to_string(row.Height) + ".bgr";
            std::replace(name.begin(), name.end(), '/', '-');
            std::error_code error;
            fs::create_directories(folder, error);
            frameDump.open(fs::path(folder) / name, std::ios::binary | std::ios::trunc);
        }
        form.OnFrame = [&](TFormPublishImage& sender) {
            if (firstFrame < 0)
                firstFrame = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            TBitmap shown;
            if (frameDump.is_open() && sender.TakeShownFrame(shown))
                for (int y = 0; y < shown.Height(); ++y)
                    frameDump.write(reinterpret_cast<const char*>(shown.ScanLine(y)), std::streamsize(shown.Width()) * 3);
        };
        std::thread stopper;
        if (stopAfter > 0)
            stopper = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::duration<double>(stopAfter));
                stoppedAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                form.BtnStopClick();
            });
        TPublishImageResult result;
        try {
            result = ExportMovieImage(form, job);
        } catch (const std::exception& e) {
            // One row refused or failed is said, and the others still run.
            form.OnFrame = nullptr;
            if (stopper.joinable()) stopper.join();
            std::printf("%s %s failed: %s\n", row.Name.c_str(), format, e.what());
            std::fflush(stdout);
            Summary().push_back(row.Name + " " + format + " failed: " + e.what());
            state.SkipWithError(e.what());
            return;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        form.OnFrame = nullptr;
        if (stopper.joinable()) stopper.join();
        if (stopAfter > 0) {
            const double after = seconds - stoppedAt - form.Times().Finish;
            std::printf("%s %s stopped at %.1f s after %d frames: the capture ended %.0f ms after Stop, the file was "
                        "written %.1f s after that\n",
                        row.Name.c_str(), kind == pkGIF ? "GIF" : "AVI", double(stoppedAt), result.Frames, 1000 * after,
                        form.Times().Finish);
            std::fflush(stdout);
            state.SetIterationTime(seconds);
            state.counters["ms after Stop"] = 1000 * after;
            continue;
        }
        state.SetIterationTime(seconds);
        const std::map<int, TProcessUse> endUse = ProcessUse();
        const int frames = std::max(result.Frames, 1);
        const double duration = double(frames) / row.Rate;
        std::map<std::string, double> cpu, peak;
        for (const auto& [pid, use] : endUse) {
            auto was = startUse.find(pid);
            cpu[use.Kind] += use.Cpu - (was != startUse.end() ? was->second.Cpu : 0);
            peak[use.Kind] += use.PeakMb;
        }
        const TCaptureTimes& times = form.Times();
        const double ratio = seconds / duration;
        char line[1024];
        int at = std::snprintf(line, sizeof line, "%-34s %s %5d frames %7.1f s  ratio %5.2f  CPU ms/frame:", row.Name.c_str(),
                               format, result.Frames, seconds, ratio);
        double all = 0;
        for (const char* k : kKinds) {
            at += std::snprintf(line + at, sizeof line - size_t(at), " %s %.1f", k, 1000 * cpu[k] / frames);
            all += cpu[k];
        }
        at += std::snprintf(line + at, sizeof line - size_t(at), " (all %.1f)  peak MB:", 1000 * all / frames);
        for (const char* k : kKinds) at += std::snprintf(line + at, sizeof line - size_t(at), " %s %.0f", k, peak[k]);
        std::snprintf(line + at, sizeof line - size_t(at), "  program grew %.1f MB  load %.1f", double(PeakKilobytes() - before) / 1024.0,
                      LoadAverage());
        std::printf("%s\n  in the capture: first frame after %.2f s; player %.1f ms/frame; writer's thread: pixels %.1f ms, %s %.1f ms; "
                    "after the last frame %.1f s; llvmpipe threads %d%s\n",
                    line, firstFrame, 1000 * times.Player / frames, 1000 * times.Decode / frames,
                    kind == pkGIF ? "GIF encoding" : "AVI palette and work file", 1000 * times.Encode / frames, times.Finish,
                    LlvmpipeThreads(endUse), PageProfile(frames).c_str());
        std::fflush(stdout);
        Summary().push_back(line);
        state.counters["ratio"] = ratio;
        // TW_EXPORT_KEEP=<folder> keeps each row's file there, to compare the
        // pictures of two builds.
        if (const char* keep = std::getenv("TW_EXPORT_KEEP"); keep != nullptr && *keep != '\0') {
            std::string name = row.Name + (kind == pkGIF ? ".gif" : ".avi");
            std::replace(name.begin(), name.end(), '/', '-');
            std::error_code error;
            fs::create_directories(keep, error);
            fs::copy_file(UcSystem::WideToUtf8(job.OutputPath), fs::path(keep) / name, fs::copy_options::overwrite_existing, error);
            // And the movie, to play it again.
            fs::copy_file(row.Movie, fs::path(keep) / (name.substr(0, name.size() - 4) + ".swf"),
                          fs::copy_options::overwrite_existing, error);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // --rows=<regex> is the benchmark's own filter under a shorter name.
    std::vector<std::string> arguments(argv, argv + argc);
    for (std::string& a : arguments)
        if (a.rfind("--rows=", 0) == 0) a = "--benchmark_filter=" + a.substr(7);
    std::vector<char*> pointers;
    for (std::string& a : arguments) pointers.push_back(a.data());
    int count = int(pointers.size());
    benchmark::Initialize(&count, pointers.data());
    TFixture& fixture = Fixture();  // every movie before any timing
    for (const TRow& row : fixture.rows)
        for (TPublishKind kind : {pkGIF, pkAVI})
            benchmark::RegisterBenchmark((row.Name + (kind == pkGIF ? "/GIF" : "/AVI")).c_str(),
                                         [&row, kind](benchmark::State& state) { Export(state, row, kind); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
    // Stop in the middle of the long movies' capture: a tenth of their
    // duration in, which a capture faster than the movie plays has not
    // finished yet.
    for (const TRow& row : fixture.rows)
        if (row.Name == "Circles" || row.Name == "TenTextsOverBubbles")
            for (TPublishKind kind : {pkGIF, pkAVI})
                benchmark::RegisterBenchmark((row.Name + (kind == pkGIF ? "/GIF" : "/AVI") + "/Stop").c_str(),
                                             [&row, kind](benchmark::State& state) {
                                                 Export(state, row, kind, LongSeconds() / 10.0);
                                             })
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kSecond);
    StartSharedPlayer();
    const std::string runsOn = RunsOn();
    std::printf("%s\n", runsOn.c_str());
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nSummary (ratio = export time / movie duration):\n%s\n", runsOn.c_str());
    for (const std::string& line : Summary()) std::printf("%s\n", line.c_str());
    return 0;
}
