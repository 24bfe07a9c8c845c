// Every writer in every option it offers against the files other tools
// write: PIL in every mode each format takes and ImageMagick in each of its
// picture types, both in every compression their TIFF, Targa, BMP and PNG
// writers offer (TIFF with JPEG compression and alpha, CCITT modified
// Huffman, Group 3 2-D and 4, tiled and planar-separate pages among them),
// 16-bit pictures with and without alpha (PNG, TIFF, PAM, PSD), faint alpha
// (1 to 254), sizes other than 64, progressive JPEG, JPEG 2000 boxes and
// codestreams, DCX, WBMP and icons of 16 to 256 pixels (plus a looping
// animation gifsicle optimised), and every pixel form the readers make
// (each depth a sample against samples a pixel, palettes with and without
// alpha, 5 bits a colour sample) and the pictures that show a writer's
// choices (one colour, a pixel of another, 2 to 1,025 colours, opaque
// pictures with an alpha channel, alpha of 255, 1 and 0 alone), are loaded
// here by every reader path (the defaults and native pixel formats for
// every source, BMP alpha, CMYK by the formulas and by the default path),
// saved in every format and option written here, and read back by PIL and
// by ImageMagick (PCX, and the BMPs PIL misreads, by FFmpeg too); a part
// of its own edits a picture of each pixel form (a grey JPEG among them)
// every way a user does
// (resampled, rotated, reduced to 16 colours, turned grey, painted, turned
// 24-bit) between the load and the saves, and judges the saves against
// the picture the edit left, as the parameters of the load stand; each
// judge compares the result with its own reading of the source, CMYK kept
// in the file by its inks. Where a writer loses colour by its coding (JPEG,
// a palette, one bit) or resamples (icons of another size), PIL does the
// same to the picture the writer was given, and the writer may lose no
// more than PIL's own saving by a small margin; a lossless one loses not a
// level, nor a bit of depth the picture holds and the format keeps. A pair
// is right, different by design (the target format cannot hold what went:
// alpha, or all but one bit of it), left out by an option's setting, or
// wrong; the table of pairs, with what changed in each pair that is not
// right and every file's form and size beside what its picture held, lands
// in build/*/artifacts/writer-matrix-<part>.txt.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ie_effects.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_proc.h"
#include "imaging/core/ie_resample.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/rgba_support.h"
#include "platform/row_loops.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

