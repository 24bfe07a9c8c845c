// The live preview on Qt's offscreen plugin: a project with a kit stage is
// composed into "preview.swf" and plays in the preview window's web view.
// Its trace lines arrive in C++, its picture changes while it plays, the
// window's client area is the movie's size, and a second preview of the
// unchanged project loads the movie again in the same page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/composer.h"
#include "app/program/form_preview.h"
#include "app/tests/app_fixture.h"
#include "app/tests/kit/template_kit.h"
#include "platform/ui/application.h"
#include "platform/ui/qt/qt_testing.h"

namespace {

// Traces when it enters, then moves a red square across the movie and
// traces every twelfth frame; at its third frame it sends an FSCommand and
// opens an address. It never ends its stage.
const std::string kMovingStage = R"(
var n = 0;
trace("enter " + _root._currentframe);
this.onEnterFrame = function() {
  n++;
  this._x = (n * 9) % 200;
  if (n % 12 == 0) trace("tick " + n);
  if (n == 3) {
    fscommand("preview", "entered");
    getURL("https://example.invalid/landing.html", "_blank");
  }
};
)";

class LivePreview : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (!QtTesting::Running()) GTEST_SKIP() << "the Qt plugin is not running";
        std::filesystem::create_directories(programFolder_ + "text/kit");
        TKitTemplate kit;
        kit.Script = kMovingStage;
        kit.FillColor = 0xFF0000;
        WriteKitTemplate(programFolder_ + "text/kit/stage.swf", kit);
        project_.Width = 320;
        project_.Height = 200;
        project_.FrameRate = 12;
        project_.BgKind = bkSolid;
        project_.SolidColor = RGBColor(255, 255, 255);
        style_.Name = u"default";
        project_.FontStyles = {&style_};
        project_.FontXml = BuildFontXml(project_.FontStyles);
        stage_.Effect = std::make_unique<EffectRecord>();
        stage_.Effect->ThemeName = u"kit";
        stage_.Effect->TemplateName = u"stage.swf";
        stage_.FormattedText = u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">Live</StrText>"
                               u"</Txt.StrLine></Txt.StrFormatedText>";
        project_.Stages = {&stage_};
        std::filesystem::create_directories(UcSystem::WideToUtf8(GetProgramDataFolder()));
        path_ = GetProgramDataFolder() + u"preview.swf";
    }

    // What ActionPreviewExecute does: compose, then show.
    void Preview(TFormPreview& form) {
        ComposeMovie(project_, path_, {});
        form.ShowMovie(path_, project_.Width, project_.Height, 100, 300, 792);
    }

    ProjectRecord project_;
    FontStyleRecord style_;
    StageRecord stage_;
    WideString path_;
};

int Count(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

int DifferentPixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
    int differ = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            differ += a.PixelColor(a.ScanLine(y), x) != b.PixelColor(b.ScanLine(y), x);
    return differ;
}

// The program's main window and the preview window beside it; the player's
// trace lines and errors are kept.
struct TMainWindow : TUcForm {
    TMainWindow() : TUcForm(nullptr) { Application().MainForm = this; }
};
struct TPreviewWindows {
    TMainWindow main;
    TFormPreview form{nullptr};
    TPlayerHost& host = form.ShockwaveFlashExPlayer->Host();
    std::vector<std::string> trace, errors;
    TPreviewWindows() {
        host.OnTrace = [this](const std::string& line) { trace.push_back(line); };
        host.OnError = [this](const std::string& message) { errors.push_back(message); };
    }
};

