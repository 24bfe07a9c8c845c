#include "app/project_file.h"

#include "platform/system_errors.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/app_utils.h"
#include "app/composer.h"
#include "app/templates.h"
#include "app/written_files.h"
#include "app/wording.h"
#include "controls/ucsysutils.h"
#include "platform/codepage.h"
#include "platform/ini_line.h"
#include "platform/stream.h"
#include "platform/work_budget.h"
#include "platform/xml.h"

namespace {

// Far beyond any real project; a larger file is refused before it is read.
constexpr int64_t kMaxProjectFileSize = 64 << 20;

// The most items of a kind a project may hold: a movie places each stage,
// picture and effect at a depth of its own and names each font by a number,
// and has 65535 of either.
constexpr int kMaxItems = 65535;

// A sentence for the user in the language of the program's interface (its
// English text is the key), its "%s" given the values in turn (a value is
// not looked into again).
WideString Text(const WideString& english, std::initializer_list<WideString> values = {}) {
    return AppText(english, values);
}

// A key's name, made on the stack of its parts (a block's prefix, a field,
// an index): reading a long file makes millions of them, and none need the
// heap. Every key is the program's own, far shorter than the room here.
class TKeyName {
public:
    TKeyName() = default;
    explicit TKeyName(std::string_view text) { Append(text); }
    // A name is copied at every part added: the room is copied whole, a
    // few moves of a fixed size, cheaper than a copy of its bytes alone
    // whose length is known only then.
    TKeyName(const TKeyName& other) : size_(other.size_) { std::memcpy(text_, other.text_, sizeof text_); }
    TKeyName& operator=(const TKeyName& other) {
        if (this != &other) {
            size_ = other.size_;
            std::memcpy(text_, other.text_, sizeof text_);
        }
        return *this;
    }
    operator std::string_view() const { return {text_, size_}; }
    std::string Str() const { return std::string(text_, size_); }
    TKeyName& operator+=(std::string_view more) {
        Append(more);
        return *this;
    }
    friend TKeyName operator+(TKeyName name, std::string_view more) {
        name += more;
        return name;
    }
    friend TKeyName operator+(std::string_view first, const TKeyName& name) {
        TKeyName joined(first);
        joined += name;
        return joined;
    }
    friend TKeyName operator+(TKeyName name, const TKeyName& more) {
        name += more;
        return name;
    }

private:
    void Append(std::string_view more) {
        if (more.size() > sizeof text_ - size_) throw std::length_error("a project key is too long");
        std::memcpy(text_ + size_, more.data(), more.size());
        size_ += more.size();
    }
    char text_[80];
    size_t size_ = 0;
};

TKeyName Num(int value) {
    char digits[16];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    return TKeyName(std::string_view(digits, error == std::errc() ? size_t(end - digits) : 0));
}
WideString Number(int64_t value) { return UcSystem::Utf8ToWide(std::to_string(value)); }

// The whole number a value holds: decimal digits after an optional sign,
// as the writer writes it; nothing for any other text (a hexadecimal form
// among them, which another reader would take for another number). One
// beyond 64 bits is brought to the nearer end, for the range to say.
std::optional<int64_t> DecimalOf(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    constexpr uint64_t kMost = uint64_t(std::numeric_limits<int64_t>::max());
    if (error != std::errc() || magnitude > kMost)
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return negative ? -int64_t(magnitude) : int64_t(magnitude);
}
std::optional<int64_t> IntegerOf(const WideString& text) { return DecimalOf(UcSystem::WideToUtf8(text)); }

// "Theme/Template.swf", or the template alone when it has no theme.
WideString TemplateTitle(const WideString& theme, const WideString& name) {
    return theme.empty() ? name : theme + u"/" + name;
}

// Line breaks would end the ini line; in formatted text they can only stand
// in XML text, where a character reference means the same.
WideString WithoutLineBreaks(const WideString& text) {
    WideString result;
    for (WideChar c : text) {
        if (c == u'\r') result += u"&#13;";
        else if (c == u'\n') result += u"&#10;";
        else result += c;
    }
    return result;
}

// Blanks around a value are no part of it (the ini line's rule), so a value
// that begins or ends with one is written in double quotes, and so is one
// that stands in them itself; the reader takes off one pair of quotes
// around a value, as other programs' ini readers do.
bool NeedsQuotes(std::string_view value) {
    return !value.empty() && (IsIniBlank(value.front()) || IsIniBlank(value.back()) ||
                              (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
}
std::string_view Unquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

// The values a control can hold; a value read from a file outside them is
// brought to the nearer end and reported.
struct TRange {
    int Lo = std::numeric_limits<int>::min();
    int Hi = std::numeric_limits<int>::max();
};

const TRange kPercent{0, 100};
const TRange kDegrees{0, 360};
const TRange kOffset{-1000, 1000};
const TRange kAdjust{-5000, 5000};
const TRange kCount{1, 100};
const TRange kSeconds{0, 1000};
// An address opened (0) or the clickTAG variable (1).
const TRange kUrlKind{0, 1};

// The names of the keys that fields read or write, in their order: those
// Keeps keeps when it is set, counted, the first Most of them named.
class TKeyNames {
public:
    std::vector<std::string> Names;
    std::function<bool(std::string_view)> Keeps;
    size_t Most = std::numeric_limits<size_t>::max();
    size_t Count = 0;
    // Where Keeps keeps the keys a file lacks: how many of the keys of a
    // field of numbered items (its name without the index) the file holds
    // for the indices from..to. Once Most are named, the keys of a long
    // list are counted so, a field at a time.
    std::function<size_t(std::string_view field, size_t from, size_t to)> HeldOf;
    bool CountsByField() const { return HeldOf && Names.size() >= Most; }
    void Lack(size_t count) { Count += count; }

    template <class T, class... Rest>
    void Int(std::string_view key, const T&, Rest...) { Add(key); }
    template <class T, class... Rest>
    void Flag(std::string_view key, const T&, Rest...) { Add(key); }
    template <class T, class... Rest>
    void Color(std::string_view key, const T&, Rest...) { Add(key); }
    template <class T>
    void Str(std::string_view key, const T&) { Add(key); }
    template <class T>
    void Path(std::string_view key, const T&) { Add(key); }
    template <class T, class... Rest>
    void Time(std::string_view key, const T&, Rest...) { Add(key); }
    template <class T>
    void Declared(std::string_view key, const T&) { Add(key); }

private:
    void Add(std::string_view key) {
        if (Keeps && !Keeps(key)) return;
        ++Count;
        if (Names.size() < Most) Names.emplace_back(key);
    }
};

// The keys with the kind of value each holds.
class TKeyKinds {
public:
    std::vector<TProjectKey> Keys;

    template <class T, class... Rest>
    void Int(std::string_view key, const T&, Rest...) { Keys.push_back({std::string(key), TProjectKeyKind::Integer}); }
    template <class T, class... Rest>
    void Flag(std::string_view key, const T&, Rest...) { Keys.push_back({std::string(key), TProjectKeyKind::Flag}); }
    template <class T, class... Rest>
    void Color(std::string_view key, const T&, Rest...) { Keys.push_back({std::string(key), TProjectKeyKind::Color}); }
    template <class T>
    void Str(std::string_view key, const T&) { Keys.push_back({std::string(key), TProjectKeyKind::Text}); }
    template <class T>
    void Path(std::string_view key, const T&) { Keys.push_back({std::string(key), TProjectKeyKind::Path}); }
    template <class T, class... Rest>
    void Time(std::string_view key, const T&, Rest...) { Keys.push_back({std::string(key), TProjectKeyKind::Time}); }
    template <class T>
    void Declared(std::string_view key, const T&) { Keys.push_back({std::string(key), TProjectKeyKind::Text, true}); }
};

class TKeyWriter {
public:
    std::string Text;

    void Int(std::string_view key, int value, int = 0, TRange = {}) { Put(key, std::to_string(value)); }
    void Flag(std::string_view key, bool value, bool = false) { Put(key, value ? "1" : "0"); }
    void Color(std::string_view key, TColor value, const char* = nullptr) {
        Put(key, UcSystem::WideToUtf8(ColorToHex(value)));
    }
    void Str(std::string_view key, const WideString& value) { Put(key, UcSystem::WideToUtf8(value)); }
    void Path(std::string_view key, const WideString& value) { Str(key, MakeRelativePath(value)); }
    void Time(std::string_view key, float value, const char* = nullptr, TRange = {}) { Put(key, TimeToText(value)); }
    void Declared(std::string_view key, const WideString& value) { Str(key, value); }

private:
    void Put(std::string_view key, std::string_view value) {
        Text.append(key).append(1, '=');
        if (NeedsQuotes(value)) Text.append(1, '"').append(value).append(1, '"');
        else Text.append(value);
        Text.append("\r\n");
    }
};

// Keys are compared without regard to ASCII case: every key the reading
// looks up is ASCII, so a key with other letters matches none however they
// are cased. The file's keys are held as the views of its text they are.
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
// Eight bytes at a time: bit 5 off makes a small letter its capital (and
// changes other bytes alike), so names equal but for case hash alike.
struct TCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept {
        constexpr uint64_t kCase = ~uint64_t{0x2020202020202020}, kMix = 0x9E3779B97F4A7C15ull;
        uint64_t hash = text.size() * kMix;
        size_t at = 0;
        for (; at + 8 <= text.size(); at += 8) {
            uint64_t word;
            std::memcpy(&word, text.data() + at, 8);
            hash = (hash ^ (word & kCase)) * kMix;
            hash ^= hash >> 32;
        }
        // The rest in one load of a fixed size: the last eight bytes, some
        // hashed already, or those of a shorter name one by one. A copy of
        // a length known only here would be a call, and its bytes stored
        // one way and loaded another.
        uint64_t rest = 0;
        if (text.size() >= 8) std::memcpy(&rest, text.data() + text.size() - 8, 8);
        else
            for (size_t i = 0; i < text.size(); ++i) rest |= uint64_t(static_cast<unsigned char>(text[i])) << (8 * i);
        hash = (hash ^ (rest & kCase)) * kMix;
        return size_t(hash ^ (hash >> 29));
    }
};
struct TCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        // The program writes its keys in capitals, so most are equal as they
        // stand.
        return a.size() == b.size() &&
               (a == b || std::equal(a.begin(), a.end(), b.begin(),
                                     [](char x, char y) { return UpperAscii(x) == UpperAscii(y); }));
    }
};
template <class Value>
using TCaseMap = std::unordered_map<std::string_view, Value, TCaseHash, TCaseEqual>;

