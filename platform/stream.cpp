/*
 * Gives byte streams over memory, over the tail of a memory stream, over a stdio file and over a
 * bounded part of another stream, plus helpers that read or write a whole file. Callers mostly go
 * through ReadBuffer, WriteBuffer and CopyFrom, which turn a short Read or Write into an
 * exception. Memory, tail, file and bounded streams hold a position of their own, and Seek changes
 * just that; the last three place what lies beneath them when bytes are next transferred. A file
 * stream also keeps recently read blocks, which a write drops. Whole files are written beside the
 * target first and then put in its place.
 */
#include "platform/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "platform/file_batch.h"
#include "platform/paths.h"
#include "platform/system_errors.h"

// Found by seeking to the end and back, so a stream that uses this version needs a Seek that works
// from all three origins.
int64_t TStream::GetSize() {
    int64_t position = Seek(0, TSeekOrigin::Current);
    int64_t size = Seek(0, TSeekOrigin::End);
    Seek(position, TSeekOrigin::Begin);
    return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

// All or nothing for the caller: a short Read throws, though the position may already have moved.
// A count of zero returns before the buffer is looked at, so an empty vector's data() may be
// passed.
void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count <= 0) return;
    if (Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count <= 0) return;
    if (Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// A count of 0 means the whole source from its start; a positive count copies from the source's
// current position. 150000 bytes go as pieces of 65536, 65536 and 18928.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    int64_t total = count;
    uint8_t chunk[65536];
    while (count > 0) {
        int64_t n = std::min<int64_t>(count, sizeof chunk);
        source.ReadBuffer(chunk, n);
        WriteBuffer(chunk, n);
        count -= n;
    }
    return total;
}

// ---------------------------------------------------------------- memory

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    // Negative after a seek past the end, which then reads as zero bytes.
    int64_t available = GetSize() - position_;
    if (count <= 0 || available <= 0) return 0;
    int64_t n = std::min(count, available);
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    // The bytes must not lie in this stream's own storage, since growing it can move that storage
    // before they are copied.
    if (count <= 0) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    const int64_t size = GetSize();
    // A gap left by seeking past the end reads as zeros.
    if (position_ > size) data_.resize(static_cast<size_t>(position_));
    // A few bytes at the end, as a bit writer puts them: grown by doubling
    // and copied in place, without the general insert's work for each call.
    if (position_ == static_cast<int64_t>(data_.size()) && count <= 16) {
        const size_t end = data_.size();
        // With 100 bytes held in a capacity of 100, 4 more reserve 200, not 104, so the next small
        // writes need no reallocation.
        if (end + count > data_.capacity()) data_.reserve(std::max<size_t>(end + count, 2 * data_.capacity()));
        data_.resize(end + static_cast<size_t>(count));
        std::memcpy(data_.data() + end, bytes, static_cast<size_t>(count));
        position_ += count;
        return count;
    }
    // Over what is there, then appended: appending never zero-fills first.
    int64_t over = std::min(count, static_cast<int64_t>(data_.size()) - position_);
    // At size 100 and position 90, a write of 30 overwrites 10 bytes here and leaves 20 to append.
    if (over > 0) std::memcpy(data_.data() + position_, bytes, static_cast<size_t>(over));
    else over = 0;
    data_.insert(data_.end(), bytes + over, bytes + count);
    position_ += count;
    return count;
}

namespace {
// Where a seek lands in a stream that may grow past its end.
int64_t SeekTarget(int64_t offset, TSeekOrigin origin, int64_t position, int64_t size) {
    // From the end of 100 bytes, offset -10 gives 90 and offset 20 gives 120, which is allowed. A
    // negative target throws before the caller stores it, so the old position stays.
    int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? position : size;
    int64_t target = base + offset;
    if (target < 0) throw EStreamError("Invalid stream position");
    return target;
}
}  // namespace

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    position_ = SeekTarget(offset, origin, position_, GetSize());
    return position_;
}

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0) throw EStreamError("Invalid stream size");
    // Growing fills with zeros; a position beyond the new end is drawn back to it.
    data_.resize(static_cast<size_t>(size));
    if (position_ > size) position_ = size;
}

