// Publishing: the options the publish dialog edits, the SWF road (compose
// the project into the chosen file and give the HTML code that embeds it)
// and the preparation of the GIF and AVI road, whose frame capture and
// writers stand elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/project.h"
#include "platform/errors.h"

enum TPublishKind : uint8_t { pkSWF, pkGIF, pkAVI };

class EPublishError : public Exception {
    using Exception::Exception;
};

// The most frames a second a capture takes: the capture divides by it.
constexpr int kMaxFrameRate = 100;
// A GIF's frame delays are whole hundredths of a second, and browsers slow
// a delay of 0 or 1 hundredth down to a tenth: above 50 frames a second
// some delays would be 1 and the GIF would play slower than the movie.
constexpr int kGifMaxFrameRate = 50;
// The most frames a second a capture of the kind takes.
int FrameRateLimit(TPublishKind kind);

// What the publish dialog edits. The choices last while the program runs;
// the publish command sets the frame rate to the project's each time before
// showing the dialog.
class TPublishOptions {
public:
    TPublishKind Kind = pkSWF;
    bool LoopForever = true;
    bool BrowseOutputFolder = false;
    // Where the published page loads the web player's script from; empty:
    // its files are copied beside the page ("ruffle/"), which then plays
    // without a network.
    WideString PlayerAddress;

    int FrameRate() const { return frameRate_; }
    // 1..kMaxFrameRate frames per second (a GIF takes at most
    // kGifMaxFrameRate of them: FrameRateLimit).
    void SetFrameRate(int rate);
    int LoopCount() const { return loopCount_; }
    // 0..100.
    void SetLoopCount(int count);
    // The GIF's loop count: 0 (endless) when looping forever.
    int GifLoopCount() const { return LoopForever ? 0 : loopCount_; }

    // The dialog's enabling rules.
    bool FrameRateEnabled() const { return Kind != pkSWF; }
    bool LoopChoiceEnabled() const { return Kind == pkGIF; }
    bool LoopCountEnabled() const { return Kind == pkGIF && !LoopForever; }

private:
    int frameRate_ = 24;
    int loopCount_ = 1;
};

// The save dialog of a kind: its filter (its type in the interface's
// language) and default extension.
struct TPublishSaveDialog {
    WideString Filter;
    WideString DefaultExt;
};
TPublishSaveDialog PublishSaveDialog(TPublishKind kind);

// What a page with the movie says in place of playing it when it is opened
// from the disk: browsers refuse to run the web player's code from "file:".
// The English text; a caller that shows the interface's language passes
// its translation.
constexpr const char16_t* kFilePageNote =
    u"This movie plays when the page comes from a web server (an address that starts with http:// or https://), "
    u"not when the page is opened as a file. To see it here, use \"Open in browser\" on the Publish page.";

// The line that loads the web player, which plays the movies of the page's
// <object> and <embed> elements in current browsers: its settings and its
// script, from "ruffle/ruffle.js" beside the page when playerAddress is
// empty, else from playerAddress. A page opened from the disk loads no
// player and shows fileNote in a paragraph of its own instead.
WideString PlayerScriptLine(const WideString& playerAddress, const WideString& fileNote = kFilePageNote);

// The HTML code that embeds the movie: the player's script line, then the
// object and embed lines, separated by CR LF, the transparent-window lines
// only when transparent. The file name goes into the addresses
// percent-encoded (as UTF-8) and escaped for the attributes.
WideString MakeEmbedHtml(const WideString& fileName, bool transparent, int width, int height,
                         const WideString& playerAddress = u"", const WideString& fileNote = kFilePageNote);

// A whole page around embed code, titled with the movie's name.
WideString MakePageHtml(const WideString& title, const WideString& embedCode);

// Composes the project into path, writes the page "<name>.html" beside it
// (and, with no player address, the player's files into "ruffle/" beside
// that, where those already there with the same bytes stay) and returns
// the embed code naming the file without its folder; what the movie lacks
// of the project goes to warnings. The movie's and the page's names (one
// longer than its folder takes, a folder in their place), a file where
// the player's folder goes, and a file written twice (a movie named
// "*.html" is its own page) or over one the publish reads (ENameClash) are
// refused before the movie is composed. Every
// file is written into a work file and all are moved into place once all
// are written, or none: a failure (a full disk, a file that may not be
// replaced) raises, naming the file and why, and leaves the files as they
// were.
WideString PublishSwf(const ProjectRecord& project, const WideString& path,
                      std::vector<WideString>* warnings = nullptr, const WideString& playerAddress = u"",
                      const WideString& fileNote = kFilePageNote);

// The files a published page "<name>.html" beside the movie at path needs
// (the page first, then the movie and, with no player address, the
// player's files), relative to the movie's folder: what a web server gives
// to show it.
std::vector<std::string> PublishedFiles(const WideString& path, const WideString& playerAddress = u"");

