#include "platform/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "platform/work_budget.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

// libjpeg reports fatal errors through a callback that must not return. The
// callback longjmps back into the one function that called libjpeg; those
// functions own nothing but plain data between their setjmp and the libjpeg
// calls (every C++ object they fill lives in the caller's frame and is
// reached through a pointer), so the jump skips no destructor. The libjpeg
// structures live in a context in the caller's frame too, so that their
// contents stay valid across the jump.

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int warnings;
    bool endedEarly;           // the data ended before the decoder was done
    bool* abort;               // the caller's abort flag, set on every failure
    bool allowShortTransfer;   // "too few scanlines" returns to libjpeg
};

void ErrorExit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (errors->allowShortTransfer && cinfo->err->msg_code == JERR_TOO_LITTLE_DATA) return;
    if (errors->abort) *errors->abort = true;
    if (cinfo->err->msg_code == JERR_NO_BACKING_STORE && cinfo->is_decompressor) {
        // The decoder's own memory went past its bound (below).
        const auto* decoder = reinterpret_cast<j_decompress_ptr>(cinfo);
        std::snprintf(errors->message, sizeof errors->message,
                      "JPEG picture of %u x %u pixels needs more memory to decode than a picture may take",
                      decoder->image_width, decoder->image_height);
    } else {
        (*cinfo->err->format_message)(cinfo, errors->message);
    }
    std::longjmp(errors->jump, 1);
}

// The memory the decoder may take beside the picture's pixels. A picture
// stored in several scans is held whole, as coefficients, while it is read:
// two bytes for each sample, 1.7 GB for a CMYK picture of 16384 x 12800
// that a file of a few hundred bytes can claim. Past the bound the decoder
// stops with an error (it has nowhere else to keep the coefficients)
// before it takes the memory.
constexpr long kDecoderMemory = 1L << 30;

void BoundDecoderMemory(jpeg_decompress_struct& cinfo) { cinfo.mem->max_memory_to_use = kDecoderMemory; }

// The decoder's memory manager is given what the load's budget has left
// (before the decode's own charge, which pays for the coefficients), so
// that what the header understates it refuses rather than takes.
// True when the budget is the tighter bound.
bool BoundDecoderMemoryByLoad(jpeg_decompress_struct& cinfo) {
    const int64_t left = LibraryBlockMost();
    const bool byLoad = left >= 0 && left < kDecoderMemory;
    cinfo.mem->max_memory_to_use = byLoad ? static_cast<long>(left) : kDecoderMemory;
    return byLoad;
}

// The coefficients of data in several scans: the whole picture held as
// blocks of 64 samples of two bytes each, every component's blocks rounded
// up to its sampling, as the decoder allocates them. After the header.
int64_t CoefficientBytes(jpeg_decompress_struct& cinfo) {
    if (!jpeg_has_multiple_scans(&cinfo)) return 0;
    int64_t blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info& component = cinfo.comp_info[i];
        const int64_t across = std::max(component.h_samp_factor, 1), down = std::max(component.v_samp_factor, 1);
        blocks += (int64_t{component.width_in_blocks} + across - 1) / across * across *
                  ((int64_t{component.height_in_blocks} + down - 1) / down * down);
    }
    return blocks * DCTSIZE2 * static_cast<int64_t>(sizeof(JCOEF));
}

// The work of a decode before its first row: data in several scans are
// read whole first, every coefficient held and decoded into scan by scan,
// which costs about as much again. After the header.
int64_t ScansWork(jpeg_decompress_struct& cinfo) { return 2 * CoefficientBytes(cinfo); }

// Scans as the decoder reads their headers. Each scan is a pass over the
// coefficient blocks it covers (a block of 64 coefficients of two bytes, the
// work of a pass over it however little its scan codes: a band coded as one
// run of empty blocks still visits every block, a refinement every
// coefficient of its band). A file of a few bytes a scan can hold thousands
// of them: 4,000 scans of a grey picture of 4000 x 4000 in 124 KB took
// 5.4 s. The scans an encoder makes (libjpeg's own progression passes 5 to 6
// times over each block) are the picture's, paid by the charge for its
// coefficients (ScansWork); passes past kPicturePasses over all its blocks
// are charged as each scan is met, before its data are decoded.
constexpr int64_t kPicturePasses = 12;
// A scan's own tables and set-up, however few its blocks.
constexpr int64_t kScanSetUp = 4096;

