/*
 * Keeps many pictures as blocks of one temporary file, with a few of them mapped at a time. Adding
 * a picture takes a block from the free list or the append position, maps it and writes the rows;
 * reading maps it and copies them out. Mapping one item can release others, and growing an
 * existing file releases them all, so a Data pointer must not be kept across such calls. An item
 * is in mapped_ exactly while its Data is set. A shared bitmap is a counted copy whose edits reach
 * the block only on a release with writeBack.
 */
#include "imaging/core/ie_virtual_image_list.h"

#include <algorithm>
#include <cstring>

namespace {

// Rows are padded to 32 bits, and the alpha part is one flag byte followed by 8-bit rows. A 5 by 4
// picture at 24 bits takes 4 rows of 16 bytes, 64 in all; alpha adds 4 rows of 8 plus 1, giving
// 97. The code that writes and reads blocks relies on the same sums.
int64_t BlockSize(int32_t width, int32_t height, int32_t bitsPerPixel, bool hasAlpha) {
    int64_t size = int64_t{height} * IEBitmapRowLen(width, bitsPerPixel, 32);
    if (hasAlpha) size += int64_t{height} * IEBitmapRowLen(width, 8, 32) + 1;
    return size;
}

}  // namespace

TIEVirtualImageList::TIEVirtualImageList(const std::string& prefix) : prefix_(prefix) { ResetFile(); }

TIEVirtualImageList::~TIEVirtualImageList() { Clear(); }

void TIEVirtualImageList::ResetFile(bool keepFreeBlocks) {
    if (!keepFreeBlocks) freeBlocks_.clear();
    // Without a file every block is still mapped; the file made later
    // takes the size.
    if (fileBuffer_.IsAllocated()) {
        // Mapped blocks are released, written back, before the file changes size; an item is
        // mapped again on its next use.
        UnmapAllItems();
        fileBuffer_.ResizeFile(fileSize_);
    }
}

void TIEVirtualImageList::EnsureFile() {
    if (!fileBuffer_.IsAllocated()) fileBuffer_.AllocateFile(prefix_, fileSize_);
}

void TIEVirtualImageList::MapItem(TIEVirtualItem* item, uint8_t access, bool overwritten) {
    // A block mapped for writing holds its newest bytes and goes to the
    // file when released: it serves readers and writers as it is.
    const bool written = (item->MappedAccess & TIEFileBuffer::kWrite) != 0;
    if (item->Data && access != item->MappedAccess && !written) UnmapItem(item);
    // The limits count the blocks beside the new one: with MaxMapped at 10, ten may stay and the
    // list reaches eleven. With a MaxMappedBytes of 100, 70 mapped and 40 wanted, 70 exceeds 60
    // and the oldest goes. A block larger than the limit empties the list, which ends the loop.
    if (!item->Data) {
        // The oldest go before the new block is taken: a block of the same
        // size is then reused rather than held beside it.
        while (!mapped_.empty() && (static_cast<int32_t>(mapped_.size()) > MaxMapped ||
                                    mappedBytes_ > MaxMappedBytes - item->Size))
            UnmapOldest();
        item->Data = fileBuffer_.Map(access, item->Position, item->Size, overwritten);
        if (item->Data) {
            mapped_.push_back(item);
            mappedBytes_ += item->Size;
        }
        item->MappedAccess = access;
    } else {
        // A block already mapped moves to the end of the list, so it becomes the last to be
        // released.
        auto it = std::find(mapped_.begin(), mapped_.end(), item);
        if (it != mapped_.end()) std::rotate(it, it + 1, mapped_.end());
    }
}

void TIEVirtualImageList::UnmapItem(TIEVirtualItem* item, bool writeBack) {
    if (!item->Data) return;
    if (!writeBack) {
        fileBuffer_.Discard(item->Data);
    } else {
        if (item->MappedAccess & TIEFileBuffer::kWrite) EnsureFile();
        fileBuffer_.Unmap(item->Data);
    }
    mapped_.erase(std::remove(mapped_.begin(), mapped_.end(), item), mapped_.end());
    // This must be the size MapItem added, so an item has to be unmapped before AllocateItem gives
    // it a new Size.
    mappedBytes_ -= item->Size;
    item->Data = nullptr;
}

void TIEVirtualImageList::UnmapOldest() {
    if (!mapped_.empty()) UnmapItem(mapped_.front());
}

void TIEVirtualImageList::UnmapAllItems() {
    while (!mapped_.empty()) UnmapOldest();
}

