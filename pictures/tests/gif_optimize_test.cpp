// Frame optimisation: the animation shown stays the same (ImageMagick
// composes the frames of both files), the file gets smaller, and the rules
// for disposal, delays and extension blocks.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <map>

#include "gif_test_support.h"
#include "pictures/gif_frame_helpers.h"

namespace {

constexpr int kAll = ooCrop | ooMerge | ooCleanup | ooColorMap;

// The animation as a viewer shows it: ImageMagick's composed frames as RGBA
// with the time each is shown (1/100 s).
struct Timeline {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int> delays;
};

Timeline ComposedTimeline(const std::string& gif, const std::string& name) {
    Timeline timeline;
    std::string delays = RunCommand("identify -format '%T\\n' '" + gif + "'");
    for (size_t at = 0; at < delays.size();) {
        size_t end = delays.find('\n', at);
        timeline.delays.push_back(std::stoi(delays.substr(at, end - at)));
        at = end + 1;
    }
    std::string folder = FixtureDir() + "/optimize-" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    int status = 0;
    RunCommand("convert '" + gif + "' -coalesce +adjoin -depth 8 rgba:'" + folder + "/f%d.rgba' 2>&1", &status);
    EXPECT_EQ(status, 0) << gif;
    for (size_t i = 0; i < timeline.delays.size(); ++i)
        timeline.frames.push_back(ReadBytes(folder + "/f" + std::to_string(i) + ".rgba"));
    return timeline;
}

// The same picture at every moment: frames cut at the union of both files'
// frame changes. Colours of fully transparent pixels do not count.
void ExpectSameAnimation(const Timeline& before, const Timeline& after) {
    auto total = [](const Timeline& t) {
        int sum = 0;
        for (int d : t.delays) sum += d;
        return sum;
    };
    ASSERT_EQ(total(before), total(after));
    auto frameAt = [](const Timeline& t, int time) {
        size_t i = 0;
        while (i + 1 < t.delays.size() && time >= t.delays[i]) time -= t.delays[i++];
        return i;
    };
    std::vector<int> cuts;
    for (const Timeline* t : {&before, &after})
        for (int time = 0, i = 0; i < static_cast<int>(t->delays.size()); time += t->delays[i++]) cuts.push_back(time);
    for (int time : cuts) {
        const std::vector<uint8_t>& a = before.frames[frameAt(before, time)];
        const std::vector<uint8_t>& b = after.frames[frameAt(after, time)];
        ASSERT_EQ(a.size(), b.size()) << "at " << time;
        size_t differences = 0;
        for (size_t p = 0; p + 3 < a.size(); p += 4) {
            if (a[p + 3] == 0 && b[p + 3] == 0) continue;
            if (!std::equal(a.begin() + static_cast<std::ptrdiff_t>(p), a.begin() + static_cast<std::ptrdiff_t>(p + 4),
                            b.begin() + static_cast<std::ptrdiff_t>(p)))
                ++differences;
        }
        EXPECT_EQ(differences, 0u) << "pixels differ at " << time << "/100 s";
    }
}

struct OptimizeCase {
    const char* name;
    const char* frames;  // ImageMagick's arguments that make the animation
};

const OptimizeCase kAnimations[] = {
    // Full frames over a gradient: a square moves, one frame repeats, a
    // circle joins.
    {"moving-square",
     "-delay 10 -loop 0 "
     "\\( -size 96x64 gradient:white-yellow -fill red -draw 'rectangle 10,10,30,30' \\) "
     "\\( -size 96x64 gradient:white-yellow -fill red -draw 'rectangle 20,10,40,30' \\) "
     "\\( -size 96x64 gradient:white-yellow -fill red -draw 'rectangle 20,10,40,30' \\) "
     "\\( -size 96x64 gradient:white-yellow -fill red -draw 'rectangle 20,10,40,30' -fill blue -draw 'circle 70,40 80,40' \\)"},
    // Every frame restores the background: nothing may be merged into it.
    {"dispose-background",
     "-delay 20 -loop 3 -dispose Background "
     "\\( -size 64x48 xc:navy -fill orange -draw 'rectangle 4,4,20,20' \\) "
     "\\( -size 64x48 xc:navy -fill orange -draw 'rectangle 4,4,20,20' \\) "
     "\\( -size 64x48 xc:navy -fill white -draw 'rectangle 30,10,50,40' \\)"},
    // Transparent frames over a transparent screen, restoring the previous
    // picture.
    {"transparent-previous",
     "-delay 7 -loop 0 -dispose Previous "
     "\\( -size 64x48 xc:none -fill green -draw 'circle 20,20 30,20' \\) "
     "\\( -size 64x48 xc:none -fill green -draw 'circle 20,20 30,20' -fill red -draw 'rectangle 40,30,60,44' \\) "
     "\\( -size 64x48 xc:none \\)"},
    // A photo-like picture fading, each frame dithered to its own colours:
    // what repeats is a speckle among the dither's noise, which costs more
    // bytes as transparency than as the colours it replaces.
    {"dithered-fade",
     "-delay 8 -loop 0 "
     "\\( -seed 7 -size 120x90 plasma:fractal \\) "
     "\\( -seed 7 -size 120x90 plasma:fractal -modulate 100,100,101 \\) "
     "\\( -seed 7 -size 120x90 plasma:fractal -modulate 100,100,102 \\) "
     "-dither FloydSteinberg -colors 128"},
};

}  // namespace

