// The navigation bar's layout: the bar's groups, items and links turned
// into rectangles in client coordinates, with hit tests, drop positions,
// the style each element draws with and the hint geometry. A view
// substitutes subclasses (made by its painter) and overrides the metrics
// and decisions. Text is measured with the project's own fonts on the
// painter's canvas, so a layout is the same on every screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "navbar/lf_painters.h"
#include "navbar/nb_styles.h"
#include "platform/geometry.h"
#include "platform/ui/font.h"

// Keeps a three-level tree: the view info owns group view infos, those own link view infos, and
// raw pointers lead back up and across to the bar, painter, group, link and item. Creation fills
// the tree, calculation stores rectangles in protected fields, and drawing and hit tests read them
// through const accessors, so the answers are as recent as the last calculation. Colours, images
// and fonts take another path: a user style and a default style are paired, and the choice between
// them is made separately for one value at a time. Clearing a list destroys its view infos, so
// pointers to them must not be kept across a rebuild of the layout.
class TkrCustomNavBar;
class TkrNavBarPainter;
class TkrNavBarGroup;
class TkrNavBarGroupControl;
class TkrNavBarItem;
class TkrNavBarItemLink;
class TkrNavBarStyleItem;
class TkrNavBarViewInfo;
class TkrNavBarGroupViewInfo;

// States of a drawn element (bit n for state n).
enum TkrNavBarElementState : uint8_t {
    // These are bit numbers, not masks. Use NesBit() to build a set: nesActive is 0, so storing
    // the enumerator itself would give an empty set. The highest, 6, becomes 64; the uint8_t set
    // has room for one more state, number 7.
    nesActive = 0, nesDisabled = 1, nesExpanded = 2, nesHotTracked = 3, nesPressed = 4, nesSelected = 5, nesSpecial = 6,
};
using TkrNavBarElementStates = uint8_t;
// The shift is done in unsigned int and then narrowed to 8 bits. Active plus hot-tracked is
// NesBit(0) | NesBit(3) = 1 | 8 = 9. A state number of 8 or more would lose its bit in the cast
// and yield 0.
constexpr TkrNavBarElementStates NesBit(TkrNavBarElementState state) {
    return static_cast<TkrNavBarElementStates>(1u << state);
}
// Tests one state and ignores the others. With states = 9, nesHotTracked gives 9 & 8 = 8, so true,
// and nesPressed gives 9 & 16 = 0, so false.
inline bool HasState(TkrNavBarElementStates states, TkrNavBarElementState state) { return (states & NesBit(state)) != 0; }

// The values of one style attribute set, resolved from a user style item
// and a default style.
struct TkrNavBarResolvedStyle {
    const TkrBaseNavBarStyle* User = nullptr;  // nullptr when no item is assigned
    // Must be set before a getter is called: the getters dereference what From() returns without a
    // check, and that is this pointer whenever User is null or lacks the value. Neither pointer is
    // owned, so both styles must outlive this struct.
    const TkrBaseNavBarStyle* Default = nullptr;
    // Chooses for a single value, not for the whole style. If the user style has only savFont
    // assigned, Font() reads the user style while BackColor() still reads the default one.
    const TkrBaseNavBarStyle* From(TkrBarStyleAssignedValue value) const {
        return User && User->IsAssigned(value) ? User : Default;
    }
    // The flag given to From() must match the property read after it. With a mismatched pair, a
    // getter could read a user value that was not assigned, or miss one that was.
    TPicture* Image() const { return From(savImage)->Image(); }
    TColor BackColor() const { return From(savBackColor)->BackColor(); }
    // Resolved independently of BackColor(), so a gradient can run from a user colour to a default
    // colour when the user style assigns just one of the two.
    TColor BackColor2() const { return From(savBackColor2)->BackColor2(); }
    uint8_t AlphaBlending() const { return From(savAlphaBlending)->AlphaBlending(); }
    uint8_t AlphaBlending2() const { return From(savAlphaBlending2)->AlphaBlending2(); }
    TkrBarStyleGradientMode GradientMode() const { return From(savGradientMode)->GradientMode(); }
    TFont* Font() const { return From(savFont)->Font(); }
    TkrBarStyleHAlignment HAlignment() const { return From(savHAlignment)->HAlignment(); }
    TkrBarStyleVAlignment VAlignment() const { return From(savVAlignment)->VAlignment(); }
};
// The result holds bare pointers into both styles. Resolve again when a style is needed rather
// than keeping the struct, since replacing or destroying a style would leave it pointing at the
// old one.
TkrNavBarResolvedStyle ResolveStyle(const TkrNavBarStyleItem* item, const TkrBaseNavBarStyle* defaultStyle);
// DT_LEFT/DT_CENTER/DT_RIGHT and DT_TOP/DT_VCENTER/DT_BOTTOM.
uint32_t HAlignmentFlags(TkrBarStyleHAlignment value);
// The horizontal and vertical flags occupy different bits, so the two results can be combined with
// |. DT_LEFT and DT_TOP are both 0, so they cannot be detected with an & test.
uint32_t VAlignmentFlags(TkrBarStyleVAlignment value);

