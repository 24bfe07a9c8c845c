/*
 * Checks reading and writing of EXIF and XMP metadata in two ways. The ToolsExif tests let
 * exiftool and ImageMagick make files in a fixture folder, read them with the library, and compare
 * the result with what those tools report; where the library saves a file, exiftool reads it back.
 * The ExifBlock and XmpBlock tests need no outside tool: they assemble bytes by hand, often
 * damaged on purpose, and pass them to the block functions directly or inside a JPEG. The helpers
 * at the top are shared, and the table of exiftool keys and field getters drives both the load
 * check and the save check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_exif.h"
#include "imaging/io/ie_jpeg.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/rgba_support.h"
#include "platform/codepage.h"

namespace {

using namespace imaging_test;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Wraps a path in single quotes so the shell takes it as one word, spaces included. The path
// itself must not contain a single quote.
std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

// Decodes a JPEG held in memory and reports failure through the abort flag. The progress record
// holds a pointer to the local flag, so it must not outlive this call. Options set in params
// beforehand, such as the thumbnail request, are seen by the reader.
bool ReadJpeg(const Bytes& data, TIEBitmap& bitmap, TIOParamsVals& params) {
    TMemoryStream stream(data);
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    IEReadJPEGStream(stream, nullptr, bitmap, false, -1, true, true, false, true, false, false, progress, params);
    return !abort;
}

// exiftool's numeric report as "Group:Tag" -> value.
std::map<std::string, std::string> ExiftoolValues(const fs::path& file) {
    // Each line looks like "[IFD0] Make: Canon". Here close is 5 and colon is 11, so the group is
    // the 4 characters from 1, the tag the 4 characters from 7, and the value starts at 13, giving
    // "IFD0:Make" -> "Canon".
    std::map<std::string, std::string> values;
    std::istringstream lines(RunCommand("exiftool -n -S -a -G1 " + Q(file)));
    for (std::string line; std::getline(lines, line);) {
        const size_t close = line.find("] "), colon = line.find(": ");
        // Lines without a bracketed group or a ": " separator are passed over, which also keeps
        // the substr arithmetic below in range.
        if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
        // Splitting at the first ": " leaves later ones inside the value. When -a makes exiftool
        // print a tag twice in one group, the later line replaces the earlier one.
        values[line.substr(1, close - 1) + ":" + line.substr(close + 2, colon - close - 2)] = line.substr(colon + 2);
    }
    return values;
}

// Decimal degrees of a degrees, minutes, seconds triple.
double Degrees(const double* dms) { return dms[0] + dms[1] / 60 + dms[2] / 3600; }

// Twelve significant digits keep the large whole numbers intact: the model ID 0x80000213 comes out
// as 2147484179, where the stream's default of six digits would give 2.14748e+09.
std::string Num(double v) {
    std::ostringstream out;
    out.precision(12);
    out << v;
    return out.str();
}

// Every EXIF field the parameters hold, as exiftool names and prints it
// with -n.
const std::vector<std::pair<std::string, std::function<std::string(const TIOParamsVals&)>>>& FieldTable() {
    // Built once, on the first call. A key must match the "Group:Tag" form that ExiftoolValues
    // produces. Shutter speed and aperture are held as APEX exponents while exiftool prints
    // seconds and f-numbers, so those getters convert: an aperture value near 4.97 becomes
    // 2^(4.97/2), about 5.6, and a shutter value near 6.97 becomes 2^-6.97, about 1/125 s.
    static const std::vector<std::pair<std::string, std::function<std::string(const TIOParamsVals&)>>> table = {
        {"IFD0:ImageDescription", [](const TIOParamsVals& p) { return p.ExifImageDescription; }},
        {"IFD0:Make", [](const TIOParamsVals& p) { return p.ExifMake; }},
        {"IFD0:Model", [](const TIOParamsVals& p) { return p.ExifModel; }},
        {"IFD0:Orientation", [](const TIOParamsVals& p) { return Num(p.ExifOrientation); }},
        {"IFD0:XResolution", [](const TIOParamsVals& p) { return Num(p.ExifXResolution); }},
        {"IFD0:YResolution", [](const TIOParamsVals& p) { return Num(p.ExifYResolution); }},
        {"IFD0:Software", [](const TIOParamsVals& p) { return p.ExifSoftware; }},
        {"IFD0:ModifyDate", [](const TIOParamsVals& p) { return p.ExifDateTime; }},
        {"IFD0:Artist", [](const TIOParamsVals& p) { return p.ExifArtist; }},
        {"IFD0:Copyright", [](const TIOParamsVals& p) { return p.ExifCopyright; }},
        {"IFD0:YCbCrPositioning", [](const TIOParamsVals& p) { return Num(p.ExifYCbCrPositioning); }},
        {"IFD0:XPTitle", [](const TIOParamsVals& p) { return WideToUtf8(p.ExifXPTitle); }},
        {"IFD0:XPAuthor", [](const TIOParamsVals& p) { return WideToUtf8(p.ExifXPAuthor); }},
        {"ExifIFD:ExposureTime", [](const TIOParamsVals& p) { return Num(p.ExifExposureTime); }},
        {"ExifIFD:FNumber", [](const TIOParamsVals& p) { return Num(p.ExifFNumber); }},
        {"ExifIFD:ExposureProgram", [](const TIOParamsVals& p) { return Num(p.ExifExposureProgram); }},
        {"ExifIFD:ISO", [](const TIOParamsVals& p) { return Num(p.ExifISOSpeedRatings[0]); }},
        {"ExifIFD:ExifVersion", [](const TIOParamsVals& p) { return p.ExifVersion; }},
        {"ExifIFD:DateTimeOriginal", [](const TIOParamsVals& p) { return p.ExifDateTimeOriginal; }},
        {"ExifIFD:ShutterSpeedValue", [](const TIOParamsVals& p) { return Num(std::pow(2, -p.ExifShutterSpeedValue)); }},
        {"ExifIFD:ApertureValue", [](const TIOParamsVals& p) { return Num(std::pow(2, p.ExifApertureValue / 2)); }},
        {"ExifIFD:BrightnessValue", [](const TIOParamsVals& p) { return Num(p.ExifBrightnessValue); }},
        {"ExifIFD:ExposureCompensation", [](const TIOParamsVals& p) { return Num(p.ExifExposureBiasValue); }},
        {"ExifIFD:MaxApertureValue", [](const TIOParamsVals& p) { return Num(std::pow(2, p.ExifMaxApertureValue / 2)); }},
        {"ExifIFD:MeteringMode", [](const TIOParamsVals& p) { return Num(p.ExifMeteringMode); }},
        {"ExifIFD:Flash", [](const TIOParamsVals& p) { return Num(p.ExifFlash); }},
        {"ExifIFD:FocalLength", [](const TIOParamsVals& p) { return Num(p.ExifFocalLength); }},
        {"ExifIFD:UserComment", [](const TIOParamsVals& p) { return p.ExifUserComment; }},
        {"ExifIFD:SubSecTimeOriginal", [](const TIOParamsVals& p) { return p.ExifSubsecTimeOriginal; }},
        {"ExifIFD:FlashpixVersion", [](const TIOParamsVals& p) { return p.ExifFlashPixVersion; }},
        {"ExifIFD:ColorSpace", [](const TIOParamsVals& p) { return Num(p.ExifColorSpace); }},
        {"ExifIFD:ExifImageWidth", [](const TIOParamsVals& p) { return Num(p.ExifExifImageWidth); }},
        {"ExifIFD:ExifImageHeight", [](const TIOParamsVals& p) { return Num(p.ExifExifImageHeight); }},
        {"ExifIFD:WhiteBalance", [](const TIOParamsVals& p) { return Num(p.ExifWhiteBalance); }},
        {"ExifIFD:DigitalZoomRatio", [](const TIOParamsVals& p) { return Num(p.ExifDigitalZoomRatio); }},
        {"ExifIFD:FocalLengthIn35mmFormat", [](const TIOParamsVals& p) { return Num(p.ExifFocalLengthIn35mmFilm); }},
        {"ExifIFD:Contrast", [](const TIOParamsVals& p) { return Num(p.ExifContrast); }},
        {"ExifIFD:ImageUniqueID", [](const TIOParamsVals& p) { return p.ExifImageUniqueID; }},
        {"GPS:GPSVersionID",
         [](const TIOParamsVals& p) {
             std::string v = p.ExifGpsVersionID;
             std::replace(v.begin(), v.end(), '.', ' ');
             return v;
         }},
        {"GPS:GPSLatitudeRef", [](const TIOParamsVals& p) { return p.ExifGpsLatitudeRef; }},
        {"GPS:GPSLatitude", [](const TIOParamsVals& p) { return Num(Degrees(p.ExifGpsLatitude)); }},
        {"GPS:GPSLongitudeRef", [](const TIOParamsVals& p) { return p.ExifGpsLongitudeRef; }},
        {"GPS:GPSLongitude", [](const TIOParamsVals& p) { return Num(Degrees(p.ExifGpsLongitude)); }},
        {"GPS:GPSAltitudeRef", [](const TIOParamsVals& p) { return p.ExifGpsAltitudeRef; }},
        {"GPS:GPSAltitude", [](const TIOParamsVals& p) { return Num(p.ExifGpsAltitude); }},
        {"GPS:GPSTimeStamp",
         [](const TIOParamsVals& p) {
             // The time is held as three numbers for hours, minutes and seconds. Zero padding to
             // two digits matches exiftool's "12:34:56"; the casts drop a fraction of a second.
             char text[32];
             std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(p.ExifGpsTimeStamp[0]),
                           static_cast<int>(p.ExifGpsTimeStamp[1]), static_cast<int>(p.ExifGpsTimeStamp[2]));
             return std::string(text);
         }},
        {"GPS:GPSSatellites", [](const TIOParamsVals& p) { return p.ExifGpsSatellites; }},
        {"GPS:GPSSpeedRef", [](const TIOParamsVals& p) { return p.ExifGpsSpeedRef; }},
        {"GPS:GPSSpeed", [](const TIOParamsVals& p) { return Num(p.ExifGpsSpeed); }},
        {"GPS:GPSMapDatum", [](const TIOParamsVals& p) { return p.ExifGpsMapDatum; }},
        {"GPS:GPSDateStamp", [](const TIOParamsVals& p) { return p.ExifGpsDateStamp; }},
        {"Canon:CanonImageType", [](const TIOParamsVals& p) { return p.ExifMakerNote.GetASCII(0x0006); }},
        {"Canon:FileNumber", [](const TIOParamsVals& p) { return Num(p.ExifMakerNote.GetInteger(0x0008)); }},
        {"Canon:SerialNumber", [](const TIOParamsVals& p) { return Num(p.ExifMakerNote.GetInteger(0x000c)); }},
        {"Canon:CanonModelID", [](const TIOParamsVals& p) { return Num(p.ExifMakerNote.GetInteger(0x0010)); }},
    };
    return table;
}

// Numbers agree to the precision a rational of 1/1,000,000 holds.
void ExpectSame(const std::string& key, const std::string& expected, const std::string& actual) {
    // strtod leaves its end pointer at the first character it can't use, so a string counts as a
    // number if that pointer reaches the terminator. "5.6" does; "2024:05:06" stops at the colon
    // and "0123456789abcdef" at the "a", and these must then match exactly. An empty string is
    // text, since strtod would otherwise pass it off as 0.
    char* endE = nullptr;
    char* endA = nullptr;
    const double e = std::strtod(expected.c_str(), &endE), a = std::strtod(actual.c_str(), &endA);
    // The tolerance is relative above 1 and absolute below it: 180 may be off by 0.0018, 0.008 by
    // 0.00001.
    if (!expected.empty() && *endE == 0 && !actual.empty() && *endA == 0)
        EXPECT_NEAR(a, e, 1e-5 * std::max(1.0, std::fabs(e))) << key;
    else
        EXPECT_EQ(actual, expected) << key;
}

// A Canon-style maker note with one value outside the entry table (at
// offset 54 of the note until PlaceMakerNote moves it).
Bytes MakerNote(bool little) {
    // The note is a bare TIFF directory: 2 bytes of count, 4 entries of 12 bytes and a 4-byte link
    // make 54 bytes, and that is where the text begins. Adding or removing an entry changes this
    // number, both in the first entry and in PlaceMakerNote.
    Bytes note;
    auto put = [&](uint32_t v, int size) {
        // Writes the lowest byte first for little-endian and the highest first otherwise: 6 in two
        // bytes is 06 00 or 00 06.
        for (int i = 0; i < size; ++i) note.push_back(static_cast<uint8_t>(v >> (8 * (little ? i : size - 1 - i))));
    };
    put(4, 2);
    // Each row is tag, type, count and value. The first is ASCII, whose 20 bytes don't fit the
    // 4-byte value field, so it holds an offset; the other three are single 32-bit numbers stored
    // in place. The tags are those the Canon rows of FieldTable ask for.
    const uint32_t entries[4][4] = {{6, 2, 20, 54}, {8, 4, 1, 1000123}, {12, 4, 1, 987654}, {16, 4, 1, 0x80000213}};
    for (const auto& e : entries) put(e[0], 2), put(e[1], 2), put(e[2], 4), put(e[3], 4);
    put(0, 4);
    // The text has 18 characters; the array's remaining bytes are zero, so it ends properly within
    // the 20 bytes the entry declares.
    const char text[20] = "Canon EOS 5D image";
    note.insert(note.end(), text, text + 20);
    return note;
}

// The offset (in the TIFF structure) where exiftool placed the maker note
// becomes part of its one out-of-line value's offset, as a camera writes it.
void PlaceMakerNote(const fs::path& file) {
    // Finds the EXIF segment in the JPEG, looks up where the maker note ended up, and patches four
    // bytes of the file in place. Nothing changes size, so segment lengths and the other offsets
    // stay valid. It must run after exiftool has written the file and before anything reads the
    // Canon values.
    Bytes data = ReadBytes(file);
    // Starts behind the two-byte start-of-image marker and steps from segment to segment. A
    // segment's length is big-endian and counts its own two bytes but not the marker, hence the
    // step of 2 plus the length. The bound of p + 10 keeps the six-byte compare inside the data.
    size_t p = 2;
    while (p + 10 < data.size() && !(data[p + 1] == 0xE1 && std::memcmp(&data[p + 4], "Exif\0\0", 6) == 0))
        p += 2 + (size_t{data[p + 2]} << 8 | data[p + 3]);
    // A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_LT(p + 10, data.size());
    // The marker, the length and the "Exif" signature take 2 + 2 + 6 bytes. TIFF offsets count
    // from here, so the stream below is cut to start at this point and offset 0 is the header.
    const size_t tiff = p + 10;
    TMemoryStream stream(Bytes(data.begin() + static_cast<std::ptrdiff_t>(tiff), data.end()));
    bool little;
    uint32_t first;
    ASSERT_TRUE(IEReadTIFFHeader(stream, 0, little, first));
    TIETIFFDirectory page, exif;
    ASSERT_TRUE(page.Load(stream, 0, little, first));
    // Tag 34665 in the main directory holds the offset of the EXIF sub-directory, and 37500 in
    // there is the maker note.
    ASSERT_TRUE(exif.Load(stream, 0, little, page.GetInteger(34665)));
    const TIETIFFEntry* note = exif.Find(37500);
    ASSERT_NE(note, nullptr);
    // The note is longer than four bytes, so its entry's Value is its offset. A note at 1000 has
    // its text at 1054.
    const uint32_t value = note->Value + 54;
    // Skips the note's entry count (2 bytes) and the first entry's tag, type and count (8 bytes)
    // to reach its value field, which is rewritten in the file's own byte order.
    uint8_t* field = &data[tiff + note->Value + 2 + 8];
    for (int i = 0; i < 4; ++i) field[little ? i : 3 - i] = static_cast<uint8_t>(value >> (8 * i));
    WriteBytes(file, data.data(), data.size());
}

// A "#" after a tag name makes exiftool take the raw number instead of its printed wording. The
// values feed FieldTable's keys, so the two must change together. YCbCrPositioning is in the table
// but not here: exiftool has to supply it itself, since the test asserts that each key is
// reported. Orientation 6 must also agree with the turn given to the expected thumbnail.
const char kExiftoolTags[] =
    "-Make=Canon -Model='Canon EOS 5D' -Software='tw 1.0' -Artist='A. Person' -Copyright='(c) 2024' "
    "-ImageDescription='A gradient' -ModifyDate='2024:05:06 07:08:09' -Orientation#=6 -XResolution=180 "
    "-YResolution=180 -ResolutionUnit=inches -ExposureTime=1/125 -FNumber=5.6 -ISO=200 -ExposureProgram#=2 "
    "-ExposureCompensation=-0.7 -ShutterSpeedValue=1/125 -ApertureValue=5.6 -MaxApertureValue=2.8 "
    "-BrightnessValue=-1.25 -MeteringMode#=5 -EXIF:Flash#=16 -FocalLength=50 -ExifVersion=0230 "
    "-FlashpixVersion=0100 -DateTimeOriginal='2024:05:06 07:08:09' -SubSecTimeOriginal=42 -ColorSpace#=1 "
    "-ExifImageWidth=64 -ExifImageHeight=48 -UserComment='hello world' -WhiteBalance#=1 -DigitalZoomRatio=1.5 "
    "-FocalLengthIn35mmFormat=80 -Contrast#=2 -ImageUniqueID=0123456789abcdef -XPTitle='Title ü' "
    "-XPAuthor='Me' -GPSVersionID=2.3.0.0 -GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 "
    "-GPSLongitudeRef=W -GPSAltitude=35.5 -GPSAltitudeRef#=1 -GPSTimeStamp=12:34:56 -GPSDateStamp=2024:05:06 "
    "-GPSMapDatum=WGS-84 -GPSSpeed=12.5 -GPSSpeedRef#=K -GPSSatellites=7";

// The mean of |a - b| over two bitmaps of the same size and format.
double MeanDifference(TIEBitmap& a, TIEBitmap& b) {
    // Size and row length come from the first bitmap alone, so callers check the dimensions before
    // calling. A bitmap without rows would give 0/0, a NaN, which fails a less-than check.
    double total = 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetRowLen(); ++x) total += std::abs(a.GetScanline(y)[x] - b.GetScanline(y)[x]);
    return total / (double(a.GetHeight()) * a.GetRowLen());
}

// Runs the whole circle once per byte order: exiftool writes the tags, the library loads them and
// is compared with exiftool's report, then the library saves and exiftool's second report is
// compared with its first.
TEST(ToolsExif, ExiftoolFieldsReadAsWrittenAndOursReadBack) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("exif_fields");
    const fs::path base = folder / "base.jpg", thumb = folder / "thumb.jpg";
    RunCommand("convert -size 64x48 gradient:red-blue " + Q(base));
    RunCommand("convert -size 32x24 gradient:green-yellow " + Q(thumb));
    // The thumbnail as exiftool's reader will see it, turned upright.
    TIEBitmap expectedThumb;
    {
        // Orientation 6 swaps the sides, so the 32 x 24 thumbnail becomes 24 x 32. Decoding it
        // with the same JPEG reader keeps decoder differences out of the later comparison.
        TIOParamsVals p;
        ASSERT_TRUE(ReadJpeg(ReadBytes(thumb), expectedThumb, p));
        IEApplyEXIFOrientation(expectedThumb, 6);
    }
    // "II" is little-endian TIFF and "MM" big-endian, the same words exiftool accepts and reports
    // as ExifByteOrder.
    for (const char* order : {"II", "MM"}) {
        SCOPED_TRACE(order);
        const bool little = std::string(order) == "II";
        const fs::path file = folder / (std::string("exif_") + order + ".jpg");
        const fs::path note = folder / (std::string("note_") + order + ".bin");
        const Bytes noteBytes = MakerNote(little);
        WriteBytes(note, noteBytes.data(), noteBytes.size());
        // exiftool edits the file in place, so each byte order starts from a fresh copy of the
        // base picture.
        fs::copy_file(base, file, fs::copy_options::overwrite_existing);
        // "-Tag<=file" takes a tag's value from a file. The single quotes keep the shell from
        // reading "<" as a redirection, which is why these two paths are put inside existing
        // quotes and don't go through Q.
        RunCommand(std::string("exiftool -q -overwrite_original -ExifByteOrder=") + order + " " + kExiftoolTags +
                   " '-ThumbnailImage<=" + thumb.string() + "' '-MakerNotes<=" + note.string() + "' " + Q(file));
        PlaceMakerNote(file);
        const std::map<std::string, std::string> reported = ExiftoolValues(file);
        // Without this a fixture written in the wrong byte order could pass and leave the other
        // order untested.
        ASSERT_EQ(reported.at("File:ExifByteOrder"), order);
        ASSERT_EQ(reported.at("Canon:CanonImageType"), "Canon EOS 5D image");  // the fixture is sound

        TVidurErIO io;
        io.LoadFromFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        const TIOParamsVals& params = io.ImageParams;
        EXPECT_TRUE(params.ExifHasData);
        // The block as exiftool made it, a first input for the fuzzer.
        const TIEMarkerList& markers = params.JpegMarkerList;
        const int32_t app1 = markers.IndexOf(0xE1);
        ASSERT_GE(app1, 0);
        // Saves the marker's payload without the marker bytes and length.
        WriteBytes(folder / (std::string("exif_") + order + ".exif"), markers.GetMarkerData(app1),
                   static_cast<size_t>(markers.GetMarkerLength(app1)));
        EXPECT_EQ(params.DpiX, 180);
        // The presence check comes first because at() throws on a missing key, and the assertion
        // names the key instead.
        for (const auto& [key, field] : FieldTable()) {
            ASSERT_TRUE(reported.count(key)) << key;
            ExpectSame(key, reported.at(key), field(params));
        }
        ASSERT_NE(params.ExifThumbnail(), nullptr);
        ASSERT_EQ(params.ExifThumbnail()->GetWidth(), 24);
        ASSERT_EQ(params.ExifThumbnail()->GetHeight(), 32);
        // An average below one level per byte leaves room for small decoding differences but not
        // for a thumbnail turned the wrong way.
        EXPECT_LT(MeanDifference(*params.ExifThumbnail(), expectedThumb), 1.0);

        // Saved by us (little-endian, our own directories), exiftool reads
        // the same values back.
        const fs::path ours = folder / (std::string("ours_") + order + ".jpg");
        io.SaveToFile(ours.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        const std::map<std::string, std::string> again = ExiftoolValues(ours);
        // The -validate command in the message runs just when the check fails, as gtest evaluates
        // streamed text on failure.
        EXPECT_EQ(again.count("ExifTool:Warning"), 0u) << RunCommand("exiftool -validate -warning -a " + Q(ours));
        // Both sides are now exiftool's own output. The Canon text is a demanding row: its offset
        // counts from the TIFF header, so if saving moves the maker note without regard to that,
        // the text is no longer found.
        for (const auto& [key, field] : FieldTable()) {
            ASSERT_TRUE(again.count(key)) << key;
            ExpectSame(key, reported.at(key), again.at(key));
        }
        EXPECT_EQ(again.count("IFD1:ThumbnailLength"), 1u);
    }
}

TEST(ToolsExif, ThumbnailInPlaceOfThePicture) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("exif_thumbnail");
    const fs::path file = folder / "t.jpg", thumb = folder / "thumb.jpg";
    RunCommand("convert -size 64x48 gradient:red-blue " + Q(file));
    RunCommand("convert -size 32x24 gradient:green-yellow " + Q(thumb));
    RunCommand("exiftool -q -overwrite_original -Make=X '-ThumbnailImage<=" + thumb.string() + "' " + Q(file));
    // The second round reads thumb.jpg, a plain 32-pixel-wide JPEG with nothing embedded. So the
    // bitmap is 32 wide both times, and Width (64 or 32) tells the two cases apart.
    for (const bool withThumbnail : {true, false}) {
        TIEBitmap bitmap;
        TIOParamsVals params;
        params.SetGetEXIFThumbnail(true);
        const Bytes data = ReadBytes(withThumbnail ? file : thumb);
        ASSERT_TRUE(ReadJpeg(data, bitmap, params));
        EXPECT_EQ(bitmap.GetWidth(), 32);
        EXPECT_EQ(params.Width, withThumbnail ? 64 : 32);
        // Reading leaves the request switched on, even when there was no thumbnail to deliver.
        EXPECT_TRUE(params.JpegGetExifThumbnail);
    }
}

// A thumbnail kept as TIFF strips in the second directory, as older cameras
// store it: the block here is "Exif\0\0" before a two-page TIFF that
// ImageMagick wrote, the picture's page and the thumbnail's, in codings and
// layouts the TIFF codec knows.
TEST(ToolsExif, ThumbnailStoredAsTiffStripsReadsAsImageMagickDecodesIt) {
    REQUIRE_TOOL("convert");
    IEInitIOUnit();  // the LZW decoder, as at the program's start
    const fs::path folder = FixtureFolder("exif_tiff_thumbnail");
    // The second member holds the convert options that make the thumbnail page; each case pairs a
    // pixel layout with a compression.
    struct Case {
        const char* name;
        const char* thumbnail;
    } cases[] = {
        {"rgb_none.tif", "-size 20x12 gradient:red-blue -depth 8 -compress none"},
        {"rgb_lzw.tif", "-size 31x17 gradient:yellow-navy -depth 8 -compress lzw"},
        {"palette_zip.tif", "-size 16x16 gradient:red-blue -colors 7 -type palette -depth 8 -compress zip"},
        {"gray_packbits.tif", "-size 24x10 gradient:white-black -colorspace gray -depth 8 -compress rle"},
        {"bilevel_g4.tif", "-size 19x9 pattern:checkerboard -monochrome -compress group4"},
    };
    for (const Case& c : cases) {
        const fs::path file = folder / c.name;
        // The 1 x 1 black image becomes the first page and the parenthesised one the second, which
        // is where the reader looks for a thumbnail.
        RunChecked("convert -size 1x1 xc:black -depth 8 \\( " + std::string(c.thumbnail) + " \\) " + Q(file));
        Bytes block = {'E', 'x', 'i', 'f', 0, 0};
        const Bytes tiff = ReadBytes(file);
        // The TIFF can be appended unchanged, because its offsets count from its own header and
        // not from the start of the block.
        block.insert(block.end(), tiff.begin(), tiff.end());
        WriteBytes(folder / (std::string(c.name) + ".exif"), block.data(), block.size());  // seeds the fuzzer
        TIOParamsVals params;
        ASSERT_TRUE(IELoadEXIFFromBlock(block.data(), static_cast<int32_t>(block.size()), params)) << c.name;
        ASSERT_NE(params.ExifThumbnail(), nullptr) << c.name;
        ASSERT_FALSE(params.ExifThumbnail()->IsEmpty()) << c.name;
        // Page numbers start at 0 here, so 1 is the thumbnail's page. The match must be exact, as
        // these codings lose nothing once the file is written.
        EXPECT_EQ(OurRGBA(*params.ExifThumbnail()), MagickRGBA(file, 1)) << c.name;
    }
}

// An untouched XMP packet must be saved byte for byte, and a change to the text in XmpInfo must
// show up in exiftool's reading of the saved file.
TEST(ToolsExif, XmpPacketRoundTripsAndEditsReachExiftool) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("exif_xmp");
    const fs::path file = folder / "x.jpg";
    RunCommand("convert -size 40x30 gradient:white-black " + Q(file));
    RunCommand("exiftool -q -overwrite_original -XMP-dc:Title='Mine' -XMP-dc:Creator='Someone' " + Q(file));
    // Returns the payload of the first APP1 segment that holds an XMP packet, prefix included, or
    // an empty vector. The walk ends at 0xDA, start of scan, since compressed data follows it. A
    // length of 18 counts its own two bytes, so the payload is the 16 bytes from p + 4 up to p + 2
    // + 18.
    auto xmpBlock = [](const Bytes& jpeg) {
        for (size_t p = 2; p + 4 < jpeg.size() && jpeg[p] == 0xFF && jpeg[p + 1] != 0xDA;) {
            const size_t length = size_t{jpeg[p + 2]} << 8 | jpeg[p + 3];
            if (jpeg[p + 1] == 0xE1 && IEFindXMPPacket(&jpeg[p + 4], static_cast<int32_t>(length - 2)))
                return Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(p + 4),
                             jpeg.begin() + static_cast<std::ptrdiff_t>(p + 2 + length));
            p += 2 + length;
        }
        return Bytes{};
    };
    const Bytes original = xmpBlock(ReadBytes(file));
    ASSERT_FALSE(original.empty());
    WriteBytes(folder / "exiftool.xmp", original.data(), original.size());

    TVidurErIO io;
    io.LoadFromFile(file.string());
    // This has to stop the test on failure: the later replace takes its position from the same
    // search, and npos would make it throw.
    ASSERT_NE(io.ImageParams.XmpInfo.find("Mine"), std::string::npos);
    const fs::path same = folder / "same.jpg";
    io.SaveToFile(same.string());
    EXPECT_EQ(xmpBlock(ReadBytes(same)), original);

    // A reference, so the edit goes straight into the parameters that SaveToFile writes.
    std::string& xmp = io.ImageParams.XmpInfo;
    // The new title has 13 characters instead of 4. The packet grows by 9 bytes, so the saved
    // segment needs a new length and can't reuse the old one.
    xmp.replace(xmp.find("Mine"), 4, "Yours, edited");
    const fs::path edited = folder / "edited.jpg";
    io.SaveToFile(edited.string());
    // With -s3 exiftool prints bare values, one per line in the order asked for. The untouched
    // creator shows that the rest of the packet survived the edit.
    EXPECT_EQ(RunCommand("exiftool -s3 -XMP-dc:Title -XMP-dc:Creator " + Q(edited)), "Yours, edited\nSomeone\n");
}

// ---------------------------------------------------------------- blocks

// A little TIFF structure built entry by entry: offsets are given by the
// cases, so they can point anywhere.
struct TiffBuilder {
    // Starts with the 8-byte header, whose first-directory offset is fixed at 8. The first
    // Directory call therefore makes the main directory, and data appended later is reached
    // through offsets the case works out beforehand.
    bool little = true;
    Bytes bytes;
    explicit TiffBuilder(bool l) : little(l) {
        bytes = little ? Bytes{'I', 'I', 42, 0} : Bytes{'M', 'M', 0, 42};
        Put32(8);
    }
    void Put16(uint32_t v) {
        for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * (little ? i : 1 - i))));
    }
    void Put32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * (little ? i : 3 - i))));
    }
    // A directory at the end: its entries {tag, type, count, value} and link.
    uint32_t Directory(const std::vector<std::array<uint32_t, 4>>& entries, uint32_t next) {
        // The size before writing is the directory's offset from the TIFF header, the form in
        // which other entries and links refer to it.
        const auto at = static_cast<uint32_t>(bytes.size());
        Put16(static_cast<uint32_t>(entries.size()));
        for (const auto& e : entries) {
            Put16(e[0]), Put16(e[1]), Put32(e[2]);
            // A single 16-bit value sits in the first two bytes of the four-byte field. Written
            // with Put32 in big-endian, 3 would become 00 00 00 03 and be read back as 0.
            if ((e[1] == 3 && e[2] == 1)) Put16(e[3]), Put16(0);
            else Put32(e[3]);
        }
        Put32(next);
        return at;
    }
    // The six signature bytes are added at the end of the work so that they don't count in the
    // offsets.
    Bytes Block() const {
        Bytes block = {'E', 'x', 'i', 'f', 0, 0};
        block.insert(block.end(), bytes.begin(), bytes.end());
        return block;
    }
};

// A JPEG made by our writer with the given APP1 payload.
Bytes JpegWith(const Bytes& app1) {
    // The 16 pixels of 3 bytes fill 48 bytes a row, and the rows run from 0 to 210 in steps of 30.
    // The payload is handed over as a ready-made APP1 marker, so damaged bytes can be put in a
    // JPEG without the library building an EXIF block.
    TIEBitmap bitmap(16, 8, ie24RGB);
    for (int32_t y = 0; y < 8; ++y) std::memset(bitmap.GetScanline(y), y * 30, 48);
    TIOParamsVals params;
    params.JpegMarkerList.AddMarker(0xE1, app1.data(), static_cast<int32_t>(app1.size()));
    TMemoryStream stream;
    TIEProgressRec progress;
    IEWriteJPEGStream(stream, bitmap, params, progress);
    return stream.TakeBytes();
}

// Each case breaks a TIFF structure in one way and states what must still be readable. Its check
// runs on the block read alone and again on the same block inside a JPEG, in both byte orders, so
// it has to hold for all four.
TEST(ExifBlock, DamagedDirectoriesAreSkippedAndThePictureLoads) {
    struct Case {
        const char* name;
        std::function<void(TiffBuilder&)> build;
        std::function<void(const TIOParamsVals&)> check;
    };
    // The first case overwrites the outer bytes of the header's offset, giving 0x7F0000F0 in
    // little-endian and 0xF000007F in big-endian, both far beyond the data.
    const Case cases[] = {
        {"first directory past the end", [](TiffBuilder& t) { t.bytes[4] = 0xF0, t.bytes[7] = 0x7F; },
         [](const TIOParamsVals& p) { EXPECT_EQ(p.ExifMake, ""); }},
        {"directory cut short",
         [](TiffBuilder& t) {
             // Two entries make a directory of 30 bytes. Cutting 12 removes the 4-byte link and
             // the last 8 bytes of the second entry, while the count still says 2.
             t.Directory({{271, 2, 6, 200}, {272, 2, 6, 300}}, 0);
             t.bytes.erase(t.bytes.end() - 12, t.bytes.end());
         },
         [](const TIOParamsVals& p) { EXPECT_EQ(p.ExifMake, ""); }},
        {"values past the end and offsets that wrap",
         [](TiffBuilder& t) {
             // The structure is 62 bytes long. 0xFFFFFFF0 + 40 wraps in 32 bits to 24, which looks
             // like a valid end, and 0x7FFFFFF8 + 9 passes the largest signed value. The
             // orientation, stored in place after these entries, must still be read.
             t.Directory({{271, 2, 40, 0xFFFFFFF0}, {33432, 2, 9, 0x7FFFFFF8}, {34665, 4, 1, 5000}, {274, 3, 1, 3}}, 0);
         },
         [](const TIOParamsVals& p) {
             EXPECT_EQ(p.ExifMake, "");
             EXPECT_EQ(p.ExifCopyright, "");
             EXPECT_EQ(p.ExifOrientation, 3);
         }},
        {"counts that overflow a size",
         [](TiffBuilder& t) {
             // The header's 8 bytes plus a directory of two entries (2 + 24 + 4) put the EXIF
             // directory at 38.
             const uint32_t exif = static_cast<uint32_t>(t.bytes.size()) + 2 + 12 * 2 + 4;
             // 0x20000001 rationals of 8 bytes are 0x100000008 bytes, which is 8 in 32 bits.
             // Likewise 0x80000000 shorts in the directory below come to 0, and 0xFFFFFFF8 bytes
             // from offset 8 end at 0.
             t.Directory({{319, 5, 0x20000001, 8}, {34665, 4, 1, exif}}, 0);
             t.Directory({{37510, 7, 0xFFFFFFFF, 8}, {34855, 3, 0x80000000, 8}, {37500, 7, 0xFFFFFFF8, 8}}, 0);
         },
         [](const TIOParamsVals& p) {
             EXPECT_TRUE(p.ExifHasData);
             EXPECT_EQ(p.ExifUserComment, "");
             EXPECT_EQ(p.ExifMakerNote.TagCount(), 0);
             EXPECT_EQ(p.ExifPrimaryChromaticities[0], 0);
         }},
        {"directory chain that loops",
         [](TiffBuilder& t) {
             // The second directory lies at 8 + 18 = 26 and links back to the first at 8, so
             // following links without a limit would not end.
             const uint32_t second = static_cast<uint32_t>(t.bytes.size()) + 2 + 12 + 4;
             t.Directory({{274, 3, 1, 6}}, second);
             // These tags announce a JPEG thumbnail of 64 bytes at offset 8, which is really
             // directory data and runs past the structure's 68 bytes.
             t.Directory({{259, 3, 1, 6}, {513, 4, 1, 8}, {514, 4, 1, 64}}, 8);
         },
         [](const TIOParamsVals& p) {
             EXPECT_EQ(p.ExifOrientation, 6);
             EXPECT_TRUE(p.ExifThumbnail() == nullptr || p.ExifThumbnail()->IsEmpty());
         }},
        {"sub-directory pointing back at its parent",
         [](TiffBuilder& t) { t.Directory({{271, 2, 4, 0x0041424D}, {34665, 4, 1, 8}, {34853, 4, 1, 8}}, 8); },
         [](const TIOParamsVals& p) { EXPECT_TRUE(p.ExifHasData); }},
        {"resolutions beyond any whole number",
         [](TiffBuilder& t) {
             // Three entries put the values at 8 + 42 = 50, so the numbers appended after the
             // directory land exactly where its entries point. X is 4294967295/1, above the int32
             // limit; Y has a zero denominator, and the check asks just for a positive result.
             const uint32_t values = static_cast<uint32_t>(t.bytes.size()) + 2 + 12 * 3 + 4;
             t.Directory({{282, 5, 1, values}, {283, 5, 1, values + 8}, {296, 3, 1, 3}}, 0);
             t.Put32(0xFFFFFFFF), t.Put32(1);
             t.Put32(0xFFFFFFFF), t.Put32(0);
         },
         [](const TIOParamsVals& p) {
             // Read alone the block gives the largest whole resolution; in a
             // JPEG file the JFIF density wins.
             EXPECT_TRUE(p.DpiX == std::numeric_limits<int32_t>::max() || p.DpiX == 300) << p.DpiX;
             EXPECT_GT(p.DpiY, 0);
         }},
        {"maker note of an unknown type",
         [](TiffBuilder& t) {
             // The EXIF directory falls at 26 and the note, after one more one-entry directory, at
             // 44. The note has a count and two 12-byte entries but no link. Its first entry is
             // well formed, the second has type 13, and the note as a whole must be dropped.
             const uint32_t exif = static_cast<uint32_t>(t.bytes.size()) + 2 + 12 + 4;
             t.Directory({{34665, 4, 1, exif}}, 0);
             const uint32_t note = exif + 2 + 12 + 4;
             t.Directory({{37500, 7, 2 + 24, note}}, 0);
             t.Put16(2);
             t.Put16(1), t.Put16(4), t.Put32(1), t.Put32(7);
             t.Put16(2), t.Put16(13), t.Put32(1), t.Put32(8);
         },
         [](const TIOParamsVals& p) { EXPECT_TRUE(p.ExifMakerNote.Data().empty()); }},
    };
    for (const Case& c : cases) {
        for (const bool little : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (little ? " II" : " MM"));
            TiffBuilder tiff(little);
            c.build(tiff);
            const Bytes block = tiff.Block();
            TIOParamsVals direct;
            // Damage inside the directories does not make the load fail; the check below tells
            // which fields were left unset.
            EXPECT_TRUE(IELoadEXIFFromBlock(block.data(), static_cast<int32_t>(block.size()), direct));
            c.check(direct);
            TIEBitmap bitmap;
            TIOParamsVals params;
            EXPECT_TRUE(ReadJpeg(JpegWith(block), bitmap, params));
            EXPECT_EQ(bitmap.GetHeight(), 8);
            c.check(params);
        }
    }
}

// Covers the signature test, then writes a block from parameters, inspects its raw TIFF entries,
// and reads it into a fresh object so that no value can be left over from the source.
TEST(ExifBlock, SignaturesAndSavedBlocks) {
    // The fifth byte is a space where the signature has a zero; the TIFF header after it is valid,
    // so the signature alone decides.
    const Bytes notExif = {'E', 'x', 'i', 'f', ' ', 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    TIOParamsVals params;
    EXPECT_FALSE(IELoadEXIFFromBlock(notExif.data(), static_cast<int32_t>(notExif.size()), params));
    EXPECT_FALSE(params.ExifHasData);

    // Our block without a thumbnail reads back field for field.
    params.ExifHasData = true;
    params.ExifMake = "Maker";
    params.ExifModel = "M1";
    params.ExifExposureBiasValue = -1.5;
    params.ExifExposureTime = 1.0 / 125;
    params.SetEXIFXResolution(300);
    params.SetEXIFYResolution(300);
    params.ExifGpsVersionID = "2.2.0.0";
    params.ExifGpsLatitudeRef = "S";
    params.ExifGpsLatitude[0] = 33, params.ExifGpsLatitude[1] = 51, params.ExifGpsLatitude[2] = 54.5;
    params.ExifXPComment = u"Wide \u00e9";
    // Zero is a real setting here and must be written, whereas -1 marks a field as unset, as the
    // contrast check at the end shows.
    params.ExifWhiteBalance = 0;
    const Bytes block = IESaveEXIFToBlock(params);
    ASSERT_TRUE(IEIsEXIFBlock(block.data(), static_cast<int32_t>(block.size())));
    // 1/125 is written over a denominator of a million.
    TMemoryStream tiff(Bytes(block.begin() + 6, block.end()));
    TIETIFFDirectory page, exif;
    bool little = false;
    uint32_t first = 0;
    ASSERT_TRUE(IEReadTIFFHeader(tiff, 0, little, first));
    ASSERT_TRUE(little);
    ASSERT_TRUE(page.Load(tiff, 0, true, first));
    ASSERT_TRUE(exif.Load(tiff, 0, true, page.GetInteger(34665)));
    // Read as little-endian these bytes are 8000 and 1000000, and 8000/1000000 is 1/125.
    const Bytes time = exif.GetRawData(33434);
    EXPECT_EQ(time, (Bytes{0x40, 0x1F, 0, 0, 0x40, 0x42, 0x0F, 0}));
    EXPECT_FALSE(exif.Has(41988));  // a zoom ratio of -1 is not set

    TIOParamsVals back;
    ASSERT_TRUE(IELoadEXIFFromBlock(block.data(), static_cast<int32_t>(block.size()), back));
    EXPECT_EQ(back.ExifMake, "Maker");
    EXPECT_EQ(back.ExifModel, "M1");
    EXPECT_DOUBLE_EQ(back.ExifExposureBiasValue, -1.5);
    EXPECT_EQ(back.DpiX, 300);
    EXPECT_EQ(back.ExifGpsVersionID, "2.2.0.0");
    EXPECT_EQ(back.ExifGpsLatitudeRef, "S");
    EXPECT_DOUBLE_EQ(back.ExifGpsLatitude[2], 54.5);
    EXPECT_EQ(back.ExifXPComment, u"Wide \u00e9");
    EXPECT_EQ(back.ExifWhiteBalance, 0);
    EXPECT_EQ(back.ExifContrast, -1);
    // Loading a block without a thumbnail leaves a bitmap object that is empty, not a null
    // pointer.
    EXPECT_TRUE(back.ExifThumbnail()->IsEmpty());
}

// The search starts at the stream's position, skips candidates that don't hold up, and puts the
// position back whether or not it finds a header.
TEST(ExifBlock, FindTiffHeaderInRawBytes) {
    Bytes data(3000, 0x4D);  // "MM" everywhere, but no magic number
    const uint8_t header[] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    std::memcpy(&data[1000], header, 8);
    // The offset reads as 65536 in 3000 bytes of data. This decoy comes before the real header, so
    // a search that looked at the first four bytes alone would answer 500.
    const uint8_t farOffset[] = {'I', 'I', 42, 0, 0, 0, 1, 0};  // first directory past the end
    std::memcpy(&data[500], farOffset, 8);
    TMemoryStream stream(data);
    stream.SetPosition(0);
    EXPECT_EQ(IEFindTIFFHeader(stream), 1000);
    EXPECT_EQ(stream.GetPosition(), 0);
    // One byte past the real header nothing valid remains, hence -1.
    stream.SetPosition(1001);
    EXPECT_EQ(IEFindTIFFHeader(stream), -1);
    EXPECT_EQ(stream.GetPosition(), 1001);
}

TEST(ExifBlock, OrientationTurnsThePictureUpright) {
    // A 3 x 2 picture whose pixels are numbered 1..6 row by row; each
    // orientation lists the numbers of the upright picture.
    const struct {
        // The width is the one expected after turning: orientations 5 to 8 swap the sides and give
        // 2 x 3. For 6 the upright rows are 4 1, 5 2 and 6 3. The value 9 lies outside the defined
        // range and must leave the picture as it is.
        int32_t orientation, width;
        std::vector<int> upright;
    } cases[] = {
        {1, 3, {1, 2, 3, 4, 5, 6}}, {2, 3, {3, 2, 1, 6, 5, 4}}, {3, 3, {6, 5, 4, 3, 2, 1}},
        {4, 3, {4, 5, 6, 1, 2, 3}}, {5, 2, {1, 4, 2, 5, 3, 6}}, {6, 2, {4, 1, 5, 2, 6, 3}},
        {7, 2, {6, 3, 5, 2, 4, 1}}, {8, 2, {3, 6, 2, 5, 1, 4}}, {9, 3, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        for (TIEPixelFormat format : {ie24RGB, ie8g, ie32RGB}) {
            TIEBitmap bitmap(3, 2, format);
            // Bytes per pixel for the three formats, needed to step along a row both when filling
            // and when reading back.
            const int bytes = format == ie24RGB ? 3 : format == ie32RGB ? 4 : 1;
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < 3; ++x)
                    std::memset(bitmap.GetScanline(y) + x * bytes, 40 * (1 + y * 3 + x), bytes);
            IEApplyEXIFOrientation(bitmap, c.orientation);
            ASSERT_EQ(bitmap.GetWidth(), c.width);
            // Pixel n was filled with 40 * n, at most 240, so it fits a byte, and dividing by 40
            // gives the number back. Reading the first byte of each pixel is enough to follow
            // where it went.
            std::vector<int> got;
            for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
                for (int32_t x = 0; x < bitmap.GetWidth(); ++x) got.push_back(bitmap.GetScanline(y)[x * bytes] / 40);
            EXPECT_EQ(got, c.upright);
        }
    }
}

// The length is passed explicitly so that zero bytes in the prefix are kept. A block that ends
// with the prefix holds no packet and must be refused, leaving XmpInfo empty.
TEST(XmpBlock, PrefixesAndPackets) {
    std::string header(kIEXMPHeader, kIEXMPHeaderLength);
    TIOParamsVals params;
    const Bytes prefixOnly(header.begin(), header.end());
    EXPECT_EQ(IEFindXMPPacket(prefixOnly.data(), 29), nullptr);
    EXPECT_FALSE(IELoadXMPFromBlock(prefixOnly.data(), 29, params));
    EXPECT_EQ(params.XmpInfo, "");
    // Eleven characters, a zero byte and "tail" make 16. The zero in the middle shows that the
    // packet is handled by length and not cut off like a C string.
    const std::string packet("<x:xmpmeta>\0tail", 16);
    Bytes block(header.begin(), header.end());
    block.insert(block.end(), packet.begin(), packet.end());
    ASSERT_TRUE(IELoadXMPFromBlock(block.data(), static_cast<int32_t>(block.size()), params));
    EXPECT_EQ(params.XmpInfo, packet);
    EXPECT_EQ(IESaveXMPToBlock(params), block);
    // Without XMP text the saved block is the bare prefix, the very block that loading refuses
    // above.
    params.XmpInfo.clear();
    EXPECT_EQ(IESaveXMPToBlock(params), prefixOnly);
    // The extension packets of long XMP are not the main packet.
    const std::string extension = "http://ns.adobe.com/xmp/extension/";
    // The extension prefix is followed by zeros up to 60 bytes, so the block is long enough and is
    // turned down for its prefix, not its size.
    Bytes other(60, 0);
    std::copy(extension.begin(), extension.end(), other.begin());
    EXPECT_EQ(IEFindXMPPacket(other.data(), 60), nullptr);
}

}  // namespace
