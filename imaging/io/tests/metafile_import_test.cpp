// Metafile import: Windows and enhanced metafiles rasterised into the
// component's bitmap, sized as asked, with alpha marking what the picture
// leaves unpainted; checked against inkscape's own rendering of the drawing
// it exported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_png.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/emf.h"
#include "platform/metafile_raster.h"
#include "platform/wmf.h"

namespace {

using imaging_test::RunChecked;
using imaging_test::ShellQuoted;

// The frame edge, in hundredths of a millimetre, of a picture of pixels
// pixels at 96 per inch.
int32_t FrameEdge(int32_t pixels) { return static_cast<int32_t>(std::lround(pixels * 2540.0 / 96.0)) - 1; }

void Add(TEmfRecorder& recorder, uint32_t type, std::initializer_list<int32_t> values) {
    std::vector<uint8_t> payload;
    for (int32_t v : values) PutI32(payload, v);
    recorder.Add(type, payload);
}

// An enhanced metafile of width x height pixels (96 per inch) that paints an
// ellipse filling it in red, and optionally a rectangle in the sentinel
// colour (red 3, green 2, blue 1) in its top-left quarter.
std::vector<uint8_t> EllipseEmf(int32_t width, int32_t height, bool sentinelSquare = false) {
    TEmfRecorder recorder(TRect{0, 0, FrameEdge(width), FrameEdge(height)});
    recorder.UseHandle(2);
    Add(recorder, EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0});
    Add(recorder, EMR_SELECTOBJECT, {1});
    Add(recorder, EMR_SELECTOBJECT, {static_cast<int32_t>(0x80000008u)});  // no pen
    Add(recorder, EMR_ELLIPSE, {0, 0, width, height});
    if (sentinelSquare) {
        Add(recorder, EMR_CREATEBRUSHINDIRECT, {2, 0, 0x010203, 0});
        Add(recorder, EMR_SELECTOBJECT, {2});
        Add(recorder, EMR_RECTANGLE, {0, 0, width / 4, height / 4});
    }
    return recorder.Finish();
}

std::filesystem::path WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    imaging_test::WriteBytes(path, bytes.data(), bytes.size());
    return path;
}

TEST(MetafileImport, SizesFollowTheAskedWidthAndHeight) {
    const auto folder = imaging_test::FixtureFolder("metafile_sizes");
    const auto small = WriteFile(folder / "small.emf", EllipseEmf(100, 50));
    const auto huge = WriteFile(folder / "huge.emf", EllipseEmf(20000, 10000));
    const struct {
        std::filesystem::path file;
        int32_t width, height;
        int32_t expectWidth, expectHeight;
    } cases[] = {
        {small, -1, -1, 100, 50},
        {small, -1, 200, 400, 200},
        {small, 300, -1, 300, 150},
        {small, 64, 64, 64, 64},
        // Past the cap, no larger than the ellipse needs.
        {huge, -1, -1, 1024, 512},
        {huge, 3000, 9000, 2666, 8000},
    };
    for (const auto& c : cases) {
        TVidurErIO io;
        io.ImportMetafileFromFile(c.file.string(), c.width, c.height, false);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(io.Bitmap()->GetWidth(), c.expectWidth) << c.width << " x " << c.height;
        EXPECT_EQ(io.Bitmap()->GetHeight(), c.expectHeight) << c.width << " x " << c.height;
        EXPECT_EQ(io.ImageParams.Width, c.expectWidth);
        EXPECT_EQ(io.ImageParams.FileType, 10);
        EXPECT_EQ(io.ImageParams.DpiX, 300);
        EXPECT_EQ(io.ImageParams.DpiY, 300);
        EXPECT_FALSE(io.Bitmap()->GetHasAlphaChannel());
    }

    // A zero size imports nothing and is no failure; an empty picture is.
    TVidurErIO io;
    io.ImportMetafileFromFile(small.string(), 0, 80, true);
    EXPECT_FALSE(io.AbortFlag);
    EXPECT_TRUE(io.Bitmap()->IsEmpty());
    const auto empty = WriteFile(folder / "empty.emf", TEmfRecorder(TRect{0, 0, 0, 0}).Finish());
    io.ImportMetafileFromFile(empty.string(), -1, -1, true);
    EXPECT_TRUE(io.AbortFlag);
}

