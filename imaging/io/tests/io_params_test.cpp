// The image parameters: defaults, resets, copies, coupled setters, and the
// colour-row conversion.
#include <gtest/gtest.h>

#include <functional>

#include <lcms2.h>
#include <vector>

#include "imaging/core/ie_helpers.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/file_formats_scope.h"
#include "platform/clock.h"

// Checks TIOParamsVals, the object that holds the image settings and metadata of the file formats,
// along with two free functions that use such data: IEConvertColorRow and IEParamsToFormatText.
// The tests build fresh objects, change fields, run a reset or a copy, then compare what is left
// with the expected defaults or source values. A few fields are checked by hand; a larger set goes
// through a table whose rows carry a change, a test for the default and the expected outcome of
// each operation. State outside the objects, such as the clock, the format registry and the CMYK
// profile switch, is set up inside the test that needs it.
TEST(IOParams, DefaultsWithAndWithoutAnOwner) {
    TIOParamsVals alone;
    EXPECT_EQ(alone.DpiX, 0);
    EXPECT_EQ(alone.Width, 0);
    EXPECT_EQ(alone.BitsPerSample, 8);
    EXPECT_EQ(alone.SamplesPerPixel, 3);
    EXPECT_EQ(alone.JpegQuality, 80);
    EXPECT_EQ(alone.GifVersion, "GIF89a");
    EXPECT_EQ(alone.PsTitle, "No Title");
    EXPECT_EQ(alone.TgaGamma, 2.2);
    EXPECT_EQ(alone.RawGamma, 0.6);
    EXPECT_EQ(alone.TiffSubIndex, -1);
    // For EXIF numbers such as this one 0 is a real value (automatic white balance), so -1 stands
    // for "not present".
    EXPECT_EQ(alone.ExifWhiteBalance, -1);
    EXPECT_EQ(alone.ExifDigitalZoomRatio, -1.0);
    EXPECT_EQ(alone.IcoSizes[0][0], 64);
    EXPECT_EQ(alone.IcoSizes[1][0], 0);
    {
        // The date is taken while the object is constructed, so the temporary below has to be made
        // while this clock is in scope. The fraction of the day is dropped: 45291.75 gives
        // 45291.0.
        const TFixedClock clock(45291.75);
        EXPECT_EQ(TIOParamsVals().TgaDate, 45291.0);  // today, in days since 1899-12-30
    }

    // The owner hears of DPI changes (for its view); one without a view
    // does nothing with them.
    TVidurErIO owner;
    // The owner is declared before this object and so is destroyed after it, which keeps the
    // pointer passed here valid for the object's whole life.
    TIOParamsVals owned(&owner);
    // With an owner the defaults include a resolution of 300, where the object without one above
    // starts at 0.
    EXPECT_EQ(owned.DpiX, 300);
    EXPECT_EQ(owned.ExifXResolution, 0);  // the EXIF reset comes after the DPI
    // Goes through the setter because it writes two fields: DpiX and ExifXResolution, which was
    // still 0 a line above, both become 72.
    owned.SetDpiX(72);
    EXPECT_EQ(owned.DpiX, 72);
    EXPECT_EQ(owned.ExifXResolution, 72);

    // A reset without an owner keeps the size and resolution.
    alone.SetDpiY(96);
    alone.Width = 20;
    // The counterpart to the kept values: 10 has to go back to 80, which shows that the reset ran
    // and spared only the size and resolution.
    alone.JpegQuality = 10;
    alone.SetDefaultParams();
    EXPECT_EQ(alone.DpiY, 96);
    EXPECT_EQ(alone.Width, 20);
    EXPECT_EQ(alone.JpegQuality, 80);
}

