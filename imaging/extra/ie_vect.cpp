// The vector layer's object store: records and their defaults, the bitmap
// store, z-order, groups, selection, hit testing, copy and paste, merging
// into the image, object undo and the change protocol.
#include "imaging/extra/ie_vect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "imaging/core/ie_dib_exchange.h"
#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_proc.h"
#include "imaging/core/ie_resample.h"
#include "imaging/io/ie_ico_write.h"
#include "platform/errors.h"
#include "platform/mathutil.h"
#include "platform/ui/dialogs.h"
#include "platform/work_budget.h"

// ---------------------------------------------------------------- font and format records

std::string TIELogFont::Face() const {
    // The scan also stops at the end of the array, so a field filled to its last byte without a
    // NUL gives its whole content instead of reading past it.
    size_t n = 0;
    while (n < FaceName.size() && FaceName[n] != 0) ++n;
    return std::string(FaceName.data(), n);
}

// Cuts a name that is too long to one byte less than the field. The field is cleared first, so the
// last byte stays NUL and nothing of a longer former name is left behind the new one.
void TIELogFont::SetFace(const std::string& face) {
    FaceName.fill(0);
    std::memcpy(FaceName.data(), face.data(), std::min<size_t>(face.size(), FaceName.size() - 1));
}

namespace {

// Stores the value little-endian whatever the host's byte order: 258 becomes 02 01 00 00. Going
// through the unsigned type keeps the shifts well defined for negative values, so -1 becomes four
// FF bytes.
void Put32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u), p[1] = static_cast<uint8_t>(u >> 8), p[2] = static_cast<uint8_t>(u >> 16),
    p[3] = static_cast<uint8_t>(u >> 24);
}
// Each byte is widened to 32 unsigned bits before its shift. A plain uint8_t would be promoted to
// int, and the top byte shifted by 24 could then run into the sign bit.
int32_t Get32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

}  // namespace

// Lays the font out in 60 bytes: five 32-bit numbers at 0 to 19, eight single bytes at 20 to 27,
// the face name at 28 to 59. Read uses the same offsets, so the two have to change together.
void TIELogFont::Write(uint8_t out[kSize]) const {
    Put32(out, Height), Put32(out + 4, Width), Put32(out + 8, Escapement), Put32(out + 12, Orientation);
    Put32(out + 16, Weight);
    const uint8_t bytes[8] = {Italic, Underline, StrikeOut, CharSet, OutPrecision, ClipPrecision, Quality,
                              PitchAndFamily};
    std::memcpy(out + 20, bytes, 8);
    std::memcpy(out + 28, FaceName.data(), 32);
}

void TIELogFont::Read(const uint8_t in[kSize]) {
    Height = Get32(in), Width = Get32(in + 4), Escapement = Get32(in + 8), Orientation = Get32(in + 12);
    Weight = Get32(in + 16);
    Italic = in[20], Underline = in[21], StrikeOut = in[22], CharSet = in[23];
    OutPrecision = in[24], ClipPrecision = in[25], Quality = in[26], PitchAndFamily = in[27];
    std::memcpy(FaceName.data(), in + 28, 32);
    // The incoming 32 bytes may hold no NUL at all; forcing the last one restores the terminated
    // name that SetFace also leaves.
    FaceName[31] = 0;
}

TCanvasFont TIELogFont::ToCanvasFont(uint32_t color) const {
    TCanvasFont font;
    const std::string face = Face();
    // A record without a face keeps the name a fresh TCanvasFont starts with.
    if (!face.empty()) font.Name = face;
    font.Height = Height;
    // The canvas font knows only bold or not, so weights are split at 600: 500 turns into regular,
    // 650 into bold. Converting back gives 400 or 700, so a weight in between does not survive a
    // round trip.
    font.Bold = Weight >= 600;
    font.Italic = Italic != 0, font.Underline = Underline != 0, font.StrikeOut = StrikeOut != 0;
    font.Color = color;
    return font;
}

// The colour is not carried over because the record has no field for it. A caller that needs it
// has to keep it elsewhere, as SetObjFont does with the object's PenColor.
TIELogFont TIELogFont::FromCanvasFont(const TCanvasFont& font) {
    TIELogFont result;
    result.Height = font.Height;
    result.Weight = font.Bold ? 700 : 400;
    result.Italic = font.Italic, result.Underline = font.Underline, result.StrikeOut = font.StrikeOut;
    result.SetFace(font.Name);
    return result;
}

// Compares everything except RefCount, so two entries that look alike match however often each is
// used.
bool TIECharFormat::SameFormat(const TIECharFormat& o) const {
    return FontName == o.FontName && FontHeight == o.FontHeight && FontStyle == o.FontStyle &&
           FontColor == o.FontColor && BackColor == o.BackColor && BrushStyle == o.BrushStyle && Align == o.Align;
}

// Packs the format into a block of fixed size. It is zeroed first, so the bytes behind a short
// name and the gaps between fields, such as 265 to 267, come out the same for equal formats. Read
// mirrors these offsets.
void TIECharFormat::Write(uint8_t out[kSize]) const {
    std::memset(out, 0, kSize);
    Put32(out, RefCount);
    // The length must fit the single byte at offset 4, and 255 characters from offset 5 end at
    // 259, just before the height at 260. Longer names are cut.
    const size_t n = std::min<size_t>(FontName.size(), 255);
    out[4] = static_cast<uint8_t>(n);
    std::memcpy(out + 5, FontName.data(), n);
    Put32(out + 260, FontHeight);
    out[264] = FontStyle;
    Put32(out + 268, static_cast<int32_t>(FontColor));
    Put32(out + 272, static_cast<int32_t>(BackColor));
    out[276] = BrushStyle;
    out[277] = Align;
}

void TIECharFormat::Read(const uint8_t in[kSize]) {
    RefCount = Get32(in);
    // The length is a byte, so even its largest value, 255, reads no further than offset 259.
    FontName.assign(reinterpret_cast<const char*>(in + 5), in[4]);
    FontHeight = Get32(in + 260);
    FontStyle = in[264];
    FontColor = static_cast<TColor>(Get32(in + 268));
    BackColor = static_cast<TColor>(Get32(in + 272));
    BrushStyle = in[276];
    Align = in[277];
}

// ---------------------------------------------------------------- records

TIEVObjRecord::TIEVObjRecord() = default;
TIEVObjRecord::~TIEVObjRecord() = default;

// Starts from the members' defaults and leaves the work to the assignment, so the deep copies of
// font and custom handler are written only once.
TIEVObjRecord::TIEVObjRecord(const TIEVObjRecord& other) { *this = other; }

