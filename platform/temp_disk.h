// What the program holds on temporary disk: the files it makes for itself
// (stores of pictures, pictures kept outside memory) and deletes when they
// close. Counted by their sizes as set, so that a harness can judge what a
// piece of work wrote beside what it held in memory.
#pragma once

#include <cstdint>

// The bytes the process's temporary files hold now, and the most they held
// since the peak was last reset.
int64_t TempDiskHeld();
int64_t TempDiskPeak();
// Starts a new peak from what is held now.
void ResetTempDiskPeak();
// A temporary file changed size by delta bytes (negative: it shrank or
// closed).
void NoteTempDiskChange(int64_t delta);