// The blocks of a component a scan covers: a scan of one component its
// blocks, an interleaved one whole units of its sampling.
int64_t ScanBlocks(const jpeg_component_info& component, bool interleaved) {
    if (!interleaved) return int64_t{component.width_in_blocks} * component.height_in_blocks;
    const int64_t across = std::max(component.h_samp_factor, 1), down = std::max(component.v_samp_factor, 1);
    return (int64_t{component.width_in_blocks} + across - 1) / across * across *
           ((int64_t{component.height_in_blocks} + down - 1) / down * down);
}

// libjpeg's progress hook, called as it reads the scans of data in several
// scans: each new scan is charged there. A refusal may not leave through
// libjpeg's frames as an exception: it is noted and the decoder stopped
// through its error exit, and the caller raises it.
struct ScanCounter {
    jpeg_progress_mgr pub;
    int scan;            // the last scan counted
    int64_t freePasses;  // the picture's own passes still unspent, in bytes
    bool refused;
};

void CountScan(j_common_ptr common) {
    if (!common->is_decompressor) return;
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto* counter = reinterpret_cast<ScanCounter*>(common->progress);
    if (cinfo->input_scan_number == counter->scan || cinfo->comps_in_scan <= 0) return;
    counter->scan = cinfo->input_scan_number;
    int64_t blocks = 0;
    for (int i = 0; i < cinfo->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i)
        if (cinfo->cur_comp_info[i]) blocks += ScanBlocks(*cinfo->cur_comp_info[i], cinfo->comps_in_scan > 1);
    const int64_t pass = blocks * DCTSIZE2 * static_cast<int64_t>(sizeof(JCOEF));
    const int64_t paid = std::min(pass, counter->freePasses);
    counter->freePasses -= paid;
    bool charged = true;
    try {
        ChargeWork(pass - paid + kScanSetUp);
    } catch (...) {
        charged = false;
    }
    if (charged) return;
    counter->refused = true;
    ERREXIT(cinfo, JERR_NO_BACKING_STORE);
}

// Counts the scans from here on, of data in several scans (a single scan
// is paid by its rows); after the header, before the decoding.
void CountScans(jpeg_decompress_struct& cinfo, ScanCounter& counter) {
    std::memset(&counter, 0, sizeof counter);
    cinfo.progress = nullptr;
    if (!jpeg_has_multiple_scans(&cinfo)) return;
    counter.pub.progress_monitor = CountScan;
    counter.scan = 0;
    counter.freePasses = kPicturePasses * CoefficientBytes(cinfo);
    counter.refused = false;
    cinfo.progress = &counter.pub;
}

// The decoder ran out of the memory the load's budget left it: the load's
// refusal.
bool OutOfLoadMemory(const jpeg_decompress_struct& cinfo, bool boundByLoad) {
    return boundByLoad && cinfo.err->msg_code == JERR_NO_BACKING_STORE && CurrentWorkBudget() != nullptr;
}

// The output rows a decoder makes at once: a row of blocks (an iMCU row),
// however few of them the caller reads. After the output dimensions.
int64_t RowsPerBlockRow(const jpeg_decompress_struct& cinfo) {
    const int64_t blockRows = cinfo.total_iMCU_rows > 0 ? cinfo.total_iMCU_rows : 1;
    return (int64_t{cinfo.output_height} + blockRows - 1) / blockRows;
}

int64_t OutputRowBytes(const jpeg_decompress_struct& cinfo) {
    return int64_t{cinfo.output_width} * cinfo.output_components;
}

// The work of decoding the first rows of the picture (all: rows < 0):
// what the decoder holds and the rows of blocks it decodes for them.
int64_t DecodeCost(jpeg_decompress_struct& cinfo, int64_t rows) {
    const int64_t height = cinfo.output_height, step = RowsPerBlockRow(cinfo);
    const int64_t wanted = rows < 0 || rows > height ? height : rows;
    const int64_t decoded = std::min(height, (wanted + step - 1) / step * step);
    return ScansWork(cinfo) + decoded * OutputRowBytes(cinfo);
}

