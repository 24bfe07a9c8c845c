// What a movie's load costs (platform/work_budget.h): every place an action
// list is read, data payloads, and the tags of a compressed body are charged
// to the load's budget and refused before the work when it cannot afford
// them; the body of a compressed movie is inflated into one block.
#include <gtest/gtest.h>

#include <functional>

#include "platform/testing/peak_memory.h"
#include "platform/testing/test_support.h"
#include "platform/work_budget.h"
#include "platform/xml.h"
#include "platform/zstream.h"
#include "swf/actions_swf4.h"
#include "swf/bitmap_tags.h"
#include "swf/button_tags.h"
#include "swf/display_tags.h"
#include "swf/do_action.h"
#include "swf/font_tags.h"
#include "swf/names.h"
#include "swf/reader.h"
#include "swf/sprite_tags.h"
#include "test_util.h"

namespace {

// A movie of the records (and an End tag), plain or compressed.
Bytes Movie(const std::vector<Bytes>& records, bool compressed) {
    TTestMovie movie(0, 0, 550, 400, 12, true);
    movie.SetVersion(8);
    movie.SetCompressed(compressed);
    for (const Bytes& r : records) movie.GetBodyStream().WriteBuffer(r.data(), static_cast<int64_t>(r.size()));
    movie.GetBodyStream().WriteBuffer(HexBytes("00 00").data(), 2);
    TMemoryStream out;
    movie.SaveToStream(out);
    return out.Bytes();
}

// A budget of which only left units are still free.
std::unique_ptr<TWorkBudget> BudgetLeaving(int64_t left, const std::string& name = "tight.swf") {
    auto budget = std::make_unique<TWorkBudget>(name, 0);
    budget->Charge(budget->Limit() - left);
    return budget;
}

std::unique_ptr<TSWFStreamReader> Read(const Bytes& file) {
    TMemoryStream in(file);
    auto reader = TSWFStreamReader::CreateFromStream(in);
    reader->ParseTags(true, true);
    return reader;
}

void AddNextFrames(TSWFActionList& list, int count) {
    for (int i = 0; i < count; ++i) list.Add(std::make_unique<TSWFActionNextFrame>());
}

}  // namespace

// A record of one byte becomes an object of tens: wherever a movie holds an
// action list, its actions are charged as they are made, and a list the load
// cannot afford is refused before any of them is made.
TEST(LoadBudget, ActionListsAreChargedAndRefusedBeforeTheirActionsAreMade) {
    constexpr int kActions = 30000;
    struct TPlace {
        const char* name;
        std::function<Bytes()> tag;
    };
    const TPlace places[] = {
        {"DoAction",
         [] {
             TSWFDoAction tag;
             AddNextFrames(tag.Actions(), kActions);
             return WriteTagBytes(tag);
         }},
        {"DoInitAction",
         [] {
             TSWFDoInitAction tag;
             tag.SpriteID = 1;
             AddNextFrames(tag.Actions(), kActions);
             return WriteTagBytes(tag);
         }},
        {"DefineButton",
         [] {
             TSWFDefineButton tag;
             tag.ButtonId = 1;
             tag.AddButtonRecord(2, 1, 1);
             AddNextFrames(tag.Actions, kActions);
             return WriteTagBytes(tag);
         }},
        {"DefineButton2 condition",
         [] {
             TSWFDefineButton2 tag;
             tag.ButtonId = 1;
             tag.AddButtonRecord(2, 1, 1);
             AddNextFrames(tag.AddCondAction(0x08), kActions);
             return WriteTagBytes(tag);
         }},
        {"PlaceObject2 clip action",
         [] {
             TSWFPlaceObject2 tag;
             tag.SWFVersion = 8;
             tag.Depth = 1;
             tag.SetCharacterId(2);
             AddNextFrames(tag.GetClipActions().AddActionRecord(kClipEventLoad, 0), kActions);
             return WriteTagBytes(tag);
         }},
    };
    for (const TPlace& place : places) {
        const Bytes tag = place.tag();
        for (const bool compressed : {false, true}) {
            SCOPED_TRACE(std::string(place.name) + (compressed ? ", compressed" : ""));
            const Bytes file = Movie({tag}, compressed);
            {
                TWorkBudget budget("", static_cast<int64_t>(file.size()));
                TWorkBudgetScope scope(budget);
                auto reader = Read(file);
                EXPECT_NE(reader->Tags.at(0)->TagCode, kErrorTagCode);
                EXPECT_GE(budget.Spent(), kActions * static_cast<int64_t>(sizeof(TSWFAction)));
            }
            auto budget = BudgetLeaving(1 << 20);
            TWorkBudgetScope scope(*budget);
            const int64_t before = budget->Spent();
            const TPeakMemory peak;
            try {
                Read(file);
                ADD_FAILURE() << "read";
            } catch (const EWorkBudget& e) {
                EXPECT_NE(std::string(e.what()).find("tight.swf"), std::string::npos) << e.what();
            }
            // Refused at the list: what was spent is the tag and its bytes.
            EXPECT_LE(budget->Spent() - before, static_cast<int64_t>(tag.size()) + 4096);
            EXPECT_LE(peak.Bytes(), 2 * static_cast<int64_t>(tag.size()) + (1 << 20));
        }
    }
}

