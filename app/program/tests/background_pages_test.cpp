// The main window's "Background" and "Effect" pages on Qt's offscreen
// plugin: the enabling rules of the colour and picture groups, the picture
// list and its records, the effect tree's single and multiple selection,
// the effect list's order and the parameter grid's editors.
#include <gtest/gtest.h>

#include <cwctype>
#include <map>
#include <sstream>

#include "app/program/form_input_text.h"
#include "app/program/nav_pane.h"
#include "app/program/tests/background_window.h"
#include "app/program/tests/main_window_fixture.h"
#include "app/templates.h"
#include "controls/ucsysutils.h"
#include "controls/ui/richedit2.h"
#include "platform/ui/backend.h"
#include "platform/ui/qt/qt_testing_ctrls.h"

namespace fs = std::filesystem;

namespace {

using Pages = BackgroundWindow;

// A click on a row of a list view: that row alone is selected.
void ClickRow(TUcListView* list, int index) {
    for (int i = 0; i < list->Items().Count(); ++i) list->Items().Item(i)->SetSelected(i == index);
}

struct TColourCase {
    const char* name;
    int kind;   // 0 transparent, 1 solid, 2 gradient
    int style;  // 0 linear, 1 radial
    bool solid, gradient, rotation, radius;
};

}  // namespace

TEST_F(Pages, ColourKindAndStyleEnableTheirControls) {
    TFormMain& f = Create();
    const TColourCase cases[] = {
        {"transparent", 0, 0, false, false, false, false}, {"solid", 1, 1, true, false, false, false},
        {"linear", 2, 0, false, true, true, false},         {"radial", 2, 1, false, true, false, true},
        {"radial, then solid", 1, 1, true, false, false, false},
    };
    for (const TColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        f.CmbBgGradientStyle->SetItemIndex(c.style);
        f.CmbBgGradientStyleChange();
        (c.kind == 0 ? f.RdoTransparent : c.kind == 1 ? f.RdoSolidColor : f.RdoGradientColor)->SetChecked(true);
        EXPECT_EQ(f.ColorBgColorSolid->Enabled(), c.solid);
        EXPECT_EQ(f.LblColorSolid->Enabled(), c.solid);
        for (TControl* control : std::initializer_list<TControl*>{f.ColorBgGradientStart, f.ColorBgGradientEnd,
                                                                  f.CmbBgGradientStyle, f.LblGradientColorStyle})
            EXPECT_EQ(control->Enabled(), c.gradient);
        EXPECT_EQ(f.SpinEditBgLinearColorRotation->Enabled(), c.rotation);
        EXPECT_EQ(f.LblLinearColorDegree->Enabled(), c.rotation);
        EXPECT_EQ(f.SpinEditBgRadialColorRadius->Enabled(), c.radius);
        EXPECT_EQ(f.LblRadialColorRadius->Enabled(), c.radius);
    }
}

TEST_F(Pages, TheColourSettingsTravelWithTheProject) {
    TFormMain& f = Create();
    f.RdoGradientColor->SetChecked(true);
    f.ColorBgGradientStart->SetSelectedColor(RGBColor(1, 2, 3));
    f.ColorBgGradientEnd->SetSelectedColor(RGBColor(4, 5, 6));
    f.CmbBgGradientStyle->SetItemIndex(1);
    f.SpinEditBgRadialColorRadius->SetValue(321);
    f.SpinEditBgLinearColorRotation->SetValue(45);
    const fs::path file = root / "saved.ini";
    f.WriteProjectFile(UcSystem::Utf8ToWide(file.string()));
    // Another project, then the saved one again.
    f.RdoTransparent->SetChecked(true);
    f.CmbBgGradientStyle->SetItemIndex(0);
    f.SpinEditBgRadialColorRadius->SetValue(5);
    ASSERT_TRUE(f.ReadProjectFile(UcSystem::Utf8ToWide(file.string())));
    EXPECT_TRUE(f.RdoGradientColor->Checked());
    EXPECT_FALSE(f.RdoSolidColor->Checked());
    EXPECT_FALSE(f.RdoTransparent->Checked());
    EXPECT_EQ(f.ColorBgGradientStart->SelectedColor(), RGBColor(1, 2, 3));
    EXPECT_EQ(f.ColorBgGradientEnd->SelectedColor(), RGBColor(4, 5, 6));
    EXPECT_EQ(f.CmbBgGradientStyle->ItemIndex(), 1);
    EXPECT_EQ(f.SpinEditBgRadialColorRadius->Value(), 321);
    EXPECT_EQ(f.SpinEditBgLinearColorRotation->Value(), 45);
    EXPECT_TRUE(f.SpinEditBgRadialColorRadius->Enabled());
    EXPECT_FALSE(f.SpinEditBgLinearColorRotation->Enabled());
}

TEST_F(Pages, ThePictureListAddsMovesAndDeletesWithItsRecords) {
    TFormMain& f = Create();
    f.ChkBgImage->SetChecked(true);
    // No picture: the position list is off and shows the defaults.
    EXPECT_FALSE(f.CmbBgImagePosition->Enabled());
    const std::string a = WriteHalvesBmp("a.bmp", 4, 2), b = WriteHalvesBmp("b.bmp", 4, 2),
                      c = WriteHalvesBmp("c.bmp", 4, 2);
    for (const std::string& path : {a, b, c}) f.AddBgImageFile(UcSystem::Utf8ToWide(path));
    auto captions = [&] {
        std::vector<WideString> texts;
        for (int i = 0; i < f.lstBgImage->Items().Count(); ++i) texts.push_back(f.lstBgImage->Items().Item(i)->Caption());
        return texts;
    };
    auto stateFiles = [&] {
        std::vector<WideString> texts;
        for (const auto& record : f.Project().lstBgImage) texts.push_back(WideExtractFileName(record->FileName));
        return texts;
    };
    ASSERT_EQ(captions(), (std::vector<WideString>{u"a.bmp", u"b.bmp", u"c.bmp"}));
    EXPECT_EQ(f.lstBgImage->Items().Item(0)->SubItems().Get(0), UcSystem::Utf8ToWide(root.string() + "/"));
    // A new record: the full path and the defaults; the new row is selected.
    const BgImageRecord& last = *f.Project().lstBgImage[2];
    EXPECT_EQ(last.FileName, UcSystem::Utf8ToWide(c));
    EXPECT_EQ(last.PositionMode, pmCenter);
    EXPECT_EQ(last.XScale, 100);
    EXPECT_EQ(f.lstBgImage->Selected()->Index(), 2);
    EXPECT_TRUE(f.CmbBgImagePosition->Enabled());

    // Down at the end and up at the top do nothing; otherwise the row and
    // its record move together.
    f.BtnBgImageDownClick();
    EXPECT_EQ(captions(), (std::vector<WideString>{u"a.bmp", u"b.bmp", u"c.bmp"}));
    f.BtnBgImageUpClick();
    EXPECT_EQ(captions(), (std::vector<WideString>{u"a.bmp", u"c.bmp", u"b.bmp"}));
    EXPECT_EQ(stateFiles(), captions());
    EXPECT_EQ(f.lstBgImage->Selected()->Caption(), u"c.bmp");
    f.BtnBgImageUpClick();
    f.BtnBgImageUpClick();
    EXPECT_EQ(captions(), (std::vector<WideString>{u"c.bmp", u"a.bmp", u"b.bmp"}));
    f.BtnBgImageDownClick();
    EXPECT_EQ(captions(), (std::vector<WideString>{u"a.bmp", u"c.bmp", u"b.bmp"}));
    EXPECT_EQ(stateFiles(), captions());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.lstBgImage->Items().Item(i)->Data, f.Project().lstBgImage[static_cast<size_t>(i)].get());

    // Deleting the last selects the new last; deleting the only one resets
    // the property controls and turns the position list off.
    ClickRow(f.lstBgImage, 2);
    f.BtnBgImageDelClick();
    EXPECT_EQ(captions(), (std::vector<WideString>{u"a.bmp", u"c.bmp"}));
    ASSERT_NE(f.lstBgImage->Selected(), nullptr);
    EXPECT_EQ(f.lstBgImage->Selected()->Caption(), u"c.bmp");
    f.CmbBgImagePosition->SetItemIndex(pmCustom);
    f.CmbBgImagePositionChange();
    f.SpinEditBgImageLeft->SetValue(33);
    f.BtnBgImageDelClick();
    f.BtnBgImageDelClick();
    EXPECT_EQ(f.lstBgImage->Items().Count(), 0);
    EXPECT_TRUE(f.Project().lstBgImage.empty());
    EXPECT_FALSE(f.CmbBgImagePosition->Enabled());
    EXPECT_EQ(f.CmbBgImagePosition->ItemIndex(), pmCenter);
    EXPECT_EQ(f.SpinEditBgImageLeft->Value(), 0);
    EXPECT_EQ(f.SpinEditBgImageXScale->Value(), 100);
    EXPECT_FALSE(f.SpinEditBgImageLeft->Enabled());
    // Commands without a selection change nothing.
    f.BtnBgImageDelClick();
    f.BtnBgImageUpClick();
    EXPECT_EQ(f.lstBgImage->Items().Count(), 0);

    // Clip art is added as a file is; cancelling the browser adds nothing.
    WideString clipart;
    f.OnChooseClipart = [&](WideString& file) {
        if (clipart.empty()) return false;
        file = clipart;
        return true;
    };
    f.BtnBgImageAddClipartClick();
    EXPECT_EQ(f.lstBgImage->Items().Count(), 0);
    clipart = UcSystem::Utf8ToWide(b);
    f.BtnBgImageAddClipartClick();
    ASSERT_EQ(f.lstBgImage->Items().Count(), 1);
    EXPECT_EQ(f.Project().lstBgImage[0]->FileName, clipart);
    EXPECT_TRUE(f.CmbBgImagePosition->Enabled());

    // A second click while the browser is made (its loop serves the
    // clicks) is the same request: one browser, one picture added.
    int opened = 0;
    f.OnChooseClipart = [&](WideString& file) {
        ++opened;
        f.BtnBgImageAddClipartClick();
        file = clipart;
        return true;
    };
    f.BtnBgImageAddClipartClick();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(f.lstBgImage->Items().Count(), 2);
}

