// The "Text and image" page: the stage list, text stages and their
// formatted text, and the text-stage editor.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

#include "app/app_utils.h"
#include "app/bidi_text.h"
#include "app/program/dialog_layout.h"
#include "app/program/fallback_text.h"
#include "app/program/form_input_text.h"
#include "app/program/form_main.h"
#include "app/program/form_one_by_one_alert.h"
#include "app/program/languages.h"
#include "app/program/params_grid.h"
#include "app/program/spin_edit.h"
#include "app/templates.h"
#include "app/xml_document.h"
#include "controls/ui/bmspinedit.h"
#include "controls/ui/richedit2.h"
#include "platform/canvas.h"
#include "platform/system_colours.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace {

// The rich edit of the stage editor: it tells when its window is made.
// The text the new window takes is no edit of the user's: the flag holds
// meanwhile.
class TStageRichEdit : public TRichEdit98 {
public:
    // The flag is kept by reference, so it must outlive this control. BuildStagePages passes the
    // form's RichEditRewriting, the same flag that FormattedTextToRichEdit, RETextChange and
    // CmbFontFormatChange hold while they work on the text.
    TStageRichEdit(TComponent* owner, bool& rewriting) : TRichEdit98(owner), rewriting_(rewriting) {}
    std::function<void()> OnWindowCreated;

protected:
    void CreateWnd() override {
        // The earlier value is kept and put back, instead of plain false, because the window may
        // be made while an outer method already holds the flag. Clearing it here would end that
        // method's protection too early.
        const bool was = rewriting_;
        rewriting_ = true;
        try {
            TRichEdit98::CreateWnd();
        } catch (...) {
            // Without this a failed window creation would leave the flag set, and RETextChange
            // would then ignore the user's later edits.
            rewriting_ = was;
            throw;
        }
        rewriting_ = was;
        // Called after the flag is back at its earlier value, so a callback that rewrites the text
        // has to hold the flag itself, as FormattedTextToRichEdit does. It may be empty:
        // BuildStagePages assigns it after the control has been placed.
        if (OnWindowCreated) OnWindowCreated();
    }

private:
    bool& rewriting_;
};

// The height of an empty text line in the stage list and the least height of a row's content.
// LbxTextMeasureItem and LbxTextDrawItem both count with it, so that the lines drawn fit the row
// measured.
constexpr int kListItemHeight = 13;
constexpr int kEditHeight = 26;
// The step from one row of fields to the next on the editor's sheets. With fields of 26 pixels it
// leaves a gap of 6.
constexpr int kLine = 32;

// ColorToRGB turns a system colour into its real value, and the mask drops the top byte. Red is in
// the low byte of the result, which Brightness counts on when it picks the channels apart.
uint32_t Rgb(TColor color) { return static_cast<uint32_t>(ColorToRGB(color)) & 0xFFFFFF; }

// Brightness of a colour, 0 (black) to 255 (white).
int Brightness(TColor color) {
    const uint32_t rgb = Rgb(color);
    // The weights add up to 1000, so white gives exactly 255. Full yellow gives (299 + 587) * 255
    // / 1000 = 225 and full green 149; with TextIsLight's limit of 200, yellow counts as light and
    // green does not.
    return static_cast<int>((299 * (rgb & 255) + 587 * ((rgb >> 8) & 255) + 114 * ((rgb >> 16) & 255)) / 1000);
}

// Whether every font style the formatted text uses fills its glyphs with a
// light colour (white text, say), which a white editor would hide.
bool TextIsLight(const WideString& formattedText, const std::vector<std::unique_ptr<FontStyleRecord>>& styles) {
    // The text is searched as a string and not parsed, so this raises nothing for text that is not
    // well-formed. LoadStageIntoEditor calls it outside the try block that guards the real parse.
    bool any = false;
    for (size_t at = formattedText.find(u"format=\""); at != WideString::npos;
         at = formattedText.find(u"format=\"", at + 1)) {
        // The searched words with their opening quote are 8 characters long, so a match at 20 puts
        // the name's start at 28. The name runs up to the next quote.
        const size_t begin = at + 8, end = formattedText.find(u'"', begin);
        // A name without a closing quote ends the search; the answer then rests on the names read
        // before it.
        if (end == WideString::npos) break;
        const WideString name = formattedText.substr(begin, end - begin);
        for (const auto& style : styles)
            if (WideSameText(style->Name, name)) {
                // One style below 200 settles the matter, since its text can be read on white.
                if (Brightness(style->FillBeginColor) < 200) return false;
                any = true;
            }
    }
    // False when no known style was named, so an empty text keeps the ordinary white editor.
    return any;
}

template <class T>
T* Place(T* control, TWinControl* parent, int left, int top, int width, int height) {
    // The bounds are set before the parent, so the control joins its parent at its final place.
    // The pointer is handed back so that creating, placing and storing a control fit in one
    // expression.
    control->SetBounds(left, top, width, height);
    control->SetParent(parent);
    return control;
}

// A spin edit of the editor: its range, step and decimals; nothing is
// pasted into it (a number is typed, or set by the arrows, the gauge and
// the track bar).
TBMSpinEdit* Spin(TBMSpinEdit* spin, double min, double max, double step, int precision) {
    spin->SetMinValue(min);
    spin->SetMaxValue(max);
    spin->Increment = step;
    spin->SetPrecision(precision);
    spin->EditorEnabled = false;
    return spin;
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int Rounded(double value) { return static_cast<int>(std::lround(value)); }

// Trimmed and cut to 254 characters, never between the halves of a pair.
WideString Cut254(const WideString& text) {
    // Trimming comes first, so blanks at the ends do not use up the 254 characters.
    WideString result = WideTrim(text);
    if (result.size() > 254) {
        result.resize(254);
        // When the 254th unit is the first half of a pair, its second half has just been cut off.
        // Dropping it leaves 253 units of whole characters.
        if (result.back() >= 0xD800 && result.back() <= 0xDBFF) result.pop_back();
    }
    return result;
}

// RichEditToFormattedText asks this to keep both halves of a character in one run.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The text of the formatted-text elements of one line: the lines of a
// document, each the list of its runs (style name, text).
struct TRun {
    // The name as the format attribute gives it. It is not checked here; whoever uses the run
    // looks the style up.
    WideString Style;
    WideString Text;
};
using TLine = std::vector<TRun>;

// The lines of a formatted text; none when the root is not
// "Txt.StrFormatedText". Text that is not well-formed raises EConvertError.
std::vector<TLine> ParseFormattedText(const WideString& xml) {
    // The nodes are read while this document lives. The result holds strings of its own, so it can
    // be used after the document has gone.
    TAppXmlDocument document(xml);
    TXmlNode root = document.DocumentElement();
    std::vector<TLine> lines;
    // Another root gives an empty list and no exception, so callers see the same as for a text
    // without lines.
    if (!WideSameText(XmlNodeName(root), u"Txt.StrFormatedText")) return lines;
    for (const TXmlNode& line : XmlItems(root)) {
        TLine runs;
        for (const TXmlNode& run : XmlItems(line)) {
            std::optional<WideString> text = XmlNodeValue(run);
            // An element without a value adds no run, but its line is still kept below. Losing the
            // line would shift the lines after it in the list and in the editor.
            if (!text) continue;
            // A run without its style's name is in the first style.
            runs.push_back({XmlAttribute(run, "format").value_or(u"default"), *text});
        }
        // A line without runs is stored too: it is an empty line of the text and takes up a row of
        // its own.
        lines.push_back(std::move(runs));
    }
    return lines;
}

WideString LineText(const TLine& line) {
    WideString text;
    for (const TRun& run : line) text += run.Text;
    return text;
}

// Draws a line's runs from (x, y) in the canvas's font. A character that
// font has no glyph for is drawn, as the movie draws it, in the face of its
// run's font style (at the canvas's size, on the same baseline).
void DrawStageLine(TCanvas& canvas, int x, int y, const TLine& line,
                   const std::function<const FontStyleRecord*(const WideString&)>& styleOf) {
    for (const TRun& run : line) {
        // Stays empty when the run's style is not known; TextOutFallingBack is then offered no
        // other font.
        std::optional<TCanvasFont> styleFont;
        if (const FontStyleRecord* style = styleOf(run.Style)) {
            // Starting from a copy of the canvas's font keeps its size and colour; just the face,
            // bold and italic come from the style.
            styleFont = canvas.Font;
            styleFont->Name = UcSystem::WideToUtf8(style->FontName);
            styleFont->Bold = style->Bold;
            styleFont->Italic = style->Italic;
        }
        // The returned advance moves x on, so the next run starts where this one ended.
        x += TextOutFallingBack(canvas, x, y, run.Text, [&styleFont](char32_t) { return styleFont; });
    }
}

}  // namespace

// ---------------------------------------------------------------- building

