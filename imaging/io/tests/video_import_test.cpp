// Frames of video files made by ffmpeg, each carrying its own number as
// eight black or white columns (column b white when bit b is set): counted
// as ffprobe counts them, sought in any order and grabbed through the
// component's AVI and media-file paths, and through the media source that
// announces new frames and the end of the file to a view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_view.h"
#include "imaging/core/ie_view_services.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/rgba_support.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"

namespace {

using namespace imaging_test;

// 50 frames of 128 x 64 at 25 frames a second.
const char* kCounter =
    "-f lavfi -i \"color=c=black:s=128x64:r=25:d=2,format=gray,"
    "geq=lum='if(mod(floor(N/pow(2\\,floor(X/16)))\\,2)\\,235\\,16)'\"";

std::filesystem::path MakeVideo(const std::filesystem::path& folder, const std::string& name,
                                const std::string& coding) {
    const std::filesystem::path file = folder / name;
    RunChecked("ffmpeg -v error -y " + std::string(kCounter) + " " + coding + " " + ShellQuoted(file));
    return file;
}

int ProbedFrames(const std::filesystem::path& file) {
    int status = 0;
    const std::string out = RunCommand("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                       "stream=nb_read_frames -of csv=p=0 " +
                                           ShellQuoted(file),
                                       &status);
    return status == 0 ? std::atoi(out.c_str()) : -1;
}

// The number the frame shows; -1 when a column is neither black nor white.
int Counter(TIEBitmap& bitmap) {
    if (bitmap.GetWidth() != 128 || bitmap.GetHeight() != 64 || bitmap.GetPixelFormat() != ie24RGB) return -1;
    int value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const uint8_t* p = bitmap.GetScanline(32) + 3 * (16 * bit + 8);
        const int level = (p[0] + p[1] + p[2]) / 3;
        if (level > 170) value |= 1 << bit;
        else if (level > 85) return -1;
    }
    return value;
}

struct TVideoCase {
    const char* name;
    const char* coding;
};
// Key frames far apart and, for the MP4, frames coded out of order: a seek
// has to decode from the key frame before the asked one.
const TVideoCase kVideos[] = {
    {"counter.mp4", "-c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p"},
    {"counter.avi", "-c:v mpeg4 -g 10 -q:v 3"},
};
const int kSeekOrder[] = {37, 3, 49, 12, 13, 0, 24, 25, 11, 1, 2};

}  // namespace

TEST(VideoImportTools, MediaFilesAreCountedSoughtAndGrabbedFrameByFrame) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("ffprobe");
    const auto folder = FixtureFolder("video-import-media");
    for (const TVideoCase& video : kVideos) {
        SCOPED_TRACE(video.name);
        const auto file = MakeVideo(folder, video.name, video.coding);
        const int probed = ProbedFrames(file);
        ASSERT_EQ(probed, 50);

        TVidurErIO io;
        EXPECT_EQ(io.OpenVideoFile(file.string()), probed);
        EXPECT_FALSE(io.AbortFlag);
        EXPECT_TRUE(io.IsVideoFileOpen());
        EXPECT_EQ(io.ImageParams.MediaFileFrameCount, probed);
        EXPECT_EQ(io.ImageParams.Width, 128);
        EXPECT_EQ(io.ImageParams.Height, 64);
        EXPECT_EQ(io.ImageParams.FileName, Utf8ToWide(file.string()));
        for (int frame : kSeekOrder) {
            io.LoadFromVideoFile(frame);
            EXPECT_FALSE(io.AbortFlag) << frame;
            EXPECT_EQ(Counter(*io.Bitmap()), frame);
            EXPECT_EQ(io.ImageParams.ImageIndex, frame);
            // The first grab is kept as a picture to look at.
            if (frame == kSeekOrder[0]) io.SaveToFile((folder / (std::string(video.name) + "-37.png")).string());
        }
        EXPECT_EQ(io.ImageParams.MediaFileRate, 40);
        // Past the end nothing changes and the failure says so.
        io.LoadFromVideoFile(probed);
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_FALSE(io.LastError().empty());
        EXPECT_EQ(Counter(*io.Bitmap()), 2);
        io.CloseVideoFile();
        EXPECT_FALSE(io.IsVideoFileOpen());

        EXPECT_EQ(IEGetFileImageCount(file.string()), probed);
    }
}

