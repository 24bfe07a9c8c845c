// Acquisition from scanners over SANE, judged with SANE's own "test"
// backend (enabled in a configuration the tests write) and its documented
// pictures, and against scanimage, SANE's own front end.
#include <gtest/gtest.h>
#include <sane/sane.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ie_view.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/ie_vidurer_mio.h"
#include "imaging/io/tests/pump_messages.h"
#include "imaging/io/tests/sane_test_config.h"
#include "platform/acquire/camera_device.h"

using namespace imaging_test;

namespace {

// SANE reads its configuration when it starts, so no session may be alive.
std::string WriteSaneConfig(int devices) {
    EXPECT_EQ(TScanSession::Count(), 0);
    return imaging_test::WriteSaneConfig(TW_FIXTURE_DIR, devices).string();
}

class Acquire : public ::testing::Test {
protected:
    void SetUp() override { WriteSaneConfig(2); }
};

// Reads scanimage's PNM output: P4 (set bit black), P5, P6; 8 or 16 bits
// (16-bit samples big-endian, as the format has them).
struct TPnm {
    char kind = 0;
    int width = 0, height = 0, maxValue = 1;
    std::vector<uint8_t> data;
};

TPnm ReadPnm(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    TPnm pnm;
    size_t at = 0;
    const auto token = [&] {
        std::string text;
        while (at < bytes.size()) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            else if (std::isspace(bytes[at]) && !text.empty()) break;
            else if (!std::isspace(bytes[at])) text += static_cast<char>(bytes[at]);
            ++at;
        }
        return text;
    };
    const std::string magic = token();
    pnm.kind = magic.size() == 2 ? magic[1] : 0;
    pnm.width = std::stoi(token());
    pnm.height = std::stoi(token());
    if (pnm.kind != '4') pnm.maxValue = std::stoi(token());
    ++at;
    pnm.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return pnm;
}

// Differences between the bitmap and scanimage's picture, as text.
std::string Compare(TIEBitmap& bitmap, const TPnm& pnm) {
    if (bitmap.GetWidth() != pnm.width || bitmap.GetHeight() != pnm.height)
        return "size " + std::to_string(bitmap.GetWidth()) + "x" + std::to_string(bitmap.GetHeight()) + " against " +
               std::to_string(pnm.width) + "x" + std::to_string(pnm.height);
    const int channels = pnm.kind == '6' ? 3 : 1;
    const int bytes = pnm.maxValue > 255 ? 2 : 1;
    const size_t line = pnm.kind == '4' ? static_cast<size_t>(pnm.width + 7) / 8
                                        : static_cast<size_t>(pnm.width * channels * bytes);
    for (int y = 0; y < pnm.height; ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        const uint8_t* ref = pnm.data.data() + line * static_cast<size_t>(y);
        for (int x = 0; x < pnm.width; ++x)
            for (int c = 0; c < channels; ++c) {
                int ours = 0, theirs = 0;
                if (pnm.kind == '4') {
                    ours = (row[x / 8] >> (7 - x % 8)) & 1;          // set is white
                    theirs = ((ref[x / 8] >> (7 - x % 8)) & 1) ^ 1;  // set is black
                } else if (bytes == 2) {
                    const int at = (x * channels + c) * 2;
                    ours = row[at] | row[at + 1] << 8;
                    theirs = ref[at] << 8 | ref[at + 1];
                } else if (channels == 3) {
                    ours = row[x * 3 + 2 - c];
                    theirs = ref[x * 3 + c];
                } else {
                    ours = row[x];
                    theirs = ref[x];
                }
                if (ours != theirs)
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c) +
                           ": " + std::to_string(ours) + " against " + std::to_string(theirs);
            }
    }
    return "";
}

// The pages OnAcquireBitmap saw, copied.
struct TPageLog {
    std::vector<std::unique_ptr<TIEBitmap>> pages;
    void Watch(TVidurErIO& io, bool handle = false) {
        io.OnAcquireBitmap = [this, handle](TVidurErIO&, TIEBitmap& bitmap, bool& handled) {
            pages.push_back(std::make_unique<TIEBitmap>());
            pages.back()->Assign(bitmap);
            handled = handle;
        };
    }
};

TIETWainParams& SelectTest0(TVidurErIO& io) {
    TIETWainParams& settings = io.TWainParams;
    EXPECT_TRUE(settings.FillList()) << settings.LastErrorStr;
    EXPECT_TRUE(settings.SelectSourceByName("test:0"));
    EXPECT_TRUE(settings.FillCapabilities()) << settings.LastErrorStr;
    return settings;
}

}  // namespace

