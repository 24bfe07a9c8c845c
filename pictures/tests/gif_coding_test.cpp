// GIF streams: the exact bytes the writer produces, our reader on our own
// files, and the reader's tolerance of damaged and hostile streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "gif_test_support.h"
#include "pictures/gif_lzw.h"
#include "platform/work_budget.h"

namespace {

// The bytes after the header, the screen and the global table of a saved
// image with one frame (that is: the image descriptor onward).
std::vector<uint8_t> FrameBytes(TGIFImage& gif) {
    std::vector<uint8_t> bytes = SaveGif(gif);
    size_t start = 13 + (gif.GlobalColorMap().Count() > 0 ? 3u << gif.GlobalColorMap().BitsPerPixel() : 0u);
    return {bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end()};
}

// A GIF of one frame (no tables beyond a global one of 4 colours) whose
// pixel data is given as raw sub-block bytes after the minimum code size.
std::vector<uint8_t> HandMadeGif(int width, int height, int minimumCodeSize, const std::vector<uint8_t>& data,
                                 bool interlaced = false) {
    std::vector<uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                                  static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0x81, 0, 0};
    for (int i = 0; i < 4; ++i) bytes.insert(bytes.end(), {static_cast<uint8_t>(i * 60), 0, 0});
    bytes.insert(bytes.end(), {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                               static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8),
                               static_cast<uint8_t>(interlaced ? 0x40 : 0), static_cast<uint8_t>(minimumCodeSize)});
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.push_back(0x3B);
    return bytes;
}

// Packs codes of the given widths LSB first into one data sub-block and
// the terminator.
std::vector<uint8_t> PackCodes(const std::vector<std::pair<int, int>>& codes) {
    std::vector<uint8_t> data;
    uint32_t bucket = 0;
    int bits = 0;
    for (auto [code, width] : codes) {
        bucket |= static_cast<uint32_t>(code) << bits;
        bits += width;
        while (bits >= 8) {
            data.push_back(static_cast<uint8_t>(bucket));
            bucket >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) data.push_back(static_cast<uint8_t>(bucket));
    data.insert(data.begin(), static_cast<uint8_t>(data.size()));
    data.push_back(0);
    return data;
}

}  // namespace

TEST(GifCoding, WriterBytesOfTheSmallestFrameAndTheLoopExtension) {
    TGIFImage gif;
    AddIndexedFrame(gif, 1, 1, 2, {0}, false);
    // Descriptor, 2-entry table, minimum code size 2 (never 1), then clear
    // (4), 0 and end (5) at 3 bits each in one sub-block, and the terminator.
    EXPECT_EQ(FrameBytes(gif), (std::vector<uint8_t>{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x80, 0x00, 0xFF, 0x00, 0x25, 0xFE, 0x65,
                                                     0x02, 0x02, 0x44, 0x01, 0x00, 0x3B}));

    TGIFImage looped;
    TGIFSubImage& frame = AddIndexedFrame(looped, 1, 1, 2, {0}, true);
    frame.AddExtension(std::make_unique<TGIFAppExtNSLoop>(&frame));
    std::vector<uint8_t> bytes = FrameBytes(looped);
    const std::vector<uint8_t> loop = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                                       0x03, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 19), loop);
    EXPECT_EQ(SaveGif(looped)[4], '9');

    TGIFImage empty;
    EXPECT_THROW(SaveGif(empty), GIFException);
}

// Pixels past their table (other encoders write them; readers show them
// black) are written as they show: the table as written reaches them with
// black entries, for a local table and for the global one.
TEST(GifCoding, PixelsPastTheTableAreWrittenBlack) {
    for (int method : {cmLZW, cmRLE})
        for (bool global : {false, true}) {
            SCOPED_TRACE(std::to_string(method) + (global ? " global" : " local"));
            TGIFImage gif;
            gif.CompressionMethod = method;
            AddIndexedFrame(gif, 3, 1, 3, {0, 3, 200}, global);
            TGIFImage back;
            LoadGif(back, SaveGif(gif));
            ASSERT_EQ(back.Count(), 1);
            const TGIFSubImage& frame = back.GetSubImage(0);
            EXPECT_EQ(frame.IndexData(), (std::vector<uint8_t>{0, 3, 200}));
            ASSERT_EQ(frame.ActiveColorMap().Count(), 256);
            EXPECT_EQ(frame.ActiveColorMap().Colors()[0], gif.GetSubImage(0).ActiveColorMap().Colors()[0]);
            for (int index : {3, 200}) EXPECT_EQ(frame.ActiveColorMap().Colors()[static_cast<size_t>(index)], (TGIFColor{0, 0, 0}));
        }
}