TEST(VideoImportTools, AviFramesLoadByIndexAndThroughLoadFromFile) {
    REQUIRE_TOOL("ffmpeg");
    const auto folder = FixtureFolder("video-import-avi");
    const auto file = MakeVideo(folder, "counter.avi", kVideos[1].coding);
    TVidurErIO io;
    int finished = 0;
    io.OnFinishWork = [&](TVidurErIO&) { ++finished; };
    ASSERT_EQ(io.OpenAVIFile(file.string()), 50);
    EXPECT_EQ(io.ImageParams.AviFrameCount, 50);
    EXPECT_EQ(io.ImageParams.AviFrameDelay, 0);
    for (int frame : kSeekOrder) {
        io.LoadFromAVI(frame);
        EXPECT_FALSE(io.AbortFlag) << frame;
        EXPECT_EQ(Counter(*io.Bitmap()), frame);
    }
    EXPECT_EQ(io.ImageParams.AviFrameDelay, 40);  // 25 frames a second
    EXPECT_EQ(io.ImageParams.BitsPerSample, 8);
    EXPECT_EQ(io.ImageParams.SamplesPerPixel, 3);
    EXPECT_EQ(finished, static_cast<int>(std::size(kSeekOrder)));
    // The frame after the last loads nothing but still notifies.
    io.LoadFromAVI(50);
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_EQ(Counter(*io.Bitmap()), 2);
    EXPECT_EQ(finished, static_cast<int>(std::size(kSeekOrder)) + 1);
    io.CloseAVIFile();
    EXPECT_FALSE(io.IsAVIFileOpen());
    io.LoadFromAVI(0);
    EXPECT_TRUE(io.AbortFlag);

    // The application's entry reads frame ImageIndex and closes the file.
    io.ImageParams.SetImageIndex(17);
    io.LoadFromFile(file.string());
    EXPECT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(Counter(*io.Bitmap()), 17);
    EXPECT_EQ(io.ImageParams.FileType, 15);
    EXPECT_EQ(io.ImageParams.AviFrameCount, 50);
    EXPECT_FALSE(io.IsAVIFileOpen());
    // So does loading it by its content.
    io.ImageParams.SetImageIndex(30);
    io.LoadFromFileByContent(file.string());
    EXPECT_EQ(Counter(*io.Bitmap()), 30);

    // An 8-bit palette AVI loads as 24-bit pixels and says it held 8 bits.
    const auto palette = folder / "palette.avi";
    RunChecked("ffmpeg -v error -y -f lavfi -i testsrc=s=32x16:r=5:d=1 -c:v rawvideo -pix_fmt pal8 " +
               ShellQuoted(palette));
    io.ImageParams.SetImageIndex(2);
    io.LoadFromFile(palette.string());
    EXPECT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(io.Bitmap()->GetPixelFormat(), ie24RGB);
    EXPECT_EQ(io.Bitmap()->GetWidth(), 32);
    EXPECT_EQ(io.ImageParams.BitsPerSample, 8);
    EXPECT_EQ(io.ImageParams.SamplesPerPixel, 1);
    EXPECT_EQ(io.ImageParams.AviFrameDelay, 200);
}

