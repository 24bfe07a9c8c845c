// PostScript, PDF and icon files as other programs see them: ghostscript
// and poppler render the pages to the image's pixels, qpdf finds the PDF
// sound, ImageMagick lists every icon image; and the desktop's icon for a
// file type.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_ico.h"
#include "imaging/io/ie_ico_write.h"
#include "imaging/io/ie_pdf.h"
#include "imaging/io/ie_postscript.h"
#include "imaging/io/ie_tiff_lzw.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/rgba_support.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_type_icon.h"

namespace {

using imaging_test::FixtureFolder;
using imaging_test::ReadBytes;
using imaging_test::RunCommand;
using imaging_test::WriteBytes;

// 119 x 59 fills the default paper's width at five points a pixel.
constexpr int32_t kW = 119, kH = 59, kScale = 5;

// Sharp stripes, or for JPEG coding smooth ramps.
void Paint(TIEBitmap& bitmap, TIEPixelFormat format, bool smooth = false) {
    // The picture is painted in 24 bits and converted afterwards, so each format starts from the
    // same colours. The green and red ramps stay in a byte: y * 4 reaches 232 at row 58 and x * 2
    // reaches 236 at column 118. Only the blue stripes wrap.
    bitmap.Allocate(kW, kH, ie24RGB);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            bitmap.SetPixelTRGB(x, y, TRGB{uint8_t(smooth ? 128 : (x * 37 + y * 11) % 256), uint8_t(y * 4), uint8_t(x * 2)});
    if (format != ie24RGB) bitmap.ConvertToPixelFormat(format);
}

// Pixels are packed red, green, blue from the top row down with no row padding. At swaps them into
// TRGB's blue, green, red order and checks no bounds, so a caller must test width and height
// first.
struct TRaster {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    TRGB At(int32_t x, int32_t y) const {
        const size_t i = 3 * (size_t(y) * size_t(width) + size_t(x));
        return TRGB{rgb[i + 2], rgb[i + 1], rgb[i]};
    }
};

// Gives an empty raster, 0 x 0, for anything but a complete P6 file; PageDifference then turns
// that into a failing 256.
TRaster ReadPPM(const std::filesystem::path& file) {
    const std::vector<uint8_t> bytes = ReadBytes(file);
    TRaster raster;
    // Magic, width, height and maximum, each after blanks or comment lines.
    size_t at = 0;
    // Each call goes on from where the last one stopped and leaves "at" on the blank that ends the
    // word, not past it. The start of the pixels below depends on that.
    auto token = [&]() {
        std::string word;
        while (at < bytes.size()) {
            if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            } else if (std::isspace(bytes[at])) {
                ++at;
            } else {
                break;
            }
        }
        while (at < bytes.size() && !std::isspace(bytes[at])) word += char(bytes[at++]);
        return word;
    };
    const std::string magic = token();
    raster.width = std::atoi(token().c_str());
    raster.height = std::atoi(token().c_str());
    // The maximum is read only to step over it; the pixels are taken as one byte a channel.
    token();
    // Exactly one blank parts the maximum from the pixels. Skipping all blanks here would swallow
    // leading pixel bytes that happen to be 10 or 32 and shift the whole raster.
    const size_t start = at + 1;
    // The size test keeps At inside the buffer for every pixel that the header promises, even when
    // the renderer's output was cut short.
    if (magic != "P6" || start + 3 * size_t(raster.width) * size_t(raster.height) > bytes.size()) return {};
    raster.rgb.assign(bytes.begin() + std::ptrdiff_t(start), bytes.end());
    return raster;
}

