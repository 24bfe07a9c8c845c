/*
 * Looks for ruffle.js in up to three candidate folders, in order of preference, and returns the
 * first match as an absolute, normalised path.
 */
#include "platform/web_player.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef TW_RUFFLE_DIR
#define TW_RUFFLE_DIR ""
#endif

std::string WebPlayerFolder() {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path candidates[3];
    if (const char* env = std::getenv("TW_RUFFLE_DIR"); env && *env) candidates[0] = env;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) candidates[1] = program.parent_path() / "ruffle";
    candidates[2] = TW_RUFFLE_DIR;
    for (const fs::path& folder : candidates) {
        // An empty candidate must be skipped: joined with the file name it would search the
        // current directory.
        if (folder.empty() || !fs::is_regular_file(folder / "ruffle.js", error)) continue;
        return fs::absolute(folder, error).lexically_normal().string();
    }
    return {};
}
