/*
 * Keeps a picture's pixels in heap memory, a temporary file or a toolkit bitmap, and hands out
 * rows by number whichever place holds them. Allocate, or Assign directly, leads to
 * AllocateStorage, which picks the place by size and derives the row length the row access depends
 * on. Changes of place, size or alignment move the content into a temporary bitmap, allocate
 * afresh and copy rows and palette back. The toolkit bitmap can be changed from outside, so
 * queries there first bring the fields and the row cache up to date. Borrowed memory and borrowed
 * toolkit bitmaps are used in place and not freed.
 */
#include "imaging/core/ie_bitmap.h"

#include "platform/work_budget.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/core/ie_helpers.h"
#include "platform/canvas.h"
#include "platform/global_memory.h"
#include "platform/mathutil.h"

// ---------------------------------------------------------------- free functions

int32_t IEBitmapRowLen(int32_t width, int32_t bitsPerPixel, int32_t alignment) {
    // 64-bit arithmetic: a row that does not fit a 32-bit length gives 0,
    // which no allocation accepts, instead of a wrapped small length.
    int64_t bits = int64_t{width} * bitsPerPixel;
    int64_t length;
    // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) >> 5 is 4
    // words, so the row takes 16 bytes.
    if (alignment == 32) length = ((bits + 31) >> 5) * 4;
    else if (alignment >= 8) length = ((bits + alignment - 1) / alignment) * (alignment / 8);
    else length = (bits + 7) / 8;
    // A negative width ends here as 0 too: -1 pixel of 32 bits gives -4 bytes. AllocateStorage
    // tests for that 0 before it computes a size.
    return length > INT32_MAX || length < 0 ? 0 : static_cast<int32_t>(length);
}

// Formats without a fixed depth, pfDevice among them, count 0 bits, which makes IEVclRowLen return
// 0 for them.
int32_t IEVclPixelFormatBits(TPixelFormat format) {
    switch (format) {
        case TPixelFormat::pf1bit: return 1;
        case TPixelFormat::pf4bit: return 4;
        case TPixelFormat::pf8bit: return 8;
        case TPixelFormat::pf15bit: return 15;
        case TPixelFormat::pf16bit: return 16;
        case TPixelFormat::pf24bit: return 24;
        case TPixelFormat::pf32bit: return 32;
        default: return 0;
    }
}

int32_t IEVclRowLen(int32_t width, TPixelFormat format) {
    return IEBitmapRowLen(width, IEVclPixelFormatBits(format), 32);
}

// Puts one tag byte in front of the block it returns, 0 for calloc and 1 for the global allocator,
// so that IEAutoFree can tell them apart without being told. The result is one past the
// allocation's start and so not aligned; AllocateStorage aligns it afterwards. A small request
// that calloc refuses is tried once more with the global allocator.
void* IEAutoAlloc(size_t size) {
    // The tag and its spare bytes add 4, which would wrap for the largest sizes: SIZE_MAX - 3
    // would become a request for 0 bytes.
    if (size > SIZE_MAX - 4) return nullptr;
    uint8_t* block = nullptr;
    if (size < kIEAutoAllocGlobalFrom) {
        block = static_cast<uint8_t*>(std::calloc(1, size + 4));
        if (block) {
            block[0] = 0;
            return block + 1;
        }
    }
    block = static_cast<uint8_t*>(GlobalAllocZero(size + 4));
    if (!block) return nullptr;
    block[0] = 1;
    return block + 1;
}

// Accepts only pointers from IEAutoAlloc, since it reads the tag one byte before the block. The
// caller's pointer is cleared, so a second call with it does nothing.
void IEAutoFree(void*& block) {
    if (!block) return;
    uint8_t* start = static_cast<uint8_t*>(block) - 1;
    if (start[0]) GlobalFreeBlock(start);
    else std::free(start);
    block = nullptr;
}

namespace {

// The block mode of pixels taken from a toolkit bitmap: the block is that
// bitmap's TPixelBlock.
constexpr uint8_t kTakenPixels = 3;

// The mode has to be the one recorded when the block was obtained (blockMode_), not the present
// AllocatorMode, which may have been changed since. The default case pairs with the default case
// in AllocateStorage.
void FreeBlock(void* block, uint8_t mode) {
    switch (mode) {
        case 0: std::free(block); break;
        case 1: GlobalFreeBlock(block); break;
        case kTakenPixels: delete static_cast<TPixelBlock*>(block); break;
        default: IEAutoFree(block); break;
    }
}

// The toolkit format a pixel format is held in at ieTBitmap; message is set
// for the formats the toolkit bitmap cannot hold.
TPixelFormat ToolkitFormat(TIEPixelFormat format, const char*& message) {
    // A null message means the format is accepted. The gray formats and the palette format share
    // pf8bit, 16-bit gray being narrowed to fit.
    message = nullptr;
    switch (format) {
        case ie1g: return TPixelFormat::pf1bit;
        case ie8p:
        case ie8g:
        case ie16g: return TPixelFormat::pf8bit;
        case ie24RGB: return TPixelFormat::pf24bit;
        case ie32RGB: return TPixelFormat::pf32bit;
        case ie32f: message = "ie32f pixel format not allowed when Location=ieTBitmap"; break;
        case ieCMYK: message = "ieCMYK pixel format not allowed when Location=ieTBitmap"; break;
        case ieRGB48: message = "ieRGB48 pixel format not allowed when Location=ieTBitmap"; break;
        case ieCIELab: message = "ieCIELab pixel format not allowed when Location=ieTBitmap"; break;
        default: break;
    }
    // Reached by the refused formats and also by ienull, which sets no message, so ToolkitHolds
    // answers true for it.
    return TPixelFormat::pfDevice;
}

// Whether the toolkit bitmap holds a format at all: the others go there as
// the picture at 8 bits (see SetLocation).
bool ToolkitHolds(TIEPixelFormat format) {
    const char* refusal;
    ToolkitFormat(format, refusal);
    return !refusal;
}

// A setting of -1 means none was made: the threshold is then physical memory divided by 1.3, so
// 13,000,000 bytes would give 10,000,000. When the memory size is reported as 0 it is 32 MiB.
int64_t DefaultMemoryThreshold() {
    if (IEDefaultMemoryThreshold != -1) return IEDefaultMemoryThreshold;
    int64_t total = IEGetTotalPhysicalMemory();
    return total ? static_cast<int64_t>(Trunc(static_cast<double>(total) / 1.3)) : int64_t{33554432};
}

// floor(a / 256), for negative a too: the shift of a signed value is
// arithmetic.
inline int FloorDiv256(int a) { return a >> 8; }

// The source's access mode read-only and the destination's write-only for a
// copy, both restored afterwards.
class CopyAccess {
public:
    // The modes matter for file storage, where GetScanline passes AccessMode on to each mapping.
    // Restoring them in the destructor also covers a copy left by an exception.
    CopyAccess(TIEBaseBitmap& source, TIEBaseBitmap& destination)
        : source_(source), destination_(destination), sourceMode_(source.AccessMode),
          destinationMode_(destination.AccessMode) {
        source.AccessMode = TIEFileBuffer::kRead;
        destination.AccessMode = TIEFileBuffer::kWrite;
    }
    ~CopyAccess() {
        source_.AccessMode = sourceMode_;
        destination_.AccessMode = destinationMode_;
    }

private:
    TIEBaseBitmap& source_;
    TIEBaseBitmap& destination_;
    uint8_t sourceMode_, destinationMode_;
};

}  // namespace