void TIEVirtualImageList::AllocateItem(TIEVirtualItem* item, int32_t width, int32_t height, int32_t bitsPerPixel,
                                       TIEPixelFormat format, bool hasAlpha, bool overwritten) {
    const int64_t size = BlockSize(width, height, bitsPerPixel, hasAlpha);
    auto fit = std::find_if(freeBlocks_.begin(), freeBlocks_.end(), [&](const FreeBlock& b) { return b.Size >= size; });
    if (fit != freeBlocks_.end()) {
        item->Position = fit->Position;
        freeBlocks_.erase(fit);
    } else {
        // A block larger than the step raises it to its own size plus the last block that did so.
        // From 262144, a block of 300000 makes the step 300000, and a later one of 400000 makes it
        // 700000. A block of up to INT32_MAX bytes therefore fits after a single growth.
        if (size > growthStep_) {
            growthStep_ = static_cast<int32_t>(std::min<int64_t>(size + lastBlockSize_, INT32_MAX));
            lastBlockSize_ = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
        }
        item->Position = appendPosition_;
        if (appendPosition_ + size > fileSize_) {
            fileSize_ += growthStep_;
            // Growing keeps the free blocks: they still lie inside the file.
            ResetFile(true);
        }
        appendPosition_ += size;
    }
    item->Size = size;
    item->Width = width;
    item->Height = height;
    item->BitsPerPixel = bitsPerPixel;
    item->PixelFormat = format;
    item->HasAlpha = hasAlpha;
    // The original size starts as the stored size, so values set by the caller are replaced when
    // an update needs a new block.
    item->OrigWidth = width;
    item->OrigHeight = height;
    item->Data = nullptr;
    item->Shared = false;
    item->MappedAccess = 2;
    MapItem(item, 2, overwritten);
}

TIEVirtualItem* TIEVirtualImageList::AddItem(int32_t width, int32_t height, int32_t bitsPerPixel, TIEPixelFormat format,
                                             bool hasAlpha) {
    // Items are held by pointer, so the address handed to the caller stays valid while the vector
    // grows.
    items_.push_back(std::make_unique<TIEVirtualItem>());
    TIEVirtualItem* item = items_.back().get();
    AllocateItem(item, width, height, bitsPerPixel, format, hasAlpha);
    return item;
}

void TIEVirtualImageList::WriteImage(TIEVirtualItem* item, TIEBaseBitmap& bitmap) {
    if (!item->Data) return;
    auto* ie = dynamic_cast<TIEBitmap*>(&bitmap);
    const int32_t rowLen = IEBitmapRowLen(item->Width, item->BitsPerPixel, 32);
    const auto copy = static_cast<size_t>(std::min(rowLen, bitmap.GetRowLen()));
    uint8_t* out = item->Data;
    // A picture held in memory last row first, as the block is, goes in
    // one copy (a video frame of a large screen is a thousand rows).
    const int32_t height = item->Height;
    // The last row lies at the lowest address when the picture is bottom-up. With 3 rows of 16
    // bytes, row 0 must then start 32 bytes after it; any other distance means padding or another
    // row order, and the rows are copied singly. An empty picture has no last row to ask for.
    const uint8_t* last = ie && ie->GetLocation() != ieFile && height > 0 && bitmap.GetRowLen() == rowLen
                              ? bitmap.GetScanline(height - 1)
                              : nullptr;
    if (last && bitmap.GetScanline(0) == last + static_cast<size_t>(rowLen) * static_cast<size_t>(height - 1)) {
        std::memcpy(out, last, static_cast<size_t>(rowLen) * static_cast<size_t>(height));
        out += static_cast<size_t>(rowLen) * static_cast<size_t>(height);
    } else {
        // Every byte of the block is written (its mapping was not cleared).
        for (int32_t y = height - 1; y >= 0; --y, out += rowLen) {
            std::memcpy(out, bitmap.GetScanline(y), copy);
            std::memset(out + copy, 0, static_cast<size_t>(rowLen) - copy);
        }
    }
    if (ie) ie->UnmapAllRows();
    if (item->HasAlpha && ie) {
        // Both branches above leave the output pointer just past the pixels, where the flag byte
        // belongs. The alpha rows are written even when the flag says opaque, as the mapping may
        // hold old bytes.
        TIEBitmap* alpha = ie->GetAlphaChannel();
        *out++ = alpha->FullOpacity() ? 1 : 0;
        const int32_t alphaLen = IEBitmapRowLen(item->Width, 8, 32);
        const auto alphaCopy = static_cast<size_t>(std::min(alphaLen, alpha->GetRowLen()));
        for (int32_t y = item->Height - 1; y >= 0; --y, out += alphaLen) {
            std::memcpy(out, alpha->GetScanline(y), alphaCopy);
            std::memset(out + alphaCopy, 0, static_cast<size_t>(alphaLen) - alphaCopy);
        }
        alpha->UnmapAllRows();
    }
}

