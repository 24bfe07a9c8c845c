/*
 * Runs the Ruffle player in a Node child process that drives Chromium, and talks to it in lines of
 * JSON. The constructor spawns the child with a socket as its stdin, a pipe as its stdout and a
 * log file as its stderr, then waits for its "ready" line. After that a command goes out through
 * Request, which waits for the answer with the same id. Pictures come back as files in the
 * harness's temporary folder, which are checked, read and removed. Once the child is killed or
 * gone, requests throw, and Shared starts a successor.
 */
#include "platform/player/player_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that the child
// gets this process's environment.
extern char** environ;

namespace fs = std::filesystem;

#ifndef TW_PLAYER_SCRIPT
#error "TW_PLAYER_SCRIPT must name player.mjs"
#endif
#ifndef TW_PLAYER_NODE
// An empty path is refused by IsExecutable, so without a node named by the build FindNode goes on
// to PATH.
#define TW_PLAYER_NODE ""
#endif

namespace {

// The child answers within its own watchdog or not at all; ours waits this
// much longer so that the child's message, not ours, is seen.
constexpr int kWatchdogMarginMs = 30'000;
// Start-up includes launching Chromium and compiling the player's wasm, which
// is slow on a loaded machine under sanitizers.
constexpr int kStartTimeoutMs = 120'000;
// How long the destructor waits for the child to exit after "quit". Kill then adds about two
// seconds of its own before it uses force.
constexpr int kQuitTimeoutMs = 15'000;

// ---------------------------------------------------------------------------
// Just enough JSON for the child's answers.

struct TJsonMember;

// One JSON value of any kind. The kind says which of the other fields counts; the rest keep their
// defaults. A value owns everything below it, so it outlives the text it was read from.
struct TJson {
    enum class TKind { Null, Bool, Number, String, Array, Object };
    TKind kind = TKind::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<TJson> items;
    // A vector may name a type not yet complete; a pair may not.
    std::vector<TJsonMember> members;

    const TJson* Find(const std::string& key) const;
};

struct TJsonMember {
    std::string name;
    TJson value;
};

// Gives nullptr for a value that is not an object, so callers may look up a key without testing
// the kind first. Members stay in the order of the text, and of two with the same name the first
// is found. The pointer leads into this value and ends with it.
const TJson* TJson::Find(const std::string& key) const {
    if (kind != TKind::Object) return nullptr;
    for (const auto& [name, value] : members)
        if (name == key) return &value;
    return nullptr;
}

// A recursive-descent reader with one position that moves through the text. It stops at the first
// error by throwing, so a caller gets a whole value or none. It refers to the text without copying
// it: the text must outlive the reader, though not the values read.
class TJsonReader {
public:
    explicit TJsonReader(const std::string& text) : FText(text) {}

    // Anything but white space after the value is an error, so two answers run together on one
    // line are refused and not read as the first alone.
    TJson ReadDocument() {
        TJson value = ReadValue(0);
        SkipSpace();
        if (FPos != FText.size()) Fail("text after the value");
        return value;
    }

private:
    // Quotes at most the first 200 bytes of the answer, which keeps the message readable when an
    // answer with many frames is malformed.
    [[noreturn]] void Fail(const char* what) const {
        throw EPlayerError("malformed answer from the player process (" + std::string(what) + " at " +
                           std::to_string(FPos) + "): " + FText.substr(0, 200));
    }

    void SkipSpace() {
        while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t' || FText[FPos] == '\r' || FText[FPos] == '\n'))
            ++FPos;
    }

    // Moves on only when the whole word matches. What follows is not looked at: in "nullx" the
    // null is taken, and the caller then stumbles over the x.
    bool Take(const char* word) {
        size_t len = std::strlen(word);
        if (FText.compare(FPos, len, word) != 0) return false;
        FPos += len;
        return true;
    }

    // Expects the position anywhere before the value and leaves it just behind. The document is
    // depth 0 and each array or object adds one; past 64 the answer is refused, which bounds the
    // recursion and with it the stack.
    TJson ReadValue(int depth) {
        if (depth > 64) Fail("nesting too deep");
        SkipSpace();
        if (FPos >= FText.size()) Fail("end of text");
        TJson value;
        char c = FText[FPos];
        if (c == '{') {
            value.kind = TJson::TKind::Object;
            ++FPos;
            SkipSpace();
            // The empty object is settled before the loop, for the loop demands a name after the
            // brace and after each comma. That is also why {"a":1,} is refused.
            if (FPos < FText.size() && FText[FPos] == '}') { ++FPos; return value; }
            for (;;) {
                SkipSpace();
                if (FPos >= FText.size() || FText[FPos] != '"') Fail("expected a name");
                std::string name = ReadString();
                SkipSpace();
                if (FPos >= FText.size() || FText[FPos] != ':') Fail("expected ':'");
                ++FPos;
                value.members.push_back({std::move(name), ReadValue(depth + 1)});
                SkipSpace();
                if (FPos < FText.size() && FText[FPos] == ',') { ++FPos; continue; }
                if (FPos < FText.size() && FText[FPos] == '}') { ++FPos; return value; }
                Fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            value.kind = TJson::TKind::Array;
            ++FPos;
            SkipSpace();
            // As with objects, an empty list is settled first. In [1,] the loop asks for another
            // value, meets the bracket and fails.
            if (FPos < FText.size() && FText[FPos] == ']') { ++FPos; return value; }
            for (;;) {
                value.items.push_back(ReadValue(depth + 1));
                SkipSpace();
                if (FPos < FText.size() && FText[FPos] == ',') { ++FPos; continue; }
                if (FPos < FText.size() && FText[FPos] == ']') { ++FPos; return value; }
                Fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            value.kind = TJson::TKind::String;
            value.string = ReadString();
            return value;
        }
        // A new value is already of kind Null, so nothing needs setting.
        if (Take("null")) return value;
        if (Take("true")) { value.kind = TJson::TKind::Bool; value.boolean = true; return value; }
        if (Take("false")) { value.kind = TJson::TKind::Bool; return value; }
        // The characters a number may hold are gathered loosely, and strtod must then use up all
        // of them. "1-2" is gathered whole, but strtod stops after the 1, so it is a bad number
        // and not a 1 with text behind it.
        size_t start = FPos;
        while (FPos < FText.size() && std::strchr("+-.0123456789eE", FText[FPos]) != nullptr) ++FPos;
        if (start == FPos) Fail("unexpected character");
        std::string digits = FText.substr(start, FPos - start);
        char* end = nullptr;
        value.kind = TJson::TKind::Number;
        value.number = std::strtod(digits.c_str(), &end);
        if (end != digits.c_str() + digits.size()) Fail("bad number");
        return value;
    }

    unsigned ReadHex4() {
        if (FPos + 4 > FText.size()) Fail("short \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            char h = FText[FPos++];
            code <<= 4;
            if (h >= '0' && h <= '9') code |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f') code |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') code |= unsigned(h - 'A' + 10);
            else Fail("bad \\u escape");
        }
        return code;
    }

    // Writes a code point as one to four bytes of UTF-8. U+20AC falls in the three-byte range and
    // becomes E2 82 AC: its top 4 bits, then 6, then 6. Surrogates are not looked for here;
    // ReadString replaces or joins them before it calls.
    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    // Called with the position on the opening quote, and leaves it behind the closing one. Bytes
    // other than quotes and backslashes are copied as they are, so UTF-8 text passes through
    // unchanged.
    std::string ReadString() {
        ++FPos;  // the opening quote
        std::string out;
        for (;;) {
            if (FPos >= FText.size()) Fail("unterminated string");
            char c = FText[FPos++];
            if (c == '"') return out;
            if (c != '\\') { out += c; continue; }
            if (FPos >= FText.size()) Fail("unterminated escape");
            char e = FText[FPos++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned code = ReadHex4();
                // JSON spells characters past the BMP as a surrogate pair; a
                // lone surrogate (JavaScript strings allow them) becomes U+FFFD.
                if (code >= 0xD800 && code <= 0xDBFF && FText.compare(FPos, 2, "\\u") == 0) {
                    size_t save = FPos;
                    FPos += 2;
                    unsigned low = ReadHex4();
                    if (low >= 0xDC00 && low <= 0xDFFF) code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    else { FPos = save; code = 0xFFFD; }
                } else if (code >= 0xD800 && code <= 0xDFFF) {
                    code = 0xFFFD;
                }
                AppendUtf8(out, code);
                break;
            }
            default: Fail("bad escape");
            }
        }
    }

