// The saving-parameters form on Qt's offscreen plugin: options change the
// picture shown as it comes back from the file, OK writes them into the
// caller's parameters, and a file saved with those parameters is what
// ImageMagick reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_palette_dialog.h"
#include "imaging/core/ie_view.h"
#include "imaging/io/ie_vidurer_io.h"
#include "controls/ucsystem.h"
#include "imaging/previews/ie_io_previews.h"
#include "platform/canvas.h"
#include "platform/testing/test_support.h"
#include "platform/ui/qt/qt_testing.h"

namespace fs = std::filesystem;

namespace {

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A photograph-like picture: smooth gradients under fine detail.
void Paint(TIEBitmap& bitmap) {
    bitmap.Allocate(160, 100, ie24RGB);
    for (int32_t y = 0; y < 100; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < 160; ++x) {
            const int detail = ((x * 7 + y * 13) % 17) * 6;
            row[3 * x] = static_cast<uint8_t>((x * 255) / 159);
            row[3 * x + 1] = static_cast<uint8_t>((y * 255 / 99 + detail) % 256);
            row[3 * x + 2] = static_cast<uint8_t>(((x + y) * 2 + ((x / 8 + y / 8) % 2) * 60) % 256);
        }
    }
}

std::vector<uint8_t> Pixels(TIEBitmap& bitmap) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        out.insert(out.end(), bitmap.GetScanline(y), bitmap.GetScanline(y) + bitmap.GetRowLen());
    return out;
}

class IOPreviews : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QtTesting::Running());
        folder = fs::path(TestScratchFolder("io-previews")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(folder);
        Paint(picture);
    }
    TfIOPreviews& Open(int32_t fileType, uint16_t pages = ppAll, bool simplified = false) {
        target.FileType = fileType;
        form = std::make_unique<TfIOPreviews>(nullptr, target);
        form->Simplified = simplified;
        EXPECT_TRUE(form->SetPreviewPages(pages));
        form->SetImage(picture);
        form->Show();
        QtTesting::ActivateWindow(*form);
        form->FormActivate();
        QtTesting::ProcessEvents(20);
        return *form;
    }
    // The picture saved with the target parameters, as the caller would.
    fs::path Save(const std::string& name) {
        TVidurErIO io;
        io.SetAttachedIEBitmap(&picture);
        io.ImageParams.Assign(target);
        const fs::path file = folder / name;
        io.SaveToFile(file.string());
        EXPECT_FALSE(io.AbortFlag) << io.LastError();
        return file;
    }
    // What the form shows, saved for a person to look at.
    void Picture(const std::string& name) {
        QtTesting::ProcessEvents(50);
        fs::create_directories(TW_ARTIFACT_DIR);
        EXPECT_TRUE(QtTesting::SaveWindowPicture(*form, std::string(TW_ARTIFACT_DIR) + "/" + name + ".png"));
    }
    std::vector<uint8_t> Result() { return Pixels(*form->ResultView().GetIEBitmap()); }

    fs::path folder;
    TIEBitmap picture;
    TIOParamsVals target;
    std::unique_ptr<TfIOPreviews> form;
};

}  // namespace

TEST_F(IOPreviews, JpegQualityChangesTheResultAndReachesTheParameters) {
    TfIOPreviews& f = Open(3);
    ASSERT_EQ(f.ActivePage(), TfIOPreviews::pgJPEG);
    f.JpegQualityEdit->SetText(u"90");
    f.ControlChanged();
    const auto fine = Result();
    const int64_t fineSize = f.CompressedSize();
    f.JpegQualityEdit->SetText(u"10");
    f.ControlChanged();
    const auto coarse = Result();
    EXPECT_EQ(fine.size(), Pixels(picture).size());
    EXPECT_NE(fine, coarse);
    EXPECT_LT(f.CompressedSize(), fineSize);
    EXPECT_EQ(f.OriginalSize(), 160 * 100 * 3);
    EXPECT_TRUE(f.ApplyButton->Enabled());
    Picture("jpeg-quality-10");

    // An edit holding no number counts as quality 50.
    f.JpegQualityEdit->SetText(u"abc");
    f.ControlChanged();
    EXPECT_EQ(f.Values().JpegQuality, 50);
    f.JpegQualityEdit->SetText(u"10");
    f.Button1Click();
    EXPECT_EQ(f.ModalResult, mrOk);
    EXPECT_EQ(target.JpegQuality, 10);
    EXPECT_EQ(target.FileType, 3);
}

