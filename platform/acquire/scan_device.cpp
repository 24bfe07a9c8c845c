/*
 * Drives scanners and cameras through SANE: it counts the sessions that keep the library started,
 * lists and opens devices, reads and sets their options, and transfers pages. Calls that use the
 * library run under one recursive lock, so a method holding it may call another that takes it. A
 * page is fetched frame by frame, each read in blocks, and three-pass colour is woven into one RGB
 * picture at the end. scanning_ records that a transfer was started, and EndScan uses it to cancel
 * just once. Failures leave as EAcquireError, a stop asked for by the caller as EAcquireCancelled.
 */
#include "platform/acquire/scan_device.h"

#include <sane/sane.h>

#include "platform/acquire/scan_option_sane.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// SANE promises nothing about calls from several threads: the device list
// is read on a worker while pages may be transferred on another thread, so
// every call into the library goes through this lock (a transfer takes it
// per block it reads).
std::recursive_mutex saneLock;
using TSaneGuard = std::lock_guard<std::recursive_mutex>;
// Read without the lock (a reading of the device list holds it for
// seconds): changed only under it.
std::atomic<int32_t> sessionCount{0};
// Counts successful starts of the library, not sessions: two overlapping sessions add one, two in
// succession add two.
std::atomic<uint64_t> startCount{0};

std::string StatusText(SANE_Status status) {
    const char* text = sane_strstatus(status);
    return text ? text : "unknown failure";
}

std::string Text(const char* text) { return text ? text : ""; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// Only the first session starts SANE. If that fails, the exception comes before the count is
// raised, and no destructor runs for the unfinished object, so the next session tries afresh.
TScanSession::TScanSession() {
    const TSaneGuard lock(saneLock);
    if (sessionCount == 0) {
        SANE_Int version = 0;
        const SANE_Status status = sane_init(&version, nullptr);
        if (status != SANE_STATUS_GOOD)
            throw EAcquireError("The scanner library cannot start: " + StatusText(status), status);
        ++startCount;
    }
    ++sessionCount;
}

TScanSession::~TScanSession() {
    const TSaneGuard lock(saneLock);
    // The last session shuts the library down, after which no device handle may be used.
    if (--sessionCount == 0) sane_exit();
}

int32_t TScanSession::Count() { return sessionCount.load(); }

uint64_t TScanSession::Starts() { return startCount.load(); }

std::vector<TScanDeviceInfo> ScanDevices(bool localOnly) {
    // Keeps SANE started for this call even when nothing else does. Declared before the lock, it
    // ends after the lock is released.
    const TScanSession session;
    const TSaneGuard lock(saneLock);
    const SANE_Device** list = nullptr;
    const SANE_Status status = sane_get_devices(&list, localOnly ? SANE_TRUE : SANE_FALSE);
    if (status != SANE_STATUS_GOOD)
        throw EAcquireError("The list of scanners and cameras cannot be read: " + StatusText(status), status);
    std::vector<TScanDeviceInfo> devices;
    // The list ends with a null pointer and its memory is SANE's, so the strings are copied while
    // the session lasts.
    for (int i = 0; list && list[i]; ++i)
        devices.push_back({Text(list[i]->name), Text(list[i]->vendor), Text(list[i]->model), Text(list[i]->type)});
    return devices;
}

// When this raises, the destructor does not run, so sane_close never sees a handle that was not
// opened.
TScanDevice::TScanDevice(const std::string& name) : name_(name) {
    if (name.empty()) throw EAcquireError("No scanner or camera is selected");
    SANE_Handle handle = nullptr;
    const TSaneGuard lock(saneLock);
    const SANE_Status status = sane_open(name.c_str(), &handle);
    if (status != SANE_STATUS_GOOD)
        throw EAcquireError("The scanner or camera " + Quoted(name) + " cannot be opened: " + StatusText(status), status);
    handle_ = handle;
}

TScanDevice::~TScanDevice() {
    // A running transfer is cancelled before its handle is closed.
    EndScan();
    const TSaneGuard lock(saneLock);
    sane_close(static_cast<SANE_Handle>(handle_));
}

void TScanDevice::EndScan() {
    if (!scanning_) return;
    const TSaneGuard lock(saneLock);
    sane_cancel(static_cast<SANE_Handle>(handle_));
    scanning_ = false;
}

int32_t TScanDevice::FindOption(const std::string& name) {
    const TSaneGuard lock(saneLock);
    auto handle = static_cast<SANE_Handle>(handle_);
    // Counting begins at 1 because SANE's option 0 holds the number of options. A null descriptor
    // marks the end.
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* descriptor = sane_get_option_descriptor(handle, i);
        if (!descriptor) return -1;
        if (descriptor->name && name == descriptor->name) return i;
    }
}

