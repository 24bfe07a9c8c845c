// What a load's work budget lets the library make of files: every large
// file that ordinary programs write loads whole on every road (the
// component, the multi-image view frame by frame, the picture classes),
// and a picture whose header declares more than its bytes can back is
// refused before a row of it is made.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/ie_mview.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_pcx.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/ie_vidurer_mio.h"
#include "pictures/gif_image.h"
#include "pictures/png_object.h"
#include "platform/stream.h"
#include "platform/testing/blank_pictures.h"
#include "platform/testing/peak_memory.h"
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
