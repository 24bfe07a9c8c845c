/*
 * Splits an enhanced metafile into records, replays the drawing state those records describe, and
 * builds new metafiles. Loading checks the size of a record before a view of it is kept, and the
 * views point into the byte buffer held beside them. Playback takes the records one at a time in
 * file order, because mapping, saved states, fonts and the open path carry over from one to the
 * next; logical coordinates pass through world, page and frame mapping and come out in target
 * pixels. Recording goes the other way: payloads are appended after a provisional header, whose
 * totals are patched once the closing record is in.
 */
#include "platform/emf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/codepage.h"

namespace {

constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
// Reaches just past the last header field read on loading: Millimeters occupies bytes 80 to 87.
constexpr uint32_t kHeaderMinSize = 88;
// The reference device of recorded metafiles: 96 pixels per inch exactly.
constexpr int32_t kRecorderDevicePixels = 9600;
// 2540 mm is 100 inches, so 9600 pixels across it give the 96 pixels per inch.
constexpr int32_t kRecorderDeviceMillimetres = 2540;

// A bezier quarter of an ellipse: the control distance over the radius.
constexpr double kKappa = 0.5522847498;

}  // namespace

// ---------------------------------------------------------------- transforms

TPointF TXForm::Apply(double x, double y) const {
    // The point is a row vector multiplied from the left, with the shift added last; CombineXForm
    // relies on this convention.
    return TPointF{x * eM11 + y * eM21 + eDx, x * eM12 + y * eM22 + eDy};
}

// The result applies a first and b second, so the order of the arguments matters. With a doubling
// and b shifting by 10, x = 3 becomes 16; with the two exchanged, eDx becomes 10 * 2 = 20 and the
// same point lands on 26.
TXForm CombineXForm(const TXForm& a, const TXForm& b) {
    TXForm r;
    r.eM11 = a.eM11 * b.eM11 + a.eM12 * b.eM21;
    r.eM12 = a.eM11 * b.eM12 + a.eM12 * b.eM22;
    r.eM21 = a.eM21 * b.eM11 + a.eM22 * b.eM21;
    r.eM22 = a.eM21 * b.eM12 + a.eM22 * b.eM22;
    r.eDx = a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx;
    r.eDy = a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy;
    return r;
}

// ---------------------------------------------------------------- records

const uint8_t* TEmfRecord::Bytes(size_t offset, size_t count) const {
    // Offsets count from the start of the record, so its type and size take bytes 0 to 7 and the
    // payload starts at 8. Testing the offset first keeps the subtraction from wrapping, and
    // subtracting instead of adding keeps a huge count from overflowing the test.
    if (offset > size_ || count > size_ - offset)
        throw EReadError(FormatStr("Metafile record %u of %u bytes has no %zu bytes at offset %zu",
                                   size_ >= 4 ? static_cast<unsigned>(data_[0] | data_[1] << 8) : 0u,
                                   static_cast<unsigned>(size_), count, offset));
    return data_ + offset;
}

uint8_t TEmfRecord::U8(size_t offset) const { return *Bytes(offset, 1); }

