// Start-up: the time from starting the program to the screen showing its
// main window (offscreen), beside a bare Qt program that shows an empty
// widget and one that shows the first paint's texts and buttons with Qt's
// own widgets (qt_text_window.cpp), measured in the same run. Each program
// reports its first paint on its standard output; only the time to that
// line counts, not the exit. The program then makes the pages behind the
// first and reads its templates and last project, and says "ready": that
// time is printed beside.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>

#include "ratio_reporter.h"

extern char** environ;

namespace {

// The shared libraries a running process has mapped (each file once).
int MappedLibraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> files;
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string file = line.substr(slash);
        if (file.find(".so") != std::string::npos) files.insert(file);
    }
    return static_cast<int>(files.size());
}

// Starts the program, waits for its "painted" line and returns the seconds
// to it; the program's exit is awaited outside the time.
double TimeToFirstPaint(const char* program, double* cpuSeconds = nullptr, long* minorFaults = nullptr,
                        double* readySeconds = nullptr, int* libraries = nullptr) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char flag[] = "--report-first-paint";
    char* argv[] = {const_cast<char*>(program), flag, nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return -1;
    }
    std::string line;
    char c;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') line += c;
    const auto painted = std::chrono::steady_clock::now();
    if (libraries) *libraries = MappedLibraries(pid);
    // The bare window says nothing more; the program says "ready".
    std::string next;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') next += c;
    const auto ready = std::chrono::steady_clock::now();
    close(pipeFds[0]);
    if (readySeconds) *readySeconds = next == "ready" ? std::chrono::duration<double>(ready - start).count() : -1;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (cpuSeconds)
        *cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (minorFaults) *minorFaults = usage.ru_minflt;
    if (line != "painted" || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(painted - start).count();
}

void Run(benchmark::State& state, const char* program) {
    for (auto _ : state) {
        const double seconds = TimeToFirstPaint(program);
        if (seconds < 0) {
            state.SkipWithError("the program did not report its first paint");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_ProgramFirstPaint(benchmark::State& state) { Run(state, TW_PROGRAM); }
void BM_BareQtFirstPaint(benchmark::State& state) { Run(state, TW_BARE_QT_PROGRAM); }
void BM_QtTextWindowFirstPaint(benchmark::State& state) { Run(state, TW_QT_TEXT_PROGRAM); }

BENCHMARK(BM_BareQtFirstPaint)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtTextWindowFirstPaint)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramFirstPaint)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The programs started in turns, the order turned each round, so a busy
// moment of a shared machine falls on all alike: the median of the rounds'
// ratios, and that of the programs' own processor time (to the exit).
void ReportPairedRatio(int pairs) {
    std::vector<double> wall, programCpu, bareCpu, programFaults, bareFaults, programReady, bareWall, textWall,
        programOverText;
    int libraries[3] = {0, 0, 0};
    const char* const programs[3] = {TW_PROGRAM, TW_BARE_QT_PROGRAM, TW_QT_TEXT_PROGRAM};
    for (int i = 0; i < pairs; ++i) {
        double cpu[3] = {0, 0, 0}, seconds[3] = {0, 0, 0}, ready[3] = {0, 0, 0};
        long faults[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const int which = (i + k) % 3;  // 0: the program, 1: bare Qt, 2: its texts in Qt alone
            // The libraries once, outside the times (reading them delays the exit only).
            seconds[which] = TimeToFirstPaint(programs[which], &cpu[which], &faults[which], &ready[which],
                                              i == 0 ? &libraries[which] : nullptr);
        }
        if (seconds[0] <= 0 || seconds[1] <= 0) continue;
        if (seconds[2] > 0) {
            textWall.push_back(seconds[2] / seconds[1]);
            programOverText.push_back(seconds[0] / seconds[2]);
        }
        wall.push_back(seconds[0] / seconds[1]);
        if (ready[0] > 0) programReady.push_back(ready[0]);
        bareWall.push_back(seconds[1]);
        programCpu.push_back(cpu[0]);
        bareCpu.push_back(cpu[1]);
        programFaults.push_back(double(faults[0]));
        bareFaults.push_back(double(faults[1]));
    }
    if (wall.empty()) return;
    std::printf("program / bare Qt window, %zu pairs in turns: median ratio %.2f (wall), %.2f (processor time)\n",
                wall.size(), Median(wall), Median(programCpu) / std::max(1e-9, Median(bareCpu)));
    std::printf("minor page faults to the exit, median: program %.0f, bare Qt window %.0f\n", Median(programFaults),
                Median(bareFaults));
    std::printf("shared libraries mapped at the first paint: program %d, bare Qt window %d, Qt alone %d\n",
                libraries[0], libraries[1], libraries[2]);
    if (!textWall.empty())
        std::printf("the first paint's texts and buttons in Qt alone / bare Qt window: median ratio %.2f (wall); "
                    "program / them: %.2f\n",
                    Median(textWall), Median(programOverText));
    if (!programReady.empty())
        std::printf("the program's window whole (\"ready\") after %.1f ms, median; the bare window's first paint %.1f ms\n",
                    Median(programReady) * 1e3, Median(bareWall) * 1e3);
}

// The shipped effect templates the program finds beside it: a start without
// them reads none of their declarations and is no user's start.
int ShippedTemplates(const char* program) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(program).parent_path();
    int count = 0;
    for (const char* kind : {"background", "text", "image"}) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder / kind, error), end; !error && it != end; it.increment(error))
            if (it->is_regular_file(error) && it->path().extension() == ".swf") ++count;
    }
    return count;
}

