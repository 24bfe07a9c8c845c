/*
 * Plays Flash movies in a native window by running the Ruffle player in a Qt WebEngine page. The
 * host starts a small HTTP server on the loopback address and loads one page from it. It then
 * steers that page with short scripts, and the page fetches the movie from the server and answers
 * through a web channel object. Each load or unload takes a new number that travels with the
 * script, the movie's address and the reply, so answers from a superseded movie can be told apart
 * and dropped. Scripts wait until the page has reported itself ready, and only the last waiting
 * one is kept. The request guard and the page class keep the engine on the local server and pass
 * addresses the movie wants to open to the host's services.
 */
#include "platform/ui/qt/qt_player_host.h"

#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtGui/QImage>
#include <QtGui/QResizeEvent>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>
#include <QtWebChannel/QWebChannel>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineCore/QWebEngineUrlRequestInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

#include "platform/errors.h"


namespace {

// A request line and headers are never longer than this.
constexpr qsizetype kMaxRequest = 16 * 1024;

// A JSON document holds an array or object at its top level, so the text goes into a one-element
// array and the brackets are cut off again: a"b becomes ["a\"b"] and then "a\"b". The quotes are
// part of the result, so callers must not add their own.
QString JsString(const QString& text) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// The page: the player made anew for each movie, filling the window. Its
// files lie under base, the server's secret folder ("/<token>").
QString PageSource(const QString& base) {
    // The first script must stay before ruffle.js: the player has to find the replaced animation
    // frame functions, AudioContext and configuration already in place. A still movie rests after
    // its frames plus a margin: with stillAfter 1 at 12 frames a second, twDrawTime gives 2 * 1000
    // / 12 + 300, about 467 ms. In twLoad the id is compared with twCurrent after each wait, so a
    // load overtaken by a newer one stops quietly. The raw string ends at its first closing
    // parenthesis followed by a double quote, so the page's text must not contain that pair.
    return QStringLiteral(R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Preview</title>
<style>
html, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; background: #000; }
#stage { width: 100%; height: 100%; }
#stage > * { display: block; width: 100%; height: 100%; }
#stage > p { box-sizing: border-box; height: auto; margin: 0; padding: 12px; color: #fff; font: 13px sans-serif; }
</style>
<script src="@BASE@/qwebchannel.js"></script>
<script>
// Addresses the movie opens go to C++, with whether a click of the user's
// led to them; C++ decides what reaches the desktop.
window.open = function (url) {
  const clicked = !!(navigator.userActivation && navigator.userActivation.isActive);
  if (window.twBridge) window.twBridge.openUrl(String(url), clicked);
  return null;
};
// A still movie shows the same picture once its first frames have run:
// then the player's animation frames are held back and its sound is
// suspended, so that it costs nothing while it shows that picture (the
// page keeps the last one drawn). A change of size, a play or a new movie
// lets it run again until it has drawn, and then it rests again. The
// player asks for animation frames one at a time through the window.
const twRealFrame = window.requestAnimationFrame.bind(window);
const twRealCancel = window.cancelAnimationFrame.bind(window);
const twFrames = new Map();  // id -> { run, real } (real 0 while held back)
let twNextFrame = 1, twStillAfter = 0, twResting = false, twRestAt = 0, twFramesSince = 0;
const twContexts = [], twSuspended = [];
window.requestAnimationFrame = (callback) => {
  const id = twNextFrame++;
  const request = { real: 0, run: (time) => {
    twFrames.delete(id);
    try { callback(time); } finally { twFrameRan(); }
  } };
  twFrames.set(id, request);
  if (!twResting) request.real = twRealFrame(request.run);
  return id;
};
window.cancelAnimationFrame = (id) => {
  const request = twFrames.get(id);
  if (!request) return;
  twFrames.delete(id);
  if (request.real) twRealCancel(request.real);
};
if (window.AudioContext) {
  const Base = window.AudioContext;
  window.AudioContext = class extends Base {
    constructor(...args) { super(...args); twContexts.push(new WeakRef(this)); }
  };
}
// Rests once the time has come and a few frames have been drawn since: the
// picture is on the screen.
function twFrameRan() {
  if (!twRestAt || performance.now() < twRestAt || ++twFramesSince < 3) return;
  twRest();
}
function twRest() {
  twRestAt = 0;
  if (twResting || !twStillAfter || !twPlayer) return;
  twResting = true;
  for (const request of twFrames.values()) if (request.real) { twRealCancel(request.real); request.real = 0; }
  for (const ref of twContexts) {
    const context = ref.deref();
    if (context && context.state === 'running') { twSuspended.push(context); context.suspend().catch(() => {}); }
  }
  if (window.twBridge) window.twBridge.resting(twCurrent, true);
}
// Runs the player again (a still movie rests again after ms).
function twWake(ms) {
  if (twStillAfter && twPlayer) { twRestAt = performance.now() + ms; twFramesSince = 0; }
  else twRestAt = 0;
  if (!twResting) return;
  twResting = false;
  for (const context of twSuspended.splice(0)) if (context.state === 'suspended') context.resume().catch(() => {});
  for (const request of twFrames.values()) if (!request.real) request.real = twRealFrame(request.run);
  if (window.twBridge) window.twBridge.resting(twCurrent, false);
}
// The time a still movie takes to draw its picture after it starts.
function twDrawTime() {
  const rate = (twPlayer && twPlayer.ruffle().metadata && twPlayer.ruffle().metadata.frameRate) || 12;
  return (twStillAfter + 1) * 1000 / rate + 300;
}
window.addEventListener('resize', () => twWake(300));
// The player asks for gamepads at every frame, which keeps a polling thread
// of the engine busy; a movie has none to use here.
if (navigator.getGamepads) navigator.getGamepads = () => [];
window.RufflePlayer = { config: {
  publicPath: '@BASE@/ruffle/', polyfills: false, autoplay: 'off', splashScreen: false, unmuteOverlay: 'hidden',
  contextMenu: 'off', letterbox: 'off', warnOnUnsupportedContent: false, upgradeToHttps: false,
  allowNetworking: 'all', allowScriptAccess: true, openUrlMode: 'allow', fontSources: [], logLevel: 'warn',
  quality: 'high', forceScale: true } };
</script>
<script src="@BASE@/ruffle/ruffle.js"></script>
<script>
const twScales = ['showAll', 'noBorder', 'exactFit', 'noScale'];
let twPlayer = null, twCurrent = 0, twPlaying = true;
function twClear() {
  twStillAfter = 0;
  twWake(0);
  if (twPlayer) { twPlayer.remove(); twPlayer = null; }
  document.getElementById('stage').replaceChildren();
}
// What went wrong, shown where the movie would be.
function twShowError(id, message) {
  twCurrent = id; twClear();
  const line = document.createElement('p');
  line.textContent = message;
  document.getElementById('stage').appendChild(line);
}
function twUnload(id) { twCurrent = id; twClear(); }
// hidden: paused while nobody sees it; a movie loaded meanwhile waits too.
let twHidden = false;
function twPlay(on, hidden) {
  twHidden = !!hidden;
  if (!hidden) twPlaying = on;
  if (twPlayer) { try { on ? twPlayer.ruffle().resume() : twPlayer.ruffle().pause(); } catch (e) {} }
  if (!hidden) twWake(on ? twDrawTime() : 300);
}
// stillAfter: the frames after which the movie shows the same picture for
// good (0: it may change at any time).
async function twLoad(id, url, scale, playing, stillAfter) {
  twCurrent = id; twPlaying = playing; twClear();
  const bridge = window.twBridge;
  try {
    if (!window.RufflePlayer || typeof window.RufflePlayer.newest !== 'function') throw new Error('the player\'s script did not load');
    const player = window.RufflePlayer.newest().createPlayer();
    document.getElementById('stage').appendChild(player);
    twPlayer = player;
    const api = player.ruffle();
    await api.load({ url, scale: twScales[scale] || 'showAll', forceScale: true, autoplay: 'off' });
    if (id !== twCurrent) return;
    // Set after the load: values set before go with the old instance.
    api.traceObserver = (line) => bridge.trace(String(line));
    if (typeof api.addFSCommandHandler === 'function')
      api.addFSCommandHandler((command, args) => { bridge.fsCommand(String(command), String(args ?? '')); return true; });
    for (let waited = 0; !api.metadata; waited += 20) {
      if (id !== twCurrent) return;
      if (waited > 15000) throw new Error('the player could not read the movie');
      await new Promise((r) => setTimeout(r, 20));
    }
    if (id !== twCurrent) return;
    twStillAfter = stillAfter;
    if (twPlaying && !twHidden) api.resume();
    if (!twHidden) twWake(twPlaying ? twDrawTime() : 300);
    const md = api.metadata;
    bridge.loaded(id, Math.round(md.width), Math.round(md.height), md.frameRate, md.numFrames);
  } catch (e) {
    if (id === twCurrent) {
      const message = String((e && e.message) || e);
      twShowError(id, 'The preview cannot play the movie: ' + message);
      bridge.failed(id, message);
    }
  }
}
new QWebChannel(qt.webChannelTransport, (channel) => {
  window.twBridge = channel.objects.bridge;
  window.twBridge.pageReady();
});
</script></head>
<body><div id="stage"></div></body></html>
)")
        .replace(QStringLiteral("@BASE@"), base);
}

// A secret that only the host's own page learns: 128 random bits.
QString NewToken() {
    // Four 32-bit draws, each padded to eight hex digits (0x1f gives 0000001f), so the token is 32
    // characters long whatever the values are.
    std::random_device random;
    QString token;
    for (int i = 0; i < 4; ++i) token += QStringLiteral("%1").arg(uint32_t(random()), 8, 16, QLatin1Char('0'));
    return token;
}

// Goes by the end of the name, case included, so a full path or a bare ".html" both work. The
// .wasm type matters: browsers compile WebAssembly while it streams in only when it arrives as
// application/wasm.
QByteArray TypeOf(const QString& name) {
    if (name.endsWith(".js")) return "text/javascript";
    if (name.endsWith(".wasm")) return "application/wasm";
    if (name.endsWith(".html")) return "text/html; charset=utf-8";
    if (name.endsWith(".swf")) return "application/x-shockwave-flash";
    return "application/octet-stream";
}

// The engine reads its switches when it starts: keep its own requests on
// the machine, and run it as root (CI, containers) without its sandbox.
void PrepareEngine() {
    // The environment belongs to the whole process, so one pass is enough however many hosts are
    // made.
    static bool done = false;
    if (done) return;
    done = true;
    // The final 0 tells setenv to leave a value that is already there, so whoever starts the
    // program can override this setting and the flags below.
    if (::geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           "--disable-background-networking --no-first-run --disable-component-update --disable-sync "
           "--proxy-server=http://127.0.0.1:9 --proxy-bypass-list=<-loopback>;127.0.0.1",
           0);
}

}  // namespace

