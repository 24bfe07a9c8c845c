// Where a project file ends: the blank project, the examples and projects
// the program saved, opened whole in every usual shape of their last lines,
// and cut at every line end and inside every line. A cut that loses any
// value is said (refused, or opened with a word) before the user can save
// over the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <iostream>

#include "app/project_file.h"
#include "app/templates.h"
#include "content/tests/content_test_support.h"

namespace {

// The scanned templates copied into a fresh state: reading a project sets
// its preloader's and background effects' values in the lists themselves,
// so each read starts from the scan's own.
void CopyTemplates(const TProjectState& from, TProjectState& to) {
    to.CmbPreLoader.clear();
    for (const TPreloaderItem& item : from.CmbPreLoader)
        to.CmbPreLoader.push_back({item.FileName, CopyEffectRecord(*item.Effect)});
    to.CmbPreLoaderIndex = from.CmbPreLoaderIndex;
    to.CmbPreLoaderText = from.CmbPreLoaderText;
    to.ColorPl = from.ColorPl;
    to.ColorPlBg = from.ColorPlBg;
    for (auto [source, target] : {std::pair{&from.TreeBg, &to.TreeBg}, std::pair{&from.TreeImageEffect, &to.TreeImageEffect},
                                  std::pair{&from.TreeTextEffect, &to.TreeTextEffect}}) {
        target->Themes.clear();
        for (const TEffectTheme& theme : source->Themes) {
            TEffectTheme copy{theme.Name, {}};
            for (const TEffectTemplateNode& node : theme.Templates)
                copy.Templates.push_back({node.FileName, CopyEffectRecord(*node.Effect)});
            target->Themes.push_back(std::move(copy));
        }
    }
}

// A file as Open takes it: refused, or read (with or without a word), and
// the project it gives as the program would save it.
struct TOpened {
    bool refused = false;
    bool said = false;  // refused, or read with a word
    std::string saved;
};

// The project the file gives, read as Open reads it once it has taken it.
TOpened ReadText(const TProjectState& scanned, const std::string& bytes, TOpened opened) {
    TProjectState state;
    CopyTemplates(scanned, state);
    TProjectReadProblems problems;
    ReadProjectText(bytes, state, &problems);
    opened.said = opened.said || !problems.empty();
    opened.saved = ProjectFileText(*GatherProject(state));
    return opened;
}

TOpened OpenText(const TProjectState& scanned, const std::string& bytes) {
    TOpened opened;
    opened.refused = !ProjectTextFault(bytes).empty();
    opened.said = opened.refused || !ProjectTextShortfall(bytes).empty();
    if (opened.refused) return opened;
    return ReadText(scanned, bytes, opened);
}

// The program's own projects beside the shipped ones: each example read
// and changed in what the examples leave at their defaults (a preloader, a
// background picture, several background effects, the web links), then
// saved.
std::vector<std::pair<std::string, std::string>> Projects(const TProjectState& scanned) {
    std::vector<std::pair<std::string, std::string>> projects;
    for (const std::string& name : ShippedProjects()) projects.emplace_back(name, FileBytes(ShippedProgramFolder() + name));
    for (size_t i = 1; i < projects.size() && i <= 3; ++i) {
        TProjectState state;
        CopyTemplates(scanned, state);
        ReadProjectText(projects[i].second, state);
        state.ChkPreloader = true;
        state.ChkBgImage = true;
        state.lstBgImage.push_back(std::make_unique<BgImageRecord>());
        state.lstBgImage.back()->FileName = W(ShippedProgramFolder() + "default.ini");
        state.ChkBgEffectMultiple = true;
        for (const TEffectTheme& theme : state.TreeBg.Themes)
            state.ListViewBgEffectMultiple.push_back({theme.Templates.front().FileName, theme.Name});
        state.ChkURLOnClose = true;
        state.EditURLOnClose = u"https://example.org/closed";
        state.CmbURLTargetOnClose = u"_self";
        state.ChkURLOnClick = true;
        state.EditURLOnClick = u"https://example.org/clicked?from=" + W(std::to_string(i));
        state.CmbURLTargetOnClick = i == 1 ? u"_top" : u"";
        projects.emplace_back("saved " + projects[i].first, ProjectFileText(*GatherProject(state)));
    }
    return projects;
}

// A whole project's bytes in another shape that holds the same settings.
std::string LfLineEnds(std::string text) {
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}
std::string CrLineEnds(std::string text) {
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at + 1, 1);
    return text;
}
std::string WithoutFinalLineEnds(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}

