/*
 * Reads bytes at a given offset from a caller's memory or from a file it opens and closes itself.
 * The size is taken once, at construction, and bounds each read; a file that did not open has size
 * 0 and yields nothing.
 */
#include "platform/video/container_bytes.h"

#include <algorithm>

#include "platform/work_budget.h"

TContainerBytes::TContainerBytes(const uint8_t* data, size_t size)
    : data_(data), size_(static_cast<int64_t>(size)) {}

TContainerBytes::TContainerBytes(const std::string& fileName) : file_(std::fopen(fileName.c_str(), "rb")) {
    if (file_ && std::fseek(file_, 0, SEEK_END) == 0) size_ = std::max<int64_t>(std::ftell(file_), 0);
}

TContainerBytes::~TContainerBytes() {
    if (file_) std::fclose(file_);
}

size_t TContainerBytes::ReadAt(int64_t offset, uint8_t* out, size_t count) {
    if (offset < 0 || offset >= size_ || count == 0) return 0;
    // With size 100, offset 90 and count 20, 10 bytes are read.
    count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - offset));
    if (data_) {
        std::copy_n(data_ + offset, count, out);
        return count;
    }
    if (!file_ || std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return 0;
    return std::fread(out, 1, count, file_);
}

void RefuseContainer(TWorkBudget& budget, const std::string& detail) {
    std::string refusal;
    // Refuse is called for its message, which is thrown again with the detail added.
    try {
        budget.Refuse();
    } catch (const EWorkBudget& error) {
        refusal = error.what();
    }
    throw EWorkBudget(refusal + ": " + detail);
}

// Adding half a megabyte first rounds to the nearest.
std::string ContainerMegabytes(int64_t bytes) { return std::to_string((bytes + (int64_t{1} << 19)) >> 20) + " MB"; }
