/*
 * Holds the interface's lookup function and digit mark in two atomics, which the functions below
 * read on each call to word a sentence or write a number.
 */
#include "app/wording.h"

#include <atomic>
#include <string>

namespace {
// Composing and reading may run off the interface's thread.
std::atomic<TAppWording> gWording{nullptr};
std::atomic<char16_t> gGroupSeparator{0};
}  // namespace

void SetAppWording(TAppWording wording, char16_t groupSeparator) {
    gWording.store(wording);
    gGroupSeparator.store(groupSeparator);
}

WideString AppNumber(int64_t value) {
    const std::string digits = std::to_string(value);
    const char16_t mark = gGroupSeparator.load();
    WideString text;
    const size_t first = digits[0] == '-' ? 1 : 0;
    for (size_t i = 0; i < digits.size(); ++i) {
        // Counts the digits still to come: 1234567 gets marks before 2 and 5. In -123456 six
        // remain at the first digit, but it follows the sign, so no mark goes there.
        if (mark != 0 && i > first && (digits.size() - i) % 3 == 0) text += mark;
        text += static_cast<char16_t>(digits[i]);
    }
    return text;
}

WideString AppText(const WideString& english, std::initializer_list<WideString> values) {
    const TAppWording wording = gWording.load();
    WideString text = wording != nullptr ? wording(english) : english;
    size_t from = 0;
    for (const WideString& value : values) {
        const size_t at = text.find(u"%s", from);
        if (at == WideString::npos) break;
        text.replace(at, 2, value);
        // Goes on behind the value, so a "%s" inside a file name is left alone.
        from = at + value.size();
    }
    return text;
}
