// Loading of the multi-image view: a folder of pictures made by ImageMagick
// loaded in the background (good ones as reduced copies of their colours,
// damaged ones with the failure placeholder), the window thread free
// between thumbnails, closing the view while loading, frames of multi-frame
// files and of a video, the loaders' pool and cancelling, and the
// multi-image input/output component.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "imaging/core/ie_mview.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_mview_loader.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/file_formats_scope.h"
#include "imaging/io/tests/pump_messages.h"
#include "imaging/io/ie_vidurer_mio.h"
#include "platform/ui/application.h"
#include "platform/ui/control.h"
#include "platform/stream.h"
#include "platform/testing/blank_pictures.h"
#include "platform/testing/peak_memory.h"
#include "platform/work_budget.h"

namespace fs = std::filesystem;
using namespace imaging_test;

namespace {

struct TColorPair {
    TRGB Left, Right;
};

// Picture i: its left half one colour, its right half another.
TColorPair PictureColors(int i) {
    return {TRGB{static_cast<uint8_t>((i * 53) % 200 + 40), static_cast<uint8_t>((i * 97) % 200 + 40),
                 static_cast<uint8_t>((i * 31) % 200 + 40)},
            TRGB{static_cast<uint8_t>(255 - (i * 53) % 200), static_cast<uint8_t>(255 - (i * 29) % 200),
                 static_cast<uint8_t>((i * 71) % 200 + 20)}};
}

std::string Hex(TRGB c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
    return text;
}

TRGB PixelAt(TIEBitmap& bitmap, int32_t x, int32_t y) {
    if (bitmap.GetPixelFormat() == ie24RGB) {
        const uint8_t* p = bitmap.GetPixelTRGBPtr(x, y);
        return TRGB{p[0], p[1], p[2]};
    }
    TIEBitmap copy;
    copy.Assign(bitmap);
    if (copy.GetPixelFormat() != ie24RGB) copy.ConvertToPixelFormat(ie24RGB);
    const uint8_t* p = copy.GetPixelTRGBPtr(x, y);
    return TRGB{p[0], p[1], p[2]};
}

bool Near(TRGB a, TRGB b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string Text(TRGB c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// The threads of this process now.
int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// A window that tells of the message WM_USER + 1.
class TNotingForm : public TCustomControl {
public:
    TNotingForm() : TCustomControl(nullptr) {}
    std::function<void()> OnMessage;

protected:
    void WndProc(TMessage& message) override {
        if (message.Msg == WM_USER + 1) {
            if (OnMessage) OnMessage();
            return;
        }
        TCustomControl::WndProc(message);
    }
};

// A view in a window of its own.
struct TWindowedMView {
    std::unique_ptr<TNotingForm> form = std::make_unique<TNotingForm>();
    TVidurErMView* view = new TVidurErMView(form.get());
    TWindowedMView(int32_t width, int32_t height) {
        IEInitIOUnit();
        form->SetBounds(0, 0, width + 20, height + 20);
        form->Handle();
        view->SetBorderStyle(bsNone);
        view->SetBounds(0, 0, width, height);
        view->SetParent(form.get());
    }
    TIEThumbLoader& Loader() { return dynamic_cast<TIEThumbLoader&>(*view->Loader()); }
    int32_t Loaded() {
        int32_t n = 0;
        for (int32_t i = 0; i < view->EntryCount(); ++i) n += view->EntryHasPicture(i) ? 1 : 0;
        return n;
    }
    void Paint() {
        view->Invalidate();
        Application().ProcessMessages();
    }
    // What the window shows, saved as a picture to look at.
    void SaveShown(const fs::path& file) {
        auto& surface = view->NativeWindow()->Surface();
        TIEBitmap shown;
        shown.Allocate(surface.Width(), surface.Height(), ie24RGB);
        for (int32_t y = 0; y < surface.Height(); ++y) {
            const uint8_t* from = surface.ScanLine(y);
            uint8_t* to = shown.GetScanline(y);
            for (int32_t x = 0; x < surface.Width(); ++x) std::copy(from + 4 * x, from + 4 * x + 3, to + 3 * x);
        }
        fs::create_directories(file.parent_path());
        TVidurErIO io;
        io.SetAttachedIEBitmap(&shown);
        io.SaveToFile(file.string());
    }
};


// 200 pictures in eight formats and many sizes, and six damaged files.
struct TFolder {
    fs::path Dir;
    std::vector<fs::path> Files;
    std::vector<bool> Damaged;
    std::vector<TColorPair> Colors;
};

// Made once for the build and shared by the processes that run these tests:
// made under a name of this process's own, then renamed into place whole, so
// a process running beside it never sees half a folder.
const TFolder& MixedFolder() {
    static TFolder folder = [] {
        TFolder f;
        const char* formats[] = {"png", "jpg", "gif", "bmp", "tif", "pcx", "tga", "ppm"};
        // One converter for all 200 pictures: each is written as soon as
        // its two halves are joined, then dropped from the list. A process
        // a picture took half a minute on a loaded machine.
        std::string script = "convert -quality 95";
        std::vector<std::string> names;
        const int count = 200;
        for (int i = 0; i < count; ++i) {
            const TColorPair colors = PictureColors(i);
            const int w = 20 + (i * 37) % 300, h = 16 + (i * 23) % 220;
            const std::string name = "pic" + std::to_string(1000 + i) + "." + formats[i % 8];
            script += " \\\n  -size " + std::to_string(w / 2) + "x" + std::to_string(h) + " xc:'" + Hex(colors.Left) +
                      "' -size " + std::to_string(w - w / 2) + "x" + std::to_string(h) + " xc:'" + Hex(colors.Right) +
                      "' +append " + (i + 1 < count ? "-write " + name + " +delete" : name);
            names.push_back(name);
            f.Colors.push_back(colors);
        }
        script += "\n";
        f.Dir = fs::path(TW_FIXTURE_DIR) / ("mview_mixed_" + std::to_string(std::hash<std::string>{}(script)));
        if (!fs::exists(f.Dir / "made")) {
            const fs::path own = FixtureFolder("mview_mixed_" + std::to_string(getpid()));
            std::ofstream(own / "make.sh") << script;
            RunChecked("cd " + ShellQuoted(own) + " && sh make.sh");
            // Damaged: garbage under a picture's name, a file cut short
            // inside its header, an empty file.
            const std::string garbage(300, 'x');
            WriteBytes(own / "bad0.jpg", garbage.data(), garbage.size());
            auto cut = [&](int from, const std::string& name, size_t keep) {
                std::vector<uint8_t> bytes = ReadBytes(own / names[static_cast<size_t>(from)]);
                bytes.resize(std::min(bytes.size(), keep));
                WriteBytes(own / name, bytes.data(), bytes.size());
            };
            cut(0, "bad1.png", 30);
            cut(2, "bad2.gif", 12);
            cut(3, "bad3.bmp", 20);
            WriteBytes(own / "bad4.png", "", 0);
            WriteBytes(own / "bad5.tif", "II*\0\xff\xff\xff\x7f", 8);
            WriteBytes(own / "made", "", 0);
            // Another process may have put its folder in place meanwhile:
            // the same pictures, so either serves.
            std::error_code error;
            fs::rename(own, f.Dir, error);
            if (error) fs::remove_all(own);
        }
        for (const std::string& name : names) {
            f.Files.push_back(f.Dir / name);
            f.Damaged.push_back(false);
        }
        const char* damaged[] = {"bad0.jpg", "bad1.png", "bad2.gif", "bad3.bmp", "bad4.png", "bad5.tif"};
        // Among the good ones, not all at the end.
        const size_t at[] = {7, 40, 81, 122, 163, 203};
        for (size_t k = 0; k < 6; ++k) {
            const auto where = static_cast<std::ptrdiff_t>(at[k]);
            f.Files.insert(f.Files.begin() + where, f.Dir / damaged[k]);
            f.Damaged.insert(f.Damaged.begin() + where, true);
            f.Colors.insert(f.Colors.begin() + where, TColorPair{});
        }
        return f;
    }();
    return folder;
}

void FillWithFiles(TVidurErMView& view, const TFolder& folder) {
    view.LockPaint();
    for (size_t i = 0; i < folder.Files.size(); ++i) {
        const int32_t index = view.AppendEntry();
        view.SetEntryFileName(index, folder.Files[i].string());
    }
    view.UnlockPaint();
}

// The tests over the folder: the folder, and views of it with ietThumb
// cells in as many columns as fit.
class MViewFolder : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TOOL("convert");
        folder_ = &MixedFolder();
        ASSERT_FALSE(HasFailure());
    }
    std::unique_ptr<TWindowedMView> View(int32_t width, int32_t height, int32_t thumbSize = 100) {
        auto w = std::make_unique<TWindowedMView>(width, height);
        w->view->StoreType = ietThumb;
        w->view->SetThumbWidth(thumbSize);
        w->view->SetThumbHeight(thumbSize);
        w->view->SetGridWidth(-1);
        FillWithFiles(*w->view, *folder_);
        return w;
    }
    const TFolder& Folder() const { return *folder_; }

private:
    const TFolder* folder_ = nullptr;
};

}  // namespace

