// The plug-in of the camera RAW decoder: LibRaw behind the table of
// raw_plugin.h.
#include "imaging/io/raw_plugin.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// LibRaw's view of the source. Names (make, model, software) are read into
// fields of 64 bytes, and the decoder later appends a format's name to a
// model in its field unchecked: a model that fills the field overruns it,
// which takes the program down. Such names are cut well short of the field,
// still longer than any camera's.
class TLibRawStream : public LibRaw_abstract_datastream {
public:
    static constexpr int kNameField = 64, kNameKept = 40;

    explicit TLibRawStream(TRawSource& source) : source_(source) {}

    int valid() override { return 1; }
    int read(void* buffer, size_t size, size_t count) override {
        if (size == 0 || count == 0) return 0;
        const int64_t wanted = static_cast<int64_t>(std::min<size_t>(count, static_cast<size_t>(INT64_MAX) / size) * size);
        const int64_t got = std::max<int64_t>(source_.Read(buffer, wanted), 0);
        return static_cast<int>(got / static_cast<int64_t>(size));
    }
    int seek(INT64 offset, int whence) override {
        const int64_t size = source_.Size();
        int64_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? tell() + offset : size + offset;
        source_.Seek(std::clamp<int64_t>(target, 0, size));
        return 0;
    }
    INT64 tell() override { return source_.Tell(); }
    INT64 size() override { return source_.Size(); }
    int get_char() override {
        uint8_t c;
        return read(&c, 1, 1) == 1 ? c : -1;
    }
    char* gets(char* text, int size) override {
        if (size <= 0 || eof()) return nullptr;
        if (size == kNameField) size = kNameKept + 1;
        int n = 0;
        while (n < size - 1) {
            int c = get_char();
            if (c < 0) break;
            text[n++] = static_cast<char>(c);
            if (c == '\n') break;
        }
        text[n] = 0;
        return n > 0 ? text : nullptr;
    }
    // One value of a scanf format, from at most 24 characters up to a blank.
    int scanf_one(const char* format, void* value) override {
        char text[25] = {};
        int n = 0, c;
        while ((c = get_char()) >= 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
        }
        while (c >= 0 && n < 24 && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0)) {
            text[n++] = static_cast<char>(c);
            c = get_char();
        }
        return n > 0 ? std::sscanf(text, format, value) : 0;
    }
    int eof() override { return tell() >= size(); }
    void* make_jas_stream() override { return nullptr; }

private:
    TRawSource& source_;
};

