// Pictures loaded from http, https and ftp addresses, served by loopback
// servers the test starts (Python's http server, with a certificate openssl
// makes for https, and pyftpdlib for ftp); nothing leaves 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_download.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/testing/test_support.h"

namespace {

using imaging_test::RunChecked;
using imaging_test::ShellQuoted;

// The servers: "http", "https" (cert and key beside the folder), "ftp"
// (anonymous, and user "user" with password "secret"), and "proxy", which
// answers any address with the file of its last path part but only to a
// request carrying the proxy credentials. Each prints its port when ready.
// "/nolength/NAME" over http sends NAME without a length and closes;
// "/endless/NAME" sends NAME and then zeros without a length, 64 MB of them.
const char* kServerScript = R"PY(
import os, sys, ssl, base64, functools, http.server
mode, folder = sys.argv[1], sys.argv[2]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=folder, **k)
    def log_message(self, *a):
        pass
    def do_GET(self):
        if mode == 'proxy':
            expected = 'Basic ' + base64.b64encode(b'proxyuser:proxypass').decode()
            if self.headers.get('Proxy-Authorization') != expected or not self.path.startswith('http://'):
                self.send_error(407)
                return
            self.path = '/' + self.path.rsplit('/', 1)[1]
        if self.path.startswith('/endless/'):
            data = open(os.path.join(folder, self.path.rsplit('/', 1)[1]), 'rb').read()
            self.send_response(200)
            self.send_header('Content-Type', 'image/png')
            self.end_headers()
            try:
                self.wfile.write(data)
                for _ in range(1024):
                    self.wfile.write(bytes(65536))
            except OSError:
                pass
            self.close_connection = True
            return
        if self.path.startswith('/nolength/'):
            data = open(os.path.join(folder, self.path.rsplit('/', 1)[1]), 'rb').read()
            self.send_response(200)
            self.send_header('Content-Type', 'image/png')
            self.end_headers()
            self.wfile.write(data)
            self.close_connection = True
            return
        super().do_GET()
if mode == 'ftp':
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging
    logging.disable(logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_user('user', 'secret', folder)
    authorizer.add_anonymous(folder)
    FTPHandler.authorizer = authorizer
    server = FTPServer(('127.0.0.1', 0), FTPHandler)
    print(os.getpid(), server.address[1], flush=True)
    server.serve_forever()
else:
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    if mode == 'https':
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, '..', 'cert.pem'), os.path.join(folder, '..', 'key.pem'))
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(os.getpid(), server.server_address[1], flush=True)
    server.serve_forever()
)PY";

class TLoopbackServer {
public:
    TLoopbackServer(const std::filesystem::path& script, const std::string& mode, const std::filesystem::path& folder) {
        pipe_ = popen(("exec /usr/bin/python3 " + ShellQuoted(script) + " " + mode + " " + ShellQuoted(folder) +
                       " 2>&1")
                          .c_str(),
                      "r");
        if (!pipe_) return;
        char line[256] = {};
        if (std::fgets(line, sizeof line, pipe_) && std::sscanf(line, "%d %d", &pid_, &port_) != 2) {
            output_ = line;
            port_ = 0;
        }
    }
    ~TLoopbackServer() {
        if (pid_ > 0) kill(pid_, SIGTERM);
        if (pipe_) pclose(pipe_);
    }
    int Port() const { return port_; }
    const std::string& Output() const { return output_; }

private:
    std::FILE* pipe_ = nullptr;
    int pid_ = 0, port_ = 0;
    std::string output_;
};