void TFormMain::BuildStagePages() {
    // Builds the page once, from the list down to the editor's sheets. Handlers are connected
    // along the way and may run before the page is complete. UpdateTextOption, which reads
    // controls from several sheets, is held back by the stage list, which is made early and is
    // still empty.
    TPagePanel* page = TabText;
    const int pageWidth = page->Width();
    const int pageHeight = page->Height();
    if (LblTextNote) LblTextNote->SetVisible(false);
    auto caption = [this](auto* control, const WideString& english) {
        // Caption is given the English words and a setter. The setter holds the bare control
        // pointer, so the control has to exist as long as the setter can be called.
        Caption(english, [control](const WideString& text) { control->SetCaption(text); });
    };
    auto label = [&](TUcLabel*& l, TWinControl* parent, int left, int top, const WideString& english) {
        // The 5 pixels bring the caption level with a 26-pixel field given the same top, so
        // callers pass one y for the whole row.
        l = Place(new TUcLabel(this), parent, left, top + 5, 10, 10);
        caption(l, english);
    };
    auto check = [&](TUcCheckBox*& c, TWinControl* parent, int left, int top, int width, const WideString& english) {
        c = Place(new TUcCheckBox(this), parent, left, top, width, kEditHeight);
        caption(c, english);
        // The plain handler for a box that is just a value of the stage. Where a click must also
        // enable or disable other fields, the caller replaces OnClick after this helper returns;
        // the radio buttons below work the same way.
        c->OnClick = [this](TComponent*) { UpdateTextOption(); };
    };
    auto radio = [&](TUcRadioButton*& r, TWinControl* parent, int left, int top, int width, const WideString& english) {
        r = Place(new TUcRadioButton(this), parent, left, top, width, kEditHeight);
        caption(r, english);
        r->OnClick = [this](TComponent*) { UpdateTextOption(); };
    };
    auto spin = [&](TBMSpinEdit*& s, TWinControl* parent, int left, int top, double min, double max, double step,
                    int precision) {
        // The range goes in before OnChange is connected, so setting it does not reach
        // UpdateTextOption.
        s = Spin(Place(new TBMSpinEdit(this), parent, left, top, 100, kEditHeight), min, max, step, precision);
        s->OnChange = [this](TComponent*) { UpdateTextOption(); };
    };
    auto combo = [&](TUcComboBox*& c, TWinControl* parent, int left, int top, int width,
                     std::initializer_list<const char16_t*> items) {
        c = Place(new TUcComboBox(this), parent, left, top, width, kEditHeight);
        // Without items the combo keeps its default style and the caller fills it. The target
        // window field uses this, and its text is read back as text, not as an index.
        if (items.size() > 0) c->SetStyle(csDropDownList);
        // The alignment names follow the language.
        CaptionItems(c, items);
        c->OnChange = [this](TComponent*) { UpdateTextOption(); };
    };
    auto button = [&](TUcButton*& b, int left, int top, int width, const WideString& english) {
        // The parent is the page itself. The two buttons of the effect sheet are made here as well
        // and then moved to their sheet with new bounds.
        b = Place(new TUcButton(this), page, left, top, width, 30);
        caption(b, english);
    };

    // The list and its buttons.
    const int listWidth = pageWidth - 12 - 150;
    LbxText = Place(new TUcListBox(this), page, 12, 8, listWidth, 150);
    // Rows differ in height, as a text stage may have several lines. This style makes the list ask
    // OnMeasureItem for the height of the single row.
    LbxText->SetStyle(lbOwnerDrawVariable);
    LbxText->SetItemHeight(kListItemHeight);
    LbxText->OnMeasureItem = [this](TWinControl*, int index, int& height) { LbxTextMeasureItem(index, height); };
    LbxText->OnDrawItem = [this](TWinControl*, TCanvas& canvas, int index, const TRect& rect, TOwnerDrawState state) {
        LbxTextDrawItem(canvas, index, rect, state);
    };
    LbxText->OnClick = [this](TComponent*) { LbxTextClick(); };
    // With the list width above, the column starts at pageWidth - 142 and is 142 - 12 = 130 pixels
    // wide, whatever the width of the page.
    const int buttonLeft = 12 + listWidth + 8, buttonWidth = pageWidth - buttonLeft - 12;
    button(BtnAddText, buttonLeft, 8, buttonWidth, u"Add text...");
    BtnAddText->OnClick = [this](TComponent*) { BtnAddTextClick(); };
    // The picture command sits below (the picture page's).
    button(BtnDelText, buttonLeft, 76, buttonWidth, u"Delete");
    BtnDelText->OnClick = [this](TComponent*) { BtnDelTextClick(); };
    // Arrows, as on the background page, whose hints say what they do: no
    // language's words need more room than the column has.
    for (const bool up : {true, false}) {
        TUcButton*& b = up ? BtnUpText : BtnDownText;
        // The two arrows share the column with a gap of 4 pixels. For a column of 130 the first
        // covers 0 to 63 and the second starts at 67 and is also 63 wide.
        b = Place(new TUcButton(this), page, up ? buttonLeft : buttonLeft + buttonWidth / 2 + 2, 110,
                  up ? buttonWidth / 2 - 2 : buttonWidth - buttonWidth / 2 - 2, 30);
        b->SetCaption(up ? u"\u25B2" : u"\u25BC");
        Caption(up ? u"Move up" : u"Move down", [b](const WideString& text) { b->SetHint(text); });
    }
    BtnUpText->OnClick = [this](TComponent*) { BtnUpTextClick(); };
    BtnDownText->OnClick = [this](TComponent*) { BtnDownTextClick(); };
    ChkDisplayOneByOne = Place(new TUcCheckBox(this), page, 12, 164, pageWidth - 24, kEditHeight);
    caption(ChkDisplayOneByOne, u"Ignore incoming time setting, show stages one after another.");
    // Checked before OnClick is connected; otherwise building the page would run the click
    // handlers, which lead to the one-by-one alert.
    ChkDisplayOneByOne->SetChecked(true);
    ChkDisplayOneByOne->OnClick = [this](TComponent*) {
        // The state is stored and the fields are enabled first, then the alert may open. The alert
        // is modal, so the form behind it already shows the new setting.
        ChkDisplayOneByOneClick();
        ChkDisplayOneByOneMouseUp();
    };

    // The editor of a text stage.
    const int editorTop = 196;
    PageTextParams = Place(new TUcPageControl(this), page, 6, editorTop, pageWidth - 12, pageHeight - editorTop - 6);
    auto tab = [&](TUcTabSheet*& sheet, const WideString& english) {
        sheet = new TUcTabSheet(this);
        sheet->SetPageControl(PageTextParams);
        caption(sheet, english);
    };
    tab(TabTextFont, u"Font");
    tab(TabTextEffect, u"Effect");
    tab(TabTextPosition, u"Position");
    tab(TabTextURL, u"URL");
    tab(TabTiming, u"Timing");
    PageTextParams->SetActivePage(TabTextFont);
    // The sheets fill the control below its tabs.
    const int sheetWidth = PageTextParams->Width() - 8;
    const int sheetHeight = PageTextParams->Height() - 34;

    // "Font": the style band at the top, the text below.
    auto* richEdit = new TStageRichEdit(this, RichEditRewriting);
    REText = Place(richEdit, TabTextFont, 4, 44, sheetWidth - 8, sheetHeight - 44 - 34);
    // The characters' styles live in the rich edit's window: a window made
    // after the stage was shown (at start-up the stage is shown before the
    // main window is) takes them from the stage again.
    richEdit->OnWindowCreated = [this] {
        // Tested because RenderShownTextStage is assigned further down, and the window may be made
        // before that.
        if (RenderShownTextStage) RenderShownTextStage();
    };
    REText->SetWordWrap(false);
    REText->SetScrollBars(ssBoth);
    REText->OnChange = [this](TComponent*) { RETextChange(); };
    REText->OnSelectionChange = [this](TComponent*) { RETextSelectionChange(); };
    check(ChkSetTextAreaBgColor, TabTextFont, 4, sheetHeight - 30, sheetWidth - 8,
          u"Show the text on the background color");
    // Replaces the handler that check() set. This choice belongs to the editor and is no field of
    // the stage, so the click reloads the stage to recolour the text area.
    ChkSetTextAreaBgColor->OnClick = [this](TComponent*) { ChkSetTextAreaBgColorClick(); };
    BuildFontStyleControls(TabTextFont);
    CmbFontFormat->OnChange = [this](TComponent*) {
        // RETextSelectionChange moves this combo to follow the caret. Without the test, that move
        // would be taken as the user's choice and would restyle the selected text.
        if (FSettingStyleList) return;
        const int index = CmbFontFormat->ItemIndex();
        if (index >= 0) CmbFontFormatChange(CmbFontFormat->Items().Get(index));
    };
    // Gives null both when nothing is selected and when a picture stage is, so callers need one
    // test before they touch the rich edit.
    ShownTextStage = [this]() -> StageRecord* {
        StageRecord* stage = SelectedStage();
        return stage && !stage->PictureStage ? stage : nullptr;
    };
    // Shows the selected text stage again from its record: the list row first, then the rich edit.
    // The record itself is left as it is.
    RenderShownTextStage = [this] {
        StageRecord* stage = ShownTextStage();
        if (!stage) return;
        UpdateStageItem(LbxText->ItemIndex());
        // Filling the rich edit raises its change events. With this flag up, RETextChange does not
        // write the text back to the stage.
        TFlagSet loading(FEditorLoading);
        try {
            FormattedTextToRichEdit(stage->FormattedText);
        } catch (const std::exception& error) {
            // The message is shown here so that a text which does not parse cannot carry an
            // exception out into the creation of the window.
            Application().ShowException(error);
        }
    };

    // "Effect": the tree of text effects and the parameters of the chosen.
    TreeTextEffect = Place(new TTreeView(this), TabTextEffect, 4, 4, 260, sheetHeight - 42);
    // OnChanging comes before the selection moves and may refuse it; OnChange follows an accepted
    // move and gives the stage its effect.
    TreeTextEffect->OnChanging = [this](TComponent*, TTreeNode* node, bool& allow) { TreeTextEffectChanging(node, allow); };
    TreeTextEffect->OnChange = [this](TComponent*, TTreeNode* node) { TreeTextEffectChange(node); };
    label(LblTextEffectParams, TabTextEffect, 272, 0, u"Parameters:");
    lstTextEffectParams = Place(new TValueListEditor(this), TabTextEffect, 272, 26, sheetWidth - 276, sheetHeight - 30);
    lstTextEffectParams->SetKeyColumnWidth(150);
    lstTextEffectParams->OnStringsChange = [this](TComponent*) { lstTextEffectParamsStringsChange(); };
    lstTextEffectParams->OnEditButtonClick = [this](TComponent*) { lstTextEffectParamsEditButtonClick(); };
    button(BtnExpandTreeTextEffect, 0, 0, 80, u"Expand");
    BtnExpandTreeTextEffect->SetParent(TabTextEffect);
    BtnExpandTreeTextEffect->SetBounds(4, sheetHeight - 34, 128, 30);
    BtnExpandTreeTextEffect->OnClick = [this](TComponent*) { BtnExpandTreeTextEffectClick(); };
    button(BtnCollapseTreeTextEffect, 0, 0, 80, u"Collapse");
    BtnCollapseTreeTextEffect->SetParent(TabTextEffect);
    BtnCollapseTreeTextEffect->SetBounds(136, sheetHeight - 34, 128, 30);
    BtnCollapseTreeTextEffect->OnClick = [this](TComponent*) { BtnCollapseTreeTextEffectClick(); };

    // "Position".
    {
        TUcTabSheet* sheet = TabTextPosition;
        const int c1 = 30, c2 = 170, c3 = 300, c4 = 430;
        int y = 4;
        radio(RdoTextAlignRelative, sheet, 8, y, sheetWidth - 16, u"Place relative to the movie");
        // Both placement buttons use the same handler, which does not care which was clicked: it
        // reads the state of the two buttons.
        RdoTextAlignRelative->OnClick = [this](TComponent*) { RdoTextAlignAbsoluteClick(); };
        y += kLine;
        label(LblHorzAlign, sheet, c1, y, u"Horizontal:");
        combo(CmbHorzAlign, sheet, c2, y, 120, {u"Left", u"Center", u"Right"});
        label(LblHorzAdjust, sheet, c3, y, u"Adjust:");
        // Negative values are ordinary here: a new text stage starts with minus half the width of
        // its widest line, as NewStageEffect sets it.
        spin(SpinEditHorzAdjust, sheet, c4, y, -5000, 5000, 1, 0);
        y += kLine;
        label(LblVertAlign, sheet, c1, y, u"Vertical:");
        combo(CmbVertAlign, sheet, c2, y, 120, {u"Top", u"Middle", u"Bottom"});
        label(LblVertAdjust, sheet, c3, y, u"Adjust:");
        spin(SpinEditVertAdjust, sheet, c4, y, -5000, 5000, 1, 0);
        y += kLine;
        radio(RdoTextAlignAbsolute, sheet, 8, y, sheetWidth - 16, u"Place at a point");
        RdoTextAlignAbsolute->OnClick = [this](TComponent*) { RdoTextAlignAbsoluteClick(); };
        y += kLine;
        label(LblAlignLeft, sheet, c1, y, u"Left:");
        spin(SpinEditAlignLeft, sheet, c2, y, -5000, 5000, 1, 0);
        label(LblAlignTop, sheet, c3, y, u"Top:");
        spin(SpinEditAlignTop, sheet, c4, y, -5000, 5000, 1, 0);
        y += kLine + 8;
        label(LblTextRotation, sheet, 8, y, u"Rotation:");
        spin(SpinEditTextRotation, sheet, c2, y, 0, 360, 1, 0);
        y += kLine;
        label(LblLineSpace, sheet, 8, y, u"Line space:");
        // A whole number as the size page's: refused when left, and at
        // a dialog's OK, when it is none within the range.
        auto* lineSpace = Place(new TNumberEdit(this), sheet, c2, y, 84, kEditHeight);
        EditLineSpace = lineSpace;
        // Placed at 0, 0 for now; the layout step below puts it against the right edge of its
        // edit.
        UpDownLineSpace = Place(new TUcUpDown(this), sheet, 0, 0, 17, kEditHeight);
        UpDownLineSpace->SetMin(0);
        // A range of 0 to 1000 fits the uint16_t into which UpdateTextOption stores the line
        // space.
        UpDownLineSpace->SetMax(1000);
        // Keeps the thousands separator out of the edit, so the top value reads 1000 and not
        // 1,000.
        UpDownLineSpace->Thousands = false;
        UpDownLineSpace->SetAssociate(EditLineSpace);
        EditLineSpace->OnChange = [this](TComponent*) { UpdateTextOption(); };
        // Both pointers are captured by value, since lineSpace is a local that is gone when the
        // handler runs.
        lineSpace->OnLeave = [lineSpace, upDown = UpDownLineSpace](TComponent*) { SettleSpin(lineSpace, upDown); };
        label(LblLineAlign, sheet, c3, y, u"Line alignment:");
        combo(CmbLineAlign, sheet, c4, y, 120, {u"Top", u"Middle", u"Bottom"});
        // Each field after the widest caption of its column.
        TControlColumns columns({{LblHorzAlign, CmbHorzAlign, LblHorzAdjust, SpinEditHorzAdjust},
                                 {LblVertAlign, CmbVertAlign, LblVertAdjust, SpinEditVertAdjust},
                                 {LblAlignLeft, SpinEditAlignLeft, LblAlignTop, SpinEditAlignTop},
                                 {LblTextRotation, SpinEditTextRotation},
                                 {LblLineSpace, EditLineSpace, LblLineAlign, CmbLineAlign}});
        // The step keeps its own copy of the columns and is mutable because Fit is called on that
        // copy. The arrows are placed after Fit, since Fit may have moved the edit they belong to.
        FLayouts.push_back([this, columns]() mutable {
            columns.Fit();
            UpDownLineSpace->SetBounds(EditLineSpace->Left() + EditLineSpace->Width(), EditLineSpace->Top(),
                                       UpDownLineSpace->Width(), UpDownLineSpace->Height());
        });
    }

    // "URL".
    {
        TUcTabSheet* sheet = TabTextURL;
        check(ChkURL, sheet, 8, 4, sheetWidth - 16, u"Open a web page when the text is clicked");
        ChkURL->OnClick = [this](TComponent*) { ChkURLClick(); };
        GbxTextURL = Place(new TFramePanel(this), sheet, 8, 36, sheetWidth - 16, 140);
        Caption(u"Web address", [this](const WideString& text) { GbxTextURL->SetCaption(text); });
        radio(RdoTextURL, GbxTextURL, 14, 26, 160, u"Web address:");
        // Either address button leads to the same handler, since choosing one also decides whether
        // the address field is enabled.
        RdoTextURL->OnClick = [this](TComponent*) { RdoTextURLClick(); };
        EditTextURL = Place(new TUcEdit(this), GbxTextURL, 180, 26, sheetWidth - 16 - 196, kEditHeight);
        EditTextURL->OnChange = [this](TComponent*) { UpdateTextOption(); };
        radio(RdoTextClickTAG, GbxTextURL, 14, 26 + kLine, sheetWidth - 60, u"The address in the clickTAG variable");
        RdoTextClickTAG->OnClick = [this](TComponent*) { RdoTextURLClick(); };
        label(LblTextURLTarget, GbxTextURL, 14, 26 + 2 * kLine, u"Target window:");
        combo(CmbTextURLTarget, GbxTextURL, 180, 26 + 2 * kLine, 160, {});
        // These are the target names HTML defines, so they are added as they are and do not go
        // through the translated captions.
        for (const char16_t* target : {u"_blank", u"_top", u"_parent", u"_self"}) CmbTextURLTarget->Items().Add(target);
        CmbTextURLTarget->OnChange = [this](TComponent*) { UpdateTextOption(); };
        // Outside the frame on purpose of its meaning: ApplyTextEnablingRules does not tie this
        // box to ChkURL, so it stays usable without an address.
        check(ChkURLReplay, sheet, 8, 186, sheetWidth - 16, u"Play the movie again after the click");
    }

    // "Timing".
    {
        TUcTabSheet* sheet = TabTiming;
        radio(RdoDynamicText, sheet, 8, 4, 250, u"Dynamic text");
        RdoDynamicText->OnClick = [this](TComponent*) { RdoStaticTextClick(); };
        radio(RdoStaticText, sheet, 270, 4, 250, u"Static text");
        RdoStaticText->OnClick = [this](TComponent*) { RdoStaticTextClick(); };
        auto frame = [&](TFramePanel*& box, int left, int top, int width, int height, const WideString& english) {
            box = Place(new TFramePanel(this), sheet, left, top, width, height);
            Caption(english, [box](const WideString& text) { box->SetCaption(text); });
        };
        const int half = sheetWidth / 2;
        frame(GbxTimingEnter, 4, 36, half - 8, sheetHeight - 40, u"Enter");
        label(LblStageEnter, GbxTimingEnter, 10, 24, u"Enter at (s):");
        // Seconds in steps of a tenth, from 0 to 1000. The field is 100 wide and starts at half -
        // 120, which leaves 12 pixels to the right edge of a frame half - 8 wide.
        spin(SpinEditStageEnter, GbxTimingEnter, half - 120, 24, 0, 1000, 0.1, 1);
        check(ChkRemovePreviousStages, GbxTimingEnter, 10, 24 + kLine, half - 30, u"Remove the previous stages");
        label(LblStageDelayAfterPrev, GbxTimingEnter, 10, 24 + 2 * kLine, u"Delay after previous (s):");
        spin(SpinEditStageAfterPrev, GbxTimingEnter, half - 120, 24 + 2 * kLine, 0, 1000, 0.1, 1);
        check(ChkSkipEnterAction, GbxTimingEnter, 10, 24 + 3 * kLine, half - 30, u"Skip the enter action");
        check(ChkLinesSyncEnter, GbxTimingEnter, 10, 24 + 4 * kLine, half - 30, u"All lines enter together");
        frame(GbxTimingDuration, half, 36, sheetWidth - half - 4, 64, u"Duration");
        label(LblStageDuration, GbxTimingDuration, 10, 24, u"Duration (s):");
        spin(SpinEditStageDuration, GbxTimingDuration, sheetWidth - half - 120, 24, 0, 1000, 0.1, 1);
        frame(GbxTimingLeave, half, 106, sheetWidth - half - 4, sheetHeight - 110, u"Leave");
        check(ChkKeepTextAfterStage, GbxTimingLeave, 10, 24, sheetWidth - half - 30, u"Keep the text after the stage");
        // Keeping the text switches the leave options off, so this click needs the enabling rules
        // besides the plain store.
        ChkKeepTextAfterStage->OnClick = [this](TComponent*) { ChkKeepTextAfterStageClick(); };
        check(ChkSkipLeaveAction, GbxTimingLeave, 10, 24 + kLine, sheetWidth - half - 30, u"Skip the leave action");
        check(ChkLinesSyncLeave, GbxTimingLeave, 10, 24 + 2 * kLine, sheetWidth - half - 30, u"All lines leave together");
        check(ChkLeaveFromBegin, GbxTimingLeave, 10, 24 + 3 * kLine, sheetWidth - half - 30,
              u"Leave from the first line");
    }
    // The defaults, once every control they enable exists.
    RdoTextAlignRelative->SetChecked(true);
    RdoTextURL->SetChecked(true);
    RdoDynamicText->SetChecked(true);
    // Hidden until LoadStageIntoEditor is given a text stage.
    PageTextParams->SetVisible(false);

    // Takes off the handlers of the list, the effect tree, the grid and the rich edit. They reach
    // into the state's records, partly through bare pointers held by the list rows, and these
    // controls can raise events while their contents are being cleared.
    FDetachStageControls.Detach = [this] {
        LbxText->OnMeasureItem = nullptr;
        LbxText->OnDrawItem = nullptr;
        LbxText->OnClick = nullptr;
        TreeTextEffect->OnChanging = nullptr;
        TreeTextEffect->OnChange = nullptr;
        lstTextEffectParams->OnStringsChange = nullptr;
        REText->OnChange = nullptr;
        REText->OnSelectionChange = nullptr;
    };

    // Made once and owned by the form; ChkDisplayOneByOneMouseUp shows this same object each time.
    FormOneByOneAlert = new TFormOneByOneAlert(this);
}