// Some values are stored in more than one field, once per format or once as EXIF and once as a
// general setting. Writing such a field directly changes that field alone, while these setters
// bring its partners along.
TEST(IOParams, CoupledSetters) {
    TIOParamsVals params;
    struct ResolutionCase {
        double exif;
        int32_t dpi;
    };
    // The halves pin down the rounding: 71.5 and 72.5 both give 72, so a half goes to the even
    // neighbour, where rounding halves up would give 73 for the second. 299.9 giving 300 rules out
    // truncation.
    for (ResolutionCase c : {ResolutionCase{71.5, 72}, {72.5, 72}, {71.4, 71}, {299.9, 300}}) {
        params.SetEXIFXResolution(c.exif);
        EXPECT_EQ(params.DpiX, c.dpi) << c.exif;
        // Only DpiX is rounded; the EXIF field keeps the exact value, so 71.5 stays 71.5 beside a
        // DpiX of 72.
        EXPECT_EQ(params.ExifXResolution, c.exif);
    }
    // Each multi-image format has an index field of its own, and one call must move them all to
    // the same image.
    params.SetImageIndex(3);
    for (int32_t v : {params.ImageIndex, params.TiffImageIndex, params.DcxImageIndex, params.GifImageIndex,
                      params.IcoImageIndex, params.CurImageIndex})
        EXPECT_EQ(v, 3);
    // The count spreads in the same way, and reaches the frame counts of AVI and media files too.
    params.SetImageCount(7);
    for (int32_t v : {params.ImageCount, params.TiffImageCount, params.AviFrameCount, params.GifImageCount,
                      params.MediaFileFrameCount})
        EXPECT_EQ(v, 7);
    // An orientation set as EXIF also lands in the TIFF field.
    params.SetEXIFOrientation(6);
    EXPECT_EQ(params.TiffOrientation, 6);
    params.SetGetEXIFThumbnail(true);
    EXPECT_TRUE(params.GetThumbnail && params.JpegGetExifThumbnail);
    // EXIF defines six primary chromaticities, so 5 is the last valid index. 0.25 has an exact
    // binary form, which lets the check below compare for equality.
    params.SetEXIFPrimaryChromaticities(5, 0.25);
    EXPECT_EQ(params.GetEXIFPrimaryChromaticities(5), 0.25);
}

// ResetInfo clears what describes one particular picture (comments, names, XMP, EXIF) and leaves
// the settings that steer how a file is saved.
TEST(IOParams, ResetsKeepTheSavingSettings) {
    TIOParamsVals params;
    // This and the compression below are set away from their defaults of 80 and 0; otherwise a
    // kept value could not be told from a reset one.
    params.JpegQuality = 95;
    params.TiffCompression = 5;
    params.GifComments = {"one", "two"};
    params.PngTextKeys = {"Title"};
    params.TiffPageName = "page";
    params.XmpInfo = "<x/>";
    params.ExifMake = "maker";
    params.ExifHasData = true;
    params.GetOrCreateExifThumbnail().Allocate(2, 2, ie24RGB);
    params.ResetInfo();
    EXPECT_EQ(params.JpegQuality, 95);
    EXPECT_EQ(params.TiffCompression, 5);
    EXPECT_TRUE(params.GifComments.empty());
    EXPECT_TRUE(params.PngTextKeys.empty());
    EXPECT_TRUE(params.TiffPageName.empty());
    EXPECT_TRUE(params.XmpInfo.empty());
    EXPECT_TRUE(params.ExifMake.empty());
    EXPECT_FALSE(params.ExifHasData);
    // The thumbnail is removed altogether rather than emptied: ExifThumbnail returns null until
    // GetOrCreateExifThumbnail makes a new one.
    EXPECT_EQ(params.ExifThumbnail(), nullptr);
    // Not changed above, but still worth checking: the EXIF reset has to leave -1 here, since 0 is
    // a real contrast value in EXIF.
    EXPECT_EQ(params.ExifContrast, -1);
}