// A listening loopback socket that never answers.
class TSilentListener {
public:
    TSilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
        listen(fd_, 4);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~TSilentListener() { close(fd_); }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port nobody listens on.
int ClosedPort() {
    const TSilentListener listener;
    return listener.Port();
}

class UrlLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!imaging_test::HaveTool("/usr/bin/python3") || !imaging_test::HaveTool("convert") ||
            !imaging_test::HaveTool("openssl"))
            return;
        // Each test process serves its own copy: ctest runs the tests at once.
        root_ = TestScratchFolder("url_load");
        folder_ = root_ / "site";
        std::filesystem::create_directories(folder_);
        std::ofstream(root_ / "server.py") << kServerScript;
        // A picture made by a tool: blue with a red square at the top left.
        RunChecked("convert -size 40x30 xc:'#3366CC' -fill red -draw 'rectangle 0,0 9,9' " +
                   ShellQuoted(folder_ / "picture.png"));
        std::ofstream(folder_ / "notes.txt") << "These are words, not a picture.\n";
        RunChecked("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
                   "subjectAltName=IP:127.0.0.1 -keyout " +
                   ShellQuoted(root_ / "key.pem") + " -out " + ShellQuoted(root_ / "cert.pem"));
        ready_ = true;
    }

    void SetUp() override {
        if (!ready_) {
            if (imaging_test::UnderCI()) FAIL() << "python3, convert or openssl is missing under CI";
            GTEST_SKIP() << "python3, convert or openssl is missing";
        }
    }

    // The picture is the one the server holds: 40 x 30, red at the top left.
    static void ExpectPicture(TVidurErIO& io) {
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        TIEBitmap& bitmap = *io.Bitmap();
        ASSERT_EQ(bitmap.GetWidth(), 40);
        ASSERT_EQ(bitmap.GetHeight(), 30);
        EXPECT_EQ(bitmap.GetPixelRGB(3, 3), (TRGB{0, 0, 255}));
        EXPECT_EQ(bitmap.GetPixelRGB(25, 20), (TRGB{0xCC, 0x66, 0x33}));
        EXPECT_EQ(io.ImageParams.FileType, 8);
    }

    static std::filesystem::path Script() { return root_ / "server.py"; }

    static inline std::filesystem::path root_, folder_;
    static inline bool ready_ = false;
};

TEST_F(UrlLoad, ToolsHttpHttpsAndFtpLoadByContent) {
    const TLoopbackServer http(Script(), "http", folder_);
    ASSERT_GT(http.Port(), 0) << http.Output();
    const std::string base = "http://127.0.0.1:" + std::to_string(http.Port());
    {
        TVidurErIO io;
        std::vector<int> percents;
        int finishes = 0;
        io.OnProgress = [&](void*, int percent) { percents.push_back(percent); };
        io.OnFinishWork = [&](TVidurErIO&) { ++finishes; };
        io.LoadFromFile(base + "/picture.png");
        ExpectPicture(io);
        EXPECT_EQ(finishes, 1);
        ASSERT_FALSE(percents.empty());
        EXPECT_EQ(percents.back(), 100);
    }
    {
        // No length announced: read until the server closes.
        TVidurErIO io;
        io.LoadFromFile(base + "/nolength/picture.png");
        ExpectPicture(io);
    }

    const TLoopbackServer https(Script(), "https", folder_);
    ASSERT_GT(https.Port(), 0) << https.Output();
    const std::string secure = "https://127.0.0.1:" + std::to_string(https.Port()) + "/picture.png";
    {
        TVidurErIO io;
        io.InternetCAFile = (root_ / "cert.pem").string();
        io.LoadFromFile(secure);
        ExpectPicture(io);
    }
    {
        // A certificate nobody vouches for is refused.
        TVidurErIO io;
        io.LoadFromFile(secure);
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_NE(io.LastError().find("secure connection"), std::string::npos) << io.LastError();
        EXPECT_TRUE(io.Bitmap()->IsEmpty());
    }

    const TLoopbackServer ftp(Script(), "ftp", folder_);
    ASSERT_GT(ftp.Port(), 0) << ftp.Output();
    for (const std::string login : {"", "user:secret@"}) {
        TVidurErIO io;
        io.LoadFromFile("ftp://" + login + "127.0.0.1:" + std::to_string(ftp.Port()) + "/picture.png");
        ExpectPicture(io);
    }
    {
        TVidurErIO io;
        io.LoadFromFile("ftp://user:wrong@127.0.0.1:" + std::to_string(ftp.Port()) + "/picture.png");
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_NE(io.LastError().find("login"), std::string::npos) << io.LastError();
    }
}