TFormInputText* TFormMain::FormInputText() {
    // Made at the first request and kept afterwards, so it still holds what was entered last time.
    // A caller has to reset its fields, as BtnAddTextClick does.
    if (!FFormInputText) {
        FFormInputText = new TFormInputText(this);
        // A text a spin edit refuses is said.
        SaySpinRanges(*FFormInputText);
    }
    return FFormInputText;
}

// ---------------------------------------------------------------- state

void TFormMain::StagesFromState() {
    // The effect tree has to be filled before a stage is loaded, because LoadStageIntoEditor
    // selects the stage's template in it.
    TextEffectTreeFromState();
    const bool loading = FEditorLoading;
    // Held while the box and the list are refilled, so that ChkDisplayOneByOneClick does not take
    // the value being loaded for a user's click. The earlier value is put back, as a wider load
    // may be under way.
    FEditorLoading = true;
    ChkDisplayOneByOne->SetChecked(FState->ChkDisplayOneByOne);
    LbxText->Items().Clear();
    // Rows follow the order of the state's vector and carry the address of their record. Deleting
    // and moving stages use one index for both, so the two have to stay in step.
    for (const std::unique_ptr<StageRecord>& stage : FState->LbxText)
        LbxText->Items().AddObject(StageItemText(*stage), stage.get());
    FEditorLoading = loading;
    // No stage is shown yet. The value stays -1 for an empty list.
    ShownStageIndex = -1;
    if (FState->LbxText.empty()) {
        HideStageEditors();
        return;
    }
    LbxText->SetItemIndex(0);
    // Kept equal to the selected row, so that a click on this first row finds its stage already
    // shown.
    ShownStageIndex = 0;
    LoadStageIntoEditor(*FState->LbxText[0]);
}

