// The picture classes as the toolkit's graphics: registration by file
// extension (pictures load .gif and .png through them), clipboard copy and
// paste on the headless plugin, frames rendered dithered onto the
// 216-colour palette, and the painter thread's priority.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "pictures/gif_draw.h"
#include "pictures/picture_classes.h"
#include "pictures/png_object.h"
#include "pictures/tests/gif_test_support.h"
#include "pictures/tests/picture_clipboard_cases.h"
#include "platform/thread_priority.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/headless.h"

namespace {

// The colour comes back as 0xRRGGBB, red in the high byte, the reverse of the canvas's brush
// colours: a brush of 0x0000FF reads here as 0xFF0000.
uint32_t PixelAt(const TBitmap& bitmap, int x, int y) { return bitmap.PixelColor(bitmap.ScanLine(y), x); }

// One frame of one flat colour, index 1 transparent where the mask says.
TGIFSubImage& AddFlatFrame(TGIFImage& gif, int width, int height, TGIFColor colour, const std::vector<bool>& holes = {}) {
    // The frame stays owned here until AddImage takes it over; the reference returned at the end
    // belongs to the image, so it must not outlive it.
    auto frame = std::make_unique<TGIFSubImage>(&gif);
    frame->SetWidth(width);
    frame->SetHeight(height);
    frame->LocalTable().Add(colour);
    frame->LocalTable().Add({0, 255, 0});
    // Holes are matched row by row. A mask shorter than the frame leaves the remaining pixels at
    // index 0, the flat colour.
    for (size_t i = 0; i < frame->IndexData().size(); ++i) frame->IndexData()[i] = i < holes.size() && holes[i] ? 1 : 0;
    // Without a mask no control extension is added, so the frame is fully opaque and the green
    // entry goes unused.
    if (!holes.empty()) {
        auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
        control->SetTransparentFlag(true);
        control->SetTransparentIndex(1);
        frame->AddExtension(std::move(control));
    }
    return gif.GetSubImage(gif.AddImage(std::move(frame)));
}

}  // namespace

TEST(PictureClasses, RegisteredForExtensionsFiltersAndPictures) {
    RegisterPictureClasses();
    RegisterPictureClasses();  // a second call changes nothing
    // The upper-case name checks that the extension is matched without regard to case.
    const TGraphicFormat* gifFormat = GraphicFormatOf("anim.GIF");
    ASSERT_NE(gifFormat, nullptr);
    EXPECT_EQ(gifFormat->ClassName, "TGIFImage");
    EXPECT_EQ(gifFormat->Description, "GIF Image");
    ASSERT_NE(GraphicFormatOf("still.png"), nullptr);
    EXPECT_EQ(GraphicFormatOf("still.png")->ClassName, "TPNGObject");
    const std::string filter = GraphicFilter();
    EXPECT_NE(filter.find("GIF Image (*.gif)|*.gif"), std::string::npos) << filter;
    EXPECT_NE(filter.find("Portable Network Graphics (*.png)|*.png"), std::string::npos) << filter;
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(filter.rfind("All pictures (", 0), 0u) << filter;

    // A picture loads both kinds of file through the classes.
    const std::string dir = FixtureDir() + "/registered";
    std::filesystem::create_directories(dir);
    TGIFImage gif;
    clipboard_cases::MakeAnimation(gif);
    gif.SaveToFile(dir + "/anim.gif");
    TPNGObject png;
    clipboard_cases::MakePng(png);
    png.SaveToFile(dir + "/still.png");
    TBitmap expectedGif, expectedPng;
    gif.AssignTo(expectedGif);
    png.AssignTo(expectedPng);
    for (const auto& [name, expected] : {std::pair{"/anim.gif", &expectedGif}, std::pair{"/still.png", &expectedPng}}) {
        SCOPED_TRACE(name);
        TPicture picture;
        picture.LoadFromFile(dir + name);
        ASSERT_EQ(picture.Width(), expected->Width());
        ASSERT_EQ(picture.Height(), expected->Height());
        for (int y = 0; y < expected->Height(); ++y)
            for (int x = 0; x < expected->Width(); ++x) ASSERT_EQ(PixelAt(picture.Bitmap(), x, y), PixelAt(*expected, x, y));
    }
    // Damaged files give the classes' errors through the picture.
    std::filesystem::copy_file(dir + "/still.png", dir + "/cut.png", std::filesystem::copy_options::overwrite_existing);
    // 40 bytes keep the 8-byte signature and the 25-byte IHDR chunk, then stop 7 bytes into the
    // next chunk, so the header reads well and the failure comes after it.
    std::filesystem::resize_file(dir + "/cut.png", 40);
    TPicture picture;
    EXPECT_THROW(picture.LoadFromFile(dir + "/cut.png"), EPngError);
    // The extension picks the class, not the content: PNG bytes under a .gif name reach the GIF
    // reader, hence its exception.
    std::filesystem::copy_file(dir + "/still.png", dir + "/png-named.gif", std::filesystem::copy_options::overwrite_existing);
    EXPECT_THROW(picture.LoadFromFile(dir + "/png-named.gif"), GIFException);
    // This picture has never held an image, so both failed loads must leave it empty rather than
    // half filled.
    EXPECT_TRUE(picture.Empty());

    // Unregistered, the extensions are unknown again; registering brings
    // them back.
    UnregisterPictureClasses();
    EXPECT_EQ(GraphicFormatOf("anim.gif"), nullptr);
    EXPECT_THROW(picture.LoadFromFile(dir + "/anim.gif"), Exception);
    // Also puts the registration back for whatever runs later in the same process.
    RegisterPictureClasses();
    EXPECT_NE(GraphicFormatOf("anim.gif"), nullptr);
    EXPECT_NE(GraphicFormatOf("still.png"), nullptr);
}

