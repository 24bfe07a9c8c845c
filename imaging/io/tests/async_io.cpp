// The component's asynchronous mode: loads on workers, notifications on the
// view's thread, cancelling and waiting. Built into the io tests and, alone,
// into imaging_io_async_tests for a ThreadSanitizer run.
#include <gtest/gtest.h>

#include <cairo.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ie_view.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/pump_messages.h"
#include "platform/ui/application.h"
#include "platform/ui/control.h"

namespace {

using imaging_test::PumpUntil;

// Picture number `index`: a size and a gradient of its own.
TRGB Expected(int32_t index, int32_t x, int32_t y) {
    return TRGB{static_cast<uint8_t>(index * 25), static_cast<uint8_t>(y * 3), static_cast<uint8_t>(x * 2 + index)};
}

void MakePicture(const std::string& fileName, int32_t index, int32_t width, int32_t height) {
    TIEBitmap image;
    image.Allocate(width, height, ie24RGB);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const TRGB c = Expected(index, x, y);
            uint8_t* p = image.GetPixelTRGBPtr(x, y);
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
        }
    TVidurErIO io;
    io.SetAttachedIEBitmap(&image);
    io.SaveToFile(fileName);
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
}

// Large and noisy, so decoding it takes a while.
void MakeSlowPicture(const std::string& fileName) {
    TIEBitmap image;
    image.Allocate(1600, 1200, ie24RGB);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
        uint8_t* row = image.GetScanline(y);
        for (int32_t i = 0; i < image.GetWidth() * 3; ++i) {
            seed = seed * 1103515245u + 12345u;
            row[i] = static_cast<uint8_t>(seed >> 24);
        }
    }
    TVidurErIO io;
    io.SetAttachedIEBitmap(&image);
    io.SaveToFile(fileName);
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
}

// The first wrong pixel, or an empty string.
std::string Mismatch(TIEBitmap& image, int32_t index, int32_t width, int32_t height) {
    if (image.GetWidth() != width || image.GetHeight() != height)
        return "size " + std::to_string(image.GetWidth()) + "x" + std::to_string(image.GetHeight());
    if (image.GetPixelFormat() != ie24RGB) return "pixel format " + std::to_string(image.GetPixelFormat());
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = image.GetPixelTRGBPtr(x, y);
            const TRGB c = Expected(index, x, y);
            if (p[0] != c.b || p[1] != c.g || p[2] != c.r)
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
    return {};
}

// A view in a window of its own, as an application shows a picture.
struct TWindowedView {
    TCustomControl form{nullptr};
    TVidurErView view{&form};
    TWindowedView() {
        form.SetBounds(0, 0, 200, 160);
        form.Handle();
        view.SetBounds(0, 0, 160, 120);
        view.SetParent(&form);
    }
};