void TFormMain::StagesToState() {
    // The records are the state's own; the editor wrote every change into
    // them as it was made.
    FState->ChkDisplayOneByOne = ChkDisplayOneByOne->Checked();
}

StageRecord* TFormMain::SelectedStage() {
    // The pointer is borrowed from the state, which owns the record. It is null without a
    // selection and must not be kept past a deletion of the stage.
    const int index = LbxText->ItemIndex();
    if (index < 0 || index >= LbxText->Items().Count()) return nullptr;
    return static_cast<StageRecord*>(LbxText->Items().GetObject(index));
}

void TFormMain::AppendStage(std::unique_ptr<StageRecord> stage) {
    // Taken before the move, which empties stage. The record is on the heap, so its address holds
    // when the vector grows or its entries are swapped.
    StageRecord* record = stage.get();
    FState->LbxText.push_back(std::move(stage));
    LbxText->Items().AddObject(StageItemText(*record), record);
    // The old row is still selected here. LoadStageIntoEditor holds FEditorLoading, so the control
    // changes are not written into that earlier stage; the selection moves once the controls show
    // the new one.
    LoadStageIntoEditor(*record);
    LbxText->SetItemIndex(LbxText->Items().Count() - 1);
    ShownStageIndex = LbxText->ItemIndex();
    MarkPreviewNeeded();
}

void TFormMain::UpdateStageItem(int index) {
    // An index outside the list is ignored, so a caller can pass ItemIndex without first testing
    // for no selection.
    if (index < 0 || index >= LbxText->Items().Count()) return;
    const auto* stage = static_cast<const StageRecord*>(LbxText->Items().GetObject(index));
    if (stage) LbxText->Items().Put(index, StageItemText(*stage));
}

// ---------------------------------------------------------------- the list

void TFormMain::BtnAddTextClick() {
    // A field whose text is refused stops the command here, before the dialog opens or a stage is
    // added. The delete and move commands begin with the same test.
    if (!FieldsTaken()) return;
    TFormInputText& dialog = *FormInputText();
    // The dialog object is reused, so what the last use left in it is reset here. OK starts
    // disabled together with the empty memo.
    dialog.BtnOk->SetEnabled(false);
    dialog.MemoText->Lines().Clear();
    dialog.RdoDynamicText->SetChecked(true);
    dialog.RdoStaticText->SetChecked(false);
    dialog.SpinEditStageEnter->SetValue(0);
    dialog.SpinEditStageDuration->SetValue(1);
    dialog.RdoStaticTextClick();
    // Clears the result of the previous use, which may have been mrOk.
    dialog.ModalResult = mrNone;
    if (dialog.ShowModal() != mrOk) return;

    // Each memo line becomes a line element. The lines "Hi" and "" give one element with a run in
    // the default style and one without runs, which the parser reads back as an empty line.
    WideString xml = u"<Txt.StrFormatedText>";
    int maxWidth = 0;
    TUcStrings& lines = dialog.MemoText->Lines();
    for (int i = 0; i < lines.Count(); ++i) {
        const WideString line = lines.Get(i);
        xml += u"<Txt.StrLine>";
        if (!line.empty()) {
            // Escaped because a typed & or < would otherwise make the text ill-formed, and it
            // would no longer parse in the list or the editor.
            xml += u"<StrText format=\"default\">" + XmlEscape(line) + u"</StrText>";
            // The line as typed is measured, not its escaped form, so an & counts as one
            // character.
            maxWidth = std::max(maxWidth, MeasureTextWidth(line));
        }
        xml += u"</Txt.StrLine>";
    }
    xml += u"</Txt.StrFormatedText>";
    // The widest line goes in because the stage's horizontal adjustment starts from it.
    std::unique_ptr<StageRecord> stage = NewStageEffect(maxWidth, false);
    stage->FormattedText = xml;
    stage->EnterTime = static_cast<float>(dialog.SpinEditStageEnter->Value());
    stage->Duration = static_cast<float>(dialog.SpinEditStageDuration->Value());
    stage->StaticStage = dialog.RdoStaticText->Checked();
    stage->PictureStage = false;
    // Comes last, since the list row and the editor are both filled from the record at this
    // moment.
    AppendStage(std::move(stage));
}

void TFormMain::BtnDelTextClick() {
    if (!FieldsTaken()) return;
    const int index = LbxText->ItemIndex();
    if (index < 0 || index >= LbxText->Items().Count()) return;
    const bool loading = FEditorLoading;
    FEditorLoading = true;
    // The row goes before the record it points to, so the list does not hold an address that has
    // been freed.
    LbxText->Items().Delete(index);
    FState->LbxText.erase(FState->LbxText.begin() + index);
    FEditorLoading = loading;
    const int count = LbxText->Items().Count();
    if (count > 0) {
        // Selects the stage that moved up into the gap, or the new last one. Deleting row 2 of
        // three leaves two rows, and min(2, 1) selects row 1.
        LbxText->SetItemIndex(std::min(index, count - 1));
        LoadStageIntoEditor(*SelectedStage());
    } else {
        HideStageEditors();
    }
    ShownStageIndex = LbxText->ItemIndex();
    MarkPreviewNeeded();
}

void TFormMain::BtnUpTextClick() {
    if (!FieldsTaken()) return;
    const int index = LbxText->ItemIndex();
    // Covers the first row, which cannot go up, and -1 for no selection.
    if (index <= 0 || index >= LbxText->Items().Count()) return;
    TUcStrings& items = LbxText->Items();
    // The copy pushes the original down by one, which is why index + 1 is deleted. With rows A B C
    // and index 2, the list becomes A C B C and then A C B.
    items.InsertObject(index - 1, items.Get(index), items.GetObject(index));
    items.Delete(index + 1);
    // Swaps the owning pointers and leaves the records where they are, so the addresses held by
    // the rows stay right.
    std::swap(FState->LbxText[index - 1], FState->LbxText[index]);
    LbxText->SetItemIndex(index - 1);
    // The same stage is still shown, just in another row, so the editor is not loaded again.
    ShownStageIndex = index - 1;
    MarkPreviewNeeded();
}

void TFormMain::BtnDownTextClick() {
    if (!FieldsTaken()) return;
    const int index = LbxText->ItemIndex();
    // The last row has nowhere to go, hence the limit of Count() - 1.
    if (index < 0 || index >= LbxText->Items().Count() - 1) return;
    TUcStrings& items = LbxText->Items();
    // The copy goes behind the next row, counted while the original is still in place. With A B C
    // and index 0, the list becomes A B A C and then B A C. For the last but one row, index + 2
    // equals the count and the copy is appended.
    items.InsertObject(index + 2, items.Get(index), items.GetObject(index));
    items.Delete(index);
    std::swap(FState->LbxText[index], FState->LbxText[index + 1]);
    LbxText->SetItemIndex(index + 1);
    ShownStageIndex = index + 1;
    MarkPreviewNeeded();
}

void TFormMain::LbxTextClick() {
    const int index = LbxText->ItemIndex();
    // A click on the row already shown must not reload the editor, which would move the caret and
    // reset the text selection.
    if (index == ShownStageIndex) return;
    // Another stage is a way out of the fields, as another page is: a text
    // a field refuses keeps the list on the stage it belongs to, where it
    // is said.
    if (!FieldsTaken()) {
        LbxText->SetItemIndex(ShownStageIndex);
        return;
    }
    // Noted before loading, so the next click is compared with the row the user chose.
    ShownStageIndex = index;
    if (StageRecord* stage = SelectedStage()) LoadStageIntoEditor(*stage);
}