TEST_F(Pages, ThePropertyControlsWriteTheSelectedPicture) {
    TFormMain& f = Create();
    f.ChkBgImage->SetChecked(true);
    f.AddBgImageFile(UcSystem::Utf8ToWide(WriteHalvesBmp("a.bmp", 4, 2)));
    f.AddBgImageFile(UcSystem::Utf8ToWide(WriteHalvesBmp("b.bmp", 4, 2)));
    BgImageRecord& a = *f.Project().lstBgImage[0];
    BgImageRecord& b = *f.Project().lstBgImage[1];
    // Only "Custom" opens the placement values.
    EXPECT_FALSE(f.SpinEditBgImageXScale->Enabled());
    f.CmbBgImagePosition->SetItemIndex(pmCustom);
    f.CmbBgImagePositionChange();
    EXPECT_TRUE(f.SpinEditBgImageXScale->Enabled());
    EXPECT_EQ(b.PositionMode, pmCustom);
    f.SpinEditBgImageLeft->SetValue(-12);
    f.SpinEditBgImageTop->SetValue(7);
    f.SpinEditBgImageXScale->SetValue(250);
    f.SpinEditBgImageYScale->SetValue(40);
    f.SpinEditBgImageRotate->SetValue(90);
    EXPECT_EQ(b.Left, -12);
    EXPECT_EQ(b.Top, 7);
    EXPECT_EQ(b.XScale, 250);
    EXPECT_EQ(b.YScale, 40);
    EXPECT_EQ(b.Rotation, 90);
    // The values are bounded by their ranges.
    f.SpinEditBgImageXScale->SetValue(5000);
    EXPECT_EQ(b.XScale, 1000);
    // Selecting the other picture shows its values without writing them
    // into either record.
    ClickRow(f.lstBgImage, 0);
    f.lstBgImageClick();
    EXPECT_EQ(f.CmbBgImagePosition->ItemIndex(), pmCenter);
    EXPECT_EQ(f.SpinEditBgImageXScale->Value(), 100);
    EXPECT_FALSE(f.SpinEditBgImageXScale->Enabled());
    EXPECT_EQ(a.XScale, 100);
    EXPECT_EQ(b.XScale, 1000);
    EXPECT_EQ(a.PositionMode, pmCenter);
    // The switch turns the whole group off.
    f.ChkBgImage->SetChecked(false);
    for (TControl* control : std::initializer_list<TControl*>{f.lstBgImage, f.BtnBgImageAdd, f.BtnBgImageDel,
                                                              f.CmbBgImagePosition, f.SpinEditBgImageLeft})
        EXPECT_FALSE(control->Enabled());
    // And the pictures travel with the project.
    const fs::path file = root / "saved.ini";
    f.ChkBgImage->SetChecked(true);
    f.WriteProjectFile(UcSystem::Utf8ToWide(file.string()));
    f.BtnBgImageDelClick();
    ASSERT_TRUE(f.ReadProjectFile(UcSystem::Utf8ToWide(file.string())));
    ASSERT_EQ(f.lstBgImage->Items().Count(), 2);
    EXPECT_EQ(f.lstBgImage->Items().Item(1)->Caption(), u"b.bmp");
    const auto* read = static_cast<BgImageRecord*>(f.lstBgImage->Items().Item(1)->Data);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->XScale, 1000);
    EXPECT_EQ(read->Left, -12);
    EXPECT_EQ(read->PositionMode, pmCustom);
}

namespace {

// The row of the grid whose key is caption (0: none).
int GridRow(TValueListEditor& grid, const char16_t* caption) {
    int row = 0;
    return grid.FindRow(caption, row) ? row : 0;
}

std::vector<std::pair<WideString, WideString>> EffectRows(TFormMain& f) {
    std::vector<std::pair<WideString, WideString>> rows;
    for (int i = 0; i < f.ListViewBgEffectMultiple->Items().Count(); ++i) {
        TUcListItem* item = f.ListViewBgEffectMultiple->Items().Item(i);
        rows.emplace_back(item->Caption(), item->SubItems().Get(0));
    }
    return rows;
}

TTreeNode* Template(TTreeView& tree, const char16_t* theme, const char16_t* name) {
    for (int i = 0; i < tree.Items().RootCount(); ++i) {
        TTreeNode* root = tree.Items().Root(i);
        if (root->Text() != theme) continue;
        for (int k = 0; k < root->Count(); ++k)
            if (root->Item(k)->Text() == name) return root->Item(k);
    }
    return nullptr;
}

TTreeNode* Template(TFormMain& f, const char16_t* theme, const char16_t* name) { return Template(*f.TreeBg, theme, name); }

// A row's value editor opened by a click, with the focus, as a person opens
// it.
void OpenGridCell(TFormMain& f, TValueListEditor& grid, int row) {
    QtTesting::ActivateWindow(f);
    // A row the grid holds as current already (its editor perhaps open
    // without the focus): another one first.
    if (grid.Row() == row) {
        ASSERT_TRUE(QtTesting::ClickValueCell(grid, row == 1 ? 2 : 1));
        QtTesting::ProcessEvents(20);
    }
    ASSERT_TRUE(QtTesting::ClickValueCell(grid, row));
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return grid.SendClassMessage(VLM_EDITORVISIBLE) != 0; }, 3000));
    QtTesting::ProcessEvents(20);
}

// Keys typed into a row's value: the editor opened, Ctrl+A, the text, Enter.
void TypeIntoGridRow(TFormMain& f, TValueListEditor& grid, const char16_t* caption, const std::u16string& text) {
    const int row = GridRow(grid, caption);
    ASSERT_GT(row, 0) << UcSystem::WideToUtf8(caption);
    OpenGridCell(f, grid, row);
    QtTesting::KeyClickFocused('A', u"", ssCtrl);
    for (char16_t c : text) QtTesting::KeyClickFocused(0, std::u16string(1, c));
    QtTesting::KeyClickFocused(VK_RETURN, u"\r");
    QtTesting::ProcessEvents(200);
}

