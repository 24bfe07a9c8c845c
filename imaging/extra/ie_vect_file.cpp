// The object stream ("IEV"): writing and reading the vector layer.
#include "imaging/extra/ie_vect.h"

bool IEVIsObjectStream(TStream&) { return false; }
void TVidurErVect::SaveToStreamIEV(TStream&) {}
bool TVidurErVect::LoadObjectsIEV(TStream&) { return false; }
