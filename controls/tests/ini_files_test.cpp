// Unicode ini files: a language file of some hundreds of keys in UTF-16LE,
// looked up and updated, with iconv as the judge of the file written; the
// parser's rules and the typed values in tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "controls/tests/text_tools.h"
#include "controls/ucinifiles.h"
#include "controls/ucsysutils.h"
#include "platform/clock.h"

using text_tools::ReadBytes;
using text_tools::WriteBytes;

namespace {

// Exercises an in-memory ini store from parsing through look-up to the file written back. Expected
// texts are kept in UTF-8 and cross to UTF-16 on the way in and back on the way out, so failures
// print readably. One test builds a UTF-16 file and has iconv decode the result, and the others
// feed small texts or start from an ini without a file name. Look-ups pass a default that no
// stored value equals where a miss must show. Within a test the steps share one ini, so later
// checks depend on earlier writes.
WideString W(const std::string& utf8) { return UcSystem::Utf8ToWide(utf8); }
std::string U(const WideString& text) { return UcSystem::WideToUtf8(text); }

// The byte order mark marks the text as UTF-8. Each call overwrites the same fixture.ini in the
// folder, so a later call replaces the file an earlier ini was made from.
TUcMemIniFile IniFromText(const std::string& folder, const std::string& utf8) {
    std::string file = folder + "/fixture.ini";
    WriteBytes(file, "\xEF\xBB\xBF" + utf8);
    return TUcMemIniFile(W(file));
}

}  // namespace

TEST(IniFiles, LanguageFileLooksUpAndUpdates) {
    TW_REQUIRE_TOOL("iconv");
    std::string folder = text_tools::FixtureFolder("language_file", false);
    const int keys = 300;
    auto key = [](int i) { return "Open project " + std::to_string(i) + "..."; };
    // Lines before the first header, comments, padding around '=', a
    // duplicate key and a second INTERFACE section that hides the first.
    std::string text = "orphan=dropped\r\n; a comment before anything\r\n";
    text += "[INTERFACE]\r\n";
    // The first section holds all 300 keys and the second only the even ones, so odd keys show
    // whether a look-up falls back to the hidden section.
    for (int i = 0; i < keys; ++i) text += key(i) + "=first " + std::to_string(i) + "\r\n";
    text += "[Dialogs]\r\n  Cancel   =   Отмена  \r\n# hash = a key line\r\n";
    text += "  [ INTERFACE ]  \r\n";
    std::map<int, std::string> expected;
    for (int i = 0; i < keys; i += 2) {
        std::string value = i % 3 == 0 ? "Открыть проект " + std::to_string(i) : "打开项目 " + std::to_string(i);
        // Padding before the key, around '=' and after the value must all vanish: key 4 is written
        // with three leading spaces, key 2 with none.
        text += (i % 4 == 0 ? "   " : "") + key(i) + "   =  " + value + "  \r\n";
        if (i % 10 == 0) text += "; comment inside\r\n\r\n";
        expected[i] = value;
    }
    // Key 6 now stands twice in the same section; the look-up must give the later line.
    text += key(6) + "=the later value wins\r\n";
    expected[6] = "the later value wins";
    std::string file = folder + "/lang.ini";
    // iconv writes no byte order mark when the target is named UTF-16LE, so the two bytes are put
    // in front by hand.
    WriteBytes(file, "\xFF\xFE" + TW_RUN("iconv -f UTF-8 -t UTF-16LE", text));

    TUcMemIniFile ini(W(file));
    for (int i = 0; i < keys; ++i) {
        WideString ident = W(key(i));
        // An odd key such as 1 has the value "first 1" in the hidden section, yet "default" is
        // expected: the sections are not merged.
        std::string want = expected.count(i) ? expected[i] : "default";
        EXPECT_EQ(U(ini.ReadString(u"INTERFACE", ident, u"default")), want) << key(i);
        EXPECT_EQ(U(ini.ReadString(u"interface", UcWideUpperCase(ident), u"default")), want) << key(i);
    }
    EXPECT_EQ(ini.ReadString(u"Dialogs", u"Cancel", u""), u"Отмена");
    // Names are trimmed when the file is parsed but not when asked for, so a leading space in the
    // request finds nothing.
    EXPECT_EQ(ini.ReadString(u"Dialogs", u" Cancel", u"none"), u"none");
    EXPECT_EQ(ini.ReadString(u"Dialogs", u"# hash", u""), u"a key line");
    EXPECT_EQ(ini.ReadString(u"INTERFACE", u"orphan", u"none"), u"none");
    TUcStringList sections;
    ini.ReadSections(sections);
    // The listing keeps file order and repeats a duplicate section, though look-ups reach only the
    // later one.
    EXPECT_EQ(sections.GetTextStr(), u"INTERFACE\r\nDialogs\r\nINTERFACE\r\n");

    // The write goes to the section that look-ups use, the second INTERFACE, and replaces the
    // value in place; key 2 in the first keeps "first 2".
    ini.WriteString(u"interface", W(key(2)), u"новое значение");
    ini.WriteString(u"New", u"Key", u"Value");
    ini.UpdateFile();
    // Decoding as plain UTF-16 lets iconv take the byte order from the mark and drop it, so the
    // wanted text has none; the mark is checked on the raw bytes further down.
    std::string written = TW_RUN("iconv -f UTF-16 -t UTF-8", ReadBytes(file));
    std::string want = "[INTERFACE]\r\n";
    for (int i = 0; i < keys; ++i) want += key(i) + "=first " + std::to_string(i) + "\r\n";
    // The file is written in a plain form: no comments, no orphan line, no padding, and an empty
    // line after each section.
    want += "\r\n[Dialogs]\r\nCancel=Отмена\r\n# hash=a key line\r\n\r\n[INTERFACE]\r\n";
    // Both lines of key 6 survive the round trip, the hidden earlier value in its old place and
    // the winning one at the end.
    for (int i = 0; i < keys; i += 2)
        want += key(i) + "=" + (i == 2 ? "новое значение" : i == 6 ? "Открыть проект 6" : expected[i]) + "\r\n";
    want += key(6) + "=the later value wins\r\n\r\n[New]\r\nKey=Value\r\n\r\n";
    EXPECT_EQ(written, want);
    EXPECT_EQ(ReadBytes(file).substr(0, 2), "\xFF\xFE");
    TUcMemIniFile again(W(file));
    EXPECT_EQ(again.ReadString(u"INTERFACE", W(key(2)), u""), u"новое значение");
}

