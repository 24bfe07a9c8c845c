#include "app/avi_writer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include <zstd.h>

#include "pictures/color_reduction.h"
#include "pictures/dithering.h"
#include "platform/file_batch.h"
#include "platform/paths.h"
#include "platform/riff.h"
#include "platform/stream.h"

namespace {

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
constexpr uint32_t kAviifKeyFrame = 0x10;
constexpr int kPaletteEntries = 256;
constexpr int kBitmapInfoHeaderSize = 40;

uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
uint32_t DWord(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{Word(bytes, at)} | uint32_t{Word(bytes, at + 2)} << 16;
}

TAviAudio ReadWave(const std::string& fileName) {
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(fileName, TFileMode::OpenRead);
    } catch (const EStreamError&) {
        throw EAviWriterError("A disk error occurred while opening the audio file.");
    }
    return TAviWriter::ReadWaveAudio(*file);
}

// The colour of pixel (x, y) of a bitmap other than 24 or 32 bits as blue,
// green, red.
struct TBgr {
    uint8_t b, g, r;
};
TBgr OtherFormatPixel(const TBitmap& bitmap, int x, int y) {
    TGIFColor c = GetBitmapPixel(bitmap, x, y);
    return {c.Blue, c.Green, c.Red};
}

// Draws a frame into the 24-bit work picture as the Stretch setting says.
// 24 and 32-bit frames (the capture's) are read straight from their rows.
void DrawFrame(const TBitmap& frame, TBitmap& work, bool stretch) {
    int width = work.Width(), height = work.Height();
    int sourceWidth = frame.Width(), sourceHeight = frame.Height();
    if (frame.Empty()) {
        for (int y = 0; y < height; ++y) std::fill_n(work.ScanLine(y), size_t(width) * 3, uint8_t{0});
        return;
    }
    int step = 0;  // bytes a pixel, or 0 for another format
    switch (frame.PixelFormat()) {
    case TPixelFormat::pf24bit: step = 3; break;
    case TPixelFormat::pf32bit:
    case TPixelFormat::pfDevice:
    case TPixelFormat::pfCustom: step = 4; break;
    default: break;
    }
    // Pixel (x, y) of the frame, whose row is given, into out.
    auto put = [&](const uint8_t* row, int x, int y, uint8_t* out) {
        if (step == 0) {
            TBgr p = OtherFormatPixel(frame, x, y);
            out[0] = p.b;
            out[1] = p.g;
            out[2] = p.r;
            return;
        }
        const uint8_t* in = row + x * step;
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    };
    if (stretch) {
        std::vector<int> columns(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x) columns[size_t(x)] = int(int64_t{x} * sourceWidth / width);
        for (int y = 0; y < height; ++y) {
            const int sy = int(int64_t{y} * sourceHeight / height);
            const uint8_t* in = frame.ScanLine(sy);
            uint8_t* out = work.ScanLine(y);
            if (step == 3 && sourceWidth == width) {
                std::copy_n(in, size_t(width) * 3, out);
                continue;
            }
            for (int x = 0; x < width; ++x) put(in, columns[size_t(x)], sy, out + 3 * x);
        }
        return;
    }
    uint8_t background[3];
    put(frame.ScanLine(0), 0, 0, background);
    for (int y = 0; y < height; ++y) {
        uint8_t* out = work.ScanLine(y);
        const uint8_t* in = y < sourceHeight ? frame.ScanLine(y) : nullptr;
        for (int x = 0; x < width; ++x) {
            if (in != nullptr && x < sourceWidth) put(in, x, y, out + 3 * x);
            else std::copy_n(background, 3, out + 3 * x);
        }
    }
}

