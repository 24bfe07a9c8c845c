// The "Background" and "Effect" pages: the colour behind the movie (none,
// solid or a gradient), the pictures and SWF files laid on it with their
// placement, and the background effects chosen in the template tree with
// their parameters.
//
// The pages keep the project state in step as the user works: the picture
// list and the effect list change the state's vectors together with their
// rows, so the rows and the records always match one to one.
#include <algorithm>
#include <cmath>

#include "app/app_utils.h"
#include "app/program/params_grid.h"
#include "app/program/form_main.h"
#include "app/program/form_clipart.h"
#include "app/program/form_select_image.h"
#include "app/program/languages.h"
#include "controls/ucsystem.h"
#include "controls/ucsysutils.h"
#include "platform/ui/application.h"
#include "platform/mathutil.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/valedit.h"

namespace {

// The page's design (the pages are 611 x 536).
constexpr int kBgPageWidth = 611;
// Rows step by 32 while the fields are 26 high, which leaves a gap of 6 between one field and the
// next.
constexpr int kBgLine = 32;
constexpr int kBgEditHeight = 26;

// Null entries are skipped, so a list may name a control that has not been made yet.
void EnableControls(std::initializer_list<TControl*> controls, bool on) {
    for (TControl* control : controls)
        if (control) control->SetEnabled(on);
}

// The cast alone would cut toward zero and turn 99.7 into 99, so the value is rounded first.
int RoundedValue(TBMSpinEdit* spin) { return static_cast<int>(RoundHalfEven(spin->Value())); }

// Makes item the one selected row of its list.
void SelectRow(TUcListItem* item) {
    // The other rows are deselected first, so the item ends as the single selected row even in a
    // list that allows several. The item must already stand in a list, with its Data set, because
    // selecting it can run the list's selection handler.
    TUcListItems& items = item->ListView().Items();
    for (int i = 0; i < items.Count(); ++i)
        if (items.Item(i) != item && items.Item(i)->Selected()) items.Item(i)->SetSelected(false);
    item->SetSelected(true);
}

// Moves element from to to in a vector.
template <class T>
void MoveElement(std::vector<T>& items, int from, int to) {
    // The element is taken out before it goes back in, so to is its index in the finished vector.
    // With A, B, C, from 0 and to 1, the erase leaves B, C and the insert gives B, A, C. Elements
    // are only moved, so this also works for a vector of owning pointers.
    T moved = std::move(items[static_cast<size_t>(from)]);
    items.erase(items.begin() + from);
    items.insert(items.begin() + to, std::move(moved));
}

// Moves the selected row of a list view one place up (-1) or down (+1): a
// new row at the target takes a copy of the selected one (caption, sub-items
// and data) and the old row goes. Returns the old and the new index, or
// nothing (-1) at either end and without a selection.
std::pair<int, int> MoveListRow(TUcListView* list, int step) {
    TUcListItem* selected = list->Selected();
    if (!selected) return {-1, -1};
    const int index = selected->Index();
    const int count = list->Items().Count();
    // At either end nothing has been touched yet, so callers can take a negative index as a sign
    // to leave the state's vector alone.
    if ((step < 0 && index == 0) || (step > 0 && index + 1 >= count)) return {-1, -1};
    // Caption, sub-items and data are copied into locals before the insert, since the new row
    // shifts the old one and the old one is deleted afterwards.
    const WideString caption = selected->Caption();
    std::vector<WideString> subItems;
    for (int i = 0; i < selected->SubItems().GetCount(); ++i) subItems.push_back(selected->SubItems().Get(i));
    void* data = selected->Data;
    // The old row still stands while the new one goes in, so moving down needs index + 2 to land
    // behind the next row. From row 0 of A, B, C the copy goes in at 2, giving A, B, A, C. The end
    // test above keeps index + 2 within the row count, where it means appending.
    TUcListItem* inserted = list->Items().Insert(step < 0 ? index - 1 : index + 2);
    inserted->SetCaption(caption);
    for (const WideString& text : subItems) inserted->SubItems().Add(text);
    inserted->Data = data;
    // A copy placed above the old row has pushed that row to index + 1; a copy placed below leaves
    // it at index. Moving C up in A, B, C gives A, C, B, C, and the row to delete is 3, not 2.
    list->Items().Delete(inserted->Index() < index ? index + 1 : index);
    SelectRow(inserted);
    // The new index is read after the delete, so it is the final place that MoveElement expects
    // for the matching record.
    return {index, inserted->Index()};
}

}  // namespace

// ---------------------------------------------------------------- building

