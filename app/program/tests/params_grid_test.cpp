// The parameters of an effect in a value-list grid and an effect tree in a
// tree view, with made-up records and with the shipped templates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "app/app_utils.h"
#include "app/program/languages.h"
#include "app/program/params_grid.h"
#include "app/templates.h"
#include "controls/ucsystem.h"
#include "controls/ucsysutils.h"
#include "platform/testing/test_support.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/qt_testing.h"
#include "platform/ui/qt/qt_testing_ctrls.h"

namespace fs = std::filesystem;

namespace {

// Exercises both ways between effect records and the controls that show them. Records built by
// hand, or scanned from the shipped templates, go through FillParamsGrid into a value-list grid;
// cells are then changed as a user would, and TakeParamsGridValues brings them back into the
// record, with ParamOfGridRow leading from a row's key to its parameter. FillEffectTreeView does
// the showing for whole effect trees, whose nodes point at the records. The language, the program
// folder and the message log variable belong to the whole process, so a test sets them before it
// fills or scans.
TEffectParam Param(const char16_t* name, const char16_t* type, const char16_t* caption, const char16_t* value,
                   const char16_t* selection = u"") {
    TEffectParam p;
    p.Name = name;
    p.Type = type;
    p.Caption = caption;
    p.Value = value;
    // The default equals the value, so a parameter made here starts out unchanged from its
    // default.
    p.Default = value;
    p.Selection = selection;
    return p;
}

// Seven parameters, of which the constant at index 1 gets no row. The grid's row 0 is its header,
// so Speed (index 0) is row 1, while Loop is both index 4 and row 4. Tests rely on these
// positions, so a new parameter belongs at the end. The types are spelt in mixed case ("Color",
// "BOOL") to show that case does not matter. The choices "left;;right;" hold an empty one in the
// middle, and the closing semicolon adds no fourth.
EffectRecord Record() {
    EffectRecord r;
    r.ThemeName = u"Waves";
    r.TemplateName = u"ripple.swf";
    r.Params = {Param(u"Txt.Speed", u"integer", u"Speed", u"5"),
                Param(u"Txt.Version", u"const", u"Version", u"2"),
                Param(u"Txt.Color", u"Color", u"Text colour", u"0xFF0000"),
                Param(u"Txt.Image", u"imagefile", u"Picture", u"clipart/a.png"),
                Param(u"Txt.Loop", u"BOOL", u"Loop", u"true"),
                Param(u"Txt.Dir", u"selection", u"Direction", u"left", u"left;;right;"),
                Param(u"Txt.Name", u"words", u"Name", u"ripple")};
    return r;
}

}  // namespace

TEST(ParamsGrid, FillingShowsEveryParameterButConstantsWithItsEditing) {
    TValueListEditor grid(nullptr);
    bool filling = false;
    int heardWhileFilling = 0, heard = 0;
    // The flag is captured by reference, so each change is counted by what FillParamsGrid has set
    // it to at that moment.
    grid.OnStringsChange = [&](TComponent*) { ++(filling ? heardWhileFilling : heard); };
    grid.InsertRow(u"Old", u"row", true);
    // The old row 1 opens with an ellipsis, while Speed, which takes its place, is plain text.
    // Editing left behind by the old row would show up in the style check below.
    grid.ItemProps(1)->EditStyle = esEllipsis;
    const EffectRecord record = Record();
    FillParamsGrid(grid, record, filling);
    EXPECT_FALSE(filling);
    EXPECT_EQ(heardWhileFilling, 0);
    // The keys are the captions, not the parameter names, and neither "Old" nor the constant
    // "Version" is among them.
    EXPECT_EQ(grid.Strings().Text(),
              u"Speed=5\nText colour=0xFF0000\nPicture=clipart/a.png\nLoop=true\nDirection=left\nName=ripple\n");
    const struct {
        const char16_t* key;
        TEditStyle style;
        std::vector<std::u16string> picks;
    } rows[] = {
        {u"Speed", esSimple, {}},
        {u"Text colour", esEllipsis, {}},
        {u"Picture", esEllipsis, {}},
        {u"Loop", esPickList, {u"true", u"false"}},
        {u"Direction", esPickList, {u"left", u"", u"right"}},
        {u"Name", esSimple, {}},
    };
    for (const auto& row : rows) {
        TItemProp* prop = grid.ItemProps(row.key);
        // A missing row ends the test here, since the next lines go through the pointer.
        ASSERT_NE(prop, nullptr) << UcSystem::WideToUtf8(row.key);
        EXPECT_EQ(prop->EditStyle, row.style) << UcSystem::WideToUtf8(row.key);
        EXPECT_EQ(prop->PickList, row.picks) << UcSystem::WideToUtf8(row.key);
    }
    // A typed value is one change, heard outside the filling; the row leads
    // back to its parameter.
    grid.SetEditText(1, u"9");
    // The counter is never set back, so exactly 1 also proves that inserting the old row and
    // filling the grid raised no change outside the flag.
    EXPECT_EQ(heard, 1);
    // A fresh record, not the one the grid was filled from: the row is matched by its caption, and
    // the pointer leads into the record passed in.
    EffectRecord edited = Record();
    TEffectParam* speed = ParamOfGridRow(edited, grid.Keys(1));
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->Name, u"Txt.Speed");
    // The record does have a parameter with this caption, but a constant has no row and so is not
    // found.
    EXPECT_EQ(ParamOfGridRow(edited, u"Version"), nullptr);

    // Filling again replaces every row.
    EffectRecord other;
    other.Params = {Param(u"Bg.Color", u"color", u"Colour", u"0x000000")};
    FillParamsGrid(grid, other, filling);
    // The header and the one new row; the six earlier rows are gone.
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.ItemProps(1)->EditStyle, esEllipsis);
    EXPECT_EQ(heard, 1);
}