// A text stage "Hello" added through the text input, its effect tab shown.
void AddTextStageShowingItsEffect(TFormMain& f) {
    f.FormInputText()->OnShow = [&f](TComponent*) {
        f.FormInputText()->MemoText->Lines().Add(u"Hello");
        f.FormInputText()->ModalResult = mrOk;
    };
    f.ShowPage(f.TabText);
    f.BtnAddTextClick();
    f.PageTextParams->SetActivePage(f.TabTextEffect);
    QtTesting::ProcessEvents(50);
}

// The value a saved project gives the parameter named name of the effects
// whose keys begin with base ("" when it gives none).
std::string SavedParam(const std::string& project, const std::string& base, const std::string& name) {
    std::istringstream lines(project);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t key = line.find("PARAM_STR_NAME");
        if (line.rfind(base, 0) != 0 || key == std::string::npos || line.substr(line.find('=') + 1) != name) continue;
        const std::string value = line.substr(0, key) + "PARAM_STR_VALUE" + line.substr(key + 14, line.find('=') - key - 14) + "=";
        const size_t at = project.find("\n" + value);
        if (at == std::string::npos) return "";
        const size_t start = at + 1 + value.size();
        std::string found = project.substr(start, project.find('\n', start) - start);
        if (!found.empty() && found.back() == '\r') found.pop_back();
        return found;
    }
    return "";
}

}  // namespace

TEST_F(Pages, TheTreeChoosesTemplatesAndListsSeveralInTheOrderChosen) {
    ShippedBackgrounds();
    TFormMain& f = Create();
    f.ShowPage(f.TabBgEffect);
    f.ChkAddBgEffect->SetChecked(true);
    f.ChkBgEffectMultiple->SetChecked(false);
    QtTesting::ProcessEvents(20);
    TTreeNode* starfield = Template(f, u"Classic", u"Starfield.swf");
    TTreeNode* bubbles = Template(f, u"Modern", u"Bubbles.swf");
    TTreeNode* pan = Template(f, u"Modern", u"Picture Pan.swf");
    ASSERT_TRUE(starfield && bubbles && pan);
    TTreeNode* classic = starfield->Parent();
    TTreeNode* modern = bubbles->Parent();

    // One effect: a click on a template chooses it and shows its
    // parameters; a theme cannot be chosen.
    ASSERT_TRUE(QtTesting::ClickTreeNode(*f.TreeBg, starfield->Handle()));
    EXPECT_EQ(f.TreeBg->Selected(), starfield);
    // Its selected node is drawn white, as in the text and picture trees.
    for (TTreeView* tree : {f.TreeBg, f.TreeTextEffect, f.TreeImageEffect}) {
        TTreeNode* node = tree == f.TreeBg ? starfield : tree->Items().GetFirstNode();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(tree->ItemColors(node, cdsSelected).TextColor, RGBColor(0xFF, 0xFF, 0xFF));
        EXPECT_EQ(tree->ItemColors(node, TCustomDrawState{}).TextColor, clTreeDefault);
    }
    EXPECT_EQ(EffectRows(f), (std::vector<std::pair<WideString, WideString>>{{u"Starfield.swf", u"Classic"}}));
    EXPECT_EQ(f.LblBgEffectParams->Caption(), u"Starfield.swf - Parameters:");
    EXPECT_GT(GridRow(*f.lstBgParams, u"Star color"), 0);
    EXPECT_EQ(classic->ImageIndex(), 2);
    EXPECT_EQ(modern->ImageIndex(), 3);
    EXPECT_EQ(starfield->ImageIndex(), 1);
    QtTesting::ClickTreeNode(*f.TreeBg, modern->Handle());
    EXPECT_EQ(f.TreeBg->Selected(), starfield);
    EXPECT_FALSE(f.PnlBgEffectMultiple->Visible());

    // Several: Ctrl-clicks add in the order of the clicks.
    f.ChkBgEffectMultiple->SetChecked(true);
    EXPECT_TRUE(f.PnlBgEffectMultiple->Visible());
    EXPECT_TRUE(f.TreeBg->MultiSelect());
    EXPECT_EQ(starfield->ImageIndex(), 5);
    EXPECT_EQ(starfield->SelectedIndex(), 4);
    ASSERT_TRUE(QtTesting::ClickTreeNode(*f.TreeBg, pan->Handle(), ssCtrl));
    ASSERT_TRUE(QtTesting::ClickTreeNode(*f.TreeBg, bubbles->Handle(), ssCtrl));
    EXPECT_EQ(EffectRows(f), (std::vector<std::pair<WideString, WideString>>{
                                 {u"Starfield.swf", u"Classic"}, {u"Picture Pan.swf", u"Modern"}, {u"Bubbles.swf", u"Modern"}}));
    EXPECT_EQ(modern->ImageIndex(), 2);
    EXPECT_EQ(f.LblBgEffectParams->Caption(), u"Bubbles.swf - Parameters:");
    // A Ctrl-click takes a template out again: the grid shows the last one
    // still chosen, never one the project does not hold.
    ASSERT_TRUE(QtTesting::ClickTreeNode(*f.TreeBg, bubbles->Handle(), ssCtrl));
    EXPECT_EQ(EffectRows(f), (std::vector<std::pair<WideString, WideString>>{{u"Starfield.swf", u"Classic"},
                                                                             {u"Picture Pan.swf", u"Modern"}}));
    EXPECT_EQ(f.LblBgEffectParams->Caption(), u"Picture Pan.swf - Parameters:");
    EXPECT_GT(GridRow(*f.lstBgParams, u"Picture"), 0);
    ASSERT_TRUE(QtTesting::ClickTreeNode(*f.TreeBg, bubbles->Handle(), ssCtrl));
    // Bubbles one place up, then past the top does nothing.
    ClickRow(f.ListViewBgEffectMultiple, 2);
    f.BtnBgEffectUpClick();
    f.BtnBgEffectUpClick();
    f.BtnBgEffectUpClick();
    const std::vector<std::pair<WideString, WideString>> chosen{
        {u"Bubbles.swf", u"Modern"}, {u"Starfield.swf", u"Classic"}, {u"Picture Pan.swf", u"Modern"}};
    EXPECT_EQ(EffectRows(f), chosen);
    ASSERT_EQ(f.Project().ListViewBgEffectMultiple.size(), 3u);
    EXPECT_EQ(f.Project().ListViewBgEffectMultiple[0].Template, u"Bubbles.swf");
    EXPECT_EQ(f.Project().ListViewBgEffectMultiple[2].Theme, u"Modern");

    // The choice and its order travel with the project.
    const fs::path file = root / "saved.ini";
    f.WriteProjectFile(UcSystem::Utf8ToWide(file.string()));
    f.ChkBgEffectMultiple->SetChecked(false);
    ASSERT_TRUE(f.ReadProjectFile(UcSystem::Utf8ToWide(file.string())));
    EXPECT_TRUE(f.ChkBgEffectMultiple->Checked());
    EXPECT_TRUE(f.PnlBgEffectMultiple->Visible());
    EXPECT_EQ(EffectRows(f), chosen);
    EXPECT_EQ(f.TreeBg->SelectionCount(), 3);
    EXPECT_TRUE(Template(f, u"Classic", u"Starfield.swf")->Selected());

    // An effect whose template is not installed here keeps its row, so
    // saving the project does not lose it.
    f.Project().ListViewBgEffectMultiple.push_back({u"Gone.swf", u"Elsewhere"});
    f.BackgroundFromState();
    ASSERT_EQ(EffectRows(f).size(), 4u);
    EXPECT_EQ(EffectRows(f)[3], (std::pair<WideString, WideString>{u"Gone.swf", u"Elsewhere"}));
    EXPECT_EQ(f.TreeBg->SelectionCount(), 3);
    f.ControlsToState();
    EXPECT_EQ(f.Project().ListViewBgEffectMultiple.size(), 4u);

    // The switch turns the page off.
    f.ChkAddBgEffect->SetChecked(false);
    for (TControl* control : std::initializer_list<TControl*>{f.TreeBg, f.lstBgParams, f.ListViewBgEffectMultiple,
                                                              f.BtnBgEffectUp, f.ChkBgEffectMultiple})
        EXPECT_FALSE(control->Enabled());
}

