// Dithering: palette indices for a stream of 24-bit pixels through a colour
// lookup, spreading each pixel's quantisation error onto pixels not yet
// visited. Every ditherer scans rows in alternating directions (serpentine):
// the caller starts each row at Column() and steps by Direction() while the
// column lies inside the row, then calls NextLine().
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "pictures/color_reduction.h"

enum TDitherMethod {
    dtNearest = 0,
    dtFloydSteinberg = 1,
    dtStucki = 2,
    dtSierra = 3,
    dtJaJuNi = 4,
    dtSteveArche = 5,
    dtBurkes = 6,
};

// Plain nearest colour (method 0) and the base of the others.
class TDitherEngine {
public:
    TDitherEngine(int width, TColorLookup& lookup) : lookup_(lookup), width_(width) {}
    virtual ~TDitherEngine() = default;
    TDitherEngine(const TDitherEngine&) = delete;
    TDitherEngine& operator=(const TDitherEngine&) = delete;

    int Direction() const { return direction_; }
    int Column() const { return column_; }

    virtual int Dither(uint8_t red, uint8_t green, uint8_t blue, TGIFColor& chosen);
    // Every pixel of a row of 24-bit pixels (blue, green, red), of the
    // width given at construction, to its index in out, in scan order from
    // Column(); NextLine stays the caller's.
    virtual void DitherRow(const uint8_t* bgr, uint8_t* out);
    // Passes over a pixel that takes no colour (a transparent one): the
    // column moves on and no error reaches the next pixel.
    virtual void Skip() { column_ += direction_; }
    virtual void NextLine();

protected:
    TColorLookup& lookup_;
    int width_;
    int direction_ = 1;
    int column_ = 0;
};

class TFloydSteinbergDitherer : public TDitherEngine {
public:
    TFloydSteinbergDitherer(int width, TColorLookup& lookup);
    int Dither(uint8_t red, uint8_t green, uint8_t blue, TGIFColor& chosen) override;
    void DitherRow(const uint8_t* bgr, uint8_t* out) override;
    void Skip() override;
    void NextLine() override;

    // A row of each of two pictures of one width, each through a ditherer
    // and a fast lookup of its own, both ditherers at the start of the same
    // row: the two chains of errors are independent, so the processor works
    // on both at once, and each row comes out as DitherRow gives it alone.
    // Ditherers that share a lookup, or stand apart, take their rows in turn.
    static void DitherRowPair(TFloydSteinbergDitherer& first, const uint8_t* firstBgr, uint8_t* firstOut,
                              TFloydSteinbergDitherer& second, const uint8_t* secondBgr, uint8_t* secondOut);

private:
    // The errors carried along the row and into the row below, per
    // channel; a copy of its own in a loop over a row, so that the
    // compiler keeps it in registers.
    struct TCarry {
        std::array<int, 3> carry{}, below{}, belowPrevious{};
    };
    // One pixel at cell through a lookup of a known type (the fast
    // lookup's calls are then direct); inlined into the row's loop, so that
    // the carried errors stay in registers from pixel to pixel.
    template <class Lookup>
    [[gnu::always_inline]] static int Step(Lookup& lookup, TCarry& state, int* const cells[3], int cell, uint8_t red,
                                           uint8_t green, uint8_t blue, TGIFColor& chosen);
    template <class Lookup>
    void Row(Lookup& lookup, const uint8_t* bgr, uint8_t* out);

    // Per channel, the errors a row leaves to the next one.
    std::array<std::vector<int>, 3> cells_;
    TCarry state_;
    int cell_ = 0;
};

// Ditherers that keep several rows of error cells, with guard cells at both
// ends so that kernel writes near the row ends need no bounds tests.
class TErrorRowDitherer : public TDitherEngine {
public:
    struct Weight {
        int row;
        int offset;  // cells ahead in the scan direction (negative: behind)
        int weight;
    };
    TErrorRowDitherer(int width, TColorLookup& lookup, int rows, int guard, int divisor, std::vector<Weight> kernel);
    int Dither(uint8_t red, uint8_t green, uint8_t blue, TGIFColor& chosen) override;
    void Skip() override {
        cell_ += direction_;
        column_ += direction_;
    }
    void NextLine() override;

private:
    int guard_;
    int divisor_;
    std::vector<Weight> kernel_;
    // rows_[channel][row] holds width + 2 x guard cells.
    std::array<std::vector<std::vector<int>>, 3> rows_;
    int cell_;
};

// The 5-wide, 3-row family.
class T5by3Ditherer : public TErrorRowDitherer {
public:
    T5by3Ditherer(int width, TColorLookup& lookup, int divisor, std::vector<Weight> kernel)
        : TErrorRowDitherer(width, lookup, 3, 2, divisor, std::move(kernel)) {}
};

class TStuckiDitherer : public T5by3Ditherer {
public:
    TStuckiDitherer(int width, TColorLookup& lookup);
};
class TSierraDitherer : public T5by3Ditherer {
public:
    TSierraDitherer(int width, TColorLookup& lookup);
};
class TJaJuNiDitherer : public T5by3Ditherer {
public:
    TJaJuNiDitherer(int width, TColorLookup& lookup);
};
class TSteveArcheDitherer : public TErrorRowDitherer {
public:
    TSteveArcheDitherer(int width, TColorLookup& lookup);
};
class TBurkesDitherer : public TErrorRowDitherer {
public:
    TBurkesDitherer(int width, TColorLookup& lookup);
};

// The ditherer of a method 0..6, or null for any other method.
std::unique_ptr<TDitherEngine> CreateDitherer(int method, int width, TColorLookup& lookup);
