// Single-pixel access, alpha merging, imports from toolkit bitmaps, masks
// and DIBs, the whole-bitmap scans and the conversions a toolkit-held
// bitmap can take.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_dib_bitmap.h"
#include "imaging/core/ie_mask.h"

namespace {

// Pins down how bitmaps read and write single pixels, exchange rows with toolkit bitmaps, masks
// and DIBs, and keep their alpha channel and full-opacity flag in step. The tests plant a few
// marked bytes, run one operation and read the marks back, often through a different accessor than
// the one that wrote them. Calling GetTBitmap on a fresh bitmap moves it to the toolkit location,
// and several tests do so first to reach the code for that storage. Colours in TRGB are listed
// blue, green, red, which the expected values depend on.
void FillAlpha(TIEBitmap& bitmap, uint8_t value) {
    TIEBitmap* alpha = bitmap.GetAlphaChannel();
    alpha->Fill(value);
}

}  // namespace

TEST(PixelAccessTest, MergeAlphaKeepsTheLargerByteInsideTheClippedRectangle) {
    TIEBitmap source(4, 4, ie24RGB), destination(6, 3, ie24RGB);
    FillAlpha(source, 100);
    source.SetAlpha(0, 0, 50);
    source.SetAlpha(1, 0, 200);
    FillAlpha(destination, 120);
    // Lands at (4, 1): two columns and two rows fit.
    source.MergeAlphaRectTo(destination, 0, 0, 4, 1, 4, 4);
    EXPECT_EQ(destination.GetAlpha(4, 1), 120);  // max(120, 50)
    EXPECT_EQ(destination.GetAlpha(5, 1), 200);
    EXPECT_EQ(destination.GetAlpha(3, 1), 120);  // outside the rectangle
    EXPECT_EQ(destination.GetAlpha(5, 0), 120);
    // This pixel lies inside the clipped rectangle. It is paired with source pixel (1, 1), whose
    // 100 loses to the 120 already there.
    EXPECT_EQ(destination.GetAlpha(5, 2), 120);
    EXPECT_EQ(destination.GetAlphaChannel()->GetWidth(), 6);
}

TEST(PixelAccessTest, AlphaAccessCreatesAnOpaqueChannelAndTracksFullOpacity) {
    TIEBitmap bitmap(3, 2, ie24RGB);
    EXPECT_FALSE(bitmap.GetHasAlphaChannel());
    // Even this read creates the channel, so asking for an alpha value changes what
    // GetHasAlphaChannel reports.
    EXPECT_EQ(bitmap.GetAlpha(2, 1), 255);
    ASSERT_TRUE(bitmap.GetHasAlphaChannel());
    EXPECT_TRUE(bitmap.GetAlphaChannel()->FullOpacity());
    bitmap.SetAlpha(1, 1, 255);
    EXPECT_TRUE(bitmap.GetAlphaChannel()->FullOpacity());
    bitmap.SetAlpha(1, 1, 254);
    EXPECT_EQ(bitmap.GetAlpha(1, 1), 254);
    EXPECT_FALSE(bitmap.GetAlphaChannel()->FullOpacity());
    // An alpha channel writes its own bytes.
    TIEBitmap* alpha = bitmap.GetAlphaChannel();
    alpha->SetAlpha(0, 0, 7);
    EXPECT_EQ(bitmap.GetAlpha(0, 0), 7);
}

