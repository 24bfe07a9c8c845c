// What reading a video may take: the blocks FFmpeg's libraries take for a
// load (a table its header declares, the decoder's frame buffers) are held
// against the load's budget, on the plug-in's side of the video layer too,
// and what the decoder keeps once a load is refused is let go.
#include <gtest/gtest.h>
#include <zlib.h>


#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imaging/io/ie_vidurer_io.h"
#include "platform/errors.h"
#include "platform/stream.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/peak_memory.h"
#include "platform/testing/test_support.h"
#include "platform/video/video_file.h"
#include "platform/work_budget.h"

namespace {

// The heap live now (the allocator's count under the sanitizers, else
// what malloc holds).
int64_t LiveHeap() {
#ifdef TW_HEAP_HOOKS
    return peak_memory_detail::liveHeap.load();
#else
    return peak_memory_detail::MallocHeap();
#endif
}

// What a fuzz unit of an input of these bytes may hold (fuzz/fuzz_input.h).
int64_t FuzzAllowance(int64_t bytes) {
    return TWorkBudget::LimitFor(bytes) + (int64_t{64} << 20);
}

// The most a load of these bytes may hold when it makes two pictures of a
// frame (the decoder's and the component's): its limit, the grant the
// pictures bring (twice their size), and the fuzz judge's slack.
int64_t LoadAllowance(int64_t bytes, int64_t picture) {
    return TWorkBudget::LimitFor(bytes) + 4 * picture + (int64_t{64} << 20);
}

// Videos whose frames cost far more than their bytes, of every kind of
// container the video layer opens, made by ffmpeg (and cjpeg) and kept in
// the build tree: a black frame codes to a few kilobytes.
struct TVideoBomb {
    const char* name;
    std::string command;
};

std::string VideoFixture(const std::string& name, const std::string& command) {
    const std::string folder = std::string(TW_FIXTURE_DIR) + "/video_bombs";
    std::filesystem::create_directories(folder);
    std::string line = command;
    for (size_t at; (at = line.find("{dir}")) != std::string::npos;) line.replace(at, 5, "'" + folder + "'");
    return MakeFixture(folder + "/" + name, line);
}

// One black 8192 x 4096 H.264 frame, the streams' source.
std::string BlackH264Frame() {
    return VideoFixture("h264-8192x4096-black.mkv",
                        "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=black:s=8192x4096:r=25 -frames:v 1 "
                        "-c:v libx264 -preset superfast -x264-params rc-lookahead=0:ref=1:bframes=0:threads=1 {out}");
}

// The frame eight times over, as eight streams of a container.
std::string EightStreams(const std::string& container) {
    const bool annexB = container == "avi" || container == "mpegts" || container == "mpeg";
    return "ffmpeg -nostdin -loglevel error -y -i {dir}/h264-8192x4096-black.mkv -map 0 -map 0 -map 0 -map 0 -map 0 "
           "-map 0 -map 0 -map 0 -c copy " +
           std::string(annexB ? "-bsf:v h264_mp4toannexb " : "") + "-f " +
           container + " {out}";
}

// One black 8192 x 4096 picture as a progressive JPEG at full colour
// resolution (its coefficients, two bytes a sample, are held whole).
std::string ProgressiveMJpeg(const std::string& container) {
    return "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=black:s=8192x4096 -frames:v 1 -f image2pipe -c:v ppm - "
           "| cjpeg -progressive -sample 1x1 > {out}.jpg && ffmpeg -nostdin -loglevel error -y -i {out}.jpg -c copy "
           "-f " +
           container + " {out}; rm -f {out}.jpg";
}

// Matroska written by hand: elements of an identifier and their bytes.
// The size in eight bytes, the longest form; unknown when the bytes are
// not all there yet (a film written live).
constexpr uint64_t kUnknownSize = 0x00FFFFFFFFFFFFFF;
void Element(std::vector<uint8_t>& out, uint32_t id, const std::vector<uint8_t>& data, bool unknownSize = false) {
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) != 0) out.push_back(static_cast<uint8_t>(id >> shift));
    const uint64_t size = unknownSize ? kUnknownSize : data.size();
    out.push_back(0x01);
    for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(size >> shift));
    out.insert(out.end(), data.begin(), data.end());
}
std::vector<uint8_t> Element(uint32_t id, const std::vector<uint8_t>& data, bool unknownSize = false) {
    std::vector<uint8_t> out;
    Element(out, id, data, unknownSize);
    return out;
}
std::vector<uint8_t> UInt(uint32_t id, uint32_t value) {
    return Element(id, {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}
std::vector<uint8_t> Text(uint32_t id, const std::string& text) {
    return Element(id, std::vector<uint8_t>(text.begin(), text.end()));
}
std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

constexpr uint32_t kSide = 16, kFrame = kSide * kSide * 3;

// A track's codec private data: a bitmap header of 16 x 16 raw frames
// followed by megabytes of zeros.
std::vector<uint8_t> BitmapHeaderPrivate(int megabytes) {
    std::vector<uint8_t> priv(size_t{40} + (size_t{static_cast<uint32_t>(megabytes)} << 20), 0);
    const uint32_t header[] = {static_cast<uint32_t>(priv.size()), kSide, kSide, 1 | 24 << 16, 0, kFrame};
    std::memcpy(priv.data(), header, sizeof header);
    return priv;
}

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& bytes) {
    uLongf packed = compressBound(bytes.size());
    std::vector<uint8_t> deflated(packed);
    EXPECT_EQ(compress2(deflated.data(), &packed, bytes.data(), bytes.size(), 9), Z_OK);
    deflated.resize(packed);
    return deflated;
}

// The same packed by the bzip2 tool ("" when it fails).
std::vector<uint8_t> Bzip2ed(const std::vector<uint8_t>& bytes) {
    const std::string raw = std::string(TW_FIXTURE_DIR) + "/video_bombs/bzip2-input-" + std::to_string(bytes.size()) + ".bin";
    std::filesystem::create_directories(std::filesystem::path(raw).parent_path());
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    const std::string packed = MakeFixture(raw + ".bz2", "(bzip2 -9 -c '" + raw + "' > {out})");
    std::filesystem::remove(raw);
    return packed.empty() ? std::vector<uint8_t>{} : ReadFileBytes(packed);
}

// lzop's file of these bytes, at a level (1 to 6 pack with LZO1X-1, 7 to 9
// with LZO1X-999); "" when it fails.
std::string LzopFile(const std::vector<uint8_t>& bytes, int level = 3) {
    const std::string folder = std::string(TW_FIXTURE_DIR) + "/video_bombs";
    std::filesystem::create_directories(folder);
    const std::string raw = folder + "/lzop-input-" + std::to_string(bytes.size()) + "-" +
                            std::to_string(std::hash<std::string>{}(std::string(bytes.begin(), bytes.end()))) + ".bin";
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    const std::string packed =
        MakeFixture(raw + "." + std::to_string(level) + ".lzo", "(lzop -" + std::to_string(level) + " -c '" + raw + "' > {out})");
    std::filesystem::remove(raw);
    return packed;
}

// An lzop file: its header (magic to checksum, as it came), its flags, and
// its blocks, each the size it unpacks to and its bytes (LZO1X data, or
// the bytes themselves when packing did not shrink them).
struct TLzopBlock {
    uint32_t unpacked = 0;
    std::vector<uint8_t> data;
    bool Packed() const { return data.size() < unpacked; }
};
struct TLzopFile {
    std::vector<uint8_t> header;
    uint32_t flags = 0;
    std::vector<TLzopBlock> blocks;
};
constexpr uint32_t kLzopAdler32Data = 0x1, kLzopAdler32Packed = 0x2, kLzopExtraField = 0x40, kLzopCrc32Data = 0x100,
                   kLzopCrc32Packed = 0x200, kLzopFilter = 0x800;

TLzopFile ReadLzop(const std::vector<uint8_t>& file) {
    TLzopFile lzop;
    size_t at = 0;
    auto need = [&](size_t bytes) {
        if (at + bytes > file.size()) throw Exception("the lzop file ends early");
    };
    auto u8 = [&] {
        need(1);
        return file[at++];
    };
    auto u16 = [&] {
        const uint32_t high = u8();
        return high << 8 | u8();
    };
    auto u32 = [&] {
        const uint32_t high = u16();
        return high << 16 | u16();
    };
    const uint8_t magic[] = {0x89, 'L', 'Z', 'O', 0, 0x0D, 0x0A, 0x1A, 0x0A};
    need(sizeof magic);
    if (std::memcmp(file.data(), magic, sizeof magic) != 0) throw Exception("not an lzop file");
    at = sizeof magic;
    const uint32_t version = u16();
    u16();  // the library's version
    if (version >= 0x0940) u16();  // the version needed to extract
    u8();  // the method
    if (version >= 0x0940) u8();  // the level
    lzop.flags = u32();
    if (lzop.flags & kLzopFilter) u32();
    u32(), u32();  // the mode, the time
    if (version >= 0x0940) u32();
    at += u8();  // the name
    u32();  // the header's checksum
    if (lzop.flags & kLzopExtraField) {
        at += u32();
        u32();
    }
    lzop.header.assign(file.begin(), file.begin() + static_cast<ptrdiff_t>(at));
    for (uint32_t unpacked; (unpacked = u32()) != 0;) {
        const uint32_t packed = u32();
        if (lzop.flags & kLzopAdler32Data) u32();
        if (lzop.flags & kLzopCrc32Data) u32();
        if (packed < unpacked && (lzop.flags & kLzopAdler32Packed)) u32();
        if (packed < unpacked && (lzop.flags & kLzopCrc32Packed)) u32();
        need(packed);
        lzop.blocks.push_back({unpacked, std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(at),
                                                              file.begin() + static_cast<ptrdiff_t>(at + packed))});
        at += packed;
    }
    return lzop;
}

