// The list view in report mode, the page control and the up-down with
// their wide texts on Qt's offscreen plugin, as a user drives them.
#include <gtest/gtest.h>

#include "controls/ui/uccomctrls.h"
#include "controls/ui/ucforms.h"
#include "platform/errors.h"
#include "platform/testing/test_support.h"
#include "platform/ui/qt/qt_testing.h"
#include "platform/ui/qt/qt_testing_ctrls.h"
#include "controls/ui/tests/form_fixture.h"
#include "controls/ui/tests/require_qt.h"

namespace {

// A list view of towns with their sizes.
TUcListView* Towns(TFormFixture& f) {
    auto* view = f.Place<TUcListView>(10, 10, 420, 200);
    TUcListColumn* name = view->Columns().Add();
    // Captions and cells mix several scripts, so a text squeezed through a single-byte code page
    // on its way to the window would come out changed.
    name->SetCaption(u"Город ↓");
    name->SetWidth(150);
    TUcListColumn* size = view->Columns().Add();
    size->SetCaption(u"人口");
    size->SetWidth(120);
    // The row order is relied on by index in the tests. By number the rows go 2, 7, 13, 37, which
    // differs from the order given here and from sorting the digits as text, where 13 comes first.
    const std::pair<const char16_t*, const char16_t*> rows[] = {
        {u"Москва", u"13"}, {u"Ålesund", u"7"}, {u"東京", u"37"}, {u"Ζάκυνθος", u"2"}};
    for (const auto& [town, people] : rows) {
        TUcListItem* item = view->Items().Add();
        item->SetCaption(town);
        // The caption is column 0, so the first sub-item, index 0, is what column 1 shows.
        item->SubItems().Add(people);
    }
    return view;
}

std::vector<std::u16string> Column(TUcListView& view, int column) {
    std::vector<std::u16string> texts;
    // The row count comes from the items but the texts from the cells on display, so a comparison
    // fails when the window lags behind the items.
    for (int row = 0; row < view.Items().Count(); ++row) texts.push_back(QtTesting::CellText(view, row, column));
    return texts;
}

}  // namespace

TEST(UcListView, ColumnsAndItemsWithSubItemsShowInReportMode) {
    REQUIRE_QT();
    TFormFixture f;
    TUcListView* view = Towns(f);
    EXPECT_EQ(QtTesting::ColumnHeaderText(*view, 0), u"Город ↓");
    EXPECT_EQ(QtTesting::ColumnHeaderText(*view, 1), u"人口");
    EXPECT_EQ(view->Column(0)->Width(), 150);
    EXPECT_EQ(view->Column(1)->Width(), 120);
    EXPECT_EQ(Column(*view, 0), (std::vector<std::u16string>{u"Москва", u"Ålesund", u"東京", u"Ζάκυνθος"}));
    EXPECT_EQ(Column(*view, 1), (std::vector<std::u16string>{u"13", u"7", u"37", u"2"}));

    // The window already exists here, so the change has to reach it at once; nothing is recreated
    // or refreshed in between.
    view->Items().Item(1)->SubItems().Put(0, u"七");
    EXPECT_EQ(QtTesting::CellText(*view, 1, 1), u"七");
    // The rows below move up: Ålesund goes from row 1 to row 0, and three items remain.
    view->Items().Delete(0);
    EXPECT_EQ(QtTesting::CellText(*view, 0, 0), u"Ålesund");
    // Three is the count now, the first index past the end. Bad indexes throw EListError instead
    // of returning null.
    EXPECT_THROW(view->Items().Item(3), EListError);
    EXPECT_THROW(view->Items().Delete(-1), EListError);
    EXPECT_THROW(view->Column(2), EListError);

    // A new window shows the same texts, widths and selection.
    view->Items().Item(2)->SetSelected(true);
    // Changed while the window is up, so the 90 has to be carried over to the new window in place
    // of the 120 given at the start.
    view->Column(1)->SetWidth(90);
    view->RecreateWnd();
    EXPECT_EQ(Column(*view, 0), (std::vector<std::u16string>{u"Ålesund", u"東京", u"Ζάκυνθος"}));
    EXPECT_EQ(QtTesting::ColumnHeaderText(*view, 1), u"人口");
    EXPECT_EQ(view->Column(1)->Width(), 90);
    EXPECT_EQ(view->Selected(), view->Items().Item(2));

    // With check boxes the window gets sub-item images and info tips too.
    view->SetCheckboxes(true);
    // Masked and compared with the whole of 0x406, so its three bits 0x400, 0x4 and 0x2 must all
    // be set; other style bits may be set too.
    EXPECT_EQ(view->SendClassMessage(LVM_GETEXTENDEDLISTVIEWSTYLE) & 0x406, 0x406);
}

