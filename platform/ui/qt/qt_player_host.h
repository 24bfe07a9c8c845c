// The live player on the Qt plugin: a web view that shows a page playing
// the movie in the web build of the player, served with the player's files
// and the movie by a small HTTP server bound to 127.0.0.1. The page is made
// once per host and kept: another movie loads in the same page, unless the
// page's renderer holds far more than it did when fresh (the player's heap
// only grows: a movie with a large bitmap leaves its memory taken); then the
// page is loaded anew before the next movie or an unload. Trace lines,
// FSCommand calls and load reports come back over a web channel; C++ drives
// the page with scripts. Only the plugin's player library includes this.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtNetwork/QTcpServer>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>
#include <QtWebEngineWidgets/QWebEngineView>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/player_host.h"
#include "platform/ui/qt/qt_player_plugin.h"

class QWebChannel;
class QTcpSocket;

// What the page calls in C++ (the object "bridge" of the web channel).
class TQtPlayerBridge : public QObject {
    Q_OBJECT
public:
    std::function<void()> PageReady;
    std::function<void(const QString&)> TraceLine;
    std::function<void(const QString&, const QString&)> Command;
    std::function<void(int, int, int, double, int)> MovieLoaded;
    std::function<void(int, const QString&)> MovieFailed;
    std::function<void(const QString&, bool)> OpenAddress;
    std::function<void(int, bool)> Resting;

public slots:
    void pageReady() {
        if (PageReady) PageReady();
    }
    void trace(const QString& line) {
        if (TraceLine) TraceLine(line);
    }
    void fsCommand(const QString& command, const QString& args) {
        if (Command) Command(command, args);
    }
    void loaded(int id, int width, int height, double frameRate, int frames) {
        if (MovieLoaded) MovieLoaded(id, width, height, frameRate, frames);
    }
    void failed(int id, const QString& message) {
        if (MovieFailed) MovieFailed(id, message);
    }
    // clicked: a click of the user's led to the address.
    void openUrl(const QString& url, bool clicked) {
        if (OpenAddress) OpenAddress(url, clicked);
    }
    // The still movie of load id shows its picture and the player stands
    // still (on), or it runs again.
    void resting(int id, bool on) {
        if (Resting) Resting(id, on);
    }
};

// Serves the page, the player's files and the current movie to loopback
// clients that know its token and name it as their Host; nothing else (no
// listing, no path outside the player's folder).
class TQtPlayerServer : public QObject {
public:
    // parse: what the head of a request asks for (ParsePlayerRequest).
    explicit TQtPlayerServer(QString playerFolder, TQtPlayerServices::TParseRequest parse = ParsePlayerRequest);
    // The server's address ("http://127.0.0.1:<port>").
    QString Origin() const;
    // Where its files lie: the address and the secret folder of this run
    // ("http://127.0.0.1:<port>/<token>").
    QString Base() const;
    // The file served as the movie of a load id ("/movie/<id>.swf").
    void SetMovie(int id, const QString& path);

private:
    void Serve(QTcpSocket* socket);
    void Answer(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body);
    TQtPlayerServices::TParseRequest parse_;
    QTcpServer server_;
    QString playerFolder_;
    QString token_;
    std::string host_;  // "127.0.0.1:<port>"
    QString page_;
    int movieId_ = -1;
    QString moviePath_;
};

// Refuses every request of the page that is not for the host's own server.
class TQtPlayerGuard : public QWebEngineUrlRequestInterceptor {
public:
    explicit TQtPlayerGuard(QString origin) : origin_(std::move(origin)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    QString origin_;
};

class TQtPlayerPage : public QWebEnginePage {
public:
    // openAddress: an address the page navigates to, and whether a click of
    // the user's led there.
    TQtPlayerPage(QWebEngineProfile* profile, QString base, std::function<void(const QString&, bool)> openAddress);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    QString base_;
    std::function<void(const QString&, bool)> openAddress_;
};

class TQtPlayerHost : public QObject, public TPlayerHost {
public:
    explicit TQtPlayerHost(TQtPlayerServices services);
    ~TQtPlayerHost() override;
    void Attach(TNativeWindow* window) override;
    void Load(const std::string& path) override;
    void Unload() override;
    void SetScaleMode(int mode) override;
    void SetStillAfter(int frames) override { stillAfter_ = frames > 0 ? frames : 0; }
    bool Resting() const override { return resting_; }
    void Play() override;
    void Stop() override;
    int ReadyState() const override { return state_; }
    TPlayerHostMovie Movie() const override { return movie_; }
    long Loads() const override { return loads_; }
    bool Grab(TBitmap& picture) override;

    // The page answers (its scripts and the player's files were served).
    bool PageReady() const { return pageReady_; }
    // What the page's renderer may hold beyond what it held when its page
    // was fresh before the page is loaded anew, in MB: a 640 x 480 movie
    // takes it some 50, one holding an 8000 x 8000 bitmap leaves some 800.
    static constexpr double kRenewAboveMb = 256;
    QWebEngineView* View() const { return view_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The player runs: its window is shown and not minimised.
    bool Active() const { return active_; }

private:
    void Run(const QString& script);
    // Loads the page anew (a new document and player, and the memory the
    // old ones took given back) when its renderer has swollen.
    void RenewIfSwollen();
    // The resident memory of the page's renderer process, in MB (0 when
    // there is none to measure).
    double RendererMb() const;
    void SetState(int state);
    // Pauses the player and freezes its page while the window is hidden or
    // minimised (nobody sees it: it costs nothing), and lets it go on as it
    // was when the window shows again.
    void UpdateActivity();
    // The movie asks to open an address: opened, offered or refused.
    void AddressAsked(const QString& url, bool clicked);
    TQtPlayerServices services_;
    std::unique_ptr<TQtPlayerServer> server_;
    std::unique_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<TQtPlayerGuard> guard_;
    std::unique_ptr<QWebChannel> channel_;
    std::unique_ptr<TQtPlayerBridge> bridge_;
    std::unique_ptr<QWebEngineView> view_;
    QPointer<QWidget> client_;
    QPointer<QWidget> top_;  // the window the player is shown in
    bool active_ = false;
    QString playerFolder_;
    bool pageReady_ = false;
    // The least the renderer was seen to hold with the page answering, in
    // MB (-1 not yet measured).
    double freshMb_ = -1;
    // What the page should show once it answers.
    QString pending_;
    int state_ = psEmpty;
    TPlayerHostMovie movie_;
    int scale_ = 0;
    int stillAfter_ = 0;
    bool resting_ = false;
    bool playing_ = true;
    int loadId_ = 0;
    long loads_ = 0;
};
