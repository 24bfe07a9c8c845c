// Parameter-only reads against full loads, image counts against
// ImageMagick's identify, icons and cursors, and layers files through the
// input/output component.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/ie_view.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_ico.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/rgba_support.h"
#include "platform/codepage.h"
#include "platform/errors.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

// The part of the parameters that two ways of reading can be compared by. The defaulted equality
// takes in every field, so one mismatch in size, depth, resolution, type or image count fails the
// comparison.
struct TSummary {
    int32_t fileType, width, height, bits, samples, dpiX, dpiY, count;
    bool operator==(const TSummary&) const = default;
};

// GoogleTest finds this operator through the namespace of TSummary and uses it when a comparison
// fails; without it a mismatch would be printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const TSummary& s) {
    return out << "type " << s.fileType << ", " << s.width << "x" << s.height << ", " << s.bits << "x" << s.samples
               << " bits, " << s.dpiX << "x" << s.dpiY << " dpi, " << s.count << " images";
}

// Fills TSummary by position. The fields share one type, so a new or moved field that is not
// matched here could still compile and put a value under the wrong name.
TSummary SummaryOf(const TIOParamsVals& p) {
    return {p.FileType, p.Width, p.Height, p.BitsPerSample, p.SamplesPerPixel, p.DpiX, p.DpiY, p.ImageCount};
}

// A component that counts its finish notifications.
struct TCountingIO {
    TVidurErIO io;
    int finished = 0;
    // The handler captures the address of this object, so an instance has to stay where it was
    // built: a copy's handler would go on counting into the original.
    TCountingIO() {
        io.OnFinishWork = [this](TVidurErIO&) { ++finished; };
    }
};

// Counts images by the lines identify prints, one for each image. A failed run gives -1 and not 0,
// so it cannot pass for a count; error text is dropped before the lines are counted.
int IdentifyCount(const fs::path& file) {
    int status = 0;
    const std::string out = RunCommand("identify " + ShellQuoted(file) + " 2>/dev/null", &status);
    int lines = 0;
    for (char c : out) lines += c == '\n';
    return status == 0 ? lines : -1;
}

// An icon's bytes with the header's type made 2: the same directory as a
// cursor.
std::vector<uint8_t> AsCursor(std::vector<uint8_t> icon) {
    // The type is a little-endian word at bytes 2 and 3, so 1 becomes 2 by changing the low byte
    // alone. Offsets, sizes and pixels stay as they were, which lets a cursor be judged by its
    // icon. The input needs at least three bytes.
    icon[2] = 2;
    return icon;
}

}  // namespace

