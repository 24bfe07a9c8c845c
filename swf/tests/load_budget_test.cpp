// What a movie's load costs (platform/work_budget.h): every place an action
// list is read, data payloads, and the tags of a compressed body are charged
// to the load's budget and refused before the work when it cannot afford
// them; the body of a compressed movie is inflated into one block.
#include <gtest/gtest.h>

#include <functional>

#include "platform/testing/peak_memory.h"
#include "platform/testing/test_support.h"
#include "platform/work_budget.h"
#include "platform/zstream.h"
#include "swf/actions_swf4.h"
#include "swf/bitmap_tags.h"
#include "swf/button_tags.h"
#include "swf/display_tags.h"
#include "swf/do_action.h"
#include "swf/reader.h"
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

// The 1,014-byte file of a million actions, scaled: a compressed movie whose
// one script holds far more actions than its bytes back is refused by its own
// budget, naming the file, before the actions are made.
TEST(LoadBudget, AMillionActionsInAFewBytesAreRefusedNamingTheFile) {
    Bytes script = HexBytes("3F 03");  // DoAction, long header
    const uint32_t length = 1500000 + 1;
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
