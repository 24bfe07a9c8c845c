/*
 * Wraps pugixml for reading, editing and writing XML, and turns attribute text into numbers and
 * booleans and back. TXmlDocument parses under a work budget, with pugixml's nodes taken from the
 * C++ heap so that they count against it. The tree holds UTF-8: string values pass through
 * Utf8ToAnsi and AnsiToUtf8, except in the calls ending in Utf8. Typed getters go through
 * RequiredAttr, so a missing attribute raises EConvertError as a malformed number does.
 * IsPlainWellFormedXml stands apart: it scans text for a narrow form of XML without building a
 * tree.
 */
#include "platform/xml.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <new>
#include <sstream>

#include "platform/codepage.h"
#include "platform/stream.h"
#include "platform/work_budget.h"

namespace {

// Text of blanks alone gives an empty string: begin reaches end and the second loop has nothing to
// do. The casts matter, since isspace is undefined for the negative values that bytes above 0x7F
// have where char is signed.
std::string Trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// pugixml takes its pages of nodes with malloc, past the work budget's
// hook: it is given the C++ heap, so that a document's nodes are held
// against the load that parses it (a block past the budget fails the parse
// as out of memory, which the load's refusal then says).
void* XmlAllocate(size_t size) { return ::operator new(size, std::nothrow); }
void XmlFree(void* block) { ::operator delete(block); }
// Set while the program's statics are initialised, because a block must be freed by the partner of
// the function that took it: the pair must not change once a document holds memory. The comma
// expression only gives the constant a value.
[[maybe_unused]] const bool xmlHeapCounted = (pugi::set_memory_management_functions(XmlAllocate, XmlFree), true);

// Refuse does not return, so under a budget the load ends here with its refusal. With no budget
// current this falls through, and the caller reports the failure as an ordinary parse error. It
// must therefore run before the caller's own test of the result.
void RefuseIfOutOfMemory(const pugi::xml_parse_result& result) {
    if (result.status == pugi::status_out_of_memory)
        if (TWorkBudget* budget = CurrentWorkBudget()) budget->Refuse();
}

}  // namespace

// Takes an optional sign, then decimal digits, or hexadecimal ones after $ or 0x: "$FF" gives 255
// and "-0x10" gives -16. The magnitude is read unsigned, so that of the lowest int64_t, 2^63,
// still fits.
int64_t StrToInt64(const std::string& original) {
    std::string text = Trimmed(original);
    bool negative = false;
    size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    int base = 10;
    if (at < text.size() && text[at] == '$') {
        base = 16;
        ++at;
    } else if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    uint64_t value = 0;
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    auto [ptr, error] = std::from_chars(first, last, value, base);
    // Reading must use up the whole text: "12a" stops at the a and is refused, as is a prefix with
    // no digits after it. A second sign fails too, since from_chars takes none for an unsigned
    // value.
    if (first == last || error != std::errc() || ptr != last || value > (uint64_t(1) << 63))
        throw EConvertError(FormatStr("'%s' is not a valid integer value", original.c_str()));
    // 2^63 is in range only with a minus sign; the largest positive value is one less.
    if (!negative && value == (uint64_t(1) << 63))
        throw EConvertError(FormatStr("'%s' is not a valid integer value", original.c_str()));
    // The subtraction is unsigned and so wraps without overflow; negating 2^63 as a signed value
    // would be undefined.
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

// from_chars ignores the locale, so the decimal separator is a point everywhere and "1,5" is
// refused at the comma. It takes no leading plus sign, which is why one is removed first.
double StrToFloat(const std::string& original) {
    std::string text = Trimmed(original);
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    double value = 0;
    const char* last = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), last, value);
    if (text.empty() || error != std::errc() || ptr != last)
        throw EConvertError(FormatStr("'%s' is not a valid floating point value", original.c_str()));
    return value;
}

