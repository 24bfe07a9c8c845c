// The settings of a scanner or camera acquisition that an input/output
// component keeps (TIETWainParams): whether the device's own dialog is
// shown, the sources found and the selected one, the values the selected
// source offers (value lists with their current values), transfer
// switches and the identity of the program.
//
// Sources are SANE devices and, named "v4l2:" and the device, the video
// capture devices (cameras) that platform/acquire finds; a camera gives
// one frame an acquisition and offers no capabilities. Reading the capabilities
// of the selected source maps its options: resolution (or x- and
// y-resolution), mode (the pixel type: 0 black and white, 1 gray, 2 colour),
// depth (bits per sample), contrast, brightness, threshold, the scan area
// (tl-x .. br-y, in inches here) and a "source" list with a document feeder
// (feeder and duplex). Every option, mapped or not, is also kept in
// Options with its current value; OptionValues sets any option by name
// before each acquisition, after the mapped ones.
//
// IEAcquire runs an acquisition with these settings and hands each page,
// as a bitmap with the parameters that describe it, to a receiver: the
// single-image component keeps the page in its bitmap, the multi-image one
// appends it to its view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_streams.h"
#include "imaging/io/ie_io_params.h"
#include "platform/acquire/scan_device.h"

// TWAIN's pixel types, as PixelType holds them.
constexpr int32_t IETW_PT_BW = 0, IETW_PT_GRAY = 1, IETW_PT_RGB = 2;

// A source: Name is the device name that opens it.
struct TIETWainSource {
    std::string Name;
    std::string ProductName, Manufacturer, ProductFamily;
};

// The values of the selected source. Resolutions are in dots per inch,
// sizes and the acquisition frame in inches.
struct TIETWainCapabilities {
    TIEDoubleList XResolution, YResolution, XScaling, YScaling;
    TIEIntegerList PixelType, BitDepth;
    double Gamma = 2.2;
    double PhysicalHeight = 0, PhysicalWidth = 0;
    bool FeederEnabled = false;
    TIEIntegerList Orientation;
    bool IndicatorsEnabled = true;
    double AcquireFrameLeft = 0, AcquireFrameTop = 0, AcquireFrameRight = 0, AcquireFrameBottom = 0;
    bool BufferedTransfer = true, NativeTransfer = true, FileTransfer = false;
    bool DuplexEnabled = false, AcquireFrameEnabled = false;
    bool FeederLoaded = false, DuplexSupported = false, PaperDetectable = false;
    TIEDoubleList Contrast, Brightness, Threshold, Rotation;
    bool UndefinedImageSize = false;
    TIEIntegerList StandardSize;
    bool AutoFeed = false, AutoDeskew = false, AutoBorderDetection = false, AutoBrightness = false,
         AutoRotate = false, Filter = false;
    double Highlight = -1, Shadow = -1;
};

// What the settings share with the scanner library: a session that keeps
// it started (LoadState 1 when released, 3 while held).
struct TIETWainShared {
    std::unique_ptr<TScanSession> Session;
    int32_t LoadState = 1;
};

class TComponent;

// The sources there are now: SANE's devices, then the cameras. A list
// that cannot be read raises EAcquireError.
std::vector<TIETWainSource> IEAcquireSources();

// Lets go of the scanner library, tracing to IETWainLogFile when one is
// named; a second call does nothing.
void IETW_ReleaseShared(TIETWainShared& shared);

class TIETWainParams {
public:
    // multiImageOwner: the owner is a multi-image component, whose
    // acquisitions take every page of a feeder by default.
    explicit TIETWainParams(void* owner, bool multiImageOwner = false);
    ~TIETWainParams();
    TIETWainParams(const TIETWainParams&) = delete;
    TIETWainParams& operator=(const TIETWainParams&) = delete;

    void* Owner() const { return owner_; }
    // Every setting back to its default; the source list is emptied.
    void SetDefaultParams();

