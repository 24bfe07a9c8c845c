// The player window's parts that need no player: the heads of requests its
// local server answers, the stand-in host's record, and a form's minimised
// state kept for a window made later.
#include <gtest/gtest.h>

#include "platform/ui/forms.h"
#include "platform/ui/player_host.h"

namespace {

TEST(PlayerRequest, ServesOnlyThePageItsScriptsThePlayersFilesAndTheMovie) {
    struct TCase {
        const char* head;
        int status;
        TPlayerResource resource;
        const char* name;
        long movie;
    };
    const TCase cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", 200, TPlayerResource::Page, "", -1},
        {"GET /index.html?v=2 HTTP/1.1\r\n\r\n", 200, TPlayerResource::Page, "", -1},
        {"GET /qwebchannel.js HTTP/1.1\r\n\r\n", 200, TPlayerResource::ChannelScript, "", -1},
        {"GET /ruffle/core.ruffle.c801.js HTTP/1.1\r\n\r\n", 200, TPlayerResource::PlayerFile, "core.ruffle.c801.js", -1},
        {"GET /movie/7.swf HTTP/1.1\r\n\r\n", 200, TPlayerResource::Movie, "", 7},
        // Refused: outside the player's folder, hidden files, other methods,
        // malformed heads.
        {"GET /ruffle/../secret HTTP/1.1\r\n\r\n", 404, TPlayerResource::None, "", -1},
        {"GET /ruffle/.hidden HTTP/1.1\r\n\r\n", 404, TPlayerResource::None, "", -1},
        {"GET /ruffle/a%2Fb HTTP/1.1\r\n\r\n", 404, TPlayerResource::None, "", -1},
        {"GET /ruffle/ HTTP/1.1\r\n\r\n", 404, TPlayerResource::None, "", -1},
        {"GET /movie/x.swf HTTP/1.1\r\n\r\n", 404, TPlayerResource::None, "", -1},
        {"GET /movie/.swf HTTP/1.1\r\n\r\n", 404, TPlayerResource::None, "", -1},
        {"GET /movie/4444444444444444444444.swf HTTP/1.1\r\n\r\n", 404, TPlayerResource::None, "", -1},
        {"GET /etc/passwd HTTP/1.1\r\n\r\n", 404, TPlayerResource::None, "", -1},
        {"POST / HTTP/1.1\r\n\r\n", 405, TPlayerResource::None, "", -1},
        {"GET / FTP/1.0\r\n\r\n", 400, TPlayerResource::None, "", -1},
        {"GET  / HTTP/1.1\r\n\r\n", 400, TPlayerResource::None, "", -1},
        {"GET relative HTTP/1.1\r\n\r\n", 400, TPlayerResource::None, "", -1},
        {"", 400, TPlayerResource::None, "", -1},
    };
    for (const TCase& c : cases) {
        const TPlayerRequest request = ParsePlayerRequest(c.head);
        EXPECT_EQ(request.Status, c.status) << c.head;
        EXPECT_EQ(request.Resource, c.resource) << c.head;
        EXPECT_EQ(request.Name, c.name) << c.head;
        EXPECT_EQ(request.MovieId, c.movie) << c.head;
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
