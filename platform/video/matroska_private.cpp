#include "platform/video/matroska_private.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <limits>
#include <optional>
#include <set>

#include "platform/errors.h"
#include "platform/work_budget.h"
#include "platform/zinflate.h"

namespace {

constexpr uint32_t kEbmlHeader = 0x1A45DFA3, kSegment = 0x18538067, kSeekHead = 0x114D9B74, kTracks = 0x1654AE6B,
                   kCluster = 0x1F43B675, kTrackEntry = 0xAE, kTrackNumber = 0xD7, kCodecPrivate = 0x63A2,
                   kContentEncodings = 0x6D80, kContentEncoding = 0x6240, kEncodingScope = 0x5032,
                   kEncodingType = 0x5033, kCompression = 0x5034, kCompAlgo = 0x4254, kCompSettings = 0x4255,
                   kSeek = 0x4DBB, kSeekId = 0x53AB, kSeekPosition = 0x53AC, kVoid = 0xEC, kCrc32 = 0xBF;

// The elements a Segment holds at its first level: one of them ends an
// element of unknown size below it.
bool TopLevel(uint32_t id) {
    switch (id) {
        case kEbmlHeader: case kSegment: case kSeekHead: case 0x1549A966: case kTracks: case 0x1C53BB6B:
        case 0x1254C367: case kCluster: case 0x1043A770: case 0x1941A469: return true;
        default: return false;
    }
}

// Elements looked at in one file: a file of millions of tiny elements
// costs no more than this to walk.
constexpr int kMostElements = 1 << 16;
// Tracks elements taken from the search of a damaged file's bytes.
constexpr int kMostSearchedTracks = 16;

struct TElement {
    uint32_t id = 0;
    int64_t start = 0, body = 0, end = 0;
    bool unknownSize = false;
};

class TWalk {
public:
    explicit TWalk(TContainerBytes& source) : source_(source) {}

    std::vector<TMatroskaPackedPrivate> Run() {
        std::vector<int64_t> tracks, sought;
        bool damaged = !WalkSegment(tracks, sought);
        if (tracks.empty()) tracks = sought;
        if (tracks.empty() || damaged) Search(tracks);
        // Each Tracks element is walked with a count of its own: elements
        // enough to spend the walk's count do not hide the tracks after them.
        std::set<int64_t> parsed;
        for (const int64_t at : tracks) {
            elements_ = 0;
            if (parsed.insert(at).second) ParseTracks(at);
        }
        return std::move(found_);
    }

private:
    // The element at pos inside a parent ending at limit; none where its
    // header is not one or the count of elements is spent. An element that
    // runs past its parent is cut at the parent's end (a file cut short).
    std::optional<TElement> Read(int64_t pos, int64_t limit) {
        if (pos >= limit || ++elements_ > kMostElements) return std::nullopt;
        std::array<uint8_t, 12> head{};
        const size_t got = source_.ReadAt(pos, head.data(), std::min<int64_t>(head.size(), limit - pos));
        if (got < 2 || head[0] == 0) return std::nullopt;
        const int idLength = std::countl_zero(head[0]) + 1;
        if (idLength > 4 || head[idLength] == 0) return std::nullopt;
        const int sizeLength = std::countl_zero(head[idLength]) + 1;
        if (static_cast<size_t>(idLength + sizeLength) > got) return std::nullopt;
        TElement element;
        for (int i = 0; i < idLength; ++i) element.id = element.id << 8 | head[i];
        uint64_t size = head[idLength] & (0xFFu >> sizeLength);
        bool allOnes = size == (0xFFu >> sizeLength);
        for (int i = 1; i < sizeLength; ++i) {
            size = size << 8 | head[idLength + i];
            allOnes = allOnes && head[idLength + i] == 0xFF;
        }
        element.start = pos;
        element.body = pos + idLength + sizeLength;
        element.unknownSize = allOnes;
        element.end = allOnes || size > static_cast<uint64_t>(limit - element.body) ? limit
                                                                                    : element.body + static_cast<int64_t>(size);
        return element;
    }

