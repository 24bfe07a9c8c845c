/*
 * Keeps ini text in memory as an ordered list of sections with their keys and values, matching
 * names without regard to case. SetText fills the list, reads and writes work on it alone, and
 * changes reach the disk when UpdateFile writes out what GetText builds. The typed reads and
 * writes of TCustomIniFile are layered on Read and WriteString, which TMemIniFile supplies.
 * Comments and lines ahead of the first section are not stored, so a rewritten file lacks them.
 */
#include "platform/inifiles.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/errors.h"

namespace {

bool SameText(const std::string& a, const std::string& b) {
    // The sizes come first because this form of std::equal reads as many characters from b as a
    // has. The casts keep bytes above 0x7F from reaching tolower as negative numbers, which is
    // undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

}  // namespace

// ------------------------------------------------------------------ TCustomIniFile

bool TCustomIniFile::SectionExists(const std::string& section) const {
    const std::vector<std::string> sections = ReadSections();
    return std::any_of(sections.begin(), sections.end(), [&](const std::string& s) { return SameText(s, section); });
}

bool TCustomIniFile::ValueExists(const std::string& section, const std::string& key) const {
    return Read(section, key).has_value();
}

std::string TCustomIniFile::ReadString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) const {
    // A key that exists with an empty value yields the empty string; the default serves only when
    // Read finds no key.
    return Read(section, key).value_or(defaultValue);
}

// Takes an optional sign, then decimal digits, or hexadecimal ones after 0x or $. Anything left
// over, such as the x in "12x", makes the whole text invalid.
std::optional<int32_t> TCustomIniFile::ParseInteger(const std::string& text) {
    std::string t = Trim(text);
    bool negative = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        negative = t[0] == '-';
        t.erase(0, 1);
    }
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.erase(0, 2);
    } else if (!t.empty() && t[0] == '$') {
        base = 16;
        t.erase(0, 1);
    }
    if (t.empty()) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value, base);
    if (error != std::errc() || end != t.data() + t.size()) return std::nullopt;
    if (negative) value = -value;
    // Unsigned hexadecimal with the top bit of 32 set stands for the negative number of the same
    // bits: $FFFFFFFF is 4294967295, and less 4294967296 that gives -1. Decimal 4294967295 is not
    // wrapped and fails the range check below.
    if (base == 16 && !negative && value >= 0x80000000LL && value <= 0xFFFFFFFFLL) value -= 0x100000000LL;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

int32_t TCustomIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const {
    const auto text = Read(section, key);
    if (!text) return defaultValue;
    return ParseInteger(*text).value_or(defaultValue);
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
    const auto text = Read(section, key);
    if (!text) return defaultValue;
    const std::string t = Trim(*text);
    if (SameText(t, "true")) return true;
    if (SameText(t, "false")) return false;
    // Any number but zero counts as true, so "2" does; other words such as "yes" give the default.
    const auto number = ParseInteger(t);
    return number ? *number != 0 : defaultValue;
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

// ------------------------------------------------------------------ TMemIniFile

TMemIniFile::TMemIniFile(std::string fileName) : fileName_(std::move(fileName)) {
    std::ifstream in(fileName_, std::ios::binary);
    // A file that cannot be opened leaves the list empty and raises no error.
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    SetText(text.str());
}

void TMemIniFile::SetText(const std::string& text) {
    sections_.clear();
    std::istringstream in(text);
    std::string line;
    TSection* current = nullptr;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first = false;
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        // The two brackets differ, so a match means at least two characters and size() - 2 cannot
        // wrap around.
        if (t.front() == '[' && t.back() == ']') {
            const std::string name = Trim(t.substr(1, t.size() - 2));
            // A repeated header continues the section already stored under that name.
            current = Find(name);
            if (!current) {
                sections_.push_back(TSection{name, {}});
                // push_back may move the sections in memory, so the pointer is taken afresh from
                // the list.
                current = &sections_.back();
            }
            continue;
        }
        if (!current) continue;
        const auto eq = t.find('=');
        const std::string key = Trim(eq == std::string::npos ? t : t.substr(0, eq));
        std::string value = eq == std::string::npos ? std::string() : Trim(t.substr(eq + 1));
        // One pair of quotes comes off after trimming, so blanks inside them survive. The length
        // check keeps a lone quote character as it is.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (key.empty()) continue;
        auto& values = current->Values;
        const auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return SameText(v.first, key); });
        // The first of several equal keys wins here, whereas WriteString replaces the stored
        // value.
        if (it == values.end()) values.emplace_back(key, value);
    }
}

