// The image library's GIF codec: its LZW coder round trip and refusals,
// files made by ImageMagick and gifsicle (interlaced, transparent, local
// palettes, animations with every disposal) decoded as ImageMagick coalesces
// them, our files judged by ImageMagick and gifsicle, frame counting and
// dropping, and damaged files refused without a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_mask.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_gif.h"
#include "imaging/io/ie_gif_lzw.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/rgba_support.h"
#include "platform/testing/counting_stream.h"

using namespace imaging_test;

namespace {

std::vector<uint8_t> Noise(size_t count, int limit, uint32_t seed) {
    std::vector<uint8_t> out(count);
    for (auto& v : out) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<uint8_t>((seed >> 16) % static_cast<uint32_t>(limit));
    }
    return out;
}

struct TReadResult {
    bool ok = false;
    int32_t frames = 0;
    std::unique_ptr<TIEMask> mask;
};

TReadResult ReadFrame(const std::vector<uint8_t>& bytes, TIEBitmap& bitmap, TIOParamsVals& params, int index = 0) {
    IEInitIOUnit();
    TReadResult result;
    TMemoryStream stream(bytes);
    bool aborted = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborted;
    params.GifImageIndex = index;
    IEReadGIFStream(stream, bitmap, result.frames, params, progress, false, result.mask, false);
    result.ok = !aborted;
    return result;
}

std::vector<uint8_t> WriteGif(TIEBitmap& bitmap, TIOParamsVals& params) {
    IEInitIOUnit();
    TMemoryStream stream;
    bool aborted = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborted;
    IEWriteGIFStream(stream, bitmap, params, progress);
    EXPECT_FALSE(aborted);
    return stream.Bytes();
}

// Frame `index` as the component composes it.
bool LoadComposed(const std::filesystem::path& file, int index, TIEBitmap& bitmap) {
    IEInitIOUnit();
    TVidurErIO io;
    io.SetAttachedIEBitmap(&bitmap);
    io.ImageParams.GifImageIndex = index;
    io.LoadFromFile(file.string());
    return !io.AbortFlag;
}

// Pixels equal where ImageMagick shows them; where it is transparent, ours is too.
void ExpectSamePicture(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& magick, const std::string& what) {
    ASSERT_EQ(ours.size(), magick.size()) << what;
    size_t differences = 0;
    for (size_t i = 0; i < ours.size(); i += 4) {
        const bool clear = magick[i + 3] == 0;
        if (clear ? ours[i + 3] != 0
                  : (ours[i] != magick[i] || ours[i + 1] != magick[i + 1] || ours[i + 2] != magick[i + 2] ||
                     ours[i + 3] != 255))
            ++differences;
    }
    EXPECT_EQ(differences, 0u) << what;
}

}  // namespace

TEST(GifLzw, RoundTripsEveryShapeAndDepth) {
    struct Case {
        int width, height, bits;
        bool interlaced;
    } cases[] = {{1, 1, 1, false}, {7, 1, 1, true},   {5, 2, 2, true},    {5, 3, 3, true},
                 {5, 4, 4, true},  {9, 9, 8, true},   {300, 200, 8, false}, {257, 131, 5, true},
                 {640, 480, 8, false}};
    for (const Case& c : cases) {
        const auto pixels = Noise(static_cast<size_t>(c.width) * c.height, 1 << c.bits, c.width * 31u + c.bits);
        TMemoryStream stream;
        IEGIFLZWCompress(stream, c.height, c.width, c.interlaced, pixels.data(), c.bits);
        const std::vector<uint8_t>& bytes = stream.Bytes();
        EXPECT_EQ(bytes[0], std::max(c.bits, 2)) << c.width << "x" << c.height;
        // Sub-blocks of 254 bytes, the last one shorter, then the terminator.
        size_t at = 1;
        while (bytes.at(at) != 0) {
            const size_t length = bytes[at];
            at += 1 + length;
            if (bytes.at(at) != 0) {
                EXPECT_EQ(length, 254u);
            }
        }
        EXPECT_EQ(at + 1, bytes.size());
        std::vector<uint8_t> decoded(pixels.size(), 0xEE);
        stream.SetPosition(0);
        IEGIFLZWDecompress(stream, c.height, c.width, c.interlaced, decoded.data());
        EXPECT_EQ(stream.GetPosition(), stream.GetSize()) << c.width << "x" << c.height;
        EXPECT_EQ(decoded, pixels) << c.width << "x" << c.height << " bits " << c.bits;
    }
}

TEST(GifLzw, DecoderRefusesBadDataByRewinding) {
    std::vector<uint8_t> pixels(16, 0);
    // Minimum code size 1 and 12 (codes of 12 bits allow at most 11); a
    // code above the next free code (7 at 3 bits right after the clear code
    // 4 with next code 6).
    const std::vector<std::vector<uint8_t>> refused = {{1, 1, 0x00, 0}, {12, 1, 0x00, 0}, {2, 2, 0xCC, 0x01, 0}};
    for (const auto& data : refused) {
        TMemoryStream stream(data);
        IEGIFLZWDecompress(stream, 4, 4, false, pixels.data());
        EXPECT_EQ(stream.GetPosition(), 0) << int(data[0]);
    }
    // Codes that end without an end code keep what they gave: clear, 1, 1.
    TMemoryStream open(std::vector<uint8_t>{2, 2, 0x4C, 0x00, 0});
    std::vector<uint8_t> out(4, 9);
    IEGIFLZWDecompress(open, 2, 2, false, out.data());
    EXPECT_GT(open.GetPosition(), 0);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 1);
}

TEST(GifLzw, CodesAfterAFullTableWithoutAClearStillDecode) {
    // Minimum code size 2: a clear code, then literal zeros until the table
    // holds 4096 entries, two more zeros at 12 bits without a clear (legal:
    // the encoder may keep using the full table), then the end code.
    std::vector<uint8_t> codes;
    uint32_t bucket = 0;
    int bits = 0, size = 3, next = 6, pixels = 0;
    auto put = [&](int code) {
        bucket |= static_cast<uint32_t>(code) << bits;
        bits += size;
        while (bits >= 8) {
            codes.push_back(static_cast<uint8_t>(bucket));
            bucket >>= 8;
            bits -= 8;
        }
    };
    put(4);
    put(0);
    ++pixels;
    while (next < 4096) {
        put(0);
        ++pixels;
        ++next;
        if (next == (1 << size) && size < 12) ++size;
    }
    put(0);
    put(0);
    pixels += 2;
    put(5);
    if (bits > 0) codes.push_back(static_cast<uint8_t>(bucket));
    std::vector<uint8_t> data = {2};
    for (size_t at = 0; at < codes.size(); at += 254) {
        const size_t length = std::min<size_t>(254, codes.size() - at);
        data.push_back(static_cast<uint8_t>(length));
        data.insert(data.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                    codes.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    data.push_back(0);
    std::vector<uint8_t> out(static_cast<size_t>(pixels), 7);
    TMemoryStream stream(data);
    IEGIFLZWDecompress(stream, 1, pixels, false, out.data());
    EXPECT_EQ(stream.GetPosition(), stream.GetSize()) << "decoded, not refused";
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), pixels);
}