// Check 1: every good picture of the folder arrives as a thumbnail of its
// own colours, every damaged one as the placeholder; the window thread
// handles its messages between thumbnails.
TEST_F(MViewFolder, ToolsFolderOfMixedPicturesLoadsInTheBackground) {
    const TFolder& folder = Folder();
    // Big enough to show every cell at once.
    auto window = View(1500, 1100, 64);
    TWindowedMView& w = *window;
    TVidurErMView& view = *w.view;
    ASSERT_EQ(view.EntryCount(), 206);

    // A message of the test's own goes to the form on every turn of the
    // loop; its handler notes how many thumbnails have arrived.
    std::set<int32_t> seenBetween;
    w.form->OnMessage = [&] { seenBetween.insert(w.Loaded()); };
    w.Paint();
    ASSERT_TRUE(PumpUntil([&] {
        Application().PostMessage(w.form->Handle(), WM_USER + 1);
        w.Paint();
        return w.Loaded() == view.EntryCount();
    }));
    w.form->OnMessage = nullptr;
    w.Paint();
    w.SaveShown(fs::path(TW_ARTIFACT_DIR) / "mview_mixed_folder.png");
    // Thumbnails came in steps with the window thread running between: it
    // saw loads under way, not only none and all. How many steps it sees
    // depends on how the machine shares its cores, so only a few are asked.
    const auto underWay = std::count_if(seenBetween.begin(), seenBetween.end(),
                                        [&](int32_t n) { return n > 0 && n < view.EntryCount(); });
    EXPECT_GE(underWay, 2) << seenBetween.size() << " counts seen";
    EXPECT_GE(w.Loader().StartedCount(), 200);
    EXPECT_LE(w.Loader().PeakRunning(), view.ThreadPoolSize);

    TIEBitmap placeholder;
    for (int32_t i = 0; i < view.EntryCount(); ++i) {
        SCOPED_TRACE(folder.Files[static_cast<size_t>(i)].filename().string());
        const bool damaged = folder.Damaged[static_cast<size_t>(i)];
        EXPECT_EQ(view.EntryCorrupted(i), damaged);
        TIEBitmap* stored = view.GetEntryBitmap(i);
        ASSERT_NE(stored, nullptr);
        TIEBitmap thumb;
        thumb.Assign(*stored);
        view.ReleaseEntryBitmap(stored, false);
        if (damaged) {
            // The view's placeholder, fitted into the cell as it stores it.
            TIEBitmap drawn;
            view.DrawWrongImage(drawn, i);
            std::unique_ptr<TIEBitmap> fitted = IEMViewReduce(drawn, 64, 64);
            TIEBitmap& expected = fitted ? *fitted : drawn;
            ASSERT_EQ(thumb.GetWidth(), expected.GetWidth());
            ASSERT_EQ(thumb.GetHeight(), expected.GetHeight());
            int32_t differing = 0;
            for (int32_t y = 0; y < thumb.GetHeight(); ++y)
                for (int32_t x = 0; x < thumb.GetWidth(); ++x)
                    differing += Near(PixelAt(thumb, x, y), PixelAt(expected, x, y), 16) ? 0 : 1;
            EXPECT_LE(differing, thumb.GetWidth() * thumb.GetHeight() / 50);
            continue;
        }
        // Fitted into the cell, keeping its aspect ratio.
        EXPECT_TRUE(thumb.GetWidth() == 64 || thumb.GetHeight() == 64) << thumb.GetWidth() << "x" << thumb.GetHeight();
        EXPECT_LE(thumb.GetWidth(), 64);
        EXPECT_LE(thumb.GetHeight(), 64);
        const TColorPair& c = folder.Colors[static_cast<size_t>(i)];
        const int32_t y = thumb.GetHeight() / 2;
        const TRGB left = PixelAt(thumb, thumb.GetWidth() / 5, y), right = PixelAt(thumb, thumb.GetWidth() * 4 / 5, y);
        // GIF, PCX and the like quantise; JPEG blurs a little.
        EXPECT_TRUE(Near(left, c.Left, 24)) << Text(left) << " for " << Text(c.Left);
        EXPECT_TRUE(Near(right, c.Right, 24)) << Text(right) << " for " << Text(c.Right);
        // The source size is recorded with the entry.
        EXPECT_GT(view.GetEntryOriginalWidth(i), 0);
    }
}