// The worst channel difference between each image pixel and the centre of
// the block of the page it covers (the image at the top left corner).
int PageDifference(const TRaster& page, TIEBitmap& image) {
    // 256 is one more than two bytes can differ by, so a page that is missing or too small fails
    // whatever tolerance the caller allows. The test uses kW and kH, not the image's own size, so
    // the image must not be larger than those.
    if (page.width < kW * kScale || page.height < kH * kScale) return 256;
    int worst = 0;
    for (int32_t y = 0; y < image.GetHeight(); ++y)
        for (int32_t x = 0; x < image.GetWidth(); ++x) {
            const TRGB a = image.GetPixelRGB(x, y);
            // Each image pixel covers 5 x 5 page pixels and the sample is the middle one: column 0
            // reads page column 2, column 118 reads 592. Staying two pixels from the block's edge
            // keeps a renderer's rounding of edges out of the result.
            const TRGB b = page.At(x * kScale + kScale / 2, y * kScale + kScale / 2);
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    return worst;
}

// The page count pdfinfo gives.
int PageCount(const std::filesystem::path& file) {
    std::istringstream lines(RunCommand("pdfinfo '" + file.string() + "' 2>&1"));
    // The label must open the line, and atoi skips the blanks that pad the number. Without such a
    // line the answer is -1, which equals no count a test expects.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Pages:", 0) == 0) return std::atoi(line.c_str() + 6);
    return -1;
}

// The parameters are fresh on every call, so nothing the writer changes in them can reach the next
// case.
std::vector<uint8_t> WritePS(TIEBitmap& bitmap, int compression) {
    TMemoryStream stream;
    TIOParamsVals params;
    params.PsCompression = uint8_t(compression);
    TIEProgressRec progress;
    IEWritePSStream(stream, bitmap, params, progress);
    return stream.TakeBytes();
}

}  // namespace

