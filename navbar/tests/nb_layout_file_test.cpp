// The bar's layout file: a bar saved to an ini file and loaded into an
// empty bar comes back whole; damaged files are refused with a message
// and leave the bar as it was.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <string>

#include "controls/ucinifiles.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_layout_file.h"
#include "navbar/nb_views.h"
#include "navbar/tests/nb_view_bar.h"
#include "pictures/gif_image.h"
#include "platform/codepage.h"
#include "platform/testing/test_support.h"

namespace {

// Creates the folder on first use. create_directories accepts one that already exists, so repeated
// calls and later runs get the same path, returned without a trailing slash.
std::string FixtureFolder() {
    const std::string folder = std::string(TW_FIXTURE_DIR) + "/layout_file";
    std::filesystem::create_directories(folder);
    return folder;
}

// The whole saved layout as text: two bars with the same text hold the
// same arrangement.
std::string Snapshot(TkrCustomNavBar& bar, bool styles = true) {
    TUcMemIniFile ini(u"");
    bar.SaveToIniFile(ini, styles);
    TUcStringList lines;
    // The lines are compared in the order the ini hands them out, so two snapshots are equal only
    // if sections and keys come in the same order as well as with the same values.
    ini.GetStrings(lines);
    std::string text;
    for (int i = 0; i < lines.GetCount(); ++i) text += WideToUtf8(lines.Get(i)) + "\n";
    return text;
}

// Fills the ini from text split at line feeds and returns the same object, so that a call can
// stand as the argument of LoadFromIniFile and is finished before loading begins.
TUcMemIniFile& SetText(TUcMemIniFile& ini, const std::string& text) {
    TUcStringList lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line feed still counts. Text that ends in one adds no empty line
        // after it, because start then equals the size and the loop stops: "A=1\n" gives one line,
        // and so does "A=1".
        if (end == std::string::npos) end = text.size();
        lines.Add(Utf8ToWide(text.substr(start, end - start)));
        start = end + 1;
    }
    ini.SetStrings(lines);
    return ini;
}

