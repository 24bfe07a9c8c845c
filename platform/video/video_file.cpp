// Frames of a video file decoded with libavformat and libavcodec and turned
// into 24-bit rows (blue, green, red) by libswscale. Positions by frame
// number come from an index of the stream's packets, read once without
// decoding: the frames' timestamps in presentation order.
#include "platform/video/video_file.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <vector>

#include "platform/errors.h"
#include "platform/work_budget.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Bytes in memory read through a custom I/O context.
struct TMemoryInput {
    const uint8_t* data = nullptr;
    int64_t size = 0;
    int64_t position = 0;

    static int Read(void* opaque, uint8_t* buffer, int wanted) {
        auto& input = *static_cast<TMemoryInput*>(opaque);
        const int64_t left = input.size - input.position;
        if (left <= 0) return AVERROR_EOF;
        const int count = static_cast<int>(std::min<int64_t>(left, wanted));
        std::memcpy(buffer, input.data + input.position, static_cast<size_t>(count));
        input.position += count;
        return count;
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto& input = *static_cast<TMemoryInput*>(opaque);
        int64_t target;
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return input.size;
            case SEEK_SET: target = offset; break;
            case SEEK_CUR: target = input.position + offset; break;
            case SEEK_END: target = input.size + offset; break;
            default: return -1;
        }
        if (target < 0 || target > input.size) return -1;
        input.position = target;
        return target;
    }
};

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The largest frame read: beyond 8K pictures, with room to spare.
constexpr int64_t kMaxVideoPixels = int64_t{16384} * 8192;

// The containers a film comes in (names as the format library knows them).
constexpr const char* kVideoContainers =
    "avi,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,flv,mpeg,mpegts,mpegvideo,m4v,h264,hevc,asf,ogg,nut,dv,rm,"
    "yuv4mpegpipe,gif,mjpeg";

// A decoder of films; single-picture codecs carried in a film container are
// refused with the pictures that come alone.
bool FilmDecoder(const AVCodec& decoder) { return decoder.id != AV_CODEC_ID_JPEGXL; }

// FFmpeg's bound on a block (av_max_alloc) is the process's, not a
// thread's: while loads run here it is the most any of them has left, so
// that a header claiming a table of a gigabyte fails in av_malloc before
// the block is taken; with none running it is FFmpeg's own.
class TBlockCeiling {
public:
    TBlockCeiling() : most_(LibraryBlockMost()) {
        if (most_ < 0) return;
        const std::lock_guard lock(Mutex());
        running_ = Running().insert(most_);
        Apply();
    }
    ~TBlockCeiling() {
        if (most_ < 0) return;
        const std::lock_guard lock(Mutex());
        Running().erase(running_);
        Apply();
    }
    TBlockCeiling(const TBlockCeiling&) = delete;
    TBlockCeiling& operator=(const TBlockCeiling&) = delete;

private:
    static constexpr int64_t kFFmpegMost = INT_MAX;
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::multiset<int64_t>& Running() {
        static std::multiset<int64_t> running;
        return running;
    }
    static void Apply() {
        av_max_alloc(static_cast<size_t>(Running().empty() ? kFFmpegMost : std::min(*Running().rbegin(), kFFmpegMost)));
    }

    int64_t most_;
    std::multiset<int64_t>::iterator running_;
};

// The frame buffers the decoder takes (through its buffer callback), held
// while a frame or the decoder keeps them: against the load that takes
// them, and against what the stream may keep from one load to the next
// (kept: the file's budget, with one frame's picture admitted by it).
struct TFrameBuffers {
    std::unique_ptr<TWorkBudget> kept;
    // The budget a buffer would have passed, raised once the decoder returns.
    TWorkBudget* refusedBy = nullptr;

    struct TCounted {
        AVBufferRef* pooled;
        TWorkBudget* kept;
        int64_t bytes;
    };

    static void Free(void* opaque, uint8_t*) {
        auto* counted = static_cast<TCounted*>(opaque);
        ReleaseLibraryBlock(counted->kept, counted->bytes);
        ReleaseLibraryBlock(CurrentWorkBudget(), counted->bytes);
        av_buffer_unref(&counted->pooled);
        av_free(counted);
    }

