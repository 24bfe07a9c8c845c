// Fonts taken from outside movies: the input as an SWF file whose first
// DefineFont2 gives the glyphs, or as a bare DefineFont2 body (what the
// font loader takes from a file that is no SWF file); the glyphs found are
// measured and the font written into a movie.
#include "fuzz/fuzz_input.h"
#include "movie/fonts.h"
#include "movie/flash_movie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    for (bool named : {false, true}) {
        try {
            TFlashMovie movie(0, 0, 100, 100, 12, true);
            TFlashFont font(&movie);
            // A named font takes only the font of that name from a file.
            if (named) font.Name = "Arial";
            TMemoryStream in(InputBytes(data, size));
            font.LoadFromSWFStream(in);
            volatile int32_t sink = font.GetTextExtent(u"AVa\u00e9").cx + font.IsWideCodes();
            (void)sink;
            TMemoryStream out;
            TBitsEngine be(out);
            font.WriteTag(be);
        } catch (const Exception&) {
        }
    }
    return 0;
}
