// Frame capture and GIF/AVI export: a composed movie is played in the
// capture window's player and photographed frame by frame; the frames
// become an animated GIF (each frame reduced to its own palette, with the
// loop count, the delay and, for a transparent background, white as the
// transparent colour) or an AVI (through TAviWriter, one palette for the
// whole stream).
//
// Each frame goes to a work file beside the target as it is taken (the GIF
// itself, or the AVI writer's frame file; each export makes its own with a
// fresh name, so exports into one folder never share one), so memory
// holds one frame however long the capture. Before the player starts, the
// work file is created (a folder that cannot be written, or a folder in the
// target's place, is known at once); the frames the movie is known to run
// at least (ProjectedFrames) are weighed against the most an AVI file can
// hold, and as a movie's scripts may run it longer than that weight can
// see, every frame the capture takes is counted against them too: it stops,
// saying so, once the file can take no frame more and the movie goes on;
// the free disk space is weighed against what the file will need for the
// frames the movie is known to run at least (its own timeline, and the
// time its preloader and stages hold it; an AVI's frame is of a known size, so
// before the player plays anything; a GIF's frames are weighed by what
// those taken really took, after the first and then now and then), and once
// the capture has ended, against the AVI's exact size. A movie with stages
// runs for as long as their scripts say: when the disk may not hold an AVI
// of the longest capture, the movie is played through without pictures
// first (MeasureFrames), so that one the disk cannot hold is refused before
// the first frame. A disk that fills up
// beyond that fails the work file's writes, which end the export the same
// way. The target is replaced only when the file is whole. Otherwise the
// movie is never played through beforehand: its stages' scripts decide how
// long it runs, and the capture goes on until the movie says it has ended.
//
// The player never runs by itself: before each frame is taken its clock is
// stepped, at most one of the movie's frames at a time, to that frame's
// time at the capture's rate, so the frames taken depend only on the movie
// and the rate, never on how fast the machine is. The capture knows the
// movie has reached its end by an
// FSCommand that the movie sends in its last frame (the capture composition
// adds it); a movie without stages is captured for 500 frames, whether it
// reaches its end frame before them or not; the user may
// stop at any frame, and also while the player starts (which calls the
// start off: its processes end before the capture returns) or the movie is
// measured (then nothing is written); and every capture has a cap on frames
// and on time.
// Headless: the window's caption, progress and Stop button are a text, an
// event and a call.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/avi_writer.h"
#include "app/composer.h"
#include "app/publish.h"
#include "app/flash_player.h"
#include "controls/ucsystem.h"
#include "pictures/gif_frame_helpers.h"
#include "platform/bitmap.h"
#include "platform/colour.h"

struct TPublishImageResult;
class TFrameWriterThread;

// An AVI whose frames pass what an AVI file can hold (TAviWriter::
// MostFrames): refused before the player starts when the frames the movie
// runs at least pass it, and otherwise during the capture, the moment its
// frames reach it and the movie goes on.
struct TAviTooLong {
    std::string Target;  // the AVI file
    // The frames the movie runs at least; during the capture, those taken.
    int64_t Frames = 0;
    int64_t Most = 0;  // the most frames the file holds
    int Width = 0;
    int Height = 0;
    uint64_t Bytes = 0;  // the most bytes an AVI file holds
    bool Taken = false;  // during the capture
    // What the user is told, in the words wording gives for its English
    // text ("%s" standing for each value in turn); English without.
    std::string Message(const std::function<WideString(const WideString&)>& wording = {}) const;
};
class EAviTooLong : public EPublishError {
public:
    explicit EAviTooLong(TAviTooLong said) : EPublishError(said.Message()), Said(std::move(said)) {}
    TAviTooLong Said;
};

// Frames a movie without stages is captured for.
constexpr int kNoStageFrameLimit = 500;