TEST(Gif, ToolsReadsImageMagickAndGifsicleFilesAsImageMagickCoalescesThem) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("gifsicle");
    const auto folder = FixtureFolder("gif_read");
    auto path = [&](const std::string& name) { return (folder / name).string(); };
    auto run = [&](const std::string& command) {
        int status = 0;
        RunCommand(command + " 2>&1", &status);
        ASSERT_EQ(status, 0) << command;
    };
    run("convert -size 37x23 gradient:yellow-navy -colors 60 " + path("global.gif"));
    run("convert -size 37x23 gradient:red-green -colors 90 -interlace GIF " + path("interlaced.gif"));
    run("convert -size 30x20 xc:none -fill red -draw 'circle 15,10 15,3' " + path("transparent.gif"));
    run("convert -size 19x9 pattern:checkerboard -monochrome " + path("twotone.gif"));
    // Frames for an animation with a local table per frame and each disposal.
    run("convert -size 40x30 gradient:white-blue -colors 40 " + path("f0.gif"));
    run("convert -size 16x12 xc:red -fill blue -draw 'rectangle 4,4 9,9' -transparent blue " + path("f1.gif"));
    run("convert -size 10x8 gradient:green-yellow -colors 20 " + path("f2.gif"));
    run("convert -size 12x10 gradient:magenta-black -colors 12 " + path("f3.gif"));
    run("convert -size 14x6 xc:orange " + path("f4.gif"));
    run("gifsicle -m --disposal none " + path("f0.gif") + " --disposal background --position 5,4 " + path("f1.gif") +
        " --disposal previous --position 20,10 " + path("f2.gif") + " --disposal asis --interlace --position 2,15 " +
        path("f3.gif") + " --disposal background --position 24,1 " + path("f4.gif") + " -o " + path("anim.gif"));
    run("convert -delay 5 -dispose Background -size 24x16 gradient:red-blue -size 24x16 gradient:green-black "
        "-loop 0 " + path("magick_anim.gif"));
    // A red dot moving along a white strip, optimised: the first picture
    // whole, then only what changes, over it.
    std::string dots;
    for (int i = 0; i < 4; ++i) {
        const std::string dot = "dot" + std::to_string(i) + ".gif";
        run("convert -size 32x32 xc:white -fill red -draw 'rectangle " + std::to_string(i * 8) + ",8 " +
            std::to_string(i * 8 + 7) + ",15' " + path(dot));
        dots += " " + path(dot);
    }
    run("gifsicle -O2 --loopcount=forever" + dots + " -o " + path("dotloop.gif"));
    run("gifsicle -O1" + dots + " -o " + path("dots_o1.gif"));
    run("gifsicle -O3 --loopcount=3" + dots + " -o " + path("dots_o3.gif"));

    // gifsicle gives the first image of anim.gif and of the dots no control
    // extension; the images after it draw over part of it, and it is a frame
    // of its own, as ImageMagick makes it.
    struct File {
        std::string name;
        int frames;
    } files[] = {{"global.gif", 1}, {"interlaced.gif", 1},  {"transparent.gif", 1}, {"twotone.gif", 1},
                 {"anim.gif", 5},   {"magick_anim.gif", 2}, {"dotloop.gif", 4},     {"dots_o1.gif", 4},
                 {"dots_o3.gif", 4}};
    for (const File& file : files) {
        const std::filesystem::path gif = folder / file.name;
        EXPECT_EQ(IEGIFFrameCount(gif.string(), -1, false), file.frames) << file.name;
        const std::string identify = RunCommand("identify '" + gif.string() + "' | wc -l");
        EXPECT_EQ(std::stoi(identify), file.frames) << file.name;
        // Every frame after disposal against ImageMagick's coalesced frames.
        const std::string all = RunCommand("convert '" + gif.string() + "' -coalesce -depth 8 rgba:- 2>/dev/null");
        const std::vector<uint8_t> magick(all.begin(), all.end());
        for (int frame = 0; frame < file.frames; ++frame) {
            TIEBitmap bitmap;
            ASSERT_TRUE(LoadComposed(gif, frame, bitmap)) << file.name << " frame " << frame;
            const std::vector<uint8_t> ours = OurRGBA(bitmap);
            ASSERT_EQ(magick.size(), ours.size() * file.frames) << file.name;
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(ours.size()) * frame;
            const std::vector<uint8_t> theirs(magick.begin() + at,
                                              magick.begin() + at + static_cast<std::ptrdiff_t>(ours.size()));
            ExpectSamePicture(ours, theirs, file.name + " frame " + std::to_string(frame));
        }
    }

    // What the codec itself reports of a frame: its own size, place, table,
    // transparency and the two-tone format.
    TIEBitmap frame;
    TIOParamsVals params;
    TReadResult read = ReadFrame(ReadBytes(folder / "anim.gif"), frame, params, 1);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.frames, 5);
    EXPECT_EQ(params.GifImageCount, 5);
    EXPECT_EQ(frame.GetWidth(), 16);
    EXPECT_EQ(params.GifXPos, 5);
    EXPECT_EQ(params.GifYPos, 4);
    EXPECT_EQ(params.GifWinWidth, 40);
    EXPECT_EQ(params.GifAction, 2);
    EXPECT_TRUE(params.GifFlagTranspColor);
    ASSERT_TRUE(read.mask);
    EXPECT_EQ(read.mask->GetPixel(5, 5), 0);
    EXPECT_EQ(read.mask->GetPixel(0, 0), 255);
    read = ReadFrame(ReadBytes(folder / "anim.gif"), frame, params, 3);
    EXPECT_TRUE(params.GifInterlaced);
    EXPECT_EQ(params.GifAction, 1);
    TIEBitmap twoTone;
    ReadFrame(ReadBytes(folder / "twotone.gif"), twoTone, params);
    EXPECT_EQ(twoTone.GetPixelFormat(), ie1g);
    TIEBitmap native;
    params.NativePixelFormat = true;
    read = ReadFrame(ReadBytes(folder / "global.gif"), native, params);
    EXPECT_EQ(native.GetPixelFormat(), ie8p);
    EXPECT_FALSE(read.mask) << "no transparent pixel, no mask";
    // An index past the last frame leaves the bitmap alone and still counts.
    TIEBitmap untouched(3, 3, ie24RGB);
    read = ReadFrame(ReadBytes(folder / "global.gif"), untouched, params, 4);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(untouched.GetWidth(), 3);
    EXPECT_EQ(params.GifImageCount, 1);
}

