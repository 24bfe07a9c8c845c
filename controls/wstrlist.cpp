/*
 * Holds lines of text that each carry an integer value, and joins, splits, searches, sorts, loads
 * and saves them. The abstract list builds nearly everything from a few primitives (Get, GetCount,
 * Insert, Delete, Clear), and every way in from text, a stream or hexadecimal digits ends in
 * SetTextStr, which adds line by line. The concrete list supplies those primitives over a vector
 * of code page strings, converting on each read and write. LocaleCompare decides equality and
 * order for searching and sorting alike, so a sorted list depends on its locale staying in step
 * with its order. Changes are bracketed by Changing and Changed, which stay silent while the
 * update count is above zero.
 */
#include "controls/wstrlist.h"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <map>
#include <mutex>
#include <string>

#include "controls/list_helpers.h"
#include "controls/ucwidestrings.h"
#include "platform/codepage.h"
#include "platform/work_budget.h"

namespace WStrList {

using list_helpers::InUpdate;

// A derived list without values can leave these four as they are: values read as 0 and writes to
// them are dropped, so AddObject, Put and Exchange still work on its texts.
intptr_t TWideStrings::GetObject(int) const { return 0; }
void TWideStrings::PutObject(int, intptr_t) {}
void TWideStrings::SetCapacity(int) {}
void TWideStrings::SetUpdateState(bool) {}

WideString TWideStrings::GetTextStr() const {
    WideString text;
    for (int i = 0; i < GetCount(); ++i) text += Get(i) + u"\r\n";
    return text;
}

// A line end closes a line and does not open a new one: "a\r\n\r\nb" gives "a", "" and "b", while
// "a\r\n" gives just "a". CR then LF is skipped as one end, but LF then CR counts as two, with an
// empty line between them. Empty text leaves the list empty.
void TWideStrings::SetTextStr(const WideString& text) {
    InUpdate(*this, [&] {
        Clear();
        size_t end = text.find(u'\0');
        if (end == WideString::npos) end = text.size();
        size_t at = 0;
        while (at < end) {
            size_t start = at;
            while (at < end && text[at] != u'\r' && text[at] != u'\n') ++at;
            Add(text.substr(start, at - start));
            if (at < end && text[at] == u'\r') ++at;
            if (at < end && text[at] == u'\n') ++at;
        }
    });
}

void TWideStrings::Put(int index, const WideString& text) {
    // Read before Delete, which takes the value away with the line; the inserted line then gets it
    // back.
    intptr_t value = GetObject(index);
    Delete(index);
    Insert(index, text);
    PutObject(index, value);
}

int TWideStrings::Add(const WideString& text) {
    int index = GetCount();
    Insert(index, text);
    return index;
}

int TWideStrings::AddObject(const WideString& text, intptr_t value) {
    int index = Add(text);
    // Uses the index Add returned, not the end of the list, because a sorted list places the line
    // itself. When a sorted list ignores a duplicate, that is the index of the item already there,
    // and its value is replaced.
    PutObject(index, value);
    return index;
}

void TWideStrings::AddStrings(const TWideStrings& strings) {
    InUpdate(*this, [&] {
        for (int i = 0; i < strings.GetCount(); ++i) AddObject(strings.Get(i), strings.GetObject(i));
    });
}

void TWideStrings::Exchange(int index1, int index2) {
    InUpdate(*this, [&] {
        // The first line's text and value are set aside because the next two calls overwrite them;
        // Put alone would not do, since it keeps the value already at that index.
        WideString text = Get(index1);
        intptr_t value = GetObject(index1);
        Put(index1, Get(index2));
        PutObject(index1, GetObject(index2));
        Put(index2, text);
        PutObject(index2, value);
    });
}

std::unique_ptr<WideChar[]> TWideStrings::GetText() const {
    WideString text = GetTextStr();
    auto block = std::make_unique<WideChar[]>(text.size() + 5);  // 2 x length + 10 bytes, zeroed
    std::copy(text.begin(), text.end(), block.get());
    return block;
}

namespace {

// The C library's collation of a locale id's language (the locale of the
// language's main country, in UTF-8), made once and kept; null when the
// system has no such locale.
locale_t CollationOf(TLanguage language) {
    static const struct {
        uint16_t primary;
        const char* name;
    } kLocales[] = {
        {0x01, "ar_SA"}, {0x02, "bg_BG"}, {0x04, "zh_CN"}, {0x05, "cs_CZ"}, {0x06, "da_DK"}, {0x07, "de_DE"},
        {0x08, "el_GR"}, {0x09, "en_US"}, {0x0A, "es_ES"}, {0x0B, "fi_FI"}, {0x0C, "fr_FR"}, {0x0D, "he_IL"},
        {0x0E, "hu_HU"}, {0x0F, "is_IS"}, {0x10, "it_IT"}, {0x11, "ja_JP"}, {0x12, "ko_KR"}, {0x13, "nl_NL"},
        {0x14, "nb_NO"}, {0x15, "pl_PL"}, {0x16, "pt_BR"}, {0x18, "ro_RO"}, {0x19, "ru_RU"}, {0x1A, "hr_HR"},
        {0x1B, "sk_SK"}, {0x1D, "sv_SE"}, {0x1E, "th_TH"}, {0x1F, "tr_TR"}, {0x22, "uk_UA"}, {0x24, "sl_SI"},
        {0x25, "et_EE"}, {0x26, "lv_LV"}, {0x27, "lt_LT"},
    };
    // The locales stay valid until the program ends, when the destructor frees them, so callers
    // use the returned handle without the lock and must not free it.
    struct TCache {
        std::mutex lock;
        std::map<uint16_t, locale_t> made;
        ~TCache() {
            for (auto& [primary, locale] : made)
                if (locale) freelocale(locale);
        }
    };
    static TCache cache;
    // The low ten bits are the primary language, so regional variants share one entry: 0x0407 and
    // 0x0807 both give 0x07, "de_DE".
    const uint16_t primary = language & 0x3FF;
    std::lock_guard<std::mutex> guard(cache.lock);
    auto found = cache.made.find(primary);
    if (found != cache.made.end()) return found->second;
    locale_t made = nullptr;
    for (const auto& entry : kLocales)
        if (entry.primary == primary)
            made = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, (std::string(entry.name) + ".UTF-8").c_str(), nullptr);
    // A null result is stored too, so a language missing from the table or the system is looked up
    // only once.
    cache.made[primary] = made;
    return made;
}

// The text as the C library's wide characters, in lower case.
std::wstring LowerWide(const WideString& text, locale_t locale) {
    // Works on whole code points, so a surrogate pair becomes one character before its case is
    // changed. Lowering both sides is what makes the collation ignore case.
    std::wstring out;
    for (char32_t c : WideToCodePoints(text)) out += static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), locale));
    return out;
}

}  // namespace

