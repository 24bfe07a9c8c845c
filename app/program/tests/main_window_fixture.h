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
#include "app/program/tests/window_test_folders.h"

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

    explicit TTestFolders(const std::filesystem::path& root) {
        const TWindowTestFolders folders = MakeWindowTestFoldersAt(root);
        Root = folders.Root;
        Program = folders.Program;
        Messages = folders.Messages;
        WriteAll(Program / "languages/English.ini", "[INTERFACE]\n");
    }
    ~TTestFolders() {
        SetProgramFolder(u"");
        unsetenv("TW_UI_MESSAGE_LOG");
    }
    TTestFolders(const TTestFolders&) = delete;
    TTestFolders& operator=(const TTestFolders&) = delete;
};

}  // namespace main_window_fixture
