// The live player's loopback server, asked as another local process would
// ask it: only requests that carry the server's secret token in their path
// and name the server as their Host are answered; everything else gets
// nothing of the page, the player's files or the movie.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtNetwork/QTcpSocket>

#include <filesystem>
#include <fstream>

#include "platform/testing/test_support.h"
#include "platform/ui/qt/qt_player_host.h"
#include "platform/ui/qt/qt_testing.h"

namespace {

// The whole answer to a request sent as it stands.
QByteArray Ask(const QUrl& origin, const QByteArray& request) {
    QTcpSocket socket;
    QByteArray answer;
    bool over = false;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { over = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { over = true; });
    socket.connectToHost(origin.host(), quint16(origin.port()));
    QtTesting::WaitUntil([&] { return over; }, 5000);
    return answer + socket.readAll();
}

QByteArray Status(const QByteArray& answer) { return answer.left(answer.indexOf("\r\n")); }

TEST(PlayerServer, AnswersOnlyItsOwnPageWithTheTokenAndItsOwnHost) {
    const std::string folder = TestScratchFolder("qt-player-server");
    std::ofstream(folder + "/ruffle.js") << "// the player";
    std::ofstream(folder + "/movie.swf") << "FWS movie";
    TQtPlayerServer server(QString::fromStdString(folder));
    const QUrl origin(server.Origin()), base(server.Base());
    const QByteArray host = "Host: " + origin.host().toUtf8() + ":" + QByteArray::number(origin.port()) + "\r\n";
    const QByteArray token = base.path().toUtf8();  // "/<token>"
    ASSERT_GE(token.size(), 33) << "a token of 128 bits";
    server.SetMovie(3, QString::fromStdString(folder + "/movie.swf"));

    struct TCase {
        QByteArray request;
        QByteArray status;
        QByteArray body;  // a part of it, for those answered
    };
    const TCase cases[] = {
        {"GET " + token + "/index.html HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK", "ruffle.js"},
        {"GET " + token + "/ruffle/ruffle.js HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK", "// the player"},
        {"GET " + token + "/movie/3.swf HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK", "FWS movie"},
        // Without the token, or with another one.
        {"GET /index.html HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 404 Not Found", ""},
        {"GET /movie/3.swf HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 404 Not Found", ""},
        {"GET /0123456789abcdef0123456789abcdef/movie/3.swf HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 404 Not Found", ""},
        // A foreign Host (a page that rebound its name to 127.0.0.1), or none.
        {"GET " + token + "/movie/3.swf HTTP/1.1\r\nHost: evil.example\r\n\r\n", "HTTP/1.1 403 Forbidden", ""},
        {"GET " + token + "/movie/3.swf HTTP/1.0\r\n\r\n", "HTTP/1.1 403 Forbidden", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.request.toStdString());
        const QByteArray answer = Ask(origin, c.request);
        EXPECT_EQ(Status(answer).toStdString(), c.status.toStdString());
        if (!c.body.isEmpty()) EXPECT_TRUE(answer.contains(c.body)) << answer.toStdString();
        else EXPECT_FALSE(answer.contains("FWS")) << answer.toStdString();
    }
    // The token is the run's own: another server has another.
    TQtPlayerServer other(QString::fromStdString(folder));
    EXPECT_NE(QUrl(other.Base()).path(), base.path());
}

}  // namespace