// A true/false cell speaks the interface's language; what is picked or
// typed in it, in that language or in English and in any case, is kept as
// the project keeps it ("true", "false").
TEST(ParamsGrid, TrueAndFalseCellsSpeakTheLanguageAndAreKeptInEnglish) {
    const struct {
        const char* file;
        std::u16string yes, no;
    } languages[] = {{"German", u"wahr", u"falsch"}, {"French", u"vrai", u"faux"}};
    for (const auto& language : languages) {
        SCOPED_TRACE(language.file);
        const fs::path file = fs::path(TW_SOURCE_DIR) / "content/languages" / (std::string(language.file) + ".ini");
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        // The language has to be in force before the grid is filled, because filling is what
        // writes the translated words into the cells and pick lists.
        ApplyLanguage(UcSystem::Utf8ToWide(file.string()));
        TValueListEditor grid(nullptr);
        bool filling = false;
        EffectRecord record = Record();
        // A reference into the record's vector, so that it shows what TakeParamsGridValues writes;
        // adding parameters after this point could leave it dangling.
        TEffectParam& loop = record.Params[4];
        FillParamsGrid(grid, record, filling);
        const int row = 4;
        ASSERT_EQ(ParamOfGridRow(record, grid.Keys(row)), &loop);
        EXPECT_EQ(grid.Cells(1, row), language.yes);
        EXPECT_EQ(grid.ItemProps(row)->PickList, (std::vector<std::u16string>{language.yes, language.no}));
        // The result tells whether the record changed. The cell reads "wahr" and the record holds
        // "true", which count as the same value.
        EXPECT_FALSE(TakeParamsGridValues(grid, &record, filling)) << "shown as it is kept";
        const struct {
            std::u16string typed, kept;
        } entries[] = {{language.no, u"false"}, {u"TRUE", u"true"}, {u"false", u"false"},
                       {UcWideUpperCase(language.yes), u"true"}};
        // Each entry turns the value over, so none passes by leaving things as they were. In
        // German: "true" at first, "falsch" makes it "false", "TRUE" makes it "true", "false"
        // makes it "false", and "WAHR" makes it "true" again.
        for (const auto& entry : entries) {
            grid.SetCells(1, row, entry.typed);
            TakeParamsGridValues(grid, &record, filling);
            EXPECT_EQ(loop.Value, entry.kept) << UcSystem::WideToUtf8(entry.typed);
            // The cell is rewritten in the interface's language even when the English word was
            // typed: "TRUE" becomes "wahr".
            EXPECT_EQ(grid.Cells(1, row), entry.kept == u"true" ? language.yes : language.no);
        }
        // The check turns the word into its kept form by itself too, with no grid involved.
        EXPECT_EQ(CheckEffectParamValue(loop, language.no), u"false");
    }
    ResetLanguage();
}

