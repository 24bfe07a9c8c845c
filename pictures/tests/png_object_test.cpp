// The PNG picture classes: files of every colour type and depth made by
// ImageMagick, pngquant, optipng and pngcrush read with ImageMagick's pixels
// and their chunks kept; our files pass pngcheck and decode alike in
// ImageMagick; damaged files raise their own errors.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "pictures/png_object.h"
#include "pictures/tests/gif_test_support.h"
#include "platform/testing/deflated.h"

namespace {

// Creates the png folder under FixtureDir() if it is not there yet. An existing folder is no
// error, so any test can be the first to call this, in any order.
std::string PngDir() {
    const std::filesystem::path dir = std::filesystem::path(FixtureDir()) / "png";
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Errors of the picture class pass through to the caller, which is what lets the tests below wrap
// this call in EXPECT_THROW or a try block.
void LoadPng(TPNGObject& png, const std::vector<uint8_t>& bytes) {
    TMemoryStream stream(bytes);
    png.LoadFromStream(stream);
}

// Takes the picture const, so a test can save it and afterwards compare the same object with what
// the saved bytes load as.
std::vector<uint8_t> SavePng(const TPNGObject& png) {
    TMemoryStream stream;
    png.SaveToStream(stream);
    return stream.Bytes();
}

// R, G, B, A of every pixel, top row first.
std::vector<uint8_t> OurRGBA(const TPNGObject& png) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < png.Height(); ++y)
        for (int32_t x = 0; x < png.Width(); ++x) {
            // Red sits in the low byte of a colour, so shifts of 0, 8 and 16 give R, G, B:
            // 0xFF0000 goes out as 0, 0, 255, which is blue. Alpha comes from its own call.
            const TPNGColor c = png.GetPixelColor(x, y);
            out.insert(out.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
                                   png.GetPixelAlpha(x, y)});
        }
    return out;
}

// ImageMagick's decode; 16-bit files give their high bytes, as the store keeps.
std::vector<uint8_t> MagickRGBA(const std::string& file, bool sixteen) {
    // The MSB order puts the high byte of a 16-bit sample first, which the stepping below relies
    // on. The error stream is dropped so that only pixel bytes reach the result. The name stands
    // in single quotes, so it must not contain one.
    std::string out = RunCommand("convert '" + file + "' -endian MSB -depth " + (sixteen ? "16" : "8") + " rgba:- 2>/dev/null");
    std::vector<uint8_t> bytes;
    const size_t step = sixteen ? 2 : 1;
    // With a step of 2 the sample 0x1234, sent as 0x12 0x34, gives 0x12. With a step of 1 each
    // byte is taken.
    for (size_t i = 0; i < out.size(); i += step) bytes.push_back(static_cast<uint8_t>(out[i]));
    return bytes;
}

// Colours equal where ImageMagick shows the pixel, alpha equal everywhere.
size_t Differences(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& magick) {
    // Different lengths give a result that cannot be 0, and the return keeps the loop from reading
    // past the shorter buffer.
    if (ours.size() != magick.size()) return ours.size() + magick.size() + 1;
    size_t count = 0;
    for (size_t i = 0; i < ours.size(); i += 4) {
        // A pixel is counted once at most: first for its alpha, otherwise for its colour. Where
        // both alphas are 0 the colour is not compared, as programs may store any colour under a
        // fully transparent pixel.
        if (ours[i + 3] != magick[i + 3]) ++count;
        else if (magick[i + 3] != 0 &&
                 (ours[i] != magick[i] || ours[i + 1] != magick[i + 1] || ours[i + 2] != magick[i + 2]))
            ++count;
    }
    return count;
}

// The names come in the order the picture holds its chunks, so a caller can check the order as
// well as the presence.
std::vector<std::string> ChunkNames(const TPNGObject& png) {
    std::vector<std::string> names;
    for (int i = 0; i < png.ChunkCount(); ++i) names.push_back(png.Chunk(i)->Name());
    return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A chunk of a name and data with its length and CRC.
std::vector<uint8_t> MakeChunk(const std::string& name, const std::vector<uint8_t>& data) {
    // The length is big-endian and counts the data alone, without the name or the CRC: three bytes
    // of data give 0, 0, 0, 3.
    std::vector<uint8_t> out = {static_cast<uint8_t>(data.size() >> 24), static_cast<uint8_t>(data.size() >> 16),
                                static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the name and the data but not the length. The second call goes on from the
    // first one's result, so the two give one sum. The name must have exactly four characters, as
    // just four bytes are summed.
    uint32_t crc = PngUpdateCrc(0, reinterpret_cast<const uint8_t*>(name.data()), 4);
    crc = PngUpdateCrc(crc, data.data(), data.size());
    out.insert(out.end(), {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 8),
                           static_cast<uint8_t>(crc)});
    return out;
}

// Its eight bytes are why the chunk walks further down start at offset 8.
const std::vector<uint8_t> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Builds the 13 data bytes of an IHDR chunk, 25 bytes with length, name and CRC. The three closing
// zeros are compression, filter method and interlace, so the pictures made with this are not
// interlaced. Values are not checked, so forbidden sizes and depths can be made too.
std::vector<uint8_t> Header(uint32_t width, uint32_t height, uint8_t depth, uint8_t type) {
    return MakeChunk("IHDR", {static_cast<uint8_t>(width >> 24), static_cast<uint8_t>(width >> 16),
                              static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), static_cast<uint8_t>(height >> 24),
                              static_cast<uint8_t>(height >> 16), static_cast<uint8_t>(height >> 8),
                              static_cast<uint8_t>(height), depth, type, 0, 0, 0});
}

template <class... Parts>
std::vector<uint8_t> Glue(const Parts&... parts) {
    // Starts from a copy of the signature and appends the parts in argument order. Nothing checks
    // that order or the contents, which is how the damaged files below are put together.
    std::vector<uint8_t> out = kSignature;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

}  // namespace

