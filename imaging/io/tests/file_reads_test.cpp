// Reading pictures from files: a file of many small frames or pages costs
// the system a read per page of the file at most on every path that reads
// it (the component, the multi-image view, the GIF picture class), and a
// file cut anywhere reads as the same bytes from memory do, through every
// reader: the same picture or the same refusal in the same words.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/ie_mview.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/ie_vidurer_mio.h"
#include "pictures/gif_image.h"
#include "platform/temp_disk.h"
#include "platform/testing/counting_stream.h"

using namespace imaging_test;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

void Append16(Bytes& out, uint32_t value) { out.insert(out.end(), {uint8_t(value), uint8_t(value >> 8)}); }

void Append32(Bytes& out, uint32_t value) {
    Append16(out, value & 0xFFFF);
    Append16(out, value >> 16);
}

// An animation of `frames` frames of 1 x 1 on a 1 x 1 screen, frame i of
// colour i % 4 of the global table (black, red, lime, blue).
Bytes ManyFrameGif(int frames) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x81, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    for (int i = 0; i < frames; ++i) {
        out.insert(out.end(), {0x21, 0xF9, 4, 4, 10, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});
        // Minimum code size 2: a clear code, the pixel, the end code, 3 bits each.
        const uint32_t codes = 4u | uint32_t(i % 4) << 3 | 5u << 6;
        out.insert(out.end(), {2, 2, uint8_t(codes), uint8_t(codes >> 8), 0});
    }
    out.push_back(0x3B);
    return out;
}

// A TIFF file of `pages` pages of one grey pixel each (of value 77), one
// image file directory after another, each page's strip a byte of its own
// (a directory naming another's strip is no page of its own).
Bytes PageChainTiff(int pages) {
    const auto strips = static_cast<uint32_t>(pages + pages % 2);
    Bytes out = {'I', 'I', 42, 0};
    Append32(out, 8 + strips);
    out.insert(out.end(), strips, 77);
    const uint32_t entries[][3] = {{256, 4, 1}, {257, 4, 1}, {258, 3, 8},   {259, 3, 1}, {262, 3, 1},
                                   {273, 4, 8}, {277, 3, 1}, {278, 4, 1}, {279, 4, 1}};
    const uint32_t directory = 2 + 12 * std::size(entries) + 4;
    for (int page = 0; page < pages; ++page) {
        Append16(out, std::size(entries));
        for (const auto& [tag, type, value] : entries) {
            Append16(out, tag);
            Append16(out, type);
            Append32(out, 1);
            Append32(out, tag == 273 ? value + static_cast<uint32_t>(page) : value);
        }
        Append32(out, page + 1 < pages ? static_cast<uint32_t>(out.size()) + 4 : 0);
    }
    EXPECT_EQ(out.size(), 8 + strips + directory * static_cast<size_t>(pages));
    return out;
}

// A view of no window and no loading threads, its loader the library's.
struct TQuietMView {
    TVidurErMView view{nullptr};
    TQuietMView() {
        IEInitIOUnit();
        view.ThreadPoolSize = 0;
    }
};

}  // namespace

constexpr int kFrames = 3000;

// A long file read by frame or page: 3,000 frames of one pixel, or 3,000
// pages, took a read call of the system (and more: the file's size asked
// for by a seek to its end and back) for each of the few bytes a reader
// takes at a time, some 70,000 calls for a 70 KB GIF. On each path, reading
// the first or the last frame costs a few reads per page of the file.
TEST(FileReads, AFrameOfALongFileCostsTheSystemAFewReadsPerPageOfIt) {
    if (SystemReadCalls() < 0) GTEST_SKIP() << "the system does not count read calls";
    const fs::path folder = FixtureFolder("file_reads_long");
    const fs::path gif = folder / "frames.gif", tiff = folder / "pages.tif";
    const Bytes gifBytes = ManyFrameGif(kFrames), tiffBytes = PageChainTiff(kFrames);
    WriteBytes(gif, gifBytes.data(), gifBytes.size());
    WriteBytes(tiff, tiffBytes.data(), tiffBytes.size());
    IEInitIOUnit();
    auto component = [](const fs::path& file, int index, TRGB wanted) {
        return [file, index, wanted] {
            TVidurErIO io;
            io.ImageParams.SetImageIndex(index);
            io.LoadFromFile(file.string());
            EXPECT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(io.ImageParams.ImageCount, kFrames);
            ASSERT_EQ(io.Bitmap()->GetWidth(), 1);
            EXPECT_EQ(io.Bitmap()->GetPixelTRGB(0, 0), wanted);
        };
    };
    auto view = [](const fs::path& file) {
        return [file] {
            TQuietMView quiet;
            quiet.view.FillWithFrames(file.string());
            ASSERT_EQ(quiet.view.EntryCount(), kFrames);
            EXPECT_TRUE(quiet.view.LoadEntryNow(0));
            EXPECT_TRUE(quiet.view.LoadEntryNow(kFrames - 1));
        };
    };
    const TRGB black{0, 0, 0}, grey{77, 77, 77}, blue{255, 0, 0};  // TRGB is blue, green, red
    const struct {
        const char* path;
        fs::path file;
        std::function<void()> read;
    } paths[] = {
        {"component, first frame", gif, component(gif, 0, black)},
        {"component, last frame", gif, component(gif, kFrames - 1, blue)},
        {"component, last page", tiff, component(tiff, kFrames - 1, grey)},
        {"view, first and last frame", gif, view(gif)},
        {"view, first and last page", tiff, view(tiff)},
        {"picture class", gif,
         [&gif] {
             TGIFImage picture;
             picture.LoadFromFile(gif.string());
             EXPECT_EQ(picture.Count(), kFrames);
         }},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.path);
        const int64_t pages = static_cast<int64_t>(fs::file_size(p.file) / 4096) + 1;
        const int64_t before = SystemReadCalls();
        p.read();
        const int64_t calls = SystemReadCalls() - before;
        EXPECT_LE(calls, 8 * pages + 64) << pages << " pages";
    }
}