    // The decoder's own buffers, each handed on in a reference that gives
    // its bytes back when the last frame holding it lets it go.
    static int Get(AVCodecContext* codec, AVFrame* frame, int flags) {
        auto& buffers = *static_cast<TFrameBuffers*>(codec->opaque);
        const int result = avcodec_default_get_buffer2(codec, frame, flags);
        // A buffer past the block FFmpeg may take in the load: its refusal
        // (the decoder itself may call it damaged data).
        if (result == AVERROR(ENOMEM) && !buffers.refusedBy) buffers.refusedBy = CurrentWorkBudget();
        if (result < 0) return result;
        for (AVBufferRef*& buffer : frame->buf) {
            if (!buffer) continue;
            const auto bytes = static_cast<int64_t>(buffer->size);
            TWorkBudget* load = CurrentWorkBudget();
            auto* counted = static_cast<TCounted*>(av_mallocz(sizeof(TCounted)));
            AVBufferRef* wrapped =
                counted ? av_buffer_create(buffer->data, buffer->size, &TFrameBuffers::Free, counted, 0) : nullptr;
            if (!wrapped) {
                av_free(counted);
                av_frame_unref(frame);
                return AVERROR(ENOMEM);
            }
            *counted = TCounted{buffer, buffers.kept.get(), 0};
            buffer = wrapped;
            if (!HoldLibraryBlock(buffers.kept.get(), bytes)) {
                buffers.refusedBy = buffers.kept.get();
            } else if (!HoldLibraryBlock(load, bytes)) {
                ReleaseLibraryBlock(buffers.kept.get(), bytes);
                buffers.refusedBy = load;
            } else {
                counted->bytes = bytes;
                continue;
            }
            av_frame_unref(frame);
            return AVERROR(ENOMEM);
        }
        return 0;
    }
};

// A call of the libraries failed: for want of memory inside a load (a block
// past what its budget has left, FFmpeg's bound), the load's refusal; else
// the failure with the library's reason.
[[noreturn]] void Fail(int code, const std::string& what) {
    if (code == AVERROR(ENOMEM))
        if (TWorkBudget* budget = CurrentWorkBudget()) budget->Refuse();
    throw Exception(what + AvError(code));
}

int64_t FileSize(const std::string& fileName) {
    std::error_code unknown;
    const std::uintmax_t bytes = std::filesystem::file_size(fileName, unknown);
    return unknown ? -1 : static_cast<int64_t>(bytes);
}

// The bytes of the picture a frame of the stream becomes.
int64_t FrameBytes(int width, int height, bool oneBit) {
    if (width <= 0 || height <= 0) return 0;
    return oneBit ? (int64_t{width} + 7) / 8 * height : int64_t{width} * height * 3;
}

}  // namespace

struct TVideoFile::TState {
    // First: the decoder's buffers give their bytes back to it when the
    // members below free them.
    TFrameBuffers buffers;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    TMemoryInput memory;
    AVCodecContext* codec = nullptr;
    SwsContext* scale = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int stream = -1;
    bool drained = false;
    double frameDuration = 40;
    int32_t rateNum = 25, rateDen = 1;
    int64_t duration = 0;
    int64_t position = -1;
    // The packet index: timestamps in presentation order.
    bool indexed = false;
    bool timestamps = true;
    std::vector<int64_t> times;
    bool keepOneBit = false;
    std::vector<uint8_t> palette;

