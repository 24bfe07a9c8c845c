// What the fuzz targets share: the input as bytes, and the unit every
// target runs an input as (TFuzzUnit), which keeps the libraries'
// recovered-from messages off the fuzzer's output and judges what the
// input cost.
//
// A target catches the libraries' own exceptions (class Exception), which
// are their way to refuse bad input. Anything else that escapes (a standard
// library exception, a crash, a sanitizer report, a leak) is a finding, and
// so is a unit that costs more time or memory than the work budget of its
// input's bytes backs (see TFuzzUnit).
#pragma once

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/stream.h"
#include "platform/temp_disk.h"
#include "platform/work_budget.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define TW_FUZZ_HEAP_MEASURED 1
#endif
#endif

// The replay drivers of bench/ (fuzz_replay_<target>) build the targets'
// sources to measure a load as a program without sanitizers, as the
// program itself would load it: there the unit neither judges nor makes a
// budget of its own, so the figures show what the libraries' own load
// paths bound.
#ifdef TW_FUZZ_REPLAY
#define TW_FUZZ_JUDGED 0
#else
#define TW_FUZZ_JUDGED 1
#endif

inline std::vector<uint8_t> InputBytes(const uint8_t* data, size_t size) {
    return std::vector<uint8_t>(data, data + size);
}

// The most pixels a target writes back of what it read. A writer's road is
// the same for any size past a few rows; a flat picture of a hundred
// megapixels in 64 KB, read and then written under the sanitizers, costs
// tens of seconds a unit and finds nothing a smaller one does not.
inline bool WorthWritingBack(int64_t width, int64_t height) {
    return width * height <= (int64_t{1} << 22);
}

// Messages still go through their formatting, which is worth fuzzing too.
class TQuietMessages {
public:
    TQuietMessages()
        : reporter_([](const std::string& caption, const std::string& text) {
              volatile size_t sink = caption.size() + text.size();
              (void)sink;
          }) {}

private:
    TScopedMessageReporter reporter_;
};

namespace fuzz_unit {

// The heap's live bytes, counted by the allocator's hooks from their first
// unit on, and the most they reached since a unit began. Bytes allocated
// before the hooks and freed during a unit only lower the count, which errs
// towards passing.
inline std::atomic<int64_t> liveBytes{0};
inline std::atomic<int64_t> peakBytes{0};
// The running unit: the live count past which it holds more than it is
// allowed, and what its refusal names.
inline std::atomic<int64_t> heapCeiling{INT64_MAX};
inline int64_t unitBase = 0;
inline size_t unitInputBytes = 0;
inline int64_t unitLimit = 0;
// The running unit's budget: its limit grows with the pictures it admits
// (TWorkBudget::JudgePicture), and the allowance grows with it.
inline std::atomic<const TWorkBudget*> unitBudget{nullptr};
inline constexpr int64_t kHeapSlack = int64_t{64} << 20;

// The live count past which the unit holds more than its budget now allows.
inline int64_t CeilingFor(int64_t base, int64_t limit) {
    int64_t ceiling = 0;
    if (__builtin_add_overflow(base, limit, &ceiling) || __builtin_add_overflow(ceiling, kHeapSlack, &ceiling))
        return INT64_MAX;
    return ceiling;
}
inline std::atomic<bool> heapReported{false};

// Said from inside the allocator, where nothing may be allocated: the
// message is formatted into a buffer of its own. The abort's report gives
// the allocation that passed the allowance.
inline void HeapOverAllowance(int64_t live) {
    if (heapReported.exchange(true)) return;
    static char message[512];
    const int length = std::snprintf(
        message, sizeof message,
        "==%d==ERROR: fuzz unit over its budget: %s holds %.1f MB of heap for an input of %zu bytes, whose "
        "work budget of %.1f M units allows %.1f MB\n",
        static_cast<int>(::getpid()), program_invocation_short_name,
        static_cast<double>(live - unitBase) / (1 << 20), unitInputBytes, static_cast<double>(unitLimit) / (1 << 20),
        static_cast<double>(heapCeiling.load() - unitBase) / (1 << 20));
    if (length > 0) (void)!::write(2, message, std::min(static_cast<size_t>(length), sizeof message - 1));
    std::abort();
}

#if TW_FUZZ_HEAP_MEASURED
inline void MallocHook(const volatile void*, size_t size) {
    const int64_t now = liveBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) +
                        static_cast<int64_t>(size);
    int64_t peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    if (now <= heapCeiling.load(std::memory_order_relaxed)) return;
    if (const TWorkBudget* budget = unitBudget.load(std::memory_order_relaxed)) {
        const int64_t ceiling = CeilingFor(unitBase, budget->Limit());
        heapCeiling.store(ceiling, std::memory_order_relaxed);
        if (now <= ceiling) return;
    }
    HeapOverAllowance(now);
}

