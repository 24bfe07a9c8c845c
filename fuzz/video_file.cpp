// Video files as the video import reads them: opened from memory through
// the platform's video layer, counted (the packet index), a few frames
// sought by number and by time, then read on and rewound, 1-bit streams
// as 1-bit pictures as the AVI import asks. Only the first 32 frames are
// sought; the reader refuses pictures too large itself. A file of many
// streams reads one of them: the others are never decoded, not even by the
// probe of the file's parameters.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/errors.h"
#include "platform/video/video_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    try {
        TVideoFile video(data, size, "fuzz input");
        video.SetKeepOneBit(true);
        TBitmap frame;
        const int64_t count = video.FrameCount();
        const int64_t last = count < 32 ? count - 1 : 31;
        video.FrameStart(count / 2);
        video.FrameAt(video.FrameStart(count - 1) / 2);
        video.SeekFrame(last, frame);
        video.SeekFrame(last / 3, frame);
        for (int i = 0; i < 4 && video.ReadFrame(frame); ++i) {
        }
        video.Rewind();
        video.ReadFrame(frame);
    } catch (const Exception&) {
    }
    return 0;
}
