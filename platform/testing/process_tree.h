// This process and the processes it started, read from /proc: the web
// engine's zygotes, its renderers and helpers, and what each holds. A
// renderer forked by a zygote keeps the zygote's command line, so it is
// told by its parent.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace process_tree {

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// This process first, then every process below it, by the children the
// kernel lists for each of their threads.
inline std::vector<int> Tree() {
    std::vector<int> tree{int(::getpid())};
    for (size_t i = 0; i < tree.size(); ++i) {
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(tree[i]) + "/task", error)) {
            std::istringstream children(ReadText(task.path().string() + "/children"));
            for (int child = 0; children >> child;)
                if (std::find(tree.begin(), tree.end(), child) == tree.end()) tree.push_back(child);
        }
    }
    return tree;
}

inline std::string CommandLine(int pid) {
    std::string command = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    return command;
}

inline int ParentOf(int pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos ? 0 : std::atoi(stat.c_str() + close + 4);  // past ") S "
}

// "program" for this process, else the web engine's kind of process:
// "renderer", "gpu" or "helpers".
inline std::string Kind(int pid) {
    if (pid == ::getpid()) return "program";
    const std::string command = CommandLine(pid);
    if (command.find("--type=renderer") != std::string::npos) return "renderer";
    if (command.find("--type=zygote") != std::string::npos &&
        CommandLine(ParentOf(pid)).find("--type=zygote") != std::string::npos)
        return "renderer";
    if (command.find("--type=gpu-process") != std::string::npos) return "gpu";
    return "helpers";
}

// A value in kB from a line "<key>: <n> kB" of a /proc file, in MB.
inline double FieldMb(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key + ":");
    if (at == std::string::npos) return text.rfind(key + ":", 0) == 0 ? std::atof(text.c_str() + key.size() + 1) / 1024 : 0;
    return std::atof(text.c_str() + at + key.size() + 2) / 1024;
}

// Resident and proportional memory of a process, in MB (0 once it ended).
inline double RssMb(int pid) { return FieldMb(ReadText("/proc/" + std::to_string(pid) + "/status"), "VmRSS"); }
inline double PssMb(int pid) {
    return FieldMb(ReadText("/proc/" + std::to_string(pid) + "/smaps_rollup"), "Pss");
}

}  // namespace process_tree
