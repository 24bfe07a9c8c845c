// The user's folder names (~/.config/user-dirs.dirs) as the documents folder
// is looked up in them: whatever the lines say, the folder found is an
// absolute path or none.
#include <cstdlib>
#include <sstream>

#include "fuzz/fuzz_input.h"
#include "platform/xdg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    std::istringstream dirs(std::string(reinterpret_cast<const char*>(data), size));
    const std::string found = XdgDocumentsDirIn(dirs, "/tmp");
    if (!found.empty() && found.front() != '/') std::abort();
    return 0;
}