// Copies field by field because Font and Custom are owned pointers that each record needs for
// itself. A field added to the record has to be added here as well, or copies made by
// AddObjectFromRecord and CopyObjectTo will not carry it.
TIEVObjRecord& TIEVObjRecord::operator=(const TIEVObjRecord& o) {
    // Without this test a self-assignment would destroy the custom handler in the reset below
    // before it could be cloned.
    if (this == &o) return *this;
    X1 = o.X1, Y1 = o.Y1, X2 = o.X2, Y2 = o.Y2;
    Kind = o.Kind;
    Transparency = o.Transparency;
    UserData = o.UserData;
    AspectRatio = o.AspectRatio;
    BeginShape = o.BeginShape, EndShape = o.EndShape, ShapeWidth = o.ShapeWidth, ShapeHeight = o.ShapeHeight;
    LabelBrushColor = o.LabelBrushColor, LabelBrushStyle = o.LabelBrushStyle, LabelPosition = o.LabelPosition;
    LabelBorder = o.LabelBorder, LabelBox = o.LabelBox;
    PenColor = o.PenColor, PenStyle = o.PenStyle, PenWidth = o.PenWidth;
    BrushColor = o.BrushColor, BrushStyle = o.BrushStyle;
    Marker = o.Marker;
    ArcStartAngle = o.ArcStartAngle, ArcEndAngle = o.ArcEndAngle;
    BitmapIdx = o.BitmapIdx, BitmapBorder = o.BitmapBorder;
    Text = o.Text;
    Font = o.Font ? std::make_unique<TIELogFont>(*o.Font) : nullptr;
    TextAlign = o.TextAlign, AutoSize = o.AutoSize, SingleFormat = o.SingleFormat;
    CurvePoints = o.CurvePoints, CharAngle = o.CharAngle, Editable = o.Editable;
    CharFormats = o.CharFormats, FormatList = o.FormatList;
    LineSpacing = o.LineSpacing, BorderColor = o.BorderColor, BorderStyle = o.BorderStyle;
    FixedHeight = o.FixedHeight, HasBackgroundPicture = o.HasBackgroundPicture;
    std::copy(o.Margins, o.Margins + 4, Margins);
    MemoBrushStyle = o.MemoBrushStyle;
    Name = o.Name, Tag = o.Tag, Style = o.Style;
    RulerUnit = o.RulerUnit, RulerType = o.RulerType;
    PolyPoints = o.PolyPoints, PolyBaseRect = o.PolyBaseRect, PolyClosed = o.PolyClosed;
    ViewPoints = o.ViewPoints;
    std::copy(o.AnglePoints, o.AnglePoints + 3, AnglePoints);
    DragStartRect = o.DragStartRect, DrawnExtent = o.DrawnExtent, DrawnPenWidth = o.DrawnPenWidth;
    SoftShadow = o.SoftShadow;
    Custom.reset();
    if (o.Custom) {
        Custom = o.Custom->Clone();
        // The clone has to point at the record that now owns it. Its Owner and handle are not set
        // here; AddObjectFromRecord does that once the record has a place in a layer.
        Custom->Record = this;
    }
    Group = o.Group;
    return *this;
}

// ---------------------------------------------------------------- custom handler registry

namespace {

// Ties a registered name to its maker and to the runtime type name of what the maker builds, so
// that a class can be looked up from either side.
struct TCustomClass {
    std::string Name;
    TIEVCustomObjectMaker Maker;
    std::string TypeName;
};
// A local static is built on first use, so classes can also be registered while other static
// objects are still being constructed.
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
// Callers hold RegistryMutex for as long as they use the returned reference; the function itself
// takes no lock.
std::vector<TCustomClass>& Registry() {
    static std::vector<TCustomClass> r;
    return r;
}

}  // namespace

// Registers a maker under a name, replacing an earlier entry of that name. One object is built and
// thrown away to learn its type, so a maker has to cope with a null owner.
void IERegisterCustomObjectClass(const std::string& name, TIEVCustomObjectMaker maker) {
    std::string typeName;
    if (maker) {
        // The maker runs before the lock is taken. The mutex is not recursive, so a maker that
        // itself used the registry would otherwise block forever.
        auto probe = maker(nullptr);
        if (probe) {
            // Applied to a reference to the object, typeid gives the type actually made rather
            // than the type of the pointer that holds it.
            const TIEVCustomObject& object = *probe;
            typeName = typeid(object).name();
        }
    }
    std::lock_guard lock(RegistryMutex());
    auto& r = Registry();
    std::erase_if(r, [&](const TCustomClass& c) { return c.Name == name; });
    r.push_back({name, std::move(maker), typeName});
}

void IEUnregisterCustomObjectClass(const std::string& name) {
    std::lock_guard lock(RegistryMutex());
    std::erase_if(Registry(), [&](const TCustomClass& c) { return c.Name == name; });
}

// Finds the name by exact runtime type. If several names were registered for one type the earliest
// entry wins; an unregistered type gives an empty string.
std::string IECustomObjectClassName(const TIEVCustomObject& object) {
    const std::string typeName = typeid(object).name();
    std::lock_guard lock(RegistryMutex());
    for (const TCustomClass& c : Registry())
        if (c.TypeName == typeName) return c.Name;
    return {};
}

// Copies the maker while holding the lock and calls it after the lock is released, so the maker is
// free to use the registry. An unknown name gives null.
std::unique_ptr<TIEVCustomObject> IEMakeCustomObject(const std::string& name, TVidurErVect* owner) {
    TIEVCustomObjectMaker maker;
    {
        std::lock_guard lock(RegistryMutex());
        for (const TCustomClass& c : Registry())
            if (c.Name == name) maker = c.Maker;
    }
    return maker ? maker(owner) : nullptr;
}

const char* const kIEVClipboardFormatName = "VIDURER VECT";
std::string IEVClipboardMime() { return ClipboardFormatMime(kIEVClipboardFormatName); }

// ---------------------------------------------------------------- construction

namespace {

// The default picture of a new bitmap object: a red disc with a white cross
// on white, 64 x 64, 24 bits.
std::unique_ptr<TIEBitmap> DefaultPicture() {
    auto bitmap = std::make_unique<TIEBitmap>(64, 64, ie24RGB);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            // With 64 pixels the centre lies between pixels 31 and 32, so 31.5 makes the picture
            // symmetrical.
            const double dx = x - 31.5, dy = y - 31.5, r = std::sqrt(dx * dx + dy * dy);
            TRGB c{255, 255, 255};
            if (r < 28) {
                c = TRGB{0, 0, 220};  // blue, green, red
                // These grow with the distance from the two diagonals, so the cross has slanted
                // arms, cut off at radius 18. Pixel (31, 31) has a = 0 and r about 0.7 and is
                // white; pixel (41, 31) has a = 10 and b = 9 and stays red.
                const double a = std::fabs(dx - dy), b = std::fabs(dx + dy);
                if ((a < 6 || b < 6) && r < 18) c = TRGB{255, 255, 255};
            }
            bitmap->SetPixelTRGB(x, y, c);
        }
    return bitmap;
}

}  // namespace

TVidurErVect::TVidurErVect(TComponent* owner) : TVidurErView(owner) {
    MeasureHintFont.Bold = true;
    MeasureHintFont.Color = 0;
    TIELogFont font = TIELogFont::FromCanvasFont(TCanvasFont{});
    font.SetFace("Arial");
    // The template needs a font of its own because GetObjFont falls back on it for objects that
    // have none.
    template_.Font = std::make_unique<TIELogFont>(font);
    template_.PenColor = TCanvasFont{}.Color;
    // The template counts as one user of this picture, like an object would. That is why
    // RemoveAllObjects and PackBitmaps have to look after its index too.
    template_.BitmapIdx = StoreBitmap(DefaultPicture());
    InstallInteraction();
    quickTimer_ = new TTimer(this);
    quickTimer_->SetEnabled(false);
    quickTimer_->SetInterval(50);
    quickTimer_->OnTimer = [this](TComponent*) { QuickDrawingTick(); };
}

TVidurErVect::~TVidurErVect() = default;

// ---------------------------------------------------------------- the store

TIEVObjRecord* TVidurErVect::GetObjRecord(hobj handle) {
    // hobjNew stands for the template that AddNewObject copies, so setters called with it change
    // the defaults of later objects.
    if (handle == hobjNew) return &template_;
    if (handle == hobjLast) return objects_.empty() ? nullptr : objects_.back().get();
    if (handle < 0 || handle >= static_cast<hobj>(objects_.size())) return nullptr;
    // Records are held by pointer, so the address returned here stays good when more objects are
    // added. A removed object's handle still finds its emptied record; whether the object is alive
    // shows in the z-order.
    return objects_[static_cast<size_t>(handle)].get();
}

