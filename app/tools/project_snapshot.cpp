// Builds a project in memory, with no display, takes its snapshot and
// prints it, then the project file it saves as. With a project file as
// argument, that project is opened (against the templates installed below
// the program folder) instead of the built-in sample.
#include <cstdio>
#include <exception>
#include <string>

#include "app/project.h"
#include "app/project_file.h"
#include "app/templates.h"

namespace {

// The result is a temporary, so a c_str() taken from it holds only until the printing call it is
// passed to has ended.
std::string Text(const WideString& text) { return UcSystem::WideToUtf8(text); }

// Fills an empty state with two font styles, one text stage and one background effect, enough for
// each part of the snapshot to have something to show.
void BuildSample(TProjectState& state) {
    auto style = std::make_unique<FontStyleRecord>();
    style->Name = u"default";
    state.CmbFontFormat.push_back(std::move(style));
    auto title = std::make_unique<FontStyleRecord>();
    title->Name = u"Title";
    title->Size = 32;
    title->BorderSize = 2;
    state.CmbFontFormat.push_back(std::move(title));

    auto stage = std::make_unique<StageRecord>();
    // The runs name their styles by the names given above. The space is a run of its own, so it
    // also shows whether a run of whitespace alone survives.
    stage->FormattedText =
        u"<Txt.StrFormatedText><Line><StrText format=\"Title\">Hello</StrText><StrText format=\"default\"> "
        u"</StrText><StrText format=\"default\">world</StrText></Line></Txt.StrFormatedText>";
    state.LbxText.push_back(std::move(stage));
    state.ListViewBgEffectMultiple.push_back({u"stars.swf", u"Space"});
}

void Print(const ProjectRecord& p) {
    std::printf("movie %dx%d at %d fps, border %s %d, compress %s\n", p.Width, p.Height, p.FrameRate,
                p.BorderOn ? "on" : "off", p.BorderSize, p.Compress ? "on" : "off");
    std::printf("sound %s \"%s\"\n", p.SoundOn ? "on" : "off", Text(p.SoundFile).c_str());
    std::printf("background kind %d, %zu pictures, %zu effects\n", p.BgKind, p.Pictures.size(), p.BgEffects.size());
    // An entry's template name is read only after EffectComposed accepts the entry, as the list
    // may hold empty places.
    for (size_t i = 0; i < p.BgEffects.size(); ++i)
        std::printf("  effect %zu: %s\n", i, EffectComposed(p.BgEffects[i]) ? Text(p.BgEffects[i]->TemplateName).c_str() : "(not installed)");
    std::printf("font XML %s\n", Text(p.FontXml).c_str());
    for (const FontStyleRecord* style : p.FontStyles)
        std::printf("  style %s uses \"%s\"\n", Text(style->Name).c_str(),
                    Text(CollectStyleChars(p.Stages, style->Name)).c_str());
    std::printf("%zu stages, one by one %s\n", p.Stages.size(), p.OneByOne ? "on" : "off");
}

}  // namespace

// The snapshot and the project file go to standard output, while skipped templates and problems go
// to standard error, so the output can be compared on its own. The exit code is 1 for a refused
// project or an exception.
int main(int argc, char** argv) {
    try {
        TProjectState state;
        TScanProblems skipped;
        // The templates have to be known before a project is opened, as its effects are matched
        // against them.
        ScanTemplates(state, &skipped);
        for (const WideString& line : skipped) std::fprintf(stderr, "skipped %s\n", Text(line).c_str());
        if (argc > 1) {
            // The program's own road: what Open refuses is refused here too.
            TProjectReadProblems problems;
            // A fault ends the run; a shortfall or single problems are only reported, and the
            // snapshot is still made from what was read.
            const TProjectFileCheck check = OpenProjectFile(UcSystem::Utf8ToWide(argv[1]), state, &problems);
            if (!check.Fault.empty()) {
                std::fprintf(stderr, "%s: %s\n", argv[1], Text(check.Fault).c_str());
                return 1;
            }
            if (!check.Shortfall.empty()) std::fprintf(stderr, "%s\n", Text(check.Shortfall).c_str());
            for (const WideString& line : problems) std::fprintf(stderr, "%s\n", Text(line).c_str());
        } else {
            BuildSample(state);
        }
        std::unique_ptr<ProjectRecord> project = GatherProject(state);
        Print(*project);
        // The text is passed as a value, not as the format, so a percent sign in the project is
        // printed as it is.
        std::printf("\n%s", ProjectFileText(*project).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