TEST_F(Acquire, TestBackendIsListedWithItsOptionsAsCapabilities) {
    TVidurErIO io;
    TIETWainParams& settings = io.TWainParams;
    ASSERT_TRUE(settings.FillList()) << settings.LastErrorStr;
    ASSERT_EQ(settings.SourceCount(), 2);
    EXPECT_EQ(settings.SourceList[1]->Name, "test:1");
    EXPECT_EQ(settings.SourceList[0]->Manufacturer, "Noname");
    EXPECT_EQ(settings.SourceList[0]->ProductName, "frontend-tester");
    EXPECT_EQ(settings.SourceList[0]->ProductFamily, "virtual device");
    EXPECT_TRUE(settings.SourceListValid);

    ASSERT_TRUE(settings.SelectSourceByName("test:1"));
    ASSERT_TRUE(settings.FillCapabilities()) << settings.LastErrorStr;
    const TIETWainCapabilities& c = settings.Capabilities;
    EXPECT_TRUE(settings.CapabilitiesValid);
    // resolution 1..1200 dpi in steps of 1, now 50 (test.conf)
    EXPECT_EQ(c.XResolution.RangeMin, 1.0);
    EXPECT_EQ(c.XResolution.RangeMax, 1200.0);
    EXPECT_EQ(c.XResolution.RangeStep, 1.0);
    EXPECT_EQ(c.XResolution.CurrentValue, 50.0);
    EXPECT_EQ(c.YResolution.CurrentValue, 50.0);
    // mode Gray|Color, now Gray
    auto& pixelTypes = const_cast<TIEIntegerList&>(c.PixelType);
    ASSERT_EQ(pixelTypes.Count(), 2);
    EXPECT_EQ(pixelTypes[0], IETW_PT_GRAY);
    EXPECT_EQ(pixelTypes[1], IETW_PT_RGB);
    EXPECT_EQ(c.PixelType.CurrentValue, IETW_PT_GRAY);
    // depth 1|8|16, now 8
    auto& depths = const_cast<TIEIntegerList&>(c.BitDepth);
    ASSERT_EQ(depths.Count(), 3);
    EXPECT_EQ(depths[0], 1);
    EXPECT_EQ(depths[1], 8);
    EXPECT_EQ(depths[2], 16);
    EXPECT_EQ(c.BitDepth.CurrentValue, 8);
    // The bed 200 mm, the frame 80 x 100 mm; a feeder among the sources.
    EXPECT_NEAR(c.PhysicalWidth, 200 / 25.4, 1e-6);
    EXPECT_NEAR(c.AcquireFrameRight, 80 / 25.4, 1e-6);
    EXPECT_NEAR(c.AcquireFrameBottom, 100 / 25.4, 1e-6);
    EXPECT_TRUE(c.PaperDetectable);
    EXPECT_FALSE(c.FeederLoaded);
    // Every option, with its current value.
    const TScanOption* mode = settings.FindOption("mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->Text, "Gray");
    const TScanOption* picture = settings.FindOption("test-picture");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Text, "Solid black");
    EXPECT_EQ(picture->Strings.size(), 4u);
}

TEST_F(Acquire, SmallPagesOfEveryKindConvertAndSeedTheFuzzer) {
    // Pages as SANE sends them, kept (with the fuzzer's 8-byte header) as
    // the page fuzzer's first inputs.
    const auto folder = FixtureFolder("acquire_pages");
    TScanDevice device("test:0");
    device.SetOption("test-picture", "Color pattern");
    device.SetOption("resolution", 12.0);
    struct Case {
        const char* mode;
        int depth;
        TIEPixelFormat format;
    };
    for (const Case& c : {Case{"Gray", 1, ie1g}, Case{"Gray", 8, ie8g}, Case{"Gray", 16, ie16g},
                          Case{"Color", 1, ie24RGB}, Case{"Color", 8, ie24RGB}, Case{"Color", 16, ieRGB48}}) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.depth));
        device.SetOption("mode", c.mode);
        device.SetOption("depth", c.depth);
        TScanPage page;
        ASSERT_TRUE(device.ScanPage(page, nullptr));
        device.EndScan();
        EXPECT_EQ(page.Width, 37);  // 80 mm at 12 dpi, cut to whole pixels
        EXPECT_EQ(page.Channels, c.mode[0] == 'G' ? 1 : 3);
        TIEBitmap bitmap;
        IEScanPageToBitmap(page, bitmap);
        EXPECT_EQ(bitmap.GetPixelFormat(), c.format);
        EXPECT_EQ(bitmap.GetHeight(), page.Height);
        std::vector<uint8_t> seed{uint8_t(page.Width), uint8_t(page.Width >> 8), uint8_t(page.Height),
                                  uint8_t(page.Height >> 8), uint8_t(page.BytesPerLine), uint8_t(page.BytesPerLine >> 8),
                                  uint8_t(page.Channels), uint8_t(page.Depth)};
        seed.insert(seed.end(), page.Data.begin(), page.Data.end());
        WriteBytes(folder / (std::string(c.mode) + std::to_string(c.depth) + ".scanpage"), seed.data(), seed.size());
    }
    // A page whose rows cannot hold its pixels is refused.
    TScanPage broken;
    broken.Width = 10;
    broken.Height = 2;
    broken.Channels = 3;
    broken.Depth = 8;
    broken.BytesPerLine = 20;
    broken.Data.assign(40, 0);
    TIEBitmap bitmap;
    EXPECT_THROW(IEScanPageToBitmap(broken, bitmap), EAcquireError);
}

