/*
 * Splits and resolves path names, opens, queries and replaces files, and turns system error
 * numbers into text, all over wide strings. The path functions work on the text alone, except that
 * expanding a relative name asks for the working folder, and they share one backward search for
 * the last separator or drive colon. The functions that touch a file first turn its name into
 * UTF-8 with forward slashes. The open and query functions report failure by their result, while
 * the replacing writer and the non-zero check throw with a message built here.
 */
#include "controls/ucsysutils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <filesystem>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_batch.h"
#include "platform/paths.h"
#include "platform/system_errors.h"

namespace {

bool IsSeparator(WideChar c) { return c == u'\\' || c == u'/'; }

bool HasDriveColon(const WideString& name) { return name.size() >= 2 && name[1] == u':'; }

// Index of the last separator or drive colon, npos when none.
size_t LastPathDelimiter(const WideString& name) {
    // The colon counts only at index 1, so "C:x" splits after the colon while a colon further on
    // stays part of the file name.
    for (size_t i = name.size(); i > 0; --i)
        if (IsSeparator(name[i - 1]) || (i == 2 && HasDriveColon(name))) return i - 1;
    return WideString::npos;
}

std::string FileSystemName(const WideString& name) {
    std::string utf8 = UcSystem::WideToUtf8(name);
    // Replacing single bytes after the conversion is sound because every byte of a multi-byte
    // UTF-8 sequence is 0x80 or above and can't be mistaken for a backslash.
    for (char& c : utf8)
        if (c == '\\') c = '/';
    return utf8;
}

// '*' any run of characters, '?' one character; greedy with one backtrack point.
bool WildcardMatch(const WideString& pattern, const WideString& text) {
    // star is the last '*' met and resume the text position where its run ends. On a mismatch the
    // run grows by one character and matching restarts just after the star: for "*.b" against
    // "a.c.b" the first dot matches, 'c' fails against 'b', and the run grows until it covers
    // "a.c".
    size_t p = 0, t = 0, star = WideString::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != WideString::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    // Stars left at the end match nothing; any other pattern character left over means the text
    // was too short.
    return p == pattern.size();
}

}  // namespace

int WideLastDelimiter(const WideString& delimiters, const WideString& text) {
    for (size_t i = text.size(); i > 0; --i)
        if (text[i - 1] != 0 && delimiters.find(text[i - 1]) != WideString::npos) return static_cast<int>(i);
    return 0;
}

WideString WideExtractFilePath(const WideString& name) {
    size_t at = LastPathDelimiter(name);
    return at == WideString::npos ? WideString() : name.substr(0, at + 1);
}

WideString WideExtractFileName(const WideString& name) {
    size_t at = LastPathDelimiter(name);
    return at == WideString::npos ? name : name.substr(at + 1);
}

WideString WideExtractFileDrive(const WideString& name) {
    if (HasDriveColon(name)) return name.substr(0, 2);
    if (name.size() >= 3 && name[0] == u'\\' && name[1] == u'\\') {
        // The server and the share: up to the second backslash after them.
        size_t at = 2;
        int found = 0;
        // Stopping at the last character keeps name[at] valid. In "\\srv\pub\f" the second
        // backslash is at index 9, which gives "\\srv\pub"; in "\\srv\pub" the scan ends on the
        // 'b' and the whole name is the drive.
        while (at < name.size() - 1 && found < 2) {
            if (name[at] == u'\\') ++found;
            if (found < 2) ++at;
        }
        if (name[at] == u'\\') return name.substr(0, at);
        return name.substr(0, at + 1);
    }
    if (name.size() == 2 && name[0] == u'\\' && name[1] == u'\\') return name;
    return {};
}

WideString WideExtractPathAfterDrive(const WideString& name) {
    // The drive can be longer than the folder part: "\\srv\pub" is all drive, but its folder part
    // is only "\\srv\". The minimum keeps substr from throwing and gives an empty path.
    return WideExtractFilePath(name).substr(std::min(WideExtractFileDrive(name).size(), WideExtractFilePath(name).size()));
}

