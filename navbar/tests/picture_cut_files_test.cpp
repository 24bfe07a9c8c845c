// Every picture class against files of each kind it reads, cut short (a
// download broken off, a disk full while it was written): the GIF class,
// the PNG object, the bar's PNG picture (PNG and BMP), the toolkit's
// picture through the loaders the picture classes register, and a layout
// file naming the bar's PNG picture, and the JPEG picture (baseline and
// progressive, cut inside the headers, inside the first scan and just
// before the end marker too). A cut file is refused with a reason
// and the picture keeps what it held; a GIF cut after its first frame
// loads the frames it holds and says it is cut (CutShort), which the
// picture and the layout file refuse. The files are ImageMagick's, cut at
// a quarter, a half and three quarters, and the gradients of the reports:
// 6000 x 6000 cut at 60 KB, 8000 x 8000 cut at 100 KB.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "controls/ucinifiles.h"
#include "navbar/kr_gdiplus.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_layout_file.h"
#include "pictures/gif_image.h"
#include "pictures/picture_classes.h"
#include "pictures/png_object.h"
#include "platform/codepage.h"
#include "platform/jpeg.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/test_support.h"
#include "platform/ui/extctrls.h"

namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::filesystem::file_size(path)));
    TFileStream file(path, TFileMode::OpenRead);
    file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    TFileStream file(path, TFileMode::Create);
    file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// A class's load and what it holds, told as text that changes when the
// picture does.
struct TPictureClass {
    const char* name;
    std::vector<std::string> kinds;  // the file kinds it reads
    // Loads the bytes (a file of the kind's extension where the class
    // loads files); raises when it refuses them.
    std::function<void(const std::vector<uint8_t>&, const std::string& kind)> load;
    std::function<std::string()> held;
    // A GIF that keeps the frames before its cut says so.
    std::function<bool()> saysCut = [] { return false; };
};

std::string Size(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// A JPEG file cut inside its headers (halfway to its first scan), inside
// its first scan, and before its end marker alone.
std::vector<std::pair<std::string, std::vector<uint8_t>>> JpegCuts(const std::vector<uint8_t>& bytes) {
    size_t scan = 0;
    for (size_t at = 2; at + 1 < bytes.size() && scan == 0; ++at)
        if (bytes[at] == 0xFF && bytes[at + 1] == 0xDA) scan = at;
    EXPECT_GT(scan, 0u);
    const size_t scanHeader = scan + 2 + (size_t{bytes[scan + 2]} << 8 | bytes[scan + 3]);
    size_t scanEnd = scanHeader;
    while (scanEnd + 1 < bytes.size() && !(bytes[scanEnd] == 0xFF && bytes[scanEnd + 1] != 0 &&
                                           (bytes[scanEnd + 1] < 0xD0 || bytes[scanEnd + 1] > 0xD7)))
        ++scanEnd;
    auto first = [&bytes](size_t size) { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)); };
    return {{"cut inside the headers", first(scan / 2)},
            {"cut inside the first scan", first((scanHeader + scanEnd) / 2)},
            {"cut before the end marker", first(bytes.size() - 2)}};
}

}  // namespace