TIEVirtualItem* TIEVirtualImageList::AddImage(TIEBaseBitmap& bitmap) {
    auto* ie = dynamic_cast<TIEBitmap*>(&bitmap);
    const bool hasAlpha = ie && ie->GetHasAlphaChannel();
    items_.push_back(std::make_unique<TIEVirtualItem>());
    TIEVirtualItem* item = items_.back().get();
    // The block may be mapped uncleared because WriteImage fills it, padding included.
    AllocateItem(item, bitmap.GetWidth(), bitmap.GetHeight(), bitmap.GetBitCount(), bitmap.GetPixelFormat(), hasAlpha,
                 true);
    WriteImage(item, bitmap);
    return item;
}

void TIEVirtualImageList::CopyToIEBitmap(TIEVirtualItem* item, TIEBitmap& bitmap) {
    MapItem(item, 1);
    if (!item->Data) return;
    if (bitmap.GetPixelFormat() != item->PixelFormat || bitmap.GetWidth() != item->Width ||
        bitmap.GetHeight() != item->Height)
        bitmap.Allocate(item->Width, item->Height, item->PixelFormat);
    const int32_t rowLen = IEBitmapRowLen(item->Width, item->BitsPerPixel, 32);
    const auto copy = static_cast<size_t>(std::min(rowLen, bitmap.GetRowLen()));
    const uint8_t* in = item->Data;
    for (int32_t y = item->Height - 1; y >= 0; --y, in += rowLen) std::memcpy(bitmap.GetScanline(y), in, copy);
    bitmap.UnmapAllRows();
    // HasAlpha is tested first: without alpha the block ends after the pixels and there is no flag
    // byte to read. A set flag means full opacity, so the alpha rows are not copied.
    if (!item->HasAlpha || *in != 0) {
        bitmap.RemoveAlphaChannel(false, clWhite);
        return;
    }
    ++in;
    TIEBitmap* alpha = bitmap.GetAlphaChannel();
    alpha->SetFullOpacity(false);
    const int32_t alphaLen = IEBitmapRowLen(item->Width, 8, 32);
    const auto alphaCopy = static_cast<size_t>(std::min(alphaLen, alpha->GetRowLen()));
    for (int32_t y = item->Height - 1; y >= 0; --y, in += alphaLen) std::memcpy(alpha->GetScanline(y), in, alphaCopy);
    alpha->UnmapAllRows();
}

// Writes in place while size, depth and alpha presence still match the block, and otherwise moves
// the item to another one. The item pointer stays the same either way. If the block cannot be
// mapped, the item is left as it was.
void TIEVirtualImageList::UpdateFromIEBitmap(TIEVirtualItem* item, TIEBitmap& bitmap) {
    MapItem(item, 3);
    if (!item->Data) return;
    if (bitmap.GetWidth() != item->Width || bitmap.GetHeight() != item->Height ||
        bitmap.GetBitCount() != item->BitsPerPixel || bitmap.GetHasAlphaChannel() != item->HasAlpha) {
        // The old block goes back to the free list rather than being lost;
        // its bytes, replaced, are not written.
        UnmapItem(item, false);
        // Freed before the new allocation, so a smaller picture can take the same place again: 100
        // by 100 at 24 bits frees 30000 bytes, and 50 by 50 needs 7600.
        freeBlocks_.push_back(FreeBlock{item->Position, item->Size});
        AllocateItem(item, bitmap.GetWidth(), bitmap.GetHeight(), bitmap.GetBitCount(), bitmap.GetPixelFormat(),
                     bitmap.GetHasAlphaChannel(), true);
    }
    // The format can change while the bit count does not, and then no new block is allocated to
    // record it.
    item->PixelFormat = bitmap.GetPixelFormat();
    WriteImage(item, bitmap);
}

// Drops the shared bitmap whatever its count, so pointers from GetImageBitmap end here. The item
// is destroyed last, since shared_ and mapped_ refer to it by plain pointer. Listing the block as
// free is left to the caller.
void TIEVirtualImageList::RemoveItem(size_t index) {
    TIEVirtualItem* item = items_[index].get();
    shared_.erase(std::remove_if(shared_.begin(), shared_.end(), [&](const SharedBitmap& s) { return s.Item == item; }),
                  shared_.end());
    // A deleted item's pixels never go to the file.
    UnmapItem(item, false);
    items_.erase(items_.begin() + static_cast<ptrdiff_t>(index));
}