// Every registered format that reads: the parameters read alone are those a
// full load leaves, and the reader leaves the bitmap alone: a fresh
// component's stays empty, a loaded one keeps its picture.
TEST(ToolsParamsRead, ParametersMatchAFullLoadForEveryFormat) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("opj_compress");
    REQUIRE_TOOL("img2dcm");
    const fs::path folder = FixtureFolder("params_read/formats");
    MakeSourcePictures(folder);
    const auto at = [&](const std::string& name) { return folder / name; };
    const std::string src = ShellQuoted(at("src.png")), srca = ShellQuoted(at("srca.png"));
    // The two densities differ so that a reader which swaps the axes on one road, but not on the
    // other, fails the comparison.
    RunChecked("convert " + src + " -units PixelsPerInch -density 150x75 " + ShellQuoted(at("p.jpg")));
    RunChecked("convert " + srca + " -units PixelsPerInch -density 96 " + ShellQuoted(at("p.png")));
    RunChecked("convert " + src + " -units PixelsPerInch -density 200x100 BMP3:" + ShellQuoted(at("p.bmp")));
    // Three pictures go into one TIFF, so the image count compared for it is that of a file with
    // several pages.
    RunChecked("convert " + src + " " + ShellQuoted(at("mono.png")) + " " + ShellQuoted(at("flat.png")) +
               " -units PixelsPerInch -density 120 " + ShellQuoted(at("p.tif")));
    // Frames smaller than the screen, the second offset.
    RunChecked("convert -dispose background -page 60x40+0+0 " + ShellQuoted(at("mono.png")) +
               " -resize 30x20 \\( " + src + " -resize 20x10 -repage 60x40+30+25 \\) \\( " + src +
               " -resize 10x10 -repage +5+5 \\) " + ShellQuoted(at("p.gif")));
    RunChecked("convert " + src + " " + ShellQuoted(at("p.pcx")));
    RunChecked("convert " + src + " " + ShellQuoted(at("flat.png")) + " DCX:" + ShellQuoted(at("p.dcx")));
    // One icon file with three sizes: the parameters have to describe the same image of the three
    // that the full load picks.
    RunChecked("convert " + srca + " -define icon:auto-resize=48,32,16 " + ShellQuoted(at("p.ico")));
    RunChecked("convert " + srca + " " + ShellQuoted(at("p.tga")));
    RunChecked("convert " + src + " " + ShellQuoted(at("p.ppm")));
    RunChecked("convert " + ShellQuoted(at("mono.png")) + " " + ShellQuoted(at("p.pbm")));
    RunChecked("convert " + ShellQuoted(at("mono.png")) + " " + ShellQuoted(at("p.wbmp")));
    RunChecked("convert " + srca + " " + ShellQuoted(at("p.psd")));
    // The JPEG 2000 encoder takes this 8-bit PPM as its input, so it has to be written before the
    // two opj_compress runs.
    RunChecked("convert " + src + " -depth 8 " + ShellQuoted(at("p.ppm8.ppm")));
    RunChecked("opj_compress -n 3 -i " + ShellQuoted(at("p.ppm8.ppm")) + " -o " + ShellQuoted(at("p.jp2")));
    // The encoder chooses the form by the output's extension: .jp2 above gives the boxed file,
    // .j2k here the bare codestream, and the two have types of their own, 13 and 14.
    RunChecked("opj_compress -n 3 -i " + ShellQuoted(at("p.ppm8.ppm")) + " -o " + ShellQuoted(at("p.j2k")));
    RunChecked("convert " + src + " -type truecolor BMP3:" + ShellQuoted(at("dcm.bmp")));
    RunChecked("img2dcm -i BMP " + ShellQuoted(at("dcm.bmp")) + " " + ShellQuoted(at("p.dcm")));
    // The cursor is derived from the finished icon, so this has to follow the convert run that
    // writes p.ico.
    const std::vector<uint8_t> icon = ReadBytes(at("p.ico"));
    const std::vector<uint8_t> cursor = AsCursor(icon);
    WriteBytes(at("p.cur"), cursor.data(), cursor.size());

    // The type serves twice: it is handed to the calls that take an explicit format, and it is
    // what reading by file name has to find. PPM and PBM share type 12.
    const struct {
        const char* file;
        int32_t fileType;
    } cases[] = {
        {"p.tif", 1}, {"p.gif", 2}, {"p.jpg", 3}, {"p.pcx", 4}, {"p.bmp", 5},  {"p.ico", 6},
        {"p.cur", 7}, {"p.png", 8}, {"p.tga", 11}, {"p.ppm", 12}, {"p.pbm", 12}, {"p.jp2", 13},
        {"p.j2k", 14}, {"p.wbmp", 16}, {"p.dcx", 19}, {"p.psd", 24}, {"p.dcm", 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = at(c.file).string();
        TVidurErIO full;
        // The full load is told its format while the fresh component below gets just the name, so
        // equal summaries also show that the name leads to the same reader.
        full.LoadFromFileFormat(file, c.fileType);
        ASSERT_FALSE(full.AbortFlag) << full.LastError();
        ASSERT_GT(full.Bitmap()->GetWidth(), 0);
        // Taken as a copy now, because full.ImageParams is filled again by the parameter read at
        // the end of the loop.
        const TSummary expected = SummaryOf(full.ImageParams);
        EXPECT_EQ(expected.fileType, c.fileType);

        // A new component for each file: nothing left from the case before can make the comparison
        // succeed.
        TCountingIO fresh;
        fresh.io.ParamsFromFile(file);
        EXPECT_EQ(SummaryOf(fresh.io.ImageParams), expected) << fresh.io.LastError();
        EXPECT_EQ(fresh.io.ImageParams.FileName, Utf8ToWide(file));
        EXPECT_TRUE(fresh.io.Bitmap()->IsEmpty());
        // Exactly one notification for a read: a nested call that reported its own end as well
        // would give 2.
        EXPECT_EQ(fresh.finished, 1);

        // From a stream at a position past other bytes.
        std::vector<uint8_t> bytes(7, 0x55);
        const std::vector<uint8_t> content = ReadBytes(file);
        bytes.insert(bytes.end(), content.begin(), content.end());
        TMemoryStream stream(bytes);
        // Reading starts behind seven foreign bytes, so offsets stored in a file have to be taken
        // from the start position. A TIFF directory at offset 8 of the file lies at position 15 of
        // this stream.
        stream.SetPosition(7);
        TVidurErIO fromStream;
        fromStream.ParamsFromStreamFormat(stream, c.fileType);
        TSummary streamed = SummaryOf(fromStream.ImageParams);
        EXPECT_EQ(streamed, expected) << fromStream.LastError();
        // A stream has no name to give, and none may be made up or left over.
        EXPECT_TRUE(fromStream.ImageParams.FileName.empty());

        // A loaded picture stays as it was.
        const std::vector<uint8_t> before = OurRGBA(*full.Bitmap());
        // Here the component already holds the picture of this very file, so the parameters are
        // refreshed while the pixels have to stay equal to the copy taken before.
        full.ParamsFromFileFormat(file, c.fileType);
        EXPECT_EQ(SummaryOf(full.ImageParams), expected);
        EXPECT_TRUE(OurRGBA(*full.Bitmap()) == before);
    }
}

