/*
 * Lists video capture devices from the kernel's sysfs entries and takes a single still picture
 * from one of them through FFmpeg. A grab opens the input, finds its video stream, feeds packets
 * to a decoder until a whole frame comes out, and converts that frame to packed 8-bit RGB in a
 * TScanPage. Nothing is kept between calls: each FFmpeg object belongs to a smart pointer with a
 * closer below, so a raised EAcquireError releases whatever was open so far.
 */
#include "platform/acquire/camera_device.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct TInputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct TCodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct TFrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct TPacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct TScalerFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

}  // namespace

// The error_code form of the iterator makes a missing class folder, as on a machine without
// cameras, give an empty list rather than an exception.
std::vector<TCameraInfo> CameraDevices() {
    std::vector<TCameraInfo> cameras;
    std::error_code error;
    const std::filesystem::path classFolder = "/sys/class/video4linux";
    for (const auto& entry : std::filesystem::directory_iterator(classFolder, error)) {
        TCameraInfo camera;
        camera.Device = "/dev/" + entry.path().filename().string();
        std::ifstream nameFile(entry.path() / "name");
        std::getline(nameFile, camera.Name);
        // An unreadable or empty name file leaves Name empty, so the device path is shown instead.
        if (camera.Name.empty()) camera.Name = camera.Device;
        cameras.push_back(std::move(camera));
    }
    // Directory order is unspecified, so the list is sorted. The paths compare as text:
    // /dev/video10 comes before /dev/video2.
    std::sort(cameras.begin(), cameras.end(), [](const TCameraInfo& a, const TCameraInfo& b) { return a.Device < b.Device; });
    return cameras;
}

TScanPage GrabCameraFrame(const std::string& device, const std::string& format, const std::string& frameSize) {
    avdevice_register_all();
    // Throws on every call, though its type is void: the code after each use relies on it not
    // returning.
    const auto fail = [&](const std::string& why) -> void {
        throw EAcquireError("The camera \"" + device + "\" gives no picture: " + why);
    };
    const AVInputFormat* input = av_find_input_format(format.c_str());
    if (!input) fail("its kind of input (" + format + ") is not available");
    AVDictionary* options = nullptr;
    if (!frameSize.empty()) av_dict_set(&options, "video_size", frameSize.c_str(), 0);
    AVFormatContext* opened = nullptr;
    const int openResult = avformat_open_input(&opened, device.c_str(), input, &options);
    // Opening leaves the entries it did not use in the dictionary, so it is freed here, before the
    // result is looked at, on success and failure alike.
    av_dict_free(&options);
    if (openResult < 0)
        throw EAcquireError("The camera \"" + device + "\" cannot be opened: " + AvError(openResult));
    // Owned only from here on: a failed open has already freed its context and left the pointer
    // null.
    std::unique_ptr<AVFormatContext, TInputCloser> context(opened);
    if (const int result = avformat_find_stream_info(context.get(), nullptr); result < 0) fail(AvError(result));
    const int stream = av_find_best_stream(context.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) fail("it has no video");
    const AVCodecParameters* parameters = context->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) fail("its picture format cannot be decoded");
    std::unique_ptr<AVCodecContext, TCodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        fail("its decoder cannot start");
    std::unique_ptr<AVPacket, TPacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, TFrameFree> frame(av_frame_alloc());
    bool got = false;
    // A camera may need a few packets before its first whole picture.
    for (int packets = 0; !got && packets < 64; ++packets) {
        const int read = av_read_frame(context.get(), packet.get());
        if (read < 0) {
            // At the end of input or on a read error, a null packet tells the decoder to give out
            // what it still holds. One last receive follows, then the loop ends.
            avcodec_send_packet(decoder.get(), nullptr);
        } else if (packet->stream_index != stream) {
            av_packet_unref(packet.get());
            // Packets of other streams, such as sound, count towards the 64 too, so the loop stays
            // bounded.
            continue;
        } else {
            avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
        }
        // Any nonzero result, including a decoder asking for more input, leaves got false and the
        // loop reads on.
        got = avcodec_receive_frame(decoder.get(), frame.get()) == 0;
        if (read < 0) break;
    }
    if (!got || frame->width <= 0 || frame->height <= 0) fail("no frame arrived");
    TScanPage page;
    page.Width = frame->width;
    page.Height = frame->height;
    page.Depth = 8;
    page.Channels = 3;
    // Rows are packed without padding: 640 x 480 gives 1920 bytes a line and 921600 in all.
    page.BytesPerLine = page.Width * 3;
    page.Data.resize(static_cast<size_t>(page.BytesPerLine) * static_cast<size_t>(page.Height));
    // Source and target have the same size, so only the pixel format changes.
    std::unique_ptr<SwsContext, TScalerFree> scaler(
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                       frame->height, AV_PIX_FMT_RGB24, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                       nullptr, nullptr, nullptr));
    if (!scaler) fail("its pixel format cannot be converted");
    // Packed RGB uses one plane, so the other pointers stay null. They point straight into
    // page.Data, which must not be resized before sws_scale returns.
    uint8_t* target[4] = {page.Data.data(), nullptr, nullptr, nullptr};
    const int targetLine[4] = {page.BytesPerLine, 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, target, targetLine);
    return page;
}
