// The saving-parameters form: the user picks the options of one file
// format (JPEG, TIFF, GIF, BMP, PCX, PNG, Targa, JPEG 2000) and sees the
// picture as it comes back from a file written with them (encoded to memory
// and decoded again), beside the original, with the original size in memory
// and the size of the written file. OK and Apply write the options into the
// caller's parameters and set their file type to the page's format.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/ui/colorbuttons.h"
#include "controls/ui/uccomctrls.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"
#include "imaging/core/ie_messages.h"
#include "imaging/io/ie_io_params.h"
#include "platform/ui/range_ctrls.h"

class TVidurErView;
class TVidurErIO;
class TIEBitmap;

// Page bits of the page set (and of the format registry's dialog pages).
constexpr uint16_t ppAll = 1, ppAuto = 2, ppJPEG = 4, ppTIFF = 8, ppGIF = 16, ppBMP = 32, ppPCX = 64, ppPNG = 128,
                   ppTGA = 256, ppJ2000 = 512;

// The TIFF compression list's position of a stored compression value, and
// back; "LZW" is listed only with an LZW compressor.
int IETiffCompressionToIndex(int compression, bool withLZW);
int IETiffIndexToCompression(int index, bool withLZW);
// The page bit of a file type (0 for a type without a page).
uint16_t IEPreviewPageOfFileType(int32_t fileType);

// The options the pages edit, apart from the target parameters until OK.
struct TIOPreviewValues {
    int JpegQuality = 80, JpegColorSpace = 2, JpegDCTMethod = 1, JpegSmooth = 0;
    bool JpegOptimalHuffman = false, JpegProgressive = false;
    double J2000Rate = 1.0;
    int J2000ColorSpace = 1;
    int TiffCompression = 0, TiffImageIndex = 0, TiffPhotometric = 2, TiffXPos = 0, TiffYPos = 0;
    std::string TiffDocumentName, TiffImageDescription, TiffPageName;
    int TiffPageNumber = -1, TiffPageCount = -1, TiffBits = 8, TiffSamples = 3;
    int GifImageIndex = 0, GifXPos = 0, GifYPos = 0, GifDelayTime = 0, GifBits = 8;
    bool GifFlagTranspColor = false, GifInterlaced = false;
    TRGB GifTranspColor, GifBackground;
    bool BmpCompressed = false;
    int BmpColors = 3;  // "B/W", "16", "256", "16M", "16M (32bit)"
    bool PcxCompressed = true;
    int PcxColors = 3;  // "B/W", "16", "256", "16M"
    int PngColors = 2;  // "B/W", "256", "16M"
    bool PngInterlaced = false;
    TRGB PngBackground;
    int PngFilter = 0, PngCompression = 5;
    int TgaColors = 2;  // "B/W", "256", "16M"
    bool TgaCompressed = true;
    TRGB TgaBackground;
    std::string TgaJobName, TgaImageId;
};

class TfIOPreviews : public TUcForm {
public:
    enum TPage { pgJPEG, pgTIFF, pgGIF, pgBMP, pgPCX, pgPNG, pgTGA, pgJ2000, pgCount };

    // target: the caller's parameters (kept, not owned).
    TfIOPreviews(TComponent* owner, TIOParamsVals& target);
    ~TfIOPreviews() override;

    // Stores the page set; bit 2 adds the page of the target's file type.
    // False when nothing is left to show.
    bool SetPreviewPages(uint16_t pages);
    uint16_t PreviewPages() const { return pages_; }
    void SetLanguage(TMsgLanguage language);
    // The font of the form's texts.
    void SetTextFont(const TCanvasFont& font);
    // The picture to save (copied into the source view).
    void SetImage(const TIEBitmap& image);
    uint8_t DitherMethod = 1;
    // The simplified pages: JPEG quality, TIFF compression and colours, GIF
    // colours, and no advanced options on the other pages.
    bool Simplified = false;

    // Makes the controls show the pages and the target's values (what the
    // first activation does) and builds the first preview.
    void FormActivate();
    // Runs the form modally: FormActivate, then the user's choice.
    int Execute();

    // The page shown, the options it holds, the last preview.
    TPage ActivePage() const;
    void SetActivePage(TPage page);
    const TIOPreviewValues& Values() const { return values_; }
    TVidurErView& SourceView() { return *source_; }
    TVidurErView& ResultView() { return *result_; }
    // The parameters the result was read back with (its colour table).
    const TIOParamsVals& ResultIOParams() const;
    int64_t CompressedSize() const { return compressedSize_; }
    int64_t OriginalSize() const;
    int PreviewCount() const { return previewCount_; }
    bool LockPreview();
    void SetLockPreview(bool lock);