TEST_F(IOPreviews, PngCompressionAndColoursReachTheFile) {
    TfIOPreviews& f = Open(8);
    ASSERT_EQ(f.ActivePage(), TfIOPreviews::pgPNG);
    f.PngCompressionCombo->SetItemIndex(0);
    f.ControlChanged();
    const int64_t stored = f.CompressedSize();
    const auto storedPixels = Result();
    f.PngCompressionCombo->SetItemIndex(9);
    f.ControlChanged();
    EXPECT_LT(f.CompressedSize(), stored);
    EXPECT_EQ(Result(), storedPixels);  // lossless either way
    EXPECT_EQ(storedPixels, Pixels(picture));
    f.PngColorsCombo->SetItemIndex(1);  // 256 colours
    f.ControlChanged();
    EXPECT_NE(Result(), storedPixels);
    f.Button1Click();
    EXPECT_EQ(target.FileType, 8);
    EXPECT_EQ(target.PngCompression, 9);
    EXPECT_EQ(target.BitsPerSample, 8);
    EXPECT_EQ(target.SamplesPerPixel, 1);
}

TEST_F(IOPreviews, ToolsPngOptionsAreWhatImageMagickReads) {
    if (!ToolInstalled("identify")) TW_SKIP_OR_FAIL() << "ImageMagick is not installed";
    TfIOPreviews& f = Open(8);
    f.PngCompressionCombo->SetItemIndex(0);
    f.ControlChanged();
    f.Button4Click();
    EXPECT_FALSE(f.ApplyButton->Enabled());
    const fs::path stored = Save("stored.png");
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(stored)), f.CompressedSize());
    f.PngCompressionCombo->SetItemIndex(9);
    f.PngColorsCombo->SetItemIndex(1);
    f.ControlChanged();
    f.Button4Click();
    const fs::path packed = Save("packed.png");
    EXPECT_LT(fs::file_size(packed), fs::file_size(stored));
    EXPECT_EQ(Shell("identify -format '%w %h %[png:IHDR.color-type-orig]' '" + stored.string() + "'"), "160 100 2");
    EXPECT_EQ(Shell("identify -format '%w %h %[png:IHDR.color-type-orig]' '" + packed.string() + "'"), "160 100 3");
}

TEST_F(IOPreviews, ToolsTiffCompressionReachesTheFile) {
    if (!ToolInstalled("identify")) TW_SKIP_OR_FAIL() << "ImageMagick is not installed";
    TfIOPreviews& f = Open(1);
    ASSERT_EQ(f.ActivePage(), TfIOPreviews::pgTIFF);
    struct Case {
        const char16_t* item;
        const char* magick;
    };
    for (const Case& c : {Case{u"UNCOMPRESSED", "None"}, Case{u"PACKBITS", "RLE"}, Case{u"ZIP", "Zip"},
                          Case{u"LZW", "LZW"}}) {
        const int index = f.TiffCompressionCombo->Items().IndexOf(c.item);
        if (index < 0) continue;  // LZW only with a compressor
        f.TiffCompressionCombo->SetItemIndex(index);
        f.ControlChanged();
        EXPECT_EQ(Result(), Pixels(picture)) << UcSystem::WideToUtf8(c.item);
        f.Button4Click();
        EXPECT_EQ(target.FileType, 1);
        const fs::path file = Save("page.tif");
        EXPECT_EQ(Shell("identify -format '%C' '" + file.string() + "'"), c.magick);
        EXPECT_EQ(static_cast<int64_t>(fs::file_size(file)), f.CompressedSize()) << c.magick;
    }
}

