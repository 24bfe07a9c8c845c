/*
 * Keeps the results of template checks between runs in a text file of tab-separated lines. The
 * constructor loads that file into a map by path, each entry unclaimed; Find claims an entry whose
 * stamp still matches, and Remember puts in a claimed one for a template just read. Save writes
 * claimed entries only, so it belongs after the whole scan: called earlier, it would drop from the
 * file the templates not yet looked up. Text that breaks the format anywhere counts as no memo at
 * all.
 */
#include "app/template_memo.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "platform/kept_lines.h"

namespace {

// WriteTemplateMemo puts this line first and ReadLines reads against it, so both have to share the
// one constant.
constexpr std::string_view kHeader = "Tamblewick template checks 1";
// Far beyond any template folder: a larger file is not one of ours.
constexpr size_t kMostEntries = 100000;
constexpr uintmax_t kMostBytes = uintmax_t{256} << 20;

// A declaration on one line: a backslash, tab and line breaks escaped.
std::string Escaped(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        // The backslash is escaped too, so that a backslash followed by the letter n (written as
        // two backslashes and n) stays distinct from a line break (one backslash and n).
        switch (c) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        default: line += c;
        }
    }
    return line;
}

bool Unescaped(std::string_view line, std::string& text) {
    text.clear();
    text.reserve(line.size());
    for (size_t at = 0; at < line.size(); ++at) {
        if (line[at] != '\\') {
            text += line[at];
            continue;
        }
        // A backslash that ends the line has nothing to stand for, so the text is refused rather
        // than guessed at.
        if (++at == line.size()) return false;
        switch (line[at]) {
        case '\\': text += '\\'; break;
        case 't': text += '\t'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        default: return false;
        }
    }
    return true;
}

bool ReadLines(std::string_view text, TTemplateMemoText& memo) {
    bool program = false;
    const bool read = ReadKeptLines(text, kHeader, [&](const std::vector<std::string_view>& fields) {
        // The program line may stand anywhere among the templates but only once; a second one
        // falls through to the refusal below.
        if (fields[0] == "program" && fields.size() == 2 && !program) {
            memo.Program = std::string(fields[1]);
            program = true;
        } else if (fields[0] == "template" && fields.size() == 8 && memo.Entries.size() < kMostEntries) {
            TTemplateMemoEntry entry;
            TTemplateStamp& stamp = entry.Stamp;
            // The times may be negative, as for files dated before 1970; a size may not.
            if (!KeptNumber<int64_t>(fields[1], stamp.Size, 0, INT64_MAX) ||
                !KeptNumber<int64_t>(fields[2], stamp.Modified, INT64_MIN, INT64_MAX) ||
                !KeptNumber<int64_t>(fields[3], stamp.Changed, INT64_MIN, INT64_MAX) ||
                !KeptNumber<uint64_t>(fields[4], stamp.Device, 0, UINT64_MAX) ||
                !KeptNumber<uint64_t>(fields[5], stamp.Inode, 0, UINT64_MAX) ||
                !KeptAbsolutePath(fields[6]))
                return false;
            entry.Path = std::string(fields[6]);
            // "-" for none, else "=" and the declaration.
            const std::string_view declaration = fields[7];
            // Nothing to do: Declaration stays unset. A lone "=" is different, giving a
            // declaration that is present but empty.
            if (declaration == "-") {
            } else if (!declaration.empty() && declaration.front() == '=') {
                entry.Declaration.emplace();
                if (!Unescaped(declaration.substr(1), *entry.Declaration)) return false;
            } else {
                return false;
            }
            memo.Entries.push_back(std::move(entry));
        } else {
            return false;
        }
        return true;
    });
    return read && program;
}

}  // namespace

std::optional<TTemplateStamp> TemplateStampOf(const std::string& path) {
    // The times files get come from this clock, which moves in ticks: a
    // file changed in the tick that is still running can change again
    // with the same times, one changed before it cannot.
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return std::nullopt;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    // Seconds are compared first, then nanoseconds; equal times are refused, as are times ahead of
    // the clock. Because the clock was read before stat, a change between the two calls also ends
    // up here.
    if (std::pair(status.st_ctim.tv_sec, status.st_ctim.tv_nsec) >= std::pair(now.tv_sec, now.tv_nsec)) return std::nullopt;
    TTemplateStamp stamp;
    stamp.Size = status.st_size;
    // Widened before the multiplication so that it is done in 64 bits: 2 s and 5 ns give
    // 2000000005.
    stamp.Modified = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
    stamp.Changed = int64_t{status.st_ctim.tv_sec} * 1000000000 + status.st_ctim.tv_nsec;
    stamp.Device = status.st_dev;
    stamp.Inode = status.st_ino;
    return stamp;
}