namespace {

// Turns a handle without a record into an exception, so the property methods can go on with a
// plain reference.
TIEVObjRecord& Need(TIEVObjRecord* record) {
    if (!record) throw Exception("No object has this handle");
    return *record;
}

}  // namespace

// Brings the corners into ascending order, so X1 = 50, X2 = 10 becomes 10 and 50. Kinds for which
// KeepsPointOrder holds are left alone, and code that reads their rectangle has to expect either
// order.
void TVidurErVect::OrderRect(TIEVObjRecord& r) {
    if (r.KeepsPointOrder()) return;
    if (r.X1 > r.X2) std::swap(r.X1, r.X2);
    if (r.Y1 > r.Y2) std::swap(r.Y1, r.Y2);
}

// Appends a copy of the record and makes it fit this layer. The handle is the index in objects_,
// and the new object goes on top of the z-order. No change event is sent and nothing is redrawn;
// that is up to the caller.
hobj TVidurErVect::AddObjectFromRecord(const TIEVObjRecord& source) {
    const hobj handle = static_cast<hobj>(objects_.size());
    auto copy = std::make_unique<TIEVObjRecord>(source);
    TIEVObjRecord& r = *copy;
    // The copied index is not yet counted as a use. Left in place, it would make SetObjBitmapIdx
    // below release a use that this record never took.
    r.BitmapIdx = -1;
    r.ViewPoints.clear();
    // The copy joins no group, even when its source belongs to one.
    r.Group = 0;
    objects_.push_back(std::move(copy));
    zOrder_.push_back(handle);
    if (r.Custom) {
        r.Custom->Owner = this;
        r.Custom->Record = &r;
        r.Custom->SetHandle(handle);
    }
    // The source's index is looked up in this layer's own store, so a record from another layer
    // has to arrive with -1, as CopyObjectTo passes it. Kinds that show no picture end up with -1.
    if (r.Kind == iekBitmap || (r.Kind == iekMemo && r.HasBackgroundPicture)) SetObjBitmapIdx(handle, source.BitmapIdx);
    if (r.Kind != iekText && r.Kind != iekLabelLine && r.Kind != iekCustom && r.Kind != iekMemo) r.CurvePoints.clear();
    if (r.Kind != iekMemo) r.CharFormats.clear(), r.FormatList.clear();
    // Formats are given one per unit of text. If the counts differ the assignment means nothing
    // any more, so both lists are dropped and the text is kept.
    if (r.Kind == iekMemo && r.CharFormats.size() != r.Text.size()) r.CharFormats.clear(), r.FormatList.clear();
    OrderRect(r);
    if (r.Kind != iekPolyline) {
        r.PolyPoints.clear();
        r.PolyBaseRect = {};
        r.PolyClosed = false;
    }
    return handle;
}

// Builds the object from the template, with the given kind and rectangle in place of the
// template's, then announces the change and redraws.
hobj TVidurErVect::AddNewObject(TIEVKind kind, const TRect& rect) {
    TIEVObjRecord record = template_;
    record.Kind = kind;
    record.X1 = rect.Left, record.Y1 = rect.Top, record.X2 = rect.Right, record.Y2 = rect.Bottom;
    // A ruler whose template font has height 0 gets 12 instead; any other height is kept.
    if (kind == iekRuler && record.Font) record.Font->Height = record.Font->Height ? record.Font->Height : 12;
    const hobj handle = AddObjectFromRecord(record);
    if (record.Custom == nullptr && kind == iekCustom) objects_.back()->Custom.reset();
    DoVectorialChanged();
    Update();
    return handle;
}

void TVidurErVect::RemoveObject(hobj handle) {
    // Resolved to a real index first, because the z-order and the selection hold only such
    // indexes. It means the last slot, so if that object is already gone the call ends at the
    // z-order test below.
    if (handle == hobjLast) handle = objects_.empty() ? hobjNone : static_cast<hobj>(objects_.size()) - 1;
    TIEVObjRecord* r = GetObjRecord(handle);
    if (!r || handle < 0) return;
    auto it = std::find(zOrder_.begin(), zOrder_.end(), handle);
    if (it == zOrder_.end()) return;  // already removed
    // Editing ends while the record is still whole, before its contents are wiped.
    if (EditingObject == handle) CancelInteraction();
    // The use has to be given back before the record is overwritten, otherwise the index is lost
    // and the picture would stay in the store.
    if (r->BitmapIdx >= 0) ReleaseBitmap(r->BitmapIdx);
    r->BitmapIdx = -1;
    zOrder_.erase(it);
    // Remembered before the handle is erased, so that selection listeners hear of the removal only
    // if it really changed the selection.
    const bool wasSelected = IsSelObject(handle);
    std::erase(selection_, handle);
    // The handle stays taken (handles are array indexes); the record is
    // emptied and no longer drawn, saved or hit.
    TIEVObjRecord empty;
    empty.Kind = iekGroup;
    empty.Style = 0;
    *r = empty;
    if (wasSelected) NotifySelect();
    DoVectorialChanged();
    Update();
}

void TVidurErVect::RemoveAllObjects() {
    CancelInteraction();
    // The snapshot has to be taken while the objects still exist.
    if (ObjAutoUndo) SaveObjUndo();
    std::unique_ptr<TIEBitmap> templatePicture;
    // The template outlives the objects but keeps its picture in the same store, so the picture is
    // copied out before the store is cleared and put back afterwards. Its index may change in the
    // process.
    if (TIEBitmap* b = GetBitmap(template_.BitmapIdx)) {
        templatePicture = std::make_unique<TIEBitmap>();
        templatePicture->Assign(*b);
    }
    // With the array empty, numbering starts again at 0, so handles kept from before must not be
    // used any more.
    objects_.clear();
    zOrder_.clear();
    const bool hadSelection = !selection_.empty();
    selection_.clear();
    bitmaps_.clear();
    template_.BitmapIdx = templatePicture ? StoreBitmap(std::move(templatePicture)) : -1;
    if (hadSelection) NotifySelect();
    DoVectorialChanged();
    Update();
}

hobj TVidurErVect::GetObjFromIndex(int32_t index) const {
    // The index is a position in the z-order, with 0 at the back. It differs from the handle as
    // soon as objects are removed or restacked.
    if (index < 0 || index >= static_cast<int32_t>(zOrder_.size())) return hobjNone;
    return zOrder_[static_cast<size_t>(index)];
}

int32_t TVidurErVect::GetIndexFromObj(hobj handle) const {
    // In an empty layer this gives -1, which is never in the z-order, so the result is -1 as for a
    // removed object.
    if (handle == hobjLast) handle = static_cast<hobj>(objects_.size()) - 1;
    auto it = std::find(zOrder_.begin(), zOrder_.end(), handle);
    return it == zOrder_.end() ? -1 : static_cast<int32_t>(it - zOrder_.begin());
}

void TVidurErVect::GetObjectsExtent(TRect& extent) {
    // Left and top stay 0, so the extent is measured from the origin and objects at negative
    // positions do not widen it to that side.
    extent = {0, 0, 0, 0};
    for (hobj h : zOrder_) {
        const TIEVObjRecord& r = *objects_[static_cast<size_t>(h)];
        const auto edge = [](int32_t a, int32_t b) {
            // Right and bottom lie one past the last coordinate, so an object reaching 99 gives
            // 100. The sum is made in 64 bits because adding 1 to INT32_MAX would overflow.
            return static_cast<int32_t>(std::min<int64_t>(int64_t{std::max(a, b)} + 1, INT32_MAX));
        };
        extent.Right = std::max(extent.Right, edge(r.X1, r.X2));
        extent.Bottom = std::max(extent.Bottom, edge(r.Y1, r.Y2));
    }
}

