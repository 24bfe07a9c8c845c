/*
 * Keeps the rows of a key and value grid in a vector and passes changes on to the native window
 * when there is one; the window's notifications come back through Notified. The editor counts data
 * rows from 1, while the vector, the window messages and the strings view count from 0, hence the
 * steps of one throughout. A typed text travels from VLN_ENDEDIT through SetEditText and
 * ChangeValue to OnStringsChange, whose handler may refuse it, and Settle reports that refusal to
 * the command that asked.
 */
#include "platform/ui/valedit.h"

#include <utility>

#include "platform/ui/application.h"

namespace {

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Only A to Z are folded: "Key" equals "KEY", but accented letters must match exactly.
bool SameKey(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- strings

int TValueListStrings::Count() const { return static_cast<int>(editor_.rows_.size()); }

std::u16string TValueListStrings::Get(int index) const {
    editor_.CheckRow(index + 1);
    const auto& row = editor_.rows_[static_cast<size_t>(index)];
    return row.Key + u"=" + row.Value;
}

std::u16string TValueListStrings::Names(int index) const { return editor_.Keys(index + 1); }

std::u16string TValueListStrings::ValueFromIndex(int index) const { return editor_.Cells(1, index + 1); }

int TValueListStrings::IndexOfName(const std::u16string& key) const {
    int row = 0;
    return editor_.FindRow(key, row) ? row - 1 : -1;
}

int TValueListStrings::Add(const std::u16string& line) {
    // The first '=' splits the line, so "a=b=c" gives the key "a" and the value "b=c".
    const size_t eq = line.find(u'=');
    const std::u16string key = eq == std::u16string::npos ? line : line.substr(0, eq);
    const std::u16string value = eq == std::u16string::npos ? std::u16string() : line.substr(eq + 1);
    return editor_.InsertRow(key, value, true) - 1;
}

void TValueListStrings::Delete(int index) { editor_.DeleteRow(index + 1); }

void TValueListStrings::Clear() {
    editor_.rows_.clear();
    editor_.row_ = 0;
    if (editor_.HandleAllocated()) editor_.SendClassMessage(VLM_RESETCONTENT);
}

std::u16string TValueListStrings::Text() const {
    std::u16string text;
    for (int i = 0; i < Count(); ++i) text += Get(i) + u"\n";
    return text;
}

void TValueListStrings::SetText(const std::u16string& text) {
    Clear();
    size_t start = 0;
    while (start < text.size()) {
        // CR, LF and CR LF each count as one break. "a\n\nb" gives three rows, the middle one with
        // an empty key, while a break at the very end adds no row, so what Text returns does not
        // grow by a row when read back.
        size_t end = text.find_first_of(u"\r\n", start);
        if (end == std::u16string::npos) end = text.size();
        Add(text.substr(start, end - start));
        start = end;
        if (start < text.size() && text[start] == u'\r') ++start;
        if (start < text.size() && text[start] == u'\n') ++start;
    }
}

void TValueListStrings::BeginUpdate() { ++editor_.updating_; }

void TValueListStrings::EndUpdate() {
    // The count stops at zero, so an unmatched call cannot make a later BeginUpdate ineffective.
    if (editor_.updating_ > 0) --editor_.updating_;
    if (editor_.updating_ == 0 && editor_.HandleAllocated()) editor_.SendClassMessage(VLM_SETCURROW, editor_.row_ - 1);
}

bool TValueListStrings::Updating() const { return editor_.updating_ > 0; }

// ---------------------------------------------------------------- editor

TValueListEditor::TValueListEditor(TComponent* owner) : TStandardControl(owner), strings_(*this) {
    SetBounds(0, 0, 306, 300);
    HandleMessage(CN_NOTIFY, [this](TMessage& m, const TMessageHandler& inherited) {
        Notified(m);
        inherited(m);
    });
}

TValueListEditor::~TValueListEditor() = default;

void TValueListEditor::CreateParams(TCreateParams& params) {
    TStandardControl::CreateParams(params);
    params.WinClassName = "ValueListGrid";
    params.ExStyle |= WS_EX_CLIENTEDGE;
}

void TValueListEditor::CreateWnd() {
    TStandardControl::CreateWnd();
    // What was set before the window existed is handed over here. Rows go in ascending order, so
    // each index is the next free one, and the current row comes last because it must name a row
    // already inserted; without rows -1 is sent.
    ShowTitles();
    SendClassMessage(VLM_SETKEYWIDTH, keyWidth_);
    for (size_t i = 0; i < rows_.size(); ++i) {
        TVLRow row{rows_[i].Key.c_str(), rows_[i].Value.c_str()};
        SendClassMessage(VLM_INSERTROW, static_cast<intptr_t>(i), reinterpret_cast<intptr_t>(&row));
    }
    SendClassMessage(VLM_SETCURROW, row_ - 1);
}

void TValueListEditor::CheckRow(int row) const {
    // RowCount includes the title: with two data rows it is 3, so rows 1 and 2 pass and the title
    // row 0 is refused.
    if (row < 1 || row >= RowCount())
        throw EValueListError("Grid index out of range (" + std::to_string(row) + ")");
}

int TValueListEditor::InsertRow(const std::u16string& key, const std::u16string& value, bool append) {
    int index = static_cast<int>(rows_.size());
    // With row 2 current the index is 1, and the new row becomes row 2, so row_ then names the new
    // row. Without a current row the new one goes to the end.
    if (!append && row_ >= 1) index = row_ - 1;
    rows_.insert(rows_.begin() + index, TRowData{key, value, nullptr});
    if (HandleAllocated()) {
        TVLRow row{key.c_str(), value.c_str()};
        SendClassMessage(VLM_INSERTROW, index, reinterpret_cast<intptr_t>(&row));
    }
    if (row_ == 0) row_ = 1;
    // Rows added in an update get their editing set after them: the row's
    // editor opens when the update ends, with the editing it is given.
    if (HandleAllocated() && updating_ == 0) SendClassMessage(VLM_SETCURROW, row_ - 1);
    return index + 1;
}

void TValueListEditor::DeleteRow(int row) {
    CheckRow(row);
    rows_.erase(rows_.begin() + (row - 1));
    if (HandleAllocated()) SendClassMessage(VLM_DELETEROW, row - 1);
    // The number of the current row stays unless it fell off the end: with three rows and row 3
    // current, a deletion leaves RowCount at 3 and row_ becomes 2. Deleting the only row leaves 0,
    // which means no data row.
    if (row_ >= RowCount()) row_ = RowCount() - 1;
    if (HandleAllocated()) SendClassMessage(VLM_SETCURROW, row_ - 1);
}

// The first match wins where keys repeat; row is left untouched when there is none.
bool TValueListEditor::FindRow(const std::u16string& key, int& row) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (SameKey(rows_[i].Key, key)) {
            row = static_cast<int>(i) + 1;
            return true;
        }
    }
    return false;
}

