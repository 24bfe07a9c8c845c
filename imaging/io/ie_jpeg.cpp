/*
 * Reads and writes JPEG pictures between a TStream and a TIEBitmap, with TIOParamsVals carrying
 * settings in and file facts out. A read finds the picture's first bytes, gathers the ICC profile
 * in a separate pass, then lets the decoder read the header, checks the claimed size and fills the
 * bitmap row by row; the kept markers then yield IPTC, EXIF and XMP data. A write goes the other
 * way: settings, kept markers, then rows turned into BGR or CMYK. Both directions share the abort
 * flag of the progress record, which is set when a read or write fails. The scanning helpers put
 * the stream back where they found it, because the steps after them start from that position.
 */
#include "imaging/io/ie_jpeg.h"

#include "imaging/io/ie_exif.h"
#include "imaging/io/ie_format_filter.h"
#include "platform/mathutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ie_helpers.h"
#include "platform/jpeg.h"
#include "platform/stream_cap.h"

namespace {

// Indexed by libjpeg message code, so the position of an entry is its meaning: inserting or
// removing a line shifts the text of the codes after it. A question mark stands where the library
// would print a number.
const char* const kMessages[] = {
    "Bogus message code ?",
    "Sorry, there are legal restrictions on arithmetic coding",
    "ALIGN_TYPE is wrong, please fix",
    "MAX_ALLOC_CHUNK is wrong, please fix",
    "Bogus buffer control mode",
    "Invalid component ID ? in SOS",
    "DCT coefficient out of range",
    "IDCT output block size ? not supported",
    "Bogus Huffman table definition",
    "Bogus input colorspace",
    "Bogus JPEG colorspace",
    "Bogus marker length",
    "Wrong JPEG library version: library is ?, caller expects ?",
    "Sampling factors too large for interleaved scan",
    "Invalid memory pool code ?",
    "Unsupported JPEG data precision ?",
    "Invalid progressive parameters Ss=? Se=? Ah=? Al=?",
    "Invalid progressive parameters at scan script entry ?",
    "Bogus sampling factors",
    "Invalid scan script at entry ?",
    "Improper call to JPEG library in state ?",
    "JPEG parameter struct mismatch: library thinks size is ?, caller expects ?",
    "Bogus virtual array access",
    "Buffer passed to JPEG library is too small",
    "Suspension not allowed here",
    "CCIR601 sampling not implemented yet",
    "Too many color components: ?, max ?",
    "Unsupported color conversion request",
    "Bogus DAC index ?",
    "Bogus DAC value 0x?",
    "Bogus DHT index ?",
    "Bogus DQT index ?",
    "Empty JPEG image (DNL not supported)",
    "Read from EMS failed",
    "Write to EMS failed",
    "Didn't expect more than one scan",
    "Input file read error",
    "Output file write error --- out of disk space?",
    "Fractional sampling not implemented yet",
    "Huffman code size table overflow",
    "Missing Huffman code table entry",
    "Maximum supported image dimension is ? pixels",
    "Empty input file",
    "Premature end of input file",
    "Cannot transcode due to multiple use of quantization table ?",
    "Scan script does not transmit all data",
    "Invalid color quantization mode change",
    "Not implemented yet",
    "Requested feature was omitted at compile time",
    "Backing store not supported",
    "Huffman table was not defined",
    "JPEG datastream contains no image",
    "Quantization table was not defined",
    "Not a JPEG file: starts with ?",
    "Insufficient memory (case ?)",
    "Cannot quantize more than ? color components",
    "Cannot quantize to fewer than ? colors",
    "Cannot quantize to more than ? colors",
    "Invalid JPEG file structure: two SOF markers",
    "Invalid JPEG file structure: missing SOS marker",
    "Unsupported JPEG process: SOF type ?",
    "Invalid JPEG file structure: two SOI markers",
    "Invalid JPEG file structure: SOS before SOF",
    "Failed to create temporary file ?",
    "Read failed on temporary file",
    "Seek failed on temporary file",
    "Write failed on temporary file --- out of disk space?",
    "Application transferred too few scanlines",
    "Unsupported marker type ?",
    "Virtual array controller messed up",
    "Image too wide for this implementation",
    "Read from XMS failed",
    "Write to XMS failed",
    "",
    "",
};

constexpr uint8_t kApp0 = 0xE0, kApp1 = 0xE1, kApp2 = 0xE2, kApp13 = 0xED, kApp14 = 0xEE;
// Number of offsets tried when looking for the picture's start: 0 to 99.
constexpr int32_t kFindWindow = 100;

// Byte-at-a-time reading through an 8,192-byte buffer for the marker scans.
class TBufferedReader {
public:
    explicit TBufferedReader(TStream& stream) : stream_(stream) {}
    // -1 at the end of the stream.
    int Next() {
        // Refills when the buffer is used up. A stream error counts as the end of the data, so the
        // scans stop quietly instead of throwing. The stream itself may stand up to 8,192 bytes
        // ahead of what has been handed out, which is why the scans restore its position
        // themselves.
        if (pos_ == len_) {
            int64_t n = 0;
            try {
                n = stream_.Read(buffer_, sizeof buffer_);
            } catch (const EStreamError&) {
                n = 0;
            }
            if (n <= 0) return -1;
            len_ = static_cast<size_t>(n), pos_ = 0;
        }
        ++consumed_;
        return buffer_[pos_++];
    }
    // Big-endian 16-bit value, or -1 if either byte is missing. The two initialisers run in order,
    // so the high byte is read first: 0x01 then 0x0A gives 266.
    int Word() {
        int hi = Next(), lo = Next();
        return hi < 0 || lo < 0 ? -1 : hi << 8 | lo;
    }
    // A count of zero or less reads nothing and succeeds; false means the data ended before count
    // bytes were passed.
    bool Skip(int64_t count) {
        for (int64_t i = 0; i < count; ++i)
            if (Next() < 0) return false;
        return true;
    }
    // Bytes handed out by Next, not bytes fetched from the stream.
    int64_t Consumed() const { return consumed_; }

private:
    TStream& stream_;
    uint8_t buffer_[8192];
    size_t pos_ = 0, len_ = 0;
    int64_t consumed_ = 0;
};

// 0xC4, 0xC8 and 0xCC lie inside the range but are DHT, a reserved code and DAC, not frame
// headers.
bool IsStartOfFrame(int m) {
    return (m >= 0xC0 && m <= 0xCF) && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Markers without a length: TEM, RST0..7, SOI, and fill bytes.
bool IsStandalone(int m) { return m <= 0xBF || (m >= 0xD0 && m <= 0xD8) || m == 0xFF; }

// Calls the progress handler once for a whole percent instead of once a row. With 400 rows
// PercentPerUnit is 0.25, so rows 1 to 3 all truncate to 0 and row 4 gives 1. Callers start
// lastPercent at -1 so that 0 is reported too.
void ReportRow(TIEProgressRec& progress, int32_t& lastPercent) {
    if (!progress.OnProgress) return;
    auto percent = static_cast<int32_t>(std::trunc(progress.UnitsDone * progress.PercentPerUnit));
    if (percent != lastPercent) {
        lastPercent = percent;
        progress.Report(percent);
    }
}

// IPTC, EXIF and XMP from the kept markers. The EXIF resolution stands in
// for a JFIF header that gave none (both densities 1).
void LoadMetadata(TIEBitmap& bitmap, TIOParamsVals& params) {
    TIEMarkerList& markers = params.JpegMarkerList;
    // Stops at the first APP13 block that the IPTC list accepts; blocks it turns down are passed
    // over.
    for (int32_t i = 0; i < markers.GetCount(); ++i)
        if (markers.GetMarkerType(i) == kApp13 &&
            params.IPTCList.LoadFromBuffer(markers.GetMarkerData(i), markers.GetMarkerLength(i)))
            break;
    // The first APP1 that is an Exif block: XMP may come first.
    int32_t app1 = -1;
    for (int32_t i = 0; i < markers.GetCount() && app1 < 0; ++i)
        if (markers.GetMarkerType(i) == kApp1 && IEIsEXIFBlock(markers.GetMarkerData(i), markers.GetMarkerLength(i)))
            app1 = i;
    // Taken before the EXIF load, which receives the same params. Afterwards the resolution is set
    // again in either case: from EXIF when the header gave 1 by 1, otherwise back to these values.
    const int32_t jfifX = params.DpiX, jfifY = params.DpiY;
    if (app1 >= 0 && IELoadEXIFFromBlock(markers.GetMarkerData(app1), markers.GetMarkerLength(app1), params)) {
        // The EXIF resolutions are already per inch, whatever unit the
        // block named.
        if (jfifX == 1 && jfifY == 1) {
            params.SetDpiX(TruncToInt32Saturated(params.ExifXResolution));
            params.SetDpiY(TruncToInt32Saturated(params.ExifYResolution));
        } else {
            params.SetDpiX(jfifX);
            params.SetDpiY(jfifY);
        }
        // Works on the finished bitmap, so the rows must already be decoded when this function is
        // called.
        if (params.JpegEnableAdjustOrientation) IEApplyEXIFOrientation(bitmap, params.ExifOrientation);
    }
    // EXIF and XMP share the APP1 type, so this is a scan of its own over the APP1 blocks, ending
    // at the first one that loads as XMP.
    for (int32_t i = 0; i < markers.GetCount(); ++i)
        if (markers.GetMarkerType(i) == kApp1 &&
            IELoadXMPFromBlock(markers.GetMarkerData(i), markers.GetMarkerLength(i), params))
            break;
}

// Chooses the decoder's reduction: 1, 2, 4 or 8. With JpegScale 0 it takes the strongest one whose
// result still covers params.Width by params.Height. For a 4000 x 3000 picture and a wish of 600 x
// 400, 8 gives 500 x 375 and is too small, 4 gives 1000 x 750 and is taken. Without a wished size,
// or with one larger than the picture, the result is 1.
int ScaleDenominator(TIOParamsVals& params, const TJpegHeader& header) {
    switch (params.JpegScale) {
        case 0:
            if (params.Width > 0 && params.Height > 0) {
                for (int n = 3; n >= 0; --n)
                    if ((header.width >> n) >= params.Width && (header.height >> n) >= params.Height) return 1 << n;
            }
            return 1;
        case 2: return 2;
        case 3: return 4;
        case 4: return 8;
        default: return 1;
    }
}

}  // namespace

// Codes outside the table, negative ones included, give a general text instead of reading past the
// array.
std::string IEJpegMessageText(int32_t code) {
    if (code >= 0 && code < static_cast<int32_t>(std::size(kMessages))) return kMessages[code];
    return "Corrupted";
}

// Looks for the bytes FF D8 FF within the first 100 offsets from the current position, so a short
// run of foreign bytes before the picture is tolerated. Returns an absolute stream position, or -1
// when nothing is found or the read fails. The stream position is left unchanged.
int64_t IEFindJPEGStart(TStream& stream) {
    const int64_t start = stream.GetPosition();
    int64_t found = -1;
    // Two bytes longer than the search range, so that a match at the last offset, 99, can still
    // look at bytes 100 and 101.
    uint8_t window[kFindWindow + 2] = {};
    int64_t got = 0;
    try {
        got = stream.Read(window, sizeof window);
    } catch (const EStreamError&) {
        got = 0;
    }
    for (int64_t k = 0; k + 3 <= got && k < kFindWindow; ++k)
        if (window[k] == 0xFF && window[k + 1] == 0xD8 && window[k + 2] == 0xFF) {
            found = start + k;
            break;
        }
    stream.SetPosition(start);
    return found;
}

// Counts the bytes from the current position up to and including the end marker FF D9, or up to
// where the data stops if there is none. The position is restored.
int64_t IEJPEGStreamLength(TStream& stream) {
    const int64_t start = stream.GetPosition();
    TBufferedReader reader(stream);
    for (int b = reader.Next(); b >= 0; b = reader.Next()) {
        if (b != 0xFF) continue;
        int m = reader.Next();
        if (m < 0 || m == 0xD9) break;
        // Marker segments are skipped by their length, so an FF D9 inside one, such as that of an
        // embedded thumbnail, does not end the count. Coded scan data is walked byte by byte: its
        // stuffed FF 00 pairs and restart markers D0 to D7 fall outside these ranges and carry no
        // length.
        if ((m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xFE)) {
            int length = reader.Word();
            if (length < 0 || !reader.Skip(length - 2)) break;
        }
    }
    int64_t consumed = reader.Consumed();
    stream.SetPosition(start);
    return consumed;
}

// Collects the ICC profile, which may be split over several APP2 segments, by walking the markers
// up to the frame header. Chunks are placed by their sequence number, so file order does not
// matter. If no profile data is found, params is left alone, and the stream position is restored
// in either case.
void IEReadJPEGICCProfile(TStream& stream, TIOParamsVals& params) {
    const int64_t start = stream.GetPosition();
    TBufferedReader reader(stream);
    std::vector<std::vector<uint8_t>> chunks;
    int64_t total = 0;
    int read = 0;
    for (int b = reader.Next(); b >= 0; b = reader.Next()) {
        if (b != 0xFF) continue;
        int m = reader.Next();
        if (m < 0 || IsStartOfFrame(m) || m == 0xD9) break;
        if (IsStandalone(m)) continue;
        int length = reader.Word();
        // A segment length includes its own two bytes, so anything below 2 is damage or the end of
        // the data. The scan ends there, but chunks already gathered are still used.
        if (length < 2) break;
        if (m != kApp2) {
            if (!reader.Skip(length - 2)) break;
            continue;
        }
        std::vector<uint8_t> block;
        bool complete = true;
        for (int i = 0; i < length - 2 && complete; ++i) {
            int v = reader.Next();
            if (v < 0) complete = false;
            else block.push_back(static_cast<uint8_t>(v));
        }
        if (!complete) break;
        // The segment starts with 14 bytes of its own: the 12 of the identifier with its closing
        // zero, then the chunk number and the chunk count. The profile data follows.
        if (block.size() < 14 || std::memcmp(block.data(), "ICC_PROFILE", 12) != 0) continue;
        int sequence = block[12], count = block[13];
        if (sequence < 1) continue;  // a chunk numbered 0 has no place in the list
        // The list grows to the highest number seen. The number is one byte, so there are at most
        // 255 places; a number that never turns up leaves an empty chunk, which is passed over
        // when the profile is joined.
        if (chunks.size() < static_cast<size_t>(sequence)) chunks.resize(static_cast<size_t>(sequence));
        total += static_cast<int64_t>(block.size()) - 14;
        chunks[static_cast<size_t>(sequence - 1)] = std::move(block);
        // Ends the scan as soon as as many chunks have been read as this one announces.
        if (++read == count) break;
    }
    if (total > 0) {
        std::vector<uint8_t> profile;
        for (const std::vector<uint8_t>& chunk : chunks)
            if (chunk.size() > 14) profile.insert(profile.end(), chunk.begin() + 14, chunk.end());
        params.GetInputICCProfile().LoadFromBuffer(profile.data(), static_cast<int32_t>(profile.size()));
    }
    stream.SetPosition(start);
}

// Decodes one picture into bitmap and returns the number of rows decoded. That number is 0 for a
// header-only read, for a failure before the first row, and when the EXIF thumbnail was delivered
// instead, so success has to be judged by the abort flag. A read that breaks off keeps the rows it
// got and sets the flag.
int32_t IEReadJPEGStream(TStream& stream, TStream* tables, TIEBitmap& bitmap, bool nativePixelFormat,
                         int32_t maxRows, bool readICC, bool dropAppliedProfile, bool plainCMYK, bool metadata,
                         bool keepComponents, bool headerOnly, TIEProgressRec& progress, TIOParamsVals& params,
                         TJpegColorSpace unmarkedSpace) {
    if (params.JpegGetExifThumbnail) {
        // The EXIF thumbnail in place of the picture when the file has one;
        // Width and Height then give the picture's own size.
        if (TIEBitmap* thumbnail = params.ExifThumbnail()) thumbnail->FreeImage(true);
        // Cleared for the nested call, which would otherwise enter this branch again without end.
        // That call reads just the header and the metadata, which is enough to bring in the
        // thumbnail, and the setting is put back after it.
        params.SetGetEXIFThumbnail(false);
        const int32_t width = params.Width, height = params.Height;
        const int64_t start = stream.GetPosition();
        const bool wasAborting = progress.Aborting();
        IEReadJPEGStream(stream, tables, bitmap, nativePixelFormat, maxRows, false, dropAppliedProfile, plainCMYK,
                         true, keepComponents, true, progress, params);
        params.SetGetEXIFThumbnail(true);
        TIEBitmap* thumbnail = params.ExifThumbnail();
        if (thumbnail && !thumbnail->IsEmpty()) {
            bitmap.Assign(*thumbnail);
            return 0;
        }
        // No thumbnail, so the picture itself is read. Traces of the nested call are undone first:
        // the abort flag it may have raised, the stream position, and Width and Height, which
        // ScaleDenominator may need as the wished size.
        if (progress.AbortFlag) *progress.AbortFlag = wasAborting;
        stream.SetPosition(start);
        params.Width = width, params.Height = height;
    }
    params.JpegWarningCount = 0;
    params.JpegLastMessageCode = 0;
    bool localAbort = false;
    // Without a flag from the caller a local one is used, so that the decoder and the row loop can
    // share one pointer in either case.
    if (!progress.AbortFlag) progress.AbortFlag = &localAbort;
    bool* abort = progress.AbortFlag;
    // The caller's record never keeps the flag of this frame, whether the
    // read ends or a refusal of the load's budget leaves it.
    struct TLocalFlag {
        TIEProgressRec& progress;
        bool* local;
        ~TLocalFlag() {
            if (progress.AbortFlag == local) progress.AbortFlag = nullptr;
        }
    } localFlag{progress, &localAbort};
    int64_t start = IEFindJPEGStart(stream);
    if (start < 0) {
        *abort = true;
        return 0;
    }
    stream.SetPosition(start);
    // Must come before the decoder, which reads the header from the same position that this call
    // restores, and before colorManaged, which then sees a profile just loaded.
    if (readICC) IEReadJPEGICCProfile(stream, params);
    const bool colorManaged = params.InputICCProfile() != nullptr && IEColorManagementEnabled;

    int32_t rowsDone = 0;
    {
        TJpegDecoder decoder(abort);
        bool ok = !*abort;
        // Tables held in a separate stream go to the decoder ahead of the header; when both
        // arguments name the same stream there is nothing extra to read.
        if (ok && tables && tables != &stream) ok = decoder.ReadTables(*tables);
        ok = ok && !*abort && decoder.ReadHeader(stream, true);
        if (!ok) {
            *abort = true;
            // Kept so that a caller can tell a form not read here from damage.
            params.JpegLastMessageCode = decoder.MessageCode();
        }
        TJpegHeader header;
        TJpegColorSpace output = TJpegColorSpace::Unknown;
        if (ok) {
            decoder.SetUnmarkedColorSpace(unmarkedSpace);
            header = decoder.Header();
            params.BitsPerSample = 8;
            // Sets the numbers used for JpegColorSpace, which the writer reads back: 0 RGB, 1
            // grey, 2 YCbCr, 3 CMYK, 4 YCCK. The two ink forms are both delivered as CMYK. For any
            // other space output stays Unknown, which later yields no pixel format.
            switch (header.colorSpace) {
                case TJpegColorSpace::Gray:
                    params.JpegColorSpace = 1, params.SamplesPerPixel = 1, output = TJpegColorSpace::Gray;
                    break;
                case TJpegColorSpace::RGB:
                    params.JpegColorSpace = 0, params.SamplesPerPixel = 3, output = TJpegColorSpace::BGR;
                    break;
                case TJpegColorSpace::YCbCr:
                    params.JpegColorSpace = 2, params.SamplesPerPixel = 3, output = TJpegColorSpace::BGR;
                    break;
                case TJpegColorSpace::CMYK:
                case TJpegColorSpace::YCCK:
                    params.JpegColorSpace = header.colorSpace == TJpegColorSpace::CMYK ? 3 : 4;
                    params.SamplesPerPixel = 4, output = TJpegColorSpace::CMYK;
                    break;
                default: break;
            }
            // The components are asked for as stored, without conversion to BGR; in the row loop
            // they go straight into the bitmap through the last branch.
            if (keepComponents) output = TJpegColorSpace::YCbCr;
            // Unit 0 is a mere aspect ratio but is stored as it is: a ratio of 1 by 1 is what
            // later lets the EXIF resolution take over in LoadMetadata. Unit 2 is dots per
            // centimetre: 118 gives 299.72, truncated to 299.
            if (header.densityUnit == 0 || header.densityUnit == 1) {
                params.SetDpiX(header.xDensity);
                params.SetDpiY(header.yDensity);
            } else if (header.densityUnit == 2) {
                params.SetDpiX(static_cast<int32_t>(std::trunc(header.xDensity * 2.54)));
                params.SetDpiY(static_cast<int32_t>(std::trunc(header.yDensity * 2.54)));
            }
            params.ColorMap.clear();
            params.JpegProgressive = header.progressive;
            params.JpegOriginalWidth = header.width;
            params.JpegOriginalHeight = header.height;
            // Has to run before Width and Height are overwritten below, since they hold the
            // caller's wished size up to here.
            int denominator = ScaleDenominator(params, header);
            params.JpegScaleUsed = denominator;
            decoder.SetOutput(output, params.JpegDCTMethod, denominator);
            if (headerOnly) {
                // A header-only read reports the full size of the picture, not the scaled one.
                params.Width = header.width;
                params.Height = header.height;
            }
        }
        // Pixel memory is taken only for what a stream could describe: a
        // damaged header may claim 65535 x 65535.
        if (ok && !headerOnly &&
            int64_t{header.width} * header.height > TJPEGImage::kMaxPixels) {
            *abort = true;
            ok = false;
        }
        // Nor more than the data after the header's start can code.
        if (ok && !headerOnly) {
            // The measurement is made from the picture's start; the position is then put back
            // because the decoder goes on from where the header left the stream.
            const int64_t at = stream.GetPosition();
            stream.SetPosition(start);
            ok = StreamCanHold(stream, PictureBytes(header.width, header.height, 24), kJPEGExpansion);
            stream.SetPosition(at);
            if (!ok) *abort = true;
        }
        std::vector<uint8_t> buffer;
        if (ok && !headerOnly) {
            ok = decoder.Start(maxRows);
            if (!ok) *abort = true;
        }
        if (ok && !headerOnly) {
            const int32_t width = decoder.OutputWidth();
            // A caller that needs only the top rows gets a bitmap of them.
            const int32_t height = maxRows < 0 ? decoder.OutputHeight() : std::min(maxRows, decoder.OutputHeight());
            params.Width = width;
            params.Height = height;
            // Four bytes a pixel, enough for the widest row the decoder delivers, CMYK.
            buffer.resize(static_cast<size_t>(width) * 4);
            // Components other than 1, 3 and 4 have no pixel format here: such
            // a read gives the header and no rows.
            TIEPixelFormat format = output == TJpegColorSpace::Unknown ? ienull : ie24RGB;
            // With nativePixelFormat grey and CMYK keep their own form. Otherwise the bitmap is
            // 24-bit, except that KeepGrey leaves a grey picture at 8 bits.
            if (nativePixelFormat && format != ienull)
                format = output == TJpegColorSpace::Gray ? ie8g : output == TJpegColorSpace::CMYK ? ieCMYK : ie24RGB;
            else if (params.KeepGrey && output == TJpegColorSpace::Gray)
                format = ie8g;
            if (format == ienull || !bitmap.Allocate(width, height, format)) {
                ok = false;
                *abort = true;
            }
            // CMYK read as RGB: the inks are kept beside the picture for
            // the writers (TIEKeptCMYK).
            std::shared_ptr<TIEBitmap> inks;
            // Inks are kept just for a read of the whole picture. If there is no memory for them,
            // the picture is still read and merely lacks its inks.
            if (ok && output == TJpegColorSpace::CMYK && format == ie24RGB && maxRows < 0) {
                inks = std::make_shared<TIEBitmap>();
                if (!inks->Allocate(width, height, ieCMYK)) inks.reset();
            }
            if (ok) {
                progress.PercentPerUnit = height > 0 ? 100.0 / height : 0;
                progress.UnitsDone = 0;
                int32_t lastPercent = -1;
                // The abort flag is looked at before each row, so a progress handler that raises
                // it stops the read after the current one.
                while (!*abort && rowsDone < height) {
                    uint8_t* row = bitmap.GetScanline(rowsDone);
                    int got = 0;
                    if (output == TJpegColorSpace::Gray) {
                        if (format == ie8g) {
                            got = decoder.ReadScanline(row);
                        } else {
                            got = decoder.ReadScanline(buffer.data());
                            for (int32_t x = 0; x < width && got > 0; ++x)
                                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = buffer[static_cast<size_t>(x)];
                        }
                    } else if (output == TJpegColorSpace::CMYK && format == ie24RGB) {
                        got = decoder.ReadScanline(buffer.data());
                        if (got > 0 && !*abort) {
                            // Inversion comes before the copy, so that the kept inks and the RGB
                            // conversion start from the same values.
                            if (plainCMYK) IEInvertBuffer(buffer.data(), width * 4);
                            if (inks) std::copy_n(buffer.data(), width * 4, inks->GetScanline(rowsDone));
                            IEConvertColorRow(buffer.data(), iecCMYK, row, &params, width, iecBGR);
                        }
                    } else if (colorManaged && output == TJpegColorSpace::BGR) {
                        got = decoder.ReadScanline(buffer.data());
                        if (got > 0) IEConvertColorRow(buffer.data(), iecBGR, row, &params, width, iecBGR);
                    } else {
                        got = decoder.ReadScanline(row);
                    }
                    if (got < 0) {
                        *abort = true;
                        break;
                    }
                    // The decoder has no more rows to give. This is no error in itself, but the
                    // test after the loop turns a short picture into an abort.
                    if (got == 0) break;
                    rowsDone += got;
                    progress.UnitsDone += got;
                    ReportRow(progress, lastPercent);
                }
                if (rowsDone < height) *abort = true;
                // Inks from an earlier read belong to another picture and are dropped in any case;
                // new ones are stored only after a complete read.
                params.KeptCMYK.reset();
                if (inks && !*abort) IEKeepCMYK(params, std::move(inks), bitmap);
            }
        }
        // Clean-up: the markers the library kept, in file order, all but the
        // first APP0 (the writer makes its own JFIF marker).
        params.JpegMarkerList.Clear();
        bool firstApp0 = true;
        for (const TJpegMarker& marker : decoder.SavedMarkers()) {
            if (marker.type == kApp0 && firstApp0) {
                firstApp0 = false;
                continue;
            }
            params.JpegMarkerList.AddMarker(marker.type, marker.data.data(),
                                            static_cast<int32_t>(marker.data.size()));
        }
        TIEICC* profile = params.InputICCProfile();
        // The rows have already been converted with the profile, so it must not travel on with the
        // picture, where it would be applied a second time. All APP2 markers go, and the loop runs
        // backwards because a deletion shifts the indices behind it.
        if (dropAppliedProfile && colorManaged && profile && profile->IsTransformReady()) {
            profile->FreeTransform();
            for (int32_t i = params.JpegMarkerList.GetCount() - 1; i >= 0; --i)
                if (params.JpegMarkerList.GetMarkerType(i) == kApp2) params.JpegMarkerList.DeleteMarker(i);
        }
        // Comes before the warning count is taken, so warnings raised while finishing are
        // included.
        if (ok && !*abort && !headerOnly) decoder.Finish();
        if (decoder.Warnings() > 0) {
            params.JpegWarningCount = decoder.Warnings();
            params.JpegLastMessageCode = decoder.MessageCode();
        }
    }
    // Depends on JpegMarkerList as filled above. An orientation change may turn the bitmap here,
    // while the returned count still refers to rows as decoded.
    if (metadata) LoadMetadata(bitmap, params);
    return rowsDone;
}

namespace {

// One bitmap row as B, G, R (3 components) or inverted CMYK (4); the
// writer has refused the formats not listed. Inks go out as they are: those
// of a CMYK bitmap, or those kept for the picture (inks).
void BitmapRow(TIEBitmap& bitmap, TIEBitmap* inks, int32_t y, bool cmykFile, std::vector<uint8_t>& bgr,
               std::vector<uint8_t>& out) {
    // The caller provides bgr with 3 bytes and out with 4 bytes a pixel. The result is in out for
    // a CMYK file and in bgr otherwise.
    const int32_t width = bitmap.GetWidth();
    if (cmykFile && (inks || bitmap.GetPixelFormat() == ieCMYK)) {
        std::copy_n((inks ? inks : &bitmap)->GetScanline(y), width * 4, out.data());
        return;
    }
    const uint8_t* row = bitmap.GetScanline(y);
    switch (bitmap.GetPixelFormat()) {
        case ie24RGB: std::copy_n(row, width * 3, bgr.data()); break;
        case ie32RGB:
            // The fourth byte of each pixel is dropped.
            for (int32_t x = 0; x < width; ++x) std::copy_n(row + 4 * x, 3, &bgr[static_cast<size_t>(x) * 3]);
            break;
        case ie8g:
            for (int32_t x = 0; x < width; ++x) std::fill_n(&bgr[static_cast<size_t>(x) * 3], 3, row[x]);
            break;
        case ie1g:
            // The leftmost pixel is the highest bit: x = 10 is tested in byte 1 with mask 0x20. A
            // set bit is white.
            for (int32_t x = 0; x < width; ++x)
                std::fill_n(&bgr[static_cast<size_t>(x) * 3], 3, (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0);
            break;
        case ie8p:
            for (int32_t x = 0; x < width; ++x) {
                TRGB c = bitmap.GetPaletteColor(row[x]);
                uint8_t* p = &bgr[static_cast<size_t>(x) * 3];
                p[0] = c.b, p[1] = c.g, p[2] = c.r;
            }
            break;
        case ieCMYK: IEConvertColorRow(row, iecCMYK, bgr.data(), nullptr, width, iecBGR); break;
        case ieRGB48: IEConvertColorRow(row, iecRGB48, bgr.data(), nullptr, width, iecBGR); break;
        case ieCIELab: IEConvertColorRow(row, iecCIELab, bgr.data(), nullptr, width, iecBGR); break;
        case ie16g:  // the high byte of each little-endian word
            for (int32_t x = 0; x < width; ++x) std::fill_n(&bgr[static_cast<size_t>(x) * 3], 3, row[2 * x + 1]);
            break;
        default: break;
    }
    // Reached by pictures without inks of their own: they take two steps, first to BGR above and
    // then to CMYK here.
    if (cmykFile) IEConvertColorRow(bgr.data(), iecBGR, out.data(), nullptr, width, iecCMYK);
}

}  // namespace

// Writes one complete picture at the current stream position. An empty bitmap sets the abort flag
// and returns without an exception; an unsupported pixel format or an encoder failure sets the
// flag and throws EIEJpegException.
void IEWriteJPEGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
    bool localAbort = false;
    bool* abort = progress.AbortFlag ? progress.AbortFlag : &localAbort;
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    if (width <= 0 || height <= 0) {
        *abort = true;
        return;
    }
    // Checked before anything is written, so a refused format leaves the stream untouched. The
    // list must match the cases in BitmapRow, whose default branch would leave the row buffer
    // unfilled.
    switch (bitmap.GetPixelFormat()) {
        case ie24RGB: case ie32RGB: case ie8g: case ie1g: case ie8p: case ieCMYK: case ieRGB48: case ieCIELab:
        case ie16g: break;
        default:
            *abort = true;
            throw EIEJpegException(std::string("JPEG cannot store ") + IEPixelFormatName(bitmap.GetPixelFormat()) +
                                   " pixels");
    }
    TJpegEncodeSettings settings;
    settings.width = width;
    settings.height = height;
    switch (params.JpegColorSpace) {
        case 1: settings.fileSpace = TJpegColorSpace::Gray; break;
        case 2: settings.fileSpace = TJpegColorSpace::YCbCr; break;
        case 3: settings.fileSpace = TJpegColorSpace::CMYK; break;
        case 4: settings.fileSpace = TJpegColorSpace::YCCK; break;
        default: settings.fileSpace = TJpegColorSpace::RGB; break;
    }
    const bool cmykFile = params.JpegColorSpace == 3 || params.JpegColorSpace == 4;
    settings.inputComponents = cmykFile ? 4 : 3;
    const TIEWrittenDpi dpi = IEWrittenDpi(params.DpiX, params.DpiY, kIEDpiIn16Bits);
    settings.xDensity = dpi.x;
    settings.yDensity = dpi.y;
    settings.dctMethod = params.JpegDCTMethod;
    settings.optimizeCoding = params.JpegOptimalHuffman;
    settings.smoothing = params.JpegSmooth;
    settings.quality = params.JpegQuality;
    settings.progressive = params.JpegProgressive;