    const std::string& FText;
    size_t FPos = 0;
};

std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                // Room for the six characters of the escape and the terminating null.
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

// For numbers an answer must have: a missing key and a value of another kind both throw, with the
// key in the message.
double NumberOf(const TJson& object, const char* key) {
    const TJson* v = object.Find(key);
    if (v == nullptr || v->kind != TJson::TKind::Number)
        throw EPlayerError(std::string("the player's answer lacks the number ") + key);
    return v->number;
}

// The range is tested before the cast, because converting a double that does not fit an int is
// undefined. Written as a negated "in range", the test would refuse a NaN as well. A fraction such
// as 12.5 is an error and is not rounded.
int IntOf(const TJson& object, const char* key) {
    double n = NumberOf(object, key);
    if (!(n >= -2147483648.0 && n <= 2147483647.0) || n != std::floor(n))
        throw EPlayerError(std::string("the player's answer has a bad ") + key);
    return int(n);
}

// The list must be there, though it may be empty. One entry that is not text refuses the whole
// list.
std::vector<std::string> LinesOf(const TJson& object, const char* key) {
    const TJson* v = object.Find(key);
    if (v == nullptr || v->kind != TJson::TKind::Array)
        throw EPlayerError(std::string("the player's answer lacks the list ") + key);
    std::vector<std::string> lines;
    for (const TJson& item : v->items) {
        if (item.kind != TJson::TKind::String) throw EPlayerError(std::string("non-text entry in ") + key);
        lines.push_back(item.string);
    }
    return lines;
}

// access() also grants X_OK for a folder that can be entered, so the regular-file test is needed
// too. An empty path is answered before either is asked.
bool IsExecutable(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0 && fs::is_regular_file(path);
}

// Looks at TW_NODE first, then at the path set by the build, then along PATH. A TW_NODE that
// cannot be run is passed over without a word, so another node may be used in its place. Returns
// empty text when none is found.
std::string FindNode() {
    if (const char* env = std::getenv("TW_NODE"); env != nullptr && IsExecutable(env)) return env;
    if (IsExecutable(TW_PLAYER_NODE)) return TW_PLAYER_NODE;
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The last entry has no colon behind it: end is then the length of the text, and start steps
    // past it, which ends the loop. "/a::/b" tries /a, skips the empty entry and tries /b.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && IsExecutable(dir + "/node")) return dir + "/node";
        start = end + 1;
    }
    return {};
}

// An empty TW_CHROMIUM counts as unset. The path is returned untested; Available is what checks
// that it can be run.
std::string ChromiumPath() {
    const char* env = std::getenv("TW_CHROMIUM");
    return env != nullptr && *env != '\0' ? env : "/usr/bin/chromium";
}

// Reads errno, so it belongs right after the call that failed, before any closing or removing that
// could change it.
std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

// Defined here around TJson, which is local to this file, so the class can declare what Request
// returns without knowing the JSON types.
struct TPlayerHarness::TReply {
    TJson value;
};

// Pixels lie in rows from the top, four bytes each: (2, 1) in a frame 10 wide starts at (1 * 10 +
// 2) * 4 = 48. The second test also catches a frame from Capture that has not been through
// DecodePlayerPicture, whose rgba is still empty.
TPlayerPixel Pixel(const TPlayerFrame& frame, int x, int y) {
    if (x < 0 || y < 0 || x >= frame.width || y >= frame.height)
        throw EPlayerError("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the " +
                           std::to_string(frame.width) + "x" + std::to_string(frame.height) + " frame");
    size_t at = (size_t(y) * size_t(frame.width) + size_t(x)) * 4;
    if (at + 4 > frame.rgba.size()) throw EPlayerError("frame holds fewer pixels than its size says");
    return {frame.rgba[at], frame.rgba[at + 1], frame.rgba[at + 2], frame.rgba[at + 3]};
}

namespace {

// The processes whose parent is in `parents`, as /proc lists them now.
std::vector<pid_t> ChildrenOf(const std::vector<pid_t>& parents) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Entries of /proc whose names are all digits are the processes; the others are passed
        // over.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const size_t close = line.rfind(')');
        // A process may end between the listing and the reading. Its line is then empty, has no
        // parenthesis, and the entry is skipped.
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long parent = 0;
        if (!(rest >> state >> parent)) continue;
        if (std::find(parents.begin(), parents.end(), pid_t(parent)) != parents.end())
            children.push_back(pid_t(std::stol(name)));
    }
    return children;
}

}  // namespace

// The player's browser runs in processes of its own below the player
// process (in a process group of their own): killed alone, the player would
// leave them running, and starting. Each is stopped as it is found, so that
// none starts another meanwhile, until no new one turns up; then all are
// killed. The player process itself is left for its parent to reap.
void KillProcessTree(pid_t root) {
    // The root is in the list from the start, both as a parent to search from and as a process to
    // kill.
    std::vector<pid_t> all{root};
    ::kill(root, SIGSTOP);
    // A round finds the children of everything listed so far, so grandchildren turn up in a later
    // round than their parents. A child started just before its parent was stopped is caught the
    // same way. The limit of 50 rounds makes the loop end in any case.
    for (int round = 0; round < 50; ++round) {
        bool found = false;
        for (pid_t child : ChildrenOf(all))
            if (std::find(all.begin(), all.end(), child) == all.end()) {
                ::kill(child, SIGSTOP);
                all.push_back(child);
                found = true;
            }
        if (!found) break;
    }
    // SIGKILL ends a stopped process too, so none has to be continued first, which would let it
    // start others.
    for (pid_t pid : all) ::kill(pid, SIGKILL);
}

// Chooses player.mjs. TW_PLAYER_DIR is taken as it stands, complete or not, and Available then
// says what it lacks. Otherwise the folder "player" beside the program is used, but only if the
// script and both packages are in it: for /opt/x/tool that is /opt/x/player. The last resort is
// the path set by the build.
std::string TPlayerHarness::ScriptFor(const std::string& program) {
    const auto whole = [](const fs::path& folder) {
        std::error_code error;
        return fs::is_regular_file(folder / "player.mjs", error) &&
               fs::is_regular_file(folder / "node_modules/playwright-core/package.json", error) &&
               fs::is_regular_file(folder / "node_modules/@ruffle-rs/ruffle/package.json", error);
    };
    if (const char* env = std::getenv("TW_PLAYER_DIR"); env != nullptr && *env != '\0')
        return (fs::path(env) / "player.mjs").string();
    const fs::path beside = fs::path(program).parent_path() / "player";
    if (!program.empty() && whole(beside)) return (beside / "player.mjs").string();
    return TW_PLAYER_SCRIPT;
}

namespace {

// /proc/self/exe leads to the running program whatever it was started as. If it cannot be read,
// the empty name makes ScriptFor skip the folder beside the program.
std::string PlayerScript() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return TPlayerHarness::ScriptFor(error ? std::string() : program.string());
}

}  // namespace

// Tests what a start needs without starting anything, and reports the first thing that is lacking.
// The reason is written only when the answer is false, and why may be null.
bool TPlayerHarness::Available(std::string* why) {
    auto no = [why](std::string reason) {
        if (why != nullptr) *why = std::move(reason);
        return false;
    };
    fs::path script = PlayerScript();
    fs::path dir = script.parent_path();
    if (!fs::is_regular_file(script)) return no("the player script " + script.string() + " is missing");
    if (FindNode().empty()) return no("node is not on PATH: install nodejs");
    if (!fs::is_regular_file(dir / "node_modules/playwright-core/package.json") ||
        !fs::is_regular_file(dir / "node_modules/@ruffle-rs/ruffle/package.json"))
        return no("the player's npm packages are not installed: run " + (dir / "setup.sh").string());
    if (!IsExecutable(ChromiumPath())) return no(ChromiumPath() + " is missing: run " + (dir / "setup.sh").string());
    return true;
}

