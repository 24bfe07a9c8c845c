/*
 * Loads WAVE and MP3 sounds and writes them into a movie as raw PCM, SWF ADPCM or MPEG frames.
 * Building a reader parses the headers, fills the format fields and keeps the data stream; the
 * write methods then check the format and fetch bytes through ReadAt. Event writers emit the whole
 * sound from its start, while stream writers emit one block per call and keep their place in a
 * cursor or frame index held by the caller. PCM that is to be compressed and decoded Microsoft
 * ADPCM meet in EncodeSWFADPCM as interleaved 16-bit samples. CheckMovieSound decides whether a
 * loaded sound can go into a movie.
 */
#include "movie/sound_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/riff.h"
#include "platform/work_budget.h"

namespace {

// The IMA ADPCM step table.
const int32_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// The SWF ADPCM index tables for 2-, 3-, 4- and 5-bit codes, by the code's
// magnitude bits.
const int8_t kIndexTable2[] = {-1, 2};
const int8_t kIndexTable3[] = {-1, -1, 2, 4};
const int8_t kIndexTable4[] = {-1, -1, -1, -1, 2, 4, 6, 8};
const int8_t kIndexTable5[] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
// Indexed by bits - 2. The table for n-bit codes has 2^(n-1) entries, because the sign bit is
// stripped before the lookup.
const int8_t* const kIndexTables[] = {kIndexTable2, kIndexTable3, kIndexTable4, kIndexTable5};

// The Microsoft ADPCM adaptation table (x 1/256).
const int32_t kAdaptationTable[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// Keeps delta x 768 inside 32 bits whatever the data says.
constexpr int64_t kMaxDelta = INT32_MAX / 768;

// Builds the value from single bytes, so the little-endian file fields read the same on any host
// and at any alignment.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t DWord(const uint8_t* p) {
    // The bytes are widened to unsigned before the shift; a top byte of 0x80 or more would
    // otherwise be shifted into the sign bit of an int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Takes 64 bits so that predictor sums are still exact when they are clamped.
int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// Upper case makes the extension tests independent of how the file name is written.
std::string UpperExt(const std::string& fileName) { return AnsiUpperCase(ExtractFileExt(fileName)); }

// Whole sample frames of PCM bytes as 16-bit samples.
std::vector<int16_t> PCMToSamples(const uint8_t* bytes, int64_t count, bool sixteen, int channels) {
    int frameBytes = (sixteen ? 2 : 1) * channels;
    // The division drops a trailing partial frame: 11 bytes of 16-bit stereo give 2 frames and the
    // last 3 bytes are ignored.
    int64_t frames = count / frameBytes;
    std::vector<int16_t> samples(static_cast<size_t>(frames * channels));
    // 16-bit samples are copied as they are. Unsigned 8-bit ones are centred and scaled: 0x80
    // becomes 0, 0 becomes -32768 and 255 becomes 32512.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = sixteen ? static_cast<int16_t>(Word(bytes + 2 * i)) : static_cast<int16_t>((bytes[i] - 128) * 256);
    return samples;
}

int LimitADPCMBits(int bits, int sourceBits) {
    // Zero, a negative value or more bits than the source has means the source's own size, since
    // extra bits would add no detail. With a 4-bit source, 0 and 5 both give 4, while 1 is raised
    // to 2 by the clamp.
    if (bits <= 0 || bits > sourceBits) bits = sourceBits;
    return std::clamp(bits, 2, 5);
}

}  // namespace

// ---------------------------------------------------------------- SWF ADPCM

void TWaveReader::EncodeSWFADPCM(TBitsEngine& be, const int16_t* samples, size_t frames, int channels, int bits,
                                 bool continued, bool flush) {
    // Samples are interleaved and frames counts them per channel. A sound may be spread over
    // several calls: the first has continued false and writes the code size, the last has flush
    // true. Every call begins a new packet, so all calls but the last must pass whole packets.
    if (bits < 2 || bits > 5) throw Exception(FormatStr("SWF ADPCM has 2 to 5 bits per sample, not %d", bits));
    if (channels < 1 || channels > 2) throw Exception(FormatStr("SWF ADPCM has 1 or 2 channels, not %d", channels));
    if (!continued) be.WriteBits(static_cast<uint32_t>(bits - 2), 2);
    const int8_t* indexTable = kIndexTables[bits - 2];
    // The top bit of a code is its sign; the bits below it are the magnitude that indexes the
    // table.
    const int signBit = 1 << (bits - 1);
    int32_t predictor[2] = {0, 0};
    int32_t index[2] = {0, 0};
    // Each packet restarts from a raw sample and a step index per channel, which is why no
    // predictor state has to survive between calls.
    for (size_t start = 0; start < frames; start += kADPCMPacketSamples) {
        size_t count = std::min<size_t>(kADPCMPacketSamples, frames - start);
        for (int c = 0; c < channels; ++c) {
            int32_t s0 = samples[start * channels + c];
            // The first code encodes the second sample: the initial step
            // fits the distance to it.
            int32_t s1 = count > 1 ? samples[(start + 1) * channels + c] : s0;
            // The search below takes the first step that is not smaller than this distance. It
            // stops at 63, the largest value the 6-bit field holds. A distance of 100 gives index
            // 28, whose step is 107.
            int32_t distance = std::abs(s1 - s0);
            int32_t i = 0;
            while (i < 63 && kStepTable[i] < distance) ++i;
            be.WriteBits(static_cast<uint16_t>(s0), 16);
            be.WriteBits(static_cast<uint32_t>(i), 6);
            // The predictor is what a decoder will have reconstructed, not the true sample. Later
            // differences are taken against it, so rounding errors do not pile up.
            predictor[c] = s0;
            index[c] = i;
        }
        for (size_t n = 1; n < count; ++n)
            for (int c = 0; c < channels; ++c) {
                int32_t diff = samples[(start + n) * channels + c] - predictor[c];
                int sign = 0;
                if (diff < 0) {
                    sign = signBit;
                    diff = -diff;
                }
                int32_t step = kStepTable[index[c]];
                // Starts with the rounding share that a decoder adds for every code, even for code
                // 0.
                int32_t delta = step >> (bits - 1);
                int code = 0;
                // Successive halving, highest magnitude bit first. With 4 bits, a step of 16 and a
                // difference of 20, delta starts at 2; 20 >= 16 sets bit 2, 4 < 8 leaves bit 1
                // clear and 4 >= 4 sets bit 0. The code is 5 and delta ends as 2 + 16 + 4 = 22.
                for (int bit = bits - 2; bit >= 0; --bit) {
                    if (diff >= step) {
                        code |= 1 << bit;
                        delta += step;
                        diff -= step;
                    }
                    step >>= 1;
                }
                // Clamping and index update must match the decoder's arithmetic step for step, or
                // the two drift apart until the next packet.
                predictor[c] = Clamp16(sign ? int64_t{predictor[c]} - delta : int64_t{predictor[c]} + delta);
                // The lookup uses the magnitude without the sign. Code 5 of 4 bits adds 4, moving
                // from index 8 (step 16) to 12 (step 23).
                index[c] = std::clamp(index[c] + indexTable[code], 0, 88);
                be.WriteBits(static_cast<uint32_t>(code | sign), static_cast<uint8_t>(bits));
            }
    }
    // Packets follow one another without byte alignment, so flushing before the last one would put
    // stray bits into the stream.
    if (flush) be.FlushLastByte(true);
}

// Compresses PCM from the source's current position. The bits must already be 2 to 5, since
// EncodeSWFADPCM throws for other values instead of adjusting them.
void TWaveReader::WriteSWFADPCM(TBitsEngine& be, TStream& source, int64_t byteCount, bool flush, bool continued,
                                bool stereo, bool sixteen, int bits) {
    int channels = stereo ? 2 : 1;
    int frameBytes = (sixteen ? 2 : 1) * channels;
    // Whole packets at a time, so that only one packet is held in memory.
    const int64_t chunk = int64_t{kADPCMPacketSamples} * frameBytes;
    // A count larger than what the source still holds is cut down to it, and a negative one counts
    // as zero.
    byteCount = std::max<int64_t>(0, std::min(byteCount, source.Remaining()));
    std::vector<uint8_t> bytes;
    bool first = true;
    // The body runs at least once, so that an empty sound still gets its code size field and its
    // flush.
    do {
        int64_t take = std::min(chunk, byteCount);
        bytes.resize(static_cast<size_t>(take));
        source.ReadBuffer(bytes.data(), take);
        byteCount -= take;
        std::vector<int16_t> samples = PCMToSamples(bytes.data(), take, sixteen, channels);
        EncodeSWFADPCM(be, samples.data(), samples.size() / channels, channels, bits, continued || !first,
                       flush && byteCount == 0);
        first = false;
    } while (byteCount > 0);
}

// ---------------------------------------------------------------- reader

TWaveReader::TWaveReader(const std::string& fileName) : FileName(fileName) {
    // An empty name gives a reader without data, which can be supplied through SetDataStream.
    if (fileName.empty()) return;
    std::string ext = UpperExt(fileName);
    if (ext == ".MP3") {
        file_ = std::make_unique<TFileStream>(fileName, TFileMode::OpenRead);
        // The frames' index is what the file's bytes back.
        const TWorkBudgetScope budget(fileName, file_->GetSize());
        ReadMP3(*file_, true);
        return;
    }
    if (ext != ".WAV") return;
    // A file that cannot be opened says why, as an MP3's does: it is no
    // damaged WAVE.
    auto file = std::make_unique<TFileStream>(fileName, TFileMode::OpenRead);
    const TWorkBudgetScope budget(fileName, file->GetSize());
    TRiffReader riff(*file);
    ReadWaveHeader(riff, *file);
    // Formats that cannot be written do not keep the file; it closes with the local pointer.
    // Moving the pointer leaves the stream object itself in place, so a window already built over
    // it still reads from it.
    if (FormatTag == kWaveFormatPCM || FormatTag == kWaveFormatMSADPCM) {
        file->SetPosition(DataOffset);
        file_ = std::move(file);
    } else if (view_) {
        // MPEG frames in the data chunk are written through the window over
        // it, which reads from the file.
        file_ = std::move(file);
    }
}

TWaveReader::~TWaveReader() = default;

// Creates an empty object when nothing was parsed. ReadMP3 replaces the object, so a reference
// must not be kept across it.
TMPEGaudio& TWaveReader::GetMPEG() {
    if (!mpeg_) mpeg_ = std::make_unique<TMPEGaudio>();
    return *mpeg_;
}

// The window comes first because the frame positions of MPEG data inside a WAVE were taken from
// it. PCM and Microsoft ADPCM have no window, and their offsets count from the start of the file.
TStream* TWaveReader::GetDataStream() const { return view_ ? view_.get() : file_.get(); }

// Swaps the bytes alone: format fields, offsets and frame list stay as they are and have to fit
// the new stream.
void TWaveReader::SetDataStream(std::unique_ptr<TStream> stream) {
    view_.reset();  // it reads from the file being replaced
    file_ = std::move(stream);
}

// Fills the format fields from the "fmt " chunk and locates the data. A file without the WAVE form
// or either chunk returns quietly with the fields untouched, whereas a chunk with impossible
// contents throws.
void TWaveReader::ReadWaveHeader(TRiffReader& riff, TStream& file) {
    TRiffChunk wave, fmt, data;
    if (!riff.DescendRiff(FourCC("WAVE"), wave)) return;
    if (!riff.FindChunk(wave, FourCC("fmt "), fmt) || !riff.FindChunk(wave, FourCC("data"), data)) return;
    FmtOffset = static_cast<uint32_t>(fmt.DataOffset);
    FmtSize = static_cast<uint32_t>(fmt.Size);
    DataOffset = data.DataOffset;
    DataSize = data.Size;
    std::vector<uint8_t> header = riff.ReadChunk(fmt, 256);
    if (header.size() < 16)
        throw EReadError(FormatStr("The WAVE format chunk of \"%s\" has %zu bytes, fewer than 16", FileName.c_str(),
                                   header.size()));
    FormatTag = Word(&header[0]);
    Channels = Word(&header[2]);
    SampleRate = DWord(&header[4]);
    BitsPerSample = Word(&header[14]);
    // Both values are divisors further down.
    if (Channels == 0 || SampleRate == 0)
        throw EReadError(FormatStr("The WAVE file \"%s\" declares %u channels at %u Hz", FileName.c_str(), Channels,
                                   SampleRate));

    if (FormatTag == kWaveFormatMSADPCM) {
        if (header.size() < 22) throw EReadError("The Microsoft ADPCM format header is cut short");
        // 22 bytes of fixed fields and 7 pairs of 4 bytes make 50. Padding with zeros lets the
        // loop below read all seven pairs from a shorter header.
        header.resize(std::max<size_t>(header.size(), 50), 0);
        TMSADPCMFormat& f = ADPCMFormat;
        f.FormatTag = FormatTag;
        f.Channels = Channels;
        f.SamplesPerSec = SampleRate;
        f.AvgBytesPerSec = DWord(&header[8]);
        f.BlockAlign = Word(&header[12]);
        f.BitsPerSample = BitsPerSample;
        f.ExtraSize = Word(&header[16]);
        f.SamplesPerBlock = Word(&header[18]);
        f.NumCoef = Word(&header[20]);
        for (int i = 0; i < 7; ++i) {
            f.Coef[i][0] = static_cast<int16_t>(Word(&header[22 + 4 * i]));
            f.Coef[i][1] = static_cast<int16_t>(Word(&header[24 + 4 * i]));
        }
        // Has to come before the block count, which divides by BlockAlign.
        CheckMSADPCM();
        // Whole blocks, and what the last, shorter block holds: what is
        // decoded and written, to the sample.
        int64_t blocks = DataSize / f.BlockAlign, rest = DataSize % f.BlockAlign;
        int64_t count = blocks * f.SamplesPerBlock;
        // A short last block counts if it holds the 7 header bytes per channel. These carry 2
        // samples and each further byte two nibbles: 27 bytes of mono give 2 + 20 * 2 = 42
        // samples.
        if (rest >= 7 * int64_t{Channels})
            count += std::min<int64_t>(f.SamplesPerBlock, 2 + (rest - 7 * Channels) * 2 / Channels);
        SampleCount = static_cast<uint32_t>(std::min<int64_t>(count, UINT32_MAX));
    } else if (FormatTag == kWaveFormatMPEG || FormatTag == kWaveFormatMPEGLayer3) {
        // The frames lie in the data chunk; they are scanned and later
        // copied through a window over it.
        view_ = std::make_unique<TBoundedStream>(file, DataOffset, DataSize);
        ReadMP3(*view_, false);
    } else {
        if (BitsPerSample == 0) throw EReadError("The WAVE file declares 0 bits per sample");
        // Samples are counted per channel: 176400 bytes of 16-bit stereo are 44100.
        SampleCount = static_cast<uint32_t>(
            std::min<int64_t>(DataSize * 8 / (int64_t{BitsPerSample} * Channels), UINT32_MAX));
    }
    // MPEG data already has the duration that its frames gave; other formats derive it from the
    // sample count.
    if (Duration == 0) Duration = static_cast<double>(SampleCount) / SampleRate;
    // A size of all ones (or none) is a writer's "unknown length", not a
    // promise.
    if (data.Clipped && data.DeclaredSize != 0 && data.DeclaredSize != UINT32_MAX && !CutShort) {
        // The declared duration scales with the sizes: 2 seconds read from 1000 of 4000 declared
        // bytes give 8. A cut that ReadMP3 has already found keeps its own figures.
        CutShort = true;
        if (data.Size > 0) DeclaredDuration = Duration * static_cast<double>(data.DeclaredSize) / static_cast<double>(data.Size);
    }
}

// Scans the frames and takes the format fields from them, overriding what a WAVE header said. A
// file of its own also gets its format tag and data range here; for a data chunk the range stays
// as the RIFF reader set it.
void TWaveReader::ReadMP3(TStream& stream, bool isMP3File) {
    mpeg_ = std::make_unique<TMPEGaudio>();
    TMPEGaudio& mpeg = *mpeg_;
    if (!mpeg.ReadFromStream(stream) || !mpeg.Header.Found) {
        // Not MPEG audio after all: nothing can be written from it.
        FormatTag = isMP3File ? 0 : FormatTag;
        // The cleared fields make CheckMovieSound refuse the sound. Dropping the window as well
        // lets the constructor close the WAVE file.
        Channels = 0;
        SampleCount = 0;
        FrameCount = 0;
        if (!isMP3File) view_.reset();
        return;
    }
    if (isMP3File) {
        FormatTag = kFormatMP3File;
        DataOffset = int64_t{mpeg.Header.Position} + mpeg.ID3v2.Size;
        // A trailing ID3v1 tag is no sound and is taken off the end.
        DataSize = int64_t{mpeg.FileSize} - DataOffset - mpeg.ID3v1.Size;
    }
    // Mode 3 is single channel; the other modes all carry two.
    Channels = mpeg.Header.ModeID == 3 ? 1 : 2;
    SampleRate = mpeg.GetSampleRate();
    BitsPerSample = 16;
    FrameSize = mpeg.Header.FrameLength;
    FrameCount = mpeg.GetAudioFrameCount();
    BitRate = mpeg.GetBitRate();
    SamplesPerFrame = mpeg.GetSamplesPerFrame();
    Duration = mpeg.GetDuration();
    SampleCount = static_cast<uint32_t>(std::nearbyint(SampleRate * Duration));
    // Limits the count to what the file could hold in frames of the first header's length: at 417
    // bytes a frame, a file of 20850 bytes allows 50. The product is taken in 64 bits so that it
    // cannot wrap. WriteMP3EventData takes its count from the parsed frames, not from this field.
    if (FrameSize > 0 && int64_t{FrameSize} * FrameCount > mpeg.FileSize)
        FrameCount = static_cast<uint32_t>(mpeg.FileSize / FrameSize);
    // Cut short: the last frame runs past the end, or the encoder's tag
    // frame counts more frames than there are.
    const int64_t end = int64_t{mpeg.FileSize} - mpeg.ID3v1.Size;
    const bool lastCut = !mpeg.Frames.empty() && int64_t{mpeg.Frames.back().Position} + mpeg.Frames.back().Size > end;
    const uint32_t found = mpeg.GetAudioFrameCount();
    // One missing frame is tolerated: a tag that counts 1001 frames with 1000 found is not a cut.
    const bool fewer = mpeg.VBR.Found && int64_t{mpeg.VBR.Frames} > int64_t{found} + 1 && !mpeg.Frames.empty();
    if (lastCut || fewer) {
        CutShort = true;
        // Without an encoder's tag the intended length is unknown, so a cut last frame alone
        // leaves DeclaredDuration as it is. 1000 tagged frames of 1152 samples at 44100 Hz give
        // about 26.1 seconds.
        if (fewer && SampleRate > 0) DeclaredDuration = static_cast<double>(mpeg.VBR.Frames) * SamplesPerFrame / SampleRate;
    }
}

// The place in the sound lives in the cursor and reads seek first, so several streams can be
// written from one reader in turn.
TSoundStreamCursor TWaveReader::StartStream() const {
    TSoundStreamCursor cursor;
    cursor.ReadPos = DataOffset;
    return cursor;
}

// Returns the bytes really read, which may be fewer than asked, or 0 without a stream. The rest of
// the buffer is left untouched, so callers fill it with silence beforehand or use the returned
// count.
int64_t TWaveReader::ReadAt(int64_t position, uint8_t* buffer, int64_t count) {
    TStream* stream = GetDataStream();
    if (!stream || count <= 0) return 0;
    stream->SetPosition(position);
    int64_t got = 0;
    // A stream may deliver less than requested before its end, so a single Read is not enough.
    while (got < count) {
        int64_t n = stream->Read(buffer + got, count - got);
        if (n <= 0) break;
        got += n;
    }
    return got;
}

// Passing this check also guarantees a sample frame of 1 to 4 bytes, which the PCM writers divide
// by.
void TWaveReader::CheckPCM() const {
    if (FormatTag != kWaveFormatPCM) throw Exception("The sound is not PCM");
    if ((BitsPerSample != 8 && BitsPerSample != 16) || Channels < 1 || Channels > 2)
        throw Exception(FormatStr("A movie's PCM sound has 8 or 16 bits in 1 or 2 channels, not %u bits in %u",
                                  BitsPerSample, Channels));
    if (!GetDataStream()) throw Exception("The sound has no data to read");
}

void TWaveReader::CheckMSADPCM() const {
    const TMSADPCMFormat& f = ADPCMFormat;
    if (f.Channels < 1 || f.Channels > 2)
        throw EReadError(FormatStr("Microsoft ADPCM with %u channels is not supported", f.Channels));
    // A block must hold its 7-byte header per channel and at least one byte of codes. This also
    // keeps BlockAlign above zero, without which the loops over blocks would not advance.
    if (f.BlockAlign <= 7 * f.Channels || f.SamplesPerBlock < 2)
        throw EReadError(FormatStr("Microsoft ADPCM blocks of %u bytes and %u samples cannot be decoded", f.BlockAlign,
                                   f.SamplesPerBlock));
}

// ---------------------------------------------------------------- PCM

void TWaveReader::WritePCMData(TBitsEngine& be, TSoundStreamCursor& cursor, int64_t byteCount, bool loop, int bits) {
    // Produces one block covering exactly byteCount bytes of PCM and moves the cursor by the bytes
    // read. With bits 0 the bytes go out raw; otherwise they become an ADPCM block with its own
    // code size and flush, for which byteCount should be whole sample frames.
    if (byteCount <= 0) return;
    CheckPCM();
    int frameBytes = BitsPerSample / 8 * Channels;
    std::vector<uint8_t> bytes(static_cast<size_t>(byteCount), BitsPerSample == 8 ? 0x80 : 0);
    int64_t filled = 0;
    // Whole sample frames of data only: a damaged size that ends inside one
    // must not shift the channels of what follows a loop.
    int64_t usable = DataSize / frameBytes * frameBytes;
    // When looping over 40 bytes of data, a request for 100 takes 40, 40 and 20 bytes and leaves
    // the cursor 20 bytes into the data.
    while (filled < byteCount) {
        int64_t end = DataOffset + usable;
        if (cursor.ReadPos < DataOffset || cursor.ReadPos > end) cursor.ReadPos = DataOffset;
        int64_t take = std::min(byteCount - filled, end - cursor.ReadPos);
        int64_t got = ReadAt(cursor.ReadPos, bytes.data() + filled, take);
        filled += got;
        cursor.ReadPos += got;
        // Leaving before the rewind may put the cursor exactly at the end. The next call then
        // reads nothing in its first pass and goes on to wrap or to pad.
        if (filled >= byteCount) break;
        // The data has ended (or the file is shorter than it says).
        if (!loop || usable == 0 || (got == 0 && cursor.ReadPos == DataOffset)) break;
        // The test above has ruled out a pass that read nothing from the very start, which would
        // repeat forever.
        cursor.ReadPos = DataOffset;
    }
    // Silence fills what is left: 0x80 for unsigned 8-bit samples.
    if (bits == 0) {
        be.WriteBuffer(bytes.data(), byteCount);
        return;
    }
    std::vector<int16_t> samples = PCMToSamples(bytes.data(), byteCount, BitsPerSample == 16, Channels);
    EncodeSWFADPCM(be, samples.data(), samples.size() / Channels, Channels, std::clamp(bits, 2, 5), false, true);
}

// Writes the whole sound once. The compressed form does not go through WritePCMData, because that
// would start every packet with a code size field, and an event sound has one for all its packets.
void TWaveReader::WritePCMEventData(TBitsEngine& be, int bits) {
    CheckPCM();
    int frameBytes = BitsPerSample / 8 * Channels;
    // A packet at a time: only one is held in memory.
    int64_t chunk = int64_t{kADPCMPacketSamples} * frameBytes;
    TSoundStreamCursor cursor = StartStream();
    if (bits == 0) {
        for (int64_t done = 0; done < DataSize; done += chunk)
            WritePCMData(be, cursor, std::min(chunk, DataSize - done), false, 0);
        return;
    }
    bits = std::clamp(bits, 2, 5);
    int64_t total = DataSize / frameBytes * frameBytes;
    std::vector<uint8_t> bytes;
    bool first = true;
    // Testing first as well lets a sound without a whole frame still produce a code size field and
    // a flush.
    for (int64_t done = 0; done < total || first; done += chunk) {
        int64_t take = std::min(chunk, total - done);
        // Filled with silence first, so a short read keeps the declared number of samples.
        bytes.assign(static_cast<size_t>(take), BitsPerSample == 8 ? 0x80 : 0);
        ReadAt(DataOffset + done, bytes.data(), take);
        std::vector<int16_t> samples = PCMToSamples(bytes.data(), take, BitsPerSample == 16, Channels);
        EncodeSWFADPCM(be, samples.data(), samples.size() / Channels, Channels, bits, !first, done + take >= total);
        first = false;
    }
}

// ---------------------------------------------------------------- Microsoft ADPCM

size_t TWaveReader::DecodeMSADPCMBlock(const uint8_t* block, size_t size, std::vector<int16_t>& out) const {
    // Appends the block's samples to out, interleaved, and returns how many were decoded per
    // channel. A fragment too short for the header adds nothing and returns 0.
    const TMSADPCMFormat& f = ADPCMFormat;
    int channels = f.Channels;
    if (channels < 1 || channels > 2 || size < size_t(7 * channels)) return 0;
    int coef1[2], coef2[2];
    int64_t delta[2], sample1[2], sample2[2];
    const uint8_t* p = block;
    for (int c = 0; c < channels; ++c) {
        uint8_t predictor = *p++;
        // The format may declare more pairs, but seven are stored.
        int coefficients = std::min<int>(f.NumCoef, 7);
        if (predictor >= coefficients)
            throw EReadError(FormatStr("A Microsoft ADPCM block uses coefficient pair %u of %d", predictor, coefficients));
        coef1[c] = f.Coef[predictor][0];
        coef2[c] = f.Coef[predictor][1];
    }
    // After one predictor byte per channel, the header holds the deltas of all channels, then
    // their newer samples, then their older ones, so p must advance in just this order.
    for (int c = 0; c < channels; ++c, p += 2) delta[c] = static_cast<int16_t>(Word(p));
    for (int c = 0; c < channels; ++c, p += 2) sample1[c] = static_cast<int16_t>(Word(p));
    for (int c = 0; c < channels; ++c, p += 2) sample2[c] = static_cast<int16_t>(Word(p));
    // The header's two samples come out oldest first.
    for (int c = 0; c < channels; ++c) out.push_back(static_cast<int16_t>(sample2[c]));
    for (int c = 0; c < channels; ++c) out.push_back(static_cast<int16_t>(sample1[c]));
    size_t decoded = 2;
    size_t limit = f.SamplesPerBlock;
    const uint8_t* end = block + size;
    int channel = 0;
    // One nibble per sample, high nibble first, channels in turn.
    while (p < end && decoded < limit) {
        for (int shift = 4; shift >= 0; shift -= 4) {
            int nibble = (*p >> shift) & 0x0F;
            int c = channel;
            // Linear prediction from the last two samples, in units of 1/256. Samples 100 and 90
            // with coefficients 512 and -256 predict 110; nibble 15 then counts as -1, and a delta
            // of 16 brings the result to 94.
            int64_t predicted = (sample1[c] * coef1[c] + sample2[c] * coef2[c]) / 256;
            predicted += (nibble & 8 ? nibble - 16 : nibble) * delta[c];
            int16_t sample = Clamp16(predicted);
            // The history takes the clamped sample, since that is the value the encoder predicted
            // from.
            sample2[c] = sample1[c];
            sample1[c] = sample;
            // The raw nibble, sign bit included, picks the factor: nibble 4 turns a delta of 100
            // into 307 * 100 / 256 = 119. The floor of 16 keeps the delta from shrinking to zero,
            // where the codes would lose all effect.
            delta[c] = std::min(kMaxDelta, kAdaptationTable[nibble] * delta[c] / 256);
            if (delta[c] < 16) delta[c] = 16;
            out.push_back(sample);
            channel = (channel + 1) % channels;
            if (channel == 0) ++decoded;
        }
        ++p;
        // The limit is tested once per byte. In stereo a byte is one sample for each channel, so
        // only mono can overshoot, and by a single sample.
        if (channels == 1 && decoded > limit) {
            // A mono byte holds two samples; the second may be past the block's count.
            out.pop_back();
            --decoded;
        }
    }
    return decoded;
}

void TWaveReader::WriteADPCMEventData(TBitsEngine& be, int bits) {
    if (FormatTag != kWaveFormatMSADPCM) throw Exception("The sound is not Microsoft ADPCM");
    CheckMSADPCM();
    // The source has 4-bit codes, so 4 is both the default and the upper limit.
    bits = LimitADPCMBits(bits, 4);
    const TMSADPCMFormat& f = ADPCMFormat;
    const size_t packet = size_t{kADPCMPacketSamples} * f.Channels;
    std::vector<uint8_t> block(f.BlockAlign);
    std::vector<int16_t> work;
    work.reserve(packet + size_t{f.SamplesPerBlock} * f.Channels);
    bool continued = false;
    // Blocks and SWF packets differ in length, so decoded samples gather in work until a whole
    // packet can be written.
    for (int64_t at = DataOffset; at < DataEnd(); at += f.BlockAlign) {
        int64_t got = ReadAt(at, block.data(), std::min<int64_t>(f.BlockAlign, DataEnd() - at));
        DecodeMSADPCMBlock(block.data(), static_cast<size_t>(got), work);
        // A short block is the last one. Its samples are already in work and go out with the final
        // call.
        if (got < f.BlockAlign) break;
        while (work.size() >= packet) {
            EncodeSWFADPCM(be, work.data(), kADPCMPacketSamples, f.Channels, bits, continued, false);
            continued = true;
            work.erase(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(packet));
        }
    }
    // What remains may be empty or longer than one packet, which EncodeSWFADPCM splits itself. The
    // call is needed in either case for the flush, and for the code size when no packet was
    // written before.
    EncodeSWFADPCM(be, work.data(), work.size() / f.Channels, f.Channels, bits, continued, true);
}

void TWaveReader::WriteADPCMStreamBlock(TBitsEngine& be, TSoundStreamCursor& cursor, uint32_t sampleCount, bool loop,
                                        int bits) {
    if (FormatTag != kWaveFormatMSADPCM) throw Exception("The sound is not Microsoft ADPCM");
    CheckMSADPCM();
    bits = LimitADPCMBits(bits, 4);
    const TMSADPCMFormat& f = ADPCMFormat;
    // Each call writes exactly sampleCount samples per channel, and whatever was decoded beyond
    // them waits in the cursor's Carry. With 500-sample mono blocks and 918 wanted, two blocks are
    // decoded and 82 samples are carried into the next call.
    const size_t wanted = size_t{sampleCount} * f.Channels;
    std::vector<uint8_t> block(f.BlockAlign);
    bool wrapped = false, decodedThisPass = false;
    while (cursor.Carry.size() < wanted) {
        if (cursor.ReadPos < DataOffset || cursor.ReadPos > DataEnd()) cursor.ReadPos = DataOffset;
        if (cursor.ReadPos >= DataEnd()) {
            // A loop needs something to repeat: a whole pass that decoded
            // nothing ends the sound as if there were no loop.
            if (!loop || (wrapped && !decodedThisPass)) break;
            cursor.ReadPos = DataOffset;
            wrapped = true;
            decodedThisPass = false;
            continue;
        }
        int64_t take = std::min<int64_t>(f.BlockAlign, DataEnd() - cursor.ReadPos);
        int64_t got = ReadAt(cursor.ReadPos, block.data(), take);
        // The final block may be shorter: its samples are decoded too.
        size_t before = cursor.Carry.size();
        DecodeMSADPCMBlock(block.data(), static_cast<size_t>(got), cursor.Carry);
        decodedThisPass = decodedThisPass || cursor.Carry.size() > before;
        // A short read means the file ends early. Jumping to the end makes the next turn loop or
        // stop instead of reading the same spot again.
        cursor.ReadPos = got < take ? DataEnd() : cursor.ReadPos + take;
    }
    // The sound has ended, so silence completes the block.
    if (cursor.Carry.size() < wanted) cursor.Carry.resize(wanted, 0);
    EncodeSWFADPCM(be, cursor.Carry.data(), sampleCount, f.Channels, bits, false, true);
    cursor.Carry.erase(cursor.Carry.begin(), cursor.Carry.begin() + static_cast<std::ptrdiff_t>(wanted));
}

// ---------------------------------------------------------------- MPEG

uint32_t TWaveReader::WriteMP3Frames(TBitsEngine& be, uint32_t frameIndex, bool loop, uint32_t count) {
    // Copies count audio frames unchanged and returns the index to pass in for the next block. The
    // index runs over all entries of Frames, including those that are not audio.
    if (!mpeg_ || !GetDataStream()) throw Exception("The sound has no MPEG frames to write");
    const std::vector<TMP3FrameInfo>& frames = mpeg_->Frames;
    // Without this, looping over a list that has no audio frame would never end.
    bool anyAudio = std::any_of(frames.begin(), frames.end(), [](const auto& f) { return f.IsAudio; });
    std::vector<uint8_t> buffer;
    uint32_t copied = 0;
    while (copied < count) {
        if (frameIndex >= frames.size()) {
            if (loop && anyAudio) {
                frameIndex = 0;
                continue;
            }
            // The sound has ended: the rest of the block stays silent.
            std::vector<uint8_t> zeros(size_t{count - copied} * FrameSize, 0);
            // Each missing frame is filled with FrameSize zero bytes. The returned index stays
            // past the end, so later blocks without looping are silent too.
            if (!zeros.empty()) be.WriteBuffer(zeros.data(), static_cast<int64_t>(zeros.size()));
            break;
        }
        const TMP3FrameInfo& frame = frames[frameIndex++];
        // Entries that are not audio are passed over and do not count towards the frames asked
        // for.
        if (!frame.IsAudio) continue;
        buffer.assign(frame.Size, 0);
        // A last frame cut short by the end of the file is completed with zeros.
        ReadAt(frame.Position, buffer.data(), frame.Size);
        be.WriteBuffer(buffer.data(), frame.Size);
        ++copied;
    }
    return frameIndex;
}

void TWaveReader::WriteMP3EventData(TBitsEngine& be) {
    if (!mpeg_ || !GetDataStream()) throw Exception("The sound has no MPEG frames to write");
    WriteMP3Frames(be, 0, false, mpeg_->GetAudioFrameCount());
}

// ---------------------------------------------------------------- support check

// The SWF rate code of a sample rate, by rate div 5000; -1 when the rate is
// none that the table maps (a player would play the sound at another speed).
int SoundRateCode(uint32_t rate) {
    // The division tolerates the rounded rates found in headers: 5512 gives 1, 11025 gives 2,
    // 22050 gives 4 and 44100 gives 8. 48000 gives 9 and is refused.
    switch (rate / 5000) {
        case 1: return 0;
        case 2: return 1;
        case 3:
        case 4: return 2;
        case 8: return 3;
        default: return -1;
    }
}

// Throws EReadError with a reason fit for the user when the sound cannot be used, and returns
// quietly otherwise. It judges the fields the reader has filled and reads no sound data itself.
void CheckMovieSound(TWaveReader& r, const std::string& fileName) {
    const char* name = fileName.c_str();
    switch (r.FormatTag) {
        case 0:
            throw EReadError(FormatStr("Sound file \"%s\" holds no sound that a movie can carry: it is not a WAVE or "
                                       "MP3 file, or it is damaged",
                                       name));
        case kWaveFormatPCM:
            if ((r.BitsPerSample != 8 && r.BitsPerSample != 16) || r.Channels < 1 || r.Channels > 2)
                throw EReadError(FormatStr("Sound file \"%s\" has %u-bit PCM in %u channels; a movie takes 8 or 16 "
                                           "bits in 1 or 2",
                                           name, r.BitsPerSample, r.Channels));
            [[fallthrough]];
        // PCM arrives here as well, so both share the rate check. The channels of Microsoft ADPCM
        // were already checked when its header was read.
        case kWaveFormatMSADPCM:
            if (SoundRateCode(r.SampleRate) < 0)
                throw EReadError(FormatStr("Sound file \"%s\" has %u samples per second, which no rate of a movie's "
                                           "sound plays (5512, 11025, 22050 or 44100)",
                                           name, r.SampleRate));
            break;
        case kWaveFormatMPEG:
        case kWaveFormatMPEGLayer3:
        case kFormatMP3File:
            // This has to precede the layer test, because GetMPEG would hand out an empty object
            // when no frames were parsed.
            if (!r.GetDataStream() || r.FrameCount == 0 || r.SamplesPerFrame == 0)
                throw EReadError(FormatStr("Sound file \"%s\" holds no MPEG audio frames", name));
            // A movie's MP3 sound is Layer III; players decode no other layer.
            if (r.GetMPEG().Header.LayerID != 1)
                throw EReadError(FormatStr("Sound file \"%s\" holds MPEG audio Layer %d; a movie carries Layer III only",
                                           name, 4 - r.GetMPEG().Header.LayerID));
            break;
        default:
            throw EReadError(
                FormatStr("Sound file \"%s\" has WAVE format %u, which a movie cannot carry", name, r.FormatTag));
    }
    // Applies to every format that got through the switch, such as a well-formed WAVE with an
    // empty data chunk.
    if (r.SampleCount == 0 || r.SampleRate == 0)
        throw EReadError(FormatStr("Sound file \"%s\" holds no samples", name));
}

bool IsSoundFileSupported(const std::string& fileName) {
    try {
        // The reader returns without an error for other extensions, so they are turned away here
        // before any file is opened.
        std::string ext = UpperExt(fileName);
        if (ext != ".MP3" && ext != ".WAV") return false;
        // The same reader and the same check as adding the sound: the answer
        // is whether the movie can use the file, not whether it parses.
        TWaveReader reader(fileName);
        CheckMovieSound(reader, fileName);
        return true;
    } catch (...) {
        // A missing file, a damaged header and an unsuitable format all end here. Callers that
        // need the reason have to build the reader and call CheckMovieSound themselves.
        return false;
    }
}
