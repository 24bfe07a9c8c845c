/*
 * Maps toolkit priorities onto Linux nice values and reads or sets them through system calls.
 * Setting a priority moves the process's current nice value by a fixed step and applies the sum to
 * the calling thread alone.
 */
#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

int NiceValueOfPriority(int priority, int processNice) {
    static constexpr int kSteps[] = {19, 10, 5, 0, -5, -10, -20};
    // Out-of-range priorities take the nearest end; subtracting tpIdle turns -3 .. 3 into index 0
    // .. 6.
    const int step = kSteps[std::clamp(priority, int{tpIdle}, int{tpTimeCritical}) - tpIdle];
    return std::clamp(processNice + step, -20, 19);
}

int ProcessNiceValue() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure.
    return errno == 0 ? nice : 0;
}

int64_t CurrentThreadId() { return static_cast<int64_t>(syscall(SYS_gettid)); }

int ThreadNiceValue(int64_t threadId) {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
    return errno == 0 ? nice : 0;
}

bool SetCurrentThreadPriority(int priority) {
    // On Linux PRIO_PROCESS with a thread's id sets that thread alone.
    const int nice = NiceValueOfPriority(priority, ProcessNiceValue());
    return setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()), nice) == 0;
}