// A bar with every kind of thing the file keeps.
struct TRichBar {
    TRichBar() : bar(nullptr) {
        // Must come before SetSelectedLinkIndex below: while selecting is not allowed, any index
        // given to a group becomes -1 and the snapshot would hold no selection.
        bar.SetAllowSelectLinks(true);
        bar.SetView(13);
        // Styles are made first, because the items, the groups and the bar's own style fields set
        // further down point to them. This one gets nothing but a Tag, to show that a style with
        // no values set comes back with none assigned.
        TkrNavBarStyleItem* plain = bar.Styles()->Add();
        plain->Tag = 11;
        TkrNavBarStyleItem* rich = bar.Styles()->Add();
        rich->Style()->SetBackColor(0x00336699);
        // The top byte is set, so the literal does not fit a signed 32-bit integer and needs the
        // cast. It checks that such a colour survives being written as text and read back.
        rich->Style()->SetBackColor2(static_cast<TColor>(0xFF000005));
        rich->Style()->SetAlphaBlending(128);
        rich->Style()->SetGradientMode(gmVertical);
        rich->Style()->Font()->SetName("DejaVu Sans");
        rich->Style()->Font()->SetSize(11);
        rich->Style()->Font()->SetColor(0x0000FF);
        TFontStyles bold;
        bold.Include(TFontStyle::Bold);
        bold.Include(TFontStyle::Underline);
        rich->Style()->Font()->SetStyle(bold);
        rich->Style()->SetHAlignment(haRight);
        TBitmap picture;
        picture.SetPixelFormat(TPixelFormat::pf24bit);
        picture.SetSize(3, 2);
        // Each pixel gets its own value from x and y, so swapped rows, columns or colour bytes
        // after loading would show up in the pixel checked later.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) picture.SetPixelColor(picture.ScanLine(y), x, uint32_t(40 * x) << 16 | uint32_t(90 * y) << 8 | 200);
        TPicture image;
        image.Assign(picture);
        rich->Style()->SetImage(image);
        TkrNavBarStyleItem* third = bar.Styles()->Add();
        third->Style()->SetVAlignment(vaBottom);

        const char* captions[] = {"Text", "Picture", "Background", "Sound", "Settings", "Preview", "Publish"};
        // The loop index goes into the image index and the Tag, so an item can be recognised by
        // its numbers: item 6 is "Publish" with Tag 106. The Name is the caption behind "Item",
        // for example "ItemText", and loading finds items by it.
        for (int i = 0; i < 7; ++i) {
            TkrNavBarItem* item = bar.Items()->Add();
            item->Name = "Item" + std::string(captions[i]);
            item->SetCaption(captions[i]);
            item->SetSmallImageIndex(i);
            item->SetHint(std::string("Open the ") + captions[i] + " page");
            item->Tag = 100 + i;
        }
        // One item is disabled and another hidden, so each flag is checked apart from the other.
        bar.Items()->GetItem(3)->SetEnabled(false);
        bar.Items()->GetItem(4)->SetVisible(false);
        bar.Items()->GetItem(1)->SetStyle(rich);
        bar.Items()->GetItem(2)->SetStyleHotTracked(third);

        TkrNavBarGroup* pages = bar.Groups()->Add();
        pages->Name = "GroupPages";
        pages->SetCaption("Pages");
        // Links follow the item order here, so link i leads to item i. The links must exist before
        // the selection is set, since an index is clamped to them and an empty group gives -1.
        for (int i = 0; i < 7; ++i) pages->CreateLink(bar.Items()->GetItem(i));
        pages->SetSelectedLinkIndex(2);
        pages->SetStyleHeader(rich);
        TkrNavBarGroup* extra = bar.Groups()->Add();
        extra->Name = "GroupExtra";
        extra->SetCaption("Extra");
        // Links are out of item order on purpose: link 0 leads to item 6 and link 1 to item 0. A
        // loader that mixed up link and item indexes would pass on the first group but fail here.
        extra->CreateLink(bar.Items()->GetItem(6));
        extra->CreateLink(bar.Items()->GetItem(0));
        extra->SetExpanded(false);
        extra->SetShowAsIconView(true);
        extra->SetUseSmallImages(false);
        extra->SetLargeImageIndex(4);
        extra->Tag = -9;
        TkrNavBarGroup* hidden = bar.Groups()->Add();
        // This group gets a caption but no Name and no links, so the file also holds a group that
        // only its caption identifies.
        hidden->SetCaption("Hidden");
        hidden->SetVisible(false);

        bar.StyleHint = third;
        bar.StyleNavigationPaneHeader = rich;
        // Group 1 is not the first visible group, which a bar would take as active by itself, so
        // the index must really come from the file.
        bar.SetActiveGroupIndex(1);
        bar.SetNavigationPaneMaxVisibleGroups(2);
    }
    // The views are registered while the bar lives, and only then.
    view_bar::TViews views;
    // Members are built in the order they are declared and destroyed in reverse. Declared after
    // views, the bar finds view 13 registered in the constructor and is gone before the views are;
    // swapping the two lines would break both.
    TkrCustomNavBar bar;
};

}  // namespace

