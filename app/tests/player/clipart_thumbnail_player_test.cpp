// Thumbnails of the shipped SWF clip art from the stepping player: the first
// frame of each animation at thumbnail size, kept in the per-user cache and
// taken from there until the movie changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/clipart_thumbnails.h"
#include "platform/testing/test_support.h"

namespace fs = std::filesystem;

namespace {

// Packs the pixel as 0xRRGGBB from three bytes stored blue first: the bytes FF, F4, EA in memory
// give 0xEAF4FF. Nothing checks x and y here, so callers must stay inside the bitmap.
uint32_t PixelAt(const TBitmap& bitmap, int x, int y) {
    const uint8_t* p = bitmap.ScanLine(y) + x * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Each channel is compared alone, within 6 steps of 255. On the packed numbers one step of red
// would already count as 65536.
void ExpectColour(uint32_t got, uint32_t want, const std::string& what) {
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int((got >> shift) & 255), int((want >> shift) & 255), 6)
            << what << ": got " << std::hex << got << ", want " << want;
}

class ClipartThumbnails : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder named after the running test keeps one test's copies and cache from reaching
        // another.
        scratch_ = fs::path(TestScratchFolder("clipart-thumbnails")) /
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Leftovers of an earlier run would stop Animation, as copy_file throws when the target
        // exists, and an old cache could answer in the player's place.
        fs::remove_all(scratch_);
        fs::create_directories(scratch_);
        // Has to be set before a test asks for its first thumbnail, so that the cache lies in the
        // scratch folder and not in the user's own.
        setenv("XDG_CACHE_HOME", (scratch_ / "cache").c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_CACHE_HOME"); }
    // A shipped animation copied here, so that its time can change.
    WideString Animation(const std::string& name) {
        const fs::path copy = scratch_ / name;
        fs::copy_file(fs::path(TW_PROGRAM_DIR) / "resources/Animations" / name, copy);
        return UcSystem::Utf8ToWide(copy.string());
    }
    fs::path scratch_;
};

}  // namespace

TEST_F(ClipartThumbnails, EveryShippedAnimationShowsItsFirstFrame) {
    struct {
        const char* file;
        int x, y;
        uint32_t colour;
    } cases[] = {
        {"Bouncing Ball.swf", 3, 3, 0xEAF4FF},  // the sky
        {"Bouncing Ball.swf", 50, 95, 0x6AA84F},  // the floor
        {"Ripples.swf", 2, 2, 0x10243F},
        {"Sunrise.swf", 50, 97, 0x2E6B3A},  // the hill
    };
    // The frames side by side, for a person to look at.
    std::string sheet;
    for (const auto& c : cases) {
        TBitmap frame;
        const WideString file = UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/resources/Animations/" + c.file);
        ASSERT_TRUE(LoadClipartThumbnail(file, 100, 100, frame)) << c.file;
        ASSERT_EQ(frame.Width(), 100);
        ASSERT_EQ(frame.Height(), 100);
        ExpectColour(PixelAt(frame, c.x, c.y), c.colour, c.file);
        const fs::path ppm = scratch_ / (std::string(c.file) + ".ppm");
        std::ofstream out(ppm, std::ios::binary);
        // A binary PPM: this header, then red, green and blue bytes row by row from the top.
        out << "P6\n100 100\n255\n";
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const uint32_t p = PixelAt(frame, x, y);
                // The cast to char keeps the low eight bits, so no mask is needed: for 0xEAF4FF, p
                // >> 8 is 0xEAF4 and F4 is written.
                out << char(p >> 16) << char(p >> 8) << char(p);
            }
        // Quoted for the shell because of names such as "Bouncing Ball.swf", which has two cases
        // and so stands in the sheet twice.
        sheet += " '" + ppm.string() + "'";
    }
    const fs::path artifacts = fs::path(TW_FIXTURE_DIR).parent_path().parent_path() / "artifacts";
    fs::create_directories(artifacts);
    // Needs ImageMagick's convert on the path; +append sets the pictures side by side from left to
    // right.
    EXPECT_EQ(std::system(("convert" + sheet + " +append '" + (artifacts / "clipart-swf-thumbnails.png").string() + "'").c_str()), 0);
}

TEST_F(ClipartThumbnails, TheCacheServesAMovieUntilItChanges) {
    const WideString movie = Animation("Ripples.swf");
    TBitmap first;
    // This first call plays the movie and leaves the cache file that is replaced by hand below.
    ASSERT_TRUE(PlayerFirstFrame(movie, 100, 100, first));
    const std::string cached = ClipartFrameCacheFile(movie, 100, 100);
    ASSERT_TRUE(fs::exists(cached)) << cached;
    // What the cache holds is what is shown: a picture put there by hand.
    ASSERT_EQ(std::system(("convert -size 100x100 xc:'#FF00FF' 'png24:" + cached + "'").c_str()), 0);
    TBitmap again;
    ASSERT_TRUE(PlayerFirstFrame(movie, 100, 100, again));
    // Magenta can only come from the replaced file; a movie played again would show its own
    // colours.
    ExpectColour(PixelAt(again, 50, 50), 0xFF00FF, "from the cache");
    // Another size, or a changed movie, plays it again.
    EXPECT_NE(ClipartFrameCacheFile(movie, 80, 80), cached);
    // The content stays the same and only the time moves, which alone must lead to another cache
    // file.
    fs::last_write_time(UcSystem::WideToUtf8(movie), fs::last_write_time(UcSystem::WideToUtf8(movie)) + std::chrono::seconds(5));
    EXPECT_NE(ClipartFrameCacheFile(movie, 100, 100), cached);
    ASSERT_TRUE(PlayerFirstFrame(movie, 100, 100, again));
    ExpectColour(PixelAt(again, 2, 2), 0x10243F, "played again");
}

TEST_F(ClipartThumbnails, AMovieThePlayerCannotShowLeavesABlankThumbnail) {
    const fs::path broken = scratch_ / "broken.swf";
    // The signature and version byte of an uncompressed SWF, followed by plain text. The temporary
    // stream closes at the end of this statement, so the file is complete before it is loaded.
    std::ofstream(broken) << "FWS\x08 this is no movie";
    TBitmap frame;
    EXPECT_FALSE(LoadClipartThumbnail(UcSystem::Utf8ToWide(broken.string()), 100, 100, frame));
    EXPECT_TRUE(frame.Empty());
    // A failure must leave nothing in the cache, or a later call could find an entry for a movie
    // that never drew.
    EXPECT_FALSE(fs::exists(ClipartFrameCacheFile(UcSystem::Utf8ToWide(broken.string()), 100, 100)));
    EXPECT_FALSE(LoadClipartThumbnail(UcSystem::Utf8ToWide((scratch_ / "missing.swf").string()), 100, 100, frame));
}
