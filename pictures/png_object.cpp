/*
 * Reads, holds and writes PNG pictures as an ordered list of chunk objects that parse and rewrite
 * their own payloads. On loading, the header chunk must come first, because it sizes the pixel
 * store that later chunks reach through the owning picture. The gamma tables live in the picture
 * and are shared: the gamma chunk fills them, and palette reading and pixel access look samples up
 * in them as they stand at that moment. Pixel access, drawing and bitmap conversion work on the
 * header's store, while saving walks the chunk list in order. A load that fails puts the former
 * chunks and gamma tables back.
 */
#include "pictures/png_object.h"
#include "pictures/png_bytes.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/mathutil.h"
#include "platform/work_budget.h"
#include "platform/zinflate.h"

// ---------------------------------------------------------------- errors

#define TW_PNG_MESSAGE(name, text) \
    name::name() : EPngError(text) {}
// Each use defines the default constructor of one error class with its fixed text, so throw sites
// need no message of their own.
TW_PNG_MESSAGE(EPngInvalidCRC,
               "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces of data (crc "
               "error)")
TW_PNG_MESSAGE(EPngInvalidIHDR,
               "The \"Portable Network Graphics\" image could not be loaded because one of its main piece of data "
               "(ihdr) might be corrupted")
TW_PNG_MESSAGE(EPNGMissingMultipleIDAT,
               "This \"Portable Network Graphics\" image is invalid because it has missing image parts.")
TW_PNG_MESSAGE(EPNGInvalidPalette, "The \"Portable Network Graphics\" image contains an invalid palette.")
TW_PNG_MESSAGE(EPNGInvalidFileHeader,
               "The file being readed is not a valid \"Portable Network Graphics\" image because it contains an "
               "invalid header. This file may be corruped, try obtaining it again.")
TW_PNG_MESSAGE(EPNGIHDRNotFirst,
               "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n(IHDR chunk is "
               "not the first)")
TW_PNG_MESSAGE(EPNGSizeExceeds,
               "This \"Portable Network Graphics\" image is not supported because either it's width or height "
               "exceeds the maximum size, which is 65535 pixels length.")
TW_PNG_MESSAGE(EPNGUnknownCriticalChunk,
               "This \"Portable Network Graphics\" image contains an unknown critical part which could not be "
               "decoded.")
TW_PNG_MESSAGE(EPNGUnknownCompression,
               "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme which could "
               "not be decoded.")
TW_PNG_MESSAGE(EPNGUnknownInterlace,
               "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not be "
               "decoded.")
TW_PNG_MESSAGE(EPngUnexpectedEnd,
               "This \"Portable Network Graphics\" image is invalid because the decoder found an unexpected end of "
               "the file.")
TW_PNG_MESSAGE(EPNGNoImageData, "This \"Portable Network Graphics\" image contains no data.")
TW_PNG_MESSAGE(EPNGOutMemory,
               "Some operation could not be performed because the system is out of resources. Close some windows "
               "and try again.")
TW_PNG_MESSAGE(EPNGHeaderNotPresent,
               "This operation is not valid because the current image contains no valid header.")
TW_PNG_MESSAGE(EPNGInvalidNewSize, "The new size provided for image resizing is invalid.")
#undef TW_PNG_MESSAGE

EPNGZLIBError::EPNGZLIBError(const std::string& description)
    : EPngError("Could not decompress the image because it contains invalid compressed data.\r\n Description: " +
                description) {}

// Calls chain: start with 0 and pass each result back in to cover several buffers as if they were
// one. The chunk code uses this to run the checksum over the name and then the payload.
uint32_t PngUpdateCrc(uint32_t crc, const uint8_t* data, size_t length) {
    // zlib answers a null buffer with the start value: nothing to add.
    if (length == 0) return crc;
    // zlib counts in uInt, so the length has to fit that type; chunk payloads read from a file are
    // held to 31 bits by ReadChunks.
    return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(length)));
}

namespace {



// Red sits in the lowest byte, so (255, 128, 0) becomes 0x0080FF. This is the reverse of the
// 0x00RRGGBB order that bitmap pixels arrive in.
TPNGColor PngRGB(uint8_t red, uint8_t green, uint8_t blue) {
    return TPNGColor{red} | TPNGColor{green} << 8 | TPNGColor{blue} << 16;
}
// The narrowing cast drops the higher bytes, so no mask is needed in this accessor or the two
// after it.
uint8_t RedOf(TPNGColor c) { return static_cast<uint8_t>(c); }
uint8_t GreenOf(TPNGColor c) { return static_cast<uint8_t>(c >> 8); }
uint8_t BlueOf(TPNGColor c) { return static_cast<uint8_t>(c >> 16); }

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Reads exactly count bytes or raises EPngUnexpectedEnd.
void ReadExact(TStream& stream, void* buffer, int64_t count) {
    // A count of 0 leaves the stream alone, so an empty chunk may pass the null pointer an empty
    // vector can give.
    if (count > 0 && stream.Read(buffer, count) != count) throw EPngUnexpectedEnd();
}

// The sample DecodeGamma shows as the value (the nearest one); EncodeGamma
// knows only the values some sample shows as.
uint8_t EncodedSample(const TPNGObject& png, uint8_t value) {
    // With an exponent of 1 the curve is the identity, and the early return skips the power and
    // its rounding.
    if (png.DecodeExponent == 1.0) return value;
    // This inverts the curve of DecodeGamma. With an exponent of 2, the value 64 gives 255 *
    // sqrt(64 / 255) = 127.7, so sample 128, and decoding 128 gives 64.2, which rounds back to 64.
    const double sample = 255.0 * std::pow(value / 255.0, 1.0 / png.DecodeExponent);
    return static_cast<uint8_t>(std::clamp(std::nearbyint(sample), 0.0, 255.0));
}

}  // namespace

// ---------------------------------------------------------------- chunk framing

void TChunk::Assign(const TChunk& source) {
    // The name and payload are copied but owner_ is left alone, so a copy keeps working for the
    // picture it was created for. The derived versions call this first and then copy their parsed
    // fields.
    name_ = source.name_;
    data_ = source.data_;
}

// Expects the stream just past the eight bytes of length and type, which ReadChunks has consumed.
// It leaves the stream after the checksum, at the start of the next chunk. Derived classes call it
// first and then parse data_.
bool TChunk::LoadFromStream(TStream& stream, const std::string& name, uint32_t length) {
    // A length the rest of the stream cannot hold is an unexpected end, found
    // before allocating it.
    if (static_cast<int64_t>(length) + 4 > stream.Remaining()) throw EPngUnexpectedEnd();
    data_.resize(length);
    ReadExact(stream, data_.data(), length);
    uint8_t crcBytes[4];
    ReadExact(stream, crcBytes, 4);
    // The checksum covers the four type letters and the payload but not the length, so the name
    // must hold at least four characters.
    uint32_t crc = PngUpdateCrc(0, reinterpret_cast<const uint8_t*>(name.data()), 4);
    crc = PngUpdateCrc(crc, data_.data(), data_.size());
    if (crc != PngBigEndian32(crcBytes)) throw EPngInvalidCRC();
    return true;
}

// Writes length, type, payload and checksum from name_ and data_ as they stand. Derived
// SaveToStream methods therefore bring data_ up to date from their fields before calling it.
bool TChunk::SaveData(TStream& stream) {
    uint8_t head[8];
    PutPngBigEndian32(head, static_cast<uint32_t>(data_.size()));
    // Exactly four bytes are copied, so the name must have been set before a chunk is saved.
    std::memcpy(head + 4, name_.data(), 4);
    stream.WriteBuffer(head, 8);
    if (!data_.empty()) stream.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
    // The type letters are taken from the header just built, so the checksum covers the bytes that
    // were written.
    uint32_t crc = PngUpdateCrc(0, head + 4, 4);
    crc = PngUpdateCrc(crc, data_.data(), data_.size());
    uint8_t crcBytes[4];
    PutPngBigEndian32(crcBytes, crc);
    stream.WriteBuffer(crcBytes, 4);
    return true;
}

// A chunk with no fields of its own goes out with the payload it was read with, which is how
// unknown optional chunks survive a load and save.
bool TChunk::SaveToStream(TStream& stream) { return SaveData(stream); }

// ---------------------------------------------------------------- IHDR