// The composed movie of one capture: a file of its own in the per-user data
// folder ("~capture.swf.<random>.swf"), created exclusively (so that
// captures in two windows or two running programs, or the live preview's
// "preview.swf", never share one) and removed with its last holder. It is
// locked while it is held, so that the file of a capture that was killed,
// which nothing holds any more, is told from one a running program uses.
class TCaptureMovieFile {
public:
    // Removes the stale files of killed captures, then creates the file;
    // raises EPublishError with the reason.
    TCaptureMovieFile();
    ~TCaptureMovieFile();
    TCaptureMovieFile(const TCaptureMovieFile&) = delete;
    TCaptureMovieFile& operator=(const TCaptureMovieFile&) = delete;
    const std::string& Path() const { return path_; }
    // Writes the movie's bytes into the file, in place; raises
    // EPublishError with the reason.
    void Write(const std::vector<uint8_t>& bytes) const;

private:
    std::string path_;
    int handle_ = -1;  // open, and locked, while the file is held
};

// A work file a capture writes beside its target (the GIF image, an AVI's
// frames and its video), wherever the target is: held locked while it is
// written and listed in the per-user data folder, so that the one a killed
// capture left is found and removed (RemoveStaleCaptureFiles). Made right
// after the file (CreateWorkFileBeside's name); it leaves the list when it
// goes, after its writer removed the file or renamed it into place. A path
// with a line break in it is not listed.
class TCaptureWorkFile {
public:
    explicit TCaptureWorkFile(const std::string& path);
    ~TCaptureWorkFile();
    TCaptureWorkFile(const TCaptureWorkFile&) = delete;
    TCaptureWorkFile& operator=(const TCaptureWorkFile&) = delete;

private:
    std::string path_;
    int handle_ = -1;  // open, and locked, while the capture writes the file
};

// Removes what captures that were killed left: the movie files in the
// per-user data folder (named as TCaptureMovieFile names them) and the work
// files beside their targets (listed by TCaptureWorkFile, named as
// CreateWorkFileBeside names them), each only when no process holds it.
// Nothing else is touched, a file another running program holds included.
// The program does it as it starts, and every capture before it makes its
// own.
void RemoveStaleCaptureFiles();

// What the frame capture is handed for a GIF or AVI.
struct TCaptureJob {
    TPublishKind Kind = pkGIF;
    WideString MoviePath;   // the composed movie
    // Holds MoviePath's file while any copy of the job lives; empty for a
    // movie the caller keeps.
    std::shared_ptr<const TCaptureMovieFile> MovieFile;
    WideString OutputPath;  // the chosen file
    int Width = 0;
    int Height = 0;
    int FramesPerSecond = 24;  // the dialog's, not the project's
    int GifLoopCount = 0;
    int StageCount = 0;
    // The seconds for which the preloader and the stages hold the movie's
    // main timeline on a frame, at least (MovieHeldFrames); infinite when a
    // stage stays for good.
    double HeldSeconds = 0;
    // The seconds of the composed movie's main timeline from the frame it
    // loads with to its last, as the project gives them before it is
    // composed (ComposedMovieFrames); 0 when not known.
    double TimelineSeconds = 0;
    // A background movie's scripts can stop, start or send the main
    // timeline anywhere (TimelineDrivingMovies): the movie's frames are
    // known only as it is captured, and the fields above tell nothing.
    bool TimelineDriven = false;
    bool Transparent = false;
    TColor TransparentColor = 0xFFFFFF;
    // What the composed movie lacks of the project, for the user.
    std::vector<WideString> Warnings;
};

// Why a movie of this size cannot be exported as a GIF or AVI, "" when it
// can: the frames are taken from the player, which plays movies of at most
// kPlayerMaxSide pixels each way.
std::string CaptureSizeFault(TPublishKind kind, int width, int height);

// "Cannot write the GIF image "<target>": " (or the AVI video): what a
// failure of a capture's file says first.
std::string CaptureFailureLead(TPublishKind kind, const std::string& target);

// Raises EPublishError naming the target when no file could take its place
// (its folder is missing or takes no files, it is a folder, or its name is
// longer than the folder takes): said before anything is composed or
// played, not after the capture.
void CheckCaptureTarget(TPublishKind kind, const WideString& path);

// What the caller of PrepareCapture is told on the way.
struct TCaptureSteps {
    // The job as the project gives it before anything is composed (every
    // field but the movie's), to refuse it by raising.
    std::function<void(const TCaptureJob& job)> Weigh;
    // The composing's steps (TComposeOptions::OnProgress).
    std::function<void(const std::string& step, int percent)> OnComposing;
};

// Composes the project to play once and stop at its end frame (which sends
// the end-frame marker) without opening its close address, into a movie
// file of the capture's own (MovieFile), and describes the capture job; a
// background movie that drives the main timeline makes it TimelineDriven,
// and is named in its Warnings. A
// size the capture cannot take (CaptureSizeFault), a target that is a file
// the project is made from (ENameClash), a target no file can take the
// place of (CheckCaptureTarget), or a job steps.Weigh refuses, raises before
// anything is composed.
TCaptureJob PrepareCapture(const ProjectRecord& project, const TPublishOptions& options, const WideString& outputPath,
                           const TCaptureSteps& steps = {});

// Opens a folder in the desktop's file manager, without waiting for it.
void OpenFolder(const WideString& folder);
