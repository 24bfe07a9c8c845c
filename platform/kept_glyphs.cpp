/*
 * Stores rendered glyphs in a compact binary form and reads them back. The bytes hold a header,
 * the stamp of a program and a renderer text, then a counted list of faces, each with its own
 * counted list of glyphs and their coverage. WriteKeptGlyphs and ReadAll must go through the
 * fields in the same order and widths, because nothing in the data names a field. Both sides check
 * the same bounds; a value outside them gives an empty string when writing and an emptied record
 * when reading.
 */
#include "platform/kept_glyphs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/work_budget.h"

namespace {

constexpr std::string_view kHeader = "Tamblewick first-screen glyphs 1\n";
// Bounds that no first screen comes near: a larger file is not one of ours.
constexpr uint32_t kMostFaces = 1024;
// Counted for one face, not for the whole file.
constexpr uint32_t kMostGlyphs = 65536;
constexpr int32_t kMostEm = 1024;
constexpr int32_t kMostSide = 8192;
constexpr int32_t kMostOffset = 1 << 20;
// Limits the paths and the renderer text, in bytes.
constexpr size_t kMostText = 4096;

class TWriter {
public:
    void Bytes(const void* data, size_t size) { out_.append(static_cast<const char*>(data), size); }
    // Lowest byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
    void U32(uint32_t value) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    // The low half goes first, matching TReader::I64; -1 becomes eight 0xFF bytes.
    void I64(int64_t value) {
        U32(static_cast<uint32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu));
        U32(static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
    }
    void Text(std::string_view text) {
        U32(static_cast<uint32_t>(text.size()));
        Bytes(text.data(), text.size());
    }
    std::string& Out() { return out_; }

private:
    std::string out_;
};

// Takes fields off the front of a view it does not own, so the bytes must outlive the reader. A
// failed read may already have consumed part of its field, as I32 does with a value out of range,
// so the caller has to give up at the first false.
class TReader {
public:
    explicit TReader(std::string_view bytes) : rest_(bytes) {}
    bool Bytes(void* data, size_t size) {
        if (rest_.size() < size) return false;
        // An empty read may come with a null pointer, which memcpy must not be given even for no
        // bytes.
        if (size) std::memcpy(data, rest_.data(), size);
        rest_.remove_prefix(size);
        return true;
    }
    bool U32(uint32_t& value) {
        unsigned char b[4];
        if (!Bytes(b, 4)) return false;
        // Each byte is widened to unsigned first: shifting a promoted int by 24 would reach the
        // sign bit from 0x80 on.
        value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
        return true;
    }
    bool I32(int32_t& value, int32_t least, int32_t most) {
        uint32_t raw = 0;
        if (!U32(raw)) return false;
        value = static_cast<int32_t>(raw);
        return value >= least && value <= most;
    }
    bool I64(int64_t& value) {
        uint32_t low = 0, high = 0;
        if (!U32(low) || !U32(high)) return false;
        value = static_cast<int64_t>(uint64_t{high} << 32 | low);
        // The values read here are times and sizes, where -1 is the lowest allowed.
        return value >= -1;
    }
    bool Text(std::string& text) {
        uint32_t size = 0;
        // The length is checked against the bound and the bytes left before the text takes any
        // memory.
        if (!U32(size) || size > kMostText || rest_.size() < size) return false;
        text.assign(rest_.data(), size);
        rest_.remove_prefix(size);
        return true;
    }
    bool Flag(bool& value) {
        unsigned char b = 0;
        if (!Bytes(&b, 1) || b > 1) return false;
        value = b == 1;
        return true;
    }
    bool Done() const { return rest_.empty(); }
    size_t Remaining() const { return rest_.size(); }

private:
    std::string_view rest_;
};

// A NUL inside is refused because a C file call would end the path there.
bool AbsolutePath(std::string_view path) {
    return !path.empty() && path.front() == '/' && path.size() <= kMostText && path.find('\0') == std::string_view::npos;
}

// The file stores no length for the coverage; the reader works it out as width times rows. A
// bitmap of 8 by 12 must therefore hold exactly 96 bytes, or every field after it would be read
// from the wrong place.
bool WritableGlyph(const TKeptGlyph& glyph) {
    const TGlyphBitmap& b = glyph.Bitmap;
    return glyph.Em >= 1 && glyph.Em <= kMostEm && glyph.Code <= 0x10FFFF && b.Width >= 0 && b.Width <= kMostSide &&
           b.Rows >= 0 && b.Rows <= kMostSide && std::abs(b.Left) <= kMostOffset && std::abs(b.Top) <= kMostOffset &&
           std::abs(b.Advance) <= kMostOffset && b.Coverage.size() == size_t(b.Width) * size_t(b.Rows);
}

bool ReadAll(TReader& in, TKeptGlyphs& kept) {
    std::string header(kHeader.size(), '\0');
    if (!in.Bytes(header.data(), header.size()) || header != kHeader) return false;
    if (!in.Text(kept.Program.Path) || !AbsolutePath(kept.Program.Path) || !in.I64(kept.Program.Time) ||
        !in.I64(kept.Program.Size) || !in.Text(kept.Renderer))
        return false;
    uint32_t faces = 0;
    if (!in.U32(faces) || faces > kMostFaces) return false;
    for (uint32_t f = 0; f < faces; ++f) {
        TKeptGlyphFace face;
        uint32_t glyphs = 0;
        if (!in.Text(face.File) || !AbsolutePath(face.File) || !in.I32(face.Index, 0, 65535) || !in.Flag(face.Bold) ||
            !in.Flag(face.Italic) || !in.I64(face.Stamp.Time) || !in.I64(face.Stamp.Size) || !in.U32(glyphs) ||
            glyphs > kMostGlyphs)
            return false;
        // The path is stored once and serves the face and its stamp, which is why the writer
        // refuses a face whose stamp names another path.
        face.Stamp.Path = face.File;
        // No more glyphs than the bytes left could hold (each takes 28).
        face.Glyphs.reserve(std::min<size_t>(glyphs, in.Remaining() / 28));
        // Seven four-byte fields make up the 28 bytes. A count of 65536 with 280 bytes left
        // reserves ten places, and the loop then fails when the bytes run out.
        for (uint32_t g = 0; g < glyphs; ++g) {
            TKeptGlyph glyph;
            uint32_t code = 0;
            TGlyphBitmap& b = glyph.Bitmap;
            if (!in.I32(glyph.Em, 1, kMostEm) || !in.U32(code) || code > 0x10FFFF ||
                !in.I32(b.Left, -kMostOffset, kMostOffset) || !in.I32(b.Top, -kMostOffset, kMostOffset) ||
                !in.I32(b.Width, 0, kMostSide) || !in.I32(b.Rows, 0, kMostSide) ||
                !in.I32(b.Advance, -kMostOffset, kMostOffset))
                return false;
            glyph.Code = code;
            // The coverage is taken only where the file holds it whole.
            const size_t size = size_t(b.Width) * size_t(b.Rows);
            // The two sides may claim up to 8192 x 8192, or 67108864 bytes, so this comes before
            // the resize. It also means the read below cannot fall short.
            if (in.Remaining() < size) return false;
            b.Coverage.resize(size);
            in.Bytes(b.Coverage.data(), size);
            face.Glyphs.push_back(std::move(glyph));
        }
        kept.Faces.push_back(std::move(face));
    }
    // Bytes left over after the last face make the data invalid.
    return in.Done();
}

}  // namespace

