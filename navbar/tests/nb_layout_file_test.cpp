// The bar's layout file: a bar saved to an ini file and loaded into an
// empty bar comes back with the same view, styles, items, groups, links,
// assignments, active group and group limit; files without styles, stale
// sections, items found by name, invalid link numbers; a damaged file is
// refused with a message and leaves the bar as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "navbar/nb_layout_file.h"
#include "navbar/tests/nb_view_bar.h"

using view_bar::TViewBar;
using view_bar::TViews;

namespace {

std::string FixturePath(const std::string& name) {
    const std::string dir = std::string(TW_FIXTURE_DIR) + "/layout-file";
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

// A bar with styles assigned everywhere the file keeps them.
void Dress(TViewBar& b) {
    b.bar.SetView(10);
    TkrNavBarStyleItem* red = b.bar.Styles()->Add();
    red->Style()->SetBackColor(0x0000FF);
    red->Style()->SetBackColor2(0x000080);
    red->Style()->SetGradientMode(gmVertical);
    red->Style()->SetHAlignment(haRight);
    TkrNavBarStyleItem* font = b.bar.Styles()->Add();
    font->Style()->Font()->SetName("DejaVu Serif");
    font->Style()->Font()->SetSize(12);
    TFontStyles styles;
    styles.Include(TFontStyle::Italic);
    font->Style()->Font()->SetStyle(styles);
    TkrNavBarStyleItem* picture = b.bar.Styles()->Add();
    TPicture image;
    image.Assign(view_bar::Square(8, 0x30A030));
    picture->Style()->SetImage(image);
    b.bar.StyleHint = b.bar.Styles()->GetItem(2);
    b.bar.StyleBackground = red;
    b.Group(1)->SetStyleHeader(font);
    b.bar.Items()->GetItem(2)->SetStyleHotTracked(red);
    b.bar.Items()->GetItem(3)->SetEnabled(false);
    b.bar.Items()->GetItem(3)->SetHint("Hidden help|More");
    b.Group(2)->SetExpanded(false);
    b.Group(2)->SetShowAsIconView(true);
    b.Group(1)->SetTopVisibleLinkIndex(2);
    b.Group(0)->RemoveLink(1);
    b.bar.SetActiveGroup(b.Group(1));
    b.bar.SetNavigationPaneMaxVisibleGroups(2);
}

}  // namespace

TEST(NavBarLayoutFile, ASavedBarComesBackWholeInAnEmptyBar) {
    TViews views;
    TViewBar source;
    Dress(source);
    const std::string path = FixturePath("whole.ini");
    std::filesystem::remove(path);
    {
        TMemIniFile ini(path);
        SaveNavBarToIniFile(source.bar, ini, true);
        ini.UpdateFile();
    }
    TkrCustomNavBar target(nullptr);
    const TMemIniFile ini(path);
    LoadNavBarFromIniFile(target, ini, true);

    EXPECT_EQ(target.View(), 10);
    ASSERT_EQ(target.Styles()->Count(), 3);
    const TkrBaseNavBarStyle& red = *target.Styles()->GetItem(0)->Style();
    EXPECT_EQ(red.BackColor(), 0x0000FFu);
    EXPECT_EQ(red.BackColor2(), 0x000080u);
    EXPECT_EQ(red.GradientMode(), gmVertical);
    EXPECT_EQ(red.HAlignment(), haRight);
    EXPECT_FALSE(red.IsAssigned(savFont));
    const TFont& font = *target.Styles()->GetItem(1)->Style()->Font();
    EXPECT_EQ(font.Name(), "DejaVu Serif");
    EXPECT_EQ(font.Size(), 12);
    EXPECT_TRUE(font.Style().Has(TFontStyle::Italic));
    const TPicture* image = target.Styles()->GetItem(2)->Style()->Image();
    ASSERT_FALSE(image->Empty());
    EXPECT_EQ(image->Width(), 8);
    EXPECT_EQ(target.StyleHint, target.Styles()->GetItem(2));
    EXPECT_EQ(target.StyleBackground, target.Styles()->GetItem(0));

    ASSERT_EQ(target.Items()->Count(), source.bar.Items()->Count());
    for (int i = 0; i < target.Items()->Count(); ++i) {
        EXPECT_EQ(target.Items()->GetItem(i)->Caption(), source.bar.Items()->GetItem(i)->Caption());
        EXPECT_EQ(target.Items()->GetItem(i)->Enabled(), source.bar.Items()->GetItem(i)->Enabled());
        EXPECT_EQ(target.Items()->GetItem(i)->LargeImageIndex(), source.bar.Items()->GetItem(i)->LargeImageIndex());
    }
    EXPECT_EQ(target.Items()->GetItem(3)->Hint(), "Hidden help|More");
    EXPECT_EQ(target.Items()->GetItem(2)->StyleHotTracked(), target.Styles()->GetItem(0));

    ASSERT_EQ(target.Groups()->Count(), 3);
    for (int g = 0; g < 3; ++g) {
        const TkrNavBarGroup* a = source.Group(g);
        const TkrNavBarGroup* b = target.Groups()->GetGroup(g);
        EXPECT_EQ(b->Caption(), a->Caption());
        EXPECT_EQ(b->Expanded(), a->Expanded());
        EXPECT_EQ(b->ShowAsIconView(), a->ShowAsIconView());
        EXPECT_EQ(b->LinksUseSmallImages(), a->LinksUseSmallImages());
        EXPECT_EQ(b->TopVisibleLinkIndex(), a->TopVisibleLinkIndex());
        ASSERT_EQ(b->GetLinkCount(), a->GetLinkCount());
        for (int n = 0; n < a->GetLinkCount(); ++n)
            EXPECT_EQ(b->GetLink(n)->Item()->GetIndex(), a->GetLink(n)->Item()->GetIndex());
    }
    EXPECT_EQ(target.Groups()->GetGroup(1)->StyleHeader(), target.Styles()->GetItem(1));
    EXPECT_EQ(target.ActiveGroupIndex(), 1);
    EXPECT_EQ(target.NavigationPaneMaxVisibleGroups(), 2);
}

TEST(NavBarLayoutFile, WithoutStylesNoStyleIsWrittenOrTouched) {
    TViews views;
    TViewBar source;
    Dress(source);
    TMemIniFile ini;
    ini.WriteString("MyItems", "Keep", "no");
    ini.WriteString("Layout2", "Stale", "1");
    ini.WriteString("Other", "Keep", "yes");
    SaveNavBarToIniFile(source.bar, ini, false);
    EXPECT_FALSE(ini.SectionExists("Style0"));
    EXPECT_FALSE(ini.ValueExists("Layout", "StyleCount"));
    EXPECT_FALSE(ini.ValueExists("Layout", "StyleHintStyleIndex"));
    EXPECT_FALSE(ini.ValueExists("Group1", "StyleHeaderStyleIndex"));
    EXPECT_FALSE(ini.SectionExists("MyItems")) << "a name holding a keyword is erased";
    EXPECT_FALSE(ini.SectionExists("Layout2"));
    EXPECT_TRUE(ini.SectionExists("Other"));
    // Loading with styles keeps the bar's own.
    TViewBar target;
    TkrNavBarStyleItem* own = target.bar.Styles()->Add();
    LoadNavBarFromIniFile(target.bar, ini, true);
    ASSERT_EQ(target.bar.Styles()->Count(), 1);
    EXPECT_EQ(target.bar.Styles()->GetItem(0), own);
}

TEST(NavBarLayoutFile, ItemsAreFoundByNameAndLinksOutsideTheItemsAreLeftOut) {
    TViews views;
    TViewBar b;
    TkrNavBarItem* photos = b.bar.Items()->GetItem(0);
    photos->Name = "Photos";
    TMemIniFile ini;
    ini.SetText(
        "[Layout]\nView=2\nItemCount=2\nGroupCount=1\nActiveGroup=7\n"
        "[Item0]\nName=Photos\nCaption=Pictures of people\n"
        "[Item1]\nCaption=\n"
        "[Group0]\nCaption=Pictures\nLinkCount=3\nLink0ItemIndex=0\nLink1ItemIndex=99\nLink2ItemIndex=-4\n");
    const int items = b.bar.Items()->Count();
    LoadNavBarFromIniFile(b.bar, ini, true);
    EXPECT_EQ(b.bar.Items()->GetItem(0), photos) << "the same item, not a new one";
    EXPECT_EQ(photos->Caption(), "Pictures of people");
    EXPECT_EQ(b.bar.Items()->Count(), items + 1) << "an item with neither name nor caption is added";
    ASSERT_EQ(b.Group(0)->GetLinkCount(), 1);
    EXPECT_EQ(b.Group(0)->GetLink(0)->Item(), photos);
    EXPECT_EQ(b.bar.ActiveGroupIndex(), 0) << "an active group beyond the groups is ignored";
    EXPECT_EQ(b.bar.View(), 2);
}

TEST(NavBarLayoutFile, ADamagedFileIsRefusedAndTheBarStaysAsItWas) {
    TViews views;
    const char* damaged[] = {
        "[Other]\nView=1\n",
        "[Layout]\nView=one\n",
        "[Layout]\nGroupCount=2\n[Group1]\nLinkCount=-3\n",
        "[Layout]\nGroupCount=1\n[Group0]\nLinkCount=1\nLink0ItemIndex=x\n",
        "[Layout]\nStyleCount=1\nStyleHintStyleIndex=2\n",
        "[Layout]\nStyleCount=1\n[Style0]\nImageClass=TkrPNGImage\nImage=0G\n",
        "[Layout]\nStyleCount=1\n[Style0]\nImageClass=TkrPNGImage\nImage=0011223344\n",
        "[Layout]\nStyleCount=1\n[Style0]\nAlphaBlending=300\n",
        "[Layout]\nItemCount=99999999\n",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        TViewBar b;
        b.bar.SetView(3);
        TMemIniFile before;
        SaveNavBarToIniFile(b.bar, before, true);
        TMemIniFile ini;
        ini.SetText(text);
        try {
            LoadNavBarFromIniFile(b.bar, ini, true);
            ADD_FAILURE() << "taken";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("The navigation bar layout is damaged"), std::string::npos) << e.what();
        }
        TMemIniFile after;
        SaveNavBarToIniFile(b.bar, after, true);
        EXPECT_EQ(after.GetText(), before.GetText());
    }
}