TEST(UcListView, AClickSelectsOneWholeRowAndAColumnClickSortsByTheCompareEvent) {
    REQUIRE_QT();
    TFormFixture f;
    TUcListView* view = Towns(f);
    std::vector<std::pair<std::u16string, bool>> events;
    view->OnSelectItem = [&](TComponent*, TUcListItem* item, bool selected) {
        // The caption is copied at the moment of the event, so the record does not depend on the
        // item later.
        events.emplace_back(item->Caption(), selected);
    };
    ASSERT_TRUE(QtTesting::ClickItem(*view, 1));
    ASSERT_TRUE(QtTesting::ClickItem(*view, 2));
    EXPECT_EQ(view->Selected(), view->Items().Item(2));
    EXPECT_FALSE(view->Items().Item(1)->Selected());
    // The first click has nothing to deselect and gives one event. The second gives two, the old
    // row's loss before the new row's gain.
    EXPECT_EQ(events, (std::vector<std::pair<std::u16string, bool>>{
                          {u"Ålesund", true}, {u"Ålesund", false}, {u"東京", true}}));

    // Clicking a column title sorts by that column's numbers.
    int sortColumn = -1;
    view->OnColumnClick = [&](TComponent*, TUcListColumn* column) {
        // Stored before the sort starts, because the compare handler reads it to choose between
        // numbers and captions.
        sortColumn = column->Index();
        view->AlphaSort();
    };
    view->OnCompare = [&](TComponent*, TUcListItem* a, TUcListItem* b, intptr_t, int& compare) {
        auto number = [](TUcListItem* item) {
            // Sub-item 0 holds plain digits here, so narrowing the characters one by one loses
            // nothing; std::stoi would throw on a text without a number.
            const WideString text = item->SubItems().Get(0);
            return std::stoi(std::string(text.begin(), text.end()));
        };
        // The sign decides: 7 - 13 = -6 puts Ålesund before Москва. The numbers are small, so the
        // difference can't overflow.
        compare = sortColumn == 1 ? number(a) - number(b) : LocaleCompareText(a->Caption(), b->Caption());
    };
    ASSERT_TRUE(QtTesting::ClickColumnHeader(*view, 1));
    EXPECT_EQ(sortColumn, 1);
    EXPECT_EQ(Column(*view, 0), (std::vector<std::u16string>{u"Ζάκυνθος", u"Ålesund", u"Москва", u"東京"}));
    EXPECT_EQ(Column(*view, 1), (std::vector<std::u16string>{u"2", u"7", u"13", u"37"}));
    // The items themselves are reordered, not just the rows on display, so an index kept from
    // before the sort now means another town.
    EXPECT_EQ(view->Items().Item(3)->Caption(), u"東京");
    // The selection moved with its row.
    EXPECT_EQ(view->Selected(), view->Items().Item(3));
    EXPECT_TRUE(QtTesting::ClickItem(*view, 0));
    EXPECT_EQ(view->Selected()->Caption(), u"Ζάκυνθος");
}