// Does not advance the position. The pointer holds only until the stream's storage is resized,
// replaced or taken.
const uint8_t* TMemoryStream::ContiguousBytes(int64_t count) {
    if (count < 0 || position_ + count > GetSize()) return nullptr;
    return data_.data() + position_;
}

std::vector<uint8_t> TMemoryStream::TakeBytes() {
    std::vector<uint8_t> result = std::move(data_);
    // A moved-from vector is valid but its contents are unspecified; clear makes it surely empty.
    data_.clear();
    position_ = 0;
    return result;
}

void TMemoryStream::Clear() {
    data_.clear();
    // clear alone keeps the capacity; this asks for the memory back.
    data_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    // If reading throws, the assignment never happens and the old contents and position remain.
    data_ = ReadFileBytes(fileName);
    position_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
    WriteFileBytes(fileName, data_.data(), data_.size());
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    int64_t size = source.GetSize();
    data_.resize(static_cast<size_t>(size));
    source.ReadBuffer(data_.data(), size);
    position_ = 0;
}

// Writes everything, whatever this stream's position, to the target's current position.
void TMemoryStream::SaveToStream(TStream& target) { target.WriteBuffer(data_.data(), GetSize()); }

// ---------------------------------------------------------------- tail

TMemoryTailStream::TMemoryTailStream(TMemoryStream& inner) : inner_(inner), start_(inner.GetSize()) {
    // start_ is fixed at the inner size on construction. With 40 bytes there already, position 5
    // of the tail is byte 45 of the inner stream.
    inner_.SetPosition(start_);
}

int64_t TMemoryTailStream::Read(void* buffer, int64_t count) {
    // Placed anew for each transfer, because the inner stream's position may have been moved since
    // the last one.
    inner_.SetPosition(start_ + position_);
    int64_t n = inner_.Read(buffer, count);
    position_ += n;
    return n;
}

int64_t TMemoryTailStream::Write(const void* buffer, int64_t count) {
    inner_.SetPosition(start_ + position_);
    int64_t n = inner_.Write(buffer, count);
    position_ += n;
    return n;
}

int64_t TMemoryTailStream::Seek(int64_t offset, TSeekOrigin origin) {
    position_ = SeekTarget(offset, origin, position_, GetSize());
    return position_;
}

void TMemoryTailStream::SetSize(int64_t size) {
    if (size < 0) throw EStreamError("Invalid stream size");
    // Adding start_ keeps the bytes before the tail, even when the tail is cut to zero.
    inner_.SetSize(start_ + size);
    if (position_ > size) position_ = size;
}

const uint8_t* TMemoryTailStream::ContiguousBytes(int64_t count) {
    inner_.SetPosition(start_ + position_);
    return inner_.ContiguousBytes(count);
}

// ---------------------------------------------------------------- file

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : fileName_(fileName) {
    // "r+b" needs an existing file and keeps its contents; "w+b" creates the file or empties it.
    const char* how = mode == TFileMode::OpenRead ? "rb" : mode == TFileMode::OpenReadWrite ? "r+b" : "w+b";
    file_ = std::fopen(NativePath(fileName).c_str(), how);
    if (!file_) {
        std::string reason = SystemErrorText(errno);
        if (mode == TFileMode::Create)
            throw EFCreateError(FormatStr("Cannot create file \"%s\". %s", fileName.c_str(), reason.c_str()));
        throw EFOpenError(FormatStr("Cannot open file \"%s\". %s", fileName.c_str(), reason.c_str()));
    }
    blockBytes_ = std::make_unique<uint8_t[]>(static_cast<size_t>(BlockSize * BlockCount));
    struct stat info {};
    // Taken for regular files only; while size_ is negative, GetSize seeks to the end to find out.
    if (fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode)) size_ = info.st_size;
}

// Ignores a failing fclose, as a destructor must not throw. Call Close first where a lost write
// matters.
TFileStream::~TFileStream() {
    if (file_) std::fclose(file_);
}

