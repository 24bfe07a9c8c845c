// Rich text (RTF) in and out, for the rich-edit window: the subset such a
// window keeps. Paragraphs of runs with their character formats (bold and
// the weight, italic, underline, strike-out, sub- and superscript and the
// offset, size, face, text and back colour, the effects (small and all
// capitals, hidden, outline, shadow, emboss, imprint, protected, link),
// spacing, kerning, language, animation, and a style number the window keeps
// for its owner), the paragraph's alignment, indents, tab stops and bullets
// or numbering. Text is UTF-16; a line break inside a paragraph is the
// character 0x0B, a tab 0x09.
//
// The reader takes what other rich edits and word processors write: font
// tables (names in their charset's code page or as \uN) and colour tables,
// \uN with \ucN, 8-bit text through the code page of the
// font's charset (else \ansicpg, else Windows-1252), and it skips the
// ignorable groups (\*) and the destinations it does not keep (pictures,
// headers, the document information); of a field it keeps the
// result, with the link effect when the field is a hyperlink. Two words are
// our own, for what RTF has no word for: \charweightN, a weight other than
// the one \b stands for, and \charlink, the link effect; other readers
// ignore them as unknown words, as RTF asks. Bullets and numbering come from
// the older \pn groups and from the list tables (\listtable, \lsN) that word
// processors write; a character style's number is taken back from its name
// in the style sheet ("Style 7", as the writer names it) when another
// program renumbered it. It reads every byte through
// bounds checks: a text that does not begin as RTF is refused with
// ERtfError; truncated text gives what was read up to its end; text after
// the closing brace of the document is ignored.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

class ERtfError : public Exception { using Exception::Exception; };

struct TRtfCharFormat {
    bool Bold = false, Italic = false, StrikeOut = false;
    // 0 none, 1 single, 2 words, 3 double, 4 dotted, 5 dash, 6 dash-dot,
    // 7 dash-dot-dot, 8 wave, 9 thick, 10 hairline, 11 double wave, 12 heavy
    // wave, 13 long dash, 14 thick dash, 15 thick dash-dot, 16 thick
    // dash-dot-dot, 17 thick dotted, 18 thick long dash
    uint8_t Underline = 0;
    uint8_t SubSuperscript = 0;  // 0 none, 1 subscript, 2 superscript
    int32_t Height = 0;  // twips; 0: the reader's default (12 points)
    std::u16string FaceName;  // empty: the document's default font
    // The face's charset (\fcharsetN; its code page is that of the face's
    // name and of 8-bit text in it) and its pitch and family (\fprqN in the
    // low bits, \froman, \fswiss, ... in the high ones), as the font table
    // gives them.
    uint8_t CharSet = 0;
    uint8_t PitchAndFamily = 0;
    bool AutoColor = true;
    uint32_t Color = 0;  // 0x00BBGGRR
    bool AutoBackColor = true;
    uint32_t BackColor = 0;
    int16_t Style = 0;  // \csN
    // The effects (\protect, \charlink, \scaps, \caps, \v, \outl, \shad,
    // \embo, \impr).
    bool Protected = false, Link = false, SmallCaps = false, AllCaps = false, Hidden = false;
    bool Outline = false, Shadow = false, Emboss = false, Imprint = false;
    uint16_t Weight = 0;     // 0: the one Bold stands for; else \charweightN
    int32_t Offset = 0;      // twips, positive raises (\upN, \dnN in half points)
    int16_t Spacing = 0;     // twips between characters (\expndtwN)
    uint16_t Kerning = 0;    // twips, the size from which on pairs are kerned (\kerningN in half points)
    uint16_t Language = 0;   // locale id (\langN)
    uint8_t Animation = 0;   // \animtextN
    bool operator==(const TRtfCharFormat&) const = default;
};

struct TRtfRun {
    std::u16string Text;
    TRtfCharFormat Format;
    bool operator==(const TRtfRun&) const = default;
};

// A list that is one pointer while it is empty: a document of a million
// paragraph marks holds a million paragraphs without runs or tab stops, and
// each costs what its lists take. A list with items holds them in a vector
// of its own.
template <typename T>
class TRtfList {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    using size_type = size_t;