// Makes files with outside tools, loads each one and compares its pixels with ImageMagick's
// decode, then looks at the chunks of three of them.
TEST(PngTools, ReadsEveryColourTypeAndDepthAsImageMagickDoes) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("pngquant");
    REQUIRE_TOOL("optipng");
    REQUIRE_TOOL("pngcrush");
    const std::string dir = PngDir();
    auto at = [&](const std::string& name) { return dir + "/" + name; };
    // The odd sides make rows end inside a byte at low depths: 33 pixels of 1 bit take 5 bytes,
    // the last holding a single pixel. They also give the interlace passes uneven sizes.
    const std::string size = "-size 33x17 ";
    // Four corner colours blended bilinearly make the channels vary along both axes, so swapped
    // rows, columns or channels would show as differences.
    const std::string corners = "xc: -sparse-color bilinear '0,0 red 32,0 green 0,16 blue 32,16 white' ";
    // The depth and type are what the file's header must say after loading. A type below 0 means
    // neither is checked.
    struct Case {
        std::string file, command;
        int depth, type;
        bool interlaced;
    } cases[] = {
        {"g1.png", size + "pattern:checkerboard -colorspace gray -define png:color-type=0 -define png:bit-depth=1", 1, 0, false},
        {"g2.png", size + "gradient:black-white -colorspace gray -depth 2 -define png:color-type=0 -define png:bit-depth=2", 2, 0, false},
        {"g4i.png", size + "gradient:black-white -colorspace gray -depth 4 -define png:color-type=0 -define png:bit-depth=4 -interlace PNG", 4, 0, true},
        {"g8t.png", size + "gradient:black-white -colorspace gray -depth 8 -transparent black -define png:color-type=0", 8, 0, false},
        {"g16.png", size + "gradient:black-white -colorspace gray -depth 16 -define png:color-type=0", 16, 0, false},
        {"p2.png", size + "gradient:red-blue -colors 4 -define png:color-type=3 -define png:bit-depth=2", 2, 3, false},
        {"p8i.png", size + "gradient:red-blue -colors 200 -define png:color-type=3 -define png:bit-depth=8 -interlace PNG", 8, 3, true},
        {"rgb8t.png", size + corners + "-define png:color-type=2 -depth 8 -transparent white", 8, 2, false},
        {"rgb16.png", size + corners + "-define png:color-type=2 -depth 16", 16, 2, false},
        {"ga8.png", size + "gradient:white-none -colorspace gray -define png:color-type=4 -depth 8", 8, 4, false},
        {"ga16i.png", size + "gradient:white-none -colorspace gray -depth 16 -define png:bit-depth=16 -define png:color-type=4 -interlace PNG", 16, 4, true},
        {"rgba8i.png", size + "gradient:red-none -define png:color-type=6 -depth 8 -interlace PNG", 8, 6, true},
        {"rgba16.png", size + "gradient:red-none -depth 16 -define png:bit-depth=16 -define png:color-type=6", 16, 6, false},
    };
    // The output name goes last, after the options that fix colour type and depth, as convert
    // applies those when it writes.
    for (const Case& c : cases) RunCommand("convert " + c.command + " '" + at(c.file) + "'");
    RunCommand("convert -size 33x17 pattern:checkerboard -fill red -opaque black '" + at("check.png") + "'");
    // Debian's tools: palettes with alpha per entry and with one bit, a
    // lossless rewrite, text chunks added.
    RunCommand("pngquant 16 --force --output '" + at("quant4.png") + "' '" + at("rgba8i.png") + "'");
    // Two colours fit in 1 bit per pixel, the depth expected of quant1.png below.
    RunCommand("pngquant 2 --force --output '" + at("quant1.png") + "' '" + at("check.png") + "'");
    // optipng may pick another colour type or depth if no pixel changes, so the header of its
    // result is not predicted.
    RunCommand("optipng -quiet -o2 -out '" + at("opti.png") + "' '" + at("rgb16.png") + "'");
    // The letter b asks pngcrush to put the chunk before the image data. One text goes in plain
    // and one compressed, so both kinds are there to read back.
    RunCommand("pngcrush -q -text b Title Hello -ztxt b Comment 'a longer text' '" + at("g16.png") + "' '" +
               at("crush.png") + "' 2>/dev/null");

    // The tools' results join the list with an empty command, because their files exist by now and
    // the loop below only reads.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({"quant4.png", "", 4, 3, false});
    all.push_back({"quant1.png", "", 1, 3, false});
    // The type of -1 switches off the header check. The pixels are still compared.
    all.push_back({"opti.png", "", 0, -1, false});
    all.push_back({"crush.png", "", 16, 0, false});
    for (const Case& c : all) {
        SCOPED_TRACE(c.file);
        TPNGObject png;
        // A file that does not load ends the whole test here, since the checks after it would need
        // a loaded picture.
        ASSERT_NO_THROW(LoadPng(png, ReadBytes(at(c.file))));
        TChunkIHDR& header = png.HeaderChunk();
        if (c.type >= 0) {
            EXPECT_EQ(header.BitDepth, c.depth);
            EXPECT_EQ(header.ColorType, c.type);
        }
        // InterlaceKind is 1 for an interlaced file and 0 for a plain one.
        EXPECT_EQ(png.InterlaceKind, c.interlaced ? 1 : 0);
        // Whether to decode with 16 bits is taken from the header just read, not from the table,
        // as the table has no depth for opti.png.
        EXPECT_EQ(Differences(OurRGBA(png), MagickRGBA(at(c.file), header.BitDepth == 16)), 0u);
    }

    // Chunks kept as read: gamma, time and text of ImageMagick's files, the
    // palette transparency of pngquant's, both texts of pngcrush's.
    TPNGObject crushed;
    LoadPng(crushed, ReadBytes(at("crush.png")));
    const auto names = ChunkNames(crushed);
    for (const char* name : {"IHDR", "gAMA", "tIME", "tEXt", "zTXt", "IDAT", "IEND"}) EXPECT_TRUE(Has(names, name)) << name;
    EXPECT_FALSE(Has(names, "cHRM"));
    ASSERT_TRUE(crushed.FindChunk<TChunkgAMA>());
    // The chunk stores gamma times 100000, so 45455 stands for 0.45455, which is about 1 / 2.2.
    EXPECT_EQ(crushed.FindChunk<TChunkgAMA>()->Gamma, 45455u);
    EXPECT_GT(crushed.FindChunk<TChunktIME>()->Year, 2000);
    const TChunkzTXt* compressed = crushed.FindChunk<TChunkzTXt>();
    // Stops the test if the chunk is not found, as the next lines read through the pointer.
    ASSERT_TRUE(compressed);
    EXPECT_EQ(compressed->Keyword, "Comment");
    EXPECT_EQ(compressed->Text, "a longer text");
    TPNGObject quant;
    LoadPng(quant, ReadBytes(at("quant4.png")));
    // Kind 2 is alpha per palette entry. The rgb8t.png file below has a single transparent colour
    // instead, which is kind 1 with that colour as its key.
    EXPECT_EQ(quant.TransparencyKind(), 2);
    TPNGObject keyed;
    LoadPng(keyed, ReadBytes(at("rgb8t.png")));
    EXPECT_EQ(keyed.TransparencyKind(), 1);
    EXPECT_EQ(keyed.KeyColor(), 0xFFFFFFu);
}