    // The children of a master element, each given to visit; one of unknown
    // size ends where an element that is not its child (child false) comes.
    // The position after the last child.
    int64_t Children(const TElement& parent, const std::function<bool(uint32_t)>& child,
                     const std::function<void(const TElement&)>& visit) {
        int64_t pos = parent.body;
        while (pos < parent.end) {
            const std::optional<TElement> element = Read(pos, parent.end);
            if (!element) return parent.end;
            if (parent.unknownSize && !child(element->id)) return pos;
            visit(*element);
            if (element->unknownSize) return parent.end;
            pos = element->end;
        }
        return pos;
    }

    uint64_t UInt(const TElement& element) {
        std::array<uint8_t, 8> bytes{};
        const int64_t size = std::min<int64_t>(element.end - element.body, 8);
        const size_t got = source_.ReadAt(element.body, bytes.data(), static_cast<size_t>(size));
        uint64_t value = 0;
        for (size_t i = 0; i < got; ++i) value = value << 8 | bytes[i];
        return value;
    }

    // The EBML header, then the Segment's first-level elements up to its
    // first Cluster: the Tracks elements met, and where the SeekHead puts
    // them. False when the walk met damage (the demuxer searches on).
    bool WalkSegment(std::vector<int64_t>& tracks, std::vector<int64_t>& sought) {
        const int64_t size = source_.Size();
        std::optional<TElement> element = Read(0, size);
        if (!element || element->id != kEbmlHeader || element->unknownSize) return false;
        int64_t pos = element->end;
        while ((element = Read(pos, size)) && element->id != kSegment) {
            if (element->unknownSize) return false;
            pos = element->end;
        }
        if (!element) return false;
        const TElement segment = *element;
        pos = segment.body;
        while (pos < segment.end) {
            element = Read(pos, segment.end);
            if (!element) return false;
            if (element->id == kCluster) return true;
            if (element->id == kTracks) tracks.push_back(pos);
            if (element->id == kSeekHead) SeekTracks(*element, segment.body, sought);
            // Only a Cluster may have an unknown size there.
            if (element->unknownSize) return element->id == kTracks;
            pos = element->end;
        }
        return true;
    }

    void SeekTracks(const TElement& seekHead, int64_t segmentBody, std::vector<int64_t>& sought) {
        Children(seekHead, [](uint32_t id) { return id == kSeek || id == kVoid || id == kCrc32; },
                 [&](const TElement& seek) {
                     if (seek.id != kSeek) return;
                     bool isTracks = false;
                     std::optional<uint64_t> position;
                     Children(seek, [](uint32_t id) { return id == kSeekId || id == kSeekPosition; },
                              [&](const TElement& field) {
                                  if (field.id == kSeekId) isTracks = UInt(field) == kTracks;
                                  if (field.id == kSeekPosition) position = UInt(field);
                              });
                     if (isTracks && position && *position < static_cast<uint64_t>(source_.Size()))
                         sought.push_back(segmentBody + static_cast<int64_t>(*position));
                 });
    }

    // A damaged file: every Tracks element in its first bytes, as the
    // demuxer's search for a known element may come upon any of them.
    void Search(std::vector<int64_t>& tracks) {
        constexpr size_t kChunk = size_t{64} << 10;
        std::vector<uint8_t> chunk(kChunk + 3);
        const int64_t end = std::min(source_.Size(), kSearchedPrefix);
        for (int64_t at = 0; at < end && tracks.size() < kMostSearchedTracks; at += kChunk) {
            const size_t got = source_.ReadAt(at, chunk.data(), chunk.size());
            for (size_t i = 0; i + 4 <= got && i < kChunk && tracks.size() < kMostSearchedTracks; ++i)
                if (chunk[i] == 0x16 && chunk[i + 1] == 0x54 && chunk[i + 2] == 0xAE && chunk[i + 3] == 0x6B)
                    tracks.push_back(at + static_cast<int64_t>(i));
        }
    }

    void ParseTracks(int64_t at) {
        const std::optional<TElement> tracks = Read(at, source_.Size());
        if (!tracks || tracks->id != kTracks) return;
        Children(*tracks, [](uint32_t id) { return id == kTrackEntry || id == kVoid || id == kCrc32; },
                 [&](const TElement& entry) {
                     if (entry.id == kTrackEntry) ParseEntry(entry);
                 });
    }