// The bytes as LZO1X data made by lzop (the raw data of its one block:
// lzop packs blocks of 256 KB), empty when lzop is missing or could not
// shrink them.
std::vector<uint8_t> LzopPacked(const std::vector<uint8_t>& bytes) {
    const std::string file = LzopFile(bytes);
    if (file.empty()) return {};
    const TLzopFile lzop = ReadLzop(ReadFileBytes(file));
    if (lzop.blocks.size() != 1 || !lzop.blocks[0].Packed()) return {};
    return lzop.blocks[0].data;
}

// LZO1X data of a few bytes (at most 238, the last of them zero) and then
// zeros, as the format makes the most of the fewest bytes: one match that
// copies the byte before, its length grown by 255 for each zero byte in it.
std::vector<uint8_t> LzoOfZeros(const std::vector<uint8_t>& literals, int64_t zeros) {
    EXPECT_TRUE(!literals.empty() && literals.size() <= 238 && literals.back() == 0 && zeros >= 34);
    std::vector<uint8_t> lzo = {static_cast<uint8_t>(17 + literals.size())};
    lzo.insert(lzo.end(), literals.begin(), literals.end());
    // A match of 255 z + 33 + last bytes: 0x20, z zeros, the last, and its
    // distance (1) less one in two bytes.
    const int64_t beyond = zeros - 33, z = (beyond - 1) / 255;
    lzo.push_back(0x20);
    lzo.resize(lzo.size() + static_cast<size_t>(z), 0);
    lzo.insert(lzo.end(), {static_cast<uint8_t>(beyond - 255 * z), 0, 0});
    // The end of the data: a far match of distance 0.
    lzo.insert(lzo.end(), {0x11, 0, 0});
    return lzo;
}