namespace {
// Set when Shared first succeeds and not cleared afterwards. Whether a harness exists now is told
// by the pointer, so the two are asked together.
std::atomic<bool> sharedStarted{false};
// The shared harness, null until its first use and after EndShared.
std::unique_ptr<TPlayerHarness>& SharedHarness() {
    // Being static, it is destroyed when the process exits, and the player is then asked to quit
    // even if nobody called EndShared.
    static std::unique_ptr<TPlayerHarness> harness;
    return harness;
}
// Where the next harness's load count starts: counts never repeat within
// the process, so a movie loaded into an ended harness is never taken for
// one loaded into its successor.
std::atomic<long> nextLoadCount{0};
// A timed mutex, because Shared waits for it in slices of 20 ms and asks between them whether it
// was called off. It does not cover the requests made to the harness.
std::timed_mutex sharedLock;  // starting and ending it
}  // namespace

TPlayerHarness& TPlayerHarness::Shared(const std::function<bool()>& cancelled) {
    // Another caller's start under way is waited for, unless this one is
    // called off meanwhile.
    std::unique_lock guard(sharedLock, std::defer_lock);
    while (!guard.try_lock_for(std::chrono::milliseconds(20)))
        if (cancelled && cancelled()) throw EPlayerStartCancelled("the player's start was called off");
    // The lock is held from here through the whole start, so two callers cannot start two players.
    // The reference returned lasts until the harness is ended or, after its process has died,
    // until the next call here replaces it.
    std::unique_ptr<TPlayerHarness>& harness = SharedHarness();
    // A player whose process died (or was killed after a request it never
    // answered) is started again, as after EndShared, instead of failing
    // every later use.
    if (harness && (harness->FPid <= 0 || harness->FToChild < 0)) {
        // If the dead harness counted 7 loads, its successor starts at 8 and its first load makes
        // 9, so no count is met twice.
        nextLoadCount = harness->Loads() + 1;
        harness.reset();
    }
    // When the constructor throws, the pointer stays null and the next call tries a fresh start.
    if (!harness) harness = std::make_unique<TPlayerHarness>(cancelled);
    sharedStarted = true;
    return *harness;
}

bool TPlayerHarness::SharedStarted() { return sharedStarted && SharedHarness() != nullptr; }

// Returns -1 while there is no shared harness; real counts start at 0, so the two cannot be mixed
// up.
long TPlayerHarness::SharedLoads() {
    const std::unique_ptr<TPlayerHarness>& harness = SharedHarness();
    return sharedStarted && harness ? harness->Loads() : -1;
}

void TPlayerHarness::EndShared() { EndSharedIfIdle(0); }

// Ends the shared harness when its last request finished at least idleMs ago. With 0 no age is too
// small, which is how EndShared ends it at once. Returns false when there is none or it was used
// too recently. The destructor runs under the lock, so a caller of Shared waits until the old
// player is gone.
bool TPlayerHarness::EndSharedIfIdle(int idleMs) {
    std::lock_guard guard(sharedLock);
    std::unique_ptr<TPlayerHarness>& harness = SharedHarness();
    if (!harness || std::chrono::steady_clock::now() - harness->FLastRequest < std::chrono::milliseconds(idleMs))
        return false;
    nextLoadCount = harness->Loads() + 1;
    harness.reset();
    return true;
}

// A constructor that throws gets no destructor call, so each failure below has to close, kill and
// remove what was made up to then.
TPlayerHarness::TPlayerHarness(const std::function<bool()>& cancelled) : FLoads(nextLoadCount.load()) {
    std::string why;
    if (!Available(&why)) throw EPlayerError("the player cannot run here: " + why);
    std::string node = FindNode();

    // mkdtemp writes the final name over the X's, so it needs this buffer and not a constant.
    std::string pattern = (fs::temp_directory_path() / "tw-player-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw EPlayerError(SystemError("cannot make a temporary folder"));
    FTempDir = pattern;

    // Index 0 is this process's end in both pairs and index 1 the child's. The -1 marks what is
    // not open, so that cleanup can run at any point.
    int toChild[2] = {-1, -1};
    int fromChild[2] = {-1, -1};
    int logFd = -1;
    auto cleanup = [&] {
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1], logFd})
            if (fd >= 0) ::close(fd);
    };
    // A socket, not a pipe, toward the child: send() with MSG_NOSIGNAL reports
    // a dead child as an error instead of killing the test with SIGPIPE.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toChild) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        // The message is made first, because closing and removing may change errno.
        std::string message = SystemError("cannot make pipes for the player process");
        cleanup();
        fs::remove_all(FTempDir);
        throw EPlayerError(message);
    }
    std::string logPath = FTempDir + "/player.log";
    // The log is a help and not a condition: when it cannot be opened, the child's stderr is
    // simply not redirected and LogTail finds nothing.
    logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    // The descriptors above are all close-on-exec. The copies made by dup2 are not, so these reach
    // the child as 0, 1 and 2 while the originals close.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[1], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    if (logFd >= 0) posix_spawn_file_actions_adddup2(&actions, logFd, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Whatever else the test process holds open is none of the browser's business.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    std::string script = FScript = PlayerScript();
    std::string scratch = "--scratch-dir=" + FTempDir;
    char* argv[] = {node.data(), script.data(), scratch.data(), nullptr};
    int rc = ::posix_spawn(&FPid, node.c_str(), &actions, nullptr, argv, environ);
    // The child's ends are closed here right after this. While this process still held the writing
    // end of the pipe, read() would not report the end when the child dies, and a crash would look
    // like silence until the time-out.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[1]);
    ::close(fromChild[1]);
    if (logFd >= 0) ::close(logFd);
    // These numbers may soon belong to other files, so cleanup must not close them again.
    toChild[1] = fromChild[1] = logFd = -1;
    // posix_spawn returns its error and need not set errno, hence strerror(rc). The pid is reset
    // too, for after a failure its content is unspecified.
    if (rc != 0) {
        FPid = -1;
        cleanup();
        fs::remove_all(FTempDir);
        throw EPlayerError("cannot start " + node + ": " + std::strerror(rc));
    }
    // From here on the descriptors belong to the object, and Kill closes them in place of cleanup.
    FToChild = toChild[0];
    FFromChild = fromChild[0];

    try {
        // Lines that are neither "ready" nor "fatal" are skipped. The time limit is for one line:
        // each call of ReadLine starts it anew.
        for (;;) {
            std::string line = ReadLine(kStartTimeoutMs, cancelled);
            TJson event = TJsonReader(line).ReadDocument();
            const TJson* kind = event.Find("event");
            if (kind == nullptr || kind->kind != TJson::TKind::String) continue;
            if (kind->string == "ready") {
                const TJson* gl = event.Find("gl");
                if (gl != nullptr && gl->kind == TJson::TKind::String) FSoftwareGl = gl->string;
                FReadyLine = line;
                break;
            }
            if (kind->string == "fatal") {
                const TJson* error = event.Find("error");
                // The log's end is put into the message now, for the handler below removes the
                // folder it lies in.
                throw EPlayerError("the player did not start: " +
                                   (error != nullptr ? error->string : std::string("no reason given")) + LogTail());
            }
        }
    } catch (...) {
        // The child goes before its folder, since it writes there. After a cancelled start
        // ReadLine has already killed it, and this call finds nothing left to do.
        Kill();
        fs::remove_all(FTempDir);
        throw;
    }
}

// Ends the player in steps: first the "quit" command, then a wait for the exit, then Kill for
// whatever is left. When the child has been reaped in the wait, FPid is -1 and Kill only closes
// the descriptors. Exceptions are swallowed and the folder is removed with an error code, because
// nothing may leave a destructor.
TPlayerHarness::~TPlayerHarness() {
    if (FPid > 0 && FToChild >= 0) {
        try {
            std::string quit = "{\"id\":" + std::to_string(FNextId++) + ",\"cmd\":\"quit\"}\n";
            if (::send(FToChild, quit.data(), quit.size(), MSG_NOSIGNAL) == ssize_t(quit.size())) {
                // The child closes its end when it exits; wait for that, not for the answer.
                auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuitTimeoutMs);
                while (std::chrono::steady_clock::now() < deadline) {
                    int status = 0;
                    // With WNOHANG waitpid returns 0 while the child still runs, and its pid once
                    // it has ended and been reaped.
                    if (::waitpid(FPid, &status, WNOHANG) == FPid) { FPid = -1; break; }
                    ::usleep(20'000);
                }
            }
        } catch (...) {
        }
    }
    Kill();
    std::error_code ignored;
    fs::remove_all(FTempDir, ignored);
}