// An emptied cell is refused as any value its parameter does not take, and
// said as empty whatever the type (a number with the values it takes);
// only a picture is taken away by it, and a selection set to its empty
// choice.
TEST(ParamsGrid, AnEmptiedCellIsSaidUnlessItsParameterTakesNothing) {
    const fs::path log = fs::path(TestScratchFolder("params-grid-empty")) / "messages.log";
    fs::remove(log);
    // Messages go to this file while the variable is set, so it must be set before the first value
    // is refused.
    setenv("TW_UI_MESSAGE_LOG", log.c_str(), 1);
    TValueListEditor grid(nullptr);
    bool filling = false;
    EffectRecord record = Record();
    FillParamsGrid(grid, record, filling);
    const struct {
        const char16_t* caption;
        const char* kept;  // nullptr: refused
        const char* said;
    } cases[] = {{u"Speed", nullptr, "This value cannot be empty: Speed"},
                 {u"Text colour", nullptr, "This value cannot be empty: Text colour"},
                 {u"Picture", "", nullptr},
                 {u"Loop", nullptr, "This value cannot be empty: Loop"},
                 {u"Direction", "", nullptr},
                 {u"Name", nullptr, "This value cannot be empty: Name"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(UcSystem::WideToUtf8(c.caption));
        TEffectParam& param = *ParamOfGridRow(record, c.caption);
        // A copy, since the parameter itself may be overwritten before the comparisons below.
        const WideString before = param.Value;
        int row = 0;
        ASSERT_TRUE(grid.FindRow(c.caption, row));
        // Each case starts without a log, so the text read back is its own message alone. When
        // nothing is said there is no file, the stream fails to open, and the text reads as empty.
        fs::remove(log);
        grid.SetCells(1, row, u"");
        // True only where the empty value is taken and replaces something: the picture goes from
        // "clipart/a.png" to nothing, while for Speed the record keeps "5" and the result is
        // false.
        EXPECT_EQ(TakeParamsGridValues(grid, &record, filling), c.kept != nullptr && !before.empty());
        EXPECT_EQ(param.Value, c.kept ? UcSystem::Utf8ToWide(c.kept) : before);
        std::ifstream in(log);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (c.said) EXPECT_NE(said.find(c.said), std::string::npos) << said;
        else EXPECT_EQ(said, "");
        // A refused cell gets its old value back, so grid and record agree again before the next
        // case uses them both.
        if (!c.kept) EXPECT_EQ(grid.Cells(1, row), before);
    }
    unsetenv("TW_UI_MESSAGE_LOG");
}

// A selection's choices speak the interface's language in the cell and the
// pick list; what is picked, or typed in either language and any case, is
// kept as the template reads it. A value that is no choice stays as typed.
TEST(ParamsGrid, SelectionChoicesSpeakTheLanguageAndAreKeptAsTheTemplateReadsThem) {
    const struct {
        const char* file;
        std::u16string leftToRight, centre, inOut;
    } languages[] = {{"German", u"Von links nach rechts", u"Mitte", u"Beschleunigen und abbremsen"},
                     {"French", u"De gauche \u00E0 droite", u"Centre", u"Acc\u00E9l\u00E9ration et d\u00E9c\u00E9l\u00E9ration"}};
    for (const auto& language : languages) {
        SCOPED_TRACE(language.file);
        ApplyLanguage(UcSystem::Utf8ToWide(
            (fs::path(TW_SOURCE_DIR) / "content/languages" / (std::string(language.file) + ".ini")).string()));
        EffectRecord record;
        // The empty choice between the two others must stay an entry of its own in the pick list,
        // in its place and without a translation.
        record.Params = {Param(u"Img.PanDirection", u"selection", u"Pan direction", u"Left to right",
                               u"Left to right;;Centre"),
                         Param(u"Img.EnterEase", u"Selection", u"Fade-in easing", u"inout", u"linear;in;out;inout")};
        TValueListEditor grid(nullptr);
        bool filling = false;
        FillParamsGrid(grid, record, filling);
        EXPECT_EQ(grid.Cells(1, 1), language.leftToRight);
        EXPECT_EQ(grid.Cells(1, 2), language.inOut);
        EXPECT_EQ(grid.ItemProps(1)->PickList, (std::vector<std::u16string>{language.leftToRight, u"", language.centre}));
        EXPECT_FALSE(TakeParamsGridValues(grid, &record, filling)) << "shown as it is kept";
        const struct {
            std::u16string typed, kept;
        } entries[] = {{language.centre, u"Centre"}, {UcWideUpperCase(language.leftToRight), u"Left to right"},
                       {u"centre", u"Centre"}, {u"", u""}, {u"Diagonal", u"Diagonal"}};
        // The entries build on one another: "Centre", "Left to right", "Centre" again, empty, and
        // last "Diagonal", which matches no choice in either language and is kept unchanged.
        for (const auto& entry : entries) {
            grid.SetCells(1, 1, entry.typed);
            TakeParamsGridValues(grid, &record, filling);
            EXPECT_EQ(record.Params[0].Value, entry.kept) << UcSystem::WideToUtf8(entry.typed);
        }
        // Entry 1 of "linear;in;out;inout" is "in", picked here by its position so that the test
        // need not know its translation. The value was "inout", so this is a change, and row 1
        // still holding "Diagonal" adds none.
        grid.SetCells(1, 2, grid.ItemProps(2)->PickList[1]);
        EXPECT_TRUE(TakeParamsGridValues(grid, &record, filling));
        EXPECT_EQ(record.Params[1].Value, u"in");
    }
    ResetLanguage();
}

// Every choice of the shipped templates has its words in the German and
// French files (and a key in the English one), and no two choices of one
// parameter read alike.
TEST(ParamsGrid, EveryShippedChoiceIsTranslatedAndTellsItsNeighboursApart) {
    SetProgramFolder(UcSystem::Utf8ToWide(TW_PROGRAM_DIR));
    std::vector<const TEffectParam*> selections;
    // One tree for each kind, with the kind as index. The trees own the records that the collected
    // pointers lead into, so they must live as long as the list of selections.
    std::vector<TEffectTree> trees(3);
    for (const int kind : {ekBackground, ekText, ekImage}) {
        ASSERT_GT(ScanEffectFolder(kind, trees[static_cast<size_t>(kind)]), 0);
        for (const TEffectTheme& theme : trees[static_cast<size_t>(kind)].Themes)
            for (const TEffectTemplateNode& node : theme.Templates)
                if (node.Effect)
                    for (const TEffectParam& p : node.Effect->Params)
                        if (WideSameText(p.Type, u"selection")) selections.push_back(&p);
    }
    // With few or no selections found, the loops below would pass without checking anything.
    ASSERT_GT(selections.size(), 10u);
    for (const char* name : {"German", "French", "English"}) {
        SCOPED_TRACE(name);
        const std::string file = std::string(TW_PROGRAM_DIR) + "/languages/" + name + ".ini";
        TInterfaceLanguage language(UcSystem::Utf8ToWide(file));
        std::set<WideString> keys;
        for (const WideString& key : language.Keys()) keys.insert(key);
        for (const TEffectParam* p : selections) {
            // A set for each parameter: two parameters may share a word, but two choices of one
            // may not.
            std::set<WideString> read;
            for (const WideString& choice : SelectionChoices(p->Selection)) {
                if (choice.empty()) continue;
                // The keys are looked up in upper case, so the choice is raised to it first.
                EXPECT_TRUE(keys.count(UcWideUpperCase(choice))) << "no words for \"" << UcSystem::WideToUtf8(choice) << "\"";
                // insert reports false when the word is already there. Words are compared in upper
                // case because typed choices are accepted in any case, so two that differ only in
                // case could not be told apart.
                EXPECT_TRUE(read.insert(UcWideUpperCase(language.Text(choice))).second)
                    << UcSystem::WideToUtf8(p->Caption) << ": two choices read \"" << UcSystem::WideToUtf8(language.Text(choice)) << "\"";
            }
        }
    }
    SetProgramFolder(u"");
}

TEST(ParamsGrid, TwoParametersOfOneCaptionEachKeepTheirOwnEditing) {
    TValueListEditor grid(nullptr);
    bool filling = false;
    EffectRecord record;
    record.Params = {Param(u"A", u"color", u"Colour", u"0x000000"), Param(u"B", u"integer", u"Colour", u"3")};
    FillParamsGrid(grid, record, filling);
    // Asked by row number, since the key "Colour" stands for both rows and could not tell them
    // apart.
    EXPECT_EQ(grid.ItemProps(1)->EditStyle, esEllipsis);
    EXPECT_EQ(grid.ItemProps(2)->EditStyle, esSimple);
}

TEST(ParamsGrid, AnEffectTreeBecomesThemeAndTemplateNodes) {
    TEffectTree tree;
    for (const char16_t* theme : {u"Alpha", u"Beta"}) {
        TEffectTheme t;
        t.Name = theme;
        for (const char16_t* file : {u"one.swf", u"two.swf"}) {
            TEffectTemplateNode node;
            node.FileName = file;
            // The tree owns the record and the view's node only points to it, so the tree must
            // outlive its use in the view.
            node.Effect = std::make_unique<EffectRecord>(Record());
            t.Templates.push_back(std::move(node));
        }
        tree.Themes.push_back(std::move(t));
    }
    TTreeView view(nullptr);
    std::vector<TTreeNode*> changes;
    view.OnChange = [&](TComponent*, TTreeNode* node) { changes.push_back(node); };
    view.Items().AddChild(nullptr, u"left over");
    TTreeNode* first = FillEffectTreeView(view, tree);
    // Two themes and four templates, with the left-over node gone. In absolute order Alpha is 0,
    // its templates 1 and 2, Beta 3, and its templates 4 and 5.
    ASSERT_EQ(view.Items().Count(), 6);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Text(), u"one.swf");
    EXPECT_EQ(first->AbsoluteIndex(), 1);
    EXPECT_EQ(view.Selected(), first);
    // One change only, for the first template: neither clearing the view nor adding the nodes is
    // heard.
    EXPECT_EQ(changes, std::vector<TTreeNode*>{first});
    EXPECT_EQ(first->DataAs<EffectRecord>(), tree.Themes[0].Templates[0].Effect.get());
    TTreeNode* beta = view.Items()[3];
    EXPECT_EQ(beta->Text(), u"Beta");
    // A theme node carries no record, which is how a change handler can tell it from a template.
    EXPECT_EQ(beta->Data, nullptr);
    EXPECT_EQ(beta->ImageIndex(), 3);
    EXPECT_EQ(first->ImageIndex(), 1);
    EXPECT_EQ(first->SelectedIndex(), 0);
    EXPECT_TRUE(beta->Expanded());
    EXPECT_EQ(view.Items()[5]->DataAs<EffectRecord>(), tree.Themes[1].Templates[1].Effect.get());

    // No templates: nothing is selected.
    TEffectTree empty;
    empty.Themes.emplace_back();
    empty.Themes[0].Name = u"Empty";
    // A theme without templates still gets its node, but there is no template to select, and the
    // earlier selection does not survive the refilling.
    EXPECT_EQ(FillEffectTreeView(view, empty), nullptr);
    EXPECT_EQ(view.Items().Count(), 1);
    EXPECT_EQ(view.Selected(), nullptr);
}