std::string TMemIniFile::GetText() const {
    std::string text;
    for (const TSection& section : sections_) {
        text += "[" + section.Name + "]\n";
        for (const auto& [key, value] : section.Values) {
            // A value that would read back otherwise goes in quotes.
            const bool quote =
                !value.empty() && (value != Trim(value) || (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
            // The value "a" with its own quotes is written as ""a"", and SetText takes off just
            // the outer pair.
            text += key + "=" + (quote ? "\"" + value + "\"" : value) + "\n";
        }
        text += "\n";
    }
    return text;
}

const TMemIniFile::TSection* TMemIniFile::Find(const std::string& section) const {
    for (const TSection& s : sections_)
        if (SameText(s.Name, section)) return &s;
    return nullptr;
}

// The pointer leads into sections_, so it must not be kept across a call that adds or erases
// sections.
TMemIniFile::TSection* TMemIniFile::Find(const std::string& section) {
    for (TSection& s : sections_)
        if (SameText(s.Name, section)) return &s;
    return nullptr;
}

std::optional<std::string> TMemIniFile::Read(const std::string& section, const std::string& key) const {
    const TSection* s = Find(section);
    if (!s) return std::nullopt;
    for (const auto& [k, v] : s->Values)
        if (SameText(k, key)) return v;
    return std::nullopt;
}

void TMemIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    TSection* s = Find(section);
    if (!s) {
        sections_.push_back(TSection{section, {}});
        s = &sections_.back();
    }
    for (auto& [k, v] : s->Values)
        if (SameText(k, key)) {
            v = value;
            return;
        }
    // New keys go to the end of their section; a replaced one, handled above, keeps its place and
    // the spelling of its name.
    s->Values.emplace_back(key, value);
}

std::vector<std::string> TMemIniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const TSection& s : sections_) names.push_back(s.Name);
    return names;
}

std::vector<std::string> TMemIniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> keys;
    if (const TSection* s = Find(section))
        for (const auto& value : s->Values) keys.push_back(value.first);
    return keys;
}

void TMemIniFile::EraseSection(const std::string& section) {
    sections_.erase(std::remove_if(sections_.begin(), sections_.end(),
                                   [&](const TSection& s) { return SameText(s.Name, section); }),
                    sections_.end());
}

void TMemIniFile::DeleteKey(const std::string& section, const std::string& key) {
    // The section stays in the list even when its last key goes, so ReadSections still names it.
    if (TSection* s = Find(section))
        s->Values.erase(std::remove_if(s->Values.begin(), s->Values.end(),
                                       [&](const auto& v) { return SameText(v.first, key); }),
                        s->Values.end());
}

void TMemIniFile::UpdateFile() {
    // Without a file name the object lives in memory only, and saving does nothing.
    if (fileName_.empty()) return;
    const std::string temporary = fileName_ + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw Exception("Cannot create file " + fileName_ + ".");
        out << GetText();
        // Flushing pushes buffered text out now, so that a failed write shows in the check below,
        // before the old file is replaced.
        out.flush();
        if (!out) {
            out.close();
            std::remove(temporary.c_str());
            throw Exception("Cannot create file " + fileName_ + ".");
        }
    }
    std::error_code error;
    // The temporary file lies in the same folder, so the rename replaces the old file in one step
    // and a failure before it leaves the old contents in place. The block above has closed the
    // stream by now.
    std::filesystem::rename(temporary, fileName_, error);
    if (error) {
        std::remove(temporary.c_str());
        throw Exception("Cannot create file " + fileName_ + ".");
    }
}
