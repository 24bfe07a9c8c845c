/*
 * Reduces a bitmap to 8-bit pixels over a palette of at most 256 colours. ReduceBitmapColors picks
 * the palette, which is fixed, the caller's or built from the picture by an octree, and pairs it
 * with a lookup that finds the entry for a colour; MapToPalette then runs the rows through a
 * ditherer working with that lookup. The arithmetic lookups compute an index without seeing a
 * palette, so palette order and lookup must be changed together. Octree and mapping both read
 * 24-bit rows, blue byte first, and other formats are converted before they get there.
 */
#include "pictures/color_reduction.h"

#include <algorithm>
#include <cstdlib>

#include "pictures/dithering.h"

// ---------------------------------------------------------------- bitmap pixels

TGIFColor GetBitmapPixel(const TBitmap& bitmap, int x, int y) {
    // The caller keeps x and y inside the bitmap; nothing here checks them.
    const uint8_t* row = bitmap.ScanLine(y);
    auto entry = [&bitmap](int index) {
        TPaletteEntry e;
        bitmap.GetPaletteEntries(index, 1, &e);
        return TGIFColor{e.peRed, e.peGreen, e.peBlue};
    };
    switch (bitmap.PixelFormat()) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
    case TPixelFormat::pf1bit: return entry((row[x / 8] >> (7 - x % 8)) & 1);
    // The even pixel is in the high half of the byte: x = 5 reads the low half of byte 2.
    case TPixelFormat::pf4bit: return entry(x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4);
    case TPixelFormat::pf8bit: return entry(row[x]);
    case TPixelFormat::pf24bit: return {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]};
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit: {
        // The whole bitmap is converted for one pixel, so a loop over such a bitmap is better run
        // on a converted copy. The recursion ends at once in the 24-bit case.
        TBitmap copy = ConvertTo24Bit(bitmap);
        return GetBitmapPixel(copy, x, y);
    }
    // Whatever is left is read as four bytes a pixel, the fourth ignored.
    default: return {row[x * 4 + 2], row[x * 4 + 1], row[x * 4]};
    }
}

// The offset is three bytes a pixel, so the bitmap must be 24-bit; in another format the write
// would land on other pixels.
void SetBitmapPixel(TBitmap& bitmap, int x, int y, const TGIFColor& color) {
    uint8_t* pixel = bitmap.ScanLine(y) + x * 3;
    pixel[0] = color.Blue;
    pixel[1] = color.Green;
    pixel[2] = color.Red;
}

TBitmap MakeBitmap(int width, int height, TPixelFormat format) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(width, height);
    return bitmap;
}

// Entries keep their order, so a pixel's index in the bitmap is also its index in the result.
std::vector<TGIFColor> BitmapPalette(const TBitmap& bitmap) {
    std::vector<TPaletteEntry> entries(static_cast<size_t>(bitmap.PaletteSize()));
    bitmap.GetPaletteEntries(0, bitmap.PaletteSize(), entries.data());
    std::vector<TGIFColor> palette;
    for (const TPaletteEntry& e : entries) palette.push_back({e.peRed, e.peGreen, e.peBlue});
    return palette;
}

// The format is changed on the copy, as the argument has to stay as it is; a bitmap already in 24
// bits skips the conversion.
TBitmap ConvertTo24Bit(const TBitmap& bitmap) {
    TBitmap copy(bitmap);
    if (copy.PixelFormat() != TPixelFormat::pf24bit) copy.SetPixelFormat(TPixelFormat::pf24bit);
    return copy;
}

// ---------------------------------------------------------------- fixed palettes

