// What a load's work budget lets the library make of files: every large
// file that ordinary programs write loads whole on every road (the
// component, the multi-image view frame by frame, the picture classes),
// and a picture whose header declares more than its bytes can back is
// refused before a row of it is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/ie_mview.h"
#include "imaging/core/ie_view.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_mview_loader.h"
#include "imaging/io/ie_pcx.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/ie_vidurer_mio.h"
#include "pictures/gif_image.h"
#include "pictures/png_object.h"
#include "platform/jpeg.h"
#include "platform/stream.h"
#include "platform/temp_disk.h"
#include "platform/testing/blank_pictures.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/peak_memory.h"
#include "platform/testing/test_support.h"
#include "platform/video/video_file.h"
#include "platform/work_budget.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

// What a hostile file may cost before its refusal.
constexpr int64_t kHostileMost = int64_t{128} << 20;

// Files made once and kept in the build tree: they take seconds to make.
fs::path Kept(const std::string& name, const std::function<std::vector<uint8_t>()>& make) {
    const fs::path folder = fs::path(TW_FIXTURE_DIR) / "load_budget_files";
    fs::create_directories(folder);
    const fs::path file = folder / name;
    if (!fs::exists(file)) {
        const std::vector<uint8_t> bytes = make();
        const fs::path part = folder / (name + ".part" + std::to_string(getpid()));
        WriteBytes(part, bytes.data(), bytes.size());
        fs::rename(part, file);
    }
    return file;
}

// The folder of the files made once, or nothing (a failure under CI)
// without the tool that makes them.
fs::path MadeFilesFolder(const char* tool) {
    if (!HaveTool(tool)) {
        if (UnderCI()) ADD_FAILURE() << "missing tool under CI: " << tool;
        return {};
    }
    const fs::path folder = fs::path(TW_FIXTURE_DIR) / "load_budget_files";
    fs::create_directories(folder);
    return folder;
}

// A view of no window and no loading threads, its loader the library's.
struct TQuietMView {
    TVidurErMView view{nullptr};
    TQuietMView() {
        IEInitIOUnit();
        view.ThreadPoolSize = 0;
    }
};

// Whether the component's load was refused by its budget: its last error
// (the refusal is raised too, where the reader raises).
bool Refused(TVidurErIO& io, const std::function<void()>& load) {
    try {
        load();
    } catch (const EWorkBudget&) {
    }
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_TRUE(IsWorkBudgetRefusal(io.LastError())) << io.LastError();
    return io.AbortFlag && IsWorkBudgetRefusal(io.LastError());
}

}  // namespace