// ---------------------------------------------------------------- construction

TIEBitmap::TIEBitmap() : MemoryThreshold(DefaultMemoryThreshold()), fileBuffer_(std::make_unique<TIEFileBuffer>()) {}

// The result of Allocate is not reported: after a refusal the bitmap is simply empty, so callers
// have to look at its size.
TIEBitmap::TIEBitmap(int32_t width, int32_t height, TIEPixelFormat format) : TIEBitmap() {
    Allocate(width, height, format);
}

// An alpha channel is 8-bit gray and starts at 255, fully opaque. It is never started at
// ieTBitmap, even when its picture is there; Allocate may still put a large one in a file.
std::unique_ptr<TIEBitmap> TIEBitmap::CreateAlpha(int32_t width, int32_t height, TIELocation location) {
    auto alpha = std::make_unique<TIEBitmap>();
    alpha->isAlpha_ = true;
    alpha->location_ = location == ieTBitmap ? ieMemory : location;
    alpha->Allocate(width, height, ie8g);
    alpha->Fill(255.0);
    return alpha;
}

TIEBitmap::~TIEBitmap() { FreeImage(true); }

// ---------------------------------------------------------------- queries

int32_t TIEBitmap::GetBitCount() {
    // The owner of a toolkit bitmap can resize it or change its format at any time, so the cached
    // fields are compared with it before they are answered from. The other getters do the same.
    if (location_ == ieTBitmap) SyncFromTBitmap();
    return bitCount_;
}

int32_t TIEBitmap::GetHeight() {
    if (location_ == ieTBitmap) SyncFromTBitmap();
    return height_;
}

int32_t TIEBitmap::GetWidth() {
    if (location_ == ieTBitmap) SyncFromTBitmap();
    return width_;
}

TIEPixelFormat TIEBitmap::GetPixelFormat() {
    if (location_ == ieTBitmap) SyncFromTBitmap();
    return pixelFormat_;
}

int32_t TIEBitmap::GetRowLen() {
    if (location_ == ieTBitmap) SyncFromTBitmap();
    return rowLen_;
}

int32_t TIEBitmap::GetChannelCount() {
    if (location_ == ieTBitmap) SyncFromTBitmap();
    return channelCount_;
}

// An index outside the palette leaves color as the caller had it. Without a palette the length is
// 0 and every index is outside.
void TIEBitmap::GetPaletteColor(int32_t index, TRGB& color) {
    if (index >= 0 && index < paletteLength_) color = palette_[static_cast<size_t>(index)];
}

void TIEBitmap::SetPaletteColor(int32_t index, TRGB color) {
    if (index < 0 || index >= paletteLength_) return;
    palette_[static_cast<size_t>(index)] = color;
    UpdateTBitmapPalette();
}

// Derives depth, channels and row length from width_, pixelFormat_ and rowAlignment_. It has to
// follow a change to any of these, or GetScanline steps through memory with the old row length. A
// format beyond the tables is looked up as entry 0.
void TIEBitmap::RefreshFormatInfo() {
    touched_.store(true, std::memory_order_relaxed);
    int format = pixelFormat_ < kIEPixelFormatCount ? pixelFormat_ : 0;
    bitCount_ = IEBitsPerPixel[format];
    channelCount_ = IEChannelsPerPixel[format];
    rowLen_ = IEBitmapRowLen(width_, bitCount_, rowAlignment_);
}

// ---------------------------------------------------------------- storage