TEST_F(UrlLoad, ToolsProxyGetsTheRequestWithItsCredentials) {
    const TLoopbackServer proxy(Script(), "proxy", folder_);
    ASSERT_GT(proxy.Port(), 0) << proxy.Output();
    TVidurErIO io;
    io.ProxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());
    io.ProxyUser = "proxyuser";
    io.ProxyPassword = "proxypass";
    // The host is never looked up: the proxy fetches it.
    io.LoadFromFile("http://someone:else@picture.invalid/images/picture.png");
    ExpectPicture(io);

    io.ProxyPassword = "wrong";
    io.LoadFromFile("http://picture.invalid/picture.png");
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_NE(io.LastError().find("407"), std::string::npos) << io.LastError();
}

TEST_F(UrlLoad, ToolsFailuresGiveClearErrors) {
    const TLoopbackServer http(Script(), "http", folder_);
    ASSERT_GT(http.Port(), 0) << http.Output();
    const std::string base = "http://127.0.0.1:" + std::to_string(http.Port());
    const TSilentListener silent;
    const struct {
        std::string url;
        std::string message;
    } cases[] = {
        {base + "/missing.png", "error status 404 (not found)"},
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/picture.png", "Could not connect"},
        {"http://127.0.0.1:" + std::to_string(silent.Port()) + "/picture.png", "Timed out"},
        {base + "/notes.txt", "is not a picture"},
        {"http://127.0.0.1", "not a valid"},
        {"http://user@127.0.0.1/picture.png", "not a valid"},
    };
    for (const auto& c : cases) {
        TVidurErIO io;
        io.InternetTimeout = 1;
        int finishes = 0;
        io.OnFinishWork = [&](TVidurErIO&) { ++finishes; };
        io.LoadFromFile(c.url);
        EXPECT_TRUE(io.AbortFlag) << c.url;
        EXPECT_NE(io.LastError().find(c.message), std::string::npos) << c.url << ": " << io.LastError();
        EXPECT_EQ(finishes, 1) << c.url;
        EXPECT_TRUE(io.Bitmap()->IsEmpty()) << c.url;
    }
}

// A server that keeps sending is stopped at the size limit with a message,
// long before it is done.
TEST_F(UrlLoad, ToolsServerThatKeepsSendingStopsAtTheLimit) {
    const TLoopbackServer http(Script(), "http", folder_);
    ASSERT_GT(http.Port(), 0) << http.Output();
    TVidurErIO io;
    io.InternetMaxSize = 1 << 20;
    io.LoadFromFile("http://127.0.0.1:" + std::to_string(http.Port()) + "/endless/picture.png");
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_NE(io.LastError().find("larger than the limit of 1048576 bytes"), std::string::npos) << io.LastError();
    EXPECT_TRUE(io.Bitmap()->IsEmpty());
    // Within the limit the same server's picture loads.
    io.InternetMaxSize = 1 << 27;
    io.LoadFromFile("http://127.0.0.1:" + std::to_string(http.Port()) + "/nolength/picture.png");
    ExpectPicture(io);
}