bool HasLocaleCollation(TLanguage locale) { return CollationOf(locale) != nullptr; }

// Without regard to case, in the order of the list's locale; a locale the
// system does not have compares by the case-folded characters.
int TWideStrings::LocaleCompare(const WideString& a, const WideString& b) const {
    locale_t collation = CollationOf(locale_);
    if (!collation) return LocaleCompareText(a, b);
    const int order = wcscoll_l(LowerWide(a, collation).c_str(), LowerWide(b, collation).c_str(), collation);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int TWideStrings::IndexOf(const WideString& text) const {
    for (int i = 0; i < GetCount(); ++i)
        if (LocaleCompare(Get(i), text) == 0) return i;
    return -1;
}

void TWideStrings::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, TFileMode::OpenRead);
    LoadFromStream(stream);
}

void TWideStrings::LoadFromStream(TStream& stream) {
    // The lines are what the text's bytes back.
    const TWorkBudgetScope budget(std::string(), stream.Remaining());
    InUpdate(*this, [&] {
        uint8_t mark[2] = {0, 0};
        bool swapped = false;
        if (stream.Remaining() < 2) {
            // Too short for even one character: the list ends up empty, as it does for a file that
            // holds only a mark.
            Clear();
            return;
        }
        stream.ReadBuffer(mark, 2);
        if (mark[0] == 0xFF && mark[1] == 0xFE) swapped = true;
        else if (!(mark[0] == 0xFE && mark[1] == 0xFF)) stream.Seek(-2, TSeekOrigin::Current);
        // Rounded down to whole characters: with 7 bytes remaining, 6 are read and the last one is
        // left in the stream.
        std::vector<uint8_t> bytes(static_cast<size_t>(stream.Remaining() / 2 * 2));
        stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        WideString text(bytes.size() / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i) {
            uint8_t first = bytes[2 * i], second = bytes[2 * i + 1];
            // The bytes 00 41 give 0x0041 ("A") when swapped, and 41 00 give the same otherwise.
            text[i] = swapped ? static_cast<WideChar>((first << 8) | second) : static_cast<WideChar>(first | (second << 8));
        }
        SetTextStr(text);
    });
}

