/*
 * Manages zeroed pixel memory and the bitmap that lives in it. Small blocks come from calloc and
 * large ones from mmap; the freeing side works out which from the byte count alone, so TPixelBlock
 * keeps pointer and size together. TBitmap finds a row with ScanLine and then reads or writes
 * single pixels by format and colour table. A change of size or format fills a new block from the
 * old picture. Changed comes last in each operation that calls it, so a handler sees finished
 * state.
 */
#include "platform/bitmap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/errors.h"
#include "platform/work_budget.h"

int PixelFormatStorageBits(TPixelFormat format) {
    switch (format) {
        case TPixelFormat::pf1bit: return 1;
        case TPixelFormat::pf4bit: return 4;
        case TPixelFormat::pf8bit: return 8;
        case TPixelFormat::pf15bit:
        case TPixelFormat::pf16bit: return 16;
        case TPixelFormat::pf24bit: return 24;
        default: return 32;
    }
}

// Rounds the row's bits up to whole 32-bit units: 10 pixels at 24 bits are 240 bits, (240 + 31) /
// 32 = 8 units, 32 bytes. The product is taken in 64 bits because a wide row's bits can exceed 32.
int32_t BitmapRowBytes(int32_t width, int bits) {
    return static_cast<int32_t>(((int64_t{width} * bits + 31) / 32) * 4);
}

namespace {
// Blocks from this size up are mapped from the system with their pages
// present (faulting them in one by one as the block is first written costs
// more than writing it); from the second size up in whole huge pages where
// the system gives them (one fault and one clearing for each 2 MB); from the
// third size up left to fill as they are used.
constexpr size_t kMappedBlock = size_t{256} << 10;
constexpr size_t kHugeBlock = size_t{1} << 20;
constexpr size_t kPopulatedBlock = size_t{64} << 20;
constexpr size_t kHugePage = size_t{2} << 20;

// What a mapped block of bytes takes.
size_t MappedSize(size_t bytes) {
    // Freeing recomputes this size from the same byte count, so the rule must stay identical for
    // both sides. The mask works because the page size is a power of two: 3 MB becomes 4 MB here.
    if (bytes >= kHugeBlock) return (bytes + kHugePage - 1) & ~(kHugePage - 1);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) & ~(page - 1);
}

// A mapping of size bytes (a whole number of huge pages) that starts on a
// huge page, or nullptr.
void* MapHugePages(size_t size, bool populate) {
    // mmap promises only small-page alignment, so one extra huge page is requested to be sure that
    // an aligned start with size bytes after it lies inside. If a 2 MB request lands 1 MB past a
    // boundary, the block starts 1 MB in, and 1 MB is left over at each end.
    char* area = static_cast<char*>(
        mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (area == MAP_FAILED) return nullptr;
    char* block = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(area) + kHugePage - 1) & ~(kHugePage - 1));
    // The unaligned head and the tail are given back at once, so that a later munmap of exactly
    // size bytes from block releases everything.
    if (block > area) munmap(area, static_cast<size_t>(block - area));
    char* end = area + size + kHugePage;
    if (block + size < end) munmap(block + size, static_cast<size_t>(end - (block + size)));
    // Either may be refused (no huge pages here, an older kernel): the
    // block is then made of small pages, present as they are touched.
    madvise(block, size, MADV_HUGEPAGE);
    // This has to follow the huge-page advice: populating first would already have filled the
    // block with small pages.
    if (populate) madvise(block, size, MADV_POPULATE_WRITE);
    return block;
}
}  // namespace

// The charge comes before any memory is taken, so if it throws there is nothing to release. The
// returned block must go back through FreeZeroedBlock with the same byte count.
void* AllocateZeroedBlock(size_t bytes) {
    // Every picture of the platform is made of these: one made during a
    // load is work the load's bytes must back.
    ChargePictureWork(static_cast<int64_t>(bytes));
    if (bytes >= kMappedBlock) {
        const size_t size = MappedSize(bytes);
        void* block = nullptr;
        if (bytes >= kHugeBlock) {
            // The limit is compared with the rounded size: exactly 64 MB is populated, while one
            // byte more rounds up to 66 MB and is left to fill on use.
            block = MapHugePages(size, size <= kPopulatedBlock);
        } else {
            block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
            // mmap reports failure with MAP_FAILED, which is not null; converting it lets the one
            // test below serve both branches.
            if (block == MAP_FAILED) block = nullptr;
        }
        if (!block) throw std::bad_alloc();
        return block;
    }
    // calloc may return null for zero bytes, which would look like a failure, so at least one byte
    // is requested.
    void* block = std::calloc(bytes ? bytes : 1, 1);
    if (!block) throw std::bad_alloc();
    return block;
}