TQtPlayerServer::TQtPlayerServer(QString playerFolder, TQtPlayerServices::TParseRequest parse)
    : parse_(std::move(parse)), playerFolder_(std::move(playerFolder)), token_(NewToken()) {
    // Port 0 lets the system pick a free port, so several servers can run side by side. The
    // addresses built from the port are only right after this call has succeeded.
    if (!server_.listen(QHostAddress::LocalHost, 0))
        throw Exception("The preview cannot start its local server: " + server_.errorString().toStdString());
    host_ = QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()).toStdString();
    page_ = PageSource("/" + token_);
    // One signal may stand for several waiting connections, hence the loop until none is left. A
    // socket deletes itself once it is disconnected, which Answer brings about after its single
    // reply.
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
        }
    });
}

// Has no slash at the end: the guard compares this exact text with a request's address after
// cutting off its path.
QString TQtPlayerServer::Origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

QString TQtPlayerServer::Base() const { return Origin() + "/" + token_; }

// One movie is served at a time. Setting a new one makes the address of the previous number answer
// 404, and the host passes -1 with an empty path to withdraw the movie altogether.
void TQtPlayerServer::SetMovie(int id, const QString& path) {
    movieId_ = id;
    moviePath_ = path;
}

// Sends a complete reply and ends the connection, so a socket carries one request. The length
// counts the bytes of the body, not characters, which is why the page is converted to UTF-8 before
// it comes here.
void TQtPlayerServer::Answer(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body) {
    const char* reason = status == 200   ? "OK"
                         : status == 403 ? "Forbidden"
                         : status == 404 ? "Not Found"
                         : status == 405 ? "Method Not Allowed"
                                         : "Bad Request";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\n";
    head += "Content-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    socket->write(head);
    socket->write(body);
    // Closes only after the queued bytes have been written, so the body is not cut short; the
    // disconnected signal then deletes the socket.
    socket->disconnectFromHost();
}

