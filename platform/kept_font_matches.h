// The font look-ups one start keeps for the next (see
// ExpectFontConfiguration in fonts.h), as a text file: what they were made
// from (each file and folder of the configuration, each face file found,
// stamped with its time and size, and the variables that steer fontconfig)
// and what they found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TKeptFontStamp {
    std::string Path;
    // Nanoseconds of the last change and the size; both -1 for a path that
    // was not there.
    int64_t Time = -1;
    int64_t Size = -1;
    bool operator==(const TKeptFontStamp&) const = default;
};

struct TKeptFontMatch {
    std::string Name;
    bool Bold = false, Italic = false;
    uint8_t Charset = 0;
    std::string File;
    int Index = 0;
    bool operator==(const TKeptFontMatch&) const = default;
};

struct TKeptFontMatches {
    std::string Context;
    std::vector<TKeptFontStamp> Stamps;
    std::vector<TKeptFontMatch> Matches;
    bool operator==(const TKeptFontMatches&) const = default;
};

// The file's text; empty when something cannot be written in it (a tab or
// a line break in a name, a path or the context, a path not absolute).
std::string WriteKeptFontMatches(const TKeptFontMatches& kept);
// Reads such a text; false, with kept emptied, for anything else.
bool ReadKeptFontMatches(std::string_view text, TKeptFontMatches& kept);
// A file or folder as it is now.
TKeptFontStamp StampOf(const std::string& path);