// Each source goes through load and save three times, and every result is judged by pngcheck, by
// ImageMagick and by our own reader.
TEST(PngTools, WrittenFilesPassPngcheckAndDecodeAlikeInImageMagick) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("pngcheck");
    const std::string dir = PngDir();
    auto at = [&](const std::string& name) { return dir + "/" + name; };
    struct Case {
        std::string name, command;
    } sources[] = {
        {"w_g2", "-size 29x13 gradient:black-white -colorspace gray -depth 2 -define png:color-type=0 -define png:bit-depth=2"},
        {"w_g16", "-size 29x13 gradient:black-white -colorspace gray -depth 16 -define png:color-type=0"},
        {"w_p4", "-size 29x13 gradient:red-blue -colors 16 -define png:color-type=3 -define png:bit-depth=4"},
        {"w_rgb8", "-size 29x13 plasma:fractal -seed 7 -define png:color-type=2 -depth 8"},
        {"w_ga8", "-size 29x13 gradient:white-none -colorspace gray -define png:color-type=4 -depth 8"},
        {"w_rgba16", "-size 29x13 gradient:red-none -depth 16 -define png:bit-depth=16 -define png:color-type=6"},
    };
    for (const Case& c : sources) {
        const std::string source = at(c.name + ".png");
        // The seed stands before the command so that it is in force when plasma:fractal is drawn.
        // An option given after the picture would come too late to make it the same on each run.
        RunCommand("convert -seed 7 " + c.command + " '" + source + "'");
        TPNGObject png;
        LoadPng(png, ReadBytes(source));
        const bool sixteen = png.HeaderChunk().BitDepth == 16;
        // Every filter choice and both layouts.
        for (int variant = 0; variant < 3; ++variant) {
            SCOPED_TRACE(c.name + " variant " + std::to_string(variant));
            // Variant 0 is plain with Sub only, variant 1 plain with five filters to choose from,
            // variant 2 interlaced with the same five. Both settings are made on the loaded
            // picture and must be in place before SavePng.
            png.InterlaceKind = variant == 2 ? 1 : 0;
            png.FilterSet = variant == 0 ? pfSub : pfNone | pfSub | pfUp | pfAverage | pfPaeth;
            const std::string written = at(c.name + "_ours" + std::to_string(variant) + ".png");
            // The same bytes go to disk for the outside tools and back into our reader further
            // down, so all of them judge one result.
            const std::vector<uint8_t> bytes = SavePng(png);
            FILE* file = std::fopen(written.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
            int status = 0;
            // The error stream is joined to the output so that a complaint of pngcheck appears in
            // the failure message.
            const std::string report = RunCommand("pngcheck -q '" + written + "' 2>&1", &status);
            EXPECT_EQ(status, 0) << report;
            // The high bytes of 16-bit samples pass through the gamma tables,
            // so compare those; ImageMagick's decode of the source is the
            // reference.
            EXPECT_EQ(Differences(MagickRGBA(written, sixteen), MagickRGBA(source, sixteen)), 0u);
            TPNGObject back;
            LoadPng(back, bytes);
            // This compares our reader with our writer. The check above, with ImageMagick on both
            // sides, keeps a mistake shared by the two from going unnoticed.
            EXPECT_EQ(Differences(OurRGBA(back), OurRGBA(png)), 0u);
        }
    }
}

