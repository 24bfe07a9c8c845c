// Every writer against the files other tools write: PIL in every mode each
// format takes and ImageMagick in each of its picture types (plus a
// looping animation gifsicle optimised and ImageMagick's PSDs) are loaded
// here, saved with default options in every format written here, and read
// back by PIL and by ImageMagick; each judge compares the result with its
// own reading of the source. A pair is right, different by design (a
// format without alpha, or with one bit of it), or wrong; the table of
// pairs lands in build/*/artifacts/writer-matrix.txt.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/rgba_support.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

// The sources, 64 x 64 so that the icon writer keeps their size: colour
// in both directions, a black-and-white disc, and an alpha ramp from
// transparent to opaque over a transparent margin.
constexpr const char* kPilSources = R"PY(
from PIL import Image, ImageDraw
W = H = 64
rgb = Image.new('RGB', (W, H))
rgb.putdata([(x * 4, y * 4, 255 - (x + y) * 2) for y in range(H) for x in range(W)])
alpha = Image.new('L', (W, H))
alpha.putdata([0 if x < 8 else min(255, (x - 8) * 5) for y in range(H) for x in range(W)])
rgba = rgb.copy(); rgba.putalpha(alpha)
grey = rgb.convert('L')
la = grey.copy(); la.putalpha(alpha)
bits = Image.new('1', (W, H), 1); ImageDraw.Draw(bits).ellipse((8, 8, 55, 50), fill=0)
pal = rgb.quantize(40)
trns = pal.copy(); trns.paste(0, (0, 0, 20, 64)); trns.info['transparency'] = 0
palpha = rgba.quantize(60, method=Image.Quantize.FASTOCTREE)
i16 = Image.new('I;16', (W, H)); i16.putdata([x * 1000 + y * 17 for y in range(H) for x in range(W)])
cmyk = rgb.convert('CMYK')
def save(name, im, **options):
    im.save('pil-' + name, **options)
for ext, modes in [('png', ['1', 'L', 'LA', 'P', 'Ptrns', 'Palpha', 'RGB', 'RGBA', 'I16']),
                   ('bmp', ['1', 'L', 'P', 'RGB', 'RGBA']),
                   ('tif', ['1', 'L', 'LA', 'P', 'RGB', 'RGBA', 'I16', 'CMYK']),
                   ('gif', ['1', 'L', 'P', 'Ptrns']),
                   ('tga', ['1', 'L', 'LA', 'P', 'RGB', 'RGBA']),
                   ('pcx', ['1', 'L', 'P', 'RGB']),
                   ('jpg', ['L', 'RGB', 'CMYK']),
                   ('jp2', ['L', 'LA', 'RGB', 'RGBA', 'I16'])]:
    for mode in modes:
        im = {'1': bits, 'L': grey, 'LA': la, 'P': pal, 'Ptrns': trns, 'Palpha': palpha, 'RGB': rgb, 'RGBA': rgba,
              'I16': i16, 'CMYK': cmyk}[mode]
        save(mode + '.' + ext, im)
save('1.pbm', bits); save('L.pgm', grey); save('RGB.ppm', rgb)
# A glyph of one bit over a transparent entry, and four entries of two
# bits, one transparent and one half so.
glyph = Image.new('P', (W, H)); glyph.putpalette([255, 255, 255, 0, 0, 0]); glyph.paste(1, (16, 8, 48, 40))
save('P1trns.png', glyph, bits=1, transparency=0); save('P1trns.gif', glyph, transparency=0)
four = Image.new('P', (W, H)); four.putpalette([0, 0, 0, 255, 255, 0, 0, 0, 255, 255, 0, 0])
four.paste(1, (4, 4, 28, 60)); four.paste(2, (32, 4, 60, 28)); four.paste(3, (32, 32, 60, 60))
save('P2alpha.png', four, bits=2, transparency=bytes([0, 255, 255, 128]))
save('RGBA.ico', rgba, sizes=[(64, 64)])
)PY";

