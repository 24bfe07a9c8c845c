// What reading a video may take: the blocks FFmpeg's libraries take for a
// load (a table its header declares, the decoder's frame buffers) are held
// against the load's budget, on the plug-in's side of the video layer too,
// and what the decoder keeps once a load is refused is let go.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imaging/io/ie_vidurer_io.h"
#include "platform/errors.h"
#include "platform/stream.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/peak_memory.h"
#include "platform/testing/test_support.h"
#include "platform/video/video_file.h"
#include "platform/work_budget.h"

namespace {

// The heap live now (the allocator's count under the sanitizers, else
// what malloc holds).
int64_t LiveHeap() {
#ifdef TW_HEAP_HOOKS
    return peak_memory_detail::liveHeap.load();
#else
    return peak_memory_detail::MallocHeap();
#endif
}

// What a fuzz unit of an input of these bytes may hold (fuzz/fuzz_input.h).
int64_t FuzzAllowance(int64_t bytes) {
    return TWorkBudget::LimitFor(bytes) + (int64_t{64} << 20);
}

// The most a load of these bytes may hold when it makes two pictures of a
// frame (the decoder's and the component's): its limit, the grant the
// pictures bring (twice their size), and the fuzz judge's slack.
int64_t LoadAllowance(int64_t bytes, int64_t picture) {
    return TWorkBudget::LimitFor(bytes) + 4 * picture + (int64_t{64} << 20);
}

// Videos whose frames cost far more than their bytes, of every kind of
// container the video layer opens, made by ffmpeg (and cjpeg) and kept in
// the build tree: a black frame codes to a few kilobytes.
struct TVideoBomb {
    const char* name;
    std::string command;
};

std::string VideoFixture(const std::string& name, const std::string& command) {
    const std::string folder = std::string(TW_FIXTURE_DIR) + "/video_bombs";
    std::filesystem::create_directories(folder);
    std::string line = command;
    for (size_t at; (at = line.find("{dir}")) != std::string::npos;) line.replace(at, 5, "'" + folder + "'");
    return MakeFixture(folder + "/" + name, line);
}

// One black 8192 x 4096 H.264 frame, the streams' source.
std::string BlackH264Frame() {
    return VideoFixture("h264-8192x4096-black.mkv",
                        "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=black:s=8192x4096:r=25 -frames:v 1 "
                        "-c:v libx264 -preset superfast -x264-params rc-lookahead=0:ref=1:bframes=0:threads=1 {out}");
}

// The frame eight times over, as eight streams of a container.
std::string EightStreams(const std::string& container) {
    const bool annexB = container == "avi" || container == "mpegts" || container == "mpeg";
    return "ffmpeg -nostdin -loglevel error -y -i {dir}/h264-8192x4096-black.mkv -map 0 -map 0 -map 0 -map 0 -map 0 "
           "-map 0 -map 0 -map 0 -c copy " +
           std::string(annexB ? "-bsf:v h264_mp4toannexb " : "") + "-f " +
           container + " {out}";
}

// One black 8192 x 4096 picture as a progressive JPEG at full colour
// resolution (its coefficients, two bytes a sample, are held whole).
std::string ProgressiveMJpeg(const std::string& container) {
    return "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=black:s=8192x4096 -frames:v 1 -f image2pipe -c:v ppm - "
           "| cjpeg -progressive -sample 1x1 > {out}.jpg && ffmpeg -nostdin -loglevel error -y -i {out}.jpg -c copy "
           "-f " +
           container + " {out}; rm -f {out}.jpg";
}

}  // namespace

// 53 bytes of MP4 made the format library ask for a block of a gigabyte
// while it opened them (1,024 MB held where the input's budget allows
// 160 MB). The open now fails inside the budget, from memory and from a
// file, with or without a load around it.
TEST(VideoFileBudget, AHeaderAskingForAGigabyteFailsWithoutTheBlock) {
    const std::string input = std::string(TW_FUZZ_INPUT_DIR) + "/video_file/mp4-53-bytes-asking-for-a-gigabyte.mp4";
    const std::vector<uint8_t> bytes = ReadFileBytes(input);
    ASSERT_EQ(bytes.size(), 53u);
    for (const bool fromMemory : {true, false}) {
        SCOPED_TRACE(fromMemory ? "from memory" : "from the file");
        const TPeakMemory peak;
        try {
            if (fromMemory) {
                const TWorkBudgetScope load("53 bytes", static_cast<int64_t>(bytes.size()));
                TVideoFile video(bytes.data(), bytes.size(), "53 bytes");
            } else {
                TVideoFile video(input);
            }
            ADD_FAILURE() << "opened";
        } catch (const Exception& error) {
            SUCCEED() << error.what();
        }
        EXPECT_LT(peak.Bytes(), FuzzAllowance(53));
    }
}

