// Idle: the processor time the program takes while nothing happens. The
// program is its main window made as the program makes it (the blank
// project without its background movie: a still movie), with the preview
// window showing that movie, hidden (closed), and minimised; beside it a
// bare Qt window of the same toolkit left open (another program, measured
// in the same run), and the same main window previewing a movie that moves,
// to show what playing costs. Each iteration is five seconds of idling; its
// time is the processor time taken meanwhile by the process and every
// process below it (the web engine works in processes of its own), counted
// in nanoseconds from the scheduler's figures of every thread (the counting
// itself left out). The share of a core, the difference to the bare window
// and (when it took any time) the ratio to it are printed after the table.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "app/app_utils.h"
#include "app/program/form_main.h"
#include "app/program/form_preview.h"
#include "bench/offscreen_qt.h"
#include "bench/ratio_reporter.h"
#include "pictures/picture_classes.h"
#include "platform/ui/application.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kIdleMs = 5000;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Processor seconds of the process and every process below it: the sum of
// the run times (nanoseconds) of all their threads. Reading them takes
// time of its own (a scan of /proc, tens of milliseconds under the
// sanitizers), which the calling thread spends: when that thread is in the
// tree, its own time is taken apart, before and after the scan, so that a
// measurement leaves the scans out.
struct TTreeTime {
    double Others = 0;       // every thread but the calling one
    double SelfBefore = 0;   // the calling thread's, as the scan starts
    double SelfAfter = 0;    // and as it ends
};

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

TTreeTime TreeCpuTime(pid_t root) {
    TTreeTime time;
    time.SelfBefore = ThreadCpuSeconds();
    const std::string self = std::to_string(gettid());
    std::map<pid_t, pid_t> parent;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadFile(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        long ppid = 0;
        fields >> state >> ppid;
        parent[pid_t(std::stol(name))] = pid_t(ppid);
    }
    for (const auto& [pid, up] : parent) {
        bool below = false;
        for (pid_t p = pid; p > 1 && !below; p = parent.count(p) ? parent[p] : 0) below = p == root;
        if (!below) continue;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            if (pid == ::getpid() && task.path().filename() == self) continue;
            unsigned long long ns = 0;
            std::istringstream(ReadFile(task.path() / "schedstat")) >> ns;
            time.Others += double(ns) / 1e9;
        }
    }
    time.SelfAfter = ThreadCpuSeconds();
    return time;
}