// LZO1X data of bytes put in an lzop file of one block (lzop's header kept
// from one of its files), for lzop to test and unpack.
std::vector<uint8_t> InLzopFile(const TLzopFile& model, const std::vector<uint8_t>& lzo,
                                const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> file = model.header;
    auto put = [&](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<uint8_t>(value >> shift));
    };
    const auto size = static_cast<uInt>(bytes.size());
    put(size);
    put(static_cast<uint32_t>(lzo.size()));
    if (model.flags & kLzopAdler32Data) put(static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), bytes.data(), size)));
    if (model.flags & kLzopCrc32Data) put(static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), bytes.data(), size)));
    const auto packed = static_cast<uInt>(lzo.size());
    if (model.flags & kLzopAdler32Packed) put(static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), lzo.data(), packed)));
    if (model.flags & kLzopCrc32Packed) put(static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), lzo.data(), packed)));
    file.insert(file.end(), lzo.begin(), lzo.end());
    put(0);
    return file;
}

// Where a film's Tracks element stands, and how its elements are sized.
enum class TTracksLayout {
    Sized,
    // The Segment and the Tracks of unknown size.
    UnknownSizes,
    // After the clusters, found through the SeekHead.
    AfterClusters,
    // Junk between the EBML header and the Segment: the demuxer searches on.
    AfterJunk,
};

// A film of 16 x 16 raw frames in tracks of their own, each track's codec
// private data packed (Matroska's compression of a track's private data,
// ContentCompAlgo algo): a few kilobytes of file declare megabytes. The
// demuxer unpacks each, and every decoder context made of the stream (the
// probe's, the reader's) copies it.
// settings: ContentCompSettings (the header stripped, for algo 3).
std::vector<uint8_t> MatroskaOfPackedPrivate(int tracks, const std::vector<uint8_t>& packed, uint32_t algo = 0,
                                             TTracksLayout layout = TTracksLayout::Sized,
                                             const std::vector<uint8_t>& settings = {}) {
    std::vector<uint8_t> entries;
    for (int t = 1; t <= tracks; ++t) {
        const auto n = static_cast<uint32_t>(t);
        const auto compression =
            Element(0x6D80, Element(0x6240, Joined({UInt(0x5032, 2),
                                                    Element(0x5034, Joined({UInt(0x4254, algo),
                                                                            settings.empty() ? std::vector<uint8_t>{}
                                                                                             : Element(0x4255, settings)}))})));
        Element(entries, 0xAE,
                Joined({UInt(0xD7, n), UInt(0x73C5, n), UInt(0x83, 1), Text(0x86, "V_MS/VFW/FOURCC"), compression,
                        Element(0x63A2, packed), Element(0xE0, Joined({UInt(0xB0, kSide), UInt(0xBA, kSide)}))}));
    }
    std::vector<uint8_t> clusters;
    for (uint32_t f = 0; f < 5; ++f) {
        std::vector<uint8_t> blocks;
        for (int t = 1; t <= tracks; ++t) {
            std::vector<uint8_t> block = {static_cast<uint8_t>(0x80 | t), 0, 0, 0x80};
            block.resize(block.size() + kFrame, static_cast<uint8_t>(f * 40));
            Element(blocks, 0xA3, block);
        }
        Element(clusters, 0x1F43B675, Joined({UInt(0xE7, f * 40), blocks}));
    }
    const bool unknown = layout == TTracksLayout::UnknownSizes;
    const auto trackList = Element(0x1654AE6B, entries, unknown);
    const auto info =
        Element(0x1549A966, Joined({UInt(0x2AD7B1, 1000000), Text(0x4D80, "by hand"), Text(0x5741, "by hand")}));
    std::vector<uint8_t> segment;
    if (layout == TTracksLayout::AfterClusters) {
        // A SeekHead of one entry: its own size is known before the offset.
        const auto seekHead = [&](uint32_t at) {
            return Element(0x114D9B74,
                           Element(0x4DBB, Joined({Element(0x53AB, {0x16, 0x54, 0xAE, 0x6B}), UInt(0x53AC, at)})));
        };
        const size_t before = seekHead(0).size() + info.size() + clusters.size();
        segment = Joined({seekHead(static_cast<uint32_t>(before)), info, clusters, trackList});
    } else {
        segment = Joined({info, trackList, clusters});
    }
    const auto header = Element(0x1A45DFA3, Joined({UInt(0x4286, 1), UInt(0x42F7, 1), UInt(0x42F2, 4),
                                                    UInt(0x42F3, 8), Text(0x4282, "matroska"), UInt(0x4287, 4),
                                                    UInt(0x4285, 2)}));
    const std::vector<uint8_t> junk(layout == TTracksLayout::AfterJunk ? 64 : 0, 0);
    return Joined({header, junk, Element(0x18538067, segment, unknown)});
}

// The elements of a Matroska file between two places: each its identifier,
// where its bytes start and how many there are.
struct TMkvElement {
    uint32_t id = 0;
    size_t body = 0, size = 0;
};
std::vector<TMkvElement> MkvElements(const std::vector<uint8_t>& file, size_t from, size_t to) {
    std::vector<TMkvElement> elements;
    // A number of the first byte's leading zeros plus one bytes.
    auto number = [&](size_t& at, bool keepMarker) {
        if (at >= to || file[at] == 0) throw Exception("not a Matroska element");
        const int length = std::countl_zero(file[at]) + 1;
        uint64_t value = keepMarker ? file[at] : file[at] & (0xFFu >> length);
        for (int i = 1; i < length; ++i) value = value << 8 | file.at(at + static_cast<size_t>(i));
        at += static_cast<size_t>(length);
        return value;
    };
    for (size_t at = from; at < to;) {
        TMkvElement element;
        element.id = static_cast<uint32_t>(number(at, true));
        element.size = static_cast<size_t>(number(at, false));
        element.body = at;
        if (element.size > to - at) throw Exception("a Matroska element runs past its parent");
        elements.push_back(element);
        at += element.size;
    }
    return elements;
}
std::vector<uint8_t> MkvBody(const std::vector<uint8_t>& file, const TMkvElement& element) {
    return {file.begin() + static_cast<ptrdiff_t>(element.body),
            file.begin() + static_cast<ptrdiff_t>(element.body + element.size)};
}

