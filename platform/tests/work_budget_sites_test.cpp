// What reads outside bytes charges the work budget, read from the source
// tree: zlib is reached through the one inflater alone, and every decoder,
// allocator of pictures and parser of records that work_budget_sites.txt
// lists charges as it says. Plain text search over the sources with
// comments and literals blanked out: no compiler knowledge, so a site is
// named by its file and function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path.string());
    return std::string(bytes.begin(), bytes.end());
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The source with comments, string and character literals turned to
// spaces (line breaks kept, so offsets and lines stay where they were).
std::string CodeOnly(const std::string& s) {
    std::string out = s;
    const size_t n = s.size();
    auto blank = [&](size_t from, size_t to) {
        for (size_t k = from; k < to && k < n; ++k)
            if (out[k] != '\n') out[k] = ' ';
    };
    size_t i = 0;
    while (i < n) {
        const char c = s[i];
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            const size_t end = s.find('\n', i);
            blank(i, end == std::string::npos ? n : end);
            i = end == std::string::npos ? n : end;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const size_t end = s.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? n : end + 2;
            blank(i, stop);
            i = stop;
        } else if (c == '"' && i > 0 && s[i - 1] == 'R') {
            // A raw string: R"delimiter( ... )delimiter"
            const size_t open = s.find('(', i);
            if (open == std::string::npos) break;
            const std::string close = ")" + s.substr(i + 1, open - i - 1) + "\"";
            const size_t end = s.find(close, open);
            const size_t stop = end == std::string::npos ? n : end + close.size();
            blank(i, stop);
            i = stop;
        } else if (c == '"' || (c == '\'' && !(i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))))) {
            size_t k = i + 1;
            while (k < n && s[k] != c && s[k] != '\n') k += s[k] == '\\' ? 2 : 1;
            blank(i, k + 1);
            i = k + 1;
        } else {
            ++i;
        }
    }
    return out;
}

int LineAt(const std::string& text, size_t offset) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The offset just past the bracket that closes the one at open.
size_t Closing(const std::string& code, size_t open, char left, char right) {
    int depth = 0;
    for (size_t k = open; k < code.size(); ++k) {
        if (code[k] == left) ++depth;
        else if (code[k] == right && --depth == 0) return k + 1;
    }
    return std::string::npos;
}

size_t SkipSpace(const std::string& code, size_t k) {
    while (k < code.size() && std::isspace(static_cast<unsigned char>(code[k]))) ++k;
    return k;
}

// Whether name (any qualification written before it) at offset is called
// as a member of some object: x.name( or x->name(.
bool MemberCall(const std::string& code, size_t at) {
    size_t k = at;
    while (k > 0 && std::isspace(static_cast<unsigned char>(code[k - 1]))) --k;
    if (k >= 1 && code[k - 1] == '.') return true;
    return k >= 2 && code[k - 1] == '>' && code[k - 2] == '-';
}

// The body ([begin, end) of its braces) of each definition of the
// function whose name (maybe qualified, as Class::Name) starts at one of
// the matches of text, inside [from, to).
std::vector<std::pair<size_t, size_t>> Definitions(const std::string& code, const std::string& text, size_t from,
                                                   size_t to) {
    std::vector<std::pair<size_t, size_t>> found;
    for (size_t at = code.find(text, from); at != std::string::npos && at < to; at = code.find(text, at + 1)) {
        if (at > 0 && (IsWordChar(code[at - 1]) || code[at - 1] == ':')) continue;
        if (MemberCall(code, at)) continue;
        size_t k = SkipSpace(code, at + text.size());
        if (k >= code.size() || code[k] != '(') continue;
        k = Closing(code, k, '(', ')');
        if (k == std::string::npos) continue;
        // What may stand between the parameters and the body.
        for (;;) {
            k = SkipSpace(code, k);
            bool qualifier = false;
            for (const char* word : {"const", "override", "noexcept", "final"}) {
                const size_t length = std::char_traits<char>::length(word);
                if (code.compare(k, length, word) == 0 && !IsWordChar(code[k + length])) {
                    k += length;
                    qualifier = true;
                }
            }
            if (!qualifier) break;
        }
        if (k >= code.size() || code[k] != '{') continue;
        const size_t end = Closing(code, k, '{', '}');
        if (end != std::string::npos && end <= to) found.emplace_back(k, end);
    }
    return found;
}