inline void FreeHook(const volatile void* pointer) {
    const void* p = const_cast<const void*>(pointer);
    // A pointer the allocator does not hold is the sanitizer's to report.
    if (p && __sanitizer_get_ownership(p))
        liveBytes.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}
#endif

inline double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The CPU time of a fixed piece of work built as the libraries are (the
// sanitizers and the coverage hooks): bytes compared, counted and hashed,
// the least of three runs.
inline double ReferenceSeconds() {
    std::vector<uint8_t> bytes(size_t{1} << 20);
    uint32_t state = 2463534242u;
    for (uint8_t& b : bytes) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        b = static_cast<uint8_t>(state);
    }
    std::vector<uint32_t> counts(256);
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const double start = ProcessSeconds();
        uint32_t hash = 0;
        for (int pass = 0; pass < 4; ++pass)
            for (size_t i = 1; i < bytes.size(); ++i) {
                const uint8_t b = bytes[i];
                if (b < 64) hash = hash * 31 + b;
                else if (b < bytes[i - 1]) hash ^= uint32_t{b} << (i & 7);
                else ++counts[b];
            }
        volatile uint32_t sink = hash + counts[hash & 255];
        (void)sink;
        best = std::min(best, ProcessSeconds() - start);
    }
    return best;
}

// That work's time on the machine the pace of TFuzzUnit was measured on.
inline constexpr double kReferenceSeconds = 0.080;

// How much slower than that machine this one runs the reference: the time
// allowances grow by it (never shrink), so that a slower or busier machine
// judges the same inputs alike. Measured once a process, before its first
// unit starts.
inline double MachinePace() {
    static const double pace = std::max(1.0, ReferenceSeconds() / kReferenceSeconds);
    return pace;
}

}  // namespace fuzz_unit

// One input run by a target: its messages kept quiet, its loads under the
// work budget of its bytes (as a load of that many bytes from outside; a
// load inside it shares that budget), and its cost judged against what the
// budget backs. A unit that takes more CPU time (all threads) or more live
// heap at its peak than its allowance aborts, naming the target, what it
// cost and what the budget allowed (for the heap, at the allocation that
// passes it): libFuzzer keeps the input as a crash, so a campaign finds
// work that no charge bounds, not only crashes. A unit ended by an
// exception that escapes is left to that finding.
//
// The budget itself refuses what the unit's loads hold on the C++ heap
// (its allocation hook); the judge counts the whole heap, the libraries' C
// allocations too, against the same limit as it stands (it grows with the
// pictures the budget admits), so a unit over it is work the budget's
// charges miss. The allowances are what the budget's limit (units, about
// bytes made) backs, with room for the target's own use: the heap may hold the limit
// in bytes and kHeapSlack more (pictures are charged once, where a target
// holds a copy or a written file beside them), and the time is kTimeBase
// and the limit at kUnitsPerSecond, a pace that a decoder under the
// sanitizers and the fuzzer's coverage hooks keeps on one core of the
// machine it was measured on; on a slower one both grow by its pace
// (fuzz_unit::MachinePace).
class TFuzzUnit {
public:
    static constexpr int64_t kHeapSlack = fuzz_unit::kHeapSlack;
    static constexpr double kTimeBase = 3.0;
    static constexpr double kUnitsPerSecond = 16.0 * (1 << 20);

    explicit TFuzzUnit(size_t size) : limit_(TWorkBudget::LimitFor(static_cast<int64_t>(size))), size_(size) {
        if constexpr (TW_FUZZ_JUDGED) scope_.emplace("the fuzzer's input", static_cast<int64_t>(size));
#if TW_FUZZ_HEAP_MEASURED && TW_FUZZ_JUDGED
        static const bool hooked = [] {
            __sanitizer_install_malloc_and_free_hooks(fuzz_unit::MallocHook, fuzz_unit::FreeHook);
            return true;
        }();
        (void)hooked;
        heapBase_ = fuzz_unit::liveBytes.load(std::memory_order_relaxed);
        fuzz_unit::peakBytes.store(heapBase_, std::memory_order_relaxed);
        // Past its allowance the unit stops where it allocates, before it
        // takes the machine's memory.
        fuzz_unit::unitBase = heapBase_;
        fuzz_unit::unitInputBytes = size;
        fuzz_unit::unitLimit = limit_;
        // The live count may be below zero (bytes from before the hooks freed
        // since), so the ceiling is added with saturation either way.
        fuzz_unit::unitBudget.store(scope_ ? &scope_->Budget() : nullptr);
        fuzz_unit::heapCeiling.store(fuzz_unit::CeilingFor(heapBase_, limit_));
#endif
        if constexpr (TW_FUZZ_JUDGED) pace_ = fuzz_unit::MachinePace();
        ResetTempDiskPeak();
        diskBase_ = TempDiskHeld();
        start_ = fuzz_unit::ProcessSeconds();
    }