// ffmpeg's Matroska film of one track with its codec private data (scope
// 2) or its frames (scope 1) packed by lzop, and a ContentEncoding saying
// so. The SeekHead and the Cues, whose offsets would move, and the tags are
// left out; the frames are in SimpleBlocks without lacing, as ffmpeg
// writes a film's. Empty when lzop could not shrink a part.
std::vector<uint8_t> RepackedByLzop(const std::vector<uint8_t>& film, uint32_t scope) {
    constexpr uint32_t kSegment = 0x18538067, kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kCodecPrivate = 0x63A2,
                       kInfo = 0x1549A966, kCluster = 0x1F43B675, kSimpleBlock = 0xA3, kCrc32 = 0xBF;
    bool shrunk = true;
    auto packed = [&](const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> lzo = LzopPacked(bytes);
        shrunk = shrunk && !lzo.empty();
        return lzo;
    };
    const std::vector<TMkvElement> top = MkvElements(film, 0, film.size());
    EXPECT_EQ(top.size(), 2u);
    std::vector<uint8_t> segment;
    for (const TMkvElement& element : MkvElements(film, top.at(1).body, top.at(1).body + top.at(1).size)) {
        if (element.id == kInfo) Element(segment, kInfo, MkvBody(film, element));
        if (element.id == kTracks) {
            std::vector<uint8_t> entries;
            for (const TMkvElement& entry : MkvElements(film, element.body, element.body + element.size)) {
                if (entry.id != kTrackEntry) continue;
                std::vector<uint8_t> fields = Element(
                    0x6D80, Element(0x6240, Joined({UInt(0x5032, scope), Element(0x5034, UInt(0x4254, 2))})));
                for (const TMkvElement& field : MkvElements(film, entry.body, entry.body + entry.size))
                    Element(fields, field.id,
                            field.id == kCodecPrivate && scope == 2 ? packed(MkvBody(film, field)) : MkvBody(film, field));
                Element(entries, kTrackEntry, fields);
            }
            Element(segment, kTracks, entries);
        }
        if (element.id == kCluster) {
            std::vector<uint8_t> children;
            for (const TMkvElement& child : MkvElements(film, element.body, element.body + element.size)) {
                if (child.id == kCrc32) continue;
                std::vector<uint8_t> body = MkvBody(film, child);
                if (child.id == kSimpleBlock && scope == 1) {
                    // Its track (one byte), time (two) and flags (one), then the frame.
                    EXPECT_EQ(body.at(3) & 0x06, 0) << "laced";
                    const std::vector<uint8_t> frame = packed(std::vector<uint8_t>(body.begin() + 4, body.end()));
                    body.resize(4);
                    body.insert(body.end(), frame.begin(), frame.end());
                }
                Element(children, child.id, body);
            }
            Element(segment, kCluster, children);
        }
    }
    if (!shrunk) return {};
    return Joined({std::vector<uint8_t>(film.begin(), film.begin() + static_cast<ptrdiff_t>(top[0].body + top[0].size)),
                   Element(kSegment, segment)});
}

// MP4 written by hand: boxes of a type and their bytes.
std::vector<uint8_t> BigEndian(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}
std::vector<uint8_t> Box(const char* type, const std::vector<uint8_t>& data) {
    return Joined({BigEndian(static_cast<uint32_t>(data.size() + 8)), std::vector<uint8_t>(type, type + 4), data});
}

