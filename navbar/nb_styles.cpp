/*
 * Stores the look of the bar's elements and passes each reported change upwards with its weight. A
 * setter marks its value as assigned and calls Changed, which a default style extends to tell its
 * collection and a user style's item receives through OnChange. The default collection refills its
 * styles through a callback and holds back its own event while it resets them all. Copying and
 * resetting write the plain fields without an event and set the assigned-values set last.
 */
#include "navbar/nb_styles.h"

#include <stdexcept>

#include "navbar/nb_bar.h"

// ------------------------------------------------------------------ base style

TkrBaseNavBarStyle::TkrBaseNavBarStyle(void* owner)
    : owner_(owner), font_(std::make_unique<TFont>()), image_(std::make_unique<TPicture>()) {
    // Hooked to the owned objects, so edits made directly through Font() or Image() are marked and
    // reported just like calls to the setters.
    font_->OnChange = [this](TFont*) { FontChanged(); };
    image_->OnChange = [this](TPicture*) { ImageChanged(); };
}

void TkrBaseNavBarStyle::Changed(TkrNavBarChangeType type) {
    if (OnChange) OnChange(this, type);
}

void TkrBaseNavBarStyle::FontChanged() {
    assignedValues_ |= SavBit(savFont);
    Changed(doRecalc);
}

void TkrBaseNavBarStyle::ImageChanged() {
    assignedValues_ |= SavBit(savImage);
    Changed(doRecalc);
}

void TkrBaseNavBarStyle::SetAlphaBlending(uint8_t value) { SetRedrawValue(alphaBlending_, value, savAlphaBlending); }

void TkrBaseNavBarStyle::SetAlphaBlending2(uint8_t value) { SetRedrawValue(alphaBlending2_, value, savAlphaBlending2); }

// As with the other plain setters, writing the value already held does nothing, not even mark it:
// a new style is white, so setting 0xFFFFFF leaves savBackColor clear.
void TkrBaseNavBarStyle::SetBackColor(TColor value) { SetRedrawValue(backColor_, value, savBackColor); }

void TkrBaseNavBarStyle::SetBackColor2(TColor value) { SetRedrawValue(backColor2_, value, savBackColor2); }

void TkrBaseNavBarStyle::SetGradientMode(TkrBarStyleGradientMode value) { SetRedrawValue(gradientMode_, value, savGradientMode); }

void TkrBaseNavBarStyle::SetHAlignment(TkrBarStyleHAlignment value) { SetRedrawValue(hAlignment_, value, savHAlignment); }

void TkrBaseNavBarStyle::SetVAlignment(TkrBarStyleVAlignment value) { SetRedrawValue(vAlignment_, value, savVAlignment); }

void TkrBaseNavBarStyle::SetFont(const TFont& value) {
    // The font's change event marks it and reports the change.
    font_->Assign(value);
    // Assigning the style's own font to itself still marks it and asks for a new layout.
    if (&value == font_.get()) FontChanged();
}

void TkrBaseNavBarStyle::SetImage(const TPicture& value) {
    if (&value == image_.get()) image_->Changed();
    else image_->Assign(value);
}

void TkrBaseNavBarStyle::ResetValues() {
    alphaBlending_ = 255;
    alphaBlending2_ = 255;
    backColor_ = 0xFFFFFF;
    backColor2_ = 0xFFFFFF;
    gradientMode_ = gmHorizontal;
    font_->SetCharset(1);
    font_->SetColor(SysColor(COLOR_WINDOWTEXT));
    font_->SetHeight(-11);
    font_->SetName("MS Sans Serif");
    font_->SetPitch(fpDefault);
    font_->SetSize(8);
    font_->SetStyle(TFontStyles{});
    image_->Clear();
    hAlignment_ = haLeft;
    vAlignment_ = vaCenter;
    // Must stay last, because the font and picture edits above can set savFont and savImage
    // through their change events.
    assignedValues_ = 0;
}

void TkrBaseNavBarStyle::Assign(const TkrBaseNavBarStyle& source) {
    if (&source == this) return;
    alphaBlending_ = source.alphaBlending_;
    alphaBlending2_ = source.alphaBlending2_;
    backColor_ = source.backColor_;
    backColor2_ = source.backColor2_;
    gradientMode_ = source.gradientMode_;
    font_->Assign(*source.font_);
    image_->Assign(*source.image_);
    hAlignment_ = source.hAlignment_;
    vAlignment_ = source.vAlignment_;
    // Copied after the font and picture, whose change events may have marked them here although
    // the source has them unassigned.
    assignedValues_ = source.assignedValues_;
}

void TkrNavBarStyle::SetAssignedValues(TkrBarStyleAssignedValues value) {
    if (value == AssignedValues()) return;
    // Only the set changes, the values stay: 0x14 marks the back colour (bit 2) and the font (bit
    // 4), and a value whose bit is cleared keeps its content.
    SetAssignedValuesField(value);
    Changed(doRecalc);
}

