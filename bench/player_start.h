// Starts the process's shared player before any benchmark is timed: its
// start-up (the browser, the player's wasm) belongs to no measurement. A
// player that cannot start is said on stderr; the benchmarks that need it
// then skip with the reason.
#pragma once

#include <cstdio>

#include "platform/player/player_harness.h"

inline void StartSharedPlayer() {
    if (!TPlayerHarness::Available()) return;
    try {
        TPlayerHarness::Shared();
    } catch (const EPlayerError& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
}