// Why a capture ended.
enum class TCaptureEnd {
    EndOfMovie,   // the movie's last frame was captured
    NoStageLimit, // a movie without stages reached 500 frames
    Stopped,      // the user stopped it
    FrameCap,     // MaxFrames reached before the movie's end
    TimeCap,      // MaxSeconds passed before the movie's end
};

// A movie a cap of the capture cuts short: refused before the player
// starts when the frames the movie runs at least pass the frame cap, and
// otherwise said, naming the file, once the file holds the frames taken up
// to a cap (the frame or the time cap) while the movie went on, and always
// for a movie without stages, which has no end to wait for and is captured
// for its 500 frames.
struct TCaptureCut {
    TPublishKind Kind = pkGIF;
    std::string Target;
    TCaptureEnd Cap = TCaptureEnd::FrameCap;  // FrameCap, TimeCap or NoStageLimit
    // Refused: the frames the movie runs at least; else those taken.
    int64_t Frames = 0;
    int FramesPerSecond = 1;
    int64_t MaxFrames = 0;
    double MaxSeconds = 0;
    bool Refused = false;
    // What the user is told, in the words wording gives for its English
    // text ("%s" standing for each value in turn); English without.
    std::string Message(const std::function<WideString(const WideString&)>& wording = {}) const;
};

// The delay of a GIF's frame (numbered from 1) at a capture rate, in the
// centiseconds the format counts: whole centiseconds that add up, frame by
// frame, to the movie's own time within half of one (3, 3, 4, 3, 3, 4 ...
// at 30 frames per second), where one rounded delay for every frame would
// play the movie faster or slower.
int GifFrameDelay(int frame, int framesPerSecond);

// Where a capture's time went, in seconds: the player's work (stepping the
// movie and taking its pictures, with their way here), decoding and
// painting the pictures, the GIF's or AVI's own work on each frame (in
// the writer's thread, beside the player's), and an AVI's writing after
// the last frame.
struct TCaptureTimes {
    double Player = 0;
    double Decode = 0;
    double Encode = 0;
    double Finish = 0;
};

class TFormPublishImage {
public:
    TFormPublishImage();
    ~TFormPublishImage();
    TFormPublishImage(const TFormPublishImage&) = delete;
    TFormPublishImage& operator=(const TFormPublishImage&) = delete;

    // ---- the job, set before CaptureMovie
    TPublishKind OutputKind = pkGIF;
    WideString MoviePath;
    int FrameWidth = 0;   // the movie's size in pixels
    int FrameHeight = 0;
    int FramesPerSecond = 12;  // 1..100
    int GifLoopCount = 0;      // 0: forever
    int StageCount = 0;
    bool Transparent = false;
    TColor TransparentColor = 0xFFFFFF;
    // The target: each frame is written to the GIF, or added to the AVI
    // writer, as it is taken.
    TGIFFrameWriter* Gif = nullptr;
    TAviWriter* Avi = nullptr;

    // Caps that hold whatever the movie does; the frames taken are kept, and
    // the cut is said (TCaptureCut). A movie known to run longer than
    // MaxFrames is refused before the player starts.
    int MaxFrames = 20'000;
    // The bound on an AVI's RIFF size that ExportMovieImage gives its
    // writer: the format's own, less in tests.
    uint64_t AviMaxRiffSize = 0xFFFFFFFFu;
    double MaxSeconds = 3600;
    // The bytes free for the work files in a folder; the file system's own
    // count when not set.
    std::function<uint64_t(const std::string& folder)> FreeDiskSpace;
    // The words for an English text of what ExportMovieImage tells (a cut,
    // a refusal), "%s" standing for its values; English when not set.
    std::function<WideString(const WideString&)> Wording;