// The bodies of the function a table row names in a file's code.
std::vector<std::pair<size_t, size_t>> FindFunction(const std::string& code, const std::string& function) {
    auto found = Definitions(code, function, 0, code.size());
    const size_t split = function.rfind("::");
    if (!found.empty() || split == std::string::npos) return found;
    // A member defined inside its class: the class (of any enclosing
    // qualification), then the name inside its braces.
    const std::string name = function.substr(split + 2);
    const std::string outer = function.substr(0, split);
    const std::string owner = outer.substr(outer.rfind("::") == std::string::npos ? 0 : outer.rfind("::") + 2);
    for (const char* keyword : {"class ", "struct "}) {
        const std::string head = std::string(keyword);
        for (size_t at = code.find(head); at != std::string::npos; at = code.find(head, at + 1)) {
            if (at > 0 && IsWordChar(code[at - 1])) continue;
            // class A, class X::A, each followed by its body (not a
            // declaration) before the next ';'.
            size_t k = SkipSpace(code, at + head.size());
            size_t nameEnd = k;
            while (nameEnd < code.size() && (IsWordChar(code[nameEnd]) || code[nameEnd] == ':')) ++nameEnd;
            const std::string written = code.substr(k, nameEnd - k);
            if (written != owner && !(written.size() > owner.size() + 2 &&
                                      written.compare(written.size() - owner.size() - 2, std::string::npos,
                                                      "::" + owner) == 0))
                continue;
            const size_t open = code.find_first_of("{;", nameEnd);
            if (open == std::string::npos || code[open] != '{') continue;
            const size_t close = Closing(code, open, '{', '}');
            if (close == std::string::npos) continue;
            for (const auto& body : Definitions(code, name, open + 1, close)) found.push_back(body);
        }
    }
    return found;
}

bool Contains(const std::string& text, size_t from, size_t to, const std::string& word) {
    const size_t at = text.find(word, from);
    return at != std::string::npos && at + word.size() <= to;
}

struct TSite {
    int line = 0;  // in the table
    std::string file, function, kind, charge, state;
};

std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::vector<TSite> ReadSites() {
    std::vector<TSite> sites;
    std::istringstream table(ReadText(fs::path(TW_SOURCE_DIR) / "platform/tests/work_budget_sites.txt"));
    int number = 0;
    for (std::string line; std::getline(table, line);) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, '|');) cells.push_back(Trim(cell));
        EXPECT_EQ(cells.size(), 5u) << "work_budget_sites.txt:" << number << ": " << line;
        if (cells.size() != 5) continue;
        sites.push_back({number, cells[0], cells[1], cells[2], cells[3], cells[4]});
    }
    return sites;
}

// The sources of the tree: C and C++ files outside build trees and hidden
// or installed folders, as paths relative to the tree.
std::vector<std::string> SourceFiles() {
    std::vector<std::string> files;
    const fs::path root(TW_SOURCE_DIR);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            if (name.starts_with(".") || name.starts_with("build") || name == "node_modules") it.disable_recursion_pending();
            continue;
        }
        const std::string extension = it->path().extension().string();
        if (extension == ".cpp" || extension == ".h" || extension == ".c" || extension == ".cc" || extension == ".inc" ||
            extension == ".hpp")
            files.push_back(fs::relative(it->path(), root).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// zlib's inflating calls: the inflate family, the one-call uncompress and
// the gzip file reader.
const std::vector<std::string> kZlibInflateCalls = {
    "inflate",        "inflateInit",   "inflateInit_",  "inflateInit2",   "inflateInit2_", "inflateReset",
    "inflateReset2",  "inflateEnd",    "inflateSync",   "inflatePrime",   "inflateCopy",   "inflateSetDictionary",
    "inflateBack",    "inflateBackInit", "inflateBackInit_", "inflateBackEnd", "uncompress", "uncompress2",
    "gzopen",         "gzdopen",       "gzread",        "gzfread",        "gzgets",        "gzgetc"};

// Files that may call zlib's inflate themselves, and why.
const std::map<std::string, std::string> kOwnInflate = {
    {"platform/zinflate.cpp", "the one inflater"},
    {"bench/swf_bench.cpp", "zlib's own inflate is the measure the SWF read is held to"},
    {"platform/player/player_harness.cpp", "the real player's harness stands apart from the project's code"},
};

// The calls of zlib's inflating functions in code, as "file:line name".
std::vector<std::string> ZlibInflateCalls(const std::string& file, const std::string& code, const std::string& text) {
    std::vector<std::string> calls;
    for (size_t at = 0; (at = code.find_first_of("iug", at)) != std::string::npos; ++at) {
        if (at > 0 && IsWordChar(code[at - 1])) continue;
        size_t end = at;
        while (end < code.size() && IsWordChar(code[end])) ++end;
        const std::string word = code.substr(at, end - at);
        if (std::find(kZlibInflateCalls.begin(), kZlibInflateCalls.end(), word) == kZlibInflateCalls.end()) continue;
        const size_t next = SkipSpace(code, end);
        if (next >= code.size() || code[next] != '(' || MemberCall(code, at)) continue;
        // Some other scope's function of the same name (x::inflate) is
        // not zlib's; ::inflate is.
        if (at >= 2 && code[at - 1] == ':' && code[at - 2] == ':' && at >= 3 && IsWordChar(code[at - 3])) continue;
        calls.push_back(file + ":" + std::to_string(LineAt(text, at)) + " " + word);
        at = end;
    }
    return calls;
}

}  // namespace

