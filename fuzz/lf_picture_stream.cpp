// Picture data of the interface library: the bytes as a bitmap's stream
// form, as the run-length coding alone, and as a PNG picture's stream; what
// was read is drawn and written back. Drawing and writing cost every pixel
// again at the sanitizers' pace: a PNG picture is drawn and written when it
// is worth writing back (fuzz_input.h; its logic is the same at any size,
// large pictures are the tests' part), and read whatever its size.
#include "fuzz/fuzz_input.h"
#include "navbar/kr_gdiplus.h"
#include "navbar/lf_graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    try {
        DecompressBitmapData(data, size);
    } catch (const Exception&) {
    }
    try {
        TMemoryStream in(InputBytes(data, size));
        TlfCustomBitmap bitmap;
        bitmap.ReadData(in);
        bitmap.Rotate(1);
        TMemoryStream out;
        bitmap.CompressData = true;
        bitmap.WriteData(out);
    } catch (const Exception&) {
    }
    try {
        TMemoryStream in(InputBytes(data, size));
        TkrPNGImage picture;
        picture.LoadFromStream(in);
        if (!picture.Empty() && WorthWritingBack(picture.Width(), picture.Height())) {
            TBitmap target;
            target.SetPixelFormat(TPixelFormat::pf24bit);
            target.SetSize(32, 32);
            TCanvas canvas(target);
            picture.Draw(canvas, TRect{0, 0, 32, 32});
            TMemoryStream out;
            picture.SaveToStream(out);
        }
    } catch (const Exception&) {
    }
    return 0;
}