TEST(Png, ChunksKeptAndWrittenAsTheirRules) {
    // A 2 x 2 palette picture with an unknown ancillary chunk, text and time.
    std::vector<uint8_t> rows = {0, 0x10, 1, 0x21};  // filter 0, 4-bit indices
    // compressBound gives the largest size the packed data can take. compress2 reads it as the
    // room available and sets it to the bytes used, so the resize must follow the call.
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::vector<uint8_t> packed(size);
    compress2(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9);
    packed.resize(size);
    // The rows hold the indices 1, 0 and then 2, 1. The second row's filter byte is 1, Sub, which
    // leaves its only data byte 0x21 alone, as there is nothing to its left. The small first
    // letter of abCD marks the chunk as one a reader may pass over without understanding it.
    const std::vector<uint8_t> file =
        Glue(Header(2, 2, 4, 3), MakeChunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255}), MakeChunk("tRNS", {255, 255, 0}),
             MakeChunk("abCD", {1, 2, 3}), MakeChunk("tEXt", {'K', 0, 'v', 'a', 'l'}),
             MakeChunk("tIME", {0x07, 0xEA, 12, 11, 15, 30, 0}), MakeChunk("IDAT", packed), MakeChunk("IEND", {}));
    TPNGObject png;
    LoadPng(png, file);
    EXPECT_EQ(png.TransparencyKind(), 1) << "one entry of (255, 255, 0) is transparent";
    EXPECT_EQ(png.KeyColor(), 0xFF0000u) << "blue, red in the low byte";
    // Index 1 is the second palette entry, green.
    EXPECT_EQ(png.GetPixelColor(0, 0), 0x00FF00u);
    EXPECT_EQ(png.GetPixelAlpha(1, 1), 255);
    // This pixel has index 2, the blue entry with alpha 0. The pixel at (1, 1) has index 1 and
    // stays opaque.
    EXPECT_EQ(png.GetPixelAlpha(0, 1), 0);
    EXPECT_EQ(png.FindChunk<TChunktEXt>()->Text, "val");
    // The year is big-endian: 0x07EA is 7 * 256 + 234 = 2026.
    EXPECT_EQ(png.FindChunk<TChunktIME>()->Year, 2026);
    const std::vector<uint8_t> saved = SavePng(png);
    TPNGObject back;
    LoadPng(back, saved);
    // The saved file must keep the chunks in the order they were read, the unknown one included.
    EXPECT_EQ(ChunkNames(back), (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "abCD", "tEXt", "tIME", "IDAT", "IEND"}));
    // Position 3 is abCD, after IHDR, PLTE and tRNS.
    EXPECT_EQ(back.Chunk(3)->Data(), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(OurRGBA(back), OurRGBA(png));

    // Alpha per entry makes the kind 2.
    const std::vector<uint8_t> two = Glue(Header(2, 2, 4, 3), MakeChunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255}),
                                          MakeChunk("tRNS", {0, 128}), MakeChunk("IDAT", packed), MakeChunk("IEND", {}));
    // Entry 1 has alpha 128, which a single transparent colour cannot express. Entry 2 has no
    // alpha byte and counts as opaque by the PNG standard.
    TPNGObject alpha;
    LoadPng(alpha, two);
    EXPECT_EQ(alpha.TransparencyKind(), 2);

    // The default filter set writes Sub on every row; a 2-bit grey picture
    // is written at depth 4, its sample 3 as 15 (white).
    std::vector<uint8_t> greyRows = {0, 0xC0};
    // The row is one filter byte and 0xC0, binary 11000000. Its top two bits are the only pixel,
    // sample 3 of 0 to 3, which is white.
    size = compressBound(2);
    std::vector<uint8_t> greyPacked(size);
    compress2(greyPacked.data(), &size, greyRows.data(), 2, 9);
    greyPacked.resize(size);
    TPNGObject grey;
    LoadPng(grey, Glue(Header(1, 1, 2, 0), MakeChunk("IDAT", greyPacked), MakeChunk("IEND", {})));
    EXPECT_EQ(grey.GetPixelColor(0, 0), 0xFFFFFFu);
    const std::vector<uint8_t> greySaved = SavePng(grey);
    // The offset skips the signature (8), the length and name of IHDR (8) and the width and height
    // (8), and lands on the bit depth at byte 24.
    EXPECT_EQ(greySaved[8 + 8 + 8], 4) << "bit depth in the header";
    TPNGObject greyBack;
    LoadPng(greyBack, greySaved);
    EXPECT_EQ(greyBack.GetPixelColor(0, 0), 0xFFFFFFu);

    // gAMA 45455 leaves the tables the identity; sizes below 1 are refused.
    TPNGObject gamma;
    // 0xB18F is 177 * 256 + 143 = 45455. Times 2.2 that gamma comes to 1, so no level moves.
    LoadPng(gamma, Glue(Header(1, 1, 2, 0), MakeChunk("gAMA", {0, 0, 0xB1, 0x8F}), MakeChunk("IDAT", greyPacked),
                        MakeChunk("IEND", {})));
    for (int i = 0; i < 256; ++i) EXPECT_EQ(gamma.DecodeGamma[static_cast<size_t>(i)], i);
    EXPECT_THROW(gamma.SetWidth(0), EPNGInvalidNewSize);
    // The refused size must leave the picture usable, so a valid one is set on the same object.
    gamma.SetWidth(3);
    EXPECT_EQ(gamma.Width(), 3);
}

TEST(Png, LargeDataIsCutIntoChunksOfTheSetSize) {
    TPNGObject png;
    // Noise does not compress: well over 200,000 bytes of image data.
    TBitmap bitmap = MakeBitmap(300, 300, TPixelFormat::pf24bit);
    // A fixed seed makes the noise, and with it the size of the file, the same on each run.
    uint32_t seed = 1;
    for (int y = 0; y < 300; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        // A row is 300 pixels of 3 bytes, so 900 bytes are filled.
        for (int x = 0; x < 900; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Bits 16 to 23 are used because the low bits of such a generator repeat after few
            // steps and would compress.
            row[x] = static_cast<uint8_t>(seed >> 16);
        }
    }
    png.LoadFromBitmap(bitmap);
    // Without filters the rows go in as they are: 300 rows of 1 + 900 bytes, 270,300 in all. That
    // fills four chunks of 65,535 and leaves a fifth, shorter one.
    png.FilterSet = pfNone;
    const std::vector<uint8_t> bytes = SavePng(png);
    std::vector<uint32_t> idat;
    // Walks the file chunk by chunk. The condition makes sure that the length and the name can be
    // read.
    for (size_t at = 8; at + 8 <= bytes.size();) {
        const uint32_t length = uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
        if (std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at) + 8) == "IDAT")
            idat.push_back(length);
        // The 12 bytes beside the data are length, name and CRC, 4 each. Other chunks are stepped
        // over the same way.
        at += 12 + length;
    }
    // Must come before the checks below, as back() needs a list that is not empty.
    ASSERT_GE(idat.size(), 4u);
    for (size_t i = 0; i + 1 < idat.size(); ++i) EXPECT_EQ(idat[i], 65535u);
    // The last chunk takes the remainder, so it alone is shorter.
    EXPECT_LT(idat.back(), 65535u);
    TPNGObject back;
    LoadPng(back, bytes);
    EXPECT_EQ(OurRGBA(back), OurRGBA(png));
}

