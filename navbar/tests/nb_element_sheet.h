// The element painters each view family chooses, the elements drawn with
// them, and a contact sheet of all of them: one row per view, for every
// element its states side by side.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "navbar/kr_gdiplus.h"
#include "navbar/nb_element_painters.h"

namespace element_sheet {

// Pixels still in this colour count as untouched, so paint of the same colour would go unnoticed.
// Its red and blue are equal, so it reads the same in 0xBBGGRR and 0xRRGGBB order.
constexpr TColor kSentinel = 0xFF00FF;
// The ring round each element in which Outside finds stray paint; it makes a bitmap 8 pixels wider
// and higher than its element.
constexpr int32_t kMargin = 4;

// Views() fills these fields by position, so a field moved or inserted here needs the same change
// in its rows.
struct TViewPainters {
    const char* Name;
    TkrBackgroundPainterClass Background;
    TkrGroupBackgroundPainterClass GroupBackground;
    TkrGroupBorderPainterClass GroupBorder;
    TkrButtonPainterClass Button;
    TkrSignPainterClass Sign;
    TkrSelectionPainterClass Selection;
    TkrScrollButtonsPainterClass ScrollButtons;
};

template <class T>
const T* P() {
    return PainterClassOf<T>();
}

// The fourteen views' choices.
inline std::vector<TViewPainters> Views() {
    // Painters used by several rows are looked up once. Rows 3 and 4 have identical painters; row
    // 2 differs from them in the selection alone, and so does row 8 from row 9.
    const auto bg = P<TkrNavBarBackgroundPainter>();
    const auto gbg = P<TkrNavBarGroupBackgroundPainter>();
    const auto noBorder = P<TkrBaseGroupBorderPainter>();
    const auto border = P<TkrNavBarExplorerBarBorderPainter>();
    const auto noSign = P<TkrBaseSignPainter>();
    const auto sel = P<TkrNavBarSelectionPainter>();
    const auto flatSel = P<TkrNavBarUltraFlatSelectionPainter>();
    const auto noSel = P<TkrBaseSelectionPainter>();
    const auto scroll = P<TkrNavBarScrollButtonsPainter>();
    const auto noScroll = P<TkrBaseScrollButtonsPainter>();
    const auto xpScroll = P<TkrNavBarXPScrollButtonsPainter>();
    const auto office = P<TkrNavBarOfficeButtonPainter>();
    // A row's index equals the number its name starts with, and the tests rely on that, taking [8]
    // for the classic explorer look and [11] for the style bitmaps. Inserting a row shifts those
    // indices.
    return {
        {"0 Base", bg, gbg, noBorder, P<TkrNavBarButtonPainter>(), noSign, sel, scroll},
        {"1 Flat", bg, gbg, noBorder, P<TkrNavBarFlatButtonPainter>(), noSign, sel, scroll},
        {"2 Office1", bg, gbg, noBorder, office, noSign, sel, scroll},
        {"3 Office2", bg, gbg, noBorder, office, noSign, flatSel, scroll},
        {"4 Office3", bg, gbg, noBorder, office, noSign, flatSel, scroll},
        {"5 ToolBox", bg, gbg, noBorder, P<TkrNavBarVSToolBoxButtonPainter>(), noSign,
         P<TkrNavBarVSToolBoxSelectionPainter>(), scroll},
        {"6 XP1", bg, gbg, noBorder, P<TkrNavBarFlatButtonPainter>(), noSign, P<TkrNavBarXPSelectionPainter>(),
         xpScroll},
        {"7 XP2", P<TkrNavBarXPBackgroundPainter>(), P<TkrNavBarXPGroupBackgroundPainter>(), noBorder,
         P<TkrNavBarXPButtonPainter>(), noSign, P<TkrNavBarXPSelectionPainter>(), xpScroll},
        {"8 Explorer", bg, gbg, border, P<TkrNavBarExplorerButtonPainter>(), P<TkrNavBarExplorerBarSignPainter>(),
         noSel, noScroll},
        {"9 UFExplorer", bg, gbg, border, P<TkrNavBarExplorerButtonPainter>(), P<TkrNavBarExplorerBarSignPainter>(),
         flatSel, noScroll},
        {"10 AdvExplorer", bg, gbg, border, P<TkrNavBarAdvExplorerButtonPainter>(),
         P<TkrNavBarAdvExplorerBarSignPainter>(), noSel, noScroll},
        {"11 XPExplorer", P<TkrNavBarXPExplorerBarBackgroundPainter>(), gbg, border,
         P<TkrNavBarXPExplorerBarButtonPainter>(), P<TkrNavBarXPExplorerBarSignPainter>(), noSel, noScroll},
        {"12 TaskPane", bg, gbg, border, P<TkrNavBarOffice11ButtonPainter>(), P<TkrNavBarOffice11SignPainter>(),
         noSel, noScroll},
        {"13 NavPane", bg, gbg, noBorder, P<TkrNavBarOffice11NavPaneButtonPainter>(), noSign, flatSel, scroll},
    };
}

// The states drawn side by side.
struct TStateColumn {
    const char* Name;
    TkrNavBarElementStates State;
};
inline std::vector<TStateColumn> States() {
    // "on" sets three bits so that one column serves several painters: the tests expect selected
    // to change a selection, expanded a sign and active a button.
    return {{"normal", 0},
            {"hot", NesBit(nesHotTracked)},
            {"pressed", NesBit(nesPressed)},
            {"on", static_cast<TkrNavBarElementStates>(NesBit(nesSelected) | NesBit(nesExpanded) | NesBit(nesActive))},
            {"special", static_cast<TkrNavBarElementStates>(NesBit(nesSpecial) | NesBit(nesExpanded))},
            {"disabled", NesBit(nesDisabled)}};
}

struct TElement {
    const char* Name;
    int32_t Width, Height;
    // Gets the whole row of painters and picks the one it needs, so one list serves all views.
    // Paint beyond the rectangle is counted by Outside.
    std::function<void(const TViewPainters&, TCanvas&, const TRect&, TkrNavBarElementStates)> Draw;
};

inline const TlfImageList& Images() {
    static const TlfImageList list = [] {
        TlfImageList l(16, 16);
        TBitmap image;
        image.SetPixelFormat(TPixelFormat::pf24bit);
        image.SetSize(16, 16);
        TCanvas c(image);
        // Add gets the same colour below as its mask colour. The two must agree, or the square
        // round the circle would become part of the picture.
        c.Brush.Color = 0xFF00FF;
        c.FillRect(TRect{0, 0, 16, 16});
        c.Brush.Color = 0x2080E0;
        c.Pen.Color = 0x104080;
        c.Ellipse(1, 1, 15, 15);
        l.Add(image, nullptr, 0xFF00FF);
        return l;
    }();
    return list;
}

inline std::vector<TElement> Elements() {
    using V = const TViewPainters&;
    using S = TkrNavBarElementStates;
    // Tests take [4] as the sign and [5] as the selection and find others by name, so reordering
    // or renaming entries affects them.
    return {
        {"Background", 40, 24,
         [](V v, TCanvas& c, const TRect& r, S) {
             v.Background->DrawBackground(c, r, nullptr, true, 0xFFFFFF, 0xF7D3C6, 0xB54900, 255, 255, gmVertical);
         }},
        {"GroupBackground", 40, 24,
         [](V v, TCanvas& c, const TRect& r, S) {
             v.GroupBackground->DrawGroupBackground(c, r, nullptr, 0xFFFFFF, 0xE7A27B, 255, 255, gmHorizontal);
         }},
        {"Border", 30, 20,
         [](V v, TCanvas& c, const TRect& r, S s) { v.GroupBorder->DrawGroupBorder(c, r, 0xA53C00, s == 0); }},
        {"Button", 60, 22,
         [](V v, TCanvas& c, const TRect& r, S s) {
             v.Button->DrawButton(c, r, nullptr, 0xE0E0E0, 0xC0A090, 255, 255, gmHorizontal, 0x962D00, s);
         }},
        {"Sign", 22, 22,
         [](V v, TCanvas& c, const TRect& r, S s) {
             // The fill lies under the sign, which need not cover its rectangle. In views without
             // a sign this plain square is what the cell shows.
             c.Brush.Color = 0xF7D3C6;
             c.Brush.Style = BS_SOLID;
             c.FillRect(r);
             v.Sign->DrawSign(c, r, 0xA53C00, 0xFFFFFF, 0xE08F65, s);
         }},
        {"Selection", 40, 22,
         [](V v, TCanvas& c, const TRect& r, S s) { v.Selection->DrawSelection(c, r, 0xC0C0C0, s); }},
        {"ScrollUp", 18, 16,
         [](V v, TCanvas& c, const TRect& r, S s) {
             // The view's button painter is handed along, so this cell can vary with the button
             // style even among views sharing a scroll painter.
             v.ScrollButtons->DrawTopButton(c, r, v.Button, 0xE0E0E0, 0xE0E0E0, 255, 255, gmVertical, 0x808080, s);
         }},
        {"ScrollDown", 18, 16,
         [](V v, TCanvas& c, const TRect& r, S s) {
             v.ScrollButtons->DrawBottomButton(c, r, v.Button, 0xE0E0E0, 0xE0E0E0, 255, 255, gmVertical, 0x808080, s);
         }},
        {"Image", 16, 16,
         [](V, TCanvas& c, const TRect& r, S s) {
             // The disabled bit alone matters here: it becomes a false last argument, while the
             // other five states give the same picture.
             P<TkrNavBarImagePainter>()->DrawImage(c, &Images(), 0, r, !HasState(s, nesDisabled));
         }},
    };
}

// Elements drawn the same way in every view.
inline std::vector<TElement> CommonElements() {
    using V = const TViewPainters&;
    using S = TkrNavBarElementStates;
    // These lambdas ignore both view and state, so the contact sheet draws each once, with its
    // first view and state 0.
    return {
        {"Hint", 70, 30,
         [](V, TCanvas& c, const TRect& r, S) {
             static TFont font;
             font.SetName("DejaVu Sans");
             P<TkrNavBarHintPainter>()->DrawHint(c, r, u"Hint text", nullptr, 0xE1FFFF, 0xE1FFFF, 255, 255,
                                                 gmHorizontal, &font);
         }},
        {"DropLink", 60, 10,
         [](V, TCanvas& c, const TRect& r, S) {
             // Each arrow is a tip and two base corners. With y on row 5 of the 10-high rectangle,
             // the corners land on rows 1 and 9. Right - 1 is the last column inside, as the right
             // edge is exclusive.
             const int32_t y = r.Top + 5;
             P<TkrNavBarDropTargetLinkPainter>()->DrawDropTargetLink(
                 c, {r.Left + 4, y}, {r.Left, y - 4}, {r.Left, y + 4}, {r.Right - 5, y}, {r.Right - 1, y - 4},
                 {r.Right - 1, y + 4}, 0x000000);
         }},
        {"DropGroup", 60, 20,
         [](V, TCanvas& c, const TRect& r, S) {
             P<TkrNavBarDropTargetGroupPainter>()->DrawDropTargetGroup(c, r, 0xC56A31, 0xC56A31, 60, 60,
                                                                       gmHorizontal);
         }},
        {"NavPaneGroupButton", 60, 24,
         [](V, TCanvas& c, const TRect& r, S) {
             P<TkrNavBarOffice11NavPaneGroupButtonPainter>()->DrawButton(c, r, nullptr, 0xFBE5D3, 0xE4AE88, 255, 255,
                                                                         gmVertical, 0x962D00, 0);
         }},
    };
}

inline TBitmap Ground(int32_t width, int32_t height, TColor colour) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(width, height);
    TCanvas canvas(bitmap);
    canvas.Brush.Color = static_cast<uint32_t>(colour);
    canvas.FillRect(TRect{0, 0, width, height});
    return bitmap;
}