// A transfer stopped at its limit has held no more memory than the limit:
// the bytes stay in blocks that never move, where a growing buffer took
// about twice the limit while it was copied (543 MB for 256 MB). The
// download's own stream is measured, and the component's peak memory.
TEST_F(UrlLoad, ToolsStoppedTransferHoldsNoMoreThanItsLimit) {
    const TLoopbackServer http(Script(), "http", folder_);
    ASSERT_GT(http.Port(), 0) << http.Output();
    const std::string url = "http://127.0.0.1:" + std::to_string(http.Port()) + "/endless/picture.png";
    const int64_t limit = int64_t{40} << 20;
    TIEDownloadSettings settings;
    settings.MaxBytes = limit;
    TIEDownloadStream data;
    std::string subtype, error;
    EXPECT_FALSE(IEDownloadURL(url, data, settings, nullptr, nullptr, nullptr, subtype, &error));
    EXPECT_NE(error.find("larger than the limit"), std::string::npos) << error;
    EXPECT_LE(data.GetSize(), limit);
    EXPECT_GT(data.GetSize(), limit - TIEDownloadStream::kBlockSize);
    EXPECT_LE(data.ReservedBytes(), limit + TIEDownloadStream::kBlockSize);
    // What arrived reads back: the picture's signature, then zeros.
    data.SetPosition(0);
    uint8_t head[8] = {};
    data.ReadBuffer(head, 8);
    EXPECT_EQ(head[1], 'P');
    data.SetPosition(data.GetSize() - 3);
    EXPECT_EQ(data.Remaining(), 3);

    auto peakKilobytes = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<int64_t>(usage.ru_maxrss);
    };
    const int64_t before = peakKilobytes();
    TVidurErIO io;
    io.InternetMaxSize = limit;
    io.LoadFromFile(url);
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_LT(peakKilobytes() - before, limit / 1024 * 5 / 4);
}

TEST_F(UrlLoad, ToolsCancelFromProgressLoadsNothing) {
    // A picture large enough to arrive in several pieces.
    RunChecked("convert -size 600x600 plasma:fractal -seed 3 " + ShellQuoted(folder_ / "large.bmp"));
    const TLoopbackServer http(Script(), "http", folder_);
    ASSERT_GT(http.Port(), 0) << http.Output();
    TVidurErIO io;
    io.OnProgress = [&](void*, int percent) {
        if (percent > 0 && percent < 100) io.AbortFlag = true;
    };
    io.LoadFromFile("http://127.0.0.1:" + std::to_string(http.Port()) + "/large.bmp");
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_EQ(io.LastError(), "Cancelled");
    EXPECT_TRUE(io.Bitmap()->IsEmpty());
}

TEST(UrlSplit, AddressesSplitIntoRequests) {
    const struct {
        std::string url;
        bool valid;
        TInternetRequest::TService service;
        std::string host, path, user, password;
        int32_t port;
    } cases[] = {
        {"http://example.test/a/b.png", true, TInternetRequest::TService::Http, "example.test", "/a/b.png", "", "", 80},
        {"HTTPS://example.test/", true, TInternetRequest::TService::Https, "example.test", "/", "", "", 443},
        {"ftp://example.test/pics/c.gif", true, TInternetRequest::TService::Ftp, "example.test", "pics/c.gif", "", "", 21},
        {"http://ann:pw@example.test:8080/x", true, TInternetRequest::TService::Http, "example.test", "/x", "ann", "pw", 8080},
        {"https://example.test:port/x", true, TInternetRequest::TService::Https, "example.test", "/x", "", "", 80},
        {"ftp://example.test:abc/x", true, TInternetRequest::TService::Ftp, "example.test", "x", "", "", 80},
        {"http://example.test", false, {}, "", "", "", "", 0},
        {"http://ann@example.test/x", false, {}, "", "", "", "", 0},
        {"gopher://example.test/x", false, {}, "", "", "", "", 0},
    };
    for (const auto& c : cases) {
        TInternetRequest request;
        ASSERT_EQ(IESplitURL(c.url, request), c.valid) << c.url;
        if (!c.valid) continue;
        EXPECT_EQ(request.Service, c.service) << c.url;
        EXPECT_EQ(request.Host, c.host) << c.url;
        EXPECT_EQ(request.Path, c.path) << c.url;
        EXPECT_EQ(request.User, c.user) << c.url;
        EXPECT_EQ(request.Password, c.password) << c.url;
        EXPECT_EQ(request.Port, c.port) << c.url;
    }
}

}  // namespace
