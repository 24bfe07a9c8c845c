// Timers on Qt: a timer made and given its handler in a Qt callback, outside
// any pass of the toolkit's loop, ticks without anything else waking the loop.
#include <gtest/gtest.h>

#include <QTimer>

#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/qt/qt_testing.h"

TEST(QtTimer, AHandlerAssignedOutsideAPassOfTheLoopStartsTheTimer) {
    ASSERT_TRUE(QtTesting::Running());
    QtTesting::ProcessEvents(0);
    std::unique_ptr<TTimer> timer;
    int ticks = 0;
    // The interval first, the handler after it: the order in which a
    // library timer sets itself up.
    QTimer::singleShot(0, [&] {
        timer = std::make_unique<TTimer>(nullptr);
        timer->SetInterval(10);
        timer->OnTimer = [&](TComponent*) { ++ticks; };
    });
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return ticks >= 3; }, 2000)) << ticks << " ticks";

    // Taking the handler away stops the ticks; giving one back starts them.
    timer->OnTimer = nullptr;
    QtTesting::ProcessEvents(50);
    const int stopped = ticks;
    QtTesting::ProcessEvents(100);
    EXPECT_EQ(ticks, stopped);
    QTimer::singleShot(0, [&] { timer->OnTimer = [&](TComponent*) { ++ticks; }; });
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return ticks >= stopped + 2; }, 2000));
}