// A compressed movie header ('cmov': a deflated 'moov') holding another,
// levels deep, each declaring that it inflates to declared bytes: the
// demuxer takes a block of that size for each before it inflates it, and
// holds it while it reads the headers inside.
std::vector<uint8_t> Mp4OfNestedCompressedHeaders(int levels, uint32_t declared) {
    std::vector<uint8_t> inner = Box("free", {});
    for (int i = 0; i < levels; ++i)
        inner = Box("cmov", Joined({Box("dcom", {'z', 'l', 'i', 'b'}),
                                    Box("cmvd", Joined({BigEndian(declared), Deflated(inner)}))}));
    return Joined({Box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm'}), Box("moov", inner)});
}

std::string HandMadeFixture(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string folder = std::string(TW_FIXTURE_DIR) + "/video_bombs";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/" + name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return file;
}

}  // namespace

// 53 bytes of MP4 made the format library ask for a block of a gigabyte
// while it opened them (1,024 MB held where the input's budget allows
// 160 MB). The open now fails inside the budget, from memory and from a
// file, with or without a load around it.
TEST(VideoFileBudget, AHeaderAskingForAGigabyteFailsWithoutTheBlock) {
    const std::string input = std::string(TW_FUZZ_INPUT_DIR) + "/video_file/mp4-53-bytes-asking-for-a-gigabyte.mp4";
    const std::vector<uint8_t> bytes = ReadFileBytes(input);
    ASSERT_EQ(bytes.size(), 53u);
    for (const bool fromMemory : {true, false}) {
        SCOPED_TRACE(fromMemory ? "from memory" : "from the file");
        const TPeakMemory peak;
        try {
            if (fromMemory) {
                const TWorkBudgetScope load("53 bytes", static_cast<int64_t>(bytes.size()));
                TVideoFile video(bytes.data(), bytes.size(), "53 bytes");
            } else {
                TVideoFile video(input);
            }
            ADD_FAILURE() << "opened";
        } catch (const Exception& error) {
            SUCCEED() << error.what();
        }
        EXPECT_LT(peak.Bytes(), FuzzAllowance(53));
    }
}

// A 16384 x 8192 H.264 film of 20 black frames in 395 KB: its last frame
// took 1,766 MB, and the decoder held 1,383 MB after it, none of it seen by
// the load's budget (FFmpeg's blocks, and the plug-in's own copy of the
// budget's hook and charges, which knew of no load). The decoder's frame
// buffers are held against the load through its buffer callback, the
// picture is charged where the plug-in makes it, a frame whose buffers the
// load cannot afford is refused, and a decoder holding frames past any
// screen lets them go when the load ends (the next load goes on from there).
TEST(VideoFileBudget, TheDecodersFramesAreHeldAgainstTheLoadAndLetGoWhenRefused) {
    const std::filesystem::path file =
        TwSharedPath("reference-files/bad-input/kinds-12/h264-16384x8192-20-black-frames.mp4");
    if (!std::filesystem::exists(file)) TW_SKIP_OR_FAIL() << "missing shared file " << file;
    const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(file));
    const int64_t picture = int64_t{16384} * 8192 * 3, decoded = picture / 2;
    const int64_t start = LiveHeap();
    const TPeakMemory peak;
    TBitmap frame;
    TWorkBudget first(file.filename().string(), bytes);
    std::optional<TVideoFile> video;
    {
        const TWorkBudgetScope load(first);
        video.emplace(file.string());
        ASSERT_TRUE(video->ReadFrame(frame));
    }
    EXPECT_GE(first.Spent(), picture);
    EXPECT_GE(first.PeakHeld(), decoded);
    // At most what the probe of the file's parameters may decode, held
    // while it runs: a frame and the decoder's state beside it.
    EXPECT_LE(first.PeakHeld(), 2 * picture + (int64_t{1} << 20));
    // The picture stays; the decoder's frames went with the load.
    EXPECT_LT(LiveHeap() - start, picture + decoded / 2);

    // The next frame in a load with room for less than a decoded frame (its
    // picture is made already).
    TWorkBudget tight(file.filename().string(), bytes);
    tight.Charge(tight.Limit() - decoded / 2);
    const int64_t before = LiveHeap();
    try {
        const TWorkBudgetScope load(tight);
        const bool read = video->ReadFrame(frame);
        ADD_FAILURE() << "the frame was decoded " << read << " " << video->Position();
    } catch (const EWorkBudget& error) {
        EXPECT_NE(std::string(error.what()).find(file.filename().string()), std::string::npos) << error.what();
    }
    // Nothing of the refused frame stays.
    EXPECT_LT(LiveHeap(), before + decoded / 4);
    // After a refusal the film reads again from its start, in a load that
    // affords its frames.
    TWorkBudget next(file.filename().string(), bytes);
    const TWorkBudgetScope load(next);
    ASSERT_TRUE(video->ReadFrame(frame));
    EXPECT_EQ(video->Position(), 0);
}

// A load refused for its picture, before the decoder has moved, leaves the
// decoder where it was: the next frame goes on from there. It was closed,
// and the next frame decoded again from the key frame, which in a film of
// one key frame is the first: 1,008 frames to show the 1,008th. And the
// frames' index made in a load that cannot afford the packets was kept
// short for good (no frames at all); it is made again by the next call.
TEST(VideoFileBudget, ARefusedLoadKeepsTheDecodersPlaceAndNoShortIndex) {
    if (!ToolInstalled("ffmpeg")) TW_SKIP_OR_FAIL() << "ffmpeg is not installed";
    const std::string file = VideoFixture(
        "one-key-frame-30.avi", "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=black:s=64x48:r=25 -frames:v 30 "
                                "-c:v mpeg4 -g 1000000 -bf 0 -f avi {out}");
    ASSERT_FALSE(file.empty());
    // Every call inside a load whose budget is spent.
    auto refused = [](const std::function<void()>& call) {
        TWorkBudget spent("spent", 1000);
        EXPECT_THROW(spent.Charge(spent.Limit() + 1), EWorkBudget);
        const TWorkBudgetScope load(spent);
        try {
            call();
            ADD_FAILURE() << "not refused";
        } catch (const std::exception& error) {
            EXPECT_TRUE(IsWorkBudgetRefusal(error.what())) << error.what();
        }
    };
    TVideoFile video(file);
    refused([&] { video.FrameCount(); });
    EXPECT_EQ(video.FrameCount(), 30);
    TBitmap frame;
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(video.ReadFrame(frame));
    for (const bool seek : {false, true}) {
        SCOPED_TRACE(seek ? "SeekFrame" : "ReadFrame");
        const int64_t next = video.Position() + 1;
        TBitmap fresh;
        refused([&] { seek ? video.SeekFrame(next, fresh) : video.ReadFrame(fresh); });
        const int64_t decoded = TVideoFile::FramesDecoded();
        ASSERT_TRUE(seek ? video.SeekFrame(next, frame) : video.ReadFrame(frame));
        EXPECT_EQ(video.Position(), next);
        EXPECT_EQ(TVideoFile::FramesDecoded() - decoded, 1);
    }
}

