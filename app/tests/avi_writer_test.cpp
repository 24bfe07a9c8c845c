// The AVI writer judged by ffprobe and ffmpeg: stream layout, frame rate,
// frame count and pixels of the files it writes, the WAVE audio it adds,
// and the files it refuses to write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/avi_writer.h"
#include "app/tests/capture_test_support.h"
#include "pictures/color_reduction.h"
#include "pictures/dithering.h"
#include "pictures/tests/frame_fixtures.h"

namespace {

std::string Scratch(const std::string& name) {
    return TestScratchFolder("avi-writer") + "/" + name;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(AviWriter, StreamsThatFfmpegReads) {
    TW_REQUIRE_TOOL("ffprobe");
    // A rate in frames per second is written over 1, so that 24 frames last
    // exactly one second, not 41 ms each.
    struct TCase {
        int frameTime, fps, frames, width, height;
        const char* rate;
        const char* duration;
    };
    for (TCase c : {TCase{100, 0, 20, 100, 75, "10/1", "2.000000"}, TCase{41, 0, 3, 101, 40, "1000/41", "0.123000"},
                    TCase{1000, 0, 1, 7, 5, "1/1", "1.000000"}, TCase{1000, 24, 24, 16, 12, "24/1", "1.000000"},
                    TCase{41, 30, 45, 16, 12, "30/1", "1.500000"}}) {
        SCOPED_TRACE(c.rate);
        std::vector<TBitmap> bitmaps;
        for (int i = 0; i < c.frames; ++i)
            bitmaps.push_back(FilledBitmap(c.width, c.height, [&](int x, int y) {
                return TGIFColor{uint8_t(i * 12), uint8_t(x * 2), uint8_t(y * 3)};
            }));
        TAviWriter writer;
        for (const TBitmap& b : bitmaps) writer.Bitmaps.push_back(&b);
        writer.FileName = UcSystem::Utf8ToWide(Scratch("rate.avi"));
        writer.FrameTime = c.frameTime;
        writer.FramesPerSecond = c.fps;
        writer.Width = c.width;
        writer.Height = c.height;
        int progress = 0;
        writer.OnProgress = [&](int frame, int count) {
            EXPECT_EQ(frame, progress + 1);
            EXPECT_EQ(count, c.frames);
            progress = frame;
        };
        writer.WriteAvi();
        EXPECT_EQ(progress, c.frames);
        auto probe = ProbeAvi(Scratch("rate.avi"));
        EXPECT_EQ(probe["streams"], "1");
        EXPECT_EQ(probe["codec_name"], "rawvideo");
        EXPECT_EQ(probe["pix_fmt"], "pal8");
        EXPECT_EQ(probe["width"], std::to_string(c.width));
        EXPECT_EQ(probe["height"], std::to_string(c.height));
        EXPECT_EQ(probe["r_frame_rate"], c.rate);
        EXPECT_EQ(probe["duration"], c.duration);
        EXPECT_EQ(probe["nb_read_frames"], std::to_string(c.frames));
        EXPECT_EQ(DecodeErrors(Scratch("rate.avi")), "");
        EXPECT_FALSE(std::filesystem::exists(writer.WorkFileName()));
    }
}

// Rows come out the right way up, solid colours exactly, and a frame of far
// more than 256 colours close to what it was, all through one palette.
TEST(AviWriter, PixelsThroughOnePalette) {
    TW_REQUIRE_TOOL("ffmpeg");
    const int w = 101, h = 40;
    TGIFColor red{255, 0, 0}, blue{0, 0, 255};
    TBitmap halves = FilledBitmap(w, h, [&](int, int y) { return y < h / 2 ? red : blue; });
    auto gradient = [](int x, int y) { return TGIFColor{uint8_t(x * 255 / 100), uint8_t(y * 6), uint8_t(128)}; };
    TBitmap ramp = FilledBitmap(w, h, gradient);
    // A 32-bit frame at half the size, stretched to the full size.
    TBitmap small;
    small.SetPixelFormat(TPixelFormat::pf32bit);
    small.SetSize(w / 2 + 1, h / 2);
    for (int y = 0; y < small.Height(); ++y)
        for (int x = 0; x < small.Width(); ++x) {
            uint8_t* p = small.ScanLine(y) + 4 * x;
            p[0] = 0, p[1] = 200, p[2] = 0, p[3] = 255;  // green
        }
    TAviWriter writer;
    writer.Bitmaps = {&halves, &ramp, &small};
    writer.FileName = UcSystem::Utf8ToWide(Scratch("pixels.avi"));
    writer.FrameTime = 100;
    writer.Width = w;
    writer.Height = h;
    writer.WriteAvi();

    std::vector<uint8_t> frame = DecodedFrame(Scratch("pixels.avi"), 0, w, h);
    ASSERT_FALSE(frame.empty());
    auto at = [&](const std::vector<uint8_t>& f, int x, int y) {
        const uint8_t* p = &f[(size_t(y) * w + size_t(x)) * 3];
        return TGIFColor{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(frame, 50, 2), red);
    EXPECT_EQ(at(frame, 50, h - 3), blue);

    frame = DecodedFrame(Scratch("pixels.avi"), 1, w, h);
    ASSERT_FALSE(frame.empty());
    double error = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            TGIFColor want = gradient(x, y), got = at(frame, x, y);
            error += std::abs(want.Red - got.Red) + std::abs(want.Green - got.Green) + std::abs(want.Blue - got.Blue);
        }
    EXPECT_LT(error / (w * h), 12.0);

    frame = DecodedFrame(Scratch("pixels.avi"), 2, w, h);
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(at(frame, w - 1, h - 1), (TGIFColor{0, 200, 0}));
}

TEST(AviWriter, UnstretchedFrameStandsOnItsCornerColour) {
    TW_REQUIRE_TOOL("ffmpeg");
    TGIFColor corner{10, 20, 30};
    TBitmap frame = FilledBitmap(20, 10, [&](int x, int y) { return x == 0 && y == 0 ? corner : TGIFColor{250, 250, 0}; });
    TAviWriter writer;
    writer.Bitmaps = {&frame};
    writer.FileName = UcSystem::Utf8ToWide(Scratch("corner.avi"));
    writer.Width = 40;
    writer.Height = 30;
    writer.Stretch = false;
    writer.WriteAvi();
    std::vector<uint8_t> pixels = DecodedFrame(Scratch("corner.avi"), 0, 40, 30);
    ASSERT_EQ(pixels.size(), size_t(40 * 30 * 3));
    auto at = [&](int x, int y) { return TGIFColor{pixels[(y * 40 + x) * 3], pixels[(y * 40 + x) * 3 + 1], pixels[(y * 40 + x) * 3 + 2]}; };
    EXPECT_EQ(at(5, 5), (TGIFColor{250, 250, 0}));
    EXPECT_EQ(at(30, 25), corner);
}

TEST(AviWriter, AddsTheWaveAudio) {
    TW_REQUIRE_TOOL("ffmpeg");
    std::string wav = MakeFixture(Scratch("tone.wav"), "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1 "
                                                        "-ar 22050 -ac 1 -c:a pcm_s16le -f wav {out}");
    ASSERT_FALSE(wav.empty());
    std::vector<TBitmap> frames(10, FilledBitmap(16, 16, [](int x, int) { return TGIFColor{uint8_t(x * 16), 0, 0}; }));
    TAviWriter writer;
    for (const TBitmap& b : frames) writer.Bitmaps.push_back(&b);
    writer.FileName = UcSystem::Utf8ToWide(Scratch("sound.avi"));
    writer.FrameTime = 100;
    writer.Width = writer.Height = 16;
    writer.SetWavFileName(wav);
    writer.WriteAvi();
    auto probe = ProbeAvi(Scratch("sound.avi"));
    EXPECT_EQ(probe["streams"], "2");
    EXPECT_EQ(probe["nb_read_frames"], "10");
    EXPECT_EQ(probe["audio.codec_name"], "pcm_s16le");
    EXPECT_EQ(probe["audio.sample_rate"], "22050");
    EXPECT_EQ(DecodeErrors(Scratch("sound.avi")), "");
    // One second of 16-bit mono samples, every one of them.
    std::string samples = CommandOutput("ffmpeg -nostdin -v error -i '" + Scratch("sound.avi") +
                                        "' -map 0:a -f s16le - 2>/dev/null");
    EXPECT_EQ(samples.size(), size_t(22050 * 2));
}

TEST(AviWriter, RefusesWithTheReason) {
    TBitmap one = FilledBitmap(4, 4, [](int, int) { return TGIFColor{}; });
    std::string notWave = Scratch("not-a-wave.wav");
    std::ofstream(notWave) << "plain text, no RIFF";
    struct TCase {
        const char* name;
        std::function<void(TAviWriter&)> set;
        std::string message;
    };
    const std::string folder = Scratch("missing/folder/");
    std::vector<TCase> cases = {
        {"no frames", [](TAviWriter& w) { w.Bitmaps.clear(); }, "No bitmaps on the Bitmaps list"},
        {"empty entry", [](TAviWriter& w) { w.Bitmaps.push_back(nullptr); }, "Bitmaps[1] is not a TBitmap"},
        // The path the user chose and the reason, not a bare "cannot" nor
        // the work file beside the target.
        {"no work file", [&](TAviWriter& w) { w.FileName = UcSystem::Utf8ToWide(folder + "x.avi"); },
         "Cannot create file \"" + folder + "x.avi\". No such file or directory"},
        {"a folder", [&](TAviWriter& w) { w.FileName = UcSystem::Utf8ToWide(Scratch("")); },
         "Cannot create file \"" + Scratch("") + "\". It is a folder."},
        {"missing wave", [](TAviWriter& w) { w.SetWavFileName(Scratch("absent.wav")); },
         "A disk error occurred while opening the audio file."},
        {"not a wave", [&](TAviWriter& w) { w.SetWavFileName(notWave); },
         "The file could not be read, indicating a corrupt file or an unrecognized format."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TAviWriter writer;
        writer.Bitmaps = {&one};
        writer.FileName = UcSystem::Utf8ToWide(Scratch("refused.avi"));
        c.set(writer);
        try {
            writer.WriteAvi();
            ADD_FAILURE() << "wrote the file";
        } catch (const EAviWriterError& e) {
            // "*" stands for the work file's random part.
            const std::string said = e.what();
            const size_t star = c.message.find('*');
            if (star == std::string::npos) {
                EXPECT_EQ(said, c.message);
            } else {
                const std::string head = c.message.substr(0, star), tail = c.message.substr(star + 1);
                EXPECT_TRUE(said.size() > head.size() + tail.size() && said.rfind(head, 0) == 0 &&
                            said.compare(said.size() - tail.size(), tail.size(), tail) == 0)
                    << said;
            }
        }
        EXPECT_FALSE(std::filesystem::exists(Scratch("refused.avi")));
    }

    TAviWriter writer;
    writer.SetWavFileName("");
    EXPECT_EQ(writer.WavFileName(), "");
    EXPECT_THROW(writer.SetWavFileName("music.mp3"), EAviWriterError);
    writer.SetWavFileName("Music.WAV");
    writer.SetWavFileName("music.wav");  // the same name in another case
    EXPECT_EQ(writer.WavFileName(), "Music.WAV");
}

// A file past the RIFF header's 32-bit size is refused before anything is
// written, and the file it would have replaced is kept.
TEST(AviWriter, RefusesToPassTheRiffSizeLimit) {
    std::string target = Scratch("kept.avi");
    std::ofstream(target) << "the old file";
    TBitmap pixel = FilledBitmap(1, 1, [](int, int) { return TGIFColor{1, 2, 3}; });
    TAviWriter writer;
    writer.FileName = UcSystem::Utf8ToWide(target);
    writer.Width = writer.Height = 4096;  // 16 MB a frame: 257 frames pass 4 GB
    writer.Bitmaps.assign(257, &pixel);
    try {
        writer.WriteAvi();
        ADD_FAILURE() << "wrote a file past 4 GB";
    } catch (const EAviWriterError& e) {
        EXPECT_NE(std::string(e.what()).find("257 frames of 4096 x 4096"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadText(target), "the old file");
    EXPECT_FALSE(std::filesystem::exists(writer.WorkFileName()));

    writer.Bitmaps.assign(255, &pixel);
    writer.MaxRiffSize = 1000;  // a tighter bound shows the same on small files
    writer.Width = writer.Height = 16;
    EXPECT_THROW(writer.WriteAvi(), EAviWriterError);
    EXPECT_EQ(ReadText(target), "the old file");

    // The size a video will have is known before its frames are: a file
    // that just fits the bound is written, to the byte of that size, and
    // one byte more is refused with it.
    const uint64_t bytes = TAviWriter::VideoFileBytes(16, 16, 255);
    writer.MaxRiffSize = bytes - 8;
    EXPECT_EQ(writer.SizeFault(bytes, 255), "");
    writer.WriteAvi();
    EXPECT_EQ(std::filesystem::file_size(target), bytes);
    writer.MaxRiffSize = bytes - 9;
    EXPECT_EQ(writer.SizeFault(bytes, 255, true),
              "The AVI file would need at least " + std::to_string(bytes) + " bytes, more than the " +
                  std::to_string(bytes - 1) + " an AVI file can hold: 255 frames of 16 x 16 pixels; export fewer "
                  "frames or a smaller movie");
    EXPECT_THROW(writer.WriteAvi(), EAviWriterError);
    EXPECT_EQ(TAviWriter::VideoFileBytes(1920, 1080, 2400), 2400 * (1920 * 1080 + 24ull) + 1256);
}

// Every frame added counts against what the file can hold, those listed in
// Bitmaps first: the frame past it is refused as it comes (not after the
// last one, when the whole capture has been spent), and the frames before
// it make a whole file of just the size the bound allows.
TEST(AviWriter, AFramePastWhatTheFileHoldsIsRefusedAsItComes) {
    EXPECT_EQ(TAviWriter().MostFrames(1920, 1080), 2071);
    EXPECT_EQ(TAviWriter().MostFrames(0, 10), 0);
    const std::string target = Scratch("most.avi");
    TBitmap frame = FilledBitmap(16, 16, [](int x, int y) { return TGIFColor{uint8_t(x * 16), uint8_t(y * 16), 7}; });
    for (const size_t listed : {size_t(0), size_t(2)}) {
        SCOPED_TRACE(listed);
        TAviWriter writer;
        writer.FileName = UcSystem::Utf8ToWide(target);
        writer.Width = writer.Height = 16;
        writer.MaxRiffSize = TAviWriter::VideoFileBytes(16, 16, 5) - 8;
        EXPECT_EQ(writer.MostFrames(), 5);
        writer.Bitmaps.assign(listed, &frame);
        for (size_t i = listed; i < 5; ++i) writer.AddFrame(frame);
        try {
            writer.AddFrame(frame);
            ADD_FAILURE() << "a sixth frame was taken";
        } catch (const EAviWriterError& e) {
            EXPECT_EQ(std::string(e.what()), "An AVI file of 16 x 16 pixels holds at most 5 frames (" +
                                                 std::to_string(TAviWriter::VideoFileBytes(16, 16, 5)) +
                                                 " bytes): frame 6 cannot be added");
        }
        EXPECT_EQ(writer.AddedFrames(), int(5 - listed));
        writer.WriteAvi();
        EXPECT_EQ(std::filesystem::file_size(target), TAviWriter::VideoFileBytes(16, 16, 5));
        writer.MaxRiffSize -= 1;
        EXPECT_EQ(writer.MostFrames(), 4);
    }
}

// Two videos written into one folder at once, their frames added in turns:
// each writer keeps to work files of its own, so both come out whole with
// their own pictures, and files of the user's with work-file-like names
// stay as they were.
TEST(AviWriter, WritersInOneFolderKeepToTheirOwnWorkFiles) {
    TW_REQUIRE_TOOL("ffmpeg");
    const std::vector<std::string> users = {"~FlashTemp.avi", "~FlashTemp.frames"};
    for (const std::string& name : users) std::ofstream(Scratch(name)) << "the user's " << name;
    const TGIFColor red{255, 0, 0}, blue{0, 0, 255};
    const TBitmap redFrame = FilledBitmap(16, 8, [&](int, int) { return red; });
    const TBitmap blueFrame = FilledBitmap(16, 8, [&](int, int) { return blue; });
    TAviWriter a, b;
    for (TAviWriter* w : {&a, &b}) {
        w->FileName = UcSystem::Utf8ToWide(Scratch(w == &a ? "first.avi" : "second.avi"));
        w->FrameTime = 100;
        w->Width = 16;
        w->Height = 8;
    }
    for (int i = 0; i < 4; ++i) {
        a.AddFrame(redFrame);
        b.AddFrame(blueFrame);
    }
    EXPECT_NE(a.FrameWorkFileName(), b.FrameWorkFileName());
    a.WriteAvi();
    b.WriteAvi();
    for (const auto& [name, colour] : {std::pair{"first.avi", red}, std::pair{"second.avi", blue}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ProbeAvi(Scratch(name))["nb_read_frames"], "4");
        for (int i : {0, 3}) {
            std::vector<uint8_t> frame = DecodedFrame(Scratch(name), i, 16, 8);
            ASSERT_EQ(frame.size(), size_t(16 * 8 * 3));
            EXPECT_EQ((TGIFColor{frame[0], frame[1], frame[2]}), colour);
        }
    }
    for (const std::string& name : users) EXPECT_EQ(ReadText(Scratch(name)), "the user's " + name);
}

// Drawing, the stream's palette and the mapping of frames are tuned for
// speed; the files must stay exactly those the straightforward code wrote
// (the hashes were taken from it). Frames come both through AddFrame and
// through Bitmaps.
TEST(AviWriter, WritesTheSameBytes) {
    using namespace frame_fixtures;
    struct TCase {
        const char* name;
        int width, height;
        bool stretch;
        std::vector<TBitmap> added, listed;
        uint64_t hash;
    };
    auto banner = [](int count, int width, int height, TPixelFormat format) {
        std::vector<TBitmap> frames;
        for (int i = 0; i < count; ++i) frames.push_back(GradientFrame(width, height, i * 9, format));
        return frames;
    };
    std::vector<TCase> cases;
    cases.push_back({"banner frames added", 160, 120, true, banner(3, 160, 120, TPixelFormat::pf24bit), {}, 0x365f56d901cdcb77ull});
    cases.push_back({"32-bit frames stretched", 100, 75, true, banner(2, 160, 120, TPixelFormat::pf32bit), {}, 0x8dc4eb08b8d53778ull});
    cases.push_back({"small frame on its corner colour", 150, 110, false, {FewColourFrame(97, 61)}, {}, 0xaed5c3c262051932ull});
    std::vector<TBitmap> grain;
    grain.push_back(NoisyFrame(120, 90, 3));
    cases.push_back({"listed and added", 120, 90, true, std::move(grain), banner(2, 120, 90, TPixelFormat::pf24bit), 0x5ac3c9b6fab86f10ull});
    // A longer capture: moving frames, holds of two and three frames, a
    // frame of grain between them and a return to an earlier picture, so
    // that every frame's mapping follows many before it.
    std::vector<TBitmap> capture;
    for (int i : {0, 1, 2, 2, 3, 4, 4, 4, 5, -1, 6, 7, 1, 8, 9, 9, 10, 11, 12, 13, 13}) {
        capture.push_back(i < 0 ? NoisyFrame(176, 132, 11) : GradientFrame(176, 132, i * 5));
    }
    cases.push_back({"a longer capture", 176, 132, true, std::move(capture), {}, 0x4fb289b475b6022aull});
    // Bands of two close blues that move every frame: one palette of many
    // entries a few steps apart, whose colours share the lookups' cells.
    std::vector<TBitmap> sweep;
    for (int i = 0; i < 6; ++i) sweep.push_back(SweepFrame(160, 120, 20 + i * 7));
    cases.push_back({"a gradient sweep", 160, 120, true, std::move(sweep), {}, 0xb7919da69858a799ull});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Scratch("same-bytes.avi");
        {
            TAviWriter writer;
            writer.FileName = UcSystem::Utf8ToWide(path);
            writer.FramesPerSecond = 30;
            writer.Width = c.width;
            writer.Height = c.height;
            writer.Stretch = c.stretch;
            for (const TBitmap& b : c.listed) writer.Bitmaps.push_back(&b);
            for (const TBitmap& b : c.added) writer.AddFrame(b);
            writer.WriteAvi();
        }
        const std::string bytes = ReadText(path);
        const uint64_t hash = Fnv1a(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash << "ull";
    }
}

// A movie that holds still: frames added that repeat the one before are the
// same file, byte for byte, as the same frames listed (which are mapped one
// by one), repeats at the start, in the middle, back to an earlier picture
// and at the end, and a repeat drawn from a bitmap of another format.
TEST(AviWriter, RepeatedFramesWriteTheListedFramesBytes) {
    using namespace frame_fixtures;
    const TBitmap pictures[3] = {GradientFrame(160, 120, 0), GradientFrame(160, 120, 40), NoisyFrame(160, 120, 7)};
    const TBitmap wide = GradientFrame(160, 120, 40, TPixelFormat::pf32bit);
    // Holds of two to seven frames: from the fifth frame of a hold on, a
    // frame is the one four before it.
    const std::vector<const TBitmap*> frames = {&pictures[0], &pictures[0], &pictures[1], &wide,         &pictures[1],
                                                &pictures[2], &pictures[0], &pictures[0], &pictures[0], &pictures[0],
                                                &pictures[0], &pictures[0], &pictures[1], &pictures[2], &pictures[2],
                                                &pictures[2], &pictures[2], &pictures[2], &pictures[2], &pictures[2]};
    std::string files[2];
    for (int added = 0; added < 2; ++added) {
        const std::string path = Scratch(added ? "repeats-added.avi" : "repeats-listed.avi");
        TAviWriter writer;
        writer.FileName = UcSystem::Utf8ToWide(path);
        writer.FramesPerSecond = 30;
        writer.Width = 160;
        writer.Height = 120;
        for (const TBitmap* frame : frames) {
            if (added) writer.AddFrame(*frame);
            else writer.Bitmaps.push_back(frame);
        }
        writer.WriteAvi();
        files[added] = ReadText(path);
    }
    EXPECT_GT(files[0].size(), size_t(frames.size() * 160 * 120));
    EXPECT_TRUE(files[0] == files[1]);
}

// The stream's palette and its 8-bit frames as the file holds them (rows
// bottom-up, padded to 32 bits).
struct TAviFrames {
    TGIFPalette palette;
    std::vector<std::string> frames;
};
TAviFrames ReadAviFrames(const std::string& bytes) {
    TAviFrames read;
    auto dword = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    const size_t format = bytes.find("strf");
    if (format == std::string::npos) return read;
    for (size_t i = 0; i < 256; ++i) {
        const size_t at = format + 8 + 40 + 4 * i;
        read.palette.push_back({uint8_t(bytes[at + 2]), uint8_t(bytes[at + 1]), uint8_t(bytes[at])});
    }
    const size_t movi = bytes.find("movi");
    for (size_t at = movi + 4; movi != std::string::npos && at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = dword(at + 4);
        if (id == "idx1") break;
        if (id == "00db") read.frames.push_back(bytes.substr(at + 8, size));
        at += 8 + size + (size & 1);
    }
    return read;
}

// Frame i of a stream is mapped by the i-th of four lookups in turn: the
// file's frames are those that mapping each frame in order through lookup i
// mod 4 of the stream's palette gives, frames added and listed, an odd count
// (whose last two-frame step has one), holds long enough to repeat a frame
// four before.
TEST(AviWriter, FramesAreMappedByFourLookupsInTurn) {
    using namespace frame_fixtures;
    const int w = 96, h = 72;
    std::vector<TBitmap> pictures;
    for (int i : {0, 1, 2, 3, 3, 3, 3, 3, 3, 4, -1, 5, 6, 6, 7})
        pictures.push_back(i < 0 ? NoisyFrame(w, h, 9) : SweepFrame(w, h, 20 + i * 6));
    for (int added = 0; added < 2; ++added) {
        SCOPED_TRACE(added ? "added" : "listed");
        const std::string path = Scratch("four-lookups.avi");
        {
            TAviWriter writer;
            writer.FileName = UcSystem::Utf8ToWide(path);
            writer.FramesPerSecond = 30;
            writer.Width = w;
            writer.Height = h;
            writer.Bitmaps.push_back(&pictures[0]);
            for (size_t i = 1; i < pictures.size(); ++i) {
                if (added) writer.AddFrame(pictures[i]);
                else writer.Bitmaps.push_back(&pictures[i]);
            }
            writer.WriteAvi();
        }
        const TAviFrames file = ReadAviFrames(ReadText(path));
        ASSERT_EQ(file.frames.size(), pictures.size());
        std::vector<std::unique_ptr<TFastColorLookup>> lookups;
        for (int k = 0; k < 4; ++k) lookups.push_back(std::make_unique<TFastColorLookup>(file.palette));
        const size_t row = size_t(TAviWriter::AviBytesPerScanline(w, 8, 32));
        for (size_t i = 0; i < pictures.size(); ++i) {
            SCOPED_TRACE(i);
            const TBitmap want = MapToPalette(pictures[i], file.palette, *lookups[i % 4], dtFloydSteinberg);
            ASSERT_EQ(file.frames[i].size(), row * size_t(h));
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(0, std::memcmp(file.frames[i].data() + row * size_t(h - 1 - y), want.ScanLine(y), size_t(w)))
                    << "row " << y;
        }
    }
}

TEST(AviWriter, BytesPerScanline) {
    struct TCase {
        int pixels, bits, alignment, bytes;
    };
    for (TCase c : {TCase{100, 8, 32, 100}, TCase{101, 8, 32, 104}, TCase{1, 1, 32, 4}, TCase{3, 24, 32, 12},
                    TCase{5, 8, 16, 6}})
        EXPECT_EQ(TAviWriter::AviBytesPerScanline(c.pixels, c.bits, c.alignment), c.bytes)
            << c.pixels << " x " << c.bits;
}

}  // namespace