// The settings as an editor sorts the lines, the section first, with no
// line end after the last.
std::string SortedKeys(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start && text[start] != '[') lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    std::sort(lines.begin(), lines.end());
    std::string sorted = "[OPTIONS]";
    for (const std::string& line : lines) sorted += "\r\n" + line;
    return sorted;
}
// Each setting's '=' with blanks around it (before, after) and after its
// value (end).
std::string Spaced(const std::string& text, const std::string& before, const std::string& after,
                   const std::string& end) {
    std::string spaced;
    for (size_t start = 0; start < text.size();) {
        size_t lineEnd = text.find("\r\n", start);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const std::string line = text.substr(start, lineEnd - start);
        const size_t equals = line.find('=');
        spaced += equals == std::string::npos
                      ? line
                      : line.substr(0, equals) + before + "=" + after + line.substr(equals + 1) + end;
        if (lineEnd < text.size()) spaced += "\r\n";
        start = lineEnd + 2;
    }
    return spaced;
}

// The whole file in each of the shapes other programs give it opens as it
// is, without a word.
TEST(ProjectFileEnds, AWholeProjectOpensSilentlyWhateverItsLastLines) {
    TShippedProgramFolder folder;
    TProjectState scanned;
    ScanTemplates(scanned);
    for (const auto& [name, whole] : Projects(scanned)) {
        SCOPED_TRACE(name);
        const TOpened reference = OpenText(scanned, whole);
        ASSERT_FALSE(reference.said);
        if (name == "default.ini") EXPECT_TRUE(reference.saved == whole) << "not as the program saves it";
        const std::string bare = WithoutFinalLineEnds(whole);
        const std::pair<const char*, std::string> shapes[] = {
            {"as saved", whole},
            {"one line end last", bare + "\r\n"},
            {"no line end last", bare},
            {"blank lines last", bare + "\r\n\r\n\r\n\r\n"},
            {"a last line of spaces", bare + "\r\n   "},
            {"a comment last", bare + "\r\n; edited by hand"},
            {"LF", LfLineEnds(whole)},
            {"LF, no line end last", LfLineEnds(bare)},
            {"CR", CrLineEnds(whole)},
            {"CR, no line end last", CrLineEnds(bare)},
            {"a byte-order mark", "\xEF\xBB\xBF" + whole},
            {"a byte-order mark, LF, no line end last", "\xEF\xBB\xBF" + LfLineEnds(bare)},
            // Last lines no reader here takes, with no line end after them.
            {"a note by hand last", bare + "\r\nX_MY_NOTE=by hand"},
            {"a key written for other readers last", bare + "\r\nDYNAMICTEXTS_PARAM_STR_SELECTION2_0="},
            {"a comment of '#' last", bare + "\r\n# note"},
            {"keys sorted as an editor sorts them", SortedKeys(whole)},
            // Blanks around the separators, as other programs write them.
            {"KEY = value", Spaced(whole, " ", " ", "")},
            {"KEY<tab>=<tab>value", Spaced(whole, "\t", "\t", "")},
            {"a tab after each value", Spaced(whole, "", "", "\t")},
            {"blanks mixed on both sides, no line end last", Spaced(bare, " \t", "\t ", " \t ")},
        };
        for (const auto& [shape, bytes] : shapes) {
            SCOPED_TRACE(shape);
            EXPECT_EQ(ProjectTextFault(bytes), u"");
            EXPECT_EQ(ProjectTextShortfall(bytes), u"");
            const TOpened opened = OpenText(scanned, bytes);
            EXPECT_FALSE(opened.said);
            EXPECT_TRUE(opened.saved == reference.saved) << "it opens as another project";
        }
    }
}

