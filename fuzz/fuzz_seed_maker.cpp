// Seeds for the fuzz targets that a fuzz build makes itself, so that a
// build without a test run (whose fixtures seed most targets) has them too:
// small files in each format the libraries write, through their own
// writers. Usage: fuzz_seed_maker <folder>. Each file is named so that the
// targets' seed lists (fuzz/<target>.seeds) find it.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "controls/ucinifiles.h"
#include "imaging/core/ie_meta_tags.h"
#include "imaging/core/ie_view.h"
#include "imaging/extra/ie_vect.h"
#include "imaging/io/ie_ccitt.h"
#include "imaging/io/ie_tiff_lzw.h"
#include "imaging/io/ie_vidurer_io.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_items.h"
#include "platform/emf.h"
#include "platform/errors.h"
#include "platform/testing/blank_pictures.h"
#include "platform/stream.h"

#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// Hands over the start and length of the bytes, so a zero byte inside a seed doesn't end it. The
// stream overload below goes through this one with the stream's bytes.
void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    WriteFileBytes(path.string(), bytes.data(), bytes.size());
}

void Write(const fs::path& path, TMemoryStream& stream) { Write(path, stream.Bytes()); }

using blank_pictures::DeflatedWithZeros;

// A picture with a gradient, a few colours and a corner of its own.
void Paint(TIEBitmap& bitmap, int32_t width, int32_t height) {
    // Allocates as 24-bit colour whatever the caller wants in the end, because SetPixelTRGB writes
    // full colour; another format has to be converted to afterwards. The ramps stop short of 255:
    // in a picture 24 wide the last column gets 23 * 255 / 24 = 244. The third component is 255 in
    // the first four columns and 40 beyond, so a picture of 1 x 1 holds just 0, 0, 255.
    bitmap.Allocate(width, height, ie24RGB);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.SetPixelTRGB(x, y, TRGB{uint8_t(x * 255 / width), uint8_t(y * 255 / height), uint8_t(x < 4 ? 255 : 40)});
}

// Each format from a few pictures: colour, grey, two colours, and one with
// transparency, at sizes that are no multiple of a block.
void Images(const fs::path& folder) {
    // One test picture: the base name of its files, its size, the format it is converted to after
    // painting, and whether it gets an alpha ramp.
    struct TPicture {
        const char* name;
        int32_t width, height;
        TIEPixelFormat format;
        bool alpha;
    };
    for (const TPicture& picture : {TPicture{"made", 24, 16, ie24RGB, false}, TPicture{"made-grey", 13, 9, ie8g, false},
                                    TPicture{"made-bilevel", 19, 7, ie1g, false},
                                    TPicture{"made-alpha", 9, 11, ie24RGB, true}}) {
        TIEBitmap bitmap;
        Paint(bitmap, picture.width, picture.height);
        if (picture.format != ie24RGB) bitmap.ConvertToPixelFormat(picture.format);
        // The alpha follows the column, so every row holds a range of values from 0 upward: at 9
        // columns it goes 0, 28, 56 and on to 226.
        if (picture.alpha)
            for (int32_t y = 0; y < picture.height; ++y)
                for (int32_t x = 0; x < picture.width; ++x) bitmap.SetAlpha(x, y, static_cast<uint8_t>(x * 255 / picture.width));
        // Only the file name changes from turn to turn, so the extension alone decides the format
        // written.
        for (const char* extension : {"bmp", "png", "gif", "tif", "pcx", "tga", "ppm", "pgm", "pbm", "psd", "ico",
                                      "wbmp", "jpg", "jp2", "j2k", "dcm", "dcx"}) {
            // The try block sits inside both loops, so a format that refuses a picture costs that
            // one file and the next extension still gets its turn. A writer object is made anew
            // for each file, so no setting carries over from one format to the next.
            try {
                TVidurErIO io;
                io.SetAttachedIEBitmap(&bitmap);
                io.SaveToFile((folder / (std::string(picture.name) + "." + extension)).string());
            } catch (const Exception& error) {
                std::fprintf(stderr, "fuzz_seed_maker: no %s.%s seed: %s\n", picture.name, extension, error.what());
            }
        }
        // The library's raw bitmap form.
        TMemoryStream raw;
        // This stands outside the try block above: an exception here leaves Images altogether and
        // is reported by main, and the pictures after this one are then not made.
        bitmap.SaveRawToStream(nullptr, &raw);
        Write(folder / (std::string(picture.name) + ".tieraw"), raw);
    }
}

// Copies the characters without a terminating zero: "RIFF" gives four bytes. A literal passed here
// is cut at its first zero byte, as it becomes a std::string first.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Low byte first, and bits above the 16th are dropped: 0x12345 is written as 45 23. Put32 puts the
// low half first in the same way, so 0x0A0B0C0D comes out as 0D 0C 0B 0A. Formats that store the
// high byte first, such as FLV, can't use these two.
void Put16(std::vector<uint8_t>& out, uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); }
void Put32(std::vector<uint8_t>& out, uint32_t v) { Put16(out, v & 0xFFFF), Put16(out, v >> 16); }

