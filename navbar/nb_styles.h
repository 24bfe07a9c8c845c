// Styles of the navigation bar's elements: two background colours with
// their opacities, a gradient direction, a font, a background picture and
// the caption's alignment. A bar keeps twenty default styles (one per kind
// of element, filled by its current view) and any number of user styles
// that groups and items point to; a user style overrides a default one
// only for the values it has assigned.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "navbar/lf_classes.h"
#include "platform/colour.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/font.h"

// The weight of a change: rebuild everything, lay out again, repaint.
enum TkrNavBarChangeType : uint8_t { doRecreate = 0, doRecalc = 1, doRedraw = 2 };
enum TkrBarStyleGradientMode : uint8_t { gmHorizontal = 0, gmVertical = 1, gmForwardDiagonal = 2, gmBackwardDiagonal = 3 };
enum TkrBarStyleHAlignment : uint8_t { haLeft = 0, haCenter = 1, haRight = 2 };
enum TkrBarStyleVAlignment : uint8_t { vaTop = 0, vaCenter = 1, vaBottom = 2 };
enum TkrBarStyleAssignedValue : uint8_t {
    savAlphaBlending = 0, savAlphaBlending2 = 1, savBackColor = 2, savBackColor2 = 3, savFont = 4,
    savGradientMode = 5, savHAlignment = 6, savVAlignment = 7, savImage = 8,
};
// Bit n for value n.
using TkrBarStyleAssignedValues = uint16_t;
constexpr TkrBarStyleAssignedValues SavBit(TkrBarStyleAssignedValue value) {
    return static_cast<TkrBarStyleAssignedValues>(1u << value);
}
constexpr TkrBarStyleAssignedValues savAll = 0x1FF;

class TkrBaseNavBarStyle;
using TkrNavBarChangeEvent = std::function<void(void* sender, TkrNavBarChangeType type)>;

class TkrBaseNavBarStyle {
public:
    explicit TkrBaseNavBarStyle(void* owner);
    virtual ~TkrBaseNavBarStyle() = default;
    TkrBaseNavBarStyle(const TkrBaseNavBarStyle&) = delete;
    TkrBaseNavBarStyle& operator=(const TkrBaseNavBarStyle&) = delete;

    void* Owner() const { return owner_; }

    uint8_t AlphaBlending() const { return alphaBlending_; }
    void SetAlphaBlending(uint8_t value);
    uint8_t AlphaBlending2() const { return alphaBlending2_; }
    void SetAlphaBlending2(uint8_t value);
    TkrBarStyleAssignedValues AssignedValues() const { return assignedValues_; }
    bool IsAssigned(TkrBarStyleAssignedValue value) const { return (assignedValues_ & SavBit(value)) != 0; }
    TColor BackColor() const { return backColor_; }
    void SetBackColor(TColor value);
    TColor BackColor2() const { return backColor2_; }
    void SetBackColor2(TColor value);
    TkrBarStyleGradientMode GradientMode() const { return gradientMode_; }
    void SetGradientMode(TkrBarStyleGradientMode value);
    // The owned font; changing it in place marks it assigned.
    TFont* Font() const { return font_.get(); }
    void SetFont(const TFont& value);
    // The owned picture; changing it marks it assigned.
    TPicture* Image() const { return image_.get(); }
    void SetImage(const TPicture& value);
    TkrBarStyleHAlignment HAlignment() const { return hAlignment_; }
    void SetHAlignment(TkrBarStyleHAlignment value);
    TkrBarStyleVAlignment VAlignment() const { return vAlignment_; }
    void SetVAlignment(TkrBarStyleVAlignment value);

    // Back to the initial values with the 8-point default font; nothing
    // stays assigned.
    void ResetValues();
    // Copies every value and, last, the assigned-values set.
    virtual void Assign(const TkrBaseNavBarStyle& source);

