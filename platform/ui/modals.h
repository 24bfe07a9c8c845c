// How many modal windows (message boxes, modal forms, the file, colour and
// font dialogs) have opened, each counted by what opens it; and whether one
// opened since the mouse button last went down, as the platform delivers
// the press, before the press moves the keyboard. A handler of the press
// learns so that the control the keyboard left answered it with one (a text
// it refuses), which the user met in place of the rest of the gesture:
// the button came up on the box.
#pragma once

#include <cstdint>

uint64_t ModalsOpened();
void ModalOpening();
// Said by the platform as a press arrives, before anything handles it.
void PressBegins();
// False while no press was said.
bool ModalOpenedDuringPress();
