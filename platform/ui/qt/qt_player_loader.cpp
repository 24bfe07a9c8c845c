// The live player of the Qt plugin, as the program links it: a player
// window's host comes from the player's plug-in, loaded with the first
// player window.
#include <QtCore/QCoreApplication>

#include "platform/plugin.h"
#include "platform/ui/qt/qt_player_plugin.h"

namespace {
const bool registered = [] {
    // The web engine shares its GL contexts with the application's: asked
    // for before the application starts (the plug-in comes later).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RegisterPlayerHost("qt", [] {
        const auto& plugin = PluginTable<TQtPlayerPlugin>("tw_player", "The live preview (Qt WebEngine)");
        return plugin.Make(QtPlayerServices());
    });
    return true;
}();
}  // namespace
