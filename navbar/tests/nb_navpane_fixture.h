// The main window's navigation pane as the application sets it up: view
// 13, 163 x 523 pixels, group captions hidden, links selectable, one group
// with seven items and their small images.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "navbar/nb_bar.h"
#include "navbar/nb_office11_navpane.h"
#include "navbar/nb_painter.h"
#include "navbar/nb_views.h"
#include "navbar/tests/nb_view_bar.h"

namespace navpane_fixture {

inline constexpr std::array<const char*, 7> kPageCaptions = {"Text",     "Pictures", "Background", "Sound",
                                                            "Settings", "Preview",  "Publish"};

// Seven 16 x 16 icons: a coloured square with a dark frame, one hue each.
inline void FillIcons(TlfImageList& images, int count = 7) {
    static constexpr TColor kHues[] = {0x2060E0, 0x20A040, 0xC08020, 0x8030B0, 0x606060, 0x3090D0, 0xD04050};
    for (int i = 0; i < count; ++i) {
        TBitmap icon;
        icon.SetPixelFormat(TPixelFormat::pf24bit);
        icon.SetSize(16, 16);
        TCanvas c(icon);
        c.Brush.Color = 0xFF00FF;
        c.FillRect(TRect{0, 0, 16, 16});
        c.Brush.Color = static_cast<uint32_t>(kHues[i % 7]);
        c.Pen.Color = 0x202020;
        c.Rectangle(2, 2, 14, 14);
        images.Add(icon, nullptr, 0xFF00FF);
    }
}

struct TMainWindowPane {
    explicit TMainWindowPane(int32_t width = 163, int32_t height = 523) : bar(nullptr), images(16, 16) {
        FillIcons(images);
        bar.SetBounds(0, 0, width, height);
        bar.SetView(kNavPaneViewID);
        bar.SetShowGroupCaptions(false);
        bar.SetAllowSelectLinks(true);
        bar.SetSmallImages(&images);
        bar.DefaultStyles()->NavigationPaneHeader()->SetHAlignment(haCenter);
        TkrNavBarGroup* group = bar.Groups()->Add();
        group->SetCaption("Pages");
        group->SetLinksUseSmallImages(true);
        for (size_t i = 0; i < kPageCaptions.size(); ++i) {
            TkrNavBarItem* item = bar.Items()->Add();
            item->SetCaption(kPageCaptions[i]);
            item->SetSmallImageIndex(static_cast<int32_t>(i));
            group->CreateLink(item);
        }
        group->SetSmallImageIndex(0);
    }
    TkrNavBarOffice11NavPaneViewInfo& Info() {
        bar.Painter()->Prepare();
        return *static_cast<TkrNavBarOffice11NavPaneViewInfo*>(bar.ViewInfo());
    }
    // Lays out and draws into the back buffer.
    const TBitmap& Draw() {
        bar.Painter()->Update(0);
        bar.Painter()->Prepare();
        return bar.BackBuffer();
    }
    // The views are registered while the pane lives, and only then.
    view_bar::TViews views;
    TkrCustomNavBar bar;
    TlfImageList images;
};

}  // namespace navpane_fixture
