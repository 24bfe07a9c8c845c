/*
 * Keeps an ini file in memory as a list of section names, whose object slots own one list of lines
 * per section, and converts typed values to and from the text in those lines. Loading splits the
 * file into sections; edits then stay in memory until UpdateFile writes them out, and the
 * destructor does not save. Look-ups use two hashes per line list, one of whole lines and one of
 * names, built on first use and dropped when the list changes. Number and date readers return the
 * caller's default when the text does not parse.
 */
#include "controls/ucinifiles.h"

#include <cmath>
#include <cstdlib>

#include "controls/list_helpers.h"
#include "controls/ucsysutils.h"
#include "platform/clock.h"
#include "platform/ini_line.h"

// ------------------------------------------------------------------- hashes

uint32_t TUcStringHash::HashOf(const WideString& key) const {
    // Rotates left by two bits before mixing in the next unit, so that order counts: "AB" gives
    // 0x104 ^ 0x42 = 0x146, while "BA" gives 0x149.
    uint32_t hash = 0;
    for (WideChar c : key) hash = ((hash << 2) | (hash >> 30)) ^ c;
    return hash;
}

// Does not look for an equal key: a second entry with the same key joins the first in its bucket.
void TUcStringHash::Add(const WideString& key, int value) {
    buckets_[HashOf(key) % buckets_.size()].push_back({key, value});
}

void TUcStringHash::Clear() {
    for (auto& bucket : buckets_) bucket.clear();
}

int TUcStringHash::ValueOf(const WideString& key) const {
    const auto& bucket = buckets_[HashOf(key) % buckets_.size()];
    for (auto entry = bucket.rbegin(); entry != bucket.rend(); ++entry)
        if (entry->key == key) return entry->value;
    return -1;
}

// The hash compares keys exactly; ignoring case comes from this folding alone, so stored and
// searched texts must both pass through it.
WideString TUcHashedStringList::Key(const WideString& text) const {
    return CaseSensitive() ? text : UcWideUpperCase(text);
}

// The name ends at the first separator: "Key=1=2" has the name Key, and "=x" an empty one, which
// still counts. A line without a separator has no name and stays out of the name hash.
bool TUcHashedStringList::NameKey(const WideString& line, WideString& key) const {
    size_t at = line.find(NameValueSeparator());
    if (at == WideString::npos) return false;
    key = Key(line.substr(0, at));
    return true;
}

// About two lines a bucket at most, so that a look-up stays short however
// many lines a section holds.
size_t TUcHashedStringList::BucketsFor(int count) {
    // 256 is the least; 257 lines get 512 buckets and 1000 lines get 1024.
    size_t buckets = 256;
    while (buckets < static_cast<size_t>(count)) buckets *= 2;
    return buckets;
}

// Fills the hash on the first call after a change, although the method is const, so threads must
// not share a list even for look-ups alone.
int TUcHashedStringList::IndexOf(const WideString& text) const {
    if (!valueHashValid_) {
        valueHash_ = std::make_unique<TUcStringHash>(BucketsFor(GetCount()));
        for (int i = 0; i < GetCount(); ++i) valueHash_->Add(Key(Get(i)), i);
        valueHashValid_ = true;
    }
    return valueHash_->ValueOf(Key(text));
}

int TUcHashedStringList::IndexOfName(const WideString& name) const {
    if (!nameHashValid_) {
        nameHash_ = std::make_unique<TUcStringHash>(BucketsFor(GetCount()));
        WideString key;
        for (int i = 0; i < GetCount(); ++i)
            if (NameKey(Get(i), key)) nameHash_->Add(key, i);
        nameHashValid_ = true;
    }
    return nameHash_->ValueOf(Key(name));
}

int TUcHashedStringList::AddObject(const WideString& text, void* object) {
    // Read before the base call, because the change it reports through Changed clears both flags.
    const bool values = valueHashValid_, names = nameHashValid_;
    const int index = TUcStringList::AddObject(text, object);
    // Only an appended line keeps every other line's index; a hash grown
    // past two lines a bucket is made again, larger, on its next use.
    if (index != GetCount() - 1) return index;
    if (values && GetCount() <= static_cast<int>(2 * valueHash_->BucketCount())) {
        valueHash_->Add(Key(text), index);
        valueHashValid_ = true;
    }
    WideString key;
    if (names && GetCount() <= static_cast<int>(2 * nameHash_->BucketCount())) {
        // A line without a name adds nothing, yet the name hash stays complete and is marked valid
        // again.
        if (NameKey(text, key)) nameHash_->Add(key, index);
        nameHashValid_ = true;
    }
    return index;
}