class TkrNavBarLinkViewInfo {
public:
    // The two visibility flags are given here and have no setter, so showing or hiding a caption
    // or image means building a new view info. The group passed in should be the one that later
    // receives this object through AddLinkViewInfo(), because it is what GroupViewInfo() reports.
    TkrNavBarLinkViewInfo(TkrNavBarGroupViewInfo* groupViewInfo, TkrNavBarItemLink* link, bool captionVisible,
                          bool imageVisible);
    // Must stay virtual: the group deletes subclass objects through a unique_ptr to this base.
    virtual ~TkrNavBarLinkViewInfo() = default;
    TkrNavBarLinkViewInfo(const TkrNavBarLinkViewInfo&) = delete;
    TkrNavBarLinkViewInfo& operator=(const TkrNavBarLinkViewInfo&) = delete;

    TkrNavBarGroupViewInfo* GroupViewInfo() const { return groupViewInfo_; }
    TkrNavBarViewInfo* ViewInfo() const { return viewInfo_; }
    TkrCustomNavBar* NavBar() const { return bar_; }
    TkrNavBarPainter* Painter() const { return painter_; }
    TkrNavBarItemLink* Link() const { return link_; }
    TkrNavBarItem* Item() const { return item_; }
    // Refers to the field inside this object. The reference dies with the view info, and its
    // contents change when the link is laid out again or moved, so copy the rectangle if the old
    // position matters.
    const TRect& Rect() const { return rect_; }
    const TRect& ImageRect() const { return imageRect_; }
    const TRect& CaptionRect() const { return captionRect_; }

    virtual void Calculate(int32_t x, int32_t y);
    // A subclass that adds rectangles of its own needs to shift them here too, or they stay behind
    // when the link moves.
    virtual void Offset(int32_t dx, int32_t dy);
    virtual int32_t CaptionHeight();
    virtual uint32_t CaptionDrawFlags();
    virtual int32_t ImageHeight();
    virtual int32_t ImageWidth();
    // Supplies the user side of the style. When no item is assigned, User stays null in the
    // resolved style and From() falls back to the default for every value.
    virtual TkrNavBarStyleItem* StyleItem();
    virtual TkrNavBarDefaultStyle* DefaultStyle();
    virtual TFont* Font();
    virtual TColor FontColor();
    virtual int32_t ImageIndex();
    virtual TlfImageList* ImageList();
    virtual TRect SelectionRect();

