// GIF files for the image library: a reader that returns one frame of a
// GIF87a/GIF89a stream (chosen by GifImageIndex) at the frame's own size with
// its parameters, palette and an optional 8-bit transparency mask; a writer
// of single-frame files; and a frame counter that can drop a frame from a
// file. The LZW coding goes through the parameters' GifLZWDecompress and
// GifLZWCompress (or the unit's hooks). The reader never composes frames:
// the input/output component does that on the logical screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/ie_format_filter.h"

class TIEBitmap;
class TIEMask;

// Reads from the stream's position. frameCount gets the number of image
// descriptors met; the bitmap gets frame GifImageIndex (an index at or past
// the last frame leaves it untouched). The mask gets the frame's
// transparency (255 opaque, 0 transparent), or is reset when the frame has
// no transparent pixel; an existing mask object is reused. paramsOnly skips
// pixels and mask, noMask only the mask. Bad data sets the abort flag.
void IEReadGIFStream(TStream& stream, TIEBitmap& bitmap, int32_t& frameCount, TIOParamsVals& params,
                     TIEProgressRec& progress, bool paramsOnly, std::unique_ptr<TIEMask>& mask, bool noMask);

// Writes a complete one-frame GIF at the stream's position: BitsPerSample
// (1..8) gives the colour depth; a bitmap with an alpha channel (above 1 bit)
// reserves the last palette entry for its transparent pixels.
void IEWriteGIFStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);
void IEWriteGIFFile(const std::string& fileName, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);

// One frame of an animation: its picture and the parameters that place and
// time it (both the caller's).
struct TIEGIFFrame {
    TIEBitmap* Bitmap = nullptr;
    TIOParamsVals* Params = nullptr;
};

// Writes the frames as one animated GIF through the GIF picture classes'
// writer. Each frame's colours come as a lone frame's do (BitsPerSample,
// the reserved transparent entry of a picture with alpha); the first
// frame's table is the global one and names the background. A frame is
// placed at GifXPos, GifYPos and timed by GifDelayTime and GifAction, with
// its transparent colour when GifFlagTranspColor is set. The logical screen
// is the first frame's GifWinWidth x GifWinHeight, widened to hold every
// frame; the first frame carries the loop extension (loopCount, 0 forever)
// and its GifComments. Interlacing is kept on the first frame only (a frame
// with its own table is written row by row). No frames, a picture a GIF
// cannot hold or a short write set the abort flag.
void IEWriteGIFFramesStream(TStream& stream, const std::vector<TIEGIFFrame>& frames, int32_t loopCount,
                            TIEProgressRec& progress);

// The number of frames of a GIF file, leaving out frame dropIndex (-1 drops
// nothing); with rewrite the file is replaced by the copy without it (only
// when the whole file was walked). 0 for a file that is not a GIF. A frame
// ends with an image that has a graphic control extension before it, and
// holds the images without one before that (unless one of them would hide
// another of the frame whole: then it starts a frame of its own).
int32_t IEGIFFrameCount(const std::string& fileName, int32_t dropIndex, bool rewrite);


// What the input/output component loads: frames 0 to GifImageIndex read one
// by one and composed on the logical screen as a viewer shows the animation
// at that frame (disposal 2 clears a frame's area to the background, 3
// restores what lay under it); the canvas starts transparent, so the bitmap
// gets an alpha channel where no frame covers it. Frames are made of images
// as IEGIFFrameCount counts them; what reaches past the screen is cut off. A lone frame that fills the screen is returned as read. The
// parameters end with those of the frame asked for, ImageCount with the
// number of frames, and Width and Height with the screen's size. A file
// without an image fails, and so does a screen of more than 16 Mpx that its
// images reach less than a sixteenth of (a damaged header, not a picture).
//
// With a composition, what a read leaves is kept for the next read of the
// same source: its walk of the file, and the screen as the frame read
// leaves it for the frame after it, with what lay under the images drawn
// last (as much as a screen's bytes). Frames read in order are then each
// drawn on the one before, so reading every frame costs each image once; a
// frame a little before the kept screen takes the images after it back,
// and one farther back is composed from the start again. A screen is kept
// only where composing it again would cost more than the screen (images
// covering less of it than its size are composed anew, and the screen
// becomes the picture).
class TIEGIFComposition;
void IEReadGIFComposedStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                             bool paramsOnly, TIEGIFComposition* composition = nullptr);

class TIEGIFComposition {
public:
    TIEGIFComposition();
    ~TIEGIFComposition();
    TIEGIFComposition(const TIEGIFComposition&) = delete;
    TIEGIFComposition& operator=(const TIEGIFComposition&) = delete;
    // Names what the reads are of (a file's name, size and time, say): a
    // different name forgets what was kept.
    void Follow(const std::string& source);
    // Whether a screen is kept for the next read: none after a read that
    // composed its frame anew and kept nothing (as a read without a
    // composition does).
    bool KeepsScreen() const;

private:
    friend void IEReadGIFComposedStream(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressRec&, bool,
                                        TIEGIFComposition*);
    struct TKept;
    std::string source_;
    std::unique_ptr<TKept> kept_;
};