// Leaves no process and no open descriptor behind, whatever state the harness is in. It may be
// called again, for what is gone is marked -1. The temporary folder stays, so LogTail still works
// afterwards. With atOnce the child gets no time to close down by itself.
void TPlayerHarness::Kill(bool atOnce) {
    if (FToChild >= 0) ::close(FToChild);
    if (FFromChild >= 0) ::close(FFromChild);
    FToChild = FFromChild = -1;
    if (FPid <= 0) return;
    // Closing its stdin asks the child to shut the browser; give it a moment
    // before the hard way.
    for (int i = 0; !atOnce && i < 100; ++i) {
        int status = 0;
        if (::waitpid(FPid, &status, WNOHANG) == FPid) { FPid = -1; return; }
        ::usleep(20'000);
    }
    // The tree must be killed before the child is reaped: it is found by parent numbers, and until
    // the waitpid below the child's own number cannot pass to another process.
    KillProcessTree(FPid);
    int status = 0;
    // A signal may interrupt the wait, and giving up then would leave a zombie. After SIGKILL the
    // wait does end.
    while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
    FPid = -1;
}

// The end of the child's log for an error message, with its heading, or empty text when there is
// no log or nothing in it. It is cut to the last 2000 bytes, where the cause of a failure is
// likeliest to stand.
std::string TPlayerHarness::LogTail() const {
    std::ifstream log(FTempDir + "/player.log", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // Playwright colours its log even into a file; drop the escape sequences.
    std::string text;
    // A sequence runs from ESC and "[" to the first byte from "@" to "~". The inner loop stops on
    // that byte and the step of the for passes it, so ESC[31mred ESC[0m keeps only the word and
    // its blank.
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
            i += 2;
            while (i < raw.size() && !(raw[i] >= '@' && raw[i] <= '~')) ++i;
            continue;
        }
        text += raw[i];
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) return {};
    if (text.size() > 2000) text = "..." + text.substr(text.size() - 2000);
    return "\nplayer process log:\n" + text;
}

// Returns the next line without its line break. What was read beyond it waits in FPending for the
// next call, since one read may bring several lines or part of one. A time-out, the child's end
// and a cancellation each kill the child before they throw.
std::string TPlayerHarness::ReadLine(int timeoutMs, const std::function<bool()>& cancelled) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Asked before anything else in each turn, so a cancelled start ends even if a line is
        // already waiting. Kill skips its two seconds of patience here.
        if (cancelled && cancelled()) {
            Kill(true);
            throw EPlayerStartCancelled("the player's start was called off");
        }
        size_t end = FPending.find('\n');
        if (end != std::string::npos) {
            std::string line = FPending.substr(0, end);
            FPending.erase(0, end + 1);
            return line;
        }
        // Tested after the buffer, so lines that had already arrived can still be read once the
        // descriptor is closed.
        if (FFromChild < 0) throw EPlayerError("the player process is gone");
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            // Taken before Kill, so it shows the log as it stood at the time-out and not what
            // closing down may add.
            std::string tail = LogTail();
            Kill();
            throw EPlayerError("the player process did not answer within " + std::to_string(timeoutMs / 1000) + " s" + tail);
        }
        pollfd p = {FFromChild, POLLIN, 0};
        // With a cancel function the wait is cut into slices of at most 20 ms so that it is asked
        // often; without one it lasts for all the time left. An empty slice goes round the loop,
        // where the deadline is judged.
        int ready = ::poll(&p, 1, cancelled ? int(std::min<long long>(left, 20)) : int(left));
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw EPlayerError(SystemError("waiting for the player process"));
        }
        if (ready == 0) continue;
        char buf[65536];
        // poll also returns when the other end is closed. read then gives 0, and that is how the
        // child's exit is noticed.
        ssize_t got = ::read(FFromChild, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            throw EPlayerError(SystemError("reading from the player process"));
        }
        if (got == 0) {
            Kill();
            throw EPlayerError("the player process exited" + LogTail());
        }
        FPending.append(buf, size_t(got));
    }
}

// Sends one command and waits for its answer. The body is the inside of a JSON object, without
// braces; the id and the child's own time limit are put in front. An answer with an "error" throws
// but leaves the child running, so the harness can be used further. A failed write, a time-out or
// the child's exit kills it.
TPlayerHarness::TReply TPlayerHarness::Request(const std::string& body) {
    // Idle from the end of the last request on, however it ended.
    struct TDone {
        TPlayerHarness& harness;
        ~TDone() { harness.FLastRequest = std::chrono::steady_clock::now(); }
    } done{*this};
    if (FPid <= 0 || FToChild < 0) throw EPlayerError("the player process is not running" + LogTail());
    long id = FNextId++;
    std::string line = "{\"id\":" + std::to_string(id) + ",\"timeoutMs\":" + std::to_string(FWatchdogMs) + "," + body + "}\n";
    size_t sent = 0;
    // A stream socket may take part of a long line, such as a page's HTML, so the rest is sent
    // until all is gone.
    while (sent < line.size()) {
        ssize_t n = ::send(FToChild, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string message = SystemError("writing to the player process") + LogTail();
            Kill();
            throw EPlayerError(message);
        }
        sent += size_t(n);
    }
    for (;;) {
        // With a watchdog of 60000 ms the child gives up after 60 s and this side after 90 s, so
        // the child's own explanation has time to arrive.
        TReply reply{TJsonReader(ReadLine(FWatchdogMs + kWatchdogMarginMs)).ReadDocument()};
        const TJson* replyId = reply.value.Find("id");
        // Lines without our id are events; the child answers one request at a time.
        if (replyId == nullptr || replyId->kind != TJson::TKind::Number || replyId->number != double(id)) continue;
        if (const TJson* error = reply.value.Find("error"); error != nullptr && error->kind == TJson::TKind::String)
            throw EPlayerError(error->string);
        return reply;
    }
}

// Takes effect with the next request. The upper bound also keeps the sum with kWatchdogMarginMs,
// at most 3,630,000, well inside an int.
void TPlayerHarness::SetWatchdog(int milliseconds) {
    if (milliseconds <= 0 || milliseconds > 3'600'000) throw EPlayerError("the watchdog takes 1 ms to 1 hour");
    FWatchdogMs = milliseconds;
}

