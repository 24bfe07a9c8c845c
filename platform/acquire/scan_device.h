// Scanners and cameras through SANE: the list of devices, a device's
// options with their value lists and current values, and the transfer of
// pages. SANE reads its configuration (SANE_CONFIG_DIR, dll.conf) when the
// library starts; it starts with the first user of this layer and stops
// when the last one lets go (TScanSession), so a new configuration applies
// from the next start.
//
// Every failure raises EAcquireError with a message that names the device
// and SANE's reason; a transfer cancelled through its progress callback
// raises EAcquireCancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"

class EAcquireError : public Exception {
public:
    EAcquireError(const std::string& message, int32_t status = 0) : Exception(message), Status(status) {}
    // SANE's status code (0 when the failure is not SANE's).
    int32_t Status;
};
class EAcquireCancelled : public EAcquireError {
public:
    EAcquireCancelled() : EAcquireError("The acquisition was cancelled", 2) {}
};

// Keeps the SANE library started while it lives; sessions nest.
class TScanSession {
public:
    TScanSession();
    ~TScanSession();
    TScanSession(const TScanSession&) = delete;
    TScanSession& operator=(const TScanSession&) = delete;
    // The number of live sessions.
    static int32_t Count();
    // How often the library has started in this process: a list read under
    // start n knows the configuration and devices of start n.
    static uint64_t Starts();
};

struct TScanDeviceInfo {
    std::string Name;  // what Open takes, for example "test:0"
    std::string Vendor, Model, Type;
    bool operator==(const TScanDeviceInfo&) const = default;
};

// The devices SANE finds now (local ones only when localOnly).
std::vector<TScanDeviceInfo> ScanDevices(bool localOnly = false);

enum class TScanOptionType : uint8_t { Bool, Int, Fixed, String, Button, Group };
enum class TScanConstraint : uint8_t { None, Range, WordList, StringList };

// One option of a device. Numbers of fixed-point options are given as
// doubles; word lists and ranges likewise.
struct TScanOption {
    std::string Name, Title, Description;
    TScanOptionType Type = TScanOptionType::Int;
    // SANE's unit code: 0 none, 1 pixel, 2 bit, 3 mm, 4 dpi, 5 percent,
    // 6 microsecond.
    int32_t Unit = 0;
    bool Active = true, Settable = true;
    // Values a number option holds (more than 1: a table, such as a gamma
    // curve, of which Number is the first).
    int32_t Count = 1;
    TScanConstraint Constraint = TScanConstraint::None;
    double Min = 0, Max = 0, Quant = 0;
    std::vector<double> Numbers;
    std::vector<std::string> Strings;
    // The current value: Number for numbers and switches (1 on), Text for
    // text; an inactive option has none.
    double Number = 0;
    std::string Text;
};

// One transferred page: 1 channel (gray) or 3 (red, green, blue), samples
// of Depth bits (1, 8 or 16; 16-bit samples in the machine's byte order, and
// a 1-bit gray sample set means black), rows of BytesPerLine bytes.
struct TScanPage {
    int32_t Width = 0, Height = 0, Depth = 0, Channels = 0, BytesPerLine = 0;
    std::vector<uint8_t> Data;
};

// The bytes a row of the page needs; raises EAcquireError when the page's
// description does not hold together (size, depth, channels, row length
// and the data present).
int32_t CheckScanPage(const TScanPage& page);

class TScanDevice {
public:
    // Opens the device; one that is not there raises.
    explicit TScanDevice(const std::string& name);
    ~TScanDevice();
    TScanDevice(const TScanDevice&) = delete;
    TScanDevice& operator=(const TScanDevice&) = delete;

    const std::string& Name() const { return name_; }
    // Every option but the option count, read now.
    std::vector<TScanOption> Options();
    bool HasOption(const std::string& name);
    // Sets an option from text: a number for numeric options ("." decimal),
    // "True"/"False"/"1"/"0" for switches, the text itself for text options.
    // An unknown, inactive or read-only option or a refused value raises.
    void SetOption(const std::string& name, const std::string& value);
    void SetOption(const std::string& name, double value);

    // Transfers the next page. The progress callback gets 0..100 and
    // returns false to cancel (which raises EAcquireCancelled). Returns
    // false, with nothing transferred, when a document feeder has run out
    // of pages.
    bool ScanPage(TScanPage& page, const std::function<bool(int32_t percent)>& progress);
    // Ends a transfer series (the device is ready for new settings).
    void EndScan();

private:
    TScanSession session_;
    std::string name_;
    void* handle_ = nullptr;
    bool scanning_ = false;
    int32_t FindOption(const std::string& name);
};
