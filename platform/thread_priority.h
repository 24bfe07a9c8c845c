// Thread priorities of the toolkit (idle .. time critical, as -3 .. 3 with
// 0 normal) on Linux scheduling. Each thread has a nice value of its own;
// a priority is the process's nice value moved by a fixed step: idle +19,
// lowest +10, lower +5, normal 0, higher -5, highest -10, time critical
// -20 (kept within -20 .. 19). A process without the right to lower nice
// values (the common case) can make its threads slower but not faster: a
// refused change leaves the thread as it was and is not an error.
#pragma once

#include <cstdint>

enum TThreadPriority : int {
    tpIdle = -3,
    tpLowest = -2,
    tpLower = -1,
    tpNormal = 0,
    tpHigher = 1,
    tpHighest = 2,
    tpTimeCritical = 3,
};

// The nice value a priority stands for in a process of the given nice value.
int NiceValueOfPriority(int priority, int processNice);
// The process's own nice value (that of its first thread).
int ProcessNiceValue();
// The system's id of the calling thread.
int64_t CurrentThreadId();
// The nice value of a thread of this process (by its id).
int ThreadNiceValue(int64_t threadId);
// Gives the calling thread the priority; false when the system refused.
bool SetCurrentThreadPriority(int priority);