    TkrNavBarChangeEvent OnChange;

protected:
    virtual void Changed(TkrNavBarChangeType type);
    void SetAssignedValuesField(TkrBarStyleAssignedValues value) { assignedValues_ = value; }

private:
    // Stores a changed value, marks it assigned and asks for a repaint.
    template <typename T>
    void SetRedrawValue(T& field, T value, TkrBarStyleAssignedValue flag) {
        if (value == field) return;
        field = value;
        assignedValues_ |= SavBit(flag);
        Changed(doRedraw);
    }
    void FontChanged();
    void ImageChanged();
    void* owner_;
    uint8_t alphaBlending_ = 255;
    uint8_t alphaBlending2_ = 255;
    TkrBarStyleAssignedValues assignedValues_ = 0;
    TColor backColor_ = 0xFFFFFF;
    TColor backColor2_ = 0xFFFFFF;
    TkrBarStyleGradientMode gradientMode_ = gmHorizontal;
    std::unique_ptr<TFont> font_;
    std::unique_ptr<TPicture> image_;
    TkrBarStyleHAlignment hAlignment_ = haLeft;
    TkrBarStyleVAlignment vAlignment_ = vaCenter;
};

// A user style: its assigned-values set can be written as a whole.
class TkrNavBarStyle : public TkrBaseNavBarStyle {
public:
    using TkrBaseNavBarStyle::TkrBaseNavBarStyle;
    void SetAssignedValues(TkrBarStyleAssignedValues value);
};

class TkrNavBarDefaultStyles;

// One default style; DefaultValues stays true while it holds what the view
// gave it.
class TkrNavBarDefaultStyle : public TkrBaseNavBarStyle {
public:
    TkrNavBarDefaultStyle(void* owner, TkrNavBarDefaultStyles* styles);
    bool DefaultValues = true;
    // Refills the style from the bar's view.
    std::function<void()> DefaultValuesProc;

protected:
    void Changed(TkrNavBarChangeType type) override;

private:
    TkrNavBarDefaultStyles* styles_;
};

// Indexes of the twenty default styles.
enum TkrNavBarDefaultStyleIndex : uint8_t {
    dsBackground = 0, dsButton = 1, dsButtonPressed = 2, dsButtonHotTracked = 3, dsGroupBackground = 4,
    dsGroupControl = 5, dsGroupHeader = 6, dsGroupHeaderActive = 7, dsGroupHeaderActiveHotTracked = 8,
    dsGroupHeaderActivePressed = 9, dsGroupHeaderHotTracked = 10, dsGroupHeaderPressed = 11, dsHint = 12, dsItem = 13,
    dsItemDisabled = 14, dsItemHotTracked = 15, dsItemPressed = 16, dsDropTargetGroup = 17, dsDropTargetLink = 18,
    dsNavigationPaneHeader = 19,
};
constexpr int kNavBarDefaultStyleCount = 20;

class TkrNavBarDefaultStyles {
public:
    // refill(index) fills the default style of that index from the bar's
    // view; it may be empty (the styles then keep what they hold).
    TkrNavBarDefaultStyles(void* owner, std::function<void(int index)> refill = {});
    TkrNavBarDefaultStyles(const TkrNavBarDefaultStyles&) = delete;
    TkrNavBarDefaultStyles& operator=(const TkrNavBarDefaultStyles&) = delete;

    void* Owner() const { return owner_; }
    int32_t UpdateCount() const { return updateCount_; }
    int Count() const { return kNavBarDefaultStyleCount; }
    TkrNavBarDefaultStyle* GetDefaultStyle(int index) const;
    // Writing an indexed style assigns the given one into it.
    void SetDefaultStyle(int index, const TkrBaseNavBarStyle& value);
    void Assign(const TkrNavBarDefaultStyles& source);

    void ResetStyles(bool onlyDefaultValues);
    void ResetStyle(TkrNavBarDefaultStyle* style, bool onlyDefaultValues);
    void StyleChanged(TkrNavBarDefaultStyle* style, TkrNavBarChangeType type);
    // Whether a form stores the style (only once it was changed).
    static bool IsStored(const TkrNavBarDefaultStyle& style) { return !style.DefaultValues; }