bool StrToBool(const std::string& original) {
    std::string text = Trimmed(original);
    if (AnsiSameText(text, "true")) return true;
    if (AnsiSameText(text, "false")) return false;
    // Any number counts as a boolean: "0.0" is false, "-1" is true. The catch words the error
    // anew, so that it speaks of a boolean and quotes the text untrimmed.
    try {
        return StrToFloat(text) != 0;
    } catch (const EConvertError&) {
        throw EConvertError(FormatStr("'%s' is not a valid boolean value", original.c_str()));
    }
}

std::string FloatToStr(double value) {
    char buffer[64];
    // Gives the shortest digits that read back to the same double, so a value survives a round
    // trip through StrToFloat; 0.1 is written as 0.1. The 64 characters are more than any double
    // needs in this form.
    auto [ptr, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return "0";
    return std::string(buffer, ptr);
}

std::string BoolToStr(bool value) { return value ? "True" : "False"; }

// ---------------------------------------------------------------- node

TXmlNodeType TXmlNode::NodeType() const {
    switch (node_.type()) {
        case pugi::node_null: return TXmlNodeType::Null;
        case pugi::node_element: return TXmlNodeType::Element;
        case pugi::node_pcdata: return TXmlNodeType::Text;
        case pugi::node_cdata: return TXmlNodeType::CData;
        default: return TXmlNodeType::Other;
    }
}

std::string TXmlNode::NodeName() const { return Utf8ToAnsi(node_.name()); }

// Finds the first child of that name. Where there is none the result wraps a null node, whose
// NodeType is Null, rather than raising.
TXmlNode TXmlNode::ChildNode(const std::string& name) const {
    return TXmlNode(node_.child(AnsiToUtf8(name).c_str()));
}

std::vector<TXmlNode> TXmlNode::ChildElements() const {
    std::vector<TXmlNode> result;
    for (pugi::xml_node child : node_.children())
        if (child.type() == pugi::node_element) result.emplace_back(child);
    return result;
}

std::vector<TXmlNode> TXmlNode::ChildNodes() const {
    std::vector<TXmlNode> result;
    for (pugi::xml_node child : node_.children()) result.emplace_back(child);
    return result;
}

// Walks the whole list of children on each call and counts text and other nodes too, so it can
// exceed the size of ChildElements.
size_t TXmlNode::ChildCount() const {
    size_t count = 0;
    for (auto it = node_.begin(); it != node_.end(); ++it) ++count;
    return count;
}

TXmlNode TXmlNode::AddChild(const std::string& name) {
    return TXmlNode(node_.append_child(AnsiToUtf8(name).c_str()));
}

bool TXmlNode::HasAttribute(const std::string& name) const {
    return static_cast<bool>(node_.attribute(name.c_str()));
}

// Tells a missing attribute from an empty one: a="" is found, and then reads as an empty string
// through AttrStr but fails in AttrInt. The typeName only words the message. Attribute names are
// looked up as given, without the conversion ChildNode makes.
pugi::xml_attribute TXmlNode::RequiredAttr(const std::string& name, const char* typeName) const {
    pugi::xml_attribute attribute = node_.attribute(name.c_str());
    if (!attribute)
        throw EConvertError(FormatStr("Could not convert variant of type (Null) into type (%s): attribute \"%s\" "
                                      "of element \"%s\" is missing",
                                      typeName, name.c_str(), node_.name()));
    return attribute;
}

int64_t TXmlNode::AttrInt(const std::string& name) const {
    return StrToInt64(RequiredAttr(name, "Integer").value());
}
double TXmlNode::AttrFloat(const std::string& name) const {
    return StrToFloat(RequiredAttr(name, "Double").value());
}
bool TXmlNode::AttrBool(const std::string& name) const {
    return StrToBool(RequiredAttr(name, "Boolean").value());
}
std::string TXmlNode::AttrStr(const std::string& name) const {
    return Utf8ToAnsi(RequiredAttr(name, "String").value());
}

// The default stands in for a missing attribute only. One that is present but malformed still
// raises from AttrInt; the other Def getters follow the same pattern.
int64_t TXmlNode::AttrIntDef(const std::string& name, int64_t def) const {
    return HasAttribute(name) ? AttrInt(name) : def;
}
double TXmlNode::AttrFloatDef(const std::string& name, double def) const {
    return HasAttribute(name) ? AttrFloat(name) : def;
}
bool TXmlNode::AttrBoolDef(const std::string& name, bool def) const {
    return HasAttribute(name) ? AttrBool(name) : def;
}
std::string TXmlNode::AttrStrDef(const std::string& name, const std::string& def) const {
    return HasAttribute(name) ? AttrStr(name) : def;
}

// Reuses an attribute that is there, so that setting it twice changes its value instead of adding
// a second one of the same name; a new one goes last.
static pugi::xml_attribute AttributeFor(pugi::xml_node node, const std::string& name) {
    pugi::xml_attribute attribute = node.attribute(name.c_str());
    return attribute ? attribute : node.append_attribute(name.c_str());
}

void TXmlNode::SetAttr(const std::string& name, int64_t value) {
    AttributeFor(node_, name).set_value(std::to_string(value).c_str());
}
void TXmlNode::SetAttr(const std::string& name, double value) {
    AttributeFor(node_, name).set_value(FloatToStr(value).c_str());
}
void TXmlNode::SetAttr(const std::string& name, const std::string& value) {
    AttributeFor(node_, name).set_value(AnsiToUtf8(value).c_str());
}
std::string TXmlNode::AttrStrUtf8(const std::string& name) const { return RequiredAttr(name, "String").value(); }

void TXmlNode::SetAttrUtf8(const std::string& name, const std::string& utf8) {
    AttributeFor(node_, name).set_value(utf8.c_str());
}

void TXmlNode::SetAttrBool(const std::string& name, bool value) {
    AttributeFor(node_, name).set_value(BoolToStr(value).c_str());
}

std::string TXmlNode::Text() const { return Utf8ToAnsi(TextUtf8()); }

// A text or CDATA node gives its own value. For an element only its direct text children are
// joined, in order: <a>x<b>y</b>z</a> gives "xz".
std::string TXmlNode::TextUtf8() const {
    if (node_.type() == pugi::node_pcdata || node_.type() == pugi::node_cdata) return node_.value();
    std::string text;
    for (pugi::xml_node child : node_.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    return text;
}

// On an element, drops the direct text and CDATA children, keeps the others and appends the new
// text last: <a>x<b/>y</a> set to "n" becomes <a><b/>n</a>.
void TXmlNode::SetText(const std::string& text) {
    if (node_.type() == pugi::node_pcdata || node_.type() == pugi::node_cdata) {
        node_.set_value(AnsiToUtf8(text).c_str());
        return;
    }
    for (pugi::xml_node child = node_.first_child(); child;) {
        // Taken before the removal, which destroys the child and its link to the next one.
        pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) node_.remove_child(child);
        child = next;
    }
    node_.append_child(pugi::node_pcdata).set_value(AnsiToUtf8(text).c_str());
}

void TXmlNode::AddCData(const std::string& text) { AddCDataUtf8(AnsiToUtf8(text)); }

void TXmlNode::AddCDataUtf8(const std::string& utf8) { node_.append_child(pugi::node_cdata).set_value(utf8.c_str()); }

std::string TXmlNode::XmlText() const {
    std::ostringstream out;
    // format_raw adds no indentation or line breaks, so no blanks appear between elements that the
    // tree does not hold.
    node_.print(out, "", pugi::format_raw);
    return out.str();
}

// ---------------------------------------------------------------- document

namespace {

// The scan of IsPlainWellFormedXml: at, the next byte; each step takes a
// part of the plain form or fails.
class TPlainXmlScan {
public:
    explicit TPlainXmlScan(std::string_view text) : text_(text) {}

    // Takes exactly one element with blanks around it. A declaration, comment or doctype is
    // outside the plain form, so false does not mean that the text is bad XML, only that this scan
    // does not vouch for it.
    bool Document() {
        Blanks();
        if (!Element()) return false;
        Blanks();
        return at_ == text_.size();
    }

private:
    // Deep enough for any text the program writes; a deeper one is left to
    // the parser.
    static constexpr int kMostDepth = 64;

    // What each byte may be, looked up rather than compared: a name is
    // scanned at every tag.
    enum : unsigned char { kBlank = 1, kNameStart = 2, kName = 4 };
    // Built at compile time. Letters and the underscore carry both name bits, digits and - . :
    // only kName, so "a1" is a name and "1a" is not. Bytes from 0x80 up carry none, which leaves
    // non-ASCII names outside the plain form.
    static constexpr std::array<unsigned char, 256> kKinds = [] {
        std::array<unsigned char, 256> kinds{};
        for (const char c : {' ', '\t', '\r', '\n'}) kinds[static_cast<unsigned char>(c)] = kBlank;
        for (int c = 0; c < 256; ++c) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') kinds[c] = kNameStart | kName;
            if ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':') kinds[c] = kName;
        }
        return kinds;
    }();
    static bool Is(char c, unsigned char kind) { return (kKinds[static_cast<unsigned char>(c)] & kind) != 0; }
    static bool IsBlank(char c) { return Is(c, kBlank); }
    static bool IsNameStart(char c) { return Is(c, kNameStart); }
    static bool IsNameChar(char c) { return Is(c, kName); }
    // Moves on only when the byte matches, so callers can try one form after another from the same
    // place.
    bool Next(char c) {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    void Blanks() {
        while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
    }
    bool Name(std::string_view& name) {
        const size_t start = at_;
        if (at_ >= text_.size() || !IsNameStart(text_[at_])) return false;
        while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
        name = text_.substr(start, at_ - start);
        return true;
    }
    // One character of text or of an attribute's value (not its quote):
    // a reference, a whole UTF-8 sequence, or a byte that is no markup.
    bool Character(char quote) {
        const auto b = static_cast<unsigned char>(text_[at_]);
        if (b == '&') return Reference();
        // Content is scanned with '\0' as the quote, so both quote characters pass there; in an
        // attribute's value only its own quote ends it.
        if (b == '<' || b == static_cast<unsigned char>(quote)) return false;
        if (b < 0x20 && !IsBlank(char(b))) return false;
        if (b < 0x80) {
            ++at_;
            return true;
        }
        return Utf8Sequence();
    }
    bool Reference() {
        ++at_;
        // The name between & and ; may have at most 9 characters, enough for #x10FFFF with its 8,
        // so a stray & does not send the scan through the rest of the text.
        const size_t start = at_;
        while (at_ < text_.size() && at_ - start <= 8 && text_[at_] != ';') ++at_;
        if (at_ >= text_.size() || text_[at_] != ';') return false;
        const std::string_view body = text_.substr(start, at_ - start);
        ++at_;
        for (const char* named : {"amp", "lt", "gt", "quot", "apos"})
            if (body == named) return true;
        if (body.size() < 2 || body[0] != '#') return false;
        const bool hex = body[1] == 'x';
        // "&#x41;" leaves the digits 41 and "&#65;" leaves 65; "&#x;" leaves none and is refused.
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        for (char c : digits)
            if (!((c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))))) return false;
        return true;
    }
    // No overlong form, no surrogate, nothing past U+10FFFF.
    bool Utf8Sequence() {
        const auto b = static_cast<unsigned char>(text_[at_]);
        size_t length = 0;
        // The bounds low and high narrow the second byte only and are reset after it. For ED A0
        // 80, a surrogate, the lead ED sets high to 0x9F, so A0 fails; E2 82 AC passes with the
        // usual 0x80 to 0xBF.
        unsigned char low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) length = 2;
        else if (b >= 0xE0 && b <= 0xEF) length = 3, low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
        else if (b >= 0xF0 && b <= 0xF4) length = 4, low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
        else return false;
        if (text_.size() - at_ < length) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text_[at_ + k]);
            if (c < low || c > high) return false;
            low = 0x80, high = 0xBF;
        }
        at_ += length;
        return true;
    }
    bool Attribute() {
        std::string_view name;
        if (!Name(name)) return false;
        Blanks();
        if (!Next('=')) return false;
        Blanks();
        if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) return false;
        const char quote = text_[at_++];
        // Also stops at the end of the text, where Next finds no closing quote and the attribute
        // fails.
        while (at_ < text_.size() && text_[at_] != quote)
            if (!Character(quote)) return false;
        return Next(quote);
    }
    // The element at '<', with its content, without recursion.
    bool Element() {
        // The names of the elements now open, innermost last, as views into the scanned text. For
        // <a><b/>x</a>, a is pushed, b closes itself without being pushed, x is passed as text,
        // and </a> brings depth back to 0 and ends the loop.
        std::string_view open[kMostDepth];
        int depth = 0;
        do {
            // Text that ends with an element still open fails here, since no further tag is found.
            if (!Next('<')) return false;
            if (Next('/')) {
                // The end of the innermost element open.
                std::string_view name;
                // The depth test comes first because open[depth - 1] would lie outside the array
                // when nothing is open.
                if (depth == 0 || !Name(name) || name != open[depth - 1]) return false;
                Blanks();
                if (!Next('>')) return false;
                --depth;
            } else {
                std::string_view name;
                if (!Name(name)) return false;
                for (;;) {
                    // Remembers whether blanks were passed: in <a b="1"c="2"> none stand before c,
                    // so at_ equals before and the tag fails. A closing > or / needs none and is
                    // tried first.
                    const size_t before = at_;
                    Blanks();
                    if (Next('>')) {
                        // The array is full at 64 open elements. One that closes itself takes no
                        // slot and is still accepted at that depth.
                        if (depth == kMostDepth) return false;
                        open[depth++] = name;
                        break;
                    }
                    if (Next('/')) {
                        if (!Next('>')) return false;
                        break;
                    }
                    // Attributes stand apart from the name and each other.
                    if (at_ == before || !Attribute()) return false;
                }
            }
            // Text up to the next tag of the element's content.
            while (depth > 0 && at_ < text_.size() && text_[at_] != '<')
                if (!Character('\0')) return false;
        } while (depth > 0);
        return true;
    }

    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