TEST(PictureClasses, CopyAndPasteOnTheHeadlessPlugin) {
    ASSERT_NE(HeadlessBackend(), nullptr);
    clipboard_cases::CopyAndPasteBackEqual();
}

TEST(GifDither, FramesRenderOntoTheWebPaletteWithTheirErrorSpread) {
    TGIFImage gif;
    gif.PaintOptions = poDither | poTransparent;  // dithering without the screen test
    ASSERT_TRUE(gif.Dithering());
    // A grey between two palette levels, with a transparent square.
    std::vector<bool> holes(32 * 32);
    // The hole covers 10 to 19 both ways, 100 of the 1024 pixels, which leaves 924 for the mean
    // below.
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x) holes[static_cast<size_t>(y * 32 + x)] = true;
    TGIFSubImage& frame = AddFlatFrame(gif, 32, 32, {100, 100, 100}, holes);
    std::vector<std::pair<TGIFProgressStage, int>> progress;
    // Only the rendering stage's reports are kept, as the same callback may hear of other work.
    gif.OnProgress = [&](TGIFImage&, TGIFProgressStage stage, int percent, const std::string& message) {
        if (message == "Rendering...") progress.emplace_back(stage, percent);
    };
    const TBitmap* rendered = frame.RenderBitmap();
    ASSERT_NE(rendered, nullptr);
    // Must stop the test here: front() and back() on an empty vector are undefined.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front().first, psStarting);
    EXPECT_EQ(progress.back(), std::make_pair(psEnding, 100));
    // The callback holds a reference to the local list; unhooked, the later renderings add nothing
    // to it.
    gif.OnProgress = nullptr;
    std::vector<TPaletteEntry> palette(256);
    rendered->GetPaletteEntries(0, 256, palette.data());
    // The last cube colour, 5 x 36 + 5 x 6 + 5, is white; the levels are 51 apart.
    EXPECT_EQ(palette[215].peRed, 255);
    EXPECT_EQ(palette[43].peRed, 51);  // 1 x 36 + 1 x 6 + 1
    // Every pixel is a palette colour, the grey's mean is kept (nearest
    // colour alone would give 102 everywhere), and no error crosses the
    // transparent square.
    double sum = 0;
    int count = 0, darker = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint8_t index = rendered->ScanLine(y)[x];
            ASSERT_LT(index, 216);
            if (holes[static_cast<size_t>(y * 32 + x)]) continue;
            const TPaletteEntry& e = palette[index];
            // Equal channels carry equal errors, so a grey source may only land on the palette's
            // greys.
            ASSERT_TRUE(e.peRed == e.peGreen && e.peGreen == e.peBlue);
            sum += e.peRed;
            ++count;
            darker += e.peRed < 102;
        }
    // Mixing 51 and 102 to a mean of 100 takes 2/51 of the pixels, about 36 of 924, at the darker
    // level. The tolerance of 0.5 allows some 9 pixels either way, while a flat 102 would miss by
    // 2 and fail.
    EXPECT_NEAR(sum / count, 100.0, 0.5);
    EXPECT_GT(darker, 0);
    const std::vector<uint8_t>& mask = frame.RenderMask();
    ASSERT_EQ(mask.size(), holes.size());
    for (size_t i = 0; i < holes.size(); ++i) ASSERT_EQ(mask[i] != 0, holes[i]) << i;

    // Drawn transparent, the square keeps the canvas.
    TBitmap target = MakeBitmap(32, 32, TPixelFormat::pf24bit);
    TCanvas canvas(target);
    canvas.Brush.Color = 0x0000FF;  // red on the canvas
    canvas.FillRect(TRect{0, 0, 32, 32});
    gif.Draw(canvas, TRect{0, 0, 32, 32});
    EXPECT_EQ(PixelAt(target, 15, 15), 0xFF0000u);
    EXPECT_NE(PixelAt(target, 5, 5), 0xFF0000u);

    // Without dithering the frame keeps its own table.
    gif.PaintOptions = poTransparent;
    // The dithered bitmap has to go so that the next rendering follows the new options; the
    // pointer taken earlier is not used after this and is fetched again.
    gif.DropRendered();
    rendered = frame.RenderBitmap();
    rendered->GetPaletteEntries(0, 256, palette.data());
    // Goes through the pixel's own index. 100 is no multiple of 51, so this value cannot come from
    // the 216-colour palette.
    EXPECT_EQ(palette[rendered->ScanLine(0)[0]].peRed, 100);

    // A picture to look at: a gradient frame plain (top) and dithered.
    TGIFImage sheet;
    sheet.ReductionMethod = rdNone;
    const TBitmap gradient = GradientBitmap(96, 48);
    TGIFImage reduced;
    reduced.ReductionMethod = rdOctree;
    reduced.AddImage(gradient);
    // Two panels at three times the size, each 288 x 144, with 3 blank rows between them: 291 rows
    // in all.
    TBitmap contact = MakeBitmap(96 * 3, 48 * 6 + 3, TPixelFormat::pf24bit);
    for (int pass = 0; pass < 2; ++pass) {
        reduced.PaintOptions = static_cast<uint16_t>(pass == 0 ? poTransparent : poTransparent | poDither);
        reduced.DropRendered();
        TBitmap picture = MakeBitmap(96, 48, TPixelFormat::pf24bit);
        TCanvas on(picture);
        reduced.Draw(on, TRect{0, 0, 96, 48});
        // Dividing by 3 repeats each pixel as a 3 x 3 block. The second pass starts at row 147 and
        // ends at row 290, the sheet's last.
        for (int y = 0; y < 48 * 3; ++y)
            for (int x = 0; x < 96 * 3; ++x)
                contact.SetPixelColor(contact.ScanLine(pass * (48 * 3 + 3) + y), x, PixelAt(picture, x / 3, y / 3));
    }
    TPNGObject png;
    png.LoadFromBitmap(contact);
    png.SaveToFile(FixtureDir() + "/dithered_frame.png");
}

