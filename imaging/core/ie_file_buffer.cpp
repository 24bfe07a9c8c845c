/*
 * Keeps byte ranges of a temporary file in memory while a caller works on them. AllocateFile opens
 * and sizes the file, Map hands out a heap block for a range, and Unmap or Discard takes it back,
 * with or without writing it to the file. The list of mappings owns each block, so a pointer from
 * Map holds until its mapping is released. Close writes back what is still mapped before it lets
 * the file go.
 */
#include "imaging/core/ie_file_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "imaging/core/ie_types.h"
#include "platform/global_memory.h"
#include "platform/random.h"
#include "platform/temp_disk.h"

namespace {

// The smallest block a released mapping leaves as the spare.
constexpr int64_t kSpareFrom = int64_t{256} << 10;

// How many taken names a new temporary file tolerates before giving up.
constexpr int kCreateAttempts = 100;

// Runs while the base class is being constructed, so a failure leaves no stream object. The
// exception carries the error number because AllocateFile tries another name for EEXIST alone.
int OpenTemporary(const std::string& fileName) {
    int handle = CreateExclusiveFile(fileName, true);
    if (handle < 0) throw EInOutError("Unable to create " + fileName, errno);
    return handle;
}

}  // namespace

TIETemporaryFileStream::TIETemporaryFileStream(const std::string& fileName) : THandleStream(OpenTemporary(fileName)) {}

std::string IEGetTempFileName(const std::string& prefix, const std::string& folder) {
    while (true) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08X", DefaultRandom().Next(2147483647u));
        std::string name = folder + prefix + "-" + digits + ".tmp";
        struct stat info {};
        // lstat looks at a link itself, so a dangling link counts as a taken name. Any failure of
        // the call ends the search, a missing folder included.
        if (lstat(name.c_str(), &info) != 0) return name;
    }
}

std::string IETempFolderPath() { return IETempFolder.empty() ? SystemTempPath() : IETempFolder; }

int64_t IEGetTotalPhysicalMemory() { return TotalPhysicalMemory(); }

TIEFileBuffer::~TIEFileBuffer() { Close(); }

bool TIEFileBuffer::AllocateFile(const std::string& prefix, int64_t size) {
    std::string folder = IETempFolderPath();
    try {
        // The file is created exclusively, so a name taken between the check
        // and the creation costs another name, never someone else's file.
        for (int attempt = 0; !stream_; ++attempt) {
            fileName_ = IEGetTempFileName(prefix, folder);
            try {
                stream_ = std::make_unique<TIETemporaryFileStream>(fileName_);
            } catch (const EInOutError& error) {
                // Attempts count from 0, so the hundredth taken name is rethrown and ends in
                // false; other errors end the loop at once.
                if (error.ErrorCode != EEXIST || attempt + 1 >= kCreateAttempts) throw;
            }
        }
        SetFileSize(size);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void TIEFileBuffer::ResizeFile(int64_t size) {
    if (stream_) SetFileSize(size);
}

void TIEFileBuffer::SetFileSize(int64_t size) {
    stream_->SetSize(size);
    // Reports the difference alone: growing from 4 MB to 10 MB counts 6 MB, shrinking back -6 MB.
    // An exception from SetSize leaves both the count and size_ as they were.
    NoteTempDiskChange(size - size_);
    size_ = size;
}

uint8_t* TIEFileBuffer::Map(uint8_t access, int64_t position, int64_t size, bool overwritten) {
    // Bytes read from the file, or all written by the taker, need no
    // clearing first.
    const bool read = stream_ && (access & kRead);
    const auto bytes = static_cast<size_t>(size);
    std::unique_ptr<uint8_t[]> block;
    // The spare is taken on an exact size match only. It still holds its last user's bytes, hence
    // the clearing when neither the file nor the taker fills it.
    if (spare_ && spareSize_ == size) {
        block = std::move(spare_);
        if (!read && !overwritten) std::fill_n(block.get(), bytes, uint8_t{0});
    } else {
        block = read || overwritten ? std::make_unique_for_overwrite<uint8_t[]>(bytes) : std::make_unique<uint8_t[]>(bytes);
    }
    Mapping mapping{position, size, std::move(block), access};
    if (read) {
        stream_->SetPosition(position);
        stream_->ReadBuffer(mapping.data.get(), size);
    }
    // The heap block stays put when the vector grows or erases, so this address remains valid.
    uint8_t* data = mapping.data.get();
    mappings_.push_back(std::move(mapping));
    return data;
}

int32_t TIEFileBuffer::IndexOfMapping(const uint8_t* data) const {
    for (size_t i = 0; i < mappings_.size(); ++i)
        if (mappings_[i].data.get() == data) return static_cast<int32_t>(i);
    return -1;
}

void TIEFileBuffer::Unmap(const uint8_t* data) {
    int32_t index = IndexOfMapping(data);
    if (index < 0) throw Exception("List index out of bounds (-1)");
    Mapping& mapping = mappings_[static_cast<size_t>(index)];
    if ((mapping.access & kWrite) && stream_) {
        stream_->SetPosition(mapping.position);
        stream_->WriteBuffer(mapping.data.get(), mapping.size);
    }
    Release(static_cast<size_t>(index));
}

void TIEFileBuffer::Discard(const uint8_t* data) {
    const int32_t index = IndexOfMapping(data);
    if (index >= 0) Release(static_cast<size_t>(index));
}

void TIEFileBuffer::Release(size_t index) {
    Mapping& mapping = mappings_[index];
    // Small blocks (rows) cost little to make afresh.
    if (mapping.size >= kSpareFrom) {
        spare_ = std::move(mapping.data);
        spareSize_ = mapping.size;
    }
    mappings_.erase(mappings_.begin() + static_cast<ptrdiff_t>(index));
}

void TIEFileBuffer::UnmapAll() {
    if (!stream_) return;
    // Last taken, first released: of two overlapping ranges the first taken
    // is written last.
    while (!mappings_.empty()) Unmap(mappings_.back().data.get());
}

void TIEFileBuffer::Close() {
    spare_.reset();
    spareSize_ = 0;
    if (!stream_) return;
    UnmapAll();
    stream_.reset();  // closing the handle deletes the file
    NoteTempDiskChange(-size_);
    size_ = 0;
}

void TIEFileBuffer::CopyTo(TIEFileBuffer& destination, int64_t position, int64_t size) {
    if (!stream_ || !destination.stream_) return;
    // Changes still in memory must reach the source file before it is read, and a destination
    // mapping written back later would overwrite the copy. Pointers taken earlier from either
    // buffer are invalid afterwards.
    UnmapAll();
    destination.UnmapAll();
    stream_->SetPosition(position);
    destination.stream_->SetPosition(position);
    // A negative size gives an empty block and no pass of the loop; 2.5 MB takes passes of 1, 1
    // and 0.5 MB.
    std::vector<uint8_t> block(static_cast<size_t>(std::min(kCopyBlock, std::max<int64_t>(size, 0))));
    for (int64_t done = 0; done < size;) {
        int64_t n = std::min(size - done, kCopyBlock);
        stream_->ReadBuffer(block.data(), n);
        destination.stream_->WriteBuffer(block.data(), n);
        done += n;
    }
}