TEST(IOParams, AssignCopiesAllButTheStatedExceptions) {
    TIOParamsVals source;
    source.JpegQuality = 33;
    source.GifImageIndex = 5;
    // Differs from the GIF index on purpose. Assign takes all the indices from this one, so the 5
    // above is lost and the copy ends with 0.
    source.CurImageIndex = 0;
    source.GifComments = {"c"};
    source.ColorMap = {IECreateRGB(1, 2, 3), IECreateRGB(4, 5, 6)};
    source.NativePixelFormat = true;
    source.MediaFileRate = 25;
    source.SetDpiX(150);
    source.ExifModel = "model";
    source.GetOrCreateExifThumbnail().Allocate(3, 2, ie8g);

    TIOParamsVals copy;
    // The copy starts with a thumbnail of its own, 9 pixels wide, so the width of 3 found below
    // proves that it was replaced.
    copy.GetOrCreateExifThumbnail().Allocate(9, 9, ie24RGB);
    copy.Assign(source);
    EXPECT_EQ(copy.JpegQuality, 33);
    EXPECT_EQ(copy.GifImageIndex, 0);  // every index takes the cursor's
    EXPECT_EQ(copy.GifComments, source.GifComments);
    EXPECT_EQ(copy.ColorMapCount(), 2);
    EXPECT_EQ(copy.ColorMap[1], IECreateRGB(4, 5, 6));
    // One of the exceptions: the source has true here and a media rate of 25, yet the copy ends
    // with false and 0.
    EXPECT_FALSE(copy.NativePixelFormat);
    EXPECT_EQ(copy.MediaFileRate, 0);
    EXPECT_EQ(copy.DpiX, 150);
    EXPECT_EQ(copy.ExifModel, "model");
    // An assertion rather than an expectation, because the next line dereferences the pointer.
    ASSERT_NE(copy.ExifThumbnail(), nullptr);
    EXPECT_EQ(copy.ExifThumbnail()->GetWidth(), 3);

    // A source without a thumbnail leaves the copy's own.
    TIOParamsVals bare;
    copy.Assign(bare);
    // Assigning from an object without a thumbnail is therefore no way to drop one: the 3 x 2
    // thumbnail taken from the first source is still there. ResetInfo does remove it.
    ASSERT_NE(copy.ExifThumbnail(), nullptr);

    TIOParamsVals settings;
    // The narrower copy: it takes the settings for saving, such as the quality of 33, and leaves
    // descriptive data like the camera model behind.
    settings.AssignCompressionInfo(source);
    EXPECT_EQ(settings.JpegQuality, 33);
    EXPECT_TRUE(settings.ExifModel.empty());
}

TEST(IOParams, ColorRowsConvertBetweenLayouts) {
    const uint8_t rgb[6] = {10, 200, 30, 255, 255, 255};
    uint8_t bgr[6];
    // The count is in pixels, not bytes: 2 here for 6 bytes. The first pixel shows the swap, 10,
    // 200, 30 becoming 30, 200, 10, while white reads the same in both orders.
    IEConvertColorRow(rgb, iecRGB, bgr, nullptr, 2, iecBGR);
    EXPECT_EQ(std::vector<uint8_t>(bgr, bgr + 6), (std::vector<uint8_t>{30, 200, 10, 255, 255, 255}));

    // 16-bit samples keep their high bytes, in either byte order.
    const uint8_t little[6] = {0x11, 0xAA, 0x22, 0xBB, 0x33, 0xCC};
    const uint8_t big[6] = {0xAA, 0x11, 0xBB, 0x22, 0xCC, 0x33};
    uint8_t a[3], b[3];
    // Both rows hold the samples AA11, BB22 and CC33 in hexadecimal. Keeping the high bytes and
    // turning RGB into BGR gives CC, BB, AA for either one; a wrong byte order would give 33, 22,
    // 11.
    IEConvertColorRow(little, iecRGB48, a, nullptr, 1, iecBGR);
    IEConvertColorRow(big, iecRGB48BE, b, nullptr, 1, iecBGR);
    EXPECT_EQ(std::vector<uint8_t>(a, a + 3), (std::vector<uint8_t>{0xCC, 0xBB, 0xAA}));
    EXPECT_EQ(std::vector<uint8_t>(b, b + 3), (std::vector<uint8_t>{0xCC, 0xBB, 0xAA}));

    // Inverted CMYK without the press profile: red = C * K / 255 with 255
    // meaning no ink.
    const uint8_t cmyk[4] = {255, 0, 128, 200};
    uint8_t fromCmyk[3];
    IEInitIOUnit();
    // This switch is global, so it is off only for the one conversion and on again before the
    // result is checked. With the press profile in use the plain product below would not be the
    // expected result.
    IECMYKProfileEnabled = false;
    IEConvertColorRow(cmyk, iecCMYK, fromCmyk, nullptr, 1, iecBGR);
    IECMYKProfileEnabled = true;
    // In BGR order: blue is 128 * 200 / 255 = 100 in whole numbers, green is 0 * 200 / 255 = 0,
    // and red is 255 * 200 / 255 = 200.
    EXPECT_EQ(std::vector<uint8_t>(fromCmyk, fromCmyk + 3), (std::vector<uint8_t>{128 * 200 / 255, 0, 200}));

    // YCbCr there and back stays within one step of rounding.
    for (TRGB c : {IECreateRGB(10, 200, 30), IECreateRGB(255, 0, 0), IECreateRGB(128, 128, 128)}) {
        uint8_t ycc[3], back[3];
        // The colour itself serves as a row of one pixel, which relies on TRGB keeping its bytes
        // in the order blue, green, red.
        IEConvertColorRow(&c, iecBGR, ycc, nullptr, 1, iecYCbCr);
        IEConvertColorRow(ycc, iecYCbCr, back, nullptr, 1, iecBGR);
        // Both directions round to 8 bits, so the channels need not return exactly; the check
        // accepts a difference of up to 2.
        EXPECT_NEAR(back[0], c.b, 2);
        EXPECT_NEAR(back[1], c.g, 2);
        EXPECT_NEAR(back[2], c.r, 2);
    }
}

