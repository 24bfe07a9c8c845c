/*
 * Turns drawing calls into enhanced metafile records, appended to one recorder that lives from
 * OpenRecording to CloseRecording. Callers set the public pen, brush and font, then draw. Shapes
 * pass through BoxRecord or PolyRecord, which first bring the recorded pen and brush up to date,
 * so object records precede the drawing record that relies on them. The recorded copies and their
 * flags decide whether a new object is needed.
 */
#include "platform/emf_canvas.h"

#include <algorithm>

namespace {

// Slots of the handle table: the canvas keeps one object of each kind and
// creates the new one into the slot of the old.
constexpr uint32_t kPenSlot = 1, kBrushSlot = 2, kFontSlot = 3;

// Packs the values as consecutive 32-bit fields in the order given. Braces forbid narrowing, hence
// the casts of unsigned slots and colours at the calls.
std::vector<uint8_t> Values(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> out;
    for (int32_t v : values) PutI32(out, v);
    return out;
}

}  // namespace

// 96 pixels give 2540 units and 100 give 2645, the fraction being dropped. The product is taken in
// 64 bits because it passes the 32-bit range above 845466 pixels.
void TMetafileCanvas::OpenRecording(int32_t width, int32_t height) {
    // The frame in 0.01 mm at 96 pixels per inch.
    recorder_ = std::make_unique<TEmfRecorder>(
        TRect{0, 0, static_cast<int32_t>(int64_t(width) * 2540 / 96), static_cast<int32_t>(int64_t(height) * 2540 / 96)});
    recorder_->UseHandle(kFontSlot);
    // A new recording holds no objects yet, so the copies left from the previous one must not
    // count as selected.
    penSelected_ = brushSelected_ = fontSelected_ = false;
}

std::vector<uint8_t> TMetafileCanvas::CloseRecording() {
    if (!recorder_) return {};
    // A recording without drawing gives an empty vector, the same result as when none was open.
    std::vector<uint8_t> bytes = recorder_->HasDrawing() ? recorder_->Finish() : std::vector<uint8_t>{};
    recorder_.reset();
    return bytes;
}

TEmfRecorder& TMetafileCanvas::Recorder() {
    if (!recorder_) throw EConvertError("The canvas is not recording: nothing can be drawn on it");
    return *recorder_;
}

void TMetafileCanvas::SelectPen() {
    // The flag is needed beside the comparison: a pen equal to the initial recordedPen_ still has
    // to be created once.
    if (penSelected_ && recordedPen_ == Pen) return;
    // The width is a point in the record, of which only x counts; the last 0 is its y.
    std::vector<uint8_t> payload = Values({static_cast<int32_t>(kPenSlot), Pen.Style, Pen.Width, 0});
    PutU32(payload, Pen.Color & 0xFFFFFF);
    Recorder().Add(EMR_CREATEPEN, payload);
    Recorder().Add(EMR_SELECTOBJECT, Values({static_cast<int32_t>(kPenSlot)}));
    // Noted only after both records are added, so a call that raises does not leave the pen marked
    // as selected.
    recordedPen_ = Pen;
    penSelected_ = true;
}

void TMetafileCanvas::SelectBrush() {
    if (brushSelected_ && recordedBrush_ == Brush) return;
    std::vector<uint8_t> payload = Values({static_cast<int32_t>(kBrushSlot), Brush.Style});
    PutU32(payload, Brush.Color & 0xFFFFFF);
    // The hatch field has meaning for hatched brushes only; other styles write 0.
    PutU32(payload, static_cast<uint32_t>(Brush.Style == BS_HATCHED ? Brush.Hatch : 0));
    Recorder().Add(EMR_CREATEBRUSHINDIRECT, payload);
    Recorder().Add(EMR_SELECTOBJECT, Values({static_cast<int32_t>(kBrushSlot)}));
    recordedBrush_ = Brush;
    brushSelected_ = true;
}

// The font's colour has no place in this record; TextOut writes it separately.
void TMetafileCanvas::SelectFont() {
    if (fontSelected_ && recordedFont_ == Font) return;
    TLogFont font;
    font.lfHeight = Font.Height;
    font.lfWeight = Font.Bold ? 700 : 400;
    font.lfItalic = Font.Italic ? 1 : 0;
    font.lfUnderline = Font.Underline ? 1 : 0;
    font.lfStrikeOut = Font.StrikeOut ? 1 : 0;
    font.lfCharSet = 1;  // default character set
    font.lfFaceName = Font.Name;
    const std::vector<uint8_t> payload = WriteLogFontW(kFontSlot, font);
    Recorder().Add(EMR_EXTCREATEFONTINDIRECTW, payload);
    Recorder().Add(EMR_SELECTOBJECT, Values({static_cast<int32_t>(kFontSlot)}));
    recordedFont_ = Font;
    fontSelected_ = true;
}

