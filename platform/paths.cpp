#include "platform/paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

#include "platform/errors.h"
#include "platform/system_errors.h"

namespace fs = std::filesystem;

bool IsPathDelimiter(char c) { return c == '/' || c == '\\'; }

bool IsAbsolutePath(const std::string& path) {
    if (!path.empty() && IsPathDelimiter(path[0])) return true;
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
    if (!path.empty() && IsPathDelimiter(path.back())) return path;
    return path + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
    std::string result = path;
    while (result.size() > 1 && IsPathDelimiter(result.back())) result.pop_back();
    return result;
}

static size_t LastDelimiter(const std::string& path) {
    for (size_t i = path.size(); i > 0; --i)
        if (IsPathDelimiter(path[i - 1]) || (i == 2 && path[1] == ':')) return i - 1;
    return std::string::npos;
}

std::string ExtractFilePath(const std::string& path) {
    size_t at = LastDelimiter(path);
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string ExtractFileName(const std::string& path) {
    size_t at = LastDelimiter(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string ExtractFileExt(const std::string& path) {
    std::string name = ExtractFileName(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& extension) {
    std::string ext = ExtractFileExt(path);
    return path.substr(0, path.size() - ext.size()) + extension;
}

static std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (IsPathDelimiter(c)) {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

std::string ExtractRelativePath(const std::string& baseFolder, const std::string& dest) {
    std::vector<std::string> base = SplitPath(ExtractFilePath(IncludeTrailingPathDelimiter(baseFolder)));
    std::vector<std::string> target = SplitPath(dest);
    bool trailing = !dest.empty() && IsPathDelimiter(dest.back());
    size_t common = 0;
    while (common < base.size() && common < target.size() && base[common] == target[common]) ++common;
    if (common == 0 && IsAbsolutePath(dest) && !base.empty() && !target.empty() && base[0] != target[0])
        return dest;  // different drives or roots: nothing relative about it
    std::string result;
    for (size_t i = common; i < base.size(); ++i) result += "../";
    for (size_t i = common; i < target.size(); ++i) {
        result += target[i];
        if (i + 1 < target.size() || trailing) result += PathDelim;
    }
    return result;
}

std::string NativePath(const std::string& path) {
    std::string result = path;
    for (char& c : result)
        if (c == '\\') c = '/';
    return result;
}

bool FileExists(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(NativePath(path), error);
}

bool DirectoryExists(const std::string& path) {
    std::error_code error;
    return fs::is_directory(NativePath(path), error);
}

void ForceDirectories(const std::string& path) {
    std::error_code error;
    fs::create_directories(NativePath(ExcludeTrailingPathDelimiter(path)), error);
    if (error && !DirectoryExists(path))
        throw EFCreateError(FormatStr("Cannot create folder \"%s\". %s", path.c_str(), SystemErrorText(error).c_str()));
}

bool DeleteFileIfExists(const std::string& path) {
    return std::remove(NativePath(path).c_str()) == 0;
}

void ReplaceFile(const std::string& source, const std::string& target) {
    if (std::rename(NativePath(source).c_str(), NativePath(target).c_str()) != 0)
        throw EWriteError(FormatStr("Cannot replace file \"%s\". %s", target.c_str(), SystemErrorText(errno).c_str()));
}

namespace {

// The longest file name the folder takes, in bytes (255 where it cannot
// tell, as for a folder that is missing, which no file is made in anyway).
size_t LongestNameIn(const fs::path& folder) {
    const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? size_t(longest) : 255;
}

// "<lead><name><tail>" beside the target, where name is the target's own,
// shortened at a character's start where the whole would be longer than
// the folder takes: the lead and the tail make the work file what it is
// (a work file, and one no other takes), so they stay whole, and any name
// the folder takes as a target has a work file beside it.
std::string WorkNameBeside(const fs::path& target, const std::string& lead, const std::string& tail) {
    const std::string name = target.filename().string();
    const size_t longest = LongestNameIn(target.parent_path());
    size_t keep = std::min(name.size(), longest > lead.size() + tail.size() ? longest - lead.size() - tail.size() : 0);
    // Never half a UTF-8 character.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return (target.parent_path() / (lead + name.substr(0, keep) + tail)).string();
}

}  // namespace

void CheckTargetName(const std::string& path) {
    const fs::path target(NativePath(path));
    std::error_code error;
    if (fs::is_directory(target, error))
        throw EFCreateError(FormatStr("Cannot create file \"%s\". It is a folder.", path.c_str()));
    // A work file beside it shortens its name to what the folder takes: it
    // is made, and only the rename that puts it in place would fail, after
    // the work and maybe after other files of the same command were
    // replaced.
    if (target.filename().string().size() > LongestNameIn(target.parent_path()))
        throw EFCreateError(FormatStr("Cannot create file \"%s\". %s", path.c_str(), SystemErrorText(ENAMETOOLONG).c_str()));
}

std::string CreateWorkFileBeside(const std::string& path, const std::string& suffix) {
    const fs::path target(NativePath(path));
    CheckTargetName(path);
    thread_local std::mt19937_64 names{std::random_device{}() ^ uint64_t(getpid()) << 32};
    for (int attempt = 0;; ++attempt) {
        const std::string name = WorkNameBeside(
            target, "~", FormatStr(".%012llx%s", static_cast<unsigned long long>(names() & 0xFFFFFFFFFFFFull), suffix.c_str()));
        // 0666 under the umask: the work file becomes the user's file by a rename.
        const int handle = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (handle >= 0) {
            close(handle);
            return name;
        }
        if (errno != EEXIST || attempt >= 100)
            throw EFCreateError(FormatStr("Cannot create file \"%s\". %s", path.c_str(), SystemErrorText(errno).c_str()));
    }
}

void CheckFileCanBeMade(const std::string& path) { DeleteFileIfExists(CreateWorkFileBeside(path, ".tmp")); }

std::string TemporaryNameBeside(const std::string& path) {
    static unsigned counter = 0;
    return WorkNameBeside(fs::path(path), "", FormatStr(".tmp%d-%u", static_cast<int>(getpid()), ++counter));
}
