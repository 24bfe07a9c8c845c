// Downloading a picture's bytes from an http, https or ftp address into a
// stream, for TVidurErIO::LoadFromURL.
#pragma once

#include <cstdint>
#include <string>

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
