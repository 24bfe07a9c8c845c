// Windows and enhanced metafiles: read (a Windows metafile converted into an
// enhanced one) and rasterised by the input/output component, with alpha.
#include "fuzz/fuzz_input.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/wmf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    try {
        TMetafile metafile;
        metafile.LoadFromBytes(InputBytes(data, size));
        // The picture at its own size, up to the import's own limit; then
        // at a size asked for.
        TVidurErIO io;
        io.ImportMetafile(metafile, -1, -1, true);
        io.ImportMetafile(metafile, 48, 48, true);
    } catch (const Exception&) {
    }
    return 0;
}