// The views' windows side by side, as a person sees them, saved as a
// picture to look at.
void SaveContactSheet(std::vector<TBitmap*> surfaces, const std::filesystem::path& file) {
    int32_t width = 0, height = 0;
    for (TBitmap* s : surfaces) width += s->Width() + 4, height = std::max(height, s->Height());
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    uint8_t* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    std::memset(data, 0, static_cast<size_t>(stride) * static_cast<size_t>(height));
    int32_t left = 0;
    for (TBitmap* s : surfaces) {
        for (int32_t y = 0; y < s->Height(); ++y)
            std::memcpy(data + static_cast<ptrdiff_t>(y) * stride + 4 * left, s->ScanLine(y),
                        static_cast<size_t>(s->Width()) * 4);
        left += s->Width() + 4;
    }
    cairo_surface_mark_dirty(png);
    std::filesystem::create_directories(file.parent_path());
    EXPECT_EQ(cairo_surface_write_to_png(png, file.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(png);
}

}  // namespace

// Ten loads queued at once, from files and from streams, each into its own
// view: every one finishes with its picture, and the view's events all run
// on the window thread, never the component's own.
TEST(AsyncIO, TenLoadsAtOnceFinishOnTheWindowThreadWithTheirPictures) {
    const auto folder = imaging_test::FixtureFolder("async_io_ten");
    constexpr int kLoads = 10;
    auto width = [](int i) { return 90 + 7 * i; };
    auto height = [](int i) { return 60 + 5 * i; };
    std::vector<std::string> files;
    for (int i = 0; i < kLoads; ++i) {
        files.push_back((folder / ("picture" + std::to_string(i) + (i % 3 == 0 ? ".bmp" : ".png"))).string());
        MakePicture(files.back(), i, width(i), height(i));
    }

    const std::thread::id windowThread = std::this_thread::get_id();
    std::vector<std::unique_ptr<TWindowedView>> windows;
    std::vector<std::unique_ptr<TVidurErIO>> ios;
    std::vector<std::unique_ptr<TMemoryStream>> streams;
    std::vector<int> finished(kLoads, 0), progressCalls(kLoads, 0), lastPercent(kLoads, -1), widthAtFinish(kLoads, 0);
    std::atomic<int> componentEvents{0};
    bool allOnWindowThread = true;
    for (int i = 0; i < kLoads; ++i) {
        windows.push_back(std::make_unique<TWindowedView>());
        TVidurErView& view = windows.back()->view;
        view.SetOnProgress([&, i](void* sender, int32_t percent) {
            allOnWindowThread &= std::this_thread::get_id() == windowThread && sender == &windows[i]->view;
            ++progressCalls[i];
            lastPercent[i] = percent;
        });
        view.SetOnFinishWork([&, i] {
            allOnWindowThread &= std::this_thread::get_id() == windowThread;
            ++finished[i];
            widthAtFinish[i] = windows[i]->view.ImageWidth();
        });
        auto io = std::make_unique<TVidurErIO>();
        io->SetAttachedVidurEr(&view);
        io->RunAsync = true;
        // The component's own events only arm the posting: they are not
        // called while a view with a window is attached.
        io->OnProgress = [&](void*, int) { ++componentEvents; };
        io->OnFinishWork = [&](TVidurErIO&) { ++componentEvents; };
        ios.push_back(std::move(io));
    }
    for (int i = 0; i < kLoads; ++i) {
        if (i % 2 == 0) {
            ios[i]->LoadFromFile(files[i]);
        } else {
            streams.push_back(std::make_unique<TMemoryStream>());
            streams.back()->LoadFromFile(files[i]);
            ios[i]->LoadFromStreamFormat(*streams.back(), i % 3 == 0 ? 5 : 8);
        }
    }
    ASSERT_TRUE(PumpUntil([&] {
        for (int i = 0; i < kLoads; ++i)
            if (ios[i]->AsyncWorkerCount() > 0 || finished[i] == 0) return false;
        return true;
    }));
    for (int i = 0; i < kLoads; ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_FALSE(ios[i]->AbortFlag) << ios[i]->LastError();
        EXPECT_EQ(finished[i], 1);
        EXPECT_EQ(widthAtFinish[i], width(i)) << "the finish event came before the view had its picture";
        EXPECT_GT(progressCalls[i], 0);
        EXPECT_EQ(lastPercent[i], 100);
        EXPECT_EQ(Mismatch(*windows[i]->view.GetIEBitmap(), i, width(i), height(i)), "");
        EXPECT_EQ(windows[i]->view.ImageWidth(), width(i));
    }
    EXPECT_TRUE(allOnWindowThread);
    EXPECT_EQ(componentEvents, 0);
    // The posted repaint showed each picture: the window's middle is the
    // picture's middle.
    std::vector<TBitmap*> surfaces;
    for (int i = 0; i < kLoads; ++i) {
        TBitmap& surface = windows[i]->view.NativeWindow()->Surface();
        surfaces.push_back(&surface);
        // The picture is centred in the client area, give or take a pixel.
        const int32_t sx = surface.Width() / 2, sy = surface.Height() / 2;
        const uint8_t* shown = surface.ScanLine(sy) + 4 * sx;
        const TRGB c = Expected(i, sx - (surface.Width() - width(i)) / 2, sy - (surface.Height() - height(i)) / 2);
        EXPECT_EQ(shown[0], c.b) << i;
        EXPECT_NEAR(shown[1], c.g, 3) << i;
        EXPECT_NEAR(shown[2], c.r, 2) << i;
    }
    SaveContactSheet(surfaces, std::filesystem::path(TW_ARTIFACT_DIR) / "async-io" / "ten-views.png");
}

// A stream whose reads stop at a given position until the test lets them go.
class TGatedStream : public TMemoryStream {
public:
    explicit TGatedStream(int64_t gate) : gate_(gate) {}
    int64_t Read(void* buffer, int64_t count) override {
        if (GetPosition() + count > gate_) {
            std::unique_lock lock(lock_);
            reached_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        }
        return TMemoryStream::Read(buffer, count);
    }
    // Every byte comes through Read.
    const uint8_t* ContiguousBytes(int64_t) override { return nullptr; }
    bool WaitReached() {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return reached_; });
    }
    void Open() {
        std::lock_guard lock(lock_);
        open_ = true;
        changed_.notify_all();
    }

