// Measuring for the vector layer: units and their factors, formatted
// values, rulers and angles.
#include <cmath>
#include <cstdio>

#include "imaging/core/ie_geometry.h"
#include "imaging/extra/ie_vect.h"
#include "platform/mathutil.h"

std::string TVidurErVect::UnitText(TIEUnits unit) {
    static const char* const names[] = {"pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers"};
    return unit <= ieuNANOMETERS ? names[unit] : "";
}

void TVidurErVect::ComputeUnitFactors(double& fx, double& fy, TIEUnits unit) {
    auto factor = [&](int32_t dpi) {
        const double d = dpi > 0 ? dpi : 1;
        switch (unit) {
            case ieuINCHES: return 1 / d;
            case ieuKM: return 2.54 / d / 100000;
            case ieuMETERS: return 2.54 / d / 100;
            case ieuCENTIMETERS: return 2.54 / d;
            case ieuMILLIMETERS: return 2.54 * 10 / d;
            case ieuMICRONS: return 2.54 * 10000 / d;
            case ieuNANOMETERS: return 2.54 * 10000000 / d;
            default: return 1.0;
        }
    };
    fx = factor(DpiX()) * measureScale_;
    fy = factor(DpiY()) * measureScale_;
}

std::string TVidurErVect::FormatMeasure(double value) {
    if (!std::isfinite(value)) return "0";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(FloatDigits, 0, 18), value);
    return buffer;
}

void TVidurErVect::SetMUnit(TIEUnits unit) {
    mUnit_ = unit;
    template_.RulerUnit = unit;
    ComputeUnitFactors(unitFX_, unitFY_, mUnit_);
}

void TVidurErVect::SetMeasureScale(double scale) {
    measureScale_ = scale;
    ComputeUnitFactors(unitFX_, unitFY_, mUnit_);
    Update();
}

void TVidurErVect::SetDpiX(int32_t value) {
    TVidurErView::SetDpiX(value);
    ComputeUnitFactors(unitFX_, unitFY_, mUnit_);
}

void TVidurErVect::SetDpiY(int32_t value) {
    TVidurErView::SetDpiY(value);
    ComputeUnitFactors(unitFX_, unitFY_, mUnit_);
}

double TVidurErVect::RulerLength(const TIEVObjRecord& r) {
    double fx = 1, fy = 1;
    ComputeUnitFactors(fx, fy, r.RulerUnit);
    const double dx = (r.X2 - r.X1) * fx, dy = (r.Y2 - r.Y1) * fy;
    return std::sqrt(dx * dx + dy * dy);
}

double TVidurErVect::AngleValue(const TIEVObjRecord& r) {
    for (const TPoint& p : r.AnglePoints)
        if (p.X == kIEVUnsetPoint && p.Y == kIEVUnsetPoint) return 0;
    double a = IEAngle3Points(r.AnglePoints[0].X, r.AnglePoints[0].Y, r.AnglePoints[1].X, r.AnglePoints[1].Y,
                              r.AnglePoints[2].X, r.AnglePoints[2].Y) * 180 / kIEPi;
    if (AngleBelow180 && a >= 180) a = 360 - a;
    return a;
}

double TVidurErVect::GetSelectionPerimeter() { return 0; }
double TVidurErVect::GetSelectionArea() { return 0; }

void TVidurErVect::DrawRuler(TIECanvas&, int32_t, int32_t, int32_t, int32_t, const TIELogFont&, int32_t, TColor, double,
                             double, uint8_t, TIEUnits, TRect&) {}
void TVidurErVect::DrawAngle(TIECanvas&, const TPoint*, int32_t, const TIELogFont&, int32_t, TColor, double, double,
                             TRect&) {}
