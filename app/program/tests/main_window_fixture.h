// What the main window's tests share: a program folder of their own (the
// built templates linked into it, an English language file), per-user
// folders and a message log below one scratch folder, and reading and
// writing small files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app_utils.h"
#include "controls/ucsystem.h"
#include "platform/testing/test_support.h"

namespace main_window_fixture {

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteAll(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The folders of one test, made afresh below root: root/program (the
// program folder, set as such), root/data and root/config (the per-user
// folders) and root/messages.log (where message boxes go).
struct TTestFolders {
    std::filesystem::path Root, Program, Messages;

    explicit TTestFolders(const std::filesystem::path& root) : Root(root), Program(root / "program") {
        namespace fs = std::filesystem;
        fs::remove_all(Root);
        fs::create_directories(Program / "languages");
        for (const char* folder : {"background", "image", "text", "preloader"})
            fs::create_directory_symlink(fs::path(TW_PROGRAM_DIR) / folder, Program / folder);
        fs::copy_file(fs::path(TW_PROGRAM_DIR) / "default.ini", Program / "default.ini");
        WriteAll(Program / "languages/English.ini", "[INTERFACE]\n");
        setenv("XDG_DATA_HOME", (Root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (Root / "config").c_str(), 1);
        Messages = Root / "messages.log";
        setenv("TW_UI_MESSAGE_LOG", Messages.c_str(), 1);
        SetProgramFolder(UcSystem::Utf8ToWide(Program.string()));
    }
    ~TTestFolders() {
        SetProgramFolder(u"");
        unsetenv("TW_UI_MESSAGE_LOG");
    }
    TTestFolders(const TTestFolders&) = delete;
    TTestFolders& operator=(const TTestFolders&) = delete;
};

}  // namespace main_window_fixture
