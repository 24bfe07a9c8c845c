#include "imaging/io/ie_jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_writer_form.h"
#include "platform/global_memory.h"
#include "platform/work_budget.h"

int64_t IEJ2000MaxSamples = int64_t{1} << 28;
int64_t IEJ2000BandSamples = int64_t{1} << 24;
int64_t IEJ2000WholeSamples = int64_t{1} << 27;
int64_t IEJ2000TilesAtOnce = 1024;
int32_t IEJ2000WriteTileSide = 1024;
int64_t IEJ2000WriteWholeSamples = int64_t{1} << 24;
int IEJ2000WriteThreads = 0;

namespace {
// Pictures of more samples are coded by several threads.
constexpr int64_t kThreadedSamples = int64_t{1} << 20;
}  // namespace

namespace {

uint32_t BE32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Reads up to count bytes at the position and puts the position back.
int64_t Peek(TStream& stream, uint8_t* buffer, int64_t count) {
    const int64_t position = stream.GetPosition();
    const int64_t got = std::max<int64_t>(stream.Read(buffer, count), 0);
    stream.SetPosition(position);
    return got;
}

// A byte buffer OpenJPEG reads from.
struct TBuffer {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

OPJ_SIZE_T BufferRead(void* target, OPJ_SIZE_T count, void* user) {
    auto& buffer = *static_cast<TBuffer*>(user);
    if (buffer.position >= buffer.bytes.size()) return static_cast<OPJ_SIZE_T>(-1);
    const size_t n = std::min<size_t>(count, buffer.bytes.size() - buffer.position);
    std::memcpy(target, buffer.bytes.data() + buffer.position, n);
    buffer.position += n;
    return n;
}

OPJ_OFF_T BufferSkip(OPJ_OFF_T count, void* user) {
    auto& buffer = *static_cast<TBuffer*>(user);
    const int64_t target = static_cast<int64_t>(buffer.position) + count;
    if (target < 0) return -1;
    buffer.position = static_cast<size_t>(target);
    return count;
}

OPJ_BOOL BufferSeek(OPJ_OFF_T position, void* user) {
    auto& buffer = *static_cast<TBuffer*>(user);
    if (position < 0) return OPJ_FALSE;
    buffer.position = static_cast<size_t>(position);
    return OPJ_TRUE;
}

struct TStreamFree {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct TCodecFree {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct TImageFree {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using TStreamPtr = std::unique_ptr<opj_stream_t, TStreamFree>;
using TCodecPtr = std::unique_ptr<opj_codec_t, TCodecFree>;
using TImagePtr = std::unique_ptr<opj_image_t, TImageFree>;

TStreamPtr MakeStream(TBuffer& buffer) {
    TStreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!stream) return stream;
    opj_stream_set_user_data(stream.get(), &buffer, nullptr);
    opj_stream_set_read_function(stream.get(), BufferRead);
    opj_stream_set_user_data_length(stream.get(), buffer.bytes.size());
    opj_stream_set_skip_function(stream.get(), BufferSkip);
    opj_stream_set_seek_function(stream.get(), BufferSeek);
    return stream;
}

// The encoder's output in blocks of 1 MB: it grows without copying what it
// holds (a vector doubling held up to three times the file at once).
struct TBlocks {
    static constexpr size_t kBlock = size_t{1} << 20;
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    size_t size = 0, position = 0;
};

// Bytes into the blocks from a position on, or zeros where from is null.
void BlocksPut(TBlocks& out, size_t position, const uint8_t* from, size_t count) {
    for (size_t left = count; left > 0;) {
        const size_t block = position / TBlocks::kBlock, offset = position % TBlocks::kBlock;
        while (out.blocks.size() <= block) out.blocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(TBlocks::kBlock));
        const size_t n = std::min(left, TBlocks::kBlock - offset);
        if (from) std::memcpy(out.blocks[block].get() + offset, from, n), from += n;
        else std::memset(out.blocks[block].get() + offset, 0, n);
        left -= n, position += n;
    }
}

OPJ_SIZE_T BlocksWrite(void* source, OPJ_SIZE_T count, void* user) {
    auto& out = *static_cast<TBlocks*>(user);
    // A block is not cleared when it is made (a megabyte for a file of a
    // few kilobytes): what was skipped past the end is, when a write
    // lands beyond it.
    if (out.position > out.size) BlocksPut(out, out.size, nullptr, out.position - out.size);
    BlocksPut(out, out.position, static_cast<const uint8_t*>(source), count);
    out.position += count;
    out.size = std::max(out.size, out.position);
    return count;
}

OPJ_OFF_T BlocksSkip(OPJ_OFF_T count, void* user) {
    auto& out = *static_cast<TBlocks*>(user);
    if (count < 0 && static_cast<size_t>(-count) > out.position) return -1;
    out.position = static_cast<size_t>(static_cast<int64_t>(out.position) + count);
    return count;
}

OPJ_BOOL BlocksSeek(OPJ_OFF_T position, void* user) {
    if (position < 0) return OPJ_FALSE;
    static_cast<TBlocks*>(user)->position = static_cast<size_t>(position);
    return OPJ_TRUE;
}

TStreamPtr MakeOutput(TBlocks& out) {
    TStreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream) return stream;
    opj_stream_set_user_data(stream.get(), &out, nullptr);
    opj_stream_set_write_function(stream.get(), BlocksWrite);
    opj_stream_set_skip_function(stream.get(), BlocksSkip);
    opj_stream_set_seek_function(stream.get(), BlocksSeek);
    return stream;
}

// The first error the codec reports, without its line end.
void KeepError(const char* text, void* user) {
    auto& message = *static_cast<std::string*>(user);
    if (!message.empty() || !text) return;
    message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
}
void IgnoreMessage(const char*, void*) {}

void Fail(TIEProgressRec& progress, std::string* failure, const std::string& message) {
    progress.Abort();
    if (failure && failure->empty()) *failure = message;
}

// A component's sample at its own column and row as an 8-bit value, the
// nearest of 256 levels to it (a 4-bit 15 is 255, not 240; a 16-bit 511
// is 2, not 1), or as a 16-bit one.
struct TComponentReader {
    const opj_image_comp_t* comp = nullptr;
    int64_t offset = 0;  // what makes a signed sample unsigned
    int64_t maxValue = 0;