private:
    int64_t gate_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool reached_ = false, open_ = false;
};

// The window thread keeps off the bitmap a worker is loading into: a view
// resized and painted in the middle of the load shows its background (it
// neither measures nor draws the half-made bitmap, which the worker may be
// reallocating), and the picture once the worker has let go.
TEST(AsyncIO, AViewPaintedDuringALoadShowsItsBackgroundUntilTheWorkerEnds) {
    const auto folder = imaging_test::FixtureFolder("async_io_gated");
    const std::string file = (folder / "picture.bmp").string();
    MakePicture(file, 4, 120, 90);
    TGatedStream stream(std::filesystem::file_size(file) / 2);
    stream.LoadFromFile(file);
    stream.SetPosition(0);

    TWindowedView window;
    TVidurErView& view = window.view;
    const TColor magenta = RGBColor(255, 0, 255);
    view.SetBackground(magenta);
    TVidurErIO io;
    io.SetAttachedVidurEr(&view);
    io.RunAsync = true;
    io.LoadFromStreamFormat(stream, 5);
    ASSERT_TRUE(stream.WaitReached());
    // A resize in the middle of the load (its WM_SIZE updates the view).
    view.SetBounds(0, 0, 170, 130);
    view.Invalidate();
    Application().ProcessMessages();
    // A point of the rows already read (a BMP stores the bottom row first).
    TBitmap& surface = window.view.NativeWindow()->Surface();
    const int32_t sx = surface.Width() / 2, sy = (surface.Height() - 90) / 2 + 80;
    const uint8_t* shown = surface.ScanLine(sy) + 4 * sx;
    EXPECT_EQ(RGBColor(shown[2], shown[1], shown[0]), magenta)
        << "the half-loaded bitmap was painted: " << int(shown[2]) << "," << int(shown[1]) << "," << int(shown[0]);

    stream.Open();
    ASSERT_TRUE(PumpUntil([&] { return io.AsyncWorkerCount() == 0; }));
    EXPECT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_FALSE(view.AsyncWorking());
    shown = surface.ScanLine(sy) + 4 * sx;
    const TRGB c = Expected(4, sx - (surface.Width() - 120) / 2, 80);
    EXPECT_EQ(shown[0], c.b);
    EXPECT_NEAR(shown[1], c.g, 3);
    EXPECT_NEAR(shown[2], c.r, 2);
}

// Without a view, or with one that has no window, nothing is posted: the
// component's events run on the worker. A component with nothing attached
// works synchronously, and so does a call made on its own worker.
TEST(AsyncIO, WithoutAWindowTheComponentsEventsRunOnTheWorker) {
    const auto folder = imaging_test::FixtureFolder("async_io_nowindow");
    const std::string file = (folder / "picture.png").string();
    MakePicture(file, 3, 40, 30);
    const std::thread::id caller = std::this_thread::get_id();

    TIEBitmap external;
    TVidurErView lone(nullptr);
    for (int attach = 0; attach < 2; ++attach) {
        SCOPED_TRACE(attach == 0 ? "external bitmap" : "view without a window");
        TVidurErIO io;
        if (attach == 0) io.SetAttachedIEBitmap(&external);
        else io.SetAttachedVidurEr(&lone);
        io.RunAsync = true;
        std::atomic<int> onWorker{0}, onCaller{0}, finished{0};
        std::atomic<bool> nestedInside{false};
        io.OnProgress = [&](void*, int) { (std::this_thread::get_id() == caller ? onCaller : onWorker)++; };
        io.OnFinishWork = [&](TVidurErIO& sender) {
            (std::this_thread::get_id() == caller ? onCaller : onWorker)++;
            nestedInside = sender.InsideAsyncThreads();
            ++finished;
        };
        io.LoadFromFile(file);
        io.WaitThreads(false);
        EXPECT_EQ(io.AsyncWorkerCount(), 0);
        EXPECT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(finished, 1);
        EXPECT_TRUE(nestedInside);
        EXPECT_GT(onWorker, 0);
        EXPECT_EQ(onCaller, 0);
        EXPECT_EQ(Mismatch(*io.Bitmap(), 3, 40, 30), "");
        EXPECT_FALSE(io.InsideAsyncThreads());
    }
    {
        TVidurErIO own;
        own.RunAsync = true;
        std::thread::id ranOn;
        own.OnFinishWork = [&](TVidurErIO&) { ranOn = std::this_thread::get_id(); };
        own.LoadFromFile(file);
        EXPECT_EQ(ranOn, caller);
        EXPECT_EQ(Mismatch(*own.Bitmap(), 3, 40, 30), "");
    }
    // Nothing posted reached the lone view's (missing) window.
    Application().ProcessMessages();
}

