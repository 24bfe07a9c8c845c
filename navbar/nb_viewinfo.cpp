/*
 * Computes where the parts of a navigation bar lie, which style values they are drawn with and
 * what is under a point. The bar's view info owns group view infos, and these own link view infos;
 * all are created through the painter, so a view can supply its own classes. CreateGroupViewInfos
 * has to run before CalculateBounds, which stacks the groups and lets each place its links, and
 * the scroll buttons, hit tests, hints and drop positions read the rectangles left by that pass.
 * Style values are resolved on request from an element's current state, its own style item and the
 * bar's default style.
 */
#include "navbar/nb_viewinfo.h"

#include <algorithm>

#include "navbar/lf_geometry.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_painter.h"

namespace {

// Right and bottom edges are outside: {0, 0, 10, 10} holds (9, 9) but not (10, 9). Touching
// rectangles therefore never both claim a point, and an empty one claims none.
bool PtIn(const TRect& r, const TPoint& p) { return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom; }

void Move(TRect& r, int32_t dx, int32_t dy) { r = RectOffset(r, dx, dy); }

// The short part of a hint: the text before the first vertical bar.
std::string ShortHint(const std::string& hint) { return hint.substr(0, hint.find('|')); }

}  // namespace

// Returns the text height of a font and remembers just the latest result. The canvas and the
// remembered values are static and shared without a lock, so calls have to come from one thread.
int32_t FontTextHeight(const TFont& font) {
    // The screen's device context: one canvas for every measure.
    static TBitmap screen = [] {
        TBitmap b;
        b.SetSize(1, 1);
        return b;
    }();
    static TCanvas canvas(screen);
    // A layout asks again and again for the same few fonts.
    static TCanvasFont last;
    // A negative height means nothing has been measured yet, so the first call cannot match the
    // empty font in last.
    static int32_t lastHeight = -1;
    const TCanvasFont wanted = font.CanvasFont();
    // Name, height, bold and italic decide a match. A font that differs in colour alone reuses the
    // height.
    if (lastHeight >= 0 && wanted.Name == last.Name && wanted.Height == last.Height && wanted.Bold == last.Bold &&
        wanted.Italic == last.Italic)
        return lastHeight;
    canvas.Font = wanted;
    last = wanted;
    // The sample has a tall capital and a letter that reaches below the baseline.
    lastHeight = canvas.TextHeight("Wg");
    return lastHeight;
}

// Pairs an element's own style with the default behind it. Without an item the first half is null
// and the default alone remains.
TkrNavBarResolvedStyle ResolveStyle(const TkrNavBarStyleItem* item, const TkrBaseNavBarStyle* defaultStyle) {
    return TkrNavBarResolvedStyle{item ? item->Style() : nullptr, defaultStyle};
}

uint32_t HAlignmentFlags(TkrBarStyleHAlignment value) {
    switch (value) {
        case haCenter: return DT_CENTER;
        case haRight: return DT_RIGHT;
        default: return DT_LEFT;
    }
}

uint32_t VAlignmentFlags(TkrBarStyleVAlignment value) {
    switch (value) {
        // DT_TOP has the value 0, so top alignment adds no flag; an unlisted value is centred.
        case vaTop: return 0;
        case vaBottom: return DT_BOTTOM;
        default: return DT_VCENTER;
    }
}

// ------------------------------------------------------------------ links

TkrNavBarLinkViewInfo::TkrNavBarLinkViewInfo(TkrNavBarGroupViewInfo* groupViewInfo, TkrNavBarItemLink* link,
                                             bool captionVisible, bool imageVisible)
    : groupViewInfo_(groupViewInfo),
      viewInfo_(groupViewInfo->ViewInfo()),
      bar_(groupViewInfo->NavBar()),
      painter_(groupViewInfo->Painter()),
      link_(link),
      item_(link ? link->Item() : nullptr),
      captionVisible_(captionVisible),
      imageVisible_(imageVisible) {}

bool TkrNavBarLinkViewInfo::UsesSmallImages() const { return groupViewInfo_->LinksUseSmallImages(); }

bool TkrNavBarLinkViewInfo::IsIconView() const { return groupViewInfo_->IsIconView(); }

// Places image, caption and outer rectangle with (x, y) as the top left corner, in one of three
// forms: icon alone, small image with the caption beside it, or large image with the caption
// below. The group reads the resulting rectangle to place the next link, so links have to be
// calculated in order.
void TkrNavBarLinkViewInfo::Calculate(int32_t x, int32_t y) {
    const int32_t clientWidth = viewInfo_->ClientWidth();
    // The left indent is mirrored on the right, less one pixel: a client width of 200 with x = 10
    // gives 189.
    const int32_t right = clientWidth - 1 - x;
    if (IsIconView()) {
        imageRect_.Top = y + viewInfo_->LinkCaptionGap();
        imageRect_.Left = x + viewInfo_->LinkImageIndent();
        imageRect_.Bottom = imageRect_.Top + ImageHeight();
        imageRect_.Right = imageRect_.Left + ImageWidth();
        // An icon is as wide as its image and gaps instead of filling the bar, so the next icon
        // can start at its right edge.
        rect_ = {x, y, imageRect_.Right + viewInfo_->LinkCaptionGap(), imageRect_.Bottom + viewInfo_->LinkImageIndent()};
        captionRect_ = {};
        return;
    }
    TCanvas& canvas = painter_->Canvas();
    const std::string caption = item_ ? item_->Caption() : std::string();
    if (UsesSmallImages()) {
        const int32_t padding = viewInfo_->SmallLinkPadding();
        imageRect_.Top = y + padding / 2;
        imageRect_.Left = x + viewInfo_->LinkImageIndent();
        imageRect_.Bottom = imageRect_.Top + ImageHeight();
        imageRect_.Right = imageRect_.Left + ImageWidth();
        const int32_t captionHeight = CaptionHeight();
        // Centres the caption on the middle of the image: with the image top at 33 and height 16,
        // a caption 17 high starts at 33 + 8 - 8 = 33, the halves being cut by integer division.
        captionRect_.Top = imageRect_.Top + ImageHeight() / 2 - captionHeight / 2;
        captionRect_.Left = imageRect_.Right + viewInfo_->LinkImageIndent();
        captionRect_.Bottom = captionRect_.Top + captionHeight;
        captionRect_.Right = right;
        canvas.Font = Font()->CanvasFont();
        // With DT_CALCRECT nothing is drawn; the rectangle is replaced by the measured size. Its
        // right edge can then pass the link's edge, hence the clamp that follows.
        canvas.DrawText(caption, captionRect_, CaptionDrawFlags() | DT_CALCRECT);
        captionRect_.Right = std::min(captionRect_.Right, right);
        // The taller of image and caption sets the height, so a large font beside a small image is
        // not cut.
        rect_ = {x, y, right, std::max(imageRect_.Bottom, captionRect_.Bottom) + padding / 2};
        return;
    }
    const int32_t padding = viewInfo_->LargeLinkPadding();
    imageRect_.Top = y + padding / 2;
    // Centred on the client width, not on x: width 200 and an image 32 wide give 100 - 16 = 84.
    imageRect_.Left = clientWidth / 2 - viewInfo_->LargeImageWidth() / 2;
    imageRect_.Bottom = imageRect_.Top + ImageHeight();
    imageRect_.Right = imageRect_.Left + ImageWidth();
    captionRect_.Top = imageRect_.Bottom + viewInfo_->LinkCaptionGap();
    captionRect_.Left = x;
    captionRect_.Bottom = captionRect_.Top + CaptionHeight();
    captionRect_.Right = right;
    canvas.Font = Font()->CanvasFont();
    // A copy is measured so that the original top and wrapping width stay available below.
    TRect measured = captionRect_;
    canvas.DrawText(caption, measured, CaptionDrawFlags() | DT_CALCRECT);
    measured.Right = std::min(measured.Right, right);
    const int32_t textHeight = measured.Bottom - measured.Top;
    // Centres the text block between the indents: client width 200, x = 10 and a text width of 60
    // shift it by (200 - 20 - 60) / 2 = 60, from 10 to 70, which leaves 70 free on either side.
    Move(measured, (clientWidth - 2 * x - RectWidth(measured)) / 2, 0);
    measured.Bottom = captionRect_.Top + textHeight;
    captionRect_ = measured;
    rect_ = {x, y, right, captionRect_.Bottom + padding / 2};
}

// Moves a finished layout without measuring again; the group uses it for scrolling. All three
// rectangles have to move together, or hit tests and drawing would part.
void TkrNavBarLinkViewInfo::Offset(int32_t dx, int32_t dy) {
    Move(rect_, dx, dy);
    Move(imageRect_, dx, dy);
    Move(captionRect_, dx, dy);
}

int32_t TkrNavBarLinkViewInfo::CaptionHeight() { return FontTextHeight(*Font()) + 4; }

// The same flags serve measuring in Calculate and drawing, so text wraps alike in both.
// Small-image captions stay on one line, while the others break at words and are centred.
uint32_t TkrNavBarLinkViewInfo::CaptionDrawFlags() {
    return UsesSmallImages() ? (DT_SINGLELINE | DT_VCENTER) : (DT_WORDBREAK | DT_CENTER);
}