    explicit TComponentReader(const opj_image_comp_t* c = nullptr) : comp(c) {
        if (!c) return;
        const int precision = static_cast<int>(std::clamp<OPJ_UINT32>(c->prec, 1, 31));
        offset = c->sgnd ? int64_t{1} << (precision - 1) : 0;
        maxValue = (int64_t{1} << precision) - 1;
    }
    uint64_t Unsigned(const int32_t* row, int32_t column) const {
        return static_cast<uint64_t>(std::clamp<int64_t>(int64_t{row[column]} + offset, 0, maxValue));
    }
    uint8_t Sample(const int32_t* row, int32_t column) const {
        return IEScaleToByte(Unsigned(row, column), static_cast<uint64_t>(maxValue));
    }
    uint16_t Word(const int32_t* row, int32_t column) const {
        return IEScaleToWord(Unsigned(row, column), static_cast<uint64_t>(maxValue));
    }
    // count samples of a row into target: through the columns, or straight
    // from first when the component's columns are the picture's and its
    // samples bytes (a loop without branches, which the compiler vectorises).
    void Row(const int32_t* row, const int32_t* columns, const int32_t* first, uint8_t* target, int32_t count) const {
        if (first && maxValue == 255) {
            // In 32 bits: the sample is clamped before the offset is added.
            const auto low = static_cast<int32_t>(-offset), high = static_cast<int32_t>(maxValue - offset);
            const auto lift = static_cast<int32_t>(offset);
            for (int32_t x = 0; x < count; ++x)
                target[x] = static_cast<uint8_t>(std::min(std::max(first[x], low), high) + lift);
            return;
        }
        for (int32_t x = 0; x < count; ++x) target[x] = Sample(row, columns[x]);
    }
};

// The YCbCr tables: Cr to red, Cb to blue, Cr and Cb to green.
struct TYCbCrTables {
    std::array<int32_t, 256> crR{}, cbB{}, crG{}, cbG{};
    TYCbCrTables() {
        const float wr = 0.299f, wg = 0.587f, wb = 0.114f;
        for (int i = 0; i < 256; ++i) {
            const double x = i - 128;
            crR[i] = static_cast<int32_t>(std::nearbyint(2.0 * (1.0 - wr) * x));
            cbB[i] = static_cast<int32_t>(std::nearbyint(2.0 * (1.0 - wb) * x));
            crG[i] = -static_cast<int32_t>(std::nearbyint(wr * 2.0 * (1.0 - wr) / wg * x));
            cbG[i] = -static_cast<int32_t>(std::nearbyint(wb * 2.0 * (1.0 - wb) / wg * x));
        }
    }
};

uint8_t Clamp8(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

std::string TooLarge(int64_t width, int64_t height) {
    return "the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
}

// Where the code stream starts: at once in a bare one, in its box (jp2c)
// in a JP2 file; npos where no box holds one.
size_t CodeStreamStart(const std::vector<uint8_t>& bytes, bool jp2) {
    if (!jp2) return 0;
    size_t at = 0;
    // The top-level boxes up to the code stream's.
    for (;;) {
        if (bytes.size() - at < 8) return std::string::npos;
        uint64_t length = BE32(bytes.data() + at);
        const uint32_t type = BE32(bytes.data() + at + 4);
        size_t header = 8;
        if (length == 1) {
            if (bytes.size() - at < 16) return std::string::npos;
            length = uint64_t{BE32(bytes.data() + at + 8)} << 32 | BE32(bytes.data() + at + 12);
            header = 16;
        }
        if (type == 0x6A703263) return at + header;  // "jp2c"
        if (length == 0 || length < header || length > bytes.size() - at) return std::string::npos;
        at += static_cast<size_t>(length);
    }
}

// The bytes of the code stream from its start through its end marker (EOC):
// its header's segments and its tile-parts are walked by their lengths. A
// last tile-part of unknown length (0) runs to the first EOC, since coded
// data never holds a marker code. Where the walk meets no marker, the code
// stream is taken to run to the end of the data.
int64_t CodeStreamBytes(const std::vector<uint8_t>& bytes, size_t start) {
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    if (start >= size) return static_cast<int64_t>(size);  // no code stream found: the data's bytes
    size_t at = start + 2;  // past SOC
    while (at < size && size - at >= 4 && data[at] == 0xFF) {
        const uint8_t marker = data[at + 1];
        if (marker == 0xD9) return static_cast<int64_t>(at + 2 - start);
        if (marker == 0x90 && size - at >= 10) {  // SOT: Lsot, Isot, Psot
            const uint32_t length = BE32(data + at + 6);
            if (length == 0) {
                for (size_t end = at + 2; end + 1 < size; ++end)
                    if (data[end] == 0xFF && data[end + 1] == 0xD9) return static_cast<int64_t>(end + 2 - start);
                break;
            }
            if (length > size - at) break;
            at += length;
            continue;
        }
        at += 2 + (size_t{data[at + 2]} << 8 | data[at + 3]);
    }
    return static_cast<int64_t>(size - start);
}

// The code stream's image and tile sizes (its SIZ segment, at the start of
// a bare code stream or of a JP2 file's code stream box), checked before
// OpenJPEG reads the header: it makes the parameters of every tile as it
// reads them, so a header of a few bytes claiming a picture far past the
// limit, or tens of thousands of tiles, would cost seconds and hundreds of
// megabytes before the picture could be refused. Every tile has a tile-part
// of 14 bytes at least, so the file bounds the tiles. Empty when the sizes
// pass or the segment is not found (OpenJPEG judges it then).
std::string DeclaredSizeRefusal(const std::vector<uint8_t>& bytes, bool jp2) {
    const size_t at = CodeStreamStart(bytes, jp2);
    if (at == std::string::npos) return {};
    // SOC, SIZ marker, then Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz,
    // YTsiz, XTOsiz, YTOsiz (32 bits each after Rsiz) and Csiz.
    if (bytes.size() < at + 4 + 40 || bytes[at] != 0xFF || bytes[at + 1] != 0x4F || bytes[at + 2] != 0xFF ||
        bytes[at + 3] != 0x51)
        return {};
    const uint8_t* siz = bytes.data() + at + 4;
    const int64_t xsiz = BE32(siz + 4), ysiz = BE32(siz + 8), xosiz = BE32(siz + 12), yosiz = BE32(siz + 16);
    const int64_t xtsiz = BE32(siz + 20), ytsiz = BE32(siz + 24), xtosiz = BE32(siz + 28), ytosiz = BE32(siz + 32);
    const int64_t components = int64_t{siz[36]} << 8 | siz[37];
    if (xsiz <= xosiz || ysiz <= yosiz || components == 0 || xtsiz == 0 || ytsiz == 0 || xtosiz > xosiz ||
        ytosiz > yosiz)
        return {};
    const int64_t width = xsiz - xosiz, height = ysiz - yosiz;
    // Each size is below 2^32: their products are compared by division.
    if (width > IEJ2000MaxSamples / components / height) return TooLarge(width, height);
    const uint64_t across = static_cast<uint64_t>((xsiz - xtosiz + xtsiz - 1) / xtsiz),
                   down = static_cast<uint64_t>((ysiz - ytosiz + ytsiz - 1) / ytsiz);
    const uint64_t tiles = across * down;  // at most (2^32 - 1)^2
    if (tiles > bytes.size() / 14)
        return "the header declares " + std::to_string(tiles) + " tiles, more than the " +
               std::to_string(bytes.size()) + " bytes of the file hold";
    return {};
}

uint32_t BE16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

// The work a code stream's main header declares, judged before OpenJPEG
// reads it. OpenJPEG makes the parameters of every tile as it reads the
// header, some kilobytes a tile, and each tile, each packet (a layer of a
// precinct of a resolution of a component) and each code-block costs its
// own set-up as it decodes them, however few samples they hold. A code
// stream of many tiles is read a band of tile rows at a time (TTileLayout),
// so that their parameters are made a band at a time, not held together: a
// grey picture of 4096 x 4080 in 65,280 tiles of 16 x 16 in 1.5 MB, which
// took 7 s and 710 MB read whole, 14 times its picture, costs its picture
// and a band. What the samples cost is charged apart.
struct TDeclaredWork {
    int64_t header = 0;  // each reading of the whole header (a band's: its tiles' share)
    int64_t decode = 0;  // the tiles, packets and code-blocks, once
};

// A tile's parameters as OpenJPEG keeps them (its progression orders, one
// set of coding parameters for each component), and their index entries.
constexpr int64_t kTileParameters = 6 << 10, kTileComponentParameters = 2 << 10;
// The set-up of decoding a tile, a packet and a code-block.
constexpr int64_t kTileSetUp = 4 << 10, kPacketSetUp = 1 << 10, kCodeBlockSetUp = 512;

int64_t SaturatingProduct(int64_t a, int64_t b) {
    if (a <= 0 || b <= 0) return 0;
    return a > INT64_MAX / b ? INT64_MAX : a * b;
}

int64_t SaturatingSum(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

// From the SIZ, COD and COC segments of the main header; nothing where
// they cannot be read (OpenJPEG refuses such a header). The tiles' own
// headers may code them otherwise; each tile is judged as a whole tile of
// the main header's coding.
TDeclaredWork DeclaredWork(const std::vector<uint8_t>& bytes, bool jp2) {
    TDeclaredWork work;
    const size_t at = CodeStreamStart(bytes, jp2);
    if (at == std::string::npos || bytes.size() < at + 4 + 40 || BE16(bytes.data() + at) != 0xFF4F ||
        BE16(bytes.data() + at + 2) != 0xFF51)
        return work;
    const uint8_t* siz = bytes.data() + at + 4;
    const size_t sizLength = BE16(siz);
    const int64_t components = BE16(siz + 36);
    if (components == 0 || bytes.size() - (at + 4) < sizLength || sizLength < 38 + 3 * static_cast<size_t>(components))
        return work;
    const int64_t xsiz = BE32(siz + 4), ysiz = BE32(siz + 8), xosiz = BE32(siz + 12), yosiz = BE32(siz + 16);
    const int64_t xtsiz = BE32(siz + 20), ytsiz = BE32(siz + 24), xtosiz = BE32(siz + 28), ytosiz = BE32(siz + 32);
    if (xsiz <= xosiz || ysiz <= yosiz || xtsiz == 0 || ytsiz == 0 || xtosiz > xosiz || ytosiz > yosiz) return work;
    const int64_t tiles = SaturatingProduct((xsiz - xtosiz + xtsiz - 1) / xtsiz, (ysiz - ytosiz + ytsiz - 1) / ytsiz);

    struct TCoding {
        int levels = 5;
        int blockWidth = 6, blockHeight = 6;  // exponents
        std::array<uint8_t, 33> precincts{};  // PPx in the low 4 bits, PPy in the high
        bool sized = false;                   // precincts of their own sizes
    };
    TCoding defaults;
    int64_t layers = 1;
    std::vector<TCoding> coding;
    auto readCoding = [](const uint8_t* p, size_t length, bool sized, TCoding& c) {
        if (length < 5) return;
        c.levels = std::min<int>(p[0], 32);
        c.blockWidth = std::clamp((p[1] & 0x0F) + 2, 2, 10);
        c.blockHeight = std::clamp((p[2] & 0x0F) + 2, 2, 10);
        c.sized = sized && length >= 5 + static_cast<size_t>(c.levels) + 1;
        if (c.sized)
            for (int r = 0; r <= c.levels; ++r) c.precincts[static_cast<size_t>(r)] = p[5 + r];
    };
    std::vector<std::pair<int64_t, TCoding>> ofComponents;
    for (size_t m = at + 4 + sizLength; bytes.size() - m >= 4;) {
        const uint32_t marker = BE16(bytes.data() + m);
        if (marker == 0xFF90 || marker == 0xFF93 || marker == 0xFFD9) break;  // SOT, SOD, EOC
        const size_t length = BE16(bytes.data() + m + 2);
        if (length < 2 || bytes.size() - m - 2 < length) break;
        const uint8_t* p = bytes.data() + m + 4;
        const size_t body = length - 2;
        if (marker == 0xFF52 && body >= 10) {  // COD
            layers = std::max<int64_t>(BE16(p + 2), 1);
            readCoding(p + 5, body - 5, (p[0] & 1) != 0, defaults);
        } else if (marker == 0xFF53) {  // COC
            const size_t index = components < 257 ? 1 : 2;
            if (body >= index + 6) {
                TCoding c;
                readCoding(p + index + 1, body - index - 1, (p[index] & 1) != 0, c);
                ofComponents.emplace_back(index == 1 ? p[0] : BE16(p), c);
            }
        }
        m += 2 + length;
    }
    coding.assign(static_cast<size_t>(components), defaults);
    // Which coding each component has: 0 the default, else its COC's place.
    std::vector<size_t> ofComponentIndex(static_cast<size_t>(components), 0);
    for (size_t k = 0; k < ofComponents.size(); ++k)
        if (const int64_t component = ofComponents[k].first; component < components) {
            coding[static_cast<size_t>(component)] = ofComponents[k].second;
            ofComponentIndex[static_cast<size_t>(component)] = k + 1;
        }

    // Each tile's precincts and code-blocks where its edges fall on their
    // grids (a tile of 16 x 16 has one precinct a resolution, not four):
    // across a tile column, down a tile row, summed over the columns and
    // rows, whose product is the sum over the tiles. Components of one
    // subsampling and coding count alike.
    auto ceilDiv = [](int64_t a, int64_t b) { return (a + b - 1) / b; };
    // A count of units of 2^size over each tile's span of the grid (first,
    // end, tile size, the picture's end) on the component's resolution,
    // shift levels below the full one: each tile's own span, by halves
    // (bands) when half is set.
    auto units = [&](int64_t origin, int64_t first, int64_t step, int64_t end, int64_t sub, int shift, int size,
                     bool half) {
        int64_t sum = 0;
        for (int64_t at = origin; at < end; at += step) {
            const int64_t x0 = std::max(at, first), x1 = std::min(at + step, end);
            if (x1 <= x0) continue;
            int64_t r0 = ceilDiv(ceilDiv(x0, sub), int64_t{1} << shift), r1 = ceilDiv(ceilDiv(x1, sub), int64_t{1} << shift);
            if (half) r0 /= 2, r1 = ceilDiv(r1, 2);
            if (r1 <= r0) continue;
            sum = SaturatingSum(sum, ceilDiv(r1, int64_t{1} << size) - (r0 >> size));
        }
        return sum;
    };
    int64_t packets = 0, blocks = 0;
    std::map<std::tuple<int64_t, int64_t, size_t>, std::pair<int64_t, int64_t>> counted;
    for (int64_t i = 0; i < components; ++i) {
        const TCoding& c = coding[static_cast<size_t>(i)];
        const int64_t dx = std::max<int64_t>(siz[38 + 3 * i + 1], 1), dy = std::max<int64_t>(siz[38 + 3 * i + 2], 1);
        const size_t own = ofComponentIndex[static_cast<size_t>(i)];
        auto [found, fresh] = counted.try_emplace({dx, dy, own}, 0, 0);
        if (fresh) {
            for (int r = 0; r <= c.levels; ++r) {
                const int shift = c.levels - r;
                const int ppx = c.sized ? c.precincts[static_cast<size_t>(r)] & 0x0F : 15;
                const int ppy = c.sized ? c.precincts[static_cast<size_t>(r)] >> 4 : 15;
                const int64_t across = units(xtosiz, xosiz, xtsiz, xsiz, dx, shift, ppx, false);
                const int64_t down = units(ytosiz, yosiz, ytsiz, ysiz, dy, shift, ppy, false);
                found->second.first = SaturatingSum(found->second.first, SaturatingProduct(across, down));
                // Code-blocks no larger than a precinct's bands, in each band.
                const int bw = std::max(std::min(c.blockWidth, ppx - (r > 0 ? 1 : 0)), 0);
                const int bh = std::max(std::min(c.blockHeight, ppy - (r > 0 ? 1 : 0)), 0);
                const int64_t bands = r > 0 ? 3 : 1;
                const int64_t blocksAcross = units(xtosiz, xosiz, xtsiz, xsiz, dx, shift, bw, r > 0);
                const int64_t blocksDown = units(ytosiz, yosiz, ytsiz, ysiz, dy, shift, bh, r > 0);
                found->second.second =
                    SaturatingSum(found->second.second, SaturatingProduct(bands, SaturatingProduct(blocksAcross, blocksDown)));
            }
        }
        packets = SaturatingSum(packets, found->second.first);
        blocks = SaturatingSum(blocks, found->second.second);
    }
    work.header = SaturatingProduct(tiles, kTileParameters + kTileComponentParameters * components);
    work.decode = SaturatingSum(SaturatingSum(SaturatingProduct(tiles, kTileSetUp),
                                              SaturatingProduct(SaturatingProduct(packets, layers), kPacketSetUp)),
                                SaturatingProduct(blocks, kCodeBlockSetUp));
    return work;
}

// A code stream's tiles as its bytes hold them, so that a band of tile rows
// can be decoded as a code stream of its own: OpenJPEG makes the parameters
// of every tile of a code stream as it reads its header (some kilobytes a
// tile, 640 MB for 65,280 tiles) and keeps them to the end, so a code
// stream of many tiles is handed to it a band of rows at a time. A band's
// code stream is the main header with its image cut to the band's rows on
// the same reference grid (its tiles, precincts and code-blocks fall where
// they fell), the tile-parts of the band's tiles numbered from its first,
// and an end marker; a JP2 file's boxes before the code stream go with it.
// Not usable (the code stream is handed over whole) where the main header
// packs the packet headers of every tile (PPM), or the walk meets anything
// but whole tile-parts.
struct TTileLayout {
    bool usable = false;
    size_t boxesEnd = 0;   // the JP2 boxes before the code stream's box
    size_t ihdr = 0;       // the image header box's body in a JP2 file (0: none)
    size_t siz = 0;        // the SIZ segment's marker
    std::vector<std::pair<size_t, size_t>> segments;  // the main header's, from SIZ on
    struct TPart {
        uint32_t tile;
        size_t at, length;
    };
    std::vector<TPart> parts;
    int64_t xsiz = 0, ysiz = 0, xosiz = 0, yosiz = 0, ytsiz = 0, ytosiz = 0, across = 0, down = 0;

    int64_t Tiles() const { return across * down; }
    // The first reference grid row of tile row r, and of the picture in it.
    int64_t RowTop(int64_t r) const { return std::max(yosiz, ytosiz + r * ytsiz); }
};

TTileLayout TileLayoutOf(const std::vector<uint8_t>& bytes, bool jp2) {
    TTileLayout layout;
    const size_t start = CodeStreamStart(bytes, jp2);
    if (start == std::string::npos || bytes.size() < start + 4 + 40 || BE16(bytes.data() + start) != 0xFF4F ||
        BE16(bytes.data() + start + 2) != 0xFF51)
        return layout;
    if (jp2) {
        // The code stream's box begins 8 bytes before it (16 with a long
        // length, which a box of a band does not need).
        if (start < 8 || BE32(bytes.data() + start - 4) != 0x6A703263) return layout;
        layout.boxesEnd = start - 8;
        for (size_t at = 0; layout.boxesEnd - at >= 8;) {
            const size_t length = BE32(bytes.data() + at);
            if (length < 8 || length > layout.boxesEnd - at) return layout;
            if (BE32(bytes.data() + at + 4) == 0x6A703268 && length >= 8 + 8 + 8 &&  // "jp2h", then "ihdr"
                BE32(bytes.data() + at + 12) == 0x69686472)
                layout.ihdr = at + 16;
            at += length;
        }
        if (layout.ihdr == 0) return layout;
    }
    const uint8_t* siz = bytes.data() + start + 4;
    layout.siz = start + 2;
    layout.xsiz = BE32(siz + 4), layout.ysiz = BE32(siz + 8), layout.xosiz = BE32(siz + 12), layout.yosiz = BE32(siz + 16);
    const int64_t xtsiz = BE32(siz + 20), xtosiz = BE32(siz + 28);
    layout.ytsiz = BE32(siz + 24), layout.ytosiz = BE32(siz + 32);
    if (layout.xsiz <= layout.xosiz || layout.ysiz <= layout.yosiz || xtsiz == 0 || layout.ytsiz == 0 ||
        xtosiz > layout.xosiz || layout.ytosiz > layout.yosiz)
        return layout;
    layout.across = (layout.xsiz - xtosiz + xtsiz - 1) / xtsiz;
    layout.down = (layout.ysiz - layout.ytosiz + layout.ytsiz - 1) / layout.ytsiz;
    size_t at = layout.siz;
    for (;;) {
        if (bytes.size() - at < 4) return layout;
        const uint32_t marker = BE16(bytes.data() + at);
        if (marker == 0xFF90) break;  // SOT
        if (marker == 0xFF60 || (marker >> 8) != 0xFF) return layout;  // PPM
        const size_t length = BE16(bytes.data() + at + 2);
        if (length < 2 || bytes.size() - at - 2 < length) return layout;
        // Lengths of tile-parts and packets (TLM, PLM) count the whole code
        // stream's: a band's leave them out.
        if (marker != 0xFF55 && marker != 0xFF57) layout.segments.emplace_back(at, at + 2 + length);
        at += 2 + length;
    }
    while (bytes.size() - at >= 2 && BE16(bytes.data() + at) != 0xFFD9) {
        if (bytes.size() - at < 12 || BE16(bytes.data() + at) != 0xFF90 || BE16(bytes.data() + at + 2) != 10)
            return layout;
        const uint32_t tile = BE16(bytes.data() + at + 4);
        size_t length = BE32(bytes.data() + at + 6);
        if (length == 0) {
            // The last tile-part runs to the end marker.
            length = bytes.size() - at;
            if (length >= 2 && BE16(bytes.data() + bytes.size() - 2) == 0xFFD9) length -= 2;
        }
        if (length < 14 || length > bytes.size() - at || tile >= layout.Tiles()) return layout;
        layout.parts.push_back({tile, at, length});
        at += length;
    }
    layout.usable = !layout.parts.empty();
    return layout;
}

// The code stream (in a JP2 file's boxes, when it is one) of tile rows
// r0 .. r1 - 1 alone.
std::vector<uint8_t> BandStream(const std::vector<uint8_t>& bytes, const TTileLayout& layout, int64_t r0, int64_t r1) {
    auto put32 = [](uint8_t* p, int64_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    const int64_t top = layout.RowTop(r0), bottom = std::min(layout.ysiz, layout.ytosiz + r1 * layout.ytsiz);
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(layout.boxesEnd));
    if (layout.ihdr != 0) {
        put32(out.data() + layout.ihdr, bottom - top);
        put32(out.data() + layout.ihdr + 4, layout.xsiz - layout.xosiz);
        out.resize(out.size() + 8);  // the code stream's box, its length below
    }
    const size_t stream = out.size();
    out.push_back(0xFF), out.push_back(0x4F);
    for (const auto& [from, to] : layout.segments) {
        const size_t at = out.size();
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
        if (from == layout.siz) {
            // Ysiz, YOsiz and YTOsiz: the band's rows, its first tile row the
            // grid's first.
            put32(out.data() + at + 2 + 2 + 2 + 4, bottom);
            put32(out.data() + at + 2 + 2 + 2 + 12, top);
            put32(out.data() + at + 2 + 2 + 2 + 28, layout.ytosiz + r0 * layout.ytsiz);
        }
    }
    const int64_t first = r0 * layout.across, last = r1 * layout.across;
    for (const TTileLayout::TPart& part : layout.parts) {
        if (part.tile < first || part.tile >= last) continue;
        const size_t at = out.size();
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(part.at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(part.at + part.length));
        const auto tile = static_cast<uint32_t>(part.tile - first);
        out[at + 4] = static_cast<uint8_t>(tile >> 8), out[at + 5] = static_cast<uint8_t>(tile);
        put32(out.data() + at + 6, static_cast<int64_t>(part.length));
    }
    out.push_back(0xFF), out.push_back(0xD9);
    if (layout.ihdr != 0) {
        put32(out.data() + stream - 8, static_cast<int64_t>(out.size() - stream + 8));
        put32(out.data() + stream - 4, 0x6A703263);  // "jp2c"
    }
    return out;
}

}  // namespace

bool IEIsJP2Stream(TStream& stream) {
    uint8_t h[12];
    return Peek(stream, h, 12) == 12 && BE32(h) == 12 && BE32(h + 4) == 0x6A502020 && BE32(h + 8) == 0x0D0A870A;
}

bool IEIsJ2KStream(TStream& stream) {
    uint8_t h[4];
    return Peek(stream, h, 4) == 4 && h[0] == 0xFF && h[1] == 0x4F && h[2] == 0xFF && h[3] == 0x51;
}

namespace {

enum TSpace { kGray, kRGB, kYCbCr, kOther };

// Which components of a decoded picture carry colour and which opacity.
struct TLayout {
    TSpace space = kOther;
    std::vector<int> colour;
    int alpha = -1;
    size_t used = 0;  // colour components read: 1 grey, 3 otherwise
};

TLayout LayoutOf(const opj_image_t& image) {
    TLayout layout;
    for (OPJ_UINT32 i = 0; i < image.numcomps; ++i) {
        if (image.comps[i].alpha && layout.alpha < 0) layout.alpha = static_cast<int>(i);
        else if (!image.comps[i].alpha) layout.colour.push_back(static_cast<int>(i));
    }
    switch (image.color_space) {
        case OPJ_CLRSPC_GRAY: layout.space = kGray; break;
        case OPJ_CLRSPC_SRGB: layout.space = kRGB; break;
        case OPJ_CLRSPC_SYCC: layout.space = kYCbCr; break;
        case OPJ_CLRSPC_UNKNOWN:
        case OPJ_CLRSPC_UNSPECIFIED: layout.space = layout.colour.size() >= 3 ? kRGB : kGray; break;
        default: layout.space = kOther; break;
    }
    layout.used = layout.space == kGray ? 1 : 3;
    // Without a channel definition, one component past the colour ones is
    // taken as opacity.
    if (layout.alpha < 0 && layout.colour.size() == layout.used + 1) layout.alpha = layout.colour.back();
    return layout;
}

// What is wrong with a layout for reading, or nothing.
std::string LayoutRefusal(const TLayout& layout) {
    if (layout.space == kOther) return "the colour space is neither grey, RGB nor YCbCr";
    if (layout.colour.size() < layout.used) return "the picture lacks a colour component";
    return {};
}

// The columns of a JP2 file's palette (its pclr box in the header box), or
// 0 without one; depth receives the bits of the first column. The decoding
// maps the index component through it, so the picture read has these
// components, not the code stream's.
int PaletteColumns(const std::vector<uint8_t>& bytes, int& depth) {
    auto walk = [&bytes](size_t at, size_t end, uint32_t wanted, size_t& body, size_t& bodyEnd) {
        while (end - at >= 8) {
            uint64_t length = BE32(bytes.data() + at);
            const uint32_t type = BE32(bytes.data() + at + 4);
            size_t header = 8;
            if (length == 1) {
                if (end - at < 16) return false;
                length = uint64_t{BE32(bytes.data() + at + 8)} << 32 | BE32(bytes.data() + at + 12);
                header = 16;
            } else if (length == 0) {
                length = end - at;
            }
            if (length < header || length > end - at) return false;
            if (type == wanted) {
                body = at + header, bodyEnd = at + static_cast<size_t>(length);
                return true;
            }
            at += static_cast<size_t>(length);
        }
        return false;
    };
    size_t header = 0, headerEnd = 0, palette = 0, paletteEnd = 0;
    if (!walk(0, bytes.size(), 0x6A703268, header, headerEnd) ||       // "jp2h"
        !walk(header, headerEnd, 0x70636C72, palette, paletteEnd) ||  // "pclr"
        paletteEnd - palette < 4)
        return 0;
    // Entries (16 bits), columns (8 bits), then each column's depth less 1.
    depth = (bytes[palette + 3] & 0x7F) + 1;
    return bytes[palette + 2];
}

// A picture decoded whole or in bands of rows: a band is an area of the
// reference grid decoded by a codec of its own, whose memory is the band's
// (a code stream's one tile of 16000 x 16000 samples would otherwise take
// a gigabyte as 32-bit samples at once). A codec of its own for each band
// reads the header again, a few bytes, and the band's data: OpenJPEG
// decodes the code-blocks that the band touches, and holds its memory.
class TJ2000Decoder {
public:
    // headerWork: what each reading of the header makes (DeclaredWork).
    // tiles: the code stream's tiles, when it is read a band of tile rows
    // at a time, each as a code stream of its own (its header's work then
    // that band's share of headerWork).
    TJ2000Decoder(TBuffer& buffer, bool jp2, int64_t headerWork, const TTileLayout* tiles = nullptr)
        : buffer_(buffer), jp2_(jp2), headerWork_(headerWork), tiles_(tiles) {}

    // From here on the header read and the picture decoded are of tile rows
    // r0 .. r1 - 1 alone.
    void UseTileRows(int64_t r0, int64_t r1) {
        band_.bytes.clear();
        band_.bytes.shrink_to_fit();
        band_.bytes = BandStream(buffer_.bytes, *tiles_, r0, r1);
        bandTiles_ = (r1 - r0) * tiles_->across;
    }

    // Reads the header; the image holds the sizes and components.
    TImagePtr ReadHeader() {
        TBuffer& source = tiles_ ? band_ : buffer_;
        ChargeWork(tiles_ ? SaturatingProduct(headerWork_ / std::max<int64_t>(tiles_->Tiles(), 1), bandTiles_)
                          : headerWork_);
        source.position = 0;
        error_.clear();
        codec_.reset(opj_create_decompress(jp2_ ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
        input_ = MakeStream(source);
        if (!codec_ || !input_) throw std::bad_alloc();
        opj_set_error_handler(codec_.get(), KeepError, &error_);
        opj_set_warning_handler(codec_.get(), IgnoreMessage, nullptr);
        opj_set_info_handler(codec_.get(), IgnoreMessage, nullptr);
        opj_dparameters_t setup;
        opj_set_default_decoder_parameters(&setup);
        opj_image_t* raw = nullptr;
        const bool read = opj_setup_decoder(codec_.get(), &setup) && opj_read_header(input_.get(), codec_.get(), &raw);
        TImagePtr image(raw);
        if (!read) image.reset();
        return image;
    }
    // Decodes the header's image whole, or the rows top to bottom of the
    // reference grid alone (from a header read again; the picture's columns
    // are the first header's), reduce resolution levels dropped.
    bool Decode(TImagePtr& image, const opj_image_t& area, int64_t top, int64_t bottom, bool whole, int reduce) {
        if (!whole) {
            // The last band's codec and samples go first.
            image.reset();
            codec_.reset();
            input_.reset();
            // A band of whole tile rows is a code stream of its own, decoded
            // whole.
            if (tiles_)
                UseTileRows((top - tiles_->ytosiz) / tiles_->ytsiz,
                            (bottom - tiles_->ytosiz + tiles_->ytsiz - 1) / tiles_->ytsiz);
            image = ReadHeader();
            if (!image) return false;
        }
        if (reduce > 0 && !opj_set_decoded_resolution_factor(codec_.get(), static_cast<OPJ_UINT32>(reduce)))
            return false;
        if (!whole && !tiles_ && !opj_set_decode_area(codec_.get(), image.get(), static_cast<OPJ_INT32>(area.x0),
                                           static_cast<OPJ_INT32>(top), static_cast<OPJ_INT32>(area.x1),
                                           static_cast<OPJ_INT32>(bottom)))
            return false;
        return opj_decode(codec_.get(), input_.get(), image.get()) && opj_end_decompress(codec_.get(), input_.get());
    }
    const std::string& Error() const { return error_; }

    // What the header read says of the tiles: the first tile row's top on
    // the reference grid, the tiles' height and how many rows of them; the
    // fewest resolution levels of a component, and the code-blocks' height.
    struct TTiling {
        int64_t top = 0, height = 0, rows = 0;
        int resolutions = 1;
        int64_t blockHeight = 64;
    };
    bool Tiling(TTiling& tiling) {
        opj_codestream_info_v2_t* info = opj_get_cstr_info(codec_.get());
        if (!info) return false;
        tiling.top = info->ty0, tiling.height = info->tdy, tiling.rows = info->th;
        const opj_tile_info_v2_t& tile = info->m_default_tile_info;
        tiling.resolutions = 33;
        for (OPJ_UINT32 c = 0; c < info->nbcomps && tile.tccp_info; ++c) {
            tiling.resolutions = std::min<int>(tiling.resolutions, static_cast<int>(tile.tccp_info[c].numresolutions));
            if (c == 0) tiling.blockHeight = int64_t{1} << std::min<OPJ_UINT32>(tile.tccp_info[c].cblkh, 12);
        }
        tiling.resolutions = std::clamp(tiling.resolutions, 1, 32);
        opj_destroy_cstr_info(&info);
        return tiling.height > 0;
    }

private:
    TBuffer& buffer_;
    bool jp2_;
    int64_t headerWork_;
    const TTileLayout* tiles_;
    TBuffer band_;
    int64_t bandTiles_ = 0;
    std::string error_;
    TCodecPtr codec_;
    TStreamPtr input_;
};

// v on a grid reduce levels coarser (OpenJPEG's rounding up).
int64_t Reduced(int64_t v, int reduce) { return (v + (int64_t{1} << reduce) - 1) >> reduce; }

}  // namespace

void IEReadJ2000Stream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                       TIEProgressRec& progress, std::string* failure, bool greySamples) {
    const bool jp2 = IEIsJP2Stream(stream);
    // The size a load asks for, when it asks (J2000Reduce -1).
    const int64_t wantedWidth = params.Width, wantedHeight = params.Height;
    if (!jp2 && !IEIsJ2KStream(stream)) {
        Fail(progress, failure, "no JPEG 2000 signature");
        return;
    }
    TBuffer buffer;
    buffer.bytes.resize(static_cast<size_t>(std::max<int64_t>(stream.Remaining(), 0)));
    buffer.bytes.resize(static_cast<size_t>(std::max<int64_t>(
        stream.Read(buffer.bytes.data(), static_cast<int64_t>(buffer.bytes.size())), 0)));

    if (const std::string refusal = DeclaredSizeRefusal(buffer.bytes, jp2); !refusal.empty()) {
        Fail(progress, failure, refusal);
        return;
    }
    // The tiles' and packets' work, refused before OpenJPEG makes a tile's
    // parameters.
    const TDeclaredWork declared = DeclaredWork(buffer.bytes, jp2);
    if (!WorkAffordable(SaturatingSum(declared.header, previewOnly ? 0 : declared.decode)))
        CurrentWorkBudget()->Refuse();
    // A code stream of more tiles than OpenJPEG is given at once goes to it
    // in bands of whole tile rows, its header read from the first band's.
    const TTileLayout tiles = TileLayoutOf(buffer.bytes, jp2);
    const bool byTileRows = tiles.usable && tiles.down > 1 && tiles.Tiles() > IEJ2000TilesAtOnce;
    const int64_t tileRowsAtOnce = byTileRows ? std::max<int64_t>(IEJ2000TilesAtOnce / tiles.across, 1) : 0;
    TJ2000Decoder decoder(buffer, jp2, declared.header, byTileRows ? &tiles : nullptr);
    if (byTileRows) decoder.UseTileRows(0, std::min(tileRowsAtOnce, tiles.down));
    TImagePtr image = decoder.ReadHeader();
    if (!image || image->numcomps == 0 || image->x1 <= image->x0 || image->y1 <= image->y0) {
        Fail(progress, failure, decoder.Error().empty() ? "the header cannot be read" : decoder.Error());
        return;
    }
    if (byTileRows) {
        // The picture's, not the first band's.
        image->x0 = static_cast<OPJ_UINT32>(tiles.xosiz), image->y0 = static_cast<OPJ_UINT32>(tiles.yosiz);
        image->x1 = static_cast<OPJ_UINT32>(tiles.xsiz), image->y1 = static_cast<OPJ_UINT32>(tiles.ysiz);
    }
    // A palette's columns replace the index component when decoded; the
    // colour box too is applied then, so the layout is taken again after.
    int paletteDepth = 8;
    const int paletteColumns = jp2 ? PaletteColumns(buffer.bytes, paletteDepth) : 0;
    // The components decoded: a palette's columns in place of its index.
    const int64_t components = int64_t{image->numcomps} - (paletteColumns > 0 ? 1 : 0) + paletteColumns;
    const int64_t width64 = int64_t{image->x1} - image->x0, height64 = int64_t{image->y1} - image->y0;
    if (width64 > INT32_MAX || height64 > INT32_MAX || width64 * height64 > IEJ2000MaxSamples / components) {
        Fail(progress, failure, TooLarge(width64, height64));
        return;
    }
    const int32_t width = static_cast<int32_t>(width64), height = static_cast<int32_t>(height64);

    TLayout layout = LayoutOf(*image);
    if (paletteColumns > 0) {
        params.BitsPerSample = paletteDepth;
        params.SamplesPerPixel = paletteColumns >= 3 ? 3 : 1;
    } else {
        if (const std::string refusal = LayoutRefusal(layout); !refusal.empty()) {
            Fail(progress, failure, refusal);
            return;
        }
        params.BitsPerSample = static_cast<int32_t>(image->comps[layout.colour[0]].prec);
        params.SamplesPerPixel = static_cast<int32_t>(layout.used);
    }
    params.SetDpiX(IELibraryDefaultDPI[0]);
    params.SetDpiY(IELibraryDefaultDPI[1]);
    params.ColorMap.clear();
    params.Width = width;
    params.Height = height;
    params.J2000ReduceUsed = 0;
    if (previewOnly) return;

    TJ2000Decoder::TTiling tiling;
    const bool tiled = decoder.Tiling(tiling);
    if (byTileRows) tiling.top = tiles.ytosiz, tiling.height = tiles.ytsiz, tiling.rows = tiles.down;
    // Resolution levels dropped: each halves the sides. Automatic keeps the
    // picture at least the size asked for.
    int reduce = 0;
    if (params.J2000Reduce > 0) {
        reduce = std::min(params.J2000Reduce, tiling.resolutions - 1);
    } else if (params.J2000Reduce < 0 && wantedWidth > 0 && wantedHeight > 0) {
        while (reduce + 1 < tiling.resolutions &&
               Reduced(image->x1, reduce + 1) - Reduced(image->x0, reduce + 1) >= wantedWidth &&
               Reduced(image->y1, reduce + 1) - Reduced(image->y0, reduce + 1) >= wantedHeight)
            ++reduce;
    }
    // The picture's grid at that resolution: its first column and row, and
    // its size.
    const int64_t gridX0 = Reduced(image->x0, reduce), gridY0 = Reduced(image->y0, reduce);
    const auto outWidth = static_cast<int32_t>(Reduced(image->x1, reduce) - gridX0);
    const auto outHeight = static_cast<int32_t>(Reduced(image->y1, reduce) - gridY0);
    params.Width = outWidth;
    params.Height = outHeight;
    params.J2000ReduceUsed = reduce;

    opj_image_t area{};
    area.x0 = image->x0, area.y0 = image->y0, area.x1 = image->x1, area.y1 = image->y1;
    // The bands' edges on the reference grid, first to last: the whole
    // picture, whole rows of tiles of about IEJ2000BandSamples each, or,
    // for one row of tiles larger than IEJ2000WholeSamples, bands across
    // it of about IEJ2000BandSamples. A tile decoded in part goes through
    // OpenJPEG's slower path for areas (2 to 3 times the time of a whole
    // tile, and some 14 bytes a sample of the band where a whole tile takes
    // 4), so pictures that fit are decoded whole. Band edges lie on the
    // code-blocks' edges at the full resolution, so that no code-block
    // there is decoded twice.
    const int64_t samples = int64_t{outWidth} * outHeight * components;
    const int64_t rowSamples = int64_t{outWidth} * components;
    std::vector<int64_t> cuts = {area.y0};
    if (tiled && (samples > IEJ2000BandSamples || byTileRows)) {
        int64_t step = 0, from = 0;
        if (tiling.rows > 1) {
            const int64_t tileRows = Reduced(tiling.height, reduce);
            step = std::max<int64_t>(1, IEJ2000BandSamples / (rowSamples * std::max<int64_t>(tileRows, 1)));
            if (byTileRows) step = std::min(step, tileRowsAtOnce);
            step *= tiling.height;
            from = tiling.top;
        } else if (samples > IEJ2000WholeSamples) {
            const int64_t rows = std::max<int64_t>(IEJ2000BandSamples / rowSamples, 1);
            step = std::max<int64_t>(rows / tiling.blockHeight, 1) * tiling.blockHeight << reduce;
        }
        if (step > 0)
            for (int64_t cut = from + ((area.y0 - from) / step + 1) * step; cut < area.y1; cut += step)
                cuts.push_back(cut);
    }
    cuts.push_back(area.y1);
    const bool whole = cuts.size() == 2;
    // The load is asked for the decode before OpenJPEG starts it: a blank
    // code stream of some eighty bytes declares 2^28 samples. OpenJPEG makes
    // them as 32-bit integers (in threads of its own, so they are charged
    // here): a picture decoded whole holds them twice at its peak, in the
    // tile and in the image, and one decoded in bands holds a band at a
    // time; the picture takes a byte a sample at least after them.
    const int64_t decoding = samples * (whole ? 8 : 4);
    ChargeWork(SaturatingSum(decoding, declared.decode));
    // Within a load, the picture is backed by the code stream's own bytes,
    // not by what follows it or by a JP2 file's other boxes: a code stream of
    // a few bytes padded out to megabytes passed its load's budget and cost
    // a minute. What a user's file of the code stream alone would be allowed
    // stays allowed.
    if (CurrentWorkBudget()) {
        const int64_t own = CodeStreamBytes(buffer.bytes, CodeStreamStart(buffer.bytes, jp2));
        if (decoding > TWorkBudget::LimitFor(own, TWorkPurpose::Chosen)) {
            Fail(progress, failure,
                 "the code stream's " + std::to_string(own) + " bytes cannot back a picture of " +
                     std::to_string(outWidth) + " x " + std::to_string(outHeight) + " in " +
                     std::to_string(components) + (components == 1 ? " component" : " components"));
            return;
        }
    }
    if (!WorkAffordable(samples)) ChargeWork(samples);
    // OpenJPEG allocates each band's buffers afresh: given back to the
    // system at once, they were faulted in again for every band, half the
    // time of a picture decoded in bands.
    std::optional<TKeepAllFreedMemory> keepFreed;
    if (!whole) keepFreed.emplace();
    static const TYCbCrTables tables;
    progress.PercentPerUnit = 100.0 / outHeight;
    TIEBitmap* alphaChannel = nullptr;
    bool bilevel = false, translucent = false, keepSamples = false, wideSamples = false;
    for (size_t cut = 0; cut + 1 < cuts.size(); ++cut) {
        const auto top = static_cast<int32_t>(Reduced(cuts[cut], reduce) - gridY0);
        const auto bottom = static_cast<int32_t>(Reduced(cuts[cut + 1], reduce) - gridY0);
        if (!decoder.Decode(image, area, cuts[cut], cuts[cut + 1], whole, reduce)) {
            Fail(progress, failure, decoder.Error().empty() ? "the code stream cannot be decoded" : decoder.Error());
            return;
        }
        const TLayout decoded = LayoutOf(*image);
        if (cut == 0) {
            if (const std::string refusal = LayoutRefusal(decoded); !refusal.empty()) {
                Fail(progress, failure, refusal);
                return;
            }
            if (paletteColumns == 0 && (decoded.space == kGray) != (layout.used == 1)) {
                Fail(progress, failure, "the colour space is neither grey, RGB nor YCbCr");
                return;
            }
            layout = decoded;
            params.BitsPerSample = static_cast<int32_t>(image->comps[layout.colour[0]].prec);
            params.SamplesPerPixel = static_cast<int32_t>(layout.used);
            const bool opaque = layout.alpha < 0 || !image->comps[layout.alpha].data;
            // Samples kept as coded: ie16g above 8 bits, ie8g otherwise.
            keepSamples = greySamples && layout.space == kGray && opaque;
            bilevel = !keepSamples && layout.space == kGray && params.BitsPerSample == 1;
            // The native format keeps grey and RGB samples past 8 bits at
            // 16 bits.
            wideSamples = !keepSamples && params.NativePixelFormat && paletteColumns == 0 &&
                          params.BitsPerSample > 8 && (layout.space == kGray || layout.space == kRGB);
            // Grey stays grey: a byte a pixel, not three.
            const TIEPixelFormat format = keepSamples ? (params.BitsPerSample > 8 ? ie16g : ie8g)
                                          : bilevel   ? ie1g
                                          : wideSamples ? (layout.space == kGray ? ie16g : ieRGB48)
                                          : layout.space == kGray ? ie8g
                                                                  : ie24RGB;
            if (!bitmap.Allocate(outWidth, outHeight, format))
                throw EInvalidGraphic(bitmap.AllocationError().empty() ? "Not enough memory" : bitmap.AllocationError());
        } else if (decoded.space != layout.space || decoded.colour != layout.colour || decoded.alpha != layout.alpha) {
            Fail(progress, failure, "the code stream cannot be decoded");
            return;
        }
        for (int c : layout.colour)
            if (!image->comps[c].data) {
                Fail(progress, failure, "a component holds no samples");
                return;
            }
        const int alpha = layout.alpha >= 0 && image->comps[layout.alpha].data ? layout.alpha : -1;
        if (cut == 0 && alpha >= 0 && !bilevel && !keepSamples) alphaChannel = bitmap.GetAlphaChannel();

        // Picture column and row to a component's column and row in this
        // band: subsampled components are replicated, positions outside
        // fall on the first sample. A component whose columns are the
        // picture's (the usual case) is read straight, from its column
        // straight[k] on.
        std::array<std::vector<int32_t>, 4> columns;
        std::array<int64_t, 4> straight{};
        std::array<TComponentReader, 4> readers;
        const std::array<int, 4> index = {layout.colour[0], layout.used == 3 ? layout.colour[1] : -1,
                                          layout.used == 3 ? layout.colour[2] : -1, alphaChannel ? alpha : -1};
        for (int k = 0; k < 4; ++k) {
            straight[k] = -1;
            if (index[k] < 0) continue;
            const opj_image_comp_t& comp = image->comps[index[k]];
            readers[k] = TComponentReader(&comp);
            columns[k].resize(static_cast<size_t>(outWidth));
            // OpenJPEG gives a component's origin at the full resolution.
            const int64_t dx = std::max<OPJ_UINT32>(comp.dx, 1), x0 = Reduced(comp.x0, reduce);
            for (int32_t x = 0; x < outWidth; ++x) {
                const int64_t at = (gridX0 + x) / dx - x0;
                columns[k][static_cast<size_t>(x)] = at >= 0 && at < comp.w ? static_cast<int32_t>(at) : 0;
            }
            if (dx == 1 && gridX0 >= x0 && gridX0 - x0 + outWidth <= int64_t{comp.w}) straight[k] = gridX0 - x0;
        }
        auto rowOf = [&](int k, int32_t y) -> const int32_t* {
            const opj_image_comp_t& comp = image->comps[index[k]];
            const int64_t dy = std::max<OPJ_UINT32>(comp.dy, 1);
            int64_t at = (gridY0 + y) / dy - Reduced(comp.y0, reduce);
            if (at < 0 || at >= comp.h) at = std::clamp<int64_t>(at, 0, std::max<int64_t>(comp.h, 1) - 1);
            return comp.data + at * comp.w;
        };
        // A component's row as 8-bit samples, into target or its line.
        auto rowInto = [&](int k, int32_t y, uint8_t* target) {
            const int32_t* source = rowOf(k, y);
            readers[k].Row(source, columns[k].data(), straight[k] >= 0 ? source + straight[k] : nullptr, target,
                           outWidth);
        };
        std::array<std::vector<uint8_t>, 4> lines;
        auto line = [&](int k, int32_t y) -> const uint8_t* {
            std::vector<uint8_t>& target = lines[static_cast<size_t>(k)];
            target.resize(static_cast<size_t>(outWidth));
            rowInto(k, y, target.data());
            return target.data();
        };
        // Samples kept beyond their precision (damage) are cut to what it
        // holds; a signed one goes in two's complement.
        const int precision = static_cast<int>(std::clamp<OPJ_UINT32>(image->comps[index[0]].prec, 1, 16));
        const bool isSigned = image->comps[index[0]].sgnd != 0;
        const int32_t low = isSigned ? -(1 << (precision - 1)) : 0;
        const int32_t high = isSigned ? (1 << (precision - 1)) - 1 : (1 << precision) - 1;

        for (int32_t y = top; y < bottom; ++y) {
            uint8_t* row = bitmap.GetScanline(y);
            if (keepSamples) {
                const int32_t* source = rowOf(0, y);
                auto kept = [&](int32_t x) {
                    const int32_t v = straight[0] >= 0 ? source[straight[0] + x] : source[columns[0][static_cast<size_t>(x)]];
                    return std::clamp(v, low, high);
                };
                if (params.BitsPerSample > 8) {
                    auto* target = reinterpret_cast<uint16_t*>(row);
                    for (int32_t x = 0; x < outWidth; ++x) target[x] = static_cast<uint16_t>(kept(x));
                } else {
                    for (int32_t x = 0; x < outWidth; ++x) row[x] = static_cast<uint8_t>(kept(x));
                }
            } else if (wideSamples) {
                // Red, green and blue in order, as ieRGB48 keeps them.
                auto* target = reinterpret_cast<uint16_t*>(row);
                const int channels = layout.space == kGray ? 1 : 3;
                for (int k = 0; k < channels; ++k) {
                    const int32_t* source = rowOf(k, y);
                    for (int32_t x = 0; x < outWidth; ++x)
                        target[channels * x + k] = readers[k].Word(source, columns[k][static_cast<size_t>(x)]);
                }
            } else if (bilevel) {
                const uint8_t* grey = line(0, y);
                std::memset(row, 0, static_cast<size_t>((outWidth + 7) / 8));
                for (int32_t x = 0; x < outWidth; ++x)
                    if (grey[x]) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
            } else if (layout.space == kGray) {
                rowInto(0, y, row);
            } else {
                const uint8_t *a = line(0, y), *b = line(1, y), *c = line(2, y);
                if (layout.space == kRGB) {
                    for (int32_t x = 0; x < outWidth; ++x) row[3 * x] = c[x], row[3 * x + 1] = b[x], row[3 * x + 2] = a[x];
                } else {
                    for (int32_t x = 0; x < outWidth; ++x) {
                        row[3 * x + 2] = Clamp8(a[x] + tables.crR[c[x]]);
                        row[3 * x + 1] = Clamp8(a[x] + tables.cbG[b[x]] + tables.crG[c[x]]);
                        row[3 * x] = Clamp8(a[x] + tables.cbB[b[x]]);
                    }
                }
            }
            if (alphaChannel) {
                uint8_t* opacity = alphaChannel->GetScanline(y);
                if (index[3] >= 0) std::memcpy(opacity, line(3, y), static_cast<size_t>(outWidth));
                else std::memset(opacity, 255, static_cast<size_t>(outWidth));
                translucent = translucent || std::any_of(opacity, opacity + outWidth, [](uint8_t v) { return v != 255; });
            }
            progress.Report(static_cast<int>(y * progress.PercentPerUnit));
            if (progress.Aborting()) break;
        }
        if (progress.Aborting()) break;
        // The band's samples go before the next band is decoded.
        if (!whole) image.reset();
    }
    if (alphaChannel) {
        if (translucent) bitmap.SetFullOpacity(false);
        else bitmap.RemoveAlphaChannel(false, 0);
    }
}

std::string IEJ2000Options(const TIOParamsVals& params) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "rate=" << params.J2000Rate;
    if (params.J2000Progression == 0) text << " prg=lrcp";
    else if (params.J2000Progression == 1) text << " prg=rlcp";
    return text.str();
}

namespace {

// What the writer codes from which rows: the source's pixel format (ie1g,
// ie8g or ie24RGB, others converted a band at a time), the components
// written, and the 8-bit values to the written precision.
template <typename TSample>
struct TRowSplitter {
    TIEPixelFormat from = ie24RGB;
    bool gray = false;
    bool identity = false;  // 8 bits written as they are
    std::array<TSample, 256> scale{};

    TRowSplitter(TIEPixelFormat format, bool grey, int bits) : from(format), gray(grey), identity(bits == 8) {
        const double maxValue = static_cast<double>((1 << bits) - 1);
        for (int v = 0; v < 256; ++v) scale[static_cast<size_t>(v)] = static_cast<TSample>(v / 255.0 * maxValue);
    }

    // Columns x0 .. x0 + count - 1 of a row (and of its opacity, when
    // written) into the components' rows.
    void Split(const uint8_t* row, const uint8_t* opacity, int32_t x0, int32_t count,
               const std::array<TSample*, 4>& out) const {
        if (from == ie1g) {
            // A bit a sample, 0 or 1, eight at a time from a byte.
            static const auto bits = [] {
                std::array<std::array<uint8_t, 8>, 256> table{};
                for (int v = 0; v < 256; ++v)
                    for (int b = 0; b < 8; ++b) table[v][b] = static_cast<uint8_t>((v >> (7 - b)) & 1);
                return table;
            }();
            int32_t x = 0;
            if constexpr (sizeof(TSample) == 1) {
                if (x0 % 8 == 0)
                    for (; x + 8 <= count; x += 8) std::memcpy(out[0] + x, bits[row[(x0 + x) >> 3]].data(), 8);
            }
            for (; x < count; ++x) out[0][x] = static_cast<TSample>((row[(x0 + x) >> 3] >> (7 - ((x0 + x) & 7))) & 1);
        } else if (from == ie8g) {
            const uint8_t* grey = row + x0;
            if constexpr (sizeof(TSample) == 1) {
                if (identity) std::memcpy(out[0], grey, static_cast<size_t>(count));
            }
            if (sizeof(TSample) != 1 || !identity)
                for (int32_t x = 0; x < count; ++x) out[0][x] = scale[grey[x]];
            // Written as colour: the grey level in red, green and blue.
            if (!gray)
                for (int c = 1; c < 3; ++c) std::memcpy(out[c], out[0], sizeof(TSample) * static_cast<size_t>(count));
        } else if (from == ie16g || from == ieRGB48) {
            // Words as the picture holds them (little-endian red, green, blue).
            const int channels = from == ie16g ? 1 : 3;
            const uint8_t* words = row + 2 * static_cast<size_t>(channels) * static_cast<size_t>(x0);
            auto word = [words](size_t i) { return static_cast<uint32_t>(words[2 * i] | words[2 * i + 1] << 8); };
            const int32_t wr = IEGrayWeights[0], wg = IEGrayWeights[1], wb = IEGrayWeights[2];
            for (int32_t x = 0; x < count; ++x) {
                const size_t at = static_cast<size_t>(channels) * static_cast<size_t>(x);
                if (channels == 1 || gray) {
                    const uint32_t g = channels == 1 ? word(at) : (word(at) * wr + word(at + 1) * wg + word(at + 2) * wb) / 100;
                    for (int c = 0; c < (gray ? 1 : 3); ++c) out[c][x] = static_cast<TSample>(std::min<uint32_t>(g, 65535));
                } else {
                    for (int c = 0; c < 3; ++c) out[c][x] = static_cast<TSample>(word(at + static_cast<size_t>(c)));
                }
            }
        } else if (gray) {
            const uint8_t* bgr = row + 3 * static_cast<size_t>(x0);
            const int32_t wr = IEGrayWeights[0], wg = IEGrayWeights[1], wb = IEGrayWeights[2];
            for (int32_t x = 0; x < count; ++x) {
                const int32_t g = (bgr[3 * x + 2] * wr + bgr[3 * x + 1] * wg + bgr[3 * x] * wb) / 100;
                out[0][x] = scale[static_cast<uint8_t>(std::min(g, 255))];
            }
        } else {
            const uint8_t* bgr = row + 3 * static_cast<size_t>(x0);
            for (int32_t x = 0; x < count; ++x) {
                out[0][x] = scale[bgr[3 * x + 2]];
                out[1][x] = scale[bgr[3 * x + 1]];
                out[2][x] = scale[bgr[3 * x]];
            }
        }
        if (opacity)
            for (int32_t x = 0; x < count; ++x) out[3][x] = scale[opacity[x0 + x]];
    }
};

// The rows y0 .. y0 + count - 1 of a picture in a format the writer does
// not read itself, converted to ie24RGB as a whole copy would be.
class TConvertedBand {
public:
    explicit TConvertedBand(TIEBitmap& source) : source_(source) {}
    void Load(int32_t y0, int32_t count) {
        if (!band_.Allocate(source_.GetWidth(), count, source_.GetPixelFormat()))
            throw EInvalidGraphic(band_.AllocationError().empty() ? "Not enough memory" : band_.AllocationError());
        for (int32_t i = 0; i < source_.GetPaletteLen() && i < band_.GetPaletteLen(); ++i)
            band_.SetPaletteColor(i, source_.GetPaletteColor(i));
        const auto length = static_cast<size_t>(std::min(source_.GetRowLen(), band_.GetRowLen()));
        for (int32_t y = 0; y < count; ++y) std::memcpy(band_.GetScanline(y), source_.GetScanline(y0 + y), length);
        band_.ConvertToPixelFormat(ie24RGB);
        y0_ = y0;
    }
    const uint8_t* Row(int32_t y) { return band_.GetScanline(y - y0_); }

private:
    TIEBitmap& source_;
    TIEBitmap band_;
    int32_t y0_ = 0;
};

// The picture's tiles, a row of them at a time, into OpenJPEG's layout for
// opj_write_tile: each tile's components one after the other, each row by
// row, samples of TSample.
template <typename TSample>
bool WriteTiles(opj_codec_t* codec, opj_stream_t* target, TIEBitmap& bitmap, TIEBitmap* alpha,
                const TRowSplitter<TSample>& splitter, int components, int32_t tileWidth, int32_t tileHeight,
                TIEProgressRec& progress) {
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const int32_t columns = (width + tileWidth - 1) / tileWidth;
    std::optional<TConvertedBand> converted;
    if (splitter.from != bitmap.GetPixelFormat()) converted.emplace(bitmap);
    std::vector<TSample> band(static_cast<size_t>(width) * static_cast<size_t>(std::min(tileHeight, height)) *
                              static_cast<size_t>(components));
    OPJ_UINT32 tile = 0;
    for (int32_t y0 = 0; y0 < height; y0 += tileHeight) {
        const int32_t rows = std::min(tileHeight, height - y0);
        if (converted) converted->Load(y0, rows);
        // Tile t of the row starts at t * tileWidth * rows * components.
        for (int32_t y = y0; y < y0 + rows; ++y) {
            const uint8_t* row = converted ? converted->Row(y) : bitmap.GetScanline(y);
            const uint8_t* opacity = alpha ? alpha->GetScanline(y) : nullptr;
            for (int32_t t = 0; t < columns; ++t) {
                const int32_t x0 = t * tileWidth, count = std::min(tileWidth, width - x0);
                TSample* start = band.data() + static_cast<size_t>(x0) * static_cast<size_t>(rows) * static_cast<size_t>(components);
                std::array<TSample*, 4> out{};
                for (int c = 0; c < components; ++c)
                    out[c] = start + (static_cast<size_t>(c) * static_cast<size_t>(rows) + static_cast<size_t>(y - y0)) *
                                         static_cast<size_t>(count);
                splitter.Split(row, opacity, x0, count, out);
            }
        }
        for (int32_t t = 0; t < columns; ++t, ++tile) {
            const int32_t x0 = t * tileWidth, count = std::min(tileWidth, width - x0);
            const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(rows) * static_cast<size_t>(components);
            TSample* start = band.data() + static_cast<size_t>(x0) * static_cast<size_t>(rows) * static_cast<size_t>(components);
            if (!opj_write_tile(codec, tile, reinterpret_cast<OPJ_BYTE*>(start), static_cast<OPJ_UINT32>(samples * sizeof(TSample)),
                                target))
                return false;
        }
        // The rows' progress once their tiles are coded.
        for (int32_t y = y0; y < y0 + rows; ++y) progress.Report(static_cast<int>(y * progress.PercentPerUnit));
        if (progress.Aborting()) return false;
    }
    return true;
}

}  // namespace

void IEWriteJ2000Stream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, int format,
                        TIEProgressRec& progress, std::string* failure) {
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    if (width <= 0 || height <= 0 || bitmap.GetPixelFormat() == ienull) {
        Fail(progress, failure, "the image is empty");
        return;
    }
    const TIEPixelFormat pixels = bitmap.GetPixelFormat();
    // A bilevel picture stays bits unless grey is asked, or it has alpha
    // (its form holds none).
    const bool bilevel = pixels == ie1g && !(params.SamplesPerPixel == 1 && params.BitsPerSample >= 8) &&
                         !IEWriterTransparency(bitmap);
    if (bilevel) {
        params.BitsPerSample = 1;
        params.J2000ColorSpace = 0;
    }
    // A 16-bit picture keeps its 16 bits; a grey one stays grey.
    const bool wide = pixels == ie16g || pixels == ieRGB48;
    if (wide) params.BitsPerSample = 16;
    // Only transparency that is there makes an opacity component, beside
    // colour: a 16-bit grey picture with it goes as colour (unless grey is
    // asked), the readers taking opacity as the fourth of four components.
    TIEBitmap* alpha = nullptr;
    if (!bilevel && bitmap.GetHasAlphaChannel()) {
        TIEBitmap* channel = bitmap.GetAlphaChannel();
        for (int32_t y = 0; y < channel->GetHeight() && !alpha; ++y) {
            const uint8_t* row = channel->GetScanline(y);
            if (std::any_of(row, row + channel->GetWidth(), [](uint8_t v) { return v != 255; })) alpha = channel;
        }
        if (alpha && (alpha->GetWidth() != width || alpha->GetHeight() != height)) alpha = nullptr;
    }
    if (pixels == ie16g && !alpha) params.J2000ColorSpace = 0;
    const bool gray = params.J2000ColorSpace == 0;
    if (gray) alpha = nullptr;
    // Components hold colours: the bits of a palette's index (of one
    // sample a pixel, or beside alpha) are not their precision, nor are
    // those of the 5- and 4-bit samples a load widened to 8.
    const int asked = IEWriterBitsPerSample(params);
    const int bits = wide ? 16 : bilevel ? 1 : asked > 8 || (gray && params.SamplesPerPixel == 1) ? asked : 8;
    const OPJ_UINT32 count = gray ? 1 : alpha ? 4 : 3;
    // Large pictures go in tiles, so that the encoder holds one tile's
    // samples at a time, 4 bytes each, not the whole picture's (1 GB for
    // 16000 x 16000 grey); they are also coded faster so, the samples of
    // a tile staying in the caches.
    const bool tiled = IEJ2000WriteTileSide > 0 && int64_t{width} * height * count > IEJ2000WriteWholeSamples;
    const int32_t tileWidth = tiled ? std::min(width, IEJ2000WriteTileSide) : width;
    const int32_t tileHeight = tiled ? std::min(height, IEJ2000WriteTileSide) : height;
    // OpenJPEG takes a tile's samples in one block of at most 4 GB.
    if (uint64_t{static_cast<uint32_t>(tileWidth)} * static_cast<uint32_t>(tileHeight) * count * (bits > 8 ? 2 : 1) >
        UINT32_MAX) {
        Fail(progress, failure, TooLarge(width, height) + " for one tile");
        return;
    }
    std::array<opj_image_cmptparm_t, 4> parts{};
    for (OPJ_UINT32 i = 0; i < count; ++i) {
        parts[i].dx = parts[i].dy = 1;
        parts[i].w = static_cast<OPJ_UINT32>(width);
        parts[i].h = static_cast<OPJ_UINT32>(height);
        parts[i].prec = static_cast<OPJ_UINT32>(bits);
        parts[i].sgnd = 0;
    }
    // The components without samples: the tiles bring them.
    TImagePtr image(opj_image_tile_create(count, parts.data(), gray ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!image) throw std::bad_alloc();
    image->x0 = image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(width);
    image->y1 = static_cast<OPJ_UINT32>(height);
    if (alpha) image->comps[3].alpha = 1;

    opj_cparameters_t setup;
    opj_set_default_encoder_parameters(&setup);
    setup.tcp_numlayers = 1;
    setup.cp_disto_alloc = 1;
    if (params.J2000Rate > 0 && params.J2000Rate < 1) {
        setup.irreversible = 1;
        setup.tcp_rates[0] = static_cast<float>(1.0 / params.J2000Rate);
    } else {
        setup.tcp_rates[0] = 0;  // every bit kept: lossless
    }
    if (params.J2000Progression == 0) setup.prog_order = OPJ_LRCP;
    else if (params.J2000Progression == 1) setup.prog_order = OPJ_RLCP;
    setup.tile_size_on = OPJ_TRUE;
    setup.cp_tx0 = setup.cp_ty0 = 0;
    setup.cp_tdx = tileWidth;
    setup.cp_tdy = tileHeight;
    // Small pictures take fewer resolution levels than the default.
    while (setup.numresolution > 1 && (std::min(tileWidth, tileHeight) >> (setup.numresolution - 1)) == 0)
        --setup.numresolution;
    setup.tcp_mct = count >= 3 ? 1 : 0;

    std::string error;
    TCodecPtr codec(opj_create_compress(format == 0 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec) throw std::bad_alloc();
    opj_set_error_handler(codec.get(), KeepError, &error);
    opj_set_warning_handler(codec.get(), IgnoreMessage, nullptr);
    opj_set_info_handler(codec.get(), IgnoreMessage, nullptr);
    TBlocks output;
    TStreamPtr target = MakeOutput(output);
    if (!target) throw std::bad_alloc();
    bool done = opj_setup_encoder(codec.get(), &setup, image.get());
    // Threads code the code-blocks of a tile side by side: worth their
    // start above a few hundred code-blocks.
    const int threads = IEJ2000WriteThreads > 0 ? IEJ2000WriteThreads : static_cast<int>(std::thread::hardware_concurrency());
    if (done && threads > 1 && int64_t{width} * height * count > kThreadedSamples)
        opj_codec_set_threads(codec.get(), threads);
    done = done && opj_start_compress(codec.get(), image.get(), target.get());
    progress.PercentPerUnit = 100.0 / height;
    const TIEPixelFormat from = bilevel || pixels == ie8g || wide ? pixels : ie24RGB;
    if (done && bits <= 8)
        done = WriteTiles(codec.get(), target.get(), bitmap, alpha, TRowSplitter<uint8_t>(from, gray, bits),
                          static_cast<int>(count), tileWidth, tileHeight, progress);
    else if (done)
        done = WriteTiles(codec.get(), target.get(), bitmap, alpha, TRowSplitter<uint16_t>(from, gray, bits),
                          static_cast<int>(count), tileWidth, tileHeight, progress);
    if (progress.Aborting()) return;
    done = done && opj_end_compress(codec.get(), target.get());
    target.reset();
    if (!done) {
        Fail(progress, failure, error.empty() ? "the encoder failed" : error);
        return;
    }
    // Past the end only what was skipped and never written: the blocks
    // hold zeros there, as a file would.
    for (size_t at = 0; at < output.size && !progress.Aborting(); at += TBlocks::kBlock)
        IEStreamWriteChecked(stream, output.blocks[at / TBlocks::kBlock].get(),
                             static_cast<int64_t>(std::min(TBlocks::kBlock, output.size - at)), progress);
}