    TkrNavBarElementStates State() const;
    bool IsImageVisible() const;
    bool IsCaptionVisible() const { return captionVisible_; }
    bool UsesSmallImages() const;
    bool IsIconView() const;

protected:
    // Braces make these start out initialised rather than indeterminate. They are protected so
    // that a subclass with another arrangement can write them directly, while outside code gets
    // read-only access.
    TRect rect_{}, imageRect_{}, captionRect_{};
    TkrNavBarResolvedStyle Resolved();

private:
    // Not owned. The group holds this link view info in its links_, so the parent is expected to
    // outlive it.
    TkrNavBarGroupViewInfo* groupViewInfo_;
    TkrNavBarViewInfo* viewInfo_;
    TkrCustomNavBar* bar_;
    TkrNavBarPainter* painter_;
    TkrNavBarItemLink* link_;
    TkrNavBarItem* item_;
    bool captionVisible_;
    bool imageVisible_;
    // Held by value, so a pointer to this font becomes invalid once the link view info is
    // destroyed, for example by ClearLinkViewInfos().
    TFont font_;
};

class TkrNavBarGroupViewInfo {
public:
    // The two flags let one group be spread over two view infos, one with the caption and one with
    // the links. Code that walks the view infos must therefore not assume one entry per group.
    TkrNavBarGroupViewInfo(TkrNavBarViewInfo* viewInfo, TkrNavBarGroup* group, bool captionVisible, bool itemsVisible);
    virtual ~TkrNavBarGroupViewInfo();
    TkrNavBarGroupViewInfo(const TkrNavBarGroupViewInfo&) = delete;
    TkrNavBarGroupViewInfo& operator=(const TkrNavBarGroupViewInfo&) = delete;

    TkrNavBarViewInfo* ViewInfo() const { return viewInfo_; }
    TkrCustomNavBar* NavBar() const { return bar_; }
    TkrNavBarPainter* Painter() const { return painter_; }
    TkrNavBarGroup* Group() const { return group_; }
    const TRect& CaptionRect() const { return captionRect_; }
    const TRect& CaptionImageRect() const { return captionImageRect_; }
    const TRect& CaptionSignRect() const { return captionSignRect_; }
    const TRect& CaptionTextRect() const { return captionTextRect_; }
    const TRect& ItemsRect() const { return itemsRect_; }
    const TRect& Rect() const { return rect_; }

    virtual void PlaceControl();
    // links_ is private, so an override has to add its link view infos through AddLinkViewInfo().
    virtual void CreateLinkViewInfos();
    virtual void Calculate(int32_t x, int32_t y);
    virtual void Offset(int32_t dx, int32_t dy);
    virtual void ExpandBy(int32_t dx, int32_t dy);
    virtual int32_t CaptionHeight();
    virtual uint32_t CaptionDrawFlags();
    virtual int32_t CaptionImageHeight();
    virtual int32_t CaptionImageWidth();
    virtual TColor BorderColor();
    virtual TPicture* BackgroundImage();
    virtual TColor BackgroundBackColor();
    virtual TColor BackgroundBackColor2();
    virtual uint8_t BackgroundAlphaBlending();
    virtual uint8_t BackgroundAlphaBlending2();
    virtual TkrBarStyleGradientMode BackgroundGradientMode();
    virtual TkrNavBarStyleItem* CaptionStyleItem();
    virtual TkrNavBarDefaultStyle* CaptionDefaultStyle();
    virtual TPicture* CaptionImage();
    virtual TColor CaptionBorderColor();
    virtual TColor CaptionBackColor();
    virtual TColor CaptionBackColor2();
    virtual uint8_t CaptionAlphaBlending();
    virtual uint8_t CaptionAlphaBlending2();
    virtual TkrBarStyleGradientMode CaptionGradientMode();
    virtual TFont* CaptionFont();
    virtual TColor CaptionFontColor();
    virtual TColor CaptionSignColor();
    virtual TkrBarStyleHAlignment CaptionHAlignment();
    virtual TkrBarStyleVAlignment CaptionVAlignment();
    virtual TPicture* ControlImage();
    virtual TColor ControlBackColor();
    virtual TColor ControlBackColor2();
    virtual uint8_t ControlAlphaBlending();
    virtual uint8_t ControlAlphaBlending2();
    virtual TkrBarStyleGradientMode ControlGradientMode();
    virtual int32_t CaptionImageIndex();
    virtual TlfImageList* CaptionImageList();

