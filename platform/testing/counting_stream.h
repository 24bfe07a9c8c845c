// A memory stream for tests that counts the bytes read from it, to show how
// often a reader goes over its input.
#pragma once

#include <cstdint>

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