TEST(GifOptimizeTools, OptimisedAnimationsShowTheSameAsImageMagickComposesInFewerBytes) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("identify");
    for (const OptimizeCase& c : kAnimations) {
        SCOPED_TRACE(c.name);
        std::string source = FixtureDir() + "/optimize-" + c.name + ".gif";
        int status = 0;
        RunCommand(std::string("convert ") + c.frames + " '" + source + "' 2>&1", &status);
        ASSERT_EQ(status, 0);

        TGIFImage gif;
        gif.LoadFromFile(source);
        std::vector<std::string> progress;
        gif.OnProgress = [&progress](TGIFImage&, TGIFProgressStage stage, int, const std::string& message) {
            if (stage != psRunning) progress.push_back(message);
        };
        gif.OptimizeFrames(kAll);
        EXPECT_EQ(progress, (std::vector<std::string>{"Optimizing...", "Optimizing..."}));
        std::string optimised = FixtureDir() + "/optimize-" + c.name + "-optimised.gif";
        gif.SaveToFile(optimised);

        ExpectSameAnimation(ComposedTimeline(source, c.name), ComposedTimeline(optimised, std::string(c.name) + "-o"));
        // Never larger than the plain re-save of the same picture.
        TGIFImage plain;
        plain.LoadFromFile(source);
        EXPECT_LE(SaveGif(gif).size(), SaveGif(plain).size());
    }
    // Where frames repeat what came before, the file shrinks and the repeated
    // frame joins its predecessor's time.
    TGIFImage moving;
    moving.LoadFromFile(FixtureDir() + "/optimize-moving-square.gif");
    size_t before = SaveGif(moving).size();
    moving.OptimizeFrames(kAll);
    EXPECT_LT(SaveGif(moving).size(), before * 3 / 4);
    ASSERT_EQ(moving.Count(), 3);
    EXPECT_EQ(moving.GetSubImage(1).GraphicControl()->DelayTime(), 20);
    EXPECT_LT(moving.GetSubImage(2).Width(), 96);  // only the circle's corner is new
}