// The 1,014-byte file of a million actions, scaled (to two million: the
// budget counts what the actions' objects take, some 65 bytes each): a
// compressed movie whose one script holds far more actions than its bytes
// back is refused by its own budget, naming the file, before the actions
// are made.
TEST(LoadBudget, AMillionActionsInAFewBytesAreRefusedNamingTheFile) {
    Bytes script = HexBytes("3F 03");  // DoAction, long header
    const uint32_t length = 2000000 + 1;
    for (int i = 0; i < 4; ++i) script.push_back(static_cast<uint8_t>(length >> (8 * i)));
    script.resize(script.size() + length - 1, 0x04);  // NextFrame
    script.push_back(0);                               // ActionEnd
    const Bytes file = Movie({script}, true);
    ASSERT_LT(file.size(), 4000u);
    const std::string path = TestScratchFolder("tw_load_budget") + "/actions.swf";
    TMemoryStream(file).SaveToFile(path);
    const TPeakMemory peak;
    try {
        TSWFStreamReader reader(path);
        reader.ParseTags(true, true);
        ADD_FAILURE() << "read";
    } catch (const EWorkBudget& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + path + "\""), std::string::npos) << e.what();
    }
    EXPECT_LE(peak.Bytes(), 8 << 20);
}

// A data payload is charged as it is read; in a compressed movie a tag is
// asked for, inflated and read (twice its length), before its body is
// inflated: one DefineBinaryData of zeros that deflate packs a thousand to
// one is refused before it is inflated, naming the file.
TEST(LoadBudget, APayloadIsChargedAndACompressedTagAskedForBeforeItIsInflated) {
    auto binary = [](const Bytes& data) {
        TSWFDefineBinaryData tag;
        tag.CharId = 1;
        tag.SetData(data.data(), static_cast<int32_t>(data.size()));
        return WriteTagBytes(tag);
    };
    // Plain: the payload's bytes are charged as it is read.
    {
        const Bytes file = Movie({HexBytes("40 00"), binary(Bytes(4 << 20, 0x5A))}, false);
        TMemoryStream in(file);  // the caller's, not the load's
        auto budget = BudgetLeaving(3 << 20);
        TWorkBudgetScope scope(*budget);
        std::unique_ptr<TSWFStreamReader> reader;
        EXPECT_THROW(
            {
                reader = TSWFStreamReader::CreateFromStream(in);
                reader->ParseTags(true, true);
            },
            EWorkBudget);
        EXPECT_TRUE(!reader || reader->TagCount() == 0u);  // nothing of a refused movie is left
    }
    // Compressed: refused before the tag's body is inflated.
    {
        const Bytes file = Movie({binary(Bytes(16 << 20, 0))}, true);
        auto budget = BudgetLeaving(20 << 20);
        TWorkBudgetScope scope(*budget);
        const int64_t before = budget->Spent();
        const TPeakMemory peak;
        EXPECT_THROW(Read(file), EWorkBudget);
        EXPECT_LE(budget->Spent() - before, 1 << 20);
        EXPECT_LE(peak.Bytes(), 4 << 20);
    }
    // The file's own bytes: 160 MB of zeros in some 160 KB, deflated as it
    // is made.
    const std::string path = TestScratchFolder("tw_load_budget") + "/binary.swf";
    {
        constexpr uint32_t kSize = 160u << 20;
        TMemoryStream packed;
        {
            TCompressionStream deflater(packed, 9);
            // The frame header, then DefineBinaryData with a long header:
            // character 1, four reserved bytes, the zeros.
            Bytes head = HexBytes("78 00 05 5F 00 00 0F A0 00 00 0C 01 00 FF 15");
            const uint32_t length = kSize + 6;
            for (int i = 0; i < 4; ++i) head.push_back(static_cast<uint8_t>(length >> (8 * i)));
            const Bytes fields = HexBytes("01 00 00 00 00 00");
            head.insert(head.end(), fields.begin(), fields.end());
            deflater.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
            const Bytes zeros(1 << 20, 0);
            for (uint32_t done = 0; done < kSize; done += 1 << 20)
                deflater.WriteBuffer(zeros.data(), static_cast<int64_t>(zeros.size()));
            deflater.WriteBuffer(HexBytes("00 00").data(), 2);
            deflater.Finish();
            const uint32_t fileLength = static_cast<uint32_t>(8 + deflater.BytesIn());
            TMemoryStream file;
            Bytes lead = {'C', 'W', 'S', 10};
            for (int i = 0; i < 4; ++i) lead.push_back(static_cast<uint8_t>(fileLength >> (8 * i)));
            file.WriteBuffer(lead.data(), 8);
            file.WriteBuffer(packed.Memory(), packed.GetSize());
            file.SaveToFile(path);
        }
    }
    const TPeakMemory peak;
    try {
        TSWFStreamReader reader(path);
        reader.ParseTags(true, true);
        ADD_FAILURE() << "read";
    } catch (const EWorkBudget& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + path + "\""), std::string::npos) << e.what();
    }
    EXPECT_LE(peak.Bytes(), 8 << 20);
}

