/*
 * Builds a navigation bar with a single group and gives callers item-based access to it.
 * CreateNavPane comes first, because the other functions taking a pane use its Bar or Group
 * without a null check. Each added item goes into the bar's items and is linked into the group;
 * selection and position are then found by searching the links for that item. Captions cross
 * between the callers' UTF-16 and the bar's UTF-8 here.
 */
#include "app/program/nav_pane.h"

#include "controls/ucsystem.h"
#include "navbar/lf_painters.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_items.h"
#include "navbar/nb_office11_navpane.h"
#include "navbar/nb_painter.h"
#include "navbar/nb_styles.h"
#include "navbar/nb_viewinfo.h"
#include "navbar/nb_views.h"

namespace {

// The small images of the links: a rounded square of one hue each with a
// light mark, drawn here so the program needs no image file.
void FillPageIcons(TlfImageList& images) {
    // The order fixes the image numbers: the first hue becomes image 0, the seventh image 6.
    static constexpr TColor kHues[] = {0x8A5A20, 0x2E8B3A, 0x2070C0, 0xA03C8C, 0x2A8AC8, 0x3C64B4, 0x3030C0};
    for (TColor hue : kHues) {
        TBitmap icon;
        icon.SetPixelFormat(TPixelFormat::pf24bit);
        icon.SetSize(16, 16);
        TCanvas c(icon);
        // The same colour goes to Add as the mask, so the one-pixel rim left around the square
        // drops out; no hue may equal it.
        c.Brush.Color = 0xFF00FF;
        c.FillRect(TRect{0, 0, 16, 16});
        c.Brush.Color = static_cast<uint32_t>(hue);
        c.Pen.Color = 0x303030;
        c.Rectangle(1, 1, 15, 15);
        c.Brush.Color = 0xFFFFFF;
        c.Pen.Color = 0xFFFFFF;
        c.Rectangle(5, 5, 11, 11);
        images.Add(icon, nullptr, 0xFF00FF);
    }
}

}  // namespace

TNavPane CreateNavPane(TComponent* owner, TWinControl* parent, const TRect& bounds) {
    InitializeNavBarViews();
    TNavPane pane;
    pane.Images = std::make_shared<TlfImageList>(16, 16);
    FillPageIcons(*pane.Images);
    pane.Bar = new TkrNavBar(owner);
    pane.Bar->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
    pane.Bar->SetView(kNavPaneViewID);
    pane.Bar->SetShowGroupCaptions(false);
    pane.Bar->SetAllowSelectLinks(true);
    pane.Bar->SetEachGroupHasSelectedLink(true);
    // The bar gets a bare pointer while the pane holds the shared ownership, so a copy of Images
    // must outlive the bar's use of it.
    pane.Bar->SetSmallImages(pane.Images.get());
    pane.Bar->SetParent(parent);
    pane.Group = pane.Bar->Groups()->Add();
    pane.Group->SetCaption("Pages");
    pane.Group->SetShowCaption(false);
    pane.Group->Expandable = false;
    pane.Group->SetLinksUseSmallImages(true);
    pane.Group->SetSmallImageIndex(0);
    return pane;
}

// Needs a live Bar; pane.Images keeps its own reference.
void DetachNavPaneImages(TNavPane& pane) { pane.Bar->SetSmallImages(nullptr); }

void CenterNavPaneHeader(TNavPane& pane) { pane.Bar->DefaultStyles()->NavigationPaneHeader()->SetHAlignment(haCenter); }

TkrNavBarItem* AddNavPaneLink(TNavPane& pane, int image, std::function<bool()> click) {
    TkrNavBarItem* item = pane.Bar->Items()->Add();
    item->SetSmallImageIndex(image);
    pane.Group->CreateLink(item);
    // The bar highlights the link pressed once its click is over.
    item->OnClick = [bar = pane.Bar, click = std::move(click)](TComponent*) {
        // A false answer clears the pressed link before the bar acts on it, so the earlier
        // selection stays.
        if (!click()) bar->PressedLink = nullptr;
    };
    return item;
}

// An item without a link in the group leaves the selection unchanged.
void SelectNavPaneLink(TNavPane& pane, TkrNavBarItem* item) {
    for (int i = 0; i < pane.Group->GetLinkCount(); ++i)
        if (pane.Group->GetLink(i)->Item() == item) pane.Group->SetSelectedLinkIndex(i);
}

TkrNavBarItem* SelectedNavItem(TkrNavBarGroup* group) {
    TkrNavBarItemLink* link = group ? group->SelectedLink() : nullptr;
    return link ? link->Item() : nullptr;
}

void SetNavPaneHeader(TNavPane& pane, const std::u16string& caption) {
    pane.Group->SetCaption(UcSystem::WideToUtf8(caption));
}

void SetNavItemCaption(TkrNavBarItem* item, const std::u16string& caption) {
    item->SetCaption(UcSystem::WideToUtf8(caption));
}

std::u16string NavItemCaption(TkrNavBarItem* item) { return UcSystem::Utf8ToWide(item->Caption()); }

TRect NavLinkRect(TNavPane& pane, TkrNavBarItem* item) {
    // The rectangles below come from the view info, so the layout is prepared before they are
    // read.
    pane.Bar->Painter()->Prepare();
    TkrNavBarViewInfo* info = pane.Bar->ViewInfo();
    for (int g = 0; g < info->GroupViewInfoCount(); ++g) {
        TkrNavBarGroupViewInfo* group = info->GroupViewInfos(g);
        for (int l = 0; l < group->LinkViewInfoCount(); ++l)
            if (group->LinkViewInfos(l)->Item() == item) return group->LinkViewInfos(l)->Rect();
    }
    return {};
}

TWinControl& NavBarWindow(TkrNavBar* bar) { return *bar; }