void TUcHashedStringList::Put(int index, const WideString& text) {
    WideString before, after;
    // Must be worked out before the base call overwrites the old line. When the name stays the
    // same, as from "Key=1" to "key=2" in a list that ignores case, the index and key in the name
    // hash still hold. The hash of whole lines is dropped regardless.
    const bool names = nameHashValid_ && NameKey(Get(index), before) && NameKey(text, after) && before == after;
    TUcStringList::Put(index, text);
    if (names) nameHashValid_ = true;
}

void TUcHashedStringList::Changed() {
    TUcStringList::Changed();
    // Cleared after the base call, so that a hash built by a look-up during that call is dropped
    // as well. The old hash objects stay allocated until the next look-up replaces them.
    valueHashValid_ = false;
    nameHashValid_ = false;
}

// ------------------------------------------------------------- typed values

namespace {

// A character the default code page lacks becomes '?', which none of the parsers below accept, so
// such a value reads as the default.
std::string Narrow(const WideString& text) { return WideToAnsiDefault(text); }
WideString Widen(const std::string& text) { return AnsiToWideDefault(text); }

// Delphi-style integer text: optional blanks and sign, then decimal digits
// or '$' and hexadecimal digits.
bool ParseInteger(const std::string& text, int32_t& value) {
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    bool negative = false;
    // The sign comes before the '$': "-$10" is -16. Blanks are skipped at the front only, so "12 "
    // is refused.
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    int base = 10;
    if (at < text.size() && text[at] == '$') {
        base = 16;
        ++at;
    }
    // Refuses empty text, a lone sign and a lone '$'.
    if (at >= text.size()) return false;
    uint64_t number = 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        int digit = c >= '0' && c <= '9'                ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0) return false;
        number = number * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Checked after each digit, so that the 64-bit number cannot overflow however long the
        // text is.
        if (number > 0xFFFFFFFFull) return false;
    }
    if (base == 10) {
        // The negative range reaches one further: -2147483648 is accepted, 2147483648 is not.
        // Negating in 64 bits keeps that lowest value from overflowing.
        if (number > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
        value = negative ? static_cast<int32_t>(-static_cast<int64_t>(number)) : static_cast<int32_t>(number);
    } else {
        value = static_cast<int32_t>(static_cast<uint32_t>(number));  // hexadecimal wraps to 32 bits
        if (negative) value = static_cast<int32_t>(0u - static_cast<uint32_t>(value));
    }
    return true;
}

bool ParseFloat(std::string text, double& value) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return false;
    text = text.substr(start);
    // A comma counts as the decimal point, never as a thousands separator: "1,5" is 1.5, but
    // "1,234.5" becomes "1.234.5" and fails because strtod stops at the second point.
    for (char& c : text)
        if (c == ',') c = '.';
    // strtod alone would also take "inf", "nan" and hexadecimal such as "0x10"; this check keeps
    // them out.
    if (text.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be used up, and a number too large for a double, such as "1e999", is
    // refused as infinite.
    return end == text.c_str() + text.size() && std::isfinite(value);
}

// "yyyy-mm-dd", "hh:nn[:ss[.zzz]]", or both separated by one blank.
bool ParseDatePart(const std::string& text, double& value) {
    int year, month, day, used = 0;
    // %n stores how many characters were read and does not count as a field, hence 3. Comparing it
    // with the length refuses trailing text. The widths are upper limits, so "2024-1-5" matches
    // too.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != int(text.size()))
        return false;
    return TryEncodeDate(year, month, day, value);
}

bool ParseTimePart(const std::string& text, double& value) {
    int hour, minute, second = 0, millisecond = 0, used = 0;
    // used moves on after each part that matched: 5 for "12:30", 8 with seconds, 12 with three
    // digits of milliseconds. "12:30:" stops at 5 of 6 characters and is refused.
    int fields = std::sscanf(text.c_str(), "%2d:%2d%n:%2d%n.%3d%n", &hour, &minute, &used, &second, &used, &millisecond,
                             &used);
    if (fields < 2 || used != int(text.size())) return false;
    return TryEncodeTime(hour, minute, second, millisecond, value);
}

bool ParseDateTime(const std::string& text, double& value) {
    // Without a blank the text may be a date or a time alone. With one, both halves must parse, so
    // a date followed by just a blank is refused.
    size_t blank = text.find(' ');
    if (blank == std::string::npos) {
        if (ParseDatePart(text, value)) return true;
        return ParseTimePart(text, value);
    }
    double date, time;
    if (!ParseDatePart(text.substr(0, blank), date) || !ParseTimePart(text.substr(blank + 1), time)) return false;
    value = date + time;
    return true;
}