bool TIEBitmap::Allocate(int32_t width, int32_t height, TIEPixelFormat format) {
    // Called even when the shape turns out to be unchanged and nothing is allocated.
    if (BeforeAllocate) BeforeAllocate(width, height);
    touched_.store(true, std::memory_order_relaxed);
    // With the shape unchanged the pixels stay as they are; they are not cleared. needsRealloc_
    // forces a new block where the same shape is not enough, as after a change of location.
    if (!needsRealloc_ && width == width_ && height == height_ && format == pixelFormat_) return true;
    // FreeImage would let go of a borrowed toolkit bitmap and a new one would be made. Keeping it
    // means the caller's own bitmap receives the new picture. The alpha channel is dropped either
    // way.
    if (!vclBitmapBorrowed_) FreeImage(true);
    else alphaChannel_.reset();
    width_ = width;
    height_ = height;
    pixelFormat_ = format;
    bool result = AllocateStorage();
    if (!result) {
        width_ = height_ = 0;
        // At ieTBitmap every query reads the toolkit bitmap: a refusal
        // leaves it empty too, not as the 1 x 1 of 24 bits a refused format
        // left or the caller's own picture, which would pass for a
        // picture allocated.
        if (location_ == ieTBitmap && vclBitmap_) {
            vclBitmap_->SetSize(0, 0);
            FreeRowCache();
        }
    }
    needsRealloc_ = false;
    return result;
}

bool TIEBitmap::AllocateStorage() {
    // Only a toolkit refusal leaves a text here; the other failures return false with the text
    // empty.
    allocationError_.clear();
    if (width_ < 1 || height_ < 1 || pixelFormat_ == ienull || pixelFormat_ >= kIEPixelFormatCount) return false;
    if (pixelFormat_ == ie8p) {
        palette_ = std::make_unique<TRGB[]>(256);
        paletteLength_ = 256;
    }
    RefreshFormatInfo();
    if (rowLen_ == 0) return false;
    int64_t size = int64_t{rowLen_} * height_;
    // A picture made during a load is work the load's bytes must back; one
    // they cannot leaves the bitmap empty, whoever asked for it.
    try {
        // Charged before any storage is reserved, so a refused picture costs no memory. The
        // exception passes on to the caller after the size is reset to 0.
        ChargePictureWork(size, int64_t{width_} * height_);
    } catch (const EWorkBudget&) {
        width_ = height_ = 0;
        RefreshFormatInfo();
        throw;
    }
    // The size overrides the requested place. With a threshold of 100,000,000 bytes, a 20000 x
    // 20000 picture of 24 bits takes 60000 * 20000 = 1,200,000,000 bytes and goes to a file. A
    // size equal to the threshold stays where it was asked for.
    if (location_ == ieFile && size < MemoryThreshold) location_ = ieMemory;
    else if (location_ == ieMemory && size > MemoryThreshold) location_ = ieFile;

    // A file that cannot be made is not a failure: the picture falls back to memory, whatever its
    // size, and the next block allocates it there.
    if (location_ == ieFile && !fileBuffer_->AllocateFile("IMG", size)) {
        fileBuffer_->Close();
        location_ = ieMemory;
    }
    if (location_ == ieMemory) {
        if (static_cast<uint64_t>(size) > SIZE_MAX - 32) return false;
        // The 32 extra bytes leave room to move the start up to a multiple of 32. A block at
        // address 0x1001 is used from 0x1020, 31 bytes further on.
        auto bytes = static_cast<size_t>(size) + 32;
        void* block = nullptr;
        switch (AllocatorMode) {
            case 0: block = std::malloc(bytes); break;
            case 1: block = GlobalAllocZero(bytes); break;
            default: block = IEAutoAlloc(bytes); break;
        }
        if (!block) return false;
        // The unaligned pointer is kept beside memory_ because only that one can be given back to
        // the allocator.
        memoryBlock_ = block;
        blockMode_ = AllocatorMode;
        memory_ = AlignUp(block, 32);
    }
    if (location_ == ieTBitmap && !SetUpTBitmap()) return false;
    fullOpacity_ = false;
    return true;
}

bool TIEBitmap::SetUpTBitmap() {
    if (!vclBitmapBorrowed_) {
        ownedVclBitmap_ = std::make_unique<TBitmap>();
        vclBitmap_ = ownedVclBitmap_.get();
    }
    // The format is checked before the toolkit bitmap is touched, so a refusal here changes
    // neither its size nor its format.
    const char* message;
    const TPixelFormat format = ToolkitFormat(pixelFormat_, message);
    if (message) {
        allocationError_ = message;
        return false;
    }
    try {
        // The format is changed at 1 x 1 and the real size set last, so a borrowed bitmap's old
        // picture is not converted only to be thrown away.
        vclBitmap_->SetSize(1, 1);
        vclBitmap_->SetPixelFormat(TPixelFormat::pfDevice);
        vclBitmap_->SetPixelFormat(format);
        // The toolkit rows hold 8 bits a sample, so the format must say so. CopyRowsFrom
        // recognises this pair of formats and narrows each sample.
        if (pixelFormat_ == ie16g) {
            pixelFormat_ = ie8g;
            RefreshFormatInfo();
        }
        vclBitmap_->SetSize(width_, height_);
    } catch (const std::exception& error) {
        allocationError_ = error.what();
        return false;
    }
    // Without a gray palette, SyncFromTBitmap would take the 8-bit bitmap for a palette picture on
    // the next query.
    if (pixelFormat_ == ie8g) IESetGrayPalette(*vclBitmap_);
    BuildRowCache();
    return true;
}

// Releases what is owned and only forgets what is borrowed. location_, pixelFormat_ and
// rowAlignment_ survive, so a later allocation starts from the same place and alignment. With
// freeAlpha false the alpha channel stays, as AssignImage needs.
void TIEBitmap::FreeImage(bool freeAlpha) {
    if (freeAlpha) alphaChannel_.reset();
    palette_.reset();
    // Mapped rows are views into the file and have to go before the file is closed.
    UnmapAllRows();
    fileBuffer_->Close();
    if (!memoryBorrowed_ && memory_ && memoryBlock_) FreeBlock(memoryBlock_, blockMode_);
    // The canvas draws on the toolkit bitmap, so it goes before the bitmap does.
    canvas_.reset();
    if (!vclBitmapBorrowed_) ownedVclBitmap_.reset();
    FreeRowCache();
    memory_ = nullptr;
    memoryBlock_ = nullptr;
    vclBitmap_ = nullptr;
    paletteLength_ = width_ = height_ = rowLen_ = bitCount_ = channelCount_ = 0;
    fullOpacity_ = vclBitmapBorrowed_ = memoryBorrowed_ = false;
}