    ~TState() {
        if (scale) sws_freeContext(scale);
        if (frame) av_frame_free(&frame);
        if (packet) av_packet_free(&packet);
        if (codec) avcodec_free_context(&codec);
        if (format) avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    AVStream* Stream() const { return format->streams[stream]; }

    // The decoder found no memory for a block inside a load (one past the
    // block FFmpeg may take for it): the load's refusal, as a buffer past
    // its budget is.
    void NoteOutOfMemory(int result) {
        if (result == AVERROR(ENOMEM) && !buffers.refusedBy) buffers.refusedBy = CurrentWorkBudget();
    }

    // A buffer the decoder asked for would have passed a budget: what the
    // decoder keeps is let go, and the load refused.
    void RaiseRefusal() {
        TWorkBudget* budget = std::exchange(buffers.refusedBy, nullptr);
        if (!budget) return;
        av_frame_unref(frame);
        avcodec_flush_buffers(codec);
        drained = false;
        position = -1;
        budget->Refuse();
    }

    // The next decoded frame into `frame`; false at the end.
    bool Decode() {
        for (;;) {
            const int received = avcodec_receive_frame(codec, frame);
            NoteOutOfMemory(received);
            RaiseRefusal();
            if (received == 0) return true;
            if (received == AVERROR_EOF) return false;
            if (received != AVERROR(EAGAIN)) Fail(received, "Video decoding failed: ");
            if (drained) return false;
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                // The end of the file: what the decoder still holds comes next.
                drained = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            // A packet the decoder refuses is lost; the frames after it come.
            if (packet->stream_index == stream) {
                GivePalette();
                NoteOutOfMemory(avcodec_send_packet(codec, packet));
            }
            av_packet_unref(packet);
            RaiseRefusal();
        }
    }

    bool OneBitFrames() const { return keepOneBit && Stream()->codecpar->bits_per_coded_sample == 1; }

    // The picture a frame becomes, made before the frame is decoded: a
    // frame the load cannot afford is refused by its size, not after the
    // decoder has made it.
    void PreparePicture(TBitmap& picture) const {
        picture.SetPixelFormat(OneBitFrames() ? TPixelFormat::pf1bit : TPixelFormat::pf24bit);
        if (picture.Width() != codec->width || picture.Height() != codec->height)
            picture.SetSize(codec->width, codec->height);
    }

    void Convert(TBitmap& picture) {
        const int w = codec->width, h = codec->height;
        if (ConvertOneBit(picture)) return;
        // A frame of another size than the stream's is scaled to it.
        scale = sws_getCachedContext(scale, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), w,
                                     h, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scale) {
            av_frame_unref(frame);
            throw Exception("Video frames of this pixel format cannot be converted");
        }
        picture.SetPixelFormat(TPixelFormat::pf24bit);
        if (picture.Width() != w || picture.Height() != h) picture.SetSize(w, h);
        uint8_t* rows[4] = {picture.ScanLine(0), nullptr, nullptr, nullptr};
        // Bitmap rows run bottom-up in memory: the top row and a negative step.
        int strides[4] = {h > 1 ? static_cast<int>(picture.ScanLine(1) - picture.ScanLine(0)) : picture.RowBytes(), 0,
                          0, 0};
        sws_scale(scale, frame->data, frame->linesize, 0, frame->height, rows, strides);
        av_frame_unref(frame);
    }

    // The palette of a paletted stream comes with one packet only, which
    // the index or a seek may read past: it is kept, and given with every
    // packet of the stream that comes without it.
    void KeepPalette() {
        size_t size = 0;
        if (const uint8_t* data = av_packet_get_side_data(packet, AV_PKT_DATA_PALETTE, &size); data && size > 0)
            palette.assign(data, data + size);
    }
    // An AVI stream of 8 bits or fewer keeps its palette at the end of the
    // bitmap header, which the demuxer leaves in the extra data: the
    // palette until a packet brings one.
    void HeaderPalette() {
        const AVCodecParameters& parameters = *Stream()->codecpar;
        const int bits = parameters.bits_per_coded_sample;
        if (std::strcmp(format->iformat->name, "avi") != 0 || bits < 1 || bits > 8 || parameters.extradata_size < 4)
            return;
        const int count = std::min(1 << bits, parameters.extradata_size / 4);
        const uint8_t* entries = parameters.extradata + parameters.extradata_size - 4 * count;
        palette.assign(AVPALETTE_SIZE, 0);
        for (int i = 0; i < count; ++i) {
            // Blue, green, red, reserved in the file; 0xAARRGGBB here.
            const uint32_t entry = 0xFF000000u | uint32_t{entries[4 * i + 2]} << 16 | uint32_t{entries[4 * i + 1]} << 8 |
                                   entries[4 * i];
            std::memcpy(palette.data() + 4 * i, &entry, 4);
        }
    }
    void GivePalette() {
        KeepPalette();
        size_t size = 0;
        if (palette.empty() || av_packet_get_side_data(packet, AV_PKT_DATA_PALETTE, &size)) return;
        if (uint8_t* data = av_packet_new_side_data(packet, AV_PKT_DATA_PALETTE, palette.size()))
            std::memcpy(data, palette.data(), palette.size());
    }

