// TVideoFile as the program links it: each call goes to a stream of the
// video plug-in, loaded with the first file opened.
#include "platform/plugin.h"
#include "platform/video/video_file.h"
#include "platform/video/video_plugin.h"

namespace {

const TVideoPlugin& Plugin() {
    return PluginTable<TVideoPlugin>("tw_video", "Video (FFmpeg)");
}

}  // namespace

struct TVideoFile::TState {
    std::unique_ptr<TVideoStream> stream;
};

TVideoFile::TVideoFile(const std::string& fileName) : state_(new TState{Plugin().OpenFile(fileName)}) {}
TVideoFile::TVideoFile(const uint8_t* data, size_t size, const std::string& name)
    : state_(new TState{Plugin().OpenMemory(data, size, name)}) {}
TVideoFile::~TVideoFile() = default;

int32_t TVideoFile::Width() const { return state_->stream->Width(); }
int32_t TVideoFile::Height() const { return state_->stream->Height(); }
double TVideoFile::FrameDuration() const { return state_->stream->FrameDuration(); }
int32_t TVideoFile::RateNumerator() const { return state_->stream->RateNumerator(); }
int32_t TVideoFile::RateDenominator() const { return state_->stream->RateDenominator(); }
int32_t TVideoFile::CodedBitsPerPixel() const { return state_->stream->CodedBitsPerPixel(); }
std::string TVideoFile::PixelFormatName() const { return state_->stream->PixelFormatName(); }
int64_t TVideoFile::Duration() const { return state_->stream->Duration(); }
void TVideoFile::SetKeepOneBit(bool keep) { state_->stream->SetKeepOneBit(keep); }
bool TVideoFile::ReadFrame(TBitmap& picture) { return state_->stream->ReadFrame(picture); }
void TVideoFile::Rewind() { state_->stream->Rewind(); }
int64_t TVideoFile::FrameCount() { return state_->stream->FrameCount(); }
int64_t TVideoFile::FrameStart(int64_t index) { return state_->stream->FrameStart(index); }
int64_t TVideoFile::FrameAt(int64_t time) { return state_->stream->FrameAt(time); }
bool TVideoFile::SeekFrame(int64_t index, TBitmap& picture) { return state_->stream->SeekFrame(index, picture); }
int64_t TVideoFile::Position() const { return state_->stream->Position(); }