uint16_t TEmfRecord::U16(size_t offset) const {
    const uint8_t* p = Bytes(offset, 2);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t TEmfRecord::U32(size_t offset) const {
    const uint8_t* p = Bytes(offset, 4);
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

float TEmfRecord::F32(size_t offset) const {
    uint32_t bits = U32(offset);
    float value;
    std::memcpy(&value, &bits, 4);
    // Infinities and NaNs become 0, so transforms and angles read from a record start out as
    // finite numbers.
    return std::isfinite(value) ? value : 0.0f;
}

TRect TEmfRecord::Rect(size_t offset) const {
    return TRect{I32(offset), I32(offset + 4), I32(offset + 8), I32(offset + 12)};
}

TPoint TEmfRecord::Point(size_t offset) const { return TPoint{I32(offset), I32(offset + 4)}; }

TPoint TEmfRecord::Point16(size_t offset) const { return TPoint{I16(offset), I16(offset + 2)}; }

TXForm TEmfRecord::XForm(size_t offset) const {
    return TXForm{F32(offset), F32(offset + 4), F32(offset + 8), F32(offset + 12), F32(offset + 16), F32(offset + 20)};
}

std::vector<TPoint> TEmfRecord::Points(size_t offset, size_t count, bool small) const {
    const size_t each = small ? 4 : 8;
    // A coarse limit that comes before the multiplication and the allocation: a 44-byte record can
    // pass for at most 11 small points. The exact check follows with the offset included, where
    // the same record read from offset 28 has room for 4.
    if (count > size_ / each)
        throw EReadError(FormatStr("A metafile record of %u bytes cannot hold %zu points", static_cast<unsigned>(size_), count));
    Bytes(offset, count * each);
    std::vector<TPoint> points(count);
    for (size_t i = 0; i < count; ++i) points[i] = small ? Point16(offset + i * 4) : Point(offset + i * 8);
    return points;
}

// ---------------------------------------------------------------- the metafile

void TEnhMetafile::LoadFromBytes(std::vector<uint8_t> bytes) {
    // Records gather in a local list and the members are assigned only after the whole walk, so a
    // load that throws leaves the previous header values, bytes and records in place.
    std::vector<TEmfRecord> records;
    const size_t n = bytes.size();
    // The name is read here, which is why LoadFromFile sets it before it hands over the bytes.
    const TWorkBudgetScope work(name_, static_cast<int64_t>(n));
    if (n < kHeaderMinSize) throw EMetafileError(FormatStr("Not an enhanced metafile: %zu bytes is too short for its header", n));
    // A temporary view over the whole buffer, so that the fixed header offsets can be tested
    // before the walk has established any record size.
    TEmfRecord header(bytes.data(), static_cast<uint32_t>(std::min<size_t>(n, 0xFFFFFFFFu)));
    if (header.U32(0) != EMR_HEADER || header.U32(40) != kEmfSignature)
        throw EMetafileError("Not an enhanced metafile: the header record or its signature is missing");
    size_t pos = 0;
    // Fewer than 8 bytes left over cannot hold a type and a size; they end the walk without an
    // error, and so does a file that has no end record.
    while (pos + 8 <= n) {
        const uint8_t* p = bytes.data() + pos;
        uint32_t type = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        uint32_t size = uint32_t{p[4]} | uint32_t{p[5]} << 8 | uint32_t{p[6]} << 16 | uint32_t{p[7]} << 24;
        // A size below 8 would not get past the record's own head, and 0 would keep the loop on
        // the same spot for ever. Since pos never exceeds n, the subtraction cannot wrap.
        if (size < 8 || size % 4 != 0 || size > n - pos)
            throw EMetafileError(FormatStr("Metafile record %zu (type %u) at offset %zu has a size of %u bytes, "
                                           "which does not fit the %zu bytes of the file",
                                           records.size(), type, pos, size, n));
        // With this minimum met, the header reads after the loop, which go up to byte 87, cannot
        // fail.
        if (records.empty() && size < kHeaderMinSize)
            throw EMetafileError("Not an enhanced metafile: its header record is too short");
        ChargeWork(static_cast<int64_t>(sizeof(TEmfRecord)));
        records.emplace_back(p, size);
        pos += size;
        // The end record is kept as the last one. Bytes behind it get no record but stay in the
        // buffer, so SaveToFile writes them back.
        if (type == EMR_EOF) break;
    }
    // The list has an entry by now: n is at least 88, so the loop ran, and its first round either
    // added a record or threw.
    const TEmfRecord& head = records.front();
    Bounds = head.Rect(8);
    Frame = head.Rect(24);
    Handles = head.U16(56);
    Device = TSize{head.I32(72), head.I32(76)};
    Millimeters = TSize{head.I32(80), head.I32(84)};
    // The records point into the buffer, which moves here without copying.
    bytes_ = std::move(bytes);
    records_ = std::move(records);
    givenBytes_ = static_cast<int64_t>(n);
}

// A later LoadFromBytes keeps this name but replaces the byte count with the size of its own
// buffer, so a differing count has to be set after loading.
void TEnhMetafile::SetSource(std::string name, int64_t bytes) {
    name_ = std::move(name);
    givenBytes_ = bytes;
}

void TEnhMetafile::LoadFromStream(TStream& stream) {
    // Takes what lies between the stream's current position and its end; a negative remainder
    // counts as nothing, and LoadFromBytes then refuses the empty buffer as too short.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(stream.Remaining(), 0)));
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    LoadFromBytes(std::move(bytes));
}

void TEnhMetafile::LoadFromFile(const std::string& fileName) {
    // Only metafile errors get the file name put in front; errors of other kinds pass through as
    // they are.
    try {
        name_ = fileName;
        LoadFromBytes(ReadFileBytes(fileName));
    } catch (const EMetafileError& error) {
        throw EMetafileError(fileName + ": " + error.Message());
    }
}

void TEnhMetafile::SaveToFile(const std::string& fileName) const { WriteFileBytes(fileName, bytes_.data(), bytes_.size()); }

// The frame is in hundredths of a millimetre, hence the factor 100 in the divisor. With the
// recorder's device the scale is 9600 / 254000, the same as 96 / 2540.
void TEnhMetafile::FramePixels(double& left, double& top, double& right, double& bottom) const {
    // A header without a sensible device is taken at 96 pixels per inch.
    double sx = Device.cx > 0 && Millimeters.cx > 0 ? double(Device.cx) / (Millimeters.cx * 100.0) : 96.0 / 2540.0;
    double sy = Device.cy > 0 && Millimeters.cy > 0 ? double(Device.cy) / (Millimeters.cy * 100.0) : 96.0 / 2540.0;
    // The frame is inclusive: its far edge is the far side of its last unit.
    left = Frame.Left * sx;
    top = Frame.Top * sy;
    // A frame from 0 to 2539 gives (2539 + 1) * 96 / 2540 = 96 pixels, one whole inch. The
    // conversion to double comes before the addition, so a right edge of INT32_MAX does not
    // overflow.
    right = (double(Frame.Right) + 1) * sx;
    bottom = (double(Frame.Bottom) + 1) * sy;
}

// Answers by record type alone: a shape counts as drawing even where it would only add to an open
// path, while state, object, clipping and path bracket records give false.
bool EmfRecordDraws(uint32_t type) {
    switch (type) {
        case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
        case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_SETPIXELV: case EMR_ANGLEARC: case EMR_ELLIPSE:
        case EMR_RECTANGLE: case EMR_ROUNDRECT: case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_EXTFLOODFILL:
        case EMR_LINETO: case EMR_ARCTO: case EMR_POLYDRAW: case EMR_FILLPATH: case EMR_STROKEANDFILLPATH:
        case EMR_STROKEPATH: case EMR_FILLRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: case EMR_PAINTRGN:
        case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_MASKBLT: case EMR_PLGBLT: case EMR_SETDIBITSTODEVICE:
        case EMR_STRETCHDIBITS: case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: case EMR_POLYBEZIER16: case EMR_POLYGON16:
        case EMR_POLYLINE16: case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16: case EMR_POLYPOLYLINE16:
        case EMR_POLYPOLYGON16: case EMR_POLYDRAW16: case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW:
        case EMR_SMALLTEXTOUT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT: case EMR_GRADIENTFILL:
            return true;
        default: return false;
    }
}

std::vector<TRect> ReadRegionRects(const TEmfRecord& record, size_t offset, size_t size) {
    if (size < 32) throw EReadError("Region data shorter than its header");
    // Covers the whole block once, so the header fields and the rectangles below stay within the
    // record.
    record.Bytes(offset, size);
    uint32_t headerSize = record.U32(offset);
    uint32_t count = record.U32(offset + 8);
    if (headerSize < 32 || headerSize > size) throw EReadError("Region data with a wrong header size");
    // Dividing what is left avoids a product that could overflow: 64 bytes with a 32-byte header
    // hold at most (64 - 32) / 16 = 2 rectangles. The header size must be checked before this, or
    // the subtraction could wrap.
    if (count > (size - headerSize) / 16) throw EReadError(FormatStr("Region data too short for %u rectangles", count));
    std::vector<TRect> rects(count);
    for (uint32_t i = 0; i < count; ++i) rects[i] = record.Rect(offset + headerSize + size_t{i} * 16);
    return rects;
}

// The font description starts at byte 12, after type, size and handle. The four bytes from 36 to
// 39 are not read, which puts the face name at 40.
TLogFont ReadLogFontW(const TEmfRecord& r) {
    TLogFont lf;
    lf.lfHeight = r.I32(12);
    lf.lfWidth = r.I32(16);
    lf.lfEscapement = r.I32(20);
    lf.lfOrientation = r.I32(24);
    lf.lfWeight = r.I32(28);
    lf.lfItalic = r.U8(32) ? 1 : 0;
    lf.lfUnderline = r.U8(33) ? 1 : 0;
    lf.lfStrikeOut = r.U8(34) ? 1 : 0;
    lf.lfCharSet = r.U8(35);
    std::u16string face;
    // The name ends at the first zero or after 32 units, so a field with no terminator is still
    // read within its bounds.
    for (size_t i = 0; i < 32; ++i) {
        char16_t c = r.U16(40 + i * 2);
        if (!c) break;
        face.push_back(c);
    }
    lf.lfFaceName = WideToAnsi(face);
    return lf;
}

// Builds the payload only. TEmfRecorder::Add puts 8 bytes in front of it, so the slot written
// first here is what ReadLogFontW's record holds at byte 8.
std::vector<uint8_t> WriteLogFontW(uint32_t slot, const TLogFont& font) {
    std::vector<uint8_t> out;
    PutU32(out, slot);
    for (int32_t v : {font.lfHeight, font.lfWidth, font.lfEscapement, font.lfOrientation, font.lfWeight}) PutI32(out, v);
    out.insert(out.end(), {font.lfItalic, font.lfUnderline, font.lfStrikeOut, font.lfCharSet, 0, 0, font.lfQuality, 0});
    std::u16string face = AnsiToWide(font.lfFaceName);
    // Pads a short name with zeros and cuts a long one. Clearing the last unit then guarantees a
    // terminator, which leaves at most 31 units of name.
    face.resize(32);
    face[31] = 0;
    for (char16_t c : face) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    // The fields so far take 4 + 20 + 8 + 64 = 96 bytes; the remaining 228 are zeros that bring
    // the record to its fixed length.
    out.resize(4 + 320, 0);
    return out;
}

TEmfText ReadTextRecord(const TEmfRecord& r) {
    TEmfText out;
    auto utf16 = [&out](const uint8_t* chars, uint32_t count, bool glyphs) {
        for (uint32_t i = 0; i < count; ++i) {
            char16_t c = static_cast<char16_t>(chars[2 * i] | chars[2 * i + 1] << 8);
            // When the units are glyph indices, adding 29 turns them into characters: index 36
            // becomes 65, the letter A. This fits fonts whose glyphs follow character order from
            // that offset.
            out.Text.push_back(glyphs ? static_cast<char16_t>(c + 29) : c);
        }
    };
    if (r.Type() == EMR_SMALLTEXTOUT) {
        out.Reference = r.Point(8);
        const uint32_t count = r.U32(16), flags = r.U32(20);
        // Flag 0x100 says that no rectangle is stored. Otherwise its 16 bytes stand before the
        // string and move it from 36 to 52.
        const size_t at = (flags & 0x100) ? 36 : 52;
        const bool eight = flags & 0x200;
        // A character takes at least one byte, so a larger count is impossible; refusing it here
        // also keeps the byte count below from overflowing.
        if (count > r.Size()) throw EReadError("A metafile text record counts more characters than it holds");
        const uint8_t* chars = r.Bytes(at, size_t{count} * (eight ? 1 : 2));
        if (eight) out.Text = AnsiToWide(std::string(reinterpret_cast<const char*>(chars), count));
        else utf16(chars, count, false);
        // Options, Box and Spacing keep their defaults for this record type, so PathText takes the
        // advances from the font.
        return out;
    }
    out.Reference = r.Point(36);
    // Both offsets count from the start of the record, not from the text fields.
    const uint32_t count = r.U32(44), offString = r.U32(48), offDx = r.U32(72);
    out.Options = r.U32(52);
    out.Box = r.Rect(56);
    if (count > r.Size()) throw EReadError("A metafile text record counts more characters than it holds");
    if (r.Type() == EMR_EXTTEXTOUTW) {
        // Option bit 0x10 marks the string as glyph indices rather than characters.
        utf16(r.Bytes(offString, size_t{count} * 2), count, out.Options & 0x10);
    } else {
        const uint8_t* chars = r.Bytes(offString, count);
        out.Text = AnsiToWide(std::string(reinterpret_cast<const char*>(chars), count));
    }
    // Offset 0 means that no advances are stored, and Spacing stays empty. Otherwise there must be
    // one for each character, and the whole array is checked before the first is read.
    if (offDx != 0) {
        r.Bytes(offDx, size_t{count} * 4);
        for (uint32_t i = 0; i < count; ++i) out.Spacing.push_back(r.I32(offDx + size_t{i} * 4));
    }
    return out;
}

std::vector<uint8_t> WriteTextRecord(const TEmfText& text, const TRect& bounds) {
    // The string follows the fixed part of the record, the advances the
    // string (padded to whole words).
    constexpr uint32_t kStringAt = 76;
    // Rounds up to whole double words so that the advances start aligned: 3 characters take 6
    // bytes and are padded to 8.
    const uint32_t stringBytes = static_cast<uint32_t>((text.Text.size() * 2 + 3) / 4 * 4);
    // Advances are written only when there is exactly one per character; in other cases the offset
    // is 0, which ReadTextRecord takes as no spacing.
    const bool spaced = !text.Spacing.empty() && text.Spacing.size() == text.Text.size();
    std::vector<uint8_t> out;
    PutRect(out, bounds);
    PutI32(out, 1);  // compatible graphics mode
    PutF32(out, 1.0f);
    PutF32(out, 1.0f);
    PutI32(out, text.Reference.X);
    PutI32(out, text.Reference.Y);
    PutU32(out, static_cast<uint32_t>(text.Text.size()));
    // The fixed fields fill 68 bytes of payload, and the 8 bytes that Add puts in front make 76.
    // Adding a field to the fixed part means changing this constant too.
    PutU32(out, kStringAt);
    PutU32(out, text.Options);
    PutRect(out, text.Box);
    PutU32(out, spaced ? kStringAt + stringBytes : 0);
    for (char16_t c : text.Text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    if (spaced) {
        // A payload position is 8 less than the record offset. Filling up to it puts the first
        // advance exactly where the offset written above points.
        out.resize(kStringAt - 8 + stringBytes, 0);
        for (int32_t advance : text.Spacing) PutI32(out, advance);
    }
    return out;
}

// Angles run counterclockwise as seen on the page. Y grows downwards, hence the minus sign: 90
// degrees is the point straight above the centre.
TPointF TEmfArc::PointAt(double degrees) const {
    const double a = degrees * M_PI / 180.0;
    return TPointF{Centre.X + RadiusX * std::cos(a), Centre.Y - RadiusY * std::sin(a)};
}

// ---------------------------------------------------------------- playback state

TLogFont TEmfPlaybackDC::DefaultFont() {
    TLogFont lf;
    lf.lfFaceName = "Arial";
    // A negative height measures the em and a positive one the whole cell; PathText tells the two
    // apart by the sign.
    lf.lfHeight = -12;
    return lf;
}

TEmfArc TEmfPlaybackDC::ArcOf(const TEmfRecord& r) const {
    // The box is at 8, followed by the start and end points at 24 and 32. The mapping comes before
    // any geometry, so the resulting centre, radii and angles are in target pixels.
    const TRect box = r.Rect(8);
    const TPointF a = LPtoDP(box.Left, box.Top), b = LPtoDP(box.Right, box.Bottom);
    TPointF s = LPtoDP(r.Point(24)), e = LPtoDP(r.Point(32));
    // Clockwise arcs are the same arcs drawn the other way round.
    if (ArcClockwise()) std::swap(s, e);
    TEmfArc arc;
    arc.Centre = TPointF{(a.X + b.X) / 2, (a.Y + b.Y) / 2};
    arc.RadiusX = std::fabs(b.X - a.X) / 2;
    arc.RadiusY = std::fabs(b.Y - a.Y) / 2;
    auto angle = [&arc](const TPointF& p) {
        // Y is subtracted the other way round to give counterclockwise angles, which are rounded
        // up to whole degrees: a point 3 right of and 4 above the centre is at 53.13 and counts as
        // 54.
        return std::ceil(std::atan2(arc.Centre.Y - p.Y, p.X - arc.Centre.X) * 180.0 / M_PI);
    };
    arc.Start = angle(s);
    arc.End = angle(e);
    return arc;
}


TEmfPlaybackDC::TEmfPlaybackDC(const TEnhMetafile& metafile, double width, double height)
    : handles_(metafile.Handles), deviceSize_(metafile.Device), millimeters_(metafile.Millimeters) {
    double left, top, right, bottom;
    metafile.FramePixels(left, top, right, bottom);
    frameLeft_ = left;
    frameTop_ = top;
    double frameWidth = right - left, frameHeight = bottom - top;
    // Stretches the frame to the wanted size: a frame 96 pixels wide shown at 192 gets a scale of
    // 2. A size or frame that is not positive leaves the default scale, so nothing is divided by
    // zero.
    if (width > 0 && frameWidth > 0) scaleX_ = width / frameWidth;
    if (height > 0 && frameHeight > 0) scaleY_ = height / frameHeight;
}

TPointF TEmfPlaybackDC::DeviceToDP(double x, double y) const {
    // The frame corner is subtracted before scaling, as it is in metafile device pixels; Origin is
    // subtracted after, as it is in target pixels.
    return TPointF{(x - frameLeft_) * scaleX_ - Origin.X, (y - frameTop_) * scaleY_ - Origin.Y};
}

TPointF TEmfPlaybackDC::LPtoDP(double x, double y) const {
    TPointF w = WorldTransform.Apply(x, y);
    double dx, dy;
    // Mode 1 only shifts and does not look at the extents. The other modes also scale: with a
    // window of 1000 units on a viewport of 500 and both origins 0, 200 maps to 100.
    if (MapMode == 1) {
        dx = w.X - WindowOrg.X + ViewportOrg.X;
        dy = w.Y - WindowOrg.Y + ViewportOrg.Y;
    } else {
        // A zero extent divides as 1.
        double wx = WindowExt.cx ? WindowExt.cx : 1, wy = WindowExt.cy ? WindowExt.cy : 1;
        dx = (w.X - WindowOrg.X) * ViewportExt.cx / wx + ViewportOrg.X;
        dy = (w.Y - WindowOrg.Y) * ViewportExt.cy / wy + ViewportOrg.Y;
    }
    return DeviceToDP(dx, dy);
}

double TEmfPlaybackDC::LengthToDP(double value, bool vertical) const {
    // Subtracting the mapped origin cancels the shifts and leaves only the scale. The sign follows
    // the direction of the axis, so callers that need a size take the absolute value.
    TPointF origin = LPtoDP(0, 0);
    TPointF end = vertical ? LPtoDP(0, value) : LPtoDP(value, 0);
    return vertical ? end.Y - origin.Y : end.X - origin.X;
}

void TEmfPlaybackDC::SetMapMode(int32_t mode) {
    // An unknown mode is ignored and the current one stays in force.
    if (mode < 1 || mode > 8) return;
    MapMode = mode;
    const double mx = millimeters_.cx > 0 ? millimeters_.cx : 1, my = millimeters_.cy > 0 ? millimeters_.cy : 1;
    double unitsPerMm = 0;
    switch (mode) {
        case 2: unitsPerMm = 10; break;                 // 0.1 mm
        case 3: unitsPerMm = 100; break;                // 0.01 mm
        case 4: unitsPerMm = 100 / 25.4; break;         // 0.01 inch
        case 5: unitsPerMm = 1000 / 25.4; break;        // 0.001 inch
        case 6: unitsPerMm = 1440 / 25.4; break;        // twips
        default: break;
    }
    // Mode 8 matches none of the three branches and so starts with the extents the previous mode
    // left behind.
    if (mode == 1) {
        WindowExt = ViewportExt = TSize{1, 1};
    } else if (unitsPerMm > 0) {
        // The fixed-scale modes map the device's size in logical units onto its size in pixels. In
        // mode 2 a device 508 mm wide and 1920 pixels across gets a window of 5080 units over 1920
        // pixels. The negative viewport height makes Y grow upwards.
        WindowExt = TSize{static_cast<int32_t>(std::lround(mx * unitsPerMm)), static_cast<int32_t>(std::lround(my * unitsPerMm))};
        ViewportExt = TSize{deviceSize_.cx > 0 ? deviceSize_.cx : 1, -(deviceSize_.cy > 0 ? deviceSize_.cy : 1)};
    } else if (mode == 7) {
        FixIsotropic();
    }
}

void TEmfPlaybackDC::FixIsotropic() {
    // Only mode 7 forces equal scales, and zero window extents would divide by zero. For example,
    // a 100 by 100 window on a 200 by 50 viewport has scales 2 and 0.5, so the viewport width
    // shrinks to 0.5 * 100 = 50.
    if (MapMode != 7 || WindowExt.cx == 0 || WindowExt.cy == 0) return;
    double xs = double(ViewportExt.cx) / WindowExt.cx, ys = double(ViewportExt.cy) / WindowExt.cy;
    // The larger scale shrinks to the smaller one, keeping its sign.
    if (std::fabs(xs) < std::fabs(ys)) {
        double v = std::fabs(xs) * WindowExt.cy;
        ViewportExt.cy = static_cast<int32_t>(std::lround(ys < 0 ? -v : v));
    } else if (std::fabs(ys) < std::fabs(xs)) {
        double v = std::fabs(ys) * WindowExt.cx;
        ViewportExt.cx = static_cast<int32_t>(std::lround(xs < 0 ? -v : v));
    }
}

void TEmfPlaybackDC::PathMove(const TPointF& p) {
    // PathPoints and PathTypes grow in step, one type per point, and CurrentPosition follows the
    // last point added. Code that edits one list must keep the other the same length.
    PathPoints.push_back(p);
    PathTypes.push_back(PT_MOVETO);
    CurrentPosition = p;
}

void TEmfPlaybackDC::PathLine(const TPointF& p) {
    // After a closed figure, or on an empty path, a line needs a starting point of its own, so a
    // new figure opens at the current position.
    if (PathPoints.empty() || (PathTypes.back() & PT_CLOSEFIGURE)) PathMove(CurrentPosition);
    PathPoints.push_back(p);
    PathTypes.push_back(PT_LINETO);
    CurrentPosition = p;
}

void TEmfPlaybackDC::PathBezier(const TPointF& c1, const TPointF& c2, const TPointF& p) {
    if (PathPoints.empty() || (PathTypes.back() & PT_CLOSEFIGURE)) PathMove(CurrentPosition);
    for (const TPointF& q : {c1, c2, p}) {
        PathPoints.push_back(q);
        PathTypes.push_back(PT_BEZIERTO);
    }
    CurrentPosition = p;
}

void TEmfPlaybackDC::PathClose() {
    // Closing sets a flag on the last point and adds none, and CurrentPosition does not move. A
    // figure that is only a move-to has nothing to close and stays unmarked.
    if (!PathTypes.empty() && PathTypes.back() != PT_MOVETO) PathTypes.back() |= PT_CLOSEFIGURE;
}

void TEmfPlaybackDC::PathEllipse(double l, double t, double r, double b) {
    double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    // Control points are worked out in logical units and mapped one by one, so a rotating or
    // shearing world transform bends the ellipse correctly. The four quarters start at the middle
    // of the right side and pass through the bottom, the left and the top.
    auto at = [this](double x, double y) { return LPtoDP(x, y); };
    PathMove(at(r, cy));
    PathBezier(at(r, cy + ry * kKappa), at(cx + rx * kKappa, b), at(cx, b));
    PathBezier(at(cx - rx * kKappa, b), at(l, cy + ry * kKappa), at(l, cy));
    PathBezier(at(l, cy - ry * kKappa), at(cx - rx * kKappa, t), at(cx, t));
    PathBezier(at(cx + rx * kKappa, t), at(r, cy - ry * kKappa), at(r, cy));
    PathClose();
}

bool AngleArcAngles(const TEmfRecord& record, double& start, double& sweep) {
    // Whole turns are dropped from the start angle but the sign stays: 725 becomes 5, and -90
    // remains -90.
    start = std::fmod(record.F32(20), 360.0);
    sweep = record.F32(24);
    // The limit of ten turns also bounds PathArc's work to 3600 / 90 = 40 curves. On false, Play
    // skips the record and leaves the current position alone.
    return std::isfinite(start) && std::fabs(sweep) <= 3600;
}

// Counterclockwise from Start to End (a whole turn when they meet), in
// cubic pieces of at most a quarter turn; the path stands at the start.
void TEmfPlaybackDC::PathArc(const TEmfArc& arc) {
    const double start = arc.Start;
    double end = arc.End;
    if (!std::isfinite(start) || !std::isfinite(end)) return;
    if (end <= start) {
        // The next turn's End.
        double turn = std::fmod(end - start, 360.0);
        // From 270 to 0 the remainder is -270, which becomes 90, so the arc ends at 360. Equal
        // angles give 0 and therefore a full 360.
        if (turn <= 0) turn += 360;
        end = start + turn;
    }
    // The small allowance keeps a quarter turn that rounding made slightly too long from splitting
    // in two. An arc of 135 degrees gives 1.5, so two pieces of 67.5.
    const int pieces = static_cast<int>(std::ceil((end - start) / 90.0 - 1e-9));
    const double step = (end - start) / std::max(pieces, 1);
    // The derivative of PointAt with respect to the angle in radians, so it points the way a
    // growing angle travels.
    auto tangent = [&arc](double degrees) {
        const double a = degrees * M_PI / 180.0;
        return TPointF{-arc.RadiusX * std::sin(a), -arc.RadiusY * std::cos(a)};
    };
    for (int i = 0; i < pieces; ++i) {
        const double a0 = start + i * step, a1 = a0 + step;
        // The usual control distance for a circular arc, as a fraction of the radius. At 90
        // degrees it is 4/3 * tan(22.5 degrees) = 0.5523, which agrees with kKappa.
        const double k = 4.0 / 3.0 * std::tan(step * M_PI / 180.0 / 4.0);
        const TPointF p0 = arc.PointAt(a0), p1 = arc.PointAt(a1), t0 = tangent(a0), t1 = tangent(a1);
        PathBezier(TPointF{p0.X + k * t0.X, p0.Y + k * t0.Y}, TPointF{p1.X - k * t1.X, p1.Y - k * t1.Y}, p1);
    }
}

void TEmfPlaybackDC::PathRoundRect(const TEmfRecord& r) {
    const TRect box = r.Rect(8);
    const TPointF a = LPtoDP(box.Left, box.Top), b = LPtoDP(box.Right, box.Bottom);
    // Sorting the edges makes a flipped box or a flipped axis come out the same, so the corners
    // below can assume left before right and top before bottom.
    const double l = std::min(a.X, b.X), t = std::min(a.Y, b.Y), rt = std::max(a.X, b.X), bt = std::max(a.Y, b.Y);
    // The record gives the full width and height of the corner ellipse, so both are halved and
    // then held to half the side: an ellipse 300 wide on a box 100 wide gives 50, not 150.
    const double rx = std::min(std::fabs(LengthToDP(r.I32(24), false)) / 2, (rt - l) / 2);
    const double ry = std::min(std::fabs(LengthToDP(r.I32(28), true)) / 2, (bt - t) / 2);
    auto corner = [&](double cx, double cy, double from) {
        TEmfArc arc{TPointF{cx, cy}, rx, ry, from, from + 90};
        if (rx > 0 && ry > 0) PathArc(arc);
    };
    // Runs counterclockwise from the right end of the top edge. PathArc expects the path to stand
    // at the arc's start, so a line to that point comes before each corner. With both radii 0 the
    // corners add nothing and the lines meet there.
    PathMove(TPointF{rt - rx, t});
    PathLine(TPointF{l + rx, t});
    corner(l + rx, t + ry, 90);
    PathLine(TPointF{l, bt - ry});
    corner(l + rx, bt - ry, 180);
    PathLine(TPointF{rt - rx, bt});
    corner(rt - rx, bt - ry, 270);
    PathLine(TPointF{rt, t + ry});
    corner(rt - rx, t + ry, 0);
    PathClose();
}

// The glyph outlines of a text, at its place on the page, in the selected
// font; the current position moves only under TA_UPDATECP.
void TEmfPlaybackDC::PathText(const TEmfRecord& r) {
    const TEmfText text = ReadTextRecord(r);
    if (text.Text.empty()) return;
    const std::string key = Font.lfFaceName + (Font.lfWeight >= 600 ? "/b" : "/") + (Font.lfItalic ? "i" : "");
    // Faces are cached by name, boldness and italics, since many text records share them. A font
    // that did not open leaves an empty entry, and the next text tries it again.
    std::unique_ptr<TPlatformFont>& face = faces_[key];
    if (!face) face = TPlatformFont::Open(Font.lfFaceName, Font.lfWeight >= 600, Font.lfItalic != 0);
    if (!face) return;
    const TFontMetrics metrics = face->GetMetrics();
    double height = std::fabs(LengthToDP(Font.lfHeight, true));
    // A positive height covers ascent and descent together, and it is converted to an em height:
    // 24 pixels with ascent plus descent of 1200 give 24 * 1024 / 1200 = 20.48.
    if (Font.lfHeight > 0 && metrics.Ascent + metrics.Descent > 0) height = height * 1024.0 / (metrics.Ascent + metrics.Descent);
    // Written as a negated comparison so that a NaN height is turned away too.
    if (!(height > 0) || height >= 4096) return;
    const double unit = height / 1024.0;
    const TPointF keep = CurrentPosition;
    TPointF origin = (TextAlign & 1) ? CurrentPosition : LPtoDP(text.Reference);
    std::vector<double> offsets;
    double advance = 0;
    for (size_t i = 0; i < text.Text.size(); ++i) {
        // Offsets are fixed for the whole text first: the total advance is needed for alignment
        // before the first glyph is placed, and a glyph without an outline still keeps its space.
        offsets.push_back(advance);
        advance += i < text.Spacing.size() ? std::fabs(LengthToDP(text.Spacing[i], false))
                                           : face->GetAdvance(text.Text[i]) * unit;
    }
    double baseline = origin.Y + metrics.Ascent * unit;
    // The baseline value 24 contains the bottom bit 8, so it has to be tested first; the same
    // holds below for centred, 6, which contains the right-aligned bit 2. With neither, the
    // reference point is the top of the cell or its left end.
    if ((TextAlign & 24) == 24) baseline = origin.Y;
    else if (TextAlign & 8) baseline = origin.Y - metrics.Descent * unit;
    double left = origin.X;
    if ((TextAlign & 6) == 6) left -= advance / 2;
    else if (TextAlign & 2) left -= advance;
    for (size_t i = 0; i < text.Text.size(); ++i) {
        TGlyphOutline outline;
        if (!face->GetGlyphOutline(text.Text[i], outline)) continue;
        const double x0 = left + offsets[i];
        // Outline coordinates are 16.16 fixed point in 1024ths of an em with Y upwards, hence the
        // division and the minus sign.
        auto at = [&](const TFixedPoint& p) { return TPointF{x0 + p.X / 65536.0 * unit, baseline - p.Y / 65536.0 * unit}; };
        for (const TOutlinePolygon& polygon : outline.Polygons) {
            PathMove(at(polygon.Start));
            for (const TOutlineRecord& record : polygon.Records) {
                const auto& pts = record.Points;
                if (record.Curve == TOutlineCurve::Line) {
                    for (const TFixedPoint& p : pts) PathLine(at(p));
                } else if (record.Curve == TOutlineCurve::Cubic) {
                    // Takes whole triples only; one or two points left at the end are dropped.
                    for (size_t k = 0; k + 3 <= pts.size(); k += 3) PathBezier(at(pts[k]), at(pts[k + 1]), at(pts[k + 2]));
                } else {
                    // Quadratic pieces as cubics: on-curve points lie midway
                    // between controls, the last point ends the spline.
                    for (size_t k = 0; k + 1 < pts.size(); ++k) {
                        // Starts from the current position, which PathMove and the previous
                        // PathBezier have left at the end of the outline so far. With points c1,
                        // c2 and e, the first curve ends midway between c1 and c2 and the second
                        // at e.
                        const TPointF from = CurrentPosition, control = at(pts[k]);
                        const TPointF next = at(pts[k + 1]);
                        const TPointF to = k + 2 == pts.size() ? next : TPointF{(control.X + next.X) / 2, (control.Y + next.Y) / 2};
                        // Placing both cubic controls two thirds of the way from the ends to the
                        // quadratic control reproduces the same curve exactly.
                        PathBezier(TPointF{from.X + 2.0 / 3 * (control.X - from.X), from.Y + 2.0 / 3 * (control.Y - from.Y)},
                                   TPointF{to.X + 2.0 / 3 * (control.X - to.X), to.Y + 2.0 / 3 * (control.Y - to.Y)}, to);
                    }
                }
            }
            PathClose();
        }
    }
    // Drawing the glyphs moved the current position, so it is put back before the text's own
    // advance is applied.
    CurrentPosition = keep;
    if (TextAlign & 1) CurrentPosition = TPointF{origin.X + advance, origin.Y};
}

// The fonts of the handle table and the one selected: text drawn into a
// path needs them, and the converter reads the selection from here.
void TEmfPlaybackDC::TrackObjects(const TEmfRecord& r) {
    switch (r.Type()) {
        case EMR_EXTCREATEFONTINDIRECTW:
            // Slots at or beyond the header's handle count are ignored, which also bounds how many
            // fonts the table can hold.
            if (r.U32(8) < handles_) fonts_[r.U32(8)] = ReadLogFontW(r);
            return;
        case EMR_CREATEPEN: case EMR_CREATEBRUSHINDIRECT: case EMR_CREATEMONOBRUSH:
        case EMR_CREATEDIBPATTERNBRUSHPT: case EMR_EXTCREATEPEN:
            // A pen or brush created in a slot replaces what was there, so a font remembered under
            // that number must no longer be selectable.
            fonts_.erase(r.U32(8));
            return;
        case EMR_SELECTOBJECT: {
            const uint32_t index = r.U32(8);
            // The high bit marks a stock object, whose number is taken from the low byte. The
            // stock fonts become the default font; stock pens, brushes and the palette leave the
            // selected font alone.
            if (index & 0x80000000u) {
                const uint32_t number = index & 0xFF;
                if ((number >= 10 && number <= 14) || number == 16 || number == 17) {
                    Font = DefaultFont();
                    selectedFont_ = 0;
                }
            } else if (auto found = fonts_.find(index); found != fonts_.end()) {
                // The font is copied, so creating another one in the same slot later does not
                // change the selection.
                Font = found->second;
                selectedFont_ = index;
            }
            return;
        }
        case EMR_DELETEOBJECT: {
            const uint32_t index = r.U32(8);
            fonts_.erase(index);
            // A selected font that is deleted leaves the stock font.
            if (index == selectedFont_ && index != 0) {
                Font = DefaultFont();
                selectedFont_ = 0;
            }
            return;
        }
        default: return;
    }
}

void TEmfPlaybackDC::PathPolyPoints(const TEmfRecord& record, bool small, bool bezier, bool to, bool close) {
    std::vector<TPoint> points = record.Points(28, record.U32(24), small);
    size_t i = 0;
    // Without the to flag the first point opens a new figure; with it the points continue from the
    // current position. A curve record of 7 points thus gives one move and two curves, and an
    // incomplete last triple is dropped.
    if (!to && !points.empty()) PathMove(LPtoDP(points[i++]));
    if (bezier) {
        for (; i + 3 <= points.size(); i += 3)
            PathBezier(LPtoDP(points[i]), LPtoDP(points[i + 1]), LPtoDP(points[i + 2]));
    } else {
        for (; i < points.size(); ++i) PathLine(LPtoDP(points[i]));
    }
    if (close) PathClose();
}

void TEmfPlaybackDC::Play(const TEmfRecord& r) {
    const uint32_t type = r.Type();
    // Object records are followed whatever else happens, before the early returns below. The first
    // switch then handles state, the second the point lists and the third the arcs; what remains
    // matters only inside a path.
    TrackObjects(r);
    switch (type) {
        case EMR_SETMAPMODE: SetMapMode(r.I32(8)); return;
        case EMR_SETWINDOWEXTEX:
            // Only modes 7 and 8 let a metafile choose its extents. A zero extent is ignored, and
            // mode 7 evens out the scales after the change.
            if (MapMode >= 7) {
                TSize ext{r.I32(8), r.I32(12)};
                if (ext.cx != 0 && ext.cy != 0) WindowExt = ext;
                FixIsotropic();
            }
            return;
        case EMR_SETVIEWPORTEXTEX:
            if (MapMode >= 7) {
                TSize ext{r.I32(8), r.I32(12)};
                if (ext.cx != 0 && ext.cy != 0) ViewportExt = ext;
                FixIsotropic();
            }
            return;
        case EMR_SETWINDOWORGEX: WindowOrg = r.Point(8); return;
        case EMR_SETVIEWPORTORGEX: ViewportOrg = r.Point(8); return;
        case EMR_SCALEVIEWPORTEXTEX:
        case EMR_SCALEWINDOWEXTEX: {
            if (MapMode < 7) return;
            int32_t xNum = r.I32(8), xDen = r.I32(12), yNum = r.I32(16), yDen = r.I32(20);
            if (xNum == 0 || xDen == 0 || yNum == 0 || yDen == 0) return;
            TSize& ext = type == EMR_SCALEVIEWPORTEXTEX ? ViewportExt : WindowExt;
            // Multiplying in 64 bits before dividing keeps precision and avoids overflow: 300 * 2
            // / 3 is 200. A result of 0 or beyond 32 bits leaves the extents as they were.
            int64_t cx = int64_t(ext.cx) * xNum / xDen, cy = int64_t(ext.cy) * yNum / yDen;
            if (cx == 0 || cy == 0 || std::llabs(cx) > INT32_MAX || std::llabs(cy) > INT32_MAX) return;
            ext = TSize{static_cast<int32_t>(cx), static_cast<int32_t>(cy)};
            FixIsotropic();
            return;
        }
        case EMR_SETWORLDTRANSFORM: WorldTransform = r.XForm(8); return;
        case EMR_MODIFYWORLDTRANSFORM: {
            TXForm x = r.XForm(8);
            // The mode follows the six floats, 24 bytes after offset 8.
            switch (r.U32(32)) {
                case 1: WorldTransform = TXForm{}; break;
                // Mode 2 applies the new transform to a point before the existing one, and mode 3
                // applies it after; the order of the arguments to CombineXForm is the whole
                // difference.
                case 2: WorldTransform = CombineXForm(x, WorldTransform); break;
                case 3: WorldTransform = CombineXForm(WorldTransform, x); break;
                case 4: WorldTransform = x; break;
                default: break;
            }
            return;
        }
        case EMR_SAVEDC:
            // A runaway series of saves is capped rather than kept without end.
            if (saved_.size() < 4096)
                saved_.push_back(TSavedState{MapMode, WindowOrg, ViewportOrg, WindowExt, ViewportExt, WorldTransform,
                                             CurrentPosition, ArcDirection, PolyFillMode, TextAlign, Rop2, BkMode,
                                             MiterLimit, BkColor, TextColor});
            return;
        case EMR_RESTOREDC: {
            int64_t relative = r.I32(8);
            // Negative values count back from the latest save and positive ones are levels from 1.
            // With three saves, -1 gives index 2 and 1 gives index 0; a value of 0 gives -1 and is
            // ignored.
            int64_t level = relative < 0 ? int64_t(saved_.size()) + relative : relative - 1;
            if (level < 0 || level >= int64_t(saved_.size())) return;
            const TSavedState& s = saved_[static_cast<size_t>(level)];
            MapMode = s.MapMode;
            WindowOrg = s.WindowOrg;
            ViewportOrg = s.ViewportOrg;
            WindowExt = s.WindowExt;
            ViewportExt = s.ViewportExt;
            WorldTransform = s.WorldTransform;
            CurrentPosition = s.CurrentPosition;
            ArcDirection = s.ArcDirection;
            PolyFillMode = s.PolyFillMode;
            TextAlign = s.TextAlign;
            Rop2 = s.Rop2;
            BkMode = s.BkMode;
            MiterLimit = s.MiterLimit;
            BkColor = s.BkColor;
            TextColor = s.TextColor;
            // Drops the restored state and those saved after it. This has to come last, because s
            // refers into the list.
            saved_.resize(static_cast<size_t>(level));
            return;
        }
        case EMR_SETARCDIRECTION: ArcDirection = r.I32(8); return;
        case EMR_SETPOLYFILLMODE: PolyFillMode = r.I32(8); return;
        case EMR_SETTEXTALIGN: TextAlign = r.I32(8); return;
        case EMR_SETROP2: Rop2 = r.I32(8); return;
        case EMR_SETMITERLIMIT: {
            // Written as a whole number by most producers, as a float by some:
            // a float's bits read as a number are far beyond any limit.
            uint32_t bits = r.U32(8);
            // The number 10 is taken as it stands, while 0x41200000 is read as the float 10.0.
            float limit = bits > 0xFFFF ? r.F32(8) : static_cast<float>(bits);
            if (limit >= 1 && limit <= 255) MiterLimit = limit;
            return;
        }
        case EMR_SETBKMODE: BkMode = r.I32(8); return;
        case EMR_SETBKCOLOR: BkColor = r.U32(8); return;
        case EMR_SETTEXTCOLOR: TextColor = r.U32(8); return;
        case EMR_BEGINPATH:
            InPath = true;
            HasPath = false;
            PathPoints.clear();
            PathTypes.clear();
            return;
        case EMR_ENDPATH:
            if (InPath) HasPath = true;
            InPath = false;
            return;
        case EMR_ABORTPATH:
            InPath = HasPath = false;
            PathPoints.clear();
            PathTypes.clear();
            return;
        case EMR_CLOSEFIGURE:
            if (InPath) PathClose();
            return;
        case EMR_FILLPATH:
        case EMR_STROKEPATH:
        case EMR_STROKEANDFILLPATH:
        case EMR_SELECTCLIPPATH:
            // The path counts as used up, but its points stay until the next begin or abort, so
            // they can still be read after this record is played.
            HasPath = false;
            return;
        case EMR_MOVETOEX: {
            TPointF p = LPtoDP(r.Point(8));
            if (InPath) PathMove(p);
            CurrentPosition = p;
            return;
        }
        case EMR_LINETO: {
            TPointF p = LPtoDP(r.Point(8));
            if (InPath) PathLine(p);
            CurrentPosition = p;
            return;
        }
        default:
            break;
    }
    const bool small = type >= EMR_POLYBEZIER16 && type <= EMR_POLYPOLYGON16;
    // The 16-bit types are numbered in the same order as their 32-bit counterparts, so shifting
    // the number lets one switch serve both: 91 - 85 + 2 = 8 is EMR_POLYPOLYGON.
    const uint32_t base = small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type;
    switch (base) {
        case EMR_POLYBEZIERTO:
        case EMR_POLYLINETO:
            if (InPath) {
                PathPolyPoints(r, small, base == EMR_POLYBEZIERTO, true, false);
            } else if (uint32_t count = r.U32(24); count > 0) {
                // Outside a path only the end of the record matters, since the next record that
                // continues a line starts there.
                std::vector<TPoint> points = r.Points(28, count, small);
                CurrentPosition = LPtoDP(points.back());
            }
            return;
        case EMR_POLYBEZIER:
        case EMR_POLYLINE:
        case EMR_POLYGON:
            if (InPath) PathPolyPoints(r, small, base == EMR_POLYBEZIER, false, base == EMR_POLYGON);
            return;
        case EMR_POLYPOLYLINE:
        case EMR_POLYPOLYGON:
            if (InPath) {
                uint32_t polys = r.U32(24), count = r.U32(28);
                // Asks for more bytes than can follow offset 32, so it throws whenever the count
                // of polygons is impossible. This comes before the count is used in an offset.
                if (polys > r.Size() / 4) r.Bytes(32, r.Size());
                std::vector<TPoint> points = r.Points(32 + size_t{polys} * 4, count, small);
                size_t at = 0;
                for (uint32_t k = 0; k < polys; ++k) {
                    uint32_t n = r.U32(32 + size_t{k} * 4);
                    // Comparing with the points still left keeps at from passing the end of the
                    // list; a polygon that claims more stops the loop, and the ones before it stay
                    // in the path.
                    if (n > points.size() - at) break;
                    for (uint32_t j = 0; j < n; ++j) {
                        TPointF p = LPtoDP(points[at + j]);
                        if (j == 0) PathMove(p);
                        else PathLine(p);
                    }
                    at += n;
                    if (base == EMR_POLYPOLYGON) PathClose();
                }
            }
            return;
        default:
            break;
    }
    switch (type) {
        case EMR_ARC: case EMR_ARCTO: case EMR_CHORD: case EMR_PIE: {
            const TEmfArc arc = ArcOf(r);
            if (type == EMR_ARCTO && !InPath) CurrentPosition = arc.PointAt(arc.End);
            // A box without width or height has no angles worth following and adds nothing to the
            // path.
            if (!InPath || arc.RadiusX <= 0 || arc.RadiusY <= 0) return;
            // Brings the path to the arc's start, as PathArc requires: a pie goes there from its
            // centre, an arc-to draws a line from the current position, and an arc or chord opens
            // a new figure.
            if (type == EMR_PIE) {
                PathMove(arc.Centre);
                PathLine(arc.PointAt(arc.Start));
            } else if (type == EMR_ARCTO) {
                PathLine(arc.PointAt(arc.Start));
            } else {
                PathMove(arc.PointAt(arc.Start));
            }
            PathArc(arc);
            if (type == EMR_CHORD || type == EMR_PIE) PathClose();
            return;
        }
        case EMR_ANGLEARC: {
            // The radius as recorded, as the converter takes it.
            const TPointF centre = LPtoDP(r.Point(8));
            const double radius = r.U32(16);
            double start = 0, sweep = 0;
            // An unusable radius or sweep skips the record entirely, current position included.
            if (radius <= 0 || radius > 1e6 || !AngleArcAngles(r, start, sweep)) return;
            TEmfArc arc{centre, radius, radius, start, start + sweep};
            if (InPath) {
                PathLine(arc.PointAt(start));
                if (sweep > 0) {
                    PathArc(arc);
                } else if (sweep < 0) {
                    // Clockwise: the same arc, its pieces taken backwards.
                    const size_t from = PathPoints.size();
                    PathArc(TEmfArc{centre, radius, radius, start + sweep, start});
                    // A sweep of -90 adds c1, c2 and the start point; reversed they read start,
                    // c2, c1. The start is already in the path from the line above, so it is
                    // removed and the far end appended: c2, c1, end. The types need no change,
                    // being bezier points throughout.
                    std::reverse(PathPoints.begin() + static_cast<std::ptrdiff_t>(from), PathPoints.end());
                    PathPoints.erase(PathPoints.begin() + static_cast<std::ptrdiff_t>(from));
                    PathPoints.push_back(arc.PointAt(start + sweep));
                }
            }
            // Set explicitly, since the reversed case leaves the position at the start of the arc
            // and, outside a path, nothing has moved it.
            CurrentPosition = arc.PointAt(start + sweep);
            return;
        }
        default:
            break;
    }
    if (!InPath) return;
    switch (type) {
        case EMR_ROUNDRECT: PathRoundRect(r); return;
        case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: case EMR_SMALLTEXTOUT: PathText(r); return;
        case EMR_RECTANGLE: {
            TRect b = r.Rect(8);
            // The four corners are mapped separately, so a rotated rectangle stays one.
            PathMove(LPtoDP(b.Left, b.Top));
            PathLine(LPtoDP(b.Right, b.Top));
            PathLine(LPtoDP(b.Right, b.Bottom));
            PathLine(LPtoDP(b.Left, b.Bottom));
            PathClose();
            return;
        }
        case EMR_ELLIPSE: {
            TRect b = r.Rect(8);
            PathEllipse(b.Left, b.Top, b.Right, b.Bottom);
            return;
        }
        default:
            return;
    }
}

// ---------------------------------------------------------------- recording

TRect PointsBounds(const std::vector<TPoint>& points) {
    // Starts inside out so that the first point sets all four sides; an empty list returns a zero
    // rectangle instead of these extremes.
    TRect b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const TPoint& p : points) {
        b.Left = std::min(b.Left, p.X);
        b.Top = std::min(b.Top, p.Y);
        b.Right = std::max(b.Right, p.X);
        b.Bottom = std::max(b.Bottom, p.Y);
    }
    return points.empty() ? TRect{} : b;
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    // Lowest byte first whatever the host's byte order: 0x12345678 is written as 78 56 34 12.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutI32(std::vector<uint8_t>& out, int32_t value) { PutU32(out, static_cast<uint32_t>(value)); }

void PutF32(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutU32(out, bits);
}

void PutRect(std::vector<uint8_t>& out, const TRect& rect) {
    PutI32(out, rect.Left);
    PutI32(out, rect.Top);
    PutI32(out, rect.Right);
    PutI32(out, rect.Bottom);
}

TEmfRecorder::TEmfRecorder(const TRect& frame) : frame_(frame) { Begin(); }

void TEmfRecorder::Begin() {
    // Brings the recorder back to its newly made state, header included. Both the constructor and
    // Finish call this, so a recorder can be used again for another metafile with the same frame.
    data_.Clear();
    records_ = 0;
    // Handle 0 stands for the metafile itself, so objects are numbered from 1.
    nextHandle_ = 1;
    std::vector<uint8_t> header;
    const double pixelsPer = double(kRecorderDevicePixels) / (kRecorderDeviceMillimetres * 100.0);
    // The bounds are the frame converted from hundredths of a millimetre to pixels, with fractions
    // cut off: 2540 becomes 96.
    PutRect(header, TRect{static_cast<int32_t>(frame_.Left * pixelsPer), static_cast<int32_t>(frame_.Top * pixelsPer),
                          static_cast<int32_t>(frame_.Right * pixelsPer), static_cast<int32_t>(frame_.Bottom * pixelsPer)});
    PutRect(header, frame_);
    PutU32(header, kEmfSignature);
    PutU32(header, 0x10000);
    PutU32(header, 0);  // bytes, filled in by Finish
    PutU32(header, 0);  // records
    PutU32(header, 0);  // handles (16 bits) and the reserved word
    PutU32(header, 0);  // no description
    PutU32(header, 0);
    PutU32(header, 0);  // no palette
    PutI32(header, kRecorderDevicePixels);
    PutI32(header, kRecorderDevicePixels);
    PutI32(header, kRecorderDeviceMillimetres);
    PutI32(header, kRecorderDeviceMillimetres);
    // The payload is 80 bytes and the record 88, the least that LoadFromBytes accepts. Finish
    // patches fixed offsets in this record, so the order of the fields above must stay.
    Add(EMR_HEADER, header);
}

void TEmfRecorder::Add(uint32_t type, const std::vector<uint8_t>& payload) {
    // A metafile made from another (a Windows metafile's records) is
    // charged to the load that makes it.
    ChargeWork(static_cast<int64_t>(payload.size()) + 8);
    std::vector<uint8_t> head;
    PutU32(head, type);
    // Record sizes must be multiples of 4, or LoadFromBytes refuses the file. A payload of 5 bytes
    // is padded to 8, which gives a record size of 16.
    size_t padded = (payload.size() + 3) / 4 * 4;
    PutU32(head, static_cast<uint32_t>(8 + padded));
    data_.WriteBuffer(head.data(), 8);
    if (!payload.empty()) data_.WriteBuffer(payload.data(), static_cast<int64_t>(payload.size()));
    static const uint8_t zeros[4] = {};
    if (padded > payload.size()) data_.WriteBuffer(zeros, static_cast<int64_t>(padded - payload.size()));
    ++records_;
}

std::vector<uint8_t> TEmfRecorder::Finish() {
    std::vector<uint8_t> eof;
    // No palette entries, the offset where they would start, and the record's own size, repeated
    // at its end: 8 + 12 = 20 bytes.
    PutU32(eof, 0);
    PutU32(eof, 16);
    PutU32(eof, 20);
    Add(EMR_EOF, eof);
    std::vector<uint8_t> bytes = data_.TakeBytes();
    auto patch = [&bytes](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    // These offsets include the 8-byte record head, so 48, 52 and 56 are the zeros Begin left for
    // bytes, records and handles. Patching after the end record is added makes both totals include
    // it.
    patch(48, static_cast<uint32_t>(bytes.size()));
    patch(52, records_);
    // The handle count has only 16 bits; the cap keeps a larger number from spilling into the
    // reserved word next to it.
    patch(56, std::min<uint32_t>(nextHandle_, 0xFFFF));
    // Must follow the patches, because it resets the record and handle counts they use.
    Begin();
    return bytes;
}