TEST_F(LivePreview, PlaysTheComposedMovieTracesToCppAndReloadsInTheKeptPage) {
    TPreviewWindows windows;
    TFormPreview& form = windows.form;
    TPlayerHost& host = windows.host;
    std::vector<std::string>& trace = windows.trace;
    std::vector<std::string>& errors = windows.errors;
    std::vector<std::string> commands, addresses;
    host.OnFSCommand = [&](const std::string& command, const std::string& args) { commands.push_back(command + " " + args); };
    host.OnOpenURL = [&](const std::string& url) { addresses.push_back(url); };

    Preview(form);
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return host.ReadyState() == 4 || !errors.empty(); }, 90'000))
        << "the movie did not load";
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(host.Movie().Width, 320);
    EXPECT_EQ(host.Movie().Height, 200);
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return Count(trace, "tick ") >= 1; }, 20'000)) << "no trace arrived";
    EXPECT_EQ(Count(trace, "enter "), 1);
    // FSCommand reaches C++. The address the movie opens by itself (no
    // click of the user's) is not opened: the window shows it in a bar
    // below the movie, and only the bar's button opens it.
    EXPECT_EQ(commands, (std::vector<std::string>{"preview entered"}));
    const std::string landing = "https://example.invalid/landing.html";
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return !form.OfferedAddress().empty(); }, 5'000))
        << "the address was not shown";
    EXPECT_EQ(form.OfferedAddress(), landing);
    EXPECT_TRUE(addresses.empty());
    EXPECT_TRUE(QtTesting::WindowVisible(*form.PanelAddress));
    std::filesystem::create_directories(TW_ARTIFACT_DIR);
    QtTesting::ProcessEvents(200);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(form, std::string(TW_ARTIFACT_DIR) + "/live-preview-address.png"));
    form.BtnOpenAddress->Click();
    EXPECT_EQ(addresses, (std::vector<std::string>{landing}));
    EXPECT_FALSE(form.PanelAddress->Visible());

    // The client area is the movie's size, on the screen too.
    EXPECT_EQ(form.ClientWidth(), 320);
    EXPECT_EQ(form.ClientHeight(), 200);
    const TRect player = QtTesting::ScreenGeometry(*form.ShockwaveFlashExPlayer);
    EXPECT_EQ(player.Right - player.Left, 320);
    EXPECT_EQ(player.Bottom - player.Top, 200);

    // A later picture than the first: the square moved (waited on, not on
    // a time, however slowly the machine plays).
    TBitmap first, second;
    ASSERT_TRUE(host.Grab(first));
    EXPECT_EQ(first.Width(), 320);
    EXPECT_EQ(first.Height(), 200);
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return host.Grab(second) && DifferentPixels(first, second) > 100; }, 30'000))
        << "the square did not move";
    EXPECT_FALSE(host.Resting());
    EXPECT_TRUE(QtTesting::SaveWindowPicture(form, std::string(TW_ARTIFACT_DIR) + "/live-preview.png"));

    // Hidden or minimised, the player pauses (nobody sees it: it costs
    // nothing) and goes on where it was when the window shows again.
    for (const char* how : {"hidden", "minimised"}) {
        SCOPED_TRACE(how);
        if (how[0] == 'h') form.Hide();
        else form.SetMinimized(true);
        QtTesting::ProcessEvents(500);
        const int paused = Count(trace, "tick ");
        QtTesting::ProcessEvents(3000);
        EXPECT_EQ(Count(trace, "tick "), paused);
        if (how[0] == 'h') form.Show();
        else form.SetMinimized(false);
        ASSERT_TRUE(QtTesting::WaitUntil([&] { return Count(trace, "tick ") > paused; }, 10'000)) << "it did not go on";
        EXPECT_EQ(Count(trace, "enter "), 1);
    }
    // Shown again and at once minimised (the web engine makes a page whose
    // view shows active by itself): it rests all the same.
    form.Hide();
    QtTesting::ProcessEvents(500);
    form.Show();
    form.SetMinimized(true);
    QtTesting::ProcessEvents(500);
    const int resting = Count(trace, "tick ");
    QtTesting::ProcessEvents(3000);
    EXPECT_EQ(Count(trace, "tick "), resting);
    form.SetMinimized(false);
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return Count(trace, "tick ") > resting; }, 10'000)) << "it did not go on";

    // A second preview without a change loads the movie anew: it enters
    // again from its first frame.
    const long loads = host.Loads();
    Preview(form);
    EXPECT_EQ(host.Loads(), loads + 1);
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return Count(trace, "enter ") == 2; }, 30'000))
        << "the second preview did not play the movie again";
    EXPECT_EQ(host.ReadyState(), 4);
    EXPECT_TRUE(errors.empty());

    // Twice as wide by hand: the player fills the new client area and the
    // movie goes on, stretched across.
    form.SetClientSize(640, 200);
    // The 200-pixel square is 400 wide now: wherever it is, more than 200
    // of its pixels show in a row through it, once the player has drawn at
    // the new size.
    TBitmap wide;
    const auto stretched = [&] {
        if (!host.Grab(wide) || wide.Width() != 640 || wide.Height() != 200) return false;
        int red = 0;
        for (int x = 0; x < wide.Width(); ++x) red += wide.PixelColor(wide.ScanLine(50), x) == 0xFF0000;
        return red > 200;
    };
    EXPECT_TRUE(QtTesting::WaitUntil(stretched, 30'000)) << "the movie was not stretched across";
    EXPECT_EQ(host.Loads(), loads + 1);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(form, std::string(TW_ARTIFACT_DIR) + "/live-preview-wide.png"));

    // A movie that is not there: an error, no movie, and the window says why.
    form.ShockwaveFlashExPlayer->SetMovie(u"/no/such/preview.swf");
    EXPECT_EQ(host.ReadyState(), 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("/no/such/preview.swf"), std::string::npos) << errors[0];
    QtTesting::ProcessEvents(500);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(form, std::string(TW_ARTIFACT_DIR) + "/live-preview-error.png"));
}

