// TIEVirtualImageList: many images in one temporary file. Each item is a
// block holding its rows bottom-up and, when present, its alpha channel; a
// few blocks stay mapped (least recently used released first) while they
// fit MaxMappedBytes, freed blocks are reused first fit, and an item can be
// handed out as a shared TIEBitmap. The file is made when a block is first
// released to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_file_buffer.h"

struct TIEVirtualItem {
    int64_t Position = 0;
    int64_t Size = 0;
    uint8_t* Data = nullptr;
    bool Shared = false;
    int32_t OrigWidth = 0;
    int32_t OrigHeight = 0;
    bool HasAlpha = false;
    uint8_t MappedAccess = 2;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitsPerPixel = 0;
    TIEPixelFormat PixelFormat = ienull;
};

class TIEVirtualImageList {
public:
    explicit TIEVirtualImageList(const std::string& prefix);
    ~TIEVirtualImageList();
    TIEVirtualImageList(const TIEVirtualImageList&) = delete;
    TIEVirtualImageList& operator=(const TIEVirtualImageList&) = delete;

    TIEVirtualItem* AddImage(TIEBaseBitmap& bitmap);
    TIEVirtualItem* AddItem(int32_t width, int32_t height, int32_t bitsPerPixel, TIEPixelFormat format, bool hasAlpha);
    void Delete(TIEVirtualItem* item);
    void CopyToIEBitmap(TIEVirtualItem* item, TIEBitmap& bitmap);
    void UpdateFromIEBitmap(TIEVirtualItem* item, TIEBitmap& bitmap);
    TIEBitmap* GetImageBitmap(TIEVirtualItem* item);
    void ReleaseBitmap(TIEBitmap* bitmap, bool writeBack);
    void ReleaseBitmapByItem(TIEVirtualItem* item, bool writeBack);
    int32_t GetItemWidth(TIEVirtualItem* item);
    int32_t GetItemHeight(TIEVirtualItem* item);
    TIEPixelFormat GetItemPixelFormat(TIEVirtualItem* item);
    uint8_t* GetItemBits(TIEVirtualItem* item);
    uint8_t* GetItemAlphaBits(TIEVirtualItem* item);
    int32_t GetItemOrigWidth(TIEVirtualItem* item) { return item->OrigWidth; }
    void SetItemOrigWidth(TIEVirtualItem* item, int32_t value) { item->OrigWidth = value; }
    int32_t GetItemOrigHeight(TIEVirtualItem* item) { return item->OrigHeight; }
    void SetItemOrigHeight(TIEVirtualItem* item, int32_t value) { item->OrigHeight = value; }
    void Clear();

    int64_t FileSize() const { return fileSize_; }
    int32_t GrowthStep() const { return growthStep_; }
    int32_t MappedCount() const { return static_cast<int32_t>(mapped_.size()); }
    int32_t MaxMapped = 10;
    // The most the blocks mapped beside the one being mapped hold: past it
    // the oldest go to the file first. A block larger than this alone stays
    // mapped while it is the only one.
    int64_t MaxMappedBytes = INT64_MAX;
    int64_t MappedBytes() const { return mappedBytes_; }
    size_t FreeBlockCount() const { return freeBlocks_.size(); }
    const TIEFileBuffer& FileBuffer() const { return fileBuffer_; }

private:
    struct FreeBlock {
        int64_t Position;
        int64_t Size;
    };
    struct SharedBitmap {
        TIEVirtualItem* Item;
        std::unique_ptr<TIEBitmap> Bitmap;
        int32_t RefCount;
    };
    void ResetFile(bool keepFreeBlocks = false);
    // The file is made when the first picture has to be written into it:
    // a few pictures stay mapped and need none.
    void EnsureFile();
    // Overwritten: the caller writes every byte of a new mapping.
    void MapItem(TIEVirtualItem* item, uint8_t access, bool overwritten = false);
    // Releases the item's mapping: written back, or (an item being
    // deleted) dropped.
    void UnmapItem(TIEVirtualItem* item, bool writeBack = true);
    void UnmapOldest();
    void UnmapAllItems();
    void AllocateItem(TIEVirtualItem* item, int32_t width, int32_t height, int32_t bitsPerPixel, TIEPixelFormat format,
                      bool hasAlpha, bool overwritten = false);
    void RemoveItem(size_t index);
    SharedBitmap* FindShared(TIEVirtualItem* item);
    void WriteImage(TIEVirtualItem* item, TIEBaseBitmap& bitmap);

    TIEFileBuffer fileBuffer_;
    int64_t fileSize_ = 262144;
    std::vector<std::unique_ptr<TIEVirtualItem>> items_;
    std::vector<TIEVirtualItem*> mapped_;  // least recently used first
    int64_t mappedBytes_ = 0;
    std::vector<FreeBlock> freeBlocks_;
    int64_t appendPosition_ = 0;
    int32_t growthStep_ = 262144;
    std::vector<SharedBitmap> shared_;
    int32_t lastBlockSize_ = 0;
    std::string prefix_;
};