// The element drawn at (kMargin, kMargin) on the ground colour.
inline TBitmap DrawElement(const TViewPainters& view, const TElement& e, TkrNavBarElementStates state,
                           TColor ground = kSentinel) {
    // The 60 by 22 button, for example, gets a 68 by 30 bitmap. A fresh canvas per call keeps one
    // element's brush, font or clip changes from reaching the next.
    TBitmap bitmap = Ground(e.Width + 2 * kMargin, e.Height + 2 * kMargin, ground);
    TCanvas canvas(bitmap);
    canvas.Font.Name = "DejaVu Sans";
    canvas.Font.Height = -10;
    e.Draw(view, canvas, TRect{kMargin, kMargin, kMargin + e.Width, kMargin + e.Height}, state);
    return bitmap;
}

// Returns how many margin pixels lost the ground colour; 0 means the element kept to its
// rectangle. The ground must be the one given to DrawElement, or the whole margin counts.
inline int Outside(const TBitmap& b, const TElement& e, TColor ground = kSentinel) {
    int n = 0;
    // Turns 0xBBGGRR into the 0xRRGGBB that PixelColor returns: 0x2080E0 becomes 0xE08020.
    const uint32_t g = (ground & 255) << 16 | (ground & 0xFF00) | (ground >> 16 & 255);
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
            const bool inside = x >= kMargin && x < kMargin + e.Width && y >= kMargin && y < kMargin + e.Height;
            if (!inside && b.PixelColor(b.ScanLine(y), x) != g) ++n;
        }
    return n;
}