namespace {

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

}  // namespace

constexpr int kInTurn = 600;

// Each entry composed its frame from the first image of the file, so 1,000
// frames decoded half a million images and 100,000 frames never ended.
TEST(FileReads, EveryFrameOfAGifLoadedInTurnDecodesEachImageAboutOnce) {
    const fs::path file = FixtureFolder("file_reads_in_order") / "many.gif";
    const Bytes bytes = ManyFrameGif(kInTurn);
    WriteBytes(file, bytes.data(), bytes.size());
    const TRGB colours[] = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}};  // blue, green, red
    auto expectFrames = [&](TVidurErMView& view) {
        ASSERT_EQ(view.EntryCount(), kInTurn);
        for (int32_t i : {0, 1, 2, 3, kInTurn / 2 + 1, kInTurn - 1}) {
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
        EXPECT_LE(decodes, 2 * kInTurn);
        expectFrames(quiet.view);
    }
    {
        SCOPED_TRACE("view, each entry in turn");
        TDecodeCounter counter;
        TQuietMView quiet;
        quiet.view.FillWithFrames(file.string());
        for (int32_t i = 0; i < kInTurn; ++i) ASSERT_TRUE(quiet.view.LoadEntryNow(i)) << i;
        EXPECT_LE(decodes, 2 * kInTurn);
        expectFrames(quiet.view);
    }
}

// An 800-frame 1280 x 720 screencast as ffmpeg writes it (a still screen
// with a counter and a box moving over it: each frame after the first a
// small rectangle), every frame loaded in turn as playing does. Each frame
// is drawn on the screen the one before left, so the frames decode each
// image about once: the frame the file's budget refused, loaded again with
// a budget of its own, takes its images back rather than compose the
// screen from the file's start (which decoded the 250 frames before it
// again); so does a frame asked for again a little later.
TEST(FileReads, ToolsScreencastFramesLoadedInTurnDecodeEachImageAboutOnce) {
    REQUIRE_TOOL("ffmpeg");
    constexpr int32_t kShots = 800;
    const fs::path file = FixtureFolder("file_reads_screencast") / "screencast.gif";
    RunChecked("ffmpeg -loglevel error -y -f lavfi -i 'testsrc2=s=1280x720:r=25:d=1,trim=end_frame=1,"
               "loop=loop=800:size=1:start=0,setpts=N/25/TB' -f lavfi -i 'color=c=red:s=40x20:r=25' "
               "-filter_complex \"[0][1]overlay=x='mod(t*175\\,1200)':y=40:eval=frame:shortest=1,"
               "drawtext=text='%{n}':x=20:y=20:fontsize=24:fontcolor=black:box=1:boxcolor=white\" "
               "-frames:v 800 " + ShellQuoted(file));
    TDecodeCounter counter;
    TQuietMView quiet;
    quiet.view.FillWithFrames(file.string());
    ASSERT_EQ(quiet.view.EntryCount(), kShots);
    const int64_t listed = decodes;
    const int64_t diskBefore = TempDiskHeld();
    ResetTempDiskPeak();
    for (int32_t i = 0; i < kShots; ++i) ASSERT_TRUE(quiet.view.LoadEntryNow(i)) << i;
    EXPECT_LE(decodes - listed, kShots + kShots / 50);
    // The store, its file included, within its limit (the file grows in steps).
    EXPECT_LE(quiet.view.StoreBytes(), quiet.view.StoreLimit);
    EXPECT_LE(TempDiskPeak() - diskBefore, quiet.view.StoreLimit + (int64_t{8} << 20));
    // Frames a little back cost their own images, not the file's start.
    for (const int32_t back : {kShots - 2, kShots - 9}) {
        const int64_t before = decodes;
        ASSERT_TRUE(quiet.view.LoadEntryNow(back)) << back;
        EXPECT_LE(decodes - before, 2) << back;
    }
    // Each of them is the frame read alone.
    for (const int32_t i : {1, kShots / 2, kShots - 9, kShots - 1}) {
        TVidurErIO alone;
        alone.ImageParams.SetImageIndex(i);
        alone.LoadFromFile(file.string());
        ASSERT_FALSE(alone.AbortFlag) << alone.LastError();
        TIEBitmap* entry = quiet.view.GetEntryBitmap(i);
        ASSERT_NE(entry, nullptr) << i;
        ASSERT_EQ(entry->GetWidth(), alone.Bitmap()->GetWidth()) << i;
        bool same = true;
        for (int32_t y = 0; y < entry->GetHeight() && same; y += 7)
            for (int32_t x = 0; x < entry->GetWidth() && same; x += 3)
                same = entry->GetPixelTRGB(x, y) == alone.Bitmap()->GetPixelTRGB(x, y);
        EXPECT_TRUE(same) << i;
        quiet.view.ReleaseEntryBitmap(entry, false);
    }
}