TEST_F(IOPreviews, ToolsGifColoursReachTheResultAndTheFile) {
    if (!ToolInstalled("identify")) TW_SKIP_OR_FAIL() << "ImageMagick is not installed";
    TfIOPreviews& f = Open(2);
    ASSERT_EQ(f.ActivePage(), TfIOPreviews::pgGIF);
    auto colours = [](TIEBitmap& bitmap) {
        std::set<uint32_t> seen;
        for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
            for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
                const TRGB c = bitmap.GetPixelRGB(x, y);
                seen.insert(c.r | (c.g << 8) | (c.b << 16));
            }
        return seen.size();
    };
    f.GifColorsCombo->SetItemIndex(7);  // 256
    f.ControlChanged();
    const auto many = Result();
    EXPECT_GT(colours(*f.ResultView().GetIEBitmap()), 16u);
    f.GifColorsCombo->SetItemIndex(1);  // 4
    f.ControlChanged();
    EXPECT_LE(colours(*f.ResultView().GetIEBitmap()), 4u);
    EXPECT_NE(Result(), many);
    // Two colours: the form's dither method decides how each pixel falls,
    // ordered dithering (0) or a threshold (1).
    f.GifColorsCombo->SetItemIndex(0);
    f.DitherMethod = 1;
    f.ControlChanged();
    const auto threshold = Result();
    EXPECT_LE(colours(*f.ResultView().GetIEBitmap()), 2u);
    f.DitherMethod = 0;
    f.ControlChanged();
    EXPECT_LE(colours(*f.ResultView().GetIEBitmap()), 2u);
    EXPECT_NE(Result(), threshold);
    f.DitherMethod = 1;
    f.GifColorsCombo->SetItemIndex(1);
    f.ControlChanged();
    // The background colour panel sets the parameter.
    f.GifBackgroundButton->SetSelectedColor(0x0000FF);  // red
    f.GifBackgroundButton->OnColorSelected(f.GifBackgroundButton, 0x0000FF);
    Picture("gif-four-colours");
    f.Button1Click();
    EXPECT_EQ(target.FileType, 2);
    EXPECT_EQ(target.BitsPerSample, 2);
    EXPECT_EQ(target.GifBackground, (TRGB{0, 0, 255}));
    const fs::path file = Save("four.gif");
    EXPECT_LE(std::stoi(Shell("identify -format '%k' '" + file.string() + "'")), 4);
}

TEST_F(IOPreviews, PageSetAndTheTargetsPage) {
    TIOParamsVals params;
    params.FileType = 6;  // an icon: no page of its own
    TfIOPreviews none(nullptr, params);
    EXPECT_FALSE(none.SetPreviewPages(ppAuto));
    params.FileType = 14;
    TfIOPreviews j2k(nullptr, params);
    EXPECT_TRUE(j2k.SetPreviewPages(ppAuto));
    EXPECT_EQ(j2k.PreviewPages(), ppAuto | ppJ2000);
    EXPECT_TRUE(j2k.SetPreviewPages(ppJPEG | ppTIFF));
    EXPECT_EQ(j2k.PreviewPages(), ppJPEG | ppTIFF);
}

TEST_F(IOPreviews, JpegTwoThousandRateInThousandths) {
    TfIOPreviews& f = Open(14);
    ASSERT_EQ(f.ActivePage(), TfIOPreviews::pgJ2000);
    f.J2000RateEdit->SetText(u"250");
    f.ControlChanged();
    EXPECT_GT(f.CompressedSize(), 0);
    f.Button1Click();
    EXPECT_DOUBLE_EQ(target.J2000Rate, 0.25);
    EXPECT_EQ(target.FileType, 14);
}