TEST(GifPainter, ThreadRunsAtThePainterPriority) {
    // Nice values are inherited, so the expectations for the thread start from the process's own
    // value, which need not be 0.
    const int processNice = ProcessNiceValue();
    EXPECT_EQ(NiceValueOfPriority(tpNormal, 0), 0);
    EXPECT_EQ(NiceValueOfPriority(tpIdle, 0), 19);
    EXPECT_EQ(NiceValueOfPriority(tpLowest, 15), 19) << "kept within the system's range";
    EXPECT_EQ(NiceValueOfPriority(tpTimeCritical, 0), -20);
    // A number beyond the known priorities gives the same value as the most urgent one.
    EXPECT_EQ(NiceValueOfPriority(99, 0), -20);

    // One priority on each side of tpNormal, since the system treats lowering and raising
    // differently.
    for (const int priority : {int{tpLowest}, int{tpHighest}}) {
        SCOPED_TRACE(priority);
        auto view = std::make_unique<TGIFView>(nullptr);
        TGIFImage& gif = view->Image();
        gif.SetWidth(4);
        gif.SetHeight(4);
        AddFlatFrame(gif, 4, 4, {255, 0, 0});
        AddFlatFrame(gif, 4, 4, {0, 0, 255});
        // The loop extension goes on the first frame. Four paints are awaited below from only two
        // frames, so the animation has to start over.
        gif.GetSubImage(0).AddExtension(std::make_unique<TGIFAppExtNSLoop>(&gif.GetSubImage(0)));
        gif.PlaybackSpeed = -1;
        // Set before the first paint, because the painter is fetched only after that paint and
        // must already carry this priority.
        gif.PainterPriority = priority;
        view->SetBounds(0, 0, 4, 4);
        // Called for its effect: the view needs its window before the invalidation and the message
        // round can lead to a paint.
        view->Handle();
        view->Invalidate();
        Application().ProcessMessages();
        TGIFPainter* painter = gif.DrawPainter();
        ASSERT_NE(painter, nullptr);
        ASSERT_TRUE(painter->Threaded());
        EXPECT_EQ(painter->Priority(), priority);
        // The id is 0 until the thread is running, and its nice value can only be asked for after
        // that.
        Application().RunUntil([&] { return painter->ThreadId() != 0 && painter->PaintCount() >= 4; });
        const int nice = ThreadNiceValue(painter->ThreadId());
        // Lowering needs no special right, so here the exact value is required.
        if (priority < tpNormal) {
            EXPECT_EQ(nice, NiceValueOfPriority(priority, processNice));
        } else {
            // Raising needs a right most processes lack: either granted, or
            // the thread runs on at the process's priority.
            EXPECT_TRUE(nice == NiceValueOfPriority(priority, processNice) || nice == processNice) << nice;
        }
        EXPECT_GE(painter->PaintCount(), 4) << "the animation runs whatever the system allowed";
        // Destroys the image along with the view, so gif and painter dangle from here on. Messages
        // still queued are then handled before the next round makes a new view.
        view.reset();
        Application().ProcessMessages();
    }
}