    // The controls of the pages, for the user (and tests) to drive.
    TUcEdit* JpegQualityEdit;
    // Beside the quality and rate edits, in step with them.
    TTrackBar *JpegQualityTrackBar, *J2000RateTrackBar;
    // How far a preview has come: saving fills the first half, loading the
    // result the second; empty again when the preview stands.
    TProgressBar* ProgressBar;
    // Told after each move of the progress bar.
    TNotifyEvent OnPreviewProgress;
    TUcComboBox *JpegColorSpaceCombo, *JpegDCTCombo;
    TUcCheckBox *JpegHuffmanCheck, *JpegProgressiveCheck;
    TUcEdit* JpegSmoothEdit;
    TUcComboBox *TiffCompressionCombo, *TiffPhotometricCombo, *TiffColorsCombo;
    TUcEdit *TiffImageIndexEdit, *TiffDocumentNameEdit, *TiffDescriptionEdit, *TiffPageNameEdit, *TiffPageNumberEdit,
        *TiffPageCountEdit, *TiffXPosEdit, *TiffYPosEdit;
    TUcComboBox* GifColorsCombo;
    TUcEdit *GifImageIndexEdit, *GifXPosEdit, *GifYPosEdit, *GifDelayEdit;
    TUcCheckBox *GifTransparentCheck, *GifInterlacedCheck;
    TUcComboBox *BmpCompressionCombo, *BmpColorsCombo;
    TUcComboBox *PcxCompressionCombo, *PcxColorsCombo;
    TUcComboBox *PngColorsCombo, *PngFilterCombo, *PngCompressionCombo;
    TUcCheckBox* PngInterlacedCheck;
    TUcComboBox* TgaColorsCombo;
    TUcCheckBox* TgaCompressedCheck;
    TUcEdit *TgaJobNameEdit, *TgaImageIdEdit;
    TUcEdit* J2000RateEdit;
    TUcComboBox* J2000ColorSpaceCombo;
    TUcButton *OkButton, *CancelButton, *PreviewButton, *ApplyButton;
    TUcCheckBox* LockPreviewCheck;
    TUcLabel *JpegColorSpaceLabel, *J2000ColorSpaceLabel;
    // The colour panels: GIF transparent colour and background, PNG and
    // Targa background.
    TColorButton *GifTranspColorButton, *GifBackgroundButton, *PngBackgroundButton, *TgaBackgroundButton;
    // Picks the transparent colour among the colours the GIF file would
    // hold (the palette dialog).
    TUcButton* GifTranspPaletteButton;
    // Opens the palette dialog on the result's colour table (built first
    // when there is none), limited to the page's colours; runs dialog
    // between building and showing it (tests drive it there). True when a
    // colour was taken.
    bool ChooseGifTransparentColor(const std::function<void(TComponent& dialog)>& running = {});
    // The layout of the simplified pages: a low page control.
    void SetSimplifiedLayout(int pixelsPerInch);

    // The handlers behind the buttons and the option controls.
    void Button1Click();  // OK
    void Button4Click();  // Apply
    void Button3Click();  // Preview
    void ControlChanged();
    void PageChanged();
    // Writes the active page's options into the target parameters.
    void WriteTarget();

private:
    struct TPageControls {
        TUcTabSheet* Sheet = nullptr;
        TUcLabel *OriginalSize = nullptr, *CompressedSize = nullptr;
    };
    void BuildControls();
    TUcTabSheet* AddSheet(TPage page, const char16_t* caption);
    TUcLabel* AddLabel(TWinControl* parent, int x, int y, const WideString& text);
    TUcComboBox* AddCombo(TWinControl* parent, int x, int y, int width, std::initializer_list<const char16_t*> items);
    TUcEdit* AddEdit(TWinControl* parent, int x, int y, int width);
    // A track bar that moves with edit and writes its position into it.
    TTrackBar* AddTrackBar(TWinControl* parent, int x, int y, int width, int max, TUcEdit* edit);
    void PreviewProgress(int percent);
    // Moves the bar without writing back into its edit.
    void ShowOnTrackBar(TTrackBar* bar, int position);
    TUcCheckBox* AddCheck(TWinControl* parent, int x, int y, const WideString& text);
    TColorButton* AddColor(TWinControl* parent, int x, int y, TRGB TIOPreviewValues::*value);
    void ShowSimplified();
    void LoadValues();
    void ShowValues();
    void ReadControls(TPage page);
    void BuildPreview();
    void SyncViews();

    TIOParamsVals& target_;
    TIOPreviewValues values_;
    uint16_t pages_ = ppAll;
    bool ready_ = false, activated_ = false, withLZW_ = false;
    // Set while an edit and its track bar bring each other in step.
    bool syncing_ = false;
    int progressOffset_ = 0;
    int64_t compressedSize_ = 0;
    int previewCount_ = 0;
    TUcPageControl* pageControl_;
    std::array<TPageControls, pgCount> pageControls_{};
    TVidurErView *source_, *result_;
    std::unique_ptr<TVidurErIO> sourceIO_, resultIO_;
    TUcLabel *sourceLabel_, *resultLabel_;
    std::vector<TUcLabel*> labels_;
    WideString caption_ = u"Parameters preview";
};