// ImageMagick's picture types, as PNG where PNG holds them and as TIFF.
constexpr const char* kMagickSources = R"SH(
base="-size 64x64 gradient:red-blue ( -size 64x64 gradient:yellow-black -rotate 90 ) -compose plus -composite"
ramp="( -size 64x64 gradient:black-white -rotate 90 ) -alpha off -compose copy_opacity -composite"
for type in Bilevel Grayscale Palette TrueColor ColorSeparation GrayscaleAlpha PaletteAlpha PaletteBilevelAlpha \
            TrueColorAlpha ColorSeparationAlpha; do
  case $type in *Alpha) a="$ramp";; *) a="";; esac
  convert $base $a -depth 8 -type $type magick-$type.tif &
  case $type in ColorSeparation*) ;; *) convert $base $a -depth 8 -type $type magick-$type.png & ;; esac
done
wait
# PSDs with and without transparency.
convert $base -depth 8 magick-opaque.psd
convert $base $ramp -depth 8 magick-alpha.psd
# A looping animation, optimised by gifsicle into frames of changed areas.
convert $base -depth 8 -colors 64 frame0.gif
convert $base -fill white -draw 'rectangle 10,10 30,30' -depth 8 -colors 64 frame1.gif
convert $base -fill black -draw 'circle 40,40 40,52' -depth 8 -colors 64 frame2.gif
gifsicle -O2 --loopcount=forever --delay=10 frame0.gif frame1.gif frame2.gif > gifsicle-loop.gif
gifsicle -O3 -i --loopcount=3 --delay=10 frame0.gif frame1.gif frame2.gif > gifsicle-O3-interlaced.gif
gifsicle -O2 --loopcount=forever -t '#ffffff' frame1.gif frame0.gif frame2.gif > gifsicle-transparent.gif
rm frame?.gif
)SH";

// Decodes each file named on standard input to <file>.pil (R, G, B, A);
// 16-bit grey is brought to 8 bits by its high byte, rounded.
constexpr const char* kPilDecoder = R"PY(
import sys
from PIL import Image
for name in sys.stdin.read().split('\n'):
    if not name:
        continue
    try:
        im = Image.open(name)
        if im.mode in ('I;16', 'I;16B', 'I;16L', 'I'):
            im = im.point(lambda v: v / 257 + 0.5).convert('L') if im.mode == 'I' else \
                 im.convert('I').point(lambda v: v / 257 + 0.5).convert('L')
        open(name + '.pil', 'wb').write(im.convert('RGBA').tobytes())
    except Exception:
        pass
)PY";

// What a writer keeps of alpha, and how near its colours come.
struct TWriter {
    const char* ext;
    enum TAlpha { kKeeps, kNone, kOneBit } alpha;
    int threshold;   // kOneBit: the alpha from which a pixel shows
    int colourMax;   // the largest colour difference
    double colourMean;  // the largest mean colour difference
    const char* why;  // why alpha is lost, by design
};

const TWriter kWriters[] = {
    {"bmp", TWriter::kNone, 0, 1, 1, "BMP's alpha is written only when BmpAlphaChannel is set"},
    {"png", TWriter::kKeeps, 0, 1, 1, ""},
    {"tif", TWriter::kKeeps, 0, 1, 1, ""},
    // 256 colours, dithered.
    {"gif", TWriter::kOneBit, 128, 96, 8, "GIF's transparency is one bit"},
    {"tga", TWriter::kKeeps, 0, 1, 1, ""},
    {"pcx", TWriter::kNone, 0, 1, 1, "PCX holds no alpha"},
    {"ppm", TWriter::kNone, 0, 1, 1, "PNM holds no alpha"},
    {"pnm", TWriter::kNone, 0, 1, 1, "PNM holds no alpha"},
    {"pam", TWriter::kKeeps, 0, 1, 1, ""},
    // Quality 80 and half-size colour: sharp edges of palette pictures.
    {"jpg", TWriter::kNone, 0, 160, 10, "JPEG holds no alpha"},
    {"jp2", TWriter::kKeeps, 0, 1, 1, ""},
    // The default icon: 8 bits, 255 colours and a transparency mask.
    {"ico", TWriter::kOneBit, 255, 64, 8, "an 8-bit icon's transparency is one bit"},
    {"psd", TWriter::kNone, 0, 1, 1, "a PSD's merged image holds no alpha; its layer does"},
};