// The body of a compressed movie whose header declares its length is
// inflated into one block of that length: growing it as it comes would take
// it twice over at once and fault its pages in twice.
TEST(LoadBudget, ACompressedBodyIsInflatedIntoOneBlock) {
    Bytes data(12 << 20);
    uint32_t state = 1;
    for (size_t i = 0; i < data.size(); ++i) {
        state = state * 1664525 + 1013904223;
        data[i] = static_cast<uint8_t>((state >> 28) + (i & 0x3F));
    }
    TSWFDefineBinaryData tag;
    tag.CharId = 1;
    tag.SetData(std::move(data));
    const Bytes file = Movie({WriteTagBytes(tag)}, true);
    TMemoryStream in(file);
    const TPeakMemory peak;
    TSWFStreamReader reader;
    reader.LoadFromStream(in);
    const int64_t body = reader.GetBodyStream().GetSize();
    EXPECT_GT(body, 12 << 20);
    EXPECT_LE(peak.Bytes(), body + (1 << 20));
}

// ---------------------------------------------------------------- work a file's bytes multiply

namespace {

// A tag record with a long header.
Bytes LongTag(uint16_t code, const Bytes& body) {
    Bytes out = {static_cast<uint8_t>(code << 6 | 0x3F), static_cast<uint8_t>(code >> 2)};
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Sprites each holding the next, depth of them, the innermost showing a
// frame; made outside in, so that the bytes are written once.
Bytes NestedSprites(int depth) {
    std::vector<uint32_t> sizes(static_cast<size_t>(depth));  // of each level's body
    sizes[0] = 4 + 4;                                          // ShowFrame, End
    for (size_t level = 1; level < sizes.size(); ++level) sizes[level] = 4 + 6 + sizes[level - 1] + 2;
    Bytes out;
    for (size_t level = sizes.size(); level-- > 0;) {
        const Bytes head = LongTag(TagCodes::DefineSprite, {});
        out.insert(out.end(), head.begin(), head.begin() + 2);
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(sizes[level] >> (8 * b)));
        out.insert(out.end(), {1, 0, 1, 0});
    }
    out.insert(out.end(), {0x40, 0, 0, 0});
    out.resize(out.size() + 2 * (sizes.size() - 1), 0);  // the End tags of the outer levels
    return out;
}

// Vertical straight edges of 10 bits each (1 1 0000 0 1 dy:2), a multiple
// of four of them from a byte boundary, and the end record.
Bytes Edges(int edges) {
    TMemoryStream bits;
    TBitsEngine be(bits);
    for (int i = 0; i < 4; ++i) be.WriteBits(0b1100000101, 10);
    be.FlushLastByte(true);
    Bytes out;
    for (int i = 0; i < edges / 4; ++i) out.insert(out.end(), bits.Memory(), bits.Memory() + bits.GetSize());
    out.push_back(0);
    return out;
}

// A DefineFont2 (wide offsets) of count glyphs whose offsets all name one
// glyph of edges straight edges.
Bytes FontOfOneGlyph(uint32_t count, int edges) {
    Bytes body = {1, 0, 0x08, 0, 1, 'A', static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
    const uint32_t first = (count + 1) * 4;
    Bytes glyph = {0x10};  // one fill bit
    const Bytes records = Edges(edges);
    glyph.insert(glyph.end(), records.begin(), records.end());
    const uint32_t codeTable = first + static_cast<uint32_t>(glyph.size());
    for (uint32_t i = 0; i <= count; ++i) {
        const uint32_t offset = i < count ? first : codeTable;
        for (int b = 0; b < 4; ++b) body.push_back(static_cast<uint8_t>(offset >> (8 * b)));
    }
    body.insert(body.end(), glyph.begin(), glyph.end());
    body.insert(body.end(), count, 'a');  // one code a glyph
    return LongTag(TagCodes::DefineFont2, body);
}

// One DefineShape of edges straight edges.
Bytes ShapeOfEdges(int edges) {
    TMemoryStream head;
    TBitsEngine be(head);
    be.WriteWord(1);
    be.WriteRect(TRect{0, 0, 100, 100});
    be.WriteByte(0);  // no fill styles
    be.WriteByte(0);  // no line styles
    be.WriteByte(0);  // no index bits
    Bytes body = head.Bytes();
    const Bytes records = Edges(edges);
    body.insert(body.end(), records.begin(), records.end());
    return LongTag(TagCodes::DefineShape, body);
}

// A DoAction of records, each an action of code with body.
Bytes ScriptOf(int records, uint8_t code, const Bytes& body) {
    Bytes script;
    for (int i = 0; i < records; ++i) {
        script.insert(script.end(), {code, static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8)});
        script.insert(script.end(), body.begin(), body.end());
    }
    script.push_back(0);
    return LongTag(TagCodes::DoAction, script);
}

// Every road of the library that a movie's bytes take: read, checked for
// damage, parsed, copied, written back, saved in its XML form and loaded
// again from it. Returns the parsed reader (null when refused by its budget).
std::unique_ptr<TSWFStreamReader> TakeEveryRoad(const Bytes& file) {
    try {
        TMemoryStream in(file);
        auto reader = TSWFStreamReader::CreateFromStream(in);
        reader->FindDamage();
        reader->ParseTags(true, true);
        for (const auto& info : reader->Tags)
            if (info->Object) CloneTag(*info->Object);
        reader->MakeStream();
        TMemoryStream out;
        reader->SaveToStream(out);
        reader->Settings.Options = 0;
        TXmlDocument doc;
        reader->SaveToXml(doc.Root());
        TSWFStreamReader again;
        again.LoadFromXml(doc.Root(), true);
        again.MakeStream();
        EXPECT_EQ(again.GetBodyStream().Bytes(), reader->GetBodyStream().Bytes());
        return reader;
    } catch (const EWorkBudget&) {
        return nullptr;
    }
}

}  // namespace