    TkrNavBarLinkViewInfo* LinkViewInfoOf(const TkrNavBarItemLink* link) const;
    int IndexOfLinkViewInfo(const TkrNavBarLinkViewInfo* viewInfo) const;
    int LinkViewInfoCount() const { return static_cast<int>(links_.size()); }
    // at() checks the range and throws std::out_of_range. A negative index turns into a huge
    // size_t in the cast, so passing a "not found" value of -1 throws as well instead of reading
    // before the first element.
    TkrNavBarLinkViewInfo* LinkViewInfos(int index) const { return links_.at(static_cast<size_t>(index)).get(); }
    // Ownership passes to the group and the caller's unique_ptr is left empty; go on with the
    // returned raw pointer. Subclass objects are accepted, since the parameter is a pointer to the
    // base.
    TkrNavBarLinkViewInfo* AddLinkViewInfo(std::unique_ptr<TkrNavBarLinkViewInfo> viewInfo);
    // Destroys the link view infos at once, so raw pointers to them dangle. The group's own
    // rectangles are not touched and keep their last values until the next calculation.
    void ClearLinkViewInfos() { links_.clear(); }
    TkrNavBarElementStates State() const;
    bool IsCaptionVisible() const;
    bool IsCaptionImageVisible() const;
    bool IsCaptionSignVisible() const;
    bool UsesSmallImages() const;
    bool LinksUseSmallImages() const;
    bool IsIconView() const;
    bool ShowsItems() const;
    TkrNavBarGroupControl* ShownControl() const;
    // Returned by value because no field stores it, unlike the other rectangles of the group.
    TRect ControlRect() const;

protected:
    // This and the next two resolve separate style sets for caption, background and control. No
    // resolved style is kept in a field, so the pair of pointers is put together on request.
    TkrNavBarResolvedStyle CaptionStyle();
    TkrNavBarResolvedStyle BackgroundStyle();
    TkrNavBarResolvedStyle ControlStyle();
    TRect captionRect_{}, captionImageRect_{}, captionSignRect_{}, captionTextRect_{}, itemsRect_{}, rect_{};

private:
    TkrNavBarViewInfo* viewInfo_;
    TkrCustomNavBar* bar_;
    TkrNavBarPainter* painter_;
    TkrNavBarGroup* group_;
    // Holding pointers rather than objects keeps a view info's address fixed when the vector
    // grows, so pointers handed out earlier survive further additions.
    std::vector<std::unique_ptr<TkrNavBarLinkViewInfo>> links_;
    bool captionVisible_;
    bool itemsVisible_;
    TFont captionFont_;
};

class TkrNavBarViewInfo {
public:
    // Takes only the painter, so the bar has to be reached through it; painter and bar must belong
    // together.
    explicit TkrNavBarViewInfo(TkrNavBarPainter* painter);
    virtual ~TkrNavBarViewInfo();
    TkrNavBarViewInfo(const TkrNavBarViewInfo&) = delete;
    TkrNavBarViewInfo& operator=(const TkrNavBarViewInfo&) = delete;

    TkrNavBarPainter* Painter() const { return painter_; }
    TkrCustomNavBar* NavBar() const { return bar_; }
    const TRect& TopScrollButtonRect() const { return topScrollButtonRect_; }
    const TRect& BottomScrollButtonRect() const { return bottomScrollButtonRect_; }
    const TRect& HintRect() const { return hintRect_; }
    const std::string& HintText() const { return hintText_; }

