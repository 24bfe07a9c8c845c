/*
 * Works out where the user's settings, data, cache and documents live, from the environment first
 * and from fixed places below the home folder after that. Each lookup calls getenv afresh, so a
 * changed variable shows at the next call. No folder is created here, and only the documents
 * lookups check that one exists.
 */
#include "platform/xdg.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

std::string UserHomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
    return "/tmp";
}

namespace {

std::string FromEnvironment(const char* variable, const char* fallbackBelowHome) {
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
    return UserHomeFolder() + fallbackBelowHome;
}

}  // namespace

std::string XdgConfigHome() { return FromEnvironment("XDG_CONFIG_HOME", "/.config"); }
std::string XdgDataHome() { return FromEnvironment("XDG_DATA_HOME", "/.local/share"); }
std::string XdgCacheHome() { return FromEnvironment("XDG_CACHE_HOME", "/.cache"); }

std::string XdgDocumentsDirIn(std::istream& dirs, const std::string& home) {
    // A line XDG_DOCUMENTS_DIR="$HOME/Documents" (a path relative to the
    // home folder or absolute; a value naming the home folder itself means
    // no documents folder).
    for (std::string line; std::getline(dirs, line);) {
        if (line.rfind("XDG_DOCUMENTS_DIR=", 0) != 0) continue;
        // The prefix is 18 characters long. With home /home/ann, "$HOME/Documents" loses its
        // quotes, then the 5 characters of $HOME, and becomes /home/ann/Documents.
        std::string value = line.substr(18);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        std::error_code error;
        // A relative value or one that is no folder lets the loop go on to a later line; the
        // error_code keeps a failed check from throwing.
        if (!value.empty() && value.front() == '/' && std::filesystem::is_directory(value, error)) return value;
    }
    return {};
}

std::string XdgDocumentsDir() {
    const std::string home = UserHomeFolder();
    std::ifstream dirs(XdgConfigHome() + "/user-dirs.dirs");
    if (std::string named = XdgDocumentsDirIn(dirs, home); !named.empty()) return named;
    std::error_code error;
    if (std::filesystem::is_directory(home + "/Documents", error)) return home + "/Documents";
    return home;
}
