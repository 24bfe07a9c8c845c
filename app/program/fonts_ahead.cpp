#include "app/program/fonts_ahead.h"

#include <pthread.h>
#include <sched.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <utility>

#include "platform/fonts.h"
#include "platform/ui/backend.h"

namespace {

// A core the process may run on other than the caller's, or -1.
int OtherCore() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
    const int here = sched_getcpu();
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (cpu != here && CPU_ISSET(cpu, &allowed)) return cpu;
    return -1;
}

// Makes room in the calling thread's heap for the fonts' work. Such a heap
// grows a few pages at a time, and each step changes the protection of the
// address space, which waits for the main thread's page faults and holds
// them up in turn (the window's surfaces and Qt's backing store are made
// present meanwhile): some 70 steps while the configuration and Qt's fonts
// are read. Room taken and given back stays open to the heap, so they take
// none. The pieces stay below the size that malloc maps on its own.
void MakeHeapRoom() {
    constexpr size_t kPiece = size_t{96} << 10;
    std::array<void*, 16> pieces{};
    for (void*& piece : pieces) {
        piece = std::malloc(kPiece);
        // Written, so that the compiler keeps the allocation.
        if (piece) static_cast<volatile char*>(piece)[0] = 0;
    }
    for (void* piece : pieces) std::free(piece);
}

}  // namespace

TFontsAhead::TFontsAhead(std::vector<TCanvasFont> faces, std::string keptMatches)
    : faces_(std::move(faces)), keptMatches_(std::move(keptMatches)) {
    const int core = OtherCore();
    if (core >= 0) {
        // Before the thread: from now on a look-up waits for what it makes.
        ExpectFontConfiguration(keptMatches_);
        try {
            thread_ = std::thread([this] { Run(); });
            threaded_ = true;
        } catch (const std::system_error&) {
            // No thread to be had: the main thread does it all below (and
            // the look-ups waiting for it go on once it has).
        }
    }
    if (!threaded_) {
        TakeKeptFontMatches();
        Configure();
        return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    // Best effort: unpinned, the thread still runs, only later.
    pthread_setaffinity_np(thread_.native_handle(), sizeof one, &one);
    pthread_setname_np(thread_.native_handle(), "fonts ahead");
    // The kept look-ups are taken here while the thread reads the
    // configuration: its part (the configuration, then the toolkit's fonts)
    // is the longer one.
    TakeKeptFontMatches();
}

TFontsAhead::~TFontsAhead() { Finish(); }

void TFontsAhead::Configure() {
    try {
        LoadFontConfiguration();
    } catch (const std::exception&) {
        // No configuration at all: the first text says so.
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        configured_ = true;
    }
    changed_.notify_all();
}

void TFontsAhead::Run() {
    MakeHeapRoom();
    Configure();
    TUIBackend* toolkit = nullptr;
    {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return toolkit_ || stopping_; });
        if (stopping_) return;
        toolkit = toolkit_;
    }
    try {
        toolkit->PrepareFonts();
    } catch (const std::exception&) {
        // The toolkit's first text meets the same and says it.
    }
    // A face the window asks for while it is opened here is waited for
    // there, not opened twice.
    for (const TCanvasFont& font : faces_) {
        try {
            TCanvas::PrepareFace(font);
        } catch (const std::exception&) {
            // The text that writes in it raises the same.
        }
    }
    // The first screen's look-ups are made by now: kept for the next start
    // (where it cannot be written, that start looks them up again).
    try {
        KeepFontMatches();
    } catch (const std::exception&) {
    }
}

void TFontsAhead::ToolkitStarted(TUIBackend& toolkit) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!threaded_) return;
    toolkit_ = &toolkit;
    changed_.notify_all();
}

void TFontsAhead::AwaitConfiguration() {
    // The wait is short and the core has nothing else to do: a core put to
    // sleep takes a good part of a millisecond to wake on a virtual machine.
    // A few milliseconds at most, then asleep: the two threads may come to
    // share a core, and the other must run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
    while (!configured_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return configured_.load(); });
}

void TFontsAhead::Finish() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}