    // Empty hooks for subclasses. Call them on a fully built object: during the base constructor
    // or destructor a virtual call would run these empty versions and not the subclass's.
    virtual void Initialize() {}
    virtual void RefreshColors() {}
    virtual void Finalize() {}
    // Metrics of the view (no layout needed).
    virtual int32_t GroupControlMargin() const { return 0; }
    // An override of these metrics must repeat const. Without it the subclass merely declares
    // another function that hides this one, and calls through the base keep the default; writing
    // override makes the compiler catch that.
    virtual int32_t GroupCaptionPadding() const { return 6; }
    virtual int32_t GroupCaptionImageTextGap() const { return 4; }
    virtual int32_t GroupCaptionImageIndent() const { return 0; }
    virtual int32_t DefaultGroupSpacing() const { return 0; }
    virtual int32_t GroupSignSize() const { return 16; }
    virtual int32_t GroupIndent() const { return 0; }
    virtual int32_t GroupLinksPadding() const { return 8; }
    virtual int32_t LargeLinkPadding() const { return 6; }
    virtual int32_t SmallLinkPadding() const { return 6; }
    virtual int32_t SpareMetricA() const { return 4; }
    virtual int32_t LinkImageIndent() const { return 4; }
    virtual int32_t LinkCaptionGap() const { return 4; }
    virtual int32_t DropIndicatorArrowHeight() const { return 8; }
    virtual int32_t DropIndicatorArrowWidth() const { return 6; }
    virtual int32_t SpareMetricB() const { return 8; }
    virtual int32_t ScrollButtonVertIndent() const { return 6; }
    virtual int32_t ScrollButtonHorzIndent() const { return 6; }
    virtual int32_t ScrollButtonHeight() const { return 16; }
    virtual int32_t ScrollButtonWidth() const { return 16; }
    // Decisions of the view.
    virtual bool ShowsActiveGroupState() const { return true; }
    virtual bool HasSpecialGroup() const { return false; }
    virtual bool ReservesCaptionButtonSpace() const { return false; }
    virtual bool HasCaptionImage() const { return false; }
    // Independent of GroupSignSize(), which returns 16 even while this is false, so a nonzero size
    // does not mean that a sign is shown.
    virtual bool HasCaptionSign() const { return false; }
    virtual bool CanShowIconView() const { return true; }
    virtual bool CanHideGroupCaptions() const { return false; }
    virtual bool GroupShowsItems(const TkrNavBarGroup* group) const;
    virtual bool CaptionFitsImage() const { return false; }
    // Separate from the decision for link images, so a view can refuse large images for groups and
    // still allow them for links.
    virtual bool AllowsLargeGroupImages() const { return true; }
    virtual bool AllowsLargeLinkImages() const { return true; }
    virtual bool HitTestsWholeLink() const { return false; }
    virtual void AdjustControls();
    virtual bool RecalculatesOnResize() const { return true; }
    virtual void CalcTopScrollButtonRect();
    virtual void CalcBottomScrollButtonRect();
    // HintRect() and HintText() merely return hintRect_ and hintText_, so they can be out of date
    // until the hint is calculated again. GetHintRect() and GetHintText() are the points where a
    // view substitutes its own values.
    virtual void CalculateHint();
    virtual TRect GetHintRect();
    virtual std::string GetHintText();
    virtual TRect GroupHintRect(TkrNavBarGroup* group);
    virtual std::string GroupHintText(TkrNavBarGroup* group);
    virtual TRect LinkHintRect(TkrNavBarItemLink* link);
    virtual std::string LinkHintText(TkrNavBarItemLink* link);
    // The base view has no open state: this answers false, and OpenGroup() and CloseGroup() do
    // nothing. A view that opens groups should override the three together, or the answer and the
    // actions disagree.
    virtual bool IsGroupOpen(TkrNavBarGroup* group) { return false; }
    virtual void ToggleGroup(TkrNavBarGroup* group);
    virtual void OpenGroup(TkrNavBarGroup* group) {}
    virtual void CloseGroup(TkrNavBarGroup* group) {}
    virtual void ShowOverflowMenu(int32_t x, int32_t y) {}
    // Does nothing here, like MakeGroupVisible(), so a caller cannot conclude from the call alone
    // that the link is now in sight.
    virtual void MakeLinkVisible(TkrNavBarItemLink* link) {}
    virtual void MakeGroupVisible(TkrNavBarGroup* group) {}
    // groups_ is private, so an override builds the list with AddGroupViewInfo() and empties it
    // with ClearGroupViewInfos().
    virtual void CreateGroupViewInfos();
    virtual void CalculateBounds();
    virtual void CalculateScrollButtons();
    // A subclass with further rectangles should clear them here as well as calling the base, or
    // hit tests may answer from a layout that is gone.
    virtual void ClearRects();
    // Each value of an element has its own virtual getter, here and in the families below. A view
    // can replace a single colour and leave the remaining values to the usual choice between user
    // and default style.
    virtual TPicture* BackgroundImage();
    virtual TColor BackgroundBackColor();
    virtual TColor BackgroundBackColor2();
    virtual uint8_t BackgroundAlphaBlending();
    virtual uint8_t BackgroundAlphaBlending2();
    virtual TkrBarStyleGradientMode BackgroundGradientMode();
    // clNone means no colour rather than a colour to paint with, so a view that wants a border has
    // to override this.
    virtual TColor BorderColor() { return clNone; }
    virtual TkrNavBarStyleItem* BottomScrollButtonStyleItem();
    virtual TkrNavBarDefaultStyle* BottomScrollButtonDefaultStyle();
    virtual TPicture* BottomScrollButtonImage();
    virtual TColor BottomScrollButtonBackColor();
    virtual TColor BottomScrollButtonBackColor2();
    virtual uint8_t BottomScrollButtonAlphaBlending();
    virtual uint8_t BottomScrollButtonAlphaBlending2();
    virtual TkrBarStyleGradientMode BottomScrollButtonGradientMode();
    virtual TkrNavBarStyleItem* TopScrollButtonStyleItem();
    virtual TkrNavBarDefaultStyle* TopScrollButtonDefaultStyle();
    virtual TPicture* TopScrollButtonImage();
    virtual TColor TopScrollButtonBackColor();
    virtual TColor TopScrollButtonBackColor2();
    virtual uint8_t TopScrollButtonAlphaBlending();
    virtual uint8_t TopScrollButtonAlphaBlending2();
    virtual TkrBarStyleGradientMode TopScrollButtonGradientMode();
    virtual TPicture* HintImage();
    virtual TColor HintBackColor();
    virtual TColor HintBackColor2();
    virtual uint8_t HintAlphaBlending();
    virtual uint8_t HintAlphaBlending2();
    virtual TkrBarStyleGradientMode HintGradientMode();
    virtual TFont* HintFont();
    virtual TColor DropTargetLinkColor();
    virtual TColor DropTargetGroupBackColor();
    virtual TColor DropTargetGroupBackColor2();
    virtual uint8_t DropTargetGroupAlphaBlending();
    virtual uint8_t DropTargetGroupAlphaBlending2();
    virtual TkrBarStyleGradientMode DropTargetGroupGradientMode();
    virtual TPicture* HeaderImage();
    virtual TColor HeaderBackColor();
    virtual TColor HeaderBackColor2();
    virtual uint8_t HeaderAlphaBlending();
    virtual uint8_t HeaderAlphaBlending2();
    virtual TkrBarStyleGradientMode HeaderGradientMode();
    virtual TFont* HeaderFont();
    virtual TColor HeaderFontColor();
    virtual TkrBarStyleHAlignment HeaderHAlignment();
    virtual TkrBarStyleVAlignment HeaderVAlignment();
    virtual TPicture* OverflowPanelImage();
    virtual TColor OverflowPanelBackColor();
    virtual TColor OverflowPanelBackColor2();
    virtual uint8_t OverflowPanelAlphaBlending();
    virtual uint8_t OverflowPanelAlphaBlending2();
    virtual TkrBarStyleGradientMode OverflowPanelGradientMode();
    virtual TFont* OverflowPanelFont();
    virtual TColor OverflowPanelFontColor();
    virtual TColor SplitterBackColor();
    virtual TColor SplitterBackColor2();
    virtual uint8_t SplitterAlphaBlending();
    virtual uint8_t SplitterAlphaBlending2();
    virtual TkrBarStyleGradientMode SplitterGradientMode();
    // The reset methods are virtual so that a view can supply its own defaults.
    // ResetDefaultStyle(), Default(), Resolved() and CopyStyle() select styles by number, so an
    // index has to mean the same style in all of them.
    virtual void ResetBackgroundStyle();
    virtual void ResetButtonStyle();
    virtual void ResetButtonPressedStyle();
    virtual void ResetButtonHotTrackedStyle();
    virtual void ResetGroupControlStyle();
    virtual void ResetGroupBackgroundStyle();
    virtual void ResetGroupHeaderStyle();
    virtual void ResetGroupHeaderActiveStyle();
    virtual void ResetGroupHeaderActiveHotTrackedStyle();
    virtual void ResetGroupHeaderActivePressedStyle();
    virtual void ResetGroupHeaderHotTrackedStyle();
    virtual void ResetGroupHeaderPressedStyle();
    virtual void ResetHintStyle();
    virtual void ResetItemStyle();
    virtual void ResetItemDisabledStyle();
    virtual void ResetItemHotTrackedStyle();
    virtual void ResetItemPressedStyle();
    virtual void ResetDropTargetGroupStyle();
    virtual void ResetDropTargetLinkStyle();
    virtual void ResetNavigationPaneHeaderStyle();
    // The hit tests on this level return objects owned by the layout. Use the pointer before the
    // layout is rebuilt, or call the variants further down that return the bar's own groups and
    // links.
    virtual TkrNavBarGroupViewInfo* GroupViewInfoAtCaption(const TPoint& p);
    virtual TkrNavBarGroupViewInfo* GroupViewInfoAtClient(const TPoint& p);
    virtual TkrNavBarLinkViewInfo* LinkViewInfoAtClient(const TPoint& p);
    virtual TkrNavBarLinkViewInfo* LinkViewInfoAt(const TPoint& p);
    // Gives its answer in four parts: the position as the return value, and the group and
    // neighbouring links through the reference parameters. The caller's pointer variables may be
    // overwritten, so they must not hold something still needed.
    virtual int FindDropPosition(const TPoint& p, TkrNavBarGroupViewInfo*& groupViewInfo,
                                 TkrNavBarLinkViewInfo*& linkAfter, TkrNavBarLinkViewInfo*& linkBefore);
    virtual int FindIconViewDropPosition(const TPoint& p, TkrNavBarGroupViewInfo*& groupViewInfo,
                                         TkrNavBarLinkViewInfo*& linkAfter, TkrNavBarLinkViewInfo*& linkBefore);
    virtual bool IsPtHeader(const TPoint& p) { return false; }
    virtual bool IsPtSplitter(const TPoint& p) { return false; }
    virtual bool IsPtOverflowPanel(const TPoint& p) { return false; }
    virtual bool CanShrinkByPoint(const TPoint& p) { return false; }
    virtual bool CanGrowByPoint(const TPoint& p) { return false; }
    virtual bool IsPtOverflowPanelSign(const TPoint& p) { return false; }
    // -1 means no item, because 0 is a valid index. OverflowPanelGroupAt() signals the same with
    // nullptr; a view with an overflow panel should override both so that they agree.
    virtual int OverflowPanelItemAt(const TPoint& p) { return -1; }
    virtual TkrNavBarGroup* OverflowPanelGroupAt(const TPoint& p) { return nullptr; }
    virtual int32_t HintPause() const { return 1000; }

