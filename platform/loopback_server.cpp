#include "platform/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/errors.h"

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The Host header's value when the head has exactly one; false otherwise.
bool SingleHost(std::string_view head, std::string_view& host) {
    int found = 0;
    // The head given here begins with the line break that ends the request line, so each pass
    // takes the line after a break; the blank line at the end has no colon and is passed over.
    for (size_t at = head.find("\r\n"); at != std::string_view::npos;) {
        const size_t start = at + 2;
        const size_t end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, end == std::string_view::npos ? end : end - start);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && SameAsciiText(line.substr(0, colon), "host")) {
            host = Trimmed(line.substr(colon + 1));
            ++found;
        }
        at = end;
    }
    return found == 1;
}

const char* TypeOf(const std::string& name) {
    const auto ends = [&name](std::string_view tail) {
        return name.size() >= tail.size() && SameAsciiText(std::string_view(name).substr(name.size() - tail.size()), tail);
    };
    if (ends(".html") || ends(".htm")) return "text/html; charset=utf-8";
    if (ends(".js")) return "text/javascript";
    if (ends(".wasm")) return "application/wasm";
    if (ends(".swf")) return "application/x-shockwave-flash";
    return "application/octet-stream";
}

void SendAll(int connection, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        // send may take only part of the bytes, so the loop goes on from sent. MSG_NOSIGNAL turns
        // a closed connection into an error here instead of a SIGPIPE, which by default ends the
        // process.
        const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

std::string PercentEncoded(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : name) {
        // '/' stays, as it separates folders; '?' is escaped, or ParseLoopbackRequest would cut
        // the name there as a query. A space (0x20) becomes "%20".
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

constexpr size_t kMaxHead = 16 << 10;

}  // namespace

bool SameAsciiText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

TLoopbackRequest ParseLoopbackRequest(std::string_view head, std::string_view token, std::string_view host) {
    TLoopbackRequest request;
    const size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const size_t first = line.find(' ');
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) return request;
    const std::string_view method = line.substr(0, first);
    std::string_view path = line.substr(first + 1, second - first - 1);
    if (line.substr(second + 1).substr(0, 5) != "HTTP/" || path.empty() || path[0] != '/') return request;
    std::string_view asked;
    // The Host is judged before the method and the path, so a request with a foreign one gets 403
    // whether or not its token is right.
    if (lineEnd == std::string_view::npos || !SingleHost(head.substr(lineEnd), asked) || !SameAsciiText(asked, host)) {
        request.Status = 403;
        return request;
    }
    if (method != "GET") {
        request.Status = 405;
        return request;
    }
    path = path.substr(0, path.find('?'));
    request.Status = 404;
    // "/<token>/...": an empty token would let every path through.
    if (token.empty() || path.size() < token.size() + 2 || path.substr(1, token.size()) != token ||
        path[token.size() + 1] != '/')
        return request;
    request.Status = 200;
    // For the token "ab" and the path "/ab/x.html" the slash after the token is at index 3, and
    // Path becomes "/x.html"; with status 200 it therefore starts with '/'.
    request.Path = std::string(path.substr(token.size() + 1));
    return request;
}

bool PercentDecoded(std::string_view path, std::string& decoded) {
    decoded.clear();
    const auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '%') {
            // Two characters must follow the '%': "%41" has size 3 and gives 'A', while "%4" has
            // size 2 and fails.
            if (i + 2 >= path.size()) return false;
            const int high = hex(path[i + 1]), low = hex(path[i + 2]);
            if (high < 0 || low < 0) return false;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // Tested after decoding, so that "%0A" fails just as a plain line feed does.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
        decoded += c;
    }
    return true;
}

TLoopbackFileServer::TLoopbackFileServer() {
    std::random_device random;
    char part[9];
    // Four numbers of eight hex digits make 32 characters; part holds eight and the closing zero.
    for (int i = 0; i < 4; ++i) {
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        token_ += part;
    }
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0, so bind lets the system choose one, and getsockname then writes it into
    // address.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, 16) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
        // Saved first, as close may change errno. The destructor does not run when the constructor
        // throws, so the socket is closed here.
        const int error = errno;
        if (listen_ >= 0) ::close(listen_);
        throw EOSError("The local web server cannot start", error);
    }
    host_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // Started last, as the thread reads token_, host_ and the descriptors without a lock.
    thread_ = std::thread([this] { Run(); });
}

TLoopbackFileServer::~TLoopbackFileServer() {
    const char stop = 1;
    (void)!::write(wake_[1], &stop, 1);
    // The byte ends the poll in Run, after any request still being answered. The descriptors are
    // closed only once the thread is done, as it uses them until then.
    thread_.join();
    ::close(listen_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string TLoopbackFileServer::Serve(const std::string& folder, const std::vector<std::string>& names) {
    // The token stays the same from call to call, so an address given out earlier works again once
    // its name is listed.
    std::lock_guard<std::mutex> hold(lock_);
    folder_ = folder;
    names_ = std::set<std::string>(names.begin(), names.end());
    return Origin() + "/" + token_ + "/" + (names.empty() ? std::string() : PercentEncoded(names.front()));
}

void TLoopbackFileServer::Run() {
    for (;;) {
        pollfd watched[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the listener, so that waiting connections do not hold up the stop.
        if (watched[1].revents) return;
        if (!(watched[0].revents & POLLIN)) continue;
        const int connection = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        Answer(connection);
        ::close(connection);
    }
}

void TLoopbackFileServer::Answer(int connection) {
    // The head, within a few seconds and a bound: a client that sends
    // nothing or too much gets no more of the server's time.
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd readable{connection, POLLIN, 0};
        // The size is checked before each read, so head can reach 16384 + 4096 = 20480 bytes.
        if (head.size() > kMaxHead || ::poll(&readable, 1, 5000) <= 0) return;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        head.append(buffer, static_cast<size_t>(n));
    }
    const auto reply = [connection](int status, const char* type, const std::string& body) {
        const char* reason = status == 200   ? "OK"
                             : status == 403 ? "Forbidden"
                             : status == 404 ? "Not Found"
                             : status == 405 ? "Method Not Allowed"
                                             : "Bad Request";
        SendAll(connection, "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
                                "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" +
                                body);
    };
    std::string name, folder;
    // Cut just after the blank line, as a read may have brought bytes beyond the head.
    const TLoopbackRequest request = ParseLoopbackRequest(std::string_view(head).substr(0, head.find("\r\n\r\n") + 4),
                                                          token_, host_);
    if (request.Status != 200) return reply(request.Status, "text/plain", "Refused");
    {
        // The decoded name must equal a listed one as a whole, so a path with ".." finds nothing
        // unless it was listed so. The folder is copied under the same lock, so that both come
        // from one Serve call, and the file is read with the lock released.
        std::lock_guard<std::mutex> hold(lock_);
        if (!PercentDecoded(request.Path.substr(1), name) || !names_.count(name)) return reply(404, "text/plain", "Not found");
        folder = folder_;
    }
    std::ifstream in(folder + "/" + name, std::ios::binary);
    if (!in.is_open()) return reply(404, "text/plain", "Not found");
    // Read whole, as its length goes out in the header before it.
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    reply(200, TypeOf(name), body);
}