// A 16384 x 8192 H.264 film of 20 black frames in 395 KB: its last frame
// took 1,766 MB, and the decoder held 1,383 MB after it, none of it seen by
// the load's budget (FFmpeg's blocks, and the plug-in's own copy of the
// budget's hook and charges, which knew of no load). The decoder's frame
// buffers are held against the load through its buffer callback, the
// picture is charged where the plug-in makes it, a frame whose buffers the
// load cannot afford is refused, and a decoder holding frames past any
// screen lets them go when the load ends (the next load goes on from there).
TEST(VideoFileBudget, TheDecodersFramesAreHeldAgainstTheLoadAndLetGoWhenRefused) {
    const std::filesystem::path file =
        TwSharedPath("reference-files/bad-input/kinds-12/h264-16384x8192-20-black-frames.mp4");
    if (!std::filesystem::exists(file)) TW_SKIP_OR_FAIL() << "missing shared file " << file;
    const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(file));
    const int64_t picture = int64_t{16384} * 8192 * 3, decoded = picture / 2;
    const int64_t start = LiveHeap();
    const TPeakMemory peak;
    TBitmap frame;
    TWorkBudget first(file.filename().string(), bytes);
    std::optional<TVideoFile> video;
    {
        const TWorkBudgetScope load(first);
        video.emplace(file.string());
        ASSERT_TRUE(video->ReadFrame(frame));
    }
    EXPECT_GE(first.Spent(), picture);
    EXPECT_GE(first.PeakHeld(), decoded);
    // At most what the probe of the file's parameters may decode, held
    // while it runs: a frame and the decoder's state beside it.
    EXPECT_LE(first.PeakHeld(), 2 * picture + (int64_t{1} << 20));
    // The picture stays; the decoder's frames went with the load.
    EXPECT_LT(LiveHeap() - start, picture + decoded / 2);

    // The next frame in a load with room for less than a decoded frame (its
    // picture is made already).
    TWorkBudget tight(file.filename().string(), bytes);
    tight.Charge(tight.Limit() - decoded / 2);
    const int64_t before = LiveHeap();
    try {
        const TWorkBudgetScope load(tight);
        const bool read = video->ReadFrame(frame);
        ADD_FAILURE() << "the frame was decoded " << read << " " << video->Position();
    } catch (const EWorkBudget& error) {
        EXPECT_NE(std::string(error.what()).find(file.filename().string()), std::string::npos) << error.what();
    }
    // Nothing of the refused frame stays.
    EXPECT_LT(LiveHeap(), before + decoded / 4);
    // After a refusal the film reads again from its start, in a load that
    // affords its frames.
    TWorkBudget next(file.filename().string(), bytes);
    const TWorkBudgetScope load(next);
    ASSERT_TRUE(video->ReadFrame(frame));
    EXPECT_EQ(video->Position(), 0);
}

// Every container the video layer opens, with a bomb of its kind: many
// streams of frames far larger than their bytes (the probe of the
// parameters decoded each stream in decoders of its own: eight streams of
// 16384 x 8192 took 4.6 GB), a film that declares 640 x 480 and grows to
// 16384 x 8192 after 25 frames, a progressive JPEG in MJPEG, a GIF whose
// screen dwarfs its frames. Through the component's road (the file opened,
// its last frame loaded), each is refused by the load's budget or loaded
// within what the budget of its bytes allows, and what the decoder took is
// given back once the frame is taken (1,383 MB stayed).
TEST(VideoFileBudget, EveryContainersBombIsRefusedOrBoundedAndGivenBack) {
    for (const char* tool : {"ffmpeg", "cjpeg"})
        if (!ToolInstalled(tool)) TW_SKIP_OR_FAIL() << tool << " is not installed";
    ASSERT_FALSE(BlackH264Frame().empty());
    const std::filesystem::path growing =
        TwSharedPath("reference-files/bad-input/kinds-13/mkv-declares-640x480-then-16384x8192.mkv");
    if (!std::filesystem::exists(growing)) TW_SKIP_OR_FAIL() << "missing shared file " << growing;
    const std::string grows = "ffmpeg -nostdin -loglevel error -y -i '" + growing.string() + "' -c copy ";
    const TVideoBomb bombs[] = {
        {"streams-8.mkv", EightStreams("matroska")},
        {"streams-8.mp4", EightStreams("mp4")},
        {"streams-8.mov", EightStreams("mov")},
        {"streams-8.avi", EightStreams("avi")},
        {"streams-8.nut", EightStreams("nut")},
        {"streams-8.ts", EightStreams("mpegts")},
        {"streams-8.asf", EightStreams("asf")},
        {"grows.mkv", grows + "{out}"},
        {"grows.ts", grows + "-f mpegts {out}"},
        {"grows.mp4", grows + "-f mp4 {out}"},
        {"progressive-mjpeg.avi", ProgressiveMJpeg("avi")},
        {"progressive-mjpeg.mov", ProgressiveMJpeg("mov")},
        {"streams-8.mpg", EightStreams("mpeg")},
        // Three frames of one colour, each a whole 8192 x 4096 picture.
        {"black-8192x4096-3-frames.gif", "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                         "color=c=black:s=8192x4096:r=25 -frames:v 3 -f gif {out}"},
    };
    for (const TVideoBomb& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        const std::string file = VideoFixture(bomb.name, bomb.command);
        ASSERT_FALSE(file.empty()) << "could not make " << bomb.name << ": " << bomb.command;
        const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(file));
        const int64_t before = LiveHeap();
        const TPeakMemory peak;
        TVidurErIO io;
        const int32_t frames = io.OpenVideoFile(file);
        const int64_t declared = int64_t{io.ImageParams.Width} * io.ImageParams.Height * 3;
        int64_t picture = 0;
        if (frames > 0) {
            io.LoadFromVideoFile(frames - 1);
            if (io.AbortFlag) {
                EXPECT_TRUE(IsWorkBudgetRefusal(io.LastError())) << io.LastError();
            } else {
                picture = int64_t{io.Bitmap()->GetRowLen()} * io.Bitmap()->GetHeight();
                // Frames of another size than the stream's come at its size.
                if (std::string(bomb.name).rfind("grows", 0) == 0) EXPECT_EQ(io.Bitmap()->GetWidth(), 640);
            }
        }
        EXPECT_LT(peak.Bytes(), LoadAllowance(bytes, declared)) << io.LastError();
        // Open, its frame taken: the file holds its packet index, the
        // component the picture.
        EXPECT_LT(LiveHeap() - before, picture + (int64_t{16} << 20)) << io.LastError();
        io.CloseVideoFile();
    }
}