namespace {

// One field: how to change it, whether it holds its default, and what the
// resets and copies do with it.
struct FieldCase {
    // Shown in the trace of a failure, since all rows run through the same checks.
    const char* name;
    // Must move the field away from its default, and is run more than once, also on an object that
    // has been reset in between.
    std::function<void(TIOParamsVals&)> change;
    // The only way the table looks at a field. It tells default from changed, not which value is
    // there, so a copy counts as made as soon as the field has left its default.
    std::function<bool(const TIOParamsVals&)> isDefault;
    bool resetInfoClears;  // ResetInfo brings back the default
    bool assignCopies;     // Assign takes the source's value
    bool compressionCopies;  // AssignCompressionInfo takes it
};

// Names for the ResetInfo column of FIELD, so that a row does not end in three bare booleans that
// are easy to mix up. The macro turns them into resetInfoClears.
enum : int { kKept = 0, kCleared = 1 };

// A profile with its bytes, as a file would carry it: lcms2's sRGB.
void LoadSomeProfile(TIEICC& icc) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    // With a null buffer lcms2 only reports the size needed; the second call, with a buffer of
    // that size, writes the profile.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    icc.LoadFromBuffer(bytes.data(), static_cast<int32_t>(size));
}

// Builds a row for a field that can be assigned and compared directly. The values are pasted as
// text into the lambdas, so one with commas inside braces needs parentheses around it, as in
// (TRGB{1, 2, 3}), or the preprocessor splits it into several arguments. The comparison is exact,
// for doubles too, so a default has to be written as the same literal value.
#define FIELD(field, defaultValue, changed, info, assign, compression)                                    \
    FieldCase {                                                                                              \
        #field, [](TIOParamsVals& p) { p.field = changed; },                                               \
            [](const TIOParamsVals& p) { return p.field == defaultValue; }, info == kCleared, assign, compression \
    }

