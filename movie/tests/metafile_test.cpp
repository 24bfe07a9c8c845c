// Enhanced metafiles into movie objects: hand-built metafiles for the cases
// the conversion must get right, damaged metafiles that must be refused
// cleanly, and the recording canvas going the same road.
#include <gtest/gtest.h>

#include <functional>

#include "movie/flash_canvas.h"
#include "movie/flash_movie.h"
#include "movie/fonts.h"
#include "movie/images.h"
#include "movie/shapes.h"
#include "movie/sprites.h"
#include "movie/texts.h"
#include "platform/diagnostics.h"
#include "platform/work_budget.h"
#include "written_movie.h"

namespace {

using Ints = std::vector<int32_t>;

// Record bodies are written here as flat lists of 32-bit fields. Narrower fields are packed into
// one value by the caller, and UTF-16 text is appended afterwards as bytes, low byte first.
std::vector<uint8_t> Payload(const Ints& values) {
    std::vector<uint8_t> out;
    for (int32_t v : values) PutI32(out, v);
    return out;
}

// The values are the record's body without its 8-byte type and size. Offsets inside a record count
// from the record's start, so they include those 8: a body of 18 fixed values puts what follows at
// 18 * 4 + 8 = 80.
void Add(TEmfRecorder& rec, uint32_t type, const Ints& values) { rec.Add(type, Payload(values)); }

// A 100 x 100 pixel frame at 96 pixels per inch, handle slots 1 to 3.
TEmfRecorder NewRecorder() {
    // The frame is in hundredths of a millimetre: 100 pixels / 96 * 25.4 mm = 26.46 mm, hence
    // 2646.
    TEmfRecorder rec(TRect{0, 0, 2646, 2646});
    rec.UseHandle(3);
    return rec;
}

// A BITMAPINFOHEADER of a bottom-up picture.
Ints InfoHeader(int32_t width, int32_t height, int bits) {
    // Ten values make the 40 bytes. The fourth packs two 16-bit fields, one plane in the low half
    // and the bit depth in the high half. A positive height means the bottom row comes first.
    return {40, width, height, 1 | bits << 16, 0, 0, 0, 0, 0, 0};
}

// Creates the font in slot 1 and selects it. A second call writes slot 1 again, so texts recorded
// after it use the new font. A negative height is the character height in pixels; the escapement
// is in tenths of a degree.
void AddFont(TEmfRecorder& rec, int32_t height, int32_t escapement = 0) {
    std::vector<uint8_t> p = Payload({1, height, 0, escapement, 0, 400, 0x01000000, 0});
    const std::u16string face = u"DejaVu Sans";
    for (char16_t c : face) {
        p.push_back(static_cast<uint8_t>(c));
        p.push_back(static_cast<uint8_t>(c >> 8));
    }
    // The zeros end the face name and fill the fixed-size font description of 320 bytes that
    // follows the 4-byte handle.
    p.resize(4 + 320, 0);
    rec.Add(EMR_EXTCREATEFONTINDIRECTW, p);
    Add(rec, EMR_SELECTOBJECT, {1});
}

// A text record of UTF-16 units at (10, 10), no spacing array.
void AddText(TEmfRecorder& rec, const std::u16string& text, uint32_t options) {
    // Seventeen values of 4 bytes plus the 8 of type and size make 76, the offset at which the
    // string is said to start. The units appended below must therefore follow directly.
    std::vector<uint8_t> p = Payload({0, 0, 100, 100, 1, 0, 0, 10, 10, static_cast<int32_t>(text.size()), 76,
                                      static_cast<int32_t>(options), 0, 0, 0, 0, 0});
    for (char16_t c : text) {
        p.push_back(static_cast<uint8_t>(c));
        p.push_back(static_cast<uint8_t>(c >> 8));
    }
    rec.Add(EMR_EXTTEXTOUTW, p);
}

// Holds the movie together with raw pointers into it. They stay valid when the struct is returned
// by value, because only the owning pointer moves, but not beyond the movie's life.
struct TConverted {
    std::unique_ptr<TFlashMovie> movie = std::make_unique<TFlashMovie>(0, 0, 200, 200, 12, true);
    TFlashPlaceObject* placed = nullptr;

    // Looks only into the control tags of the sprites in the movie's object list, which is where
    // the converted shapes, texts and layers are placed, in the order of that list.
    std::vector<TFlashPlaceObject*> Placements() const {
        std::vector<TFlashPlaceObject*> all;
        for (auto& obj : movie->GetObjectList())
            if (auto* sprite = dynamic_cast<TFlashSprite*>(obj.get()))
                for (auto& tag : sprite->GetControlTags())
                    if (auto* p = dynamic_cast<TFlashPlaceObject*>(tag.get())) all.push_back(p);
        return all;
    }
    // Gives the first placement found, or null if no sprite places the object, so a check should
    // assert the result before using it.
    TFlashPlaceObject* PlacementOf(const TFlashVisualObject* obj) const {
        for (TFlashPlaceObject* p : Placements())
            if (p->Obj() == obj) return p;
        return nullptr;
    }
    // The shapes that show on screen: not the black masks of clip groups.
    std::vector<TFlashShape*> Shapes() const {
        // Takes the movie's whole shape list in its own order. The clip case below counts on that:
        // its mask is at index 0 and the drawn rectangle at 1.
        std::vector<TFlashShape*> all;
        for (TFlashShape* s : movie->GetShapes()) all.push_back(s);
        return all;
    }
};

// Takes a recording through the whole road: encoded to bytes, parsed again, drawn and placed. The
// 100-pixel frame goes into a 100 x 100 rectangle, so one metafile pixel is one movie pixel, or 20
// twips in widths and matrices.
TConverted Convert(TEmfRecorder& rec) {
    TConverted out;
    TEnhMetafile metafile;
    metafile.LoadFromBytes(rec.Finish());
    TFlashCanvas& canvas = out.movie->GetCanvas();
    canvas.DrawMetafile(TRect{0, 0, 100, 100}, metafile, false);
    out.placed = canvas.PlaceDrawing(1, true);
    return out;
}

// Gives the first fill as 0xRRGGBB. The two failure values have bits above the 24 of a colour, so
// no real colour equals them: 0xFFFFFFFF means no fill at all, 0xFFFFFFFE a first fill that is not
// a solid colour.
uint32_t SolidColor(const TFlashShape& shape) {
    if (shape.FillStyles.empty()) return 0xFFFFFFFFu;
    auto* fill = dynamic_cast<const TSWFColorFill*>(shape.FillStyles.front().get());
    if (!fill) return 0xFFFFFFFEu;
    return uint32_t{fill->Color.R} << 16 | uint32_t{fill->Color.G} << 8 | fill->Color.B;
}

// Counts lines and curves only. Other records, such as moves and style changes, are left out, so a
// plain triangle counts 3.
size_t EdgeCount(const TFlashShape& shape) {
    size_t edges = 0;
    for (const auto& record : shape.ListEdges)
        if (record->RecordKind == kShapeRecordStraightEdge || record->RecordKind == kShapeRecordCurvedEdge) ++edges;
    return edges;
}

// Without a source the offsets and sizes of the bitmap are all zero, which suits operations that
// need no picture, such as BLACKNESS. With one, the source must start with a 40-byte header and
// its pixels must follow at once, with no palette.
void Blit(TEmfRecorder& rec, int32_t rop, const Ints& source = {}) {
    // BITBLT of (10, 10, 10 x 10); source pixels follow the fixed part.
    Ints values = {10, 10, 20, 20, 10, 10, 10, 10, rop, 0, 0};
    // An identity transform as raw float bits: 0x3F800000 is 1.0f.
    Ints xform = {0x3F800000, 0, 0, 0x3F800000, 0, 0};
    values.insert(values.end(), xform.begin(), xform.end());
    const bool pixels = !source.empty();
    // The fixed part is 23 values, 23 * 4 + 8 = 100 bytes, so the header sits at 100 and the
    // pixels at 140. For the 2 x 2 picture below, 14 values give 14 * 4 - 40 = 16 bytes of pixels.
    values.insert(values.end(), {0x123456, 0, pixels ? 100 : 0, pixels ? 40 : 0, pixels ? 140 : 0,
                                 pixels ? static_cast<int32_t>(source.size() * 4 - 40) : 0});
    values.insert(values.end(), source.begin(), source.end());
    Add(rec, EMR_BITBLT, values);
}

}  // namespace

