// The image library's input/output unit and the player meet only here, so
// that the dialogs above need neither.
#include "app/clipart_thumbnails.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/app_utils.h"
#include "app/flash_player.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/xdg.h"

namespace fs = std::filesystem;

namespace {

fs::path PathOf(const WideString& text) { return fs::path(UcSystem::WideToUtf8(text)); }

fs::path CacheFolder() { return fs::path(XdgCacheHome()) / "Orvu Software/Tamblewick/clipart"; }

// A picture file into a 24-bit toolkit bitmap of its own size.
bool ReadPicture(const fs::path& path, TBitmap& picture) {
    TIEBitmap bitmap;
    TVidurErIO io;
    io.SetAttachedIEBitmap(&bitmap);
    io.LoadFromFile(path.string());
    // A load can fail by AbortFlag or by exception; the flag and an empty size give false here,
    // while exceptions pass to the callers, which catch them.
    if (io.AbortFlag || bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0) return false;
    if (bitmap.GetPixelFormat() != ie24RGB) bitmap.ConvertToPixelFormat(ie24RGB);
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    picture = TBitmap();
    picture.SetPixelFormat(TPixelFormat::pf24bit);
    picture.SetSize(width, height);
    // See-through parts over white, as the player shows a movie.
    TIEBitmap* alpha = bitmap.GetHasAlphaChannel() ? bitmap.GetAlphaChannel() : nullptr;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* from = bitmap.GetScanline(y);  // blue, green, red
        // A copy, so that the blend leaves the source bitmap's pixels alone. Three bytes a pixel
        // rely on the conversion to ie24RGB above.
        std::vector<uint8_t> row(from, from + size_t(width) * 3);
        if (alpha) {
            const uint8_t* a = alpha->GetScanline(y);
            for (int32_t x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    uint8_t& v = row[size_t(x) * 3 + size_t(c)];
                    // Alpha 0 gives white, 255 keeps the colour, and the 127 rounds to the
                    // nearest: a value of 100 at alpha 128 becomes (12800 + 32385 + 127) / 255 =
                    // 177.
                    v = uint8_t((v * a[x] + 255 * (255 - a[x]) + 127) / 255);
                }
        }
        std::memcpy(picture.ScanLine(y), row.data(), row.size());
    }
    return true;
}

// Written beside and renamed, so that a cache file is whole or missing.
void WritePicture(const fs::path& path, const TBitmap& picture) {
    // A folder, save or rename that fails is not reported, as the cache only saves time: the
    // caller already has its frame, and a later call can play the file again.
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return;
    TIEBitmap bitmap;
    bitmap.CopyFromTBitmap(picture);
    TVidurErIO io;
    io.SetAttachedIEBitmap(&bitmap);
    const fs::path partial = path.string() + ".part.png";
    try {
        io.SaveToFile(partial.string());
    } catch (const std::exception&) {
        fs::remove(partial, error);
        return;
    }
    if (io.AbortFlag) {
        fs::remove(partial, error);
        return;
    }
    fs::rename(partial, path, error);
}

}  // namespace

// An empty name means that the file's size or time could not be read. Width and height are part of
// the key, so one file has a cache picture of its own for each frame size asked for.
std::string ClipartFrameCacheFile(const WideString& file, int width, int height) {
    const fs::path path = PathOf(file);
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return {};
    const auto time = fs::last_write_time(path, error);
    if (error) return {};
    // The path, the size and the time of the file and the frame's size, so
    // that a changed file is played again.
    const std::string key = fs::absolute(path, error).string() + "|" + std::to_string(size) + "|" +
                            std::to_string(time.time_since_epoch().count()) + "|" + std::to_string(width) + "x" +
                            std::to_string(height);
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.png", static_cast<unsigned long long>(hash));
    return (CacheFolder() / name).string();
}

