// The live player's plug-in (libtw_player.so, platform/plugin.h): Qt's web
// engine, its web channel and network library are loaded when the first
// player window is made, not with the program. The plug-in's hosts
// (qt_player_host.h) reach the rest of the plugin only through the services
// the program hands them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/player_host.h"

class QWidget;
class TNativeWindow;

struct TQtPlayerServices {
    using TParseRequest = std::function<TPlayerRequest(std::string_view head, std::string_view token, std::string_view host)>;
    // The player's web build (WebPlayerFolder).
    std::string PlayerFolder;
    // The client area of a window of the plugin (nullptr for another).
    std::function<QWidget*(TNativeWindow* window)> ClientOf;
    // TPlayerHost::OpenAddress, JudgeAddress and ParsePlayerRequest.
    std::function<bool(TPlayerHost& host, const std::string& url)> OpenAddress;
    std::function<TAddressAction(std::string_view url, bool userAsked)> JudgeAddress;
    TParseRequest ParseRequest;
};

// The services of the running program.
TQtPlayerServices QtPlayerServices();

// The table the plug-in's entry (tw_playerEntry) gives.
struct TQtPlayerPlugin {
    std::unique_ptr<TPlayerHost> (*Make)(const TQtPlayerServices& services);
};