// The bitmap stays the caller's and has to outlive its use here. A null pointer with freeFirst
// just leaves this one empty.
void TIEBitmap::EncapsulateTBitmap(TBitmap* bitmap, bool freeFirst) {
    if (freeFirst) FreeImage(true);
    if (!bitmap) return;
    width_ = bitmap->Width();
    height_ = bitmap->Height();
    switch (bitmap->PixelFormat()) {
        case TPixelFormat::pf1bit: pixelFormat_ = ie1g; break;
        case TPixelFormat::pf24bit: pixelFormat_ = ie24RGB; break;
        case TPixelFormat::pf32bit: pixelFormat_ = ie32RGB; break;
        default: break;  // settled by SyncFromTBitmap
    }
    RefreshFormatInfo();
    location_ = ieTBitmap;
    vclBitmapBorrowed_ = true;
    vclBitmap_ = bitmap;
    BuildRowCache();
}

// The memory stays the caller's and must hold rowLen_ * height bytes, bottom row first, padded to
// the present row alignment. At 32 bits, a 10 x 10 picture of 24 bits needs 320 bytes, with row 0
// at byte 288. No palette is made for ie8p.
void TIEBitmap::EncapsulateMemory(uint8_t* memory, int32_t width, int32_t height, TIEPixelFormat format,
                                  bool freeFirst) {
    if (freeFirst) FreeImage(true);
    if (!memory) return;
    width_ = width;
    height_ = height;
    pixelFormat_ = format;
    RefreshFormatInfo();
    location_ = ieMemory;
    memoryBorrowed_ = true;
    memory_ = memory;
    memoryBlock_ = memory;
    BuildRowCache();
}

void TIEBitmap::TakeFromTBitmap(TBitmap& bitmap) {
    // A DIB's rows are those of the memory storage: bottom-up, each padded
    // to 32 bits. Elsewhere (a file, a toolkit bitmap, other formats) the
    // pixels are copied as ever.
    const int64_t size = int64_t{bitmap.RowBytes()} * bitmap.Height();
    // A picture that reaches the threshold would belong in a file, so it is left to the copying
    // path, which can put it there.
    const bool memory = (location_ == ieMemory || location_ == ieFile) && size < MemoryThreshold;
    // The bottom row is the start of a bottom-up block, and taken pixels cannot be shifted to a
    // multiple of 32 as a new allocation is. Empty() is tested earlier in the chain so that row -1
    // is never asked for.
    if (bitmap.PixelFormat() != TPixelFormat::pf24bit || bitmap.Empty() || !memory || rowAlignment_ != 32 ||
        reinterpret_cast<uintptr_t>(bitmap.ScanLine(bitmap.Height() - 1)) % 32 != 0) {
        CopyFromTBitmap(bitmap);
        return;
    }
    FreeImage(true);
    width_ = bitmap.Width();
    height_ = bitmap.Height();
    pixelFormat_ = ie24RGB;
    RefreshFormatInfo();
    // The size was read above, before the pixels leave the bitmap. memoryBlock_ then points to the
    // TPixelBlock object and not to bytes, which is why it needs a block mode of its own.
    auto block = std::make_unique<TPixelBlock>(bitmap.TakePixels());
    location_ = ieMemory;
    memory_ = block->data();
    memoryBlock_ = block.release();
    blockMode_ = kTakenPixels;
    needsRealloc_ = false;
    fullOpacity_ = false;
}

// Works on the fields directly: the getters call this method, so using one here would recurse.
void TIEBitmap::SyncFromTBitmap() {
    if (!vclBitmap_) return;
    // The library addresses 1, 8, 24 and 32-bit rows only: a toolkit bitmap of
    // another depth is widened to 24 bits (its picture kept) rather than read
    // with a row length it does not have.
    switch (vclBitmap_->PixelFormat()) {
        case TPixelFormat::pf1bit:
        case TPixelFormat::pf8bit:
        case TPixelFormat::pf24bit:
        case TPixelFormat::pf32bit: break;
        default: vclBitmap_->SetPixelFormat(TPixelFormat::pf24bit); break;
    }
    TIEPixelFormat format;
    switch (vclBitmap_->PixelFormat()) {
        case TPixelFormat::pf1bit: format = ie1g; break;
        // An 8-bit bitmap is gray or a palette picture depending on its palette; an alpha channel
        // counts as gray whatever its palette holds.
        case TPixelFormat::pf8bit: format = isAlpha_ || IEIsGrayPalette(*vclBitmap_) ? ie8g : ie8p; break;
        case TPixelFormat::pf32bit: format = ie32RGB; break;
        default: format = ie24RGB; break;
    }
    if (vclBitmap_->Width() != width_ || vclBitmap_->Height() != height_ || format != pixelFormat_) {
        width_ = vclBitmap_->Width();
        height_ = vclBitmap_->Height();
        pixelFormat_ = format;
        RefreshFormatInfo();
        if (alphaChannel_ && (alphaChannel_->width_ != width_ || alphaChannel_->height_ != height_))
            alphaChannel_->Allocate(width_, height_, ie8g);
        BuildRowCache();
    }
    // The toolkit can move its pixels without changing size or format, which leaves the cached
    // pointers stale. The address of row 0 stands for all rows, and the size test comes first so
    // that an empty cache is not indexed.
    if (height_ > 0 && (rowCache_.size() != static_cast<size_t>(height_) || vclBitmap_->ScanLine(0) != rowCache_[0]))
        BuildRowCache();
    if (pixelFormat_ == ie8p) {
        if (!palette_) {
            palette_ = std::make_unique<TRGB[]>(256);
            paletteLength_ = 256;
        }
        // The entries are copied here, not through IECopyTBitmapPalette,
        // whose format query would come back to this synchronisation.
        TPaletteEntry entries[256];
        int n = vclBitmap_->GetPaletteEntries(0, 256, entries);
        for (int i = 0; i < n; ++i) palette_[i] = IECreateRGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
    }
}