    // ---- while it runs
    // After every frame taken (the caption says which); a handler may call
    // BtnStopClick, or start another export, which is refused.
    std::function<void(TFormPublishImage& sender)> OnFrame;
    // While the capture's movie is composed (PrepareFormCapture): its steps.
    std::function<void(const std::string& step, int percent)> OnComposing;
    // While no frame is taken (the player starting, the movie played
    // through to measure it), every few hundredths of a second: a window
    // serves its queue here, so that a Stop is heard. A Stop before the
    // first frame ends the export with none, and nothing is written.
    std::function<void(TFormPublishImage& sender)> OnWaiting;
    int FrameCounter() const { return FFrameCounter; }
    // While frames are taken, and while an AVI's frames are written after.
    bool Capturing() const { return FCapturing || FWriting; }
    // While ExportMovieImage writes an AVI's frames after its capture
    // ended: a thread of its own writes them, and OnWaiting is called
    // meanwhile with the frames written of those to write. A Stop now
    // abandons the file: the old one stays, and no work file is left.
    bool Writing() const { return FWriting; }
    int WrittenFrames() const { return FWritten; }
    int FramesToWrite() const { return FToWrite; }
    // In the writer's thread, before it writes frame `frame` (from 1) of
    // the capture (tests hold the writer here).
    std::function<void(int frame)> OnWriterFrame;
    // "Publish to GIF image (Frame:12)" while a GIF is captured; "Publish" else.
    WideString Caption() const { return FCaption; }
    // Ends the capture after the frame being taken: the frames taken but
    // not yet written are dropped, the one being written is finished; or
    // abandons an AVI's writing (Writing). May be called from any thread.
    void BtnStopClick() { FStopFlag = true; }
    // The picture of a frame taken since the last call, as the writer
    // painted it (24 bits, the movie's size), for a window to show; false
    // when none is newer. The first call asks for one: the writer keeps a
    // copy only when one is asked for, so that it is every few frames at
    // most, and nothing when no window shows them.
    bool TakeShownFrame(TBitmap& picture, int* number = nullptr);

    // Plays the job's movie and takes frames until a stop rule holds. Raises
    // when the movie cannot be loaded or played, a frame cannot be written,
    // an AVI's frames reach what the file holds before the movie's end
    // (EAviTooLong, before the frame past it is asked of the player), or a
    // capture already runs anywhere in the process.
    TCaptureEnd CaptureMovie();

    TMyShockwaveFlash& FlashPlayerImage() { return FPlayer; }

    // The frames the capture will take: 500 (within MaxFrames) for a movie
    // without stages; 0, unknown, for one with stages, which ends when it
    // says so.
    int ExpectedFrames() const { return FExpectedFrames; }
    // Plays the job's movie through without pictures, as the capture will
    // play it, and returns the frames the capture will take: up to the one
    // in which the movie says it has ended, MaxFrames (or upTo, when given
    // and fewer) when it does not within them; 0 when it was stopped.
    // ExportMovieImage asks it only when the disk may not hold an AVI of the
    // longest capture, and no further than one frame past what the AVI
    // holds.
    int MeasureFrames(int upTo = 0);
    // Of the last capture (ExportMovieImage adds an AVI's writing).
    const TCaptureTimes& Times() const { return FTimes; }

private:
    // Takes the next frames, at most count, in one request to the player;
    // returns whether the capture ends with one of them.
    std::optional<TCaptureEnd> TakeFrames(int count, const std::function<std::optional<TCaptureEnd>()>& ended);
    void CheckJob() const;
    // False when a Stop came while the player started.
    bool LoadMovie();

    TMyShockwaveFlash FPlayer;
    int FFrameCounter = 0;
    int FExpectedFrames = 0;
    double FMovieClock = 0;  // ms of movie time the player has been stepped since the load
    double FSecondsPerFrame = 0;  // what a frame of the last request took; 0 before the first
    std::atomic<bool> FStopFlag{false};
    // After the first frame and every so many, once the frames so far are
    // written, before OnFrame: ExportMovieImage's check of the room the rest
    // of the file needs; raising ends the capture.
    std::function<void()> FAfterFrame;
    TFrameWriterThread* FWriter = nullptr;  // while CaptureMovie runs
    int64_t FMostFrames = 0;  // that the AVI takes, while CaptureMovie runs
    std::string FTarget;      // the file ExportMovieImage writes, for messages
    // The frame kept for TakeShownFrame, filled by the writer's thread.
    std::mutex FShownLock;
    TBitmap FShown;
    int FShownNumber = 0;  // 0: none waiting
    std::atomic<bool> FShowWanted{false};
    TCaptureTimes FTimes;
    friend TPublishImageResult ExportMovieImage(TFormPublishImage& form, const TCaptureJob& job);
    friend bool WriteAviBeside(TFormPublishImage& form, TAviWriter& writer, int frames);
    bool FCapturing = false;
    std::atomic<bool> FWriting{false};
    std::atomic<int> FWritten{0};
    int FToWrite = 0;
    bool FEndSeen = false;
    WideString FCaption = u"Publish";
};