// Runs whenever bytes arrive, and a request may come in pieces. What has come so far is kept in a
// property of the socket and joined with the new bytes until the blank line that ends the headers
// is found.
void TQtPlayerServer::Serve(QTcpSocket* socket) {
    QByteArray request = socket->property("twRequest").toByteArray() + socket->readAll();
    // Bytes that come after the answer has been queued are read and dropped; without the mark the
    // socket would be answered twice.
    if (socket->property("twAnswered").toBool()) return;
    const qsizetype end = request.indexOf("\r\n\r\n");
    if (end < 0) {
        // A client that sends more than the limit without ending its headers gets 400 instead of
        // making the kept text grow further.
        if (request.size() > kMaxRequest) {
            socket->setProperty("twAnswered", true);
            Answer(socket, 400, "text/plain", "Bad request");
        } else {
            socket->setProperty("twRequest", request);
        }
        return;
    }
    socket->setProperty("twAnswered", true);
    // The + 4 takes in the blank line itself, and anything after it is left out. The view borrows
    // the bytes of request, which stays alive until this function returns.
    const TPlayerRequest parsed =
        parse_(std::string_view(request.constData(), size_t(end + 4)), token_.toStdString(), host_);
    if (parsed.Status != 200) {
        const QByteArray why = parsed.Status == 405   ? "Only GET"
                               : parsed.Status == 404 ? "Not found"
                               : parsed.Status == 403 ? "Forbidden"
                                                      : "Bad request";
        return Answer(socket, parsed.Status, "text/plain", why);
    }
    // Stays empty for a movie number that is no longer current and for a request that names no
    // resource; both then end in the 404 below, like a file that cannot be opened.
    QString file;
    switch (parsed.Resource) {
        case TPlayerResource::Page: return Answer(socket, 200, TypeOf(".html"), page_.toUtf8());
        // A path into Qt's built-in resources: the script comes with the web channel module, not
        // from the player's folder.
        case TPlayerResource::ChannelScript: file = ":/qtwebchannel/qwebchannel.js"; break;
        case TPlayerResource::PlayerFile: file = playerFolder_ + "/" + QString::fromStdString(parsed.Name); break;
        case TPlayerResource::Movie:
            if (parsed.MovieId == movieId_) file = moviePath_;
            break;
        case TPlayerResource::None: break;
    }
    QFile bytes(file);
    if (file.isEmpty() || !bytes.open(QIODevice::ReadOnly)) return Answer(socket, 404, "text/plain", "Not found");
    Answer(socket, 200, TypeOf(file), bytes.readAll());
}