// The cache holds plain row pointers into the toolkit bitmap, so it has to be rebuilt after each
// change of that bitmap's size or format. Without a toolkit bitmap it is only emptied.
void TIEBitmap::BuildRowCache() {
    FreeRowCache();
    if (!vclBitmap_) return;
    rowCache_.resize(static_cast<size_t>(vclBitmap_->Height()));
    for (int32_t r = 0; r < vclBitmap_->Height(); ++r) rowCache_[static_cast<size_t>(r)] = vclBitmap_->ScanLine(r);
}

void TIEBitmap::UpdateTBitmapPalette() {
    if (location_ != ieTBitmap || paletteLength_ < 1 || !vclBitmap_ || !palette_) return;
    std::vector<TPaletteEntry> entries(static_cast<size_t>(paletteLength_));
    for (int32_t i = 0; i < paletteLength_; ++i) {
        const TRGB& c = palette_[static_cast<size_t>(i)];
        entries[static_cast<size_t>(i)] = {c.r, c.g, c.b, 0};
    }
    vclBitmap_->SetPaletteEntries(0, paletteLength_, entries.data());
}

// ---------------------------------------------------------------- rows

void TIEBitmap::ReleaseCurrentRow() {
    if (!currentRow_) return;
    fileBuffer_->Unmap(currentRow_);
    currentRow_ = nullptr;
}

// Does not check the row number. For a file the pointer lasts only until the next GetScanline or
// MapRow on this bitmap; code that needs several rows at once uses MapRow.
uint8_t* TIEBitmap::GetScanline(int32_t row) {
    touched_.store(true, std::memory_order_relaxed);
    switch (location_) {
        // Memory is bottom-up: with 4 rows of 16 bytes, row 0 starts at byte 48 and row 3 at 0.
        // The product is taken in size_t because a large picture passes 32 bits.
        case ieMemory: return memory_ + static_cast<size_t>(rowLen_) * static_cast<size_t>(height_ - row - 1);
        case ieTBitmap: return rowCache_[static_cast<size_t>(row)];
        default:
            ReleaseCurrentRow();
            // In the file the rows run top-down, unlike in memory, so the offset is the row number
            // times the row length.
            currentRow_ = fileBuffer_->Map(AccessMode, int64_t{rowLen_} * row, rowLen_);
            return currentRow_;
    }
}

// Rows mapped here stay valid side by side until UnmapRow or UnmapAllRows, but the row last given
// by GetScanline is released. Mapping a row twice makes two entries, and each needs its own
// UnmapRow.
uint8_t* TIEBitmap::MapRow(int32_t row) {
    touched_.store(true, std::memory_order_relaxed);
    if (location_ != ieFile) return GetScanline(row);
    ReleaseCurrentRow();
    uint8_t* data = fileBuffer_->Map(AccessMode, int64_t{rowLen_} * row, rowLen_);
    mappedRows_.push_back(data);
    mappedRowIndexes_.push_back(row);
    return data;
}

void TIEBitmap::UnmapRow(int32_t row) {
    if (location_ != ieFile) return;
    auto found = std::find(mappedRowIndexes_.begin(), mappedRowIndexes_.end(), row);
    if (found == mappedRowIndexes_.end()) return;
    // The pointer and the row number sit at the same index of two lists, so both entries are
    // removed together.
    auto index = found - mappedRowIndexes_.begin();
    fileBuffer_->Unmap(mappedRows_[static_cast<size_t>(index)]);
    mappedRows_.erase(mappedRows_.begin() + index);
    mappedRowIndexes_.erase(found);
}

void TIEBitmap::UnmapAllRows() {
    ReleaseCurrentRow();
    while (!mappedRows_.empty()) {
        fileBuffer_->Unmap(mappedRows_.back());
        mappedRows_.pop_back();
    }
    mappedRowIndexes_.clear();
}

// ---------------------------------------------------------------- alpha

TIEBitmap* TIEBitmap::GetAlphaChannel() {
    // An alpha channel has none of its own, so callers must expect null here. For a picture, the
    // first request creates an opaque one of its present size.
    if (isAlpha_) return nullptr;
    if (!alphaChannel_) alphaChannel_ = CreateAlpha(width_, height_, location_);
    return alphaChannel_.get();
}

// Takes ownership; null removes the channel. The size is not compared with the picture's, so the
// caller has to supply a matching one.
void TIEBitmap::SetAlphaChannel(std::unique_ptr<TIEBitmap> alpha) {
    if (alpha) alpha->isAlpha_ = true;
    alphaChannel_ = std::move(alpha);
}

void TIEBitmap::RemoveAlphaChannel(bool merge, TColor background) {
    if (isAlpha_ || !alphaChannel_) return;
    // Only 24-bit pictures are blended; for other formats the channel is dropped and the colours
    // stay.
    if (merge && pixelFormat_ == ie24RGB) {
        TRGB bg = IEColorToRGB(background);
        const int b = bg.b, g = bg.g, r = bg.r;
        const size_t width = static_cast<size_t>(std::max(width_, 0));
        for (int32_t y = 0; y < height_; ++y) {
            const uint8_t* alpha = alphaChannel_->GetScanline(y);
            uint8_t* p = GetScanline(y);
            for (uint8_t* const end = p + 3 * width; p != end; p += 3, ++alpha) {
                const int a = *alpha;
                // Moves from the background towards the pixel by alpha / 256. Background 100,
                // pixel 200 and alpha 128 give 100 + (12800 >> 8) = 150; alpha 255 gives 199. The
                // result always lies between the two values, so the cast loses nothing.
                p[0] = static_cast<uint8_t>(b + FloorDiv256((p[0] - b) * a));
                p[1] = static_cast<uint8_t>(g + FloorDiv256((p[1] - g) * a));
                p[2] = static_cast<uint8_t>(r + FloorDiv256((p[2] - r) * a));
            }
        }
        if (location_ == ieFile) ReleaseCurrentRow();
    }
    alphaChannel_.reset();
}

