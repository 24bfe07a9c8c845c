// Memory of the multi-image view on files that ask much of it, each shown in
// a window of its own by the view's background loaders, each in a process
// of its own: the process's peak resident size, and what stays resident
// when the loads have ended (the view still open) and once the view is gone.
//
//   gif   four frames of one pixel on a 3169 x 2560 screen (112 bytes)
//   tiff  ten files, each a deflated 11000-pixel RGB square that loads
//         alone but not beside the others
//   h264  a 16384 x 8192 H.264 film of 20 black frames: the first shown,
//         the others refused by what the file's budget has left
//
// Beside each, the process of ImageMagick (the GIF and the TIFF) or FFmpeg
// (the film) reading the same file, measured in the same run: its peak
// resident size is the reference. The files are the shared bad-input ones;
// the ten TIFFs are copies of one. Memory, not time: nothing is timed, and
// the figures hold on any number of cores.
//
// The first row, the view in its window with no entry, is what the others
// start from.
//
//   mview_memory_bench [empty|gif|tiff|h264]...   (all by default)
//   mview_memory_bench --in-process CASE...       (for a heap profiler; also
//                                                  the resident size's parts)
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/machine_state.h"
#include "imaging/core/ie_mview.h"
#include "imaging/io/ie_mview_loader.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/ui/application.h"
#include "platform/ui/control.h"
#include "platform/video/video_file.h"

namespace fs = std::filesystem;

namespace {

double StatusMb(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::string(key).size()) / 1024;
    return 0;
}

struct TFigures {
    double Start = 0;   // resident before the view is made
    double Peak = 0;    // the process's peak resident size
    double Ended = 0;   // resident when every load has ended, the view open
    double Closed = 0;  // resident after the view is freed
    // The C heap when the loads have ended: in use (mapped blocks
    // included) and free but kept in its arenas.
    double HeapUsed = 0, HeapFree = 0;
    int Shown = 0, Refused = 0, Entries = 0;
    // Frames the video decoders made (those decoded only to reach another
    // included).
    long long Decoded = 0;
    bool AllEnded = true;  // false: the figures are those at the time limit
    double Seconds = 0;
};

fs::path BadInput(const char* name) {
    return fs::path(TW_BAD_INPUT_DIR) / name;
}