TEST_F(Acquire, GridPageArrivesAtTheSizeAndSquaresTheBackendDocuments) {
    // "Grid: draws a black/white grid with a width and height of 10 mm per
    // square": at 254 dpi a square is 100 pixels, the 80 x 100 mm frame
    // 800 x 1000 pixels; at 127 dpi 50 pixels, 400 x 500. The grid looks
    // the same in every mode.
    struct Case {
        int32_t pixelType;
        double dpi;
        TIEPixelFormat format;
        int32_t square;
    };
    for (const Case& c : {Case{IETW_PT_GRAY, 254, ie8g, 100}, Case{IETW_PT_RGB, 127, ie24RGB, 50}}) {
        SCOPED_TRACE(c.dpi);
        TVidurErIO io;
        TIETWainParams& settings = SelectTest0(io);
        settings.Capabilities.PixelType.CurrentValue = c.pixelType;
        settings.Capabilities.XResolution.CurrentValue = c.dpi;
        settings.SetOption("test-picture", "Grid");
        TPageLog log;
        log.Watch(io);
        int finished = 0;
        io.OnFinishWork = [&](TVidurErIO&) { ++finished; };
        ASSERT_EQ(io.Acquire(), 1) << io.LastError();
        EXPECT_FALSE(io.AbortFlag);
        EXPECT_EQ(finished, 1);
        ASSERT_EQ(log.pages.size(), 1u);
        TIEBitmap& bitmap = *io.Bitmap();
        EXPECT_EQ(bitmap.GetPixelFormat(), c.format);
        ASSERT_EQ(bitmap.GetWidth(), 8 * c.square);
        ASSERT_EQ(bitmap.GetHeight(), 10 * c.square);
        EXPECT_EQ(io.ImageParams.Width, 8 * c.square);
        EXPECT_EQ(io.ImageParams.DpiX, static_cast<int32_t>(c.dpi));
        EXPECT_EQ(io.ImageParams.DpiY, static_cast<int32_t>(c.dpi));
        EXPECT_EQ(io.ImageParams.SamplesPerPixel, c.format == ie8g ? 1 : 3);
        const int channels = c.format == ie8g ? 1 : 3;
        // Each square's middle; the backend draws the squares' edges within
        // a pixel of the 10 mm lines.
        std::string wrong;
        for (int32_t row = 0; row < 10; ++row)
            for (int32_t column = 0; column < 8; ++column) {
                const int32_t x = column * c.square + c.square / 2, y = row * c.square + c.square / 2;
                // The top left square is white.
                const int expected = (row + column) % 2 ? 0 : 255;
                for (int ch = 0; ch < channels; ++ch)
                    if (bitmap.GetScanline(y)[x * channels + ch] != expected)
                        wrong += std::to_string(x) + "," + std::to_string(y) + " ";
            }
        EXPECT_EQ(wrong, "");
    }
}

TEST_F(Acquire, ToolsPagesMatchScanimageInColourGrayAndLineArt) {
    REQUIRE_TOOL("scanimage");
    const auto folder = FixtureFolder("acquire_scanimage");
    struct Case {
        const char* mode;
        int32_t pixelType, depth;
        double dpi;
        const char* picture;
        const char* extra = "";  // a switch of the backend, "" for none
    };
    for (const Case& c : {Case{"Color", IETW_PT_RGB, 8, 75, "Color pattern"}, Case{"Color", IETW_PT_RGB, 8, 150, "Grid"},
                          Case{"Gray", IETW_PT_GRAY, 8, 100, "Color pattern"},
                          Case{"Gray", IETW_PT_GRAY, 16, 60, "Color pattern"},
                          Case{"Color", IETW_PT_RGB, 16, 40, "Color pattern"},
                          Case{"Gray", IETW_PT_GRAY, 1, 90, "Grid"},
                          // one frame a colour, in the order green, blue, red
                          Case{"Color", IETW_PT_RGB, 8, 50, "Color pattern", "three-pass"},
                          // the height known only at the end
                          Case{"Gray", IETW_PT_GRAY, 8, 40, "Grid", "hand-scanner"}}) {
        const std::string what = std::string(c.mode) + " " + std::to_string(c.depth) + " bits " +
                                 std::to_string(static_cast<int>(c.dpi)) + " dpi " + c.picture + " " + c.extra;
        SCOPED_TRACE(what);
        const auto reference = folder / "reference.pnm";
        const std::string extra = *c.extra ? std::string(" --") + c.extra + "=yes" : "";
        const std::string order = std::string(c.extra) == "three-pass" ? " --three-pass-order GBR" : "";
        RunChecked("scanimage -d test:0 --format=pnm --mode " + std::string(c.mode) + " --depth " +
                   std::to_string(c.depth) + " --resolution " + std::to_string(static_cast<int>(c.dpi)) +
                   " --test-picture '" + c.picture + "'" + extra + order + " > " + ShellQuoted(reference));
        const TPnm pnm = ReadPnm(reference);
        TVidurErIO io;
        TIETWainParams& settings = SelectTest0(io);
        settings.Capabilities.PixelType.CurrentValue = c.pixelType;
        settings.Capabilities.BitDepth.CurrentValue = c.depth;
        settings.Capabilities.XResolution.CurrentValue = c.dpi;
        settings.SetOption("test-picture", c.picture);
        if (*c.extra) settings.SetOption(c.extra, "True");
        if (!order.empty()) settings.SetOption("three-pass-order", "GBR");
        TPageLog log;
        log.Watch(io);
        ASSERT_EQ(io.Acquire(), 1) << io.LastError();
        ASSERT_EQ(log.pages.size(), 1u);
        EXPECT_EQ(Compare(*log.pages[0], pnm), "");
        EXPECT_EQ(Compare(*io.Bitmap(), pnm), "");
        EXPECT_EQ(io.ImageParams.BitsPerSample, c.depth);
    }
}

