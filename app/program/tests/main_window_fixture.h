// What the main window's tests share: a program folder of their own (the
// built templates linked into it, an English language file), per-user
// folders and a message log below one scratch folder, reading and writing
// small files, and the shape of what is drawn.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_utils.h"
#include "controls/ucsystem.h"
#include "platform/canvas.h"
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

// The shape of the ink in a part of a picture: the box around the pixels
// that differ from the background, each marked.
inline std::vector<std::string> InkShape(TCanvas& canvas, const TRect& part, TColor background) {
    int left = part.Right, top = part.Bottom, right = part.Left, bottom = part.Top;
    for (int y = part.Top; y < part.Bottom; ++y)
        for (int x = part.Left; x < part.Right; ++x)
            if (canvas.GetPixel(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
    std::vector<std::string> rows;
    for (int y = top; y < bottom; ++y) {
        std::string row;
        for (int x = left; x < right; ++x) row += canvas.GetPixel(x, y) != background ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

}  // namespace main_window_fixture