// What the first text of any window costs depends on the machine's fonts:
// fontconfig reads every configuration file at the start, and the toolkit
// registers every face. The bare window shows no text and pays neither.
void PrintFontSetting() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return;
    int files = 0, faces = 0;
    // Only the files read for the configuration, not the templates
    // fontconfig lists beside them.
    FcConfigFileInfoIter it;
    FcConfigFileInfoIterInit(config, &it);
    do {
        FcChar8 *name = nullptr, *description = nullptr;
        FcBool enabled = FcFalse;
        if (FcConfigFileInfoIterGet(config, &it, &name, &description, &enabled) && enabled) ++files;
        FcStrFree(name);
        FcStrFree(description);
    } while (FcConfigFileInfoIterNext(config, &it));
    if (FcFontSet* set = FcConfigGetFonts(config, FcSetSystem)) faces = set->nfont;
    const int version = FcGetVersion();
    std::printf("fonts: %d faces, %d configuration files read (fontconfig %d.%d.%d)\n", faces, files, version / 10000,
                version / 100 % 100, version % 100);
    FcConfigDestroy(config);
}

}  // namespace

int main(int argc, char** argv) {
    // Offscreen unless the caller chose a platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TW_UI_PLATFORM", "qt", 0);
    // A message box would wait for a user: the program logs it instead.
    setenv("TW_UI_MESSAGE_LOG", "/dev/null", 0);
    benchmark::Initialize(&argc, argv);
    const int templates = ShippedTemplates(TW_PROGRAM);
    std::printf("ran on: %s with %d shipped templates beside it\n", TW_PROGRAM, templates);
    PrintFontSetting();
    if (templates == 0) {
        std::fprintf(stderr, "ui_bench: the program's folder holds no shipped templates; build the content target\n");
        return 1;
    }
    TRealTimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& times = reporter.Times();
    if (times.count("BM_ProgramFirstPaint/iterations:10/manual_time") && times.count("BM_BareQtFirstPaint/iterations:10/manual_time"))
        std::printf("program / bare Qt window (time to first paint): %.2f\n",
                    times["BM_ProgramFirstPaint/iterations:10/manual_time"] /
                        times["BM_BareQtFirstPaint/iterations:10/manual_time"]);
    ReportPairedRatio(30);
    benchmark::Shutdown();
    return 0;
}