TEST(GifOptimize, CroppingAndMergingFollowDisposalAndTransparency) {
    // Two opaque 8 x 4 frames on one global table; the second repeats the
    // first but for one pixel.
    auto make = [](TGIFImage& gif, int firstDisposal) {
        std::vector<uint8_t> first(32, 1), second(32, 1);
        second[13] = 2;
        AddIndexedFrame(gif, 8, 4, 4, first, true);
        AddIndexedFrame(gif, 8, 4, 4, second, true);
        auto control = std::make_unique<TGIFGraphicControlExtension>(&gif.GetSubImage(0));
        control->SetDisposalMethod(firstDisposal);
        control->SetDelayTime(5);
        gif.GetSubImage(0).AddExtension(std::move(control));
    };
    {
        TGIFImage gif;
        make(gif, 1);
        TGIFSubImage& second = gif.GetSubImage(1);
        second.MergeWithPrevious(gif.GetSubImage(0));
        second.CropTransparent();
        EXPECT_EQ(second.Width(), 1);
        EXPECT_EQ(second.Height(), 1);
        EXPECT_EQ(second.Left(), 5);
        EXPECT_EQ(second.Top(), 1);
        EXPECT_EQ(second.IndexData(), std::vector<uint8_t>{2});
        EXPECT_EQ(second.TransparentIndex(), 4);
        EXPECT_EQ(gif.GlobalColorMap().Count(), 5);  // the new transparent entry
    }
    {
        // Optimising keeps the changed pixel alone but as the opaque frame
        // it was cut down, which needs neither transparency nor the entry.
        TGIFImage gif;
        make(gif, 1);
        gif.OptimizeFrames(ooMerge | ooCrop);
        const TGIFSubImage& second = gif.GetSubImage(1);
        EXPECT_EQ(second.Width(), 1);
        EXPECT_EQ(second.Height(), 1);
        EXPECT_EQ(second.Left(), 5);
        EXPECT_EQ(second.Top(), 1);
        EXPECT_EQ(second.IndexData(), std::vector<uint8_t>{2});
        EXPECT_FALSE(second.HasTransparency);
        EXPECT_EQ(gif.GlobalColorMap().Count(), 4);
    }
    for (int disposal : {2, 3}) {
        SCOPED_TRACE(disposal);
        TGIFImage gif;
        make(gif, disposal);
        gif.OptimizeFrames(ooMerge | ooCrop);
        EXPECT_EQ(gif.GetSubImage(1).Width(), 8);
        EXPECT_FALSE(gif.GetSubImage(1).HasTransparency);
        EXPECT_EQ(gif.GlobalColorMap().Count(), 4);
    }
    // A frame that repeats its predecessor whole goes, its delay added to it.
    {
        TGIFImage gif;
        std::vector<uint8_t> same(32, 1);
        AddIndexedFrame(gif, 8, 4, 4, same, true);
        AddIndexedFrame(gif, 8, 4, 4, same, true);
        for (int i = 0; i < 2; ++i) {
            auto control = std::make_unique<TGIFGraphicControlExtension>(&gif.GetSubImage(i));
            control->SetDelayTime(10 + i);
            gif.GetSubImage(i).AddExtension(std::move(control));
        }
        gif.OptimizeFrames(kAll);
        ASSERT_EQ(gif.Count(), 1);
        EXPECT_EQ(gif.GetSubImage(0).GraphicControl(), nullptr);  // one frame: no timing to keep
    }
}