namespace {

// Sizes, rate and counts must be in the answer and throw when missing. The background colour and
// the ActionScript 3 mark are optional and keep their defaults. Width, height and rate may have
// fractions; the rest must be whole.
TPlayerMovieInfo MovieInfoOf(const TJson& reply) {
    TPlayerMovieInfo info;
    info.width = NumberOf(reply, "width");
    info.height = NumberOf(reply, "height");
    info.frameRate = NumberOf(reply, "frameRate");
    info.numFrames = IntOf(reply, "numFrames");
    info.swfVersion = IntOf(reply, "swfVersion");
    if (const TJson* color = reply.Find("backgroundColor"); color != nullptr && color->kind == TJson::TKind::String)
        info.backgroundColor = color->string;
    if (const TJson* as3 = reply.Find("isActionScript3"); as3 != nullptr && as3->kind == TJson::TKind::Bool)
        info.isActionScript3 = as3->boolean;
    info.playerWidth = IntOf(reply, "playerWidth");
    info.playerHeight = IntOf(reply, "playerHeight");
    return info;
}

// The frame file an answer item names, when it lies where the request
// asked the child to write (the name begins with prefix and goes into no
// other folder); empty otherwise. Only such files are read and removed.
std::string FrameFileOf(const TJson& item, const std::string& prefix) {
    const TJson* file = item.Find("file");
    if (file == nullptr || file->kind != TJson::TKind::String) return {};
    const std::string& name = file->string;
    // For the prefix "/tmp/x/frame-" the name "/tmp/x/frame-1" passes, while "/tmp/x/frame-/../y"
    // fails for its later slash. A null byte is refused because the file functions would stop
    // there and open a shorter name than the one tested.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.find('/', prefix.size()) != std::string::npos || name.find('\0') != std::string::npos)
        return {};
    return name;
}

// Where a frame stands in its file: the whole file, or width*height*4
// bytes from an offset.
struct TFilePart {
    uintmax_t offset = 0;
    bool whole = true;
};

// A frame of the child's answer and the bytes of the file it names (of
// its part only, when not whole). The size is judged before anything is
// read: the answer's sizes are the child's word only, so `fits` says
// whether a file of that many bytes can hold a picture of those sizes.
TPlayerFrame FrameFileBytes(const TJson& item, const std::string& prefix, std::vector<uint8_t>& into,
                            const std::function<bool(const TPlayerFrame&, uintmax_t)>& fits,
                            const std::function<std::string(const TPlayerFrame&)>& what, const TFilePart& part = {}) {
    TPlayerFrame frame;
    frame.number = IntOf(item, "frame");
    frame.width = IntOf(item, "width");
    frame.height = IntOf(item, "height");
    frame.trace = LinesOf(item, "trace");
    const std::string file = FrameFileOf(item, prefix);
    if (file.empty()) throw EPlayerError("the player's answer lacks a frame file of its folder");
    std::error_code error;
    // A missing file counts as 0 bytes, so it is refused by the size test below with the frame's
    // number in the message.
    const uintmax_t bytes = fs::is_regular_file(file, error) ? fs::file_size(file, error) : 0;
    if (frame.width <= 0 || frame.height <= 0 || !fits(frame, bytes))
        throw EPlayerError("frame " + std::to_string(frame.number) + " has " + std::to_string(bytes) + " bytes" +
                           what(frame));
    std::ifstream in(file, std::ios::binary);
    // Memory is taken only now, after fits has agreed to the sizes, so a wrong width or height
    // cannot ask for a huge block.
    into.resize(part.whole ? size_t(bytes) : size_t(frame.width) * size_t(frame.height) * 4);
    if (!in || !in.seekg(std::streamoff(part.offset)) ||
        !in.read(reinterpret_cast<char*>(into.data()), std::streamsize(into.size())))
        throw EPlayerError("cannot read the frame file " + file);
    return frame;
}

// A frame of the child's answer with its pixels read from the file it names.
TPlayerFrame FrameOf(const TJson& item, const std::string& prefix) {
    // Plain pixels must fill the file exactly: a frame of 550x400 takes 880000 bytes, no more and
    // no less.
    std::vector<uint8_t> rgba;
    TPlayerFrame frame = FrameFileBytes(
        item, prefix, rgba,
        [](const TPlayerFrame& f, uintmax_t bytes) { return bytes == uintmax_t(f.width) * uintmax_t(f.height) * 4; },
        [](const TPlayerFrame& f) {
            return ", not " + std::to_string(f.width) + "x" + std::to_string(f.height) + "x4";
        });
    frame.rgba = std::move(rgba);
    return frame;
}

// Removes the frame files an answer names in its folder, whatever happens
// while they are read.
struct TFrameFilesRemover {
    std::vector<std::string> files;
    ~TFrameFilesRemover() {
        std::error_code ignored;
        for (const auto& f : files) fs::remove(f, ignored);
    }
};

// The [command, args] pairs of an answer's "fscommand" list.
std::vector<TPlayerFSCommand> FSCommandsOf(const TJson& item) {
    // No list means no commands, but a malformed entry throws. The entries here are pairs of
    // texts; those of an "events" answer are objects with named members, which TakeEvents reads
    // itself.
    std::vector<TPlayerFSCommand> commands;
    const TJson* calls = item.Find("fscommand");
    if (calls == nullptr || calls->kind != TJson::TKind::Array) return commands;
    for (const TJson& call : calls->items) {
        if (call.kind != TJson::TKind::Array || call.items.size() != 2 || call.items[0].kind != TJson::TKind::String ||
            call.items[1].kind != TJson::TKind::String)
            throw EPlayerError("the player's answer has a malformed FSCommand entry");
        commands.push_back({call.items[0].string, call.items[1].string});
    }
    return commands;
}

// Declared ahead because DecodedFrameOf builds on it, while its definition stands with the capture
// code below.
TPlayerFrame CapturedFrameOf(const TJson& item, const std::string& prefix);

// A frame of a frames or advance answer with its pixels: an entry that
// names its kind of pixels as a capture's does, read and decoded; one that
// names none, the plain pixels of its file.
TPlayerFrame DecodedFrameOf(const TJson& item, const std::string& prefix) {
    if (item.Find("pixels") == nullptr) return FrameOf(item, prefix);
    TPlayerFrame frame = CapturedFrameOf(item, prefix);
    DecodePlayerPicture(frame);
    return frame;
}

// The frames of an answer's "frames" list, each read by read; the files
// the list names in its folder are removed afterwards, whatever happens.
std::vector<TPlayerFrame> ListedFrames(const TJson& reply, const std::string& prefix,
                                       TPlayerFrame (*read)(const TJson&, const std::string&)) {
    const TJson* list = reply.Find("frames");
    if (list == nullptr || list->kind != TJson::TKind::Array) throw EPlayerError("the player's answer lacks the frames");
    // All names are collected before the first file is read, so an entry that throws still leaves
    // no files behind. Removal has to wait for the last read, since several entries may name one
    // file at different offsets. Removing a name twice does no harm, as the error is ignored.
    TFrameFilesRemover remover;
    for (const TJson& item : list->items)
        if (std::string file = FrameFileOf(item, prefix); !file.empty()) remover.files.push_back(std::move(file));
    std::vector<TPlayerFrame> frames;
    for (const TJson& item : list->items) frames.push_back(read(item, prefix));
    return frames;
}

// The trace handed out is the answer's own list, not the frames' lists joined. It replaces what
// the caller held, and only once all frames have been read.
std::vector<TPlayerFrame> FramesOf(const TJson& reply, const std::string& prefix, std::vector<std::string>& trace) {
    std::vector<TPlayerFrame> frames = ListedFrames(reply, prefix, DecodedFrameOf);
    trace = LinesOf(reply, "trace");
    return frames;
}

// Here the answer itself is the frame's entry; there is no "frames" list.
TPlayerFrame AdvanceOf(const TJson& reply, const std::string& prefix) {
    TFrameFilesRemover remover;
    if (std::string file = FrameFileOf(reply, prefix); !file.empty()) remover.files.push_back(std::move(file));
    TPlayerFrame frame = DecodedFrameOf(reply, prefix);
    // FrameOf does not read the commands, CapturedFrameOf does. Setting them here gives both kinds
    // of answer the same result.
    frame.fsCommands = FSCommandsOf(reply);
    return frame;
}

// A capture's frame with the picture file it names read in: the GL's
// pixels (entries with "pixels":"gl") and a 2D canvas's ("rgba") are
// width*height*4 bytes from the entry's "offset" (0 when it names none); a
// PNG ("png", or no "pixels") is never bigger than its raw pixels would
// be, with room for its own bytes.
TPlayerFrame CapturedFrameOf(const TJson& item, const std::string& prefix) {
    const TJson* pixels = item.Find("pixels");
    const bool named = pixels != nullptr && pixels->kind == TJson::TKind::String;
    const bool plain = named && pixels->string == "rgba";
    // From here on gl stands for raw bytes of either origin, the GL's or a 2D canvas's. Which of
    // the two it was is told apart again at the end, because only the GL's rows need turning over.
    const bool gl = (named && pixels->string == "gl") || plain;
    if (pixels != nullptr && !gl && !(named && pixels->string == "png"))
        throw EPlayerError("the player's answer names an unknown kind of frame pixels");
    // Raw pixels may stand at an offset of a file that holds several frames.
    TFilePart part;
    if (gl) {
        part.whole = false;
        if (item.Find("offset") != nullptr) {
            // The entry's offset passes through IntOf, so it must be a whole number that fits an
            // int; negative ones are refused next, before the cast could make them huge.
            const int offset = IntOf(item, "offset");
            if (offset < 0) throw EPlayerError("the player's answer has a bad offset");
            part.offset = uintmax_t(offset);
        }
    }
    std::vector<uint8_t> picture;
    TPlayerFrame frame = FrameFileBytes(
        item, prefix, picture,
        [gl, &part](const TPlayerFrame& f, uintmax_t bytes) {
            // For 550x400 raw is 880000, so a PNG may have up to 880000 + 220000 + 65536 = 1165536
            // bytes, and raw pixels at offset 880000 need a file of at least 1760000. The offset
            // is compared with the file's size before it is subtracted, for the unsigned
            // difference would otherwise wrap.
            const uintmax_t raw = uintmax_t(f.width) * uintmax_t(f.height) * 4;
            return f.width <= 32768 && f.height <= 32768 && bytes != 0 &&
                   (gl ? part.offset <= bytes && bytes - part.offset >= raw : bytes <= raw + raw / 4 + 65536);
        },
        [gl, &part](const TPlayerFrame& f) {
            return (gl ? " of a file that cannot hold " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                             "x4 from offset " + std::to_string(part.offset)
                       : " of picture file for " + std::to_string(f.width) + "x" + std::to_string(f.height));
        },
        part);
    // The picture is handed on undecoded: rgba stays empty until DecodePlayerPicture turns the
    // bytes into pixels according to the two marks below.
    frame.picture = std::move(picture);
    frame.glPixels = gl && !plain;
    frame.plainPixels = plain;
    frame.fsCommands = FSCommandsOf(item);
    return frame;
}

std::vector<TPlayerFrame> CaptureOf(const TJson& reply, const std::string& prefix) {
    return ListedFrames(reply, prefix, CapturedFrameOf);
}

// Each byte is widened before it is shifted, because a byte of 0x80 or more shifted by 24 would
// not fit an int. The bytes 00 00 02 26 give 550. Four bytes must be readable at p.
uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Raw pixels are width*height*4 bytes.
void RequireRawSize(const TPlayerFrame& frame) {
    // Negative sizes count as 0, for turned into size_t they would be enormous. Frames without
    // pixels are refused as well, so the decoders can rely on at least one row.
    const size_t width = size_t(std::max(frame.width, 0)), height = size_t(std::max(frame.height, 0));
    if (frame.picture.size() != width * height * 4 || frame.picture.empty())
        throw EPlayerError("frame " + std::to_string(frame.number) + " has " + std::to_string(frame.picture.size()) +
                           " bytes of pixels, not " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                           "x4");
}

// The GL's pixels: rows bottom up, colours premultiplied by their alpha.
// Turned over and unpremultiplied where they lie, then handed to rgba: a
// frame's bytes are neither copied nor allocated again.
void DecodeGlPixels(TPlayerFrame& frame) {
    RequireRawSize(frame);
    const size_t width = size_t(frame.width), height = size_t(frame.height);
    const size_t stride = width * 4;
    uint8_t* const pixels = frame.picture.data();
    std::vector<uint8_t> row(stride);
    // Swaps rows from the outside in. Of 5 rows, 0 changes with 4 and 1 with 3, and the middle one
    // stays where it is.
    for (size_t y = 0; y < height / 2; ++y) {
        uint8_t* top = pixels + y * stride;
        uint8_t* bottom = pixels + (height - 1 - y) * stride;
        std::memcpy(row.data(), top, stride);
        std::memcpy(top, bottom, stride);
        std::memcpy(bottom, row.data(), stride);
    }
    uint8_t* const end = pixels + stride * height;
    for (uint8_t* p = pixels; p != end; p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        // Divides by the alpha with rounding: 64 at alpha 128 becomes (64 * 255 + 64) / 128 = 128.
        // A colour larger than its alpha would pass 255 and wrap in the byte, so it is capped. At
        // alpha 0 the colour is lost and black is written, which also avoids dividing by zero.
        for (size_t c = 0; c < 3; ++c) p[c] = a == 0 ? 0 : uint8_t(std::min(255u, (p[c] * 255u + a / 2) / a));
    }
    frame.rgba = std::move(frame.picture);
}

// Reads the kinds of PNG accepted from the player: 8 bits a channel, RGB or RGBA, not interlaced.
// It gathers the compressed data, inflates it in one go, undoes the row filters and writes RGBA.
// Chunks other than the header, data and end are skipped. The result reaches the frame only at the
// very end, so an error leaves rgba as it was.
void DecodePng(TPlayerFrame& frame) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const std::vector<uint8_t>& png = frame.picture;
    if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0)
        throw EPlayerError("frame " + std::to_string(frame.number) + " is not a PNG");
    uint32_t width = 0, height = 0;
    int channels = 0;
    std::vector<uint8_t> idat;
    for (size_t pos = 8; pos + 8 <= png.size();) {
        const uint32_t length = BigEndian32(&png[pos]);
        // The loop's condition guarantees eight bytes at pos, so the subtraction cannot wrap, and
        // body + length stays inside the data.
        if (length > png.size() - pos - 8) throw EPlayerError("a frame's PNG is cut short");
        const uint8_t* type = &png[pos + 4];
        const uint8_t* body = &png[pos + 8];
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
            width = BigEndian32(body);
            height = BigEndian32(body + 4);
            const int depth = body[8], colour = body[9], interlace = body[12];
            if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0)
                throw EPlayerError("unexpected PNG format of a frame (depth " + std::to_string(depth) + ", colour type " +
                                   std::to_string(colour) + ", interlace " + std::to_string(interlace) + ")");
            channels = colour == 6 ? 4 : 3;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // One zlib stream may be cut anywhere into several IDAT chunks, so they are joined
            // before inflating.
            idat.insert(idat.end(), body, body + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        // Past the length, the type, the body and the checksum. The header's 13 bytes take the
        // position from 8 to 33.
        pos += size_t(length) + 12;
    }
    if (channels == 0) throw EPlayerError("a frame's PNG has no header");
    // The header must agree with the answer before memory is taken for it. Both sides are compared
    // as 64 bits wide, so a header value above the range of int cannot pass for a negative one.
    if (int64_t(width) != frame.width || int64_t(height) != frame.height)
        throw EPlayerError("frame " + std::to_string(frame.number) + " came back " + std::to_string(width) + "x" +
                           std::to_string(height) + ", not " + std::to_string(frame.width) + "x" +
                           std::to_string(frame.height));
    const size_t stride = size_t(width) * size_t(channels);
    // Each row has one filter byte in front: 550x400 in RGBA makes (2200 + 1) * 400 = 880400
    // bytes.
    std::vector<uint8_t> raw((stride + 1) * height);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw EPlayerError("cannot start inflating a frame");
    z.next_in = idat.data();
    z.avail_in = uInt(idat.size());
    z.next_out = raw.data();
    z.avail_out = uInt(raw.size());
    // The output has exactly the expected size, so a sound stream ends in this one call with the
    // buffer full. Too little data leaves room over and too much does not reach the stream's end;
    // both are refused below, after inflateEnd has given zlib's memory back.
    const int status = inflate(&z, Z_FINISH);
    const size_t produced = raw.size() - z.avail_out;
    inflateEnd(&z);
    if (status != Z_STREAM_END || produced != raw.size())
        throw EPlayerError("frame " + std::to_string(frame.number) + "'s PNG data is damaged or has the wrong length");
    // Undo the row filters in place: each row becomes its plain bytes, and
    // the row above (already plain) serves the Up, Average and Paeth ones.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        // Points behind the filter byte, which is therefore row[-1]. The row above has been
        // restored by the previous turn, so the rows must be done from the top down.
        uint8_t* row = &raw[y * (stride + 1) + 1];
        const uint8_t* up = y > 0 ? row - (stride + 1) : nullptr;
        const uint8_t filter = row[-1];
        const size_t c = size_t(channels);
        switch (filter) {
        case 0: break;
        // Adds the same channel of the pixel to the left, so it begins with the second pixel. The
        // sum wraps at 256, as the format wants: 200 + 100 gives 44.
        case 1:
            for (size_t i = c; i < stride; ++i) row[i] = uint8_t(row[i] + row[i - c]);
            break;
        // Adds the byte above. Above the first row all counts as 0, so there is nothing to do.
        case 2:
            if (up != nullptr)
                for (size_t i = 0; i < stride; ++i) row[i] = uint8_t(row[i] + up[i]);
            break;
        // Adds half of left plus above. The sum is formed as an int, so 255 and 255 give 255 and
        // lose no carry.
        case 3:
            for (size_t i = 0; i < stride; ++i)
                row[i] = uint8_t(row[i] + ((i >= c ? row[i - c] : 0) + (up != nullptr ? up[i] : 0)) / 2);
            break;
        // Adds whichever of left (a), above (b) and above left (d) is nearest to a + b - d; ties
        // go to the left, then to the one above. With a = 100, b = 110 and d = 105 the estimate is
        // 105, the distances are 5, 5 and 0, and d is added.
        case 4:
            for (size_t i = 0; i < stride; ++i) {
                const int a = i >= c ? row[i - c] : 0, b = up != nullptr ? up[i] : 0,
                          d = i >= c && up != nullptr ? up[i - c] : 0;
                const int p = a + b - d, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - d);
                row[i] = uint8_t(row[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : d));
            }
            break;
        default: throw EPlayerError("bad PNG filter " + std::to_string(filter) + " in frame " + std::to_string(frame.number));
        }
        uint8_t* out = &rgba[size_t(y) * width * 4];
        if (channels == 4) {
            std::memcpy(out, row, stride);
        } else {
            // RGB has no alpha, so each pixel grows from three bytes to four and is made opaque.
            for (uint32_t x = 0; x < width; ++x) {
                out[4 * x] = row[3 * x];
                out[4 * x + 1] = row[3 * x + 1];
                out[4 * x + 2] = row[3 * x + 2];
                out[4 * x + 3] = 255;
            }
        }
    }
    frame.rgba = std::move(rgba);
}

}  // namespace

