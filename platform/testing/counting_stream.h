// A memory stream for tests that counts the bytes read from it, to show how
// often a reader goes over its input; and the count of read calls this
// process has made to the system, to show how a reader of a file costs it.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/stream.h"

class TCountingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int64_t Read(void* buffer, int64_t count) override {
        const int64_t got = TMemoryStream::Read(buffer, count);
        bytesRead += got;
        return got;
    }
    int64_t bytesRead = 0;
};

// Read calls of every thread of this process so far ("syscr" of
// /proc/self/io); -1 where the system does not tell.
inline int64_t SystemReadCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return -1;
}
