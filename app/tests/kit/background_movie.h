// A user's own SWF background for tests of the weight: a red rectangle of
// 100 x 80 pixels at 12 frames per second, held for the given frames.
#pragma once

#include <string>

#include "movie/action_script.h"
#include "movie/flash_movie.h"
#include "movie/shapes.h"
#include "movie/sprites.h"

inline void WriteKitBackgroundMovie(const std::string& path, int frames) {
    TFlashMovie movie(0, 0, 100 * 20, 80 * 20, 12, false);
    TFlashShape* shape = movie.AddRectangle(0, 0, 50, 40);
    shape->AddSolidFill(SWFRGBA(255, 0, 0, 255));
    movie.PlaceObject(shape, 1);
    movie.ShowFrame(frames);
    movie.MakeStream();
    movie.SaveToFile(path);
}

// The same rectangle over `frames` frames of a version 8 movie, the first
// with the script `top`, and a clip of one frame with the script `clip`
// placed on it when that is not empty. Returns the compiler's messages
// when a script does not compile, else "".
inline std::string WriteKitScriptedBackgroundMovie(const std::string& path, int frames, const std::string& top,
                                                   const std::string& clip = {}) {
    TFlashMovie movie(0, 0, 100 * 20, 80 * 20, 12, false);
    movie.SetVersion(8);
    TFlashShape* shape = movie.AddRectangle(0, 0, 50, 40);
    shape->AddSolidFill(SWFRGBA(255, 0, 0, 255));
    movie.PlaceObject(shape, 1);
    if (!clip.empty()) {
        TFlashSprite* sprite = movie.AddSprite();
        if (!sprite->GetFrameActions().CompileFromString(clip)) return movie.GetMessages();
        sprite->ShowFrame();
        movie.PlaceObject(sprite, 2);
    }
    if (!top.empty() && !movie.GetFrameActions().CompileFromString(top)) return movie.GetMessages();
    movie.ShowFrame(frames);
    movie.MakeStream();
    movie.SaveToFile(path);
    return {};
}