// Every container the video layer opens, with a bomb of its kind: many
// streams of frames far larger than their bytes (the probe of the
// parameters decoded each stream in decoders of its own: eight streams of
// 16384 x 8192 took 4.6 GB), a film that declares 640 x 480 and grows to
// 16384 x 8192 after 25 frames, a progressive JPEG in MJPEG, a GIF whose
// screen dwarfs its frames. Through the component's road (the file opened,
// its last frame loaded), each is refused by the load's budget or loaded
// within what the budget of its bytes allows, and what the decoder took is
// given back once the frame is taken (1,383 MB stayed).
TEST(VideoFileBudget, EveryContainersBombIsRefusedOrBoundedAndGivenBack) {
    for (const char* tool : {"ffmpeg", "cjpeg", "bzip2"})
        if (!ToolInstalled(tool)) TW_SKIP_OR_FAIL() << tool << " is not installed";
    ASSERT_FALSE(BlackH264Frame().empty());
    const std::filesystem::path growing =
        TwSharedPath("reference-files/bad-input/kinds-13/mkv-declares-640x480-then-16384x8192.mkv");
    if (!std::filesystem::exists(growing)) TW_SKIP_OR_FAIL() << "missing shared file " << growing;
    const std::string grows = "ffmpeg -nostdin -loglevel error -y -i '" + growing.string() + "' -c copy ";
    const TVideoBomb bombs[] = {
        {"streams-8.mkv", EightStreams("matroska")},
        {"streams-8.mp4", EightStreams("mp4")},
        {"streams-8.mov", EightStreams("mov")},
        {"streams-8.avi", EightStreams("avi")},
        {"streams-8.nut", EightStreams("nut")},
        {"streams-8.ts", EightStreams("mpegts")},
        {"streams-8.asf", EightStreams("asf")},
        {"grows.mkv", grows + "{out}"},
        {"grows.ts", grows + "-f mpegts {out}"},
        {"grows.mp4", grows + "-f mp4 {out}"},
        {"progressive-mjpeg.avi", ProgressiveMJpeg("avi")},
        {"progressive-mjpeg.mov", ProgressiveMJpeg("mov")},
        {"streams-8.mpg", EightStreams("mpeg")},
        // Three frames of one colour, each a whole 8192 x 4096 picture.
        {"black-8192x4096-3-frames.gif", "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                         "color=c=black:s=8192x4096:r=25 -frames:v 3 -f gif {out}"},
        // Forty tracks each declaring 8 MB of codec private data in 12 KB
        // (2 GB taken of its 480 KB, 1.4 GB of it kept while open), in
        // each place the demuxer finds a Tracks element, deflated and as
        // bzip2.
        {"extradata-8mb-40-tracks.mkv", ""},
        {"extradata-8mb-40-tracks-unknown-sizes.mkv", ""},
        {"extradata-8mb-40-tracks-after-clusters.mkv", ""},
        {"extradata-8mb-40-tracks-after-junk.mkv", ""},
        {"extradata-8mb-40-tracks-bzip2.mkv", ""},
        // The same as LZO in its longest matches (32 KB a track, 1.6 GB
        // held of its 1.4 MB: the demuxer's buffer grown to three times the
        // data, and their copies in the stream's contexts).
        {"extradata-8mb-40-tracks-lzo.mkv", ""},
        // Twelve compressed movie headers one inside the other in 1 KB,
        // each declaring 64 MB.
        {"compressed-header-12-levels.mp4", ""},
    };
    const std::vector<uint8_t> deflated = Deflated(BitmapHeaderPrivate(8));
    HandMadeFixture("extradata-8mb-40-tracks.mkv", MatroskaOfPackedPrivate(40, deflated));
    HandMadeFixture("extradata-8mb-40-tracks-unknown-sizes.mkv",
                    MatroskaOfPackedPrivate(40, deflated, 0, TTracksLayout::UnknownSizes));
    HandMadeFixture("extradata-8mb-40-tracks-after-clusters.mkv",
                    MatroskaOfPackedPrivate(40, deflated, 0, TTracksLayout::AfterClusters));
    HandMadeFixture("extradata-8mb-40-tracks-after-junk.mkv",
                    MatroskaOfPackedPrivate(40, deflated, 0, TTracksLayout::AfterJunk));
    const std::vector<uint8_t> bzip2ed = Bzip2ed(BitmapHeaderPrivate(8));
    ASSERT_FALSE(bzip2ed.empty()) << "bzip2 failed";
    HandMadeFixture("extradata-8mb-40-tracks-bzip2.mkv", MatroskaOfPackedPrivate(40, bzip2ed, 1));
    const std::vector<uint8_t> header(BitmapHeaderPrivate(0));
    HandMadeFixture("extradata-8mb-40-tracks-lzo.mkv", MatroskaOfPackedPrivate(40, LzoOfZeros(header, 8 << 20), 2));
    HandMadeFixture("compressed-header-12-levels.mp4", Mp4OfNestedCompressedHeaders(12, 64u << 20));
    for (const TVideoBomb& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        const std::string file = bomb.command.empty() ? std::string(TW_FIXTURE_DIR) + "/video_bombs/" + bomb.name
                                                      : VideoFixture(bomb.name, bomb.command);
        ASSERT_FALSE(file.empty()) << "could not make " << bomb.name << ": " << bomb.command;
        const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(file));
        const int64_t before = LiveHeap();
        const TPeakMemory peak;
        TVidurErIO io;
        const int32_t frames = io.OpenVideoFile(file);
        const int64_t declared = int64_t{io.ImageParams.Width} * io.ImageParams.Height * 3;
        int64_t picture = 0;
        if (frames > 0) {
            io.LoadFromVideoFile(frames - 1);
            if (io.AbortFlag) {
                EXPECT_TRUE(IsWorkBudgetRefusal(io.LastError())) << io.LastError();
            } else {
                picture = int64_t{io.Bitmap()->GetRowLen()} * io.Bitmap()->GetHeight();
                // Frames of another size than the stream's come at its size.
                if (std::string(bomb.name).rfind("grows", 0) == 0) EXPECT_EQ(io.Bitmap()->GetWidth(), 640);
            }
        }
        EXPECT_LT(peak.Bytes(), LoadAllowance(bytes, declared)) << io.LastError();
        // Packed private data and compressed headers past the budget are
        // refused before the demuxer unpacks them, naming the track.
        if (bomb.command.empty()) EXPECT_TRUE(IsWorkBudgetRefusal(io.LastError())) << io.LastError();
        if (std::string(bomb.name).rfind("extradata", 0) == 0)
            EXPECT_NE(io.LastError().find("private data of its track "), std::string::npos) << io.LastError();
        // Open, its frame taken: the file holds its packet index, the
        // component the picture.
        EXPECT_LT(LiveHeap() - before, picture + (int64_t{16} << 20)) << io.LastError();
        io.CloseVideoFile();
    }
}