// Each case: the records after the header, and what the movie must hold.
TEST(Metafile, RecordsBecomeShapesTextsAndLayers) {
    struct TCase {
        const char* name;
        std::function<void(TEmfRecorder&)> draw;
        std::function<void(const TConverted&)> check;
    };
    // In bytes a row reads 00 00 FF, 00 00 FF, 00 00: two pixels in blue, green, red order and two
    // bytes of padding. All four pixels are red.
    const Ints twoByTwo = [] {
        Ints px = InfoHeader(2, 2, 24);
        px.insert(px.end(), {0x00FF0000, 0x0000FF00, 0x00FF0000, 0x0000FF00});  // rows of 6 bytes padded to 8
        return px;
    }();
    // Each draw function fills a fresh recorder and its check sees only the movie made from it, so
    // the cases do not depend on one another. A check that finds shapes by index relies on the
    // order in which they were drawn.
    const std::vector<TCase> cases = {
        {"a BLACKNESS blit is a black rectangle, normally blended",
         [](TEmfRecorder& rec) { Blit(rec, 0x42); },
         [](const TConverted& c) {
             ASSERT_EQ(c.Shapes().size(), 1u);
             EXPECT_EQ(SolidColor(*c.Shapes()[0]), 0u);
             TFlashPlaceObject* p = c.PlacementOf(c.Shapes()[0]);
             ASSERT_TRUE(p);
             EXPECT_FALSE(p->Tag().HasBlendMode);
             // The matrix and widths are in twips: 10 pixels * 20 = 200, for the left edge and for
             // the width alike.
             EXPECT_EQ(p->Tag().GetMatrix().TranslateX, 200);
             EXPECT_EQ(c.Shapes()[0]->GetWidth(true), 200);
         }},
        {"a SRCAND blit is the picture of its destination, cut from the rendered metafile",
         [&](TEmfRecorder& rec) { Blit(rec, 0x8800C6, twoByTwo); },
         [](const TConverted& c) {
             ASSERT_EQ(c.movie->GetImages().Count(), 1);
             // The picture is as wide as the destination, 10 pixels, not as the 2-pixel source: it
             // holds the result of the operation, not its input.
             EXPECT_EQ(c.movie->GetImages().GetItem(0)->GetWidth(), 10);
             TFlashPlaceObject* p = c.PlacementOf(c.Shapes().back());
             ASSERT_TRUE(p);
             EXPECT_FALSE(p->Tag().HasBlendMode);
         }},
        {"a negative STRETCHDIBITS width mirrors",
         [&](TEmfRecorder& rec) {
             // The destination starts at x 60 and is -40 wide, so the picture covers x 20 to 60.
             // The header is at 80, after 18 fixed values, and the 16 bytes of pixels are at 80 +
             // 40 = 120.
             Ints values = {0, 0, 100, 100, 60, 10, 0, 0, 2, 2, 80, 40, 120, 16, 0, 0xCC0020, -40, 20};
             values.insert(values.end(), twoByTwo.begin(), twoByTwo.end());
             Add(rec, EMR_STRETCHDIBITS, values);
         },
         [](const TConverted& c) {
             TFlashPlaceObject* p = c.PlacementOf(c.Shapes().back());
             ASSERT_TRUE(p);
             // A mirrored picture has a negative horizontal scale and grows leftwards from its
             // origin, so its translation is the right edge, 60, and not the left one, 20.
             EXPECT_LT(p->Tag().GetMatrix().GetScaleX(), 0);
             EXPECT_EQ(p->Tag().GetMatrix().TranslateX, 60 * 20);  // its right edge
             EXPECT_EQ(c.Shapes().back()->GetWidth(true), 40 * 20);
         }},
        {"glyph indexes 36, 69, 76 are A, b, i",
         [](TEmfRecorder& rec) {
             AddFont(rec, -20);
             // Option 0x10 says that the units are glyph indexes, not characters. In this font
             // these letters lie 29 below their character codes: 36 + 29 = 65 is A, 69 + 29 = 98
             // is b and 76 + 29 = 105 is i.
             AddText(rec, u"\x24\x45\x4C", 0x10);
         },
         [](const TConverted& c) {
             ASSERT_EQ(c.movie->GetTexts().Count(), 1);
             EXPECT_EQ(c.movie->GetTexts().GetItem(0)->WideText, u"Abi");
             EXPECT_EQ(c.movie->GetTexts().GetItem(0)->TextHeight, 400);
         }},
        {"opaque and clipped text: its rectangle behind it and clipping it, around the text's sprite",
         [](TEmfRecorder& rec) {
             AddFont(rec, -20);
             // Options 6 join 2, fill the rectangle, and 4, clip to it. The rectangle runs from
             // (5, 5) to (60, 30) and the text starts at (10, 10), so the box reaches 5 pixels
             // left of the text.
             std::vector<uint8_t> p = Payload({0, 0, 100, 100, 1, 0, 0, 10, 10, 2, 76, 6, 5, 5, 60, 30, 0});
             for (char16_t c : std::u16string(u"Hi")) {
                 p.push_back(static_cast<uint8_t>(c));
                 p.push_back(0);
             }
             rec.Add(EMR_EXTTEXTOUTW, p);
         },
         [](const TConverted& c) {
             ASSERT_EQ(c.movie->GetTexts().Count(), 1);
             TFlashPlaceObject* clip = nullptr;
             TFlashPlaceObject* opaque = nullptr;
             TFlashPlaceObject* text = nullptr;
             // The group has three depths: the opaque box at 3, the clip mask at 4 and the text's
             // sprite at 5. The mask's clip depth of 5 makes it cut the text but not the box below
             // it.
             for (TFlashPlaceObject* p : c.Placements()) {
                 if (p->Tag().HasClipDepth && p->Tag().ClipDepth == 5) clip = p;
                 if (p->GetDepth() == 3 && dynamic_cast<TFlashShape*>(p->Obj())) opaque = p;
                 if (p->GetDepth() == 5 && dynamic_cast<TFlashSprite*>(p->Obj())) text = p;
             }
             ASSERT_TRUE(clip && opaque && text);
             EXPECT_EQ(clip->GetDepth(), 4);
             auto* box = static_cast<TFlashShape*>(opaque->Obj());
             EXPECT_EQ(SolidColor(*box), 0xFFFFFFu);
             EXPECT_EQ(box->GetWidth(true), 55 * 20);
             EXPECT_EQ(box->GetXMin(), -5);  // from the text's own position
             // The sprite around is defined after the text's sprite it places.
             const auto& list = c.movie->GetObjectList();
             // The list size stands for "not found". If the text's sprite were missing, inner
             // would stay at the size and the comparison below would fail. The sprite around it
             // must be in the list, since Placements() found the text's placement there.
             size_t inner = list.size(), around = list.size();
             for (size_t i = 0; i < list.size(); ++i) {
                 if (list[i].get() == text->Obj()) inner = i;
                 if (auto* sprite = dynamic_cast<TFlashSprite*>(list[i].get()))
                     for (auto& tag : sprite->GetControlTags())
                         if (tag.get() == text) around = i;
             }
             // A SWF character has to be defined before a tag places it, so the inner sprite must
             // come first in the list.
             EXPECT_LT(inner, around);
         }},
        {"a font's escapement turns its text, to its most negative tenth of a degree",
         [](TEmfRecorder& rec) {
             // INT32_MIN cannot be negated in 32 bits, which a conversion that flips the turning
             // direction must allow for. It is -848 tenths after whole turns of 3600 are taken
             // off, that is -84.8 degrees, so the matrix still has a skew to find.
             AddFont(rec, -20, INT32_MIN);
             AddText(rec, u"Hi", 0);
             // 900 tenths is a quarter turn, which also needs skew terms in the matrix.
             AddFont(rec, -20, 900);
             AddText(rec, u"Up", 0);
         },
         [](const TConverted& c) {
             ASSERT_EQ(c.movie->GetTexts().Count(), 2);
             int turned = 0;
             for (TFlashPlaceObject* p : c.Placements())
                 if (dynamic_cast<TFlashSprite*>(p->Obj()) && p->Tag().GetMatrix().HasSkew) ++turned;
             EXPECT_EQ(turned, 2);
         }},
        {"a font 5000 pixels high draws nothing",
         [](TEmfRecorder& rec) {
             // A font this high is left out rather than failing the conversion: the loop at the
             // end still requires a placement and a movie that writes whole.
             AddFont(rec, -5000);
             AddText(rec, u"Big", 0);
         },
         [](const TConverted& c) { EXPECT_EQ(c.movie->GetTexts().Count(), 0); }},
        {"IntersectClipRect opens a clip group whose mask holds the rectangle",
         [](TEmfRecorder& rec) {
             // The clip is 40 pixels wide and the rectangle drawn under it 90, so the mask can be
             // told by its width of 40 * 20 = 800 twips.
             Add(rec, EMR_INTERSECTCLIPRECT, {10, 10, 50, 50});
             Add(rec, EMR_RECTANGLE, {0, 0, 90, 90});
         },
         [](const TConverted& c) {
             auto shapes = c.Shapes();
             ASSERT_EQ(shapes.size(), 2u);  // the mask, then the rectangle
             EXPECT_EQ(shapes[0]->GetWidth(true), 800);
             int clips = 0;
             for (TFlashPlaceObject* p : c.Placements())
                 if (p->Tag().HasClipDepth) {
                     ++clips;
                     // The mask at depth 1 clips up to depth 2, where the content layer sits. Were
                     // the layer placed any deeper, the mask would not reach it.
                     EXPECT_EQ(p->Tag().ClipDepth, 2);
                     EXPECT_EQ(p->GetDepth(), 1);
                 }
             EXPECT_EQ(clips, 1);
             // The rectangle sits in the content layer at depth 2 of the group.
             TFlashPlaceObject* drawn = c.PlacementOf(shapes[1]);
             ASSERT_TRUE(drawn);
             TFlashPlaceObject* content = nullptr;
             // The rectangle is placed inside a layer, not directly in the group. The layer is
             // itself a placed object, known here by its Kind of 0.
             for (TFlashPlaceObject* p : c.Placements())
                 if (auto* layer = dynamic_cast<TFSpriteCanvas*>(p->Obj()); layer && layer->Kind == 0) content = p;
             ASSERT_TRUE(content);
             EXPECT_EQ(content->GetDepth(), 2);
         }},
        {"deleting the selected brush leaves light grey fills",
         [](TEmfRecorder& rec) {
             Add(rec, EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0});
             Add(rec, EMR_SELECTOBJECT, {1});
             Add(rec, EMR_RECTANGLE, {0, 0, 10, 10});
             // The brush is deleted while still selected. The first rectangle must keep the red it
             // was drawn with, and only later fills change.
             Add(rec, EMR_DELETEOBJECT, {1});
             Add(rec, EMR_RECTANGLE, {20, 20, 30, 30});
         },
         [](const TConverted& c) {
             ASSERT_EQ(c.Shapes().size(), 2u);
             EXPECT_EQ(SolidColor(*c.Shapes()[0]), 0xFF0000u);  // red, COLORREF 0x0000FF
             // The same light grey fills figures when no brush was ever selected, as the PIE case
             // shows.
             EXPECT_EQ(SolidColor(*c.Shapes()[1]), 0xC0C0C0u);
         }},
        {"three LINETOs after a MOVETOEX are one shape of three edges",
         [](TEmfRecorder& rec) {
             // The high bit marks a stock object, which needs no slot in the handle table.
             Add(rec, EMR_SELECTOBJECT, {static_cast<int32_t>(0x80000007)});  // the black stock pen
             Add(rec, EMR_MOVETOEX, {0, 0});
             Add(rec, EMR_LINETO, {10, 0});
             Add(rec, EMR_LINETO, {10, 10});
             Add(rec, EMR_LINETO, {0, 10});
         },
         [](const TConverted& c) {
             ASSERT_EQ(c.Shapes().size(), 1u);
             // Lines that continue from the current point gather in one shape. The figure is left
             // open, so no fourth edge leads back to (0, 0).
             EXPECT_EQ(EdgeCount(*c.Shapes()[0]), 3u);
             EXPECT_EQ(c.Shapes()[0]->LineStyles.size(), 1u);
         }},
        {"a geometric pen keeps its flat ends and miter joins; a cosmetic one draws round",
         [](TEmfRecorder& rec) {
             // Style 0x12200 is geometric (0x10000) with miter joins (0x2000) and flat ends
             // (0x200); the width is 8. The second pen has the same joins, ends and width but
             // lacks the geometric bit.
             Add(rec, EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, 0x12200, 8, 0, 0, 0, 0});
             Add(rec, EMR_SELECTOBJECT, {1});
             // The limit is recorded as the integer 4, not as the bits of a float, and must come
             // out as a factor of 4.
             Add(rec, EMR_SETMITERLIMIT, {4});
             Add(rec, EMR_POLYLINE, {0, 0, 0, 0, 3, 10, 10, 40, 50, 70, 10});
             Add(rec, EMR_EXTCREATEPEN, {2, 0, 0, 0, 0, 0x2200, 8, 0, 0, 0, 0});
             Add(rec, EMR_SELECTOBJECT, {2});
             Add(rec, EMR_POLYLINE, {0, 0, 0, 0, 2, 10, 60, 40, 60});
         },
         [](const TConverted& c) {
             ASSERT_EQ(c.Shapes().size(), 2u);
             const TFlashShape& shaped = *c.Shapes()[0];
             ASSERT_EQ(shaped.LineStyles.size(), 1u);
             auto* line = dynamic_cast<const TSWFLineStyle2*>(shaped.LineStyles[0].get());
             ASSERT_TRUE(line);
             // Caps and joins other than round exist only in the second kind of line style, which
             // needs the DefineShape4 tag.
             EXPECT_TRUE(shaped.UseDefineShape4);
             EXPECT_EQ(line->Width, 160);
             // Cap style 1 is no cap, the flat end, and join style 2 is a miter.
             EXPECT_EQ(line->StartCapStyle, 1);
             EXPECT_EQ(line->EndCapStyle, 1);
             EXPECT_EQ(line->JoinStyle, 2);
             EXPECT_FLOAT_EQ(line->MiterLimitFactor, 4);
             const TFlashShape& plain = *c.Shapes()[1];
             ASSERT_EQ(plain.LineStyles.size(), 1u);
             EXPECT_FALSE(dynamic_cast<const TSWFLineStyle2*>(plain.LineStyles[0].get()));
             // A cosmetic pen is one pixel wide, 20 twips, whatever width its record gives.
             EXPECT_EQ(plain.LineStyles[0]->Width, 20);
         }},
        {"MASKBLT shows the source where its mask picks the source operation",
         [](TEmfRecorder& rec) {
             // The mask's set bits keep the destination, its clear bits copy
             // the source (the foreground and background operations of an icon).
             Ints values = {0, 0, 20, 20, 10, 10, 2, 2, static_cast<int32_t>(0xCCAA0029), 0, 0,
                            0x3F800000, 0, 0, 0x3F800000, 0, 0, 0, 0, 128, 40, 168, 16, 0, 0, 0, 184, 48, 232, 8};
             // Source and mask follow the 30 fixed values, which end at 30 * 4 + 8 = 128. The
             // source takes 40 + 16 bytes, so the mask's header starts at 184; with its 8 bytes of
             // palette the mask's bits start at 232. Changing either bitmap means changing these
             // offsets.
             Ints source = InfoHeader(2, 2, 24);
             source.insert(source.end(), {0x00FF0000, 0x0000FF00, 0x00FF0000, 0x0000FF00});
             Ints mask = InfoHeader(2, 2, 1);
             // A row of one-bit pixels is padded to 4 bytes and its highest bit is the leftmost
             // pixel. 0x40 sets the right pixel of the bottom row and 0x80 the left one of the top
             // row, so the set bits lie on a diagonal.
             mask.insert(mask.end(), {0, 0xFFFFFF, 0x40, 0x80});  // palette; the bottom row, then the top one
             values.insert(values.end(), source.begin(), source.end());
             values.insert(values.end(), mask.begin(), mask.end());
             Add(rec, EMR_MASKBLT, values);
         },
         [](const TConverted& c) {
             ASSERT_EQ(c.movie->GetImages().Count(), 1);
             const TBMPReader& bitmap = c.movie->GetImages().GetItem(0)->GetBitmap();
             ASSERT_EQ(bitmap.GetBitCount(), 32);
             // Pixels under a set mask bit keep the destination and so become fully transparent.
             // The alpha is the fourth byte of a pixel, and one set bit in each of two rows makes
             // two such pixels.
             int clear = 0;
             for (int32_t row = 0; row < 2; ++row)
                 for (int32_t col = 0; col < 2; ++col) clear += bitmap.Rows[size_t(row)][col * 4 + 3] == 0;
             EXPECT_EQ(clear, 2);
             ASSERT_EQ(c.Shapes().size(), 1u);
             EXPECT_EQ(c.Shapes()[0]->GetWidth(true), 40);
             EXPECT_EQ(c.Shapes()[0]->GetXMin(), 10);
         }},
        {"an arc and a text drawn inside paths become the paths' outlines",
         [](TEmfRecorder& rec) {
             AddFont(rec, -40);
             Add(rec, EMR_BEGINPATH, {});
             Add(rec, EMR_ARC, {10, 10, 50, 50, 50, 30, 10, 30});  // the upper half, counterclockwise
             Add(rec, EMR_ENDPATH, {});
             Add(rec, EMR_STROKEPATH, {0, 0, 100, 100});
             Add(rec, EMR_BEGINPATH, {});
             AddText(rec, u"I", 0);
             Add(rec, EMR_ENDPATH, {});
             Add(rec, EMR_FILLPATH, {0, 0, 100, 100});
         },
         [](const TConverted& c) {
             // Inside a path, text adds its outlines to the path instead of making a text object,
             // so what FILLPATH leaves is a shape.
             EXPECT_EQ(c.movie->GetTexts().Count(), 0);
             ASSERT_EQ(c.Shapes().size(), 2u);
             const TFlashShape& arc = *c.Shapes()[0];
             EXPECT_EQ(arc.GetXMin(), 10);
             EXPECT_EQ(arc.GetXMax(), 50);
             EXPECT_EQ(arc.GetYMin(), 10);
             EXPECT_EQ(arc.GetYMax(), 30);
             // The capital I of a 40-pixel font, its top at the text's top.
             const TFlashShape& glyph = *c.Shapes()[1];
             EXPECT_GE(EdgeCount(glyph), 4u);
             EXPECT_GE(glyph.GetXMin(), 10);
             EXPECT_LE(glyph.GetXMax(), 25);
             EXPECT_GE(glyph.GetYMin(), 10);
             EXPECT_LE(glyph.GetYMax(), 50);
             EXPECT_GE(glyph.GetYMax() - glyph.GetYMin(), 25);
         }},
        {"ALPHABLEND keeps its constant opacity; an XOR pen draws as a difference",
         [](TEmfRecorder& rec) {
             Ints values = {10, 10, 20, 20, 10, 10, 10, 10, 0x01800000, 0, 0,
                            0x3F800000, 0, 0, 0x3F800000, 0, 0, 0, 0, 108, 40, 148, 16, 2, 2};
             Ints pixels = InfoHeader(2, 2, 32);
             // The colours are already multiplied by their alpha, as this record expects: opaque
             // blue, opaque green, half-opaque red with 0x80 in both alpha and red, and a fully
             // transparent pixel.
             pixels.insert(pixels.end(), {static_cast<int32_t>(0xFF0000FF), static_cast<int32_t>(0xFF00FF00),
                                          static_cast<int32_t>(0x80800000), 0});
             values.insert(values.end(), pixels.begin(), pixels.end());
             Add(rec, EMR_ALPHABLEND, values);
             // Mode 7 is the XOR pen; it stays in force for the records that follow.
             Add(rec, EMR_SETROP2, {7});
             Add(rec, EMR_RECTANGLE, {30, 30, 60, 60});
         },
         [](const TConverted& c) {
             ASSERT_EQ(c.Shapes().size(), 2u);
             TFlashPlaceObject* blended = c.PlacementOf(c.Shapes()[0]);
             ASSERT_TRUE(blended);
             ASSERT_TRUE(blended->Tag().HasColorTransform);
             // The blend field 0x01800000 holds the constant opacity 0x80 and, in its top byte,
             // the flag for per-pixel alpha. In the colour transform 256 is 1.0, so 128 halves the
             // alpha while 256 leaves the red as it is.
             EXPECT_EQ(blended->Tag().GetColorTransform().MultA, 128);
             EXPECT_EQ(blended->Tag().GetColorTransform().MultR, 256);
             EXPECT_FALSE(blended->Tag().HasBlendMode);
             EXPECT_TRUE(c.movie->GetImages().GetItem(0)->GetBitmap().HasAlpha());
             TFlashPlaceObject* xored = c.PlacementOf(c.Shapes()[1]);
             ASSERT_TRUE(xored);
             EXPECT_EQ(xored->Tag().BlendMode, 7);
         }},
        {"a one-point POLYLINE draws nothing; a closed POLYGON is not closed twice",
         [](TEmfRecorder& rec) {
             Add(rec, EMR_POLYLINE, {5, 5, 5, 5, 1, 5, 5});
             // The fourth point repeats the first. Closing the figure once more would add an edge
             // of no length, and the count would be 4 instead of 3.
             Add(rec, EMR_POLYGON, {0, 0, 10, 10, 4, 0, 0, 10, 0, 10, 10, 0, 0});
         },
         [](const TConverted& c) {
             ASSERT_EQ(c.Shapes().size(), 1u);
             EXPECT_EQ(EdgeCount(*c.Shapes()[0]), 3u);
         }},
        {"two blits over the same bounds keep only the second",
         [](TEmfRecorder& rec) {
             // The second operation, WHITENESS, covers the same area without reading what is
             // there, so nothing of the black one can show and its shape is dropped.
             Blit(rec, 0x42);
             Blit(rec, 0xFF0062);
         },
         [](const TConverted& c) {
             ASSERT_EQ(c.Shapes().size(), 1u);
             EXPECT_EQ(SolidColor(*c.Shapes()[0]), 0xFFFFFFu);
         }},
        {"a mask blit ANDed and a picture ORed over it both stay",
         [&](TEmfRecorder& rec) {
             // Both operations read the destination, so the second depends on the first and must
             // not replace it, although their bounds are equal. Each becomes a picture of its
             // result and needs no blend mode.
             Blit(rec, 0x8800C6, twoByTwo);
             Blit(rec, 0xEE0086, twoByTwo);
         },
         [](const TConverted& c) {
             ASSERT_EQ(c.Shapes().size(), 2u);
             EXPECT_FALSE(c.PlacementOf(c.Shapes()[0])->Tag().HasBlendMode);
             EXPECT_FALSE(c.PlacementOf(c.Shapes()[1])->Tag().HasBlendMode);
         }},
        {"an ARC in a zero-width box draws nothing; a PIE is filled",
         [](TEmfRecorder& rec) {
             // The arc's box has its left and right edges both at 10. The pie is a quarter, from
             // (50, 30) counterclockwise to (30, 10): two straight sides and at least one curve,
             // hence three edges or more.
             Add(rec, EMR_ARC, {10, 10, 10, 50, 0, 0, 20, 20});
             Add(rec, EMR_PIE, {10, 10, 50, 50, 50, 30, 30, 10});
         },
         [](const TConverted& c) {
             ASSERT_EQ(c.Shapes().size(), 1u);
             EXPECT_EQ(SolidColor(*c.Shapes()[0]), 0xC0C0C0u);
             EXPECT_GE(EdgeCount(*c.Shapes()[0]), 3u);
         }},
        {"a path of lines and a bezier is filled and stroked",
         [](TEmfRecorder& rec) {
             Add(rec, EMR_SELECTOBJECT, {static_cast<int32_t>(0x80000007)});
             Add(rec, EMR_BEGINPATH, {});
             Add(rec, EMR_MOVETOEX, {10, 10});
             Add(rec, EMR_LINETO, {90, 10});
             // The three points are two control points and the end: (90, 50), (50, 90), then (10,
             // 90). The curve starts at the current point, (90, 10).
             Add(rec, EMR_POLYBEZIERTO, {0, 0, 0, 0, 3, 90, 50, 50, 90, 10, 90});
             Add(rec, EMR_CLOSEFIGURE, {});
             Add(rec, EMR_ENDPATH, {});
             Add(rec, EMR_STROKEANDFILLPATH, {0, 0, 100, 100});
         },
         [](const TConverted& c) {
             ASSERT_EQ(c.Shapes().size(), 1u);
             const TFlashShape& s = *c.Shapes()[0];
             EXPECT_EQ(s.FillStyles.size(), 1u);
             EXPECT_EQ(s.LineStyles.size(), 1u);
             EXPECT_EQ(s.GetXMin(), 10) << s.GetXMax() << " " << s.GetYMin();
             // SWF has only quadratic curves, so the cubic one is approximated and its extent is
             // checked with a margin.
             EXPECT_NEAR(s.GetYMax(), 90, 2);
         }},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.name);
        TEmfRecorder rec = NewRecorder();
        item.draw(rec);
        TConverted converted = Convert(rec);
        // A failed assertion here ends the whole test, leaving the remaining cases unrun. One
        // inside a check returns only from that function, so the movie is still written and the
        // next case follows.
        ASSERT_TRUE(converted.placed);
        item.check(converted);
        // Every movie made this way writes and reads back whole.
        ExpectWritesWhole(*converted.movie);
    }
}

