#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/plugin.h"
#include "platform/testing/test_support.h"

namespace {

// $TW_PLUGIN_DIR for the life of the object.
class TPluginFolder {
public:
    explicit TPluginFolder(const std::string& folder) {
        if (const char* was = std::getenv("TW_PLUGIN_DIR")) was_ = was, had_ = true;
        setenv("TW_PLUGIN_DIR", folder.c_str(), 1);
    }
    ~TPluginFolder() {
        if (had_) setenv("TW_PLUGIN_DIR", was_.c_str(), 1);
        else unsetenv("TW_PLUGIN_DIR");
    }

private:
    std::string was_;
    bool had_ = false;
};

std::string LoadFailure(const std::string& library, const std::string& what) {
    try {
        PluginEntry(library, what);
    } catch (const Exception& error) {
        return error.what();
    }
    return "(loaded)";
}

}  // namespace

// A layer whose plug-in cannot be loaded says which layer and which file;
// nothing is kept of the failure, and nothing counts as loaded.
TEST(Plugin, OneThatCannotBeLoadedNamesTheLayerAndTheFile) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("tw-plugins-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "libtw_broken.so") << "not a shared library";
    {
        const TPluginFolder use(folder.string());
        EXPECT_EQ(PluginPath("tw_missing"), (folder / "libtw_missing.so").string());
        const std::string missing = LoadFailure("tw_missing", "Video (FFmpeg)");
        EXPECT_NE(missing.find("Video (FFmpeg) cannot be used"), std::string::npos) << missing;
        EXPECT_NE(missing.find((folder / "libtw_missing.so").string()), std::string::npos) << missing;
        const std::string broken = LoadFailure("tw_broken", "Camera RAW reading (LibRaw)");
        EXPECT_NE(broken.find((folder / "libtw_broken.so").string()), std::string::npos) << broken;
        EXPECT_EQ(LoadedPluginEntry("tw_missing"), nullptr);
        EXPECT_EQ(LoadedPluginEntry("tw_broken"), nullptr);
    }
    fs::remove_all(folder);
}

// A library of the system loaded with its first function: the function is
// the library's own (the same the program would bind to); a library or a
// function that is not there says which work cannot be done and why.
TEST(Plugin, ASystemLibraryIsLoadedWithItsFirstFunctionAndSaysWhatIsMissing) {
    auto* version = SystemLibraryCall<decltype(zlibVersion)>("libz.so.1", "zlibVersion", "Compression");
    EXPECT_EQ(version, &zlibVersion);
    EXPECT_STREQ(version(), ZLIB_VERSION);
    EXPECT_EQ(SystemLibraryFunction("libz.so.1", "zlibVersion", "Compression"), reinterpret_cast<void*>(version));
    const auto failure = [](const char* library, const char* function) -> std::string {
        try {
            SystemLibraryFunction(library, function, "Colour profiles");
        } catch (const Exception& error) {
            return error.what();
        }
        return "(found)";
    };
    const std::string noLibrary = failure("libtw-not-there.so.7", "cmsDoTransform");
    EXPECT_NE(noLibrary.find("Colour profiles cannot be used"), std::string::npos) << noLibrary;
    EXPECT_NE(noLibrary.find("libtw-not-there.so.7"), std::string::npos) << noLibrary;
    const std::string noFunction = failure("libz.so.1", "twNoSuchFunction");
    EXPECT_NE(noFunction.find("libz.so.1 has no twNoSuchFunction"), std::string::npos) << noFunction;
    // The failures leave the library as it was.
    EXPECT_EQ(SystemLibraryFunction("libz.so.1", "zlibVersion", "Compression"), reinterpret_cast<void*>(&zlibVersion));
}

// A plug-in's thread-local slots live in the static TLS block, there for
// every thread from its start: a block allocated on a thread's first use is
// misread by the sanitizers' leak scan at exit, which then stops a process
// whose tests passed, as it did for one in a hundred memory layouts.
TEST(Plugin, EveryPlugInKeepsItsThreadSlotsInTheStaticBlock) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(PluginPath("tw_any")).parent_path();
    std::error_code error;
    std::vector<void*> handles;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("libtw_", 0) != 0 || entry.path().extension() != ".so") continue;
        void* handle = dlopen(entry.path().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << name << ": " << dlerror();
        handles.push_back(handle);
    }
    if (handles.empty()) TW_SKIP_OR_FAIL() << "no plug-in was built in " << folder;
    // A new thread that has touched none of them: a block of the static
    // TLS is there already, one allocated on first use is not.
    std::vector<std::string> late;
    std::thread([&late] {
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* data) {
                const std::string name = info->dlpi_name ? info->dlpi_name : "";
                if (name.find("/libtw_") != std::string::npos && info->dlpi_tls_modid != 0 && !info->dlpi_tls_data)
                    static_cast<std::vector<std::string>*>(data)->push_back(name);
                return 0;
            },
            &late);
    }).join();
    for (const std::string& name : late) ADD_FAILURE() << name << " has thread-local slots outside the static TLS block";
    for (void* handle : handles) dlclose(handle);
}
