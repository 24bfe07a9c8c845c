// What the multi-image view holds of a file's entries: the entries of one
// file share the budget of its bytes, however many name the same large
// body; the view's store stays within its limit of memory and temporary
// disk however many frames a file has, and holds no two large pictures in
// memory together; and a picture asked for whole is given whole, decoded
// again where the store kept it reduced.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "imaging/core/ie_mview.h"
#include "imaging/io/ie_mview_loader.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/temp_disk.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/peak_memory.h"
#include "platform/testing/test_support.h"
#include "platform/work_budget.h"

namespace fs = std::filesystem;

namespace {

// A view of no window and no loading threads, its loader the library's.
struct TQuietMView {
    TVidurErMView view{nullptr};
    TQuietMView() {
        IEInitIOUnit();
        view.ThreadPoolSize = 0;
    }
};

fs::path BadInput(const std::string& name) { return fs::path(TwSharedPath("reference-files/bad-input")) / name; }

// The pictures of two bitmaps are the same, row by row.
bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
        return false;
    const int32_t bytes = a.GetRowLen();
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetScanline(y), b.GetScanline(y), static_cast<size_t>(bytes)) != 0) return false;
    return true;
}

// The entry's picture asked for whole is the file's frame, pixel for pixel.
void ExpectGivenWhole(TVidurErMView& view, const fs::path& file, int32_t index) {
    TVidurErIO io;
    io.ImageParams.SetImageIndex(index);
    io.LoadFromFile(file.string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    TIEBitmap* whole = view.GetEntryBitmap(index);
    ASSERT_NE(whole, nullptr);
    EXPECT_TRUE(SamePixels(*whole, *io.Bitmap()));
    view.ReleaseEntryBitmap(whole, false);
}

}  // namespace

// Thirty TIFF directories naming one deflated 11000-pixel square strip (357
// KB) and an icon of 100 entries naming one blank 8192-pixel square PNG
// (263 KB), every entry loaded as the open dialog's strip does when
// scrolled: each entry had a budget and a picture allowance of its own and
// the store kept every picture whole (4.7 GB and 10.4 GB of disk; 3.1 GB
// and 25.6 GB). Together they now cost what one load of the file's bytes
// may hold, in memory and on disk, and the entries past the file's budget
// are refused.
TEST(MViewStore, EntriesNamingOneLargeBodyShareTheFilesBudget) {
    for (const char* name :
         {"kinds-12/tiff-30-directories-one-11000sq-rgb-strip.tif", "kinds-12/ico-100-entries-one-8192sq-blank-png.ico"}) {
        SCOPED_TRACE(name);
        const fs::path file = BadInput(name);
        if (!fs::exists(file)) {
            if (TwUnderCI()) ADD_FAILURE() << "missing shared file " << file;
            continue;
        }
        const auto bytes = static_cast<int64_t>(fs::file_size(file));
        // One load's limit grown by the pictures it admits, and the picture
        // beside it.
        const int64_t most = TWorkBudget::LimitFor(bytes) + 2 * TWorkBudget::PicturesFor(bytes);
        TQuietMView quiet;
        quiet.view.FillWithFrames(file.string());
        const int32_t count = quiet.view.EntryCount();
        ASSERT_GE(count, 1);
        const int64_t diskBefore = TempDiskHeld();
        ResetTempDiskPeak();
        const TPeakMemory peak;
        int32_t shown = 0;
        for (int32_t i = 0; i < count; ++i) {
            shown += quiet.view.LoadEntryNow(i) ? 1 : 0;
            // Stopped at the first entry past the bound: the whole file
            // took minutes and tens of gigabytes of disk.
            ASSERT_LT(peak.Bytes(), most) << "at entry " << i;
            ASSERT_LT(TempDiskPeak() - diskBefore, most) << "at entry " << i;
        }
        EXPECT_GE(shown, 1);
        if (count > 1) EXPECT_LT(shown, count);
        EXPECT_LE(quiet.view.StoreBytes(), quiet.view.StoreLimit);
    }
}

