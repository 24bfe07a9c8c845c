// Right-to-left text laid out as it shows: Arabic in display order and
// joined forms, checked glyph by glyph against HarfBuzz's own shaping with
// a real font; runs of other styles keep their places around it.
#include <gtest/gtest.h>

#include <hb.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/bidi_text.h"
#include "app/composer.h"
#include "app/tests/app_fixture.h"
#include "app/tests/kit/template_kit.h"
#include "swf/font_tags.h"
#include "swf/reader.h"

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::u32string Utf32(const std::u16string& text) {
    std::u32string out;
    for (char16_t c : text) out += char32_t(c);  // the texts here are all in the BMP
    return out;
}

WideString Document(const std::vector<std::pair<const char16_t*, const char16_t*>>& runs) {
    WideString xml = u"<Txt.StrFormatedText><Txt.StrLine>";
    for (const auto& [format, text] : runs)
        xml += u"<StrText format=\"" + WideString(format) + u"\">" + WideString(text) + u"</StrText>";
    return xml + u"</Txt.StrLine></Txt.StrFormatedText>";
}

class HarfBuzzFont {
public:
    HarfBuzzFont() {
        blob_ = hb_blob_create_from_file_or_fail(kFont);
        if (blob_ == nullptr) return;
        face_ = hb_face_create(blob_, 0);
        font_ = hb_font_create(face_);
    }
    ~HarfBuzzFont() {
        if (font_) hb_font_destroy(font_);
        if (face_) hb_face_destroy(face_);
        if (blob_) hb_blob_destroy(blob_);
    }
    bool Ok() const { return font_ != nullptr; }
    // The glyphs HarfBuzz shapes the text into, left to right as they show.
    std::vector<uint32_t> Shaped(const std::u32string& text) const {
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()), int(text.size()), 0, int(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font_, buffer, nullptr, 0);
        unsigned count = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        std::vector<uint32_t> glyphs;
        for (unsigned i = 0; i < count; ++i) glyphs.push_back(info[i].codepoint);
        hb_buffer_destroy(buffer);
        return glyphs;
    }
    // The font's own glyph of each character, one after the other.
    std::vector<uint32_t> Mapped(const std::u32string& text) const {
        std::vector<uint32_t> glyphs;
        for (char32_t c : text) {
            hb_codepoint_t glyph = 0;
            hb_font_get_nominal_glyph(font_, c, &glyph);
            glyphs.push_back(glyph);
        }
        return glyphs;
    }

private:
    hb_blob_t* blob_ = nullptr;
    hb_face_t* face_ = nullptr;
    hb_font_t* font_ = nullptr;
};

// The characters laid out one by one give the glyphs HarfBuzz shapes the
// logical text into: the order right to left, the letters joined (initial,
// medial and final forms) and lam-alef as one glyph.
TEST(DisplayOrderText, ArabicGivesTheGlyphsHarfBuzzShapes) {
    HarfBuzzFont font;
    ASSERT_TRUE(font.Ok()) << kFont << " is not installed";
    for (const char16_t* text : {u"مرحبا اختبار", u"السلام عليكم", u"שלום עולם"}) {
        SCOPED_TRACE(UcSystem::WideToUtf8(text));
        const WideString shown = DisplayOrderText(Document({{u"default", text}}));
        const WideString prefix = u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">";
        const WideString suffix = u"</StrText></Txt.StrLine></Txt.StrFormatedText>";
        ASSERT_TRUE(shown.starts_with(prefix) && shown.ends_with(suffix)) << UcSystem::WideToUtf8(shown);
        const std::u32string laid = Utf32(shown.substr(prefix.size(), shown.size() - prefix.size() - suffix.size()));
        EXPECT_NE(laid, Utf32(text));
        EXPECT_EQ(font.Mapped(laid), font.Shaped(Utf32(text)));
    }
}

// Left-to-right runs around right-to-left ones keep their places and
// styles; a run the display order crosses is cut, each piece in its style.
// Text without right-to-left letters comes back as it was.
TEST(DisplayOrderText, RunsKeepTheirStylesAroundRightToLeftText) {
    EXPECT_EQ(DisplayOrderText(Document({{u"a", u"Hello "}, {u"b", u"world"}})),
              Document({{u"a", u"Hello "}, {u"b", u"world"}}));
    EXPECT_EQ(DisplayOrderText(u"<not well-formed"), u"<not well-formed");
    // "abc " + Hebrew alef-bet in style b + " def": the Hebrew reversed in place.
    EXPECT_EQ(DisplayOrderText(Document({{u"a", u"abc \u05D0"}, {u"b", u"\u05D1 x"}})),
              Document({{u"a", u"abc "}, {u"b", u"\u05D1"}, {u"a", u"\u05D0"}, {u"b", u" x"}}));
}

// A composed movie embeds the joined forms the movie shows, and the stage
// template is handed the text in display order.
class BidiComposer : public AppFixture {};

TEST_F(BidiComposer, TheFontHoldsTheJoinedForms) {
    std::filesystem::create_directories(programFolder_ + "text/kit");
    WriteKitTemplate(programFolder_ + "text/kit/stage.swf", {});
    ProjectRecord project;
    project.Width = 320;
    project.Height = 240;
    project.FrameRate = 12;
    FontStyleRecord style;
    style.Name = u"default";
    style.FontName = u"DejaVu Sans";
    project.FontStyles = {&style};
    StageRecord stage;
    stage.Effect = std::make_unique<EffectRecord>();
    stage.Effect->ThemeName = u"kit";
    stage.Effect->TemplateName = u"stage.swf";
    stage.FormattedText = Document({{u"default", u"مرحبا اختبار"}});
    project.Stages = {&stage};
    std::vector<WideString> warnings;
    TComposeOptions options;
    options.OnWarning = [&](const WideString& w) { warnings.push_back(w); };
    const std::string path = root_ + "/arabic.swf";
    ComposeMovie(project, UcSystem::Utf8ToWide(path), options);
    EXPECT_TRUE(warnings.empty()) << UcSystem::WideToUtf8(warnings.front());
    TSWFStreamReader reader(path);
    reader.ParseTags(true, false);
    std::set<uint16_t> codes;
    for (size_t i = 0; i < reader.TagCount(); ++i)
        if (auto* font = dynamic_cast<TSWFDefineFont2*>(reader.GetTagInfo(i).Object))
            codes.insert(font->CodeTable.begin(), font->CodeTable.end());
    // Meem alone begins the word (initial form, U+FEE3); the final alef
    // joined to beh (U+FE8E); no bare letter of the logical text.
    EXPECT_TRUE(codes.count(0xFEE3)) << "initial meem";
    EXPECT_TRUE(codes.count(0xFE8E)) << "final alef";
    EXPECT_FALSE(codes.count(0x0645)) << "isolated meem of the logical text";
}

}  // namespace
