/*
 * Reads and writes small tab-separated text files. Reading checks the header line, then splits
 * every later line into fields and hands them to the caller's function, which may refuse the text.
 * Writing goes to a temporary file that is renamed over the target once it is complete.
 */
#include "platform/kept_lines.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/work_budget.h"

bool KeptFieldWritable(std::string_view text) { return text.find_first_of("\t\n\r") == std::string_view::npos; }

bool KeptAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/' && KeptFieldWritable(path); }

std::vector<std::string_view> KeptFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t tab = line.find('\t');
        // With no tab left, substr up to npos takes the rest, so a line ending in a tab gives an
        // empty last field.
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

bool ReadKeptLines(std::string_view text, std::string_view header,
                   const std::function<bool(const std::vector<std::string_view>& fields)>& line) {
    try {
        const TWorkBudgetScope budget(std::string(), static_cast<int64_t>(text.size()));
        bool first = true;
        while (!text.empty()) {
            const size_t end = text.find('\n');
            if (end == std::string_view::npos) return false;
            const std::string_view taken = text.substr(0, end);
            text.remove_prefix(end + 1);
            if (taken.find('\r') != std::string_view::npos) return false;
            if (std::exchange(first, false) ? taken != header : !line(KeptFields(taken))) return false;
        }
        // An empty text never reached the header check, so first is still true and the text does
        // not read.
        return !first;
    } catch (const EWorkBudget&) {
        return false;
    }
}

bool WriteKeptFile(const std::string& file, const std::string& text) {
    std::error_code error;
    const std::filesystem::path target(file);
    std::filesystem::create_directories(target.parent_path(), error);
    // In the target's own folder, so that the rename stays within one file system; the process id
    // keeps two starts off each other's file.
    const std::filesystem::path written = target.string() + ".new-" + std::to_string(getpid());
    {
        std::ofstream stream(written, std::ios::binary | std::ios::trunc);
        stream << text;
        // Closing flushes, so a full disk shows in the stream's state before the rename.
        stream.close();
        if (!stream) {
            std::filesystem::remove(written, error);
            return false;
        }
    }
    std::filesystem::rename(written, target, error);
    if (!error) return true;
    // Not through error, which the removal clears.
    std::error_code removal;
    std::filesystem::remove(written, removal);
    return false;
}