// Turns a captured frame's picture into rgba, which is the step that Capture leaves to its caller.
// It is meant for once per frame: afterwards the picture is empty and both marks are cleared, so a
// second call would look for a PNG and throw.
void DecodePlayerPicture(TPlayerFrame& frame) {
    if (frame.plainPixels) {
        // A 2D canvas's pixels are already as rgba holds them.
        RequireRawSize(frame);
        frame.rgba = std::move(frame.picture);
    } else if (frame.glPixels) {
        DecodeGlPixels(frame);
    } else {
        DecodePng(frame);
    }
    frame.picture.clear();
    // clear() alone would keep the memory of a PNG's bytes for as long as the frame lives.
    frame.picture.shrink_to_fit();
    frame.glPixels = frame.plainPixels = false;
}

TPlayerMovieInfo TPlayerHarness::Load(const std::string& swfPath, int width, int height) {
    TPlayerLoadOptions options;
    options.width = width;
    options.height = height;
    return Load(swfPath, options);
}

// The trace is cleared and the load counted before the request is sent. A load that fails counts
// too, so whoever remembers the count will not take the earlier movie for still loaded. A width or
// height of 0 or less is left out, and the child decides.
TPlayerMovieInfo TPlayerHarness::Load(const std::string& swfPath, const TPlayerLoadOptions& options) {
    FTrace.clear();
    ++FLoads;
    // A relative path is resolved here, against this process's current folder, which may have
    // changed since the child was started.
    std::string absolute = fs::absolute(swfPath).string();
    std::string body = "\"cmd\":\"load\",\"swf\":" + JsonQuote(absolute);
    if (options.width > 0) body += ",\"width\":" + std::to_string(options.width);
    if (options.height > 0) body += ",\"height\":" + std::to_string(options.height);
    if (!options.flashVars.empty()) {
        body += ",\"flashvars\":{";
        for (size_t i = 0; i < options.flashVars.size(); ++i)
            body += (i ? "," : "") + JsonQuote(options.flashVars[i].first) + ":" + JsonQuote(options.flashVars[i].second);
        body += "}";
    }
    if (options.network) body += ",\"network\":true";
    return MovieInfoOf(Request(body).value);
}

