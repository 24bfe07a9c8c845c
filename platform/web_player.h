// The web build of the player, which the preview plays movies in and
// published pages load beside their movie: where its files are.
#pragma once

#include <string>

// The folder holding the player's web build (ruffle.js beside its scripts
// and wasm): $TW_RUFFLE_DIR, "ruffle" beside the program, else the one the
// build found; empty when none holds ruffle.js.
std::string WebPlayerFolder();