    // Show the device's own settings dialog (SANE devices have none; the
    // switch is kept for the program's settings).
    bool VisibleDialog = true;
    std::vector<std::unique_ptr<TIETWainSource>> SourceList;
    int32_t SelectedSource = 0;
    bool SourceListValid = false;
    bool CapabilitiesValid = false;
    TIETWainCapabilities Capabilities;
    // Every option of the selected source as last read.
    std::vector<TScanOption> Options;
    // Options set by name (value as text) before each acquisition, in the
    // order given.
    std::vector<std::pair<std::string, std::string>> OptionValues;
    // Sees the settings dialog (a form) before it shows, when
    // VisibleDialog brings one up.
    std::function<void(TComponent* dialog)> OnSettingsDialog;
    std::string AppVersionInfo, AppManufacturer, AppProductFamily, AppProductName;
    bool CompatibilityMode = false;
    TIETWainShared Shared;
    // SANE's status of the last failure (0 none) and what went wrong.
    int32_t LastError = 0;
    std::string LastErrorStr;

    // Lists the sources now; false (with LastErrorStr) when the list
    // cannot be read. The selection stays on the same device when it is
    // still there.
    bool FillList();
    int32_t SourceCount() const { return static_cast<int32_t>(SourceList.size()); }
    // Selects the source whose device name or product name is name.
    bool SelectSourceByName(const std::string& name);
    // The selected source's device name; empty when none is selected.
    std::string SelectedSourceName() const;
    // Reads the selected source's options into Capabilities and Options.
    bool FillCapabilities();
    // Sets an option by name before each acquisition (replacing an earlier
    // value of the same option).
    void SetOption(const std::string& name, const std::string& value);
    // The current value of an option as last read (empty when unknown).
    const TScanOption* FindOption(const std::string& name) const;

    // Used by IEAcquire: keeps the scanner library started and fills the
    // capabilities from an open device.
    void Hold();
    void ReadCapabilities(TScanDevice& device);
    // The same from options as a device described them.
    void ReadCapabilities(std::vector<TScanOption> options);
    void SetError(const std::string& message, int32_t status);

private:
    void* owner_;
    bool multiImageOwner_;
};

// Receives one acquired page: params comes in describing it (size,
// resolution, bits and samples) and goes out pointing at the parameters
// that now keep the page.
using TIEAcquireReceiver = std::function<void(TIEBitmap& bitmap, TIOParamsVals*& params)>;

// Acquires with the settings: opens the selected source (listing the
// sources first when needed), applies the capabilities' current values
// when they were read, then OptionValues, and transfers one page, or
// every page of the document feeder when FeederEnabled and the source
// feeds from one (its "source" option names a feeder). progress gets
// 0..100 per page and returns false to cancel. Returns the number of pages
// delivered; -1 on failure or cancel, with LastError and LastErrorStr set.
int32_t IEAcquire(TIETWainParams& settings, const std::function<bool(int32_t percent)>& progress,
                  const TIEAcquireReceiver& receive);

// The parameters that keep an acquired page take its description: what a
// reader of a new picture would set (the saving settings stay).
void IEDescribeAcquiredPage(TIOParamsVals& target, const TIOParamsVals& page);

// The selected source's device name, listing the sources first when
// needed; no sources, or a selection outside the list, raise EAcquireError.
std::string IEAcquireSourceName(TIETWainParams& settings);
bool IEIsCameraSource(const std::string& name);
// Readies an open source as an acquisition does: its options read (into
// Capabilities too when they were not read yet), the capabilities' current
// values applied, then OptionValues. A refused value raises EAcquireError.
void IEPrepareAcquireDevice(TIETWainParams& settings, TScanDevice& device);

// A transferred page as a bitmap: gray 1-bit as ie1g, 8-bit as ie8g, 16-bit
// as ie16g; colour 1- and 8-bit as ie24RGB, 16-bit as ieRGB48. A page
// that does not hold together raises EAcquireError.
void IEScanPageToBitmap(const TScanPage& page, TIEBitmap& bitmap);