TEST(Gif, ToolsOurFilesReadBackAlikeInImageMagickAndGifsicle) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("gifsicle");
    const auto folder = FixtureFolder("gif_write");
    // 200 colours with a transparent corner; the same opaque at 1 bit; interlaced.
    TIEBitmap colour(53, 41, ie24RGB);
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 53; ++x)
            colour.SetPixelTRGB(x, y, TRGB{static_cast<uint8_t>((x + y) % 10 * 25), static_cast<uint8_t>(y % 4 * 60),
                                           static_cast<uint8_t>(x % 5 * 50)});
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) colour.SetAlpha(x, y, 0);
    struct Case {
        const char* name;
        int bits;
        bool interlaced, alpha;
    } cases[] = {{"alpha8.gif", 8, false, true}, {"interlaced8.gif", 8, true, false}, {"mono.gif", 1, false, false}};
    for (const Case& c : cases) {
        TIEBitmap source;
        source.Assign(colour);
        if (!c.alpha) source.RemoveAlphaChannel(false, clWhite);
        if (c.bits == 1) source.ConvertToPixelFormat(ie1g);
        TIOParamsVals params;
        params.BitsPerSample = c.bits;
        params.GifInterlaced = c.interlaced;
        params.GifComments = {"made here", ""};
        const std::vector<uint8_t> bytes = WriteGif(source, params);
        const auto file = folder / c.name;
        WriteBytes(file, bytes.data(), bytes.size());
        int status = 0;
        const std::string info = RunCommand("gifsicle --info '" + file.string() + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << info;
        EXPECT_NE(info.find("made here"), std::string::npos) << info;
        EXPECT_EQ(info.find("interlaced") != std::string::npos, c.interlaced) << info;
        ExpectSamePicture(OurRGBA(source), MagickRGBA(file), c.name);
        // And our reader agrees with the component's writer output.
        TIEBitmap back;
        ASSERT_TRUE(LoadComposed(file, 0, back));
        ExpectSamePicture(OurRGBA(back), MagickRGBA(file), std::string(c.name) + " read back");
    }
    // The reserved entry: 255 usable colours, the last one transparent.
    TIOParamsVals params;
    const std::vector<uint8_t> bytes = WriteGif(colour, params);
    EXPECT_EQ(bytes[10], 0xF7);
    const size_t control = 13 + 768;
    ASSERT_EQ(bytes[control], 0x21);
    EXPECT_EQ(bytes[control + 3] & 1, 1);
    EXPECT_EQ(bytes[control + 6], 255);
}

// Frames written together: ImageMagick finds each with its place, delay
// and disposal, gifsicle the loop count, and ImageMagick each frame's own
// pixels (a transparent corner,
// a 1-bit frame on a local table, an interlaced first frame); our reader
// counts them too. No frames at all is refused.
TEST(Gif, ToolsFramesWrittenTogetherAreAnAnimationImageMagickReads) {
    REQUIRE_TOOL("identify");
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("gifsicle");
    const auto folder = FixtureFolder("gif_frames");
    auto colourful = [](int width, int height, int seed) {
        auto bitmap = std::make_unique<TIEBitmap>(width, height, ie24RGB);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bitmap->SetPixelTRGB(x, y, TRGB{static_cast<uint8_t>((x + seed) % 10 * 25), static_cast<uint8_t>(y % 4 * 60),
                                                static_cast<uint8_t>((x * y + seed) % 5 * 50)});
        return bitmap;
    };
    std::vector<std::unique_ptr<TIEBitmap>> pictures;
    pictures.push_back(colourful(48, 32, 0));
    pictures.push_back(colourful(20, 14, 3));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) pictures[1]->SetAlpha(x, y, 0);
    pictures.push_back(std::make_unique<TIEBitmap>(30, 10, ie1g));
    for (int y = 0; y < 10; ++y) {
        uint8_t* row = pictures[2]->GetScanline(y);
        for (int x = 0; x < 30; ++x)
            if ((x / 3 + y) % 2) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
    }
    struct Frame {
        int bits, left, top, delay, disposal;
        bool interlaced;
    } frames[] = {{8, 0, 0, 10, 1, true}, {8, 9, 11, 25, 2, false}, {1, 12, 3, 7, 3, false}};
    std::vector<std::unique_ptr<TIOParamsVals>> params;
    std::vector<TIEGIFFrame> animation;
    for (size_t i = 0; i < std::size(frames); ++i) {
        auto p = std::make_unique<TIOParamsVals>();
        p->BitsPerSample = frames[i].bits;
        p->GifXPos = frames[i].left;
        p->GifYPos = frames[i].top;
        p->GifDelayTime = frames[i].delay;
        p->GifAction = static_cast<uint8_t>(frames[i].disposal);
        p->GifInterlaced = frames[i].interlaced;
        animation.push_back({pictures[i].get(), p.get()});
        params.push_back(std::move(p));
    }
    params[0]->GifComments = {"three frames"};
    TMemoryStream stream;
    bool aborted = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborted;
    IEWriteGIFFramesStream(stream, animation, 3, progress);
    ASSERT_FALSE(aborted);
    const auto file = folder / "frames.gif";
    WriteBytes(file, stream.Memory(), static_cast<size_t>(stream.GetSize()));

    EXPECT_EQ(RunCommand("identify -format '%T %D %wx%h%X%Y|' " + ShellQuoted(file) + " 2>&1"),
              "10 None 48x32+0+0|25 Background 20x14+9+11|7 Previous 30x10+12+3|");
    EXPECT_EQ(RunCommand("identify -format '%c|%[interlace]' " + ShellQuoted(file) + "'[0]' 2>&1"), "three frames|GIF");
    EXPECT_NE(RunCommand("gifsicle --info " + ShellQuoted(file) + " 2>&1").find("loop count 3"), std::string::npos);
    for (size_t i = 0; i < std::size(frames); ++i)
        ExpectSamePicture(OurRGBA(*pictures[i]), MagickRGBA(file, static_cast<int>(i)), "frame " + std::to_string(i));
    EXPECT_EQ(IEGIFFrameCount(file.string(), -1, false), 3);

    TMemoryStream nothing;
    aborted = false;
    IEWriteGIFFramesStream(nothing, {}, 0, progress);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(nothing.GetSize(), 0);
}