TEST(PostScript, DocumentLayout) {
    double fixed = 0;
    ASSERT_TRUE(TryEncodeDate(2026, 12, 11, fixed));
    // The clock is not handed to the calls below; it has to be in place before the document is
    // created, because the header's creation date is written then.
    TFixedClock clock(fixed);
    TIEBitmap image(100, 50, ie24RGB);
    image.Fill(0);
    TMemoryStream stream;
    TIOParamsVals params;
    params.PsTitle = "Two\r\nlines";
    TIEProgressRec progress;
    auto document = IEPSCreateDocument(stream, params);
    // This copy is taken before any page is added, so it holds the header as creation alone leaves
    // it.
    const std::string created(stream.Bytes().begin(), stream.Bytes().end());
    // The count is padded with blanks to a fixed width. It reads 0 here and 2 in the same width
    // once the document is closed, so the header keeps its length.
    EXPECT_NE(created.find("%%Pages: 0     \r\n%%BoundingBox: 0 0 595 842\r\n"), std::string::npos);
    EXPECT_NE(created.find("%%CreationDate: Fri Dec 11 00:00:00 2026\r\n"), std::string::npos);
    // The carriage return and the line feed each become one blank, which gives two in a row. A raw
    // line break would end the header comment in the middle of the title.
    EXPECT_NE(created.find("%%Title: Two  lines\r\n"), std::string::npos);
    IEPSAddPage(*document, stream, image, progress, params);
    TIEBitmap narrow(3, 2, ie24RGB);
    narrow.Fill(0);
    IEPSAddPage(*document, stream, narrow, progress, params);
    // The document is moved into the close call and must not be used after it; the final page
    // count and the trailer are checked only from here on.
    IEPSCloseDocument(std::move(document), stream);
    const std::string text(stream.Bytes().begin(), stream.Bytes().end());
    EXPECT_NE(text.find("%%Pages: 2     \r\n"), std::string::npos);
    // The picture is fitted to the paper's width: 595 / 100 is 5.95 points a pixel, and 50 rows
    // give 297.5, cut to 297. Moving the origin to 842 and scaling by a negative height hangs it
    // from the top edge.
    EXPECT_NE(text.find("%%Page: 1 1\r\n0 842 translate\r\n595 -297 scale\r\n100 50 8\r\n[ 100 0 0 50 0 0 ]\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("%%Page: 2 2\r\n"), std::string::npos);
    EXPECT_NE(text.find("/rstr 3 string def\r\n"), std::string::npos);
    // The four closing lines are 10, 11, 5 and 7 characters long with their line ends, 33
    // together, so nothing may follow the end mark.
    EXPECT_EQ(text.substr(text.size() - 33), "showpage\r\n%%Trailer\r\nend\r\n%%EOF\r\n");
    EXPECT_EQ(params.BitsPerSample, 8);
}

// The document's box is the page the picture fills, corner to corner, as
// Ghostscript measures what the page paints.
TEST(PostScript, ToolsBoundingBoxIsTheWholePage) {
    REQUIRE_TOOL("gs");
    const auto folder = FixtureFolder("postscript-bbox");
    TVidurErIO io;
    io.Bitmap()->Allocate(45, 37, ie24RGB);
    io.Bitmap()->Fill(0);
    // Paper and picture get the same size in points, and every pixel is black, so paint should
    // reach all four edges of the page.
    io.ImageParams.PsPaperWidth = 45, io.ImageParams.PsPaperHeight = 37;
    const auto file = folder / "page.ps";
    io.SaveToFile(file.string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    const std::vector<uint8_t> bytes = ReadBytes(file);
    const std::string text(bytes.begin(), bytes.end());
    // Ghostscript measures at its device's resolution: 37.008 for 37.
    std::istringstream measured(RunCommand("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox '" + file.string() +
                                           "' 2>&1 | grep '^%%HiResBoundingBox:' | cut -d: -f2"));
    // The -1 values stay when Ghostscript prints no box, so an empty answer cannot pass for a
    // measured one.
    double box[4] = {-1, -1, -1, -1};
    measured >> box[0] >> box[1] >> box[2] >> box[3];
    // The label with its blank is 15 characters and "0 0 45 37" is 9. The fixed length holds only
    // while both paper sides have two digits.
    const std::string own = text.substr(text.find("%%BoundingBox: ") + 15, 9);
    EXPECT_EQ(own, std::to_string(std::lround(box[0])) + " " + std::to_string(std::lround(box[1])) + " " +
                       std::to_string(std::lround(box[2])) + " " + std::to_string(std::lround(box[3])));
}

TEST(PostScript, ToolsGhostscriptRendersThePixels) {
    REQUIRE_TOOL("gs");
    const auto folder = FixtureFolder("postscript-gs");
    struct TCase {
        const char* name;
        TIEPixelFormat format;
        int compression;
        int tolerance;
    };
    // The numbers are the compression code, then the tolerance. Bilevel pages must match exactly,
    // colour pages may be off by one through rounding, and JPEG, code 3, gets 16 together with the
    // smooth picture.
    for (const TCase& c : {TCase{"rgb", ie24RGB, 1, 1}, TCase{"grey", ie8g, 1, 1}, TCase{"cmyk", ieCMYK, 1, 1},
                           TCase{"bw-runs", ie1g, 0, 0}, TCase{"bw-g4", ie1g, 1, 0}, TCase{"bw-g3", ie1g, 2, 0},
                           TCase{"rgb-jpeg", ie24RGB, 3, 16}}) {
        SCOPED_TRACE(c.name);
        TIEBitmap image;
        Paint(image, c.format, c.compression == 3);
        // The save wrapper takes every format to 24 bits first, as here.
        if (c.format != ie1g && c.format != ie24RGB) image.ConvertToPixelFormat(ie24RGB);
        // The same converted picture is written and later compared, so what going through grey or
        // CMYK lost is not counted against the page.
        const std::vector<uint8_t> ps = WritePS(image, c.compression);
        const auto file = folder / (std::string(c.name) + ".ps");
        WriteBytes(file, ps.data(), ps.size());
        const auto ppm = folder / (std::string(c.name) + ".ppm");
        int status = 0;
        // At 72 dots an inch a point is one pixel, which gives the 595 x 842 page and the
        // five-pixel blocks that PageDifference samples.
        const std::string log = RunCommand("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r72 -sOutputFile='" + ppm.string() +
                                               "' '" + file.string() + "' 2>&1",
                                           &status);
        ASSERT_EQ(status, 0) << log;
        const TRaster page = ReadPPM(ppm);
        EXPECT_EQ(page.width, 595);
        EXPECT_EQ(page.height, 842);
        EXPECT_LE(PageDifference(page, image), c.tolerance);
    }
}

// A page coded as JPEG is of the colour space its document names, whatever
// space the JPEG parameters were left at: a CMYK JPEG loaded by the default
// path leaves CMYK or YCCK there (and its inks beside the picture), a grey one grey.
// Ghostscript renders the PostScript page and poppler the PDF page to the
// picture's pixels; a grey JPEG asked for gives the grey of them.
TEST(PDF, ToolsJpegPagesInEveryJpegColourSpace) {
    for (const char* tool : {"convert", "gs", "pdftoppm"}) REQUIRE_TOOL(tool);
    const auto folder = FixtureFolder("document-jpeg-spaces");
    const auto source = folder / "cmyk.jpg";
    // The source has the size of the painted pictures, so it too lands on the page at five points
    // a pixel.
    imaging_test::RunChecked("convert -size " + std::to_string(kW) + "x" + std::to_string(kH) +
                             " gradient:orange-navy -colorspace cmyk -quality 95 " + imaging_test::ShellQuoted(source));
    // Wrong pages are gathered and reported together, so one bad colour space does not hide the
    // others: five spaces times two file types make the 10 pages.
    std::vector<std::string> wrong;
    for (const int space : {3, 4, 2, 0, 1}) {
        for (const char* ext : {"pdf", "ps"}) {
            const std::string name = "space" + std::to_string(space) + "." + ext;
            SCOPED_TRACE(name);
            TVidurErIO io;
            // The file is loaded anew for each page, so every save starts from the state a CMYK
            // load leaves and not from what the previous save left.
            io.LoadFromFile(source.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            // This confirms the starting point: if loading did not leave one of the two CMYK
            // codes, the pages below would prove nothing.
            ASSERT_TRUE(io.ImageParams.JpegColorSpace == 3 || io.ImageParams.JpegColorSpace == 4);
            io.ImageParams.JpegColorSpace = space;
            // Each writer has its own numbering: JPEG is 4 for PDF and 3 for PostScript. Both are
            // set, and the file's extension decides which one counts.
            io.ImageParams.PdfCompression = 4;
            io.ImageParams.PsCompression = 3;
            // The copy is made before saving, so nothing the save does to the bitmap can leak into
            // what the page is compared with.
            TIEBitmap expected;
            expected.Assign(*io.Bitmap());
            if (space == 1) expected.ConvertToPixelFormat(ie8g);
            const auto file = folder / name;
            io.SaveToFile(file.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            const auto ppm = folder / (name + ".ppm");
            int status = 0;
            // With -singlefile pdftoppm adds only ".ppm" to the name it is given, so space3.pdf
            // becomes space3.pdf.ppm, the same path Ghostscript is told to write.
            if (std::string(ext) == "pdf")
                RunCommand("pdftoppm -r 72 -singlefile '" + file.string() + "' '" + folder.string() + "/" + name + "' 2>&1",
                           &status);
            else
                RunCommand("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r72 -sOutputFile='" + ppm.string() + "' '" +
                               file.string() + "' 2>&1",
                           &status);
            const int difference = PageDifference(ReadPPM(ppm), expected);
            if (status != 0 || difference > 24)
                wrong.push_back(name + ": exit " + std::to_string(status) + ", pixels off by " + std::to_string(difference));
        }
    }
    std::string list;
    for (const std::string& w : wrong) list += w + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of 10 pages wrong:\n" << list;
}

TEST(PDF, DocumentObjects) {
    TIEBitmap image(100, 50, ie1g);
    image.Fill(1);
    TMemoryStream stream;
    TIOParamsVals params;
    params.PdfTitle = "A (draft)";
    TIEProgressRec progress;
    IEWritePDFStream(stream, image, params, progress);
    const std::string text(stream.Bytes().begin(), stream.Bytes().end());
    // A negative K means group 4, which a bilevel page gets when the parameters are left at their
    // defaults.
    EXPECT_NE(text.find("/Filter /CCITTFaxDecode\n/DecodeParms << /K -1\n"), std::string::npos);
    // PDF measures from the bottom left, so the picture's lower edge lies at 842 - 297 = 545; the
    // height 297 is 50 * 5.95 cut to a whole number.
    EXPECT_NE(text.find("q\n595 0 0 297 0 545 cm\n/lm1 Do\nQ\nendstream"), std::string::npos);
    EXPECT_NE(text.find("/MediaBox [0 0 595 842 ]"), std::string::npos);
    // Brackets delimit a PDF string, so those inside the title carry a backslash.
    EXPECT_NE(text.find("/Title (A \\(draft\\))\n/CreationDate (D:"), std::string::npos);
    // Size counts the free object 0 as well, so objects 1 to 7 make 8.
    EXPECT_NE(text.find("trailer\n<< /Size 8\n/Root 1 0 R\n/Info 7 0 R\n>>"), std::string::npos);

    params.PdfCompression = 4;  // JPEG is for colour: a bilevel page takes group 3
    TMemoryStream second;
    IEWritePDFStream(second, image, params, progress);
    // The writer puts the coding it really used back into the caller's parameters. Parameters
    // reused for a later colour page would therefore ask for group 3, not JPEG.
    EXPECT_EQ(params.PdfCompression, 3);
    EXPECT_NE(std::string(second.Bytes().begin(), second.Bytes().end()).find("/DecodeParms << /K 1\n"),
              std::string::npos);
}

TEST(PDF, ToolsPopplerAndQpdfReadEveryCoding) {
    for (const char* tool : {"qpdf", "pdfinfo", "pdfimages", "pdftoppm"}) REQUIRE_TOOL(tool);
    // The hooks go in before the first page is written, as the cases with code 5 expect LZW data
    // in the file.
    IEInstallTIFFLZWHooks();
    const auto folder = FixtureFolder("pdf-tools");
    struct TCase {
        const char* name;
        TIEPixelFormat format;
        int compression;
        const char* filter;  // as pdfimages -list names it ("image" for LZW too)
        int tolerance;
    };
    // The expected filter depends on format and code together: code 2 is listed as "ccitt" for a
    // bilevel page but as "image" for a colour one.
    const TCase cases[] = {
        {"rgb", ie24RGB, 2, "image", 0},     {"rgb-lzw", ie24RGB, 5, "image", 0},  {"rgb-jpeg", ie24RGB, 4, "jpeg", 16},
        {"bw", ie1g, 0, "image", 0},         {"bw-runs", ie1g, 1, "image", 0},   {"bw-g4", ie1g, 2, "ccitt", 0},
        {"bw-g3", ie1g, 3, "ccitt", 0},      {"bw-lzw", ie1g, 5, "image", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap image;
        Paint(image, c.format, c.compression == 4);
        TMemoryStream stream;
        TIOParamsVals params;
        params.PdfCompression = uint8_t(c.compression);
        TIEProgressRec progress;
        IEWritePDFStream(stream, image, params, progress);
        const auto file = folder / (std::string(c.name) + ".pdf");
        WriteBytes(file, stream.Memory(), stream.Bytes().size());
        int status = 0;
        // qpdf leaves with a code other than 0 for warnings as well as errors, so even damage it
        // can repair fails here.
        const std::string check = RunCommand("qpdf --check '" + file.string() + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << check;
        EXPECT_EQ(PageCount(file), 1);
        // The listing cannot tell LZW from other lossless codings, so the filter's name is looked
        // for in the file itself.
        if (c.compression == 5) {
            EXPECT_NE(std::string(stream.Bytes().begin(), stream.Bytes().end()).find("/Filter /LZWDecode"),
                      std::string::npos);
        }
        const std::string list = RunCommand("pdfimages -list '" + file.string() + "' 2>&1");
        std::istringstream rows(list);
        std::string line;
        // The first two lines are the column titles and a rule of dashes; the third describes the
        // page's only image.
        std::getline(rows, line);
        std::getline(rows, line);
        std::getline(rows, line);
        std::istringstream fields(line);
        std::string page, num, type, width, height, color, comp, bpc, enc;
        fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc;
        EXPECT_EQ(width, std::to_string(kW)) << list;
        EXPECT_EQ(height, std::to_string(kH));
        EXPECT_EQ(color, c.format == ie1g ? "gray" : "rgb");
        EXPECT_EQ(bpc, c.format == ie1g ? "1" : "8");
        EXPECT_EQ(enc, c.filter);
        const auto prefix = folder / c.name;
        RunCommand("pdftoppm -r 72 '" + file.string() + "' '" + prefix.string() + "' 2>&1", &status);
        ASSERT_EQ(status, 0);
        // pdftoppm appends the page number to the prefix, without leading zeros in a document of
        // fewer than ten pages.
        EXPECT_LE(PageDifference(ReadPPM(prefix.string() + "-1.ppm"), image), c.tolerance);
    }

    // Several pages: each page its own image.
    TIEPDFDocumentPtr document = IEPDFCreateDocument();
    TIOParamsVals params;
    TIEProgressRec progress;
    TIEBitmap first, second;
    Paint(first, ie24RGB);
    Paint(second, ie1g);
    // Adding a page takes no stream; the document holds the pages, and the file's bytes come out
    // when it is closed. A colour page next to a bilevel one shows that each keeps its own format.
    IEPDFAddPage(*document, first, params, progress);
    IEPDFAddPage(*document, second, params, progress);
    TMemoryStream stream;
    IEPDFCloseDocument(std::move(document), stream, params);
    const auto file = folder / "two-pages.pdf";
    WriteBytes(file, stream.Memory(), stream.Bytes().size());
    int status = 0;
    EXPECT_NE(RunCommand("qpdf --check '" + file.string() + "' 2>&1", &status).find("No syntax or stream encoding errors"),
              std::string::npos);
    EXPECT_EQ(PageCount(file), 2);
    const auto prefix = folder / "two";
    RunCommand("pdftoppm -r 72 '" + file.string() + "' '" + prefix.string() + "'");
    EXPECT_EQ(PageDifference(ReadPPM(prefix.string() + "-1.ppm"), first), 0);
    EXPECT_EQ(PageDifference(ReadPPM(prefix.string() + "-2.ppm"), second), 0);
}

TEST(Icon, DirectoryAndDepths) {
    TIEBitmap image;
    Paint(image, ie24RGB);
    image.GetAlphaChannel()->Fill(255);
    image.GetAlphaChannel()->SetPixelByte(0, 0, 128);
    TMemoryStream stream;
    TIOParamsVals params;
    TIEProgressRec progress;
    // Sizes and depths pair up by position: 16 with 4 bits, 32 with 8, 48 with 32 and 256 with 24.
    IEWriteICOStream(stream, image, params, progress, {{16, 16}, {32, 32}, {48, 48}, {256, 256}}, {4, 8, 32, 24});
    const std::vector<uint8_t>& b = stream.Bytes();
    ASSERT_GE(b.size(), 6u + 64u);
    EXPECT_EQ(b[4], 4);
    // The directory follows a 6-byte header with 16 bytes an image. In an entry, bytes 0 and 1 are
    // width and height, 2 the colours, 4 the planes and 6 the bits a pixel.
    auto entry = [&](int i, int at) { return b[6 + 16 * size_t(i) + size_t(at)]; };
    EXPECT_EQ(entry(0, 2), 16);   // colours of the 4-bit image
    // 256 colours do not fit in the byte and would wrap to 0, the value of an image without a
    // palette, so 255 stands for them.
    EXPECT_EQ(entry(1, 2), 255);  // of the 8-bit image
    EXPECT_EQ(entry(2, 2), 0);
    EXPECT_EQ(entry(2, 4), 1);
    EXPECT_EQ(entry(2, 6), 32);
    EXPECT_EQ(entry(3, 0), 0);  // 256 is written as 0
    EXPECT_EQ(entry(3, 1), 0);
    // A side has one byte with 0 standing for 256, so 300 cannot be stored. The next call fails
    // because its one size has no depth to go with it.
    EXPECT_THROW(IEWriteICOStream(stream, image, params, progress, {{300, 300}}, {8}), EInvalidGraphic);
    EXPECT_THROW(IEWriteICOStream(stream, image, params, progress, {{16, 16}}, {}), EInvalidGraphic);
}

TEST(Icon, ToolsImageMagickListsEverySizeAndMask) {
    REQUIRE_TOOL("identify");
    const auto folder = FixtureFolder("icon-magick");
    // Left half transparent, right half opaque.
    TIEBitmap image(64, 64, ie24RGB);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            image.SetPixelTRGB(x, y, TRGB{uint8_t(x * 4), uint8_t(y * 4), 128});
            image.GetAlphaChannel()->SetPixelByte(x, y, x < 32 ? 0 : 255);
        }
    image.SetFullOpacity(false);
    // 16 x 16 appears twice on purpose of the pairing with depths: once at 1 bit and once at 4,
    // and both must stay separate images.
    const std::vector<std::pair<int32_t, int32_t>> sizes = {{16, 16}, {16, 16}, {32, 32}, {48, 48}, {256, 256}};
    const std::vector<int32_t> depths = {1, 4, 8, 32, 24};
    TMemoryStream stream;
    TIOParamsVals params;
    TIEProgressRec progress;
    IEWriteICOStream(stream, image, params, progress, sizes, depths);
    const auto file = folder / "sizes.ico";
    WriteBytes(file, stream.Memory(), stream.Bytes().size());
    // Size, bits per sample and kind of every image.
    const std::string listed = RunCommand("identify -format '%w %h %z %[type]\\n' '" + file.string() + "' 2>&1");
    // The third figure is bits a sample, not a pixel, so the 32-bit and the 24-bit image both show
    // 8.
    EXPECT_EQ(listed,
              "16 16 1 Bilevel\n16 16 4 PaletteAlpha\n32 32 8 PaletteAlpha\n48 48 8 TrueColorAlpha\n"
              "256 256 8 TrueColorAlpha\n");
    // ImageMagick takes the transparency of the paletted images from their
    // AND masks and of the 32-bit image from its alpha bytes.
    for (int frame : {1, 2, 3}) {
        SCOPED_TRACE(frame);
        const int32_t s = sizes[size_t(frame)].first;
        const std::vector<uint8_t> rgba = imaging_test::MagickRGBA(file, frame);
        ASSERT_EQ(rgba.size(), size_t(4 * s * s));
        for (int32_t y = 0; y < s; ++y)
            for (int32_t x = 0; x < s; ++x) {
                // Scaling may blend the two columns that meet at the middle. At 16 x 16 these are
                // 7 and 8, so columns 0 to 6 must be clear and 9 to 15 opaque.
                if (x == s / 2 - 1 || x == s / 2) continue;  // the scaled edge
                EXPECT_EQ(rgba[4 * size_t(y * s + x) + 3], x < s / 2 ? 0 : 255) << x << "," << y;
            }
    }
}

// A 24-bit 16 x 16 icon whose AND mask makes every third pixel transparent.
std::vector<uint8_t> TwentyFourBitIcon() {
    std::vector<uint8_t> out;
    // Icon files are little-endian: the low byte goes first, and put32 likewise writes its low
    // half first.
    auto put16 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    // Rows are padded to four bytes. Sixteen pixels of three bytes give 48, which needs no
    // padding; sixteen mask bits give 2 bytes, padded to 4.
    constexpr uint32_t side = 16, colorRow = 48, maskRow = 4;
    put16(0), put16(1), put16(1);
    out.insert(out.end(), {uint8_t(side), uint8_t(side), 0, 0});
    // The image takes 40 + (48 + 4) * 16 = 872 bytes and starts at 22, right after the 6-byte
    // header and this single 16-byte entry.
    put16(1), put16(24), put32(40 + (colorRow + maskRow) * side), put32(22);
    // The height is doubled to 32 because it counts the colour rows and the mask rows together.
    put32(40), put32(side), put32(2 * side), put16(1), put16(24);
    // Six zero fields of four bytes fill the 16 bytes written so far up to the header's 40.
    for (int i = 0; i < 6; ++i) put32(0);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) out.insert(out.end(), {uint8_t(x * 16), uint8_t(y * 16), 200});
    // The leftmost pixel is the highest bit, and a set bit means transparent. Row 0 sets columns
    // 0, 3, 6, 9, 12 and 15, which is 0x9249, stored as 92 49 00 00. Over all rows 86 pixels are
    // transparent.
    for (uint32_t y = 0; y < side; ++y) {
        uint32_t bits = 0;
        for (uint32_t x = 0; x < side; ++x)
            if ((x + y) % 3 == 0) bits |= 0x8000u >> x;
        out.insert(out.end(), {uint8_t(bits >> 8), uint8_t(bits), 0, 0});
    }
    return out;
}

// The AND mask of a 24-bit image, and a lone 256 x 256 entry stored as PNG
// (as ImageMagick writes it), read as ImageMagick reads them.
TEST(Icon, ToolsTwentyFourBitMasksAndPNGEntriesMatchImageMagick) {
    REQUIRE_TOOL("convert");
    const auto folder = FixtureFolder("icon-entries");
    const std::vector<uint8_t> icon = TwentyFourBitIcon();
    WriteBytes(folder / "mask24.ico", icon.data(), icon.size());
    imaging_test::RunChecked("convert -size 256x256 gradient:red-blue -alpha set -channel A -fx 'i>40||j>40' +channel " +
                             imaging_test::ShellQuoted(folder / "png256.ico"));
    for (const char* name : {"mask24.ico", "png256.ico"}) {
        SCOPED_TRACE(name);
        const auto file = folder / name;
        TVidurErIO io;
        io.LoadFromFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(IEGetICOImageCount(Utf8ToWide(file.string())), 1);
        const std::vector<uint8_t> ours = imaging_test::OurRGBA(*io.Bitmap());
        const std::vector<uint8_t> reference = imaging_test::MagickRGBA(file);
        ASSERT_EQ(ours.size(), reference.size());
        int transparent = 0, worst = 0;
        for (size_t i = 0; i < ours.size(); i += 4) {
            worst = std::max(worst, std::abs(ours[i + 3] - reference[i + 3]));
            transparent += ours[i + 3] == 0;
            // Colour under a fully transparent pixel is never seen and readers may differ on it.
            // Alpha is compared before this skip, so a pixel that should be clear and is not still
            // counts.
            if (reference[i + 3] == 0) continue;
            for (size_t k = 0; k < 3; ++k) worst = std::max(worst, std::abs(ours[i + k] - reference[i + k]));
        }
        EXPECT_EQ(worst, 0);
        // This keeps the comparison from passing on pictures that are opaque throughout; the
        // masked icon has 86 clear pixels.
        EXPECT_GT(transparent, 80);
    }
    TVidurErIO io;
    io.ParamsFromFile((folder / "png256.ico").string());
    // The directory can only hold 0 for this side, so the parameters must give the real 256.
    EXPECT_EQ(io.ImageParams.IcoSizes[0][0], 256);
    EXPECT_EQ(io.ImageParams.Width, 256);
}

// A header's count is only as good as the entries behind it: "ffff" with
// no directory holds no image, not 65,535.
TEST(Icon, ImageCountIsTheEntriesTheFileHolds) {
    const std::vector<uint8_t> empty = {0, 0, 1, 0, 0xFF, 0xFF};
    TMemoryStream stream(empty);
    EXPECT_EQ(IEGetICOImageCountStream(stream), 0);
    std::vector<uint8_t> icon = TwentyFourBitIcon();
    icon[4] = 3;  // three claimed, one entry held
    // The file now ends at byte 30, while a second entry would run from 22 to 37. The first
    // image's data is cut off too, so the count rests on directory entries and not on readable
    // pictures.
    icon.resize(6 + 16 + 8);
    TMemoryStream held(icon);
    EXPECT_EQ(IEGetICOImageCountStream(held), 1);
}

TEST(Icon, DesktopIconOfAFileType) {
    // The folder and the case of the extension do not matter, and the double extension in the next
    // check wins over plain ".gz".
    EXPECT_EQ(MimeTypeOfFileName("/some/Photo.PNG"), "image/png");
    EXPECT_EQ(MimeTypeOfFileName("backup.tar.gz"), "application/x-compressed-tar");
    EXPECT_EQ(MimeTypeOfFileName("no-extension"), "application/octet-stream");
    // A desktop without an icon theme only skips the rest, but under CI the theme is required, so
    // that a missing one cannot go unnoticed.
    if (FileTypeIconPath("picture.png", 32).empty()) {
        if (imaging_test::UnderCI()) FAIL() << "no icon theme under CI";
        GTEST_SKIP() << "no icon theme";
    }
    TIEBitmap icon;
    ASSERT_TRUE(IEFileIconToBitmap("holiday/picture.png", icon, 32));
    EXPECT_EQ(icon.GetWidth(), 32);
    EXPECT_EQ(icon.GetPixelFormat(), ie24RGB);
    EXPECT_TRUE(icon.GetHasAlphaChannel());
    EXPECT_EQ(icon.GetAlphaChannel()->GetPixelByte(0, 0), 0);  // the corners of the theme's icons are clear
    // A picture of the icons of a few types, to look at.
    const auto folder = FixtureFolder("file-type-icons");
    TVidurErIO io;
    // Five cells of 40 x 40, each with a 32-pixel icon inside a margin of 4.
    TIEBitmap sheet(5 * 40, 40, ie24RGB);
    sheet.Fill(static_cast<double>(0xFFFFFF));
    int i = 0;
    for (const char* name : {"a.png", "b.pdf", "c.txt", "d.mp3", "e.tar.gz"}) {
        TIEBitmap one;
        if (IEFileIconToBitmap(name, one, 32)) {
            // The limit of 32 keeps an icon that comes back larger than asked from running into
            // its neighbour or off the sheet.
            for (int32_t y = 0; y < one.GetHeight() && y < 32; ++y)
                for (int32_t x = 0; x < one.GetWidth() && x < 32; ++x) {
                    const int a = one.GetHasAlphaChannel() ? one.GetAlpha(x, y) : 255;
                    const TRGB c = one.GetPixelTRGB(x, y);
                    // Blends the icon over white: alpha 0 gives 255, alpha 255 gives the colour
                    // itself, and black at alpha 128 gives 127.
                    auto mix = [a](int v) { return uint8_t((v * a + 255 * (255 - a)) / 255); };
                    sheet.SetPixelTRGB(4 + 40 * i + x, 4 + y, TRGB{mix(c.b), mix(c.g), mix(c.r)});
                }
        }
        // The cell is counted even when a type has no icon, so the gap stays white and the later
        // icons keep their places.
        ++i;
    }
    io.SetAttachedIEBitmap(&sheet);
    io.SaveToFilePNG((folder / "icons.png").string());
    EXPECT_FALSE(io.AbortFlag) << io.LastError();
}