TEST(NavBarLayoutFile, ABarSavedToAFileLoadsIntoAnEmptyBarWhole) {
    TRichBar rich;
    const std::string path = FixtureFolder() + "/navbar-layout-rich.ini";
    // Removes the file of an earlier run, so that the load below cannot succeed on old contents
    // when saving wrote nothing.
    std::filesystem::remove(path);
    {
        TUcMemIniFile ini(Utf8ToWide(path));
        rich.bar.SaveToIniFile(ini, true);
        // A memory ini keeps its changes to itself until UpdateFile writes them to disk. The block
        // ends the writer's life here, and a second object then reads from the file rather than
        // from shared memory.
        ini.UpdateFile();
    }
    // Built while rich is alive, since the views that rich registers are needed for view 13 here
    // too. As the later local it is also destroyed before them.
    TkrCustomNavBar empty(nullptr);
    // Without it the stored selection of link 2 in the first group would be cleared to -1 on
    // loading, and the snapshots would differ.
    empty.SetAllowSelectLinks(true);  // not a part of the layout
    TUcMemIniFile ini(Utf8ToWide(path));
    empty.LoadFromIniFile(ini, true);

    // Equal snapshots alone do not prove a full round trip: a value that saving leaves out is
    // missing from both texts. The checks below therefore read the loaded objects directly.
    EXPECT_EQ(Snapshot(empty), Snapshot(rich.bar));
    EXPECT_EQ(empty.View(), 13);
    ASSERT_EQ(empty.Styles()->Count(), 3);
    ASSERT_EQ(empty.Items()->Count(), 7);
    ASSERT_EQ(empty.Groups()->Count(), 3);
    const TkrNavBarStyle* style = empty.Styles()->GetItem(1)->Style();
    EXPECT_EQ(style->BackColor(), 0x00336699);
    EXPECT_EQ(style->BackColor2(), static_cast<TColor>(0xFF000005));
    EXPECT_EQ(style->AlphaBlending(), 128);
    EXPECT_EQ(style->Font()->Name(), "DejaVu Sans");
    EXPECT_TRUE(style->Font()->Style().Has(TFontStyle::Bold));
    EXPECT_FALSE(style->Font()->Style().Has(TFontStyle::Italic));
    ASSERT_FALSE(style->Image()->Empty());
    const TBitmap& loaded = style->Image()->Bitmap();
    ASSERT_EQ(loaded.Width(), 3);
    // Pixel x = 2, y = 1 was set from 40 * 2 = 80 (0x50), 90 * 1 = 90 (0x5A) and 200 (0xC8), which
    // gives 0x505AC8. The mask drops the top byte, which is not part of the colour put in.
    EXPECT_EQ(loaded.PixelColor(loaded.ScanLine(1), 2) & 0xFFFFFF, 0x505AC8u);
    // Reading a style whose section names no font must not mark the font as assigned.
    EXPECT_FALSE(empty.Styles()->GetItem(0)->Style()->IsAssigned(savFont));
    EXPECT_EQ(empty.Styles()->GetItem(0)->Tag, 11);
    // Compares pointers: the index in the file must lead to the loaded bar's own style object, not
    // to an equal copy or to a style of the saved bar.
    EXPECT_EQ(empty.Items()->GetItem(1)->Style(), empty.Styles()->GetItem(1));
    EXPECT_EQ(empty.Items()->GetItem(2)->StyleHotTracked(), empty.Styles()->GetItem(2));
    EXPECT_FALSE(empty.Items()->GetItem(3)->Enabled());
    EXPECT_FALSE(empty.Items()->GetItem(4)->Visible());
    EXPECT_EQ(empty.Items()->GetItem(6)->Tag, 106);
    TkrNavBarGroup* extra = empty.Groups()->GetGroup(1);
    EXPECT_EQ(extra->Name, "GroupExtra");
    ASSERT_EQ(extra->GetLinkCount(), 2);
    EXPECT_EQ(extra->GetLink(0)->Item(), empty.Items()->GetItem(6));
    EXPECT_FALSE(extra->Expanded());
    EXPECT_EQ(extra->Tag, -9);
    EXPECT_EQ(empty.Groups()->GetGroup(0)->SelectedLinkIndex(), 2);
    EXPECT_EQ(empty.Groups()->GetGroup(0)->StyleHeader(), empty.Styles()->GetItem(1));
    EXPECT_EQ(empty.StyleHint, empty.Styles()->GetItem(2));
    EXPECT_EQ(empty.StyleNavigationPaneHeader, empty.Styles()->GetItem(1));
    EXPECT_EQ(empty.ActiveGroupIndex(), 1);
    EXPECT_EQ(empty.NavigationPaneMaxVisibleGroups(), 2);
}

TEST(NavBarLayoutFile, WithoutStylesNoStyleIsWrittenAndLoadingKeepsTheBarsStyles) {
    TRichBar rich;
    const std::string text = Snapshot(rich.bar, false);
    EXPECT_EQ(text.find("[Style"), std::string::npos);
    // The keys that refer to a style end in "StyleIndex", as in StyleHintStyleIndex, so one search
    // covers those of the bar, the items and the groups.
    EXPECT_EQ(text.find("StyleIndex"), std::string::npos);
    EXPECT_EQ(text.find("StyleCount"), std::string::npos);

    TRichBar target;
    TkrNavBarStyleItem* kept = target.bar.Styles()->GetItem(1);
    TUcMemIniFile ini(u"");
    // Styles are asked for although the text holds none. With no StyleCount in the file the three
    // styles of the target must stay, the same objects as before, so pointers to them remain
    // valid.
    target.bar.LoadFromIniFile(SetText(ini, text), true);
    EXPECT_EQ(target.bar.Styles()->Count(), 3);
    EXPECT_EQ(target.bar.Styles()->GetItem(1), kept);
    // Items found by name keep their identity and their style.
    EXPECT_EQ(target.bar.Items()->GetItem(1)->Style(), kept);
}