// The empty name is refused first, since it would match a descriptor whose own name is empty.
bool TScanDevice::HasOption(const std::string& name) { return !name.empty() && FindOption(name) >= 0; }

std::vector<TScanOption> TScanDevice::Options() {
    const TSaneGuard lock(saneLock);
    auto handle = static_cast<SANE_Handle>(handle_);
    std::vector<TScanOption> options;
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, i);
        if (!d) break;
        std::vector<SANE_Word> value;
        if (ScanOptionReadable(*d)) {
            // The size is in bytes, the buffer in 4-byte words. Two spare zero words cover the
            // remainder of the division and leave zeros after a text: size 10 gives 2 + 2 words,
            // 16 bytes.
            value.assign(static_cast<size_t>(d->size) / sizeof(SANE_Word) + 2, 0);
            // An option whose value cannot be read is still listed, just without a value.
            if (sane_control_option(handle, i, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD)
                value.clear();
        }
        TScanOption option = ScanOptionOf(*d, value.empty() ? nullptr : value.data());
        options.push_back(std::move(option));
    }
    return options;
}

// The lock is held from the lookup to the setting, so the index and descriptor stay valid in
// between; FindOption takes it a second time. Each refusal raises with the option, device and
// value named.
void TScanDevice::SetOption(const std::string& name, const std::string& value) {
    const TSaneGuard lock(saneLock);
    auto handle = static_cast<SANE_Handle>(handle_);
    const int32_t index = FindOption(name);
    const auto refuse = [&](const std::string& why) {
        throw EAcquireError("The option " + Quoted(name) + " of " + Quoted(name_) + " cannot be set to " + Quoted(value) +
                            ": " + why);
    };
    if (index < 0) refuse("the device has no such option");
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, index);
    if (!SANE_OPTION_IS_ACTIVE(d->cap)) refuse("the option is not in use in the present mode");
    if (!SANE_OPTION_IS_SETTABLE(d->cap)) refuse("the option cannot be changed");
    std::string why;
    std::vector<SANE_Word> words = ScanOptionValue(*d, value, why);
    // The conversion reports failure through why; an empty text means the words can be used.
    if (!why.empty()) refuse(why);
    SANE_Int info = 0;
    const SANE_Status status =
        sane_control_option(handle, index, SANE_ACTION_SET_VALUE, words.empty() ? nullptr : words.data(), &info);
    if (status != SANE_STATUS_GOOD) refuse(StatusText(status));
}

void TScanDevice::SetOption(const std::string& name, double value) {
    char text[64];
    // 17 significant digits are enough to restore any double exactly: 0.1 is written as
    // 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    SetOption(name, std::string(text));
}