std::string UpperKey(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = UpperAscii(c);
    return upper;
}

// The count key of each block of items (its keys' names without their
// index).
using TBlockCounts = std::unordered_map<std::string, std::string, TCaseHash, TCaseEqual>;
const TBlockCounts& BlockCounts();

class TKeyReader {
public:
    // bytes: the file's text, which the reader looks into as long as it
    // lives. judged: the blocks whose items are judged as the file is read,
    // which stops at the first item past what a movie can hold (TooMany).
    TKeyReader(const std::string& bytes, TProjectReadProblems* problems, const TBlockCounts* judged = nullptr)
        : problems_(problems), judged_(judged) {
        Parse(bytes);
    }
    TKeyReader(std::string&&, TProjectReadProblems*, const TBlockCounts* = nullptr) = delete;

    void Int(std::string_view key, int& value, int fallback, TRange range = {}) {
        ReadInt(key, value, fallback, range, true);
    }
    static WideString OutOfRange(TRange range, int used) {
        return Text(u"is out of range %s..%s; %s is used", {Number(range.Lo), Number(range.Hi), Number(used)});
    }
    int Int(std::string_view key, int fallback, TRange range = {}) {
        int value;
        Int(key, value, fallback, range);
        return value;
    }
    // The number the key holds when it is one, brought into range and said
    // as Int says it; nothing when the file lacks the key or holds no
    // number there, which is left for the caller to say.
    std::optional<int> IntIfAny(std::string_view key, TRange range = {}) {
        const std::string_view* text = Find(key, true);
        if (text == nullptr || !DecimalOf(*text)) return std::nullopt;
        return Int(key, 0, range);
    }
    // The key's value as the file holds it, for a sentence.
    WideString Said(std::string_view key) {
        const std::string_view* text = Find(key, false);
        return text != nullptr ? Decode(*text) : WideString();
    }
    void Flag(std::string_view key, bool& value, bool fallback) {
        value = fallback;
        // "0" and "1" are whole as they stand.
        const std::string_view* text = Find(key, false);
        if (text == nullptr) return;
        const std::optional<int64_t> number = DecimalOf(*text);
        if (!number) {
            Problem(key, *text, Text(u"is not a flag (0 or 1)"));
            return;
        }
        // Any other number is on, as ini readers take it; saving writes 1.
        value = *number != 0;
        if (*number != 0 && *number != 1) Report(key, Decode(*text), Text(u"is not a flag (0 or 1); 1 is used"));
    }
    bool Flag(std::string_view key, bool fallback) {
        bool value;
        Flag(key, value, fallback);
        return value;
    }
    void Color(std::string_view key, TColor& value, const char* fallback) {
        value = HexToColor(std::string(fallback));
        // A colour has a length of its own: one cut short is no colour.
        const std::string_view* text = Find(key, false);
        if (text == nullptr) return;
        if (const std::optional<WideString> colour = ColorTextValue(WideTrim(Decode(*text)))) value = HexToColor(*colour);
        else Problem(key, *text, Text(u"is not a color"));
    }
    void Str(std::string_view key, WideString& value) {
        const std::string_view* text = Find(key, true);
        value = text != nullptr ? Decode(*text) : WideString();
    }
    WideString Str(std::string_view key) {
        WideString value;
        Str(key, value);
        return value;
    }
    void Path(std::string_view key, WideString& value) { value = MakeAbsolutePath(Str(key)); }
    void Time(std::string_view key, float& value, const char* fallback, TRange range = {}) {
        TryTextToTime(fallback, value);
        const std::string_view* text = Find(key, true);
        if (text == nullptr) return;
        if (!TryTextToTime(std::string(*text), value)) {
            TryTextToTime(fallback, value);
            Problem(key, *text, Text(u"is not a time in seconds"));
        } else if (value < float(range.Lo) || value > float(range.Hi)) {
            value = float(value < float(range.Lo) ? range.Lo : range.Hi);
            Report(key, Decode(*text), OutOfRange(range, int(value)));
        }
    }
    // One more than the highest index of the block's keys (names without
    // their index) that the file holds; 0 when it holds none.
    int BlockCeiling(const std::vector<std::string>& names) const {
        int ceiling = 0;
        for (const std::string& name : names) {
            auto found = blocks_.find(name);
            if (found != blocks_.end()) ceiling = std::max(ceiling, found->second.Ceiling);
        }
        return ceiling;
    }

    // Where the reading's sentences go from now on; those of the file's
    // lines said before (a key given twice) go there first.
    void SetProblems(TProjectReadProblems* problems) {
        problems_ = problems;
        for (auto& [key, value, what] : unsaid_) Report(key, value, what);
        unsaid_.clear();
    }
    // The key's value did not convert: a file that ends inside it was cut.
    void Unread(std::string_view key) { unread_.insert(UpperKey(key)); }