// Closing the view while its pictures load ends the loader threads (and
// frees everything: the sanitizer's leak check runs at exit).
TEST_F(MViewFolder, ToolsClosingWhileLoadingEndsTheThreads) {
    const int before = ThreadCount();
    for (int round = 0; round < 3; ++round) {
        auto w = View(1500, 1100, 64);
        w->Paint();
        // Round 0 closes before any picture arrives, the others midway.
        if (round > 0) {
            ASSERT_TRUE(PumpUntil([&] { return w->Loaded() >= 10 * round; }));
        }
        EXPECT_LT(w->Loaded(), w->view->EntryCount());
        w.reset();
        Application().ProcessMessages();
        EXPECT_EQ(ThreadCount(), before) << "round " << round;
    }
}

// A small view: loads of cells scrolled away are cancelled, never more than
// ThreadPoolSize run, and the cells scrolled back to load again.
TEST_F(MViewFolder, ToolsScrollingCancelsLoadsOutOfSight) {
    auto window = View(300, 150);
    TWindowedMView& w = *window;
    TVidurErMView& view = *w.view;
    view.ThreadPoolSize = 2;
    for (int32_t y = 0; y < view.ExtentY(); y += 104) {
        view.SetViewY(y);
        w.Paint();
        Application().ProcessMessages();
    }
    EXPECT_LE(w.Loader().PeakRunning(), 2);
    EXPECT_LT(w.Loaded(), view.EntryCount());
    // Back at the top: the first cells show, loaded again where their
    // pictures were given back or their loads cancelled.
    view.SetViewY(0);
    auto shown = [&](int32_t i) { return view.EntryHasPicture(i) || view.EntryHasRendered(i); };
    ASSERT_TRUE(PumpUntil([&] {
        w.Paint();
        return shown(0) && shown(1) && shown(2);
    }, 60));
    EXPECT_FALSE(view.EntryCorrupted(0));
}

// ThreadPoolSize 0: painting loads every visible picture itself.
TEST_F(MViewFolder, ToolsPoolSizeZeroLoadsWhilePainting) {
    auto window = View(300, 150);
    TWindowedMView& w = *window;
    TVidurErMView& view = *w.view;
    view.ThreadPoolSize = 0;
    w.Paint();
    EXPECT_TRUE(view.EntryHasPicture(0));
    EXPECT_TRUE(view.EntryHasPicture(1));
    EXPECT_EQ(w.Loader().StartedCount(), 0);
}

namespace {

// Frames in distinct solid colours.
const TRGB kFrameColors[] = {{20, 40, 220}, {30, 200, 40}, {210, 30, 30}, {200, 200, 40}};

// Entry i holds a good picture of that colour.
void ExpectFrame(TVidurErMView& view, int32_t i, TRGB colour, int tolerance) {
    SCOPED_TRACE("frame " + std::to_string(i));
    TIEBitmap* frame = view.GetEntryBitmap(i);
    ASSERT_NE(frame, nullptr);
    const TRGB c = PixelAt(*frame, frame->GetWidth() / 2, frame->GetHeight() / 2);
    view.ReleaseEntryBitmap(frame, false);
    EXPECT_FALSE(view.EntryCorrupted(i));
    EXPECT_TRUE(Near(c, colour, tolerance)) << Text(c);
}

void ExpectFrames(TVidurErMView& view, int32_t count, int tolerance) {
    ASSERT_EQ(view.EntryCount(), count);
    for (int32_t i = 0; i < count; ++i) ExpectFrame(view, i, kFrameColors[i], tolerance);
}

std::string FrameArguments(int count) {
    std::string args;
    for (int i = 0; i < count; ++i) args += " xc:'" + Hex(kFrameColors[i]) + "'";
    return args;
}

}  // namespace