// Charges the rows of blocks decoded so far beyond those charged.
void ChargeDecodedRows(const jpeg_decompress_struct& cinfo, int64_t& charged) {
    const int64_t decoded =
        std::min<int64_t>(cinfo.output_height, int64_t{cinfo.output_iMCU_row} * RowsPerBlockRow(cinfo));
    const int64_t bytes = decoded * OutputRowBytes(cinfo);
    if (bytes > charged) {
        const int64_t more = bytes - charged;
        charged = bytes;
        ChargeWork(more);
    }
}

void EmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    ++errors->warnings;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) errors->endedEarly = true;
}

void OutputMessage(j_common_ptr) {}

void InstallErrors(ErrorManager& errors) {
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = ErrorExit;
    errors.pub.emit_message = EmitMessage;
    errors.pub.output_message = OutputMessage;
    errors.message[0] = 0;
    errors.warnings = 0;
    errors.endedEarly = false;
    errors.abort = nullptr;
    errors.allowShortTransfer = false;
}

// Hands the decoder the memory for the pixels; nullptr when it cannot.
using AllocateFn = uint8_t* (*)(void* owner, size_t bytes);

struct DecodeContext {
    jpeg_decompress_struct cinfo;
    ErrorManager errors;
    const uint8_t* data;
    size_t size;
    AllocateFn allocate;
    void* owner;
    int width, height, components;
    bool progressive;
    bool cmyk;
    bool created;
    int64_t cost;   // the work of the whole decode
    bool refused;   // the load cannot afford it
    std::exception_ptr refusal;  // the load's refusal of the coefficients
    bool boundByLoad;  // the decoder's memory is what the budget has left
    ScanCounter scans;
};

bool DecodeCore(DecodeContext* c) {
    c->created = false;
    c->refused = false;
    c->boundByLoad = false;
    c->cost = 0;
    c->cinfo.err = &c->errors.pub;
    InstallErrors(c->errors);
    if (setjmp(c->errors.jump)) {
        c->refused = c->created && (OutOfLoadMemory(c->cinfo, c->boundByLoad) || c->scans.refused);
        if (c->created) jpeg_destroy_decompress(&c->cinfo);
        return false;
    }
    jpeg_create_decompress(&c->cinfo);
    c->created = true;
    BoundDecoderMemory(c->cinfo);
    jpeg_mem_src(&c->cinfo, const_cast<unsigned char*>(c->data), static_cast<unsigned long>(c->size));
    jpeg_read_header(&c->cinfo, TRUE);
    c->progressive = jpeg_has_multiple_scans(&c->cinfo) != 0;
    c->cmyk = c->cinfo.jpeg_color_space == JCS_CMYK || c->cinfo.jpeg_color_space == JCS_YCCK;
    if (c->cmyk)
        c->cinfo.out_color_space = JCS_CMYK;
    else if (c->cinfo.num_components == 1)
        c->cinfo.out_color_space = JCS_GRAYSCALE;
    else
        c->cinfo.out_color_space = JCS_RGB;
    if (static_cast<int64_t>(c->cinfo.image_width) * c->cinfo.image_height > TJPEGImage::kMaxPixels) {
        std::snprintf(c->errors.message, sizeof c->errors.message, "JPEG picture of %u x %u pixels is too large",
                      c->cinfo.image_width, c->cinfo.image_height);
        jpeg_destroy_decompress(&c->cinfo);
        return false;
    }
    jpeg_calc_output_dimensions(&c->cinfo);
    // The coefficients are the whole picture's store: judged by what the
    // header declares, like a picture, before the decoder takes them.
    try {
        JudgePictureWork(CoefficientBytes(c->cinfo));
    } catch (const EWorkBudget&) {
        c->refusal = std::current_exception();
    }
    c->cost = DecodeCost(c->cinfo, -1);
    if (c->refusal || !WorkAffordable(c->cost)) {
        c->refused = true;
        jpeg_destroy_decompress(&c->cinfo);
        return false;
    }
    c->boundByLoad = BoundDecoderMemoryByLoad(c->cinfo);
    CountScans(c->cinfo, c->scans);
    jpeg_start_decompress(&c->cinfo);
    c->width = static_cast<int>(c->cinfo.output_width);
    c->height = static_cast<int>(c->cinfo.output_height);
    c->components = c->cinfo.output_components;
    size_t rowBytes = static_cast<size_t>(c->width) * static_cast<size_t>(c->components);
    uint8_t* pixels = c->allocate(c->owner, rowBytes * static_cast<size_t>(c->height));
    if (pixels == nullptr) {
        std::snprintf(c->errors.message, sizeof c->errors.message, "Not enough memory for a %d x %d JPEG picture",
                      c->width, c->height);
        jpeg_destroy_decompress(&c->cinfo);
        return false;
    }
    while (c->cinfo.output_scanline < c->cinfo.output_height) {
        JSAMPROW row = pixels + rowBytes * c->cinfo.output_scanline;
        jpeg_read_scanlines(&c->cinfo, &row, 1);
    }
    jpeg_finish_decompress(&c->cinfo);
    jpeg_destroy_decompress(&c->cinfo);
    return true;
}

