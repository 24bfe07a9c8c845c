// Every frame of an animated GIF loaded one after another (the multi-image
// component's load of a whole file, the view's entries loaded in order)
// composes each frame on the one before it: the images decoded stay about
// one per image of the file, and each frame shows what a frame read alone
// shows and what ImageMagick's coalescing shows, for every disposal method.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/ie_mview.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/ie_vidurer_mio.h"

using namespace imaging_test;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// An animation of `frames` frames of 1 x 1 on a 1 x 1 screen, frame i of
// colour i % 4 of the global table (black, red, lime, blue).
Bytes ManyFrameGif(int frames) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x81, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    for (int i = 0; i < frames; ++i) {
        out.insert(out.end(), {0x21, 0xF9, 4, 4, 10, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});
        const uint32_t codes = 4u | uint32_t(i % 4) << 3 | 5u << 6;
        out.insert(out.end(), {2, 2, uint8_t(codes), uint8_t(codes >> 8), 0});
    }
    out.push_back(0x3B);
    return out;
}

// Counts the images decoded through the library's LZW hook while alive
// (the component's parameters take the hook when they are made).
std::atomic<int64_t> decodes{0};
TIEGIFLZWDecompressor countedHook = nullptr;

struct TDecodeCounter {
    TIEGIFLZWDecompressor saved;
    TDecodeCounter() {
        IEInitIOUnit();
        saved = GIFLZWDecompressorHook;
        countedHook = saved;
        decodes = 0;
        GIFLZWDecompressorHook = [](TStream& stream, int32_t height, int32_t width, bool interlaced, uint8_t* out) {
            ++decodes;
            countedHook(stream, height, width, interlaced, out);
        };
    }
    ~TDecodeCounter() { GIFLZWDecompressorHook = saved; }
};

// A view of no window and no loading threads.
struct TQuietMView {
    TVidurErMView view{nullptr};
    TQuietMView() { view.ThreadPoolSize = 0; }
};

// A picture as bytes: blue, green, red and alpha of each pixel, hidden
// pixels all zero (what lies under a transparent pixel is no one's).
Bytes Pixels(TIEBitmap& bitmap) {
    Bytes out;
    TIEBitmap* alpha = bitmap.GetHasAlphaChannel() ? bitmap.GetAlphaChannel() : nullptr;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            const uint8_t a = alpha ? alpha->GetScanline(y)[x] : 255;
            const TRGB c = bitmap.GetPixelTRGB(x, y);
            if (a == 0) out.insert(out.end(), {0, 0, 0, 0});
            else out.insert(out.end(), {c.b, c.g, c.r, a});
        }
    return out;
}

Bytes FrameAlone(const fs::path& file, int32_t index) {
    TVidurErIO io;
    io.ImageParams.SetImageIndex(index);
    io.LoadFromFile(file.string());
    EXPECT_FALSE(io.AbortFlag) << io.LastError();
    return Pixels(*io.Bitmap());
}

// The entry of a frame, the only one a fresh view loads.
Bytes EntryAlone(const fs::path& file, int32_t index) {
    TQuietMView quiet;
    quiet.view.FillWithFrames(file.string());
    EXPECT_TRUE(quiet.view.LoadEntryNow(index));
    return Pixels(*quiet.view.GetEntryBitmap(index));
}

}  // namespace

// Each entry composed its frame from the first image of the file, so 1,000
// frames decoded half a million images and 100,000 frames never ended.
TEST(GifFramesInOrder, LoadingEveryFrameDecodesEachImageAboutOnce) {
    constexpr int kFrames = 600;
    const fs::path file = FixtureFolder("gif_frames_in_order") / "many.gif";
    const Bytes bytes = ManyFrameGif(kFrames);
    WriteBytes(file, bytes.data(), bytes.size());
    const TRGB colours[] = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}};  // blue, green, red
    auto expectFrames = [&](TVidurErMView& view) {
        ASSERT_EQ(view.EntryCount(), kFrames);
        for (int32_t i : {0, 1, 2, 3, kFrames / 2 + 1, kFrames - 1}) {
            TIEBitmap* bitmap = view.GetEntryBitmap(i);
            ASSERT_NE(bitmap, nullptr) << i;
            EXPECT_EQ(bitmap->GetPixelTRGB(0, 0), colours[i % 4]) << i;
        }
    };
    {
        SCOPED_TRACE("component, the whole file");
        TDecodeCounter counter;
        TQuietMView quiet;
        auto& mio = dynamic_cast<TVidurErMIO&>(*quiet.view.GetMIO());
        mio.LoadFromFile(file.string());
        ASSERT_FALSE(mio.AbortFlag) << mio.LastError();
        EXPECT_LE(decodes, 2 * kFrames);
        expectFrames(quiet.view);
    }
    {
        SCOPED_TRACE("view, each entry in turn");
        TDecodeCounter counter;
        TQuietMView quiet;
        quiet.view.FillWithFrames(file.string());
        for (int32_t i = 0; i < kFrames; ++i) ASSERT_TRUE(quiet.view.LoadEntryNow(i)) << i;
        EXPECT_LE(decodes, 2 * kFrames);
        expectFrames(quiet.view);
    }
}