    // A frame of a 1-bit stream as a 1-bit picture with the stream's two
    // colours; false for anything else. Raw 1-bit frames decode either as
    // palette indices (with the file's palette) or as packed bits.
    bool ConvertOneBit(TBitmap& picture) {
        const int w = codec->width, h = codec->height;
        const auto layout = static_cast<AVPixelFormat>(frame->format);
        if (!OneBitFrames() || frame->width != w || frame->height != h || w <= 0 || h <= 0) return false;
        TPaletteEntry colours[2];
        if (layout == AV_PIX_FMT_PAL8 && frame->data[1]) {
            // Native-endian 0xAARRGGBB entries.
            const auto* entries = reinterpret_cast<const uint32_t*>(frame->data[1]);
            for (int i = 0; i < 2; ++i)
                colours[i] = TPaletteEntry{static_cast<uint8_t>(entries[i] >> 16), static_cast<uint8_t>(entries[i] >> 8),
                                           static_cast<uint8_t>(entries[i]), 0};
        } else if (layout == AV_PIX_FMT_MONOWHITE || layout == AV_PIX_FMT_MONOBLACK) {
            const TPaletteEntry black{0, 0, 0, 0}, white{255, 255, 255, 0};
            colours[0] = layout == AV_PIX_FMT_MONOWHITE ? white : black;
            colours[1] = layout == AV_PIX_FMT_MONOWHITE ? black : white;
        } else {
            return false;
        }
        picture.SetPixelFormat(TPixelFormat::pf1bit);
        if (picture.Width() != w || picture.Height() != h) picture.SetSize(w, h);
        picture.SetPaletteEntries(0, 2, colours);
        const size_t bytes = (static_cast<size_t>(w) + 7) / 8;
        for (int y = 0; y < h; ++y) {
            const uint8_t* in = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
            uint8_t* out = picture.ScanLine(y);
            if (layout == AV_PIX_FMT_PAL8) {
                std::memset(out, 0, bytes);
                for (int x = 0; x < w; ++x)
                    if (in[x] & 1) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
            } else {
                std::memcpy(out, in, bytes);
            }
        }
        av_frame_unref(frame);
        return true;
    }

    // Back to the stream's start, the decoder emptied.
    void Restart() {
        const int64_t first = timestamps && !times.empty() ? times.front()
                              : Stream()->start_time != AV_NOPTS_VALUE ? Stream()->start_time
                                                                       : 0;
        if (avformat_seek_file(format, stream, std::numeric_limits<int64_t>::min(), first, first, 0) < 0)
            av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE);
        avcodec_flush_buffers(codec);
        drained = false;
        position = -1;
    }
};

TVideoFile::TVideoFile(const std::string& fileName) : state_(std::make_unique<TState>()) { Open(fileName); }

TVideoFile::TVideoFile(const uint8_t* data, size_t size, const std::string& name) : state_(std::make_unique<TState>()) {
    TState& s = *state_;
    s.memory = {data, static_cast<int64_t>(size), 0};
    constexpr int kBufferSize = 4096;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    if (!buffer) throw Exception("Out of memory for the video reader");
    s.io = avio_alloc_context(buffer, kBufferSize, 0, &s.memory, &TMemoryInput::Read, nullptr, &TMemoryInput::Seek);
    if (!s.io) {
        av_free(buffer);
        throw Exception("Out of memory for the video reader");
    }
    s.format = avformat_alloc_context();
    if (!s.format) throw Exception("Out of memory for the video reader");
    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    Open(name);
}

