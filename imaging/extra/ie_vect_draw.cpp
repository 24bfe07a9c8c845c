// Drawing of the vector layer's objects.
#include "imaging/extra/ie_vect.h"

void TVidurErVect::DrawLayersToBuffer(TIEBitmap& dest, bool drawGadgets, bool drawBackground, const TRect& clip) {
    TVidurErView::DrawLayersToBuffer(dest, drawGadgets, drawBackground, clip);
    if (DrawingSuspended == 0) DrawObjectsToBuffer(dest);
}
void TVidurErVect::DrawObjectsToBuffer(TIEBitmap&) {}
void TVidurErVect::DrawObjects(hobj, bool, TIEBitmap&, bool) {}
bool TVidurErVect::DrawObject(TIEVObjRecord&, hobj, bool, int32_t, TIEBitmap*, bool, bool, TBitmap&) { return false; }
void TVidurErVect::DrawGrips(TIEVObjRecord&, TIECanvas&) {}
void TVidurErVect::DrawPolylineHandles(TIECanvas&) {}
void TVidurErVect::DrawObjectsTo(TIEBitmap&, hobj, bool) {}
void TVidurErVect::DrawMemo(TIEVObjRecord&, TIECanvas&, const TRect&, double, bool) {}