    // A line for the user: "KEY: 'value' what".
    void Report(std::string_view key, const WideString& value, const WideString& what) {
        if (problems_ == nullptr) return;
        // A key the reading looks at twice is said once.
        WideString line = UcSystem::Utf8ToWide(std::string(key) + ": '") + value + u"' " + what;
        if (reported_.insert(line).second) problems_->push_back(std::move(line));
    }

private:
    // mayGoOn: whether the value, cut short, would still read as one of
    // its kind (any number would; a flag's "0" or "1" would not).
    void ReadInt(std::string_view key, int& value, int fallback, TRange range, bool mayGoOn) {
        value = fallback;
        const std::string_view* text = Find(key, mayGoOn);
        if (text == nullptr) return;
        const std::optional<int64_t> read = DecimalOf(*text);
        if (!read) {
            Problem(key, *text, Text(u"is not an integer"));
            return;
        }
        const int64_t number = *read;
        if (number < range.Lo || number > range.Hi) {
            value = number < range.Lo ? range.Lo : range.Hi;
            Report(key, Decode(*text), OutOfRange(range, value));
            return;
        }
        value = static_cast<int>(number);
    }

public:
    // The key's value as the file holds it, for a look at its bytes (Str
    // looks at it so, and decodes it); none when the file lacks the key.
    const std::string_view* Held(std::string_view key) { return Find(key, true); }
    // Old files may hold code-page text; UTF-8 is tried first.
    static WideString Decode(std::string_view view) {
        // ASCII, most of a file, is the same in either.
        if (std::all_of(view.begin(), view.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return WideString(view.begin(), view.end());
        const std::string bytes(view);
        WideString text = UcSystem::Utf8ToWide(bytes);
        return !text.empty() || bytes.empty() ? text : AnsiToWideDefault(bytes);
    }

private:

    void Parse(const std::string& bytes) {
        bool inOptions = false;
        size_t start = 0;
        if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
        const size_t size = bytes.size();
        while (start < size && !TooMany) {
            // Lines end with CR LF, LF, or CR alone, as editors of other
            // systems save them.
            size_t end = start;
            while (end < size && bytes[end] != '\n' && bytes[end] != '\r') ++end;
            const bool last = end == size;
            const std::string_view raw = std::string_view(bytes).substr(start, end - start);
            const TIniLine<char> line = SplitIniLine(raw);
            start = end + 1;
            if (!last && bytes[end] == '\r' && start < size && bytes[start] == '\n') ++start;
            switch (line.Kind) {
                case TIniLineKind::Blank:
                case TIniLineKind::Comment: break;
                case TIniLineKind::Section: inOptions = TCaseEqual()(line.Name, "OPTIONS"); break;
                case TIniLineKind::Other:
                    if (inOptions && last) openSetting_ = std::string();
                    break;
                case TIniLineKind::Setting: {
                    if (!inOptions) break;
                    const std::string_view value = Unquoted(line.Value);
                    // A key given again is a line appended to change it:
                    // the later value is taken, as the program's ini files
                    // take it, and the one it replaces is said, for saving
                    // keeps one.
                    std::string_view& held = Slot(line.Name);
                    if (held.data() == nullptr) {
                        ++settings_;
                    } else if (held != value) {
                        Said(line.Name, Decode(value),
                             Text(u"sets the key again, which the file sets to '%s' above; the later value is taken",
                                  {Decode(held)}));
                    }
                    held = value;
                    if (last) {
                        openSetting_ = UpperKey(line.Name);
                        // A closing quote shows where the value ends. Blanks
                        // after it show nothing: a value the writer ends
                        // with one it quotes, so "Left to right" cut after
                        // its space stands there as "Left ".
                        openValueEnded_ = line.Value.size() >= 2 && line.Value.back() == '"';
                    }
                    break;
                }
            }
        }
    }

    // A key ends in the index of its item, up to 9 digits: its block is
    // the name before them.
    struct TIndexed {
        std::string_view Block;
        int Index = -1;  // none
        // Written as the program writes an index (no leading zero), and no
        // further than a movie's items.
        bool Plain = false;
    };
    static TIndexed Indexed(std::string_view key) {
        size_t digits = key.size();
        while (digits > 0 && key[digits - 1] >= '0' && key[digits - 1] <= '9') --digits;
        if (digits >= key.size() || key.size() - digits > 9) return {};
        TIndexed indexed{key.substr(0, digits), 0};
        for (size_t at = digits; at < key.size(); ++at) indexed.Index = indexed.Index * 10 + (key[at] - '0');
        indexed.Plain = (key[digits] != '0' || key.size() - digits == 1) && indexed.Index <= kMaxItems;
        return indexed;
    }

    // The value held for the key (a view without data when the file holds
    // none), made when new. Keys of numbered items are held by their block
    // and index, so that the many keys of a long list are found without a
    // search of every key; the block's ceiling is noted, and judged.
    std::string_view& Slot(std::string_view key) {
        const TIndexed indexed = Indexed(key);
        if (indexed.Index < 0) return values_[key];
        TBlock& block = blocks_[indexed.Block];
        block.Ceiling = std::max(block.Ceiling, indexed.Index + 1);
        if (judged_ != nullptr && block.Ceiling > kMaxItems)
            if (auto count = judged_->find(indexed.Block); count != judged_->end()) TooMany = count->second;
        const size_t index = size_t(indexed.Index);
        // An index far past the block's keys goes with the others: a few
        // lines cannot make a long list.
        if (indexed.Plain && (index < block.Values.size() || index <= 2 * block.Count + 8)) {
            if (block.Overflow)
                if (auto found = values_.find(key); found != values_.end()) return found->second;
            if (index >= block.Values.size()) block.Values.resize(index + 1);
            if (block.Values[index].data() == nullptr) ++block.Count;
            return block.Values[index];
        }
        block.Overflow = true;
        return values_[key];
    }

    const std::string_view* Lookup(std::string_view key) const {
        const TIndexed indexed = Indexed(key);
        if (indexed.Index >= 0) {
            const TBlock* block = BlockNamed(indexed.Block);
            if (block == nullptr) return nullptr;
            const size_t index = size_t(indexed.Index);
            if (indexed.Plain && index < block->Values.size() && block->Values[index].data() != nullptr)
                return &block->Values[index];
            if (!block->Overflow) return nullptr;
        }
        const auto found = values_.find(key);
        return found != values_.end() ? &found->second : nullptr;
    }

    // mayGoOn: the value, cut short, would still read as a value of its
    // kind (a number, a text).
    const std::string_view* Find(std::string_view key, bool mayGoOn) {
        const std::string_view* found = Lookup(key);
        if (found == nullptr) return nullptr;
        if (mayGoOn && openSetting_ && !openValueEnded_ && TCaseEqual()(*openSetting_, key) &&
            !IsOfferedTarget(*openSetting_, *found))
            openValueRead_ = true;
        return found;
    }

    // A window the program offers for a web link: whole as it stands,
    // though a text. No target at all is not one: "_blank" cut after its
    // '=' leaves that. name: in capitals.
    static bool IsOfferedTarget(std::string_view name, std::string_view value) {
        if (name.find("URLTARGET") == std::string_view::npos) return false;
        for (const char* target : {"_blank", "_top", "_parent", "_self"})
            if (value == target) return true;
        return false;
    }

    // A sentence of the file's lines, kept for the reading's sentences when
    // the file is judged before they are given.
    void Said(std::string_view key, const WideString& value, const WideString& what) {
        if (problems_ == nullptr) unsaid_.push_back({std::string(key), value, what});
        else Report(key, value, what);
    }
    struct TUnsaid {
        std::string Key;
        WideString Value, What;
    };
    std::vector<TUnsaid> unsaid_;

    void Problem(std::string_view key, std::string_view text, const WideString& what) {
        Unread(key);
        Report(key, Decode(text), what);
    }

    std::set<WideString> reported_;
    // Views of the file's text: the keys as the file spells them (their
    // first line's), the values without their quotes.
    TCaseMap<std::string_view> values_;
    struct TBlock {
        // One more than the highest index of its keys.
        int Ceiling = 0;
        // Values by index, and how many are held.
        std::vector<std::string_view> Values;
        size_t Count = 0;
        // Some of its keys are held with the others.
        bool Overflow = false;
    };
    TCaseMap<TBlock> blocks_;
    // BlockNamed's answers, by the names' hashes.
    struct TBlockAnswer {
        size_t Hash = 0;
        bool Known = false;
        std::string Name;
        const TBlock* Block = nullptr;
    };
    mutable std::array<TBlockAnswer, 64> answers_;
    // The block of the name (nullptr when the file holds none), once the
    // file is parsed. The reading of a list asks for the same few blocks
    // for every item, and mostly for blocks the file lacks: the answer for
    // each name is kept, so that a name is hashed once and compared, not
    // searched for again.
    const TBlock* BlockNamed(std::string_view name) const {
        const size_t hash = TCaseHash()(name);
        TBlockAnswer& answer = answers_[hash % answers_.size()];
        if (answer.Hash == hash && answer.Known && TCaseEqual()(answer.Name, name)) return answer.Block;
        const auto found = blocks_.find(name);
        answer.Hash = hash;
        answer.Known = true;
        answer.Name.assign(name);
        answer.Block = found != blocks_.end() ? &found->second : nullptr;
        return answer.Block;
    }
    size_t settings_ = 0;
    TProjectReadProblems* problems_;
    const TBlockCounts* judged_;
    // The key (in capitals) of the section's line that the file ends
    // inside, with no line end after it ("" when that line has no '=');
    // none when the file ends with a line end, or inside a blank line, a
    // comment or another section.
    std::optional<std::string> openSetting_;
    // The keys (in capitals) whose value did not convert.
    std::set<std::string> unread_;
    // The line the file ends inside shows where its value ends.
    bool openValueEnded_ = false;
    // The reading took the value of that line as one that may go on.
    bool openValueRead_ = false;

public:
    // The file holds no key of the section at all.
    bool Empty() const { return settings_ == 0; }
    bool Holds(std::string_view key) const { return Lookup(key) != nullptr; }
    // How many of the keys field + index the file holds, for the indices
    // from..to.
    size_t HeldOf(std::string_view field, size_t from, size_t to) const {
        // A field whose name ends in a digit has no block of its own.
        const bool blockOfItsOwn = !field.empty() && !(field.back() >= '0' && field.back() <= '9');
        const auto block = blockOfItsOwn ? blocks_.find(field) : blocks_.end();
        if (blockOfItsOwn && block == blocks_.end()) return 0;
        size_t held = 0;
        if (blockOfItsOwn && !block->second.Overflow) {
            const std::vector<std::string_view>& values = block->second.Values;
            for (size_t i = from; i < std::min(to, values.size()); ++i) held += values[i].data() != nullptr;
            return held;
        }
        for (size_t i = from; i < to; ++i) held += Holds(TKeyName(field) + Num(static_cast<int>(i)));
        return held;
    }
    // Whether the file holds any key of an item's block (names without
    // their index, tag the item's).
    bool HoldsAny(const std::vector<std::string>& names, std::string_view tag, std::string_view besides = {}) const {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& name) { return name != besides && Holds(TKeyName(name) + tag); });
    }
    // Whether the file ends inside a line of the section, with no line end
    // after it.
    bool EndsOpen() const { return openSetting_.has_value(); }
    // Whether the file ends inside a line that is no whole setting, after
    // the keys were read: one without its '=' (a name cut short), or one
    // whose value did not convert (a number or a colour cut short). A last
    // line with no line end after it is whole otherwise: a key with its '='
    // that the reading does not take (one written by hand, or one the
    // program writes for other readers) loses nothing.
    bool EndsInsideASetting() const { return openSetting_ && (openSetting_->empty() || unread_.count(*openSetting_) != 0); }
    // A value the reading took from the last line, with no line end after
    // it, that would read all the same were the file cut inside it ("400"
    // cut to "40"): it is said, since nothing shows whether it is whole.
    void ReportOpenValue() {
        if (!openValueRead_ || !openSetting_ || unread_.count(*openSetting_) != 0) return;
        Report(*openSetting_, Decode(*Lookup(*openSetting_)),
               Text(u"is the file's last value, with no line end after it: the file may have been cut inside it"));
    }
    // Counts that announced more items than the file holds blocks for.
    int Shortfalls = 0;
    // The key of a count of more items than a movie can hold: the first
    // such.
    std::optional<std::string> TooMany;
};

// The key the writer puts after the background effects.
const char* const kAfterBgEffects = "I_FONTFORMATS";

const char* const kParamFields[8] = {"NAME", "VALUE", "TYPE", "CAPTION", "DEFAULT", "MIN", "MAX", "SELECTION"};

// The number of numbered items a count key announces, judged against the
// blocks the file holds (a block writes every one of names with its index),
// for every count the file has: one beyond the blocks would make items of
// nothing but defaults, so it is cut back (the file was cut short); one
// below zero counts nothing, and the blocks the file holds are read; one
// below the blocks leaves those after it, which saving drops. Each is
// reported. No count may pass what a movie can hold, whatever the blocks.
// keyAfter: the key a whole file holds after the items, where items may
// have no block of their own (an earlier version counted background effects
// whose template was gone when it saved, the last ones too): a count past
// the blocks in a file that holds it went on past those items, and is said;
// in one that lacks it, it is a cut like any other.
int ReadItemCount(TKeyReader& r, std::string_view countKey, const std::vector<std::string>& names,
                  const char* keyAfter = nullptr) {
    const int held = r.BlockCeiling(names);
    const std::optional<int> given = r.IntIfAny(countKey);
    int count = given.value_or(0), items = count;
    if (!given && r.Holds(countKey)) {
        // A count that is no number counts nothing: the blocks tell.
        items = held;
        r.Unread(countKey);
        r.Report(countKey, r.Said(countKey),
                 Text(u"is not a count; the %s items the file holds are read", {Number(held)}));
    } else if (count < 0) {
        items = held;
        r.Report(countKey, Number(count), Text(u"is below zero; the %s items the file holds are read", {Number(held)}));
    } else if (count > held) {
        items = held;
        if (keyAfter == nullptr || !r.Holds(keyAfter)) ++r.Shortfalls;
        r.Report(countKey, Number(count),
                 Text(u"announces more items than the file holds; only its %s are read", {Number(held)}));
    } else if (count < held) {
        r.Report(countKey, Number(count),
                 Text(u"is less than the %s items the file holds; those after its %s are not read",
                      {Number(held), Number(count)}));
    }
    if (items > kMaxItems) {
        if (!r.TooMany) r.TooMany = std::string(countKey);
        r.Report(countKey, Number(count),
                 Text(u"counts more items than a movie can hold; only its first %s are read", {Number(kMaxItems)}));
        items = kMaxItems;
    }
    return items;
}

