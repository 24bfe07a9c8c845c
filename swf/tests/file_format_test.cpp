/*
 * Builds small SWF movies in memory, saves them, reads them back and compares bytes, tags or error
 * texts, so most expectations here pin exact file contents. A movie goes through TTestMovie or
 * MovieWith to bytes, through TSWFStreamReader to a tag list with objects, and through MakeStream
 * and SaveToStream back to bytes. MakeStream has to run before saving when tags are to be written
 * from that list. Other tests check single tags, name tables and the XML form, where coordinate
 * units depend on the settings passed to each call.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/diagnostics.h"
#include "platform/work_budget.h"
#include "platform/zstream.h"
#include "swf/bitmap_tags.h"
#include "swf/control_tags.h"
#include "swf/names.h"
#include "swf/reader.h"
#include "swf/shape_tags.h"
#include "swf/tag_table.h"
#include "swf/xml_form.h"
#include "test_util.h"
#include "platform/testing/peak_memory.h"
#include "platform/testing/test_support.h"

namespace {

// Gives the complete file image, header included, so results can be compared byte for byte with
// the input of ReadBytes.
Bytes SavedBytes(TBasedSWFStream& movie) {
    TMemoryStream out;
    movie.SaveToStream(out);
    return out.Bytes();
}

// The parse flag goes to both arguments of ParseTags. With false the tags are still listed, but
// their Object stays null and they are written back from the body bytes. The input stream is local
// and gone on return, so what the reader needs later has to be held by the reader itself.
std::unique_ptr<TSWFStreamReader> ReadBytes(const Bytes& file, bool parse = true) {
    TMemoryStream in(file);
    auto reader = TSWFStreamReader::CreateFromStream(in);
    reader->ParseTags(parse, parse);
    return reader;
}

// The records are appended as they are, with their own headers and no End tag added, so a test can
// place damaged or unusual records. The final true gives the size in pixels: 550 by 400 is stored
// as 11000 by 8000 twips.
Bytes MovieWith(const std::vector<Bytes>& records) {
    TTestMovie movie(0, 0, 550, 400, 12, true);
    for (const Bytes& r : records) movie.GetBodyStream().WriteBuffer(r.data(), static_cast<int64_t>(r.size()));
    return SavedBytes(movie);
}

// A tag class whose reader always fails, to show how failures are kept.
class TFailingTag : public TSWFObject {
public:
    void ReadBody(TBitsEngine&) override { throw Exception("bad shape"); }
};

}  // namespace

TEST(TagFraming, ShortLongAndForcedHeaders) {
    // A header is the code shifted left by six, plus the length, low byte first. Code 43 with 10
    // bytes is 0x0AC0 + 10 = 0x0ACA, so CA 0A. A length of 63 or more puts 63 in the low six bits
    // and adds a four-byte length, so 62 is the longest short form. Codes 20 and 19 take the long
    // form even for 12 and 1 bytes.
    struct Case {
        uint16_t code;
        int size;
        const char* header;
    } cases[] = {
        {43, 10, "CA 0A"}, {43, 63, "FF 0A 3F 00 00 00"}, {20, 12, "3F 05 0C 00 00 00"},
        {19, 1, "FF 04 01 00 00 00"}, {2, 0, "80 00"}, {2, 62, "BE 00"},
    };
    for (const Case& c : cases) {
        TSWFByteCodeTag tag;
        tag.RealCode = c.code;
        tag.SetData(Bytes(static_cast<size_t>(c.size), 0xAB));
        Bytes expected = HexBytes(c.header);
        expected.insert(expected.end(), static_cast<size_t>(c.size), 0xAB);
        EXPECT_EQ(ToHex(WriteTagBytes(tag)), ToHex(expected)) << c.code << "/" << c.size;
        // The header written comes from RealCode, while TagCode keeps marking the object as a raw
        // tag. Code that needs the number in the file must not rely on TagCode here.
        EXPECT_EQ(tag.TagCode, kErrorTagCode);
    }
    TSWFShowFrame show;
    EXPECT_EQ(ToHex(WriteTagBytes(show)), "40 00");
    TSWFEnd end;
    EXPECT_EQ(ToHex(WriteTagBytes(end)), "00 00");

    // A count of 0 takes the whole source stream, three bytes here, and code 20 again gets the
    // long header in spite of the short body.
    TMemoryStream body(Bytes{1, 2, 3}), out;
    WriteTagFromStream(out, 20, body, 0);
    EXPECT_EQ(ToHex(out.Bytes()), "3F 05 03 00 00 00 01 02 03");
}

TEST(TagFraming, RawTagsKeepTheirCodeWhenCopied) {
    auto raw = CreateTagByCode(255);
    auto* bytesTag = dynamic_cast<TSWFByteCodeTag*>(raw.get());
    ASSERT_NE(bytesTag, nullptr);
    // The spelling is part of what is expected: the text is compared exactly, so changing it on
    // one side alone breaks the test.
    EXPECT_EQ(bytesTag->Name, "Uniknow tag");
    bytesTag->SetData(Bytes{9, 8, 7});
    auto copy = CloneTag(*raw);
    auto* copied = dynamic_cast<TSWFByteCodeTag*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->RealCode, 255);
    EXPECT_EQ(copied->Name, "Uniknow tag");
    EXPECT_EQ(WriteTagBytes(*copy), WriteTagBytes(*raw));
    EXPECT_EQ(copy->TagCode, kErrorTagCode);

    // A raw tag can produce its body from a callback in place of stored data. Copying has to carry
    // the callback over without running it, so the target still holds no bytes.
    TSWFByteCodeTag source;
    source.OnWrite = [](TSWFObject&, TBitsEngine& be) { be.WriteByte(42); };
    TSWFByteCodeTag target;
    target.CopyFieldsFrom(source);
    EXPECT_EQ(target.DataSize(), 0);
    EXPECT_TRUE(static_cast<bool>(target.OnWrite));
}

TEST(FileWriter, HeaderOfThePlainAndCompressedMovie) {
    TTestMovie movie(0, 0, 550, 400, 12, true);
    // The signature and version 5 come first, then the file length 0x15 = 21. The rectangle takes
    // 5 + 4 * 15 = 65 bits, padded to nine bytes. The rate 00 0C is 12.0 in 8.8 fixed point, low
    // byte first, and the frame count is 0.
    EXPECT_EQ(ToHex(SavedBytes(movie)), "46 57 53 05 15 00 00 00 78 00 05 5F 00 00 0F A0 00 00 0C 00 00");
    movie.SetCompressed(true);
    Bytes packed = SavedBytes(movie);
    // Compression raises the version to 6 and changes the first letter of the signature. The
    // length stays 21, because it counts the inflated file, and the first eight bytes are
    // themselves not compressed.
    EXPECT_EQ(ToHex(Bytes(packed.begin(), packed.begin() + 8)), "43 57 53 06 15 00 00 00");
    Bytes inflated = ZDecompress(packed.data() + 8, packed.size() - 8);
    EXPECT_EQ(ToHex(inflated), "78 00 05 5F 00 00 0F A0 00 00 0C 00 00");

    // Version 6 is the lowest a compressed movie can have, so a request for 4 leaves 6. Turning
    // compression off afterwards does not bring an older version back.
    movie.SetVersion(4);
    EXPECT_EQ(movie.Version, 6);
    movie.SetCompressed(false);
    EXPECT_EQ(movie.Version, 6);

    // With false the numbers are taken as twips and stored unscaled. The rate 29.97 * 256 is
    // 7672.3, kept as 7672 = 0x1DF8. Once pixels are switched on, 11010 / 20 = 550.5 is returned
    // as 550.
    TTestMovie twips(0, 0, 11010, 8000, 29.97f, false);
    EXPECT_EQ(twips.GetBounds(), (TRect{0, 0, 11010, 8000}));
    EXPECT_EQ(twips.FrameRate, 0x1DF8);
    twips.SetSystemCoord(true);
    EXPECT_EQ(twips.GetWidth(), 550);
}

TEST(FileWriter, SaveToFileLeavesNoPartialFile) {
    std::filesystem::path folder = std::filesystem::path(TestScratchFolder("tw_writer_test"));
    std::filesystem::create_directories(folder);
    std::string path = (folder / "movie.swf").string();
    TTestMovie movie(0, 0, 100, 100, 12, true);
    movie.SaveToFile(path);
    auto before = ReadFileBytes(path);
    // A body write that fails half way must leave the old file untouched.
    movie.GetBodyStream().WriteBuffer("xyz", 3);
    movie.OnProgress = [](TBasedSWFStream&, int32_t, uint8_t) { throw Exception("disk full"); };
    movie.SetCompressed(true);
    // Pseudo-random bytes hardly shrink, so the compressor has plenty to put out and calls
    // OnProgress, whose exception then stops the save part way. The fixed seed makes each run the
    // same.
    std::vector<uint8_t> big(300000);
    uint32_t state = 5;
    for (auto& b : big) b = static_cast<uint8_t>((state = state * 1664525 + 1013904223) >> 24);
    movie.GetBodyStream().WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
    EXPECT_THROW(movie.SaveToFile(path), Exception);
    EXPECT_EQ(ReadFileBytes(path), before);
    // One entry means that the failed save left no temporary file beside the old one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    std::filesystem::remove_all(folder);
}

TEST(FileWriter, CompressionProgressOnATinyBodyStaysFinite) {
    TTestMovie movie(0, 0, 100, 100, 12, true);
    movie.SetCompressed(true);
    std::vector<uint8_t> noise(200000);
    uint32_t state = 3;
    for (auto& b : noise) b = static_cast<uint8_t>((state = state * 1664525 + 1013904223) >> 24);
    movie.GetBodyStream().WriteBuffer(noise.data(), static_cast<int64_t>(noise.size()));
    std::vector<int32_t> seen;
    movie.OnProgress = [&](TBasedSWFStream&, int32_t percent, uint8_t stage) {
        EXPECT_EQ(stage, kProgressCompressing);
        seen.push_back(percent);
    };
    SavedBytes(movie);
    // Without this check a save that never called the handler would pass, since the loop below
    // would have nothing to look at.
    ASSERT_FALSE(seen.empty());
    for (int32_t p : seen) EXPECT_LE(p, 110);

    TTestMovie tiny(0, 0, 10, 10, 12, true);
    tiny.SetCompressed(true);
    tiny.GetBodyStream().WriteBuffer("ab", 2);  // body smaller than 22 bytes
    // The handler does nothing but has to be set, so that the two-byte body too is saved with
    // progress reporting in use.
    tiny.OnProgress = [](TBasedSWFStream&, int32_t, uint8_t) {};
    EXPECT_NO_THROW(SavedBytes(tiny));
}

TEST(Names, TablesAndFactories) {
    // Codes without a name still give a text with the number in it. In the other direction, names
    // match in any letter case, but the generic form needs a lower-case "tag" followed by a
    // number: "tag1023" is the largest code that ten bits can hold, and "Tag1023" gives -1. The
    // error code is kept out of both routes, by name and as "tag240".
    EXPECT_EQ(TagIdToName(16), "Unknown 16");
    EXPECT_EQ(TagIdToName(240), "Error Tag");
    EXPECT_EQ(TagNameToId("placeobject2"), 26);
    EXPECT_EQ(TagNameToId("ShowFrame"), 1);
    EXPECT_EQ(TagNameToId("tag1023"), 1023);
    EXPECT_EQ(TagNameToId("Tag1023"), -1);
    EXPECT_EQ(TagNameToId("tagx"), -1);
    EXPECT_EQ(TagNameToId("Error Tag"), -1);
    EXPECT_EQ(TagNameToId("tag240"), -1);
    // The flag adds the prefix to the name, and the reverse lookup expects the name without it, so
    // "ActionPush" is not found while "push" gives 0x96. The number in an unknown name is decimal:
    // 0x16 is shown as 22.
    EXPECT_EQ(ActionCodeToName(0x96, true), "ActionPush");
    EXPECT_EQ(ActionCodeToName(0xFF, true), "Offset marker (only for work)");
    EXPECT_EQ(ActionCodeToName(0x16, true), "Unknown 22");
    EXPECT_EQ(ActionNameToCode("OFFSET"), 255);
    EXPECT_EQ(ActionNameToCode("ActionPush"), -1);
    EXPECT_EQ(ActionNameToCode("push"), 0x96);
    EXPECT_EQ(FilterNameToId("glow"), 2);
    EXPECT_EQ(FilterNameToId("Shadow"), 0);
    EXPECT_EQ(FillStyleToName(0x41, true), "SWFFillClipBitmap");
    // An unknown fill style gives an empty string, unlike tags and actions, which give an
    // "Unknown" text.
    EXPECT_EQ(FillStyleToName(0x20, false), "");
    EXPECT_EQ(FillStyleFromName("radialgradient"), 0x12);
    auto unknown = CreateTagByCode(16);
    auto* raw = dynamic_cast<TSWFByteCodeTag*>(unknown.get());
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->RealCode, 16);
    // Every named code gets an object that reports its code (or the raw code).
    for (int code = 0; code < 100; ++code) {
        std::string name = TagIdToName(static_cast<uint16_t>(code));
        // Codes without a name are skipped here; code 16 above shows that they become raw tags.
        if (name.rfind("Unknown", 0) == 0) continue;
        auto tag = CreateTagByCode(static_cast<uint16_t>(code));
        EXPECT_EQ(tag->WrittenCode(), code) << name;
    }
    EXPECT_EQ(IndexOfText("B", {"a", "b"}), 1);
}

TEST(FileReader, SignatureHeaderAndFrames) {
    // The signature is case-sensitive. A stream that fails it is not an error: loading only leaves
    // Valid false, and a later ParseTags has to do nothing.
    TMemoryStream lower(HexBytes("66 77 73 06 00 00 00 00"));
    TSWFStreamReader notSwf;
    notSwf.LoadFromStream(lower);
    EXPECT_FALSE(notSwf.Valid);
    notSwf.ParseTags(true, true);
    EXPECT_TRUE(notSwf.Tags.empty());

    auto empty = ReadBytes(MovieWith({}));
    EXPECT_TRUE(empty->Valid);
    EXPECT_TRUE(empty->Tags.empty());
    // With no tags the index is still 0, which is not a valid position in the list, so callers
    // have to check the list first.
    EXPECT_EQ(empty->GetFrameTagIndex(0), 0);

    // The second record, 0x0685, is code 26 with a five-byte body. A ShowFrame belongs to the
    // frame it closes, so tag 0 is in frame 1 and tag 1 already in frame 2. GetFrameTagIndex gives
    // the closing ShowFrame: 0 for frame 1 and 2 for frame 2. Frame 3 has none and gives 3, the
    // End tag.
    auto movie = ReadBytes(MovieWith({HexBytes("40 00"), HexBytes("85 06 00 00 00 00 00"), HexBytes("40 00"),
                                      HexBytes("00 00")}));
    ASSERT_EQ(movie->Tags.size(), 4u);
    EXPECT_EQ(movie->Tags[0]->Frame, 1);
    EXPECT_EQ(movie->Tags[1]->Frame, 2);
    EXPECT_EQ(movie->GetFrameTagIndex(1), 0);
    EXPECT_EQ(movie->GetFrameTagIndex(2), 2);
    EXPECT_EQ(movie->GetFrameTagIndex(3), 3);
    EXPECT_EQ(movie->GetBounds(), (TRect{0, 0, 11000, 8000}));
    EXPECT_EQ(movie->FrameRate, 0x0C00);
}

TEST(FileReader, UnknownAndUnreadableTagsRoundTrip) {
    // Code 255 with a body, a FrameLabel whose body lacks its terminator (its
    // reader fails), then End.
    Bytes file = MovieWith({HexBytes("C3 3F 01 02 03"), HexBytes("C3 0A 61 62 63"), HexBytes("00 00")});
    auto reader = ReadBytes(file);
    ASSERT_EQ(reader->Tags.size(), 3u);
    // The list entry carries the code from the file, while the object carries the raw-tag marker.
    // For the failed label below, the entry has the marker too, and the code 43 survives in
    // RealCode alone.
    EXPECT_EQ(reader->Tags[0]->TagCode, 255);
    EXPECT_EQ(reader->Tags[0]->Object->TagCode, kErrorTagCode);
    auto* failed = dynamic_cast<TSWFByteCodeTag*>(reader->Tags[1]->Object);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(reader->Tags[1]->TagCode, kErrorTagCode);
    EXPECT_EQ(failed->RealCode, 43);
    EXPECT_FALSE(failed->Name.empty());
    reader->MakeStream();
    EXPECT_EQ(SavedBytes(*reader), file);

    auto unparsed = ReadBytes(file, false);
    EXPECT_EQ(unparsed->Tags[0]->Object, nullptr);
    // Without objects there is nothing to encode, so the records have to come from the bytes
    // already read.
    unparsed->MakeStream();
    EXPECT_EQ(SavedBytes(*unparsed), file);
}

// A movie whose tags are all objects is written again in its own body, as
// often as asked; a write that fails (a shape edge too long for its field)
// leaves no body, and the write after the edge is mended gives the file back.
TEST(FileReader, RewritesItsOwnBodyAndRecoversFromAFailedWrite) {
    Bytes file = MovieWith({HexBytes("97 00 11 00 00 01 00 FF 00 00 01 14 00 00 00 FF 10 34 1E 01 92 00 0C 28 00"),
                            HexBytes("40 00"), HexBytes("00 00")});
    auto reader = ReadBytes(file);
    // The second round starts from a body that the first one wrote, so it shows that the objects
    // still find their data after the body was replaced.
    for (int i = 0; i < 2; ++i) {
        reader->MakeStream();
        EXPECT_EQ(ToHex(SavedBytes(*reader)), ToHex(file));
    }
    auto* shape = dynamic_cast<TSWFDefineShape*>(reader->Tags[0]->Object);
    ASSERT_NE(shape, nullptr);
    // The static cast relies on the shape bytes above, whose second record is a straight edge.
    // Other bytes there would need a different index or type.
    auto& edge = static_cast<TSWFStraightEdgeRecord&>(*shape->Edges[1]);
    // An edge field has at most 17 bits with its sign, which reaches 65535, and 1 << 20 is
    // 1048576. The value 100 set further down is the one in the file, which is why the output
    // matches again.
    edge.DeltaX = 1 << 20;
    EXPECT_THROW(reader->MakeStream(), EWriteError);
    EXPECT_EQ(reader->GetBodyStream().GetSize(), 0);
    edge.DeltaX = 100;
    reader->MakeStream();
    EXPECT_EQ(ToHex(SavedBytes(*reader)), ToHex(file));
}

// Payloads read are views of the body, not copies: a tag that grows before
// them must not write over them, and an object taken out of the reader keeps
// its bytes after the reader is gone.
TEST(FileReader, PayloadsReadAsViewsSurviveEditsAndTheReader) {
    Bytes payload(100);
    // Since 7 is odd, the values i * 7 + 1 do not repeat within 256 steps. All 100 bytes differ,
    // and a payload that was shifted or partly overwritten cannot look right by chance.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 1);
    Bytes later = {0xBF, 0x3F, 100, 0, 0, 0};  // code 254, long header
    later.insert(later.end(), payload.begin(), payload.end());
    // DefineBitsJPEG3 with JPEG bytes AA BB CC DD and alpha bytes 11 22 33.
    const Bytes jpeg3 = HexBytes("FF 08 0D 00 00 00 01 00 04 00 00 00 AA BB CC DD 11 22 33");
    Bytes file = MovieWith({HexBytes("C2 3F 01 02"), later, jpeg3, HexBytes("40 00"), HexBytes("00 00")});
    auto reader = ReadBytes(file);
    ASSERT_EQ(reader->TagCount(), 5u);
    // Without this the test could pass on plain copies and would say nothing about views.
    EXPECT_TRUE(reader->BodyViewed());

    auto& first = dynamic_cast<TSWFByteCodeTag&>(*reader->Tags[0]->Object);
    // The first record grows from 4 to 86 bytes: the body from 2 to 80 and the header from 2 to 6.
    // All that follows moves up by 82 bytes, over the place where the later payloads are still
    // being viewed.
    first.SetData(Bytes(80, 0xEE));
    reader->MakeStream();
    Bytes grown = {0xFF, 0x3F, 80, 0, 0, 0};
    grown.insert(grown.end(), 80, 0xEE);
    EXPECT_EQ(ToHex(SavedBytes(*reader)), ToHex(MovieWith({grown, later, jpeg3, HexBytes("40 00"), HexBytes("00 00")})));

    // Ownership passes to the caller here, so the objects outlive the reader, and their views must
    // keep the underlying bytes alive.
    std::unique_ptr<TSWFObject> kept = reader->Tags[1]->ReleaseObject();
    std::unique_ptr<TSWFObject> image = reader->Tags[2]->ReleaseObject();
    reader.reset();
    auto& raw = dynamic_cast<TSWFByteCodeTag&>(*kept);
    EXPECT_EQ(ToHex(Bytes(raw.Data(), raw.Data() + raw.DataSize())), ToHex(payload));
    auto& withAlpha = dynamic_cast<TSWFDefineBitsJPEG3&>(*image);
    EXPECT_EQ(ToHex(Bytes(withAlpha.Data(), withAlpha.Data() + withAlpha.DataSize())), "AA BB CC DD");
    EXPECT_EQ(ToHex(Bytes(withAlpha.AlphaData(), withAlpha.AlphaData() + withAlpha.AlphaDataSize())), "11 22 33");
}

TEST(FileReader, DamagedFilesGiveClearErrors) {
    Bytes good = MovieWith({HexBytes("43 02 FF 00 00"), HexBytes("40 00")});
    // Truncated header.
    EXPECT_THROW(ReadBytes(Bytes(good.begin(), good.begin() + 10)), EReadError);
    // A record whose length runs past the end ends the list with what is there.
    Bytes cut(good.begin(), good.end() - 3);
    auto reader = ReadBytes(cut);
    ASSERT_EQ(reader->Tags.size(), 1u);
    EXPECT_EQ(reader->Tags[0]->BodySize, 2);
    // Written back, the tag keeps the bytes it has under their own length:
    // the declared bytes past the end are not made up.
    reader->MakeStream();
    Bytes written = SavedBytes(*reader);
    EXPECT_EQ(ToHex(Bytes(written.end() - 4, written.end())), "42 02 FF 00");

    TTestMovie movie(0, 0, 550, 400, 12, true);
    movie.SetCompressed(true);
    movie.GetBodyStream().WriteBuffer(HexBytes("40 00").data(), 2);
    // The movie is 21 + 2 = 23 bytes when inflated. A declared 30 is therefore 7 bytes too many,
    // and a declared 8 covers nothing beyond the uncompressed start of the header.
    Bytes packed = SavedBytes(movie);
    // Lengths that leave nothing to inflate are refused before inflating;
    // lengths beyond the data end in the decompression error.
    struct {
        uint32_t length;
        bool header;  // refused by the header check, not by the inflater
        const char* message;
    } cases[] = {
        {0, true, "Invalid SWF file: the header gives a file length of 0 bytes"},
        {8, true, "Invalid SWF file: the header gives a file length of 8 bytes"},
        {30, false, "Decompression error: the compressed data ends 7 bytes early"},
        {0xFFFFFFFFu, false, "Decompression error: the compressed data ends"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes bad = packed;
        // The length sits in bytes 4 to 7, low byte first, outside the compressed data, so it can
        // be changed without disturbing the rest.
        for (int i = 0; i < 4; ++i) bad[4 + i] = static_cast<uint8_t>(c.length >> (8 * i));
        try {
            ReadBytes(bad);
            ADD_FAILURE() << "no error";
        } catch (const EZDecompressionError& e) {
            EXPECT_FALSE(c.header);
            // The text is compared as a prefix, since the last case leaves out the number of
            // missing bytes.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        } catch (const EReadError& e) {
            EXPECT_TRUE(c.header);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // A zlib stream ends with a four-byte checksum, so removing six bytes also takes two from the
    // compressed data.
    Bytes truncated(packed.begin(), packed.end() - 6);
    EXPECT_THROW(ReadBytes(truncated), EZDecompressionError);
}

// A compressed body is inflated a tag at a time up to the End tag: memory
// and time follow the tags, not the length the header declares. What
// follows the End tag comes back as read while it is no larger than the
// movie or 64 KB; megabytes of it (zeros here: End tags, packed a thousand
// to one) are left compressed, and the movie keeps the length declared.
// Short of the End tag the declared length is still the data's to give.
TEST(FileReader, CompressedBodyInflatesAsFarAsItsTags) {
    // A declared value of -1 keeps the length that the writer put in. Other values overwrite it
    // after compression, so header and data can disagree.
    auto compressed = [](const Bytes& records, int64_t declared = -1) {
        TTestMovie movie(0, 0, 550, 400, 12, true);
        movie.SetCompressed(true);
        movie.GetBodyStream().WriteBuffer(records.data(), static_cast<int64_t>(records.size()));
        Bytes file = SavedBytes(movie);
        for (int i = 0; declared >= 0 && i < 4; ++i) file[4 + i] = static_cast<uint8_t>(declared >> (8 * i));
        return file;
    };
    const Bytes tags = HexBytes("43 02 FF 00 00 40 00 00 00");
    const Bytes alone = compressed(tags);
    // Two bytes of the length are enough for a movie this small: 21 + 9 = 30. That leaves 30 - 8 -
    // 9 = 13 bytes for the frame header.
    const int64_t movieLength = alone[4] | alone[5] << 8;
    const int64_t frame = movieLength - 8 - static_cast<int64_t>(tags.size());  // the frame header
    Bytes junk = tags;
    for (const char* more : {"99 98 97 96", "00 00 00 00"}) {
        Bytes bytes = HexBytes(more);
        junk.insert(junk.end(), bytes.begin(), bytes.end());
    }
    Bytes zeros = tags;
    zeros.resize(zeros.size() + (8 << 20));
    const auto zerosLength = static_cast<int64_t>(8 + frame + zeros.size());
    struct TCase {
        const char* name;
        Bytes file;
        int64_t body;      // the body read; -1: refused
        int64_t declared;  // the length the movie keeps, when another than read
        bool sameBack;     // written back unchanged, it is the file (inflated)
    };
    // With 9 bytes of tags and 8 more behind them, the real length is 38. Declaring 32 gives a
    // body of 11, and declaring 28 cuts the End tag off and gives 7. Declaring 130 is refused,
    // because the data ends at 38 and what follows the End tag is small enough to be read in full.
    const TCase cases[] = {
        {"the movie alone", alone, int64_t(tags.size()), 0, true},
        {"bytes after the End tag", compressed(junk), int64_t(junk.size()), 0, true},
        {"declared short of them", compressed(junk, movieLength + 2), int64_t(tags.size()) + 2, 0, true},
        {"declared short of the End tag", compressed(tags, movieLength - 2), int64_t(tags.size()) - 2, 0, true},
        {"declared past them", compressed(junk, movieLength + 100), -1, 0, false},
        {"megabytes after the End tag", compressed(zeros), int64_t(tags.size()), zerosLength, false},
        {"declared 4 GB over them", compressed(zeros, 0xFFFFFFFF), int64_t(tags.size()), 0xFFFFFFFF, false},
        {"declared 4 GB without an End tag", compressed(Bytes(tags.begin(), tags.end() - 2), 0xFFFFFFFF), -1, 0,
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.body < 0) {
            EXPECT_THROW(ReadBytes(c.file), EZDecompressionError);
            continue;
        }
        auto reader = ReadBytes(c.file, false);
        EXPECT_EQ(reader->GetBodyStream().GetSize(), c.body);
        EXPECT_EQ(reader->LoadedFileBytes, 8 + frame + c.body);
        TXmlDocument doc;
        reader->SaveToXml(doc.Root());
        const TXmlNode root = doc.Root().ChildNode("SWF");
        // FileLength is written to the XML only when the declared length differs from what was
        // read. For the 8 MB case it is 8 + 13 + 8388617 = 8388638.
        EXPECT_EQ(root.HasAttribute("FileLength"), c.declared != 0);
        if (c.declared != 0) EXPECT_EQ(root.AttrStr("FileLength"), std::to_string(c.declared));
        if (!c.sameBack) continue;
        reader->MakeStream();
        const Bytes back = SavedBytes(*reader);
        // Compares the first eight bytes and the inflated rest, so the test does not depend on how
        // the compressor packed them. Only the declared length is inflated: for the file declared
        // short, the bytes beyond it do not count.
        auto inflated = [](const Bytes& file) {
            TMemoryStream packed(Bytes(file.begin() + 8, file.end())), out;
            InflateExactly(packed, int64_t(file[4] | file[5] << 8 | file[6] << 16 | file[7] << 24) - 8, out);
            return ToHex(Bytes(file.begin(), file.begin() + 8)) + " " + ToHex(out.Bytes());
        };
        EXPECT_EQ(inflated(back), inflated(c.file));
    }
}

// A tag costs tens of bytes as an object and as little as two in the file:
// millions of empty or tiny tags fit in a few megabytes. A movie reads as
// long as its load can afford its tags, and is refused before any is read
// when it cannot.
TEST(FileReader, TagsTakeNoMoreThanTheLoadCanAfford) {
    struct TKind {
        const char* name;
        uint16_t code;
        const char* record;
    };
    const TKind kinds[] = {
        {"ShowFrame", TagCodes::ShowFrame, "40 00"},
        {"End", TagCodes::End, "00 00"},
        {"ShowFrame with a long header", TagCodes::ShowFrame, "7F 00 00 00 00 00"},
        {"Protect", TagCodes::Protect, "00 06"},
        {"an empty DoAction", TagCodes::DoAction, "00 03"},
        {"an empty tag of no known code", 1000, "00 FA"},
        {"SetBackgroundColor", TagCodes::SetBackgroundColor, "43 02 FF 00 00"},
        {"RemoveObject2", TagCodes::RemoveObject2, "02 07 01 00"},
        {"a bare PlaceObject2", TagCodes::PlaceObject2, "83 06 00 01 00"},
    };
    // Repeats one record by doubling the buffer. Each copy starts at offset 0 and the filled part
    // is a whole number of records, so the last, shorter copy ends on a record boundary too. The
    // reserve of 16 covers the 12 bytes that a sprite adds.
    auto movie = [](const Bytes& record, int count, bool inSprite, bool compressed) {
        const size_t size = record.size() * static_cast<size_t>(count);
        Bytes records = record;
        records.reserve(size + 16);
        while (records.size() < size) {
            const size_t have = records.size();
            records.resize(std::min(2 * have, size));
            std::copy_n(records.begin(), records.size() - have, records.begin() + static_cast<ptrdiff_t>(have));
        }
        if (inSprite) {
            const Bytes end = HexBytes("00 00");
            records.insert(records.end(), end.begin(), end.end());
            // The sprite's length counts the records with their End tag, plus four bytes for its
            // id and frame count. The header 0x09FF is code 39 in the long form.
            const uint32_t length = static_cast<uint32_t>(records.size() + 4);
            Bytes head = HexBytes("FF 09");
            for (int i = 0; i < 4; ++i) head.push_back(static_cast<uint8_t>(length >> (8 * i)));
            const Bytes ids = HexBytes("01 00 01 00");
            head.insert(head.end(), ids.begin(), ids.end());
            records.insert(records.begin(), head.begin(), head.end());
        }
        TTestMovie swf(0, 0, 550, 400, 12, true);
        swf.SetCompressed(compressed);
        swf.GetBodyStream().WriteBuffer(records.data(), static_cast<int64_t>(records.size()));
        swf.GetBodyStream().WriteBuffer(HexBytes("00 00").data(), 2);
        return SavedBytes(swf);
    };
    for (const TKind& kind : kinds) {
        const Bytes record = HexBytes(kind.record);
        // Each tag's descriptor, object and slots, and what an object holds
        // besides (a script's list of actions, a sprite's note of a child's
        // framing).
        const int64_t perTag = static_cast<int64_t>(sizeof(TSWFTagInfo) + TagObjectSize(kind.code)) + 128;
        for (const bool inSprite : {false, true})
            for (const bool compressed : {false, true}) {
                SCOPED_TRACE(std::string(kind.name) + (inSprite ? " in a sprite" : " in the movie") +
                             (compressed ? ", compressed" : ""));
                constexpr int kFew = 40000;
                const Bytes few = movie(record, kFew, inSprite, compressed);
                TMemoryStream in(few);
                std::unique_ptr<TSWFStreamReader> reader;
                {
                    // The peak is measured in its own block, so the rewrite and the comparison
                    // below do not count towards it.
                    const TPeakMemory peak;
                    reader = TSWFStreamReader::CreateFromStream(in);
                    reader->ParseTags(true, true);
                    EXPECT_LE(peak.Bytes(), kFew * perTag + 4 * reader->GetBodyStream().GetSize());
                }
                // Behind a first End tag, a sprite is kept whole as its
                // bytes, and a compressed movie is inflated no further.
                const bool afterEnd = kind.code == TagCodes::End && (inSprite || compressed);
                const size_t held = inSprite ? reader->Tags.at(0)->Children.size() : reader->TagCount();
                // The extra one is the closing End tag. When the records are End tags themselves,
                // the sprite has no children, and the compressed movie has just the first End.
                EXPECT_EQ(held, !afterEnd ? size_t{kFew} + 1 : inSprite ? 0u : 1u);
                reader->MakeStream();
                // Skipped for End tags in a compressed movie outside a sprite, because the records
                // behind the first End were not read and cannot be written back.
                if (!afterEnd || inSprite) EXPECT_TRUE(SavedBytes(*reader) == few);

                // 1.4 to 4.2 MB of records: their objects would take 78 MB
                // and more, and the load has 32 MB left.
                constexpr int kMany = 700000;
                TMemoryStream manyIn(movie(record, kMany, inSprite, compressed));
                TWorkBudget budget("many.swf", 0);
                // Charging all but 32 MB in advance stands for a load that has already used most
                // of its budget, so a moderate file is enough to reach the limit.
                budget.Charge(budget.Limit() - (32 << 20));
                TWorkBudgetScope scope(budget);
                const TPeakMemory peak;
                try {
                    auto many = TSWFStreamReader::CreateFromStream(manyIn);
                    many->ParseTags(true, true);
                    if (!afterEnd) ADD_FAILURE() << "read " << many->TagCount() << " tags";
                } catch (const EWorkBudget& e) {
                    EXPECT_FALSE(afterEnd) << e.what();
                    EXPECT_NE(std::string(e.what()).find("The file \"many.swf\" asks for more work"),
                              std::string::npos)
                        << e.what();
                }
                // Three times the record bytes plus 1 MB is far less than the objects would need,
                // so a refusal that came after creating them would fail here. The input was built
                // before the measurement began and is not part of it.
                EXPECT_LE(peak.Bytes(), 3 * static_cast<int64_t>(record.size()) * kMany + (1 << 20));
            }
    }
    // Read from a file on its own budget, the movie is named: a million
    // ShowFrame tags in 2 MB, or compressed into a few kilobytes.
    for (const bool compressed : {false, true}) {
        const std::string path = TestScratchFolder("tw_tag_memory") + "/frames.swf";
        TMemoryStream(movie(HexBytes("40 00"), 1000000, false, compressed)).SaveToFile(path);
        try {
            // The constructor alone has to throw: ParseTags is not called here. The message
            // depends on the form, since the plain file is refused for its number of tags and the
            // compressed one for its work, and both begin with the full path.
            TSWFStreamReader named(path);
            ADD_FAILURE() << "read";
        } catch (const EWorkBudget& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.find("The file \"" + path + "\" " + (compressed ? "asks for more work" : "holds more tags")),
                      0u)
                << what;
        }
    }
}

TEST(FileReader, LooksUpExportedAndImportedCharacters) {
    // Shape 7 is defined and exported as "logo"; id 9 is imported as "star"
    // from another movie; "ghost" is exported under an id nothing defines.
    TSWFDefineShape shape;
    shape.ShapeId = 7;
    TSWFExportAssets exports;
    exports.AddAsset("logo", 7);
    exports.AddAsset("ghost", 8);
    TSWFImportAssets imports;
    imports.URL = "library.swf";
    imports.AddAsset("star", 9);
    // The imports come before the exports, so index 1 is the import tag. The export tag gives
    // names to ids but defines none, which is why id 8 is not found while id 9 leads to the import
    // tag.
    auto reader = ReadBytes(MovieWith({WriteTagBytes(shape), WriteTagBytes(imports), WriteTagBytes(exports)}));
    ASSERT_EQ(reader->Tags.size(), 3u);
    EXPECT_EQ(reader->FindCharacterTag(7), 0);
    EXPECT_EQ(reader->FindCharacterTag(9), 1);
    EXPECT_EQ(reader->FindCharacterTag(8), -1);
    EXPECT_EQ(reader->FindObjectByName("logo"), reader->Tags[0]->Object);
    EXPECT_EQ(reader->FindObjectByName("ghost"), nullptr);
    EXPECT_EQ(reader->FindObjectByName("Logo"), nullptr);  // names compare exactly
    EXPECT_EQ(reader->GetCharacterObject(9), reader->Tags[1]->Object);
}

// The coordinate divisor belongs to one conversion's settings: conversions
// in pixels and in twips, alternating or one after the other, each keep
// their own units, and reading a movie in pixels leaves nothing behind.
TEST(XmlForm, EachConversionKeepsItsOwnDivisor) {
    TSWFDefineScalingGrid grid;
    grid.CharacterId = 3;
    const TRect splitter{200, 400, 2000, 1000};
    grid.Splitter.SetRect(splitter);
    TXMLReadWriteSettings pixels, twips;
    // Pixels are 20 twips, so XMax 2000 is written as 100; the untouched settings write 2000.
    // Reading with the wrong settings would be off by the same factor.
    pixels.SetCoordDivisor(20);
    TXmlDocument doc;
    TXmlNode root = doc.Root().AddChild("r");
    for (int round = 0; round < 2; ++round) {
        TXmlNode inPixels = root.AddChild("p"), inTwips = root.AddChild("t");
        grid.SaveToXml(inPixels, pixels);
        grid.SaveToXml(inTwips, twips);
        EXPECT_EQ(inPixels.AttrInt("XMax"), 100);
        EXPECT_EQ(inTwips.AttrInt("XMax"), 2000);
        TSWFDefineScalingGrid fromPixels, fromTwips;
        // The reads run in the opposite order to the writes, so a divisor left over from the
        // previous call would show up in one of them.
        fromTwips.LoadFromXml(inTwips, twips);
        fromPixels.LoadFromXml(inPixels, pixels);
        EXPECT_EQ(fromPixels.Splitter.GetRect(), splitter);
        EXPECT_EQ(fromTwips.Splitter.GetRect(), splitter);
    }

    TSWFStreamReader movie;
    movie.SetSystemCoord(true);
    movie.Bounds = TRect{0, 0, 11000, 8000};
    TXmlDocument saved;
    movie.SaveToXml(saved.Root());
    EXPECT_EQ(saved.Root().ChildNode("SWF").AttrInt("XMax"), 550);
    TSWFStreamReader loaded;
    // The node passed in is the parent of the SWF element, not the element itself.
    ASSERT_TRUE(loaded.LoadFromXml(saved.Root(), true));
    EXPECT_EQ(loaded.Bounds, movie.Bounds);
    TXmlNode after = root.AddChild("after");
    grid.SaveToXml(after, twips);
    EXPECT_EQ(after.AttrInt("XMax"), 2000);
    TXMLReadWriteSettings fresh;
    TSWFDefineScalingGrid reread;
    reread.LoadFromXml(after, fresh);
    EXPECT_EQ(reread.Splitter.GetRect(), splitter);
}

TEST(XmlForm, SharedConventions) {
    TXMLReadWriteSettings pixels;
    pixels.SetCoordDivisor(20);
    TXmlDocument doc;
    TXmlNode root = doc.Root().AddChild("r");
    TXmlNode rect = root.AddChild("rect");
    rect.SetAttr("XMax", 550);
    rect.SetAttr("YMax", 400);
    // Missing attributes read as 0, and zeros are left out on writing, so both directions have to
    // keep the same default.
    EXPECT_EQ(ReadRectAttrs(pixels, rect), (TRect{0, 0, 11000, 8000}));
    TXmlNode written = root.AddChild("w");
    WriteRectAttrs(pixels, written, TRect{0, 0, 11000, 8000});
    EXPECT_FALSE(written.HasAttribute("XMin"));
    EXPECT_EQ(written.AttrInt("XMax"), 550);
    // 30 twips are one and a half pixels and read back as the integer 1. The full matrix below
    // moves by 200 and -400, which divide evenly into 10 and -20.
    WriteMatrixNode(pixels, root, SWFMatrix(false, false, 0, 0, 0, 0, 30, 0), "M");
    EXPECT_EQ(root.ChildNode("M").AttrInt("X"), 1);
    WriteMatrixNode(pixels, root, TSWFMatrixRec{}, "Empty");
    EXPECT_EQ(root.ChildNode("Empty").XmlText(), "<Empty/>");
    // 98304 is 1.5 in 16.16 fixed point, and the 1 is the smallest step, 1/65536. The text has to
    // carry enough digits for both to return exactly.
    TSWFMatrixRec m = SWFMatrix(true, true, 98304, -65536, 6553, 1, 200, -400);
    WriteMatrixNode(pixels, root, m, "Full");
    EXPECT_EQ(ReadMatrixNode(pixels, root, "Full"), m);

    TXmlNode cx = root.AddChild("c");
    // Multipliers are in 1/256 steps, so 128 is one half. Those not given become 256, which leaves
    // the colour unchanged, and alpha counts as present.
    cx.AddChild("ColorTransform").SetAttr("MultR", 128);
    TSWFColorTransformRec c = ReadColorTransformNode(cx);
    EXPECT_TRUE(c.HasMult && c.HasAlpha && !c.HasAdd);
    EXPECT_EQ(c.MultR, 128);
    EXPECT_EQ(c.MultG, 256);
    EXPECT_EQ(c.MultA, 256);

    // Red is the low byte of the number. Mode 1 prints the number in hex, with blue first, while
    // mode 2 prints red first. Reading tells the forms apart by their prefix, so no mode has to be
    // passed.
    EXPECT_EQ(RGBToStr(0, 0xFF), "255");
    EXPECT_EQ(RGBToStr(1, 0xFF), "$0000FF");
    EXPECT_EQ(RGBToStr(2, 0xFF), "#FF0000");
    for (int mode = 0; mode < 3; ++mode) {
        TXmlNode colour = root.AddChild("col");
        SetRGBAttr(colour, mode, "Color", 0xFFu);
        EXPECT_EQ(ReadRGBAttr(colour, "Color"), SWFRGB(255, 0, 0)) << mode;
    }
    // Eight digits put alpha first, 0x80 = 128; with six digits alpha is 255.
    EXPECT_EQ(StrToRGBA("#80FF0000"), SWFRGBA(255, 0, 0, 128));
    EXPECT_EQ(StrToRGBA("#FF0000"), SWFRGBA(255, 0, 0, 255));
    EXPECT_EQ(BinToHexStr(HexBytes("0A FF").data(), 2), "0AFF");
    // A last digit without a partner is dropped without an error, while a character that is not
    // hex throws.
    EXPECT_EQ(HexStrToBin("0aff1"), HexBytes("0A FF"));
    EXPECT_THROW(HexStrToBin("zz"), EConvertError);
    // The percent sign has to be escaped as well, or unescaping could not tell it from the start
    // of a code.
    EXPECT_EQ(EscapeStr("a\t%"), "a%09%25");
    EXPECT_EQ(UnescapeStr("a%09%25"), "a\t%");

    TXMLReadWriteSettings settings;
    settings.FilePrefix = "p_";
    settings.FileCounter = 3;
    // The name uses the counter as it stands and then raises it, so calling this twice gives two
    // different files.
    EXPECT_EQ(settings.GetNewFileName(1), "p_image3.dat");
    EXPECT_EQ(settings.FileCounter, 4);
    settings.BaseFolder = "/base";
    // A path that starts with a drive letter is kept as it is, even with a base folder set; a
    // relative one is joined to the folder.
    EXPECT_EQ(settings.GetFullFileName(1, "C:\\x.dat"), "C:\\x.dat");
    EXPECT_EQ(settings.GetFullFileName(1, "x.dat"), "/base/x.dat");
}

TEST(XmlForm, MovieLoadReportsBadElementsAndGoesOn) {
    TXmlDocument doc;
    doc.LoadFromString(
        "<doc><SWF XMax='550' YMax='400' FPS='12' Version='6'>"
        "<SetBackgroundColor Color='#FF0000'/><FrameLabel/><tag255>0102</tag255>"
        "<Error_Tag/><ShowFrame/><End/></SWF></doc>");
    std::vector<std::string> reports;
    // The callback holds a reference to reports, so that list has to be declared first and outlive
    // the reporter.
    TScopedMessageReporter capture([&](const std::string&, const std::string& text) { reports.push_back(text); });
    TSWFStreamReader reader;
    // A false result means that something was skipped, not that nothing was loaded: the tags
    // around the bad element are there.
    EXPECT_FALSE(reader.LoadFromXml(doc.DocumentElement(), true));
    ASSERT_EQ(reports.size(), 1u);
    // The index and the element's text, and nothing after them.
    EXPECT_EQ(reports[0], "Error reading node: 1\r " + doc.DocumentElement().ChildNode("SWF").ChildElements()[1].XmlText());
    // Six elements give four tags. FrameLabel fails for want of its name and is reported under
    // index 1, counted from zero; Error_Tag is passed over without a report.
    ASSERT_EQ(reader.Tags.size(), 4u);
    EXPECT_EQ(reader.Bounds, (TRect{0, 0, 11000, 8000}));
    EXPECT_EQ(reader.FrameCount, 1);

    TXmlDocument none;
    none.LoadFromString("<doc/>");
    // When there is no SWF child, the load returns before clearing anything, so the four tags from
    // the previous load remain.
    EXPECT_FALSE(reader.LoadFromXml(none.DocumentElement(), true));
    EXPECT_EQ(reader.Tags.size(), 4u);
}

TEST(XmlForm, MissingDataFilesAreReported) {
    // Payloads that live in data files: a raw tag, a bitmap and an action
    // list. None of the files exists.
    TXmlDocument doc;
    doc.LoadFromString(
        "<doc><SWF XMax='10' YMax='10' FPS='12' Version='6'>"
        "<tag255 File='gone1.dat'/>"
        "<DefineBitsJPEG2 ID='2' File='gone3.dat'/>"
        "<DoAction File='gone4.dat'/>"
        "</SWF></doc>");
    std::vector<std::string> reports;
    TScopedMessageReporter capture([&](const std::string&, const std::string& text) { reports.push_back(text); });
    TSWFStreamReader reader;
    reader.Settings.BaseFolder = "/no-such-folder";
    // The result is not checked, because the reports matter here: each missing file has to be
    // named, so the load must go on after the first.
    reader.LoadFromXml(doc.DocumentElement(), true);
    std::string all;
    for (const std::string& r : reports) all += r + "\n";
    for (const char* name : {"gone1.dat", "gone3.dat", "gone4.dat"}) {
        SCOPED_TRACE(name);
        // The message must hold the joined path, which shows that BaseFolder was applied before
        // the file was opened.
        EXPECT_NE(all.find(std::string("Cannot read the data file \"") + reader.Settings.BaseFolder + "/" + name),
                  std::string::npos)
            << all;
    }
}
