// Frames of a video file decoded with libavformat and libavcodec and turned
// into 24-bit rows (blue, green, red) by libswscale. Positions by frame
// number come from an index of the stream's packets, read once without
// decoding: the frames' timestamps in presentation order.
#include "platform/video/video_file.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/video/matroska_private.h"
#include "platform/video/mp4_compressed_header.h"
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

// The decoders of films the containers above carry (names as the codec
// library knows them). Decoders of single pictures (a JPEG XL, a TIFF or a
// DDS that a container may say it holds) go through the image codecs, and
// the hardware decoders are not used.
constexpr const char* kVideoDecoders =
    "h264,hevc,mpeg4,msmpeg4v1,msmpeg4v2,msmpeg4,wmv1,wmv2,wmv3,vc1,mpeg1video,mpeg2video,mpegvideo,h261,h263,"
    "h263i,h263p,flv,flashsv,flashsv2,vp3,vp5,vp6,vp6a,vp6f,vp7,vp8,vp9,libvpx,libvpx-vp9,av1,libdav1d,libaom-av1,"
    "theora,mjpeg,mjpegb,jpeg2000,gif,apng,png,rawvideo,ffv1,ffvhuff,huffyuv,utvideo,magicyuv,lagarith,dvvideo,"
    "dnxhd,prores,cinepak,msvideo1,msrle,mszh,zlib,zmbv,qtrle,rpza,smc,svq1,svq3,rv10,rv20,rv30,rv40,indeo2,indeo3,"
    "indeo4,indeo5,camtasia,tscc2,fraps,cyuv,8bps,aasc,loco,qpeg,wnv1,vcr1,cljr,y41p,yuv4,v210,v308,v408,v410,012v,"
    "cavs,vmnc,truemotion1,truemotion2,snow,sp5x,bitpacked,r210,ayuv";

bool AllowedDecoder(const AVCodec& decoder) {
    const std::string name = decoder.name;
    const std::string_view list = kVideoDecoders;
    for (size_t at = 0; at < list.size();) {
        const size_t end = std::min(list.find(',', at), list.size());
        if (list.substr(at, end - at) == name) return true;
        at = end + 1;
    }
    return false;
}

// What decoding a picture takes beside its frame buffers, which the buffer
// callback counts, measured against what a frame's buffers take: a
// progressive JPEG's coefficients (two bytes a sample, held whole while its
// scans are read), a lossy film decoder's tables and per-picture pools of
// the frame's size (motion vectors, block types: about a frame), and little
// for a lossless one (a GIF, raw or losslessly coded frames: a few rows).
int64_t DecoderStateBytes(AVCodecID codec, int64_t frameBytes) {
    if (codec == AV_CODEC_ID_MJPEG || codec == AV_CODEC_ID_MJPEGB) return 2 * frameBytes;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
    if (descriptor && !(descriptor->props & AV_CODEC_PROP_LOSSY)) return frameBytes / 4;
    return frameBytes;
}

// A frame's buffers and the decoder's state beside them, for a frame of a
// size a header declares (the pixel layout not yet known: three bytes a
// pixel, the most a film's 8-bit layouts take).
int64_t DeclaredDecodeBytes(AVCodecID codec, int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return 0;
    const int64_t frame = width * height * 3;
    return frame + DecoderStateBytes(codec, frame);
}

// What the decoder may keep between loads: the reference frames of a film up
// to a 4K screen. One that holds more (frames of a size past any screen) is
// closed when the load ends, and opened again where the next load goes on.
constexpr int64_t kKeptBetweenLoads = int64_t{128} << 20;

// Frames decoded by every stream of the process (TVideoFile::FramesDecoded).
std::atomic<int64_t> framesDecoded{0};