    // Resets the default style of the index (in the order of the indexes).
    void ResetDefaultStyle(int index);

    TkrNavBarGroupViewInfo* ActiveGroupViewInfo() const;
    // Where a group has both a caption-only and a links-only view info, two entries refer to it
    // and this can return just one. Walk GroupViewInfos() when both are needed.
    TkrNavBarGroupViewInfo* GroupViewInfoOf(const TkrNavBarGroup* group) const;
    TkrNavBarLinkViewInfo* LinkViewInfoOf(const TkrNavBarItemLink* link) const;
    int IndexOfGroupViewInfo(const TkrNavBarGroupViewInfo* viewInfo) const;
    int GroupViewInfoCount() const { return static_cast<int>(groups_.size()); }
    // Range-checked like LinkViewInfos(): a negative or too large index throws std::out_of_range.
    TkrNavBarGroupViewInfo* GroupViewInfos(int index) const { return groups_.at(static_cast<size_t>(index)).get(); }
    TkrNavBarGroupViewInfo* AddGroupViewInfo(TkrNavBarGroup* group);
    // A view info that shows only the caption, or only the links.
    TkrNavBarGroupViewInfo* AddGroupViewInfo(TkrNavBarGroup* group, bool captionVisible, bool itemsVisible);
    // Destroys the view info together with its links, and later entries move down by one: removing
    // index 1 of 4 turns the old 2 and 3 into 1 and 2. Loop downwards when removing while
    // iterating.
    void RemoveGroupViewInfo(TkrNavBarGroupViewInfo* viewInfo);
    // Frees the groups and, through them, their links. The scroll button and hint rectangles are
    // not reset by this.
    void ClearGroupViewInfos() { groups_.clear(); }
    TkrNavBarGroup* GroupAtCaption(const TPoint& p);
    TkrNavBarGroup* GroupAtClient(const TPoint& p);
    TkrNavBarItemLink* LinkAt(const TPoint& p);
    // The counterpart of FindDropPosition() that reports the bar's own group and links instead of
    // view infos, so the results do not depend on the layout objects staying alive.
    int FindDropTarget(const TPoint& p, TkrNavBarGroup*& group, TkrNavBarItemLink*& linkAfter,
                       TkrNavBarItemLink*& linkBefore);
    bool IsTopScrollButtonVisible() const;
    bool IsBottomScrollButtonVisible() const;
    bool IsPtTopScrollButton(const TPoint& p) const;
    bool IsPtBottomScrollButton(const TPoint& p) const;
    TkrNavBarElementStates TopScrollButtonState() const;
    TkrNavBarElementStates BottomScrollButtonState() const;
    uint32_t HeaderDrawFlags();
    int32_t LargeImageWidth() const;
    int32_t LargeImageHeight() const;
    int32_t SmallImageWidth() const;
    int32_t SmallImageHeight() const;
    int32_t ClientWidth() const;
    int32_t ClientHeight() const;
    int32_t GroupSpacing() const;

protected:
    TkrNavBarResolvedStyle Resolved(const TkrNavBarStyleItem* item, int defaultIndex) const;
    TkrNavBarDefaultStyle* Default(int index) const;
    // The destination comes first. Both arguments are plain ints, so swapping them compiles and
    // overwrites the style that was meant as the source.
    void CopyStyle(int to, int from);
    TRect topScrollButtonRect_{}, bottomScrollButtonRect_{}, hintRect_{};
    std::string hintText_;

private:
    TkrNavBarPainter* painter_;
    TkrCustomNavBar* bar_;
    // If still filled when the base destructor finishes, the groups are destroyed after the
    // subclass part of the view is gone. A group view info's destructor must therefore not rely on
    // the view's overridden methods.
    std::vector<std::unique_ptr<TkrNavBarGroupViewInfo>> groups_;
    TFont headerFont_;
};

// Measures a font's text-metric height (ascent + descent of the face at
// the font's size) with the project's fonts.
int32_t FontTextHeight(const TFont& font);
