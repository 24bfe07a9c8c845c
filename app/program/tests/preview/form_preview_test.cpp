// The preview window on the headless plugin, its player the stand-in that
// records each call: the window's size and place, the reload of an unchanged
// movie, the restore of a minimised window, the caption from the language
// file and the player following its panel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_utils.h"
#include "app/program/form_preview.h"
#include "app/program/languages.h"
#include "app/program/window_places.h"
#include "platform/canvas.h"
#include "platform/ui/application.h"

namespace {

class PreviewWindow : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::string(TW_FIXTURE_DIR) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                "." + std::to_string(::getpid());
        std::filesystem::create_directories(root_ + "/program/languages");
        SetProgramFolder(UcSystem::Utf8ToWide(root_ + "/program/"));
        // Settings (the window's stored place) of this test alone.
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        movie_ = root_ + "/preview.swf";
        std::ofstream(movie_, std::ios::binary) << "FWS";
        // The main window is another form: closing the preview only hides it.
        main_ = std::make_unique<TUcForm>(nullptr);
        Application().MainForm = main_.get();
        form_ = std::make_unique<TFormPreview>(nullptr);
    }
    void TearDown() override {
        form_.reset();
        main_.reset();
        SetProgramFolder(u"");
        unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(root_);
    }
    TRecordingPlayerHost& Host() { return dynamic_cast<TRecordingPlayerHost&>(form_->ShockwaveFlashExPlayer->Host()); }
    std::vector<std::string> CallsAfter(size_t from) {
        return {Host().Calls.begin() + static_cast<long>(from), Host().Calls.end()};
    }

    std::string root_, movie_;
    std::unique_ptr<TUcForm> main_;
    std::unique_ptr<TFormPreview> form_;
};

TEST_F(PreviewWindow, StartsHiddenWithItsCaptionExactFitAndNoMovie) {
    EXPECT_FALSE(form_->Visible());
    EXPECT_EQ(form_->Caption(), u"Preview Flash movie");
    EXPECT_EQ(form_->ClientWidth(), 317);
    EXPECT_EQ(form_->ClientHeight(), 255);
    EXPECT_EQ(form_->ShockwaveFlashExPlayer->ScaleMode, 2);
    EXPECT_EQ(form_->ShockwaveFlashExPlayer->Movie(), u" ");
    EXPECT_EQ(form_->ShockwaveFlashExPlayer->ReadyState(), 0);
    EXPECT_EQ(Host().Loads(), 0);
}

TEST_F(PreviewWindow, ShowsTheMovieAtItsSizeBesideTheMainWindowAndReloadsAnUnchangedOne) {
    const WideString path = UcSystem::Utf8ToWide(movie_);
    size_t before = Host().Calls.size();
    form_->ShowMovie(path, 640, 480, 0, 200, 400);
    EXPECT_TRUE(form_->Visible());
    EXPECT_TRUE(form_->Placed());
    EXPECT_EQ(form_->ClientWidth(), 640);
    EXPECT_EQ(form_->ClientHeight(), 480);
    EXPECT_EQ(form_->ShockwaveFlashExPlayer->ClientWidth(), 640);
    EXPECT_EQ(form_->ShockwaveFlashExPlayer->ClientHeight(), 480);
    // The work area is 1024 x 768 here: no room beside the main window on
    // either side, so it goes right, as far as the screen lets it, below
    // the main window's title bar.
    EXPECT_EQ(form_->Left(), 1024 - form_->Width());
    EXPECT_EQ(form_->Top(), 200 + kTitleBand);
    EXPECT_EQ(form_->ShockwaveFlashExPlayer->ReadyState(), 4);
    std::vector<std::string> calls = CallsAfter(before);
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
              (std::vector<std::string>{"unload", "scale 2", "still 0", "load " + movie_}));

    // The same movie again: unloaded, then loaded anew. A window the user
    // moved keeps its place. This time the movie stands still after its
    // second frame: the player is told so with the load.
    form_->SetBounds(5, 6, form_->Width(), form_->Height());
    before = Host().Calls.size();
    form_->ShowMovie(path, 640, 480, 100, 200, 792, 2);
    EXPECT_EQ(CallsAfter(before), (std::vector<std::string>{"unload", "scale 2", "still 2", "load " + movie_}));
    EXPECT_EQ(Host().Loads(), 2);
    EXPECT_EQ(form_->Left(), 5);
    EXPECT_EQ(form_->Top(), 6);

    // Closed by the user: the next preview places it beside the main window
    // again, to its right where there is room.
    form_->Close();
    EXPECT_FALSE(form_->Visible());
    form_->ShowMovie(path, 200, 100, 0, 300, 792);
    EXPECT_TRUE(form_->Visible());
    EXPECT_EQ(form_->Left(), 0 + 792 + 8);
    EXPECT_EQ(form_->Top(), 300);
    EXPECT_EQ(form_->ClientWidth(), 200);
    EXPECT_EQ(form_->ClientHeight(), 100);
}