TEST(WorkBudgetSites, OnlyTheOneInflaterCallsZlibsInflate) {
    std::vector<std::string> calls;
    size_t scanned = 0;
    for (const std::string& file : SourceFiles()) {
        // Tests check what the program wrote with zlib itself, a reader
        // apart from the program's.
        if (kOwnInflate.count(file) || file.find("/tests/") != std::string::npos || file.starts_with("tests/")) continue;
        const std::string text = ReadText(fs::path(TW_SOURCE_DIR) / file);
        if (text.find("inflate") == std::string::npos && text.find("uncompress") == std::string::npos &&
            text.find("gz") == std::string::npos)
            continue;
        ++scanned;
        for (std::string& call : ZlibInflateCalls(file, CodeOnly(text), text)) calls.push_back(std::move(call));
    }
    EXPECT_GT(scanned, 5u) << "the source tree was not found at " << TW_SOURCE_DIR;
    std::string list;
    for (const std::string& call : calls) list += "\n  " + call;
    EXPECT_TRUE(calls.empty()) << "zlib's inflate is called past TInflater (platform/zinflate.h):" << list;

    // The search itself: it finds a call, and not what only looks like one.
    const std::string sample =
        "int a = inflate(&zs, 0);\n"
        "// inflate(&zs, 0) in a comment\n"
        "const char* s = \"uncompress(x)\";\n"
        "other.inflate(x); p->gzread(f); TView::inflate(w);\n"
        "void f() { ::uncompress(a, b, c, d); inflateInit2 (&z, 15); }\n";
    EXPECT_EQ(ZlibInflateCalls("x.cpp", CodeOnly(sample), sample),
              (std::vector<std::string>{"x.cpp:1 inflate", "x.cpp:5 uncompress", "x.cpp:5 inflateInit2"}));
}

