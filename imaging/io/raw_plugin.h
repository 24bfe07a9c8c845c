// The camera RAW decoder's plug-in (libtw_raw.so, platform/plugin.h): LibRaw
// is loaded with the first RAW file identified or read, not with the
// program. ie_raw.cpp reads metadata and makes the picture; the plug-in only
// runs the decoder over the file's bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The file's bytes as the decoder reads them, from offset 0 to Size().
class TRawSource {
public:
    virtual ~TRawSource() = default;
    // Bytes read (0 at the end).
    virtual int64_t Read(void* buffer, int64_t bytes) = 0;
    // To an offset within 0..Size().
    virtual void Seek(int64_t offset) = 0;
    virtual int64_t Tell() = 0;
    virtual int64_t Size() = 0;
};

struct TRawSettings {
    unsigned MaxMemoryMB = 2048;
    bool FourColorRGB = false, AutoWB = false, CameraWB = false, HalfSize = false;
    // Asked between the decoder's stages: true stops it.
    std::function<bool()> Aborting;
};

struct TRawInfo {
    std::string Make, Model, Model2;
    int32_t Width = 0, Height = 0, RawWidth = 0, RawHeight = 0;
    // The colour filter pattern (0: not a Bayer sensor).
    uint32_t Filters = 0;
};

// A pixel of the decoded picture.
using TRawPixel = uint16_t[4];

// The calls return 0 or the decoder's code of what failed (ErrorText names it).
class TRawDecoder {
public:
    virtual ~TRawDecoder() = default;
    virtual int Open(TRawSource& source) = 0;
    virtual TRawInfo Info() const = 0;
    // Unpacks the raw data and makes the picture: linear 16-bit red, green,
    // blue (and a fourth channel) for each pixel.
    virtual int Decode() = 0;
    virtual TRawPixel* Image() = 0;
    virtual int32_t ImageWidth() const = 0;
    virtual int32_t ImageHeight() const = 0;
};

// The table the plug-in's entry (tw_rawEntry) gives.
struct TRawPlugin {
    std::unique_ptr<TRawDecoder> (*Make)(const TRawSettings& settings);
    std::string (*ErrorText)(int code);
};
