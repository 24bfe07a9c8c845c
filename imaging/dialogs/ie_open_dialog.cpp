/*
 * Runs an open-file dialog with a preview pane beside the platform's own controls. The constructor
 * builds the pane in window_, and Execute hands it to the platform together with callbacks that
 * report changes of selection, folder and type. A new selection goes to SelectionChanged, which
 * loads the file into view_ as one picture or into mview_ as a strip of frames, and then fills the
 * labels through ShowFileInfo. That method reads frameCount_ and fileSize_, so both must be set
 * before it is called. A static initialiser at the end registers the dialog as the runner for
 * TVidurErIO.
 */
#include "imaging/dialogs/ie_open_dialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "controls/ui/ucbuttons.h"
#include "controls/ui/ucstdctrls.h"
#include "imaging/core/ie_mview.h"
#include "imaging/extra/ie_vect.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/canvas.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"

// A plain panel: the dialog's face colour with a border of its own width.
class TIEDialogPanel : public TCustomControl {
public:
    explicit TIEDialogPanel(TComponent* owner) : TCustomControl(owner) {}

protected:
    void Paint() override {
        TCanvas canvas(*PaintSurface());
        canvas.Brush.Color = static_cast<uint32_t>(ColorToRGB(clBtnFace));
        canvas.FillRect({0, 0, canvas.Width(), canvas.Height()});
    }
};

// The bar that shows how far the preview's load is.
class TIEDialogProgress : public TCustomControl {
public:
    explicit TIEDialogProgress(TComponent* owner) : TCustomControl(owner) {}
    int Position() const { return position_; }
    // Takes a percentage; values outside 0 to 100 are clamped, so Paint can't draw beyond the
    // frame. An unchanged value causes no repaint, which matters because loaders may report the
    // same percentage many times.
    void SetPosition(int position) {
        position = std::clamp(position, 0, 100);
        if (position == position_) return;
        position_ = position;
        Invalidate();
    }

protected:
    void Paint() override {
        TCanvas canvas(*PaintSurface());
        canvas.Brush.Color = static_cast<uint32_t>(ColorToRGB(clBtnFace));
        canvas.FillRect({0, 0, canvas.Width(), canvas.Height()});
        canvas.Brush.Color = static_cast<uint32_t>(ColorToRGB(SysColor(COLOR_HIGHLIGHT)));
        // The bar keeps one pixel free on each side. At a width of 227 and position 50 it ends at
        // 1 + 225 * 50 / 100 = 113, and at 100 it ends at 226. Multiplying before dividing keeps
        // the integer result from dropping to 0.
        canvas.FillRect({1, 1, 1 + (canvas.Width() - 2) * position_ / 100, canvas.Height() - 1});
    }

private:
    int position_ = 0;
};

