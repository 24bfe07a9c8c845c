// The capture window: while a GIF or AVI is exported, it shows the frame
// just taken, the progress (the caption counts the frames; the bar weighs
// them against the frames the capture is known to take, or tells the
// seconds of movie taken) and the Stop button. A tool window over its
// owner, made once and reused. The capture itself (TFormPublishImage) runs
// in the user-interface thread; after each frame, and while the player
// starts or the movie is measured, the window serves the message queue, so
// it repaints, moves and takes the Stop button's click while the export
// goes on.
#pragma once

#include <functional>
#include <memory>

#include "app/program/form_main.h"
#include "app/program/languages.h"
#include "app/publish_image.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"
#include "platform/bitmap.h"

// A frame just taken, painted at the panel's top-left corner.
class TCaptureFramePanel : public TPagePanel {
public:
    explicit TCaptureFramePanel(TComponent* owner) : TPagePanel(owner) {}
    TBitmap Frame;
    int FrameNumber = 0;  // of the capture, from 1; 0 before the first

protected:
    void Paint() override;
};

// Frames taken against frames expected, as a bar with its text; with no
// known end, the frames and the seconds of movie they hold.
class TCaptureProgressBar : public TCustomControl {
public:
    explicit TCaptureProgressBar(TComponent* owner) : TCustomControl(owner) {}
    void SetProgress(int done, int expected, double seconds = 0);
    // A text in place of the count until the next SetProgress.
    void SetNote(const WideString& note);
    const WideString& Note() const { return note_; }
    int Done() const { return done_; }
    int Expected() const { return expected_; }

protected:
    void Paint() override;

private:
    int done_ = 0, expected_ = 0;
    double seconds_ = 0;
    WideString note_;
};

class TFormPublishImageWindow : public TUcForm {
public:
    explicit TFormPublishImageWindow(TComponent* owner = nullptr);

    TCaptureFramePanel* PanelPlayer;
    TPagePanel* PanelBottom;
    TCaptureProgressBar* ProgressCapture;
    TUcButton* BtnStop;

    // The capture that fills the window.
    TFormPublishImage& Capture() { return FCapture; }

    // Composes the project to play once, shows the window sized to the
    // movie and centred on the owner window, captures the movie and writes
    // the GIF or AVI file; the window closes when the capture ends, also
    // when it fails (the error is raised after).
    TPublishImageResult Export(const ProjectRecord& project, const TPublishOptions& options,
                               const WideString& outputPath, TWinControl* centreOn);

    // Ends the capture after the frame being taken: the frames written so
    // far are kept, those still waiting for the writer are dropped (before
    // the first, nothing is written, and the old file stays). While
    // an AVI's frames are written, it abandons the file (the button says
    // Cancel then), and the old file stays.
    void BtnStopClick();
    void LoadLanguage();
    // How the last export ended and the frames it took.
    TPublishImageResult LastResult;
    // After each frame is shown and the queue served (tests look in here).
    std::function<void(TFormPublishImageWindow& sender)> OnFrameShown;
    // Now and then while an AVI's frames are written, the progress shown and
    // the queue served.
    std::function<void(TFormPublishImageWindow& sender)> OnWritingShown;
    // The capture player's process and browser end once an export has
    // ended and the player has been idle for this long (EndSharedIfIdle):
    // an export soon after finds it started.
    int PlayerIdleMs = 30'000;
    TTimer* PlayerIdleTimer;

protected:
    // A tool window that stays on top.
    void CreateParams(TCreateParams& params) override;

private:
    void FormCreate();
    void FrameTaken();
    // An AVI's frames being written after the capture: the progress, and
    // the button as the one that abandons the file.
    void WritingShown();
    bool FWritingShown = false;
    void SizeToMovie(int width, int height, TWinControl* centreOn);
    std::unique_ptr<TLanguageHook> language_;
    TFormPublishImage FCapture;
    TPublishKind FKind = pkGIF;
};
