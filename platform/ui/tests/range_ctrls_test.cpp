// The track bar's and the progress bar's own state, with no window.
#include <gtest/gtest.h>

#include "platform/ui/range_ctrls.h"

TEST(RangeControls, PositionsStayInTheRangeAndEveryChangeIsTold) {
    TTrackBar bar(nullptr);
    int changes = 0;
    bar.OnChange = [&changes](TComponent*) { ++changes; };
    bar.SetRange(0, 100);
    bar.SetPosition(40);
    bar.SetPosition(40);  // no change, nothing told
    EXPECT_EQ(changes, 1);
    bar.SetPosition(250);
    EXPECT_EQ(bar.Position(), 100);
    bar.SetRange(0, 50);  // the position follows the range down
    EXPECT_EQ(bar.Position(), 50);
    EXPECT_EQ(changes, 3);
    bar.SetRange(20, 10);  // a maximum below the minimum is the minimum
    EXPECT_EQ(bar.Max(), 20);
    EXPECT_EQ(bar.Position(), 20);

    TProgressBar progress(nullptr);
    progress.SetPosition(-5);
    EXPECT_EQ(progress.Position(), 0);
    progress.SetRange(0, 10);
    progress.SetPosition(70);
    EXPECT_EQ(progress.Position(), 10);
}