void TFormMain::LbxTextMeasureItem(int index, int& height) {
    // The height found here has to match what LbxTextDrawItem draws: both parse the same payload
    // and count the lines alike. A change to the line heights belongs in both.
    if (index < 0 || index >= LbxText->Items().Count()) return;
    const WideString item = LbxText->Items().Get(index);
    // The first seven characters of a row are the marker that tells pictures from texts; the rest
    // is the path or the formatted text.
    const WideString payload = item.size() > 7 ? item.substr(7) : WideString();
    // A bitmap of one pixel is enough, since the canvas serves to measure and nothing is drawn on
    // it.
    TBitmap scratch;
    scratch.SetSize(1, 1);
    TCanvas canvas(scratch);
    canvas.Font = LbxText->Font;
    int total = 0;
    if (WideSameText(item.substr(0, 7), kPictureStageMarker)) {
        total = payload.empty() ? 0 : canvas.TextExtent(payload).cy;
    } else {
        try {
            // The canvas sets glyphs one after the other, left to right: the
            // text in the order and the joined forms the movie shows.
            for (const TLine& line : ParseFormattedText(DisplayOrderText(payload))) {
                const WideString text = LineText(line);
                // An empty line would measure no useful height, so it counts as a row of 13, and
                // the drawing moves down by the same amount.
                total += text.empty() ? kListItemHeight : canvas.TextExtent(text).cy;
            }
        } catch (const EConvertError&) {
            // A text that does not parse measures one row (and says so when
            // it is shown in the editor).
        }
    }
    // At least one row of 13 plus 8 pixels of space, so an empty or unparsable text still gets 21.
    // The drawing starts 2 pixels below the top edge.
    height = std::max(total, kListItemHeight) + 8;
}

void TFormMain::LbxTextDrawItem(TCanvas& canvas, int index, const TRect& rect, TOwnerDrawState state) {
    if (index < 0 || index >= LbxText->Items().Count()) return;
    const auto* stage = static_cast<const StageRecord*>(LbxText->Items().GetObject(index));
    if (!stage) return;
    const bool selected = (state & odSelected) != 0;
    canvas.Brush.Style = BS_SOLID;
    canvas.Brush.Color = Rgb(selected ? SystemColours::clHighlight : SystemColours::clWindow);
    canvas.FillRect(rect);
    // The icon: a page with lines for a text, a framed landscape for a
    // picture.
    const int iconTop = rect.Top / 2 + rect.Bottom / 2 - 8;
    const int x = rect.Left + 4;
    canvas.Pen.Color = 0x555555;
    canvas.Pen.Width = 1;
    canvas.Brush.Color = 0xFFFFFF;
    canvas.Rectangle(x, iconTop, x + 16, iconTop + 16);
    if (stage->PictureStage) {
        canvas.Brush.Color = 0x3C9E3C;
        canvas.Polygon({{x + 2, iconTop + 13}, {x + 7, iconTop + 6}, {x + 10, iconTop + 10}, {x + 12, iconTop + 8},
                        {x + 14, iconTop + 13}});
        // Red is in the low byte, as Rgb gives it, so this is red 255, green 180 and blue 0: an
        // orange sun.
        canvas.Brush.Color = 0x00B4FF;
        canvas.Ellipse(x + 10, iconTop + 2, x + 14, iconTop + 6);
    } else {
        // Four strokes, 3 pixels apart; the last one is shorter, like the end of a paragraph.
        for (int line = 0; line < 4; ++line) {
            canvas.MoveTo(x + 3, iconTop + 4 + 3 * line);
            canvas.LineTo(x + (line == 3 ? 9 : 13), iconTop + 4 + 3 * line);
        }
    }
    canvas.Font = LbxText->Font;
    canvas.Font.Color = Rgb(selected ? SysColor(COLOR_HIGHLIGHTTEXT) : SysColor(COLOR_WINDOWTEXT));
    // No brush, so the background of the letters stays clear and the row's colour shows through,
    // selected or not.
    canvas.Brush.Style = BS_NULL;
    const WideString item = LbxText->Items().Get(index);
    const WideString payload = item.size() > 7 ? item.substr(7) : WideString();
    int y = rect.Top + 2;
    if (stage->PictureStage) {
        // A long path gives way in its folders: the file name stays.
        TRect line{rect.Left + 24, y, rect.Right - 2, rect.Bottom};
        canvas.DrawText(payload, line, DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS);
    } else {
        try {
            // The canvas sets glyphs one after the other, left to right: the
            // text in the order and the joined forms the movie shows.
            for (const TLine& line : ParseFormattedText(DisplayOrderText(payload))) {
                const WideString text = LineText(line);
                if (text.empty()) {
                    y += kListItemHeight;
                    continue;
                }
                // The list's font sets the size and the steps between lines; the run's style
                // supplies another face for the glyphs this font lacks.
                DrawStageLine(canvas, rect.Left + 24, y, line, [this](const WideString& name) { return FindFontStyle(name); });
                y += canvas.TextExtent(text).cy;
            }
        } catch (const EConvertError&) {
        }
    }
    // The text was drawn without a brush, so the solid style is put back for whatever is drawn on
    // this canvas next.
    canvas.Brush.Style = BS_SOLID;
}

// ---------------------------------------------------------------- formatted text

void TFormMain::ApplyStyleToSelection(int styleIndex) {
    if (FState->CmbFontFormat.empty()) return;
    // An index outside the list falls back to the first style, the same choice
    // RichEditToFormattedText makes for a number it does not know.
    if (styleIndex < 0 || styleIndex >= static_cast<int>(FState->CmbFontFormat.size())) styleIndex = 0;
    const FontStyleRecord& style = *FState->CmbFontFormat[static_cast<size_t>(styleIndex)];
    TTextAttributes98& attributes = REText->SelAttributes();
    // The style's place in the list travels with the characters as their style number, and
    // RichEditToFormattedText reads it back from there. The face, size and colour set below are
    // for show and are not read back into the stage.
    attributes.SetCharStyle(static_cast<int16_t>(styleIndex & 0xFF));
    attributes.SetName(UcSystem::WideToUtf8(style.FontName));
    attributes.SetSize(style.Size);
    attributes.SetColor(style.FillBeginColor);
    attributes.SetStyle(static_cast<TStyleSet98>((style.Bold ? fsBold : 0) | (style.Italic ? fsItalic : 0) |
                                                 (style.Underline ? fsUnderline : 0)));
}

void TFormMain::FormattedTextToRichEdit(const WideString& xml) {
    // Clearing, filling and styling the control raise change events. Without the flag RETextChange
    // would store a half-built text in the stage.
    TFlagSet rewriting(RichEditRewriting);
    REText->Clear();
    // The default look is set before the text goes in, so that an empty text also starts in the
    // "default" style, with its number in place.
    if (!FState->CmbFontFormat.empty()) {
        const int defaultIndex = FontStyleIndex(u"default");
        const FontStyleRecord& style = *FState->CmbFontFormat[static_cast<size_t>(defaultIndex)];
        TTextAttributes98& attributes = REText->DefAttributes();
        attributes.SetCharStyle(static_cast<int16_t>(defaultIndex & 0xFF));
        attributes.SetName(UcSystem::WideToUtf8(style.FontName));
        attributes.SetSize(style.Size);
        attributes.SetColor(style.FillBeginColor);
        attributes.SetStyle(static_cast<TStyleSet98>((style.Bold ? fsBold : 0) | (style.Italic ? fsItalic : 0) |
                                                     (style.Underline ? fsUnderline : 0)));
    }
    // Raises EConvertError for text that is not well-formed. The control is empty by then, but the
    // flag keeps that emptiness out of the record, and the callers show the error.
    const std::vector<TLine> lines = ParseFormattedText(xml);
    WideString text;
    for (size_t i = 0; i < lines.size(); ++i) {
        // One character parts two lines. The lines "ab" and "c" become ab, a return and c, so the
        // second line starts at offset 3.
        if (i > 0) text += u'\r';
        text += LineText(lines[i]);
    }
    REText->SetWideText(text);
    // Second pass: p walks the same text in UTF-16 units, selects one run after another and
    // applies its style.
    int p = 0;
    for (const TLine& line : lines) {
        for (const TRun& run : line) {
            REText->SetSelStart(p);
            REText->SetSelLength(static_cast<int>(run.Text.size()));
            ApplyStyleToSelection(FontStyleIndex(run.Style));
            p += static_cast<int>(run.Text.size());
        }
        // Steps over the return between the lines. Leaving it out would shift the styles by one
        // character per line.
        p += 1;
    }
    REText->SetSelStart(0);
    REText->SetSelLength(0);
}

WideString TFormMain::RichEditToFormattedText() {
    // A style can be read just for the selection, so this method moves the selection about and
    // puts it back at the end. Both callers hold RichEditRewriting meanwhile, or
    // RETextSelectionChange would follow these moves.
    const int caret = REText->GetSelStart(), selected = REText->GetSelLength();
    const int styleCount = static_cast<int>(FState->CmbFontFormat.size());
    auto styleAt = [&]() {
        const int style = REText->SelAttributes().GetCharStyle() & 0xFF;
        // A number beyond the style list, as foreign text may bring, counts as the first style.
        return style < styleCount ? style : 0;
    };
    WideString xml = u"<Txt.StrFormatedText>";
    int p = 0;
    // The lines at their whole length: the line list cuts each at 4,096
    // characters, and the styles of the lines after a longer one would
    // shift. A last empty line is no line, as the list counts.
    std::vector<WideString> lines;
    const WideString text = REText->GetWideText();
    for (size_t start = 0;;) {
        const size_t end = text.find(u'\r', start);
        lines.push_back(text.substr(start, end == WideString::npos ? WideString::npos : end - start));
        if (end == WideString::npos) break;
        start = end + 1;
    }
    // The loop above stores at least one line, so back() exists. "ab" followed by a return gives
    // "ab" and "", and the latter is dropped; an empty control ends up with no lines.
    if (lines.back().empty()) lines.pop_back();
    for (const WideString& line : lines) {
        const int length = static_cast<int>(line.size());
        xml += u"<Txt.StrLine>";
        if (length > 0) {
            // A line all in one style is one run.
            REText->SetSelStart(p);
            REText->SetSelLength(length);
            const int lineStyle = styleAt();
            // The bit is set when the whole selection has one style number. That saves selecting
            // the line's characters one by one.
            if (REText->SelAttributes().ConsistentAttributes() & CFM_STYLE) {
                xml += u"<StrText format=\"" + FontStyleName(lineStyle) + u"\">" + XmlEscape(line) +
                       u"</StrText>";
            } else {
                // No style has the number -1, so the first character opens a run. With styles 0,
                // 0, 1 the first two characters share a run, and the third closes it and opens
                // another.
                int open = -1;
                for (int c = 0; c < length; ++c) {
                    // Both halves of a pair are selected and written together, so a change of
                    // style cannot split a character. A lone first half at the end of the line is
                    // taken by itself.
                    const int width = IsHighSurrogate(line[static_cast<size_t>(c)]) && c + 1 < length ? 2 : 1;
                    REText->SetSelStart(p + c);
                    REText->SetSelLength(width);
                    const int style = styleAt();
                    if (style != open) {
                        if (open >= 0) xml += u"</StrText>";
                        xml += u"<StrText format=\"" + FontStyleName(style) + u"\">";
                        open = style;
                    }
                    xml += XmlEscape(line.substr(static_cast<size_t>(c), static_cast<size_t>(width)));
                    // Steps over the second half of a pair; the loop adds the other 1.
                    c += width - 1;
                }
                // The line has at least one character here, so a run is open and this end matches
                // it.
                xml += u"</StrText>";
            }
        }
        // The extra 1 is the return after the line, as in FormattedTextToRichEdit.
        p += length + 1;
        xml += u"</Txt.StrLine>";
    }
    xml += u"</Txt.StrFormatedText>";
    REText->SetSelStart(caret);
    REText->SetSelLength(selected);
    return xml;
}

