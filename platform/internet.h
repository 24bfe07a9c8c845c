// Downloads from http, https and ftp addresses: the stand-in for the
// system's internet library, over libcurl. A request names its parts (the
// caller has split the address); the body arrives in pieces at a sink,
// which can stop the transfer. Nothing is read from the environment: no
// proxy unless one is given, so a direct request goes straight to its host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/errors.h"

// A transfer that failed: the text says what happened and to which address.
class EInternetError : public Exception { using Exception::Exception; };

struct TInternetRequest {
    enum class TService : uint8_t { Http, Https, Ftp };
    TService Service = TService::Http;
    std::string Host;
    int32_t Port = 80;
    // From the "/" on; for ftp relative to the login folder.
    std::string Path = "/";
    std::string User, Password;
    // Empty: a direct connection.
    std::string ProxyServer, ProxyUser, ProxyPassword;
    std::string Agent = "Mozilla/4.*";
    // Seconds for the connection, and for a stall of the transfer.
    int32_t TimeoutSeconds = 30;
    // A file of certificate authorities trusted beside the system's.
    std::string CAFile;
};

struct TInternetResponse {
    // The content type the server announced; empty when none.
    std::string ContentType;
    // The announced length, 0 when none.
    int64_t ContentLength = 0;
    // False when the sink stopped the transfer.
    bool Complete = true;
};

// Calls sink with each piece of the body and the announced length (0 when
// unknown); sink returns false to stop, which is no error. Raises
// EInternetError when no connection could be made, the server answered
// with an error status (400 and above for http, a failed command for ftp),
// the certificate was refused or the transfer stalled for longer than the
// timeout.
TInternetResponse InternetDownload(const TInternetRequest& request,
                                   const std::function<bool(const uint8_t* data, size_t size, int64_t length)>& sink);

// The address of a request as text, without its credentials.
std::string InternetAddress(const TInternetRequest& request);
