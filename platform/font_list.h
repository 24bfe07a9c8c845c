// The installed fonts a user picks from, over fontconfig.
#pragma once

#include <string>
#include <vector>

// The family names of the installed faces with outlines (the application's
// own font folders included), each once, sorted without regard to case.
std::vector<std::string> InstalledFontFamilies();