struct EncodeContext {
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    const uint8_t* pixels;
    int width, height, components, quality;
    bool progressive;
    unsigned char* output;  // malloc'ed by libjpeg; the caller frees it
    unsigned long outputSize;
    bool created;
};

bool EncodeCore(EncodeContext* c) {
    c->created = false;
    c->output = nullptr;
    c->outputSize = 0;
    c->cinfo.err = &c->errors.pub;
    InstallErrors(c->errors);
    if (setjmp(c->errors.jump)) {
        if (c->created) jpeg_destroy_compress(&c->cinfo);
        return false;
    }
    jpeg_create_compress(&c->cinfo);
    c->created = true;
    jpeg_mem_dest(&c->cinfo, &c->output, &c->outputSize);
    c->cinfo.image_width = static_cast<JDIMENSION>(c->width);
    c->cinfo.image_height = static_cast<JDIMENSION>(c->height);
    c->cinfo.input_components = c->components;
    c->cinfo.in_color_space = c->components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c->cinfo);
    jpeg_set_quality(&c->cinfo, c->quality, TRUE);
    if (c->progressive) jpeg_simple_progression(&c->cinfo);
    jpeg_start_compress(&c->cinfo, TRUE);
    size_t rowBytes = static_cast<size_t>(c->width) * static_cast<size_t>(c->components);
    while (c->cinfo.next_scanline < c->cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(c->pixels + rowBytes * c->cinfo.next_scanline);
        jpeg_write_scanlines(&c->cinfo, &row, 1);
    }
    jpeg_finish_compress(&c->cinfo);
    jpeg_destroy_compress(&c->cinfo);
    return true;
}

uint8_t* AllocatePixels(void* owner, size_t bytes) {
    try {
        auto* pixels = static_cast<std::vector<uint8_t>*>(owner);
        pixels->assign(bytes, 0);
        return pixels->data();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void TJPEGImage::LoadFromBytes(const uint8_t* data, size_t size) {
    if (size == 0) throw EJPEGError("JPEG data is empty");
    // Every load of a JPEG picture comes here: what the decoding makes is
    // what these bytes back (inside another load, that load's bytes).
    const TWorkBudgetScope budget(std::string(), static_cast<int64_t>(size));
    auto context = std::make_unique<DecodeContext>();
    std::vector<uint8_t> pixels;
    context->data = data;
    context->size = size;
    context->allocate = AllocatePixels;
    context->owner = &pixels;
    if (!DecodeCore(context.get())) {
        if (context->refusal) std::rethrow_exception(context->refusal);
        if (context->refused) CurrentWorkBudget()->Refuse();
        throw EJPEGError(std::string("JPEG error: ") + context->errors.message);
    }
    // libjpeg completes data that ends early with grey (or, in several
    // scans, with the coarser picture of the scans it got), and a picture so
    // completed is not the file's: refused, as PIL refuses it, rather than
    // held as if whole.
    if (context->errors.endedEarly)
        throw EJPEGError("JPEG error: the data is cut short (it ends before the picture does)");
    ChargeWork(context->cost);
    int components = context->components;
    if (context->cmyk) {
        // Adobe writes CMYK inverted (255 = no ink), which libjpeg hands on
        // as it is: each channel times K gives the RGB value.
        size_t count = static_cast<size_t>(context->width) * static_cast<size_t>(context->height);
        std::vector<uint8_t> rgb(count * 3);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = &pixels[i * 4];
            for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = static_cast<uint8_t>((p[k] * p[3] + 127) / 255);
        }
        pixels = std::move(rgb);
        components = 3;
    }
    width_ = context->width;
    height_ = context->height;
    components_ = components;
    progressive_ = context->progressive;
    warnings_ = context->errors.warnings;
    pixels_ = std::move(pixels);
}

void TJPEGImage::LoadFromStream(TStream& stream) {
    int64_t remaining = stream.Remaining();
    const TWorkBudgetScope budget(std::string(), remaining);
    std::vector<uint8_t> bytes(static_cast<size_t>(remaining > 0 ? remaining : 0));
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    LoadFromBytes(bytes.data(), bytes.size());
}

void TJPEGImage::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::OpenRead);
    const TWorkBudgetScope budget(fileName, file.GetSize());
    LoadFromStream(file);
}