void TChunkIHDR::Assign(const TChunk& source) {
    // A source of another class is refused here, while the other chunk classes in this file copy
    // the payload and leave their own fields as they were. A header without matching fields and
    // store would leave the picture unusable.
    const auto* header = dynamic_cast<const TChunkIHDR*>(&source);
    if (!header) throw EPngError("The chunks must be compatible to be assigned.");
    TChunk::Assign(source);
    Width = header->Width;
    Height = header->Height;
    BitDepth = header->BitDepth;
    ColorType = header->ColorType;
    CompressionMethod = header->CompressionMethod;
    FilterMethod = header->FilterMethod;
    InterlaceMethod = header->InterlaceMethod;
    // The store is copied by value, planes included, so the two pictures do not share pixels.
    Store = header->Store;
}

// Builds a fresh store from Width, Height, BitDepth and ColorType, which must be set first. The
// previous palette and planes are dropped, so a caller that wants to keep them must copy them
// beforehand, as ChangeSize does.
void TChunkIHDR::PrepareImageData(bool planes) {
    TPNGPixelStore store;
    store.Width = Width;
    store.Height = Height;
    // These types hold one cell per pixel, an index or a grey. The others hold three bytes per
    // pixel; opacity has a plane of its own in either case.
    const bool indexed = ColorType == 0 || ColorType == 3 || ColorType == 4;
    if (indexed) {
        // Samples of 2 bits are widened to 4-bit cells, and 16-bit samples keep their high byte
        // here with the low byte in a separate plane.
        switch (BitDepth) {
            case 1: store.BitsPerPixel = 1; break;
            case 2:
            case 4: store.BitsPerPixel = 4; break;
            default: store.BitsPerPixel = 8; break;
        }
    } else {
        store.BitsPerPixel = 24;
    }
    // Rows are padded to a multiple of four bytes. Ten pixels at 24 bits need 240 bits: (240 + 31)
    // >> 5 is 8, times 4 gives 32 bytes for 30 bytes of samples.
    store.BytesPerRow = ((store.BitsPerPixel * Width + 31) >> 5) * 4;
    if (indexed) {
        const int cells = 1 << store.BitsPerPixel;
        if (ColorType == 3) {
            // The halftone palette until a PLTE chunk replaces it: a 6 x 6 x 6
            // colour cube, then greys.
            for (int i = 0; i < cells; ++i) {
                // Red changes fastest, then green, then blue, in steps of 51. Entry 43 has r = 1,
                // g = 7 % 6 = 1 and b = 1, which gives the grey (51, 51, 51).
                const int r = i % 6, g = i / 6 % 6, b = i / 36 % 6;
                store.Palette.push_back({static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(b * 51)});
            }
        } else {
            // The number of grey levels the ramp is spread over. Samples of 16 bits use 256, since
            // the cell holds just their high byte.
            const int n = BitDepth == 16 ? 256 : 1 << BitDepth;
            // Mixing a member with a temporary in the conditional yields a temporary copy, which
            // the reference keeps alive for this block. During a load the table is still the
            // identity here, because the header is read before a gamma chunk can be.
            const auto& gamma = owner_ ? owner_->DecodeGamma : std::array<uint8_t, 256>{};
            for (int i = 0; i < cells; ++i) {
                // Levels are spread over 0 to 255 before the gamma lookup: for a depth of 4, cell
                // 5 gives 5 * 255 / 15 = 85. A header without an owner has no table to look in and
                // gets black entries.
                const uint8_t grey = owner_ ? gamma[static_cast<size_t>(std::min(i, n - 1) * 255 / (n - 1))] : 0;
                store.Palette.push_back({grey, grey, grey});
            }
        }
    }
    Store = std::move(store);
    if (planes) AllocatePlanes();
}

// Creates the planes for the store that PrepareImageData laid out, and does nothing when pixels
// already exist, so a repeated call does not wipe a picture.
void TChunkIHDR::AllocatePlanes() {
    TPNGPixelStore& store = Store;
    if (!store.Pixels.empty()) return;
    // A picture made during a load is judged by its size before it is made,
    // as the library judges the same file's picture: its samples at eight
    // bits and its opacity. The low bytes of 16-bit samples are precision
    // the library drops; they are held under the load's budget like any
    // memory it takes, not refused as a picture the library would load.
    const int64_t rowBytes = int64_t{store.BytesPerRow} + (ColorType == 4 || ColorType == 6 ? Width : 0);
    // Computed in 64 bits and run before the allocations below, so that a huge size is judged
    // before memory is taken for it.
    JudgePictureWork(rowBytes * Height, int64_t{Width} * Height);
    store.Pixels.assign(static_cast<size_t>(store.BytesPerRow) * static_cast<size_t>(Height), 0);
    // Opacity takes one byte per pixel with no row padding, unlike Pixels. A 10 x 2 picture with
    // opacity gets 20 bytes here and 2 * 32 = 64 bytes of pixels.
    if (ColorType == 4 || ColorType == 6) store.Alpha.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height), 0);
    // The low bytes mirror the layout of Pixels exactly, padding included, so one offset finds
    // both halves of a 16-bit sample.
    if (BitDepth == 16) store.Low.assign(store.Pixels.size(), 0);
}

// Reads the fields, checks them and then lays out the store. The checks come first because the
// layout and the grey ramp depend on a depth and colour type that belong together.
bool TChunkIHDR::LoadFromStream(TStream& stream, const std::string& name, uint32_t length) {
    TChunk::LoadFromStream(stream, name, length);
    // A longer payload is accepted and the bytes after the thirteenth are ignored.
    if (data_.size() < 13) throw EPngInvalidIHDR();
    const uint32_t width = PngBigEndian32(data_.data()), height = PngBigEndian32(data_.data() + 4);
    // Compared while still unsigned: a value such as 0xFFFFFFFF would turn negative after the cast
    // and slip under the limit.
    if (width > 65535 || height > 65535) throw EPNGSizeExceeds();
    Width = static_cast<int32_t>(width);
    Height = static_cast<int32_t>(height);
    BitDepth = data_[8];
    ColorType = data_[9];
    CompressionMethod = data_[10];
    FilterMethod = data_[11];
    InterlaceMethod = data_[12];
    if (CompressionMethod != 0) throw EPNGUnknownCompression();
    if (InterlaceMethod > 1) throw EPNGUnknownInterlace();
    // Depths and colour types the format does not have would leave the store
    // meaningless; they are a broken header.
    static const struct {
        uint8_t type;
        uint8_t depths;  // bits 1, 2, 4, 8, 16 as bits 0 .. 4
    } kAllowed[] = {{0, 0x1F}, {2, 0x18}, {3, 0x0F}, {4, 0x18}, {6, 0x18}};
    // Stays -1 for a depth that is not 1, 2, 4, 8 or 16. A depth of 8 gives bit 3, and 0x18 >> 3
    // is odd, so colour type 2 accepts it; a depth of 4 gives bit 2, and 0x18 >> 2 is 6, so it is
    // refused.
    int depthBit = -1;
    for (int b = 0; b < 5; ++b)
        if (BitDepth == (1 << b)) depthBit = b;
    bool allowed = false;
    for (const auto& a : kAllowed)
        if (a.type == ColorType && depthBit >= 0 && (a.depths >> depthBit & 1)) allowed = true;
    if (!allowed || Width == 0 || Height == 0) throw EPngInvalidIHDR();
    // The picture's copy is the one written on saving, so it has to follow the file that was read.
    if (owner_) owner_->InterlaceKind = InterlaceMethod;
    // The planes come with the image data: a header alone sizes nothing.
    PrepareImageData(false);
    return true;
}

// The payload is rebuilt from the fields, so changes made to the header after loading reach the
// file.
bool TChunkIHDR::SaveToStream(TStream& stream) {
    data_.assign(13, 0);
    PutPngBigEndian32(data_.data(), static_cast<uint32_t>(Width));
    PutPngBigEndian32(data_.data() + 4, static_cast<uint32_t>(Height));
    // Samples of 2 bits are held in 4-bit cells, so the header has to announce 4 to match the data
    // in the store.
    data_[8] = BitDepth == 2 ? 4 : BitDepth;
    data_[9] = ColorType;
    data_[10] = CompressionMethod;
    data_[11] = FilterMethod;
    // The picture's setting wins over the field read from the file; the field serves a header that
    // has no owner.
    data_[12] = static_cast<uint8_t>(owner_ ? owner_->InterlaceKind : InterlaceMethod);
    return SaveData(stream);
}

// ---------------------------------------------------------------- PLTE

void TChunkPLTE::Assign(const TChunk& source) {
    TChunk::Assign(source);
    // A source of another class still hands over its payload above, but Count keeps its value.
    if (const auto* p = dynamic_cast<const TChunkPLTE*>(&source)) Count = p->Count;
}