TEST(UcListView, ALabelEditIsAcceptedOrRefused) {
    REQUIRE_QT();
    TFormFixture f;
    TUcListView* view = Towns(f);
    TUcListItem* item = view->Items().Item(0);
    WideString edited;
    // The editor commits once Qt's loop runs again.
    auto finish = [&](uint16_t key, const std::u16string& text) {
        QtTesting::KeyClickFocused(key, text);
        return QtTesting::WaitUntil([&] { return !QtTesting::LabelEditorOpen(*view); });
    };
    // The text is passed by reference: the handler sees what was typed and may replace it before
    // it becomes the caption.
    view->OnEdited = [&](TComponent*, TUcListItem*, WideString& text) { edited = text; };

    ASSERT_TRUE(item->EditCaption());
    ASSERT_TRUE(QtTesting::LabelEditorOpen(*view));
    // Ctrl+A selects the old caption, so the first character typed replaces it.
    QtTesting::KeyClickFocused('A', u"", ssCtrl);
    // Key code 0 with a text stands for a typed character. The emoji takes two UTF-16 units but is
    // sent as one key, so it must not be split on the way.
    for (const char16_t* key : {u"С", u"П", u"б", u"😀"}) QtTesting::KeyClickFocused(0, key);
    EXPECT_TRUE(finish(VK_RETURN, u"\r"));
    EXPECT_EQ(edited, u"СПб😀");
    EXPECT_EQ(item->Caption(), u"СПб😀");
    EXPECT_EQ(QtTesting::CellText(*view, 0, 0), u"СПб😀");

    // OnEdited puts the old text back: the caption stays.
    view->OnEdited = [&](TComponent*, TUcListItem*, WideString& text) { text = u"СПб😀"; };
    ASSERT_TRUE(item->EditCaption());
    QtTesting::KeyClickFocused(0, u"x");
    EXPECT_TRUE(finish(VK_RETURN, u"\r"));
    // The handler's text wins over the typed one, both in the item and in the cell.
    EXPECT_EQ(item->Caption(), u"СПб😀");
    EXPECT_EQ(QtTesting::CellText(*view, 0, 0), u"СПб😀");

    // Escape cancels; OnEditing may refuse the edit before it starts.
    ASSERT_TRUE(item->EditCaption());
    QtTesting::KeyClickFocused(0, u"y");
    EXPECT_TRUE(finish(VK_ESCAPE, u""));
    EXPECT_EQ(item->Caption(), u"СПб😀");
    // Asked before the editor opens. With allow set to false no editor appears, so there is
    // nothing to commit or cancel.
    view->OnEditing = [](TComponent*, TUcListItem*, bool& allow) { allow = false; };
    item->EditCaption();
    EXPECT_FALSE(QtTesting::LabelEditorOpen(*view));
}

