// The font look-ups a start kept for the next, as the next start reads
// them from the user's cache: whatever the bytes, what is read is either
// nothing or what writes back to the same text.
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "platform/kept_font_matches.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TKeptFontMatches kept;
    if (!ReadKeptFontMatches(text, kept)) {
        if (!(kept == TKeptFontMatches{})) std::abort();
        return 0;
    }
    TKeptFontMatches again;
    if (!ReadKeptFontMatches(WriteKeptFontMatches(kept), again) || !(again == kept)) std::abort();
    return 0;
}
