// Downloading a picture's bytes from an http, https or ftp address into a
// stream, for TVidurErIO::LoadFromURL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ie_types.h"
#include "platform/internet.h"
#include "platform/stream.h"

// Splits an address into the parts of a request: the scheme gives the
// service and its port (80, 443, 21); the text up to the first "/" after
// the scheme is the host part, which may carry "user:password@" and
// ":port" (a port that is no number gives 80); the path runs from that
// "/" (ftp paths lose it). False for another scheme, an address without a
// "/" after its host, or credentials without a ":".
bool IESplitURL(const std::string& url, TInternetRequest& request);

struct TIEDownloadSettings {
    // Empty: a direct connection. With a proxy, the proxy's credentials are
    // used and the address's are not.
    std::string ProxyServer, ProxyUser, ProxyPassword;
    int32_t TimeoutSeconds = 30;
    // Certificate authorities trusted beside the system's.
    std::string CAFile;
    // Bytes beyond which a transfer is stopped and fails.
    int64_t MaxBytes = int64_t{1} << 28;
};

// Where a download lands: its bytes in blocks of a mebibyte that are never
// moved as more arrive, so a transfer stopped at its limit has taken no more
// memory than the limit and a block (a growing contiguous buffer would take
// up to three times as much while it is copied). Reads, seeks and writes
// over what is there work as in a memory stream.
class TIEDownloadStream : public TStream {
public:
    static constexpr int64_t kBlockSize = int64_t{1} << 20;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return size_; }
    void SetSize(int64_t size) override;
    const uint8_t* ContiguousBytes(int64_t count) override;
    // The memory the blocks hold.
    int64_t ReservedBytes() const { return static_cast<int64_t>(blocks_.size()) * kBlockSize; }

private:
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    int64_t size_ = 0;
    int64_t position_ = 0;
};

// Appends the resource's bytes to destination; progress gets the percent
// done when the length is known. Setting *abortFlag stops the transfer
// (which still counts as done). contentSubtype receives the text after the
// "/" of the content type (http) or the path's extension (ftp, at most 10
// characters). False with the reason in *error when the address is not
// valid, the transfer failed, or the resource is larger than MaxBytes
// (announced or as it arrives).
bool IEDownloadURL(const std::string& url, TStream& destination, const TIEDownloadSettings& settings,
                   const TIEProgressEvent& progress, void* sender, const bool* abortFlag, std::string& contentSubtype,
                   std::string* error = nullptr);
