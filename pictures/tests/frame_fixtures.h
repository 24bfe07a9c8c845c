// Captured movie frames made in code, alike on every machine: the export
// writers' tests and benchmarks feed them to the GIF and AVI encoders. Only
// integer arithmetic, so the pixels never depend on the compiler.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pictures/color_reduction.h"

namespace frame_fixtures {

// Pixel (x, y) of a 24-bit or 32-bit bitmap.
inline void Put(TBitmap& bitmap, int x, int y, TGIFColor c) {
    const int step = bitmap.PixelFormat() == TPixelFormat::pf24bit ? 3 : 4;
    uint8_t* p = bitmap.ScanLine(y) + x * step;
    p[0] = c.Blue;
    p[1] = c.Green;
    p[2] = c.Red;
    if (step == 4) p[3] = 255;
}

inline uint8_t Mix(int from, int to, int weight, int total) {
    return static_cast<uint8_t>(from + (to - from) * weight / total);
}
// The same in 16ths of a channel step.
inline int Mix16(int from, int to, int weight, int total) { return from * 16 + (to - from) * 16 * weight / total; }

// A banner frame: a slanted three-stop gradient with four soft circles (a
// radial fade from a strong colour to faint white) that move with the frame
// number.
inline TBitmap GradientFrame(int width, int height, int frame, TPixelFormat format = TPixelFormat::pf24bit) {
    TBitmap bitmap = MakeBitmap(width, height, format);
    const TGIFColor stops[3] = {{0x10, 0x30, 0x70}, {0x90, 0xC0, 0xF0}, {0xF0, 0xE0, 0x90}};
    const TGIFColor centres[4] = {{0xE0, 0x50, 0x30}, {0x40, 0xC0, 0x20}, {0x20, 0x40, 0xE0}, {0xF0, 0xA0, 0x10}};
    const int span = width + height / 2;
    const int radius = width / 10 + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int t = (x + y / 2) * 512 / span;  // 0..511 along the slant
            const TGIFColor& a = stops[t < 256 ? 0 : 1];
            const TGIFColor& b = stops[t < 256 ? 1 : 2];
            const int w = t & 255;
            TGIFColor c{Mix(a.Red, b.Red, w, 256), Mix(a.Green, b.Green, w, 256), Mix(a.Blue, b.Blue, w, 256)};
            for (int k = 0; k < 4; ++k) {
                const int cx = (frame * (3 + k) + 150 * k) % (width - 2 * radius) + radius;
                const int cy = (frame * (2 + k) + 90 * k) % (height - 2 * radius) + radius;
                const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d2 >= radius * radius) continue;
                // The circle's colour fades to white and its opacity from
                // 230 to 40 towards the rim.
                const int r2 = radius * radius;
                const TGIFColor& s = centres[k];
                const TGIFColor tint{Mix(s.Red, 255, d2, r2), Mix(s.Green, 255, d2, r2), Mix(s.Blue, 255, d2, r2)};
                const int alpha = 230 - 190 * d2 / r2;
                c = {Mix(c.Red, tint.Red, alpha, 255), Mix(c.Green, tint.Green, alpha, 255),
                     Mix(c.Blue, tint.Blue, alpha, 255)};
            }
            Put(bitmap, x, y, c);
        }
    return bitmap;
}

// A frame of the shipped background "Gradient Sweep" at its defaults: two
// blues in soft bands across the whole frame at 30 degrees, sweeping by a
// 96th of their period each frame, under a white streak of 35 % at its
// middle that crosses in the first half of each period, dithered to bytes
// as the player's renderer dithers gradients. Every frame's every pixel
// differs from the last frame's, and most from their neighbours.
inline TBitmap SweepFrame(int width, int height, int frame) {
    TBitmap bitmap = MakeBitmap(width, height, TPixelFormat::pf24bit);
    const TGIFColor colors[2] = {{0x0B, 0x1F, 0x4D}, {0x2E, 0x8B, 0xC0}};
    const int stops[5] = {0, 64, 128, 191, 255};
    constexpr int kCycle = 96;
    int diagonal = 0;  // ceil of the diagonal's length, plus 2
    while (diagonal * diagonal < width * width + height * height) ++diagonal;
    diagonal += 2;
    const int phase = frame % kCycle;
    const int bandCentre = diagonal / 2 - diagonal * phase / kCycle, bandLength = 2 * diagonal;
    const int streakWidth = diagonal / 3;
    const int streakStart = -diagonal / 2 - streakWidth + (diagonal + streakWidth) * std::min(kCycle, 2 * phase) / kCycle;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Distance from the centre along the sweep (cos 30 and sin 30
            // in 1024ths), in 1024ths of a pixel.
            const int along = (2 * x - width) * 887 / 2 + (2 * y - height) * 512 / 2;
            int t = (along - (bandCentre - bandLength / 2) * 1024) * 255 / (bandLength * 1024);
            t = std::clamp(t, 0, 255);
            int stop = 0;
            while (stop < 3 && t > stops[stop + 1]) ++stop;
            const TGIFColor& a = colors[stop % 2];
            const TGIFColor& b = colors[(stop + 1) % 2];
            const int w = t - stops[stop], span = stops[stop + 1] - stops[stop];
            // Channels in 16ths, as the renderer computes a gradient before
            // it dithers it to bytes.
            int c[3] = {Mix16(a.Red, b.Red, w, span), Mix16(a.Green, b.Green, w, span), Mix16(a.Blue, b.Blue, w, span)};
            const int into = along - streakStart * 1024;
            if (phase * 2 < kCycle && into >= 0 && into < streakWidth * 1024) {
                const int s = into / 4 * 255 / (streakWidth * 256);  // 0..255 across the streak
                const int alpha = s < 128 ? 35 * s / 128 : 35 * (255 - s) / 127;  // percent
                for (int& channel : c) channel += (255 * 16 - channel) * alpha / 100;
            }
            // The renderer's ordered dither of gradients: a 4 x 4 threshold
            // pattern under the fractions, so neighbours differ by one.
            static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
            const int threshold = kBayer[y & 3][x & 3];
            auto byte = [threshold](int sixteenths) { return static_cast<uint8_t>(std::min(255, (sixteenths + threshold) >> 4)); };
            Put(bitmap, x, y, {byte(c[0]), byte(c[1]), byte(c[2])});
        }
    return bitmap;
}

// A photograph's kind of content: smooth shading under grain, so that
// nearly every pixel differs from its neighbours.
inline TBitmap NoisyFrame(int width, int height, uint32_t seed) {
    TBitmap bitmap = MakeBitmap(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = static_cast<int>((seed >> 16) & 63) - 32;
            auto channel = [grain](int base) { return static_cast<uint8_t>(base + grain < 0 ? 0 : base + grain > 255 ? 255 : base + grain); };
            Put(bitmap, x, y, {channel(x * 200 / width + 20), channel(y * 180 / height + 40), channel((x + y) * 100 / (width + height) + 90)});
        }
    return bitmap;
}

// Flat blocks of five colours, white among them.
inline TBitmap FewColourFrame(int width, int height) {
    TBitmap bitmap = MakeBitmap(width, height, TPixelFormat::pf24bit);
    const TGIFColor colours[5] = {{255, 255, 255}, {200, 30, 30}, {30, 30, 200}, {250, 250, 10}, {0, 0, 0}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) Put(bitmap, x, y, colours[(x / 17 + y / 11 * 2) % 5]);
    return bitmap;
}

// 64-bit FNV-1a of a byte block.
inline uint64_t Fnv1a(const uint8_t* bytes, size_t size) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

}  // namespace frame_fixtures