// The keys of the eight fields of an effect's parameters, without the
// parameter's index.
std::vector<std::string> ParamNames(std::string_view base, std::string_view tag) {
    std::vector<std::string> names;
    for (const char* field : kParamFields) names.push_back((TKeyName(base) + "PARAM_STR_" + field + tag + "_").Str());
    return names;
}

// The keys of an effect: base ("PLMOVIE_", "BGMOVIE_", "DYNAMICTEXTS_")
// then the name, then tag (the item's index, or nothing for the preloader).
template <class IO>
void WriteEffect(IO& w, std::string_view base, std::string_view tag, const EffectRecord& effect) {
    const TKeyName b(base);
    w.Str(b + "STR_THEME" + tag, effect.ThemeName);
    w.Str(b + "STR_TEMPLATE" + tag, effect.TemplateName);
    w.Int(b + "I_PARAMS" + tag, effect.ParamCount());
    for (int p = 0; p < effect.ParamCount(); ++p) {
        const TEffectParam& param = effect.Params[p];
        const WideString* fields[8] = {&param.Name,    &param.Value, &param.Type, &param.Caption,
                                       &param.Default, &param.Min,   &param.Max,  &param.Selection};
        for (int f = 0; f < 8; ++f) {
            const TKeyName key = b + "PARAM_STR_" + kParamFields[f] + tag + "_" + Num(p);
            // Past the name and the value, an installed template's
            // declaration gives each field, whatever the file held.
            if (f >= 2 && !effect.TemplateMissing) w.Declared(key, *fields[f]);
            else w.Str(key, *fields[f]);
        }
    }
}

// The stored values of an effect, set by name onto the installed
// template's parameters; names it no longer declares are dropped.
// A value the template's parameter type cannot take keeps the template's
// own and is reported.
void ReadEffectValues(TKeyReader& r, std::string_view base, std::string_view tag, EffectRecord& effect) {
    const TKeyName b(base);
    const int count = ReadItemCount(r, b + "I_PARAMS" + tag, ParamNames(base, tag));
    for (int p = 0; p < count; ++p) {
        const TKeyName nameKey = b + "PARAM_STR_NAME" + tag + "_" + Num(p);
        WideString name = r.Str(nameKey);
        TEffectParam* param = FindParam(effect, name);
        const TKeyName key = b + "PARAM_STR_VALUE" + tag + "_" + Num(p);
        if (param == nullptr) {
            r.Report(nameKey, name,
                     Text(u"is not a parameter of %s; its value '%s' is left out", {effect.TemplateName, r.Str(key)}));
            continue;
        }
        WideString value = r.Str(key);
        if (WideSameText(param->Type, u"color")) {
            const std::optional<WideString> colour = ColorTextValue(WideTrim(value));
            if (!colour) {
                r.Report(key, value,
                         Text(u"is not a color for %s of %s; its default %s is kept",
                              {param->Name, effect.TemplateName, param->Value}));
                continue;
            }
            value = *colour;
        } else if (WideSameText(param->Type, u"integer")) {
            std::optional<int64_t> number = IntegerOf(value), lo = IntegerOf(param->Min), hi = IntegerOf(param->Max);
            if (!number) {
                r.Report(key, value,
                         Text(u"is not an integer for %s of %s; its default %s is kept",
                              {param->Name, effect.TemplateName, param->Value}));
                continue;
            }
            if ((lo && *number < *lo) || (hi && *number > *hi)) {
                const WideString used = Number(lo && *number < *lo ? *lo : *hi);
                r.Report(key, value,
                         Text(u"is out of range %s..%s for %s of %s; %s is used",
                              {param->Min, param->Max, param->Name, effect.TemplateName, used}));
                value = used;
            }
        }
        param->Value = value;
    }
}

// An effect whose template is missing, as the file holds it: every field
// of every parameter, so that saving writes it back unchanged and a start
// with the template there gives it whole.
std::unique_ptr<EffectRecord> KeptEffect(TKeyReader& r, std::string_view base, std::string_view tag,
                                         const WideString& theme, const WideString& name) {
    auto effect = std::make_unique<EffectRecord>();
    effect->ThemeName = theme;
    effect->TemplateName = name;
    effect->TemplateMissing = true;
    const TKeyName b(base);
    const int count = ReadItemCount(r, b + "I_PARAMS" + tag, ParamNames(base, tag));
    for (int p = 0; p < count; ++p) {
        TEffectParam param;
        WideString* fields[8] = {&param.Name,    &param.Value, &param.Type, &param.Caption,
                                 &param.Default, &param.Min,   &param.Max,  &param.Selection};
        for (int f = 0; f < 8; ++f) *fields[f] = r.Str(b + "PARAM_STR_" + kParamFields[f] + tag + "_" + Num(p));
        effect->Params.push_back(std::move(param));
    }
    return effect;
}

// The plain fields of the numbered records, shared by the writer (const
// records) and the reader.
template <class IO, class Picture>
void PictureFields(IO& io, Picture& picture, const TKeyName& n) {
    io.Path("STR_BGIMAGE" + n, picture.FileName);
    io.Int("I_BGIMAGEPOSITION" + n, picture.PositionMode, 0, TRange{0, 3});
    io.Int("I_BGIMAGELEFT" + n, picture.Left, 0, kOffset);
    io.Int("I_BGIMAGETOP" + n, picture.Top, 0, kOffset);
    io.Int("I_BGIMAGEXSCALE" + n, picture.XScale, 100, TRange{1, 1000});
    io.Int("I_BGIMAGEYSCALE" + n, picture.YScale, 100, TRange{1, 1000});
    io.Int("I_BGIMAGEROTATE" + n, picture.Rotation, 0, kDegrees);
}

template <class IO, class Style>
void FontFields(IO& io, Style& style, const TKeyName& n) {
    io.Str("FONT_STR_NAME" + n, style.Name);
    io.Str("FONT_STR_FONTNAME" + n, style.FontName);
    io.Int("FONT_I_FONTSIZE" + n, style.Size, 20, kPercent);
    io.Flag("FONT_B_FONTBOLD" + n, style.Bold, false);
    io.Flag("FONT_B_FONTITALIC" + n, style.Italic, false);
    io.Flag("FONT_B_FONTUNDERLINE" + n, style.Underline, false);
    io.Int("FONT_I_WIDTHSCALE" + n, style.WidthScale, 100, TRange{0, 500});
    io.Int("FONT_I_HEIGHTSCALE" + n, style.HeightScale, 100, TRange{0, 500});
    io.Int("FONT_I_ALPHA" + n, style.Alpha, 100, kPercent);
    io.Int("FONT_I_TEXTSPACE" + n, style.TextSpace, 0, kPercent);
    io.Int("FONT_I_FILLSTYLE" + n, style.FillKind, 0, TRange{0, 2});
    io.Color("FONT_COLOR_FILLBEGIN" + n, style.FillBeginColor, "0xFF9900");
    io.Color("FONT_COLOR_FILLEND" + n, style.FillEndColor, "0x663300");
    io.Color("FONT_COLOR_BORDER" + n, style.BorderColor, "0x00FF00");
    io.Int("FONT_I_BORDERSIZE" + n, style.BorderSize, 0, kPercent);
    io.Flag("FONT_B_BORDERSHADOW" + n, style.Shadow, false);
    io.Int("FONT_I_CHARROTATION" + n, style.CharRotation, 0, kDegrees);
}

// A stage block after its effect keys; p is the prefix, n the index.
template <class IO, class Stage>
void StageFields(IO& io, Stage& s, const TKeyName& p, const TKeyName& n) {
    io.Flag(p + "B_IMAGE" + n, s.PictureStage, false);
    io.Str(p + "STR_IMAGEFILE" + n, s.PictureFile);
    io.Int(p + "I_IMAGEPOSSIZE" + n, s.PlacementMode, 0, TRange{0, 2});
    io.Int(p + "I_IMAGELEFT" + n, s.Left, 0, kOffset);
    io.Int(p + "I_IMAGETOP" + n, s.Top, 0, kOffset);
    io.Int(p + "I_IMAGESCALE" + n, s.Scale, 100, TRange{0, 1000});
    io.Int(p + "I_IMAGEROTATE" + n, s.Rotation, 0, kDegrees);
    io.Int(p + "I_IMAGEALPHA" + n, s.Alpha, 100, kPercent);
    if constexpr (std::is_const_v<Stage>) io.Str(p + "STR_FORMATEDTEXT" + n, WithoutLineBreaks(s.FormattedText));
    else io.Str(p + "STR_FORMATEDTEXT" + n, s.FormattedText);
    io.Flag(p + "B_ALIGNRELATIVE" + n, s.AlignRelative, true);
    io.Int(p + "I_HORZALIGN" + n, s.HorzAlign, 1, TRange{0, 2});
    io.Int(p + "I_VERTALIGN" + n, s.VertAlign, 1, TRange{0, 2});
    io.Int(p + "I_HORZADJUST" + n, s.HorzAdjust, 0, kAdjust);
    io.Int(p + "I_VERTADJUST" + n, s.VertAdjust, 0, kAdjust);
    io.Int(p + "I_ALIGNLEFT" + n, s.AlignLeft, 0, kAdjust);
    io.Int(p + "I_ALIGNTOP" + n, s.AlignTop, 0, kAdjust);
    io.Int(p + "I_TEXTROTATION" + n, s.TextRotation, 0, kDegrees);
    io.Int(p + "I_LINESPACE" + n, s.LineSpace, 0, TRange{0, 1000});
    io.Int(p + "I_LINEALIGN" + n, s.LineAlign, 1, TRange{0, 2});
    io.Flag(p + "B_STATICTEXT" + n, s.StaticStage, false);
    io.Time(p + "F_STAGEENTER" + n, s.EnterTime, "0.0", kSeconds);
    io.Flag(p + "B_REMOVEPREV" + n, s.RemovePrevious, false);
    io.Time(p + "F_STAGEDELAY" + n, s.DelayAfterPrevious, "0.0", kSeconds);
    io.Flag(p + "B_SKIPENTERACTION" + n, s.SkipEnterAction, false);
    io.Flag(p + "B_LINESSYNCENTER" + n, s.LinesSyncEnter, false);
    io.Time(p + "F_STAGEDURATION" + n, s.Duration, std::string_view(p) == "STATICTEXTS_" ? "1.0" : "0.0", kSeconds);
    io.Flag(p + "B_SKIPLEAVEACTION" + n, s.SkipLeaveAction, false);
    io.Flag(p + "B_LINESSYNCLEAVE" + n, s.LinesSyncLeave, false);
    io.Flag(p + "B_LEAVEFROMBEGIN" + n, s.LeaveFromBeginning, false);
    io.Flag(p + "B_KEEPTEXT" + n, s.KeepText, false);
    io.Flag(p + "B_URLREPLAY" + n, s.UrlReplays, false);
    io.Flag(p + "B_URL" + n, s.HasUrl, false);
    io.Int(p + "I_URL" + n, s.UrlKind, 0, kUrlKind);
    io.Str(p + "STR_URLADDRESS" + n, s.UrlAddress);
    io.Str(p + "STR_URLTARGET" + n, s.UrlTarget);
}