// Records that mix with the pixels beneath them become pictures of what
// the whole metafile leaves there.
TEST(Metafile, RecordsThatReadTheDestinationAreCutFromTheRendering) {
    TEmfRecorder rec = NewRecorder();
    Add(rec, EMR_CREATEBRUSHINDIRECT, {1, 0, 0x000000, 0});  // solid black
    Add(rec, EMR_SELECTOBJECT, {1});
    Add(rec, EMR_SELECTOBJECT, {static_cast<int32_t>(0x80000008)});  // no pen
    Add(rec, EMR_RECTANGLE, {0, 0, 15, 15});
    Blit(rec, 0x550009);  // DSTINVERT over (10, 10, 20, 20): half black, half white
    Add(rec, EMR_RECTANGLE, {0, 0, 30, 30});  // later: covers the blit, not its picture
    Add(rec, EMR_CREATEBRUSHINDIRECT, {2, 0, 0x0000FF, 0});  // solid red
    Add(rec, EMR_SELECTOBJECT, {2});
    Add(rec, EMR_SETROP2, {7});  // XOR
    // A red square XORed over white and over the black of another red one.
    Add(rec, EMR_RECTANGLE, {40, 40, 50, 50});
    // This record packs a point into one value, x in the low 16 bits and y in the high 16. The
    // square from 40 to 60 includes both ends, which makes the picture 21 pixels wide.
    Add(rec, EMR_POLYGON16, {40, 40, 60, 60, 4, 40 | 40 << 16, 60 | 40 << 16, 60 | 60 << 16, 40 | 60 << 16});
    TConverted c = Convert(rec);
    ASSERT_TRUE(c.placed);
    // Only the blit and the polygon become pictures. The small XORed rectangle does not, although
    // it is drawn in the same mode.
    ASSERT_EQ(c.movie->GetImages().Count(), 2);
    // Coordinates count from the picture's own corner, and GetPixelColor takes the row before the
    // column, so they are swapped on the way in.
    auto pixel = [&](int image, int32_t x, int32_t y) {
        TRGBTriple colour;
        c.movie->GetImages().GetItem(image)->GetBitmap().GetPixelColor(y, x, colour);
        return colour.Value();  // 0xRRGGBB
    };
    // The blit: 10 x 10 from (10, 10); the rectangle's black, inverted, is
    // white up to x and y 15, and the white beyond it black.
    TFlashImage& blit = *c.movie->GetImages().GetItem(0);
    EXPECT_EQ(blit.GetWidth(), 10);
    EXPECT_EQ(blit.GetHeight(), 10);
    // The samples are at (12, 12), (17, 17) and (12, 17) of the metafile. Only the first lies in
    // the black square of 15 that was there when the blit ran, so only it turns white.
    EXPECT_EQ(pixel(0, 2, 2), 0xFFFFFFu);
    EXPECT_EQ(pixel(0, 7, 7), 0x000000u);
    EXPECT_EQ(pixel(0, 2, 7), 0x000000u);
    // The polygon: its bounds, 21 x 21 from (40, 40). White XOR red is
    // cyan; where the rectangle made it cyan already, XOR red again gives
    // white back.
    TFlashImage& polygon = *c.movie->GetImages().GetItem(1);
    EXPECT_EQ(polygon.GetWidth(), 21);
    // Offset 15 is x and y 55, covered by the polygon alone: 0xFFFFFF ^ 0xFF0000 = 0x00FFFF.
    // Offset 5 is 45, where the rectangle was too: 0x00FFFF ^ 0xFF0000 = 0xFFFFFF.
    EXPECT_EQ(pixel(1, 15, 15), 0x00FFFFu);
    EXPECT_EQ(pixel(1, 5, 5), 0xFFFFFFu);
    for (TFlashShape* shape : c.Shapes()) {
        TFlashPlaceObject* p = c.PlacementOf(shape);
        ASSERT_TRUE(p);
        // A shape without a picture may keep a blend mode. A cut picture already holds the blended
        // result, and blending it again would apply the operation twice.
        if (shape->FillStyles.empty() || !dynamic_cast<TSWFImageFill*>(shape->FillStyles.front().get())) continue;
        EXPECT_FALSE(p->Tag().HasBlendMode);
    }
    EXPECT_EQ(c.PlacementOf(c.Shapes().back())->Tag().GetMatrix().TranslateX, 800);
    ExpectWritesWhole(*c.movie);
}