TEST_F(Pages, TheGridEditsTheChosenTemplatesParameters) {
    ShippedBackgrounds();
    TFormMain& f = Create();
    f.ShowPage(f.TabBgEffect);
    f.ChkBgEffectMultiple->SetChecked(false);
    TTreeNode* starfield = Template(f, u"Classic", u"Starfield.swf");
    TTreeNode* pan = Template(f, u"Modern", u"Picture Pan.swf");
    ASSERT_TRUE(starfield && pan);
    ASSERT_TRUE(f.TreeBg->Select(starfield));
    EffectRecord& stars = *starfield->DataAs<EffectRecord>();
    TValueListEditor& grid = *f.lstBgParams;
    const int colourRow = GridRow(grid, u"Star color");
    ASSERT_GT(colourRow, 0);
    EXPECT_EQ(grid.ItemProps(colourRow)->EditStyle, esEllipsis);

    // The ellipsis of a colour row opens the colour dialog on the row's
    // colour; OK writes the chosen one.
    bool driven = false;
    TTimer driver(nullptr);
    driver.SetInterval(20);
    driver.OnTimer = [&](TComponent*) {
        if (!QtTesting::ModalOpen()) return;
        driven = QtTesting::AcceptColorDialog(static_cast<uint32_t>(RGBColor(0x11, 0x22, 0x33)));
        driver.SetEnabled(false);
    };
    grid.SetRow(colourRow);
    grid.EditButtonClick(colourRow);
    ASSERT_TRUE(driven);
    EXPECT_EQ(grid.Cells(1, colourRow), u"0x112233");
    EXPECT_EQ(FindParam(stars, u"Bg.StarColor")->Value, u"0x112233");
    // A colour cannot be emptied; a number is taken as typed.
    grid.SetEditText(colourRow, u"");
    EXPECT_EQ(FindParam(stars, u"Bg.StarColor")->Value, u"0x112233");
    EXPECT_EQ(grid.Cells(1, colourRow), u"0x112233");
    const int countRow = GridRow(grid, u"Number of stars");
    grid.SetEditText(countRow, u"77");
    EXPECT_EQ(FindParam(stars, u"Bg.Count")->Value, u"77");
    // What is no whole number is refused, said, and the cell shows the
    // number kept.
    grid.SetEditText(countRow, u"abc");
    EXPECT_EQ(FindParam(stars, u"Bg.Count")->Value, u"77");
    EXPECT_EQ(grid.Cells(1, countRow), u"77");
    EXPECT_NE(main_window_fixture::ReadAll(messages).find("Number of stars"), std::string::npos);

    // A picture parameter: the chooser starts on the absolute path, its
    // choice is kept relative to the program folder, and its remove command
    // empties the parameter. Cancel changes nothing.
    ASSERT_TRUE(f.TreeBg->Select(pan));
    EffectRecord& panRecord = *pan->DataAs<EffectRecord>();
    const int pictureRow = GridRow(grid, u"Picture");
    ASSERT_GT(pictureRow, 0);
    fs::create_directories(program / "resources");
    const std::string picture = WriteHalvesBmp("program/resources/sky.bmp", 4, 2);
    WideString started;
    WideString answer = UcSystem::Utf8ToWide(picture);
    bool accept = true;
    f.OnChooseBgParamPicture = [&](WideString& file) {
        started = file;
        if (accept) file = answer;
        return accept;
    };
    grid.SetRow(pictureRow);
    grid.EditButtonClick(pictureRow);
    EXPECT_EQ(FindParam(panRecord, u"Bg.Image")->Value, u"resources/sky.bmp");
    grid.EditButtonClick(pictureRow);
    EXPECT_EQ(started, UcSystem::Utf8ToWide(picture));
    accept = false;
    answer.clear();
    grid.EditButtonClick(pictureRow);
    EXPECT_EQ(FindParam(panRecord, u"Bg.Image")->Value, u"resources/sky.bmp");
    accept = true;
    grid.EditButtonClick(pictureRow);
    EXPECT_EQ(FindParam(panRecord, u"Bg.Image")->Value, u"");
    EXPECT_EQ(grid.Cells(1, pictureRow), u"");

    // The edits live in the tree's records: back on the first template the
    // grid shows them.
    ASSERT_TRUE(f.TreeBg->Select(starfield));
    EXPECT_EQ(grid.Cells(1, GridRow(grid, u"Star color")), u"0x112233");
    EXPECT_EQ(grid.Cells(1, GridRow(grid, u"Number of stars")), u"77");
}

// Values typed into the parameter grids by keys, a row of every kind the
// grids hold (a whole number, a colour and a picture with their ellipsis,
// a switch and a choice from their lists), each ended with Enter. A number
// that is refused leaves the value held, and its box comes once the cell's
// editor has closed; Enter closes the box as a user would. (A box run
// inside the editor's commit let Qt delete the editor under it.)
TEST_F(Pages, KeysTypedIntoEveryKindOfGridRowAreTakenOrRefusedWithTheEditorClosed) {
    ShippedBackgrounds();
    TFormMain& f = Create();
    f.ShowPage(f.TabBgEffect);
    f.ChkBgEffectMultiple->SetChecked(false);
    TTreeNode* sweep = Template(f, u"Classic", u"Gradient Sweep.swf");
    TTreeNode* pan = Template(f, u"Modern", u"Picture Pan.swf");
    ASSERT_TRUE(sweep && pan);
    f.TreeBg->Select(sweep);
    ASSERT_EQ(f.TreeBg->Selected(), sweep);
    EffectRecord& sweepRecord = *sweep->DataAs<EffectRecord>();

    // Real message boxes, closed with Enter once they show.
    unsetenv("TW_UI_MESSAGE_LOG");
    TValueListEditor* grid = f.lstBgParams;
    std::vector<std::string> boxes;
    int shownWithEditor = 0;
    TTimer driver(nullptr);
    driver.SetInterval(20);
    int closing = 0;  // ticks since Enter went to the box
    driver.OnTimer = [&](TComponent*) {
        if (!QtTesting::ModalOpen()) {
            closing = 0;
            return;
        }
        // Only message boxes; another dialog answers itself.
        if (QtTesting::ModalMessage().empty() || (closing > 0 && ++closing < 25)) return;
        if (closing == 0) {
            boxes.push_back(UcSystem::WideToUtf8(QtTesting::ModalMessage()));
            if (grid->SendClassMessage(VLM_EDITORVISIBLE) != 0) ++shownWithEditor;
        }
        closing = 1;
        QtTesting::KeyClickFocused(VK_RETURN, u"\r");
    };
    const auto type = [&](const char16_t* caption, const std::u16string& text) { TypeIntoGridRow(f, *grid, caption, text); };
    const auto pickNext = [&](const char16_t* caption) {
        const int row = GridRow(*grid, caption);
        ASSERT_GT(row, 0) << UcSystem::WideToUtf8(caption);
        OpenGridCell(f, *grid, row);
        QtTesting::KeyClickFocused(VK_DOWN, u"");
        QtTesting::KeyClickFocused(VK_RETURN, u"\r");
        QtTesting::ProcessEvents(200);
    };

    type(u"Sweep length (frames)", u"abc");
    EXPECT_EQ(FindParam(sweepRecord, u"Bg.CycleFrames")->Value, u"96");
    EXPECT_EQ(grid->Values(u"Sweep length (frames)"), u"96");
    EXPECT_EQ(QtTesting::GridCellText(*grid, 1, GridRow(*grid, u"Sweep length (frames)")), u"96");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Sweep length (frames) (12 - 2400)"), std::string::npos) << boxes[0];
    type(u"Sweep length (frames)", u"480");
    EXPECT_EQ(FindParam(sweepRecord, u"Bg.CycleFrames")->Value, u"480");
    type(u"First color", u"0x102030");
    EXPECT_EQ(FindParam(sweepRecord, u"Bg.Color1")->Value, u"0x102030");
    pickNext(u"Light streak");
    EXPECT_EQ(FindParam(sweepRecord, u"Bg.Shine")->Value, u"false");
    ASSERT_TRUE(f.TreeBg->Select(pan));
    type(u"Picture", u"resources/sky.bmp");
    EXPECT_EQ(FindParam(*pan->DataAs<EffectRecord>(), u"Bg.Image")->Value, u"resources/sky.bmp");
    EXPECT_EQ(boxes.size(), 1u);

    // The stage's own effect tab: a text stage's grid.
    AddTextStageShowingItsEffect(f);
    grid = f.lstTextEffectParams;
    ASSERT_NE(f.SelectedStage(), nullptr);
    StageRecord& stage = *f.SelectedStage();
    ASSERT_NE(stage.Effect, nullptr);
    const TEffectParam* number = nullptr;
    const TEffectParam* choice = nullptr;
    for (const TEffectParam& param : stage.Effect->Params) {
        if (!number && WideSameText(param.Type, u"integer") && !param.Max.empty()) number = &param;
        if (!choice && WideSameText(param.Type, u"selection")) choice = &param;
    }
    ASSERT_TRUE(number && choice) << "the first text template has a bounded number and a choice";
    const WideString kept = number->Value, chosen = choice->Value;
    type(number->Caption.c_str(), u"abc");
    EXPECT_EQ(number->Value, kept);
    EXPECT_EQ(grid->Values(number->Caption), kept);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].find("This value must be a whole number"), std::string::npos) << boxes[1];
    pickNext(choice->Caption.c_str());
    EXPECT_NE(choice->Value, chosen);
    EXPECT_EQ(grid->Values(choice->Caption), choice->Value);
    EXPECT_EQ(shownWithEditor, 0);
    EXPECT_EQ(boxes.size(), 2u);
}

