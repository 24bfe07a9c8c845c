// Every outside library that decodes bytes from outside, with a bomb of its
// kind (a few bytes that ask it for far more than they can back) run under
// the work budget of those bytes: each is refused, or costs no more memory
// than the budget allows, and the budget sees what the library takes,
// whichever way that library's memory is counted (platform/README.md,
// "Libraries and the work budget", lists how).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ie_icc.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/errors.h"
#include "platform/fonts.h"
#include "platform/jpeg.h"
#include "platform/stream.h"
#include "platform/testing/blank_pictures.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/peak_memory.h"
#include "platform/testing/test_support.h"
#include "platform/video/video_file.h"
#include "platform/work_budget.h"
#include "platform/xml.h"
#include "platform/zinflate.h"

namespace {

std::vector<uint8_t> FuzzFinding(const std::string& name) {
    return ReadFileBytes(std::string(TW_FUZZ_INPUT_DIR) + "/" + name);
}

// Zeros deflated: the best rate deflate has, some 1,032 to one.
std::vector<uint8_t> DeflatedZeros(size_t count) {
    const std::vector<uint8_t> zeros(count, 0);
    uLongf size = compressBound(static_cast<uLong>(count));
    std::vector<uint8_t> packed(size);
    EXPECT_EQ(compress2(packed.data(), &size, zeros.data(), static_cast<uLong>(count), 9), Z_OK);
    packed.resize(size);
    return packed;
}

// A progressive JPEG of 64 x 64 whose frame header claims 16000 x 16000:
// its coefficients alone would be 1.5 GB.
std::vector<uint8_t> ProgressiveJpegClaiming(int side) {
    TJPEGImage encoder;
    encoder.ProgressiveEncoding = true;
    encoder.SetPixels(64, 64, 3, std::vector<uint8_t>(64 * 64 * 3, 90));
    std::vector<uint8_t> bytes = encoder.SaveToBytes();
    for (size_t i = 0; i + 8 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC2) {  // the progressive frame header
            bytes[i + 5] = static_cast<uint8_t>(side >> 8), bytes[i + 6] = static_cast<uint8_t>(side);
            bytes[i + 7] = static_cast<uint8_t>(side >> 8), bytes[i + 8] = static_cast<uint8_t>(side);
            break;
        }
    return bytes;
}

// A grey TIFF claiming 30000 x 30000 pixels in one deflated strip of a few
// bytes.
std::vector<uint8_t> TiffClaiming(uint32_t side) {
    const std::vector<uint8_t> strip = DeflatedZeros(4096);
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    blank_pictures::PutLittle(out, 8, 4);
    const struct {
        uint16_t tag, type;
        uint32_t value;
    } entries[] = {{256, 4, side}, {257, 4, side}, {258, 3, 8}, {259, 3, 8}, {262, 3, 1},
                   {273, 4, 8 + 2 + 9 * 12 + 4}, {277, 3, 1}, {278, 4, side},
                   {279, 4, static_cast<uint32_t>(strip.size())}};
    blank_pictures::PutLittle(out, 9, 2);
    for (const auto& entry : entries) {
        blank_pictures::PutLittle(out, entry.tag, 2);
        blank_pictures::PutLittle(out, entry.type, 2);
        blank_pictures::PutLittle(out, 1, 4);
        blank_pictures::PutLittle(out, entry.value, 4);
    }
    blank_pictures::PutLittle(out, 0, 4);
    out.insert(out.end(), strip.begin(), strip.end());
    return out;
}

// A million empty elements: pugixml's nodes for them are many times the
// text.
std::string ManyElements(int count) {
    std::string text = "<a>";
    for (int i = 0; i < count; ++i) text += "<b/>";
    return text + "</a>";
}

// The library's reader of pictures, by content; a load it gives up raises
// its last error here.
void LoadPicture(const std::vector<uint8_t>& bytes) {
    TVidurErIO io;
    TMemoryStream stream(bytes);
    io.LoadFromStream(stream);
    if (io.AbortFlag) throw Exception(io.LastError());
}

}  // namespace

