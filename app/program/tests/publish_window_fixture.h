// The main window for the publishing tests, on Qt's offscreen plugin: its
// own program folder (the shipped templates and German linked in), per-user
// folders and message log. Modal dialogs and the save dialog go through the
// window's hooks, which act as the test says; folders to open are caught.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_utils.h"
#include "app/project.h"
#include "app/program/form_main.h"
#include "app/program/form_publish.h"
#include "app/program/languages.h"
#include "app/program/tests/window_test_folders.h"
#include "app/publish.h"
#include "app/templates.h"
#include "controls/ucsystem.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/qt/qt_testing.h"

namespace fs = std::filesystem;

inline std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The shipped text and picture templates, as "text/<theme>/<name>" and
// "image/<theme>/<name>", in sorted order.
inline std::vector<std::string> ShippedStageTemplates() {
    std::vector<std::string> names;
    for (const char* kind : {"text", "image"})
        for (const auto& theme : fs::directory_iterator(fs::path(TW_PROGRAM_DIR) / kind))
            for (const auto& file : fs::directory_iterator(theme.path()))
                if (file.path().extension() == ".swf")
                    names.push_back(std::string(kind) + "/" + theme.path().filename().string() + "/" +
                                    file.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A project of one stage of a shipped template (a text stage's values left
// to the template's declaration, a picture stage's those it declares): width x height at rate frames a second, on
// white, the stage "A" in DejaVu Sans, or a picture stage showing picture,
// from the start for duration seconds.
struct TOneStageProject {
    FontStyleRecord Style;
    StageRecord Stage;
    ProjectRecord Project;
    TOneStageProject(const std::string& shipped, int width, int height, int rate, float duration,
                     const std::string& picture = "") {
        Style.Name = u"s";
        Style.FontName = u"DejaVu Sans";
        Style.Size = 20;
        const fs::path path(shipped);
        Stage.Effect = std::make_unique<EffectRecord>();
        Stage.Effect->ThemeName = UcSystem::Utf8ToWide(path.parent_path().filename().string());
        Stage.Effect->TemplateName = UcSystem::Utf8ToWide(path.filename().string());
        Stage.PictureStage = shipped.starts_with("image/");
        if (Stage.PictureStage) {
            // A picture stage names its placeholders by a declared value.
            std::unique_ptr<EffectRecord> declared;
            if (ReadParamsDefine(UcSystem::Utf8ToWide((fs::path(TW_PROGRAM_DIR) / shipped).string()), declared))
                Stage.Effect->Params = declared->Params;
            Stage.PictureFile = UcSystem::Utf8ToWide(picture);
        } else {
            Stage.FormattedText =
                u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"s\">A</StrText></Txt.StrLine></Txt.StrFormatedText>";
        }
        Stage.Duration = duration;
        Project.Width = width;
        Project.Height = height;
        Project.FrameRate = rate;
        Project.BgKind = bkSolid;
        Project.SolidColor = 0xFFFFFF;
        Project.FontStyles = {&Style};
        Project.Stages = {&Stage};
    }
};

class PublishWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QtTesting::Running());
        const TWindowTestFolders made = MakeWindowTestFolders("publish-window");
        root = made.Root;
        messages = made.Messages;
        fs::create_symlink(fs::path(TW_PROGRAM_DIR) / "languages/German.ini", made.Program / "languages/German.ini");
        std::ofstream(made.Program / "languages/English.ini") << "[INTERFACE]\n";
        out = root / "out";
        fs::create_directories(out);
    }
    void TearDown() override {
        form.reset();
        ResetLanguage();
        SetProgramFolder(u"");
        unsetenv("TW_UI_MESSAGE_LOG");
    }
    TFormMain& Create() {
        form = std::make_unique<TFormMain>(nullptr);
        form->OnShowPreview = [](const WideString&, int, int) {};
        form->FormCreate();
        form->Show();
        QtTesting::ActivateWindow(*form);
        QtTesting::ProcessEvents(20);
        // Every modal dialog is answered by the test's choice.
        form->OnShowModal = [this](TUcForm& dialog) {
            dialog.ModalResult = mrNone;
            ++modals;
            if (answer) answer(dialog);
            return dialog.ModalResult;
        };
        form->OnChooseOutputFile = [this](const TPublishSaveDialog& kind, WideString& file) {
            filters.push_back(kind.Filter);
            if (chosen.empty()) return false;
            file = UcSystem::Utf8ToWide(chosen);
            return true;
        };
        form->OnOpenOutputFolder = [this](const WideString& folder) { folders.push_back(folder); };
        return *form;
    }

    fs::path root, messages, out;
    std::unique_ptr<TFormMain> form;
    std::function<void(TUcForm&)> answer;
    int modals = 0;
    std::string chosen;
    std::vector<WideString> filters, folders;
};