// The sources, most 64 x 64: colour in both directions, a black-and-white
// disc, and an alpha ramp from transparent to opaque over a transparent
// margin; faint alpha everywhere (1 to 254), and a few of odd sizes.
constexpr const char* kPilSources = R"PY(
from PIL import Image, ImageDraw
def pictures(W, H):
    rgb = Image.new('RGB', (W, H))
    rgb.putdata([(x * 4 % 256, y * 4 % 256, (255 - (x + y) * 2) % 256) for y in range(H) for x in range(W)])
    alpha = Image.new('L', (W, H))
    alpha.putdata([0 if x < 8 else min(255, (x - 8) * 5) for y in range(H) for x in range(W)])
    rgba = rgb.copy(); rgba.putalpha(alpha)
    grey = rgb.convert('L')
    la = grey.copy(); la.putalpha(alpha)
    bits = Image.new('1', (W, H), 1); ImageDraw.Draw(bits).ellipse((W // 8, H // 8, W - 9, H * 50 // 64), fill=0)
    pal = rgb.quantize(40)
    trns = pal.copy(); trns.paste(0, (0, 0, 20, H)); trns.info['transparency'] = 0
    palpha = rgba.quantize(60, method=Image.Quantize.FASTOCTREE)
    i16 = Image.new('I;16', (W, H)); i16.putdata([x * 1000 + y * 17 for y in range(H) for x in range(W)])
    cmyk = rgb.convert('CMYK')
    # Alpha 1 to 254 and nothing else: below the middle, and above it.
    faint = rgb.copy(); faint.putalpha(Image.new('L', (W, H))); faint.putdata(
        [(x * 4 % 256, y * 4 % 256, 128, 1 + (x * 253 // max(W - 1, 1))) for y in range(H) for x in range(W)])
    lafaint = faint.convert('LA')
    red254 = Image.new('RGBA', (W, H), (200, 30, 30, 254))
    return {'1': bits, 'L': grey, 'LA': la, 'P': pal, 'Ptrns': trns, 'Palpha': palpha, 'RGB': rgb, 'RGBA': rgba,
            'I16': i16, 'CMYK': cmyk, 'RGBAfaint': faint, 'LAfaint': lafaint, 'RGBA254': red254}
im = pictures(64, 64)
def save(name, picture, **options):
    picture.save('pil-' + name, **options)
for ext, modes in [('png', '1 L LA P Ptrns Palpha RGB RGBA I16 RGBAfaint LAfaint RGBA254'),
                   ('bmp', '1 L P RGB RGBA'),
                   ('tif', '1 L LA P RGB RGBA I16 CMYK RGBAfaint'),
                   ('gif', '1 L P Ptrns'),
                   ('tga', '1 L LA P RGB RGBA'),
                   ('pcx', '1 L P RGB'),
                   ('jpg', 'L RGB CMYK'),
                   ('jp2', 'L LA RGB RGBA I16')]:
    for mode in modes.split():
        save(mode + '.' + ext, im[mode])
# Every compression of the TIFF writer (JPEG where libtiff takes the
# mode), and the run-length Targa.
for compression, modes in [('lzw', '1 L LA P RGB RGBA I16 CMYK'), ('deflate', '1 L LA P RGB RGBA I16 CMYK'),
                           ('packbits', '1 L LA P RGB RGBA I16 CMYK'), ('jpeg', 'L LA RGB RGBA CMYK'),
                           ('group3', '1'), ('group4', '1')]:
    for mode in modes.split():
        save(mode + '-' + compression + '.tif', im[mode],
             compression={'lzw': 'tiff_lzw', 'deflate': 'tiff_adobe_deflate'}.get(compression, compression))
for mode in '1 L LA P RGB RGBA'.split():
    save(mode + '-rle.tga', im[mode], rle=True)
save('1.pbm', im['1']); save('L.pgm', im['L']); save('RGB.ppm', im['RGB'])
# Odd sizes: rows that end inside a byte and padding in every writer.
odd = pictures(37, 23)
for name in ['1.png', 'P.png', 'RGBAfaint.png', 'LA.tif', 'RGBA.tga']:
    mode, ext = name.split('.')
    save(mode + '-37x23.' + ext, odd[mode])
# A glyph of one bit over a transparent entry, and four entries of two
# bits, one transparent and one half so.
W = H = 64
glyph = Image.new('P', (W, H)); glyph.putpalette([255, 255, 255, 0, 0, 0]); glyph.paste(1, (16, 8, 48, 40))
save('P1trns.png', glyph, bits=1, transparency=0); save('P1trns.gif', glyph, transparency=0)
four = Image.new('P', (W, H)); four.putpalette([0, 0, 0, 255, 255, 0, 0, 0, 255, 255, 0, 0])
four.paste(1, (4, 4, 28, 60)); four.paste(2, (32, 4, 60, 28)); four.paste(3, (32, 32, 60, 60))
save('P2alpha.png', four, bits=2, transparency=bytes([0, 255, 255, 128]))
save('RGBA.ico', im['RGBA'], sizes=[(64, 64)])
# Progressive JPEG, JPEG 2000 codestreams, CCITT modified Huffman and
# Group 3 2-D pages, and icons of 16, 48 and 256 pixels.
for mode in 'L RGB CMYK'.split():
    save(mode + '-progressive.jpg', im[mode], progressive=True)
for mode in 'L RGB RGBA'.split():
    save(mode + '.j2k', im[mode])
save('1-ccitt.tif', im['1'], compression='tiff_ccitt')
save('1-g3-2d.tif', im['1'], compression='group3', tiffinfo={292: 1})
for side in (16, 48, 256):
    save('RGBA-%d.ico' % side, pictures(side, side)['RGBA'], sizes=[(side, side)])
# Exactly 256 distinct colours (16 x 16, each once, and 45 x 37 of them),
# 272, and 16 in a palette of four bits: where a palette holds them all
# no colour may move, and above it no more than PIL's quantizing moves them.
def colours(n, W, H):
    table = [((i % 16) * 17, (i // 16 % 16) * 17, 40 + (i // 256) * 85) for i in range(n)]
    picture = Image.new('RGB', (W, H))
    picture.putdata([table[(y * W + x) * 7 % n] for y in range(H) for x in range(W)])
    return picture
save('Colours256.png', colours(256, 16, 16)); save('Colours256wide.png', colours(256, 45, 37))
save('Colours272.png', colours(272, 45, 37))
save('P16.png', im['RGB'].quantize(16), bits=4)
)PY";

// ImageMagick's picture types, as PNG where PNG holds them and as TIFF in
// every compression, 16-bit ones, run-length BMP and Targa, interlaced PNG.
constexpr const char* kMagickSources = R"SH(
base="-size 64x64 gradient:red-blue ( -size 64x64 gradient:yellow-black -rotate 90 ) -compose plus -composite"
ramp="( -size 64x64 gradient:black-white -rotate 90 ) -alpha off -compose copy_opacity -composite"
alpha() { case $1 in *Alpha) echo "$ramp";; esac; }
for type in Bilevel Grayscale Palette TrueColor ColorSeparation GrayscaleAlpha PaletteAlpha PaletteBilevelAlpha \
            TrueColorAlpha ColorSeparationAlpha; do
  a=$(alpha $type)
  convert $base $a -depth 8 -type $type magick-$type.tif &
  case $type in ColorSeparation*) ;; *) convert $base $a -depth 8 -type $type magick-$type.png & ;; esac
  # libtiff takes no more than four samples in JPEG data.
  for c in LZW Zip JPEG RLE; do
    [ $type-$c = ColorSeparationAlpha-JPEG ] || convert $base $a -depth 8 -type $type -compress $c magick-$type-$c.tif &
  done
  wait
done
convert $base -depth 8 -type Bilevel -compress Group4 magick-Bilevel-Group4.tif &
convert $base -depth 8 -type Bilevel -compress Fax magick-Bilevel-Fax.tif &
for type in Grayscale GrayscaleAlpha TrueColor TrueColorAlpha; do
  a=$(alpha $type)
  convert $base $a -depth 16 -type $type magick-${type}16.png &
  convert $base $a -depth 16 -type $type magick-${type}16.tif &
done
wait
for type in Palette Grayscale; do convert $base -depth 8 -type $type -compress RLE BMP3:magick-$type-RLE.bmp & done
for type in Grayscale Palette TrueColor TrueColorAlpha; do
  a=$(alpha $type)
  convert $base $a -depth 8 -type $type -compress RLE magick-$type-RLE.tga &
  convert $base $a -depth 8 -type $type -compress None magick-$type.tga &
done
for type in Bilevel Grayscale Palette TrueColor TrueColorAlpha; do
  convert $base $(alpha $type) -depth 8 -type $type -interlace PNG magick-$type-interlaced.png &
done
wait
# PSDs with and without transparency, 8 and 16 bits; 16-bit alpha in PAM.
convert $base -depth 8 magick-TrueColor.psd &
convert $base $ramp -depth 8 magick-TrueColorAlpha.psd &
convert $base -depth 16 magick-TrueColor16.psd &
convert $base $ramp -depth 16 magick-TrueColorAlpha16.psd &
convert $base $ramp -depth 16 -type TrueColorAlpha magick-TrueColorAlpha16.pam &
convert $base -depth 16 -type TrueColor magick-TrueColor16.pam &
wait
# Tiled and planar-separate TIFF pages.
tile="-define tiff:tile-geometry=16x16"
convert $base -depth 8 -type TrueColor $tile magick-TrueColor-tiled.tif &
convert $base $ramp -depth 8 -type TrueColorAlpha $tile -compress LZW magick-TrueColorAlpha-tiled-LZW.tif &
convert $base -depth 8 -type Grayscale $tile -compress Zip magick-Grayscale-tiled-Zip.tif &
convert $base -depth 8 -type Palette $tile magick-Palette-tiled.tif &
convert $base -depth 8 -type TrueColor $tile -compress JPEG magick-TrueColor-tiled-JPEG.tif &
convert $base $ramp -depth 8 -type TrueColorAlpha -interlace Plane magick-TrueColorAlpha-planar.tif &
convert $base -depth 8 -type TrueColor -interlace Plane -compress LZW magick-TrueColor-planar-LZW.tif &
convert $base $ramp -depth 16 -type TrueColorAlpha -interlace Plane magick-TrueColorAlpha16-planar.tif &
wait
# ImageMagick 6 writes CMYK pages interleaved whatever it is asked.
tiffcp -p separate magick-ColorSeparation.tif magick-ColorSeparation-planar.tif
# Progressive JPEG, JPEG 2000 codestreams, DCX pages, WBMP, icons of 16,
# 48 and 256 pixels.
convert $base -quality 80 -interlace Plane magick-TrueColor-progressive.jpg &
convert $base -quality 80 -type Grayscale -interlace Plane magick-Grayscale-progressive.jpg &
convert $base -quality 80 -colorspace CMYK -interlace Plane magick-ColorSeparation-progressive.jpg &
convert $base -depth 8 magick-TrueColor.j2k &
convert $base $ramp -depth 8 magick-TrueColorAlpha.j2k &
convert $base -depth 8 -type Grayscale magick-Grayscale.j2k &
for type in Bilevel Grayscale Palette TrueColor; do convert $base -depth 8 -type $type DCX:magick-$type.dcx & done
convert $base -depth 8 -type Bilevel magick-Bilevel.wbmp &
for side in 16 48 256; do convert $base $ramp -resize ${side}x$side magick-TrueColorAlpha-$side.ico & done
wait
# A looping animation, optimised by gifsicle into frames of changed areas.
convert $base -depth 8 -colors 64 frame0.gif
convert $base -fill white -draw 'rectangle 10,10 30,30' -depth 8 -colors 64 frame1.gif
convert $base -fill black -draw 'circle 40,40 40,52' -depth 8 -colors 64 frame2.gif
gifsicle -O2 --loopcount=forever --delay=10 frame0.gif frame1.gif frame2.gif > gifsicle-loop.gif
gifsicle -O3 -i --loopcount=3 --delay=10 frame0.gif frame1.gif frame2.gif > gifsicle-O3-interlaced.gif
gifsicle -O2 --loopcount=forever -t '#ffffff' frame1.gif frame0.gif frame2.gif > gifsicle-transparent.gif
rm frame?.gif
# 16-bit grey and colour PNM and JPEG 2000, CMYK (8 and 16 bits), grey and
# indexed PSDs, a 16-bit CMYK TIFF, and a BMP of 16 colours (Targa takes it
# as a colour map).
convert $base -depth 16 -type Grayscale magick-Grayscale16.pgm &
convert $base -depth 16 -type TrueColor magick-TrueColor16.ppm &
convert $base -depth 16 -type Grayscale magick-Grayscale16.pam &
convert $base -depth 16 -type Grayscale magick-Grayscale16.jp2 &
convert $base -depth 16 -type TrueColor magick-TrueColor16.jp2 &
convert $base -depth 8 -colorspace CMYK magick-ColorSeparation.psd &
convert $base -depth 16 -colorspace CMYK magick-ColorSeparation16.psd &
convert $base -depth 8 -type Grayscale magick-Grayscale.psd &
convert $base -depth 8 -type Palette magick-Palette.psd &
convert $base -depth 16 -colorspace CMYK magick-ColorSeparation16.tif &
convert $base -colors 16 -type Palette BMP3:magick-Palette16.bmp &
wait
)SH";

// The pixel forms the readers make that the sources of PIL and ImageMagick
// above leave out, listed from the readers: bits a sample against samples a
// pixel, from 1 to 16 bits, palettes of 1 to 8 bits with and without alpha,
// 5 bits a colour sample; and the pictures that show a writer's choices.
constexpr const char* kFormPilSources = R"PY(
import struct
from PIL import Image
def save(name, picture, **options):
    picture.save('pil-' + name, **options)
rgb = Image.new('RGB', (64, 64))
rgb.putdata([(x * 4 % 256, y * 4 % 256, (255 - (x + y) * 2) % 256) for y in range(64) for x in range(64)])
# The pixel forms the readers make that PIL's own files leave out: 15- and
# 16-bit Targa (5 bits a colour sample), PNM of 1, 4 and 5 bits a sample,
# palettes of 1 and 2 bits without alpha and a GIF table of 16.
def targa(name, depth, W=64, H=64):
    pixels = b''.join(struct.pack('<H', (x * 31 // (W - 1)) << 10 | (y * 31 // (H - 1)) << 5 | (x + y) * 31 // (W + H - 2))
                      for y in range(H) for x in range(W))
    open('pil-' + name, 'wb').write(struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, W, H, depth, 0x20) + pixels)
targa('T16.tga', 16); targa('T15.tga', 15)
def pnm(name, kind, maxval, samples, W=64, H=64):
    values = bytes(samples(x, y) for y in range(H) for x in range(W))
    open('pil-' + name, 'wb').write(b'%s\n%d %d\n%d\n' % (kind, W, H, maxval) + values)
pnm('Maxval1.pgm', b'P5', 1, lambda x, y: 1 if (x, y) == (20, 30) else 0)
pnm('Maxval15.pgm', b'P5', 15, lambda x, y: (x + y) * 15 // 126)
open('pil-Maxval31.ppm', 'wb').write(b'P6\n64 64\n31\n' + bytes(
    v for y in range(64) for x in range(64) for v in (x // 2, y // 2, (x + y) // 4)))
W = H = 64
two = Image.new('P', (W, H)); two.putpalette([30, 60, 150, 240, 200, 40]); two.paste(1, (10, 10, 40, 50))
save('P1.png', two, bits=1)
four = Image.new('P', (W, H)); four.putpalette([0, 0, 0, 255, 255, 0, 0, 0, 255, 255, 0, 0])
four.paste(1, (4, 4, 28, 60)); four.paste(2, (32, 4, 60, 28)); four.paste(3, (32, 32, 60, 60))
save('P2.png', four, bits=2)
save('P16.gif', rgb.quantize(16))
# The pictures that show a writer's choices: one colour, dark or light; one
# colour and a pixel of another; a dark and a light pixel; 2, 255, 257 and
# 1,025 colours (each once at least).
for name, colour in [('Navy', (0, 0, 128)), ('Black', (0, 0, 0)), ('Gray20', (51, 51, 51)), ('Red', (255, 0, 0)),
                     ('Yellow', (255, 255, 0)), ('White', (255, 255, 255))]:
    save('One' + name + '.png', Image.new('RGB', (45, 37), colour))
for name, ground, pixel in [('BlackWhitePixel', 0, 255), ('WhiteBlackPixel', 255, 0)]:
    picture = Image.new('RGB', (45, 37), (ground,) * 3); picture.putpixel((20, 11), (pixel,) * 3)
    save('One' + name + '.png', picture)
darkLight = Image.new('RGB', (2, 1)); darkLight.putdata([(0, 0, 128), (255, 255, 0)])
save('DarkLight.png', darkLight)
def many(n, W, H):
    table = [((i % 16) * 17, (i // 16 % 16) * 17, (i // 256) * 60) for i in range(n)]
    picture = Image.new('RGB', (W, H))
    picture.putdata([table[(y * W + x) * 7 % n] for y in range(H) for x in range(W)])
    return picture
for n in (2, 255, 257, 1025):
    save('Colours%d.png' % n, many(n, 45, 37))
# Opaque pictures with an alpha channel (255 everywhere) of 4, 16 and 256
# colours, and one of alpha 255, 1 and 0 only.
for n in (4, 16, 256):
    save('Opaque%d.png' % n, many(n, 45, 37).convert('RGBA'))
faint = rgb.convert('RGBA')
faint.putalpha(Image.frombytes('L', (64, 64), bytes(0 if x < 16 else 1 if x < 32 else 255 for y in range(64) for x in range(64))))
save('Alpha255-1-0.png', faint)
)PY";

constexpr const char* kFormMagickSources = R"SH(
base="-size 64x64 gradient:red-blue ( -size 64x64 gradient:yellow-black -rotate 90 ) -compose plus -composite"
ramp="( -size 64x64 gradient:black-white -rotate 90 ) -alpha off -compose copy_opacity -composite"
# Samples of 5 and 4 bits (BMP bit fields), 2- and 4-bit grey and palettes,
# 16 colours with alpha, JPEG 2000 of 4 and 12 bits, a 1-bit BMP of two
# colours.
# (ImageMagick writes 32-bit pixels for a picture with alpha asked as RGB.)
for subtype in RGB555 RGB565; do convert $base -define bmp:subtype=$subtype magick-$subtype.bmp & done
for subtype in ARGB4444 ARGB1555; do convert $base $ramp -define bmp:subtype=$subtype magick-$subtype.bmp & done
for depth in 2 4; do
  convert $base -depth $depth -type Grayscale magick-Grayscale$depth.png &
  convert $base -depth $depth -type Grayscale magick-Grayscale$depth.tif &
  convert $base -colors $((1 << depth)) -depth $depth -type Palette magick-Palette$depth.tif &
done
convert $base $ramp -colors 16 -type PaletteAlpha magick-PaletteAlpha16.tif &
convert $base -depth 12 -type Grayscale magick-Grayscale12.jp2 &
convert $base -depth 4 magick-TrueColor4.jp2 &
convert $base -depth 12 magick-TrueColor12.j2k &
convert $base -colors 2 -type Palette BMP3:magick-Palette2.bmp &
wait
)SH";

// The edits part: a picture of each pixel form a load makes (one bit, 2-
// and 4-bit palettes, 40 colours, grey of 8 and 16 bits, colour of 8 and
// 16 bits, alpha, CMYK, and grey levels off any ramp), each edited every
// way before it is saved (see TEdit).
constexpr const char* kEditPilSources = R"PY(
from PIL import Image, ImageDraw
W = H = 48
rgb = Image.new('RGB', (W, H))
rgb.putdata([(x * 5 % 256, y * 5 % 256, (255 - (x + y) * 2) % 256) for y in range(H) for x in range(W)])
def save(name, picture, **options):
    picture.save('pil-' + name, **options)
bits = Image.new('1', (W, H), 1); ImageDraw.Draw(bits).ellipse((6, 6, 40, 38), fill=0)
save('1.png', bits)
save('P16.png', rgb.quantize(16), bits=4)
four = Image.new('P', (W, H)); four.putpalette([0, 0, 0, 255, 255, 0, 0, 0, 255, 255, 0, 0])
four.paste(1, (4, 4, 22, 44)); four.paste(2, (24, 4, 44, 22)); four.paste(3, (24, 24, 44, 44))
save('P4.png', four, bits=2)
save('P40.png', rgb.quantize(40))
save('L.png', rgb.convert('L'))
rgba = rgb.copy(); rgba.putalpha(Image.linear_gradient('L').resize((W, H)))
save('RGBA.png', rgba)
save('RGB.png', rgb)
save('CMYK.tif', rgb.convert('CMYK'))
open('pil-Maxval7.pgm', 'wb').write(b'P5\n%d %d\n7\n' % (W, H) + bytes((x + y) * 8 // 96 for y in range(H) for x in range(W)))
)PY";

constexpr const char* kEditMagickSources = R"SH(
base="-size 48x48 gradient:red-blue ( -size 48x48 gradient:yellow-black -rotate 90 ) -compose plus -composite"
convert $base -depth 16 -type TrueColor magick-TrueColor16.png &
convert $base -depth 16 -type Grayscale magick-Grayscale16.png &
convert $base -colors 16 -type Palette BMP3:magick-Palette16.bmp &
# A palette of 200 colours: with alpha added, more colour and alpha pairs
# than any palette holds.
convert rose: -resize 45x37! +dither -colors 200 PNG8:magick-Rose200.png &
# A grey JPEG.
convert $base -colorspace Gray -type Grayscale magick-GreyJpeg.jpg &
wait
)SH";

// Decodes each file named in decode.list to <file>.pil (R, G, B, A; 16-bit
// grey brought to 8 bits by its high byte, rounded) and, where PIL takes it
// as CMYK, its inks to <file>.pilinks. Then, for each saved file named in
// references.list with the picture the writer was given (<file>.loaded),
// PIL's own handling of that picture: resampled to the saved file's size
// as the writer resamples (<file>.sized; <file>.other by PIL's bilinear
// reduction, where it reduces), and saved the way the writer saves it where that loses
// colour (<file>.ref; <file>.refinks for CMYK JPEG, from the source's
// inks): JPEG at the writer's quality (80), of inks separated as the
// writer separates colours where the file holds inks, and alpha as a second JPEG
// where JPEG data in TIFF carry it, 256 colours for GIF, an 8-bit BMP and
// an opaque 8-bit icon (255 for one with transparency), 16 for a 4-bit
// BMP, and one bit, black below the middle grey, for WBMP, PBM, CCITT and
// a 1-bit BMP.
constexpr const char* kPilDecoder = R"PY(
import io
from PIL import Image
def rgba(im):
    if im.mode in ('I;16', 'I;16B', 'I;16L', 'I'):
        im = im.point(lambda v: v / 257 + 0.5).convert('L') if im.mode == 'I' else \
             im.convert('I').point(lambda v: v / 257 + 0.5).convert('L')
    return im.convert('RGBA')
def write(name, picture):
    open(name, 'wb').write(picture.tobytes())
# A CMYK source's inks: PIL's reading, else ImageMagick's (16-bit PSDs).
def source_inks(source, size):
    try:
        inks = Image.open(source)
        if inks.mode == 'CMYK':
            return inks
    except Exception:
        pass
    try:
        return Image.frombytes('CMYK', size, open(source + '.iminks', 'rb').read())
    except Exception:
        return None
# Inks as the CMYK JPEG writer separates a picture given as colours (the
# library's formulas): K of the largest channel, C, M and Y of each
# channel's share of it, and black as all four inks (K of 1 there). Every
# judge turns them back into the same colours; a reference separated
# otherwise (PIL's, without black ink) codes another picture, whose hard
# black and white edges ring in one ink where these ring in four.
def separated(picture):
    def inks(p):
        k = max(p[0], p[1], p[2]) or 1
        return tuple(255 - v * 255 // k for v in p[:3]) + (255 - k,)
    out = Image.new('CMYK', picture.size)
    out.putdata([inks(p) for p in picture.convert('RGB').getdata()])
    return out
def again(picture, form, **options):
    out = io.BytesIO()
    picture.save(out, form, **options)
    out.seek(0)
    return Image.open(out)
for name in open('decode.list').read().split('\n'):
    if not name:
        continue
    try:
        im = Image.open(name)
        if im.mode == 'CMYK':
            write(name + '.pilinks', im)
        write(name + '.pil', rgba(im))
    except Exception:
        pass
for line in open('references.list').read().split('\n'):
    if not line:
        continue
    name, w, h, sw, sh, coding, source, resampling = line.split('\t')
    try:
        try:
            mode = Image.open(name).mode
        except Exception:  # a form PIL does not read
            mode = 'RGB'
        picture = Image.frombytes('RGBA', (int(w), int(h)), open(name + '.loaded', 'rb').read())
        if (int(sw), int(sh)) != picture.size:
            # The writer's resampling: between the two nearest pixels where
            # it enlarges, the average of those covered where it reduces;
            # each way on its own.
            def way(n, m, reducing=Image.BOX):
                return Image.NEAREST if resampling == 'nearest' else Image.BILINEAR if m >= n else reducing
            loaded = picture
            picture = picture.resize((int(sw), int(h)), way(int(w), int(sw)))
            picture = picture.resize((int(sw), int(sh)), way(int(h), int(sh)))
            # Reducing by other than a whole step, filters part on what a
            # pixel partly covered adds: PIL's bilinear reduction shows how
            # far (<file>.other).
            if resampling != 'nearest' and (int(sw) < int(w) or int(sh) < int(h)):
                other = loaded.resize((int(sw), int(h)), way(int(w), int(sw), Image.BILINEAR))
                write(name + '.other', other.resize((int(sw), int(sh)), way(int(h), int(sh), Image.BILINEAR)))
            write(name + '.sized', picture)
        if coding in ('jpeg', 'tiffjpeg'):
            alpha = 'A' in mode
            mode = mode if mode in ('L', 'CMYK') else 'RGB'
            ref = rgba(again(separated(picture) if mode == 'CMYK' else picture.convert(mode), 'JPEG', quality=80))
            if mode == 'CMYK':
                inks = source_inks(source, picture.size)
                if inks:
                    write(name + '.refinks', again(inks, 'JPEG', quality=80))
            if coding == 'tiffjpeg' and alpha:
                ref.putalpha(again(picture.getchannel('A'), 'JPEG', quality=80))
        elif coding in ('palette', 'palette16', 'palette4', 'icon8'):
            # An 8-bit icon keeps an entry for transparency where it shows any.
            opaque = picture.getchannel('A').getextrema()[0] == 255
            entries = {'palette16': 16, 'palette4': 4}.get(coding, 256 if coding == 'palette' or opaque else 255)
            # A GIF's transparency takes an entry of its table where a pixel is hidden.
            if name.endswith('.gif') and picture.getchannel('A').getextrema()[0] < 128:
                entries -= 1
            ref = rgba(picture.convert('RGB').quantize(entries))
        elif coding == 'bilevel':
            # Dark pixels black, light ones white.
            ref = rgba(picture.convert('L').point(lambda v: 255 if v >= 128 else 0))
        else:
            continue
        if coding != 'tiffjpeg':
            ref.putalpha(picture.getchannel('A'))
        write(name + '.ref', ref)
    except Exception:
        pass
)PY";

// ImageMagick's reading of the first picture of each file named (or the
// one FRAME names), in the form given (rgba, cmyk), at 8 bits a sample (or
// DEPTH's: 16 in little-endian words), to <file><suffix>: one
// process for them all
// (starting it took most of the time); where one of them cannot be read,
// each half again, down to each file alone (one file it cannot read had
// every other file of its batch read alone).
constexpr const char* kMagickJudge = R"SH(
form=$1 suffix=$2 frame=${FRAME:-0}; shift 2
judge() {
  if [ $# -eq 1 ]; then
    convert "$1[$frame]" -depth ${DEPTH:-8} ${DEPTH:+-endian LSB} "$form:$1$suffix" 2>/dev/null || rm -f "$1$suffix"
    return
  fi
  local args=() i=0
  for f in "$@"; do
    # The byte order asked of the output would hold for the files read after.
    i=$((i + 1)); args+=(${DEPTH:++endian} "$f[$frame]" -depth ${DEPTH:-8} ${DEPTH:+-endian LSB})
    if [ $i -lt $# ]; then args+=(-write "$form:$f$suffix" +delete); else args+=("$form:$f$suffix"); fi
  done
  convert "${args[@]}" 2>/dev/null && return
  local half=$(($# / 2))
  judge "${@:1:half}"
  judge "${@:half+1}"
}
judge "$@"
)SH";

// The judges at once, each one's time in judge-times.txt (name, start,
// end): PIL in one process, ImageMagick four at a time, FFmpeg two at a
// time for the files it has a say on; the caller adds Ghostscript's pages.
constexpr const char* kJudgesAtOnce = R"SH(
timed() { local s=$EPOCHREALTIME; "${@:2}"; echo "$1 $s $EPOCHREALTIME" >> judge-times.txt; }
timed PIL /usr/bin/python3 decode.py &
timed ImageMagick sh -c 'xargs -P 4 -n 64 bash judge.sh rgba .im < decode.list' &
timed FFmpeg sh -c 'xargs -r -P 2 -n 32 bash ffmpeg.sh < ffmpeg.list' &
)SH";

// FFmpeg's reading of each file named to <file>.ff: one process for them
// all; where one of them cannot be read, each half again, down to each
// file alone.
constexpr const char* kFfmpegJudge = R"SH(
judge() {
  if [ $# -eq 1 ]; then
    ffmpeg -v quiet -y -i "$1" -f rawvideo -pix_fmt rgba "$1.ff" || rm -f "$1.ff"
    return
  fi
  local inputs=() outputs=() i=0
  for f; do inputs+=(-i "$f"); outputs+=(-map $i -f rawvideo -pix_fmt rgba "$f.ff"); i=$((i + 1)); done
  ffmpeg -v quiet -y "${inputs[@]}" "${outputs[@]}" && return
  local half=$(($# / 2))
  judge "${@:1:half}"
  judge "${@:half+1}"
}
judge "$@"
)SH";

// Ghostscript's drawing of each PostScript or PDF file named, on a page of
// W x H points at 72 dots an inch (a point a pixel), to <file>.gs (a PPM):
// one process for a batch of files of one size, each file alone again
// where the pages do not come out one a file.
constexpr const char* kGhostscriptJudge = R"SH(
w=$1 h=$2; shift 2
d=$(mktemp -d gs.XXXXXX)
draw() {
  gs -q -dSAFER -dNOPAUSE -dBATCH -dUseFastColor=true -sDEVICE=ppmraw -r72 -dDEVICEWIDTHPOINTS=$w \
     -dDEVICEHEIGHTPOINTS=$h -dFIXEDMEDIA -o "$@" >/dev/null 2>&1
}
if draw "$d/%d" "$@" && [ "$(ls "$d" | wc -l)" -eq $# ]; then
  i=1; for f; do mv "$d/$i" "$f.gs"; i=$((i + 1)); done
else
  for f; do draw "$f.gs" "$f" || rm -f "$f.gs"; done
fi
rm -rf "$d"
)SH";

// A writer in one of its options: what it keeps of alpha, how it codes
// colour, and how near its colours (and kept alpha) come. A lossy writer's
// limits are margins over what PIL loses saving the same picture the same
// way (at the same quality, in as many colours or bits); a lossless one's
// are the limits themselves.
using TOptions = void (*)(TIOParamsVals&);
enum class TCoding { kLossless, kJpeg, kTiffJpeg, kPalette, kPalette16, kPalette4, kIcon8, kBilevel };
struct TWriter {
    const char* label;  // the column and the saved file's suffix: the format, then the option
    const char* ext;
    TOptions options;  // nullptr: the parameters as the load left them
    enum TAlpha { kKeeps, kNone, kOneBit } alpha;
    int threshold;      // kOneBit: the alpha from which a pixel shows
    int colourMax;      // the largest colour difference
    double colourMean;  // the largest mean colour difference
    int alphaMax;       // kKeeps: the largest alpha difference
    const char* why;    // what the format cannot hold, that is lost by design
    TCoding coding = TCoding::kLossless;
    int side = 0;  // icons: the side saved (0 the picture's own, -1 as the parameters hold)
};

constexpr const char* kBmpOption = "BMP's alpha is written only when BmpAlphaChannel is set";

// JPEG against PIL's JPEG of the same picture at quality 80: the same
// coder, so no more than a few levels apart where both start from the same
// pixels. Palettes are judged pixel by pixel too: dithering spreads a
// colour's error over its neighbours, so one pixel may be farther off than
// PIL's nearest colour (undithered) puts any, by up to 24 levels on these
// gradients, while the mean stays near; where PIL's palette holds every
// colour, the writer's must too.
// Of 16 colours, the writer's box splitter and PIL's median cut choose
// other boxes: on these gradients a pixel up to 40 levels further, 8 on
// the mean.
// Of 4 colours, further still.
constexpr int kJpegMargin = 12, kPaletteMargin = 24, kPalette16Margin = 40, kPalette4Margin = 64, kBilevelMargin = 255;
constexpr double kJpegMeanMargin = 1, kPaletteMeanMargin = 4, kPalette16MeanMargin = 8, kPalette4MeanMargin = 16,
                 kBilevelMeanMargin = 16;
// Resampling: a level of rounding around the source's colours, and near
// PIL's bilinear resampling on the whole.
constexpr int kResampleMargin = 2;
constexpr double kResampleMeanMargin = 3;
// A palette of a resampled picture: the writer's neural quantizer puts a
// few pixels up to 24 levels further outside the colours around them than
// PIL's median cut puts any (measured over every source at 16, 48 and 256).
constexpr int kResampledPaletteMargin = 24;

// Bits asked for by the caller: the form the load left is cleared, so that
// a depth equal to the load's is taken as asked too (a picture of one bit
// painted red asked for one bit again gets it).
void Ask(TIOParamsVals& p, int32_t bits) {
    p.BitsPerSample = bits, p.SamplesPerPixel = 1;
    p.LoadedBitsPerSample = p.LoadedSamplesPerPixel = 0;
}

const TWriter kWriters[] = {
    // BMP holds alpha; the writer leaves it out unless BmpAlphaChannel is
    // set (an option's doing, not the format's).
    {"bmp", "bmp", nullptr, TWriter::kNone, 0, 1, 1, 1, kBmpOption},
    {"bmp-rle", "bmp", [](TIOParamsVals& p) { p.BmpCompressed = true; }, TWriter::kNone, 0, 1, 1, 1, kBmpOption},
    {"bmp-alpha", "bmp", [](TIOParamsVals& p) { p.BmpAlphaChannel = true; }, TWriter::kKeeps, 0, 1, 1, 1, ""},
    // Indexes of 8, 4 and 1 bits asked for, whatever the picture holds.
    {"bmp-8", "bmp", [](TIOParamsVals& p) { Ask(p, 8); }, TWriter::kNone, 0,
     kPaletteMargin, kPaletteMeanMargin, 0, kBmpOption, TCoding::kPalette},
    {"bmp-4", "bmp", [](TIOParamsVals& p) { Ask(p, 4); }, TWriter::kNone, 0,
     kPalette16Margin, kPalette16MeanMargin, 0, kBmpOption, TCoding::kPalette16},
    {"bmp-1", "bmp", [](TIOParamsVals& p) { Ask(p, 1); }, TWriter::kNone, 0,
     kBilevelMargin, kBilevelMeanMargin, 0, kBmpOption, TCoding::kBilevel},
    {"png", "png", nullptr, TWriter::kKeeps, 0, 1, 1, 1, ""},
    {"png-interlaced", "png", [](TIOParamsVals& p) { p.PngInterlaced = true; }, TWriter::kKeeps, 0, 1, 1, 1, ""},
    // As the load left the compression, then each one by name.
    {"tif", "tif", nullptr, TWriter::kKeeps, 0, 1, 1, 1, ""},
    {"tif-none", "tif", [](TIOParamsVals& p) { p.TiffCompression = 0; }, TWriter::kKeeps, 0, 1, 1, 1, ""},
    {"tif-lzw", "tif", [](TIOParamsVals& p) { p.TiffCompression = 5; }, TWriter::kKeeps, 0, 1, 1, 1, ""},
    {"tif-deflate", "tif", [](TIOParamsVals& p) { p.TiffCompression = 9; }, TWriter::kKeeps, 0, 1, 1, 1, ""},
    // JPEG data in TIFF hold alpha as a fourth sample, coded as lossily.
    {"tif-jpeg", "tif", [](TIOParamsVals& p) { p.TiffCompression = 7; }, TWriter::kKeeps, 0, kJpegMargin,
     kJpegMeanMargin, kJpegMargin, "", TCoding::kTiffJpeg},
    {"tif-packbits", "tif", [](TIOParamsVals& p) { p.TiffCompression = 8; }, TWriter::kKeeps, 0, 1, 1, 1, ""},
    // CCITT codes take bilevel pages; others are written uncompressed.
    {"tif-mh", "tif", [](TIOParamsVals& p) { p.TiffCompression = 1; }, TWriter::kKeeps, 0, 1, 1, 1, ""},
    {"tif-g3", "tif", [](TIOParamsVals& p) { p.TiffCompression = 2; }, TWriter::kKeeps, 0, 1, 1, 1, ""},
    {"tif-g3-2d", "tif", [](TIOParamsVals& p) { p.TiffCompression = 3; }, TWriter::kKeeps, 0, 1, 1, 1, ""},
    {"tif-g4", "tif", [](TIOParamsVals& p) { p.TiffCompression = 4; }, TWriter::kKeeps, 0, 1, 1, 1, ""},
    // One bit asked for: CCITT's black and white (a transparent picture
    // goes out as colours with alpha).
    {"tif-g4-1bit", "tif",
     [](TIOParamsVals& p) { p.TiffCompression = 4, Ask(p, 1); }, TWriter::kNone, 0,
     kBilevelMargin, kBilevelMeanMargin, 0, "CCITT pages hold no alpha", TCoding::kBilevel},
    // 256 colours, dithered.
    {"gif", "gif", nullptr, TWriter::kOneBit, 128, kPaletteMargin, kPaletteMeanMargin, 0,
     "GIF's transparency is one bit", TCoding::kPalette},
    {"gif-interlaced", "gif", [](TIOParamsVals& p) { p.GifInterlaced = true; }, TWriter::kOneBit, 128,
     kPaletteMargin, kPaletteMeanMargin, 0, "GIF's transparency is one bit", TCoding::kPalette},
    {"tga", "tga", nullptr, TWriter::kKeeps, 0, 1, 1, 1, ""},
    {"tga-raw", "tga", [](TIOParamsVals& p) { p.TgaCompressed = false; }, TWriter::kKeeps, 0, 1, 1, 1, ""},
    {"tga-rle", "tga", [](TIOParamsVals& p) { p.TgaCompressed = true; }, TWriter::kKeeps, 0, 1, 1, 1, ""},
    {"pcx", "pcx", nullptr, TWriter::kNone, 0, 1, 1, 1, "PCX holds no alpha"},
    {"pcx-raw", "pcx", [](TIOParamsVals& p) { p.PcxCompressed = false; }, TWriter::kNone, 0, 1, 1, 1,
     "PCX holds no alpha"},
    {"dcx", "dcx", nullptr, TWriter::kNone, 0, 1, 1, 1, "DCX holds no alpha"},
    {"ppm", "ppm", nullptr, TWriter::kNone, 0, 1, 1, 1, "PNM holds no alpha"},
    {"pnm", "pnm", nullptr, TWriter::kNone, 0, 1, 1, 1, "PNM holds no alpha"},
    {"pnm-1bit", "pnm", [](TIOParamsVals& p) { Ask(p, 1); }, TWriter::kNone, 0,
     kBilevelMargin, kBilevelMeanMargin, 0, "PNM holds no alpha", TCoding::kBilevel},
    {"pam", "pam", nullptr, TWriter::kKeeps, 0, 1, 1, 1, ""},
    {"wbmp", "wbmp", nullptr, TWriter::kNone, 0, kBilevelMargin, kBilevelMeanMargin, 0,
     "WBMP holds no alpha", TCoding::kBilevel},
    {"jpg", "jpg", nullptr, TWriter::kNone, 0, kJpegMargin, kJpegMeanMargin, 0, "JPEG holds no alpha",
     TCoding::kJpeg},
    {"jpg-progressive", "jpg", [](TIOParamsVals& p) { p.JpegProgressive = true; }, TWriter::kNone, 0, kJpegMargin,
     kJpegMeanMargin, 0, "JPEG holds no alpha", TCoding::kJpeg},
    // CMYK JPEG: a CMYK document's inks, anything else by the formulas.
    {"jpg-cmyk", "jpg", [](TIOParamsVals& p) { p.JpegColorSpace = 3; }, TWriter::kNone, 0, kJpegMargin,
     kJpegMeanMargin, 0, "JPEG holds no alpha", TCoding::kJpeg},
    {"jp2", "jp2", nullptr, TWriter::kKeeps, 0, 1, 1, 1, ""},
    {"j2k", "j2k", nullptr, TWriter::kKeeps, 0, 1, 1, 1, ""},
    // Icons of the picture's own size: the default depth, 8 bits and 255
    // colours with a transparency mask, and 32 bits; then the default size
    // (64 x 64) and the smallest, a middle and the largest size at the
    // default depth: every source is reduced to some and enlarged to others.
    {"ico", "ico", nullptr, TWriter::kOneBit, 128, kPaletteMargin, kPaletteMeanMargin, 0,
     "an 8-bit icon's transparency is one bit", TCoding::kIcon8},
    {"ico-32", "ico", [](TIOParamsVals& p) { p.IcoBitCount[0] = 32; }, TWriter::kKeeps, 0, 1, 1, 1, ""},
    {"ico-64", "ico", nullptr, TWriter::kOneBit, 128, kPaletteMargin, kPaletteMeanMargin, 0,
     "an 8-bit icon's transparency is one bit", TCoding::kIcon8, -1},
    {"ico-16", "ico", nullptr, TWriter::kOneBit, 128, kPaletteMargin, kPaletteMeanMargin, 0,
     "an 8-bit icon's transparency is one bit", TCoding::kIcon8, 16},
    {"ico-48", "ico", nullptr, TWriter::kOneBit, 128, kPaletteMargin, kPaletteMeanMargin, 0,
     "an 8-bit icon's transparency is one bit", TCoding::kIcon8, 48},
    {"ico-256", "ico", nullptr, TWriter::kOneBit, 128, kPaletteMargin, kPaletteMeanMargin, 0,
     "an 8-bit icon's transparency is one bit", TCoding::kIcon8, 256},
    // A 1-bit icon: black and white by the middle grey, its mask one bit.
    {"ico-1", "ico", [](TIOParamsVals& p) { p.IcoBitCount[0] = 1; }, TWriter::kOneBit, 128, kBilevelMargin,
     kBilevelMeanMargin, 0, "a 1-bit icon's transparency is one bit", TCoding::kBilevel},
    // Grey and palettes of 4 and 2 bits asked for, in each writer that
    // offers them: the picture's own colours where they fit, else as many
    // as the bits hold.
    // Sixteen entries hold alpha beside the colours (PIL's palette keeps
    // its alpha whole): an icon's ramp over a gradient lands up to 56
    // levels off, its colours a third as far as PIL's.
    {"png-4", "png", [](TIOParamsVals& p) { Ask(p, 4); }, TWriter::kKeeps, 0,
     kPalette16Margin, kPalette16MeanMargin, kPalette4Margin, "", TCoding::kPalette16},
    {"png-2", "png", [](TIOParamsVals& p) { Ask(p, 2); }, TWriter::kKeeps, 0,
     kPalette4Margin, kPalette4MeanMargin, kPalette4Margin, "", TCoding::kPalette4},
    {"tif-4", "tif", [](TIOParamsVals& p) { Ask(p, 4); }, TWriter::kKeeps, 0,
     kPalette16Margin, kPalette16MeanMargin, kPalette16Margin, "", TCoding::kPalette16},
    {"tif-2", "tif", [](TIOParamsVals& p) { Ask(p, 2); }, TWriter::kKeeps, 0,
     kPalette4Margin, kPalette4MeanMargin, kPalette4Margin, "", TCoding::kPalette4},
    {"gif-4", "gif", [](TIOParamsVals& p) { Ask(p, 4); }, TWriter::kOneBit, 128,
     kPalette16Margin, kPalette16MeanMargin, 0, "GIF's transparency is one bit", TCoding::kPalette16},
    {"gif-2", "gif", [](TIOParamsVals& p) { Ask(p, 2); }, TWriter::kOneBit, 128,
     kPalette4Margin, kPalette4MeanMargin, 0, "GIF's transparency is one bit", TCoding::kPalette4},
    {"tga-4", "tga", [](TIOParamsVals& p) { Ask(p, 4); }, TWriter::kKeeps, 0,
     kPalette16Margin, kPalette16MeanMargin, kPalette16Margin, "", TCoding::kPalette16},
    {"pcx-4", "pcx", [](TIOParamsVals& p) { Ask(p, 4); }, TWriter::kNone, 0,
     kPalette16Margin, kPalette16MeanMargin, 0, "PCX holds no alpha", TCoding::kPalette16},
    {"dcx-4", "dcx", [](TIOParamsVals& p) { Ask(p, 4); }, TWriter::kNone, 0,
     kPalette16Margin, kPalette16MeanMargin, 0, "DCX holds no alpha", TCoding::kPalette16},
    // The merged picture keeps alpha as a fourth channel.
    {"psd", "psd", nullptr, TWriter::kKeeps, 0, 1, 1, 1, ""},
    // A page of the picture's size (see SaveEvery), in the default coding
    // (uncompressed and run-length colour, CCITT one bit), drawn by
    // Ghostscript a pixel a point.
    {"pdf", "pdf", nullptr, TWriter::kNone, 0, 1, 1, 1, "the PDF writer's pages hold no alpha"},
    {"ps", "ps", nullptr, TWriter::kNone, 0, 1, 1, 1, "PostScript pages hold no alpha"},
};

const TWriter kOpaque{"", "", nullptr, TWriter::kNone, 0, 0, 0, 0, ""};
const TWriter kTiffJpeg{"tif", "tif", nullptr, TWriter::kKeeps, 0, kJpegMargin, kJpegMeanMargin, kJpegMargin, "",
                        TCoding::kTiffJpeg};

const TWriter kTiffColours{"tif", "tif", nullptr, TWriter::kKeeps, 0, 1, 1, 1, ""};
const TWriter kCcittPage{"tif", "tif", nullptr, TWriter::kNone, 0, kBilevelMargin, kBilevelMeanMargin, 0,
                         "CCITT pages hold black and white", TCoding::kBilevel};

// The rule a saved file is judged by: an icon loaded from an icon file is
// saved at its depth (32 bits), a TIFF loaded with JPEG compression keeps
// it, and a transparent picture asked for as one bit in TIFF goes out as
// colours with alpha; a picture of other colours than black and white that
// went out as a CCITT page is judged as one bit.
const TWriter& RuleFor(const TWriter& writer, const std::string& source, uint8_t loadedCompression,
                       bool transparent, bool ccittPage) {
    static std::map<std::string, TWriter> deepIcons;
    const std::string label = writer.label;
    if (label == "tif-g4-1bit" && transparent) return kTiffColours;
    if (ccittPage) return kCcittPage;
    if (writer.coding == TCoding::kIcon8 && source.ends_with(".ico")) {
        auto [at, added] = deepIcons.try_emplace(label, writer);
        if (added) at->second = {writer.label, "ico", nullptr, TWriter::kKeeps, 0, 1, 1, 1, "", TCoding::kLossless,
                                 writer.side};
        return at->second;
    }
    if (label == "tif" && (loadedCompression == 6 || loadedCompression == 7)) return kTiffJpeg;
    return writer;
}

// A file's bytes in one read (the tests' reader takes them one by one).
std::vector<uint8_t> Slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The first directory's value of a TIFF tag (SHORT or LONG), 0 when absent.
uint32_t TiffTag(const std::vector<uint8_t>& b, uint16_t wanted) {
    if (b.size() < 8 || !((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M'))) return 0;
    const bool little = b[0] == 'I';
    auto get = [&](size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const uint32_t byte = at + size_t(i) < b.size() ? b[at + size_t(i)] : 0;
            v |= little ? byte << (8 * i) : byte << (8 * (bytes - 1 - i));
        }
        return v;
    };
    const size_t ifd = get(4, 4);
    const uint32_t entries = get(ifd, 2);
    for (uint32_t i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= b.size(); ++i) {
        const size_t e = ifd + 2 + 12 * i;
        if (get(e, 2) != wanted) continue;
        const bool shorts = get(e + 2, 2) == 3;
        const uint32_t count = get(e + 4, 4);
        // Values that do not fit the entry lie where it points; the first counts.
        const size_t at = count * (shorts ? 2 : 4) > 4 ? get(e + 8, 4) : e + 8;
        return get(at, shorts ? 2 : 4);
    }
    return 0;
}

// Whether a 4-bit run-length BMP holds an absolute run of an odd number
// of pixels: its last byte carries one pixel, and the run is padded to
// a whole word after it.
bool OddAbsoluteRuns(const std::vector<uint8_t>& b) {
    if (b.size() < 54 || b[14] < 40 || b[30] != 2) return false;
    size_t at = b[10] | b[11] << 8 | b[12] << 16 | size_t{b[13]} << 24;
    while (at + 1 < b.size()) {
        const uint8_t count = b[at], code = b[at + 1];
        at += 2;
        if (count != 0 || code == 0) continue;  // a run, or a line's end
        if (code == 1) break;                   // the picture's end
        if (code == 2) {                        // a jump
            at += 2;
            continue;
        }
        if (code % 2) return true;
        at += (code / 2 + 1) & ~size_t{1};
    }
    return false;
}

// Files a judge is known to read against the format's rules; that judge
// has no say on them. ImageMagick 6 takes Targa rows bottom up as top down,
// 1-bit PCX against its palette, the colours of JPEG-compressed TIFF pages
// with unassociated alpha as multiplied by it (its own files too), and the
// merged picture of PSDs with an alpha channel (its own and those saved
// here) as composed on white (they are not), so that it un-mattes colours
// nobody matted, and grey ones with alpha worse; PIL takes
// bitmap-mode PSD pixels inverted and the run-length merged data of PSDs
// with more channels than it keeps (CMYK or grey with alpha) from the wrong
// place (it skips the row counts of the channels it keeps alone), JPEG 2000 samples of fewer than 8 bits
// unscaled (one bit as 0 and 1) and those of more than 8 bits in several components as other values (in
// both forms), decodes every PCX as run-length coded (DCX pages too) and
// the pixels of 8-bit pages of one plane from byte 128 of the file, not of
// the page (a DCX page lies further on), the planes of a line of 1-bit
// planes as packed where the format pads each to an even count of bytes,
// takes 16-bit
// samples of planar-separate TIFF pages as 8-bit ones, and takes the
// fourth byte of 32-bit BMP pixels without bit fields for nothing (the
// format leaves it unused; writers put alpha there), and of an absolute
// run of an odd number of pixels in a 4-bit run-length BMP one byte too
// few (the last pixel's), so that what follows lands elsewhere. FFmpeg
// reads PCX here, and those BMPs, with ImageMagick. ImageMagick and FFmpeg
// widen BMP bit fields of 4 bits and an alpha field of one by a shift (15
// is 240, an opaque pixel 128) where the format scales them to the full
// range; PIL reads their alpha as opaque, or the file not at all.
bool NarrowBitFields(const std::vector<uint8_t>& b) {
    if (b.size() < 70 || b[14] < 56 || b[28] != 16 || b[30] != 3) return false;
    auto mask = [&b](size_t at) { return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8; };
    return std::popcount(mask(54)) == 4 || std::popcount(mask(66)) == 1;
}

bool ReadsAgainstRules(const std::string& judge, const fs::path& file) {
    std::vector<uint8_t> b = Slurp(file);
    std::string ext = file.extension().string();
    const bool dcx = ext == ".dcx";
    if (dcx && b.size() > 8) {  // a DCX's pages are PCX files: the first is read
        const size_t page = b[4] | b[5] << 8 | b[6] << 16 | size_t{b[7]} << 24;
        b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(page, b.size())));
        ext = ".pcx";
    }
    if (ext == ".bmp" && judge != ".gs" && NarrowBitFields(b)) return true;
    if (judge == ".ff") return (ext != ".pcx" || dcx) && !(ext == ".bmp" && OddAbsoluteRuns(b));
    if (b.size() < 66) return false;
    // Ghostscript draws pages alone; the others would call it for them, on
    // pages of other sizes.
    if (judge == ".gs") return ext != ".ps" && ext != ".pdf";
    if (ext == ".ps" || ext == ".pdf") return true;
    if (judge == ".im") {
        if (ext == ".tga") return (b[17] & 0x20) == 0;
        if (ext == ".pcx") return b[3] == 1 && b[65] == 1;
        if (ext == ".tif") return TiffTag(b, 259) == 7 && TiffTag(b, 338) == 2;
        if (ext == ".psd") {
            // Channels against those the colour mode needs: grey 1, RGB 3.
            const int channels = b[12] << 8 | b[13], mode = b[24] << 8 | b[25];
            return (mode == 1 && channels > 1) || (mode == 3 && channels > 3);
        }
        return false;
    }
    if (ext == ".psd") {
        if (b[24] == 0 && b[25] == 0) return true;
        // The merged data's compression follows three sections of a
        // length each; run-length rows are counted for every channel.
        auto be32 = [&b](size_t at) { return size_t{b[at]} << 24 | size_t{b[at + 1]} << 16 | size_t{b[at + 2]} << 8 | b[at + 3]; };
        size_t at = 26;
        for (int section = 0; section < 3 && at + 4 <= b.size(); ++section) at += 4 + be32(at);
        const int compression = at + 2 <= b.size() ? b[at] << 8 | b[at + 1] : -1;
        const int channels = b[12] << 8 | b[13], mode = b[25];
        const int taken = mode == 4 ? 4 : mode == 3 ? (channels == 4 ? 4 : 3) : mode == 9 ? 3 : 1;
        return compression == 1 && channels > taken;
    }
    if (ext == ".pcx") {
        // Planes of one bit whose lines are padded to an even count of bytes
        // are unpacked as if they were not.
        const int width = (b[8] | b[9] << 8) - (b[4] | b[5] << 8) + 1;
        const bool paddedPlanes = b[3] == 1 && b[65] > 1 && ((width + 7) / 8) % 2 == 1;
        return b[2] == 0 || (dcx && b[3] == 8 && b[65] == 1) || paddedPlanes;
    }
    if (ext == ".bmp") return (b[14] == 40 && b[28] == 32 && b[30] == 0) || OddAbsoluteRuns(b);
    if (ext == ".tif") return TiffTag(b, 284) == 2 && TiffTag(b, 258) == 16;
    if (ext == ".jp2") {
        const std::string bytes(b.begin(), b.end());
        const size_t ihdr = bytes.find("ihdr");
        if (ihdr == std::string::npos || ihdr + 14 >= b.size()) return false;
        const int bits = (b[ihdr + 14] & 0x7F) + 1, components = b[ihdr + 12] << 8 | b[ihdr + 13];
        return bits < 8 || (bits > 8 && components > 1);
    }
    if (ext == ".j2k" && b[2] == 0xFF && b[3] == 0x51) {  // the codestream's size marker
        const int bits = (b[42] & 0x7F) + 1, components = b[40] << 8 | b[41];
        return bits < 8 || (bits > 8 && components > 1);
    }
    return false;
}

// Whether a saved file stores inks, by its own header: a CMYK TIFF page,
// Photoshop document or JPEG frame of four components.
bool StoresInks(const fs::path& file) {
    const std::vector<uint8_t> b = Slurp(file);
    const std::string ext = file.extension().string();
    if (ext == ".tif") return TiffTag(b, 262) == 5;
    if (ext == ".psd") return b.size() > 26 && b[24] == 0 && b[25] == 4;
    if (ext != ".jpg" || b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    for (size_t at = 2; at + 9 < b.size() && b[at] == 0xFF;) {
        const uint8_t marker = b[at + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return b[at + 9] == 4;
        at += 2 + size_t(b[at + 2] << 8 | b[at + 3]);
    }
    return false;
}

// Refusals the format's rules call for: JPEG data hold at most four
// samples in the coder every reader uses, so CMYK with alpha takes another
// compression.
bool RefusedByDesign(const std::string& why) { return why.find("hold at most four samples") != std::string::npos; }

bool Misread(const std::string& judge, const fs::path& file) {
    static std::map<std::pair<std::string, fs::path>, bool> known;
    const auto [at, added] = known.try_emplace({judge, file}, false);
    if (added) at->second = ReadsAgainstRules(judge, file);
    return at->second;
}

// Sources whose alpha the default load leaves out: an option's doing.
const char* SourceAlphaDropped(const std::string& source) {
    return source.ends_with(".bmp") ? "BMP's alpha is read only when BmpAlphaChannel is set" : nullptr;
}

// Known open cases: pairs found wrong whose cause is not settled yet, each
// with what was measured. They show as "K" in the table with their
// measured difference; an entry that comes out right fails the test, so
// that it is dropped. Source (part of the row's name), writer, reason.
struct TKnownOpen {
    const char* source;
    const char* writer;
    const char* reason;
};
const std::vector<TKnownOpen> kKnownOpenCases = {
};

// Right; different by design (the target format cannot hold what went);
// left out by an option's setting (a column or row with the option set
// shows the format holding it); wrong; a known open case; refused.
enum TClass { kRight, kByDesign, kOption, kWrong, kKnownOpenClass, kRefused };
constexpr const char kClassLetters[] = "RDOWKX";

struct TOutcome {
    TClass cls = kRight;
    std::string detail;
};

// The reference of a source as a writer without alpha, or with one bit
// of it, must give it back; pixels that need not match are marked by
// alpha 0 in both.
TW_ROW_LOOP void Expect(const TWriter& writer, std::vector<uint8_t>& expected, std::vector<uint8_t>& got) {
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

// What changed between two pictures: how many pixels' colour (where both
// show) and alpha, by how much at most, and the mean colour difference.
struct TChanges {
    bool sameSize = false;
    int colourPixels = 0, colour = 0, alphaPixels = 0, alpha = 0;
    double colourMean = 0;

    std::string Words() const {
        if (!sameSize) return "a picture of another size";
        std::ostringstream out;
        out << "colour of " << colourPixels << " pixels off by up to " << colour << " (mean "
            << std::round(colourMean * 10) / 10 << "), alpha of " << alphaPixels << " off by up to " << alpha;
        return out.str();
    }
};

TW_ROW_LOOP TChanges Changes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    TChanges c;
    if (a.size() != b.size() || a.empty() || a.size() % 4) return c;
    c.sameSize = true;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        const int alpha = std::abs(a[i + 3] - b[i + 3]);
        c.alpha = std::max(c.alpha, alpha);
        c.alphaPixels += alpha != 0;
        if (a[i + 3] == 0 || b[i + 3] == 0) continue;
        int worst = 0;
        for (size_t k = 0; k < 3; ++k) {
            const int d = std::abs(a[i + k] - b[i + k]);
            worst = std::max(worst, d);
            sum += d;
        }
        n += 3;
        c.colour = std::max(c.colour, worst);
        c.colourPixels += worst != 0;
    }
    c.colourMean = n ? sum / static_cast<double>(n) : 0;
    return c;
}

// True when the rule changes some alpha of the picture: any below 255
// for a format without alpha, any between 0 and 255 for one of one bit.
bool Loses(const TWriter& rule, const std::vector<uint8_t>& rgba) {
    if (rule.alpha == TWriter::kKeeps) return false;
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255 && (rule.alpha == TWriter::kNone || rgba[i] != 0)) return true;
    return false;
}

bool IsCMYK(const std::string& source) {
    return source.find("CMYK") != std::string::npos || source.find("ColorSeparation") != std::string::npos;
}

bool IsJpegCoded(const std::string& source) {
    return source.ends_with(".jpg") || source.find("-jpeg.") != std::string::npos ||
           source.find("-JPEG.") != std::string::npos;
}

// The reader paths a source is loaded by: the defaults (CMYK by the
// formulas both judges use), CMYK by the default path (the press profile),
// NativePixelFormat (grey, palette, 16-bit and CMYK layouts kept; every
// source), and BmpAlphaChannel for BMP files.
enum TPath { kDefaults, kProfile, kNative, kBmpAlpha };
constexpr const char* kPathPrefix[] = {"", "profile-", "native-", "bmpalpha-"};

// What a picture went through between its load and its saves: nothing,
// or one of the edits a user makes, each of which may leave the picture in
// another form than the load's parameters describe: alpha added (a ramp
// over the left half, a level a column) and removed, reduced to 2 and 256
// colours, raised to 16-bit grey and 48-bit colour (and resampled, so that
// the samples use their 16 bits), turned CMYK, cropped to an odd size,
// flipped, negated, and a colour picture with its own alpha pasted in.
enum TEdit {
    kUnedited, kResampled, kRotated, kReduced16, kTurnedGrey, kPainted, kTurned24, kAlphaAdded, kAlphaRemoved,
    kReduced2, kReduced256, kRaised16, kRaised48, kTurnedCMYK, kCropped, kFlipped, kNegated, kPasted
};
constexpr const char* kEditPrefix[] = {"",          "resampled-", "rotated-",    "reduced16-", "grey-",   "painted-",
                                       "24bit-",    "alpha-",     "noalpha-",    "reduced2-",  "reduced256-",
                                       "raised16-", "raised48-",  "cmyk-",       "cropped-",   "flipped-",
                                       "negated-",  "pasted-"};
static_assert(std::size(kEditPrefix) == kPasted + 1);

// A picture's colours turned to their negatives, as the negative of a
// picture of any form: bytes inverted (bits, levels, words, inks), a
// palette's entries in place of its indexes.
void Negate(TIEBitmap& bitmap) {
    if (bitmap.GetPixelFormat() == ie8p) {
        for (int32_t i = 0; i < bitmap.GetPaletteLen(); ++i) {
            const TRGB c = bitmap.GetPaletteColor(i);
            bitmap.SetPaletteColor(i, TRGB{uint8_t(255 - c.b), uint8_t(255 - c.g), uint8_t(255 - c.r)});
        }
        return;
    }
    const int32_t bytes = (bitmap.GetWidth() * IEBitsPerPixel[bitmap.GetPixelFormat()] + 7) / 8;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) IEInvertBuffer(bitmap.GetScanline(y), bytes);
}

void Edit(TIEBitmap& bitmap, TEdit edit) {
    TVidurErProc proc;
    proc.AutoUndo = false;
    proc.SetAttachedIEBitmap(&bitmap);
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    switch (edit) {
        case kResampled: proc.Resample(w * 3 / 4, h * 3 / 4, rfTriangle); break;
        case kRotated: proc.Rotate(30, true, 1, clWhite); break;
        case kReduced16: proc.ConvertTo(16, false); break;
        case kTurnedGrey: proc.ConvertToGray(); break;
        case kPainted:
            // A red square over a quarter of the picture, as a brush paints
            // a picture of any form: in colour.
            bitmap.SetPixelFormat(ie24RGB);
            bitmap.FillRect(w / 4, h / 4, w / 2, h / 2, 0x0000FF);
            break;
        case kTurned24: bitmap.SetPixelFormat(ie24RGB); break;
        case kAlphaAdded: {
            TIEBitmap& alpha = *bitmap.GetAlphaChannel();
            for (int32_t y = 0; y < h; ++y) {
                uint8_t* row = alpha.GetScanline(y);
                for (int32_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(std::min(255, x * 510 / std::max(w - 1, 1)));
            }
            IEUpdateAlphaFullFlag(alpha);
            break;
        }
        case kAlphaRemoved: bitmap.RemoveAlphaChannel(false, clWhite); break;
        case kReduced2: proc.ConvertTo(2, false); break;
        case kReduced256: proc.ConvertTo(256, false); break;
        case kRaised16:
        case kRaised48:
            bitmap.SetPixelFormat(edit == kRaised16 ? ie16g : ieRGB48);
            proc.Resample(w * 5 / 6, h * 5 / 6, rfTriangle);
            break;
        case kTurnedCMYK: bitmap.SetPixelFormat(ieCMYK); break;
        case kCropped: proc.Crop(3, 5, w - 7, h - 4); break;
        case kFlipped: IEFlip(bitmap, 1); break;
        case kNegated: Negate(bitmap); break;
        case kPasted: {
            // A colour picture with an alpha ramp of its own, pasted in at
            // a third of the way: the picture takes colour where it lands.
            const int32_t pw = w / 2, ph = h / 2;
            TIEBitmap patch(pw, ph, ie24RGB);
            TIEBitmap& patchAlpha = *patch.GetAlphaChannel();
            for (int32_t y = 0; y < ph; ++y) {
                uint8_t* row = patch.GetScanline(y);
                for (int32_t x = 0; x < pw; ++x) {
                    row[3 * x] = uint8_t(x * 9), row[3 * x + 1] = uint8_t(200 - y * 5), row[3 * x + 2] = uint8_t(60 + x * y);
                    patchAlpha.GetScanline(y)[x] = uint8_t(255 - y * 7);
                }
            }
            IEUpdateAlphaFullFlag(patchAlpha);
            bitmap.SetPixelFormat(ie24RGB);
            patch.CopyRectTo(bitmap, 0, 0, w / 3, h / 3, pw, ph);
            patchAlpha.CopyRectTo(*bitmap.GetAlphaChannel(), 0, 0, w / 3, h / 3, pw, ph);
            IEUpdateAlphaFullFlag(*bitmap.GetAlphaChannel());
            break;
        }
        default: break;
    }
}

// A row of the table: a source as one reader path gave it.
struct TRow {
    std::string source;
    TPath path = kDefaults;
    std::string id;  // the row's name, and the start of its saved files' names
    uint8_t tiffCompression = 0, tiffPhotometric = 0, jpegColorSpace = 0;
    std::vector<uint8_t> loaded;  // the picture as loaded, R, G, B, A
    std::vector<uint16_t> loaded16;  // the same at 16 bits a sample, for a picture of 16
    int32_t width = 0, height = 0;
    bool bilevel = false;  // loaded as one bit: resized by the nearest pixel
    bool deep = false;         // loaded with 16 bits a sample
    bool transparent = false;  // some alpha below 255
    bool widened = false;      // the file's samples are not of 8 bits (or a divisor of 8)
    int shownColours = 0;      // colours of alpha 128 and above, up to 257
    bool hidden = false;       // pixels of alpha below 128
    TEdit edit = kUnedited;    // what the picture went through before its saves
    std::string held;          // what the picture held at its saves, in words
};

// Whether the writer in its option holds a CMYK document's inks: TIFF but
// for fewer bits asked for (one, a palette of 4 or 2) and PSD whatever
// their options, JPEG where CMYK is asked for (or the load left it so).
bool HoldsInks(const TWriter& writer, const TRow& row) {
    const std::string ext = writer.ext, label = writer.label;
    return (ext == "tif" && (writer.coding == TCoding::kLossless || writer.coding == TCoding::kTiffJpeg)) ||
           ext == "psd" ||
           (ext == "jpg" && (label == "jpg-cmyk" || row.jpegColorSpace == 3 || row.jpegColorSpace == 4));
}

std::string SavedName(const TRow& row, const TWriter& writer) {
    return "out/" + row.id + "." + writer.label + "." + writer.ext;
}

// Each tool's sources are one picture a mode (PIL) or type (ImageMagick)
// in every format: the PNG of the same one stands for a file no judge
// reads ("pil-1-rle.tga", "magick-TrueColorAlpha16.pam").
std::string Sibling(const std::string& source) {
    const size_t from = source.rfind("pil-", 0) == 0 ? 4 : source.rfind("magick-", 0) == 0 ? 7 : 0;
    if (from == 0) return {};
    const size_t end = source.find_first_of("-.", from);
    return end == std::string::npos ? std::string() : source.substr(0, end) + ".png";
}

// The loaded picture as R, G, B, A: layouts the comparison does not read
// itself (CMYK, Lab, floats, padded) go through the library's conversion.
std::vector<uint8_t> LoadedRGBA(TIEBitmap& bitmap) {
    switch (bitmap.GetPixelFormat()) {
        case ie1g: case ie8g: case ie16g: case ie8p: case ieRGB48: case ie24RGB: return OurRGBA(bitmap);
        default: break;
    }
    TIEBitmap copy;
    copy.Assign(bitmap);
    copy.ConvertToPixelFormat(ie24RGB);
    return OurRGBA(copy);
}

// A picture of 16 bits a sample as R, G, B, A words (alpha widened).
std::vector<uint16_t> LoadedRGBA16(TIEBitmap& bitmap) {
    const TIEPixelFormat format = bitmap.GetPixelFormat();
    std::vector<uint16_t> out;
    if (format != ie16g && format != ieRGB48) return out;
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        const uint8_t* alpha = bitmap.GetHasAlphaChannel() ? bitmap.GetAlphaChannel()->GetScanline(y) : nullptr;
        for (int32_t x = 0; x < w; ++x) {
            auto word = [&](int32_t i) { return static_cast<uint16_t>(row[2 * i] | row[2 * i + 1] << 8); };
            const uint16_t a = static_cast<uint16_t>((alpha ? alpha[x] : 255) * 257);
            if (format == ie16g) out.insert(out.end(), {word(x), word(x), word(x), a});
            else out.insert(out.end(), {word(3 * x), word(3 * x + 1), word(3 * x + 2), a});
        }
    }
    return out;
}

// One file's content stands for every saved file with the same bytes: the
// judges read it once (a source the native path loads as the default one
// does is written the same by most writers).
struct TSaved {
    std::map<std::string, std::string> representative;  // saved name: the first saved with its bytes
    std::map<std::pair<size_t, uint64_t>, std::string> byContent;
    std::vector<std::string> decode;                    // sources and representatives
    std::string references;                             // what PIL saves the same way: see kPilDecoder
    std::set<std::string> referenced;                   // the files references name
    std::map<std::string, double> seconds;              // each writer's time
    std::mutex mutex;                                   // the rows are saved side by side
};

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

const char* CodingName(TCoding coding) {
    switch (coding) {
        case TCoding::kJpeg: return "jpeg";
        case TCoding::kTiffJpeg: return "tiffjpeg";
        case TCoding::kPalette: return "palette";
        case TCoding::kPalette16: return "palette16";
        case TCoding::kPalette4: return "palette4";
        case TCoding::kIcon8: return "icon8";
        case TCoding::kBilevel: return "bilevel";
        default: return "lossless";
    }
}

// Whether a saved file is a CCITT-coded TIFF page of a picture not loaded
// as one bit.
bool CcittPage(const fs::path& file, const TRow& row) {
    if (row.bilevel || file.extension() != ".tif") return false;
    const uint32_t compression = TiffTag(Slurp(file), 259);
    return compression >= 2 && compression <= 4;
}

// The largest value of a PNM file's samples; 0 for other files.
int PnmMaxValue(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string kind;
    int width = 0, height = 0, maxValue = 0;
    if (!(in >> kind) || (kind != "P2" && kind != "P3" && kind != "P5" && kind != "P6")) return 0;
    in >> width >> height >> maxValue;
    return maxValue;
}

// Loads the row's source once and saves it in every writer and option,
// each time from a copy of the picture and of the parameters the load gave.
void SaveEvery(const fs::path& folder, TRow& row, std::map<std::pair<std::string, std::string>, std::string>& refused,
               TSaved& saved) {
    TVidurErIO loaded;
    loaded.ImageParams.NativePixelFormat = row.path == kNative;
    loaded.ImageParams.BmpAlphaChannel = row.path == kBmpAlpha;
    loaded.LoadFromFile((folder / row.source).string());
    if (!loaded.AbortFlag) Edit(*loaded.Bitmap(), row.edit);
    row.tiffCompression = loaded.ImageParams.TiffCompression;
    row.tiffPhotometric = loaded.ImageParams.TiffPhotometric;
    row.jpegColorSpace = loaded.ImageParams.JpegColorSpace;
    if (!loaded.AbortFlag) row.loaded = LoadedRGBA(*loaded.Bitmap()), row.loaded16 = LoadedRGBA16(*loaded.Bitmap());
    row.width = loaded.Bitmap()->GetWidth(), row.height = loaded.Bitmap()->GetHeight();
    row.bilevel = loaded.Bitmap()->GetPixelFormat() == ie1g;
    row.deep = loaded.Bitmap()->GetPixelFormat() == ie16g || loaded.Bitmap()->GetPixelFormat() == ieRGB48;
    const int32_t bits = loaded.ImageParams.BitsPerSample;
    const int maxValue = PnmMaxValue(folder / row.source);
    row.widened = bits > 8 || (bits > 1 && 255 % ((1 << bits) - 1) != 0) || row.tiffPhotometric == 3 ||
                  (maxValue > 0 && 255 % maxValue != 0);
    std::set<uint32_t> shown;
    for (size_t i = 0; i + 3 < row.loaded.size(); i += 4) {
        const uint8_t* p = &row.loaded[i];
        row.transparent = row.transparent || p[3] != 255;
        row.hidden = row.hidden || p[3] < 128;
        if (p[3] >= 128 && shown.size() <= 256) shown.insert(uint32_t{p[0]} << 16 | p[1] << 8 | p[2]);
    }
    row.shownColours = static_cast<int>(shown.size());
    row.held = std::string(IEPixelFormatName(loaded.Bitmap()->GetPixelFormat())) + " " + std::to_string(row.width) +
               "x" + std::to_string(row.height) + ", " + (row.shownColours > 256 ? "over 256" : std::to_string(row.shownColours)) +
               " colours" + (row.transparent ? ", alpha" : "") + "; loaded as " +
               std::to_string(loaded.ImageParams.LoadedBitsPerSample) + " bits x " +
               std::to_string(loaded.ImageParams.LoadedSamplesPerPixel);
    for (const TWriter& writer : kWriters) {
        if (loaded.AbortFlag) {
            const std::lock_guard<std::mutex> hold(saved.mutex);
            refused[{row.id, writer.label}] = "load: " + loaded.LastError();
            continue;
        }
        TVidurErIO io;
        io.Bitmap()->Assign(*loaded.Bitmap());
        io.ImageParams.Assign(loaded.ImageParams);
        if (writer.options) writer.options(io.ImageParams);
        if (writer.ext == std::string("ico")) {
            // One icon: of the picture's own size, of the writer's default
            // size, or of the column's.
            auto& sizes = io.ImageParams.IcoSizes;
            for (auto& size : sizes) size[0] = size[1] = 0;
            const int32_t side = writer.side < 0 ? 64 : writer.side;
            sizes[0][0] = side ? side : io.Bitmap()->GetWidth(), sizes[0][1] = side ? side : io.Bitmap()->GetHeight();
        }
        // A page of the picture's size in points: drawn at 72 dots an inch,
        // a pixel of the page is one of the picture.
        if (writer.ext == std::string("pdf"))
            io.ImageParams.PdfPaperWidth = io.Bitmap()->GetWidth(), io.ImageParams.PdfPaperHeight = io.Bitmap()->GetHeight();
        if (writer.ext == std::string("ps"))
            io.ImageParams.PsPaperWidth = io.Bitmap()->GetWidth(), io.ImageParams.PsPaperHeight = io.Bitmap()->GetHeight();
        const std::string name = SavedName(row, writer);
        const auto start = std::chrono::steady_clock::now();
        try {
            io.SaveToFile((folder / name).string());
        } catch (const std::exception&) {
            // Refused: the flag and the message say so.
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::vector<uint8_t> bytes = io.AbortFlag ? std::vector<uint8_t>() : Slurp(folder / name);
        const std::lock_guard<std::mutex> hold(saved.mutex);
        saved.seconds[writer.label] += seconds;
        if (io.AbortFlag) {
            refused[{row.id, writer.label}] = "save: " + io.LastError();
            continue;
        }
        const auto [at, added] = saved.byContent.try_emplace({bytes.size(), Fnv1a(bytes)}, name);
        const std::string& file = at->second;
        saved.representative[name] = file;
        if (added) saved.decode.push_back(file);
        else fs::remove(folder / name);
        // What PIL makes of the same picture: at the saved file's size, and
        // coded the same way where the writer loses colour (once a file).
        const TWriter& rule =
            RuleFor(writer, row.source, row.tiffCompression, row.transparent, CcittPage(folder / file, row));
        TIEBitmap& b = *loaded.Bitmap();
        const int32_t w = b.GetWidth(), h = b.GetHeight();
        const int32_t side = writer.ext != std::string("ico") ? 0 : writer.side < 0 ? 64 : writer.side;
        const bool resized = side != 0 && (w != side || h != side);
        if ((rule.coding == TCoding::kLossless && !resized) || !saved.referenced.insert(file).second) continue;
        WriteBytes(folder / (file + ".loaded"), row.loaded.data(), row.loaded.size());
        saved.references += file + "\t" + std::to_string(w) + "\t" + std::to_string(h) + "\t" +
                            std::to_string(resized ? side : w) + "\t" + std::to_string(resized ? side : h) + "\t" +
                            CodingName(rule.coding) + "\t" + row.source + "\t" +
                            (row.bilevel ? "nearest" : "bilinear") + "\n";
    }
}

// The depth a saved file holds: bits of a sample (0 where the format is
// not read here), samples a pixel, and a GIF's table entries.
struct TFileDepth {
    int bits = 0, samples = 0, entries = 0;
};

TFileDepth FileDepth(const fs::path& file) {
    const std::vector<uint8_t> b = Slurp(file);
    const std::string ext = file.extension().string();
    TFileDepth d;
    if (b.size() < 32) return d;
    const std::string text(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(b.size(), 512)));
    if (ext == ".png" && text.compare(12, 4, "IHDR") == 0) {
        static const int kSamples[] = {1, 0, 3, 1, 2, 0, 4};
        d.bits = b[24], d.samples = b[25] <= 6 ? kSamples[b[25]] : 0;
    } else if (ext == ".tif") {
        d.bits = static_cast<int>(TiffTag(b, 258)), d.samples = std::max<int>(1, static_cast<int>(TiffTag(b, 277)));
    } else if (ext == ".psd") {
        d.samples = b[12] << 8 | b[13], d.bits = b[22] << 8 | b[23];
    } else if (ext == ".pam" || ext == ".ppm" || ext == ".pnm") {
        std::istringstream header(text);
        std::string kind, word;
        header >> kind;
        if (kind == "P7") {
            for (int value = 0; header >> word && word != "ENDHDR";) {
                if (word == "MAXVAL" && header >> value) d.bits = value > 255 ? 16 : value > 1 ? 8 : 1;
                if (word == "DEPTH" && header >> value) d.samples = value;
            }
        } else if (kind == "P5" || kind == "P6") {
            int width = 0, height = 0, maxValue = 0;
            header >> width >> height >> maxValue;
            d.bits = maxValue > 255 ? 16 : 8, d.samples = kind == "P5" ? 1 : 3;
        } else if (kind == "P4") {
            d.bits = 1, d.samples = 1;
        }
    } else if (ext == ".jp2") {
        const size_t ihdr = text.find("ihdr");
        if (ihdr != std::string::npos && ihdr + 14 < b.size())
            d.samples = b[ihdr + 12] << 8 | b[ihdr + 13], d.bits = (b[ihdr + 14] & 0x7F) + 1;
    } else if (ext == ".j2k" && b[2] == 0xFF && b[3] == 0x51) {
        d.samples = b[40] << 8 | b[41], d.bits = (b[42] & 0x7F) + 1;
    } else if (ext == ".gif" && (b[10] & 0x80)) {
        d.entries = 2 << (b[10] & 7);
    } else if (ext == ".bmp" && b[0] == 'B' && b[1] == 'M') {
        const int count = b[28] | b[29] << 8;
        d.bits = count <= 8 ? count : 8, d.samples = count <= 8 ? 1 : count / 8;
    } else if (ext == ".tga") {
        const int type = b[2] & 7;
        d.bits = type == 2 ? 8 : b[16], d.samples = type == 2 ? b[16] / 8 : 1;
    } else if (ext == ".pcx" || ext == ".dcx") {
        size_t at = 0;
        if (ext == ".dcx") at = size_t(b[4]) | size_t(b[5]) << 8 | size_t(b[6]) << 16 | size_t(b[7]) << 24;
        // Planes of fewer than 8 bits in all are the indexes of the header's
        // 16-entry palette, not colour samples.
        if (at + 66 < b.size()) {
            if (b[at + 3] * b[at + 65] <= 4) d.entries = 1 << (b[at + 3] * b[at + 65]);
            else d.bits = b[at + 3], d.samples = b[at + 65];
        }
    } else if (ext == ".ico") {
        d.bits = b[6 + 6] | b[6 + 7] << 8, d.samples = 1;
    } else if (ext == ".wbmp") {
        d.bits = 1, d.samples = 1;
    }
    return d;
}

// A saved file's form and size in words: "4 bits x 1, 1,234 bytes".
std::string FileForm(const fs::path& file) {
    const TFileDepth d = FileDepth(file);
    std::ostringstream words;
    if (d.entries) words << d.entries << " entries";
    else if (d.bits) words << d.bits << " bits x " << d.samples;
    else words << "form not read here";
    std::error_code error;
    words << ", " << fs::file_size(file, error) << " bytes";
    return words.str();
}

// Writers of formats that hold 16-bit samples, in the options that keep
// them.
bool HoldsSixteenBits(const TWriter& writer) {
    static const std::set<std::string> kFormats = {"png", "tif", "psd", "pam", "ppm", "pnm", "jp2", "j2k"};
    const std::string label = writer.label;
    return kFormats.count(writer.ext) && label != "pnm-1bit";
}

// What a saved file's depth loses of the picture the writer held, in
// words; empty where it holds it: colour samples of fewer than 8 bits, 8
// bits of a 16-bit picture where the format and option hold 16, a GIF
// table of fewer entries than the colours that show (and transparency).
std::string DepthLost(const fs::path& file, const TWriter& writer, const TWriter& rule, const TRow& row) {
    const TFileDepth d = FileDepth(file);
    std::ostringstream lost;
    if (d.samples >= 3 && d.bits != 0 && d.bits < 8) {
        lost << "colour samples of " << d.bits << " bits";
    } else if (row.deep && rule.coding == TCoding::kLossless && HoldsSixteenBits(writer) && d.bits != 0 && d.bits < 16) {
        lost << d.bits << "-bit samples of a 16-bit picture";
    } else if (d.entries) {
        const int asked = rule.coding == TCoding::kPalette16 ? 16 : rule.coding == TCoding::kPalette4 ? 4 : 256;
        const int needed = std::min(row.shownColours + (row.hidden ? 1 : 0), asked);
        if (d.entries < needed)
            lost << "a table of " << d.entries << " entries for " << row.shownColours << " colours"
                 << (row.hidden ? " and transparency" : "");
    }
    return lost.str();
}

// What a file of 16-bit samples loses of a picture of 16 bits, read by
// ImageMagick at 16 bits (<file>.im16), in words; empty where it holds
// every word. Colours count where they show (wholly, where the format
// holds no alpha).
std::string SixteenBitsLost(const fs::path& file, const TWriter& rule, const TRow& row) {
    if (row.loaded16.empty() || rule.coding != TCoding::kLossless || Misread(".im", file)) return {};
    const std::vector<uint8_t> bytes = Slurp(file.string() + ".im16");
    if (bytes.empty()) return {};
    if (bytes.size() != row.loaded16.size() * 2) return "ImageMagick at 16 bits: a picture of another size";
    int colour = 0, alpha = 0;
    for (size_t i = 0; i < row.loaded16.size(); i += 4) {
        auto got = [&bytes](size_t k) { return bytes[2 * k] | bytes[2 * k + 1] << 8; };
        const int a = row.loaded16[i + 3];
        if (rule.alpha == TWriter::kKeeps) alpha = std::max(alpha, std::abs(got(i + 3) - a));
        if (a == 0 || (rule.alpha != TWriter::kKeeps && a != 65535)) continue;
        for (size_t c = 0; c < 3; ++c) colour = std::max(colour, std::abs(got(i + c) - row.loaded16[i + c]));
    }
    if (colour == 0 && alpha == 0) return {};
    return "ImageMagick at 16 bits: colour off by up to " + std::to_string(colour) + "/65535, alpha by " +
           std::to_string(alpha) + "/65535";
}

// How far a resampled picture strays from what its source holds around
// each pixel: a resampler may put any blend of the source pixels under its
// window there, and nothing else. Colours count where the source shows
// some, by what shows of them (weighted by the pixel's alpha: a blend at a
// transparent edge takes colour from pixels nobody sees); alpha as the
// rule keeps it.
struct TOutside {
    int pixels = 0, most = 0;
};

TW_ROW_LOOP TOutside Outside(const std::vector<uint8_t>& got, int32_t side, const std::vector<uint8_t>& source, int32_t width,
                 int32_t height, const TWriter& rule, int margin) {
    TOutside o;
    if (got.size() != size_t(side) * size_t(side) * 4 || source.size() != size_t(width) * size_t(height) * 4) {
        o.pixels = side * side;
        return o;
    }
    // Enlarging blends the two nearest source pixels each way; reducing,
    // those a source step around.
    const double sx = double(width) / side, sy = double(height) / side;
    const double rx = sx > 1 ? sx : 0.5, ry = sy > 1 ? sy : 0.5;
    for (int32_t y = 0; y < side; ++y) {
        const double cy = (y + 0.5) * sy - 0.5;
        const int32_t y0 = std::max(0, int32_t(std::floor(cy - ry))), y1 = std::min(height - 1, int32_t(std::ceil(cy + ry)));
        for (int32_t x = 0; x < side; ++x) {
            const double cx = (x + 0.5) * sx - 0.5;
            const int32_t x0 = std::max(0, int32_t(std::floor(cx - rx))), x1 = std::min(width - 1, int32_t(std::ceil(cx + rx)));
            int lo[4] = {255, 255, 255, 255}, hi[4] = {0, 0, 0, 0};
            bool shows = false;
            for (int32_t v = y0; v <= y1; ++v)
                for (int32_t u = x0; u <= x1; ++u) {
                    const uint8_t* p = &source[(size_t(v) * size_t(width) + size_t(u)) * 4];
                    lo[3] = std::min<int>(lo[3], p[3]), hi[3] = std::max<int>(hi[3], p[3]);
                    if (p[3] == 0) continue;
                    shows = true;
                    for (int c = 0; c < 3; ++c) lo[c] = std::min<int>(lo[c], p[c]), hi[c] = std::max<int>(hi[c], p[c]);
                }
            const uint8_t* g = &got[(size_t(y) * size_t(side) + size_t(x)) * 4];
            // Plain maxima: a list of them went through a call a pixel.
            int excess = 0;
            if (rule.alpha == TWriter::kKeeps) excess = std::max(excess, std::max(lo[3] - g[3], g[3] - hi[3]));
            else if ((g[3] == 255 && hi[3] < rule.threshold) || (g[3] == 0 && lo[3] >= rule.threshold)) excess = 255;
            if (g[3] != 0 && shows)
                for (int c = 0; c < 3; ++c)
                    excess = std::max(excess, (std::max(lo[c] - g[c], g[c] - hi[c]) * g[3] + 127) / 255);
            if (excess > margin) ++o.pixels, o.most = std::max(o.most, excess);
        }
    }
    return o;
}

// Colours multiplied by their alpha: what shows of them.
TW_ROW_LOOP std::vector<uint8_t> Premultiplied(std::vector<uint8_t> rgba) {
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        for (size_t c = 0; c < 3; ++c) rgba[i + c] = static_cast<uint8_t>((rgba[i + c] * rgba[i + 3] + 127) / 255);
    return rgba;
}

// A binary PPM (Ghostscript's drawing) as R, G, B, A; empty when it is
// not one of 8-bit samples.
std::vector<uint8_t> PpmRGBA(const std::vector<uint8_t>& ppm) {
    if (ppm.size() < 2 || ppm[0] != 'P' || ppm[1] != '6') return {};
    size_t at = 2;
    size_t fields[3] = {};
    for (size_t& field : fields) {
        while (at < ppm.size() && (std::isspace(ppm[at]) || ppm[at] == '#')) {
            if (ppm[at] == '#')
                while (at < ppm.size() && ppm[at] != '\n') ++at;
            else
                ++at;
        }
        while (at < ppm.size() && std::isdigit(ppm[at]) && field < 100000) field = field * 10 + (ppm[at++] - '0');
    }
    ++at;  // the one blank after the header
    const size_t pixels = fields[0] * fields[1];
    if (fields[2] != 255 || ppm.size() < at + 3 * pixels) return {};
    std::vector<uint8_t> rgba(4 * pixels, 255);
    for (size_t i = 0; i < pixels; ++i) std::memcpy(&rgba[4 * i], &ppm[at + 3 * i], 3);
    return rgba;
}

// A judge's reading of a file, or of what stands for it.
std::vector<uint8_t> Reading(const fs::path& folder, const std::string& name, const std::string& judge) {
    if (judge == ".gs") return PpmRGBA(Slurp(folder / (name + judge)));
    return Slurp(folder / (name + judge));
}

// How far two pictures' inks (C, M, Y, K) are apart: the largest and the
// mean difference.
struct TInkChanges {
    bool sameSize = false;
    int most = 0;
    double mean = 0;
};

TInkChanges InkChanges(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    TInkChanges c;
    if (a.size() != b.size() || a.empty()) return c;
    c.sameSize = true;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(a[i] - b[i]);
        c.most = std::max(c.most, d);
        sum += d;
    }
    c.mean = sum / static_cast<double>(a.size());
    return c;
}

}  // namespace

// One part of the matrix: the sources a PIL script and a shell script make
// (either may be empty), through every writer and reader path, the table in
// build/*/artifacts/writer-matrix-<part>.txt. The parts are tests of their
// own, so that ctest runs them side by side.
void RunMatrix(const std::string& part, const char* pilSources, const char* shellSources, size_t leastSources,
               bool edited = false) {
    const fs::path folder = FixtureFolder("writer_matrix/" + part + "-" + std::to_string(::getpid()));
    const std::string cd = "cd " + ShellQuoted(folder) + " && ";
    WriteBytes(folder / "sources.py", pilSources, std::strlen(pilSources));
    WriteBytes(folder / "sources.sh", shellSources, std::strlen(shellSources));
    WriteBytes(folder / "decode.py", kPilDecoder, std::strlen(kPilDecoder));
    WriteBytes(folder / "judge.sh", kMagickJudge, std::strlen(kMagickJudge));
    WriteBytes(folder / "ffmpeg.sh", kFfmpegJudge, std::strlen(kFfmpegJudge));
    // Where the time goes, in the table's footer.
    std::ostringstream phases;
    auto lap = [&phases, last = std::chrono::steady_clock::now()](const char* phase) mutable {
        const auto now = std::chrono::steady_clock::now();
        phases << phase << " " << std::chrono::duration_cast<std::chrono::seconds>(now - last).count() << " s; ";
        last = now;
    };
    RunChecked(cd + "(/usr/bin/python3 sources.py & bash -e sources.sh; wait)");
    lap("sources");

    std::vector<std::string> sources;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("pil-", 0) == 0 || name.rfind("magick-", 0) == 0 || name.rfind("gifsicle-", 0) == 0)
            sources.push_back(name);
    }
    std::sort(sources.begin(), sources.end());
    ASSERT_GE(sources.size(), leastSources);

    // Every source by the defaults, with CMYK by the formulas both judges
    // use, and natively; then the other reader paths. The default path's
    // CMYK saves are judged by the inks a CMYK TIFF or JPEG keeps and, in
    // other formats, against the picture the load gave.
    std::vector<TRow> rows;
    auto add = [&rows](const std::string& source, TPath path, TEdit edit = kUnedited) {
        TRow row;
        row.source = source, row.path = path, row.edit = edit;
        row.id = kEditPrefix[edit] + (kPathPrefix[path] + source);
        rows.push_back(row);
    };
    // Edited: each source on both load paths, each edit before the saves.
    for (const std::string& source : sources) {
        if (edited) {
            for (TPath path : {kDefaults, kNative})
                for (int edit = kResampled; edit <= kPasted; ++edit) add(source, path, TEdit(edit));
            continue;
        }
        add(source, kDefaults);
    }
    for (const std::string& source : edited ? std::vector<std::string>() : sources) {
        add(source, kNative);
        if (source.ends_with(".bmp")) add(source, kBmpAlpha);
        if (IsCMYK(source)) add(source, kProfile);
    }
    std::map<std::pair<std::string, std::string>, std::string> refused;
    TSaved saved;
    saved.decode = sources;
    for (const std::string& source : sources)
        if (const std::string sibling = Sibling(source); !sibling.empty()) saved.decode.push_back(sibling);
    fs::create_directories(folder / "out");
    // The rows side by side, a few threads taking the next row each.
    auto saveRows = [&](bool profile) {
        std::atomic<size_t> next{0};
        std::vector<std::thread> threads;
        const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        for (unsigned t = 0; t < count; ++t)
            threads.emplace_back([&] {
                for (size_t i; (i = next++) < rows.size();)
                    if ((rows[i].path == kProfile) == profile) SaveEvery(folder, rows[i], refused, saved);
            });
        for (std::thread& thread : threads) thread.join();
    };
    {
        TCMYKFormulas formulas;
        saveRows(false);
    }
    saveRows(true);
    lap("saves");
    std::vector<std::string>& decode = saved.decode;
    std::sort(decode.begin(), decode.end());
    decode.erase(std::unique(decode.begin(), decode.end()), decode.end());

    // ImageMagick's inks of the CMYK sources first: PIL's JPEG of the inks
    // of a source it does not read starts from them.
    std::string cmykSources;
    for (const std::string& source : sources)
        if (IsCMYK(source)) cmykSources += source + "\n";
    WriteBytes(folder / "source-inks.list", cmykSources.data(), cmykSources.size());
    RunChecked(cd + "xargs -r -P 4 -n 32 bash judge.sh cmyk .iminks < source-inks.list");

    // The judges at once: PIL in one process (its own saving of the same
    // pictures after), ImageMagick four at a time, FFmpeg for the files it
    // has a say on (PCX, and the BMPs PIL misreads),
    // Ghostscript for PostScript and PDF (a batch for each page size); then
    // ImageMagick's inks of every file PIL found CMYK.
    std::string list;
    std::map<std::pair<int32_t, int32_t>, std::string> pages;
    for (const TRow& row : rows)
        for (const TWriter& writer : kWriters)
            if (writer.ext == std::string("pdf") || writer.ext == std::string("ps"))
                if (auto at = saved.representative.find(SavedName(row, writer)); at != saved.representative.end())
                    pages[{row.width, row.height}] += at->second + "\n";
    std::string ffmpegList;
    for (const std::string& name : decode) {
        if (!name.ends_with(".ps") && !name.ends_with(".pdf")) list += name + "\n";
        if (!Misread(".ff", folder / name)) ffmpegList += name + "\n";
    }
    WriteBytes(folder / "decode.list", list.data(), list.size());
    WriteBytes(folder / "ffmpeg.list", ffmpegList.data(), ffmpegList.size());
    WriteBytes(folder / "references.list", saved.references.data(), saved.references.size());
    WriteBytes(folder / "gs.sh", kGhostscriptJudge, std::strlen(kGhostscriptJudge));
    std::string drawPages;
    for (auto& [size, names] : pages) {
        // Files of the same bytes stand for each other: each drawn once.
        const std::string listName = "gs-" + std::to_string(size.first) + "x" + std::to_string(size.second) + ".list";
        std::istringstream in(names);
        std::set<std::string> unique;
        std::string uniqueList;
        for (std::string name; std::getline(in, name);)
            if (unique.insert(name).second) uniqueList += name + "\n";
        WriteBytes(folder / listName, uniqueList.data(), uniqueList.size());
        drawPages += "xargs -P 4 -n 48 bash gs.sh " + std::to_string(size.first) + " " + std::to_string(size.second) +
                     " < " + listName + "; ";
    }
    const std::string judges = std::string(kJudgesAtOnce) + "timed Ghostscript sh -c '" + drawPages + "true' &\nwait\n";
    WriteBytes(folder / "judges.sh", judges.data(), judges.size());
    RunChecked(cd + "bash judges.sh");
    lap("judges");
    std::string inks;
    for (const std::string& name : decode)
        if ((fs::exists(folder / (name + ".pilinks")) || StoresInks(folder / name)) &&
            !fs::exists(folder / (name + ".iminks")))
            inks += name + "\n";
    WriteBytes(folder / "inks.list", inks.data(), inks.size());
    RunChecked(cd + "xargs -r -P 4 -n 32 bash judge.sh cmyk .iminks < inks.list");
    // ImageMagick judges a saved PSD whose merged picture it misreads by
    // its layer, which holds the same picture.
    std::string layers;
    for (const std::string& name : decode)
        if (name.rfind("out/", 0) == 0 && name.ends_with(".psd") && Misread(".im", folder / name)) layers += name + "\n";
    WriteBytes(folder / "layers.list", layers.data(), layers.size());
    RunChecked(cd + "FRAME=1 xargs -r -P 4 -n 32 bash judge.sh rgba .imlayer < layers.list");
    // Files of 16-bit samples of a picture of 16 bits: ImageMagick reads
    // them at 16 bits too (the other judges at 8).
    std::set<std::string> deepFiles;
    for (const TRow& row : rows)
        if (!row.loaded16.empty())
            for (const TWriter& writer : kWriters)
                if (auto at = saved.representative.find(SavedName(row, writer));
                    at != saved.representative.end() && HoldsSixteenBits(writer) && FileDepth(folder / at->second).bits == 16)
                    deepFiles.insert(at->second);
    std::string deepList;
    for (const std::string& name : deepFiles) deepList += name + "\n";
    WriteBytes(folder / "deep.list", deepList.data(), deepList.size());
    RunChecked(cd + "DEPTH=16 xargs -r -P 4 -n 32 bash judge.sh rgba .im16 < deep.list");
    lap("inks, layers and 16 bits");

    static const char* const kJudges[] = {".im", ".pil", ".ff", ".gs"};
    auto judgeName = [](const std::string& judge) {
        return judge == ".im" ? "ImageMagick" : judge == ".pil" ? "PIL" : judge == ".gs" ? "Ghostscript" : "FFmpeg";
    };
    // A source as a judge reads it: this judge's reading, else another's
    // where this one misreads or cannot read it, else its sibling's.
    auto firstReading = [&](const std::string& source, const std::string& judge) {
        for (const std::string& file : {source, Sibling(source)}) {
            if (file.empty()) continue;
            if (!Misread(judge, folder / file))
                if (std::vector<uint8_t> v = Reading(folder, file, judge); !v.empty()) return v;
            for (const char* other : kJudges)
                if (!Misread(other, folder / file))
                    if (std::vector<uint8_t> v = Reading(folder, file, other); !v.empty()) return v;
        }
        return std::vector<uint8_t>();
    };
    // Each writer's file of a row is judged against it: read once.
    std::map<std::pair<std::string, std::string>, std::vector<uint8_t>> sourceReadings;
    auto sourceReading = [&](const std::string& source, const std::string& judge) -> const std::vector<uint8_t>& {
        const auto [at, added] = sourceReadings.try_emplace({source, judge});
        if (added) at->second = firstReading(source, judge);
        return at->second;
    };

    std::map<std::pair<std::string, std::string>, TOutcome> outcomes;
    std::set<std::pair<std::string, std::string>> knownUsed;
    for (const TRow& row : rows) {
        const std::string& source = row.source;
        for (const TWriter& writer : kWriters) {
            TOutcome& outcome = outcomes[{row.id, writer.label}];
            if (auto r = refused.find({row.id, writer.label}); r != refused.end()) {
                outcome = {RefusedByDesign(r->second) ? kByDesign : kRefused, r->second};
            } else {
                const std::string& file = saved.representative[SavedName(row, writer)];
                int judged = 0;
                const char* design = nullptr;
                bool byOption = false;
                std::string changed;
                // Alpha an edit gave is the picture's, whatever the source's reader left out.
                const bool alphaGiven = row.edit == kAlphaAdded || row.edit == kPasted;
                const char* sourceDrops = row.path == kBmpAlpha || alphaGiven ? nullptr : SourceAlphaDropped(source);
                // A JPEG is decoded here by the accurate transform or the
                // fast one (the default), a few levels from the judges';
                // CMYK comes back through the formulas both ways.
                // A source of samples of other than 8 bits (16, 12, 5 or
                // 4 bits, a TIFF palette's 16-bit entries) is brought to
                // 8 by each judge its own way, a level apart.
                const int slack = (IsJpegCoded(source)                                               ? 4
                                   : (IsCMYK(source) && row.path != kProfile) || row.edit == kTurnedCMYK ? 2
                                                                                                         : 0) +
                                  (row.widened ? 1 : 0);
                const TWriter& rule =
                    RuleFor(writer, source, row.tiffCompression, row.transparent, CcittPage(folder / file, row));
                const TWriter& shown = sourceDrops ? kOpaque : rule;
                // A picture saved at another size is judged against PIL's
                // resampling of the loaded picture; a lossy one by what PIL
                // loses saving the same picture the same way.
                const std::vector<uint8_t> sized = Slurp(folder / (file + ".sized"));
                TChanges lost;  // what PIL's own saving lost
                bool haveLost = rule.coding == TCoding::kLossless;
                if (!haveLost) {
                    std::vector<uint8_t> reference = Slurp(folder / (file + ".ref"));
                    std::vector<uint8_t> base = sized.empty() ? row.loaded : sized;
                    if (!reference.empty()) {
                        Expect(shown, base, reference);
                        lost = Changes(reference, base);
                        haveLost = lost.sameSize;
                        if (rule.alpha != TWriter::kKeeps) lost.alpha = lost.alphaPixels = 0;  // the rule's own
                    }
                }
                // Where PIL loses nothing, neither may the writer: not a
                // level.
                const bool exact = rule.coding == TCoding::kLossless || (lost.colour == 0 && lost.alpha == 0);
                const int colourMax = exact ? 0 : lost.colour + rule.colourMax;
                const double colourMean = exact ? (slack > 1 ? 1 : 0) : lost.colourMean + rule.colourMean;
                const int alphaMax = exact ? 0 : lost.alpha + rule.alphaMax;
                // CMYK kept in the file is judged by its inks, by each judge
                // against its own reading of the source's inks (PIL's, else
                // ImageMagick's where PIL does not read the source). A CMYK
                // source goes out as CMYK wherever the writer holds inks.
                // An edited picture's inks are no longer the source's.
                std::vector<uint8_t> sourceInks;
                if (row.edit == kUnedited) sourceInks = Slurp(folder / (source + ".pilinks"));
                if (sourceInks.empty() && row.edit == kUnedited) sourceInks = Slurp(folder / (source + ".iminks"));
                const bool cmykOut = StoresInks(folder / file);
                const bool byInks = !sourceInks.empty() && cmykOut;
                if (!sourceInks.empty() && !cmykOut && HoldsInks(writer, row))
                    outcome = {kWrong, "the inks went out as colours (" + std::string(writer.label) +
                                           " holds CMYK)"};
                if (byInks) {
                    const std::vector<uint8_t> refInks = Slurp(folder / (file + ".refinks"));
                    const TInkChanges lostInks = InkChanges(refInks, sourceInks);
                    const bool inksExact = rule.coding == TCoding::kLossless || refInks.empty();
                    for (const char* judge : {".pilinks", ".iminks"}) {
                        const std::vector<uint8_t> got = Slurp(folder / (file + judge)),
                                                   expected = Slurp(folder / (source + judge));
                        if (got.empty() || expected.empty() ||
                            (judge == std::string(".pilinks") && Misread(".pil", folder / file)))
                            continue;
                        const TInkChanges d = InkChanges(got, expected);
                        const int most = (inksExact ? 0 : lostInks.most + rule.colourMax) + slack;
                        const double mean = (inksExact ? (slack > 1 ? 1 : 0) : lostInks.mean + rule.colourMean) + (slack ? 1 : 0);
                        if (!d.sameSize || d.most > most || d.mean > mean) {
                            std::ostringstream words;
                            words << (judge == std::string(".pilinks") ? "PIL" : "ImageMagick") << ": inks off by up to "
                                  << d.most << " (mean " << std::round(d.mean * 10) / 10 << ")";
                            if (!inksExact)
                                words << ", PIL's own JPEG by " << lostInks.most << " (mean "
                                      << std::round(lostInks.mean * 10) / 10 << ")";
                            outcome = {kWrong, words.str()};
                            break;
                        }
                    }
                }
                // The default path's pictures are judged against the load,
                // but where they go out as CMYK against the source.
                // An edited one against the picture the edit left.
                const bool againstLoad = (row.path == kProfile && !cmykOut) || row.edit != kUnedited;
                for (const char* judge : kJudges) {
                    if (outcome.cls == kWrong) break;
                    if (!haveLost) {
                        outcome = {kWrong, "PIL could not save the same picture"};
                        break;
                    }
                    const bool misread = Misread(judge, folder / file);
                    std::vector<uint8_t> got = !misread                    ? Reading(folder, file, judge)
                                               : judge == std::string(".im") ? Slurp(folder / (file + ".imlayer"))
                                                                             : std::vector<uint8_t>();
                    if (misread && got.empty()) continue;
                    if (!sized.empty()) {
                        // Resampled: every pixel within what the source
                        // holds around it, and near PIL's resampling on the
                        // whole, colours weighted by their alpha.
                        const std::vector<uint8_t>* around = againstLoad ? &row.loaded : &sourceReading(source, judge);
                        if (around->empty()) around = &row.loaded;  // a source no judge reads by its rules
                        if (around->empty() || got.empty()) continue;
                        ++judged;
                        const int32_t side = writer.side < 0 ? 64 : writer.side;
                        // A palette is made of the writer's own resampling,
                        // whose colours PIL's table may hold where the
                        // writer's do not: its quantizer's reach whatever
                        // PIL lost.
                        const bool palette = rule.coding == TCoding::kIcon8 || rule.coding == TCoding::kPalette;
                        const TOutside o =
                            Outside(got, side, *around, row.width, row.height, shown,
                                    kResampleMargin + (exact ? 0 : lost.colour) + slack + (palette ? kResampledPaletteMargin : 0));
                        std::vector<uint8_t> resampled = sized;
                        if (sourceDrops) design = sourceDrops, byOption = true;
                        else if (Loses(rule, resampled)) design = rule.why;
                        Expect(shown, resampled, got);
                        const TChanges d = Changes(Premultiplied(got), Premultiplied(resampled));
                        // The nearest pixel is picked where a pixel's centre
                        // falls; PIL and the writer may round that half a
                        // step apart, so by its colours alone (each one of
                        // the source's under it). Filters reducing by other
                        // than a whole step part by as much as PIL's two do
                        // on this picture; a palette by its margin over PIL's.
                        const std::vector<uint8_t> other = Slurp(folder / (file + ".other"));
                        const double filters =
                            other.empty() ? 0 : Changes(Premultiplied(other), Premultiplied(sized)).colourMean;
                        const bool nearMean = row.bilevel || d.colourMean <= lost.colourMean + filters + kResampleMeanMargin +
                                                                    (palette ? rule.colourMean : 0);
                        if (o.pixels || !d.sameSize || !nearMean) {
                            std::ostringstream words;
                            words << judgeName(judge) << ": " << o.pixels << " pixels outside the colours around "
                                  << "them by up to " << o.most << "; against PIL's resampling, " << d.Words()
                                  << " (PIL's own coding " << std::round(lost.colourMean * 10) / 10 << ", its filters "
                                  << std::round(filters * 10) / 10 << " apart)";
                            outcome = {kWrong, words.str()};
                            break;
                        }
                        continue;
                    }
                    std::vector<uint8_t> expected = againstLoad
                                                    ? row.loaded
                                                    : sourceReading(source, judge);
                    // A source no judge reads by the format's rules: the load.
                    if (expected.empty() && !got.empty()) expected = row.loaded;
                    if (expected.empty() || got.empty()) continue;  // a form the judge does not read
                    ++judged;
                    if (sourceDrops && Loses(kOpaque, expected)) {
                        design = sourceDrops;
                        byOption = true;
                    } else if (Loses(rule, expected)) {
                        design = rule.why;
                        byOption = rule.why == kBmpOption;
                    }
                    // A source read without its alpha is opaque wherever it goes.
                    Expect(shown, expected, got);
                    const TChanges d = Changes(got, expected);
                    const bool colourOff =
                        !byInks && (d.colour > colourMax + slack || d.colourMean > colourMean + (slack ? 1 : 0));
                    const int alphaOff = rule.alpha == TWriter::kKeeps ? alphaMax + (row.widened ? 1 : 0) : 0;
                    if (!d.sameSize || colourOff || d.alpha > alphaOff) {
                        outcome = {kWrong, std::string(judgeName(judge)) + ": " + d.Words() +
                                               (exact ? "" : "; PIL's own: " + lost.Words())};
                        break;
                    }
                    if (d.colourPixels || d.alphaPixels) changed = std::string(judgeName(judge)) + ": " + d.Words();
                }
                if (outcome.cls != kWrong)
                    if (const std::string depth = DepthLost(folder / file, writer, rule, row); !depth.empty())
                        outcome = {kWrong, depth};
                if (outcome.cls != kWrong)
                    if (const std::string deep = SixteenBitsLost(folder / file, rule, row); !deep.empty())
                        outcome = {kWrong, deep};
                if (outcome.cls != kWrong) {
                    if (judged == 0) outcome = {kWrong, "no judge reads the result"};
                    else if (design)
                        outcome = {byOption ? kOption : kByDesign,
                                   std::string(design) + (changed.empty() ? "" : " (" + changed + ")")};
                }
            }
            for (const auto& k : kKnownOpenCases) {
                if (!*k.source || row.id.find(k.source) == std::string::npos ||
                    (*k.writer && writer.label != std::string(k.writer)))
                    continue;
                if (outcome.cls == kWrong || outcome.cls == kRefused) {
                    knownUsed.insert({k.source, k.writer});
                    outcome = {kKnownOpenClass, std::string(k.reason) + " (" + outcome.detail + ")"};
                }
            }
        }
    }

    lap("comparing");
    {
        // Each judge's own time within the judges' phase.
        std::ifstream times(folder / "judge-times.txt");
        std::string judge;
        for (double start, end; times >> judge >> start >> end;)
            phases << "(" << judge << " " << std::lround(end - start) << " s) ";
        std::vector<std::pair<double, std::string>> slowest;
        for (const auto& [label, seconds] : saved.seconds) slowest.push_back({seconds, label});
        std::sort(slowest.rbegin(), slowest.rend());
        phases << "\nthe slowest writers:";
        for (size_t i = 0; i < slowest.size() && i < 10; ++i)
            phases << " " << slowest[i].second << " " << std::lround(slowest[i].first) << " s";
    }
    // The table: one row a source and reader path, one column a writer
    // and option.
    std::ostringstream table;
    table << "R right, D different by design (the format cannot hold it), O left out by an option's setting, "
             "W wrong, K known open case (listed in kKnownOpenCases, with its reason), X refused\n"
          << "rows: the sources by the default reader path, then native-* (NativePixelFormat), bmpalpha-* "
             "(BmpAlphaChannel) and profile-* (CMYK by the default path; the others by the formulas); columns: the "
             "writers in their options\n\n"
          << std::left;
    constexpr int kRowName = 48;
    table.width(kRowName);
    table << "source";
    for (const TWriter& writer : kWriters) table << " " << writer.label;
    table << "\n";
    int counts[6] = {};
    std::map<std::string, std::array<int, 6>> byWriter;
    std::ostringstream notes;
    for (const TRow& row : rows) {
        table.width(kRowName);
        table << row.id;
        for (const TWriter& writer : kWriters) {
            const TOutcome& o = outcomes[{row.id, writer.label}];
            ++counts[o.cls];
            ++byWriter[writer.label][static_cast<size_t>(o.cls)];
            table << " " << kClassLetters[o.cls] << std::string(std::strlen(writer.label) - 1, ' ');
            if (o.cls != kRight)
                notes << kClassLetters[o.cls] << " " << row.id << " as " << writer.label << ": " << o.detail << "\n";
        }
        table << "\n";
    }
    table << "\n"
          << rows.size() << " rows x " << std::size(kWriters) << " writers: " << counts[kRight] << " right, "
          << counts[kByDesign] << " different by design, " << counts[kOption] << " left out by an option, "
          << counts[kWrong] << " wrong, " << counts[kKnownOpenClass] << " known, " << counts[kRefused]
          << " refused\n" << phases.str() << "\n\n";
    for (const TWriter& writer : kWriters) {
        const auto& c = byWriter[writer.label];
        table.width(16);
        table << writer.label;
        for (int k = 0; k < 6; ++k) table << " " << c[size_t(k)] << " " << kClassLetters[k];
        table << "\n";
    }
    table << "\n" << notes.str();
    // Every file written, its form and size beside what the picture held.
    table << "\nthe files: what each row's picture held at its saves, then each writer's file\n";
    for (const TRow& row : rows) {
        table << row.id << " (" << row.held << ")\n";
        for (const TWriter& writer : kWriters)
            if (auto at = saved.representative.find(SavedName(row, writer)); at != saved.representative.end())
                table << "  " << writer.label << ": " << FileForm(folder / at->second) << "\n";
    }
    const fs::path artifacts = fs::path(TW_ARTIFACT_DIR);
    fs::create_directories(artifacts);
    std::ofstream(artifacts / ("writer-matrix-" + part + ".txt")) << table.str();
    std::cout << table.str();
    EXPECT_EQ(counts[kWrong] + counts[kRefused], 0) << "see the table above";
    // Each part answers for the cases of its own rows.
    auto inPart = [&rows](const char* source) {
        return std::any_of(rows.begin(), rows.end(), [source](const TRow& row) { return row.id.find(source) != std::string::npos; });
    };
    for (const auto& k : kKnownOpenCases)
        if (inPart(k.source))
            EXPECT_TRUE(knownUsed.count({k.source, k.writer}))
                << k.source << " as " << (*k.writer ? k.writer : "any format")
                << " is right now: drop it from kKnownOpenCases (" << k.reason << ")";
}

#define REQUIRE_MATRIX_TOOLS()        \
    REQUIRE_TOOL("convert");          \
    REQUIRE_TOOL("gifsicle");         \
    REQUIRE_TOOL("ffmpeg");           \
    REQUIRE_TOOL("tiffcp");           \
    REQUIRE_TOOL("gs");               \
    REQUIRE_TOOL("/usr/bin/python3")

TEST(WriterMatrixPil, ToolsEveryModeThroughEveryWriter) {
    REQUIRE_MATRIX_TOOLS();
    RunMatrix("pil", kPilSources, "", 100);
}

TEST(WriterMatrixMagick, ToolsEveryTypeThroughEveryWriter) {
    REQUIRE_MATRIX_TOOLS();
    RunMatrix("magick", "", kMagickSources, 120);
}

TEST(WriterMatrixForms, ToolsEveryPixelFormAndColourCountThroughEveryWriter) {
    REQUIRE_MATRIX_TOOLS();
    RunMatrix("forms", kFormPilSources, kFormMagickSources, 38);
}

TEST(WriterMatrixEdits, ToolsEveryPixelFormEditedEveryWayThroughEveryWriter) {
    REQUIRE_MATRIX_TOOLS();
    RunMatrix("edits", kEditPilSources, kEditMagickSources, 13, true);
}
