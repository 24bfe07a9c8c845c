// The project model: the snapshot's rules, the font-style XML and the
// characters each style must embed.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/project.h"
#include "app/tests/app_fixture.h"
#include "app/xml_document.h"
#include "controls/ucsystem.h"

namespace {

// The tests that call GatherProject or resolve paths run on this fixture, whose base supplies
// programFolder_ and WriteProgramFile. The XML, character and width tests need no program folder
// and stay plain TESTs.
class Project : public AppFixture {};

// Only the name is set, so the other fields keep the defaults of FontStyleRecord. The fixed
// document below spells those defaults out, and changing one in the record breaks that test.
std::unique_ptr<FontStyleRecord> Style(const WideString& name) {
    auto style = std::make_unique<FontStyleRecord>();
    style->Name = name;
    return style;
}

std::unique_ptr<StageRecord> TextStage(const WideString& formattedText) {
    auto stage = std::make_unique<StageRecord>();
    stage->FormattedText = formattedText;
    return stage;
}

// Theme comes first here, while the rows of ListViewBgEffectMultiple hold the file name first.
// Both are strings, so a swapped pair still compiles.
std::unique_ptr<EffectRecord> Effect(const WideString& theme, const WideString& name) {
    auto effect = std::make_unique<EffectRecord>();
    effect->ThemeName = theme;
    effect->TemplateName = name;
    return effect;
}

TEST(FontXml, DefaultStyleGivesTheFixedDocument) {
    auto style = Style(u"default");
    // The whole string is compared, which pins the order of the elements, the colour format and
    // the absence of white space between tags.
    EXPECT_EQ(BuildFontXml({style.get()}),
              u"<Txt.Font><Txt.Format name=\"default\"><FontFormatName>default</FontFormatName>"
              u"<FontSize>20</FontSize><FontUnderline>false</FontUnderline><FontXScale>100</FontXScale>"
              u"<FontYScale>100</FontYScale><Alpha>100</Alpha><TextSpace>0</TextSpace><FillStyle>solid</FillStyle>"
              u"<FontBeginColor>0xFF9900</FontBeginColor><FontEndColor>0x663300</FontEndColor><Border>false</Border>"
              u"<BorderColor>0xFF0000</BorderColor><BorderSize>0</BorderSize><BorderShadow>false</BorderShadow>"
              u"<CharRotation>0</CharRotation></Txt.Format></Txt.Font>");
    // An empty style list still yields the root element, not an empty string.
    EXPECT_EQ(BuildFontXml({}), u"<Txt.Font></Txt.Font>");
}

// The XML is read back through the parser, so the test checks that the values survive the round
// trip and not which escape was chosen for a character.
TEST(FontXml, FieldsFollowTheStyleAndNamesAreEscaped) {
    auto plain = Style(u"default");
    // The name lands both in an attribute and in element text, so it mixes quotes, which matter in
    // the attribute, with angle brackets and an ampersand, which matter in both.
    auto odd = Style(u"Say \"<hi>\" & 'bye'");
    odd->Size = 7;
    odd->Underline = true;
    odd->FillKind = fkRadial;
    odd->BorderSize = 3;
    odd->Shadow = true;
    odd->CharRotation = -15;
    // Three different small components show the order and the padding: red 1, green 2, blue 3 must
    // come out as 0x010203.
    odd->FillBeginColor = RGBColor(1, 2, 3);
    auto linear = Style(u"Линия");
    linear->FillKind = fkLinear;
    linear->BorderColor = RGBColor(0, 0, 255);  // colour without size: no border

    TAppXmlDocument document(BuildFontXml({plain.get(), odd.get(), linear.get()}));
    std::vector<TXmlNode> formats = XmlItems(document.DocumentElement());
    // An ASSERT, because the checks below index formats[1] and formats[2] and must not run on a
    // shorter list.
    ASSERT_EQ(formats.size(), 3u);
    auto field = [&](int format, const char* name) { return *XmlNodeValue(formats[format].ChildNode(name)); };
    EXPECT_EQ(*XmlAttribute(formats[1], "name"), u"Say \"<hi>\" & 'bye'");
    EXPECT_EQ(field(1, "FontFormatName"), u"Say \"<hi>\" & 'bye'");
    EXPECT_EQ(field(1, "FontSize"), u"7");
    EXPECT_EQ(field(1, "FontUnderline"), u"true");
    EXPECT_EQ(field(1, "FillStyle"), u"radial");
    EXPECT_EQ(field(1, "FontBeginColor"), u"0x010203");
    EXPECT_EQ(field(1, "Border"), u"true");
    EXPECT_EQ(field(1, "BorderSize"), u"3");
    EXPECT_EQ(field(1, "BorderShadow"), u"true");
    EXPECT_EQ(field(1, "CharRotation"), u"-15");
    EXPECT_EQ(field(2, "FontFormatName"), u"Линия");
    EXPECT_EQ(field(2, "FillStyle"), u"linear");
    EXPECT_EQ(field(2, "Border"), u"false");
    EXPECT_EQ(field(2, "BorderColor"), u"0x0000FF");
}

// The match ignores case both for the format attribute and for the root element's name. Text is
// appended in stage order with repeated characters kept.
TEST(StyleChars, CollectedFromEveryTextStageWithoutRegardToCase) {
    std::vector<std::unique_ptr<StageRecord>> stages;
    stages.push_back(TextStage(
        u"<Txt.StrFormatedText>\n"
        u"  <Line><StrText format=\"Default\">Ab</StrText><StrText format=\"Title\">Zz</StrText></Line>\n"
        u"  <Line><StrText format=\"default\">   </StrText><StrText format=\"DEFAULT\"><![CDATA[<&>]]></StrText>"
        u"<StrText format=\"default\"/><StrText format=\"default\"><b>bold</b></StrText><StrText>no format</StrText>"
        u"</Line>\n"
        u"</Txt.StrFormatedText>"));
    auto picture = std::make_unique<StageRecord>();
    picture->PictureStage = true;
    picture->FormattedText = u"not XML at all <";  // a picture stage's text is never read
    stages.push_back(std::move(picture));
    stages.push_back(TextStage(u"<Other><Line><StrText format=\"default\">skipped</StrText></Line></Other>"));
    stages.push_back(TextStage(u"<txt.strformatedtext><Line><StrText format=\"default\">Ab €</StrText></Line>"
                               u"</txt.strformatedtext>"));
    // These are bare pointers into the stages vector, which keeps ownership and has to outlive
    // them.
    std::vector<const StageRecord*> borrowed;
    for (const auto& stage : stages) borrowed.push_back(stage.get());

    // Traced through the stages: "Ab", three spaces and "<&>" from the first, then "Ab €" from the
    // last. The empty element, the run holding only a nested <b>, the run without a format and the
    // stage under another root add nothing.
    EXPECT_EQ(CollectStyleChars(borrowed, u"default"), u"Ab   <&>Ab €");
    EXPECT_EQ(CollectStyleChars(borrowed, u"title"), u"Zz");
    EXPECT_EQ(CollectStyleChars(borrowed, u"unused"), u"");

    // The unclosed Line makes this text stage malformed. Unlike the picture stage's text it is
    // parsed, so the error reaches the caller instead of the stage being skipped.
    auto broken = TextStage(u"<Txt.StrFormatedText><Line></Txt.StrFormatedText>");
    borrowed.push_back(broken.get());
    EXPECT_THROW(CollectStyleChars(borrowed, u"default"), EConvertError);
}

// Runs of nothing but white space must stay nodes with their exact value. If the parser dropped
// them, a style used only for spaces would lose those characters in CollectStyleChars.
TEST(StyleChars, RunOfSpacesSurvivesTheParse) {
    TAppXmlDocument document(u"<Txt.StrFormatedText><Line><StrText format=\"default\">  </StrText>"
                             u"<StrText format=\"default\"> \t </StrText></Line></Txt.StrFormatedText>");
    std::vector<TXmlNode> runs = XmlItems(XmlItems(document.DocumentElement())[0]);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(XmlNodeValue(runs[0]), u"  ");
    EXPECT_EQ(XmlNodeValue(runs[1]), u" \t ");
    // A missing attribute is reported as no value, which stays distinct from an attribute that is
    // present but empty.
    EXPECT_FALSE(XmlAttribute(runs[0], "missing").has_value());
}

// Letter spacing counts once between each two characters (a character
// beyond the 16-bit plane is one), never after the last, and stretches with
// the width scale.
TEST(StyleTextWidth, LetterSpacingLiesBetweenCharacters) {
    FontStyleRecord plain;
    plain.FontName = u"DejaVu Sans";
    plain.Size = 40;
    // Copied after the font and size are set, so the two styles differ in TextSpace alone and the
    // difference in width is the spacing alone.
    FontStyleRecord spaced = plain;
    spaced.TextSpace = 7;
    // The second number is the count of gaps: characters less one, or 0 for empty text. "a b." has
    // 3 gaps and grows by 21; the text with the emoji has three characters, so 2 gaps and 14.
    for (const auto& [text, gaps] : std::vector<std::pair<WideString, int>>{
             {u"", 0}, {u"W", 0}, {u"Wa", 1}, {u"a b.", 3}, {u"a\U0001F600b", 2}}) {
        SCOPED_TRACE(UcSystem::WideToUtf8(text));
        EXPECT_EQ(MeasureStyleTextWidth(spaced, text), MeasureStyleTextWidth(plain, text) + 7 * gaps);
    }
    plain.WidthScale = spaced.WidthScale = 50;
    // Three gaps of 7 make 21, halved by the 50 percent scale to 10.5. The tolerance of 1 leaves
    // room for rounding.
    EXPECT_NEAR(MeasureStyleTextWidth(spaced, u"Wave"), MeasureStyleTextWidth(plain, u"Wave") + 3 * 7 / 2.0, 1);
}

// The sound is taken as the user set it, its file there or not, so that
// saving keeps it; a ticked one the movie cannot play is told.
TEST_F(Project, SoundFileRules) {
    // Writing this file also creates the sounds folder, which the folder case below relies on. The
    // name holds a space and a non-ASCII letter to exercise the conversion between UTF-8 and wide
    // text.
    std::string present = WriteProgramFile("sounds/loop ü.mp3", "ID3");
    const WideString gone = UcSystem::Utf8ToWide(programFolder_ + "sounds/gone.mp3"),
                     folder = UcSystem::Utf8ToWide(programFolder_ + "sounds");
    // The text member is what the edit box holds and file is the path expected in the snapshot,
    // with outer blanks trimmed.
    struct {
        bool ticked;
        WideString text;
        WideString file;
        bool plays;
        WideString warning;  // a sound asked for but left out is told
    } cases[] = {
        {true, u"  " + UcSystem::Utf8ToWide(present) + u" ", UcSystem::Utf8ToWide(present), true, u""},
        {true, gone, gone, false, u"The background sound file \"" + gone + u"\" is missing: the movie has no sound."},
        {true, folder, folder, false,  // a folder is no sound
         u"The background sound file \"" + folder + u"\" is a folder, not a sound: the movie has no sound."},
        {true, u" ", u"", false, u"No background sound file is chosen: the movie has no sound."},
        {false, gone + u" ", gone, false, u""},
        {false, UcSystem::Utf8ToWide(present), UcSystem::Utf8ToWide(present), false, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(UcSystem::WideToUtf8(c.text));
        TProjectState state;
        state.ChkSound = c.ticked;
        state.EditSoundFile = c.text;
        auto project = GatherProject(state);
        EXPECT_EQ(project->SoundOn, c.ticked);
        EXPECT_EQ(project->SoundFile, c.file);
        EXPECT_EQ(PlaysSound(*project), c.plays);
        // The whole list is compared, so a case without a warning demands an empty list. An
        // unticked sound stays silent even when its file is missing.
        EXPECT_EQ(project->Warnings, c.warning.empty() ? std::vector<WideString>{} : std::vector<WideString>{c.warning});
    }
}

TEST_F(Project, SnapshotTakesTheStateInListOrder) {
    TProjectState state;
    state.UpDownMovieWidth = 640;
    state.UpDownFrameRate = 12;
    state.RdoSolidColor = false;
    state.RdoGradientColor = true;
    state.SpinEditBgLinearColorRotation = 44.5;  // halves round to even
    state.SpinEditBgRadialColorRadius = 45.5;
    state.CmbFontFormat.push_back(Style(u"default"));
    state.CmbFontFormat.push_back(Style(u"Second"));
    state.LbxText.push_back(TextStage(u"<Txt.StrFormatedText/>"));
    state.LbxText.push_back(TextStage(u"<Txt.StrFormatedText/>"));
    state.LbxText[1]->StaticStage = true;
    state.lstBgImage.push_back(std::make_unique<BgImageRecord>());
    state.CmbPreLoader.push_back({u"bar.swf", Effect(u"", u"bar.swf")});
    state.CmbPreLoader.push_back({u"ring.swf", Effect(u"", u"ring.swf")});
    state.CmbPreLoaderIndex = 1;
    state.CmbPreLoaderText = u"ring.swf";
    state.EditURLOnClick = u"  http://example.org/ ";
    state.CmbURLTargetOnClick = u" _blank";
    state.RdoClickTAGOnClick = true;

    auto project = GatherProject(state);
    EXPECT_EQ(project->Width, 640);
    // The height was not set above, so this is the default of TProjectState passing through.
    EXPECT_EQ(project->Height, 300);
    EXPECT_EQ(project->FrameRate, 12);
    EXPECT_EQ(project->BgKind, bkGradient);
    // 44.5 goes down to 44 and 45.5 up to 46. Rounding halves up would give 45 for the first, and
    // cutting off the fraction would give 45 for the second.
    EXPECT_EQ(project->LinearRotation, 44);
    EXPECT_EQ(project->RadialRadius, 46);
    ASSERT_EQ(project->FontStyles.size(), 2u);
    // Pointer identity is checked: the snapshot borrows the records from the state, so the state
    // must outlive the project and keep those records.
    EXPECT_EQ(project->FontStyles[1], state.CmbFontFormat[1].get());
    EXPECT_EQ(project->FontXml, BuildFontXml(project->FontStyles));
    ASSERT_EQ(project->Stages.size(), 2u);
    EXPECT_EQ(project->Stages[1], state.LbxText[1].get());
    EXPECT_TRUE(project->StaticStages.empty());  // static stages travel among the stages
    ASSERT_EQ(project->Pictures.size(), 1u);
    EXPECT_EQ(project->PreloaderEffect, state.CmbPreLoader[1].Effect.get());
    EXPECT_EQ(project->PreloaderName, u"ring.swf");
    EXPECT_EQ(project->ClickUrl, u"http://example.org/");
    EXPECT_EQ(project->ClickUrlTarget, u"_blank");
    // The clickTAG choice on the click side gives 1; the close side, left at its defaults, gives
    // 0.
    EXPECT_EQ(project->ClickUrlKind, 1);
    EXPECT_EQ(project->CloseUrlKind, 0);

    // The solid choice was already off, so now neither background choice is set, and that
    // combination means transparent.
    state.RdoGradientColor = false;
    // The effect follows the index and not the text: CmbPreLoaderText still reads "ring.swf", yet
    // the effect becomes null.
    state.CmbPreLoaderIndex = -1;
    project = GatherProject(state);
    EXPECT_EQ(project->BgKind, bkTransparent);
    EXPECT_EQ(project->PreloaderEffect, nullptr);
}

TEST_F(Project, BackgroundEffectsResolvedByNameOrLeftEmpty) {
    TProjectState state;
    state.TreeBg.Themes.push_back({u"Space", {}});
    state.TreeBg.Themes.push_back({u"Water", {}});
    state.TreeBg.Themes[0].Templates.push_back({u"stars.swf", Effect(u"Space", u"stars.swf")});
    state.TreeBg.Themes[1].Templates.push_back({u"stars.swf", Effect(u"Water", u"stars.swf")});
    state.TreeBg.Themes[1].Templates.push_back({u"waves.swf", Effect(u"Water", u"waves.swf")});
    state.ListViewBgEffectMultiple = {
        {u"WAVES.SWF", u"water"},    // names compare without regard to case
        {u"removed.swf", u"Water"},  // no longer installed
        {u"stars.swf", u"Water"},    // the theme decides between equal file names
        {u"waves.swf", u"Space"},
    };
    // The result keeps one entry per chosen row, with null where nothing matches, so positions
    // still line up with the list. Code that walks BgEffects has to expect nulls.
    auto project = GatherProject(state);
    ASSERT_EQ(project->BgEffects.size(), 4u);
    EXPECT_EQ(project->BgEffects[0], state.TreeBg.Themes[1].Templates[1].Effect.get());
    EXPECT_EQ(project->BgEffects[1], nullptr);
    EXPECT_EQ(project->BgEffects[2], state.TreeBg.Themes[1].Templates[0].Effect.get());
    // A file named waves.swf exists, but only under Water. The lookup does not fall back to
    // another theme, so the row asking for Space stays empty.
    EXPECT_EQ(project->BgEffects[3], nullptr);
}

TEST_F(Project, StageItemTextsCarryTheMarkerAndTheWholeText) {
    auto text = TextStage(u"<Txt.StrFormatedText>" + WideString(5000, u'x') + u"</Txt.StrFormatedText>");
    EXPECT_EQ(StageItemText(*text), u"ORVUTXT" + text->FormattedText);  // never cut to a buffer's length
    StageRecord picture;
    picture.PictureStage = true;
    picture.PictureFile = u"resources/sun.png";
    // The stored picture path is relative and is joined to the program folder with nothing in
    // between, so the expected text relies on GetProgramFolder ending in a separator.
    EXPECT_EQ(StageItemText(picture), u"ORVUIMG" + GetProgramFolder() + u"resources/sun.png");
}

}  // namespace
