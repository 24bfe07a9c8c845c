// The keyboard's active layout group comes with the window system's key
// events: after a key typed in the second layout of "us,ru", shortcut texts
// name the Russian key.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <cstdlib>

#include "platform/keyboard_layout.h"
#include "platform/ui/qt/qt_testing.h"

TEST(QtKeyboardGroup, AKeyOfTheWindowSystemTellsTheLayoutInForce) {
    ASSERT_TRUE(QtTesting::Running());
    setenv("XKB_DEFAULT_LAYOUT", "us,ru", 1);
    QWidget widget;
    auto press = [&](quint32 state, quint32 scanCode) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, scanCode, 0, state, QStringLiteral("a"));
        QCoreApplication::sendEvent(&widget, &key);
    };
    press(0, 38);
    EXPECT_EQ(KeyboardLayoutName(), "us");
    EXPECT_EQ(KeyboardLayoutKeyText('A'), u"A");
    // Group 2 (the second layout) in bits 13-14 of the key's state.
    press(1u << 13, 38);
    EXPECT_EQ(KeyboardLayoutName(), "ru");
    EXPECT_EQ(KeyboardLayoutKeyText('A'), u"\u0424");
    // A key a program made up (no scan code) changes nothing.
    press(0, 0);
    EXPECT_EQ(KeyboardLayoutName(), "ru");
    press(0, 38);
    EXPECT_EQ(KeyboardLayoutName(), "us");
    unsetenv("XKB_DEFAULT_LAYOUT");
}
