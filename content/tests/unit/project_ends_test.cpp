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
    WideString words;  // what is said, one line each
};

// The project the file gives, read as Open reads it once it has taken it.
TOpened ReadText(const TProjectState& scanned, const std::string& bytes, TOpened opened) {
    TProjectState state;
    CopyTemplates(scanned, state);
    TProjectReadProblems problems;
    ReadProjectText(bytes, state, &problems);
    opened.said = opened.said || !problems.empty();
    for (const WideString& problem : problems) opened.words += problem + u"\n";
    opened.saved = ProjectFileText(*GatherProject(state));
    return opened;
}

TOpened OpenText(const TProjectState& scanned, const std::string& bytes) {
    TOpened opened;
    const TProjectFileCheck check = CheckProjectText(bytes);
    opened.refused = !check.Fault.empty();
    opened.words = opened.refused ? check.Fault : check.Shortfall;
    opened.said = !opened.words.empty();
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

// The text as an editor saves it in "Unicode": UTF-16 of either byte order,
// with the mark or without.
std::string Utf16(const std::string& utf8, bool little, bool mark) {
    std::string bytes;
    for (const char16_t unit : (mark ? u"\uFEFF" : u"") + W(utf8)) {
        const char lo = static_cast<char>(unit & 0xFF), hi = static_cast<char>(unit >> 8);
        bytes += little ? lo : hi;
        bytes += little ? hi : lo;
    }
    return bytes;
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

// Whether the last line of a text is a setting with nothing after its '=':
// the file may have been cut right after it, and nothing shows it was not.
bool EndsInAnEmptyValue(const std::string& text) {
    const std::string line = text.substr(text.find_last_of("\r\n") + 1);
    const size_t equals = line.find('=');
    return equals != std::string::npos && line.find_first_not_of(" \t", equals + 1) == std::string::npos;
}

// The whole file in each of the shapes other programs give it opens as it
// is, without a word; one whose last line, with no line end after it, has
// an empty value opens with one, as the file cut right after that '='.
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
            {"UTF-16LE with its mark", Utf16(whole, true, true)},
            {"UTF-16BE with its mark, LF", Utf16(LfLineEnds(whole), false, true)},
            {"UTF-16LE without a mark, no line end last", Utf16(bare, true, false)},
        };
        const bool bareSaid = EndsInAnEmptyValue(bare), sortedSaid = EndsInAnEmptyValue(SortedKeys(whole));
        for (const auto& [shape, bytes] : shapes) {
            SCOPED_TRACE(shape);
            const std::string shapeName = shape;
            const bool open = shapeName.find("no line end last") != std::string::npos;
            EXPECT_EQ(ProjectTextFault(bytes), u"");
            EXPECT_EQ(ProjectTextShortfall(bytes), u"");
            const TOpened opened = OpenText(scanned, bytes);
            EXPECT_EQ(opened.said, (open && bareSaid) || (shapeName.find("sorted") != std::string::npos && sortedSaid))
                << U8(opened.words);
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
    // The last setting's line: cuts inside its value end the file in a
    // value that reads, with no line end after it.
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
        const TOpened opened = OpenText(scanned, cut);
        const bool lossy = opened.said || opened.saved != reference.saved;
        const bool looksWhole = inside && length > lastEquals;
        TCuts& counts = looksWhole ? result.insideLastValue : inside ? result.insideLines : result.atLineEnds;
        ++counts.cuts;
        counts.said += opened.said;
        counts.silent += lossy && !opened.said;
        if (lossy && !opened.said)
            result.failures.push_back("cut after " + std::to_string(length) + " bytes (...\"" +
                                      cut.substr(cut.rfind('\n') + 1) + "\") opens without a word as another project");
    }
    return result;
}

// Every cut that gives a project other than the whole file's is refused or
// said, the cuts inside the value of the file's last setting too: nothing
// shows that value whole, so a last line without a line end whose value
// would read cut short is said.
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
    EXPECT_GT(insideLastValue.cuts, 0);
    EXPECT_EQ(atLineEnds.silent + insideLines.silent + insideLastValue.silent, 0);
}

// A file whose lines were ordered by hand may end in any setting, without a
// line end after it. A last value that would read all the same cut short (a
// number, a text, a template's value, blanks after it or nothing at all) is
// said with its key, whole or cut; one whose form shows it whole (a flag, a
// colour, a window the program offers, a closing quote) is taken silently,
// and one cut short of that form is refused.
TEST(ProjectFileEnds, ALastValueWithoutALineEndIsSaidWhereItMayBeCut) {
    TShippedProgramFolder folder;
    TProjectState scanned;
    ScanTemplates(scanned);
    const std::string whole = FileBytes(ShippedProgramFolder() + "default.ini");
    // The file with the key's line moved to its end as line, with no line
    // end after it.
    auto lastly = [&whole](const std::string& key, const std::string& line) {
        std::string text = whole;
        const size_t at = text.find("\r\n" + key + "=");
        EXPECT_NE(at, std::string::npos) << key;
        if (at != std::string::npos) text.erase(at + 2, text.find("\r\n", at + 2) - at);
        return WithoutFinalLineEnds(text) + "\r\n" + line;
    };
    enum TVerdict { kSilent, kSaid, kRefused };
    struct Case {
        const char* key;
        const char* line;
        TVerdict verdict;
    };
    const Case cases[] = {
        {"I_WIDTH", "I_WIDTH=400", kSaid},
        {"I_WIDTH", "I_WIDTH=40", kSaid},
        {"I_WIDTH", "I_WIDTH = 400 ", kSaid},
        {"I_BGLINEARROTATION", "I_BGLINEARROTATION=27", kSaid},
        {"STR_URLONCLICK", "STR_URLONCLICK=https://example.org/a", kSaid},
        {"STR_URLONCLICK", "STR_URLONCLICK=\"https://example.org/a\"", kSilent},
        {"FONT_STR_FONTNAME0", "FONT_STR_FONTNAME0=DejaVu Sa", kSaid},
        {"PLMOVIE_PARAM_STR_VALUE_3", "PLMOVIE_PARAM_STR_VALUE_3=2", kSaid},
        {"B_BORDER", "B_BORDER=1", kSilent},
        {"B_BORDER", "B_BORDER=", kRefused},
        {"COLOR_BORDER", "COLOR_BORDER=0xFF6600", kSilent},
        {"COLOR_BORDER", "COLOR_BORDER=0xFF660", kRefused},
        {"STR_URLTARGETONCLICK", "STR_URLTARGETONCLICK=_self", kSilent},
        {"STR_URLTARGETONCLICK", "STR_URLTARGETONCLICK=_sel", kSaid},
        {"STR_URLTARGETONCLICK", "STR_URLTARGETONCLICK=", kSaid},
        {"STR_URLONCLICK", "STR_URLONCLICK=Left ", kSaid},
        {"I_WIDTH", "I_WID", kRefused},
        // A key repeated last: the later of the two is read, and said.
        {"I_HEIGHT", "I_HEIGHT=300\r\nI_HEIGHT=30", kSaid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TOpened opened = OpenText(scanned, lastly(c.key, c.line));
        EXPECT_EQ(opened.refused, c.verdict == kRefused) << U8(opened.words);
        EXPECT_EQ(opened.said, c.verdict != kSilent) << U8(opened.words);
        if (c.verdict == kSaid)
            EXPECT_NE(opened.words.find(W(std::string(c.key) + ": '")), WideString::npos) << U8(opened.words);
    }
}

}  // namespace