// To read a row: FIELD(JpegQuality, 80, 30, kKept, true, true) says the default is 80, the change
// writes 30, ResetInfo keeps the 30, and both Assign and AssignCompressionInfo copy it. Fields
// reached through methods, array elements or contained objects have their lambdas written out in
// the rows at the end.
std::vector<FieldCase> FieldCases() {
    using Strings = std::vector<std::string>;
    // Each row expects Assign to copy, so a field that it skips does not belong here but in the
    // test of the exceptions above. No row is both cleared by ResetInfo and copied by
    // AssignCompressionInfo: a field is either description or a setting for saving.
    return {
        FIELD(BitsPerSample, 8, 16, kKept, true, true),
        FIELD(SamplesPerPixel, 3, 1, kKept, true, true),
        FIELD(FileType, 0, 5, kKept, true, false),
        FIELD(FileName, u"", u"a.png", kKept, true, false),
        FIELD(TiffCompression, 0, 5, kKept, true, true),
        FIELD(TiffSubIndex, -1, 2, kKept, true, false),
        FIELD(TiffPhotometric, 2, 1, kKept, true, true),
        FIELD(TiffPlanarConfig, 1, 2, kKept, true, true),
        FIELD(TiffPageNumber, -1, 3, kKept, true, false),
        FIELD(TiffDocumentName, "", "doc", kCleared, true, false),
        FIELD(TiffImageDescription, "", "desc", kCleared, true, false),
        FIELD(TiffJpegQuality, 80, 20, kKept, true, true),
        FIELD(TiffZIPCompression, 1, 2, kKept, true, true),
        FIELD(TiffFillOrder, 1, 2, kKept, true, true),
        FIELD(TiffByteOrderIntel, true, false, kKept, true, false),
        FIELD(GifVersion, "GIF89a", "GIF87a", kKept, true, false),
        FIELD(GifAction, 2, 1, kKept, true, false),
        FIELD(GifInterlaced, false, true, kKept, true, true),
        FIELD(GifTranspColor, (TRGB{0, 0, 0}), (TRGB{1, 2, 3}), kKept, true, false),
        FIELD(GifComments, Strings{}, Strings{"c"}, kCleared, true, false),
        FIELD(JpegColorSpace, 2, 3, kKept, true, true),
        FIELD(JpegQuality, 80, 30, kKept, true, true),
        FIELD(JpegDCTMethod, 1, 0, kKept, true, true),
        FIELD(JpegSmooth, 0, 10, kKept, true, true),
        FIELD(JpegProgressive, false, true, kKept, true, true),
        FIELD(JpegScale, 1, 2, kKept, true, false),
        FIELD(JpegScaleUsed, 1, 4, kKept, true, false),
        FIELD(J2000ColorSpace, 1, 2, kKept, true, true),
        FIELD(J2000Rate, 1.0, 0.5, kKept, true, true),
        FIELD(J2000Progression, 0, 1, kKept, true, true),
        FIELD(J2000Reduce, 0, -1, kKept, true, false),
        FIELD(J2000ReduceUsed, 0, 2, kKept, true, false),
        FIELD(PcxVersion, 5, 3, kKept, true, true),
        FIELD(PcxCompressed, true, false, kKept, true, true),
        FIELD(BmpVersion, 1, 2, kKept, true, true),
        FIELD(BmpCompressed, false, true, kKept, true, true),
        FIELD(BmpAlphaChannel, false, true, kKept, true, true),
        FIELD(IcoBackground, (TRGB{255, 255, 255}), (TRGB{0, 0, 0}), kKept, true, false),
        FIELD(CurBackground, (TRGB{255, 255, 255}), (TRGB{0, 0, 0}), kKept, true, false),
        FIELD(CurXHotSpot, 0, 7, kKept, true, false),
        FIELD(PngInterlaced, false, true, kKept, true, true),
        FIELD(PngFilter, 0, 2, kKept, true, true),
        FIELD(PngCompression, 5, 9, kKept, true, true),
        FIELD(PngTextKeys, Strings{}, Strings{"Title"}, kCleared, true, false),
        FIELD(PngTextValues, Strings{}, Strings{"t"}, kCleared, true, false),
        FIELD(TgaCompressed, true, false, kKept, true, true),
        FIELD(TgaGrayLevel, false, true, kKept, true, true),
        FIELD(TgaImageId, "", "id", kCleared, true, false),
        FIELD(TgaAuthor, "", "me", kCleared, true, false),
        FIELD(TgaJobName, "", "job", kCleared, true, false),
        FIELD(TgaAspectRatio, 1.0, 2.0, kKept, true, false),
        FIELD(TgaGamma, 2.2, 1.0, kKept, true, false),
        FIELD(PxmComments, Strings{}, Strings{"# made"}, kCleared, true, false),
        FIELD(XmpInfo, "", "<x/>", kCleared, true, false),
        FIELD(AviFrameDelay, 0, 40, kKept, true, false),
        FIELD(PsPaperWidth, 595, 612, kKept, true, false),
        FIELD(PsPaperHeight, 842, 792, kKept, true, false),
        FIELD(PsCompression, 1, 0, kKept, true, false),
        FIELD(PsTitle, "No Title", "T", kKept, true, false),
        FIELD(PdfCompression, 2, 0, kKept, true, false),
        FIELD(PdfAuthor, "", "A", kKept, true, false),
        FIELD(RawHalfSize, false, true, kKept, true, false),
        FIELD(RawGamma, 0.6, 1.0, kKept, true, false),
        FIELD(RawBright, 1.0, 2.0, kKept, true, false),
        FIELD(RawQuickInterpolate, true, false, kKept, true, false),
        FIELD(RawCamera, "", "cam", kKept, true, false),
        FIELD(RawPixelsRowAlign, 8, 32, kKept, true, false),
        FIELD(RawPixelsBGR, false, true, kKept, true, false),
        FIELD(PsdLoadLayers, false, true, kKept, true, false),
        FIELD(PsdReplaceLayers, true, false, kKept, true, false),
        FIELD(ExifHasData, false, true, kCleared, true, false),
        FIELD(ExifMake, "", "maker", kCleared, true, false),
        FIELD(ExifFNumber, 0.0, 2.8, kCleared, true, false),
        FIELD(ExifWhiteBalance, -1, 1, kCleared, true, false),
        FIELD(ExifSubjectDistanceRange, -1, 2, kCleared, true, false),
        FIELD(ExifDigitalZoomRatio, -1.0, 2.0, kCleared, true, false),
        FIELD(ExifXPTitle, u"", u"title", kCleared, true, false),
        FIELD(ExifImageUniqueID, "", "0123", kCleared, true, false),
        FIELD(ExifGpsLatitudeRef, "", "N", kCleared, true, false),
        FIELD(ExifGpsAltitude, 0.0, 12.5, kCleared, true, false),
        FieldCase{"ExifGpsLatitude", [](TIOParamsVals& p) { p.ExifGpsLatitude[1] = 30; },
                  [](const TIOParamsVals& p) { return p.ExifGpsLatitude[1] == 0; }, true, true, false},
        FieldCase{"TiffOrientation", [](TIOParamsVals& p) { p.SetTIFFOrientation(6); },
                  [](const TIOParamsVals& p) { return p.TiffOrientation == 1; }, false, true, true},
        FieldCase{"ColorMap", [](TIOParamsVals& p) { p.ColorMap = {TRGB{1, 2, 3}}; },
                  [](const TIOParamsVals& p) { return p.ColorMapCount() == 0; }, false, true, false},
        FieldCase{"IcoSizes", [](TIOParamsVals& p) { p.IcoSizes[0][0] = 32; },
                  [](const TIOParamsVals& p) { return p.IcoSizes[0][0] == 64 && p.IcoBitCount[0] == 8; }, false, true,
                  false},
        FieldCase{"DicomTags", [](TIOParamsVals& p) { p.DicomTags.AddTag(0x0028, 0x0010, "US", {2, 0}, 2); },
                  [](const TIOParamsVals& p) { return p.DicomTags.Count() == 0; }, true, true, false},
        FieldCase{"IPTCList",
                  [](TIOParamsVals& p) {
                      // An array of characters without a closing zero, hence the separate length
                      // of 2. Record 2, dataset 120 is the caption in IPTC.
                      const uint8_t text[] = {'h', 'i'};
                      p.IPTCList.AddBufferItem(2, 120, 2, text);
                  },
                  [](const TIOParamsVals& p) { return p.IPTCList.GetCount() == 0; }, true, true, false},
        FieldCase{"JpegMarkerList",
                  [](TIOParamsVals& p) {
                      // 0xFE is the JPEG comment marker, here with a single byte of text.
                      const uint8_t comment[] = {'c'};
                      p.JpegMarkerList.AddMarker(0xFE, comment, 1);
                  },
                  [](const TIOParamsVals& p) { return p.JpegMarkerList.GetCount() == 0; }, true, true, false},
        FieldCase{"ExifMakerNote",
                  [](TIOParamsVals& p) {
                      p.ExifMakerNote.Data() = {1, 0, 1, 0, 3, 0, 1, 0, 0, 0, 7, 0, 0, 0};
                      // Has to follow the assignment of the bytes, which it parses into tags. The
                      // row's check looks at TagCount, not at the raw bytes.
                      p.ExifMakerNote.ReadIFD();
                  },
                  [](const TIOParamsVals& p) { return p.ExifMakerNote.TagCount() == 0; }, true, true, false},
        FieldCase{"ImagingAnnot",
                  [](TIOParamsVals& p) { p.GetImagingAnnot().Objects().push_back(std::make_unique<TIEImagingObject>()); },
                  [](const TIOParamsVals& p) { return !p.ImagingAnnot() || p.ImagingAnnot()->Objects().empty(); },
                  true, true, false},
        FieldCase{"InputICCProfile", [](TIOParamsVals& p) { LoadSomeProfile(p.GetInputICCProfile()); },
                  [](const TIOParamsVals& p) { return !p.InputICCProfile() || !p.InputICCProfile()->IsValid(); },
                  true, true, false},
        FieldCase{"DefaultICCProfile", [](TIOParamsVals& p) { LoadSomeProfile(p.GetDefaultICCProfile()); },
                  [](const TIOParamsVals& p) { return !p.DefaultICCProfile() || !p.DefaultICCProfile()->IsValid(); },
                  false, true, false},
    };
}

}  // namespace

