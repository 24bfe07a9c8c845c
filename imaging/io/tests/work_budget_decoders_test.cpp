// The library's own decoders charge the work budget of the load that runs
// for each row or block they make, so that a load is refused by what its
// decoding costs, whatever the format.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/core/ie_helpers.h"
#include "imaging/io/ie_ccitt.h"
#include "imaging/io/ie_dicom.h"
#include "imaging/io/ie_gif_lzw.h"
#include "imaging/io/ie_psd.h"
#include "imaging/io/ie_tiff_lzw.h"
#include "platform/stream.h"
#include "platform/work_budget.h"

namespace {

// The coders below pack small test rows once, and each decoder then unpacks them three times:
// under a fresh budget, under a spent one and with no load running. The decoders are never handed
// a budget; they have to find that of the open TWorkBudgetScope. Decoded values are not compared
// here, only charges, refusals and a few return values.
constexpr int32_t kRow = 1000, kRows = 4;

std::vector<uint8_t> Rows() {
    std::vector<uint8_t> rows(static_cast<size_t>(kRow) * kRows);
    // Runs of 37 equal values compress well, and 0 to 3 fit in the two bits given to the GIF
    // coder.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i / 37 % 4);
    return rows;
}

std::vector<uint8_t> TiffLzw() {
    const std::vector<uint8_t> rows = Rows();
    TMemoryStream out;
    // One state goes through all the calls, so the four rows make one block; the last call,
    // without data, ends it.
    TIETIFFLZWState* state = nullptr;
    for (int32_t y = 0; y < kRows; ++y) IETIFFLZWCompress(rows.data() + y * kRow, kRow, out, state);
    IETIFFLZWCompress(nullptr, 0, out, state);
    return out.TakeBytes();
}

std::vector<uint8_t> GifLzw() {
    const std::vector<uint8_t> rows = Rows();
    TMemoryStream out;
    IEGIFLZWCompress(out, kRows, kRow, false, rows.data(), 2);
    return out.TakeBytes();
}

std::vector<uint8_t> PackBits() {
    std::vector<uint8_t> packed;
    // Just the first row is packed, hence kRow in the PSD and DICOM cases. The temporary vector
    // lives until the call returns.
    IEPackBitsRow(Rows().data(), kRow, packed);
    return packed;
}

struct TDecoderCase {
    const char* name;
    int64_t makes;  // the bytes (or pixels) it decodes
    // Run several times, so each closure opens its own stream or state and depends on nothing an
    // earlier run left.
    std::function<void()> decode;
};

}  // namespace

TEST(WorkBudgetDecoders, EachDecoderChargesWhatItMakesAndIsRefusedPastTheBudget) {
    const std::vector<uint8_t> tiffLzw = TiffLzw(), gifLzw = GifLzw(), packBits = PackBits();
    std::vector<uint8_t> out(static_cast<size_t>(kRow) * kRows + 64);
    // A line of 8 x kRow pixels whatever its codes say: each call makes one.
    const std::vector<uint8_t> fax(64, 0x35);
    const std::vector<TDecoderCase> cases = {
        {"TIFF LZW", int64_t{kRow} * kRows,
         [&] {
             TIETIFFLZWState* state = IETIFFLZWBeginBlock(tiffLzw.data(), static_cast<int64_t>(tiffLzw.size()), kRow);
             // Frees the state on every way out, including EWorkBudget thrown in the middle of the
             // loop and an ASSERT that returns early.
             struct TFree {
                 TIETIFFLZWState*& state;
                 ~TFree() { IETIFFLZWDecompress(nullptr, 0, state); }
             } free{state};
             for (int32_t y = 0; y < kRows; ++y) ASSERT_NE(IETIFFLZWDecompress(tiffLzw.data(), kRow, state), nullptr);
         }},
        {"GIF LZW", int64_t{kRow} * kRows,
         [&] {
             TMemoryStream in(gifLzw);
             IEGIFLZWDecompress(in, kRows, kRow, false, out.data());
         }},
        {"GIF LZW counted", int64_t{kRow} * kRows,
         [&] {
             TMemoryStream in(gifLzw);
             // Counting stores no pixels but still has to walk the codes, so it must charge for
             // all 4000 too.
             EXPECT_EQ(IEGIFLZWPixelsCoded(in, int64_t{kRow} * kRows), int64_t{kRow} * kRows);
         }},
        {"PSD PackBits", kRow,
         [&] { EXPECT_TRUE(IEPSDUnpackRow(packBits.data(), static_cast<int32_t>(packBits.size()), out.data(), kRow)); }},
        {"DICOM RLE", kRow,
         [&] {
             TMemoryStream in(packBits);
             EXPECT_EQ(IEDecodeDICOMRLE(in, out.data(), kRow), kRow);
         }},
        {"CCITT one-dimensional", kRow,
         [&] { CCITTDecodeLine1D(out.data(), fax.data(), static_cast<int64_t>(fax.size()), 8 * kRow, 0, 1); }},
        {"CCITT modified Huffman", kRow,
         [&] { CCITTDecodeLineMH(out.data(), fax.data(), static_cast<int64_t>(fax.size()), 8 * kRow, 1); }},
        {"CCITT two-dimensional", kRow,
         [&] {
             TCCITTReferenceLine reference;
             // The result is ignored: the codes are arbitrary, and only the charge for the line
             // matters.
             CCITTDecodeLine2D(out.data(), fax.data(), static_cast<int64_t>(fax.size()), 8 * kRow, reference, 0, 1,
                               false);
         }},
    };
    for (const TDecoderCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            TWorkBudgetScope load("decoded.bin", 0);
            c.decode();
            // At least, not exactly: a decoder may charge for more than its output.
            EXPECT_GE(load.Budget().Spent(), c.makes);
        }
        {
            TWorkBudgetScope load("spent.bin", 0);
            // Reaching the limit exactly must not throw, as this call stands outside EXPECT_THROW;
            // the decoder's next charge is the one refused.
            load.Budget().Charge(load.Budget().Limit());
            EXPECT_THROW(c.decode(), EWorkBudget);
        }
        // Outside a load nothing is charged and nothing refused.
        EXPECT_NO_THROW(c.decode());
    }
}
