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
// picture is charged where the plug-in makes it, and a frame whose buffers
// the load cannot afford is refused, the decoder letting go of what it kept.
TEST(VideoFileBudget, TheDecodersFramesAreHeldAgainstTheLoadAndLetGoWhenRefused) {
    const std::filesystem::path file =
        TwSharedPath("reference-files/bad-input/kinds-12/h264-16384x8192-20-black-frames.mp4");
    if (!std::filesystem::exists(file)) TW_SKIP_OR_FAIL() << "missing shared file " << file;
    const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(file));
    const int64_t picture = int64_t{16384} * 8192 * 3, decoded = picture / 2;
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
    EXPECT_LT(first.PeakHeld(), decoded + picture);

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
    // The frame the decoder kept as its reference is let go with the one
    // refused.
    EXPECT_LT(LiveHeap(), before - decoded / 2);
}
