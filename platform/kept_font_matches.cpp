#include "platform/kept_font_matches.h"

#include <sys/stat.h>

#include <charconv>

#include "platform/work_budget.h"

namespace {

constexpr std::string_view kHeader = "Tamblewick font look-ups 1";
// Bounds that no configuration comes near: a larger file is not one of ours.
constexpr size_t kMostStamps = 100000;
constexpr size_t kMostMatches = 4096;

bool Writable(std::string_view text) { return text.find_first_of("\t\n\r") == std::string_view::npos; }

bool AbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/' && Writable(path); }

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

template <class T>
bool Number(std::string_view text, T& value, T least, T most) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= least && value <= most;
}

bool ReadLines(std::string_view text, TKeptFontMatches& kept) {
    bool header = false, context = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) return false;  // every line ends
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.find('\r') != std::string_view::npos) return false;
        if (!header) {
            if (line != kHeader) return false;
            header = true;
            continue;
        }
        const std::vector<std::string_view> fields = Fields(line);
        if (fields[0] == "context" && fields.size() == 2 && !context) {
            kept.Context = std::string(fields[1]);
            context = true;
        } else if (fields[0] == "stamp" && fields.size() == 4 && kept.Stamps.size() < kMostStamps) {
            TKeptFontStamp stamp;
            if (!Number<int64_t>(fields[1], stamp.Time, -1, INT64_MAX) ||
                !Number<int64_t>(fields[2], stamp.Size, -1, INT64_MAX) || !AbsolutePath(fields[3]))
                return false;
            stamp.Path = std::string(fields[3]);
            kept.Stamps.push_back(std::move(stamp));
        } else if (fields[0] == "match" && fields.size() == 7 && kept.Matches.size() < kMostMatches) {
            TKeptFontMatch match;
            int bold = 0, italic = 0, charset = 0;
            if (!Number(fields[1], bold, 0, 1) || !Number(fields[2], italic, 0, 1) || !Number(fields[3], charset, 0, 255) ||
                !Number(fields[4], match.Index, 0, 65535) || !AbsolutePath(fields[6]))
                return false;
            match.Bold = bold == 1;
            match.Italic = italic == 1;
            match.Charset = static_cast<uint8_t>(charset);
            match.Name = std::string(fields[5]);
            match.File = std::string(fields[6]);
            kept.Matches.push_back(std::move(match));
        } else {
            return false;
        }
    }
    return header && context;
}

}  // namespace

std::string WriteKeptFontMatches(const TKeptFontMatches& kept) {
    if (!Writable(kept.Context)) return {};
    std::string text(kHeader);
    text += "\ncontext\t" + kept.Context + "\n";
    for (const TKeptFontStamp& stamp : kept.Stamps) {
        if (!AbsolutePath(stamp.Path) || stamp.Time < -1 || stamp.Size < -1) return {};
        text += "stamp\t" + std::to_string(stamp.Time) + "\t" + std::to_string(stamp.Size) + "\t" + stamp.Path + "\n";
    }
    for (const TKeptFontMatch& match : kept.Matches) {
        if (!Writable(match.Name) || !AbsolutePath(match.File) || match.Index < 0 || match.Index > 65535) return {};
        text += "match\t" + std::to_string(int{match.Bold}) + "\t" + std::to_string(int{match.Italic}) + "\t" +
                std::to_string(int{match.Charset}) + "\t" + std::to_string(match.Index) + "\t" + match.Name + "\t" +
                match.File + "\n";
    }
    return text;
}

bool ReadKeptFontMatches(std::string_view text, TKeptFontMatches& kept) {
    kept = TKeptFontMatches{};
    try {
        // A kept file that asks for more than its bytes back is as damaged
        // as one that does not read.
        const TWorkBudgetScope budget(std::string(), static_cast<int64_t>(text.size()));
        if (ReadLines(text, kept)) return true;
    } catch (const EWorkBudget&) {
    }
    kept = TKeptFontMatches{};
    return false;
}

TKeptFontStamp StampOf(const std::string& path) {
    TKeptFontStamp stamp;
    stamp.Path = path;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return stamp;
    stamp.Time = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
    stamp.Size = status.st_size;
    return stamp;
}