// A frame's rows packed for the work file, and unpacked: zstd at its
// fastest level, which packs movie frames (flat colour, gradients) about as
// small as deflate does in a quarter of the time, and unpacks them in a
// quarter; the capture waits for every frame, the AVI's writing for all.
std::vector<uint8_t> PackFrame(const uint8_t* rows, size_t size) {
    std::vector<uint8_t> packed(ZSTD_compressBound(size));
    const size_t written = ZSTD_compress(packed.data(), packed.size(), rows, size, 1);
    if (ZSTD_isError(written)) throw EAviWriterError(std::string("Failed to pack a frame: ") + ZSTD_getErrorName(written));
    packed.resize(written);
    return packed;
}
// False when the bytes are no packed frame of exactly size bytes.
bool UnpackFrame(const std::vector<uint8_t>& packed, uint8_t* rows, size_t size) {
    if (ZSTD_getFrameContentSize(packed.data(), packed.size()) != size) return false;
    const size_t read = ZSTD_decompress(rows, size, packed.data(), packed.size());
    return !ZSTD_isError(read) && read == size;
}

TBitmap DrawnFrame(const TBitmap& frame, int width, int height, bool stretch) {
    TBitmap work = MakeBitmap(width, height, TPixelFormat::pf24bit);
    DrawFrame(frame, work, stretch);
    return work;
}

void PutWord(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void PutDWord(std::vector<uint8_t>& out, uint32_t value) {
    PutWord(out, static_cast<uint16_t>(value));
    PutWord(out, static_cast<uint16_t>(value >> 16));
}

// An AVISTREAMHEADER.
std::vector<uint8_t> StreamHeader(uint32_t type, uint32_t scale, uint32_t rate, uint32_t length, uint32_t bufferSize,
                                  uint32_t sampleSize, int width, int height) {
    std::vector<uint8_t> h;
    PutDWord(h, type);
    PutDWord(h, 0);  // handler
    PutDWord(h, 0);  // flags
    PutWord(h, 0);   // priority
    PutWord(h, 0);   // language
    PutDWord(h, 0);  // initial frames
    PutDWord(h, scale);
    PutDWord(h, rate);
    PutDWord(h, 0);  // start
    PutDWord(h, length);
    PutDWord(h, bufferSize);
    PutDWord(h, 0xFFFFFFFFu);  // quality: the default
    PutDWord(h, sampleSize);
    PutWord(h, 0);
    PutWord(h, 0);
    PutWord(h, static_cast<uint16_t>(width));
    PutWord(h, static_cast<uint16_t>(height));
    return h;
}

struct TIndexEntry {
    uint32_t id;
    uint32_t offset;
    uint32_t size;
};

// The RIFF chunk's size of a file laid out as WriteAvi lays it: the
// headers (with the audio stream's, whose format chunk is of formatSize
// bytes, when there is one), the frames and the audio chunks, the index.
uint64_t RiffSize(uint64_t imageSize, uint64_t frames, std::optional<uint64_t> formatSize, uint64_t audioBytes,
                  uint64_t audioChunkCount) {
    const uint64_t headerList = 12 + (8 + 56) + 12 + (8 + 56) + (8 + kBitmapInfoHeaderSize + 4 * kPaletteEntries) +
                                (formatSize ? 12 + (8 + 56) + 8 + *formatSize + (*formatSize & 1) : 0);
    const uint64_t moviList = 12 + frames * (8 + imageSize) + audioBytes;
    const uint64_t index = 8 + 16 * (frames + audioChunkCount);
    return 4 + headerList + moviList + index;
}

}  // namespace

TAviWriter::TAviWriter() = default;

TAviWriter::~TAviWriter() {
    if (FFrameFile == nullptr) return;
    FFrameFile.reset();
    DeleteFileIfExists(FFrameWorkFile);
}