void TVideoFile::Open(const std::string& fileName) {
    // Failures come back as exceptions with their reason; the libraries'
    // own messages would only clutter the program's error output.
    av_log_set_level(AV_LOG_QUIET);
    TState& s = *state_;
    const bool memory = s.io != nullptr;
    // Only the containers of films are read. The libraries also take single
    // pictures of many kinds as one-frame "videos"; those go through the image
    // codecs, and some of the outside decoders behind them fail on damaged
    // data.
    const TBlockCeiling ceiling;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kVideoContainers, 0);
    int result = avformat_open_input(&s.format, memory ? "" : fileName.c_str(), nullptr, &options);
    av_dict_free(&options);
    // A failed open frees the context it was given.
    if (result < 0) Fail(result, "Cannot open video file \"" + fileName + "\": ");
    // The frames the container declares are judged before the stream's
    // probe decodes any of them.
    for (unsigned i = 0; i < s.format->nb_streams; ++i)
        if (const AVCodecParameters& declared = *s.format->streams[i]->codecpar; declared.codec_type == AVMEDIA_TYPE_VIDEO)
            JudgePictureWork(FrameBytes(declared.width, declared.height, false));
    result = avformat_find_stream_info(s.format, nullptr);
    if (result < 0) Fail(result, "Cannot read video file \"" + fileName + "\": ");
    const AVCodec* decoder = nullptr;
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s.stream < 0 || !decoder) throw Exception("No video in \"" + fileName + "\"");
    if (!FilmDecoder(*decoder))
        throw Exception("The video of \"" + fileName + "\" is a still picture (" + decoder->name + "), not a film");
    AVStream* stream = s.format->streams[s.stream];
    // Only the video stream's packets are read.
    for (unsigned i = 0; i < s.format->nb_streams; ++i)
        if (static_cast<int>(i) != s.stream) s.format->streams[i]->discard = AVDISCARD_ALL;
    s.codec = avcodec_alloc_context3(decoder);
    if (!s.codec) throw Exception("Out of memory for the video decoder");
    avcodec_parameters_to_context(s.codec, stream->codecpar);
    s.codec->thread_count = 1;
    s.codec->opaque = &s.buffers;
    s.codec->get_buffer2 = &TFrameBuffers::Get;
    // A frame size is a header's claim: far beyond any film it only costs
    // memory. The decoder refuses such frames met later in the stream too.
    s.codec->max_pixels = kMaxVideoPixels;
    result = avcodec_open2(s.codec, decoder, nullptr);
    if (result < 0) Fail(result, "Cannot decode the video of \"" + fileName + "\": ");
    if (s.codec->width <= 0 || s.codec->height <= 0) throw Exception("The video of \"" + fileName + "\" has no size");
    if (int64_t{s.codec->width} * s.codec->height > kMaxVideoPixels)
        throw Exception("The video of \"" + fileName + "\" is too large (" + std::to_string(s.codec->width) + " x " +
                        std::to_string(s.codec->height) + ")");
    // What the decoder may keep from one frame to the next: what the file's
    // bytes back, with room for a decoded frame beyond (its picture judged).
    const int64_t bytes = memory ? s.memory.size : FileSize(fileName);
    s.buffers.kept = std::make_unique<TWorkBudget>(fileName, bytes);
    s.buffers.kept->JudgePicture(
        std::max(0, av_image_get_buffer_size(s.codec->pix_fmt, s.codec->width, s.codec->height, 1)));
    s.HeaderPalette();
    const AVRational rate = av_guess_frame_rate(s.format, stream, nullptr);
    if (rate.num > 0 && rate.den > 0) {
        s.frameDuration = 1000.0 * rate.den / rate.num;
        s.rateNum = rate.num;
        s.rateDen = rate.den;
    }
    if (s.format->duration > 0) s.duration = s.format->duration / (AV_TIME_BASE / 1000);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (!s.frame || !s.packet) throw Exception("Out of memory for video frames");
}

TVideoFile::~TVideoFile() = default;

int32_t TVideoFile::Width() const { return state_->codec->width; }
int32_t TVideoFile::Height() const { return state_->codec->height; }
double TVideoFile::FrameDuration() const { return state_->frameDuration; }
int32_t TVideoFile::RateNumerator() const { return state_->rateNum; }
int32_t TVideoFile::RateDenominator() const { return state_->rateDen; }
void TVideoFile::SetKeepOneBit(bool keep) { state_->keepOneBit = keep; }

int32_t TVideoFile::CodedBitsPerPixel() const { return state_->Stream()->codecpar->bits_per_coded_sample; }
std::string TVideoFile::PixelFormatName() const {
    const char* name = av_get_pix_fmt_name(state_->codec->pix_fmt);
    return name ? name : "";
}
int64_t TVideoFile::Duration() const { return state_->duration; }
int64_t TVideoFile::Position() const { return state_->position; }

bool TVideoFile::ReadFrame(TBitmap& picture) {
    TState& s = *state_;
    s.PreparePicture(picture);
    // After the picture, whose storage the load's budget admits first.
    const TBlockCeiling ceiling;
    if (!s.Decode()) return false;
    s.Convert(picture);
    ++s.position;
    return true;
}

void TVideoFile::Rewind() {
    const TBlockCeiling ceiling;
    state_->Restart();
}