// A click on a tree's white space leaves the effect chosen, and the grid
// beside it shows and edits that effect's parameters: what is typed by keys
// is what Save project writes, for a background effect and for a text
// stage's effect; a refused value (a colour in no colour's form, a number
// out of its range) is said and leaves the project's value in the cell.
TEST_F(Pages, WhatIsTypedIntoTheGridAfterAClickOnNoTreeRowIsSaved) {
    ShippedBackgrounds();
    TFormMain& f = Create();
    const auto said = [&] { return std::filesystem::exists(messages) ? main_window_fixture::ReadAll(messages) : std::string(); };
    f.ShowPage(f.TabBgEffect);
    f.ChkAddBgEffect->SetChecked(true);
    f.ChkBgEffectMultiple->SetChecked(false);
    TTreeNode* sweep = Template(f, u"Classic", u"Gradient Sweep.swf");
    ASSERT_NE(sweep, nullptr);
    QtTesting::ActivateWindow(f);
    ASSERT_TRUE(QtTesting::ClickTreeNode(*f.TreeBg, sweep->Handle()));
    QtTesting::ProcessEvents(20);
    ASSERT_EQ(f.TreeBg->Selected(), sweep);
    ASSERT_TRUE(QtTesting::ClickTreeBelowRows(*f.TreeBg));
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(QtTesting::TreeSelection(*f.TreeBg), std::vector<intptr_t>{sweep->Handle()});
    EXPECT_EQ(f.TreeBg->Selected(), sweep);
    EXPECT_EQ(EffectRows(f), (std::vector<std::pair<WideString, WideString>>{{u"Gradient Sweep.swf", u"Classic"}}));

    TValueListEditor& grid = *f.lstBgParams;
    EffectRecord& sweepRecord = *sweep->DataAs<EffectRecord>();
    const auto cell = [](TValueListEditor& g, const char16_t* caption) {
        return QtTesting::GridCellText(g, 1, GridRow(g, caption));
    };
    f.PreviewNeeded = false;
    TypeIntoGridRow(f, grid, u"Opacity (percent)", u"70");
    EXPECT_EQ(FindParam(sweepRecord, u"Bg.Alpha")->Value, u"70");
    EXPECT_TRUE(f.PreviewNeeded);
    // A colour takes "0xRRGGBB" or "#RRGGBB" and keeps the first form.
    const WideString first = FindParam(sweepRecord, u"Bg.Color1")->Value;
    TypeIntoGridRow(f, grid, u"First color", u"zzzz");
    EXPECT_EQ(FindParam(sweepRecord, u"Bg.Color1")->Value, first);
    EXPECT_EQ(cell(grid, u"First color"), first);
    EXPECT_NE(said().find("This value must be a color: First color"), std::string::npos) << said();
    EXPECT_NE(said().find("0xRRGGBB or #RRGGBB"), std::string::npos) << said();
    TypeIntoGridRow(f, grid, u"Second color", u"#1a2b3c");
    EXPECT_EQ(FindParam(sweepRecord, u"Bg.Color2")->Value, u"0x1A2B3C");
    EXPECT_EQ(cell(grid, u"Second color"), u"0x1A2B3C");

    // A text stage's effect tab.
    AddTextStageShowingItsEffect(f);
    ASSERT_NE(f.SelectedStage(), nullptr);
    StageRecord& stage = *f.SelectedStage();
    TTreeNode* bounce = Template(*f.TreeTextEffect, u"Dynamic", u"Bounce.swf");
    ASSERT_NE(bounce, nullptr);
    ASSERT_TRUE(QtTesting::ClickTreeNode(*f.TreeTextEffect, bounce->Handle()));
    QtTesting::ProcessEvents(20);
    ASSERT_EQ(stage.Effect->TemplateName, u"Bounce.swf");
    ASSERT_TRUE(QtTesting::ClickTreeBelowRows(*f.TreeTextEffect));
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(f.TreeTextEffect->Selected(), bounce);
    TValueListEditor& textGrid = *f.lstTextEffectParams;
    TypeIntoGridRow(f, textGrid, u"Entrance frames", u"40");
    EXPECT_EQ(FindParam(*stage.Effect, u"Txt.EnterFrames")->Value, u"40");
    for (const char16_t* refused : {u"1e3", u"777"}) {
        SCOPED_TRACE(UcSystem::WideToUtf8(refused));
        std::filesystem::remove(messages);
        TypeIntoGridRow(f, textGrid, u"Entrance frames", refused);
        EXPECT_EQ(FindParam(*stage.Effect, u"Txt.EnterFrames")->Value, u"40");
        EXPECT_EQ(cell(textGrid, u"Entrance frames"), u"40");
        EXPECT_NE(said().find("This value must be a whole number: Entrance frames (1 - 200)"), std::string::npos) << said();
    }

    // Saved, and read back from the file.
    const std::filesystem::path saved = root / "saved.ini";
    SetFileDialogScript([&saved](TFileDialogLive& live) {
        live.SetCurrentFile(UcSystem::Utf8ToWide(saved.string()));
        live.Accept();
    });
    const bool written = f.mnuSaveProjectClick();
    SetFileDialogScript(nullptr);
    ASSERT_TRUE(written);
    const std::string project = main_window_fixture::ReadAll(saved);
    EXPECT_EQ(SavedParam(project, "BGMOVIE_", "Bg.Alpha"), "70") << project;
    EXPECT_EQ(SavedParam(project, "BGMOVIE_", "Bg.Color2"), "0x1A2B3C");
    EXPECT_EQ(SavedParam(project, "BGMOVIE_", "Bg.Color1"), UcSystem::WideToUtf8(first));
    EXPECT_EQ(SavedParam(project, "DYNAMICTEXTS_", "Txt.EnterFrames"), "40") << project;
}