// The TIFF coders' inputs: LZW blocks behind their row-length byte, fax
// lines of every coding behind their width and coding bytes.
void CoderBlocks(const fs::path& folder) {
    for (const int32_t rowLength : {1, 16, 97}) {
        std::vector<uint8_t> rows;
        // Evaluated from left to right as ((i * 7) % 251) / (i % 5 + 1): i = 6 gives 42 / 2 = 21.
        // The divisor goes from 1 to 5, so it is never zero, and the mix of repeats and changes
        // gives the coder strings of different lengths.
        for (int32_t i = 0; i < rowLength * 12; ++i) rows.push_back(static_cast<uint8_t>(i * 7 % 251 / (i % 5 + 1)));
        TMemoryStream out;
        // The same state goes through every call for one block, starting as null. The call with a
        // null row and length 0 marks the end of the data, so it has to come after the last row
        // and before the stream is read.
        TIETIFFLZWState* state = nullptr;
        for (size_t at = 0; at < rows.size(); at += static_cast<size_t>(rowLength))
            IETIFFLZWCompress(rows.data() + at, rowLength, out, state);
        IETIFFLZWCompress(nullptr, 0, out, state);
        // The row length is packed into one byte as (rowLength - 1) / 3: 1, 16 and 97 become 0, 5
        // and 32. All three lengths are of the form 3n + 1, so the byte gives them back exactly (3
        // * 32 + 1 = 97); a length of another form would be rounded down and no longer match its
        // rows.
        std::vector<uint8_t> seed = {static_cast<uint8_t>((rowLength - 1) / 3)};
        seed.insert(seed.end(), out.Memory(), out.Memory() + out.GetSize());
        Write(folder / ("made-" + std::to_string(rowLength) + ".lzw"), seed);
    }
    for (const int32_t width : {9, 64, 203})
        for (int kind = 0; kind < 4; ++kind) {
            // Rounds up to whole bytes: widths 9, 64 and 203 take 2, 8 and 26 bytes a row. Only 64
            // fills its last byte.
            const size_t bytes = static_cast<size_t>((width + 7) / 8);
            TMemoryStream out;
            // Made anew for each file but kept over its six rows, because the two-dimensional
            // codings describe a row by its difference from the one above.
            TCCITTEncoderState state;
            bool abort = false;
            for (int y = 0; y < 6; ++y) {
                std::vector<uint8_t> row(bytes);
                // Sets the pixels in runs of y + 2, one run in three, with the leftmost pixel in
                // the highest bit. In row 0 the pixels 0, 1, 6 and 7 of the first byte are set,
                // which makes 0xC3. The run length and offset change with y, so neighbouring rows
                // differ and the two-dimensional codings have changes to describe. Bits past the
                // width stay zero.
                for (int32_t x = 0; x < width; ++x)
                    if ((x / (y + 2) + y) % 3 == 0) row[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                // The kind number is also the seed's third byte and the k in its file name, so the
                // cases must stay in step with whatever reads that byte. Kind 0 takes no state:
                // each of its rows is coded on its own.
                switch (kind) {
                    case 0: CCITTEncodeRowMH(row.data(), width, out, abort, 1); break;
                    case 1: CCITTEncodeRow1D(row.data(), width, out, state, abort, 1); break;
                    case 2: CCITTEncodeRowG3_2D(row.data(), width, out, state, abort, 1); break;
                    default: CCITTEncodeRowG4(row.data(), width, out, state, abort, 1); break;
                }
            }
            // A null row closes the data for the three codings that keep a state. It must follow
            // the last row and come before the stream is copied into the seed. Kind 0 has nothing
            // to close.
            if (kind == 1) CCITTEncodeRow1D(nullptr, 0, out, state, abort, 1);
            if (kind == 2) CCITTEncodeRowG3_2D(nullptr, width, out, state, abort, 1);
            if (kind == 3) CCITTEncodeRowG4(nullptr, width, out, state, abort, 1);
            // The width is stored less one and with its high byte first, unlike Put16: 203 becomes
            // 00 CA. The coding byte follows, then the coded rows.
            std::vector<uint8_t> seed = {static_cast<uint8_t>((width - 1) >> 8), static_cast<uint8_t>(width - 1),
                                         static_cast<uint8_t>(kind)};
            seed.insert(seed.end(), out.Memory(), out.Memory() + out.GetSize());
            Write(folder / ("made-w" + std::to_string(width) + "k" + std::to_string(kind) + ".fax"), seed);
        }
}

// Scanned pages as the scanner layer hands them over: width, height and
// row length (16 bits each), channels and depth, then the rows.
void ScanPages(const fs::path& folder) {
    // One pixel layout: the name used in the file name, the samples per pixel and the bits per
    // sample.
    struct TPage {
        const char* name;
        int channels, depth;
    };
    for (const TPage& page : {TPage{"gray1", 1, 1}, TPage{"gray8", 1, 8}, TPage{"color8", 3, 8}, TPage{"color16", 3, 16}}) {
        const int width = 11, height = 5;
        // Bits are rounded up to whole bytes before the pad byte is added: one-bit grey takes (11
        // + 7) / 8 + 1 = 3 bytes and 16-bit colour (528 + 7) / 8 + 1 = 67. A reader that works out
        // the row length from the width alone would drift by a byte each row, so the stored length
        // has to be used.
        const int rowBytes = (width * page.channels * page.depth + 7) / 8 + 1;  // a pad byte
        std::vector<uint8_t> seed;
        Put16(seed, width), Put16(seed, height), Put16(seed, static_cast<uint32_t>(rowBytes));
        seed.push_back(static_cast<uint8_t>(page.channels)), seed.push_back(static_cast<uint8_t>(page.depth));
        // Fills the pad bytes as well as the pixels, so a pad byte taken for a pixel shows up as
        // data. The cast keeps the low eight bits.
        for (int i = 0; i < rowBytes * height; ++i) seed.push_back(static_cast<uint8_t>(i * 37));
        Write(folder / (std::string("made-") + page.name + ".scanpage"), seed);
    }
}

// The two packets differ in how they hold properties: the first has simple ones as attributes,
// with language alternatives and an unordered list; the second has them as elements. In the first
// literal an escaped quote follows \xBF and so ends the escape; a hex digit placed there would be
// drawn into it.
void XmpPackets(const fs::path& folder) {
    Write(folder / "made.xmp",
          Bytes("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\" xmp:CreateDate=\"2024-05-06T07:08:09\">"
                "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A seed</rdf:li></rdf:Alt></dc:title>"
                "<dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>"
                "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>"));
    // Properties as elements, a nested structure and a sequence, no packet
    // wrapper.
    Write(folder / "made-elements.xmp",
          Bytes("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
                "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"><tiff:Orientation>6</tiff:Orientation>"
                "<exif:Flash rdf:parseType=\"Resource\"><exif:Fired>False</exif:Fired><exif:Mode>2</exif:Mode></exif:Flash>"
                "<exif:ISOSpeedRatings><rdf:Seq><rdf:li>200</rdf:li></rdf:Seq></exif:ISOSpeedRatings>"
                "</rdf:Description></rdf:RDF></x:xmpmeta>"));
}

// Deflated DICOM data sets whose Pixel Data value inflates to 128 MiB of
// zeros: a 10 x 10 picture, a million such frames, encapsulated data of one
// item, and a picture of 16000 x 16000 16-bit samples the value cannot hold.
void DeflatedDicomFiles(const fs::path& folder) {
    constexpr uint32_t kZeros = 128u << 20;
    // One data set: its name, the side of its square picture, the bits per sample, the frame count
    // as text (null leaves that element out) and whether the pixel data is encapsulated.
    struct TShape {
        const char* name;
        int side, bits;
        const char* frames;
        bool encapsulated;
    };
    // Ten million frames of one pixel: more than a view of thumbnails lists.
    for (const TShape& shape : {TShape{"plain", 10, 8, nullptr, false}, TShape{"frames", 10, 8, "1000000", false},
                                TShape{"encapsulated", 10, 8, nullptr, true}, TShape{"big", 16000, 16, nullptr, false},
                                TShape{"pixel-frames", 1, 8, "10000000", false}}) {
        std::vector<uint8_t> set;
        // Writes an element in the short explicit form: tag, two letters of type, a 16-bit length,
        // the value. That length can't hold the pixel data, and OB needs a longer form anyway, so
        // that element is put together by hand further down.
        auto element = [&](uint16_t group, uint16_t number, const char* vr, const std::vector<uint8_t>& value) {
            Put16(set, group), Put16(set, number);
            set.push_back(static_cast<uint8_t>(vr[0])), set.push_back(static_cast<uint8_t>(vr[1]));
            Put16(set, static_cast<uint32_t>(value.size()));
            set.insert(set.end(), value.begin(), value.end());
        };
        auto us = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
        auto text = [](const std::string& value) { return std::vector<uint8_t>(value.begin(), value.end()); };
        element(0x28, 2, "US", us(1));
        element(0x28, 4, "CS", text("MONOCHROME2 "));
        // Elements of a data set go in rising tag order, so this optional one has its place
        // between numbers 4 and 0x10; a new element has to be slotted in by its number too.
        if (shape.frames) element(0x28, 8, "IS", text(shape.frames));
        element(0x28, 0x10, "US", us(static_cast<uint32_t>(shape.side)));
        element(0x28, 0x11, "US", us(static_cast<uint32_t>(shape.side)));
        element(0x28, 0x100, "US", us(static_cast<uint32_t>(shape.bits)));
        element(0x28, 0x101, "US", us(static_cast<uint32_t>(shape.bits)));
        // The high bit is counted from zero: 7 for 8-bit samples, 15 for 16-bit ones.
        element(0x28, 0x102, "US", us(static_cast<uint32_t>(shape.bits - 1)));
        element(0x28, 0x103, "US", us(0));
        Put16(set, 0x7FE0), Put16(set, 0x10);
        // OB is followed by two reserved bytes and then a 32-bit length, which both branches below
        // supply.
        set.insert(set.end(), {'O', 'B', 0, 0});
        if (shape.encapsulated) {
            // 0xFFFFFFFF stands for an undefined length, as encapsulated data is a run of items.
            // The first item, of length 0, is an empty offset table; the second announces the
            // zeros, which are not in the set yet and come from DeflatedWithZeros.
            Put32(set, 0xFFFFFFFF);
            Put16(set, 0xFFFE), Put16(set, 0xE000), Put32(set, 0);
            Put16(set, 0xFFFE), Put16(set, 0xE000), Put32(set, kZeros);
        } else {
            // The length counts the 100 bytes written here and the zeros added during compression:
            // 134217728 + 100. The 100 bytes are just one frame of 10 x 10 8-bit pixels, while the
            // 16000 x 16000 picture would need 512,000,000 bytes.
            Put32(set, kZeros + 100);
            for (int i = 0; i < 100; ++i) set.push_back(static_cast<uint8_t>(i * 13));
        }
        // The preamble, the mark and the transfer syntax stay uncompressed, because a reader must
        // know the syntax before it can inflate what follows. The syntax is 22 characters long,
        // already an even number, so it needs no padding.
        std::vector<uint8_t> out(128, 0);
        for (char c : std::string("DICM")) out.push_back(static_cast<uint8_t>(c));
        const std::string syntax = "1.2.840.10008.1.2.1.99";
        Put16(out, 2), Put16(out, 0x10);
        out.insert(out.end(), {'U', 'I'});
        Put16(out, static_cast<uint32_t>(syntax.size()));
        out.insert(out.end(), syntax.begin(), syntax.end());
        // The zeros are the tail of the pixel data value, so that value must be the last thing in
        // the set.
        const std::vector<uint8_t> deflated = DeflatedWithZeros(set, kZeros, true);
        out.insert(out.end(), deflated.begin(), deflated.end());
        Write(folder / ("made-deflated-" + std::string(shape.name) + ".dcm"), out);
    }
}

// DICOM data sets the library's writers do not make: explicit VR with a
// file meta group (grey of 8 and 16 bits, two frames; colour), and implicit
// VR without one.
void DicomFiles(const fs::path& folder) {
    // One data set: its name, whether it is in explicit VR, the samples per pixel, the bits per
    // sample and the number of frames.
    struct TSet {
        const char* name;
        bool explicitVR;
        int samples, bits, frames;
    };
    for (const TSet& set : {TSet{"made-grey8", true, 1, 8, 2}, TSet{"made-grey16", true, 1, 16, 1},
                            TSet{"made-rgb", true, 3, 8, 1}, TSet{"made-implicit", false, 1, 8, 3}}) {
        std::vector<uint8_t> out;
        auto element = [&](uint16_t group, uint16_t number, const char* vr, const std::vector<uint8_t>& value) {
            Put16(out, group), Put16(out, number);
            // Three layouts come from here. Explicit OB and OW have two reserved bytes and a
            // 32-bit length, other explicit types a 16-bit length, and implicit elements a 32-bit
            // length straight after the tag, with the type left out. The file meta group, 2, is
            // explicit whatever the data set uses.
            const bool explicitHere = set.explicitVR || group == 2;
            if (explicitHere) {
                out.push_back(static_cast<uint8_t>(vr[0])), out.push_back(static_cast<uint8_t>(vr[1]));
                if (std::string(vr) == "OB" || std::string(vr) == "OW") Put16(out, 0), Put32(out, static_cast<uint32_t>(value.size()));
                else Put16(out, static_cast<uint32_t>(value.size()));
            } else {
                Put32(out, static_cast<uint32_t>(value.size()));
            }
            out.insert(out.end(), value.begin(), value.end());
        };
        auto text = [](std::string value) {
            // DICOM values have an even length. "MONOCHROME2" goes from 11 to 12 characters with a
            // space, while a value ending in a zero byte would get another zero. The size is odd
            // when back() is called, so the string is never empty there.
            if (value.size() % 2) value += value.back() == '\0' ? '\0' : ' ';
            return std::vector<uint8_t>(value.begin(), value.end());
        };
        auto us = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
        // The implicit set starts right at its first element, with neither preamble nor mark, so a
        // reader has to recognise it by its elements.
        if (set.explicitVR) {
            out.resize(128, 0);
            for (char c : std::string("DICM")) out.push_back(static_cast<uint8_t>(c));
            element(2, 0x10, "UI", text(std::string("1.2.840.10008.1.2.1") + '\0'));
        }
        const int rows = 4, columns = 5;
        element(0x28, 2, "US", us(static_cast<uint32_t>(set.samples)));
        element(0x28, 4, "CS", text(set.samples == 3 ? "RGB" : "MONOCHROME2"));
        element(0x28, 8, "IS", text(std::to_string(set.frames)));
        element(0x28, 0x10, "US", us(rows));
        element(0x28, 0x11, "US", us(columns));
        element(0x28, 0x100, "US", us(static_cast<uint32_t>(set.bits)));
        element(0x28, 0x101, "US", us(static_cast<uint32_t>(set.bits)));
        element(0x28, 0x102, "US", us(static_cast<uint32_t>(set.bits - 1)));
        element(0x28, 0x103, "US", us(0));
        // Rows, columns, samples and bytes per sample, times the frames: 4 * 5 * 1 * 2 = 40 bytes
        // for the 16-bit grey set, and 4 * 5 * 3 = 60 for the colour one.
        std::vector<uint8_t> pixels(static_cast<size_t>(rows * columns * set.samples * set.bits / 8 * set.frames));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 29);
        element(0x7FE0, 0x10, set.bits > 8 ? "OW" : "OB", pixels);
        Write(folder / (std::string(set.name) + ".dcm"), out);
    }
    // Called from here and not from main's list, so an exception in the sets above also leaves the
    // deflated ones unmade.
    DeflatedDicomFiles(folder);
}

