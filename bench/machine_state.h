// What a run ran on, for the line benchmarks print after their table: the
// processors the run may use and the machine's load when it ended (the
// machines are shared).
#pragma once

#include <sched.h>

#include <fstream>
#include <sstream>
#include <string>

inline std::string AllowedCpusAndLoad() {
    std::ostringstream out;
    out << "CPUs allowed";
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set)) out << ' ' << cpu;
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    out << ", load average now " << load;
    return out.str();
}
