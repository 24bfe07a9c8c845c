/*
 * Wraps a POSIX file descriptor as a stream and creates files for such streams to own. Reading and
 * writing report failure through a short count, while seeking and sizing throw EStreamError. A
 * descriptor from CreateExclusiveFile can be handed to a THandleStream, whose destructor closes
 * it.
 */
#include "platform/handle_stream.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system_errors.h"

THandleStream::~THandleStream() {
    if (handle_ >= 0) close(handle_);
}

int64_t THandleStream::Read(void* buffer, int64_t count) {
    int64_t done = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    // One call may deliver less than asked, so the loop runs until count bytes, end of file or an
    // error. A result of 300 for a count of 1000 can mean either of the last two.
    while (done < count) {
        ssize_t n = read(handle_, bytes + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    auto* bytes = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = write(handle_, bytes + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = origin == TSeekOrigin::Begin ? SEEK_SET : origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t result = lseek(handle_, static_cast<off_t>(offset), whence);
    if (result < 0) throw EStreamError("Invalid stream position");
    return result;
}

int64_t THandleStream::GetSize() {
    struct stat info {};
    if (fstat(handle_, &info) != 0) throw EStreamError("Stream size cannot be read");
    return info.st_size;
}

void THandleStream::SetSize(int64_t size) {
    if (size < 0) throw EStreamError("Invalid stream size");
    int64_t old = GetSize();
    // posix_fallocate reserves the blocks, so a full disk is reported here and
    // not later as a failed write of pixels; file systems without it fall
    // back on a sparse extension.
    if (size > old) {
        int rc = posix_fallocate(handle_, old, size - old);
        if (rc == 0) return;
        // posix_fallocate returns its error code instead of setting errno, hence rc here and errno
        // below. The two codes let through go on to ftruncate, which also handles shrinking and an
        // unchanged size.
        if (rc != EOPNOTSUPP && rc != EINVAL)
            throw EStreamError("Stream size cannot be changed. " + SystemErrorText(rc));
    }
    if (ftruncate(handle_, static_cast<off_t>(size)) != 0)
        throw EStreamError("Stream size cannot be changed. " + SystemErrorText(errno));
}

int CreateExclusiveFile(const std::string& name, bool deleteOnClose) {
    int handle = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (handle >= 0 && deleteOnClose) unlink(name.c_str());
    return handle;
}

std::string SystemTempPath() {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so path has at least one character when back() looks at it.
    std::string path = folder && *folder ? folder : "/tmp";
    if (path.back() != '/') path += '/';
    return path;
}
