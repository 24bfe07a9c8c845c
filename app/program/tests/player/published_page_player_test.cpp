// The published page as a visitor's browser shows it, in headless
// Chromium: from the program's loopback server ("Open in browser") it
// plays; opened from the disk it loads no player and says why.
#include <gtest/gtest.h>

#include <set>

#include "app/program/tests/publish_window_fixture.h"
#include "app/tests/capture_test_support.h"
#include "platform/player/player_test_support.h"
#include "platform/ui/dialogs.h"

namespace {

// A screenshot saved as a PNG file, for a person to look at.
void SavePicture(const TPlayerFrame& frame, const fs::path& png) {
    std::string ppm = "P6\n" + std::to_string(frame.width) + " " + std::to_string(frame.height) + "\n255\n";
    for (size_t i = 0; i < frame.rgba.size(); i += 4) ppm.append(reinterpret_cast<const char*>(&frame.rgba[i]), 3);
    const std::string out = fs::path(png).replace_extension(".ppm").string();
    std::ofstream(out, std::ios::binary) << ppm;
    CommandOutput("convert '" + out + "' '" + png.string() + "' && rm -f '" + out + "'");
}

// The colours of a frame's pixels in a rectangle.
std::set<uint32_t> Colours(const TPlayerFrame& frame, int left, int top, int width, int height) {
    std::set<uint32_t> colours;
    for (int y = top; y < top + height && y < frame.height; ++y)
        for (int x = left; x < left + width && x < frame.width; ++x) {
            const TPlayerPixel p = Pixel(frame, x, y);
            colours.insert(uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b);
        }
    return colours;
}

}  // namespace

// "Open in browser" hands the desktop an address on the program's loopback
// server (a secret token in its path), where the page the window published
// plays its movie; another path on that server gets nothing. The same page
// double-clicked (a "file:" address) loads no player and shows its note.
TEST_F(PublishWindow, ThePublishedPagePlaysFromTheProgramsServerAndSaysWhyNotFromTheDisk) {
    TW_REQUIRE_PLAYER();
    TFormMain& f = Create();
    EXPECT_FALSE(f.BtnOpenInBrowser->Enabled());
    f.EditMovieWidth->SetText(u"400");
    f.EditMovieHeight->SetText(u"300");
    chosen = (out / "page movie.swf").string();
    answer = [](TUcForm& dialog) {
        auto& d = dynamic_cast<TFormPublish&>(dialog);
        d.RdoPublishSWF->SetChecked(true);
        d.BtnOk->Click();
    };
    f.BtnPublish->Click();
    ASSERT_TRUE(fs::exists(out / "page movie.html")) << FileText(messages);
    ASSERT_TRUE(f.BtnOpenInBrowser->Enabled());

    std::vector<std::string> opened;
    SetShellOpenHandler([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    f.BtnOpenInBrowser->Click();
    SetShellOpenHandler(nullptr);
    ASSERT_EQ(opened.size(), 1u) << FileText(messages);
    const std::string url = opened[0];
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
    EXPECT_TRUE(url.ends_with("/page%20movie.html")) << url;
    const size_t token = url.find('/', 7);
    EXPECT_EQ(url.find('/', token + 1) - token - 1, 32u) << url;

    const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "program";
    fs::create_directories(pictures);
    TPlayerHarness& harness = TPlayerHarness::Shared();
    // The visit waits on the page (its player has read the movie and drawn
    // it), however long a slow machine takes.
    const TPlayerHarness::TVisit served = harness.Visit(url, 640, 480);
    SavePicture(served.shot, pictures / "published-page-served.png");
    EXPECT_EQ(served.players, 1);
    EXPECT_TRUE(served.played);
    EXPECT_EQ(served.text.find("web server"), std::string::npos) << served.text;
    // The movie draws: its stage is more than the page's plain white.
    EXPECT_GT(Colours(served.shot, 8, 8, 400, 300).size(), 1u);
    // Without the token, or with another file's name, nothing is given.
    const std::string origin = url.substr(0, token);
    for (const std::string& other : {origin + "/page%20movie.html", url.substr(0, url.rfind('/')) + "/secret.txt"}) {
        std::ofstream(out / "secret.txt") << "not published";
        const std::string status = CommandOutput(
            "python3 -c 'import sys, urllib.request, urllib.error\ntry: print(urllib.request.build_opener(urllib.request.ProxyHandler({})).open(sys.argv[1]).status)\n"
            "except urllib.error.HTTPError as e: print(e.code)' '" + other + "'");
        EXPECT_EQ(status, "404\n") << other;
    }

    std::string file = "file://" + (out / "page movie.html").string();
    file.replace(file.find(' '), 1, "%20");
    const TPlayerHarness::TVisit disk =
        harness.Visit(file, 640, 480, "This movie plays when the page comes from a web server");
    SavePicture(disk.shot, pictures / "published-page-file.png");
    EXPECT_EQ(disk.players, 0);
    EXPECT_NE(disk.text.find("This movie plays when the page comes from a web server"), std::string::npos) << disk.text;
}
