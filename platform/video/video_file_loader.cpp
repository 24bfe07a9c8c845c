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

// Opening reads the container's index and what the libraries decode to know
// the streams: the load of the file's bytes, whose budget stays on this
// side (the plug-in keeps its own, where none is opened).
std::unique_ptr<TVideoStream> OpenFile(const std::string& fileName) {
    std::error_code unknown;
    const std::uintmax_t bytes = std::filesystem::file_size(fileName, unknown);
    const TWorkBudgetScope budget(fileName, unknown ? -1 : static_cast<int64_t>(bytes));
    return Plugin().OpenFile(fileName);
}

std::unique_ptr<TVideoStream> OpenMemory(const uint8_t* data, size_t size, const std::string& name) {
    const TWorkBudgetScope budget(name, static_cast<int64_t>(size));
    return Plugin().OpenMemory(data, size, name);
}

}  // namespace

struct TVideoFile::TState {
    std::unique_ptr<TVideoStream> stream;
};

TVideoFile::TVideoFile(const std::string& fileName) : state_(new TState{OpenFile(fileName)}) {}
TVideoFile::TVideoFile(const uint8_t* data, size_t size, const std::string& name)
    : state_(new TState{OpenMemory(data, size, name)}) {}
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