// The 300 frames of a 640 x 480 animation (42 KB) loaded in turn, as
// playing does: the store kept each whole, 263 MB of disk for the file (2.1
// GB for an 800-frame screencast). Every frame still shows, the store and
// the disk stay within the store's limit, and the first frame, given back
// long since, is given whole again when asked for.
TEST(MViewStore, ManyFramesKeepTheStoreAndItsDiskWithinItsLimit) {
    const fs::path file = BadInput("kinds-11/gif-640x480-ball-300-frames.gif");
    if (!fs::exists(file)) TW_SKIP_OR_FAIL() << "missing shared file " << file;
    TQuietMView quiet;
    quiet.view.FillWithFrames(file.string());
    ASSERT_EQ(quiet.view.EntryCount(), 300);
    const int64_t diskBefore = TempDiskHeld();
    ResetTempDiskPeak();
    int32_t shown = 0;
    for (int32_t i = 0; i < quiet.view.EntryCount(); ++i) shown += quiet.view.LoadEntryNow(i) ? 1 : 0;
    EXPECT_EQ(shown, 300);
    EXPECT_LE(quiet.view.StoreBytes(), quiet.view.StoreLimit);
    // The store's file grows in steps and reuses what it freed.
    EXPECT_LE(TempDiskPeak() - diskBefore, quiet.view.StoreLimit + (int64_t{8} << 20));
    ExpectGivenWhole(quiet.view, file, 0);
}

// Four frames of a pixel on a screen of 3169 x 2560, each a whole picture
// of 32 MB with its transparency: the store kept the first two whole in
// memory before it made its file. It now keeps one picture of that size in
// memory, the other in its file, and every frame is still given whole.
TEST(MViewStore, LargePicturesAreNotHeldInMemoryTogether) {
    const fs::path file = BadInput("kinds-10/gif-four-1x1-frames-on-3169x2560-screen.gif");
    if (!fs::exists(file)) TW_SKIP_OR_FAIL() << "missing shared file " << file;
    TQuietMView quiet;
    quiet.view.FillWithFrames(file.string());
    ASSERT_EQ(quiet.view.EntryCount(), 4);
    const int64_t whole = int64_t{9508} * 2560 + int64_t{3172} * 2560 + 1;
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(quiet.view.LoadEntryNow(i)) << i;
        EXPECT_LT(quiet.view.StoreBytesInMemory(), 2 * whole) << i;
    }
    EXPECT_FALSE(quiet.view.EntryReduced(0));
    EXPECT_FALSE(quiet.view.EntryReduced(1));
    EXPECT_LE(quiet.view.StoreBytes(), quiet.view.StoreLimit);
    for (int32_t i = 0; i < 4; ++i) ExpectGivenWhole(quiet.view, file, i);
    EXPECT_LT(quiet.view.StoreBytesInMemory(), 2 * whole);
}

// A store with no room for a picture whole keeps the cell's worth of a
// loaded one and decodes it again for whoever asks for it whole, lent until
// given back; a picture handed in, which nothing could load again, is kept
// as it is.
TEST(MViewStore, APictureAskedForWholeIsGivenWhole) {
    const fs::path file = BadInput("kinds-11/gif-640x480-ball-300-frames.gif");
    if (!fs::exists(file)) TW_SKIP_OR_FAIL() << "missing shared file " << file;
    TQuietMView quiet;
    quiet.view.StoreLimit = 256 << 10;
    quiet.view.FillWithFrames(file.string());
    ASSERT_TRUE(quiet.view.LoadEntryNow(7));
    EXPECT_TRUE(quiet.view.EntryReduced(7));
    EXPECT_LE(quiet.view.StoreBytes(), quiet.view.StoreLimit);
    ExpectGivenWhole(quiet.view, file, 7);
    EXPECT_TRUE(quiet.view.EntryReduced(7));
    // Given back as it was lent, even with write-back (as a change of the
    // selection does), the store goes on keeping the cell's worth.
    TIEBitmap* whole = quiet.view.GetEntryBitmap(7);
    ASSERT_NE(whole, nullptr);
    quiet.view.ReleaseEntryBitmap(whole, true);
    EXPECT_TRUE(quiet.view.EntryReduced(7));
    // Edited and given back with its changes, it is the entry's own.
    whole = quiet.view.GetEntryBitmap(7);
    ASSERT_NE(whole, nullptr);
    whole->Fill(0);
    quiet.view.ReleaseEntryBitmap(whole, true);
    EXPECT_FALSE(quiet.view.EntryReduced(7));
    TIEBitmap* kept = quiet.view.GetEntryBitmap(7);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetWidth(), 640);
    quiet.view.ReleaseEntryBitmap(kept, false);

    quiet.view.InsertEntry(0);
    TIEBitmap handed;
    handed.Allocate(640, 480, ie24RGB);
    quiet.view.SetEntryBitmap(0, &handed);
    EXPECT_FALSE(quiet.view.EntryReduced(0));
    TIEBitmap* same = quiet.view.GetEntryBitmap(0);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->GetWidth(), 640);
    quiet.view.ReleaseEntryBitmap(same, false);
}