// Sound: WAVE files of 8-bit mono and 16-bit stereo samples, an MPEG audio
// stream of a few silent frames behind an ID3 tag, and an FLV file with
// its header, a script tag and audio and video tags.
void Sounds(const fs::path& folder) {
    for (const auto& [channels, bits] : {std::pair{1, 8}, std::pair{2, 16}}) {
        // A block is one sample of every channel: 1 byte for 8-bit mono, 4 for 16-bit stereo.
        const uint32_t rate = 8000, frames = 200, block = static_cast<uint32_t>(channels * bits / 8);
        std::vector<uint8_t> wave = Bytes("RIFF");
        // The RIFF size leaves out its own eight bytes: for stereo, 36 + 200 * 4 = 836 in a file
        // of 844. The 36 covers "WAVE", the whole fmt chunk and the header of the data chunk, so
        // it changes if a chunk is added.
        Put32(wave, 36 + frames * block);
        for (char c : std::string("WAVEfmt ")) wave.push_back(static_cast<uint8_t>(c));
        Put32(wave, 16), Put16(wave, 1), Put16(wave, static_cast<uint32_t>(channels)), Put32(wave, rate);
        Put32(wave, rate * block), Put16(wave, block), Put16(wave, static_cast<uint32_t>(bits));
        for (char c : std::string("data")) wave.push_back(static_cast<uint8_t>(c));
        Put32(wave, frames * block);
        for (uint32_t i = 0; i < frames * block; ++i) wave.push_back(static_cast<uint8_t>(i * 13));
        Write(folder / ("made-" + std::to_string(channels) + "x" + std::to_string(bits) + ".wav"), wave);
    }
    // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes a frame, behind an
    // ID3 tag; and MPEG-2 layer III, 64 kbit/s, 22.05 kHz (208 bytes a
    // frame), its first frame a Xing header, behind none.
    std::vector<uint8_t> mp3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10, 'T', 'I', 'T', '2', 0, 0, 0, 0, 0, 0};
    for (int frame = 0; frame < 4; ++frame) {
        // The last byte alternates the channel mode in its top two bits, 11 for mono and 01 for
        // joint stereo, so the mode changes within the stream. The frame length doesn't depend on
        // it: 4 header bytes and 413 zeros make 417 every time.
        const uint8_t header[4] = {0xFF, 0xFB, 0x90, static_cast<uint8_t>(frame % 2 ? 0x44 : 0xC4)};
        mp3.insert(mp3.end(), header, header + 4);
        mp3.resize(mp3.size() + 413, 0);
    }
    Write(folder / "made.mp3", mp3);
    std::vector<uint8_t> mpeg2;
    for (int frame = 0; frame < 5; ++frame) {
        const size_t start = mpeg2.size();
        mpeg2.insert(mpeg2.end(), {0xFF, 0xF3, 0x80, 0xC4});
        mpeg2.resize(start + 208, 0);
        if (frame == 0) {
            // The flags, 3, say that a frame count and a byte count follow: 5 frames and 0x0410 =
            // 1040 bytes, which is 5 * 208. Both have to be changed along with the loop count. The
            // block goes behind the 4-byte header and the 9 bytes of side information of a mono
            // MPEG-2 frame, which is where readers look for it.
            const uint8_t xing[] = {'X', 'i', 'n', 'g', 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0x04, 0x10};
            std::copy(std::begin(xing), std::end(xing), mpeg2.begin() + static_cast<std::ptrdiff_t>(start + 4 + 9));
        }
    }
    Write(folder / "made-mpeg2.mp3", mpeg2);
    // The flags, 5, announce audio (4) and video (1); 9 is the length of the header itself. The
    // last four zeros are the size of the tag before the first one, of which there is none.
    std::vector<uint8_t> flv = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
    // Appends a tag to whatever flv holds at the time, so it serves both files. Numbers go high
    // byte first; the time is split, its low 24 bits first and its top 8 bits after them. The size
    // behind the tag is worked out before its own four bytes are added: 11 header bytes and an
    // 8-byte body give 19.
    auto tag = [&flv](uint8_t type, uint32_t time, const std::vector<uint8_t>& body) {
        const size_t start = flv.size();
        flv.push_back(type);
        flv.push_back(uint8_t(body.size() >> 16)), flv.push_back(uint8_t(body.size() >> 8)), flv.push_back(uint8_t(body.size()));
        flv.push_back(uint8_t(time >> 16)), flv.push_back(uint8_t(time >> 8)), flv.push_back(uint8_t(time)), flv.push_back(uint8_t(time >> 24));
        flv.push_back(0), flv.push_back(0), flv.push_back(0);
        flv.insert(flv.end(), body.begin(), body.end());
        const uint32_t size = static_cast<uint32_t>(flv.size() - start);
        flv.push_back(uint8_t(size >> 24)), flv.push_back(uint8_t(size >> 16)), flv.push_back(uint8_t(size >> 8)), flv.push_back(uint8_t(size));
    };
    // onMetaData with a duration and a width (AMF0: a string, then an
    // ECMA array of two numbers).
    std::vector<uint8_t> meta = {2, 0, 10};
    for (char c : std::string("onMetaData")) meta.push_back(static_cast<uint8_t>(c));
    // The count of 2 is the number of entries. Each key has a 16-bit length before it (8 and 5),
    // and each value is a zero marker with a double, high byte first: 1.0 and 32.0. An empty key
    // and the marker 9 end the array.
    meta.insert(meta.end(), {8, 0, 0, 0, 2, 0, 8, 'd', 'u', 'r', 'a', 't', 'i', 'o', 'n', 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0,
                             0, 5, 'w', 'i', 'd', 't', 'h', 0, 0x40, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 9});
    tag(18, 0, meta);
    for (uint32_t i = 0; i < 3; ++i) {
        tag(8, i * 40, {0x2E, 1, 2, 3, 4, 5, 6, 7});                 // MP3, 22 kHz, 16 bits, mono
        // The upper half of the first byte is 1 for a key frame and 2 for one that builds on it,
        // so only the first frame can be decoded alone.
        tag(9, i * 40, {static_cast<uint8_t>(i ? 0x22 : 0x12), 0, 0, 0x84, 0, 0x21});  // Sorenson H.263
    }
    Write(folder / "made.flv", flv);
    // Video alone (the header's flags say so), without a script tag.
    flv = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 4; ++i) tag(9, i * 100, {static_cast<uint8_t>(i ? 0x23 : 0x13), 0, 0, 0x84, 0, 0x21, 0x7F});
    Write(folder / "made-video.flv", flv);
}