// The accessors in every storage location, a file-backed bitmap included,
// whose rows must reach the file.
TEST(PixelAccessTest, DirectAccessorsRoundTripAtEveryLocationAndClearFullOpacity) {
    // The huge threshold keeps these small bitmaps in memory, while zero sends them to a file.
    for (int64_t threshold : {int64_t{1} << 40, int64_t{0}}) {
        SCOPED_TRACE(threshold);
        auto make = [&](TIEPixelFormat format) {
            auto b = std::make_unique<TIEBitmap>();
            // Has to be set before Allocate, which chooses the storage by it.
            b->MemoryThreshold = threshold;
            b->Allocate(5, 4, format);
            // Starts as true so that the checks below can see a write clear it. Writing the
            // largest value leaves the flag alone, and a smaller one drops it.
            b->SetFullOpacity(true);
            return b;
        };
        auto gray = make(ie8g);
        gray->SetPixelByte(4, 3, 255);
        EXPECT_TRUE(gray->FullOpacity());
        gray->SetPixelByte(4, 3, 9);
        // Touches another row before the read, so a file-backed bitmap can't pass by handing back
        // the row it used last.
        gray->SetPixelByte(0, 0, 1);
        EXPECT_EQ(gray->GetPixelByte(4, 3), 9);
        EXPECT_FALSE(gray->FullOpacity());

        auto words = make(ie16g);
        words->SetPixelWord(3, 2, 65535);
        EXPECT_TRUE(words->FullOpacity());
        words->SetPixelWord(3, 2, 40000);
        words->SetPixelWord(0, 0, 1);
        EXPECT_EQ(words->GetPixelWord(3, 2), 40000);
        EXPECT_FALSE(words->FullOpacity());

        auto floats = make(ie32f);
        floats->SetPixelFloat(1, 1, 0.25f);
        // For floats 1.0 counts as opaque, so it is the 0.25 before it that cleared the flag.
        floats->SetPixelFloat(0, 0, 1.0f);
        EXPECT_EQ(floats->GetPixelFloat(1, 1), 0.25f);
        EXPECT_FALSE(floats->FullOpacity());

        auto cmyk = make(ieCMYK);
        cmyk->SetPixelCMYK(2, 3, 0x11223344u);
        cmyk->SetPixelCMYK(0, 0, 0);
        EXPECT_EQ(cmyk->GetPixelCMYK(2, 3), 0x11223344u);
        EXPECT_TRUE(cmyk->FullOpacity());  // no rule for CMYK

        auto rgb = make(ie24RGB);
        rgb->SetPixelTRGB(4, 0, TRGB{1, 2, 3});
        rgb->SetPixelTRGB(0, 3, TRGB{4, 5, 6});
        EXPECT_EQ(rgb->GetPixelTRGB(4, 0), (TRGB{1, 2, 3}));
        EXPECT_EQ(rgb->GetPixelRGB(4, 0), (TRGB{1, 2, 3}));

        auto rgb48 = make(ieRGB48);
        // The last sample of the second colour is at its maximum and the other two are not: one
        // lower sample is enough to clear the flag.
        const uint16_t white[3] = {65535, 65535, 65535}, some[3] = {1000, 2000, 65535};
        rgb48->SetPixelRGB48(1, 2, white);
        EXPECT_TRUE(rgb48->FullOpacity());
        rgb48->SetPixelRGB48(1, 2, some);
        rgb48->SetPixelRGB48(0, 0, white);
        uint16_t back[3];
        rgb48->GetPixelRGB48(1, 2, back);
        EXPECT_EQ(std::memcmp(back, some, sizeof back), 0);
        EXPECT_FALSE(rgb48->FullOpacity());
    }
}

