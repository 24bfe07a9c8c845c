// Reads arbitrary bytes as a GIF; what loads is rendered (plain and dithered
// onto the web palette), written back and read again.
// Rendering and writing cost every pixel several times over at the
// sanitizers' pace: they run on files of at most kWorkedPixels, which
// covers their logic (masks, palettes, codes); large valid pictures are
// the tests' part. The load itself runs on every input.
// Only GIFException and the refusal of the unit's work budget (which any
// allocation may raise) are expected outcomes: anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "pictures/gif_image.h"

constexpr int64_t kWorkedPixels = int64_t{1} << 22;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    TGIFImage gif;
    int warnings = 0;
    gif.OnGIFWarning = [&warnings](TGIFImage&, int, const std::string&) { ++warnings; };
    TMemoryStream input(std::vector<uint8_t>(data, data + size));
    try {
        gif.LoadFromStream(input);
    } catch (const GIFException&) {
        return 0;
    } catch (const EWorkBudget&) {
        return 0;
    }
    int64_t pixels = 0;
    for (int i = 0; i < gif.Count(); ++i)
        pixels += int64_t{gif.GetSubImage(i).Width()} * gif.GetSubImage(i).Height();
    if (pixels > kWorkedPixels) return 0;
    for (const uint16_t options : {uint16_t{poTransparent}, uint16_t{poTransparent | poDither}}) {
        gif.PaintOptions = options;
        gif.DropRendered();
        for (int i = 0; i < gif.Count(); ++i) {
            TGIFSubImage& frame = gif.GetSubImage(i);
            if (frame.RenderBitmap() && !frame.RenderMask().empty() && frame.RenderMask().size() != frame.IndexData().size())
                __builtin_trap();
        }
    }
    for (int method : {cmLZW, cmRLE}) {
        gif.CompressionMethod = method;
        TMemoryStream output;
        try {
            gif.SaveToStream(output);
        } catch (const GIFException&) {
            continue;
        } catch (const EWorkBudget&) {
            continue;
        }
        TGIFImage again;
        again.OnGIFWarning = gif.OnGIFWarning;
        output.SetPosition(0);
        try {
            again.LoadFromStream(output);
        } catch (const GIFException&) {
        } catch (const EWorkBudget&) {
        }
    }
    return 0;
}
