/*
 * Holds lists of wide strings with an attached object per line, loads and saves them as text, and
 * opens the file streams they read from. The base class builds its text, search and move
 * operations on a few primitives such as Get, Insert and Delete, and the sorted list overrides
 * those where order or duplicates matter. Loading decodes bytes to wide text and hands it to
 * SetTextStr, which splits it into lines; saving joins the lines and encodes them. Changes of
 * several steps run inside an update, which nests by a counter. A byte-string adapter forwards to
 * a wide list and converts at the border.
 */
#include "controls/ucwidestrings.h"

#include <cerrno>

#include "controls/list_helpers.h"
#include "controls/ucsysutils.h"
#include "platform/work_budget.h"

const char* const SListIndexError = "List index out of bounds (%d)";
const char* const SSortedListError = "Operation not allowed on sorted list";
const char* const SDuplicateString = "String list does not allow duplicates";

namespace UcWideStrings {

// The defaults suit a list without objects, capacity or notifications: objects read as null and
// writes to them are dropped.
void* TWideStrings::GetObject(int) const { return nullptr; }
void TWideStrings::PutObject(int, void*) {}
void TWideStrings::SetCapacity(int) {}
void TWideStrings::SetUpdateState(bool) {}

WideString TWideStrings::GetTextStr() const {
    size_t size = 0;
    int count = GetCount();
    // Two more units per line leave room for its CR LF, so the text is built without growing the
    // buffer.
    for (int i = 0; i < count; ++i) size += Get(i).size() + 2;
    WideString text;
    text.reserve(size);
    for (int i = 0; i < count; ++i) {
        text += Get(i);
        // The last line gets a break too: "a" and "b" give "a\r\nb\r\n", and a single empty line
        // gives "\r\n", which keeps it apart from an empty list.
        text += u"\r\n";
    }
    return text;
}

void TWideStrings::SetTextStr(const WideString& text) {
    list_helpers::InUpdate(*this, [&] {
        Clear();
        // Text ends at its first NUL, even when more characters follow.
        size_t end = text.find(u'\0');
        if (end == WideString::npos) end = text.size();
        size_t at = 0;
        // A break at the very end adds no empty line, so what GetTextStr writes comes back with
        // the same number of lines. "a\n\nb" gives three lines, the middle one empty.
        while (at < end) {
            size_t start = at;
            while (at < end && text[at] != u'\r' && text[at] != u'\n' && text[at] != 0x2028) ++at;
            Add(text.substr(start, at - start));
            if (at < end && text[at] == u'\r') ++at;
            if (at < end && text[at] == u'\n') ++at;
            if (at < end && text[at] == 0x2028) ++at;
        }
    });
}

void TWideStrings::Put(int index, const WideString& text) {
    // The object is fetched first because Delete removes it with the line.
    void* object = GetObject(index);
    Delete(index);
    InsertObject(index, text, object);
}

int TWideStrings::CompareStrings(const WideString& a, const WideString& b) const { return LocaleCompareText(a, b); }

int TWideStrings::Add(const WideString& text) {
    int index = GetCount();
    Insert(index, text);
    return index;
}

int TWideStrings::AddObject(const WideString& text, void* object) {
    int index = Add(text);
    PutObject(index, object);
    return index;
}

void TWideStrings::AddStrings(const TWideStrings& strings) {
    list_helpers::InUpdate(*this, [&] {
        for (int i = 0; i < strings.GetCount(); ++i) AddObject(strings.Get(i), strings.GetObject(i));
    });
}

void TWideStrings::Exchange(int index1, int index2) {
    list_helpers::InUpdate(*this, [&] {
        // The first line's text and object are kept aside, since the next writes replace them.
        // Objects are set separately because Put leaves the object at an index as it was.
        WideString text = Get(index1);
        void* object = GetObject(index1);
        Put(index1, Get(index2));
        PutObject(index1, GetObject(index2));
        Put(index2, text);
        PutObject(index2, object);
    });
}

int TWideStrings::IndexOf(const WideString& text) const {
    for (int i = 0; i < GetCount(); ++i)
        if (CompareStrings(Get(i), text) == 0) return i;
    return -1;
}

int TWideStrings::IndexOfName(const WideString& name) const {
    for (int i = 0; i < GetCount(); ++i) {
        WideString line = Get(i);
        size_t at = line.find(NameValueSeparator());
        // A line without the separator has no name and is passed over. With '=' as separator, "=x"
        // has an empty name and matches an empty one.
        if (at != WideString::npos && CompareStrings(line.substr(0, at), name) == 0) return i;
    }
    return -1;
}

int TWideStrings::IndexOfObject(const void* object) const {
    for (int i = 0; i < GetCount(); ++i)
        if (GetObject(i) == object) return i;
    return -1;
}

void TWideStrings::InsertObject(int index, const WideString& text, void* object) {
    Insert(index, text);
    PutObject(index, object);
}

void TWideStrings::LoadFromFile(const WideString& fileName) {
    TUcFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TWideStrings::LoadFromStream(TStream& stream) {
    // The size is taken here, while the bytes are still unread; reading lowers what remains.
    const TWorkBudgetScope budget(std::string(), stream.Remaining());
    list_helpers::InUpdate(*this, [&] {
        SetTextStr(ReadUtf16(stream));
    });
}

void TWideStrings::Move(int currentIndex, int newIndex) {
    if (currentIndex == newIndex) return;
    list_helpers::InUpdate(*this, [&] {
        WideString text = Get(currentIndex);
        void* object = GetObject(currentIndex);
        // newIndex counts in the list after the removal: moving 0 to 2 in a, b, c first leaves b,
        // c and then appends, giving b, c, a.
        Delete(currentIndex);
        InsertObject(newIndex, text, object);
    });
}

void TWideStrings::SaveToFile(const WideString& fileName) const {
    TMemoryStream bytes;
    // The whole text is built in memory first, so an error while encoding leaves the file on disk
    // untouched.
    SaveToStream(bytes);
    WideWriteFileReplacing(fileName, bytes.Memory(), bytes.Bytes().size());
}

void TWideStrings::SaveToStream(TStream& stream) const { WriteUtf16(stream, GetTextStr()); }

void TWideStrings::SetText(const WideChar* text) { SetTextStr(text ? WideString(text) : WideString()); }

void TWideStrings::Assign(const TWideStrings& source) {
    // Without this test Clear would empty the source before it is copied.
    if (&source == this) return;
    list_helpers::InUpdate(*this, [&] {
        Clear();
        delimiter_ = source.delimiter_;
        quoteChar_ = source.quoteChar_;
        nameValueSeparator_ = source.nameValueSeparator_;
        AddStrings(source);
    });
}

void TWideStrings::BeginUpdate() {
    // Only the outermost pair switches the state. With two nested updates the counter goes 1, 2,
    // 1, 0, and SetUpdateState runs at the first and last step, so each BeginUpdate needs its
    // EndUpdate.
    if (updateCount_ == 0) SetUpdateState(true);
    ++updateCount_;
}

void TWideStrings::EndUpdate() {
    --updateCount_;
    if (updateCount_ == 0) SetUpdateState(false);
}

WideString TWideStrings::ExtractName(const WideString& line) const {
    size_t at = line.find(NameValueSeparator());
    return at == WideString::npos ? WideString() : line.substr(0, at);
}

bool TWideStrings::Equals(const TWideStrings& other) const {
    if (GetCount() != other.GetCount()) return false;
    for (int i = 0; i < GetCount(); ++i)
        if (Get(i) != other.Get(i)) return false;
    return true;
}

void TWideStrings::Error(const char* message, int data) const { throw EStringListError(FormatStr(message, data)); }

// Reads the rest of the stream as little-endian units, whatever the byte order of the machine.
// Bytes 41 00 give U+0041.
WideString TWideStrings::ReadUtf16(TStream& stream) {
    int64_t remaining = stream.Remaining();
    if (remaining < 2) return {};
    // An odd last byte is left unread: of 5 bytes, 4 are read and give 2 units.
    std::vector<uint8_t> bytes(static_cast<size_t>(remaining / 2 * 2));
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    WideString text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<WideChar>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return text;
}

// Writes the low byte of each unit first, the order ReadUtf16 expects, and adds no mark.
void TWideStrings::WriteUtf16(TStream& stream, const WideString& text) {
    std::vector<uint8_t> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace UcWideStrings

// ------------------------------------------------------------ marks, TUcStrings

int DetectStreamEncoding(TStream& stream) {
    // A mark that is found stays consumed, so the caller goes on with the text itself. Otherwise
    // the bytes read are given back by a relative seek, which also works when the text starts in
    // the middle of a stream. Streams shorter than two bytes count as ANSI.
    uint8_t mark[3];
    if (stream.Remaining() >= 2) {
        stream.ReadBuffer(mark, 2);
        if (mark[0] == 0xFF && mark[1] == 0xFE) return encUtf16LE;
        if (mark[0] == 0xFE && mark[1] == 0xFF) return encUtf16BE;
        stream.Seek(-2, TSeekOrigin::Current);
        if (stream.Remaining() >= 3) {
            stream.ReadBuffer(mark, 3);
            if (mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) return encUtf8;
            stream.Seek(-3, TSeekOrigin::Current);
        }
    }
    return encAnsi;
}

void TUcStrings::LoadFromFile(const WideString& fileName) {
    TUcFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    lastFileEncoding_ = DetectStreamEncoding(stream);
    // Detection may have moved past a mark, so the stream is rewound and LoadFromStream starts
    // from the first byte.
    stream.SetPosition(0);
    LoadFromStream(stream);
}

void TUcStrings::SaveToFile(const WideString& fileName) const {
    TMemoryStream bytes;
    SaveToStreamEx(bytes, true);
    WideWriteFileReplacing(fileName, bytes.Memory(), bytes.Bytes().size());
}

void TUcStrings::LoadFromStreamEx(TStream& stream, bool detectMark) {
    // The lines are what the text's bytes back.
    const TWorkBudgetScope budget(std::string(), stream.Remaining());
    list_helpers::InUpdate(*this, [&] {
        // Without detection the bytes are taken as UTF-16 little-endian, and a mark at the front
        // would become part of the first line.
        int encoding = detectMark ? DetectStreamEncoding(stream) : encUtf16LE;
        WideString text;
        if (encoding == encUtf16LE || encoding == encUtf16BE) {
            text = ReadUtf16(stream);
            // The swap stops at a zero unit, which does no harm: zero is the same in both orders,
            // and SetTextStr ends the text there as well.
            if (encoding == encUtf16BE) WideSwapByteOrder(text);
        } else {
            std::string bytes(static_cast<size_t>(stream.Remaining()), '\0');
            stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
            text = encoding == encUtf8 ? UcSystem::Utf8ToWide(bytes) : AnsiToWideDefault(bytes);
        }
        SetTextStr(text);
    });
}

void TUcStrings::SaveToStreamEx(TStream& stream, bool writeMark) const {
    if (writeMark) {
        // U+FEFF in little-endian order, matching the bytes WriteUtf16 puts after it.
        static const uint8_t mark[2] = {0xFF, 0xFE};
        stream.WriteBuffer(mark, 2);
    }
    WriteUtf16(stream, GetTextStr());
}

// ------------------------------------------------------------------ adapter

std::string TAnsiStringsForWideStringsAdapter::Get(int index) const {
    return WideToAnsiByCodePage(strings_.Get(index), CodePage(codePage_));
}

void TAnsiStringsForWideStringsAdapter::Put(int index, const std::string& text) {
    strings_.Put(index, AnsiToWideByCodePage(text, CodePage(codePage_)));
}

void TAnsiStringsForWideStringsAdapter::Insert(int index, const std::string& text) {
    strings_.Insert(index, AnsiToWideByCodePage(text, CodePage(codePage_)));
}

void TAnsiStringsForWideStringsAdapter::SetUpdateState(bool updating) {
    // The adapter's own nested updates reach the wide list as a single one, because this runs only
    // at the outermost level.
    if (updating) strings_.BeginUpdate();
    else strings_.EndUpdate();
}

void TAnsiStringsForWideStringsAdapter::LoadFromStreamEx(TStream& stream, unsigned codePage) {
    const TWorkBudgetScope budget(std::string(), stream.Remaining());
    // The bytes are read before the update begins, so a failed read leaves the lines as they were.
    std::string bytes(static_cast<size_t>(stream.Remaining()), '\0');
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    list_helpers::InUpdate(strings_, [&] {
        // The conversion finishes before SetTextStr clears the list, so malformed input that
        // raises an error doesn't cost the old lines.
        strings_.SetTextStr(AnsiToWideByCodePage(bytes, CodePage(codePage)));
    });
}

void TAnsiStringsForWideStringsAdapter::SaveToStreamEx(TStream& stream, unsigned codePage) const {
    std::string bytes = WideToAnsiByCodePage(strings_.GetTextStr(), CodePage(codePage));
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// ------------------------------------------------------------- TUcStringList

TUcStringList::~TUcStringList() {
    // Destruction fires nothing.
    OnChange = nullptr;
    OnChanging = nullptr;
}

void TUcStringList::Changed() {
    // Silent during an update. SetUpdateState clears updating_ before it calls this, so a batch of
    // changes ends in one OnChange.
    if (!updating_ && OnChange) OnChange(this);
}

void TUcStringList::Changing() {
    if (!updating_ && OnChanging) OnChanging(this);
}

void TUcStringList::SetUpdateState(bool updating) {
    updating_ = updating;
    if (updating) Changing();
    else Changed();
}

// Valid indexes run from 0 to count - 1, so an empty list refuses every index. Error throws, and
// callers can use the index right after.
void TUcStringList::CheckIndex(int index) const {
    if (index < 0 || index >= GetCount()) Error(SListIndexError, index);
}

WideString TUcStringList::Get(int index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].text;
}

void* TUcStringList::GetObject(int index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].object;
}

void TUcStringList::Put(int index, const WideString& text) {
    // New text could break the order that searching a sorted list depends on. PutObject has no
    // such test, as objects play no part in the order.
    if (sorted_) Error(SSortedListError, 0);
    CheckIndex(index);
    Changing();
    items_[static_cast<size_t>(index)].text = text;
    Changed();
}

void TUcStringList::PutObject(int index, void* object) {
    CheckIndex(index);
    Changing();
    items_[static_cast<size_t>(index)].object = object;
    Changed();
}

void TUcStringList::SetCapacity(int capacity) {
    // A request below the current count is raised to it, which keeps capacity_ from falling below
    // the number of lines. InsertItem relies on that when it tests for equality.
    capacity_ = std::max(capacity, GetCount());
    items_.reserve(static_cast<size_t>(capacity_));
}

int TUcStringList::CompareStrings(const WideString& a, const WideString& b) const {
    return caseSensitive_ ? LocaleCompareStr(a, b) : LocaleCompareText(a, b);
}

void TUcStringList::SetSorted(bool sorted) {
    if (sorted_ == sorted) return;
    // Sorting comes before the flag is set, because CustomSort returns at once on a sorted list.
    // Turning the flag off leaves the lines in their present order.
    if (sorted) Sort();
    sorted_ = sorted;
}

void TUcStringList::SetCaseSensitive(bool caseSensitive) {
    if (caseSensitive_ == caseSensitive) return;
    caseSensitive_ = caseSensitive;
    // The order depends on the comparison, so a sorted list must be sorted again or later searches
    // would work on lines in the wrong order.
    if (sorted_) {
        sorted_ = false;  // Sort does nothing on a sorted list
        Sort();
        sorted_ = true;
    }
}

int TUcStringList::AddObject(const WideString& text, void* object) {
    int index;
    if (!sorted_) {
        index = GetCount();
    } else if (Find(text, index)) {
        if (duplicates_ == dupIgnore) return index;
        if (duplicates_ == dupError) Error(SDuplicateString, 0);
    }
    // InsertItem is called directly since InsertObject refuses sorted lists.
    InsertItem(index, text, object);
    return index;
}

void TUcStringList::Clear() {
    if (items_.empty()) return;
    Changing();
    items_.clear();
    items_.shrink_to_fit();
    // Follows the released storage; the next insertion finds count and capacity both 0 and grows
    // again.
    capacity_ = 0;
    Changed();
}

void TUcStringList::Delete(int index) {
    CheckIndex(index);
    Changing();
    items_.erase(items_.begin() + index);
    Changed();
}

void TUcStringList::Exchange(int index1, int index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    Changing();
    std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
    Changed();
}

bool TUcStringList::Find(const WideString& text, int& index) const {
    return list_helpers::Find(GetCount(), duplicates_ == dupAccept, index,
                              [&](int i) { return CompareStrings(items_[static_cast<size_t>(i)].text, text); });
}

int TUcStringList::IndexOf(const WideString& text) const {
    if (!sorted_) return TUcStrings::IndexOf(text);
    int index;
    return Find(text, index) ? index : -1;
}

int TUcStringList::IndexOfName(const WideString& name) const {
    if (!sorted_) return TUcStrings::IndexOfName(name);
    WideString prefix = name + NameValueSeparator();
    int index;
    // The result is ignored, since the bare prefix is rarely a whole line; what matters is the
    // position. In a sorted list of "a=1" and "b=2", searching "b=" stops at index 1, where the
    // first two characters are then compared with the prefix.
    Find(prefix, index);
    if (index < GetCount() &&
        CompareStrings(items_[static_cast<size_t>(index)].text.substr(0, prefix.size()), prefix) == 0)
        return index;
    return -1;
}

void TUcStringList::InsertObject(int index, const WideString& text, void* object) {
    if (sorted_) Error(SSortedListError, 0);
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > GetCount()) Error(SListIndexError, index);
    InsertItem(index, text, object);
}

// The shared last step of adding and inserting. It checks neither index nor order, so callers must
// have settled both.
void TUcStringList::InsertItem(int index, const WideString& text, void* object) {
    Changing();
    if (GetCount() == capacity_) SetCapacity(list_helpers::GrownCapacity(capacity_));
    items_.insert(items_.begin() + index, Item{text, object});
    Changed();
}

void TUcStringList::Sort() {
    // The callback gets positions rather than texts, and compares by the list's current case
    // setting.
    CustomSort([](TUcStringList& list, int a, int b) {
        return list.CompareStrings(list.items_[static_cast<size_t>(a)].text, list.items_[static_cast<size_t>(b)].text);
    });
}

void TUcStringList::CustomSort(const std::function<int(TUcStringList&, int, int)>& compare) {
    // A sorted list or one with fewer than two lines is left alone, and no event fires. A custom
    // order can therefore be applied only while the list isn't marked sorted.
    if (sorted_ || GetCount() < 2) return;
    Changing();
    // Whole items are swapped, so each object stays with its text. Positions given to compare hold
    // only for that call, as later swaps move the lines.
    list_helpers::QuickSort(
        0, GetCount() - 1, [&](int a, int b) { return compare(*this, a, b); },
        [&](int a, int b) { std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]); });
    Changed();
}

// -------------------------------------------------------------- file stream

TUcFileStream::TUcFileStream(const WideString& fileName, unsigned mode) : THandleStream(OpenHandle(fileName, mode)) {}

int TUcFileStream::OpenHandle(const WideString& fileName, unsigned mode) {
    // The whole mode is compared, because fmCreate has both access bits set and WideFileOpen
    // refuses that combination.
    int handle = mode == fmCreate ? WideFileCreate(fileName) : WideFileOpen(fileName, mode);
    if (handle >= 0) return handle;
    // Saved at once, since expanding the name and building the message may change errno. This runs
    // before the base stream is constructed, so a failure throws without leaving a stream behind.
    int code = errno;
    std::string name = UcSystem::WideToUtf8(WideExpandFileName(fileName));
    std::string reason = UcSystem::WideToUtf8(WideSysErrorMessage(code));
    if (mode == fmCreate) throw EFCreateError(FormatStr("Cannot create file \"%s\". %s", name.c_str(), reason.c_str()));
    throw EFOpenError(FormatStr("Cannot open file \"%s\". %s", name.c_str(), reason.c_str()));
}
