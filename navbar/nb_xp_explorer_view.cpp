/*
 * Gives the explorer bar the look of the desktop's shell style. Colours, blending and gradient
 * direction come from the explorer-bar theme through ThemeColor and PartColors; fonts and the
 * preferred border colour come from the shared XP explorer-bar resources. What neither source can
 * give is answered by the base class, so each getter has a fallback. The bar's view info acquires
 * the resources in Initialize and releases them in Finalize, while the group and link view infos
 * only read them. The painter creates these view infos and names the background, button and sign
 * painters that go with them.
 */
#include "navbar/nb_xp_explorer_view.h"

#include <optional>

#include "navbar/lf_office11.h"
#include "navbar/lf_theme.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_resources.h"

namespace {

// Theme properties and the explorer bar's parts.
constexpr int kBorderColor = 3801, kFillColor = 3802, kGradientColor1 = 3810, kGradientColor2 = 3811;
constexpr int kHeaderBackground = 1, kNormalGroupBackground = 5, kNormalGroupHead = 8, kSpecialGroupHead = 12;

// The explorer bar's theme class, when it is open.
TTheme ExplorerBarTheme() {
    // 0 stands for "no theme"; the getters below test the handle as a truth value.
    if (!VisualStylesActive(totExplorerBar)) return 0;
    return AcquireThemeHandle(totExplorerBar);
}

// Empty both when no theme is open and when the theme lacks the property, so callers need a single
// test before they fall back. GetThemeColor returns 0 on success.
std::optional<TColor> ThemeColor(int part, int state, int property) {
    const TTheme theme = ExplorerBarTheme();
    if (!theme) return std::nullopt;
    TColor color = clNone;
    if (GetThemeColor(theme, part, state, property, color) != 0) return std::nullopt;
    return color;
}

// Both colours of a part: its fill colour for both, else its gradient.
std::optional<std::pair<TColor, TColor>> PartColors(int part) {
    // A plain fill wins over a gradient and is returned twice, so a gradient drawn between the two
    // colours comes out flat.
    if (auto fill = ThemeColor(part, 0, kFillColor)) return std::pair{*fill, *fill};
    auto c1 = ThemeColor(part, 0, kGradientColor1), c2 = ThemeColor(part, 0, kGradientColor2);
    // A gradient needs both ends. With only one found the part counts as having no colours, and
    // the two getters that share it fall back together instead of mixing a theme colour with a
    // style colour.
    if (c1 && c2) return std::pair{*c1, *c2};
    return std::nullopt;
}

void CopyFont(TFont& to, const TCanvasFont& from, bool dropUnderline) {
    to.SetName(from.Name);
    to.SetHeight(from.Height);
    // Built from empty because the target font is reused between calls: a bold flag from an
    // earlier hot font must not survive into the normal one.
    TFontStyles styles;
    if (from.Bold) styles.Include(TFontStyle::Bold);
    if (from.Italic) styles.Include(TFontStyle::Italic);
    if (from.Underline && !dropUnderline) styles.Include(TFontStyle::Underline);
    if (from.StrikeOut) styles.Include(TFontStyle::StrikeOut);
    to.SetStyle(styles);
    to.SetColor(static_cast<TColor>(from.Color));
}

}  // namespace

// ------------------------------------------------------------------ bar

int32_t TkrNavBarXPExplorerBarViewInfo::GroupSignSize() const { return ExplorerBarTheme() ? 22 : 18; }
// Each Initialize needs its Finalize, since the resources are shared and the group and link
// getters test whether they are loaded.
void TkrNavBarXPExplorerBarViewInfo::Initialize() { AcquireXPExplorerBarResources(); }
void TkrNavBarXPExplorerBarViewInfo::RefreshColors() { RefreshXPExplorerBarResources(); }
void TkrNavBarXPExplorerBarViewInfo::Finalize() { ReleaseXPExplorerBarResources(); }

