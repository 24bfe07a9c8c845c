// Picture stages: the picture editor and the add-picture dialog.
#include "app/program/form_main.h"

void TFormMain::BuildPicturePage() {}

void TFormMain::LoadPictureStageIntoEditor(StageRecord&) {}

void TFormMain::UpdatePictureOption() {}