// Needs the header chunk in the owner's list already, since HeaderChunk raises when it is not
// there. The entries are stored as they show, after gamma, and data_ keeps the raw samples for
// saving.
bool TChunkPLTE::LoadFromStream(TStream& stream, const std::string& name, uint32_t length) {
    TChunk::LoadFromStream(stream, name, length);
    // Three bytes make an entry, so 768 bytes are the 256 entries an 8-bit index can reach.
    if (data_.size() % 3 != 0 || data_.size() > 768) throw EPNGInvalidPalette();
    Count = static_cast<int>(data_.size() / 3);
    TChunkIHDR& header = owner_->HeaderChunk();
    auto& palette = header.Store.Palette;
    // Stops at the shorter of the file's list and the store's palette. A 4-bit picture takes 16
    // entries of a longer list, and a true-colour picture has an empty palette and takes none.
    for (int i = 0; i < Count && i < static_cast<int>(palette.size()); ++i)
        for (int c = 0; c < 3; ++c) palette[static_cast<size_t>(i)][static_cast<size_t>(c)] = owner_->DecodeGamma[data_[3 * static_cast<size_t>(i) + static_cast<size_t>(c)]];
    // Indices past the file's entries show black.
    for (size_t i = static_cast<size_t>(Count); i < palette.size(); ++i) palette[i] = {0, 0, 0};
    return true;
}

// Writes the palette of the store rather than the payload read, so edits through SetPalette are
// saved. Returns false when there is nothing to write.
bool TChunkPLTE::SaveToStream(TStream& stream) {
    // The suggested palette of a true-colour picture is kept as read; an
    // empty one is no chunk at all.
    const uint8_t type = owner_->HeaderChunk().ColorType;
    if (type == 2 || type == 6) return !data_.empty() && SaveData(stream);
    const auto& palette = owner_->HeaderChunk().Store.Palette;
    // A Count of 0 stands for the whole palette, which covers a chunk that was created rather than
    // read.
    const int count = std::min<int>(Count == 0 ? static_cast<int>(palette.size()) : Count, static_cast<int>(palette.size()));
    // An entry read from the file goes back as read while it still shows
    // as its colour: gamma is for showing, and several samples may show
    // alike.
    std::vector<uint8_t> written(static_cast<size_t>(count) * 3);
    // Compares each shown value with what its original sample decodes to. With an exponent of 2,
    // samples 0 to 11 all show as 0: an original 9 is written back as 9, where EncodedSample would
    // give 0.
    for (size_t i = 0; i < written.size(); ++i) {
        const uint8_t shown = palette[i / 3][i % 3];
        written[i] = i < data_.size() && owner_->DecodeGamma[data_[i]] == shown ? data_[i] : EncodedSample(*owner_, shown);
    }
    // Replaced only after the loop, which still reads the old payload.
    data_ = std::move(written);
    return SaveData(stream);
}

// Returns the entry as it shows, with gamma applied. Both limits are checked because Count may
// exceed the palette of a low depth.
TPNGColor TChunkPLTE::Item(int index) const {
    const auto& palette = owner_->HeaderChunk().Store.Palette;
    if (index < 0 || index >= Count || index >= static_cast<int>(palette.size()))
        throw EPngError("There is no such palette entry.");
    const auto& e = palette[static_cast<size_t>(index)];
    return PngRGB(e[0], e[1], e[2]);
}

// ---------------------------------------------------------------- tRNS

void TChunktRNS::Assign(const TChunk& source) {
    TChunk::Assign(source);
    if (const auto* t = dynamic_cast<const TChunktRNS*>(&source)) {
        AlphaValues = t->AlphaValues;
        OneColor = t->OneColor;
    }
}

// The meaning of the payload depends on the colour type: opacities by palette index for type 3, a
// key colour in two-byte samples for types 0 and 2. So the header must have been read before.
bool TChunktRNS::LoadFromStream(TStream& stream, const std::string& name, uint32_t length) {
    TChunk::LoadFromStream(stream, name, length);
    // This cap also bounds the copy into AlphaValues below.
    if (data_.size() > 256) throw EPNGInvalidPalette();
    // Palette entries past the end of the payload are opaque, so the table is filled before the
    // copy.
    AlphaValues.fill(255);
    std::copy(data_.begin(), data_.end(), AlphaValues.begin());
    const uint8_t type = owner_->HeaderChunk().ColorType;
    if (type == 0 || type == 2) {
        OneColor = true;
    } else if (type == 3) {
        // A palette with exactly one entry below 255 is handled as a single transparent colour:
        // {255, 0} qualifies, {0, 128} does not. TransparencyKind turns this into 1 or 2.
        OneColor = std::count_if(data_.begin(), data_.end(), [](uint8_t a) { return a != 255; }) == 1;
    }
    return true;
}

bool TChunktRNS::SaveToStream(TStream& stream) { return SaveData(stream); }

// Builds the payload for one transparent colour in the form the colour type calls for. The owner
// must already hold the header, and for type 3 its palette must be filled, since the colour is
// looked up there.
void TChunktRNS::SetTransparentColor(TPNGColor color) {
    TChunkIHDR& header = owner_->HeaderChunk();
    OneColor = true;
    switch (header.ColorType) {
        // Each sample is two bytes, high byte first, so an 8-bit value gets a leading 0. A grey
        // key takes its level from red.
        case 0: data_ = {0, RedOf(color)}; break;
        case 2: data_ = {0, RedOf(color), 0, GreenOf(color), 0, BlueOf(color)}; break;
        case 3: {
            const auto& palette = header.Store.Palette;
            // Starts at the size of the palette, which marks a colour that was not found. With
            // duplicate entries the first match is taken.
            size_t index = palette.size();
            for (size_t i = 0; i < palette.size(); ++i)
                if (PngRGB(palette[i][0], palette[i][1], palette[i][2]) == color) {
                    index = i;
                    break;
                }
            index = std::min<size_t>(index, 255);
            // Entries before the match are opaque and the match itself gets 0; later entries need
            // no byte because missing ones are opaque. A match at index 2 writes 255, 255, 0.
            data_.assign(index, 255);
            data_.push_back(0);
            break;
        }
        default: break;
    }
    // The table must follow the new payload, as the pixel methods read opacities from it and not
    // from data_.
    AlphaValues.fill(255);
    std::copy(data_.begin(), data_.end(), AlphaValues.begin());
}

// ---------------------------------------------------------------- gAMA, pHYs, tIME

void TChunkgAMA::Assign(const TChunk& source) {
    TChunk::Assign(source);
    if (const auto* g = dynamic_cast<const TChunkgAMA*>(&source)) Gamma = g->Gamma;
}

// Fills the owner's gamma tables, so it acts on whatever is decoded afterwards. Values already
// decoded through the older tables, such as palette entries, are not revisited here.
bool TChunkgAMA::LoadFromStream(TStream& stream, const std::string& name, uint32_t length) {
    TChunk::LoadFromStream(stream, name, length);
    // A short payload is tolerated: Gamma and the tables keep their values.
    if (data_.size() < 4) return true;
    Gamma = PngBigEndian32(data_.data());
    // Zero would divide by zero below, so it leaves the tables alone.
    if (Gamma != 0) {
        // The stored number is the gamma times 100000. A value of 100000 gives 1 / 2.2, about
        // 0.45, which brightens; 45455 gives almost exactly 1.
        const double exponent = 1.0 / (static_cast<double>(Gamma) / 100000.0 * 2.2);
        owner_->DecodeExponent = exponent;
        bool identity = true;
        for (int i = 0; i < 256; ++i) {
            const double value = 255.0 * std::pow(i / 255.0, exponent);
            const auto decoded = static_cast<uint8_t>(std::clamp<double>(std::nearbyint(value), 0, 255));
            owner_->DecodeGamma[static_cast<size_t>(i)] = decoded;
            // When several samples decode to one value, the highest of them stays. For a stored
            // gamma of 22727 the exponent is about 2, samples 0 to 11 decode to 0, and
            // EncodeGamma[0] ends as 11. Values no sample decodes to keep their former entry.
            owner_->EncodeGamma[decoded] = static_cast<uint8_t>(i);
            identity = identity && decoded == i;
        }
        // Samples of 16 bits take the gamma whole, before they are cut to
        // 8 bits: dark greys whose high byte is 0 are not all black.
        owner_->WideDecodeGamma.clear();
        // An empty wide table tells the pixel methods that the high byte can be shown by itself. A
        // curve that maps all 256 samples to themselves, as 45455 does, therefore skips building
        // 65536 entries.
        if (!identity) {
            // Indexed by the whole sample, high byte << 8 | low byte. With a stored gamma of
            // 100000, sample 0x00FF shows as 20, while its high byte alone would show as 0.
            owner_->WideDecodeGamma.resize(65536);
            for (size_t v = 0; v < owner_->WideDecodeGamma.size(); ++v)
                owner_->WideDecodeGamma[v] = static_cast<uint8_t>(
                    std::clamp(std::nearbyint(255.0 * std::pow(static_cast<double>(v) / 65535.0, exponent)), 0.0, 255.0));
        }
    }
    return true;
}

