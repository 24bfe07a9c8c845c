/*
 * Exercises SWF action records as typed objects, as bytes, as XML elements and inside the DoAction
 * tags that carry them. Blocks are built from objects or hex, written, read back and compared byte
 * for byte, so a lost or reordered field shows up as a difference. Jump offsets and block sizes
 * can be set by hand or measured from marker entries in the action list, and a marker adds no
 * bytes of its own. A tag splits its block into single actions when SetParseActions(true) was
 * called before the read; otherwise it keeps one raw byte-code action. The tests on damaged input
 * ask that the bytes settle after one write.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <unistd.h>

#include "actions_fixture.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "swf/actions_swf4.h"
#include "swf/actions_swf5.h"
#include "swf/do_action.h"
#include "swf/names.h"
#include "test_util.h"

namespace fs = std::filesystem;
using actions_fixture::BuildScript;

namespace {

// Joins the parts in order, so an expected record can mix hex with strings spelled as text.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Gives the text as a record stores it: its bytes and a closing 0. Str("x") is 78 00.
Bytes Str(const std::string& text) {
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}

// Writes one action with no list around it. There are no marker positions to measure from here,
// which is why the vectors below give their branch and block sizes by hand.
Bytes RecordBytes(TSWFAction& action) {
    TMemoryStream out;
    TBitsEngine be(out);
    action.WriteAction(be);
    return out.Bytes();
}

// Writes the entries one after another and adds no ActionEnd. A tag's body does end with one, so
// the same Stop is "07" here and "07 00" from WriteBodyBytes.
Bytes ListBytes(const TSWFActionList& list) {
    TMemoryStream out;
    TBitsEngine be(out);
    for (const auto& action : list) action->WriteAction(be);
    return out.Bytes();
}

// Reads records as a block, with the ActionEnd that closes every block.
void ReadList(const Bytes& records, TSWFActionList& list) {
    Bytes block = records;
    block.push_back(0);
    TMemoryStream in(block);
    TBitsEngine be(in);
    // The size passed in counts the 0 appended above. The reader has to consume that byte too, or
    // the position check that follows fails.
    ReadActionList(be, list, static_cast<int64_t>(block.size()));
    EXPECT_EQ(in.GetPosition(), in.GetSize());
}

// The action's fields as its XML form shows them, without the marker labels
// (a record read alone has its targets outside the block).
std::string FieldsOf(TSWFAction& action) {
    TXmlDocument doc;
    TXmlNode element = SaveToXmlChild(action, doc.Root().AddChild("r"));
    // The four names are tried on whatever action comes in, so one loop serves branches, single
    // blocks and Try with its three labels.
    for (const char* name : {"Label", "TryLabel", "CatchLabel", "FinallyLabel"}) element.Raw().remove_attribute(name);
    return doc.SaveToString();
}

// Renders a list as one line for comparison: a marker as its label in brackets, any other action
// as its name and a space. A jump over Play to the end gives "Jump Play [label 1]".
std::string Labels(const TSWFActionList& list) {
    std::string out;
    for (const auto& action : list)
        if (auto* marker = dynamic_cast<const TSWFOffsetMarker*>(action.get())) out += "[" + marker->Label + "]";
        else out += ActionCodeToName(action->ActionCode, false) + " ";
    return out;
}

// Returns a builder instead of an action because the table is filled from an initializer list,
// which copies its elements, and a unique_ptr cannot be copied. With no fill function the action
// keeps its constructor's values.
template <class T>
std::function<std::unique_ptr<TSWFAction>()> Make(std::function<void(T&)> fill = nullptr) {
    return [fill] {
        auto action = std::make_unique<T>();
        if (fill) fill(*action);
        return std::unique_ptr<TSWFAction>(std::move(action));
    };
}

// One action in both forms: build makes a fresh object on each call, record is the complete record
// with code and length, and version is what RequiredVersion() must report for it.
struct Vector {
    const char* name;
    int version;
    std::function<std::unique_ptr<TSWFAction>()> build;
    Bytes record;
};

// Codes from 0x80 up are followed by a 16-bit length, low byte first; lower codes are a single
// byte. A Push takes its version from its values: text with a float needs 4, while an integer, a
// double or a constant reference raises it to 5. In GetURL2 the flags share a byte with the
// method: 0x80 + 2 = 82 for variables by POST, 0x40 + 1 = 41 for a target by GET.
std::vector<Vector> Vectors() {
    // The first length, 0x13 = 19, is 1 type byte, 12 letters and their 0, then 1 type byte and a
    // 4-byte integer. The double after it is stored high half first: 1.0 is 3FF00000 00000000, and
    // each half is written low byte first.
    return {
        {"Push text and int", 5,
         Make<TSWFActionPush>([](auto& a) { a.AddValue("ParamsDefine"), a.AddValue(3); }),
         HexBytes("96 13 00 00 50 61 72 61 6D 73 44 65 66 69 6E 65 00 07 03 00 00 00")},
        {"Push double 1.0", 5, Make<TSWFActionPush>([](auto& a) { a.AddValue(1.0); }),
         HexBytes("96 09 00 06 00 00 F0 3F 00 00 00 00")},
        {"Push texts and floats", 4, Make<TSWFActionPush>([](auto& a) { a.AddValue("a"), a.AddValue(0.5f); }),
         HexBytes("96 08 00 00 61 00 01 00 00 00 3F")},
        {"Push null undefined bool reg const8 const16", 5, Make<TSWFActionPush>([](auto& a) {
             // Null and undefined are a type byte alone, the boolean, register and 8-bit constant
             // take one byte more, and the 16-bit constant two: 1 + 1 + 2 + 2 + 2 + 3 = 11 = 0B.
             a.AddValue(TPushValue::Null()), a.AddValue(TPushValue::Undefined()), a.AddValue(true);
             a.AddValue(TPushValue::Register(1)), a.AddValue(TPushValue::Constant8(0));
             a.AddValue(TPushValue::Constant16(0x0102));
         }),
         HexBytes("96 0B 00 02 03 05 01 04 01 08 00 09 02 01")},
        {"ConstantPool", 5,
         Make<TSWFActionConstantPool>([](auto& a) { a.Constants = {"ParamsDefine", "x"}; }),
         Cat({HexBytes("88 11 00 02 00"), Str("ParamsDefine"), Str("x")})},
        {"GetURL2 load variables, POST", 4,
         Make<TSWFActionGetURL2>([](auto& a) { a.LoadVariablesFlag = true, a.SendVarsMethod = 2; }),
         HexBytes("9A 01 00 82")},
        {"GetURL2 load target, GET", 4,
         Make<TSWFActionGetURL2>([](auto& a) { a.LoadTargetFlag = true, a.SendVarsMethod = 1; }),
         HexBytes("9A 01 00 41")},
        {"GotoFrame2 play", 4, Make<TSWFActionGotoFrame2>([](auto& a) { a.PlayFlag = true; }),
         HexBytes("9F 01 00 01")},
        {"GotoFrame2 scene bias", 4,
         Make<TSWFActionGotoFrame2>([](auto& a) { a.SceneBiasFlag = true, a.SceneBias = 0x0203; }),
         HexBytes("9F 03 00 02 03 02")},
        {"Call", 4, Make<TSWFActionCall>(), HexBytes("9E 00 00")},
        {"WaitForFrame2 keeps its skip count", 4, Make<TSWFActionWaitForFrame2>([](auto& a) { a.SkipCount = 3; }),
         HexBytes("8D 01 00 03")},
        {"Try catch in register 1", 7, Make<TSWFActionTry>([](auto& a) {
             // Flag byte 05 is 1 for the catch block plus 4 for the catch register. The body is 8
             // bytes: flags, three 16-bit sizes and one register byte.
             a.CatchBlockFlag = a.CatchInRegisterFlag = true, a.CatchRegister = 1;
             a.SetTrySize(4), a.SetCatchSize(2), a.SetFinallySize(0);
         }),
         HexBytes("8F 08 00 05 04 00 02 00 00 00 01")},
        {"Try catch named, finally", 7, Make<TSWFActionTry>([](auto& a) {
             // With the register flag clear, a name takes the place of the register byte, so the
             // body grows to 1 + 6 + 2 = 9. Flags are 1 for catch plus 2 for finally = 03.
             a.CatchBlockFlag = a.FinallyBlockFlag = true, a.CatchName = "e";
             a.SetTrySize(1), a.SetCatchSize(2), a.SetFinallySize(3);
         }),
         HexBytes("8F 09 00 03 01 00 02 00 03 00 65 00")},
        {"DefineFunction2 PreloadThis and PreloadGlobal", 7, Make<TSWFActionDefineFunction2>([](auto& a) {
             // The two preload flags fall into different bytes of the 16-bit flag field, hence 01
             // 01. A mix-up of the two bytes would not show here, but a flag put on another bit
             // would.
             a.FunctionName = "f", a.RegisterCount = 3, a.PreloadThis = a.PreloadGlobal = true;
             // A parameter is written register first, then its name: 02 70 00.
             a.AddParam("p", 2);
             // The code size counts the actions that follow the record and is not part of the
             // record's own length: 0C covers name 2, count 2, registers 1, flags 2, parameter 3
             // and this field 2.
             a.SetCodeSize(5);
         }),
         HexBytes("8E 0C 00 66 00 01 00 03 01 01 02 70 00 05 00")},
        {"DefineFunction", 5, Make<TSWFActionDefineFunction>([](auto& a) {
             // Unlike DefineFunction2, the parameters are bare names with no registers. The length
             // is 2 + 2 + 4 + 2 = 10 = 0A, and 0x0102 ends the record as 02 01.
             a.FunctionName = "g", a.Params = {"a", "b"};
             a.SetCodeSize(0x0102);
         }),
         HexBytes("9B 0A 00 67 00 02 00 61 00 62 00 02 01")},
        {"With", 5, Make<TSWFActionWith>([](auto& a) { a.SetBlockSize(7); }), HexBytes("94 02 00 07 00")},
        {"StoreRegister", 5, Make<TSWFActionStoreRegister>([](auto& a) { a.RegisterNumber = 3; }),
         HexBytes("87 01 00 03")},
        {"GotoFrame", 3, Make<TSWFActionGotoFrame>([](auto& a) { a.Frame = 0x0105; }), HexBytes("81 02 00 05 01")},
        {"GetURL", 3, Make<TSWFActionGetUrl>([](auto& a) { a.URL = "u", a.Target = "_t"; }),
         HexBytes("83 05 00 75 00 5F 74 00")},
        {"WaitForFrame", 3, Make<TSWFActionWaitForFrame>([](auto& a) { a.Frame = 2, a.SkipCount = 1; }),
         HexBytes("8A 03 00 02 00 01")},
        {"SetTarget", 3, Make<TSWFActionSetTarget>([](auto& a) { a.TargetName = "m"; }), HexBytes("8B 02 00 6D 00")},
        {"GoToLabel", 3, Make<TSWFActionGoToLabel>([](auto& a) { a.Label = "L"; }), HexBytes("8C 02 00 4C 00")},
        {"Play", 3, Make<TSWFActionPlay>(), HexBytes("06")},
        {"Trace", 4, Make<TSWFActionTrace>(), HexBytes("26")},
        {"Equals2", 5, Make<TSWFActionEquals2>(), HexBytes("49")},
        {"StrictEquals", 6, Make<TSWFActionStrictEquals>(), HexBytes("66")},
        {"Throw", 7, Make<TSWFActionThrow>(), HexBytes("2A")},
    };
}

}  // namespace

// Takes each vector from object to bytes, from bytes to object, and through a field copy. The
// expected hex stays the reference at each step, so an error made alike in writer and reader
// cannot cancel out.
TEST(ActionRecords, VectorsBothWays) {
    for (const Vector& v : Vectors()) {
        SCOPED_TRACE(v.name);
        auto built = v.build();
        EXPECT_EQ(ToHex(RecordBytes(*built)), ToHex(v.record));
        EXPECT_EQ(built->RequiredVersion(), v.version);
        // The size function works without writing, so it is held against the true record length,
        // header included.
        EXPECT_EQ(ActionRecordSize(*built), v.record.size());

        TSWFActionList list;
        ReadList(v.record, list);
        // Stops here on a wrong count because the next line dereferences entry 0. A count of 1
        // also shows that the end byte is not kept as an action, and that a size reaching past the
        // block, such as the 7 of With, places no marker.
        ASSERT_EQ(list.Count(), 1u) << Labels(list);
        TSWFAction& read = *list.GetAction(0);
        EXPECT_EQ(read.ActionCode, built->ActionCode);
        EXPECT_EQ(FieldsOf(read), FieldsOf(*built));
        EXPECT_EQ(ToHex(RecordBytes(read)), ToHex(v.record));

        // The copy starts as an empty action of the same code and has no list, so the sizes it
        // writes must have come across with the fields.
        auto copy = CreateActionByCode(read.ActionCode);
        copy->CopyFieldsFrom(read);
        EXPECT_EQ(ToHex(RecordBytes(*copy)), ToHex(v.record));
    }
}

TEST(ActionRecords, FactoryCoversTheNameTable) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int code = 0; code < 256; ++code) {
        auto action = CreateActionByCode(static_cast<uint8_t>(code));
        // Compares in both directions: a named code without a class fails, and so does a class
        // whose code has no name.
        EXPECT_EQ(action != nullptr, IsKnownActionCode(static_cast<uint8_t>(code))) << code;
        if (action) {
            EXPECT_EQ(action->ActionCode, code);
        }
    }
    // The loop would pass if factory and name table were wrong together, so one unassigned code is
    // checked against a fixed answer.
    EXPECT_EQ(CreateActionByCode(0x16), nullptr);
    EXPECT_NE(dynamic_cast<TSWFDoAction*>(CreateTagByCode(12).get()), nullptr);
    auto init = CreateTagByCode(59);
    ASSERT_NE(dynamic_cast<TSWFDoInitAction*>(init.get()), nullptr);
    // The right class is not enough, since the code is what identifies the tag when it is written.
    EXPECT_EQ(init->TagCode, 59);
}

TEST(ActionRecords, PushReadKeepsTypesAndValues) {
    // Register 1 and constant 0 stay what they were; type 5 reads as an
    // integer; a type byte with no meaning is kept and written back.
    Bytes record = HexBytes("96 0C 00 04 01 08 00 05 01 0B 07 FF FF FF FF");
    TSWFActionList list;
    ReadList(record, list);
    auto* push = dynamic_cast<TSWFActionPush*>(list.GetAction(0));
    ASSERT_NE(push, nullptr);
    // The 12 body bytes split as 04 01, 08 00, 05 01, 0B and 07 with four FF bytes. The unknown
    // type 0B takes no value bytes, so reading goes on with the next byte as a type.
    ASSERT_EQ(push->GetValueCount(), 5u);
    EXPECT_EQ(push->GetValueInfo(0).ValueType, kPushRegister);
    EXPECT_EQ(push->GetValue(0).AsInteger(), 1);
    EXPECT_EQ(push->GetValueInfo(1).ValueType, kPushConstant8);
    EXPECT_EQ(push->GetValue(1).AsInteger(), 0);
    EXPECT_EQ(push->GetValue(2).AsInteger(), 1);
    EXPECT_EQ(push->GetValueInfo(3).ValueType, 0x0B);
    // The four bytes are a signed 32-bit integer, so FF FF FF FF is -1 and not 4294967295.
    EXPECT_EQ(push->GetValue(4).AsInteger(), -1);
    EXPECT_EQ(ToHex(RecordBytes(*push)), ToHex(record));

    // The texts that stand for null and undefined.
    TSWFActionPush built;
    // These two texts do not become string values. Each turns into a type byte alone, 02 for null
    // and 03 for undefined, and a default TPushValue is written as undefined as well.
    built.AddValue("FlashVar_null");
    built.AddValue("FlashVar_undefined");
    built.AddValue(TPushValue());
    EXPECT_EQ(ToHex(RecordBytes(built)), "96 03 00 02 03 03");
    EXPECT_EQ(built.GetValue(0).AsString(), "null");
}

TEST(ActionRecords, GetUrlWritesUtf8AndReadsBytes) {
    TSWFActionGetUrl url;
    url.URL = "caf\xE9";
    url.Target = "\xE9";
    Bytes record = RecordBytes(url);
    // The URL's E9 is widened to C3 A9 while the same character in Target stays one byte. The
    // length is therefore 6 for the URL with its 0 and 2 for the target, 8 in all.
    EXPECT_EQ(ToHex(record), "83 08 00 63 61 66 C3 A9 00 E9 00");
    TSWFActionList list;
    ReadList(record, list);
    auto* read = dynamic_cast<TSWFActionGetUrl*>(list.GetAction(0));
    ASSERT_NE(read, nullptr);
    // Reading does not turn the UTF-8 back, so the field now holds one byte more than the one that
    // was written.
    EXPECT_EQ(read->URL, "caf\xC3\xA9");
    EXPECT_EQ(read->Target, "\xE9");
}

TEST(ActionRecords, LongConstantPoolWrapsItsLength) {
    // More than 64 KB of constants: the length field holds the size modulo
    // 65536, and the pool is read back by its count.
    TSWFDoAction tag;
    // The list takes ownership of the action. The reference is used again near the end of the
    // test, so the tag has to stay alive until then.
    auto& pool = *tag.Actions().Add(std::make_unique<TSWFActionConstantPool>());
    // Each string is 99 letters and a closing 0, 100 bytes. There are just 26 different texts
    // among the 700, so the pool must also keep duplicates in place.
    for (int i = 0; i < 700; ++i) pool.Constants.push_back(std::string(99, static_cast<char>('a' + i % 26)));
    tag.Actions().Add(std::make_unique<TSWFActionStop>());
    Bytes body = WriteBodyBytes(tag);
    // In order: record header 3, constant count 2, the strings, then Stop and ActionEnd.
    ASSERT_EQ(body.size(), 3u + 2 + 700 * 100 + 2);
    // 70002 does not fit in 16 bits, so the field holds 70002 - 65536 = 4466.
    EXPECT_EQ(body[1] | body[2] << 8, (2 + 700 * 100) & 0xFFFF);
    TSWFDoAction read;
    read.SetParseActions(true);
    ReadBodyBytes(read, body);
    // A reader that trusted the length would resume 4466 bytes in, in the middle of a string.
    // Finding just the pool and Stop shows that it resumed at the true end.
    ASSERT_EQ(read.Actions().Count(), 2u);
    auto* readPool = dynamic_cast<TSWFActionConstantPool*>(read.Actions().GetAction(0));
    ASSERT_NE(readPool, nullptr);
    EXPECT_EQ(readPool->Constants, pool.Constants);
    EXPECT_EQ(WriteBodyBytes(read), body);
}

TEST(ActionRecords, FindsTheEndOfABlock) {
    // Play, a record whose body holds a 0 byte, Stop, ActionEnd, then more.
    TMemoryStream in(HexBytes("AA 06 81 02 00 00 00 07 00 06"));
    // The search begins at the current position and not at 0, so the AA in front must not be taken
    // for an action code.
    in.SetPosition(1);
    TBitsEngine be(in);
    // The 0 bytes at 4 to 6 belong to the record that starts at 2 and are skipped with it. The
    // ActionEnd is at 8, and the result is the position just after it.
    EXPECT_EQ(FindActionListEnd(be), 9);
    // The search only looks ahead: the stream is put back, so the caller can read the block from
    // the same place.
    EXPECT_EQ(in.GetPosition(), 1);
    // No ActionEnd, or a length running past the stream: the start.
    TMemoryStream open(HexBytes("06 96 09 00 00"));
    TBitsEngine openEngine(open);
    EXPECT_EQ(FindActionListEnd(openEngine), 0);
}

TEST(ActionRecords, ByteCodeHexText) {
    TSWFActionByteCode raw;
    raw.Data = {0x0A, 0xFF};
    EXPECT_EQ(raw.GetHexText(), "0AFF");
    // Lower-case digits are accepted, and a last digit without a partner is dropped: 0a, ff, and
    // the 1 is ignored.
    raw.SetHexText("0aff1");
    EXPECT_EQ(raw.Data, (Bytes{0x0A, 0xFF}));
    EXPECT_THROW(raw.SetHexText("zz"), EConvertError);
    raw.SetHexText("");
    EXPECT_TRUE(raw.Data.empty());
}

// ---------------------------------------------------------------- markers

TEST(ActionMarkers, OffsetsComeFromMarkerPositions) {
    // L: Play; Jump L (backward); If M (forward); Stop; M:
    TSWFActionList list;
    // The jump is created before it enters the list, because its target marker has to be added
    // first to stand ahead of it.
    auto back = std::make_unique<TSWFActionJump>();
    list.AddMarker(back->GetLabel());
    list.Add(std::make_unique<TSWFActionPlay>());
    list.Add(std::move(back));
    auto& ahead = *list.Add(std::make_unique<TSWFActionIf>());
    // This target comes after its branch, so Backward is cleared before the list is written. The
    // Jump above, whose target comes earlier, leaves the flag as it is.
    ahead.GetLabel().Backward = false;
    list.Add(std::make_unique<TSWFActionStop>());
    list.AddMarker(ahead.GetLabel());
    // Jump: -(1 + 5) = -6 = FA FF; If: over the Stop, 1.
    EXPECT_EQ(ToHex(ListBytes(list)), "06 99 02 00 FA FF 9D 02 00 01 00 07");
    // A second write gives the same bytes.
    EXPECT_EQ(ToHex(ListBytes(list)), "06 99 02 00 FA FF 9D 02 00 01 00 07");

    // A branch is signed: one over 40000 bytes cannot be written.
    TSWFActionList far;
    auto& jump = *far.Add(std::make_unique<TSWFActionJump>());
    jump.GetLabel().Backward = false;
    // The push body is 1 + 40000 + 1 = 40002 bytes and fits its unsigned 16-bit length, so the
    // write can fail on the jump alone. Its offset would be 40005, above the signed limit of
    // 32767.
    far.Add(std::make_unique<TSWFActionPush>())->AddValue(std::string(40000, 'x'));
    far.AddMarker(jump.GetLabel());
    EXPECT_THROW(ListBytes(far), EWriteError);

    // With, DefineFunction2 and Try measure their blocks from markers too.
    TSWFActionList blocks;
    auto& with = *blocks.Add(std::make_unique<TSWFActionWith>());
    blocks.Add(std::make_unique<TSWFActionPlay>());
    blocks.AddMarker(with.GetLabel());
    auto& block = *blocks.Add(std::make_unique<TSWFActionTry>());
    block.CatchBlockFlag = block.CatchInRegisterFlag = true;
    block.CatchRegister = 1;
    blocks.Add(std::make_unique<TSWFActionPlay>());
    blocks.Add(std::make_unique<TSWFActionStop>());
    // Each marker closes one block, and the next block is measured from there. Try covers Play and
    // Stop, 2 bytes; catch runs from this marker to the next, the 5 bytes of GotoFrame. The
    // finally block has no marker and its size is written as 0.
    blocks.AddMarker(block.GetTryLabel());
    blocks.Add(std::make_unique<TSWFActionGotoFrame>());
    blocks.AddMarker(block.GetCatchLabel());
    EXPECT_EQ(ToHex(ListBytes(blocks)),
              "94 02 00 01 00 06 "
              "8F 08 00 05 02 00 05 00 00 00 01 06 07 81 02 00 00 00");
}

// Offsets count from the end of the branch, so FB FF = -5 lands on the first byte of the 5-byte
// Jump itself. In the case with one counter, the first offset 0B = 11 skips the whole Try record,
// 3 + 8 bytes, and takes label 1; Try takes 2 for its three markers, and the last Jump takes 3.
// Across unknown codes, 5 is 1 byte for 16 and 4 for A0 with its body.
TEST(ActionMarkers, ReadingPlacesLabelledMarkers) {
    struct Case {
        const char* name;
        Bytes block;
        // The expected text in the form Labels() gives. Where two branches share a target, the
        // marker of the later branch stands first, as in "[label 2][label 1]Stop".
        const char* labels;
    } cases[] = {
        {"offset 0 gets no marker", HexBytes("99 02 00 00 00 06"), "Jump Play "},
        {"jump to its own first byte", HexBytes("06 99 02 00 FB FF 07"), "Play [label 1]Jump Stop "},
        {"two branches to one target", HexBytes("99 02 00 06 00 9D 02 00 01 00 06 07"),
         "Jump If Play [label 2][label 1]Stop "},
        {"one counter for labels and try blocks",
         HexBytes("99 02 00 0B 00 8F 08 00 07 01 00 01 00 01 00 01 06 07 06 99 02 00 FB FF"),
         "Jump Try [label 1]Play [Try 2]Stop [Catch 2]Play [Finally 2][label 3]Jump "},
        {"jump to the end", HexBytes("99 02 00 01 00 06"), "Jump Play [label 1]"},
        {"into an instruction", HexBytes("99 02 00 01 00 81 02 00 01 00"), "Jump GotoFrame "},
        {"past the end", HexBytes("99 02 00 09 00 06"), "Jump Play "},
        {"before the start", HexBytes("06 99 02 00 F0 FF"), "Play Jump "},
        {"across unknown codes", HexBytes("99 02 00 05 00 16 A0 01 00 FF 06"), "Jump ByteCode ByteCode [label 1]Play "},
        {"code after an inner ActionEnd", HexBytes("99 02 00 01 00 00 06"), "Jump ByteCode [label 1]Play "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSWFActionList list;
        ReadList(c.block, list);
        EXPECT_EQ(Labels(list), c.labels);
        // The offsets are kept as read, whatever they point at.
        EXPECT_EQ(ToHex(ListBytes(list)), ToHex(c.block));
    }
    // Looks closer at the case where the offset points between the bytes of GotoFrame. No marker
    // enters the list, but the jump still has a marker object.
    TSWFActionList list;
    ReadList(HexBytes("99 02 00 01 00 81 02 00 01 00"), list);
    auto* jump = dynamic_cast<TSWFActionJump*>(list.GetAction(0));
    ASSERT_TRUE(jump && jump->LabelMarker.Get());
    // The unplaced marker's label carries the offset as read, and Placed tells it apart from a
    // marker that stands in the list.
    EXPECT_EQ(jump->LabelMarker.Get()->Label, "Error Size offset: 1");
    EXPECT_FALSE(jump->LabelMarker.Get()->Placed);
}

TEST(ActionMarkers, CopiesKeepTheirTargets) {
    auto tag = BuildScript();
    Bytes original = WriteBodyBytes(*tag);
    TSWFDoAction copy;
    copy.CopyFieldsFrom(*tag);
    EXPECT_EQ(WriteBodyBytes(copy), original);

    // A copy of a list that was read keeps its labels in the XML form.
    TSWFDoAction read;
    // Has to come before the read. Without it the block would arrive as one raw action, with no
    // branches to label.
    read.SetParseActions(true);
    ReadBodyBytes(read, original);
    TSWFDoAction readCopy;
    readCopy.CopyFieldsFrom(read);
    TXmlDocument doc;
    TXMLReadWriteSettings settings;
    // Without the external-actions option the actions are saved as children of the element, so
    // this test needs no folder.
    settings.Options = 0;
    TXmlNode element = doc.Root().AddChild("DoAction");
    readCopy.SaveToXml(element, settings);
    TSWFDoAction loaded;
    loaded.LoadFromXml(element, settings);
    EXPECT_EQ(ToHex(WriteBodyBytes(loaded)), ToHex(original));

    // A Try that uses markers stays so when copied alone.
    TSWFActionTry block;
    // Called for its effect alone, the result is dropped: asking for the label is what ties this
    // Try to markers.
    block.GetTryLabel();
    TSWFActionTry single;
    single.CopyFieldsFrom(block);
    EXPECT_FALSE(single.SizesGiven);
}

// ---------------------------------------------------------------- XML

TEST(ActionXml, BuiltBlockRoundTripsThroughXml) {
    auto tag = BuildScript();
    Bytes original = WriteBodyBytes(*tag);

    TSWFDoAction read;
    read.SetParseActions(true);
    ReadBodyBytes(read, original);
    // Checked before XML comes into play, so a failure of the later comparison points at saving or
    // loading and not at the byte reader.
    EXPECT_EQ(ToHex(WriteBodyBytes(read)), ToHex(original));

    TXmlDocument doc;
    TXMLReadWriteSettings settings;
    settings.Options = 0;
    TXmlNode element = doc.Root().AddChild("DoAction");
    read.SaveToXml(element, settings);
    // Through text, as a file would carry it.
    TXmlDocument reparsed;
    reparsed.LoadFromString(doc.SaveToString());
    TSWFDoAction loaded;
    loaded.LoadFromXml(reparsed.DocumentElement(), settings);
    EXPECT_EQ(ToHex(WriteBodyBytes(loaded)), ToHex(original));
    // An empty DoAction reports 3, so the 7 must come from the actions that were loaded.
    EXPECT_EQ(loaded.RequiredVersion(), 7);
}

TEST(ActionXml, ExternalFilesRoundTrip) {
    // The process number keeps test runs that go on at the same time out of each other's folder.
    fs::path folder = fs::temp_directory_path() / ("actions_xml_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto tag = BuildScript();
    TSWFDoInitAction init;
    init.SpriteID = 12;
    // The same actions go into the other tag class, whose body starts with the sprite number.
    CopyActionList(tag->Actions(), init.Actions());
    Bytes original = WriteBodyBytes(init);
    // Format 0 stores the actions as XML text and format 1 as bytes, and the FileType attribute
    // records which.
    for (uint8_t format : {0, 1}) {
        SCOPED_TRACE(format);
        TXMLReadWriteSettings settings;
        settings.Options = kXmlExternalActions;
        settings.ActionFormat = format;
        settings.BaseFolder = folder.string();
        settings.CommonDataFolder = (folder / "data").string();
        TXmlDocument doc;
        TXmlNode element = doc.Root().AddChild("DoInitAction");
        init.SaveToXml(element, settings);
        // With nothing left inside the element, the load further down can get its actions from the
        // file alone.
        EXPECT_EQ(element.ChildCount(), 0u);
        EXPECT_EQ(element.AttrStr("FileType"), format == 0 ? "AC" : "bytecode");
        // The attribute holds a name that the settings resolve to a full path, so saving and
        // loading need matching folder settings.
        std::string file = settings.GetFullFileName(kDataKindActions, element.AttrStr("File"));
        ASSERT_TRUE(FileExists(file)) << file;
        if (format == 0) {
            Bytes text = ReadFileBytes(file);
            // The declaration has 38 characters, and the carriage return and line feed make 40.
            std::string head(text.begin(), text.begin() + 40);
            EXPECT_EQ(head, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
        }
        TSWFDoInitAction loaded;
        loaded.LoadFromXml(element, settings);
        EXPECT_EQ(loaded.SpriteID, 12);
        EXPECT_EQ(ToHex(WriteBodyBytes(loaded)), ToHex(original));
    }
    // A missing file loads the element's own children.
    TXMLReadWriteSettings settings;
    TXmlDocument doc;
    TXmlNode element = doc.Root().AddChild("DoAction");
    element.SetAttr("File", "no-such-file.dat");
    // The element names a file that is not there and has one child. The child must be used, which
    // gives Play and the end byte, 06 00.
    element.AddChild("Play");
    TSWFDoAction fallback;
    fallback.LoadFromXml(element, settings);
    EXPECT_EQ(ToHex(WriteBodyBytes(fallback)), "06 00");
    fs::remove_all(folder);
}

TEST(ActionXml, ExternalFileIsUtf8) {
    fs::path folder = fs::temp_directory_path() / ("actions_utf8_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    TSWFDoAction tag;
    // E9 is a single byte in memory. In the file it has to appear as C3 A9, because the XML text
    // is UTF-8.
    tag.Actions().Add(std::make_unique<TSWFActionPush>())->AddValue("caf\xE9");
    TXMLReadWriteSettings settings;
    settings.Options = kXmlExternalActions;
    settings.BaseFolder = folder.string();
    settings.CommonDataFolder = folder.string();
    TXmlDocument doc;
    TXmlNode element = doc.Root().AddChild("DoAction");
    tag.SaveToXml(element, settings);
    Bytes text = ReadFileBytes(settings.GetFullFileName(kDataKindActions, element.AttrStr("File")));
    EXPECT_NE(std::string(text.begin(), text.end()).find("caf\xC3\xA9"), std::string::npos);
    TSWFDoAction loaded;
    loaded.LoadFromXml(element, settings);
    // Loading has to undo that conversion, or the loaded push would not write the same body as the
    // source.
    EXPECT_EQ(WriteBodyBytes(loaded), WriteBodyBytes(tag));
    fs::remove_all(folder);
}

// Labels match without regard to case, 'l1' with 'L1'. Two jumps may share a label: the first
// skips the second, 5 bytes, and the second has nothing to skip, 0. A label without an Offset
// element, or with one placed before the function, gives size 0. A numeric Catch selects the
// register form, so '2' gives flags 05 and a last byte of 02. The closing 00 in each case is the
// tag's ActionEnd.
TEST(ActionXml, LabelsBindToOffsetElements) {
    struct Case {
        const char* name;
        const char* xml;
        const char* bytes;
    } cases[] = {
        {"forward", "<a><Jump Label='L1'/><Play/><Offset Label='L1'/></a>", "99 02 00 01 00 06 00"},
        {"backward", "<a><Offset Label='l1'/><Play/><Jump Label='L1'/></a>", "06 99 02 00 FA FF 00"},
        {"two jumps, one label", "<a><Jump Label='L'/><Jump Label='L'/><Offset Label='L'/></a>",
         "99 02 00 05 00 99 02 00 00 00 00"},
        {"no label, no marker", "<a><Jump/><Stop/></a>", "99 02 00 00 00 07 00"},
        {"unknown elements skipped", "<a><Nothing/><Stop/></a>", "07 00"},
        {"function body", "<a><DefineFunction Name='f' Label='E'><Variable>p</Variable></DefineFunction><Play/>"
                          "<Offset Label='E'/></a>",
         "9B 08 00 66 00 01 00 70 00 01 00 06 00"},
        {"with, no offset element", "<a><With Label='W'/><Play/></a>", "94 02 00 00 00 06 00"},
        {"Offset element before a function", "<a><Offset Label='E'/><DefineFunction Name='' Label='E'/></a>",
         "9B 05 00 00 00 00 00 00 00"},
        {"try with catch in register",
         "<a><Try Catch='2' TryLabel='T' CatchLabel='C'/><Play/><Offset Label='T'/><Stop/><Offset Label='C'/></a>",
         "8F 08 00 05 01 00 01 00 00 00 02 06 07 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TXmlDocument doc;
        doc.LoadFromString(c.xml);
        TXMLReadWriteSettings settings;
        TSWFDoAction tag;
        tag.LoadFromXml(doc.DocumentElement(), settings);
        EXPECT_EQ(ToHex(WriteBodyBytes(tag)), c.bytes);
    }
}

TEST(ActionXml, PushValuesAndConstants) {
    TXmlDocument doc;
    // Without a Type the text decides: whole number, decimal fraction, true or false in any case,
    // the null text, else a string. A given Type overrides that, which makes 0.5 a float and not a
    // double.
    doc.LoadFromString(
        "<Push><Variable>12</Variable><Variable>1.5</Variable><Variable>TRUE</Variable><Variable>abc</Variable>"
        "<Variable>FlashVar_null</Variable><Variable Type='reg'>3</Variable><Variable Type='FLOAT'>0.5</Variable>"
        "</Push>");
    TSWFActionPush push;
    push.LoadFromXml(doc.DocumentElement());
    std::vector<uint8_t> types;
    for (const auto& info : push.Values) types.push_back(info.ValueType);
    EXPECT_EQ(types, (std::vector<uint8_t>{kPushInteger, kPushDouble, kPushBoolean, kPushString, kPushNull,
                                           kPushRegister, kPushFloat}));
    TXmlDocument bad;
    bad.LoadFromString("<Push><Variable Type='word'>1</Variable></Push>");
    TSWFActionPush rejected;
    // An unknown Type raises an error and does not fall back to guessing from the text.
    EXPECT_THROW(rejected.LoadFromXml(bad.DocumentElement()), EConvertError);

    // Line ends (every carriage return escaped) and blank texts survive.
    TSWFActionConstantPool pool;
    // An XML parser turns a carriage return with line feed into a line feed and may drop text made
    // of spaces. These strings would change on the way if they were saved as they are.
    pool.Constants = {"a\nb\r\nc", "x\n\ny", " ", ""};
    TSWFActionPush blank;
    blank.AddValue("  ");
    TXmlDocument out;
    SaveToXmlChild(pool, out.Root().AddChild("r"));
    // Finds the "r" element made just above, so both actions are saved under one root and read
    // back from one text.
    SaveToXmlChild(blank, out.Root().ChildNode("r"));
    std::string text = out.SaveToString();
    // The carriage return is written as the text #$D, which passes through XML parsing unchanged.
    EXPECT_NE(text.find("b#$D\nc"), std::string::npos) << text;
    TXmlDocument in;
    in.LoadFromString(text);
    TSWFActionConstantPool loadedPool;
    loadedPool.LoadFromXml(in.DocumentElement().ChildNode("ConstantPool"));
    EXPECT_EQ(loadedPool.Constants, pool.Constants);
    TSWFActionPush loadedBlank;
    loadedBlank.LoadFromXml(in.DocumentElement().ChildNode("Push"));
    EXPECT_EQ(loadedBlank.GetValue(0).AsString(), "  ");
}

// ---------------------------------------------------------------- tags

TEST(DoActionTag, RawAndParsedForms) {
    Bytes body = HexBytes("96 02 00 08 00 26 00");
    TSWFDoAction raw;
    ReadBodyBytes(raw, body);
    ASSERT_EQ(raw.Actions().Count(), 1u);
    EXPECT_EQ(raw.Actions().GetAction(0)->ActionCode, kActionByteCode);
    // The raw action holds the 6 bytes ahead of the ActionEnd. The tag adds the end byte itself
    // when it writes.
    EXPECT_EQ(ActionRecordSize(*raw.Actions().GetAction(0)), body.size() - 1);
    EXPECT_EQ(WriteBodyBytes(raw), body);

    TSWFDoInitAction init;
    init.SetParseActions(true);
    ReadBodyBytes(init, Cat({{0x05, 0x00}, body}));
    EXPECT_EQ(init.SpriteID, 5);
    EXPECT_EQ(init.Actions().Count(), 2u);
    // The same Push and Trace would need 5 in a plain DoAction, so the 6 is the requirement of the
    // DoInitAction tag.
    EXPECT_EQ(init.RequiredVersion(), 6);
    EXPECT_EQ(WriteBodyBytes(init), Cat({{0x05, 0x00}, body}));

    TSWFDoAction empty;
    // Even with no actions the body has its ActionEnd.
    EXPECT_EQ(ToHex(WriteBodyBytes(empty)), "00");
    EXPECT_EQ(empty.RequiredVersion(), 3);

    // A tag over a list it does not own leaves the list to its keeper.
    TSWFActionList list;
    list.Add(std::make_unique<TSWFActionStop>());
    {
        // The inner scope destroys this tag before the count is checked, so a tag that deleted a
        // borrowed list's actions would be noticed.
        auto over = TSWFDoAction::CreateWithList(list);
        EXPECT_FALSE(over->OwnsActions());
        EXPECT_EQ(ToHex(WriteBodyBytes(*over)), "07 00");
    }
    EXPECT_EQ(list.Count(), 1u);

    // The loader hands the element to the handler when one is assigned.
    TSWFDoAction handled;
    int calls = 0;
    handled.OnLoadActions = [&](TSWFDoAction&, const TXmlNode&) { ++calls; };
    TXmlDocument doc;
    doc.LoadFromString("<DoAction><Stop/></DoAction>");
    TXMLReadWriteSettings settings;
    handled.LoadFromXml(doc.DocumentElement(), settings);
    EXPECT_EQ(calls, 1);
    // The handler replaces the built-in loading: the Stop child was not turned into an action.
    EXPECT_TRUE(handled.Actions().Empty());
}

TEST(DoActionTag, FindsTheTemplateParameterDocument) {
    const std::string document = "<ParamsDefine><Bg.Color type=\"color\"/></ParamsDefine>";
    // Builds the pattern the look-up searches for: push a name, push a value, set the variable.
    // Both pushes refer to the pool by index, 1 for the name and 2 for the document.
    auto build = [&](uint8_t nameType, bool poolHasName) {
        auto tag = std::make_unique<TSWFDoAction>();
        auto& pool = *tag->Actions().Add(std::make_unique<TSWFActionConstantPool>());
        // The name is in lower case on purpose, because the look-up must match it without regard
        // to case.
        pool.Constants = {"x", poolHasName ? "paramsdefine" : "other", document};
        auto& push = *tag->Actions().Add(std::make_unique<TSWFActionPush>());
        push.AddValue(nameType == kPushConstant8 ? TPushValue::Constant8(1) : TPushValue::Constant16(1));
        push.AddValue(TPushValue::Constant16(2));
        tag->Actions().Add(std::make_unique<TSWFActionSetVariable>());
        return tag;
    };
    EXPECT_EQ(FindParamsDefine(*build(kPushConstant8, true)), document);
    EXPECT_EQ(FindParamsDefine(*build(kPushConstant16, true)), document);
    EXPECT_FALSE(FindParamsDefine(*build(kPushConstant8, false)).has_value());

    // Through a file's bytes: the parsed tag gives the same text.
    auto tag = build(kPushConstant8, true);
    TSWFDoAction read;
    read.SetParseActions(true);
    ReadBodyBytes(read, WriteBodyBytes(*tag));
    EXPECT_EQ(FindParamsDefine(read), document);

    // A pool whose declared length is shorter than its strings is read by
    // its strings, so the look-up still finds the document; written again it
    // declares its true length.
    Bytes body = WriteBodyBytes(*tag);
    // The pool has to be the first record, since the next lines overwrite bytes 1 and 2 as its
    // length.
    ASSERT_EQ(body[0], 0x88);
    const int trueLength = body[1] | body[2] << 8;
    body[1] = 5;
    body[2] = 0;
    TSWFDoAction shortPool;
    shortPool.SetParseActions(true);
    ReadBodyBytes(shortPool, body);
    EXPECT_EQ(FindParamsDefine(shortPool), document);
    // Push and SetVariable are still separate actions, so reading resumed after the last string
    // and not after the 5 declared bytes.
    ASSERT_EQ(shortPool.Actions().Count(), 3u);
    Bytes rewritten = WriteBodyBytes(shortPool);
    EXPECT_EQ(rewritten[1] | rewritten[2] << 8, trueLength);

    // A reference past the pool names nothing.
    auto broken = build(kPushConstant8, true);
    // Entry 1 of the list is the Push and its value 1 is the document reference. The pool has
    // indexes 0 to 2, so 9 finds nothing.
    dynamic_cast<TSWFActionPush*>(broken->Actions().GetAction(1))->GetValueInfo(1).Value = TPushValue::Constant16(9);
    EXPECT_FALSE(FindParamsDefine(*broken).has_value());
}

// ---------------------------------------------------------------- bad input

TEST(ActionDamage, BadBlocksReadWithoutHarm) {
    struct Case {
        const char* name;
        Bytes block;
        // False where the block has no complete ending and cannot come back unchanged: 06 07 lacks
        // its end byte, for example, and the tag writes one.
        bool identical;
    } cases[] = {
        {"length past the end", HexBytes("06 96 40 00 00 61 00"), true},
        {"length byte cut off", HexBytes("06 96 01"), false},
        {"unknown long code", HexBytes("A5 03 00 01 02 03 07 00"), true},
        {"string past its length", HexBytes("96 02 00 00 61 62 63 00 00"), true},
        {"padding after the fields", HexBytes("81 04 00 01 00 EE EE 00"), true},
        {"pool count too large", HexBytes("88 04 00 05 00 61 00 00"), true},
        {"function body past the end", HexBytes("9B 05 00 00 00 00 FF 7F 06 00"), true},
        {"try sizes past the end", HexBytes("8F 08 00 07 FF FF FF FF FF FF 00 00"), true},
        {"no end byte", HexBytes("06 07"), false},
        {"empty", Bytes{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSWFDoAction tag;
        tag.SetParseActions(true);
        ReadBodyBytes(tag, c.block);
        Bytes written = WriteBodyBytes(tag);
        if (c.identical) {
            EXPECT_EQ(ToHex(written), ToHex(c.block));
        }
        // Whatever was read is a fixed point of writing and reading.
        TSWFDoAction again;
        again.SetParseActions(true);
        ReadBodyBytes(again, written);
        // Holds for the blocks that changed as well: the first write may repair a block, but a
        // second pass must not alter it again.
        EXPECT_EQ(WriteBodyBytes(again), written);
    }
}

TEST(ActionDamage, MutatedBlocksNeverCrash) {
    Bytes original = WriteBodyBytes(*BuildScript());
    // The fixed seed repeats the same edits on each run, so a failing round number can be looked
    // at again.
    TRandomSource random(20261210);
    int identical = 0;
    for (int round = 0; round < 1000; ++round) {
        Bytes mutated = original;
        int edits = 1 + static_cast<int>(random.Next(4));
        for (int k = 0; k < edits; ++k) {
            // The size is asked for again on each edit because an earlier one may have cut the
            // block. A cut keeps at least one byte, so the range is not empty.
            size_t at = random.Next(static_cast<uint32_t>(mutated.size()));
            switch (random.Next(3)) {
                case 0: mutated[at] = static_cast<uint8_t>(random.Next(256)); break;
                // Flips a single bit, which leaves the value close to the original; the case above
                // replaces the whole byte and the one below cuts the block after this byte.
                case 1: mutated[at] ^= static_cast<uint8_t>(1u << random.Next(8)); break;
                default: mutated.resize(at + 1); break;
            }
        }
        TSWFDoAction tag;
        tag.SetParseActions(true);
        try {
            ReadBodyBytes(tag, mutated);
            Bytes written = WriteBodyBytes(tag);
            // Counted for the printout alone. An edit may change what is written back, so no
            // number is demanded.
            if (written == mutated) ++identical;
            TSWFDoAction again;
            again.SetParseActions(true);
            ReadBodyBytes(again, written);
            EXPECT_EQ(WriteBodyBytes(again), written) << "round " << round;
            TXmlDocument doc;
            TXMLReadWriteSettings settings;
            settings.Options = 0;
            // Nothing compares the XML. Saving just has to finish, or raise an Exception, for
            // whatever actions the edits produced.
            tag.SaveToXml(doc.Root().AddChild("DoAction"), settings);
        } catch (const Exception&) {
            // A failure with a message is fine; a crash is not.
        }
    }
    std::printf("mutated blocks written back unchanged: %d of 1000\n", identical);
}