std::string WriteKeptGlyphs(const TKeptGlyphs& kept) {
    if (!AbsolutePath(kept.Program.Path) || kept.Program.Time < -1 || kept.Program.Size < -1 ||
        kept.Renderer.size() > kMostText || kept.Faces.size() > kMostFaces)
        return {};
    TWriter out;
    out.Bytes(kHeader.data(), kHeader.size());
    out.Text(kept.Program.Path);
    out.I64(kept.Program.Time);
    out.I64(kept.Program.Size);
    out.Text(kept.Renderer);
    out.U32(static_cast<uint32_t>(kept.Faces.size()));
    for (const TKeptGlyphFace& face : kept.Faces) {
        if (!AbsolutePath(face.File) || face.Stamp.Path != face.File || face.Index < 0 || face.Index > 65535 ||
            face.Stamp.Time < -1 || face.Stamp.Size < -1 || face.Glyphs.size() > kMostGlyphs)
            return {};
        out.Text(face.File);
        out.I32(face.Index);
        // The explicit length of 1 matters: taken as a C string, "\0" would be empty and the flag
        // lost.
        out.Bytes(face.Bold ? "\1" : "\0", 1);
        out.Bytes(face.Italic ? "\1" : "\0", 1);
        out.I64(face.Stamp.Time);
        out.I64(face.Stamp.Size);
        out.U32(static_cast<uint32_t>(face.Glyphs.size()));
        for (const TKeptGlyph& glyph : face.Glyphs) {
            // One unwritable glyph drops the whole output, not just itself.
            if (!WritableGlyph(glyph)) return {};
            const TGlyphBitmap& b = glyph.Bitmap;
            out.I32(glyph.Em);
            out.U32(static_cast<uint32_t>(glyph.Code));
            out.I32(b.Left);
            out.I32(b.Top);
            out.I32(b.Width);
            out.I32(b.Rows);
            out.I32(b.Advance);
            out.Bytes(b.Coverage.data(), b.Coverage.size());
        }
    }
    // Out returns a reference, so without the move the whole string would be copied.
    return std::move(out.Out());
}

bool ReadKeptGlyphs(std::string_view bytes, TKeptGlyphs& kept) {
    kept = TKeptGlyphs{};
    try {
        // A kept file that asks for more than its bytes back is as damaged
        // as one that does not read.
        const TWorkBudgetScope budget(std::string(), static_cast<int64_t>(bytes.size()));
        TReader in(bytes);
        if (ReadAll(in, kept)) return true;
    } catch (const EWorkBudget&) {
    }
    // Reached by a refused read and by a spent budget alike; faces read before that point are
    // discarded. Other exceptions are not caught here.
    kept = TKeptGlyphs{};
    return false;
}
