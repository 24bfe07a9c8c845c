// The plug-in of the live player: hosts over Qt's web engine, behind the
// table of qt_player_plugin.h.
#include "platform/ui/qt/qt_player_host.h"

extern "C" __attribute__((visibility("default"))) void* tw_playerEntry() {
    static TQtPlayerPlugin table{[](const TQtPlayerServices& services) -> std::unique_ptr<TPlayerHost> {
        return std::make_unique<TQtPlayerHost>(services);
    }};
    return &table;
}