void TFormMain::BuildBackgroundPages() {
    // In these helpers the outer parameter is a reference to the form's member, which the helper
    // fills. The inner lambda captures it by value and so holds the control's pointer itself,
    // which stays usable for later caption changes after the helper has returned.
    auto frame = [this](TFramePanel*& box, TWinControl* parent, int left, int top, int width, int height,
                        const WideString& caption) {
        box = new TFramePanel(this);
        box->SetBounds(left, top, width, height);
        box->SetParent(parent);
        Caption(caption, [box](const WideString& text) { box->SetCaption(text); });
    };
    auto label = [this](TUcLabel*& l, TWinControl* parent, int left, int top, const WideString& caption) {
        l = new TUcLabel(this);
        // Callers pass the top of the row; the 5 extra pixels lower the text against the taller
        // field beside it.
        l->SetBounds(left, top + 5, 10, 10);
        l->SetParent(parent);
        Caption(caption, [l](const WideString& text) { l->SetCaption(text); });
    };
    auto radio = [this](TUcRadioButton*& r, TWinControl* parent, int left, int top, int width,
                        const WideString& caption) {
        r = new TUcRadioButton(this);
        r->SetBounds(left, top, width, kBgEditHeight);
        r->SetParent(parent);
        Caption(caption, [r](const WideString& text) { r->SetCaption(text); });
        // The three radio buttons share one handler. It reads the state of the buttons itself, so
        // it does not matter which of them was clicked.
        r->OnClick = [this](TComponent*) { RdoTransparentClick(); };
    };
    auto check = [this](TUcCheckBox*& c, TWinControl* parent, int left, int top, int width, const WideString& caption) {
        c = new TUcCheckBox(this);
        c->SetBounds(left, top, width, kBgEditHeight);
        c->SetParent(parent);
        Caption(caption, [c](const WideString& text) { c->SetCaption(text); });
    };
    auto colour = [this](TColorButton*& b, TWinControl* parent, int left, int top) {
        b = new TColorButton(this);
        b->SetBounds(left, top, 60, kBgEditHeight);
        b->SetParent(parent);
    };
    // A gaugeMax of 0 leaves the gauge range unset. Otherwise the gauge can cover less than the
    // field accepts: the radius takes values up to 1000 while its gauge ends at 500. The range is
    // set before the value, and callers attach OnChange afterwards, so the starting value does not
    // reach their handlers.
    auto spin = [this](TBMSpinEdit*& s, TWinControl* parent, int left, int top, int width, double min, double max,
                       double gaugeMax, double value) {
        s = new TBMSpinEdit(this);
        s->SetBounds(left, top, width, kBgEditHeight);
        s->SetParent(parent);
        s->SetPrecision(0);
        s->SetMinValue(min);
        s->SetMaxValue(max);
        if (gaugeMax > 0) {
            s->SetGaugeMinValue(min);
            s->SetGaugeMaxValue(gaugeMax);
        }
        s->SetValue(value);
    };
    auto button = [this](TUcButton*& b, TWinControl* parent, int left, int top, int width, const WideString& caption) {
        b = new TUcButton(this);
        b->SetBounds(left, top, width, 28);
        b->SetParent(parent);
        Caption(caption, [b](const WideString& text) { b->SetCaption(text); });
    };
    // A small arrow button whose hint says what it does.
    auto arrow = [this](TUcButton*& b, TWinControl* parent, int left, int top, int width, bool up) {
        b = new TUcButton(this);
        b->SetBounds(left, top, width, 28);
        b->SetParent(parent);
        b->SetCaption(up ? u"\u25B2" : u"\u25BC");
        Caption(up ? u"Move up" : u"Move down", [b](const WideString& text) { b->SetHint(text); });
    };
    // A drop-down list whose items follow the language.
    auto choices = [this](TUcComboBox*& c, TWinControl* parent, int left, int top, int width,
                          std::vector<const char16_t*> items) {
        c = new TUcComboBox(this);
        c->SetBounds(left, top, width, kBgEditHeight);
        c->SetParent(parent);
        c->SetStyle(csDropDownList);
        CaptionItems(c, items);
        // The items must be in the list before the first one can be chosen.
        c->SetItemIndex(0);
    };
    auto columns = [this](TUcListView* list, const char16_t* first, const char16_t* second, int firstWidth,
                          int secondWidth) {
        TUcListColumn* a = list->Columns().Add();
        a->SetWidth(firstWidth);
        TUcListColumn* b = list->Columns().Add();
        b->SetWidth(secondWidth);
        Caption(first, [a](const WideString& text) { a->SetCaption(text); });
        Caption(second, [b](const WideString& text) { b->SetCaption(text); });
    };

    // ---- "Background": the colour
    const int boxWidth = kBgPageWidth - 24;
    frame(GbxBgColor, TabBackground, 12, 8, boxWidth, 226, u"Background color");
    int y = 28;
    const int valueLabel = 190, value = 310;
    radio(RdoTransparent, GbxBgColor, 14, y, 170, u"Transparent");
    y += kBgLine;
    radio(RdoSolidColor, GbxBgColor, 14, y, 170, u"Solid color");
    label(LblColorSolid, GbxBgColor, valueLabel, y, u"Color:");
    colour(ColorBgColorSolid, GbxBgColor, value, y);
    ColorBgColorSolid->OnColorSelected = [this](TComponent*, TColor) { ColorBgColorSolidColorSelected(); };
    y += kBgLine;
    radio(RdoGradientColor, GbxBgColor, 14, y, 170, u"Gradient color");
    label(LblGradientColorStart, GbxBgColor, valueLabel, y, u"Start color:");
    colour(ColorBgGradientStart, GbxBgColor, value, y);
    ColorBgGradientStart->OnColorSelected = [this](TComponent*, TColor) { ColorBgColorSolidColorSelected(); };
    label(LblGradientColorEnd, GbxBgColor, value + 80, y, u"End color:");
    colour(ColorBgGradientEnd, GbxBgColor, value + 180, y);
    ColorBgGradientEnd->OnColorSelected = [this](TComponent*, TColor) { ColorBgGradientEndColorSelected(); };
    y += kBgLine;
    label(LblGradientColorStyle, GbxBgColor, valueLabel, y, u"Style:");
    // The order of the items is the number kept in the state, and ApplyGradientStyleRule tests it:
    // 0 is Linear and 1 is Radial.
    choices(CmbBgGradientStyle, GbxBgColor, value, y, 140, {u"Linear", u"Radial"});
    CmbBgGradientStyle->OnChange = [this](TComponent*) { CmbBgGradientStyleChange(); };
    y += kBgLine;
    label(LblLinearColorDegree, GbxBgColor, valueLabel, y, u"Degree:");
    spin(SpinEditBgLinearColorRotation, GbxBgColor, value, y, 110, 0, 360, 0, 270);
    SpinEditBgLinearColorRotation->OnChange = [this](TComponent*) { SpinEditBgLinearColorRotationChange(); };
    y += kBgLine;
    label(LblRadialColorRadius, GbxBgColor, valueLabel, y, u"Radius (%):");
    spin(SpinEditBgRadialColorRadius, GbxBgColor, value, y, 110, 1, 1000, 500, 200);
    SpinEditBgRadialColorRadius->OnChange = [this](TComponent*) { SpinEditBgRadialColorRadiusChange(); };
    // The click handler is already attached and works on the colour, style, degree and radius
    // controls, so this stands after all of them have been made.
    RdoSolidColor->SetChecked(true);

    // ---- "Background": the pictures
    frame(GbxBgImage, TabBackground, 12, 244, boxWidth, 284, u"Background images and Flash movies");
    check(ChkBgImage, GbxBgImage, 14, 26, boxWidth - 28, u"Add images and Flash movies to background");
    ChkBgImage->OnClick = [this](TComponent*) { ChkBgImageClick(); };
    // The handlers for these lists work on one selected row, so multiple selection is turned off.
    auto listView = [this](TUcListView*& list) {
        list = new TUcListView(this);
        list->ReadOnly = true;
        list->RowSelect = true;
        list->MultiSelect = false;
        list->ColumnClick = false;
    };
    listView(lstBgImage);
    lstBgImage->SetBounds(14, 58, 292, 180);
    lstBgImage->SetParent(GbxBgImage);
    columns(lstBgImage, u"File name", u"Folder", 120, 160);
    // Deselecting a row is ignored, so the property fields are not reloaded on the way from one
    // row to the next.
    lstBgImage->OnSelectItem = [this](TComponent*, TUcListItem*, bool selected) {
        if (selected) lstBgImageClick();
    };
    lstBgImage->OnClick = [this](TComponent*) { lstBgImageClick(); };
    const int buttonTop = 244;
    button(BtnBgImageAdd, GbxBgImage, 14, buttonTop, 80, u"Add image");
    BtnBgImageAdd->OnClick = [this](TComponent*) { BtnBgImageAddClick(); };
    button(BtnBgImageAddClipart, GbxBgImage, 98, buttonTop, 90, u"Add Clipart");
    BtnBgImageAddClipart->OnClick = [this](TComponent*) { BtnBgImageAddClipartClick(); };
    button(BtnBgImageDel, GbxBgImage, 192, buttonTop, 72, u"Remove");
    BtnBgImageDel->OnClick = [this](TComponent*) { BtnBgImageDelClick(); };
    // The arrows beside the list, as on the Effect page: the row below keeps
    // its width for the captions of every language.
    arrow(BtnBgImageUp, GbxBgImage, 312, 58, 32, true);
    BtnBgImageUp->OnClick = [this](TComponent*) { BtnBgImageUpClick(); };
    arrow(BtnBgImageDown, GbxBgImage, 312, 92, 32, false);
    BtnBgImageDown->OnClick = [this](TComponent*) { BtnBgImageDownClick(); };

    frame(GbxBgImageProperty, GbxBgImage, 354, 52, boxWidth - 354 - 12, 222, u"Property");
    // With a box width of 587 the property frame is 587 - 354 - 12 = 221 wide, and its fields get
    // 221 - 104 - 10 = 107.
    const int propLabel = 10, propValue = 104, propWidth = boxWidth - 354 - 12 - propValue - 10;
    y = 24;
    label(LblBgImagePosition, GbxBgImageProperty, propLabel, y, u"Position:");
    // The item index is stored as the record's PositionMode and compared with pmCustom, so the
    // order here must follow those numbers.
    choices(CmbBgImagePosition, GbxBgImageProperty, propValue, y, propWidth, {u"Center", u"Custom", u"Stretch", u"Tile"});
    CmbBgImagePosition->OnChange = [this](TComponent*) { CmbBgImagePositionChange(); };
    y += kBgLine;
    // y is captured by reference and advanced by each call, so the order of the calls below is the
    // order of the rows. All five fields share one handler, which writes all five values to the
    // record.
    const auto pictureSpin = [&](TUcLabel*& l, TBMSpinEdit*& s, const char16_t* caption, double min, double max,
                                 double gaugeMax, double start) {
        label(l, GbxBgImageProperty, propLabel, y, caption);
        spin(s, GbxBgImageProperty, propValue, y, propWidth, min, max, gaugeMax, start);
        s->OnChange = [this](TComponent*) { SpinEditBgImageLeftChange(); };
        y += kBgLine;
    };
    pictureSpin(LblBgImageLeft, SpinEditBgImageLeft, u"Left:", -1000, 1000, 0, 0);
    pictureSpin(LblBgImageTop, SpinEditBgImageTop, u"Top:", -1000, 1000, 0, 0);
    pictureSpin(LblBgImageXScale, SpinEditBgImageXScale, u"X Scale:", 1, 1000, 500, 100);
    pictureSpin(LblBgImageYScale, SpinEditBgImageYScale, u"Y Scale:", 1, 1000, 500, 100);
    pictureSpin(LblBgImageRotate, SpinEditBgImageRotate, u"Rotate:", 0, 360, 0, 0);

    // ---- "Effect"
    frame(GbxBgEffect, TabBgEffect, 12, 8, boxWidth, 520, u"Background effect");
    check(ChkAddBgEffect, GbxBgEffect, 14, 26, 240, u"Add background effect");
    ChkAddBgEffect->OnClick = [this](TComponent*) { ChkAddBgEffectClick(); };
    check(ChkBgEffectMultiple, GbxBgEffect, 14, 56, boxWidth - 28,
          u"Support more than one effect - Hold \"Ctrl\" key to select multiple items");
    ChkBgEffectMultiple->OnClick = [this](TComponent*) { ChkBgEffectMultipleClick(); };
    BuildBgEffectTree(14, 90, 250, 270);
    PnlTreeBgBtns = new TPagePanel(this);
    PnlTreeBgBtns->SetBounds(14, 362, 250, 30);
    PnlTreeBgBtns->SetParent(GbxBgEffect);
    PnlTreeBgBtns->SetVisible(false);
    button(BtnExpandTreeBg, PnlTreeBgBtns, 0, 0, 122, u"Expand all");
    BtnExpandTreeBg->OnClick = [this](TComponent*) { BtnExpandTreeBgClick(); };
    button(BtnCollapseTreeBg, PnlTreeBgBtns, 128, 0, 122, u"Collapse all");
    BtnCollapseTreeBg->OnClick = [this](TComponent*) { BtnCollapseTreeBgClick(); };
    LblBgEffectParams = new TUcLabel(this);
    LblBgEffectParams->SetBounds(278, 95, 10, 10);
    LblBgEffectParams->SetParent(GbxBgEffect);
    // The text handed in is ignored because this caption also carries the name of the selected
    // node. It is put together again on each call.
    Caption(u"Parameters:", [this](const WideString&) { ShowBgEffectParamsCaption(); });
    BuildBgParamsGrid(278, 116, boxWidth - 278 - 14, 244);

    PnlBgEffectMultiple = new TPagePanel(this);
    PnlBgEffectMultiple->SetBounds(14, 370, boxWidth - 28, 140);
    PnlBgEffectMultiple->SetParent(GbxBgEffect);
    PnlBgEffectMultiple->SetVisible(false);
    label(LblBgEffectMultipleAdjust, PnlBgEffectMultiple, 0, 0, u"Adjust depths of effects:");
    listView(ListViewBgEffectMultiple);
    ListViewBgEffectMultiple->SetBounds(0, 28, boxWidth - 28 - 50, 110);
    ListViewBgEffectMultiple->SetParent(PnlBgEffectMultiple);
    columns(ListViewBgEffectMultiple, u"Template", u"Theme", 220, 200);
    arrow(BtnBgEffectUp, PnlBgEffectMultiple, boxWidth - 28 - 42, 28, 40, true);
    BtnBgEffectUp->OnClick = [this](TComponent*) { BtnBgEffectUpClick(); };
    arrow(BtnBgEffectDown, PnlBgEffectMultiple, boxWidth - 28 - 42, 62, 40, false);
    BtnBgEffectDown->OnClick = [this](TComponent*) { BtnBgEffectDownClick(); };
    // The handler behind this box enables the tree, the grid and the depth list, so the box is
    // checked once they exist.
    ChkAddBgEffect->SetChecked(true);

    // These calls bring the enabled states and the picture fields in line with the starting
    // values. With no picture the fields show the values of a fresh record.
    RdoTransparentClick();
    ChkBgImageClick();
    ShowBgImageSettings(nullptr);

    // The picture choosers are held as callbacks, and the handlers test them before use. Each
    // dialog lives for one call and hands back its choice through file.
    OnChooseClipart = [](WideString& file) {
        TFormClipart dialog(nullptr);
        return dialog.Execute(file);
    };
    OnChooseBgParamPicture = [](WideString& file) {
        TFormSelectImage dialog(nullptr);
        return dialog.Execute(file);
    };
}