std::string Trimmed(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

int OnDecoderProgress(void* data, enum LibRaw_progress, int, int) {
    const auto& aborting = *static_cast<const std::function<bool()>*>(data);
    return aborting && aborting() ? 1 : 0;
}

// LibRaw with what a kept decoder must put back before its next file: the
// callbacks are protected members.
class TLibRaw : public LibRaw {
public:
    TLibRaw() : LibRaw(LIBRAW_OPTIONS_NONE) {}
    libraw_callbacks_t& Callbacks() { return callbacks; }
};

// A new decoder's options and callbacks, as its constructor sets them.
struct TFreshState {
    libraw_output_params_t Params;
    libraw_callbacks_t Callbacks;
};

// Making a decoder clears and fills most of a megabyte (LibRaw's object is
// that large), and identification asks a decoder about every file no other
// format took: a thread keeps its last decoder for its next file, and the
// decoder goes with the thread. Kept, it holds its object alone (the file's
// buffers go with recycle()), and it starts the next file from a new
// decoder's options and callbacks: LibRaw writes into its options while it
// works (the gamma curve's coefficients), and the caller's settings are all
// made again. A decoder whose last call failed
// otherwise than by not knowing the file, was cancelled or was left by an
// exception is not kept: what LibRaw leaves half done then is unknown.
// In the static TLS block, as the plug-in's other thread-local slots.
[[gnu::tls_model("initial-exec")]] thread_local std::unique_ptr<TLibRaw> keptDecoder;

std::unique_ptr<TLibRaw> TakeDecoder() {
    static const TFreshState fresh = [] {
        const auto made = std::make_unique<TLibRaw>();
        return TFreshState{made->imgdata.params, made->Callbacks()};
    }();
    if (!keptDecoder) return std::make_unique<TLibRaw>();
    std::unique_ptr<TLibRaw> decoder = std::move(keptDecoder);
    decoder->imgdata.params = fresh.Params;
    decoder->Callbacks() = fresh.Callbacks;
    return decoder;
}

void KeepDecoder(std::unique_ptr<TLibRaw> decoder) {
    decoder->set_progress_handler(nullptr, nullptr);
    // The file's buffers and the stream go now, not with the next file.
    decoder->recycle();
    keptDecoder = std::move(decoder);
}

class TLibRawDecoder final : public TRawDecoder {
public:
    explicit TLibRawDecoder(const TRawSettings& settings) : decoder_(TakeDecoder()), aborting_(settings.Aborting) {
        libraw_output_params_t& options = decoder_->imgdata.params;
        options.max_raw_memory_mb = settings.MaxMemoryMB;
        options.four_color_rgb = settings.FourColorRGB ? 1 : 0;
        options.use_auto_wb = settings.AutoWB ? 1 : 0;
        options.use_camera_wb = settings.CameraWB ? 1 : 0;
        options.half_size = settings.HalfSize ? 1 : 0;
        options.user_qual = 0;  // bilinear
        // Linear 16-bit values: the caller makes the output curve.
        options.gamm[0] = options.gamm[1] = 1.0;
        options.no_auto_bright = 1;
        options.bright = 1.0f;
        options.output_bps = 16;
        options.output_color = 1;
        options.use_fuji_rotate = 1;
        decoder_->set_progress_handler(OnDecoderProgress, &aborting_);
    }
    ~TLibRawDecoder() override {
        if (reusable_) KeepDecoder(std::move(decoder_));
        decoder_.reset();
        stream_.reset();
    }

    int Open(TRawSource& source) override {
        reusable_ = false;
        stream_ = std::make_unique<TLibRawStream>(source);
        const int code = decoder_->open_datastream(stream_.get());
        reusable_ = code == LIBRAW_SUCCESS || code == LIBRAW_FILE_UNSUPPORTED;
        return code;
    }
    TRawInfo Info() const override {
        const libraw_iparams_t& about = decoder_->imgdata.idata;
        const libraw_image_sizes_t& sizes = decoder_->imgdata.sizes;
        TRawInfo info;
        info.Make = Trimmed(about.make, sizeof about.make);
        info.Model = Trimmed(about.model, sizeof about.model);
        info.Model2 = Trimmed(decoder_->imgdata.color.model2, sizeof decoder_->imgdata.color.model2);
        info.Width = sizes.width;
        info.Height = sizes.height;
        info.RawWidth = sizes.raw_width;
        info.RawHeight = sizes.raw_height;
        info.Filters = about.filters;
        return info;
    }
    int Decode() override {
        reusable_ = false;
        int code = decoder_->unpack();
        if (code == LIBRAW_SUCCESS) code = decoder_->dcraw_process();
        reusable_ = code == LIBRAW_SUCCESS;
        return code;
    }
    TRawPixel* Image() override { return decoder_->imgdata.image; }
    int32_t ImageWidth() const override { return decoder_->imgdata.sizes.iwidth; }
    int32_t ImageHeight() const override { return decoder_->imgdata.sizes.iheight; }

private:
    std::unique_ptr<TLibRaw> decoder_;
    std::unique_ptr<TLibRawStream> stream_;
    std::function<bool()> aborting_;
    bool reusable_ = true;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* tw_rawEntry() {
    static TRawPlugin table{
        [](const TRawSettings& settings) -> std::unique_ptr<TRawDecoder> { return std::make_unique<TLibRawDecoder>(settings); },
        [](int code) { return std::string(libraw_strerror(code)); }};
    return &table;
}
