// The virtual image list: block sizes, reuse of freed blocks, eviction of
// the least recently used mapping and of the older of two large ones,
// shrinking after the last delete, images coming back as they went in, the
// file made only when a picture must go to it, and pictures taken again
// after clearing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "imaging/core/ie_virtual_image_list.h"

namespace {

std::unique_ptr<TIEBitmap> Pattern(int32_t width, int32_t height, bool alpha) {
    auto b = std::make_unique<TIEBitmap>(width, height, ie24RGB);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t i = 0; i < width * 3; ++i) b->GetScanline(y)[i] = static_cast<uint8_t>(i + 7 * y);
    if (alpha) {
        TIEBitmap* a = b->GetAlphaChannel();
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) a->GetScanline(y)[x] = static_cast<uint8_t>(x * y);
        a->SetFullOpacity(false);
    }
    return b;
}


}  // namespace

TEST(VirtualImageListTest, ReservesReusesAndShrinks) {
    TIEVirtualImageList list("ILIST");
    auto plain = Pattern(100, 100, false);
    auto withAlpha = Pattern(100, 100, true);
    TIEVirtualItem* first = list.AddImage(*plain);
    TIEVirtualItem* second = list.AddImage(*withAlpha);
    EXPECT_EQ(first->Position, 0);
    EXPECT_EQ(first->Size, 30000);
    EXPECT_EQ(second->Position, 30000);
    EXPECT_EQ(second->Size, 40001);

    list.Delete(first);
    EXPECT_EQ(list.FreeBlockCount(), 1u);
    TIEVirtualItem* third = list.AddImage(*plain);
    EXPECT_EQ(third->Position, 0);
    EXPECT_EQ(list.FreeBlockCount(), 0u);

    // A large image grows the file and the growth step; the free list stays.
    list.Delete(third);
    auto big = Pattern(400, 300, false);
    TIEVirtualItem* large = list.AddImage(*big);
    EXPECT_EQ(large->Position, 70001);
    EXPECT_EQ(list.FreeBlockCount(), 1u);
    EXPECT_EQ(list.GrowthStep(), 360000);
    EXPECT_GE(list.FileSize(), 70001 + 360000);

    list.Delete(second);
    list.Delete(large);
    EXPECT_EQ(list.FreeBlockCount(), 0u);
    EXPECT_EQ(list.FileSize(), list.GrowthStep());
}

TEST(VirtualImageListTest, EvictsLeastRecentlyUsed) {
    TIEVirtualImageList list("ICACHE");
    auto small = Pattern(8, 8, false);
    std::vector<TIEVirtualItem*> items;
    for (int i = 0; i < 11; ++i) items.push_back(list.AddImage(*small));
    EXPECT_EQ(list.MappedCount(), 11);
    // Reading the first makes it the most recently used; the second goes.
    TIEBitmap out;
    list.CopyToIEBitmap(items[0], out);
    list.AddImage(*small);
    EXPECT_EQ(list.MappedCount(), 11);
    EXPECT_NE(items[0]->Data, nullptr);
    EXPECT_EQ(items[1]->Data, nullptr);
}

TEST(VirtualImageListTest, ImagesAndSharedBitmapsRoundTrip) {
    TIEVirtualImageList list("ILIST");
    auto original = Pattern(13, 5, true);
    TIEVirtualItem* item = list.AddImage(*original);
    auto opaque = Pattern(4, 4, false);
    opaque->GetAlphaChannel()->SetFullOpacity(true);
    TIEVirtualItem* opaqueItem = list.AddImage(*opaque);

    TIEBitmap back;
    list.CopyToIEBitmap(item, back);
    ASSERT_EQ(back.GetWidth(), 13);
    for (int32_t y = 0; y < 5; ++y) {
        EXPECT_EQ(std::memcmp(back.GetScanline(y), original->GetScanline(y), 39), 0) << y;
        EXPECT_EQ(std::memcmp(back.GetAlphaChannel()->GetScanline(y), original->GetAlphaChannel()->GetScanline(y), 13), 0);
    }
    TIEBitmap noAlpha;
    list.CopyToIEBitmap(opaqueItem, noAlpha);
    EXPECT_FALSE(noAlpha.GetHasAlphaChannel());
    EXPECT_EQ(list.GetItemAlphaBits(opaqueItem), nullptr);

    TIEBitmap* shared = list.GetImageBitmap(item);
    EXPECT_EQ(list.GetImageBitmap(item), shared);
    shared->Fill(0x010203);
    list.ReleaseBitmap(shared, false);
    EXPECT_TRUE(item->Shared);
    // Grown on write back: a new block, the old one back on the free list.
    shared->RemoveAlphaChannel(false, clWhite);
    shared->Resize(20, 5, 0, 255, 0, 0);
    list.ReleaseBitmap(shared, true);
    EXPECT_FALSE(item->Shared);
    EXPECT_EQ(list.GetItemWidth(item), 20);
    EXPECT_EQ(list.FreeBlockCount(), 1u);
    TIEBitmap again;
    list.CopyToIEBitmap(item, again);
    EXPECT_EQ(again.GetPixelRGB(0, 0), (TRGB{1, 2, 3}));
}

