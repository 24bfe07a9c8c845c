// The toolkit bitmap, zero-filled memory blocks and handle streams with
// 64-bit sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/bitmap.h"
#include "platform/global_memory.h"
#include "platform/handle_stream.h"

TEST(ToolkitBitmap, RowsArePaddedBottomUpInOneBlock) {
    struct Case {
        TPixelFormat format;
        int32_t width;
        int32_t rowBytes;
        int paletteSize;
    };
    // Each row is rounded up to a multiple of four bytes: 33 pixels of 1 bit need 5 bytes and take
    // 8, 3 pixels of 24 bits need 9 and take 12, and 2 pixels of 16 bits fill 4 exactly. Formats
    // up to 8 bits have a palette of two to the power of their bits, the deeper ones none.
    const Case cases[] = {{TPixelFormat::pf1bit, 33, 8, 2},   {TPixelFormat::pf4bit, 9, 8, 16},
                          {TPixelFormat::pf8bit, 5, 8, 256},  {TPixelFormat::pf15bit, 3, 8, 0},
                          {TPixelFormat::pf16bit, 2, 4, 0},   {TPixelFormat::pf24bit, 3, 12, 0},
                          {TPixelFormat::pf32bit, 3, 12, 0}};
    for (const Case& c : cases) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(c.format);
        bitmap.SetSize(c.width, 3);
        EXPECT_EQ(bitmap.RowBytes(), c.rowBytes);
        EXPECT_EQ(bitmap.PaletteSize(), c.paletteSize);
        EXPECT_EQ(bitmap.ScanLine(0) - bitmap.ScanLine(2), 2 * c.rowBytes);  // bottom-up, contiguous
        // The height is 3, so row 3 is the first one past the end.
        EXPECT_THROW(bitmap.ScanLine(3), Exception);
    }
}

TEST(ToolkitBitmap, ResizeKeepsPixelsAndFormatChangesKeepThePicture) {
    TBitmap bitmap;
    int changes = 0;
    // The handler is attached before the first change, so the format and the two sizes below make
    // the three calls expected; bytes written through ScanLine do not count.
    bitmap.OnChange = [&](TBitmap&) { ++changes; };
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(4, 4);
    // Each byte tells its place, the row in the upper four bits and the offset in the lower four,
    // so a byte moved to a wrong row or column shows.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t i = 0; i < 12; ++i) bitmap.ScanLine(y)[i] = static_cast<uint8_t>(y * 16 + i);
    bitmap.SetSize(2, 6);
    // Byte 5 ends the second pixel, the last one kept at width 2. The row now takes 8 bytes
    // instead of 12, so the old rows have to be moved one by one.
    EXPECT_EQ(bitmap.ScanLine(3)[5], 3 * 16 + 5);
    EXPECT_EQ(bitmap.ScanLine(5)[0], 0);  // new rows are zero
    EXPECT_EQ(changes, 3);

    // 24 bits to 16 (5-6-5) and back keeps each colour within its step.
    uint8_t* pixel = bitmap.ScanLine(0);
    pixel[0] = 200, pixel[1] = 100, pixel[2] = 50;  // blue, green, red
    bitmap.SetPixelFormat(TPixelFormat::pf16bit);
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    // Red and blue keep 5 of 8 bits, a step of 8, and green keeps 6, a step of 4. The row is asked
    // for again because the pointer above was taken before the format changed.
    EXPECT_NEAR(bitmap.ScanLine(0)[0], 200, 8);
    EXPECT_NEAR(bitmap.ScanLine(0)[1], 100, 4);
    EXPECT_NEAR(bitmap.ScanLine(0)[2], 50, 8);

    // To 1 bit each pixel takes the nearer of black and white.
    bitmap.ScanLine(1)[0] = bitmap.ScanLine(1)[1] = bitmap.ScanLine(1)[2] = 250;
    bitmap.ScanLine(1)[3] = bitmap.ScanLine(1)[4] = bitmap.ScanLine(1)[5] = 5;
    bitmap.SetPixelFormat(TPixelFormat::pf1bit);
    EXPECT_TRUE(bitmap.Monochrome());
    // The leftmost pixel is the highest bit. The mask keeps two pixels: white is index 1 and black
    // index 0, which gives binary 10, or 0x80.
    EXPECT_EQ(bitmap.ScanLine(1)[0] & 0xC0, 0x80);

    TPaletteEntry red{255, 0, 0, 0};
    // Five entries are asked for from index 1 of a palette of two, so just one may be set. The
    // count must be cut before reading, since the source holds a single entry.
    EXPECT_EQ(bitmap.SetPaletteEntries(1, 5, &red), 1);
    // Still 1 bit a pixel, but with red in the palette it is no longer black and white.
    EXPECT_FALSE(bitmap.Monochrome());
    TBitmap copy(bitmap);
    TPaletteEntry read[2];
    EXPECT_EQ(copy.GetPaletteEntries(0, 2, read), 2);
    EXPECT_EQ(read[1], red);
}

