// Every count a decoder's work grows with beside the picture's pixels (the
// scans of a JPEG, the tiles, layers and precincts of JPEG 2000, the strips
// and tiles of TIFF, the chunks of PNG, the frames of GIF), and how a load
// pays for it: charged for each unit as the header declares it, or paid by
// the bytes each unit takes in the file. Each count is made small and
// large on one picture, by outside tools where they write it, and the
// load's cost (work charged and memory held at most) compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/jpeg.h"
#include "platform/stream.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/peak_memory.h"
#include "platform/testing/test_support.h"
#include "platform/work_budget.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

fs::path Folder() {
    const fs::path folder = fs::path(TW_FIXTURE_DIR) / "decoder_counts";
    fs::create_directories(folder);
    return folder;
}

void Put(std::vector<uint8_t>& out, std::initializer_list<int> bytes) {
    for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
}

// A grey progressive JPEG of scans AC scans, each coding every block's band
// as runs of empty blocks, and no DC scan: a few bytes a scan, however
// large the picture. libjpeg reads it with warnings.
std::vector<uint8_t> EmptyBandScansJpeg(int side, int scans) {
    std::vector<uint8_t> out;
    Put(out, {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00});
    out.insert(out.end(), 64, 1);
    Put(out, {0xFF, 0xC2, 0x00, 0x0B, 0x08, side >> 8, side & 0xFF, side >> 8, side & 0xFF, 0x01, 0x01, 0x11, 0x00});
    // One AC table of one code, 0: a run of 2^14 + its 14 bits of blocks.
    Put(out, {0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01});
    out.insert(out.end(), 15, 0);
    Put(out, {0xE0});
    const int64_t blocks = int64_t{(side + 7) / 8} * ((side + 7) / 8);
    for (int s = 0; s < scans; ++s) {
        Put(out, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3F, 0x00});
        // Runs of 2^14 blocks: the code and fourteen zero bits each, byte
        // aligned after every two runs (30 bits, padded with ones).
        for (int64_t left = blocks; left > 0; left -= 2 * 16384) {
            if (left > 16384) Put(out, {0x00, 0x00, 0x00, 0x03});
            else Put(out, {0x00, 0x01});
        }
    }
    Put(out, {0xFF, 0xD9});
    return out;
}

// The PNG with its image data cut into chunks of piece bytes.
std::vector<uint8_t> Rechunked(const std::vector<uint8_t>& png, size_t piece) {
    std::vector<uint8_t> out(png.begin(), png.begin() + 8), data, tail;
    auto be32 = [](const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; };
    auto chunk = [&out](const char* type, const uint8_t* body, size_t length) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(length >> shift));
        const size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), body, body + length);
        const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(length + 4));
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(crc >> shift));
    };
    bool seenData = false;
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = be32(&png[at]);
        const std::string type(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8);
        const uint8_t* body = &png[at + 8];
        if (type == "IDAT") {
            data.insert(data.end(), body, body + length);
            seenData = true;
        } else if (!seenData) {
            chunk(type.c_str(), body, length);
        } else {
            tail.insert(tail.end(), png.begin() + static_cast<long>(at), png.begin() + static_cast<long>(at + 12 + length));
        }
        at += 12 + length;
    }
    for (size_t at = 0; at < data.size(); at += piece) chunk("IDAT", data.data() + at, std::min(piece, data.size() - at));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The code stream's main header, then every tile of it empty: a tile-part
// of its 14 bytes alone each.
std::vector<uint8_t> EmptyTiles(const std::vector<uint8_t>& j2k, int tiles) {
    size_t at = 2;  // past SOC
    while (at + 4 <= j2k.size() && !(j2k[at] == 0xFF && j2k[at + 1] == 0x90)) at += 2 + (size_t{j2k[at + 2]} << 8 | j2k[at + 3]);
    std::vector<uint8_t> out(j2k.begin(), j2k.begin() + static_cast<std::ptrdiff_t>(at));
    for (int tile = 0; tile < tiles; ++tile)
        Put(out, {0xFF, 0x90, 0x00, 0x0A, tile >> 8, tile & 0xFF, 0, 0, 0, 14, 0, 1, 0xFF, 0x93});
    Put(out, {0xFF, 0xD9});
    return out;
}

struct TCost {
    bool loaded = false;
    std::string error;
    int64_t work = 0;  // charged and held at most
    int64_t bytes = 0;
};