// A selection change in an effect tree, by a click, by arrows, by a typed
// letter or by a new language, leaves the keyboard in the tree and opens no
// cell of the grid beside it: keys meant for the tree change no parameter.
// A cell opens when the user opens it.
TEST_F(Pages, KeysForAnEffectTreeStayInTheTreeAndChangeNoParameter) {
    ShippedBackgrounds();
    TFormMain& f = Create();
    f.ShowPage(f.TabBgEffect);
    f.ChkAddBgEffect->SetChecked(true);
    f.ChkBgEffectMultiple->SetChecked(false);
    struct TCase {
        const char* name;
        TTreeView* tree;
        TValueListEditor* grid;
    };
    std::vector<TCase> cases{{"background", f.TreeBg, f.lstBgParams}};
    for (size_t i = 0; i < 2; ++i) {
        if (i == 1) {
            AddTextStageShowingItsEffect(f);
            cases.push_back({"text stage", f.TreeTextEffect, f.lstTextEffectParams});
        }
        const TCase& c = cases[i];
        SCOPED_TRACE(c.name);
        TTreeView& tree = *c.tree;
        TTreeNode* theme = tree.Items().Root(0);
        ASSERT_GE(theme->Count(), 2);
        QtTesting::ActivateWindow(f);
        const auto keyboardInTree = [&] {
            QtTesting::ProcessEvents(50);
            EXPECT_TRUE(tree.Focused());
            EXPECT_EQ(c.grid->SendClassMessage(VLM_EDITORVISIBLE), 0);
        };
        ASSERT_TRUE(QtTesting::ClickTreeNode(tree, theme->Item(0)->Handle()));
        keyboardInTree();
        const auto before = TreeParams(tree);
        QtTesting::KeyClickFocused(VK_DOWN, u"");
        EXPECT_EQ(tree.Selected(), theme->Item(1));
        keyboardInTree();
        QtTesting::KeyClickFocused(0, u"5");
        QtTesting::KeyClickFocused(VK_UP, u"");
        EXPECT_EQ(tree.Selected(), theme->Item(0));
        keyboardInTree();
        EXPECT_EQ(TreeParams(tree), before);
        // A letter that starts one name alone goes to that effect.
        std::map<char16_t, std::vector<TTreeNode*>> byLetter;
        for (TTreeNode* node = tree.Items().GetFirstNode(); node; node = node->GetNext())
            byLetter[static_cast<char16_t>(std::towlower(node->Text()[0]))].push_back(node);
        TTreeNode* alone = nullptr;
        for (const auto& [letter, nodes] : byLetter)
            if (nodes.size() == 1 && nodes[0]->Parent() && nodes[0] != tree.Selected()) alone = nodes[0];
        ASSERT_NE(alone, nullptr);
        // (After a pause: letters typed in a row search for the word.)
        QtTesting::ProcessEvents(600);
        QtTesting::KeyClickFocused(0, std::u16string(1, static_cast<char16_t>(std::towlower(alone->Text()[0]))));
        EXPECT_EQ(tree.Selected(), alone);
        keyboardInTree();
        // The captions made anew (a language switch) fill the grid again.
        f.Recaption();
        keyboardInTree();
        EXPECT_EQ(TreeParams(tree), before);
        // The user opens a cell.
        OpenGridCell(f, *c.grid, 1);
        EXPECT_FALSE(tree.Focused());
        QtTesting::KeyClickFocused(VK_ESCAPE, u"");
    }
}

// Preview is the main window's default button: Enter in a field previews,
// but a grid's open cell keeps Enter, which takes its value.
TEST_F(Pages, EnterInTheMainWindowPreviewsButACellKeepsItsEnter) {
    ShippedBackgrounds();
    TFormMain& f = Create();
    EXPECT_TRUE(f.BtnPreview->Default());
    f.ShowPage(f.TabLayout);
    QtTesting::ActivateWindow(f);
    f.EditMovieWidth->SetFocus();
    QtTesting::ProcessEvents(20);
    ASSERT_TRUE(f.EditMovieWidth->Focused());
    previews = 0;
    QtTesting::KeyClickFocused(VK_RETURN, u"\r");
    QtTesting::ProcessEvents(50);
    EXPECT_EQ(previews, 1);

    f.ShowPage(f.TabBgEffect);
    f.ChkAddBgEffect->SetChecked(true);
    TTreeNode* sweep = Template(f, u"Classic", u"Gradient Sweep.swf");
    ASSERT_NE(sweep, nullptr);
    f.TreeBg->Select(sweep);
    ASSERT_EQ(f.TreeBg->Selected(), sweep);
    previews = 0;
    TypeIntoGridRow(f, *f.lstBgParams, u"Opacity (percent)", u"60");
    EXPECT_EQ(FindParam(*sweep->DataAs<EffectRecord>(), u"Bg.Alpha")->Value, u"60");
    EXPECT_EQ(previews, 0);
    // The cell closed, Enter is the window's again.
    ASSERT_EQ(f.lstBgParams->SendClassMessage(VLM_EDITORVISIBLE), 0);
    QtTesting::KeyClickFocused(VK_RETURN, u"\r");
    QtTesting::ProcessEvents(50);
    EXPECT_EQ(previews, 1);

    // A stage's text takes Enter as a new line.
    AddTextStageShowingItsEffect(f);
    f.PageTextParams->SetActivePage(f.TabTextFont);
    QtTesting::ActivateWindow(f);
    f.REText->SetFocus();
    QtTesting::ProcessEvents(20);
    ASSERT_TRUE(f.REText->Focused());
    const int lines = f.REText->Lines().GetCount();
    previews = 0;
    QtTesting::KeyClickFocused(VK_RETURN, u"\r");
    QtTesting::ProcessEvents(50);
    EXPECT_EQ(previews, 0);
    EXPECT_EQ(f.REText->Lines().GetCount(), lines + 1);
}

// "Add a text", closed by its OK or its Cancel, gives the keyboard back to
// the main window: Enter previews at once, with no click in between.
TEST_F(Pages, AfterAddATextClosesEnterInTheMainWindowPreviews) {
    TFormMain& f = Create();
    f.ShowPage(f.TabText);
    TFormInputText& dialog = *f.FormInputText();
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        QtTesting::ActivateWindow(f);
        f.LbxText->SetFocus();
        QtTesting::ProcessEvents(20);
        ASSERT_TRUE(f.LbxText->Focused());
        bool dialogActive = false;
        int ticks = 0;
        TTimer driver(nullptr);
        driver.SetInterval(20);
        driver.OnTimer = [&](TComponent*) {
            if (!dialog.Visible()) return;
            dialogActive = dialogActive || QtTesting::ActiveWindow(dialog);
            // Keys and click again every half second, as a busy machine may
            // show the dialog before its text has the keyboard (OK stays
            // disabled on an empty text); a dialog still open after half a
            // minute is closed, so that the test fails instead of waiting
            // for ever.
            if (ticks++ % 25 == 0) {
                if (dialog.MemoText->Text().empty())
                    for (const char16_t c : std::u16string(u"Hi")) QtTesting::KeyClickFocused(0, std::u16string(1, c));
                TUcButton& button = ok ? *dialog.BtnOk : *dialog.BtnCancel;
                QtTesting::MouseClick(button, button.Width() / 2, button.Height() / 2);
            }
            if (ticks > 1500) dialog.ModalResult = mrCancel;
        };
        driver.SetEnabled(true);
        const size_t stages = f.Project().LbxText.size();
        f.BtnAddTextClick();
        driver.SetEnabled(false);
        ASSERT_LT(ticks, 1500) << "the dialog did not close on its button";
        ASSERT_TRUE(dialogActive);
        EXPECT_EQ(f.Project().LbxText.size(), stages + (ok ? 1 : 0));
        QtTesting::ProcessEvents(50);
        EXPECT_TRUE(QtTesting::ActiveWindow(f));
        previews = 0;
        QtTesting::KeyClickFocused(VK_RETURN, u"\r");
        QtTesting::ProcessEvents(50);
        EXPECT_EQ(previews, 1);
    }
}