// Returns false when the feeder is empty and true with a checked page. On success scanning_ stays
// set, so another call can fetch the next sheet of the feeder; the caller ends the series with
// EndScan.
bool TScanDevice::ScanPage(TScanPage& page, const std::function<bool(int32_t percent)>& progress) {
    auto handle = static_cast<SANE_Handle>(handle_);
    page = TScanPage();
    // Three-pass devices send one frame per colour; the others one frame.
    std::vector<uint8_t> planes[3];
    bool separate = false;
    // Cancels the transfer before raising. It may be called with the lock held, as the lock is
    // recursive. Each text ends in a preposition because the device's name follows it.
    const auto fail = [&](const std::string& what, SANE_Status status) {
        EndScan();
        throw EAcquireError(what + Quoted(name_) + ": " + StatusText(status), status);
    };
    for (int32_t frameNumber = 0;; ++frameNumber) {
        if (frameNumber >= 3) fail("Too many colour frames came from ", SANE_STATUS_INVAL);
        std::unique_lock<std::recursive_mutex> lock(saneLock);
        SANE_Status status = sane_start(handle);
        // Set before the status is checked, so that a start that failed is cancelled too.
        scanning_ = true;
        // No paper is an ordinary end only before the first frame; in the middle of a three-pass
        // page it is a failure.
        if (status == SANE_STATUS_NO_DOCS && frameNumber == 0) {
            EndScan();
            return false;
        }
        if (status != SANE_STATUS_GOOD) fail("The acquisition cannot start on ", status);
        SANE_Parameters parameters{};
        status = sane_get_parameters(handle, &parameters);
        if (status != SANE_STATUS_GOOD) fail("The page format cannot be read from ", status);
        // Released here so that other threads can reach SANE between the blocks of a long
        // transfer.
        lock.unlock();
        const bool single = parameters.format == SANE_FRAME_GRAY || parameters.format == SANE_FRAME_RGB;
        const bool band = parameters.format == SANE_FRAME_RED || parameters.format == SANE_FRAME_GREEN ||
                          parameters.format == SANE_FRAME_BLUE;
        if (!single && !band) fail("Pictures of an unknown kind come from ", SANE_STATUS_UNSUPPORTED);
        if (parameters.depth != 1 && parameters.depth != 8 && parameters.depth != 16)
            fail("Samples of " + std::to_string(parameters.depth) + " bits come from ", SANE_STATUS_UNSUPPORTED);
        if (band && parameters.depth == 1) fail("One-bit colour frames come from ", SANE_STATUS_UNSUPPORTED);
        // The fewest bytes a row can take, rounded up to whole bytes: 2550 one-bit pixels need
        // (2550 + 7) / 8 = 319. The 64-bit start keeps the product from overflowing.
        const int64_t rowBytes =
            (int64_t{parameters.pixels_per_line} * (parameters.format == SANE_FRAME_RGB ? 3 : 1) * parameters.depth + 7) / 8;
        // Also guarantees that bytes_per_line is above zero, which the divisions after the
        // transfer need.
        if (parameters.pixels_per_line <= 0 || parameters.bytes_per_line < rowBytes)
            fail("A page whose rows do not hold their pixels came from ", SANE_STATUS_INVAL);
        if (frameNumber == 0) {
            page.Width = parameters.pixels_per_line;
            page.Depth = parameters.depth;
            page.Channels = parameters.format == SANE_FRAME_GRAY ? 1 : 3;
            page.BytesPerLine = parameters.bytes_per_line;
            separate = band;
        } else if (!band || parameters.pixels_per_line != page.Width || parameters.depth != page.Depth) {
            fail("Colour frames that do not match came from ", SANE_STATUS_INVAL);
        }
        // A device that does not know its height in advance gives no positive line count. expected
        // is then 0, and progress stays at 0 until the page is done.
        const int64_t expected = parameters.lines > 0 ? int64_t{parameters.bytes_per_line} * parameters.lines : 0;
        std::vector<uint8_t> data;
        if (expected > 0) data.reserve(static_cast<size_t>(expected));
        std::vector<uint8_t> buffer(65536);
        int32_t lastPercent = -1;
        for (;;) {
            SANE_Int length = 0;
            {
                const TSaneGuard readLock(saneLock);
                status = sane_read(handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length);
            }
            if (status == SANE_STATUS_EOF) break;
            if (status == SANE_STATUS_CANCELLED) {
                EndScan();
                throw EAcquireCancelled();
            }
            if (status != SANE_STATUS_GOOD) fail("Reading the page failed on ", status);
            data.insert(data.end(), buffer.begin(), buffer.begin() + length);
            if (progress) {
                // In a three-pass scan each frame is a third of the whole: with 1,000,000 bytes a
                // frame, 500,000 bytes into the second gives 1,500,000 of 3,000,000, or 50. The
                // cap of 99 leaves 100 for the finished page.
                const int64_t done = int64_t(frameNumber) * expected + static_cast<int64_t>(data.size());
                const int64_t total = expected * (separate ? 3 : 1);
                const int32_t percent = total > 0 ? static_cast<int32_t>(std::min<int64_t>(99, done * 100 / total)) : 0;
                if (percent != lastPercent) {
                    lastPercent = percent;
                    if (!progress(percent)) {
                        EndScan();
                        throw EAcquireCancelled();
                    }
                }
            }
        }
        // A hand scanner tells the height only by the end of its data.
        data.resize(data.size() - data.size() % static_cast<size_t>(parameters.bytes_per_line));
        // The height comes from the bytes received, not from what the device announced: at 7650
        // bytes a line, 76,505 bytes are cut to 76,500 and make 10 lines.
        const int32_t lines = static_cast<int32_t>(data.size() / static_cast<size_t>(parameters.bytes_per_line));
        if (!separate) {
            page.Height = lines;
            page.Data = std::move(data);
        } else {
            // The plane is chosen by the frame's format, so the colours may arrive in any order.
            const int channel = parameters.format == SANE_FRAME_RED ? 0 : parameters.format == SANE_FRAME_GREEN ? 1 : 2;
            // The shortest frame sets the height, so that the weaving below never reads past a
            // plane: 1000, 998 and 1000 lines give 998.
            page.Height = frameNumber == 0 ? lines : std::min(page.Height, lines);
            planes[channel] = std::move(data);
        }
        if (parameters.last_frame) break;
    }
    if (separate) {
        // Reached, for example, when the last-frame mark comes early or one colour came twice and
        // replaced itself.
        if (planes[0].empty() || planes[1].empty() || planes[2].empty())
            fail("A colour frame is missing from ", SANE_STATUS_INVAL);
        // 1 or 2, since one-bit colour frames were refused above.
        const int32_t bytes = page.Depth / 8;
        const int32_t planeLine = page.BytesPerLine;
        page.BytesPerLine = page.Width * 3 * bytes;
        page.Data.assign(static_cast<size_t>(page.BytesPerLine) * static_cast<size_t>(page.Height), 0);
        // Weaves the planes into RGB pixels, copying the bytes of a sample in their order. With 16
        // bits, the blue of pixel 1 goes to bytes 10 and 11 of its row, from bytes 2 and 3 of the
        // blue plane's row.
        for (int32_t y = 0; y < page.Height; ++y)
            for (int32_t x = 0; x < page.Width; ++x)
                for (int c = 0; c < 3; ++c)
                    for (int32_t b = 0; b < bytes; ++b)
                        page.Data[static_cast<size_t>(y) * static_cast<size_t>(page.BytesPerLine) +
                                  static_cast<size_t>((x * 3 + c) * bytes + b)] =
                            planes[c][static_cast<size_t>(y) * static_cast<size_t>(planeLine) +
                                      static_cast<size_t>(x * bytes + b)];
    }
    if (page.Height == 0) fail("An empty page came from ", SANE_STATUS_INVAL);
    CheckScanPage(page);
    // 100 is reported only after the page passed its check, and the caller can still refuse it at
    // this point.
    if (progress && !progress(100)) {
        EndScan();
        throw EAcquireCancelled();
    }
    return true;
}