// ---------------------------------------------------------------- colour

void TFormMain::RdoTransparentClick() {
    const bool solid = RdoSolidColor->Checked();
    const bool gradient = RdoGradientColor->Checked();
    EnableControls({LblColorSolid, ColorBgColorSolid}, solid);
    // Degree and radius are left out of this group because they depend on the style as well;
    // ApplyGradientStyleRule sets them next. With Transparent chosen, both groups end up disabled.
    EnableControls({LblGradientColorStart, ColorBgGradientStart, LblGradientColorEnd, ColorBgGradientEnd,
                    LblGradientColorStyle, CmbBgGradientStyle},
                   gradient);
    ApplyGradientStyleRule();
    if (OnBackgroundColorChanged) OnBackgroundColorChanged();
    MarkBackgroundChanged();
}

// At most one of the two fields is enabled: degree for a gradient of style 0, radius for style 1.
// Without a gradient, or with no style chosen, both are off. It must run again whenever the radio
// buttons or the style change.
void TFormMain::ApplyGradientStyleRule() {
    const bool gradient = RdoGradientColor->Checked();
    const int style = CmbBgGradientStyle->ItemIndex();
    EnableControls({LblLinearColorDegree, SpinEditBgLinearColorRotation}, gradient && style == 0);
    EnableControls({LblRadialColorRadius, SpinEditBgRadialColorRadius}, gradient && style == 1);
}