// Loads the file's last picture (index: -1 the first) under a budget of its
// bytes, as a file the user chose.
TCost Load(const fs::path& file, int32_t index = -1) {
    TCost cost;
    cost.bytes = static_cast<int64_t>(fs::file_size(file));
    TWorkBudget budget(file.filename().string(), cost.bytes, TWorkPurpose::Chosen);
    TVidurErIO io;
    if (index >= 0) io.ImageParams.SetImageIndex(index);
    try {
        const TWorkBudgetScope scope(budget);
        io.LoadFromFileByContent(file.string());
        cost.loaded = !io.AbortFlag;
        cost.error = io.LastError();
    } catch (const std::exception& error) {
        cost.error = error.what();
    }
    cost.work = budget.Spent() + budget.PeakHeld();
    return cost;
}

struct TCountCase {
    const char* count;
    const char* charged;  // how its units are paid
    std::vector<const char*> tools;
    // Writes the file of few units, then of many, to the path given.
    std::function<bool(const fs::path&)> few, many;
    int32_t index;  // the picture loaded (-1 the first)
    // The least work the many units add (charged for each), or, where
    // negative, paid by their bytes: no more than those bytes back.
    int64_t leastMore;
};

bool Shell(const std::string& command, const fs::path& out) {
    return !MakeFixture(out.string(), command).empty();
}

bool Written(const fs::path& out, const std::vector<uint8_t>& bytes) {
    WriteBytes(out, bytes.data(), bytes.size());
    return true;
}

}  // namespace