// Each bad file is built from a good 2 x 2 grey picture with one thing changed, so a load can fail
// for that reason and not for another.
TEST(Png, DamagedFilesRaiseTheirOwnErrors) {
    std::vector<uint8_t> rows = {0, 0x10, 0x01, 0, 0x21, 0x21};
    uLongf size = compressBound(6);
    std::vector<uint8_t> packed(size);
    compress2(packed.data(), &size, rows.data(), 6, 9);
    packed.resize(size);
    const auto header = Header(2, 2, 8, 0);
    const auto idat = MakeChunk("IDAT", packed);
    const auto end = MakeChunk("IEND", {});
    std::vector<uint8_t> badCrc = Glue(header, idat, end);
    // The offset passes the signature (8), the header chunk (25), the length and name of IDAT (8)
    // and its data, and so hits the first byte of the CRC.
    badCrc[8 + 25 + 8 + packed.size()] ^= 0xFF;
    // The first two bytes are a valid zlib header, but 0xFF then asks for a block type that
    // deflate does not have. MakeChunk gives the chunk a correct CRC, so the error must come from
    // inflating.
    std::vector<uint8_t> badZlib = Glue(header, MakeChunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF, 0xFF}), end);
    const std::vector<uint8_t> good = Glue(header, idat, end);
    // Each load fails in a picture that held another, which it keeps: a
    // load that failed after its image data (a later chunk's CRC, a cut
    // end) left the refused picture in its place.
    std::vector<uint8_t> heldRows = {0, 0x50, 0x60, 0x70};
    uLongf heldSize = compressBound(4);
    std::vector<uint8_t> heldPacked(heldSize);
    compress2(heldPacked.data(), &heldSize, heldRows.data(), 4, 9);
    heldPacked.resize(heldSize);
    // The held picture is 3 x 1 and the bad ones are mostly 2 x 2, so its size alone tells whether
    // it survived.
    const std::vector<uint8_t> held = Glue(Header(3, 1, 8, 0), MakeChunk("IDAT", heldPacked), MakeChunk("IEND", {}));
    // The exception argument only carries a type: decltype turns it into the class to catch. That
    // handler stands before the one for std::exception, which would otherwise take the expected
    // error as well and report it as a failure.
    auto expectThrow = [&held](const std::vector<uint8_t>& bytes, auto exception, const char* what) {
        TPNGObject png;
        LoadPng(png, held);
        try {
            LoadPng(png, bytes);
            ADD_FAILURE() << what << ": no error";
        } catch (const decltype(exception)&) {
        } catch (const std::exception& error) {
            ADD_FAILURE() << what << ": " << error.what();
        }
        EXPECT_EQ(png.Width(), 3) << what;
        EXPECT_EQ(png.Height(), 1) << what;
        // The last sample held is 0x70, shown as grey 0x707070. Reading it checks that the pixels
        // survived and not just the size.
        EXPECT_EQ(png.GetPixelColor(2, 0), 0x707070u) << what;
    };
    expectThrow({1, 2, 3}, EPNGInvalidFileHeader(), "signature");
    expectThrow(Glue(MakeChunk("PLTE", {0, 0, 0}), header, idat, end), EPNGIHDRNotFirst(), "PLTE first");
    // A capital first letter marks a chunk that a reader must understand, so an unknown one is
    // refused, where abCD in the test above is kept.
    expectThrow(Glue(header, MakeChunk("ABcd", {}), idat, end), EPNGUnknownCriticalChunk(), "critical chunk");
    // A side of 70000 is refused for its size, while a side of 65535 gets past this check in
    // HeadersAloneAllocateNothing.
    expectThrow(Glue(Header(70000, 1, 8, 0), idat, end), EPNGSizeExceeds(), "size");
    // Four bytes of data where IHDR has 13.
    expectThrow(Glue(MakeChunk("IHDR", {0, 0, 0, 1}), idat, end), EPngInvalidIHDR(), "short header");
    // Two bytes cannot make up a palette, whose entries take three each.
    expectThrow(Glue(Header(2, 2, 8, 0), MakeChunk("PLTE", {1, 2}), idat, end), EPNGInvalidPalette(), "palette");
    expectThrow(Glue(header, end), EPNGNoImageData(), "no data");
    expectThrow(Glue(Header(2, 2, 3, 2), idat, end), EPngInvalidIHDR(), "a depth the colour type lacks");
    expectThrow(Glue(Header(0, 2, 8, 0), idat, end), EPngInvalidIHDR(), "no width");
    expectThrow(badCrc, EPngInvalidCRC(), "crc");
    expectThrow(badZlib, EPNGZLIBError(""), "zlib");
    // IEND takes 12 bytes, so cutting 14 also removes the last two bytes of the CRC of IDAT. The
    // file ends inside a chunk whose data is complete.
    expectThrow(std::vector<uint8_t>(good.begin(), good.end() - 14), EPngUnexpectedEnd(), "cut");
    std::vector<uint8_t> badEndCrc = good;
    // The damage lies in the file's last byte, so the picture held before may be given up only
    // after the whole file has been read.
    badEndCrc.back() ^= 0xFF;
    expectThrow(badEndCrc, EPngInvalidCRC(), "the end's crc");
    // Image data split by another chunk: the later run is skipped.
    const auto half1 = MakeChunk("IDAT", std::vector<uint8_t>(packed.begin(), packed.begin() + 3));
    // Each half is a chunk with its own correct CRC, so nothing but the text chunk between them
    // can cause the error.
    const auto half2 = MakeChunk("IDAT", std::vector<uint8_t>(packed.begin() + 3, packed.end()));
    expectThrow(Glue(header, half1, MakeChunk("tEXt", {'a', 0, 'b'}), half2, end), EPNGMissingMultipleIDAT(), "split");
    TPNGObject joined;
    // The same halves side by side are one zlib stream, and the picture loads. This shows that the
    // split itself is allowed.
    LoadPng(joined, Glue(header, half1, half2, end));
    EXPECT_EQ(joined.GetPixelColor(1, 1), 0x212121u);
}