// Packets read to know the streams of a container that names them only as
// they come.
constexpr int kStreamsReadAhead = 256;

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
// (kept: the file's budget, with one frame's picture admitted by it). The
// decoder's state of a frame's size (DecoderStateBytes) is held with the
// first buffer of that size, while the decoder lives.
struct TFrameBuffers {
    std::unique_ptr<TWorkBudget> kept;
    // The budget a buffer would have passed, raised once the decoder returns.
    TWorkBudget* refusedBy = nullptr;
    AVCodecID codecId = AV_CODEC_ID_NONE;
    // The frame size and layout the state held is for, and its bytes.
    int stateWidth = 0, stateHeight = 0, stateFormat = -1;
    int64_t stateBytes = 0;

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

    // The decoder's state is let go (it is closed, or moves to another size).
    void ReleaseState() {
        ReleaseLibraryBlock(kept.get(), stateBytes);
        ReleaseLibraryBlock(CurrentWorkBudget(), stateBytes);
        stateBytes = 0;
        stateWidth = stateHeight = 0;
        stateFormat = -1;
    }

    // Holds bytes against the stream's budget and the load's; false (with
    // the refusing budget noted) when either cannot afford them.
    bool Hold(int64_t bytes) {
        TWorkBudget* load = CurrentWorkBudget();
        if (!HoldLibraryBlock(kept.get(), bytes)) {
            refusedBy = kept.get();
            return false;
        }
        if (!HoldLibraryBlock(load, bytes)) {
            ReleaseLibraryBlock(kept.get(), bytes);
            refusedBy = load;
            return false;
        }
        return true;
    }

    // A frame of a size (or layout) other than the last: the decoder's
    // state for it is judged, and the frame's buffers, before any is taken.
    bool JudgeFrame(const AVFrame& frame) {
        if (frame.width == stateWidth && frame.height == stateHeight && frame.format == stateFormat) return true;
        const int size = av_image_get_buffer_size(static_cast<AVPixelFormat>(frame.format), frame.width, frame.height, 1);
        const int64_t frameBytes = size > 0 ? size : int64_t{std::max(frame.width, 0)} * std::max(frame.height, 0) * 3;
        ReleaseState();
        const int64_t state = DecoderStateBytes(codecId, frameBytes);
        if (!Hold(state)) return false;
        stateBytes = state;
        stateWidth = frame.width;
        stateHeight = frame.height;
        stateFormat = frame.format;
        // The frame's own buffers too, before they are taken.
        TWorkBudget* load = CurrentWorkBudget();
        if (kept && !kept->Affords(frameBytes)) refusedBy = kept.get();
        else if (load && !load->Affords(frameBytes)) refusedBy = load;
        return !refusedBy;
    }

