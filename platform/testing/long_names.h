// File names at the file system's limit, for the tests of what writes files.
#pragma once

#include <string>

// A name of `bytes` bytes: as many of unit (one character, in UTF-8) as fit
// before the extension, the rest padded with 'x'.
inline std::string NameOfBytes(const std::string& unit, const std::string& extension, size_t bytes) {
    std::string name;
    while (name.size() + unit.size() + extension.size() <= bytes) name += unit;
    while (name.size() + extension.size() < bytes) name += 'x';
    return name + extension;
}