    void ParseEntry(const TElement& entry) {
        TMatroskaPackedPrivate track;
        bool packed = false;
        std::optional<TElement> data;
        // An element of unknown size inside a track ends at the next track.
        const auto below = [](uint32_t id) { return id != kTrackEntry && !TopLevel(id); };
        Children(entry, below, [&](const TElement& field) {
            if (field.id == kTrackNumber) track.track = UInt(field);
            if (field.id == kCodecPrivate) data = field;
            if (field.id != kContentEncodings) return;
            Children(field, below, [&](const TElement& encoding) {
                if (encoding.id != kContentEncoding || packed) return;
                uint64_t scope = 1, type = 0, algo = 0;
                int64_t settings = 0;
                bool compression = false;
                Children(encoding, below, [&](const TElement& part) {
                    if (part.id == kEncodingScope) scope = UInt(part);
                    if (part.id == kEncodingType) type = UInt(part);
                    if (part.id != kCompression) return;
                    compression = true;
                    Children(part, below, [&](const TElement& setting) {
                        if (setting.id == kCompAlgo) algo = UInt(setting);
                        if (setting.id == kCompSettings) settings = setting.end - setting.body;
                    });
                });
                // Scope 2: the codec private data; type 0: compression.
                if (!(scope & 2) || type != 0 || algo > 3) return;
                // A compression element that is not there is deflate.
                if (!compression) algo = 0;
                packed = true;
                track.compression = static_cast<TMatroskaCompression>(algo);
                track.settings = settings;
            });
        });
        if (!packed || !data || data->end <= data->body) return;
        track.offset = data->body;
        track.size = data->end - data->body;
        found_.push_back(track);
    }

    TContainerBytes& source_;
    int elements_ = 0;
    std::vector<TMatroskaPackedPrivate> found_;
};

// The demuxer unpacks a track's private data into a buffer it grows
// threefold from the packed size, and gives up on data that still fill it
// once it holds kGrownPast bytes or more (the track then has none); data
// packed to that size or more it does not unpack at all.
constexpr int64_t kGrownPast = 10'000'000;
// Behind the buffer: the decoders' read-ahead padding and LZO's slack.
constexpr int64_t kPadding = 64 + 12;

// The largest buffer the demuxer grows for data packed to these bytes:
// under three times kGrownPast.
int64_t MostBuffer(int64_t packed) {
    int64_t buffer = 3 * std::max<int64_t>(packed, 1);
    while (buffer < kGrownPast) buffer *= 3;
    return buffer + kPadding;
}

// LZO1X makes at most 255 bytes of each byte it reads: a match's length
// grows by 255 for each zero byte in it, and a match of z such bytes makes
// at most 255 z + 288 bytes of z + 4.
constexpr int64_t kLzoRatio = 256;

// What the demuxer holds of a track's private data unpacked to bytes: its
// buffer, grown threefold from the packed size until the data fit (the
// stripped header's put before them once), and what it keeps of them: none
// when they do not fit in the largest buffer.
struct TUnpacked {
    int64_t buffer = 0, kept = 0;
};
TUnpacked Unpacked(TMatroskaCompression compression, int64_t unpacked, int64_t packed) {
    if (compression == TMatroskaCompression::StrippedHeader) return {unpacked + kPadding, unpacked};
    const int64_t most = MostBuffer(packed);
    return {std::min(3 * (std::max(unpacked, packed) + kPadding), most), unpacked <= most ? unpacked : 0};
}

struct TTally {
    int64_t held = 0;
    // The buffer left behind while the largest buffer grew.
    int64_t growing = 0;
    // What the tracks keep unpacked.
    int64_t kept = 0;
    int64_t Total() const { return held + growing; }
    // What the open and the probe after it take: the probe copies what the
    // tracks keep twice more, and is judged with the open, before the
    // demuxer has unpacked anything.
    int64_t Judged() const { return Total() + 2 * kept; }
    // The buffer stays, and what it keeps is copied twice as the open ends:
    // the stream's parameters, and the format library's own context of the
    // stream.
    TTally With(const TMatroskaPackedPrivate& track, int64_t unpacked) const {
        const TUnpacked bytes = Unpacked(track.compression, unpacked, track.size);
        return {held + bytes.buffer + 2 * bytes.kept, std::max(growing, bytes.buffer / 3), kept + bytes.kept};
    }
};

[[noreturn]] void Refuse(TWorkBudget& budget, const TMatroskaPackedPrivate& track, int64_t unpacked, int64_t total) {
    RefuseContainer(budget, "the codec private data of its track " + std::to_string(track.track) + " unpack to " +
                                (track.compression == TMatroskaCompression::Deflate ? "" : "up to ") +
                                ContainerMegabytes(unpacked) + ", and opening the file would take " +
                                ContainerMegabytes(total) + " for the tracks' private data");
}

}  // namespace