// Check 3: the frames of an animated GIF and the pages of a TIFF file as
// entries, each its own picture, the GIF's delays taken along; a frame
// entry is loaded through the file's own loader, reused for every frame.
TEST(MViewLoader, ToolsFramesOfAnimatedGifAndMultiPageTiff) {
    REQUIRE_TOOL("convert");
    const fs::path dir = FixtureFolder("mview_frames");
    const fs::path gif = dir / "anim.gif", tiff = dir / "pages.tif";
    RunChecked("convert -size 40x30 -delay 25" + FrameArguments(4) + " " + ShellQuoted(gif));
    RunChecked("convert -size 50x20" + FrameArguments(3) + " " + ShellQuoted(tiff));
    TWindowedMView w(400, 200);
    TVidurErMView& view = *w.view;

    view.FillWithFrames(gif.string());
    ExpectFrames(view, 4, 8);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(view.GetEntryDelay(i), 250);
    EXPECT_EQ(view.GetEntryFileName(1), gif.string() + "::1");

    view.FillWithFrames(tiff.string());
    ExpectFrames(view, 3, 0);
    // Painting shows the frames without a background load.
    w.Paint();
    EXPECT_EQ(w.Loader().StartedCount(), 0);
}

namespace {

// An explicit little-endian DICOM file of frames 1 x 1 grey frames, its
// pixel data holding them all.
std::vector<uint8_t> DicomOfFrames(int32_t frames) {
    std::vector<uint8_t> file(128, 0);
    auto add = [&file](std::initializer_list<uint8_t> bytes) { file.insert(file.end(), bytes); };
    auto element = [&](uint16_t group, uint16_t number, const char* vr, const std::string& value) {
        add({uint8_t(group), uint8_t(group >> 8), uint8_t(number), uint8_t(number >> 8), uint8_t(vr[0]), uint8_t(vr[1]),
             uint8_t(value.size()), uint8_t(value.size() >> 8)});
        file.insert(file.end(), value.begin(), value.end());
    };
    auto u16 = [](int v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    add({'D', 'I', 'C', 'M'});
    element(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1") + '\0');
    element(0x0028, 0x0002, "US", u16(1));
    element(0x0028, 0x0004, "CS", "MONOCHROME2 ");
    std::string count = std::to_string(frames);
    if (count.size() % 2) count += ' ';
    element(0x0028, 0x0008, "IS", count);
    element(0x0028, 0x0010, "US", u16(1));
    element(0x0028, 0x0011, "US", u16(1));
    element(0x0028, 0x0100, "US", u16(8));
    element(0x0028, 0x0101, "US", u16(8));
    element(0x0028, 0x0102, "US", u16(7));
    element(0x0028, 0x0103, "US", u16(0));
    const auto length = static_cast<uint32_t>(frames + frames % 2);
    add({0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
         uint8_t(length >> 24)});
    file.resize(file.size() + length, 0x80);
    return file;
}

}  // namespace

// A frame count is read from the file, and every multi-frame format the
// view lists can declare more than a view of thumbnails holds (ten million
// frames made 6 GB of entries, then memory ran out): past the view's most
// the file is refused before any entry is made, the view stays empty and
// the multi-image component reports it; up to it every frame is listed.
TEST(MViewLoader, ToolsFrameCountsPastWhatTheViewListsAreRefusedInEveryFormat) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("ffmpeg");
    const fs::path dir = FixtureFolder("mview_frame_counts");
    std::vector<fs::path> files;
    for (const char* extension : {".gif", ".tif", ".ico", ".dcx"}) {
        files.push_back(dir / (std::string("three") + extension));
        RunChecked("convert -size 16x16" + FrameArguments(3) + " " + ShellQuoted(files.back()));
    }
    files.push_back(dir / "three.dcm");
    const std::vector<uint8_t> dicom = DicomOfFrames(3);
    std::ofstream(files.back(), std::ios::binary).write(reinterpret_cast<const char*>(dicom.data()),
                                                         static_cast<std::streamsize>(dicom.size()));
    files.push_back(dir / "three.avi");
    RunChecked("ffmpeg -v error -y -f lavfi -i color=c=red:s=16x16:r=5:d=0.6 -c:v mjpeg " + ShellQuoted(files.back()));
    TWindowedMView w(400, 200);
    TVidurErMView& view = *w.view;
    const int32_t most = view.MaxFrameEntries;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        view.MaxFrameEntries = most;
        view.FillWithFrames(file.string());
        const int32_t count = view.EntryCount();
        // The video's counter may miss its last frame.
        EXPECT_GE(count, file.extension() == ".avi" ? 2 : 3);
        EXPECT_LE(count, 3);
        view.MaxFrameEntries = count;
        view.FillWithFrames(file.string());
        EXPECT_EQ(view.EntryCount(), count);
        view.MaxFrameEntries = count - 1;
        const std::string says =
            "holds " + std::to_string(count) + " frames, more than the " + std::to_string(count - 1) + " a view lists";
        try {
            view.FillWithFrames(file.string());
            ADD_FAILURE() << "listed " << view.EntryCount() << " frames";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
        }
        EXPECT_EQ(view.EntryCount(), 0);
        auto* mio = dynamic_cast<TVidurErMIO*>(view.GetMIO());
        ASSERT_NE(mio, nullptr);
        mio->LoadFromFile(file.string());
        EXPECT_TRUE(mio->AbortFlag);
        EXPECT_NE(mio->LastError().find(says), std::string::npos) << mio->LastError();
        EXPECT_EQ(view.EntryCount(), 0);
    }
    view.MaxFrameEntries = most;
    // Ten million frames of one byte each, all there: refused at once.
    const fs::path many = dir / "ten-million.dcm";
    const std::vector<uint8_t> manyBytes = DicomOfFrames(10000000);
    std::ofstream(many, std::ios::binary).write(reinterpret_cast<const char*>(manyBytes.data()),
                                                static_cast<std::streamsize>(manyBytes.size()));
    EXPECT_THROW(view.FillWithFrames(many.string()), Exception);
    EXPECT_EQ(view.EntryCount(), 0);
    fs::remove(many);
}