int32_t TkrNavBarLinkViewInfo::ImageHeight() {
    return UsesSmallImages() ? viewInfo_->SmallImageHeight() : viewInfo_->LargeImageHeight();
}

int32_t TkrNavBarLinkViewInfo::ImageWidth() {
    return UsesSmallImages() ? viewInfo_->SmallImageWidth() : viewInfo_->LargeImageWidth();
}

// Several states can be set at once, so the order decides: disabled before pressed before
// hot-tracked. Selected has no style of its own here. DefaultStyle tests in the same order and has
// to keep doing so, because Resolved pairs the two results.
TkrNavBarStyleItem* TkrNavBarLinkViewInfo::StyleItem() {
    if (!item_) return nullptr;
    const TkrNavBarElementStates state = State();
    if (::HasState(state, nesDisabled)) return item_->StyleDisabled();
    if (::HasState(state, nesPressed)) return item_->StylePressed();
    if (::HasState(state, nesHotTracked)) return item_->StyleHotTracked();
    return item_->Style();
}

TkrNavBarDefaultStyle* TkrNavBarLinkViewInfo::DefaultStyle() {
    TkrNavBarDefaultStyles* styles = bar_->DefaultStyles();
    const TkrNavBarElementStates state = State();
    if (::HasState(state, nesDisabled)) return styles->ItemDisabled();
    if (::HasState(state, nesPressed)) return styles->ItemPressed();
    if (::HasState(state, nesHotTracked)) return styles->ItemHotTracked();
    return styles->Item();
}

TkrNavBarResolvedStyle TkrNavBarLinkViewInfo::Resolved() { return ResolveStyle(StyleItem(), DefaultStyle()); }

// Copies the resolved font into a member and returns that member. The next call overwrites it, so
// a caller that needs the font of an earlier state has to copy it.
TFont* TkrNavBarLinkViewInfo::Font() {
    font_.Assign(*Resolved().Font());
    return &font_;
}

TColor TkrNavBarLinkViewInfo::FontColor() { return Font()->Color(); }

// -1 stands for no image when the link has no item.
int32_t TkrNavBarLinkViewInfo::ImageIndex() {
    if (!item_) return -1;
    return UsesSmallImages() ? item_->SmallImageIndex() : item_->LargeImageIndex();
}

TlfImageList* TkrNavBarLinkViewInfo::ImageList() { return UsesSmallImages() ? bar_->SmallImages() : bar_->LargeImages(); }

// Frames the image, not the whole link: an image at {84, 33, 116, 65} gives {82, 31, 118, 67}.
TRect TkrNavBarLinkViewInfo::SelectionRect() { return RectInflate(imageRect_, 2, 2); }

// The bits are independent, so a disabled link under the pointer is both disabled and hot-tracked.
// link_ is checked before the comparisons because a null link would otherwise equal a bar that has
// no pressed or hot-tracked link.
TkrNavBarElementStates TkrNavBarLinkViewInfo::State() const {
    TkrNavBarElementStates state = 0;
    if (item_ && !item_->Enabled()) state |= NesBit(nesDisabled);
    if (link_ && bar_->PressedLink == link_) state |= NesBit(nesPressed);
    if (link_ && link_->IsSelected()) state |= NesBit(nesSelected);
    if (link_ && bar_->HotTrackedLink == link_) state |= NesBit(nesHotTracked);
    return state;
}

// In a bar too narrow for the image, the image reaches or passes an edge of the link and is left
// out whole rather than cut.
bool TkrNavBarLinkViewInfo::IsImageVisible() const {
    return imageVisible_ && rect_.Left < imageRect_.Left && imageRect_.Right < rect_.Right;
}

// ------------------------------------------------------------------ groups

TkrNavBarGroupViewInfo::TkrNavBarGroupViewInfo(TkrNavBarViewInfo* viewInfo, TkrNavBarGroup* group,
                                               bool captionVisible, bool itemsVisible)
    : viewInfo_(viewInfo),
      bar_(viewInfo->NavBar()),
      painter_(viewInfo->Painter()),
      group_(group),
      captionVisible_(captionVisible),
      itemsVisible_(itemsVisible) {}

TkrNavBarGroupViewInfo::~TkrNavBarGroupViewInfo() = default;

// Needs the rectangles from Calculate. A control that is not to be shown is still placed, on the
// caption rectangle and with false, so that it does not stay where an earlier layout put it.
void TkrNavBarGroupViewInfo::PlaceControl() {
    TkrNavBarGroupControl* control = group_->Control();
    if (!control) return;
    if (ShowsItems() && group_->ShowControl()) control->PlaceInGroup(ControlRect(), true);
    else control->PlaceInGroup(captionRect_, false);
}

// Rebuilds the list from the start, so repeated calls add no duplicates. A group that shows a
// control, or whose items are hidden, ends up with no link view infos.
void TkrNavBarGroupViewInfo::CreateLinkViewInfos() {
    ClearLinkViewInfos();
    if (!ShowsItems() || ShownControl()) return;
    for (int i = 0; i < group_->GetLinkCount(); ++i) {
        TkrNavBarItemLink* link = group_->GetLink(i);
        // Skipped links make the two numberings differ: with links 0, 1 and 2 and link 1 hidden,
        // view info 1 stands for link 2. Code that needs the group's own index has to ask the
        // link.
        if (!link->Item() || !link->Item()->Visible()) continue;
        AddLinkViewInfo(painter_->CreateLinkViewInfo(this, link, true, true));
    }
}

// Works from the top down, each step reading the ones before: caption, then image and sign, which
// narrow the caption text, then the contents, then the handler's height, and last the items
// rectangle. The group's list must be complete by now, since the caption width depends on this
// group's index.
void TkrNavBarGroupViewInfo::Calculate(int32_t x, int32_t y) {
    const int32_t clientWidth = viewInfo_->ClientWidth();
    captionRect_ = {x, y, clientWidth - x, y};
    if (viewInfo_->ReservesCaptionButtonSpace()) {
        const int index = viewInfo_->IndexOfGroupViewInfo(this);
        const int active = viewInfo_->IndexOfGroupViewInfo(viewInfo_->ActiveGroupViewInfo());
        // Leaves room for a square button beside the active caption and the next one; a caption 20
        // high loses 22. The active >= 0 test matters: with no active group the index is -1, and
        // active + 1 would match group 0.
        if (active >= 0 && (index == active || index == active + 1)) captionRect_.Right -= CaptionHeight() + 2;
    }
    if (IsCaptionVisible()) {
        captionRect_.Bottom = y + CaptionHeight();
        captionTextRect_ = RectInflate(captionRect_, -2, -1);
        if (viewInfo_->HasCaptionImage()) {
            TRect& image = captionImageRect_;
            image.Left = captionRect_.Left + viewInfo_->GroupCaptionImageIndent();
            image.Bottom = captionRect_.Bottom;
            image.Right = image.Left + CaptionImageWidth();
            // The image first stands on the caption's bottom edge, so a tall one sticks out above;
            // the branches below correct that.
            image.Top = image.Bottom - CaptionImageHeight();
            const bool fits = viewInfo_->CaptionFitsImage();
            const int32_t d = fits ? viewInfo_->GroupCaptionPadding() : 0;
            // Caption 100 to 120, image 32 high: the image starts at 88. If the caption must
            // contain it with padding 4, dy = 100 + 8 - 88 = 20, the caption grows to 100 to 140
            // and the image moves by 16 to 104 to 136. Otherwise dy = 12, the caption keeps its
            // height and slides to 112 to 132, and the image covers 100 to 132, rising above it.
            if (image.Top - 2 * d < captionRect_.Top) {
                const int32_t dy = captionRect_.Top + 2 * d - image.Top;
                captionRect_.Bottom += dy;
                captionTextRect_.Bottom += dy;
                if (!fits) {
                    captionRect_.Top += dy;
                    captionTextRect_.Top += dy;
                }
                Move(image, 0, dy - d);
            } else {
                // An image that fits is centred: 16 high in a caption from 100 to 120 it stands at
                // 104 to 120 and moves by 8 - 10 = -2 to 102 to 118.
                Move(image, 0, RectHeight(image) / 2 - RectHeight(captionRect_) / 2);
            }
            captionTextRect_.Left = image.Right + viewInfo_->GroupCaptionImageTextGap();
        } else {
            captionImageRect_ = {};
        }
        if (viewInfo_->HasCaptionSign()) {
            const int32_t size = viewInfo_->GroupSignSize();
            // The gap above and below the sign is also used at its right and between it and the
            // text. A caption 20 high and a sign of 16 give m = 2. This has to follow the image
            // step, which may have changed the caption's height.
            const int32_t m = (RectHeight(captionRect_) - size) / 2;
            captionSignRect_.Top = captionRect_.Top + m + 1;
            captionSignRect_.Bottom = captionSignRect_.Top + size;
            captionSignRect_.Right = captionRect_.Right - m;
            captionSignRect_.Left = captionSignRect_.Right - size;
            captionTextRect_.Right = captionSignRect_.Left - m;
        } else {
            captionSignRect_ = {};
        }
    } else {
        // A hidden caption keeps its place with no height, so the contents start at y and no point
        // hits it.
        captionRect_.Bottom = captionRect_.Top;
    }

    // The right edge is taken from the client width again, because the caption may have been
    // shortened for a button while the contents keep the full width.
    rect_ = {captionRect_.Left, captionRect_.Top, clientWidth - x, captionRect_.Bottom};
    if (!ShowsItems()) {
        rect_.Bottom = captionRect_.Bottom;
    } else if (TkrNavBarGroupControl* control = ShownControl()) {
        // Margin above and below: a control 100 high with margin 3 takes 106.
        rect_.Bottom = captionRect_.Bottom + control->OriginalHeight() + 2 * viewInfo_->GroupControlMargin();
    } else {
        const int32_t padding = viewInfo_->GroupLinksPadding();
        const bool iconView = IsIconView();
        int32_t rowX = x;
        int32_t rowY = captionRect_.Bottom + padding;
        // Starting at the first row makes an empty group two paddings high, for example 4 with
        // padding 2.
        int32_t lastBottom = rowY;
        for (int i = 0; i < LinkViewInfoCount(); ++i) {
            TkrNavBarLinkViewInfo* link = LinkViewInfos(i);
            link->Calculate(rowX, rowY);
            if (iconView) {
                // An icon is placed first and, if it passes the right edge, calculated again at
                // the start of the next row. The first icon is exempt: moving it down would not
                // make it fit and would leave an empty row.
                if (link->Rect().Right > captionRect_.Right && i > 0) {
                    const int32_t nextRow = link->Rect().Bottom;
                    link->Calculate(x, nextRow);
                    rowY = nextRow;
                }
                rowX = link->Rect().Right;
            } else {
                rowY = link->Rect().Bottom;
            }
            lastBottom = link->Rect().Bottom;
        }
        rect_.Bottom = lastBottom + padding;
    }
    // The handler sees the height without the caption: a group from 100 to 200 with a caption of
    // 20 passes 80, and an answer of 50 puts the bottom at 170. Collapsed groups are not asked.
    if (group_->Expanded() && bar_->OnCalcGroupClientHeight) {
        const int32_t captionHeight = RectHeight(captionRect_);
        int32_t height = RectHeight(rect_) - captionHeight;
        bar_->OnCalcGroupClientHeight(bar_, this, height);
        rect_.Bottom = rect_.Top + captionHeight + height;
    }
    // Set last, because the handler may have changed the bottom edge.
    itemsRect_ = {captionRect_.Left, captionRect_.Bottom, rect_.Right, rect_.Bottom};
}