std::string DateText(double value) {
    int year, month, day;
    DecodeDate(value, year, month, day);
    return FormatStr("%04d-%02d-%02d", year, month, day);
}

std::string TimeText(double value) {
    int hour, minute, second, millisecond;
    DecodeTime(value, hour, minute, second, millisecond);
    // Milliseconds are not written, so a time that is saved and read back has whole seconds.
    return FormatStr("%02d:%02d:%02d", hour, minute, second);
}

int HexDigit(WideChar c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

}  // namespace

int32_t TUcCustomIniFile::ReadInteger(const WideString& section, const WideString& ident, int32_t defaultValue) {
    WideString text = ReadString(section, ident, u"");
    // Turns "0x1F" into "$1F" for ParseInteger. The prefix must stand at the very start; a bare
    // "0x" is left as it is and yields the default.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) text.replace(0, 2, u"$");
    int32_t value;
    return ParseInteger(Narrow(text), value) ? value : defaultValue;
}

void TUcCustomIniFile::WriteInteger(const WideString& section, const WideString& ident, int32_t value) {
    WriteString(section, ident, Widen(std::to_string(value)));
}

bool TUcCustomIniFile::ReadBool(const WideString& section, const WideString& ident, bool defaultValue) {
    // A number other than 0 counts as true. Words such as "true" are no integers and give the
    // default.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TUcCustomIniFile::WriteBool(const WideString& section, const WideString& ident, bool value) {
    WriteString(section, ident, value ? u"1" : u"0");
}

int64_t TUcCustomIniFile::ReadBinaryStream(const WideString& section, const WideString& ident, TStream& value) {
    WideString text = ReadString(section, ident, u"");
    if (text.empty()) return 0;
    // Two digits make a byte, so an odd last digit is ignored: "ABC" gives one byte, AB.
    std::vector<uint8_t> bytes(text.size() / 2, 0);
    for (size_t i = 0; i < bytes.size(); ++i) {
        int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
        // "12G456" gives the bytes 12 00 00: the length is fixed before decoding and does not
        // shrink at a bad digit.
        if (high < 0 || low < 0) break;  // the rest stays zero
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    if (auto* memory = dynamic_cast<TMemoryStream*>(&value)) {
        int64_t position = memory->GetPosition();
        memory->SetSize(memory->GetSize() + static_cast<int64_t>(bytes.size()));
        memory->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        // Put back to where the new data begins, so the caller can read at once; the result counts
        // the bytes from there to the end of the stream.
        memory->SetPosition(position);
        return memory->GetSize() - position;
    }
    TMemoryStream temporary(std::move(bytes));
    // The bytes were moved into the temporary stream, so their number has to come from there.
    int64_t count = temporary.GetSize();
    value.CopyFrom(temporary, 0);
    return count;
}

void TUcCustomIniFile::WriteBinaryStream(const WideString& section, const WideString& ident, TStream& value) {
    static const char digits[] = "0123456789ABCDEF";
    // Takes the stream from its current position to its end; what lies before the position is not
    // written.
    std::vector<uint8_t> bytes(static_cast<size_t>(value.Remaining()));
    value.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    WideString text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // High half first, as ReadBinaryStream expects: 0x2F becomes "2F".
        text += static_cast<WideChar>(digits[b >> 4]);
        text += static_cast<WideChar>(digits[b & 15]);
    }
    WriteString(section, ident, text);
}

namespace {

template <typename Parse>
double ReadParsed(TUcCustomIniFile& ini, const WideString& section, const WideString& ident, double defaultValue,
                  Parse parse) {
    WideString text = ini.ReadString(section, ident, u"");
    double value;
    // A missing key and an empty value look the same here, and both give the default. value is
    // used only after the parser has succeeded.
    if (text.empty() || !parse(Narrow(text), value)) return defaultValue;
    return value;
}

}  // namespace

double TUcCustomIniFile::ReadDate(const WideString& section, const WideString& ident, double defaultValue) {
    return ReadParsed(*this, section, ident, defaultValue, ParseDatePart);
}

double TUcCustomIniFile::ReadDateTime(const WideString& section, const WideString& ident, double defaultValue) {
    return ReadParsed(*this, section, ident, defaultValue, ParseDateTime);
}