TEST(UcPageControl, WideTabsHiddenPagesAndAChangeTheChangingEventRefuses) {
    REQUIRE_QT();
    TFormFixture f;
    auto* pages = f.Place<TUcPageControl>(10, 10, 400, 250);
    const WideString captions[] = {u"Общие", u"画像", u"Τέλος"};
    std::vector<TUcTabSheet*> sheets;
    for (const WideString& caption : captions) {
        auto* sheet = new TUcTabSheet(&f.Form);
        // The sheet joins the page control before it has a caption, so SetCaption has to update a
        // tab that already exists.
        sheet->SetPageControl(pages);
        sheet->SetCaption(caption);
        sheets.push_back(sheet);
    }
    ASSERT_EQ(QtTesting::TabCount(*pages), 3);
    EXPECT_EQ(QtTesting::TabText(*pages, 1), u"画像");
    // The first sheet added became the active page without being asked for, and the later ones did
    // not take its place.
    EXPECT_EQ(pages->ActivePage(), sheets[0]);
    EXPECT_TRUE(QtTesting::WindowVisible(*sheets[0]));
    EXPECT_FALSE(QtTesting::WindowVisible(*sheets[1]));
    // A page fills the area below the tabs.
    EXPECT_EQ(sheets[0]->Width(), pages->ClientWidth());
    EXPECT_EQ(sheets[0]->Height(), pages->ClientHeight());
    EXPECT_LT(sheets[0]->Height(), pages->Height());

    int changing = 0, changes = 0;
    bool allow = true;
    pages->OnChanging = [&](TComponent*, bool& allowChange) {
        ++changing;
        // allow is read at each event, so the test can switch from accepting to refusing without a
        // new handler.
        allowChange = allow;
    };
    pages->OnChange = [&](TComponent*) { ++changes; };
    ASSERT_TRUE(QtTesting::ClickItem(*pages, 2));
    EXPECT_EQ(pages->ActivePage(), sheets[2]);
    EXPECT_TRUE(QtTesting::WindowVisible(*sheets[2]));
    EXPECT_FALSE(QtTesting::WindowVisible(*sheets[0]));
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changes, 1);

    // Refused: the old tab and page stay.
    allow = false;
    // True says that the tab was clicked, not that the page changed; the refusal shows in the
    // checks that follow.
    ASSERT_TRUE(QtTesting::ClickItem(*pages, 0));
    EXPECT_EQ(changing, 2);
    // A refused change raises the asking event but not OnChange, so changing goes to 2 while
    // changes stays at 1.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(pages->ActivePage(), sheets[2]);
    EXPECT_EQ(pages->TabIndex(), 2);
    EXPECT_TRUE(QtTesting::WindowVisible(*sheets[2]));

    // Hiding the middle page's tab; the program changes pages without events.
    sheets[1]->SetTabVisible(false);
    ASSERT_EQ(QtTesting::TabCount(*pages), 2);
    EXPECT_EQ(QtTesting::TabText(*pages, 1), u"Τέλος");
    // TabIndex counts visible tabs. The active page is still the third sheet, but with the middle
    // tab hidden its index falls from 2 to 1.
    EXPECT_EQ(pages->TabIndex(), 1);
    sheets[1]->SetTabVisible(true);
    EXPECT_EQ(QtTesting::TabCount(*pages), 3);
    // Hiding the active page shows the next one.
    sheets[2]->SetTabVisible(false);
    // allow is still false here, yet the page changes: a user's click can be refused, a change
    // that follows from hiding a tab is not.
    EXPECT_EQ(pages->ActivePage(), sheets[1]);
    EXPECT_TRUE(QtTesting::WindowVisible(*sheets[1]));
    EXPECT_EQ(changes, 1);
    sheets[1]->SetCaption(u"Картинки");
    EXPECT_EQ(QtTesting::TabText(*pages, 1), u"Картинки");
    // Three sheets belong to the control, a hidden one included, so 3 is the first index past the
    // end.
    EXPECT_THROW(pages->Pages(3), EListError);
}