void TVideoFile::BuildIndex() {
    TState& s = *state_;
    if (s.indexed) return;
    s.indexed = true;
    const TBlockCeiling ceiling;
    const int64_t resume = s.position;
    avformat_seek_file(s.format, s.stream, std::numeric_limits<int64_t>::min(),
                       s.Stream()->start_time != AV_NOPTS_VALUE ? s.Stream()->start_time : 0,
                       std::numeric_limits<int64_t>::max(), 0);
    while (av_read_frame(s.format, s.packet) >= 0) {
        if (s.packet->stream_index == s.stream) s.KeepPalette();
        if (s.packet->stream_index == s.stream && !(s.packet->flags & AV_PKT_FLAG_DISCARD)) {
            const int64_t time = s.packet->pts != AV_NOPTS_VALUE ? s.packet->pts : s.packet->dts;
            if (time == AV_NOPTS_VALUE) s.timestamps = false;
            s.times.push_back(time);
        }
        av_packet_unref(s.packet);
    }
    if (s.timestamps) std::sort(s.times.begin(), s.times.end());
    s.Restart();
    if (resume >= 0) {
        TBitmap scratch;
        SeekFrame(resume, scratch);
    }
}

int64_t TVideoFile::FrameCount() {
    BuildIndex();
    return static_cast<int64_t>(state_->times.size());
}

int64_t TVideoFile::FrameStart(int64_t index) {
    BuildIndex();
    TState& s = *state_;
    if (s.times.empty() || index <= 0) return 0;
    if (!s.timestamps) return static_cast<int64_t>(index * s.frameDuration * 10000);
    index = std::min<int64_t>(index, static_cast<int64_t>(s.times.size()) - 1);
    return av_rescale_q(s.times[static_cast<size_t>(index)] - s.times.front(), s.Stream()->time_base, {1, 10000000});
}

int64_t TVideoFile::FrameAt(int64_t time) {
    BuildIndex();
    TState& s = *state_;
    if (s.times.empty() || time <= 0) return 0;
    if (!s.timestamps || s.Stream()->time_base.num <= 0)
        return std::min<int64_t>(static_cast<int64_t>(time / (s.frameDuration * 10000)),
                                 static_cast<int64_t>(s.times.size()) - 1);
    const int64_t at = s.times.front() + av_rescale_q(time, {1, 10000000}, s.Stream()->time_base);
    const auto after = std::upper_bound(s.times.begin(), s.times.end(), at);
    return std::max<int64_t>(0, (after - s.times.begin()) - 1);
}

bool TVideoFile::SeekFrame(int64_t index, TBitmap& picture) {
    BuildIndex();
    TState& s = *state_;
    const auto count = static_cast<int64_t>(s.times.size());
    if (index < 0 || index >= count) return false;
    if (index == s.position + 1) return ReadFrame(picture);
    s.PreparePicture(picture);
    const TBlockCeiling ceiling;
    // Without timestamps the frames are counted from the start.
    auto countFromStart = [&]() {
        s.Restart();
        for (int64_t i = 0; i < index; ++i) {
            if (!s.Decode()) return false;
            av_frame_unref(s.frame);
        }
        if (!s.Decode()) return false;
        s.Convert(picture);
        s.position = index;
        return true;
    };
    if (!s.timestamps) return countFromStart();
    const int64_t target = s.times[static_cast<size_t>(index)];
    for (int attempt = 0; attempt < 2; ++attempt) {
        // First the key frame at or before the target; when that lands
        // past it, the start of the stream.
        if (attempt == 0) {
            if (av_seek_frame(s.format, s.stream, target, AVSEEK_FLAG_BACKWARD) < 0) continue;
            avcodec_flush_buffers(s.codec);
            s.drained = false;
        } else {
            s.Restart();
        }
        bool first = true;
        while (s.Decode()) {
            const int64_t time = s.frame->best_effort_timestamp != AV_NOPTS_VALUE ? s.frame->best_effort_timestamp
                                                                                   : s.frame->pts;
            if (time == AV_NOPTS_VALUE) {
                av_frame_unref(s.frame);
                return countFromStart();
            }
            if (time < target) {
                av_frame_unref(s.frame);
                first = false;
                continue;
            }
            if (time > target && first && attempt == 0) {
                av_frame_unref(s.frame);
                break;
            }
            // The frame itself, or the first after it when it does not decode.
            s.Convert(picture);
            const auto after = std::upper_bound(s.times.begin(), s.times.end(), time);
            s.position = std::max<int64_t>(0, (after - s.times.begin()) - 1);
            return true;
        }
    }
    return false;
}
