/*
 * Moves values between the objects that tags own and the plain records of the bit stream, putting
 * them in order or in range on the way. Setters for single values also raise the flags that say
 * which parts exist, and the record conversions rely on those flags. Field widths travel with
 * colour transforms and matrices, so a copy can be written as wide as its source was read.
 */
#include "swf/value_records.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void TSWFRect::SetRect(const TRect& w) {
    SetRectAsRead(w);
    Normalize(3);
}

void TSWFRect::SetRectAsRead(const TRect& w) {
    Xmin = w.Left;
    Ymin = w.Top;
    Xmax = w.Right;
    Ymax = w.Bottom;
}

uint8_t TSWFRect::SmallestBits() const {
    return static_cast<uint8_t>(GetSignedBitsCount(MaxAbs4(Xmin, Xmax, Ymin, Ymax), 1));
}

// Here the four slots of TRect hold Xmin, Xmax, Ymin, Ymax in that order, matching GetSWFRect, not
// window order.
void TSWFRect::SetSWFRect(const TRect& s) {
    Xmin = s.Left;
    Xmax = s.Top;
    Ymin = s.Right;
    Ymax = s.Bottom;
    Normalize(3);
}

// Bit 1 of axes selects X and bit 2 selects Y. With X from 0 to 100, SetXmin(150) leaves Xmin 100
// and Xmax 150.
void TSWFRect::Normalize(int axes) {
    if ((axes & 1) && Xmin > Xmax) std::swap(Xmin, Xmax);
    if ((axes & 2) && Ymin > Ymax) std::swap(Ymin, Ymax);
}

void TSWFRGB::SetRGB(const TSWFRGBRec& c) {
    R = c.R;
    G = c.G;
    B = c.B;
}

void TSWFRGB::CopyFrom(const TSWFRGB& other) { SetRGB(other.GetRGB()); }

void TSWFRGBA::SetRGB(const TSWFRGBRec& c) {
    TSWFRGB::SetRGB(c);
    SetAlpha(255);
}

void TSWFRGBA::CopyFrom(const TSWFRGB& other) {
    if (auto* rgba = dynamic_cast<const TSWFRGBA*>(&other)) SetRGBA(rgba->GetRGBA());
    else SetRGB(other.GetRGB());
}

// Red sits in the low byte and alpha in the high one: 0x80030201 gives R 1, G 2, B 3, A 128.
void TSWFRGBA::SetRGBA(TSWFRGBAValue v) {
    R = static_cast<uint8_t>(v);
    G = static_cast<uint8_t>(v >> 8);
    B = static_cast<uint8_t>(v >> 16);
    SetAlpha(static_cast<uint8_t>(v >> 24));
}

// An alpha of 255 leaves HasAlpha as it was; only SetHasAlpha lowers the flag.
void TSWFRGBA::SetAlpha(uint8_t a) {
    A = a;
    if (a != 255) HasAlpha = true;
}

void TSWFRGBA::SetHasAlpha(bool flag) {
    HasAlpha = flag;
    if (!flag) A = 255;
}

int32_t TSWFColorTransform::CheckAddValue(int32_t v) { return std::clamp(v, -255, 255); }
// 256 is a factor of 1.0, so multipliers can darken but not brighten: 300 becomes 256.
int32_t TSWFColorTransform::CheckMultValue(int32_t v) { return std::clamp(v, 0, 256); }

void TSWFColorTransform::GetRec(TSWFColorTransformRec& rec) const {
    rec.Bits = Bits;
    rec.HasAlpha = HasAlpha;
    rec.HasAdd = HasAdd;
    if (HasAdd) {
        rec.AddR = static_cast<int16_t>(AddR);
        rec.AddG = static_cast<int16_t>(AddG);
        rec.AddB = static_cast<int16_t>(AddB);
        if (HasAlpha) rec.AddA = static_cast<int16_t>(AddA);
    }
    rec.HasMult = HasMult;
    if (HasMult) {
        rec.MultR = static_cast<int16_t>(MultR);
        rec.MultG = static_cast<int16_t>(MultG);
        rec.MultB = static_cast<int16_t>(MultB);
        if (HasAlpha) rec.MultA = static_cast<int16_t>(MultA);
    }
}

// The setters clamp and raise the flags, so only an absent group needs its flag cleared; its old
// terms stay but GetRec skips them.
void TSWFColorTransform::SetRec(const TSWFColorTransformRec& rec) {
    Bits = rec.Bits;
    HasAlpha = rec.HasAlpha;
    if (rec.HasAdd) {
        SetAddR(rec.AddR);
        SetAddG(rec.AddG);
        SetAddB(rec.AddB);
        if (rec.HasAlpha) SetAddA(rec.AddA);
    } else {
        HasAdd = false;
    }
    if (rec.HasMult) {
        SetMultR(rec.MultR);
        SetMultG(rec.MultG);
        SetMultB(rec.MultB);
        if (rec.HasAlpha) SetMultA(rec.MultA);
    } else {
        HasMult = false;
    }
}

void TSWFMatrix::SetRotate(float degrees) {
    double r = degrees * std::numbers::pi / 180.0;
    double c = std::cos(r), s = std::sin(r);
    // All four old terms are read before any setter runs, as each new term mixes two of them.
    // Absent scale counts as 1 and absent skew as 0, so an unscaled matrix turned by 90 degrees
    // gets SkewX 1 and SkewY -1.
    double sx = HasScale ? GetScaleX() : 1.0, sy = HasScale ? GetScaleY() : 1.0;
    double kx = HasSkew ? GetSkewX() : 0.0, ky = HasSkew ? GetSkewY() : 0.0;
    float newScaleX = static_cast<float>(sx * c + ky * s);
    float newScaleY = static_cast<float>(sy * c - kx * s);
    float newSkewX = static_cast<float>(sy * s + kx * c);
    float newSkewY = static_cast<float>(-sx * s + ky * c);
    SetScaleX(newScaleX);
    SetScaleY(newScaleY);
    SetSkewX(newSkewX);
    SetSkewY(newSkewY);
}

TSWFMatrixRec TSWFMatrix::GetRec() const {
    TSWFMatrixRec rec = SWFMatrix(HasScale, HasSkew, ScaleX, ScaleY, SkewX, SkewY, TranslateX, TranslateY);
    rec.ScaleBits = ScaleBits;
    rec.SkewBits = SkewBits;
    rec.TranslateBits = TranslateBits;
    return rec;
}

// Assigns the raw fixed-point fields, since the float setters would reset the widths.
void TSWFMatrix::SetRec(const TSWFMatrixRec& r) {
    HasScale = r.HasScale;
    HasSkew = r.HasSkew;
    ScaleX = r.ScaleX;
    ScaleY = r.ScaleY;
    SkewX = r.SkewX;
    SkewY = r.SkewY;
    TranslateX = r.TranslateX;
    TranslateY = r.TranslateY;
    ScaleBits = r.ScaleBits;
    SkewBits = r.SkewBits;
    TranslateBits = r.TranslateBits;
}