// A movie larger than the screen, up to the largest the size fields allow,
// is shown scaled down, its shape kept, in a window that fits the work area
// (1024 x 768 here) with room for its notes and address bar; the player
// draws at the window's size, not the movie's. The window stays where the
// user put it, and a movie that fits is shown at its own size again.
TEST_F(PreviewWindow, AMovieLargerThanTheScreenIsShownScaledToFitIt) {
    const WideString path = UcSystem::Utf8ToWide(movie_);
    form_->ShowMovie(path, 320, 240, 0, 100, 400);
    form_->SetBounds(30, 20, form_->Width(), form_->Height());
    const TRect area = Application().Backend().WorkArea();
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{10000, 10000}, {5000, 400}, {400, 5000}, {1920, 1080}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        form_->ShowMovie(path, width, height, 0, 100, 400);
        EXPECT_LE(form_->Width(), area.Right - area.Left);
        EXPECT_LE(form_->Height() + 60 + 8 + 18 * 12, area.Bottom - area.Top);
        EXPECT_LT(form_->ClientWidth(), width);
        EXPECT_NEAR(double(form_->ClientWidth()) / form_->ClientHeight(), double(width) / height,
                    double(width) / height * 0.02 + 0.02);
        EXPECT_EQ(form_->ShockwaveFlashExPlayer->ClientWidth(), form_->ClientWidth());
        EXPECT_EQ(form_->ShockwaveFlashExPlayer->ClientHeight(), form_->ClientHeight());
        EXPECT_EQ(form_->Place().X, 30);
        EXPECT_EQ(form_->Place().Y, 20);
    }
    form_->ShowMovie(path, 640, 480, 0, 100, 400);
    EXPECT_EQ(form_->ClientWidth(), 640);
    EXPECT_EQ(form_->ClientHeight(), 480);
    EXPECT_EQ(FitPreview(10000, 10000, 1000, 500), (TPoint{500, 500}));
    EXPECT_EQ(FitPreview(300, 200, 1000, 500), (TPoint{300, 200}));
    EXPECT_EQ(FitPreview(10000, 1, 100, 100), (TPoint{100, 1}));
}

TEST_F(PreviewWindow, ItOpensBesideTheMainWindowNotOverItAndNeverOffTheScreen) {
    // A main window at the top right: no room to its right on the 1024 x
    // 768 work area, so the preview goes to its left.
    form_->ShowMovie(UcSystem::Utf8ToWide(movie_), 400, 300, 500, 0, 792);
    EXPECT_EQ(form_->Top(), 0);
    EXPECT_EQ(form_->Left() + form_->Width(), 500 - 8);
    EXPECT_EQ(form_->ClientWidth(), 400);
    // Beside a main window near the bottom: moved up onto the screen.
    form_->Close();
    form_->PlaceBeside(10, 700, 300);
    EXPECT_EQ(form_->Left(), 318);
    EXPECT_EQ(form_->Top() + form_->Height(), 768);
}

TEST_F(PreviewWindow, TheFirstPreviewTakesThePlaceOfTheLastRunWhileThatIsOnTheScreen) {
    SetWindowPlace("Preview", 30, 40);
    form_->ShowMovie(UcSystem::Utf8ToWide(movie_), 320, 240, 0, 100, 792);
    EXPECT_EQ(form_->Left(), 30);
    EXPECT_EQ(form_->Top(), 40);
    // A place on a screen that is gone: beside the main window (over it,
    // below its title bar, with no room beside it).
    SetWindowPlace("Preview", 3000, 40);
    auto again = std::make_unique<TFormPreview>(nullptr);
    again->ShowMovie(UcSystem::Utf8ToWide(movie_), 320, 240, 0, 100, 792);
    EXPECT_EQ(again->Left(), 1024 - again->Width());
    EXPECT_EQ(again->Top(), 100 + kTitleBand);
}

TEST_F(PreviewWindow, AMinimisedWindowIsRestoredByTheNextPreview) {
    const WideString path = UcSystem::Utf8ToWide(movie_);
    form_->ShowMovie(path, 320, 240, 0, 100, 792);
    form_->SetMinimized(true);
    EXPECT_TRUE(form_->Minimized());
    form_->ShowMovie(path, 320, 240, 0, 100, 792);
    EXPECT_FALSE(form_->Minimized());
    EXPECT_TRUE(form_->Visible());
}

TEST_F(PreviewWindow, AMovieThatCannotBeReadLeavesThePlayerEmptyWithAnError) {
    std::string error;
    form_->ShockwaveFlashExPlayer->Host().OnError = [&](const std::string& message) { error = message; };
    form_->ShowMovie(UcSystem::Utf8ToWide(root_ + "/missing.swf"), 320, 240, 0, 100, 792);
    EXPECT_EQ(form_->ShockwaveFlashExPlayer->ReadyState(), 0);
    EXPECT_NE(error.find("missing.swf"), std::string::npos) << error;
}

TEST_F(PreviewWindow, ResizingByHandRebuildsThePlayersWindowAndKeepsTheMovie) {
    form_->ShowMovie(UcSystem::Utf8ToWide(movie_), 320, 240, 0, 100, 792);
    const size_t before = Host().Calls.size();
    form_->SetClientSize(500, 240);
    EXPECT_EQ(form_->ShockwaveFlashExPlayer->ClientWidth(), 500);
    EXPECT_EQ(CallsAfter(before), (std::vector<std::string>{"attach"}));
    EXPECT_EQ(form_->ShockwaveFlashExPlayer->ReadyState(), 4);
    EXPECT_EQ(Host().Loads(), 1);
}

