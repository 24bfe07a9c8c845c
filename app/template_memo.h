// What the template scan learnt of each template it read whole: that the
// file is a movie without damage, and the parameter declaration it holds
// (or that it holds none). A start remembers it for the next in the user's
// cache, so that the next reads only the templates changed since.
//
// A template is known by its file as it stands: its size, its times of
// last change of content and of status, its device and inode. A file
// written anew, cut, copied over or restored with its old times (which
// still sets the status time) is judged again; so is every template when
// another program file wrote the memo, whose checks may have judged
// otherwise.
//
// The memo is a text file, written whole beside and renamed; one that does
// not read as such (cut short, another program's, edited) remembers
// nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/ucsysutils.h"

// A file as it stands; see above.
struct TTemplateStamp {
    int64_t Size = 0;
    int64_t Modified = 0;  // nanoseconds
    int64_t Changed = 0;   // nanoseconds, the status change
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool operator==(const TTemplateStamp&) const = default;
};

// The stamp of a regular file; none for anything else, a file that cannot
// be looked at, and one changed so lately that a change now could leave it
// the same times.
std::optional<TTemplateStamp> TemplateStampOf(const std::string& path);

// One template remembered: its declaration as UTF-8, none when it has none.
struct TTemplateMemoEntry {
    std::string Path;
    TTemplateStamp Stamp;
    std::optional<std::string> Declaration;
    bool operator==(const TTemplateMemoEntry&) const = default;
};

struct TTemplateMemoText {
    std::string Program;
    std::vector<TTemplateMemoEntry> Entries;
    bool operator==(const TTemplateMemoText&) const = default;
};

// The memo file's text; empty when the program's stamp or a path holds a
// tab or a line break, or a path is not absolute.
std::string WriteTemplateMemo(const TTemplateMemoText& memo);
// Reads such a text; false, with memo emptied, for anything else.
bool ReadTemplateMemo(std::string_view text, TTemplateMemoText& memo);

class TTemplateMemo {
public:
    // Remembers nothing and keeps nothing.
    TTemplateMemo() = default;
    // Remembers what file holds when program (what tells this program file
    // from others) wrote it; Save writes there.
    TTemplateMemo(std::string file, std::string program);

    // The declaration remembered for the template at path (absolute) when
    // its file stands as stamped; null when it is not remembered so.
    const std::optional<WideString>* Find(const std::string& path, const TTemplateStamp& stamp);
    // A template found sound, with its declaration, as its file stood
    // (stamped before it was read).
    void Remember(const std::string& path, const TTemplateStamp& stamp, const std::optional<WideString>& declaration);
    // Writes the templates found or remembered since the memo was read,
    // when they differ from the file's; the others (removed, changed) go.
    // False when it could not be written.
    bool Save();
    // How many templates Find gave.
    int Reused() const { return reused_; }

    // What tells the running program file from others: its path, size and
    // time of change.
    static std::string RunningProgram();

private:
    struct TKnown {
        TTemplateStamp Stamp;
        std::optional<WideString> Declaration;
        bool Used = false;
    };
    std::string file_, program_;
    std::map<std::string, TKnown> known_;
    bool changed_ = false;
    int reused_ = 0;
};
