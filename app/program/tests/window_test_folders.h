// The folders a window test runs in, its own for each test: a program
// folder with the shipped templates linked in and the blank project (its
// "languages" folder empty), the per-user folders, and a log that collects
// the message boxes (each then answers its first button at once).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_utils.h"
#include "controls/ucsystem.h"
#include "platform/testing/test_support.h"

struct TWindowTestFolders {
    std::filesystem::path Root, Program, Messages;
};

// Makes the folders afresh below root and points the program and the
// per-user folders at them.
inline TWindowTestFolders MakeWindowTestFoldersAt(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    TWindowTestFolders f;
    f.Root = root;
    fs::remove_all(f.Root);
    f.Program = f.Root / "program";
    fs::create_directories(f.Program / "languages");
    for (const char* folder : {"background", "image", "text", "preloader"})
        fs::create_directory_symlink(fs::path(TW_PROGRAM_DIR) / folder, f.Program / folder);
    fs::copy_file(fs::path(TW_PROGRAM_DIR) / "default.ini", f.Program / "default.ini");
    setenv("XDG_DATA_HOME", (f.Root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (f.Root / "config").c_str(), 1);
    f.Messages = f.Root / "messages.log";
    setenv("TW_UI_MESSAGE_LOG", f.Messages.c_str(), 1);
    SetProgramFolder(UcSystem::Utf8ToWide(f.Program.string()));
    return f;
}

// The same below the scratch folder, one folder a test.
inline TWindowTestFolders MakeWindowTestFolders(const std::string& scratch) {
    return MakeWindowTestFoldersAt(std::filesystem::path(TestScratchFolder(scratch)) /
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
}