    std::vector<uint8_t> bgr(static_cast<size_t>(width) * 3), cmyk(static_cast<size_t>(width) * 4);
    TJpegEncoder encoder(abort);
    // libjpeg's own text carries the numbers its message table leaves out.
    auto fail = [&](int code) {
        *abort = true;
        // The text is fetched before the throw, since the encoder is destroyed as the exception
        // leaves the function. The lambda does not return, so code after a call to it runs just on
        // success.
        const std::string text = encoder.MessageText();
        throw EIEJpegException(text.empty() ? IEJpegMessageText(code) : text);
    };
    if (!encoder.Start(stream, settings)) fail(encoder.MessageCode());
    if (*abort) return;
    // Sorts the caller's own list, so its order may differ after the write. Markers have to go out
    // after Start and before the first scanline, as libjpeg requires.
    params.JpegMarkerList.SortMarkers();
    for (int32_t i = 0; i < params.JpegMarkerList.GetCount(); ++i) {
        // libjpeg writes the Adobe APP14 marker itself for the colour spaces that need it. One
        // kept from the source file could name a different colour transform than the one used
        // here.
        if (params.JpegMarkerList.GetMarkerType(i) == kApp14) continue;
        if (!encoder.WriteMarker(params.JpegMarkerList.GetMarkerType(i), params.JpegMarkerList.GetMarkerData(i),
                                 static_cast<unsigned>(params.JpegMarkerList.GetMarkerLength(i))))
            fail(encoder.MessageCode());
    }
    progress.PercentPerUnit = 100.0 / height;
    progress.UnitsDone = 0;
    int32_t lastPercent = -1;
    // Original inks are looked up just for a CMYK or YCCK file; with nullptr, BitmapRow works from
    // the bitmap's own pixels.
    TIEBitmap* inks = cmykFile ? IEKeptCMYKOf(bitmap, params) : nullptr;
    for (int32_t y = 0; y < height && !*abort; ++y) {
        BitmapRow(bitmap, inks, y, cmykFile, bgr, cmyk);
        if (!encoder.WriteScanline(cmykFile ? cmyk.data() : bgr.data())) fail(encoder.MessageCode());
        ++progress.UnitsDone;
        ReportRow(progress, lastPercent);
    }
    // After an abort the file is left unfinished, without its closing part.
    if (!*abort && !encoder.Finish()) fail(encoder.MessageCode());
}

// Writes as IEWriteJPEGStream does, but turns a request for CMYK or YCCK (3 or 4) into YCbCr (2),
// so the pixels go out through BGR. The caller's setting is put back on return and also when the
// write throws.
void IEWriteJPEGPageStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
    const uint8_t asked = params.JpegColorSpace;
    if (asked == 3 || asked == 4) params.JpegColorSpace = 2;
    try {
        IEWriteJPEGStream(stream, bitmap, params, progress);
    } catch (...) {
        params.JpegColorSpace = asked;
        throw;
    }
    params.JpegColorSpace = asked;
}
