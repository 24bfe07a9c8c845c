#include "platform/video/mp4_compressed_header.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/work_budget.h"
#include "platform/zinflate.h"

namespace {

// Top-level boxes looked at in one file.
constexpr int kMostBoxes = 4096;

uint32_t BigEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

bool FourCC(const uint8_t* bytes) {
    return std::all_of(bytes, bytes + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// What the demuxer requires after a 'cmov' box's type before it takes any
// block: a 'dcom' box saying 'zlib', then a 'cmvd' box.
constexpr size_t kSignature = 24;
bool CompressedHeaderAt(const uint8_t* type) {
    return std::memcmp(type, "cmov", 4) == 0 && std::memcmp(type + 8, "dcomzlib", 8) == 0 &&
           std::memcmp(type + 20, "cmvd", 4) == 0;
}

struct THeader {
    // Where the deflated header starts, its bytes, and the size the
    // demuxer takes for it inflated.
    int64_t data = 0, packed = 0, declared = 0;
};

class TSearch {
public:
    explicit TSearch(TContainerBytes& source) : source_(source) {}

    // The compressed headers in the file's top-level boxes; none when the
    // file does not start with a box.
    std::vector<THeader> Run() {
        const int64_t size = source_.Size();
        int64_t searched = 0;
        for (int64_t pos = 0, boxes = 0; pos + 8 <= size && boxes < kMostBoxes; ++boxes) {
            std::array<uint8_t, 16> head{};
            if (source_.ReadAt(pos, head.data(), head.size()) < 8 || !FourCC(head.data() + 4)) break;
            uint64_t length = BigEndian32(head.data());
            if (length == 1) {
                length = uint64_t{BigEndian32(head.data() + 8)} << 32 | BigEndian32(head.data() + 12);
            } else if (length == 0) {
                length = static_cast<uint64_t>(size - pos);
            }
            if (length < 8) break;
            const int64_t end = length > static_cast<uint64_t>(size - pos) ? size : pos + static_cast<int64_t>(length);
            // The media data are not read as boxes.
            if (std::memcmp(head.data() + 4, "mdat", 4) != 0) {
                const int64_t bytes = std::min(end - pos, kMostSearchedHeaderBytes - searched);
                if (bytes <= 0) break;
                SearchBox(pos, pos + bytes, end);
                searched += bytes;
            }
            pos = end;
        }
        return std::move(found_);
    }

private:
    void SearchBox(int64_t from, int64_t to, int64_t boxEnd) {
        constexpr size_t kChunk = size_t{64} << 10;
        std::vector<uint8_t> chunk(kChunk + kSignature + 4);
        for (int64_t at = from; at < to; at += kChunk) {
            const size_t got = source_.ReadAt(at, chunk.data(), chunk.size());
            for (size_t i = 4; i + kSignature + 4 <= got && i < kChunk + 4; ++i) {
                if (!CompressedHeaderAt(chunk.data() + i)) continue;
                // A box's size before its type; its bytes end with the box
                // around it.
                const int64_t box = at + static_cast<int64_t>(i) - 4;
                const int64_t length =
                    std::min<int64_t>(BigEndian32(chunk.data() + i - 4), boxEnd - box);
                THeader header;
                header.data = box + 8 + static_cast<int64_t>(kSignature) + 4;
                header.packed = std::max<int64_t>(length - 8 - static_cast<int64_t>(kSignature) - 4, 0);
                header.declared = BigEndian32(chunk.data() + i + kSignature);
                found_.push_back(header);
            }
        }
    }

    TContainerBytes& source_;
    std::vector<THeader> found_;
};

}  // namespace

int64_t JudgeCompressedMovieHeaders(TContainerBytes& source) {
    TWorkBudget* budget = CurrentWorkBudget();
    if (!budget) return 0;
    const std::vector<THeader> headers = TSearch(source).Run();
    int64_t held = 0;
    constexpr size_t kChunk = size_t{64} << 10;
    std::vector<uint8_t> in, out;
    for (const THeader& header : headers) {
        // The demuxer's two blocks: the deflated bytes and the header inflated.
        held += header.packed + header.declared;
        if (!budget->Affords(held))
            RefuseContainer(*budget, "its compressed movie header declares " + ContainerMegabytes(header.declared));
        // Inflated a chunk at a time (at most what the demuxer takes), the
        // end of each chunk kept before the next so that a header inside
        // is found across them.
        in.resize(kChunk);
        out.resize(kChunk + kSignature);
        TInflater inflater;
        int64_t read = 0, made = 0;
        size_t inLeft = 0, kept = 0;
        const uint8_t* next = in.data();
        for (int code = Z_OK; code == Z_OK && made < header.declared;) {
            if (inLeft == 0) {
                inLeft = source.ReadAt(header.data + read, in.data(),
                                       static_cast<size_t>(std::min<int64_t>(kChunk, header.packed - read)));
                if (inLeft == 0) break;
                read += static_cast<int64_t>(inLeft);
                next = in.data();
            }
            uint8_t* to = out.data() + kept;
            size_t outLeft = static_cast<size_t>(std::min<int64_t>(kChunk, header.declared - made));
            const size_t room = outLeft;
            code = inflater.Step(next, inLeft, to, outLeft);
            made += static_cast<int64_t>(room - outLeft);
            const size_t filled = kept + (room - outLeft);
            for (size_t i = 0; i + kSignature <= filled; ++i)
                if (CompressedHeaderAt(out.data() + i))
                    RefuseContainer(*budget, "its compressed movie header holds another");
            kept = std::min(filled, kSignature - 1);
            std::memmove(out.data(), out.data() + filled - kept, kept);
            if (code == Z_BUF_ERROR && inLeft == 0 && read < header.packed) code = Z_OK;
        }
    }
    return held;
}