void TFileStream::Flush() {
    if (file_ && std::fflush(file_) != 0)
        throw EWriteError(FormatStr("Cannot write file \"%s\". %s", fileName_.c_str(), SystemErrorText(errno).c_str()));
}

void TFileStream::Close() {
    if (!file_) return;
    int flushed = std::fflush(file_);
    int closed = std::fclose(file_);
    // Cleared before the throw, so the destructor does not close the file a second time.
    file_ = nullptr;
    if (flushed != 0 || closed != 0)
        throw EWriteError(FormatStr("Cannot write file \"%s\". %s", fileName_.c_str(), SystemErrorText(errno).c_str()));
}

// C requires a positioning call between reading and writing on an update stream, so a change of
// direction seeks even when the offset already matches. After a failure filePosition_ is -1, which
// equals no valid offset and forces a seek next time.
void TFileStream::PlaceFile(int64_t offset, TLastMove next) {
    const bool turning = lastMove_ != TLastMove::None && lastMove_ != next;
    if (turning || filePosition_ != offset) {
        if (fseeko(file_, offset, SEEK_SET) != 0) {
            filePosition_ = -1;
            throw EStreamError(FormatStr("Cannot seek in file \"%s\"", fileName_.c_str()));
        }
        filePosition_ = offset;
    }
    lastMove_ = next;
}

// Returns the block holding position_, reading it in place of the least recently used one if
// needed. Were BlockSize 4096, position 10000 would give start 8192.
TFileStream::TBlock& TFileStream::BlockAtPosition() {
    const int64_t start = position_ / BlockSize * BlockSize;
    TBlock* chosen = &blocks_[0];
    for (TBlock& block : blocks_) {
        if (block.start == start) {
            block.used = ++reads_;
            return block;
        }
        if (block.used < chosen->used) chosen = &block;
    }
    // Marked empty first: should PlaceFile throw, no start is left that a later lookup could
    // match.
    chosen->start = -1;
    PlaceFile(start, TLastMove::Read);
    uint8_t* bytes = blockBytes_.get() + (chosen - blocks_) * BlockSize;
    const int64_t got = static_cast<int64_t>(std::fread(bytes, 1, static_cast<size_t>(BlockSize), file_));
    filePosition_ += got;
    chosen->start = start;
    chosen->length = got;
    chosen->used = ++reads_;
    return *chosen;
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    if (!file_ || count <= 0) return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        // A request of a block or more goes straight into the caller's buffer. One fread either
        // fills it or meets the end or an error, hence the break.
        if (count - done >= BlockSize) {
            PlaceFile(position_, TLastMove::Read);
            const int64_t got =
                static_cast<int64_t>(std::fread(bytes + done, 1, static_cast<size_t>(count - done), file_));
            filePosition_ += got;
            position_ += got;
            done += got;
            break;
        }
        const TBlock& block = BlockAtPosition();
        // A block starting at 8192 with 100 bytes read has 42 left at position 8250. Less than a
        // full block was read where the file ends.
        const int64_t held = block.start + block.length - position_;
        if (held <= 0) break;  // the file ends before
        const int64_t n = std::min(count - done, held);
        std::memcpy(bytes + done, blockBytes_.get() + (&block - blocks_) * BlockSize + (position_ - block.start),
                    static_cast<size_t>(n));
        done += n;
        position_ += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    if (!file_ || count <= 0) return 0;
    // Cached blocks may cover the bytes about to change; they are dropped before the write, so
    // even a failed one leaves no stale block.
    for (TBlock& block : blocks_) block.start = -1;
    PlaceFile(position_, TLastMove::Write);
    const size_t written = std::fwrite(buffer, 1, static_cast<size_t>(count), file_);
    // A full disk or a failing device: the file and the reason, never a bare
    // "Stream write error".
    if (written != static_cast<size_t>(count)) {
        const int error = errno;
        // After a partial write the file's place is uncertain, so the next transfer must seek.
        filePosition_ = -1;
        throw EWriteError(FormatStr("Cannot write file \"%s\". %s", fileName_.c_str(), SystemErrorText(error).c_str()));
    }
    filePosition_ += count;
    position_ += count;
    // At size 100, 10 bytes written at 95 make it 105; written at 20 they leave it 100.
    if (size_ >= 0) size_ = std::max(size_, position_);
    return count;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (!file_) return 0;
    const int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? position_ : GetSize();
    const int64_t target = base + offset;
    if (target < 0) throw EStreamError(FormatStr("Cannot seek in file \"%s\"", fileName_.c_str()));
    position_ = target;
    return position_;
}

