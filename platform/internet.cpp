/*
 * Runs one blocking libcurl transfer per call and exports that function through a plug-in table.
 * Each download makes its own easy handle, sets it up from the request and performs it; libcurl
 * then passes the body piece by piece to Write, which forwards it to the caller's sink. Afterwards
 * the result code becomes a response or an EInternetError. A TTransfer on the stack carries the
 * sink into the callback and the stop flag back out.
 */
#include "platform/internet.h"
#include "platform/internet_plugin.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

// libcurl's global setup has to come before any handle is made; call_once makes concurrent first
// downloads wait until it is done.
void InitCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct TTransfer {
    const std::function<bool(const uint8_t*, size_t, int64_t)>* Sink = nullptr;
    CURL* Curl = nullptr;
    bool Stopped = false;
};

// The length is -1 while the server has announced none, and the sink then gets 0. When the sink
// refuses a piece, the error return makes libcurl abort, and Stopped later tells this apart from a
// real write failure.
size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<TTransfer*>(user);
    curl_off_t length = -1;
    curl_easy_getinfo(transfer->Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (!(*transfer->Sink)(reinterpret_cast<const uint8_t*>(data), size * count, length > 0 ? length : 0)) {
        transfer->Stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return size * count;
}

}  // namespace

TInternetResponse InternetDownload(const TInternetRequest& request,
                                   const std::function<bool(const uint8_t*, size_t, int64_t)>& sink) {
    InitCurl();
    const std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl) throw EInternetError("The internet library could not start a transfer");
    const std::string address = InternetAddress(request);
    CURL* c = curl.get();
    TTransfer transfer{&sink, c, false};
    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    // Redirects are held to the same schemes, so a server cannot send the transfer on to, say, a
    // file: address.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.Agent.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // An http status of 400 or above fails the transfer, so the server's error page does not reach
    // the sink as if it were the body.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // At least 1, because libcurl takes 0 as its own default connection timeout, and as no stall
    // check for the low-speed time below.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::max(request.TimeoutSeconds, 1)));
    // A transfer that moves nothing for the timeout has stalled.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(request.TimeoutSeconds, 1)));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    if (!request.User.empty() || !request.Password.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, request.User.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, request.Password.c_str());
    }
    // An empty proxy also keeps the environment's proxy variables out.
    curl_easy_setopt(c, CURLOPT_PROXY, request.ProxyServer.c_str());
    if (!request.ProxyServer.empty() && (!request.ProxyUser.empty() || !request.ProxyPassword.empty())) {
        curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, request.ProxyUser.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, request.ProxyPassword.c_str());
    }
    // Binary mode, so ftp bytes arrive without line-end conversion.
    if (request.Service == TInternetRequest::TService::Ftp) curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    if (!request.CAFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.CAFile.c_str());

    const CURLcode result = curl_easy_perform(c);
    TInternetResponse response;
    char* type = nullptr;
    // The string belongs to the handle, so it is copied before the handle is cleaned up.
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) response.ContentType = type;
    curl_off_t length = -1;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
        response.ContentLength = length;
    if (result == CURLE_OK) return response;
    // Must precede the error switch: a stop by the sink also gives a failing result code, which
    // would otherwise be raised as a failed download.
    if (transfer.Stopped) {
        response.Complete = false;
        return response;
    }
    // libcurl may leave the buffer empty; the general text for the code then stands in.
    const std::string detail = message[0] ? message : curl_easy_strerror(result);
    switch (result) {
        case CURLE_HTTP_RETURNED_ERROR: {
            long status = 0;
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
            throw EInternetError("The server answered " + address + " with the error status " + std::to_string(status) +
                                 (status == 404 ? " (not found)" : ""));
        }
        case CURLE_COULDNT_CONNECT:
            throw EInternetError("Could not connect to " + address + ": " + detail);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            throw EInternetError("Could not find the host of " + address + ": " + detail);
        case CURLE_OPERATION_TIMEDOUT:
            throw EInternetError("Timed out waiting for " + address + ": " + detail);
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CONNECT_ERROR:
            throw EInternetError("The secure connection to " + address + " was refused: " + detail);
        case CURLE_REMOTE_FILE_NOT_FOUND:
            throw EInternetError("The server has no file at " + address + ": " + detail);
        case CURLE_LOGIN_DENIED:
            throw EInternetError("The server refused the login for " + address + ": " + detail);
        default:
            throw EInternetError("Downloading " + address + " failed: " + detail);
    }
}

// C linkage keeps the symbol name unmangled, so it can be looked up by name; the table is static,
// so the returned pointer outlives the call.
extern "C" __attribute__((visibility("default"))) void* tw_internetEntry() {
    static TInternetPlugin table{InternetDownload};
    return &table;
}