// A blank 16384-pixel square PNG of a megabyte asked the library for a
// gigabyte before its rows were refused (1.3 s, 1,032 MB); a DCX whose
// 1,023 pages all name one 16000-pixel square PCX of 8 MB made the view
// decode it for each page (18 s, 4.4 GB). Each is refused by its declared
// size before a row is made, on the component and in the view.
TEST(LoadBudgetFiles, APictureItsBytesCannotBackIsRefusedBeforeItsRowsAreMade) {
    IEInitIOUnit();
    const fs::path png = Kept("blank-16384-square.png", [] { return blank_pictures::BlankPng(16384, 16384); });
    const fs::path dcx = Kept("1023-pages-of-one-16000-square.dcx", [] {
        return blank_pictures::DcxOfOnePage(16000, 1023);
    });
    {
        TFileStream stream(dcx.string(), TFileMode::OpenRead);
        // The pages that name a body another page names are no pages.
        EXPECT_EQ(IEGetDCXPageCount(stream), 1);
    }
    struct TCase {
        const char* road;
        std::function<bool()> load;  // whether the load was refused
    };
    const TCase cases[] = {
        {"PNG by content",
         [&] {
             TVidurErIO io;
             return Refused(io, [&] { io.LoadFromFileByContent(png.string()); });
         }},
        {"DCX page 500",
         [&] {
             TVidurErIO io;
             io.ImageParams.SetImageIndex(500);
             return Refused(io, [&] { io.LoadFromFile(dcx.string()); });
         }},
        {"DCX in the view",
         [&] {
             TQuietMView quiet;
             quiet.view.FillWithFrames(dcx.string());
             EXPECT_EQ(quiet.view.EntryCount(), 1);
             return quiet.view.EntryCount() >= 1 && !quiet.view.LoadEntryNow(0);
         }},
        {"PNG class",
         [&] {
             TPNGObject picture;
             try {
                 picture.LoadFromFile(png.string());
             } catch (const EWorkBudget&) {
                 return true;
             }
             return false;
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.road);
        const TPeakMemory peak;
        EXPECT_TRUE(c.load());
        EXPECT_LT(peak.Bytes(), kHostileMost);
    }
}

// A TIFF of 282 KB in old LZW (some 2,500 to one) declaring 13376 x 13376
// pixels of RGBA: pixels no more than any picture may have, but 716 MB of
// picture and as much again of rows to fill it, more than a budget of its
// bytes holds. The view's pool refused it by its header; loaded directly
// it decoded for 14 s before its budget refused it midway. Every road now
// refuses it when its reader first asks for the picture, before a row is
// decoded, in the same words. (No PNG or GIF can declare so much: deflate
// packs at most 1,032 to one, and the GIF reader judges its frames whole.)
TEST(LoadBudgetFiles, AFileWhoseHeaderDeclaresMoreThanItsBudgetHoldsIsRefusedBeforeARowOnEveryRoad) {
    IEInitIOUnit();
    constexpr uint32_t kSide = 13376;
    const std::vector<uint8_t> bytes = blank_pictures::BlankOldLzwTiff(kSide, kSide);
    const fs::path file = Kept("old-lzw-13376-square-rgba.tif", [&] { return bytes; });
    const int64_t size = static_cast<int64_t>(bytes.size());
    struct TCase {
        const char* road;
        std::function<std::string()> load;  // the refusal's text, empty when not refused
    };
    auto refusal = [](TVidurErIO& io, const std::function<void()>& load) {
        return Refused(io, load) ? io.LastError() : std::string();
    };
    const TCase cases[] = {
        {"by content",
         [&] {
             TVidurErIO io;
             return refusal(io, [&] { io.LoadFromFileByContent(file.string()); });
         }},
        {"by extension",
         [&] {
             TVidurErIO io;
             return refusal(io, [&] { io.LoadFromFile(file.string()); });
         }},
        {"as TIFF",
         [&] {
             TVidurErIO io;
             return refusal(io, [&] { io.LoadFromFileTIFF(file.string()); });
         }},
        {"from a stream",
         [&] {
             TVidurErIO io;
             TMemoryStream stream(bytes);
             return refusal(io, [&] { io.LoadFromStream(stream); });
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.road);
        // The load's budget, held here to be read (the load shares it): a
        // refusal before a row leaves it with the header's work only, where
        // one midway had made the picture and most of its rows.
        TWorkBudget budget(file.string(), size);
        std::string text;
        {
            const TWorkBudgetScope scope(budget);
            text = c.load();
        }
        EXPECT_LT(budget.Spent() + budget.PeakHeld(), int64_t{4} << 20)
            << "spent " << budget.Spent() << ", held at most " << budget.PeakHeld();
        // In the words the file's load says alone.
        TVidurErIO alone;
        EXPECT_EQ(text, refusal(alone, [&] { alone.LoadFromFileByContent(file.string()); }));
    }
    // The view loads an entry by content too (its placeholder is drawn
    // after the load's budget has gone), and says the same.
    TQuietMView quiet;
    quiet.view.SetEntryFileName(quiet.view.AppendEntry(), file.string());
    EXPECT_FALSE(quiet.view.LoadEntryNow(0));
    TVidurErIO alone;
    EXPECT_EQ(quiet.view.EntryFailure(0), refusal(alone, [&] { alone.LoadFromFileByContent(file.string()); }));
}

// A refused load leaves the picture classes holding what they held: the
// PNG class reported the refused picture's size and held its gigabyte, the
// GIF class had no frame left and a screen of 65535 x 65535.
TEST(LoadBudgetFiles, ARefusedLoadLeavesThePictureClassesAsTheyWere) {
    const fs::path png = Kept("blank-16384-square.png", [] { return blank_pictures::BlankPng(16384, 16384); });
    const fs::path small = Kept("blank-640x480.png", [] { return blank_pictures::BlankPng(640, 480); });
    TPNGObject picture;
    picture.LoadFromFile(small.string());
    {
        const TPeakMemory peak;
        EXPECT_THROW(picture.LoadFromFile(png.string()), EWorkBudget);
        EXPECT_LT(peak.Bytes(), kHostileMost);
    }
    EXPECT_EQ(picture.Width(), 640);
    EXPECT_EQ(picture.Height(), 480);
    TBitmap shown;
    picture.AssignTo(shown);
    EXPECT_EQ(shown.Width(), 640);

    // Two frames of one pixel, then a file of one pixel on a screen of
    // 65535 square, which the class refuses.
    const std::vector<uint8_t> frame = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0};
    std::vector<uint8_t> two = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    std::vector<uint8_t> far = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    two.insert(two.end(), frame.begin(), frame.end());
    two.insert(two.end(), frame.begin(), frame.end());
    two.push_back(0x3B);
    far.insert(far.end(), frame.begin(), frame.end());
    far.push_back(0x3B);
    TGIFImage gif;
    TMemoryStream twoFrames(two);
    gif.LoadFromStream(twoFrames);
    ASSERT_EQ(gif.Count(), 2);
    TMemoryStream farScreen(far);
    EXPECT_ANY_THROW(gif.LoadFromStream(farScreen));
    EXPECT_EQ(gif.Count(), 2);
    EXPECT_EQ(gif.Width(), 1);
    EXPECT_EQ(gif.Height(), 1);
}

namespace {

// A large file that an ordinary program writes, made by outside tools once
// and kept in the build tree (a minute or so in all), or one of the shared
// reference files.
struct TRealFile {
    const char* name;
    std::vector<const char*> tools;
    std::string command;  // writes {out}; empty: a shared reference file
    int32_t frames, width, height;
};

std::string Repeated(const std::string& word, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += word;
    return out;
}

std::vector<TRealFile> RealFiles() {
    const std::string page = "-fill black -draw 'rectangle 400,600 4500,640' -draw 'rectangle 400,6000 2500,6900'";
    std::string hundredFrames;
    for (int i = 0; i < 100; ++i)
        hundredFrames += " -size 320x240 xc:white -fill red -draw 'circle " + std::to_string(i * 3 + 20) + ",120 " +
                         std::to_string(i * 3 + 40) + ",120'";
    return {
        {"a4-600dpi-grey-scan.png", {"convert"},
         "convert -size 4960x7016 xc:white " + page +
             " \\( -size 4000x300 gradient:white-gray40 \\) -geometry +400+1000 -composite -colorspace Gray "
             "-define png:color-type=0 -define png:bit-depth=8 PNG:{out}",
         1, 4960, 7016},
        {"kinds-11/png-a4-600dpi-grey-scan.png", {}, "", 1, 4960, 7016},
        {"a4-600dpi-bilevel-g4.tif", {"convert"},
         "convert -size 4960x7016 xc:white " + page + " -monochrome -compress Group4 TIFF:{out}", 1, 4960, 7016},
        {"fax-200-pages-g4.tif", {"convert", "tiffcp"},
         "convert -size 1728x2200 xc:white -fill black -draw 'rectangle 100,100 1600,160' -monochrome -compress "
         "Group4 TIFF:{out}.page.tif && tiffcp -c g4" + Repeated(" {out}.page.tif", 200) +
             " {out} && rm {out}.page.tif",
         200, 1728, 2200},
        {"flat-60mp.png", {"convert"}, "convert -size 9000x6700 xc:'#3366cc' -define png:color-type=2 PNG24:{out}", 1,
         9000, 6700},
        {"photo-60mp.jpg", {"/usr/bin/python3"},
         "/usr/bin/python3 -c \"import sys; from PIL import Image; "
         "n = [Image.effect_noise((9000, 6700), 40) for _ in range(3)]; "
         "g = Image.linear_gradient('L').resize((9000, 6700)); Image.merge('RGB', [Image.blend(n[0], g, 0.5), n[1], "
         "Image.blend(n[2], g.transpose(Image.ROTATE_180), 0.5)]).save(sys.argv[1], 'JPEG', quality=90)\" {out}",
         1, 9000, 6700},
        {"psd-24mp.psd", {"convert"}, "convert -size 6000x4000 gradient:navy-orange -compress RLE PSD:{out}", 1, 6000,
         4000},
        {"kinds-11/gif-640x480-ball-300-frames.gif", {}, "", 300, 640, 480},
        // Frames given the web palette, which ImageMagick's GIF writer
        // keeps, rather than a palette of each frame's own (its quantising
        // took most of a minute); optimised once, the hundred frames merge
        // into the same file as unoptimised ones, in a second not twelve.
        {"gif-20000-frames-web-palette.gif", {"convert", "gifsicle"},
         "convert -delay 4" + hundredFrames + " +dither -remap netscape: GIF:{out}.100.gif && gifsicle -O1 "
             "{out}.100.gif -o {out}.100o.gif && gifsicle -O1 --merge" + Repeated(" {out}.100o.gif", 200) +
             " -o {out} && rm {out}.100.gif {out}.100o.gif",
         20000, 320, 240},
        {"video-2000-frames-1080p.avi", {"ffmpeg"},
         "ffmpeg -loglevel error -y -f lavfi -i color=c=navy:s=1920x1080:r=25 -frames:v 2000 -c:v mpeg4 -g 250 "
         "-f avi {out}",
         2000, 1920, 1080},
    };
}

}  // namespace

// Files other tools write of every kind that strains a budget (flat pages
// and canvases far smaller than their pictures, photographs of 60 MP, a fax
// of 200 pages, animations of 300 to 20,000 frames, a long video) load
// whole on every road: the component by content (the last page too), the
// multi-image view frame by frame (every frame of a file of up to 300, a
// longer one's first frames and its last), and the picture classes. An A4 grey scan of 57 KB was refused ("asks for more
// work than its 57368 bytes can back"), and the view showed 77 of an
// animation's 300 frames and 159 of a fax's 200 pages.
TEST(LoadBudgetFiles, ToolsLargeRealFilesLoadWholeOnEveryRoad) {
    IEInitIOUnit();
    const fs::path folder = fs::path(TW_FIXTURE_DIR) / "load_budget_files";
    fs::create_directories(folder);
    for (const TRealFile& real : RealFiles()) {
        SCOPED_TRACE(real.name);
        fs::path file;
        if (real.command.empty()) {
            file = fs::path(TwSharedPath("reference-files/bad-input")) / real.name;
            if (!fs::exists(file)) {
                if (UnderCI()) ADD_FAILURE() << "missing shared file " << file;
                continue;
            }
        } else {
            bool tools = true;
            for (const char* tool : real.tools) tools = tools && HaveTool(tool);
            if (!tools) {
                if (UnderCI()) ADD_FAILURE() << "missing tool under CI for " << real.name;
                continue;
            }
            file = MakeFixture((folder / real.name).string(), real.command);
            ASSERT_FALSE(file.empty()) << "could not make " << real.name << ": " << real.command;
        }
        const bool video = file.extension() == ".avi";
        if (!video) {
            TVidurErIO io;
            io.LoadFromFileByContent(file.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(io.Bitmap()->GetWidth(), real.width);
            EXPECT_EQ(io.Bitmap()->GetHeight(), real.height);
            if (real.frames > 1) {
                io.ImageParams.SetImageIndex(real.frames - 1);
                io.LoadFromFile(file.string());
                EXPECT_FALSE(io.AbortFlag) << io.LastError();
                EXPECT_EQ(io.ImageParams.ImageCount, real.frames);
            }
        }
        if (real.frames > 1) {
            TQuietMView quiet;
            quiet.view.FillWithFrames(file.string());
            ASSERT_EQ(quiet.view.EntryCount(), real.frames);
            // Frames in turn, past where a budget shared by the file's
            // frames ran out (a video's frames are each a whole picture).
            const int32_t inTurn = std::min(real.frames, video ? 20 : real.frames > 300 ? 100 : 300);
            int32_t shown = 0;
            for (int32_t i = 0; i < inTurn; ++i) shown += quiet.view.LoadEntryNow(i) ? 1 : 0;
            EXPECT_EQ(shown, inTurn);
            EXPECT_TRUE(quiet.view.LoadEntryNow(real.frames - 1));
        }
        if (file.extension() == ".png") {
            TPNGObject picture;
            picture.LoadFromFile(file.string());
            EXPECT_EQ(picture.Width(), real.width);
            EXPECT_EQ(picture.Height(), real.height);
        } else if (file.extension() == ".gif") {
            TGIFImage picture;
            picture.LoadFromFile(file.string());
            EXPECT_EQ(picture.Count(), real.frames);
        }
    }
}

// Files of many entries as tools write them. An 8000-pixel square of one
// colour that gifsicle scaled, drawn 40 times (1.7 MB): frame 39 passed the
// budget after 12.6 s and 557 MB; it is refused by the frames' sum before
// the first is decoded. The TIFF of 30 directories naming one deflated
// 11000-pixel RGB strip is one page, loaded in its picture's memory (its
// strip was inflated whole beside it: 880 MB). A layered PSD that
// ImageMagick writes and a TIFF of three deflated one-strip pages still
// load whole, each page in about its picture's memory.
TEST(LoadBudgetFiles, ToolsFilesOfManyEntriesAreJudgedWholeBeforeTheirFirstEntry) {
    IEInitIOUnit();
    const fs::path folder = fs::path(TW_FIXTURE_DIR) / "load_budget_files";
    fs::create_directories(folder);
    for (const char* tool : {"convert", "gifsicle"})
        if (!HaveTool(tool)) {
            if (UnderCI()) ADD_FAILURE() << "missing " << tool << " under CI";
            return;
        }
    {
        SCOPED_TRACE("GIF of 40 one-colour 8000-pixel frames");
        const std::string frame = MakeFixture((folder / "gif-8000-square-one-colour.gif").string(),
                                              "convert -size 8x8 xc:red GIF:{out}.small.gif && gifsicle --resize "
                                              "8000x8000 {out}.small.gif -o {out} && rm {out}.small.gif");
        ASSERT_FALSE(frame.empty());
        const std::vector<uint8_t> gif = blank_pictures::GifImageRepeated(ReadBytes(frame), 40);
        TVidurErIO io;
        io.ImageParams.SetImageIndex(39);
        TMemoryStream stream(gif);
        TWorkBudget budget("", static_cast<int64_t>(gif.size()));
        const TPeakMemory peak;
        {
            const TWorkBudgetScope scope(budget);
            Refused(io, [&] { io.LoadFromStreamGIF(stream); });
        }
        EXPECT_LT(peak.Bytes(), kHostileMost);
        EXPECT_LT(budget.Spent(), kHostileMost);
    }
    const fs::path tiff = fs::path(TwSharedPath("reference-files/bad-input")) / "kinds-12" /
                          "tiff-30-directories-one-11000sq-rgb-strip.tif";
    if (fs::exists(tiff)) {
        SCOPED_TRACE(tiff.filename().string());
        TVidurErIO io;
        const TPeakMemory peak;
        io.LoadFromFileByContent(tiff.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(io.ImageParams.ImageCount, 1);
        EXPECT_EQ(io.Bitmap()->GetWidth(), 11000);
        // The picture's rows, wherever the bitmap keeps them, and little
        // beside them.
        const int64_t onHeap = io.Bitmap()->GetLocation() == ieMemory ? int64_t{11000} * 11000 * 3 : 0;
        EXPECT_LT(peak.Bytes(), onHeap + (int64_t{32} << 20));
    } else if (UnderCI()) {
        ADD_FAILURE() << "missing shared file " << tiff;
    }
    {
        SCOPED_TRACE("TIFF of three deflated one-strip pages");
        const std::string pages = MakeFixture(
            (folder / "tiff-3-pages-zip-one-strip.tif").string(),
            "convert -size 3000x2000 gradient:navy-orange -size 3000x2000 xc:white -size 3000x2000 plasma:fractal "
            "-compress Zip -define tiff:rows-per-strip=2000 TIFF:{out}");
        ASSERT_FALSE(pages.empty());
        TVidurErIO io;
        for (int32_t page = 0; page < 3; ++page) {
            io.ImageParams.SetImageIndex(page);
            const TPeakMemory peak;
            io.LoadFromFile(pages);
            ASSERT_FALSE(io.AbortFlag) << page << ": " << io.LastError();
            EXPECT_EQ(io.ImageParams.ImageCount, 3);
            EXPECT_EQ(io.Bitmap()->GetWidth(), 3000);
            const int64_t onHeap = io.Bitmap()->GetLocation() == ieMemory ? int64_t{3000} * 2000 * 3 : 0;
            EXPECT_LT(peak.Bytes(), onHeap + (int64_t{16} << 20)) << page;
        }
    }
    {
        SCOPED_TRACE("layered PSD");
        const std::string psd = MakeFixture((folder / "psd-layers-3.psd").string(),
                                            "convert -size 2400x1600 xc:white \\( -size 2400x1600 "
                                            "gradient:navy-orange \\) \\( -size 800x600 xc:red -repage +300+200 \\) "
                                            "\\( -size 600x600 plasma:fractal -repage +1500+700 \\) PSD:{out}");
        ASSERT_FALSE(psd.empty());
        TVidurErView view;
        auto* io = dynamic_cast<TVidurErIO*>(view.GetVidurErIO());
        ASSERT_NE(io, nullptr);
        io->ImageParams.PsdLoadLayers = true;
        io->LoadFromFile(psd);
        ASSERT_FALSE(io->AbortFlag) << io->LastError();
        EXPECT_EQ(view.GetLayersCount(), 3);
    }
}

// A valid grey JPEG of 16000 x 16000 in 3.4 MB was called damaged: the
// library's JPEG reader loads it, or refuses it as too large for the load
// by the budget's own refusal, never as damaged data.
TEST(LoadBudgetFiles, AFlatGreyJpegOf16000SquareIsNeverCalledDamaged) {
    IEInitIOUnit();
    const fs::path folder = MadeFilesFolder("/usr/bin/python3");
    if (folder.empty()) return;
    const std::string file = MakeFixture(
        (folder / "grey-16000-square.jpg").string(),
        "/usr/bin/python3 -c \"import sys; from PIL import Image; "
        "Image.linear_gradient('L').resize((16000, 16000)).save(sys.argv[1], 'JPEG', quality=90)\" {out}");
    ASSERT_FALSE(file.empty());
    const TPeakMemory peak;
    TVidurErIO io;
    try {
        io.LoadFromFile(file);
    } catch (const EWorkBudget&) {
    }
    if (io.AbortFlag) {
        EXPECT_TRUE(IsWorkBudgetRefusal(io.LastError())) << io.LastError();
        EXPECT_LT(peak.Bytes(), kHostileMost);
    } else {
        EXPECT_EQ(io.Bitmap()->GetWidth(), 16000);
    }
}

// Progressive JPEGs are held whole as coefficients while their scans are
// read, two bytes a sample beside the picture: a CMYK page of 9000 x 9000
// in 1.5 MB took 1.18 GB to decode, an RGB picture of 11000 x 11000 at full
// colour resolution in 2 MB 1.05 GB (the same baseline, 397 MB). The
// coefficients are judged as the picture's store by what the header
// declares, and refused before the decoder takes them, by the library's
// reader and by the JPEG picture class.
TEST(LoadBudgetFiles, ProgressiveJpegsWhoseCoefficientsTheirBytesCannotBackAreRefusedBeforeTheScans) {
    IEInitIOUnit();
    const fs::path folder = fs::path(TW_FIXTURE_DIR) / "load_budget_files";
    fs::create_directories(folder);
    struct TFile {
        const char* name;
        const char* tool;
        std::string command;
    };
    const TFile files[] = {
        {"cmyk-9000-square-progressive.jpg", "/usr/bin/python3",
         "/usr/bin/python3 -c \"import sys; from PIL import Image, ImageDraw; "
         "im = Image.new('CMYK', (9000, 9000), (25, 100, 180, 12)); "
         "ImageDraw.Draw(im).rectangle((1000, 1000, 5000, 7000), fill=(200, 25, 0, 0)); "
         "im.save(sys.argv[1], 'JPEG', quality=85, progressive=True)\" {out}"},
        {"rgb-11000-square-progressive.jpg", "convert",
         "convert -size 11000x11000 gradient:orange-navy -interlace JPEG -quality 92 JPEG:{out}"},
    };
    for (const TFile& made : files) {
        SCOPED_TRACE(made.name);
        if (!HaveTool(made.tool)) {
            if (UnderCI()) ADD_FAILURE() << "missing tool under CI: " << made.tool;
            continue;
        }
        const std::string file = MakeFixture((folder / made.name).string(), made.command);
        ASSERT_FALSE(file.empty()) << "could not make " << made.name << ": " << made.command;
        {
            const TPeakMemory peak;
            TVidurErIO io;
            EXPECT_TRUE(Refused(io, [&] { io.LoadFromFile(file); }));
            EXPECT_LT(peak.Bytes(), kHostileMost);
        }
        {
            const TPeakMemory peak;
            TJPEGImage picture;
            EXPECT_THROW(picture.LoadFromFile(file), EWorkBudget);
            EXPECT_LT(peak.Bytes(), kHostileMost);
        }
    }
}

namespace {

// A 1080p MPEG-4 film of one key frame and `frames` - 1 black frames after
// it, as ffmpeg's encoder and AVI writer make it. Encoding 20,000 such
// frames takes a minute and a half of one core; every frame after the key
// frame is the same "nothing changed" frame, so the film is the encoder's
// own first frames with that one repeated, put into AVI by ffmpeg.
std::string MakeStillFilm(const fs::path& folder, int32_t frames) {
    const fs::path target = folder / ("film-" + std::to_string(frames) + "-frames-1080p-one-key-frame.avi");
    std::error_code error;
    if (fs::exists(target, error) && fs::file_size(target, error) > 0) return target.string();
    const std::string first = MakeFixture((folder / "film-3-frames-1080p.m4v").string(),
                                          "ffmpeg -loglevel error -y -f lavfi -i color=c=black:s=1920x1080:r=25 "
                                          "-frames:v 3 -c:v mpeg4 -g 1000000 -bf 0 -q:v 31 -f m4v {out}");
    if (first.empty()) return "";
    const std::vector<uint8_t> bytes = ReadBytes(first);
    // Each frame starts with the VOP start code 00 00 01 B6.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB6) starts.push_back(i);
    if (starts.size() != 3) return "";
    const fs::path stream = folder / ("film-" + std::to_string(frames) + ".part" + std::to_string(::getpid()) + ".m4v");
    {
        std::ofstream out(stream, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(starts[1]));
        for (int32_t i = 1; i < frames; ++i)
            out.write(reinterpret_cast<const char*>(bytes.data() + starts[1]),
                      static_cast<std::streamsize>(starts[2] - starts[1]));
        if (!out) return "";
    }
    const std::string film = MakeFixture(
        target.string(), "ffmpeg -loglevel error -y -r 25 -f m4v -i '" + stream.string() + "' -c copy -f avi {out}");
    fs::remove(stream, error);
    return film;
}

}  // namespace

// The multi-image view over long videos other tools write, every frame
// loaded in turn as playing it does: the store kept each frame whole on
// temporary disk (2.1 GB for an 800-frame 720p screencast, 63 GB for a
// 20,000-frame 1080p video, until the disk was full), and frames past what
// the file's budget backs were refused: a 1080p film of one key frame
// showed 1,007 of its 20,000 frames, the budget's refusal of the 1,008th
// taken for a frame that does not decode, so that no frame after it had a
// budget of its own. Every frame shows, the store, disk included, stays
// within its limit (the 300-frame animation likewise: MViewStore), and each
// frame is decoded about once: the decoder goes on from the frame before,
// through the refusal of the file's budget too, rather than from the key
// frame (the film's first). The frame's road costs one conversion into the
// picture the view stores, which takes the pixels as they are, and one copy
// into the store's block (the 20,000 frames took half an hour of the
// sanitizers' CPU, each frame's block freed a byte at a time and copied
// twice into fresh pages).
TEST(LoadBudgetFiles, ToolsLongVideoShowsEveryFrameInTheViewWithinItsStore) {
    IEInitIOUnit();
    if (!HaveTool("ffmpeg")) {
        if (UnderCI()) ADD_FAILURE() << "missing tool under CI: ffmpeg";
        return;
    }
    const fs::path folder = fs::path(TW_FIXTURE_DIR) / "load_budget_files";
    fs::create_directories(folder);
    struct TFilm {
        std::string file;
        int32_t frames;
        int64_t pixels;  // of a frame
    };
    const TFilm films[] = {
        {MakeFixture((folder / "screencast-300-frames-720p.avi").string(),
                     "ffmpeg -loglevel error -y -f lavfi -i \"color=c=white:s=1280x720:r=25,drawbox=x=100:y=100:w=200:"
                     "h=100:color=red:t=fill:enable='lt(mod(n\\,50)\\,25)'\" -frames:v 300 -c:v mpeg4 -g 250 -f avi "
                     "{out}"),
         300, int64_t{1280} * 720},
        {MakeStillFilm(folder, 20000), 20000, int64_t{1920} * 1080},
    };
    for (const TFilm& film : films) {
        SCOPED_TRACE(film.file);
        const std::string& file = film.file;
        ASSERT_FALSE(file.empty());
        TQuietMView quiet;
        quiet.view.FillWithFrames(file);
        ASSERT_EQ(quiet.view.EntryCount(), film.frames);
        const int64_t diskBefore = TempDiskHeld();
        ResetTempDiskPeak();
        const int64_t decodedBefore = TVideoFile::FramesDecoded();
        int32_t shown = 0;
        for (int32_t i = 0; i < film.frames; ++i) shown += quiet.view.LoadEntryNow(i) ? 1 : 0;
        EXPECT_EQ(shown, film.frames);
        EXPECT_LE(TVideoFile::FramesDecoded() - decodedBefore, film.frames + film.frames / 20);
        // Past the file's budget, frames of a screen or less each had their
        // own: it was refused with less left than a frame takes (its picture,
        // its buffers and the decoder's state, judged before it is made).
        const TWorkBudget* budget = dynamic_cast<TIEThumbLoader&>(*quiet.view.Loader()).FileBudget(file);
        ASSERT_NE(budget, nullptr);
        EXPECT_TRUE(budget->RefusedItself());
        EXPECT_LT(budget->Left(), 6 * film.pixels);
        EXPECT_LE(quiet.view.StoreBytes(), quiet.view.StoreLimit);
        // The store's file grows in steps and reuses what it freed.
        EXPECT_LE(TempDiskPeak() - diskBefore, quiet.view.StoreLimit + (int64_t{8} << 20));
    }
}

namespace {

// A shared reference file of the bad inputs, or "" (a failure under CI)
// when the shared data are not beside the checkout.
fs::path SharedBadInput(const std::string& name) {
    const fs::path file = fs::path(TwSharedPath("reference-files/bad-input")) / name;
    if (fs::exists(file)) return file;
    if (UnderCI()) ADD_FAILURE() << "missing shared file " << file;
    return {};
}

}  // namespace

// A 16384 x 8192 H.264 film of 20 black frames in 395 KB, every frame in
// the view: the file's budget backs one frame, and every frame past it is
// refused by its declared size against what the budget has left, before
// the decoder runs. Counted by frames decoded, in the order a window shows
// them and from the last frame back (one key frame: the frame admitted is
// decoded from the first, once); each refused entry gets the placeholder
// and costs neither a frame nor any of the budget (the first refused made
// its 402 MB picture and opened the decoder before its refusal).
TEST(LoadBudgetFiles, AFilmWhoseFramesItsBudgetRefusesDecodesOnlyTheFramesAdmitted) {
    const fs::path film = SharedBadInput("kinds-12/h264-16384x8192-20-black-frames.mp4");
    if (film.empty()) return;
    struct TOrder {
        const char* name;
        bool backward;
    };
    for (const TOrder order : {TOrder{"as a window shows them", false}, TOrder{"from the last back", true}}) {
        SCOPED_TRACE(order.name);
        TQuietMView quiet;
        quiet.view.FillWithFrames(film.string());
        const int32_t count = quiet.view.EntryCount();
        ASSERT_EQ(count, 20);
        const int32_t admitted = order.backward ? count - 1 : 0;
        const int64_t before = TVideoFile::FramesDecoded();
        int64_t spentOnAdmitted = -1;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t index = order.backward ? count - 1 - k : k;
            const int64_t decoded = TVideoFile::FramesDecoded();
            const bool shown = quiet.view.LoadEntryNow(index);
            EXPECT_EQ(shown, index == admitted) << "frame " << index;
            if (index != admitted) EXPECT_EQ(TVideoFile::FramesDecoded(), decoded) << "refused frame " << index;
            // The placeholder for a refused frame, the picture for the other.
            EXPECT_TRUE(quiet.view.EntryHasPicture(index)) << "frame " << index;
            EXPECT_EQ(quiet.view.EntryCorrupted(index), index != admitted) << "frame " << index;
            if (index == admitted)
                spentOnAdmitted = dynamic_cast<TIEThumbLoader&>(*quiet.view.Loader()).FileBudget(film.string())->Spent();
        }
        EXPECT_EQ(TVideoFile::FramesDecoded() - before, admitted + 1);
        const TWorkBudget* budget = dynamic_cast<TIEThumbLoader&>(*quiet.view.Loader()).FileBudget(film.string());
        ASSERT_NE(budget, nullptr);
        EXPECT_TRUE(budget->RefusedItself());
        EXPECT_EQ(budget->Spent(), spentOnAdmitted);
    }
}

// Pictures valid but large for their bytes, on the library and the picture
// classes. A flat 60 MP PNG of 16 bits a sample was refused by the PNG
// class though the library loads it; a flat 12000-pixel grey square of
// 166 KB, past what the library's 24-bit picture of its bytes may take,
// was refused as "damaged or hostile", then as too large: it has fewer
// pixels than common tools open, and loads in either form. A GIF picture holding
// the 300-frame ball kept one 8 x 8 frame after a file's second frame gave
// "Invalid LZW code", and the ball cut at 20 KB loaded 136 of its frames
// without a word.
TEST(LoadBudgetFiles, PicturesTooLargeForTheirBytesAreSaidSoAndTheClassesKeepWhatTheyHeld) {
    IEInitIOUnit();
    const fs::path folder = fs::path(TW_FIXTURE_DIR) / "load_budget_files";
    fs::create_directories(folder);
    if (HaveTool("convert")) {
        const std::string flat = MakeFixture((folder / "flat-60mp-16bit-rgba.png").string(),
                                             "convert -size 9500x6400 xc:white -fill red -draw 'rectangle 100,100 "
                                             "3000,2000' -depth 16 -alpha set png64:{out}");
        ASSERT_FALSE(flat.empty());
        {
            TVidurErIO io;
            io.LoadFromFileByContent(flat);
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(io.Bitmap()->GetWidth(), 9500);
        }
        TPNGObject picture;
        picture.LoadFromFile(flat);
        EXPECT_EQ(picture.Width(), 9500);
        EXPECT_EQ(picture.Height(), 6400);
    } else if (UnderCI()) {
        ADD_FAILURE() << "missing tool under CI: convert";
    }

    if (const fs::path grey = SharedBadInput("kinds-12/png-12000sq-flat-grey.png"); !grey.empty()) {
        {
            TVidurErIO io;
            io.LoadFromFileByContent(grey.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(io.Bitmap()->GetWidth(), 12000);
        }
        {
            TVidurErIO io;
            io.SetNativePixelFormat(true);
            io.LoadFromFileByContent(grey.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(io.Bitmap()->GetPixelFormat(), ie8g);
            EXPECT_EQ(io.Bitmap()->GetWidth(), 12000);
        }
        TPNGObject picture;
        picture.LoadFromFile(grey.string());
        EXPECT_EQ(picture.Width(), 12000);
    }

    const fs::path ball = SharedBadInput("kinds-11/gif-640x480-ball-300-frames.gif");
    const fs::path damaged = SharedBadInput("kinds-12/gif-two-frames-second-invalid-lzw-101b.gif");
    if (ball.empty() || damaged.empty()) return;
    TGIFImage gif;
    gif.LoadFromFile(ball.string());
    ASSERT_EQ(gif.Count(), 300);
    const std::vector<uint8_t> last = gif.GetSubImage(299).IndexData();
    try {
        gif.LoadFromFile(damaged.string());
        ADD_FAILURE() << "the damaged file loaded";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Invalid LZW code");
    }
    ASSERT_EQ(gif.Count(), 300);
    EXPECT_EQ(gif.Width(), 640);
    EXPECT_EQ(gif.GetSubImage(299).IndexData(), last);

    std::vector<uint8_t> cut = ReadBytes(ball);
    ASSERT_GT(cut.size(), 20000u);
    cut.resize(20000);
    TMemoryStream stream(cut);
    std::vector<std::string> warnings;
    TGIFImage shown;
    shown.OnGIFWarning = [&warnings](TGIFImage&, int, const std::string& message) { warnings.push_back(message); };
    shown.LoadFromStream(stream);
    EXPECT_TRUE(shown.CutShort());
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Premature end of data"), warnings.end());
    EXPECT_GT(shown.Count(), 100);
    EXPECT_LT(shown.Count(), 300);
}

// Flat grey pictures as ordinary programs write them, on every road of the
// library: the view (and the picture dialogs, which show a file in one)
// keeps them grey, a byte a pixel, and the component without a view, which
// makes them colour, admits what common tools open (178,956,970 pixels).
// A 12000-pixel grey square of 166 KB was refused by the view ("declares
// 412 MB"), a 16384-pixel one (768 MB) and a grey JPEG of 16000 x 16000
// (732 MB) likewise. Past both the bound on pixels and what its bytes back
// in colour, the component says the picture too large.
TEST(LoadBudgetFiles, ToolsFlatGreyPicturesLoadGreyInTheViewAndWithinCommonToolsBoundEverywhere) {
    IEInitIOUnit();
    const fs::path folder = MadeFilesFolder("/usr/bin/python3");
    if (folder.empty()) return;
    struct TGrey {
        const char* name;
        std::string command;
        int32_t side;
        bool colourLoads;  // within the bound on pixels, or backed in colour
    };
    // Made by PIL: ImageMagick's policy refuses canvases past 128 MP.
    auto pil = [](const char* format) {
        return "/usr/bin/python3 -c \"import sys; from PIL import Image; "
               "Image.new('L', (int(sys.argv[1]), int(sys.argv[1])), 153).save(sys.argv[2], '" +
               std::string(format) + "')\" ";
    };
    const TGrey pictures[] = {
        {"grey-12000-square.png", pil("PNG") + "12000 {out}", 12000, true},
        {"grey-16384-square.png", pil("PNG") + "16384 {out}", 16384, false},
        {"grey-16000-square-flat.jpg", pil("JPEG") + "16000 {out}", 16000, false},
    };
    for (const TGrey& grey : pictures) {
        SCOPED_TRACE(grey.name);
        const std::string file = MakeFixture((folder / grey.name).string(), grey.command);
        ASSERT_FALSE(file.empty()) << grey.command;
        {
            TVidurErView view;
            auto* io = dynamic_cast<TVidurErIO*>(view.GetVidurErIO());
            ASSERT_NE(io, nullptr);
            io->LoadPurpose = TWorkPurpose::Chosen;
            io->LoadFromFile(file);
            ASSERT_FALSE(io->AbortFlag) << io->LastError();
            EXPECT_EQ(view.GetIEBitmap()->GetPixelFormat(), ie8g);
            EXPECT_EQ(view.GetIEBitmap()->GetWidth(), grey.side);
        }
        {
            TVidurErIO io;
            io.ImageParams.KeepGrey = true;
            io.LoadFromFile(file);
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(io.Bitmap()->GetPixelFormat(), ie8g);
        }
        TVidurErIO io;
        try {
            io.LoadFromFile(file);
        } catch (const EWorkBudget&) {
        }
        if (grey.colourLoads) {
            EXPECT_FALSE(io.AbortFlag) << io.LastError();
        } else {
            EXPECT_TRUE(IsPictureSizeRefusal(io.LastError())) << io.LastError();
        }
        if (file.ends_with(".png")) {
            TPNGObject picture;
            picture.LoadFromFile(file);
            EXPECT_EQ(picture.Width(), grey.side);
        }
    }
}