std::u16string TValueListEditor::Values(const std::u16string& key) const {
    int row = 0;
    return FindRow(key, row) ? rows_[static_cast<size_t>(row - 1)].Value : std::u16string();
}

void TValueListEditor::SetValues(const std::u16string& key, const std::u16string& value) {
    int row = 0;
    if (!FindRow(key, row)) {
        InsertRow(key, value, true);
        // InsertRow is silent, so the new value is announced here, even when it is empty.
        if (updating_ == 0 && OnStringsChange) OnStringsChange(this);
        return;
    }
    ChangeValue(row, value, true);
}

std::u16string TValueListEditor::Keys(int row) const {
    CheckRow(row);
    return rows_[static_cast<size_t>(row - 1)].Key;
}

void TValueListEditor::SetKeys(int row, const std::u16string& key) {
    CheckRow(row);
    rows_[static_cast<size_t>(row - 1)].Key = key;
    ShowRow(row);
}

std::u16string TValueListEditor::Cells(int column, int row) const {
    if (column < 0 || column > 1) throw EValueListError("Grid index out of range (" + std::to_string(column) + ")");
    // The titles are answered before CheckRow, which would refuse row 0.
    if (row == 0) return column == 0 ? KeyTitle() : ValueTitle();
    CheckRow(row);
    const auto& data = rows_[static_cast<size_t>(row - 1)];
    return column == 0 ? data.Key : data.Value;
}