std::string WriteTemplateMemo(const TTemplateMemoText& memo) {
    if (!KeptFieldWritable(memo.Program)) return {};
    std::string text(kHeader);
    text += "\nprogram\t" + memo.Program + "\n";
    for (const TTemplateMemoEntry& entry : memo.Entries) {
        const TTemplateStamp& stamp = entry.Stamp;
        // One entry that cannot be written voids the whole text, and Save takes the empty result
        // as a failure. A negative size is refused here because ReadLines would not take it back.
        if (!KeptAbsolutePath(entry.Path) || stamp.Size < 0) return {};
        // The eight fields must keep the order in which ReadLines picks them by index.
        text += "template\t" + std::to_string(stamp.Size) + "\t" + std::to_string(stamp.Modified) + "\t" +
                std::to_string(stamp.Changed) + "\t" + std::to_string(stamp.Device) + "\t" +
                std::to_string(stamp.Inode) + "\t" + entry.Path + "\t" +
                (entry.Declaration ? "=" + Escaped(*entry.Declaration) : std::string("-")) + "\n";
    }
    return text;
}

bool ReadTemplateMemo(std::string_view text, TTemplateMemoText& memo) {
    memo = TTemplateMemoText{};
    if (ReadLines(text, memo)) return true;
    // ReadLines may have stored a program and several entries before it met the bad line.
    memo = TTemplateMemoText{};
    return false;
}

TTemplateMemo::TTemplateMemo(std::string file, std::string program)
    : file_(std::move(file)), program_(std::move(program)) {
    // Whatever stands there, a folder or a file of any size, costs the scan
    // no more than reading the templates would.
    std::error_code error;
    // With no file yet, changed_ stays false, so a Save with nothing remembered succeeds without
    // creating one.
    if (!std::filesystem::exists(file_, error)) return;
    const uintmax_t size = std::filesystem::file_size(file_, error);
    std::string text;
    // When this is skipped, text stays empty, and an empty text fails to read for want of a
    // program line.
    if (!error && size <= kMostBytes) {
        try {
            std::ifstream stream(file_, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            text.clear();
        }
    }
    TTemplateMemoText memo;
    if (!ReadTemplateMemo(text, memo) || memo.Program != program_) {
        // Rewritten whole by the next save.
        changed_ = true;
        return;
    }
    for (TTemplateMemoEntry& entry : memo.Entries) {
        std::optional<WideString> declaration;
        if (entry.Declaration) declaration = UcSystem::Utf8ToWide(*entry.Declaration);
        // Entries start unclaimed. Should a path occur twice in the file, the later line wins.
        known_[entry.Path] = {entry.Stamp, std::move(declaration), false};
    }
}

// There are three outcomes: null for a template that must be read, a pointer to an empty optional
// for one known to have no declaration, and a pointer to the declaration itself. The pointer leads
// into the map, so a later Remember for the same path changes what it shows. An entry with another
// stamp stays unclaimed, and Save drops it unless Remember replaces it.
const std::optional<WideString>* TTemplateMemo::Find(const std::string& path, const TTemplateStamp& stamp) {
    const auto found = known_.find(path);
    if (found == known_.end() || !(found->second.Stamp == stamp)) return nullptr;
    found->second.Used = true;
    ++reused_;
    return &found->second.Declaration;
}

void TTemplateMemo::Remember(const std::string& path, const TTemplateStamp& stamp,
                             const std::optional<WideString>& declaration) {
    // Only what the memo's text holds and reads back as it was: a
    // declaration that does not pass through UTF-8 unchanged is read from
    // its template every time.
    if (!KeptAbsolutePath(path)) return;
    if (declaration && UcSystem::Utf8ToWide(UcSystem::WideToUtf8(*declaration)) != *declaration) return;
    // Replaces any entry with an older stamp, and counts as used since the template was just read.
    known_[path] = {stamp, declaration, true};
    changed_ = true;
}

bool TTemplateMemo::Save() {
    if (file_.empty()) return false;
    TTemplateMemoText memo;
    memo.Program = program_;
    bool dropped = false;
    for (const auto& [path, known] : known_) {
        // Unclaimed entries alone are reason to write: with three loaded, two found and none
        // remembered, the file is rewritten with two. Had all three been found, Save would return
        // true without writing.
        if (!known.Used) {
            dropped = true;
            continue;
        }
        std::optional<std::string> declaration;
        if (known.Declaration) declaration = UcSystem::WideToUtf8(*known.Declaration);
        memo.Entries.push_back({path, known.Stamp, std::move(declaration)});
    }
    if (!changed_ && !dropped) return true;
    const std::string text = WriteTemplateMemo(memo);
    // On failure changed_ keeps its value, so new entries are tried again by the next Save.
    if (text.empty() || !WriteKeptFile(file_, text)) return false;
    changed_ = false;
    return true;
}

std::string TTemplateMemo::RunningProgram() {
    std::error_code error;
    // On Linux this link names the executable of the running process.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const std::optional<TTemplateStamp> stamp = TemplateStampOf(program.string());
    // The result is also empty when the program file changed too lately to be stamped.
    if (!stamp || !KeptFieldWritable(program.string())) return {};
    return program.string() + " " + std::to_string(stamp->Size) + " " + std::to_string(stamp->Modified);
}