// Times each iteration as the processor time the tree below root takes
// while idle() lets kIdleMs go by.
void Measure(benchmark::State& state, pid_t root, const std::function<void()>& idle) {
    const bool inside = root == ::getpid();
    double taken = 0;
    for (auto _ : state) {
        const TTreeTime before = TreeCpuTime(root);
        idle();
        const TTreeTime after = TreeCpuTime(root);
        const double seconds = after.Others - before.Others + (inside ? after.SelfBefore - before.SelfAfter : 0);
        taken += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["core%"] = 100 * taken / (double(state.iterations()) * kIdleMs / 1000.0);
}

// Runs the program's loop for ms, or until done holds.
void Wait(int ms, const std::function<bool()>& done) {
    bool over = false;
    TTimer timer(nullptr);
    timer.SetInterval(uint32_t(ms));
    timer.OnTimer = [&](TComponent*) { over = true; };
    timer.SetEnabled(true);
    Application().Backend().RunUntil([&] { return over || done(); });
}

// The program's main window on a fresh profile whose last project is the
// blank one without its background movie; the first activation's preview
// shows it.
struct TBenchProgram {
    fs::path folder;
    std::unique_ptr<TFormMain> main;
    bool loaded = false;

    TBenchProgram() {
        folder = fs::temp_directory_path() / ("tw-idle-bench-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        // A message box would wait for a click: its text goes here instead.
        setenv("TW_UI_MESSAGE_LOG", (folder / "messages.log").c_str(), 1);
        SetProgramFolder(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/"));
        const std::string blank = ReadFile(fs::path(TW_PROGRAM_DIR) / "default.ini");
        const fs::path config = UcSystem::WideToUtf8(TFormMain::ConfigFile());
        fs::create_directories(config.parent_path());
        std::ofstream(config, std::ios::binary) << std::regex_replace(blank, std::regex("B_BGMOVIE=1"), "B_BGMOVIE=0");

        RegisterPictureClasses();
        main = std::make_unique<TFormMain>(nullptr);
        Application().MainForm = main.get();
        main->OnShowUpdate = [] {};
        main->FormCreate();
        main->Show();
        Wait(5000, [this] { return main->Preview() != nullptr; });
        if (!main->Preview()) main->BuildPreview();  // no activation came
        WaitForMovie();
    }
    ~TBenchProgram() {
        main.reset();
        Application().MainForm = nullptr;
        SetProgramFolder(u"");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    TFormPreview* Preview() const { return main->Preview(); }

    void WaitForMovie() {
        loaded = false;
        if (!Preview()) return;
        TShockwaveFlashWindow& player = *Preview()->ShockwaveFlashExPlayer;
        Wait(60'000, [&] { return player.ReadyState() == psLoaded; });
        loaded = player.ReadyState() == psLoaded;
        Wait(1000, [] { return false; });  // its first frames drawn
    }
};

std::unique_ptr<TBenchProgram> gProgram;

TBenchProgram& Program() {
    if (!gProgram) gProgram = std::make_unique<TBenchProgram>();
    return *gProgram;
}

void Idle(benchmark::State& state, const std::function<void(TBenchProgram&)>& arrange) {
    TBenchProgram& program = Program();
    if (!program.loaded) {
        state.SkipWithError("the preview did not load the project's movie");
        return;
    }
    arrange(program);
    // Settled: after a load the engine goes on compiling the player's code
    // in the background for some seconds, a cost of the load, not of idling.
    Wait(5000, [] { return false; });
    Measure(state, ::getpid(), [] { Wait(kIdleMs, [] { return false; }); });
    program.Preview()->SetMinimized(false);
    program.Preview()->Show();
    Wait(1000, [] { return false; });
}

void ProgramPreviewStillMovie(benchmark::State& state) {
    Idle(state, [](TBenchProgram&) {});
}
void ProgramPreviewHidden(benchmark::State& state) {
    Idle(state, [](TBenchProgram& program) { program.Preview()->Hide(); });
}
void ProgramPreviewMinimised(benchmark::State& state) {
    Idle(state, [](TBenchProgram& program) { program.Preview()->SetMinimized(true); });
}
// The blank project as it ships: its background movie moves all the time.
void ProgramPreviewMovingMovie(benchmark::State& state) {
    Idle(state, [](TBenchProgram& program) {
        program.main->ReadProjectFile(GetProgramFolder() + u"default.ini");
        program.main->BuildPreview();
        program.WaitForMovie();
    });
}

// The reference: a bare Qt program showing an empty widget, left open.
void BareQtWindow(benchmark::State& state) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string program = TW_BARE_QT_PROGRAM;
    char stay[] = "--stay";
    char* argv[] = {program.data(), stay, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string line;
    char c;
    while (spawned == 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n') line += c;
    close(pipeFds[0]);
    if (spawned != 0 || line != "painted") {
        state.SkipWithError("the bare Qt window did not show");
        if (spawned == 0) waitpid(pid, nullptr, 0);
        return;
    }
    usleep(1'000'000);  // settled
    Measure(state, pid, [] { usleep(kIdleMs * 1000); });
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

BENCHMARK(BareQtWindow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ProgramPreviewStillMovie)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ProgramPreviewHidden)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ProgramPreviewMinimised)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ProgramPreviewMovingMovie)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    UseOffscreenQt();
    benchmark::Initialize(&argc, argv);
    {
        TApplicationScope toolkit(argc, argv);
        TRealTimeCollector reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        double bare = 0;
        for (const auto& [name, time] : reporter.Times())
            if (name.rfind("BareQtWindow", 0) == 0) bare = time;
        for (const auto& [name, time] : reporter.Times()) {
            // Times are in milliseconds of processor time per idle span. An
            // idle bare window may take none at all: then the difference
            // says more than a ratio.
            std::printf("%s: %.2f %% of a core", name.c_str(), 100 * time / kIdleMs);
            if (name.rfind("BareQtWindow", 0) != 0) {
                std::printf(", %+.2f points beside BareQtWindow", 100 * (time - bare) / kIdleMs);
                if (bare > 0) std::printf(", %.2f x BareQtWindow (processor time idle)", time / bare);
            }
            std::printf("\n");
        }
        // The windows and the player's page go before the toolkit.
        gProgram.reset();
    }
    benchmark::Shutdown();
    return 0;
}