// ------------------------------------------------------------------ default styles

TkrNavBarDefaultStyle::TkrNavBarDefaultStyle(void* owner, TkrNavBarDefaultStyles* styles)
    : TkrBaseNavBarStyle(owner), styles_(styles) {}

void TkrNavBarDefaultStyle::Changed(TkrNavBarChangeType type) {
    TkrBaseNavBarStyle::Changed(type);
    if (styles_) styles_->StyleChanged(this, type);
    // Any reported change ends the default state, including those made by a refill, which is why
    // ResetStyle sets the flag again afterwards.
    DefaultValues = false;
}

TkrNavBarDefaultStyles::TkrNavBarDefaultStyles(void* owner, std::function<void(int index)> refill) : owner_(owner) {
    for (int i = 0; i < kNavBarDefaultStyleCount; ++i) {
        styles_[static_cast<size_t>(i)] = std::make_unique<TkrNavBarDefaultStyle>(this, this);
        // Each style keeps its own copy of the callback and its index; without a callback the
        // procedure stays empty and ResetStyle skips the style.
        if (refill) styles_[static_cast<size_t>(i)]->DefaultValuesProc = [refill, i] { refill(i); };
    }
}

TkrNavBarDefaultStyle* TkrNavBarDefaultStyles::GetDefaultStyle(int index) const {
    if (index < 0 || index >= kNavBarDefaultStyleCount)
        throw std::out_of_range("Default style index out of bounds (" + std::to_string(index) + ")");
    return styles_[static_cast<size_t>(index)].get();
}

void TkrNavBarDefaultStyles::SetDefaultStyle(int index, const TkrBaseNavBarStyle& value) {
    GetDefaultStyle(index)->Assign(value);
}

void TkrNavBarDefaultStyles::Assign(const TkrNavBarDefaultStyles& source) {
    if (&source == this) return;
    for (int i = 0; i < kNavBarDefaultStyleCount; ++i) GetDefaultStyle(i)->Assign(*source.GetDefaultStyle(i));
}

void TkrNavBarDefaultStyles::ResetStyles(bool onlyDefaultValues) {
    // While the count is above zero StyleChanged stays silent, so the collection's OnChange does
    // not fire for each refilled style; a caller that needs an update asks for it itself. The
    // count is also restored on an exception, or later changes would go unreported.
    ++updateCount_;
    try {
        for (int i = 0; i < kNavBarDefaultStyleCount; ++i) ResetStyle(GetDefaultStyle(i), onlyDefaultValues);
    } catch (...) {
        --updateCount_;
        throw;
    }
    --updateCount_;
}

void TkrNavBarDefaultStyles::ResetStyle(TkrNavBarDefaultStyle* style, bool onlyDefaultValues) {
    // With onlyDefaultValues, styles that were changed since their last refill are left alone.
    if (!style->DefaultValuesProc || (!style->DefaultValues && onlyDefaultValues)) return;
    style->DefaultValuesProc();
    style->DefaultValues = true;
}

void TkrNavBarDefaultStyles::StyleChanged(TkrNavBarDefaultStyle* style, TkrNavBarChangeType type) {
    if (updateCount_ == 0 && OnChange) OnChange(this, type);
}

// ------------------------------------------------------------------ style items

TkrNavBarStyleItem::TkrNavBarStyleItem(TComponent* owner)
    : TkrNavBarComponentCollectionItem(owner), style_(std::make_unique<TkrNavBarStyle>(this)) {
    style_->OnChange = [this](void*, TkrNavBarChangeType type) { StyleChanged(type); };
}

TkrNavBarStyleItem::~TkrNavBarStyleItem() {
    SetState(csDestroying, true);
    // The callback captures this item, so it is cut before the style is destroyed.
    style_->OnChange = nullptr;
}

// Only doRecreate passes true; a new layout and a repaint are reported alike.
void TkrNavBarStyleItem::StyleChanged(TkrNavBarChangeType type) { Changed(type == doRecreate); }

void TkrNavBarStyleItem::SetStyle(const TkrBaseNavBarStyle& value) {
    style_->Assign(value);
    // Needed because Assign copies colours, opacities and alignments without raising an event.
    Changed(false);
}

void TkrNavBarStyleItem::Assign(const TlfComponentCollectionItem& source) {
    // A source of another item class is ignored.
    if (const auto* item = dynamic_cast<const TkrNavBarStyleItem*>(&source)) SetStyle(*item->Style());
}

TlfComponentCollection* TkrNavBarStyleItem::GetCollectionFromParent(TComponent* parent) {
    auto* bar = dynamic_cast<TkrCustomNavBar*>(parent);
    return bar ? bar->Styles() : nullptr;
}

TkrNavBarStyles::TkrNavBarStyles(TComponent* parentComponent)
    : TkrNavBarComponentCollection(parentComponent, ItemClassOf<TkrNavBarStyleItem>()) {}
