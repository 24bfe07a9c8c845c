// Idle: the processor time the program and its player's processes take
// while nothing happens, over two seconds at a time, with the preview
// window showing a still movie, hidden, and minimised, beside a bare Qt
// window left open (another program, measured in the same run). Times are
// the processor seconds taken in each two seconds (the whole process tree:
// the web engine works in processes of its own); the ratios to the bare
// window are printed after the table.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "app/app_utils.h"
#include "app/program/form_preview.h"
#include "bench/offscreen_qt.h"
#include "bench/ratio_reporter.h"
#include "movie/action_script.h"
#include "movie/flash_movie.h"
#include "movie/shapes.h"
#include "platform/ui/application.h"

extern char** environ;

namespace {

constexpr int kIdleMs = 2000;

// Processor seconds of the process and every process below it.
double TreeCpuSeconds(pid_t root) {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, double> cpu;
    const double tick = double(sysconf(_SC_CLK_TCK));
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        long ppid = 0;
        fields >> state >> ppid;
        std::string skip;
        for (int i = 5; i <= 13; ++i) fields >> skip;
        unsigned long long user = 0, system = 0;
        fields >> user >> system;
        const pid_t pid = pid_t(std::stol(name));
        parent[pid] = pid_t(ppid);
        cpu[pid] = double(user + system) / tick;
    }
    double total = 0;
    for (const auto& [pid, seconds] : cpu) {
        for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0)
            if (p == root) {
                total += seconds;
                break;
            }
    }
    return total;
}

// The preview window with a still movie: one frame, a square, stopped.
struct TBenchIdle {
    std::string folder;
    std::unique_ptr<TFormPreview> form;
    bool loaded = false;

    TBenchIdle() {
        folder = (std::filesystem::temp_directory_path() / ("tw-idle-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(folder + "/program");
        std::filesystem::create_directories(folder + "/data");
        setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
        SetProgramFolder(UcSystem::Utf8ToWide(folder + "/program/"));
        TFlashMovie movie(0, 0, 320 * 20, 240 * 20, 24, true);
        movie.SetVersion(8);
        TFlashShape* square = movie.AddRectangle(40, 40, 200, 160);
        square->AddSolidFillColor(0x3366CC);
        movie.PlaceObject(square, 1);
        movie.GetFrameActions().Stop();
        movie.ShowFrame();
        movie.MakeStream();
        movie.SaveToFile(folder + "/still.swf");
        form = std::make_unique<TFormPreview>(nullptr);
        TPlayerHost& host = form->ShockwaveFlashExPlayer->Host();
        host.OnReadyStateChange = [this, &host] { loaded = host.ReadyState() == psLoaded; };
        form->ShowMovie(UcSystem::Utf8ToWide(folder + "/still.swf"), 320, 240, 100, 300, 792);
        Wait(60'000, [this] { return loaded; });
        Wait(1000, [] { return false; });  // its first frames drawn
    }
    ~TBenchIdle() {
        form.reset();
        SetProgramFolder(u"");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Runs the program's loop for ms, or until done holds.
    static void Wait(int ms, const std::function<bool()>& done) {
        bool over = false;
        TTimer timer(nullptr);
        timer.SetInterval(uint32_t(ms));
        timer.OnTimer = [&](TComponent*) { over = true; };
        timer.SetEnabled(true);
        Application().Backend().RunUntil([&] { return over || done(); });
    }
};

std::unique_ptr<TBenchIdle> gBench;

TBenchIdle& Bench() {
    if (!gBench) gBench = std::make_unique<TBenchIdle>();
    return *gBench;
}

void Idle(benchmark::State& state, const std::function<void(TFormPreview&)>& arrange) {
    TBenchIdle& bench = Bench();
    if (!bench.loaded) {
        state.SkipWithError("the preview did not load the still movie");
        return;
    }
    arrange(*bench.form);
    TBenchIdle::Wait(500, [] { return false; });  // settled
    for (auto _ : state) {
        const double before = TreeCpuSeconds(::getpid());
        TBenchIdle::Wait(kIdleMs, [] { return false; });
        state.SetIterationTime(TreeCpuSeconds(::getpid()) - before);
    }
    bench.form->SetMinimized(false);
    bench.form->Show();
}

void PreviewStillMovieShown(benchmark::State& state) {
    Idle(state, [](TFormPreview& form) { form.Show(); });
}
void PreviewHidden(benchmark::State& state) {
    Idle(state, [](TFormPreview& form) { form.Hide(); });
}
void PreviewMinimised(benchmark::State& state) {
    Idle(state, [](TFormPreview& form) { form.SetMinimized(true); });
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
    char program[] = TW_BARE_QT_PROGRAM, stay[] = "--stay";
    char* argv[] = {program, stay, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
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
    usleep(500'000);  // settled
    for (auto _ : state) {
        const double before = TreeCpuSeconds(pid);
        usleep(kIdleMs * 1000);
        state.SetIterationTime(TreeCpuSeconds(pid) - before);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

BENCHMARK(BareQtWindow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PreviewStillMovieShown)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PreviewHidden)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PreviewMinimised)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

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
        for (const auto& [name, time] : reporter.Times())
            if (name.rfind("BareQtWindow", 0) != 0 && bare > 0)
                std::printf("%s / BareQtWindow (processor time idle): %.2f\n", name.c_str(), time / bare);
        // The window and its page go before the toolkit.
        gBench.reset();
    }
    benchmark::Shutdown();
    return 0;
}
