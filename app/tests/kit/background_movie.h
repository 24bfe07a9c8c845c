// A user's own SWF background for tests of the weight: a red rectangle of
// 100 x 80 pixels at 12 frames per second, held for the given frames.
#pragma once

#include <string>

#include "movie/flash_movie.h"
#include "movie/shapes.h"

inline void WriteKitBackgroundMovie(const std::string& path, int frames) {
    TFlashMovie movie(0, 0, 100 * 20, 80 * 20, 12, false);
    TFlashShape* shape = movie.AddRectangle(0, 0, 50, 40);
    shape->AddSolidFill(SWFRGBA(255, 0, 0, 255));
    movie.PlaceObject(shape, 1);
    movie.ShowFrame(frames);
    movie.MakeStream();
    movie.SaveToFile(path);
}