// Every decoder, allocator of pictures and parser of records the table
// lists charges the work budget as its row says; a row still to be
// charged (pending) must at least name a function there is.
TEST(WorkBudgetSites, EveryListedDecoderAllocatorAndParserCharges) {
    const std::vector<TSite> sites = ReadSites();
    ASSERT_GT(sites.size(), 20u);
    const std::map<std::string, std::vector<std::string>> kChargeWords = {
        {"ChargeWork", {"ChargeWork("}},
        {"inflater", {"TInflater", "InflateWhole", "TDecompressionStream", "IEZDecompress"}},
        {"storage", {"Allocate(", "TPixelBlock", "SetSize("}},
        {"picture", {"ChargePictureWork(", "JudgePictureWork("}},
        {"hook", {}},
        {"decoder", {"ChargeDecodedRows(", "TJpegDecoder", "IEReadJPEGStream(", "DecodeJPEGBlock("}},
    };
    std::map<std::string, std::string> code;
    std::set<std::string> listed;
    for (const TSite& site : sites) {
        const std::string where = "work_budget_sites.txt:" + std::to_string(site.line) + ": " + site.file + " " +
                                  site.function;
        listed.insert(site.file);
        ASSERT_TRUE(kChargeWords.count(site.charge)) << where << ": no charge called " << site.charge;
        ASSERT_TRUE(site.state == "charged" || site.state == "pending") << where << ": state " << site.state;
        const fs::path path = fs::path(TW_SOURCE_DIR) / site.file;
        if (!fs::exists(path)) {
            ADD_FAILURE() << where << ": no such file";
            continue;
        }
        if (!code.count(site.file)) code[site.file] = CodeOnly(ReadText(path));
        const std::string& source = code[site.file];
        const auto bodies = FindFunction(source, site.function);
        if (bodies.empty()) {
            ADD_FAILURE() << where << ": no definition of the function in the file";
            continue;
        }
        if (site.state == "pending" || site.charge == "hook") continue;
        // The one inflater kept as a member and stepped in the function.
        std::string header = site.file;
        header.replace(header.rfind('.'), std::string::npos, ".h");
        const bool holdsInflater = source.find("TInflater ") != std::string::npos ||
                                   (fs::exists(fs::path(TW_SOURCE_DIR) / header) &&
                                    ReadText(fs::path(TW_SOURCE_DIR) / header).find("TInflater ") != std::string::npos);
        for (const auto& [begin, end] : bodies) {
            bool charges = false;
            for (const std::string& word : kChargeWords.at(site.charge)) charges |= Contains(source, begin, end, word);
            if (site.charge == "inflater" && holdsInflater) charges |= Contains(source, begin, end, ".Step(");
            EXPECT_TRUE(charges) << where << " (line " << LineAt(source, begin) << ") does not charge by "
                                 << site.charge;
        }
    }

    // Each file that decodes JPEG, JPEG 2000 or inflates is in the table
    // (a header that only holds an inflater is its source file's).
    for (const std::string& file : SourceFiles()) {
        if (!(file.ends_with(".cpp") || file.ends_with(".c") || file.ends_with(".cc")) ||
            file.find("/tests/") != std::string::npos || file.starts_with("bench/") || file.starts_with("fuzz/") ||
            file.starts_with("platform/zinflate."))
            continue;
        const std::string text = ReadText(fs::path(TW_SOURCE_DIR) / file);
        for (const char* use : {"jpeg_read_scanlines", "opj_decode(", "TInflater "}) {
            if (text.find(use) == std::string::npos) continue;
            const std::string& source = code.count(file) ? code[file] : (code[file] = CodeOnly(text));
            EXPECT_TRUE(source.find(use) == std::string::npos || listed.count(file))
                << file << " uses " << use << " and has no row in work_budget_sites.txt";
        }
    }

    // The search itself: members defined in their class, out of it, and
    // calls that are no definitions.
    const std::string sample = CodeOnly(
        "namespace {\n"
        "class TRows {\n"
        "public:\n"
        "    bool Next() const { if (Unpack(1)) return true; return Next(); }\n"
        "    void Unpack(int n) { ChargeWork(n); }\n"
        "};\n"
        "}\n"
        "class TOuter::TInner { void Play(int r) { Draw(r); } };\n"
        "void TRows::Other(int) { Unpack(2); }\n"
        "int Free(int x) { return x; }\n");
    EXPECT_EQ(FindFunction(sample, "TRows::Unpack").size(), 1u);
    EXPECT_EQ(FindFunction(sample, "TRows::Next").size(), 1u);
    EXPECT_EQ(FindFunction(sample, "TRows::Other").size(), 1u);
    EXPECT_EQ(FindFunction(sample, "TOuter::TInner::Play").size(), 1u);
    EXPECT_EQ(FindFunction(sample, "Free").size(), 1u);
    EXPECT_TRUE(FindFunction(sample, "TRows::Draw").empty());
    const auto unpack = FindFunction(sample, "TRows::Unpack");
    EXPECT_TRUE(Contains(sample, unpack[0].first, unpack[0].second, "ChargeWork("));
    const auto next = FindFunction(sample, "TRows::Next");
    EXPECT_FALSE(Contains(sample, next[0].first, next[0].second, "ChargeWork("));
}

// The C++ heap has one pair of allocation functions, the hook's: another
// definition would take a load's containers past its budget.
TEST(WorkBudgetSites, OnlyTheHookReplacesTheHeapsAllocationFunctions) {
    std::vector<std::string> found;
    for (const std::string& file : SourceFiles()) {
        if (file == "platform/work_budget.cpp" || file.find("/tests/") != std::string::npos) continue;
        const std::string text = ReadText(fs::path(TW_SOURCE_DIR) / file);
        if (text.find("operator new") == std::string::npos && text.find("operator delete") == std::string::npos)
            continue;
        const std::string code = CodeOnly(text);
        for (const char* name : {"operator new", "operator new[]", "operator delete", "operator delete[]"})
            for (const auto& [begin, end] : Definitions(code, name, 0, code.size()))
                found.push_back(file + ":" + std::to_string(LineAt(text, begin)) + " " + name);
    }
    std::string list;
    for (const std::string& definition : found) list += "\n  " + definition;
    EXPECT_TRUE(found.empty()) << "allocation functions defined past the hook:" << list;
    const std::string hook = CodeOnly(ReadText(fs::path(TW_SOURCE_DIR) / "platform/work_budget.cpp"));
    EXPECT_FALSE(Definitions(hook, "operator new", 0, hook.size()).empty());
}
