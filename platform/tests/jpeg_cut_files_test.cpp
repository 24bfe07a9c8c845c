// The JPEG picture against files ImageMagick writes, baseline and
// progressive, cut short: inside the headers, inside the first scan, at a
// quarter, a half and three quarters, and before the end marker alone.
// libjpeg completes such data with grey (or with the scans it got) and only
// warns; the picture refuses it with a reason and keeps what it held.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/jpeg.h"
#include "platform/stream.h"
#include "platform/testing/test_support.h"

namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::filesystem::file_size(path)));
    TFileStream file(path, TFileMode::OpenRead);
    file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

std::vector<std::pair<std::string, size_t>> Cuts(const std::vector<uint8_t>& bytes) {
    size_t scan = 0;
    for (size_t at = 2; at + 1 < bytes.size() && scan == 0; ++at)
        if (bytes[at] == 0xFF && bytes[at + 1] == 0xDA) scan = at;
    EXPECT_GT(scan, 0u);
    const size_t data = scan + 2 + (size_t{bytes[scan + 2]} << 8 | bytes[scan + 3]);
    size_t end = data;
    while (end + 1 < bytes.size() &&
           !(bytes[end] == 0xFF && bytes[end + 1] != 0 && (bytes[end + 1] < 0xD0 || bytes[end + 1] > 0xD7)))
        ++end;
    return {{"inside the headers", scan / 2},         {"inside the first scan", (data + end) / 2},
            {"at a quarter", bytes.size() / 4},       {"at a half", bytes.size() / 2},
            {"at three quarters", bytes.size() * 3 / 4}, {"before the end marker", bytes.size() - 2}};
}

}  // namespace

TEST(JpegCutFiles, ToolsACutFileIsRefusedAndThePictureKeepsWhatItHeld) {
    const std::string folder = TestScratchFolder("jpeg-cut-files");
    for (const char* prefix : {"jpg:", "pjpeg:"}) {
        SCOPED_TRACE(prefix);
        const std::string kind = std::string(prefix) == "jpg:" ? "baseline" : "progressive";
        const std::string whole = MakeFixture(folder + "/whole-" + kind + ".jpg",
                                              "convert -size 300x200 gradient:red-blue -quality 90 " + std::string(prefix) + "{out}");
        const std::string held = MakeFixture(folder + "/held-" + kind + ".jpg",
                                             "convert -size 7x5 gradient:yellow-green " + std::string(prefix) + "{out}");
        if (whole.empty() || held.empty()) TW_SKIP_OR_FAIL() << "ImageMagick is missing";
        const std::vector<uint8_t> bytes = FileBytes(whole), heldBytes = FileBytes(held);
        TJPEGImage picture;
        for (const auto& [name, size] : Cuts(bytes)) {
            SCOPED_TRACE(name);
            picture.LoadFromBytes(heldBytes.data(), heldBytes.size());
            ASSERT_EQ(picture.Width(), 7);
            const std::vector<uint8_t> pixels = picture.Pixels();
            EXPECT_THROW(picture.LoadFromBytes(bytes.data(), size), EJPEGError);
            EXPECT_EQ(picture.Width(), 7);
            EXPECT_EQ(picture.Height(), 5);
            EXPECT_EQ(picture.Pixels(), pixels);
        }
        picture.LoadFromBytes(bytes.data(), bytes.size());
        EXPECT_EQ(picture.Width(), 300);
        EXPECT_EQ(picture.Warnings(), 0);
    }
}
