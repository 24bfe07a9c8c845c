// The web channel messages of the preview's page, as the program takes
// them: any text the page sends is parsed as the channel's JSON and handed
// to the channel that publishes the player's bridge, whose calls (trace
// lines, FSCommand, load reports, resting, addresses to open) reach
// handlers like the host's own; an address is judged as the host judges
// it, and only a clicked web or mail address may be opened. The page is the movie's: its
// messages are outside bytes.
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWebChannel/QWebChannel>
#include <QtWebChannel/QWebChannelAbstractTransport>

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/ui/player_host.h"
#include "platform/ui/qt/qt_player_host.h"

namespace {

// The channel's end on the page's side: answers are dropped.
class TPageTransport : public QWebChannelAbstractTransport {
public:
    void sendMessage(const QJsonObject& message) override { answers += static_cast<size_t>(message.size()); }
    size_t answers = 0;
};

QCoreApplication& Application() {
    // The channel's complaints about malformed messages are expected here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static int argc = 1;
    static char name[] = "player_channel";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    Application();
    size_t sink = 0;
    TQtPlayerBridge bridge;
    bridge.PageReady = [&] { ++sink; };
    bridge.TraceLine = [&](const QString& line) { sink += line.toStdString().size(); };
    bridge.Command = [&](const QString& command, const QString& args) {
        sink += command.toStdString().size() + args.toStdString().size();
    };
    bridge.MovieLoaded = [&](int id, int width, int height, double rate, int frames) {
        sink += static_cast<size_t>(id + width + height + frames) + (rate > 0);
    };
    bridge.MovieFailed = [&](int id, const QString& message) { sink += static_cast<size_t>(id) + message.size(); };
    bridge.Resting = [&](int id, bool on) { sink += static_cast<size_t>(id) + on; };
    bridge.OpenAddress = [&](const QString& url, bool clicked) {
        const std::string address = url.toStdString();
        if (JudgeAddress(address, clicked) != TAddressAction::Open) return;
        const QString scheme = url.left(url.indexOf(QLatin1Char(':'))).toLower();
        if (!clicked || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                         scheme != QLatin1String("mailto")))
            std::abort();
        sink += address.size();
    };
    QWebChannel channel;
    channel.registerObject(QStringLiteral("bridge"), &bridge);
    TPageTransport transport;
    channel.connectTo(&transport);
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (document.isObject()) {
        emit transport.messageReceived(document.object(), &transport);
    } else if (document.isArray()) {
        // Several messages in a row, as a page sends them.
        for (const QJsonValue& message : document.array())
            if (message.isObject()) emit transport.messageReceived(message.toObject(), &transport);
    }
    // What the host's event loop would do next, deferred deletions
    // included: a page must not be able to delete the bridge under it.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    channel.disconnectFrom(&transport);
    volatile size_t keep = sink + transport.answers;
    (void)keep;
    return 0;
}
