// The player window's parts that need no player: the heads of requests its
// local server answers, the stand-in host's record, and a form's minimised
// state kept for a window made later.
#include <gtest/gtest.h>

#include "platform/ui/forms.h"
#include "platform/ui/player_host.h"

namespace {

// Every path carries the server's token and every request names the
// server as its Host: a request without the token, with another one, or
// for a foreign Host (another local process, a page that rebinds its own
// name to 127.0.0.1) gets nothing.
TEST(PlayerRequest, ServesOnlyThePageItsScriptsThePlayersFilesAndTheMovie) {
    const std::string host = "\r\nHost: 127.0.0.1:4000\r\n\r\n";
    struct TCase {
        std::string head;
        int status;
        TPlayerResource resource;
        const char* name;
        long movie;
    };
    const TCase cases[] = {
        {"GET /k3y/ HTTP/1.1" + host, 200, TPlayerResource::Page, "", -1},
        {"GET /k3y/index.html?v=2 HTTP/1.1\r\nhost:127.0.0.1:4000\r\nAccept: */*\r\n\r\n", 200,
         TPlayerResource::Page, "", -1},
        {"GET /k3y/qwebchannel.js HTTP/1.1" + host, 200, TPlayerResource::ChannelScript, "", -1},
        {"GET /k3y/ruffle/core.ruffle.c801.js HTTP/1.1" + host, 200, TPlayerResource::PlayerFile, "core.ruffle.c801.js", -1},
        {"GET /k3y/movie/7.swf HTTP/1.1" + host, 200, TPlayerResource::Movie, "", 7},
        // Refused: without the token or with another, outside the player's
        // folder, hidden files, other methods, malformed heads.
        {"GET /movie/7.swf HTTP/1.1" + host, 404, TPlayerResource::None, "", -1},
        {"GET / HTTP/1.1" + host, 404, TPlayerResource::None, "", -1},
        {"GET /k3y HTTP/1.1" + host, 404, TPlayerResource::None, "", -1},
        {"GET /k3yx/movie/7.swf HTTP/1.1" + host, 404, TPlayerResource::None, "", -1},
        {"GET /k3/y/movie/7.swf HTTP/1.1" + host, 404, TPlayerResource::None, "", -1},
        {"GET /k3y/ruffle/../secret HTTP/1.1" + host, 404, TPlayerResource::None, "", -1},
        {"GET /k3y/ruffle/.hidden HTTP/1.1" + host, 404, TPlayerResource::None, "", -1},
        {"GET /k3y/ruffle/a%2Fb HTTP/1.1" + host, 404, TPlayerResource::None, "", -1},
        {"GET /k3y/ruffle/ HTTP/1.1" + host, 404, TPlayerResource::None, "", -1},
        {"GET /k3y/movie/x.swf HTTP/1.1" + host, 404, TPlayerResource::None, "", -1},
        {"GET /k3y/movie/.swf HTTP/1.1" + host, 404, TPlayerResource::None, "", -1},
        {"GET /k3y/movie/4444444444444444444444.swf HTTP/1.1" + host, 404, TPlayerResource::None, "", -1},
        {"GET /k3y/etc/passwd HTTP/1.1" + host, 404, TPlayerResource::None, "", -1},
        {"POST /k3y/ HTTP/1.1" + host, 405, TPlayerResource::None, "", -1},
        // The Host: foreign, missing, repeated.
        {"GET /k3y/movie/7.swf HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403, TPlayerResource::None, "", -1},
        {"GET /k3y/movie/7.swf HTTP/1.1\r\nHost: 127.0.0.1:4001\r\n\r\n", 403, TPlayerResource::None, "", -1},
        {"GET /k3y/movie/7.swf HTTP/1.1\r\n\r\n", 403, TPlayerResource::None, "", -1},
        {"GET /k3y/movie/7.swf HTTP/1.1\r\nX-Host: 127.0.0.1:4000\r\n\r\n", 403, TPlayerResource::None, "", -1},
        {"GET /k3y/movie/7.swf HTTP/1.1\r\nHost: 127.0.0.1:4000\r\nHost: evil.example\r\n\r\n", 403,
         TPlayerResource::None, "", -1},
        {"GET / FTP/1.0" + host, 400, TPlayerResource::None, "", -1},
        {"GET  / HTTP/1.1" + host, 400, TPlayerResource::None, "", -1},
        {"GET relative HTTP/1.1" + host, 400, TPlayerResource::None, "", -1},
        {"", 400, TPlayerResource::None, "", -1},
    };
    for (const TCase& c : cases) {
        const TPlayerRequest request = ParsePlayerRequest(c.head, "k3y", "127.0.0.1:4000");
        EXPECT_EQ(request.Status, c.status) << c.head;
        EXPECT_EQ(request.Resource, c.resource) << c.head;
        EXPECT_EQ(request.Name, c.name) << c.head;
        EXPECT_EQ(request.MovieId, c.movie) << c.head;
    }
    // Without a token nothing is served.
    EXPECT_EQ(ParsePlayerRequest("GET // HTTP/1.1" + host, "", "127.0.0.1:4000").Status, 404);
}

// Only web and mail addresses reach the desktop, and only at the user's
// click; those the movie opens by itself are offered.
TEST(PlayerAddress, OpensOnlyWebAndMailAddressesTheUserAskedFor) {
    struct TCase {
        const char* url;
        TAddressAction asked, unasked;
    };
    const TCase cases[] = {
        {"https://example.com/landing.html", TAddressAction::Open, TAddressAction::Offer},
        {"HTTP://example.com", TAddressAction::Open, TAddressAction::Offer},
        {"mailto:someone@example.com", TAddressAction::Open, TAddressAction::Offer},
        {"file:///etc/passwd", TAddressAction::Refuse, TAddressAction::Refuse},
        {"javascript:alert(1)", TAddressAction::Refuse, TAddressAction::Refuse},
        {"smb://server/share", TAddressAction::Refuse, TAddressAction::Refuse},
        {"x-scheme-handler:run", TAddressAction::Refuse, TAddressAction::Refuse},
        {"http:example.com", TAddressAction::Refuse, TAddressAction::Refuse},
        {"https:///etc/passwd", TAddressAction::Refuse, TAddressAction::Refuse},
        {"https://example.com/\nx", TAddressAction::Refuse, TAddressAction::Refuse},
        {"landing.html", TAddressAction::Refuse, TAddressAction::Refuse},
        {"", TAddressAction::Refuse, TAddressAction::Refuse},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(JudgeAddress(c.url, true), c.asked) << c.url;
        EXPECT_EQ(JudgeAddress(c.url, false), c.unasked) << c.url;
    }
}

TEST(PlayerWindow, RecordsWhatTheStandInIsAskedAndMovesItWithTheWindow) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    auto* player = new TPlayerWindow(&form);
    player->SetParent(&form);
    player->SetAlign(TAlign::alClient);
    form.Handle();
    auto& host = dynamic_cast<TRecordingPlayerHost&>(player->Host());
    host.SetScaleMode(2);
    host.Load("/no/such/movie.swf");
    EXPECT_EQ(host.ReadyState(), psEmpty);
    player->RecreateWnd();
    EXPECT_EQ(host.Calls, (std::vector<std::string>{"attach", "scale 2", "load /no/such/movie.swf", "detach", "attach"}));
}

TEST(Form, KeepsItsMinimisedStateForAWindowMadeLater) {
    TForm form(nullptr);
    form.SetMinimized(true);
    EXPECT_TRUE(form.Minimized());
    form.Handle();
    EXPECT_TRUE(form.Minimized());
    form.SetMinimized(false);
    EXPECT_FALSE(form.Minimized());
}

}  // namespace