WideString WideNextPathSegment(const WideString& path, std::optional<size_t>& cursor) {
    if (!cursor) return {};
    size_t start = *cursor;
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    // A separator at the very end leaves the cursor at path.size(), so one more empty segment
    // follows before the cursor becomes empty. WideExtractRelativePath counts on that extra step.
    if (end < path.size()) cursor = end + 1;
    else cursor.reset();
    return path.substr(start, end - start);
}

WideString WideExtractRelativePath(const WideString& baseName, const WideString& destination) {
    if (LocaleCompareText(WideExtractFileDrive(baseName), WideExtractFileDrive(destination)) != 0) return destination;
    WideString basePath = WideExtractPathAfterDrive(baseName);
    WideString destPath = WideExtractPathAfterDrive(destination);
    WideChar separator = destination.find(u'/') != WideString::npos ? u'/' : u'\\';
    std::optional<size_t> baseLead = 0, destLead = 0;
    WideString baseSegment = WideNextPathSegment(basePath, baseLead);
    WideString destSegment = WideNextPathSegment(destPath, destLead);
    // Both cursors must still be set, so the loop ends at the latest with the final empty segment
    // of the shorter folder.
    while (baseLead && destLead && LocaleCompareText(baseSegment, destSegment) == 0) {
        baseSegment = WideNextPathSegment(basePath, baseLead);
        destSegment = WideNextPathSegment(destPath, destLead);
    }
    WideString result;
    // Each remaining base folder costs one step up. From "C:\a\b\x" to "C:\a\c\y" the segments
    // part at "b" and "c", the base cursor empties after one turn, and the result is "..\c\y".
    while (baseLead) {
        result += u"..";
        result += separator;
        WideNextPathSegment(basePath, baseLead);
    }
    // The first differing segment has already been read past the cursor, so it is added by itself
    // before the rest of the path.
    if (!destSegment.empty()) result += destSegment + separator;
    if (destLead) result += destPath.substr(*destLead);
    return result + WideExtractFileName(destination);
}

WideString WideExpandFileName(const WideString& name) {
    if (HasDriveColon(name) || name.empty()) return name;
    std::filesystem::path path(UcSystem::WideToUtf8(name));
    if (path.is_relative()) {
        std::error_code error;
        path = std::filesystem::current_path(error) / path;
    }
    // The normalizing is purely textual: "." and ".." are resolved without looking at the disk, so
    // symbolic links are not followed and the file need not exist.
    return UcSystem::Utf8ToWide(path.lexically_normal().string());
}

