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

// PIL is a judge as the tools are.
#define REQUIRE_PIL()                                                                  \
    do {                                                                               \
        if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) {    \
            if (std::getenv("CI") != nullptr) FAIL() << "PIL is missing";              \
            GTEST_SKIP() << "PIL is not installed";                                    \
        }                                                                              \
    } while (0)

// What ImageMagick says of a file's first image in a format of identify,
// with a policy of its own beside the files: Debian's stops at 16,384.
std::string MagickSays(const std::string& path, const std::string& format) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const std::string policy = "<policymap><policy domain=\"resource\" name=\"width\" value=\"1MP\"/>"
                               "<policy domain=\"resource\" name=\"height\" value=\"1MP\"/></policymap>";
    FILE* file = std::fopen((folder + "/policy.xml").c_str(), "wb");
    if (file == nullptr) return {};
    std::fwrite(policy.data(), 1, policy.size(), file);
    std::fclose(file);
    return RunCommand("MAGICK_CONFIGURE_PATH='" + folder + "' identify -format '" + format + "' '" + path + "[0]' 2>/dev/null");
}
// The width and height an outside reader gives of a file.
std::string MagickSize(const std::string& path) { return MagickSays(path, "%wx%h"); }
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
    REQUIRE_PIL();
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
            if (empty) {
                // A frame of no pixels is not made: it would be counted and
                // written as nothing.
                try {
                    gif.AddImage(bitmap);
                    ADD_FAILURE() << "a GIF frame of no size made";
                } catch (const GIFException& error) {
                    EXPECT_EQ(std::string(error.what()), "The picture is empty (" + std::to_string(size.width) + " x " +
                                                             std::to_string(size.height) +
                                                             " pixels): nothing can be saved as GIF");
                }
                EXPECT_EQ(gif.Count(), 0);
            } else if (pastGif) {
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

namespace {

// A GIF of a 1 x 1 screen whose one frame's descriptor holds the fields
// given, its data a clear code and the end (two black entries).
std::vector<uint8_t> GifOfOneFrameAt(int left, int top, int width, int height) {
    auto word = [](int value) { return std::vector<uint8_t>{uint8_t(value), uint8_t(value >> 8)}; };
    std::vector<uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C};
    for (int value : {left, top, width, height}) {
        const std::vector<uint8_t> field = word(value);
        bytes.insert(bytes.end(), field.begin(), field.end());
    }
    bytes.insert(bytes.end(), {0, 2, 1, 4 | 5 << 3, 0, 0x3B});
    return bytes;
}

}  // namespace