void CountLackingStages(TKeyNames& w, const TKeyName& prefix, const std::vector<const StageRecord*>& stages,
                        size_t from);

template <class IO>
void WriteStages(IO& w, const TKeyName& prefix, const std::vector<const StageRecord*>& stages) {
    for (size_t s = 0; s < stages.size(); ++s) {
        if constexpr (std::is_same_v<IO, TKeyNames>)
            if (w.CountsByField()) return CountLackingStages(w, prefix, stages, s);
        const TKeyName n = Num(static_cast<int>(s));
        if (stages[s]->Effect) WriteEffect(w, prefix, n, *stages[s]->Effect);
        StageFields(w, *stages[s], prefix, n);
    }
}

template <class Record, class Fields>
std::vector<std::string> FieldNames(Fields fields) {
    TKeyNames names;
    Record record;
    fields(names, record);
    return names.Names;
}

// The keys of the stages from `from` on that the file lacks, counted: each
// field of theirs over them all, and the effects' keys one by one.
void CountLackingStages(TKeyNames& w, const TKeyName& prefix, const std::vector<const StageRecord*>& stages,
                        size_t from) {
    const std::vector<std::string> fields = FieldNames<StageRecord>(
        [&prefix](TKeyNames& io, StageRecord& stage) { StageFields(io, stage, prefix, TKeyName()); });
    for (const std::string& field : fields) w.Lack(stages.size() - from - w.HeldOf(field, from, stages.size()));
    for (size_t s = from; s < stages.size(); ++s)
        if (stages[s]->Effect) WriteEffect(w, prefix, Num(static_cast<int>(s)), *stages[s]->Effect);
}

// The keys of an item's block without its index, for each count.
const std::vector<std::string>& PictureBlock() {
    static const std::vector<std::string> names =
        FieldNames<BgImageRecord>([](TKeyNames& io, BgImageRecord& b) { PictureFields(io, b, TKeyName()); });
    return names;
}
const std::vector<std::string>& FontBlock() {
    static const std::vector<std::string> names =
        FieldNames<FontStyleRecord>([](TKeyNames& io, FontStyleRecord& f) { FontFields(io, f, TKeyName()); });
    return names;
}
const char* const kEffectKeys[] = {"STR_THEME", "STR_TEMPLATE", "I_PARAMS"};
// base: "PLMOVIE_", "BGMOVIE_" or a stage list's prefix.
const std::vector<std::string>& EffectBlock(std::string_view base) {
    static const std::map<std::string, std::vector<std::string>, std::less<>> blocks = [] {
        std::map<std::string, std::vector<std::string>, std::less<>> lists;
        for (const char* list : {"PLMOVIE_", "BGMOVIE_", "STATICTEXTS_", "DYNAMICTEXTS_"})
            for (const char* key : kEffectKeys) lists[list].push_back(std::string(list) + key);
        return lists;
    }();
    return blocks.find(base)->second;
}
const char* const kStageLists[2][2] = {{"STATICTEXTS_", "I_STATICSTAGES"}, {"DYNAMICTEXTS_", "I_DYNAMICSTAGES"}};
const std::vector<std::string>& StageBlock(const std::string& prefix) {
    static const std::map<std::string, std::vector<std::string>> blocks = [] {
        std::map<std::string, std::vector<std::string>> lists;
        for (const auto& [list, countKey] : kStageLists) {
            const std::string p = list;
            std::vector<std::string> names = FieldNames<StageRecord>([&p](TKeyNames& io, StageRecord& stage) {
                StageFields(io, stage, TKeyName(p), TKeyName());
            });
            for (const std::string& key : EffectBlock(p)) names.push_back(key);
            lists.emplace(p, std::move(names));
        }
        return lists;
    }();
    return blocks.at(prefix);
}

const TBlockCounts& BlockCounts() {
    static const TBlockCounts counts = [] {
        TBlockCounts blocks;
        const auto add = [&blocks](const std::vector<std::string>& names, const std::string& countKey) {
            for (const std::string& name : names) blocks.emplace(name, countKey);
        };
        add(PictureBlock(), "I_BGIMAGE");
        add(EffectBlock("BGMOVIE_"), "I_BGMOVIE");
        add(FontBlock(), "I_FONTFORMATS");
        for (const auto& [prefix, countKey] : kStageLists) add(StageBlock(prefix), countKey);
        return blocks;
    }();
    return counts;
}

void ReadStages(TKeyReader& r, TProjectState& state, const std::string& prefix, const std::string& countKey) {
    const int count = ReadItemCount(r, countKey, StageBlock(prefix));
    const TKeyName p(prefix);
    for (int s = 0; s < count; ++s) {
        const TKeyName n = Num(s);
        std::unique_ptr<StageRecord> stage = NewStageEffect(state, r.Flag(p + "B_IMAGE" + n, false));
        TEffectTree& tree = stage->PictureStage ? state.TreeImageEffect : state.TreeTextEffect;
        const TKeyName templateKey = p + "STR_TEMPLATE" + n;
        const WideString theme = r.Str(p + "STR_THEME" + n), name = r.Str(templateKey);
        if (TEffectTemplateNode* node = tree.Find(theme, name)) {
            stage->Effect = CopyEffectRecord(*node->Effect);
            ReadEffectValues(r, prefix, n, *stage->Effect);
        } else if (!name.empty() || r.HoldsAny(EffectBlock(prefix), n)) {
            // Kept as the user set it, not swapped for another template.
            stage->Effect = KeptEffect(r, prefix, n, theme, name);
            const WideString number = Number(int(state.LbxText.size()) + 1);
            if (name.empty())
                r.Report(templateKey, name,
                         Text(u"names no template; stage %s keeps its effect as the file holds it and is left out of "
                              u"the movie",
                              {number}));
            else
                r.Report(templateKey, TemplateTitle(theme, name),
                         Text(u"is not installed or could not be read; stage %s keeps it and is left out of the movie",
                              {number}));
        }
        StageFields(r, *stage, p, n);
        state.LbxText.push_back(std::move(stage));
    }
}

}  // namespace

std::string TimeToText(float seconds) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(seconds),
                                      std::chars_format::general, 15);
    return error == std::errc() ? std::string(buffer, end) : "0";
}

bool TryTextToTime(const std::string& original, float& seconds) {
    std::string text = original;
    text.erase(0, text.find_first_not_of(" \t"));
    text.erase(text.find_last_not_of(" \t") + 1);
    std::replace(text.begin(), text.end(), ',', '.');
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        std::abs(value) > std::numeric_limits<float>::max())
        return false;
    seconds = static_cast<float>(value);
    return true;
}

std::unique_ptr<StageRecord> NewStageEffect(TProjectState& state, bool picture) {
    auto stage = std::make_unique<StageRecord>();
    stage->PictureStage = picture;
    TEffectTemplateNode* first = picture ? state.TreeImageEffect.First() : state.TreeTextEffect.First();
    if (first != nullptr) stage->Effect = CopyEffectRecord(*first->Effect);
    return stage;
}