// A record that reads the destination far off the canvas: nothing of it is cut, and nothing overflows on the way.
TEST(Metafile, RecordsThatReadTheDestinationFarOffTheCanvasCutNothing) {
    TEmfRecorder rec = NewRecorder();
    // DSTINVERT from x -2e9 two billion pixels to the left.
    Ints values = {0, 0, 0, 0, -2000000000, 0, -2000000000, 10, 0x550009, 0, 0};
    Ints xform = {0x3F800000, 0, 0, 0x3F800000, 0, 0};
    values.insert(values.end(), xform.begin(), xform.end());
    values.insert(values.end(), {0, 0, 0, 0, 0, 0});
    Add(rec, EMR_BITBLT, values);
    // Whether anything was placed is not asserted: what counts is that the conversion finishes and
    // the movie still writes whole.
    TConverted c = Convert(rec);
    ExpectWritesWhole(*c.movie);
}

TEST(Metafile, MappingModesReachDevicePixels) {
    // Anisotropic: 1000 logical units across 100 pixels, origin moved.
    TEmfRecorder rec = NewRecorder();
    // Mode 8 is anisotropic. It has to be set first, because the window and viewport extents apply
    // only in the modes that scale freely.
    Add(rec, EMR_SETMAPMODE, {8});
    Add(rec, EMR_SETWINDOWEXTEX, {1000, 1000});
    Add(rec, EMR_SETVIEWPORTEXTEX, {100, 100});
    // A logical x becomes (x + 100) * 100 / 1000 pixels: 0 goes to 10 and 500 to 60. The y origin
    // is not moved, so 250 goes to 25.
    Add(rec, EMR_SETWINDOWORGEX, {-100, 0});
    Add(rec, EMR_RECTANGLE, {0, 0, 500, 250});
    // The world transform applies before the window mapping: 100 * 2 = 200, then (200 + 100) / 10
    // = 30 for the ellipse's right edge.
    Add(rec, EMR_SETWORLDTRANSFORM, {0x40000000, 0, 0, 0x40000000, 0, 0});  // scale 2
    Add(rec, EMR_ELLIPSE, {0, 0, 100, 100});
    TConverted c = Convert(rec);
    auto shapes = c.Shapes();
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0]->GetXMin(), 10);
    EXPECT_EQ(shapes[0]->GetXMax(), 60);
    EXPECT_EQ(shapes[0]->GetYMax(), 25);
    EXPECT_EQ(shapes[1]->GetXMax(), 30);
}