void TFormMain::WriteStageText(const WideString& xml) {
    const int index = LbxText->ItemIndex();
    StageRecord* stage = SelectedStage();
    // The rich edit has no place in a picture stage, so a late change of it must not reach one.
    if (!stage || stage->PictureStage) return;
    stage->FormattedText = xml;
    // The row's text is rebuilt along with the record, as the list measures and draws from the
    // row. Marking the preview is left to the callers.
    LbxText->Items().Put(index, kTextStageMarker + xml);
}

void TFormMain::RETextChange() {
    // Changes made while a stage is loaded or the text is rewritten are the program's own and must
    // not be stored as edits.
    if (FEditorLoading || RichEditRewriting) return;
    const bool rewriting = RichEditRewriting;
    // The three steps below change formats and move the selection, which would call this handler
    // again.
    RichEditRewriting = true;
    WideString xml;
    try {
        // The order matters: foreign paragraph formats go first, then the text is read into xml,
        // and that result tells ShowRunsInTheirStyles which style each run should show.
        DropParagraphFormats();
        xml = RichEditToFormattedText();
        ShowRunsInTheirStyles(xml);
    } catch (...) {
        // Put back before the exception goes on; with the flag stuck, later typing would no longer
        // reach the stage.
        RichEditRewriting = rewriting;
        throw;
    }
    RichEditRewriting = rewriting;
    WriteStageText(xml);
    MarkPreviewNeeded();
}

// Pasted or dropped text comes with the look it had where it came from
// (another face, size, colour, effects), while the stage keeps of each run
// only its font style: a run that does not look as its style does takes
// its style's look, so that the editor shows the text as the stage keeps
// it. Typed text takes the look of where it is typed, and stays.
void TFormMain::ShowRunsInTheirStyles(const WideString& xml) {
    // Without styles there is no look to compare with or to apply.
    if (FState->CmbFontFormat.empty()) return;
    const int caret = REText->GetSelStart(), selected = REText->GetSelLength();
    // This refers to the attributes of the current selection, so what it reports changes with each
    // move of the selection inside show.
    TTextAttributes98& look = REText->SelAttributes();
    // What a style's look is made of, and the effects no style has.
    constexpr uint32_t kLook = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BACKCOLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE |
                               CFM_UNDERLINETYPE | CFM_STRIKEOUT | CFM_SUBSCRIPT | CFM_OFFSET;
    constexpr uint32_t kNoStyleHas = CFE_STRIKEOUT | CFE_SUBSCRIPT | CFE_SUPERSCRIPT | CFE_SMALLCAPS | CFE_ALLCAPS |
                                     CFE_HIDDEN | CFE_OUTLINE | CFE_SHADOW | CFE_EMBOSS | CFE_IMPRINT;
    auto show = [&](int start, int length, int index) {
        const FontStyleRecord& style = *FState->CmbFontFormat[static_cast<size_t>(index)];
        REText->SetSelStart(start);
        REText->SetSelLength(length);
        CHARFORMAT2W now;
        look.GetCharFormat(now);
        // A mask bit is set where the whole run agrees, so a run with mixed sizes or colours fails
        // this first test and is restyled, even if part of it looks right.
        const bool styled = (now.dwMask & kLook) == kLook && (now.dwEffects & kNoStyleHas) == 0 &&
                            (now.dwEffects & CFE_AUTOBACKCOLOR) && now.yOffset == 0 &&
                            look.GetName() == UcSystem::WideToUtf8(style.FontName) && look.GetSize() == style.Size &&
                            ColorToRGB(look.GetColor()) == ColorToRGB(style.FillBeginColor) &&
                            look.GetBold() == style.Bold && look.GetItalic() == style.Italic &&
                            look.GetUnderlineType() == (style.Underline ? 1 : 0);
        if (!styled) {
            CHARFORMAT2W plain;
            // The mask names what is to be set and the effects give the values. Effects named here
            // but left out of dwEffects are switched off, and the background goes back to
            // automatic.
            plain.dwMask = kNoStyleHas | CFM_BACKCOLOR | CFM_OFFSET | CFM_SPACING | CFM_UNDERLINETYPE;
            plain.dwEffects = CFE_AUTOBACKCOLOR;
            look.SetCharFormat(plain);
            // Comes after the cleaning, which also resets the underline type; the other way round
            // an underlined style would lose its line.
            ApplyStyleToSelection(index);
        }
    };
    int p = 0;
    // The offsets hold because xml was read from this same text just before. Changing the text in
    // between would put the styles on the wrong characters.
    for (const TLine& line : ParseFormattedText(xml)) {
        for (const TRun& run : line) {
            const int length = static_cast<int>(run.Text.size());
            show(p, length, FontStyleIndex(run.Style));
            p += length;
        }
        p += 1;
    }
    REText->SetSelStart(caret);
    REText->SetSelLength(selected);
}

// A stage's text is lines of runs in font styles, with no format of a
// paragraph's own (alignment, indents, numbering, tab stops): those that
// pasted or dropped rich text brings go at once, so that the editor shows
// the text as the stage keeps it.
void TFormMain::DropParagraphFormats() {
    constexpr uint32_t kKept = PFM_ALIGNMENT | PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET | PFM_NUMBERING | PFM_TABSTOPS;
    const int caret = REText->GetSelStart(), selected = REText->GetSelLength();
    // Paragraph formats are read and set for the selection, so the whole text is selected and the
    // user's caret is put back afterwards.
    REText->SelectAll();
    TParaAttributes98& paragraphs = REText->Paragraph();
    const PARAFORMAT2 now = paragraphs.GetParaFormat();
    // The mask lacks the bit of a property in which the paragraphs differ, so one foreign
    // paragraph among plain ones is enough to reset them. An alignment of 0 is accepted as left.
    const bool plain = (now.dwMask & kKept) == kKept && (now.wAlignment == 0 || now.wAlignment == PFA_LEFT) &&
                       now.dxStartIndent == 0 && now.dxRightIndent == 0 && now.dxOffset == 0 && now.wNumbering == 0 &&
                       now.cTabCount == 0;
    if (!plain) {
        PARAFORMAT2 format;
        // Just the properties named in the mask are set; other paragraph properties are left as
        // they are.
        format.dwMask = kKept;
        format.wAlignment = PFA_LEFT;
        paragraphs.SetParaFormat(format);
    }
    REText->SetSelStart(caret);
    REText->SetSelLength(selected);
}

void TFormMain::RETextSelectionChange() {
    if (FEditorLoading || RichEditRewriting) return;
    const int style = REText->SelAttributes().GetCharStyle() & 0xFF;
    const int index = FontStyleIndex(FontStyleName(style));
    {
        // Moving the combo to the caret's style must not look like a choice of the user's; the
        // combo's handler tests this flag.
        TFlagSet setting(FSettingStyleList);
        if (CmbFontFormat) CmbFontFormat->SetItemIndex(index);
    }
    // The callback is optional, hence the test.
    if (OnCaretStyle) OnCaretStyle(index);
}

void TFormMain::CmbFontFormatChange(const WideString& styleName) {
    // With just a caret there is no text to restyle, so the choice in the combo leaves the stage
    // unchanged.
    if (FEditorLoading || REText->GetSelLength() == 0) return;
    WideString xml;
    {
        // Held from the restyling to the end of the reading, so that RETextChange does not store
        // the same text a second time. The block ends before the preview is marked.
        TFlagSet rewriting(RichEditRewriting);
        ApplyStyleToSelection(FontStyleIndex(styleName));
        xml = RichEditToFormattedText();
        WriteStageText(xml);
    }
    MarkPreviewNeeded();
}

int TFormMain::MeasureTextWidth(const WideString& text) {
    // With an empty style list the width is measured in a default-made style, so the caller still
    // gets a number.
    FontStyleRecord fallback;
    const FontStyleRecord* style = &fallback;
    if (!FState->CmbFontFormat.empty())
        style = FState->CmbFontFormat[static_cast<size_t>(FontStyleIndex(u"default"))].get();
    return MeasureStyleTextWidth(*style, text);
}

// ---------------------------------------------------------------- the editor

WideString TFormMain::FirstTemplateTheme(bool picture) {
    TEffectTemplateNode* node = (picture ? FState->TreeImageEffect : FState->TreeTextEffect).First();
    // An empty tree, or a first node without an effect, gives an empty string. NewStageEffect
    // takes an empty name as having no template to read.
    return node && node->Effect ? node->Effect->ThemeName : WideString();
}

WideString TFormMain::FirstTemplateName(bool picture) {
    TEffectTemplateNode* node = (picture ? FState->TreeImageEffect : FState->TreeTextEffect).First();
    return node && node->Effect ? node->Effect->TemplateName : WideString();
}