TEST_F(Acquire, FeederDeliversEveryPageInARowThroughOnAcquireBitmap) {
    // "After 10 scans, the ADF will be 'empty'."
    TVidurErIO io;
    TIETWainParams& settings = SelectTest0(io);
    settings.Capabilities.FeederEnabled = true;
    settings.Capabilities.PixelType.CurrentValue = IETW_PT_RGB;
    settings.Capabilities.XResolution.CurrentValue = 30;
    settings.SetOption("test-picture", "Solid white");
    TPageLog log;
    log.Watch(io, true);
    std::vector<int> progress;
    io.OnProgress = [&](void*, int percent) { progress.push_back(percent); };
    io.Bitmap()->Allocate(3, 2, ie8g);
    ASSERT_EQ(io.Acquire(), 10) << io.LastError();
    EXPECT_EQ(io.AcquiredPages(), 10);
    ASSERT_EQ(log.pages.size(), 10u);
    for (auto& page : log.pages) {
        ASSERT_EQ(page->GetWidth(), 94);  // 80 mm at 30 dpi, cut to whole pixels
        EXPECT_EQ(page->GetPixelFormat(), ie24RGB);
        EXPECT_EQ(page->GetScanline(page->GetHeight() / 2)[0], 255);
    }
    // Handled pages leave the component's own image alone.
    EXPECT_EQ(io.Bitmap()->GetWidth(), 3);
    EXPECT_EQ(io.Bitmap()->GetPixelFormat(), ie8g);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);


    // A jammed feeder stops the series with the device's reason.
    settings.SetOption("read-return-value", "SANE_STATUS_JAMMED");
    EXPECT_EQ(io.Acquire(), -1);
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_EQ(io.LastError(), "Reading the page failed on \"test:0\": Document feeder jammed");
}

TEST_F(Acquire, CancelMissingDeviceAndNoDevicesGiveClearErrors) {
    {
        TVidurErIO io;
        SelectTest0(io);
        // A page small enough for the backend's pipe (31 KB at 50 dpi), read a
        // kilobyte at a time: its reader thread has written it all and ended
        // before the cancel. SANE cancels a reader still running
        // asynchronously, and one cancelled while it ends can leave the
        // loader's lock taken for good (the next thread made waits forever).
        io.TWainParams.Capabilities.XResolution.CurrentValue = 50;
        io.TWainParams.SetOption("read-limit", "True");
        io.TWainParams.SetOption("read-limit-size", "1024");
        int finished = 0;
        io.OnFinishWork = [&](TVidurErIO&) { ++finished; };
        io.OnProgress = [&](void*, int percent) {
            if (percent >= 20) io.AbortFlag = true;
        };
        TPageLog log;
        log.Watch(io);
        EXPECT_EQ(io.Acquire(), -1);
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_EQ(io.LastError(), "The acquisition was cancelled");
        EXPECT_EQ(finished, 1);
        EXPECT_TRUE(log.pages.empty());
        // The device is ready again after a cancel.
        io.OnProgress = nullptr;
        EXPECT_EQ(io.Acquire(), 1) << io.LastError();
    }
    {
        // A device that went away after it was listed.
        TVidurErIO io;
        ASSERT_TRUE(io.TWainParams.FillList());
        auto gone = std::make_unique<TIETWainSource>();
        gone->Name = "test:9";
        io.TWainParams.SourceList.push_back(std::move(gone));
        io.TWainParams.SelectedSource = 2;
        EXPECT_EQ(io.Acquire(), -1);
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_EQ(io.LastError(), "The scanner or camera \"test:9\" cannot be opened: Invalid argument");
        EXPECT_NE(io.TWainParams.LastError, 0);
        // A refused option value names the option and the reason.
        io.TWainParams.SelectedSource = 0;
        io.TWainParams.SetOption("mode", "Infrared");
        EXPECT_EQ(io.Acquire(), -1);
        EXPECT_EQ(io.LastError(), "The option \"mode\" of \"test:0\" cannot be set to \"Infrared\": the choices are Gray, Color");
    }
    WriteSaneConfig(0);
    {
        TVidurErIO io;
        EXPECT_EQ(io.Acquire(), -1);
        EXPECT_EQ(io.LastError(), "No scanner or camera was found");
        IEInitIOUnit();
        TVidurErMView view(nullptr);
        auto& mio = dynamic_cast<TVidurErMIO&>(*view.GetMIO());
        EXPECT_EQ(mio.Acquire(), -1);
        EXPECT_EQ(mio.LastError(), "No scanner or camera was found");
        EXPECT_EQ(view.EntryCount(), 0);
    }
}

