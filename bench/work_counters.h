// What a timed loop cost beside its time: the page faults of the process
// (getrusage, minor and major) and the instructions it ran in user space
// (the kernel's hardware counter, perf_event_open). Times on a shared machine
// move with its load; faults and instructions say whether the work itself
// changed. A kernel or a virtual machine that offers no hardware counter
// leaves the instructions out, and Unavailable() says why.
//
//   TWorkCounters counters;           // before the loop
//   for (auto _ : state) { ... }
//   counters.Report(state);           // after it: per-iteration counters
#pragma once

#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

class TWorkCounters {
public:
    // Opens the counter and starts counting.
    TWorkCounters() {
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
        if (fd_ < 0) Why() = std::string("the kernel gives no instruction counter (perf_event_open: ") + std::strerror(errno) + ")";
        Restart();
    }
    ~TWorkCounters() {
        if (fd_ >= 0) close(fd_);
    }
    TWorkCounters(const TWorkCounters&) = delete;
    TWorkCounters& operator=(const TWorkCounters&) = delete;

    void Restart() {
        getrusage(RUSAGE_SELF, &start_);
        if (fd_ >= 0) {
            ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
            ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
        }
    }

    // Adds minflt, majflt and (when counted) instructions per iteration.
    void Report(benchmark::State& state) {
        uint64_t instructions = 0;
        bool counted = false;
        if (fd_ >= 0) {
            ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
            counted = read(fd_, &instructions, sizeof instructions) == static_cast<ssize_t>(sizeof instructions);
            if (!counted) Why() = "the counter could not be read";
        }
        rusage end{};
        getrusage(RUSAGE_SELF, &end);
        using benchmark::Counter;
        state.counters["minflt"] = Counter(static_cast<double>(end.ru_minflt - start_.ru_minflt), Counter::kAvgIterations);
        state.counters["majflt"] = Counter(static_cast<double>(end.ru_majflt - start_.ru_majflt), Counter::kAvgIterations);
        if (counted) state.counters["instructions"] = Counter(static_cast<double>(instructions), Counter::kAvgIterations);
    }

    // Empty while instructions are counted; otherwise the reason they are not.
    static std::string Unavailable() { return Why(); }

private:
    static std::string& Why() {
        static std::string why;
        return why;
    }
    int fd_ = -1;
    rusage start_{};
};