void TFormMain::CmbBgGradientStyleChange() {
    ApplyGradientStyleRule();
    MarkBackgroundChanged();
}

// This serves both the solid colour and the gradient's start colour, and the listener is told of
// either. A new end colour only marks the background as changed.
void TFormMain::ColorBgColorSolidColorSelected() {
    if (OnBackgroundColorChanged) OnBackgroundColorChanged();
    MarkBackgroundChanged();
}

void TFormMain::ColorBgGradientEndColorSelected() { MarkBackgroundChanged(); }
void TFormMain::SpinEditBgLinearColorRotationChange() { MarkBackgroundChanged(); }
void TFormMain::SpinEditBgRadialColorRadiusChange() { MarkBackgroundChanged(); }

// ---------------------------------------------------------------- pictures

void TFormMain::ChkBgImageClick() {
    const bool on = ChkBgImage->Checked();
    EnableControls({lstBgImage, BtnBgImageAdd, BtnBgImageAddClipart, BtnBgImageDel, BtnBgImageUp, BtnBgImageDown,
                    LblBgImagePosition, CmbBgImagePosition},
                   on);
    // With no picture the position list stays off.
    if (on && lstBgImage->Items().Count() == 0) CmbBgImagePosition->SetEnabled(false);
    ApplyBgImagePropertyRule();
    MarkBackgroundChanged();
}

// The placement fields count only for a custom position. The rule reads the check box and the
// position list as they stand, so call it after changing either of them.
void TFormMain::ApplyBgImagePropertyRule() {
    const bool on = ChkBgImage->Checked() && CmbBgImagePosition->ItemIndex() == pmCustom;
    EnableControls({LblBgImageLeft, LblBgImageTop, SpinEditBgImageLeft, SpinEditBgImageTop, LblBgImageXScale,
                    LblBgImageYScale, LblBgImageRotate, SpinEditBgImageXScale, SpinEditBgImageYScale,
                    SpinEditBgImageRotate},
                   on);
}