// bytes must be the count given to AllocateZeroedBlock, as it selects munmap or free and sets the
// length to unmap. With 4 KB pages a block of 300000 bytes is unmapped as 303104.
void FreeZeroedBlock(void* block, size_t bytes) noexcept {
    if (!block) return;
    if (bytes >= kMappedBlock) munmap(block, MappedSize(bytes));
    else std::free(block);
}

// A block of zero bytes allocates nothing and holds a null pointer.
TPixelBlock::TPixelBlock(size_t bytes)
    : data_(bytes ? static_cast<uint8_t*>(AllocateZeroedBlock(bytes)) : nullptr), size_(bytes) {}

// The size test keeps memcpy from being called with the null pointers of empty blocks.
TPixelBlock::TPixelBlock(const TPixelBlock& other) : TPixelBlock(other.size_) {
    if (size_) std::memcpy(data_, other.data_, size_);
}

TPixelBlock& TPixelBlock::operator=(const TPixelBlock& other) {
    // The copy is complete before the move assignment frees the old block, so a failed allocation
    // leaves this block as it was.
    if (this != &other) *this = TPixelBlock(other);
    return *this;
}

// Emptying the source passes on ownership; its destructor then has nothing to free.
TPixelBlock::TPixelBlock(TPixelBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

TPixelBlock& TPixelBlock::operator=(TPixelBlock&& other) noexcept {
    // Without this test a self-move would free the block and then keep the pointer to it.
    if (this != &other) {
        FreeZeroedBlock(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

TPixelBlock::~TPixelBlock() { FreeZeroedBlock(data_, size_); }

// OnChange is not copied, so the new bitmap starts without a handler.
TBitmap::TBitmap(const TBitmap& other)
    : width_(other.width_), height_(other.height_), format_(other.format_), handleType_(other.handleType_),
      devicePixelRatio_(other.devicePixelRatio_), bits_(other.bits_), palette_(other.palette_) {}

// Width and height of the source drop to zero along with its pixels, so its size still matches its
// empty block. It keeps its format but loses its colour table.
TBitmap::TBitmap(TBitmap&& other) noexcept
    : width_(std::exchange(other.width_, 0)), height_(std::exchange(other.height_, 0)), format_(other.format_),
      handleType_(other.handleType_), devicePixelRatio_(other.devicePixelRatio_), bits_(std::move(other.bits_)),
      palette_(std::move(other.palette_)) {
    other.palette_.clear();
}

// Changed may run a handler that raises, so this cannot be noexcept as the move constructor is.
TBitmap& TBitmap::operator=(TBitmap&& other) {
    if (this == &other) return *this;
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    format_ = other.format_;
    handleType_ = other.handleType_;
    devicePixelRatio_ = other.devicePixelRatio_;
    bits_ = std::move(other.bits_);
    palette_ = std::move(other.palette_);
    // A vector that was moved from by assignment has an unspecified content, hence the explicit
    // clear.
    other.palette_.clear();
    Changed();
    return *this;
}

// The target keeps its own OnChange and notifies it once everything has been taken over; assigning
// a bitmap to itself notifies nobody.
TBitmap& TBitmap::operator=(const TBitmap& other) {
    if (this == &other) return *this;
    width_ = other.width_;
    height_ = other.height_;
    format_ = other.format_;
    handleType_ = other.handleType_;
    devicePixelRatio_ = other.devicePixelRatio_;
    bits_ = other.bits_;
    palette_ = other.palette_;
    Changed();
    return *this;
}

void TBitmap::SetSize(int32_t width, int32_t height) {
    if (width < 0 || height < 0) throw Exception("Invalid bitmap size");
    // An unchanged size returns without reallocating and without calling OnChange.
    if (width == width_ && height == height_) return;
    int bits = PixelFormatStorageBits(format_);
    int32_t oldRow = RowBytes();
    int32_t newRow = BitmapRowBytes(width, bits);
    // The new block is allocated before any member changes, so a failure here leaves the bitmap
    // intact. It starts zeroed, which gives the added pixels their value.
    TPixelBlock fresh(static_cast<size_t>(newRow) * static_cast<size_t>(height));
    // The top-left part that fits survives, row r to row r counted from the
    // top; whole bytes of the rows' common width are enough because every
    // pixel of a narrower row lies inside them.
    // A bitmap without width holds no bytes to keep (and no block to copy from).
    int32_t rows = std::min(oldRow, newRow) > 0 ? std::min(height, height_) : 0;
    int32_t bytes = std::min(oldRow, newRow);
    for (int32_t r = 0; r < rows; ++r) {
        // Rows lie bottom-up, so both offsets count back from their own height. Growing from
        // height 2 to 3 moves the top row from position 1 to position 2, and position 0, the new
        // bottom row, stays zero.
        const uint8_t* from = bits_.data() + static_cast<size_t>(oldRow) * (height_ - 1 - r);
        uint8_t* to = fresh.data() + static_cast<size_t>(newRow) * (height - 1 - r);
        std::memcpy(to, from, static_cast<size_t>(bytes));
    }
    bits_ = std::move(fresh);
    width_ = width;
    height_ = height;
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == format_) return;
    // The copy keeps the old format and colour table, which PixelColor needs to interpret the old
    // rows while this bitmap already has the new ones.
    TBitmap old(*this);
    format_ = format;
    // RowBytes depends on format_, so the new format must be set before the block is sized.
    bits_ = TPixelBlock(static_cast<size_t>(RowBytes()) * static_cast<size_t>(height_));
    // The table must be in place before the loop, because SetPixelColor searches it for the
    // nearest entry.
    DefaultPalette();
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* from = old.ScanLine(y);
        uint8_t* to = ScanLine(y);
        for (int32_t x = 0; x < width_; ++x) SetPixelColor(to, x, old.PixelColor(from, x));
    }
    Changed();
}

uint32_t TBitmap::PixelColor(const uint8_t* row, int32_t x) const {
    // An index beyond the table reads as black instead of reaching outside the vector.
    auto entry = [this](size_t index) -> uint32_t {
        if (index >= palette_.size()) return 0;
        const TPaletteEntry& e = palette_[index];
        return uint32_t{e.peRed} << 16 | uint32_t{e.peGreen} << 8 | e.peBlue;
    };
    switch (format_) {
        // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted down by
        // 7 - 2 = 5.
        case TPixelFormat::pf1bit: return entry((row[x / 8] >> (7 - x % 8)) & 1);
        // Even pixels sit in the high half of the byte and odd ones in the low half, so x = 3 is
        // the low half of byte 1.
        case TPixelFormat::pf4bit: return entry(x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4);
        case TPixelFormat::pf8bit: return entry(row[x]);
        case TPixelFormat::pf15bit:
        case TPixelFormat::pf16bit: {
            // The 16-bit pixel is put together low byte first, whatever the machine's byte order.
            uint32_t w = row[2 * x] | row[2 * x + 1] << 8;
            bool five = format_ == TPixelFormat::pf15bit;
            uint32_t r = five ? (w >> 10) & 31 : w >> 11, g = five ? (w >> 5) & 31 : (w >> 5) & 63, b = w & 31;
            // Repeating the top bits in the low ones stretches the channel over the full 0 to 255
            // range: 31 becomes 248 + 7 = 255 and 16 becomes 128 + 4 = 132. A plain shift would
            // leave white at 248.
            r = r << 3 | r >> 2;
            g = five ? (g << 3 | g >> 2) : (g << 2 | g >> 4);
            b = b << 3 | b >> 2;
            return r << 16 | g << 8 | b;
        }
        case TPixelFormat::pf24bit: return uint32_t{row[3 * x + 2]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x];
        default: return uint32_t{row[4 * x + 2]} << 16 | uint32_t{row[4 * x + 1]} << 8 | row[4 * x];
    }
}

// It is const because it writes only to the caller's row, which must be in this bitmap's format. x
// is not checked against the width.
void TBitmap::SetPixelColor(uint8_t* row, int32_t x, uint32_t color) const {
    uint32_t r = (color >> 16) & 255, g = (color >> 8) & 255, b = color & 255;
    auto nearest = [&]() {
        size_t best = 0;
        uint32_t bestDistance = UINT32_MAX;
        for (size_t i = 0; i < palette_.size(); ++i) {
            int dr = int(r) - palette_[i].peRed, dg = int(g) - palette_[i].peGreen, db = int(b) - palette_[i].peBlue;
            // The largest possible sum, 3 * 255 * 255 = 195075, fits easily in an int.
            auto distance = static_cast<uint32_t>(dr * dr + dg * dg + db * db);
            // The strict comparison lets the lowest index win among equally near or duplicate
            // entries. With an empty table the result stays 0.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        return static_cast<uint8_t>(best);
    };
    switch (format_) {
        case TPixelFormat::pf1bit:
            // With the default black and white table, grey 127 is nearer to entry 0 and clears the
            // bit, while grey 128 is nearer to entry 1 and sets it.
            if (nearest()) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            else row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
            break;
        case TPixelFormat::pf4bit: {
            uint8_t index = nearest();
            // Two pixels share the byte, so the neighbour's half is masked out and kept.
            row[x / 2] = x % 2 ? static_cast<uint8_t>((row[x / 2] & 0xF0) | index)
                               : static_cast<uint8_t>((row[x / 2] & 0x0F) | index << 4);
            break;
        }
        case TPixelFormat::pf8bit: row[x] = nearest(); break;
        case TPixelFormat::pf15bit:
        case TPixelFormat::pf16bit: {
            // The low bits of each channel are dropped: red 130 is stored as 16 and reads back
            // through PixelColor as 132.
            uint32_t w = format_ == TPixelFormat::pf15bit ? (r >> 3) << 10 | (g >> 3) << 5 | b >> 3
                                                          : (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
            row[2 * x] = static_cast<uint8_t>(w);
            row[2 * x + 1] = static_cast<uint8_t>(w >> 8);
            break;
        }
        case TPixelFormat::pf24bit:
            row[3 * x] = static_cast<uint8_t>(b);
            row[3 * x + 1] = static_cast<uint8_t>(g);
            row[3 * x + 2] = static_cast<uint8_t>(r);
            break;
        default:
            // The fourth byte of the pixel is not written, so it keeps its value, zero in a fresh
            // block.
            row[4 * x] = static_cast<uint8_t>(b);
            row[4 * x + 1] = static_cast<uint8_t>(g);
            row[4 * x + 2] = static_cast<uint8_t>(r);
            break;
    }
}

TPixelBlock TBitmap::TakePixels() {
    TPixelBlock pixels = std::move(bits_);
    // The size follows the pixels to zero, so that ScanLine raises instead of handing out pointers
    // into a missing block. Format and colour table stay.
    width_ = height_ = 0;
    Changed();
    return pixels;
}

uint8_t* TBitmap::ScanLine(int32_t row) {
    // Casting const away is allowed here because this overload is called only on a bitmap that is
    // not const.
    return const_cast<uint8_t*>(static_cast<const TBitmap&>(*this).ScanLine(row));
}

// In a bitmap of height 3, row 0 is at position 2 of the block. With height 0 every index raises.
const uint8_t* TBitmap::ScanLine(int32_t row) const {
    if (row < 0 || row >= height_) throw Exception("Scan line index out of range");
    return bits_.data() + static_cast<size_t>(RowBytes()) * (height_ - 1 - row);
}

// The start test also covers formats without a table, whose size is 0. Asking a 256-entry table
// for 10 entries from 250 copies 6, and entries must have room for those.
int TBitmap::GetPaletteEntries(int start, int count, TPaletteEntry* entries) const {
    if (start < 0 || count <= 0 || start >= PaletteSize()) return 0;
    int n = std::min(count, PaletteSize() - start);
    std::copy_n(palette_.begin() + start, n, entries);
    return n;
}

// The table never grows here; entries past its end are ignored. Pixels keep their indices, so
// those using a replaced entry take on its new colour. OnChange is called only when something was
// written.
int TBitmap::SetPaletteEntries(int start, int count, const TPaletteEntry* entries) {
    if (start < 0 || count <= 0 || start >= PaletteSize()) return 0;
    int n = std::min(count, PaletteSize() - start);
    std::copy_n(entries, n, palette_.begin() + start);
    Changed();
    return n;
}

// The order counts: a table with white first and black second gives false, and so does an entry
// with nonzero peFlags.
bool TBitmap::Monochrome() const {
    return format_ == TPixelFormat::pf1bit && palette_.size() == 2 && palette_[0] == TPaletteEntry{0, 0, 0, 0} &&
           palette_[1] == TPaletteEntry{255, 255, 255, 0};
}

// The handler runs synchronously inside the call that made the change; without one, nothing
// happens.
void TBitmap::Changed() {
    if (OnChange) OnChange(*this);
}

// Replaces the table according to format_, which must already be set. It does not notify, so the
// caller has to call Changed.
void TBitmap::DefaultPalette() {
    // The sixteen colours of the standard VGA palette; a 1-bit bitmap starts
    // black and white, the rest of an 8-bit table black.
    static const TPaletteEntry vga[16] = {
        {0, 0, 0, 0},     {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0}, {0, 0, 128, 0},   {128, 0, 128, 0},
        {0, 128, 128, 0}, {192, 192, 192, 0}, {128, 128, 128, 0}, {255, 0, 0, 0}, {0, 255, 0, 0},   {255, 255, 0, 0},
        {0, 0, 255, 0},   {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0}};
    switch (format_) {
        case TPixelFormat::pf1bit: palette_ = {{0, 0, 0, 0}, {255, 255, 255, 0}}; break;
        case TPixelFormat::pf4bit: palette_.assign(vga, vga + 16); break;
        case TPixelFormat::pf8bit:
            // All 256 entries are first made black, then the first sixteen are overwritten with
            // the VGA colours.
            palette_.assign(256, TPaletteEntry{});
            std::copy_n(vga, 16, palette_.begin());
            break;
        // Formats that store colours directly have no table, so PaletteSize gives 0 for them.
        default: palette_.clear(); break;
    }
}
