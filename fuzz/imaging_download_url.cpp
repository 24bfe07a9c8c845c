// Addresses of pictures to download (a user's text, or an address a page
// or file gave): split into the parts of a request. Whatever the text, the
// parts come from it: a host without the path's slash, a path that starts
// with one (ftp paths without it), a port the scheme's or a number.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "imaging/io/ie_download.h"
#include "imaging/core/ie_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    const std::string url(reinterpret_cast<const char*>(data), size);
    (void)IEGetUrlScheme(url);
    TInternetRequest request;
    if (!IESplitURL(url, request)) return 0;
    if (request.Host.find('/') != std::string::npos) std::abort();
    if (request.Service != TInternetRequest::TService::Ftp && (request.Path.empty() || request.Path[0] != '/'))
        std::abort();
    if (request.Port < 0) std::abort();
    if (url.find(request.Host) == std::string::npos || url.find(request.Path) == std::string::npos) std::abort();
    return 0;
}