// Video files from ffmpeg's test pattern, where ffmpeg is installed (the
// video readers' seeds; the tests make more).
void Videos(const fs::path& folder) {
    // The extension lets ffmpeg choose the container. At 5 frames a second, 0.4 seconds give two
    // frames, and the sound of made-sound.avi is given the same duration to match.
    for (const char* name : {"made.avi", "made.mkv", "made.mp4", "made-sound.avi"}) {
        const std::string audio = std::string(name) == "made-sound.avi"
                                      ? " -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.4 -c:a pcm_u8"
                                      : "";
        // -nostdin keeps ffmpeg from reading the build's input, and -y overwrites an earlier file
        // instead of asking. The quotes keep a folder name with spaces in one piece.
        const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=5:duration=0.4" +
                                    audio + " -pix_fmt yuv420p \"" + (folder / name).string() + "\" >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "fuzz_seed_maker: no %s (ffmpeg)\n", name);
    }
}

// A metafile of what the import draws beyond lines and boxes: rounded
// rectangles, arcs, chords, pies, an angle arc, spaced and clipped text, and
// a clip kept by a saved state.
void Metafiles(const fs::path& folder) {
    // The frame is in hundredths of a millimetre: at 96 dots per inch a pixel is about 26.46 of
    // them, so 80 pixels come to 2116 and 50 to 1322.
    TEmfRecorder recorder(TRect{0, 0, 2116, 1322});  // 80 x 50 pixels
    // The records below create objects 1 (pen), 2 (brush) and 3 (font).
    recorder.UseHandle(4);
    auto add = [&recorder](uint32_t type, std::initializer_list<int32_t> values) {
        std::vector<uint8_t> payload;
        for (int32_t v : values) PutI32(payload, v);
        recorder.Add(type, payload);
    };
    add(EMR_CREATEPEN, {1, 0, 2, 0, 0x000000});
    add(EMR_SELECTOBJECT, {1});
    add(EMR_CREATEBRUSHINDIRECT, {2, 0, 0x2020D0, 0});
    add(EMR_SELECTOBJECT, {2});
    add(EMR_ROUNDRECT, {2, 2, 40, 24, 10, 8});
    add(EMR_PIE, {42, 2, 78, 24, 78, 12, 60, 2});
    // The clip applies to the chord alone: it is set after the state is saved, and restoring with
    // -1, the state saved last, removes it before the arcs and the text.
    add(EMR_SAVEDC, {});
    add(EMR_INTERSECTCLIPRECT, {0, 26, 40, 50});
    add(EMR_CHORD, {2, 26, 40, 48, 40, 26, 2, 48});
    add(EMR_RESTOREDC, {-1});
    // ARCTO joins its arc to the current position with a line, so the position has to be set
    // first.
    add(EMR_MOVETOEX, {42, 48});
    add(EMR_ARCTO, {42, 26, 60, 48, 60, 37, 42, 37});
    add(EMR_ANGLEARC, {70, 40, 6, 0, 0x43340000});  // a half turn (a float)
    TLogFont font;
    font.lfHeight = -10;
    font.lfFaceName = "DejaVu Sans";
    recorder.Add(EMR_EXTCREATEFONTINDIRECTW, WriteLogFontW(3, font));
    add(EMR_SELECTOBJECT, {3});
    TEmfText text;
    text.Reference = TPoint{44, 28};
    text.Text = u"Seed";
    text.Options = 4;  // clipped to its box
    text.Box = TRect{42, 26, 78, 40};
    // One advance for each character of "Seed"; a longer text needs as many entries. Starting at
    // 44, the four advances end at 76, within the box's right edge of 78.
    text.Spacing = {8, 8, 8, 8};
    recorder.Add(EMR_EXTTEXTOUTW, WriteTextRecord(text, TRect{0, 0, -1, -1}));
    Write(folder / "made.emf", recorder.Finish());
}

