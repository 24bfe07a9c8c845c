// Video files read one frame after the other as 24-bit pictures: the
// stand-in for the original platform's media graphs, with FFmpeg's
// libraries underneath (any container and codec they know).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/bitmap.h"

class TVideoFile {
public:
    // Opens the file's first video stream; raises Exception with the reason
    // when the file cannot be read or holds no video.
    explicit TVideoFile(const std::string& fileName);
    // The same from bytes in memory (the caller keeps them alive while the
    // object lives); name only serves the messages.
    TVideoFile(const uint8_t* data, size_t size, const std::string& name);
    ~TVideoFile();
    TVideoFile(const TVideoFile&) = delete;
    TVideoFile& operator=(const TVideoFile&) = delete;

    int32_t Width() const;
    int32_t Height() const;
    // Milliseconds a frame is shown (40 when the file does not say).
    double FrameDuration() const;
    // Frames a second as a fraction (25 / 1 when the file does not say).
    int32_t RateNumerator() const;
    int32_t RateDenominator() const;
    // Bits of a coded pixel as the container gives them (0 when unknown).
    int32_t CodedBitsPerPixel() const;
    // The name of the coded pixel layout ("yuv420p", "bgr24", ...).
    std::string PixelFormatName() const;
    // The whole length in milliseconds (0 when unknown).
    int64_t Duration() const;
    // Frames of a 1-bit stream come as pf1bit pictures with the stream's
    // two colours as their palette (off, the default: pf24bit like all).
    void SetKeepOneBit(bool keep);
    // Decodes the next frame into picture (pf24bit, Width x Height); false
    // after the last one.
    bool ReadFrame(TBitmap& picture);
    // Back to the first frame.
    void Rewind();

    // The number of frames of the stream. The first call reads the file's
    // packets once (no decoding) to learn where each frame lies.
    int64_t FrameCount();
    // Start of frame index in 100-nanosecond units from the first frame.
    int64_t FrameStart(int64_t index);
    // The frame shown at a time (100-nanosecond units from the first frame):
    // the last one starting at or before it.
    int64_t FrameAt(int64_t time);
    // Decodes frame index (counted from 0) into picture; false when the
    // stream has no such frame or it cannot be decoded. Reading on from
    // there with ReadFrame gives the frames after it.
    bool SeekFrame(int64_t index, TBitmap& picture);
    // The frame ReadFrame or SeekFrame gave last (-1 before the first).
    int64_t Position() const;

    // Frames the decoders of every video file have made since the process
    // started, those decoded only to reach another included: what playing or
    // seeking through a film costs, told apart from what it shows.
    static int64_t FramesDecoded();

private:
    struct TState;
    std::unique_ptr<TState> state_;
    void Open(const std::string& name);
    void BuildIndex();
};
