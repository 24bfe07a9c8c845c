/*
 * Turns font look-ups into tab-separated lines and back. The text is a header line, one context
 * line, then a line for each stamp and each match, told apart by the first field. Writing gives up
 * with an empty string at the first value it cannot store; reading leaves an empty record when a
 * line is not accepted. StampOf stands apart and asks the file system for the time and size of a
 * path.
 */
#include "platform/kept_font_matches.h"

#include <sys/stat.h>

#include "platform/kept_lines.h"

namespace {

constexpr std::string_view kHeader = "Tamblewick font look-ups 1";
// Bounds that no configuration comes near: a larger file is not one of ours.
constexpr size_t kMostStamps = 100000;
constexpr size_t kMostMatches = 4096;

// The lines may come in any order, but exactly one context line must be among them. A second one
// falls through to the refusal, and so does a stamp or match beyond its bound.
bool ReadLines(std::string_view text, TKeptFontMatches& kept) {
    bool context = false;
    const bool read = ReadKeptLines(text, kHeader, [&](const std::vector<std::string_view>& fields) {
        if (fields[0] == "context" && fields.size() == 2 && !context) {
            kept.Context = std::string(fields[1]);
            context = true;
        } else if (fields[0] == "stamp" && fields.size() == 4 && kept.Stamps.size() < kMostStamps) {
            TKeptFontStamp stamp;
            if (!KeptNumber<int64_t>(fields[1], stamp.Time, -1, INT64_MAX) ||
                !KeptNumber<int64_t>(fields[2], stamp.Size, -1, INT64_MAX) || !KeptAbsolutePath(fields[3]))
                return false;
            stamp.Path = std::string(fields[3]);
            kept.Stamps.push_back(std::move(stamp));
        } else if (fields[0] == "match" && fields.size() == 7 && kept.Matches.size() < kMostMatches) {
            TKeptFontMatch match;
            int bold = 0, italic = 0, charset = 0;
            if (!KeptNumber(fields[1], bold, 0, 1) || !KeptNumber(fields[2], italic, 0, 1) || !KeptNumber(fields[3], charset, 0, 255) ||
                !KeptNumber(fields[4], match.Index, 0, 65535) || !KeptAbsolutePath(fields[6]))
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
        return true;
    });
    return read && context;
}

}  // namespace

std::string WriteKeptFontMatches(const TKeptFontMatches& kept) {
    if (!KeptFieldWritable(kept.Context)) return {};
    std::string text(kHeader);
    // The header constant has no line break of its own, so it is ended here.
    text += "\ncontext\t" + kept.Context + "\n";
    for (const TKeptFontStamp& stamp : kept.Stamps) {
        if (!KeptAbsolutePath(stamp.Path) || stamp.Time < -1 || stamp.Size < -1) return {};
        text += "stamp\t" + std::to_string(stamp.Time) + "\t" + std::to_string(stamp.Size) + "\t" + stamp.Path + "\n";
    }
    for (const TKeptFontMatch& match : kept.Matches) {
        if (!KeptFieldWritable(match.Name) || !KeptAbsolutePath(match.File) || match.Index < 0 || match.Index > 65535) return {};
        text += "match\t" + std::to_string(int{match.Bold}) + "\t" + std::to_string(int{match.Italic}) + "\t" +
                std::to_string(int{match.Charset}) + "\t" + std::to_string(match.Index) + "\t" + match.Name + "\t" +
                match.File + "\n";
    }
    return text;
}

bool ReadKeptFontMatches(std::string_view text, TKeptFontMatches& kept) {
    kept = TKeptFontMatches{};
    if (ReadLines(text, kept)) return true;
    // A refused text may have filled part of the record before the bad line, so it is emptied
    // again.
    kept = TKeptFontMatches{};
    return false;
}

TKeptFontStamp StampOf(const std::string& path) {
    TKeptFontStamp stamp;
    stamp.Path = path;
    struct stat status {};
    // A path that cannot be examined still gets a stamp, with -1 for both numbers.
    if (stat(path.c_str(), &status) != 0) return stamp;
    // Widened to 64 bits before multiplying: 2 s and 5 ns give 2000000005.
    stamp.Time = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
    stamp.Size = status.st_size;
    return stamp;
}
