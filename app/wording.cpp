#include "app/wording.h"

#include <atomic>

namespace {
// Composing and reading may run off the interface's thread.
std::atomic<TAppWording> gWording{nullptr};
}  // namespace

void SetAppWording(TAppWording wording) { gWording.store(wording); }

WideString AppText(const WideString& english, std::initializer_list<WideString> values) {
    const TAppWording wording = gWording.load();
    WideString text = wording != nullptr ? wording(english) : english;
    size_t from = 0;
    for (const WideString& value : values) {
        const size_t at = text.find(u"%s", from);
        if (at == WideString::npos) break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}