TEST(PixelAccessTest, CopyFromTBitmapUnpacksEveryToolkitDepth) {
    // 1 bit with a colour table other than black and white: palette indices.
    TBitmap bits;
    bits.SetPixelFormat(TPixelFormat::pf1bit);
    bits.SetSize(10, 2);
    // Toolkit palette entries run red, green, blue, flags, so entry 1 is pure red and must come
    // out as TRGB{200, 0, 0}, with the order reversed.
    TPaletteEntry two[2] = {{200, 0, 0, 0}, {0, 0, 200, 0}};
    bits.SetPaletteEntries(0, 2, two);
    // The highest bit is the leftmost pixel: 0x40 sets the second bit of byte 1, which is pixel 8
    // + 1 = 9.
    bits.ScanLine(1)[1] = 0x40;  // pixel 9 of row 1
    bits.ScanLine(1)[0] = 0x81;  // pixels 0 and 7
    TIEBitmap fromBits;
    fromBits.CopyFromTBitmap(bits);
    ASSERT_EQ(fromBits.GetPixelFormat(), ie8p);
    EXPECT_EQ(fromBits.GetPixelByte(0, 1), 1);
    EXPECT_EQ(fromBits.GetPixelByte(1, 1), 0);
    EXPECT_EQ(fromBits.GetPixelByte(7, 1), 1);
    EXPECT_EQ(fromBits.GetPixelByte(9, 1), 1);
    EXPECT_EQ(fromBits.GetPaletteColor(1), (TRGB{200, 0, 0}));

    // A black-and-white one stays 1 bit.
    TBitmap mono;
    mono.SetPixelFormat(TPixelFormat::pf1bit);
    mono.SetSize(3, 1);
    ASSERT_TRUE(mono.Monochrome());
    // 0xA0 is 1010 0000 in binary: pixels 0 and 2 are white and pixel 1 is black.
    mono.ScanLine(0)[0] = 0xA0;
    TIEBitmap fromMono;
    fromMono.CopyFromTBitmap(mono);
    ASSERT_EQ(fromMono.GetPixelFormat(), ie1g);
    EXPECT_EQ(fromMono.GetPixelRGB(0, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(fromMono.GetPixelRGB(1, 0), (TRGB{0, 0, 0}));

    // 4 bits: the high nibble is the even pixel.
    TBitmap nibbles;
    nibbles.SetPixelFormat(TPixelFormat::pf4bit);
    nibbles.SetSize(3, 1);
    nibbles.ScanLine(0)[0] = 0x3C;
    // With three pixels only the high nibble of this byte belongs to the picture, giving 7.
    nibbles.ScanLine(0)[1] = 0x70;
    TIEBitmap fromNibbles;
    fromNibbles.CopyFromTBitmap(nibbles);
    ASSERT_EQ(fromNibbles.GetPixelFormat(), ie8p);
    EXPECT_EQ(fromNibbles.GetPixelByte(0, 0), 3);
    EXPECT_EQ(fromNibbles.GetPixelByte(1, 0), 12);
    EXPECT_EQ(fromNibbles.GetPixelByte(2, 0), 7);

    // 15 and 16 bits: the five or six bits of each channel shifted up.
    struct Case {
        TPixelFormat format;
        uint16_t word;
        TRGB expected;
    };
    // In the first case red 0x1F becomes 0x1F << 3 = 0xF8, green 1 becomes 8 and blue 0x10 becomes
    // 0x80. In the second, green has six bits and moves by two: 0x3F << 2 = 0xFC. The low bits
    // stay zero, so full red reads 248 and not 255.
    const Case cases[] = {
        {TPixelFormat::pf15bit, static_cast<uint16_t>(0x1F << 10 | 0x01 << 5 | 0x10), TRGB{0x80, 0x08, 0xF8}},
        {TPixelFormat::pf16bit, static_cast<uint16_t>(0x1F << 11 | 0x3F << 5 | 0x01), TRGB{0x08, 0xFC, 0xF8}},
    };
    for (const Case& c : cases) {
        TBitmap packed;
        packed.SetPixelFormat(c.format);
        packed.SetSize(2, 1);
        // Two bytes in is pixel 1. Pixel 0 stays zero, which shows that each word is unpacked into
        // its own place.
        std::memcpy(packed.ScanLine(0) + 2, &c.word, 2);
        TIEBitmap unpacked;
        unpacked.CopyFromTBitmap(packed);
        ASSERT_EQ(unpacked.GetPixelFormat(), ie24RGB);
        EXPECT_EQ(unpacked.GetPixelTRGB(1, 0), c.expected);
        EXPECT_EQ(unpacked.GetPixelTRGB(0, 0), (TRGB{0, 0, 0}));
    }

    // At the toolkit location the bitmap is copied, not wrapped.
    TBitmap wide;
    wide.SetPixelFormat(TPixelFormat::pf24bit);
    wide.SetSize(4, 2);
    // Byte 9 is the blue of pixel 3, as each pixel takes three bytes.
    wide.ScanLine(1)[9] = 77;
    TIEBitmap held;
    held.GetTBitmap();
    held.CopyFromTBitmap(wide);
    EXPECT_EQ(held.GetLocation(), ieTBitmap);
    EXPECT_EQ(held.GetWidth(), 4);
    EXPECT_EQ(held.GetPixelTRGB(3, 1).b, 77);
    EXPECT_NE(held.GetTBitmap(), &wide);
}

// A 24-bit frame given up hands its rows over as they are; a bitmap the
// memory cannot take them as (another depth, the toolkit location) copies
// them and leaves the frame whole. Taken rows are freed with the bitmap,
// also after moving to another.
TEST(PixelAccessTest, TakeFromTBitmapTakesA24BitFramesRowsWithoutACopy) {
    auto frame = [](TPixelFormat format) {
        TBitmap made;
        made.SetPixelFormat(format);
        made.SetSize(400, 300);
        // In a 24-bit frame byte 5 is the red of pixel 1. A 1-bit row of 400 pixels has 50 bytes,
        // so the same index is valid there too.
        made.ScanLine(299)[5] = 99;
        made.ScanLine(0)[0] = 0x80;
        return made;
    };
    {
        TBitmap given = frame(TPixelFormat::pf24bit);
        // Read before the rows are taken, because the frame is empty afterwards. Finding the same
        // address in the taker proves that nothing was copied.
        const uint8_t* top = given.ScanLine(0);
        TIEBitmap taker;
        taker.TakeFromTBitmap(given);
        EXPECT_TRUE(given.Empty());
        ASSERT_EQ(taker.GetLocation(), ieMemory);
        ASSERT_EQ(taker.GetPixelFormat(), ie24RGB);
        EXPECT_EQ(taker.GetScanline(0), top);
        EXPECT_EQ(taker.GetPixelTRGB(1, 299).r, 99);
        EXPECT_EQ(taker.GetPixelTRGB(0, 0).b, 0x80);
        TIEBitmap moved;
        // The rows now belong to the second bitmap, so they must stay readable there and be freed
        // once, not by both.
        taker.MoveContentTo(moved);
        EXPECT_EQ(moved.GetPixelTRGB(1, 299).r, 99);
    }
    struct TCase {
        const char* name;
        TPixelFormat format;
        bool toolkit;
        TIEPixelFormat made;
    };
    const TCase copied[] = {{"1 bit", TPixelFormat::pf1bit, false, ie1g},
                            {"toolkit location", TPixelFormat::pf24bit, true, ie24RGB}};
    for (const TCase& c : copied) {
        SCOPED_TRACE(c.name);
        TBitmap given = frame(c.format);
        TIEBitmap taker;
        if (c.toolkit) taker.GetTBitmap();
        taker.TakeFromTBitmap(given);
        EXPECT_EQ(given.Width(), 400);
        EXPECT_EQ(given.ScanLine(0)[0], 0x80);
        EXPECT_EQ(taker.GetPixelFormat(), c.made);
        // A different address with the same first byte shows a real copy, and the frame still has
        // its size and content.
        EXPECT_NE(taker.GetScanline(0), given.ScanLine(0));
        EXPECT_EQ(taker.GetScanline(0)[0], 0x80);
    }
}

TEST(PixelAccessTest, MasksAndDibsCopyRowsBothWays) {
    TIEMask soft;
    soft.AllocateBits(5, 3, 8);
    soft.SetPixel(4, 2, 128);
    TIEBitmap fromSoft;
    fromSoft.CopyFromTIEMask(&soft);
    ASSERT_EQ(fromSoft.GetPixelFormat(), ie8g);
    EXPECT_EQ(fromSoft.GetPixelByte(4, 2), 128);
    EXPECT_FALSE(fromSoft.FullOpacity());

    TIEMask hard;
    hard.AllocateBits(9, 2, 1);
    hard.Fill(255);  // every byte: all bits set
    TIEBitmap fromHard;
    fromHard.CopyFromTIEMask(&hard);
    ASSERT_EQ(fromHard.GetPixelFormat(), ie1g);
    // Pixel 8 is the first bit of the second byte, so this also covers a row whose width is no
    // multiple of eight.
    EXPECT_EQ(fromHard.GetPixelRGB(8, 1), (TRGB{255, 255, 255}));
    EXPECT_EQ(fromHard.FullOpacity(), hard.Full());

    TIEBitmap filled(2, 2, ie8g);
    // A null mask is accepted: the bitmap keeps its format and reads as opaque throughout.
    filled.CopyFromTIEMask(nullptr);
    EXPECT_EQ(filled.GetPixelByte(1, 1), 255);
    EXPECT_TRUE(filled.FullOpacity());

    // Back to a mask: 8 bits as they are, 24 bits as gray div 4.
    TIEMask back;
    IECopyBitmapToMask(fromSoft, back);
    EXPECT_EQ(back.BitsPerPixel(), 8);
    EXPECT_EQ(back.GetPixel(4, 2), 128);
    TIEBitmap colour(2, 1, ie24RGB);
    colour.SetPixelTRGB(1, 0, TRGB{30, 200, 10});  // gray (10*21 + 200*71 + 30*8) / 100 = 146
    IECopyBitmapToMask(colour, back);
    EXPECT_EQ(back.GetPixel(1, 0), 146 / 4);
    TIEMask untouched;
    TIEBitmap words(2, 2, ie16g);
    // 16-bit gray has no mask form here, so the call leaves the mask unallocated, with a width of
    // 0.
    IECopyBitmapToMask(words, untouched);
    EXPECT_EQ(untouched.Width(), 0);

    TIEDibbitmap dib;
    ASSERT_TRUE(dib.AllocateBits(3, 2, 24));
    // Byte 8 is the red of pixel 2, 2 * 3 + 2.
    dib.GetScanline(1)[8] = 99;
    for (bool atToolkit : {false, true}) {
        TIEBitmap fromDib;
        if (atToolkit) fromDib.GetTBitmap();
        fromDib.CopyFromDibBitmap(&dib);
        ASSERT_EQ(fromDib.GetPixelFormat(), ie24RGB);
        EXPECT_EQ(fromDib.GetLocation(), atToolkit ? ieTBitmap : ieMemory);
        EXPECT_EQ(fromDib.GetPixelTRGB(2, 1).r, 99);
    }
}

TEST(PixelAccessTest, WholeBitmapScans) {
    TIEBitmap alpha(5, 2, ie8g);
    alpha.Fill(255);
    // Set wrongly on purpose, so the scan has to find the truth from the pixels.
    alpha.SetFullOpacity(false);
    IEUpdateAlphaFullFlag(alpha);
    EXPECT_TRUE(alpha.FullOpacity());
    // A write through the row pointer bypasses the flag, so the scan must run again. The last
    // pixel is used so that a scan ending early would miss it.
    alpha.GetScanline(1)[4] = 254;
    IEUpdateAlphaFullFlag(alpha);
    EXPECT_FALSE(alpha.FullOpacity());

    TIEBitmap zero(3, 3, ie24RGB);
    zero.Fill(0);
    EXPECT_TRUE(IEIsBitmapZero(zero));
    // Three 24-bit pixels fill 9 bytes, and the row's last byte lies behind them.
    zero.GetScanline(2)[zero.GetRowLen() - 1] = 1;  // a padding byte counts
    EXPECT_FALSE(IEIsBitmapZero(zero));

    struct Case {
        TIEPixelFormat format;
        bool grayAfterSet;
    };
    // CMYK still reports gray after the coloured pixel is drawn, so for that format a true result
    // says nothing about the colours.
    for (Case c : {Case{ie24RGB, false}, Case{ieRGB48, false}, Case{ie8p, false}, Case{ieCMYK, true}}) {
        SCOPED_TRACE(static_cast<int>(c.format));
        TIEBitmap b(2, 2, c.format);
        b.Fill(0x808080);
        if (c.format == ie8p)
            for (int i = 0; i < 256; ++i) b.SetPaletteColor(i, TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
        EXPECT_TRUE(IEIsGrayBitmap(b));
        // For ie8p the palette decides: changing one entry turns the answer without touching a
        // pixel.
        if (c.format == ie8p) b.SetPaletteColor(255, TRGB{1, 2, 3});
        else b.FillRect(1, 1, 1, 1, 0x102030);
        EXPECT_EQ(IEIsGrayBitmap(b), c.grayAfterSet);
    }
}

TEST(PixelAccessTest, ToolkitHeldBitmapsConvertOnlyThePairsTheToolkitTakes) {
    // 24 to 8-bit gray: the library's weights, in a toolkit bitmap of 8 bits.
    TIEBitmap gray;
    gray.GetTBitmap();
    gray.Allocate(3, 1, ie24RGB);
    gray.SetPixelTRGB(0, 0, TRGB{30, 200, 10});
    // The alpha values must survive the change of depth, which replaces only the colour rows.
    gray.GetAlphaChannel()->Fill(9);
    gray.SetPixelFormat(ie8g);
    EXPECT_EQ(gray.GetPixelFormat(), ie8g);
    EXPECT_EQ(gray.GetTBitmap()->PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(gray.GetPixelByte(0, 0), 146);
    EXPECT_EQ(gray.GetAlpha(2, 0), 9);

    // 24 to 1 bit by threshold at the average gray, and 1 back to 24.
    TIEBitmap bits;
    bits.GetTBitmap();
    bits.Allocate(4, 1, ie24RGB);
    // Two black and two white pixels average about 127, so the threshold falls between them.
    bits.Fill(0);
    bits.SetPixelTRGB(1, 0, TRGB{255, 255, 255});
    bits.SetPixelTRGB(3, 0, TRGB{255, 255, 255});
    bits.SetPixelFormat(ie1g);
    ASSERT_EQ(bits.GetPixelFormat(), ie1g);
    EXPECT_EQ(bits.GetTBitmap()->PixelFormat(), TPixelFormat::pf1bit);
    // Pixels 1 and 3 are white, giving 0101 in the high nibble. The mask drops the low four bits,
    // which lie beyond the four pixels.
    EXPECT_EQ(bits.GetScanline(0)[0] & 0xF0, 0x50);
    bits.SetPixelFormat(ie24RGB);
    ASSERT_EQ(bits.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(bits.GetPixelTRGB(3, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(bits.GetPixelTRGB(2, 0), (TRGB{0, 0, 0}));

    // A pair the toolkit cannot hold leaves the bitmap as it was.
    bits.SetPixelFormat(ieCMYK);
    EXPECT_EQ(bits.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(bits.GetPixelTRGB(1, 0), (TRGB{255, 255, 255}));

    // An empty toolkit bitmap takes the 1- or 24-bit format.
    TBitmap blank;
    TIEBitmap empty;
    // The bitmap works on blank itself, which is why the new format shows up there. Blank is
    // declared first and so outlives its wrapper.
    empty.EncapsulateTBitmap(&blank, true);
    empty.SetPixelFormat(ie1g);
    EXPECT_EQ(blank.PixelFormat(), TPixelFormat::pf1bit);
}