// Sees each request of the profile before it is sent and blocks what does not go to the local
// server. The three schemes let through carry their content themselves or name something inside
// the program, so they have no host to compare.
void TQtPlayerGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme();
    if (scheme == "data" || scheme == "blob" || scheme == "qrc") return;
    if (url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString() == origin_) return;
    info.block(true);
}

TQtPlayerPage::TQtPlayerPage(QWebEngineProfile* profile, QString base,
                             std::function<void(const QString&, bool)> openAddress)
    : QWebEnginePage(profile), base_(std::move(base)), openAddress_(std::move(openAddress)) {}

// Only the preview page itself may be loaded, with or without a query or fragment. Every other
// navigation is refused, and one in an inner frame is dropped without asking the host.
bool TQtPlayerPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    const QString address = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    if (address == base_ + "/" || address == base_ + "/index.html") return true;
    // The movie navigates away: the preview stays, and the host decides
    // whether the desktop's browser takes the address.
    if (isMainFrame && openAddress_) openAddress_(url.toString(), type == NavigationTypeLinkClicked);
    return false;
}

void TQtPlayerPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                             const QString& source) {
    if (level == ErrorMessageLevel)
        std::fprintf(stderr, "preview: %s (%s:%d)\n", message.toUtf8().constData(), source.toUtf8().constData(), line);
}