namespace {

// The input must already have the filter byte at the start of each row, as it is packed unchanged.
// The returned vector is cut to the bytes really used.
std::vector<uint8_t> Deflated(const std::vector<uint8_t>& rows) {
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::vector<uint8_t> packed(size);
    compress2(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9);
    packed.resize(size);
    return packed;
}

// Replaces a file of the same name, so a folder left from an earlier run does no harm.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// On Linux ru_maxrss is in kilobytes. It is the highest use so far and does not fall when memory
// is freed, so the difference of two readings shows only growth past the earlier peak.
long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

// Files of the kinds of the public suite's suggested-palette and 16-bit
// transparent-key pictures, re-saved: pngcheck takes them and ImageMagick
// shows what it showed in the source, the key's pixel transparent.
TEST(PngTools, ResavedFilesKeepSuggestedPalettesAndSixteenBitKeys) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("pngcheck");
    const std::string dir = PngDir();
    // Four entries that no pixel refers to: in a true-colour file PLTE is only a suggestion, and
    // the file must still be valid once it is saved again.
    const std::vector<uint8_t> palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    // Three pixels a row; the first has the key's value.
    const std::vector<uint8_t> rgb16 = {0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBD,
                                        0xFF, 0xFF, 0, 0, 0, 0x01};
    // The second sample, 0x1235, differs from the key 0x1234 in its low byte only, and rgb16 does
    // the same in its blue. If the key were matched or written with high bytes alone, both pixels
    // would turn transparent.
    const std::vector<uint8_t> grey16 = {0, 0x12, 0x34, 0x12, 0x35, 0xFF, 0xFF};
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        // How many pixels must show alpha 0. The RGBA case expects none, as its one pixel has
        // alpha 128.
        int transparent;
    } cases[] = {
        {"suggested_rgb8.png",
         Glue(Header(2, 1, 8, 2), MakeChunk("PLTE", palette), MakeChunk("IDAT", Deflated({0, 10, 20, 30, 40, 50, 60})),
              MakeChunk("IEND", {})),
         0},
        {"suggested_rgba8.png",
         Glue(Header(1, 1, 8, 6), MakeChunk("PLTE", palette), MakeChunk("IDAT", Deflated({0, 10, 20, 30, 128})),
              MakeChunk("IEND", {})),
         0},
        {"key_rgb16.png",
         Glue(Header(3, 1, 16, 2), MakeChunk("tRNS", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}),
              MakeChunk("IDAT", Deflated(rgb16)), MakeChunk("IEND", {})),
         1},
        {"key_grey16.png",
         Glue(Header(3, 1, 16, 0), MakeChunk("tRNS", {0x12, 0x34}), MakeChunk("IDAT", Deflated(grey16)),
              MakeChunk("IEND", {})),
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir + "/" + c.name, resaved = dir + "/resaved_" + c.name;
        WriteFile(source, c.file);
        TPNGObject png;
        LoadPng(png, c.file);
        WriteFile(resaved, SavePng(png));
        int status = 0;
        const std::string report = RunCommand("pngcheck -q '" + resaved + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << report;
        const bool sixteen = png.HeaderChunk().BitDepth == 16;
        // Decoded once and used twice, for the comparison with the source and for the count of
        // transparent pixels.
        const std::vector<uint8_t> shown = MagickRGBA(resaved, sixteen);
        EXPECT_EQ(Differences(shown, MagickRGBA(source, sixteen)), 0u);
        int transparent = 0;
        // Starts at 3 and steps by 4 to touch the alpha bytes only. Each comparison adds 1 or 0.
        for (size_t i = 3; i < shown.size(); i += 4) transparent += shown[i] == 0;
        EXPECT_EQ(transparent, c.transparent);
        TPNGObject back;
        LoadPng(back, ReadBytes(resaved));
        EXPECT_EQ(OurRGBA(back), OurRGBA(png));
    }
}