TEST(IniFiles, ParserRules) {
    std::string folder = text_tools::FixtureFolder("ini_rules");
    // Lines end in LF alone here. "[Main]x" does not end in a bracket, so it is an ordinary line
    // of the first Main section, which the last header then hides.
    TUcMemIniFile ini = IniFromText(folder,
                                    "[INTERFACE]\nOk = Fine\na=b=c\n\tTab\t=\t value \t\n# Hash=kept\n"
                                    "[ Main ]\nx=1\n[Main]x\nno separator\n"
                                    "key=one\nkey=two\n[Main]\nlater=yes\n");
    struct Case {
        WideString section, ident, value;
    };
    // "-" is the default and marks a miss. "a=b=c" splits at its first '=', giving the name a and
    // the value b=c.
    const Case cases[] = {
        {u"INTERFACE", u"Ok", u"Fine"},  {u"interface", u"ok", u"Fine"}, {u"INTERFACE", u" Ok", u"-"},
        {u"INTERFACE", u"a", u"b=c"},    {u"Main", u"x", u"-"},          // the later Main hides the first
        {u"INTERFACE", u"Tab", u"value"}, {u"INTERFACE", u"# Hash", u"kept"},  // '#' starts no comment here
        {u"Main", u"later", u"yes"},     {u"Missing", u"Ok", u"-"},
    };
    for (const auto& c : cases) EXPECT_EQ(ini.ReadString(c.section, c.ident, u"-"), c.value) << U(c.ident);

    // With no later Main header the odd lines become reachable, so they can be checked as contents
    // of the section.
    TUcMemIniFile first = IniFromText(folder, "[Main]\nx=1\n[Main]x\nno separator\nkey=one\nkey=two\n");
    EXPECT_EQ(first.ReadString(u"Main", u"key", u""), u"two");
    EXPECT_EQ(first.ReadString(u"Main", u"[Main]x", u"-"), u"-");
    TUcStringList lines;
    first.ReadSectionValues(u"Main", lines);
    EXPECT_EQ(lines.GetTextStr(), u"x=1\r\n[Main]x\r\nno separator\r\nkey=one\r\nkey=two\r\n");
    first.ReadSection(u"Main", lines);
    // The list is refilled, not appended to. A line without '=' yields an empty name, and a
    // duplicate key is listed twice.
    EXPECT_EQ(lines.GetTextStr(), u"x\r\n\r\n\r\nkey\r\nkey\r\n");
    // Only the later of the two lines goes, which uncovers "one"; deleting a key once does not
    // promise that it is gone.
    first.DeleteKey(u"Main", u"KEY");
    EXPECT_EQ(first.ReadString(u"Main", u"key", u""), u"one");
    first.EraseSection(u"main");
    EXPECT_FALSE(first.SectionExists(u"Main"));

    TUcMemIniFile none(W(folder + "/missing.ini"));
    EXPECT_EQ(none.ReadString(u"a", u"b", u"default"), u"default");
    TUcMemIniFile unnamed(u"");
    EXPECT_EQ(unnamed.ReadString(u"a", u"b", u"default"), u"default");
    std::filesystem::remove_all(folder);
}