namespace {
// The flags /proc/self/smaps gives the mapping that holds address, or ""
// when nothing maps it.
std::string MappingFlags(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long from = 0, to = 0;
        // Only the line that opens a mapping parses as two hexadecimal numbers joined by a dash.
        // The field lines after it leave `inside` as it was, up to the next mapping; the end
        // address is exclusive.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2)
            inside = at >= from && at < to;
        if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return "";
}
}  // namespace

TEST(ZeroedBlocks, EveryByteIsZeroAndLargeBlocksTakeWholeHugePagesGivenBackWhole) {
    // Around the sizes where a block comes from calloc, is mapped, and spans
    // one or more huge pages.
    const size_t sizes[] = {1,       4096,           (size_t{256} << 10) - 1, size_t{256} << 10, 360448 + 1,
                            (size_t{1} << 20) - 1, size_t{1} << 20, 1309984, 1856448, size_t{2} << 20,
                            (size_t{2} << 20) + 1, size_t{5} << 20};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        auto* block = static_cast<uint8_t*>(AllocateZeroedBlock(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::count(block, block + size, 0), static_cast<std::ptrdiff_t>(size));
        // Dirties the whole block, so that a later size given the same memory fails the zero count
        // unless it was cleared.
        std::memset(block, 0xA5, size);
        if (size >= (size_t{1} << 20)) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (size_t{2} << 20), 0u);
            // Has to be read before the block is freed, while the mapping still exists.
            const std::string flags = MappingFlags(block);
            EXPECT_NE(flags, "");
            // Asked for in huge pages (honoured where the system has them).
            EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
        }
        FreeZeroedBlock(block, size);
        // Smaller blocks are left out: an allocator may keep their pages mapped after a free.
        if (size >= (size_t{256} << 10)) {
            // Nothing of the block nor of the pages around it stays.
            const size_t page = size >= (size_t{1} << 20) ? size_t{2} << 20 : 4096;
            // Rounds up to whole pages: 1309984 bytes become one huge page of 2097152, and 2 MiB
            // plus one byte become two. The addresses are only looked up, never read.
            const size_t pages = (size + page - 1) & ~(page - 1);
            EXPECT_EQ(MappingFlags(block), "");
            EXPECT_EQ(MappingFlags(block + pages - 1), "");
        }
    }
}

TEST(GlobalMemory, BlocksAreZeroedAlignedAndRefusedWhenTooLarge) {
    void* block = GlobalAllocZero(5000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    auto* bytes = static_cast<uint8_t*>(block);
    EXPECT_EQ(std::count(bytes, bytes + 5000, 0), 5000);
    GlobalFreeBlock(block);
    // So close to the largest size that adding a header or rounding up could wrap round to a small
    // request; the next size is too large without wrapping.
    EXPECT_EQ(GlobalAllocZero(SIZE_MAX - 8), nullptr);
    EXPECT_EQ(GlobalAllocZero(size_t{1} << 62), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(AlignUp(reinterpret_cast<void*>(33), 32)), 64u);
    EXPECT_GT(TotalPhysicalMemory(), 0);
}

TEST(HandleStream, SizesAndPositionsBeyondFourGigabytes) {
    // The process number keeps test runs going on at once from taking each other's file.
    std::string name = SystemTempPath() + "handle-stream-" + std::to_string(getpid()) + ".tmp";
    int handle = CreateExclusiveFile(name, true);
    ASSERT_GE(handle, 0);
    EXPECT_FALSE(std::filesystem::exists(name));  // deleted on close: the name is gone already
    // A folder cannot be opened as a file, so the handle is negative.
    EXPECT_LT(CreateExclusiveFile(SystemTempPath(), false), 0);
    THandleStream stream(handle);
    // Cut to 32 bits this would be 1 GiB + 3, so the size check below fails if any step loses the
    // upper half.
    const int64_t far = (int64_t{5} << 30) + 3;  // a sparse file: no blocks behind the gap
    stream.SetPosition(far);
    stream.WriteBuffer("xyz", 3);
    EXPECT_EQ(stream.GetSize(), far + 3);
    stream.SetPosition(far + 1);
    char byte = 0;
    stream.ReadBuffer(&byte, 1);
    EXPECT_EQ(byte, 'y');
    stream.SetSize(10);
    EXPECT_EQ(stream.GetSize(), 10);
    EXPECT_THROW(stream.ReadBuffer(&byte, 20), EReadError);
}
