#include "platform/file_type_icon.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include "platform/xdg.h"

namespace {

std::vector<std::string> DataDirs() {
    std::vector<std::string> dirs{XdgDataHome()};
    const char* env = std::getenv("XDG_DATA_DIRS");
    std::string list = env && *env ? env : "/usr/local/share:/usr/share";
    std::stringstream in(list);
    for (std::string dir; std::getline(in, dir, ':');)
        if (!dir.empty() && dir[0] == '/') dirs.push_back(dir);
    return dirs;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string BaseName(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// A database file read into T by parse, kept while the file stays the same
// one (device, inode, size and time of change): a folder of files asks for
// the same few types again and again. A missing file reads as empty.
template <typename T>
std::shared_ptr<const T> ParsedFile(const std::string& path, T (*parse)(std::istream& in)) {
    struct TKept {
        dev_t device;
        ino_t inode;
        off_t size;
        timespec changed;
        std::shared_ptr<const T> parsed;
    };
    static std::mutex mutex;
    static std::map<std::string, TKept> kept;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::make_shared<const T>();
    const auto same = [&](const TKept& k) {
        return k.device == info.st_dev && k.inode == info.st_ino && k.size == info.st_size &&
               k.changed.tv_sec == info.st_mtim.tv_sec && k.changed.tv_nsec == info.st_mtim.tv_nsec;
    };
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (const auto found = kept.find(path); found != kept.end() && same(found->second)) return found->second.parsed;
    }
    std::ifstream in(path);
    auto parsed = std::make_shared<const T>(parse(in));
    const std::lock_guard<std::mutex> lock(mutex);
    kept[path] = TKept{info.st_dev, info.st_ino, info.st_size, info.st_mtim, parsed};
    return parsed;
}

// One line of globs2: weight:type:glob[:flags].
struct TGlob {
    int weight;
    std::string type;
    std::string pattern;  // lower case unless case-sensitive
    size_t length;        // of the glob as written
    bool caseSensitive;
};
using TGlobs = std::vector<TGlob>;

TGlobs ParseGlobs(std::istream& in) {
    TGlobs globs;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // Split at each ':'; one at the very end starts no field.
        std::vector<std::string> fields;
        for (size_t at = 0; at < line.size();) {
            const size_t colon = line.find(':', at);
            fields.push_back(line.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
            if (colon == std::string::npos) break;
            at = colon + 1;
        }
        if (fields.size() < 3) continue;
        const bool caseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
        globs.push_back(TGlob{std::atoi(fields[0].c_str()), fields[1], caseSensitive ? fields[2] : Lower(fields[2]),
                              fields[2].size(), caseSensitive});
    }
    return globs;
}

// generic-icons: type:icon a line, the first line of a type naming its icon.
using TGenericIcons = std::map<std::string, std::string, std::less<>>;

TGenericIcons ParseGenericIcons(std::istream& in) {
    TGenericIcons icons;
    for (std::string line; std::getline(in, line);)
        if (const size_t colon = line.find(':'); colon != std::string::npos)
            icons.emplace(line.substr(0, colon), line.substr(colon + 1));
    return icons;
}

// The database's generic icon for a type, empty when it names none.
std::string GenericIcon(const std::string& type) {
    for (const std::string& dir : DataDirs()) {
        const auto icons = ParsedFile(dir + "/mime/generic-icons", ParseGenericIcons);
        if (const auto found = icons->find(type); found != icons->end()) return found->second;
    }
    return {};
}

}  // namespace

std::string MimeTypeOfFileName(const std::string& fileName) {
    const std::string name = BaseName(fileName);
    const std::string lower = Lower(name);
    std::string best = "application/octet-stream";
    int bestWeight = -1;
    size_t bestLength = 0;
    for (const std::string& dir : DataDirs()) {
        const auto globs = ParsedFile(dir + "/mime/globs2", ParseGlobs);
        for (const TGlob& glob : *globs) {
            const std::string& subject = glob.caseSensitive ? name : lower;
            if (fnmatch(glob.pattern.c_str(), subject.c_str(), 0) != 0) continue;
            if (glob.weight > bestWeight || (glob.weight == bestWeight && glob.length > bestLength)) {
                best = glob.type;
                bestWeight = glob.weight;
                bestLength = glob.length;
            }
        }
        if (bestWeight >= 0) break;  // the first database that knows the name decides
    }
    return best;
}

std::string FileTypeIconPath(const std::string& fileName, int size) {
    const std::string type = MimeTypeOfFileName(fileName);
    std::vector<std::string> names;
    std::string own = type;
    std::replace(own.begin(), own.end(), '/', '-');
    names.push_back(own);
    if (std::string generic = GenericIcon(type); !generic.empty()) names.push_back(generic);
    names.push_back(type.substr(0, type.find('/')) + "-x-generic");
    names.push_back("text-x-generic");
    names.push_back("application-x-generic");
    for (const std::string& name : names)
        if (std::string path = ThemeIconPath(name, size); !path.empty()) return path;
    return {};
}

std::string ThemeIconPath(const std::string& iconName, int size) {
    // The names come from the database's files and from callers: a name is
    // a file name in a theme's folder, never a path out of it.
    if (iconName.empty() || iconName.find('/') != std::string::npos || iconName == "." || iconName == "..")
        return {};
    // Sizes in order of preference: the size itself, larger ones, smaller ones.
    std::vector<int> sizes{8, 16, 22, 24, 32, 48, 64, 96, 128, 256, 512};
    std::stable_sort(sizes.begin(), sizes.end(), [size](int a, int b) {
        const bool aUp = a >= size, bUp = b >= size;
        if (aUp != bUp) return aUp;
        return aUp ? a < b : a > b;
    });
    std::error_code error;
    const std::vector<std::string> dirs = DataDirs();
    for (const char* theme : {"Adwaita", "hicolor"}) {
        // Folders that do not exist hold no icon: each is looked at once,
        // not once for each of its sizes and places.
        std::vector<std::string> themes;
        for (const std::string& dir : dirs)
            if (std::filesystem::is_directory(dir + "/icons/" + theme, error)) themes.push_back(dir + "/icons/" + theme);
        for (int s : sizes)
            for (const std::string& themeFolder : themes) {
                const std::string folder = themeFolder + "/" + std::to_string(s) + "x" + std::to_string(s);
                if (!std::filesystem::is_directory(folder, error)) continue;
                for (const char* context : {"/mimetypes/", "/apps/", "/status/", "/actions/", "/"}) {
                    const std::string path = folder + context + iconName + ".png";
                    if (std::filesystem::is_regular_file(path, error)) return path;
                }
            }
    }
    return {};
}