int TFormMain::SelectedBgImageIndex() {
    TUcListItem* item = lstBgImage->Selected();
    return item ? item->Index() : -1;
}

// Data is a plain pointer to a record that the state's vector owns. The vector holds owning
// pointers, so adding or moving entries leaves the records where they are, and a row's pointer
// stays good until its record is erased.
BgImageRecord* TFormMain::SelectedBgImage() {
    TUcListItem* item = lstBgImage->Selected();
    return item ? static_cast<BgImageRecord*>(item->Data) : nullptr;
}

void TFormMain::BtnBgImageAddClick() {
    TOpenDialog dialog(nullptr);
    // The filter is made of caption and pattern pairs separated by bars. Only the captions are
    // translated.
    dialog.Filter = LangText(u"Image and SWF files (*.bmp,*.jpg,*.jpeg,*.gif,*.png,*.swf)") +
                    u"|*.bmp;*.jpg;*.jpeg;*.gif;*.png;*.swf|" +
                    LangText(u"Image files (*.bmp,*.jpg,*.jpeg,*.gif,*.png)") + u"|*.bmp;*.jpg;*.jpeg;*.gif;*.png|" +
                    LangText(u"SWF files (*.swf)") + u"|*.swf|" + LangText(u"All files (*.*)") + u"|*";
    dialog.InitialDir = GetProgramFolder() + u"resources";
    if (!dialog.Execute()) return;
    AddBgImageFile(dialog.FileName);
}

void TFormMain::BtnBgImageAddClipartClick() {
    // This flag is shared with the picture parameters of the effects, so a second chooser is
    // refused while one is open.
    if (FOpeningPictureDialog) return;
    TFlagSet opening(FOpeningPictureDialog);
    WideString file;
    // A cancelled dialog and an empty name both end here, before a record or a row has been made.
    if (!OnChooseClipart || !OnChooseClipart(file) || file.empty()) return;
    AddBgImageFile(file);
}

// Record and row are both appended, which keeps their indexes equal. The same file may be added
// more than once, and each entry has its own record and placement.
void TFormMain::AddBgImageFile(const WideString& path) {
    auto record = std::make_unique<BgImageRecord>();
    record->FileName = MakeAbsolutePath(path);
    // The plain pointer is taken before the move, which leaves the local owner empty.
    BgImageRecord* added = record.get();
    FState->lstBgImage.push_back(std::move(record));
    TUcListItem* item = lstBgImage->Items().Add();
    item->SetCaption(WideExtractFileName(added->FileName));
    item->SubItems().Add(WideExtractFilePath(added->FileName));
    // Data is set before the row is selected, because the selection handler looks up the record
    // through it.
    item->Data = added;
    SelectRow(item);
    ShowBgImageSettings(added);
    MarkBackgroundChanged();
}

// Shows a record in the property fields, or the values of a default record when given null. The
// position list is enabled only for a real record while the check box is on.
void TFormMain::ShowBgImageSettings(const BgImageRecord* record) {
    // Without this flag, setting Left could run the shared handler, which copies all five fields
    // into the selected record. If the fields still held Top 40 from the picture before, that 40
    // would overwrite the new record's own Top before it was shown.
    FBgPictureLoading = true;
    const BgImageRecord none;
    const BgImageRecord& shown = record ? *record : none;
    CmbBgImagePosition->SetEnabled(record != nullptr && ChkBgImage->Checked());
    // A mode outside the list is shown as the nearest entry, such as 7 as 3; the record itself is
    // not changed here.
    CmbBgImagePosition->SetItemIndex(std::clamp(shown.PositionMode, 0, 3));
    SpinEditBgImageLeft->SetValue(shown.Left);
    SpinEditBgImageTop->SetValue(shown.Top);
    SpinEditBgImageXScale->SetValue(shown.XScale);
    SpinEditBgImageYScale->SetValue(shown.YScale);
    SpinEditBgImageRotate->SetValue(shown.Rotation);
    // This comes after the position has been set, as the rule reads it from the list.
    ApplyBgImagePropertyRule();
    FBgPictureLoading = false;
}

void TFormMain::lstBgImageClick() {
    if (BgImageRecord* record = SelectedBgImage()) ShowBgImageSettings(record);
}

void TFormMain::BtnBgImageDelClick() {
    const int index = SelectedBgImageIndex();
    if (index < 0) return;
    // The row goes before the record it points to, so a handler that runs during the delete does
    // not meet a record already freed.
    lstBgImage->Items().Delete(index);
    FState->lstBgImage.erase(FState->lstBgImage.begin() + index);
    const int count = lstBgImage->Items().Count();
    if (count == 0) {
        ShowBgImageSettings(nullptr);
    } else {
        // The row that moved into the gap is selected, or the new last row if the last one went.
        // Deleting index 2 of three rows leaves 2, and min(2, 1) selects row 1.
        TUcListItem* item = lstBgImage->Items().Item(std::min(index, count - 1));
        SelectRow(item);
        ShowBgImageSettings(static_cast<BgImageRecord*>(item->Data));
    }
    MarkBackgroundChanged();
}

// The list view moves first and reports both indexes, and the vector then repeats the same move.
// At an end of the list nothing happens and no change is marked.
void TFormMain::MoveBgImage(int step) {
    const auto [from, to] = MoveListRow(lstBgImage, step);
    if (from < 0) return;
    MoveElement(FState->lstBgImage, from, to);
    ShowBgImageSettings(SelectedBgImage());
    MarkBackgroundChanged();
}

void TFormMain::BtnBgImageUpClick() { MoveBgImage(-1); }
void TFormMain::BtnBgImageDownClick() { MoveBgImage(1); }

void TFormMain::CmbBgImagePositionChange() {
    if (FBgPictureLoading) return;
    // The fields follow the chosen position even when no picture is selected; only the writing
    // needs a record.
    ApplyBgImagePropertyRule();
    if (BgImageRecord* record = SelectedBgImage()) {
        record->PositionMode = std::clamp(CmbBgImagePosition->ItemIndex(), 0, 3);
        MarkBackgroundChanged();
    }
}