TEST(Gif, FrameCountDropsAFrameAndRewritesOnlyWholeFiles) {
    const auto folder = FixtureFolder("gif_count");
    // Three frames written by our writer, glued: header of the first, then
    // the frame blocks of each.
    std::vector<uint8_t> file;
    for (int i = 0; i < 3; ++i) {
        TIEBitmap bitmap(4, 3, ie24RGB);
        bitmap.Fill(static_cast<double>(0x000010 * (i + 1)));
        TIOParamsVals params;
        params.GifDelayTime = 10 * (i + 1);
        std::vector<uint8_t> one = WriteGif(bitmap, params);
        one.pop_back();  // the trailer
        file.insert(file.end(), one.begin() + (i == 0 ? 0 : 13 + 768), one.end());
    }
    file.push_back(0x3B);
    const auto path = folder / "three.gif";
    WriteBytes(path, file.data(), file.size());
    EXPECT_EQ(IEGIFFrameCount(path.string(), -1, false), 3);
    EXPECT_EQ(IEGIFFrameCount(path.string(), 1, true), 2);
    EXPECT_EQ(IEGIFFrameCount(path.string(), -1, false), 2);
    TIEBitmap bitmap;
    TIOParamsVals params;
    ReadFrame(ReadBytes(path), bitmap, params, 1);
    EXPECT_EQ(params.GifDelayTime, 30) << "the third frame moved up with its own control block";
    // A cut file is counted but never rewritten; other files count 0.
    const auto cut = folder / "cut.gif";
    WriteBytes(cut, file.data(), file.size() - 40);
    const std::vector<uint8_t> before = ReadBytes(cut);
    IEGIFFrameCount(cut.string(), 0, true);
    EXPECT_EQ(ReadBytes(cut), before);
    WriteBytes(folder / "not.gif", "PNG", 3);
    EXPECT_EQ(IEGIFFrameCount((folder / "not.gif").string(), -1, false), 0);
    EXPECT_EQ(IEGIFFrameCount((folder / "missing.gif").string(), -1, false), 0);
}

TEST(Gif, DamagedFilesAreRefusedWithTheAbortFlag) {
    TIEBitmap good(30, 20, ie24RGB);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) good.SetPixelTRGB(x, y, TRGB{static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 12), 7});
    TIOParamsVals params;
    const std::vector<uint8_t> bytes = WriteGif(good, params);
    auto damaged = [&](size_t keep) { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)); };
    std::vector<uint8_t> badSignature = bytes;
    badSignature[0] = 'X';
    std::vector<uint8_t> badCodeSize = bytes;
    badCodeSize[13 + 768 + 8 + 10] = 12;
    std::vector<uint8_t> hugeFrame = bytes;
    hugeFrame[13 + 768 + 8 + 5] = hugeFrame[13 + 768 + 8 + 6] = 0xFF;
    hugeFrame[13 + 768 + 8 + 7] = hugeFrame[13 + 768 + 8 + 8] = 0xFF;
    for (const auto& data : {badSignature, damaged(5), damaged(13 + 768), badCodeSize, hugeFrame}) {
        TIEBitmap bitmap;
        TIOParamsVals p;
        EXPECT_FALSE(ReadFrame(data, bitmap, p).ok) << data.size();
    }
    const auto folder = FixtureFolder("gif_damaged");
    // A small frame far out on a huge logical screen is refused before the
    // screen is allocated.
    std::vector<uint8_t> hugeScreen = bytes;
    hugeScreen[6] = hugeScreen[7] = hugeScreen[8] = hugeScreen[9] = 0xFF;
    hugeScreen[13 + 768 + 8 + 1] = 100;
    WriteBytes(folder / "screen.gif", hugeScreen.data(), hugeScreen.size());
    TIEBitmap screen;
    EXPECT_FALSE(LoadComposed(folder / "screen.gif", 0, screen));
    // A 10 x 8 frame on a 2657 x 18432 screen (49 Mpx, under the screen
    // limit, but nearly all of it background) is refused too, when composed
    // and when only its parameters are read.
    const std::string farFile = std::string(TW_FUZZ_INPUT_DIR) + "/imaging_gif/screen-far-beyond-frame.gif";
    EXPECT_FALSE(LoadComposed(farFile, 0, screen));
    TVidurErIO farParams;
    farParams.ParamsFromFile(farFile);
    EXPECT_TRUE(farParams.AbortFlag);
    // A screen of background only is refused alike, whether its images are
    // empty (eight of no size on an 8192 x 8192 screen, placed out to its
    // far corner: the screen was composed, 512 MB for nothing) or claim the
    // screen with data that could never fill it: an image holds no more of
    // the screen than its data can, whatever size it claims (a pixel, then
    // eight images of the whole screen made of a clear code and an end; 70
    // such images of 256 x 256).
    for (const char* name : {"empty-frames-on-huge-screen.gif", "hollow-frames.gif", "frames-claiming-the-screen.gif",
                             "small-empty-frames-on-huge-screen.gif"}) {
        const std::string file = std::string(TW_FUZZ_INPUT_DIR) + "/imaging_gif/" + name;
        TIEBitmap refused;
        EXPECT_FALSE(LoadComposed(file, 0, refused)) << name;
        EXPECT_EQ(refused.GetWidth(), 0) << name;
        TVidurErIO emptyParams;
        emptyParams.ParamsFromFile(file);
        EXPECT_TRUE(emptyParams.AbortFlag) << name;
    }
    // Through the component a file cut inside its pixel data is reported.
    const auto cut = folder / "cut.gif";
    const std::vector<uint8_t> half = damaged(bytes.size() / 2 + 400);
    WriteBytes(cut, half.data(), half.size());
    TIEBitmap bitmap;
    TVidurErIO io;
    io.SetAttachedIEBitmap(&bitmap);
    io.LoadFromFile(cut.string());
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_FALSE(io.LastError().empty());
}

