// Readers of files of many entries (TIFF pages, icon images, DCX pages, GIF
// frames, PSD layers, layers files): a body named by two entries is decoded
// once, and the sizes the entries declare are summed and judged before the
// first is decoded, so that a file of a few megabytes is refused before it
// has made gigabytes, not after.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_compose.h"
#include "imaging/core/ie_view.h"
#include "imaging/io/ie_gif.h"
#include "imaging/io/ie_ico.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_pcx.h"
#include "imaging/io/ie_tiff.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/core/tests/tool_support.h"
#include "platform/stream.h"
#include "platform/testing/blank_pictures.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/peak_memory.h"
#include "platform/testing/test_support.h"
#include "platform/work_budget.h"

using namespace imaging_test;
using blank_pictures::DeflatedWithZeros;
namespace fs = std::filesystem;

namespace {

// What a hostile file may cost before its refusal.
constexpr int64_t kHostileMost = int64_t{128} << 20;

void PutLE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void PutBE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A little-endian TIFF of one RGB page, side pixels square, in one deflated
// strip of zeros.
std::vector<uint8_t> DeflatedStripTiff(uint32_t side) {
    const std::vector<uint8_t> strip = DeflatedWithZeros({}, int64_t{side} * side * 3);
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    const uint32_t bitsAt = 8, stripAt = 16, directoryAt = stripAt + static_cast<uint32_t>(strip.size() + 1) / 2 * 2;
    PutLE(out, directoryAt, 4);
    PutLE(out, 8, 2), PutLE(out, 8, 2), PutLE(out, 8, 2), PutLE(out, 0, 2);  // bits per sample
    out.insert(out.end(), strip.begin(), strip.end());
    out.resize(directoryAt);
    const uint32_t entries[][4] = {{256, 4, 1, side}, {257, 4, 1, side}, {258, 3, 3, bitsAt}, {259, 3, 1, 8},
                                   {262, 3, 1, 2},    {273, 4, 1, stripAt}, {277, 3, 1, 3}, {278, 4, 1, side},
                                   {279, 4, 1, static_cast<uint32_t>(strip.size())}};
    PutLE(out, static_cast<uint32_t>(std::size(entries)), 2);
    for (const auto& e : entries) {
        PutLE(out, e[0], 2), PutLE(out, e[1], 2), PutLE(out, e[2], 4);
        PutLE(out, e[3], e[1] == 3 && e[2] == 1 ? 2 : 4);
        if (e[1] == 3 && e[2] == 1) PutLE(out, 0, 2);
    }
    PutLE(out, 0, 4);
    return out;
}

// A GIF of frames images of side pixels square, each of one colour, as the
// library writes one.
std::vector<uint8_t> OneColourFramesGif(int32_t side, int frames) {
    // Writing the frame takes seconds here: the file is kept.
    const fs::path kept = fs::path(TW_FIXTURE_DIR) / "many_entries" /
                          ("one-colour-" + std::to_string(side) + "-x" + std::to_string(frames) + ".gif");
    if (fs::exists(kept)) return ReadBytes(kept);
    TIEBitmap picture;
    picture.Allocate(side, side, ie1g);
    picture.Fill(0);
    TIOParamsVals params;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    TMemoryStream written;
    IEWriteGIFStream(written, picture, params, progress);
    const auto* bytes = static_cast<const uint8_t*>(written.Memory());
    const std::vector<uint8_t> out =
        blank_pictures::GifImageRepeated(std::vector<uint8_t>(bytes, bytes + written.GetSize()), frames);
    fs::create_directories(kept.parent_path());
    const fs::path part = kept.string() + ".part" + std::to_string(getpid());
    WriteBytes(part, out.data(), out.size());
    fs::rename(part, kept);
    return out;
}

// A PSD document of one RGB pixel holding layers zipped layers of side
// pixels square, every channel zeros.
std::vector<uint8_t> ZippedLayersPsd(uint32_t side, int layers) {
    const std::vector<uint8_t> channel = DeflatedWithZeros({}, int64_t{side} * side);
    const uint32_t channelLength = 2 + static_cast<uint32_t>(channel.size());
    std::vector<uint8_t> info;
    PutBE(info, static_cast<uint32_t>(layers), 2);
    for (int l = 0; l < layers; ++l) {
        PutBE(info, 0, 4), PutBE(info, 0, 4), PutBE(info, side, 4), PutBE(info, side, 4);
        PutBE(info, 3, 2);
        for (uint32_t c = 0; c < 3; ++c) PutBE(info, c, 2), PutBE(info, channelLength, 4);
        info.insert(info.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
        PutBE(info, 12, 4);                      // extra data
        PutBE(info, 0, 4), PutBE(info, 0, 4);    // no mask, no blending ranges
        info.insert(info.end(), {0, 0, 0, 0});  // an empty name, padded
    }
    for (int l = 0; l < layers; ++l)
        for (int c = 0; c < 3; ++c) {
            PutBE(info, 2, 2);  // zip without prediction
            info.insert(info.end(), channel.begin(), channel.end());
        }
    if (info.size() % 2) info.push_back(0);
    std::vector<uint8_t> out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    PutBE(out, 3, 2), PutBE(out, 1, 4), PutBE(out, 1, 4), PutBE(out, 8, 2), PutBE(out, 3, 2);
    PutBE(out, 0, 4), PutBE(out, 0, 4);  // no colour data, no resources
    PutBE(out, static_cast<uint32_t>(info.size() + 8), 4);
    PutBE(out, static_cast<uint32_t>(info.size()), 4);
    out.insert(out.end(), info.begin(), info.end());
    PutBE(out, 0, 4);  // no global mask
    out.insert(out.end(), {0, 0, 0, 0, 0});  // the merged pixel, raw
    return out;
}

// A layers file (version 1) of layers records, each naming a packed raw
// bitmap of its own of side pixels square in 24-bit RGB.
std::vector<uint8_t> RawLayersFile(int32_t side, int layers) {
    TIEBitmap pixel;
    pixel.Allocate(1, 1, ie24RGB);
    pixel.Fill(0);
    TMemoryStream raw;
    IESaveRawBitmap(pixel, raw);
    const auto* bytes = static_cast<const uint8_t*>(raw.Memory());
    // The header of an empty palette's bitmap: the width and height follow
    // the magic, the version and the palette's count; the row alignment
    // ends it.
    std::vector<uint8_t> header(bytes, bytes + 75);
    std::memcpy(&header[20], &side, 4);
    std::memcpy(&header[24], &side, 4);
    int32_t alignment = 0;
    std::memcpy(&alignment, &header[71], 4);
    const int64_t rowLength = IEBitmapRowLen(side, 24, alignment);
    std::vector<uint8_t> body = DeflatedWithZeros(header, rowLength * side, false, {0});
    std::vector<uint8_t> out = {'R', 'I', 'D', 'I', 'R', 'E', 'V', 'A', 'R', 'A', 'V', 'I', 'Z'};
    PutLE(out, 1, 4), PutLE(out, static_cast<uint32_t>(-1), 4), PutLE(out, static_cast<uint32_t>(layers), 4);
    const size_t recordsAt = out.size(), recordLength = 43;
    size_t imageAt = recordsAt + recordLength * static_cast<size_t>(layers);
    for (int l = 0; l < layers; ++l) {
        out.insert(out.end(), {1, 0});  // visible, no box
        PutLE(out, 255, 4), PutLE(out, 0, 4), PutLE(out, 0, 4);
        out.insert(out.end(), {0, 0, 0});  // not cropped, locked or magnified
        out.insert(out.end(), 8, 0);       // the magnifier's rate
        out.insert(out.end(), {0, 0});     // its shape, the operation
        PutLE(out, 0, 4), PutLE(out, 0, 4);
        PutLE(out, static_cast<uint32_t>(imageAt), 4), PutLE(out, 0, 4);
        imageAt += 4 + body.size();
    }
    for (int l = 0; l < layers; ++l) {
        PutLE(out, static_cast<uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

fs::path SharedInput(const char* name) {
    return fs::path(TwSharedPath("reference-files/bad-input")) / "kinds-12" / name;
}

}  // namespace

// A TIFF whose 30 directories name one deflated strip of an 11000-pixel
// RGB square, an icon whose 100 entries name one blank 8192-pixel PNG, a
// DCX whose pages name one PCX: each is one picture, in the count and in
// the load (the view showed the TIFF 30 times, 10.4 GB of disk, the icon
// 100 times in 145 s). A page or entry of its own bytes still counts.
TEST(ManyEntries, ABodyNamedByManyEntriesIsOneEntryInTheCountAndTheLoad) {
    IEInitIOUnit();
    const fs::path folder = fs::path(TW_FIXTURE_DIR) / "many_entries";
    fs::create_directories(folder);
    const fs::path dcx = folder / "dcx-40-pages-of-one.dcx";
    if (!fs::exists(dcx)) {
        const std::vector<uint8_t> bytes = blank_pictures::DcxOfOnePage(64, 40);
        WriteBytes(dcx, bytes.data(), bytes.size());
    }
    struct TCase {
        fs::path file;
        std::function<int32_t(TStream&)> count;
        int32_t entries;
    };
    const TCase cases[] = {
        {SharedInput("tiff-30-directories-one-11000sq-rgb-strip.tif"), IEGetTIFFPageCount, 1},
        {SharedInput("ico-100-entries-one-8192sq-blank-png.ico"), IEGetICOImageCountStream, 1},
        {dcx, IEGetDCXPageCount, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        if (!fs::exists(c.file)) {
            if (UnderCI()) ADD_FAILURE() << "missing " << c.file;
            continue;
        }
        {
            TFileStream stream(c.file.string(), TFileMode::OpenRead);
            EXPECT_EQ(c.count(stream), c.entries);
        }
        EXPECT_EQ(IEGetFileImageCount(c.file.string()), c.entries);
        // The parameters say the same count.
        TVidurErIO io;
        io.ParamsFromFile(c.file.string());
        EXPECT_EQ(io.ImageParams.ImageCount, c.entries);
    }
}

// A TIFF page of one deflated strip was inflated whole beside its picture
// (2.0 s and 880 MB for an 11000-pixel RGB square in 357 KB): its rows are
// inflated one by one into the picture, which is all the load holds.
TEST(ManyEntries, ADeflatedStripIsInflatedRowByRowIntoThePage) {
    IEInitIOUnit();
    constexpr uint32_t kSide = 4000;
    const std::vector<uint8_t> tiff = DeflatedStripTiff(kSide);
    const int64_t picture = int64_t{kSide} * kSide * 3;
    TVidurErIO io;
    const TPeakMemory peak;
    TMemoryStream stream(tiff);
    io.LoadFromStreamTIFF(stream);
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(io.Bitmap()->GetWidth(), static_cast<int32_t>(kSide));
    EXPECT_EQ(io.Bitmap()->GetPixelTRGB(kSide - 1, kSide - 1), (TRGB{0, 0, 0}));
    // The page's rows, wherever the bitmap keeps them, and little beside.
    const int64_t onHeap = io.Bitmap()->GetLocation() == ieMemory ? picture : 0;
    EXPECT_LT(peak.Bytes(), onHeap + (int64_t{16} << 20));
}

// Files whose entries together declare far more than their bytes back: 40
// one-colour frames of 8000 pixels square in a GIF (frame 39 passed the
// budget after 12.6 s and 557 MB), 20 zipped layers of 8000 pixels square
// in a PSD loaded with its layers (13.8 s, 3.2 GB), a layers file of 10
// distinct packed 8000-pixel squares (3.2 s, 929 MB). Each is refused by
// the sum of what it declares, before its first entry is decoded.
TEST(ManyEntries, TheSizesTheEntriesDeclareAreJudgedTogetherBeforeTheFirstIsDecoded) {
    IEInitIOUnit();
    struct TCase {
        const char* name;
        std::function<std::vector<uint8_t>()> make;
        std::function<void(TVidurErIO&, TStream&)> load;
    };
    const TCase cases[] = {
        {"GIF frame 39 of 40",
         [] { return OneColourFramesGif(8000, 40); },
         [](TVidurErIO& io, TStream& stream) {
             io.ImageParams.SetImageIndex(39);
             io.LoadFromStreamGIF(stream);
         }},
        {"PSD of 20 layers",
         [] { return ZippedLayersPsd(8000, 20); },
         [](TVidurErIO& io, TStream& stream) {
             io.ImageParams.PsdLoadLayers = true;
             io.LoadFromStreamPSD(stream);
         }},
        {"layers file of 10",
         [] { return RawLayersFile(8000, 10); },
         [](TVidurErIO& io, TStream& stream) { io.LoadFromStreamFormat(stream, 26); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = c.make();
        TVidurErView view;
        auto* io = dynamic_cast<TVidurErIO*>(view.GetVidurErIO());
        ASSERT_NE(io, nullptr);
        TMemoryStream stream(bytes);
        // The load's budget, held here to tell the work done before the
        // refusal (the layers' pictures lie in files, not on the heap).
        TWorkBudget budget("", static_cast<int64_t>(bytes.size()));
        const TPeakMemory peak;
        std::string refusal;
        try {
            const TWorkBudgetScope scope(budget);
            c.load(*io, stream);
            refusal = io->LastError();
        } catch (const EWorkBudget& e) {
            refusal = e.what();
        }
        EXPECT_TRUE(IsWorkBudgetRefusal(refusal)) << refusal;
        EXPECT_LT(peak.Bytes(), kHostileMost);
        EXPECT_LT(budget.Spent(), kHostileMost);
    }
}