TColor TkrNavBarXPExplorerBarViewInfo::BackgroundBackColor() {
    // Here each end of the gradient falls back by itself, unlike the group colours, which
    // PartColors gives as a pair.
    if (auto c = ThemeColor(kHeaderBackground, -1, kGradientColor1)) return *c;
    return TkrNavBarExplorerBarViewInfo::BackgroundBackColor();
}
TColor TkrNavBarXPExplorerBarViewInfo::BackgroundBackColor2() {
    if (auto c = ThemeColor(kHeaderBackground, -1, kGradientColor2)) return *c;
    return TkrNavBarExplorerBarViewInfo::BackgroundBackColor2();
}
uint8_t TkrNavBarXPExplorerBarViewInfo::BackgroundAlphaBlending() {
    // Goes by the theme being open, not by whether BackgroundBackColor found its colour there.
    return ExplorerBarTheme() ? 255 : TkrNavBarExplorerBarViewInfo::BackgroundAlphaBlending();
}
uint8_t TkrNavBarXPExplorerBarViewInfo::BackgroundAlphaBlending2() {
    return ExplorerBarTheme() ? 255 : TkrNavBarExplorerBarViewInfo::BackgroundAlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarXPExplorerBarViewInfo::BackgroundGradientMode() {
    return ExplorerBarTheme() ? gmVertical : TkrNavBarExplorerBarViewInfo::BackgroundGradientMode();
}

// ------------------------------------------------------------------ groups

int TkrNavBarXPExplorerBarGroupViewInfo::CaptionPart() const {
    // Only the caption has a separate part for special groups; the background and border of both
    // kinds are read from kNormalGroupBackground.
    return HasState(State(), nesSpecial) ? kSpecialGroupHead : kNormalGroupHead;
}

TColor TkrNavBarXPExplorerBarGroupViewInfo::BackgroundBackColor() {
    if (auto c = PartColors(kNormalGroupBackground)) return c->first;
    return TkrNavBarGroupViewInfo::BackgroundBackColor();
}
TColor TkrNavBarXPExplorerBarGroupViewInfo::BackgroundBackColor2() {
    if (auto c = PartColors(kNormalGroupBackground)) return c->second;
    return TkrNavBarGroupViewInfo::BackgroundBackColor2();
}
uint8_t TkrNavBarXPExplorerBarGroupViewInfo::BackgroundAlphaBlending() {
    return ExplorerBarTheme() ? 255 : TkrNavBarGroupViewInfo::BackgroundAlphaBlending();
}
uint8_t TkrNavBarXPExplorerBarGroupViewInfo::BackgroundAlphaBlending2() {
    return ExplorerBarTheme() ? 255 : TkrNavBarGroupViewInfo::BackgroundAlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarXPExplorerBarGroupViewInfo::BackgroundGradientMode() {
    return ExplorerBarTheme() ? gmHorizontal : TkrNavBarGroupViewInfo::BackgroundGradientMode();
}
TColor TkrNavBarXPExplorerBarGroupViewInfo::CaptionBackColor() {
    if (auto c = PartColors(CaptionPart())) return c->first;
    return TkrNavBarGroupViewInfo::CaptionBackColor();
}
TColor TkrNavBarXPExplorerBarGroupViewInfo::CaptionBackColor2() {
    if (auto c = PartColors(CaptionPart())) return c->second;
    return TkrNavBarGroupViewInfo::CaptionBackColor2();
}
uint8_t TkrNavBarXPExplorerBarGroupViewInfo::CaptionAlphaBlending() {
    return ExplorerBarTheme() ? 255 : TkrNavBarGroupViewInfo::CaptionAlphaBlending();
}
uint8_t TkrNavBarXPExplorerBarGroupViewInfo::CaptionAlphaBlending2() {
    return ExplorerBarTheme() ? 255 : TkrNavBarGroupViewInfo::CaptionAlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarXPExplorerBarGroupViewInfo::CaptionGradientMode() {
    return ExplorerBarTheme() ? gmHorizontal : TkrNavBarGroupViewInfo::CaptionGradientMode();
}
TColor TkrNavBarXPExplorerBarGroupViewInfo::BorderColor() {
    // Three sources in order: the shell style's border colour unless it is clNone, then the
    // theme's, then the base class's.
    if (XPExplorerBarBorderColor() != clNone) return XPExplorerBarBorderColor();
    if (auto c = ThemeColor(kNormalGroupBackground, 0, kBorderColor)) return *c;
    return TkrNavBarGroupViewInfo::BorderColor();
}
TFont* TkrNavBarXPExplorerBarGroupViewInfo::CaptionFont() {
    const bool hot = HasState(State(), nesHotTracked);
    const TCanvasFont* font = hot ? XPExplorerBarCaptionHotFont() : XPExplorerBarCaptionFont();
    // The base font is used when nothing is loaded and also when just this font is absent, so a
    // missing hot font is not replaced by the normal one.
    if (!XPExplorerBarResourcesLoaded() || !font) return TkrNavBarGroupViewInfo::CaptionFont();
    // Captions drop the underline even where the style's font has one, hot-tracked or not.
    CopyFont(font_, *font, true);
    return &font_;
}
TColor TkrNavBarXPExplorerBarGroupViewInfo::CaptionFontColor() {
    if (!XPExplorerBarResourcesLoaded()) return TkrNavBarGroupViewInfo::CaptionFontColor();
    // Special groups get white caption text whatever colour the style's font carries, but only
    // while the resources are loaded.
    if (HasState(State(), nesSpecial)) return 0xFFFFFF;
    return CaptionStyle().Font()->Color();
}

// ------------------------------------------------------------------ links

TFont* TkrNavBarXPExplorerBarLinkViewInfo::Font() {
    const bool hot = HasState(State(), nesHotTracked);
    const TCanvasFont* font = hot ? XPExplorerBarLinkHotFont() : XPExplorerBarLinkFont();
    if (!XPExplorerBarResourcesLoaded() || !font) return TkrNavBarLinkViewInfo::Font();
    // The underline is dropped only for a disabled link; an enabled one keeps what the style's
    // font says.
    CopyFont(font_, *font, HasState(State(), nesDisabled));
    return &font_;
}
TColor TkrNavBarXPExplorerBarLinkViewInfo::FontColor() {
    if (!XPExplorerBarResourcesLoaded()) return TkrNavBarLinkViewInfo::FontColor();
    const TColor color = Resolved().Font()->Color();
    // A disabled link fades its own resolved colour, so it still follows the style in use.
    return HasState(State(), nesDisabled) ? FadeColor(color, 80) : color;
}

// ------------------------------------------------------------------ painter

std::unique_ptr<TkrNavBarViewInfo> TkrNavBarXPExplorerBarPainter::CreateViewInfo() {
    return std::make_unique<TkrNavBarXPExplorerBarViewInfo>(this);
}
std::unique_ptr<TkrNavBarGroupViewInfo> TkrNavBarXPExplorerBarPainter::CreateGroupViewInfo(
    TkrNavBarViewInfo* viewInfo, TkrNavBarGroup* group, bool captionVisible, bool itemsVisible) {
    return std::make_unique<TkrNavBarXPExplorerBarGroupViewInfo>(viewInfo, group, captionVisible, itemsVisible);
}
std::unique_ptr<TkrNavBarLinkViewInfo> TkrNavBarXPExplorerBarPainter::CreateLinkViewInfo(
    TkrNavBarGroupViewInfo* groupViewInfo, TkrNavBarItemLink* link, bool captionVisible, bool imageVisible) {
    return std::make_unique<TkrNavBarXPExplorerBarLinkViewInfo>(groupViewInfo, link, captionVisible, imageVisible);
}
// This and the next two methods only name painter classes; they are the same with or without a
// theme, so any falling back in the drawing is left to those classes.
TkrBackgroundPainterClass TkrNavBarXPExplorerBarPainter::BackgroundPainterClass() const {
    return PainterClassOf<TkrNavBarXPExplorerBarBackgroundPainter>();
}
TkrButtonPainterClass TkrNavBarXPExplorerBarPainter::ButtonPainterClass() const {
    return PainterClassOf<TkrNavBarXPExplorerBarButtonPainter>();
}
TkrSignPainterClass TkrNavBarXPExplorerBarPainter::SignPainterClass() const {
    return PainterClassOf<TkrNavBarXPExplorerBarSignPainter>();
}