void TAviWriter::BeginFrames() {
    if (FFrameFile != nullptr) return;
    if (Width <= 0 || Height <= 0 || Width > 32767 || Height > 32767)
        throw EAviWriterError("Invalid AVI frame size " + std::to_string(Width) + " x " + std::to_string(Height));
    try {
        FFrameWorkFile = CreateWorkFileBeside(UcSystem::WideToUtf8(FileName), ".frames");
        if (OnWorkFile) OnWorkFile(FFrameWorkFile);
        FFrameFile = std::make_unique<TFileStream>(FFrameWorkFile, TFileMode::OpenReadWrite);
    } catch (const EStreamError& e) {
        const std::string work = std::exchange(FFrameWorkFile, std::string());
        if (!work.empty()) DeleteFileIfExists(work);
        throw EAviWriterError(NamingTarget(e.what(), work, UcSystem::WideToUtf8(FileName)));
    }
    FAddedFrames = 0;
    FAddedWidth = Width;
    FAddedHeight = Height;
}

void TAviWriter::AddFrame(const TBitmap& frame) {
    BeginFrames();
    const int64_t most = MostFrames(FAddedWidth, FAddedHeight);
    if (int64_t(Bitmaps.size()) + FAddedFrames >= most)
        throw EAviWriterError("An AVI file of " + std::to_string(FAddedWidth) + " x " + std::to_string(FAddedHeight) +
                              " pixels holds at most " + std::to_string(most) + " frames (" +
                              std::to_string(MaxRiffSize + 8) + " bytes): frame " +
                              std::to_string(int64_t(Bitmaps.size()) + FAddedFrames + 1) + " cannot be added");
    // A 24-bit frame of the stream's size is its own work picture, either
    // way of drawing (its rows' padding bytes, if any, are never read back).
    const bool asItStands = frame.PixelFormat() == TPixelFormat::pf24bit && frame.Width() == FAddedWidth &&
                            frame.Height() == FAddedHeight;
    const TBitmap drawn = asItStands ? TBitmap() : DrawnFrame(frame, FAddedWidth, FAddedHeight, Stretch);
    const TBitmap& work = asItStands ? frame : drawn;
    if (FQuantizer == nullptr) FQuantizer = std::make_unique<TColorQuantizer>(kPaletteEntries, 8);
    // Every frame's colours count towards the palette, a repeated one's too.
    FQuantizer->ProcessImage(work);
    // The rows stand in one block, bottom-up. A frame the same as the one
    // before is a length of 0: no packed frame has it.
    const size_t size = size_t(work.RowBytes()) * size_t(FAddedHeight);
    const uint8_t* rows = work.ScanLine(FAddedHeight - 1);
    const bool repeated = FAddedFrames > 0 && FLastAdded.size() == size && std::memcmp(FLastAdded.data(), rows, size) == 0;
    std::vector<uint8_t> packed;
    if (!repeated) {
        packed = PackFrame(rows, size);
        FLastAdded.assign(rows, rows + size);
    }
    std::vector<uint8_t> length;
    PutDWord(length, static_cast<uint32_t>(packed.size()));
    try {
        FFrameFile->WriteBuffer(length.data(), int64_t(length.size()));
        if (!packed.empty()) FFrameFile->WriteBuffer(packed.data(), int64_t(packed.size()));
        // In the file as it is taken, however small it packs: a full disk
        // fails this frame, and the file's size says what the frames take.
        FFrameFile->Flush();
    } catch (const EStreamError& e) {
        throw EAviWriterError("Failed to add frame " + std::to_string(FAddedFrames + 1) + " to the AVI frame work file: " +
                              e.what());
    }
    ++FAddedFrames;
}