// Runs each row through the same sequence: new object, SetDefaultParams, ResetInfo, Assign,
// AssignCompressionInfo and finally Assign from a default object. A new field needs only a new
// row.
TEST(IOParams, EveryFieldsDefaultResetAndCopyInOneTable) {
    for (const FieldCase& field : FieldCases()) {
        SCOPED_TRACE(field.name);
        // Made anew for each row, so that a change from one row cannot affect the next.
        TIOParamsVals params;
        EXPECT_TRUE(field.isDefault(params)) << "new object";
        field.change(params);
        // If the change left the default in place, the reset checks below would pass without
        // proving anything. A failure here ends the whole test, so the rows after it do not run.
        ASSERT_FALSE(field.isDefault(params)) << "the change must leave the default";
        params.SetDefaultParams();
        EXPECT_TRUE(field.isDefault(params)) << "SetDefaultParams";

        // SetDefaultParams has just undone the first change, so the field is changed again to give
        // ResetInfo something to clear or keep.
        field.change(params);
        params.ResetInfo();
        // Checks both directions at once: a cleared field must be back at its default, and a kept
        // one must not be. JpegQuality stays at 30, so both sides are false.
        EXPECT_EQ(field.isDefault(params), field.resetInfoClears) << "ResetInfo";

        // Separate targets for the two kinds of copy, or a value brought by Assign would hide one
        // that AssignCompressionInfo does not take.
        TIOParamsVals source, copy, settings;
        field.change(source);
        copy.Assign(source);
        EXPECT_EQ(!field.isDefault(copy), field.assignCopies) << "Assign";
        settings.AssignCompressionInfo(source);
        EXPECT_EQ(!field.isDefault(settings), field.compressionCopies) << "AssignCompressionInfo";

        // A copy from a source at its default brings the default back.
        copy.Assign(TIOParamsVals());
        // Assign has to overwrite and not merge: lists, texts and profiles that the copy took from
        // the changed source must go when the new source has none.
        EXPECT_TRUE(field.isDefault(copy)) << "Assign of defaults";
    }
}