TEST(GifOptimize, CleanUpKeepsTheLoopOnTheFirstFrameOfAnAnimationAndDropsTheRest) {
    auto addLoop = [](TGIFSubImage& frame) {
        auto loop = std::make_unique<TGIFAppExtNSLoop>(&frame);
        loop->LoopCount = 0;
        frame.AddExtension(std::move(loop));
    };
    auto addComment = [](TGIFSubImage& frame) {
        auto comment = std::make_unique<TGIFCommentExtension>(&frame);
        comment->Text = {"made here"};
        frame.AddExtension(std::move(comment));
    };
    TGIFImage animation;
    AddIndexedFrame(animation, 4, 4, 2, std::vector<uint8_t>(16, 0), false);
    AddIndexedFrame(animation, 4, 4, 2, std::vector<uint8_t>(16, 1), false);
    addLoop(animation.GetSubImage(0));
    addLoop(animation.GetSubImage(1));
    addComment(animation.GetSubImage(1));
    animation.OptimizeFrames(ooCleanup);
    ASSERT_EQ(animation.GetSubImage(0).ExtensionBlocks().size(), 1u);
    EXPECT_NE(dynamic_cast<TGIFAppExtNSLoop*>(animation.GetSubImage(0).ExtensionBlocks()[0].get()), nullptr);
    EXPECT_TRUE(animation.GetSubImage(1).ExtensionBlocks().empty());

    TGIFImage single;
    AddIndexedFrame(single, 4, 4, 2, std::vector<uint8_t>(16, 0), false);
    addLoop(single.GetSubImage(0));
    single.OptimizeFrames(ooCleanup);
    EXPECT_TRUE(single.GetSubImage(0).ExtensionBlocks().empty());

    // Reducing colours to a custom palette is not offered.
    EXPECT_THROW(single.OptimizeFrames(ooReduceColors, rdCustomPalette), GIFException);
    TGIFImage empty;
    EXPECT_NO_THROW(empty.OptimizeFrames(kAll));
}

namespace {

// A frame of one colour index over the image's global table, with its
// disposal and delay.
void AddFilledFrame(TGIFImage& gif, int left, int top, int width, int height, uint8_t index, int disposal) {
    TGIFSubImage& frame = AddIndexedFrame(gif, width, height, 0,
                                          std::vector<uint8_t>(static_cast<size_t>(width) * height, index), true);
    frame.SetLeft(left);
    frame.SetTop(top);
    auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
    control->SetDisposalMethod(disposal);
    control->SetDelayTime(10);
    frame.AddExtension(std::move(control));
}

}  // namespace

TEST(GifOptimizeTools, SortingAndCleanUpKeepWhatTheScreenShows) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("identify");
    struct Case {
        const char* name;
        int options;
        std::vector<uint8_t> bytes;
    };
    auto u16 = [](int v) { return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; };
    // A red 4 x 1 screen and a 2 x 1 blue frame: sorting by use must keep
    // red, the background of the pixels no frame paints.
    std::vector<uint8_t> redScreen = {'G', 'I', 'F', '8', '9', 'a'};
    for (int v : {4, 1}) redScreen.insert(redScreen.end(), {u16(v)[0], u16(v)[1]});
    redScreen.insert(redScreen.end(), {0x80, 0, 0, 255, 0, 0, 0, 0, 255, 0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0,
                                       2, 2, 0x4C, 0x0A, 0, 0x3B});
    // Red (left in place), green (background restored), blue (previous
    // restored) over the whole 4 x 4 screen, then a yellow pixel: blue's
    // restoring brings back the cleared screen, so green's disposal stays.
    std::vector<uint8_t> restored;
    {
        TGIFImage gif;
        gif.SetWidth(4);
        gif.SetHeight(4);
        for (TGIFColor color : {TGIFColor{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}})
            gif.GlobalColorMap().Add(color);
        AddFilledFrame(gif, 0, 0, 4, 4, 0, 1);
        AddFilledFrame(gif, 0, 0, 4, 4, 1, 2);
        AddFilledFrame(gif, 0, 0, 4, 4, 2, 3);
        AddFilledFrame(gif, 0, 0, 1, 1, 3, 1);
        restored = SaveGif(gif);
    }
    const Case cases[] = {{"sort-background", ooColorMap, redScreen}, {"cleanup-restore", ooCleanup, restored}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = FixtureDir() + "/optimize-" + c.name + ".gif";
        const std::string optimised = FixtureDir() + "/optimize-" + c.name + "-optimised.gif";
        TGIFImage gif;
        LoadGif(gif, c.bytes);
        gif.SaveToFile(source);
        const uint32_t background = gif.BackgroundColor();
        gif.OptimizeFrames(c.options);
        gif.SaveToFile(optimised);
        EXPECT_EQ(gif.BackgroundColor(), background);
        ExpectSameAnimation(ComposedTimeline(source, c.name), ComposedTimeline(optimised, std::string(c.name) + "-o"));
    }
}