// A file's bytes must not multiply the work its roads do: an offset that
// names a glyph again shares it, sprites nest no deeper than producers
// write them (and are walked without recursion where the file decides the
// depth), and the objects that records make (shape records, pushed values,
// pooled texts) are charged as what they are, not as the bytes they came
// from. Each file takes every road in less than 128 MB, or is refused.
TEST(LoadBudget, WorkThatAFilesBytesMultiplyStaysBounded) {
    const std::string kinds = std::string(TW_SHARED_DIR) + "/reference-files/bad-input/kinds-11/";
    struct TCase {
        const char* name;
        std::function<Bytes()> file;
        bool refused;
        std::function<void(TSWFStreamReader&)> check;
    };
    auto fromKinds = [&kinds](const char* name) {
        return [path = kinds + name] { return ReadFileBytes(path); };
    };
    auto glyphsShared = [](TSWFStreamReader& reader) {
        auto& font = dynamic_cast<TSWFDefineFont2&>(*reader.Tags.at(0)->Object);
        ASSERT_EQ(font.GlyphShapeTable.size(), 65535u);
        EXPECT_EQ(font.GlyphShapeTable.front().get(), font.GlyphShapeTable.back().get());
    };
    auto deepestKeptRaw = [](TSWFStreamReader& reader) {
        const TSWFObject* sprite = reader.Tags.at(0)->Object;
        int depth = 1;
        while (sprite->ChildTags() && sprite->ChildTags()->front()->TagCode == TagCodes::DefineSprite) {
            sprite = sprite->ChildTags()->front().get();
            ++depth;
        }
        EXPECT_EQ(depth, TSWFDefineSprite::kMaxNesting);
        EXPECT_EQ(sprite->ChildTags()->front()->TagCode, kErrorTagCode);
    };
    const TCase cases[] = {
        {"kinds-11 font of 65,535 offsets naming one glyph", fromKinds("swf-font2-65535-offsets-one-glyph.swf"),
         false, glyphsShared},
        {"font of 65,535 offsets naming one glyph of 20,000 edges", [] { return Movie({FontOfOneGlyph(65535, 20000)}, true); },
         false, glyphsShared},
        {"kinds-11 sprites nested 12,000 deep", fromKinds("swf-sprites-nested-12000.swf"), false, deepestKeptRaw},
        {"sprites nested 20,000 deep", [] { return Movie({NestedSprites(20000)}, true); }, false, deepestKeptRaw},
        {"sprites nested as deep as they may", [] { return Movie({NestedSprites(TSWFDefineSprite::kMaxNesting)}, false); },
         false,
         [](TSWFStreamReader& reader) { EXPECT_NE(reader.Tags.at(0)->TagCode, kErrorTagCode); }},
        {"a shape of 3 M edges", [] { return Movie({ShapeOfEdges(3000000)}, true); }, true, nullptr},
        {"kinds-11 300 pushes of 65,535 nulls", fromKinds("swf-300-pushes-of-65535-nulls.swf"), true, nullptr},
        {"300 constant pools of 65,533 empty texts",
         [] {
             Bytes pool = {0xFD, 0xFF};
             pool.resize(2 + 65533, 0);
             return Movie({ScriptOf(300, 0x88, pool)}, true);
         },
         true, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.file();
        const TPeakMemory peak;
        std::unique_ptr<TSWFStreamReader> reader = TakeEveryRoad(file);
        EXPECT_LT(peak.Bytes(), 128 << 20);
        EXPECT_EQ(reader == nullptr, c.refused);
        if (reader && c.check) c.check(*reader);
    }
}

// An edge of ten bits is an object of tens of bytes: shape records (of a
// shape, a morph shape or a glyph) are charged as they are made, and a
// shape of more than the load has left is refused before they are made,
// naming the file.
TEST(LoadBudget, ShapeRecordsAreChargedAsTheyAreMade) {
    const Bytes file = Movie({ShapeOfEdges(100000)}, true);
    {
        TWorkBudget budget("", static_cast<int64_t>(file.size()));
        TWorkBudgetScope scope(budget);
        auto reader = Read(file);
        ASSERT_NE(reader->Tags.at(0)->TagCode, kErrorTagCode);
        EXPECT_GE(budget.Spent(), 100000 * static_cast<int64_t>(sizeof(TSWFStraightEdgeRecord)));
    }
    auto budget = BudgetLeaving(2 << 20);
    TWorkBudgetScope scope(*budget);
    const TPeakMemory peak;
    try {
        Read(file);
        ADD_FAILURE() << "read";
    } catch (const EWorkBudget& e) {
        EXPECT_NE(std::string(e.what()).find("tight.swf"), std::string::npos) << e.what();
    }
    EXPECT_LE(peak.Bytes(), 1 << 20);
}

// An ABC string of one byte is an object of tens, and an element of the XML
// form more: a DoABC of 2^22 empty strings (4 MB, a few kilobytes
// compressed) is refused by its movie's budget on the way to the XML form,
// read with its actions or kept as bytes and parsed for the document.
TEST(LoadBudget, AnAbcPoolIsChargedOnEveryRoadToTheXmlForm) {
    constexpr uint32_t kStrings = 1u << 22;
    Bytes abc = {16, 0, 46, 0, 0, 0, 0};  // version, no integers, unsigned integers or doubles
    uint32_t count = kStrings + 1;  // as an EncodedU32
    for (; count >= 0x80; count >>= 7) abc.push_back(static_cast<uint8_t>(count | 0x80));
    abc.push_back(static_cast<uint8_t>(count));
    abc.resize(abc.size() + kStrings, 0);
    abc.resize(abc.size() + 7, 0);  // the other pools and tables empty
    Bytes body = {1, 0, 0, 0, 0};      // lazy, no name
    body.insert(body.end(), abc.begin(), abc.end());
    const Bytes file = Movie({LongTag(TagCodes::DoABC, body)}, true);
    ASSERT_LT(file.size(), 16000u);
    for (const bool parseActions : {true, false}) {
        SCOPED_TRACE(parseActions ? "read with its actions" : "kept as bytes");
        const TPeakMemory peak;
        try {
            TMemoryStream in(file);
            auto reader = TSWFStreamReader::CreateFromStream(in);
            reader->ParseTags(true, parseActions);
            reader->Settings.Options = 0;
            TXmlDocument doc;
            reader->SaveToXml(doc.Root());
            ADD_FAILURE() << "saved";
        } catch (const EWorkBudget&) {
        }
        EXPECT_LT(peak.Bytes(), 128 << 20);
    }
}