bool TChunkgAMA::SaveToStream(TStream& stream) {
    // Rebuilt from the field, so a payload of another length comes out as four bytes.
    data_.assign(4, 0);
    PutPngBigEndian32(data_.data(), Gamma);
    return SaveData(stream);
}

void TChunkpHYs::Assign(const TChunk& source) {
    TChunk::Assign(source);
    if (const auto* p = dynamic_cast<const TChunkpHYs*>(&source)) {
        PPUnitX = p->PPUnitX;
        PPUnitY = p->PPUnitY;
        UnitType = p->UnitType;
    }
}

bool TChunkpHYs::LoadFromStream(TStream& stream, const std::string& name, uint32_t length) {
    TChunk::LoadFromStream(stream, name, length);
    // A payload of another length is not an error: the fields keep their values, and saving writes
    // nine bytes from them.
    if (data_.size() == 9) {
        PPUnitX = PngBigEndian32(data_.data());
        PPUnitY = PngBigEndian32(data_.data() + 4);
        UnitType = data_[8];
    }
    return true;
}

bool TChunkpHYs::SaveToStream(TStream& stream) {
    // The size is set before the fields are written at fixed offsets into it.
    data_.assign(9, 0);
    PutPngBigEndian32(data_.data(), PPUnitX);
    PutPngBigEndian32(data_.data() + 4, PPUnitY);
    data_[8] = UnitType;
    return SaveData(stream);
}

void TChunktIME::Assign(const TChunk& source) {
    TChunk::Assign(source);
    if (const auto* t = dynamic_cast<const TChunktIME*>(&source)) {
        Year = t->Year;
        Month = t->Month;
        Day = t->Day;
        Hour = t->Hour;
        Minute = t->Minute;
        Second = t->Second;
    }
}

// Like pHYs, a payload of an unexpected length leaves the fields as they were instead of failing
// the load.
bool TChunktIME::LoadFromStream(TStream& stream, const std::string& name, uint32_t length) {
    TChunk::LoadFromStream(stream, name, length);
    if (data_.size() == 7) {
        // High byte first: 0x07 and 0xE8 give 7 * 256 + 232 = 2024.
        Year = static_cast<uint16_t>(data_[0] << 8 | data_[1]);
        Month = data_[2];
        Day = data_[3];
        Hour = data_[4];
        Minute = data_[5];
        Second = data_[6];
    }
    return true;
}

bool TChunktIME::SaveToStream(TStream& stream) {
    // The same seven bytes in the order LoadFromStream takes them apart.
    data_ = {static_cast<uint8_t>(Year >> 8), static_cast<uint8_t>(Year), Month, Day, Hour, Minute, Second};
    return SaveData(stream);
}

// ---------------------------------------------------------------- tEXt, zTXt

void TChunktEXt::Assign(const TChunk& source) {
    TChunk::Assign(source);
    if (const auto* t = dynamic_cast<const TChunktEXt*>(&source)) {
        Keyword = t->Keyword;
        Text = t->Text;
    }
}

// The first zero byte separates the keyword from the text, so later zeros stay part of the text.
// Payloads of up to two bytes are not parsed and leave both strings as they were.
bool TChunktEXt::LoadFromStream(TStream& stream, const std::string& name, uint32_t length) {
    TChunk::LoadFromStream(stream, name, length);
    if (data_.size() > 2) {
        const auto zero = std::find(data_.begin(), data_.end(), uint8_t{0});
        Keyword.assign(data_.begin(), zero);
        // Without a separator the whole payload is the keyword; the test also keeps zero + 1 from
        // stepping past the end.
        Text = zero == data_.end() ? std::string() : std::string(zero + 1, data_.end());
    }
    return true;
}

bool TChunktEXt::SaveToStream(TStream& stream) {
    // Rebuilt from the strings. A zero inside Keyword would be taken as the separator when the
    // chunk is read again.
    data_.assign(Keyword.begin(), Keyword.end());
    data_.push_back(0);
    data_.insert(data_.end(), Text.begin(), Text.end());
    return SaveData(stream);
}