TEST(NavBarLayoutFile, SavingErasesEveryStaleLayoutSectionAndKeepsTheOthers) {
    TkrCustomNavBar bar(nullptr);
    bar.Items()->Add()->SetCaption("Only");
    TUcMemIniFile ini(u"");
    // The stale names carry Layout, Item, Group or Style at the start, as in Layout2, but also
    // further in, as in MyItems and OldStyle, so matching the beginning of a name would not be
    // enough. Settings contains none of these words and must survive.
    SetText(ini,
            "[Settings]\nLanguage=en\n[Layout2]\nView=3\n[MyItems]\nA=1\n[Item5]\nCaption=Stale\n[Group9]\n"
            "Caption=Stale\n[OldStyle]\nX=1\n");
    bar.SaveToIniFile(ini, true);
    for (const char16_t* gone : {u"Layout2", u"MyItems", u"Item5", u"Group9", u"OldStyle"})
        EXPECT_FALSE(ini.SectionExists(gone)) << WideToUtf8(gone);
    EXPECT_EQ(ini.ReadString(u"Settings", u"Language", u""), u"en");
    EXPECT_EQ(ini.ReadString(u"Item0", u"Caption", u""), u"Only");
    // The default of -1 tells a missing key from a stored count.
    EXPECT_EQ(ini.ReadInteger(u"Layout", u"ItemCount", -1), 1);
}

TEST(NavBarLayoutFile, ItemsAreFoundByNameThenCaptionAndBadLinksAreDropped) {
    TkrCustomNavBar bar(nullptr);
    // The first item has a Name and a caption that differs from the file's, so only the Name can
    // match it. The second is given just a caption and must be found by that.
    TkrNavBarItem* named = bar.Items()->Add();
    named->Name = "ItemText";
    named->SetCaption("Old caption");
    TkrNavBarItem* captioned = bar.Items()->Add();
    captioned->SetCaption("Picture");
    TkrNavBarGroup* group = bar.Groups()->Add();
    group->SetCaption("Moved");
    group->CreateLink(captioned);
    TkrNavBarGroup* keep = bar.Groups()->Add();
    keep->SetCaption("Keep");
    keep->CreateLink(named);

    // Of the four links in Group0, indexes 7 and -1 lie outside the three items and are dropped
    // without an error, which leaves items 0 and 1 in that order. StyleCount=3 has no style
    // sections behind it, yet three styles are made, so the hint's index 2 is valid.
    const std::string text =
        "[Layout]\nStyleCount=3\nItemCount=3\nGroupCount=2\nStyleHintStyleIndex=2\n"
        "[Item0]\nName=ItemText\nCaption=Text\n[Item1]\nCaption=Picture\nHint=Pictures\n[Item2]\nTag=5\n"
        "[Group0]\nCaption=Moved\nLinkCount=4\nLink0ItemIndex=0\nLink1ItemIndex=7\nLink2ItemIndex=-1\n"
        "Link3ItemIndex=1\n[Group1]\nCaption=Pages\nLinkCount=1\nLink0ItemIndex=2\n";
    TUcMemIniFile ini(u"");
    bar.LoadFromIniFile(SetText(ini, text), true);
    ASSERT_EQ(bar.Items()->Count(), 3);  // the nameless, captionless item is added anew
    EXPECT_EQ(bar.Items()->GetItem(0), named);
    EXPECT_EQ(named->Caption(), "Text");
    EXPECT_EQ(captioned->Hint(), "Pictures");
    EXPECT_EQ(bar.Items()->GetItem(2)->Tag, 5);
    // The group found by its caption took section 0, a new one was added
    // for "Pages" at 1; the group the file does not name keeps its link.
    ASSERT_EQ(bar.Groups()->Count(), 3);
    EXPECT_EQ(bar.Groups()->GetGroup(0), group);
    EXPECT_EQ(bar.Groups()->GetGroup(1)->Caption(), "Pages");
    EXPECT_EQ(bar.Groups()->GetGroup(2), keep);
    ASSERT_EQ(keep->GetLinkCount(), 1);
    EXPECT_EQ(keep->GetLink(0)->Item(), named);
    ASSERT_EQ(group->GetLinkCount(), 2);
    EXPECT_EQ(group->GetLink(0)->Item(), named);
    EXPECT_EQ(group->GetLink(1)->Item(), captioned);
    EXPECT_EQ(bar.Styles()->Count(), 3);
    EXPECT_EQ(bar.StyleHint, bar.Styles()->GetItem(2));

    // Loading again adds the nameless item once more.
    TUcMemIniFile again(u"");
    // Item0 and Item1 are matched again by name and caption, but Item2 has neither to be found by,
    // so the count goes from 3 to 4.
    bar.LoadFromIniFile(SetText(again, text), true);
    EXPECT_EQ(bar.Items()->Count(), 4);
}

