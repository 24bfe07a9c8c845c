// The XP explorer-bar view (11 "XPExplorerBarView"): the explorer bar
// drawn with the shell style's own bitmaps, fonts and border colour and
// the desktop theme's explorer-bar colours; without a theme or a style
// module it draws like the plain explorer bar.
#pragma once

#include <memory>

#include "navbar/nb_explorer_views.h"
#include "platform/ui/font.h"

// View info of the whole bar. It owns the hold on the shared style resources and answers for the
// background, asking the theme first and then the plain explorer bar.
class TkrNavBarXPExplorerBarViewInfo : public TkrNavBarExplorerBarViewInfo {
public:
    using TkrNavBarExplorerBarViewInfo::TkrNavBarExplorerBarViewInfo;

    // 22 while the explorer-bar theme is open, 18 without it.
    int32_t GroupSignSize() const override;
    void Initialize() override;
    // Refreshes the shared resources in place; it neither adds to nor ends the hold taken by
    // Initialize.
    void RefreshColors() override;
    void Finalize() override;
    TColor BackgroundBackColor() override;
    TColor BackgroundBackColor2() override;
    uint8_t BackgroundAlphaBlending() override;
    uint8_t BackgroundAlphaBlending2() override;
    TkrBarStyleGradientMode BackgroundGradientMode() override;
};

// View info of one group. Its fallbacks are those of TkrNavBarGroupViewInfo, its direct base.
class TkrNavBarXPExplorerBarGroupViewInfo : public TkrNavBarGroupViewInfo {
public:
    using TkrNavBarGroupViewInfo::TkrNavBarGroupViewInfo;

    TColor BackgroundBackColor() override;
    TColor BackgroundBackColor2() override;
    uint8_t BackgroundAlphaBlending() override;
    uint8_t BackgroundAlphaBlending2() override;
    TkrBarStyleGradientMode BackgroundGradientMode() override;
    TColor CaptionBackColor() override;
    TColor CaptionBackColor2() override;
    uint8_t CaptionAlphaBlending() override;
    uint8_t CaptionAlphaBlending2() override;
    TkrBarStyleGradientMode CaptionGradientMode() override;
    // The one colour here that the style resources may override before the theme is asked.
    TColor BorderColor() override;
    TFont* CaptionFont() override;
    TColor CaptionFontColor() override;

private:
    int CaptionPart() const;
    // CaptionFont fills this and returns its address, so the pointer lasts no longer than this
    // object and the next call rewrites what it points to.
    TFont font_;
};

// View info of one link; it takes its font from the style resources and does not consult the
// theme.
class TkrNavBarXPExplorerBarLinkViewInfo : public TkrNavBarLinkViewInfo {
public:
    using TkrNavBarLinkViewInfo::TkrNavBarLinkViewInfo;

    TFont* Font() override;
    TColor FontColor() override;

private:
    // Storage behind the pointer Font returns, rewritten by each call that finds a style font.
    TFont font_;
};

// Ties the view together: the three Create methods must return the classes above for their
// overrides to take effect.
class TkrNavBarXPExplorerBarPainter : public TkrNavBarExplorerBarPainter {
public:
    using TkrNavBarExplorerBarPainter::TkrNavBarExplorerBarPainter;

    std::unique_ptr<TkrNavBarViewInfo> CreateViewInfo() override;
    std::unique_ptr<TkrNavBarGroupViewInfo> CreateGroupViewInfo(TkrNavBarViewInfo* viewInfo, TkrNavBarGroup* group,
                                                                bool captionVisible, bool itemsVisible) override;
    std::unique_ptr<TkrNavBarLinkViewInfo> CreateLinkViewInfo(TkrNavBarGroupViewInfo* groupViewInfo,
                                                              TkrNavBarItemLink* link, bool captionVisible,
                                                              bool imageVisible) override;
    TkrBackgroundPainterClass BackgroundPainterClass() const override;
    TkrButtonPainterClass ButtonPainterClass() const override;
    TkrSignPainterClass SignPainterClass() const override;
};
