// Every fixture of the table comes back byte for byte through the objects
// read, through copies of those objects and through the XML form with its
// external data files, and its objects say what the file says.
#include <gtest/gtest.h>

#include <filesystem>

#include "fidelity_fixtures.h"
#include "platform/xml.h"
#include "swf/names.h"

using namespace fidelity;

namespace {

void ExpectEveryTagParsed(TSWFStreamReader& movie) {
    for (size_t i = 0; i < movie.TagCount(); ++i) {
        TSWFObject* tag = movie.GetTagInfo(i).Object;
        ASSERT_NE(tag, nullptr);
        EXPECT_NE(tag->TagCode, kErrorTagCode) << "tag " << i << ": " << static_cast<TSWFByteCodeTag*>(tag)->Name;
        if (!tag->ChildTags()) continue;
        for (const auto& child : *tag->ChildTags()) {
            EXPECT_NE(child->TagCode, kErrorTagCode) << "in tag " << i;
        }
    }
}

bool FolderHoldsFile(const std::filesystem::path& folder, const Bytes& bytes) {
    for (auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && ReadFileBytes(entry.path().string()) == bytes) return true;
    return false;
}

}  // namespace

TEST(Fidelity, FixturesComeBackThroughObjectsCopiesAndXml) {
    const std::filesystem::path root = std::filesystem::path(TW_FIXTURE_DIR) / "fidelity";
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.name);
        const Bytes file = FileOf(f);
        const std::string expected = Unpacked(file);

        // Read without parsing and written back.
        {
            TMemoryStream in(file);
            auto raw = TSWFStreamReader::CreateFromStream(in);
            raw->ParseTags(false, false);
            raw->MakeStream();
            EXPECT_EQ(Unpacked(Saved(*raw)), expected);
        }

        // The objects read.
        TMemoryStream in(file);
        auto movie = TSWFStreamReader::CreateFromStream(in);
        movie->ParseTags(true, true);
        ExpectEveryTagParsed(*movie);
        f.check(*movie);
        movie->MakeStream();
        EXPECT_EQ(Unpacked(Saved(*movie)), expected);

        // Copies of every tag, under the header read.
        TSWFStreamReader copies;
        copies.Version = movie->Version;
        copies.Compressed = movie->Compressed;
        copies.Bounds = movie->Bounds;
        copies.BoundsBits = movie->BoundsBits;
        copies.FrameRate = movie->FrameRate;
        copies.FrameCount = movie->FrameCount;
        {
            TBitsEngine be(copies.GetBodyStream());
            for (size_t i = 0; i < movie->TagCount(); ++i) CloneTag(*movie->GetTagInfo(i).Object)->WriteTag(be);
        }
        EXPECT_EQ(Unpacked(Saved(copies)), expected);

        // The XML form, payloads in external data files.
        const std::filesystem::path folder = root / f.name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        movie->Settings.Options |= kXmlExternalImages | kXmlExternalRawTags;
        movie->Settings.BaseFolder = folder.string();
        TXmlDocument doc;
        movie->SaveToXml(doc.Root().AddChild("Movie"));
        const std::string text = doc.SaveToString();
        if (f.dataFile) {
            EXPECT_TRUE(FolderHoldsFile(folder, HexBytes(f.dataFile)));
        }
        TXmlDocument parsed;
        parsed.LoadFromString(text);
        TSWFStreamReader loaded;
        loaded.Settings.BaseFolder = folder.string();
        ASSERT_TRUE(loaded.LoadFromXml(parsed.DocumentElement(), true)) << text;
        ExpectEveryTagParsed(loaded);
        f.check(loaded);
        loaded.MakeStream();
        EXPECT_EQ(Unpacked(Saved(loaded)), expected) << text;
    }
}

