// The plug-in of the video layer: TVideoFile over FFmpeg, behind the table
// of video_plugin.h.
#include "platform/video/video_plugin.h"

#include "platform/video/video_file.h"

namespace {

// An adapter that lets the program reach a TVideoFile through the abstract TVideoStream: it owns
// the file as a member and hands each call straight on. TVideoFile here has to be the FFmpeg
// implementation; bound to the forwarding class of video_file_loader.cpp, opening a file would
// call back into this table without end.
class TFileStream final : public TVideoStream {
public:
    explicit TFileStream(const std::string& fileName) : file_(fileName) {}
    // The bytes are passed on as a pointer, so the caller's buffer has to outlive the stream.
    TFileStream(const uint8_t* data, size_t size, const std::string& name) : file_(data, size, name) {}
    int32_t Width() const override { return file_.Width(); }
    int32_t Height() const override { return file_.Height(); }
    double FrameDuration() const override { return file_.FrameDuration(); }
    int32_t RateNumerator() const override { return file_.RateNumerator(); }
    int32_t RateDenominator() const override { return file_.RateDenominator(); }
    int32_t CodedBitsPerPixel() const override { return file_.CodedBitsPerPixel(); }
    std::string PixelFormatName() const override { return file_.PixelFormatName(); }
    int64_t Duration() const override { return file_.Duration(); }
    void SetKeepOneBit(bool keep) override { file_.SetKeepOneBit(keep); }
    bool ReadFrame(TBitmap& picture) override { return file_.ReadFrame(picture); }
    void Rewind() override { file_.Rewind(); }
    int64_t FrameCount() override { return file_.FrameCount(); }
    int64_t FrameStart(int64_t index) override { return file_.FrameStart(index); }
    int64_t FrameAt(int64_t time) override { return file_.FrameAt(time); }
    bool SeekFrame(int64_t index, TBitmap& picture) override { return file_.SeekFrame(index, picture); }
    int64_t Position() const override { return file_.Position(); }

private:
    TVideoFile file_;
};

}  // namespace

// C linkage keeps the name unmangled and the visibility attribute exports it, so the entry can be
// looked up by name.
extern "C" __attribute__((visibility("default"))) void* tw_videoEntry() {
    // Static, so the returned pointer stays valid after the call; the initialisers go by position
    // and must follow TVideoPlugin's field order.
    static TVideoPlugin table{
        [](const std::string& fileName) -> std::unique_ptr<TVideoStream> { return std::make_unique<TFileStream>(fileName); },
        [](const uint8_t* data, size_t size, const std::string& name) -> std::unique_ptr<TVideoStream> {
            return std::make_unique<TFileStream>(data, size, name);
        },
        &ExchangeCurrentWorkBudget, &TVideoFile::FramesDecoded};
    return &table;
}
