// The file of font look-ups one start keeps for the next: what is written
// reads back the same, and anything else reads as nothing; the files kept
// so are written whole or not at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/kept_font_matches.h"
#include "platform/kept_lines.h"

namespace {

TKeptFontMatches Sample() {
    TKeptFontMatches kept;
    kept.Context = "21401 FC_LANG= LANG=de_DE.UTF-8 HOME=/home/a user";
    kept.Stamps = {{"/etc/fonts/conf.d", 1797263318046125253, 4096},
                   {"/home/a user/.config/fontconfig/fonts.conf", -1, -1},
                   {"/usr/share/fonts/truetype/dejavu", 0, 0}};
    kept.Matches = {{"Tahoma", true, false, 1, "/usr/share/wine/fonts/tahomabd.ttf", 0},
                    {"", false, true, 134, "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2},
                    {"MS Sans Serif", false, false, 1, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0}};
    return kept;
}

}  // namespace

TEST(KeptFontMatches, WhatIsWrittenReadsBackTheSame) {
    const TKeptFontMatches kept = Sample();
    const std::string text = WriteKeptFontMatches(kept);
    ASSERT_FALSE(text.empty());
    TKeptFontMatches read;
    ASSERT_TRUE(ReadKeptFontMatches(text, read));
    EXPECT_EQ(read, kept);
    // None of either kind.
    TKeptFontMatches bare;
    bare.Context = "x";
    ASSERT_TRUE(ReadKeptFontMatches(WriteKeptFontMatches(bare), read));
    EXPECT_EQ(read, bare);
}

TEST(KeptFontMatches, WhatCannotBeWrittenSoIsNotWritten) {
    auto refused = [](void (*spoil)(TKeptFontMatches&)) {
        TKeptFontMatches kept = Sample();
        spoil(kept);
        return WriteKeptFontMatches(kept).empty();
    };
    EXPECT_TRUE(refused([](TKeptFontMatches& k) { k.Context += "\n"; }));
    EXPECT_TRUE(refused([](TKeptFontMatches& k) { k.Stamps[0].Path = "fonts/conf.d"; }));
    EXPECT_TRUE(refused([](TKeptFontMatches& k) { k.Stamps[1].Path += "\tx"; }));
    EXPECT_TRUE(refused([](TKeptFontMatches& k) { k.Matches[0].Name = "Ta\thoma"; }));
    EXPECT_TRUE(refused([](TKeptFontMatches& k) { k.Matches[1].File = ""; }));
    EXPECT_TRUE(refused([](TKeptFontMatches& k) { k.Matches[2].Index = -1; }));
}

TEST(KeptFontMatches, AnythingElseReadsAsNothing) {
    const std::string good = WriteKeptFontMatches(Sample());
    const std::string header = "Tamblewick font look-ups 1\n";
    const std::string cases[] = {
        "",
        good.substr(0, good.size() - 1),                  // the last line cut short
        "Tamblewick font look-ups 2\ncontext\tx\n",        // another version
        header,                                            // no context
        header + "context\tx\ncontext\ty\n",              // two
        header + "context\tx\nstamp\t1\t2\n",             // a field short
        header + "context\tx\nstamp\t1\t2\t/a\tb\n",      // one too many
        header + "context\tx\nstamp\t-2\t2\t/a\n",        // before "missing"
        header + "context\tx\nstamp\t1x\t2\t/a\n",
        header + "context\tx\nstamp\t99999999999999999999\t2\t/a\n",
        header + "context\tx\nstamp\t1\t2\trelative\n",
        header + "context\tx\nmatch\t2\t0\t1\t0\tTahoma\t/t.ttf\n",   // bold is 0 or 1
        header + "context\tx\nmatch\t0\t0\t256\t0\tTahoma\t/t.ttf\n", // a charset is a byte
        header + "context\tx\nmatch\t0\t0\t1\t-1\tTahoma\t/t.ttf\n",
        header + "context\tx\nmatch\t0\t0\t1\t0\tTahoma\t\n",
        header + "context\tx\nmatch\t0\t0\t1\t0\tTahoma\n",
        header + "context\tx\nfont\t/t.ttf\n",             // no such line
        header + "context\tx\r\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        TKeptFontMatches read = Sample();
        EXPECT_FALSE(ReadKeptFontMatches(text, read));
        EXPECT_EQ(read, TKeptFontMatches{});
    }
}

// A kept file is written whole in its place or not at all, and a failure
// is said: a start that believed it kept its look-ups would not try again.
TEST(KeptFile, IsWrittenWholeOrNotAtAllAndSaysWhichItWas) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("kept-file-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    const std::string file = (folder / "deeper/kept").string();
    ASSERT_TRUE(WriteKeptFile(file, "first\n"));
    ASSERT_TRUE(WriteKeptFile(file, "second\n"));
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "second\n");
    // A folder where the file would go: nothing can be renamed over it.
    std::filesystem::create_directories(folder / "taken/inside");
    EXPECT_FALSE(WriteKeptFile((folder / "taken").string(), "third\n"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken/inside"));
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 2);  // deeper and taken: no work file left behind
    std::filesystem::remove_all(folder);
}
