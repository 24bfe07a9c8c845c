// The bytes an animated GIF export writes for captured frames: colour
// reduction, dithering and coding are tuned for speed, and the files must
// stay exactly those the straightforward code wrote. The hashes were taken
// from that code; a changed hash is a changed file.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>

#include "pictures/dithering.h"
#include "pictures/gif_frame_helpers.h"
#include "pictures/tests/frame_fixtures.h"

namespace {

using namespace frame_fixtures;

struct TGifCase {
    const char* name;
    std::function<TBitmap(int frame)> frame;
    int frames;
    int reduction;
    int dither;
    int compression;
    int colorBits;
    int64_t transparent;
    uint64_t hash;
};

TEST(FrameEncoding, GifExportWritesTheSameBytes) {
    const TGifCase cases[] = {
        {"banner frames", [](int i) { return GradientFrame(160, 120, i * 7); }, 3, rdOctree, dtFloydSteinberg, cmLZW, 8, -1,
         0xf780a1e5e388156dull},
        {"32-bit capture", [](int i) { return GradientFrame(160, 120, i, TPixelFormat::pf32bit); }, 1, rdOctree,
         dtFloydSteinberg, cmLZW, 8, -1, 0x657d42e8ed8674c4ull},
        {"photo grain", [](int i) { return NoisyFrame(160, 120, 5u + uint32_t(i)); }, 2, rdOctree, dtFloydSteinberg, cmLZW, 8,
         -1, 0xe7e1b60cb91269deull},
        {"few colours, white transparent", [](int) { return FewColourFrame(150, 100); }, 2, rdOctree, dtFloydSteinberg, cmLZW,
         8, 0xFFFFFF, 0xdc6d52efc2ce0d47ull},
        {"sixteen colours", [](int i) { return GradientFrame(160, 120, i); }, 1, rdOctree, dtFloydSteinberg, cmLZW, 4, -1,
         0x6bc2b106a182393aull},
        {"nearest colour", [](int i) { return GradientFrame(160, 120, i); }, 1, rdOctree, dtNearest, cmLZW, 8, -1, 0x5ac99f73dae33d7aull},
        {"halftone table", [](int i) { return GradientFrame(160, 120, i); }, 1, rdHalftone, dtFloydSteinberg, cmLZW, 8, -1,
         0xfc8d8b6bb722827eull},
        {"web table, Stucki", [](int i) { return NoisyFrame(160, 120, 9u + uint32_t(i)); }, 1, rdNetscape, dtStucki, cmLZW, 8,
         -1, 0xb7f7ad2c9804ec12ull},
        // Two close blues in bands under a faint streak: a palette of many
        // entries a few steps apart, whose colours share the lookup's cells.
        {"gradient sweep", [](int i) { return SweepFrame(160, 120, 20 + i * 13); }, 3, rdOctree, dtFloydSteinberg, cmLZW,
         8, -1, 0x8e271964cfc66e1cull},
        {"run-length coding", [](int i) { return GradientFrame(160, 120, i * 11); }, 2, rdOctree, dtFloydSteinberg, cmRLE, 8,
         -1, 0x83fb01478805c706ull},
    };
    for (const TGifCase& c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage settings;
        settings.ReductionMethod = c.reduction;
        settings.DitherMethod = c.dither;
        settings.CompressionMethod = c.compression;
        settings.ReductionColorBits = c.colorBits;
        TMemoryStream stream;
        TGIFFrameWriter writer(settings, stream);
        for (int i = 0; i < c.frames; ++i) writer.AddFrame(c.frame(i), c.transparent, 0, 100);
        writer.Finish();
        const uint64_t hash = Fnv1a(stream.Memory(), stream.Bytes().size());
        EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash << "ull";
    }
}

// A movie that holds still: a frame with the pixels of the one before
// goes out as the same picture again under its own delay, without being
// converted anew. The file is byte for byte the one the whole image writes
// when every frame is converted, repeats at the start, in the middle (back
// to an earlier picture too), at the end, with and without a transparent
// colour, and a repeat in another pixel format.
TEST(FrameEncoding, RepeatedFramesWriteTheWholeImagesBytes) {
    struct TCase {
        const char* name;
        std::vector<int> pictures;  // the picture of each frame, by number
        int64_t transparent;
        bool alternateFormat;       // odd frames given as 32-bit bitmaps
    };
    const TCase cases[] = {
        {"holds", {0, 1, 1, 1, 2, 2, 0, 0, 0}, -1, false},
        {"the first frame repeated", {3, 3, 3, 4}, -1, false},
        {"white transparent", {5, 5, 6, 6, 6, 5}, 0xFFFFFF, false},
        {"formats alternate", {1, 1, 1, 1}, -1, true},
    };
    const auto picture = [](int n, bool wide) {
        const TPixelFormat format = wide ? TPixelFormat::pf32bit : TPixelFormat::pf24bit;
        if (n < 5) return GradientFrame(160, 120, n * 9, format);
        TBitmap few = FewColourFrame(160, 120);
        if (n == 6) Put(few, 40, 30, {0, 0, 0});  // one pixel apart
        return few;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto configure = [](TGIFImage& gif) {
            gif.ReductionMethod = rdOctree;
            gif.DitherMethod = dtFloydSteinberg;
            gif.CompressionMethod = cmLZW;
        };
        TGIFImage whole;
        configure(whole);
        TGIFImage settings;
        configure(settings);
        TMemoryStream streamed;
        TGIFFrameWriter writer(settings, streamed);
        for (size_t i = 0; i < c.pictures.size(); ++i) {
            const TBitmap frame = picture(c.pictures[i], c.alternateFormat && i % 2 == 1);
            const int delay = 30 + 10 * int(i % 3 == 2);
            AddGifFrame(whole, frame, c.transparent, 0, delay);
            writer.AddFrame(frame, c.transparent, 0, delay);
        }
        writer.Finish();
        TMemoryStream expected;
        whole.SaveToStream(expected);
        EXPECT_TRUE(streamed.Bytes() == expected.Bytes());
    }
}

}  // namespace