TEST(UcUpDown, StepsWithinItsRangeAndKeepsItsEditInStep) {
    REQUIRE_QT();
    TFormFixture f;
    auto* edit = f.Place<TUcEdit>(10, 10, 80, 24);
    // Where it is placed hardly matters, as SetAssociate moves it next to the edit.
    auto* upDown = f.Place<TUcUpDown>(0, 0, 17, 24);
    upDown->SetMin(0);
    upDown->SetMax(10);
    upDown->SetIncrement(2);
    upDown->SetPosition(5);
    upDown->SetAssociate(edit);
    // Beside the edit, inside its former width.
    EXPECT_EQ(upDown->Left(), 10 + 80 - 17);
    EXPECT_EQ(edit->Width(), 80 - 17);
    // The position was set before the edit was attached, so attaching has to write it into the
    // edit.
    EXPECT_EQ(edit->Text(), u"5");

    std::vector<TUDBtnType> clicks;
    upDown->OnClick = [&](TComponent*, TUDBtnType button) { clicks.push_back(button); };
    // One step per call: released straight after the press, before an arrow held down would begin
    // to repeat.
    auto click = [&](bool increase) {
        QtTesting::PressArrow(*upDown, increase);
        QtTesting::ReleaseArrow(*upDown, increase);
    };
    click(true);
    EXPECT_EQ(upDown->Position(), 7);
    EXPECT_EQ(edit->Text(), u"7");
    click(false);
    EXPECT_EQ(upDown->Position(), 5);
    EXPECT_EQ(clicks, (std::vector<TUDBtnType>{btNext, btPrev}));

    // A typed number is the position the next step starts from.
    edit->SetText(u"9");
    // Setting the edit's text is enough; Position() gives the new number without a step in
    // between.
    EXPECT_EQ(upDown->Position(), 9);
    // 9 + 2 would be 11, so the step is cut off at the maximum of 10.
    click(true);  // stops at the end
    EXPECT_EQ(upDown->Position(), 10);
    upDown->Wrap = true;
    // Wrap is set on the object while the window is up; the new window is made with it.
    upDown->RecreateWnd();
    click(true);  // wraps round
    // 10 + 2 goes past the end and lands on the minimum itself. The surplus of the step is not
    // carried over.
    EXPECT_EQ(upDown->Position(), 0);
    EXPECT_EQ(edit->Text(), u"0");

    // Arrow keys typed into the edit step too.
    QtTesting::KeyClick(*edit, VK_UP, u"");
    EXPECT_EQ(upDown->Position(), 2);
    QtTesting::KeyClick(*edit, VK_DOWN, u"");
    EXPECT_EQ(upDown->Position(), 0);
    EXPECT_EQ(edit->Text(), u"0");

    // The changing event may refuse a step.
    upDown->OnChangingEx = [](TComponent*, bool& allow, int newValue, TUpDownDirection) { allow = newValue <= 4; };
    click(true);
    click(true);
    click(true);
    EXPECT_EQ(upDown->Position(), 4);
    EXPECT_EQ(edit->Text(), u"4");

    // Commas are thousands only where the up-down writes them: elsewhere
    // "1,0" is a decimal it does not take, not 10.
    upDown->OnChangingEx = nullptr;
    edit->SetText(u"1,0");
    // With Thousands on, the comma is skipped and the text reads as 10, which is still within the
    // range.
    EXPECT_EQ(upDown->Position(), 10);
    upDown->Thousands = false;
    upDown->RecreateWnd();
    // A known value that is neither 10 nor 1, so a text that was wrongly accepted would show.
    upDown->SetPosition(3);
    edit->SetText(u"1,0");
    EXPECT_EQ(upDown->Position(), 3);
}

TEST(UcUpDown, AnArrowRepeatsWhileHeld) {
    REQUIRE_QT();
    TFormFixture f;
    auto* edit = f.Place<TUcEdit>(10, 10, 80, 24);
    auto* upDown = f.Place<TUcUpDown>(0, 0, 17, 24);
    // Far above what the wait needs, so the repeat doesn't come to a stop at the end of the range.
    upDown->SetMax(1000);
    upDown->SetAssociate(edit);
    ASSERT_TRUE(QtTesting::PressArrow(*upDown, true));
    // Waits for a position and not for a fixed time, because the pace of the repeat may vary
    // between machines. Ten seconds is just the limit for giving up.
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return upDown->Position() >= 4; }, 10000));
    ASSERT_TRUE(QtTesting::ReleaseArrow(*upDown, true));
    // Read after the release, as more steps may have come between the wait and the release.
    const int released = upDown->Position();
    // Long enough for a repeat that was still running to show as a changed position.
    QtTesting::ProcessEvents(300);
    EXPECT_EQ(upDown->Position(), released);
    const std::string digits = std::to_string(released);
    // Below 1000 no thousands comma is written, so the plain digits can be compared with the edit.
    EXPECT_EQ(edit->Text(), WideString(digits.begin(), digits.end()));
}