namespace {

// One image of a hand-made GIF: its place and size, whether a graphic
// control extension comes before it, and its pixels (indices of the
// global table: black, red, lime, blue).
struct THandImage {
    int left, top, width, height;
    bool control;
    std::vector<uint8_t> pixels;
    int minimumCodeSize = 2;
    int disposal = 0;
};

// Codes of `bits` bits, least significant bit first, in sub-blocks.
std::vector<uint8_t> PackedCodes(const std::vector<int>& codes, int bits) {
    std::vector<uint8_t> bytes;
    uint32_t bucket = 0;
    int held = 0;
    for (int code : codes) {
        bucket |= static_cast<uint32_t>(code) << held;
        for (held += bits; held >= 8; held -= 8, bucket >>= 8) bytes.push_back(static_cast<uint8_t>(bucket));
    }
    if (held > 0) bytes.push_back(static_cast<uint8_t>(bucket));
    std::vector<uint8_t> blocks;
    for (size_t at = 0; at < bytes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, bytes.size() - at);
        blocks.push_back(static_cast<uint8_t>(n));
        blocks.insert(blocks.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    blocks.push_back(0);
    return blocks;
}

std::vector<uint8_t> HandMadeGif(int width, int height, const std::vector<THandImage>& images) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                                uint8_t(height >> 8), 0x81, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    for (const THandImage& image : images) {
        if (image.control) out.insert(out.end(), {0x21, 0xF9, 4, uint8_t(image.disposal << 2), 10, 0, 0, 0});
        out.insert(out.end(), {0x2C, uint8_t(image.left), uint8_t(image.left >> 8), uint8_t(image.top),
                               uint8_t(image.top >> 8), uint8_t(image.width), uint8_t(image.width >> 8),
                               uint8_t(image.height), uint8_t(image.height >> 8), 0,
                               uint8_t(image.minimumCodeSize)});
        // Every pixel a literal code; a clear code every second pixel keeps
        // the codes at their first width.
        const int clear = 1 << image.minimumCodeSize;
        std::vector<int> codes;
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            if (i % 2 == 0) codes.push_back(clear);
            codes.push_back(image.pixels[i]);
        }
        codes.push_back(clear + 1);
        const std::vector<uint8_t> data = PackedCodes(codes, image.minimumCodeSize + 1);
        out.insert(out.end(), data.begin(), data.end());
    }
    out.push_back(0x3B);
    return out;
}

}  // namespace

// A logical screen is held by the pixels its images' codes give, not by
// the sizes the images claim nor by what their bytes could code: past 2^23
// pixels, a screen its images fill less than a sixteenth of is refused,
// composed and when only its parameters are read; at the bound, or a
// sixteenth filled, it is shown.
TEST(Gif, AScreenIsHeldByThePixelsItsImagesCodeNotByTheSizesTheyClaim) {
    IEInstallGIFLZWHooks();
    const auto folder = FixtureFolder("gif_screen_held");
    const std::vector<uint8_t> small(120, 1);
    // An image of the whole screen whose codes end after its first pixel,
    // followed by 4 KB of data: bytes that could code 40 million pixels.
    const auto endsAtOnce = [](int side) {
        std::vector<uint8_t> bytes = HandMadeGif(side, side, {{0, 0, side, side, true, {1}}});
        for (int i = 0; i < 16; ++i) {
            std::vector<uint8_t> block(256, 0);
            block[0] = 255;
            bytes.insert(bytes.end() - 2, block.begin(), block.end());
        }
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool shown;
    } cases[] = {
        {"a 12 x 10 image on a 65280 x 255 screen", HandMadeGif(65280, 255, {{0, 0, 12, 10, true, small}}), false},
        {"a 12 x 10 image on a 4096 x 2048 screen", HandMadeGif(4096, 2048, {{0, 0, 12, 10, true, small}}), true},
        {"a 12 x 10 image on a 4097 x 2048 screen", HandMadeGif(4097, 2048, {{0, 0, 12, 10, true, small}}), false},
        {"a 725 x 725 image on a 4097 x 2048 screen", HandMadeGif(4097, 2048, {{0, 0, 725, 725, true,
                                                                               std::vector<uint8_t>(725 * 725, 2)}}),
         true},
        {"an image of the whole 4097 x 4097 screen whose codes end after a pixel", endsAtOnce(4097), false},
        {"found by fuzzing: a 5901 x 5911 screen", ReadBytes(std::string(TW_FUZZ_INPUT_DIR) +
                                                             "/imaging_gif/screen-held-by-a-sliver-its-codes-give.gif"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / "screen.gif";
        WriteBytes(file, c.bytes.data(), c.bytes.size());
        TIEBitmap composed;
        EXPECT_EQ(LoadComposed(file, 0, composed), c.shown);
        TVidurErIO params;
        params.ParamsFromFile(file.string());
        EXPECT_EQ(params.AbortFlag, !c.shown);
    }
}

// Composing frame k draws the images before it; each used to be read by
// going over the whole file again, so a late frame of a long file cost its
// images times the file (100,000 frames of 1 x 1: seconds per frame). Over
// frame counts, the first and the last frame read the file a few times at
// most, and show their own image.
TEST(Gif, ComposingAFrameReadsTheFileAFewTimesWhateverTheFrameCount) {
    IEInstallGIFLZWHooks();
    const TRGB colours[3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};  // red, lime, blue: index 1, 2, 3
    for (int count : {1, 2, 50, 3000}) {
        std::vector<THandImage> images;
        for (int i = 0; i < count; ++i) images.push_back({0, 0, 1, 1, true, {static_cast<uint8_t>(i % 3 + 1)}});
        const std::vector<uint8_t> file = HandMadeGif(1, 1, images);
        for (int frame : {0, count - 1}) {
            SCOPED_TRACE(std::to_string(count) + " frames, frame " + std::to_string(frame));
            TCountingStream stream(file);
            TIEBitmap bitmap;
            TIOParamsVals params;
            params.GifImageIndex = frame;
            bool aborted = false;
            TIEProgressRec progress;
            progress.AbortFlag = &aborted;
            IEReadGIFComposedStream(stream, bitmap, params, progress, false);
            ASSERT_FALSE(aborted);
            EXPECT_EQ(params.ImageCount, count);
            EXPECT_LE(stream.bytesRead, 4 * static_cast<int64_t>(file.size()) + 4096);
            ASSERT_EQ(bitmap.GetWidth(), 1);
            EXPECT_EQ(bitmap.GetPixelTRGB(0, 0), colours[frame % 3]);
        }
    }
}

// Files made by a few lines here, judged by ImageMagick or by their own
// construction: codes of the largest minimum code size, a frame reaching
// past the screen (cut to it), images without a graphic control extension
// (drawn together as one frame), and a file with no image (no picture).
TEST(Gif, ToolsScreenFramesAndImagesAsViewersShowThem) {
    REQUIRE_TOOL("convert");
    const auto folder = FixtureFolder("gif_screen");
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        const auto file = folder / name;
        WriteBytes(file, bytes.data(), bytes.size());
        return file;
    };
    // Minimum code size 11: 12-bit codes from the start.
    const auto wide = write("code11.gif", HandMadeGif(3, 2, {{0, 0, 3, 2, true, {1, 2, 3, 0, 1, 2}, 11}}));
    TIEBitmap bitmap;
    ASSERT_TRUE(LoadComposed(wide, 0, bitmap));
    ExpectSamePicture(OurRGBA(bitmap), MagickRGBA(wide), "code size 11");

    // A 6 x 5 frame on a 4 x 3 screen: the screen's size, the frame's
    // top-left part.
    std::vector<uint8_t> big;
    for (int i = 0; i < 30; ++i) big.push_back(static_cast<uint8_t>(i % 4));
    const auto past = write("past.gif", HandMadeGif(4, 3, {{0, 0, 6, 5, true, big}}));
    TIEBitmap clipped;
    ASSERT_TRUE(LoadComposed(past, 0, clipped));
    ASSERT_EQ(clipped.GetWidth(), 4);
    ASSERT_EQ(clipped.GetHeight(), 3);
    const TRGB table[4] = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}};  // black, red, lime, blue
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(clipped.GetPixelTRGB(x, y), table[(y * 6 + x) % 4]) << x << "," << y;

    // A small frame on a screen far larger than it, though not of tens of
    // megapixels: all of the screen, transparent around the frame (where
    // ImageMagick shows the background).
    const auto wideScreen = write("wide-screen.gif", HandMadeGif(2657, 1600, {{5, 3, 3, 2, true, {1, 2, 3, 0, 1, 2}}}));
    TIEBitmap onScreen;
    ASSERT_TRUE(LoadComposed(wideScreen, 0, onScreen));
    ASSERT_EQ(onScreen.GetWidth(), 2657);
    ASSERT_EQ(onScreen.GetHeight(), 1600);
    const std::vector<uint8_t> rgba = OurRGBA(onScreen);
    size_t shown = 0;
    for (size_t i = 3; i < rgba.size(); i += 4) shown += rgba[i] != 0;
    EXPECT_EQ(shown, 6u);
    const TRGB expected[6] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 0, 0}, {0, 0, 255}, {0, 255, 0}};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(onScreen.GetPixelTRGB(5 + i % 3, 3 + i / 3), expected[i]) << i;

    // Four 1 x 1 images without a control extension, one at each corner of
    // a 2 x 2 screen: one frame that shows all four.
    const auto combined = write("combine.gif", HandMadeGif(2, 2, {{0, 0, 1, 1, false, {1}}, {1, 0, 1, 1, false, {2}},
                                                                  {0, 1, 1, 1, false, {3}}, {1, 1, 1, 1, false, {1}}}));
    EXPECT_EQ(IEGIFFrameCount(combined.string(), -1, false), 1);
    TIEBitmap together;
    TVidurErIO io;
    io.SetAttachedIEBitmap(&together);
    io.LoadFromFile(combined.string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(io.ImageParams.ImageCount, 1);
    ASSERT_EQ(together.GetWidth(), 2);
    EXPECT_EQ(together.GetPixelTRGB(0, 0), table[1]);
    EXPECT_EQ(together.GetPixelTRGB(1, 0), table[2]);
    EXPECT_EQ(together.GetPixelTRGB(0, 1), table[3]);
    EXPECT_EQ(together.GetPixelTRGB(1, 1), table[1]);
    EXPECT_TRUE(!together.GetHasAlphaChannel() || together.FullOpacity());

    // A header and a trailer: no picture, so no success.
    const auto none = write("none.gif", HandMadeGif(2, 2, {}));
    TIEBitmap kept(3, 3, ie24RGB);
    EXPECT_FALSE(LoadComposed(none, 0, kept));
    TVidurErIO params;
    params.ParamsFromFile(none.string());
    EXPECT_EQ(params.ImageParams.FileType, 0);
}