// ---------------------------------------------------------------- storage changes and copies

void TIEBitmap::MoveContentTo(TIEBitmap& destination) {
    // Hands over pointers and fields without copying a pixel. MemoryThreshold, AccessMode and
    // BeforeAllocate are not handed over.
    if (&destination == this) return;
    destination.FreeImage(true);
    destination.touched_.store(true, std::memory_order_relaxed);
    destination.width_ = width_;
    destination.height_ = height_;
    destination.bitCount_ = bitCount_;
    destination.channelCount_ = channelCount_;
    destination.currentRow_ = currentRow_;
    destination.rowLen_ = rowLen_;
    destination.pixelFormat_ = pixelFormat_;
    destination.palette_ = std::move(palette_);
    destination.paletteLength_ = paletteLength_;
    destination.alphaChannel_ = std::move(alphaChannel_);
    destination.isAlpha_ = isAlpha_;
    destination.memory_ = memory_;
    destination.memoryBlock_ = memoryBlock_;
    destination.blockMode_ = blockMode_;
    destination.vclBitmap_ = vclBitmap_;
    destination.ownedVclBitmap_ = std::move(ownedVclBitmap_);
    destination.location_ = location_;
    destination.fullOpacity_ = fullOpacity_;
    destination.vclBitmapBorrowed_ = vclBitmapBorrowed_;
    destination.memoryBorrowed_ = memoryBorrowed_;
    destination.rowCache_ = std::move(rowCache_);
    destination.fileBuffer_ = std::move(fileBuffer_);
    destination.mappedRows_ = std::move(mappedRows_);
    destination.mappedRowIndexes_ = std::move(mappedRowIndexes_);
    destination.BilevelMethod = BilevelMethod;
    destination.rowAlignment_ = rowAlignment_;
    destination.AllocatorMode = AllocatorMode;

    // The old buffer went to the destination, and FreeImage, which the destructor also runs, uses
    // fileBuffer_ without a null test.
    fileBuffer_ = std::make_unique<TIEFileBuffer>();
    mappedRows_.clear();
    mappedRowIndexes_.clear();
    rowCache_.clear();
    currentRow_ = nullptr;
    // Cleared so that this object does not free what the destination now owns. location_,
    // rowAlignment_ and isAlpha_ stay for the allocation that usually follows.
    memory_ = nullptr;
    memoryBlock_ = nullptr;
    vclBitmap_ = nullptr;
    width_ = height_ = bitCount_ = channelCount_ = rowLen_ = paletteLength_ = 0;
    pixelFormat_ = ienull;
    fullOpacity_ = vclBitmapBorrowed_ = memoryBorrowed_ = false;
    needsRealloc_ = true;
}

void TIEBitmap::CopyRowsFrom(TIEBitmap& source) {
    CopyAccess access(source, *this);
    // This query also synchronises a source at ieTBitmap, so its fields can be read directly from
    // here on.
    int32_t sourceRowLen = source.GetRowLen();
    // A 16-bit gray image held in an 8-bit toolkit bitmap keeps each
    // sample's level, not the first bytes of its row.
    if (source.pixelFormat_ == ie16g && pixelFormat_ == ie8g) {
        for (int32_t r = 0; r < height_; ++r) {
            const uint8_t* from = source.GetScanline(r);
            uint8_t* to = GetScanline(r);
            // Samples are stored low byte first: the bytes 0x34 and 0x12 make 0x1234 before the
            // narrowing.
            for (int32_t x = 0; x < width_; ++x) to[x] = IEWordToByte(static_cast<uint32_t>(from[2 * x] | from[2 * x + 1] << 8));
        }
    } else if (location_ == ieFile && source.location_ == ieFile && sourceRowLen == rowLen_) {
        // Equal row lengths put each row at the same offset in both files, so the content can be
        // copied in one piece, once no row is mapped.
        UnmapAllRows();
        source.UnmapAllRows();
        source.fileBuffer_->CopyTo(*fileBuffer_, 0, int64_t{rowLen_} * height_);
    } else {
        // The shorter row and the smaller height bound the copy, so a resized picture keeps its
        // top left part and neither side is read or written past its end.
        size_t bytes = static_cast<size_t>(std::min(rowLen_, sourceRowLen));
        for (int32_t r = 0; r < std::min(height_, source.height_); ++r) {
            const uint8_t* from = source.GetScanline(r);
            std::memcpy(GetScanline(r), from, bytes);
        }
    }
    UnmapAllRows();
    source.UnmapAllRows();
}

void TIEBitmap::CopyPaletteFrom(TIEBitmap& source) {
    for (int32_t i = 0; i < std::min(paletteLength_, source.paletteLength_); ++i) palette_[i] = source.palette_[i];
    UpdateTBitmapPalette();
}

void TIEBitmap::CopyImageFrom(TIEBitmap& old) {
    // After a failed allocation there are no rows to write to.
    if (IsEmpty()) return;
    CopyRowsFrom(old);
    CopyPaletteFrom(old);
}