std::unique_ptr<StageRecord> TFormMain::NewStageEffect(int maxLineWidth, bool picture) {
    auto stage = std::make_unique<StageRecord>();
    const WideString theme = FirstTemplateTheme(picture), name = FirstTemplateName(picture);
    std::unique_ptr<EffectRecord> effect;
    // The parameters come from the first source that gives them: the template's folder on disk,
    // then a copy of the scanned record, and at last an empty record. The stage therefore gets an
    // effect in each of these cases.
    if (!name.empty()) {
        const WideString path =
            GetProgramFolder() + EffectFolderName(picture ? ekImage : ekText) + u"/" + theme + u"/" + name;
        try {
            ReadParamsDefine(path, effect);
        } catch (const std::exception&) {
            // The template went since the scan: its scanned parameters serve.
        }
        if (!effect) {
            const TEffectTemplateNode* node = (picture ? FState->TreeImageEffect : FState->TreeTextEffect).Find(theme, name);
            // A copy, since the stage owns its effect: changing its parameters must leave the
            // template's record as it is.
            if (node && node->Effect) effect = ::CopyEffectRecord(*node->Effect);
        }
    }
    if (!effect) effect = std::make_unique<EffectRecord>();
    // The names are set whichever source was used, because LoadStageIntoEditor finds the template
    // in the tree by them.
    effect->ThemeName = theme;
    effect->TemplateName = name;
    stage->Effect = std::move(effect);
    // Moves the text left by half its widest line. A width of 300 gives -150, and 301 gives -150
    // too, as the division drops the half.
    stage->HorzAdjust = -maxLineWidth / 2;
    return stage;
}

void TFormMain::LoadStageIntoEditor(StageRecord& stage) {
    // Held until the method returns. The controls are filled one after another, and
    // UpdateTextOption copies them together, so without the flag the first change would write the
    // previous stage's values into this one.
    TFlagSet loading(FEditorLoading);
    PageTextParams->SetVisible(!stage.PictureStage);
    PageImageParams->SetVisible(stage.PictureStage);
    if (stage.PictureStage) {
        LoadPictureStageIntoEditor(stage);
        return;
    }
    // The text area's colour: the movie's when asked for, and also when the
    // text is too light to read on white (a dark grey when the movie's own
    // background is light or transparent).
    TColor area = RGBColor(0xFF, 0xFF, 0xFF);
    const bool light = TextIsLight(stage.FormattedText, FState->CmbFontFormat);
    if (ChkSetTextAreaBgColor->Checked() || light) {
        if (FState->RdoSolidColor) area = FState->ColorBgColorSolid;
        else if (FState->RdoGradientColor) area = FState->ColorBgGradientStart;
        if (light && Brightness(area) >= 128) area = RGBColor(0x50, 0x50, 0x50);
    }
    REText->SendToWindow(EM_SETBKGNDCOLOR, 0, static_cast<intptr_t>(Rgb(area)));
    // The effect: its template selected in the tree, the grid showing the
    // stage's own parameters (also those of a template not installed here).
    if (stage.Effect) {
        // A template not installed here has no node: none is selected, and
        // any node chosen then is another effect than the one shown.
        SelectEffectNode(*TreeTextEffect, stage.Effect->ThemeName, stage.Effect->TemplateName);
        // ChooseTextEffect compares with these two names. Choosing the shown effect again then
        // changes nothing, and the stage keeps the parameters the user has set.
        FShownEffectTheme = stage.Effect->ThemeName;
        FShownEffectTemplate = stage.Effect->TemplateName;
        ShowTextEffect(*stage.Effect);
    } else {
        TakeParamsGridValues(*lstTextEffectParams, nullptr, FTextGridFilling);
    }
    try {
        FormattedTextToRichEdit(stage.FormattedText);
    } catch (const std::exception& error) {
        // The loading goes on after the message, so the other controls still show this stage. The
        // record keeps its text, as the rich edit's events are not stored now.
        Application().ShowException(error);
    }
    REText->SetSelStart(1);
    REText->SetSelLength(0);
    RdoTextAlignRelative->SetChecked(stage.AlignRelative);
    RdoTextAlignAbsolute->SetChecked(!stage.AlignRelative);
    CmbHorzAlign->SetItemIndex(stage.HorzAlign);
    SpinEditHorzAdjust->SetValue(stage.HorzAdjust);
    CmbVertAlign->SetItemIndex(stage.VertAlign);
    SpinEditVertAdjust->SetValue(stage.VertAdjust);
    SpinEditAlignLeft->SetValue(stage.AlignLeft);
    SpinEditAlignTop->SetValue(stage.AlignTop);
    SpinEditTextRotation->SetValue(stage.TextRotation);
    SetSpin(EditLineSpace, UpDownLineSpace, stage.LineSpace);
    CmbLineAlign->SetItemIndex(stage.LineAlign);
    RdoStaticText->SetChecked(stage.StaticStage);
    RdoDynamicText->SetChecked(!stage.StaticStage);
    SpinEditStageEnter->SetValue(stage.EnterTime);
    ChkRemovePreviousStages->SetChecked(stage.RemovePrevious);
    SpinEditStageAfterPrev->SetValue(stage.DelayAfterPrevious);
    ChkSkipEnterAction->SetChecked(stage.SkipEnterAction);
    ChkLinesSyncEnter->SetChecked(stage.LinesSyncEnter);
    SpinEditStageDuration->SetValue(stage.Duration);
    ChkSkipLeaveAction->SetChecked(stage.SkipLeaveAction);
    ChkLinesSyncLeave->SetChecked(stage.LinesSyncLeave);
    ChkLeaveFromBegin->SetChecked(stage.LeaveFromBeginning);
    ChkKeepTextAfterStage->SetChecked(stage.KeepText);
    ChkURLReplay->SetChecked(stage.UrlReplays);
    ChkURL->SetChecked(stage.HasUrl);
    // Kind 1 is the clickTAG variable; any other number is shown as a plain address.
    // UpdateTextOption writes back 1 or 0.
    RdoTextClickTAG->SetChecked(stage.UrlKind == 1);
    RdoTextURL->SetChecked(stage.UrlKind != 1);
    EditTextURL->SetText(stage.UrlAddress);
    CmbTextURLTarget->SetText(stage.UrlTarget);
    // Comes last because it reads the controls filled above and not the record.
    ApplyTextEnablingRules();
}

void TFormMain::HideStageEditors() {
    PageTextParams->SetVisible(false);
    PageImageParams->SetVisible(false);
}

void TFormMain::ApplyTextEnablingRules() {
    // The rules look at the controls alone and change no value: a disabled field keeps its number,
    // which UpdateTextOption still stores. They can be run again at any time with the same result.
    const bool relative = RdoTextAlignRelative->Checked();
    for (TControl* c : std::initializer_list<TControl*>{LblHorzAlign, CmbHorzAlign, LblVertAlign, CmbVertAlign,
                                                        LblHorzAdjust, SpinEditHorzAdjust, LblVertAdjust,
                                                        SpinEditVertAdjust})
        c->SetEnabled(relative);
    for (TControl* c : std::initializer_list<TControl*>{LblAlignLeft, SpinEditAlignLeft, LblAlignTop, SpinEditAlignTop})
        c->SetEnabled(!relative);
    const bool url = ChkURL->Checked();
    for (TControl* c : std::initializer_list<TControl*>{GbxTextURL, RdoTextURL, RdoTextClickTAG, LblTextURLTarget,
                                                        CmbTextURLTarget})
        c->SetEnabled(url);
    // The address needs both: the link switched on and the plain address chosen over the clickTAG
    // variable.
    EditTextURL->SetEnabled(url && RdoTextURL->Checked());
    const bool dynamic = RdoDynamicText->Checked();
    const bool oneByOne = ChkDisplayOneByOne->Checked();
    for (TControl* c : std::initializer_list<TControl*>{GbxTimingEnter, ChkSkipEnterAction, ChkLinesSyncEnter,
                                                        GbxTimingDuration, LblStageDuration, SpinEditStageDuration,
                                                        GbxTimingLeave, ChkKeepTextAfterStage})
        c->SetEnabled(dynamic);
    // One by one swaps the two ways of timing. For dynamic text with the box checked, the enter
    // time is off while the delay after the previous stage and the removal of earlier stages are
    // on; unchecked, it is the reverse.
    for (TControl* c : std::initializer_list<TControl*>{LblStageEnter, SpinEditStageEnter})
        c->SetEnabled(dynamic && !oneByOne);
    for (TControl* c : std::initializer_list<TControl*>{ChkRemovePreviousStages, LblStageDelayAfterPrev,
                                                        SpinEditStageAfterPrev})
        c->SetEnabled(dynamic && oneByOne);
    // A text that stays after its stage does not leave, so the leave options need dynamic text and
    // the keep box unchecked.
    for (TControl* c : std::initializer_list<TControl*>{ChkSkipLeaveAction, ChkLinesSyncLeave, ChkLeaveFromBegin})
        c->SetEnabled(dynamic && !ChkKeepTextAfterStage->Checked());
}

void TFormMain::UpdateTextOption() {
    // The loading flag stops the program's own changes. The count covers the time while the page
    // is being built, when some controls read below may not exist yet.
    if (FEditorLoading || LbxText->Items().Count() == 0) return;
    StageRecord* stage = SelectedStage();
    if (!stage) return;
    if (stage->PictureStage) {
        // The list holds both kinds of stage, and the controls read below are the text stage's.
        UpdatePictureOption();
        return;
    }
    // The whole set of controls is stored at each change, whichever one raised it. That is right
    // as long as the controls show this very stage, which LoadStageIntoEditor sees to.
    StageRecord& s = *stage;
    s.AlignRelative = RdoTextAlignRelative->Checked();
    s.HorzAlign = CmbHorzAlign->ItemIndex();
    // Spin edits give a double even without decimals, so the value is rounded and not cut.
    s.HorzAdjust = Rounded(SpinEditHorzAdjust->Value());
    s.VertAlign = CmbVertAlign->ItemIndex();
    s.VertAdjust = Rounded(SpinEditVertAdjust->Value());
    s.AlignLeft = Rounded(SpinEditAlignLeft->Value());
    s.AlignTop = Rounded(SpinEditAlignTop->Value());
    s.TextRotation = Rounded(SpinEditTextRotation->Value());
    s.LineSpace = static_cast<uint16_t>(SpinValue(EditLineSpace, UpDownLineSpace));
    s.LineAlign = CmbLineAlign->ItemIndex();
    s.StaticStage = RdoStaticText->Checked();
    s.EnterTime = static_cast<float>(SpinEditStageEnter->Value());
    s.RemovePrevious = ChkRemovePreviousStages->Checked();
    s.DelayAfterPrevious = static_cast<float>(SpinEditStageAfterPrev->Value());
    s.SkipEnterAction = ChkSkipEnterAction->Checked();
    s.LinesSyncEnter = ChkLinesSyncEnter->Checked();
    s.Duration = static_cast<float>(SpinEditStageDuration->Value());
    s.SkipLeaveAction = ChkSkipLeaveAction->Checked();
    s.LinesSyncLeave = ChkLinesSyncLeave->Checked();
    s.LeaveFromBeginning = ChkLeaveFromBegin->Checked();
    s.KeepText = ChkKeepTextAfterStage->Checked();
    s.UrlReplays = ChkURLReplay->Checked();
    s.HasUrl = ChkURL->Checked();
    s.UrlKind = RdoTextClickTAG->Checked() ? 1 : 0;
    s.UrlAddress = Cut254(EditTextURL->Text());
    s.UrlTarget = Cut254(CmbTextURLTarget->Text());
    MarkPreviewNeeded();
}