int WideFileCreate(const WideString& name) {
    return open(FileSystemName(name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int WideFileOpen(const WideString& name, unsigned mode) {
    static const int access[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    unsigned bits = mode & 3;
    if (bits > 2) return -1;
    int handle = open(FileSystemName(name).c_str(), access[bits] | O_CLOEXEC);
    struct stat info;
    // Opening a folder for reading succeeds on POSIX systems, so it is turned into a failure here.
    // errno is set after close, which could overwrite it.
    if (handle >= 0 && fstat(handle, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(handle);
        errno = EISDIR;
        return -1;
    }
    return handle;
}

int WideFileGetAttr(const WideString& name) {
    std::string path = FileSystemName(name);
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0) return -1;
    int attributes = S_ISDIR(info.st_mode) ? faDirectory : faArchive;
    if (access(path.c_str(), W_OK) != 0) attributes |= faReadOnly;
    return attributes;
}

bool WideDirectoryExists(const WideString& name) {
    int attributes = WideFileGetAttr(name);
    // -1 has every bit set, so without the first test a missing name would pass for a folder.
    return attributes != -1 && (attributes & faDirectory) != 0;
}

bool WideFileExists(const WideString& name) {
    std::string path = FileSystemName(name);
    if (path.find_first_of("*?") == std::string::npos) {
        struct stat info;
        return !path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
    }
    // Wildcards in the last part of the name, '?' standing for one character.
    WideString folder = WideExtractFilePath(name), pattern = WideExtractFileName(name);
    std::string listed = folder.empty() ? std::string(".") : FileSystemName(folder);
    std::vector<std::pair<WideString, bool>> matches;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(listed, error)) {
        WideString entryName = UcSystem::Utf8ToWide(entry.path().filename().string());
        if (WildcardMatch(pattern, entryName)) matches.push_back({entryName, entry.is_directory(error)});
    }
    if (matches.empty()) return false;
    // The folder is listed in no fixed order, so the smallest name by code units stands for the
    // first match and the answer doesn't depend on the file system.
    return !std::min_element(matches.begin(), matches.end())->second;
}

void WideWriteFileReplacing(const WideString& fileName, const void* bytes, size_t count) {
    std::string target = FileSystemName(fileName);
    try {
        CheckTargetName(target);
    } catch (const EFCreateError& e) {
        // The error is thrown again with the full path in its text, so that it names the file as
        // the other failures below do.
        throw EFCreateError(NamingTarget(e.what(), target, UcSystem::WideToUtf8(WideExpandFileName(fileName))));
    }
    std::string temporary = TemporaryNameBeside(target);
    // Callers pass errno by value because unlink may change it. This never returns, so the code
    // after a call to it needs no further check.
    auto fail = [&](int code) {
        unlink(temporary.c_str());
        throw EFCreateError(FormatStr("Cannot create file \"%s\". %s", UcSystem::WideToUtf8(WideExpandFileName(fileName)).c_str(),
                                      UcSystem::WideToUtf8(WideSysErrorMessage(code)).c_str()));
    };
    int handle = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (handle < 0) fail(errno);
    const auto* at = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t written = write(handle, at, count);
        // An interrupted write is simply repeated, and a short one continues with the bytes left.
        // A result of zero sets no errno, so EIO is reported instead of looping forever.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            int code = written < 0 ? errno : EIO;
            close(handle);
            fail(code);
        }
        at += written;
        count -= static_cast<size_t>(written);
    }
    // The data is forced to disk before the rename, so the target's name can't come to stand for
    // contents not yet written. The first error is kept, and close runs in either case.
    int error = fsync(handle) != 0 ? errno : 0;
    if (close(handle) != 0 && error == 0) error = errno;
    if (error != 0) fail(error);
    if (rename(temporary.c_str(), target.c_str()) != 0) fail(errno);
}

WideString WideLibraryErrorMessage(const WideString& library, int errorCode) {
    char buffer[256];
    const char* text = errorCode > 0 ? strerror_r(errorCode, buffer, sizeof buffer) : "";
    WideString message = WideTrim(UcSystem::Utf8ToWide(text));
    // In the interface's language where the system's text is known.
    if (!message.empty() && message.rfind(u"Unknown error", 0) != 0)
        message = UcSystem::Utf8ToWide(SystemErrorText(errorCode));
    // The test is repeated because the replacement text may itself be empty or unknown. Code 0 for
    // "system" ends here as "Unspecified error (0) from system."
    if (message.empty() || message.rfind(u"Unknown error", 0) == 0)
        message = UcSystem::Utf8ToWide(
            FormatStr("Unspecified error (%d) from %s.", errorCode, UcSystem::WideToUtf8(library).c_str()));
    return message;
}

WideString WideSysErrorMessage(int errorCode) { return WideLibraryErrorMessage(u"system", errorCode); }

long WideWin32Check(long value) {
    if (value != 0) return value;
    // errno is read before anything else, since building the message may change it.
    int code = errno;
    throw EOSError(FormatStr("System Error.  Code: %d.\n%s", code, UcSystem::WideToUtf8(WideSysErrorMessage(code)).c_str()),
                   code);
}

WideString UcWideUpperCase(const WideString& text) {
    WideString result = text;
    WideCharUpperBuff(result.data(), result.size());
    return result;
}

int WideTextPos(const WideString& substring, const WideString& text) {
    size_t at = UcWideUpperCase(text).find(UcWideUpperCase(substring));
    return at == WideString::npos ? 0 : static_cast<int>(at + 1);
}

WideString WideAdjustLineBreaks(const WideString& text, TTextLineBreakStyle style) {
    static const char16_t* const breaks[3] = {u"\n", u"\r\n", u"\r"};
    WideString result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        WideChar c = text[i];
        if (c == u'\r' || c == u'\n' || c == 0x2028) {
            // CR LF is skipped as a pair and gives one break, while LF CR gives two.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            result += breaks[style];
        } else {
            result += c;
        }
    }
    return result;
}