// The view in a window, filled by `fill`, shown until every entry has its
// picture or placeholder and no loader runs.
TFigures ShowInView(const std::function<void(TVidurErMView&)>& fill, int limitSeconds = 600) {
    TFigures figures;
    figures.Start = StatusMb("VmRSS:");
    const auto began = std::chrono::steady_clock::now();
    const int64_t decodedBefore = TVideoFile::FramesDecoded();
    IEInitIOUnit();
    {
        TCustomControl form(nullptr);
        form.SetBounds(0, 0, 1940, 1100);
        form.Handle();
        auto* view = new TVidurErMView(&form);
        // The whole window is cells, as many columns as fit: every entry of
        // the cases shows at once (one row, the default, shows 18 cells).
        view->SetBorderStyle(bsNone);
        view->SetBounds(0, 0, 1920, 1080);
        view->SetGridWidth(-1);
        view->SetParent(&form);
        fill(*view);
        auto ended = [&] {
            auto* loader = dynamic_cast<TIEThumbLoader*>(view->Loader());
            if (loader && (loader->RunningCount() > 0 || loader->QueuedCount() > 0)) return false;
            for (int32_t i = 0; i < view->EntryCount(); ++i)
                if (!view->EntryHasPicture(i) && !view->EntryHasRendered(i)) return false;
            return true;
        };
        const auto limit = began + std::chrono::seconds(limitSeconds);
        while (!ended()) {
            if (std::chrono::steady_clock::now() > limit) {
                figures.AllEnded = false;
                break;
            }
            view->Invalidate();
            Application().ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        figures.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        // The last loads' pictures go with their loaders, which the
        // loaders' starter frees when it next wakes: a second for it, the
        // window painting meanwhile.
        for (const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(1);
             std::chrono::steady_clock::now() < settled;) {
            view->Invalidate();
            Application().ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        figures.Ended = StatusMb("VmRSS:");
        const struct mallinfo2 heap = mallinfo2();
        figures.HeapUsed = double(heap.uordblks + heap.hblkhd) / (1 << 20);
        figures.HeapFree = double(heap.fordblks) / (1 << 20);
        for (int32_t i = 0; i < view->EntryCount(); ++i) {
            if (view->EntryCorrupted(i)) ++figures.Refused;
            else if (view->EntryHasPicture(i) || view->EntryHasRendered(i)) ++figures.Shown;
        }
        figures.Entries = view->EntryCount();
        figures.Decoded = TVideoFile::FramesDecoded() - decodedBefore;
    }
    Application().ProcessMessages();
    figures.Closed = StatusMb("VmRSS:");
    figures.Peak = StatusMb("VmHWM:");
    return figures;
}

TFigures RunCase(const std::string& name) {
    if (name == "empty") return ShowInView([](TVidurErMView&) {});
    if (name == "gif") {
        const fs::path gif = BadInput("kinds-10/gif-four-1x1-frames-on-3169x2560-screen.gif");
        return ShowInView([&](TVidurErMView& view) { view.FillWithFrames(gif.string()); });
    }
    if (name == "tiff") {
        const fs::path tiff = BadInput("kinds-12/tiff-30-directories-one-11000sq-rgb-strip.tif");
        const fs::path dir = fs::temp_directory_path() / ("tw-mview-memory-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::vector<std::string> files;
        for (int i = 0; i < 10; ++i) {
            const fs::path file = dir / ("rgb-" + std::to_string(i) + ".tif");
            fs::copy_file(tiff, file, fs::copy_options::overwrite_existing);
            files.push_back(file.string());
        }
        const TFigures figures = ShowInView([&](TVidurErMView& view) {
            view.LockPaint();
            for (const auto& file : files) view.SetEntryFileName(view.AppendEntry(), file);
            view.UnlockPaint();
        });
        fs::remove_all(dir);
        return figures;
    }
    const fs::path film = BadInput("kinds-12/h264-16384x8192-20-black-frames.mp4");
    return ShowInView([&](TVidurErMView& view) { view.FillWithFrames(film.string()); }, 120);
}

// Runs a case in a child process of its own, started before this process
// made any thread.
bool MeasureInChild(const std::string& name, TFigures& figures) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const TFigures made = RunCase(name);
        const bool written = ::write(pipeFds[1], &made, sizeof made) == ssize_t(sizeof made);
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeFds[1]);
    const bool read = child > 0 && ::read(pipeFds[0], &figures, sizeof figures) == ssize_t(sizeof figures);
    ::close(pipeFds[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The peak resident size of a command, in MB (-1 when it did not run).
double CommandPeakMb(const std::string& command) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_maxrss) / 1024;
}

std::string Reference(const std::string& name, std::string& what) {
    const std::string out = (fs::temp_directory_path() / ("tw-mview-memory-ref-" + std::to_string(::getpid()))).string();
    if (name == "gif") {
        what = "ImageMagick's convert, the four frames coalesced to TIFF";
        return "convert '" + BadInput("kinds-10/gif-four-1x1-frames-on-3169x2560-screen.gif").string() +
               "' -coalesce '" + out + ".tif' && rm -f '" + out + ".tif'";
    }
    if (name == "tiff") {
        what = "ImageMagick's convert, one of the files to a 160 x 120 thumbnail";
        return "convert '" + BadInput("kinds-12/tiff-30-directories-one-11000sq-rgb-strip.tif").string() +
               "[0]' -thumbnail 160x120 '" + out + ".png' && rm -f '" + out + ".png'";
    }
    what = "ffmpeg decoding the film's 20 frames";
    return "ffmpeg -nostdin -loglevel error -i '" + BadInput("kinds-12/h264-16384x8192-20-black-frames.mp4").string() +
           "' -f null -";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> cases;
    bool here = false;  // in this process, for a heap profiler to follow
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--in-process") here = true;
        else cases.push_back(argv[i]);
    }
    if (here) {
        // The resident size's parts at its highest, sampled every 2 ms.
        std::atomic<bool> done{false};
        double most = 0, anon = 0, file = 0, shmem = 0;
        std::thread sampler([&] {
            while (!done) {
                const double now = StatusMb("VmRSS:");
                if (now > most) {
                    most = now;
                    anon = StatusMb("RssAnon:");
                    file = StatusMb("RssFile:");
                    shmem = StatusMb("RssShmem:");
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        for (const std::string& name : cases) {
            const TFigures f = RunCase(name);
            std::printf("%s: peak %.1f MB, %s %.1f MB (C heap %.1f in use, %.1f free), closed %.1f MB; "
                        "%d/%d shown, %d refused, %lld video frames decoded, %.1f s\n",
                        name.c_str(), f.Peak, f.AllEnded ? "ended" : "at the time limit", f.Ended, f.HeapUsed,
                        f.HeapFree, f.Closed, f.Shown, f.Entries, f.Refused, f.Decoded, f.Seconds);
        }
        done = true;
        sampler.join();
        std::printf("sampled at the highest: %.1f MB = anonymous %.1f + file %.1f + shared %.1f\n", most, anon, file,
                    shmem);
        return 0;
    }
    if (cases.empty()) cases = {"empty", "gif", "tiff", "h264"};
    std::printf("%-5s %9s %9s %9s %9s %9s %6s %7s  %s\n", "case", "start MB", "peak MB", "ended MB", "closed MB",
                "ref MB", "ratio", "shown", "reference");
    std::fflush(stdout);
    for (const std::string& name : cases) {
        if (name != "empty" && name != "gif" && name != "tiff" && name != "h264") {
            std::fprintf(stderr, "unknown case %s (gif, tiff or h264)\n", name.c_str());
            return 2;
        }
        TFigures figures;
        if (!MeasureInChild(name, figures)) {
            std::printf("%-5s failed\n", name.c_str());
            continue;
        }
        std::string what = "the view alone, in its window";
        const double reference = name == "empty" ? -1 : CommandPeakMb(Reference(name, what));
        std::printf("%-5s %9.1f %9.1f %9.1f %9.1f %9.1f %6.2f %3d/%-3d  %s; %d refused, %lld video frames decoded, %.1f s%s\n",
                    name.c_str(), figures.Start, figures.Peak, figures.Ended, figures.Closed, reference,
                    reference > 0 ? figures.Peak / reference : 0.0, figures.Shown, figures.Entries, what.c_str(),
                    figures.Refused, figures.Decoded, figures.Seconds,
                    figures.AllEnded ? "" : " (loads still running at the limit)");
        std::fflush(stdout);
    }
    std::printf("release build %s, compiler %s, %s\n",
#ifdef NDEBUG
                "(NDEBUG)",
#else
                "(assertions on)",
#endif
                __VERSION__, AllowedCpusAndLoad().c_str());
    return 0;
}