TEST(ToolsParamsRead, ImageCountsAgreeWithIdentify) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("identify");
    const fs::path folder = FixtureFolder("params_read/counts");
    MakeSourcePictures(folder);
    const std::string pictures = ShellQuoted(folder / "src.png") + " " + ShellQuoted(folder / "flat.png") + " " +
                                 ShellQuoted(folder / "mono.png");
    // The three pictures are listed twice, which makes six pages; the DCX below gets three, the
    // GIF six frames and the icon five sizes.
    RunChecked("convert " + pictures + " " + pictures + " " + ShellQuoted(folder / "pages.tif"));
    RunChecked("convert " + pictures + " DCX:" + ShellQuoted(folder / "pages.dcx"));
    RunChecked("convert -delay 10 " + pictures + " " + pictures + " -resize 40x30! " + ShellQuoted(folder / "frames.gif"));
    RunChecked("convert " + ShellQuoted(folder / "srca.png") + " -define icon:auto-resize=64,48,32,24,16 " +
               ShellQuoted(folder / "sizes.ico"));

    // The counting functions share one signature, so the table can hold them as plain function
    // pointers and one loop serves the four formats.
    const struct {
        const char* file;
        int32_t (*count)(const std::u16string&);
        int32_t fileType;
    } cases[] = {
        {"pages.tif", IEGetTIFFImageCount, 1},
        {"pages.dcx", IEGetDCXImageCount, 19},
        {"frames.gif", IEGetGIFImageCount, 2},
        {"sizes.ico", IEGetICOImageCount, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = folder / c.file;
        const int expected = IdentifyCount(file);
        // Stops on the -1 of a failed identify, and on a file of a single image, which a counter
        // that gives 1 for everything would pass.
        ASSERT_GT(expected, 1);
        EXPECT_EQ(c.count(Utf8ToWide(file.string())), expected);
        // For icons just the counting function is compared with identify; the other three also
        // have to report the count through a parameter read.
        if (c.fileType != 6) {
            TVidurErIO io;
            io.ParamsFromFile(file.string());
            EXPECT_EQ(io.ImageParams.FileType, c.fileType);
            EXPECT_EQ(io.ImageParams.ImageCount, expected);
        }
    }
    // Every icon image is there to read, each at its own size.
    TVidurErIO io;
    // The bound of 5 matches the five sizes asked of convert above. One component serves all the
    // loads, so a changed index has to take effect on a component that already holds a picture.
    for (int32_t i = 0; i < 5; ++i) {
        io.ImageParams.IcoImageIndex = i;
        io.LoadFromFile((folder / "sizes.ico").string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        // Compares the loaded width with the list of sizes the same load filled in; the fixed
        // numbers after the loop tie that list to the sizes asked for.
        EXPECT_EQ(io.Bitmap()->GetWidth(), io.ImageParams.IcoSizes[i][0]);
    }
    // IcoSizes holds width and height for each image in file order: index 0 is the 64 pixel image,
    // and index 4, the last of 64, 48, 32, 24 and 16, is the 16 pixel one.
    EXPECT_EQ(io.ImageParams.IcoSizes[0][0], 64);
    EXPECT_EQ(io.ImageParams.IcoSizes[4][1], 16);
}

TEST(ParamsRead, FailuresLeaveFileTypeZeroWithoutRaising) {
    const fs::path folder = FixtureFolder("params_read/failures");
    TIEBitmap picture;
    // Width and height differ, so that the later checks for 9 and 5 would notice the two being
    // exchanged.
    picture.Allocate(9, 5, ie24RGB);
    picture.Fill(0x336699);
    TVidurErIO writer;
    writer.SetIEBitmap(&picture);
    writer.SaveToFile((folder / "real.png").string());
    ASSERT_FALSE(writer.AbortFlag) << writer.LastError();
    // copy_file throws when its target exists, so the folder must not hold a fake.jpg from an
    // earlier run.
    fs::copy_file(folder / "real.png", folder / "fake.jpg");
    std::vector<uint8_t> cut = ReadBytes(folder / "real.png");
    // Twenty bytes keep the 8-byte PNG signature, the 8 bytes of chunk length and name, and the 4
    // of the width. The file is still recognisable as PNG but ends before its height.
    cut.resize(20);
    WriteBytes(folder / "cut.png", cut.data(), cut.size());

    TCountingIO c;
    TVidurErIO& io = c.io;
    // Content and extension disagree: nothing but the reset and the name.
    io.ParamsFromFile((folder / "fake.jpg").string());
    EXPECT_EQ(io.ImageParams.FileType, 0);
    EXPECT_EQ(io.ImageParams.Width, 0);
    EXPECT_TRUE(io.AbortFlag);  // a failure, not success
    EXPECT_FALSE(io.LastError().empty());
    EXPECT_EQ(io.ImageParams.FileName, Utf8ToWide((folder / "fake.jpg").string()));
    // The same file succeeds once the format is named, since the content is PNG. It also leaves
    // type 8 and width 9 behind, so the zeros expected from the failures below have to come from a
    // reset.
    io.ParamsFromFileFormat((folder / "fake.jpg").string(), 8);
    EXPECT_EQ(io.ImageParams.FileType, 8);
    EXPECT_EQ(io.ImageParams.Width, 9);

    // The failures cover a file that is not there, one that ends too early and one of another
    // format. The first two are tried by name and by explicit type, which are separate entry
    // points.
    const struct {
        const char* file;
        int32_t fileType;  // -1: by name
    } failing[] = {{"missing.png", -1}, {"missing.png", 8}, {"cut.png", -1}, {"cut.png", 8}, {"real.png", 3}};
    for (const auto& f : failing) {
        SCOPED_TRACE(std::string(f.file) + " as " + std::to_string(f.fileType));
        // The component is shared with the reads above, so the notifications are counted from
        // here: a failed read has to report its end once, like a good one.
        const int before = c.finished;
        const std::string file = (folder / f.file).string();
        EXPECT_NO_THROW(f.fileType < 0 ? io.ParamsFromFile(file) : io.ParamsFromFileFormat(file, f.fileType));
        EXPECT_EQ(io.ImageParams.FileType, 0);
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_FALSE(io.LastError().empty());
        EXPECT_EQ(c.finished, before + 1);
    }
    // A format without a reader keeps its type: nothing was read.
    io.ParamsFromFileFormat((folder / "real.png").string(), 17);
    EXPECT_EQ(io.ImageParams.FileType, 17);
    // The file is a sound PNG 9 pixels wide; a width of 0 shows that the type asked for decided,
    // not the content.
    EXPECT_EQ(io.ImageParams.Width, 0);
    // The view a component works for keeps its picture and resolution.
    {
        TVidurErView view;
        auto* viewIO = dynamic_cast<TVidurErIO*>(view.GetVidurErIO());
        ASSERT_NE(viewIO, nullptr);
        view.GetIEBitmap()->Allocate(4, 3, ie24RGB);
        // The view has 72 dpi and a width of 4, the file 300 dpi and a width of 6, so anything
        // carried over from the file would show in the checks below.
        view.SetDPI(72, 72);
        TIEBitmap dense;
        dense.Allocate(6, 6, ie24RGB);
        TVidurErIO denseWriter;
        denseWriter.SetIEBitmap(&dense);
        denseWriter.ImageParams.SetDpiX(300);
        denseWriter.ImageParams.SetDpiY(300);
        denseWriter.SaveToFile((folder / "dense.bmp").string());
        viewIO->ParamsFromFile((folder / "dense.bmp").string());
        EXPECT_EQ(viewIO->ImageParams.DpiX, 300);
        EXPECT_EQ(view.DpiX(), 72);
        EXPECT_EQ(view.GetIEBitmap()->GetWidth(), 4);
    }
    // By content from a stream; unknown content gives 0.
    TMemoryStream png(ReadBytes(folder / "real.png"));
    // Neither a name nor a type is given, so 8 can come from the bytes alone.
    io.ParamsFromStream(png);
    EXPECT_EQ(io.ImageParams.FileType, 8);
    EXPECT_EQ(io.ImageParams.Height, 5);
    TMemoryStream junk(std::vector<uint8_t>(64, 0x11));
    io.ParamsFromStream(junk);
    EXPECT_EQ(io.ImageParams.FileType, 0);
    EXPECT_TRUE(io.AbortFlag);
    // The whole text is compared, so rewording the message means changing this line too.
    EXPECT_EQ(io.LastError(), "The data hold no picture of a known format");
    // The component has by now read parameters from good and bad input, by name, by type and by
    // stream, and still none of those reads has put a picture into it.
    EXPECT_TRUE(io.Bitmap()->IsEmpty());

    // The TIFF, DCX and ICO counts raise on a missing file; GIF's gives 0.
    const std::u16string missing = Utf8ToWide((folder / "missing.tif").string());
    EXPECT_THROW(IEGetTIFFImageCount(missing), Exception);
    EXPECT_THROW(IEGetDCXImageCount(missing), Exception);
    EXPECT_THROW(IEGetICOImageCount(missing), Exception);
    EXPECT_EQ(IEGetGIFImageCount(missing), 0);
    // A file that exists but is no GIF counts 0 just like a missing one, so 0 does not tell the
    // two apart.
    EXPECT_EQ(IEGetGIFImageCount(Utf8ToWide((folder / "real.png").string())), 0);
}

// Icons made by ImageMagick (32-bit entries with alpha) load with the
// pixels and transparency ImageMagick reads; a cursor of the same
// directory gives the same pixels.
TEST(ToolsIcons, IconsAndCursorsLoadAsImageMagickReadsThem) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("params_read/icons");
    MakeSourcePictures(folder);
    RunChecked("convert " + ShellQuoted(folder / "srca.png") + " -resize 32x24! " + ShellQuoted(folder / "a.ico"));
    // The second icon starts from a palette picture of at most 16 colours, so that the test does
    // not rest on the alpha picture alone.
    RunChecked("convert " + ShellQuoted(folder / "src.png") + " -resize 20x20! -colors 16 -type palette BMP3:" +
               ShellQuoted(folder / "p16.bmp"));
    RunChecked("convert " + ShellQuoted(folder / "p16.bmp") + " " + ShellQuoted(folder / "b.ico"));
    const std::vector<uint8_t> cursor = AsCursor(ReadBytes(folder / "a.ico"));
    WriteBytes(folder / "a.cur", cursor.data(), cursor.size());
    for (const char* name : {"a.ico", "b.ico", "a.cur"}) {
        SCOPED_TRACE(name);
        TVidurErIO io;
        io.LoadFromFile((folder / name).string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        const bool isCursor = std::string(name) == "a.cur";
        EXPECT_EQ(io.ImageParams.FileType, isCursor ? 7 : 6);
        // The cursor is judged by the reference of a.ico: its bytes differ from the icon's in the
        // type alone, so the pixels have to be the same.
        const std::vector<uint8_t> reference = MagickRGBA(folder / (isCursor ? "a.ico" : name));
        const std::vector<uint8_t> ours = OurRGBA(*io.Bitmap());
        // Has to stop the test here, since the loop below indexes both vectors by the length of
        // one.
        ASSERT_EQ(ours.size(), reference.size());
        // Colour under full transparency is anyone's: compare alpha there.
        int worst = 0;
        for (size_t i = 0; i < ours.size(); i += 4) {
            // Alpha is compared before the skip, so it counts for every pixel. Where the reference
            // has alpha 0 and colour 10, 20, 30, our 0, 0, 0 adds nothing, but our alpha of 5
            // would raise worst to 5.
            worst = std::max(worst, std::abs(ours[i + 3] - reference[i + 3]));
            if (reference[i + 3] == 0) continue;
            for (size_t k = 0; k < 3; ++k) worst = std::max(worst, std::abs(ours[i + k] - reference[i + k]));
        }
        EXPECT_LE(worst, 1);
    }
}

namespace {

// Writes the low byte first, as icon files need, and drops whatever lies above 16 bits: 0x1234
// becomes 34 12.
void Put16(std::vector<uint8_t>& out, uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
// Low word first, so the whole value is little-endian: 0xFFFFFF becomes FF FF FF 00, which is a
// white palette entry with its spare byte 0.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// An icon file of 1-bit 8 x 2 images: a first entry without data (skipped),
// then the image whose left half is transparent (AND bits) and whose
// colour bits are 0 on the left, alternating on the right.
std::vector<uint8_t> OneBitIcon() {
    std::vector<uint8_t> out;
    // The directory header: a reserved 0, type 1 for icons and two entries.
    Put16(out, 0), Put16(out, 1), Put16(out, 2);
    // 40 bytes of bitmap header, 8 for two palette colours, then two rows of colour bits and two
    // of mask. Eight pixels at one bit fill one byte, which is padded to 4, so the sum is 64.
    const uint32_t imageSize = 40 + 8 + 2 * 4 + 2 * 4;
    // The image follows the 6-byte header and two directory entries of 16 bytes, at 38. The test
    // below uses the same number to patch the bitmap header.
    const uint32_t first = 6 + 32;
    for (int entry = 0; entry < 2; ++entry) {
        out.insert(out.end(), {uint8_t(entry ? 8 : 0), uint8_t(entry ? 2 : 0), 2, 0});
        Put16(out, 1), Put16(out, 1);
        // Both entries point at byte 38; the data size of 0 is what makes the first one empty.
        Put32(out, entry ? imageSize : 0), Put32(out, first);
    }
    // The height field is 4 for an image of 2 rows, because in an icon it counts the colour rows
    // and the mask rows together.
    Put32(out, 40), Put32(out, 8), Put32(out, 4), Put16(out, 1), Put16(out, 1);
    // Six zero words fill up the header: 16 bytes are written above, and 24 more make the 40 it
    // declares.
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    Put32(out, 0), Put32(out, 0xFFFFFF);  // black, white
    // 0x05 is 00000101, so pixels 5 and 7 take the second colour, white. Both rows are alike, so
    // the bottom-up row order of bitmaps does not matter here.
    for (int row = 0; row < 2; ++row) out.insert(out.end(), {0x05, 0, 0, 0});  // colour bits
    for (int row = 0; row < 2; ++row) out.insert(out.end(), {0xF0, 0, 0, 0});  // AND mask
    return out;
}

}  // namespace

TEST(Icons, OneBitTransparencyTakesTheBackgroundAndEmptyEntriesAreSkipped) {
    const std::vector<uint8_t> bytes = OneBitIcon();
    for (const bool white : {true, false}) {
        SCOPED_TRACE(white);
        TVidurErIO io;
        // Set before the load, which is when the transparent pixels get their colour. The stored
        // bits on the left are black, so the white run proves that the background is used and not
        // the bits.
        io.ImageParams.IcoBackground = white ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
        TMemoryStream stream(bytes);
        io.LoadFromStreamFormat(stream, 6);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        TIEBitmap& bitmap = *io.Bitmap();
        ASSERT_EQ(bitmap.GetPixelFormat(), ie1g);
        ASSERT_EQ(bitmap.GetWidth(), 8);
        ASSERT_EQ(bitmap.GetHeight(), 2);
        // The sizes list leaves out the empty entry: the image that is second in the directory
        // stands at index 0, and index 1 stays 0.
        EXPECT_EQ(io.ImageParams.IcoSizes[0][0], 8);
        EXPECT_EQ(io.ImageParams.IcoSizes[1][0], 0);
        const std::vector<uint8_t> rgba = OurRGBA(bitmap);
        for (int x = 0; x < 8; ++x) {
            const uint8_t* p = &rgba[static_cast<size_t>(x) * 4];
            if (x < 4) {
                EXPECT_EQ(p[0], white ? 255 : 0) << x;
                EXPECT_EQ(p[3], 0) << x;
            } else {
                // The leftmost pixel is the highest bit. For x = 5 the shift is 2, 0x05 becomes 1
                // and the pixel is white; for x = 6 the shift is 1, the result 2 has its low bit
                // clear and the pixel is black.
                EXPECT_EQ(p[0], (0x05 >> (7 - x)) & 1 ? 255 : 0) << x;
                EXPECT_EQ(p[3], 255) << x;
            }
        }
    }
    // The second image does not exist among the images with data.
    TVidurErIO io;
    io.ImageParams.IcoImageIndex = 1;
    TMemoryStream stream(bytes);
    io.LoadFromStreamFormat(stream, 6);
    EXPECT_TRUE(io.Bitmap()->IsEmpty());
    // Counting goes by the images with data too, as the reader does.
    stream.SetPosition(0);
    EXPECT_EQ(IEGetICOImageCountStream(stream), 1);
    // Counting has to put the stream back where it was, so that a load can follow without a
    // rewind.
    EXPECT_EQ(stream.GetPosition(), 0);
    // A cursor entry of size 0 takes the bitmap header's size: one that
    // claims a huge picture is refused, not allocated.
    std::vector<uint8_t> huge = AsCursor(bytes);
    // The width field lies 4 bytes into the bitmap header at 38, low byte first: FF FF 0F 00 is
    // 0x0FFFFF, or 1,048,575.
    huge[38 + 4] = 0xFF, huge[38 + 5] = 0xFF, huge[38 + 6] = 0x0F;  // 1,048,575 wide
    huge[38 + 10] = 0x10;                                           // 524,288 high
    TMemoryStream hugeStream(huge);
    TVidurErIO refused;
    refused.LoadFromStreamFormat(hugeStream, 7);
    EXPECT_TRUE(refused.AbortFlag);
    EXPECT_TRUE(refused.Bitmap()->IsEmpty());
    // The refused load has been reading from the stream, so the second attempt has to start from 0
    // again.
    hugeStream.SetPosition(0);
    refused.ParamsFromStreamFormat(hugeStream, 7);
    EXPECT_EQ(refused.ImageParams.FileType, 7);
    // Reading parameters reports the size the header claims, even for a picture whose full load is
    // refused.
    EXPECT_EQ(refused.ImageParams.Width, 1048575);
}

// Layers files (type 26) go both ways through the component by name and by
// stream, with every layer's properties and pixels.
TEST(LayersFiles, RoundTripThroughTheComponent) {
    const fs::path folder = FixtureFolder("params_read/layers");
    const std::string file = (folder / "picture.lyr").string();
    TVidurErView source;
    source.GetIEBitmap()->Allocate(30, 20, ie24RGB);
    // The factors keep the colours within a byte, at most 29 * 8 = 232 and 19 * 12 = 228, and give
    // neighbouring pixels different values, so a shifted row or column would show.
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) source.GetIEBitmap()->SetPixelTRGB(x, y, TRGB{uint8_t(x * 8), uint8_t(y * 12), 40});
    source.LayersAdd();
    TIELayer& top = *source.GetCurrentLayer();
    top.GetBitmap()->Allocate(7, 5, ie24RGB);
    top.GetBitmap()->Fill(0x2080F0);
    // One row gets alpha from 0 to 180 while the others keep theirs, so the layer's transparency
    // has to be stored pixel by pixel.
    for (int32_t x = 0; x < 7; ++x) top.GetBitmap()->SetAlpha(x, 2, uint8_t(x * 30));
    top.GetBitmap()->SetFullOpacity(false);
    // PosX is negative, to catch a position stored without its sign. The layer's Width and Height
    // are twice the 7 x 5 of its bitmap, so the two sizes cannot be taken for each other.
    top.PosX = -3, top.PosY = 11, top.Transparency = 140, top.Name = "Stamp", top.Cropped = true;
    top.MagnifyRate = 3.5, top.Operation = 4, top.Width = 14, top.Height = 10, top.ShadeOutside = true;
    top.SetUserData({1, 2, 3});
    auto* sourceIO = dynamic_cast<TVidurErIO*>(source.GetVidurErIO());
    ASSERT_NE(sourceIO, nullptr);
    sourceIO->SaveToFile(file);
    ASSERT_FALSE(sourceIO->AbortFlag) << sourceIO->LastError();
    TMemoryStream streamed;
    // A stream has no extension, so the type is given. The bytes have to equal those of the file,
    // which also means that nothing in them may vary from one save to the next.
    sourceIO->SaveToStream(streamed, 26);
    ASSERT_FALSE(sourceIO->AbortFlag) << sourceIO->LastError();
    EXPECT_EQ(streamed.Bytes(), ReadBytes(file));

    // Road 0 loads by file name, road 1 from the stream without a type, so there the content has
    // to be recognised.
    for (int road = 0; road < 2; ++road) {
        SCOPED_TRACE(road);
        TVidurErView view;
        auto* io = dynamic_cast<TVidurErIO*>(view.GetVidurErIO());
        if (road == 0) io->LoadFromFile(file);
        streamed.SetPosition(0);
        if (road == 1) io->LoadFromStream(streamed);
        EXPECT_FALSE(io->AbortFlag) << io->LastError();
        EXPECT_EQ(io->ImageParams.FileType, 26);
        // Has to hold before the layers are fetched by index below.
        ASSERT_EQ(view.GetLayersCount(), 2);
        for (int32_t i = 0; i < 2; ++i)
            EXPECT_TRUE(OurRGBA(*view.GetLayer(i)->GetBitmap()) == OurRGBA(*source.GetLayer(i)->GetBitmap())) << i;
        const TIELayer& got = *view.GetLayer(1);
        EXPECT_EQ(got.PosX, -3);
        EXPECT_EQ(got.PosY, 11);
        EXPECT_EQ(got.Transparency, 140);
        EXPECT_EQ(got.Name, "Stamp");
        EXPECT_TRUE(got.Cropped);
        EXPECT_EQ(got.MagnifyRate, 3.5);
        EXPECT_EQ(got.Operation, 4);
        EXPECT_EQ(got.Width, 14);
        EXPECT_EQ(got.Height, 10);
        EXPECT_TRUE(got.ShadeOutside);
        // The outer parentheses keep the commas of the braced list from being taken as separators
        // of macro arguments.
        EXPECT_EQ(got.UserData(), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(view.GetLayer(0)->Locked, source.GetLayer(0)->Locked);
    }
    // The parameters alone: the size of layer 0, no pixels; the same for
    // layers whose images are stored as PNG.
    TVidurErIO params;
    params.ParamsFromFile(file);
    EXPECT_EQ(params.ImageParams.FileType, 26) << params.LastError();
    EXPECT_EQ(params.ImageParams.Width, 30);
    EXPECT_EQ(params.ImageParams.Height, 20);
    EXPECT_TRUE(params.Bitmap()->IsEmpty());
    std::vector<uint8_t> cut = ReadBytes(file);
    // The component has just read type 26 from the whole file, so the 0 expected for these 60
    // bytes has to come from the failed read.
    cut.resize(60);
    TMemoryStream cutStream(cut);
    params.ParamsFromStream(cutStream);
    EXPECT_EQ(params.ImageParams.FileType, 0);
    // Without a view there are no layers to write: a clear failure and no file.
    TVidurErIO alone;
    alone.SaveToFile((folder / "alone.lyr").string());
    EXPECT_TRUE(alone.AbortFlag);
    EXPECT_FALSE(alone.LastError().empty());
    EXPECT_FALSE(fs::exists(folder / "alone.lyr"));
}