TEST(NavBarLayoutFile, IniTextsRoundTripWithQuotesAndCase) {
    TMemIniFile ini;
    ini.WriteString("Item0", "Caption", "  spaced  ");
    ini.WriteString("Item0", "Hint", "\"quoted\"");
    ini.WriteInteger("Layout", "View", -3);
    ini.WriteBool("Layout", "Flag", true);
    TMemIniFile back;
    back.SetText(ini.GetText());
    EXPECT_EQ(back.ReadString("item0", "CAPTION", ""), "  spaced  ");
    EXPECT_EQ(back.ReadString("Item0", "Hint", ""), "\"quoted\"");
    EXPECT_EQ(back.ReadInteger("Layout", "View", 0), -3);
    EXPECT_TRUE(back.ReadBool("Layout", "Flag", false));
    EXPECT_EQ(back.ReadInteger("Layout", "Missing", 7), 7);
    back.SetText("[A]\nN=12x\nB=true\n");
    EXPECT_EQ(back.ReadInteger("A", "N", 5), 5);
    EXPECT_TRUE(back.ReadBool("A", "B", false));
    // A file that cannot be written is reported.
    TMemIniFile nowhere("/nonexistent-folder/x.ini");
    nowhere.WriteString("A", "B", "C");
    EXPECT_THROW(nowhere.UpdateFile(), Exception);
}