    // The decoder's own buffers, each handed on in a reference that gives
    // its bytes back when the last frame holding it lets it go.
    static int Get(AVCodecContext* codec, AVFrame* frame, int flags) {
        auto& buffers = *static_cast<TFrameBuffers*>(codec->opaque);
        if (!buffers.JudgeFrame(*frame)) return AVERROR(ENOMEM);
        const int result = avcodec_default_get_buffer2(codec, frame, flags);
        // A buffer past the block FFmpeg may take in the load: its refusal
        // (the decoder itself may call it damaged data).
        if (result == AVERROR(ENOMEM) && !buffers.refusedBy) buffers.refusedBy = CurrentWorkBudget();
        if (result < 0) return result;
        for (AVBufferRef*& buffer : frame->buf) {
            if (!buffer) continue;
            const auto bytes = static_cast<int64_t>(buffer->size);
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
            if (buffers.Hold(bytes)) {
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
    // The decoder the stream needs (its context is made when a load needs it).
    const AVCodec* decoder = nullptr;
    // The stream's size and layout as its decoder was first opened: every
    // frame is given at that size.
    int width = 0, height = 0;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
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

    // A decoder of the stream, ready at the file's current read position.
    void OpenDecoder() {
        if (codec) return;
        codec = avcodec_alloc_context3(decoder);
        if (!codec) throw Exception("Out of memory for the video decoder");
        avcodec_parameters_to_context(codec, Stream()->codecpar);
        // One thread: what it takes is this load's, and nothing runs beside it.
        codec->thread_count = 1;
        codec->opaque = &buffers;
        codec->get_buffer2 = &TFrameBuffers::Get;
        // A frame size is a header's claim: far beyond any film it only costs
        // memory. The decoder refuses such frames met later in the stream too.
        codec->max_pixels = kMaxVideoPixels;
        buffers.codecId = decoder->id;
        const int result = avcodec_open2(codec, decoder, nullptr);
        if (result < 0) {
            avcodec_free_context(&codec);
            Fail(result, "Cannot decode the video: ");
        }
        drained = false;
    }

    // The decoder and what it holds let go; the next load opens it again
    // where the last one ended.
    void CloseDecoder() {
        if (frame) av_frame_unref(frame);
        if (scale) sws_freeContext(std::exchange(scale, nullptr));
        if (codec) avcodec_free_context(&codec);
        buffers.ReleaseState();
        drained = false;
    }

    // The end of a call that decodes: the decoder keeps what it holds for
    // the next only when that is little (EndLoad).
    class TLoadEnd {
    public:
        explicit TLoadEnd(TState& state) : state_(state), unwinding_(std::uncaught_exceptions()) {}
        ~TLoadEnd() { state_.EndLoad(std::uncaught_exceptions() > unwinding_); }
        TLoadEnd(const TLoadEnd&) = delete;
        TLoadEnd& operator=(const TLoadEnd&) = delete;

    private:
        TState& state_;
        int unwinding_;
    };

    // When a load ends: a decoder that keeps more than a film's references
    // (frames past any screen) lets it go; so does one whose load failed.
    void EndLoad(bool failed) {
        if (failed || (buffers.kept && buffers.kept->Held() > kKeptBetweenLoads)) CloseDecoder();
    }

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
        CloseDecoder();
        position = -1;
        budget->Refuse();
    }

    // The next decoded frame into `frame`; false at the end.
    bool Decode() {
        for (;;) {
            const int received = avcodec_receive_frame(codec, frame);
            NoteOutOfMemory(received);
            RaiseRefusal();
            if (received == 0) {
                framesDecoded.fetch_add(1, std::memory_order_relaxed);
                return true;
            }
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

    // What the next frame takes, judged by the stream's size before any of
    // it is made, as the picture readers judge what their headers declare:
    // its picture (unless the one given has its size already), the frame's
    // buffers, and the decoder's state where the decoder holds none yet. A
    // frame the load cannot afford is refused here, the decoder not moved,
    // rather than once the picture is made and the decoder has opened and
    // read up to the frame's first buffer. A decoder let go keeps no place:
    // the next frame read is then the film's first, as after a refusal of
    // the decoder's buffers.
    void JudgeNextFrame(const TBitmap& picture) {
        const bool oneBit = OneBitFrames();
        const bool made = picture.Width() == width && picture.Height() == height &&
                          picture.PixelFormat() == (oneBit ? TPixelFormat::pf1bit : TPixelFormat::pf24bit);
        const int layout = pixelFormat != AV_PIX_FMT_NONE ? av_image_get_buffer_size(pixelFormat, width, height, 1) : 0;
        const int64_t frameBytes = layout > 0 ? layout : int64_t{width} * height * 3;
        const int64_t state = buffers.stateBytes > 0 ? 0 : DecoderStateBytes(decoder->id, frameBytes);
        try {
            JudgeDeclaredPicturesWork(made ? 0 : FrameBytes(width, height, oneBit), frameBytes + state);
        } catch (const EWorkBudget&) {
            if (!codec) position = -1;
            throw;
        }
    }

    // The picture a frame becomes, made before the frame is decoded: a
    // frame the load cannot afford is refused by its size, not after the
    // decoder has made it.
    void PreparePicture(TBitmap& picture) {
        JudgeNextFrame(picture);
        picture.SetPixelFormat(OneBitFrames() ? TPixelFormat::pf1bit : TPixelFormat::pf24bit);
        if (picture.Width() != width || picture.Height() != height) picture.SetSize(width, height);
    }

    void Convert(TBitmap& picture) {
        const int w = width, h = height;
        if (pixelFormat == AV_PIX_FMT_NONE) pixelFormat = static_cast<AVPixelFormat>(frame->format);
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
        const int w = width, h = height;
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
        if (codec) avcodec_flush_buffers(codec);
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

namespace {

// What the format library takes while it opens a file, held against the
// load while it runs: what the demuxer unpacks while it reads the header
// (codec private data, a compressed header), and what the probe of the stream's parameters decodes
// (a frame or a few, in decoders of its own), whose buffers no callback of
// ours sees.
class TProbeHold {
public:
    explicit TProbeHold(int64_t bytes) : budget_(CurrentWorkBudget()), bytes_(bytes) {
        if (!HoldLibraryBlock(budget_, bytes_)) budget_->Refuse();
    }
    ~TProbeHold() { ReleaseLibraryBlock(budget_, bytes_); }
    TProbeHold(const TProbeHold&) = delete;
    TProbeHold& operator=(const TProbeHold&) = delete;

private:
    TWorkBudget* budget_;
    int64_t bytes_;
};

// A stream's codec private data (its extradata) is the container's claim
// too: a Matroska track's may be deflated, megabytes of it in a few
// kilobytes, and the format library has inflated every track's while it
// opened the file, past any count of ours. What they hold is judged with
// the probe: each stream's held twice (the demuxer's copy and the stream's
// parameters), the stream read twice more (the probe's decoder and ours).
// The streams not read give their parameters' copy back first, so that the
// probe copies none of them.
int64_t ExtradataHeld(AVFormatContext& format, int read) {
    int64_t held = 0;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        AVCodecParameters& parameters = *format.streams[i]->codecpar;
        const int64_t bytes = std::max(parameters.extradata_size, 0);
        held += 2 * bytes;
        if (static_cast<int>(i) == read) {
            held += 2 * bytes;
        } else if (read >= 0) {
            av_freep(&parameters.extradata);
            parameters.extradata_size = 0;
        }
    }
    return held;
}

// The most pixels a frame the probe decodes may have: what the load has
// left, at what decoding a pixel takes.
int64_t ProbePixels(AVCodecID codec) {
    const int64_t left = LibraryBlockMost();
    if (left < 0) return kMaxVideoPixels;
    return std::clamp<int64_t>(left / std::max<int64_t>(DeclaredDecodeBytes(codec, 1, 1), 1), 1, kMaxVideoPixels);
}

}  // namespace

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
    // What the demuxer unpacks while it reads the header is judged before,
    // and held while it does: an MP4's compressed movie header, let go once
    // read, and a Matroska file's packed codec private data, which the
    // demuxer and the stream's contexts keep while the file is open: held
    // until the probe is done as well.
    auto source = memory ? std::make_unique<TContainerBytes>(s.memory.data, static_cast<size_t>(s.memory.size))
                         : std::make_unique<TContainerBytes>(fileName);
    const TProbeHold privateData(JudgeMatroskaPrivateData(*source));
    int result;
    {
        const TProbeHold header(JudgeCompressedMovieHeaders(*source));
        source.reset();
        AVDictionary* options = nullptr;
        av_dict_set(&options, "format_whitelist", kVideoContainers, 0);
        av_dict_set(&options, "codec_whitelist", kVideoDecoders, 0);
        result = avformat_open_input(&s.format, memory ? "" : fileName.c_str(), nullptr, &options);
        av_dict_free(&options);
    }
    // A failed open frees the context it was given.
    if (result < 0) Fail(result, "Cannot open video file \"" + fileName + "\": ");
    auto refuseDecoder = [&](const AVCodec* decoder) {
        if (!decoder) throw Exception("The video of \"" + fileName + "\" is coded in a way that cannot be read");
        if (!AllowedDecoder(*decoder))
            throw Exception("The video of \"" + fileName + "\" is coded as " + decoder->name + ", not as a film");
    };
    // A container that names its streams only as its packets come (an MPEG
    // program stream) has the first of them read to know them, then starts
    // again.
    if (s.format->ctx_flags & AVFMTCTX_NOHEADER) {
        AVPacket* packet = av_packet_alloc();
        if (!packet) throw Exception("Out of memory for the video reader");
        for (int i = 0; i < kStreamsReadAhead && av_read_frame(s.format, packet) >= 0; ++i) av_packet_unref(packet);
        av_packet_free(&packet);
        av_seek_frame(s.format, -1, 0, AVSEEK_FLAG_BYTE);
    }
    // The stream read is chosen from what the container declares, before
    // the probe decodes anything: every other stream is left alone (the
    // probe decodes a frame or more of each stream it reads), and the one
    // read is judged by its declared size and coding first.
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int64_t probeBytes = 0;
    AVCodecID declaredCodec = AV_CODEC_ID_NONE;
    int declaredWidth = 0, declaredHeight = 0;
    if (s.stream >= 0) {
        for (unsigned i = 0; i < s.format->nb_streams; ++i)
            if (static_cast<int>(i) != s.stream) s.format->streams[i]->discard = AVDISCARD_ALL;
        const AVCodecParameters& declared = *s.Stream()->codecpar;
        declaredCodec = declared.codec_id;
        declaredWidth = declared.width;
        declaredHeight = declared.height;
        refuseDecoder(avcodec_find_decoder(declared.codec_id));
        JudgePictureWork(FrameBytes(declared.width, declared.height, false));
        probeBytes = DeclaredDecodeBytes(declared.codec_id, declared.width, declared.height);
    }
    probeBytes += ExtradataHeld(*s.format, s.stream);
    {
        // The probe's decoders: one thread each, and frames no larger than
        // the load can afford (a stream that grows past its declared size).
        const int64_t probePixels = ProbePixels(declaredCodec);
        const TProbeHold probe(probeBytes);
        std::vector<AVDictionary*> streamOptions(s.format->nb_streams, nullptr);
        for (unsigned i = 0; i < s.format->nb_streams; ++i) {
            av_dict_set(&streamOptions[i], "threads", "1", 0);
            av_dict_set_int(&streamOptions[i], "max_pixels", probePixels, 0);
        }
        result = avformat_find_stream_info(s.format, streamOptions.empty() ? nullptr : streamOptions.data());
        for (AVDictionary*& dictionary : streamOptions) av_dict_free(&dictionary);
    }
    if (result < 0) Fail(result, "Cannot read video file \"" + fileName + "\": ");
    // A container that names its streams only as it reads them.
    if (s.stream < 0) s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s.stream < 0) throw Exception("No video in \"" + fileName + "\"");
    s.decoder = avcodec_find_decoder(s.Stream()->codecpar->codec_id);
    refuseDecoder(s.decoder);
    // A probe that could not afford a frame leaves the size the container
    // declared (its decoder below judges each frame).
    if (AVCodecParameters& found = *s.Stream()->codecpar; found.width <= 0 && declaredWidth > 0) {
        found.width = declaredWidth;
        found.height = declaredHeight;
    }
    AVStream* stream = s.format->streams[s.stream];
    // Only the video stream's packets are read.
    for (unsigned i = 0; i < s.format->nb_streams; ++i)
        if (static_cast<int>(i) != s.stream) s.format->streams[i]->discard = AVDISCARD_ALL;
    s.OpenDecoder();
    s.width = s.codec->width;
    s.height = s.codec->height;
    s.pixelFormat = s.codec->pix_fmt;
    if (s.width <= 0 || s.height <= 0) throw Exception("The video of \"" + fileName + "\" has no size");
    if (int64_t{s.width} * s.height > kMaxVideoPixels)
        throw Exception("The video of \"" + fileName + "\" is too large (" + std::to_string(s.width) + " x " +
                        std::to_string(s.height) + ")");
    // What the decoder may keep from one frame to the next: what the file's
    // bytes back, with room for a decoded frame beyond (its picture judged).
    const int64_t bytes = memory ? s.memory.size : FileSize(fileName);
    s.buffers.kept = std::make_unique<TWorkBudget>(fileName, bytes);
    const int layoutBytes = av_image_get_buffer_size(s.pixelFormat, s.width, s.height, 1);
    s.buffers.kept->JudgePicture(layoutBytes > 0 ? layoutBytes : int64_t{s.width} * s.height * 3);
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

int32_t TVideoFile::Width() const { return state_->width; }
int32_t TVideoFile::Height() const { return state_->height; }
double TVideoFile::FrameDuration() const { return state_->frameDuration; }
int32_t TVideoFile::RateNumerator() const { return state_->rateNum; }
int32_t TVideoFile::RateDenominator() const { return state_->rateDen; }
void TVideoFile::SetKeepOneBit(bool keep) { state_->keepOneBit = keep; }

int32_t TVideoFile::CodedBitsPerPixel() const { return state_->Stream()->codecpar->bits_per_coded_sample; }
std::string TVideoFile::PixelFormatName() const {
    const char* name = av_get_pix_fmt_name(state_->pixelFormat);
    return name ? name : "";
}
int64_t TVideoFile::Duration() const { return state_->duration; }
int64_t TVideoFile::Position() const { return state_->position; }
int64_t TVideoFile::FramesDecoded() { return framesDecoded.load(std::memory_order_relaxed); }

bool TVideoFile::ReadFrame(TBitmap& picture) {
    TState& s = *state_;
    // The picture's storage is admitted by the load's budget first: refused
    // there, the decoder has not moved, and keeps its place for the next.
    s.PreparePicture(picture);
    const TState::TLoadEnd end(s);
    const TBlockCeiling ceiling;
    if (!s.codec) {
        // The decoder was let go after the last load: it goes on from there.
        if (s.position >= 0) return SeekFrame(s.position + 1, picture);
        s.OpenDecoder();
        s.Restart();
    }
    if (!s.Decode()) return false;
    s.Convert(picture);
    ++s.position;
    return true;
}

void TVideoFile::Rewind() {
    const TBlockCeiling ceiling;
    state_->Restart();
    state_->EndLoad(false);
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
    int read;
    while ((read = av_read_frame(s.format, s.packet)) >= 0) {
        if (s.packet->stream_index == s.stream) s.KeepPalette();
        if (s.packet->stream_index == s.stream && !(s.packet->flags & AV_PKT_FLAG_DISCARD)) {
            const int64_t time = s.packet->pts != AV_NOPTS_VALUE ? s.packet->pts : s.packet->dts;
            if (time == AV_NOPTS_VALUE) s.timestamps = false;
            s.times.push_back(time);
        }
        av_packet_unref(s.packet);
    }
    // A load that could not afford the packets' blocks has read only part
    // of the file: the index is made again by the next call, not kept short.
    if (read == AVERROR(ENOMEM)) {
        s.indexed = false;
        s.timestamps = true;
        s.times.clear();
        s.Restart();
        Fail(read, "Cannot read the frames of the video: ");
    }
    if (s.timestamps) std::sort(s.times.begin(), s.times.end());
    s.Restart();
    // Where a load had got to: the next frame read goes on from there.
    if (resume >= 0) {
        s.CloseDecoder();
        s.position = resume;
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
    if (index == s.position + 1 && s.codec) return ReadFrame(picture);
    s.PreparePicture(picture);
    const TState::TLoadEnd end(s);
    const TBlockCeiling ceiling;
    s.OpenDecoder();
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