    TkrNavBarDefaultStyle* Background() const { return GetDefaultStyle(dsBackground); }
    TkrNavBarDefaultStyle* Button() const { return GetDefaultStyle(dsButton); }
    TkrNavBarDefaultStyle* ButtonPressed() const { return GetDefaultStyle(dsButtonPressed); }
    TkrNavBarDefaultStyle* ButtonHotTracked() const { return GetDefaultStyle(dsButtonHotTracked); }
    TkrNavBarDefaultStyle* GroupBackground() const { return GetDefaultStyle(dsGroupBackground); }
    TkrNavBarDefaultStyle* GroupControl() const { return GetDefaultStyle(dsGroupControl); }
    TkrNavBarDefaultStyle* GroupHeader() const { return GetDefaultStyle(dsGroupHeader); }
    TkrNavBarDefaultStyle* GroupHeaderActive() const { return GetDefaultStyle(dsGroupHeaderActive); }
    TkrNavBarDefaultStyle* GroupHeaderActiveHotTracked() const { return GetDefaultStyle(dsGroupHeaderActiveHotTracked); }
    TkrNavBarDefaultStyle* GroupHeaderActivePressed() const { return GetDefaultStyle(dsGroupHeaderActivePressed); }
    TkrNavBarDefaultStyle* GroupHeaderHotTracked() const { return GetDefaultStyle(dsGroupHeaderHotTracked); }
    TkrNavBarDefaultStyle* GroupHeaderPressed() const { return GetDefaultStyle(dsGroupHeaderPressed); }
    TkrNavBarDefaultStyle* Hint() const { return GetDefaultStyle(dsHint); }
    TkrNavBarDefaultStyle* Item() const { return GetDefaultStyle(dsItem); }
    TkrNavBarDefaultStyle* ItemDisabled() const { return GetDefaultStyle(dsItemDisabled); }
    TkrNavBarDefaultStyle* ItemHotTracked() const { return GetDefaultStyle(dsItemHotTracked); }
    TkrNavBarDefaultStyle* ItemPressed() const { return GetDefaultStyle(dsItemPressed); }
    TkrNavBarDefaultStyle* DropTargetGroup() const { return GetDefaultStyle(dsDropTargetGroup); }
    TkrNavBarDefaultStyle* DropTargetLink() const { return GetDefaultStyle(dsDropTargetLink); }
    TkrNavBarDefaultStyle* NavigationPaneHeader() const { return GetDefaultStyle(dsNavigationPaneHeader); }

    TkrNavBarChangeEvent OnChange;

private:
    void* owner_;
    int32_t updateCount_ = 0;
    std::array<std::unique_ptr<TkrNavBarDefaultStyle>, kNavBarDefaultStyleCount> styles_;
};

// A user style as a component of the form, listed by the bar.
class TkrNavBarStyleItem : public TkrNavBarComponentCollectionItem {
public:
    explicit TkrNavBarStyleItem(TComponent* owner);
    ~TkrNavBarStyleItem() override;
    TkrNavBarStyle* Style() const { return style_.get(); }
    void SetStyle(const TkrBaseNavBarStyle& value);
    void Assign(const TlfComponentCollectionItem& source) override;

protected:
    TlfComponentCollection* GetCollectionFromParent(TComponent* parent) override;

private:
    void StyleChanged(TkrNavBarChangeType type);
    std::unique_ptr<TkrNavBarStyle> style_;
};

class TkrNavBarStyles : public TkrNavBarComponentCollection {
public:
    explicit TkrNavBarStyles(TComponent* parentComponent);
    TkrNavBarStyleItem* Add() { return static_cast<TkrNavBarStyleItem*>(TlfComponentCollection::Add()); }
    TkrNavBarStyleItem* GetItem(int index) const { return static_cast<TkrNavBarStyleItem*>(Items(index)); }
};