void TkrNavBarGroupViewInfo::Offset(int32_t dx, int32_t dy) {
    for (TRect* r : {&captionRect_, &captionImageRect_, &captionSignRect_, &captionTextRect_, &itemsRect_, &rect_})
        Move(*r, dx, dy);
    for (auto& link : links_) link->Offset(dx, dy);
}

// Enlarges the group, then scrolls its links up by the height of those above the top visible one.
// With top index 2 and links 20 high they move by -40. The shift is added to the current
// positions, so it belongs after a fresh Calculate; a second call would scroll again.
void TkrNavBarGroupViewInfo::ExpandBy(int32_t dx, int32_t dy) {
    rect_.Right += dx;
    rect_.Bottom += dy;
    itemsRect_.Right += dx;
    itemsRect_.Bottom += dy;
    int32_t scrolled = 0;
    // The stored index may exceed the number of links, so it is limited before it is used to fetch
    // them. Links without a view info add no height.
    const int top = std::min(group_->TopVisibleLinkIndex(), group_->GetLinkCount());
    for (int i = 0; i < top; ++i)
        if (TkrNavBarLinkViewInfo* link = LinkViewInfoOf(group_->GetLink(i))) scrolled += RectHeight(link->Rect());
    if (scrolled != 0)
        for (auto& link : links_) link->Offset(0, -scrolled);
}

// Uses the font of the caption's current state, so a state with a larger font also gives a taller
// caption at the next layout.
int32_t TkrNavBarGroupViewInfo::CaptionHeight() {
    return viewInfo_->GroupCaptionPadding() + FontTextHeight(*CaptionFont());
}

// DT_SINGLELINE is needed beside the vertical flags, which DrawText honours for single lines only.
uint32_t TkrNavBarGroupViewInfo::CaptionDrawFlags() {
    return HAlignmentFlags(CaptionHAlignment()) | VAlignmentFlags(CaptionVAlignment()) | DT_SINGLELINE |
           DT_END_ELLIPSIS;
}

int32_t TkrNavBarGroupViewInfo::CaptionImageHeight() {
    return UsesSmallImages() ? viewInfo_->SmallImageHeight() : viewInfo_->LargeImageHeight();
}

int32_t TkrNavBarGroupViewInfo::CaptionImageWidth() {
    return UsesSmallImages() ? viewInfo_->SmallImageWidth() : viewInfo_->LargeImageWidth();
}

// Goes through the virtual getter, so a view that changes the second caption colour changes the
// border with it.
TColor TkrNavBarGroupViewInfo::BorderColor() { return CaptionBackColor2(); }

TkrNavBarResolvedStyle TkrNavBarGroupViewInfo::BackgroundStyle() {
    return ResolveStyle(group_->StyleBackground(), bar_->DefaultStyles()->GroupBackground());
}

TPicture* TkrNavBarGroupViewInfo::BackgroundImage() { return BackgroundStyle().Image(); }
TColor TkrNavBarGroupViewInfo::BackgroundBackColor() { return BackgroundStyle().BackColor(); }
TColor TkrNavBarGroupViewInfo::BackgroundBackColor2() { return BackgroundStyle().BackColor2(); }
uint8_t TkrNavBarGroupViewInfo::BackgroundAlphaBlending() { return BackgroundStyle().AlphaBlending(); }
uint8_t TkrNavBarGroupViewInfo::BackgroundAlphaBlending2() { return BackgroundStyle().AlphaBlending2(); }
TkrBarStyleGradientMode TkrNavBarGroupViewInfo::BackgroundGradientMode() { return BackgroundStyle().GradientMode(); }

// Active and special groups share the active set; within either set pressed wins over hot-tracked.
// CaptionDefaultStyle repeats the same choice for the defaults, and the two have to stay in step,
// since CaptionStyle combines them.
TkrNavBarStyleItem* TkrNavBarGroupViewInfo::CaptionStyleItem() {
    const TkrNavBarElementStates state = State();
    const bool pressed = ::HasState(state, nesPressed);
    const bool hot = ::HasState(state, nesHotTracked);
    if (::HasState(state, nesActive) || ::HasState(state, nesSpecial)) {
        if (pressed) return group_->StyleHeaderActivePressed();
        if (hot) return group_->StyleHeaderActiveHotTracked();
        return group_->StyleHeaderActive();
    }
    if (pressed) return group_->StyleHeaderPressed();
    if (hot) return group_->StyleHeaderHotTracked();
    return group_->StyleHeader();
}

TkrNavBarDefaultStyle* TkrNavBarGroupViewInfo::CaptionDefaultStyle() {
    TkrNavBarDefaultStyles* styles = bar_->DefaultStyles();
    const TkrNavBarElementStates state = State();
    const bool pressed = ::HasState(state, nesPressed);
    const bool hot = ::HasState(state, nesHotTracked);
    if (::HasState(state, nesActive) || ::HasState(state, nesSpecial)) {
        if (pressed) return styles->GroupHeaderActivePressed();
        if (hot) return styles->GroupHeaderActiveHotTracked();
        return styles->GroupHeaderActive();
    }
    if (pressed) return styles->GroupHeaderPressed();
    if (hot) return styles->GroupHeaderHotTracked();
    return styles->GroupHeader();
}

TkrNavBarResolvedStyle TkrNavBarGroupViewInfo::CaptionStyle() {
    return ResolveStyle(CaptionStyleItem(), CaptionDefaultStyle());
}

TPicture* TkrNavBarGroupViewInfo::CaptionImage() { return CaptionStyle().Image(); }
TColor TkrNavBarGroupViewInfo::CaptionBorderColor() { return clNone; }
TColor TkrNavBarGroupViewInfo::CaptionBackColor() { return CaptionStyle().BackColor(); }
TColor TkrNavBarGroupViewInfo::CaptionBackColor2() { return CaptionStyle().BackColor2(); }
uint8_t TkrNavBarGroupViewInfo::CaptionAlphaBlending() { return CaptionStyle().AlphaBlending(); }
uint8_t TkrNavBarGroupViewInfo::CaptionAlphaBlending2() { return CaptionStyle().AlphaBlending2(); }
TkrBarStyleGradientMode TkrNavBarGroupViewInfo::CaptionGradientMode() { return CaptionStyle().GradientMode(); }

// Returns a member that the next call overwrites, as the link's Font does.
TFont* TkrNavBarGroupViewInfo::CaptionFont() {
    captionFont_.Assign(*CaptionStyle().Font());
    return &captionFont_;
}

