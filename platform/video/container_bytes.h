// A container's bytes read where a judge of its header asks, from memory
// or from a file, before the format library opens it; and the refusal such
// a judge raises, naming the file and what it found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class TWorkBudget;

// Bytes read where a caller asks, from memory or from a file.
class TContainerBytes {
public:
    // The caller keeps data alive while the source lives.
    TContainerBytes(const uint8_t* data, size_t size);
    explicit TContainerBytes(const std::string& fileName);
    ~TContainerBytes();
    TContainerBytes(const TContainerBytes&) = delete;
    TContainerBytes& operator=(const TContainerBytes&) = delete;

    int64_t Size() const { return size_; }
    // Up to count bytes at offset into out; the number read.
    size_t ReadAt(int64_t offset, uint8_t* out, size_t count);

private:
    const uint8_t* data_ = nullptr;
    std::FILE* file_ = nullptr;
    int64_t size_ = 0;
};

// The load's refusal (its budget's message), with detail said after it.
[[noreturn]] void RefuseContainer(TWorkBudget& budget, const std::string& detail);

// Megabytes for a message, rounded.
std::string ContainerMegabytes(int64_t bytes);