double TUcCustomIniFile::ReadFloat(const WideString& section, const WideString& ident, double defaultValue) {
    return ReadParsed(*this, section, ident, defaultValue, ParseFloat);
}

double TUcCustomIniFile::ReadTime(const WideString& section, const WideString& ident, double defaultValue) {
    return ReadParsed(*this, section, ident, defaultValue, ParseTimePart);
}

void TUcCustomIniFile::WriteDate(const WideString& section, const WideString& ident, double value) {
    WriteString(section, ident, Widen(DateText(value)));
}

void TUcCustomIniFile::WriteDateTime(const WideString& section, const WideString& ident, double value) {
    WriteString(section, ident, Widen(DateText(value) + " " + TimeText(value)));
}

void TUcCustomIniFile::WriteFloat(const WideString& section, const WideString& ident, double value) {
    // Fifteen significant digits keep 0.1 as "0.1" instead of showing its binary remainder; a
    // double that needs 17 digits comes back slightly different.
    WriteString(section, ident, Widen(FormatStr("%.15g", value)));
}

void TUcCustomIniFile::WriteTime(const WideString& section, const WideString& ident, double value) {
    WriteString(section, ident, Widen(TimeText(value)));
}

// Judged by the lines inside: a section that has a header and nothing below it does not exist by
// this test.
bool TUcCustomIniFile::SectionExists(const WideString& section) {
    TUcStringList names;
    ReadSection(section, names);
    return names.Count() > 0;
}

bool TUcCustomIniFile::ValueExists(const WideString& section, const WideString& ident) {
    TUcStringList names;
    ReadSection(section, names);
    return names.IndexOf(ident) >= 0;
}

// ---------------------------------------------------------------- the file

namespace {

template <typename Fill>
void FillList(UcWideStrings::TWideStrings& strings, Fill fill) {
    list_helpers::InUpdate(strings, [&] {
        // Cleared before filling, so a fill that finds nothing, as for an unknown section, leaves
        // the list empty and not with its former lines.
        strings.Clear();
        fill();
    });
}

}  // namespace

TUcMemIniFile::TUcMemIniFile(const WideString& fileName) : TUcCustomIniFile(fileName) {
    try {
        LoadValues();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the sections made so far must
        // be freed here.
        Clear();
        throw;
    }
}

TUcMemIniFile::~TUcMemIniFile() { Clear(); }

TUcHashedStringList* TUcMemIniFile::Section(int index) const {
    // The cast from void* holds because AddSection, which stores these objects, puts in nothing
    // but TUcHashedStringList pointers.
    return static_cast<TUcHashedStringList*>(sections_.GetObject(index));
}

TUcHashedStringList* TUcMemIniFile::AddSection(const WideString& section) {
    // Held by the smart pointer until the section list has stored the address, so that the new
    // list is freed if AddObject throws. From the release on, Clear or EraseSection must delete
    // it.
    auto list = std::make_unique<TUcHashedStringList>();
    // Keys follow the same case rule as section names.
    list->SetCaseSensitive(sections_.CaseSensitive());
    sections_.AddObject(section, list.get());
    return list.release();
}

void TUcMemIniFile::Clear() {
    // The object slots hold the only pointers to the line lists, so these are deleted before the
    // slots go.
    for (int i = 0; i < sections_.Count(); ++i) delete Section(i);
    sections_.Clear();
}

void TUcMemIniFile::LoadValues() {
    // An empty name or a missing file is no error and leaves no sections.
    if (!FileName().empty() && WideFileExists(FileName())) {
        TUcStringList lines;
        // Read in full before SetStrings clears anything: when loading throws, the sections held
        // until then remain.
        lines.LoadFromFile(FileName());
        SetStrings(lines);
    } else {
        Clear();
    }
}

void TUcMemIniFile::SetStrings(const UcWideStrings::TWideStrings& lines) {
    Clear();
    // Null until the first header, so keys and other lines above it are dropped.
    TUcHashedStringList* current = nullptr;
    WideChar separator = sections_.NameValueSeparator();
    for (int i = 0; i < lines.Count(); ++i) {
        // Kept in a local variable because SplitIniLine receives only a view of the text.
        const WideString text = lines.Get(i);
        // A line of '#' stays in its section, as any line without a key.
        const TIniLine<WideChar> line = SplitIniLine(std::u16string_view(text), separator, false);
        switch (line.Kind) {
            case TIniLineKind::Blank:
            // Blank and comment lines are not stored, so UpdateFile writes the file without those
            // it was loaded with.
            case TIniLineKind::Comment: break;
            case TIniLineKind::Section: current = AddSection(WideString(line.Name)); break;
            case TIniLineKind::Other:
                // A line without a key is stored as it is, to be written out again; it has no
                // entry in the name hash.
                if (current != nullptr) current->Add(WideString(line.Name));
                break;
            case TIniLineKind::Setting:
                if (current != nullptr) current->Add(WideString(line.Name) + separator + WideString(line.Value));
                break;
        }
    }
}

