// The glyphs a start kept for the next, as the next start reads them from
// the user's cache: whatever the bytes, what is read is either nothing or
// what writes back to the same bytes.
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "platform/kept_glyphs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TKeptGlyphs kept;
    if (!ReadKeptGlyphs(bytes, kept)) {
        if (!(kept == TKeptGlyphs{})) std::abort();
        return 0;
    }
    if (WriteKeptGlyphs(kept) != bytes) std::abort();
    return 0;
}
