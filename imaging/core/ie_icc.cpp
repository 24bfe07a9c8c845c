/*
 * Opens ICC profiles with LittleCMS and converts runs of pixels between two of them. Loading goes
 * through Clear and then OpenProfile, which hands the raw bytes to the engine and picks two texts
 * out of them; LoadSRGB takes a profile the engine builds itself. Transform widens the source
 * pixels to four 16-bit words each, runs the cached engine transform and narrows the result into
 * the output. A transform is tied to the open profile, so closing the profile deletes the
 * transform first.
 */
#include "imaging/core/ie_icc.h"

#include <lcms2.h>
#include <lcms2_plugin.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/plugin.h"

// LittleCMS is loaded with the first profile used (most starts use none):
// LCMS(cmsDoTransform)(...) calls its function.
#define LCMS(function) TW_SYSTEM_LIBRARY_FUNCTION("liblcms2.so.2", "Colour profiles (LittleCMS)", function)

namespace {

// LittleCMS takes its memory (a profile's tags, a transform's tables) on
// the C++ heap, through a context of its own: what a load makes of a
// profile is held against it by the work budget's hook.
void* ProfileAllocate(cmsContext, cmsUInt32Number size) { return ::operator new(size, std::nothrow); }
void ProfileFree(cmsContext, void* block) { ::operator delete(block); }
void* ProfileReallocate(cmsContext, void* block, cmsUInt32Number size) {
    // The C++ heap has no resize, so the block is moved. The old size is not passed in, and
    // malloc_usable_size bounds the copy: growing from 24 usable bytes to 64 copies 24, shrinking
    // to 16 copies 16. On failure the old block stays valid, as with realloc.
    void* moved = ::operator new(size, std::nothrow);
    if (!moved) return nullptr;
    if (block) {
        std::memcpy(moved, block, std::min<size_t>(malloc_usable_size(block), size));
        ::operator delete(block);
    }
    return moved;
}

cmsContext ProfileContext() {
    // Static like the context, which is created on first use and shared by the profiles and
    // transforms made here. The null entries are optional: LittleCMS falls back on versions built
    // from the three given functions.
    static cmsPluginMemHandler memory{{cmsPluginMagicNumber, 2000, cmsPluginMemHandlerSig, nullptr},
                                      &ProfileAllocate, &ProfileFree, &ProfileReallocate, nullptr, nullptr, nullptr};
    static const cmsContext context = LCMS(cmsCreateContext)(&memory, nullptr);
    return context;
}

// The colour type each format is widened to: 16 bits a channel, four
// channels a pixel, as the work buffers of Transform hold them.
cmsUInt32Number EngineFormat(int32_t format) {
    // Colour channels plus extra ones come to four words in each case, 8 bytes a pixel: gray is 1
    // + 3, Lab 3 + 1. The 0 for an unknown format keeps Transform from creating a transform.
    switch (format) {
        case 0: case 1: case 6: case 7: return TYPE_RGBA_16;
        case 2: case 3: return TYPE_CMYK_16;
        case 4: return TYPE_Lab_16 | EXTRA_SH(1);
        case 5: return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(2) | EXTRA_SH(3);
        case 8: return COLORSPACE_SH(PT_MCH3) | CHANNELS_SH(3) | BYTES_SH(2) | EXTRA_SH(1);
        default: return 0;
    }
}

uint32_t ReadBE32(const uint8_t* p) {
    // The bytes are widened to unsigned before the shift, so a first byte of 0x80 or more does not
    // overflow an int. 00 00 01 2C gives 300.
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// A NUL-terminated text of fewer than 1000 characters inside the raw bytes.
std::string TextAt(const std::vector<uint8_t>& raw, int64_t offset) {
    if (offset < 0 || offset >= static_cast<int64_t>(raw.size())) return {};
    std::string text;
    for (int64_t i = offset; i < static_cast<int64_t>(raw.size()) && raw[i] != 0; ++i) {
        text.push_back(static_cast<char>(raw[i]));
        // A text that reaches 1000 characters is dropped whole, not cut.
        if (text.size() >= 1000) return {};
    }
    return text;
}

}  // namespace

TIEICC::~TIEICC() { Clear(); }

void TIEICC::LoadFromBuffer(const uint8_t* data, int32_t length) {
    Clear();
    if (data && length > 0) raw_.assign(data, data + length);
    OpenProfile();
}

void TIEICC::Assign(const TIEICC* source) {
    // Clear would empty the very bytes about to be copied.
    if (source == this) return;
    Clear();
    if (source) raw_ = source->raw_;
    OpenProfile();
}

void TIEICC::LoadSRGB() {
    Clear();
    profile_ = LCMS(cmsCreate_sRGBProfileTHR)(ProfileContext());
}

void TIEICC::OpenProfile() {
    if (!raw_.empty())
        profile_ = LCMS(cmsOpenProfileFromMemTHR)(ProfileContext(), raw_.data(), static_cast<cmsUInt32Number>(raw_.size()));
    ReadTexts();
}

void TIEICC::FreeTransform() {
    if (transform_) {
        LCMS(cmsDeleteTransform)(static_cast<cmsHTRANSFORM>(transform_));
        // Set only when a transform really existed, so closing a profile that was not used leaves
        // the flag alone.
        applied_ = true;
    }
    transform_ = nullptr;
}

void TIEICC::CloseProfile() {
    FreeTransform();
    if (profile_) LCMS(cmsCloseProfile)(static_cast<cmsHPROFILE>(profile_));
    profile_ = nullptr;
    inputFormat_ = outputFormat_ = intent_ = flags_ = 0;
}

void TIEICC::Clear() {
    CloseProfile();
    raw_.clear();
    // Must follow CloseProfile, whose FreeTransform may have just set the flag.
    applied_ = false;
    copyright_.clear();
    description_.clear();
}

void TIEICC::SaveToStream(TStream& stream, bool bytesOnly) const {
    if (!bytesOnly) {
        auto length = static_cast<uint32_t>(raw_.size());
        // The length goes out low byte first whatever the machine: 560 is written as 30 02 00 00.
        uint8_t le[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                         static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
        stream.WriteBuffer(le, 4);
    }
    if (!raw_.empty()) stream.WriteBuffer(raw_.data(), static_cast<int64_t>(raw_.size()));
}

void TIEICC::ReadTexts() {
    copyright_.clear();
    description_.clear();
    const auto size = static_cast<int64_t>(raw_.size());
    if (size <= 132) return;
    auto count = static_cast<int32_t>(ReadBE32(&raw_[128]));
    if (count < 0 || count > 1000) return;
    for (int32_t i = 0; i < count; ++i) {
        // The tag table starts at byte 132, after the 128-byte header and the tag count. Each
        // entry holds a signature, an offset and a length of 4 bytes each, so entry 2 starts at
        // 156.
        int64_t entry = 132 + int64_t{i} * 12;
        if (entry + 12 > size) return;
        auto offset = static_cast<int32_t>(ReadBE32(&raw_[entry + 4]));
        auto length = static_cast<int32_t>(ReadBE32(&raw_[entry + 8]));
        if (offset < 0 || length < 0 || offset > size || length > size) return;
        if (length >= 1000) continue;
        // The text follows the tag's 4-byte type and 4 reserved bytes; a description has a 4-byte
        // character count as well, hence 12. These sums may pass the end of the bytes, which
        // TextAt answers with an empty text.
        if (std::memcmp(&raw_[entry], "cprt", 4) == 0) copyright_ = TextAt(raw_, int64_t{offset} + 8);
        if (std::memcmp(&raw_[entry], "desc", 4) == 0) description_ = TextAt(raw_, int64_t{offset} + 12);
    }
}

bool TIEICC::Transform(TIEICC& destination, int32_t inputFormat, int32_t outputFormat, int32_t intent,
                       int32_t flags, const void* source, void* output, int32_t count) {
    if (!(transform_ && inputFormat == inputFormat_ && outputFormat == outputFormat_ && intent == intent_ &&
          flags == flags_)) {
        FreeTransform();
        cmsUInt32Number in = EngineFormat(inputFormat), out = EngineFormat(outputFormat);
        if (profile_ && destination.profile_ && in && out)
            transform_ = LCMS(cmsCreateTransformTHR)(ProfileContext(), static_cast<cmsHPROFILE>(profile_), in,
                                            static_cast<cmsHPROFILE>(destination.profile_), out,
                                            INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_BLACKPOINTCOMPENSATION);
        // The key is stored even when no transform could be made. The next call still tries again,
        // because the test above also needs transform_ to be set.
        inputFormat_ = inputFormat, outputFormat_ = outputFormat, intent_ = intent, flags_ = flags;
    }
    // With a count of 0 the call prepares the transform and tells whether there is one, without
    // touching source or output.
    if (!transform_ || count <= 0) return transform_ != nullptr;
    std::vector<uint16_t> wide(static_cast<size_t>(count) * 4, 0), result(static_cast<size_t>(count) * 4, 0);
    auto* in = static_cast<const uint8_t*>(source);
    for (int32_t i = 0; i < count; ++i) {
        uint16_t* w = &wide[static_cast<size_t>(i) * 4];
        switch (inputFormat) {
            case 1:
                // Multiplying by 257 spreads a byte over the full 16-bit range: 255 becomes 65535
                // and 128 becomes 0x8080. The index 2 - k turns BGR into RGB.
                for (int k = 0; k < 3; ++k) w[k] = static_cast<uint16_t>(in[i * 3 + 2 - k] * 257);
                break;
            case 2:
                // Inverted CMYK stores full ink as 0, which becomes 65535 here.
                for (int k = 0; k < 4; ++k) w[k] = static_cast<uint16_t>((255 - in[i * 4 + k]) * 257);
                break;
            case 3:
                for (int k = 0; k < 4; ++k) w[k] = static_cast<uint16_t>(in[i * 4 + k] * 257);
                break;
            case 5: w[0] = static_cast<uint16_t>(in[i] * 257); break;
            case 6:
                for (int k = 0; k < 3; ++k) w[k] = static_cast<uint16_t>(in[i * 6 + 2 * k] | in[i * 6 + 2 * k + 1] << 8);
                break;
            case 7:
                for (int k = 0; k < 3; ++k) w[k] = static_cast<uint16_t>(in[i * 6 + 2 * k] << 8 | in[i * 6 + 2 * k + 1]);
                break;
            // Formats 0, 4 and 8 come here, three bytes a pixel in channel order. An unknown
            // format has no transform and has already returned.
            default:
                for (int k = 0; k < 3; ++k) w[k] = static_cast<uint16_t>(in[i * 3 + k] * 257);
                break;
        }
    }
    LCMS(cmsDoTransform)(static_cast<cmsHTRANSFORM>(transform_), wide.data(), result.data(),
                   static_cast<cmsUInt32Number>(count));
    auto* out = static_cast<uint8_t*>(output);
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t* r = &result[static_cast<size_t>(i) * 4];
        if (outputFormat == 1) {
            // The high byte undoes the widening by 257, so 0x8080 gives 0x80 again, and 2 - k puts
            // blue first.
            for (int k = 0; k < 3; ++k) out[i * 3 + k] = static_cast<uint8_t>(r[2 - k] >> 8);
        } else if (outputFormat == 2) {
            for (int k = 0; k < 4; ++k) out[i * 4 + k] = static_cast<uint8_t>((r[k] >> 8) ^ 0xFF);
        }
    }
    return true;
}
