/*
 * Turns rich text into paragraphs of formatted runs, and writes such a document back. Reading
 * takes one token at a time over a stack of group states: control words change the top state or a
 * table, while text bytes wait in a buffer until they are decoded in the font's code page and
 * joined to the runs, which a paragraph break hands to the document. Waiting bytes belong to the
 * format they were read in, so they must be flushed before it changes. Writing first collects
 * fonts, colours and styles, since the tables come before the text that refers to them by index.
 */
#include "platform/rtf.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "platform/codepage.h"
#include "platform/work_budget.h"

// Paragraphs are joined by a carriage return, with none after the last: two paragraphs "a" and "b"
// give "a\rb", and an empty document gives an empty string.
std::u16string TRtfDocument::PlainText() const {
    std::u16string text;
    for (size_t i = 0; i < Paragraphs.size(); ++i) {
        if (i > 0) text += u'\r';
        for (const TRtfRun& run : Paragraphs[i].Runs) text += run.Text;
    }
    return text;
}

namespace {

// The code page of a font charset (\fcharsetN); 0 when it has none of its own.
unsigned CodePageOfCharset(int charset) {
    // Searched by asking for the charset of each page, so the charset numbers themselves are kept
    // in one place, CharsetOfCodePage.
    static const unsigned codePages[] = {1252, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258, 874, 932, 936, 949, 950};
    if (charset == 0 || charset == 1 || charset == 2) return 1252;
    for (unsigned codePage : codePages)
        if (CharsetOfCodePage(codePage) == charset) return codePage;
    return 0;
}

// Limits how far the stack of group states can grow on input that only opens groups.
constexpr size_t kMaxDepth = 2048;
// In twips: \fs counts half points of 10 twips, so 240 is \fs24, or 12 points.
constexpr int32_t kDefaultHeight = 240;

// The underline words, by the type they stand for (the index); \ulcN, the
// underline's colour, is none of them.
constexpr std::string_view kUnderlineWords[] = {
    "ulnone",  "ul",       "ulw",        "uldb",      "uld",       "uldash",     "uldashd",
    "uldashdd", "ulwave",  "ulth",       "ulhair",    "ululdbwave", "ulhwave",   "ulldash",
    "ulthdash", "ulthdashd", "ulthdashdd", "ulthd",   "ulthldash",
};
constexpr int kUnderlineTypes = static_cast<int>(std::size(kUnderlineWords));

// The font families of a font table entry, by the high bits of the pitch
// and family byte they stand for.
constexpr std::string_view kFamilyWords[] = {"fnil", "froman", "fswiss", "fmodern", "fscript", "fdecor", "ftech", "fbidi"};

// The numbering of a list level's number format (\levelnfcN).
uint16_t NumberingOfFormat(int format) {
    // Several formats fall together in the default, so a list read with one of those is written
    // back as arabic.
    switch (format) {
        case 1: return 6;    // upper roman
        case 2: return 5;    // lower roman
        case 3: return 4;    // upper letters
        case 4: return 3;    // lower letters
        case 23: return 1;   // bullet
        case 255: return 0;  // no number
        default: return 2;   // arabic, and the forms this window has no own numbering for
    }
}

// The number format of a list level (\levelnfcN) of a numbering.
int FormatOfNumbering(uint16_t numbering) {
    // The index is the numbering, so this is the inverse of NumberingOfFormat for 0 to 6:
    // numbering 3 gives format 4, which reads back as 3. Larger numberings are taken as 6.
    static const int formats[] = {255, 23, 0, 4, 3, 2, 1};
    return formats[std::min<uint16_t>(numbering, 6)];
}

enum class TDestination : uint8_t {
    Text,
    FontTable,
    ColorTable,
    StyleSheet,
    ListTable,
    ListOverrides,
    Numbering,
    FieldInstruction,
    Skip
};

// What a group inherits and gives back. An opening brace pushes a copy of the enclosing state and
// the closing one drops it, so a format or a destination set inside a group ends with it, and a
// skipped group's inner groups are skipped too.
struct TGroupState {
    TDestination Destination = TDestination::Text;
    TRtfCharFormat Format;
    // Below zero while no \f or \plain has been met; AddText then takes the default font, whose
    // number may be stated later than the group opens.
    int Font = -1;
    int SkipCount = 1;  // \ucN
    bool InLink = false;  // in the result of a HYPERLINK field (\plain keeps it)
};

struct TFontEntry {
    std::u16string Name;
    // 0 makes CodePageOf fall back to the document's code page.
    unsigned CodePage = 0;
    uint8_t CharSet = 0;
    uint8_t PitchAndFamily = 0;
};

// The number a style named as the writer names them ("Style 7") stands for.
bool StyleOfName(const std::u16string& name, int16_t& style) {
    static constexpr std::u16string_view prefix = u"Style ";
    // At most six characters may follow the prefix, enough for "-32768". The value therefore stays
    // within 999999 and cannot overflow an int before the range check.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    size_t at = prefix.size();
    const bool negative = name[at] == u'-';
    if (negative) ++at;
    // A lone minus sign is no number.
    if (at == name.size()) return false;
    int value = 0;
    for (; at < name.size(); ++at) {
        if (name[at] < u'0' || name[at] > u'9') return false;
        value = value * 10 + (name[at] - u'0');
    }
    if (negative) value = -value;
    if (value < INT16_MIN || value > INT16_MAX) return false;
    style = static_cast<int16_t>(value);
    return true;
}

// Destinations whose text is not part of the document.
bool IsSkippedDestination(std::string_view word) {
    // The transparent comparison lets a string_view be looked up without building a string for
    // each control word.
    static const std::set<std::string, std::less<>> skipped = {
        "info",      "pict",      "header",    "headerl",     "headerr",  "headerf",    "footer",
        "footerl",   "footerr",   "footerf",   "object",      "footnote", "revtbl",     "rsidtbl",
        "generator", "xmlnstbl",
        "themedata", "colorschememapping",     "latentstyles", "datastore", "pntext",   "listtext",
        "author",    "operator",  "title",     "subject",     "comment",  "nonshppict", "bkmkstart",
        "bkmkend",   "filetbl",   "pntxta",    "pntxtb",      "template", "keywords",   "doccomm",
        "company",   "annotation", "atnid",    "atnauthor",   "userprops", "shp",       "shpinst",
        "do",        "result",    "private",   "fonttbl_", "mmathPr",    "pgdsctbl",
    };
    return skipped.find(word) != skipped.end();
}

// Returns 0 for a word that stands for no character, which callers test directly. \cell becomes a
// tab, so the cells of a table row end up in one paragraph with tabs between them.
char16_t SpecialCharacter(std::string_view word) {
    static const std::map<std::string, char16_t, std::less<>> specials = {
        {"emdash", 0x2014}, {"endash", 0x2013},    {"lquote", 0x2018},  {"rquote", 0x2019},
        {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"bullet", 0x2022}, {"emspace", 0x2003},
        {"enspace", 0x2002}, {"qmspace", 0x2005},  {"zwj", 0x200D},     {"zwnj", 0x200C},
        {"ltrmark", 0x200E}, {"rtlmark", 0x200F},  {"line", 0x000B},    {"tab", 0x0009},
        {"cell", 0x0009},
    };
    const auto found = specials.find(word);
    return found == specials.end() ? 0 : found->second;
}

// The on-off effects of a run, by their words.
struct TEffectWord {
    std::string_view Word;
    bool TRtfCharFormat::*Effect;
};
constexpr TEffectWord kEffectWords[] = {
    {"protect", &TRtfCharFormat::Protected}, {"charlink", &TRtfCharFormat::Link},
    {"scaps", &TRtfCharFormat::SmallCaps},   {"caps", &TRtfCharFormat::AllCaps},
    {"v", &TRtfCharFormat::Hidden},          {"outl", &TRtfCharFormat::Outline},
    {"shad", &TRtfCharFormat::Shadow},       {"embo", &TRtfCharFormat::Emboss},
    {"impr", &TRtfCharFormat::Imprint},
};

bool CharacterEffect(std::string_view word, TRtfCharFormat& format, bool on) {
    for (const TEffectWord& effect : kEffectWords) {
        if (word == effect.Word) {
            // The member pointer picks the flag: \caps0 arrives with on false and clears AllCaps.
            format.*effect.Effect = on;
            return true;
        }
    }
    return false;
}

// The clamp keeps the result within 32760 either way, which fits a signed 16-bit field; 6 half
// points give 60 twips.
int32_t HalfPointsToTwips(int32_t halfPoints) { return std::clamp(halfPoints, -3276, 3276) * 10; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Returns -1 for a character that is no hex digit, so that 0 can stay a valid digit.
int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Holds the state of one pass over the text. It keeps only a view of the bytes, so they must
// outlive it, and Read moves the document out, so a reader serves for one call.
class TRtfReader {
public:
    explicit TRtfReader(std::string_view bytes) : in_(bytes) {}

    TRtfDocument Read() {
        size_t at = 0;
        while (at < in_.size() && IsBlank(in_[at])) ++at;
        // The signature is only tested, not consumed: the brace has to go through Step to push the
        // first group state.
        if (in_.substr(at, 5) != "{\\rtf") throw ERtfError("The text is not in the rich text format");
        pos_ = at;
        current_.Alignment = TRtfAlignment::Left;
        while (pos_ < in_.size() && !done_) Step();
        // What follows the last break has no mark of its own. The pending bytes go in first, so
        // that they still belong to this last paragraph.
        FlushBytes();
        EndParagraph();
        return std::move(document_);
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    // Needs an open group; Step lets nothing but blanks and braces through while the stack is
    // empty.
    TGroupState& State() { return stack_.back(); }

    // Takes one token: a brace, a control sequence or a single byte of text. Each path moves pos_
    // on, which is what ends the loop in Read.
    void Step() {
        const char c = in_[pos_];
        if (c == '{') {
            ++pos_;
            // The bytes before the brace are decoded as a piece of their own, so a double-byte
            // character does not reach across a group's edge.
            FlushBytes();
            if (stack_.size() >= kMaxDepth) throw ERtfError("The rich text nests its groups too deeply");
            // The first group starts from the defaults; an inner one starts as a copy of its
            // parent.
            stack_.push_back(stack_.empty() ? TGroupState{} : State());
            skipping_ = 0;
            return;
        }
        if (c == '}') {
            ++pos_;
            FlushBytes();
            // Must run before the pop, because it reads the destination of the group that is
            // closing. It completes a name that had no ';'.
            if (!stack_.empty()) EndTableName();
            if (!stack_.empty()) stack_.pop_back();
            // The outermost brace ends the document; bytes behind it are not read.
            if (stack_.empty()) done_ = true;
            skipping_ = 0;
            return;
        }
        if (stack_.empty()) {  // only blanks can come before the first group
            ++pos_;
            return;
        }
        if (c == '\\') {
            ControlSequence();
            return;
        }
        ++pos_;
        // Raw line breaks only lay out the file. They are neither text nor fallback characters, so
        // this comes before the skip count.
        if (c == '\r' || c == '\n' || c == '\0') return;
        if (skipping_ > 0) {
            --skipping_;
            return;
        }
        if (c == '\t') {
            AddCharacter(u'\t');
            return;
        }
        AddByte(static_cast<uint8_t>(c));
    }

    // Reads what follows a backslash: a word of letters with an optional number, a hex byte, or a
    // single symbol. Braces and backslashes consumed here never reach Step, which is how \{ stays
    // text and opens no group.
    void ControlSequence() {
        ++pos_;  // the backslash
        if (pos_ >= in_.size()) return;
        const char c = in_[pos_];
        if (IsLetter(c)) {
            std::string word;
            while (pos_ < in_.size() && IsLetter(in_[pos_])) {
                // Bounds the memory for a word on input that is one long row of letters.
                if (word.size() >= 32) throw ERtfError("A control word of the rich text is too long");
                word += in_[pos_++];
            }
            bool hasParam = false;
            int64_t param = 0;
            bool negative = false;
            // The minus belongs to the word only when a digit follows; otherwise it is left as
            // text, as in "\b-x".
            if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && IsDigit(in_[pos_ + 1])) {
                negative = true;
                ++pos_;
            }
            int digits = 0;
            while (pos_ < in_.size() && IsDigit(in_[pos_])) {
                hasParam = true;
                // Further digits are consumed but not counted, so the 64-bit value cannot
                // overflow. The clamp below then brings it into 32 bits: \fs99999999999 ends as
                // 2147483647.
                if (++digits <= 10) param = param * 10 + (in_[pos_] - '0');
                ++pos_;
            }
            param = std::clamp<int64_t>(negative ? -param : param, INT32_MIN, INT32_MAX);
            // One space ends the word and is no text; a second one is. "\b  x" gives " x".
            if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
            // The mark of \* holds for the next word alone, and is cleared even when that word is
            // skipped as fallback.
            const bool ignorable = ignorableNext_;
            ignorableNext_ = false;
            // A whole control word, number included, counts as one fallback character.
            if (skipping_ > 0) {
                --skipping_;
                return;
            }
            ControlWord(word, hasParam, static_cast<int32_t>(param), ignorable);
            return;
        }
        ++pos_;
        if (c == '\'') {
            int value = -1;
            // Both digits must be there: \'e9 gives 14 * 16 + 9 = 233.
            if (pos_ + 1 < in_.size() && HexValue(in_[pos_]) >= 0 && HexValue(in_[pos_ + 1]) >= 0)
                value = HexValue(in_[pos_]) * 16 + HexValue(in_[pos_ + 1]);
            if (value < 0) return;  // a broken escape stands for nothing
            // Moved on before the skip test, so a skipped escape loses its digits as well and
            // counts as one character.
            pos_ += 2;
            if (skipping_ > 0) {
                --skipping_;
                return;
            }
            AddByte(static_cast<uint8_t>(value));
            return;
        }
        if (skipping_ > 0) {
            --skipping_;
            return;
        }
        switch (c) {
            case '\\':
            case '{':
            case '}': AddByte(static_cast<uint8_t>(c)); break;
            case '~': AddCharacter(0x00A0); break;
            case '_': AddCharacter(0x2011); break;
            case '*': ignorableNext_ = true; break;
            // A backslash at the end of a line is another spelling of \par.
            case '\r':
            case '\n': ControlWord("par", false, 0, false); break;
            default: break;  // \- (optional hyphen) and unknown symbols
        }
    }

    void ControlWord(std::string_view word, bool hasParam, int32_t param, bool ignorable) {
        TGroupState& state = State();
        // An effect's word alone, or with a number other than 0, turns it on: \b and \b1 do, \b0
        // does not.
        const bool on = !hasParam || param != 0;
        if (state.Destination == TDestination::Skip) return;
        if (state.Destination == TDestination::FieldInstruction) {
            if (const char16_t special = SpecialCharacter(word)) AddCharacter(special);
            return;
        }
        if (word == "u") {  // in the text and in the names of the tables alike
            AddCharacter(static_cast<char16_t>(param < 0 ? param + 65536 : param));
            skipping_ = state.SkipCount;
            return;
        }
        if (state.Destination == TDestination::StyleSheet) {
            StyleSheetWord(word, param, ignorable);
            return;
        }
        if (state.Destination == TDestination::ListTable || state.Destination == TDestination::ListOverrides) {
            ListWord(word, param);
            return;
        }
        if (word == "field") {
            // Keeps the instruction of an earlier field from turning this field's result into a
            // link.
            fieldInstruction_.clear();
            return;
        }
        if (word == "fldinst") {  // a field's instruction: only its kind is kept
            FlushBytes();
            state.Destination = TDestination::FieldInstruction;
            fieldInstruction_.clear();
            return;
        }
        if (word == "fldrslt") {  // a field's result is text, a hyperlink's a link
            FlushBytes();
            const size_t start = fieldInstruction_.find_first_not_of(" \t");
            // The instruction was collected from a group that has closed by now, so it lives in
            // the reader and not in the group state. The flag does live there, and ends with the
            // result's group.
            state.InLink = start != std::string::npos && fieldInstruction_.compare(start, 9, "HYPERLINK") == 0;
            return;
        }
        if (IsSkippedDestination(word)) {
            FlushBytes();
            state.Destination = TDestination::Skip;
            return;
        }
        if (word == "fonttbl") {
            state.Destination = TDestination::FontTable;
            return;
        }
        if (word == "colortbl") {
            state.Destination = TDestination::ColorTable;
            // No colour word has been seen for the first entry, so a leading ';' makes it the
            // automatic colour.
            colorStarted_ = false;
            return;
        }
        if (word == "stylesheet") {
            FlushBytes();
            state.Destination = TDestination::StyleSheet;
            // A name met before any \csN must not be stored under a number from earlier.
            styleNumber_.reset();
            return;
        }
        if (word == "listtable" || word == "listoverridetable") {
            FlushBytes();
            state.Destination = word == "listtable" ? TDestination::ListTable : TDestination::ListOverrides;
            return;
        }
        if (word == "pn") {
            state.Destination = TDestination::Numbering;
            return;
        }
        if (state.Destination == TDestination::FontTable) {
            // Words before the first \f go to entry 0. References into a map stay valid when
            // entries are added, so the insertion below does no harm to this one.
            TFontEntry& font = fonts_[fontNumber_];
            if (word == "f") {
                // Stores the name read so far under the old number before the number changes.
                EndTableName();
                fontNumber_ = param;
                // Creates the entry, so the font is known even if no name or charset follows.
                fonts_[param];
            } else if (word == "fcharset") {
                font.CharSet = static_cast<uint8_t>(std::clamp(param, 0, 255));
                // The name's bytes are decoded only when the name ends, so a charset stated
                // between \f and the name already counts for it.
                font.CodePage = CodePageOfCharset(font.CharSet);
            } else if (word == "fprq") {
                // The pitch is the low four bits and the family the high four, so either word can
                // come first: \fswiss\fprq2 gives 0x22.
                font.PitchAndFamily = static_cast<uint8_t>((font.PitchAndFamily & 0xF0) | std::clamp(param, 0, 15));
            } else if (const auto family = std::find(std::begin(kFamilyWords), std::end(kFamilyWords), word);
                       family != std::end(kFamilyWords)) {
                font.PitchAndFamily = static_cast<uint8_t>((font.PitchAndFamily & 0x0F) | (family - kFamilyWords) << 4);
            } else if (ignorable) {
                // Such a group inside an entry holds other data, whose text would otherwise be
                // added to the font's name.
                state.Destination = TDestination::Skip;
            }
            return;
        }
        if (state.Destination == TDestination::ColorTable) {
            const uint32_t part = static_cast<uint32_t>(std::clamp(param, 0, 255));
            // Red is the low byte and blue the third: \red255\green128\blue0 makes 0x0080FF. Each
            // word replaces only its own part.
            if (word == "red") color_ = (color_ & 0xFFFF00) | part;
            else if (word == "green") color_ = (color_ & 0xFF00FF) | part << 8;
            else if (word == "blue") color_ = (color_ & 0x00FFFF) | part << 16;
            else return;
            // Tells black, which has its words, from an entry without any.
            colorStarted_ = true;
            return;
        }
        if (state.Destination == TDestination::Numbering) {
            // Goes straight to the current paragraph, not the group, so it still holds after the
            // \pn group closes. A list from the list tables takes precedence in EndParagraph.
            if (word == "pnlvlblt") current_.Numbering = 1;
            else if (word == "pndec") current_.Numbering = 2;
            else if (word == "pnlcltr") current_.Numbering = 3;
            else if (word == "pnucltr") current_.Numbering = 4;
            else if (word == "pnlcrm") current_.Numbering = 5;
            else if (word == "pnucrm") current_.Numbering = 6;
            return;
        }
        // Only words that no test above has claimed get here.
        if (ignorable) {  // an ignorable destination this reader does not keep
            FlushBytes();
            state.Destination = TDestination::Skip;
            return;
        }
        if (const char16_t special = SpecialCharacter(word)) {
            AddCharacter(special);
            return;
        }
        // From here on the words change the format or end the paragraph, and the waiting bytes
        // belong to the old one: without this, an \'e9 before \b would turn bold.
        FlushBytes();
        if (word == "par" || word == "page" || word == "sect" || word == "row") {
            EndParagraph();
            // A break opens the next paragraph even if nothing follows. "\par\par" thus keeps its
            // blank paragraph, and text that ends in \par gets an empty last one.
            paragraphOpen_ = true;
            return;
        }
        TRtfCharFormat& format = state.Format;
        if (word == "uc") state.SkipCount = std::clamp(param, 0, 16);
        else if (word == "ansicpg") codePage_ = IsValidCodePage(static_cast<unsigned>(param)) ? static_cast<unsigned>(param) : 1252;
        else if (word == "deff") defaultFont_ = param;
        else if (word == "plain") {
            // InLink lies outside the format on purpose: a hyperlink's text remains a link after
            // \plain.
            format = TRtfCharFormat{};
            format.Height = kDefaultHeight;
            state.Font = defaultFont_;
        } else if (word == "b") format.Bold = on;
        else if (word == "i") format.Italic = on;
        else if (word == "strike") format.StrikeOut = on;
        else if (const auto type = std::find(std::begin(kUnderlineWords), std::end(kUnderlineWords), word);
                 type != std::end(kUnderlineWords))
            format.Underline = on ? static_cast<uint8_t>(type - kUnderlineWords) : 0;
        else if (word == "sub") format.SubSuperscript = 1;
        else if (word == "super") format.SubSuperscript = 2;
        else if (word == "nosupersub") format.SubSuperscript = 0;
        else if (word == "fs") format.Height = hasParam && param > 0 ? std::min(param, 3276) * 10 : kDefaultHeight;
        else if (word == "f") state.Font = param;
        else if (word == "cf") SetColour(param, format.AutoColor, format.Color);
        else if (word == "cb" || word == "chcbpat" || word == "highlight")
            SetColour(param, format.AutoBackColor, format.BackColor);
        else if (word == "cs") format.Style = StyleOfNumber(param);
        else if (CharacterEffect(word, format, on)) return;
        else if (word == "charweight") format.Weight = static_cast<uint16_t>(hasParam ? std::clamp(param, 0, 1000) : 0);
        else if (word == "up") format.Offset = HalfPointsToTwips(hasParam ? param : 6);
        else if (word == "dn") format.Offset = -HalfPointsToTwips(hasParam ? param : 6);
        else if (word == "expndtw") format.Spacing = static_cast<int16_t>(std::clamp(param, -32768, 32767));
        else if (word == "expnd") format.Spacing = static_cast<int16_t>(std::clamp(param, -6553, 6553) * 5);
        else if (word == "kerning") format.Kerning = static_cast<uint16_t>(HalfPointsToTwips(std::clamp(param, 0, 6553)));
        else if (word == "lang") format.Language = static_cast<uint16_t>(std::clamp(param, 0, 0xFFFF));
        else if (word == "animtext") format.Animation = static_cast<uint8_t>(std::clamp(param, 0, 255));
        else if (word == "pard") {
            // Paragraph settings otherwise carry over to the next paragraph, as EndParagraph
            // copies them without a reset. The list reference has to go as well, or the paragraph
            // would stay numbered.
            current_ = TRtfParagraph{};
            listOverride_.reset();
            listLevel_ = 0;
        } else if (word == "ls") listOverride_ = param;
        else if (word == "ilvl") listLevel_ = std::clamp(param, 0, 8);
        else if (word == "ql") current_.Alignment = TRtfAlignment::Left;
        else if (word == "qr") current_.Alignment = TRtfAlignment::Right;
        else if (word == "qc") current_.Alignment = TRtfAlignment::Center;
        else if (word == "qj") current_.Alignment = TRtfAlignment::Justify;
        else if (word == "li") current_.LeftIndent = param;
        else if (word == "ri") current_.RightIndent = param;
        else if (word == "fi") current_.FirstIndent = param;
        else if (word == "tx") {
            // Further tab stops are ignored, which bounds a list that is copied with each
            // paragraph.
            if (current_.Tabs.size() < 32) current_.Tabs.push_back(param);
        }
    }

    // A word of the style sheet: only the character styles' numbers and
    // their names are kept.
    void StyleSheetWord(std::string_view word, int32_t param, bool ignorable) {
        if (word == "cs") {
            EndTableName();
            styleNumber_ = param;
        } else if (word == "s" || word == "ds" || word == "ts") {
            EndTableName();
            styleNumber_.reset();
        } else if (ignorable) {
            State().Destination = TDestination::Skip;
        }
    }

    // The number of \csN: the one its name in the style sheet gives, else N.
    int16_t StyleOfNumber(int32_t number) const {
        // Serves as the answer when the style sheet gives no usable name: \cs1 gives 7 if style 1
        // is called "Style 7", and 1 if it is called "Emphasis".
        int16_t style = static_cast<int16_t>(std::clamp(number, -32768, 32767));
        if (const auto found = styleNames_.find(number); found != styleNames_.end()) StyleOfName(found->second, style);
        return style;
    }

    // A word of the list tables: the number format of every level of every
    // list, and the lists that the numbers of \lsN stand for.
    void ListWord(std::string_view word, int32_t param) {
        if (State().Destination == TDestination::ListOverrides) {
            if (word == "listid") overrideList_ = param;
            else if (word == "ls" && overrides_.size() < 4096) overrides_[param] = overrideList_;
            return;
        }
        if (word == "list") {
            listLevels_.clear();
        } else if (word == "listlevel") {
            // A new level counts as arabic until its format is read, and levels past the ninth add
            // nothing.
            if (listLevels_.size() < 9) listLevels_.push_back(2);
        } else if (word == "levelnfc" || word == "levelnfcn") {
            // Sets the level opened last. When both words are given, the later one holds.
            if (!listLevels_.empty()) listLevels_.back() = NumberingOfFormat(param);
        } else if (word == "listid") {
            // The number comes last in a list, so the levels are complete and are copied under it
            // here.
            if (lists_.size() < 4096) lists_[param] = listLevels_;
        }
    }

    // The numbering of the paragraph's list (\lsN, \ilvlN), when it has one
    // that the list tables describe.
    bool ListNumbering(uint16_t& numbering) const {
        if (!listOverride_) return false;
        const auto override = overrides_.find(*listOverride_);
        if (override == overrides_.end()) return false;
        const auto list = lists_.find(override->second);
        // The test for no levels also keeps size() - 1 below from wrapping round.
        if (list == lists_.end() || list->second.empty()) return false;
        const std::vector<uint16_t>& levels = list->second;
        // A level deeper than the list describes takes the last one: \ilvl3 in a list of one level
        // uses level 0.
        numbering = levels[std::min<size_t>(static_cast<size_t>(listLevel_), levels.size() - 1)];
        return true;
    }

    void SetColour(int32_t index, bool& automatic, uint32_t& colour) {
        // Index 0, an index outside the table and an entry without colour words all mean the
        // automatic colour. With the table ";\red255\green0\blue0;" \cf1 is red and \cf2 is
        // automatic.
        if (index <= 0 || static_cast<size_t>(index) >= colors_.size() || colors_[static_cast<size_t>(index)] < 0) {
            automatic = true;
            colour = 0;
            return;
        }
        automatic = false;
        colour = static_cast<uint32_t>(colors_[static_cast<size_t>(index)]);
    }

    unsigned CodePageOf(int font) const {
        const auto found = fonts_.find(font);
        if (found != fonts_.end() && found->second.CodePage != 0) return found->second.CodePage;
        return codePage_;
    }

    // Sorts a byte of text by the destination of its group. Document text waits in bytes_ only
    // from a byte of 0x80 or more on; plain ASCII goes on at once.
    void AddByte(uint8_t byte) {
        const TDestination destination = State().Destination;
        if (destination == TDestination::Skip || destination == TDestination::Numbering) return;
        if (destination == TDestination::FieldInstruction) {
            // The start is enough to recognise "HYPERLINK", with up to seven blanks before it; the
            // address itself is not kept.
            if (fieldInstruction_.size() < 16) fieldInstruction_ += static_cast<char>(byte);
            return;
        }
        if (destination == TDestination::ColorTable) {
            if (byte == ';') {
                // The list holds 64-bit numbers, so -1 cannot be mistaken for a 32-bit colour.
                colors_.push_back(colorStarted_ ? static_cast<int64_t>(color_) : -1);
                color_ = 0;
                colorStarted_ = false;
            }
            return;
        }
        if (destination == TDestination::FontTable || destination == TDestination::StyleSheet) {
            if (byte == ';') EndTableName();
            else if (nameBytes_.size() + name_.size() < 256) nameBytes_ += static_cast<char>(byte);
            return;
        }
        // An ASCII byte behind waiting ones may be the second half of a double-byte character, as
        // 0x41 is after 0x83 in code page 932. It has to wait too and be decoded with them.
        if (byte < 0x80 && bytes_.empty()) {
            AddCharacter(byte);
            return;
        }
        bytes_ += static_cast<char>(byte);
        // Noted with the bytes, since the font may have changed by the time they are decoded.
        bytesCodePage_ = CodePageOf(State().Font);
    }

    // Decodes all waiting bytes in one call, so that lead and trail bytes stay together, and adds
    // them in the format of the current state. It must therefore run before that state changes.
    void FlushBytes() {
        if (bytes_.empty()) return;
        std::string bytes;
        bytes.swap(bytes_);
        AddText(MultiByteToWide(bytes, bytesCodePage_));
    }

    // The bytes of a font's or a style's name so far, in the font's code page
    // (a style's is the document's).
    void FlushNameBytes() {
        if (nameBytes_.empty()) return;
        // By now the entry's \fcharset has been read, so a font's name is decoded in the font's
        // own code page if it has one.
        const unsigned codePage = State().Destination == TDestination::FontTable ? CodePageOf(fontNumber_) : codePage_;
        name_ += MultiByteToWide(nameBytes_, codePage);
        nameBytes_.clear();
    }

    // The end of a name in the font table or the style sheet (its ';' or the
    // end of its group).
    void EndTableName() {
        const TDestination destination = State().Destination;
        if (destination != TDestination::FontTable && destination != TDestination::StyleSheet) return;
        FlushNameBytes();
        std::u16string name;
        // Empties name_ as well, so the next name starts afresh even if this one is dropped.
        name.swap(name_);
        // A name has no control characters, however they came.
        std::erase_if(name, [](char16_t c) { return c < 0x20; });
        const auto blank = [](char16_t c) { return c < 0x80 && IsBlank(static_cast<char>(c)); };
        while (!name.empty() && blank(name.back())) name.pop_back();
        size_t start = 0;
        while (start < name.size() && blank(name[start])) ++start;
        name.erase(0, start);
        // An entry such as "Arial;}" comes here twice, at the ';' and at the brace; the second,
        // empty name must not replace the first.
        if (name.empty()) return;
        if (destination == TDestination::FontTable) {
            fonts_[fontNumber_].Name = std::move(name);
        } else if (styleNumber_) {
            if (styleNames_.size() < 4096) styleNames_[*styleNumber_] = std::move(name);
            // A style has one name, so text behind its ';' is not stored.
            styleNumber_.reset();
        }
    }

    void AddCharacter(char16_t c) {
        FlushBytes();
        const TDestination destination = State().Destination;
        if (destination == TDestination::FontTable || destination == TDestination::StyleSheet) {
            // The same for names: bytes read earlier go before this character.
            FlushNameBytes();
            if (name_.size() + nameBytes_.size() < 256) name_ += c;
            return;
        }
        if (destination == TDestination::FieldInstruction) {
            if (c < 0x80 && fieldInstruction_.size() < 16) fieldInstruction_ += static_cast<char>(c);
            return;
        }
        // Characters in the colour, list and numbering groups are dropped.
        if (destination != TDestination::Text) return;
        AddText(std::u16string(1, c));
    }

    // Completes the format from what the group state holds apart from it: the default height, the
    // link flag and the font's name, charset and pitch.
    void AddText(const std::u16string& text) {
        if (text.empty() || State().Destination != TDestination::Text) return;
        TRtfCharFormat format = State().Format;
        if (format.Height == 0) format.Height = kDefaultHeight;
        format.Link = format.Link || State().InLink;
        // The font number is turned into the entry's values here, when text is added, so the table
        // has to come before the text that uses it.
        const int font = State().Font >= 0 ? State().Font : defaultFont_;
        const auto found = fonts_.find(font);
        if (found != fonts_.end()) {
            format.FaceName = found->second.Name;
            format.CharSet = found->second.CharSet;
            format.PitchAndFamily = found->second.PitchAndFamily;
        }
        // Text in an unchanged format extends the last run. Characters that arrive one by one thus
        // still make a single run, and groups that change nothing do not split it.
        if (!runs_.empty() && runs_.back().Format == format) runs_.back().Text += text;
        else runs_.push_back({text, format});
        paragraphOpen_ = true;
    }

    void EndParagraph() {
        // A document always gets at least one paragraph, even when its text is empty.
        if (!paragraphOpen_ && !document_.Paragraphs.empty()) return;
        // A copy, since the settings hold for the paragraphs that follow until \pard.
        TRtfParagraph paragraph = current_;
        ListNumbering(paragraph.Numbering);
        // Hands the runs over and leaves runs_ empty, because the runs of current_ are never
        // filled.
        paragraph.Runs.swap(runs_);
        document_.Paragraphs.push_back(std::move(paragraph));
        paragraphOpen_ = false;
    }

    std::string_view in_;
    size_t pos_ = 0;
    bool done_ = false;
    std::vector<TGroupState> stack_;
    int skipping_ = 0;  // fallback characters of \uN still to skip
    // Set by \* and consumed by the next control word.
    bool ignorableNext_ = false;
    unsigned codePage_ = 1252;
    // Document text read but not yet decoded; bytesCodePage_ goes with it.
    std::string bytes_;
    unsigned bytesCodePage_ = 1252;
    std::map<int, TFontEntry> fonts_;
    // The font table entry being read, not the font of the text.
    int fontNumber_ = 0;
    int defaultFont_ = 0;
    std::string nameBytes_;  // of the name of a font or a style, not yet decoded
    std::u16string name_;
    std::optional<int32_t> styleNumber_;  // of the character style whose name is read
    std::map<int32_t, std::u16string> styleNames_;  // the character styles' names by number
    std::vector<uint16_t> listLevels_;  // of the list being read: each level's numbering
    std::map<int32_t, std::vector<uint16_t>> lists_;  // by \listid
    // The last \listid of the override table, kept until its \lsN arrives.
    int32_t overrideList_ = 0;
    std::map<int32_t, int32_t> overrides_;  // \lsN: the list it stands for
    std::optional<int32_t> listOverride_;  // the paragraph's \lsN
    int32_t listLevel_ = 0;  // the paragraph's \ilvlN
    std::string fieldInstruction_;  // the start of the last field's instruction
    std::vector<int64_t> colors_;  // -1: the automatic colour
    uint32_t color_ = 0;
    bool colorStarted_ = false;
    TRtfParagraph current_;
    // The runs of the paragraph being read; EndParagraph moves them out.
    TRtfList<TRtfRun> runs_;
    bool paragraphOpen_ = false;
    TRtfDocument document_;
};

// ---------------------------------------------------------------- writing

// Text in a font of the code page: its characters as the code page's bytes
// where it has them, else as \uN.
void WriteText(std::string& out, const std::u16string& text, unsigned codePage) {
    for (char16_t c : text) {
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == u'\t') {
            // The space ends the word; without it, letters that follow would be read as part of
            // it.
            out += "\\tab ";
        } else if (c == 0x0B) {
            out += "\\line ";
        } else if (c >= 0x20 && c < 0x80) {
            out += static_cast<char>(c);
        } else {
            bool lost = false;
            const std::string bytes = c >= 0x80 && (c < 0xD800 || c > 0xDFFF)
                                          ? WideToMultiByte(std::u16string(1, c), codePage, &lost)
                                          : std::string();
            // Decoding the bytes again shows whether the code page really has the character and
            // has not put a similar one in its place.
            if (!lost && !bytes.empty() && MultiByteToWide(bytes, codePage) == std::u16string(1, c)) {
                // A double-byte character gives two escapes, which the reader collects before it
                // decodes them.
                for (char byte : bytes) out += FormatStr("\\'%02x", static_cast<uint8_t>(byte));
            } else {
                out += FormatStr("\\u%d?", static_cast<int>(static_cast<int16_t>(c)));
            }
        }
    }
}

// A font table entry.
struct TFace {
    std::u16string Name;
    uint8_t CharSet = 0;
    uint8_t PitchAndFamily = 0;
    bool operator==(const TFace&) const = default;
    // The code page of its name and of 8-bit text in it.
    unsigned CodePage() const {
        const unsigned codePage = CodePageOfCharset(CharSet);
        // The fallback is the code page that the header states with \ansicpg1252, which a reader
        // uses for a font without its own.
        return codePage != 0 && IsValidCodePage(codePage) ? codePage : 1252;
    }
};

// Returns the size of the list when the value is not in it, which WriteRtf uses as its test for a
// new entry.
template <typename T>
int IndexIn(const std::vector<T>& list, const T& value) {
    return static_cast<int>(std::find(list.begin(), list.end(), value) - list.begin());
}

// Takes the colour apart in the order ControlWord builds it: 0x0080FF gives
// \red255\green128\blue0;.
std::string RgbWords(uint32_t colour) {
    return FormatStr("\\red%u\\green%u\\blue%u;", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

}  // namespace

// The same test Read makes before it throws, so a text that fails here is refused there as well.
// It looks at the start only and does not tell whether the rest can be read.
bool LooksLikeRtf(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n'))
        ++at;
    return bytes.substr(at, 5) == "{\\rtf";
}

TRtfDocument ReadRtf(std::string_view bytes) {
    // Rich text from outside (a stage's text, a pasted document): what its
    // paragraphs, runs and tables make is what its bytes back.
    const TWorkBudgetScope budget(std::string(), static_cast<int64_t>(bytes.size()));
    return TRtfReader(bytes).Read();
}

// Goes over the document once for the tables and once for the text. Both passes must treat a
// format alike, since the second one looks up each font and colour that the first has collected.
std::string WriteRtf(const TRtfDocument& document, const TRtfWriteOptions& options) {
    // The default font comes first because the header says \deff0; runs without a face name use it
    // too.
    std::vector<TFace> faces{{options.DefaultFace}};
    const auto faceOf = [](const TRtfCharFormat& f) { return TFace{f.FaceName, f.CharSet, f.PitchAndFamily}; };
    std::vector<uint32_t> colours;
    // A set gives each style once and in rising order.
    std::set<int16_t> styles;
    for (const TRtfParagraph& paragraph : document.Paragraphs) {
        for (const TRtfRun& run : paragraph.Runs) {
            const TRtfCharFormat& f = run.Format;
            if (!f.FaceName.empty() && IndexIn(faces, faceOf(f)) == static_cast<int>(faces.size()))
                faces.push_back(faceOf(f));
            if (!f.AutoColor && IndexIn(colours, f.Color) == static_cast<int>(colours.size())) colours.push_back(f.Color);
            if (!f.AutoBackColor && IndexIn(colours, f.BackColor) == static_cast<int>(colours.size()))
                colours.push_back(f.BackColor);
            if (f.Style != 0) styles.insert(f.Style);
        }
    }
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    for (size_t i = 0; i < faces.size(); ++i) {
        const TFace& face = faces[i];
        // The words are whole string literals, so data() ends in a zero, as %s needs. The mask
        // keeps the index within the eight families.
        out += FormatStr("{\\f%zu\\%s", i, kFamilyWords[(face.PitchAndFamily >> 4) & 7].data());
        if (face.PitchAndFamily & 0x0F) out += FormatStr("\\fprq%d", face.PitchAndFamily & 0x0F);
        out += FormatStr("\\fcharset%d ", face.CharSet);
        WriteText(out, face.Name, face.CodePage());
        out += ";}";
    }
    // The empty first entry is index 0, the automatic colour, so the collected colours count from
    // 1.
    out += "}\n{\\colortbl ;";
    for (uint32_t colour : colours) out += RgbWords(colour);
    out += "}\n";
    if (!styles.empty()) {
        out += "{\\stylesheet";
        // The name repeats the number in the form StyleOfName reads, so it survives if another
        // program renumbers the styles.
        for (int16_t style : styles) out += FormatStr("{\\*\\cs%d \\additive Style %d;}", style, style);
        out += "}\n";
    }
    // Each run of paragraphs numbered alike is a list of its own. (Word
    // processors take the older \pn groups beside \lsN for a change of the
    // list, so there are none.)
    std::vector<int> listOf(document.Paragraphs.size(), 0);
    std::vector<uint16_t> lists;  // the numbering of each list, by number - 1
    for (size_t p = 0; p < document.Paragraphs.size(); ++p) {
        const uint16_t numbering = std::min<uint16_t>(document.Paragraphs[p].Numbering, 6);
        if (numbering == 0) continue;
        // A list goes on only from a neighbour of the same numbering: 2, 2, 0, 2, 3 gives the list
        // numbers 1, 1, 0, 2, 3, so the fourth paragraph starts again at one.
        if (p == 0 || listOf[p - 1] == 0 || lists[static_cast<size_t>(listOf[p - 1] - 1)] != numbering)
            lists.push_back(numbering);
        listOf[p] = static_cast<int>(lists.size());
    }
    if (!lists.empty()) {
        out += "{\\*\\listtable";
        for (size_t i = 0; i < lists.size(); ++i) {
            const int format = FormatOfNumbering(lists[i]);
            out += FormatStr("{\\list\\listtemplateid%zu\\listsimple{\\listlevel\\levelnfc%d\\levelnfcn%d\\leveljc0"
                             "\\levelstartat1",
                             i + 1, format, format);
            // The first escape is the length of the marker's text: one character for the bullet,
            // two for the level's number and its point.
            out += lists[i] == 1 ? "{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}"
                                 : "{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}";
            // Written behind the level, where ListWord expects the levels to be complete.
            out += FormatStr("}\\listid%zu}", i + 1);
        }
        // Paragraphs name an override and not a list, so each list gets one with the same number.
        out += "}\n{\\*\\listoverridetable";
        for (size_t i = 0; i < lists.size(); ++i)
            out += FormatStr("{\\listoverride\\listid%zu\\listoverridecount0\\ls%zu}", i + 1, i + 1);
        out += "}\n";
    }
    int number = 0;
    for (size_t p = 0; p < document.Paragraphs.size(); ++p) {
        const TRtfParagraph& paragraph = document.Paragraphs[p];
        // Clears what the paragraph before has set, so only values other than the defaults need to
        // be written.
        out += "\\pard";
        switch (paragraph.Alignment) {
            case TRtfAlignment::Left: break;
            case TRtfAlignment::Right: out += "\\qr"; break;
            case TRtfAlignment::Center: out += "\\qc"; break;
            case TRtfAlignment::Justify: out += "\\qj"; break;
        }
        if (paragraph.LeftIndent) out += FormatStr("\\li%d", paragraph.LeftIndent);
        if (paragraph.RightIndent) out += FormatStr("\\ri%d", paragraph.RightIndent);
        if (paragraph.FirstIndent) out += FormatStr("\\fi%d", paragraph.FirstIndent);
        for (int32_t tab : paragraph.Tabs) out += FormatStr("\\tx%d", tab);
        if (listOf[p] != 0) out += FormatStr("\\ls%d\\ilvl0", listOf[p]);
        out += ' ';
        // The marker as text, for readers that show no numbering of their own.
        number = paragraph.Numbering >= 2 ? number + 1 : 0;
        // A reader that knows the list tables drops the \pntext group, as this one does, so the
        // marker does not come back as text.
        if (paragraph.Numbering == 1) out += "{\\pntext\\f0\\'b7\\tab}";
        else if (paragraph.Numbering >= 2) out += FormatStr("{\\pntext\\f0 %d.\\tab}", number);
        for (const TRtfRun& run : paragraph.Runs) {
            const TRtfCharFormat& f = run.Format;
            // The first pass has entered each named face, so the search finds it and the index
            // stays within the table.
            const int face = f.FaceName.empty() ? 0 : IndexIn(faces, faceOf(f));
            // \plain inside a group of its own makes each run independent of the last. The size is
            // at least 1, since \fs0 would read back as the default height.
            out += FormatStr("{\\plain\\f%d\\fs%d", face, std::max(1, (f.Height > 0 ? f.Height : kDefaultHeight) / 10));
            if (f.Bold) out += "\\b";
            if (f.Italic) out += "\\i";
            if (f.Underline > 0)
                out += FormatStr("\\%s", kUnderlineWords[f.Underline < kUnderlineTypes ? f.Underline : 1].data());
            if (f.StrikeOut) out += "\\strike";
            if (f.SubSuperscript == 1) out += "\\sub";
            if (f.SubSuperscript == 2) out += "\\super";
            // One more than the index, because entry 0 is the automatic colour.
            if (!f.AutoColor) out += FormatStr("\\cf%d", IndexIn(colours, f.Color) + 1);
            // Word processors take the back colour from \chcbpat, rich edits
            // from \cb.
            if (!f.AutoBackColor) {
                const int back = IndexIn(colours, f.BackColor) + 1;
                out += FormatStr("\\cb%d\\chcbpat%d", back, back);
            }
            if (f.Style != 0) out += FormatStr("\\cs%d", f.Style);
            for (const TEffectWord& effect : kEffectWords)
                if (f.*effect.Effect) out += FormatStr("\\%s", effect.Word.data());
            // Written only where \b or its absence does not already say it: a bold run of 700 or a
            // plain one of 400 needs no word.
            if (f.Weight != 0 && f.Weight != (f.Bold ? 700 : 400)) out += FormatStr("\\charweight%u", f.Weight);
            // Offset and kerning in the half points RTF counts them in.
            if (f.Offset > 0) out += FormatStr("\\up%d", (f.Offset + 5) / 10);
            if (f.Offset < 0) out += FormatStr("\\dn%d", (-f.Offset + 5) / 10);
            if (f.Spacing != 0) out += FormatStr("\\expndtw%d", f.Spacing);
            if (f.Kerning != 0) out += FormatStr("\\kerning%d", (f.Kerning + 5) / 10);
            if (f.Language != 0) out += FormatStr("\\lang%u", f.Language);
            if (f.Animation != 0) out += FormatStr("\\animtext%u", f.Animation);
            out += ' ';
            // The code page must be that of the run's face, because a reader decodes the escapes
            // by the charset of the font in force.
            WriteText(out, run.Text, faces[static_cast<size_t>(face)].CodePage());
            out += '}';
        }
        // \par stands between paragraphs, so without the final mark ReadRtf returns the same
        // number of them; with it, one more, which is empty.
        if (p + 1 < document.Paragraphs.size() || options.FinalParagraphMark) out += "\\par\n";
    }
    out += "}\n";
    return out;
}
