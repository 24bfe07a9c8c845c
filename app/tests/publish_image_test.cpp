// What a capture writes without a player: the GIF's frame delays.
#include <gtest/gtest.h>

#include "app/publish_image.h"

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
