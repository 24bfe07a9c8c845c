// Formatted memo text from the clipboard's private format: read, pasted
// into the memo editor and laid out in a small box; every character read
// must arrive in the text with a format of its own.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "imaging/extra/ie_text_control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    const std::vector<uint8_t> bytes = InputBytes(data, size);
    const std::string block(bytes.begin(), bytes.end());
    const auto characters = IEReadMemoClipboard(block);
    TIETextControl memo(nullptr);
    memo.LoadText(u"");
    for (const auto& [ch, format] : characters) {
        memo.CurrentFormat() = format;
        memo.InsertChar(static_cast<unsigned char>(ch));
    }
    if (memo.Length() != static_cast<int32_t>(characters.size())) std::abort();
    if (memo.Memo().CharFormats.size() != characters.size()) std::abort();
    for (int32_t f : memo.Memo().CharFormats)
        if (f < 0 || f >= static_cast<int32_t>(memo.Memo().Formats.size())) std::abort();
    TBitmap target;
    target.SetPixelFormat(TPixelFormat::pf24bit);
    target.SetSize(80, 60);
    TCanvas canvas(target);
    memo.LayoutAndDraw(canvas, 0, 0, 80, 60);
    memo.CompactFormats();
    return 0;
}