void Annotations(const fs::path& folder) {
    TIEImagingAnnot annot;
    auto attributes = [](int32_t type) {
        // The record starts out all zero; then the object's type goes in at offset 0 and a height
        // of 12 at offset 48, both as four bytes in the machine's own order. The type must fit
        // what the caller fills in beside it: points for 3, text for 7, an image for 1.
        std::array<uint8_t, 164> record{};
        std::memcpy(record.data(), &type, 4);
        const int32_t height = 12;
        std::memcpy(record.data() + 48, &height, 4);
        return record;
    };
    auto line = std::make_unique<TIEImagingObject>();
    line->Attributes = attributes(3);
    line->Points = {{10, 20}, {-30, 40}, {5, 5}};
    // The list takes over the object, so line is null afterwards and must be filled in before
    // this.
    annot.Objects().push_back(std::move(line));
    auto text = std::make_unique<TIEImagingObject>();
    text->Attributes = attributes(7);
    text->Text = "A note";
    annot.Objects().push_back(std::move(text));
    auto image = std::make_unique<TIEImagingObject>();
    image->Attributes = attributes(1);
    image->Image = std::make_unique<TIEBitmap>();
    Paint(*image->Image, 5, 3);
    annot.Objects().push_back(std::move(image));
    Write(folder / "made.annot", annot.SaveToBuffer());
}