TEST(GifOptimize, NoSmallRandomAnimationGrows) {
    // Small screens over full global tables, frames that repeat much of the
    // screen: the transparent entry merging wants doubles the table.
    uint32_t seed = 92;
    auto next = [&seed](int limit) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(limit));
    };
    int grew = 0;
    for (int n = 0; n < 100; ++n) {
        TGIFImage gif;
        const int width = 2 + next(7), height = 1 + next(6), colors = 2 << next(3);
        gif.SetWidth(width);
        gif.SetHeight(height);
        std::vector<uint8_t> screen(static_cast<size_t>(width) * height);
        for (uint8_t& pixel : screen) pixel = static_cast<uint8_t>(next(colors));
        const int frames = 2 + next(3);
        for (int f = 0; f < frames; ++f) {
            for (int changes = next(4); changes > 0; --changes)
                screen[static_cast<size_t>(next(width * height))] = static_cast<uint8_t>(next(colors));
            TGIFSubImage& frame = AddIndexedFrame(gif, width, height, colors, screen, true);
            auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
            control->SetDelayTime(5 + f);
            frame.AddExtension(std::move(control));
        }
        const std::vector<uint8_t> bytes = SaveGif(gif);
        for (int options : {int{ooMerge}, ooMerge | ooCrop, kAll}) {
            TGIFImage copy;
            LoadGif(copy, bytes);
            const size_t plain = SaveGif(copy).size();
            copy.OptimizeFrames(options);
            const size_t optimised = SaveGif(copy).size();
            if (optimised > plain) {
                ++grew;
                ADD_FAILURE() << "animation " << n << ", options " << options << ": " << plain << " -> " << optimised
                              << " bytes";
            }
        }
    }
    EXPECT_EQ(grew, 0);
}