// How images make frames, as a suite of GIF test files expects it of every
// reader: a frame ends with each image that has a graphic control
// extension, and images without one show together with the images after
// them; an image without one that would hide one of those images whole
// starts a frame of its own. Cases made by a few lines here, each frame
// composed as the component gives it, and counted alike by the frame
// counter.
TEST(Gif, ImagesMakeFramesAsTheirControlExtensionsSay) {
    const auto folder = FixtureFolder("gif_frames");
    // Indices of the global table: black, red, lime, blue.
    const TRGB table[4] = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
    const std::vector<uint8_t> dark = {0, 0, 0, 0};
    struct Case {
        const char* name;
        std::vector<THandImage> images;
        // Each frame's four pixels, top row first.
        std::vector<std::vector<int>> frames;
    } cases[] = {
        // Full-screen images and no control extension at all: an animation.
        {"no-controls",
         {{0, 0, 2, 2, false, {1, 0, 0, 0}}, {0, 0, 2, 2, false, {0, 1, 0, 0}}, {0, 0, 2, 2, false, {0, 0, 0, 1}},
          {0, 0, 2, 2, false, {0, 0, 1, 0}}},
         {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}}},
        // A background image without one, then images that restore what was
        // under them: the first frame is the background with the first dot.
        {"restore-previous",
         {{0, 0, 2, 2, false, dark}, {0, 0, 1, 1, true, {1}, 2, 3}, {1, 0, 1, 1, true, {1}, 2, 3},
          {1, 1, 1, 1, true, {1}, 2, 3}, {0, 1, 1, 1, true, {1}, 2, 3}},
         {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}}},
        // An image without one joins the image after it that has one.
        {"joined-to-the-next",
         {{0, 0, 2, 2, true, {2, 0, 0, 0}}, {1, 0, 1, 1, false, {3}}, {1, 0, 1, 1, true, {2}},
          {1, 1, 1, 1, false, {3}}, {1, 1, 1, 1, true, {2}}},
         {{2, 0, 0, 0}, {2, 2, 0, 0}, {2, 2, 0, 2}}},
        // Images that do not hide each other still make one picture.
        {"tiles",
         {{0, 0, 1, 1, false, {1}}, {1, 0, 1, 1, false, {2}}, {0, 1, 1, 1, false, {3}}, {1, 1, 1, 1, false, {1}}},
         {{1, 2, 3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / (std::string(c.name) + ".gif");
        const std::vector<uint8_t> bytes = HandMadeGif(2, 2, c.images);
        WriteBytes(file, bytes.data(), bytes.size());
        EXPECT_EQ(IEGIFFrameCount(file.string(), -1, false), static_cast<int32_t>(c.frames.size()));
        for (size_t frame = 0; frame < c.frames.size(); ++frame) {
            TIEBitmap bitmap;
            IEInitIOUnit();
            TVidurErIO io;
            io.SetAttachedIEBitmap(&bitmap);
            io.ImageParams.GifImageIndex = static_cast<int32_t>(frame);
            io.LoadFromFile(file.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(io.ImageParams.ImageCount, static_cast<int32_t>(c.frames.size()));
            ASSERT_EQ(bitmap.GetWidth(), 2);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(bitmap.GetPixelTRGB(i % 2, i / 2), table[c.frames[frame][static_cast<size_t>(i)]])
                    << "frame " << frame << ", pixel " << i;
        }
    }
    // Dropping a frame takes its images with it.
    const auto joined = folder / "joined-to-the-next.gif";
    EXPECT_EQ(IEGIFFrameCount(joined.string(), 1, true), 2);
    TIEBitmap bitmap;
    TIOParamsVals params;
    EXPECT_TRUE(ReadFrame(ReadBytes(joined), bitmap, params, 0).ok);
    EXPECT_EQ(params.ImageCount, 3);
}

// The largest frames GIF has, 65535 x 1 and 1 x 65535, read as any other.
TEST(Gif, FramesOfTheLargestWidthAndHeightRead) {
    const auto folder = FixtureFolder("gif_frames");
    for (const bool wide : {true, false}) {
        std::vector<uint8_t> pixels(65535);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i / 7 % 4);
        const int width = wide ? 65535 : 1, height = wide ? 1 : 65535;
        const auto file = folder / (wide ? "max-width.gif" : "max-height.gif");
        const std::vector<uint8_t> bytes = HandMadeGif(width, height, {{0, 0, width, height, false, pixels}});
        WriteBytes(file, bytes.data(), bytes.size());
        TIEBitmap bitmap;
        ASSERT_TRUE(LoadComposed(file, 0, bitmap)) << file;
        ASSERT_EQ(bitmap.GetWidth(), width);
        ASSERT_EQ(bitmap.GetHeight(), height);
        const TRGB table[4] = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
        for (int i : {0, 6, 7, 30000, 65534})
            EXPECT_EQ(bitmap.GetPixelTRGB(wide ? i : 0, wide ? 0 : i), table[i / 7 % 4]) << i;
    }
}

// GIF has no partial transparency: pixels less than half opaque are
// transparent, the others keep their colour.
TEST(Gif, AlphaAtHalfDecidesTransparency) {
    TIEBitmap picture(8, 4, ie24RGB);
    picture.Fill(static_cast<double>(0x2060A0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) picture.SetAlpha(x, y, static_cast<uint8_t>(x < 2 ? 0 : x < 4 ? 127 : x < 6 ? 128 : 254));
    TIOParamsVals params;
    const std::vector<uint8_t> bytes = WriteGif(picture, params);
    TIEBitmap back;
    TIOParamsVals read;
    TReadResult result = ReadFrame(bytes, back, read);
    ASSERT_TRUE(result.ok);
    ASSERT_TRUE(result.mask);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(result.mask->GetScanline(1)[x], x < 4 ? 0 : 255) << x;
        if (x >= 4) EXPECT_EQ(back.GetPixelTRGB(x, 1), (TRGB{0x20, 0x60, 0xA0})) << x;
    }
}

// Indexed pictures with a transparent entry, loaded as they are: saved as
// GIF (interlaced too), every pixel that shows keeps its colour for
// ImageMagick and PIL, and only the hidden ones turn transparent, where the
// shown entries fill the table up to its last entry (which the writer keeps
// for transparency) or fill 255 of 256 entries; and where every entry of a
// 4-bit table shows, one of them half opaque.
TEST(Gif, ToolsIndexedPicturesWithATransparentEntryKeepEveryShownColour) {
    REQUIRE_TOOL("convert");
    REQUIRE_PIL();
    const auto folder = FixtureFolder("gif_indexed_alpha");
    RunChecked("cd " + ShellQuoted(folder) + " && /usr/bin/python3 -c \"if True:\n"
               "    from PIL import Image\n"
               "    W, H = 48, 40\n"
               "    def indexed(entries, pixel):\n"
               "        im = Image.new('P', (W, H))\n"
               "        im.putpalette([v for i in range(entries) for v in (i * 255 // entries, 255 - i * 7 % 256, i * 37 % 256)])\n"
               "        im.putdata([pixel(x, y) for y in range(H) for x in range(W)])\n"
               "        return im\n"
               "    indexed(32, lambda x, y: 0 if x < 8 else 1 + (x + y) % 31).save('last-entry.gif', transparency=0)\n"
               "    indexed(256, lambda x, y: (y * W + x) % 256).save('full.gif', transparency=5)\n"
               "\"");
    TIEBitmap half(48, 40, ie8p);
    for (int i = 0; i < 16; ++i) half.SetPaletteColor(i, TRGB{uint8_t(i * 16), uint8_t(255 - i * 9), uint8_t(i * 37)});
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 48; ++x) {
            half.GetScanline(y)[x] = static_cast<uint8_t>((x / 3 + y) % 16);
            half.SetAlpha(x, y, half.GetScanline(y)[x] == 0 ? 200 : 255);
        }
    for (const char* name : {"last-entry.gif", "full.gif", "half"}) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(name) + (interlaced ? " interlaced" : ""));
            TVidurErIO io;
            if (name == std::string("half")) {
                io.Bitmap()->Assign(half);
                io.ImageParams.BitsPerSample = 4;
            } else {
                io.ImageParams.NativePixelFormat = true;
                io.LoadFromFile((folder / name).string());
                ASSERT_FALSE(io.AbortFlag) << io.LastError();
                ASSERT_EQ(io.Bitmap()->GetPixelFormat(), ie8p);
            }
            const std::vector<uint8_t> source = OurRGBA(*io.Bitmap());
            io.ImageParams.GifInterlaced = interlaced;
            const auto saved = folder / (std::string(name) + (interlaced ? ".interlaced" : "") + ".gif");
            io.SaveToFile(saved.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            for (const bool pil : {false, true}) {
                const std::vector<uint8_t> got = pil ? PilRGBA(saved) : MagickRGBA(saved);
                ASSERT_EQ(got.size(), source.size()) << (pil ? "PIL" : "ImageMagick");
                int wrong = 0;
                for (size_t i = 0; i < got.size(); i += 4) {
                    const bool shows = source[i + 3] >= 128;
                    wrong += shows ? got[i + 3] != 255 || !std::equal(&got[i], &got[i + 3], &source[i]) : got[i + 3] != 0;
                }
                EXPECT_EQ(wrong, 0) << (pil ? "PIL" : "ImageMagick");
            }
        }
    }
}

