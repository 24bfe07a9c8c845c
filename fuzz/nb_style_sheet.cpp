// Style sheets of the navigation bar's explorer-bar look: the bytes as a
// sheet, every selector the views read and the border colour, and the
// whole style set loaded from a module that hands the bytes out.
#include "fuzz/fuzz_input.h"
#include "navbar/nb_resources.h"

namespace {

class TBytesModule : public TkrShellStyleModule {
public:
    explicit TBytesModule(std::string sheet) : sheet_(std::move(sheet)) {}
    std::unique_ptr<TBitmap> LoadBitmap(int) const override { return nullptr; }
    std::optional<std::string> StyleSheet() const override { return sheet_; }

private:
    std::string sheet_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TkrStyleSheetParser parser(text);
    for (const char* selector : {"BODY ", "A ", "A:HOVER ", ".LEARNABOUTCAPTION "}) {
        TCanvasFont font;
        try {
            parser.ApplyFont(font, selector);
        } catch (const Exception&) {
        }
    }
    try {
        parser.GetBorderColor(".LEARNABOUTBOX ");
    } catch (const Exception&) {
    }
    // Loading the set never raises.
    SetShellStyleModule(std::make_shared<TBytesModule>(text));
    AcquireXPExplorerBarResources();
    ReleaseXPExplorerBarResources();
    return 0;
}