TQtPlayerHost::TQtPlayerHost(TQtPlayerServices services) : services_(std::move(services)) {
    // Must come before the first profile is made below, since later changes to the environment
    // would not reach an engine already running.
    PrepareEngine();
    playerFolder_ = QString::fromStdString(services_.PlayerFolder);
    // Throws when the server cannot listen, and then no host comes into being.
    server_ = std::make_unique<TQtPlayerServer>(playerFolder_, services_.ParseRequest);
    const QString origin = server_->Origin();

    bridge_ = std::make_unique<TQtPlayerBridge>();
    bridge_->PageReady = [this] {
        // Set before the waiting script runs: Run would otherwise put it straight back into
        // pending_.
        pageReady_ = true;
        // The least the renderer held with a fresh page: a page loaded anew
        // may answer before the old one's memory is collected.
        const double mb = RendererMb();
        // freshMb_ is negative until a first measurement succeeds; after that the lowest counts,
        // so 180 followed by 150 leaves 150.
        if (mb > 0) freshMb_ = freshMb_ < 0 ? mb : std::min(freshMb_, mb);
        if (!pending_.isEmpty()) Run(std::exchange(pending_, QString()));
    };
    bridge_->TraceLine = [this](const QString& line) {
        if (OnTrace) OnTrace(line.toStdString());
    };
    bridge_->Command = [this](const QString& command, const QString& args) {
        if (OnFSCommand) OnFSCommand(command.toStdString(), args.toStdString());
    };
    bridge_->MovieLoaded = [this](int id, int width, int height, double rate, int frames) {
        // A reply counts only for the current load and only while it is awaited: when load 4
        // reports after load 5 has begun, its size and frame count must not overwrite those of 5.
        if (id != loadId_ || state_ != psLoading) return;
        movie_ = {width, height, rate, frames};
        SetState(psLoaded);
    };
    bridge_->MovieFailed = [this](int id, const QString& message) {
        if (id != loadId_ || state_ != psLoading) return;
        SetState(psEmpty);
        if (OnError) OnError("The preview cannot play the movie: " + message.toStdString());
    };
    bridge_->OpenAddress = [this](const QString& url, bool clicked) { AddressAsked(url, clicked); };
    bridge_->Resting = [this](int id, bool on) {
        // The page sends the number of the movie it is showing, so a late notice about the
        // previous one does not mark the new one as resting.
        if (id == loadId_) resting_ = on;
    };

    // A profile of its own, kept in memory: the guard governs only this page.
    profile_ = std::make_unique<QWebEngineProfile>();
    guard_ = std::make_unique<TQtPlayerGuard>(origin);
    // The profile does not take ownership of the guard, so the host keeps it and unhooks it in the
    // destructor.
    profile_->setUrlRequestInterceptor(guard_.get());
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    auto* page = new TQtPlayerPage(profile_.get(), server_->Base(),
                                   [this](const QString& url, bool clicked) { AddressAsked(url, clicked); });
    QWebEngineSettings* settings = page->settings();
    // Lets the movie's sound start without a click in the page first.
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    channel_ = std::make_unique<QWebChannel>();
    // The page looks the object up as channel.objects.bridge, so the two names must stay the same.
    channel_->registerObject(QStringLiteral("bridge"), bridge_.get());
    page->setWebChannel(channel_.get());

    view_ = std::make_unique<QWebEngineView>();
    // The view owns the page: both go together, before the profile.
    page->setParent(nullptr);
    view_->setPage(page);
    page->setParent(view_.get());
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    // The view's own show and hide events also lead to UpdateActivity.
    view_->installEventFilter(this);
    view_->resize(1, 1);
    // Started now and kept: the page and the player's code are ready by the
    // time the first movie comes.
    view_->load(QUrl(server_->Base() + "/index.html"));
}