// A count of 0 is allowed and sent like any other. The trace of this call replaces FTrace, whereas
// Click, Advance and Capture add to it.
std::vector<TPlayerFrame> TPlayerHarness::Step(int count) {
    if (count < 0) throw EPlayerError("cannot step a negative number of frames");
    std::string prefix = FTempDir + "/frame-";
    TJson reply = Request("\"cmd\":\"frames\",\"count\":" + std::to_string(count) + ",\"out\":" + JsonQuote(prefix)).value;
    return FramesOf(reply, prefix, FTrace);
}

TPlayedMovie TPlayerHarness::Play(const std::string& swfPath, int frames, int width, int height) {
    TPlayedMovie played;
    played.info = Load(swfPath, width, height);
    played.frames = Step(frames);
    // Load emptied the trace and Step filled it, so these are the lines of this run alone.
    played.trace = FTrace;
    return played;
}

std::vector<std::string> TPlayerHarness::Click(double x, double y) {
    // JSON has no way to write infinity or NaN, so the child could not read the request.
    if (!std::isfinite(x) || !std::isfinite(y)) throw EPlayerError("a click needs a finite point");
    char body[128];
    // With 17 significant digits a double is read back as exactly the same value.
    std::snprintf(body, sizeof body, "\"cmd\":\"click\",\"x\":%.17g,\"y\":%.17g", x, y);
    std::vector<std::string> lines = LinesOf(Request(body).value, "trace");
    FTrace.insert(FTrace.end(), lines.begin(), lines.end());
    return lines;
}

// The hits must be in the answer, while the list of commands may be missing. An entry without a
// text for its command or its arguments keeps that field's default and is still listed.
TPlayerEvents TPlayerHarness::TakeEvents() {
    TJson reply = Request("\"cmd\":\"events\"").value;
    if (const TJson* origin = reply.Find("origin"); origin != nullptr && origin->kind == TJson::TKind::String)
        FOrigin = origin->string;
    TPlayerEvents events;
    events.hits = LinesOf(reply, "hits");
    if (const TJson* list = reply.Find("fscommands"); list != nullptr && list->kind == TJson::TKind::Array) {
        for (const TJson& item : list->items) {
            TPlayerFSCommand command;
            if (const TJson* c = item.Find("command"); c != nullptr && c->kind == TJson::TKind::String) command.command = c->string;
            if (const TJson* a = item.Find("args"); a != nullptr && a->kind == TJson::TKind::String) command.args = a->string;
            events.fsCommands.push_back(std::move(command));
        }
    }
    return events;
}

std::vector<std::string> TPlayerHarness::TakeLog() {
    return LinesOf(Request("\"cmd\":\"log\"").value, "lines");
}

// The server's origin is remembered once any "events" answer has named it, so most calls need no
// request. The path is added as it is, without escaping: "a" gives the origin followed by
// "/hit/a".
std::string TPlayerHarness::HitUrl(const std::string& path) {
    if (FOrigin.empty()) {
        // Asked once, before the caller has set anything off.
        TJson reply = Request("\"cmd\":\"events\"").value;
        if (const TJson* origin = reply.Find("origin"); origin != nullptr && origin->kind == TJson::TKind::String)
            FOrigin = origin->string;
        if (FOrigin.empty()) throw EPlayerError("the player process did not name its server");
    }
    return FOrigin + "/hit/" + path;
}