// Each count on one picture: a file of many units costs what they add, by
// the rule of its row, and loads whole.
TEST(DecoderCounts, ToolsEachCountIsChargedForEachUnitOrPaidByItsBytes) {
    IEInitIOUnit();
    const fs::path folder = Folder();
    const std::string grey = "convert -size 512x512 gradient:white-gray30 -colorspace Gray -depth 8 ";
    const std::string j2k = "convert -size 256x256 gradient:white-gray30 -colorspace Gray -depth 8 PGM:{out}.pgm && "
                            "opj_compress -i {out}.pgm -o {out}.j2k -n 5 ";
    const std::string j2kEnd = " >/dev/null && mv {out}.j2k {out} && rm {out}.pgm";
    const std::string png = folder / "grey-512-one-chunk.png";
    // A pass over the 1,024 blocks of a 256-pixel square, 128 bytes each.
    constexpr int64_t kPass = int64_t{1024} * 128;
    const std::vector<TCountCase> cases = {
        {"JPEG scans", "a pass over the blocks of each scan past the picture's own", {},
         [](const fs::path& out) { return Written(out, EmptyBandScansJpeg(256, 10)); },
         [](const fs::path& out) { return Written(out, EmptyBandScansJpeg(256, 110)); }, -1, 98 * kPass},
        {"JPEG 2000 tiles", "each tile's parameters (made as its band of tile rows is read) and set-up",
         {"convert", "opj_compress"}, [&](const fs::path& out) { return Shell(j2k + j2kEnd, out); },
         [&](const fs::path& out) { return Shell(j2k + "-t 16,16" + j2kEnd, out); }, -1, 255 * (int64_t{12} << 10)},
        {"JPEG 2000 layers", "each packet of each layer", {"convert", "opj_compress"},
         [&](const fs::path& out) { return Shell(j2k + "-r 20" + j2kEnd, out); },
         [&](const fs::path& out) {
             return Shell(j2k + "-r 40,38,36,34,32,30,28,26,24,22,20,18,16,14,12,10,8,6,4,2" + j2kEnd, out);
         },
         // A precinct in each of 5 resolutions, in 19 layers more.
         -1, 19 * 5 * (int64_t{1} << 10)},
        {"JPEG 2000 precincts", "each packet of each precinct", {"convert", "opj_compress"},
         [&](const fs::path& out) { return Shell(j2k + j2kEnd, out); },
         [&](const fs::path& out) { return Shell(j2k + "-c [16,16]" + j2kEnd, out); }, -1,
         // 256 precincts at the full resolution alone.
         255 * (int64_t{1} << 10)},
        {"JPEG 2000 code-blocks", "each code-block's set-up", {"convert", "opj_compress"},
         [&](const fs::path& out) { return Shell(j2k + j2kEnd, out); },
         [&](const fs::path& out) { return Shell(j2k + "-b 4,4" + j2kEnd, out); }, -1,
         // Some 4,000 code-blocks of 4 x 4 more: 3,072 at the full resolution alone.
         4000 * int64_t{512}},
        {"JPEG 2000 tile-parts", "paid by their bytes (14 each at least)", {"convert", "opj_compress"},
         [&](const fs::path& out) { return Shell(j2k + "-t 16,16" + j2kEnd, out); },
         [&](const fs::path& out) { return Shell(j2k + "-t 16,16 -TP R" + j2kEnd, out); }, -1, -1},
        {"TIFF strips", "paid by their bytes (each strip's offset and length)", {"convert"},
         [&](const fs::path& out) { return Shell(grey + "-compress Zip -define tiff:rows-per-strip=512 TIFF:{out}", out); },
         [&](const fs::path& out) { return Shell(grey + "-compress Zip -define tiff:rows-per-strip=1 TIFF:{out}", out); },
         -1, -1},
        {"TIFF tiles", "paid by their bytes", {"convert"},
         [&](const fs::path& out) {
             return Shell(grey + "-compress Zip -define tiff:tile-geometry=256x256 TIFF:{out}", out);
         },
         [&](const fs::path& out) {
             return Shell(grey + "-compress Zip -define tiff:tile-geometry=16x16 TIFF:{out}", out);
         },
         -1, -1},
        {"PNG chunks", "paid by their bytes (12 each)", {"convert"},
         [&](const fs::path& out) { return Shell(grey + "PNG:{out}", out); },
         [&](const fs::path& out) {
             if (!Shell(grey + "PNG:{out}", png)) return false;
             return Written(out, Rechunked(ReadBytes(png), 8));
         },
         -1, -1},
        {"GIF frames", "each frame's picture, judged with the others before the first", {"convert", "gifsicle"},
         [&](const fs::path& out) {
             return Shell("convert -size 256x256 xc:white -size 256x256 xc:red GIF:{out}", out);
         },
         [&](const fs::path& out) {
             std::string copies;
             for (int i = 0; i < 20; ++i) copies += " {out}.two.gif";
             return Shell("convert -size 256x256 xc:white -size 256x256 xc:red GIF:{out}.two.gif && gifsicle --merge" +
                              copies + " -o {out} && rm {out}.two.gif",
                          out);
         },
         39, 38 * int64_t{256} * 256},
    };
    for (const TCountCase& c : cases) {
        SCOPED_TRACE(c.count);
        bool tools = true;
        for (const char* tool : c.tools) tools = tools && HaveTool(tool);
        if (!tools) {
            if (UnderCI()) ADD_FAILURE() << "missing a tool under CI";
            continue;
        }
        std::string stem = c.count;
        for (char& ch : stem) ch = ch == ' ' ? '-' : ch;
        const std::string extension = stem.starts_with("JPEG-2000") ? ".j2k"
                                      : stem.starts_with("JPEG")    ? ".jpg"
                                      : stem.starts_with("TIFF")    ? ".tif"
                                      : stem.starts_with("PNG")     ? ".png"
                                                                    : ".gif";
        const fs::path few = folder / (stem + "-few" + extension), many = folder / (stem + "-many" + extension);
        ASSERT_TRUE(c.few(few));
        ASSERT_TRUE(c.many(many));
        const TCost small = Load(few, c.index >= 0 ? 1 : -1), large = Load(many, c.index);
        ASSERT_TRUE(small.loaded) << small.error;
        ASSERT_TRUE(large.loaded) << large.error;
        const int64_t more = large.work - small.work;
        if (c.leastMore >= 0) {
            EXPECT_GE(more, c.leastMore) << c.charged;
        } else {
            EXPECT_LE(more, std::max<int64_t>(large.bytes - small.bytes, 0) * TWorkBudget::kPerByte) << c.charged;
        }
    }
}