void TIEBitmap::SetLocation(TIELocation location) {
    if (location == location_) return;
    // A toolkit bitmap holds pictures of 8 bits a sample at most: a deeper
    // one or one of other samples goes there as the picture at 8 bits, not
    // as the 1 x 1 left where the toolkit bitmap refused its format.
    if (location == ieTBitmap && !IsEmpty() && !ToolkitHolds(pixelFormat_)) ConvertToPixelFormat(ie24RGB);
    needsRealloc_ = true;
    // The toolkit bitmap may have been changed since the last query; its present size and format
    // are what has to be moved.
    if (location_ == ieTBitmap) SyncFromTBitmap();
    TIEBitmap old;
    MoveContentTo(old);
    // Set after the move, because the old content must keep the location it is really stored at to
    // be readable.
    location_ = location;
    // The request may be overruled by size: a small picture sent to ieFile ends in ieMemory.
    Allocate(old.width_, old.height_, old.pixelFormat_);
    CopyImageFrom(old);
    isAlpha_ = old.isAlpha_;
    // Given back last, since Allocate drops the alpha channel of the bitmap it works on.
    alphaChannel_ = std::move(old.alphaChannel_);
}

// The bitmap stays in this object's care (or its lender's); the pointer is good only until the
// storage is changed or freed.
TBitmap* TIEBitmap::GetTBitmap() {
    SetLocation(ieTBitmap);
    return vclBitmap_;
}

TCanvas& TIEBitmap::GetCanvas() {
    if (location_ == ieMemory || location_ == ieFile || !vclBitmap_) SetLocation(ieTBitmap);
    // A canvas made for an earlier toolkit bitmap is replaced, as it would still refer to that
    // one.
    if (!canvas_ || &canvas_->Bitmap() != vclBitmap_) canvas_ = std::make_unique<TCanvas>(*vclBitmap_);
    return *canvas_;
}

void TIEBitmap::SetWidth(int32_t width) { ResizeKeeping(width, height_); }

void TIEBitmap::SetHeight(int32_t height) { ResizeKeeping(width_, height); }

void TIEBitmap::ResizeKeeping(int32_t width, int32_t height) {
    if (width == width_ && height == height_) return;
    if (alphaChannel_) alphaChannel_->ResizeKeeping(width, height);
    if (location_ == ieTBitmap) {
        if (!vclBitmap_) {
            ownedVclBitmap_ = std::make_unique<TBitmap>();
            vclBitmap_ = ownedVclBitmap_.get();
        }
        vclBitmap_->SetSize(width, height);  // the toolkit bitmap keeps its pixels
        width_ = vclBitmap_->Width();
        height_ = vclBitmap_->Height();
        RefreshFormatInfo();
        BuildRowCache();
        return;
    }
    // While the other side is 0 there is nothing to allocate and the new side is only recorded. On
    // an empty 24-bit picture, SetWidth(100) stores 100; SetHeight(50) then finds a width and
    // allocates 100 x 50.
    bool otherSide = width != width_ ? height_ > 0 : width_ > 0;
    if (pixelFormat_ == ienull || !otherSide) {
        width_ = width;
        height_ = height;
        return;
    }
    TIEBitmap old;
    MoveContentTo(old);
    Allocate(width, height, old.pixelFormat_);
    CopyImageFrom(old);
    alphaChannel_ = std::move(old.alphaChannel_);
    fullOpacity_ = false;
}

void TIEBitmap::SetRowAlignment(int32_t bits) {
    if (bits == rowAlignment_) return;
    needsRealloc_ = true;
    if (location_ != ieMemory) return;
    TIEBitmap old;
    MoveContentTo(old);
    // Changed between the move and the allocation, so the old rows are read at their old length
    // and the new ones laid out at the new: 5 pixels of 24 bits take 16 bytes at alignment 32 and
    // 15 at 8.
    rowAlignment_ = bits;
    Allocate(old.width_, old.height_, old.pixelFormat_);
    CopyImageFrom(old);
    alphaChannel_ = std::move(old.alphaChannel_);
}

void TIEBitmap::TakeSettingsOf(TIEBitmap& source) {
    // At ieTBitmap: the toolkit bitmap takes the source's size and a format
    // it can hold. Formats it cannot hold leave this bitmap empty, as a move
    // to ieTBitmap does, rather than copying rows of another width into it.
    const char* message;
    TPixelFormat format = ToolkitFormat(source.pixelFormat_, message);
    if (message) {
        FreeImage(true);
        allocationError_ = message;
        return;
    }
    if (!vclBitmap_) {
        ownedVclBitmap_ = std::make_unique<TBitmap>();
        vclBitmap_ = ownedVclBitmap_.get();
    }
    FreeRowCache();
    width_ = source.width_;
    height_ = source.height_;
    pixelFormat_ = source.pixelFormat_ == ie16g ? ie8g : source.pixelFormat_;
    vclBitmap_->SetSize(1, 1);
    vclBitmap_->SetPixelFormat(format);
    vclBitmap_->SetSize(width_, height_);
    if (pixelFormat_ == ie8g) IESetGrayPalette(*vclBitmap_);
    if (pixelFormat_ == ie8p) {
        if (!palette_) palette_ = std::make_unique<TRGB[]>(256);
        paletteLength_ = 256;
    } else {
        palette_.reset();
        paletteLength_ = 0;
    }
    RefreshFormatInfo();
    BuildRowCache();
}