namespace {

// What a reader shows of a frame, pixel by pixel: the colour of the
// frame's table entry, black past the table's end, kTransparent where the
// pixel is the transparent index.
constexpr uint32_t kTransparent = 0xFF000000u;

std::vector<uint32_t> Shown(const TGIFSubImage& frame) {
    std::vector<uint32_t> shown;
    const TGIFColorMap& table = frame.ActiveColorMap();
    for (uint8_t pixel : frame.IndexData()) {
        if (pixel == frame.TransparentIndex()) shown.push_back(kTransparent);
        else if (pixel < table.Count()) shown.push_back(table.Colors()[pixel].Red | table.Colors()[pixel].Green << 8 | table.Colors()[pixel].Blue << 16);
        else shown.push_back(0);
    }
    return shown;
}

// The screen after each frame, composed with each frame's disposal.
std::vector<std::vector<uint32_t>> Composed(const TGIFImage& gif) {
    const int width = gif.Width(), height = gif.Height();
    std::vector<uint32_t> screen(static_cast<size_t>(width) * height, kTransparent);
    std::vector<std::vector<uint32_t>> frames;
    for (int i = 0; i < gif.Count(); ++i) {
        const TGIFSubImage& frame = const_cast<TGIFImage&>(gif).GetSubImage(i);
        if (frame.Empty()) continue;
        const std::vector<uint32_t> saved = screen, shown = Shown(frame);
        auto each = [&](const std::function<void(size_t, size_t)>& pixel) {
            for (int y = 0; y < frame.Height(); ++y)
                for (int x = 0; x < frame.Width(); ++x)
                    if (frame.Left() + x < width && frame.Top() + y < height)
                        pixel(static_cast<size_t>(frame.Top() + y) * width + frame.Left() + x,
                              static_cast<size_t>(y) * frame.Width() + x);
        };
        each([&](size_t at, size_t own) {
            if (shown[own] != kTransparent) screen[at] = shown[own];
        });
        frames.push_back(screen);
        const int disposal = frame.GraphicControl() != nullptr ? frame.GraphicControl()->DisposalMethod() : 0;
        if (disposal == 2) each([&](size_t at, size_t) { screen[at] = kTransparent; });
        if (disposal == 3) screen = saved;
    }
    return frames;
}

// Sets the transparent index of the graphic control extensions of a GIF
// file's bytes, in their order (-1 keeps one): indices past a table, which
// the object model does not take, as other encoders write them.
void SetTransparentIndices(std::vector<uint8_t>& bytes, const std::vector<int>& indices) {
    size_t at = 13 + ((bytes[10] & 0x80) ? size_t{3} << ((bytes[10] & 7) + 1) : 0);
    size_t control = 0;
    auto skipBlocks = [&] {
        while (at < bytes.size() && bytes[at] != 0) at += bytes[at] + 1;
        ++at;
    };
    while (at < bytes.size() && bytes[at] != 0x3B) {
        if (bytes[at] == 0x21) {
            if (bytes[at + 1] == 0xF9 && control < indices.size() && indices[control] >= 0)
                bytes[at + 6] = static_cast<uint8_t>(indices[control]);
            control += bytes[at + 1] == 0xF9;
            at += 2;
            skipBlocks();
        } else {
            const uint8_t packed = bytes[at + 9];
            at += 10 + ((packed & 0x80) ? size_t{3} << ((packed & 7) + 1) : 0) + 1;
            skipBlocks();
        }
    }
}

}  // namespace

