// A bar with the same groups and links in whichever registered view it is
// switched to: three groups of four links, large coloured images in the
// first group and small ones in the others, one link with a caption too
// long for the bar. Used by the views' tests, their contact sheet and the
// window test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "navbar/nb_bar.h"
#include "navbar/nb_painter.h"
#include "navbar/nb_scrollbar.h"
#include "navbar/nb_views.h"
#include "navbar/nb_views_factory.h"

namespace view_bar {

// Registers the views for the lifetime of a test.
struct TViews {
    TViews() { InitializeNavBarViews(); }
    ~TViews() { FinalizeNavBarViews(); }
    TViews(const TViews&) = delete;
    TViews& operator=(const TViews&) = delete;
};

inline std::vector<int32_t> RegisteredViews() {
    std::vector<int32_t> ids;
    if (TkrNavBarViewsFactory* factory = GetNavBarViewsFactory())
        for (int i = 0; i < factory->Count(); ++i) ids.push_back(factory->IDs(i));
    return ids;
}

inline std::string ViewName(int32_t id) {
    TkrNavBarViewsFactory* factory = GetNavBarViewsFactory();
    return factory ? factory->Names(factory->IndexOfID(id)) : std::string();
}

inline TBitmap Square(int32_t size, TColor color) {
    TBitmap image;
    image.SetPixelFormat(TPixelFormat::pf24bit);
    image.SetSize(size, size);
    TCanvas c(image);
    c.Brush.Color = static_cast<uint32_t>(color);
    c.FillRect(TRect{0, 0, size, size});
    c.Brush.Color = 0xFFFFFF;
    c.FillRect(TRect{size / 4, size / 4, size - size / 4, size - size / 4});
    return image;
}

class TViewBar {
public:
    explicit TViewBar(TWinControl* parent = nullptr, int32_t width = 160, int32_t height = 300)
        : bar(nullptr), large(32, 32), small(16, 16) {
        const TColor colors[] = {0x2060D0, 0x30A030, 0xC04020, 0x9030A0};
        for (TColor c : colors) {
            large.Add(Square(32, c));
            small.Add(Square(16, c));
        }
        if (parent) bar.SetParent(parent);
        bar.SetBounds(0, 0, width, height);
        bar.SetLargeImages(&large);
        bar.SetSmallImages(&small);
        const char* groups[] = {"Pictures", "Text effects", "Sounds"};
        const char* links[][4] = {{"Photos", "Drawings", "A caption much wider than the bar", "Icons"},
                                  {"Fade", "Typewriter", "Wave", "Zoom"},
                                  {"Music", "Clicks", "Voice", "Silence"}};
        for (int g = 0; g < 3; ++g) {
            TkrNavBarGroup* group = bar.Groups()->Add();
            group->SetCaption(groups[g]);
            group->SetLargeImageIndex(g);
            group->SetSmallImageIndex(g);
            group->SetLinksUseSmallImages(g != 0);
            for (int i = 0; i < 4; ++i) {
                TkrNavBarItem* item = bar.Items()->Add();
                item->SetCaption(links[g][i]);
                item->SetLargeImageIndex(i);
                item->SetSmallImageIndex(i);
                item->OnClick = [this](TComponent* sender) { clicked.push_back(dynamic_cast<TkrNavBarItem*>(sender)); };
                group->CreateLink(item);
            }
        }
        bar.SetActiveGroup(bar.Groups()->GetGroup(0));
    }
    ~TViewBar() {
        bar.SetLargeImages(nullptr);
        bar.SetSmallImages(nullptr);
    }

    // Switches the bar to a registered view as the bar's View does: the
    // scroll bar hidden, the default styles of the new view.
    void SetView(int32_t id) {
        bar.ScrollBar()->SetVisible(false);
        bar.SetPainter(CreateNavBarViewPainter(&bar, id));
    }
    void Paint() {
        bar.Painter()->Update(0);
        bar.Painter()->Prepare();
    }
    TkrNavBarViewInfo* ViewInfo() { return bar.ViewInfo(); }
    TkrNavBarGroup* Group(int index) { return bar.Groups()->GetGroup(index); }
    TkrNavBarItemLink* Link(int group, int index) { return Group(group)->GetLink(index); }
    const TBitmap& Buffer() { return bar.BackBuffer(); }

    TkrCustomNavBar bar;
    TlfImageList large, small;
    std::vector<TkrNavBarItem*> clicked;
};

}  // namespace view_bar