void TIEBitmap::Assign(TIEBaseBitmap& base) {
    needsRealloc_ = true;
    // Another kind of bitmap, or this one itself, is ignored apart from the mark for reallocation.
    auto* source = dynamic_cast<TIEBitmap*>(&base);
    if (!source || source == this) return;
    if (location_ == ieTBitmap) {
        if (source->IsEmpty()) return;
        if (!ToolkitHolds(source->pixelFormat_)) {
            // The temporary is brought to 24 bits first, which the toolkit bitmap holds, so the
            // nested Assign does not come back here.
            TIEBitmap narrowed;
            narrowed.Assign(*source);
            narrowed.ConvertToPixelFormat(ie24RGB);
            Assign(narrowed);
            return;
        }
        rowAlignment_ = source->rowAlignment_;
        TakeSettingsOf(*source);
        if (IsEmpty()) return;
        fullOpacity_ = source->fullOpacity_;
    } else {
        FreeImage(true);
        width_ = source->width_;
        height_ = source->height_;
        pixelFormat_ = source->pixelFormat_;
        rowAlignment_ = source->rowAlignment_;
        if (!AllocateStorage()) {
            width_ = height_ = 0;
            return;
        }
        // Set after AllocateStorage, which clears it.
        fullOpacity_ = source->fullOpacity_;
    }
    CopyRowsFrom(*source);
    if (!isAlpha_) {
        // Fills the channel by this same method, so it takes the source channel's size and values.
        // If the source has none, an old one here is removed.
        if (source->alphaChannel_) GetAlphaChannel()->Assign(*source->alphaChannel_);
        else RemoveAlphaChannel(false, clWhite);
    }
    CopyPaletteFrom(*source);
    BilevelMethod = source->BilevelMethod;
}

// Takes pixels and palette only: the alpha channel, BilevelMethod and row alignment stay this
// bitmap's own. An empty source changes nothing.
void TIEBitmap::AssignImage(TIEBitmap& source) {
    if (source.IsEmpty() || &source == this) return;
    needsRealloc_ = true;
    if (location_ == ieTBitmap) {
        if (!ToolkitHolds(source.pixelFormat_)) {
            TIEBitmap narrowed;
            narrowed.AssignImage(source);
            narrowed.ConvertToPixelFormat(ie24RGB);
            AssignImage(narrowed);
            return;
        }
        TakeSettingsOf(source);
        if (IsEmpty()) return;
    } else {
        FreeImage(false);
        width_ = source.width_;
        height_ = source.height_;
        pixelFormat_ = source.pixelFormat_;
        if (!AllocateStorage()) {
            width_ = height_ = 0;
            return;
        }
    }
    fullOpacity_ = false;
    CopyRowsFrom(source);
    CopyPaletteFrom(source);
    // The alpha channel stays, but at the image's new size: one of the old
    // size would be read past its rows.
    if (alphaChannel_ && (alphaChannel_->width_ != width_ || alphaChannel_->height_ != height_))
        alphaChannel_->ResizeKeeping(width_, height_);
}

// ---------------------------------------------------------------- filling

void TIEBitmap::Fill(double value) {
    if (IsEmpty()) return;
    // The value's meaning follows the format: a level for gray, zero or not for 1 bit, the number
    // itself for ie32f, and a TColor for the colour formats.
    auto v = static_cast<int32_t>(Trunc(value));
    TRGB c = IEColorToRGB(v);
    bool white = c == TRGB{255, 255, 255};
    // One pixel's bytes; every pixel of a row gets them. The row is made
    // once, from the first row as it is (the unused fourth byte of ie32RGB
    // stays), and written to every row.
    uint8_t pixel[6] = {};
    size_t size = static_cast<size_t>(bitCount_ / 8);
    switch (pixelFormat_) {
        case ie1g:
        case ie8p:
        case ie8g: {
            // Any non-zero value sets all eight pixels of a 1-bit byte. For 8 bits only the low
            // byte counts, so 300 fills with 44.
            uint8_t byte = pixelFormat_ == ie1g ? (v ? 255 : 0) : static_cast<uint8_t>(v);
            for (int32_t y = 0; y < height_; ++y) std::memset(GetScanline(y), byte, static_cast<size_t>(rowLen_));
            if (location_ == ieFile) ReleaseCurrentRow();
            fullOpacity_ = pixelFormat_ == ie1g ? v != 0 : v == 255;
            return;
        }
        case ie16g: {
            auto word = static_cast<uint16_t>(v);
            std::memcpy(pixel, &word, 2);
            fullOpacity_ = word == 65535;
            break;
        }
        case ie24RGB:
        case ie32RGB:
            std::memcpy(pixel, &c, 3);
            // Three bytes are written while the step between ie32RGB pixels stays 4.
            size = 3;
            fullOpacity_ = white;
            break;
        case ie32f: {
            auto f = static_cast<float>(value);
            std::memcpy(pixel, &f, 4);
            fullOpacity_ = value == 1.0;
            break;
        }
        case ieCMYK: {
            uint32_t cmyk = IERGBToCMYK(IERGBToDWord(c));
            std::memcpy(pixel, &cmyk, 4);
            fullOpacity_ = white;
            break;
        }
        case ieRGB48: {
            // Multiplying by 257 spreads a byte over the whole 16-bit range: 255 becomes 65535 and
            // 128 becomes 32896.
            uint16_t words[3] = {static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257),
                                 static_cast<uint16_t>(c.b * 257)};
            std::memcpy(pixel, words, 6);
            fullOpacity_ = white;
            break;
        }
        case ieCIELab:
            IERGB2CIELab(c, pixel);
            fullOpacity_ = white;
            break;
        default: return;
    }
    size_t step = static_cast<size_t>(bitCount_ / 8);
    const uint8_t* first = GetScanline(0);
    // A copy is needed because, in file storage, the pointer to the first row ends with the next
    // GetScanline.
    std::vector<uint8_t> row(first, first + rowLen_);
    for (int32_t x = 0; x < width_; ++x) std::memcpy(row.data() + step * static_cast<size_t>(x), pixel, size);
    for (int32_t y = 0; y < height_; ++y) std::memcpy(GetScanline(y), row.data(), row.size());
    if (location_ == ieFile) ReleaseCurrentRow();
}