void Layers(const fs::path& folder) {
    TVidurErView view(nullptr);
    // A new view already has layer 0, so only the second layer has to be added. That one lies
    // partly above the view, at -2, and is half transparent.
    Paint(*view.GetLayer(0)->GetBitmap(), 20, 12);
    const int32_t top = view.LayersAdd();
    TIELayer& layer = *view.GetLayer(top);
    Paint(*layer.GetBitmap(), 6, 4);
    layer.PosX = 3;
    layer.PosY = -2;
    layer.Transparency = 128;
    layer.Name = "top";
    TMemoryStream out;
    view.LayersSaveToStream(out);
    Write(folder / "made.layers", out);

    // One layer whose packed image packs 128 MiB of zeros behind its raw
    // bitmap: a 1 x 1 bitmap, and a header of a size and nothing more.
    TVidurErView single(nullptr);
    Paint(*single.GetLayer(0)->GetBitmap(), 1, 1);
    TMemoryStream plain;
    single.LayersSaveToStream(plain);
    TMemoryStream raw;
    single.GetLayer(0)->GetBitmap()->SaveRawToStream(nullptr, &raw);
    // The layer's image is last: its length, then its packed bytes.
    int32_t packedLength = 0;
    const std::vector<uint8_t> whole = plain.Bytes();
    // Finds the image's length field by walking back from the end to the first place where a
    // positive four-byte value equals the number of bytes behind it. Without the test for a
    // positive value, a zero in the last four bytes would match at once. The walk stops at the 25
    // bytes of the file header, and 0 means nothing was found.
    const size_t imageAt = [&] {
        for (size_t at = whole.size() - 4; at > 25; --at) {
            std::memcpy(&packedLength, whole.data() + at, 4);
            if (packedLength > 0 && at + 4 + static_cast<size_t>(packedLength) == whole.size()) return at;
        }
        return size_t{0};
    }();
    // Leaves the function, so without the length field the file with the shared image isn't made
    // either.
    if (imageAt == 0) return;
    for (const bool header : {false, true}) {
        std::vector<uint8_t> inside = raw.Bytes();
        // Cuts the raw bitmap to its first 28 bytes, so the zeros follow the header directly. The
        // other turn keeps the whole bitmap and has them behind its pixels.
        if (header) inside.resize(28);
        const std::vector<uint8_t> packed = DeflatedWithZeros(inside, 128 << 20, false);
        // Keeps everything before the length field and puts a new length and new packed bytes in
        // place of the old ones, so the file is consistent up to its end.
        std::vector<uint8_t> file(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(imageAt));
        Put32(file, static_cast<uint32_t>(packed.size()));
        file.insert(file.end(), packed.begin(), packed.end());
        Write(folder / (header ? "made-packed-header.layers" : "made-packed-beyond.layers"), file);
    }

    // Many version 1 records (43 bytes and the image's position) pointing
    // at one packed image of 2000 x 2000: 12 MB from a few kilobytes.
    TIEBitmap large(2000, 2000, ie24RGB);
    large.Fill(0);
    TMemoryStream largeRaw;
    large.SaveRawToStream(nullptr, &largeRaw);
    const std::vector<uint8_t> body = DeflatedWithZeros(largeRaw.Bytes(), 0, false);
    constexpr uint32_t kSharing = 64;
    std::vector<uint8_t> shared = Bytes("RIDIREVARAVIZ");
    Put32(shared, 1), Put32(shared, 0xFFFFFFFF), Put32(shared, kSharing);
    // The image's length field comes right behind the records: 25 + 43 * 64 = 2777. The 25 are the
    // 13 letters of the mark and three 32-bit numbers.
    const uint32_t bodyAt = 25 + 43 * kSharing;
    // Each turn must add exactly 43 bytes or bodyAt no longer points at the image: 6 + 11 + 8 + 10
    // = 35, and 8 for the position, whose upper half is zero. Unpacked once for each record, the
    // image would take 64 * 12 MB = 768 MB.
    for (uint32_t i = 0; i < kSharing; ++i) {
        shared.insert(shared.end(), {1, 1, 255, 0, 0, 0});       // visible, box, transparency
        shared.insert(shared.end(), 11, 0);                      // position, cropped, locked, magnify
        shared.insert(shared.end(), {0, 0, 0, 0, 0, 0, 0, 0x40});  // magnify rate 2.0
        shared.insert(shared.end(), 10, 0);                      // shape, operation, width, height
        Put32(shared, bodyAt), Put32(shared, 0);
    }
    Put32(shared, static_cast<uint32_t>(body.size()));
    shared.insert(shared.end(), body.begin(), body.end());
    Write(folder / "made-shared-body.layers", shared);
}