// An ini written key by key keeps its look-ups in step: keys appended,
// overwritten in another case and deleted, beyond the hash's first size,
// each checked against a plain map after every step; ValueExists agrees
// with ReadString and SectionExists wants a line.
TEST(IniFiles, KeysWrittenOneByOneStayFound) {
    TUcMemIniFile ini(u"");
    std::map<std::string, std::string> model;
    // Steps 0 to 699 bring new keys and 700 to 1199 come back to keys 0 to 499, so both appending
    // and overwriting are covered.
    for (int i = 0; i < 1200; ++i) {
        const std::string key = "Key" + std::to_string(i % 700);
        const std::string value = std::to_string(i);
        // Every third step writes the name in capitals: KEY3 at step 3 meets Key3 at step 703,
        // which must overwrite it. The model folds both to one upper-case name.
        ini.WriteString(u"Main", W(i % 3 ? key : "KEY" + key.substr(3)), W(value));
        model["KEY" + key.substr(3)] = value;
        // The key just written is deleted at once. Step 0 thereby empties the section, and key 97
        // is deleted at step 97 and added anew at step 797.
        if (i % 97 == 0) {
            ini.DeleteKey(u"Main", W(key));
            model.erase("KEY" + key.substr(3));
        }
        // Keys 700 to 799 are never written, so probes such as step 100's Key700 test misses too.
        const std::string probe = "Key" + std::to_string((i * 7) % 800);
        const auto found = model.find("KEY" + probe.substr(3));
        EXPECT_EQ(ini.ValueExists(u"main", W(probe)), found != model.end()) << probe;
        EXPECT_EQ(U(ini.ReadString(u"Main", W(probe), u"-")), found != model.end() ? found->second : "-") << probe;
    }
    TUcStringList lines;
    ini.ReadSectionValues(u"Main", lines);
    // Equal counts show that no overwrite left a second line behind, which the look-ups alone
    // would not reveal.
    EXPECT_EQ(lines.Count(), static_cast<int>(model.size()));
    ini.WriteString(u"Empty", u"a", u"1");
    ini.DeleteKey(u"Empty", u"a");
    EXPECT_FALSE(ini.SectionExists(u"Empty"));
    EXPECT_TRUE(ini.SectionExists(u"MAIN"));
    EXPECT_FALSE(ini.ValueExists(u"Missing", u"Key1"));
    TUcStringList unnamed;
    unnamed.Add(u"[S]");
    unnamed.Add(u"no separator");
    ini.SetStrings(unnamed);
    // A line without '=' counts as a key with an empty name, in step with what ReadSection lists.
    EXPECT_TRUE(ini.ValueExists(u"S", u""));
}