namespace {

// Inflates a zlib stream a piece at a time, each piece handed to take
// (which returns false to stop); zlib's last code.
template <class Take>
int InflatePieces(TInflater& inflater, const uint8_t* data, size_t size, Take&& take) {
    const uint8_t* in = data;
    size_t inLeft = size;
    uint8_t buffer[16384];
    size_t free = 0;
    int result;
    // Goes on while zlib is content and either input is left or the last piece filled the buffer,
    // since a full buffer may mean more output is waiting. Input that runs out early ends the loop
    // with Z_OK, so callers must treat only Z_STREAM_END as a complete stream.
    do {
        uint8_t* at = buffer;
        free = sizeof buffer;
        result = inflater.Step(in, inLeft, at, free);
        // A refusal by take is reported with an error code, so it cannot be mistaken for a
        // finished stream.
        if (!take(buffer, sizeof buffer - free)) return Z_DATA_ERROR;
    } while (result == Z_OK && (inLeft > 0 || free == 0));
    return result;
}

// A complete zlib stream of the bytes, inflated from room (what is left of
// it is given back, the bytes of a text that did not fit taken all the
// same); false with zlib's message on failure. The text is gathered in
// pieces and made once it is whole: one that does not fit, or is damaged,
// costs its inflation and no text.
bool InflateAll(const uint8_t* data, size_t size, std::string& out, size_t& room, std::string& message) {
    constexpr size_t kPiece = size_t{1} << 20;
    TInflater inflater;
    std::vector<std::string> pieces;
    size_t total = 0;
    bool fits = true;
    int result = InflatePieces(inflater, data, size, [&](const uint8_t* bytes, size_t count) {
        if (count > room) {
            // Text that inflates past the picture's budget is not a text.
            room = 0;
            fits = false;
            return false;
        }
        room -= count;
        total += count;
        // Each piece reserves its megabyte at once and is closed before it would outgrow it, so
        // gathering does not move earlier bytes as a single growing string would.
        if (pieces.empty() || pieces.back().size() + count > kPiece) pieces.emplace_back().reserve(kPiece);
        pieces.back().append(reinterpret_cast<const char*>(bytes), count);
        return true;
    });
    // The refusal above came back as Z_DATA_ERROR; this tells a text that is too large from one
    // that is damaged.
    if (!fits) result = Z_MEM_ERROR;
    if (result != Z_STREAM_END) {
        // Z_OK here means the input ended before the stream did, and it is reported as zlib's
        // buffer error because it has no failure text of its own.
        message = inflater.Message(result == Z_OK ? Z_BUF_ERROR : result);
        return false;
    }
    // Appends to whatever out already holds, so callers clear it first if they want the text
    // alone.
    out.reserve(out.size() + total);
    for (const std::string& piece : pieces) out += piece;
    return true;
}

// Whether the bytes are a zlib stream of the text, to its last byte.
bool InflatesTo(const uint8_t* data, size_t size, const std::string& text) {
    // Compares piece by piece as the bytes come out, so no second copy of the text is made and the
    // first difference ends the work.
    TInflater inflater;
    size_t at = 0;
    const int result = InflatePieces(inflater, data, size, [&](const uint8_t* bytes, size_t count) {
        // The size test comes first and keeps memcmp inside the text; at never passes text.size(),
        // so the subtraction cannot wrap.
        if (count > text.size() - at || std::memcmp(bytes, text.data() + at, count) != 0) return false;
        at += count;
        return true;
    });
    // Both conditions are needed: a stream holding just the beginning of the text would finish
    // properly yet leave at short of the end.
    return result == Z_STREAM_END && at == text.size();
}

std::vector<uint8_t> DeflateAll(const std::string& text, int level) {
    // The worst-case size for this input. compress2 replaces it with the number of bytes written,
    // which the return line uses to cut the result.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    // Room zlib writes into, not cleared first.
    const auto room = std::make_unique_for_overwrite<uint8_t[]>(size);
    compress2(room.get(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
              std::clamp(level, 0, 9));
    return {room.get(), room.get() + size};
}

}  // namespace

void TChunkzTXt::Assign(const TChunk& source) {
    TChunktEXt::Assign(source);
    // The mark travels with the payload, so a copy can also write an unread text back as its
    // original bytes.
    if (const auto* t = dynamic_cast<const TChunkzTXt*>(&source)) unread_ = t->unread_;
}

bool TChunkzTXt::LoadFromStream(TStream& stream, const std::string& name, uint32_t length) {
    // Skips the tEXt version on purpose: that one would store the compressed bytes as the text.
    TChunk::LoadFromStream(stream, name, length);
    unread_.reset();
    if (data_.size() > 3) {
        const auto zero = std::find(data_.begin(), data_.end(), uint8_t{0});
        Keyword.assign(data_.begin(), zero);
        Text.clear();
        if (zero != data_.end() && zero + 1 != data_.end()) {
            // Steps over the separator and the compression method byte. For the keyword Title the
            // zero is at index 5 and the stream starts at 7.
            const size_t start = static_cast<size_t>(zero - data_.begin()) + 2;
            std::string message;
            // The room is the picture's and is shared by the compressed texts of one load, so a
            // large text leaves less for those after it. A failure leaves the text empty and does
            // not fail the picture.
            if (start <= data_.size() &&
                !InflateAll(data_.data() + start, data_.size() - start, Text, owner_->textRoom_, message)) {
                Text.clear();
                // Remembers the keyword of a text given up for lack of room, so that saving can
                // tell an untouched chunk from an edited one.
                if (owner_->textRoom_ == 0) unread_ = Keyword;
            }
        }
    }
    return true;
}

bool TChunkzTXt::SaveToStream(TStream& stream) {
    // The text could not be held, but its bytes are still in data_. As long as neither keyword nor
    // text has been set to something else, they go out unchanged instead of being replaced by an
    // empty text.
    if (unread_ && *unread_ == Keyword && Text.empty()) return SaveData(stream);
    // Keyword and text as read (or as last written) go out as their bytes
    // are: checking them costs an inflation, compressing them again far
    // more.
    if (data_.size() >= Keyword.size() + 2 && std::equal(Keyword.begin(), Keyword.end(), data_.begin()) &&
        data_[Keyword.size()] == 0 && data_[Keyword.size() + 1] == 0 && !Text.empty() &&
        InflatesTo(data_.data() + Keyword.size() + 2, data_.size() - Keyword.size() - 2, Text))
        return SaveData(stream);
    // Keyword, separator and method byte 0, followed by the zlib stream: the layout LoadFromStream
    // expects.
    data_.assign(Keyword.begin(), Keyword.end());
    data_.push_back(0);
    data_.push_back(0);
    // An empty text is packed as a single space, so the chunk still carries a text of one
    // character.
    const std::vector<uint8_t> packed = DeflateAll(Text.empty() ? std::string(" ") : Text, owner_->DeflateLevel);
    data_.insert(data_.end(), packed.begin(), packed.end());
    return SaveData(stream);
}

// ---------------------------------------------------------------- registry

namespace {

// Pairs a chunk name with the function that makes an object for it; order in the list matters, as
// the first match is used.
struct TChunkClass {
    std::string name;
    TChunkMaker maker;
};

// A function-local static is built on first use, so classes can be added from other static
// initialisers without depending on their order.
std::vector<TChunkClass>& ChunkClasses() {
    static std::vector<TChunkClass> classes;
    return classes;
}

std::once_flag chunkClassesRegistered;

// Gives a maker for one chunk class. The owner is passed in at each call, so one maker serves
// every picture.
template <class T>
TChunkMaker Maker() {
    return [](TPNGObject* owner) { return std::make_unique<T>(owner); };
}

}  // namespace

// Names are cut to the four letters a chunk type has. Lookup stops at the first match, so adding a
// name a second time does not replace the earlier class. The list itself has no lock.
void AddPngChunkClass(const std::string& name, TChunkMaker maker) {
    ChunkClasses().push_back({name.substr(0, 4), std::move(maker)});
}

// Runs its list once, however often and from however many threads it is called, which lets
// CreatePngChunkByName call it each time.
void RegisterPngChunkClasses() {
    std::call_once(chunkClassesRegistered, [] {
        AddPngChunkClass("IEND", Maker<TChunkIEND>());
        AddPngChunkClass("IHDR", Maker<TChunkIHDR>());
        AddPngChunkClass("IDAT", Maker<TChunkIDAT>());
        AddPngChunkClass("PLTE", Maker<TChunkPLTE>());
        AddPngChunkClass("gAMA", Maker<TChunkgAMA>());
        AddPngChunkClass("tRNS", Maker<TChunktRNS>());
        AddPngChunkClass("pHYs", Maker<TChunkpHYs>());
        AddPngChunkClass("tIME", Maker<TChunktIME>());
        AddPngChunkClass("tEXt", Maker<TChunktEXt>());
        AddPngChunkClass("zTXt", Maker<TChunkzTXt>());
    });
}

// An unlisted name gets a plain TChunk, which just carries its bytes. ReadChunks relies on that
// exact type to notice a chunk nobody can decode.
std::unique_ptr<TChunk> CreatePngChunkByName(TPNGObject* owner, const std::string& name) {
    RegisterPngChunkClasses();
    std::unique_ptr<TChunk> chunk;
    for (const TChunkClass& c : ChunkClasses())
        if (c.name == name) {
            chunk = c.maker(owner);
            break;
        }
    if (!chunk) chunk = std::make_unique<TChunk>(owner);
    // The maker does not pass the name on, and SaveData needs it.
    chunk->SetName(name);
    return chunk;
}

// ---------------------------------------------------------------- the object

TPNGObject::TPNGObject() { ResetGamma(); }
TPNGObject::~TPNGObject() = default;

// Identity tables, and an empty wide table, which stands for no 16-bit curve.
void TPNGObject::ResetGamma() {
    DecodeExponent = 1.0;
    WideDecodeGamma.clear();
    for (int i = 0; i < 256; ++i) DecodeGamma[static_cast<size_t>(i)] = EncodeGamma[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
}

// Tells whether true-colour samples must be read and written as 16-bit values through the wide
// table. It is false when the curve is the identity, because the high byte then shows the colour
// unaided. Grey pictures are tested separately in GetPixelColor.
bool TPNGObject::KeepsWideSamples() const {
    auto* header = chunks_.empty() ? nullptr : dynamic_cast<TChunkIHDR*>(chunks_.front().get());
    return header && header->BitDepth == 16 && (header->ColorType == 2 || header->ColorType == 6) &&
           !WideDecodeGamma.empty() && !header->Store.Low.empty();
}

// The tables come from the gamma chunk, so they are reset along with the chunks that set them.
void TPNGObject::ClearChunks() {
    chunks_.clear();
    ResetGamma();
}

// Inserts before IEND, or at the end if there is none, because ReadChunks stops at IEND and would
// not see anything behind it. The list owns the chunk; the returned pointer lasts as long as the
// chunk stays in it.
TChunk* TPNGObject::AddChunk(std::unique_ptr<TChunk> chunk) {
    auto end = std::find_if(chunks_.begin(), chunks_.end(), [](const auto& c) { return c->Name() == "IEND"; });
    return chunks_.insert(end, std::move(chunk))->get();
}

// The header is expected at the front of the list, where ReadChunks and LoadFromBitmap put it.
// This raises when it is missing, while Width, Height and the pixel methods answer with a default.
TChunkIHDR& TPNGObject::HeaderChunk() const {
    auto* header = chunks_.empty() ? nullptr : dynamic_cast<TChunkIHDR*>(chunks_.front().get());
    if (!header) throw EPNGHeaderNotPresent();
    return *header;
}

// Gives the packed size of one row as the file has it, and the distance in bytes back to the same
// sample of the previous pixel. Both are 0 without a header. Ten pixels of 8-bit RGB give 30 bytes
// and a distance of 3.
void TPNGObject::RowLayout(int32_t& bytesPerRow, int32_t& filterOffset) const {
    bytesPerRow = filterOffset = 0;
    auto* header = chunks_.empty() ? nullptr : dynamic_cast<TChunkIHDR*>(chunks_.front().get());
    if (!header) return;
    const int depth = header->BitDepth;
    int samples = 1;
    switch (header->ColorType) {
        case 2: samples = 3; filterOffset = depth * 3 / 8; break;
        case 4: samples = 2; filterOffset = depth / 4; break;
        case 6: samples = 4; filterOffset = depth / 2; break;
        // One sample per pixel: depths below 8 share bytes, so the distance is still one whole
        // byte.
        default: filterOffset = depth == 16 ? 2 : 1; break;
    }
    // Adding 7 rounds up to whole bytes: ten 1-bit pixels give 17 / 8 = 2.
    bytesPerRow = static_cast<int32_t>((int64_t{header->Width} * depth * samples + 7) / 8);
    filterOffset = std::max(filterOffset, 1);
}

// A picture without a header counts as 0 pixels wide, which SaveToStream and Draw take as empty.
int32_t TPNGObject::Width() const {
    auto* header = chunks_.empty() ? nullptr : dynamic_cast<TChunkIHDR*>(chunks_.front().get());
    return header ? header->Width : 0;
}

int32_t TPNGObject::Height() const {
    auto* header = chunks_.empty() ? nullptr : dynamic_cast<TChunkIHDR*>(chunks_.front().get());
    return header ? header->Height : 0;
}

void TPNGObject::LoadFromStream(TStream& stream) {
    // However a load fails (the data refused, damaged or cut short, the
    // budget spent, memory short), the picture stays the one before: its
    // chunks and the gamma tables they set.
    std::vector<std::unique_ptr<TChunk>> before = std::move(chunks_);
    chunks_.clear();
    // Copied rather than moved, since these are arrays; the chunk list and the wide table are
    // moved, which avoids duplicating pixels.
    const auto decodeGamma = DecodeGamma, encodeGamma = EncodeGamma;
    const double decodeExponent = DecodeExponent;
    std::vector<uint8_t> wideDecodeGamma = std::move(WideDecodeGamma);
    const auto putBack = [&] {
        // Putting the old picture back is no part of the refused load.
        const TWorkBudgetPause pause;
        // Drops whatever the refused load had built before the old state is moved back in.
        ClearChunks();
        chunks_ = std::move(before);
        DecodeGamma = decodeGamma;
        EncodeGamma = encodeGamma;
        DecodeExponent = decodeExponent;
        WideDecodeGamma = std::move(wideDecodeGamma);
    };
    try {
        // What the chunks make of the bytes is charged to them.
        TWorkBudgetScope budget(std::string(), stream.GetSize() - stream.GetPosition());
        ReadChunks(stream);
    } catch (const std::bad_alloc&) {
        putBack();
        // Running out of memory gets this library's own error; other exceptions pass on unchanged
        // after the old picture is back.
        throw EPNGOutMemory();
    } catch (...) {
        putBack();
        throw;
    }
}

// Walks the chunks until IEND, creating and loading one object for each. It changes the picture as
// it goes and raises midway on bad data; LoadFromStream is what makes that harmless to the old
// picture.
void TPNGObject::ReadChunks(TStream& stream) {
    ClearChunks();
    // Set anew for each load and then drawn down by the compressed texts.
    textRoom_ = kTextBudget;
    uint8_t signature[8];
    if (stream.Read(signature, 8) != 8 || std::memcmp(signature, kSignature, 8) != 0) throw EPNGInvalidFileHeader();
    bool hasImageData = false;
    for (int count = 1;; ++count) {
        uint8_t head[8];
        const int64_t got = stream.Read(head, 8);
        if (got < 8) throw EPngUnexpectedEnd();
        const uint32_t length = PngBigEndian32(head);
        const std::string name(reinterpret_cast<const char*>(head + 4), 4);
        // The other chunks read the header's fields and store, so nothing may come before it.
        if (count == 1 && name != "IHDR") throw EPNGIHDRNotFirst();
        if (length > 0x7FFFFFFF) throw EPngUnexpectedEnd();
        // These are stepped over without an object or a checksum test. After the first image data
        // chunk has loaded, no second one is added to the list.
        if (name == "cHRM" || (name == "IDAT" && hasImageData)) {
            // Checked before seeking, so a file cut short inside a skipped chunk is reported here.
            // The extra 4 bytes are the checksum.
            if (stream.Remaining() < int64_t{length} + 4) throw EPngUnexpectedEnd();
            stream.Seek(int64_t{length} + 4, TSeekOrigin::Current);
            continue;
        }
        std::unique_ptr<TChunk> chunk = CreatePngChunkByName(this, name);
        const TChunk& made = *chunk;
        // Bit 0x20 of the first letter makes it lower case, which marks a chunk as optional: 't'
        // (0x74) has it, 'I' (0x49) does not. An unknown chunk is kept if optional and refused
        // otherwise.
        if (typeid(made) == typeid(TChunk) && !(name[0] & 0x20)) throw EPNGUnknownCriticalChunk();
        TChunk* kept = chunk.get();
        // Listed before it loads, because loaders look up the header through the owner's list. The
        // raw pointer stays valid, as the list holds pointers and not the chunks themselves.
        chunks_.push_back(std::move(chunk));
        kept->LoadFromStream(stream, name, length);
        if (name == "IDAT") hasImageData = true;
        if (name == "IEND") break;
    }
    // IEND was reached without any image data, so the store has nothing to show.
    if (!hasImageData) throw EPNGNoImageData();
}

void TPNGObject::SaveToStream(TStream& stream) const {
    // Refused before anything is written, as every save of the library
    // refuses it: readers refuse a header of no size, and a signature
    // alone is no picture either.
    if (Width() < 1 || Height() < 1)
        throw EPngError(FormatStr("The picture is empty (%d x %d pixels): nothing can be saved as PNG", Width(), Height()));
    stream.WriteBuffer(kSignature, 8);
    // The result is ignored because false can simply mean that a chunk had nothing to write, such
    // as an empty suggested palette. Saving may also refresh a chunk's payload from its fields.
    for (const auto& chunk : chunks_) chunk->SaveToStream(stream);
}

void TPNGObject::Assign(const TPNGObject& source) {
    // Clearing below would otherwise destroy the source itself.
    if (&source == this) return;
    ClearChunks();
    InterlaceKind = source.InterlaceKind;
    IdatChunkSize = source.IdatChunkSize;
    DeflateLevel = source.DeflateLevel;
    FilterSet = source.FilterSet;
    // The tables are copied directly, as assigning a gamma chunk copies its number but does not
    // compute them again.
    DecodeGamma = source.DecodeGamma;
    EncodeGamma = source.EncodeGamma;
    DecodeExponent = source.DecodeExponent;
    WideDecodeGamma = source.WideDecodeGamma;
    for (const auto& chunk : source.chunks_) {
        // Made by name for this picture, so the copy has the right class and refers to this owner
        // and not to the source.
        std::unique_ptr<TChunk> copy = CreatePngChunkByName(this, chunk->Name());
        copy->Assign(*chunk);
        chunks_.push_back(std::move(copy));
    }
}

// ---------------------------------------------------------------- pixels

int TPNGObject::TransparencyKind() const {
    auto* header = chunks_.empty() ? nullptr : dynamic_cast<TChunkIHDR*>(chunks_.front().get());
    if (!header) return 0;
    const auto* trns = FindChunk<TChunktRNS>();
    switch (header->ColorType) {
        case 0:
        case 2: return trns ? 1 : 0;
        case 3: return trns ? (trns->OneColor ? 1 : 2) : 0;
        case 4:
        case 6: return 2;
        default: return 0;
    }
}

TPNGColor TPNGObject::KeyColor() const {
    const auto* trns = FindChunk<TChunktRNS>();
    auto* header = chunks_.empty() ? nullptr : dynamic_cast<TChunkIHDR*>(chunks_.front().get());
    // Without a transparent colour the answer is 0, which is also black, so callers have to
    // consult TransparencyKind to tell the two apart.
    if (!trns || !header) return 0;
    const auto& data = trns->Data();
    switch (header->ColorType) {
        case 0:
            if (data.size() >= 2 && !header->Store.Palette.empty()) {
                // The level serves as an index into the grey ramp and is capped to its last entry.
                const auto& e = header->Store.Palette[std::min<size_t>(data[1], header->Store.Palette.size() - 1)];
                return PngRGB(e[0], e[1], e[2]);
            }
            return 0;
        case 2:
            if (data.size() >= 6) return PngRGB(DecodeGamma[data[1]], DecodeGamma[data[3]], DecodeGamma[data[5]]);
            return 0;
        case 3:
            // Returns the first fully transparent entry; entries are looked up in AlphaValues,
            // where those missing from the file are 255.
            for (size_t i = 0; i < header->Store.Palette.size(); ++i)
                if (trns->AlphaValues[i] == 0) {
                    const auto& e = header->Store.Palette[i];
                    return PngRGB(e[0], e[1], e[2]);
                }
            return 0;
        default: return 0;
    }
}

namespace {



// Sums the absolute differences of the three channels. The strict comparison gives a tie to the
// lowest index, and an exact match has distance 0 and cannot be beaten. An empty palette yields 0.
int NearestEntry(const std::vector<std::array<uint8_t, 3>>& palette, TPNGColor color) {
    int best = 0, bestDistance = 1 << 30;
    for (size_t i = 0; i < palette.size(); ++i) {
        const int d = std::abs(palette[i][0] - RedOf(color)) + std::abs(palette[i][1] - GreenOf(color)) +
                      std::abs(palette[i][2] - BlueOf(color));
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

}  // namespace

// Gives the colour as it shows, so gamma is applied here where the store holds raw samples.
// Coordinates outside the picture and a missing header give 0.
TPNGColor TPNGObject::GetPixelColor(int32_t x, int32_t y) const {
    auto* header = chunks_.empty() ? nullptr : dynamic_cast<TChunkIHDR*>(chunks_.front().get());
    if (!header || x < 0 || y < 0 || x >= header->Width || y >= header->Height) return 0;
    TPNGPixelStore& store = header->Store;
    const uint8_t* row = store.Row(y);
    switch (header->ColorType) {
        case 3: {
            const int v = PngCell(row, x, store.BitsPerPixel);
            // The remainder keeps an index past the end of the palette within it.
            const auto& e = store.Palette[static_cast<size_t>(v) % store.Palette.size()];
            return PngRGB(e[0], e[1], e[2]);
        }
        case 0: {
            const int v = PngCell(row, x, store.BitsPerPixel);
            // Cells are widened to 8 bits by multiplying with 2^bits + 1. For 4 bits, 5 * 17 = 85
            // and 15 * 17 = 255; for 8 bits, v * 257 % 256 is v again.
            uint8_t grey;
            // The cell holds the high byte, and the low plane completes the 16-bit index into the
            // wide table.
            if (header->BitDepth == 16 && !WideDecodeGamma.empty() && !store.Low.empty())
                grey = WideDecodeGamma[static_cast<size_t>(v << 8 | store.LowRow(y)[x])];
            else if (store.BitsPerPixel == 1) grey = DecodeGamma[v ? 255 : 0];
            else grey = DecodeGamma[static_cast<size_t>((v * ((1 << store.BitsPerPixel) + 1)) % 256)];
            return PngRGB(grey, grey, grey);
        }
        case 4: {
            // Grey with opacity is returned as stored, without a table, and SetPixelColor writes
            // it the same way.
            const uint8_t v = row[x];
            return PngRGB(v, v, v);
        }
        default:
            // The store keeps the file's samples; the colour is how they show.
            if (KeepsWideSamples()) {
                const uint8_t* low = store.LowRow(y);
                // Samples lie in the order blue, green, red, so index 2 is red; the low plane has
                // the same order.
                auto decoded = [&](int i) { return WideDecodeGamma[static_cast<size_t>(row[3 * x + i] << 8 | low[3 * x + i])]; };
                return PngRGB(decoded(2), decoded(1), decoded(0));
            }
            return PngRGB(DecodeGamma[row[3 * x + 2]], DecodeGamma[row[3 * x + 1]], DecodeGamma[row[3 * x]]);
    }
}

// The counterpart of GetPixelColor: takes a colour as it should show and stores the sample for it.
// Coordinates outside the picture are ignored, and opacity is not touched.
void TPNGObject::SetPixelColor(int32_t x, int32_t y, TPNGColor color) {
    auto* header = chunks_.empty() ? nullptr : dynamic_cast<TChunkIHDR*>(chunks_.front().get());
    if (!header || x < 0 || y < 0 || x >= header->Width || y >= header->Height) return;
    TPNGPixelStore& store = header->Store;
    uint8_t* row = store.Row(y);
    switch (header->ColorType) {
        case 0:
        // The palette itself is not changed, so a colour it lacks becomes the closest entry.
        case 3: SetPngCell(row, x, store.BitsPerPixel, NearestEntry(store.Palette, color)); break;
        case 4: row[x] = RedOf(color); break;
        default:
            if (KeepsWideSamples()) {
                // The 16-bit sample the gamma turns into the colour.
                uint8_t* low = store.LowRow(y);
                const uint8_t parts[3] = {BlueOf(color), GreenOf(color), RedOf(color)};
                for (int i = 0; i < 3; ++i) {
                    // With an exponent of 2, a part of 64 gives 65535 * sqrt(64 / 255), about
                    // 32832 or 0x8040, so 0x80 goes to the pixel row and 0x40 to the low plane.
                    const auto v = static_cast<uint16_t>(
                        std::nearbyint(65535.0 * std::pow(parts[i] / 255.0, 1.0 / DecodeExponent)));
                    row[3 * x + i] = static_cast<uint8_t>(v >> 8);
                    low[3 * x + i] = static_cast<uint8_t>(v);
                }
                break;
            }
            row[3 * x] = EncodedSample(*this, BlueOf(color));
            row[3 * x + 1] = EncodedSample(*this, GreenOf(color));
            row[3 * x + 2] = EncodedSample(*this, RedOf(color));
            break;
    }
}

// Looks at the opacity plane first, then the palette's opacities, then the key colour. Whatever
// has none of these, or lies outside the picture, is opaque.
uint8_t TPNGObject::GetPixelAlpha(int32_t x, int32_t y) const {
    auto* header = chunks_.empty() ? nullptr : dynamic_cast<TChunkIHDR*>(chunks_.front().get());
    if (!header || x < 0 || y < 0 || x >= header->Width || y >= header->Height) return 255;
    TPNGPixelStore& store = header->Store;
    if (!store.Alpha.empty()) return store.AlphaRow(y)[x];
    const auto* trns = FindChunk<TChunktRNS>();
    if (!trns) return 255;
    if (header->ColorType == 3) return trns->AlphaValues[static_cast<size_t>(PngCell(store.Row(y), x, store.BitsPerPixel))];
    // One transparent colour: the stored samples equal the key.
    const auto& d = trns->Data();
    if (header->ColorType == 0 && d.size() >= 2) {
        const int v = PngCell(store.Row(y), x, store.BitsPerPixel);
        // A 2-bit sample sits in its cell multiplied by five: sample 2 is held as 10, which widens
        // to the grey 170. Dividing gives back the number the key is written in.
        int sample = header->BitDepth == 2 ? v / 5 : v;
        // All 16 bits must match, so a pixel that shares just the high byte with the key stays
        // opaque.
        if (header->BitDepth == 16) {
            const int low = PngCell(store.LowRow(y), x, 8);
            return (d[0] << 8 | d[1]) == (sample << 8 | low) ? 0 : 255;
        }
        return (d[0] << 8 | d[1]) == sample ? 0 : 255;
    }
    if (header->ColorType == 2 && d.size() >= 6) {
        const uint8_t* row = store.Row(y);
        const int r = row[3 * x + 2], g = row[3 * x + 1], b = row[3 * x];
        if (header->BitDepth == 16) {
            const uint8_t* low = store.LowRow(y);
            const int lr = low[3 * x + 2], lg = low[3 * x + 1], lb = low[3 * x];
            return (d[0] == r && d[1] == lr && d[2] == g && d[3] == lg && d[4] == b && d[5] == lb) ? 0 : 255;
        }
        // The key has two bytes per sample, so its high bytes must be 0 for 8-bit samples. The key
        // 0, 255, 0, 0, 0, 0 makes pure red transparent.
        return (d[0] == 0 && d[1] == r && d[2] == 0 && d[3] == g && d[4] == 0 && d[5] == b) ? 0 : 255;
    }
    return 255;
}

// Returns the entries as they show, after gamma; grey pictures answer with their ramp, true-colour
// ones with an empty list.
std::vector<TPaletteEntry> TPNGObject::GetPalette() const {
    std::vector<TPaletteEntry> out;
    auto* header = chunks_.empty() ? nullptr : dynamic_cast<TChunkIHDR*>(chunks_.front().get());
    if (!header) return out;
    for (const auto& e : header->Store.Palette) out.push_back(TPaletteEntry{e[0], e[1], e[2], 0});
    return out;
}

// Overwrites entries up to the shorter of the two lists. The table keeps its length because cell
// values index into it, and pixels keep their indices.
void TPNGObject::SetPalette(const std::vector<TPaletteEntry>& palette) {
    auto* header = chunks_.empty() ? nullptr : dynamic_cast<TChunkIHDR*>(chunks_.front().get());
    if (!header || header->Store.Palette.empty()) return;
    auto& table = header->Store.Palette;
    for (size_t i = 0; i < table.size() && i < palette.size(); ++i)
        table[i] = {palette[i].peRed, palette[i].peGreen, palette[i].peBlue};
}

// Crops or extends at the right and bottom edges without scaling; the upper left corner stays in
// place.
void TPNGObject::ChangeSize(int32_t width, int32_t height) {
    if (width < 1 || height < 1) throw EPNGInvalidNewSize();
    TChunkIHDR& header = HeaderChunk();
    // A full copy, since PrepareImageData replaces the store and its planes.
    const TPNGPixelStore old = header.Store;
    header.Width = width;
    header.Height = height;
    header.PrepareImageData();
    TPNGPixelStore& store = header.Store;
    // PrepareImageData has put a default palette in place, which would recolour the pixels.
    store.Palette = old.Palette;
    const int32_t rows = std::min(old.Height, height);
    // The smaller stride keeps each copy inside both rows.
    const size_t rowBytes = static_cast<size_t>(std::min(old.BytesPerRow, store.BytesPerRow));
    const size_t alphaBytes = static_cast<size_t>(std::min(old.Width, width));
    // Pixel rows are stored bottom row first, so in an old picture of height 3, row 0 is the third
    // in memory. The opacity plane runs from the top down and is indexed by y directly below.
    auto oldRow = [&old](const std::vector<uint8_t>& plane, int32_t y) {
        return plane.data() + static_cast<size_t>(old.Height - 1 - y) * static_cast<size_t>(old.BytesPerRow);
    };
    for (int32_t y = 0; y < rows; ++y) {
        std::memcpy(store.Row(y), oldRow(old.Pixels, y), rowBytes);
        if (!store.Low.empty() && !old.Low.empty()) std::memcpy(store.LowRow(y), oldRow(old.Low, y), rowBytes);
        if (!store.Alpha.empty() && !old.Alpha.empty())
            std::memcpy(store.AlphaRow(y), old.Alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(old.Width), alphaBytes);
    }
    // New alpha outside the old picture is opaque.
    if (!store.Alpha.empty())
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (y >= rows || x >= static_cast<int32_t>(alphaBytes) || old.Alpha.empty()) store.AlphaRow(y)[x] = 255;
}

// ---------------------------------------------------------------- drawing and bitmaps

void TPNGObject::Draw(TCanvas& canvas, const TRect& rect) const {
    // Paints pixel by pixel, stretching the picture to the rectangle by picking the nearest source
    // pixel at or before each position.
    if (Empty()) return;
    const int32_t width = Width(), height = Height();
    const int32_t rw = rect.Right - rect.Left, rh = rect.Bottom - rect.Top;
    if (width <= 0 || height <= 0 || rw <= 0 || rh <= 0) return;
    const int kind = TransparencyKind();
    for (int32_t ty = 0; ty < rh; ++ty) {
        // For a picture 100 high drawn 50 high, ty = 10 reads row 20. The product is taken in 64
        // bits to avoid overflow, and since ty is below rh the result stays below height.
        const auto sy = static_cast<int32_t>(int64_t{ty} * height / rh);
        for (int32_t tx = 0; tx < rw; ++tx) {
            const auto sx = static_cast<int32_t>(int64_t{tx} * width / rw);
            const TPNGColor colour = GetPixelColor(sx, sy);
            const int32_t x = rect.Left + tx, y = rect.Top + ty;
            if (kind == 1) {
                if (GetPixelAlpha(sx, sy) == 0) continue;
                canvas.SetPixel(x, y, static_cast<TColor>(colour));
            } else if (kind == 2) {
                const uint8_t alpha = GetPixelAlpha(sx, sy);
                if (alpha == 0) continue;
                if (alpha == 255) {
                    canvas.SetPixel(x, y, static_cast<TColor>(colour));
                    continue;
                }
                const TColor under = canvas.GetPixel(x, y);
                // The canvas gave no colour for this position, so there is nothing to blend with.
                if (under == static_cast<TColor>(-1)) continue;
                auto blend = [alpha](int source, int target) {
                    // Adding 255 before the shift makes up for dividing by 256 instead of 255:
                    // white over white gives 65280 >> 8 = 255, not 254. For 200 over 100 at
                    // opacity 128 the sum is 38555 and the result 150.
                    return static_cast<uint8_t>((source * alpha + (255 - alpha) * target + 255) >> 8);
                };
                canvas.SetPixel(x, y, static_cast<TColor>(PngRGB(blend(RedOf(colour), RedOf(under)),
                                                                   blend(GreenOf(colour), GreenOf(under)),
                                                                   blend(BlueOf(colour), BlueOf(under)))));
            } else {
                canvas.SetPixel(x, y, static_cast<TColor>(colour));
            }
        }
    }
}

void TPNGObject::LoadFromBitmap(const TBitmap& bitmap, bool transparent, TPNGColor transparentColor) {
    // Also resets the gamma tables, so the bitmap's colours are stored and shown as they are.
    ClearChunks();
    auto header = std::make_unique<TChunkIHDR>(this);
    // The header is made directly and not through CreatePngChunkByName, so its name has to be set
    // by hand.
    header->SetName("IHDR");
    header->Width = bitmap.Width();
    header->Height = bitmap.Height();
    const int bits = PixelFormatStorageBits(bitmap.PixelFormat());
    // Bitmaps of fewer than 16 bits with a palette keep their indices; the rest become 8-bit true
    // colour.
    const bool paletted = bits < 16 && bitmap.PaletteSize() > 0;
    header->BitDepth = static_cast<uint8_t>(paletted ? bits : 8);
    header->ColorType = paletted ? 3 : 2;
    InterlaceKind = 0;
    // Needs the depth and colour type set above, and creates the planes the loop below writes to.
    header->PrepareImageData();
    // Ownership moves to the list on the next line; this pointer stays good because the object
    // does not move.
    TChunkIHDR* h = header.get();
    chunks_.push_back(std::move(header));
    if (paletted) {
        std::vector<TPaletteEntry> entries(static_cast<size_t>(bitmap.PaletteSize()));
        bitmap.GetPaletteEntries(0, bitmap.PaletteSize(), entries.data());
        // Sized for every index the depth can produce, with black for those the bitmap's palette
        // does not define.
        h->Store.Palette.assign(static_cast<size_t>(1) << bits, {0, 0, 0});
        for (size_t i = 0; i < entries.size() && i < h->Store.Palette.size(); ++i)
            h->Store.Palette[i] = {entries[i].peRed, entries[i].peGreen, entries[i].peBlue};
        auto plte = CreatePngChunkByName(this, "PLTE");
        // TChunkPLTE::Item refuses indices from Count on, so it is set here to the full table.
        static_cast<TChunkPLTE*>(plte.get())->Count = 1 << bits;
        chunks_.push_back(std::move(plte));
    }
    for (int32_t y = 0; y < h->Height; ++y) {
        const uint8_t* source = bitmap.ScanLine(y);
        uint8_t* row = h->Store.Row(y);
        for (int32_t x = 0; x < h->Width; ++x) {
            if (paletted) {
                // In 4-bit rows the even pixel is the high half of the byte; in 1-bit rows the
                // leftmost pixel is the top bit. Pixel 10 of a 1-bit row is in byte 1, shifted
                // right by 5.
                int index = 0;
                if (bits == 8) index = source[x];
                else if (bits == 4) index = (x & 1) ? source[x >> 1] & 15 : source[x >> 1] >> 4;
                else index = source[x >> 3] >> (7 - (x & 7)) & 1;
                SetPngCell(row, x, h->Store.BitsPerPixel, index);
            } else {
                const uint32_t c = bitmap.PixelColor(source, x);  // 0x00RRGGBB
                row[3 * x] = static_cast<uint8_t>(c);
                row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
                row[3 * x + 2] = static_cast<uint8_t>(c >> 16);
            }
        }
    }
    if (transparent) {
        // Comes after the header and palette are in place, because SetTransparentColor looks both
        // up through the owner.
        auto trns = CreatePngChunkByName(this, "tRNS");
        TChunk* kept = chunks_.emplace_back(std::move(trns)).get();
        static_cast<TChunktRNS*>(kept)->SetTransparentColor(transparentColor);
    }
    // Chunks are saved in list order, so the image data must follow palette and transparency, and
    // IEND must be last.
    chunks_.push_back(CreatePngChunkByName(this, "IDAT"));
    chunks_.push_back(CreatePngChunkByName(this, "IEND"));
}

void TPNGObject::AssignTo(TBitmap& bitmap) const {
    // Raises for a picture without a header before the bitmap is touched.
    const TChunkIHDR& header = HeaderChunk();
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(header.Width, header.Height);
    TCanvas canvas(bitmap);
    // The target has no opacity, so the picture is blended onto white and transparent pixels come
    // out white.
    canvas.Brush.Color = 0xFFFFFF;
    canvas.FillRect(TRect{0, 0, header.Width, header.Height});
    Draw(canvas, TRect{0, 0, header.Width, header.Height});
}

void RegisterPNGPicture() {
    // Looks up which class currently handles a PNG file name, so that calling this again does not
    // register the format twice.
    const TGraphicFormat* format = GraphicFormatOf("picture.png");
    if (format && format->ClassName == "TPNGObject") return;
    RegisterFileFormat("PNG", "Portable Network Graphics", "TPNGObject",
                       [] { return std::unique_ptr<TGraphic>(std::make_unique<TPNGObject>()); });
}