namespace {

// A blank two-colour PNG of side x side pixels as hexadecimal text, as a
// layout file holds a style picture: 16384 x 16384 pixels take 33 KB.
std::string BlankBilevelPngText(uint32_t side) {
    // A row is one filter byte, where 0 means no filter, and then one bit per pixel. The side must
    // be a multiple of 8, since side / 8 rounds down. For 16384 a row takes 2049 bytes and all
    // rows 33,570,816, all zero, which is why they pack so small.
    const std::vector<uint8_t> rows(static_cast<size_t>(side / 8 + 1) * side, 0);
    // compressBound gives the largest size the packed data can take. compress2 then puts the real
    // size into packed, and the buffer is cut to it so that no unused bytes end up in the chunk.
    uLongf packed = compressBound(static_cast<uLong>(rows.size()));
    std::vector<uint8_t> idat(packed);
    compress2(idat.data(), &packed, rows.data(), static_cast<uLong>(rows.size()), 9);
    idat.resize(packed);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Appends one PNG chunk: data length, four-letter type, data and checksum. The length counts
    // the data alone, while the checksum covers type and data, hence the start taken after the
    // length. It is kept as an index because a growing vector may move its memory.
    const auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        // PNG stores numbers with the highest byte first, so the shifts run from 24 down to 0.
        const auto put32 = [&](uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(v >> shift));
        };
        put32(static_cast<uint32_t>(data.size()));
        const size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        put32(static_cast<uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
    };
    const uint8_t s0 = static_cast<uint8_t>(side >> 24), s1 = static_cast<uint8_t>(side >> 16),
                  s2 = static_cast<uint8_t>(side >> 8), s3 = static_cast<uint8_t>(side);
    // Width and height are both side. After them come bit depth 1, colour type 0 for greyscale,
    // and zeros for the standard compression and filter methods and no interlacing.
    chunk("IHDR", {s0, s1, s2, s3, s0, s1, s2, s3, 1, 0, 0, 0, 0});
    chunk("IDAT", idat);
    chunk("IEND", {});
    return HexText(png);
}

}  // namespace