namespace {
// Every key of a project in the order the file has them.
template <class IO>
void ProjectKeys(IO& w, const ProjectRecord& p) {
    w.Int("I_WIDTH", p.Width);
    w.Int("I_HEIGHT", p.Height);
    w.Int("I_FRAMERATE", p.FrameRate);
    w.Flag("B_BORDER", p.BorderOn);
    w.Int("I_BORDER", p.BorderSize);
    w.Color("COLOR_BORDER", p.BorderColor);
    w.Flag("B_SOUND", p.SoundOn);
    w.Path("STR_SOUNDFILE", p.SoundFile);
    w.Flag("B_SOUNDLOOP", p.SoundLoopLimited);
    w.Int("I_SOUNDLOOP", p.SoundLoopCount);
    w.Flag("B_COMPRESS", p.Compress);
    w.Flag("B_LOOP", p.LoopLimited);
    w.Int("I_LOOP", p.LoopCount);
    w.Flag("B_REPLOADER", p.PreloaderOn);
    w.Str("STR_PRELOADER", p.PreloaderName);
    if (p.PreloaderEffect != nullptr) WriteEffect(w, "PLMOVIE_", "", *p.PreloaderEffect);
    w.Int("I_BGCOLORTYPE", p.BgKind);
    w.Color("COLOR_SOLID", p.SolidColor);
    w.Color("COLOR_GRADIENTSTART", p.GradientStartColor);
    w.Color("COLOR_GRADIENTEND", p.GradientEndColor);
    w.Int("I_BGGRADIENTSTYLE", p.GradientStyle);
    w.Int("I_BGLINEARROTATION", p.LinearRotation);
    w.Int("I_BGRADIALRADIUS", p.RadialRadius);
    w.Flag("B_BGIMAGE", p.PicturesOn);
    w.Int("I_BGIMAGE", static_cast<int>(p.Pictures.size()));
    for (size_t i = 0; i < p.Pictures.size(); ++i) PictureFields(w, *p.Pictures[i], Num(static_cast<int>(i)));
    w.Flag("B_BGMOVIE", p.BgEffectsOn);
    w.Flag("B_BGMOVIE_MULTIPLE", p.SeveralBgEffects);
    // An unresolved entry writes nothing but keeps its index; the count
    // ends at the last entry written, which reads the same.
    size_t effects = p.BgEffects.size();
    while (effects > 0 && p.BgEffects[effects - 1] == nullptr) --effects;
    w.Int("I_BGMOVIE", static_cast<int>(effects));
    for (size_t e = 0; e < effects; ++e)
        if (p.BgEffects[e] != nullptr) WriteEffect(w, "BGMOVIE_", Num(static_cast<int>(e)), *p.BgEffects[e]);
    w.Int("I_FONTFORMATS", static_cast<int>(p.FontStyles.size()));
    for (size_t f = 0; f < p.FontStyles.size(); ++f) FontFields(w, *p.FontStyles[f], Num(static_cast<int>(f)));
    w.Int("I_STATICSTAGES", static_cast<int>(p.StaticStages.size()));
    WriteStages(w, TKeyName("STATICTEXTS_"), p.StaticStages);
    w.Int("I_DYNAMICSTAGES", static_cast<int>(p.Stages.size()));
    WriteStages(w, TKeyName("DYNAMICTEXTS_"), p.Stages);
    w.Flag("B_DISPLAYONEBYONE", p.OneByOne);
    w.Flag("B_URLONCLOSE", p.CloseUrlOn);
    w.Int("I_URLONCLOSE", p.CloseUrlKind);
    w.Str("STR_URLONCLOSE", p.CloseUrl);
    w.Str("STR_URLTARGETONCLOSE", p.CloseUrlTarget);
    w.Flag("B_URLONCLICK", p.ClickUrlOn);
    w.Int("I_URLONCLICK", p.ClickUrlKind);
    w.Str("STR_URLONCLICK", p.ClickUrl);
    w.Str("STR_URLTARGETONCLICK", p.ClickUrlTarget);
}

// A project shaped as a file is: as many items of each kind as its counts
// give the reading, and an effect wherever the file holds one of an
// effect's keys, with as many parameters as its count gives. The keys the
// writer gives it are every key the file holds when whole, in whatever
// order its lines stand. Its building stops at a count of more items than
// a movie can hold.
class TFileShape {
public:
    explicit TFileShape(TKeyReader& r) : r_(r) {
        if (const EffectRecord* effect = Effect("PLMOVIE_", "")) project_.PreloaderEffect = effect;
        if (Items("I_BGIMAGE", PictureBlock(), project_.Pictures, &picture_) ||
            Items("I_FONTFORMATS", FontBlock(), project_.FontStyles, &style_))
            return;
        const int effects = ReadItemCount(r_, "I_BGMOVIE", EffectBlock("BGMOVIE_"), kAfterBgEffects);
        if (r_.TooMany) return;
        for (int e = 0; e < effects; ++e) project_.BgEffects.push_back(Effect("BGMOVIE_", Num(e)));
        for (const auto& [prefix, countKey] : kStageLists) {
            const int count = ReadItemCount(r_, countKey, StageBlock(prefix));
            if (r_.TooMany) return;
            auto& list = std::string(prefix) == "STATICTEXTS_" ? project_.StaticStages : project_.Stages;
            // A stage without an effect has no keys of its own to say: the
            // many such share one record.
            for (int s = 0; s < count; ++s) {
                const EffectRecord* effect = Effect(prefix, Num(s));
                if (effect == nullptr) {
                    list.push_back(&stage_);
                    continue;
                }
                auto stage = std::make_unique<StageRecord>();
                stage->Effect = std::make_unique<EffectRecord>(*effect);
                list.push_back(stage.get());
                stages_.push_back(std::move(stage));
            }
        }
    }

    // The keys a whole file of this shape holds that this one lacks: how
    // many, and the first `most` of them in their order.
    TKeyNames Lacking(size_t most) const {
        TKeyNames lacking;
        lacking.Keeps = [this](std::string_view key) { return !r_.Holds(key); };
        lacking.HeldOf = [this](std::string_view field, size_t from, size_t to) { return r_.HeldOf(field, from, to); };
        lacking.Most = most;
        ProjectKeys(lacking, project_);
        return lacking;
    }

private:
    template <class Record>
    bool Items(const std::string& countKey, const std::vector<std::string>& block, std::vector<const Record*>& list,
               const Record* record) {
        list.assign(size_t(ReadItemCount(r_, countKey, block)), record);
        return r_.TooMany.has_value();
    }
    const EffectRecord* Effect(std::string_view base, std::string_view tag) {
        if (!r_.HoldsAny(EffectBlock(base), tag)) return nullptr;
        auto effect = std::make_unique<EffectRecord>();
        effect->Params.resize(size_t(ReadItemCount(r_, TKeyName(base) + "I_PARAMS" + tag, ParamNames(base, tag))));
        effects_.push_back(std::move(effect));
        return effects_.back().get();
    }

    TKeyReader& r_;
    ProjectRecord project_;
    BgImageRecord picture_;
    FontStyleRecord style_;
    StageRecord stage_;
    std::vector<std::unique_ptr<EffectRecord>> effects_;
    std::vector<std::unique_ptr<StageRecord>> stages_;
};
}  // namespace

std::vector<TProjectKey> ProjectFileKeys(const ProjectRecord& project) {
    TKeyKinds keys;
    ProjectKeys(keys, project);
    return std::move(keys.Keys);
}

std::string ProjectFileText(const ProjectRecord& p) {
    TKeyWriter w;
    w.Text = "[OPTIONS]\r\n";
    ProjectKeys(w, p);
    w.Text += "\r\n";
    return std::move(w.Text);
}

void WriteProjectFile(const WideString& path, const ProjectRecord& project) {
    CheckWrittenFiles({{UcSystem::WideToUtf8(path), u"the project file"}}, ProjectNamedFiles(project));
    std::string text = ProjectFileText(project);
    WideWriteFileReplacing(path, text.data(), text.size());
}

namespace {
void ReadProjectKeys(TKeyReader& r, TProjectState& state);

// The file's bytes as text the reader takes, or why there are none.
struct TProjectBytes {
    std::string Text;
    WideString Fault;
};

// UTF-16 text (an editor's "Unicode"), with its mark or without, is taken
// as the UTF-8 it stands for; the language files are read in it too.
std::optional<bool> Utf16ByteOrder(const std::string& bytes) {  // true: little-endian
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) return true;
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0) return false;
    // Without a mark: text that starts in ASCII with every other byte zero.
    const size_t look = std::min<size_t>(bytes.size() & ~size_t(1), 64);
    if (look < 4) return std::nullopt;
    for (const bool little : {true, false}) {
        bool fits = true;
        for (size_t i = 0; i < look && fits; i += 2) {
            const char unit = little ? bytes[i] : bytes[i + 1], zero = little ? bytes[i + 1] : bytes[i];
            fits = zero == '\0' && unit != '\0' && static_cast<unsigned char>(unit) < 0x80;
        }
        if (fits) return little;
    }
    return std::nullopt;
}

// Why the text cannot be taken as UTF-16, when it is that; bytes become
// the UTF-8 it stands for.
WideString Utf16Fault(std::string& bytes) {
    const std::optional<bool> little = Utf16ByteOrder(bytes);
    if (!little) return {};
    // Half a character at the end: the file was cut inside it.
    if (bytes.size() % 2 != 0) return Text(u"It ends inside a line, as a file cut short does.");
    WideString text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(bytes[i + (*little ? 0 : 1)]);
        const auto hi = static_cast<unsigned char>(bytes[i + (*little ? 1 : 0)]);
        text += static_cast<WideChar>(lo | hi << 8);
    }
    if (!text.empty() && text.front() == u'\xFEFF') text.erase(0, 1);
    bytes = UcSystem::WideToUtf8(text);
    // Zero characters stay zero bytes, for the reader to say.
    return {};
}

// The same of a file's bytes left as they are: converted holds the UTF-8
// text when they are UTF-16 (and nothing when they are not, so the bytes
// of a long file are not copied).
WideString Utf16Text(const std::string& bytes, std::optional<std::string>& converted) {
    if (!Utf16ByteOrder(bytes)) return {};
    converted = bytes;
    return Utf16Fault(*converted);
}

// What the system says of a failure, in the user's language.
WideString SystemReason(int code) {
    return UcSystem::Utf8ToWide(SystemErrorText(code));
}

TProjectBytes LoadProjectBytes(const WideString& path) {
    TProjectBytes result;
    const std::string name = UcSystem::WideToUtf8(path);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.Fault = Text(u"It cannot be read: %s.", {SystemReason(errno)});
        return result;
    }
    struct TClose {
        int fd;
        ~TClose() { ::close(fd); }
    } closer{fd};
    struct stat about{};
    if (::fstat(fd, &about) != 0) {
        result.Fault = Text(u"It cannot be read: %s.", {SystemReason(errno)});
        return result;
    }
    if (S_ISDIR(about.st_mode)) {
        result.Fault = Text(u"It is a folder.");
        return result;
    }
    if (!S_ISREG(about.st_mode)) {
        result.Fault = Text(u"It is no file but a device or a pipe.");
        return result;
    }
    if (about.st_size > kMaxProjectFileSize) {
        result.Fault = Text(u"It is far too large to be a project (%s bytes).", {Number(int64_t(about.st_size))});
        return result;
    }
    result.Text.resize(static_cast<size_t>(about.st_size));
    size_t done = 0;
    while (done < result.Text.size()) {
        const ssize_t got = ::read(fd, result.Text.data() + done, result.Text.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result.Fault = Text(u"It cannot be read: %s.", {SystemReason(errno)});
            return result;
        }
        if (got == 0) break;  // shortened while read
        done += static_cast<size_t>(got);
    }
    result.Text.resize(done);
    return result;
}

