// The real player's answers as the harness reads them (the player runs in
// another process, whose JSON lines are outside bytes to the program that
// exports a movie as GIF or AVI through it): the input's first line as a
// load's answer, the second as a measure's, the rest as a frames answer and
// as an advance's, with frame files of a few sizes in the folder the
// harness would have named. Only what the harness names in its own
// folder is read or removed.
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/player/player_harness.h"
#include "platform/work_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    static const std::string folder = ProcessFolder("player-answers");
    // "FOLDER" stands for the folder the harness would have named, whose
    // name holds the process number.
    std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; (at = text.find("FOLDER", at)) != std::string::npos; at += folder.size())
        text.replace(at, 6, folder);
    const size_t first = text.find('\n');
    const size_t second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
    const std::string load = text.substr(0, first);
    const std::string measure = first == std::string::npos ? std::string() : text.substr(first + 1, second - first - 1);
    const std::string frames = second == std::string::npos ? std::string() : text.substr(second + 1);
    // Frames of 1 x 1 and 2 x 2 pixels and one too short for its name.
    for (const auto& [name, bytes] : {std::pair{"frame-1", 4}, std::pair{"frame-2", 16}, std::pair{"advance-1", 16},
                                      std::pair{"frame-3", 5}}) {
        const std::vector<uint8_t> pixels(static_cast<size_t>(bytes), 0x7F);
        WriteFileBytes(folder + "/" + name, pixels.data(), pixels.size());
    }
    size_t sink = 0;
    try {
        const TPlayerMovieInfo info = PlayerAnswerMovieInfo(load);
        sink += static_cast<size_t>(info.numFrames) + info.backgroundColor.size();
    } catch (const EWorkBudget&) {
        // Refused for what it costs: any allocation of the load may say so.
    } catch (const EPlayerError&) {
    }
    try {
        sink += static_cast<size_t>(PlayerAnswerMeasure(measure));
    } catch (const EWorkBudget&) {
        // Refused for what it costs: any allocation of the load may say so.
    } catch (const EPlayerError&) {
    }
    try {
        std::vector<std::string> trace;
        for (const TPlayerFrame& frame : PlayerAnswerFrames(frames, folder + "/frame-", trace))
            sink += frame.rgba.size() + frame.trace.size() + static_cast<size_t>(Pixel(frame, 0, 0).a);
        sink += trace.size();
    } catch (const EWorkBudget&) {
        // Refused for what it costs: any allocation of the load may say so.
    } catch (const EPlayerError&) {
    }
    try {
        const TPlayerFrame frame = PlayerAnswerAdvance(frames, folder + "/advance-");
        sink += frame.rgba.size() + frame.fsCommands.size();
    } catch (const EWorkBudget&) {
        // Refused for what it costs: any allocation of the load may say so.
    } catch (const EPlayerError&) {
    }
    try {
        for (TPlayerFrame& frame : PlayerAnswerCapture(frames, folder + "/frame-")) {
            sink += frame.picture.size() + frame.fsCommands.size();
            DecodePlayerPicture(frame);
            sink += frame.rgba.size();
        }
    } catch (const EWorkBudget&) {
        // Refused for what it costs: any allocation of the load may say so.
    } catch (const EPlayerError&) {
    }
    volatile size_t kept = sink;
    (void)kept;
    return 0;
}