bool IsPlainWellFormedXml(std::string_view text) { return TPlainXmlScan(text).Document(); }

void TXmlDocument::LoadFromString(const std::string& utf8, bool keepWhitespaceText) {
    // The document's nodes are what its text backs.
    const TWorkBudgetScope budget(std::string(), static_cast<int64_t>(utf8.size()));
    // By default pugixml drops text nodes made of blanks alone; parse_ws_pcdata keeps them, for
    // callers to whom such text matters.
    unsigned options = pugi::parse_default | (keepWhitespaceText ? pugi::parse_ws_pcdata : 0);
    // The encoding is fixed as UTF-8, where LoadFromFile leaves pugixml to detect it. The parser
    // works on its own copy of the text and discards the document's former nodes first, so a
    // failed load does not bring them back.
    pugi::xml_parse_result result = doc_.load_buffer(utf8.data(), utf8.size(), options, pugi::encoding_utf8);
    RefuseIfOutOfMemory(result);
    if (!result)
        throw EConvertError(FormatStr("XML error at offset %lld: %s", static_cast<long long>(result.offset),
                                      result.description()));
}

void TXmlDocument::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::OpenRead);
    // Opened before the buffer is made, so that the file's bytes in memory count against the load
    // as well as its nodes. Inside another load the outer budget is the one charged.
    const TWorkBudgetScope budget(fileName, file.GetSize());
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(file.GetSize(), 0)));
    file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    pugi::xml_parse_result result = doc_.load_buffer(bytes.data(), bytes.size());
    RefuseIfOutOfMemory(result);
    if (!result)
        throw EConvertError(FormatStr("XML error in \"%s\" at offset %lld: %s", fileName.c_str(),
                                      static_cast<long long>(result.offset), result.description()));
}

std::string TXmlDocument::SaveToString() const {
    std::ostringstream out;
    // Indents by two spaces, and format_default writes an XML declaration when the document has
    // none of its own.
    doc_.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

void TXmlDocument::SaveToFile(const std::string& fileName) const {
    // The whole text is built before the file is written, so a failure while building it leaves an
    // existing file untouched.
    std::string text = SaveToString();
    WriteFileBytes(fileName, text.data(), text.size());
}