// Every road from a file to a project: its bytes, sized before they are
// read, and all that is made of them charged to one budget of the file's.
template <class Work>
auto WithProjectFile(const WideString& path, Work work) {
    const TProjectBytes bytes = LoadProjectBytes(path);
    const TWorkBudgetScope budget(UcSystem::WideToUtf8(path), int64_t(bytes.Text.size()), TWorkPurpose::Chosen);
    return work(bytes);
}

// Names for the user, as many as are worth reading (kShownNames), of
// count in all.
constexpr size_t kShownNames = 12;
WideString NameList(const std::vector<std::string>& names, size_t count) {
    WideString list;
    for (size_t i = 0; i < names.size() && i < kShownNames; ++i)
        list += (i == 0 ? u"" : u", ") + UcSystem::Utf8ToWide(names[i]);
    if (count <= kShownNames) return list;
    return Text(u"%s and %s more", {list, Number(int64_t(count - kShownNames))});
}

WideString TooManyFault(const std::string& countKey) {
    return Text(u"%s counts more items than a movie can hold (%s): the file is damaged, or no project.",
                {UcSystem::Utf8ToWide(countKey), Number(kMaxItems)});
}

// Why the stages the counts give cannot be made (a text stage without its
// text, or with text that is no XML), judged from their keys as the reading
// takes them, before any stage is made; empty when they can.
WideString StageTextFault(TKeyReader& r) {
    int number = 0;
    TXmlDocument document;
    for (const auto& [list, countKey] : kStageLists) {
        const int count = ReadItemCount(r, countKey, StageBlock(list));
        const TKeyName p(list);
        for (int s = 0; s < count; ++s) {
            ++number;
            const TKeyName n = Num(s);
            if (r.Flag(p + "B_IMAGE" + n, false)) continue;
            // Every text stage the program makes has its text; the movie
            // cannot be made without it.
            const std::string_view* held = r.Held(p + "STR_FORMATEDTEXT" + n);
            // Text as the program writes it needs no parser to be judged:
            // a long list of stages is judged at the speed of its bytes.
            if (held != nullptr && IsPlainWellFormedXml(*held)) continue;
            const WideString text = held != nullptr ? TKeyReader::Decode(*held) : WideString();
            if (text.empty()) return Text(u"Stage %s has no text: the file was cut short or damaged.", {Number(number)});
            try {
                document.LoadFromString(UcSystem::WideToUtf8(text));
            } catch (const EConvertError&) {
                return Text(u"The text of stage %s is damaged.", {Number(number)});
            }
        }
    }
    return {};
}

// The verdict on a file's bytes (see ProjectTextFault and
// ProjectTextShortfall): what refuses it, else what is said of it. A file
// it takes as its text stands, read once for the verdict, is handed to
// read (when given) as it was read: Open reads it into the project shown
// without reading it again.
TProjectFileCheck JudgeProjectText(const std::string& original,
                                   const std::function<void(TKeyReader& reader)>& read = {}) {
    std::optional<std::string> converted;
    if (WideString halfCharacter = Utf16Text(original, converted); !halfCharacter.empty()) return {halfCharacter, {}};
    const std::string& bytes = converted ? *converted : original;
    // A file of more items than a movie holds is refused as soon as the
    // reading meets the first too many, before the rest is read.
    TKeyReader r(bytes, nullptr, &BlockCounts());
    if (r.TooMany) return {TooManyFault(*r.TooMany), {}};
    const size_t zero = bytes.find('\0'), lastText = bytes.find_last_not_of('\0');
    if (lastText == std::string::npos && !bytes.empty())
        return {Text(u"It holds nothing but %s zero bytes, as a file whose saving was cut short does.",
                     {Number(int64_t(bytes.size()))}),
                {}};
    if (r.Empty()) return {Text(u"It holds no project settings."), {}};
    if (zero < lastText)
        return {Text(u"It holds zero bytes inside its text (the first at byte %s), as no project file does: it is "
                     u"damaged, or another kind of file.",
                     {Number(int64_t(zero) + 1)}),
                {}};
    if (zero != std::string::npos) {
        // Zeros where a crash cut the saving short, or after a whole file:
        // a text whose last line ends, and that holds every setting, loses
        // nothing to them.
        const std::string text = bytes.substr(0, zero);
        const WideString count = Number(int64_t(bytes.size() - zero));
        if (text.back() == '\n' || text.back() == '\r') {
            const TProjectFileCheck before = JudgeProjectText(text);
            if (before.Fault.empty() && before.Shortfall.empty())
                return {{}, Text(u"It ends in %s zero bytes after its last line; they are left out, and nothing of "
                                 u"the project is lost.",
                                 {count})};
        }
        return {Text(u"It ends in %s zero bytes where its text should go on, as a file whose saving was cut short "
                     u"does: what stood there is lost.",
                     {count}),
                {}};
    }
    // The counts are judged before any item is made of them.
    const TFileShape shape(r);
    if (r.TooMany) return {TooManyFault(*r.TooMany), {}};
    // Editors often save a file without a line end after its last line:
    // that line is taken when it is a whole setting. One that is not was
    // cut there, and what it held is lost. Whether its value converts is
    // what the reading makes of it: the keys are read into a state of
    // their own, without touching the project shown.
    if (r.EndsOpen()) {
        TProjectState scratch;
        ReadProjectKeys(r, scratch);
        if (r.EndsInsideASetting()) return {Text(u"It ends inside a line, as a file cut short does."), {}};
    }
    if (r.Shortfalls > 0) return {Text(u"It ends before the items it announces: the file was cut short or damaged."), {}};
    if (WideString fault = StageTextFault(r); !fault.empty()) return {fault, {}};
    // A file cut at a line end lacks what stood after the cut, whatever
    // the order of its lines.
    const TKeyNames lacking = shape.Lacking(kShownNames);
    if (read) read(r);
    if (lacking.Count == 0) return {};
    return {{},
            Text(u"It lacks settings that every saved project holds (%s): if the file was cut short, what followed "
                 u"them is lost too; what it lacks has its default value.",
                 {NameList(lacking.Names, lacking.Count)})};
}

TProjectFileCheck CheckProjectBytes(const TProjectBytes& bytes,
                                    const std::function<void(TKeyReader& reader)>& read = {}) {
    if (!bytes.Fault.empty()) return {bytes.Fault, {}};
    return JudgeProjectText(bytes.Text, read);
}
}  // namespace


void ReadProjectText(const std::string& original, TProjectState& state, TProjectReadProblems* problems) {
    std::optional<std::string> converted;
    Utf16Text(original, converted);
    TKeyReader r(converted ? *converted : original, problems);
    ReadProjectKeys(r, state);
}

TProjectFileCheck CheckProjectText(const std::string& bytes) { return JudgeProjectText(bytes); }

WideString ProjectTextFault(const std::string& bytes) { return JudgeProjectText(bytes).Fault; }

WideString ProjectTextShortfall(const std::string& bytes) { return JudgeProjectText(bytes).Shortfall; }

WideString ProjectFileShortfall(const WideString& path) { return CheckProjectFile(path).Shortfall; }

WideString ProjectFileFault(const WideString& path) { return CheckProjectFile(path).Fault; }

TProjectFileCheck CheckProjectFile(const WideString& path) {
    return WithProjectFile(path, [](const TProjectBytes& bytes) { return CheckProjectBytes(bytes); });
}

TProjectFileCheck OpenProjectFile(const WideString& path, TProjectState& state, TProjectReadProblems* problems) {
    return WithProjectFile(path, [&](const TProjectBytes& bytes) {
        bool read = false;
        const TProjectFileCheck check = CheckProjectBytes(bytes, [&](TKeyReader& reader) {
            reader.SetProblems(problems);
            ReadProjectKeys(reader, state);
            read = true;
        });
        // One the verdict read otherwise (zero bytes after its text) is
        // read as it stands.
        if (check.Fault.empty() && !read) ReadProjectText(bytes.Text, state, problems);
        return check;
    });
}