const TGIFPalette& SystemPalette20() {
    // The order matters: HalftonePalette and BuildOctreePalette put the first ten entries at the
    // start of their 256 and the last ten at the end.
    static const TGIFPalette palette = {
        {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
        {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
        {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
        {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
    };
    return palette;
}

// Our own halftone table: the first ten system colours, the 216-colour cube,
// twenty greys between the cube's grey levels and the last ten system colours.
const TGIFPalette& HalftonePalette() {
    // Built once, on the first call. The parts add up to a full table: 10 + 216 + 20 + 10 = 256.
    static const TGIFPalette palette = [] {
        const TGIFPalette& system = SystemPalette20();
        TGIFPalette result(system.begin(), system.begin() + 10);
        TGIFPalette web = CreateWebPalette();
        result.insert(result.end(), web.begin(), web.end());
        for (int i = 1; i <= 20; ++i) {
            // Dividing by 21 keeps both ends out: the levels run from 12 for i = 1 to 242 for i =
            // 20, and none falls on a multiple of 51, which the cube has already.
            auto level = static_cast<uint8_t>(i * 255 / 21);
            result.push_back({level, level, level});
        }
        result.insert(result.end(), system.begin() + 10, system.end());
        return result;
    }();
    return palette;
}

// Red changes slowest, so an entry's index is r * 36 + g * 6 + b, the number TNetscapeColorLookup
// returns. (255, 0, 51) is entry 5 * 36 + 0 + 1 = 181. Another loop order would give wrong colours
// without any error.
TGIFPalette CreateWebPalette() {
    TGIFPalette palette;
    palette.reserve(216);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette.push_back({static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                                   static_cast<uint8_t>(b * 51)});
    return palette;
}

TGIFPalette CreateWindowsGrayPalette() { return {{0, 0, 0}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}}; }

// Black must be entry 0 and white entry 1, as TMonochromeLookup answers.
TGIFPalette CreateMonochromePalette() { return {{0, 0, 0}, {255, 255, 255}}; }

// Entry i is the grey of level i, which lets TGrayScaleLookup return the level itself as the
// index.
TGIFPalette CreateGrayScalePalette() {
    TGIFPalette palette(256);
    for (int i = 0; i < 256; ++i) palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    return palette;
}

// ---------------------------------------------------------------- lookups

namespace {

// The top five bits of each channel, red lowest, number the 32768 cells: (255, 0, 8) is 31 + 1024
// = 1055. Colours that differ only in their low three bits share a cell.
int InverseCell(uint8_t red, uint8_t green, uint8_t blue) {
    return (red >> 3) | ((green >> 3) << 5) | ((blue >> 3) << 10);
}

}  // namespace

// The base class is set up first, so colors_, capped at 256, is known when the palette is copied.
// Each cell of inverse_ holds the first entry that falls in it, or -1. A later entry of another
// colour in the same cell goes to the shared_ table, and sharedCell_ marks the cell as holding
// more than one colour.
TFastColorLookup::TFastColorLookup(const TGIFPalette& palette)
    : TColorLookup(static_cast<int>(std::min<size_t>(palette.size(), 256))),
      palette_(palette.begin(), palette.begin() + colors_),
      inverse_(32768, -1),
      sharedCell_(32768, 0) {
    shared_.fill(kEmptySlot);
    for (int i = 0; i < colors_; ++i) {
        const int cellIndex = InverseCell(palette_[i].Red, palette_[i].Green, palette_[i].Blue);
        int16_t& cell = inverse_[cellIndex];
        if (cell == -1) {
            cell = static_cast<int16_t>(i);
        } else if (!(palette_[cell] == palette_[i])) {
            // The first entry of a colour keeps it.
            const TGIFColor& c = palette_[i];
            // A colour already in the table is not entered again, which would give it a second,
            // later index.
            if (SharedIn(shared_.data(), c.Red, c.Green, c.Blue) < 0) {
                const uint32_t color = uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
                // Probing goes on to the next slot until an empty one turns up, so the table needs
                // more slots than the 255 entries that can reach it; the first palette entry
                // always goes into its cell.
                size_t slot = SharedSlot(color);
                while (shared_[slot] != kEmptySlot) slot = (slot + 1) % kSharedSlots;
                // The index sits above the 24 colour bits: entry 5 with colour (16, 32, 48) is
                // stored as 0x05102030. An index of at most 255 fits the top byte.
                shared_[slot] = color | uint32_t(i) << 24;
            }
            sharedCell_[cellIndex] = 1;
        }
        reds_[i] = palette_[i].Red;
        greens_[i] = palette_[i].Green;
        blues_[i] = palette_[i].Blue;
    }
}

// Distance is the sum of the channel differences, not the sum of squares TSlowColorLookup uses, so
// the two can disagree. For black, (30, 0, 0) wins here over (12, 12, 12) with 30 against 36,
// while by squares it loses with 900 against 432.
int16_t TFastColorLookup::Nearest(uint8_t red, uint8_t green, uint8_t blue) const {
    // All the distances first, then the first entry at their least: the
    // entry a plain search keeping the first best finds.
    std::array<int16_t, 256> distances;
    // The loop covers 256 entries whatever the palette's size; the two searches below stop at
    // colors_, so distances past the palette never count. The largest, 765, fits in 16 bits.
    for (int i = 0; i < 256; ++i)
        distances[i] = static_cast<int16_t>(std::abs(red - reds_[i]) + std::abs(green - greens_[i]) + std::abs(blue - blues_[i]));
    int16_t best = 0x7FFF;
    for (int i = 0; i < colors_; ++i) best = std::min(best, distances[i]);
    for (int i = 0; i < colors_; ++i)
        if (distances[i] == best) return static_cast<int16_t>(i);
    // Reached only with an empty palette.
    return 0;
}

TSlowColorLookup::TSlowColorLookup(const TGIFPalette& palette)
    : TColorLookup(static_cast<int>(std::min<size_t>(palette.size(), 256))),
      palette_(palette.begin(), palette.begin() + colors_) {}

// A plain search by squared distance. The comparison is strict, so the first of equally near
// entries wins, which matters for palettes that hold a colour twice, such as black in the halftone
// table.
int TSlowColorLookup::Lookup(uint8_t red, uint8_t green, uint8_t blue, TGIFColor& chosen) {
    int best = -1;
    int found = 0;
    for (int i = 0; i < colors_; ++i) {
        int dr = red - palette_[i].Red, dg = green - palette_[i].Green, db = blue - palette_[i].Blue;
        int distance = dr * dr + dg * dg + db * db;
        if (best < 0 || distance < best) {
            best = distance;
            found = i;
        }
    }
    // Needs at least one entry; MapToPalette turns away a lookup without colours before it comes
    // to this.
    chosen = palette_[found];
    return found;
}

// A channel takes the cube level below it unless it is within three of the next: 47 gives level 0,
// 48 gives level 1, and 255 gives 258 / 51 = 5. The index relies on the order of CreateWebPalette.
int TNetscapeColorLookup::Lookup(uint8_t red, uint8_t green, uint8_t blue, TGIFColor& chosen) {
    int r = (red + 3) / 51, g = (green + 3) / 51, b = (blue + 3) / 51;
    chosen = {static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(b * 51)};
    return r * 36 + g * 6 + b;
}

// The weights add up to 256, so the shift brings white back to exactly 255 and the result always
// fits a byte. Pure red gives 19635 >> 8 = 76.
int TGrayScaleLookup::Lookup(uint8_t red, uint8_t green, uint8_t blue, TGIFColor& chosen) {
    auto grey = static_cast<uint8_t>((77 * red + 150 * green + 29 * blue) >> 8);
    chosen = {grey, grey, grey};
    return grey;
}

int TMonochromeLookup::Lookup(uint8_t red, uint8_t green, uint8_t blue, TGIFColor& chosen) {
    // The limit is one above the weighted sum of grey 127, 127 * 256 = 32512, so grey 127 turns
    // black and grey 128 white. The sum is compared unshifted.
    bool white = 77 * red + 150 * green + 29 * blue >= 32513;
    chosen = white ? TGIFColor{255, 255, 255} : TGIFColor{0, 0, 0};
    return white ? 1 : 0;
}

// ---------------------------------------------------------------- octree quantizer

struct TColorQuantizer::TOctreeNode {
    // A leaf stands for one colour of the palette, the average of the pixels summed in it. Inner
    // nodes count nothing until Reduce turns them into leaves.
    bool leaf = false;
    uint32_t pixelCount = 0;
    uint32_t redSum = 0, greenSum = 0, blueSum = 0;
    // Chains the inner nodes of one level, starting at reducible_[level]. The link does not own
    // its node; the parent's children do. Reduce unlinks a node when it makes it a leaf, so it is
    // off the chain before its parent can free it.
    TOctreeNode* nextReducible = nullptr;
    std::array<std::unique_ptr<TOctreeNode>, 8> children;
};

// With at least one colour allowed, reducing can always reach the limit. The depth stops at 8
// because a channel has only eight bits to choose children by.
TColorQuantizer::TColorQuantizer(int maxColors, int colorDepth)
    : maxColors_(std::max(maxColors, 1)), colorDepth_(std::clamp(colorDepth, 1, 8)) {}

// Defined here because destroying the root needs the complete TOctreeNode.
TColorQuantizer::~TColorQuantizer() = default;

// Counts one pixel of the colour; bringing the leaves back under the limit is a step of
// ProcessImage, not of this method.
void TColorQuantizer::AddColor(uint8_t red, uint8_t green, uint8_t blue) { Insert(red, green, blue); }

// Walks down from the root one bit per level, making missing nodes on the way, and ends at the
// first leaf. That leaf may lie above colorDepth_ where Reduce has merged a branch, and the colour
// then joins the merged average. The leaf is returned so that ProcessImage can remember it.
TColorQuantizer::TOctreeNode* TColorQuantizer::Insert(uint8_t red, uint8_t green, uint8_t blue) {
    std::unique_ptr<TOctreeNode>* slot = &root_;
    for (int level = 0;; ++level) {
        if (!*slot) {
            *slot = std::make_unique<TOctreeNode>();
            TOctreeNode* created = slot->get();
            if (level == colorDepth_) {
                created->leaf = true;
                ++leafCount_;
            } else {
                // New nodes go to the head of their level's chain, so Reduce takes the newest
                // first.
                created->nextReducible = reducible_[level];
                reducible_[level] = created;
            }
        }
        TOctreeNode* node = slot->get();
        if (node->leaf) {
            ++node->pixelCount;
            node->redSum += red;
            node->greenSum += green;
            node->blueSum += blue;
            return node;
        }
        int shift = 7 - level;
        // One bit of each channel, highest first, makes the child number. For (200, 100, 50) level
        // 0 has bits 1, 0, 0 and takes child 4; level 1 has 1, 1, 0 and takes child 6.
        int child = (((red >> shift) & 1) << 2) | (((green >> shift) & 1) << 1) | ((blue >> shift) & 1);
        slot = &node->children[child];
    }
}

// The bitmap must be 24-bit, as the row advances three bytes a pixel. To avoid a walk down the
// tree for each pixel, the leaf is sought first in the previous pixel's entry, then in a hashed
// cache, and only then through Insert.
void TColorQuantizer::ProcessImage(const TBitmap& bitmap) {
    constexpr int kCacheBits = 13;
    if (leafCache_.empty()) leafCache_.resize(size_t{1} << kCacheBits);
    // The previous pixel's leaf, for runs of one colour.
    TLeafCache last;
    // Pixels of one leaf in a row are summed here and added to it at once
    // (before the tree changes, since a reduction reads the leaves' sums).
    struct TPending {
        TOctreeNode* leaf = nullptr;
        uint32_t pixels = 0, red = 0, green = 0, blue = 0;
        void Flush() {
            if (leaf == nullptr) return;
            leaf->pixelCount += pixels;
            leaf->redSum += red;
            leaf->greenSum += green;
            leaf->blueSum += blue;
            *this = {};
        }
    } pending;
    const int width = bitmap.Width(), height = bitmap.Height();
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x, row += 3) {
            const uint8_t red = row[2], green = row[1], blue = row[0];
            const uint32_t color = uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
            TOctreeNode* leaf = nullptr;
            // The generation must match as well as the colour: a reduction frees leaves, so a
            // pointer from an earlier generation may lead to a deleted node.
            if (last.color == color && last.generation == generation_) {
                leaf = last.leaf;
            } else {
                // The product is meant to wrap at 32 bits; its top 13 bits choose one of 8192
                // entries. Colours that share an entry displace each other, which costs another
                // Insert but changes no sums.
                TLeafCache& cached = leafCache_[(color * 2654435761u) >> (32 - kCacheBits)];
                if (cached.color == color && cached.generation == generation_) {
                    leaf = cached.leaf;
                } else {
                    // Flushing also clears the remembered leaf, so no pointer to it outlives the
                    // reductions below.
                    pending.Flush();
                    leaf = Insert(red, green, blue);
                    const uint32_t before = generation_;
                    while (leafCount_ > maxColors_) Reduce();
                    // Cached only if nothing was reduced, since the new leaf may itself have been
                    // merged away.
                    if (generation_ == before) last = cached = {color, generation_, leaf};
                    // Insert has already counted this pixel; going on to the pending sums would
                    // count it twice.
                    continue;
                }
                last = cached;
            }
            // A leaf takes a colour it holds already without a new node, so
            // no reduction can follow.
            if (leaf != pending.leaf) {
                pending.Flush();
                pending.leaf = leaf;
            }
            ++pending.pixels;
            pending.red += red;
            pending.green += green;
            pending.blue += blue;
        }
    }
    // The last run has no following change of leaf to flush it.
    pending.Flush();
}

// Merges the children of one inner node into it and makes it a leaf. The search starts one level
// above the full depth, where nodes are leaves from the start and on no chain.
void TColorQuantizer::Reduce() {
    int level = colorDepth_ - 1;
    while (level > 0 && reducible_[level] == nullptr) --level;
    TOctreeNode* node = reducible_[level];
    // Nothing is left once the root is a leaf. There is then one leaf, within the limit, so the
    // loop in ProcessImage has ended.
    if (node == nullptr) return;
    reducible_[level] = node->nextReducible;
    // The deepest levels with reducible nodes are reduced first, so every
    // child here is a leaf.
    int children = 0;
    node->pixelCount = node->redSum = node->greenSum = node->blueSum = 0;
    for (auto& child : node->children) {
        if (!child) continue;
        node->pixelCount += child->pixelCount;
        node->redSum += child->redSum;
        node->greenSum += child->greenSum;
        node->blueSum += child->blueSum;
        child.reset();
        ++children;
    }
    node->leaf = true;
    // The children go and the node itself becomes a leaf: three children lower the count by two, a
    // single child by none. That is why the caller loops instead of reducing once.
    leafCount_ -= children - 1;
    // Leaves are gone: the cached ones of every generation so far are void,
    // and a count that starts again voids them all.
    if (++generation_ == 0)
        for (TLeafCache& cached : leafCache_) cached = {};
}

// Collects the leaves depth first, children 0 to 7, so the order follows the tree and not how
// often a colour occurs. Averages are cut to whole numbers: reds 10 and 13 give 11. Without pixels
// there is no root and the table is empty.
TGIFPalette TColorQuantizer::ColorTable() const {
    TGIFPalette table;
    // A lambda cannot name itself, so it is handed itself as an argument to recurse.
    auto walk = [&table](const TOctreeNode* node, auto& self) -> void {
        if (node == nullptr) return;
        if (node->leaf) {
            if (node->pixelCount == 0) {
                table.push_back({});
            } else {
                table.push_back({static_cast<uint8_t>(node->redSum / node->pixelCount),
                                 static_cast<uint8_t>(node->greenSum / node->pixelCount),
                                 static_cast<uint8_t>(node->blueSum / node->pixelCount)});
            }
            return;
        }
        for (const auto& child : node->children) self(child.get(), self);
    };
    walk(root_.get(), walk);
    return table;
}

TGIFPalette BuildOctreePalette(const TBitmap& bitmap24, int colors, int colorDepth, bool withSystemColors) {
    TGIFPalette palette(static_cast<size_t>(withSystemColors ? 256 : colors));
    int first = 0;
    // With system colours the caller's count is replaced by 236, the room between entries 0 to 9
    // and 246 to 255.
    if (withSystemColors) {
        const TGIFPalette& system = SystemPalette20();
        std::copy(system.begin(), system.begin() + 10, palette.begin());
        std::copy(system.begin() + 10, system.end(), palette.begin() + 246);
        colors = 236;
        first = 10;
    }
    TColorQuantizer quantizer(colors, colorDepth);
    quantizer.ProcessImage(bitmap24);
    TGIFPalette table = quantizer.ColorTable();
    // A picture with few colours gives a shorter table; the remaining entries keep their initial
    // value and the palette its full size.
    for (int i = 0; i < colors && i < static_cast<int>(table.size()); ++i) palette[first + i] = table[i];
    return palette;
}

// ---------------------------------------------------------------- reduction

TBitmap ReduceBitmapColors(const TBitmap& bitmap, int reduction, int dither, const TGIFPalette* customPalette,
                           int colorBits) {
    if (reduction == rdNone) return ConvertTo24Bit(bitmap);
    // An unknown reduction gives an empty bitmap.
    if (reduction < 0 || reduction > rdCustomPalette) return {};
    // A 24-bit bitmap is read as it is; the others through a copy.
    TBitmap converted;
    if (bitmap.PixelFormat() != TPixelFormat::pf24bit) converted = ConvertTo24Bit(bitmap);
    const TBitmap& source = bitmap.PixelFormat() == TPixelFormat::pf24bit ? bitmap : converted;

    TGIFPalette palette;
    // A case that leaves this null gets the plain nearest-colour search over its palette after the
    // switch.
    std::unique_ptr<TColorLookup> lookup;
    switch (reduction) {
    case rdSystem20: palette = SystemPalette20(); break;
    case rdHalftone: palette = HalftonePalette(); break;
    case rdWindowsGray: palette = CreateWindowsGrayPalette(); break;
    case rdMonochrome:
        palette = CreateMonochromePalette();
        lookup = std::make_unique<TMonochromeLookup>();
        break;
    case rdGrayScale:
        palette = CreateGrayScalePalette();
        lookup = std::make_unique<TGrayScaleLookup>();
        break;
    case rdNetscape:
        palette = CreateWebPalette();
        lookup = std::make_unique<TNetscapeColorLookup>();
        break;
    case rdOctree:
        // More than 8 bits would give more colours than a frame can hold.
        palette = BuildOctreePalette(source, 1 << std::clamp(colorBits, 1, 8), 8, false);
        lookup = std::make_unique<TFastColorLookup>(palette);
        break;
    case rdOctreeSystem: palette = BuildOctreePalette(source, 256, 8, true); break;
    case rdCustomPalette:
        // Entries past 256 are dropped, as an 8-bit pixel cannot name them. A null palette stays
        // empty, and MapToPalette then returns an empty bitmap.
        if (customPalette != nullptr) palette.assign(customPalette->begin(),
                                                     customPalette->begin() + std::min<size_t>(customPalette->size(), 256));
        break;
    }
    if (!lookup) lookup = std::make_unique<TSlowColorLookup>(palette);
    return MapToPalette(source, palette, *lookup, dither);
}

namespace {

// A fresh 8-bit bitmap of the source's size for its mapped pixels, the
// palette's first 256 entries its colour table (black beyond them).
void MakeMapped(const TBitmap& source, const TGIFPalette& palette, TBitmap& result) {
    result.SetPixelFormat(TPixelFormat::pf8bit);
    result.SetSize(source.Width(), source.Height());
    std::vector<TPaletteEntry> entries(256);
    for (size_t i = 0; i < palette.size() && i < 256; ++i) entries[i] = {palette[i].Red, palette[i].Green, palette[i].Blue, 0};
    result.SetPaletteEntries(0, 256, entries.data());
}

}  // namespace

TBitmap MapToPalette(const TBitmap& source, const TGIFPalette& palette, TColorLookup& lookup, int dither) {
    // Built in place of the result rather than copied there.
    TBitmap result;
    MapToPalette(source, palette, lookup, dither, result);
    return result;
}

void MapToPalette(const TBitmap& source, const TGIFPalette& palette, TColorLookup& lookup, int dither,
                  TBitmap& result) {
    // Emptied first, so that input turned away below (no colours, a source not in 24 bits, or no
    // ditherer for the dither value) leaves an empty result and not the caller's old picture.
    result = TBitmap();
    if (lookup.Colors() == 0 || source.PixelFormat() != TPixelFormat::pf24bit) return;
    std::unique_ptr<TDitherEngine> ditherer = CreateDitherer(dither, source.Width(), lookup);
    if (!ditherer) return;

    MakeMapped(source, palette, result);
    for (int y = 0; y < source.Height(); ++y) {
        ditherer->DitherRow(source.ScanLine(y), result.ScanLine(y));
        // Needed after each row, from the top down: error diffusion carries one row's error into
        // the next.
        ditherer->NextLine();
    }
}

void MapToPalettePair(const TBitmap& first, TColorLookup& firstLookup, TBitmap& firstResult, const TBitmap& second,
                      TColorLookup& secondLookup, TBitmap& secondResult, const TGIFPalette& palette, int dither) {
    // Rows are walked in step only for Floyd-Steinberg with two separate lookups, both with
    // colours, and two 24-bit pictures of equal size. Anything else is mapped one after the other,
    // where MapToPalette also handles the input it refuses.
    const bool paired = dither == dtFloydSteinberg && &firstLookup != &secondLookup && firstLookup.Colors() > 0 &&
                        secondLookup.Colors() > 0 && first.PixelFormat() == TPixelFormat::pf24bit &&
                        second.PixelFormat() == TPixelFormat::pf24bit && first.Width() == second.Width() &&
                        first.Height() == second.Height();
    if (!paired) {
        MapToPalette(first, palette, firstLookup, dither, firstResult);
        MapToPalette(second, palette, secondLookup, dither, secondResult);
        return;
    }
    // Each picture has its own ditherer, so each carries its own errors; both must move to the
    // next line together.
    TFloydSteinbergDitherer firstDitherer(first.Width(), firstLookup), secondDitherer(second.Width(), secondLookup);
    MakeMapped(first, palette, firstResult);
    MakeMapped(second, palette, secondResult);
    for (int y = 0; y < first.Height(); ++y) {
        TFloydSteinbergDitherer::DitherRowPair(firstDitherer, first.ScanLine(y), firstResult.ScanLine(y),
                                               secondDitherer, second.ScanLine(y), secondResult.ScanLine(y));
        firstDitherer.NextLine();
        secondDitherer.NextLine();
    }
}
