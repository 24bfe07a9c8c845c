// Glyphs drawn one after another, at ems that change between them and with
// outlines read in between, are the glyphs a face opened for each alone
// draws: a face keeps a size of its own for each em it draws at, and what
// one glyph's hinting program does stays out of the next one's.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fonts.h"

namespace {

struct TFaceCase {
    const char* Name;
    bool Bold;
};

// The program's own faces (Tahoma, its navigation pane's), the faces most
// documents ask for, and TrueType faces with programs of their own.
const TFaceCase kFaces[] = {{"Tahoma", false}, {"Tahoma", true},      {"MS Sans Serif", false},
                            {"Arial", true},   {"Times New Roman", false}, {"DejaVu Sans", false},
                            {"DejaVu Serif", true}};

// The points of an outline in order (its curves' kinds beside them).
std::vector<int64_t> OutlinePoints(const TGlyphOutline& outline) {
    std::vector<int64_t> points;
    for (const TOutlinePolygon& polygon : outline.Polygons) {
        points.push_back(polygon.Start.X);
        points.push_back(polygon.Start.Y);
        for (const TOutlineRecord& record : polygon.Records) {
            points.push_back(static_cast<int64_t>(record.Curve) << 40);
            for (const TFixedPoint& point : record.Points) {
                points.push_back(point.X);
                points.push_back(point.Y);
            }
        }
    }
    return points;
}

bool SameGlyph(const TGlyphBitmap& a, const TGlyphBitmap& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Width == b.Width && a.Rows == b.Rows && a.Advance == b.Advance &&
           a.Coverage == b.Coverage;
}

}  // namespace

TEST(FontSizesTest, GlyphsDrawnInTurnsAreTheGlyphsEachDrawsAlone) {
    const std::u32string text = U"Orvu Tamblewick: Größe, Ton & Veröffentlichen 0123456789 (F9) ?!%";
    const int32_t ems[] = {11, 13, 28, 13, 15, 11, 96};
    for (const TFaceCase& face : kFaces) {
        SCOPED_TRACE(std::string(face.Name) + (face.Bold ? " bold" : ""));
        const std::unique_ptr<TPlatformFont> font = TPlatformFont::Open(face.Name, face.Bold, false);
        int compared = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char32_t code = text[i];
            // The em changes with each glyph, and an outline is read at the
            // face's own size between two glyphs.
            const int32_t em = ems[i % std::size(ems)];
            TGlyphBitmap inTurn;
            font->RenderGlyph(code, em, inTurn);
            TGlyphOutline outline, outlineAlone;
            font->GetGlyphOutline(code, outline);

            // The outline of a face that drew nothing, the glyph of one
            // that drew nothing before.
            TPlatformFont::OpenFile(font->FileName())->GetGlyphOutline(code, outlineAlone);
            const std::unique_ptr<TPlatformFont> alone = TPlatformFont::OpenFile(font->FileName());
            TGlyphBitmap first;
            alone->RenderGlyph(code, em, first);
            EXPECT_TRUE(SameGlyph(inTurn, first)) << "U+" << std::hex << uint32_t(code) << std::dec << " at " << em;
            EXPECT_EQ(OutlinePoints(outline), OutlinePoints(outlineAlone)) << "U+" << std::hex << uint32_t(code);
            ++compared;
        }
        // Drawn again once every em has had its size, and at more ems than
        // a face keeps sizes for (the kept ones go): the same pixels.
        std::vector<int32_t> again(std::begin(ems), std::end(ems));
        for (int32_t em = 8; em < 48; em += 2) again.push_back(em);
        again.insert(again.end(), std::begin(ems), std::end(ems));
        for (int32_t em : again) {
            TGlyphBitmap drawn, alone;
            font->RenderGlyph(U'W', em, drawn);
            TPlatformFont::OpenFile(font->FileName())->RenderGlyph(U'W', em, alone);
            EXPECT_TRUE(SameGlyph(drawn, alone)) << "W at " << em;
        }
        EXPECT_EQ(compared, static_cast<int>(text.size()));
    }
}