TEST(NavBarLayoutFile, ADamagedFileIsRefusedWithAMessageAndTheBarStaysAsItWas) {
    struct TCase {
        const char* name;
        std::string text;
        const char* message;
    };
    // A sound file with one line put in.
    const auto with = [](const std::string& section, const std::string& line) {
        std::string text = "[Layout]\nStyleCount=1\nItemCount=1\nGroupCount=1\n[Style0]\nTag=1\n[Item0]\n"
                           "Caption=New\n[Group0]\nCaption=New group\n";
        const size_t at = text.find("[" + section + "]\n") + section.size() + 3;
        return text.insert(at, line + "\n");
    };
    // Style indexes are measured against the file's single style, not the three the bar already
    // has: index 1 would fit the old bar but must be refused. Each message is only a part of the
    // full text, looked for with find.
    const TCase cases[] = {
        {"bar style index", with("Layout", "StyleHintStyleIndex=5"), "List index out of bounds (5)"},
        {"item style index", with("Item0", "StylePressedStyleIndex=-2"), "List index out of bounds (-2)"},
        {"group style index", with("Group0", "StyleHeaderStyleIndex=1"), "List index out of bounds (1)"},
        {"count", "[Layout]\nItemCount=three\n", "[Layout] ItemCount: \"three\" is not a whole number"},
        {"negative count", "[Layout]\nGroupCount=-4\n", "[Layout] GroupCount: -4 lies outside"},
        {"huge count", "[Layout]\nGroupCount=2000000000\n", "[Layout] GroupCount"},
        {"links", with("Group0", "LinkCount=99999999"), "[Group0] LinkCount"},
        {"boolean", with("Item0", "Enabled=maybe"), "[Item0] Enabled: \"maybe\" is not a truth value"},
        {"opacity", with("Style0", "AlphaBlending=300"), "[Style0] AlphaBlending: 300 lies outside 0 .. 255"},
        {"gradient", with("Style0", "GradientMode=9"), "[Style0] GradientMode"},
        {"image text", with("Style0", "ImageClass=TkrPNGImage\nImage=89504ZZ7"), "not hexadecimal"},
        {"image bytes", with("Style0", "ImageClass=TkrPNGImage\nImage=00112233445566778899AABBCCDD"),
         "[Style0] Image: the picture"},
        {"half byte", with("Style0", "ImageClass=TkrPNGImage\nImage=ABC"), "half a byte"},
    };
    // Every case gets a new bar and its own snapshot, so a bar changed by one case cannot hide or
    // cause a failure in the next.
    for (const TCase& c : cases) {
        TRichBar rich;
        const std::string before = Snapshot(rich.bar);
        TUcMemIniFile ini(u"");
        try {
            rich.bar.LoadFromIniFile(SetText(ini, c.text), true);
            // ADD_FAILURE notes the failure without leaving the test, so the snapshot is still
            // compared and the remaining cases still run.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const EkrNavBarLayoutError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("layout file is damaged"), std::string::npos) << c.name;
        }
        EXPECT_EQ(Snapshot(rich.bar), before) << c.name;
    }
}

// A layout file whose style picture is an A4 600 dpi grey scan (57 KB) was
// called damaged, the picture refused as more work than its bytes back.
TEST(NavBarLayoutFile, AStylePictureOfAScannedPageLoads) {
    const std::string scan = TwSharedPath("reference-files/bad-input/kinds-11/png-a4-600dpi-grey-scan.png");
    if (!std::filesystem::exists(scan)) TW_SKIP_OR_FAIL() << "missing shared file " << scan;
    std::vector<uint8_t> bytes(static_cast<size_t>(std::filesystem::file_size(scan)));
    TFileStream file(scan, TFileMode::OpenRead);
    file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    TkrCustomNavBar bar(nullptr);
    TUcMemIniFile ini(u"");
    // The same hexadecimal form that saving writes, with no other key in the style section. A
    // refusal would throw out of this call and fail the test.
    bar.LoadFromIniFile(
        SetText(ini, "[Layout]\nStyleCount=1\n[Style0]\nImageClass=TkrPNGImage\nImage=" + HexText(bytes) + "\n"), true);
    ASSERT_EQ(bar.Styles()->Count(), 1);
    // A4 is 210 x 297 mm, which at 600 dots per inch gives about 4960 x 7016 pixels, some 34.8
    // million from 57 KB. So a high ratio of pixels to bytes must not be enough to refuse a
    // picture.
    EXPECT_EQ(bar.Styles()->GetItem(0)->Style()->Image()->Width(), 4960);
    EXPECT_EQ(bar.Styles()->GetItem(0)->Style()->Image()->Height(), 7016);
}

