/*
 * Shows the clip art below the resources folder as a grid of thumbnails, one category at a time,
 * and hands back the file the user picks. Choosing a category lists its files and builds a panel
 * and a preview for each; files_, Panels and Previews run in parallel, and ChosenIndex points into
 * them. Quick pictures load while the grid is built. Slower ones stay pending: a timer polls
 * LoadNextThumbnail, which collects a finished picture from the worker thread and starts the next,
 * so the worker itself touches no controls.
 */
#include "app/program/form_clipart.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/program/dialog_layout.h"
#include "app/app_utils.h"
#include "app/clipart_thumbnails.h"
#include "platform/canvas.h"
#include "platform/system_colours.h"
#include "platform/ui/application.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCell = 120;    // a thumbnail's place in the grid
constexpr int kMargin = 20;   // the grid's distance from the scroll box's corner
constexpr int kThumb = 100;   // a panel's side
constexpr int kChosenBorder = 4;
constexpr TColor kChosenColor = RGBColor(0xFF, 0, 0);

uint32_t Rgb(TColor color) { return static_cast<uint32_t>(ColorToRGB(color)) & 0xFFFFFF; }

fs::path PathOf(const WideString& text) { return fs::path(UcSystem::WideToUtf8(text)); }

// Names in a folder (files or sub-folders), sorted, the queue served after
// each one as a long scan would.
std::vector<WideString> ScanFolder(const WideString& folder, bool folders) {
    std::vector<WideString> names;
    std::error_code error;
    // With an error code instead of exceptions, a folder that is missing or cannot be opened gives
    // an empty list.
    fs::directory_iterator it(PathOf(folder), error), end;
    for (; !error && it != end; it.increment(error)) {
        // Kept apart from error, so that one entry whose kind cannot be told does not end the
        // scan; it counts as a file, since is_directory then gives false.
        std::error_code kindError;
        const bool isFolder = it->is_directory(kindError);
        if (folders != isFolder) continue;
        names.push_back(UcSystem::Utf8ToWide(it->path().filename().string()));
        Application().ProcessMessages();
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// ------------------------------------------------------------ TClipartPanel

TClipartPanel::TClipartPanel(TComponent* owner) : TCustomControl(owner), color_(SystemColours::clBtnFace) {
    HandleMessage(WM_SIZE, [this](TMessage& m, const TMessageHandler& inherited) {
        inherited(m);
        PlaceChildren();
    });
    HandleMessage(CM_CONTROLCHANGE, [this](TMessage& m, const TMessageHandler& inherited) {
        inherited(m);
        PlaceChildren();
    });
}

void TClipartPanel::SetColor(TColor color) {
    if (color_ == color) return;
    color_ = color;
    Invalidate();
}

void TClipartPanel::SetBorderWidth(int width) {
    width = std::max(0, width);
    if (borderWidth_ == width) return;
    borderWidth_ = width;
    PlaceChildren();
    Invalidate();
}

// Works out the room left for the child. A 100 pixel panel with no border has an inset of 2 and 96
// pixels inside; with the chosen border of 4 the inset is 6 and 88 pixels remain. A panel too
// small for its frame gives an empty rectangle, not a negative size.
TRect TClipartPanel::InnerRect() const {
    // One pixel of raised outer bevel, the border, one pixel of lowered
    // inner bevel.
    const int inset = 1 + borderWidth_ + 1;
    return {inset, inset, std::max(inset, Width() - inset), std::max(inset, Height() - inset)};
}

void TClipartPanel::PlaceChildren() {
    const TRect inner = InnerRect();
    for (int i = 0; i < ControlCount(); ++i)
        Controls(i)->SetBounds(inner.Left, inner.Top, inner.Right - inner.Left, inner.Bottom - inner.Top);
}

void TClipartPanel::Paint() {
    TBitmap* surface = PaintSurface();
    if (!surface) return;
    TCanvas canvas(*surface);
    const int w = Width(), h = Height();
    canvas.Brush.Style = BS_SOLID;
    canvas.Brush.Color = Rgb(color_);
    canvas.FillRect({0, 0, w, h});
    auto bevel = [&](int inset, TColor topLeft, TColor bottomRight) {
        const int l = inset, t = inset, r = w - 1 - inset, b = h - 1 - inset;
        if (r <= l || b <= t) return;
        canvas.Pen.Color = Rgb(topLeft);
        canvas.MoveTo(l, b);
        canvas.LineTo(l, t);
        canvas.LineTo(r, t);
        canvas.Pen.Color = Rgb(bottomRight);
        canvas.LineTo(r, b);
        canvas.LineTo(l - 1, b);
    };
    bevel(0, SystemColours::clBtnHighlight, SystemColours::clBtnShadow);
    // The swapped colours make this bevel look lowered. It sits at inset 1 with no border and at 5
    // with a border of 4, just outside InnerRect.
    bevel(1 + borderWidth_, SystemColours::clBtnShadow, SystemColours::clBtnHighlight);
}

// ------------------------------------------------------------ TClipartPreview

TClipartPreview::TClipartPreview(TFormClipart* owner, int height, int width, const WideString& file, int index)
    : TCustomControl(owner), form_(owner), file_(file), index_(index) {
    OnMouseDown = [this](TComponent* sender, TMouseButton button, TShiftState shift, int x, int y) {
        SelectClipart(sender, button, shift, x, y);
    };
    // Height comes before width in this constructor but after it in SetBounds; BuildThumbnails
    // passes the same value for both.
    SetBounds(0, 0, width, height);
    ScaleMode = 2;
    // Files that are quick to show load at once here; the others stay pending for the worker
    // thread, so building the grid does not wait for them.
    if (ClipartThumbnailQuick(file_, width, height)) LoadClipartThumbnail(file_, width, height, picture_);
    else pending_ = true;
}

void TClipartPreview::SetPicture(TBitmap picture) {
    // Cleared even when the picture is empty, so a file that cannot be shown is not tried over and
    // over.
    pending_ = false;
    picture_ = std::move(picture);
    Invalidate();
}

void TClipartPreview::WndProc(TMessage& message) {
    if (message.Msg >= WM_MOUSEMOVE && message.Msg <= WM_MOUSEWHEEL && !HasState(csDesigning)) {
        TShiftState shift = 0;
        if (message.WParam & MK_SHIFT) shift |= ssShift;
        if (message.WParam & MK_CONTROL) shift |= ssCtrl;
        if (message.Msg == WM_LBUTTONDOWN) {
            MouseDown(TMouseButton::mbLeft, shift, LParamX(message.LParam), LParamY(message.LParam));
            message.Result = 0;
            return;
        }
        if (message.Msg == WM_RBUTTONDOWN || message.Msg == WM_RBUTTONUP) {
            // No context menu: the press goes nowhere.
            message.Result = 0;
            return;
        }
    }
    TCustomControl::WndProc(message);
}

void TClipartPreview::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TClipartPreview::SelectClipart(TComponent*, TMouseButton, TShiftState, int, int) {
    if (!form_) return;
    auto& panels = form_->Panels;
    auto& previews = form_->Previews;
    const int chosen = form_->ChosenIndex;
    // The old mark goes before the new one is set, so a click on the thumbnail already chosen
    // leaves it marked. An index of -1 means there is nothing to unmark.
    if (chosen >= 0 && chosen < static_cast<int>(panels.size())) {
        panels[chosen]->SetBorderWidth(0);
        panels[chosen]->SetColor(SystemColours::clBtnFace);
        panels[chosen]->Repaint();
        if (chosen < static_cast<int>(previews.size())) previews[chosen]->Repaint();
    }
    if (index_ >= 0 && index_ < static_cast<int>(panels.size())) {
        panels[index_]->SetBorderWidth(kChosenBorder);
        panels[index_]->SetColor(kChosenColor);
        panels[index_]->Repaint();
    }
    Repaint();
    form_->ChosenIndex = index_;
}

void TClipartPreview::Paint() {
    TBitmap* surface = PaintSurface();
    if (!surface) return;
    TCanvas canvas(*surface);
    const TRect all{0, 0, Width(), Height()};
    if (Blank()) {
        canvas.Brush.Style = BS_SOLID;
        canvas.Brush.Color = 0xFFFFFF;
        canvas.FillRect(all);
        return;
    }
    // The constructor sets ScaleMode to 2, so the picture is stretched to the full rectangle
    // whatever its proportions; one picture thus serves both the marked and the unmarked size.
    if (ScaleMode == 2 || picture_.Width() != Width() || picture_.Height() != Height())
        canvas.StretchDraw(all, picture_);
    else
        canvas.Draw(0, 0, picture_);
}

// ------------------------------------------------------------ TFormClipart

// Makes one thumbnail at a time in a thread of its own: a movie's takes the
// player, whose first start alone takes seconds.
class TFormClipart::TThumbnailMaker {
public:
    ~TThumbnailMaker() {
        // The thread writes to this object's members, so it must end first; destroying a joinable
        // std::thread would also end the program. Destroying the form can therefore wait for a
        // thumbnail in the making.
        if (thread_.joinable()) thread_.join();
    }
    // True from Start until Take has collected the result, so also while a finished picture waits.
    bool Busy() const { return thread_.joinable(); }
    void Start(const WideString& file, int width, int height) {
        // Start may be called only when Busy is false: assigning to a std::thread that is still
        // joinable ends the program. From here until done_ is true, file_ and picture_ belong to
        // the thread.
        file_ = file;
        done_ = false;
        thread_ = std::thread([this, width, height] {
            LoadClipartThumbnail(file_, width, height, picture_);
            // Set last, so that Take cannot see it before the picture is complete.
            done_ = true;
        });
    }
    // The thumbnail made (empty when the file cannot be shown) and its file,
    // once it is there.
    bool Take(WideString& file, TBitmap& picture) {
        if (!thread_.joinable() || !done_) return false;
        thread_.join();
        file = std::move(file_);
        picture = std::move(picture_);
        return true;
    }

private:
    std::thread thread_;
    std::atomic<bool> done_{false};
    WideString file_;
    TBitmap picture_;
};

TFormClipart::TFormClipart(TComponent* owner) : TUcForm(owner), maker_(std::make_unique<TThumbnailMaker>()) {
    SetBounds(200, 150, 560, 455);
    Position = TPosition::poOwnerFormCenter;
    Color = SystemColours::clBtnFace;

    LblFolder = new TUcLabel(this);
    LblFolder->SetBounds(20, 18, 10, 10);
    LblFolder->SetParent(this);
    CmbFolder = new TUcComboBox(this);
    CmbFolder->SetStyle(csDropDownList);
    CmbFolder->SetBounds(120, 14, 300, 24);
    CmbFolder->SetParent(this);
    CmbFolder->OnChange = [this](TComponent*) { CmbFolderChange(); };

    ScrollClipart = new TUcScrollBox(this);
    ScrollClipart->SetBounds(20, 50, 500, 340);
    ScrollClipart->SetParent(this);
    ScrollClipart->Color = SystemColours::clWindow;

    BtnOk = new TUcButton(this);
    BtnOk->SetDefault(true);
    BtnOk->SetBounds(340, 404, 85, 27);
    BtnOk->SetParent(this);
    BtnOk->OnClick = [this](TComponent*) {
        // Only a chosen file is an answer.
        if (ChosenIndex >= 0) ModalResult = mrOk;
    };
    BtnCancel = AddDialogButton(*this, 435, 404, mrCancel);
    BtnCancel->SetBounds(435, 404, 85, 27);
    LblLoading = new TUcLabel(this);
    LblLoading->SetBounds(20, 410, 10, 10);
    LblLoading->SetParent(this);
    LblLoading->SetVisible(false);

    // The movies wait for the player until the browser shows: it opens at
    // once, and a second request meanwhile meets it open.
    loader_ = new TTimer(this);
    loader_->SetEnabled(false);
    loader_->SetInterval(20);
    loader_->OnTimer = [this](TComponent*) {
        // The timer stops itself once the form is hidden or answered, or when nothing is pending
        // or being made.
        if (!Visible() || ModalResult != mrNone || !LoadNextThumbnail()) loader_->SetEnabled(false);
    };
    OnShow = [this](TComponent*) {
        ShowLoading();
        // The first grid is built in the constructor, before the form shows, so its pending
        // thumbnails get started here.
        loader_->SetEnabled(PendingThumbnails() > 0);
    };

    language_ = std::make_unique<TLanguageHook>(TLanguageWindow::Clipart, [this] { LoadLanguage(); });
    FormCreate();
}

TFormClipart::~TFormClipart() { FormDestroy(); }

WideString TFormClipart::ResourcesFolder() { return GetProgramFolder() + u"resources/"; }

WideString TFormClipart::ChosenFile() const {
    if (ChosenIndex < 0 || ChosenIndex >= static_cast<int>(files_.size())) return u"";
    return files_[static_cast<size_t>(ChosenIndex)];
}

void TFormClipart::LoadLanguage() {
    SetCaption(LangText(u"Cliparts"));
    LblFolder->SetCaption(LangText(u"Select Category") + u":");
    // The list follows its label, however long the label is in this
    // language, and keeps its right edge.
    const int right = CmbFolder->Left() + CmbFolder->Width();
    // With the label at 20 and 130 wide, the list starts at 20 + 130 + 8 = 158 and is 420 - 158 =
    // 262 wide; a short label leaves it at 120.
    const int left = std::max(120, LblFolder->Left() + LblFolder->Width() + 8);
    CmbFolder->SetBounds(left, CmbFolder->Top(), right - left, CmbFolder->Height());
    BtnOk->SetCaption(LangText(u"Ok"));
    BtnCancel->SetCaption(LangText(u"Cancel"));
    ShowLoading();
    // The categories in this language; their folders keep their names.
    const int chosen = CmbFolder->ItemIndex();
    // Translates from the folder names, not from the texts shown, so another change of language
    // still finds the right key. The selection is set again afterwards, so it does not depend on
    // surviving the replaced items.
    for (int i = 0; i < CmbFolder->Items().Count() && i < static_cast<int>(categories_.size()); ++i)
        CmbFolder->Items().Put(i, LangText(categories_[static_cast<size_t>(i)]));
    if (chosen >= 0) CmbFolder->SetItemIndex(chosen);
    // Buttons as wide as their captions in this language.
    FitDialogButtons(*this);
}

void TFormClipart::FormCreate() {
    LoadLanguage();
    // A width of 500 gives 500 / 120 = 4 columns. BuildThumbnails divides by this, so it must not
    // be 0.
    Columns = std::max(1, ScrollClipart->Width() / kCell);
    ChosenIndex = -1;
    FreeThumbnails();
    files_.clear();
    ListCategories();
    CmbFolder->Items().Clear();
    for (const WideString& name : categories_) CmbFolder->Items().Add(LangText(name));
    if (categories_.empty()) return;
    CmbFolder->SetItemIndex(0);
    if (ListCategoryFiles(categories_.front()) > 0) {
        BuildThumbnails();
        ChosenIndex = 0;
    }
    ShowLoading();
}

void TFormClipart::FormDestroy() {
    FreeThumbnails();
    categories_.clear();
    files_.clear();
}

int TFormClipart::PendingThumbnails() const {
    return static_cast<int>(std::count_if(Previews.begin(), Previews.end(), [](TClipartPreview* p) { return p->Pending(); }));
}

bool TFormClipart::LoadNextThumbnail() {
    WideString file;
    TBitmap picture;
    // The preview is found by file name, not by position, because the grid may have been rebuilt
    // for another category since the thread started.
    if (maker_->Take(file, picture)) {
        // (Made for a category since left, it waits for the next visit.)
        const auto made = std::find_if(Previews.begin(), Previews.end(),
                                       [&](TClipartPreview* p) { return p->Pending() && p->File() == file; });
        if (made != Previews.end()) (*made)->SetPicture(std::move(picture));
        ShowLoading();
    }
    // One thread at a time: true keeps the timer running until Take gets its picture.
    if (maker_->Busy()) return true;
    const auto next = std::find_if(Previews.begin(), Previews.end(), [](TClipartPreview* p) { return p->Pending(); });
    if (next == Previews.end()) return false;
    maker_->Start((*next)->File(), (*next)->Width(), (*next)->Height());
    return true;
}

void TFormClipart::ShowLoading() {
    if (!LblLoading) return;
    const int waiting = PendingThumbnails();
    const int total = static_cast<int>(Previews.size());
    ScrollClipart->SetCursor(waiting > 0 ? crHourGlass : crDefault);
    for (TClipartPreview* preview : Previews) preview->SetCursor(preview->Pending() ? crHourGlass : crDefault);
    LblLoading->SetVisible(waiting > 0);
    if (waiting == 0) return;
    // With 12 files and 5 pending the numbers are 12 - 5 + 1 = 8 and 12, as the one in the making
    // counts as current. Each pass fills the first %d left, so a translation must keep the current
    // number before the total.
    WideString text = LangText(u"Loading the clip art: %d of %d...");
    for (const int value : {total - waiting + 1, total})
        if (const size_t at = text.find(u"%d"); at != WideString::npos)
            text.replace(at, 2, UcSystem::Utf8ToWide(std::to_string(value)));
    LblLoading->SetCaption(text);
}

void TFormClipart::FreeThumbnails() {
    // A panel owns nothing; the form owns panels and thumbnails alike.
    for (TClipartPreview* preview : Previews) preview->Free();
    for (TClipartPanel* panel : Panels) panel->Free();
    // The pointers now lead nowhere, and PendingThumbnails and ShowLoading would follow them.
    // ChosenIndex is not reset here; a caller that goes on must do so.
    Previews.clear();
    Panels.clear();
}

void TFormClipart::CmbFolderChange() {
    FreeThumbnails();
    files_.clear();
    ChosenIndex = -1;
    const int index = CmbFolder->ItemIndex();
    if (index < 0 || index >= static_cast<int>(categories_.size())) return;
    if (ListCategoryFiles(categories_[static_cast<size_t>(index)]) > 0) {
        BuildThumbnails();
        ChosenIndex = 0;
    }
    ScrollClipart->SetScrollPosition(SB_VERT, 0);
    ShowLoading();
    // The timer may have stopped when the last category was finished. Before the form shows,
    // OnShow starts it instead.
    if (Visible() && PendingThumbnails() > 0) loader_->SetEnabled(true);
}

int TFormClipart::ListCategories() {
    categories_ = ScanFolder(ResourcesFolder(), true);
    return static_cast<int>(categories_.size());
}

int TFormClipart::ListCategoryFiles(const WideString& category) {
    files_.clear();
    // A category is one folder below "resources/", never a way out of it.
    if (category.empty() || category == u"." || category == u".." || category.find(u'/') != WideString::npos)
        return 0;
    const WideString folder = ResourcesFolder() + category + u"/";
    for (const WideString& name : ScanFolder(folder, false)) files_.push_back(folder + name);
    return static_cast<int>(files_.size());
}

// Expects files_ filled, Columns above 0 and no thumbnails left from before, as it appends to
// Panels and Previews.
void TFormClipart::BuildThumbnails() {
    ScrollClipart->SetScrollPosition(SB_VERT, 0);
    ScrollClipart->SetScrollPosition(SB_HORZ, 0);
    for (size_t i = 0; i < files_.size(); ++i) {
        const int n = static_cast<int>(i);
        auto* panel = new TClipartPanel(this);
        // Index 5 in 4 columns goes to column 1, row 1, so to 120 + 20 = 140 both ways; 100 pixel
        // panels in 120 pixel cells leave gaps of 20.
        panel->SetBounds((n % Columns) * kCell + kMargin, (n / Columns) * kCell + kMargin, kThumb, kThumb);
        panel->SetBorderWidth(0);
        panel->SetColor(SystemColours::clBtnFace);
        panel->SetParent(ScrollClipart);
        Panels.push_back(panel);
        // SelectClipart later uses n as its index, so it must equal the position in Panels and
        // files_.
        auto* preview = new TClipartPreview(this, kThumb, kThumb, files_[i], n);
        preview->SetParent(panel);
        const TRect inner = panel->InnerRect();
        preview->SetBounds(inner.Left, inner.Top, inner.Right - inner.Left, inner.Bottom - inner.Top);
        Previews.push_back(preview);
        Application().ProcessMessages();
    }
    if (!Panels.empty()) {
        // Marks the first file as chosen; the callers set ChosenIndex to 0 to match.
        Panels.front()->SetBorderWidth(kChosenBorder);
        Panels.front()->SetColor(kChosenColor);
    }
    ScrollClipart->UpdateScrollBars();
}

bool TFormClipart::Execute(WideString& file) {
    // Reset before showing, as the timer would stop at its first tick on an old result.
    ModalResult = mrNone;
    const int result = ShowModal();
    loader_->SetEnabled(false);
    if (result != mrOk) return false;
    const WideString chosen = ChosenFile();
    if (chosen.empty()) return false;
    file = chosen;
    return true;
}
