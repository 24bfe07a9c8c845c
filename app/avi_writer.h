// The AVI writer: turns a list of bitmaps into an AVI file with one
// uncompressed 8-bit video stream at a fixed frame time and, when a WAVE
// file is named, that file's audio as a second stream.
//
// It writes the RIFF structure itself (platform/riff.h) in place of the
// system's video-file functions. Every frame is drawn into a Width x Height
// picture and mapped to one palette for the whole stream (an octree of all
// frames' colours, Floyd-Steinberg dithering), stored bottom-up with rows
// padded to 32 bits, each frame a key frame. The file is written beside the
// target into a work file of its own (a fresh name, created exclusively, so
// that writers into one folder never meet and no other file is touched) and
// renamed over it at the end, so a failure leaves the old file as it was. A file that would pass the 32-bit size of
// a RIFF header is refused before anything is written. Left out: OpenDML
// (AVI files over 4 GB), compressed video.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/ucsystem.h"
#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/stream.h"

class EAviWriterError : public Exception {
    using Exception::Exception;
};

// The audio of a WAVE file, whole, as the writer adds it.
struct TAviAudio {
    std::vector<uint8_t> Format;  // the 'fmt ' chunk as it stands (a WAVEFORMATEX)
    uint16_t BlockAlign = 0;
    uint32_t AvgBytesPerSec = 0;
    std::vector<uint8_t> Data;    // whole blocks only
};

class TColorQuantizer;

class TAviWriter {
public:
    TAviWriter();
    ~TAviWriter();
    TAviWriter(const TAviWriter&) = delete;
    TAviWriter& operator=(const TAviWriter&) = delete;

    // Frame size in pixels; a tenth of a 1920 x 1080 screen to start with.
    int Height = 108;
    int Width = 192;
    // Milliseconds per frame: the stream's scale, over a rate of 1000.
    int FrameTime = 1000;
    // Frames per second, when above 0: the stream's rate over a scale of 1,
    // in place of FrameTime, so that a rate whose frame time is no whole
    // number of milliseconds (24, 30) keeps the video's duration exact.
    int FramesPerSecond = 0;
    // Frames are stretched to Width x Height; otherwise drawn at the top left
    // on a background of their own top-left pixel's colour.
    bool Stretch = true;
    WideString FileName;
    // The frames in order; the writer neither owns nor frees them.
    std::vector<const TBitmap*> Bitmaps;
    // Called after each frame written with its number (from 1) and the count.
    std::function<void(int frame, int count)> OnProgress;
    // Called with each work file's path as soon as the file is made (the
    // frames' by BeginFrames, the video's by WriteAvi, in its thread).
    std::function<void(const std::string& path)> OnWorkFile;
    // The bound on the RIFF chunk's size; the format cannot state more.
    uint64_t MaxRiffSize = 0xFFFFFFFFu;

    const std::string& WavFileName() const { return FWavFileName; }
    // Raises for a name whose extension is not ".wav" (in any case); the same
    // name in another case changes nothing.
    void SetWavFileName(const std::string& name);

    // Frames handed over one at a time, as a capture takes them, so that
    // memory holds one frame however long the video: each is drawn at Width
    // x Height as Stretch says (set them first), its colours go into the
    // stream's palette, and it is appended, packed, to the frame work file
    // (FrameWorkFileName). WriteAvi writes them after the frames of Bitmaps;
    // the work file goes when the writer does. BeginFrames creates the work
    // file, so that a folder that cannot be written is known before the
    // first frame; AddFrame begins by itself. Both raise EAviWriterError
    // naming the file and the reason. A frame drawn as the one before it (a
    // movie holding still) is noted as such, not packed again. A frame past
    // MostFrames (those of Bitmaps counted first) is refused as it comes,
    // not after the last one.
    void BeginFrames();
    void AddFrame(const TBitmap& frame);
    int AddedFrames() const { return FAddedFrames; }
    // Beside the target, made by BeginFrames ("" before).
    const std::string& FrameWorkFileName() const { return FFrameWorkFile; }

    // Writes FileName from Bitmaps and the frames added; raises
    // EAviWriterError with the reason.
    void WriteAvi();

    // The audio of a WAVE file in a stream; raises EAviWriterError with the
    // reason when the stream holds no usable audio.
    static TAviAudio ReadWaveAudio(TStream& stream);

    // Bytes of a row of pixels at bits per pixel, padded to alignment bits.
    static int AviBytesPerScanline(int pixels, int bitsPerPixel, int alignment);
    // The bytes of a video of `frames` frames at width x height without
    // audio, as WriteAvi lays it out.
    static uint64_t VideoFileBytes(int width, int height, uint64_t frames);
    // Why a file of fileBytes holding `frames` frames at Width x Height
    // cannot be written: its size passes what the RIFF header states
    // (MaxRiffSize). "" when it can; atLeast when fileBytes is a least bound.
    std::string SizeFault(uint64_t fileBytes, uint64_t frames, bool atLeast = false) const;
    // The most frames a video of width x height (without audio) holds within
    // what the RIFF header states (MaxRiffSize); 0 for a size of no frame.
    int64_t MostFrames(int width, int height) const;
    int64_t MostFrames() const { return MostFrames(Width, Height); }
    // The work file beside the target that the last WriteAvi wrote first
    // ("" before); it is renamed to the target or deleted when WriteAvi ends.
    const std::string& WorkFileName() const { return FWorkFile; }

private:
    std::string FWavFileName;
    std::string FFrameWorkFile;
    std::string FWorkFile;
    std::unique_ptr<TFileStream> FFrameFile;
    std::unique_ptr<TColorQuantizer> FQuantizer;
    int FAddedFrames = 0;
    int FAddedWidth = 0;
    int FAddedHeight = 0;
    // The last frame added as drawn (rows bottom up, padding included).
    std::vector<uint8_t> FLastAdded;
};