// The resident memory of the page's process in megabytes, read from Linux's /proc: a line "VmRSS:
// 204800 kB" gives 200. Zero means unknown, for instance before the process exists, and callers
// must not take it for a size.
double TQtPlayerHost::RendererMb() const {
    const qint64 pid = view_ ? view_->page()->renderProcessPid() : 0;
    if (pid <= 0) return 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// Loads the page anew when its process has grown by kRenewAboveMb or more over the fresh size.
// Load and Unload call this before sending their own script, so that after a renewal the script
// waits for the new page instead of going to the one being thrown away.
void TQtPlayerHost::RenewIfSwollen() {
    // A page that is not there yet, or rests frozen (nobody sees it), stays
    // as it is: it is looked at again at the next movie.
    QWebEnginePage* page = view_->page();
    if (!pageReady_ || freshMb_ < 0 || page->lifecycleState() != QWebEnginePage::LifecycleState::Active) return;
    const double mb = RendererMb();
    if (mb <= 0) return;
    // Below the limit the fresh size may still sink: a first measurement taken too high would
    // otherwise put off renewal for good.
    if (mb < freshMb_ + kRenewAboveMb) {
        freshMb_ = std::min(freshMb_, mb);
        return;
    }
    // Cleared before the load starts, so that scripts sent from here on are queued until the new
    // page calls pageReady.
    pageReady_ = false;
    pending_.clear();
    // The same address in the same view: the document and the player's
    // instance go, and with them the memory they took; what the page
    // should show next waits in pending_ until it answers.
    page->load(QUrl(server_->Base() + "/index.html"));
}

TQtPlayerHost::~TQtPlayerHost() {
    // The watched windows belong to others and may live on, so they must stop sending events here.
    if (client_) client_->removeEventFilter(this);
    if (top_) top_->removeEventFilter(this);
    if (view_) view_->removeEventFilter(this);
    // The page goes with its view, before its profile and channel.
    view_.reset();
    // Leaves the profile without a pointer to the guard, whichever of the two is destroyed first.
    profile_->setUrlRequestInterceptor(nullptr);
}

bool TQtPlayerHost::eventFilter(QObject* watched, QEvent* event) {
    // Keeps the view filling its client; by the time a resize event is delivered the widget
    // already has its new size.
    if (watched == client_ && event->type() == QEvent::Resize && view_)
        view_->setGeometry(0, 0, client_->width(), client_->height());
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowStateChange)
        // After the event has taken effect: a window being shown is not
        // yet visible while its show event is delivered.
        QMetaObject::invokeMethod(this, [this] { UpdateActivity(); }, Qt::QueuedConnection);
    // The events are only watched, so they always go on to the widget they were meant for.
    return false;
}