// library | where the program calls it | how its memory is counted | a bomb
TEST(LibraryBudget, EveryDecodingLibrarysBombIsRefusedOrBoundedAndSeen) {
    IEInitIOUnit();
    struct TRow {
        const char* library;
        const char* counted;
        std::vector<uint8_t> bytes;
        std::function<void(const std::vector<uint8_t>&)> decode;
        // Whether the load must be refused (else it may be bounded).
        bool refused;
    };
    const std::string elements = ManyElements(1000000);
    const TRow rows[] = {
        {"zlib (platform/zinflate.cpp, every inflating reader)", "every byte made charged; the output on the hook",
         DeflatedZeros(size_t{48} << 20),
         [](const std::vector<uint8_t>& b) { InflateWhole(b.data(), b.size(), size_t{64} << 20); }, false},
        {"libjpeg (platform/jpeg.cpp)", "coefficients judged as a picture; rows charged; its memory manager bounded "
                                        "by what the budget has left",
         ProgressiveJpegClaiming(16000),
         [](const std::vector<uint8_t>& b) {
             TJPEGImage picture;
             picture.LoadFromBytes(b.data(), b.size());
         },
         true},
        {"libpng (imaging/io/ie_png.cpp)", "its blocks held through its allocator callbacks; picture judged by its header; rows charged",
         blank_pictures::BlankPng(16384, 16384), LoadPicture, true},
        {"our TIFF codecs (imaging/io/ie_tiff_read.cpp)", "strips inflated through the one inflater; picture judged",
         TiffClaiming(30000), LoadPicture, true},
        {"OpenJPEG (imaging/io/ie_jpeg2000.cpp)", "tiles' samples judged and charged before decoding",
         FuzzFinding("imaging_jpeg2000/sizes-whose-product-overflows.j2k"), LoadPicture, true},
        {"LibRaw (imaging/io/ie_raw.cpp, plug-in tw_raw)", "its own limit; the picture judged before unpacking",
         FuzzFinding("imaging_camera_raw/long-hasselblad-model.dng"), LoadPicture, false},
        {"FFmpeg (platform/video, plug-in tw_video)", "frame buffers held through the decoder's buffer callback; "
                                                      "its largest block bounded by what the budget has left",
         FuzzFinding("video_file/mp4-53-bytes-asking-for-a-gigabyte.mp4"),
         [](const std::vector<uint8_t>& b) { TVideoFile video(b.data(), b.size(), "bomb.mp4"); }, true},
        {"pugixml (platform/xml.cpp)", "its pages on the C++ heap, held by the hook",
         std::vector<uint8_t>(elements.begin(), elements.end()),
         [](const std::vector<uint8_t>& b) {
             TXmlDocument document;
             document.LoadFromString(std::string(b.begin(), b.end()));
         },
         false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.library);
        ASSERT_FALSE(row.bytes.empty());
        TWorkBudget budget("bomb", static_cast<int64_t>(row.bytes.size()));
        const TPeakMemory peak;
        bool refused = false;
        {
            const TWorkBudgetScope load(budget);
            try {
                row.decode(row.bytes);
            } catch (const Exception&) {
                refused = true;
            }
        }
        const int64_t took = peak.Bytes();
        if (row.refused) EXPECT_TRUE(refused) << row.counted;
        // Within what the budget allowed, as the fuzz targets judge it.
        EXPECT_LT(took, budget.Limit() + (int64_t{64} << 20)) << row.counted;
        // What the library took, the budget saw (charged or held).
        if (took > (int64_t{32} << 20)) EXPECT_GE(budget.Spent() + budget.PeakHeld(), took / 2) << row.counted;
    }
}

// FreeType took what a face makes (its tables, the bitmap it renders a
// glyph into) from the C heap, which no load saw; its memory is the C++
// heap's now, held against the load that opens the face or draws with it.
TEST(LibraryBudget, FreeTypesMemoryIsHeldAgainstTheLoadThatUsesIt) {
    const std::string file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(file)) TW_SKIP_OR_FAIL() << "missing font " << file;
    TWorkBudget budget("DejaVuSans.ttf", static_cast<int64_t>(std::filesystem::file_size(file)));
    const TWorkBudgetScope load(budget);
    const std::unique_ptr<TPlatformFont> font = TPlatformFont::OpenFile(file);
    TGlyphBitmap glyph;
    ASSERT_TRUE(font->RenderGlyph(U'W', 2000, glyph));
    // FreeType's own bitmap of the glyph beside the copy made of it.
    EXPECT_GT(budget.PeakHeld(), static_cast<int64_t>(glyph.Coverage.size()) * 3 / 2);
}

// libpng's blocks (its rows, its inflater's window) came from the C heap
// unseen; they are held against the load through its allocator callbacks.
TEST(LibraryBudget, LibpngsBlocksAreHeldAgainstTheLoad) {
    IEInitIOUnit();
    const std::vector<uint8_t> wide = blank_pictures::BlankPng(400000, 2);
    TWorkBudget budget("wide.png", static_cast<int64_t>(wide.size()));
    {
        const TWorkBudgetScope load(budget);
        LoadPicture(wide);
    }
    // Its row and the row before it, at three bytes a pixel.
    EXPECT_GE(budget.PeakHeld(), 2 * int64_t{400000} * 3);
}

// LittleCMS took a profile's tags and a transform's tables from the C heap
// unseen; they are held against the load that opens the profile (one a
// picture embeds) and converts through it.
TEST(LibraryBudget, LittleCmssProfilesAndTransformsAreHeldAgainstTheLoad) {
    const std::string press = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (!std::filesystem::exists(press)) TW_SKIP_OR_FAIL() << "missing profile " << press;
    const std::vector<uint8_t> bytes = ReadFileBytes(press);
    TWorkBudget budget("press.icc", static_cast<int64_t>(bytes.size()));
    {
        const TWorkBudgetScope load(budget);
        TIEICC inks, screen;
        inks.LoadFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        screen.LoadSRGB();
        ASSERT_TRUE(inks.IsValid());
        const uint8_t cmyk[4] = {10, 20, 30, 40};
        uint8_t bgr[3] = {};
        ASSERT_TRUE(inks.Transform(screen, 2, 1, 0, 0, cmyk, bgr, 1));
    }
    // The transform's precalculated tables: megabytes beside the profile's
    // copy of some hundred kilobytes.
    EXPECT_GT(budget.PeakHeld(), int64_t{1} << 20);
}