// One handler serves all five fields and writes them all, so it must not run while they are only
// partly loaded. The flag at the top prevents that.
void TFormMain::SpinEditBgImageLeftChange() {
    if (FBgPictureLoading) return;
    BgImageRecord* record = SelectedBgImage();
    if (!record) return;
    record->Left = RoundedValue(SpinEditBgImageLeft);
    record->Top = RoundedValue(SpinEditBgImageTop);
    record->XScale = RoundedValue(SpinEditBgImageXScale);
    record->YScale = RoundedValue(SpinEditBgImageYScale);
    record->Rotation = RoundedValue(SpinEditBgImageRotate);
    MarkBackgroundChanged();
}

// ---------------------------------------------------------------- effects

void TFormMain::ChkAddBgEffectClick() {
    const bool on = ChkAddBgEffect->Checked();
    EnableControls({ChkBgEffectMultiple, PnlBgEffectMultiple, LblBgEffectMultipleAdjust, ListViewBgEffectMultiple,
                    BtnBgEffectUp, BtnBgEffectDown, PnlTreeBgBtns, BtnExpandTreeBg, BtnCollapseTreeBg, TreeBg,
                    LblBgEffectParams, lstBgParams},
                   on);
    MarkBackgroundChanged();
}

// Unlike the picture rows, these carry no data pointer and match the state's entries by index
// alone, so both must make the same move.
void TFormMain::MoveBgEffect(int step) {
    const auto [from, to] = MoveListRow(ListViewBgEffectMultiple, step);
    if (from < 0) return;
    MoveElement(FState->ListViewBgEffectMultiple, from, to);
    MarkBackgroundChanged();
}

void TFormMain::BtnBgEffectUpClick() { MoveBgEffect(-1); }
void TFormMain::BtnBgEffectDownClick() { MoveBgEffect(1); }

// Replaces the state's list and the rows together, one row for each entry in the same order. The
// state keeps the stored names while the rows show display names, so a name must not be read back
// from a row.
void TFormMain::FillBgEffectList(const std::vector<TBgEffectItem>& items) {
    FState->ListViewBgEffectMultiple = items;
    ListViewBgEffectMultiple->Items().Clear();
    for (const TBgEffectItem& effect : items) {
        TUcListItem* item = ListViewBgEffectMultiple->Items().Add();
        item->SetCaption(EffectDisplayName(effect.Template));
        item->SubItems().Add(EffectDisplayName(effect.Theme));
    }
    // With a row selected, the two arrows have something to work on at once.
    if (!items.empty()) SelectRow(ListViewBgEffectMultiple->Items().Item(0));
}

// ---------------------------------------------------------------- state

void TFormMain::BackgroundFromState() {
    const TProjectState& s = *FState;
    // Exactly one button ends up checked. If the state has both flags set, solid wins, and if it
    // has neither, the background is transparent.
    RdoTransparent->SetChecked(!s.RdoSolidColor && !s.RdoGradientColor);
    RdoSolidColor->SetChecked(s.RdoSolidColor);
    RdoGradientColor->SetChecked(!s.RdoSolidColor && s.RdoGradientColor);
    ColorBgColorSolid->SetSelectedColor(s.ColorBgColorSolid);
    ColorBgGradientStart->SetSelectedColor(s.ColorBgGradientStart);
    ColorBgGradientEnd->SetSelectedColor(s.ColorBgGradientEnd);
    CmbBgGradientStyle->SetItemIndex(std::clamp(s.CmbBgGradientStyle, 0, 1));
    SpinEditBgLinearColorRotation->SetValue(s.SpinEditBgLinearColorRotation);
    SpinEditBgRadialColorRadius->SetValue(s.SpinEditBgRadialColorRadius);
    // Called directly, so the enabled states match the loaded values whether or not setting the
    // buttons raised a click.
    RdoTransparentClick();

    ChkBgImage->SetChecked(s.ChkBgImage);
    // The old rows go before anything reads their data pointers, since their records may no longer
    // be the ones the state holds.
    lstBgImage->Items().Clear();
    for (const auto& record : s.lstBgImage) {
        TUcListItem* item = lstBgImage->Items().Add();
        item->SetCaption(WideExtractFileName(record->FileName));
        item->SubItems().Add(WideExtractFilePath(record->FileName));
        item->Data = record.get();
    }
    // This needs the filled list: with no rows it keeps the position list disabled.
    ChkBgImageClick();
    if (lstBgImage->Items().Count() > 0) {
        // The last picture is selected, as it is after pictures have been added one by one.
        TUcListItem* last = lstBgImage->Items().Item(lstBgImage->Items().Count() - 1);
        SelectRow(last);
        ShowBgImageSettings(static_cast<BgImageRecord*>(last->Data));
    } else {
        ShowBgImageSettings(nullptr);
    }

    // The switches' handlers would take the chosen effects from the tree's
    // old selection: the project's list comes first.
    FBgTreeSetting = true;
    // With the flag up, ChkBgEffectMultipleClick still switches the tree's selection mode but
    // stops before it rebuilds the list from the selection.
    ChkAddBgEffect->SetChecked(s.ChkAddBgEffect);
    ChkBgEffectMultiple->SetChecked(s.ChkBgEffectMultiple);
    FBgTreeSetting = false;
    BgEffectsFromState();
    ChkAddBgEffectClick();
}

