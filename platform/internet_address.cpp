/*
 * Builds the text address that downloads use and error messages quote.
 */
#include "platform/internet.h"

std::string InternetAddress(const TInternetRequest& request) {
    const char* scheme = request.Service == TInternetRequest::TService::Https ? "https"
                         : request.Service == TInternetRequest::TService::Ftp ? "ftp"
                                                                               : "http";
    std::string path = request.Path;
    // An ftp path may lack its leading slash: pub/a.txt becomes /pub/a.txt, which keeps it apart
    // from the port.
    if (request.Service == TInternetRequest::TService::Ftp && (path.empty() || path[0] != '/')) path.insert(0, "/");
    return std::string(scheme) + "://" + request.Host + ":" + std::to_string(request.Port) + path;
}