// The frames of a video, where the media reader is available.
TEST(MViewLoader, ToolsFramesOfAVideo) {
    REQUIRE_TOOL("ffmpeg");
    const fs::path dir = FixtureFolder("mview_video");
    const fs::path video = dir / "clip.mkv";
    std::string inputs, chain;
    for (int i = 0; i < 3; ++i) {
        inputs += " -f lavfi -i color=c=" + Hex(kFrameColors[i]).replace(0, 1, "0x") + ":s=64x48:r=5:d=0.4";
        chain += "[" + std::to_string(i) + ":v]";
    }
    RunChecked("ffmpeg -v error -y" + inputs + " -filter_complex '" + chain +
               "concat=n=3:v=1:a=0' -c:v ffv1 -pix_fmt bgr0 " + ShellQuoted(video));
    TWindowedMView w(400, 200);
    TVidurErMView& view = *w.view;
    view.FillWithFrames(video.string());
    // Two frames of each colour (the counter may miss the very last).
    ASSERT_GE(view.EntryCount(), 5);
    ASSERT_LE(view.EntryCount(), 6);
    for (int32_t i = 0; i < 5; i += 2) ExpectFrame(view, i, kFrameColors[i / 2], 12);
}

// A missing file gets the placeholder; with RemoveCorrupted painting drops it.
TEST(MViewLoader, MissingFileGetsThePlaceholderOrGoes) {
    const fs::path dir = FixtureFolder("mview_missing");
    TWindowedMView w(300, 150);
    TVidurErMView& view = *w.view;
    view.SetEntryFileName(view.AppendEntry(), (dir / "nothere.png").string());
    EXPECT_FALSE(view.LoadEntryNow(0));
    EXPECT_TRUE(view.EntryCorrupted(0));
    EXPECT_TRUE(view.EntryHasPicture(0));

    view.Clear();
    view.RemoveCorrupted = true;
    view.SetEntryFileName(view.AppendEntry(), (dir / "nothere.png").string());
    view.SetEntryFileName(view.AppendEntry(), (dir / "norhere.png").string());
    view.ThreadPoolSize = 0;
    w.Paint();
    EXPECT_EQ(view.EntryCount(), 0);
}

// ---------------------------------------------------------------- the component

namespace {

void SolidPicture(TIEBitmap& bitmap, int32_t width, int32_t height, TRGB color) {
    bitmap.Allocate(width, height, ie24RGB);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = bitmap.GetPixelTRGBPtr(x, y);
            p[0] = color.b, p[1] = color.g, p[2] = color.r;
        }
}

}  // namespace

TEST(MViewMIO, ParameterSetsFollowTheEntries) {
    IEInitIOUnit();
    TVidurErMView view(nullptr);
    for (int i = 0; i < 3; ++i) view.AppendEntry();
    TVidurErMIO mio;
    mio.SetAttachedMView(&view);
    ASSERT_EQ(mio.ImageParamsCount(), 3);
    EXPECT_EQ(mio.ImageParams(-1), nullptr);
    EXPECT_EQ(mio.ImageParams(3), nullptr);

    // An inserted entry's set takes the saving settings of the set it
    // displaces.
    mio.ImageParams(1)->TiffCompression = 5;
    TIOParamsVals* first = mio.ImageParams(0);
    view.InsertEntry(1);
    ASSERT_EQ(mio.ImageParamsCount(), 4);
    EXPECT_EQ(mio.ImageParams(1)->TiffCompression, 5);
    EXPECT_EQ(mio.ImageParams(0), first);

    TIOParamsVals* last = mio.ImageParams(3);
    view.MoveEntry(3, 0);
    EXPECT_EQ(mio.ImageParams(0), last);
    view.SwapEntries(0, 1);
    EXPECT_EQ(mio.ImageParams(1), last);
    view.DeleteEntry(3);
    EXPECT_EQ(mio.ImageParamsCount(), 3);
    view.DeleteEntry(1);
    EXPECT_EQ(mio.ImageParamsCount(), 2);
    EXPECT_NE(mio.ImageParams(0), last);
    EXPECT_NE(mio.ImageParams(1), last);
}

