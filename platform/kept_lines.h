// What the files a start keeps in the user's cache for the next share
// (the font look-ups, the template checks): lines of tab-separated fields,
// each ending with a line feed, and the file written whole or not at all.
#pragma once

#include <charconv>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Whether a field can hold text: it holds no tab and no line break.
bool KeptFieldWritable(std::string_view text);
// An absolute path a field can hold.
bool KeptAbsolutePath(std::string_view path);
// The tab-separated fields of a line (one, empty, for an empty line).
std::vector<std::string_view> KeptFields(std::string_view line);
// Reads a kept text: its first line is header, and each line after it is
// handed to line as its fields, until line says it does not read. False
// when a line does not (or one is not whole, ending with a line feed, or
// holds a carriage return), when the header is another, and when the
// reading asks for more memory than the text's bytes back: the work runs
// under their work budget.
bool ReadKeptLines(std::string_view text, std::string_view header,
                   const std::function<bool(const std::vector<std::string_view>& fields)>& line);

// A whole field as a number within [least, most].
template <class T>
bool KeptNumber(std::string_view text, T& value, T least, T most) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= least && value <= most;
}

// Writes text as file (its folders made as needed) beside it and renamed
// over, so that another start reads the old file whole or the new one
// whole. False when it could not be written.
bool WriteKeptFile(const std::string& file, const std::string& text);
