// The object stream ("IEV"): a header with the measuring scale, the picture
// store (PNG pictures, BMP in the oldest versions), and one zlib block of
// object records. Every version from '1' to 'P' is read; 'P' is written.
// A stream is read completely before anything in the layer changes, so a
// damaged stream is refused with a message and the objects stay as they were.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_zlib.h"
#include "imaging/extra/ie_vect.h"
#include "imaging/io/ie_bmp.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_png.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/work_budget.h"

// ReadRecord calls this with the class name stored in the stream, and takes a null result to mean
// that no such class is registered. The layer being loaded is passed as the owner.
std::unique_ptr<TIEVCustomObject> IEMakeCustomObject(const std::string& name, TVidurErVect* owner);

namespace {

// Versions are single characters compared by their ASCII order, so between '9' and 'A' come ':',
// ';', '<', '=', '>', '?' and '@'. A version ';' stream therefore passes a test for '9' but fails
// one for 'A'. A new field needs a higher letter here, a write in writeRecord, and a read at the
// same place in ReadRecord under a test for that letter.
constexpr char kLastVersion = 'P';
// Limits that keep a damaged stream from asking for absurd amounts of memory.
constexpr int32_t kMaxStringLength = 64 << 20;
// 16,777,216 entries, applied by TReader::Count to curve points, polyline points and memo formats.
constexpr int32_t kMaxPoints = 16 << 20;
// ReadRecord calls itself for the members of a group, so this bounds how much stack a stream can
// use.
constexpr int32_t kMaxGroupDepth = 64;

// Throws and does not return, so callers go on as if the tested value were good. LoadObjectsIEV
// relies on this to leave before it touches the layer.
[[noreturn]] void Damaged(const std::string& what) { throw EReadError("Invalid objects file: " + what); }

// Reads the stream's basic values. It wraps the plain stream for the header and picture store, and
// the inflating stream for the object records, so the same checks apply to both.
class TReader {
public:
    explicit TReader(TStream& stream) : s_(stream) {}
    // Either fills the whole buffer or throws, so no caller has to look at a short read. A count
    // of zero or less reads nothing.
    void Bytes(void* buffer, int64_t count) {
        if (count <= 0) return;
        if (s_.Read(buffer, count) != count) Damaged("the data end too early");
    }
    uint8_t U8() {
        uint8_t v = 0;
        Bytes(&v, 1);
        return v;
    }
    bool Bool() { return U8() != 0; }
    int32_t I32() {
        uint8_t b[4];
        Bytes(b, 4);
        // The low byte comes first: 04 03 02 01 gives 0x01020304. The bytes are joined unsigned
        // and converted at the end, so a set top bit gives a negative number without a signed
        // shift.
        return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
    }
    double F64() {
        uint8_t b[8];
        Bytes(b, 8);
        double v;
        std::memcpy(&v, b, 8);
        return v;
    }
    // A value that drawing computes with: no NaN or infinity.
    double Finite(const char* what) {
        const double v = F64();
        if (!std::isfinite(v)) Damaged(std::string(what) + " are not numbers");
        return v;
    }
    // Bytes are read in pieces so a false length meets the data's end
    // before it meets a large allocation.
    std::string String() { return Chars(I32()); }
    std::string Chars(int32_t n) {
        if (n < 0 || n > kMaxStringLength) Damaged("a text has an impossible length");
        std::string out;
        char piece[4096];
        for (int32_t left = n; left > 0;) {
            // A length of 10000 is read as 4096, 4096 and 1808 bytes, so the string grows only by
            // bytes that did arrive.
            const int32_t k = std::min<int32_t>(left, sizeof piece);
            Bytes(piece, k);
            out.append(piece, static_cast<size_t>(k));
            left -= k;
        }
        return out;
    }
    // An object's text: 8-bit in the system code page, or UTF-8 when its
    // length is stored negated (an 8-bit text, whatever its bytes, is never
    // taken for one).
    std::u16string Text() {
        const int32_t n = I32();
        if (n >= 0) return AnsiToWide(Chars(n));
        // This test comes before the negation below. It also catches the lowest int32_t, which has
        // no positive counterpart.
        if (n < -kMaxStringLength) Damaged("a text has an impossible length");
        const std::string utf8 = Chars(-n);
        if (!IsValidUtf8(utf8)) Damaged("a text is not UTF-8");
        return Utf8ToWide(utf8);
    }
    std::unique_ptr<TIELogFont> Font() {
        // A flag byte of 0 means that no font was stored, and nothing follows it. Callers get null
        // and choose their own fallback.
        if (!Bool()) return nullptr;
        uint8_t b[TIELogFont::kSize];
        Bytes(b, sizeof b);
        auto font = std::make_unique<TIELogFont>();
        font->Read(b);
        return font;
    }
    // Only the upper limit is tested. A negative count is returned as it is, and the loops that
    // use it then run zero times.
    int32_t Count(const char* what) {
        const int32_t n = I32();
        if (n > kMaxPoints) Damaged(std::string("too many ") + what);
        return n;
    }

