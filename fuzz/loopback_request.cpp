// The head of a request to the loopback file server, as it reads it: the
// answer is a path after the token only for a GET that names the server as
// its Host, and the path's escapes decode to no control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "platform/loopback_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    const TLoopbackRequest request =
        ParseLoopbackRequest(std::string_view(reinterpret_cast<const char*>(data), size), "t0k", "127.0.0.1:8080");
    if ((request.Status == 200) != !request.Path.empty()) std::abort();
    if (request.Status == 200 && request.Path[0] != '/') std::abort();
    std::string decoded;
    if (PercentDecoded(request.Path, decoded))
        for (char c : decoded)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    return 0;
}
