// The multi-image view's frames of a file: the input as a GIF, TIFF, DCX,
// DICOM or icon file (by its first bytes), its frames counted and listed as
// entries (no more than the file can hold),
// each loaded through the file's own loader (all of them spending the
// unit's one budget, as the frames of a file share its budget in the view),
// and the pictures saved by the multi-image component as a many-page TIFF
// file and read back.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "imaging/core/ie_mview.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/ie_vidurer_mio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    if (size < 4) return 0;
    const char* extension = ".ico";
    if (data[0] == 'G') extension = ".gif";
    else if (data[0] == 'I' || data[0] == 'M') extension = ".tif";
    else if (data[0] == 0xB1) extension = ".dcx";
    else if (data[0] == 0x02 || data[0] == 0x08 || data[0] == 0x28 || (size > 132 && std::memcmp(data + 128, "DICM", 4) == 0))
        extension = ".dcm";
    const std::string file = InputFile(data, size, extension);
    const std::string saved = file + ".pages.tif";
    try {
        IEInitIOUnit();
        TVidurErMView view(nullptr);
        view.ThreadPoolSize = 0;
        view.FillWithFrames(file);
        // Every frame counted takes a byte of the file at least, or of what
        // a deflated data set inflates to (deflate gives at most 1032 bytes
        // a byte), whose frames are counted without inflating them.
        const bool deflated = std::string_view(reinterpret_cast<const char*>(data), size)
                                  .find("1.2.840.10008.1.2.1.99") != std::string_view::npos;
        if (static_cast<size_t>(view.EntryCount()) > (deflated ? size * 1032 : size)) std::abort();
        while (view.EntryCount() > 4) view.DeleteEntry(view.EntryCount() - 1);
        for (int32_t i = 0; i < view.EntryCount(); ++i) view.LoadEntryNow(i);
        auto* mio = dynamic_cast<TVidurErMIO*>(view.GetMIO());
        if (mio && view.EntryCount() > 0) {
            mio->SaveToFile(saved);
            if (!mio->AbortFlag) mio->LoadFromFile(saved);
        }
    } catch (const Exception&) {
    }
    return 0;
}