    TRtfList() = default;
    TRtfList(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
    TRtfList(const TRtfList& other) {
        if (!other.empty()) items_ = std::make_unique<std::vector<T>>(*other.items_);
    }
    TRtfList(TRtfList&&) noexcept = default;
    TRtfList& operator=(const TRtfList& other) {
        TRtfList copy(other);
        swap(copy);
        return *this;
    }
    TRtfList& operator=(TRtfList&&) noexcept = default;
    TRtfList& operator=(std::initializer_list<T> items) {
        assign(items.begin(), items.end());
        return *this;
    }

    template <typename Iterator>
    void assign(Iterator first, Iterator last) {
        if (first == last) items_.reset();
        else items_ = std::make_unique<std::vector<T>>(first, last);
    }
    bool empty() const { return !items_ || items_->empty(); }
    size_t size() const { return items_ ? items_->size() : 0; }
    T* begin() { return items_ ? items_->data() : nullptr; }
    T* end() { return items_ ? items_->data() + items_->size() : nullptr; }
    const T* begin() const { return items_ ? items_->data() : nullptr; }
    const T* end() const { return items_ ? items_->data() + items_->size() : nullptr; }
    T& operator[](size_t i) { return (*items_)[i]; }
    const T& operator[](size_t i) const { return (*items_)[i]; }
    T& back() { return items_->back(); }
    const T& back() const { return items_->back(); }
    void push_back(T item) { Items().push_back(std::move(item)); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        return Items().emplace_back(std::forward<Args>(args)...);
    }
    void resize(size_t size) {
        if (size == 0) items_.reset();
        else Items().resize(size);
    }
    void clear() { items_.reset(); }
    void swap(TRtfList& other) noexcept { items_.swap(other.items_); }
    bool operator==(const TRtfList& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }

private:
    std::vector<T>& Items() {
        if (!items_) items_ = std::make_unique<std::vector<T>>();
        return *items_;
    }
    std::unique_ptr<std::vector<T>> items_;
};

enum class TRtfAlignment : uint8_t { Left, Right, Center, Justify };

struct TRtfParagraph {
    // (The two small fields first: the paragraph packs into 32 bytes.)
    TRtfAlignment Alignment = TRtfAlignment::Left;
    uint16_t Numbering = 0;   // 0 none, 1 bullet, 2 arabic, 3/4 lower/upper letters, 5/6 lower/upper roman
    int32_t LeftIndent = 0;   // twips, every line (\li)
    int32_t FirstIndent = 0;  // twips, the first line against the others (\fi)
    int32_t RightIndent = 0;  // \ri
    TRtfList<int32_t> Tabs;  // twips
    TRtfList<TRtfRun> Runs;
    bool SameFormat(const TRtfParagraph& other) const {
        return Alignment == other.Alignment && LeftIndent == other.LeftIndent && FirstIndent == other.FirstIndent &&
               RightIndent == other.RightIndent && Numbering == other.Numbering && Tabs == other.Tabs;
    }
    bool operator==(const TRtfParagraph&) const = default;
};

// Paragraphs in order; every paragraph but the last ended in \par. An empty
// text is one empty paragraph. (A deque: a long document grows without
// the copy a vector makes of all its paragraphs each time it fills up.)
struct TRtfDocument {
    std::deque<TRtfParagraph> Paragraphs;
    // The text, paragraphs joined with CR.
    std::u16string PlainText() const;
};

TRtfDocument ReadRtf(std::string_view bytes);
// Whether the bytes begin as an RTF document (blanks, then "{\rtf").
bool LooksLikeRtf(std::string_view bytes);

struct TRtfWriteOptions {
    // The font of runs without a face name.
    std::u16string DefaultFace = u"Arial";
    // Writes \par after the last paragraph too (a whole document, whose
    // last paragraph mark a reader takes as the end of its text).
    bool FinalParagraphMark = false;
};
std::string WriteRtf(const TRtfDocument& document, const TRtfWriteOptions& options = {});
