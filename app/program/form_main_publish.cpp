// Publishing: the publish-options dialog, the capture dialog and the
// update check.
#include "app/program/form_main.h"

void TFormMain::BuildPublishDialogs() {}
