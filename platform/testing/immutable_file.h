// A file the system refuses to replace, move or link, even for root: the
// immutable flag, which only root may set. For the tests of what replaces
// files, where a rename fails after other files were already put in place.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <utility>

// Sets or clears the flag; false where it cannot be set (not root, or a file
// system without it).
inline bool SetFileImmutable(const std::string& path, bool immutable) {
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) return false;
    int flags = 0;
    bool done = ::ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(handle, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(handle);
    return done;
}

// Clears the flag again when it goes, so that the test's folder can be removed.
class TImmutableFile {
public:
    explicit TImmutableFile(std::string path) : path_(std::move(path)), set_(SetFileImmutable(path_, true)) {}
    ~TImmutableFile() {
        if (set_) SetFileImmutable(path_, false);
    }
    TImmutableFile(const TImmutableFile&) = delete;
    TImmutableFile& operator=(const TImmutableFile&) = delete;
    bool Set() const { return set_; }

private:
    std::string path_;
    bool set_;
};
