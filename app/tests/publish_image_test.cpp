// What a capture does without a player: the GIF's frame delays, and the
// movies it refuses before any work.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/publish_image.h"
#include "app/tests/app_fixture.h"

// Whole centiseconds that keep to the movie's clock: every frame's delay is
// the rate's period rounded down or up, and the delays so far add up to the
// time the movie has played within half a centisecond, so a long movie ends
// when it should (one rounded delay for all, 3 cs at 30 frames per second,
// would play a minute in 54 seconds).
TEST(GifFrameDelay, DelaysAddUpToTheMoviesTime) {
    for (int fps : {1, 7, 10, 12, 24, 25, 30, 60, 100}) {
        SCOPED_TRACE(fps);
        const int low = 100 / fps, high = (100 + fps - 1) / fps;
        int64_t total = 0;
        for (int frame = 1; frame <= 60 * fps; ++frame) {
            const int delay = GifFrameDelay(frame, fps);
            ASSERT_TRUE(delay == low || delay == high) << "frame " << frame << ": " << delay;
            total += delay;
            ASSERT_LE(std::abs(double(total) - frame * 100.0 / fps), 0.5) << "frame " << frame;
        }
        EXPECT_EQ(total, 6000);
    }
    EXPECT_EQ(GifFrameDelay(1, 30), 3);
    EXPECT_EQ(GifFrameDelay(2, 30), 4);
    EXPECT_EQ(GifFrameDelay(3, 30), 3);
    EXPECT_EQ(GifFrameDelay(0, 30), 0);
}

class CaptureRefusal : public AppFixture {};

// A movie wider or taller than the player plays is refused as its GIF or
// AVI is asked for, before anything is composed or played, with the
// player's limit (the one its script holds); the file is not touched.
TEST_F(CaptureRefusal, AMovieLargerThanThePlayerPlaysIsRefusedBeforeTheWork) {
    std::ifstream script(std::filesystem::path(TW_SOURCE_DIR) / "platform/player/player.mjs");
    const std::string text(std::istreambuf_iterator<char>(script), {});
    EXPECT_NE(text.find("const maxPlayerSide = " + std::to_string(kPlayerMaxSide) + ";"), std::string::npos);
    EXPECT_EQ(CaptureSizeFault(pkAVI, kPlayerMaxSide, kPlayerMaxSide), "");
    TFormPublishImage form;
    ProjectRecord project;
    project.FrameRate = 10;
    project.BgKind = bkSolid;
    struct TCase {
        TPublishKind kind;
        int width, height;
        const char* said;
    };
    for (const TCase& c :
         {TCase{pkGIF, 4097, 300,
                "A GIF image is taken from the player, which plays movies of at most 4096 x 4096 pixels: this "
                "movie is 4097 x 300 pixels."},
          TCase{pkAVI, 320, 10000,
                "An AVI video is taken from the player, which plays movies of at most 4096 x 4096 pixels: this "
                "movie is 320 x 10000 pixels."}}) {
        project.Width = c.width;
        project.Height = c.height;
        TPublishOptions options;
        options.Kind = c.kind;
        const std::string out = root_ + (c.kind == pkGIF ? "/big.gif" : "/big.avi");
        std::ofstream(out) << "old";
        std::string message;
        try {
            PublishProjectImage(form, project, options, UcSystem::Utf8ToWide(out));
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.said);
        std::ifstream in(out);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    }
    // Nothing was composed for it.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(UcSystem::WideToUtf8(GetProgramDataFolder()), error))
        EXPECT_NE(entry.path().filename().string().rfind("~capture.swf.", 0), 0u) << entry.path();
}