// A load that fails on its worker leaves AbortFlag set and the list empty;
// WaitThreads(true) stops a running decoder at its next progress report;
// the component then loads again as before.
TEST(AsyncIO, CancellingAndFailuresEndCleanlyAndTheComponentStaysUsable) {
    const auto folder = imaging_test::FixtureFolder("async_io_cancel");
    const std::string slow = (folder / "slow.png").string();
    const std::string small = (folder / "small.png").string();
    MakeSlowPicture(slow);
    MakePicture(small, 7, 50, 20);

    TIEBitmap external;
    TVidurErIO io;
    io.SetAttachedIEBitmap(&external);
    io.RunAsync = true;

    io.LoadFromFile((folder / "missing.png").string());
    io.WaitThreads(false);
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_EQ(io.AsyncWorkerCount(), 0);
    EXPECT_NE(io.LastError(), "");

    // The first progress report holds the worker until the caller is about
    // to wait, so the abort meets a decoder still at work.
    std::atomic<bool> aboutToWait{false};
    std::atomic<int> reports{0}, belowFull{0};
    io.OnProgress = [&](void*, int percent) {
        if (reports++ == 0) {
            while (!aboutToWait) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (percent < 100) ++belowFull;
    };
    io.LoadFromFile(slow);
    while (reports == 0) std::this_thread::yield();
    aboutToWait = true;
    io.WaitThreads(true);
    EXPECT_EQ(io.AsyncWorkerCount(), 0);
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_EQ(io.LastError(), "Cancelled");
    // Stopped long before the last of its 1200 rows.
    EXPECT_LT(belowFull, 600);

    io.OnProgress = nullptr;
    io.LoadFromFile(small);
    io.WaitThreads(false);
    EXPECT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(Mismatch(external, 7, 50, 20), "");
}

// Destroying the component while its worker runs waits for the worker.
TEST(AsyncIO, DestroyingTheComponentWaitsForItsWorkers) {
    const auto folder = imaging_test::FixtureFolder("async_io_destroy");
    const std::string slow = (folder / "slow.png").string();
    MakeSlowPicture(slow);
    TIEBitmap external;
    std::atomic<bool> finished{false};
    {
        TVidurErIO io;
        io.SetAttachedIEBitmap(&external);
        io.RunAsync = true;
        io.OnFinishWork = [&](TVidurErIO&) { finished = true; };
        io.LoadFromFile(slow);
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(external.GetWidth(), 1600);
    EXPECT_EQ(external.GetHeight(), 1200);

    // A view that goes while a worker loads into its picture stops the
    // worker first; the component goes on with a bitmap of its own.
    TVidurErIO io;
    {
        TWindowedView window;
        io.SetAttachedVidurEr(&window.view);
        io.RunAsync = true;
        io.LoadFromFile(slow);
    }
    EXPECT_EQ(io.AsyncWorkerCount(), 0);
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_EQ(io.AttachedVidurEr(), nullptr);
    ASSERT_TRUE(io.OwnsBitmap());
    // Posted messages for the gone window are dropped.
    Application().ProcessMessages();
    io.LoadFromFile(slow);
    EXPECT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(io.Bitmap()->GetWidth(), 1600);
}
