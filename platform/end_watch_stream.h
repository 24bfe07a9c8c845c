// A stream that watches another for reads that met its end.
#pragma once

#include "platform/stream.h"

// Passes everything through to the stream it watches and notes the reads
// that got less than they asked for: a reader that takes a cut file quietly
// (keeping what it read) is told from one that met the file's end.
class TEndWatchStream : public TStream {
public:
    explicit TEndWatchStream(TStream& inner) : inner_(inner) {}
    int64_t Read(void* buffer, int64_t count) override {
        const int64_t got = inner_.Read(buffer, count);
        if (count > 0 && got < count) {
            shortRead_ = true;
            if (got <= 0) emptyRead_ = true;
        }
        return got;
    }
    int64_t Write(const void* buffer, int64_t count) override { return inner_.Write(buffer, count); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return inner_.Seek(offset, origin); }
    int64_t GetSize() override { return inner_.GetSize(); }
    void SetSize(int64_t size) override { inner_.SetSize(size); }
    const uint8_t* ContiguousBytes(int64_t count) override { return inner_.ContiguousBytes(count); }
    // Some read got less than it asked for; some got nothing at all.
    bool ShortRead() const { return shortRead_; }
    bool EmptyRead() const { return emptyRead_; }

private:
    TStream& inner_;
    bool shortRead_ = false;
    bool emptyRead_ = false;
};