TEST(MViewMIO, AcquiredPicturesAreAppendedWithTheirDelay) {
    IEInitIOUnit();
    TVidurErMView view(nullptr);
    TVidurErMIO mio;
    mio.SetAttachedMView(&view);
    std::vector<int32_t> after;
    mio.OnAfterAcquireBitmap = [&](TVidurErMIO&, int32_t index) { after.push_back(index); };
    TIEBitmap picture;
    for (int i = 0; i < 2; ++i) {
        SolidPicture(picture, 30 + i, 20, kFrameColors[i]);
        TIOParamsVals* params = nullptr;
        mio.ReceiveAcquiredBitmap(picture, params);
        EXPECT_EQ(params, mio.ImageParams(i));
    }
    ASSERT_EQ(view.EntryCount(), 2);
    EXPECT_EQ(after, (std::vector<int32_t>{0, 1}));
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(view.GetEntryDelay(i), 100);
        TIEBitmap* stored = view.GetEntryBitmap(i);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetWidth(), 30 + i);
        view.ReleaseEntryBitmap(stored, false);
    }
    // A handled picture goes nowhere.
    mio.OnAcquireBitmap = [](TVidurErMIO&, TIEBitmap&, bool& handled) { handled = true; };
    TIOParamsVals* params = nullptr;
    mio.ReceiveAcquiredBitmap(picture, params);
    EXPECT_EQ(params, nullptr);
    EXPECT_EQ(view.EntryCount(), 2);
}

TEST(MViewMIO, ViewGoingFirstLeavesTheComponentDetached) {
    IEInitIOUnit();
    TVidurErMIO mio;
    {
        TVidurErMView view(nullptr);
        view.AppendEntry();
        mio.SetAttachedMView(&view);
    }
    EXPECT_EQ(mio.AttachedMView(), nullptr);
    TIEBitmap picture;
    SolidPicture(picture, 4, 4, kFrameColors[0]);
    TIOParamsVals* params = nullptr;
    mio.ReceiveAcquiredBitmap(picture, params);
    EXPECT_EQ(params, nullptr);
}

// Check 4: every page of a file into the view, and the view's pictures out
// as one multi-page file ImageMagick reads back page by page.
TEST(MViewMIO, ToolsLoadsAllFramesAndSavesAMultiPageFile) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("identify");
    const fs::path dir = FixtureFolder("mview_mio");
    const fs::path gif = dir / "anim.gif";
    RunChecked("convert -size 36x24 -delay 10" + FrameArguments(4) + " " + ShellQuoted(gif));
    TWindowedMView w(400, 200);
    TVidurErMView& view = *w.view;
    auto& mio = dynamic_cast<TVidurErMIO&>(*view.GetMIO());
    int finished = 0;
    mio.OnFinishWork = [&](TComponent*) { ++finished; };
    mio.LoadFromFile(gif.string());
    ASSERT_FALSE(mio.AbortFlag) << mio.LastError();
    EXPECT_EQ(finished, 1);
    ExpectFrames(view, 4, 8);
    ASSERT_EQ(mio.ImageParamsCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mio.ImageParams(i)->Width, 36);
        EXPECT_EQ(mio.ImageParams(i)->GifDelayTime, 10);
    }

    // Out as TIFF, DCX and an animated GIF; ImageMagick reads every page
    // back, the GIF's frames with their delays.
    for (const char* name : {"out.tif", "out.dcx", "out.gif"}) {
        SCOPED_TRACE(name);
        const fs::path out = dir / name;
        mio.SaveToFile(out.string());
        ASSERT_FALSE(mio.AbortFlag) << mio.LastError();
        const std::string pages = RunCommand("identify -format '%wx%h\\n' " + ShellQuoted(out) + " 2>&1");
        EXPECT_EQ(pages, "36x24\n36x24\n36x24\n36x24\n");
        if (out.extension() == ".gif")
            EXPECT_EQ(RunCommand("identify -format '%T\\n' " + ShellQuoted(out) + " 2>&1"), "10\n10\n10\n10\n");
        for (int i = 0; i < 4; ++i) {
            const std::string pixel = RunCommand("convert " + ShellQuoted(out.string() + "[" + std::to_string(i) + "]") +
                                                 " -format '%[fx:int(255*p{18,12}.r)],%[fx:int(255*p{18,12}.g)],"
                                                 "%[fx:int(255*p{18,12}.b)]' info: 2>&1");
            EXPECT_EQ(pixel, Text(kFrameColors[i])) << "page " << i;
        }
    }

    // What cannot be done is said, and an existing file stays as it was.
    const auto before = ReadBytes(dir / "out.tif");
    mio.SaveToFile((dir / "out.png").string());
    EXPECT_TRUE(mio.AbortFlag);
    EXPECT_NE(mio.LastError().find("TIFF"), std::string::npos);
    mio.LoadFromFile((dir / "absent.gif").string());
    EXPECT_TRUE(mio.AbortFlag);
    EXPECT_NE(mio.LastError().find("does not exist"), std::string::npos);
    EXPECT_EQ(ReadBytes(dir / "out.tif"), before);
}