// ---------------------------------------------------------------- z-order

void TVidurErVect::BringObjectToFront(hobj handle) {
    const int32_t i = GetIndexFromObj(handle);
    if (i < 0) return;
    // Read back from the z-order because the argument may be hobjLast, which must not get into the
    // list.
    const hobj h = zOrder_[static_cast<size_t>(i)];
    zOrder_.erase(zOrder_.begin() + i);
    zOrder_.push_back(h);
    DoVectorialChanged();
    Update();
}

void TVidurErVect::SendObjectToBack(hobj handle) {
    const int32_t i = GetIndexFromObj(handle);
    if (i < 0) return;
    const hobj h = zOrder_[static_cast<size_t>(i)];
    zOrder_.erase(zOrder_.begin() + i);
    zOrder_.insert(zOrder_.begin(), h);
    DoVectorialChanged();
    Update();
}

void TVidurErVect::BringObjectForward(hobj handle) {
    const int32_t i = GetIndexFromObj(handle);
    // The topmost object has nothing to change places with; the call then ends without a change
    // event.
    if (i < 0 || i + 1 >= static_cast<int32_t>(zOrder_.size())) return;
    std::swap(zOrder_[static_cast<size_t>(i)], zOrder_[static_cast<size_t>(i) + 1]);
    DoVectorialChanged();
    Update();
}

void TVidurErVect::SendObjectBackward(hobj handle) {
    const int32_t i = GetIndexFromObj(handle);
    if (i <= 0) return;
    std::swap(zOrder_[static_cast<size_t>(i)], zOrder_[static_cast<size_t>(i) - 1]);
    DoVectorialChanged();
    Update();
}

// ---------------------------------------------------------------- groups

int32_t TVidurErVect::GroupSelectedObjects() {
    // A group needs at least two members. The result 0 is also the value that marks an object as
    // ungrouped.
    if (selection_.size() < 2) return 0;
    int32_t group = 0;
    for (hobj h : selection_) group = std::max(group, objects_[static_cast<size_t>(h)]->Group);
    // Raises the counter past the numbers found in the selection: with nextGroup_ at 3 and a
    // selected object in group 7, the new group is 8 and the counter goes on at 9.
    nextGroup_ = std::max(nextGroup_, group + 1);
    group = nextGroup_++;
    // The new number replaces the old ones, so groups do not nest. Members of a former group that
    // were not selected keep the old number.
    for (hobj h : selection_) objects_[static_cast<size_t>(h)]->Group = group;
    DoVectorialChanged();
    return group;
}

void TVidurErVect::UngroupObjects(hobj handle) {
    TIEVObjRecord* r = GetObjRecord(handle);
    if (!r || r->Group == 0 || handle == hobjNew) return;
    // Copied because the loop below also clears the Group of this very record; comparing against
    // r->Group would then miss the remaining members.
    const int32_t group = r->Group;
    for (auto& o : objects_)
        if (o->Group == group) o->Group = 0;
    DoVectorialChanged();
}

int32_t TVidurErVect::GetObjGroup(hobj handle) { return Need(GetObjRecord(handle)).Group; }

// ---------------------------------------------------------------- pictures

TIEBitmap* TVidurErVect::GetBitmap(int32_t index) {
    // Null stands both for an index outside the store and for a free slot inside it.
    if (index < 0 || index >= static_cast<int32_t>(bitmaps_.size())) return nullptr;
    return bitmaps_[static_cast<size_t>(index)].Bitmap.get();
}

int32_t TVidurErVect::BitmapUseCount(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(bitmaps_.size())) return 0;
    return bitmaps_[static_cast<size_t>(index)].UseCount;
}

// Takes the picture over and returns its index, filling the first free slot before growing the
// list. The entry starts with one use, which belongs to the caller, so the caller does not count
// it again.
int32_t TVidurErVect::StoreBitmap(std::unique_ptr<TIEBitmap> bitmap) {
    for (size_t i = 0; i < bitmaps_.size(); ++i)
        if (!bitmaps_[i].Bitmap) {
            bitmaps_[i] = {std::move(bitmap), 1};
            return static_cast<int32_t>(i);
        }
    bitmaps_.push_back({std::move(bitmap), 1});
    return static_cast<int32_t>(bitmaps_.size()) - 1;
}

// Gives back one use. The last one destroys the picture, but the slot stays in the list, because
// removing it would shift the indexes that other records hold.
void TVidurErVect::ReleaseBitmap(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(bitmaps_.size())) return;
    TBitmapEntry& e = bitmaps_[static_cast<size_t>(index)];
    if (!e.Bitmap) return;
    if (e.UseCount <= 1) e = {};
    else --e.UseCount;
}

// Searches from the newest entry back. The same object is recognised by its address, which spares
// comparing the contents.
int32_t TVidurErVect::FindBitmap(TIEBitmap& bitmap) {
    for (int32_t i = static_cast<int32_t>(bitmaps_.size()) - 1; i >= 0; --i) {
        TIEBitmap* b = bitmaps_[static_cast<size_t>(i)].Bitmap.get();
        if (b && (b == &bitmap || IEBitmapsEqual(*b, bitmap))) return i;
    }
    return -1;
}

void TVidurErVect::SetObjBitmapFromIcon(hobj handle, const std::string& iconName, int32_t width, int32_t height) {
    // Checks the handle before the theme is searched, so a bad one fails without that work.
    Need(GetObjRecord(handle));
    if (width <= 0 || height <= 0) throw Exception("An icon needs a size of at least one pixel");
    TIEBitmap icon;
    // The theme is asked for one size, the larger side: for 32 x 16 it is asked for 32. Whatever
    // comes back in another size is resampled to exactly the size wanted.
    if (!IEThemeIconToBitmap(iconName, icon, std::max(width, height)) || icon.IsEmpty())
        throw Exception("No icon \"" + iconName + "\" was found in the desktop's theme");
    if (icon.GetWidth() == width && icon.GetHeight() == height) {
        SetObjBitmap(handle, &icon);
        return;
    }
    TIEBitmap drawn;
    drawn.Allocate(width, height, ie24RGB);
    IEResample(icon, drawn, rfFastLinear, TIEProgressEvent(), nullptr);
    SetObjBitmap(handle, &drawn);
}

void TVidurErVect::SetObjBitmap(hobj handle, TIEBitmap* bitmap) {
    TIEVObjRecord& r = Need(GetObjRecord(handle));
    const int32_t old = r.BitmapIdx;
    r.BitmapIdx = -1;
    if (bitmap) {
        // With sharing on, an equal picture already in the store gains a use instead of being
        // stored twice. The use is added before the old one is given back, so setting an object's
        // only picture again goes from 1 to 2 to 1 and never frees it.
        const int32_t found = ShareBitmaps ? FindBitmap(*bitmap) : -1;
        if (found >= 0) {
            ++bitmaps_[static_cast<size_t>(found)].UseCount;
            r.BitmapIdx = found;
        } else {
            auto copy = std::make_unique<TIEBitmap>();
            // Copied before the old use is released, since the caller may pass the very picture
            // that this release would destroy.
            copy->Assign(*bitmap);
            ReleaseBitmap(old);  // its slot may be reused by the copy
            r.BitmapIdx = StoreBitmap(std::move(copy));
            if (handle != hobjNew) Update();
            return;
        }
    }
    ReleaseBitmap(old);
    if (handle != hobjNew) Update();
}