const TWriter kOpaque{"", TWriter::kNone, 0, 0, 0, ""};
const TWriter kIcon32{"ico", TWriter::kKeeps, 0, 1, 1, ""};

// A file's bytes in one read (the tests' reader takes them one by one).
std::vector<uint8_t> Slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Files a judge is known to read against the format's rules; that judge
// has no say on them. ImageMagick 6 takes Targa rows bottom up as top down
// and 1-bit PCX against its palette, and takes the merged picture of its
// own PSDs with an alpha channel as composed on white (they are not), so
// that it un-mattes colours nobody matted; PIL takes
// bitmap-mode PSD pixels inverted and JPEG 2000 samples of one bit as 0
// and 1.
bool ReadsAgainstRules(const std::string& judge, const fs::path& file) {
    const std::vector<uint8_t> b = Slurp(file);
    const std::string ext = file.extension().string();
    if (b.size() < 66) return false;
    if (judge == ".im") {
        if (ext == ".tga") return (b[17] & 0x20) == 0;
        if (ext == ".pcx") return b[3] == 1 && b[65] == 1;
        if (ext == ".psd" && file.parent_path().filename() != "out") {  // a source
            // Channels against those the colour mode needs: grey 1, RGB 3.
            const int channels = b[12] << 8 | b[13], mode = b[24] << 8 | b[25];
            return (mode == 1 && channels > 1) || (mode == 3 && channels > 3);
        }
        return false;
    }
    if (ext == ".psd") return b[24] == 0 && b[25] == 0;
    if (ext == ".jp2") {
        const std::string bytes(b.begin(), b.end());
        const size_t ihdr = bytes.find("ihdr");
        return ihdr != std::string::npos && ihdr + 14 < b.size() && (b[ihdr + 14] & 0x7F) == 0;
    }
    return false;
}

bool Misread(const std::string& judge, const fs::path& file) {
    static std::map<std::pair<std::string, fs::path>, bool> known;
    const auto [at, added] = known.try_emplace({judge, file}, false);
    if (added) at->second = ReadsAgainstRules(judge, file);
    return at->second;
}

// Sources whose alpha is not read by default, by design.
const char* SourceAlphaDropped(const std::string& source) {
    return source.ends_with(".bmp") ? "BMP's alpha is read only when BmpAlphaChannel is set" : nullptr;
}

// Pairs found wrong whose cause is mended elsewhere: source, writer (empty
// for every writer), reason. An entry that comes out right fails the test,
// so that it is dropped.
struct TKnownWrong {
    const char* source;
    const char* writer;
    const char* reason;
};
const std::vector<TKnownWrong> kKnownWrong = {};

enum TClass { kRight, kByDesign, kWrong, kKnownWrongClass, kRefused };

struct TOutcome {
    TClass cls = kRight;
    std::string detail;
};

// The reference of a source as a writer without alpha, or with one bit
// of it, must give it back; pixels that need not match are marked by
// alpha 0 in both.
void Expect(const TWriter& writer, std::vector<uint8_t>& expected, std::vector<uint8_t>& got) {
    if (writer.alpha == TWriter::kKeeps) return;
    for (size_t i = 3; i < expected.size() && i < got.size(); i += 4) {
        if (writer.alpha == TWriter::kNone) {
            // Colours under partial alpha are the writer's choice.
            if (expected[i] != 255) expected[i] = got[i] = 0;
        } else {
            expected[i] = expected[i] >= writer.threshold ? 255 : 0;
        }
    }
}

double MeanColourDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.size() && a.size() == b.size(); i += 4) {
        if (a[i + 3] == 0 || b[i + 3] == 0) continue;
        for (size_t c = 0; c < 3; ++c) sum += std::abs(a[i + c] - b[i + c]);
        n += 3;
    }
    return n ? sum / static_cast<double>(n) : 0;
}

