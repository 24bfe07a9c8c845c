/*
 * Turns error numbers into text in three steps: a fixed English table, then the C library's text
 * for numbers the table lacks, then a numbered fallback. Table texts and the fallback pass through
 * the wording function held in one atomic pointer, while the C library's text is returned as it
 * comes. The wording may be set or replaced at any time and affects the texts made afterwards.
 */
#include "platform/system_errors.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/errors.h"

namespace {

std::atomic<TSystemErrorWording> gWording{nullptr};

// The C library's English texts of the errors a file, a folder, a device or
// a connection gives most.
const std::pair<int, const char*> kSystemErrors[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {E2BIG, "Argument list too long"},
    {EBADF, "Bad file descriptor"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {ETXTBSY, "Text file busy"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "Read-only file system"},
    {EMLINK, "Too many links"},
    {EPIPE, "Broken pipe"},
    {ENAMETOOLONG, "File name too long"},
    {ENOTEMPTY, "Directory not empty"},
    {ELOOP, "Too many levels of symbolic links"},
    {EOVERFLOW, "Value too large for defined data type"},
    {EADDRINUSE, "Address already in use"},
    {ENETUNREACH, "Network is unreachable"},
    {ECONNRESET, "Connection reset by peer"},
    {ETIMEDOUT, "Connection timed out"},
    {ECONNREFUSED, "Connection refused"},
    {EHOSTUNREACH, "No route to host"},
    {ESTALE, "Stale file handle"},
    {EDQUOT, "Disk quota exceeded"},
};

// Loads the pointer once, so the null test and the call see the same function even if another
// thread resets it in between.
std::string Worded(const std::string& english) {
    const TSystemErrorWording wording = gWording.load();
    return wording != nullptr ? wording(english) : english;
}

}  // namespace

void SetSystemErrorWording(TSystemErrorWording wording) { gWording.store(wording); }

const std::vector<std::string>& SystemErrorEnglishTexts() {
    // Built on the first call, which the language makes thread-safe for a local static; the
    // returned reference stays valid until exit.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> all;
        for (const auto& known : kSystemErrors) all.emplace_back(known.second);
        // The fallback is worded too but has no error number, so it is added by hand.
        all.emplace_back("Unknown system error");
        return all;
    }();
    return texts;
}

std::string SystemErrorText(int code) {
    for (const auto& [number, english] : kSystemErrors)
        if (number == code) return Worded(english);
    char buffer[256];
    // This is the GNU strerror_r, which returns the text and may leave buffer unused, so read the
    // returned pointer. Zero and negative codes skip it and reach the fallback: -5 gives "Unknown
    // system error (-5)".
    const char* text = code > 0 ? strerror_r(code, buffer, sizeof buffer) : "";
    if (text == nullptr || *text == 0 || std::strncmp(text, "Unknown error", 13) == 0)
        return FormatStr("%s (%d)", Worded("Unknown system error").c_str(), code);
    return text;
}

std::string SystemErrorText(const std::error_code& error) {
    // Other categories number their errors their own way, so looking their values up in the errno
    // table would give a wrong reason.
    if (error.category() == std::generic_category() || error.category() == std::system_category())
        return SystemErrorText(error.value());
    return error.message();
}

