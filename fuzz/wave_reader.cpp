// WAVE files (PCM, Microsoft ADPCM, MPEG audio) as a movie's sounds.
#include "fuzz/fuzz_input.h"
#include "fuzz/sound_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    FuzzSoundFile(data, size, ".wav");
    return 0;
}