// Packed codec private data a load affords open as ever, from memory and
// from a file, and what the demuxer holds of them is held against the load
// while it reads the header: three tracks of a megabyte deflated, one of
// bzip2, one whose bitmap header was stripped, one in LZO's longest
// matches; and ffmpeg's films with their codec private data or their
// frames packed by lzop show the frames they showed before.
TEST(VideoFileBudget, PackedCodecPrivateDataTheLoadAffordsOpen) {
    for (const char* tool : {"ffmpeg", "bzip2", "lzop"})
        if (!ToolInstalled(tool)) TW_SKIP_OR_FAIL() << tool << " is not installed";
    const std::vector<uint8_t> bzip2ed = Bzip2ed(BitmapHeaderPrivate(1));
    ASSERT_FALSE(bzip2ed.empty());
    const std::vector<uint8_t> stripped = BitmapHeaderPrivate(1);
    // Three frames of ffmpeg's test picture: FFV1 (its private data hold
    // its tables, which lzop shrinks) and raw BGR frames.
    const std::string ffv1 = VideoFixture(
        "testsrc-64x48-ffv1.mkv", "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=s=64x48:r=25 -frames:v 3 "
                                  "-c:v ffv1 -level 3 {out}");
    const std::string raw = VideoFixture(
        "testsrc-64x48-raw.mkv", "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=s=64x48:r=25 -frames:v 3 "
                                 "-c:v rawvideo -pix_fmt bgr24 -allow_raw_vfw 1 {out}");
    ASSERT_FALSE(ffv1.empty() || raw.empty());
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int64_t held;
        // The film as ffmpeg wrote it, whose frames it shows.
        std::string original;
    } films[] = {
        {"deflated-1mb-3-tracks.mkv", MatroskaOfPackedPrivate(3, Deflated(BitmapHeaderPrivate(1))), 3 * (int64_t{4} << 20), ""},
        {"bzip2-1mb-1-track.mkv", MatroskaOfPackedPrivate(1, bzip2ed, 1), int64_t{8} << 20, ""},
        {"stripped-header-1mb-1-track.mkv",
         MatroskaOfPackedPrivate(1, std::vector<uint8_t>(stripped.begin() + 40, stripped.end()), 3, TTracksLayout::Sized,
                                 std::vector<uint8_t>(stripped.begin(), stripped.begin() + 40)),
         int64_t{2} << 20, ""},
        // What the format library holds at once of the data (8.7 MB in all
        // while it opens the file): the demuxer's buffer, grown to three
        // times the megabyte, and four copies of it in the stream's
        // contexts and the probe's.
        {"lzo-1mb-1-track.mkv", MatroskaOfPackedPrivate(1, LzoOfZeros(BitmapHeaderPrivate(0), 1 << 20), 2), 7'000'000,
         ""},
        {"ffv1-private-data-by-lzop.mkv", RepackedByLzop(ReadFileBytes(ffv1), 2), 0, ffv1},
        {"raw-frames-by-lzop.mkv", RepackedByLzop(ReadFileBytes(raw), 1), 0, raw},
    };
    for (const auto& film : films) {
        ASSERT_FALSE(film.bytes.empty()) << film.name << ": lzop did not shrink a part";
        const std::string file = HandMadeFixture(film.name, film.bytes);
        std::vector<TBitmap> shown;
        if (!film.original.empty()) {
            TVideoFile original(film.original);
            for (TBitmap frame; original.ReadFrame(frame);) shown.push_back(frame);
            ASSERT_EQ(shown.size(), 3u);
        }
        for (const bool fromMemory : {true, false}) {
            SCOPED_TRACE(std::string(film.name) + (fromMemory ? " from memory" : " from the file"));
            TWorkBudget budget(film.name, static_cast<int64_t>(film.bytes.size()));
            const TWorkBudgetScope load(budget);
            std::optional<TVideoFile> video;
            if (fromMemory) video.emplace(film.bytes.data(), film.bytes.size(), film.name);
            else video.emplace(file);
            TBitmap frame;
            ASSERT_TRUE(video->ReadFrame(frame));
            EXPECT_EQ(frame.Width(), shown.empty() ? 16 : 64);
            EXPECT_GE(budget.PeakHeld(), film.held);
            for (size_t i = 0; i < shown.size(); ++i) {
                if (i > 0) ASSERT_TRUE(video->ReadFrame(frame));
                ASSERT_EQ(frame.PixelFormat(), shown[i].PixelFormat());
                ASSERT_EQ(frame.Height(), shown[i].Height());
                for (int32_t row = 0; row < frame.Height(); ++row)
                    ASSERT_EQ(std::memcmp(frame.ScanLine(row), shown[i].ScanLine(row), static_cast<size_t>(frame.RowBytes())), 0)
                        << "frame " << i << " row " << row;
            }
        }
    }
}