TColor TkrNavBarGroupViewInfo::CaptionFontColor() { return CaptionFont()->Color(); }
// Follows the virtual font colour, so a replaced caption colour reaches the sign too.
TColor TkrNavBarGroupViewInfo::CaptionSignColor() { return CaptionFontColor(); }
TkrBarStyleHAlignment TkrNavBarGroupViewInfo::CaptionHAlignment() { return CaptionStyle().HAlignment(); }
TkrBarStyleVAlignment TkrNavBarGroupViewInfo::CaptionVAlignment() { return CaptionStyle().VAlignment(); }

TkrNavBarResolvedStyle TkrNavBarGroupViewInfo::ControlStyle() {
    return ResolveStyle(group_->StyleControl(), bar_->DefaultStyles()->GroupControl());
}

namespace {
// One open colour is enough to drop the control's own style. The getters below share this test, so
// colours, alpha and gradient come from one source.
bool ControlFallsBack(const TkrNavBarResolvedStyle& style) {
    return style.BackColor() == clNone || style.BackColor2() == clNone;
}
}  // namespace

TPicture* TkrNavBarGroupViewInfo::ControlImage() { return ControlStyle().Image(); }
TColor TkrNavBarGroupViewInfo::ControlBackColor() {
    const auto style = ControlStyle();
    // The fallback is the virtual background getter rather than the raw style, so a control area
    // takes on whatever background the view really draws. The base reset of the control style
    // leaves both colours open and so leads here.
    return ControlFallsBack(style) ? BackgroundBackColor() : style.BackColor();
}
TColor TkrNavBarGroupViewInfo::ControlBackColor2() {
    const auto style = ControlStyle();
    return ControlFallsBack(style) ? BackgroundBackColor2() : style.BackColor2();
}
uint8_t TkrNavBarGroupViewInfo::ControlAlphaBlending() {
    const auto style = ControlStyle();
    return ControlFallsBack(style) ? BackgroundAlphaBlending() : style.AlphaBlending();
}
uint8_t TkrNavBarGroupViewInfo::ControlAlphaBlending2() {
    const auto style = ControlStyle();
    return ControlFallsBack(style) ? BackgroundAlphaBlending2() : style.AlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarGroupViewInfo::ControlGradientMode() {
    const auto style = ControlStyle();
    return ControlFallsBack(style) ? BackgroundGradientMode() : style.GradientMode();
}

int32_t TkrNavBarGroupViewInfo::CaptionImageIndex() {
    return UsesSmallImages() ? group_->SmallImageIndex() : group_->LargeImageIndex();
}

TlfImageList* TkrNavBarGroupViewInfo::CaptionImageList() {
    return UsesSmallImages() ? bar_->SmallImages() : bar_->LargeImages();
}

// Null is a normal answer: hidden links, and links of a group that shows no items, have no view
// info.
TkrNavBarLinkViewInfo* TkrNavBarGroupViewInfo::LinkViewInfoOf(const TkrNavBarItemLink* link) const {
    for (const auto& info : links_)
        if (info->Link() == link) return info.get();
    return nullptr;
}

int TkrNavBarGroupViewInfo::IndexOfLinkViewInfo(const TkrNavBarLinkViewInfo* viewInfo) const {
    for (size_t i = 0; i < links_.size(); ++i)
        if (links_[i].get() == viewInfo) return static_cast<int>(i);
    return -1;
}

// Takes ownership. The returned pointer is borrowed; it survives growth of the list, because the
// list moves the owning pointers and not the objects.
TkrNavBarLinkViewInfo* TkrNavBarGroupViewInfo::AddLinkViewInfo(std::unique_ptr<TkrNavBarLinkViewInfo> viewInfo) {
    links_.push_back(std::move(viewInfo));
    return links_.back().get();
}

TkrNavBarElementStates TkrNavBarGroupViewInfo::State() const {
    TkrNavBarElementStates state = 0;
    if (bar_->PressedGroup == group_) state |= NesBit(nesPressed);
    if (bar_->HotTrackedGroup == group_) state |= NesBit(nesHotTracked);
    if (group_->Expanded()) state |= NesBit(nesExpanded);
    // Being the active group is not enough for the active or special bit; the view has to take
    // part, and for special the bar's own option must be on as well.
    const bool active = bar_->ActiveGroup() == group_;
    if (active && viewInfo_->ShowsActiveGroupState()) state |= NesBit(nesActive);
    if (active && viewInfo_->HasSpecialGroup() && bar_->ShowSpecialGroup()) state |= NesBit(nesSpecial);
    return state;
}

bool TkrNavBarGroupViewInfo::IsCaptionVisible() const {
    // The group's wish to hide its caption counts only if the view permits it. Where it does not,
    // the caption stays unless the bar or the creator of this view info turned it off.
    return captionVisible_ && bar_->ShowGroupCaptions() && (group_->ShowCaption() || !viewInfo_->CanHideGroupCaptions());
}

// The image is dropped whole when it would leave the caption or reach the sign, as can happen in a
// narrow bar.
bool TkrNavBarGroupViewInfo::IsCaptionImageVisible() const {
    if (!viewInfo_->HasCaptionImage()) return false;
    if (captionImageRect_.Left < captionRect_.Left || captionImageRect_.Right > captionRect_.Right) return false;
    return !viewInfo_->HasCaptionSign() || captionImageRect_.Right < captionSignRect_.Left;
}

bool TkrNavBarGroupViewInfo::IsCaptionSignVisible() const {
    return viewInfo_->HasCaptionSign() && captionSignRect_.Left >= captionRect_.Left &&
           captionSignRect_.Right <= captionRect_.Right;
}

// The view's refusal of large images wins over the group's setting.
bool TkrNavBarGroupViewInfo::UsesSmallImages() const {
    return !viewInfo_->AllowsLargeGroupImages() || group_->UseSmallImages();
}

bool TkrNavBarGroupViewInfo::LinksUseSmallImages() const {
    return !viewInfo_->AllowsLargeLinkImages() || group_->LinksUseSmallImages();
}

bool TkrNavBarGroupViewInfo::IsIconView() const { return viewInfo_->CanShowIconView() && group_->ShowAsIconView(); }

bool TkrNavBarGroupViewInfo::ShowsItems() const { return itemsVisible_ && viewInfo_->GroupShowsItems(group_); }

TkrNavBarGroupControl* TkrNavBarGroupViewInfo::ShownControl() const {
    return group_->ShowControl() ? group_->Control() : nullptr;
}

TRect TkrNavBarGroupViewInfo::ControlRect() const {
    const int32_t margin = viewInfo_->GroupControlMargin();
    // Calculate reserved the margin twice, but under a visible caption the control starts right at
    // the caption: items from 120 to 226 with margin 3 give 123 to 223, then 120 to 223.
    TRect r = RectInflate(itemsRect_, -margin, -margin);
    if (IsCaptionVisible()) r.Top = captionRect_.Bottom;
    return r;
}

// ------------------------------------------------------------------ the bar

TkrNavBarViewInfo::TkrNavBarViewInfo(TkrNavBarPainter* painter) : painter_(painter), bar_(painter->NavBar()) {}

TkrNavBarViewInfo::~TkrNavBarViewInfo() = default;

// The rule used here is that the active group alone shows its items.
bool TkrNavBarViewInfo::GroupShowsItems(const TkrNavBarGroup* group) const { return group == bar_->ActiveGroup(); }

// Walks the bar's groups rather than the view infos, so the control of a group that was not laid
// out is also placed, with false, and does not linger on screen.
void TkrNavBarViewInfo::AdjustControls() {
    TkrNavBarGroups* groups = bar_->Groups();
    for (int i = 0; i < groups->Count(); ++i) {
        TkrNavBarGroup* group = groups->GetGroup(i);
        if (TkrNavBarGroupViewInfo* info = GroupViewInfoOf(group)) info->PlaceControl();
        else if (group->Control()) group->Control()->PlaceInGroup({0, 0, bar_->Width(), bar_->Height()}, false);
    }
}

void TkrNavBarViewInfo::CalcTopScrollButtonRect() {
    // Clearing first means each early return leaves the button hidden, an empty rectangle being
    // the sign for that.
    topScrollButtonRect_ = {};
    if (::HasState(TopScrollButtonState(), nesDisabled)) return;
    TkrNavBarGroupViewInfo* active = ActiveGroupViewInfo();
    if (!active) return;
    TRect r = active->ItemsRect();
    // Measured from the right edge of the items: with right edge 190, width 16 and indent 5 the
    // button spans 174 to 190 and then moves to 169 to 185.
    r.Left = r.Right - ScrollButtonWidth();
    r.Bottom = r.Top + ScrollButtonHeight();
    topScrollButtonRect_ = RectOffset(r, -ScrollButtonHorzIndent(), ScrollButtonVertIndent());
}

void TkrNavBarViewInfo::CalcBottomScrollButtonRect() {
    bottomScrollButtonRect_ = {};
    if (::HasState(BottomScrollButtonState(), nesDisabled)) return;
    TkrNavBarGroupViewInfo* active = ActiveGroupViewInfo();
    if (!active) return;
    TRect r = active->ItemsRect();
    const int32_t itemsHeight = RectHeight(r);
    r.Left = r.Right - ScrollButtonWidth();
    r.Bottom = r.Top + ScrollButtonHeight();
    // The button is placed at the top and then pushed down: items from 20 to 220, height 16 and
    // indent 5 give 15 to 31, and adding 200 - 16 = 184 gives 199 to 215, which is 5 above the
    // bottom.
    r = RectOffset(r, -ScrollButtonHorzIndent(), -ScrollButtonVertIndent());
    bottomScrollButtonRect_ = RectOffset(r, 0, itemsHeight - ScrollButtonHeight());
}

// Text and rectangle are computed separately, but for the same mouse point. The old values are
// cleared first, so a handler that looks at this view info meanwhile does not find the previous
// hint.
void TkrNavBarViewInfo::CalculateHint() {
    hintText_.clear();
    hintRect_ = {};
    hintText_ = GetHintText();
    hintRect_ = GetHintRect();
}

// Captions are tried before links, in the same order as in GetHintText; a different order could
// pair one element's text with another's place.
TRect TkrNavBarViewInfo::GetHintRect() {
    const TPoint p = bar_->MousePoint;
    if (TkrNavBarGroupViewInfo* group = GroupViewInfoAtCaption(p)) return GroupHintRect(group->Group());
    if (TkrNavBarLinkViewInfo* link = LinkViewInfoAt(p)) return LinkHintRect(link->Link());
    return {};
}

std::string TkrNavBarViewInfo::GetHintText() {
    const TPoint p = bar_->MousePoint;
    if (TkrNavBarGroupViewInfo* group = GroupViewInfoAtCaption(p)) return GroupHintText(group->Group());
    if (TkrNavBarLinkViewInfo* link = LinkViewInfoAt(p)) return LinkHintText(link->Link());
    return {};
}

namespace {
TRect MeasureHint(TkrNavBarViewInfo& viewInfo, const std::string& text) {
    TCanvas& canvas = viewInfo.Painter()->Canvas();
    canvas.Font = viewInfo.HintFont()->CanvasFont();
    // The client width is the limit at which the text wraps; the height is filled in by the
    // measurement. DT_NOPREFIX makes an ampersand count as a plain character.
    TRect r{0, 0, viewInfo.ClientWidth(), 0};
    canvas.DrawText(text, r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    r.Right += 6;
    r.Bottom += 6;
    return r;
}

// Turns a rectangle measured from (0, 0) into one 20 pixels right of the mouse point, shifted by
// the bar's client origin.
TRect PlaceHint(TkrCustomNavBar* bar, TRect r) {
    const TPoint origin = bar->ClientOrigin();
    return RectOffset(r, origin.X + bar->MousePoint.X + 20, origin.Y + bar->MousePoint.Y);
}
}  // namespace

// Fetches the text anew, so one CalculateHint over a caption runs the OnGetGroupHint handler
// twice; it should answer the same both times. The rectangle handler runs before placing and
// therefore sees coordinates that start at (0, 0).
TRect TkrNavBarViewInfo::GroupHintRect(TkrNavBarGroup* group) {
    TRect r = MeasureHint(*this, GroupHintText(group));
    if (bar_->OnCalcGroupHintRect) bar_->OnCalcGroupHintRect(bar_, group, this, r);
    return PlaceHint(bar_, r);
}

std::string TkrNavBarViewInfo::GroupHintText(TkrNavBarGroup* group) {
    std::string hint = group ? group->Hint() : std::string();
    if (bar_->OnGetGroupHint) bar_->OnGetGroupHint(bar_, group, hint);
    // Cut after the handler, so a bar in the handler's text counts too: "Save|Saves the file"
    // gives "Save". Text without a bar stays whole.
    return ShortHint(hint);
}

TRect TkrNavBarViewInfo::LinkHintRect(TkrNavBarItemLink* link) {
    TRect r = MeasureHint(*this, LinkHintText(link));
    if (bar_->OnCalcLinkHintRect) bar_->OnCalcLinkHintRect(bar_, link, this, r);
    return PlaceHint(bar_, r);
}

std::string TkrNavBarViewInfo::LinkHintText(TkrNavBarItemLink* link) {
    std::string hint = link && link->Item() ? link->Item()->Hint() : std::string();
    // Also called for a link without an item, in which case the handler starts from an empty hint.
    if (bar_->OnGetLinkHint) bar_->OnGetLinkHint(bar_, link, hint);
    return ShortHint(hint);
}

void TkrNavBarViewInfo::ToggleGroup(TkrNavBarGroup* group) {
    if (IsGroupOpen(group)) CloseGroup(group);
    else OpenGroup(group);
}

void TkrNavBarViewInfo::CreateGroupViewInfos() {
    ClearGroupViewInfos();
    // Without captions there are no headings to stack, so the active group alone is laid out; with
    // no active group the list stays empty.
    if (!bar_->ShowGroupCaptions()) {
        if (TkrNavBarGroup* active = bar_->ActiveGroup()) AddGroupViewInfo(active);
        return;
    }
    TkrNavBarGroups* groups = bar_->Groups();
    for (int i = 0; i < groups->Count(); ++i)
        if (groups->GetGroup(i)->Visible()) AddGroupViewInfo(groups->GetGroup(i));
}

// Stacks the groups, with spacing before the first and after each: spacing 10 and a first group 50
// high give 10 to 60, and the next starts at 70. The rectangles cleared here include the scroll
// buttons, which have to be calculated afterwards.
void TkrNavBarViewInfo::CalculateBounds() {
    ClearRects();
    int32_t y = GroupSpacing();
    for (auto& group : groups_) {
        group->Calculate(GroupIndent(), y);
        y = group->Rect().Bottom + GroupSpacing();
    }
}

void TkrNavBarViewInfo::CalculateScrollButtons() {
    if (!ActiveGroupViewInfo()) return;
    CalcTopScrollButtonRect();
    CalcBottomScrollButtonRect();
}

void TkrNavBarViewInfo::ClearRects() {
    topScrollButtonRect_ = {};
    bottomScrollButtonRect_ = {};
    hintRect_ = {};
}

TkrNavBarDefaultStyle* TkrNavBarViewInfo::Default(int index) const { return bar_->DefaultStyles()->GetDefaultStyle(index); }

TkrNavBarResolvedStyle TkrNavBarViewInfo::Resolved(const TkrNavBarStyleItem* item, int defaultIndex) const {
    return ResolveStyle(item, Default(defaultIndex));
}

// The background getters resolve the style anew at each call, so a changed style shows without a
// new layout.
TPicture* TkrNavBarViewInfo::BackgroundImage() { return Resolved(bar_->StyleBackground, dsBackground).Image(); }
TColor TkrNavBarViewInfo::BackgroundBackColor() { return Resolved(bar_->StyleBackground, dsBackground).BackColor(); }
TColor TkrNavBarViewInfo::BackgroundBackColor2() { return Resolved(bar_->StyleBackground, dsBackground).BackColor2(); }
uint8_t TkrNavBarViewInfo::BackgroundAlphaBlending() {
    return Resolved(bar_->StyleBackground, dsBackground).AlphaBlending();
}
uint8_t TkrNavBarViewInfo::BackgroundAlphaBlending2() {
    return Resolved(bar_->StyleBackground, dsBackground).AlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarViewInfo::BackgroundGradientMode() {
    return Resolved(bar_->StyleBackground, dsBackground).GradientMode();
}

// A held button stays pressed even when the pointer has left it, because the flag is tested before
// the position. The default style method below uses the same order, and the two results are
// combined.
TkrNavBarStyleItem* TkrNavBarViewInfo::BottomScrollButtonStyleItem() {
    if (bar_->ScrollButtonDownIsDown) return bar_->StyleButtonPressed;
    if (IsPtBottomScrollButton(bar_->MousePoint)) return bar_->StyleButtonHotTracked;
    return bar_->StyleButton;
}
TkrNavBarDefaultStyle* TkrNavBarViewInfo::BottomScrollButtonDefaultStyle() {
    if (bar_->ScrollButtonDownIsDown) return Default(dsButtonPressed);
    if (IsPtBottomScrollButton(bar_->MousePoint)) return Default(dsButtonHotTracked);
    return Default(dsButton);
}
TkrNavBarStyleItem* TkrNavBarViewInfo::TopScrollButtonStyleItem() {
    if (bar_->ScrollButtonUpIsDown) return bar_->StyleButtonPressed;
    if (IsPtTopScrollButton(bar_->MousePoint)) return bar_->StyleButtonHotTracked;
    return bar_->StyleButton;
}
TkrNavBarDefaultStyle* TkrNavBarViewInfo::TopScrollButtonDefaultStyle() {
    if (bar_->ScrollButtonUpIsDown) return Default(dsButtonPressed);
    if (IsPtTopScrollButton(bar_->MousePoint)) return Default(dsButtonHotTracked);
    return Default(dsButton);
}

// Writes the six getters of one element. Resolve is pasted in as an expression, not as a value, so
// each getter evaluates it again and sees the state at the time of the call.
#define TKR_STYLE_VALUES(Prefix, Resolve)                                                                  \
    TPicture* TkrNavBarViewInfo::Prefix##Image() { return Resolve.Image(); }                               \
    TColor TkrNavBarViewInfo::Prefix##BackColor() { return Resolve.BackColor(); }                          \
    TColor TkrNavBarViewInfo::Prefix##BackColor2() { return Resolve.BackColor2(); }                        \
    uint8_t TkrNavBarViewInfo::Prefix##AlphaBlending() { return Resolve.AlphaBlending(); }                 \
    uint8_t TkrNavBarViewInfo::Prefix##AlphaBlending2() { return Resolve.AlphaBlending2(); }               \
    TkrBarStyleGradientMode TkrNavBarViewInfo::Prefix##GradientMode() { return Resolve.GradientMode(); }

// The scroll buttons choose both halves by state, while hint and header have one fixed style. The
// overflow panel passes no style item, so it follows the default group header alone and ignores
// styles set on single groups.
TKR_STYLE_VALUES(BottomScrollButton, ResolveStyle(BottomScrollButtonStyleItem(), BottomScrollButtonDefaultStyle()))
TKR_STYLE_VALUES(TopScrollButton, ResolveStyle(TopScrollButtonStyleItem(), TopScrollButtonDefaultStyle()))
TKR_STYLE_VALUES(Hint, Resolved(bar_->StyleHint, dsHint))
TKR_STYLE_VALUES(Header, Resolved(bar_->StyleNavigationPaneHeader, dsNavigationPaneHeader))
TKR_STYLE_VALUES(OverflowPanel, ResolveStyle(nullptr, Default(dsGroupHeader)))
#undef TKR_STYLE_VALUES

TFont* TkrNavBarViewInfo::HintFont() { return Resolved(bar_->StyleHint, dsHint).Font(); }

TColor TkrNavBarViewInfo::DropTargetLinkColor() { return Resolved(bar_->StyleDropTargetLink, dsDropTargetLink).BackColor(); }
TColor TkrNavBarViewInfo::DropTargetGroupBackColor() {
    return Resolved(bar_->StyleDropTargetGroup, dsDropTargetGroup).BackColor();
}
TColor TkrNavBarViewInfo::DropTargetGroupBackColor2() {
    return Resolved(bar_->StyleDropTargetGroup, dsDropTargetGroup).BackColor2();
}
uint8_t TkrNavBarViewInfo::DropTargetGroupAlphaBlending() {
    return Resolved(bar_->StyleDropTargetGroup, dsDropTargetGroup).AlphaBlending();
}
uint8_t TkrNavBarViewInfo::DropTargetGroupAlphaBlending2() {
    return Resolved(bar_->StyleDropTargetGroup, dsDropTargetGroup).AlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarViewInfo::DropTargetGroupGradientMode() {
    return Resolved(bar_->StyleDropTargetGroup, dsDropTargetGroup).GradientMode();
}

// Hands out a copy kept in a member, so changing it does not touch the style. OverflowPanelFont,
// by contrast, returns the default style's own font, and a change there would alter the group
// headers.
TFont* TkrNavBarViewInfo::HeaderFont() {
    headerFont_.Assign(*Resolved(bar_->StyleNavigationPaneHeader, dsNavigationPaneHeader).Font());
    return &headerFont_;
}
TColor TkrNavBarViewInfo::HeaderFontColor() { return HeaderFont()->Color(); }
TkrBarStyleHAlignment TkrNavBarViewInfo::HeaderHAlignment() {
    return Resolved(bar_->StyleNavigationPaneHeader, dsNavigationPaneHeader).HAlignment();
}
TkrBarStyleVAlignment TkrNavBarViewInfo::HeaderVAlignment() {
    return Resolved(bar_->StyleNavigationPaneHeader, dsNavigationPaneHeader).VAlignment();
}

TFont* TkrNavBarViewInfo::OverflowPanelFont() { return Default(dsGroupHeader)->Font(); }
TColor TkrNavBarViewInfo::OverflowPanelFontColor() { return OverflowPanelFont()->Color(); }

// The splitter has no style of its own and borrows the header's values through the virtual
// getters, so a view that replaces those recolours both.
TColor TkrNavBarViewInfo::SplitterBackColor() { return HeaderBackColor(); }
TColor TkrNavBarViewInfo::SplitterBackColor2() { return HeaderBackColor2(); }
uint8_t TkrNavBarViewInfo::SplitterAlphaBlending() { return HeaderAlphaBlending(); }
uint8_t TkrNavBarViewInfo::SplitterAlphaBlending2() { return HeaderAlphaBlending2(); }
TkrBarStyleGradientMode TkrNavBarViewInfo::SplitterGradientMode() { return HeaderGradientMode(); }

// The base view's defaults.
namespace {
void ResetWithColors(TkrNavBarDefaultStyle* style, TColor color) {
    style->ResetValues();
    style->SetBackColor(color);
    style->SetBackColor2(color);
}
}  // namespace

// A snapshot, not a link: later changes to the source do not reach the copy, so the source has to
// be reset first.
void TkrNavBarViewInfo::CopyStyle(int to, int from) { Default(to)->Assign(*Default(from)); }

void TkrNavBarViewInfo::ResetBackgroundStyle() { ResetWithColors(Default(dsBackground), SysColor(COLOR_APPWORKSPACE)); }
void TkrNavBarViewInfo::ResetButtonStyle() { ResetWithColors(Default(dsButton), SysColor(COLOR_BTNFACE)); }
void TkrNavBarViewInfo::ResetButtonPressedStyle() { CopyStyle(dsButtonPressed, dsButton); }
void TkrNavBarViewInfo::ResetButtonHotTrackedStyle() { CopyStyle(dsButtonHotTracked, dsButton); }
// Both colours stay open on purpose: ControlFallsBack then lets the group's background show behind
// the control.
void TkrNavBarViewInfo::ResetGroupControlStyle() { ResetWithColors(Default(dsGroupControl), clNone); }
void TkrNavBarViewInfo::ResetGroupBackgroundStyle() { ResetWithColors(Default(dsGroupBackground), SysColor(COLOR_APPWORKSPACE)); }
void TkrNavBarViewInfo::ResetGroupHeaderStyle() {
    TkrNavBarDefaultStyle* style = Default(dsGroupHeader);
    ResetWithColors(style, SysColor(COLOR_BTNFACE));
    style->Font()->SetColor(SysColor(COLOR_BTNTEXT));
    style->SetHAlignment(haCenter);
}
void TkrNavBarViewInfo::ResetGroupHeaderActiveStyle() { CopyStyle(dsGroupHeaderActive, dsGroupHeader); }
// Third in a chain: header, then active header, then this one. Reset out of that order, it would
// pick up old values.
void TkrNavBarViewInfo::ResetGroupHeaderActiveHotTrackedStyle() {
    CopyStyle(dsGroupHeaderActiveHotTracked, dsGroupHeaderActive);
}
void TkrNavBarViewInfo::ResetGroupHeaderActivePressedStyle() {
    CopyStyle(dsGroupHeaderActivePressed, dsGroupHeaderActive);
}
void TkrNavBarViewInfo::ResetGroupHeaderHotTrackedStyle() { CopyStyle(dsGroupHeaderHotTracked, dsGroupHeader); }
void TkrNavBarViewInfo::ResetGroupHeaderPressedStyle() { CopyStyle(dsGroupHeaderPressed, dsGroupHeader); }
void TkrNavBarViewInfo::ResetHintStyle() {
    TkrNavBarDefaultStyle* style = Default(dsHint);
    ResetWithColors(style, SysColor(COLOR_INFOBK));
    style->Font()->SetColor(SysColor(COLOR_INFOTEXT));
    style->SetHAlignment(haCenter);
}
void TkrNavBarViewInfo::ResetItemStyle() {
    TkrNavBarDefaultStyle* style = Default(dsItem);
    style->ResetValues();
    style->Font()->SetColor(SysColor(COLOR_BTNHIGHLIGHT));
    style->SetHAlignment(haCenter);
}
// The colour is changed after the copy, which would otherwise bring back the enabled one.
void TkrNavBarViewInfo::ResetItemDisabledStyle() {
    CopyStyle(dsItemDisabled, dsItem);
    Default(dsItemDisabled)->Font()->SetColor(SysColor(COLOR_BTNTEXT));
}
void TkrNavBarViewInfo::ResetItemHotTrackedStyle() { CopyStyle(dsItemHotTracked, dsItem); }
void TkrNavBarViewInfo::ResetItemPressedStyle() { CopyStyle(dsItemPressed, dsItem); }
void TkrNavBarViewInfo::ResetDropTargetGroupStyle() {
    TkrNavBarDefaultStyle* style = Default(dsDropTargetGroup);
    ResetWithColors(style, SysColor(COLOR_HIGHLIGHT));
    // 60 of 255 is about 24 percent opacity, so the group stays readable under the highlight.
    style->SetAlphaBlending(60);
    style->SetAlphaBlending2(60);
}
void TkrNavBarViewInfo::ResetDropTargetLinkStyle() {
    TkrNavBarDefaultStyle* style = Default(dsDropTargetLink);
    style->ResetValues();
    // Colour 0 is black. The second colour is not set, as DropTargetLinkColor reads just this one.
    style->SetBackColor(0);
}
void TkrNavBarViewInfo::ResetNavigationPaneHeaderStyle() { Default(dsNavigationPaneHeader)->ResetValues(); }

// Resets one style by index. The methods are called on this object, so a view's overrides take
// part. Many of them copy another style as it stands, so a caller that resets them all has to take
// sources before copies, for example dsItem before dsItemDisabled. An unknown index does nothing.
void TkrNavBarViewInfo::ResetDefaultStyle(int index) {
    switch (index) {
        case dsBackground: ResetBackgroundStyle(); break;
        case dsButton: ResetButtonStyle(); break;
        case dsButtonPressed: ResetButtonPressedStyle(); break;
        case dsButtonHotTracked: ResetButtonHotTrackedStyle(); break;
        case dsGroupBackground: ResetGroupBackgroundStyle(); break;
        case dsGroupControl: ResetGroupControlStyle(); break;
        case dsGroupHeader: ResetGroupHeaderStyle(); break;
        case dsGroupHeaderActive: ResetGroupHeaderActiveStyle(); break;
        case dsGroupHeaderActiveHotTracked: ResetGroupHeaderActiveHotTrackedStyle(); break;
        case dsGroupHeaderActivePressed: ResetGroupHeaderActivePressedStyle(); break;
        case dsGroupHeaderHotTracked: ResetGroupHeaderHotTrackedStyle(); break;
        case dsGroupHeaderPressed: ResetGroupHeaderPressedStyle(); break;
        case dsHint: ResetHintStyle(); break;
        case dsItem: ResetItemStyle(); break;
        case dsItemDisabled: ResetItemDisabledStyle(); break;
        case dsItemHotTracked: ResetItemHotTrackedStyle(); break;
        case dsItemPressed: ResetItemPressedStyle(); break;
        case dsDropTargetGroup: ResetDropTargetGroupStyle(); break;
        case dsDropTargetLink: ResetDropTargetLinkStyle(); break;
        case dsNavigationPaneHeader: ResetNavigationPaneHeaderStyle(); break;
        default: break;
    }
}

TkrNavBarGroupViewInfo* TkrNavBarViewInfo::GroupViewInfoAtCaption(const TPoint& p) {
    for (auto& group : groups_)
        if (PtIn(group->CaptionRect(), p)) return group.get();
    return nullptr;
}

// Whatever lies in the group but outside its caption counts as client area. That includes the
// space cut from a shortened caption, where a scroll button may sit.
TkrNavBarGroupViewInfo* TkrNavBarViewInfo::GroupViewInfoAtClient(const TPoint& p) {
    for (auto& group : groups_)
        if (PtIn(group->Rect(), p) && !PtIn(group->CaptionRect(), p)) return group.get();
    return nullptr;
}

// Tests whole link rectangles and ignores the scroll buttons, which suits finding a drop position;
// LinkViewInfoAt is the stricter test for the mouse.
TkrNavBarLinkViewInfo* TkrNavBarViewInfo::LinkViewInfoAtClient(const TPoint& p) {
    TkrNavBarGroupViewInfo* group = GroupViewInfoAtClient(p);
    if (!group) return nullptr;
    for (int i = 0; i < group->LinkViewInfoCount(); ++i)
        if (PtIn(group->LinkViewInfos(i)->Rect(), p)) return group->LinkViewInfos(i);
    return nullptr;
}

TkrNavBarLinkViewInfo* TkrNavBarViewInfo::LinkViewInfoAt(const TPoint& p) {
    // The buttons can lie over links, so they are tested first; otherwise a click on a button
    // would also hit the link beneath.
    if (IsPtBottomScrollButton(p) || IsPtTopScrollButton(p)) return nullptr;
    TkrNavBarGroupViewInfo* group = GroupViewInfoAtClient(p);
    if (!group) return nullptr;
    const bool whole = HitTestsWholeLink();
    for (int i = 0; i < group->LinkViewInfoCount(); ++i) {
        TkrNavBarLinkViewInfo* link = group->LinkViewInfos(i);
        if (whole) {
            if (PtIn(link->Rect(), p)) return link;
            continue;
        }
        TRect r = link->CaptionRect();
        // Closes the gap between image and caption, so the pointer does not lose the link while
        // crossing it: with the image ending at 26 and the caption starting at 31, x = 28 still
        // hits. In icon view the caption is empty, so the image alone counts.
        if (link->UsesSmallImages() && !link->IsIconView()) r.Left = link->ImageRect().Right;
        else r.Top = link->ImageRect().Bottom;
        if (PtIn(link->ImageRect(), p) || PtIn(r, p)) return link;
    }
    return nullptr;
}

namespace {
// Turns the neighbours of the drop point into an index among the group's links. Between two links
// it is the index of the one that will follow; after the last it is the full link count, hidden
// links included; before the first, or in an empty group, it is 0.
int DropIndex(const TkrNavBarGroupViewInfo* group, TkrNavBarLinkViewInfo* linkAfter,
              TkrNavBarLinkViewInfo* linkBefore) {
    if (linkAfter && linkBefore) return linkAfter->Link()->Index();
    if (linkBefore) return group->Group()->GetLinkCount();
    return 0;
}
}  // namespace

// linkBefore and linkAfter are the links that will stand before and after the dropped one; either
// may be null at an end. The result is -1 with all three outputs null when no group is under the
// point.
int TkrNavBarViewInfo::FindDropPosition(const TPoint& p, TkrNavBarGroupViewInfo*& groupViewInfo,
                                        TkrNavBarLinkViewInfo*& linkAfter, TkrNavBarLinkViewInfo*& linkBefore) {
    groupViewInfo = nullptr;
    linkAfter = nullptr;
    linkBefore = nullptr;
    TkrNavBarGroupViewInfo* group = GroupViewInfoAtClient(p);
    if (!group) {
        group = GroupViewInfoAtCaption(p);
        if (!group) return -1;
        groupViewInfo = group;
        // A drop on a caption goes to the front of that group.
        if (group->LinkViewInfoCount() > 0) linkAfter = group->LinkViewInfos(0);
        return 0;
    }
    if (group->IsIconView()) return FindIconViewDropPosition(p, groupViewInfo, linkAfter, linkBefore);
    groupViewInfo = group;
    const int count = group->LinkViewInfoCount();
    if (TkrNavBarLinkViewInfo* link = LinkViewInfoAtClient(p)) {
        const int index = group->IndexOfLinkViewInfo(link);
        // The middle of the link decides: for a link from 40 to 60, y = 45 means before it and y =
        // 50 after it.
        if (p.Y < link->Rect().Top + RectHeight(link->Rect()) / 2) {
            if (index > 0) linkBefore = group->LinkViewInfos(index - 1);
            linkAfter = link;
        } else {
            linkBefore = link;
            if (index < count - 1) linkAfter = group->LinkViewInfos(index + 1);
        }
    } else if (count > 0) {
        // Off the links, a point above the first one goes to the front, and anything else to the
        // end.
        if (p.Y < group->LinkViewInfos(0)->Rect().Top) linkAfter = group->LinkViewInfos(0);
        else linkBefore = group->LinkViewInfos(count - 1);
    }
    return DropIndex(group, linkAfter, linkBefore);
}

// As FindDropPosition, but icons run from left to right, so the horizontal middle of an icon
// decides. It finds the group again and gives -1 for a point outside the client areas.
int TkrNavBarViewInfo::FindIconViewDropPosition(const TPoint& p, TkrNavBarGroupViewInfo*& groupViewInfo,
                                                TkrNavBarLinkViewInfo*& linkAfter,
                                                TkrNavBarLinkViewInfo*& linkBefore) {
    groupViewInfo = nullptr;
    linkAfter = nullptr;
    linkBefore = nullptr;
    TkrNavBarGroupViewInfo* group = GroupViewInfoAtClient(p);
    if (!group) return -1;
    groupViewInfo = group;
    const int count = group->LinkViewInfoCount();
    if (TkrNavBarLinkViewInfo* link = LinkViewInfoAtClient(p)) {
        const int index = group->IndexOfLinkViewInfo(link);
        if (p.X < link->Rect().Left + RectWidth(link->Rect()) / 2) {
            if (index > 0) linkBefore = group->LinkViewInfos(index - 1);
            linkAfter = link;
        } else {
            linkBefore = link;
            if (index < count - 1) linkAfter = group->LinkViewInfos(index + 1);
        }
    } else if (count > 0) {
        if (p.Y < group->LinkViewInfos(0)->Rect().Top) {
            linkAfter = group->LinkViewInfos(0);
        } else if (p.Y > group->LinkViewInfos(count - 1)->Rect().Top) {
            linkBefore = group->LinkViewInfos(count - 1);
        } else {
            for (int i = 0; i < count; ++i) {
                const TRect& r = group->LinkViewInfos(i)->Rect();
                if (!(r.Top < p.Y && p.Y < r.Bottom)) continue;
                // For a point past the end of a row each icon in that row passes this test in turn
                // and overwrites the pair, so the last one stands: with icons 0 to 3 in the row,
                // linkBefore ends as 3 and linkAfter as 4, the first of the next row.
                if (r.Right < p.X) {
                    linkBefore = group->LinkViewInfos(i);
                    linkAfter = i < count - 1 ? group->LinkViewInfos(i + 1) : nullptr;
                } else if (p.X < r.Right) {
                    linkAfter = group->LinkViewInfos(i);
                    linkBefore = i > 0 ? group->LinkViewInfos(i - 1) : nullptr;
                }
            }
        }
    }
    return DropIndex(group, linkAfter, linkBefore);
}

TkrNavBarGroupViewInfo* TkrNavBarViewInfo::ActiveGroupViewInfo() const { return GroupViewInfoOf(bar_->ActiveGroup()); }

TkrNavBarGroupViewInfo* TkrNavBarViewInfo::GroupViewInfoOf(const TkrNavBarGroup* group) const {
    if (!group) return nullptr;
    for (const auto& info : groups_)
        if (info->Group() == group) return info.get();
    return nullptr;
}

TkrNavBarLinkViewInfo* TkrNavBarViewInfo::LinkViewInfoOf(const TkrNavBarItemLink* link) const {
    for (const auto& group : groups_)
        if (TkrNavBarLinkViewInfo* info = group->LinkViewInfoOf(link)) return info;
    return nullptr;
}

// -1 covers both null and a view info not in the list; the group layout relies on it when there is
// no active group.
int TkrNavBarViewInfo::IndexOfGroupViewInfo(const TkrNavBarGroupViewInfo* viewInfo) const {
    if (!viewInfo) return -1;
    for (size_t i = 0; i < groups_.size(); ++i)
        if (groups_[i].get() == viewInfo) return static_cast<int>(i);
    return -1;
}

TkrNavBarGroupViewInfo* TkrNavBarViewInfo::AddGroupViewInfo(TkrNavBarGroup* group) {
    return AddGroupViewInfo(group, true, true);
}

TkrNavBarGroupViewInfo* TkrNavBarViewInfo::AddGroupViewInfo(TkrNavBarGroup* group, bool captionVisible,
                                                            bool itemsVisible) {
    // The group is in the list before its links are made, so lookups by index already work while
    // they are created.
    groups_.push_back(painter_->CreateGroupViewInfo(this, group, captionVisible, itemsVisible));
    TkrNavBarGroupViewInfo* info = groups_.back().get();
    // Made here rather than in the constructor, so a view's own link view
    // infos are the ones made.
    info->CreateLinkViewInfos();
    return info;
}

// Erasing destroys the view info and its links, so pointers to them end here; positions of later
// groups in the list move down by one. An unknown pointer is ignored.
void TkrNavBarViewInfo::RemoveGroupViewInfo(TkrNavBarGroupViewInfo* viewInfo) {
    const int index = IndexOfGroupViewInfo(viewInfo);
    if (index >= 0) groups_.erase(groups_.begin() + index);
}

// A group that is being destroyed can still have a view info, so it is withheld here rather than
// handed to callers.
TkrNavBarGroup* TkrNavBarViewInfo::GroupAtCaption(const TPoint& p) {
    TkrNavBarGroupViewInfo* info = GroupViewInfoAtCaption(p);
    return info && !info->Group()->HasState(csDestroying) ? info->Group() : nullptr;
}

TkrNavBarGroup* TkrNavBarViewInfo::GroupAtClient(const TPoint& p) {
    TkrNavBarGroupViewInfo* info = GroupViewInfoAtClient(p);
    return info && !info->Group()->HasState(csDestroying) ? info->Group() : nullptr;
}

// The link must still belong to a group and have an item; otherwise the point counts as empty.
TkrNavBarItemLink* TkrNavBarViewInfo::LinkAt(const TPoint& p) {
    TkrNavBarLinkViewInfo* info = LinkViewInfoAt(p);
    return info && info->Link()->GetGroup() && info->Link()->Item() ? info->Link() : nullptr;
}

// Converts the view infos of FindDropPosition into groups and links, filtering each. The index is
// passed on unchanged even if the group was withheld, so callers need to test group and not the
// index alone.
int TkrNavBarViewInfo::FindDropTarget(const TPoint& p, TkrNavBarGroup*& group, TkrNavBarItemLink*& linkAfter,
                                      TkrNavBarItemLink*& linkBefore) {
    TkrNavBarGroupViewInfo* groupInfo = nullptr;
    TkrNavBarLinkViewInfo* after = nullptr;
    TkrNavBarLinkViewInfo* before = nullptr;
    const int index = FindDropPosition(p, groupInfo, after, before);
    group = groupInfo && !groupInfo->Group()->HasState(csDestroying) ? groupInfo->Group() : nullptr;
    const auto linkOf = [](TkrNavBarLinkViewInfo* info) -> TkrNavBarItemLink* {
        return info && info->Link()->GetGroup() && info->Link()->Item() ? info->Link() : nullptr;
    };
    linkAfter = linkOf(after);
    linkBefore = linkOf(before);
    return index;
}

// An empty rectangle is the mark for a hidden button; there is no separate flag.
bool TkrNavBarViewInfo::IsTopScrollButtonVisible() const {
    return RectWidth(topScrollButtonRect_) != 0 && RectHeight(topScrollButtonRect_) != 0;
}

bool TkrNavBarViewInfo::IsBottomScrollButtonVisible() const {
    return RectWidth(bottomScrollButtonRect_) != 0 && RectHeight(bottomScrollButtonRect_) != 0;
}

bool TkrNavBarViewInfo::IsPtTopScrollButton(const TPoint& p) const {
    return IsTopScrollButtonVisible() && PtIn(topScrollButtonRect_, p);
}

bool TkrNavBarViewInfo::IsPtBottomScrollButton(const TPoint& p) const {
    return IsBottomScrollButtonVisible() && PtIn(bottomScrollButtonRect_, p);
}

TkrNavBarElementStates TkrNavBarViewInfo::TopScrollButtonState() const {
    TkrNavBarElementStates state = 0;
    if (bar_->ScrollButtonUpIsDown) state |= NesBit(nesPressed);
    TkrNavBarGroupViewInfo* active = ActiveGroupViewInfo();
    // Scrolling up is possible only after scrolling down, that is with a top visible index above
    // 0. A group without link view infos, such as one showing a control, cannot scroll at all.
    if (!active || active->LinkViewInfoCount() == 0 || active->Group()->TopVisibleLinkIndex() <= 0)
        state |= NesBit(nesDisabled);
    if (PtIn(topScrollButtonRect_, bar_->MousePoint)) state |= NesBit(nesHotTracked);
    return state;
}

TkrNavBarElementStates TkrNavBarViewInfo::BottomScrollButtonState() const {
    TkrNavBarElementStates state = 0;
    if (bar_->ScrollButtonDownIsDown) state |= NesBit(nesPressed);
    TkrNavBarGroupViewInfo* active = ActiveGroupViewInfo();
    // Enabled while the last link ends below the group's bottom edge and is not yet the top one.
    // This reads laid-out, already scrolled positions, so it is meaningful only after the groups
    // have been calculated.
    const bool enabled = active && active->LinkViewInfoCount() > 0 &&
                         active->LinkViewInfos(active->LinkViewInfoCount() - 1)->Rect().Bottom > active->Rect().Bottom &&
                         active->Group()->TopVisibleLinkIndex() < active->LinkViewInfoCount() - 1;
    if (!enabled) state |= NesBit(nesDisabled);
    if (PtIn(bottomScrollButtonRect_, bar_->MousePoint)) state |= NesBit(nesHotTracked);
    return state;
}

uint32_t TkrNavBarViewInfo::HeaderDrawFlags() {
    return HAlignmentFlags(HeaderHAlignment()) | VAlignmentFlags(HeaderVAlignment()) | DT_SINGLELINE | DT_END_ELLIPSIS;
}

// Without an image list a size of 32, or 16 for small images, is assumed, so the layout keeps its
// shape.
int32_t TkrNavBarViewInfo::LargeImageWidth() const { return bar_->LargeImages() ? bar_->LargeImages()->Width() : 32; }
int32_t TkrNavBarViewInfo::LargeImageHeight() const {
    return bar_->LargeImages() ? bar_->LargeImages()->Height() : 32;
}
int32_t TkrNavBarViewInfo::SmallImageWidth() const { return bar_->SmallImages() ? bar_->SmallImages()->Width() : 16; }
int32_t TkrNavBarViewInfo::SmallImageHeight() const {
    return bar_->SmallImages() ? bar_->SmallImages()->Height() : 16;
}
int32_t TkrNavBarViewInfo::ClientWidth() const { return bar_->ClientWidth(); }
int32_t TkrNavBarViewInfo::ClientHeight() const { return bar_->ClientHeight(); }
int32_t TkrNavBarViewInfo::GroupSpacing() const {
    // Zero and negative values mean not set, so the view's default applies and a spacing of 0
    // cannot be asked for through the bar.
    return bar_->SpaceBetweenGroups() > 0 ? bar_->SpaceBetweenGroups() : DefaultGroupSpacing();
}
