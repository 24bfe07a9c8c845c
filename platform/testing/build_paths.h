// Where a test or benchmark binary finds its build tree, its checkout and
// the shared test data. The binaries learn these at run time, from where
// they themselves lie, instead of having them written into their objects:
// an object compiled in one clone of the project then serves any other, and
// the compiler cache keeps working when a checkout moves.
//
// The build adds this header to every test and benchmark source, and
// defines the folders those sources use (TW_FIXTURE_DIR, TW_PROGRAM_DIR, ...)
// as calls of these functions with a path relative to their root.
#pragma once

// The path below the build tree (the folder holding CMakeCache.txt above
// the running binary), below the checkout that tree was configured from, or
// below the shared test data beside that checkout. An empty `relative`
// gives the root itself. The text lives as long as the process.
const char* TwBuildPath(const char* relative);
const char* TwSourcePath(const char* relative);
const char* TwSharedPath(const char* relative);
