// Every save of the picture classes (a stream, a file by the class's own
// save and by the graphic's, the GIF frame writer) against the sizes the
// fields hold: a picture of no size is refused, as every save of the image
// library refuses it, and so is one past GIF's 16-bit sides when it is made;
// a refused save leaves the stream empty and the file that was there. What
// is taken, at the largest size the fields hold and past GIF's, is read back
// at its size by ImageMagick, PIL, gifsicle and pngcheck.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gif_test_support.h"
#include "pictures/gif_frame_helpers.h"
#include "pictures/png_object.h"

namespace {

const std::vector<uint8_t> kOld = {'o', 'l', 'd'};

void WriteOld(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(kOld.data(), 1, kOld.size(), file);
    std::fclose(file);
}

// Every road of a save: each must throw the message, write nothing to the
// stream and leave the file that was there.
void ExpectEveryRoadRefuses(const std::string& path, const std::string& message,
                            const std::vector<std::pair<const char*, std::function<void(TStream*, const std::string*)>>>& roads) {
    for (const auto& [road, save] : roads) {
        SCOPED_TRACE(road);
        TMemoryStream stream;
        WriteOld(path);
        try {
            save(&stream, &path);
            ADD_FAILURE() << "saved";
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), message);
        }
        EXPECT_EQ(stream.GetSize(), 0);
        EXPECT_EQ(ReadBytes(path), kOld);
    }
}

// The width and height an outside reader gives of a file (ImageMagick
// with a policy of its own beside the files: Debian's stops at 16,384).
std::string MagickSize(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const std::string policy = "<policymap><policy domain=\"resource\" name=\"width\" value=\"1MP\"/>"
                               "<policy domain=\"resource\" name=\"height\" value=\"1MP\"/></policymap>";
    FILE* file = std::fopen((folder + "/policy.xml").c_str(), "wb");
    if (file == nullptr) return {};
    std::fwrite(policy.data(), 1, policy.size(), file);
    std::fclose(file);
    return RunCommand("MAGICK_CONFIGURE_PATH='" + folder + "' identify -format '%wx%h' '" + path + "[0]' 2>/dev/null");
}
std::string PilSize(const std::string& path) {
    return RunCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                      "print('%dx%d' % im.size, end='')\" '" + path + "' 2>/dev/null");
}

// Saves the picture over an old file, which ImageMagick and PIL then read
// at its size and the format's own checker takes; returns what the checker
// said.
std::string SavedAndJudged(TGraphic& picture, const std::string& path, const std::string& size, const std::string& checker) {
    WriteOld(path);
    picture.SaveToFile(path);
    EXPECT_EQ(MagickSize(path), size) << "ImageMagick";
    EXPECT_EQ(PilSize(path), size) << "PIL";
    int status = 0;
    const std::string said = RunCommand(checker + " '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << said;
    return said;
}

}  // namespace