    TStream& Stream() { return s_; }

private:
    TStream& s_;
};

// A text as a file keeps it: one system-code-page byte a UTF-16 unit (a
// memo's formats count units), "?" for what the code page lacks, each such
// character noted once in lost.
std::string CodePageText(const std::u16string& text, std::u16string& lost) {
    std::string narrow;
    for (size_t i = 0; i < text.size(); ++i) {
        const std::u16string unit(1, text[i]);
        // Each unit is converted alone and then back. It is kept only if it gives exactly one byte
        // and that byte gives the same unit again, so a character that needs two bytes in the code
        // page, or is swapped for a lookalike, becomes "?".
        const std::string byte = WideToAnsi(unit);
        if (byte.size() == 1 && AnsiToWide(byte) == unit) {
            narrow += byte;
            continue;
        }
        narrow += '?';
        // A pair of surrogates is one character, and two units of "?".
        const bool pair = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                          text[i + 1] < 0xE000;
        const std::u16string character = pair ? text.substr(i, 2) : unit;
        if (pair) narrow += '?', ++i;
        if (lost.find(character) == std::u16string::npos) lost += character;
    }
    return narrow;
}

// The counterpart of TReader: each method writes the bytes that the reader's method of the same
// name takes back.
class TWriter {
public:
    explicit TWriter(TStream& stream) : s_(stream) {}
    void Bytes(const void* b, int64_t n) {
        if (n > 0) s_.WriteBuffer(b, n);
    }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void I32(int32_t v) {
        // Shifting the unsigned value gives the same four bytes for negative numbers, so -1 is
        // written as FF FF FF FF.
        const auto u = static_cast<uint32_t>(v);
        const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                              static_cast<uint8_t>(u >> 24)};
        Bytes(b, 4);
    }
    void F64(double v) {
        uint8_t b[8];
        std::memcpy(b, &v, 8);
        Bytes(b, 8);
    }
    void String(const std::string& text) {
        I32(static_cast<int32_t>(text.size()));
        Bytes(text.data(), static_cast<int64_t>(text.size()));
    }
    // An object's text (read back by TReader::Text): in the system code page
    // when it holds the text; else, with whole, as UTF-8 behind its negated
    // length, without it in the code page as a file keeps it.
    void Text(const std::u16string& text, bool whole, std::u16string& lost) {
        const std::string narrow = WideToAnsi(text);
        // Equal sizes mean one byte for each unit, which a memo's format list depends on. The size
        // alone does not show that the characters survived, so the text is also converted back and
        // compared.
        if (narrow.size() == text.size() && AnsiToWide(narrow) == text) return String(narrow);
        if (!whole) return String(CodePageText(text, lost));
        const std::string utf8 = WideToUtf8(text);
        // The minus sign is what tells TReader::Text that UTF-8 follows: 5 bytes of UTF-8 are
        // stored behind the length -5.
        I32(-static_cast<int32_t>(utf8.size()));
        Bytes(utf8.data(), static_cast<int64_t>(utf8.size()));
    }
    void Font(const TIELogFont* font) {
        U8(font ? 1 : 0);
        if (!font) return;
        uint8_t b[TIELogFont::kSize];
        font->Write(b);
        Bytes(b, sizeof b);
    }

private:
    TStream& s_;
};

// What a stream holds, before it goes into the layer.
struct TLoaded {
    double scale = 1;
    // Indexed by the BitmapIdx of the records. A picture stored without uses keeps a null entry
    // here, so the later indexes still match.
    std::vector<std::unique_ptr<TIEBitmap>> pictures;
    // A flat list in stream order. Groups have no entry of their own and survive only as the Group
    // number of their members.
    std::vector<TIEVObjRecord> records;
};

