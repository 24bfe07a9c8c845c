// Appending captured bitmaps as the frames of an animated GIF: the looping
// extension on the first frame, a delay on every frame and, when asked, the
// palette index of a transparent colour; in memory, or written to a stream
// frame by frame as they come.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pictures/gif_image.h"
#include "platform/stream.h"

// The palette index of colour (a toolkit colour, 0x00BBGGRR) that some pixel
// of the frame uses, else -1.
int FindUsedPaletteIndex(TGIFSubImage& frame, uint32_t color);

// Appends bitmap as a frame with a graphic control extension of delayMs div
// 10 hundredths (and a loop extension of loopCount, 0 = forever, on frame 0);
// transparentColor -1 means none. Returns the new frame's index.
int AddGifFrame(TGIFImage& gif, const TBitmap& bitmap, int64_t transparentColor, int loopCount, int delayMs);

// An animated GIF written to a stream as its frames come, so that only the
// frame being added is ever in memory: the header goes out with the first
// frame, each frame (converted with the settings of the image given, with
// the extensions AddGifFrame gives) as it is added, the trailer at Finish.
// The image holds no frame between two calls. A frame whose pixels are those
// of the frame before (a movie holding still) is not converted again: the
// same conversion would give the same bytes, which go out again under the
// frame's own delay.
class TGIFFrameWriter {
public:
    TGIFFrameWriter(TGIFImage& settings, TStream& stream);
    ~TGIFFrameWriter();

    void AddFrame(const TBitmap& bitmap, int64_t transparentColor, int loopCount, int delayMs);
    // Writes the trailer; a file without frames cannot be finished.
    void Finish();
    int Count() const { return count_; }

private:
    // Whether bitmap holds the pixels of the last frame kept in last_.
    bool SameAsLast(const TBitmap& bitmap) const;

    TGIFImage& gif_;
    TStream& stream_;
    int count_ = 0;
    // The last frame after the first (whose picture may lean on the header's
    // colour table): its pixels row after row, its control extension and
    // the bytes of its picture.
    std::vector<uint8_t> last_;
    int64_t lastTransparentColor_ = -1;
    int lastWidth_ = 0, lastHeight_ = 0;
    TPixelFormat lastFormat_ = TPixelFormat::pf24bit;
    std::unique_ptr<TGIFGraphicControlExtension> lastControl_;
    std::vector<uint8_t> lastImage_;
};