// A 1-bit AVI (raw bits with a two-entry palette, as ffmpeg writes it)
// loads 1-bit: black and white as ie1g, any other two colours as those two
// palette entries; an 8-bit palette AVI as 24-bit pixels. The frame asked
// for comes after the file's index was read, so past the one packet that
// brings the palette. The pixels are ffmpeg's own decoding of the frame.
TEST(VideoImportTools, OneBitAviFramesStayOneBitWithTheirColours) {
    REQUIRE_TOOL("ffmpeg");
    const auto folder = FixtureFolder("video-import-avi-1bit");
    const auto blackWhite = MakeVideo(folder, "mono.avi", "-c:v rawvideo -pix_fmt monob");
    // The same file with navy and yellow in place of black and white.
    std::vector<uint8_t> bytes = ReadBytes(blackWhite);
    const auto strf = std::search(bytes.begin(), bytes.end(), std::begin("strf"), std::end("strf") - 1);
    ASSERT_NE(strf, bytes.end());
    const size_t palette = static_cast<size_t>(strf - bytes.begin()) + 8 + 40;  // after the bitmap header
    ASSERT_LE(palette + 8, bytes.size());
    const uint8_t colours[8] = {0x80, 0, 0, 0, 0, 0xFF, 0xFF, 0};  // blue, green, red, reserved
    std::copy(std::begin(colours), std::end(colours), bytes.begin() + static_cast<std::ptrdiff_t>(palette));
    const auto coloured = folder / "mono-coloured.avi";
    WriteBytes(coloured, bytes.data(), bytes.size());

    struct Case {
        std::filesystem::path file;
        TIEPixelFormat format;
    } cases[] = {{blackWhite, ie1g}, {coloured, ie8p}, {folder / "palette8.avi", ie24RGB}};
    RunChecked("ffmpeg -v error -y -f lavfi -i testsrc=s=32x16:r=25:d=1 -c:v rawvideo -pix_fmt pal8 " +
               ShellQuoted(cases[2].file));
    for (const Case& c : cases) {
        TVidurErIO io;
        io.ImageParams.SetImageIndex(17);
        io.LoadFromFile(c.file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        TIEBitmap& frame = *io.Bitmap();
        EXPECT_EQ(frame.GetPixelFormat(), c.format) << c.file;
        EXPECT_EQ(io.ImageParams.BitsPerSample, c.format == ie24RGB ? 8 : 1);
        EXPECT_EQ(io.ImageParams.SamplesPerPixel, 1);
        const std::string theirs = RunCommand("ffmpeg -v error -i " + ShellQuoted(c.file) +
                                              " -vf 'select=eq(n\\,17)' -frames:v 1 -f rawvideo -pix_fmt rgba - 2>/dev/null");
        EXPECT_EQ(OurRGBA(frame), std::vector<uint8_t>(theirs.begin(), theirs.end())) << c.file;
        if (c.format == ie8p) {
            EXPECT_EQ(frame.GetPaletteColor(0), (TRGB{0x80, 0, 0}));
            EXPECT_EQ(frame.GetPaletteColor(1), (TRGB{0, 0xFF, 0xFF}));
        }
    }
}

TEST(VideoImport, FilesThatDoNotPlayGiveZeroWithTheReason) {
    const auto folder = FixtureFolder("video-import-bad");
    const auto text = folder / "not-a-video.mp4";
    WriteBytes(text, "hello, this is no video", 23);
    TVidurErIO io;
    EXPECT_EQ(io.OpenVideoFile(text.string()), 0);
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_NE(io.LastError().find("not-a-video.mp4"), std::string::npos) << io.LastError();
    io.LoadFromVideoFile(0);  // nothing to grab from
    EXPECT_TRUE(io.AbortFlag);
    io.CloseVideoFile();
    EXPECT_EQ(io.OpenAVIFile((folder / "missing.avi").string()), 0);
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_FALSE(io.IsAVIFileOpen());

    int finished = 0;
    io.OnFinishWork = [&](TVidurErIO&) { ++finished; };
    io.LoadFromFile((folder / "missing.avi").string());
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_NE(io.LastError().find("missing.avi"), std::string::npos) << io.LastError();
    EXPECT_EQ(finished, 1);

    // A registered single-image format counts 1 without being opened; an
    // unknown name goes the media way.
    EXPECT_EQ(IEGetFileImageCount((folder / "absent.png").string()), 1);
    EXPECT_EQ(IEGetFileImageCount(text.string()), 0);
    const auto unknown = folder / "notes.xyz";
    WriteBytes(unknown, "text", 4);
    EXPECT_EQ(IEGetFileImageCount(unknown.string()), 0);
}

TEST(MediaSource, WithoutAFileEverythingIsZero) {
    TIEDirectShow media;
    EXPECT_FALSE(media.Connected());
    EXPECT_EQ(media.GetState(), 0);
    EXPECT_EQ(media.GetDuration(), 0);
    EXPECT_EQ(media.GetPosition(), 0);
    EXPECT_EQ(media.GetTimeFormat(), 0);
    EXPECT_FALSE(media.SetPosition(0));
    media.Connect();
    EXPECT_FALSE(media.Connected());
    EXPECT_FALSE(media.LastError().empty());
    media.Run();
    EXPECT_EQ(media.GetState(), 0);
    TIEBitmap bitmap(8, 8, ie8g);
    media.GetSample(bitmap);
    EXPECT_EQ(bitmap.GetPixelFormat(), ie8g);
}

TEST(MediaSourceTools, TimeFormatsPositionsAndGrabs) {
    REQUIRE_TOOL("ffmpeg");
    const auto folder = FixtureFolder("media-source-positions");
    const auto file = MakeVideo(folder, "counter.mp4", kVideos[0].coding);
    TIEDirectShow media;
    media.FileInput = file.string();
    media.EnableSampleGrabber = true;
    media.Connect();
    ASSERT_TRUE(media.Connected()) << media.LastError();
    EXPECT_EQ(media.GetTimeFormat(), IETF_MEDIATIME);
    EXPECT_EQ(media.GetDuration(), 20000000);  // two seconds
    EXPECT_EQ(media.GetAverageTimePerFrame(), 400000);
    media.SetTimeFormat(6);
    EXPECT_EQ(media.GetTimeFormat(), IETF_MEDIATIME);
    // Media time: a time inside frame 20 shows frame 20.
    EXPECT_TRUE(media.SetPosition(20 * 400000 + 150000));
    media.SetTimeFormat(IETF_FRAME);
    EXPECT_EQ(media.GetDuration(), 50);
    EXPECT_EQ(media.GetPosition(), 20);
    TIEBitmap grabbed;
    media.GetSample(grabbed);
    EXPECT_EQ(Counter(grabbed), 20);
    EXPECT_FALSE(media.SetPosition(50));
    EXPECT_EQ(media.GetPosition(), 20);
    int32_t width = 0, height = 0;
    std::string name = "kept";
    media.GetCurrentVideoFormat(width, height, name);
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 64);
    EXPECT_EQ(name, "kept");

    // A grab into a bitmap of another size and format makes it the frame's.
    const auto large = folder / "large.avi";
    RunChecked("ffmpeg -v error -y -f lavfi -i testsrc=s=320x240:r=5:d=0.4 -c:v mpeg4 " + ShellQuoted(large));
    TIEDirectShow second;
    second.FileInput = large.string();
    second.Connect();
    TIEBitmap gray(16, 16, ie8g);
    second.GetSample(gray);
    EXPECT_EQ(gray.GetWidth(), 320);
    EXPECT_EQ(gray.GetHeight(), 240);
    EXPECT_EQ(gray.GetPixelFormat(), ie24RGB);
    // Upright: at its left edge ffmpeg's test picture is black at the top
    // and crossed by its rainbow strip near the bottom (saved to be looked
    // at too).
    auto saturation = [&](int32_t y) {
        const uint8_t* p = gray.GetScanline(y) + 3 * 20;
        return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
    };
    EXPECT_LT(saturation(44), 40);
    EXPECT_GT(saturation(195), 100);
    TVidurErIO save;
    save.SetAttachedIEBitmap(&gray);
    save.SaveToFile((folder / "large-first.png").string());
}