// Reads one record in the exact field order of writeRecord, skipping what the stream's version did
// not have yet. A plain object is appended to out, while a group reads its members by recursion
// and adds nothing itself. Few fields carry a length, so one field read too many or too few shifts
// everything after it.
void ReadRecord(TReader& in, char version, TVidurErVect& owner, const TIEVObjRecord& defaults, TLoaded& out,
                int32_t group, int32_t depth, int32_t& nextGroup) {
    if (depth > kMaxGroupDepth) Damaged("groups are nested too deeply");
    // Starting from the template gives a value to fields the stream's version lacks: a bitmap in a
    // version 'A' stream keeps the template's BitmapBorder. The lines below clear what a loaded
    // object must not inherit, such as the template's text, handler and picture index.
    TIEVObjRecord r = defaults;
    r.Custom.reset();
    r.BitmapIdx = -1;
    r.Text.clear();
    r.CurvePoints.clear();
    r.CharAngle = -10;
    r.UserData.clear();
    // The handle the object had when saved. It is read to move past it and then dropped, since the
    // layer gives out new handles on loading.
    if (version >= '<') in.I32();
    r.X1 = in.I32(), r.Y1 = in.I32(), r.X2 = in.I32(), r.Y2 = in.I32();
    const uint8_t kind = in.U8();
    // Tested before the cast, because the kind decides which fields follow. With an unknown kind
    // the rest of the block could not be followed.
    if (kind > iekCustom) Damaged("unknown object kind " + std::to_string(kind));
    r.Kind = static_cast<TIEVKind>(kind);
    r.AspectRatio = version >= 'M' ? in.Bool() : false;
    r.SoftShadow = TIEVSoftShadow{};
    r.SoftShadow.OffsetX = r.SoftShadow.OffsetY = 2;
    if (version >= '=') {
        r.SoftShadow.Enabled = in.Bool();
        r.SoftShadow.Radius = in.F64();
        r.SoftShadow.OffsetX = in.I32();
        r.SoftShadow.OffsetY = in.I32();
        if (version >= 'O') {
            r.SoftShadow.Intensity = in.I32();
            uint8_t c[3];
            in.Bytes(c, 3);
            r.SoftShadow.ShadowColor = TRGB{c[0], c[1], c[2]};
        }
    }
    r.Name = in.String();
    r.Tag = in.I32();
    r.PenColor = static_cast<TColor>(in.I32());
    // A byte beyond the last style is lowered to that style instead of refusing the stream, so the
    // cast gives a listed value. The brush and border styles below are treated the same way.
    r.PenStyle = static_cast<TPenStyle>(std::min<uint8_t>(in.U8(), psInsideFrame));
    r.PenWidth = in.I32();
    r.BrushColor = static_cast<TColor>(in.I32());
    r.BrushStyle = static_cast<TBrushStyle>(std::min<uint8_t>(in.U8(), bsDiagCross));
    r.Style = in.U8();
    r.Transparency = version >= '=' ? in.I32() : 255;
    r.Marker = version >= '@' ? in.Bool() : false;
    if (version >= 'I') {
        const int32_t u = in.I32();
        if (u > kMaxStringLength) Damaged("user data have an impossible length");
        // Read byte by byte so that a false length runs into the end of the data before much
        // memory is taken. A negative length reads nothing.
        for (int32_t left = u; left > 0; --left) r.UserData.push_back(in.U8());
    }
    int32_t groupCount = 0;
    if (r.Kind == iekGroup) {
        // The count has no upper limit here, but each member has to read bytes of its own, so a
        // false count ends with the "data end too early" error.
        groupCount = in.I32();
        if (groupCount < 0) Damaged("a group has a negative size");
    }
    if (r.Kind == iekLabelLine) {
        r.LabelBrushColor = static_cast<TColor>(in.I32());
        r.LabelBrushStyle = static_cast<TBrushStyle>(std::min<uint8_t>(in.U8(), bsDiagCross));
        r.LabelPosition = in.U8();
        if (version >= 'P') r.LabelBorder = in.U8();
    }
    if (r.Kind == iekLine || r.Kind == iekLabelLine) {
        r.BeginShape = in.U8(), r.EndShape = in.U8();
        r.ShapeWidth = in.I32(), r.ShapeHeight = in.I32();
    }
    if (r.Kind == iekArc) r.ArcStartAngle = in.Finite("arc angles"), r.ArcEndAngle = in.Finite("arc angles");
    if (r.Kind == iekBitmap) {
        // Taken as stored. LoadObjectsIEV checks it against the picture store and sets -1 if there
        // is no such picture.
        r.BitmapIdx = in.I32();
        if (version >= 'B') r.BitmapBorder = in.Bool();
        if (version >= 'F') r.Text = in.Text();
    }
    if (r.Kind == iekText || r.Kind == iekLabelLine || r.Kind == iekCustom) {
        if (version >= '4') r.TextAlign = in.U8();
        if (version >= '9') r.AutoSize = in.Bool();
        r.Text = in.Text();
        r.Font = in.Font();
        if (version >= '?') {
            const int32_t c = in.Count("curve points");
            for (int32_t i = 0; i < c; ++i) {
                TIEVDoublePoint p;
                p.X = in.Finite("curve points"), p.Y = in.Finite("curve points");
                r.CurvePoints.push_back(p);
            }
            // The angle is present only behind at least one curve point. The writer uses the same
            // condition, and both must change together.
            if (c > 0) r.CharAngle = in.I32();
        }
    }
    if (r.Kind == iekMemo) {
        r.Text = in.Text();
        r.Font = in.Font();
        // Before 'C' there was no flag and the formats were always present. There is one 32-bit
        // index for each UTF-16 unit, so a text of 5 units is followed by 20 bytes. The number of
        // indexes is not stored, which is why the text must come back with the same number of
        // units.
        const bool hasFormats = version >= 'C' ? in.Bool() : true;
        r.CharFormats.clear();
        r.FormatList.clear();
        if (hasFormats)
            for (size_t i = 0; i < r.Text.size(); ++i) r.CharFormats.push_back(in.I32());
        // This count is stored even when the memo has no format indexes; the writer then puts 0
        // here.
        const int32_t f = in.Count("character formats");
        for (int32_t i = 0; i < f; ++i) {
            uint8_t b[TIECharFormat::kSize];
            in.Bytes(b, sizeof b);
            TIECharFormat format;
            format.Read(b);
            r.FormatList.push_back(format);
        }
        // Every character names an existing format, or the memo is drawn in
        // its own font.
        const bool valid = std::all_of(r.CharFormats.begin(), r.CharFormats.end(), [&](int32_t i) {
            return i >= 0 && i < static_cast<int32_t>(r.FormatList.size());
        });
        if (!valid) r.CharFormats.clear(), r.FormatList.clear();
        r.SingleFormat = in.Bool();
        r.AutoSize = in.Bool();
        r.LineSpacing = in.I32();
        r.BorderColor = static_cast<TColor>(in.I32());
        r.BorderStyle = static_cast<TPenStyle>(std::min<uint8_t>(in.U8(), psInsideFrame));
        r.TextAlign = in.U8();
        r.FixedHeight = in.I32();
        if (version >= 'I') {
            r.HasBackgroundPicture = in.Bool();
            if (r.HasBackgroundPicture) {
                r.BitmapIdx = in.I32();
                if (version >= 'B') r.BitmapBorder = in.Bool();
            }
        }
        if (version >= 'H')
            for (double& m : r.Margins) m = in.F64();
        if (version >= 'L') r.MemoBrushStyle = static_cast<TBrushStyle>(std::min<uint8_t>(in.U8(), bsDiagCross));
    }
    // Stored for every kind, groups included, so it has to be read before the group's members are.
    r.Editable = version >= 'J' ? in.Bool() : true;
    if (r.Kind == iekRuler) {
        if (version >= '5') {
            r.RulerUnit = static_cast<TIEUnits>(std::min<uint8_t>(in.U8(), ieuNANOMETERS));
            r.RulerType = in.U8();
            if (version >= 'A') r.Font = in.Font();
            else r.Font.reset();
        } else {
            r.Font.reset();
        }
        // Reached by old streams without a ruler font and by newer ones whose font flag is 0. The
        // template's font supplies the other settings, and only height and face are replaced.
        if (!r.Font) {
            r.Font = std::make_unique<TIELogFont>(defaults.Font ? *defaults.Font : TIELogFont{});
            r.Font->Height = 12;
            r.Font->SetFace("Arial");
        }
    }
    if (r.Kind == iekPolyline) {
        r.PolyPoints.clear();
        r.PolyBaseRect = {};
        r.PolyClosed = false;
        if (version >= '8') {
            const int32_t k = in.Count("polyline points");
            for (int32_t i = 0; i < k; ++i) {
                // x is read in a statement of its own, which makes it plain that the stream holds
                // X before Y.
                const int32_t x = in.I32();
                r.PolyPoints.push_back({x, in.I32()});
            }
            r.PolyBaseRect.Left = in.I32(), r.PolyBaseRect.Top = in.I32();
            r.PolyBaseRect.Right = in.I32(), r.PolyBaseRect.Bottom = in.I32();
            if (version >= ';') r.PolyClosed = in.Bool();
        }
    }
    if (r.Kind == iekAngle) {
        if (version >= ':')
            for (TPoint& p : r.AnglePoints) p.X = in.I32(), p.Y = in.I32();
        // Null for versions before 'K' and for a font flag of 0; both cases get the substitute
        // below.
        r.Font = version >= 'K' ? in.Font() : nullptr;
        if (!r.Font) {
            r.Font = std::make_unique<TIELogFont>(defaults.Font ? *defaults.Font : TIELogFont{});
            r.Font->Height = 10;
            r.Font->SetFace("Arial");
        }
    }
    if (r.Kind == iekCustom && version >= 'N' && in.Bool()) {
        const std::string name = in.String();
        std::unique_ptr<TIEVCustomObject> handler = IEMakeCustomObject(name, &owner);
        // The handler's data carry no length: without the class the rest of
        // the block cannot be read.
        if (!handler) Damaged("the object handler class \"" + name + "\" is not registered");
        handler->InitAfterLoad();
        // The handler reads straight from the inflating stream. It must take exactly the bytes its
        // SaveToStream wrote, because the next record begins right behind them.
        handler->LoadFromStream(in.Stream());
        r.Custom = std::move(handler);
    }
    // Text kinds need a font to be drawn; the template's stands in.
    if (!r.Font && (r.Kind == iekText || r.Kind == iekLabelLine || r.Kind == iekCustom || r.Kind == iekMemo) &&
        defaults.Font)
        r.Font = std::make_unique<TIELogFont>(*defaults.Font);
    if (r.Kind == iekGroup) {
        // A group at the top level takes a fresh number, and a nested one uses the number of the
        // group around it. If group 7 holds an object and a group of two more, all three objects
        // get Group 7, so nesting is flattened. nextGroup is shared by reference, which keeps
        // later groups from reusing a number.
        const int32_t own = group != 0 ? group : nextGroup++;
        for (int32_t i = 0; i < groupCount; ++i) ReadRecord(in, version, owner, defaults, out, own, depth + 1, nextGroup);
        return;
    }
    r.Group = group;
    out.records.push_back(std::move(r));
}

}  // namespace

