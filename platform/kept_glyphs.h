// The glyphs a start's first screen drew, kept in the user's cache for the
// next start (see TCanvas::KeepGlyphsIn), so that it draws them without
// rasterising them again: the program and the renderer they were drawn
// with, and for each face (its file, the face in it, the synthetic styles)
// the file's stamp and the glyphs by em and character.
//
// The file is binary: a line of header, then little-endian integers and
// strings of a length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts.h"
#include "platform/kept_font_matches.h"

struct TKeptGlyph {
    int32_t Em = 0;
    char32_t Code = 0;
    TGlyphBitmap Bitmap;
    bool operator==(const TKeptGlyph&) const = default;
};

struct TKeptGlyphFace {
    std::string File;
    int32_t Index = 0;
    bool Bold = false, Italic = false;
    // The face file as it was when the glyphs were drawn.
    TKeptFontStamp Stamp;
    std::vector<TKeptGlyph> Glyphs;
    bool operator==(const TKeptGlyphFace&) const = default;
};

struct TKeptGlyphs {
    // The program that drew them and the renderer it drew with (a name, a
    // version and its library's stamp): glyphs of another are not taken.
    TKeptFontStamp Program;
    std::string Renderer;
    std::vector<TKeptGlyphFace> Faces;
    bool operator==(const TKeptGlyphs&) const = default;
};

// The file's bytes; empty when something cannot be written in it (a path
// not absolute, an em or a glyph out of the bounds the reader takes, a
// coverage of another size than the glyph's).
std::string WriteKeptGlyphs(const TKeptGlyphs& kept);
// Reads such bytes; false, with kept emptied, for anything else.
bool ReadKeptGlyphs(std::string_view bytes, TKeptGlyphs& kept);