void TVidurErVect::SetObjBitmapIdx(hobj handle, int32_t index) {
    TIEVObjRecord& r = Need(GetObjRecord(handle));
    const int32_t old = r.BitmapIdx;
    // Detaches the picture. A negative index is stored as given, while one that points at no
    // picture becomes -1.
    if (index < 0 || !GetBitmap(index)) {
        ReleaseBitmap(old);
        r.BitmapIdx = index < 0 ? index : -1;
        return;
    }
    if (ShareBitmaps) {
        // Counted up before the old use is dropped, so that passing the index the object already
        // has does not free the picture in between.
        ++bitmaps_[static_cast<size_t>(index)].UseCount;
        ReleaseBitmap(old);
        r.BitmapIdx = index;
    } else {
        auto copy = std::make_unique<TIEBitmap>();
        // Without sharing each object gets a picture of its own. The copy comes before the
        // release, which could free the source if both are the same entry.
        copy->Assign(*GetBitmap(index));
        ReleaseBitmap(old);
        r.BitmapIdx = StoreBitmap(std::move(copy));
    }
}

void TVidurErVect::PackBitmaps() {
    // Closes the gaps left by freed pictures and renumbers those who use them. With slots A, free,
    // B the map is 0, -1, 1, so a record holding 2 gets 1. Indexes kept outside the records are
    // out of date afterwards.
    std::vector<int32_t> map(bitmaps_.size(), -1);
    std::vector<TBitmapEntry> packed;
    for (size_t i = 0; i < bitmaps_.size(); ++i)
        if (bitmaps_[i].Bitmap) {
            map[i] = static_cast<int32_t>(packed.size());
            packed.push_back(std::move(bitmaps_[i]));
        }
    bitmaps_ = std::move(packed);
    auto remap = [&](TIEVObjRecord& r) {
        if (r.BitmapIdx >= 0 && r.BitmapIdx < static_cast<int32_t>(map.size())) r.BitmapIdx = map[static_cast<size_t>(r.BitmapIdx)];
    };
    // The template refers to the store just as the objects do and has to follow the move.
    remap(template_);
    for (auto& o : objects_) remap(*o);
}

// ---------------------------------------------------------------- properties

void TVidurErVect::SetObjFont(hobj handle, const TCanvasFont& font) {
    TIEVObjRecord& r = Need(GetObjRecord(handle));
    r.Font = std::make_unique<TIELogFont>(TIELogFont::FromCanvasFont(font));
    // The font record has no colour, so the font's colour becomes the object's pen colour, from
    // which GetObjFont reads it back.
    r.PenColor = font.Color;
    if (handle != hobjNew) Update();
}

TCanvasFont TVidurErVect::GetObjFont(hobj handle) {
    TIEVObjRecord& r = Need(GetObjRecord(handle));
    return (r.Font ? *r.Font : *template_.Font).ToCanvasFont(r.PenColor);
}

// Packs the style into bits: 1 bold, 2 italic, 4 underline, 8 struck out, so bold and underlined
// gives 5. Bold starts at weight 600, the same limit ToCanvasFont uses.
uint8_t TVidurErVect::ObjFontStyle(hobj handle) {
    TIEVObjRecord& r = Need(GetObjRecord(handle));
    if (!r.Font) return 0;
    return static_cast<uint8_t>((r.Font->Weight >= 600 ? 1 : 0) | (r.Font->Italic ? 2 : 0) |
                                (r.Font->Underline ? 4 : 0) | (r.Font->StrikeOut ? 8 : 0));
}

void TVidurErVect::SetObjUserData(hobj handle, std::vector<uint8_t> data) { Need(GetObjRecord(handle)).UserData = std::move(data); }

void TVidurErVect::SetObjRect(hobj handle, const TRect& rect) {
    TIEVObjRecord& r = Need(GetObjRecord(handle));
    r.X1 = rect.Left, r.Y1 = rect.Top, r.X2 = rect.Right, r.Y2 = rect.Bottom;
    // For the template the corners are kept as given and nothing is redrawn, since it is not on
    // show.
    if (handle != hobjNew) {
        OrderRect(r);
        Update();
    }
}

TRect TVidurErVect::GetObjRect(hobj handle) {
    TIEVObjRecord& r = Need(GetObjRecord(handle));
    return {r.X1, r.Y1, r.X2, r.Y2};
}

void TVidurErVect::MoveObject(hobj handle, int32_t dx, int32_t dy) {
    TIEVObjRecord& r = Need(GetObjRecord(handle));
    // Only the coordinates change here; redrawing and the change event are left to the caller.
    // Polyline points need no shift, because they are placed relative to this rectangle.
    r.X1 += dx, r.Y1 += dy, r.X2 += dx, r.Y2 += dy;
    // Angle points are absolute positions and have to move along. A point not placed yet is marked
    // by kIEVUnsetPoint in both coordinates and must keep that mark.
    if (r.Kind == iekAngle)
        for (TPoint& p : r.AnglePoints)
            if (p.X != kIEVUnsetPoint || p.Y != kIEVUnsetPoint) p.X += dx, p.Y += dy;
}

void TVidurErVect::AddPolylinePoint(hobj handle, int32_t x, int32_t y) {
    TIEVObjRecord& r = Need(GetObjRecord(handle));
    // A repeat of the last point is ignored, so no segment of length zero arises.
    if (!r.PolyPoints.empty() && r.PolyPoints.back().X == x && r.PolyPoints.back().Y == y) return;
    // The first point sets the rectangle anew; otherwise the old one would be included in the
    // bounds.
    if (r.PolyPoints.empty()) r.X1 = r.X2 = x, r.Y1 = r.Y2 = y;
    r.PolyPoints.push_back({x, y});
    r.X1 = std::min(r.X1, x), r.Y1 = std::min(r.Y1, y), r.X2 = std::max(r.X2, x), r.Y2 = std::max(r.Y2, y);
    // Makes the base rectangle equal to the object's, so the scale is 1 and the points lie where
    // they were given. Resizing later changes only the object's rectangle.
    r.PolyBaseRect = {r.X1, r.Y1, r.X2, r.Y2};
}

void TVidurErVect::SetPolylinePoints(hobj handle, const std::vector<TPoint>& points, bool closed) {
    TIEVObjRecord& r = Need(GetObjRecord(handle));
    // Emptied first, so that the first point added starts the bounds afresh. Points equal to the
    // one before them are dropped on the way.
    r.PolyPoints.clear();
    for (const TPoint& p : points) AddPolylinePoint(handle, p.X, p.Y);
    r.PolyClosed = closed;
    if (handle != hobjNew) Update();
}

// The stored points stay as they were entered; the object's size relative to their base rectangle
// gives the scale. A base 100 wide in an object 200 wide gives 2. A flat or upright line has a
// side of 0, for which 1 is used instead of dividing by zero.
void TVidurErVect::GetPolylineScale(const TIEVObjRecord& r, double& sx, double& sy) {
    const int32_t fw = r.PolyBaseRect.Right - r.PolyBaseRect.Left, fh = r.PolyBaseRect.Bottom - r.PolyBaseRect.Top;
    sx = fw != 0 ? static_cast<double>(r.X2 - r.X1) / fw : 1.0;
    sy = fh != 0 ? static_cast<double>(r.Y2 - r.Y1) / fh : 1.0;
}