// An address the movie opens by itself is shown below the movie, which
// keeps its size, and opens only at the bar's button; the next preview
// takes the bar away. Only web and mail addresses are ever opened.
TEST_F(PreviewWindow, ShowsAnAddressTheMovieOpensByItselfAndOpensItOnlyAtTheUsersClick) {
    form_->ShowMovie(UcSystem::Utf8ToWide(movie_), 480, 240, 0, 100, 792);
    std::vector<std::string> opened;
    Host().OnOpenURL = [&](const std::string& url) { opened.push_back(url); };
    ASSERT_TRUE(Host().OnOfferURL);
    Host().OnOfferURL("https://example.com/landing.html");
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(form_->PanelAddress->Visible());
    EXPECT_EQ(form_->OfferedAddress(), "https://example.com/landing.html");
    EXPECT_EQ(form_->LabelAddress->Caption(), u"The movie asks to open this address:");
    EXPECT_EQ(form_->LabelURL->Caption(), u"https://example.com/landing.html");  // it fits
    EXPECT_EQ(form_->BtnOpenAddress->Caption(), u"Open address");
    // The label is painted on the bar: dark text on the light face.
    {
        TPagePanel& bar = *form_->PanelAddress;
        TBitmap picture;
        picture.SetPixelFormat(TPixelFormat::pf32bit);
        picture.SetSize(bar.ClientWidth(), bar.ClientHeight());
        TCanvas canvas(picture);
        bar.PaintTo(canvas, 0, 0);
        const TRect label = form_->LabelAddress->BoundsRect();
        int light = 0, dark = 0;
        for (int y = label.Top; y < label.Bottom; ++y)
            for (int x = label.Left; x < label.Right; ++x) {
                const uint32_t c = picture.PixelColor(picture.ScanLine(y), x);
                const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
                light += r > 200 && g > 200 && b > 200;
                dark += r < 90 && g < 90 && b < 90;
            }
        const int all = (label.Right - label.Left) * (label.Bottom - label.Top);
        EXPECT_GT(light, all / 2);
        EXPECT_GT(dark, 100);
    }
    EXPECT_EQ(form_->ShockwaveFlashExPlayer->ClientWidth(), 480);
    EXPECT_EQ(form_->ShockwaveFlashExPlayer->ClientHeight(), 240);
    form_->BtnOpenAddress->Click();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/landing.html"}));
    EXPECT_FALSE(form_->PanelAddress->Visible());
    EXPECT_EQ(form_->ClientHeight(), 240);

    // An address too long for the window keeps its start and end, and
    // its "&" shows as it is.
    const std::string longer = "https://example.com/" + std::string(200, 'x') + "?a=1&b=2";
    Host().OnOfferURL(longer);
    const WideString shown = form_->LabelURL->Caption();
    EXPECT_EQ(shown.substr(0, 16), u"https://example.");
    EXPECT_EQ(shown.substr(shown.size() - 8), u"?a=1&b=2");
    EXPECT_NE(shown.find(u"\u2026"), WideString::npos);
    EXPECT_LE(form_->LabelURL->Width(), form_->BtnOpenAddress->Left() - 8);
    form_->BtnOpenAddress->Click();
    EXPECT_EQ(opened.back(), longer);

    Host().OnOfferURL("mailto:someone@example.com");
    EXPECT_TRUE(form_->PanelAddress->Visible());
    form_->ShowMovie(UcSystem::Utf8ToWide(movie_), 480, 240, 0, 100, 792);
    EXPECT_FALSE(form_->PanelAddress->Visible());
    EXPECT_EQ(form_->ClientHeight(), 240);
    EXPECT_EQ(opened.size(), 2u);

    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "smb://server/share"}) {
        EXPECT_FALSE(Host().OpenAddress(refused)) << refused;
    }
    EXPECT_TRUE(Host().OpenAddress("mailto:someone@example.com"));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/landing.html", longer, "mailto:someone@example.com"}));
}

TEST_F(PreviewWindow, IsReCaptionedWhenTheLanguageChanges) {
    const std::string german = root_ + "/program/languages/Deutsch.ini";
    std::ofstream(german, std::ios::binary) << "[INTERFACE]\r\nPreview Flash movie=Flash-Film ansehen\r\n";
    ApplyLanguage(UcSystem::Utf8ToWide(german));
    EXPECT_EQ(form_->Caption(), u"Flash-Film ansehen");
    // A language without the key keeps the English text.
    const std::string other = root_ + "/program/languages/Other.ini";
    std::ofstream(other, std::ios::binary) << "[INTERFACE]\r\nExit=Sortie\r\n";
    ApplyLanguage(UcSystem::Utf8ToWide(other));
    EXPECT_EQ(form_->Caption(), u"Preview Flash movie");
    ResetLanguage();
}

}  // namespace
