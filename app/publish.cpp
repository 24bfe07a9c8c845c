#include "app/publish.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/app_utils.h"
#include "app/composer.h"
#include "app/wording.h"
#include "app/written_files.h"
#include "platform/file_batch.h"
#include "platform/paths.h"
#include "platform/player/player_harness.h"
#include "platform/stream.h"
#include "platform/system_errors.h"
#include "platform/web_player.h"

extern char** environ;

namespace {

// Any host that serves these paths will do.
const char16_t* const kPlayerCabinet = u"https://download.tamblewick.org/pub/shockwave/cabs/flash/swflash.cab#version=8,0,0,0";
const char16_t* const kPlayerDownloadPage = u"https://www.tamblewick.org/go/getflashplayer";

WideString FileNameOnly(const WideString& path) {
    size_t cut = path.find_last_of(u"/\\");
    return cut == WideString::npos ? path : path.substr(cut + 1);
}

// A file name as a relative address: its UTF-8 bytes, every one outside the
// unreserved characters percent-encoded, so that a space, '#', '?', '%' or a
// quote stays part of the name instead of ending the path or the attribute.
WideString UrlEncodedName(const WideString& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : UcSystem::WideToUtf8(name)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            encoded += char(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return UcSystem::Utf8ToWide(encoded);
}

// Text as a JavaScript string literal inside a <script> element: quotes and
// backslashes escaped, and '<' too, so that no "</script>" ends the element.
WideString JsString(const WideString& text) {
    static const char16_t kHex[] = u"0123456789abcdef";
    WideString literal = u"\"";
    for (char16_t c : text) {
        if (c == u'"' || c == u'\\' || c == u'<' || c == u'>' || c == u'&' || c < 0x20 || c == 0x2028 || c == 0x2029) {
            literal += u"\\u";
            for (int shift = 12; shift >= 0; shift -= 4) literal += kHex[(c >> shift) & 15];
        } else {
            literal += c;
        }
    }
    return literal + u"\"";
}

}  // namespace

int FrameRateLimit(TPublishKind kind) { return kind == pkGIF ? kGifMaxFrameRate : kMaxFrameRate; }

void TPublishOptions::SetFrameRate(int rate) { frameRate_ = std::clamp(rate, 1, kMaxFrameRate); }
void TPublishOptions::SetLoopCount(int count) { loopCount_ = std::clamp(count, 0, 100); }

TPublishSaveDialog PublishSaveDialog(TPublishKind kind) {
    switch (kind) {
    case pkGIF: return {AppText(u"GIF image (*.gif)") + u"|*.gif", u"gif"};
    case pkAVI: return {AppText(u"AVI video (*.avi)") + u"|*.avi", u"avi"};
    default: return {AppText(u"Flash movie (*.swf)") + u"|*.swf", u"swf"};
    }
}

WideString PlayerScriptLine(const WideString& playerAddress, const WideString& fileNote) {
    const WideString source = playerAddress.empty() ? WideString(u"ruffle/ruffle.js") : playerAddress;
    // The movie starts by itself, as it did in the plugin; its sound waits
    // for the visitor's click where the browser wants one. From the disk
    // the browser would refuse the player's code with a message of the
    // player's own: the page says what to do instead.
    return u"<p class=\"tamblewick-file-note\" hidden>" + XmlEscape(fileNote) +
           u"</p><script>if (location.protocol === \"file:\") { document.currentScript.previousElementSibling.hidden = "
           u"false; } else { window.RufflePlayer = window.RufflePlayer || {}; window.RufflePlayer.config = "
           u"{ autoplay: \"on\", unmuteOverlay: \"visible\", splashScreen: false }; var player = "
           u"document.createElement(\"script\"); player.src = " +
           JsString(source) + u"; document.currentScript.after(player); }</script>";
}

WideString MakeEmbedHtml(const WideString& fileName, bool transparent, int width, int height,
                         const WideString& playerAddress, const WideString& fileNote) {
    const WideString f = XmlEscape(UrlEncodedName(fileName)), w = UcSystem::Utf8ToWide(std::to_string(width)),
                     h = UcSystem::Utf8ToWide(std::to_string(height));
    std::vector<WideString> lines;
    lines.push_back(PlayerScriptLine(playerAddress, fileNote));
    lines.push_back(u"<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" codebase=\"" +
                    WideString(kPlayerCabinet) + u"\" width=\"" + w + u"\" height=\"" + h + u"\">");
    lines.push_back(u"  <param name=\"movie\" value=\"" + f + u"\" />");
    lines.push_back(u"  <param name=\"quality\" value=\"high\" />");
    if (transparent) lines.push_back(u"  <param name=\"wmode\" value=\"transparent\">");
    lines.push_back(u"     <embed src=\"" + f + u"\"");
    lines.push_back(u"      quality=\"high\"");
    lines.push_back(u"      type=\"application/x-shockwave-flash\"");
    if (transparent) lines.push_back(u"      WMODE=\"transparent\"");
    lines.push_back(u"      width=\"" + w + u"\"");
    lines.push_back(u"      height=\"" + h + u"\"");
    lines.push_back(u"      pluginspage=\"" + WideString(kPlayerDownloadPage) + u"\" />");
    lines.push_back(u"</object>");
    WideString html;
    for (size_t i = 0; i < lines.size(); ++i) html += (i ? u"\r\n" : u"") + lines[i];
    return html;
}

WideString MakePageHtml(const WideString& title, const WideString& embedCode) {
    return u"<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>" + XmlEscape(title) +
           u"</title>\r\n</head>\r\n<body>\r\n" + embedCode + u"\r\n</body>\r\n</html>\r\n";
}

WideString PublishSwf(const ProjectRecord& project, const WideString& path, std::vector<WideString>* warnings,
                      const WideString& playerAddress, const WideString& fileNote) {
    namespace fs = std::filesystem;
    const fs::path movie(UcSystem::WideToUtf8(path));
    const WideString address = WideTrim(playerAddress);
    const WideString code =
        MakeEmbedHtml(FileNameOnly(path), project.BgKind == bkTransparent, project.Width, project.Height, address, fileNote);
    // Every file goes into a work file first and all are moved into place
    // together: a full disk or any other failure leaves the user's old
    // files as they were.
    std::vector<WideString> found;
    bool madeFolder = false;
    const fs::path target = movie.parent_path() / "ruffle";
    const fs::path page = fs::path(movie).replace_extension(".html");
    // A folder that takes no files, a folder where the movie or its page
    // goes, a name longer than the folder takes, or a file where the
    // player's folder goes, is said before the movie is composed. What is
    // found only as the files are written (a full disk) is found before
    // the first is put in place.
    // The player's files are copied beside the page from the program's
    // folder of them, when there is one.
    const std::string player = address.empty() ? WebPlayerFolder() : std::string();
    std::vector<fs::path> sources;
    if (!player.empty()) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(player, error))
            if (entry.is_regular_file() && entry.path().extension() != ".map") sources.push_back(entry.path());
        if (error)
            throw EPublishError("Cannot read the web player's folder \"" + player + "\": " + SystemErrorText(error));
    }
    // No file written over another of the publish, or over one it reads: a
    // movie named "*.html" would be its own page. A player's file copied
    // onto itself (a page published beside the program's own player) is
    // left as it is.
    const std::vector<TWrittenFile> pair = {{movie.string(), u"the movie"}, {page.string(), u"the movie's page"}};
    std::vector<TWrittenFile> written = pair;
    std::vector<std::string> players;
    for (const fs::path& source : sources) {
        written.push_back({(target / source.filename()).string(), u"the web player's file"});
        players.push_back(source.string());
    }
    CheckWrittenFiles(written, ProjectKeptFiles(project));
    CheckWrittenFiles(pair, players);
    for (const fs::path& file : {movie, page}) CheckFileCanBeMade(file.string());
    const auto folderFault = [&target](const std::error_code& error) {
        return EPublishError("Cannot make the folder \"" + target.string() + "\" for the web player's files: " +
                             SystemErrorText(error));
    };
    if (address.empty()) {
        std::error_code error;
        if (fs::exists(fs::symlink_status(target, error)) && !fs::is_directory(target, error))
            throw folderFault(std::make_error_code(std::errc::file_exists));
    }
    try {
        TFileBatch files;
        TComposeOptions compose;
        compose.OnWarning = [&found](const WideString& w) { found.push_back(w); };
        files.WriteNamed(movie.string(), [&](const std::string& work) {
            ComposeMovie(project, UcSystem::Utf8ToWide(work), compose);
        });
        if (address.empty()) {
            // The page plays where it is put, with no network: the player's
            // files lie beside it (those already there are left alone).
            if (player.empty()) {
                found.push_back(u"The web player's files (ruffle.js) were not found: the page plays once they are "
                                u"in \"" + UcSystem::Utf8ToWide(target.string()) +
                                u"\", or once the player's address is set in the publish options.");
            } else {
                std::error_code error;
                madeFolder = !fs::is_directory(target, error);
                fs::create_directories(target, error);
                if (error) throw folderFault(error);
                for (const fs::path& source : sources)
                    files.Copy(source.string(), (target / source.filename()).string());
            }
        }
        const std::string html = UcSystem::WideToUtf8(MakePageHtml(UcSystem::Utf8ToWide(movie.stem().string()), code));
        files.Write(page.string(), [&html](TStream& file) { file.WriteBuffer(html.data(), static_cast<int64_t>(html.size())); });
        files.Commit();
    } catch (...) {
        std::error_code ignored;
        if (madeFolder) fs::remove(target, ignored);  // only when it is empty
        throw;
    }
    if (warnings != nullptr) warnings->insert(warnings->end(), found.begin(), found.end());
    return code;
}