inline bool SamePixels(const TBitmap& a, const TBitmap& b) {
    // Sizes are compared first because the loops run over a's size and would otherwise read past
    // the end of a smaller b.
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            if (a.PixelColor(a.ScanLine(y), x) != b.PixelColor(b.ScanLine(y), x)) return false;
    return true;
}

// Measures the whole layout first, then draws with the same steps. The list needs at least one
// view, since the shared elements are drawn with views.front().
inline void SaveContactSheet(const std::vector<TViewPainters>& views, const std::string& path) {
    const std::vector<TElement> elements = Elements(), common = CommonElements();
    const std::vector<TStateColumn> states = States();
    const int32_t labelWidth = 86, gap = 3, rowGap = 6;
    int32_t width = labelWidth, rowHeight = 0;
    for (const TElement& e : elements) {
        // One cell per state with margins and gap, then 8 pixels before the next element: the
        // button takes 6 * (60 + 8 + 3) + 8 = 434. The header and cell loops advance by the same
        // sum, so a change here must be made there too, or labels and cells drift apart.
        width += static_cast<int32_t>(states.size()) * (e.Width + 2 * kMargin + gap) + 8;
        rowHeight = std::max(rowHeight, e.Height + 2 * kMargin);
    }
    const int32_t headerHeight = 28;
    int32_t commonWidth = labelWidth, commonHeight = 0;
    for (const TElement& e : common) {
        commonWidth += e.Width + 2 * kMargin + 8;
        commonHeight = std::max(commonHeight, e.Height + 2 * kMargin);
    }
    width = std::max(width, commonWidth);
    // With 14 views this is 28 + 14 * (32 + 6) + 38 + 12 = 610; with one view it is 116.
    const int32_t height =
        headerHeight + static_cast<int32_t>(views.size()) * (rowHeight + rowGap) + commonHeight + 2 * rowGap;
    TBitmap sheet = Ground(width, height, 0xC8C8C8);
    TCanvas canvas(sheet);
    canvas.Font.Name = "DejaVu Sans";
    canvas.Font.Height = -9;
    // With a null brush the labels get no filled box behind them and the grey sheet shows through.
    canvas.Brush.Style = BS_NULL;
    int32_t x = labelWidth;
    for (const TElement& e : elements) {
        canvas.TextOut(x, 2, e.Name);
        for (size_t s = 0; s < states.size(); ++s)
            canvas.TextOut(x + static_cast<int32_t>(s) * (e.Width + 2 * kMargin + gap), 14, states[s].Name);
        x += static_cast<int32_t>(states.size()) * (e.Width + 2 * kMargin + gap) + 8;
    }
    int32_t y = headerHeight;
    for (const TViewPainters& view : views) {
        canvas.Brush.Style = BS_NULL;
        canvas.TextOut(2, y + 8, view.Name);
        x = labelWidth;
        for (const TElement& e : elements) {
            for (const TStateColumn& s : states) {
                // Each cell is drawn on its own bitmap and copied with its margins, so stray paint
                // cannot reach a neighbour. The pale ground replaces the sentinel and stands out
                // from the darker sheet.
                const TBitmap cell = DrawElement(view, e, s.State, 0xF4F4F4);
                canvas.Draw(x, y, cell);
                x += e.Width + 2 * kMargin + gap;
            }
            x += 8;
        }
        y += rowHeight + rowGap;
    }
    canvas.Brush.Style = BS_NULL;
    // After the loop y is just below the last view's row, where the height calculation reserved
    // space for the shared elements.
    canvas.TextOut(2, y + 8, "all views");
    x = labelWidth;
    for (const TElement& e : common) {
        const TBitmap cell = DrawElement(views.front(), e, 0, 0xF4F4F4);
        canvas.Draw(x, y, cell);
        x += e.Width + 2 * kMargin + 8;
    }
    // Creates whatever folders the path lacks and accepts existing ones; a failure throws, so
    // nothing is saved after it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TkrPNGImage png;
    png.LoadFromBitmap(sheet);
    png.SaveToFile(path);
}

}  // namespace element_sheet
