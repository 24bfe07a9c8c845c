// One line of an ini file, taken the same way by every reader of the
// program's ini files (projects and "config.ini", language files, layouts,
// the settings store): blanks around the line, around a name and around a
// value are no part of them, so "KEY = value" and "KEY=value" hold the same
// setting, as other programs and editors write them either way. A blank is
// any character up to the space (tabs, and a CR left by a line end).
#pragma once

#include <string_view>
#include <type_traits>

enum class TIniLineKind {
    Blank,    // nothing but blanks
    Comment,  // starts with ';' or '#'
    Section,  // "[name]"; Name holds the name
    Setting,  // "name=value"; Name and Value hold them
    Other,    // text without a separator
};

template <class Char>
struct TIniLine {
    TIniLineKind Kind = TIniLineKind::Blank;
    std::basic_string_view<Char> Name, Value;
};

template <class Char>
constexpr bool IsIniBlank(Char c) {
    // Bytes of UTF-8 text above 0x7F are no blanks, whatever char's sign.
    using Unsigned = std::make_unsigned_t<Char>;
    return static_cast<Unsigned>(c) <= 0x20;
}

template <class Char>
constexpr std::basic_string_view<Char> IniTrim(std::basic_string_view<Char> text) {
    while (!text.empty() && IsIniBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsIniBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The line without its line end. Readers whose lists keep every line that
// is not a comment of theirs (the Unicode ini files) take only ';' for one.
template <class Char>
constexpr TIniLine<Char> SplitIniLine(std::basic_string_view<Char> text, Char separator = Char('='),
                                      bool hashComments = true) {
    TIniLine<Char> line;
    text = IniTrim(text);
    if (text.empty()) return line;
    if (text.front() == Char(';') || (hashComments && text.front() == Char('#'))) {
        line.Kind = TIniLineKind::Comment;
        return line;
    }
    if (text.front() == Char('[') && text.back() == Char(']') && text.size() >= 2) {
        line.Kind = TIniLineKind::Section;
        line.Name = IniTrim(text.substr(1, text.size() - 2));
        return line;
    }
    const size_t at = text.find(separator);
    if (at == std::basic_string_view<Char>::npos) {
        line.Kind = TIniLineKind::Other;
        line.Name = text;
        return line;
    }
    line.Kind = TIniLineKind::Setting;
    line.Name = IniTrim(text.substr(0, at));
    line.Value = IniTrim(text.substr(at + 1));
    return line;
}
