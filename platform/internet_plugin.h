// Downloads are a plug-in (libtw_internet.so, platform/plugin.h): libcurl
// and the secure-connection libraries under it are loaded with the first
// download, not with the program. The program's InternetDownload forwards
// to the plug-in's (internet.cpp).
#pragma once

#include "platform/internet.h"

struct TInternetPlugin {
    TInternetResponse (*Download)(const TInternetRequest& request,
                                  const std::function<bool(const uint8_t* data, size_t size, int64_t length)>& sink);
};