void TMetafileCanvas::MoveTo(int32_t x, int32_t y) { Recorder().Add(EMR_MOVETOEX, Values({x, y})); }

void TMetafileCanvas::LineTo(int32_t x, int32_t y) {
    SelectPen();
    Recorder().Add(EMR_LINETO, Values({x, y}));
}

// The extra values follow the rectangle directly: the corner size for RoundRect, the start and end
// points for arcs, chords and pies.
void TMetafileCanvas::BoxRecord(uint32_t type, const TRect& box, const std::vector<int32_t>& extra) {
    SelectPen();
    SelectBrush();
    std::vector<uint8_t> payload;
    PutRect(payload, box);
    for (int32_t v : extra) PutI32(payload, v);
    Recorder().Add(type, payload);
}

void TMetafileCanvas::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    BoxRecord(EMR_RECTANGLE, TRect{left, top, right, bottom});
}

// Draws without an outline by switching to the null pen for one record. A second fill in a row
// finds that pen already recorded, while the next outlined shape creates the caller's pen again.
void TMetafileCanvas::FillRect(const TRect& rect) {
    TCanvasPen keep = Pen;
    Pen.Style = PS_NULL;
    BoxRecord(EMR_RECTANGLE, rect);
    Pen = keep;
}

void TMetafileCanvas::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    BoxRecord(EMR_ELLIPSE, TRect{left, top, right, bottom});
}

void TMetafileCanvas::RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth,
                                int32_t cornerHeight) {
    BoxRecord(EMR_ROUNDRECT, TRect{left, top, right, bottom}, {cornerWidth, cornerHeight});
}

void TMetafileCanvas::Arc(const TRect& box, const TPoint& start, const TPoint& end) {
    BoxRecord(EMR_ARC, box, {start.X, start.Y, end.X, end.Y});
}

void TMetafileCanvas::Chord(const TRect& box, const TPoint& start, const TPoint& end) {
    BoxRecord(EMR_CHORD, box, {start.X, start.Y, end.X, end.Y});
}

void TMetafileCanvas::Pie(const TRect& box, const TPoint& start, const TPoint& end) {
    BoxRecord(EMR_PIE, box, {start.X, start.Y, end.X, end.Y});
}

// The payload is the bounds, the count, then the points: three points take 16 + 4 + 24 = 44 bytes.
void TMetafileCanvas::PolyRecord(uint32_t type, const std::vector<TPoint>& points) {
    SelectPen();
    SelectBrush();
    std::vector<uint8_t> payload;
    PutRect(payload, PointsBounds(points));
    PutU32(payload, static_cast<uint32_t>(points.size()));
    for (const TPoint& p : points) {
        PutI32(payload, p.X);
        PutI32(payload, p.Y);
    }
    Recorder().Add(type, payload);
}

void TMetafileCanvas::Polygon(const std::vector<TPoint>& points) { PolyRecord(EMR_POLYGON, points); }
void TMetafileCanvas::Polyline(const std::vector<TPoint>& points) { PolyRecord(EMR_POLYLINE, points); }
void TMetafileCanvas::PolyBezier(const std::vector<TPoint>& points) { PolyRecord(EMR_POLYBEZIER, points); }

void TMetafileCanvas::TextOut(int32_t x, int32_t y, const std::u16string& text) {
    SelectFont();
    // Alignment 0 makes the reference point the top-left corner of the text.
    Recorder().Add(EMR_SETTEXTALIGN, Values({0}));
    Recorder().Add(EMR_SETTEXTCOLOR, Values({static_cast<int32_t>(Font.Color & 0xFFFFFF)}));
    // Mode 1 is transparent and 2 opaque, in which case the brush colour fills the text's
    // background.
    Recorder().Add(EMR_SETBKMODE, Values({Brush.Style == BS_NULL ? 1 : 2}));
    Recorder().Add(EMR_SETBKCOLOR, Values({static_cast<int32_t>(Brush.Color & 0xFFFFFF)}));
    TEmfText record;
    record.Reference = TPoint{x, y};
    record.Text = text;
    const std::vector<uint8_t> payload = WriteTextRecord(record, TRect{x, y, x, y});
    Recorder().Add(EMR_EXTTEXTOUTW, payload);
}

// Clips add up: each call narrows the region further, and the canvas writes no record that widens
// it again.
void TMetafileCanvas::IntersectClipRect(const TRect& rect) {
    std::vector<uint8_t> payload;
    PutRect(payload, rect);
    Recorder().Add(EMR_INTERSECTCLIPRECT, payload);
}