// Fits both rectangles tightly around the points without moving what is seen. With base 0 to 100,
// object 0 to 200 and points at 20 and 60, the points show at 40 and 120. The new base is 20 to 60
// and the object 40 to 120, so the scale is still 2.
void TVidurErVect::RecalcPolylineBounds(TIEVObjRecord& r) {
    if (r.PolyPoints.empty()) return;
    double sx = 1, sy = 1;
    GetPolylineScale(r, sx, sy);
    int32_t l = INT32_MAX, t = INT32_MAX, rt = INT32_MIN, b = INT32_MIN;
    int32_t fl = INT32_MAX, ft = INT32_MAX, fr = INT32_MIN, fb = INT32_MIN;
    for (const TPoint& p : r.PolyPoints) {
        const int32_t x = r.X1 + static_cast<int32_t>(RoundHalfEven((p.X - r.PolyBaseRect.Left) * sx));
        const int32_t y = r.Y1 + static_cast<int32_t>(RoundHalfEven((p.Y - r.PolyBaseRect.Top) * sy));
        l = std::min(l, x), t = std::min(t, y), rt = std::max(rt, x), b = std::max(b, y);
        fl = std::min(fl, p.X), ft = std::min(ft, p.Y), fr = std::max(fr, p.X), fb = std::max(fb, p.Y);
    }
    // Written only after the loop, because every point is converted with the old rectangles.
    r.X1 = l, r.Y1 = t, r.X2 = rt, r.Y2 = b;
    r.PolyBaseRect = {fl, ft, fr, fb};
}

// ---------------------------------------------------------------- selection

void TVidurErVect::NotifySelect() {
    if (OnSelectObject) OnSelectObject(this);
}

void TVidurErVect::SelectObject(hobj handle) {
    if (handle == hobjLast) handle = static_cast<hobj>(objects_.size()) - 1;
    TIEVObjRecord* r = GetObjRecord(handle);
    if (r && handle >= 0 && (r->Style & ievsSelectable)) {
        selection_.push_back(handle);
        // The other members of its group come along.
        if (r->Group != 0)
            for (hobj h : zOrder_)
                if (h != handle && objects_[static_cast<size_t>(h)]->Group == r->Group && !IsSelObject(h) &&
                    (objects_[static_cast<size_t>(h)]->Style & ievsSelectable))
                    selection_.push_back(h);
    }
    // Listeners are told even if the handle was refused and the selection is unchanged.
    NotifySelect();
    Update();
}

bool TVidurErVect::IsSelObject(hobj handle) {
    if (handle == hobjLast) handle = static_cast<hobj>(objects_.size()) - 1;
    return std::find(selection_.begin(), selection_.end(), handle) != selection_.end();
}

void TVidurErVect::UnselObject(hobj handle) {
    if (handle == hobjLast) handle = static_cast<hobj>(objects_.size()) - 1;
    // Only this object leaves the selection; other members of its group stay selected.
    std::erase(selection_, handle);
    NotifySelect();
    Update();
}

void TVidurErVect::UnselAllObjects() {
    selection_.clear();
    NotifySelect();
    Update();
}

void TVidurErVect::SelectAllObjects() {
    selection_.clear();
    for (hobj h : zOrder_)
        if (objects_[static_cast<size_t>(h)]->Style & ievsSelectable) selection_.push_back(h);
    NotifySelect();
    Update();
}

// Adds the objects that lie wholly inside the rectangle to the present selection, either all
// candidates or just the one given. It neither notifies nor redraws, and it does not bring in the
// rest of a group.
void TVidurErVect::SelectInRect(hobj handle, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    auto consider = [&](hobj h) {
        TIEVObjRecord& r = *objects_[static_cast<size_t>(h)];
        int32_t x1 = r.X1, y1 = r.Y1, x2 = r.X2, y2 = r.Y2;
        // Ordered on local copies, since kinds that keep their point order may run from right to
        // left or upwards, and the record itself must not change.
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
        if (x1 >= left && y1 >= top && x2 <= right && y2 <= bottom && !IsSelObject(h) && (r.Style & ievsSelectable))
            selection_.push_back(h);
    };
    if (handle == hobjAll) {
        for (hobj h : zOrder_) consider(h);
    } else if (GetIndexFromObj(handle) >= 0) {
        consider(handle == hobjLast ? static_cast<hobj>(objects_.size()) - 1 : handle);
    }
}

void TVidurErVect::RemoveSelectedObjects() {
    // A copy, because RemoveObject takes each handle out of selection_ while the loop runs.
    const std::vector<hobj> selected = selection_;
    if (selected.empty()) return;
    // Announced before the first removal, while the listener can still see every object.
    DoBeforeVectorialChanged();
    for (hobj h : selected) RemoveObject(h);
}

// ---------------------------------------------------------------- hit testing

double TVidurErVect::ObjectDistance(const TIEVObjRecord& r, int32_t x, int32_t y) {
    // Objects millions of pixels away are far from every point.
    constexpr int32_t kFar = 1 << 26;
    auto far = [&](int32_t v) { return v < -kFar || v > kFar; };
    if (far(r.X1) || far(r.Y1) || far(r.X2) || far(r.Y2) || far(x) || far(y)) return kIEFarDistance;
    // The distance to the nearest of four sides, or 0 for a point within them if the inside
    // counts.
    auto edges = [&](int32_t l, int32_t t, int32_t rr, int32_t b, bool inside) {
        if (l > rr) std::swap(l, rr);
        if (t > b) std::swap(t, b);
        if (inside && x >= l && x <= rr && y >= t && y <= b) return 0.0;
        double d = IEDistPointToSegment(x, y, l, t, rr, t);
        d = std::min(d, IEDistPointToSegment(x, y, rr, t, rr, b));
        d = std::min(d, IEDistPointToSegment(x, y, rr, b, l, b));
        return std::min(d, IEDistPointToSegment(x, y, l, b, l, t));
    };
    switch (r.Kind) {
        case iekLine:
        case iekLabelLine: {
            double d = IEDistPointToSegment(x, y, r.X1, r.Y1, r.X2, r.Y2);
            // Measures from the edge of a thick line, not from its middle: with width 10, a point
            // 7 away is at 2 and a point 3 away is at 0.
            if (r.PenWidth > 1) d = std::max(0.0, d - r.PenWidth / 2.0);
            if (r.Kind == iekLabelLine && !r.Text.empty() && r.LabelBox.Right > r.LabelBox.Left)
                d = std::min(d, edges(r.LabelBox.Left, r.LabelBox.Top, r.LabelBox.Right, r.LabelBox.Bottom, true));
            return d;
        }
        case iekEllipse:
        case iekArc: {
            const bool filled = r.Kind == iekEllipse && r.BrushStyle != bsClear;
            const double rx = (r.X2 - r.X1) / 2.0, ry = (r.Y2 - r.Y1) / 2.0;
            const int32_t cx = static_cast<int32_t>(Trunc(r.X1 + rx)), cy = static_cast<int32_t>(Trunc(r.Y1 + ry));
            const double m = 2 * kIEPi * std::min(std::fabs(rx), std::fabs(ry));
            // The shape is replaced by segments, their number taken from the circumference of a
            // circle with the smaller radius. For radii 50 and 20 that is 125: a filled ellipse
            // uses 125 as the count for spokes from the centre, an outline 125 / 8 = 15 chords.
            // The limit of 4096 bounds the work for huge objects.
            int32_t n = filled ? std::max<int32_t>(2, static_cast<int32_t>(Trunc(m)))
                               : std::max<int32_t>(2, static_cast<int32_t>(Trunc(m)) / 8);
            n = std::min(n, 4096);
            auto vx = [&](int32_t k) { return cx + static_cast<int32_t>(Trunc(std::cos(2 * kIEPi * k / n) * rx)); };
            auto vy = [&](int32_t k) { return cy + static_cast<int32_t>(Trunc(std::sin(2 * kIEPi * k / n) * ry)); };
            double d = 2147483647.0;
            for (int32_t k = 1; k < n; ++k)
                d = std::min(d, filled ? IEDistPointToSegment(x, y, cx, cy, vx(k), vy(k))
                                       : IEDistPointToSegment(x, y, vx(k - 1), vy(k - 1), vx(k), vy(k)));
            // The loop ends at the last corner, so an outline still needs the chord back to the
            // first.
            if (!filled) d = std::min(d, IEDistPointToSegment(x, y, vx(n - 1), vy(n - 1), vx(0), vy(0)));
            if (filled) {
                // Inside the ellipse itself counts as on it.
                const double nx = rx != 0 ? (x - (r.X1 + rx)) / rx : 0, ny = ry != 0 ? (y - (r.Y1 + ry)) / ry : 0;
                // Divided by the radii, the ellipse becomes the unit circle, so points between two
                // spokes are at distance 0 as well.
                if (nx * nx + ny * ny <= 1) d = 0;
            }
            return d;
        }
        case iekRuler: return IEDistPointToSegment(x, y, r.X1, r.Y1, r.X2, r.Y2);
        case iekPolyline: {
            if (r.PolyPoints.empty()) return kIEFarDistance;
            double sx = 1, sy = 1;
            GetPolylineScale(r, sx, sy);
            // Carries the stored points to where the object shows them, so a polyline that was
            // moved or resized is measured in its present place.
            IEScreenMap map{static_cast<double>(r.PolyBaseRect.Left), static_cast<double>(r.PolyBaseRect.Top),
                            static_cast<double>(r.X1), static_cast<double>(r.Y1), sx, sy};
            std::vector<TPoint> points = r.PolyPoints;
            if (r.PolyClosed) {
                // Inside a closed polyline counts as a hit only if it is filled; with a clear
                // brush only its line does.
                if (r.BrushStyle != bsClear &&
                    IEPointInScaledPolygon(x, y, points.data(), static_cast<int32_t>(points.size()), map))
                    return 0;
                // Repeats the first point at the end, so the closing side is measured too. This is
                // done on a copy, leaving the record as it is.
                points.push_back(points.front());
            }
            if (points.size() == 1) {
                return IEDistance(x, y, map.X(points[0].X), map.Y(points[0].Y));
            }
            return IEDistPointToPolyline(x, y, points.data(), static_cast<int32_t>(points.size()), map);
        }
        case iekAngle: {
            std::vector<TPoint> points;
            for (const TPoint& p : r.AnglePoints)
                if (p.X != kIEVUnsetPoint || p.Y != kIEVUnsetPoint) points.push_back(p);
            if (points.empty()) return kIEFarDistance;
            if (points.size() == 1) return IEDistance(x, y, points[0].X, points[0].Y);
            IEScreenMap map{0, 0, 0, 0, 1, 1};
            return IEDistPointToPolyline(x, y, points.data(), static_cast<int32_t>(points.size()), map);
        }
        // A box with a clear brush is met only at its border, which lets a click inside reach what
        // lies behind it, unless SelectClearBoxInterior is set.
        case iekBox: return edges(r.X1, r.Y1, r.X2, r.Y2, r.BrushStyle != bsClear || SelectClearBoxInterior);
        default: return edges(r.X1, r.Y1, r.X2, r.Y2, true);
    }
}