TEST(Metafile, DrawingNothingMakesNoSprite) {
    TFlashMovie movie(0, 0, 100, 100, 12, true);
    EXPECT_EQ(movie.GetCanvas().PlaceDrawing(1, true), nullptr);
    TEmfRecorder rec = NewRecorder();
    // This record only changes state. A metafile made of such records must count as an empty
    // drawing, just like a canvas never drawn on.
    Add(rec, EMR_SETBKMODE, {1});
    TEnhMetafile metafile;
    metafile.LoadFromBytes(rec.Finish());
    movie.GetCanvas().DrawMetafile(TRect{0, 0, 50, 50}, metafile, true);
    EXPECT_EQ(movie.GetCanvas().PlaceDrawing(1, true), nullptr);
    // No empty sprite may be left behind in the movie either.
    EXPECT_EQ(movie.GetSprites().Count(), 0);
}

TEST(Metafile, DamagedMetafilesAreRefusedWithTheirReason) {
    TEmfRecorder rec = NewRecorder();
    Add(rec, EMR_RECTANGLE, {0, 0, 10, 10});
    const std::vector<uint8_t> good = rec.Finish();
    // Gives a copy of the good file with one 32-bit little-endian field overwritten. The header is
    // 88 bytes long, so 88 + 4 is the size field of the first record after it; 40 is the header's
    // signature.
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    struct TCase {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const std::vector<TCase> cases = {
        {"empty", {}, "too short"},
        {"no signature", patched(40, 0x12345678), "signature"},
        {"a record past the end", patched(88 + 4, 0x1000), "does not fit"},
        {"a record size not a multiple of 4", patched(88 + 4, 26), "does not fit"},
        {"a zero record size", patched(88 + 4, 0), "does not fit"},
    };
    // The message is compared as well as the type, so a file refused for another reason than its
    // own fails the test.
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.name);
        TEnhMetafile metafile;
        try {
            metafile.LoadFromBytes(item.bytes);
            ADD_FAILURE() << "loaded";
        } catch (const EMetafileError& error) {
            EXPECT_NE(error.Message().find(item.message), std::string::npos) << error.Message();
        }
    }
    // A frame reaching the edge of its fields is measured, not overflowed.
    {
        TEnhMetafile metafile;
        // Offset 32 is the right edge of the frame. Its greatest value is some 81 million pixels
        // at 96 per inch, and adding even 1 to the field would overflow 32 bits.
        metafile.LoadFromBytes(patched(32, 0x7FFFFFFF));
        double left, top, right, bottom;
        metafile.FramePixels(left, top, right, bottom);
        EXPECT_GT(right, 1e6);
    }
    // Records whose own counts and offsets reach past them: a million points
    // in a record of a few bytes, a string and a bitmap past the record, a
    // region with more rectangles than bytes, no handle table at all.
    const std::vector<std::pair<const char*, std::function<void(TEmfRecorder&)>>> records = {
        {"a million points", [](TEmfRecorder& r) { Add(r, EMR_POLYGON16, {0, 0, 0, 0, 1000000, 0}); }},
        {"a poly-polygon of a million polygons", [](TEmfRecorder& r) { Add(r, EMR_POLYPOLYGON, {0, 0, 0, 0, 1000000, 3}); }},
        {"a string past the record", [](TEmfRecorder& r) { AddText(r, u"", 0); Add(r, EMR_EXTTEXTOUTW, {0, 0, 9, 9, 1, 0, 0, 1, 1, 500, 76, 0, 0, 0, 0, 0, 0}); }},
        {"a bitmap past the record", [](TEmfRecorder& r) {
             // The record is 80 + 40 = 120 bytes long, yet places its pixels at offset 4000.
             Ints values = {0, 0, 9, 9, 0, 0, 0, 0, 2, 2, 80, 40, 4000, 16, 0, 0xCC0020, 4, 4};
             Ints info = InfoHeader(2, 2, 24);
             values.insert(values.end(), info.begin(), info.end());
             Add(r, EMR_STRETCHDIBITS, values);
         }},
        {"a region counting past its data", [](TEmfRecorder& r) { Add(r, EMR_EXTSELECTCLIPRGN, {48, 5, 32, 1, 999, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }},
    };
    for (const auto& [name, draw] : records) {
        SCOPED_TRACE(name);
        TEmfRecorder r = NewRecorder();
        // A good record comes first, so the movie already holds a shape when the damaged one
        // throws.
        Add(r, EMR_RECTANGLE, {0, 0, 5, 5});
        draw(r);
        TEnhMetafile metafile;
        // Loading stands outside the expected throw: it checks the sizes of the records, which are
        // right here. The fields inside a record are found wrong only when it is drawn.
        metafile.LoadFromBytes(r.Finish());
        TFlashMovie movie(0, 0, 100, 100, 12, true);
        EXPECT_THROW(movie.GetCanvas().DrawMetafile(TRect{0, 0, 100, 100}, metafile, false), EReadError);
        movie.MakeStream();  // what was made before the damage still writes
    }
    // Selecting and deleting objects of a metafile without a handle table.
    TEmfRecorder none(TRect{0, 0, 2646, 2646});
    // Slot 7 lies outside the table, so creating, selecting and deleting it must have no effect
    // and the rectangle gets the default grey, not the brush's red.
    Add(none, EMR_CREATEBRUSHINDIRECT, {7, 0, 255, 0});
    Add(none, EMR_SELECTOBJECT, {7});
    Add(none, EMR_DELETEOBJECT, {7});
    Add(none, EMR_RECTANGLE, {0, 0, 5, 5});
    TConverted c = Convert(none);
    ASSERT_EQ(c.Shapes().size(), 1u);
    EXPECT_EQ(SolidColor(*c.Shapes()[0]), 0xC0C0C0u);
}

TEST(Metafile, TheCanvasRecordsAndConvertsWhatIsDrawn) {
    TFlashMovie movie(0, 0, 200, 100, 12, true);
    TFlashCanvas& canvas = movie.GetCanvas();
    // Canvas colours are COLORREFs, red in the low byte, so 0x0000FF must come out as 0xFF0000 in
    // the shape.
    canvas.Brush.Color = 0x0000FF;
    // The null pen leaves the rectangle without line styles, while the dashed pen set below marks
    // the ellipse's shape as dashed.
    canvas.Pen.Style = PS_NULL;
    canvas.Rectangle(10, 10, 60, 40);
    canvas.Brush.Color = 0x00FF00;
    canvas.Pen.Style = PS_DASH;
    canvas.Ellipse(100, 10, 150, 60);
    canvas.Font.Name = "DejaVu Sans";
    canvas.Font.Height = -16;
    canvas.Brush.Style = BS_NULL;
    canvas.TextOut(10, 70, u"Canvas");
    TFlashPlaceObject* placed = canvas.PlaceDrawing(1, true);
    ASSERT_TRUE(placed);
    ASSERT_GE(movie.GetShapes().Count(), 2);
    EXPECT_EQ(SolidColor(*movie.GetShapes().GetItem(0)), 0xFF0000u);
    EXPECT_TRUE(movie.GetShapes().GetItem(0)->LineStyles.empty());
    EXPECT_TRUE(movie.GetShapes().GetItem(1)->Dashed);
    ASSERT_EQ(movie.GetTexts().Count(), 1);
    EXPECT_EQ(movie.GetTexts().GetItem(0)->WideText, u"Canvas");
    // The canvas records again: a second drawing goes to a new sprite.
    canvas.Rectangle(0, 0, 5, 5);
    ASSERT_TRUE(canvas.PlaceDrawing(2, true));
    movie.ShowFrame();
    ExpectWritesWhole(movie);
}

// A text of many distinct characters: each becomes a glyph of the movie's
// font, and writing the movie takes little beyond the glyphs the font
// holds and the bytes written (no second copy of every outline).
TEST(Metafile, ManyDistinctCharactersAreWrittenWithoutACopyOfTheirGlyphs) {
    constexpr size_t kCharacters = 50000;
    std::u16string text;
    // Surrogates are skipped because one alone is no character. From 0x21, 50000 units end at
    // 0xC370, short of them. Beyond 63455 the counter would wrap to 0 and the characters would
    // repeat, breaking the count of glyphs expected below.
    for (char16_t c = u'!'; text.size() < kCharacters; ++c)
        if (c < 0xD800 || c > 0xDFFF) text += c;
    TEmfRecorder rec = NewRecorder();
    AddFont(rec, -12);
    AddText(rec, text, 0);
    TEnhMetafile metafile;
    metafile.LoadFromBytes(rec.Finish());
    TFlashMovie movie(0, 0, 200, 200, 12, true);
    // Declared outside the block so that they outlast the budget scope that measures them.
    int64_t held = 0, peak = 0, written = 0;
    {
        // The limit of 2^40 bytes is far above what the test needs: the budget serves here as a
        // meter, not as a bound.
        TWorkBudgetScope load("metafile text", int64_t{1} << 40);
        movie.GetCanvas().DrawMetafile(TRect{0, 0, 100, 100}, metafile, false);
        movie.GetCanvas().PlaceDrawing(1, true);
        ASSERT_EQ(movie.GetFonts().Count(), 1);
        TFlashFont& font = **movie.GetFonts().begin();
        EXPECT_EQ(font.GetGlyphList().size(), kCharacters);
        // The glyphs must be loaded before the held bytes are read. Loaded later, they would count
        // as a cost of the write and spoil the difference taken below.
        font.LoadGlyphs();
        held = load.Budget().Held();
        movie.MakeStream();
        TMemoryStream out;
        movie.SaveToStream(out);
        written = out.GetSize();
        peak = load.Budget().PeakHeld();
    }
    // The movie's body, the file and the text's glyph entries take some five
    // times its bytes; a copy of the outlines took some ten times more.
    EXPECT_LT(peak - held, 8 * written) << peak << " bytes held at most, " << held << " before the write, for "
                                        << written << " bytes written";
}