// The quality and rate edits have track bars beside them: moving one moves
// the other and builds the preview; the progress bar goes through saving
// and loading the result and is empty again when the preview stands.
TEST_F(IOPreviews, TrackBarsFollowTheirEditsAndTheProgressBarThePreview) {
    TfIOPreviews& f = Open(3);
    ASSERT_EQ(f.ActivePage(), TfIOPreviews::pgJPEG);
    EXPECT_EQ(f.JpegQualityTrackBar->Max(), 100);
    EXPECT_EQ(f.JpegQualityTrackBar->ThumbLength(), 10);
    EXPECT_EQ(f.JpegQualityTrackBar->Position(), target.JpegQuality);
    f.JpegQualityEdit->SetText(u"30");
    f.ControlChanged();
    EXPECT_EQ(f.JpegQualityTrackBar->Position(), 30);
    EXPECT_EQ(f.Values().JpegQuality, 30);

    // The user pages the bar up: one page (a tenth) further.
    const int previews = f.PreviewCount();
    QtTesting::KeyClick(*f.JpegQualityTrackBar, VK_PRIOR, u"");
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(f.JpegQualityTrackBar->Position(), 40);
    EXPECT_EQ(UcSystem::WideToUtf8(f.JpegQualityEdit->Text()), "40");
    EXPECT_EQ(f.Values().JpegQuality, 40);
    EXPECT_EQ(f.PreviewCount(), previews + 1);

    std::vector<int> progress;
    f.OnPreviewProgress = [&](TComponent*) {
        progress.push_back(f.ProgressBar->Position());
        // The form halfway through, for a person to look at.
        if (progress.back() >= 50 && progress.back() < 100 &&
            std::count_if(progress.begin(), progress.end(), [](int p) { return p >= 50 && p < 100; }) == 1)
            EXPECT_TRUE(QtTesting::SaveWindowPicture(f, std::string(TW_ARTIFACT_DIR) + "/preview-halfway.png"));
    };
    f.Button3Click();
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    auto reached = [&progress](int low, int high) {
        return std::any_of(progress.begin(), progress.end(), [=](int p) { return p > low && p < high; });
    };
    EXPECT_TRUE(reached(0, 50));       // saving: the first half
    EXPECT_TRUE(reached(50, 100));     // loading the result: the second
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(f.ProgressBar->Position(), 0);
    f.OnPreviewProgress = nullptr;
    Picture("jpeg-track-bar-and-progress");

    f.SetActivePage(TfIOPreviews::pgJ2000);
    EXPECT_EQ(f.J2000RateTrackBar->Max(), 1000);
    f.J2000RateTrackBar->SetPosition(250);
    EXPECT_EQ(UcSystem::WideToUtf8(f.J2000RateEdit->Text()), "250");
    EXPECT_DOUBLE_EQ(f.Values().J2000Rate, 0.25);
    Picture("j2000-rate-track-bar");
}

// Reducing to more than two colours diffuses each pixel's error with the
// dither method 0, as two colours are dithered: the colours stay as few,
// but areas keep their mean colour far better than the nearest colour does.
TEST_F(IOPreviews, GifColoursAboveTwoDiffuseTheErrorWithTheDitherMethod) {
    // Smooth gradients, where the nearest colour alone leaves bands.
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 160; ++x)
            picture.SetPixelTRGB(x, y, TRGB{96, static_cast<uint8_t>(y * 255 / 99), static_cast<uint8_t>(x * 255 / 159)});
    TfIOPreviews& f = Open(2);
    // Mean distance of 8 x 8 blocks from the source's.
    auto blockError = [this](TIEBitmap& shown) {
        double total = 0;
        for (int32_t by = 0; by + 8 <= 100; by += 8)
            for (int32_t bx = 0; bx + 8 <= 160; bx += 8)
                for (int c = 0; c < 3; ++c) {
                    double a = 0, b = 0;
                    for (int32_t y = by; y < by + 8; ++y)
                        for (int32_t x = bx; x < bx + 8; ++x) {
                            const TRGB p = picture.GetPixelRGB(x, y), q = shown.GetPixelRGB(x, y);
                            a += c == 0 ? p.r : c == 1 ? p.g : p.b;
                            b += c == 0 ? q.r : c == 1 ? q.g : q.b;
                        }
                    total += std::abs(a - b) / 64;
                }
        return total;
    };
    for (int item : {3, 5, 7}) {  // 16, 64 and 256 colours
        SCOPED_TRACE(item);
        f.GifColorsCombo->SetItemIndex(item);
        f.DitherMethod = 1;
        f.ControlChanged();
        const double nearest = blockError(*f.ResultView().GetIEBitmap());
        f.DitherMethod = 0;
        f.ControlChanged();
        const double diffused = blockError(*f.ResultView().GetIEBitmap());
        // At 256 colours a refined palette leaves the nearest colour within a
        // level of each block's mean already: there diffusing need only keep
        // the blocks within half a level on average (20 x 12 blocks, three
        // channels).
        const double exact = 20 * 12 * 3 * 0.5;
        EXPECT_LT(diffused, std::max(nearest * 0.6, exact)) << nearest;
        EXPECT_LE(diffused, nearest) << nearest;
        if (item == 3) Picture("gif-sixteen-colours-diffused");
    }
}