void TJPEGImage::SetPixels(int width, int height, int components, std::vector<uint8_t> pixels) {
    if (width <= 0 || height <= 0 || width > 65500 || height > 65500)
        throw EJPEGError(FormatStr("A JPEG picture cannot be %d x %d pixels", width, height));
    if (components != 1 && components != 3)
        throw EJPEGError(FormatStr("A JPEG picture has 1 or 3 components, not %d", components));
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(components))
        throw EJPEGError("The pixels do not match the picture size");
    width_ = width;
    height_ = height;
    components_ = components;
    progressive_ = false;
    warnings_ = 0;
    pixels_ = std::move(pixels);
}

std::vector<uint8_t> TJPEGImage::SaveToBytes() const {
    if (pixels_.empty()) throw EJPEGError("There is no picture to encode as JPEG");
    auto context = std::make_unique<EncodeContext>();
    context->pixels = pixels_.data();
    context->width = width_;
    context->height = height_;
    context->components = components_;
    context->quality = CompressionQuality < 1 ? 1 : CompressionQuality > 100 ? 100 : CompressionQuality;
    context->progressive = ProgressiveEncoding;
    bool ok = EncodeCore(context.get());
    std::vector<uint8_t> bytes;
    if (ok && context->output) {
        try {
            bytes.assign(context->output, context->output + context->outputSize);
        } catch (...) {
            std::free(context->output);
            throw;
        }
    }
    std::free(context->output);
    if (!ok) throw EJPEGError(std::string("JPEG error: ") + context->errors.message);
    return bytes;
}