// GIF files of many frames of one pixel each: one that fits the shortest
// inputs the fuzz targets take, and one of 5,000 frames.
void GifFrames(const fs::path& folder) {
    for (const int count : {700, 5000}) {
        std::vector<uint8_t> out = Bytes("GIF89a");
        // A screen of 1 x 1 with a global table of two colours, black and white.
        out.insert(out.end(), {1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255});
        for (int i = 0; i < count; ++i)
            out.insert(out.end(), {0x21, 0xF9, 4, 4, 1, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0});
        out.push_back(0x3B);
        Write(folder / ("made-" + std::to_string(count) + "-frames.gif"), out);
    }
}

void VectorObjects(const fs::path& folder) {
    TVidurErVect layer;
    for (TIEVKind kind : {iekLine, iekBox, iekEllipse, iekArc, iekText, iekRuler, iekPolyline, iekAngle, iekMemo,
                          iekLabelLine}) {
        // The box moves and grows with the kind, so no two objects share one.
        const hobj handle = layer.AddNewObject(kind, TRect{2 + kind, 3, 30 + 2 * kind, 20 + kind});
        if (TIEVObjRecord* record = layer.GetObjRecord(handle); record && (kind == iekText || kind == iekMemo))
            record->Text = u"Text of kind " + std::u16string(1, static_cast<char16_t>(u'0' + kind % 10));
    }
    TMemoryStream out;
    layer.SaveToStreamIEV(out);
    Write(folder / "made.iev", out);
    // Undo's and the clipboard's form: texts outside the code page in UTF-8.
    if (TIEVObjRecord* record = layer.GetObjRecord(4)) record->Text = u"\u03A9\u4E2D \U0001F600";
    TMemoryStream whole;
    layer.SaveToStreamIEVWhole(whole);
    Write(folder / "made-whole.iev", whole);
}