TEST_F(IOPreviews, TiffColoursAndInterpretationFollowEachOther) {
    TfIOPreviews& f = Open(1);
    f.TiffColorsCombo->SetItemIndex(1);  // 16
    f.TiffColorsCombo->OnSelect(f.TiffColorsCombo);
    EXPECT_EQ(f.TiffPhotometricCombo->ItemIndex(), 3);  // palette
    f.TiffPhotometricCombo->SetItemIndex(2);             // RGB
    f.TiffPhotometricCombo->OnSelect(f.TiffPhotometricCombo);
    EXPECT_EQ(f.TiffColorsCombo->ItemIndex(), 4);  // 16M
    f.TiffColorsCombo->SetItemIndex(0);            // B/W
    f.TiffColorsCombo->OnSelect(f.TiffColorsCombo);
    EXPECT_EQ(f.TiffPhotometricCombo->ItemIndex(), 1);
    f.ControlChanged();
    Picture("tiff-black-and-white");
    f.Button1Click();
    EXPECT_EQ(target.BitsPerSample, 1);
    EXPECT_EQ(target.SamplesPerPixel, 1);
    EXPECT_EQ(target.TiffPhotometric, 1);
}

TEST(IOPreviewsTiffCompression, ListPositionsWithAndWithoutLZW) {
    struct Case {
        int value, withLZW, withoutLZW;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{4, 4, 4}, Case{5, 5, 6}, Case{7, 6, 5}, Case{8, 7, 6},
                          Case{9, 8, 7}, Case{6, 0, 0}, Case{11, 0, 0}}) {
        EXPECT_EQ(IETiffCompressionToIndex(c.value, true), c.withLZW) << c.value;
        EXPECT_EQ(IETiffCompressionToIndex(c.value, false), c.withoutLZW) << c.value;
    }
    // A stored LZW shows as PackBits without a compressor, and is written so.
    EXPECT_EQ(IETiffIndexToCompression(IETiffCompressionToIndex(5, false), false), 8);
    EXPECT_EQ(IETiffIndexToCompression(8, false), 0);
    for (int index = 0; index <= 8; ++index)
        EXPECT_EQ(IETiffCompressionToIndex(IETiffIndexToCompression(index, true), true), index);
}

TEST_F(IOPreviews, LanguageSetsTheCaptionsFromTheMessageTable) {
    TfIOPreviews& f = Open(3);
    f.SetLanguage(msGerman);
    EXPECT_EQ(f.PreviewButton->Caption(), u"Vorschau");
    f.SetLanguage(msEnglish);
    EXPECT_EQ(f.Caption(), u"Parameters Preview");
    EXPECT_EQ(f.CancelButton->Caption(), u"&Cancel");
    EXPECT_EQ(f.PreviewButton->Caption(), u"Preview");
    f.Button3Click();  // a new preview keeps the caption
    EXPECT_EQ(f.Caption(), u"Parameters Preview");
}