// A gamma of 1.0 applied to 16-bit samples before they are cut to 8 bits:
// dark levels whose high byte is 0 are not black, in colour and in grey
// (whose high bytes are kept as palette indices), after a copy too.
TEST(Png, GammaTakesTheWholeSixteenBitSample) {
    // With high bytes alone 0x00FF would be 0 and stay black. As a whole sample it is 255 / 65535,
    // which at gamma 1.0 is shown as about 20 of 255.
    const std::vector<uint16_t> samples = {0x00FF, 0x0180, 0x0F00, 0x7FFF, 0xFFFF};
    for (const uint8_t colourType : {uint8_t{2}, uint8_t{0}}) {
        // The cast makes the trace print a number, as uint8_t is streamed as a character.
        SCOPED_TRACE(static_cast<int>(colourType));
        const int channels = colourType == 2 ? 3 : 1;
        std::vector<uint8_t> row = {0};
        for (const uint16_t v : samples)
            for (int c = 0; c < channels; ++c) row.insert(row.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        // The gamma bytes 0x000186A0 are 100000, which is 1.0 in the chunk's unit.
        const std::vector<uint8_t> file = Glue(Header(static_cast<uint32_t>(samples.size()), 1, 16, colourType),
                                               MakeChunk("gAMA", {0, 1, 0x86, 0xA0}), MakeChunk("IDAT", Deflated(row)),
                                               MakeChunk("IEND", {}));
        WriteFile(PngDir() + "/gamma16_type" + std::to_string(colourType) + ".png", file);
        TPNGObject png;
        LoadPng(png, file);
        TPNGObject copy;
        // The copy needs whatever the 16-bit levels are worked out from, not just the reduced
        // samples, or its dark pixels would differ.
        copy.Assign(png);
        for (size_t x = 0; x < samples.size(); ++x) {
            // The sample is scaled to 0 to 1, raised to 1 / 2.2 and rounded to 0 to 255.
            // Multiplying by 0x010101 puts that level in all three channels, so 20 becomes
            // 0x141414.
            const auto expected = static_cast<uint32_t>(std::nearbyint(255.0 * std::pow(samples[x] / 65535.0, 1 / 2.2)));
            EXPECT_EQ(png.GetPixelColor(static_cast<int32_t>(x), 0), expected * 0x010101u) << x;
            EXPECT_EQ(copy.GetPixelColor(static_cast<int32_t>(x), 0), expected * 0x010101u) << x;
        }
        // The samples written back are the file's.
        TPNGObject back;
        // The comparison goes through the shown colours. Samples saved with the gamma already
        // applied would be brightened a second time on loading and would not match.
        LoadPng(back, SavePng(png));
        for (size_t x = 0; x < samples.size(); ++x)
            EXPECT_EQ(back.GetPixelColor(static_cast<int32_t>(x), 0), png.GetPixelColor(static_cast<int32_t>(x), 0)) << x;
    }
}

// Headers that ask for huge pictures cost nothing before the data is there:
// a 33-byte file of 65535 x 65535 16-bit RGBA and a 20000 x 20000 header
// with a few bytes of data raise the class's own error at once.
TEST(Png, HeadersAloneAllocateNothing) {
    // The first file stops after its header, where the pixels would need about 34 GB. The second
    // has 1,000 bytes of rows where 20,000 rows of 20,001 bytes, about 400 MB, are called for.
    const std::vector<std::vector<uint8_t>> files = {
        Glue(Header(65535, 65535, 16, 6)),
        Glue(Header(20000, 20000, 8, 0), MakeChunk("IDAT", Deflated(std::vector<uint8_t>(1000, 0))),
             MakeChunk("IEND", {})),
    };
    EXPECT_EQ(files[0].size(), 33u);
    for (const auto& file : files) {
        // Read before the picture exists, so that anything the load allocates counts.
        const long before = PeakKilobytes();
        TPNGObject png;
        EXPECT_THROW(LoadPng(png, file), EPngUnexpectedEnd);
        // The limit is 100 MB in kilobytes, well under the 400 MB that the second header asks for.
        EXPECT_LT(PeakKilobytes() - before, 100 * 1024);
        // The picture held nothing before the load, so after the failure it must be empty again.
        EXPECT_EQ(png.Width(), 0);
        TBitmap drawn = MakeBitmap(4, 4, TPixelFormat::pf24bit);
        TCanvas canvas(drawn);
        // Drawing an empty picture must simply return. Nothing is compared afterwards, as an
        // exception or a crash here fails the test by itself.
        png.Draw(canvas, TRect{0, 0, 4, 4});
    }
}

namespace {

// The data of every chunk of the name, one after the other.
std::vector<uint8_t> ChunkData(const std::vector<uint8_t>& file, const std::string& name) {
    std::vector<uint8_t> data;
    // A chunk without data takes 12 bytes, so fewer left over means the end. The lengths are
    // believed and the CRCs are not checked, so this is for well-formed files.
    for (size_t at = 8; at + 12 <= file.size();) {
        const size_t length = size_t{file[at]} << 24 | size_t{file[at + 1]} << 16 | size_t{file[at + 2]} << 8 | file[at + 3];
        if (std::string(file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 8)) == name)
            data.insert(data.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += length + 12;
    }
    return data;
}

// The size is the most the result may take, not what it must be. Data that is damaged or larger
// than that gives an empty vector.
std::vector<uint8_t> Inflated(const std::vector<uint8_t>& packed, size_t size) {
    std::vector<uint8_t> out(size);
    uLongf length = static_cast<uLongf>(size);
    if (uncompress(out.data(), &length, packed.data(), static_cast<uLong>(packed.size())) != Z_OK) return {};
    out.resize(length);
    return out;
}

}  // namespace

// Gamma is for showing a picture: a file with a gamma chunk saved again
// keeps its samples and its palette as read, and a pixel next to the
// transparent colour stays opaque. A 6 x 1 picture with gamma 1.0 and white
// transparent, in RGB and as a palette.
TEST(Png, GammaLeavesTheSamplesWrittenBackAsRead) {
    // The fifth colour is the white key and the sixth, 254, lies next to it. At gamma 1.0 the
    // level 254 comes to 254.5 and rounds to 255, so a key compared with shown colours would make
    // the sixth pixel transparent too.
    const std::vector<uint8_t> colours = {241, 100, 254, 10, 20, 30, 128, 64, 32, 200, 150, 100, 255, 255, 255, 254, 254, 254};
    std::vector<uint8_t> rgbRow = {0};
    rgbRow.insert(rgbRow.end(), colours.begin(), colours.end());
    // The filter byte 0, then the indices 0 to 5, so the palette case shows the same six colours
    // as the RGB one.
    const std::vector<uint8_t> paletteRow = {0, 0, 1, 2, 3, 4, 5};
    const std::vector<uint8_t> gamma = {0, 1, 0x86, 0xA0};
    const struct Case {
        const char* name;
        std::vector<uint8_t> file, row;
    } cases[] = {
        {"gamma_rgb_key.png",
         Glue(Header(6, 1, 8, 2), MakeChunk("gAMA", gamma), MakeChunk("tRNS", {0, 255, 0, 255, 0, 255}),
              MakeChunk("IDAT", Deflated(rgbRow)), MakeChunk("IEND", {})),
         rgbRow},
        {"gamma_palette_key.png",
         Glue(Header(6, 1, 8, 3), MakeChunk("gAMA", gamma), MakeChunk("PLTE", colours),
              MakeChunk("tRNS", {255, 255, 255, 255, 0, 255}), MakeChunk("IDAT", Deflated(paletteRow)),
              MakeChunk("IEND", {})),
         paletteRow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(PngDir() + "/" + c.name, c.file);
        TPNGObject png;
        LoadPng(png, c.file);
        // With no filter the saved rows start with 0 and hold the plain samples, so the inflated
        // data can be compared byte for byte with the row put in.
        png.FilterSet = pfNone;
        const std::vector<uint8_t> saved = SavePng(png);
        // The 16 spare bytes let a stream that is a little too long inflate, so the failure shows
        // the extra bytes and not an empty vector.
        EXPECT_EQ(Inflated(ChunkData(saved, "IDAT"), c.row.size() + 16), c.row);
        // The RGB file has no palette, so there both sides are empty and the check says that none
        // was added.
        EXPECT_EQ(ChunkData(saved, "PLTE"), ChunkData(c.file, "PLTE"));
        EXPECT_EQ(ChunkData(saved, "gAMA"), gamma);
        TPNGObject back;
        LoadPng(back, saved);
        for (int32_t x = 0; x < 6; ++x) {
            // Only the white pixel at x = 4 is transparent. Its neighbour at x = 5 is the one that
            // could be taken for it.
            EXPECT_EQ(back.GetPixelAlpha(x, 0), x == 4 ? 0 : 255) << x;
            EXPECT_EQ(back.GetPixelColor(x, 0), png.GetPixelColor(x, 0)) << x;
        }
    }
}

namespace {

// Keyword, 0, then the rest.
std::vector<uint8_t> TextData(const std::string& keyword, std::vector<uint8_t> head, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> data(keyword.begin(), keyword.end());
    data.push_back(0);
    // The head is the fixed part between keyword and text: one 0 for the compression method in
    // zTXt and iCCP. For iTXt it is the compressed flag, the method and the ends of two empty
    // strings, so {1, 0, 0, 0} means compressed.
    data.insert(data.end(), head.begin(), head.end());
    data.insert(data.end(), body.begin(), body.end());
    return data;
}

}  // namespace

// The texts of one picture inflate from one budget, however many chunks
// share it: a text past it stays empty (its compressed bytes written back
// as read), and the picture's inflated texts never pass it. Every kind of
// text chunk: plain ones keep their bytes, compressed international text
// and colour profiles stay compressed in their chunks.
TEST(Png, CompressedTextsInflateFromOneBudgetForThePicture) {
    // One RGB pixel: a filter byte and three samples. The image is kept this small because only
    // the text chunks matter here.
    const std::vector<uint8_t> pixel = Deflated({0, 0, 0, 0});
    // Cases built on this constant follow it if it changes. Those with fixed sizes need it to be
    // at least 20 MB and below 40 MB.
    const size_t budget = TPNGObject::kTextBudget;
    auto ztxt = [](const std::string& keyword, size_t zeros) {
        return MakeChunk("zTXt", TextData(keyword, {0}, DeflatedWithZeros({}, zeros)));
    };
    auto picture = [&](const std::vector<std::vector<uint8_t>>& chunks) {
        std::vector<uint8_t> file = Glue(Header(1, 1, 8, 2));
        for (const auto& chunk : chunks) file.insert(file.end(), chunk.begin(), chunk.end());
        const auto tail = Glue(MakeChunk("IDAT", pixel), MakeChunk("IEND", {}));
        // Glue puts a signature before the tail as well, so its first 8 bytes are left out when it
        // is joined to the file.
        file.insert(file.end(), tail.begin() + 8, tail.end());
        return file;
    };
    // Each of these texts is a single byte, so the case is about the number of chunks and not
    // about their size.
    std::vector<std::vector<uint8_t>> manySmall;
    for (int i = 0; i < 20000; ++i) manySmall.push_back(MakeChunk("tEXt", {'k', 0, 'v'}));
    // A text that runs past the budget uses it up: after one of budget + 1 bytes even a text of 10
    // stays empty, hence {0, 0}. With three of 20 MB the first fits, the second runs over and the
    // third finds nothing left.
    const struct Case {
        const char* name;
        std::vector<uint8_t> file;
        // The bytes of each text chunk's Text, in order (zTXt and tEXt).
        std::vector<size_t> texts;
    } cases[] = {
        {"small compressed texts", picture({ztxt("a", 10), ztxt("b", 1000), ztxt("c", 1)}), {10, 1000, 1}},
        {"one text within the budget", picture({ztxt("a", budget)}), {budget}},
        {"one text past the budget", picture({ztxt("a", budget + 1), ztxt("b", 10)}), {0, 0}},
        {"texts adding up past it", picture({ztxt("a", 20 << 20), ztxt("b", 20 << 20), ztxt("c", 20 << 20)}),
         {20 << 20, 0, 0}},
        {"sixteen of almost the old cap each", picture(std::vector<std::vector<uint8_t>>(16, ztxt("a", 63 << 20))),
         std::vector<size_t>(16, 0)},
        {"plain text", picture({MakeChunk("tEXt", TextData("a", {}, std::vector<uint8_t>(1 << 20, 'x')))}), {1 << 20}},
        {"compressed international text",
         picture({MakeChunk("iTXt", TextData("a", {1, 0, 0, 0}, DeflatedWithZeros({}, budget + 1)))}), {}},
        {"international text", picture({MakeChunk("iTXt", TextData("a", {0, 0, 0, 0}, {'v'}))}), {}},
        {"colour profile", picture({MakeChunk("iCCP", TextData("icc", {0}, DeflatedWithZeros({}, budget + 1)))}), {}},
        {"twenty thousand plain texts", picture(manySmall), std::vector<size_t>(20000, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPNGObject png;
        LoadPng(png, c.file);
        std::vector<size_t> texts;
        size_t inflated = 0;
        for (int i = 0; i < png.ChunkCount(); ++i) {
            // The cast also accepts a TChunkzTXt, which is how compressed texts get into this list
            // in file order. The second cast adds up the compressed ones alone.
            if (const auto* text = dynamic_cast<const TChunktEXt*>(png.Chunk(i))) texts.push_back(text->Text.size());
            if (const auto* text = dynamic_cast<const TChunkzTXt*>(png.Chunk(i))) inflated += text->Text.size();
        }
        EXPECT_EQ(texts, c.texts);
        // Plain texts are not in this sum, as only the inflated ones draw on the budget.
        EXPECT_LE(inflated, budget);
        // Texts left as they were read go back as their bytes came,
        // inflated or not.
        const std::vector<uint8_t> saved = SavePng(png);
        // A name that a case does not use compares empty with empty, which also shows that saving
        // added no such chunk.
        for (const char* name : {"tEXt", "iTXt", "iCCP", "zTXt"})
            EXPECT_EQ(ChunkData(saved, name), ChunkData(c.file, name)) << name;
        TPNGObject back;
        LoadPng(back, saved);
        std::vector<size_t> again;
        for (int i = 0; i < back.ChunkCount(); ++i)
            if (const auto* text = dynamic_cast<const TChunktEXt*>(back.Chunk(i))) again.push_back(text->Text.size());
        // The saved file holds the same compressed bytes, so loading it runs into the same limit
        // at the same chunk.
        EXPECT_EQ(again, c.texts);
    }
}

// Two compressed texts of 40 KB (found by an outside judge): the first
// inflates to 20 MB, the second past what the picture's texts have left.
// Written back, the first was compressed anew, a second of work for bytes
// the file held already: a text left as read goes out as its bytes came,
// and one changed is compressed anew and read back as changed.
TEST(Png, CompressedTextsLeftAsReadAreWrittenAsTheyCame) {
    const std::vector<uint8_t> file =
        ReadBytes(std::string(TW_FUZZ_INPUT_DIR) + "/png_object/texts-past-the-budget.png");
    // Stops at once if the input is not the file that the numbers below were worked out for.
    ASSERT_EQ(file.size(), 40885u);
    TPNGObject png;
    LoadPng(png, file);
    // These pointers belong to the chunks inside png, so they are good only while png lives and
    // keeps those chunks.
    std::vector<TChunkzTXt*> texts;
    for (int i = 0; i < png.ChunkCount(); ++i)
        if (auto* text = dynamic_cast<TChunkzTXt*>(png.Chunk(i))) texts.push_back(text);
    ASSERT_EQ(texts.size(), 2u);
    // Large enough to show that the first text really was inflated, while the empty second one
    // shows that the budget ran out.
    EXPECT_GT(texts[0]->Text.size(), size_t{16} << 20);
    EXPECT_EQ(texts[1]->Text, "");
    EXPECT_EQ(ChunkData(SavePng(png), "zTXt"), ChunkData(file, "zTXt"));

    // One byte changes and the length stays the same, so a writer that looked at the length alone
    // would send out the old bytes.
    texts[0]->Text.back() = 'x';
    const std::vector<uint8_t> changed = SavePng(png);
    EXPECT_NE(ChunkData(changed, "zTXt"), ChunkData(file, "zTXt"));
    TPNGObject back;
    LoadPng(back, changed);
    const auto* first = back.FindChunk<TChunkzTXt>();
    ASSERT_NE(first, nullptr);
    // FindChunk gives the first of the two compressed texts, the one that was changed. Comparing
    // it in full shows that packing it anew lost nothing.
    EXPECT_EQ(first->Text, texts[0]->Text);
}
