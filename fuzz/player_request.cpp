// The head of a request to the live player's local server, as it reads it:
// whatever comes, the answer names at most one plain file of the player's
// folder (no slash, no leading dot) or a movie by number, and only to a
// request that names the server as its Host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "platform/ui/player_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    const TPlayerRequest request =
        ParsePlayerRequest(std::string_view(reinterpret_cast<const char*>(data), size), "t0k", "127.0.0.1:8080");
    if ((request.Status == 200) != (request.Resource != TPlayerResource::None)) std::abort();
    if (request.Resource == TPlayerResource::PlayerFile &&
        (request.Name.empty() || request.Name[0] == '.' || request.Name.find('/') != std::string::npos))
        std::abort();
    if (request.Resource == TPlayerResource::Movie && request.MovieId < 0) std::abort();
    return 0;
}