// True when the rule changes some alpha of the picture: any below 255
// for a format without alpha, any between 0 and 255 for one of one bit.
bool Loses(const TWriter& rule, const std::vector<uint8_t>& rgba) {
    if (rule.alpha == TWriter::kKeeps) return false;
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255 && (rule.alpha == TWriter::kNone || rgba[i] != 0)) return true;
    return false;
}

}  // namespace

TEST(WriterMatrix, ToolsEveryModeThroughEveryWriter) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("gifsicle");
    REQUIRE_TOOL("/usr/bin/python3");
    // Both judges turn CMYK to RGB by the formulas.
    TCMYKFormulas formulas;
    const fs::path folder = FixtureFolder("writer_matrix/" + std::to_string(::getpid()));
    const std::string cd = "cd " + ShellQuoted(folder) + " && ";
    WriteBytes(folder / "sources.py", kPilSources, std::strlen(kPilSources));
    WriteBytes(folder / "sources.sh", kMagickSources, std::strlen(kMagickSources));
    WriteBytes(folder / "decode.py", kPilDecoder, std::strlen(kPilDecoder));
    RunChecked(cd + "(/usr/bin/python3 sources.py & bash -e sources.sh; wait)");

    std::vector<std::string> sources;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("pil-", 0) == 0 || name.rfind("magick-", 0) == 0 || name.rfind("gifsicle-", 0) == 0)
            sources.push_back(name);
    }
    std::sort(sources.begin(), sources.end());
    ASSERT_GE(sources.size(), 60u);

    // Each source loaded once and saved in every format, each time from a
    // copy of the picture and the parameters the load gave.
    std::map<std::pair<std::string, std::string>, std::string> refused;
    std::vector<std::string> decode;
    fs::create_directories(folder / "out");
    for (const std::string& source : sources) {
        decode.push_back(source);
        TVidurErIO loaded;
        loaded.LoadFromFile((folder / source).string());
        for (const TWriter& writer : kWriters) {
            if (loaded.AbortFlag) {
                refused[{source, writer.ext}] = "load: " + loaded.LastError();
                continue;
            }
            TVidurErIO io;
            io.Bitmap()->Assign(*loaded.Bitmap());
            io.ImageParams.Assign(loaded.ImageParams);
            const std::string saved = "out/" + source + "." + writer.ext;
            io.SaveToFile((folder / saved).string());
            if (io.AbortFlag) refused[{source, writer.ext}] = "save: " + io.LastError();
            else decode.push_back(saved);
        }
    }
    // Both judges at once: PIL in one process, ImageMagick four at a time.
    std::string list;
    for (const std::string& name : decode) list += name + "\n";
    WriteBytes(folder / "decode.list", list.data(), list.size());
    RunChecked(cd + "(/usr/bin/python3 decode.py < decode.list & xargs -P 4 -n 16 sh -c 'for f; do convert \"$f[0]\" "
               "-depth 8 \"rgba:$f.im\" 2>/dev/null || rm -f \"$f.im\"; done' sh < decode.list; wait)");

    std::map<std::pair<std::string, std::string>, TOutcome> outcomes;
    std::set<std::pair<std::string, std::string>> knownUsed;
    for (const std::string& source : sources) {
        for (const TWriter& writer : kWriters) {
            TOutcome& outcome = outcomes[{source, writer.ext}];
            const std::string saved = "out/" + source + "." + writer.ext;
            if (auto r = refused.find({source, writer.ext}); r != refused.end()) {
                outcome = {kRefused, r->second};
            } else {
                int judged = 0;
                const char* design = nullptr;
                const char* sourceDrops = SourceAlphaDropped(source);
                // A JPEG is decoded here by the fast transform (the default),
                // a few levels from the judges' accurate one; CMYK comes back
                // through the formulas both ways.
                const int slack = source.ends_with(".jpg") ? 4 : source.find("CMYK") != std::string::npos ||
                                                                         source.find("ColorSeparation") != std::string::npos
                                                                     ? 2
                                                                     : 0;
                // An icon loaded from an icon file is saved at its depth.
                const TWriter& rule = writer.ext == std::string("ico") && source.ends_with(".ico") ? kIcon32 : writer;
                for (const char* judge : {".im", ".pil"}) {
                    if (Misread(judge, folder / saved)) continue;
                    std::vector<uint8_t> got = Slurp(folder / (saved + judge));
                    // The source as this judge reads it, or as the other one
                    // does where this one misreads it.
                    const char* other = judge[1] == 'i' ? ".pil" : ".im";
                    std::vector<uint8_t> expected = Misread(judge, folder / source) ? std::vector<uint8_t>()
                                                                                    : Slurp(folder / (source + judge));
                    if (expected.empty() && !Misread(other, folder / source)) expected = Slurp(folder / (source + other));
                    if (expected.empty() || got.empty()) continue;  // a form the judge does not read
                    ++judged;
                    if (sourceDrops && Loses(kOpaque, expected)) design = sourceDrops;
                    else if (Loses(rule, expected)) design = rule.why;
                    // A source read without its alpha is opaque wherever it goes.
                    Expect(sourceDrops ? kOpaque : rule, expected, got);
                    const TRGBADifference d = CompareRGBA(got, expected);
                    const double mean = MeanColourDifference(got, expected);
                    if (d.colour > rule.colourMax + slack || d.alpha > (rule.alpha == TWriter::kKeeps ? 1 : 0) ||
                        mean > rule.colourMean + (slack ? 1 : 0)) {
                        std::ostringstream why;
                        why << (judge[1] == 'i' ? "ImageMagick" : "PIL") << ": colour " << d.colour << " (mean "
                            << std::round(mean * 10) / 10 << "), alpha " << d.alpha;
                        outcome = {kWrong, why.str()};
                        break;
                    }
                }
                if (outcome.cls != kWrong) {
                    if (judged == 0) outcome = {kWrong, "no judge reads the result"};
                    else if (design) outcome = {kByDesign, design};
                }
            }
            for (const auto& k : kKnownWrong) {
                if (!*k.source || source.find(k.source) == std::string::npos || (*k.writer && writer.ext != std::string(k.writer)))
                    continue;
                if (outcome.cls == kWrong || outcome.cls == kRefused) {
                    knownUsed.insert({k.source, k.writer});
                    outcome = {kKnownWrongClass, std::string(k.reason) + " (" + outcome.detail + ")"};
                }
            }
        }
    }

    // The table: one row a source, one column a writer.
    std::ostringstream table;
    table << "R right, D different by design, W wrong, K known wrong (mended elsewhere), X refused\n\n"
          << std::left;
    table.width(34);
    table << "source";
    for (const TWriter& writer : kWriters) table << " " << writer.ext;
    table << "\n";
    int counts[5] = {};
    std::ostringstream notes;
    for (const std::string& source : sources) {
        table.width(34);
        table << source;
        for (const TWriter& writer : kWriters) {
            const TOutcome& o = outcomes[{source, writer.ext}];
            ++counts[o.cls];
            table << "  " << "RDWKX"[o.cls] << " ";
            if (o.cls != kRight) notes << "RDWKX"[o.cls] << " " << source << " as " << writer.ext << ": " << o.detail << "\n";
        }
        table << "\n";
    }
    table << "\n" << counts[kRight] << " right, " << counts[kByDesign] << " different by design, " << counts[kWrong]
          << " wrong, " << counts[kKnownWrongClass] << " known wrong, " << counts[kRefused] << " refused\n\n"
          << notes.str();
    const fs::path artifacts = fs::path(TW_ARTIFACT_DIR);
    fs::create_directories(artifacts);
    std::ofstream(artifacts / "writer-matrix.txt") << table.str();
    std::cout << table.str();
    EXPECT_EQ(counts[kWrong] + counts[kRefused], 0) << "see the table above";
    for (const auto& k : kKnownWrong)
        EXPECT_TRUE(knownUsed.count({k.source, k.writer})) << k.source << " as " << (*k.writer ? k.writer : "any format")
                                                           << " is right now: drop it from kKnownWrong (" << k.reason << ")";
}
