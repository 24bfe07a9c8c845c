// Windows metafiles of the 16-bit format (with or without the placeable
// header), turned into an enhanced metafile that draws the same picture, so
// that one player serves both kinds; and TMetafile, the toolkit's metafile
// object over either kind.
//
// The conversion keeps what a raster player draws: the mapping (window
// origin and extent; the viewport is the player's), pens, brushes (pattern
// brushes too), fonts, lines, polygons, poly-polygons, rectangles, rounded
// rectangles, ellipses, arcs, chords, pies, text, pixels, flood fills,
// blits of the brush, of device-independent bitmaps and of two-colour or
// true-colour device bitmaps, regions (filled, painted, framed, inverted and
// selected as the clip, each turned into a path of its rectangles), clip
// rectangles and the state records (colours, modes, text alignment, saved
// states). Palettes are left out; their objects still take their places in
// the object table so that later indexes stay right. Drawing records that
// are left out (device bitmaps of palette indexes) are named in the
// conversion's list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emf.h"
#include "platform/stream.h"

// True when the bytes start like a Windows metafile (placeable or not).
bool IsWindowsMetafile(const uint8_t* data, size_t size);

// The enhanced metafile that plays the Windows metafile. A placeable file's
// box and units give the picture's size; a plain one takes the window its
// records set, one unit a pixel. EMetafileError for a damaged header, a
// record that does not fit the file, or a picture without a size.
// leftOut, when given, receives what drawing records were left out, one
// entry a kind ("META_FILLREGION x2").
std::vector<uint8_t> WindowsMetafileToEmf(const uint8_t* data, size_t size,
                                          std::vector<std::string>* leftOut = nullptr);

// A picture of either kind. The size is in screen pixels (96 per inch),
// starting from the picture's own and settable before drawing.
class TMetafile {
public:
    // EMetafileError when the bytes are neither kind or are damaged.
    void LoadFromBytes(std::vector<uint8_t> bytes);
    void LoadFromStream(TStream& stream);
    void LoadFromFile(const std::string& fileName);

    bool Enhanced() const { return enhanced_; }
    bool Empty() const { return emf_.Empty(); }
    // The enhanced form (converted for a Windows metafile).
    const TEnhMetafile& Emf() const { return emf_; }

    // The drawing records of a Windows metafile its conversion left out.
    const std::vector<std::string>& LeftOut() const { return leftOut_; }

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    void SetWidth(int32_t width) { width_ = width; }
    void SetHeight(int32_t height) { height_ = height; }

private:
    TEnhMetafile emf_;
    void LoadNamed(std::vector<uint8_t> bytes, const std::string& name);
    bool enhanced_ = true;
    std::vector<std::string> leftOut_;
    int32_t width_ = 0, height_ = 0;
};