TEST_F(IOPreviews, SimplifiedPagesKeepTheMainOptionsAndFaxMeansBlackAndWhite) {
    TfIOPreviews& f = Open(1, ppAll, true);
    EXPECT_FALSE(f.JpegColorSpaceCombo->Visible());
    EXPECT_FALSE(f.TiffDocumentNameEdit->Visible());
    EXPECT_TRUE(f.JpegQualityEdit->Visible());
    EXPECT_TRUE(f.TiffColorsCombo->Visible());
    f.TiffCompressionCombo->SetItemIndex(f.TiffCompressionCombo->Items().IndexOf(u"G4FAX"));
    f.TiffCompressionCombo->OnSelect(f.TiffCompressionCombo);
    EXPECT_EQ(f.TiffColorsCombo->ItemIndex(), 0);
    EXPECT_EQ(f.TiffPhotometricCombo->ItemIndex(), 1);
    Picture("tiff-simplified-g4");
    f.Button1Click();
    EXPECT_EQ(target.TiffCompression, 4);
    EXPECT_EQ(target.BitsPerSample, 1);
    EXPECT_EQ(target.SamplesPerPixel, 1);
}

// The component's entry: DoPreviews opens the form on the component's own
// picture and parameters; OK writes the choice back, Cancel changes nothing,
// and a handler of OnDoPreviews may take over.
TEST_F(IOPreviews, DoPreviewsRunsTheFormOnTheComponentsPictureAndParameters) {
    TIEBitmap gray;
    gray.Allocate(64, 40, ie8g);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 64; ++x) gray.GetScanline(y)[x] = static_cast<uint8_t>(x * 4);
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        TVidurErIO io;
        io.SetAttachedIEBitmap(&gray);
        io.ImageParams.FileType = 3;
        io.ImageParams.JpegQuality = 75;
        io.PreviewsParams = TVidurErIO::ioppDefaultLockPreview;
        // The form's texts take the component's preview font.
        io.PreviewFont.SetName("DejaVu Serif");
        io.PreviewFont.SetHeight(-17);
        TfIOPreviews* seen = nullptr;
        int64_t shownSize = 0;
        io.OnIOPreview = [&](TVidurErIO&, TComponent* component) {
            seen = dynamic_cast<TfIOPreviews*>(component);
            ASSERT_NE(seen, nullptr);
            EXPECT_FALSE(seen->ApplyButton->Visible());
            seen->OnShow = [&, accept](TComponent*) {
                TfIOPreviews& f = *seen;
                EXPECT_EQ(f.ActivePage(), TfIOPreviews::pgJPEG);
                EXPECT_EQ(f.SourceView().GetIEBitmap()->GetWidth(), 64);
                EXPECT_EQ(f.JpegColorSpaceLabel->Font.Name, "DejaVu Serif");
                EXPECT_EQ(f.JpegColorSpaceLabel->Font.Height, -17);
                if (accept) {
                    std::filesystem::create_directories(TW_ARTIFACT_DIR);
                    EXPECT_TRUE(QtTesting::SaveWindowPicture(f, std::string(TW_ARTIFACT_DIR) + "/preview-font.png"));
                }
                f.JpegQualityEdit->SetText(u"20");
                f.ControlChanged();
                shownSize = f.CompressedSize();
                if (accept) f.Button1Click();
                else f.CancelButton->Click();
            };
        };
        EXPECT_EQ(io.DoPreviews(ppAuto), accept);
        ASSERT_NE(seen, nullptr);
        EXPECT_GT(shownSize, 0);
        EXPECT_EQ(io.ImageParams.JpegQuality, accept ? 20 : 75);
        // The form works on true colour: the gray picture was widened.
        EXPECT_EQ(gray.GetPixelFormat(), ie24RGB);
    }
    TVidurErIO io;
    bool asked = false;
    io.OnDoPreviews = [&asked](TVidurErIO&, bool& handled) {
        asked = true;
        handled = true;
    };
    EXPECT_TRUE(io.DoPreviews(ppAll));
    EXPECT_TRUE(asked);
}