void TFormMain::BackgroundToState() {
    TProjectState& s = *FState;
    // Transparent has no field of its own: it is stored as both flags false, which
    // BackgroundFromState reads back the same way.
    s.RdoSolidColor = RdoSolidColor->Checked();
    s.RdoGradientColor = RdoGradientColor->Checked();
    s.ColorBgColorSolid = ColorBgColorSolid->SelectedColor();
    s.ColorBgGradientStart = ColorBgGradientStart->SelectedColor();
    s.ColorBgGradientEnd = ColorBgGradientEnd->SelectedColor();
    // A list with no chosen item gives -1, which is stored as 0.
    s.CmbBgGradientStyle = std::max(0, CmbBgGradientStyle->ItemIndex());
    s.SpinEditBgLinearColorRotation = SpinEditBgLinearColorRotation->Value();
    s.SpinEditBgRadialColorRadius = SpinEditBgRadialColorRadius->Value();
    s.ChkBgImage = ChkBgImage->Checked();
    s.ChkAddBgEffect = ChkAddBgEffect->Checked();
    s.ChkBgEffectMultiple = ChkBgEffectMultiple->Checked();
    // The picture records and the effect list are kept in step with their
    // rows as the user works.
}

// ---------------------------------------------------------------- effect tree

namespace {

bool SameTextNoCase(const WideString& a, const WideString& b) { return WideSameText(a, b); }

bool IsImageFileParam(const TEffectParam& param) { return WideSameText(param.Type, u"imagefile"); }

}  // namespace

void TFormMain::BuildBgEffectTree(int left, int top, int width, int height) {
    TreeBg = new TTreeView(this);
    TreeBg->SetBounds(left, top, width, height);
    // The chosen template stays marked while the focus is in the parameter grid.
    TreeBg->HideSelection = false;
    TreeBg->SetParent(GbxBgEffect);
    TreeBg->OnChanging = [this](TComponent*, TTreeNode* node, bool& allow) { allow = TreeBgChanging(node); };
    TreeBg->OnChange = [this](TComponent*, TTreeNode*) { TreeBgChange(); };
}

void TFormMain::BuildBgParamsGrid(int left, int top, int width, int height) {
    lstBgParams = new TValueListEditor(this);
    lstBgParams->SetBounds(left, top, width, height);
    lstBgParams->SetParent(GbxBgEffect);
    lstBgParams->SetKeyColumnWidth(width / 2);
    lstBgParams->OnEditButtonClick = [this](TComponent*) { lstBgParamsEditButtonClick(); };
    lstBgParams->OnStringsChange = [this](TComponent*) { lstBgParamsStringsChange(); };
}

// Root nodes are themes and have no parameters, so they give null just as an empty selection does.
// Only nodes below a root are read as effect records.
EffectRecord* TFormMain::SelectedBgEffect() {
    TTreeNode* node = TreeBg->Selected();
    if (!node || !node->Parent()) return nullptr;
    return node->DataAs<EffectRecord>();
}

void TFormMain::ShowBgEffectParamsCaption() {
    const WideString parameters = LangText(u"Parameters:");
    TTreeNode* node = TreeBg ? TreeBg->Selected() : nullptr;
    // With a node named Snow selected the label reads "Snow - Parameters:"; with none it is the
    // plain word. The tree may still be missing when a caption is set, hence the null test above.
    LblBgEffectParams->SetCaption(node ? node->Text() + u" - " + parameters : parameters);
}

void TFormMain::ShowSelectedBgEffect() {
    ShowBgEffectParamsCaption();
    // This is the record that later edits in the grid are written to, so it has to change together
    // with the grid's contents. It is null for a theme or an empty selection.
    FBgParamsRecord = SelectedBgEffect();
    if (FBgParamsRecord) FillParamsGrid(*lstBgParams, *FBgParamsRecord, FBgParamsFilling);
    else TakeParamsGridValues(*lstBgParams, nullptr, FBgParamsFilling);
}

// Works in two passes: every node first gets its plain images, then the themes that hold a
// selected template get another one. Template images depend on the selection mode, so call this
// after changing either the mode or the selection.
void TFormMain::SetBgTreeImages() {
    const bool multiple = TreeBg->MultiSelect();
    for (int i = 0; i < TreeBg->Items().RootCount(); ++i) {
        TTreeNode* theme = TreeBg->Items().Root(i);
        theme->SetImageIndex(3);
        theme->SetSelectedIndex(3);
        for (int k = 0; k < theme->Count(); ++k) {
            theme->Item(k)->SetImageIndex(multiple ? 5 : 1);
            theme->Item(k)->SetSelectedIndex(multiple ? 4 : 0);
        }
    }
    for (int i = 0; i < TreeBg->SelectionCount(); ++i)
        if (TTreeNode* theme = TreeBg->Selections(i)->Parent()) {
            theme->SetImageIndex(2);
            theme->SetSelectedIndex(2);
        }
}

void TFormMain::BgEffectListFromSelection() {
    std::vector<TBgEffectItem> items;
    for (int i = 0; i < TreeBg->SelectionCount(); ++i) {
        TTreeNode* node = TreeBg->Selections(i);
        // A selected theme is passed over, as only templates become effects.
        if (!node->Parent()) continue;
        items.push_back({EffectNodeName(*node), EffectNodeName(*node->Parent())});
    }
    // An effect the project keeps whose template is missing has no node to
    // choose: it stays where it stood beside those chosen, and in place of
    // none.
    if (TreeBg->MultiSelect() || items.empty()) {
        const std::vector<TBgEffectItem>& before = FState->ListViewBgEffectMultiple;
        // Say the list was A, K, B with K kept and the selection now gives A, C. K stood at 1, so
        // the result is A, K, C. If the new list is shorter than the old place, min puts the entry
        // at its end. Going upwards lets later entries count those already put back.
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i].Kept) items.insert(items.begin() + std::ptrdiff_t(std::min(i, items.size())), before[i]);
    }
    // The old list is read by reference above, so the state may be replaced only here, once the
    // new list is complete.
    FillBgEffectList(items);
}

bool TFormMain::TreeBgChanging(TTreeNode* node) {
    // Themes only group the templates.
    if (FBgTreeSetting) return true;
    if (node == nullptr) return true;
    // Another effect is a way out of the fields: a text the grid refuses
    // keeps the effect it belongs to.
    return node->Parent() != nullptr && FieldsTaken();
}