// Our reader gives back what our writer wrote, for both encoders, over the
// sizes where codes grow, clear and interlace.
TEST(GifCoding, RoundTripThroughOurOwnReader) {
    struct Case {
        int width, height, colors;
        bool global, interlaced;
    };
    const Case cases[] = {{1, 1, 2, false, false},   {7, 3, 2, true, true},    {5, 4, 4, true, true},
                          {200, 150, 256, false, false}, {97, 61, 16, true, true}, {64, 64, 3, false, false}};
    for (int method : {cmLZW, cmRLE}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "method " << method << " " << c.width << "x" << c.height << " colours "
                                            << c.colors);
            TGIFImage gif;
            gif.CompressionMethod = method;
            std::vector<uint8_t> pixels = NoiseIndices(static_cast<size_t>(c.width) * c.height, c.colors, 7);
            // Long runs too, so the run-length coder uses its run codes.
            for (size_t i = 0; i < pixels.size() / 2; ++i) pixels[i] = 1;
            AddIndexedFrame(gif, c.width, c.height, c.colors, pixels, c.global, c.interlaced);
            TGIFImage back;
            LoadResult result = LoadGif(back, SaveGif(gif));
            EXPECT_TRUE(result.warnings.empty());
            ASSERT_EQ(back.Count(), 1);
            EXPECT_EQ(back.GetSubImage(0).IndexData(), pixels);
            EXPECT_EQ(back.GetSubImage(0).Interlaced(), c.global && c.interlaced);
        }
    }
}

TEST(GifCoding, ReaderAcceptsFourLeadingBytesAnyVersionAndAnimextsLoops) {
    TGIFImage gif;
    TGIFSubImage& frame = AddIndexedFrame(gif, 3, 2, 4, {0, 1, 2, 3, 2, 1}, true);
    auto loop = std::make_unique<TGIFAppExtNSLoop>(&frame);
    std::memcpy(loop->Identifier.data(), "ANIMEXTS1.0", 11);
    loop->LoopCount = 9;
    frame.AddExtension(std::move(loop));
    std::vector<uint8_t> bytes = SaveGif(gif);
    bytes[3] = 'x';
    bytes[4] = '?';
    bytes.insert(bytes.begin(), {'a', 'b', 'c', 'd'});

    TGIFImage back;
    LoadResult result = LoadGif(back, bytes);
    EXPECT_TRUE(result.warnings.empty());
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.GetSubImage(0).IndexData(), frame.IndexData());
    auto* read = dynamic_cast<TGIFAppExtNSLoop*>(back.GetSubImage(0).ExtensionBlocks().at(0).get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->LoopCount, 9);

    bytes[4] = 'X';
    TGIFImage bad;
    TMemoryStream stream(bytes);
    stream.SetPosition(2);
    EXPECT_THROW(bad.LoadFromStream(stream), GIFException);
    EXPECT_EQ(stream.GetPosition(), 2);  // restored for the caller
}

// Hand-made pixel data: decoder rules and tolerance.
TEST(GifCoding, DecoderCasesFromHandMadeCodes) {
    struct Case {
        const char* name;
        int width, height, minimumCodeSize;
        std::vector<uint8_t> data;
        bool interlaced;
        std::vector<uint8_t> pixels;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        // A clear code followed at once by the end code gives the end code's
        // value (5) as a pixel, stored as a byte.
        {"clear then end", 2, 1, 2, PackCodes({{4, 3}, {5, 3}, {1, 3}, {5, 3}}), false, {5, 1}, {}},
        // Interlaced height 2: row 0 in the first pass, row 1 in the last.
        {"interlaced height 2", 1, 2, 2, PackCodes({{4, 3}, {2, 3}, {3, 3}, {5, 3}}), true, {2, 3}, {}},
        // KwKwK: code 6 is the one being defined.
        {"code being defined", 3, 1, 2, PackCodes({{4, 3}, {1, 3}, {6, 3}, {5, 3}}), false, {1, 1, 1}, {}},
        // Data that ends before the frame does: the rest keeps the fill.
        {"short data", 4, 1, 2, PackCodes({{4, 3}, {3, 3}}), false, {3, 0, 0, 0}, {}},
        // A sub-block longer than the file: warned, the bytes there (here
        // the trailer too) are used.
        {"cut sub-block", 3, 1, 2, {9, 0x4C}, false, {1, 0, 0}, {"Premature end of data"}},
        // Minimum code size 1 (clear 2, end 3): codes grow to 3 bits at once.
        {"minimum code size 1", 3, 1, 1, PackCodes({{2, 2}, {1, 2}, {0, 3}, {1, 3}, {3, 3}}), false, {1, 0, 1}, {}},
        // Minimum code size 0 (clear 1, end 2): codes grow at once.
        {"minimum code size 0", 2, 1, 0, PackCodes({{1, 1}, {0, 2}, {7, 3}, {2, 3}}), false, {0, 0}, {}},
        // Codes for more pixels than the frame holds.
        {"more pixels than the frame", 2, 1, 2, PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 3}}), false, {1, 2},
         {"Too much image data"}},
        // The largest minimum code size: codes are 12 bits from the start.
        {"minimum code size 11", 5, 1, 11, PackCodes({{2048, 12}, {1, 12}, {2, 12}, {3, 12}, {0, 12}, {2050, 12}, {2049, 12}}),
         false, {1, 2, 3, 0, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage gif;
        LoadResult result;
        ASSERT_NO_THROW(result = LoadGif(gif, HandMadeGif(c.width, c.height, c.minimumCodeSize, c.data, c.interlaced)));
        ASSERT_EQ(gif.Count(), 1);
        EXPECT_EQ(gif.GetSubImage(0).IndexData(), c.pixels);
        for (const std::string& warning : c.warnings)
            EXPECT_NE(std::find(result.warnings.begin(), result.warnings.end(), warning), result.warnings.end())
                << warning;
    }
}