void MemoClipboard(const fs::path& folder) {
    const std::string text = "Ab c\n1";
    // The block is the text, a zero byte and then one format record for each character, the line
    // break included: 7 bytes and 6 records here. The number of records is known only from the
    // text's length, so the two must agree.
    std::string block = text + '\0';
    for (size_t i = 0; i < text.size(); ++i) {
        TIECharFormat format;
        // The font name alternates and the height grows, so no two neighbouring characters share a
        // format and none can be merged into one run.
        format.FontName = i % 2 ? "Arial" : "DejaVu Sans";
        format.FontHeight = 10 + static_cast<int32_t>(i);
        format.FontColor = 0x102030 * static_cast<TColor>(i);
        format.Align = static_cast<uint8_t>(i % 3);
        uint8_t record[TIECharFormat::kSize];
        format.Write(record);
        block.append(reinterpret_cast<const char*>(record), sizeof record);
    }
    Write(folder / "made.memoclip", std::vector<uint8_t>(block.begin(), block.end()));
}

void NavBarLayout(const fs::path& folder) {
    TkrCustomNavBar bar(nullptr);
    bar.Styles()->Add();
    // The items come before the groups, because the links are made from existing items. Both
    // groups link to the same three, so an item appears in the layout more than once.
    for (int i = 0; i < 3; ++i) {
        TkrNavBarItem* item = bar.Items()->Add();
        item->Name = "Item" + std::to_string(i);
        item->SetCaption("Item " + std::to_string(i));
    }
    for (int g = 0; g < 2; ++g) {
        TkrNavBarGroup* group = bar.Groups()->Add();
        group->SetCaption("Group " + std::to_string(g));
        for (int i = 0; i < 3; ++i) group->CreateLink(bar.Items()->GetItem(i));
    }
    // The layout goes from an ini object in memory to a list of lines and from there to a stream,
    // so that it is written by Write like the other seeds.
    TUcMemIniFile ini(u"");
    bar.SaveToIniFile(ini, true);
    TUcStringList lines;
    ini.GetStrings(lines);
    TMemoryStream out;
    lines.SaveToStream(out);
    Write(folder / "navbar-layout-made.ini", out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seed_maker <folder>\n");
        return 2;
    }
    const fs::path folder = argv[1];
    // Outside the try block below: without a folder no seed can be written, so a failure here ends
    // the program.
    fs::create_directories(folder);
    // The makers are called through one pointer type, so a new one must also take the folder and
    // return nothing. They don't depend on each other's files, and their order doesn't matter.
    for (auto make : {Images, CoderBlocks, ScanPages, XmpPackets, DicomFiles, Sounds, Videos, Metafiles, Annotations, Layers,
                      GifFrames, VectorObjects, MemoClipboard, NavBarLayout}) {
        try {
            make(folder);
        } catch (const std::exception& error) {
            // Said, not fatal: the build goes on with the other seeds.
            std::fprintf(stderr, "fuzz_seed_maker: %s\n", error.what());
        }
    }
    // Zero even when makers failed; what is missing shows only in the messages on stderr.
    return 0;
}
