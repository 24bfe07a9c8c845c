// The video layer's plug-in (libtw_video.so, platform/plugin.h): FFmpeg's
// libraries are loaded with the first video file opened, not with the
// program. TVideoFile forwards to a stream of the plug-in; the plug-in's
// streams are TVideoFile's own implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/bitmap.h"
#include "platform/work_budget.h"

// What TVideoFile offers (video_file.h says what each does).
class TVideoStream {
public:
    virtual ~TVideoStream() = default;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual double FrameDuration() const = 0;
    virtual int32_t RateNumerator() const = 0;
    virtual int32_t RateDenominator() const = 0;
    virtual int32_t CodedBitsPerPixel() const = 0;
    virtual std::string PixelFormatName() const = 0;
    virtual int64_t Duration() const = 0;
    virtual void SetKeepOneBit(bool keep) = 0;
    virtual bool ReadFrame(TBitmap& picture) = 0;
    virtual void Rewind() = 0;
    virtual int64_t FrameCount() = 0;
    virtual int64_t FrameStart(int64_t index) = 0;
    virtual int64_t FrameAt(int64_t time) = 0;
    virtual bool SeekFrame(int64_t index, TBitmap& picture) = 0;
    virtual int64_t Position() const = 0;
};

// The table the plug-in's entry (tw_videoEntry) gives.
struct TVideoPlugin {
    std::unique_ptr<TVideoStream> (*OpenFile)(const std::string& fileName);
    std::unique_ptr<TVideoStream> (*OpenMemory)(const uint8_t* data, size_t size, const std::string& name);
    // The plug-in's own ExchangeCurrentWorkBudget: every call into a stream
    // runs under the program's load (TPluginWorkBudget).
    TPluginWorkBudget::TExchange ExchangeBudget;
    int64_t (*FramesDecoded)();
};