    ~TFuzzUnit() {
        fuzz_unit::heapCeiling.store(INT64_MAX);
        fuzz_unit::unitBudget.store(nullptr);
        if (!TW_FUZZ_JUDGED || std::uncaught_exceptions() > 0) return;
        const double seconds = fuzz_unit::ProcessSeconds() - start_;
        const int64_t heap = fuzz_unit::peakBytes.load(std::memory_order_relaxed) - heapBase_;
        const int64_t disk = TempDiskPeak() - diskBase_;
        // What the budget came to allow: its limit and the pictures it took.
        const int64_t limit = scope_ ? scope_->Budget().Limit() : limit_;
        const int64_t heapAllowed = HeapAllowed();
        const double secondsAllowed = (kTimeBase + static_cast<double>(limit) / kUnitsPerSecond) * pace_;
        // TW_FUZZ_COSTS names a file that every unit's cost is added to, to
        // see how near the allowances the inputs of a run come.
        if (const char* costs = std::getenv("TW_FUZZ_COSTS")) {
            if (FILE* file = std::fopen(costs, "a")) {
                std::fprintf(file, "%s %zu %.3f %.1f %.3f %.3f %.1f\n", program_invocation_short_name, size_, seconds,
                             static_cast<double>(heap) / (1 << 20), seconds / secondsAllowed,
                             static_cast<double>(heap) / static_cast<double>(heapAllowed),
                             static_cast<double>(disk) / (1 << 20));
                std::fclose(file);
            }
        }
        // Temporary disk is memory by other means: what the unit wrote there
        // at once is judged against the same allowance as its heap.
        if (seconds <= secondsAllowed && heap <= heapAllowed && disk <= heapAllowed) return;
        std::fprintf(stderr,
                     "==%d==ERROR: fuzz unit over its budget: %s took %.2f s of CPU, %.1f MB of heap and %.1f MB "
                     "of temporary disk at their peaks for an input of %zu bytes, whose work budget of %.1f M "
                     "units allows %.2f s and %.1f MB of each (the machine's pace %.2f)\n",
                     static_cast<int>(::getpid()), program_invocation_short_name, seconds,
                     static_cast<double>(heap) / (1 << 20), static_cast<double>(disk) / (1 << 20), size_,
                     static_cast<double>(limit) / (1 << 20), secondsAllowed,
                     static_cast<double>(heapAllowed) / (1 << 20), pace_);
        std::abort();
    }

    TFuzzUnit(const TFuzzUnit&) = delete;
    TFuzzUnit& operator=(const TFuzzUnit&) = delete;

private:
    int64_t HeapAllowed() const {
        const int64_t limit = scope_ ? scope_->Budget().Limit() : limit_;
        return limit > INT64_MAX - kHeapSlack ? INT64_MAX : limit + kHeapSlack;
    }

    TQuietMessages quiet_;
    int64_t limit_;
    std::optional<TWorkBudgetScope> scope_;
    size_t size_;
    double start_ = 0;
    double pace_ = 1;
    int64_t heapBase_ = 0;
    int64_t diskBase_ = 0;
};

// A folder of this process under the temporary folder, with a sub-folder,
// for readers that find their files by name. Made on every call: a target
// keeps the name.
inline std::string ProcessFolder(const std::string& name, const std::string& subFolder = "") {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tw-fuzz-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path / subFolder);
    return path.string();
}

// The input written to a file of this process with the given extension, for
// readers that only take file names. The file stays for the next input.
inline std::string InputFile(const uint8_t* data, size_t size, const std::string& extension) {
    std::string name = (std::filesystem::temp_directory_path() /
                        ("tw-fuzz-" + std::to_string(::getpid()) + extension)).string();
    WriteFileBytes(name, data, size);
    return name;
}