// Scripts see a movie's framing: a jump measured across a block counts its
// header, getBytesTotal the file length the header declares. A movie read
// and written back unchanged keeps a long header over a short body, at the
// top level and in a sprite, and the length its header declared, also where
// that is not the file's (a player honours it); read unparsed, parsed or
// through the XML form alike. Once a tag or the header changes, the movie
// declares the length it has.
TEST(Fidelity, UnchangedMovieKeepsHeaderFormsAndDeclaredLength) {
    Bytes body = HexBytes(kStage);
    body.insert(body.end(), {0x00, 0x0C, 0x01, 0x00});
    // SetBackgroundColor (9) and a DoAction under long headers, a sprite
    // whose ShowFrame has a long header, then ShowFrame and End.
    for (const char* record : {"7F 02 03 00 00 00 FF 00 00", "3F 03 08 00 00 00 96 03 00 00 78 00 26 00",
                               "FF 09 0C 00 00 00 07 00 01 00 7F 00 00 00 00 00 00 00", "40 00", "00 00"}) {
        Bytes bytes = HexBytes(record);
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    const int64_t trueLength = static_cast<int64_t>(body.size()) + 8;
    auto fileDeclaring = [&](int64_t declared, const Bytes& content) {
        Bytes file = {'F', 'W', 'S', 6};
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(declared >> (8 * i)));
        file.insert(file.end(), content.begin(), content.end());
        return file;
    };
    Bytes greenBody = body;
    greenBody[19] = 0x00;  // the background's red and green
    greenBody[20] = 0xFF;
    const Bytes green = fileDeclaring(trueLength, greenBody);

    // Longer than the data, shorter (as a producer's file in a player's test
    // suite declares), and the true length.
    for (int64_t declared : {trueLength + 100, trueLength - 2, trueLength}) {
        SCOPED_TRACE(declared);
        const Bytes file = fileDeclaring(declared, body);

        TMemoryStream rawIn(file);
        auto raw = TSWFStreamReader::CreateFromStream(rawIn);
        raw->ParseTags(false, false);
        raw->MakeStream();
        EXPECT_EQ(ToHex(Saved(*raw)), ToHex(file));

        TMemoryStream in(file);
        auto movie = TSWFStreamReader::CreateFromStream(in);
        movie->ParseTags(true, true);
        ExpectEveryTagParsed(*movie);
        movie->MakeStream();
        EXPECT_EQ(ToHex(Saved(*movie)), ToHex(file));

        // Through the XML form each header keeps its form, the sprite's ones
        // (part of the sprite's body) included, and the file its length.
        TXmlDocument doc;
        movie->SaveToXml(doc.Root());
        TXmlDocument reread;
        reread.LoadFromString(doc.SaveToString());
        TSWFStreamReader loaded;
        ASSERT_TRUE(loaded.LoadFromXml(reread.Root(), true));
        loaded.MakeStream();
        EXPECT_EQ(ToHex(Saved(loaded)), ToHex(file));

        // One tag changed, read or loaded: the true length.
        TagAt<TSWFSetBackgroundColor>(*movie, 0).Color.SetRGB(TSWFRGBRec{0, 0xFF, 0});
        movie->MakeStream();
        EXPECT_EQ(ToHex(Saved(*movie)), ToHex(green));
        TagAt<TSWFSetBackgroundColor>(loaded, 0).Color.SetRGB(TSWFRGBRec{0, 0xFF, 0});
        loaded.MakeStream();
        EXPECT_EQ(ToHex(Saved(loaded)), ToHex(green));

        // Changed back, it is the movie read again. Compressed it declares
        // its true length, which a reader inflates, and so it does with
        // another frame rate.
        TagAt<TSWFSetBackgroundColor>(*movie, 0).Color.SetRGB(TSWFRGBRec{0xFF, 0, 0});
        movie->MakeStream();
        EXPECT_EQ(ToHex(Saved(*movie)), ToHex(file));
        movie->SetCompressed(true);
        Bytes packed = Saved(*movie);
        EXPECT_EQ(Unpacked(packed).substr(12), ToHex(fileDeclaring(trueLength, body)).substr(12));
        movie->SetCompressed(false);
        movie->SetFrameRate(24);
        Bytes faster = Saved(*movie);
        EXPECT_EQ(faster[4] | faster[5] << 8 | faster[6] << 16 | faster[7] << 24, trueLength);
    }
}