void TFormMain::RdoTextAlignAbsoluteClick() {
    // The placement is stored first, then the fields of the other way of placing are disabled.
    UpdateTextOption();
    ApplyTextEnablingRules();
}

void TFormMain::RdoStaticTextClick() {
    UpdateTextOption();
    ApplyTextEnablingRules();
}

void TFormMain::ChkURLClick() {
    UpdateTextOption();
    ApplyTextEnablingRules();
}

void TFormMain::RdoTextURLClick() {
    UpdateTextOption();
    ApplyTextEnablingRules();
}

void TFormMain::ChkKeepTextAfterStageClick() {
    ApplyTextEnablingRules();
    UpdateTextOption();
}

void TFormMain::ChkDisplayOneByOneClick() {
    ApplyTextEnablingRules();
    // This setting belongs to the project and not to one stage, so it goes straight to the state,
    // unless a load is just setting the box.
    if (!FEditorLoading && !ProjectLoading) FState->ChkDisplayOneByOne = ChkDisplayOneByOne->Checked();
    UpdateTextOption();
    // UpdateTextOption returns early when no stage is selected, so the preview is marked here as
    // well.
    if (!FEditorLoading && !ProjectLoading) MarkPreviewNeeded();
}

void TFormMain::ChkDisplayOneByOneMouseUp() {
    // The alert is for the user switching the option on; neither a load nor switching it off shows
    // it.
    if (FEditorLoading || ProjectLoading || !ChkDisplayOneByOne->Checked()) return;
    FormOneByOneAlert->ModalResult = mrNone;
    FormOneByOneAlert->ShowModal();
}

void TFormMain::ChkSetTextAreaBgColorClick() {
    if (StageRecord* stage = SelectedStage()) LoadStageIntoEditor(*stage);
}

// ---------------------------------------------------------------- effects

void TFormMain::RecaptionEffects() {
    for (TTreeView* tree : {TreeBg, TreeImageEffect, TreeTextEffect})
        if (tree) TranslateEffectTree(*tree);
    if (ListViewBgEffectMultiple) {
        const std::vector<TBgEffectItem>& items = FState->ListViewBgEffectMultiple;
        // Bounded by both the state's effects and the rows on screen, so a list not yet filled to
        // match is not read past its end.
        for (size_t i = 0; i < items.size() && i < static_cast<size_t>(ListViewBgEffectMultiple->Items().Count()); ++i) {
            TUcListItem* item = ListViewBgEffectMultiple->Items().Item(static_cast<int>(i));
            item->SetCaption(EffectDisplayName(items[i].Template));
            if (item->SubItems().GetCount() > 0) item->SubItems().Put(0, EffectDisplayName(items[i].Theme));
        }
    }
    // The grids show the same parameters, captioned anew.
    if (lstBgParams) ShowSelectedBgEffect();
    if (lstImageEffectParams)
        if (EffectRecord* effect = ShownImageEffect()) ShowImageEffect(*effect);
    if (lstTextEffectParams) {
        if (EffectRecord* effect = ShownTextEffect()) {
            // Refilling the grid with new captions is no edit, so lstTextEffectParamsStringsChange
            // must not take its values.
            TFlagSet loading(FEditorLoading);
            ShowTextEffect(*effect);
        }
    }
}


void TFormMain::ShowTextEffect(const EffectRecord& effect) {
    // The caption shows the translated name; the record keeps the template's own name, by which it
    // is found.
    LblTextEffectParams->SetCaption(EffectDisplayName(effect.TemplateName) + u" - " + LangText(u"Parameters:"));
    // The filling flag goes along so that lstTextEffectParamsStringsChange can tell a refill from
    // typing.
    FillParamsGrid(*lstTextEffectParams, effect, FTextGridFilling);
}

void TFormMain::TextEffectTreeFromState() {
    TFlagSet loading(FEditorLoading);
    FillEffectTreeView(*TreeTextEffect, FState->TreeTextEffect);
    // Cleared first, so that names from an earlier tree do not remain when the new one has no
    // template selected.
    FShownEffectTheme.clear();
    FShownEffectTemplate.clear();
    // Templates are the nodes with a parent and carry an effect record as data; a theme is a root
    // and has none to show.
    if (TTreeNode* node = TreeTextEffect->Selected(); node && node->Parent()) {
        const auto* effect = node->DataAs<EffectRecord>();
        FShownEffectTheme = effect->ThemeName;
        FShownEffectTemplate = effect->TemplateName;
        ShowTextEffect(*effect);
    } else {
        // An empty record leaves the grid without the parameters of the effect shown before.
        FillParamsGrid(*lstTextEffectParams, EffectRecord{}, FTextGridFilling);
    }
}

void TFormMain::TreeTextEffectChanging(TTreeNode* node, bool& allowChange) {
    if (!node) {
        // Nothing is to be selected any more, so the theme being left gets image 3, the one for
        // themes without the selection.
        if (TTreeNode* old = TreeTextEffect->Selected(); old && old->Parent()) old->Parent()->SetImageIndex(3);
        return;
    }
    // A theme is no effect; another effect is a way out of the fields, and
    // a text the grid refuses keeps the effect it belongs to.
    if (!node->Parent() || (!FEditorLoading && !FieldsTaken())) {
        allowChange = false;
        return;
    }
    // The old theme is reset before the new one is marked. When both templates are in the same
    // theme, the second step wins and it ends with image 2.
    if (TTreeNode* old = TreeTextEffect->Selected(); old && old->Parent()) old->Parent()->SetImageIndex(3);
    node->Parent()->SetImageIndex(2);
}

void TFormMain::TreeTextEffectChange(TTreeNode* node) {
    // Selections made while loading just follow the stage and must not give it a fresh effect.
    if (FEditorLoading || !node || !node->Parent() || !node->Data) return;
    const auto* effect = node->DataAs<EffectRecord>();
    ChooseTextEffect(effect->ThemeName, effect->TemplateName);
}

void TFormMain::lstTextEffectParamsStringsChange() {
    if (FTextGridFilling || FEditorLoading) return;
    // The preview is marked just when the grid reports that it took something over.
    if (TakeParamsGridValues(*lstTextEffectParams, ShownTextEffect(), FTextGridFilling)) MarkPreviewNeeded();
}

void TFormMain::lstTextEffectParamsEditButtonClick() { EditGridRowColor(*lstTextEffectParams, ShownTextEffect()); }

void TFormMain::BtnExpandTreeTextEffectClick() { TreeTextEffect->FullExpand(); }

void TFormMain::BtnCollapseTreeTextEffectClick() {
    TTreeNode* selected = TreeTextEffect->Selected();
    // The theme of the selection stays open, so the selected template remains in sight. If a theme
    // itself is selected, it is that one.
    TTreeNode* theme = selected ? (selected->Parent() ? selected->Parent() : selected) : nullptr;
    for (int i = 0; i < TreeTextEffect->Items().RootCount(); ++i) {
        TTreeNode* root = TreeTextEffect->Items().Root(i);
        if (root != theme) root->Collapse(true);
    }
}

void TFormMain::ChooseTextEffect(const WideString& theme, const WideString& templateName) {
    if (FEditorLoading) return;
    // Going on with the same effect would replace the stage's parameters by a fresh copy of the
    // template's.
    if (WideSameText(theme, FShownEffectTheme) && WideSameText(templateName, FShownEffectTemplate)) return;
    TEffectTemplateNode* node = FState->TreeTextEffect.Find(theme, templateName);
    if (!node || !node->Effect) return;
    // Set before the tree selection below. Selecting the node can come back here through
    // TreeTextEffectChange, and the comparison above then ends that second call.
    FShownEffectTheme = theme;
    FShownEffectTemplate = templateName;
    // The tree shows the choice (choosing there came here already).
    for (int i = 0; i < TreeTextEffect->Items().Count(); ++i) {
        TTreeNode* item = TreeTextEffect->Items()[i];
        // Compared by the record's address, since the captions in the tree are translated and need
        // not match the names.
        if (item->Parent() && item->Data == node->Effect.get()) {
            if (!item->Selected()) TreeTextEffect->SetSelected(item);
            break;
        }
    }
    StageRecord* stage = SelectedStage();
    // A picture stage takes no text effect; the choice then stays in the tree and the stage is
    // untouched.
    if (stage && stage->PictureStage) return;
    if (!stage) {
        ShowTextEffect(*node->Effect);
    } else {
        // The stage gets its own copy in place of its former effect, so pointers to the old
        // record, such as one from ShownTextEffect, are no longer valid.
        stage->Effect = ::CopyEffectRecord(*node->Effect);
        ShowTextEffect(*stage->Effect);
    }
    MarkPreviewNeeded();
}

EffectRecord* TFormMain::ShownTextEffect() {
    // The pointer is borrowed, and null for a picture stage. Without a stage it is the template's
    // own record in the state, so the grid then edits the template itself.
    if (StageRecord* stage = SelectedStage()) return stage->PictureStage ? nullptr : stage->Effect.get();
    TEffectTemplateNode* node = FState->TreeTextEffect.Find(FShownEffectTheme, FShownEffectTemplate);
    return node ? node->Effect.get() : nullptr;
}

bool TFormMain::SetTextEffectParam(const WideString& caption, const WideString& value) {
    // False while loading, without an effect, or when StoreEffectParam reports false. The grid and
    // the preview are not touched here.
    if (FEditorLoading) return false;
    EffectRecord* effect = ShownTextEffect();
    return effect && StoreEffectParam(*effect, caption, value);
}