void TUcMemIniFile::GetStrings(UcWideStrings::TWideStrings& lines) const {
    FillList(lines, [&] {
        for (int i = 0; i < sections_.Count(); ++i) {
            WideString header = sections_.Get(i);
            header.insert(header.begin(), u'[');
            header.push_back(u']');
            lines.Add(header);
            lines.AddStrings(*Section(i));
            // The blank line after a section is skipped when the text is read back, so such lines
            // do not pile up over repeated saves.
            lines.Add(u"");
        }
    });
}

WideString TUcMemIniFile::ReadString(const WideString& section, const WideString& ident, const WideString& defaultValue) {
    int index = sections_.IndexOf(section);
    if (index < 0) return defaultValue;
    TUcHashedStringList* lines = Section(index);
    int line = lines->IndexOfName(ident);
    if (line < 0) return defaultValue;
    // Skips the name and one separator, so later separators belong to the value: "Key=1=2" gives
    // "1=2". A key with nothing after the separator gives "" and not the default.
    return lines->Get(line).substr(ident.size() + 1);
}

void TUcMemIniFile::WriteString(const WideString& section, const WideString& ident, const WideString& value) {
    int index = sections_.IndexOf(section);
    TUcHashedStringList* lines = index >= 0 ? Section(index) : AddSection(section);
    WideString line = ident + sections_.NameValueSeparator() + value;
    // When a name occurs twice this finds the later line, the same one ReadString reads. Replacing
    // it keeps the name hash, and appending extends it, so a run of writes does not rebuild it
    // each time.
    int at = lines->IndexOfName(ident);
    if (at >= 0) lines->Put(at, line);
    else lines->Add(line);
}

void TUcMemIniFile::ReadSection(const WideString& section, UcWideStrings::TWideStrings& strings) {
    FillList(strings, [&] {
        int index = sections_.IndexOf(section);
        if (index < 0) return;
        TUcHashedStringList* lines = Section(index);
        // A line without a separator enters the result as an empty name.
        for (int i = 0; i < lines->Count(); ++i) strings.Add(lines->Names(i));
    });
}

// Gives the base class's answer from the line count, without copying the names.
bool TUcMemIniFile::SectionExists(const WideString& section) {
    const int index = sections_.IndexOf(section);
    return index >= 0 && Section(index)->Count() > 0;
}

bool TUcMemIniFile::ValueExists(const WideString& section, const WideString& ident) {
    // A line without a separator has an empty name: the names' hash does not
    // hold those.
    if (ident.empty()) return TUcCustomIniFile::ValueExists(section, ident);
    const int index = sections_.IndexOf(section);
    return index >= 0 && Section(index)->IndexOfName(ident) >= 0;
}

void TUcMemIniFile::ReadSections(UcWideStrings::TWideStrings& strings) {
    FillList(strings, [&] { strings.AddStrings(sections_); });
}

void TUcMemIniFile::ReadSectionValues(const WideString& section, UcWideStrings::TWideStrings& strings) {
    FillList(strings, [&] {
        int index = sections_.IndexOf(section);
        if (index >= 0) strings.AddStrings(*Section(index));
    });
}

void TUcMemIniFile::EraseSection(const WideString& section) {
    int index = sections_.IndexOf(section);
    if (index < 0) return;
    // Deleted first, because removing the entry drops the only pointer to the line list.
    delete Section(index);
    sections_.Delete(index);
}

void TUcMemIniFile::DeleteKey(const WideString& section, const WideString& ident) {
    int index = sections_.IndexOf(section);
    if (index < 0) return;
    TUcHashedStringList* lines = Section(index);
    int line = lines->IndexOfName(ident);
    // Later lines move up by one, so both hashes are dropped and built again on their next use. If
    // the name occurs twice, the earlier line remains and is the one read from then on.
    if (line >= 0) lines->Delete(line);
}

void TUcMemIniFile::UpdateFile() {
    TUcStringList lines;
    GetStrings(lines);
    // Replaces the whole file with the sections in memory, as marked UTF-16LE whatever encoding it
    // was loaded from. Changes made to the file by others since loading are not merged.
    lines.SaveToFile(FileName());
}