// Shows a page of the caller's own HTML together with the given files, and returns its screenshot.
// Each pair is the name sent to the child and the file on disk, made absolute here. players may be
// null; otherwise it gets the answer's number of players, even if the screenshot is refused
// afterwards.
TPlayerFrame TPlayerHarness::ShowPage(const std::string& html,
                                      const std::vector<std::pair<std::string, std::string>>& files, int width,
                                      int height, int waitMs, int* players) {
    std::string out = FTempDir + "/page.rgba";
    std::string body = "\"cmd\":\"page\",\"html\":" + JsonQuote(html) + ",\"files\":{";
    for (size_t i = 0; i < files.size(); ++i)
        body += (i ? "," : "") + JsonQuote(files[i].first) + ":" + JsonQuote(fs::absolute(files[i].second).string());
    body += "},\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
            ",\"waitMs\":" + std::to_string(waitMs) + ",\"out\":" + JsonQuote(out);
    TJson reply = Request(body).value;
    TPlayerFrame frame;
    frame.width = IntOf(reply, "width");
    frame.height = IntOf(reply, "height");
    if (players != nullptr) *players = IntOf(reply, "players");
    // Opened at its end, so that tellg gives the size; the reading starts again from the front.
    std::ifstream in(out, std::ios::binary | std::ios::ate);
    if (!in) throw EPlayerError("cannot read the page's screenshot " + out);
    frame.rgba.resize(size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(frame.rgba.data()), std::streamsize(frame.rgba.size()));
    in.close();
    std::error_code ignored;
    fs::remove(out, ignored);
    // Judged after the file is removed, so a screenshot of the wrong size is not left lying in the
    // folder.
    if (frame.width <= 0 || frame.height <= 0 || frame.rgba.size() != size_t(frame.width) * size_t(frame.height) * 4)
        throw EPlayerError("the page's screenshot has the wrong size");
    return frame;
}

// Like ShowPage, but for a page at an address, and with its own file name. untilText is passed on
// even when it is empty. The text and the mark that a movie played are optional in the answer:
// without them text keeps its default and played is false.
TPlayerHarness::TVisit TPlayerHarness::Visit(const std::string& url, int width, int height, const std::string& untilText) {
    const std::string out = FTempDir + "/visit.rgba";
    TJson reply = Request("\"cmd\":\"visit\",\"url\":" + JsonQuote(url) + ",\"width\":" + std::to_string(width) +
                          ",\"height\":" + std::to_string(height) + ",\"untilText\":" + JsonQuote(untilText) +
                          ",\"out\":" + JsonQuote(out))
                      .value;
    TVisit visit;
    visit.shot.width = IntOf(reply, "width");
    visit.shot.height = IntOf(reply, "height");
    visit.players = IntOf(reply, "players");
    const TJson* played = reply.Find("played");
    visit.played = played != nullptr && played->kind == TJson::TKind::Bool && played->boolean;
    const TJson* text = reply.Find("text");
    if (text != nullptr && text->kind == TJson::TKind::String) visit.text = text->string;
    std::ifstream in(out, std::ios::binary | std::ios::ate);
    if (!in) throw EPlayerError("cannot read the page's screenshot " + out);
    visit.shot.rgba.resize(size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(visit.shot.rgba.data()), std::streamsize(visit.shot.rgba.size()));
    in.close();
    std::error_code ignored;
    fs::remove(out, ignored);
    if (visit.shot.width <= 0 || visit.shot.height <= 0 ||
        visit.shot.rgba.size() != size_t(visit.shot.width) * size_t(visit.shot.height) * 4)
        throw EPlayerError("the page's screenshot has the wrong size");
    return visit;
}

// Counts as a load just as Load does, and drops the trace. Scale, renderer and FSCommand recording
// go into the request only when they are set, so the child's own choice applies otherwise.
TPlayerMovieInfo TPlayerHarness::Open(const std::string& swfPath, const TPlayerOpenOptions& options) {
    FTrace.clear();
    ++FLoads;
    std::string absolute = fs::absolute(swfPath).string();
    std::string body = "\"cmd\":\"open\",\"swf\":" + JsonQuote(absolute);
    if (options.width > 0) body += ",\"width\":" + std::to_string(options.width);
    if (options.height > 0) body += ",\"height\":" + std::to_string(options.height);
    if (!options.scale.empty()) body += ",\"scale\":" + JsonQuote(options.scale);
    if (options.fsCommands) body += ",\"fscommand\":true";
    if (!options.renderer.empty()) body += ",\"renderer\":" + JsonQuote(options.renderer);
    return MovieInfoOf(Request(body).value);
}

// Leaves the stepping and the counting to the child, so many steps cost one request. A negative
// start is sent as 0 and a count below 1 as 1. The test of the period is written so that NaN fails
// it too.
int TPlayerHarness::AdvancesUntilCommand(double periodMs, const std::string& command, int start, int count) {
    if (!(periodMs > 0 && periodMs <= 60'000)) throw EPlayerError("a step of the player takes 0 to 60000 ms");
    char period[64];
    std::snprintf(period, sizeof period, "%.17g", periodMs);
    TJson reply = Request("\"cmd\":\"measure\",\"periodMs\":" + std::string(period) + ",\"command\":" +
                          JsonQuote(command) + ",\"start\":" + std::to_string(std::max(start, 0)) +
                          ",\"max\":" + std::to_string(std::max(count, 1)))
                      .value;
    return IntOf(reply, "frames");
}

// A period of 0 is left out of the request, so the length of the step is the child's choice. The
// frame's trace lines are returned with it and also added to FTrace.
TPlayerFrame TPlayerHarness::Advance(double periodMs) {
    if (!(periodMs >= 0 && periodMs <= 60'000)) throw EPlayerError("a step of the player takes 0 to 60000 ms");
    std::string body = "\"cmd\":\"advance\",\"out\":" + JsonQuote(FTempDir + "/advance-");
    if (periodMs > 0) {
        char period[64];
        std::snprintf(period, sizeof period, "%.17g", periodMs);
        body += ",\"periodMs\":";
        body += period;
    }
    TPlayerFrame frame = AdvanceOf(Request(body).value, FTempDir + "/advance-");
    FTrace.insert(FTrace.end(), frame.trace.begin(), frame.trace.end());
    return frame;
}

// Each inner list holds the steps that lead to one picture: {{40}, {20, 20}} is sent as
// [[40],[20,20]] and asks for two frames. An empty outer list needs no request. All periods are
// tested while the text is built, so a bad one throws before the movie has moved at all.
std::vector<TPlayerFrame> TPlayerHarness::Capture(const std::vector<std::vector<double>>& steps) {
    if (steps.empty()) return {};
    std::string body = "\"cmd\":\"capture\",\"out\":" + JsonQuote(FTempDir + "/capture-") + ",\"steps\":[";
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].empty()) throw EPlayerError("a captured frame needs at least one step of the player");
        body += i ? ",[" : "[";
        for (size_t j = 0; j < steps[i].size(); ++j) {
            const double period = steps[i][j];
            if (!(period > 0 && period <= 60'000)) throw EPlayerError("a step of the player takes 0 to 60000 ms");
            char text[64];
            std::snprintf(text, sizeof text, "%s%.17g", j ? "," : "", period);
            body += text;
        }
        body += "]";
    }
    body += "]";
    std::vector<TPlayerFrame> frames = CaptureOf(Request(body).value, FTempDir + "/capture-");
    // The lines are added in the order of the frames, so FTrace reads as if the movie had been
    // stepped one by one.
    for (const TPlayerFrame& frame : frames) FTrace.insert(FTrace.end(), frame.trace.begin(), frame.trace.end());
    return frames;
}

// Reads a given answer as the harness itself would, with no player process. Files named under the
// prefix are removed afterwards here too, so the caller must not need them again. The frames come
// back undecoded.
std::vector<TPlayerFrame> PlayerAnswerCapture(const std::string& answer, const std::string& prefix) {
    return CaptureOf(TJsonReader(answer).ReadDocument(), prefix);
}

TPlayerMovieInfo PlayerAnswerMovieInfo(const std::string& answer) { return MovieInfoOf(TJsonReader(answer).ReadDocument()); }

// As for Step, the pictures are decoded and the named files removed; trace is overwritten.
std::vector<TPlayerFrame> PlayerAnswerFrames(const std::string& answer, const std::string& prefix,
                                             std::vector<std::string>& trace) {
    return FramesOf(TJsonReader(answer).ReadDocument(), prefix, trace);
}

TPlayerFrame PlayerAnswerAdvance(const std::string& answer, const std::string& prefix) {
    return AdvanceOf(TJsonReader(answer).ReadDocument(), prefix);
}

// Takes the same "frames" number that AdvancesUntilCommand returns, and throws if it is missing or
// not whole.
int PlayerAnswerMeasure(const std::string& answer) { return IntOf(TJsonReader(answer).ReadDocument(), "frames"); }