// At start, with no click, Enter presses "Preview (F9)", the main window's
// default button, and so after a Tab; keypad Enter too.
TEST_F(Pages, EnterAtStartPreviews) {
    Create();
    previews = 0;
    QtTesting::KeyClickFocused(VK_RETURN, u"\r");
    QtTesting::ProcessEvents(50);
    EXPECT_EQ(previews, 1);
    QtTesting::KeyClickFocused(VK_TAB, u"\t");
    QtTesting::KeyClickFocused(VK_RETURN, u"\r");
    QtTesting::ProcessEvents(50);
    EXPECT_EQ(previews, 2);
}

// "Add a text" opened again gives its text the keyboard as it shows, though
// Ok, now disabled, had it when the dialog closed: what is typed at once is
// the stage's text.
TEST_F(Pages, AddATextOpenedAgainGivesItsTextTheKeyboard) {
    TFormMain& f = Create();
    f.ShowPage(f.TabText);
    TFormInputText& dialog = *f.FormInputText();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        bool focused = false;
        int ticks = 0;
        TTimer driver(nullptr);
        driver.SetInterval(20);
        driver.OnTimer = [&](TComponent*) {
            if (!dialog.Visible() || !QtTesting::ActiveWindow(dialog)) return;
            if (++ticks > 250) dialog.ModalResult = mrCancel;
            if (ticks > 1) return;
            focused = dialog.MemoText->Focused();
            for (const char16_t c : std::u16string(u"Hi")) QtTesting::KeyClickFocused(0, std::u16string(1, c));
            QtTesting::MouseClick(*dialog.BtnOk, dialog.BtnOk->Width() / 2, dialog.BtnOk->Height() / 2);
        };
        driver.SetEnabled(true);
        const size_t stages = f.Project().LbxText.size();
        f.BtnAddTextClick();
        EXPECT_TRUE(focused);
        EXPECT_EQ(f.Project().LbxText.size(), stages + 1);
    }
}

// Both pages as a person sees them, saved for a look.
TEST_F(Pages, BothPagesArePaintedWithTheirControls) {
    ShippedBackgrounds();
    TFormMain& f = Create();
    f.RdoGradientColor->SetChecked(true);
    f.ChkBgImage->SetChecked(true);
    f.AddBgImageFile(UcSystem::Utf8ToWide(WriteHalvesBmp("halves.bmp", 20, 10)));
    f.CmbBgImagePosition->SetItemIndex(pmCustom);
    f.CmbBgImagePositionChange();
    const fs::path artifacts = fs::path(TW_ARTIFACT_DIR) / "background-pages";
    fs::create_directories(artifacts);
    f.ShowPage(f.TabBackground);
    QtTesting::ProcessEvents(50);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(f, (artifacts / "background.png").string()));
    f.ShowPage(f.TabBgEffect);
    f.ChkBgEffectMultiple->SetChecked(true);
    TTreeNode* bubbles = Template(f, u"Modern", u"Bubbles.swf");
    ASSERT_NE(bubbles, nullptr);
    f.TreeBg->Select(bubbles, ssCtrl);
    QtTesting::ProcessEvents(50);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(f, (artifacts / "effect.png").string()));
}

// A value typed into a grid cell and left open there (no Enter, Tab or
// click elsewhere) passes the rule of every number field on every way out
// of it that reads the project: F9, publishing, saving, a click on another
// page, closing the window, a click on Exit and, for a stage's grid, a
// click on another stage in the list take a value the parameter takes, and
// refuse one it does not (an empty one too, said as empty): said once, the
// cell showing the value kept, and the command not done. The clicks are
// quick ones, the release served with the press, after the grid lost the
// keyboard to the click.
TEST_F(Pages, ACellLeftOpenIsTakenOrRefusedByEveryCommandThatReadsTheProject) {
    ShippedBackgrounds();
    struct TCell {
        const char* name;
        bool text;  // a text stage's grid, else the background effect's
        const char16_t *caption, *param;
        // Two values taken in turns (typed, and as kept), so that each
        // differs from the one held; a value refused.
        std::u16string taken[2], takenAs[2], refused;
        const char* said;
    };
    const TCell cells[] = {
        {"a background number", false, u"Sweep length (frames)", u"Bg.CycleFrames", {u"480", u" 960"}, {u"480", u"960"},
         u"7abc", "This value must be a whole number: Sweep length (frames) (12 - 2400)"},
        {"a background colour", false, u"First color", u"Bg.Color1", {u"#102030", u"0x405060"}, {u"0x102030", u"0x405060"},
         u"zzzz", "This value must be a color: First color"},
        {"a text stage's number", true, u"Entrance frames", u"Txt.EnterFrames", {u"33", u"34"}, {u"33", u"34"}, u"7abc",
         "This value must be a whole number: Entrance frames (1 - 200)"},
    };
    enum TWay { wF9, wPublish, wSave, wPage, wClose, wExit, wStage };
    const char* wayNames[] = {"F9", "Publish", "Save", "another page", "close", "Exit", "another stage"};
    const auto count = [this] {
        const std::string text = "\n" + (fs::exists(messages) ? main_window_fixture::ReadAll(messages) : std::string());
        const std::string start = "\n" + Application().Title + ": ";
        int n = 0;
        for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) ++n;
        return n;
    };
    int saves = 0;
    // Taking a value closes the window: Exit's turn to take one comes in a
    // window of its own.
    for (int pass = 0; pass < 2; ++pass)
    for (const TCell& c : cells) {
        SCOPED_TRACE(std::string(c.name) + (pass == 0 ? "" : ", Exit taking"));
        TFormMain& f = Create();
        TValueListEditor* grid = nullptr;
        EffectRecord* record = nullptr;
        TPagePanel* page = nullptr;
        if (c.text) {
            // The stage whose grid is typed into (the first, whose values a
            // saved project gives first), and one to go to.
            AddTextStageShowingItsEffect(f);
            AddTextStageShowingItsEffect(f);
            f.LbxText->SetItemIndex(0);
            f.LbxTextClick();
            ASSERT_NE(f.SelectedStage(), nullptr);
            grid = f.lstTextEffectParams;
            record = f.SelectedStage()->Effect.get();
            page = f.TabText;
        } else {
            f.ShowPage(f.TabBgEffect);
            f.ChkAddBgEffect->SetChecked(true);
            f.ChkBgEffectMultiple->SetChecked(false);
            TTreeNode* sweep = Template(f, u"Classic", u"Gradient Sweep.swf");
            ASSERT_NE(sweep, nullptr);
            f.TreeBg->Select(sweep);
            grid = f.lstBgParams;
            record = sweep->DataAs<EffectRecord>();
            page = f.TabBgEffect;
        }
        ASSERT_TRUE(record && FindParam(*record, c.param));
        const std::string base = c.text ? "DYNAMICTEXTS_" : "BGMOVIE_";
        int dialogs = 0;
        f.OnShowModal = [&dialogs](TUcForm&) {
            ++dialogs;
            return mrCancel;
        };
        struct TCase {
            TWay way;
            bool take;
            bool empty = false;
        };
        const std::vector<TCase> cases =
            pass == 0 ? std::vector<TCase>{{wF9, false},     {wF9, false, true}, {wF9, true},     {wPublish, false},
                                           {wPublish, true}, {wSave, false},     {wSave, true},   {wPage, false},
                                           {wPage, true},    {wStage, false},    {wStage, true},  {wExit, false},
                                           {wExit, false, true}, {wClose, false}, {wClose, true}}
                      : std::vector<TCase>{{wExit, true}};
        for (const TCase& k : cases) {
            if (k.way == wStage && !c.text) continue;
            SCOPED_TRACE(std::string(wayNames[k.way]) + (k.take ? " taking" : k.empty ? " refusing an empty cell" : " refusing"));
            f.ShowPage(page);
            QtTesting::ProcessEvents(20);
            const WideString before = FindParam(*record, c.param)->Value;
            const int turn = before == c.takenAs[0] ? 1 : 0;
            const std::u16string typed = k.take ? c.taken[turn] : k.empty ? u"" : c.refused;
            const WideString takenAs = c.takenAs[turn];
            const int row = GridRow(*grid, c.caption);
            ASSERT_GT(row, 0);
            OpenGridCell(f, *grid, row);
            QtTesting::KeyClickFocused('A', u"", ssCtrl);
            QtTesting::KeyClickFocused(VK_BACK, u"");
            for (char16_t ch : typed) QtTesting::KeyClickFocused(0, std::u16string(1, ch));
            QtTesting::ProcessEvents(20);
            ASSERT_EQ(FindParam(*record, c.param)->Value, before) << "taken before the command";
            fs::remove(messages);
            const int previewsBefore = previews, dialogsBefore = dialogs;
            const fs::path saved = root / ("saved-" + std::to_string(saves++) + ".ini");
            bool done = false;
            switch (k.way) {
                case wF9:
                    QtTesting::KeyClickFocused(VK_F9, u"");
                    QtTesting::ProcessEvents(50);
                    done = previews > previewsBefore;
                    break;
                case wPublish:
                    f.BtnPublishClick();
                    done = dialogs > dialogsBefore;
                    break;
                case wSave:
                    SetFileDialogScript([&saved](TFileDialogLive& live) {
                        live.SetCurrentFile(UcSystem::Utf8ToWide(saved.string()));
                        live.Accept();
                    });
                    done = f.mnuSaveProjectClick();
                    SetFileDialogScript(nullptr);
                    if (done)
                        EXPECT_EQ(SavedParam(main_window_fixture::ReadAll(saved), base, UcSystem::WideToUtf8(c.param)),
                                  UcSystem::WideToUtf8(takenAs));
                    break;
                case wPage: {
                    const TRect link = f.NavLinkRect(f.NavLayout);
                    QtTesting::MouseClick(NavBarWindow(f.NavBarMain), (link.Left + link.Right) / 2, (link.Top + link.Bottom) / 2);
                    QtTesting::ProcessEvents(50);
                    done = f.TabLayout->Visible();
                    EXPECT_EQ(SelectedNavItem(f.BarMain), done ? f.NavLayout : (c.text ? f.NavText : f.NavBgEffect));
                    break;
                }
                case wStage: {
                    QtTesting::SystemQuickClick(*f.LbxText, 20,
                                                QtTesting::RowHeight(*f.LbxText, 0) + QtTesting::RowHeight(*f.LbxText, 1) / 2);
                    QtTesting::ProcessEvents(50);
                    done = f.LbxText->ItemIndex() == 1 && f.SelectedStage() != nullptr &&
                           f.SelectedStage()->Effect.get() != record;
                    EXPECT_EQ(f.LbxText->ItemIndex(), done ? 1 : 0);
                    if (!done) {
                        EXPECT_EQ(f.SelectedStage()->Effect.get(), record);
                        EXPECT_TRUE(QtTesting::SaveWindowPicture(
                            f, (fs::path(TW_ARTIFACT_DIR) / "background-pages" / "refused-cell-after-a-stage-click.png").string()));
                    }
                    break;
                }
                case wClose:
                case wExit:
                    if (k.way == wClose) f.Close();
                    else QtTesting::SystemQuickClick(*f.BtnExit, f.BtnExit->Width() / 2, f.BtnExit->Height() / 2);
                    QtTesting::ProcessEvents(50);
                    // (Closing the main window ends the program.)
                    done = Application().Terminated() || !QtTesting::WindowVisible(f);
                    Application().CancelTerminate();
                    if (done) {
                        const std::string config = main_window_fixture::ReadAll(root / "data/Orvu Software/Tamblewick/config.ini");
                        EXPECT_EQ(SavedParam(config, base, UcSystem::WideToUtf8(c.param)), UcSystem::WideToUtf8(takenAs));
                    }
                    break;
            }
            EXPECT_EQ(done, k.take);
            EXPECT_EQ(FindParam(*record, c.param)->Value, k.take ? takenAs : before);
            QtTesting::ProcessEvents(20);
            if (!done || (k.way != wClose && k.way != wExit && k.way != wStage))
                EXPECT_EQ(grid->Values(c.caption), FindParam(*record, c.param)->Value);
            const std::string said = fs::exists(messages) ? main_window_fixture::ReadAll(messages) : std::string();
            EXPECT_EQ(count(), k.take ? 0 : 1) << said;
            const std::string expected =
                k.empty ? "This value cannot be empty: " + UcSystem::WideToUtf8(c.caption) : std::string(c.said);
            if (!k.take) EXPECT_NE(said.find(expected), std::string::npos) << said;
            // Back to the stage whose grid the cases type into.
            if (done && k.way == wStage) {
                f.LbxText->SetItemIndex(0);
                f.LbxTextClick();
                ASSERT_EQ(f.SelectedStage()->Effect.get(), record);
            }
        }
        form.reset();
    }
}

