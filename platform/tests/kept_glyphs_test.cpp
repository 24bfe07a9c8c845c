// The glyphs one start keeps for the next: the file's bytes, and a start
// that draws from them the same pixels it would have rasterised, taking
// none where the face file, the program or the renderer changed. Each start
// runs in a process of its own, as the faces and their glyphs are kept for
// a whole process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/kept_glyphs.h"
#include "platform/testing/test_support.h"

namespace {

TKeptGlyphs Sample() {
    TKeptGlyphs kept;
    kept.Program = {"/opt/program", 1700000000123456789, 123456};
    kept.Renderer = "FreeType 2.12.1 /usr/lib/libfreetype.so.6 1 2";
    TKeptGlyphFace face;
    face.File = "/usr/share/fonts/a face.ttf";
    face.Index = 2;
    face.Bold = true;
    face.Stamp = {face.File, 1600000000000000000, 700000};
    face.Glyphs.push_back({13, U'A', {1, 10, 3, 2, 8, {0, 128, 255, 7, 9, 200}}});
    face.Glyphs.push_back({13, U' ', {0, 0, 0, 0, 4, {}}});
    face.Glyphs.push_back({256, 0x1F600, {-2, -3, 1, 1, -1, {42}}});
    kept.Faces.push_back(face);
    TKeptGlyphFace other;
    other.File = "/fonts/b.otf";
    other.Italic = true;
    other.Stamp = {other.File, -1, -1};
    kept.Faces.push_back(other);
    return kept;
}

std::string ReadAllBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAllBytes(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The sample drawn in the faces and sizes of a first screen, as pixels.
std::string DrawnSample() {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetSize(320, 90);
    TCanvas canvas(bitmap);
    canvas.Brush.Color = 0xFFFFFF;
    canvas.FillRect(TRect{0, 0, 320, 90});
    canvas.Brush.Style = BS_NULL;
    struct TLine {
        const char* Name;
        bool Bold, Italic;
        int32_t Height;
    };
    const TLine lines[] = {{"Tahoma", false, false, -11}, {"Tahoma", true, false, -11}, {"Arial", false, true, -17}};
    int32_t y = 2;
    for (const TLine& line : lines) {
        canvas.Font.Name = line.Name;
        canvas.Font.Bold = line.Bold;
        canvas.Font.Italic = line.Italic;
        canvas.Font.Height = line.Height;
        canvas.TextOut(3, y, u"Quartz, gyp! 0123 \u00c4\u00d6\u00dc");
        y += 28;
    }
    std::string pixels;
    for (int32_t row = 0; row < bitmap.Height(); ++row)
        pixels.append(reinterpret_cast<const char*>(bitmap.ScanLine(row)), static_cast<size_t>(bitmap.RowBytes()));
    return pixels;
}

}  // namespace

TEST(KeptGlyphs, WhatIsWrittenReadsBackTheSame) {
    const TKeptGlyphs kept = Sample();
    const std::string bytes = WriteKeptGlyphs(kept);
    ASSERT_FALSE(bytes.empty());
    TKeptGlyphs read;
    ASSERT_TRUE(ReadKeptGlyphs(bytes, read));
    EXPECT_EQ(read, kept);
    // Nothing to keep is a file too.
    TKeptGlyphs none;
    none.Program = kept.Program;
    ASSERT_TRUE(ReadKeptGlyphs(WriteKeptGlyphs(none), read));
    EXPECT_EQ(read, none);
}

TEST(KeptGlyphs, WhatCannotBeReadBackIsNotWritten) {
    const std::vector<std::pair<const char*, std::function<void(TKeptGlyphs&)>>> cases = {
        {"a program path not absolute", [](TKeptGlyphs& k) { k.Program.Path = "program"; }},
        {"a face path not absolute", [](TKeptGlyphs& k) { k.Faces[0].File = k.Faces[0].Stamp.Path = "a.ttf"; }},
        {"a stamp of another file", [](TKeptGlyphs& k) { k.Faces[0].Stamp.Path = "/other.ttf"; }},
        {"an em of none", [](TKeptGlyphs& k) { k.Faces[0].Glyphs[0].Em = 0; }},
        {"a character past Unicode", [](TKeptGlyphs& k) { k.Faces[0].Glyphs[0].Code = 0x110000; }},
        {"a coverage of another size", [](TKeptGlyphs& k) { k.Faces[0].Glyphs[0].Bitmap.Coverage.pop_back(); }},
        {"a negative width", [](TKeptGlyphs& k) { k.Faces[0].Glyphs[1].Bitmap.Width = -1; }},
        {"a face index past the bound", [](TKeptGlyphs& k) { k.Faces[0].Index = 70000; }},
    };
    for (const auto& [what, change] : cases) {
        SCOPED_TRACE(what);
        TKeptGlyphs kept = Sample();
        change(kept);
        EXPECT_TRUE(WriteKeptGlyphs(kept).empty());
    }
}

TEST(KeptGlyphs, BytesThatAreNotAWholeFileReadAsNothing) {
    const std::string bytes = WriteKeptGlyphs(Sample());
    TKeptGlyphs read;
    // Cut anywhere, or with a byte more.
    for (size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_FALSE(ReadKeptGlyphs(std::string_view(bytes).substr(0, size), read)) << size;
        EXPECT_EQ(read, TKeptGlyphs{});
    }
    EXPECT_FALSE(ReadKeptGlyphs(bytes + '\0', read));
    // Values out of their bounds, each at its place in the file.
    const size_t header = std::string_view("Tamblewick first-screen glyphs 1\n").size();
    const size_t programPath = header + 4 + Sample().Program.Path.size();
    const size_t renderer = programPath + 16 + 4 + Sample().Renderer.size();
    const size_t faceFile = renderer + 4 + 4 + Sample().Faces[0].File.size();
    const size_t firstGlyph = faceFile + 4 + 1 + 1 + 16 + 4;
    struct TCase {
        const char* What;
        size_t At;
        std::string Bytes;
    };
    const TCase cases[] = {
        {"another header", 0, "Tamblewick first-screen glyphs 2\n"},
        {"a path of a length past the file", header, std::string("\xff\xff\x00\x00", 4)},
        {"a time before -1", programPath, std::string("\xfe\xff\xff\xff\xff\xff\xff\xff", 8)},
        {"more faces than the bound", renderer, std::string("\x01\x10\x00\x00", 4)},
        {"a flag of 2", faceFile + 4, std::string("\x02", 1)},
        {"an em of none", firstGlyph, std::string("\x00\x00\x00\x00", 4)},
        {"a character past Unicode", firstGlyph + 4, std::string("\x00\x00\x11\x00", 4)},
        {"a width past the bound", firstGlyph + 16, std::string("\x00\x00\x01\x00", 4)},
        {"rows past what the file holds", firstGlyph + 20, std::string("\x00\x20\x00\x00", 4)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::string changed = bytes;
        changed.replace(c.At, c.Bytes.size(), c.Bytes);
        EXPECT_FALSE(ReadKeptGlyphs(changed, read));
        EXPECT_EQ(read, TKeptGlyphs{});
    }
}

// A start draws the glyphs the last start kept without rasterising them:
// the same pixels; none is taken where the face file, the program or the
// renderer is not the one that drew them, or the file is not one.
TEST(KeptGlyphs, AStartDrawsWhatTheLastOneKeptAndTheSamePixels) {
    const char* step = std::getenv("TW_KEPT_GLYPHS_STEP");
    const char* file = std::getenv("TW_KEPT_GLYPHS_FILE");
    if (!step) {
        const std::string folder = TestScratchFolder("kept-glyphs");
        const std::string kept = folder + "/cache/first-screen-glyphs";
        auto start = [&](const std::string& what) {
            InFreshProcess("TW_KEPT_GLYPHS_CHECKS",
                           {"TW_KEPT_GLYPHS_STEP=" + what, "TW_KEPT_GLYPHS_FILE=" + kept, "TW_KEPT_GLYPHS_PIXELS=" + folder + "/pixels"});
        };
        start("keep");
        start("take");
        const std::string bytes = ReadAllBytes(kept);
        TKeptGlyphs read;
        ASSERT_TRUE(ReadKeptGlyphs(bytes, read));
        ASSERT_FALSE(read.Faces.empty());
        const std::vector<std::pair<const char*, std::function<void(TKeptGlyphs&)>>> changes = {
            {"a face file changed", [](TKeptGlyphs& k) { ++k.Faces[0].Stamp.Time; }},
            {"another program", [](TKeptGlyphs& k) { ++k.Program.Size; }},
            {"another renderer", [](TKeptGlyphs& k) { k.Renderer += " (another build)"; }},
        };
        for (const auto& [what, change] : changes) {
            SCOPED_TRACE(what);
            TKeptGlyphs changed = read;
            change(changed);
            WriteAllBytes(kept, WriteKeptGlyphs(changed));
            start(std::string(what) == "a face file changed" ? "aside-one" : "aside");
        }
        SCOPED_TRACE("a file that is not one");
        WriteAllBytes(kept, bytes.substr(0, bytes.size() / 2));
        start("aside");
        return;
    }
    if (!InFreshProcess("TW_KEPT_GLYPHS_CHECKS")) return;
    const std::string pixelsFile = std::getenv("TW_KEPT_GLYPHS_PIXELS");
    TCanvas::KeepGlyphsIn(file);
    const std::string pixels = DrawnSample();
    const std::string what(step);
    if (what == "keep") {
        EXPECT_EQ(TCanvas::KeptGlyphsTaken(), 0u);
        EXPECT_TRUE(TCanvas::KeepGlyphs());
        // Nothing drawn anew since: nothing written.
        EXPECT_FALSE(TCanvas::KeepGlyphs());
        WriteAllBytes(pixelsFile, pixels);
        return;
    }
    EXPECT_TRUE(pixels == ReadAllBytes(pixelsFile)) << "the sample's pixels differ from the first start's";
    if (what == "take") {
        EXPECT_GT(TCanvas::KeptGlyphsTaken(), 20u);
        // Every glyph came from the file: nothing new to keep.
        EXPECT_FALSE(TCanvas::KeepGlyphs());
    } else if (what == "aside-one") {
        // The other faces' glyphs are taken, the changed face's are drawn.
        EXPECT_GT(TCanvas::KeptGlyphsTaken(), 0u);
        EXPECT_TRUE(TCanvas::KeepGlyphs());
    } else {
        EXPECT_EQ(TCanvas::KeptGlyphsTaken(), 0u);
        EXPECT_TRUE(TCanvas::KeepGlyphs());
    }
}
