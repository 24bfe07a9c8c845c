/*
 * Fetches a picture into memory and passes it to the component's ordinary stream loader.
 * LoadFromURL gives IEDownloadURL an empty TIEDownloadStream; IESplitURL takes the address apart,
 * and the transfer's callback then appends the data, enforces the size limit, reports progress and
 * watches the abort flag. A transfer stopped by that flag still returns true, so the caller has to
 * look at the flag before using the data. The stream has one position for reading and writing, so
 * it is rewound before each pass over its content.
 */
#include "imaging/io/ie_download.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/core/ie_helpers.h"
#include "imaging/io/ie_vidurer_io.h"

namespace {

// The whole text as a decimal number, or fallback.
int32_t PortNumber(const std::string& text, int32_t fallback) {
    // Nine digits at most keep the sum within int32_t: 999999999 fits, while ten digits could
    // overflow. A sign, a space or any other character that is no digit also gives the fallback.
    if (text.empty() || text.size() > 9) return fallback;
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return fallback;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

// ---------------------------------------------------------------- the download's stream

int64_t TIEDownloadStream::Read(void* buffer, int64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count && position_ < size_) {
        const int64_t offset = position_ % kBlockSize;
        // The smallest of three limits. With the position at 1048570 and 20 bytes wanted, the
        // first pass copies the 6 bytes left in block 0 and the second takes 14 from the start of
        // block 1. At or past the end nothing is copied and the result is 0.
        const int64_t n = std::min({count - done, kBlockSize - offset, size_ - position_});
        std::memcpy(out + done, blocks_[static_cast<size_t>(position_ / kBlockSize)].get() + offset, static_cast<size_t>(n));
        done += n;
        position_ += n;
    }
    return done;
}

int64_t TIEDownloadStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    // A seek past the end is allowed, so the gap is first filled with zeros. This also keeps the
    // block index below from exceeding blocks_.size(), which the single push_back relies on.
    if (position_ > size_) SetSize(position_);
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (int64_t done = 0; done < count;) {
        const size_t block = static_cast<size_t>(position_ / kBlockSize);
        // Only the last block is ever partly used, and zero-filled.
        if (block == blocks_.size()) blocks_.push_back(std::make_unique<uint8_t[]>(static_cast<size_t>(kBlockSize)));
        const int64_t offset = position_ % kBlockSize;
        const int64_t n = std::min(count - done, kBlockSize - offset);
        std::memcpy(blocks_[block].get() + offset, in + done, static_cast<size_t>(n));
        done += n;
        position_ += n;
    }
    size_ = std::max(size_, position_);
    return count;
}

// Positions beyond the end are accepted and take no memory until something is written there.
// Negative ones throw and leave the position as it was.
int64_t TIEDownloadStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? position_ : size_;
    if (base + offset < 0) throw EStreamError("Invalid stream position");
    position_ = base + offset;
    return position_;
}

void TIEDownloadStream::SetSize(int64_t size) {
    if (size < 0) throw EStreamError("Invalid stream size");
    const auto blocks = static_cast<size_t>((size + kBlockSize - 1) / kBlockSize);
    // What is cut off reads as zeros when the stream grows again.
    if (size < size_ && size % kBlockSize != 0)
        std::memset(blocks_[blocks - 1].get() + size % kBlockSize, 0, static_cast<size_t>(kBlockSize - size % kBlockSize));
    blocks_.resize(std::min(blocks_.size(), blocks));
    while (blocks_.size() < blocks) blocks_.push_back(std::make_unique<uint8_t[]>(static_cast<size_t>(kBlockSize)));
    size_ = size;
    position_ = std::min(position_, size_);
}

// Gives direct access without a copy and without moving the position. Null need not mean that the
// data is missing: 10 bytes from position 1048570 may exist but cross a block border, and then
// have to be fetched with Read.
const uint8_t* TIEDownloadStream::ContiguousBytes(int64_t count) {
    if (count < 0 || position_ + count > size_) return nullptr;
    const int64_t offset = position_ % kBlockSize;
    if (offset + count > kBlockSize) return nullptr;
    return blocks_[static_cast<size_t>(position_ / kBlockSize)].get() + offset;
}

bool IESplitURL(const std::string& url, TInternetRequest& request) {
    const int32_t scheme = IEGetUrlScheme(url);
    if (scheme == 0) return false;
    static const size_t prefix[] = {0, 7, 8, 6};
    static const TInternetRequest::TService services[] = {
        TInternetRequest::TService::Http, TInternetRequest::TService::Http, TInternetRequest::TService::Https,
        TInternetRequest::TService::Ftp};
    static const int32_t ports[] = {0, 80, 443, 21};
    const std::string rest = url.substr(prefix[scheme]);
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) return false;
    std::string host = rest.substr(0, slash);
    request.Path = rest.substr(slash);
    request.Service = services[scheme];
    request.User.clear();
    request.Password.clear();
    const size_t at = host.find('@');
    if (at != std::string::npos) {
        const size_t colon = host.find(':');
        if (colon == std::string::npos) return false;
        request.User = host.substr(0, colon);
        request.Password = colon < at ? host.substr(colon + 1, at - colon - 1) : std::string();
        host = host.substr(at + 1);
    }
    const size_t colon = host.find(':');
    if (colon != std::string::npos) {
        request.Port = PortNumber(host.substr(colon + 1), 80);
        host = host.substr(0, colon);
    } else {
        request.Port = ports[scheme];
    }
    request.Host = host;
    if (request.Service == TInternetRequest::TService::Ftp) request.Path.erase(0, 1);
    return true;
}