TEST(UcListView, OwnerDataShowsACountOfItemsThatOnDataFills) {
    REQUIRE_QT();
    TFormFixture f;
    auto* view = f.Place<TUcListView>(10, 10, 420, 220);
    // Switched on before the count is set: in this mode the view holds a number of rows and asks
    // OnData for their contents.
    view->SetOwnerData(true);
    for (const char16_t* caption : {u"Элемент", u"値"}) view->Columns().Add()->SetCaption(caption);
    int fetched = 0;
    view->OnData = [&](TComponent*, TUcListItem* item) {
        // Counts the requests, which is how the test later tells a fetch of the visible rows from
        // a fetch of everything.
        ++fetched;
        const WideString number = AnsiToWideDefault(std::to_string(item->Index()));
        item->SetCaption(u"Элемент " + number);
        item->SubItems().Add(u"× " + AnsiToWideDefault(std::to_string(item->Index() * 2)));
        // Index plus one, so that item 0 doesn't get a null pointer; item 12 is expected to carry
        // 13.
        item->Data = reinterpret_cast<void*>(static_cast<intptr_t>(item->Index() + 1));
    };
    view->Items().SetCount(50000);
    EXPECT_EQ(view->Items().Count(), 50000);
    EXPECT_EQ(QtTesting::RowCount(*view), 50000);
    EXPECT_EQ(QtTesting::ColumnHeaderText(*view, 1), u"値");
    EXPECT_EQ(QtTesting::CellText(*view, 7, 0), u"Элемент 7");
    EXPECT_EQ(QtTesting::CellText(*view, 7, 1), u"× 14");
    // The last row, 50000 - 1, is filled on request like the others, with no need to scroll to it.
    EXPECT_EQ(view->Items().Item(49999)->Caption(), u"Элемент 49999");
    EXPECT_EQ(view->Items().Item(12)->Data, reinterpret_cast<void*>(13));
    // Items are not added one by one, and the index is checked.
    EXPECT_THROW(view->Items().Add(), EListError);
    EXPECT_THROW(view->Items().Item(50000), EListError);
    // Painting asks for the rows on the screen only.
    fetched = 0;
    view->Invalidate();
    QtTesting::ProcessEvents(100);
    // 500 is a loose limit: well above the rows that fit in a view 220 pixels high, and a
    // hundredth of the 50000 a full fetch would take.
    EXPECT_LT(fetched, 500);

    std::vector<std::pair<WideString, bool>> selections;
    view->OnSelectItem = [&](TComponent*, TUcListItem* item, bool selected) {
        selections.emplace_back(item->Caption(), selected);
    };
    ASSERT_TRUE(QtTesting::ClickItem(*view, 3));
    // Nothing was selected before, so there is one event and no deselection ahead of it.
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0], (std::pair<WideString, bool>{u"Элемент 3", true}));
    ASSERT_NE(view->Selected(), nullptr);
    EXPECT_EQ(view->Selected()->Index(), 3);

    // The search for a typed prefix and FindCaption ask OnDataFind.
    std::vector<std::pair<WideString, int>> finds;
    view->OnDataFind = [&](TComponent*, TItemFind find, const WideString& text, const TPoint&, void*, int start,
                           TSearchDirection, bool, int& index) {
        // Recorded whether or not the search succeeds, so the test can see what was asked for.
        finds.emplace_back(text, start);
        // index is the answer. When neither line matches it is left as it came in, and the caller
        // takes that as not found.
        if (find == ifPartialString && text == u"Элемент 4") index = 4;
        if (find == ifExactString && text == u"Элемент 9") index = 9;
    };
    // The false asks for the whole caption, which reaches the handler as ifExactString. The next
    // call passes true and finds nothing, hence -1.
    EXPECT_EQ(view->FindCaption(0, u"Элемент 9", false, true, true), 9);
    EXPECT_EQ(view->FindCaption(0, u"нет", true, true, true), -1);
    // KeyClickFocused sends to the focused control, so the view must have the focus or the prefix
    // would go elsewhere.
    view->SetFocus();
    // Drops the two FindCaption searches, leaving what the typing causes.
    finds.clear();
    QtTesting::KeyClickFocused(0, u"Элемент 4");
    ASSERT_FALSE(finds.empty());
    // The last search has to carry the whole prefix; shorter searches before it are allowed.
    EXPECT_EQ(finds.back().first, u"Элемент 4");
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return view->Selected() && view->Selected()->Index() == 4; }));

    // A new count shows; leaving owner-data mode drops it.
    view->Items().SetCount(2);
    EXPECT_EQ(QtTesting::RowCount(*view), 2);
    // The items belong to the view again: the count of 2 is not turned into real items, and Add,
    // which threw before, works.
    view->SetOwnerData(false);
    EXPECT_EQ(view->Items().Count(), 0);
    view->Items().Add()->SetCaption(u"сам");
    EXPECT_EQ(QtTesting::CellText(*view, 0, 0), u"сам");
}

