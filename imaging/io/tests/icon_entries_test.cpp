// Bitmaps carried inside other files (icon and cursor entries, a BMP read
// as an icon, packed DIBs) and BMP files are sized by the bits behind them,
// never by a header's or a directory's word alone.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_dib_exchange.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/stream.h"

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A 40-byte info header, its colour table (1 << bits grey entries up to 8
// bits) and dataBytes bytes of pixels after it.
std::vector<uint8_t> PackedDib(int32_t width, int32_t storedHeight, int bits, int64_t dataBytes) {
    std::vector<uint8_t> out;
    Put32(out, 40), Put32(out, static_cast<uint32_t>(width)), Put32(out, static_cast<uint32_t>(storedHeight));
    Put16(out, 1), Put16(out, static_cast<uint32_t>(bits));
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    if (bits <= 8)
        for (int i = 0; i < 1 << bits; ++i) Put32(out, 0x010101u * static_cast<uint32_t>(i * 255 / ((1 << bits) - 1)));
    for (int64_t i = 0; i < dataBytes; ++i) out.push_back(static_cast<uint8_t>(i * 37));
    return out;
}

// An icon (or cursor) of one entry: the directory says dirWidth x
// dirHeight (0 standing for "see the header"), the entry's header
// headerWidth x headerHeight (twice the rows, for colour bits and mask).
std::vector<uint8_t> IconFile(bool cursor, uint8_t dirWidth, uint8_t dirHeight, int32_t headerWidth,
                              int32_t headerHeight, int bits, int64_t dataBytes) {
    const std::vector<uint8_t> entry = PackedDib(headerWidth, headerHeight * 2, bits, dataBytes);
    std::vector<uint8_t> out;
    Put16(out, 0), Put16(out, cursor ? 2 : 1), Put16(out, 1);
    out.insert(out.end(), {dirWidth, dirHeight, 0, 0});
    Put16(out, cursor ? 0 : 1), Put16(out, cursor ? 0 : static_cast<uint32_t>(bits));
    Put32(out, static_cast<uint32_t>(entry.size())), Put32(out, 22);
    out.insert(out.end(), entry.begin(), entry.end());
    return out;
}

std::vector<uint8_t> BmpFile(int32_t width, int32_t height, int bits, int64_t dataBytes) {
    const std::vector<uint8_t> dib = PackedDib(width, height, bits, dataBytes);
    const int64_t tableBytes = bits <= 8 ? int64_t{4} << bits : 0;
    std::vector<uint8_t> out = {'B', 'M'};
    Put32(out, static_cast<uint32_t>(14 + dib.size())), Put32(out, 0), Put32(out, static_cast<uint32_t>(54 + tableBytes));
    out.insert(out.end(), dib.begin(), dib.end());
    return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int64_t Stride(int32_t width, int bits) { return (int64_t{width} * bits + 31) / 32 * 4; }
// The colour bits of a picture without the padding of its last row.
int64_t Least(int32_t width, int32_t height, int bits) {
    return Stride(width, bits) * height - (Stride(width, bits) - (int64_t{width} * bits + 7) / 8);
}

enum class TReader { kIcon, kCursor, kBmp, kPackedDib };

struct TCase {
    std::string name;
    TReader reader;
    std::vector<uint8_t> bytes;
    int64_t pixels;  // of the picture read; 0: refused
    // What the load says: nothing for a whole picture; an icon refused
    // says what it lacks; one of 8 bits or fewer kept without its AND mask
    // says the data ends early.
    std::string error = "";
};

}  // namespace

TEST(ContainedBitmaps, APictureIsSizedOnlyAsFarAsTheBitsBehindItReach) {
    std::vector<TCase> cases;
    // Every depth icons and cursors decode, 16 x 4: the colour bits one
    // byte short of the picture, just enough (the last row's padding and
    // the AND mask left out), and whole with the mask and more after it.
    for (const bool cursor : {false, true}) {
        const TReader reader = cursor ? TReader::kCursor : TReader::kIcon;
        for (const int bits : {1, 4, 8, 24, 32}) {
            const std::string kind = std::string(cursor ? "cursor " : "icon ") + std::to_string(bits) + "-bit ";
            const int64_t least = Least(16, 4, bits), whole = Stride(16, bits) * 4 + Stride(16, 1) * 4;
            cases.push_back(
                {kind + "one byte short", reader, IconFile(cursor, 16, 4, 16, 4, bits, least - 1), 0, "colour bits"});
            cases.push_back({kind + "last row unpadded", reader, IconFile(cursor, 16, 4, 16, 4, bits, least), 64,
                             bits <= 8 ? "ends before" : ""});
            cases.push_back({kind + "whole and more", reader, IconFile(cursor, 16, 4, 16, 4, bits, whole + 999), 64});
        }
        // The directory's 0 leaves the size to the header, which claims far
        // more than its bits hold: a width of 16,449,688 over 16 bytes (a
        // 136 MB picture before), a height of a million.
        const std::string kind = cursor ? "cursor " : "icon ";
        cases.push_back({kind + "header width over 16 bytes", reader, IconFile(cursor, 0, 1, 16449688, 1, 32, 16), 0,
                         "colour bits"});
        cases.push_back({kind + "header height over 64 bytes", reader, IconFile(cursor, 16, 0, 16, 1000000, 32, 64), 0,
                         "colour bits"});
        // The header's depth counts, not the directory's: 32 bits claimed
        // over an 8-bit picture's bits and colour table.
        std::vector<uint8_t> deeper = IconFile(cursor, 64, 64, 64, 64, 8, Least(64, 64, 8) + 512);
        deeper[22 + 14] = 32;
        cases.push_back({kind + "32 bits over 8-bit bits", reader, deeper, 0, "colour bits"});
    }
    // The icon fuzzing found: 235 bytes, one entry whose header is that
    // width over 213 bytes.
    cases.push_back({"icon of 235 bytes", TReader::kIcon,
                     ReadFile(std::string(TW_FUZZ_INPUT_DIR) + "/imaging_ico/entry-width-past-its-bits.ico"), 0,
                     "colour bits"});
    // A BMP read as an icon, and packed DIBs as the clipboard and the
    // annotation blocks carry them.
    cases.push_back({"BMP as icon, width over 16 bytes", TReader::kIcon, BmpFile(16449688, 1, 24, 16), 0, "damaged"});
    cases.push_back({"BMP as icon, whole", TReader::kIcon, BmpFile(16, 4, 24, Stride(16, 24) * 4), 64});
    // A BMP file itself: a 1-bit picture of 8000 x 1600 whose rows the file
    // holds one eighth of (eight times its rows, as a 2 MB file of two
    // colours claimed to take 430 MB), one byte short, and whole.
    cases.push_back({"BMP 1-bit, an eighth of its rows", TReader::kBmp, BmpFile(8000, 1600, 1, Stride(8000, 1) * 200), 0,
                     "needs 1600000 bytes of rows"});
    cases.push_back({"BMP 8-bit, one byte short", TReader::kBmp, BmpFile(16, 4, 8, Least(16, 4, 8) - 1), 0, "rows"});
    cases.push_back({"BMP 8-bit, whole and more", TReader::kBmp, BmpFile(16, 4, 8, Stride(16, 8) * 4 + 99), 64});
    cases.push_back({"packed DIB, width over 16 bytes", TReader::kPackedDib, PackedDib(16449688, 1, 24, 16), 0});
    cases.push_back({"packed DIB, one byte short", TReader::kPackedDib, PackedDib(16, 4, 8, Stride(16, 8) * 4 - 1), 0});
    cases.push_back({"packed DIB, whole and more", TReader::kPackedDib, PackedDib(16, 4, 8, Stride(16, 8) * 4 + 99), 64});

    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reader == TReader::kPackedDib) {
            TIEBitmap bitmap;
            const int32_t bits = IEDIBToIEBitmap(c.bytes.data(), c.bytes.size(), bitmap);
            EXPECT_EQ(int64_t{bitmap.GetWidth()} * bitmap.GetHeight(), c.pixels);
            EXPECT_EQ(bits != 0, c.pixels != 0);
            continue;
        }
        TVidurErIO io;
        TMemoryStream stream(c.bytes);
        io.LoadFromStreamFormat(stream, c.reader == TReader::kCursor ? 7 : c.reader == TReader::kBmp ? 5 : 6);
        TIEBitmap& bitmap = *io.Bitmap();
        EXPECT_EQ(int64_t{bitmap.GetWidth()} * bitmap.GetHeight(), c.pixels);
        EXPECT_EQ(io.AbortFlag, !c.error.empty()) << io.LastError();
        if (!c.error.empty()) EXPECT_NE(io.LastError().find(c.error), std::string::npos) << io.LastError();
    }
}
