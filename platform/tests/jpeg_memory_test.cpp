// What decoding a JPEG file may take: a file of a few bytes that claims a
// picture of 16384 x 12800 CMYK pixels, stored in several scans (which the
// decoder holds whole while it reads them), is refused with a clear error
// instead of taking gigabytes; ordinary pictures in several scans decode.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jpeg.h"
#include "platform/stream.h"
#include "platform/work_budget.h"

namespace {

// Found by the fuzz target of the movie's JPEG probe: a header of 16384 x
// 12800 pixels in four components, and one scan of one component.
const std::vector<uint8_t> kClaimsHugeMultiScanCmyk = {
      0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x00, 0x18, 0x46, 0x00, 0x01,
      0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43,
      0x00, 0x03, 0x02, 0x02, 0x02, 0x02, 0x02, 0x03, 0x02, 0x02, 0x02, 0x03,
      0x03, 0x03, 0x03, 0x04, 0x06, 0x04, 0x04, 0x04, 0x04, 0x04, 0x08, 0x06,
      0x06, 0x05, 0x06, 0x09, 0x08, 0x0a, 0x0a, 0x09, 0x08, 0x09, 0x09, 0x8f,
      0x0a, 0x0c, 0x0f, 0x0c, 0x0b, 0x0e, 0x09, 0x0d, 0x11, 0xd8, 0xff, 0xff,
      0xff, 0xff, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0xff, 0x00, 0x00, 0x01,
      0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xff, 0xc0, 0x00, 0x14, 0x08, 0x32,
      0x00, 0x40, 0x00, 0x04, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11,
      0x01, 0x04, 0x11, 0x00, 0x00, 0x10, 0x00, 0x03, 0x01, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x18, 0x65, 0xa2, 0xff, 0xda, 0x00, 0x08, 0x01,
      0x01, 0x00, 0x00, 0x3f, 0x00, 0xad, 0x19, 0xba, 0x1a, 0x0c, 0xdd, 0x0a,
      0x06, 0x6e, 0x86, 0x8c, 0x94, 0x66, 0xe8, 0x74, 0x34, 0x19, 0xba, 0x1a,
      0x3f, 0xff, 0xd9
};

// The most memory the process has held so far, in bytes.
int64_t PeakMemory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t{usage.ru_maxrss} * 1024;
}

}  // namespace

TEST(JpegMemoryTest, AFileClaimingAHugePictureInSeveralScansIsRefusedWithoutTakingTheMemory) {
    const int64_t before = PeakMemory();
    TJPEGImage image;
    // A load of its own is refused by what its 159 bytes back; inside a
    // load of a large file, by the memory the decoder would take.
    try {
        image.LoadFromBytes(kClaimsHugeMultiScanCmyk.data(), kClaimsHugeMultiScanCmyk.size());
        ADD_FAILURE() << "the picture was decoded";
    } catch (const EWorkBudget& error) {
        EXPECT_TRUE(IsWorkBudgetRefusal(error.what())) << error.what();
    }
    try {
        TWorkBudgetScope large("large.swf", int64_t{1} << 30);
        image.LoadFromBytes(kClaimsHugeMultiScanCmyk.data(), kClaimsHugeMultiScanCmyk.size());
        ADD_FAILURE() << "the picture was decoded";
    } catch (const EJPEGError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("16384 x 12800"), std::string::npos) << message;
        EXPECT_NE(message.find("more memory"), std::string::npos) << message;
    }
    // The decoder of the import path refuses it as well.
    TMemoryStream stream(kClaimsHugeMultiScanCmyk);
    bool aborted = false;
    TJpegDecoder decoder(&aborted);
    ASSERT_TRUE(decoder.ReadHeader(stream, false));
    EXPECT_EQ(decoder.Header().width, 16384);
    EXPECT_FALSE(decoder.Start());
    EXPECT_TRUE(aborted);
    EXPECT_LT(PeakMemory() - before, int64_t{256} << 20);
}

