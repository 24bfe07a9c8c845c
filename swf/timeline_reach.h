// Whether a movie's scripts reach above it when another movie plays it as
// a sprite: there its top timeline is a clip of the host's, and what the
// scripts name as _root, _levelN, the slash root or the _parent of its top
// is the host's own timeline, which they can stop, start or send anywhere.
#pragma once

#include "swf/reader.h"

// True when a script of the movie (the frame scripts of its top timeline
// and of every sprite, init scripts, button and clip-event actions) moves a
// timeline above the movie's top one, or keeps it where it can no longer
// be followed. Above the top is a path from _root, _levelN or the slash
// root ("/"), or a chain of _parent (or a "../" path) that climbs higher
// than where the script runs. Moving it is calling one of its methods that
// start, stop, send or replace a timeline, a tellTarget or with on it, a
// frame given as "path:frame" in it, or loading a movie into a level or
// _root; keeping it is putting it in a variable, a member or a register.
// Reading its properties or calling its other functions leaves it be.
// Where a script runs is taken at its least deep: the top timeline, its
// buttons and init scripts at the top, a sprite's frames one below it, a
// clip's events one below the timeline that places it. Names a script
// builds as it runs (eval, sums of texts) are not followed. The movie's
// tags are parsed anew, with their actions.
bool ScriptsReachAboveMovie(TSWFStreamReader& movie);
