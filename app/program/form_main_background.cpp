// The "Background" and "Effect" pages.
#include "app/program/form_main.h"

void TFormMain::BuildBackgroundPages() {}

void TFormMain::BackgroundFromState() {}

void TFormMain::BackgroundToState() {}