TEST(UcPageControl, ADockedFormGetsAPageOfItsOwnCaptionedWithItsCaption) {
    REQUIRE_QT();
    TFormFixture f;
    auto* pages = f.Place<TUcPageControl>(10, 10, 420, 260);
    // An ordinary page that is there first, so the docked form's page is expected at index 1 and
    // the count returns to 1 when it goes.
    auto* first = new TUcTabSheet(&f.Form);
    first->SetPageControl(pages);
    first->SetCaption(u"Общие");
    // No owner: the test holds the form and can destroy it while it is docked, which the end
    // relies on.
    auto client = std::make_unique<TUcForm>(nullptr);
    // Two lines, because a tab has room for one: the page is expected to stop at the line break.
    client->SetCaption(u"Настройки 設定\r\nвторая строка");
    auto* inside = new TUcEdit(client.get());
    inside->SetBounds(5, 5, 100, 24);
    inside->SetParent(client.get());
    inside->SetText(u"внутри");

    // Not a dock site: refused.
    EXPECT_FALSE(client->ManualDock(pages));
    EXPECT_EQ(pages->PageCount(), 1);
    pages->DockSite = true;
    // Shown before docking, and that state is carried over: its page becomes the active one.
    client->Show();
    ASSERT_TRUE(client->ManualDock(pages));
    EXPECT_EQ(client->HostDockSite(), pages);
    ASSERT_EQ(pages->PageCount(), 2);
    TUcTabSheet* page = pages->Pages(1);
    // Two different links: the parent is the new page, while HostDockSite is the page control that
    // holds it.
    EXPECT_EQ(client->Parent(), page);
    // Its caption's first line; shown, as the form is.
    EXPECT_EQ(page->Caption(), u"Настройки 設定");
    EXPECT_EQ(QtTesting::TabText(*pages, 1), u"Настройки 設定");
    EXPECT_EQ(pages->ActivePage(), page);
    // The form fills its page and keeps its controls and their texts.
    EXPECT_EQ(client->Width(), page->ClientWidth());
    EXPECT_EQ(client->Height(), page->ClientHeight());
    EXPECT_EQ(inside->Text(), u"внутри");

    // A new caption of the form is the page's.
    client->SetCaption(u"Παράμετροι\nx");
    EXPECT_EQ(QtTesting::TabText(*pages, 1), u"Παράμετροι");
    // Floating again takes the page away; docking again makes one.
    ASSERT_TRUE(client->ManualDock(nullptr));
    EXPECT_EQ(pages->PageCount(), 1);
    EXPECT_EQ(client->Parent(), nullptr);
    EXPECT_EQ(client->HostDockSite(), nullptr);
    EXPECT_TRUE(QtTesting::WindowVisible(*client));
    EXPECT_EQ(inside->Text(), u"внутри");
    // Docking works again after floating, so leaving the page control must not have spoiled the
    // form for another dock.
    ASSERT_TRUE(client->ManualDock(pages));
    EXPECT_EQ(pages->PageCount(), 2);
    // A docked form that goes takes its page with it.
    client.reset();
    EXPECT_EQ(pages->PageCount(), 1);
    EXPECT_EQ(QtTesting::TabCount(*pages), 1);
}