// Every clear code used to set the whole table of 4096 entries, and every
// frame begins with one: 5,000 one-pixel frames of 23 bytes each, or a
// stream of clear codes, cost thousands of steps a code (31 s under the
// fuzzer). The table work now follows the codes read, whatever they are and
// wherever the data ends.
TEST(GifCoding, TheDecodersTableWorkFollowsTheCodesRead) {
    auto repeat = [](std::vector<std::pair<int, int>> unit, int times) {
        std::vector<std::pair<int, int>> codes;
        for (int i = 0; i < times; ++i) codes.insert(codes.end(), unit.begin(), unit.end());
        return codes;
    };
    auto joined = [](std::vector<std::pair<int, int>> a, const std::vector<std::pair<int, int>>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* name;
        int minimumCodeSize;
        std::vector<std::pair<int, int>> codes;
        int values;  // the pixels the codes give
    } cases[] = {
        {"one pixel, as each of many small frames", 2, {{4, 3}, {1, 3}, {5, 3}}, 1},
        {"clear codes repeated", 2, joined(repeat({{4, 3}}, 600), {{1, 3}, {5, 3}}), 1},
        {"a clear code before every pixel", 2, joined(repeat({{4, 3}, {1, 3}}, 300), {{5, 3}}), 300},
        {"strings between clear codes", 2, joined(repeat({{4, 3}, {1, 3}, {6, 3}}, 150), {{5, 3}}), 450},
        {"clear codes at 9 bits", 8, joined(repeat({{256, 9}, {7, 9}}, 100), {{257, 9}}), 100},
        {"data ends after the first code", 2, {{4, 3}, {2, 3}}, 1},
        {"data ends after clear codes", 2, repeat({{4, 3}}, 96), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream(PackCodes(c.codes));
        TLZWDecoder decoder(stream, c.minimumCodeSize, [](const std::string&) {});
        int values = 0;
        while (decoder.NextValue() >= 0) ++values;
        // Asked again past the end, the decoder does no more work.
        for (int i = 0; i < 1000; ++i) EXPECT_LT(decoder.NextValue(), 0);
        EXPECT_EQ(values, c.values);
        EXPECT_LE(decoder.EntriesSet(), static_cast<int64_t>(c.codes.size()) + (2 << c.minimumCodeSize));
    }
}

// A frame larger than the screen whose data ends early keeps what its codes
// gave and the fill after it, in plain and interlaced row order.
TEST(GifCoding, AFrameWhoseDataEndsEarlyKeepsTheFillAfterIt) {
    const struct {
        const char* name;
        int pixels;  // coded before the data ends
        bool interlaced;
    } cases[] = {
        {"in the first row", 2, false}, {"in the middle row", 6, false}, {"in the last row", 11, false},
        {"in the last interlaced pass", 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A clear code before each pixel: every code after it is a value.
        std::vector<std::pair<int, int>> codes;
        for (int i = 0; i < c.pixels; ++i) codes.insert(codes.end(), {{4, 3}, {1 + i % 3, 3}});
        std::vector<uint8_t> bytes = HandMadeGif(4, 3, 2, PackCodes(codes), c.interlaced);
        bytes[6] = bytes[8] = 1;  // a screen of 1 x 1
        TGIFImage gif;
        ASSERT_NO_THROW(LoadGif(gif, bytes));
        std::vector<uint8_t> expected(12, 0);
        const int rows[3] = {0, c.interlaced ? 2 : 1, c.interlaced ? 1 : 2};
        for (int i = 0; i < c.pixels; ++i) expected[static_cast<size_t>(rows[i / 4] * 4 + i % 4)] = static_cast<uint8_t>(1 + i % 3);
        EXPECT_EQ(gif.GetSubImage(0).IndexData(), expected);
    }
}

// Past a frame's worth of 256 x 256 pixels, a file's frames hold at most
// sixteen pixels for each one their data filled: the codes a frame's bytes
// could hold are no guide, only the pixels they gave.
TEST(GifCoding, FramesHoldAtMostSixteenPixelsForEachTheirDataFilled) {
    TGIFImage source;
    const std::vector<uint8_t> noise = NoiseIndices(512 * 512, 4, 7);
    AddIndexedFrame(source, 512, 512, 4, noise, true);
    const std::vector<uint8_t> whole = SaveGif(source);
    const size_t dataStart = 13 + 12 + 10 + 1;
    const auto cutAt = [&](double kept) {
        return std::vector<uint8_t>(whole.begin(),
                                    whole.begin() + static_cast<std::ptrdiff_t>(dataStart + (whole.size() - dataStart) * kept));
    };
    // One pixel, then the end code, and 765 bytes of data after it: bytes
    // that could code a million pixels and did not.
    std::vector<uint8_t> endsAtOnce = PackCodes({{4, 3}, {1, 3}, {5, 3}});
    endsAtOnce.pop_back();
    for (int i = 0; i < 3; ++i) {
        endsAtOnce.push_back(255);
        endsAtOnce.insert(endsAtOnce.end(), 255, 0);
    }
    endsAtOnce.push_back(0);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int filledRows;  // -1: refused
    } cases[] = {
        {"whole", whole, 512},
        {"cut half way into the frame", cutAt(0.5), 200},
        {"cut a tenth of the way in", cutAt(0.1), 40},
        {"cut a fiftieth of the way in", cutAt(0.02), -1},
        {"a large frame whose codes end after its first pixel", HandMadeGif(1024, 1024, 2, endsAtOnce), -1},
        {"a small frame whose codes end after its first pixel", HandMadeGif(256, 256, 2, endsAtOnce), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage gif;
        try {
            LoadGif(gif, c.bytes);
            if (c.filledRows < 0) {
                ADD_FAILURE() << "loaded";
                continue;
            }
            ASSERT_EQ(gif.Count(), 1);
            const std::vector<uint8_t>& read = gif.GetSubImage(0).IndexData();
            if (c.filledRows > 0) {
                ASSERT_EQ(read.size(), noise.size());
                EXPECT_TRUE(std::equal(noise.begin(), noise.begin() + 512 * c.filledRows, read.begin()));
            }
        } catch (const GIFException& error) {
            EXPECT_LT(c.filledRows, 0) << error.what();
            EXPECT_NE(std::string(error.what()).find("Image data too short for a frame of"), std::string::npos)
                << error.what();
        }
    }
}

TEST(GifCoding, CodesPastTheTableStopDefiningButKeepDecoding) {
    // Codes 258.. defined by a long run of new pairs until 4095; then plain
    // pixel codes at 12 bits, then end.
    std::vector<std::pair<int, int>> codes = {{256, 9}};
    int size = 9, next = 258;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 4000; ++i) {
        int pixel = i % 251;
        codes.push_back({pixel, size});
        pixels.push_back(static_cast<uint8_t>(pixel));
        if (i > 0 && next <= 4095) {
            ++next;
            if (next >= (1 << size) && size < 12) ++size;
        }
    }
    codes.push_back({257, size});
    std::vector<uint8_t> packed = PackCodes(codes);
    // PackCodes makes one sub-block; split it into blocks of 255.
    std::vector<uint8_t> raw(packed.begin() + 1, packed.end() - 1), data;
    for (size_t at = 0; at < raw.size(); at += 255) {
        size_t n = std::min<size_t>(255, raw.size() - at);
        data.push_back(static_cast<uint8_t>(n));
        data.insert(data.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    data.push_back(0);
    std::vector<uint8_t> bytes = HandMadeGif(4000, 1, 8, data);
    // The frame's pixels cannot all be in the 4-colour table; the decoder
    // does not care.
    TGIFImage gif;
    LoadResult result = LoadGif(gif, bytes);
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(gif.GetSubImage(0).IndexData(), pixels);
}

TEST(GifCoding, DamagedAndHostileStreamsGiveWarningsOrClearErrors) {
    TGIFImage source;
    TGIFSubImage& frame = AddIndexedFrame(source, 40, 30, 16, NoiseIndices(1200, 16, 3), false);
    auto comment = std::make_unique<TGIFCommentExtension>(&frame);
    comment->Text = {"note"};
    frame.AddExtension(std::move(comment));
    frame.AddExtension(std::make_unique<TGIFGraphicControlExtension>(&frame));
    const std::vector<uint8_t> good = SaveGif(source);

    // Every cut of the file: loading either succeeds with warnings or raises
    // a GIFException; nothing else.
    for (size_t length = 0; length < good.size(); ++length) {
        TGIFImage gif;
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        try {
            LoadGif(gif, cut);
        } catch (const GIFException&) {
        }
    }

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;  // null: loads with warnings
    };
    std::vector<uint8_t> huge = HandMadeGif(1, 1, 2, PackCodes({{4, 3}, {5, 3}}));
    huge[30] = huge[31] = huge[32] = huge[33] = 0xFF;  // a 65535 x 65535 frame
    std::vector<uint8_t> wideScreen = HandMadeGif(2, 1, 2, PackCodes({{4, 3}, {1, 3}, {2, 3}, {5, 3}}));
    wideScreen[6] = 0x00, wideScreen[7] = 0xFF, wideScreen[8] = 0xFF, wideScreen[9] = 0x00;  // 65280 x 255
    std::vector<uint8_t> badApplication = HandMadeGif(1, 1, 2, PackCodes({{4, 3}, {5, 3}}));
    badApplication.insert(badApplication.begin() + 25, {0x21, 0xFF, 0x05, 1, 2, 3, 4, 5, 0});
    std::vector<uint8_t> longApplication = HandMadeGif(1, 1, 2, PackCodes({{4, 3}, {5, 3}}));
    longApplication.insert(longApplication.begin() + 25, {0x21, 0xFF, 12, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '1',
                                                          '2', '3', '4', 0});
    // Eight frames of 8192 x 8192 pixels in 140 bytes, each of a sub-block
    // of two bytes (found by an outside judge): each is refused at once, as
    // the data could never fill it, not after 64 MB of its pixels.
    const std::vector<uint8_t> hollow = ReadBytes(std::string(TW_FUZZ_INPUT_DIR) + "/gif_reader_fuzz/hollow-frames.gif");
    ASSERT_EQ(hollow.size(), 140u);
    // Eight images of no size on an 8192 x 8192 screen: a screen of
    // background only, refused as the screen of the frames above is.
    const std::vector<uint8_t> empty =
        ReadBytes(std::string(TW_FUZZ_INPUT_DIR) + "/gif_reader_fuzz/empty-frames-on-huge-screen.gif");
    // Seventy frames of 256 x 256 pixels on that screen, each a clear code
    // and an end: one is small enough to be made whatever its data, the
    // second already makes the file's frames more fill than data.
    const std::vector<uint8_t> smallEmpty =
        ReadBytes(std::string(TW_FUZZ_INPUT_DIR) + "/gif_reader_fuzz/small-empty-frames-on-huge-screen.gif");
    // A code past the one being defined, and one past the end code right
    // after a clear, are damage every decoder refuses (as the image
    // library's reader does); so is a minimum code size of 12, whose codes
    // would be wider than any.
    const std::vector<Case> cases = {
        {"code beyond the next free code", HandMadeGif(4, 1, 2, PackCodes({{4, 3}, {1, 3}, {7, 3}, {5, 3}})),
         "Invalid LZW code"},
        {"code beyond the end code after a clear", HandMadeGif(2, 2, 2, {2, 0xFF, 0xFF, 0}), "Invalid LZW code"},
        {"minimum code size 12", HandMadeGif(2, 1, 12, PackCodes({{4096, 13}, {1, 13}, {4097, 13}})),
         "Invalid LZW minimum code size"},
        {"frames their data cannot fill", hollow, "Image data too short for a frame of 8192 x 8192 pixels"},
        {"empty frames on a huge screen", empty, "Logical screen of 8192 x 8192 pixels far larger than its images"},
        {"small empty frames on a huge screen", smallEmpty, "Image data too short for a frame of 256 x 256 pixels"},
        // Found by fuzzing: a byte that starts no block was once taken for
        // the start of a descriptor, and the control block after it read as
        // a frame of 63777 x 1028 pixels. Passed over as other readers pass
        // it, the file's blocks lead to codes no decoder takes (gifsicle and
        // PIL refuse them too).
        {"stray bytes before damaged codes",
         ReadBytes(std::string(TW_FUZZ_INPUT_DIR) + "/gif_reader_fuzz/frame-its-codes-fill-a-sliver-of.gif"),
         "Invalid LZW code"},
        {"a small frame on a 65280 x 255 screen", wideScreen,
         "Logical screen of 65280 x 255 pixels far larger than its images"},
        {"huge frame", huge, "Image data too short for a frame of 65535 x 65535 pixels"},
        {"short application block", badApplication, "Unsupported Application Extension block size"},
        {"long application block", longApplication, "Unsupported Application Extension"},
        {"no signature", {'P', 'N', 'G', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "Invalid GIF signature"},
        {"tiny", {'G', 'I', 'F'}, "Premature end of data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage gif;
        try {
            LoadGif(gif, c.bytes);
            EXPECT_EQ(c.error, nullptr);
        } catch (const GIFException& error) {
            ASSERT_NE(c.error, nullptr) << error.what();
            EXPECT_STREQ(error.what(), c.error);
        }
    }

    // An extension of a label nobody knows is passed over with a warning.
    std::vector<uint8_t> unknown = good;
    unknown.insert(unknown.begin() + 13, {0x21, 0x77, 3, 'a', 'b', 'c', 2, 'd', 'e', 0});
    {
        TGIFImage gif;
        LoadResult result = LoadGif(gif, unknown);
        ASSERT_EQ(gif.Count(), 1);
        EXPECT_EQ(gif.GetSubImage(0).IndexData(), source.GetSubImage(0).IndexData());
        EXPECT_EQ(result.warnings, (std::vector<std::string>{"Unknown extension type"}));
    }

    // A zero-size descriptor gives an empty frame, whatever data follows;
    // a byte that starts no block is passed over with a warning.
    std::vector<uint8_t> zero = HandMadeGif(2, 2, 2, PackCodes({{4, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {5, 3}}));
    zero[30] = zero[31] = 0;  // descriptor width
    zero.insert(zero.end() - 1, {0x99});
    TGIFImage gif;
    LoadResult result = LoadGif(gif, zero);
    ASSERT_EQ(gif.Count(), 1);
    EXPECT_EQ(gif.GetSubImage(0).Width(), 0);
    EXPECT_TRUE(gif.GetSubImage(0).Empty());
    EXPECT_EQ(gif.Width(), 2);
    EXPECT_EQ(result.warnings, (std::vector<std::string>{"Image has no pixels", "Unknown GIF block type"}));

    // A zero-size image whose writer left out its colour table and its
    // data (as a suite of GIF test files has it): one empty frame on the
    // 1 x 1 screen, the trailer read as the trailer.
    for (const bool wide : {false, true}) {
        const std::vector<uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0xF0, 1, 0, 0, 0, 0, 255, 255, 255,
                                            0x2C, 0, 0, 0, 0, uint8_t(wide ? 1 : 0), 0, 0, 0, 0x80, 0x3B};
        TGIFImage sized;
        LoadResult read;
        ASSERT_NO_THROW(read = LoadGif(sized, bytes));
        ASSERT_EQ(sized.Count(), 1);
        EXPECT_TRUE(sized.GetSubImage(0).Empty());
        EXPECT_EQ(sized.Width(), 1);
        EXPECT_EQ(sized.Height(), 1);
        EXPECT_EQ(read.warnings, (std::vector<std::string>{"Image has no pixels"}));
    }

    // A descriptor without any image data still gives its frame, at the
    // fill value.
    std::vector<uint8_t> bare = HandMadeGif(3, 1, 2, {});
    bare.erase(bare.end() - 2);  // the minimum code size: the trailer follows the descriptor
    TGIFImage noData;
    LoadGif(noData, bare);
    ASSERT_EQ(noData.Count(), 1);
    EXPECT_EQ(noData.GetSubImage(0).IndexData(), (std::vector<uint8_t>{0, 0, 0}));
}

namespace {

// A GIF of count frames of side x side pixels (index 1) on a screen of
// that size, each frame after a graphic control extension.
std::vector<uint8_t> GifOfFrames(int count, int side) {
    std::vector<uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(side), 0,
                                  static_cast<uint8_t>(side), 0, 0x81, 0, 0};
    for (int i = 0; i < 4; ++i) bytes.insert(bytes.end(), {static_cast<uint8_t>(i * 60), 0, 0});
    // A clear code before every second pixel keeps the codes 3 bits wide.
    std::vector<std::pair<int, int>> codes;
    for (int i = 0; i < side * side; ++i) {
        if (i % 2 == 0) codes.push_back({4, 3});
        codes.push_back({1, 3});
    }
    codes.push_back({5, 3});
    const std::vector<uint8_t> data = PackCodes(codes);
    const std::vector<uint8_t> frame = [&] {
        std::vector<uint8_t> f = {0x21, 0xF9, 4, 4, 1, 0, 0, 0, 0x2C, 0, 0, 0, 0,
                                  static_cast<uint8_t>(side), 0, static_cast<uint8_t>(side), 0, 0, 2};
        f.insert(f.end(), data.begin(), data.end());
        return f;
    }();
    for (int i = 0; i < count; ++i) bytes.insert(bytes.end(), frame.begin(), frame.end());
    bytes.push_back(0x3B);
    return bytes;
}

}  // namespace

// The bound on the pixels of all frames together used to be checked by
// adding up every frame's pixels for each new frame: 100,000 frames of one
// pixel took 12.8 s. The total is kept as frames are made, changed and
// dropped; the bound holds to the pixel over frame counts and sizes, also
// after frames went and others came.
TEST(GifCoding, ThePixelsOfAllFramesAreBoundedByARunningTotal) {
    const struct {
        int count, side;
        int64_t bound;  // 0: the default
        bool refused;
    } cases[] = {
        {1, 1, 0, false},      {100000, 1, 0, false}, {1000, 1, 1000, false}, {1001, 1, 1000, true},
        {10, 4, 160, false},   {10, 4, 159, true},    {1, 4, 15, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " frames of " + std::to_string(c.side) + " x " + std::to_string(c.side) +
                     ", bound " + std::to_string(c.bound));
        TGIFImage gif;
        if (c.bound > 0) gif.MaxImagePixels = c.bound;
        try {
            LoadGif(gif, GifOfFrames(c.count, c.side));
            EXPECT_FALSE(c.refused) << "loaded";
            EXPECT_EQ(gif.Count(), c.count);
            EXPECT_EQ(gif.GetSubImage(c.count - 1).IndexData(), std::vector<uint8_t>(size_t(c.side * c.side), 1));
        } catch (const GIFException& e) {
            EXPECT_TRUE(c.refused) << e.what();
            EXPECT_NE(std::string(e.what()).find("Image too large"), std::string::npos) << e.what();
        }
    }
    // At the bound, a frame dropped makes room for one frame more, and no
    // more; a picture cleared and loaded again starts from nothing.
    TGIFImage gif;
    gif.MaxImagePixels = 1000;
    LoadGif(gif, GifOfFrames(1000, 1));
    gif.DeleteFrame(500);
    auto frame = std::make_unique<TGIFSubImage>(&gif);
    frame->SetWidth(1);
    frame->SetHeight(1);
    gif.AddImage(std::move(frame));
    EXPECT_EQ(gif.Count(), 1000);
    auto another = std::make_unique<TGIFSubImage>(&gif);
    another->SetWidth(1);
    EXPECT_THROW(another->SetHeight(1), GIFException);
    another.reset();
    gif.Clear();
    LoadGif(gif, GifOfFrames(1000, 1));
    EXPECT_EQ(gif.Count(), 1000);
}

namespace {

// The picture a failed load must leave: two frames of 3 x 2 on the global
// table, and the bytes it saves to.
struct THeldGif {
    TGIFImage source;
    std::vector<uint8_t> bytes;
    THeldGif() {
        AddIndexedFrame(source, 3, 2, 4, {0, 1, 2, 3, 0, 1}, true);
        AddIndexedFrame(source, 3, 2, 4, {3, 2, 1, 0, 3, 2}, true);
        bytes = SaveGif(source);
    }
    // The held file without its trailer, then more blocks and a trailer.
    std::vector<uint8_t> Then(const std::vector<uint8_t>& blocks) const {
        std::vector<uint8_t> out(bytes.begin(), bytes.end() - 1);
        out.insert(out.end(), blocks.begin(), blocks.end());
        out.push_back(0x3B);
        return out;
    }
    void ExpectHeldBy(TGIFImage& gif) const {
        ASSERT_EQ(gif.Count(), 2);
        EXPECT_EQ(gif.Width(), 3);
        EXPECT_EQ(gif.Height(), 2);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(gif.GetSubImage(i).IndexData(), source.GetSubImage(i).IndexData());
        EXPECT_EQ(SaveGif(gif), bytes);
    }
};

// A frame of width x height pixels on the global table: its descriptor, then
// the minimum code size and data given.
std::vector<uint8_t> FrameOf(int width, int minimumCodeSize, const std::vector<uint8_t>& data, int height = 1) {
    std::vector<uint8_t> frame = {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                                  static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0,
                                  static_cast<uint8_t>(minimumCodeSize)};
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
}

std::vector<uint8_t> Joined(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace

// Every way the reader refuses a file, met after frames of it were read,
// leaves the picture with what it held before the load, and the refusal
// says why. A picture holding a 300-frame animation was left with one 8 x 8
// frame after a second frame's "Invalid LZW code", and with 8 of 40 frames
// after "Image too large".
TEST(GifCoding, EveryFailedLoadLeavesThePictureItHeld) {
    const THeldGif held;
    const std::vector<uint8_t> good = FrameOf(4, 2, PackCodes({{4, 3}, {1, 3}, {2, 3}, {1, 3}, {2, 3}, {5, 3}}));
    std::vector<uint8_t> farScreen = held.bytes;
    farScreen[6] = 0x00, farScreen[7] = 0xFF, farScreen[8] = 0xFF, farScreen[9] = 0x00;  // 65280 x 255
    const std::vector<uint8_t> netscape = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    struct TCase {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
        int64_t imageBound = 0;       // MaxImagePixels when set
        bool budgetSpent = false;     // loaded within a budget all but spent
    };
    const TCase cases[] = {
        {"a code past the next free one", held.Then(FrameOf(4, 2, PackCodes({{4, 3}, {1, 3}, {7, 3}, {5, 3}}))),
         "Invalid LZW code"},
        {"a minimum code size of 12", held.Then(FrameOf(4, 12, PackCodes({{4096, 13}, {5, 13}}))),
         "Invalid LZW minimum code size"},
        {"a frame its data cannot fill", held.Then(FrameOf(1000, 2, PackCodes({{4, 3}, {5, 3}}), 100)),
         "Image data too short for a frame of 1000 x 100 pixels"},
        // Two frames of 6 pixels read, a third of 4 past the bound.
        {"the frames together too large", held.Then(good), "Image too large", 12 + 3},
        {"a short application block", held.Then(Joined({0x21, 0xFF, 5, 1, 2, 3, 4, 5, 0}, good)),
         "Unsupported Application Extension block size"},
        {"a long application block",
         held.Then(Joined({0x21, 0xFF, 12, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '1', '2', '3', '4', 0}, good)),
         "Unsupported Application Extension"},
        {"a loop block too short", held.Then(Joined(Joined(netscape, {1, 1, 0}), good)), "Invalid GIF data"},
        {"a screen far larger than its frames", farScreen, "Logical screen of 65280 x 255 pixels far larger"},
        {"no signature", {'P', 'N', 'G', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "Invalid GIF signature"},
        {"cut before its first frame", {held.bytes.begin(), held.bytes.begin() + 12}, "Premature end of data"},
        {"the budget spent", held.Then(good), "asks for more work than its", 0, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage gif;
        LoadGif(gif, held.bytes);
        if (c.imageBound > 0) gif.MaxImagePixels = c.imageBound;
        TMemoryStream stream(c.bytes);
        TWorkBudget budget("held.gif", 0);
        std::optional<TWorkBudgetScope> scope;
        if (c.budgetSpent) {
            budget.Charge(budget.Limit() - 64);
            scope.emplace(budget);
        }
        try {
            gif.LoadFromStream(stream);
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        scope.reset();
        gif.MaxImagePixels = TGIFImage().MaxImagePixels;
        held.ExpectHeldBy(gif);
        EXPECT_FALSE(gif.CutShort());
    }
}

// A file cut short (a download broken off, a disk full while it was
// written) loads the frames its data hold, the last one as far as its data
// go, as viewers show it, and says it is cut: the warning "Premature end of
// data" and CutShort, whatever listens. A GIF cut at 20 KB loaded 136 of
// its 300 frames without a word. A cut before the first frame is refused
// and leaves the picture held.
TEST(GifCoding, AFileCutShortLoadsTheFramesItHoldsAndSaysItIsCut) {
    const THeldGif held;
    TGIFImage source;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        TGIFSubImage& frame = AddIndexedFrame(source, 20, 10, 16, NoiseIndices(200, 16, seed), false);
        frame.AddExtension(std::make_unique<TGIFGraphicControlExtension>(&frame));
    }
    const std::vector<uint8_t> whole = SaveGif(source);
    {
        TGIFImage gif;
        const LoadResult read = LoadGif(gif, whole);
        EXPECT_EQ(gif.Count(), 3);
        EXPECT_FALSE(gif.CutShort());
        EXPECT_TRUE(read.warnings.empty());
    }
    int loaded = 0;
    for (size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length) + " of " + std::to_string(whole.size()));
        TGIFImage gif;
        LoadGif(gif, held.bytes);
        try {
            const LoadResult read = LoadGif(gif, {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)});
            ++loaded;
            EXPECT_TRUE(gif.CutShort());
            EXPECT_NE(std::find(read.warnings.begin(), read.warnings.end(), "Premature end of data"), read.warnings.end());
            ASSERT_GE(gif.Count(), 1);
            ASSERT_LE(gif.Count(), 3);
            // Every frame before the last one read is whole.
            for (int i = 0; i + 1 < gif.Count(); ++i)
                EXPECT_EQ(gif.GetSubImage(i).IndexData(), source.GetSubImage(i).IndexData()) << "frame " << i;
            if (length == whole.size() - 1) EXPECT_EQ(gif.Count(), 3);
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Premature end of data");
            held.ExpectHeldBy(gif);
        }
    }
    // All but the cuts inside the header and the first frame's blocks load.
    EXPECT_GT(loaded, static_cast<int>(whole.size()) * 3 / 5);
}

// A file of 40 frames of 8000 x 8000 (1.9 MB, as PIL writes them: 48 KB of
// codes a frame) declares 2.5 GB of frames: the reader decoded 8 of them,
// 5 s and 495 MB, before "Image too large", where the image library judges
// the declared frames together before the first is decoded. The class
// passes that rule now: refused before a frame is made, the picture held
// as it was.
TEST(GifCoding, FramesPastTheBudgetTogetherAreRefusedBeforeTheFirstIsDecoded) {
    std::vector<uint8_t> frame;
    {
        TGIFImage source;
        auto flat = std::make_unique<TGIFSubImage>(&source);
        flat->SetWidth(8000);
        flat->SetHeight(8000);
        TMemoryStream stream;
        flat->LocalTable().Add({0, 0, 0});
        flat->LocalTable().Add({255, 255, 255});
        flat->SaveImageToStream(stream);
        frame = stream.TakeBytes();
    }
    const THeldGif held;
    std::vector<uint8_t> blocks;
    for (int i = 0; i < 40; ++i) blocks.insert(blocks.end(), frame.begin(), frame.end());
    const std::vector<uint8_t> bytes = held.Then(blocks);
    ASSERT_LT(bytes.size(), size_t{3} << 20);

    TGIFImage gif;
    LoadGif(gif, held.bytes);
    int framesRead = 0;
    gif.OnProgress = [&framesRead](TGIFImage&, TGIFProgressStage stage, int, const std::string&) {
        if (stage == psRunning) ++framesRead;
    };
    TMemoryStream stream(bytes);
    try {
        gif.LoadFromStream(stream);
        ADD_FAILURE() << "loaded";
    } catch (const std::exception& e) {
        EXPECT_TRUE(IsWorkBudgetRefusal(e.what())) << e.what();
    }
    EXPECT_EQ(framesRead, 0);
    gif.OnProgress = nullptr;
    held.ExpectHeldBy(gif);

    // A frame the budget affords is read as before, after the two held.
    TGIFImage some;
    LoadGif(some, held.Then(frame));
    ASSERT_EQ(some.Count(), 3);
    EXPECT_EQ(some.GetSubImage(2).Width(), 8000);
}