TEST(IniFiles, TypedValues) {
    TUcMemIniFile ini(u"");
    struct IntegerCase {
        WideString text;
        int32_t value;
    };
    // The default -5 marks a rejected text. Hex needs a prefix, so "1F" fails; 2147483648 is one
    // above the 32-bit maximum, while $FFFFFFFF is taken as a bit pattern and gives -1.
    const IntegerCase integers[] = {
        {u"0x1F", 31}, {u"0X1f", 31}, {u"$1F", 31},        {u"1F", -5},  {u"-12", -12},   {u"+7", 7},
        {u"0x", -5},   {u"", -5},     {u"2147483648", -5}, {u"-2147483648", INT32_MIN}, {u"$FFFFFFFF", -1},
    };
    for (const auto& c : integers) {
        ini.WriteString(u"S", u"i", c.text);
        EXPECT_EQ(ini.ReadInteger(u"S", u"i", -5), c.value) << U(c.text);
    }
    ini.WriteString(u"S", u"b", u"2");
    EXPECT_TRUE(ini.ReadBool(u"S", u"b", false));
    ini.WriteBool(u"S", u"b", false);
    EXPECT_EQ(ini.ReadString(u"S", u"b", u""), u"0");
    EXPECT_TRUE(ini.ReadBool(u"S", u"missing", true));

    ini.WriteFloat(u"S", u"f", 1.5);
    EXPECT_EQ(ini.ReadString(u"S", u"f", u""), u"1.5");
    // A comma is read as the decimal separator too, though WriteFloat wrote a point.
    ini.WriteString(u"S", u"f", u"2,25");
    EXPECT_EQ(ini.ReadFloat(u"S", u"f", 0), 2.25);
    // One stray character rejects the whole text; the leading 1.5 is not used.
    ini.WriteString(u"S", u"f", u"1.5x");
    EXPECT_EQ(ini.ReadFloat(u"S", u"f", -1), -1);

    double date, time;
    // Later lines add date and time, which are set only on success, so a failure here must end the
    // test.
    ASSERT_TRUE(TryEncodeDate(2024, 2, 29, date));
    ASSERT_TRUE(TryEncodeTime(13, 45, 30, 0, time));
    ini.WriteDateTime(u"S", u"d", date + time);
    EXPECT_EQ(ini.ReadString(u"S", u"d", u""), u"2024-02-29 13:45:30");
    EXPECT_DOUBLE_EQ(ini.ReadDateTime(u"S", u"d", 0), date + time);
    ini.WriteDate(u"S", u"d", date);
    EXPECT_EQ(ini.ReadDate(u"S", u"d", 0), date);
    ini.WriteTime(u"S", u"t", time);
    EXPECT_DOUBLE_EQ(ini.ReadTime(u"S", u"t", 0), time);
    // 2023 is no leap year, so the day does not exist and the default 7 comes back.
    ini.WriteString(u"S", u"d", u"2023-02-29");
    EXPECT_EQ(ini.ReadDate(u"S", u"d", 7), 7);

    TMemoryStream bytes(std::vector<uint8_t>{0x00, 0xAB, 0x7F});
    ini.WriteBinaryStream(u"S", u"bin", bytes);
    EXPECT_EQ(ini.ReadString(u"S", u"bin", u""), u"00AB7F");
    TMemoryStream target(std::vector<uint8_t>{9});
    // Reading starts at the stream's position: the 9 before it stays, three bytes follow, and the
    // position returns to 1, ready to read them.
    target.SetPosition(1);
    EXPECT_EQ(ini.ReadBinaryStream(u"S", u"bin", target), 3);
    EXPECT_EQ(target.Bytes(), (std::vector<uint8_t>{9, 0x00, 0xAB, 0x7F}));
    EXPECT_EQ(target.GetPosition(), 1);
    EXPECT_EQ(ini.ReadBinaryStream(u"S", u"missing", target), 0);
}
