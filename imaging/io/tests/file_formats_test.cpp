// The format registry and content detection over files made by ImageMagick
// and ffmpeg, and hand-built headers at their boundary sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/tests/file_formats_scope.h"

using namespace imaging_test;

namespace {

// Checks three layers that build on each other: lookups in the format registry, detection from a
// stream's bytes, and the file-level answer that weighs those bytes against the extension. The
// builders below make the smallest inputs that pass or just miss a format's test, and Detect runs
// them from a stream position other than zero. The later tests do the same with files made by
// external tools, then rename copies to set content against extension. The registry is shared
// state: the fixture saves it while being constructed, before SetUp runs, and puts it back when
// destroyed, so a test may add rows and leave them.
class FileFormats : public ::testing::Test {
protected:
    void SetUp() override { IEInitFileFormats(); }

private:
    TFileFormatsScope registry_;
};

// Detection on bytes behind a 3-byte prefix: the answer, with the position
// checked to be where it was.
int32_t Detect(const std::vector<uint8_t>& bytes) {
    // The prefix makes the data start at position 3, so a detector that seeks from the start of
    // the stream instead of from where it was handed the stream gives a wrong answer here. An
    // empty vector leaves the stream at its end, which is the "empty" case.
    TMemoryStream stream;
    stream.Write("xyz", 3);
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(3);
    int32_t answer = IEDetectFormatFromStream(stream);
    EXPECT_EQ(stream.GetPosition(), 3);
    return answer;
}

// Pads the text with zeros to the given size, so cases can differ in length alone: Bytes("JFIF",
// 13) is four letters and nine zeros. A size below the text's length would cut the text.
std::vector<uint8_t> Bytes(const std::string& text, size_t size) {
    std::vector<uint8_t> b(text.begin(), text.end());
    b.resize(size, 0);
    return b;
}

std::vector<uint8_t> EMFHeader() {
    std::vector<uint8_t> b(108, 0);
    b[0] = 1;
    // These four bytes spell " EMF" at offsets 40 to 43, the signature field of an enhanced
    // metafile header. The 1 at offset 0 is the record type of that header, little-endian.
    b[40] = 0x20, b[41] = 0x45, b[42] = 0x4D, b[43] = 0x46;
    return b;
}

std::vector<uint8_t> WMFHeader(bool placeable, uint8_t type) {
    std::vector<uint8_t> b;
    if (placeable) {
        b = {0xD7, 0xCD, 0xC6, 0x9A};
        // The placeable form puts 22 bytes of its own, starting with the magic number, ahead of
        // the ordinary header, so the type word moves from offset 0 to 22.
        b.resize(22, 0);
    }
    // An 18-byte header (its second word gives the size as 9 words) followed by a 6-byte end
    // record. The first word is the type, which the "WMF on disk" case sets to 2 and expects to be
    // refused.
    std::vector<uint8_t> header = {type, 0, 9, 0, 0, 3, 100, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
    b.insert(b.end(), header.begin(), header.end());
    return b;
}

// The 25-byte header of a layers stream of that version, no layers.
std::vector<uint8_t> LayersHeader(int32_t version) {
    std::vector<uint8_t> b(25, 0);
    std::memcpy(b.data(), "RIDIREVARAVIZ", 13);
    // The version takes offsets 13 to 16, straight after the 13 signature letters, and the last 8
    // bytes stay zero. The copy uses the machine's own byte order.
    std::memcpy(b.data() + 13, &version, 4);
    return b;
}

// An ALL container: the IEV stream's position, counted from the start of
// the whole stream (base bytes come before the container), a layers header
// and the IEV stream's first bytes.
std::vector<uint8_t> AllContainer(int64_t base, int32_t ievOffset) {
    std::vector<uint8_t> b(4, 0);
    // The IEV bytes really begin at 4 + 25 = 29 in the container. With base 3 and ievOffset 29 the
    // stored position is 32, which is where "IEVP" lies in Detect's stream. An offset of 30 points
    // at the "E", and 64 gives 67, exactly the end of the stream.
    int32_t position = static_cast<int32_t>(base) + ievOffset;
    std::memcpy(b.data(), &position, 4);
    auto layers = LayersHeader(1);
    b.insert(b.end(), layers.begin(), layers.end());
    for (char c : std::string("IEVP")) b.push_back(static_cast<uint8_t>(c));
    b.resize(64, 0);
    return b;
}

// A data set without the DICOM preamble: two little-endian elements.
std::vector<uint8_t> BareDICOM(bool explicitVR, uint16_t group) {
    // Both encodings use 8 bytes before the value: group, element, then either two letters and a
    // 2-byte length or a 4-byte length. The first element therefore ends at 16 and the whole set
    // is 26 bytes long. The "cut" case keeps 20, which leaves the second element's tag without its
    // length.
    std::vector<uint8_t> b = {static_cast<uint8_t>(group), static_cast<uint8_t>(group >> 8), 0x16, 0};
    const std::string uid = "1.2.3.4";  // 8 bytes with its padding
    if (explicitVR) b.insert(b.end(), {'U', 'I', 8, 0});
    else b.insert(b.end(), {8, 0, 0, 0});
    b.insert(b.end(), uid.begin(), uid.end());
    // DICOM values have even length, so the 7-character identifier gets a closing zero to match
    // the length of 8 written above.
    b.push_back(0);
    b.insert(b.end(), {static_cast<uint8_t>(group), static_cast<uint8_t>(group >> 8), 0x18, 0});
    if (explicitVR) b.insert(b.end(), {'U', 'I', 2, 0});
    else b.insert(b.end(), {2, 0, 0, 0});
    b.insert(b.end(), {'1', 0});
    return b;
}

}  // namespace

TEST_F(FileFormats, RegistryLookups) {
    // Lookup ignores both case and a leading dot. The result is dereferenced at once, so a missing
    // row would crash the test rather than fail it.
    for (const char* ext : {".JPE", "jpe", "JPE"}) EXPECT_EQ(IEFileFormatFindByExt(ext)->FileType, 3) << ext;
    EXPECT_EQ(IEFileFormatFindByExt(""), nullptr);
    // Extension indexes count from zero: 5 is the last one of type 1, and one past it gives an
    // empty string, not an error.
    EXPECT_EQ(IEFileFormatGetExt(1, 5), "XIF");
    EXPECT_EQ(IEFileFormatGetExt(1, 6), "");
    EXPECT_EQ(IEFileFormatGetExtCount(20), 14);
    // Type 15 is the AVI answer of detection, which has no row here, so its count is zero.
    EXPECT_EQ(IEFileFormatGetExtCount(15), 0);
    EXPECT_EQ(IEFileFormats.size(), 24u);
    // The position in the list is checked, not just the presence, so inserting or reordering
    // built-in rows breaks this line and the count above.
    EXPECT_EQ(IEFileFormats[8]->FileType, 28);  // DICOM before the metafiles
    EXPECT_EQ(IEFileFormatGetInfo(7)->WriteFunction, nullptr);

    TIEFileFormatInfo added;
    added.FileType = 99;
    added.Extensions = "ZZZ";
    // The probe moves the stream on by a byte and does not put it back, so Detect's position check
    // also shows that detection restores the position after a registered probe. Starting c at 0
    // makes a read of nothing a mismatch.
    added.TryFunction = [](TStream& s, int32_t) {
        uint8_t c = 0;
        s.Read(&c, 1);
        return c == 'Z';
    };
    IEFileFormatAdd(added);
    EXPECT_EQ(Detect(Bytes("Zebra", 5)), 99);
    IEFileFormatRemove(99);
    EXPECT_EQ(Detect(Bytes("Zebra", 5)), 0);
}

TEST_F(FileFormats, HeaderBoundaries) {
    // The two buffers differ in the version byte alone, and pcx128 is the accepted one a byte
    // shorter, so each refusal has a single cause.
    std::vector<uint8_t> pcx5(129, 0), pcx6(129, 0);
    pcx5[0] = pcx6[0] = 10;
    pcx5[1] = 5;
    pcx6[1] = 6;
    std::vector<uint8_t> pcx128(pcx5.begin(), pcx5.begin() + 128);
    std::vector<uint8_t> emf43 = EMFHeader();
    // Keeps offsets 0 to 42, which drops the last signature letter at offset 43.
    emf43.resize(43);
    // Most rows come in pairs around a limit: the same bytes one shorter, or with one field
    // changed, must turn the answer into 0. The DICM pair, for instance, stands at 128 + 4 = 132
    // bytes, where the four letters just fit.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t expected;
    } cases[] = {
        {"JFIF 13", Bytes("JFIF", 13), 3},
        {"JFIF 12", Bytes("JFIF", 12), 0},
        {"GIF 14", Bytes("GIF89a", 14), 2},
        {"GIF 13", Bytes("GIF89a", 13), 0},
        {"PCX2 13", Bytes("PCX2", 13), 4},
        {"PCX 5", Bytes("PCX", 5), 4},
        {"BM 15", Bytes("BM", 15), 5},
        {"BM 14", Bytes("BM", 14), 0},
        {"PCX v5 129", pcx5, 4},
        {"PCX v6 129", pcx6, 0},
        {"PCX v5 128", pcx128, 0},
        {"TIFF header 13", Bytes("TIFF", 13), 1},
        {"EMF", EMFHeader(), 10},
        {"EMF 43", emf43, 0},
        {"WMF placeable", WMFHeader(true, 1), 9},
        {"WMF plain", WMFHeader(false, 1), 9},
        {"WMF on disk", WMFHeader(false, 2), 0},
        {"IEV P", Bytes("IEVP", 4), 25},
        {"IEV 1", Bytes("IEV1", 20), 25},
        {"IEV 0", Bytes("IEV0", 20), 0},
        {"IEV Q", Bytes("IEVQ", 20), 0},
        {"IEV 3 bytes", Bytes("IEV", 3), 0},
        {"layers v1", LayersHeader(1), 26},
        {"layers v0", LayersHeader(0), 0},
        {"layers 24 bytes", [] { auto b = LayersHeader(1); b.resize(24); return b; }(), 0},
        {"ALL", AllContainer(3, 29), 27},
        {"ALL without IEV there", AllContainer(3, 30), 0},
        {"ALL past the end", AllContainer(3, 64), 0},
        {"DICM 132", [] { auto b = Bytes("", 132); std::memcpy(b.data() + 128, "DICM", 4); return b; }(), 28},
        {"DICM 131", [] { auto b = Bytes("", 132); std::memcpy(b.data() + 128, "DICM", 4); b.resize(131); return b; }(), 0},
        {"bare DICOM explicit", BareDICOM(true, 0x0008), 28},
        {"bare DICOM implicit", BareDICOM(false, 0x0008), 28},
        {"bare DICOM meta group", BareDICOM(true, 0x0002), 28},
        {"bare DICOM other group", BareDICOM(true, 0x0010), 0},
        {"bare DICOM cut", [] { auto b = BareDICOM(false, 0x0008); b.resize(20); return b; }(), 0},
        {"nothing", Bytes("hello world, nothing here", 40), 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Detect(c.bytes), c.expected) << c.name;
}

TEST_F(FileFormats, ToolsDetectsMadeFiles) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("ffmpeg");
    auto folder = FixtureFolder("detect");
    const std::string picture = "-size 16x12 gradient:red-blue";
    struct Case {
        const char* file;
        const char* make;  // ImageMagick output name with its format prefix, or empty for ffmpeg
        int32_t expected;
    } cases[] = {
        {"a.gif", "GIF", 2},   {"a.jpg", "JPEG", 3},    {"a.png", "PNG", 8},   {"a.tif", "TIFF", 1},
        {"a.pcx", "PCX", 4},   {"a.dcx", "DCX", 19},    {"a.tga", "TGA", 11},  {"a.psd", "PSD", 24},
        {"a.ico", "ICO", 6},   {"a.jp2", "JP2", 13},    {"a.j2k", "J2K", 14},  {"a.bmp", "BMP", 5},
        {"p1.pbm", "PBM", 12}, {"p2.pgm", "PGM", 12},   {"p3.ppm", "PPM", 12}, {"p4.pbm", "PBM", 12},
        {"p5.pgm", "PGM", 12}, {"p6.ppm", "PPM", 12},   {"p6.pnm", "PNM", 12}, {"a.avi", "", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto file = folder / c.file;
        std::string name(c.file);
        std::string command;
        if (!*c.make) {
            command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=5 -t 1 '" + file.string() + "'";
        } else {
            // P1 to P3 are the text forms of the PNM family and P4 to P6 the binary ones.
            // ImageMagick writes binary unless told "-compress none", so the digit in the file
            // name picks the option.
            bool plain = name[0] == 'p' && name[1] >= '1' && name[1] <= '3';
            command = "convert " + picture + (plain ? " -compress none " : " ") + c.make + ":'" + file.string() + "'";
        }
        int status = 0;
        RunCommand(command + " 2>&1", &status);
        ASSERT_EQ(status, 0) << command;
        auto bytes = ReadBytes(file);
        if (name[0] == 'p') {
            ASSERT_EQ(bytes[1], name[1]);  // the P1 .. P6 magic asked for
        }
        EXPECT_EQ(Detect(bytes), c.expected);
        // AVI has no registry row, so strict reconciliation refuses it.
        EXPECT_EQ(IEFindFileFormat(file.string(), true), c.expected == 15 ? 0 : c.expected);
    }
    // A cursor: the icon with the directory type 2.
    auto ico = ReadBytes(folder / "a.ico");
    // The type is the little-endian word at offset 2 of the directory: 1 for an icon, 2 for a
    // cursor.
    ico[2] = 2;
    EXPECT_EQ(Detect(ico), 7);
    WriteBytes(folder / "a.cur", ico.data(), ico.size());

    // Reconciliation with the extension, on renamed copies.
    auto copy = [&](const char* from, const char* to) {
        // Overwriting lets the test run again in a folder that still holds the copies of an
        // earlier run.
        std::filesystem::copy_file(folder / from, folder / to, std::filesystem::copy_options::overwrite_existing);
        return (folder / to).string();
    };
    // Icon and cursor share a layout, so between these two the extension decides, in both
    // directions.
    EXPECT_EQ(IEFindFileFormat(copy("a.ico", "icon.cur"), true), 7);
    EXPECT_EQ(IEFindFileFormat(copy("a.cur", "cursor.ico"), true), 6);
    // Content and extension disagree here: strict mode answers 0, while the next call, not strict,
    // goes by the content and answers 8. An extension without a row is refused in strict mode as
    // well.
    EXPECT_EQ(IEFindFileFormat(copy("a.png", "png.bmp"), true), 0);
    EXPECT_EQ(IEFindFileFormat((folder / "png.bmp").string(), false), 8);
    EXPECT_EQ(IEFindFileFormat(copy("a.png", "png.unknown"), true), 0);
    // The content alone is detected as TIFF, but a camera extension turns the answer into RAW even
    // in strict mode.
    EXPECT_EQ(IEFindFileFormat(copy("a.tif", "camera.nef"), true), 20);
    EXPECT_EQ(IEFindFileFormat((folder / "missing.png").string(), false), 0);
    EXPECT_EQ(IEFindFileFormat("", false), 0);
    // The row has no TryFunction, and its extension wins over the PNG bytes even in strict mode,
    // unlike png.bmp above. It is left registered, since the fixture restores the list.
    TIEFileFormatInfo plugin;
    plugin.FileType = 77;
    plugin.Extensions = "PLG";
    IEFileFormatAdd(plugin);
    EXPECT_EQ(IEFindFileFormat(copy("a.png", "x.plg"), true), 77);
}

// Camera RAW against TIFF: ImageMagick's TIFF marked by exiftool the way
// camera files are (a DNG version, a colour-filter photometric); DICOM
// files made by dcmtk with and without the preamble.
TEST_F(FileFormats, ToolsTellsRawFromTIFFAndFindsDICOM) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("img2dcm");
    REQUIRE_TOOL("dcmconv");
    auto folder = FixtureFolder("detect-raw");
    auto run = [](const std::string& command) {
        int status = 0;
        std::string output = RunCommand(command + " 2>&1", &status);
        // Does not stop the test: a failed command is reported with its output, and the steps
        // after it still run.
        EXPECT_EQ(status, 0) << command << "\n" << output;
    };
    const std::string tif = (folder / "plain.tif").string(), gray = (folder / "gray.tif").string();
    run("convert -size 64x48 gradient:red-blue '" + tif + "'");
    run("convert -size 64x48 gradient:white-black -depth 8 -type grayscale -compress none '" + gray + "'");
    auto detectFile = [](const std::filesystem::path& file) {
        auto bytes = ReadBytes(file);
        return Detect(bytes);
    };
    // The unmarked sources must count as TIFF first, so that a different answer below can come
    // only from the tags added.
    EXPECT_EQ(detectFile(tif), 1);
    EXPECT_EQ(detectFile(gray), 1);
    struct Marking {
        const char* file;
        const std::string* from;
        const char* tags;  // exiftool assignments
        int32_t expected;  // a camera file is never taken for a TIFF
    } markings[] = {
        // Mosaic data with its pattern, as a camera writes it: LibRaw identifies it.
        {"camera.dng", &gray,
         "-DNGVersion=1.4.0.0 -PhotometricInterpretation#=32803 -IFD0:CFARepeatPatternDim='2 2' "
         "-IFD0:CFAPattern2='0 1 1 2' -Make=Maker -Model=Model -UniqueCameraModel=Maker",
         20},
        // Marked only: not TIFF, and LibRaw finds no camera in it.
        {"version.tif", &tif, "-DNGVersion=1.4.0.0", 0},
        {"cfa.tif", &tif, "-PhotometricInterpretation#=32803", 0},
        {"linear.tif", &tif, "-PhotometricInterpretation#=34892", 0},
    };
    for (const Marking& m : markings) {
        SCOPED_TRACE(m.file);
        auto file = folder / m.file;
        // Works on a copy because exiftool rewrites its file in place, and tif is the source of
        // several rows.
        std::filesystem::copy_file(*m.from, file, std::filesystem::copy_options::overwrite_existing);
        run(std::string("exiftool -q -overwrite_original ") + m.tags + " '" + file.string() + "'");
        // This stream has no prefix, unlike the one in Detect, so the two predicates are asked at
        // position 0 and must leave it there.
        TMemoryStream stream;
        auto bytes = ReadBytes(file);
        stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        stream.SetPosition(0);
        EXPECT_TRUE(IEIsTIFFStream(stream));
        // Holds for all four rows, including those whose expected answer is 0: the marks alone
        // take a file out of TIFF, and the answer 20 needs LibRaw to identify it too.
        EXPECT_TRUE(IEIsTIFFRawStream(stream));
        EXPECT_EQ(stream.GetPosition(), 0);
        EXPECT_EQ(detectFile(file), m.expected);
    }
    // Named as a camera file, the identified one is RAW in strict mode too.
    std::filesystem::copy_file(folder / "camera.dng", folder / "camera.nef",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(IEFindFileFormat((folder / "camera.nef").string(), true), 20);
    EXPECT_EQ(IEFindFileFormat((folder / "camera.dng").string(), true), 20);
    EXPECT_EQ(IEFindFileFormat((folder / "camera.dng").string(), false), 20);

    const std::string bmp = (folder / "a.bmp").string(), dcm = (folder / "a.dcm").string();
    run("convert -size 64x48 gradient:red-blue -type truecolor BMP3:'" + bmp + "'");
    run("img2dcm -i BMP '" + bmp + "' '" + dcm + "'");
    struct DicomCase {
        const char* file;
        const char* options;  // dcmconv's, or none for img2dcm's own file
    } dicoms[] = {{"a.dcm", nullptr}, {"explicit.dcm", "-F +te"}, {"implicit.dcm", "-F +ti"}};
    for (const DicomCase& d : dicoms) {
        SCOPED_TRACE(d.file);
        auto file = folder / d.file;
        // With -F dcmconv writes the data set without preamble and meta header, in explicit (+te)
        // or implicit (+ti) little-endian form, the real counterparts of BareDICOM's two
        // encodings. Both are converted from a.dcm, so that row's file must exist before the loop.
        if (d.options) run(std::string("dcmconv ") + d.options + " '" + dcm + "' '" + file.string() + "'");
        EXPECT_EQ(detectFile(file), 28);
        EXPECT_EQ(IEFindFileFormat(file.string(), true), 28);
    }
}