bool IsMatroska(TContainerBytes& source) {
    std::array<uint8_t, 4> magic{};
    return source.ReadAt(0, magic.data(), magic.size()) == magic.size() && magic[0] == 0x1A && magic[1] == 0x45 &&
           magic[2] == 0xDF && magic[3] == 0xA3;
}

std::vector<TMatroskaPackedPrivate> FindPackedPrivateData(TContainerBytes& source) {
    if (!IsMatroska(source)) return {};
    return TWalk(source).Run();
}

int64_t JudgeMatroskaPrivateData(TContainerBytes& source) {
    TWorkBudget* budget = CurrentWorkBudget();
    if (!budget || !IsMatroska(source)) return 0;
    const std::vector<TMatroskaPackedPrivate> tracks = FindPackedPrivateData(source);
    TTally tally;
    constexpr size_t kChunk = size_t{64} << 10;
    std::vector<uint8_t> in, out;
    for (const TMatroskaPackedPrivate& track : tracks) {
        if (track.size >= kGrownPast) continue;
        int64_t unpacked = 0;
        switch (track.compression) {
            case TMatroskaCompression::StrippedHeader: unpacked = track.settings + track.size; break;
            // Neither is unpacked here: each is taken at the most the
            // demuxer unpacks of it (bzip2 packs past any ratio).
            case TMatroskaCompression::Lzo:
                unpacked = std::min(kLzoRatio * track.size + kPadding, MostBuffer(track.size));
                break;
            case TMatroskaCompression::Bzip2: unpacked = MostBuffer(track.size); break;
            case TMatroskaCompression::Deflate: {
                // Inflated a chunk at a time into the same buffer, each
                // chunk judged with what the tracks before hold first.
                in.resize(kChunk);
                out.resize(kChunk);
                TInflater inflater;
                int64_t read = 0;
                size_t inLeft = 0;
                const uint8_t* next = in.data();
                // Past the largest buffer the demuxer gives up, and so does
                // the count.
                const int64_t most = MostBuffer(track.size);
                for (int code = Z_OK; code == Z_OK && unpacked <= most;) {
                    if (inLeft == 0 && read < track.size) {
                        inLeft = source.ReadAt(track.offset + read, in.data(),
                                               static_cast<size_t>(std::min<int64_t>(kChunk, track.size - read)));
                        if (inLeft == 0) break;
                        read += static_cast<int64_t>(inLeft);
                        next = in.data();
                    }
                    // Until they end, the data may yet pass the largest
                    // buffer, and the demuxer then keeps none of them.
                    const int64_t judged = std::min(tally.With(track, unpacked + kChunk).Judged(),
                                                    tally.With(track, most + 1).Judged());
                    if (!budget->Affords(judged)) Refuse(*budget, track, unpacked + kChunk, judged);
                    uint8_t* to = out.data();
                    size_t outLeft = out.size();
                    code = inflater.Step(next, inLeft, to, outLeft);
                    unpacked += static_cast<int64_t>(out.size() - outLeft);
                    // No progress with input left: the data are damaged.
                    if (code == Z_BUF_ERROR && inLeft == 0 && read < track.size) code = Z_OK;
                }
                break;
            }
        }
        const TTally next = tally.With(track, unpacked);
        if (!budget->Affords(next.Judged())) Refuse(*budget, track, unpacked, next.Judged());
        tally = next;
    }
    return tally.Total();
}
