/*
 * Puts a stage's formatted text into the order and letter forms in which it shows, and swaps
 * characters beyond 16 bits for private-use codes. DisplayOrderText parses the XML and gathers
 * each line's items into runs; LineXml joins these into one UTF-32 string, so that one index is
 * one character, and cuts the reordered result back into elements. CarriedCharacters builds one
 * map over the stages' texts, which CarriedText then applies to a text.
 */
#include "app/bidi_text.h"

#include <fribidi.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_utils.h"
#include "app/project.h"
#include "app/xml_document.h"

namespace {

// Joins surrogate pairs: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A surrogate
// without its partner goes through as its own value, and AppendUtf16 writes it back unchanged.
std::u32string Utf32(const WideString& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        out += c;
    }
    return out;
}

void AppendUtf16(WideString& out, char32_t c) {
    if (c < 0x10000) {
        out += char16_t(c);
    } else {
        c -= 0x10000;
        out += char16_t(0xD800 + (c >> 10));
        out += char16_t(0xDC00 + (c & 0x3FF));
    }
}

bool HasRightToLeft(const std::u32string& text) {
    for (char32_t c : text)
        if (FRIBIDI_IS_RTL(fribidi_get_bidi_type(c))) return true;
    return false;
}

// The form FriBidi gives a letter standing alone: the same picture as the
// letter itself, which every font with the script has (a font need not
// have the presentation forms), so an isolated letter stays itself.
char32_t IsolatedForm(char32_t letter) {
    FriBidiChar in = letter, out = letter;
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (!fribidi_log2vis(&in, 1, &direction, &out, nullptr, nullptr, nullptr)) return letter;
    return out;
}

// A stretch of one line under one element and format. An unset Format writes no attribute; a set
// but empty one writes an empty attribute.
struct TRun {
    WideString Element;
    std::optional<WideString> Format;
    std::u32string Text;
};

// Escaping comes here, after the reordering, since the letters of an entity would otherwise be
// shuffled along with the text.
WideString RunXml(const TRun& run, const WideString& text) {
    WideString xml = u"<" + run.Element;
    if (run.Format) xml += u" format=\"" + XmlEscape(*run.Format) + u"\"";
    return xml + u">" + XmlEscape(text) + u"</" + run.Element + u">";
}

// One line in display order: the runs' characters reordered and shaped as
// one paragraph, then cut back into runs where the source run changes.
WideString LineXml(const std::vector<TRun>& runs) {
    std::u32string logical;
    // The run each character of logical came from: runs of 3 and 2 characters give 0, 0, 0, 1, 1.
    // It lets a reordered character find its style again.
    std::vector<size_t> runOf;
    for (size_t r = 0; r < runs.size(); ++r) {
        logical += runs[r].Text;
        runOf.insert(runOf.end(), runs[r].Text.size(), r);
    }
    WideString xml;
    if (!HasRightToLeft(logical)) {
        for (const TRun& run : runs) {
            WideString text;
            for (char32_t c : run.Text) AppendUtf16(text, c);
            xml += RunXml(run, text);
        }
        return xml;
    }
    const auto length = static_cast<FriBidiStrIndex>(logical.size());
    std::vector<FriBidiChar> in(logical.begin(), logical.end()), out(logical.size());
    std::vector<FriBidiStrIndex> toLogical(logical.size());
    FriBidiParType direction = FRIBIDI_PAR_ON;  // from the line's first strong letter
    if (!fribidi_log2vis(in.data(), length, &direction, out.data(), nullptr, toLogical.data(), nullptr)) {
        // FriBidi could not order it: the line as it was.
        for (const TRun& run : runs) {
            WideString text;
            for (char32_t c : run.Text) AppendUtf16(text, c);
            xml += RunXml(run, text);
        }
        return xml;
    }
    // runs.size() stands for no run yet, so that the first character opens a run without an empty
    // element written before it.
    size_t current = runs.size();
    WideString text;
    for (size_t v = 0; v < logical.size(); ++v) {
        // A ligature leaves a filler where its second letter stood.
        if (out[v] == 0xFEFF && logical[size_t(toLogical[v])] != 0xFEFF) continue;
        const char32_t letter = logical[size_t(toLogical[v])];
        const size_t run = runOf[size_t(toLogical[v])];
        // A piece ends wherever the source run changes in display order. Two Hebrew runs of two
        // letters each show as logical 3, 2, 1, 0, so the second run's element comes out first.
        if (run != current && current < runs.size()) {
            xml += RunXml(runs[current], text);
            text.clear();
        }
        current = run;
        // A letter whose shaped form is just its isolated one is written as the plain letter;
        // joined forms, ligatures and mirrored brackets differ from it and stay as FriBidi gave
        // them.
        AppendUtf16(text, out[v] != letter && out[v] == IsolatedForm(letter) ? letter : char32_t(out[v]));
    }
    if (current < runs.size()) xml += RunXml(runs[current], text);
    return xml;
}

}  // namespace

WideString DisplayOrderText(const WideString& formattedText) {
    if (!HasRightToLeft(Utf32(formattedText))) return formattedText;
    std::optional<TAppXmlDocument> parsed;
    try {
        parsed.emplace(formattedText);
    } catch (const Exception&) {
        return formattedText;  // whoever reads it says what is wrong
    }
    TXmlNode root = parsed->DocumentElement();
    const WideString rootName = XmlNodeName(root);
    WideString xml = u"<" + rootName + u">";
    for (const TXmlNode& line : XmlItems(root)) {
        std::vector<TRun> runs;
        for (const TXmlNode& item : XmlItems(line)) {
            std::optional<WideString> text = XmlNodeValue(item);
            runs.push_back({XmlNodeName(item), XmlAttribute(item, "format"), Utf32(text.value_or(u""))});
        }
        const WideString name = XmlNodeName(line);
        xml += u"<" + name + u">" + LineXml(runs) + u"</" + name + u">";
    }
    return xml + u"</" + rootName + u">";
}

// Both sets must be complete over the stages before a code is given, since a later stage may use a
// private-use code itself. Lower characters get their codes first: with U+F8FF in use, U+1F600
// gets U+F8FE and U+1F601 gets U+F8FD.
std::map<char32_t, char16_t> CarriedCharacters(const std::vector<const StageRecord*>& stages) {
    std::set<char32_t> beyond;
    std::set<char16_t> used;
    for (const StageRecord* stage : stages) {
        if (stage->PictureStage) continue;
        const WideString& text = stage->FormattedText;
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
                beyond.insert(0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
                ++i;
            } else if (c >= 0xE000 && c <= 0xF8FF) {
                used.insert(c);
            }
        }
    }
    std::map<char32_t, char16_t> carried;
    char16_t code = 0xF8FF;
    for (char32_t c : beyond) {
        while (code >= 0xE000 && used.count(code)) --code;
        if (code < 0xE000) break;  // the rest cannot be carried
        carried[c] = code--;
    }
    return carried;
}

WideString CarriedText(const WideString& text, const std::map<char32_t, char16_t>& carried) {
    if (carried.empty()) return text;
    WideString result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            const auto found = carried.find(0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            if (found != carried.end()) {
                result += found->second;
                ++i;
                continue;
            }
        }
        // A pair the map lacks also ends here: its first unit is copied now and its second on the
        // next turn, so it comes out as it was.
        result += c;
    }
    return result;
}