// Private data that unpack past the buffer the demuxer grows at most (a
// track of 40 MB, deflated and in LZO's longest matches): the demuxer gives
// up on them, and they are taken at that buffer, not at what they would
// unpack to. Without them the track has no bitmap header: the file is not
// refused by its budget, it cannot be read, and what the format library
// took on the way is within what the load held.
TEST(VideoFileBudget, PrivateDataPastTheDemuxersLargestBufferAreTakenAtIt) {
    const std::vector<uint8_t> header(BitmapHeaderPrivate(0));
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } films[] = {
        {"deflated-40mb-1-track.mkv", MatroskaOfPackedPrivate(1, Deflated(BitmapHeaderPrivate(40)))},
        {"lzo-40mb-1-track.mkv", MatroskaOfPackedPrivate(1, LzoOfZeros(header, 40 << 20), 2)},
    };
    for (const auto& film : films) {
        SCOPED_TRACE(film.name);
        TWorkBudget budget(film.name, static_cast<int64_t>(film.bytes.size()));
        const TPeakMemory peak;
        try {
            const TWorkBudgetScope load(budget);
            TVideoFile video(film.bytes.data(), film.bytes.size(), film.name);
            ADD_FAILURE() << "opened";
        } catch (const std::exception& error) {
            EXPECT_FALSE(IsWorkBudgetRefusal(error.what())) << error.what();
        }
        EXPECT_LE(peak.Bytes(), budget.PeakHeld() + (int64_t{4} << 20));
        // The largest buffer (under 30 MB), what it was grown from, and for
        // LZO, which is not unpacked here, the copies of a buffer's worth
        // the data might have left.
        EXPECT_LT(budget.PeakHeld(), 50'000'000);
    }
}

// LZO data of zeros, as lzop packs them at each of its levels and as the
// format's longest matches make them (which lzop tests and unpacks): under
// 255 bytes for each byte they take, the most a track's LZO-packed private
// data are taken to unpack to.
TEST(VideoFileBudget, LzoDataOfZerosUnpackToUnder255TimesTheirSize) {
    if (!ToolInstalled("lzop")) TW_SKIP_OR_FAIL() << "lzop is not installed";
    // lzop's largest block.
    const std::vector<uint8_t> zeros(size_t{256} << 10, 0);
    double best = 0;
    TLzopFile model;
    for (const int level : {1, 3, 6, 7, 9}) {
        SCOPED_TRACE("lzop -" + std::to_string(level));
        const std::string file = LzopFile(zeros, level);
        ASSERT_FALSE(file.empty());
        model = ReadLzop(ReadFileBytes(file));
        ASSERT_EQ(model.blocks.size(), 1u);
        ASSERT_TRUE(model.blocks[0].Packed());
        const double ratio = static_cast<double>(zeros.size()) / static_cast<double>(model.blocks[0].data.size());
        EXPECT_LT(ratio, 255);
        best = std::max(best, ratio);
    }
    const std::vector<uint8_t> lzo = LzoOfZeros({0}, static_cast<int64_t>(zeros.size()) - 1);
    const double ratio = static_cast<double>(zeros.size()) / static_cast<double>(lzo.size());
    EXPECT_GT(ratio, best);
    EXPECT_GT(ratio, 250);
    EXPECT_LT(ratio, 255);
    const std::string file = HandMadeFixture("zeros-in-the-longest-match.lzo", InLzopFile(model, lzo, zeros));
    std::filesystem::remove(file + ".out");
    const std::string unpacked = MakeFixture(file + ".out", "(lzop -t '" + file + "' && lzop -dc '" + file + "' > {out})");
    ASSERT_FALSE(unpacked.empty()) << "lzop refused the data";
    EXPECT_EQ(ReadFileBytes(unpacked), zeros);
}

// A film whose movie header is compressed, as QuickTime wrote them, opens
// within its budget: ffmpeg's MP4 of ten frames with its 'moov' (after the
// media data) deflated into a 'cmov'.
TEST(VideoFileBudget, ACompressedMovieHeaderTheLoadAffordsOpens) {
    if (!ToolInstalled("ffmpeg")) TW_SKIP_OR_FAIL() << "ffmpeg is not installed";
    const std::string file = VideoFixture(
        "ten-frames.mp4", "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=gray:s=64x48:r=25 -frames:v 10 "
                          "-c:v mpeg4 -f mp4 {out}");
    ASSERT_FALSE(file.empty());
    const std::vector<uint8_t> bytes = ReadFileBytes(file);
    size_t moov = 0;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        if (std::memcmp(bytes.data() + at + 4, "moov", 4) == 0) moov = at;
        const size_t size = size_t{bytes[at]} << 24 | size_t{bytes[at + 1]} << 16 | size_t{bytes[at + 2]} << 8 | bytes[at + 3];
        ASSERT_GE(size, 8u);
        at += size;
    }
    ASSERT_GT(moov, 0u);
    const std::vector<uint8_t> header(bytes.begin() + static_cast<ptrdiff_t>(moov), bytes.end());
    std::vector<uint8_t> film(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(moov));
    const auto compressed = Box("moov", Box("cmov", Joined({Box("dcom", {'z', 'l', 'i', 'b'}),
                                                           Box("cmvd", Joined({BigEndian(static_cast<uint32_t>(header.size())),
                                                                               Deflated(header)}))})));
    film.insert(film.end(), compressed.begin(), compressed.end());
    TWorkBudget budget("compressed header", static_cast<int64_t>(film.size()));
    const TWorkBudgetScope load(budget);
    TVideoFile video(film.data(), film.size(), "compressed header");
    EXPECT_EQ(video.FrameCount(), 10);
    TBitmap frame;
    ASSERT_TRUE(video.ReadFrame(frame));
    EXPECT_EQ(frame.Width(), 64);
}