// A background picture, a background movie and a background effect's
// picture that are not there stay in the project, and every movie made of
// it says so with its notes (the preview's above the movie, as a stage
// picture or a sound that is gone), in the user's language too.
TEST_F(Pages, MissingBackgroundFilesAreSaidWithTheMovie) {
    ShippedBackgrounds();
    TFormMain& f = Create();
    const fs::path picture = root / "gone.png", movie = root / "gone.swf", panned = root / "panned.jpg";
    const auto W = [](const fs::path& path) { return UcSystem::Utf8ToWide(path.string()); };
    f.ShowPage(f.TabBackground);
    f.ChkBgImage->SetChecked(true);
    f.AddBgImageFile(W(picture));
    f.AddBgImageFile(W(movie));
    f.ShowPage(f.TabBgEffect);
    f.ChkAddBgEffect->SetChecked(true);
    f.ChkBgEffectMultiple->SetChecked(false);
    TTreeNode* pan = Template(f, u"Modern", u"Picture Pan.swf");
    ASSERT_NE(pan, nullptr);
    f.TreeBg->Select(pan);
    TEffectParam* image = FindParam(*pan->DataAs<EffectRecord>(), u"Bg.Image");
    ASSERT_NE(image, nullptr);
    image->Value = W(panned);
    const struct {
        const char* language;
        std::vector<std::string> said;
    } cases[] = {
        {"English",
         {"The background picture 1, \"" + picture.string() + "\", is missing: it is left out.",
          "The background movie 2, \"" + movie.string() + "\", is missing: it is left out.",
          "The picture \"" + panned.string() + "\" of the background effect \"Modern/Picture Pan.swf\" (Picture) is "
          "missing: the effect shows its own picture."}},
        {"German",
         {"Das Hintergrundbild 1, „" + picture.string() + "“, fehlt: Es wird ausgelassen.",
          "Der Hintergrundfilm 2, „" + movie.string() + "“, fehlt: Er wird ausgelassen.",
          "Das Bild „" + panned.string() + "“ des Hintergrundeffekts „Modern/Picture Pan.swf“ (Bild) fehlt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        if (std::string(c.language) != "English")
            ApplyLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/" + c.language + ".ini"));
        f.BtnPreviewClick();
        QtTesting::ProcessEvents(20);
        std::string all;
        for (const WideString& w : f.LastPreviewWarnings) all += UcSystem::WideToUtf8(w) + "\n";
        for (const std::string& sentence : c.said) EXPECT_NE(all.find(sentence), std::string::npos) << all;
    }
    ResetLanguage();
    // The preview window's notes, for a person to look at.
    f.OnShowPreview = [&f](const WideString& path, int width, int height) { f.ShowPreviewWindow(path, width, height); };
    f.BtnPreviewClick();
    QtTesting::ProcessEvents(50);
    ASSERT_NE(f.Preview(), nullptr);
    EXPECT_EQ(f.Preview()->Warnings(), f.LastPreviewWarnings);
    EXPECT_TRUE(f.Preview()->PanelWarnings->Visible());
    const fs::path artifacts = fs::path(TW_ARTIFACT_DIR) / "background-pages";
    fs::create_directories(artifacts);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(*f.Preview(), (artifacts / "preview-notes-of-missing-files.png").string()));
    f.Preview()->Hide();
}