// The palette dialog: 32 cells a row, 16 pixels apart; the mouse selects,
// a click takes the colour.
TEST_F(IOPreviews, PaletteDialogShowsTheColoursAndTakesTheOneClicked) {
    std::vector<TRGB> colors(256);
    for (int i = 0; i < 256; ++i)
        colors[static_cast<size_t>(i)] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                              static_cast<uint8_t>((i * 37) & 255)};
    TVidurErPaletteDialog dialog(nullptr);
    dialog.SetPalette(colors.data(), 256);
    EXPECT_EQ(dialog.Caption(), "Palette");
    EXPECT_EQ(dialog.IndexAt(17, 1), 1);
    EXPECT_EQ(dialog.IndexAt(1, 17), 32);
    EXPECT_EQ(dialog.IndexAt(1, 8 * 16 + 1), -1);  // below the eighth row
    EXPECT_EQ(dialog.IndexAt(0, 5), -1);
    dialog.Show();
    QtTesting::ActivateWindow(dialog);
    dialog.SelectAtMouse(17 + 16 * 4, 1 + 16 * 2);  // row 2, column 5
    EXPECT_EQ(dialog.SelectedIndex(), 69);
    dialog.SelectAtMouse(5, 16 * 9);  // nothing there: the selection stays
    EXPECT_EQ(dialog.SelectedIndex(), 69);
    QtTesting::ProcessEvents(20);
    TBitmap shown;
    ASSERT_TRUE(QtTesting::GrabWindow(dialog, shown));
    // A cell's inside shows its colour; the selected cell has a black frame,
    // the others white ones.
    TCanvas canvas(shown);
    const TRGB& c = colors[37];
    EXPECT_EQ(canvas.GetPixel(16 * 5 + 8, 16 + 8), static_cast<TColor>(c.r | (c.g << 8) | (c.b << 16)));
    EXPECT_EQ(canvas.GetPixel(16 * 5 + 1, 16 * 2 + 1), 0x000000);
    EXPECT_EQ(canvas.GetPixel(16 * 4 + 1, 16 * 2 + 1), 0xFFFFFF);
    fs::create_directories(TW_ARTIFACT_DIR);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(dialog, std::string(TW_ARTIFACT_DIR) + "/palette-dialog.png"));
    dialog.ClickColor();
    EXPECT_EQ(dialog.ModalResult, mrOk);
    EXPECT_EQ(dialog.Color(), static_cast<TColor>(colors[69].r | (colors[69].g << 8) | (colors[69].b << 16)));
}

// The GIF page's transparent colour is one of the colours the file would
// hold, picked in the palette dialog.
TEST_F(IOPreviews, GifTransparentColourIsPickedFromTheResultsPalette) {
    TfIOPreviews& f = Open(2);
    f.GifColorsCombo->SetItemIndex(1);  // 4 colours
    f.ControlChanged();
    int shownCount = 0;
    const bool taken = f.ChooseGifTransparentColor([&shownCount](TComponent& component) {
        auto& dialog = dynamic_cast<TVidurErPaletteDialog&>(component);
        shownCount = dialog.IndexAt(16 * 3 + 1, 1) + 1;
        dialog.SelectAtMouse(16 * 2 + 4, 4);
        dialog.ClickColor();
    });
    ASSERT_TRUE(taken);
    EXPECT_EQ(shownCount, 4);  // the page's four colours, no more
    const std::vector<TRGB>& map = f.ResultIOParams().ColorMap;
    ASSERT_GE(map.size(), 3u);
    EXPECT_EQ(f.Values().GifTranspColor, map[2]);
    EXPECT_TRUE(f.ApplyButton->Enabled());
    // Cancel keeps the colour.
    EXPECT_FALSE(f.ChooseGifTransparentColor([](TComponent& component) {
        dynamic_cast<TVidurErPaletteDialog&>(component).ModalResult = mrCancel;
    }));
    EXPECT_EQ(f.Values().GifTranspColor, map[2]);
}
