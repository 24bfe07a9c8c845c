// Functions whose loops do the same arithmetic on every byte of a row, with
// no branch the bytes steer (a filter applied or undone, a row compared
// with itself). A fuzzing build hooks every comparison of the code to steer
// its inputs; in such a loop the hooks learn nothing and cost ten times the
// loop, so a function marked TW_ROW_LOOP goes without them, and is kept out
// of line so that its callers' branches keep theirs.
#pragma once

#if defined(__clang__)
#define TW_ROW_LOOP __attribute__((noinline, no_sanitize("coverage")))
#else
#define TW_ROW_LOOP
#endif