TEST(PictureSavesTools, PicturesOfNoSizeAndPastTheFieldsAreRefusedByEverySave) {
    REQUIRE_TOOL("identify");
    REQUIRE_TOOL("gifsicle");
    REQUIRE_TOOL("pngcheck");
    if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) {
        if (std::getenv("CI") != nullptr) FAIL() << "PIL is missing";
        GTEST_SKIP() << "PIL is not installed";
    }
    const std::string folder = FixtureDir() + "/picture-saves";
    std::filesystem::create_directories(folder);
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{0, 0}, {0, 5}, {5, 0}, {65535, 1}, {65536, 1}, {1, 65535}, {1, 65536}};
    for (const Size& size : sizes) {
        const std::string label = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(label);
        const TBitmap bitmap = GradientBitmap(size.width, size.height);
        const bool empty = size.width == 0 || size.height == 0;
        const bool pastGif = size.width > 65535 || size.height > 65535;

        // GIF: made by AddImage, refused there past the fields, the image
        // as it was; of no size, refused by every save.
        {
            const std::string path = folder + "/" + label + ".gif";
            TGIFImage gif;
            if (pastGif) {
                try {
                    gif.AddImage(bitmap);
                    ADD_FAILURE() << "a GIF frame past its fields made";
                } catch (const GIFException& error) {
                    EXPECT_EQ(std::string(error.what()), "A GIF picture holds at most 65535 x 65535 pixels; the picture is " +
                                                             std::to_string(size.width) + " x " +
                                                             std::to_string(size.height) + " pixels");
                }
                EXPECT_EQ(gif.Count(), 0);
                EXPECT_EQ(gif.Width(), 0);
            } else {
                gif.AddImage(bitmap);
            }
            if (empty || pastGif) {
                ExpectEveryRoadRefuses(
                    path, "The picture is empty (0 x 0 pixels): nothing can be saved as GIF",
                    {{"SaveToStream", [&](TStream* stream, const std::string*) { gif.SaveToStream(*stream); }},
                     {"SaveToFile", [&](TStream*, const std::string* file) { gif.SaveToFile(*file); }},
                     {"TGraphic::SaveToFile",
                      [&](TStream*, const std::string* file) { static_cast<const TGraphic&>(gif).SaveToFile(*file); }}});
                TGIFImage settings;
                TMemoryStream stream;
                TGIFFrameWriter writer(settings, stream);
                if (empty) {
                    try {
                        writer.AddFrame(bitmap, -1, 0, 100);
                        ADD_FAILURE() << "a frame of no size written";
                    } catch (const GIFException& error) {
                        EXPECT_EQ(std::string(error.what()), "The picture is empty (" + std::to_string(size.width) + " x " +
                                                                 std::to_string(size.height) +
                                                                 " pixels): nothing can be saved as GIF");
                    }
                } else {
                    EXPECT_THROW(writer.AddFrame(bitmap, -1, 0, 100), GIFException);
                }
                EXPECT_EQ(stream.GetSize(), 0);
            } else {
                const std::string info = SavedAndJudged(gif, path, label, "gifsicle --info");
                EXPECT_NE(info.find("logical screen " + label), std::string::npos) << info;
            }
        }

        // PNG: its 31-bit sides hold every bitmap; of no size, refused by
        // every save.
        {
            const std::string path = folder + "/" + label + ".png";
            TPNGObject png;
            png.LoadFromBitmap(bitmap);
            if (empty) {
                ExpectEveryRoadRefuses(
                    path, "The picture is empty (" + std::to_string(size.width) + " x " + std::to_string(size.height) +
                              " pixels): nothing can be saved as PNG",
                    {{"SaveToStream", [&](TStream* stream, const std::string*) { png.SaveToStream(*stream); }},
                     {"SaveToFile", [&](TStream*, const std::string* file) { png.SaveToFile(*file); }}});
            } else {
                SavedAndJudged(png, path, label, "pngcheck -q");
            }
        }
    }

    // A PNG object of no chunks at all is refused alike.
    TPNGObject none;
    ExpectEveryRoadRefuses(folder + "/none.png", "The picture is empty (0 x 0 pixels): nothing can be saved as PNG",
                           {{"SaveToStream", [&](TStream* stream, const std::string*) { none.SaveToStream(*stream); }},
                            {"SaveToFile", [&](TStream*, const std::string* file) { none.SaveToFile(*file); }}});
}

// GIF's positions and sides are 16-bit: a value past them is refused with
// the most they hold, where it was cut to its low bits ("Image is empty",
// a frame written elsewhere).
TEST(PictureSaves, GifFieldsRefuseValuesPastSixteenBits) {
    TGIFImage gif;
    AddIndexedFrame(gif, 2, 1, 2, {0, 1}, false);
    TGIFSubImage& frame = gif.GetSubImage(0);
    const struct {
        const char* name;
        std::function<void()> set;
        const char* message;
    } cases[] = {
        {"frame width", [&] { frame.SetWidth(65536); },
         "A GIF picture holds at most 65535 x 65535 pixels; the frame is 65536 x 1 pixels"},
        {"frame height", [&] { frame.SetHeight(70000); },
         "A GIF picture holds at most 65535 x 65535 pixels; the frame is 2 x 70000 pixels"},
        {"screen width", [&] { gif.SetWidth(65536); },
         "A GIF picture holds at most 65535 x 65535 pixels; the screen is 65536 x 1 pixels"},
        {"frame left", [&] { frame.SetLeft(65536); },
         "A GIF frame lies at most 65535 pixels from the screen's corner; the position is 65536"},
        {"frame top", [&] { frame.SetTop(-1); },
         "A GIF frame lies at most 65535 pixels from the screen's corner; the position is -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.set();
            ADD_FAILURE() << "taken";
        } catch (const GIFException& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(frame.Width(), 2);
        EXPECT_EQ(frame.Height(), 1);
        EXPECT_EQ(frame.Left(), 0);
        EXPECT_EQ(frame.Top(), 0);
        EXPECT_EQ(gif.Width(), 2);
    }
}