// What the cuts of one file did.
struct TCuts {
    int cuts = 0, said = 0, silent = 0;  // said: refused or opened with a word; silent: losing values without one
    void Add(const TCuts& other) {
        cuts += other.cuts;
        said += other.said;
        silent += other.silent;
    }
};
struct TFileCuts {
    TCuts atLineEnds, insideLines, insideLastValue;
    std::vector<std::string> failures;
};

// Every cut at a line end and inside every line (in the middle of its
// value, or of its name when the value is empty) of one file, opened as Open opens it and compared with the whole.
TFileCuts CutEverywhere(const TProjectState& scanned, const std::string& whole) {
    TFileCuts result;
    const TOpened reference = OpenText(scanned, whole);
    // The last setting's line: cuts inside its value look whole.
    const size_t lastEquals = whole.rfind('=');
    std::vector<std::pair<size_t, bool>> cuts;  // length, inside a line
    for (size_t start = 0; start < whole.size();) {
        size_t end = whole.find('\n', start);
        if (end == std::string::npos) end = whole.size();
        const size_t content = end > start && whole[end - 1] == '\r' ? end - 1 : end;
        // Inside: in the middle of the value, or of the line when its
        // value is empty (a name cut short).
        const size_t equals = std::min(whole.find('=', start), content);
        const size_t at = equals + 1 < content ? equals + 1 + (content - equals - 1) / 2 : start + (content - start) / 2;
        if (at > start && at < content) cuts.emplace_back(at, true);
        if (end < whole.size()) cuts.emplace_back(end + 1, false);
        start = end + 1;
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (const auto& [length, inside] : cuts) {
        if (length >= whole.size()) continue;
        const std::string cut = whole.substr(0, length);
        // What the file lacks is said before anything else is looked at;
        // only a cut that is not is read to see whether it loses anything.
        TOpened opened;
        opened.said = !ProjectTextShortfall(cut).empty();
        if (!opened.said) opened = OpenText(scanned, cut);
        const bool lossy = opened.said || opened.saved != reference.saved;
        const bool looksWhole = inside && length > lastEquals;
        TCuts& counts = looksWhole ? result.insideLastValue : inside ? result.insideLines : result.atLineEnds;
        ++counts.cuts;
        counts.said += opened.said;
        counts.silent += lossy && !opened.said;
        if (lossy && !opened.said && !looksWhole)
            result.failures.push_back("cut after " + std::to_string(length) + " bytes (...\"" +
                                      cut.substr(cut.rfind('\n') + 1) + "\") opens without a word as another project");
    }
    return result;
}

// Every cut that gives a project other than the whole file's is refused or
// said. The one cut no reader can tell is one inside the value of the
// file's last setting: what stands there is a whole setting as far as
// anything shows.
TEST(ProjectFileEnds, EveryCutThatLosesAValueIsSaid) {
    TShippedProgramFolder folder;
    TProjectState scanned;
    ScanTemplates(scanned);
    const auto projects = Projects(scanned);
    // The files one at a time in threads of their own: each reads into
    // states of its own, from the one scan.
    std::vector<std::future<TFileCuts>> running;
    for (const auto& project : projects)
        running.push_back(std::async(std::launch::async, [&scanned, &project] { return CutEverywhere(scanned, project.second); }));
    TCuts atLineEnds, insideLines, insideLastValue;
    for (size_t i = 0; i < projects.size(); ++i) {
        SCOPED_TRACE(projects[i].first);
        const TFileCuts cuts = running[i].get();
        for (const std::string& failure : cuts.failures) ADD_FAILURE() << failure;
        atLineEnds.Add(cuts.atLineEnds);
        insideLines.Add(cuts.insideLines);
        insideLastValue.Add(cuts.insideLastValue);
    }
    for (const auto& [what, counts] : {std::pair{"at a line end", atLineEnds}, std::pair{"inside a line", insideLines},
                                      std::pair{"inside the last value", insideLastValue}})
        std::cout << "cuts " << what << ": " << counts.cuts << ", refused or opened with a word " << counts.said
                  << ", losing values without a word " << counts.silent << "\n";
    EXPECT_GT(atLineEnds.cuts, 4500);
    EXPECT_GT(insideLines.cuts, 4000);
    EXPECT_EQ(atLineEnds.silent + insideLines.silent, 0);
}

}  // namespace