TAviAudio TAviWriter::ReadWaveAudio(TStream& stream) {
    const char* badFormat = "The file could not be read, indicating a corrupt file or an unrecognized format.";
    TRiffReader riff(stream);
    TRiffChunk wave, format, data;
    try {
        if (!riff.DescendRiff(FourCC("WAVE"), wave)) throw EAviWriterError(badFormat);
        if (!riff.FindChunk(wave, FourCC("fmt "), format) || !riff.FindChunk(wave, FourCC("data"), data))
            throw EAviWriterError("Unable to get audio stream");
        TAviAudio audio;
        audio.Format = riff.ReadChunk(format, 65536);
        if (audio.Format.size() < 16) throw EAviWriterError(badFormat);
        audio.AvgBytesPerSec = DWord(audio.Format, 8);
        audio.BlockAlign = Word(audio.Format, 12);
        if (audio.BlockAlign == 0 || audio.AvgBytesPerSec == 0) throw EAviWriterError(badFormat);
        audio.Data = riff.ReadChunk(data, size_t(data.Size));
        audio.Data.resize(audio.Data.size() / audio.BlockAlign * audio.BlockAlign);
        return audio;
    } catch (const EStreamError&) {
        throw EAviWriterError("A disk error occurred while reading the audio file.");
    }
}

uint64_t TAviWriter::VideoFileBytes(int width, int height, uint64_t frames) {
    const uint64_t imageSize = uint64_t(AviBytesPerScanline(width, 8, 32)) * uint64_t(std::max(height, 0));
    return 8 + RiffSize(imageSize, frames, std::nullopt, 0, 0);
}

int64_t TAviWriter::MostFrames(int width, int height) const {
    if (width <= 0 || height <= 0) return 0;
    const uint64_t bound = MaxRiffSize + 8;
    const uint64_t empty = VideoFileBytes(width, height, 0);
    if (empty > bound) return 0;
    // Each frame adds its chunk and its index entry.
    const uint64_t perFrame = VideoFileBytes(width, height, 1) - empty;
    return int64_t(std::min<uint64_t>((bound - empty) / perFrame, uint64_t(std::numeric_limits<int64_t>::max())));
}

std::string TAviWriter::SizeFault(uint64_t fileBytes, uint64_t frames, bool atLeast) const {
    if (fileBytes <= MaxRiffSize + 8) return {};
    return "The AVI file would need " + std::string(atLeast ? "at least " : "") + std::to_string(fileBytes) +
           " bytes, more than the " + std::to_string(MaxRiffSize + 8) + " an AVI file can hold: " +
           std::to_string(frames) + " frames of " + std::to_string(Width) + " x " + std::to_string(Height) +
           " pixels; export fewer frames or a smaller movie";
}

int TAviWriter::AviBytesPerScanline(int pixels, int bitsPerPixel, int alignment) {
    int64_t bits = int64_t{pixels} * bitsPerPixel + alignment - 1;
    return int((bits & ~int64_t(alignment - 1)) / 8);
}