// Files ImageMagick writes with each disposal method (and all of them in
// one file), of frames placed inside the screen, partly transparent: every
// frame loaded in order, and in an order that goes back and skips, is the
// frame read alone, and is what ImageMagick's coalescing shows.
TEST(GifFramesInOrder, ToolsFramesComposedInTurnAreTheFramesReadAlone) {
    REQUIRE_TOOL("convert");
    const fs::path dir = FixtureFolder("gif_frames_in_order_tools");
    const std::string frames =
        " -size 12x10 xc:red"
        " \\( -size 6x5 xc:blue -repage 12x10+1+1 \\)"
        " \\( -size 6x5 xc:none -fill lime -draw 'rectangle 1,1 3,2' -repage 12x10+4+3 \\)"
        " \\( -size 3x3 xc:yellow -repage 12x10+8+6 \\)"
        " \\( -size 5x5 xc:none -fill white -draw 'point 2,2' -repage 12x10+0+5 \\)"
        " \\( -size 4x2 xc:black -repage 12x10+6+0 \\)";
    const struct {
        const char* name;
        std::string arguments;
        // Whether ImageMagick composes as the reader does: a first frame
        // that restores the previous picture is, to the reader, the picture
        // the frames after it are drawn on, and to ImageMagick not.
        bool coalescedAlike = true;
    } files[] = {
        {"undefined", "-dispose Undefined" + frames},
        {"none", "-dispose None" + frames},
        {"background", "-dispose Background" + frames},
        {"previous", "-dispose Previous" + frames, false},
        {"mixed",
         " -dispose None -size 12x10 xc:red -dispose Previous \\( -size 6x5 xc:blue -repage 12x10+1+1 \\)"
         " -dispose Background \\( -size 6x5 xc:none -fill lime -draw 'rectangle 1,1 3,2' -repage 12x10+4+3 \\)"
         " -dispose None \\( -size 3x3 xc:yellow -repage 12x10+8+6 \\)"
         " -dispose Previous \\( -size 5x5 xc:none -fill white -draw 'point 2,2' -repage 12x10+0+5 \\)"
         " -dispose Background \\( -size 4x2 xc:black -repage 12x10+6+0 \\) \\( -size 2x2 xc:cyan -repage 12x10+3+3 \\)",
         true},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const fs::path gif = dir / (std::string(f.name) + ".gif");
        RunChecked("convert -delay 5 " + f.arguments + " " + ShellQuoted(gif));
        const fs::path raw = dir / (std::string(f.name) + ".rgba");
        RunChecked("convert " + ShellQuoted(gif) + " -coalesce -depth 8 rgba:" + ShellQuoted(raw));
        const Bytes coalesced = ReadBytes(raw);
        IEInitIOUnit();
        TQuietMView quiet;
        auto& mio = dynamic_cast<TVidurErMIO&>(*quiet.view.GetMIO());
        mio.LoadFromFile(gif.string());
        ASSERT_FALSE(mio.AbortFlag) << mio.LastError();
        const int32_t count = quiet.view.EntryCount();
        ASSERT_GE(count, 6);
        ASSERT_EQ(coalesced.size(), size_t{12} * 10 * 4 * static_cast<size_t>(count));
        std::vector<Bytes> alone;
        for (int32_t i = 0; i < count; ++i) {
            alone.push_back(EntryAlone(gif, i));
            EXPECT_EQ(Pixels(*quiet.view.GetEntryBitmap(i)), alone.back()) << "frame " << i;
            // ImageMagick's frames as ours: red, green, blue, alpha to blue,
            // green, red, alpha, hidden pixels all zero.
            Bytes theirs;
            for (size_t p = 0; p < size_t{12} * 10; ++p) {
                const uint8_t* rgba = coalesced.data() + (static_cast<size_t>(i) * 120 + p) * 4;
                if (rgba[3] == 0) theirs.insert(theirs.end(), {0, 0, 0, 0});
                else theirs.insert(theirs.end(), {rgba[2], rgba[1], rgba[0], rgba[3]});
            }
            if (f.coalescedAlike) EXPECT_EQ(FrameAlone(gif, i), theirs) << "frame " << i;
        }
        TQuietMView skipping;
        skipping.view.FillWithFrames(gif.string());
        for (int32_t i : {2, 3, 1, 4, 0, 5, 3, 4, count - 1}) {
            ASSERT_TRUE(skipping.view.LoadEntryNow(i)) << i;
            EXPECT_EQ(Pixels(*skipping.view.GetEntryBitmap(i)), alone[static_cast<size_t>(i)]) << "frame " << i;
        }
    }
}
