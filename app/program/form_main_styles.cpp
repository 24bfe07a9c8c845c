// Font styles: the style list on the text-stage editor's "Font" tab and
// the font-style dialog.
#include "app/program/form_main.h"

void TFormMain::BuildFontStyleControls() {}
