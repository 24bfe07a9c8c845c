#include "platform/plugin.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/errors.h"

namespace {

namespace fs = std::filesystem;

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

// Entries of the plug-ins loaded so far; a plug-in stays loaded for good.
std::map<std::string, void*>& Entries() {
    static std::map<std::string, void*> entries;
    return entries;
}

fs::path PluginFolder() {
    std::error_code error;
    if (const char* env = std::getenv("TW_PLUGIN_DIR"); env && *env) return env;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return "plugins";
    const fs::path beside = program.parent_path() / "plugins";
    if (fs::is_directory(beside, error)) return beside;
    // A program of the build tree (a test, a tool): the plug-ins the build
    // put beside the program.
    for (fs::path dir = program.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (fs::exists(dir / "CMakeCache.txt", error)) return dir / "app" / "plugins";
        if (dir == dir.root_path()) break;
    }
    return beside;
}

}  // namespace

std::string PluginPath(const std::string& library) { return (PluginFolder() / ("lib" + library + ".so")).string(); }

void* LoadedPluginEntry(const std::string& library) {
    std::lock_guard<std::mutex> hold(Lock());
    auto found = Entries().find(library);
    return found == Entries().end() ? nullptr : found->second;
}

void* PluginEntry(const std::string& library, const std::string& what) {
    std::lock_guard<std::mutex> hold(Lock());
    if (auto found = Entries().find(library); found != Entries().end()) return found->second;
    const std::string path = PluginPath(library);
    // Its own libraries stay out of the program's way: nothing else binds to
    // them.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        throw Exception(what + " cannot be used: a library it needs cannot be loaded (" +
                        (reason ? std::string(reason) : path) + ")");
    }
    // "tw_video" exports "tw_videoEntry".
    using TEntry = void* (*)();
    auto entry = reinterpret_cast<TEntry>(dlsym(handle, (library + "Entry").c_str()));
    if (!entry) {
        dlclose(handle);
        throw Exception(what + " cannot be used: " + path + " is not its plug-in (no " + library + "Entry)");
    }
    void* table = entry();
    Entries()[library] = table;
    return table;
}

void* SystemLibraryFunction(const std::string& library, const char* function, const std::string& what) {
    // Kept past the program's static objects: what their destructors and
    // exit handlers release may ask for a function.
    static auto* const libraries = new std::map<std::string, void*>;
    std::lock_guard<std::mutex> hold(Lock());
    void*& handle = (*libraries)[library];
    if (!handle) {
        // Its symbols stay its own: the program binds to it only here.
        handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = dlerror();
            throw Exception(what + " cannot be used: " + (reason ? std::string(reason) : library + " cannot be loaded"));
        }
    }
    dlerror();
    void* address = dlsym(handle, function);
    if (!address) throw Exception(what + " cannot be used: " + library + " has no " + function);
    return address;
}