bool IEDownloadURL(const std::string& url, TStream& destination, const TIEDownloadSettings& settings,
                   const TIEProgressEvent& progress, void* sender, const bool* abortFlag, std::string& contentSubtype,
                   std::string* error) {
    contentSubtype.clear();
    TInternetRequest request;
    if (!IESplitURL(url, request)) {
        if (error) *error = "\"" + url + "\" is not a valid http, https or ftp address";
        return false;
    }
    if (request.Host.empty()) {
        if (error) *error = "The address \"" + url + "\" names no host";
        return false;
    }
    request.ProxyServer = settings.ProxyServer;
    if (!settings.ProxyServer.empty()) {
        request.User.clear();
        request.Password.clear();
        request.ProxyUser = settings.ProxyUser;
        request.ProxyPassword = settings.ProxyPassword;
    }
    request.TimeoutSeconds = settings.TimeoutSeconds;
    request.CAFile = settings.CAFile;
    // The limit and the percentage count from here, so bytes the destination already held are not
    // charged to this transfer.
    const int64_t start = destination.GetSize();
    int lastPercent = -1;
    // The callback returns false for the limit and for an abort alike; this flag tells them apart
    // once the transfer has ended.
    bool tooLarge = false;
    try {
        const TInternetResponse response =
            InternetDownload(request, [&](const uint8_t* data, size_t size, int64_t length) {
                if (abortFlag && *abortFlag) return false;
                // A server that announces more than the limit, or keeps
                // sending past it, is not waited for.
                if (length > settings.MaxBytes ||
                    destination.GetSize() - start + static_cast<int64_t>(size) > settings.MaxBytes) {
                    tooLarge = true;
                    return false;
                }
                destination.WriteBuffer(data, static_cast<int64_t>(size));
                if (progress && length > 0) {
                    const int64_t got = destination.GetSize() - start;
                    // 300 of 1200 bytes give 25. The cap holds the value at 100 when more arrives
                    // than was announced.
                    const int percent = static_cast<int>(std::min<int64_t>(got * 100 / length, 100));
                    if (percent != lastPercent) {
                        lastPercent = percent;
                        progress(sender, percent);
                    }
                }
                // The progress handler may just have set the flag, so it is tested again instead
                // of waiting for the next piece.
                return !(abortFlag && *abortFlag);
            });
        if (request.Service == TInternetRequest::TService::Ftp) {
            // The path "scans/page.tif" gives "tif". In "v1.2/readme" the last dot lies before the
            // last slash and belongs to a folder, so the subtype stays empty.
            const size_t dot = request.Path.rfind('.');
            const size_t slash = request.Path.rfind('/');
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                contentSubtype = request.Path.substr(dot + 1, 10);
        } else {
            const size_t slash = response.ContentType.find('/');
            if (slash != std::string::npos) {
                contentSubtype = response.ContentType.substr(slash + 1);
                const size_t semicolon = contentSubtype.find(';');
                if (semicolon != std::string::npos) contentSubtype.erase(semicolon);
            }
        }
    } catch (const EInternetError& failure) {
        if (error) *error = failure.Message();
        return false;
    }
    if (tooLarge) {
        if (error)
            *error = "The data at \"" + url + "\" is larger than the limit of " + std::to_string(settings.MaxBytes) +
                     " bytes";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the component's loader

void TVidurErIO::LoadFromURL(const std::string& url) {
    if (RunQueued(&TVidurErIO::LoadFromURL, url, csURL)) return;
    if (!bitmap_) return;
    lastError_.clear();
    cancelled_ = false;
    // Cleared before its address is handed out: a flag left set by an earlier load would stop this
    // transfer at its first piece.
    AbortFlag = false;
    TIEDownloadStream data;
    std::string subtype, error;
    const TIEDownloadSettings settings{ProxyAddress,    ProxyUser,      ProxyPassword,
                                       InternetTimeout, InternetCAFile, InternetMaxSize};
    const bool done = IEDownloadURL(
        url, data, settings, [this](void* sender, int percent) { DoProgress(sender, percent); }, this, &AbortFlag,
        subtype, &error);
    if (!done) {
        Fail(error, true);
        return;
    }
    // A cancelled transfer loads nothing: part of a picture is no picture.
    if (AbortFlag) {
        Fail("Cancelled", true);
        return;
    }
    data.SetPosition(0);
    if (data.GetSize() == 0 || IEDetectFormatFromStream(data) == 0) {
        Fail("The data at \"" + url + "\" is not a picture of a known format", true);
        return;
    }
    // The format detection may have moved the position, and the loader has to start at the first
    // byte.
    data.SetPosition(0);
    try {
        LoadFromStream(data);
    } catch (const std::bad_alloc&) {
        // Standard exceptions of the loader end here; the caller learns of the failure from
        // AbortFlag and lastError_.
        AbortFlag = true;
        lastError_ = "Not enough memory to load \"" + url + "\"";
    } catch (const std::exception& failure) {
        AbortFlag = true;
        lastError_ = failure.what();
    }
}