TEST(PictureCutFiles, EveryPictureClassRefusesACutFileOfEachKindItReadsAndKeepsWhatItHeld) {
    if (!ToolInstalled("convert")) TW_SKIP_OR_FAIL() << "ImageMagick is missing";
    RegisterPictureClasses();
    const std::string folder = TestScratchFolder("picture-cut-files");
    const std::string made = std::string(TW_FIXTURE_DIR) + "/cut-files";
    std::filesystem::create_directories(made);
    // Whole files of every kind, by ImageMagick: a gradient with an alpha
    // ramp as PNG, its colours as a GIF of two frames and as a BMP; and the
    // pictures the classes hold before each load, a 7 x 5 one of each kind.
    const struct {
        std::string kind, prefix, whole;
    } kinds[] = {
        {"png", "", "-size 300x200 gradient:red-blue \\( -size 300x200 gradient:white-black \\) -alpha off "
                    "-compose copy_opacity -composite"},
        {"gif", "", "-size 300x200 gradient:red-blue -size 300x200 gradient:green-yellow -colors 64"},
        {"bmp", "bmp3:", "-size 300x200 gradient:red-blue"},
        {"jpg", "jpg:", "-size 300x200 gradient:red-blue -quality 90"},
        {"pjpg", "pjpeg:", "-size 300x200 gradient:red-blue -quality 90"},
    };
    std::map<std::string, std::vector<uint8_t>> files, heldFiles;
    for (const auto& k : kinds) {
        const std::pair<std::string, std::string> pictures[] = {{"whole", k.whole}, {"held", "-size 7x5 gradient:yellow-green"}};
        for (const auto& [name, command] : pictures) {
            const std::string file = MakeFixture(made + "/" + name + "." + k.kind, "convert " + command + " " + k.prefix + "{out}");
            ASSERT_FALSE(file.empty()) << command;
            (name == "whole" ? files : heldFiles)[k.kind] = FileBytes(file);
        }
    }

    TGIFImage gif;
    TPNGObject png;
    TJPEGImage jpeg;
    TkrPNGImage barPng;
    TPicture picture;
    TkrCustomNavBar bar(nullptr);
    auto layoutWith = [](const std::vector<uint8_t>& bytes) {
        return "[Layout]\nStyleCount=1\n[Style0]\nImageClass=TkrPNGImage\nImage=" + HexText(bytes) + "\n";
    };
    auto loadLayout = [&bar](const std::string& text) {
        TUcMemIniFile ini(u"");
        TUcStringList lines;
        for (size_t start = 0; start < text.size();) {
            const size_t end = std::min(text.find('\n', start), text.size());
            lines.Add(Utf8ToWide(text.substr(start, end - start)));
            start = end + 1;
        }
        ini.SetStrings(lines);
        bar.LoadFromIniFile(ini, true);
    };
    auto barImage = [&bar]() -> std::string {
        if (bar.Styles()->Count() == 0) return "no style";
        const TPicture* image = bar.Styles()->GetItem(0)->Style()->Image();
        return image ? Size(image->Width(), image->Height()) : "no image";
    };
    const std::vector<TPictureClass> classes = {
        {"TGIFImage", {"gif"},
         [&](const std::vector<uint8_t>& bytes, const std::string&) {
             TMemoryStream stream(bytes);
             gif.LoadFromStream(stream);
         },
         [&] { return Size(gif.Width(), gif.Height()) + " " + std::to_string(gif.Count()) + " frames"; },
         [&] { return gif.CutShort(); }},
        {"TPNGObject", {"png"},
         [&](const std::vector<uint8_t>& bytes, const std::string&) {
             TMemoryStream stream(bytes);
             png.LoadFromStream(stream);
         },
         [&] { return Size(png.Width(), png.Height()); }},
        {"TkrPNGImage", {"png", "bmp"},
         [&](const std::vector<uint8_t>& bytes, const std::string&) {
             TMemoryStream stream(bytes);
             barPng.LoadFromStream(stream);
         },
         [&] { return Size(barPng.Width(), barPng.Height()); }},
        {"TPicture", {"png", "gif"},
         [&](const std::vector<uint8_t>& bytes, const std::string& kind) {
             const std::string path = folder + "/load." + kind;
             WriteBytes(path, bytes);
             picture.LoadFromFile(path);
         },
         [&] { return Size(picture.Width(), picture.Height()); }},
        {"layout file", {"png"}, [&](const std::vector<uint8_t>& bytes, const std::string&) { loadLayout(layoutWith(bytes)); },
         barImage},
        {"TJPEGImage", {"jpg", "pjpg"},
         [&](const std::vector<uint8_t>& bytes, const std::string&) { jpeg.LoadFromBytes(bytes.data(), bytes.size()); },
         [&] { return Size(jpeg.Width(), jpeg.Height()); }},
    };

    // The gradients of the reports: the shared one, and the larger one made
    // here (only its first 100 KB are kept).
    std::vector<std::pair<std::string, std::vector<uint8_t>>> reported;
    const std::string shared = TwSharedPath("reference-files/bad-input/kinds-13/png-6000sq-gradient-cut-at-60kb.png");
    if (!std::filesystem::exists(shared)) TW_SKIP_OR_FAIL() << "missing shared file " << shared;
    reported.push_back({"6000 x 6000 gradient cut at 60 KB", FileBytes(shared)});
    const std::string large = MakeFixture(made + "/gradient-8000sq-cut.png",
                                          "convert -size 8000x8000 gradient: png:- | head -c 100000 | tee {out}");
    ASSERT_FALSE(large.empty());
    reported.push_back({"8000 x 8000 gradient cut at 100 KB", FileBytes(large)});
    ASSERT_EQ(reported.back().second.size(), 100000u);

    for (const TPictureClass& c : classes) {
        for (const std::string& kind : c.kinds) {
            const std::vector<uint8_t>& bytes = files[kind];
            std::vector<std::pair<std::string, std::vector<uint8_t>>> cuts;
            for (int quarter = 1; quarter <= 3; ++quarter)
                cuts.push_back({"cut at " + std::to_string(quarter) + "/4",
                                {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * quarter / 4)}});
            if (kind == "png") cuts.insert(cuts.end(), reported.begin(), reported.end());
            if (kind == "jpg" || kind == "pjpg") {
                const auto more = JpegCuts(bytes);
                cuts.insert(cuts.end(), more.begin(), more.end());
            }
            for (const auto& [cutName, cut] : cuts) {
                SCOPED_TRACE(std::string(c.name) + ", " + kind + ", " + cutName);
                c.load(heldFiles[kind], kind);
                const std::string before = c.held();
                ASSERT_EQ(before.substr(0, 3), "7x5");
                try {
                    c.load(cut, kind);
                    // Only a GIF keeps frames before its cut, and says so.
                    EXPECT_TRUE(c.saysCut()) << "a cut file taken as whole: " << c.held();
                } catch (const std::exception& e) {
                    EXPECT_NE(std::string(e.what()), "");
                    EXPECT_EQ(c.held(), before) << e.what();
                }
            }
            // The whole file loads.
            SCOPED_TRACE(std::string(c.name) + ", " + kind + ", whole");
            c.load(bytes, kind);
            EXPECT_EQ(c.held().substr(0, 7), "300x200");
            EXPECT_FALSE(c.saysCut());
        }
    }
}