// Takes the picture from the cache, or plays the file and stores the result there. When it returns
// false, frame is empty.
bool PlayerFirstFrame(const WideString& file, int width, int height, TBitmap& frame) {
    frame = TBitmap();
    const std::string cached = ClipartFrameCacheFile(file, width, height);
    if (cached.empty()) return false;
    std::error_code error;
    if (fs::exists(cached, error)) {
        try {
            // A cached picture counts only when it reads and has the size asked for; otherwise the
            // file is played and the cache picture written anew.
            if (ReadPicture(cached, frame) && frame.Width() == width && frame.Height() == height) return true;
        } catch (const std::exception&) {
        }
        frame = TBitmap();
    }
    try {
        TShockwaveFlash player;
        player.Width = width;
        player.Height = height;
        player.ScaleMode = smExactFit;
        player.ReportFSCommands = false;
        player.SetMovie(file);
        // The player makes a movie of nearly any bytes; a stage of no size
        // or no frames is no clip art.
        const TPlayerMovieInfo& info = player.MovieInfo();
        if (!(info.width > 0 && info.height > 0 && info.numFrames > 0)) {
            player.SetMovie(u" ");
            frame = TBitmap();
            return false;
        }
        // Play and one Advance come before the painting, so the picture shows the movie after a
        // single step, at the size and exact fit set above.
        player.Play();
        player.Advance();
        frame.SetPixelFormat(TPixelFormat::pf24bit);
        frame.SetSize(width, height);
        PaintFlashToCanvas(&player, frame);
        player.SetMovie(u" ");
    } catch (const std::exception&) {
        // No player here, or a movie it cannot play.
        frame = TBitmap();
        return false;
    }
    WritePicture(cached, frame);
    return true;
}

// Returned by reference, so that a caller can put another source in place of the player; the
// functions below look it up at each call. With an empty one, movies get no thumbnail.
TSwfFrameSource& ClipartSwfFrameSource() {
    static TSwfFrameSource source = PlayerFirstFrame;
    return source;
}

TSwfFrameQuick& ClipartSwfFrameQuick() {
    static TSwfFrameQuick quick = [](const WideString& file, int width, int height) {
        using TFrameFunction = bool (*)(const WideString&, int, int, TBitmap&);
        // target gives null unless the source holds a plain function of exactly this type. A
        // source other than PlayerFirstFrame counts as quick, since the cache looked up below is
        // the player's.
        const TFrameFunction* player = ClipartSwfFrameSource().target<TFrameFunction>();
        if (!player || *player != PlayerFirstFrame) return true;
        const std::string cached = ClipartFrameCacheFile(file, width, height);
        std::error_code error;
        // No cache name counts as quick too: PlayerFirstFrame then returns false before it starts
        // a player.
        return cached.empty() || fs::exists(cached, error);
    };
    return quick;
}

// True for media other than SWF, whose pictures are read without a player, and when no quick check
// is set.
bool ClipartThumbnailQuick(const WideString& file, int width, int height) {
    if (GetMediaKind(file) != mkSwf) return true;
    const TSwfFrameQuick& quick = ClipartSwfFrameQuick();
    return !quick || quick(file, width, height);
}

bool LoadClipartThumbnail(const WideString& file, int width, int height, TBitmap& picture) {
    picture = TBitmap();
    if (file.empty() || width <= 0 || height <= 0) return false;
    if (GetMediaKind(file) == mkSwf) {
        const TSwfFrameSource& source = ClipartSwfFrameSource();
        // A source that says true but leaves the picture empty counts as failed, and the picture
        // is emptied again after a failure.
        if (source && source(file, width, height, picture) && !picture.Empty()) return true;
        picture = TBitmap();
        return false;
    }
    TBitmap full;
    try {
        if (!ReadPicture(PathOf(file), full)) return false;
    } catch (const std::exception&) {
        return false;
    }
    // Exact fit: the whole picture stretched to the whole thumbnail,
    // smoothed where it shrinks.
    TIEBitmap source;
    source.CopyFromTBitmap(full);
    picture.SetPixelFormat(TPixelFormat::pf24bit);
    picture.SetSize(width, height);
    // One smaller side is enough: 100 x 50 into 80 x 80 shrinks in width though it grows in
    // height, and is smoothed.
    const bool shrinks = full.Width() > width || full.Height() > height;
    source.DrawToTBitmap(picture, 0, 0, width, height, 0, 0, full.Width(), full.Height(), 255,
                         shrinks ? rfTriangle : rfNone, 0);
    return true;
}