// A few pictures stay mapped and need no file; the file comes when one is
// released to it, and every picture comes back, from memory or from it.
// A deleted picture's bytes are never written.
TEST(VirtualImageListTest, MakesItsFileWhenAPictureMustGoToIt) {
    TIEVirtualImageList list("ILIST");
    list.MaxMapped = 2;
    std::vector<std::unique_ptr<TIEBitmap>> pictures;
    std::vector<TIEVirtualItem*> items;
    const auto add = [&](int32_t width) {
        pictures.push_back(Pattern(width, 7, width % 2 == 0));
        items.push_back(list.AddImage(*pictures.back()));
    };
    for (int32_t width : {10, 11, 12}) add(width);
    EXPECT_FALSE(list.FileBuffer().IsAllocated());
    // Read, and changed and written back, while mapped: still no file.
    TIEBitmap back;
    list.CopyToIEBitmap(items[0], back);
    TIEBitmap* shared = list.GetImageBitmap(items[1]);
    shared->Fill(0x010203);
    pictures[1]->Fill(0x010203);
    list.ReleaseBitmap(shared, true);
    EXPECT_FALSE(list.FileBuffer().IsAllocated());
    list.Delete(items[2]);
    items.pop_back();
    pictures.pop_back();
    EXPECT_FALSE(list.FileBuffer().IsAllocated());
    for (int32_t width : {13, 14, 15}) add(width);
    ASSERT_TRUE(list.FileBuffer().IsAllocated());
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        list.CopyToIEBitmap(items[i], back);
        TIEBitmap& original = *pictures[i];
        ASSERT_EQ(back.GetWidth(), original.GetWidth());
        ASSERT_EQ(back.GetHasAlphaChannel(), original.GetHasAlphaChannel());
        for (int32_t y = 0; y < 7; ++y) {
            EXPECT_EQ(std::memcmp(back.GetScanline(y), original.GetScanline(y), 3 * static_cast<size_t>(back.GetWidth())), 0);
            if (back.GetHasAlphaChannel())
                EXPECT_EQ(std::memcmp(back.GetAlphaChannel()->GetScanline(y), original.GetAlphaChannel()->GetScanline(y),
                                      static_cast<size_t>(back.GetWidth())),
                          0);
        }
    }
}

// Pictures that together pass MaxMappedBytes are not held in memory
// together: the older goes to the file before the next is taken, its block
// reused; small ones stay mapped beside each other. Every picture comes
// back as it went in.
TEST(VirtualImageListTest, LargePicturesGoToTheFileOneAtATime) {
    TIEVirtualImageList list("ILIST");
    list.MaxMappedBytes = 500000;  // one 400 x 300 picture with alpha (480,001 bytes)
    std::vector<std::unique_ptr<TIEBitmap>> pictures;
    std::vector<TIEVirtualItem*> items;
    for (int32_t width : {20, 21}) {
        pictures.push_back(Pattern(width, 20, true));
        items.push_back(list.AddImage(*pictures.back()));
    }
    EXPECT_EQ(list.MappedCount(), 2);
    EXPECT_FALSE(list.FileBuffer().IsAllocated());
    for (int32_t width : {400, 401, 400}) {
        pictures.push_back(Pattern(width, 300, true));
        items.push_back(list.AddImage(*pictures.back()));
        SCOPED_TRACE(width);
        // Beside the newest, no other large picture.
        EXPECT_LT(list.MappedBytes() - items.back()->Size, items[2]->Size);
    }
    ASSERT_TRUE(list.FileBuffer().IsAllocated());
    TIEBitmap back;
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        list.CopyToIEBitmap(items[i], back);
        EXPECT_LE(list.MappedBytes(), std::max<int64_t>(items[i]->Size, list.MaxMappedBytes));
        TIEBitmap& original = *pictures[i];
        ASSERT_EQ(back.GetWidth(), original.GetWidth());
        ASSERT_TRUE(back.GetHasAlphaChannel());
        for (int32_t y = 0; y < back.GetHeight(); ++y) {
            ASSERT_EQ(std::memcmp(back.GetScanline(y), original.GetScanline(y), 3 * static_cast<size_t>(back.GetWidth())), 0);
            ASSERT_EQ(std::memcmp(back.GetAlphaChannel()->GetScanline(y), original.GetAlphaChannel()->GetScanline(y),
                                  static_cast<size_t>(back.GetWidth())),
                      0);
        }
    }
}

// After Clear the list takes pictures again, a picture larger than the old
// file too (it used to free the item being added, and to lose the
// pictures it could no longer write).
TEST(VirtualImageListTest, TakesPicturesAgainAfterClear) {
    TIEVirtualImageList list("ICACHE");
    list.MaxMapped = 0;
    auto small = Pattern(20, 20, false);
    list.AddImage(*small);
    list.AddImage(*small);
    list.Clear();
    auto big = Pattern(400, 300, true);
    TIEVirtualItem* item = list.AddImage(*big);
    TIEVirtualItem* other = list.AddImage(*small);
    EXPECT_EQ(list.MappedCount(), 1);
    TIEBitmap back;
    list.CopyToIEBitmap(item, back);
    ASSERT_EQ(back.GetWidth(), 400);
    for (int32_t y = 0; y < 300; y += 37)
        EXPECT_EQ(std::memcmp(back.GetScanline(y), big->GetScanline(y), 1200), 0) << y;
    list.CopyToIEBitmap(other, back);
    EXPECT_EQ(std::memcmp(back.GetScanline(19), small->GetScanline(19), 60), 0);
}