// The shipped text templates in a tree beside the first one's parameters,
// as the main window shows them; the picture is for a person to look at.
TEST(ParamsGrid, ShippedTemplatesInATreeAndAGrid) {
    ASSERT_TRUE(QtTesting::Running());
    SetProgramFolder(UcSystem::Utf8ToWide(TW_PROGRAM_DIR));
    TEffectTree effects;
    ASSERT_GT(ScanEffectFolder(ekText, effects), 0);

    TForm form(nullptr);
    form.SetBounds(40, 40, 640, 420);
    form.SetText("Text effects");
    auto* tree = new TTreeView(&form);
    tree->SetBounds(8, 8, 240, 404);
    tree->SetParent(&form);
    auto* grid = new TValueListEditor(&form);
    grid->SetBounds(256, 8, 376, 404);
    grid->SetParent(&form);
    grid->SetKeyColumnWidth(150);
    bool filling = false;
    // Set before the tree is filled, because filling selects the first template and that one
    // change is what fills the grid. With no node, or a theme node, the grid is left as it is.
    tree->OnChange = [&](TComponent*, TTreeNode* node) {
        if (auto* record = node ? node->DataAs<EffectRecord>() : nullptr) FillParamsGrid(*grid, *record, filling);
    };
    TTreeNode* first = FillEffectTreeView(*tree, effects);
    ASSERT_NE(first, nullptr);
    const EffectRecord& record = *first->DataAs<EffectRecord>();
    EXPECT_EQ(record.TemplateName, first->Text());
    std::vector<WideString> captions;
    for (const TEffectParam& p : record.Params) {
        // The expected captions are worked out apart from FillParamsGrid: the type is lowered
        // letter by letter (A to Z plus 32, so "Const" becomes "const") and constants are left
        // out.
        WideString type = p.Type;
        for (char16_t& c : type) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
        if (type != u"const") captions.push_back(p.Caption);
    }
    const int shown = static_cast<int>(captions.size());
    EXPECT_EQ(grid->RowCount(), shown + 1);
    form.Show();
    QtTesting::ActivateWindow(form);
    // The window has to be shown and its events handled before the texts and the selection are
    // read back from the Qt widgets.
    QtTesting::ProcessEvents(50);
    // Grid rows count from 1 below the header and the captions from 0, so row 1 is compared with
    // captions[0].
    for (int row = 1; row <= shown; ++row)
        EXPECT_EQ(QtTesting::GridCellText(*grid, 0, row), captions[static_cast<size_t>(row - 1)]);
    EXPECT_EQ(QtTesting::TreeSelection(*tree), std::vector<intptr_t>{first->Handle()});
    const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "program";
    fs::create_directories(pictures);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(form, (pictures / "effect-tree-and-grid.png").string()));
}