// A style picture of a GIF cut short loaded the frames it held without a
// word: the layout file is refused as damaged, the bar as it was.
TEST(NavBarLayoutFile, AStylePictureCutShortIsRefusedAndTheBarStaysAsItWas) {
    // The GIF class alone, as the program registers it (the PNG class would
    // take the extension from the bar's own PNG picture).
    RegisterFileFormat("GIF", "GIF Image", "TGIFImage", [] { return std::unique_ptr<TGraphic>(std::make_unique<TGIFImage>()); });
    TGIFImage gif;
    // Two frames, so that the first is still whole after the cut and a reader content with the
    // frames it can get would accept the file.
    for (int i = 0; i < 2; ++i) {
        TBitmap frame;
        frame.SetPixelFormat(TPixelFormat::pf24bit);
        frame.SetSize(4, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) frame.SetPixelColor(frame.ScanLine(y), x, uint32_t(x * 60 + i * 30));
        gif.AddImage(frame);
    }
    TMemoryStream saved;
    gif.SaveToStream(saved);
    std::vector<uint8_t> bytes(saved.Memory(), saved.Memory() + saved.GetSize());
    // A GIF ends in a one-byte trailer, so taking three bytes off also cuts into what stands
    // before it.
    bytes.resize(bytes.size() - 3);
    TRichBar rich;
    const std::string before = Snapshot(rich.bar);
    TUcMemIniFile ini(u"");
    try {
        rich.bar.LoadFromIniFile(
            SetText(ini, "[Layout]\nStyleCount=1\n[Style0]\nImageClass=TGIFImage\nImage=" + HexText(bytes) + "\n"), true);
        ADD_FAILURE() << "accepted";
    } catch (const EkrNavBarLayoutError& e) {
        EXPECT_NE(std::string(e.what()).find("layout file is damaged: [Style0] Image: the picture is cut short"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(Snapshot(rich.bar), before);
    // The registration is shared by the whole process. Left in place, it would let later tests
    // load GIF pictures depending on the order they run in.
    UnregisterGraphicClass("TGIFImage");
}

// A blank picture of 16384 x 16384 in 33 KB took 35 s and 4 GB; refused by
// its declared size, it is a picture too large, not a damaged file.
TEST(NavBarLayoutFile, APictureTooLargeForItsBytesIsRefusedAsTooLargeAndTheBarStaysAsItWas) {
    const std::string text = "[Layout]\nStyleCount=1\n[Style0]\nImageClass=TkrPNGImage\nImage=" +
                             BlankBilevelPngText(16384) + "\n";
    TRichBar rich;
    const std::string before = Snapshot(rich.bar);
    TUcMemIniFile ini(u"");
    try {
        rich.bar.LoadFromIniFile(SetText(ini, text), true);
        ADD_FAILURE() << "accepted";
    } catch (const EkrNavBarLayoutError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("layout file cannot be loaded: [Style0] Image: the picture is too large"), std::string::npos)
            << what;
        // 16384 x 16384 pixels at 4 bytes each make 1,073,741,824 bytes, which is 1024 MB. The
        // size is thus judged by the unpacked picture, not by the one bit per pixel in the file.
        EXPECT_NE(what.find("declares a picture of 1024 MB"), std::string::npos) << what;
        // The two refusals must stay apart: an oversized picture is reported as one that cannot be
        // loaded, and the word for a broken file must not appear.
        EXPECT_EQ(what.find("damaged"), std::string::npos) << what;
    }
    EXPECT_EQ(Snapshot(rich.bar), before);
}

TEST(NavBarLayoutFile, AnImageOfAnUnknownClassLeavesTheStylesImageAlone) {
    TkrCustomNavBar bar(nullptr);
    TUcMemIniFile ini(u"");
    // BackColor stands after the image keys on purpose: an unknown picture class must not raise an
    // error or end the reading of the section, so the colour behind it still arrives.
    SetText(ini, "[Layout]\nStyleCount=1\n[Style0]\nImageClass=TNoSuchGraphic\nImage=0011\nBackColor=255\n");
    bar.LoadFromIniFile(ini, true);
    ASSERT_EQ(bar.Styles()->Count(), 1);
    EXPECT_TRUE(bar.Styles()->GetItem(0)->Style()->Image()->Empty());
    // An empty picture is not enough. The image must also not count as assigned, or the style
    // would claim a picture value of its own.
    EXPECT_FALSE(bar.Styles()->GetItem(0)->Style()->IsAssigned(savImage));
    EXPECT_EQ(bar.Styles()->GetItem(0)->Style()->BackColor(), 255);
}
