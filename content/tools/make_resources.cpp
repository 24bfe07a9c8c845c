// Makes the clip art of the clip-art browser, from code, into the folder
// named on the command line (the program folder's "resources/"): one
// sub-folder a category. The pictures come from the drawn clip art (the
// folder make_clipart filled, named second); the animations are small SWF
// movies built with the movie builder.
//
// The output is the same on every run.
//
//   make_resources <resources folder> <clip-art folder>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "movie/flash_movie.h"
#include "movie/shapes.h"
#include "movie/sprites.h"
#include "swf/styles.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

TSWFRGBAValue Rgb(uint32_t rgb, uint8_t alpha = 255) {
    return SWFRGBA(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), alpha);
}

// A movie of size x size pixels, frames frames at fps; draw adds frame i.
void SaveMovie(const fs::path& path, int size, int frames, float fps, uint32_t background,
               const std::function<void(TFlashMovie&, int)>& frame) {
    TFlashMovie movie(0, 0, size * 20, size * 20, fps, false);
    movie.SetVersion(8);
    movie.SetSystemCoord(true);
    movie.SetCompressed(true);
    TSWFRGB& bg = movie.GetBackgroundColor();
    bg.R = uint8_t(background >> 16);
    bg.G = uint8_t(background >> 8);
    bg.B = uint8_t(background);
    movie.BackgroundColorSet = true;
    for (int i = 0; i < frames; ++i) {
        frame(movie, i);
        movie.ShowFrame();
    }
    movie.MakeStream();
    const std::string partial = path.string() + ".part";
    movie.SaveToFile(partial);
    fs::rename(partial, path);
}

// A ball that falls, squashes on the floor and rises again.
void BouncingBall(const fs::path& path) {
    constexpr int kSize = 200, kFrames = 24;
    TFlashShape* floor = nullptr;
    TFlashShape* ball = nullptr;
    SaveMovie(path, kSize, kFrames, 24, 0xEAF4FF, [&](TFlashMovie& movie, int i) {
        if (i == 0) {
            floor = movie.AddRectangle(0, 170, kSize, kSize);
            floor->AddSolidFill(Rgb(0x6AA84F));
            movie.PlaceObject(floor, 1);
            ball = movie.AddEllipse(-30, -30, 30, 30);
            ball->AddRadialGradient(Rgb(0xFFD27F), Rgb(0xE0441A), 35, 35);
        }
        const double t = double(i) / kFrames;
        const double height = std::abs(std::cos(kPi * t));  // 1 at the top, 0 on the floor
        const double squash = height < 0.15 ? 1 - (0.15 - height) * 2 : 1.0;
        TFlashPlaceObject* placed = i == 0 ? movie.PlaceObject(ball, 2) : movie.PlaceDepth(2);
        placed->SetScale(float(2 - squash), float(squash));
        placed->SetTranslate(kSize / 2, int32_t(std::lround(140 - 100 * height + 30 * (1 - squash))));
    });
}

// Rings that grow from the middle and fade, one after another.
void Ripples(const fs::path& path) {
    constexpr int kSize = 200, kFrames = 30, kRings = 3;
    std::vector<TFlashShape*> rings;
    SaveMovie(path, kSize, kFrames, 24, 0x10243F, [&](TFlashMovie& movie, int i) {
        if (i == 0) {
            for (int r = 0; r < kRings; ++r) {
                TFlashShape* ring = movie.AddEllipse(-50, -50, 50, 50);
                ring->AddLineStyle(6, Rgb(0x7FD3FF));
                rings.push_back(ring);
            }
        }
        for (int r = 0; r < kRings; ++r) {
            const double phase = std::fmod(double(i) / kFrames + double(r) / kRings, 1.0);
            const auto depth = uint16_t(1 + r);
            TFlashPlaceObject* placed = i == 0 ? movie.PlaceObject(rings[size_t(r)], depth) : movie.PlaceDepth(depth);
            const float scale = float(0.1 + 0.9 * phase);
            placed->SetScale(scale, scale);
            placed->SetTranslate(kSize / 2, kSize / 2);
        }
    });
}

// A sun that rises over a gradient sky.
void Sunrise(const fs::path& path) {
    constexpr int kSize = 200, kFrames = 36;
    TFlashShape* sun = nullptr;
    SaveMovie(path, kSize, kFrames, 24, 0x1B2A49, [&](TFlashMovie& movie, int i) {
        if (i == 0) {
            TFlashShape* sky = movie.AddRectangle(0, 0, kSize, kSize);
            sky->AddLinearGradient(Rgb(0x2B4C7E), Rgb(0xFFB36B), 90);
            movie.PlaceObject(sky, 1);
            sun = movie.AddEllipse(-35, -35, 35, 35);
            sun->AddRadialGradient(Rgb(0xFFF6C2), Rgb(0xFF9F1C));
            TFlashShape* hill = movie.AddEllipse(-60, 150, 260, 320);
            hill->AddSolidFill(Rgb(0x2E6B3A));
            movie.PlaceObject(hill, 3);
        }
        TFlashPlaceObject* placed = i == 0 ? movie.PlaceObject(sun, 2) : movie.PlaceDepth(2);
        placed->SetTranslate(kSize / 2, int32_t(std::lround(165 - 105.0 * i / (kFrames - 1))));
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_resources <resources folder> <clip-art folder>\n");
        return 2;
    }
    try {
        const fs::path resources = argv[1], clipart = argv[2];
        struct TCopy {
            const char* Category;
            const char* File;
        };
        const std::vector<TCopy> pictures = {
            {"Celebration", "Balloon.png"}, {"Celebration", "Gift.png"}, {"Celebration", "Heart.png"},
            {"Celebration", "Star.png"},    {"Nature", "Landscape.jpg"}, {"Nature", "Sun.png"},
        };
        for (const TCopy& copy : pictures) {
            fs::create_directories(resources / copy.Category);
            fs::copy_file(clipart / copy.File, resources / copy.Category / copy.File,
                          fs::copy_options::overwrite_existing);
        }
        fs::create_directories(resources / "Animations");
        BouncingBall(resources / "Animations" / "Bouncing Ball.swf");
        Ripples(resources / "Animations" / "Ripples.swf");
        Sunrise(resources / "Animations" / "Sunrise.swf");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_resources: %s\n", error.what());
        return 1;
    }
    return 0;
}