// Looks at the first four bytes and puts the position back, so the caller can still load from the
// same place. A stream shorter than four bytes gives false.
bool IEVIsObjectStream(TStream& stream) {
    const int64_t position = stream.GetPosition();
    char h[4] = {};
    const int64_t n = stream.Read(h, 4);
    stream.SetPosition(position);
    return n == 4 && std::memcmp(h, "IEV", 3) == 0 && h[3] > '0' && h[3] <= kLastVersion;
}

void TVidurErVect::SaveToStreamIEVWhole(TStream& stream) {
    // SaveToStreamIEV takes no parameter for this, so the choice travels in a member. It is reset
    // on both ways out, or a failed save would leave later plain saves writing UTF-8.
    wholeTexts_ = true;
    try {
        SaveToStreamIEV(stream);
    } catch (...) {
        wholeTexts_ = false;
        throw;
    }
    wholeTexts_ = false;
}

void TVidurErVect::SaveToStreamIEV(TStream& stream) {
    // Filled by TWriter::Text while the records are written, so after the call it holds the
    // characters lost in this save alone.
    lostCharacters_.clear();
    // Done before the picture count, the pictures and the records' BitmapIdx are written, so that
    // all three describe the same store.
    PackBitmaps();
    TWriter out(stream);
    const int64_t start = stream.GetPosition();
    out.Bytes("IEV", 3);
    out.U8(static_cast<uint8_t>(kLastVersion));
    // Room for the total length, which is known only at the end and is filled in there.
    out.I32(0);
    out.F64(measureScale_);
    out.I32(static_cast<int32_t>(bitmaps_.size()));
    for (size_t i = 0; i < bitmaps_.size(); ++i) {
        int32_t uses = bitmaps_[i].UseCount;
        // The template is not saved, so its use does not count. A picture used by two objects and
        // the template is stored with 2; one used by the template alone is stored with 0, and no
        // PNG follows it.
        if (template_.BitmapIdx == static_cast<int32_t>(i)) --uses;
        out.I32(uses);
        if (uses <= 0 || !bitmaps_[i].Bitmap) continue;
        TIEBitmap& picture = *bitmaps_[i].Bitmap;
        TIOParamsVals params;
        TIEProgressRec progress;
        TIEMask mask;
        TIEMask* alpha = nullptr;
        if (picture.GetHasAlphaChannel()) {
            // Opacity goes to the PNG writer as a separate mask. It is taken from the original
            // picture, so the conversion of the pixels below does not affect it.
            IECopyBitmapToMask(*picture.GetAlphaChannel(), mask);
            mask.SetFull(false);
            alpha = &mask;
        }
        if (picture.GetPixelFormat() != ie24RGB && picture.GetPixelFormat() != ie8g && picture.GetPixelFormat() != ie1g &&
            picture.GetPixelFormat() != ie8p) {
            TIEBitmap converted;
            converted.Assign(picture);
            converted.ConvertToPixelFormat(ie24RGB);
            IEWritePNGStream(stream, converted, params, alpha, progress);
        } else {
            IEWritePNGStream(stream, picture, params, alpha, progress);
        }
    }
    {
        // The compressor lives in a scope of its own, so it is destroyed before the end position
        // is taken below and the length covers its last output.
        TZCompressionStream z(stream, 2);
        TWriter zw(z);
        // Members of a group follow a group record placed where the first
        // of them stands in the z-order.
        std::vector<std::vector<hobj>> items;
        std::vector<int32_t> written;
        for (hobj h : zOrder_) {
            const int32_t g = objects_[static_cast<size_t>(h)]->Group;
            if (g == 0) {
                items.push_back({h});
                continue;
            }
            // Later members of a group already collected are skipped. With the z-order A, B (group
            // 5), C, D (group 5), the items are {A}, {B, D} and {C}.
            if (std::find(written.begin(), written.end(), g) != written.end()) continue;
            written.push_back(g);
            std::vector<hobj> members;
            for (hobj m : zOrder_)
                if (objects_[static_cast<size_t>(m)]->Group == g) members.push_back(m);
            items.push_back(std::move(members));
        }
        // Writes one record in the layout of version 'P'. Every field here has its place in
        // ReadRecord, and the order and conditions of the two must stay alike. groupCount is
        // stored for a group record only.
        auto writeRecord = [&](const TIEVObjRecord& r, hobj handle, int32_t groupCount) {
            zw.I32(handle);
            zw.I32(r.X1), zw.I32(r.Y1), zw.I32(r.X2), zw.I32(r.Y2);
            zw.U8(r.Kind);
            zw.U8(r.AspectRatio);
            zw.U8(r.SoftShadow.Enabled);
            zw.F64(r.SoftShadow.Radius);
            zw.I32(r.SoftShadow.OffsetX), zw.I32(r.SoftShadow.OffsetY);
            zw.I32(r.SoftShadow.Intensity);
            // The colour goes out as blue, green, red.
            const uint8_t c[3] = {r.SoftShadow.ShadowColor.b, r.SoftShadow.ShadowColor.g, r.SoftShadow.ShadowColor.r};
            zw.Bytes(c, 3);
            zw.String(r.Name);
            zw.I32(r.Tag);
            zw.I32(static_cast<int32_t>(r.PenColor)), zw.U8(r.PenStyle), zw.I32(r.PenWidth);
            zw.I32(static_cast<int32_t>(r.BrushColor)), zw.U8(r.BrushStyle);
            zw.U8(r.Style);
            zw.I32(r.Transparency);
            zw.U8(r.Marker);
            zw.I32(static_cast<int32_t>(r.UserData.size()));
            zw.Bytes(r.UserData.data(), static_cast<int64_t>(r.UserData.size()));
            if (r.Kind == iekGroup) zw.I32(groupCount);
            if (r.Kind == iekLabelLine) {
                zw.I32(static_cast<int32_t>(r.LabelBrushColor)), zw.U8(r.LabelBrushStyle), zw.U8(r.LabelPosition);
                zw.U8(r.LabelBorder);
            }
            if (r.Kind == iekLine || r.Kind == iekLabelLine) {
                zw.U8(r.BeginShape), zw.U8(r.EndShape), zw.I32(r.ShapeWidth), zw.I32(r.ShapeHeight);
            }
            if (r.Kind == iekArc) zw.F64(r.ArcStartAngle), zw.F64(r.ArcEndAngle);
            if (r.Kind == iekBitmap) {
                zw.I32(r.BitmapIdx), zw.U8(r.BitmapBorder);
                zw.Text(r.Text, wholeTexts_, lostCharacters_);
            }
            if (r.Kind == iekText || r.Kind == iekLabelLine || r.Kind == iekCustom) {
                zw.U8(r.TextAlign), zw.U8(r.AutoSize);
                zw.Text(r.Text, wholeTexts_, lostCharacters_);
                zw.Font(r.Font.get());
                zw.I32(static_cast<int32_t>(r.CurvePoints.size()));
                for (const TIEVDoublePoint& p : r.CurvePoints) zw.F64(p.X), zw.F64(p.Y);
                if (!r.CurvePoints.empty()) zw.I32(r.CharAngle);
            }
            if (r.Kind == iekMemo) {
                zw.Text(r.Text, wholeTexts_, lostCharacters_);
                zw.Font(r.Font.get());
                // Indexes are stored only if there is exactly one for each unit of the text,
                // because the reader takes their number from the text's length. Otherwise the memo
                // is saved without formats and with a format count of 0.
                const bool hasFormats = !r.CharFormats.empty() && r.CharFormats.size() == r.Text.size();
                zw.U8(hasFormats);
                if (hasFormats)
                    for (int32_t i : r.CharFormats) zw.I32(i);
                zw.I32(hasFormats ? static_cast<int32_t>(r.FormatList.size()) : 0);
                if (hasFormats)
                    for (const TIECharFormat& f : r.FormatList) {
                        uint8_t b[TIECharFormat::kSize];
                        f.Write(b);
                        zw.Bytes(b, sizeof b);
                    }
                zw.U8(r.SingleFormat), zw.U8(r.AutoSize);
                zw.I32(r.LineSpacing), zw.I32(static_cast<int32_t>(r.BorderColor)), zw.U8(r.BorderStyle);
                zw.U8(r.TextAlign);
                zw.I32(r.FixedHeight);
                zw.U8(r.HasBackgroundPicture);
                if (r.HasBackgroundPicture) zw.I32(r.BitmapIdx), zw.U8(r.BitmapBorder);
                for (double m : r.Margins) zw.F64(m);
                zw.U8(r.MemoBrushStyle);
            }
            zw.U8(r.Editable);
            if (r.Kind == iekRuler) {
                zw.U8(r.RulerUnit), zw.U8(r.RulerType);
                zw.Font(r.Font.get());
            }
            if (r.Kind == iekPolyline) {
                zw.I32(static_cast<int32_t>(r.PolyPoints.size()));
                for (const TPoint& p : r.PolyPoints) zw.I32(p.X), zw.I32(p.Y);
                zw.I32(r.PolyBaseRect.Left), zw.I32(r.PolyBaseRect.Top), zw.I32(r.PolyBaseRect.Right);
                zw.I32(r.PolyBaseRect.Bottom);
                zw.U8(r.PolyClosed);
            }
            if (r.Kind == iekAngle) {
                for (const TPoint& p : r.AnglePoints) zw.I32(p.X), zw.I32(p.Y);
                zw.Font(r.Font.get());
            }
            if (r.Kind == iekCustom) {
                // An empty name stores a 0 flag and no handler data. The object then loads as a
                // custom object without a handler, where a name unknown to the reader would refuse
                // the whole stream.
                const std::string name = r.Custom ? IECustomObjectClassName(*r.Custom) : std::string();
                zw.U8(!name.empty());
                if (!name.empty()) {
                    zw.String(name);
                    r.Custom->SaveToStream(z);
                }
            }
        };
        // Counts top-level items, not objects: a group of three is one item here, and its own
        // record holds the 3.
        zw.I32(static_cast<int32_t>(items.size()));
        for (const std::vector<hobj>& item : items) {
            // The second test keeps a group that has a single member; without it that object would
            // load with Group 0.
            if (item.size() > 1 || objects_[static_cast<size_t>(item[0])]->Group != 0) {
                TIEVObjRecord group;
                group.Kind = iekGroup;
                const TIEVObjRecord& first = *objects_[static_cast<size_t>(item[0])];
                group.X1 = first.X1, group.Y1 = first.Y1, group.X2 = first.X2, group.Y2 = first.Y2;
                // A group has no handle, so -1 stands in its place. Its members follow directly as
                // ordinary records.
                writeRecord(group, -1, static_cast<int32_t>(item.size()));
            }
            for (hobj h : item) writeRecord(*objects_[static_cast<size_t>(h)], h, 0);
        }
    }
    const int64_t end = stream.GetPosition();
    stream.SetPosition(start + 4);
    // The length counts from the "IEV" mark, not from the start of the stream. Saved from position
    // 100 to 350, the value 250 is written at position 104. The position is then put back to the
    // end, so the caller can go on writing behind the objects.
    TWriter(stream).I32(static_cast<int32_t>(end - start));
    stream.SetPosition(end);
}

