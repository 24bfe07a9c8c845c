// Which installed font file stands in for a face asked for by name, shared
// by the font layer (which opens it) and the canvas (which keeps one face
// a file, however many names fall back on it).
#pragma once

#include <cstdint>
#include <string>

#include "platform/fonts.h"

// The file (and face index within it) that TPlatformFont::Open takes for
// the request; false when no face at all can stand in.
bool MatchFontFile(const std::string& faceName, bool bold, bool italic, std::string& file, int& index,
                   uint8_t charset = kDefaultCharset);

// The family of an installed face that has a glyph for the character, the
// one nearest the named face (weight and slant too); empty when no face has
// one. Text drawn in one face falls back on it for a character that face
// lacks.
std::string FamilyWithGlyph(char32_t code, const std::string& faceName, bool bold, bool italic);