void TAviWriter::SetWavFileName(const std::string& name) {
    auto lower = [](std::string text) {
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    if (lower(name) == lower(FWavFileName)) return;
    if (lower(std::filesystem::path(name).extension().string()) != ".wav")
        throw EAviWriterError("WavFileName must name a file with the .wav extension");
    FWavFileName = name;
}

void TAviWriter::WriteAvi() {
    if (Bitmaps.empty() && FAddedFrames == 0) throw EAviWriterError("No bitmaps on the Bitmaps list");
    for (size_t i = 0; i < Bitmaps.size(); ++i)
        if (Bitmaps[i] == nullptr) throw EAviWriterError("Bitmaps[" + std::to_string(i) + "] is not a TBitmap");
    if (Width <= 0 || Height <= 0 || Width > 32767 || Height > 32767)
        throw EAviWriterError("Invalid AVI frame size " + std::to_string(Width) + " x " + std::to_string(Height));
    if (FramesPerSecond < 0 || (FramesPerSecond == 0 && FrameTime <= 0))
        throw EAviWriterError(FramesPerSecond < 0 ? "Invalid AVI frame rate " + std::to_string(FramesPerSecond)
                                                  : "Invalid AVI frame time " + std::to_string(FrameTime) + " ms");
    // The stream's time base: scale / rate seconds a frame.
    const uint64_t scale = FramesPerSecond > 0 ? 1 : uint64_t(FrameTime);
    const uint64_t rate = FramesPerSecond > 0 ? uint64_t(FramesPerSecond) : 1000;
    if (FileName.empty()) throw EAviWriterError("Unable to write output file: no file name");

    TAviAudio wave;
    bool audio = !FWavFileName.empty();
    if (audio) wave = ReadWave(FWavFileName);

    // The whole layout first, so that a file the RIFF header cannot state is
    // refused before a byte is written.
    const uint32_t frames = static_cast<uint32_t>(Bitmaps.size() + size_t(FAddedFrames));
    const uint32_t rowBytes = static_cast<uint32_t>(AviBytesPerScanline(Width, 8, 32));
    const uint64_t imageSize = uint64_t{rowBytes} * uint64_t(Height);
    std::vector<uint32_t> audioChunks(frames, 0);  // audio bytes written after each frame
    if (audio) {
        uint64_t written = 0;
        for (uint32_t i = 0; i < frames; ++i) {
            uint64_t due = uint64_t{i + 1} * scale * wave.AvgBytesPerSec / rate;
            due = std::min<uint64_t>(due / wave.BlockAlign * wave.BlockAlign, wave.Data.size());
            if (i + 1 == frames) due = wave.Data.size();
            audioChunks[i] = static_cast<uint32_t>(due - written);
            written = due;
        }
    }
    uint64_t audioChunkCount = 0, audioBytes = 0;
    uint32_t largestAudioChunk = 0;
    for (uint32_t size : audioChunks) {
        if (size == 0) continue;
        ++audioChunkCount;
        audioBytes += 8 + size + (size & 1);
        largestAudioChunk = std::max(largestAudioChunk, size);
    }
    const uint64_t riffSize =
        RiffSize(imageSize, frames, audio ? std::optional<uint64_t>(wave.Format.size()) : std::nullopt, audioBytes,
                 audioChunkCount);
    if (const std::string fault = SizeFault(riffSize + 8, frames); !fault.empty()) throw EAviWriterError(fault);

    // One palette for the whole stream, from the colours of every frame
    // (those added went in as they came).
    TBitmap work = MakeBitmap(Width, Height, TPixelFormat::pf24bit);
    if (FAddedFrames > 0 && (Width != FAddedWidth || Height != FAddedHeight))
        throw EAviWriterError("The frames were added at " + std::to_string(FAddedWidth) + " x " +
                              std::to_string(FAddedHeight) + " pixels, not at " + std::to_string(Width) + " x " +
                              std::to_string(Height));
    if (FQuantizer == nullptr) FQuantizer = std::make_unique<TColorQuantizer>(kPaletteEntries, 8);
    for (const TBitmap* frame : Bitmaps) {
        DrawFrame(*frame, work, Stretch);
        FQuantizer->ProcessImage(work);
    }
    TGIFPalette palette = FQuantizer->ColorTable();
    palette.resize(kPaletteEntries);
    // Frame i's source, read in order: a bitmap of the list, or its packed
    // pixels from the work file.
    if (FFrameFile != nullptr) FFrameFile->SetPosition(0);
    const size_t workBytes = size_t(work.RowBytes()) * size_t(Height);
    struct TSource {
        const TBitmap* bitmap = nullptr;
        std::vector<uint8_t> packed;
        bool repeat = false;  // an added frame the same as the one before
    };
    // A frame added as the one before it was is mapped anew all the same:
    // the lookups fill their caches as they go, so that what a frame maps
    // to depends on the frames each lookup mapped before it.
    std::vector<uint8_t> lastPacked;
    auto readFrame = [&](uint32_t i) {
        TSource source;
        if (i < Bitmaps.size()) {
            source.bitmap = Bitmaps[i];
            return source;
        }
        uint8_t length[4];
        FFrameFile->ReadBuffer(length, 4);
        source.packed.resize(size_t(uint32_t(length[0]) | uint32_t(length[1]) << 8 | uint32_t(length[2]) << 16 |
                                    uint32_t(length[3]) << 24));
        if (source.packed.empty()) {
            if (lastPacked.empty())
                throw EAviWriterError("The AVI frame work file \"" + FrameWorkFileName() +
                                      "\" was changed while it was written");
            source.packed = lastPacked;
            source.repeat = true;
            return source;
        }
        FFrameFile->ReadBuffer(source.packed.data(), int64_t(source.packed.size()));
        lastPacked = source.packed;
        return source;
    };
    // Frames are drawn and mapped to the palette, dithered, by four lookups
    // in turn, frame i by lookup i mod 4 (a lookup fills its cache as it
    // goes). Two frames in a row are mapped side by side in one thread, and
    // two such pairs at a time: the dither's errors run from pixel to pixel
    // in one chain, and two chains side by side keep a processor busier than
    // one. Each pair's slot holds its lookups and pictures and takes its next
    // pair only once its last is written. The mapped frames are shared, not
    // copied, on their way to the file.
    constexpr uint32_t kLookups = 4;
    struct TSlot {
        std::array<std::unique_ptr<TFastColorLookup>, 2> lookups;
        std::array<TBitmap, 2> pictures;
    };
    std::array<TSlot, kLookups / 2> slots;
    for (TSlot& slot : slots)
        for (size_t k = 0; k < 2; ++k) {
            slot.lookups[k] = std::make_unique<TFastColorLookup>(palette);
            slot.pictures[k] = MakeBitmap(Width, Height, TPixelFormat::pf24bit);
        }
    using TMapped = std::shared_ptr<const TBitmap>;
    using TPair = std::array<TMapped, 2>;
    // A frame of a pair: to be mapped, or already mapped as reused says.
    struct TJob {
        bool present = false;
        TSource source;
        TMapped reused;
    };
    auto draw = [this, workBytes](const TSource& source, TBitmap& picture) {
        if (source.bitmap != nullptr) {
            DrawFrame(*source.bitmap, picture, Stretch);
            return;
        }
        // The rows of a 24-bit bitmap stand in one block, bottom-up.
        if (size_t(picture.RowBytes()) * size_t(Height) != workBytes ||
            !UnpackFrame(source.packed, picture.ScanLine(Height - 1), workBytes))
            throw EAviWriterError("The AVI frame work file \"" + FrameWorkFileName() +
                                  "\" was changed while it was written");
    };
    auto mapPair = [&palette, draw](std::array<TJob, 2> jobs, TSlot* slot) -> TPair {
        TPair mapped;
        bool wanted[2];
        for (size_t k = 0; k < 2; ++k) {
            wanted[k] = jobs[k].present && jobs[k].reused == nullptr;
            if (!wanted[k]) {
                mapped[k] = std::move(jobs[k].reused);
                continue;
            }
            draw(jobs[k].source, slot->pictures[k]);
            jobs[k].source = {};
        }
        if (wanted[0] && wanted[1]) {
            auto first = std::make_shared<TBitmap>(), second = std::make_shared<TBitmap>();
            MapToPalettePair(slot->pictures[0], *slot->lookups[0], *first, slot->pictures[1], *slot->lookups[1], *second,
                             palette, dtFloydSteinberg);
            mapped = {std::move(first), std::move(second)};
            return mapped;
        }
        for (size_t k = 0; k < 2; ++k) {
            if (!wanted[k]) continue;
            auto one = std::make_shared<TBitmap>();
            MapToPalette(slot->pictures[k], palette, *slot->lookups[k], dtFloydSteinberg, *one);
            mapped[k] = std::move(one);
        }
        return mapped;
    };

    std::string target = UcSystem::WideToUtf8(FileName);
    std::string workFile;
    std::unique_ptr<TFileStream> file;
    try {
        FWorkFile.clear();
        workFile = FWorkFile = CreateWorkFileBeside(target, ".avi");
        if (OnWorkFile) OnWorkFile(workFile);
        file = std::make_unique<TFileStream>(workFile, TFileMode::OpenReadWrite);
    } catch (const EStreamError& e) {
        throw EAviWriterError(NamingTarget(e.what(), workFile, target));
    }
    try {
        TRiffWriter riff(*file);
        riff.BeginList(FourCC("RIFF"), FourCC("AVI "));
        riff.BeginList(FourCC("LIST"), FourCC("hdrl"));
        {
            std::vector<uint8_t> h;
            PutDWord(h, static_cast<uint32_t>((scale * 1'000'000 + rate / 2) / rate));  // microseconds a frame
            PutDWord(h, static_cast<uint32_t>(std::min<uint64_t>(imageSize * rate / scale +
                                                                    (audio ? wave.AvgBytesPerSec : 0),
                                                                0xFFFFFFFFu)));
            PutDWord(h, 0);  // padding granularity
            PutDWord(h, kAvifHasIndex | (audio ? kAvifIsInterleaved : 0));
            PutDWord(h, frames);
            PutDWord(h, 0);  // initial frames
            PutDWord(h, audio ? 2 : 1);
            PutDWord(h, static_cast<uint32_t>(std::max<uint64_t>(imageSize, largestAudioChunk)));
            PutDWord(h, static_cast<uint32_t>(Width));
            PutDWord(h, static_cast<uint32_t>(Height));
            for (int i = 0; i < 4; ++i) PutDWord(h, 0);
            riff.WriteChunk(FourCC("avih"), h.data(), h.size());
        }
        riff.BeginList(FourCC("LIST"), FourCC("strl"));
        {
            std::vector<uint8_t> h = StreamHeader(FourCC("vids"), static_cast<uint32_t>(scale), static_cast<uint32_t>(rate), frames,
                                                  static_cast<uint32_t>(imageSize), 0, Width, Height);
            riff.WriteChunk(FourCC("strh"), h.data(), h.size());
            std::vector<uint8_t> f;
            PutDWord(f, kBitmapInfoHeaderSize);
            PutDWord(f, static_cast<uint32_t>(Width));
            PutDWord(f, static_cast<uint32_t>(Height));  // positive: rows bottom-up
            PutWord(f, 1);                               // planes
            PutWord(f, 8);                               // bits per pixel
            PutDWord(f, 0);                              // no compression
            PutDWord(f, static_cast<uint32_t>(imageSize));
            PutDWord(f, 0);
            PutDWord(f, 0);
            PutDWord(f, kPaletteEntries);  // colours used
            PutDWord(f, 0);
            for (const TGIFColor& c : palette) {
                f.push_back(c.Blue);
                f.push_back(c.Green);
                f.push_back(c.Red);
                f.push_back(0);
            }
            riff.WriteChunk(FourCC("strf"), f.data(), f.size());
        }
        riff.End();  // strl
        if (audio) {
            riff.BeginList(FourCC("LIST"), FourCC("strl"));
            std::vector<uint8_t> h =
                StreamHeader(FourCC("auds"), wave.BlockAlign, wave.AvgBytesPerSec,
                             static_cast<uint32_t>(wave.Data.size() / wave.BlockAlign), largestAudioChunk,
                             wave.BlockAlign, 0, 0);
            riff.WriteChunk(FourCC("strh"), h.data(), h.size());
            riff.WriteChunk(FourCC("strf"), wave.Format.data(), wave.Format.size());
            riff.End();
        }
        riff.End();  // hdrl

        riff.BeginList(FourCC("LIST"), FourCC("movi"));
        // Index offsets count from the "movi" form type.
        int64_t moviStart = riff.Position() - 4;
        std::vector<TIndexEntry> entries;
        entries.reserve(frames + audioChunkCount);
        size_t audioAt = 0;
        auto writeFrame = [&](uint32_t i, const TBitmap& mapped) {
            if (mapped.Empty() || uint64_t(mapped.RowBytes()) != rowBytes)
                throw EAviWriterError("Failed to retrieve bitmap info");
            entries.push_back({FourCC("00db"), static_cast<uint32_t>(riff.Position() - moviStart),
                               static_cast<uint32_t>(imageSize)});
            // The bitmap keeps its rows bottom-up in one block, as the stream wants them.
            riff.WriteChunk(FourCC("00db"), mapped.ScanLine(Height - 1), size_t(imageSize));
            if (audioChunks[i] > 0) {
                entries.push_back({FourCC("01wb"), static_cast<uint32_t>(riff.Position() - moviStart), audioChunks[i]});
                riff.WriteChunk(FourCC("01wb"), wave.Data.data() + audioAt, audioChunks[i]);
                audioAt += audioChunks[i];
            }
            if (OnProgress) OnProgress(int(i + 1), int(frames));
        };
        // Waited for before the frames they map are gone, also when a
        // frame fails.
        std::deque<std::future<TPair>> mapping;
        uint32_t written = 0;
        // The frames written last, by the lookup that mapped them. A frame
        // the same as the one four before it (a movie holding still) maps as
        // that one did: its lookup mapped nothing in between, and mapping a
        // frame again only reads cells its first mapping filled, which no
        // later colour changes.
        std::array<TMapped, kLookups> lastMapped;
        uint32_t repeats = 0;  // frames in a row up to this one, each the same as the one before
        auto writeNext = [&] {
            TPair pair = mapping.front().get();
            mapping.pop_front();
            for (TMapped& mapped : pair) {
                if (mapped == nullptr) continue;  // the second of an odd count's last pair
                writeFrame(written, *mapped);
                lastMapped[written % kLookups] = std::move(mapped);
                ++written;
            }
        };
        for (uint32_t i = 0; i < frames; i += 2) {
            // The pair before the last is written: its frames are those
            // four before these.
            std::array<TJob, 2> jobs;
            bool toMap = false;
            for (uint32_t k = 0; k < 2 && i + k < frames; ++k) {
                TJob& job = jobs[k];
                job.present = true;
                job.source = readFrame(i + k);
                repeats = job.source.repeat ? repeats + 1 : 0;
                if (repeats >= kLookups) job.reused = lastMapped[(i + k) % kLookups];
                toMap = toMap || job.reused == nullptr;
            }
            if (toMap)
                mapping.push_back(std::async(std::launch::async, mapPair, std::move(jobs), &slots[(i / 2) % slots.size()]));
            else
                mapping.push_back(std::async(std::launch::deferred, [pair = TPair{jobs[0].reused, jobs[1].reused}] {
                    return pair;
                }));
            if (mapping.size() >= 2) writeNext();
        }
        while (!mapping.empty()) writeNext();
        riff.End();  // movi

        std::vector<uint8_t> idx;
        idx.reserve(entries.size() * 16);
        for (const TIndexEntry& e : entries) {
            PutDWord(idx, e.id);
            PutDWord(idx, kAviifKeyFrame);
            PutDWord(idx, e.offset);
            PutDWord(idx, e.size);
        }
        riff.WriteChunk(FourCC("idx1"), idx.data(), idx.size());
        riff.End();  // RIFF
        file->Close();
        file.reset();
        ReplaceFile(workFile, target);
    } catch (const EAviWriterError&) {
        file.reset();
        DeleteFileIfExists(workFile);
        throw;
    } catch (const Exception& e) {
        file.reset();
        DeleteFileIfExists(workFile);
        throw EAviWriterError(std::string("Unable to write output file: ") + e.what());
    } catch (...) {
        file.reset();
        DeleteFileIfExists(workFile);
        throw;
    }
}