// A frame that no record draws into is refused, whatever size it claims: a
// placeable Windows metafile 32767 inches square and an enhanced metafile
// 100000 pixels square, each without a drawing record, were rendered at
// 8000 x 8000 twice (both are seeds of the fuzz target), as was a frame
// whose only shape lies far outside it.
TEST(MetafileImport, AFrameNoRecordDrawsIntoIsRefused) {
    std::vector<std::string> files;
    for (const char* name : {"empty-huge-frame.wmf", "empty-huge-frame.emf", "shape-outside-frame.emf"})
        files.push_back(TwSourcePath((std::string("fuzz/imaging_metafile/") + name).c_str()));
    for (const std::string& file : files) {
        TMetafile metafile;
        metafile.LoadFromFile(file);
        EXPECT_GE(std::max(metafile.Width(), metafile.Height()), 100000) << file;
        TVidurErIO io;
        int finishes = 0;
        io.OnFinishWork = [&](TVidurErIO&) { ++finishes; };
        io.LoadFromFile(file);
        EXPECT_TRUE(io.AbortFlag) << file;
        EXPECT_EQ(io.LastError(), "The metafile's picture is empty: no record draws into its frame") << file;
        EXPECT_TRUE(io.Bitmap()->IsEmpty()) << file;
        EXPECT_EQ(finishes, 1) << file;
    }
    // The same frame with the shape inside it is a picture.
    TEmfRecorder recorder(TRect{0, 0, 99, 99});
    std::vector<uint8_t> box;
    for (int32_t v : {1, 1, 3, 3}) PutI32(box, v);
    recorder.Add(EMR_RECTANGLE, box);
    TMetafile inside;
    inside.LoadFromBytes(recorder.Finish());
    TVidurErIO io;
    io.ImportMetafile(inside, -1, -1, true);
    EXPECT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(io.Bitmap()->GetWidth(), 4);
}

// An enhanced metafile of side x side pixels whose records draw a filled
// rectangle over the whole frame and, when detail > 0, a square of detail
// pixels in its top-left corner.
std::vector<uint8_t> FramedRectangleEmf(int32_t side, int32_t detail) {
    TEmfRecorder recorder(TRect{0, 0, FrameEdge(side), FrameEdge(side)});
    recorder.UseHandle(1);
    Add(recorder, EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0});
    Add(recorder, EMR_SELECTOBJECT, {1});
    Add(recorder, EMR_RECTANGLE, {0, 0, side, side});
    if (detail > 0) Add(recorder, EMR_RECTANGLE, {0, 0, detail, detail});
    return recorder.Finish();
}