// newIndex counts in the list after the removal: moving 0 to 2 in a, b, c first leaves b, c and
// then inserts at the end, giving b, c, a.
void TWideStrings::Move(int currentIndex, int newIndex) {
    if (currentIndex == newIndex) return;
    InUpdate(*this, [&] {
        WideString text = Get(currentIndex);
        intptr_t value = GetObject(currentIndex);
        Delete(currentIndex);
        Insert(newIndex, text);
        PutObject(newIndex, value);
    });
}

void TWideStrings::SaveToFile(const std::string& fileName) const {
    // The whole content is built in memory first, so the file is not touched until the text has
    // been converted.
    TMemoryStream bytes;
    SaveToStream(bytes);
    WriteFileBytes(fileName, bytes.Memory(), bytes.Bytes().size());
}

void TWideStrings::SaveToStream(TStream& stream) const {
    // This family's own mark: FE FF in front of little-endian text.
    WideString text = GetTextStr();
    // A list with the single line "A" is written as FE FF 41 00 0D 00 0A 00.
    std::vector<uint8_t> bytes{0xFE, 0xFF};
    for (WideChar c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TWideStrings::SetText(const WideChar* text) { SetTextStr(text ? WideString(text) : WideString()); }

void TWideStrings::BeginUpdate() {
    // The state is announced before the count rises, because Changing reports only at a count of
    // 0. EndUpdate mirrors this by lowering the count first. Calls may nest, and only the
    // outermost pair notifies.
    if (updateCount_ == 0) SetUpdateState(true);
    ++updateCount_;
}

void TWideStrings::EndUpdate() {
    --updateCount_;
    if (updateCount_ == 0) SetUpdateState(false);
}

void TWideStrings::Assign(const TWideStrings& source) {
    // Clearing would empty the source as well if it were this list.
    if (&source == this) return;
    InUpdate(*this, [&] {
        Clear();
        AddStrings(source);
    });
}

std::string TWideStrings::WriteWideStringsProperty() const {
    std::string digits;
    // Line ends are written as characters too, so a single line "A" becomes "0041000D000A".
    for (WideChar c : GetTextStr()) digits += FormatStr("%04X", static_cast<unsigned>(c));
    return digits;
}

void TWideStrings::ReadWideStringsProperty(const std::string& digits) {
    InUpdate(*this, [&] {
        Clear();
        WideString text;
        // The characters are collected into one text before splitting, because the line ends are
        // among them. Six digits yield one character and the last two are dropped. A bad digit
        // throws after Clear, so the list is then empty.
        for (size_t at = 0; at + 4 <= digits.size(); at += 4) {
            unsigned code = 0;
            for (size_t k = at; k < at + 4; ++k) {
                char c = digits[k];
                int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
                if (digit < 0) throw EReadError("Invalid property value");
                code = code * 16 + static_cast<unsigned>(digit);
            }
            text += static_cast<WideChar>(code);
        }
        SetTextStr(text);
    });
}

// ------------------------------------------------------------ the list

TWideStringList::~TWideStringList() {
    // Once the handlers are dropped, no caller can be handed a list that is being destroyed.
    OnChange = nullptr;
    OnChanging = nullptr;
}

void TWideStringList::Changed() {
    if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TWideStringList::Changing() {
    if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TWideStringList::SetUpdateState(bool updating) {
    if (updating) Changing();
    else Changed();
}

void TWideStringList::CheckIndex(int index) const {
    if (index < 0 || index >= GetCount()) throw EStringListError(FormatStr(SListIndexError, index));
}

WideString TWideStringList::Get(int index) const {
    CheckIndex(index);
    return AnsiToWideDefault(items_[static_cast<size_t>(index)].text);
}

intptr_t TWideStringList::GetObject(int index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].value;
}

void TWideStringList::Put(int index, const WideString& text) {
    if (sorted_) throw EStringListError(SSortedListError);
    CheckIndex(index);
    Changing();
    items_[static_cast<size_t>(index)].text = WideToAnsiDefault(text);
    Changed();
}

void TWideStringList::PutObject(int index, intptr_t value) {
    CheckIndex(index);
    Changing();
    items_[static_cast<size_t>(index)].value = value;
    Changed();
}

void TWideStringList::SetCapacity(int capacity) {
    // A request below the current count is raised to it, so capacity_ is never set lower than the
    // number of items. InsertItem grows the list when the two are equal.
    capacity_ = std::max(capacity, GetCount());
    items_.reserve(static_cast<size_t>(capacity_));
}

// Find relies on the items being in the order LocaleCompare gives, so a sorted list is put in
// order again under the new locale.
void TWideStringList::SetLocale(TLanguage locale) {
    TWideStrings::SetLocale(locale);
    if (sorted_) {
        sorted_ = false;  // Sort leaves a sorted list alone
        Sort();
        sorted_ = true;
    }
}

void TWideStringList::SetSorted(bool sorted) {
    if (sorted_ == sorted) return;
    // Sort must run before the flag is set, since it returns at once on a sorted list. Turning the
    // flag off leaves the items in their present order.
    if (sorted) Sort();
    sorted_ = sorted;
}

// Duplicates are looked for only in a sorted list; an unsorted one appends. Find sets index on a
// miss as well, to the place where the text belongs, and with dupAccept an equal text is inserted
// at the index found.
int TWideStringList::Add(const WideString& text) {
    int index;
    if (!sorted_) {
        index = GetCount();
    } else if (Find(text, index)) {
        if (duplicates_ == dupIgnore) return index;
        if (duplicates_ == dupError) throw EStringListError(SDuplicateString);
    }
    InsertItem(index, text);
    return index;
}

void TWideStringList::Clear() {
    if (items_.empty()) return;
    Changing();
    items_.clear();
    capacity_ = 0;
    Changed();
}

void TWideStringList::Delete(int index) {
    CheckIndex(index);
    Changing();
    items_.erase(items_.begin() + index);
    Changed();
}

void TWideStringList::Exchange(int index1, int index2) {
    // Both indexes are checked before Changing, so a bad one throws without a notification or a
    // half-done swap.
    CheckIndex(index1);
    CheckIndex(index2);
    Changing();
    std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
    Changed();
}

bool TWideStringList::Find(const WideString& text, int& index) const {
    return list_helpers::Find(GetCount(), duplicates_ == dupAccept, index,
                              [&](int i) { return LocaleCompare(Get(i), text); });
}

int TWideStringList::IndexOf(const WideString& text) const {
    if (!sorted_) return TWideStrings::IndexOf(text);
    int index;
    return Find(text, index) ? index : -1;
}

void TWideStringList::Insert(int index, const WideString& text) {
    // Positions in a sorted list follow from the order, so only Add may place items there, through
    // InsertItem. In an unsorted list an index equal to the count is valid and appends.
    if (sorted_) throw EStringListError(SSortedListError);
    if (index < 0 || index > GetCount()) throw EStringListError(FormatStr(SListIndexError, index));
    InsertItem(index, text);
}

void TWideStringList::InsertItem(int index, const WideString& text) {
    Changing();
    if (GetCount() == capacity_) SetCapacity(list_helpers::GrownCapacity(capacity_));
    items_.insert(items_.begin() + index, Item{WideToAnsiDefault(text), 0});
    Changed();
}

void TWideStringList::Sort() {
    if (sorted_ || GetCount() < 2) return;
    Changing();
    // Whole items are swapped, so each value travels with its text. The handlers hear of the sort
    // once, not of each swap.
    list_helpers::QuickSort(
        0, GetCount() - 1, [&](int a, int b) { return LocaleCompare(Get(a), Get(b)); },
        [&](int a, int b) { std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]); });
    Changed();
}

}  // namespace WStrList
