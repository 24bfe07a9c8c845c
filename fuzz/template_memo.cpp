// The template checks a start kept for the next, as the next start reads
// them from the user's cache: whatever the bytes, what is read is either
// nothing or what writes back to the same text.
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/template_memo.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TTemplateMemoText memo;
    if (!ReadTemplateMemo(text, memo)) {
        if (!(memo == TTemplateMemoText{})) std::abort();
        return 0;
    }
    TTemplateMemoText again;
    if (!ReadTemplateMemo(WriteTemplateMemo(memo), again) || !(again == memo)) std::abort();
    return 0;
}
