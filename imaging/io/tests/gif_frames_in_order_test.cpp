// Every frame of an animated GIF loaded one after another (the multi-image
// component's load of a whole file, the view's entries loaded in order)
// composes each frame on the one before it: each frame shows what a frame
// read alone shows and what ImageMagick's coalescing shows, for every
// disposal method.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/ie_mview.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/ie_vidurer_mio.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/peak_memory.h"
#include "platform/testing/test_support.h"

using namespace imaging_test;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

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

namespace {

// A GIF of count black images of one pixel, image i at (i, i), each a
// frame of its own, on a white screen of side x side: some twenty bytes a
// frame.
Bytes OnePixelFrames(int side, int count) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(side), static_cast<uint8_t>(side >> 8),
                 static_cast<uint8_t>(side), static_cast<uint8_t>(side >> 8), 0x80, 1, 0,
                 0, 0, 0, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < count; ++i) {
        const Bytes control = {0x21, 0xF9, 4, 0, 10, 0, 0, 0};
        const Bytes image = {0x2C, static_cast<uint8_t>(i), 0, static_cast<uint8_t>(i), 0, 1, 0, 1, 0, 0,
                             2,    2,                       0x44, 1, 0};
        out.insert(out.end(), control.begin(), control.end());
        out.insert(out.end(), image.begin(), image.end());
    }
    out.push_back(0x3B);
    return out;
}

}  // namespace

// Each frame a view lists of a file is a load of its bytes of its own: each
// entry is its frame on the whole screen, composed while the screen is a
// picture those bytes may make, and refused before it is made (a
// placeholder) when it is not, however many frames came before.
TEST(GifFramesInOrder, TinyFramesOnAHugeScreenAreRefusedEachBeforeItIsMade) {
    const fs::path dir = FixtureFolder("gif_tiny_frames_huge_screen");
    constexpr int kFrames = 12;
    for (const int side : {64, 2048, 65535}) {
        SCOPED_TRACE(side);
        const fs::path gif = dir / ("frames-on-" + std::to_string(side) + ".gif");
        const Bytes bytes = OnePixelFrames(side, kFrames);
        WriteBytes(gif, bytes.data(), bytes.size());
        TQuietMView quiet;
        quiet.view.FillWithFrames(gif.string());
        ASSERT_EQ(quiet.view.EntryCount(), kFrames);
        for (int32_t i = 0; i < kFrames; ++i) {
            const TPeakMemory peak;
            if (side == 65535) {
                EXPECT_FALSE(quiet.view.LoadEntryNow(i)) << i;
                EXPECT_TRUE(quiet.view.EntryCorrupted(i)) << i;
                EXPECT_LT(peak.Bytes(), int64_t{64} << 20) << i;
                continue;
            }
            ASSERT_TRUE(quiet.view.LoadEntryNow(i)) << i;
            TIEBitmap& entry = *quiet.view.GetEntryBitmap(i);
            EXPECT_EQ(entry.GetWidth(), side);
            EXPECT_EQ(entry.GetPixelRGB(i, i), (TRGB{.b = 0, .g = 0, .r = 0})) << i;
            EXPECT_NE(entry.GetPixelRGB(i + 1, i), (TRGB{.b = 0, .g = 0, .r = 0})) << i;
        }
    }
}

// Four frames of a pixel on a screen of 3169 x 2560, read in turn by one
// component as the view's loader reads them: composing a frame again from
// the start costs its few pixels and one screen, as copying a kept screen
// does, so no screen is kept beside the picture. What the reads leave held
// is the picture alone (the kept screen was a second 32 MB, and the view
// held it beside the picture and its store's copy).
TEST(GifFramesInOrder, TinyFramesOnALargeScreenLeaveOnlyThePictureHeld) {
    const std::string gif = TwSharedPath("reference-files/bad-input/kinds-10/gif-four-1x1-frames-on-3169x2560-screen.gif");
    if (!fs::exists(gif)) TW_SKIP_OR_FAIL() << "missing shared file " << gif;
    IEInitIOUnit();
    TVidurErIO io;
    const int64_t before = peak_memory_detail::ProcStatus("VmRSS:");
    for (int32_t i = 0; i < 4; ++i) {
        io.ImageParams.SetImageIndex(i);
        io.LoadFromFile(gif);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        ASSERT_EQ(io.Bitmap()->GetWidth(), 3169);
    }
    const int64_t screen = int64_t{3169} * 2560 * 4;
    EXPECT_LT(peak_memory_detail::ProcStatus("VmRSS:") - before, screen * 3 / 2);
}
