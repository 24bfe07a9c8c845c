// An object stream as the vector layer opens it: read (any version),
// written back and read again (a stream that was accepted once must be
// accepted again after writing), and drawn over a small picture.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "imaging/extra/ie_vect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    TVidurErVect layer;
    bool loaded = false;
    try {
        TMemoryStream in(InputBytes(data, size));
        loaded = layer.LoadObjectsIEV(in);
    } catch (const Exception&) {
    }
    if (!loaded) return 0;
    double distance = 0;
    layer.FindObjectAt(10, 10, false, distance);
    TMemoryStream saved;
    layer.SaveToStreamIEV(saved);
    saved.SetPosition(0);
    TVidurErVect again;
    try {
        if (!again.LoadObjectsIEV(saved)) std::abort();
    } catch (const Exception&) {
        std::abort();  // what the layer writes it reads
    }
    if (again.ObjectsCount() != layer.ObjectsCount()) std::abort();
    // Drawn within the unit, the objects charge the budget of the input's
    // bytes, as a load that draws them does: past it the drawing is
    // refused, and the unit ends there.
    TIEBitmap picture(64, 48, ie24RGB);
    picture.Fill(0xFFFFFF);
    try {
        layer.DrawObjectsTo(picture);
    } catch (const EWorkBudget&) {
    }
    return 0;
}
