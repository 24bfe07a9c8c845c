/*
 * Gathers the program's own functions and the player folder into the table the player's plug-in
 * works through; the cast in ClientOf yields nullptr both for a null window and for one of another
 * kind.
 */
#include <QtWidgets/QWidget>

#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/qt/qt_player_plugin.h"
#include "platform/web_player.h"

TQtPlayerServices QtPlayerServices() {
    TQtPlayerServices services;
    services.PlayerFolder = WebPlayerFolder();
    services.ClientOf = [](TNativeWindow* window) -> QWidget* {
        auto* qtWindow = dynamic_cast<TQtWindow*>(window);
        return qtWindow ? qtWindow->Client() : nullptr;
    };
    services.OpenAddress = [](TPlayerHost& host, const std::string& url) { return host.OpenAddress(url); };
    services.JudgeAddress = JudgeAddress;
    services.ParseRequest = ParsePlayerRequest;
    return services;
}