// A movie that stands still once drawn: the player rests showing its
// picture, which follows the window's size and survives the window being
// hidden; a moving movie loaded after it plays and never rests, and a still
// one after that rests again.
TEST_F(LivePreview, AStillMovieRestsShowingItsPictureAndAMovingOneNeverRests) {
    TPreviewWindows w;
    project_.Stages.clear();
    project_.SolidColor = RGBColor(0x33, 0x66, 0x99);
    project_.BorderOn = true;
    project_.BorderSize = 4;
    project_.BorderColor = RGBColor(255, 0, 0);
    auto show = [&] {
        ComposeMovie(project_, path_, {});
        w.form.ShowMovie(path_, project_.Width, project_.Height, 100, 300, 792, ComposedMovieStillAfter(project_));
        ASSERT_TRUE(QtTesting::WaitUntil([&] { return w.host.ReadyState() == 4 || !w.errors.empty(); }, 90'000))
            << "the movie did not load";
        ASSERT_TRUE(w.errors.empty()) << w.errors.front();
    };
    // The movie's picture at the client area's size: the colour inside, the
    // border at the left and right edges.
    auto showsThePicture = [&](int width) {
        TBitmap picture;
        if (!w.host.Grab(picture) || picture.Width() != width) return false;
        const uint8_t* row = picture.ScanLine(100);
        return picture.PixelColor(row, width / 2) == 0x336699 && picture.PixelColor(row, 1) == 0xFF0000 &&
               picture.PixelColor(row, width - 2) == 0xFF0000;
    };
    std::filesystem::create_directories(TW_ARTIFACT_DIR);

    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return w.host.Resting(); }, 20'000)) << "the player did not rest";
    EXPECT_TRUE(showsThePicture(320));
    EXPECT_TRUE(QtTesting::SaveWindowPicture(w.form, std::string(TW_ARTIFACT_DIR) + "/live-preview-still.png"));

    // The player wakes to draw at the new size, and when the window shows
    // again, then rests again.
    w.form.SetClientSize(640, 200);
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return !w.host.Resting(); }, 10'000)) << "it did not wake";
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return showsThePicture(640) && w.host.Resting(); }, 20'000))
        << "the picture did not follow the window's size";
    w.form.Hide();
    QtTesting::ProcessEvents(500);
    w.form.Show();
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return !w.host.Resting(); }, 10'000)) << "it did not wake";
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return showsThePicture(640) && w.host.Resting(); }, 20'000))
        << "the picture did not show again";
    EXPECT_TRUE(QtTesting::SaveWindowPicture(w.form, std::string(TW_ARTIFACT_DIR) + "/live-preview-still-wide.png"));

    project_.Stages = {&stage_};
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return Count(w.trace, "tick ") >= 1; }, 20'000)) << "it did not play";
    const int ticks = Count(w.trace, "tick ");
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return Count(w.trace, "tick ") > ticks; }, 20'000)) << "it stopped playing";
    EXPECT_FALSE(w.host.Resting());

    project_.Stages.clear();
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return w.host.Resting(); }, 20'000)) << "the player did not rest again";
    EXPECT_TRUE(showsThePicture(320));
}

}  // namespace
