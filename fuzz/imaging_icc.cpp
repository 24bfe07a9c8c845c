// ICC profiles as JPEG, TIFF and PSD files carry them: the input is the
// profile, read as the readers hand it to the parameters, and as the APP2
// chunks of a JPEG file, joined again by the JPEG reader; pixels of every
// colour kind are then converted through it.
#include <algorithm>

#include "fuzz/fuzz_input.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_jpeg.h"

namespace {

// A JPEG file of APP2 "ICC_PROFILE" chunks holding the bytes, then its end.
std::vector<uint8_t> JpegCarrying(const uint8_t* data, size_t size) {
    constexpr size_t kChunk = 65519;
    const size_t count = std::max<size_t>(1, (size + kChunk - 1) / kChunk);
    std::vector<uint8_t> file = {0xFF, 0xD8};
    for (size_t i = 0; i < count && i < 255; ++i) {
        const size_t length = std::min(kChunk, size - std::min(size, i * kChunk));
        const size_t field = length + 16;
        file.insert(file.end(), {0xFF, 0xE2, static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field)});
        const char tag[] = "ICC_PROFILE";
        file.insert(file.end(), tag, tag + sizeof tag);
        file.push_back(static_cast<uint8_t>(i + 1));
        file.push_back(static_cast<uint8_t>(count));
        file.insert(file.end(), data + i * kChunk, data + i * kChunk + length);
    }
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
}

void Convert(TIOParamsVals& params) {
    uint8_t source[8 * 8], target[8 * 8];
    for (size_t i = 0; i < sizeof source; ++i) source[i] = static_cast<uint8_t>(i * 37);
    for (TIEColorKind kind : {iecRGB, iecBGR, iecCMYK, iecCIELab, iecRGB48, iecYCbCr}) {
        IEConvertColorRow(source, kind, target, &params, 4, iecBGR);
        IEConvertColorRow(source, iecBGR, target, &params, 4, kind);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    try {
        TIOParamsVals params;
        params.GetInputICCProfile().LoadFromBuffer(data, static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)));
        volatile size_t sink = params.GetInputICCProfile().Description().size();
        (void)sink;
        Convert(params);
    } catch (const Exception&) {
    }
    try {
        TMemoryStream jpeg(JpegCarrying(data, size));
        TIOParamsVals params;
        IEReadJPEGICCProfile(jpeg, params);
        Convert(params);
    } catch (const Exception&) {
    }
    return 0;
}
