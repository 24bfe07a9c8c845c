// Movies of other producers, read and written back, played beside the files
// they came from: the player must see the same version and frame count and
// the scripts must trace the same.
#include <gtest/gtest.h>

#include <filesystem>

#include "fidelity_fixtures.h"
#include "platform/player/player_test_support.h"

using namespace fidelity;

namespace {

// The file and the movie read from it and written back, both played (at a
// fixed player size: a reversed frame gives the stage a negative one).
std::pair<TPlayedMovie, TPlayedMovie> PlayedBeforeAndAfter(const Bytes& file, const std::string& stem) {
    const std::filesystem::path folder = std::filesystem::path(TW_FIXTURE_DIR) / "fidelity-player";
    std::filesystem::create_directories(folder);
    const std::string original = (folder / (stem + "-original.swf")).string();
    const std::string rewritten = (folder / (stem + "-rewritten.swf")).string();
    WriteFileBytes(original, file.data(), file.size());
    TSWFStreamReader movie(original);
    movie.ParseTags(true, true);
    movie.MakeStream();
    movie.SaveToFile(rewritten);
    TPlayedMovie before = TPlayerHarness::Shared().Play(original, 2, 200, 100);
    return {std::move(before), TPlayerHarness::Shared().Play(rewritten, 2, 200, 100)};
}

}  // namespace

TEST(PlayerFidelity, RewrittenMoviesPlayAsTheOriginals) {
    TW_REQUIRE_PLAYER();
    int played = 0;
    for (const Fixture& f : Fixtures()) {
        // The movies with scripts: a compressed SWF 5 file, blocks that end
        // without ActionEnd and branch out of themselves, and an empty block
        // beside a button without actions.
        bool scripted = false;
        for (const auto& tag : f.tags) scripted = scripted || tag.first == 12;
        if (!scripted) continue;
        SCOPED_TRACE(f.name);
        ++played;
        const auto [before, after] = PlayedBeforeAndAfter(FileOf(f), std::to_string(played));
        EXPECT_EQ(after.info.swfVersion, f.version);
        EXPECT_EQ(before.info.swfVersion, f.version);
        EXPECT_EQ(after.info.numFrames, before.info.numFrames);
        EXPECT_FALSE(before.trace.empty());
        EXPECT_EQ(after.trace, before.trace);
    }
    EXPECT_EQ(played, 4);
}

// A file whose header declares more or fewer bytes than it holds, as some
// producers write: the player reports the declared length to the movie's
// scripts, and the movie read and written back unchanged reports the same.
TEST(PlayerFidelity, UnchangedMovieReportsTheLengthItsFileDeclared) {
    TW_REQUIRE_PLAYER();
    // trace(_root.getBytesTotal()); trace(_root.getBytesLoaded());
    std::string script;
    for (const char* method : {"0F 00 00 67 65 74 42 79 74 65 73 54 6F 74 61 6C 00",
                               "10 00 00 67 65 74 42 79 74 65 73 4C 6F 61 64 65 64 00"})
        script += std::string("96 05 00 07 00 00 00 00 96 07 00 00 5F 72 6F 6F 74 00 1C 96 ") + method + " 52 26 ";
    script += "00";
    Bytes body = HexBytes(kStage);
    body.insert(body.end(), {0x00, 0x0C, 0x01, 0x00});
    AppendRecord(body, 9, HexBytes("FF FF FF"));
    AppendRecord(body, 12, HexBytes(script));
    AppendRecord(body, 1, {});
    body.insert(body.end(), {0x00, 0x00});
    const int64_t trueLength = static_cast<int64_t>(body.size()) + 8;
    for (int64_t declared : {trueLength - 2, trueLength + 30}) {
        SCOPED_TRACE(declared);
        Bytes file = {'F', 'W', 'S', 6};
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(declared >> (8 * i)));
        file.insert(file.end(), body.begin(), body.end());
        const auto [before, after] = PlayedBeforeAndAfter(file, "declared-" + std::to_string(declared));
        ASSERT_FALSE(before.trace.empty());
        EXPECT_EQ(before.trace.front(), std::to_string(declared));
        EXPECT_EQ(after.trace, before.trace);
    }
}
