// TVideoFile as the program links it: each call goes to a stream of the
// video plug-in, loaded with the first file opened.
#include <filesystem>

#include "platform/plugin.h"
#include "platform/video/video_file.h"
#include "platform/video/video_plugin.h"
#include "platform/work_budget.h"

namespace {

const TVideoPlugin& Plugin() {
    return PluginTable<TVideoPlugin>("tw_video", "Video (FFmpeg)");
}

int64_t FileBytes(const std::string& fileName) {
    std::error_code unknown;
    const std::uintmax_t bytes = std::filesystem::file_size(fileName, unknown);
    return unknown ? -1 : static_cast<int64_t>(bytes);
}

// A call into the plug-in that reads the file: a load of the file's bytes
// (inside another load, that load's), whose budget the plug-in's side
// counts too (its hook, its pictures, FFmpeg's frame buffers and blocks).
class TLoadCall {
public:
    TLoadCall(const std::string& name, int64_t bytes) : budget_(name, bytes), shared_(Plugin().ExchangeBudget) {}

private:
    TWorkBudgetScope budget_;
    TPluginWorkBudget shared_;
};

// Opening reads the container's index and what the libraries decode to know
// the streams.
std::unique_ptr<TVideoStream> OpenFile(const std::string& fileName) {
    const TLoadCall call(fileName, FileBytes(fileName));
    return Plugin().OpenFile(fileName);
}

std::unique_ptr<TVideoStream> OpenMemory(const uint8_t* data, size_t size, const std::string& name) {
    const TLoadCall call(name, static_cast<int64_t>(size));
    return Plugin().OpenMemory(data, size, name);
}

}  // namespace

struct TVideoFile::TState {
    std::string name;
    int64_t bytes;
    std::unique_ptr<TVideoStream> stream;
};

// Each frame read, sought or counted below is a load of the file's bytes of
// its own: a film of many frames is shown whole one frame after the other,
// and what the decoder keeps from one frame to the next is bounded on the
// plug-in's side.

TVideoFile::TVideoFile(const std::string& fileName)
    : state_(new TState{fileName, FileBytes(fileName), OpenFile(fileName)}) {}
TVideoFile::TVideoFile(const uint8_t* data, size_t size, const std::string& name)
    : state_(new TState{name, static_cast<int64_t>(size), OpenMemory(data, size, name)}) {}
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
bool TVideoFile::ReadFrame(TBitmap& picture) {
    const TLoadCall call(state_->name, state_->bytes);
    return state_->stream->ReadFrame(picture);
}
void TVideoFile::Rewind() {
    const TLoadCall call(state_->name, state_->bytes);
    state_->stream->Rewind();
}
int64_t TVideoFile::FrameCount() {
    const TLoadCall call(state_->name, state_->bytes);
    return state_->stream->FrameCount();
}
int64_t TVideoFile::FrameStart(int64_t index) {
    const TLoadCall call(state_->name, state_->bytes);
    return state_->stream->FrameStart(index);
}
int64_t TVideoFile::FrameAt(int64_t time) {
    const TLoadCall call(state_->name, state_->bytes);
    return state_->stream->FrameAt(time);
}
bool TVideoFile::SeekFrame(int64_t index, TBitmap& picture) {
    const TLoadCall call(state_->name, state_->bytes);
    return state_->stream->SeekFrame(index, picture);
}
int64_t TVideoFile::Position() const { return state_->stream->Position(); }
int64_t TVideoFile::FramesDecoded() {
    const TVideoPlugin* plugin = LoadedPluginTable<TVideoPlugin>("tw_video");
    return plugin ? plugin->FramesDecoded() : 0;
}
