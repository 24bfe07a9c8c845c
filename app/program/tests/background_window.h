// A main window for the tests of its "Background" and "Effect" pages, in a
// program folder of the test's own (the shipped templates linked into it,
// or background templates the test writes) with fresh per-user folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_utils.h"
#include "app/program/form_main.h"
#include "app/program/languages.h"
#include "controls/ucsystem.h"
#include "platform/testing/test_support.h"
#include "app/program/tests/window_test_folders.h"
#include "platform/ui/application.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/qt/qt_testing.h"
#include "platform/ui/valedit.h"

class BackgroundWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QtTesting::Running());
        const TWindowTestFolders folders = MakeWindowTestFolders("background-pages");
        root = folders.Root;
        program = folders.Program;
        messages = folders.Messages;
        // The background templates come only with ShippedBackgrounds.
        std::filesystem::remove(program / "background");
        std::ofstream(program / "languages/English.ini") << "[INTERFACE]\n";
    }
    void TearDown() override {
        form.reset();
        ResetLanguage();
        SetProgramFolder(u"");
        unsetenv("TW_UI_MESSAGE_LOG");
    }
    // The shipped background templates.
    void ShippedBackgrounds() {
        std::filesystem::create_directory_symlink(std::filesystem::path(TW_PROGRAM_DIR) / "background",
                                                  program / "background");
    }
    // A new main window, created and shown as the program does it; previews
    // are counted, not shown.
    TFormMain& Create() {
        if (!std::filesystem::exists(program / "background")) std::filesystem::create_directories(program / "background");
        form = std::make_unique<TFormMain>(nullptr);
        form->OnShowPreview = [this](const WideString&, int, int) { ++previews; };
        form->FormCreate();
        form->Show();
        QtTesting::ActivateWindow(*form);
        QtTesting::ProcessEvents(20);
        return *form;
    }
    // A 24-bit BMP file, rows given top down as 0xRRGGBB.
    std::string WriteBmp(const std::string& name, int width, int height, const std::vector<uint32_t>& pixels) {
        const std::filesystem::path path = root / name;
        const int stride = (width * 3 + 3) & ~3;
        const uint32_t size = 54 + static_cast<uint32_t>(stride * height);
        std::string bytes(size, '\0');
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
        };
        bytes[0] = 'B';
        bytes[1] = 'M';
        put32(2, size);
        put32(10, 54);
        put32(14, 40);
        put32(18, static_cast<uint32_t>(width));
        put32(22, static_cast<uint32_t>(height));
        bytes[26] = 1;
        bytes[28] = 24;
        put32(34, static_cast<uint32_t>(stride * height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t c = pixels[static_cast<size_t>(y * width + x)];
                const size_t at = 54 + static_cast<size_t>((height - 1 - y) * stride + x * 3);
                bytes[at] = static_cast<char>(c & 0xFF);
                bytes[at + 1] = static_cast<char>((c >> 8) & 0xFF);
                bytes[at + 2] = static_cast<char>((c >> 16) & 0xFF);
            }
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // A picture whose left half is red and right half blue.
    std::string WriteHalvesBmp(const std::string& name, int width, int height) {
        std::vector<uint32_t> pixels(static_cast<size_t>(width * height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y * width + x)] = x < width / 2 ? 0xFF0000 : 0x0000FF;
        return WriteBmp(name, width, height, pixels);
    }

    // The parameters of every effect of a tree, by template name.
    static std::map<WideString, std::vector<WideString>> TreeParams(TTreeView& tree) {
        std::map<WideString, std::vector<WideString>> params;
        for (TTreeNode* node = tree.Items().GetFirstNode(); node; node = node->GetNext())
            if (const auto* record = node->DataAs<EffectRecord>())
                for (const TEffectParam& param : record->Params) params[node->Text()].push_back(param.Value);
        return params;
    }

    std::filesystem::path root, program, messages;
    std::unique_ptr<TFormMain> form;
    int previews = 0;
};
