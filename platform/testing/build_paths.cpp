/*
 * Finds the build, source and shared folders from the place of the running binary, so the working
 * directory does not matter. The first request walks up to the CMake cache and reads the source
 * folder from it; later requests reuse those roots. A failed search prints its reason and aborts,
 * so callers get no null to check.
 */
#include "platform/testing/build_paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "build paths: %s\n", message.c_str());
    std::abort();
}

struct Roots {
    fs::path build, source, shared;
};

Roots FindRoots() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) Fail("cannot tell where this program lies (" + error.message() + ")");
    Roots roots;
    for (fs::path dir = self.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (fs::exists(dir / "CMakeCache.txt", error)) {
            roots.build = dir;
            break;
        }
        // The root folder is its own parent, so without this stop the walk would not end.
        if (dir == dir.root_path()) break;
    }
    if (roots.build.empty()) Fail("no CMakeCache.txt above " + self.string() + ": run the binary in its build tree");
    std::ifstream cache(roots.build / "CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);)
        if (line.compare(0, key.size(), key) == 0) roots.source = line.substr(key.size());
    if (roots.source.empty()) Fail((roots.build / "CMakeCache.txt").string() + " names no source folder");
    // The shared data is the checkout's sibling folder, as the build says.
    roots.shared = (roots.source / ".." / "shared").lexically_normal();
    return roots;
}

const char* Under(const fs::path Roots::*root, const char* relative) {
    // The roots are initialised once by the language's own guard; the mutex protects the map
    // alone.
    static std::mutex lock;
    static const Roots roots = FindRoots();
    static std::map<std::string, std::string> made;  // nodes never move: the texts stay put
    const fs::path& base = roots.*root;
    std::string path = relative == nullptr || *relative == '\0' ? base.string() : (base / relative).string();
    std::lock_guard<std::mutex> hold(lock);
    // A repeated path finds its existing entry, so the same request returns the same pointer,
    // valid until static objects are destroyed at exit.
    return made.try_emplace(path, path).first->second.c_str();
}

}  // namespace

const char* TwBuildPath(const char* relative) { return Under(&Roots::build, relative); }
const char* TwSourcePath(const char* relative) { return Under(&Roots::source, relative); }
const char* TwSharedPath(const char* relative) { return Under(&Roots::shared, relative); }
