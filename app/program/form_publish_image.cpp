#include "app/program/form_publish_image.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "controls/ucsystem.h"
#include "platform/canvas.h"
#include "platform/system_colours.h"
#include "platform/ui/application.h"

namespace {

constexpr int kBottomHeight = 64;
// The window is never narrower than its button row, however small the movie.
constexpr int kMinimumWidth = 260;

uint32_t Rgb(TColor color) { return static_cast<uint32_t>(ColorToRGB(color)) & 0xFFFFFF; }

}  // namespace

void TCaptureFramePanel::Paint() {
    TPagePanel::Paint();
    TBitmap* surface = PaintSurface();
    if (!surface || Frame.Width() <= 0 || Frame.Height() <= 0) return;
    TCanvas canvas(*surface);
    canvas.Draw(std::max(0, (Width() - Frame.Width()) / 2), 0, Frame);
}

void TCaptureProgressBar::SetNote(const WideString& note) {
    note_ = note;
    Invalidate();
}

void TCaptureProgressBar::SetProgress(int done, int expected, double seconds) {
    note_.clear();
    done_ = done;
    expected_ = expected;
    seconds_ = seconds;
    Invalidate();
}

void TCaptureProgressBar::Paint() {
    TBitmap* surface = PaintSurface();
    if (!surface) return;
    TCanvas canvas(*surface);
    const TRect all{0, 0, Width(), Height()};
    canvas.Brush.Style = BS_SOLID;
    canvas.Brush.Color = 0xFFFFFF;
    canvas.Pen.Color = Rgb(SystemColours::clBtnShadow);
    canvas.Rectangle(all);
    if (expected_ > 0) {
        const int filled = static_cast<int>(int64_t(Width() - 2) * std::min(done_, expected_) / expected_);
        canvas.Brush.Color = Rgb(SystemColours::clHighlight);
        canvas.FillRect({1, 1, 1 + filled, Height() - 1});
    }
    canvas.Brush.Style = BS_NULL;
    canvas.Font.Color = Rgb(SystemColours::clBtnText);
    std::u16string text = UcSystem::Utf8ToWide(std::to_string(done_));
    if (!note_.empty()) {
        text = note_;
    } else if (expected_ > 0) {
        text += u" / " + UcSystem::Utf8ToWide(std::to_string(std::max(done_, expected_)));
    } else if (seconds_ > 0) {
        // Without a known end the bar tells how much of the movie is taken.
        text += u" (" + UcSystem::Utf8ToWide(FormatStr("%.1f s", seconds_)) + u")";
    }
    TRect rect = all;
    canvas.DrawText(text, rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

TFormPublishImageWindow::TFormPublishImageWindow(TComponent* owner) : TUcForm(owner) {
    SetVisible(false);
    PanelPlayer = new TCaptureFramePanel(this);
    PanelPlayer->SetParent(this);
    PanelBottom = new TPagePanel(this);
    PanelBottom->SetParent(this);
    ProgressCapture = new TCaptureProgressBar(this);
    ProgressCapture->SetParent(PanelBottom);
    BtnStop = new TUcButton(this);
    BtnStop->SetParent(PanelBottom);
    BtnStop->OnClick = [this](TComponent*) { BtnStopClick(); };
    // Closing the window stops the capture as the button does.
    OnCloseQuery = [this](TComponent*, bool& canClose) {
        if (FCapture.Capturing()) {
            BtnStopClick();
            canClose = false;
        }
    };
    PlayerIdleTimer = new TTimer(this);
    PlayerIdleTimer->SetEnabled(false);
    PlayerIdleTimer->OnTimer = [this](TComponent*) {
        // Until the player has been idle long enough (a clip-art preview may
        // have used it since), never during a capture.
        if (FCapture.Capturing() || CapturePlayerStarting()) return;
        if (TPlayerHarness::EndSharedIfIdle(PlayerIdleMs) || !TPlayerHarness::SharedStarted())
            PlayerIdleTimer->SetEnabled(false);
    };
    FormCreate();
}

void TFormPublishImageWindow::CreateParams(TCreateParams& params) {
    TUcForm::CreateParams(params);
    params.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
}

void TFormPublishImageWindow::FormCreate() {
    FCapture.OnFrame = [this](TFormPublishImage&) { FrameTaken(); };
    // What the capture tells (a cut, a refusal) in the interface's language.
    FCapture.Wording = [](const WideString& english) { return LangText(english); };
    // While the player starts, the movie is measured or an AVI's frames are
    // written, the window still repaints, moves and takes the button's click.
    FCapture.OnWaiting = [this](TFormPublishImage&) {
        const bool writing = FCapture.Writing();
        if (writing) WritingShown();
        Application().ProcessMessages();
        if (writing && OnWritingShown) OnWritingShown(*this);
    };
    LoadLanguage();
    language_ = std::make_unique<TLanguageHook>(TLanguageWindow::PublishImage, [this] { LoadLanguage(); });
    SizeToMovie(320, 240, nullptr);
}

void TFormPublishImageWindow::LoadLanguage() {
    BtnStop->SetCaption(LangText(u"Stop"));
    if (!FCapture.Capturing()) SetCaption(LangText(u"Publish"));
}

void TFormPublishImageWindow::BtnStopClick() {
    FCapture.BtnStopClick();
    BtnStop->SetEnabled(false);
}

void TFormPublishImageWindow::SizeToMovie(int width, int height, TWinControl* centreOn) {
    const int clientWidth = std::max(width, kMinimumWidth);
    PanelPlayer->SetBounds(0, 0, clientWidth, height);
    PanelBottom->SetBounds(0, height, clientWidth, kBottomHeight);
    ProgressCapture->SetBounds(10, 8, clientWidth - 20, 18);
    BtnStop->SetBounds(clientWidth / 2 - 45, 32, 90, 26);
    Handle();
    const int frameWidth = Width() - ClientWidth(), frameHeight = Height() - ClientHeight();
    const int w = clientWidth + frameWidth, h = height + kBottomHeight + frameHeight;
    int left = Left(), top = Top();
    if (centreOn) {
        left = centreOn->Left() + (centreOn->Width() - w) / 2;
        top = centreOn->Top() + (centreOn->Height() - h) / 2;
    }
    SetBounds(left, top, w, h);
}

void TFormPublishImageWindow::FrameTaken() {
    // The writer's thread paints the frames; the window shows the newest
    // it has kept, every few frames.
    if (FCapture.TakeShownFrame(PanelPlayer->Frame, &PanelPlayer->FrameNumber)) PanelPlayer->Invalidate();
    const WideString prefix = FKind == pkGIF ? LangText(u"Publish to GIF image (Frame:")
                                             : LangText(u"Publish to AVI video (Frame:");
    SetCaption(prefix + UcSystem::Utf8ToWide(std::to_string(FCapture.FrameCounter())) + u")");
    // The composition counted the frames to the end, also those for which
    // the stages keep the main timeline waiting.
    ProgressCapture->SetProgress(FCapture.FrameCounter(), FCapture.ExpectedFrames(),
                                 FCapture.FrameCounter() / double(FCapture.FramesPerSecond));
    // The queue is served between frames: the window repaints, moves and
    // takes the Stop button's click.
    Application().ProcessMessages();
    if (OnFrameShown) OnFrameShown(*this);
}

void TFormPublishImageWindow::WritingShown() {
    // The frames are taken: the button now abandons the file being written.
    if (!FWritingShown) {
        FWritingShown = true;
        SetCaption(LangText(u"Writing the AVI video"));
        BtnStop->SetCaption(LangText(u"Cancel"));
        BtnStop->SetEnabled(true);
    }
    ProgressCapture->SetProgress(FCapture.WrittenFrames(), FCapture.FramesToWrite());
}

TPublishImageResult TFormPublishImageWindow::Export(const ProjectRecord& project, const TPublishOptions& options,
                                                    const WideString& outputPath, TWinControl* centreOn) {
    if (FCapture.Capturing()) throw EPublishError("An export is already running: wait until it ends or stop it first.");
    // What an AVI file cannot hold is said in the user's language, found
    // before the movie is composed or while it is captured.
    const auto worded = [](const EAviTooLong& e) {
        return EPublishError(e.Said.Message([](const WideString& english) { return LangText(english); }));
    };
    TCaptureJob job;
    try {
        job = PrepareFormCapture(FCapture, project, options, outputPath);
    } catch (const EAviTooLong& e) {
        throw worded(e);
    }
    FKind = job.Kind;
    SizeToMovie(job.Width, job.Height, centreOn);
    // No frame of the export before, until this one's first.
    PanelPlayer->Frame.SetSize(0, 0);
    PanelPlayer->FrameNumber = 0;
    PanelPlayer->Invalidate();
    ProgressCapture->SetProgress(0, 0);
    // The first capture starts the player, which takes seconds.
    if (!TPlayerHarness::SharedStarted()) ProgressCapture->SetNote(LangText(u"Starting the player"));
    BtnStop->SetEnabled(true);
    BtnStop->SetCaption(LangText(u"Stop"));
    FWritingShown = false;
    SetCaption(LangText(u"Publish"));
    Show();
    Application().ProcessMessages();
    struct TClose {
        TFormPublishImageWindow& window;
        ~TClose() {
            window.SetCaption(LangText(u"Publish"));
            window.Hide();
            window.PlayerIdleTimer->SetInterval(std::clamp(window.PlayerIdleMs / 4, 10, 5'000));
            window.PlayerIdleTimer->SetEnabled(true);
        }
    } close{*this};
    LastResult = {};
    try {
        LastResult = ExportMovieImage(FCapture, job);
    } catch (const EAviTooLong& e) {
        throw worded(e);
    }
    return LastResult;
}
