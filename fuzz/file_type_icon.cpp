// The shared-mime-info files and icon themes of the data folders, as the
// file-type icon lookup reads them: the input, split at its first NUL byte,
// is a folder's "mime/globs2" and "mime/generic-icons"; names are matched
// against them and their icons looked up. Whatever the files say, an icon
// found lies inside the folder's icon themes.
#include <cstdlib>
#include <filesystem>

#include "fuzz/fuzz_input.h"
#include "platform/file_type_icon.h"

namespace {

const std::string& DataFolder() {
    static const std::string folder = [] {
        const std::string path = ProcessFolder("mime", "mime");
        ProcessFolder("mime", "icons/hicolor/16x16/mimetypes");
        // One icon, of the name the seeds' types give.
        WriteFileBytes(path + "/icons/hicolor/16x16/mimetypes/image-png.png", "png", 3);
        setenv("XDG_DATA_HOME", path.c_str(), 1);
        setenv("XDG_DATA_DIRS", path.c_str(), 1);
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    const std::string& folder = DataFolder();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string globs = input.substr(0, split);
    const std::string generic = split == std::string::npos ? std::string() : input.substr(split + 1);
    WriteFileBytes(folder + "/mime/globs2", globs.data(), globs.size());
    WriteFileBytes(folder + "/mime/generic-icons", generic.data(), generic.size());
    for (const char* name : {"picture.png", "Movie.SWF", "/a/b/readme", ".hidden", "x.tar.gz", ""}) {
        volatile size_t sink = MimeTypeOfFileName(name).size();
        (void)sink;
        const std::string icon = FileTypeIconPath(name, 16);
        if (icon.empty()) continue;
        const std::filesystem::path found = std::filesystem::weakly_canonical(icon);
        const std::filesystem::path themes = std::filesystem::weakly_canonical(folder + "/icons");
        const auto mismatch = std::mismatch(themes.begin(), themes.end(), found.begin(), found.end());
        if (mismatch.first != themes.end()) std::abort();
    }
    return 0;
}