// Loads running at once in the background share one budget: five blank
// 8192-pixel square PNGs (of some 100 KB each) loaded by the pool of five
// each had a budget of its own and held their pictures all at once (1.3 GB
// at the peak under the sanitizers, where one load of such a file may hold
// 1.1 GB). Those the shared budget refuses load again alone, so every one
// still shows. Measured as the process's peak resident size: the pictures
// live in the toolkit's bitmaps, outside the heap the hooks count.
TEST(MViewLoader, BackgroundLoadsTogetherShareOneBudget) {
    const fs::path folder = fs::temp_directory_path() / ("tw-mview-pool-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::vector<uint8_t> png = blank_pictures::BlankPng(8192, 8192);
    int64_t peakBytes = 0;
    {
        TWindowedMView w(560, 120);
        TVidurErMView& view = *w.view;
        ASSERT_EQ(view.ThreadPoolSize, 5);
        for (int i = 0; i < 5; ++i) {
            const fs::path file = folder / ("blank-" + std::to_string(i) + ".png");
            WriteFileBytes(file.string(), png.data(), png.size());
            view.SetEntryFileName(view.AppendEntry(), file.string());
        }
        std::ofstream("/proc/self/clear_refs") << "5";
        const int64_t resident = peak_memory_detail::ProcStatus("VmRSS:");
        w.Paint();
        ASSERT_TRUE(PumpUntil([&] {
            w.Paint();
            return w.Loaded() == view.EntryCount() && w.Loader().RunningCount() == 0;
        }));
        peakBytes = peak_memory_detail::ProcStatus("VmHWM:") - resident;
        for (int32_t i = 0; i < view.EntryCount(); ++i) {
            EXPECT_FALSE(view.EntryCorrupted(i)) << i;
            EXPECT_EQ(view.GetEntryOriginalWidth(i), 8192) << i;
        }
    }
    fs::remove_all(folder);
    // What one load of one file's bytes may hold: its limit grown by the
    // pictures it admits, and the picture beside it.
    const auto bytes = static_cast<int64_t>(png.size());
    EXPECT_LT(peakBytes, TWorkBudget::LimitFor(bytes) + 2 * TWorkBudget::PicturesFor(bytes));
}

// Files each refused by a budget of their own (a picture declared past what
// their bytes may make), loaded together by the pool: a refusal by the
// file's own budget would come alone too, so each file is started once and
// shows the placeholder (a load refused beside others ran again alone, and
// took as long again).
TEST(MViewLoader, FilesRefusedByTheirOwnBudgetsTogetherStartOnceEach) {
    const fs::path folder = fs::temp_directory_path() / ("tw-mview-refused-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::vector<uint8_t> png = blank_pictures::BlankPng(16384, 16384);
    ASSERT_GT(int64_t{16384} * 16384 * 3, TWorkBudget::PicturesFor(static_cast<int64_t>(png.size())));
    constexpr int kFiles = 10;
    {
        TWindowedMView w(1200, 300);
        TVidurErMView& view = *w.view;
        ASSERT_LT(view.ThreadPoolSize, kFiles);
        for (int i = 0; i < kFiles; ++i) {
            const fs::path file = folder / ("declared-" + std::to_string(i) + ".png");
            WriteFileBytes(file.string(), png.data(), png.size());
            view.SetEntryFileName(view.AppendEntry(), file.string());
        }
        w.Paint();
        ASSERT_TRUE(PumpUntil([&] {
            w.Paint();
            return w.Loaded() == kFiles && w.Loader().RunningCount() == 0 && w.Loader().QueuedCount() == 0;
        }));
        EXPECT_EQ(w.Loader().StartedCount(), kFiles);
        for (int32_t i = 0; i < kFiles; ++i) EXPECT_TRUE(view.EntryCorrupted(i)) << i;
    }
    fs::remove_all(folder);
}

// Files that each fit their budget alone but not all beside each other:
// blank 8192-pixel square TIFFs, deflated by ImageMagick to some 220 KB,
// each declaring a picture of 192 MB. Started together by the pool of
// five, all were refused by the budget they shared and ran again one by
// one. Each is now admitted while what the running loads declared leaves
// room for it, so each starts once, loads run beside each other still, and
// every picture shows.
TEST(MViewLoader, FilesThatFitAloneButNotTogetherStartOnceEach) {
    REQUIRE_TOOL("convert");
    // A folder of this process's own: another process running the test
    // beside it would rewrite the files while they load.
    const fs::path folder = fs::temp_directory_path() / ("tw-mview-declared-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path made = folder / "blank.tif";
    RunChecked("convert -size 8192x8192 xc:'#3366CC' -depth 8 -type TrueColor -compress zip " + ShellQuoted(made));
    const auto bytes = static_cast<int64_t>(fs::file_size(made));
    const int64_t picture = int64_t{8192} * 8192 * 3;
    constexpr int kFiles = 10;
    {
        TWindowedMView w(1200, 300);
        TVidurErMView& view = *w.view;
        // One fits a budget of its bytes; the pool's five do not.
        const TWorkBudget budget(made.string(), bytes);
        ASSERT_TRUE(budget.AffordsDeclared(picture, picture));
        ASSERT_FALSE(budget.AffordsDeclared(view.ThreadPoolSize * picture, view.ThreadPoolSize * picture));
        for (int i = 0; i < kFiles; ++i) {
            const fs::path file = folder / ("blank-" + std::to_string(i) + ".tif");
            fs::copy_file(made, file, fs::copy_options::overwrite_existing);
            view.SetEntryFileName(view.AppendEntry(), file.string());
        }
        w.Paint();
        ASSERT_TRUE(PumpUntil(
            [&] {
                w.Paint();
                return w.Loaded() == kFiles && w.Loader().RunningCount() == 0 && w.Loader().QueuedCount() == 0;
            },
            240));
        EXPECT_EQ(w.Loader().StartedCount(), kFiles);
        EXPECT_GE(w.Loader().PeakRunning(), 2);
        EXPECT_LT(w.Loader().PeakRunning(), view.ThreadPoolSize);
        for (int32_t i = 0; i < kFiles; ++i) {
            EXPECT_FALSE(view.EntryCorrupted(i)) << i;
            EXPECT_EQ(view.GetEntryOriginalWidth(i), 8192) << i;
        }
    }
    fs::remove_all(folder);
}

// A file whose header declares more work than a budget of its own bytes
// holds, though not a picture too large for them: a TIFF of 280 KB in old
// LZW declaring 13376 x 13376 pixels of RGBA (716 MB, pixels no more than
// any picture may have). It was started, alone, to be refused by its own
// budget once most of the picture's rows were decoded. The pool now
// refuses it by its header: no load starts, it shows the placeholder and
// says what its reader says, and the pictures beside it load.
TEST(MViewLoader, AFileItsOwnBudgetCannotHoldIsRefusedWithoutALoad) {
    const fs::path folder = fs::temp_directory_path() / ("tw-mview-past-own-" + std::to_string(getpid()));
    fs::create_directories(folder);
    constexpr uint32_t kSide = 13376;
    const std::vector<uint8_t> declared = blank_pictures::BlankOldLzwTiff(kSide, kSide);
    const std::vector<uint8_t> good = blank_pictures::BlankPng(64, 48);
    const int64_t picture = int64_t{IEBitmapRowLen(kSide, 24, 32)} * kSide + int64_t{kSide} * kSide;
    ASSERT_LE(int64_t{kSide} * kSide, TWorkBudget::kPicturePixels);
    ASSERT_FALSE(TWorkBudget("", static_cast<int64_t>(declared.size())).AffordsDeclared(picture, picture));
    const fs::path refused = folder / "declared.tif";
    WriteBytes(refused, declared.data(), declared.size());
    std::vector<fs::path> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back(i == 1 ? refused : folder / ("good-" + std::to_string(i) + ".png"));
        if (i != 1) WriteBytes(files.back(), good.data(), good.size());
    }
    TWindowedMView w(600, 200);
    TVidurErMView& view = *w.view;
    for (const fs::path& file : files) view.SetEntryFileName(view.AppendEntry(), file.string());
    w.Paint();
    ASSERT_TRUE(PumpUntil([&] {
        w.Paint();
        return w.Loaded() == view.EntryCount() && w.Loader().RunningCount() == 0 && w.Loader().QueuedCount() == 0;
    }));
    EXPECT_EQ(w.Loader().StartedCount(), 3);
    for (int32_t i = 0; i < view.EntryCount(); ++i) {
        SCOPED_TRACE(files[static_cast<size_t>(i)].filename().string());
        EXPECT_EQ(view.EntryCorrupted(i), i == 1);
        EXPECT_EQ(view.GetEntryOriginalWidth(i), i == 1 ? static_cast<int32_t>(kSide) : 64);
        if (i != 1) EXPECT_EQ(view.EntryFailure(i), "");
    }
    // In the words of the file's reader, loading it alone (which raises
    // its failure besides).
    TIEBitmap bitmap;
    TVidurErIO io;
    io.SetAttachedIEBitmap(&bitmap);
    EXPECT_THROW(io.LoadFromFileByContent(refused.string()), EWorkBudget);
    ASSERT_TRUE(io.AbortFlag);
    EXPECT_TRUE(IsWorkBudgetRefusal(io.LastError())) << io.LastError();
    EXPECT_EQ(view.EntryFailure(1), io.LastError());
    fs::remove_all(folder);
}

namespace {

// A format whose header the test holds up: its reader, asked for the
// parameters only on a thread other than the test's, says it has begun and
// waits until the test lets it go.
struct THeaderGate {
    std::mutex lock;
    std::condition_variable changed;
    std::thread::id tester;
    bool entered = false, open = false;
};
THeaderGate headerGate;

void ReadHeldHeader(TStream&, TIEBitmap&, TIOParamsVals& params, TIEProgressRec&, bool preview) {
    std::unique_lock lock(headerGate.lock);
    if (!preview || std::this_thread::get_id() == headerGate.tester) return;
    headerGate.entered = true;
    headerGate.changed.notify_all();
    headerGate.changed.wait(lock, [] { return headerGate.open; });
    params.Width = params.Height = 0;
}

}  // namespace

// The pool reads a queued file's header with the view's lock let go: a
// header that is slow to come (a large TIFF's directories, a file on a
// slow disk; here a reader held up) held the window thread at its next use
// of the view. What the window does meanwhile holds: an entry deleted while
// its header was read is not loaded afterwards.
TEST(MViewLoader, AHeaderIsReadWithoutTheViewsLock) {
    TFileFormatsScope registry;
    registry.Add(92, "Held header", "HLD", ReadHeldHeader);
    {
        std::lock_guard lock(headerGate.lock);
        headerGate.tester = std::this_thread::get_id();
        headerGate.entered = headerGate.open = false;
    }
    const fs::path file = FixtureFolder("mview_held_header") / ("slow-" + std::to_string(getpid()) + ".hld");
    WriteBytes(file, "HELD", 4);
    TWindowedMView w(300, 150);
    TVidurErMView& view = *w.view;
    view.SetEntryFileName(view.AppendEntry(), file.string());
    w.Paint();
    auto release = [] {
        std::lock_guard lock(headerGate.lock);
        headerGate.open = true;
        headerGate.changed.notify_all();
    };
    {
        std::unique_lock lock(headerGate.lock);
        if (!headerGate.changed.wait_for(lock, std::chrono::seconds(60), [] { return headerGate.entered; })) {
            lock.unlock();
            release();
            FAIL() << "the header was never read";
        }
    }
    bool taken = false;
    {
        std::unique_lock<std::recursive_mutex> lock(view.CriticalSection(), std::defer_lock);
        for (int i = 0; i < 500 && !(taken = lock.try_lock()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (taken) EXPECT_TRUE(view.DeleteEntry(0));
    }
    release();
    ASSERT_TRUE(taken) << "the view's lock was held while the header was read";
    ASSERT_TRUE(PumpUntil([&] {
        w.Paint();
        return w.Loader().QueuedCount() == 0 && w.Loader().RunningCount() == 0;
    }));
    EXPECT_EQ(w.Loader().StartedCount(), 0);
    EXPECT_EQ(view.EntryCount(), 0);
    fs::remove(file);
}