namespace {

// Frame `index` of the file's bytes composed on its screen, in turn with
// what the composition kept (or alone without one); false when refused.
bool ReadComposed(const std::vector<uint8_t>& file, int index, TIEBitmap& bitmap,
                  TIEGIFComposition* composition = nullptr) {
    TMemoryStream stream(file);
    TIOParamsVals params;
    params.GifImageIndex = index;
    bool aborted = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborted;
    IEReadGIFComposedStream(stream, bitmap, params, progress, false, composition);
    return !aborted;
}

}  // namespace

// Frames of a pixel on a screen of megapixels, read in turn with one
// composition as the view's loader reads them: each read composes its frame
// anew and keeps no screen (a read that keeps none is the read alone, which
// is all a caller comparing the two need know); each shows its own pixel on
// a screen of the background that is transparent elsewhere, whatever the
// background's colour. Frames that cover the screen keep it for the next.
TEST(Gif, TinyFramesOnALargeScreenAreComposedAnewAndKeepNoScreen) {
    IEInstallGIFLZWHooks();
    constexpr int kWidth = 4096, kHeight = 600;
    const std::vector<THandImage> images = {{kWidth - 1, kHeight - 1, 1, 1, true, {2}, 2, 2},
                                            {100, 10, 1, 1, true, {3}, 2, 3},
                                            {2000, 500, 1, 1, true, {2}, 2, 1}};
    struct TShown {
        int x, y;
        TRGB colour;
    };
    const TRGB lime{.b = 0, .g = 255, .r = 0}, blue{.b = 255, .g = 0, .r = 0};
    const std::vector<std::pair<int, TShown>> reads = {
        {0, {kWidth - 1, kHeight - 1, lime}}, {1, {100, 10, blue}}, {2, {2000, 500, lime}}, {1, {100, 10, blue}}};
    for (const uint8_t background : {0, 1}) {
        SCOPED_TRACE("background entry " + std::to_string(background));
        std::vector<uint8_t> file = HandMadeGif(kWidth, kHeight, images);
        file[11] = background;
        const TRGB backgroundColour = background == 0 ? TRGB{} : TRGB{.b = 0, .g = 0, .r = 255};
        TIEGIFComposition composition;
        composition.Follow("tiny frames");
        for (const auto& [index, shown] : reads) {
            SCOPED_TRACE("frame " + std::to_string(index));
            TIEBitmap bitmap;
            ASSERT_TRUE(ReadComposed(file, index, bitmap, &composition));
            EXPECT_FALSE(composition.KeepsScreen());
            ASSERT_EQ(bitmap.GetWidth(), kWidth);
            ASSERT_EQ(bitmap.GetHeight(), kHeight);
            ASSERT_TRUE(bitmap.GetHasAlphaChannel());
            TIEBitmap& alpha = *bitmap.GetAlphaChannel();
            int64_t opaque = 0, otherColour = 0;
            for (int32_t y = 0; y < kHeight; ++y) {
                const uint8_t* alphaRow = alpha.GetScanline(y);
                for (int32_t x = 0; x < kWidth; ++x) {
                    const bool at = x == shown.x && y == shown.y;
                    opaque += alphaRow[x] != 0 ? 1 : 0;
                    otherColour += !at && !(bitmap.GetPixelTRGB(x, y) == backgroundColour) ? 1 : 0;
                }
            }
            EXPECT_EQ(opaque, 1);
            EXPECT_EQ(otherColour, 0);
            EXPECT_EQ(alpha.GetScanline(shown.y)[shown.x], 255);
            EXPECT_EQ(bitmap.GetPixelTRGB(shown.x, shown.y), shown.colour);
        }
    }
    const std::vector<uint8_t> covering =
        HandMadeGif(2, 1, {{0, 0, 2, 1, true, {1, 2}, 2, 1}, {0, 0, 1, 1, true, {3}, 2, 1}});
    TIEGIFComposition composition;
    composition.Follow("covering frames");
    for (const int index : {0, 1}) {
        TIEBitmap bitmap;
        ASSERT_TRUE(ReadComposed(covering, index, bitmap, &composition));
        // The first frame fills the screen alone: it is the picture as read.
        EXPECT_EQ(composition.KeepsScreen(), index == 1) << index;
    }
}

