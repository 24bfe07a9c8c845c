// A GIF or AVI export shows what the preview shows. A project of shipped
// content (Bubbles at 40 under a text stage and a picture stage) is
// exported as an AVI through the capture, with whatever settings the
// capture gives the player; the same movie is then played frame by frame
// in the player as the preview sets it up. Each exported frame, as ffmpeg
// decodes it, is compared with the preview's frame of the same time: the
// AVI's one palette and its rounding aside, they are the same picture. The
// pairs, with their difference, go to a contact sheet for a person to look
// at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/flash_player.h"
#include "app/project_file.h"
#include "app/publish_image.h"
#include "app/templates.h"
#include "app/tests/app_fixture.h"
#include "app/tests/capture_test_support.h"
#include "content/tests/content_test_support.h"
#include "platform/player/player_test_support.h"

namespace {

constexpr int kWidth = 320, kHeight = 240, kRate = 15;

// The project: the blank one's options, a small stage at 15 frames a
// second, Bubbles with 40 bubbles, a text stage with a moving effect and a
// picture stage after it.
std::string SheetProject() {
    std::string text = FileBytes(ShippedProgramFolder() + "default.ini");
    const auto set = [&text](const std::string& key, const std::string& value) {
        const size_t at = text.find("\n" + key + "=");
        if (at == std::string::npos) {
            text += key + "=" + value + "\r\n";
            return;
        }
        const size_t end = text.find_first_of("\r\n", at + 1);
        text.replace(at + 1, end - at - 1, key + "=" + value);
    };
    set("I_WIDTH", std::to_string(kWidth));
    set("I_HEIGHT", std::to_string(kHeight));
    set("I_FRAMERATE", std::to_string(kRate));
    set("BGMOVIE_STR_THEME0", "Modern");
    set("BGMOVIE_STR_TEMPLATE0", "Bubbles.swf");
    set("BGMOVIE_I_PARAMS0", "1");
    set("BGMOVIE_PARAM_STR_NAME0_0", "Bg.Count");
    set("BGMOVIE_PARAM_STR_VALUE0_0", "40");
    // The blank project's other parameters of its effect go with the count.
    for (size_t at = text.find("\nBGMOVIE_PARAM_"); at != std::string::npos; at = text.find("\nBGMOVIE_PARAM_", at)) {
        const size_t end = text.find('\n', at + 1);
        const std::string line = text.substr(at + 1, end - at - 1);
        if (line.find("0_0=") != std::string::npos) {
            at = end;
            continue;
        }
        text.erase(at + 1, end == std::string::npos ? std::string::npos : end - at);
    }
    set("I_DYNAMICSTAGES", "2");
    const char* const stages[2][4] = {{"Fancy", "Wave.swf", "0", ""}, {"Motion", "Ken Burns.swf", "1", "clipart/Landscape.jpg"}};
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i);
        set("DYNAMICTEXTS_STR_THEME" + n, stages[i][0]);
        set("DYNAMICTEXTS_STR_TEMPLATE" + n, stages[i][1]);
        set("DYNAMICTEXTS_I_PARAMS" + n, "0");
        set("DYNAMICTEXTS_B_IMAGE" + n, stages[i][2]);
        set("DYNAMICTEXTS_STR_IMAGEFILE" + n, stages[i][3]);
        set("DYNAMICTEXTS_STR_FORMATEDTEXT" + n,
            i == 0 ? "<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">Capture and preview</StrText>"
                     "</Txt.StrLine></Txt.StrFormatedText>"
                   : "");
        set("DYNAMICTEXTS_F_STAGEDURATION" + n, "0.5");
        set("DYNAMICTEXTS_B_LEAVEFROMBEGIN" + n, "1");
    }
    return text;
}

// How far two pictures of the same size differ: the mean difference of
// their channels over the whole picture, and the largest difference of a
// channel's mean over a block of 8 x 8 pixels (which the AVI's palette and
// dithering hardly move, while a shape out of place or a colour gone wrong
// moves it a great deal).
struct TDifference {
    double Mean = 0;
    double Block = 0;
};

