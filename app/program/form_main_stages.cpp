// The "Text and image" page: the stage list, text stages and their
// formatted text, and the text-stage editor.
#include "app/program/form_main.h"

void TFormMain::BuildStagePages() {}

void TFormMain::StagesFromState() {}

void TFormMain::StagesToState() {}