void TValueListEditor::SetCells(int column, int row, const std::u16string& text) {
    if (column < 0 || column > 1) throw EValueListError("Grid index out of range (" + std::to_string(column) + ")");
    if (row == 0) {
        // The other title is passed back as its stored field and not through KeyTitle or
        // ValueTitle, which would store a translated text as the source of later translations.
        SetTitleCaptions(column == 0 ? text : keyTitle_, column == 1 ? text : valueTitle_);
        return;
    }
    if (column == 0) SetKeys(row, text);
    else ChangeValue(row, text, true);
}

void TValueListEditor::SetRow(int row) {
    CheckRow(row);
    row_ = row;
    if (HandleAllocated()) SendClassMessage(VLM_SETCURROW, row - 1);
}

TItemProp* TValueListEditor::ItemProps(const std::u16string& key) {
    int row = 0;
    return FindRow(key, row) ? ItemProps(row) : nullptr;
}

TItemProp* TValueListEditor::ItemProps(int row) {
    if (row < 1 || row >= RowCount()) return nullptr;
    auto& data = rows_[static_cast<size_t>(row - 1)];
    // The properties live on the heap, so the pointer handed out survives rows being inserted or
    // moved; it ends with its row, on DeleteRow or Clear.
    if (!data.Prop) data.Prop = std::make_unique<TItemProp>();
    return data.Prop.get();
}

std::u16string TValueListEditor::KeyTitle() const { return ToolkitText(keyTitle_); }
std::u16string TValueListEditor::ValueTitle() const { return ToolkitText(valueTitle_); }

void TValueListEditor::SetTitleCaptions(const std::u16string& keyTitle, const std::u16string& valueTitle) {
    keyTitle_ = keyTitle;
    valueTitle_ = valueTitle;
    ShowTitles();
}

void TValueListEditor::ShowTitles() {
    if (!HandleAllocated()) return;
    // These locals own the translated texts while the window reads them through the bare pointers
    // in titles.
    const std::u16string key = KeyTitle(), value = ValueTitle();
    TVLRow titles{key.c_str(), value.c_str()};
    SendClassMessage(VLM_SETTITLES, 0, reinterpret_cast<intptr_t>(&titles));
}

void TValueListEditor::SetKeyColumnWidth(int width) {
    keyWidth_ = width;
    if (HandleAllocated()) SendClassMessage(VLM_SETKEYWIDTH, width);
}

void TValueListEditor::ShowRow(int row) {
    if (!HandleAllocated()) return;
    const auto& data = rows_[static_cast<size_t>(row - 1)];
    TVLRow shown{data.Key.c_str(), data.Value.c_str()};
    SendClassMessage(VLM_SETROW, row - 1, reinterpret_cast<intptr_t>(&shown));
}

void TValueListEditor::ChangeValue(int row, const std::u16string& value, bool notify) {
    CheckRow(row);
    auto& data = rows_[static_cast<size_t>(row - 1)];
    // An equal value stops here: neither the window nor OnStringsChange hears of it.
    if (data.Value == value) return;
    data.Value = value;
    ShowRow(row);
    // The handler comes last, when the row and the window already hold the new value. It may add
    // or delete rows, so data must not be used after it.
    if (notify && updating_ == 0 && OnStringsChange) OnStringsChange(this);
}

