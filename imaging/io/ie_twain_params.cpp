/*
 * Lists scanners and cameras, keeps the chosen source's settings, and acquires pages from it as
 * bitmaps. An acquisition resolves the source name, filling the list if it isn't valid yet; a
 * camera then gives one frame, while a scanner is opened, has its options read or refreshed, takes
 * the settings and is scanned page by page. Pages are converted to a bitmap and handed to the
 * receiver with their size and resolution. FillList, FillCapabilities and IEAcquire turn an
 * EAcquireError into LastError and LastErrorStr; IEAcquireSourceName throws instead. The session
 * in Shared must exist before devices are used, which Hold sees to.
 */
#include "imaging/io/ie_twain_params.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <type_traits>
#include <fstream>

#include "imaging/io/ie_vidurer_io.h"
#include "platform/acquire/camera_device.h"

namespace {

// The device options measure the scan area in millimetres and the capabilities in inches: a br-x
// of 215.9 is a width of 8.5.
constexpr double MillimetresPerInch = 25.4;
// Source names of cameras read through FFmpeg: the prefix, then the device.
const std::string CameraPrefix = "v4l2:";

// Searching backwards from position 0 can match only at the start, so this is a plain prefix test.
bool IsCamera(const std::string& name) { return name.rfind(CameraPrefix, 0) == 0; }

// The lambda takes unsigned char because tolower is undefined for the negative values a plain char
// can hold.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Only the text is lowered, so the part has to be given in lower case or it can't match.
bool Contains(const std::string& text, const char* part) { return Lower(text).find(part) != std::string::npos; }

// The pixel type a SANE mode name stands for; -1 for one of no known kind.
int32_t PixelTypeOfMode(const std::string& mode) {
    // The bilevel words are tested first, so a name with words of two kinds, such as "Gray
    // Halftone", counts as black and white.
    if (Contains(mode, "lineart") || Contains(mode, "binary") || Contains(mode, "halftone") ||
        Contains(mode, "black"))
        return IETW_PT_BW;
    if (Contains(mode, "gray") || Contains(mode, "grey")) return IETW_PT_GRAY;
    if (Contains(mode, "color") || Contains(mode, "colour") || Contains(mode, "rgb")) return IETW_PT_RGB;
    return -1;
}

// Goes by words in the source's name, whatever their case: "ADF Duplex" and "Automatic Document
// Feeder" both match, "Flatbed" doesn't.
bool IsFeederSource(const std::string& source) {
    return Contains(source, "adf") || Contains(source, "feeder") || Contains(source, "document");
}

// An empty log file name turns tracing off. The file is opened for appending and closed again on
// each call, so no handle is kept between messages.
void TraceTWain(const std::string& message) {
    if (IETWainLogFile.empty()) return;
    std::ofstream file(IETWainLogFile, std::ios::app);
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    file << stamp << " : " << message << '\n';
    file.flush();
}

// Fills a value list from a numeric option: its range or its list, and the
// current value.
template <class TList>
void FillValueList(TList& list, const TScanOption& option, double scale = 1.0) {
    // T is the list's element type; decltype doesn't evaluate list[0], so an empty list does no
    // harm here.
    list.Clear();
    using T = std::remove_reference_t<decltype(list[0])>;
    // For a list of integers the cast drops the fraction after scaling: 8.9 becomes 8.
    const auto convert = [&](double value) { return static_cast<T>(value * scale); };
    if (option.Constraint == TScanConstraint::Range) {
        list.RangeMin = convert(option.Min);
        list.RangeMax = convert(option.Max);
        list.RangeStep = convert(option.Quant);
    }
    for (double value : option.Numbers) list.Add(convert(value));
    list.CurrentValue = convert(option.Number);
}

// The pointer leads into the given vector and is stale once that vector is assigned or cleared, so
// look the option up again after Options changes.
const TScanOption* Find(const std::vector<TScanOption>& options, const std::string& name) {
    for (const TScanOption& option : options)
        if (option.Name == name) return &option;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- shared state

void IETW_ReleaseShared(TIETWainShared& shared) {
    // Without a session there is nothing to undo, so a second call does nothing and writes no
    // trace.
    if (!shared.Session) return;
    TraceTWain("IETW_UnloadSourceManager");
    shared.Session.reset();
    shared.LoadState = 1;
    TraceTWain("  IETW_UnloadSourceManager : Unload OK");
}

// ---------------------------------------------------------------- settings

TIETWainParams::TIETWainParams(void* owner, bool multiImageOwner) : owner_(owner), multiImageOwner_(multiImageOwner) {
    SetDefaultParams();
}

TIETWainParams::~TIETWainParams() {
    IETW_ReleaseShared(Shared);
    SetDefaultParams();
}

// Leaves Shared alone, so an open session survives a reset. Clearing both valid flags makes the
// next use read the source list and the capabilities again.
void TIETWainParams::SetDefaultParams() {
    SourceList.clear();
    Options.clear();
    OptionValues.clear();
    VisibleDialog = true;
    CompatibilityMode = false;
    SelectedSource = 0;
    SourceListValid = false;
    CapabilitiesValid = false;
    TIETWainCapabilities& c = Capabilities;
    for (TIEDoubleList* list : {&c.XResolution, &c.YResolution, &c.XScaling, &c.YScaling, &c.Contrast, &c.Brightness,
                                &c.Threshold, &c.Rotation})
        list->Clear();
    for (TIEIntegerList* list : {&c.PixelType, &c.BitDepth, &c.Orientation, &c.StandardSize}) list->Clear();
    c.Gamma = 2.2;
    c.PhysicalHeight = c.PhysicalWidth = 0;
    // An owner that holds several images starts with feeder, duplex and automatic feeding on; one
    // that holds a single image starts with all three off.
    c.FeederEnabled = c.DuplexEnabled = c.AutoFeed = multiImageOwner_;
    c.AutoDeskew = c.AutoBorderDetection = c.AutoBrightness = c.AutoRotate = c.Filter = false;
    c.Highlight = c.Shadow = -1.0;
    c.AcquireFrameEnabled = false;
    c.AcquireFrameLeft = c.AcquireFrameTop = c.AcquireFrameRight = c.AcquireFrameBottom = 0;
    c.IndicatorsEnabled = true;
    c.BufferedTransfer = c.NativeTransfer = true;
    c.FileTransfer = false;
    c.UndefinedImageSize = false;
    c.FeederLoaded = c.DuplexSupported = c.PaperDetectable = false;
    AppVersionInfo.clear();
    AppManufacturer.clear();
    AppProductFamily.clear();
    AppProductName.clear();
    LastError = 0;
    LastErrorStr.clear();
}

// IEAcquire clears the previous error by passing an empty message and status 0.
void TIETWainParams::SetError(const std::string& message, int32_t status) {
    LastError = status;
    LastErrorStr = message;
}

// Can be called at the start of every operation: the session is made once and then kept until
// IETW_ReleaseShared drops it.
void TIETWainParams::Hold() {
    if (Shared.Session) return;
    Shared.Session = std::make_unique<TScanSession>();
    Shared.LoadState = 3;
}

// Scanners come first and cameras after them, which fixes the indexes SelectedSource refers to.
// With a camera at "/dev/video0", the scanner entry "v4l:/dev/video0" is skipped and the camera is
// listed as "v4l2:/dev/video0".
std::vector<TIETWainSource> IEAcquireSources() {
    const std::vector<TScanDeviceInfo> devices = ScanDevices();
    const std::vector<TCameraInfo> cameras = CameraDevices();
    std::vector<TIETWainSource> sources;
    for (const TScanDeviceInfo& device : devices) {
        // SANE's own camera backend offers the cameras listed below.
        if (std::any_of(cameras.begin(), cameras.end(),
                        [&](const TCameraInfo& c) { return device.Name == "v4l:" + c.Device; }))
            continue;
        sources.push_back({device.Name, device.Model, device.Vendor, device.Type});
    }
    for (const TCameraInfo& camera : cameras) sources.push_back({CameraPrefix + camera.Device, camera.Name, {}, "video camera"});
    return sources;
}

bool TIETWainParams::FillList() {
    // The selection is an index, which can point at another device after a refill, so the name is
    // remembered and looked up again below.
    const std::string selected = SelectedSourceName();
    try {
        Hold();
        std::vector<TIETWainSource> sources = IEAcquireSources();
        // The old list is cleared only after the new one has been read, so a failed enumeration
        // leaves it as it was.
        SourceList.clear();
        for (TIETWainSource& source : sources) SourceList.push_back(std::make_unique<TIETWainSource>(std::move(source)));
    } catch (const EAcquireError& e) {
        SetError(e.what(), e.Status);
        return false;
    }
    SourceListValid = true;
    // The first source is the fallback when the remembered one is gone. If that one is found at
    // another index than 0, SelectSourceByName also drops the capabilities, and they are read
    // again.
    SelectedSource = 0;
    if (!selected.empty()) SelectSourceByName(selected);
    return true;
}

// Accepts the device name or the product name, and the first match wins, so of two equal models
// only the device name reaches the second. With no match the selection stays as it was.
bool TIETWainParams::SelectSourceByName(const std::string& name) {
    for (size_t i = 0; i < SourceList.size(); ++i)
        if (SourceList[i]->Name == name || SourceList[i]->ProductName == name) {
            // Capabilities belong to one source; selecting the same index again keeps them, and
            // with them the values set by the caller.
            if (SelectedSource != static_cast<int32_t>(i)) CapabilitiesValid = false;
            SelectedSource = static_cast<int32_t>(i);
            return true;
        }
    return false;
}

std::string TIETWainParams::SelectedSourceName() const {
    // Covers an empty list too, where even index 0 is out of range.
    if (SelectedSource < 0 || SelectedSource >= SourceCount()) return {};
    return SourceList[static_cast<size_t>(SelectedSource)]->Name;
}

const TScanOption* TIETWainParams::FindOption(const std::string& name) const { return Find(Options, name); }

// A repeated name replaces the value but keeps its first position. The order matters because
// IEPrepareAcquireDevice sends the values to the device in it.
void TIETWainParams::SetOption(const std::string& name, const std::string& value) {
    for (auto& [optionName, optionValue] : OptionValues)
        if (optionName == name) {
            optionValue = value;
            return;
        }
    OptionValues.emplace_back(name, value);
}

void TIETWainParams::ReadCapabilities(TScanDevice& device) { ReadCapabilities(device.Options()); }

// Works from a list of options alone, without a device. It overwrites the current values in
// Capabilities with those of the options.
void TIETWainParams::ReadCapabilities(std::vector<TScanOption> options) {
    Options = std::move(options);
    TIETWainCapabilities& c = Capabilities;
    // An inactive option counts as absent, so its list is cleared or a fallback is used. The
    // lookup goes through Options, which must therefore be assigned first.
    const auto active = [&](const char* name) -> const TScanOption* {
        const TScanOption* option = Find(Options, name);
        return option && option->Active ? option : nullptr;
    };
    // A device may have a separate horizontal resolution or one for both directions; the separate
    // one is preferred.
    if (const TScanOption* x = active("x-resolution")) FillValueList(c.XResolution, *x);
    else if (const TScanOption* r = active("resolution")) FillValueList(c.XResolution, *r);
    else c.XResolution.Clear();
    // With no active vertical resolution, the vertical list follows the horizontal one.
    if (const TScanOption* y = active("y-resolution")) FillValueList(c.YResolution, *y);
    else c.YResolution.Assign(&c.XResolution);
    c.PixelType.Clear();
    if (const TScanOption* mode = active("mode")) {
        for (const std::string& name : mode->Strings)
            if (const int32_t type = PixelTypeOfMode(name); type >= 0) c.PixelType.Add(type);
        // PixelTypeOfMode gives -1 for an unknown mode; max turns that into 0, so the current
        // value is never negative.
        c.PixelType.CurrentValue = std::max(0, PixelTypeOfMode(mode->Text));
    }
    if (const TScanOption* depth = active("depth")) FillValueList(c.BitDepth, *depth);
    else c.BitDepth.Clear();
    for (auto [list, name] : {std::pair{&c.Contrast, "contrast"}, std::pair{&c.Brightness, "brightness"},
                              std::pair{&c.Threshold, "threshold"}}) {
        if (const TScanOption* option = active(name)) FillValueList(*list, *option);
        else list->Clear();
    }
    // The scan area: the option ranges give the bed, the values the frame.
    const TScanOption* left = active("tl-x");
    const TScanOption* top = active("tl-y");
    const TScanOption* right = active("br-x");
    const TScanOption* bottom = active("br-y");
    // Both far edges are needed; otherwise the bed size and frame keep their values. A missing
    // near edge counts as 0. A br-y with maximum 297 and value 254 gives a bed height of about
    // 11.69 and a frame bottom of 10.
    if (right && bottom) {
        c.PhysicalWidth = right->Max / MillimetresPerInch;
        c.PhysicalHeight = bottom->Max / MillimetresPerInch;
        c.AcquireFrameLeft = left ? left->Number / MillimetresPerInch : 0;
        c.AcquireFrameTop = top ? top->Number / MillimetresPerInch : 0;
        c.AcquireFrameRight = right->Number / MillimetresPerInch;
        c.AcquireFrameBottom = bottom->Number / MillimetresPerInch;
    }
    c.DuplexSupported = false;
    c.PaperDetectable = false;
    // All three flags are worked out from source names: the first two from the sources on offer,
    // FeederLoaded from the one set now.
    if (const TScanOption* source = active("source")) {
        for (const std::string& name : source->Strings) {
            if (IsFeederSource(name)) c.PaperDetectable = true;
            if (Contains(name, "duplex")) c.DuplexSupported = true;
        }
        c.FeederLoaded = IsFeederSource(source->Text);
    }
    CapabilitiesValid = true;
}

bool TIETWainParams::FillCapabilities() {
    try {
        Hold();
        // FillList has already stored its error, so there is none to set here.
        if (!SourceListValid && !FillList()) return false;
        if (IsCamera(SelectedSourceName())) {
            // A camera offers no settings here.
            Options.clear();
            CapabilitiesValid = true;
            return true;
        }
        TScanDevice device(SelectedSourceName());
        ReadCapabilities(device);
    } catch (const EAcquireError& e) {
        SetError(e.what(), e.Status);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- acquisition

namespace {

// The settings' current values, as the source's options: the mapped
// capabilities first.
void ApplySettings(TIETWainParams& settings, TScanDevice& device) {
    const TIETWainCapabilities& c = settings.Capabilities;
    const TScanOption* source = settings.FindOption("source");
    // The source is set before the other settings. With "Flatbed", "ADF Front" and "ADF Duplex" on
    // offer and both feeder and duplex enabled, the first fails the feeder test, the second the
    // duplex test, and the third is chosen.
    if (source && source->Active && source->Settable) {
        // The feeder (with duplex when asked) or the first other source.
        std::string choice;
        for (const std::string& name : source->Strings) {
            const bool feeder = IsFeederSource(name);
            if (feeder != c.FeederEnabled) continue;
            if (feeder && Contains(name, "duplex") != c.DuplexEnabled) continue;
            choice = name;
            break;
        }
        // No feeder source matches the duplex setting, so any feeder will do; without a break the
        // last one wins. With "Flatbed" and "ADF", asking for duplex still gives "ADF".
        if (choice.empty() && c.FeederEnabled)
            for (const std::string& name : source->Strings)
                if (IsFeederSource(name)) choice = name;
        // With no suitable source the device keeps the one it has.
        if (!choice.empty() && choice != source->Text) device.SetOption("source", choice);
    }
    if (!settings.CapabilitiesValid) return;
    if (const TScanOption* mode = settings.FindOption("mode"); mode && mode->Settable && c.PixelType.Count() > 0) {
        // The first mode name of the wanted pixel type is used, and it is sent only if it differs
        // from the current mode.
        for (const std::string& name : mode->Strings)
            if (PixelTypeOfMode(name) == c.PixelType.CurrentValue) {
                if (name != mode->Text) device.SetOption("mode", name);
                break;
            }
        // A new mode may change which options are in use.
        settings.Options = device.Options();
    }
    // Zero or less means that no value was chosen, and the device keeps its own.
    const auto setNumber = [&](const char* name, double value) {
        const TScanOption* option = settings.FindOption(name);
        if (!option || !option->Settable || value <= 0) return;
        device.SetOption(name, value);
    };
    // An empty list with no range means the device reported no depths, so there is nothing to
    // send.
    if (c.BitDepth.Count() > 0 || c.BitDepth.RangeMax > 0) setNumber("depth", c.BitDepth.CurrentValue);
    if (settings.FindOption("x-resolution")) {
        setNumber("x-resolution", c.XResolution.CurrentValue);
        setNumber("y-resolution", c.YResolution.CurrentValue);
    } else {
        setNumber("resolution", c.XResolution.CurrentValue);
    }
    // These don't go through setNumber because zero and negative values are valid for them. They
    // are compared with the device's present value instead, and sent only when different.
    for (auto [list, name] : {std::pair{&c.Contrast, "contrast"}, std::pair{&c.Brightness, "brightness"},
                              std::pair{&c.Threshold, "threshold"}})
        if (const TScanOption* option = settings.FindOption(name); option && option->Settable && option->Active &&
                                                                   list->CurrentValue != option->Number)
            device.SetOption(name, list->CurrentValue);
    // The frame goes back from inches to millimetres, the reverse of ReadCapabilities: a right
    // edge of 8.5 is sent as 215.9.
    if (c.AcquireFrameEnabled && settings.FindOption("br-x")) {
        device.SetOption("tl-x", c.AcquireFrameLeft * MillimetresPerInch);
        device.SetOption("tl-y", c.AcquireFrameTop * MillimetresPerInch);
        device.SetOption("br-x", c.AcquireFrameRight * MillimetresPerInch);
        device.SetOption("br-y", c.AcquireFrameBottom * MillimetresPerInch);
    }
}

// The resolution the source scans at now.
void PageResolution(TScanDevice& device, int32_t& dpiX, int32_t& dpiY) {
    // A "resolution" option sets both directions, the x and y options one each. A direction that
    // no active option describes stays 0.
    dpiX = dpiY = 0;
    for (const TScanOption& option : device.Options()) {
        if (!option.Active) continue;
        // Option numbers can be fractional; rounding to the nearest makes 299.7 into 300, where a
        // cast alone would give 299.
        const auto dpi = static_cast<int32_t>(std::lround(option.Number));
        if (option.Name == "resolution" || option.Name == "x-resolution") dpiX = dpi;
        if (option.Name == "resolution" || option.Name == "y-resolution") dpiY = dpi;
    }
}

// Hands a page to the receiver with the parameters that describe it.
void Deliver(const TScanPage& page, int32_t dpiX, int32_t dpiY, TIEBitmap& bitmap, const TIEAcquireReceiver& receive) {
    IEScanPageToBitmap(page, bitmap);
    TIOParamsVals described;
    described.Width = page.Width;
    described.Height = page.Height;
    described.DpiX = dpiX;
    described.DpiY = dpiY;
    described.BitsPerSample = page.Depth;
    described.SamplesPerPixel = page.Channels;
    // The description is a local variable, so the pointer is good only during the call; a receiver
    // must copy what it wants to keep.
    TIOParamsVals* params = &described;
    receive(bitmap, params);
}

}  // namespace

// Gives a name that isn't empty or throws. A failed FillList returns false, so its stored message
// and status are thrown on from here.
std::string IEAcquireSourceName(TIETWainParams& settings) {
    settings.Hold();
    if (!settings.SourceListValid && !settings.FillList()) throw EAcquireError(settings.LastErrorStr, settings.LastError);
    if (settings.SourceList.empty()) throw EAcquireError("No scanner or camera was found");
    const std::string name = settings.SelectedSourceName();
    if (name.empty())
        throw EAcquireError("Source " + std::to_string(settings.SelectedSource) + " is not in the list of " +
                            std::to_string(settings.SourceCount()) + " scanners and cameras");
    return name;
}

bool IEIsCameraSource(const std::string& name) { return IsCamera(name); }

void IEPrepareAcquireDevice(TIETWainParams& settings, TScanDevice& device) {
    // Reading the capabilities replaces their current values, so it's done only while they are
    // invalid; otherwise the caller's choices would be lost before they are applied.
    if (!settings.CapabilitiesValid) {
        settings.ReadCapabilities(device);
    } else {
        // The options as the device has them now, for the mapping.
        settings.Options = device.Options();
    }
    ApplySettings(settings, device);
    // Explicit options go last, so they override what the mapped capabilities set for the same
    // option.
    for (const auto& [option, value] : settings.OptionValues) device.SetOption(option, value);
}

// Returns the number of pages delivered, or -1 with the error stored in the settings. Scanning
// nothing at all counts as an error too.
int32_t IEAcquire(TIETWainParams& settings, const std::function<bool(int32_t percent)>& progress,
                  const TIEAcquireReceiver& receive) {
    settings.SetError({}, 0);
    int32_t pages = 0;
    try {
        const std::string name = IEAcquireSourceName(settings);
        if (IsCamera(name)) {
            // The grab takes no progress callback, so the caller can cancel only just before it
            // and just after it.
            if (progress && !progress(0)) throw EAcquireCancelled();
            // The prefix serves only to mark cameras in the source list: "v4l2:/dev/video0" opens
            // "/dev/video0".
            const TScanPage page = GrabCameraFrame(name.substr(CameraPrefix.size()));
            if (progress && !progress(100)) throw EAcquireCancelled();
            TIEBitmap bitmap;
            Deliver(page, 0, 0, bitmap, receive);
            return 1;
        }
        TScanDevice device(name);
        IEPrepareAcquireDevice(settings, device);
        int32_t dpiX = 0, dpiY = 0;
        // Asked of the device after the settings are applied, so the pages carry the resolution it
        // really has, even if it differs from the one requested.
        PageResolution(device, dpiX, dpiY);
        // Only a feeder runs out of pages: a flatbed would give the same
        // page for ever.
        bool allPages = false;
        // Asking for the feeder isn't enough: the device's source is read back, and if it isn't a
        // feeder, or there is no active source option, one page is scanned.
        if (settings.Capabilities.FeederEnabled)
            for (const TScanOption& option : device.Options())
                if (option.Name == "source" && option.Active) allPages = IsFeederSource(option.Text);
        TScanPage page;
        // One page and one bitmap serve the whole loop, so each page overwrites the one before;
        // the receiver has to take what it needs during its call.
        TIEBitmap bitmap;
        while (device.ScanPage(page, progress)) {
            Deliver(page, dpiX, dpiY, bitmap, receive);
            ++pages;
            if (!allPages) break;
        }
        // Also needed after the break above, which leaves the loop before ScanPage has reported
        // that no pages are left.
        device.EndScan();
        if (pages == 0) {
            settings.SetError("The document feeder of " + name + " holds no pages", 7);
            return -1;
        }
    } catch (const EAcquireError& e) {
        // This also happens when a later page fails: the result is -1 although the receiver
        // already has the earlier pages.
        settings.SetError(e.what(), e.Status);
        return -1;
    }
    return pages;
}

void IEDescribeAcquiredPage(TIOParamsVals& target, const TIOParamsVals& page) {
    // With the same object on both sides, ResetInfo would wipe the values before they are copied.
    if (&target == &page) return;
    target.ResetInfo();
    // A scanned page comes from no file, so the name and type of an earlier one must not remain.
    target.FileName.clear();
    target.FileType = 0;
    target.Width = page.Width;
    target.Height = page.Height;
    target.BitsPerSample = page.BitsPerSample;
    target.SamplesPerPixel = page.SamplesPerPixel;
    target.DpiX = page.DpiX;
    target.DpiY = page.DpiY;
}

void IEScanPageToBitmap(const TScanPage& page, TIEBitmap& bitmap) {
    // Comes first because the loops below compute addresses from the page's sizes.
    CheckScanPage(page);
    TIEPixelFormat format = ie24RGB;
    // Colour pages of 8 bits and of 1 bit a sample both keep the 24-bit format; the latter are
    // widened below.
    if (page.Channels == 1) format = page.Depth == 1 ? ie1g : page.Depth == 16 ? ie16g : ie8g;
    else if (page.Depth == 16) format = ieRGB48;
    bitmap.Allocate(page.Width, page.Height, format);
    for (int32_t y = 0; y < page.Height; ++y) {
        const uint8_t* source = page.Data.data() + static_cast<size_t>(y) * static_cast<size_t>(page.BytesPerLine);
        uint8_t* row = bitmap.GetScanline(y);
        if (page.Channels == 1 && page.Depth == 1) {
            // SANE's set bit is black; the bitmap's is white.
            for (int32_t i = 0; i < (page.Width + 7) / 8; ++i) row[i] = static_cast<uint8_t>(~source[i]);
        } else if (page.Channels == 1 || page.Depth == 16) {
            // Samples are copied unchanged, so 16-bit colour keeps the page's channel order,
            // without the swap done for 24-bit rows. A row of 100 pixels is 200 bytes in 16-bit
            // grey and 600 in 16-bit colour.
            std::memcpy(row, source, static_cast<size_t>(page.Width) * static_cast<size_t>(page.Channels) *
                                         static_cast<size_t>(page.Depth / 8));
        } else if (page.Depth == 8) {
            // The page has red first, the 24-bit row blue first: 10, 20, 30 becomes 30, 20, 10.
            for (int32_t x = 0; x < page.Width; ++x) {
                row[x * 3] = source[x * 3 + 2];
                row[x * 3 + 1] = source[x * 3 + 1];
                row[x * 3 + 2] = source[x * 3];
            }
        } else {
            // Three bits a pixel, red first, most significant bit first.
            for (int32_t x = 0; x < page.Width; ++x)
                for (int32_t c = 0; c < 3; ++c) {
                    // Pixel 3, red, is bit 9: byte 1, shifted right by 6. It lands in row[11], as
                    // red is the last of the pixel's three bytes. A set bit here means full
                    // intensity, so nothing is inverted.
                    const int32_t bit = x * 3 + c;
                    const bool on = (source[bit / 8] >> (7 - bit % 8)) & 1;
                    row[x * 3 + (2 - c)] = on ? 255 : 0;
                }
        }
    }
}