TEST(JpegMemoryTest, PicturesInSeveralScansStillDecode) {
    // A progressive picture (ten scans) of 1200 x 900 colours.
    const int width = 1200, height = 900;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7) ^ (i >> 11));
    TJPEGImage encoder;
    encoder.ProgressiveEncoding = true;
    encoder.SetPixels(width, height, 3, pixels);
    const std::vector<uint8_t> bytes = encoder.SaveToBytes();
    TJPEGImage decoded;
    decoded.LoadFromBytes(bytes.data(), bytes.size());
    EXPECT_TRUE(decoded.Progressive());
    EXPECT_EQ(decoded.Width(), width);
    EXPECT_EQ(decoded.Height(), height);
    EXPECT_EQ(decoded.Pixels().size(), pixels.size());
}

namespace {

std::vector<uint8_t> Encoded(int width, int height, bool progressive) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 13) ^ (i >> 9));
    TJPEGImage encoder;
    encoder.ProgressiveEncoding = progressive;
    encoder.SetPixels(width, height, 3, pixels);
    return encoder.SaveToBytes();
}

}  // namespace

// Both decoders charge the load's budget for what they make: the rows
// they decode, whole rows of blocks at a time (16 pixels high in colour
// halved both ways), and for data in several scans the coefficients held
// and decoded into while every scan is read. A reader that needs only the top rows pays
// for those; a picture the budget cannot afford is refused before any of
// it is decoded.
TEST(JpegWorkBudget, DecodersChargeTheRowsTheyDecodeAndRefuseWhatTheBudgetCannotAfford) {
    const int width = 640, height = 480;
    const int64_t picture = int64_t{width} * height * 3;
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const std::vector<uint8_t> bytes = Encoded(width, height, progressive);
        // Coefficients of Y at full size and of Cb and Cr at a quarter, two
        // bytes each held, as much again decoding every scan into them.
        // And the set-up of each of the 10 scans of libjpeg's progression,
        // 4 KB each, whose passes over the blocks are the picture's own.
        const int64_t scans = progressive ? int64_t{width} * height * 3 / 2 * 2 * 2 + 10 * 4096 : 0;
        {
            TWorkBudget budget("whole.jpg", 0);
            TWorkBudgetScope scope(budget);
            TJPEGImage image;
            image.LoadFromBytes(bytes.data(), bytes.size());
            EXPECT_EQ(budget.Spent(), picture + scans);
        }
        {
            TWorkBudget budget("top.jpg", 0);
            TWorkBudgetScope scope(budget);
            TMemoryStream stream(bytes);
            bool aborted = false;
            TJpegDecoder decoder(&aborted);
            ASSERT_TRUE(decoder.ReadHeader(stream, false));
            ASSERT_TRUE(decoder.Start(1));
            std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
            ASSERT_EQ(decoder.ReadScanline(row.data()), 1);
            decoder.Finish();
            EXPECT_FALSE(aborted);
            EXPECT_GE(budget.Spent(), scans + width * 3);
            EXPECT_LE(budget.Spent(), scans + 2 * 16 * width * 3);
        }
        {
            // Room for the top rows, not for the picture (the coefficients,
            // judged as the picture's store, bring their own room).
            TWorkBudget budget("costly.jpg", 0);
            budget.Charge(budget.Limit() - picture / 2);
            TWorkBudgetScope scope(budget);
            try {
                TJPEGImage image;
                image.LoadFromBytes(bytes.data(), bytes.size());
                ADD_FAILURE() << "the picture was decoded";
            } catch (const EWorkBudget& error) {
                EXPECT_NE(std::string(error.what()).find("\"costly.jpg\""), std::string::npos) << error.what();
            }
        }
        for (const int rows : {-1, 16}) {
            TWorkBudget budget("costly.jpg", 0);
            budget.Charge(budget.Limit() - picture / 2);
            TWorkBudgetScope scope(budget);
            TMemoryStream stream(bytes);
            bool aborted = false;
            TJpegDecoder decoder(&aborted);
            ASSERT_TRUE(decoder.ReadHeader(stream, false));
            if (rows < 0) {
                EXPECT_THROW(decoder.Start(rows), EWorkBudget);
                EXPECT_EQ(decoder.OutputScanline(), 0);
            } else {
                EXPECT_TRUE(decoder.Start(rows));  // the top rows alone stay affordable
            }
        }
    }
}
