// The template lists read on a thread of their own at the start: the main
// window takes what a scan of its own would have listed, the damaged and
// foreign files left out alike, and a list asked for again is read afresh.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/program/templates_ahead.h"
#include "app/templates.h"
#include "app_fixture.h"
#include "controls/ucsystem.h"

namespace {

namespace fs = std::filesystem;

class TemplatesAhead : public AppFixture {
protected:
    // A shipped template copied into the program folder.
    std::string Shipped(const std::string& relative) {
        const fs::path from = fs::path(TW_PROGRAM_DIR) / relative;
        std::ifstream in(from, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(bytes.empty()) << from;
        WriteProgramFile(relative, bytes);
        return bytes;
    }
};

// A list as text: each theme's templates with their parameters' names.
std::string Listed(const TEffectTree& tree) {
    std::string text;
    for (const TEffectTheme& theme : tree.Themes) {
        text += UcSystem::WideToUtf8(theme.Name) + ":";
        for (const TEffectTemplateNode& node : theme.Templates) {
            text += " " + UcSystem::WideToUtf8(node.FileName) + "(";
            for (const TEffectParam& param : node.Effect->Params) text += UcSystem::WideToUtf8(param.Name) + ",";
            text += ")";
        }
        text += "\n";
    }
    return text;
}

std::string Listed(const std::vector<TPreloaderItem>& list) {
    std::string text;
    for (const TPreloaderItem& item : list)
        text += UcSystem::WideToUtf8(item.FileName) + "(" + std::to_string(item.Effect->ParamCount()) + ") ";
    return text;
}

TEST_F(TemplatesAhead, TheWindowTakesWhatItsOwnScanListsAndReadsAfreshWhenAskedAgain) {
    const std::string fade = Shipped("text/Basic/Fade.swf");
    Shipped("text/Basic/Typewriter.swf");
    Shipped("background/Classic/Starfield.swf");
    Shipped("preloader/Bar.swf");
    // Cut short (damaged), no movie at all, and a folder where a template
    // would be: each counted, none listed.
    WriteProgramFile("text/Basic/Cut.swf", fade.substr(0, fade.size() / 2));
    WriteProgramFile("text/Basic/Notes.swf", "not a movie");
    fs::create_directories(programFolder_ + "text/Basic/Folder.swf");
    WriteProgramFile("preloader/Cut.swf", fade.substr(0, fade.size() / 2));

    TTemplatesAhead ahead;
    std::vector<TPreloaderItem> preloaders, own;
    ahead.TakePreloaders(preloaders);
    LoadPreloaderList(own);
    EXPECT_EQ(Listed(preloaders), Listed(own));
    EXPECT_EQ(Listed(preloaders), "Bar.swf(" + std::to_string(own.at(0).Effect->ParamCount()) + ") ");
    for (int kind : {ekBackground, ekImage, ekText}) {
        SCOPED_TRACE(kind);
        TEffectTree tree, ownTree;
        const int count = ahead.TakeEffects(kind, tree);
        EXPECT_EQ(count, ScanEffectFolder(kind, ownTree));
        EXPECT_EQ(Listed(tree), Listed(ownTree));
    }
    TEffectTree text;
    WriteProgramFile("text/Basic/Zoom.swf", fade);
    EXPECT_EQ(ahead.TakeEffects(ekText, text), 6);
    EXPECT_EQ(Listed(text).find("Cut.swf"), std::string::npos) << Listed(text);
    EXPECT_NE(Listed(text).find(" Fade.swf("), std::string::npos) << Listed(text);
    EXPECT_NE(Listed(text).find(" Zoom.swf("), std::string::npos) << Listed(text);
}

// The start keeps what it found in the user's cache, and the next start
// lists the same from it, but for a template damaged in between.
TEST_F(TemplatesAhead, TheNextStartTakesTheMemoButNotForATemplateDamagedSince) {
    const std::string fade = Shipped("text/Basic/Fade.swf");
    Shipped("text/Basic/Typewriter.swf");
    // Remembered only once the clock the file times come from has moved on.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TEffectTree first, second, own;
    {
        TTemplatesAhead ahead;
        ahead.TakeEffects(ekText, first);
    }
    std::ifstream memo(TTemplatesAhead::TemplateMemoFile(), std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(memo)), std::istreambuf_iterator<char>());
    EXPECT_NE(kept.find("/text/Basic/Fade.swf\t="), std::string::npos) << kept;
    WriteProgramFile("text/Basic/Fade.swf", fade.substr(0, fade.size() - 10));
    {
        TTemplatesAhead ahead;
        EXPECT_EQ(ahead.TakeEffects(ekText, second), 2);
    }
    ScanEffectFolder(ekText, own);
    EXPECT_EQ(Listed(second), Listed(own));
    const std::string listed = Listed(first);
    const size_t typewriter = listed.find(" Typewriter.swf(");
    ASSERT_NE(typewriter, std::string::npos) << listed;
    EXPECT_EQ(Listed(second), "Basic:" + listed.substr(typewriter));
}

}  // namespace