namespace {

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // the bytes of UTF-8 text can be where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Gives the suffix in lower case with its dot: "Photo.JPG" gives ".jpg". Dots in folder names
// don't count, since only the last path part is searched, and a name such as ".profile", whose one
// dot comes first, has no suffix.
std::string Extension(const std::string& name) {
    const std::string base = std::filesystem::path(name).filename().string();
    const size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : Lower(base.substr(dot));
}

// Narrows the half-open range first to last from both ends; text of nothing but white space ends
// with first equal to last and gives an empty string.
std::string Trim(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

// "2 KB" from 1024 bytes on, else "1023 byte".
std::string SizeText(int64_t bytes, TMsgLanguage language) {
    // Whole kilobytes, rounded down: 1024 to 2047 bytes give 1, and 2048 gives 2.
    if (bytes >= 1024) return std::to_string(bytes / 1024) + " " + IEGetLanguageWord(144, language);
    return std::to_string(bytes) + " " + IEGetLanguageWord(142, language);
}

// view_ and mview_ share this place on the picture panel, and SelectionChanged shows one while
// hiding the other. The progress bar is placed relative to it too.
constexpr TRect kViewBounds{6, 36, 6 + 233, 36 + 217};

}  // namespace

// Builds the controls first and sets texts last, because ApplyLanguage writes to the buttons and
// the check box. The filter made here uses the default language and no caller's rows; Execute can
// build it again once those properties are set.
TOpenVidurErDialog::TOpenVidurErDialog(TComponent* owner) : TIECommonDialog(owner) {
    // The window the panels live in: the platform dialog places it right
    // of its standard controls.
    window_ = new TForm(this);
    window_->Name = "IEDialogWindow";
    window_->SetBounds(0, 0, 300, 420);

    picturePanel_ = new TIEDialogPanel(this);
    picturePanel_->Name = "PicturePanel";
    picturePanel_->SetParent(window_);
    picturePanel_->SetBounds(0, 0, 300, 335);

    infoPanel_ = new TIEDialogPanel(this);
    infoPanel_->Name = "InfoPanel";
    infoPanel_->SetParent(window_);
    // Starts where the picture panel ends, at 335, and its 85 pixels reach the window's height of
    // 420.
    infoPanel_->SetBounds(0, 335, 300, 85);

    auto label = [this](const char* name, TWinControl* parent, int left, int top) {
        auto* result = new TUcLabel(this);
        result->Name = name;
        result->SetParent(parent);
        result->SetBounds(left, top, 157, 23);
        return result;
    };
    infoLabel1_ = label("InfoLabel1", infoPanel_, 6, 6);
    infoLabel2_ = label("InfoLabel2", infoPanel_, 6, 29);
    previewCheck_ = new TUcCheckBox(this);
    previewCheck_->Name = "PreviewCheck";
    previewCheck_->SetParent(infoPanel_);
    previewCheck_->SetBounds(6, 52, 130, 23);
    // The box is ticked before OnClick is attached, so this can't start a preview while view_ and
    // mview_ don't exist yet.
    previewCheck_->SetChecked(true);
    previewCheck_->SetVisible(false);
    previewCheck_->OnClick = [this](TComponent*) { PreviewCheckClick(); };

    picLabel1_ = label("PicLabel1", picturePanel_, 6, 260);
    picLabel2_ = label("PicLabel2", picturePanel_, 6, 283);
    picLabel3_ = label("PicLabel3", picturePanel_, 6, 306);

    zoomCombo_ = new TUcComboBox(this);
    zoomCombo_->Name = "ZoomCombo";
    zoomCombo_->SetParent(picturePanel_);
    zoomCombo_->SetStyle(csDropDownList);
    zoomCombo_->SetBounds(6, 5, 70, 21);
    zoomCombo_->SetHint(u"Zoom");
    zoomCombo_->ShowHint = true;
    zoomCombo_->OnChange = [this](TComponent*) { ZoomChange(); };

    previewButton_ = new TUcSpeedButton(this);
    previewButton_->Name = "PreviewButton";
    previewButton_->SetParent(picturePanel_);
    previewButton_->SetBounds(80, 5, 23, 22);
    previewButton_->Flat = true;
    previewButton_->SetEnabled(false);
    previewButton_->SetCaption(u"+");
    previewButton_->OnClick = [this](TComponent*) { ShowPreviewForm(); };

    // (Right of the preview button: both are 23 wide.)
    playButton_ = new TUcSpeedButton(this);
    playButton_->Name = "PlayButton";
    playButton_->SetParent(picturePanel_);
    playButton_->SetBounds(107, 5, 23, 22);
    playButton_->Flat = true;
    // A group of its own with AllowAllUp makes the button stay down or up after a click, and
    // PlayClick reads that state to tell starting from stopping.
    playButton_->GroupIndex = 1;
    playButton_->AllowAllUp = true;
    playButton_->SetEnabled(false);
    playButton_->SetCaption(u">");
    playButton_->OnClick = [this](TComponent*) { PlayClick(); };

    view_ = new TVidurErVect(this);
    view_->Name = "VidurErView";
    view_->SetParent(picturePanel_);
    view_->SetBounds(kViewBounds.Left, kViewBounds.Top, kViewBounds.Right - kViewBounds.Left, kViewBounds.Bottom - kViewBounds.Top);
    view_->SetLegacyBitmap(false);
    view_->SetBorderStyle(bsSingle);
    view_->SetCenter(true);
    view_->SetMouseInteract(IEMI(miScroll));
    view_->SetZoomFilter(rfFastLinear);
    view_->DelayZoomFilter = false;
    view_->SetEnableAlphaChannel(true);
    view_->SetChessboardStyle(12, 0);
    view_->SetBackground(clBtnFace);
    view_->SetBackgroundStyle(iebsChessboard);

    mview_ = new TVidurErMView(this);
    mview_->Name = "VidurErMView";
    mview_->SetParent(picturePanel_);
    mview_->SetBounds(kViewBounds.Left, kViewBounds.Top, kViewBounds.Right - kViewBounds.Left, kViewBounds.Bottom - kViewBounds.Top);
    mview_->SetVisible(false);
    mview_->SetBorderStyle(bsSingle);
    mview_->SetMouseInteract(IEMMI(mmiScroll) | IEMMI(mmiSelect));
    mview_->SetScrollBars(ssHorizontal);
    mview_->SetKeyInteract(IEMKI(mkiMoveSelected));
    mview_->SetThumbWidth(175);
    mview_->SetThumbHeight(189);
    mview_->SetHorizBorder(4);
    mview_->SetVertBorder(4);
    mview_->SetBackground(clBtnFace);
    mview_->BackgroundStyle = iebsChessboard;
    mview_->EnableAlphaChannel = true;
    mview_->Style = iemsFlat;
    // Both handlers lead to ShowFrameInfo, so the labels follow the frame selected in the strip.
    mview_->OnImageSelect = [this](TVidurErMView&, int32_t index) { ThumbSelected(index); };
    mview_->OnAllDisplayed = [this](TComponent*) { AllDisplayed(); };

    progress_ = new TIEDialogProgress(this);
    progress_->Name = "ProgressBar";
    progress_->SetParent(picturePanel_);
    // 227 is the view's width of 233 less 3 pixels on each side.
    progress_->SetBounds(kViewBounds.Left + 3, kViewBounds.Top + 90, 227, 19);
    progress_->SetVisible(false);
    // Both loaders report to the same bar, which works because a file is loaded into one of the
    // two views at a time.
    auto onProgress = [this](void*, int percent) { progress_->SetPosition(percent); };
    if (auto* io = dynamic_cast<TVidurErIO*>(view_->GetVidurErIO())) io->OnProgress = onProgress;
    mview_->SetOnProgress(onProgress);

    BuildFilter();
    Options = OFO(ofHideReadOnly);
    filterIndex_ = 1;
    ApplyLanguage();
}

// Stops playing and loading while this object is still whole, since the handlers given to mview_
// call back into it.
TOpenVidurErDialog::~TOpenVidurErDialog() {
    if (mview_) {
        mview_->SetPlaying(false);
        mview_->StopLoading();
    }
}

// ---------------------------------------------------------------- properties

void TOpenVidurErDialog::SetInitialDir(const std::string& dir) {
    initialDir_ = dir;
    const size_t n = initialDir_.size();
    // Drops one closing separator, so "/tmp/" becomes "/tmp". A lone "/" stays because of the
    // length test, and "C:\" stays because of the colon, as without the separator neither would
    // name the root any more.
    if (n > 1 && (initialDir_[n - 1] == '/' || initialDir_[n - 1] == '\\') && initialDir_[n - 2] != ':')
        initialDir_.pop_back();
}

// While the dialog runs, the platform's current file comes first; with none current, or with no
// dialog running, the name set or chosen last is returned.
std::string TOpenVidurErDialog::FileName() const {
    if (live_) {
        const std::u16string current = live_->CurrentFile();
        if (!current.empty()) return WideToUtf8(current);
    }
    return fileName_;
}

int32_t TOpenVidurErDialog::FilterIndex() const { return live_ ? live_->FilterIndex() : filterIndex_; }

void TOpenVidurErDialog::SetAlwaysAnimate(bool value) {
    alwaysAnimate_ = value;
    // Animation runs in the strip of frames, which SelectionChanged uses only with ShowAllFrames
    // on. Passing false leaves ShowAllFrames as it is.
    if (value) ShowAllFrames = true;
}

void TOpenVidurErDialog::SetPreviewBorderStyle(TIEDBorderStyle style) {
    previewBorderStyle_ = style;
    // The default style returns early because it is the one that keeps the single border; the
    // cropped and shadow styles go on to the line that removes it.
    switch (style) {
        case iepsDefault:
            view_->SetBackgroundStyle(iebsSolid);
            view_->SetBorderStyle(bsSingle);
            return;
        case iepsCropped: view_->SetBackgroundStyle(iebsCropped); break;
        case iepsCropShadow: view_->SetBackgroundStyle(iebsCropShadow); break;
        case iepsSoftShadow: view_->SetBackgroundStyle(iebsSoftShadow); break;
    }
    view_->SetBorderStyle(bsNone);
}

TResampleFilter TOpenVidurErDialog::ZoomFilter() const { return view_->ZoomFilter(); }
void TOpenVidurErDialog::SetZoomFilter(TResampleFilter filter) { view_->SetZoomFilter(filter); }

// Finds the filter row, counted from 1, that fits the name's suffix. Row 1 is the answer when
// there is no suffix or no row has it.
int32_t TOpenVidurErDialog::FilterIndexOfName(const std::string& fileName) const {
    std::string name = Lower(fileName);
    if (!name.empty() && name.front() == '.') name.erase(0, 1);
    const std::string ext = Extension(name);
    if (ext.empty()) return 1;
    // The pattern "*.ext" closed by ";", "|" or the end.
    const std::string filter = Lower(Filter);
    size_t at = 0;
    // A match counts only when the pattern ends right there: "*.tif" inside "*.tiff" is passed
    // over and the search goes on behind it.
    while ((at = filter.find("*" + ext, at)) != std::string::npos) {
        const size_t end = at + 1 + ext.size();
        if (end == filter.size() || filter[end] == ';' || filter[end] == '|') break;
        at = end;
    }
    if (at == std::string::npos) return 1;
    // Rows are "description|patterns", so the patterns of row n have 2n - 1 bars before them: 3
    // bars give 3 / 2 + 1 = 2. A match inside the description, with 2n - 2 bars before it, gives
    // the same row.
    const auto bars = std::count(filter.begin(), filter.begin() + static_cast<std::ptrdiff_t>(at), '|');
    return static_cast<int32_t>(bars / 2 + 1);
}

// Tries three sources in turn: DefaultExt, then the suffix of the file name for old-style dialogs,
// then the first pattern of the current filter row. The last one keeps its dot, which Execute
// removes.
std::string TOpenVidurErDialog::PlatformDefaultExt() const {
    std::string ext = DefaultExt;
    if (ext.empty() && (Options & OFO(ofOldStyleDialog))) {
        ext = Extension(fileName_);
        if (!ext.empty()) ext.erase(0, 1);
    }
    if (!ext.empty()) return ext;
    // The pattern list of the current row.
    const int32_t row = filterIndex_ == 0 ? FilterIndexOfName(fileName_) : filterIndex_;
    size_t at = 0;
    // Moves past 2 * row - 1 bars to reach the row's patterns: one bar for row 1, three for row 2.
    // When the filter has fewer bars, at becomes npos and the result is empty.
    for (int32_t bars = 0; bars < 2 * row - 1 && at != std::string::npos; ++bars) {
        at = Filter.find('|', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos || at >= Filter.size()) return "";
    std::string patterns = Filter.substr(at, Filter.find('|', at) - at);
    // Keeps the first pattern and drops its star: "*.jpg;*.jpeg" gives ".jpg". "*.*" gives ".*",
    // which Execute rejects as a wildcard.
    patterns = patterns.substr(0, patterns.find(';'));
    return patterns.size() > 1 ? patterns.substr(1) : "";
}

// Joins folder and typed text as they stand, without checking that such a file exists, unlike
// FileName, which asks for the current file.
std::string TOpenVidurErDialog::GetTypedFileName() const {
    if (!live_) return fileName_;
    return WideToUtf8(live_->Folder()) + "/" + WideToUtf8(live_->TypedText());
}

// Runs again in Execute, because MsgLanguage can change after the constructor has set these texts.
void TOpenVidurErDialog::ApplyLanguage() {
    const std::u16string preview = Utf8ToWide(IEGetLanguageWord(0, MsgLanguage));
    previewButton_->SetHint(preview);
    previewCheck_->SetCaption(preview);
    playButton_->SetHint(Utf8ToWide(IEGetLanguageWord(87, MsgLanguage)));
}

// ---------------------------------------------------------------- filter

void TOpenVidurErDialog::BuildFilter() {
    // Comes before the loop because the loop takes in only formats that have a read function at
    // that moment, and the GIF entry can depend on this update.
    IEUpdateGIFRegistration();
    std::string common, rows;
    for (size_t i = 0; i < IEFileFormats.size(); ++i) {
        const TIEFileFormatInfo& info = *IEFileFormats[i];
        if (!info.ReadFunction) continue;
        std::string patterns, first;
        size_t start = 0;
        // Splits the extension list at semicolons: "jpg; jpeg" gives the patterns "*.jpg;*.jpeg"
        // and the first extension "jpg". The comparison includes the size itself, and start passes
        // it after the last piece, which ends the loop. Empty pieces are skipped.
        while (start <= info.Extensions.size()) {
            size_t end = info.Extensions.find(';', start);
            if (end == std::string::npos) end = info.Extensions.size();
            const std::string ext = Lower(Trim(info.Extensions.substr(start, end - start)));
            if (!ext.empty()) {
                if (!patterns.empty()) patterns += ";";
                patterns += "*." + ext;
                if (first.empty()) first = ext;
            }
            start = end + 1;
        }
        if (patterns.empty()) continue;
        // Internal formats add just their first extension to the common list, while their own row
        // shows all of them.
        if (info.InternalFormat) {
            common += "*." + first;
            if (i + 1 != IEFileFormats.size()) common += ";";
        }
        rows += "|" + info.FullName + " (" + patterns + ")|" + patterns;
    }
    common += ";*.avi";
    rows += "|" + IEGetLanguageWord(125, MsgLanguage) + " (*.avi)|*.avi";
    common += ";*.mpg;*.wmv";
    rows += "|Mpeg (*.mpeg;*.mpg)|*.mpeg;*.mpg|Windows Media Video (*.wmv)|*.wmv";
    // The caller's rows: descriptions go to the rows only, patterns to the
    // rows and the common list.
    std::string extraText, extraPatterns;
    size_t at = 0;
    // The caller's text alternates between descriptions and patterns, beginning with a
    // description. "Raw|*.raw;*.bin" adds "*.raw;*.bin" to the common list and the whole text to
    // the rows.
    bool description = true;
    while (at < ExtraFilter.size()) {
        size_t bar = ExtraFilter.find('|', at);
        const bool last = bar == std::string::npos;
        if (last) bar = ExtraFilter.size();
        const std::string part = ExtraFilter.substr(at, bar - at);
        if (description) {
            extraText += part + (last ? "" : "|");
        } else {
            extraText += part + (last ? "" : "|");
            if (!extraPatterns.empty()) extraPatterns += ";";
            extraPatterns += part;
        }
        description = !description;
        at = bar + 1;
    }
    extraText = Trim(extraText);
    // A closing bar would start another description without patterns and break the pairing of the
    // rows.
    if (!extraText.empty() && extraText.back() == '|') extraText.pop_back();
    extraPatterns = Trim(extraPatterns);
    if (!extraText.empty()) rows += "|" + extraText;
    if (!extraPatterns.empty()) common += ";" + extraPatterns;
    // Row 1 is the common list and row 2 all files, so the formats begin at row 3. Each piece of
    // rows starts with its own bar, so none is added after "*.*".
    Filter = IEGetLanguageWord(131, MsgLanguage) + " (" + common + ")|" + common + "|" +
             IEGetLanguageWord(132, MsgLanguage) + " (*.*)|*.*" + rows;
}

// ---------------------------------------------------------------- running

TRect TOpenVidurErDialog::StandardControlsRect() { return {0, 0, 0, window_->Height()}; }

// Prepares the controls, runs the platform dialog modally and stores the outcome. After a cancel,
// fileName_ and filterIndex_ keep their earlier values. OnDestroyCustomControls follows a cancel
// as well as a confirmed choice, to pair with OnCreateCustomControls.
bool TOpenVidurErDialog::Execute() {
    if (OnCreateCustomControls) OnCreateCustomControls(this);
    templateName_ = "IDD_IETEMPLATE";
    ApplyLanguage();
    previewCheck_->SetVisible(true);
    // Built here again so that the language and ExtraFilter set since construction take effect.
    // With AutoSetFilter off, the caller's own Filter is kept.
    if (AutoSetFilter) BuildFilter();
    playButton_->SetVisible(!alwaysAnimate_);
    ChosenFrameIndex = 0;

    TFileDialogRequest request;
    request.Title = Utf8ToWide(Title);
    request.Filter = Utf8ToWide(Filter);
    // Index 0 means that the row is picked from the suffix of the file name.
    request.FilterIndex = filterIndex_ == 0 ? FilterIndexOfName(fileName_) : filterIndex_;
    request.InitialDir = Utf8ToWide(initialDir_);
    request.FileName = Utf8ToWide(fileName_);
    request.MultiSelect = (Options & OFO(ofAllowMultiSelect)) != 0;
    {
        // The toolkit takes the suffix without its dot, and no wildcard.
        std::string ext = PlatformDefaultExt();
        if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
        // A row such as "*.*" leaves "*" here, and then the request gets no default suffix.
        if (ext.find_first_of("*?") == std::string::npos) request.DefaultExt = Utf8ToWide(ext);
    }
    request.Extension = window_;
    request.OnCurrentChanged = [this](TFileDialogLive&) { SelectionChanged(); };
    request.OnFolderChanged = [this](TFileDialogLive&) { FolderChanged(); };
    request.OnTypeChanged = [this](TFileDialogLive&) { TypeChanged(); };
    // Files holds the proposed names during the question, so an OnCanClose handler can inspect
    // them. They are removed again because the answer may be no; the final list is filled in after
    // the dialog has ended.
    request.OnCanClose = [this](const std::vector<std::u16string>& files) {
        Files.clear();
        for (const std::u16string& file : files) Files.push_back(WideToUtf8(file));
        const bool ok = AskCanClose();
        Files.clear();
        return ok;
    };
    // A confirmed dialog without any file counts as cancelled, which also makes Files.front()
    // below valid.
    const bool ok = RunModal(request) && !request.Files.empty();
    if (ok) {
        Files.clear();
        for (const std::u16string& file : request.Files) Files.push_back(WideToUtf8(file));
        fileName_ = Files.front();
        filterIndex_ = request.FilterIndex;
        if (request.MultiSelect) Options |= OFO(ofAllowMultiSelect);
    }
    if (OnDestroyCustomControls) OnDestroyCustomControls(this);
    return ok;
}

// Without a handler the dialog may close; a handler refuses by setting the flag it gets by
// reference to false.
bool TOpenVidurErDialog::AskCanClose() {
    bool canClose = true;
    if (OnCanClose) OnCanClose(this, canClose);
    return canClose;
}

void TOpenVidurErDialog::FolderChanged() {
    if (OnFolderChange) OnFolderChange(this);
}

void TOpenVidurErDialog::TypeChanged() {
    if (OnTypeChange) OnTypeChange(this);
}

// Puts the preview controls in their starting state at each showing, as the dialog object can be
// run more than once. The base call comes last, so an OnShow handler finds the controls ready and
// its changes are not overwritten.
void TOpenVidurErDialog::NotifyShow() {
    // The order of these items must match kZooms in ZoomChange, which looks up the percentage by
    // item index.
    zoomCombo_->Items().Clear();
    zoomCombo_->Items().Add(Utf8ToWide(IEGetLanguageWord(145, MsgLanguage)));
    for (const char16_t* zoom : {u"25%", u"50%", u"75%", u"100%", u"125%", u"150%", u"175%", u"200%", u"300%", u"400%"})
        zoomCombo_->Items().Add(zoom);
    zoomCombo_->SetItemIndex(0);
    view_->SetBackground(clBtnFace);
    view_->SetCenter(true);
    playButton_->SetDown(false);
    mview_->SetPlaying(false);
    playButton_->SetEnabled(false);
    infoPanel_->SetVisible(ExtendedDialog);
    picLabel1_->SetVisible(ExtendedDialog);
    picLabel2_->SetVisible(ExtendedDialog);
    picLabel3_->SetVisible(ExtendedDialog);
    zoomCombo_->SetVisible(ExtendedDialog);
    TIECommonDialog::NotifyShow();
}

// The base call comes first, so an OnClose handler still finds the preview as the user left it.
// Playing and loading stop before the strip is emptied, so that no frames are added to it
// afterwards.
void TOpenVidurErDialog::NotifyClose() {
    TIECommonDialog::NotifyClose();
    mview_->SetPlaying(false);
    mview_->StopLoading();
    mview_->Clear();
    view_->Blank();
    Application().CancelHint();
}

void TOpenVidurErDialog::ZoomChange() {
    // Entry 0 stands for fitting the picture to the view, and the others are percentages: item 4
    // gives 100.
    static constexpr int kZooms[] = {0, 25, 50, 75, 100, 125, 150, 175, 200, 300, 400};
    const int index = zoomCombo_->ItemIndex();
    // With nothing selected the index is negative, and the zoom stays as it is.
    if (index < 0 || index >= static_cast<int>(std::size(kZooms))) return;
    if (kZooms[index] == 0) {
        view_->AutoFit = true;
        view_->Update();
    } else {
        view_->AutoFit = false;
        view_->SetZoom(kZooms[index]);
    }
}

// ---------------------------------------------------------------- preview

void TOpenVidurErDialog::SetProgress(bool shown, TIEView* on) {
    // Without a view the bar keeps its place, which is enough for hiding it. The position goes
    // back to 0 on showing and on hiding, so the next load doesn't begin with the last one's bar.
    if (on) progress_->SetBounds(on->Left() + 3, on->Top() + 90, 227, 19);
    progress_->SetPosition(0);
    progress_->SetVisible(shown);
}

// Picks the counter by format number. Types without a case count as one frame, so SelectionChanged
// treats them as single pictures.
int32_t TOpenVidurErDialog::CountFrames(const std::string& name, int32_t fileType) {
    const std::u16string wide = Utf8ToWide(name);
    switch (fileType) {
        case 1: return IEGetTIFFImageCount(wide);
        case 2: return IEGetGIFImageCount(wide);
        case 6: return IEGetICOImageCount(wide);
        case 19: return IEGetDCXImageCount(wide);
        case 28: return IEGetFileImageCount(name);
    }
    return 1;
}

// Brings the preview to the state of no file: labels empty, buttons off, both views cleared. It
// empties infoLabel1_ too, so an error text has to be set after this call.
void TOpenVidurErDialog::ClearPreview() {
    ShowFileInfo(nullptr);
    previewButton_->SetEnabled(false);
    zoomCombo_->SetEnabled(false);
    mview_->SetPlaying(false);
    mview_->StopLoading();
    mview_->Clear();
    view_->Blank();
    playButton_->SetDown(false);
    playButton_->SetEnabled(false);
}

// Finds the file to preview, loads it and fills the labels. Failures end as text in infoLabel1_
// instead of leaving through the platform's callback.
void TOpenVidurErDialog::SelectionChanged() {
    // A load can bring in further notifications before it has finished; such a nested call returns
    // at once, so it can't clear the views being filled.
    if (previewing_) return;
    previewing_ = true;
    // Resets the flag on each way out, exceptions included; otherwise one failure would stop all
    // later previews.
    struct TDone {
        bool& flag;
        ~TDone() { flag = false; }
    } done{previewing_};

    std::string name;
    // With several files chosen, the typed text is a list of quoted names, and the first one is
    // previewed: "a.png" "b.png" in folder /pics gives /pics/a.png. If the closing quote is still
    // missing, the rest of the text is taken.
    if ((Options & OFO(ofAllowMultiSelect)) && live_) {
        const std::string typed = WideToUtf8(live_->TypedText());
        const size_t open = typed.find('"');
        if (open != std::string::npos) {
            const size_t close = typed.find('"', open + 1);
            name = WideToUtf8(live_->Folder()) + "/" + typed.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        }
    }
    if (name.empty()) name = FileName();
    // Kept for ShowFrameInfo, which reads the same file again when another frame is selected.
    previewName_ = name;

    std::string error;
    struct stat info{};
    // Folders, devices and unreadable files don't count as existing here, so a loader is given
    // only a regular file.
    const bool exists = !name.empty() && ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(name.c_str(), R_OK) == 0;
    if (!exists) {
        ClearPreview();
        // The second test tells an unreadable file from a folder or an empty name, which get no
        // message. It follows ClearPreview, which would erase the text.
        if (!name.empty() && ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            infoLabel1_->SetCaption(u"The file cannot be read");
    } else {
        // Must be set before ShowFileInfo, which prints it.
        fileSize_ = info.st_size;
        const TCursor savedCursor = Application().ScreenCursor;
        try {
            // Without the preview only the file's parameters are read, not its picture, and
            // frameCount_ is set to 1 so that the count of an earlier file isn't shown.
            if (!previewCheck_->Checked()) {
                TVidurErIO io;
                if (OnPreviewFile) OnPreviewFile(this, view_, name, true);
                else io.ParamsFromFile(name);
                frameCount_ = 1;
                ShowFileInfo(io.ImageParams.FileType != 0 ? &io.ImageParams : nullptr);
            } else {
                Application().ScreenCursor = crHourGlass;
                view_->SetBackground(clBtnFace);
                mview_->SetBackground(clBtnFace);
                mview_->SetPlaying(false);
                mview_->StopLoading();
                mview_->Clear();
                view_->Blank();
                playButton_->SetDown(false);
                const int32_t fileType = IEFindFileFormat(name, false);
                const TIEFileFormatInfo* gif = IEFileFormatGetInfo(2);
                const bool gifReadable = gif && gif->ReadFunction;
                const std::string ext = Extension(name);
                // Type 15 and the video suffixes go to the strip without counting. For the other
                // listed types the frames are counted, and a single frame leads to view_. Type 6
                // is not among them, so its frames are counted only after loading, for the label.
                bool multi = fileType == 15 || ext == ".mpg" || ext == ".mpeg" || ext == ".wmv" || ext == ".avi";
                if (!multi && ((fileType == 2 && gifReadable) || fileType == 1 || fileType == 19 || fileType == 28))
                    multi = CountFrames(name, fileType) > 1;
                if (multi && ShowAllFrames) {
                    // PlayClick enlarges the frames to the whole view, so the normal size is put
                    // back here for the next file.
                    mview_->SetThumbWidth(175);
                    mview_->SetThumbHeight(189);
                    mview_->SetHorizBorder(4);
                    mview_->SetVertBorder(4);
                    playButton_->SetEnabled(true);
                    zoomCombo_->SetEnabled(false);
                    mview_->SetVisible(true);
                    view_->SetVisible(false);
                    SetProgress(true, mview_);
                    if (OnPreviewFile) OnPreviewFile(this, mview_, name, false);
                    else mview_->FillWithFrames(name);
                    // Taken before ShowFrameInfo, whose size line includes the number of frames.
                    frameCount_ = mview_->EntryCount();
                    mview_->MoveSelection(4);
                    previewButton_->SetEnabled(true);
                    if (frameCount_ > 0) ShowFrameInfo(0);
                    if (alwaysAnimate_ && (ext == ".avi" || (ext == ".gif" && gifReadable))) {
                        // PlayClick reads the button's state, so the button has to go down first.
                        playButton_->SetDown(true);
                        PlayClick();
                    }
                } else {
                    playButton_->SetEnabled(false);
                    zoomCombo_->SetEnabled(true);
                    view_->SetVisible(true);
                    mview_->SetVisible(false);
                    SetProgress(true, view_);
                    auto* io = dynamic_cast<TVidurErIO*>(view_->GetVidurErIO());
                    // The view's io object lives on from file to file and still holds the values
                    // of the one before, so the parameters for this load are set anew.
                    io->ImageParams.Width = view_->Width();
                    io->ImageParams.Height = view_->Height();
                    io->ImageParams.JpegScale = 0;
                    io->ImageParams.J2000Reduce = -1;
                    io->ImageParams.RawHalfSize = true;
                    io->ImageParams.SetRAWGetEXIFThumbnail(true);
                    io->ImageParams.SetGetEXIFThumbnail(true);
                    io->ImageParams.SetImageIndex(0);
                    io->AutoAdjustDPI = AutoAdjustDPI;
                    io->FilteredAdjustDPI = FilteredAdjustDPI;
                    // Objects and layers of the previous picture would otherwise remain over the
                    // new one.
                    view_->RemoveAllObjects();
                    view_->LayersClear();
                    if (OnPreviewFile) {
                        OnPreviewFile(this, view_, name, false);
                    } else {
                        io->LoadFromFileByContent(name);
                        // A damaged file shows what could be read and says why.
                        if (io->AbortFlag)
                            error = io->LastError().empty() ? "The file is damaged" : io->LastError();
                    }
                    const int32_t loadedType = io->ImageParams.FileType;
                    frameCount_ = loadedType == 15 ? io->ImageParams.AviFrameCount : 1;
                    // The types with a counter are counted from the file. A count of 0 or less, as
                    // from a damaged file, is raised to 1, since a picture is being shown.
                    if (loadedType == 2 || loadedType == 1 || loadedType == 6 || loadedType == 19 || loadedType == 28)
                        frameCount_ = std::max(1, CountFrames(name, loadedType));
                    // A null pointer empties the labels. That happens when the type is unknown and
                    // the load was aborted, and leaves the error text below standing alone.
                    ShowFileInfo(loadedType != 0 || !io->AbortFlag ? &io->ImageParams : nullptr);
                    previewButton_->SetEnabled(true);
                    zoomCombo_->SetEnabled(true);
                }
                SetProgress(false, nullptr);
                // Applies the zoom chosen in the combo box to the picture just loaded.
                ZoomChange();
                Application().ScreenCursor = savedCursor;
            }
        } catch (const std::exception& e) {
            // The cursor and the bar are restored here as well, because the exception skipped the
            // lines that do it after a normal load.
            Application().ScreenCursor = savedCursor;
            SetProgress(false, nullptr);
            ClearPreview();
            error = e.what();
        }
        // The reason stands where the format would; the whole of it is the
        // label's hint.
        if (!error.empty()) {
            // Comes after all calls of ShowFileInfo, which would overwrite the caption and clear
            // the hint.
            infoLabel1_->SetCaption(Utf8ToWide(error));
            infoLabel1_->SetHint(Utf8ToWide(error));
        }
    }
    // Also called when the file couldn't be shown, so the handler learns of each selection that
    // got past the guard above.
    if (OnSelectionChange) OnSelectionChange(this);
}

void TOpenVidurErDialog::ShowFrameInfo(int32_t index) {
    if (previewName_.empty()) return;
    // A separate io object reads the parameters, so the picture and settings of view_ are left
    // alone. The frame index must be set before the read for that frame's values to come back.
    TVidurErIO io;
    io.ImageParams.SetImageIndex(index);
    io.ParamsFromFile(previewName_);
    ShowFileInfo(io.ImageParams.FileType != 0 ? &io.ImageParams : nullptr);
}

// Writes the five labels from the parameters, or empties them for a null pointer. The number of
// frames and the file size come from frameCount_ and fileSize_, not from the parameters.
void TOpenVidurErDialog::ShowFileInfo(const TIOParamsVals* params) {
    // Removes the hint that an earlier error left behind.
    infoLabel1_->SetHint(u"");
    if (!params) {
        for (TUcLabel* label : {infoLabel1_, infoLabel2_, picLabel1_, picLabel2_, picLabel3_}) label->SetCaption(u"");
        return;
    }
    const TMsgLanguage lang = MsgLanguage;
    int64_t w = params->Width, h = params->Height;
    // A JPEG may have been loaded at a reduced scale or from its thumbnail, so its original size
    // is shown when it is known.
    if (params->FileType == 3 && params->JpegOriginalWidth > 0) {
        w = params->JpegOriginalWidth;
        h = params->JpegOriginalHeight;
    }
    const int s = params->SamplesPerPixel, b = params->BitsPerSample;
    std::string size = std::to_string(w) + " x " + std::to_string(h) + " " + IEGetLanguageWord(139, lang);
    if (frameCount_ > 1) size += " , " + std::to_string(frameCount_) + " " + IEGetLanguageWord(140, lang);
    picLabel1_->SetCaption(Utf8ToWide(size));
    picLabel3_->SetCaption(Utf8ToWide(std::to_string(params->DpiX) + " x " + std::to_string(params->DpiY) + " " +
                                      IEGetLanguageWord(143, lang)));
    const int bits = s * b;
    // Four samples of 8 bits count as 16777216 colours, the value of 24 bits, and not as 2^32.
    // Below 32 bits the number is written out: 1 bit gives 2 and 8 bits give 256. Larger depths
    // are shown as a power, so 64 bits give "2^64".
    std::string colours;
    if (s == 4 && b == 8) colours = "16777216";
    else if (s == 3 && b == 16) colours = "2^48";
    else if (bits >= 0 && bits < 32) colours = std::to_string(1ll << bits);
    else colours = "2^" + std::to_string(bits);
    picLabel2_->SetCaption(Utf8ToWide(colours + " " + IEGetLanguageWord(58, lang) + " (" + std::to_string(bits) + " " +
                                      IEGetLanguageWord(141, lang) + ")"));
    // Estimates the picture's memory as 1 bit per pixel for black and white, else 24, with rows
    // padded to 4 bytes. A row of 10 pixels at 24 bits has 240 bits, and (240 + 31) / 32 * 4 = 32
    // bytes. The 64-bit types keep large pictures from overflowing.
    const int64_t depth = (s == 1 && b == 1) ? 1 : 24;
    const int64_t memory = h * ((w * depth + 31) / 32 * 4);
    infoLabel2_->SetCaption(Utf8ToWide(IEGetLanguageWord(126, lang) + ": " + SizeText(fileSize_, lang) + "   " +
                                       IEGetLanguageWord(127, lang) + ": " + SizeText(memory, lang)));
    infoLabel1_->SetCaption(Utf8ToWide(IEParamsToFormatText(*params)));
}

void TOpenVidurErDialog::ThumbSelected(int32_t index) {
    // No selection arrives as a negative index and is stored as frame 0. The value stays after the
    // dialog has closed, for the caller of Execute.
    ChosenFrameIndex = std::max(0, index);
    if (index >= 0 && index < frameCount_) ShowFrameInfo(index);
}

void TOpenVidurErDialog::AllDisplayed() {
    // Fills the labels again for the selected frame once the strip is complete; a negative index
    // means that none is selected.
    if (mview_->SelectedIndex() >= 0) ShowFrameInfo(mview_->SelectedIndex());
}

// Ticking the box runs the full preview for the current selection. Unticking empties both views
// and the labels, and stops the loading before the strip is cleared.
void TOpenVidurErDialog::PreviewCheckClick() {
    if (previewCheck_->Checked()) {
        SelectionChanged();
        return;
    }
    ShowFileInfo(nullptr);
    view_->Blank();
    view_->SetBackground(clBtnFace);
    view_->AutoFit = false;
    view_->SetZoom(100);
    mview_->StopLoading();
    mview_->Clear();
    mview_->SetVisible(false);
    previewButton_->SetEnabled(false);
    zoomCombo_->SetEnabled(false);
}

void TOpenVidurErDialog::PlayClick() {
    const bool playing = playButton_->Down();
    if (playing) {
        // One frame fills the strip while it plays: the view's size less an edge on both sides, so
        // with edges of 2 pixels a 233 x 217 view gives frames of 229 x 213.
        const int edgeX = Application().Backend().GetSystemMetric(SM_CXEDGE);
        const int edgeY = Application().Backend().GetSystemMetric(SM_CYEDGE);
        mview_->SetThumbWidth(mview_->Width() - 2 * edgeX);
        mview_->SetThumbHeight(mview_->Height() - 2 * edgeY);
        mview_->SetHorizBorder(0);
        mview_->SetVertBorder(0);
    }
    mview_->SetPlaying(playing);
    // The large preview is unavailable while frames are playing and comes back when they stop.
    previewButton_->SetEnabled(!playing);
}

// Shows the picture in a window of its own. The form is a local object, which works because
// ShowModal returns only after the window has closed.
void TOpenVidurErDialog::ShowPreviewForm() {
    TForm form(nullptr);
    form.Name = "PreviewForm";
    form.SetText(FileName());
    // Lets the form's OnKeyDown see Escape even when the viewer has the keyboard focus.
    form.KeyPreview = true;
    auto* viewer = new TVidurErVect(&form);
    viewer->Name = "VidurErView";
    viewer->SetParent(&form);
    viewer->SetMouseInteract(IEMI(miZoom) | IEMI(miScroll));
    // A single picture is copied from view_ as a whole, while from the strip just its current
    // bitmap is taken. If there is none, the viewer stays empty and the window gets its smallest
    // size.
    if (view_->Visible()) viewer->Assign(view_);
    else if (TIEBitmap* bitmap = mview_->GetIEBitmap()) {
        viewer->GetIEBitmap()->Assign(*bitmap);
        viewer->Update();
    }
    viewer->SetBackground(clBtnFace);
    viewer->SetBackgroundStyle(iebsChessboard);
    viewer->SetEnableAlphaChannel(true);
    viewer->SetCenter(true);
    viewer->SetScrollBars(ssBoth);
    const TRect screen = Application().Backend().ScreenRect();
    TIEBitmap* shown = viewer->GetIEBitmap();
    const int pw = shown ? shown->GetWidth() : 0, ph = shown ? shown->GetHeight() : 0;
    // Keeps the window between 100 pixels and the screen's size: on a screen 1920 wide, a picture
    // 60 wide gives 100, one of 640 gives 640 and one of 5000 gives 1920.
    const int width = pw <= 100 ? 100 : pw < (screen.Right - screen.Left) ? pw : (screen.Right - screen.Left);
    const int height = ph <= 100 ? 100 : ph < (screen.Bottom - screen.Top) ? ph : (screen.Bottom - screen.Top);
    form.SetBounds(((screen.Right - screen.Left) - width) / 2, ((screen.Bottom - screen.Top) - height) / 2, width, height);
    viewer->SetBounds(0, 0, width, height);
    form.OnKeyDown = [&form](TComponent*, uint16_t& key, TShiftState) {
        if (key == VK_ESCAPE) form.Close();
    };
    form.ShowModal();
}

// ---------------------------------------------------------------- entry

namespace {
// TVidurErIO::ExecuteOpenDialog runs this dialog.
const bool kRunnerRegistered = [] {
    IESetOpenDialogRunner([](TVidurErIO&, TIEOpenDialogRequest& request) {
        // A new dialog is made for each request, so no settings carry over from one call to the
        // next. Language and extra filter rows are set after construction and reach the texts when
        // Execute prepares them.
        TOpenVidurErDialog dialog(nullptr);
        dialog.SetInitialDir(WideToUtf8(request.InitialDir));
        dialog.SetFileName(WideToUtf8(request.InitialFileName));
        dialog.SetAlwaysAnimate(request.AlwaysAnimate);
        dialog.Options |= OFO(ofEnableSizing);
        dialog.SetPreviewBorderStyle(iepsSoftShadow);
        dialog.SetFilterIndex(request.FilterIndex);
        dialog.AutoAdjustDPI = request.AutoAdjustDPI;
        dialog.FilteredAdjustDPI = request.FilteredAdjustDPI;
        dialog.MsgLanguage = request.MsgLanguage;
        dialog.ExtraFilter = WideToUtf8(request.ExtraFilter);
        if (!request.Title.empty()) dialog.Title = WideToUtf8(request.Title);
        // On a cancel the request's file name and frame index are left as they were.
        if (!dialog.Execute()) return false;
        request.ChosenFrameIndex = dialog.ChosenFrameIndex;
        request.FileName = Utf8ToWide(dialog.FileName());
        return true;
    });
    return true;
}();
}  // namespace

// Nothing refers to this object but the registration above: the
// library's link options ask the linker for this symbol, so that
// linking the library is enough to bring the registration in.
extern "C" const bool twLinkOpenPictureDialog = kRunnerRegistered;

// Has no effect of its own at run time; a reference to this function is enough to link the object
// file, and with it the registration.
void IERegisterOpenDialog() { (void)kRunnerRegistered; }
