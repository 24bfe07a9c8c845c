// Runs the window thread's message queue from a test.
#pragma once

#include <chrono>
#include <thread>

#include "platform/ui/application.h"

namespace imaging_test {

// Runs the queue until done() or the deadline; false on the deadline.
template <class TDone>
bool PumpUntil(TDone done, int seconds = 120) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Application().ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Application().ProcessMessages();
    return true;
}

}  // namespace imaging_test