void TIEVirtualImageList::Delete(TIEVirtualItem* item) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == item; });
    if (it == items_.end()) return;
    freeBlocks_.push_back(FreeBlock{item->Position, item->Size});
    RemoveItem(static_cast<size_t>(it - items_.begin()));
    if (items_.empty()) {
        // With no items left, positions restart at zero and the file shrinks or grows to one step;
        // ResetFile also drops the free blocks, which lie in the old layout.
        fileSize_ = growthStep_;
        appendPosition_ = 0;
        ResetFile();
    }
}

// The result points into shared_ and is valid only until an entry is added or erased.
TIEVirtualImageList::SharedBitmap* TIEVirtualImageList::FindShared(TIEVirtualItem* item) {
    for (SharedBitmap& s : shared_)
        if (s.Item == item) return &s;
    return nullptr;
}

// The first call copies the block into a new bitmap with a count of 1; later calls return that
// same bitmap, unsaved edits included, and add 1. Each call needs its own release.
TIEBitmap* TIEVirtualImageList::GetImageBitmap(TIEVirtualItem* item) {
    MapItem(item, 1);
    if (!item->Data) return nullptr;
    SharedBitmap* shared = FindShared(item);
    if (!shared) {
        shared_.push_back(SharedBitmap{item, std::make_unique<TIEBitmap>(), 1});
        shared = &shared_.back();
        CopyToIEBitmap(item, *shared->Bitmap);
    } else {
        ++shared->RefCount;
    }
    item->Shared = true;
    return shared->Bitmap.get();
}

void TIEVirtualImageList::ReleaseBitmap(TIEBitmap* bitmap, bool writeBack) {
    if (!bitmap) return;
    if (bitmap->GetLocation() == ieTBitmap) bitmap->SyncFromTBitmap();
    auto it = std::find_if(shared_.begin(), shared_.end(), [&](const SharedBitmap& s) { return s.Bitmap.get() == bitmap; });
    if (it == shared_.end()) return;
    --it->RefCount;
    // Written back before the entry is erased, because erasing destroys the bitmap. This happens
    // on any release that asks for it, even while other holders remain.
    if (writeBack) UpdateFromIEBitmap(it->Item, *bitmap);
    if (it->RefCount <= 0) {
        it->Item->Shared = false;
        shared_.erase(it);
    }
}

void TIEVirtualImageList::ReleaseBitmapByItem(TIEVirtualItem* item, bool writeBack) {
    if (SharedBitmap* shared = FindShared(item)) ReleaseBitmap(shared->Bitmap.get(), writeBack);
}

// The shared bitmap answers first, as its holder may have resized it: a stored width of 100 reads
// as 50 after such a change, and as 100 again if the last release does not write back.
int32_t TIEVirtualImageList::GetItemWidth(TIEVirtualItem* item) {
    SharedBitmap* shared = FindShared(item);
    return shared ? shared->Bitmap->GetWidth() : item->Width;
}

int32_t TIEVirtualImageList::GetItemHeight(TIEVirtualItem* item) {
    SharedBitmap* shared = FindShared(item);
    return shared ? shared->Bitmap->GetHeight() : item->Height;
}

TIEPixelFormat TIEVirtualImageList::GetItemPixelFormat(TIEVirtualItem* item) {
    SharedBitmap* shared = FindShared(item);
    return shared ? shared->Bitmap->GetPixelFormat() : item->PixelFormat;
}

uint8_t* TIEVirtualImageList::GetItemBits(TIEVirtualItem* item) {
    // The last row is the start of the bits, matching the bottom-up order of a block.
    if (SharedBitmap* shared = FindShared(item)) return shared->Bitmap->GetScanline(shared->Bitmap->GetHeight() - 1);
    MapItem(item, 1);
    return item->Data;
}

uint8_t* TIEVirtualImageList::GetItemAlphaBits(TIEVirtualItem* item) {
    if (!item->HasAlpha) return nullptr;
    MapItem(item, 1);
    if (!item->Data) return nullptr;
    // For the 5 by 4 picture at 24 bits the flag is at offset 64 and the alpha rows start at 65. A
    // fully opaque item gives null, like one without alpha.
    uint8_t* full = item->Data + int64_t{item->Height} * IEBitmapRowLen(item->Width, item->BitsPerPixel, 32);
    return *full != 0 ? nullptr : full + 1;
}

// Mapped pixels are discarded, not written. The file size and growth step keep their values, so a
// file made later starts at that size.
void TIEVirtualImageList::Clear() {
    while (!items_.empty()) RemoveItem(items_.size() - 1);
    mapped_.clear();
    mappedBytes_ = 0;
    freeBlocks_.clear();
    shared_.clear();
    fileBuffer_.Close();
    appendPosition_ = 0;
}