// Brings the page in line with what the user can see: running while the view is visible in a
// window that is not minimised, otherwise paused and frozen. A minimised window still counts as
// visible to Qt, hence the separate test of its state.
void TQtPlayerHost::UpdateActivity() {
    if (!view_) return;
    const bool active = view_->isVisible() && !(view_->window()->windowState() & Qt::WindowMinimized);
    QWebEnginePage* page = view_->page();
    // The engine makes a page active again by itself when its view is
    // shown (a window shown and at once minimised): what the page does
    // counts, not what was last asked of it.
    const bool resting = !page->isVisible() && page->lifecycleState() == QWebEnginePage::LifecycleState::Frozen;
    if (active == active_ && (active || resting)) return;
    // Set before any script is sent, because freeze reads it later to learn whether the view has
    // come back in the meantime.
    active_ = active;
    if (active) {
        // Visible first, then active; freeze goes the other way round, since the engine does not
        // freeze a page that is still visible.
        page->setVisible(true);
        page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
        if (pageReady_) page->runJavaScript(playing_ ? "twPlay(true);" : "twPlay(false);");
        return;
    }
    // Paused first, then frozen: a frozen page runs no script, no timer
    // and draws nothing.
    QPointer<QWebEnginePage> paused(page);
    // Runs when the page has finished the pause script, which may be after the window was shown
    // again or the page destroyed; in both cases it must do nothing.
    auto freeze = [this, paused](const QVariant&) {
        if (!paused || active_) return;
        paused->setVisible(false);
        paused->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
    };
    // The second argument marks the pause as caused by hiding, so the page keeps its own note of
    // whether the movie should play, and a movie loaded meanwhile waits.
    if (pageReady_) page->runJavaScript("twPlay(false, true);", freeze);
    else freeze({});
}

// Moves the view into the client widget of the given window. With no window, or one without a
// client, the view is taken out and its page goes to rest, but both are kept for the next window.
void TQtPlayerHost::Attach(TNativeWindow* window) {
    if (client_) client_->removeEventFilter(this);
    if (top_) top_->removeEventFilter(this);
    client_ = nullptr;
    top_ = nullptr;
    QWidget* client = window ? services_.ClientOf(window) : nullptr;
    if (!client) {
        // Hidden before it loses its parent, because a widget without one is a window of its own.
        view_->hide();
        view_->setParent(nullptr);
        UpdateActivity();
        return;
    }
    client_ = client;
    // Moved only into another window: a move makes the engine set up its
    // view again.
    if (view_->parentWidget() != client_) view_->setParent(client_);
    view_->setGeometry(0, 0, client_->width(), client_->height());
    client_->installEventFilter(this);
    // Minimising is reported to the top-level window, not to the client inside it, so both are
    // watched. They may be the same widget; installing the filter twice on one object does not
    // double its events.
    top_ = client_->window();
    top_->installEventFilter(this);
    view_->show();
    UpdateActivity();
}

void TQtPlayerHost::Run(const QString& script) {
    if (!pageReady_) {
        // Only the last state matters to a page that is not there yet.
        pending_ = script;
        return;
    }
    view_->page()->runJavaScript(script);
}

// Tells the listener only about real changes, and only after state_ holds the new value, so a
// handler that asks for the state gets the new one. A second load during psLoading is therefore
// not announced.
void TQtPlayerHost::SetState(int state) {
    if (state == state_) return;
    state_ = state;
    if (OnReadyStateChange) OnReadyStateChange();
}

