/*
 * Turns rows of blue-green-red pixels into palette indices, passing each pixel's colour through
 * the lookup and, in the error-spreading ditherers, adding the error left by pixels before it. A
 * caller sends one row through DitherRow, or pixel by pixel through Dither and Skip, and then
 * calls NextLine, which turns the direction round, so lines are walked alternately rightwards and
 * leftwards. The column, direction and pending errors live in the engine between calls, so the
 * order of rows matters and one engine serves one picture at a time. Floyd-Steinberg keeps a
 * single line of cells plus a small running state; the other kernels share a ring of error rows
 * and differ only in their weights.
 */
#include "pictures/dithering.h"

#include <algorithm>

namespace {

// Source plus error can leave 0 to 255, and a bare cast would wrap: 260 would become 4, not 255.
uint8_t Clamp(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

int TDitherEngine::Dither(uint8_t red, uint8_t green, uint8_t blue, TGIFColor& chosen) {
    int index = lookup_.Lookup(red, green, blue, chosen);
    column_ += direction_;
    return index;
}

// Relies on Dither to move the column; an override that failed to do so would loop here for ever.
// Indices go to out[x], so a line walked leftwards is still stored left to right. The column ends
// outside the row, and until NextLine another call writes nothing.
void TDitherEngine::DitherRow(const uint8_t* bgr, uint8_t* out) {
    TGIFColor chosen;
    for (int x = Column(); x >= 0 && x < width_; x = Column()) {
        const uint8_t* pixel = bgr + 3 * x;
        out[x] = static_cast<uint8_t>(Dither(pixel[2], pixel[1], pixel[0], chosen));
    }
}

// With a width of 5, a leftward line starts at column 4 and ends at -1.
void TDitherEngine::NextLine() {
    direction_ = -direction_;
    column_ = direction_ > 0 ? 0 : width_ - 1;
}

// ---------------------------------------------------------------- Floyd-Steinberg

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, TColorLookup& lookup) : TDitherEngine(width, lookup) {
    // Two cells more than pixels: with a width of 4, a rightward line uses cells 0 to 3 and
    // NextLine writes cell 4, while a leftward one uses 5 down to 2 and NextLine writes cell 1.
    for (std::vector<int>& cells : cells_) cells.assign(static_cast<size_t>(width) + 2, 0);
}

// Handles one pixel without moving the position; callers advance column and cell together. The
// lookup is a template parameter so that a fast view can be inlined into the row loops.
template <class Lookup>
[[gnu::always_inline]] inline int TFloydSteinbergDitherer::Step(Lookup& lookup, TCarry& state, int* const cells[3],
                                                                int cell, uint8_t red, uint8_t green, uint8_t blue,
                                                                TGIFColor& chosen) {
    const uint8_t source[3] = {red, green, blue};
    int values[3];
    // Errors are held in sixteenths and divided only here. The division truncates towards zero: a
    // carry of 140 adds 148 / 16 = 9, one of -140 adds -132 / 16 = -8.
    for (int c = 0; c < 3; ++c) values[c] = Clamp(source[c] + (cells[c][cell] + state.carry[c] + 8) / 16);
    int index = lookup.Lookup(static_cast<uint8_t>(values[0]), static_cast<uint8_t>(values[1]),
                              static_cast<uint8_t>(values[2]), chosen);
    const uint8_t picked[3] = {chosen.Red, chosen.Green, chosen.Blue};
    // A channel met exactly leaves its cell and the errors below as they
    // were. Chosen by selects, not branches: in a gradient's dithered
    // pixels whether a channel is met is a toss-up every pixel.
    for (int c = 0; c < 3; ++c) {
        // Measured from the clamped value, so an error stays within -255 to 255 and cannot build
        // up in areas the palette can't reach.
        const int error = values[c] - picked[c];
        const bool moved = error != 0;
        const int cellValue = cells[c][cell];
        // The error is split 7, 3, 5 and 1 sixteenths. An error of 16 on a line's first pixel puts
        // 48 in the cell, 80 in belowPrevious, 16 in below and 112 in carry. The order of these
        // assignments matters, since each uses the older value of the field assigned after it.
        cells[c][cell] = moved ? state.belowPrevious[c] + 3 * error : cellValue;
        state.belowPrevious[c] = moved ? state.below[c] + 5 * error : state.belowPrevious[c];
        state.below[c] = moved ? error : state.below[c];
        state.carry[c] = 7 * error;
    }
    return index;
}

int TFloydSteinbergDitherer::Dither(uint8_t red, uint8_t green, uint8_t blue, TGIFColor& chosen) {
    int* const cells[3] = {cells_[0].data(), cells_[1].data(), cells_[2].data()};
    int index = Step(lookup_, state_, cells, cell_, red, green, blue, chosen);
    cell_ += direction_;
    column_ += direction_;
    return index;
}

// Works on a local copy of the state and position and stores them back after the loop; NextLine
// needs both to finish the line.
template <class Lookup>
void TFloydSteinbergDitherer::Row(Lookup& lookup, const uint8_t* bgr, uint8_t* out) {
    int* const cells[3] = {cells_[0].data(), cells_[1].data(), cells_[2].data()};
    TCarry state = state_;
    TGIFColor chosen;
    int x = column_, cell = cell_;
    for (; x >= 0 && x < width_; x += direction_, cell += direction_) {
        const uint8_t* pixel = bgr + 3 * x;
        out[x] = static_cast<uint8_t>(Step(lookup, state, cells, cell, pixel[2], pixel[1], pixel[0], chosen));
    }
    state_ = state;
    column_ = x;
    cell_ = cell;
}

void TFloydSteinbergDitherer::DitherRow(const uint8_t* bgr, uint8_t* out) {
    // The type is tested once a row, not once a pixel. Cells the view fills belong to the lookup,
    // so later rows profit from them.
    if (auto* fast = dynamic_cast<TFastColorLookup*>(&lookup_)) {
        TFastColorLookup::TView view(*fast);
        Row(view, bgr, out);
    } else {
        Row(lookup_, bgr, out);
    }
}

void TFloydSteinbergDitherer::DitherRowPair(TFloydSteinbergDitherer& first, const uint8_t* firstBgr, uint8_t* firstOut,
                                            TFloydSteinbergDitherer& second, const uint8_t* secondBgr,
                                            uint8_t* secondOut) {
    auto* firstLookup = dynamic_cast<TFastColorLookup*>(&first.lookup_);
    auto* secondLookup = dynamic_cast<TFastColorLookup*>(&second.lookup_);
    // One position drives both pictures, so they must agree in width, column, cell and direction.
    // A shared lookup is also sent row after row: the first colour to reach an inverse cell
    // decides its entry, so interleaving could change the indices.
    if (firstLookup == nullptr || secondLookup == nullptr || firstLookup == secondLookup ||
        first.width_ != second.width_ || first.column_ != second.column_ || first.cell_ != second.cell_ ||
        first.direction_ != second.direction_) {
        first.DitherRow(firstBgr, firstOut);
        second.DitherRow(secondBgr, secondOut);
        return;
    }
    TFastColorLookup::TView firstView(*firstLookup), secondView(*secondLookup);
    int* const firstCells[3] = {first.cells_[0].data(), first.cells_[1].data(), first.cells_[2].data()};
    int* const secondCells[3] = {second.cells_[0].data(), second.cells_[1].data(), second.cells_[2].data()};
    TCarry firstState = first.state_, secondState = second.state_;
    TGIFColor firstChosen, secondChosen;
    const int width = first.width_, direction = first.direction_;
    int x = first.column_, cell = first.cell_;
    for (; x >= 0 && x < width; x += direction, cell += direction) {
        const uint8_t* a = firstBgr + 3 * x;
        const uint8_t* b = secondBgr + 3 * x;
        firstOut[x] = static_cast<uint8_t>(Step(firstView, firstState, firstCells, cell, a[2], a[1], a[0], firstChosen));
        secondOut[x] =
            static_cast<uint8_t>(Step(secondView, secondState, secondCells, cell, b[2], b[1], b[0], secondChosen));
    }
    first.state_ = firstState;
    second.state_ = secondState;
    first.column_ = second.column_ = x;
    first.cell_ = second.cell_ = cell;
}

// Passes over a pixel without a lookup. Dropping the carry keeps the error of the pixel before
// from crossing the gap; the errors meant for the line below stay in the state.
void TFloydSteinbergDitherer::Skip() {
    state_.carry = {};
    cell_ += direction_;
    column_ += direction_;
}

void TFloydSteinbergDitherer::NextLine() {
    // The last pending sum has no later pixel to store it, so it is written here, before the state
    // is cleared and cell_ moves to the other end.
    for (int c = 0; c < 3; ++c) cells_[c][cell_] = state_.belowPrevious[c];
    state_ = {};
    TDitherEngine::NextLine();
    cell_ = direction_ > 0 ? 0 : width_ + 1;
}

// ---------------------------------------------------------------- error-row ditherers

TErrorRowDitherer::TErrorRowDitherer(int width, TColorLookup& lookup, int rows, int guard, int divisor,
                                     std::vector<Weight> kernel)
    : TDitherEngine(width, lookup), guard_(guard), divisor_(divisor), kernel_(std::move(kernel)), cell_(guard) {
    // The guard cells on both sides take errors spread past the edges, so Dither needs no bounds
    // checks. A kernel's offsets must therefore not exceed the guard, nor its rows reach the row
    // count.
    for (auto& channel : rows_)
        channel.assign(static_cast<size_t>(rows), std::vector<int>(static_cast<size_t>(width) + 2 * guard, 0));
}

int TErrorRowDitherer::Dither(uint8_t red, uint8_t green, uint8_t blue, TGIFColor& chosen) {
    const uint8_t source[3] = {red, green, blue};
    int values[3];
    // Row 0 belongs to the current line and holds weighted sums, divided only now with half the
    // divisor added. With Stucki's 42, an error of 10 at weight 8 gives the next pixel (80 + 21) /
    // 42 = 2.
    for (int c = 0; c < 3; ++c) values[c] = Clamp(source[c] + (rows_[c][0][cell_] + divisor_ / 2) / divisor_);
    int index = lookup_.Lookup(static_cast<uint8_t>(values[0]), static_cast<uint8_t>(values[1]),
                               static_cast<uint8_t>(values[2]), chosen);
    const uint8_t picked[3] = {chosen.Red, chosen.Green, chosen.Blue};
    for (int c = 0; c < 3; ++c) {
        int error = values[c] - picked[c];
        if (error == 0) continue;
        // Offsets count along the walking direction, so the kernel is mirrored on leftward lines
        // and row 0 weights always fall on pixels still to come.
        for (const Weight& w : kernel_) rows_[c][w.row][cell_ + w.offset * direction_] += w.weight * error;
    }
    cell_ += direction_;
    column_ += direction_;
    return index;
}

void TErrorRowDitherer::NextLine() {
    for (auto& channel : rows_) {
        // The used row is cleared before the rotation makes it the last; afterwards row 0 already
        // holds the next line's errors.
        std::fill(channel[0].begin(), channel[0].end(), 0);
        std::rotate(channel.begin(), channel.begin() + 1, channel.end());
    }
    TDitherEngine::NextLine();
    // A pixel's cell is its column plus the guard, in either direction.
    cell_ = direction_ > 0 ? guard_ : width_ + guard_ - 1;
}

// Each kernel entry is row, offset and weight. The weights sum to the divisor, 12 + 20 + 10 = 42,
// so the whole error is passed on; a changed weight needs a matching divisor.
TStuckiDitherer::TStuckiDitherer(int width, TColorLookup& lookup)
    : T5by3Ditherer(width, lookup, 42,
                    {{0, 1, 8}, {0, 2, 4},
                     {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
                     {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1}}) {}

TSierraDitherer::TSierraDitherer(int width, TColorLookup& lookup)
    : T5by3Ditherer(width, lookup, 32,
                    {{0, 1, 5}, {0, 2, 3},
                     {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2},
                     {2, -1, 2}, {2, 0, 3}, {2, 1, 2}}) {}

TJaJuNiDitherer::TJaJuNiDitherer(int width, TColorLookup& lookup)
    : T5by3Ditherer(width, lookup, 48,
                    {{0, 1, 7}, {0, 2, 5},
                     {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5}, {1, 2, 3},
                     {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1}}) {}

// Offsets reach 3 to each side and rows go down to 3, hence a guard of 3 and four rows. The
// weights sum to 32 + 84 + 50 + 34 = 200.
TSteveArcheDitherer::TSteveArcheDitherer(int width, TColorLookup& lookup)
    : TErrorRowDitherer(width, lookup, 4, 3, 200,
                        {{0, 2, 32},
                         {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16},
                         {2, -2, 12}, {2, 0, 26}, {2, 2, 12},
                         {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5}}) {}

TBurkesDitherer::TBurkesDitherer(int width, TColorLookup& lookup)
    : TErrorRowDitherer(width, lookup, 2, 2, 32,
                        {{0, 1, 8}, {0, 2, 4},
                         {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}) {}

// Gives null for an unknown method, which callers must test. The engine refers to the lookup
// without owning it, so the lookup must outlive it.
std::unique_ptr<TDitherEngine> CreateDitherer(int method, int width, TColorLookup& lookup) {
    switch (method) {
    case dtNearest: return std::make_unique<TDitherEngine>(width, lookup);
    case dtFloydSteinberg: return std::make_unique<TFloydSteinbergDitherer>(width, lookup);
    case dtStucki: return std::make_unique<TStuckiDitherer>(width, lookup);
    case dtSierra: return std::make_unique<TSierraDitherer>(width, lookup);
    case dtJaJuNi: return std::make_unique<TJaJuNiDitherer>(width, lookup);
    case dtSteveArche: return std::make_unique<TSteveArcheDitherer>(width, lookup);
    case dtBurkes: return std::make_unique<TBurkesDitherer>(width, lookup);
    default: return nullptr;
    }
}