// Every road of the GIF classes that sets or writes a frame's place and
// sides (the frame's setters, a file read, AddImage, the frame's saves to a
// stream and a file, the picture's) against values at and past the 16-bit
// fields. A frame of no size, or one whose position and side together pass
// 65535 (gifsicle: "image position and/or dimensions out of range", PIL
// read one at left 65535 and 8 wide as 65543 wide), is refused naming the
// field, before anything is written: the frame, the stream and the file
// there stay as they were. A frame read so from a file is kept, as readers
// keep it, and refused when written. One that reaches 65535 exactly is
// written, and gifsicle, PIL and ImageMagick read it back at its place.
TEST(PictureSavesTools, GifFramesAtAndPastTheFieldsOnEveryRoad) {
    REQUIRE_TOOL("identify");
    REQUIRE_TOOL("gifsicle");
    REQUIRE_PIL();
    const std::string folder = FixtureDir() + "/gif-fields";
    std::filesystem::create_directories(folder);
    const std::string reach = "A GIF frame reaches at most 65535 pixels from the screen's corner; ";
    const struct {
        int left, top, width, height;
        std::string refusal;  // empty: written
    } cases[] = {
        {0, 0, 1, 1, ""},
        {65534, 0, 1, 1, ""},
        {65527, 7, 8, 2, ""},
        {0, 65533, 3, 2, ""},
        {0, 0, 65535, 1, ""},
        {65535, 0, 8, 1, reach + "its left 65535 and width 8 reach 65543"},
        {65535, 0, 1, 1, reach + "its left 65535 and width 1 reach 65536"},
        {100, 0, 65500, 1, reach + "its left 100 and width 65500 reach 65600"},
        {0, 65535, 1, 1, reach + "its top 65535 and height 1 reach 65536"},
        {3, 65000, 2, 536, reach + "its top 65000 and height 536 reach 65536"},
        {0, 0, 0, 1, "A GIF frame is at least one pixel wide; the width is 0"},
        {0, 0, 1, 0, "A GIF frame is at least one pixel high; the height is 0"},
        {5, 5, 0, 0, "A GIF frame is at least one pixel wide; the width is 0"},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) + "+" +
                                  std::to_string(c.left) + "+" + std::to_string(c.top);
        SCOPED_TRACE(label);
        const std::string path = folder + "/" + label + ".gif";
        const bool empty = c.width == 0 || c.height == 0;

        // Made by the setters, sides first.
        TGIFImage gif;
        auto frame = std::make_unique<TGIFSubImage>(&gif);
        try {
            frame->SetWidth(c.width);
            frame->SetHeight(c.height);
            frame->SetLeft(c.left);
            frame->SetTop(c.top);
            EXPECT_EQ(c.refusal, "") << "taken";
        } catch (const GIFException& error) {
            EXPECT_EQ(error.what(), c.refusal);
        }
        if (!c.refusal.empty()) {
            // What was refused stays as it was, and the frame as it is
            // goes nowhere a frame of no size would.
            EXPECT_TRUE(frame->Empty() || !(frame->Width() == c.width && frame->Height() == c.height &&
                                            frame->Left() == c.left && frame->Top() == c.top));
            if (frame->Empty()) {
                EXPECT_THROW(gif.AddImage(std::move(frame)), GIFException);
                EXPECT_EQ(gif.Count(), 0);
            }
        } else {
            frame->IndexData() = NoiseIndices(size_t(c.width) * size_t(c.height), 2, 7);
            frame->LocalTable().Add({255, 0, 0});
            frame->LocalTable().Add({0, 0, 255});
            gif.AddImage(std::move(frame));
            gif.SetWidth(c.left + c.width);
            gif.SetHeight(c.top + c.height);
            WriteOld(path);
            gif.SaveToFile(path);
            const std::string info = RunCommand("gifsicle --info '" + path + "' 2>&1");
            // gifsicle leaves the place of a frame at the corner unsaid.
            const std::string place =
                c.left == 0 && c.top == 0 ? "\n" : " at " + std::to_string(c.left) + "," + std::to_string(c.top) + "\n";
            EXPECT_NE(info.find("+ image #0 " + std::to_string(c.width) + "x" + std::to_string(c.height) + place),
                      std::string::npos)
                << info;
            EXPECT_EQ(info.find("error"), std::string::npos) << info;
            EXPECT_EQ(MagickSays(path, "%g %wx%h"),
                      std::to_string(c.left + c.width) + "x" + std::to_string(c.top + c.height) + "+" +
                          std::to_string(c.left) + "+" + std::to_string(c.top) + " " + std::to_string(c.width) + "x" +
                          std::to_string(c.height));
            EXPECT_EQ(RunCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                 "print(im.size, im.tile[0][1], end='')\" '" + path + "' 2>&1"),
                      "(" + std::to_string(c.left + c.width) + ", " + std::to_string(c.top + c.height) + ") (" +
                          std::to_string(c.left) + ", " + std::to_string(c.top) + ", " +
                          std::to_string(c.left + c.width) + ", " + std::to_string(c.top + c.height) + ")");
            TGIFImage back;
            back.LoadFromFile(path);
            ASSERT_EQ(back.Count(), 1);
            EXPECT_EQ(back.GetSubImage(0).Left(), c.left);
            EXPECT_EQ(back.GetSubImage(0).Top(), c.top);
            EXPECT_EQ(back.GetSubImage(0).IndexData(), gif.GetSubImage(0).IndexData());
        }

        // Read from a file: kept as readers keep it; written by no road.
        TGIFImage read;
        LoadGif(read, GifOfOneFrameAt(c.left, c.top, c.width, c.height));
        ASSERT_EQ(read.Count(), 1);
        TGIFSubImage& kept = read.GetSubImage(0);
        if (c.refusal.empty()) continue;
        std::vector<std::pair<const char*, std::function<void(TStream*, const std::string*)>>> roads = {
            {"frame SaveToStream", [&](TStream* stream, const std::string*) { kept.SaveToStream(*stream); }},
            {"frame SaveToFile", [&](TStream*, const std::string* file) { kept.SaveToFile(*file); }},
        };
        if (!empty) {
            roads.push_back({"picture SaveToStream", [&](TStream* stream, const std::string*) { read.SaveToStream(*stream); }});
            roads.push_back({"picture SaveToFile", [&](TStream*, const std::string* file) { read.SaveToFile(*file); }});
        }
        ExpectEveryRoadRefuses(path, empty ? "The picture is empty (0 x 0 pixels): nothing can be saved as GIF" : c.refusal,
                               roads);
    }

    // An empty bitmap makes no frame, by either AddImage.
    TGIFImage gif;
    EXPECT_THROW(gif.AddImage(TBitmap()), GIFException);
    EXPECT_THROW(gif.AddImage(std::make_unique<TGIFSubImage>(&gif)), GIFException);
    EXPECT_EQ(gif.Count(), 0);
    EXPECT_EQ(gif.AllocatedPixels(), 0);
}