// An image beside the screen, past its right edge on its rows or below it
// in its columns, covers none of it: read in turn or alone, with each
// disposal, the frame after it shows its own pixel only (saving what lay
// under no columns copied from no memory, which the sanitizers stop).
TEST(Gif, ImagesBesideTheScreenCoverNoneOfIt) {
    IEInstallGIFLZWHooks();
    struct TCase {
        int left, top, disposal;
    };
    for (const TCase c : {TCase{10, 1, 3}, TCase{10, 1, 2}, TCase{1, 10, 3}, TCase{1, 10, 2}, TCase{10, 10, 3}}) {
        SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top) + " disposal " + std::to_string(c.disposal));
        const std::vector<uint8_t> file =
            HandMadeGif(4, 4, {{c.left, c.top, 1, 1, true, {1}, 2, c.disposal}, {0, 0, 1, 1, true, {2}, 2, 1}});
        TIEGIFComposition composition;
        composition.Follow("beside");
        for (const bool inTurn : {false, true}) {
            for (const int index : {0, 1}) {
                TIEBitmap bitmap;
                ASSERT_TRUE(ReadComposed(file, index, bitmap, inTurn ? &composition : nullptr)) << index;
                ASSERT_EQ(bitmap.GetWidth(), 4);
                ASSERT_TRUE(bitmap.GetHasAlphaChannel());
                int opaque = 0;
                for (int32_t y = 0; y < 4; ++y)
                    for (int32_t x = 0; x < 4; ++x) opaque += bitmap.GetAlphaChannel()->GetScanline(y)[x] != 0 ? 1 : 0;
                EXPECT_EQ(opaque, index) << index;
                if (index == 1) EXPECT_EQ(bitmap.GetPixelTRGB(0, 0), (TRGB{.b = 0, .g = 255, .r = 0}));
            }
        }
    }
}