namespace {
void ReadProjectKeys(TKeyReader& r, TProjectState& state) {
    r.Int("I_WIDTH", state.UpDownMovieWidth, 400, TRange{1, 10000});
    r.Int("I_HEIGHT", state.UpDownMovieHeight, 300, TRange{1, 10000});
    r.Int("I_FRAMERATE", state.UpDownFrameRate, 24, kCount);
    r.Flag("B_BORDER", state.ChkBorder, true);
    r.Int("I_BORDER", state.UpDownBorder, 1, kCount);
    r.Color("COLOR_BORDER", state.ColorBorder, "0xFF6600");
    r.Flag("B_SOUND", state.ChkSound, false);
    r.Path("STR_SOUNDFILE", state.EditSoundFile);
    if (state.ChkSound && !WideFileExists(WideTrim(state.EditSoundFile)))
        r.Report("STR_SOUNDFILE", state.EditSoundFile,
                 WideTrim(state.EditSoundFile).empty() ? Text(u"names no sound file; the movie will have no sound")
                 : WideDirectoryExists(WideTrim(state.EditSoundFile))
                     ? Text(u"is a folder, not a sound; the movie will have no sound")
                     : Text(u"does not exist; the movie will have no sound"));
    r.Flag("B_SOUNDLOOP", state.ChkSoundLoop, false);
    r.Int("I_SOUNDLOOP", state.UpDownSoundLoop, 1, kCount);
    r.Flag("B_COMPRESS", state.ChkCompress, true);
    r.Flag("B_LOOP", state.ChkLoop, false);
    r.Int("I_LOOP", state.UpDownLoop, 1, kCount);

    r.Flag("B_REPLOADER", state.ChkPreloader, false);
    WideString preloaderName = r.Str("STR_PRELOADER");
    // The list holds the installed preloaders and the one the project read
    // last kept when its template was missing, which this project replaces.
    std::erase_if(state.CmbPreLoader,
                  [](const TPreloaderItem& item) { return item.Effect != nullptr && item.Effect->TemplateMissing; });
    state.CmbPreLoaderIndex = state.CmbPreLoader.empty() ? -1 : 0;
    for (size_t i = 0; i < state.CmbPreLoader.size(); ++i) {
        if (WideSameText(state.CmbPreLoader[i].FileName, preloaderName)) {
            state.CmbPreLoaderIndex = static_cast<int>(i);
            break;
        }
    }
    state.CmbPreLoaderText.clear();
    const WideString preloaderTemplate = r.Str("PLMOVIE_STR_TEMPLATE");
    const bool samePreloader = WideSameText(preloaderName, preloaderTemplate);
    // The preloader's own settings, which the file holds after its name.
    const bool settingsHeld = r.HoldsAny(EffectBlock("PLMOVIE_"), "");
    const bool installed = state.CmbPreLoaderIndex >= 0 &&
                           WideSameText(state.CmbPreLoader[state.CmbPreLoaderIndex].FileName, preloaderName);
    if (!installed && (!preloaderName.empty() || settingsHeld)) {
        // Kept as the user set it, not swapped for another preloader: it
        // joins the list, chosen, for this project, its settings as the
        // file holds them.
        r.Report("STR_PRELOADER", preloaderName,
                 preloaderName.empty()
                     ? Text(u"names no preloader; its settings are kept as the file holds them, and the movie is made "
                            u"without a preloader")
                     : Text(u"is not installed or could not be read; it is kept, and the movie is made without a "
                            u"preloader"));
        std::unique_ptr<EffectRecord> kept =
            settingsHeld ? KeptEffect(r, "PLMOVIE_", "", r.Str("PLMOVIE_STR_THEME"), preloaderTemplate)
                         : std::make_unique<EffectRecord>();
        kept->TemplateMissing = true;
        if (!settingsHeld) kept->TemplateName = preloaderName;
        state.CmbPreLoader.push_back({preloaderName, std::move(kept)});
        state.CmbPreLoaderIndex = static_cast<int>(state.CmbPreLoader.size()) - 1;
    } else if (!installed && state.CmbPreLoaderIndex >= 0 && r.Holds("STR_PRELOADER")) {
        // A file that names none, as one saved with no preloader installed.
        r.Report("STR_PRELOADER", preloaderName,
                 Text(u"names no preloader; %s, the first installed, is chosen",
                      {state.CmbPreLoader[state.CmbPreLoaderIndex].FileName}));
    }
    if (state.CmbPreLoaderIndex >= 0) {
        TPreloaderItem& item = state.CmbPreLoader[state.CmbPreLoaderIndex];
        state.CmbPreLoaderText = item.FileName;
        if (installed && settingsHeld) {
            if (!samePreloader)
                r.Report("PLMOVIE_STR_TEMPLATE", preloaderTemplate,
                         Text(u"is not the preloader chosen (%s); its settings are left out", {item.FileName}));
            else if (const WideString theme = r.Str("PLMOVIE_STR_THEME"); !WideSameText(theme, item.Effect->ThemeName))
                r.Report("PLMOVIE_STR_THEME", theme, Text(u"is no theme of the preloader %s; it is left out", {item.FileName}));
        }
        if (samePreloader && !item.Effect->TemplateMissing) ReadEffectValues(r, "PLMOVIE_", "", *item.Effect);
        ApplyPreloaderColors(state, *item.Effect);
    }

    const int bgKind = r.Int("I_BGCOLORTYPE", bkSolid, TRange{bkTransparent, bkGradient});
    state.RdoSolidColor = bgKind == bkSolid;
    state.RdoGradientColor = bgKind == bkGradient;
    r.Color("COLOR_SOLID", state.ColorBgColorSolid, "0x663300");
    r.Color("COLOR_GRADIENTSTART", state.ColorBgGradientStart, "0x663300");
    r.Color("COLOR_GRADIENTEND", state.ColorBgGradientEnd, "0xCCFF99");
    r.Int("I_BGGRADIENTSTYLE", state.CmbBgGradientStyle, 0, TRange{0, 1});
    state.SpinEditBgLinearColorRotation = r.Int("I_BGLINEARROTATION", 270, kDegrees);
    state.SpinEditBgRadialColorRadius = r.Int("I_BGRADIALRADIUS", 200, TRange{1, 1000});

    state.lstBgImage.clear();
    r.Flag("B_BGIMAGE", state.ChkBgImage, false);
    const int pictures = ReadItemCount(r, "I_BGIMAGE", PictureBlock());
    for (int i = 0; i < pictures; ++i) {
        auto picture = std::make_unique<BgImageRecord>();
        PictureFields(r, *picture, Num(i));
        state.lstBgImage.push_back(std::move(picture));
    }

    r.Flag("B_BGMOVIE", state.ChkAddBgEffect, true);
    r.Flag("B_BGMOVIE_MULTIPLE", state.ChkBgEffectMultiple, false);
    state.ListViewBgEffectMultiple.clear();
    const int effects = ReadItemCount(r, "I_BGMOVIE", EffectBlock("BGMOVIE_"), kAfterBgEffects);
    for (int e = 0; e < effects; ++e) {
        WideString theme = r.Str("BGMOVIE_STR_THEME" + Num(e));
        WideString name = r.Str("BGMOVIE_STR_TEMPLATE" + Num(e));
        TEffectTemplateNode* node = state.TreeBg.Find(theme, name);
        if (node == nullptr) {
            // An item an earlier version saved without its block names
            // nothing to keep.
            if (name.empty() && !r.HoldsAny(EffectBlock("BGMOVIE_"), Num(e), "BGMOVIE_STR_TEMPLATE")) continue;
            // Kept as the user set it, its own parameters as the file holds
            // them.
            if (name.empty())
                r.Report("BGMOVIE_STR_TEMPLATE" + Num(e), name,
                         Text(u"names no template; the background effect is kept as the file holds it, and the movie "
                              u"is made without it"));
            else
                r.Report("BGMOVIE_STR_TEMPLATE" + Num(e), TemplateTitle(theme, name),
                         Text(u"is not installed or could not be read; the background effect is kept, and the movie "
                              u"is made without it"));
            state.ListViewBgEffectMultiple.push_back(
                {name, theme, std::shared_ptr<EffectRecord>(KeptEffect(r, "BGMOVIE_", Num(e), theme, name))});
            continue;
        }
        state.ListViewBgEffectMultiple.push_back({node->FileName, theme});
        ReadEffectValues(r, "BGMOVIE_", Num(e), *node->Effect);
    }

    state.CmbFontFormat.clear();
    const int styles = ReadItemCount(r, "I_FONTFORMATS", FontBlock());
    if (styles < 1) {
        state.CmbFontFormat.push_back(std::make_unique<FontStyleRecord>());
        state.CmbFontFormat.back()->Name = u"default";
    }
    // "Style 2" for the second style, or the first such name after it that
    // no style of the file has; the names are gathered once, when first
    // wanted.
    std::optional<std::set<WideString>> taken;
    const auto freeName = [&](int f) {
        if (!taken) {
            taken.emplace();
            for (int k = 0; k < styles; ++k) taken->insert(UcWideUpperCase(r.Str("FONT_STR_NAME" + Num(k))));
        }
        for (int n = f + 1;; ++n) {
            const WideString name = Text(u"Style %s", {Number(n)});
            if (taken->insert(UcWideUpperCase(name)).second) return name;
        }
    };
    for (int f = 0; f < styles; ++f) {
        const TKeyName nameKey = "FONT_STR_NAME" + Num(f);
        // A name alone, and that empty, holds nothing to keep.
        if (r.Str(nameKey).empty() && !r.HoldsAny(FontBlock(), Num(f), "FONT_STR_NAME")) continue;
        auto style = std::make_unique<FontStyleRecord>();
        FontFields(r, *style, Num(f));
        if (style->Name.empty()) {
            // A style is known by its name: one without is named as no other
            // style is, and kept.
            style->Name = freeName(f);
            r.Report(nameKey, {}, Text(u"names no style; the style is kept as '%s'", {style->Name}));
        }
        state.CmbFontFormat.push_back(std::move(style));
    }

    state.LbxText.clear();
    for (const auto& [prefix, countKey] : kStageLists) ReadStages(r, state, prefix, countKey);

    r.Flag("B_DISPLAYONEBYONE", state.ChkDisplayOneByOne, true);
    r.Flag("B_URLONCLOSE", state.ChkURLOnClose, false);
    state.RdoClickTagOnClose = r.Int("I_URLONCLOSE", 0, kUrlKind) == 1;
    r.Str("STR_URLONCLOSE", state.EditURLOnClose);
    r.Str("STR_URLTARGETONCLOSE", state.CmbURLTargetOnClose);
    r.Flag("B_URLONCLICK", state.ChkURLOnClick, false);
    state.RdoClickTAGOnClick = r.Int("I_URLONCLICK", 0, kUrlKind) == 1;
    r.Str("STR_URLONCLICK", state.EditURLOnClick);
    r.Str("STR_URLTARGETONCLICK", state.CmbURLTargetOnClick);

    // A size in range that the composer still cannot make with the
    // project's pictures is said now, not after the work of composing.
    if (const std::string fault = MovieSizeFault(*GatherProject(state)); !fault.empty())
        r.Report("I_WIDTH, I_HEIGHT",
                 Number(state.UpDownMovieWidth) + u" x " + Number(state.UpDownMovieHeight),
                 Text(u"cannot be published: %s", {UcSystem::Utf8ToWide(fault)}));
    r.ReportOpenValue();
}
}  // namespace

bool ReadProjectFile(const WideString& path, TProjectState& state, TProjectReadProblems* problems) {
    if (!WideFileExists(path)) return false;
    // A reading that goes on whatever the file holds; a file that cannot be
    // read raises EReadError naming it and why.
    WithProjectFile(path, [&](const TProjectBytes& bytes) {
        if (!bytes.Fault.empty()) throw EReadError(UcSystem::WideToUtf8(path + u": " + bytes.Fault));
        ReadProjectText(bytes.Text, state, problems);
    });
    return true;
}