// What a header declares past what the file's bytes back is refused before
// the work: a grey JPEG of 4,000 scans of runs of empty blocks over a
// 4000-pixel square (124 KB took 5.4 s). Real files of many scans, tiles,
// layers and precincts still load: a flat progressive picture of 48 MP,
// whose bytes back little beside it, a 4096 x 4080 grey picture in 65,280
// tiles of 16 x 16 (1.5 MB, which opj_decompress and PIL open; it took 7 s
// and 710 MB whole, and was then refused), and a picture of 20 layers in
// precincts of 64 x 64.
TEST(DecoderCounts, ToolsScansPastWhatTheBytesBackAreRefusedAndRealFilesOfManyUnitsLoad) {
    IEInitIOUnit();
    const fs::path folder = Folder();
    {
        SCOPED_TRACE("4,000 scans");
        const fs::path scans = folder / "grey-4000sq-4000-empty-band-scans.jpg";
        Written(scans, EmptyBandScansJpeg(4000, 4000));
        const TCost cost = Load(scans);
        EXPECT_FALSE(cost.loaded);
        EXPECT_TRUE(IsWorkBudgetRefusal(cost.error)) << cost.error;
        const std::vector<uint8_t> bytes = ReadBytes(scans);
        TJPEGImage picture;
        EXPECT_THROW(picture.LoadFromBytes(bytes.data(), bytes.size()), EWorkBudget);
        const fs::path shared =
            fs::path(TwSharedPath("reference-files/bad-input")) / "kinds-13" / "jpeg-grey-4000sq-4000-eob-run-scans.jpg";
        if (fs::exists(shared)) {
            const TCost sharedCost = Load(shared);
            EXPECT_FALSE(sharedCost.loaded);
            EXPECT_TRUE(IsWorkBudgetRefusal(sharedCost.error)) << sharedCost.error;
        } else if (UnderCI()) {
            ADD_FAILURE() << "missing shared file " << shared;
        }
    }
    for (const char* tool : {"convert", "opj_compress"})
        if (!HaveTool(tool)) {
            if (UnderCI()) ADD_FAILURE() << "missing " << tool << " under CI";
            return;
        }
    {
        SCOPED_TRACE("65,280 tiles");
        const std::string tiles = MakeFixture(
            (folder / "grey-4096x4080-16-tiles.j2k").string(),
            "convert -size 4096x4080 gradient:white-gray30 -colorspace Gray -depth 8 PGM:{out}.pgm && opj_compress -i "
            "{out}.pgm -o {out}.j2k -t 16,16 -n 5 >/dev/null && mv {out}.j2k {out} && rm {out}.pgm");
        ASSERT_FALSE(tiles.empty());
        const TPeakMemory memory;
        const TCost cost = Load(tiles);
        const int64_t held = memory.Bytes();
        EXPECT_TRUE(cost.loaded) << cost.error;
        // Its tiles charged: each one's parameters at least.
        EXPECT_GT(cost.work, 65280 * (int64_t{8} << 10));
        // The picture (16 MB) and a band of tile rows beside it, not every
        // tile's parameters at once (some 640 MB).
        EXPECT_LT(held, int64_t{16} << 20 << 2) << held;
        // The same tiles, each of its 14 bytes alone: what they cost is past
        // what those bytes back.
        const fs::path empty = folder / "grey-4096x4080-16-tiles-empty.j2k";
        Written(empty, EmptyTiles(ReadBytes(tiles), 65280));
        const TCost emptyCost = Load(empty);
        EXPECT_FALSE(emptyCost.loaded);
        EXPECT_TRUE(IsWorkBudgetRefusal(emptyCost.error)) << emptyCost.error;
    }
    {
        SCOPED_TRACE("flat progressive JPEG");
        const std::string flat = MakeFixture((folder / "flat-8000x6000-progressive.jpg").string(),
                                             "convert -size 8000x6000 xc:'#3366cc' -interlace JPEG JPEG:{out}");
        ASSERT_FALSE(flat.empty());
        const TCost cost = Load(flat);
        EXPECT_TRUE(cost.loaded) << cost.error;
    }
    {
        SCOPED_TRACE("20 layers in precincts");
        const std::string layers = MakeFixture(
            (folder / "photo-2000sq-20-layers-precincts.jp2").string(),
            "convert -size 2000x2000 plasma:fractal -seed 7 PPM:{out}.ppm && opj_compress -i {out}.ppm -o {out}.jp2 "
            "-r 200,150,100,80,60,50,40,35,30,25,20,18,16,14,12,10,8,6,4,2 -c [64,64],[64,64],[64,64] -n 6 "
            ">/dev/null && mv {out}.jp2 {out} && rm {out}.ppm");
        ASSERT_FALSE(layers.empty());
        const TCost cost = Load(layers);
        EXPECT_TRUE(cost.loaded) << cost.error;
    }
}