void TFormMain::TreeBgChange() {
    // An emptied selection leaves the list as it is.
    if (FBgTreeSetting || TreeBg->SelectionCount() == 0) return;
    ShowSelectedBgEffect();
    SetBgTreeImages();
    BgEffectListFromSelection();
    MarkBackgroundChanged();
}

void TFormMain::ChkBgEffectMultipleClick() {
    const bool multiple = ChkBgEffectMultiple->Checked();
    PnlBgEffectMultiple->SetVisible(multiple);
    // The mode is set before the images, which are chosen by it.
    TreeBg->SetMultiSelect(multiple);
    SetBgTreeImages();
    // While a project is put into the tree, the list comes from the project.
    if (FBgTreeSetting) return;
    ShowSelectedBgEffect();
    BgEffectListFromSelection();
    MarkBackgroundChanged();
}

void TFormMain::BgEffectsFromState() {
    // The flag keeps the tree's handlers from vetoing the steps below or rebuilding the list from
    // a half-made selection. The small struct lowers it on every way out, exceptions included. It
    // sets false and not the earlier value, so a caller cannot count on the flag still being up
    // afterwards.
    FBgTreeSetting = true;
    struct TClear {
        bool& flag;
        ~TClear() { flag = false; }
    } clear{FBgTreeSetting};
    const bool multiple = FState->ChkBgEffectMultiple;
    // The nodes hang on the state's records: the tree is made anew from
    // them, so it never holds a record that a new scan replaced.
    FillEffectTreeView(*TreeBg, FState->TreeBg);
    PnlBgEffectMultiple->SetVisible(multiple);
    TreeBg->SetMultiSelect(multiple);
    TreeBg->ClearSelection();
    // Taken by value, so the list put back at the end is the one the project held on entry.
    const std::vector<TBgEffectItem> items = FState->ListViewBgEffectMultiple;
    if (items.empty()) {
        // With no effects in the project, the first template of the first theme is selected to
        // give the grid something to show. The list itself is filled from the empty items and
        // stays empty.
        if (TTreeNode* theme = TreeBg->Items().GetFirstNode()) {
            theme->Expand(false);
            if (TTreeNode* first = theme->GetFirstChild()) TreeBg->SetSelected(first);
        }
    } else {
        for (const TBgEffectItem& item : items) {
            TTreeNode* found = nullptr;
            for (int i = 0; i < TreeBg->Items().RootCount() && !found; ++i) {
                TTreeNode* theme = TreeBg->Items().Root(i);
                if (!SameTextNoCase(EffectNodeName(*theme), item.Theme)) continue;
                theme->Expand(false);
                for (int k = 0; k < theme->Count() && !found; ++k)
                    if (SameTextNoCase(EffectNodeName(*theme->Item(k)), item.Template)) found = theme->Item(k);
                // The search ends with the first theme of that name, whether or not it holds the
                // template.
                break;
            }
            if (!found) continue;
            if (multiple) {
                // Selecting with Ctrl adds to the selection, but on a node already selected it
                // would take it out. The test keeps an effect that is listed twice selected.
                if (!found->Selected()) TreeBg->Select(found, ssCtrl);
            } else {
                // Each effect found replaces the one before, so with several entries the last one
                // found stays selected.
                TreeBg->SetSelected(found);
            }
        }
    }
    SetBgTreeImages();
    // Every chosen effect keeps its row, also one whose template is not
    // installed here: the project keeps it for a computer that has it.
    FillBgEffectList(items);
    ShowSelectedBgEffect();
}

void TFormMain::BtnExpandTreeBgClick() { TreeBg->FullExpand(); }

void TFormMain::BtnCollapseTreeBgClick() {
    TTreeNode* selected = TreeBg->Selected();
    // The theme around the selected template, or the selected theme itself, stays open so that the
    // selection remains in sight. With no selection every theme is collapsed.
    TTreeNode* keep = selected ? (selected->Parent() ? selected->Parent() : selected) : nullptr;
    for (int i = 0; i < TreeBg->Items().RootCount(); ++i)
        if (TreeBg->Items().Root(i) != keep) TreeBg->Items().Root(i)->Collapse(true);
}

// ---------------------------------------------------------------- parameter grid

void TFormMain::lstBgParamsEditButtonClick() {
    EffectRecord* record = FBgParamsRecord;
    if (!record) return;
    const int row = lstBgParams->Row();
    // Row 0 holds the titles, so parameters start at row 1.
    if (row < 1 || row >= lstBgParams->RowCount()) return;
    TEffectParam* param = ParamOfGridRow(*record, lstBgParams->Keys(row));
    if (!param) return;
    if (WideSameText(param->Type, u"color")) {
        EditGridRowColor(*lstBgParams, record);
    } else if (IsImageFileParam(*param)) {
        if (!OnChooseBgParamPicture || FOpeningPictureDialog) return;
        TFlagSet opening(FOpeningPictureDialog);
        // The chooser works with a full path while the grid keeps a relative one. An empty value
        // stays empty, since making it absolute could turn it into a path.
        WideString file = param->Value.empty() ? WideString() : MakeAbsolutePath(param->Value);
        if (!OnChooseBgParamPicture(file)) return;
        // Only the cell is written here. The grid's change handler takes the value into the record
        // and marks the change. Confirming with no file empties the parameter.
        lstBgParams->SetCells(1, row, file.empty() ? WideString() : MakeRelativePath(file));
    }
}

void TFormMain::lstBgParamsStringsChange() {
    // While code fills the grid, its rows do not yet describe the record, so they must not be
    // taken as edits.
    if (FBgParamsFilling) return;
    // The preview is marked only when taking the values reports a change.
    if (TakeParamsGridValues(*lstBgParams, FBgParamsRecord, FBgParamsFilling)) MarkBackgroundChanged();
}

void TFormMain::MarkBackgroundChanged() {
    // The pages are built before the bottom row.
    if (ChkAutoPreview) MarkPreviewNeeded();
}
