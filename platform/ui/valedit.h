// The value-list grid: rows of a key and its value under a title row
// ("Key", "Value"), on a grid window of the platform (window class
// "ValueListGrid"). Keys are read-only; a value is edited in place as plain
// text, with an ellipsis button that asks the application (OnEditButtonClick),
// or from a pick list, as the row's item properties say. A typed value is
// taken when the row is left or Enter is pressed.
//
// Rows are counted as the grid shows them: row 0 is the title row, the
// data rows are 1 .. RowCount() - 1; Strings() counts the same rows from 0
// as "key=value" lines. The control keeps the rows itself, so everything
// works without a window.
//
// OnStringsChange follows a change of a value: typed, picked, or set with
// Values/Cells/Strings while no update is open (BeginUpdate). Adding,
// deleting and clearing rows does not fire it: filling the grid is not a
// change the user made.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/ui/ctrl_messages.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/toolkit_texts.h"

class TValueListEditor;

enum TEditStyle { esSimple, esEllipsis, esPickList };

// A row index or key the grid does not have.
class EValueListError : public Exception {
    using Exception::Exception;
};

// How one row's value is edited.
class TItemProp {
public:
    TEditStyle EditStyle = esSimple;
    // The choices of a pick list, in order (an empty choice is one too).
    std::vector<std::u16string> PickList;
    bool ReadOnly = false;
    // The most characters a typed value may have (0: no limit).
    int MaxLength = 0;
};

// The rows as "key=value" lines (index 0: the first data row).
class TValueListStrings {
public:
    explicit TValueListStrings(TValueListEditor& editor) : editor_(editor) {}
    int Count() const;
    // The line "key=value".
    std::u16string Get(int index) const;
    std::u16string operator[](int index) const { return Get(index); }
    std::u16string Names(int index) const;
    std::u16string ValueFromIndex(int index) const;
    // The index of the row with the key (keys compared without regard to
    // ASCII case), -1 when none.
    int IndexOfName(const std::u16string& key) const;
    // Appends a line: the key is what comes before the first '=' (a line
    // without one is a key with an empty value).
    int Add(const std::u16string& line);
    void Delete(int index);
    void Clear();
    // Every line, each ended by a line break; SetText replaces the rows.
    std::u16string Text() const;
    void SetText(const std::u16string& text);
    // No OnStringsChange while an update is open (they nest).
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const;

private:
    TValueListEditor& editor_;
};

class TValueListEditor : public TStandardControl {
public:
    explicit TValueListEditor(TComponent* owner);
    ~TValueListEditor() override;

    TValueListStrings& Strings() { return strings_; }
    const TValueListStrings& Strings() const { return strings_; }

    // Title row plus one row a key.
    int RowCount() const { return static_cast<int>(rows_.size()) + 1; }
    // Inserts a row before the current row, or with append after the last;
    // answers the new row's index. No OnStringsChange.
    int InsertRow(const std::u16string& key, const std::u16string& value, bool append);
    void DeleteRow(int row);
    // The row of the key (without regard to ASCII case); false when none.
    bool FindRow(const std::u16string& key, int& row) const;
    // The value of the key ("" when there is no such row). Setting the value
    // of a missing key appends a row for it.
    std::u16string Values(const std::u16string& key) const;
    void SetValues(const std::u16string& key, const std::u16string& value);
    std::u16string Keys(int row) const;
    void SetKeys(int row, const std::u16string& key);
    // Column 0 is the key, column 1 the value; row 0 the titles.
    std::u16string Cells(int column, int row) const;
    void SetCells(int column, int row, const std::u16string& text);

    // The current row (0 when there are no data rows).
    int Row() const { return row_; }
    void SetRow(int row);

    // The editing of a row, made on first use; nullptr for a key or row
    // the grid does not have.
    TItemProp* ItemProps(const std::u16string& key);
    TItemProp* ItemProps(int row);

    // The titles of the key and value columns as shown: those set, "Key"
    // and "Value" by default, each in the program's language (ToolkitText).
    std::u16string KeyTitle() const;
    std::u16string ValueTitle() const;
    void SetTitleCaptions(const std::u16string& keyTitle, const std::u16string& valueTitle);
    int KeyColumnWidth() const { return keyWidth_; }
    void SetKeyColumnWidth(int width);

    // What a person does in the grid: types or picks a value for a row
    // (taken as if Enter was pressed; OnStringsChange sees that row as Row),
    // or presses the row's ellipsis button (which makes it the current row).
    void SetEditText(int row, const std::u16string& text);
    void EditButtonClick(int row);

    // What a command that reads the values asks first, as a spin edit's
    // Settle: the text an open value editor holds is taken as Enter takes
    // it (OnStringsChange hears it), and the editor then shows the row's
    // value as kept. False when a handler of the change refused the text
    // (RefuseValue); false too when the user's own way out of the cell (a
    // click on a button or a list, which takes the keyboard from it before
    // the click's command runs) had its text refused, while the events of
    // that action are being handled: the command waits as it would for a
    // text refused here, once (the refusal was said as the cell closed).
    bool Settle();
    // Said by a handler of OnStringsChange that refused a typed value (the
    // row showing the value kept again): Settle answers false.
    void RefuseValue() { refused_ = true; }

    // The ellipsis button of the current row was pressed.
    TNotifyEvent OnEditButtonClick;
    // A value changed (see the head of this file).
    TNotifyEvent OnStringsChange;

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;

private:
    friend class TValueListStrings;
    struct TRowData {
        std::u16string Key;
        std::u16string Value;
        std::unique_ptr<TItemProp> Prop;
    };
    void CheckRow(int row) const;
    // Sets a value; fires OnStringsChange when it changed and not updating.
    void ChangeValue(int row, const std::u16string& value, bool notify);
    void ShowRow(int row);
    void Notified(TMessage& message);
    // Hands the window the titles as shown.
    void ShowTitles();
    TValueListStrings strings_;
    std::vector<TRowData> rows_;
    int row_ = 0;
    int updating_ = 0;
    bool refused_ = false;
    bool settling_ = false;
    // A text refused as the user left its cell, until the events of the
    // action that left it have been handled (shared with the call queued
    // to end it, which may outlive the grid).
    std::shared_ptr<bool> leftRefused_ = std::make_shared<bool>(false);
    std::u16string keyTitle_ = u"Key";
    std::u16string valueTitle_ = u"Value";
    int keyWidth_ = 120;
    TToolkitTextsHook texts_{[this] { ShowTitles(); }};
    // The texts of the pick list handed to the window.
    std::vector<const char16_t*> pickTexts_;
};