// A large picture left at its own size is drawn no larger than its records need,
// whatever its frame: one rectangle over a placeable Windows metafile 32767
// inches square, or over an enhanced metafile 100000 pixels square, was
// drawn at 8000 x 8000 twice (seconds and hundreds of megabytes for one
// shape), and so were a flood fill over such a frame, a rectangle over a
// frame just under the cap (7899 pixels, 2 metres) and a thin band across
// a huge frame. Detail the records draw keeps the picture large enough to
// show it, as far as the picture has details enough to need the room: a
// band of two edges is drawn at the least size, and still shows. A size
// asked for is drawn as asked.
TEST(MetafileImport, AHugeFrameIsDrawnAtTheSizeItsRecordsNeed) {
    const auto folder = imaging_test::FixtureFolder("metafile_huge_frame");
    auto seed = [](const char* name) { return TwSourcePath((std::string("fuzz/imaging_metafile/") + name).c_str()); };
    // A rectangle over the frame with a fill inside it.
    TEmfRecorder fill(TRect{0, 0, FrameEdge(100000), FrameEdge(100000)});
    fill.UseHandle(1);
    Add(fill, EMR_RECTANGLE, {0, 0, 100000, 100000});
    Add(fill, EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0});
    Add(fill, EMR_SELECTOBJECT, {1});
    Add(fill, EMR_EXTFLOODFILL, {50000, 50000, 0, 0 /* up to the black border */});
    const struct {
        std::string file;
        int32_t side;
        bool overTheMiddle = true;
    } cases[] = {
        {seed("rectangle-over-huge-frame.wmf"), 1024},
        {seed("flood-fill-over-huge-frame.wmf"), 1024},
        {WriteFile(folder / "rectangle.emf", FramedRectangleEmf(100000, 0)).string(), 1024},
        {WriteFile(folder / "under-the-cap.emf", FramedRectangleEmf(7899, 0)).string(), 1024},
        {WriteFile(folder / "fill.emf", fill.Finish()).string(), 1024},
        // A band 144 units tall across a frame of 100000, 8 pixels tall at
        // 5556: its two edges need no more than the least size.
        {seed("band-across-huge-frame-2.emf"), 1024, false},
    };
    for (const auto& c : cases) {
        TVidurErIO io;
        io.SetBackground(0x00FF00);
        io.LoadFromFile(c.file);
        ASSERT_FALSE(io.AbortFlag) << c.file << ": " << io.LastError();
        TIEBitmap& bitmap = *io.Bitmap();
        EXPECT_EQ(bitmap.GetWidth(), c.side) << c.file;
        EXPECT_EQ(bitmap.GetHeight(), c.side) << c.file;
        int64_t drawn = 0;
        for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
            for (int32_t x = 0; x < bitmap.GetWidth(); ++x) drawn += bitmap.GetPixelRGB(x, y) != TRGB{0, 255, 0};
        EXPECT_GT(drawn, 0) << c.file;  // the shape, not the background alone
        if (!c.overTheMiddle) continue;
        EXPECT_EQ(bitmap.GetAlpha(512, 512), 255) << c.file;
        EXPECT_NE(bitmap.GetPixelRGB(512, 512), (TRGB{0, 255, 0})) << c.file;
    }

    // With a smaller cap: a square whose side is 10 pixels at the cap, the
    // picture's one detail beside the frame, is drawn at the least size; a
    // picture asked for at a size is drawn at it.
    const int32_t keep = IEMetafileMaxSize;
    IEMetafileMaxSize = 2000;
    TMetafile detailed;
    detailed.LoadFromBytes(FramedRectangleEmf(40000, 200));
    TVidurErIO io;
    io.ImportMetafile(detailed, -1, -1, false);
    EXPECT_EQ(io.Bitmap()->GetWidth(), 1024);
    io.ImportMetafile(detailed, 1900, 1900, false);
    EXPECT_EQ(io.Bitmap()->GetWidth(), 1900);
    IEMetafileMaxSize = keep;
}

// The fuzzer's picture 4205 x 8000 at the cap whose only detail was an
// angle arc above it, measured at a radius of 6 pixels where the picture
// draws it at a tenth of one: the arc's radius is in logical units, as
// drawn, and the picture no larger than its records need.
TEST(MetafileImport, AnAngleArcIsMeasuredAsItIsDrawn) {
    TVidurErIO io;
    io.LoadFromFile(TwSourcePath("fuzz/imaging_metafile/text-huge-frame.emf"));
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(io.Bitmap()->GetWidth(), 538);
    EXPECT_EQ(io.Bitmap()->GetHeight(), 1024);
}

// A large picture whose records reach only a corner of it is drawn only
// there (the rest is the background, unpainted), and comes out as the whole
// picture drawn would: hatches, shapes and a wide line, with alpha.
TEST(MetafileImport, ALargePictureIsDrawnWhereItsRecordsReachAlone) {
    constexpr int32_t side = 3000;
    TEmfRecorder recorder(TRect{0, 0, FrameEdge(side), FrameEdge(side)});
    recorder.UseHandle(4);
    auto add = [&](uint32_t type, std::initializer_list<int32_t> values) { Add(recorder, type, values); };
    add(EMR_CREATEBRUSHINDIRECT, {1, 2 /* hatched */, 0x208020, 5});
    add(EMR_SELECTOBJECT, {1});
    add(EMR_RECTANGLE, {2103, 2201, 2405, 2500});
    add(EMR_CREATEBRUSHINDIRECT, {2, 0, 0x0000FF, 0});
    add(EMR_SELECTOBJECT, {2});
    add(EMR_ELLIPSE, {2500, 2500, 2600, 2600});
    add(EMR_CREATEPEN, {3, 0, 5, 0, 0xFF0000});
    add(EMR_SELECTOBJECT, {3});
    add(EMR_MOVETOEX, {2050, 2990});
    add(EMR_LINETO, {2990, 2050});
    TMetafile metafile;
    metafile.LoadFromBytes(recorder.Finish());
    const TRect part = DrawnPart(metafile.Emf(), side, side);
    EXPECT_GT(part.Left, 0);
    EXPECT_GT(part.Top, 0);

    TVidurErIO io;
    io.SetBackground(0xFFFFFF);
    // A picture of ordinary size keeps its own, coarse as its shapes are.
    io.ImportMetafile(metafile, -1, -1, true);
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    TIEBitmap& bitmap = *io.Bitmap();
    ASSERT_EQ(bitmap.GetWidth(), side);
    ASSERT_TRUE(bitmap.GetHasAlphaChannel());
    auto whole = [&](uint32_t background) {
        auto raster = std::make_unique<TMetafileRaster>(metafile.Emf(), side, side, background);
        for (const TEmfRecord& record : metafile.Emf().Records()) raster->Play(record);
        return raster;
    };
    const auto picture = whole(0xFFFFFF), marked = whole(0x010203);
    int64_t differ = 0, painted = 0;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const uint8_t* p = picture->Bitmap().ScanLine(y) + 3 * x;
            const uint8_t* m = marked->Bitmap().ScanLine(y) + 3 * x;
            const bool unpainted = m[0] == 1 && m[1] == 2 && m[2] == 3;
            painted += !unpainted;
            differ += bitmap.GetPixelRGB(x, y) != TRGB{p[0], p[1], p[2]} || bitmap.GetAlpha(x, y) != (unpainted ? 0 : 255);
        }
    EXPECT_GT(painted, 30000);
    EXPECT_EQ(differ, 0);
}

