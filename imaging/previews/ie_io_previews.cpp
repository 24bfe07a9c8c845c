/*
 * Runs a modal dialog in which file format options are edited while a source view and a result
 * view show their effect. The path is a loop: LoadValues copies target_ into values_, ShowValues
 * fills the controls, ReadControls takes them back, and ApplyValues writes them to the source
 * view's parameters for a preview or to target_ on OK and Apply. A preview saves the source bitmap
 * to a memory stream and loads that stream into the result view. The flags ready_, syncing_ and
 * activated_ keep control events from starting this loop too early. Image, pages, language and
 * layout are set before Execute.
 */
#include "imaging/previews/ie_io_previews.h"

#include <cmath>

#include "controls/ucsystem.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_palette_dialog.h"
#include "imaging/core/ie_view.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/stream.h"

namespace {

const char16_t* const kCantShowResult = u"Result can not be shown but parameters may be entered";

// A colour depth as bits per sample and samples per pixel, so {8, 1} means 256 values in one
// channel and {8, 3} means 24 bits a pixel. The tables below are indexed by the selected item of a
// combo box, so their order has to follow the item lists in BuildControls.
struct TBitsSamples {
    int Bits, Samples;
};
// The colour choices of each list, as bits x samples.
constexpr TBitsSamples kBmpColors[] = {{1, 1}, {4, 1}, {8, 1}, {8, 3}, {8, 3}};
constexpr TBitsSamples kPcxColors[] = {{1, 1}, {4, 1}, {8, 1}, {8, 3}};
constexpr TBitsSamples kThreeColors[] = {{1, 1}, {8, 1}, {8, 3}};  // PNG, Targa
constexpr TBitsSamples kTiffColors[] = {{1, 1}, {4, 1}, {8, 1}, {16, 1}, {8, 3}};
// File type written for a page, indexed by TPage. It is the reverse of IEPreviewPageOfFileType,
// except that types 13 and 14 share a page and only 14 comes back.
constexpr int32_t kPageFileType[] = {3, 1, 2, 5, 4, 8, 11, 14};
// Page set bit of a page, also indexed by TPage. This table, kPageFileType and the enum must be
// kept in the same order.
constexpr uint16_t kPageBit[] = {ppJPEG, ppTIFF, ppGIF, ppBMP, ppPCX, ppPNG, ppTGA, ppJ2000};

// Accepts the text only when std::stoi consumes all of it. "12" gives 12, while "12x" stops after
// two of three characters and gives the fallback. Empty text and numbers too large for an int make
// stoi throw, which gives the fallback as well, so half-typed input does not raise an error.
int ToInt(const WideString& text, int fallback) {
    const std::string s = UcSystem::WideToUtf8(text);
    try {
        size_t used = 0;
        const int value = std::stoi(s, &used);
        return used == s.size() ? value : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}
WideString FromInt(int64_t value) { return UcSystem::Utf8ToWide(std::to_string(value)); }
WideString FromUtf8(const std::string& text) { return UcSystem::Utf8ToWide(text); }
std::string ToUtf8(const WideString& text) { return UcSystem::WideToUtf8(text); }
int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// Gray (WhiteIsZero, BlackIsZero) and the interpretations of full colour.
bool TiffGray(int photometric) { return photometric == 0 || photometric == 1; }

}  // namespace

// Turns a TIFF compression value into its position in the compression list. The list has one entry
// fewer without LZW, so the entries after it move up by one: value 7 is item 6 with LZW and item 5
// without. Values not in the list fall back to item 0, uncompressed.
int IETiffCompressionToIndex(int compression, bool withLZW) {
    if (compression >= 1 && compression <= 4) return compression;
    if (withLZW) {
        switch (compression) {
            case 5: return 5;
            case 7: return 6;
            case 8: return 7;
            case 9: return 8;
            default: return 0;
        }
    }
    switch (compression) {
        case 7: return 5;
        case 8:
        case 5: return 6;  // without an LZW compressor LZW is written as PackBits
        case 9: return 7;
        default: return 0;
    }
}

// Inverse of IETiffCompressionToIndex for the same withLZW. Both must agree with the order in
// which FormActivate fills the list. Without LZW the trip is not exact for value 5: it shows as
// item 6, and item 6 reads back as 8. An index of -1, for no selection, gives 0.
int IETiffIndexToCompression(int index, bool withLZW) {
    if (index >= 1 && index <= 4) return index;
    if (withLZW) {
        switch (index) {
            case 5: return 5;
            case 6: return 7;
            case 7: return 8;
            case 8: return 9;
            default: return 0;
        }
    }
    switch (index) {
        case 5: return 7;
        case 6: return 8;
        case 7: return 9;
        default: return 0;
    }
}

// Gives the page bit for a file type, or 0 for a type that has no page. SetPreviewPages uses it
// for automatic page choice, and FormActivate uses it when the format has no registered info.
uint16_t IEPreviewPageOfFileType(int32_t fileType) {
    switch (fileType) {
        case 1: return ppTIFF;
        case 2: return ppGIF;
        case 3: return ppJPEG;
        case 4: return ppPCX;
        case 5: return ppBMP;
        case 8: return ppPNG;
        case 11: return ppTGA;
        case 13:
        case 14: return ppJ2000;
        default: return 0;
    }
}

// Keeps a reference to target, so the caller's parameters must outlive the form. The controls are
// built here rather than in Execute because the setters for language, font, image and layout work
// on them before the form is shown.
TfIOPreviews::TfIOPreviews(TComponent* owner, TIOParamsVals& target) : TUcForm(owner), target_(target) {
    SetCaption(caption_);
    SetBounds(100, 100, 720, 560);
    BuildControls();
}

TfIOPreviews::~TfIOPreviews() = default;

// Records the label in labels_, the list that SetTextFont and SetLanguage go through. A label
// created another way would keep its old font.
TUcLabel* TfIOPreviews::AddLabel(TWinControl* parent, int x, int y, const WideString& text) {
    auto* label = new TUcLabel(this);
    label->SetBounds(x, y, 10, 10);
    label->SetParent(parent);
    label->SetCaption(text);
    labels_.push_back(label);
    return label;
}

// The first item is selected before OnSelect is attached, so building a combo box cannot reach
// ControlChanged. Callers that need more than the plain handler replace OnSelect afterwards, as
// the TIFF page does.
TUcComboBox* TfIOPreviews::AddCombo(TWinControl* parent, int x, int y, int width,
                                    std::initializer_list<const char16_t*> items) {
    auto* combo = new TUcComboBox(this);
    combo->SetStyle(csDropDownList);
    combo->SetBounds(x, y, width, 26);
    combo->SetParent(parent);
    for (const char16_t* item : items) combo->Items().Add(item);
    combo->SetItemIndex(0);
    combo->OnSelect = [this](TComponent*) { ControlChanged(); };
    return combo;
}

// Reports a change on each edit of the text, so ReadControls has to cope with values that are only
// partly typed.
TUcEdit* TfIOPreviews::AddEdit(TWinControl* parent, int x, int y, int width) {
    auto* edit = new TUcEdit(this);
    edit->SetBounds(x, y, width, 24);
    edit->SetParent(parent);
    edit->OnChange = [this](TComponent*) { ControlChanged(); };
    return edit;
}

// Ties a track bar to an edit box so that moving one updates the other. It replaces the OnChange
// that AddEdit installed, so the edit must be created first and its handler must not be set again
// later. Tick marks and page steps are a tenth of the range: 10 for a maximum of 100, and 100 for
// 1000.
TTrackBar* TfIOPreviews::AddTrackBar(TWinControl* parent, int x, int y, int width, int max, TUcEdit* edit) {
    auto* bar = new TTrackBar(this);
    bar->SetBounds(x, y, width, 30);
    bar->SetParent(parent);
    bar->SetRange(0, max);
    bar->SetFrequency(max / 10);
    bar->PageSize = max / 10;
    bar->SetThumbLength(10);
    bar->OnChange = [this, bar, edit](TComponent*) {
        // syncing_ breaks the circle between the two handlers: setting the text fires the edit's
        // OnChange, which would otherwise move the bar again. ControlChanged is called after the
        // flag is cleared, once for the whole change.
        if (syncing_) return;
        syncing_ = true;
        edit->SetText(FromInt(bar->Position()));
        syncing_ = false;
        ControlChanged();
    };
    edit->OnChange = [this, bar, edit](TComponent*) {
        // Text that is not a number passes the bar's own position as the fallback, so the bar
        // stays where it is while the user is typing.
        if (syncing_) return;
        ShowOnTrackBar(bar, ToInt(edit->Text(), bar->Position()));
        ControlChanged();
    };
    return bar;
}

// Moves the bar without its handler writing back into the edit box. That matters while the user
// types, since a rewrite would replace the text under the cursor. The earlier flag is restored
// instead of cleared, so a call made while syncing_ is already set does not end the outer guard.
void TfIOPreviews::ShowOnTrackBar(TTrackBar* bar, int position) {
    const bool was = syncing_;
    syncing_ = true;
    bar->SetPosition(position);
    syncing_ = was;
}

TUcCheckBox* TfIOPreviews::AddCheck(TWinControl* parent, int x, int y, const WideString& text) {
    auto* check = new TUcCheckBox(this);
    check->SetBounds(x, y, 200, 24);
    check->SetParent(parent);
    check->SetCaption(text);
    check->OnClick = [this](TComponent*) { ControlChanged(); };
    return check;
}

namespace {
// Packs red into the low byte, green into the next and blue into the third. Red 255, green 128,
// blue 0 becomes 0x0080FF.
TColor ToColor(TRGB c) { return static_cast<TColor>(c.r | (c.g << 8) | (c.b << 16)); }
TRGB FromColor(TColor c) {
    return TRGB{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}
}  // namespace

// Binds a colour button to one field of values_ through a member pointer. The handler stores the
// colour itself because ReadControls does not read the colour buttons, which is also why it builds
// the preview directly instead of going through ControlChanged.
TColorButton* TfIOPreviews::AddColor(TWinControl* parent, int x, int y, TRGB TIOPreviewValues::*value) {
    auto* button = new TColorButton(this);
    button->SetBounds(x, y, 60, 24);
    button->SetGlyphType(TGlyphType::gtNone);
    button->SetParent(parent);
    button->OnColorSelected = [this, value](TComponent*, TColor color) {
        values_.*value = FromColor(color);
        if (!ready_) return;
        if (LockPreview()) BuildPreview();
        ApplyButton->SetEnabled(true);
    };
    return button;
}

// Creates the tab and the size labels that go with it, and records them in pageControls_. The
// positions matter elsewhere: SetLanguage finds each size caption 18 units above its value (12 and
// 30, 60 and 78), and ShowSimplified recognises the group by its left edge of 330.
TUcTabSheet* TfIOPreviews::AddSheet(TPage page, const char16_t* caption) {
    auto* sheet = new TUcTabSheet(this);
    sheet->SetPageControl(pageControl_);
    sheet->SetCaption(caption);
    pageControls_[page].Sheet = sheet;
    AddLabel(sheet, 330, 12, u"Original size:");
    pageControls_[page].OriginalSize = AddLabel(sheet, 330, 30, u"0 bytes");
    AddLabel(sheet, 330, 60, u"Compressed size:");
    pageControls_[page].CompressedSize = AddLabel(sheet, 330, 78, u"0 bytes");
    return sheet;
}

// Creates the controls with the form as owner, which is what lets ShowSimplified find them through
// Components(). Combo items are listed in the order of the numeric values or tables they stand
// for, so inserting or moving an item changes what ReadControls stores.
void TfIOPreviews::BuildControls() {
    pageControl_ = new TUcPageControl(this);
    pageControl_->SetBounds(8, 8, 560, 300);
    pageControl_->SetParent(this);
    constexpr int L = 10, C = 160, W = 150;

    TUcTabSheet* s = AddSheet(pgJPEG, u"JPEG");
    AddLabel(s, L, 14, u"Quality:");
    JpegQualityEdit = AddEdit(s, C, 10, 60);
    JpegQualityTrackBar = AddTrackBar(s, C + 64, 8, 100, 100, JpegQualityEdit);
    JpegColorSpaceLabel = AddLabel(s, L, 46, u"Photometric:");
    JpegColorSpaceCombo = AddCombo(s, C, 42, W, {u"RGB", u"GrayScale", u"YCbCr", u"CMYK", u"YCbCrK"});
    AddLabel(s, L, 78, u"DCT method:");
    JpegDCTCombo = AddCombo(s, C, 74, W, {u"ISLOW", u"IFAST", u"FLOAT"});
    JpegHuffmanCheck = AddCheck(s, L, 108, u"&Optimal Huffman");
    AddLabel(s, L, 144, u"Smoothing factor:");
    JpegSmoothEdit = AddEdit(s, C, 140, 60);
    JpegProgressiveCheck = AddCheck(s, L, 172, u"P&rogressive");

    s = AddSheet(pgTIFF, u"TIFF");
    AddLabel(s, L, 14, u"Compression:");
    // Holds a single item for now. FormActivate fills the real list once it knows whether LZW can
    // be offered.
    TiffCompressionCombo = AddCombo(s, C - 40, 10, W, {u"UNCOMPRESSED"});
    TiffCompressionCombo->OnSelect = [this](TComponent*) {
        if (!ready_) return;
        if (Simplified) {
            // Fax compressions write black and white, JPEG full colour.
            const int compression = IETiffIndexToCompression(TiffCompressionCombo->ItemIndex(), withLZW_);
            // The simplified page hides the photometric list, so the user could not correct it by
            // hand. Values 1 to 4 select 1 bit with BLACKISZERO, and 7 selects 24 bits with YCBCR.
            // Other compressions leave both lists alone.
            if (compression >= 1 && compression <= 4) {
                TiffColorsCombo->SetItemIndex(0);
                TiffPhotometricCombo->SetItemIndex(1);
            } else if (compression == 7) {
                TiffColorsCombo->SetItemIndex(4);
                TiffPhotometricCombo->SetItemIndex(6);
            }
        }
        ControlChanged();
    };
    AddLabel(s, L, 46, u"Image index:");
    TiffImageIndexEdit = AddEdit(s, C - 40, 42, 60);
    AddLabel(s, L, 78, u"Photometric:");
    TiffPhotometricCombo = AddCombo(s, C - 40, 74, W,
                                    {u"WHITEISZERO/Gray", u"BLACKISZERO/Gray", u"RGB", u"RGBPALETTE", u"TRANSPMASK",
                                     u"CMYK", u"YCBCR", u"CIELAB"});
    TiffPhotometricCombo->OnSelect = [this](TComponent*) {
        if (!ready_) return;
        const int photometric = TiffPhotometricCombo->ItemIndex();
        // Keeps the colour list in step with the photometric one before ControlChanged reads both.
        // Gray allows at most 256, so 65536 or 16M drops to 256; a palette forces 256; RGB and the
        // entries from CMYK on force 16M. TRANSPMASK changes nothing.
        if (TiffGray(photometric)) {
            if (TiffColorsCombo->ItemIndex() > 2) TiffColorsCombo->SetItemIndex(2);
        } else if (photometric == 3) {
            TiffColorsCombo->SetItemIndex(2);
        } else if (photometric == 2 || photometric >= 5) {
            TiffColorsCombo->SetItemIndex(4);
        }
        ControlChanged();
    };
    AddLabel(s, L, 110, u"Colors:");
    TiffColorsCombo = AddCombo(s, C - 40, 106, W, {u"B/W", u"16", u"256", u"65536", u"16M"});
    TiffColorsCombo->OnSelect = [this](TComponent*) {
        if (!ready_) return;
        const int colors = TiffColorsCombo->ItemIndex();
        const int photometric = TiffPhotometricCombo->ItemIndex();
        // The opposite direction: here the colour count wins and the photometric entry gives way.
        // B/W needs a gray entry, 16 colours need a palette, and 256 colours with RGB turn into a
        // palette image. Gray with 256 colours is left as it is.
        if (colors == 0 && !TiffGray(photometric)) TiffPhotometricCombo->SetItemIndex(1);
        else if (colors == 1) TiffPhotometricCombo->SetItemIndex(3);
        else if (colors == 2 && photometric == 2) TiffPhotometricCombo->SetItemIndex(3);
        ControlChanged();
    };
    AddLabel(s, L, 144, u"Name:");
    TiffDocumentNameEdit = AddEdit(s, C - 40, 140, 190);
    AddLabel(s, L, 172, u"Description:");
    TiffDescriptionEdit = AddEdit(s, C - 40, 168, 190);
    AddLabel(s, L, 200, u"Page name:");
    TiffPageNameEdit = AddEdit(s, C - 40, 196, 190);
    AddLabel(s, L, 228, u"Page number:");
    TiffPageNumberEdit = AddEdit(s, C - 40, 224, 50);
    AddLabel(s, C + 16, 228, u"of");
    TiffPageCountEdit = AddEdit(s, C + 40, 224, 50);
    AddLabel(s, 330, 110, u"Horizontal position (inch):");
    TiffXPosEdit = AddEdit(s, 330, 128, 60);
    AddLabel(s, 330, 160, u"Vertical position (inch):");
    TiffYPosEdit = AddEdit(s, 330, 178, 60);

    s = AddSheet(pgGIF, u"GIF");
    AddLabel(s, L, 14, u"Colors:");
    // Item n stands for n + 1 bits, so "B/W" is 1 bit and "256", item 7, is 8 bits.
    GifColorsCombo = AddCombo(s, C, 10, W, {u"B/W", u"4", u"8", u"16", u"32", u"64", u"128", u"256"});
    AddLabel(s, L, 46, u"Image index:");
    GifImageIndexEdit = AddEdit(s, C, 42, 60);
    GifTransparentCheck = AddCheck(s, L, 74, u"&Transparent:");
    GifTranspColorButton = AddColor(s, C, 74, &TIOPreviewValues::GifTranspColor);
    GifTranspPaletteButton = new TUcButton(this);
    GifTranspPaletteButton->SetBounds(C + 66, 74, 30, 24);
    GifTranspPaletteButton->SetParent(s);
    GifTranspPaletteButton->SetCaption(u"...");
    GifTranspPaletteButton->OnClick = [this](TComponent*) { ChooseGifTransparentColor(); };
    GifInterlacedCheck = AddCheck(s, L, 102, u"I&nterlaced:");
    AddLabel(s, 330, 110, u"Background:");
    GifBackgroundButton = AddColor(s, 330, 128, &TIOPreviewValues::GifBackground);
    AddLabel(s, L, 138, u"Horizontal position:");
    GifXPosEdit = AddEdit(s, C, 134, 60);
    AddLabel(s, L, 170, u"Vertical position:");
    GifYPosEdit = AddEdit(s, C, 166, 60);
    AddLabel(s, L, 202, u"Delay time (1/100 s):");
    GifDelayEdit = AddEdit(s, C, 198, 60);

    s = AddSheet(pgBMP, u"BMP");
    AddLabel(s, L, 14, u"Compression:");
    BmpCompressionCombo = AddCombo(s, C, 10, W, {u"UNCOMPRESSED", u"RLE"});
    AddLabel(s, L, 46, u"Colors:");
    BmpColorsCombo = AddCombo(s, C, 42, W, {u"B/W", u"16", u"256", u"16M", u"16M (32bit)"});

    s = AddSheet(pgPCX, u"PCX");
    AddLabel(s, L, 14, u"Compression:");
    PcxCompressionCombo = AddCombo(s, C, 10, W, {u"UNCOMPRESSED", u"RLE"});
    AddLabel(s, L, 46, u"Colors:");
    PcxColorsCombo = AddCombo(s, C, 42, W, {u"B/W", u"16", u"256", u"16M"});

    s = AddSheet(pgPNG, u"PNG");
    AddLabel(s, L, 14, u"Colors:");
    PngColorsCombo = AddCombo(s, C, 10, W, {u"B/W", u"256", u"16M"});
    AddLabel(s, L, 46, u"Filter:");
    PngFilterCombo = AddCombo(s, C, 42, W, {u"None", u"Sub", u"Paeth"});
    AddLabel(s, L, 78, u"Compression:");
    PngCompressionCombo =
        AddCombo(s, C, 74, W, {u"None", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"Max"});
    PngInterlacedCheck = AddCheck(s, L, 108, u"I&nterlaced");
    AddLabel(s, L, 144, u"Background:");
    PngBackgroundButton = AddColor(s, C, 140, &TIOPreviewValues::PngBackground);

    s = AddSheet(pgTGA, u"TGA");
    AddLabel(s, L, 14, u"Colors:");
    TgaColorsCombo = AddCombo(s, C, 10, W, {u"B/W", u"256", u"16M"});
    TgaCompressedCheck = AddCheck(s, L, 44, u"Compression:");
    AddLabel(s, L, 82, u"Name:");
    TgaJobNameEdit = AddEdit(s, C, 78, 160);
    AddLabel(s, L, 114, u"Description:");
    TgaImageIdEdit = AddEdit(s, C, 110, 160);
    AddLabel(s, L, 146, u"Background:");
    TgaBackgroundButton = AddColor(s, C, 142, &TIOPreviewValues::TgaBackground);

    s = AddSheet(pgJ2000, u"JPEG2000");
    AddLabel(s, L, 14, u"Rate (1/1000):");
    J2000RateEdit = AddEdit(s, C, 10, 60);
    J2000RateTrackBar = AddTrackBar(s, C + 64, 8, 100, 1000, J2000RateEdit);
    J2000ColorSpaceLabel = AddLabel(s, L, 46, u"Photometric:");
    J2000ColorSpaceCombo = AddCombo(s, C, 42, W, {u"GrayScale", u"RGB", u"YCbCr"});

    // Clearing ready_ before the tab changes keeps control events quiet during the switch.
    // PageChanged sets it again after the new page has been filled.
    pageControl_->OnChanging = [this](TComponent*, bool&) { ready_ = false; };
    pageControl_->OnChange = [this](TComponent*) { PageChanged(); };

    auto button = [this](int y, const WideString& text, std::function<void()> click) {
        auto* b = new TUcButton(this);
        b->SetBounds(584, y, 120, 28);
        b->SetParent(this);
        b->SetCaption(text);
        b->OnClick = [click = std::move(click)](TComponent*) { click(); };
        return b;
    };
    OkButton = button(30, u"OK", [this] { Button1Click(); });
    CancelButton = button(64, u"&Cancel", [this] {
        ModalResult = mrCancel;
    });
    PreviewButton = button(98, u"Preview", [this] { Button3Click(); });
    ApplyButton = button(132, u"Apply", [this] { Button4Click(); });
    // Enabled by the first change and disabled again after Apply or a page change, so it shows
    // whether the page has edits that the target lacks.
    ApplyButton->SetEnabled(false);
    LockPreviewCheck = new TUcCheckBox(this);
    LockPreviewCheck->SetBounds(584, 170, 130, 24);
    LockPreviewCheck->SetParent(this);
    LockPreviewCheck->SetCaption(u"Lock preview");
    LockPreviewCheck->SetChecked(true);
    // With the lock on, each change builds a preview by itself and the button has nothing to add,
    // so it is available only while the lock is off.
    LockPreviewCheck->OnClick = [this](TComponent*) { PreviewButton->SetEnabled(!LockPreviewCheck->Checked()); };
    PreviewButton->SetEnabled(false);
    ProgressBar = new TProgressBar(this);
    ProgressBar->SetBounds(584, 204, 120, 18);
    ProgressBar->SetParent(this);

    sourceLabel_ = AddLabel(this, 8, 314, u"Source:");
    resultLabel_ = AddLabel(this, 360, 314, u"Result:");
    source_ = new TVidurErView(this);
    source_->SetBounds(8, 334, 344, 216);
    source_->SetParent(this);
    result_ = new TVidurErView(this);
    result_->SetBounds(360, 334, 344, 216);
    result_->SetParent(this);
    // Each reader and writer is attached to its own view: saving through sourceIO_ writes the
    // source bitmap, and loading through resultIO_ fills the result view. Keeping two sets of
    // parameters also separates the requested options from those read back.
    sourceIO_ = std::make_unique<TVidurErIO>();
    sourceIO_->SetAttachedVidurEr(source_);
    resultIO_ = std::make_unique<TVidurErIO>();
    resultIO_->SetAttachedVidurEr(result_);
    // The link runs one way. Zooming or scrolling the source moves the result, but the result's
    // own movements are not copied back.
    source_->OnViewChange = [this](TVidurErView&, int32_t) { SyncViews(); };
    sourceIO_->OnProgress = [this](void*, int percent) { PreviewProgress(percent); };
    resultIO_->OnProgress = [this](void*, int percent) { PreviewProgress(percent); };
}

// Maps the progress of one half onto the whole bar. While writing, the offset is 0 and 40 percent
// shows as 20; while reading, the offset is 50 and 40 percent shows as 70.
void TfIOPreviews::PreviewProgress(int percent) {
    // Every preview is a round trip: writing and reading take half each.
    ProgressBar->SetPosition(progressOffset_ + percent / 2);
    if (OnPreviewProgress) OnPreviewProgress(this);
}

// With ppAuto the page of the target's file type is added to the set. The result is false when
// ppAuto is left as the only bit, meaning the type has no page; the registered runner then returns
// without showing the form. The target's FileType must therefore be set before this call.
bool TfIOPreviews::SetPreviewPages(uint16_t pages) {
    pages_ = pages;
    if (pages & ppAuto) pages_ |= IEPreviewPageOfFileType(target_.FileType);
    return pages_ != ppAuto;
}

// Captions are assigned again after the font so that the labels fit their text. For that reason it
// belongs after SetLanguage, which changes some of the captions.
void TfIOPreviews::SetTextFont(const TCanvasFont& font) {
    for (TUcLabel* label : labels_) {
        label->Font = font;
        label->SetCaption(UcControlGetText(*label));  // sized again to the text
    }
}

// Replaces the captions that have an entry in the language table; the other labels keep their
// English text. The title is also kept in caption_, because BuildPreview swaps the form's caption
// for a message when there is no result and later needs the title back.
void TfIOPreviews::SetLanguage(TMsgLanguage language) {
    auto word = [language](uint8_t id) { return AnsiToWideDefault(IEGetLanguageWord(id, language)); };
    caption_ = word(37);
    SetCaption(caption_);
    sourceLabel_->SetCaption(word(1) + u":");
    resultLabel_->SetCaption(word(2) + u":");
    OkButton->SetCaption(word(3));
    CancelButton->SetCaption(u"&" + word(4));
    PreviewButton->SetCaption(word(0));
    ApplyButton->SetCaption(word(120));
    LockPreviewCheck->SetCaption(word(5));
    JpegHuffmanCheck->SetCaption(word(42));
    JpegProgressiveCheck->SetCaption(word(46));
    for (auto& page : pageControls_) {
        // The size captions sit just above the labels that show the sizes.
        for (TUcLabel* label : labels_) {
            // The size captions have no field of their own, so they are found by sheet and
            // position. Moving them in AddSheet without changing the 18 here would leave them
            // untranslated.
            if (label->Parent() != page.Sheet) continue;
            if (label->Top() == page.OriginalSize->Top() - 18 && label->Left() == page.OriginalSize->Left())
                label->SetCaption(word(43) + u":");
            if (label->Top() == page.CompressedSize->Top() - 18 && label->Left() == page.CompressedSize->Left())
                label->SetCaption(word(44) + u":");
        }
    }
}

// Needed before Execute, since FormActivate takes the original size and the first preview from the
// source view's bitmap.
void TfIOPreviews::SetImage(const TIEBitmap& image) {
    source_->GetIEBitmap()->Assign(const_cast<TIEBitmap&>(image));
    source_->Update();
}

// Size of the bitmap in memory, row length times height, not that of a file on disk. One factor is
// widened first because the product can pass the int range: 60000 by 50000 is 3,000,000,000.
int64_t TfIOPreviews::OriginalSize() const {
    TIEBitmap* bitmap = source_->GetIEBitmap();
    return static_cast<int64_t>(bitmap->GetRowLen()) * bitmap->GetHeight();
}

// These are the parameters found on reading the preview file back, so they can differ from the
// options that were asked for.
const TIOParamsVals& TfIOPreviews::ResultIOParams() const { return resultIO_->ImageParams; }

bool TfIOPreviews::LockPreview() { return LockPreviewCheck->Checked(); }
void TfIOPreviews::SetLockPreview(bool lock) { LockPreviewCheck->SetChecked(lock); }

// Falls back to the JPEG page when no sheet matches, so callers can use the result as a table
// index without a check.
TfIOPreviews::TPage TfIOPreviews::ActivePage() const {
    for (int p = 0; p < pgCount; ++p)
        if (pageControl_->ActivePage() == pageControls_[p].Sheet) return static_cast<TPage>(p);
    return pgJPEG;
}

// Follows the same order as a click on a tab: ready_ off, switch, then PageChanged. Before the
// form has been activated this fills the page but builds no preview.
void TfIOPreviews::SetActivePage(TPage page) {
    ready_ = false;
    pageControl_->SetActivePage(pageControls_[page].Sheet);
    PageChanged();
}

// Prepares the form for showing: visible tabs, compression list, simplified layout, then values
// and the first preview. The list must be filled before ShowValues, which selects an item in it by
// index.
void TfIOPreviews::FormActivate() {
    ready_ = true;
    // Set here from the check box, so the button is right even if the lock was changed from code
    // before the form was shown.
    PreviewButton->SetEnabled(!LockPreview());
    // The tabs of the page set; the last one the target's format asks for
    // becomes the active page.
    const TIEFileFormatInfo* info = IEFileFormatGetInfo(target_.FileType);
    // A registered format names its own dialog page; the built-in table serves only file types
    // without such info.
    const uint16_t wanted = info ? info->DialogPage : IEPreviewPageOfFileType(target_.FileType);
    // Stays null if no sheet is picked, in which case the page control keeps the tab it already
    // has.
    TUcTabSheet* active = nullptr;
    for (int p = 0; p < pgCount; ++p) {
        const bool shown = (pages_ & ppAll) || (pages_ & kPageBit[p]);
        pageControls_[p].Sheet->SetTabVisible(shown);
        if (shown && (wanted & kPageBit[p])) active = pageControls_[p].Sheet;
        if (shown && !active && p == pgCount - 1) {
            for (int q = 0; q < pgCount && !active; ++q)
                if (pageControls_[q].Sheet->TabVisible()) active = pageControls_[q].Sheet;
        }
    }
    // The compression list, with LZW only when there is a compressor.
    withLZW_ = target_.TiffLZWCompress != nullptr || TIFFLZWCompressorHook != nullptr;
    // The order here is the one IETiffCompressionToIndex and IETiffIndexToCompression count on,
    // with LZW as item 5 when present. Clearing the list makes an earlier selection meaningless;
    // ShowValues sets it again below.
    auto& items = TiffCompressionCombo->Items();
    items.Clear();
    for (const char16_t* text : {u"UNCOMPRESSED", u"CCITT1D", u"G3FAX1D", u"G3FAX2D", u"G4FAX"}) items.Add(text);
    if (withLZW_) items.Add(u"LZW");
    for (const char16_t* text : {u"JPEG", u"PACKBITS", u"ZIP"}) items.Add(text);
    source_->SetChessboardStyle(12, BS_SOLID);
    result_->SetChessboardStyle(12, BS_SOLID);
    ShowSimplified();
    // Off while the tab and the controls are being filled, so that their handlers do not read
    // half-filled controls back into values_.
    ready_ = false;
    if (active) pageControl_->SetActivePage(active);
    LoadValues();
    ShowValues();
    source_->Update();
    // Opens the gate in BuildPreview. It is set after the values are in place, so the first
    // preview is the one built below, with complete options.
    activated_ = true;
    ready_ = true;
    BuildPreview();
}

int TfIOPreviews::Execute() {
    FormActivate();
    return ShowModal();
}

// Hides the options that the simplified dialog leaves out, or shows all of them when Simplified is
// off. The BMP and PCX pages are not passed to keep, so they look the same in both modes.
void TfIOPreviews::ShowSimplified() {
    // Every control of a page but the ones the simplified page keeps.
    auto keep = [this](TPage page, std::initializer_list<TControl*> kept) {
        TUcTabSheet* sheet = pageControls_[page].Sheet;
        for (int i = 0; i < ComponentCount(); ++i) {
            auto* control = dynamic_cast<TControl*>(Components(i));
            // Only direct children of the sheet are considered, which leaves the buttons and views
            // of the form itself alone.
            if (!control || control->Parent() != sheet) continue;
            bool shown = !Simplified;
            for (TControl* k : kept) shown = shown || k == control;
            // The size labels stay, and a label stays with its control.
            const TPageControls& pc = pageControls_[page];
            // The column at left 330 also holds other options on some pages. The limit of 100
            // separates them: the size labels lie at 12 to 78, the TIFF position fields and the
            // GIF background start at 110.
            if (control->Left() == pc.OriginalSize->Left()) shown = shown || control->Top() < 100;
            // A label has no link to its control, so it is matched by place: left of the control
            // and at most 8 units below its top. "Quality:" at top 14 belongs to the edit at top
            // 10 and stays. New rows must keep to this spacing.
            for (TControl* k : kept)
                if (dynamic_cast<TUcLabel*>(control) && control->Top() >= k->Top() && control->Top() <= k->Top() + 8 &&
                    control->Left() < k->Left())
                    shown = true;
            control->SetVisible(shown);
        }
    };
    keep(pgJPEG, {JpegQualityEdit, JpegQualityTrackBar});
    keep(pgTIFF, {TiffCompressionCombo, TiffColorsCombo});
    keep(pgGIF, {GifColorsCombo});
    keep(pgPNG, {PngColorsCombo, PngInterlacedCheck});
    keep(pgTGA, {TgaColorsCombo});
    keep(pgJ2000, {J2000RateEdit, J2000RateTrackBar});
}

// Copies the options of all pages from target_, not only those of the active one. Edits that were
// not applied are lost by this, which is what PageChanged relies on to start a page from the
// target's state.
void TfIOPreviews::LoadValues() {
    const TIOParamsVals& t = target_;
    TIOPreviewValues& v = values_;
    v.JpegQuality = t.JpegQuality;
    v.JpegColorSpace = t.JpegColorSpace;
    v.JpegDCTMethod = t.JpegDCTMethod;
    v.JpegOptimalHuffman = t.JpegOptimalHuffman;
    v.JpegSmooth = t.JpegSmooth;
    v.JpegProgressive = t.JpegProgressive;
    v.J2000Rate = t.J2000Rate;
    v.J2000ColorSpace = t.J2000ColorSpace;
    v.TiffCompression = t.TiffCompression;
    v.TiffImageIndex = t.TiffImageIndex;
    v.TiffPhotometric = t.TiffPhotometric;
    v.TiffXPos = t.TiffXPos;
    v.TiffYPos = t.TiffYPos;
    v.TiffDocumentName = t.TiffDocumentName;
    v.TiffImageDescription = t.TiffImageDescription;
    v.TiffPageName = t.TiffPageName;
    v.TiffPageNumber = t.TiffPageNumber;
    v.TiffPageCount = t.TiffPageCount;
    v.TiffBits = t.BitsPerSample;
    v.TiffSamples = t.SamplesPerPixel;
    v.GifImageIndex = t.GifImageIndex;
    v.GifXPos = t.GifXPos;
    v.GifYPos = t.GifYPos;
    v.GifDelayTime = t.GifDelayTime;
    v.GifFlagTranspColor = t.GifFlagTranspColor;
    v.GifTranspColor = t.GifTranspColor;
    v.GifInterlaced = t.GifInterlaced;
    v.GifBackground = t.GifBackground;
    // The GIF list ends at 8 bits, so a deeper target, such as one with 16 bits per sample, starts
    // at 256 colours.
    v.GifBits = Clamp(t.BitsPerSample, 1, 8);
    v.BmpCompressed = t.BmpCompressed;
    v.PcxCompressed = t.PcxCompressed;
    v.PngInterlaced = t.PngInterlaced;
    v.PngBackground = t.PngBackground;
    v.PngFilter = t.PngFilter;
    v.PngCompression = t.PngCompression;
    v.TgaCompressed = t.TgaCompressed;
    v.TgaBackground = t.TgaBackground;
    v.TgaJobName = t.TgaJobName;
    v.TgaImageId = t.TgaImageId;
    const int bits = t.BitsPerSample, samples = t.SamplesPerPixel;
    // Index into kThreeColors, shared by PNG and Targa. One sample gives 0 for 1 bit and 1 for any
    // other depth; more samples give 2, full colour.
    const int threeChoice = samples == 1 ? (bits == 1 ? 0 : 1) : 2;
    v.PngColors = v.TgaColors = threeChoice;
    // BMP and PCX share the first three entries and differ from full colour on. A depth matching
    // none of the cases, such as one sample of 16 bits, leaves the earlier choice in place.
    if (samples == 1 && bits == 1) v.BmpColors = v.PcxColors = 0;
    else if (samples == 1 && bits == 4) v.BmpColors = v.PcxColors = 1;
    else if (samples == 1 && bits == 8) v.BmpColors = v.PcxColors = 2;
    else if (samples == 3) {
        v.PcxColors = 3;
        if (bits == 5 || bits == 8) v.BmpColors = 3;
    }
}

// Fills the controls of all pages from values_. Setting a text or an item can fire a change
// handler, and with ready_ on that would read controls not yet filled into the same values_ being
// shown. The old state of ready_ is restored at the end so callers decide when events count again.
void TfIOPreviews::ShowValues() {
    const bool wasReady = ready_;
    ready_ = false;
    const TIOPreviewValues& v = values_;
    const WideString original = FromInt(OriginalSize()) + u" bytes";
    for (auto& page : pageControls_) page.OriginalSize->SetCaption(original);
    JpegQualityEdit->SetText(FromInt(v.JpegQuality));
    ShowOnTrackBar(JpegQualityTrackBar, v.JpegQuality);
    JpegColorSpaceCombo->SetItemIndex(Clamp(v.JpegColorSpace, 0, 4));
    JpegDCTCombo->SetItemIndex(Clamp(v.JpegDCTMethod, 0, 2));
    JpegHuffmanCheck->SetChecked(v.JpegOptimalHuffman);
    JpegSmoothEdit->SetText(FromInt(v.JpegSmooth));
    JpegProgressiveCheck->SetChecked(v.JpegProgressive);

    TiffCompressionCombo->SetItemIndex(IETiffCompressionToIndex(v.TiffCompression, withLZW_));
    TiffImageIndexEdit->SetText(FromInt(v.TiffImageIndex));
    TiffPhotometricCombo->SetItemIndex(Clamp(v.TiffPhotometric, 0, 7));
    // First guess from the depth alone: one sample of 1 bit is B/W, up to 4 bits is 16, up to 8 is
    // 256 and above that 65536. Other sample counts stay at 16M.
    int colors = 4;
    if (v.TiffSamples == 1) {
        if (v.TiffBits == 1) colors = 0;
        else if (v.TiffBits <= 4) colors = 1;
        else if (v.TiffBits <= 8) colors = 2;
        else colors = 3;
    }
    // The photometric value then overrides the guess so that the two lists agree. From 5 on it is
    // 16M, and gray is B/W at 1 bit or else 256. With RGB, a depth of one 1-bit sample would show
    // B/W, so it becomes 16M.
    if (v.TiffPhotometric >= 5) colors = 4;
    else if (TiffGray(v.TiffPhotometric)) colors = v.TiffBits == 1 ? 0 : 2;
    else if (colors == 0) colors = 4;
    TiffColorsCombo->SetItemIndex(colors);
    TiffDocumentNameEdit->SetText(FromUtf8(v.TiffDocumentName));
    TiffDescriptionEdit->SetText(FromUtf8(v.TiffImageDescription));
    TiffPageNameEdit->SetText(FromUtf8(v.TiffPageName));
    TiffPageNumberEdit->SetText(FromInt(v.TiffPageNumber));
    TiffPageCountEdit->SetText(FromInt(v.TiffPageCount));
    TiffXPosEdit->SetText(FromInt(v.TiffXPos));
    TiffYPosEdit->SetText(FromInt(v.TiffYPos));

    GifColorsCombo->SetItemIndex(Clamp(v.GifBits, 1, 8) - 1);
    GifImageIndexEdit->SetText(FromInt(v.GifImageIndex));
    GifTransparentCheck->SetChecked(v.GifFlagTranspColor);
    GifInterlacedCheck->SetChecked(v.GifInterlaced);
    GifXPosEdit->SetText(FromInt(v.GifXPos));
    GifYPosEdit->SetText(FromInt(v.GifYPos));
    GifDelayEdit->SetText(FromInt(v.GifDelayTime));

    GifTranspColorButton->SetSelectedColor(ToColor(v.GifTranspColor));
    GifBackgroundButton->SetSelectedColor(ToColor(v.GifBackground));
    PngBackgroundButton->SetSelectedColor(ToColor(v.PngBackground));
    TgaBackgroundButton->SetSelectedColor(ToColor(v.TgaBackground));
    BmpCompressionCombo->SetItemIndex(v.BmpCompressed ? 1 : 0);
    BmpColorsCombo->SetItemIndex(v.BmpColors);
    PcxCompressionCombo->SetItemIndex(v.PcxCompressed ? 1 : 0);
    PcxColorsCombo->SetItemIndex(v.PcxColors);
    PngColorsCombo->SetItemIndex(v.PngColors);
    PngFilterCombo->SetItemIndex(Clamp(v.PngFilter, 0, 2));
    PngCompressionCombo->SetItemIndex(Clamp(v.PngCompression, 0, 9));
    PngInterlacedCheck->SetChecked(v.PngInterlaced);
    TgaColorsCombo->SetItemIndex(v.TgaColors);
    TgaCompressedCheck->SetChecked(v.TgaCompressed);
    TgaJobNameEdit->SetText(FromUtf8(v.TgaJobName));
    TgaImageIdEdit->SetText(FromUtf8(v.TgaImageId));
    // The rate is a fraction from 0 to 1 and is shown in thousandths, so 0.075 appears as 75.
    // Rounding is needed because the product may fall just below a whole number, which a plain
    // cast would lower by one.
    J2000RateEdit->SetText(FromInt(std::lround(v.J2000Rate * 1000)));
    ShowOnTrackBar(J2000RateTrackBar, static_cast<int>(std::lround(v.J2000Rate * 1000)));
    J2000ColorSpaceCombo->SetItemIndex(Clamp(v.J2000ColorSpace, 0, 2));
    ready_ = wasReady;
}

// Takes only the given page's controls into values_, limiting numbers and indexes on the way.
// ApplyValues uses the colour indexes for table access without checking, so the limits here have
// to match the table lengths. Colour buttons are missing because their handlers store the value
// directly.
void TfIOPreviews::ReadControls(TPage page) {
    TIOPreviewValues& v = values_;
    switch (page) {
        case pgJPEG:
            // Text that is not a number counts as 50, and 250 is cut to 100. The edit keeps what
            // was typed while the bar shows the value really used.
            v.JpegQuality = Clamp(ToInt(JpegQualityEdit->Text(), 50), 0, 100);
            ShowOnTrackBar(JpegQualityTrackBar, v.JpegQuality);
            // A combo box without a selection reports -1, which is raised to 0 before it is
            // stored.
            v.JpegColorSpace = std::max(0, JpegColorSpaceCombo->ItemIndex());
            v.JpegDCTMethod = std::max(0, JpegDCTCombo->ItemIndex());
            v.JpegOptimalHuffman = JpegHuffmanCheck->Checked();
            v.JpegSmooth = Clamp(ToInt(JpegSmoothEdit->Text(), 0), 0, 100);
            v.JpegProgressive = JpegProgressiveCheck->Checked();
            break;
        case pgTIFF: {
            v.TiffCompression = IETiffIndexToCompression(TiffCompressionCombo->ItemIndex(), withLZW_);
            v.TiffImageIndex = Clamp(ToInt(TiffImageIndexEdit->Text(), 0), 0, 1000);
            v.TiffPhotometric = std::max(0, TiffPhotometricCombo->ItemIndex());
            // Stores the depth itself rather than the list index, unlike the BMP, PCX, PNG and
            // Targa pages, whose index is looked up in ApplyValues.
            const TBitsSamples c = kTiffColors[Clamp(TiffColorsCombo->ItemIndex(), 0, 4)];
            v.TiffBits = c.Bits;
            v.TiffSamples = c.Samples;
            v.TiffDocumentName = ToUtf8(TiffDocumentNameEdit->Text());
            v.TiffImageDescription = ToUtf8(TiffDescriptionEdit->Text());
            v.TiffPageName = ToUtf8(TiffPageNameEdit->Text());
            v.TiffPageNumber = ToInt(TiffPageNumberEdit->Text(), 0);
            v.TiffPageCount = ToInt(TiffPageCountEdit->Text(), 0);
            v.TiffXPos = ToInt(TiffXPosEdit->Text(), 0);
            v.TiffYPos = ToInt(TiffYPosEdit->Text(), 0);
            break;
        }
        case pgGIF:
            v.GifBits = Clamp(GifColorsCombo->ItemIndex(), 0, 7) + 1;
            v.GifImageIndex = Clamp(ToInt(GifImageIndexEdit->Text(), 0), 0, 1000);
            v.GifFlagTranspColor = GifTransparentCheck->Checked();
            v.GifInterlaced = GifInterlacedCheck->Checked();
            v.GifXPos = ToInt(GifXPosEdit->Text(), 0);
            v.GifYPos = ToInt(GifYPosEdit->Text(), 0);
            v.GifDelayTime = ToInt(GifDelayEdit->Text(), 0);
            break;
        case pgBMP:
            v.BmpCompressed = BmpCompressionCombo->ItemIndex() == 1;
            v.BmpColors = Clamp(BmpColorsCombo->ItemIndex(), 0, 4);
            break;
        case pgPCX:
            v.PcxCompressed = PcxCompressionCombo->ItemIndex() == 1;
            v.PcxColors = Clamp(PcxColorsCombo->ItemIndex(), 0, 3);
            break;
        case pgPNG:
            v.PngColors = Clamp(PngColorsCombo->ItemIndex(), 0, 2);
            v.PngFilter = Clamp(PngFilterCombo->ItemIndex(), 0, 2);
            v.PngCompression = Clamp(PngCompressionCombo->ItemIndex(), 0, 9);
            v.PngInterlaced = PngInterlacedCheck->Checked();
            break;
        case pgTGA:
            v.TgaColors = Clamp(TgaColorsCombo->ItemIndex(), 0, 2);
            v.TgaCompressed = TgaCompressedCheck->Checked();
            v.TgaJobName = ToUtf8(TgaJobNameEdit->Text());
            v.TgaImageId = ToUtf8(TgaImageIdEdit->Text());
            break;
        case pgJ2000:
            // Thousandths become a fraction: "75" gives 0.075, "1500" is cut to 1000 and gives
            // 1.0, and text that is not a number gives 1.0 too. Dividing by 1000.0 keeps the
            // division from being done in integers.
            v.J2000Rate = Clamp(ToInt(J2000RateEdit->Text(), 1000), 0, 1000) / 1000.0;
            ShowOnTrackBar(J2000RateTrackBar, static_cast<int>(std::lround(v.J2000Rate * 1000)));
            v.J2000ColorSpace = Clamp(J2000ColorSpaceCombo->ItemIndex(), 0, 2);
            break;
        default: break;
    }
}

namespace {

// The options of a page written into parameters (the target's, or the
// source view's for a preview).
void ApplyValues(TfIOPreviews::TPage page, const TIOPreviewValues& v, TIOParamsVals& p) {
    // Sets both halves of the depth together, so a page cannot leave the sample count of another
    // format behind.
    auto colors = [&p](TBitsSamples c) {
        p.BitsPerSample = c.Bits;
        p.SamplesPerPixel = c.Samples;
    };
    switch (page) {
        case TfIOPreviews::pgJPEG:
            p.JpegQuality = v.JpegQuality;
            p.JpegColorSpace = static_cast<uint8_t>(v.JpegColorSpace);
            p.JpegDCTMethod = static_cast<uint8_t>(v.JpegDCTMethod);
            p.JpegOptimalHuffman = v.JpegOptimalHuffman;
            p.JpegSmooth = v.JpegSmooth;
            p.JpegProgressive = v.JpegProgressive;
            break;
        case TfIOPreviews::pgTIFF:
            p.TiffCompression = static_cast<uint8_t>(v.TiffCompression);
            p.TiffPhotometric = static_cast<uint8_t>(v.TiffPhotometric);
            p.TiffXPos = v.TiffXPos;
            p.TiffYPos = v.TiffYPos;
            p.TiffDocumentName = v.TiffDocumentName;
            p.TiffImageDescription = v.TiffImageDescription;
            p.TiffPageName = v.TiffPageName;
            p.TiffPageNumber = v.TiffPageNumber;
            p.TiffPageCount = v.TiffPageCount;
            colors({v.TiffBits, v.TiffSamples});
            break;
        case TfIOPreviews::pgGIF:
            p.GifXPos = v.GifXPos;
            p.GifYPos = v.GifYPos;
            p.GifDelayTime = v.GifDelayTime;
            p.GifFlagTranspColor = v.GifFlagTranspColor;
            p.GifTranspColor = v.GifTranspColor;
            p.GifInterlaced = v.GifInterlaced;
            p.GifBackground = v.GifBackground;
            // GIF pixels are palette indexes, so there is one sample whatever the number of bits.
            colors({v.GifBits, 1});
            break;
        case TfIOPreviews::pgBMP:
            p.BmpCompressed = v.BmpCompressed;
            colors(kBmpColors[v.BmpColors]);
            break;
        case TfIOPreviews::pgPCX:
            p.PcxCompressed = v.PcxCompressed;
            colors(kPcxColors[v.PcxColors]);
            break;
        case TfIOPreviews::pgPNG:
            colors(kThreeColors[v.PngColors]);
            p.PngBackground = v.PngBackground;
            p.PngInterlaced = v.PngInterlaced;
            p.PngFilter = static_cast<uint8_t>(v.PngFilter);
            p.PngCompression = v.PngCompression;
            break;
        case TfIOPreviews::pgTGA:
            colors(kThreeColors[v.TgaColors]);
            p.TgaBackground = v.TgaBackground;
            p.TgaCompressed = v.TgaCompressed;
            p.TgaJobName = v.TgaJobName;
            p.TgaImageId = v.TgaImageId;
            break;
        case TfIOPreviews::pgJ2000:
            p.BitsPerSample = 8;
            // Item 0 of the colour space list is GrayScale and needs one channel; RGB and YCbCr
            // need three.
            p.SamplesPerPixel = v.J2000ColorSpace == 0 ? 1 : 3;
            p.J2000ColorSpace = static_cast<uint8_t>(v.J2000ColorSpace);
            p.J2000Rate = v.J2000Rate;
            break;
        default: break;
    }
}

}  // namespace

// Writes the source bitmap with the current options to memory and reads it back, so the result
// view shows what the format really keeps and the size is that of the encoded data. It works from
// values_, not from the controls, so ReadControls must have run after an edit. The target is not
// changed.
void TfIOPreviews::BuildPreview() {
    // Setters and page changes made before the form is activated end here, while the options are
    // not loaded yet.
    if (!activated_) return;
    const TPage page = ActivePage();
    const int32_t fileType = kPageFileType[page];
    sourceIO_->PaletteDitherMethod = DitherMethod;
    resultIO_->PaletteDitherMethod = DitherMethod;
    TIOParamsVals& params = sourceIO_->ImageParams;
    ApplyValues(page, values_, params);
    // The file is written at the caller's resolution: a format writes none
    // for an unknown one, and the size shown is the file's.
    params.SetDpiX(target_.DpiX);
    params.SetDpiY(target_.DpiY);
    if (page == pgTIFF) {
        params.TiffLZWCompress = TIFFLZWCompressorHook;
        params.TiffLZWDecompress = TIFFLZWDecompressorHook;
    }
    TMemoryStream stream;
    bool shown = false;
    progressOffset_ = 0;
    sourceIO_->SaveToStream(stream, fileType);
    if (!sourceIO_->AbortFlag) {
        compressedSize_ = stream.GetSize();
        // Saving leaves the position at the end of the data, so it goes back to the start for
        // reading. The new offset puts reading in the second half of the progress bar.
        stream.Seek(0, TSeekOrigin::Begin);
        progressOffset_ = 50;
        resultIO_->LoadFromStreamFormat(stream, fileType);
        shown = !resultIO_->AbortFlag;
    } else {
        // Nothing usable was written, so the size is shown as 0. If only the reading fails, the
        // size of the written data stays on show.
        compressedSize_ = 0;
    }
    ++previewCount_;
    ProgressBar->SetPosition(0);
    const WideString size = FromInt(compressedSize_) + u" bytes";
    for (auto& controls : pageControls_) controls.CompressedSize->SetCaption(size);
    if (shown) {
        SetCaption(caption_);
    } else {
        // Replaces the previous result with a single pixel, so that an old picture is not taken
        // for the outcome of the new options. The title carries the message until a later preview
        // succeeds and puts caption_ back.
        result_->GetIEBitmap()->Allocate(1, 1, ie24RGB);
        result_->Update();
        SetCaption(kCantShowResult);
    }
    // The result view has new content at this point, so it is given the source's zoom and position
    // again.
    SyncViews();
}

void TfIOPreviews::SyncViews() {
    result_->SetZoom(source_->Zoom());
    result_->SetViewXY(source_->ViewX(), source_->ViewY());
}

// Common end of the control handlers. The values are read even when the lock is off, so that
// values_ stays current for the Preview button and for a colour button.
void TfIOPreviews::ControlChanged() {
    if (!ready_) return;
    ReadControls(ActivePage());
    if (LockPreview()) BuildPreview();
    ApplyButton->SetEnabled(true);
}

// Starts the new page from the target, dropping edits on the old page that were not applied; Apply
// is disabled for that reason. ready_ is turned on only after the controls are filled.
void TfIOPreviews::PageChanged() {
    LoadValues();
    ShowValues();
    ready_ = true;
    if (LockPreview()) BuildPreview();
    ApplyButton->SetEnabled(false);
}

// Writes only the active page to the caller's parameters. Choices made on other pages reach the
// target only if Apply was pressed there before switching.
void TfIOPreviews::WriteTarget() {
    const TPage page = ActivePage();
    ReadControls(page);
    ApplyValues(page, values_, target_);
    // TIFF and GIF can hold several images. ApplyValues leaves the index out, so it is set on the
    // target alone and plays no part in the preview.
    if (page == pgTIFF) target_.SetImageIndex(values_.TiffImageIndex);
    if (page == pgGIF) target_.SetImageIndex(values_.GifImageIndex);
    // The page decides the format: applying the PNG page to a JPEG target changes its type from 3
    // to 8.
    target_.FileType = kPageFileType[page];
}

// Lets the user pick the transparent colour from the palette of the previewed file. Returns false
// and changes nothing when the dialog is cancelled. The optional callback receives the dialog as
// it is shown, and is captured by reference because it is used only while Execute runs here.
bool TfIOPreviews::ChooseGifTransparentColor(const std::function<void(TComponent& dialog)>& running) {
    // With the lock off there may be no result yet and so no palette. One preview is built for
    // this purpose even then.
    if (resultIO_->ImageParams.ColorMap.empty()) BuildPreview();
    std::vector<TRGB> colors = resultIO_->ImageParams.ColorMap;
    // Offers no more colours than the chosen depth can address: 4 bits allow 16, so a map of 256
    // is cut to its first 16. A shorter map is not padded.
    colors.resize(std::min(colors.size(), size_t{1} << Clamp(values_.GifBits, 1, 8)));
    TVidurErPaletteDialog dialog(this);
    dialog.SetPalette(colors.data(), static_cast<int32_t>(colors.size()));
    dialog.CancelButton()->SetCaption(WideToAnsiDefault(CancelButton->Caption()));
    if (running) dialog.OnShow = [&running, &dialog](TComponent*) { running(dialog); };
    if (!dialog.Execute()) return false;
    values_.GifTranspColor = FromColor(dialog.Color());
    GifTranspColorButton->SetSelectedColor(dialog.Color());
    if (ready_ && LockPreview()) BuildPreview();
    ApplyButton->SetEnabled(true);
    return true;
}

// Shrinks the tab area and the form for the given resolution. At 96 pixels per inch the pages are
// 122 high and the form 360; with the page control at top 8, the view labels land at 136 and the
// views at 156.
void TfIOPreviews::SetSimplifiedLayout(int pixelsPerInch) {
    // The simplified pages need little room: the views move up beneath them.
    const int pageHeight = static_cast<int>(std::lround(pixelsPerInch * 61 / 48.0));
    const int formHeight = static_cast<int>(std::lround(pixelsPerInch * 3.75));
    pageControl_->SetBounds(pageControl_->Left(), pageControl_->Top(), pageControl_->Width(), pageHeight);
    const int labelTop = pageControl_->Top() + pageHeight + 6, viewTop = labelTop + 20;
    sourceLabel_->SetBounds(sourceLabel_->Left(), labelTop, sourceLabel_->Width(), sourceLabel_->Height());
    resultLabel_->SetBounds(resultLabel_->Left(), labelTop, resultLabel_->Width(), resultLabel_->Height());
    SetBounds(Left(), Top(), Width(), formHeight);
    // Read after the form has its new height, since the client height follows from it. The views
    // fill the rest less a margin of 8, but are at least 40 high.
    const int viewHeight = std::max(40, ClientHeight() - viewTop - 8);
    source_->SetBounds(source_->Left(), viewTop, source_->Width(), viewHeight);
    result_->SetBounds(result_->Left(), viewTop, result_->Width(), viewHeight);
}

void TfIOPreviews::Button1Click() {
    WriteTarget();
    ModalResult = mrOk;
}

// Writes the target but leaves the form open. A later Cancel does not take these values back,
// because the target has already been changed.
void TfIOPreviews::Button4Click() {
    WriteTarget();
    ApplyButton->SetEnabled(false);
}

// Builds a preview whatever the state of the lock. The controls are read first so that the preview
// uses what they show at this moment.
void TfIOPreviews::Button3Click() {
    ReadControls(ActivePage());
    BuildPreview();
}

// ---------------------------------------------------------------- entry

namespace {
// TVidurErIO::DoPreviews runs this form on the component's bitmap and
// parameters.
const bool kPreviewsRunnerRegistered = [] {
    // Runs once during static initialisation and installs the function that creates the form. The
    // form works directly on io.ImageParams by reference, so OK and Apply change the component's
    // own parameters with no copying back.
    IESetPreviewsRunner([](TVidurErIO& io, uint16_t pages) {
        TfIOPreviews form(nullptr, io.ImageParams);
        form.SetLockPreview((io.PreviewsParams & TVidurErIO::ioppDefaultLockPreview) != 0);
        form.ApplyButton->SetVisible((io.PreviewsParams & TVidurErIO::ioppApplyButton) != 0);
        form.Simplified = io.SimplifiedParamsDialogs;
        if (form.Simplified) form.SetSimplifiedLayout(96);
        form.DitherMethod = io.PaletteDitherMethod;
        form.SetLanguage(io.MsgLanguage);
        // Comes after SetLanguage so that the translated labels are measured in the final font.
        form.SetTextFont(io.PreviewFont.CanvasFont());
        form.SetImage(*io.Bitmap());
        // Leaves before anything is shown if automatic choice finds no page for the current file
        // type.
        if (!form.SetPreviewPages(pages)) return false;
        // Called when the form is fully set up but not yet shown, so a handler can still adjust
        // it.
        if (io.OnIOPreview) io.OnIOPreview(io, &form);
        const bool ok = form.Execute() == mrOk;
        // Runs after Cancel too, and the returned value alone tells the caller whether OK was
        // chosen.
        io.Update();
        return ok;
    });
    return true;
}();
}  // namespace

// Nothing refers to this object but the registration above: the
// library's link options ask the linker for this symbol, so that
// linking the library is enough to bring the registration in.
extern "C" const bool twLinkIOPreviewsForm = kPreviewsRunnerRegistered;
