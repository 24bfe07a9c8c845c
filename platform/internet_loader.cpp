// Downloads as the program links them: the internet plug-in is loaded with
// the first one.
#include "platform/internet_plugin.h"
#include "platform/plugin.h"

TInternetResponse InternetDownload(const TInternetRequest& request,
                                   const std::function<bool(const uint8_t* data, size_t size, int64_t length)>& sink) {
    const auto& plugin = PluginTable<TInternetPlugin>("tw_internet", "Downloading (libcurl)");
    return plugin.Download(request, sink);
}