// Files other encoders write with indices past their colour tables (pixels
// and transparent indices, which readers show as black and as nothing): a
// plain save writes them as they show, and no optimisation throws, leaves a
// picture that cannot be saved or changes what it shows; sorting keeps
// each frame's transparent entry in its table.
TEST(GifOptimize, PicturesIndexingPastTheirTablesSaveAndOptimise) {
    uint32_t seed = 101;
    auto next = [&seed](int limit) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(limit));
    };
    const int counts[] = {1, 2, 3, 5, 6, 17, 100, 200, 256};
    int failures = 0;
    for (int n = 0; n < 200 && failures < 5; ++n) {
        SCOPED_TRACE("picture " + std::to_string(n));
        TGIFImage gif;
        const int width = 1 + next(6), height = 1 + next(4);
        gif.SetWidth(width);
        gif.SetHeight(height);
        std::vector<int> transparent;
        for (int f = 1 + next(3); f > 0; --f) {
            const bool global = next(3) != 0;
            const int count = counts[next(9)];
            const int reach = next(4) == 0 ? 256 : 1 << std::max(1, static_cast<int>(std::bit_width(unsigned(count - 1))));
            std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
            for (uint8_t& pixel : pixels) pixel = static_cast<uint8_t>(next(reach));
            TGIFSubImage& frame = AddIndexedFrame(gif, width, height, count, pixels, global);
            transparent.push_back(-1);
            if (next(2) == 0) {
                auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
                control->SetDelayTime(next(3) * 5);
                control->SetDisposalMethod(next(4));
                if (next(2) == 0) {
                    transparent.back() = next(3) == 0 ? next(256) : pixels[static_cast<size_t>(next(width * height))];
                    control->SetTransparentFlag(true);
                }
                frame.AddExtension(std::move(control));
            }
        }
        std::vector<uint8_t> bytes;
        TGIFImage read;
        try {
            bytes = SaveGif(gif);
            std::vector<int> perControl;
            for (int i = 0; i < gif.Count(); ++i)
                if (gif.GetSubImage(i).GraphicControl() != nullptr) perControl.push_back(transparent[static_cast<size_t>(i)]);
            SetTransparentIndices(bytes, perControl);
            // What was read is written as it shows.
            LoadGif(read, bytes);
            bytes = SaveGif(read);
        } catch (const std::exception& error) {
            ++failures;
            ADD_FAILURE() << "plain save: " << error.what();
            continue;
        }
        TGIFImage plain;
        LoadGif(plain, bytes);
        std::vector<std::vector<uint32_t>> shown;
        for (int i = 0; i < plain.Count(); ++i) shown.push_back(Shown(plain.GetSubImage(i)));
        ASSERT_EQ(plain.Count(), read.Count());
        for (int i = 0; i < plain.Count(); ++i) EXPECT_EQ(shown[static_cast<size_t>(i)], Shown(read.GetSubImage(i))) << "frame " << i;
        for (int options : {int{ooColorMap}, int{ooMerge}, kAll}) {
            SCOPED_TRACE("options " + std::to_string(options));
            TGIFImage copy;
            LoadGif(copy, bytes);
            std::vector<uint8_t> optimised;
            try {
                copy.OptimizeFrames(options);
                optimised = SaveGif(copy);
            } catch (const std::exception& error) {
                ++failures;
                ADD_FAILURE() << error.what();
                continue;
            }
            TGIFImage back;
            LoadGif(back, optimised);
            if (options == ooColorMap) {
                ASSERT_EQ(back.Count(), plain.Count());
                for (int i = 0; i < back.Count(); ++i) {
                    const TGIFSubImage& was = plain.GetSubImage(i);
                    const TGIFSubImage& now = back.GetSubImage(i);
                    EXPECT_EQ(Shown(now), shown[static_cast<size_t>(i)]) << "frame " << i;
                    if (was.TransparentIndex() >= 0 && was.TransparentIndex() < was.ActiveColorMap().Count())
                        EXPECT_LT(now.TransparentIndex(), now.ActiveColorMap().Count()) << "frame " << i;
                }
            } else if (back.Count() == plain.Count()) {
                EXPECT_EQ(Composed(back), Composed(plain));
            } else {
                ASSERT_FALSE(Composed(back).empty());
                EXPECT_EQ(Composed(back).back(), Composed(plain).back());
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// A valid file whose first frame's transparent index lies past its table,
// then the same pixels without transparency: merging takes the second
// frame's repeated pixels without throwing, and the animation ImageMagick
// composes stays the same.
TEST(GifOptimizeTools, ATransparentIndexPastTheTableMerges) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("identify");
  for (const bool global : {true, false}) {
    SCOPED_TRACE(global ? "global table" : "local tables");
    TGIFImage gif;
    gif.SetWidth(4);
    gif.SetHeight(2);
    const std::vector<uint8_t> pixels = {0, 1, 2, 3, 3, 2, 1, 0};
    for (int i = 0; i < 2; ++i) {
        TGIFSubImage& frame = AddIndexedFrame(gif, 4, 2, 4, pixels, global);
        auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
        control->SetDelayTime(10);
        if (i == 0) control->SetTransparentFlag(true);
        frame.AddExtension(std::move(control));
    }
    const std::string source = FixtureDir() + "/optimize-past-table.gif";
    const std::string optimised = FixtureDir() + "/optimize-past-table-optimised.gif";
    std::vector<uint8_t> bytes = SaveGif(gif);
    SetTransparentIndices(bytes, {144});
    {
        TMemoryStream file(bytes);
        file.SaveToFile(source);
    }
    TGIFImage copy;
    copy.LoadFromFile(source);
    EXPECT_NO_THROW(copy.OptimizeFrames(ooMerge));
    EXPECT_NO_THROW(copy.SaveToFile(optimised));
    ExpectSameAnimation(ComposedTimeline(source, "past-table"), ComposedTimeline(optimised, "past-table-o"));
  }
}