// What an export did.
struct TPublishImageResult {
    TCaptureEnd End = TCaptureEnd::EndOfMovie;
    int Frames = 0;
    // What the captured movie lacks of the project, for the user, and the
    // cut a cap made, last.
    std::vector<WideString> Warnings;
};

// The frames a capture asks of the player in its next request, from what a
// frame of the last one took (0: none yet): as many as take a small part
// of a second, from 1 to 8, so that a Stop, which waits for the request
// under way, is heard soon however busy the machine.
int FramesForNextRequest(double secondsPerFrame);

// The frames a capture of the job takes at the least, the weight an AVI
// and the disk are judged by before the player starts: 500 without stages;
// else those up to the movie's last frame, which comes after its main
// timeline's own frames (as the composed movie's header states them, or
// for a job whose movie is not composed yet, TimelineSeconds) and those for
// which its preloader and stages hold it on one (HeldSeconds), the
// capture's first frame showing the movie one period after the frame it
// loads with. Within maxFrames. One frame for a job whose background movie
// drives its main timeline (TimelineDriven): its scripts may end it at once.
int64_t ProjectedFrames(const TCaptureJob& job, int maxFrames);

// Refuses (EPublishError, TCaptureCut) a job whose movie is known to run
// past the form's frame cap (ProjectedFrames, of the composed movie or of
// the one its project gives). A movie a stage keeps for good, or whose
// background movie drives its main timeline, has no end to know: it is
// captured to its end, a cap or a Stop.
void RefuseBeyondFrameCap(const TFormPublishImage& form, const TCaptureJob& job);

// Refuses (EAviTooLong) an AVI job whose movie is known to run past what an
// AVI file of its size holds (TAviWriter::MostFrames, within the form's
// AviMaxRiffSize): ProjectedFrames, of the composed movie or of the one its
// project gives. Said as ExportMovieImage says it when it finds it there.
void RefuseBeyondAvi(const TFormPublishImage& form, const TCaptureJob& job);

// PrepareCapture for the form: the job is refused by what an AVI file holds
// (RefuseBeyondAvi) and by the form's frame cap (RefuseBeyondFrameCap)
// before anything is composed, and the composing's steps are told to
// form.OnComposing. Every export of a project takes it.
TCaptureJob PrepareFormCapture(TFormPublishImage& form, const ProjectRecord& project, const TPublishOptions& options,
                               const WideString& outputPath);

// Captures the job's movie with the form and writes the GIF or AVI file;
// the old file is kept when anything fails, or when the export is stopped
// before its first frame or while an AVI's frames are written (End Stopped,
// no frames).
TPublishImageResult ExportMovieImage(TFormPublishImage& form, const TCaptureJob& job);

// Whether the shared player is being started for a capture, in a thread of
// its own (a Stop meanwhile calls the start off, and it has ended when the
// capture returns): whoever would end the player waits for it otherwise.
bool CapturePlayerStarting();

// The publish command's GIF and AVI road: the project composed to play
// once with the end-frame command (PrepareCapture), then captured and
// written as above.
TPublishImageResult PublishProjectImage(TFormPublishImage& form, const ProjectRecord& project,
                                        const TPublishOptions& options, const WideString& outputPath);