// Goes from the front to the back and takes a later object only if it is strictly nearer. Of two
// overlapping filled boxes under the point, both at distance 0, the front one wins. hobjAll is
// returned when nothing is found.
hobj TVidurErVect::FindObjectAt(int32_t x, int32_t y, bool selectableOnly, double& distance) {
    hobj best = hobjAll;
    double bestDistance = 2147483647.0;
    for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it) {
        TIEVObjRecord& r = *objects_[static_cast<size_t>(*it)];
        if (!(r.Style & ievsVisible)) continue;
        if (selectableOnly && !(r.Style & ievsSelectable)) continue;
        const double d = ObjectDistance(r, x, y);
        if (d < bestDistance) bestDistance = d, best = *it;
    }
    distance = bestDistance;
    if (PickDistance >= 0 && best != hobjAll) {
        // PickDistance is meant in view pixels while distances are in bitmap pixels. At zoom 200
        // the factor is 0.5, so a PickDistance of 4 allows 2 bitmap pixels. A negative
        // PickDistance switches the limit off.
        const double bitmapPerView = Zoom() > 0 ? 100.0 / Zoom() : 1.0;
        if (bestDistance > PickDistance * bitmapPerView) return hobjAll;
    }
    return best;
}

hobj TVidurErVect::ObjectAtViewPoint(int32_t x, int32_t y, double& distance) {
    return FindObjectAt(ViewToBitmapX(x), ViewToBitmapY(y), false, distance);
}

// ---------------------------------------------------------------- copy, paste, merge

hobj TVidurErVect::CopyObjectTo(hobj handle, TVidurErVect& destination) {
    TIEVObjRecord& r = Need(GetObjRecord(handle));
    TIEVObjRecord copy = r;
    // The index belongs to this layer's store and would point at some other picture, or none, in
    // the destination. The picture is handed over as a copy below.
    copy.BitmapIdx = -1;
    const hobj result = destination.AddObjectFromRecord(copy);
    if (TIEBitmap* b = GetBitmap(r.BitmapIdx); b && (r.Kind == iekBitmap || (r.Kind == iekMemo && r.HasBackgroundPicture))) {
        auto picture = std::make_unique<TIEBitmap>();
        picture->Assign(*b);
        // Set directly, because the new record holds no picture yet and StoreBitmap has already
        // counted this one use.
        destination.GetObjRecord(result)->BitmapIdx = destination.StoreBitmap(std::move(picture));
    }
    destination.Update();
    return result;
}

namespace {

// Writes only the given objects: a temporary layer holding copies.
void WriteObjects(TVidurErVect& source, const std::vector<hobj>& handles, TStream& stream) {
    TVidurErVect holder;
    holder.SetMeasureScale(source.MeasureScale());
    for (hobj h : handles) source.CopyObjectTo(h, holder);
    holder.SaveToStreamIEVWhole(stream);
}

}  // namespace

void TVidurErVect::CopySelectedObjectsToClipboard() {
    if (selection_.empty()) return;
    std::vector<hobj> ordered;
    // Collected in z-order, not in the order of selection, so that pasted objects are stacked as
    // the originals were.
    for (hobj h : zOrder_)
        if (IsSelObject(h)) ordered.push_back(h);
    TMemoryStream stream;
    WriteObjects(*this, ordered, stream);
    const auto& bytes = stream.Bytes();
    Clipboard().SetFormats({{IEVClipboardMime(), std::string(bytes.begin(), bytes.end())}});
}

void TVidurErVect::CutSelectedObjectsToClipboard() {
    // Copying comes first, since the removal empties the selection. If copying throws, the objects
    // are still there.
    CopySelectedObjectsToClipboard();
    RemoveSelectedObjects();
}

bool TVidurErVect::IsClipboardObjects() { return Clipboard().HasFormat(IEVClipboardMime()); }

int32_t TVidurErVect::PasteObjectsFromClipboard() {
    if (!IsClipboardObjects()) return 0;
    const std::string data = Clipboard().AsFormat(IEVClipboardMime());
    TMemoryStream stream(std::vector<uint8_t>(data.begin(), data.end()));
    TVidurErVect holder;
    // Everything is read into a separate layer first, so clipboard data that cannot be read leaves
    // this layer and its selection untouched.
    if (!holder.LoadObjectsIEV(stream)) throw EReadError("The clipboard does not hold objects");
    DoBeforeVectorialChanged();
    selection_.clear();
    for (int32_t i = 0; i < holder.ObjectsCount(); ++i) {
        // Copied from back to front, so the pasted objects keep their order and land above those
        // already here. The selectable ones become the new selection.
        const hobj h = holder.CopyObjectTo(holder.GetObjFromIndex(i), *this);
        if (objects_[static_cast<size_t>(h)]->Style & ievsSelectable) selection_.push_back(h);
    }
    NotifySelect();
    DoVectorialChanged();
    Update();
    return holder.ObjectsCount();
}