int64_t TFileStream::GetSize() {
    if (!file_) return 0;
    if (size_ >= 0) return size_;
    if (fseeko(file_, 0, SEEK_END) != 0) {
        filePosition_ = -1;
        return 0;
    }
    filePosition_ = ftello(file_);
    // The seek above counts as the positioning call, so either a read or a write may follow.
    lastMove_ = TLastMove::None;
    return std::max<int64_t>(filePosition_, 0);
}

// ---------------------------------------------------------------- bounded

TBoundedStream::TBoundedStream(TStream& inner, int64_t start, int64_t length)
    : inner_(inner), start_(start), length_(std::max<int64_t>(0, length)) {
    inner_.SetPosition(start_);
}

const uint8_t* TBoundedStream::ContiguousBytes(int64_t count) {
    // Seek and Read keep position_ within length_, so the subtraction cannot go negative, while
    // adding a huge count could overflow.
    if (count < 0 || count > length_ - position_) return nullptr;
    if (inner_.GetPosition() != start_ + position_) inner_.SetPosition(start_ + position_);
    return inner_.ContiguousBytes(count);
}

int64_t TBoundedStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    // Asking for more than remains throws instead of giving a short count, before the inner stream
    // is touched.
    if (count > length_ - position_)
        throw EReadError(FormatStr("Read of %lld bytes at offset %lld runs past the end of a %lld-byte record",
                                   static_cast<long long>(count), static_cast<long long>(position_),
                                   static_cast<long long>(length_)));
    if (inner_.GetPosition() != start_ + position_) inner_.SetPosition(start_ + position_);
    int64_t n = inner_.Read(buffer, count);
    position_ += n;
    if (n != count) throw EReadError("Record ends before its recorded length");
    return n;
}

int64_t TBoundedStream::Write(const void*, int64_t) { throw EWriteError("A record view is read-only"); }

int64_t TBoundedStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? position_ : length_;
    int64_t target = base + offset;
    // A target equal to length_ is allowed: it is the end, where nothing is left to read.
    if (target < 0 || target > length_) throw EReadError("Seek outside a record");
    position_ = target;
    return position_;
}

// ---------------------------------------------------------------- whole files

std::vector<uint8_t> ReadFileBytes(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::OpenRead);
    int64_t size = file.GetSize();
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    file.ReadBuffer(bytes.data(), size);
    return bytes;
}

// The target stays as it was until the callback and Close have both succeeded. Close comes before
// ReplaceFile so that a failing flush is thrown while the old file is still in place.
void WriteFileReplacing(const std::string& fileName, const std::function<void(TStream&)>& write) {
    CheckTargetName(fileName);
    std::string temporary = TemporaryNameBeside(fileName);
    try {
        TFileStream file(temporary, TFileMode::Create);
        write(file);
        file.Close();
        ReplaceFile(temporary, fileName);
    } catch (const EStreamError& e) {
        // Unwinding has already closed the temporary file here. Its name is the one in the file
        // stream's messages, so both names go along with the error.
        DeleteFileIfExists(temporary);
        RethrowNamingTarget(e, temporary, fileName);
    } catch (...) {
        DeleteFileIfExists(temporary);
        throw;
    }
}

void WriteFileBytes(const std::string& fileName, const void* bytes, size_t count) {
    WriteFileReplacing(fileName, [&](TStream& file) { file.WriteBuffer(bytes, static_cast<int64_t>(count)); });
}