namespace {

// What a load left, in words: the refusal or the picture (its size and
// pixels) with the count of images the file holds.
std::string LoadResult(TVidurErIO& io) {
    if (io.AbortFlag) return "refused: " + io.LastError();
    TIEBitmap& b = *io.Bitmap();
    std::string pixels;
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) {
            const TRGB c = b.GetPixelTRGB(x, y);
            pixels += {char(c.r), char(c.g), char(c.b)};
        }
    return std::to_string(b.GetWidth()) + "x" + std::to_string(b.GetHeight()) + " of " +
           std::to_string(io.ImageParams.ImageCount) + ", pixels " + std::to_string(std::hash<std::string>{}(pixels));
}

// What the picture class made of the bytes: its frames, or its refusal.
template <typename Load>
std::string PictureResult(Load load) {
    try {
        TGIFImage picture;
        load(picture);
        return std::to_string(picture.Count()) + " frames";
    } catch (const std::exception& error) {
        return std::string("refused: ") + error.what();
    }
}

}  // namespace

// Every reader the component has for a form it writes, given files cut at
// several places (inside the header, a quarter, half and three quarters
// in, a byte short), and long files of frames and pages cut, read for a
// frame past the first: each file gives the picture or the refusal, in the
// same words, that its bytes give from memory; and a cut inside the
// pixels is refused. So does the GIF picture class.
TEST(FileReads, CutFilesReadAsTheirBytesDoFromMemory) {
    const fs::path folder = FixtureFolder("file_reads_cut");
    IEInitIOUnit();
    TVidurErIO maker;
    TIEBitmap& picture = *maker.Bitmap();
    picture.Allocate(61, 47, ie24RGB);
    for (int32_t y = 0; y < 47; ++y)
        for (int32_t x = 0; x < 61; ++x)
            picture.SetPixelTRGB(x, y, TRGB{uint8_t(x * 4), uint8_t(y * 5), uint8_t((x * y) & 0xFF)});
    struct TSource {
        std::string name;
        int index;
    };
    std::vector<TSource> sources;
    for (const char* extension :
         {"bmp", "gif", "jpg", "png", "tif", "pcx", "dcx", "tga", "psd", "ppm", "pam", "jp2", "j2k", "ico", "wbmp"}) {
        const std::string name = std::string("whole.") + extension;
        maker.SaveToFile((folder / name).string());
        ASSERT_FALSE(maker.AbortFlag) << extension << ": " << maker.LastError();
        sources.push_back({name, 0});
    }
    const Bytes frames = ManyFrameGif(40), pages = PageChainTiff(40);
    WriteBytes(folder / "frames.gif", frames.data(), frames.size());
    WriteBytes(folder / "pages.tif", pages.data(), pages.size());
    sources.push_back({"frames.gif", 30});
    sources.push_back({"pages.tif", 30});
    for (const TSource& source : sources) {
        const Bytes whole = ReadBytes(folder / source.name);
        const size_t size = whole.size();
        for (const size_t keep : {size_t{10}, size / 4, size / 2, size * 3 / 4, size - 1}) {
            SCOPED_TRACE(source.name + " cut to " + std::to_string(keep) + " of " + std::to_string(size) + " bytes");
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
            const fs::path file = folder / ("cut-" + source.name);
            WriteBytes(file, cut.data(), cut.size());
            TVidurErIO fromFile, fromMemory;
            fromFile.ImageParams.SetImageIndex(source.index);
            fromMemory.ImageParams.SetImageIndex(source.index);
            const TIEFileFormatInfo* format = IEFileFormatFindByExt(file.extension().string());
            ASSERT_NE(format, nullptr);
            fromFile.LoadFromFileFormat(file.string(), format->FileType);
            TMemoryStream memory(cut);
            fromMemory.LoadFromStreamFormat(memory, format->FileType);
            EXPECT_EQ(LoadResult(fromFile), LoadResult(fromMemory));
            // Half the pixels of a picture are never a whole picture.
            if (keep == size / 2 && source.index == 0) EXPECT_TRUE(fromFile.AbortFlag);
            if (source.name.ends_with(".gif")) {
                EXPECT_EQ(PictureResult([&](TGIFImage& p) { p.LoadFromFile(file.string()); }),
                          PictureResult([&](TGIFImage& p) {
                              TMemoryStream bytes(cut);
                              p.LoadFromStream(bytes);
                          }));
            }
        }
    }
}