void TValueListEditor::SetEditText(int row, const std::u16string& text) {
    CheckRow(row);
    const TItemProp* prop = rows_[static_cast<size_t>(row - 1)].Prop.get();
    // The window may still show the typed text, so the kept value is put back.
    if (prop && prop->ReadOnly) {
        ShowRow(row);
        return;
    }
    std::u16string value = text;
    if (prop && prop->MaxLength > 0 && static_cast<int>(value.size()) > prop->MaxLength)
        value.resize(static_cast<size_t>(prop->MaxLength));
    // A typed line break is no part of a value.
    for (char16_t& c : value)
        if (c == u'\r' || c == u'\n') c = u' ';
    // ChangeValue does not redraw an equal value. With "abc" kept and MaxLength 3, a typed "abcd"
    // is cut to "abc", and only this call removes the extra letter from the window.
    if (value != text || rows_[static_cast<size_t>(row - 1)].Value == value) ShowRow(row);
    // The handlers of the change see the edited row as the current one,
    // also when the window has already moved on to the next row.
    const int current = row_;
    row_ = row;
    ChangeValue(row, value, true);
    // A handler that chose another row itself keeps its choice.
    if (row_ == row) row_ = current;
}

bool TValueListEditor::Settle() {
    refused_ = false;
    // Read and cleared in one step, so an earlier refusal holds back one command only.
    const bool left = std::exchange(*leftRefused_, false);
    {
        // While this is set, VLN_ENDEDIT leaves refused_ for this method to read. The previous
        // state is put back, so a Settle called from a handler does not end the outer one's.
        const bool was = std::exchange(settling_, true);
        if (HandleAllocated()) SendClassMessage(VLM_ENDEDIT);
        settling_ = was;
    }
    return !std::exchange(refused_, false) && !left;
}

void TValueListEditor::EditButtonClick(int row) {
    CheckRow(row);
    row_ = row;
    if (OnEditButtonClick) OnEditButtonClick(this);
}

void TValueListEditor::Notified(TMessage& message) {
    auto* header = reinterpret_cast<TNMHdr*>(message.LParam);
    if (!header) return;
    auto* info = reinterpret_cast<TNMValueList*>(header);
    const int row = info->Row + 1;
    switch (header->Code) {
        case VLN_GETEDITINFO: {
            // The list is a member because the window reads the pointers after this handler
            // returns. They point into the row's own PickList strings, so changing that list makes
            // them stale.
            pickTexts_.clear();
            info->Style = VLS_SIMPLE;
            info->ReadOnly = false;
            if (row < 1 || row >= RowCount()) {
                info->ReadOnly = true;
                return;
            }
            if (const TItemProp* prop = rows_[static_cast<size_t>(row - 1)].Prop.get()) {
                info->Style = prop->EditStyle == esEllipsis ? VLS_ELLIPSIS
                              : prop->EditStyle == esPickList ? VLS_PICKLIST
                                                              : VLS_SIMPLE;
                info->ReadOnly = prop->ReadOnly;
                for (const auto& choice : prop->PickList) pickTexts_.push_back(choice.c_str());
                info->PickList = pickTexts_.data();
                info->PickCount = static_cast<int>(pickTexts_.size());
            }
            return;
        }
        case VLN_ENDEDIT: {
            if (row < 1 || row >= RowCount()) return;
            // Outside Settle each closed cell starts with a clean verdict; inside, Settle has
            // already cleared it.
            if (!settling_) refused_ = false;
            SetEditText(row, info->Text ? std::u16string(info->Text) : std::u16string());
            if (settling_) return;
            // The user left the cell (Enter, Tab, or the keyboard taken by a
            // click elsewhere): a refusal holds for what the same action does
            // next, and ends with the events it brought (queued twice: after
            // what its handlers queued meanwhile, the refusal's box among
            // them). A text taken since ends it too.
            *leftRefused_ = std::exchange(refused_, false);
            // If either call cannot be queued, the flag is cleared at once; left set, it would
            // fail some unrelated later Settle.
            if (*leftRefused_ && !TApplication::QueueCall([left = leftRefused_] {
                    if (!TApplication::QueueCall([left] { *left = false; })) *left = false;
                }))
                *leftRefused_ = false;
            return;
        }
        case VLN_EDITBUTTON:
            // Checked first, because EditButtonClick throws for a row the grid lacks.
            if (row >= 1 && row < RowCount()) EditButtonClick(row);
            return;
        case VLN_ROWCHANGED:
            // A row outside the data falls back to the first data row, or to 0 when there is none.
            row_ = row >= 1 && row < RowCount() ? row : (RowCount() > 1 ? 1 : 0);
            return;
        default:
            return;
    }
}