std::vector<std::string> PublishedFiles(const WideString& path, const WideString& playerAddress) {
    namespace fs = std::filesystem;
    const fs::path movie(UcSystem::WideToUtf8(path));
    std::vector<std::string> names = {fs::path(movie.filename()).replace_extension(".html").string(),
                                      movie.filename().string()};
    if (WideTrim(playerAddress).empty()) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(movie.parent_path() / "ruffle", error))
            if (entry.is_regular_file()) names.push_back("ruffle/" + entry.path().filename().string());
    }
    return names;
}

namespace {

constexpr const char* kCaptureMovieStem = "capture.swf";

// Whether a name is one TCaptureMovieFile gives its files:
// "~capture.swf.<12 hexadecimal digits>.swf".
bool IsCaptureMovieName(const std::string& name) {
    const std::string lead = std::string("~") + kCaptureMovieStem + ".", tail = ".swf";
    if (name.size() != lead.size() + 12 + tail.size() || name.rfind(lead, 0) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    return std::all_of(name.begin() + long(lead.size()), name.end() - long(tail.size()),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// The folder, open and locked: exclusively while stale files are removed,
// shared while a file is made and locked, so that no file is taken for
// stale between its making and its lock.
class TFolderLock {
public:
    TFolderLock(const std::string& folder, int how)
        : handle_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        locked_ = handle_ >= 0 && flock(handle_, how) == 0;
    }
    ~TFolderLock() {
        if (handle_ >= 0) close(handle_);
    }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;
    bool Locked() const { return locked_; }
    int Handle() const { return handle_; }

private:
    int handle_;
    bool locked_ = false;
};

void RemoveStaleCaptureFilesIn(const std::string& folder) {
    // Another program making its file meanwhile: the next time.
    TFolderLock lock(folder, LOCK_EX | LOCK_NB);
    if (!lock.Locked()) return;
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (IsCaptureMovieName(entry.path().filename().string())) names.push_back(entry.path().filename().string());
    for (const std::string& name : names) {
        const int file = openat(lock.Handle(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0) continue;
        struct stat status {};
        // A lock nobody holds: the capture that made it was killed.
        if (fstat(file, &status) == 0 && S_ISREG(status.st_mode) && flock(file, LOCK_EX | LOCK_NB) == 0)
            unlinkat(lock.Handle(), name.c_str(), 0);
        close(file);
    }
}

}  // namespace

namespace {

// The list of the capture work files being written, one path a line, in
// the per-user data folder; opened and locked while it is read or changed.
class TWorkFileList {
public:
    // Made only for a file to list: none is made to be read.
    explicit TWorkFileList(bool make) {
        const std::string folder = UcSystem::WideToUtf8(GetProgramDataFolder());
        try {
            if (make) ForceDirectories(folder);
        } catch (const Exception&) {
            return;
        }
        handle_ = open((folder + "capture work files").c_str(), O_RDWR | O_CLOEXEC | (make ? O_CREAT : 0), 0600);
        if (handle_ >= 0 && flock(handle_, LOCK_EX) != 0) {
            close(handle_);
            handle_ = -1;
        }
    }
    ~TWorkFileList() {
        if (handle_ >= 0) close(handle_);
    }
    TWorkFileList(const TWorkFileList&) = delete;
    TWorkFileList& operator=(const TWorkFileList&) = delete;
    bool Open() const { return handle_ >= 0; }
    std::vector<std::string> Read() const {
        std::string text;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = pread(handle_, buffer, sizeof buffer, at);
            if (n <= 0) break;
            text.append(buffer, size_t(n));
            at += n;
        }
        std::vector<std::string> paths;
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            if (end > start) paths.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return paths;
    }
    void Write(const std::vector<std::string>& paths) const {
        std::string text;
        for (const std::string& path : paths) text += path + "\n";
        if (ftruncate(handle_, 0) != 0) return;
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = pwrite(handle_, text.data() + done, text.size() - done, off_t(done));
            if (n <= 0 && errno != EINTR) return;
            if (n > 0) done += size_t(n);
        }
    }

private:
    int handle_ = -1;
};

// Whether a file name is one CreateWorkFileBeside gives a capture's work
// file: "~<target's name>.<12 hexadecimal digits>.gif" (or ".frames",
// ".avi").
bool IsCaptureWorkName(const std::string& name) {
    if (name.size() < 2 || name[0] != '~') return false;
    for (const char* suffix : {".gif", ".frames", ".avi"}) {
        const size_t tail = std::strlen(suffix);
        if (name.size() < 1 + 13 + tail || name.compare(name.size() - tail, tail, suffix) != 0) continue;
        const size_t digits = name.size() - tail - 12;
        if (name[digits - 1] != '.') continue;
        if (std::all_of(name.begin() + long(digits), name.end() - long(tail),
                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
            return true;
    }
    return false;
}

void RemoveStaleCaptureWorkFiles() {
    TWorkFileList list(false);
    if (!list.Open()) return;
    std::vector<std::string> kept;
    for (const std::string& path : list.Read()) {
        if (!IsCaptureWorkName(std::filesystem::path(path).filename().string())) continue;
        const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0) {
            // Gone, or not to be read now (kept for the next time).
            if (errno != ENOENT) kept.push_back(path);
            continue;
        }
        struct stat status {};
        if (fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
            // A lock nobody holds: the capture that wrote it was killed.
            if (flock(file, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
            else kept.push_back(path);
        }
        close(file);
    }
    list.Write(kept);
}

}  // namespace

TCaptureWorkFile::TCaptureWorkFile(const std::string& path) {
    if (path.empty() || path.find('\n') != std::string::npos) return;
    handle_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle_ < 0 || flock(handle_, LOCK_EX | LOCK_NB) != 0) return;
    TWorkFileList list(true);
    if (!list.Open()) return;
    std::vector<std::string> paths = list.Read();
    paths.push_back(path);
    list.Write(paths);
    path_ = path;
}

TCaptureWorkFile::~TCaptureWorkFile() {
    if (!path_.empty()) {
        TWorkFileList list(false);
        if (list.Open()) {
            std::vector<std::string> paths = list.Read();
            paths.erase(std::remove(paths.begin(), paths.end(), path_), paths.end());
            list.Write(paths);
        }
    }
    if (handle_ >= 0) close(handle_);
}

void RemoveStaleCaptureFiles() {
    RemoveStaleCaptureFilesIn(UcSystem::WideToUtf8(GetProgramDataFolder()));
    RemoveStaleCaptureWorkFiles();
}

TCaptureMovieFile::TCaptureMovieFile() {
    const std::string folder = UcSystem::WideToUtf8(GetProgramDataFolder());
    try {
        ForceDirectories(folder);
        RemoveStaleCaptureFilesIn(folder);
        TFolderLock making(folder, LOCK_SH);
        path_ = CreateWorkFileBeside(folder + kCaptureMovieStem, ".swf");
        handle_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (handle_ < 0 || flock(handle_, LOCK_EX | LOCK_NB) != 0)
            throw EFOpenError(FormatStr("Cannot open file \"%s\". %s", path_.c_str(), SystemErrorText(errno).c_str()));
    } catch (const Exception& e) {
        if (handle_ >= 0) close(handle_);
        if (!path_.empty()) DeleteFileIfExists(path_);
        throw EPublishError(std::string("Cannot make the movie to capture: ") + e.what());
    }
}

TCaptureMovieFile::~TCaptureMovieFile() {
    try {
        DeleteFileIfExists(path_);
    } catch (const Exception&) {
        // A file that cannot be removed is left behind; nothing else is touched.
    }
    // Unlocked only once it is gone.
    close(handle_);
}

void TCaptureMovieFile::Write(const std::vector<uint8_t>& bytes) const {
    // In place: the lock stays with the file the player reads.
    int error = ftruncate(handle_, 0) == 0 ? 0 : errno;
    for (size_t done = 0; error == 0 && done < bytes.size();) {
        const ssize_t n = pwrite(handle_, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n > 0) done += size_t(n);
        else if (n == 0) error = ENOSPC;
        else if (errno != EINTR) error = errno;
    }
    if (error != 0)
        throw EPublishError("Cannot write the movie to capture \"" + path_ + "\": " + SystemErrorText(error));
}

std::string CaptureSizeFault(TPublishKind kind, int width, int height) {
    if (width <= kPlayerMaxSide && height <= kPlayerMaxSide) return {};
    return FormatStr("%s is taken from the player, which plays movies of at most %d x %d pixels: this movie is %d x %d "
                     "pixels.",
                     kind == pkAVI ? "An AVI video" : "A GIF image", kPlayerMaxSide, kPlayerMaxSide, width, height);
}

std::string CaptureFailureLead(TPublishKind kind, const std::string& target) {
    return (kind == pkAVI ? "Cannot write the AVI video \"" : "Cannot write the GIF image \"") + target + "\": ";
}

void CheckCaptureTarget(TPublishKind kind, const WideString& path) {
    const std::string target = UcSystem::WideToUtf8(path);
    try {
        CheckFileCanBeMade(target);
    } catch (const EStreamError& e) {
        // The lead names the target already.
        std::string reason = e.what();
        const std::string named = "Cannot create file \"" + target + "\". ";
        if (reason.rfind(named, 0) == 0) reason.erase(0, named.size());
        throw EPublishError(CaptureFailureLead(kind, target) + reason);
    }
}

TCaptureJob PrepareCapture(const ProjectRecord& project, const TPublishOptions& options, const WideString& outputPath,
                           const TCaptureSteps& steps) {
    if (const std::string fault = CaptureSizeFault(options.Kind, project.Width, project.Height); !fault.empty())
        throw EPublishError(fault);
    CheckWrittenFiles({{UcSystem::WideToUtf8(outputPath), options.Kind == pkAVI ? u"the AVI video" : u"the GIF image"}},
                      ProjectKeptFiles(project));
    CheckCaptureTarget(options.Kind, outputPath);
    // Played once: the movie stops at its end frame instead of looping. A
    // capture only takes pictures: the close address, which the end frame
    // would open, stays shut.
    ProjectRecord once = project;
    once.LoopLimited = true;
    once.LoopCount = 1;
    once.CloseUrlOn = false;
    TCaptureJob job;
    job.Kind = options.Kind;
    job.OutputPath = outputPath;
    job.Width = project.Width;
    job.Height = project.Height;
    job.FramesPerSecond = std::min(options.FrameRate(), FrameRateLimit(options.Kind));
    job.GifLoopCount = options.GifLoopCount();
    job.StageCount = static_cast<int>(project.Stages.size());
    job.HeldSeconds = MovieHeldFrames(once) / once.FrameRate;
    job.TimelineSeconds = double(ComposedMovieFrames(once) - 1) / once.FrameRate;
    for (const size_t i : TimelineDrivingMovies(once)) {
        job.TimelineDriven = true;
        job.Warnings.push_back(AppText(u"The background movie %s, \"%s\", has scripts that move the movie's own "
                                       u"timeline: how long the movie runs was not known before it was captured.",
                                       {UcSystem::Utf8ToWide(std::to_string(i + 1)), once.Pictures[i]->FileName}));
    }
    job.Transparent = project.BgKind == bkTransparent;
    job.TransparentColor = 0xFFFFFF;
    // What the project tells of the capture is weighed before the work of
    // composing.
    if (steps.Weigh) steps.Weigh(job);

    job.MovieFile = std::make_shared<const TCaptureMovieFile>();
    job.MoviePath = UcSystem::Utf8ToWide(job.MovieFile->Path());
    TComposeOptions compose;
    compose.EndFrameCommand = kEndFrameCommand;
    compose.OnProgress = steps.OnComposing;
    compose.OnWarning = [&job](const WideString& w) { job.Warnings.push_back(w); };
    job.MovieFile->Write(ComposeMovieBytes(once, compose));
    return job;
}

void OpenFolder(const WideString& folder) {
    std::string path = UcSystem::WideToUtf8(folder);
    char program[] = "xdg-open";
    char* argv[] = {program, path.data(), nullptr};
    pid_t child;
    if (int error = posix_spawnp(&child, program, nullptr, nullptr, argv, environ); error != 0)
        throw EOSError("Cannot open the folder \"" + path + "\": xdg-open cannot be started", error);
    // The file manager runs on by itself; only xdg-open's own process is reaped.
    waitpid(child, nullptr, 0);
}