void TVidurErVect::MergeObjectsIntoImage(hobj handle, bool remove) {
    TIEBitmap* image = GetIEBitmap();
    if (!image || image->IsEmpty()) return;
    if (handle != hobjAll && GetIndexFromObj(handle) < 0) return;
    // Drawn before any removal, since afterwards there would be nothing left to draw.
    DrawObjectsTo(*image, handle, ObjAntialias);
    if (remove) {
        if (handle == hobjAll) RemoveAllObjects();
        else RemoveObject(handle);
    }
    ImageChange();
    Update();
}

// ---------------------------------------------------------------- files

bool TVidurErVect::LoadFromFileIEV(const std::string& fileName) {
    if (fileName.empty()) return false;
    TFileStream file(fileName, TFileMode::OpenRead);
    const TWorkBudgetScope budget(fileName, file.GetSize());
    return LoadObjectsIEV(file);
}

void TVidurErVect::SaveToFileIEV(const std::string& fileName) {
    // The layer is written to memory first and the file is created only then, so an error while
    // writing the objects out leaves an existing file as it was.
    TMemoryStream stream;
    SaveToStreamIEV(stream);
    TFileStream file(fileName, TFileMode::Create);
    file.WriteBuffer(stream.Memory(), stream.GetSize());
    file.Close();
}

bool TVidurErVect::LoadFromStreamAll(TStream& stream) {
    const TWorkBudgetScope budget(std::string(), stream.Remaining());
    const int64_t start = stream.GetPosition();
    int32_t position = 0;
    // The stream starts with the position of the objects, counted from the beginning of the
    // stream; the image layers follow directly after these four bytes.
    stream.ReadBuffer(&position, 4);
    (void)start;
    if (!LayersLoadFromStream(stream)) return false;
    // The position comes from the file, so it is checked against the stream's size before seeking
    // there.
    if (position < 0 || position > stream.GetSize()) throw EReadError("Invalid objects file: bad object position");
    stream.SetPosition(position);
    return LoadObjectsIEV(stream);
}

bool TVidurErVect::LoadFromFileAll(const std::string& fileName) {
    if (fileName.empty()) return false;
    TFileStream file(fileName, TFileMode::OpenRead);
    const TWorkBudgetScope budget(fileName, file.GetSize());
    return LoadFromStreamAll(file);
}

void TVidurErVect::Assign(TVidurErVect* source) {
    if (source == this) return;
    if (source) TVidurErView::Assign(static_cast<TVidurErView*>(source));
    CancelInteraction();
    RemoveAllObjects();
    // A null source just leaves this layer without objects.
    if (!source) return;
    // Copied in z-order, so the stacking is kept. The handles are new and without gaps, and may
    // differ from the source's.
    for (hobj h : source->zOrder_) source->CopyObjectTo(h, *this);
    SetMeasureScale(source->MeasureScale());
    DoVectorialChanged();
    Update();
}

// ---------------------------------------------------------------- undo

void TVidurErVect::SaveObjUndo() {
    // In shared mode the step goes into the image processor's undo and the list here is not used.
    if (ObjUndoMode == ieumShared) {
        GetVidurErProc()->SaveUndo(ieuObject);
        return;
    }
    if (ObjUndoLimit <= 0) return;
    auto stream = std::make_unique<TMemoryStream>();
    // Each step is a snapshot of the whole layer. With a limit of 3 and three steps stored, the
    // oldest is dropped before the new one is added.
    SaveToStreamIEVWhole(*stream);
    while (!objUndo_.empty() && static_cast<int32_t>(objUndo_.size()) >= ObjUndoLimit) objUndo_.erase(objUndo_.begin());
    objUndo_.push_back(std::move(stream));
    if (GetVidurErProc()->OnSaveUndo) GetVidurErProc()->OnSaveUndo(*GetVidurErProc(), ieuObject);
}

void TVidurErVect::ClearObjUndo() { objUndo_.clear(); }

bool TVidurErVect::UndoObjects() {
    if (objUndo_.empty()) return false;
    std::unique_ptr<TMemoryStream> entry = std::move(objUndo_.back());
    // Taken off the list before loading, so a step that fails to load is not tried again.
    objUndo_.pop_back();
    entry->SetPosition(0);
    const bool autoUndo = ObjAutoUndo;
    // RemoveAllObjects saves an undo step while this flag is on; a load that clears the layer
    // through it would push the state just being undone. The flag is restored on both ways out.
    ObjAutoUndo = false;
    try {
        LoadObjectsIEV(*entry);
    } catch (...) {
        ObjAutoUndo = autoUndo;
        throw;
    }
    ObjAutoUndo = autoUndo;
    return true;
}

// ---------------------------------------------------------------- change protocol and events

void TVidurErVect::DoBeforeVectorialChanged() {
    // Several calls before one change are reported once; DoVectorialChanged clears the flag and so
    // opens the next round.
    if (aboutToChange_) return;
    if (OnBeforeVectorialChanged) OnBeforeVectorialChanged(this);
    aboutToChange_ = true;
}

void TVidurErVect::DoVectorialChanged() {
    changed_ = true;
    aboutToChange_ = false;
    if (OnVectorialChanged) OnVectorialChanged(this);
}

void TVidurErVect::DoObjectMoveResize(hobj handle, int32_t grip, int32_t& offsetX, int32_t& offsetY) {
    // Only the low seven bits of the grip go to the handler, so 130 arrives as 2. The offsets are
    // passed by reference, which lets the handler alter the movement.
    if (OnObjectMoveResize) OnObjectMoveResize(*this, handle, grip & 127, offsetX, offsetY);
}
void TVidurErVect::DoObjectClick(hobj handle) {
    if (OnObjectClick) OnObjectClick(*this, handle);
}
void TVidurErVect::DoObjectDblClick(hobj handle) {
    if (OnObjectDblClick) OnObjectDblClick(*this, handle);
}
void TVidurErVect::DoObjectOver(hobj handle) {
    if (OnObjectOver) OnObjectOver(*this, handle);
}
void TVidurErVect::DoNewObject(hobj handle) {
    if (OnNewObject) OnNewObject(*this, handle);
}
void TVidurErVect::DoUserSelectObject(hobj handle) {
    if (OnUserSelectObject) OnUserSelectObject(*this, handle);
}
void TVidurErVect::DoUserDeselectObject(hobj handle) {
    if (OnUserDeselectObject) OnUserDeselectObject(*this, handle);
}

// ---------------------------------------------------------------- view overrides

void TVidurErVect::Update() {
    TVidurErView::Update();
    // Placed after the view has updated, so that the text editor follows the new state.
    PlaceTextEditor();
}

void TVidurErVect::ViewChange(int32_t change) {
    TVidurErView::ViewChange(change);
    if (IsTextEditing()) PlaceTextEditor();
}

void TVidurErVect::SetMouseInteract(TIEMouseInteract value) {
    TVidurErView::SetMouseInteract(value);
    // The view's own mouse modes and the drawing of new objects exclude each other, so choosing
    // one of the former clears the creation modes and keeps the other object modes.
    if (value != 0) VectMouseInteract &= ~kIEVMCreationModes;
    CancelInteraction();
}

void TVidurErVect::SetObjGripImage(const TBitmap& picture) {
    gripImage_ = picture;
    // The size is half the larger side, rounded down: a 9 x 13 picture gives 6. An empty picture
    // leaves the size as it was.
    if (picture.Width() > 0 && picture.Height() > 0) GripSize = std::max(picture.Width(), picture.Height()) / 2;
}

void TVidurErVect::SetSupersampleObjects(bool value) {
    supersampleObjects_ = value;
    Update();
}