// EXIF and XMP both travel in JPEG markers of type 0xE1, so ResetEXIF has to tell them apart by
// their content and not by the marker type.
TEST(IOParams, ResetEXIFDropsTheEXIFBlockOfTheJPEGMarkers) {
    TIOParamsVals params;
    const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
    const uint8_t xmp[] = {'h', 't', 't', 'p'};
    // Placed ahead of the EXIF blocks, so that a reset that simply dropped the first 0xE1 marker
    // would be caught.
    params.JpegMarkerList.AddMarker(0xE1, xmp, sizeof xmp);
    params.JpegMarkerList.AddMarker(0xE1, exif, sizeof exif);
    params.JpegMarkerList.AddMarker(0xE1, exif, sizeof exif);
    params.ResetEXIF();
    // Three markers go in and two remain. It is an assertion because the next line reads marker 0.
    ASSERT_EQ(params.JpegMarkerList.GetCount(), 2);  // only the first EXIF block goes
    EXPECT_EQ(params.JpegMarkerList.GetMarkerBytes(0), std::vector<uint8_t>(xmp, xmp + sizeof xmp));
}

TEST(IOParams, FormatDescriptionText) {
    const TFileFormatsScope registry;
    // The format names in the expected texts come from the registry, so it has to be filled before
    // the first conversion.
    IEInitFileFormats();
    struct Case {
        int32_t fileType;
        // May be empty; such a row shows the text for the default settings. Targa gives
        // "Compressed" because TgaCompressed starts as true, and BMP gives "ver.3" for its default
        // version.
        std::function<void(TIOParamsVals&)> set;
        // An empty text is expected for a type without a registry row. A known type whose setting
        // has no text of its own gives just the format name, as TIFF compression 11 does.
        const char* expected;
    } cases[] = {
        {0, nullptr, ""},
        {15, nullptr, ""},  // AVI has no registry row
        {1, [](TIOParamsVals& p) { p.TiffCompression = 5; }, "TIFF Bitmap (TIF) LZW"},
        {1, [](TIOParamsVals& p) { p.TiffCompression = 4; }, "TIFF Bitmap (TIF) Group 4 Fax"},
        {1, [](TIOParamsVals& p) { p.TiffCompression = 11; }, "TIFF Bitmap (TIF)"},
        {2, [](TIOParamsVals& p) { p.GifInterlaced = true; }, "CompuServe Bitmap (GIF) Interlaced"},
        {2, nullptr, "CompuServe Bitmap (GIF)"},
        {3, [](TIOParamsVals& p) { p.JpegColorSpace = 3; }, "JPEG Bitmap (JPG) CMYK"},
        {3, [](TIOParamsVals& p) { p.JpegColorSpace = 1; }, "JPEG Bitmap (JPG) Gray level"},
        {4, [](TIOParamsVals& p) { p.PcxCompressed = false; }, "PaintBrush (PCX) Uncompressed"},
        {4, nullptr, "PaintBrush (PCX)"},
        {5, nullptr, "Windows Bitmap (BMP) ver.3"},
        {5, [](TIOParamsVals& p) { p.BmpVersion = 2; }, "Windows Bitmap (BMP) OS/2 v.1"},
        {8, [](TIOParamsVals& p) { p.PngInterlaced = true; }, "Portable Network Graphics (PNG) Interlaced"},
        {11, nullptr, "Targa Bitmap (TGA) Compressed"},
        {11, [](TIOParamsVals& p) { p.TgaCompressed = false; }, "Targa Bitmap (TGA) Uncompressed"},
        {12, nullptr, "Portable Pixmap, GrayMap, BitMap (PXM)"},
        {13, [](TIOParamsVals& p) { p.J2000ColorSpace = 0; }, "JPEG2000 (JP2) Gray level"},
        {14, [](TIOParamsVals& p) { p.J2000ColorSpace = 2; }, "JPEG2000 Code Stream (J2K) YCbCr"},
        {20, [](TIOParamsVals& p) { p.RawCamera = "Maker Model"; }, "Camera RAW (CRW) (Maker Model)"},
        {28, nullptr, "DICOM Bitmap (DCM)"},
    };
    for (const Case& c : cases) {
        TIOParamsVals params;
        params.FileType = c.fileType;
        // Rows with nullptr hold an empty std::function, and calling one would throw.
        if (c.set) c.set(params);
        EXPECT_EQ(IEParamsToFormatText(params), c.expected) << c.fileType;
    }
    // Undoes IEInitFileFormats while the scope object at the top is still alive.
    IEFreeFileFormats();
}