TDifference Compare(const TPlayerFrame& a, const TPlayerFrame& b) {
    TDifference d;
    const int blocks = 8;
    double sum = 0;
    for (int by = 0; by + blocks <= a.height; by += blocks)
        for (int bx = 0; bx + blocks <= a.width; bx += blocks)
            for (int c = 0; c < 3; ++c) {
                double blockA = 0, blockB = 0;
                for (int y = by; y < by + blocks; ++y)
                    for (int x = bx; x < bx + blocks; ++x) {
                        const size_t at = (size_t(y) * a.width + x) * 4 + c;
                        blockA += a.rgba[at];
                        blockB += b.rgba[at];
                        sum += std::abs(int(a.rgba[at]) - int(b.rgba[at]));
                    }
                d.Block = std::max(d.Block, std::abs(blockA - blockB) / (blocks * blocks));
            }
    d.Mean = sum / (double(a.width) * a.height * 3);
    return d;
}

// Each channel's difference, four times as strong, on black.
TPlayerFrame DifferencePicture(const TPlayerFrame& a, const TPlayerFrame& b) {
    TPlayerFrame d = a;
    for (size_t i = 0; i < d.rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c) d.rgba[i + c] = uint8_t(std::min(255, 4 * std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c]))));
        d.rgba[i + 3] = 255;
    }
    return d;
}

class CaptureSheet : public AppFixture {};

TEST_F(CaptureSheet, ExportedFramesShowWhatThePreviewShows) {
    TW_REQUIRE_PLAYER();
    TW_REQUIRE_TOOL("ffmpeg");
    TShippedProgramFolder shipped;
    TProjectState state;
    ScanTemplates(state);
    TProjectReadProblems problems;
    ReadProjectText(SheetProject(), state, &problems);
    ASSERT_EQ(problems.size(), 0u) << UcSystem::WideToUtf8(problems.empty() ? u"" : problems[0]);
    std::unique_ptr<ProjectRecord> project = GatherProject(state);

    TPublishOptions options;
    options.Kind = pkAVI;
    options.SetFrameRate(kRate);
    const std::string avi = root_ + "/sheet.avi";
    const TCaptureJob job = PrepareCapture(*project, options, UcSystem::Utf8ToWide(avi));
    TFormPublishImage form;
    const TPublishImageResult result = ExportMovieImage(form, job);
    ASSERT_EQ(result.End, TCaptureEnd::EndOfMovie);
    ASSERT_GE(result.Frames, 2 * kRate);

    // The preview: the player as the preview window sets it up, at its own
    // quality, one frame of the movie's at a time from the frame it shows
    // on loading; the capture's frame k is k frames after that one.
    const std::string frames = CommandOutput("ffmpeg -nostdin -v error -i '" + avi + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    const size_t frameBytes = size_t(kWidth) * kHeight * 3;
    ASSERT_EQ(frames.size(), frameBytes * size_t(result.Frames));

    TShockwaveFlash preview;
    preview.Width = kWidth;
    preview.Height = kHeight;
    preview.ScaleMode = smNoScale;
    preview.SetMovie(job.MoviePath);
    std::vector<TPlayerFrame> sheet;
    TDifference worst;
    double meanOfAll = 0;
    for (int k = 0; k < result.Frames; ++k) {
        preview.Advance();
        const TPlayerFrame& shown = preview.Picture();
        ASSERT_EQ(shown.width, kWidth);
        const char* rgb = frames.data() + frameBytes * size_t(k);
        TPlayerFrame exported = shown;
        for (size_t p = 0; p < size_t(kWidth) * kHeight; ++p) std::copy_n(rgb + p * 3, 3, &exported.rgba[p * 4]);
        const TDifference d = Compare(exported, shown);
        worst.Mean = std::max(worst.Mean, d.Mean);
        worst.Block = std::max(worst.Block, d.Block);
        meanOfAll += d.Mean / result.Frames;
        if (k % 6 == 3) {
            sheet.push_back(shown);
            sheet.push_back(exported);
            sheet.push_back(DifferencePicture(exported, shown));
        }
    }
    std::printf("capture beside preview over %d frames: mean difference %.2f (worst frame %.2f), worst 8x8 block %.1f\n",
                result.Frames, meanOfAll, worst.Mean, worst.Block);
    // Measured: 1.7 over all frames (6.1 in the worst, the picture stage's
    // colours in the AVI's one palette) and 10 in a block while both drew
    // with WebGL; with the capture on the player's canvas renderer 2.0, 6.3
    // and 11.7 (the two renderers' anti-aliased edges); the same capture one
    // frame late gives 6.1, 21.5 and 110.
    EXPECT_LT(meanOfAll, 3.5);
    EXPECT_LT(worst.Block, 24.0);
    EXPECT_NE(SaveContactSheet(sheet, "capture-beside-preview", 6), "");
}

}  // namespace
