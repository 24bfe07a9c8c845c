// The movie composer: the single road from a project to an SWF 8 movie.
// The preview, publishing and the GIF and AVI export all take it.
//
// Timeline of the movie (depths count up from 1, one per placement; the
// border alone stands at 999):
//   preloader frame    (preloader on) its background rectangle and sprite
//   start frame        loop counter, background sound, Play
//   loop-start frame   label "loopstart": background shape, pictures,
//                      border, fonts, background effects, click area and
//                      static stages
//   stage frames       the other stages, timed or one by one
//   end frame          counts the loops down and goes back to "loopstart",
//                      or stops and opens the close address
//
// The templates see the main timeline's variables g_loopcount,
// g_soundloopcount, moviesound and g_effectcount (the stages still running:
// each stage counts it down and resumes the main timeline) and the FlashVar
// clickTAG as _root.clickTAG. Fonts are exported under their styles' names
// and carry exactly the characters the text stages write in them.
//
// Nothing is written until the whole movie is built: a template, picture,
// sound or XML error raises with its message and leaves any file at the
// output path as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/project.h"

class TFlashMovie;

struct TComposeOptions {
    // An FSCommand sent each time the movie reaches its end frame, before
    // its end script; empty for none. Frame capture watches for it, since
    // the player cannot be asked which frame it shows.
    std::string EndFrameCommand;
    // Told what is being built: a short text and a percentage.
    std::function<void(const std::string& step, int percent)> OnProgress;
    // Told, one sentence at a time, what the movie will lack of what the
    // project asks for (the snapshot's own warnings first); the movie is
    // made all the same.
    std::function<void(const WideString& warning)> OnWarning;
    // Told the file of each font face the movie's fonts are read from as it
    // is opened: once a face, however many styles name it.
    std::function<void(const std::string& file)> OnFontOpened;
};

// The FSCommand the capture composition names as its end-frame marker.
inline const std::string kEndFrameCommand = "TamblewickEndFrame";

// Why the composer cannot make the project's movie at its size, "" when it
// can: a picture stretched to cover the movie (a background picture or
// picture stage stretched, a template's picture) is a bitmap of the movie's
// size, and a movie's bitmap has a cap. Composing checks it before any
// work; the project reader says it when a project is opened.
std::string MovieSizeFault(const ProjectRecord& project);

// The composed movie, its body made. Memory that runs out is said as such,
// in the interface's language.
std::unique_ptr<TFlashMovie> ComposeProjectMovie(const ProjectRecord& project, const TComposeOptions& options = {});
// The composed movie as the bytes of an SWF file.
std::vector<uint8_t> ComposeMovieBytes(const ProjectRecord& project, const TComposeOptions& options = {});
// Composes and writes the movie to path, replacing the file only once the
// movie is complete; a path that names a file the project names or is
// kept in (ProjectKeptFiles) is refused first (ENameClash).
void ComposeMovie(const ProjectRecord& project, const WideString& path, const TComposeOptions& options = {});
// The same from the project state, through its snapshot.
void ComposeMovie(const TProjectState& state, const WideString& path, const TComposeOptions& options = {});

// The frames after which the project's movie shows the same picture for
// good and wants nothing more of its player (no sound, no mouse, no
// address to open), or 0 when it keeps changing or listening. The start
// frame shows the background alone and "loopstart" the rest; its end frame
// only goes back there. Anything that moves or waits for the user (a
// preloader, a sound, a background effect, a stage, an embedded movie, the
// click area, an address opened at the end) makes it 0. A live player may
// stop ticking once that picture is drawn.
int ComposedMovieStillAfter(const ProjectRecord& project);

// The background movies of the project (their places in Pictures, from 0)
// whose scripts reach the composed movie's own main timeline
// (ScriptsReachAboveMovie): they can stop it, start it or send it to any
// frame, so how long it runs is known only once it is played. A movie that
// cannot be read is not listed: composing says what is wrong with it.
std::vector<size_t> TimelineDrivingMovies(const ProjectRecord& project);

// The frames of the movie's own rate for which the composed movie holds
// its main timeline on a frame that stops it, at the least: its last frame
// comes that many frames after the timeline's own. The preloader holds it
// for the frames its template says it is shown at least
// (PreloaderHeldFrames); the stages as the movie places them: one by one,
// each on its own frame for its delay, stay and its template's entrance
// and exit (StageEffectFrames); timed, on the frame of the stage placed
// last until the one that ends last has ended. Infinite when a stage stays
// for good; stages the movie leaves out (a picture that is missing) and
// static ones, which never end, hold nothing.
double MovieHeldFrames(const ProjectRecord& project);

// The frames of the composed movie's main timeline (the count its header
// states), known before it is composed: the preloader's, the start frame,
// "loopstart", the stages' and the end frame. One by one, each stage placed
// takes a frame, and a stage that removes those before it the twenty of
// their fade once one was placed; timed, the stages take the frames up to
// and including the one the stage placed last enters on. Stages the movie
// leaves out take none.
int64_t ComposedMovieFrames(const ProjectRecord& project);
