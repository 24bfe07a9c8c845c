// The navigation bar's PNG picture and flat grey pictures as PIL writes
// them: it holds four bytes a pixel, premultiplied, and judges a picture
// in that form by the rule every road judges a picture by, which admits
// what common tools open (178,956,970 pixels) whatever the bytes behind it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "navbar/kr_gdiplus.h"
#include "platform/testing/test_support.h"
#include "platform/work_budget.h"

namespace {

std::string FlatGreyPng(int side) {
    std::filesystem::create_directories(TW_FIXTURE_DIR);
    return MakeFixture(std::string(TW_FIXTURE_DIR) + "/grey-" + std::to_string(side) + "-square.png",
                       "/usr/bin/python3 -c \"import sys; from PIL import Image; Image.new('L', (" +
                           std::to_string(side) + ", " + std::to_string(side) +
                           "), 153).save(sys.argv[1], 'PNG')\" {out}");
}

}  // namespace

// A flat 12000-pixel grey square of some 170 KB was refused (its 576 MB of
// pixels pass what a picture of its bytes may take); it loads, read grey
// beside them. A 16384-pixel one, past common tools' bound too, is said too
// large and leaves the image held.
TEST(PNGPictureTools, FlatGreyPicturesWithinCommonToolsBoundLoad) {
    if (!ToolInstalled("/usr/bin/python3")) TW_SKIP_OR_FAIL() << "python3 is not installed";
    const std::string grey = FlatGreyPng(12000), huge = FlatGreyPng(16384);
    ASSERT_FALSE(grey.empty());
    ASSERT_FALSE(huge.empty());
    TkrPNGImage image;
    image.LoadFromFile(grey);
    ASSERT_EQ(image.Width(), 12000);
    EXPECT_EQ(image.Height(), 12000);
    EXPECT_EQ(image.Image()->Bits()[0], 0xFF999999u);
    try {
        image.LoadFromFile(huge);
        ADD_FAILURE() << "the 16384-pixel square loaded";
    } catch (const EWorkBudget& e) {
        EXPECT_TRUE(IsPictureSizeRefusal(e.what())) << e.what();
    }
    EXPECT_EQ(image.Width(), 12000);
}