void TJPEGImage::SaveToStream(TStream& stream) const {
    std::vector<uint8_t> bytes = SaveToBytes();
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// ------------------------------------------------ stream decoder and encoder

namespace {

constexpr size_t kStreamBufferSize = 65536;

J_COLOR_SPACE ToLibrary(TJpegColorSpace space) {
    switch (space) {
        case TJpegColorSpace::Gray: return JCS_GRAYSCALE;
        case TJpegColorSpace::RGB: return JCS_RGB;
        case TJpegColorSpace::YCbCr: return JCS_YCbCr;
        case TJpegColorSpace::CMYK: return JCS_CMYK;
        case TJpegColorSpace::YCCK: return JCS_YCCK;
        case TJpegColorSpace::BGR: return JCS_EXT_BGR;
        default: return JCS_UNKNOWN;
    }
}

TJpegColorSpace FromLibrary(J_COLOR_SPACE space) {
    switch (space) {
        case JCS_GRAYSCALE: return TJpegColorSpace::Gray;
        case JCS_RGB: return TJpegColorSpace::RGB;
        case JCS_YCbCr: return TJpegColorSpace::YCbCr;
        case JCS_CMYK: return TJpegColorSpace::CMYK;
        case JCS_YCCK: return TJpegColorSpace::YCCK;
        default: return TJpegColorSpace::Unknown;
    }
}

void SetDctMethod(J_DCT_METHOD& target, int method) {
    if (method == 0) target = JDCT_ISLOW;
    else if (method == 1) target = JDCT_IFAST;
    else if (method == 2) target = JDCT_FLOAT;
}

struct StreamSource {
    jpeg_source_mgr pub;
    TStream* stream;
    bool* abort;
    bool startOfFile;
    JOCTET buffer[kStreamBufferSize];
};

void SourceInit(j_decompress_ptr cinfo) {
    reinterpret_cast<StreamSource*>(cinfo->src)->startOfFile = true;
}

// A stream that ends is completed with an end-of-image marker, so libjpeg
// finishes the picture (flat where data is missing) and counts a warning.
boolean SourceFill(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<StreamSource*>(cinfo->src);
    int64_t count = 0;
    try {
        count = source->stream->Read(source->buffer, static_cast<int64_t>(kStreamBufferSize));
    } catch (...) {
        count = 0;  // an exception must not cross libjpeg's frames
    }
    if (count <= 0) {
        if (source->startOfFile && source->abort) *source->abort = true;
        if (!source->startOfFile) WARNMS(cinfo, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        count = 2;
    }
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = static_cast<size_t>(count);
    source->startOfFile = false;
    return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count) {
    if (count < 1) return;
    auto* source = cinfo->src;
    while (static_cast<size_t>(count) > source->bytes_in_buffer) {
        count -= static_cast<long>(source->bytes_in_buffer);
        SourceFill(cinfo);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

void SourceTerm(j_decompress_ptr) {}

struct StreamDestination {
    jpeg_destination_mgr pub;
    TStream* stream;
    bool* abort;
    JOCTET buffer[kStreamBufferSize];
};

void WriteOut(StreamDestination* destination, size_t count) {
    int64_t written = 0;
    try {
        written = destination->stream->Write(destination->buffer, static_cast<int64_t>(count));
    } catch (...) {
        written = 0;
    }
    if (written < static_cast<int64_t>(count) && destination->abort) *destination->abort = true;
}

void DestinationInit(j_compress_ptr cinfo) {
    auto* destination = reinterpret_cast<StreamDestination*>(cinfo->dest);
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = kStreamBufferSize;
}

boolean DestinationEmpty(j_compress_ptr cinfo) {
    auto* destination = reinterpret_cast<StreamDestination*>(cinfo->dest);
    WriteOut(destination, kStreamBufferSize);
    DestinationInit(cinfo);
    return TRUE;
}

void DestinationTerm(j_compress_ptr cinfo) {
    auto* destination = reinterpret_cast<StreamDestination*>(cinfo->dest);
    size_t filled = kStreamBufferSize - destination->pub.free_in_buffer;
    if (filled > 0) WriteOut(destination, filled);
}

}  // namespace

// Every member that calls libjpeg sets its own jump point first and holds
// nothing with a destructor between it and the call.
struct TJpegDecoder::Impl {
    jpeg_decompress_struct cinfo;
    ErrorManager errors;
    StreamSource source;
    int64_t chargedRows = 0;  // the work of the rows decoded, charged
    bool boundByLoad = false;  // the decoder's memory is what the budget has left
    ScanCounter scans{};
};

TJpegDecoder::TJpegDecoder(bool* abortFlag) : impl_(std::make_unique<Impl>()) {
    Impl* m = impl_.get();
    std::memset(&m->cinfo, 0, sizeof m->cinfo);
    InstallErrors(m->errors);
    m->errors.abort = abortFlag;
    m->errors.allowShortTransfer = true;
    m->cinfo.err = &m->errors.pub;
    // Creation fails only without memory; libjpeg then jumps here.
    if (setjmp(m->errors.jump)) throw EJPEGError("Not enough memory for the JPEG decoder");
    jpeg_create_decompress(&m->cinfo);
    BoundDecoderMemory(m->cinfo);
    m->source.pub.init_source = SourceInit;
    m->source.pub.fill_input_buffer = SourceFill;
    m->source.pub.skip_input_data = SourceSkip;
    m->source.pub.resync_to_restart = jpeg_resync_to_restart;
    m->source.pub.term_source = SourceTerm;
    m->source.abort = abortFlag;
    m->cinfo.src = &m->source.pub;
}

TJpegDecoder::~TJpegDecoder() {
    impl_->cinfo.src = nullptr;  // ours, not libjpeg's pool
    jpeg_destroy_decompress(&impl_->cinfo);
}

static void AttachSource(StreamSource& source, TStream& stream) {
    source.stream = &stream;
    source.pub.bytes_in_buffer = 0;
    source.pub.next_input_byte = nullptr;
}

bool TJpegDecoder::ReadTables(TStream& stream) {
    Impl* m = impl_.get();
    AttachSource(m->source, stream);
    if (setjmp(m->errors.jump)) return false;
    jpeg_read_header(&m->cinfo, FALSE);
    return true;
}

bool TJpegDecoder::ReadHeader(TStream& stream, bool keepMarkers) {
    Impl* m = impl_.get();
    AttachSource(m->source, stream);
    if (setjmp(m->errors.jump)) return false;
    if (keepMarkers) {
        jpeg_save_markers(&m->cinfo, JPEG_COM, 0xFFFF);
        for (int i = 0; i < 16; ++i) jpeg_save_markers(&m->cinfo, JPEG_APP0 + i, 0xFFFF);
    }
    jpeg_read_header(&m->cinfo, TRUE);
    return true;
}

TJpegHeader TJpegDecoder::Header() const {
    const jpeg_decompress_struct& c = impl_->cinfo;
    TJpegHeader h;
    h.width = static_cast<int>(c.image_width);
    h.height = static_cast<int>(c.image_height);
    h.components = c.num_components;
    h.colorSpace = FromLibrary(c.jpeg_color_space);
    h.progressive = c.progressive_mode != 0;
    h.sawJFIF = c.saw_JFIF_marker != 0;
    h.densityUnit = c.density_unit;
    h.xDensity = c.X_density;
    h.yDensity = c.Y_density;
    return h;
}

void TJpegDecoder::SetOutput(TJpegColorSpace space, int dctMethod, int scaleDenominator) {
    jpeg_decompress_struct& c = impl_->cinfo;
    J_COLOR_SPACE target = ToLibrary(space);
    if (target != JCS_UNKNOWN) c.out_color_space = target;
    SetDctMethod(c.dct_method, dctMethod);
    c.scale_num = 1;
    c.scale_denom = static_cast<unsigned>(scaleDenominator);
}

void TJpegDecoder::SetUnmarkedColorSpace(TJpegColorSpace space) {
    jpeg_decompress_struct& c = impl_->cinfo;
    if (c.num_components != 3 || c.saw_Adobe_marker || c.saw_JFIF_marker) return;
    if (space == TJpegColorSpace::RGB || space == TJpegColorSpace::YCbCr) c.jpeg_color_space = ToLibrary(space);
}

void TJpegDecoder::KeepComponents() {
    jpeg_decompress_struct& c = impl_->cinfo;
    if (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK) {
        c.out_color_space = JCS_CMYK;
    } else {
        c.jpeg_color_space = JCS_UNKNOWN;
        c.out_color_space = JCS_UNKNOWN;
    }
}

bool TJpegDecoder::Start(int rows) {
    Impl* m = impl_.get();
    if (setjmp(m->errors.jump)) {
        if (OutOfLoadMemory(m->cinfo, m->boundByLoad) || m->scans.refused) CurrentWorkBudget()->Refuse();
        return false;
    }
    jpeg_calc_output_dimensions(&m->cinfo);
    // Refused before the decoder takes its memory or reads a scan: the
    // coefficients judged as the picture's store they are, what it holds
    // charged now, the rows as they are decoded.
    JudgePictureWork(CoefficientBytes(m->cinfo));
    if (const int64_t cost = DecodeCost(m->cinfo, rows); !WorkAffordable(cost)) ChargeWork(cost);
    m->boundByLoad = BoundDecoderMemoryByLoad(m->cinfo);
    ChargeWork(ScansWork(m->cinfo));
    m->chargedRows = 0;
    CountScans(m->cinfo, m->scans);
    jpeg_start_decompress(&m->cinfo);
    return true;
}

int TJpegDecoder::OutputWidth() const { return static_cast<int>(impl_->cinfo.output_width); }
int TJpegDecoder::OutputHeight() const { return static_cast<int>(impl_->cinfo.output_height); }
int TJpegDecoder::OutputComponents() const { return impl_->cinfo.output_components; }
int TJpegDecoder::OutputScanline() const { return static_cast<int>(impl_->cinfo.output_scanline); }

int TJpegDecoder::ReadScanline(uint8_t* row) {
    Impl* m = impl_.get();
    if (setjmp(m->errors.jump)) return -1;
    JSAMPROW rows[1] = {row};
    const auto got = static_cast<int>(jpeg_read_scanlines(&m->cinfo, rows, 1));
    ChargeDecodedRows(m->cinfo, m->chargedRows);
    return got;
}

void TJpegDecoder::Finish() {
    Impl* m = impl_.get();
    m->errors.abort = nullptr;
    if (setjmp(m->errors.jump)) return;
    // A caller that needed only the top rows ends the decode there, the
    // rest of the data left unread and undecoded.
    if (m->cinfo.output_scanline < m->cinfo.output_height)
        jpeg_abort_decompress(&m->cinfo);
    else
        jpeg_finish_decompress(&m->cinfo);
}

std::vector<TJpegMarker> TJpegDecoder::SavedMarkers() const {
    std::vector<TJpegMarker> markers;
    for (jpeg_saved_marker_ptr p = impl_->cinfo.marker_list; p; p = p->next) {
        TJpegMarker marker;
        marker.type = static_cast<uint8_t>(p->marker & 0xFF);
        marker.data.assign(p->data, p->data + p->data_length);
        markers.push_back(std::move(marker));
    }
    return markers;
}

int TJpegDecoder::MessageCode() const { return impl_->errors.pub.msg_code; }
int TJpegDecoder::Warnings() const { return impl_->errors.warnings; }

struct TJpegEncoder::Impl {
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    StreamDestination destination;
};

TJpegEncoder::TJpegEncoder(bool* abortFlag) : impl_(std::make_unique<Impl>()) {
    Impl* m = impl_.get();
    std::memset(&m->cinfo, 0, sizeof m->cinfo);
    InstallErrors(m->errors);
    m->errors.abort = abortFlag;
    m->cinfo.err = &m->errors.pub;
    if (setjmp(m->errors.jump)) throw EJPEGError("Not enough memory for the JPEG encoder");
    jpeg_create_compress(&m->cinfo);
    m->destination.pub.init_destination = DestinationInit;
    m->destination.pub.empty_output_buffer = DestinationEmpty;
    m->destination.pub.term_destination = DestinationTerm;
    m->destination.abort = abortFlag;
    m->cinfo.dest = &m->destination.pub;
}

TJpegEncoder::~TJpegEncoder() {
    impl_->cinfo.dest = nullptr;
    jpeg_destroy_compress(&impl_->cinfo);
}

bool TJpegEncoder::Start(TStream& stream, const TJpegEncodeSettings& s) {
    Impl* m = impl_.get();
    m->destination.stream = &stream;
    if (setjmp(m->errors.jump)) return false;
    jpeg_compress_struct& c = m->cinfo;
    c.image_width = static_cast<JDIMENSION>(s.width);
    c.image_height = static_cast<JDIMENSION>(s.height);
    c.input_components = s.inputComponents;
    c.in_color_space = s.asStored ? JCS_UNKNOWN : s.inputComponents == 4 ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    J_COLOR_SPACE file = ToLibrary(s.fileSpace);
    if (s.asStored) file = JCS_UNKNOWN;
    else if (file == JCS_UNKNOWN || file == JCS_EXT_BGR) file = JCS_RGB;
    jpeg_set_colorspace(&c, file);
    // No resolution is JFIF's square pixels of no unit.
    const bool unknown = s.xDensity <= 0 || s.yDensity <= 0;
    c.density_unit = unknown ? 0 : 1;
    c.X_density = static_cast<UINT16>(unknown ? 1 : s.xDensity);
    c.Y_density = static_cast<UINT16>(unknown ? 1 : s.yDensity);
    SetDctMethod(c.dct_method, s.dctMethod);
    c.optimize_coding = s.optimizeCoding ? TRUE : FALSE;
    c.smoothing_factor = s.smoothing;
    jpeg_set_quality(&c, s.quality, TRUE);
    if (s.fileSpace == TJpegColorSpace::CMYK) c.write_JFIF_header = TRUE;
    if (s.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    return true;
}

bool TJpegEncoder::WriteMarker(uint8_t type, const uint8_t* data, unsigned length) {
    Impl* m = impl_.get();
    if (setjmp(m->errors.jump)) return false;
    jpeg_write_marker(&m->cinfo, type, data, length);
    return true;
}

bool TJpegEncoder::WriteScanline(const uint8_t* row) {
    Impl* m = impl_.get();
    if (setjmp(m->errors.jump)) return false;
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    jpeg_write_scanlines(&m->cinfo, rows, 1);
    return true;
}

bool TJpegEncoder::Finish() {
    Impl* m = impl_.get();
    if (setjmp(m->errors.jump)) return false;
    jpeg_finish_compress(&m->cinfo);
    return true;
}

int TJpegEncoder::MessageCode() const { return impl_->errors.pub.msg_code; }
std::string TJpegEncoder::MessageText() const { return impl_->errors.message; }