TEST(MetafileImport, AlphaMarksTheUnpaintedPixelsAndTheSentinel) {
    const auto folder = imaging_test::FixtureFolder("metafile_alpha");
    const auto file = WriteFile(folder / "circle.emf", EllipseEmf(100, 100, true));
    TVidurErIO io;
    io.SetBackground(0xFFFFFF);
    int finishes = 0;
    io.OnFinishWork = [&](TVidurErIO&) { ++finishes; };
    io.LoadFromFile(file.string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(finishes, 1);
    TIEBitmap& bitmap = *io.Bitmap();
    ASSERT_TRUE(bitmap.GetHasAlphaChannel());
    EXPECT_FALSE(bitmap.FullOpacity());
    EXPECT_EQ(bitmap.GetAlpha(50, 50), 255);
    EXPECT_EQ(bitmap.GetPixelRGB(50, 50), (TRGB{0, 0, 255}));
    EXPECT_EQ(bitmap.GetAlpha(97, 97), 0);  // outside the circle
    EXPECT_EQ(bitmap.GetPixelRGB(97, 97), (TRGB{255, 255, 255}));
    EXPECT_EQ(bitmap.GetAlpha(10, 10), 0);  // painted, but in the sentinel colour
}

TEST(MetafileImport, DamagedFilesFailWithTheirReason) {
    const auto folder = imaging_test::FixtureFolder("metafile_damaged");
    std::vector<uint8_t> emf = EllipseEmf(40, 40);
    emf.resize(emf.size() - 10);
    // A Windows metafile whose only record claims more words than it has.
    std::vector<uint8_t> wmf = {1, 0, 9, 0, 0, 3, 20, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0,
                                0x40, 0, 0, 0, 0x1B, 0x04, 0, 0};
    for (const auto& [name, bytes] : {std::pair{"cut.emf", emf}, std::pair{"cut.wmf", wmf}}) {
        TVidurErIO io;
        int finishes = 0;
        io.OnFinishWork = [&](TVidurErIO&) { ++finishes; };
        io.LoadFromFile(WriteFile(folder / name, bytes).string());
        EXPECT_TRUE(io.AbortFlag) << name;
        EXPECT_NE(io.LastError().find("does not fit"), std::string::npos) << name << ": " << io.LastError();
        EXPECT_EQ(finishes, 1) << name;
    }
}

// A pen whose width is negative in the file (0x81000003) wrapped into a
// pen millions of pixels wide whose end dots were drawn row by row: the
// import took over a minute. Its width is held to what a picture can show.
TEST(MetafileImport, APenOfDamagedWidthIsHeldToThePicture) {
    const auto folder = imaging_test::FixtureFolder("metafile_pen");
    const std::string hex =
        "0100000064000000000000000000000064000000500000000000000000000000560a00004508000020454d4600000100"
        "c80000000600000003000000000000000000000000000000000400000003000040010000f00000000000000000000000"
        "00000000260000001c0000000100000000000000030000810000000000000000250000000c000000010000001b000000"
        "1000000000000000000000003600000010000000630000004f0000000e00000014000000000000001000000014000000";
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    ASSERT_EQ(bytes.size(), 192u);
    TVidurErIO io;
    io.LoadFromFile(WriteFile(folder / "wide-pen.emf", bytes).string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    TIEBitmap& bitmap = *io.Bitmap();
    ASSERT_FALSE(bitmap.IsEmpty());
    // The line from the top left runs under a pen wider than the picture.
    EXPECT_EQ(bitmap.GetPixelRGB(bitmap.GetWidth() / 2, bitmap.GetHeight() / 2), (TRGB{0, 0, 0}));
}

// Pixels whose alpha is at least half, as a mask of width x height.
std::vector<bool> DrawnArea(TIEBitmap& bitmap, int32_t width, int32_t height) {
    std::vector<bool> drawn;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) drawn.push_back(bitmap.GetAlpha(x, y) >= 128);
    return drawn;
}

TEST(MetafileImport, ToolsInkscapeMetafilesMatchItsOwnRendering) {
    REQUIRE_TOOL("inkscape");
    const auto folder = imaging_test::FixtureFolder("metafile_inkscape");
    std::ofstream(folder / "drawing.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 200 100">
<circle cx="50" cy="50" r="40" fill="#d02020"/>
<rect x="110" y="20" width="70" height="60" fill="#2040c0" stroke="#000000" stroke-width="4"/>
<path d="M 100 90 C 120 60, 160 100, 190 95" stroke="#008000" stroke-width="3" fill="none"/>
<polygon points="20,95 60,70 80,98" fill="#e0c000"/>
</svg>)";
    const std::string svg = ShellQuoted(folder / "drawing.svg");
    for (const char* type : {"png", "emf", "wmf"})
        RunChecked("inkscape " + svg + " --export-type=" + type + " --export-filename=" +
                   ShellQuoted(folder / (std::string("drawing.") + type)));

    TVidurErIO reference;
    reference.LoadFromFile((folder / "drawing.png").string());
    ASSERT_FALSE(reference.AbortFlag) << reference.LastError();
    const int32_t width = reference.Bitmap()->GetWidth(), height = reference.Bitmap()->GetHeight();
    const std::vector<bool> expected = DrawnArea(*reference.Bitmap(), width, height);

    for (const auto& [name, fileType] : {std::pair{"drawing.emf", 10}, std::pair{"drawing.wmf", 9}}) {
        TVidurErIO io;
        io.LoadFromFile((folder / name).string());
        ASSERT_FALSE(io.AbortFlag) << name << ": " << io.LastError();
        EXPECT_EQ(io.ImageParams.FileType, fileType);
        EXPECT_EQ(io.ImageParams.DpiX, 300);
        TIEBitmap& bitmap = *io.Bitmap();
        // The exported frame may reach a little past the drawing's page; the
        // page is compared.
        ASSERT_GE(bitmap.GetWidth(), width) << name;
        ASSERT_GE(bitmap.GetHeight(), height) << name;
        ASSERT_LE(bitmap.GetWidth(), width + 3) << name;
        ASSERT_LE(bitmap.GetHeight(), height + 3) << name;
        const std::vector<bool> drawn = DrawnArea(bitmap, width, height);
        size_t both = 0, either = 0;
        for (size_t i = 0; i < drawn.size(); ++i) {
            both += drawn[i] && expected[i];
            either += drawn[i] || expected[i];
        }
        const double iou = double(both) / double(either);
        EXPECT_GT(iou, 0.95) << name;
        std::printf("%s: IoU of the drawn area %.4f\n", name, iou);
        // The colours are the drawing's: the circle red, the square blue.
        const TRGB circle = bitmap.GetPixelRGB(50, 50), square = bitmap.GetPixelRGB(145, 50);
        EXPECT_EQ(circle, (TRGB{0x20, 0x20, 0xD0})) << name;
        EXPECT_EQ(square, (TRGB{0xC0, 0x40, 0x20})) << name;
        EXPECT_EQ(bitmap.GetAlpha(2, 2), 0) << name;
        // Kept for looking at.
        io.SaveToFile((folder / (std::string(name) + ".png")).string());
    }
}

}  // namespace