// Works in two stages: everything is read into loaded, then the layer is emptied and filled from
// it. A wrong mark or version returns false, while damage found later throws; in both cases the
// objects are still untouched.
bool TVidurErVect::LoadObjectsIEV(TStream& stream) {
    // The objects, their texts and their pictures are what the stream's
    // bytes back.
    const TWorkBudgetScope budget(std::string(), stream.Remaining());
    char header[4] = {};
    if (stream.Read(header, 4) != 4 || std::memcmp(header, "IEV", 3) != 0 || header[3] < '1' ||
        header[3] > kLastVersion) {
        return false;
    }
    const char version = header[3];
    TReader in(stream);
    TLoaded loaded;
    in.I32();  // total length, not needed
    // Version '1' stored the scale as a 32-bit integer, and later versions store a double.
    loaded.scale = version == '1' ? static_cast<double>(in.I32()) : in.F64();
    const int32_t n = in.I32();
    // Each picture takes at least the 4 bytes of its use count, so a count of 1000 needs 4000
    // bytes left. The product is formed in 64 bits so that a large count cannot overflow.
    if (n < 0 || static_cast<int64_t>(n) * 4 > stream.Remaining()) Damaged("the picture count is impossible");
    for (int32_t i = 0; i < n; ++i) {
        const int32_t uses = in.I32();
        if (uses <= 0) {
            // The empty place keeps the numbering, because records refer to pictures by position.
            loaded.pictures.push_back(nullptr);
            continue;
        }
        auto picture = std::make_unique<TIEBitmap>();
        TIOParamsVals params;
        TIEProgressRec progress;
        bool aborted = false;
        progress.AbortFlag = &aborted;
        if (version <= '2') {
            IEReadBMPStream(stream, *picture, 0, params, progress, false, false, false);
        } else {
            std::string failure;
            if (!IEIsPNGStream(stream)) Damaged("picture " + std::to_string(i) + " is not a PNG image");
            IEReadPNGStream(stream, *picture, params, false, progress, &failure);
            if (!failure.empty()) Damaged("picture " + std::to_string(i) + ": " + failure);
        }
        if (aborted || picture->IsEmpty()) Damaged("picture " + std::to_string(i) + " cannot be read");
        // In versions '7' to '<' the opacity follows each picture as a zlib block of its own,
        // behind a length.
        if (version >= '7' && version <= '<') {
            const int32_t length = in.I32();
            if (length < 0 || length > stream.Remaining()) Damaged("an alpha block has an impossible length");
            std::vector<uint8_t> packed(static_cast<size_t>(length));
            in.Bytes(packed.data(), length);
            // Rows in the block are padded to a multiple of 4 bytes: a width of 5 takes 8.
            const int32_t w = picture->GetWidth(), h = picture->GetHeight(), row = (w + 3) / 4 * 4;
            // Only the picture's rows are inflated, whatever the block packs
            // beyond them.
            std::vector<uint8_t> alpha(static_cast<size_t>(row) * static_cast<size_t>(h));
            TMemoryStream source(std::move(packed));
            TZDecompressionStream inflater(source);
            if (inflater.Read(alpha.data(), static_cast<int64_t>(alpha.size())) < static_cast<int64_t>(alpha.size()))
                Damaged("an alpha block is too short");
            TIEBitmap* plane = picture->GetAlphaChannel();
            // The first row of the block goes to the highest scanline. With a height of 3, row 0
            // goes to scanline 2 and row 2 to scanline 0. Only w bytes are copied, which leaves
            // out the padding.
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(plane->GetScanline(h - 1 - y), alpha.data() + static_cast<size_t>(row) * y, static_cast<size_t>(w));
            picture->SetFullOpacity(false);
        }
        loaded.pictures.push_back(std::move(picture));
    }
    {
        TZDecompressionStream z(stream);
        TReader zin(z);
        const int32_t m = zin.I32();
        if (m < 0) Damaged("the object count is negative");
        // Numbering goes on from the layer's own counter but in a local copy. A block that fails
        // halfway therefore leaves nextGroup_ as it was.
        int32_t nextGroup = nextGroup_;
        for (int32_t i = 0; i < m; ++i) ReadRecord(zin, version, *this, template_, loaded, 0, 0, nextGroup);
        // The block must end with its check value intact.
        uint8_t extra = 0;
        // Asking for one more byte makes the inflater run on to the end of its block. No byte and
        // no proper end means that the block was cut off.
        if (z.Read(&extra, 1) == 0 && !z.Ended()) Damaged("the object block is incomplete");
        nextGroup_ = nextGroup;
    }

    // Everything is read: the layer takes it.
    const bool share = ShareBitmaps;
    ShareBitmaps = true;
    std::unique_ptr<TIEBitmap> templatePicture;
    // The template's index points into the old store, which is cleared below. Its picture is
    // copied first, and given back once the new store is in place.
    if (TIEBitmap* b = GetBitmap(template_.BitmapIdx)) {
        templatePicture = std::make_unique<TIEBitmap>();
        templatePicture->Assign(*b);
    }
    SetObjBitmap(hobjNew, nullptr);
    const bool autoUndo = ObjAutoUndo;
    // Undo recording is switched off just for the removal, then gets the user's setting back.
    ObjAutoUndo = false;
    RemoveAllObjects();
    ObjAutoUndo = autoUndo;
    measureScale_ = loaded.scale;
    // Computed again now that the loaded scale has replaced the old one.
    ComputeUnitFactors(unitFX_, unitFY_, mUnit_);
    bitmaps_.clear();
    // Uses start at 0 instead of the stored numbers, so that the count comes from the objects
    // really added.
    for (auto& picture : loaded.pictures) bitmaps_.push_back({std::move(picture), 0});
    for (TIEVObjRecord& r : loaded.records) {
        const int32_t index = r.BitmapIdx;
        const bool usesPicture = r.Kind == iekBitmap || (r.Kind == iekMemo && r.HasBackgroundPicture);
        // An index outside the store, or one to an empty entry, becomes -1, and so does the index
        // of a kind that shows no picture.
        r.BitmapIdx = usesPicture && GetBitmap(index) ? index : -1;
        const int32_t group = r.Group;
        const hobj h = AddObjectFromRecord(r);
        // The number given by ReadRecord is set on the object in the layer after it has been
        // added.
        objects_[static_cast<size_t>(h)]->Group = group;
        if (r.Custom) {
            // The handler read its data on loading; the copy keeps them.
            objects_[static_cast<size_t>(h)]->Custom->Record = objects_[static_cast<size_t>(h)].get();
        }
    }
    for (TBitmapEntry& e : bitmaps_)
        if (e.UseCount <= 0) e = {};
    ShareBitmaps = share;
    if (templatePicture) SetObjBitmap(hobjNew, templatePicture.get());
    DoVectorialChanged();
    Update();
    return true;
}
