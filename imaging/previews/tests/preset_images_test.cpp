// The built-in pictures: their order, rectangles and PNG files (read by
// libpng through the image library).
#include <gtest/gtest.h>

#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/previews/ie_preset_images.h"
#include "platform/stream.h"

// Decodes each built-in picture and compares it with a table of expected sizes and rectangles,
// matched by index, so a changed order fails just as a changed picture does. Each pass makes its
// own stream, bitmap and component, so nothing carries over from one picture to the next.
TEST(PresetImages, FourPngPicturesWithTheirRectangles) {
    struct Expected {
        int32_t width, height;
        TRect rect;
    };
    const Expected expected[] = {{162, 159, {18, 29, 140, 119}},
                                 {112, 100, {13, 1, 95, 98}},
                                 {163, 108, {30, 14, 147, 92}},
                                 {150, 150, {17, 17, 131, 131}}};
    const auto& list = IEPresetImages();
    // The loop indexes expected by the list's own size, so the counts must agree before it starts.
    ASSERT_EQ(list.size(), 4u);
    // Two calls must give the same object, not equal copies.
    EXPECT_EQ(&list, &IEPresetImages());
    for (size_t i = 0; i < list.size(); ++i) {
        const TIEPresetImage& preset = list[i];
        EXPECT_EQ(preset.FileFormat, 8);
        EXPECT_EQ(preset.Rect, expected[i].rect) << i;
        ASSERT_GT(preset.DataSize, 8u);
        TMemoryStream stream(std::vector<uint8_t>(preset.Data, preset.Data + preset.DataSize));
        TIEBitmap bitmap;
        TVidurErIO io;
        io.SetAttachedIEBitmap(&bitmap);
        io.LoadFromStreamPNG(stream);
        // Stops here on a failed load, since the sizes below would then describe no picture.
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(bitmap.GetWidth(), expected[i].width) << i;
        EXPECT_EQ(bitmap.GetHeight(), expected[i].height) << i;
        // The rectangle lies inside the picture.
        EXPECT_LE(preset.Rect.Right, bitmap.GetWidth());
        EXPECT_LE(preset.Rect.Bottom, bitmap.GetHeight());
    }
}