TEST_F(Acquire, ReleasingTheSharedStateTwiceIsHarmless) {
    const auto folder = FixtureFolder("acquire_trace");
    IEInitIOUnit();  // which clears the trace file's name
    IETWainLogFile = (folder / "twain.log").string();
    {
        TVidurErIO io;
        ASSERT_TRUE(io.TWainParams.FillList());
        EXPECT_EQ(io.TWainParams.Shared.LoadState, 3);
        EXPECT_EQ(TScanSession::Count(), 1);
        IETW_ReleaseShared(io.TWainParams.Shared);
        EXPECT_EQ(io.TWainParams.Shared.LoadState, 1);
        EXPECT_EQ(TScanSession::Count(), 0);
        IETW_ReleaseShared(io.TWainParams.Shared);
        EXPECT_EQ(TScanSession::Count(), 0);
        // And the settings still work afterwards; the destructor releases.
        EXPECT_EQ(io.Acquire(), 1) << io.LastError();
    }
    EXPECT_EQ(TScanSession::Count(), 0);
    IETWainLogFile.clear();
    std::ifstream trace(folder / "twain.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(trace, line);) lines.push_back(line.substr(line.find(" : ") + 3));
    const std::vector<std::string> expected{"IETW_UnloadSourceManager", "  IETW_UnloadSourceManager : Unload OK",
                                            "IETW_UnloadSourceManager", "  IETW_UnloadSourceManager : Unload OK"};
    EXPECT_EQ(lines, expected);
}

TEST_F(Acquire, ScanArrivesInAView) {
    TVidurErView view(nullptr);
    TVidurErIO io;
    io.SetAttachedVidurEr(&view);
    TIETWainParams& settings = SelectTest0(io);
    settings.Capabilities.PixelType.CurrentValue = IETW_PT_RGB;
    settings.Capabilities.XResolution.CurrentValue = 254;
    settings.SetOption("test-picture", "Grid");
    ASSERT_EQ(io.Acquire(), 1) << io.LastError();
    TIEBitmap& shown = *view.GetIEBitmap();
    EXPECT_EQ(shown.GetWidth(), 800);
    EXPECT_EQ(shown.GetHeight(), 1000);
    EXPECT_EQ(shown.GetScanline(50)[50 * 3], 255);
    EXPECT_EQ(shown.GetScanline(50)[150 * 3], 0);
    EXPECT_EQ(view.DpiX(), 254);

    // The colour pattern as a person sees it, beside the grid.
    settings.SetOption("test-picture", "Color pattern");
    settings.Capabilities.XResolution.CurrentValue = 100;
    ASSERT_EQ(io.Acquire(), 1) << io.LastError();
    const auto folder = std::filesystem::path(TW_ARTIFACT_DIR) / "acquire";
    std::filesystem::create_directories(folder);
    io.SaveToFile((folder / "color-pattern.png").string());
    EXPECT_FALSE(io.AbortFlag) << io.LastError();
}

TEST(AcquireDelivery, HandledPagesChangeNothingAndUnequalResolutionIsEqualized) {
    TVidurErIO io;
    io.Bitmap()->Allocate(4, 4, ie8g);
    io.ImageParams.DpiX = io.ImageParams.DpiY = 72;
    TIEBitmap page(100, 50, ie24RGB);
    TIOParamsVals described;
    described.Width = 100;
    described.Height = 50;
    described.DpiX = 200;
    described.DpiY = 100;
    TIOParamsVals* params = &described;
    bool handle = true;
    int updates = 0;
    io.OnAcquireBitmap = [&](TVidurErIO&, TIEBitmap&, bool& handled) { handled = handle; };
    io.ReceiveAcquiredBitmap(page, params);
    EXPECT_EQ(params, &described);
    EXPECT_EQ(io.Bitmap()->GetWidth(), 4);
    EXPECT_EQ(io.ImageParams.DpiX, 72);

    // Not handled: the page's own resolution decides the equalization
    // (height 50 at 100 dpi becomes 100 at 200 dpi).
    handle = false;
    io.AutoAdjustDPI = true;
    io.OnFinishWork = [&](TVidurErIO&) { ++updates; };
    io.ReceiveAcquiredBitmap(page, params);
    EXPECT_EQ(params, &io.ImageParams);
    EXPECT_EQ(io.Bitmap()->GetWidth(), 100);
    EXPECT_EQ(io.Bitmap()->GetHeight(), 100);
    EXPECT_EQ(io.ImageParams.DpiX, 200);
    EXPECT_EQ(io.ImageParams.DpiY, 200);
    EXPECT_EQ(io.ImageParams.Height, 100);
    EXPECT_EQ(updates, 0);  // delivery is no finished operation
}

TEST(AcquireSettings, DefaultsFollowTheOwnerAndResetEmptiesTheList) {
    int owner = 0;
    TIETWainParams single(&owner), multi(&owner, true);
    for (TIETWainParams* p : {&single, &multi}) {
        const bool on = p == &multi;
        EXPECT_EQ(p->Capabilities.FeederEnabled, on);
        EXPECT_EQ(p->Capabilities.DuplexEnabled, on);
        EXPECT_EQ(p->Capabilities.AutoFeed, on);
        EXPECT_TRUE(p->VisibleDialog);
        EXPECT_EQ(p->Capabilities.Gamma, 2.2);
        EXPECT_EQ(p->Capabilities.Highlight, -1.0);
        EXPECT_TRUE(p->Capabilities.BufferedTransfer && p->Capabilities.NativeTransfer);
        EXPECT_FALSE(p->Capabilities.FileTransfer);
    }
    WriteSaneConfig(2);
    ASSERT_TRUE(single.FillList());
    ASSERT_TRUE(single.SelectSourceByName("test:1"));
    ASSERT_TRUE(single.FillCapabilities());
    single.SetDefaultParams();
    EXPECT_TRUE(single.SourceList.empty());
    EXPECT_FALSE(single.SourceListValid);
    EXPECT_FALSE(single.CapabilitiesValid);
    EXPECT_EQ(single.Capabilities.XResolution.CurrentValue, 0.0);
    IETW_ReleaseShared(single.Shared);
}

// The window thread's loop, timers included, until done or 30 seconds.
template <class TDone>
bool RunLoopUntil(TDone done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Application().HandleMessage();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A listener hears devices that appear and go away. Making the manager
// starts nothing; the list is read on a worker when one starts listening
// and again each time devices come or go (the system's device watch tells
// the manager; here the test does), never while nothing changes; the events
// run on the window thread.
TEST(AcquireDeviceManager, ListenersHearDevicesThatAppearAndGoAway) {
    WriteSaneConfig(2);
    TVidurErIO io;
    const uint64_t starts = TScanSession::Starts();
    TIEWia* wia = io.GetWIA();
    EXPECT_EQ(io.GetWIA(), wia);
    EXPECT_EQ(TScanSession::Starts(), starts);
    EXPECT_TRUE(wia->Devices().empty());
    EXPECT_FALSE(wia->Polling());
    const std::thread::id windowThread = std::this_thread::get_id();
    bool onWindowThread = true;
    std::vector<std::pair<uint8_t, size_t>> events;
    wia->SetPollInterval(20);
    wia->SetOnDeviceTreeChange([&](TIEWia& sender) {
        onWindowThread &= std::this_thread::get_id() == windowThread;
        events.emplace_back(sender.LastEvent, sender.Devices().size());
    });
    EXPECT_TRUE(wia->Polling());
    // The first list tells what there is.
    ASSERT_TRUE(RunLoopUntil([&] { return !wia->Reading(); }));
    ASSERT_TRUE(wia->Connected()) << wia->LastError;
    ASSERT_EQ(wia->Devices().size(), 2u);
    EXPECT_EQ(wia->Devices()[1]->ID, "test:1");
    EXPECT_TRUE(events.empty());
    // Unchanged, the list is not read again until its slow rescan is due.
    const uint64_t listening = TScanSession::Starts();
    int polls = 0;
    TTimer counter(nullptr);
    counter.SetInterval(20);
    counter.OnTimer = [&](TComponent*) { ++polls; };
    ASSERT_TRUE(RunLoopUntil([&] { return polls >= 10; }));
    EXPECT_EQ(TScanSession::Starts(), listening);
    EXPECT_FALSE(wia->Reading());
    EXPECT_TRUE(events.empty());

    imaging_test::WriteSaneConfig(TW_FIXTURE_DIR, 3);
    wia->DevicesChanged();
    ASSERT_TRUE(RunLoopUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<std::pair<uint8_t, size_t>>{{IEWIA_ITEMCREATED, 3}}));
    EXPECT_EQ(wia->Devices()[2]->ID, "test:2");
    events.clear();
    imaging_test::WriteSaneConfig(TW_FIXTURE_DIR, 1);
    wia->DevicesChanged();
    ASSERT_TRUE(RunLoopUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(events, (std::vector<std::pair<uint8_t, size_t>>{{IEWIA_ITEMDELETED, 2}, {IEWIA_ITEMDELETED, 1}}));

    // While another component keeps the library started, the library cannot
    // see a new device: the change is told all the same, and the list is
    // read again once the library starts anew.
    events.clear();
    {
        TIETWainParams holder(nullptr);
        ASSERT_TRUE(holder.FillList()) << holder.LastErrorStr;
        imaging_test::WriteSaneConfig(TW_FIXTURE_DIR, 2);
        wia->DevicesChanged();
        ASSERT_TRUE(RunLoopUntil([&] { return !events.empty(); }));
        EXPECT_EQ(events, (std::vector<std::pair<uint8_t, size_t>>{{IEWIA_TREEUPDATED, 1}}));
        events.clear();
    }
    ASSERT_TRUE(RunLoopUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<std::pair<uint8_t, size_t>>{{IEWIA_ITEMCREATED, 2}}));
    EXPECT_TRUE(onWindowThread);
    // Without a listener the manager stops listening.
    wia->SetOnDeviceTreeChange(nullptr);
    EXPECT_FALSE(wia->Polling());

    // Transfers report to the component; once AbortFlag is set they stop.
    std::vector<int> seen;
    io.OnProgress = [&](void*, int percent) { seen.push_back(percent); };
    EXPECT_TRUE(wia->TransferProgress(40));
    io.AbortFlag = true;
    EXPECT_FALSE(io.WiaProgress(60));
    EXPECT_EQ(seen, (std::vector<int>{40, 60}));
}

// Nothing tells of the devices that come and go (no udev daemon, or a
// scanner on the network): the list is read again every RescanInterval ms,
// and what came and went fires all the same.
TEST(AcquireDeviceManager, ASlowRescanFindsDevicesNobodyToldOf) {
    WriteSaneConfig(1);
    TVidurErIO io;
    TIEWia* wia = io.GetWIA();
    std::vector<std::pair<uint8_t, size_t>> events;
    wia->SetPollInterval(20);
    wia->SetRescanInterval(100);
    wia->SetOnDeviceTreeChange([&](TIEWia& sender) { events.emplace_back(sender.LastEvent, sender.Devices().size()); });
    ASSERT_TRUE(RunLoopUntil([&] { return !wia->Reading() && wia->Devices().size() == 1; })) << wia->LastError;
    imaging_test::WriteSaneConfig(TW_FIXTURE_DIR, 2);
    ASSERT_TRUE(RunLoopUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, (std::vector<std::pair<uint8_t, size_t>>{{IEWIA_ITEMCREATED, 2}}));
    events.clear();
    imaging_test::WriteSaneConfig(TW_FIXTURE_DIR, 0);
    ASSERT_TRUE(RunLoopUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(events, (std::vector<std::pair<uint8_t, size_t>>{{IEWIA_ITEMDELETED, 1}, {IEWIA_ITEMDELETED, 0}}));
    // Without a listener nothing is read any more.
    wia->SetOnDeviceTreeChange(nullptr);
    const uint64_t starts = TScanSession::Starts();
    TTimer counter(nullptr);
    int ticks = 0;
    counter.SetInterval(50);
    counter.OnTimer = [&](TComponent*) { ++ticks; };
    ASSERT_TRUE(RunLoopUntil([&] { return ticks >= 6; }));
    EXPECT_EQ(TScanSession::Starts(), starts);
}

// A component that goes while its manager's list is being read (seconds
// with a stock configuration) does not wait for the reading: the reading
// ends on the worker and is dropped.
TEST(AcquireDeviceManager, GoingAwayDoesNotWaitForAReading) {
    WriteSaneConfig(0);
    std::mutex lock;
    std::condition_variable wake;
    bool begun = false, release = false, finished = false;
    {
        TVidurErIO io;
        TIEWia* wia = io.GetWIA();
        wia->ReadSources = [&] {
            std::unique_lock<std::mutex> hold(lock);
            begun = true;
            wake.notify_all();
            wake.wait_for(hold, std::chrono::seconds(30), [&] { return release; });
            finished = true;
            wake.notify_all();
            return std::vector<TIETWainSource>{};
        };
        wia->SetOnDeviceTreeChange([](TIEWia&) {});
        ASSERT_TRUE(wia->Reading());
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(wake.wait_for(hold, std::chrono::seconds(30), [&] { return begun; }));
    }
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_FALSE(finished);
    release = true;
    wake.notify_all();
    EXPECT_TRUE(wake.wait_for(hold, std::chrono::seconds(30), [&] { return finished; }));
}

// Acquiring into the multi-image view: every page of the feeder becomes an
// entry whose parameters describe it; a flatbed gives one page a run; a
// cancel keeps the pages already there.
TEST_F(Acquire, MultiImageViewTakesEveryPageOfTheFeederAsAnEntry) {
    IEInitIOUnit();
    TVidurErMView view(nullptr);
    auto& mio = dynamic_cast<TVidurErMIO&>(*view.GetMIO());
    TIETWainParams& settings = mio.TWainParams;
    EXPECT_TRUE(settings.Capabilities.FeederEnabled);
    ASSERT_TRUE(settings.FillList()) << settings.LastErrorStr;
    ASSERT_TRUE(settings.SelectSourceByName("test:0"));
    ASSERT_TRUE(settings.FillCapabilities()) << settings.LastErrorStr;
    settings.Capabilities.XResolution.CurrentValue = 30;
    settings.SetOption("test-picture", "Solid white");
    std::vector<int32_t> after;
    mio.OnAfterAcquireBitmap = [&](TVidurErMIO&, int32_t index) { after.push_back(index); };
    int finished = 0;
    mio.OnFinishWork = [&](TComponent*) { ++finished; };
    // "After 10 scans, the ADF will be 'empty'."
    ASSERT_EQ(mio.Acquire(), 10) << mio.LastError();
    EXPECT_FALSE(mio.AbortFlag);
    EXPECT_EQ(finished, 1);
    ASSERT_EQ(view.EntryCount(), 10);
    ASSERT_EQ(mio.ImageParamsCount(), 10);
    EXPECT_EQ(after, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (int32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(view.GetEntryDelay(i), 100);
        const TIOParamsVals& params = *mio.ImageParams(i);
        EXPECT_EQ(params.Width, 94);  // 80 mm at 30 dpi, cut to whole pixels
        EXPECT_EQ(params.DpiX, 30);
        EXPECT_EQ(params.BitsPerSample, 8);
        EXPECT_EQ(params.SamplesPerPixel, 1);
        TIEBitmap* stored = view.GetEntryBitmap(i);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetWidth(), 94);
        EXPECT_EQ(stored->GetPixelFormat(), ie8g);
        EXPECT_EQ(stored->GetScanline(stored->GetHeight() / 2)[40], 255);
        view.ReleaseEntryBitmap(stored, false);
    }

    // The flatbed never runs out of pages: one page a run, though the
    // feeder setting asks for all.
    settings.SetOption("source", "Flatbed");
    ASSERT_EQ(mio.Acquire(), 1) << mio.LastError();
    EXPECT_EQ(view.EntryCount(), 11);

    settings.Capabilities.XResolution.CurrentValue = 300;
    settings.SetOption("read-limit", "True");
    settings.SetOption("read-limit-size", "4096");
    mio.OnProgress = [&](void*, int percent) {
        if (percent >= 20) mio.AbortFlag = true;
    };
    EXPECT_EQ(mio.Acquire(), -1);
    EXPECT_TRUE(mio.AbortFlag);
    EXPECT_EQ(mio.LastError(), "The acquisition was cancelled");
    EXPECT_EQ(view.EntryCount(), 11);
    EXPECT_EQ(finished, 3);

    TVidurErMIO lone;
    EXPECT_EQ(lone.Acquire(), -1);
    EXPECT_EQ(lone.LastError(), "No multi-image view is attached");
}

// With RunAsync the transfer runs on a worker: Acquire returns at once, and
// the page and the finish reach the view on its window thread. WaitThreads
// (true) cancels a transfer under way and the view keeps its picture.
TEST_F(Acquire, AsyncAcquireFinishesOnTheWindowThreadAndCanBeCancelled) {
    TCustomControl form(nullptr);
    form.SetBounds(0, 0, 200, 160);
    form.Handle();
    TVidurErView view(&form);
    view.SetBounds(0, 0, 160, 120);
    view.SetParent(&form);
    TVidurErIO io;
    io.SetAttachedVidurEr(&view);
    io.RunAsync = true;
    TIETWainParams& settings = SelectTest0(io);
    settings.Capabilities.PixelType.CurrentValue = IETW_PT_RGB;
    settings.Capabilities.XResolution.CurrentValue = 254;
    settings.SetOption("test-picture", "Grid");
    const std::thread::id windowThread = std::this_thread::get_id();
    int finished = 0, widthAtFinish = 0;
    bool onWindowThread = true;
    view.SetOnFinishWork([&] {
        onWindowThread &= std::this_thread::get_id() == windowThread;
        ++finished;
        widthAtFinish = view.ImageWidth();
    });
    // The component's own event arms the posting to the view.
    io.OnFinishWork = [](TVidurErIO&) {};
    EXPECT_EQ(io.Acquire(), 0);
    ASSERT_TRUE(imaging_test::PumpUntil([&] { return finished == 1 && io.AsyncWorkerCount() == 0; }, 30));
    EXPECT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_TRUE(onWindowThread);
    EXPECT_EQ(widthAtFinish, 800);
    TIEBitmap& shown = *view.GetIEBitmap();
    ASSERT_EQ(shown.GetHeight(), 1000);
    EXPECT_EQ(shown.GetScanline(50)[50 * 3], 255);
    EXPECT_EQ(shown.GetScanline(50)[150 * 3], 0);

    // A slow page: 4 KB at a time, 5 ms apart.
    settings.Capabilities.XResolution.CurrentValue = 300;
    for (const auto& [option, value] : {std::pair{"read-limit", "True"}, {"read-limit-size", "4096"},
                                        {"read-delay", "True"}, {"read-delay-duration", "5000"}})
        settings.SetOption(option, value);
    EXPECT_EQ(io.Acquire(), 0);
    io.WaitThreads(true);
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_EQ(io.LastError(), "The acquisition was cancelled");
    ASSERT_TRUE(imaging_test::PumpUntil([&] { return finished == 2; }, 30));
    EXPECT_EQ(view.GetIEBitmap()->GetWidth(), 800);
}

TEST(AcquireCamera, ToolsFrameMatchesFfmpegAndAMissingCameraSaysSo) {
    // FFmpeg's synthetic test source stands in for a camera.
    REQUIRE_TOOL("ffmpeg");
    const auto folder = FixtureFolder("acquire_camera");
    const std::string source = "testsrc=size=64x48:rate=5";
    RunChecked("ffmpeg -nostdin -loglevel error -f lavfi -i " + source + " -frames:v 1 -pix_fmt rgb24 -f rawvideo " +
               ShellQuoted(folder / "frame.rgb"));
    const std::vector<uint8_t> expected = ReadBytes(folder / "frame.rgb");
    const TScanPage page = GrabCameraFrame(source, "lavfi");
    EXPECT_EQ(page.Width, 64);
    EXPECT_EQ(page.Height, 48);
    EXPECT_EQ(page.Data, expected);
    TIEBitmap bitmap;
    IEScanPageToBitmap(page, bitmap);
    EXPECT_EQ(bitmap.GetScanline(10)[20 * 3 + 2], expected[(10 * 64 + 20) * 3]);  // red

    try {
        GrabCameraFrame("/dev/video-missing");
        ADD_FAILURE() << "no error";
    } catch (const EAcquireError& e) {
        EXPECT_EQ(std::string(e.what()), "The camera \"/dev/video-missing\" cannot be opened: No such file or directory");
    }
    // Through the settings: a camera that went away.
    TVidurErIO io;
    auto camera = std::make_unique<TIETWainSource>();
    camera->Name = "v4l2:/dev/video-missing";
    io.TWainParams.SourceList.push_back(std::move(camera));
    io.TWainParams.SourceListValid = true;
    EXPECT_EQ(io.Acquire(), -1);
    EXPECT_EQ(io.LastError(), "The camera \"/dev/video-missing\" cannot be opened: No such file or directory");
}