// The view's own video object plays the file and announces each new frame
// and the end to the view; without the grabber only the end is announced.
TEST(MediaSourceTools, NewFramesAndTheEndReachTheView) {
    REQUIRE_TOOL("ffmpeg");
    const auto folder = FixtureFolder("media-source-messages");
    const auto file = MakeVideo(folder, "counter.avi", kVideos[1].coding);
    IEInitIOUnit();
    TCustomControl form(nullptr);
    form.SetBounds(0, 0, 200, 160);
    form.Handle();
    TVidurErView view(&form);
    view.SetParent(&form);
    view.SetBounds(0, 0, 160, 120);
    view.Handle();
    int frames = 0, events = 0;
    view.OnDShowNewFrame = [&](TVidurErView&) { ++frames; };
    view.OnDShowEvent = [&](TVidurErView&) { ++events; };
    TIEDirectShow* media = view.GetVidurErIO()->GetDirectShow();
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->NotifyWindow(), view.Handle());
    auto play = [&](bool grabber) {
        frames = events = 0;
        media->FileInput = file.string();
        media->EnableSampleGrabber = grabber;
        media->Connect();
        ASSERT_TRUE(media->Connected()) << media->LastError();
        media->Run();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (events == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Application().ProcessMessages();
        }
        EXPECT_EQ(media->GetState(), 1);
    };
    play(true);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(frames, 49);  // every frame after the first, which was cued
    TIEBitmap last;
    media->GetSample(last);
    EXPECT_EQ(Counter(last), 49);
    play(false);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(frames, 0);
    media->Disconnect();
    EXPECT_EQ(media->GetState(), 0);
}

// A count is what the file holds, not what its header claims: six bytes of
// an icon directory announcing 65535 entries, and 66 bytes of DICOM
// declaring 99999 frames with an empty pixel data value (both found
// fuzzing the multi-image view, where each count became as many entries).
TEST(ImageCounts, CountOnlyWhatTheFileHolds) {
    const struct {
        const char* name;
        int32_t count;
    } cases[] = {{"icon-directory-claiming-65535.ico", 0}, {"dicom-claiming-99999-frames.dcm", 1}};
    for (const auto& c : cases) {
        const std::string file = std::string(TW_FUZZ_INPUT_DIR) + "/imaging_mview_frames/" + c.name;
        EXPECT_EQ(IEGetFileImageCount(file), c.count) << c.name;
    }
}