// Reached in two ways: from the page's replaced window.open through the bridge, and from a
// navigation the page class refused. The judgement of the services decides in both cases.
void TQtPlayerHost::AddressAsked(const QString& url, bool clicked) {
    const std::string address = url.toStdString();
    switch (services_.JudgeAddress(address, clicked)) {
        case TAddressAction::Open: services_.OpenAddress(*this, address); break;
        case TAddressAction::Offer:
            if (OnOfferURL) OnOfferURL(address);
            break;
        case TAddressAction::Refuse:
            std::fprintf(stderr, "preview: the movie's address \"%s\" is not opened (only web and mail addresses are)\n",
                         address.c_str());
            break;
    }
}

void TQtPlayerHost::Load(const std::string& path) {
    RenewIfSwollen();
    ++loads_;
    // From here on, replies to the previous load no longer match and are ignored, even when this
    // load fails at once.
    ++loadId_;
    movie_ = {};
    resting_ = false;
    const QString file = QString::fromStdString(path);
    std::string problem;
    if (playerFolder_.isEmpty())
        problem = "The preview cannot play movies: the player's files (ruffle.js) were not found.";
    else if (!QFileInfo(file).isFile())
        problem = "The movie \"" + path + "\" cannot be read.";
    if (!problem.empty()) {
        server_->SetMovie(-1, {});
        // The window says it too, where the movie would be.
        Run(QStringLiteral("twShowError(%1, %2);").arg(loadId_).arg(JsString(QString::fromStdString(problem))));
        SetState(psEmpty);
        if (OnError) OnError(problem);
        return;
    }
    // The server must know the movie before the page is told of it, since the page asks for its
    // number at once: load 7 fetches /movie/7.swf, which is answered only while 7 is current.
    server_->SetMovie(loadId_, file);
    SetState(psLoading);
    Run(QStringLiteral("twLoad(%1, %2, %3, %4, %5);")
            .arg(loadId_)
            .arg(JsString(server_->Base() + QStringLiteral("/movie/%1.swf").arg(loadId_)))
            .arg(scale_)
            .arg(playing_ ? "true" : "false")
            .arg(stillAfter_));
}

void TQtPlayerHost::Unload() {
    RenewIfSwollen();
    // A new number makes a load still under way count as superseded, both here and in the page.
    ++loadId_;
    server_->SetMovie(-1, {});
    movie_ = {};
    resting_ = false;
    Run(QStringLiteral("twUnload(%1);").arg(loadId_));
    SetState(psEmpty);
}

// The mode is an index into the page's twScales, from 0 for showAll to 3 for noScale; anything
// else, such as 5, becomes 0. It is sent with the next load and does not change a movie already
// showing.
void TQtPlayerHost::SetScaleMode(int mode) { scale_ = mode >= 0 && mode <= 3 ? mode : 0; }

void TQtPlayerHost::Play() {
    playing_ = true;
    // A hidden player starts when its window shows.
    if (pageReady_ && active_) view_->page()->runJavaScript("twPlay(true);");
}

void TQtPlayerHost::Stop() {
    playing_ = false;
    if (pageReady_) view_->page()->runJavaScript("twPlay(false);");
}

// Copies what the view shows now. On false, picture has not been touched: the view is hidden, has
// no area or gave no image.
bool TQtPlayerHost::Grab(TBitmap& picture) {
    if (!view_ || !view_->isVisible() || view_->width() <= 0 || view_->height() <= 0) return false;
    const QImage image = view_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return false;
    picture = TBitmap();
    picture.SetPixelFormat(TPixelFormat::pf32bit);
    // The size comes from the image, not the view: on a scaled screen the grabbed picture has more
    // pixels than the widget has units.
    picture.SetSize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        uint8_t* row = picture.ScanLine(y);
        // Each RGB32 pixel is a 32-bit word with 0xFF in its top byte; the mask removes that, so
        // 0xFF3366CC is passed on as 0x3366CC.
        for (int x = 0; x < image.width(); ++x) picture.SetPixelColor(row, x, from[x] & 0xFFFFFF);
    }
    return true;
}
