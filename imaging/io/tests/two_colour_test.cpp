// Pictures of one or two colours saved at one bit a pixel keep their
// colours wherever the format holds a palette: 1-bit TIFF, GIF and PNG
// pictures, PCX, whose 1-bit palette every reader ignores, as 4-bit indexes,
// and Targa, whose readers take 1-bit pixels as black and white, as 8-bit
// indexes of a map of two. ImageMagick judges, and FFmpeg too where it
// reads the format.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/rgba_support.h"

using namespace imaging_test;
namespace fs = std::filesystem;

TEST(TwoColourTools, OneBitFilesKeepTheirPaletteColours) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("ffmpeg");
    const fs::path folder = FixtureFolder("two_colour/" + std::to_string(::getpid()));
    const std::string f = folder.string() + "/";
    // A 1-bit palette PNG of one colour, and a picture of two saved at 1 bit.
    RunCommand("convert -size 64x48 xc:red '" + f + "red.png'");
    RunCommand("convert -size 64x48 xc:white -fill black -draw 'circle 32,24 32,6' -monochrome +level-colors "
               "'#2040a0,#f0c020' '" + f + "two.png'");
    // PIL's 1-bit palette PNG of red and blue.
    RunCommand("/usr/bin/python3 -c \"from PIL import Image; im = Image.new('P', (64, 48)); "
               "im.putpalette([255, 0, 0, 0, 0, 255]); im.paste(1, (10, 10, 30, 30)); im.save('" + f +
               "rb1.png', bits=1)\"");
    ASSERT_TRUE(fs::exists(f + "rb1.png")) << "PIL (python3-pil) made no picture";
    for (const char* source : {"red.png", "two.png", "rb1.png"}) {
        const std::vector<uint8_t> expected = MagickRGBA(f + source);
        for (const char* ext : {"tif", "gif", "pcx", "png", "tga"}) {
            SCOPED_TRACE(std::string(source) + " as " + ext);
            TVidurErIO io;
            io.LoadFromFile(f + source);
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            if (std::string(source) != "two.png") {
                EXPECT_EQ(io.ImageParams.BitsPerSample, 1);
            }
            io.ImageParams.BitsPerSample = 1;
            io.ImageParams.SamplesPerPixel = 1;
            const fs::path saved = f + source + "." + ext;
            io.SaveToFile(saved.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(MaxByteDifference(MagickRGBA(saved), expected), 0);
            if (std::string(ext) != "tif") {
                EXPECT_EQ(MaxByteDifference(FfmpegRGBA(saved), expected), 0);
            }
            // Read back here, too.
            TVidurErIO back;
            back.LoadFromFile(saved.string());
            ASSERT_FALSE(back.AbortFlag) << back.LastError();
            EXPECT_EQ(MaxByteDifference(OurRGBA(*back.Bitmap()), expected), 0);
        }
    }
}
