// A small web server on the loopback interface (127.0.0.1, on a port the
// system picks) that shows a few of the user's files to the desktop's
// browser: a published page plays only when a web server gives it. Every
// address starts with a secret token of 128 random bits, and a request must
// name the server itself as its Host: another local process, or a web page
// that rebinds a name of its own to 127.0.0.1, gets nothing. Only GET of
// the files handed to Serve, each read when it is asked for, answered one
// request at a time by a thread of the server's own.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// What a loopback server makes of the head of a request (the bytes up to
// the blank line): 400 for a malformed head, 403 for a missing, repeated or
// foreign Host, 405 for another method than GET, 404 for a path that does
// not start with "/<token>/"; else 200 and the path after the token
// ("/..."), its query cut off, still percent-encoded.
struct TLoopbackRequest {
    int Status = 400;
    std::string Path;
};
TLoopbackRequest ParseLoopbackRequest(std::string_view head, std::string_view token, std::string_view host);

// Two texts the same without regard to ASCII case (header names, schemes).
bool SameAsciiText(std::string_view a, std::string_view b);

// A path with its percent-escapes decoded; false for a broken escape or a
// control character, escaped or not.
bool PercentDecoded(std::string_view path, std::string& decoded);

class TLoopbackFileServer {
public:
    // Raises EOSError when it cannot listen.
    TLoopbackFileServer();
    ~TLoopbackFileServer();
    TLoopbackFileServer(const TLoopbackFileServer&) = delete;
    TLoopbackFileServer& operator=(const TLoopbackFileServer&) = delete;

    // From now on serves the files of folder that names lists (paths
    // relative to it, '/' between folders), in place of those served
    // before; answers the address of the first.
    std::string Serve(const std::string& folder, const std::vector<std::string>& names);
    // "http://127.0.0.1:<port>".
    std::string Origin() const { return "http://" + host_; }

private:
    void Run();
    void Answer(int connection);
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    std::string token_;
    std::string host_;
    std::mutex lock_;
    std::string folder_;
    std::set<std::string> names_;
    std::thread thread_;
};
