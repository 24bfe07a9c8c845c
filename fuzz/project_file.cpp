// A project file read into a project state that has templates installed,
// and the same bytes as a template declaration and as a stage's formatted
// text, and a text the first look at XML takes loaded.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_utils.h"
#include "app/project_file.h"
#include "app/style_runs.h"
#include "app/templates.h"
#include "fuzz/fuzz_input.h"
#include "platform/xml.h"

namespace {

std::unique_ptr<EffectRecord> Effect(const WideString& theme, const WideString& name, const WideString& param) {
    auto effect = std::make_unique<EffectRecord>();
    effect->ThemeName = theme;
    effect->TemplateName = name;
    effect->Params.push_back({param, u"1", u"integer", u"Caption", u"1", u"0", u"9", u""});
    return effect;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    std::string bytes(reinterpret_cast<const char*>(data), size);

    TProjectState state;
    state.CmbPreLoader.push_back({u"bar.swf", Effect(u"", u"bar.swf", u"Bg.Color")});
    for (TEffectTree* tree : {&state.TreeBg, &state.TreeTextEffect, &state.TreeImageEffect}) {
        tree->Themes.push_back({u"Basic", {}});
        tree->Themes[0].Templates.push_back({u"a.swf", Effect(u"Basic", u"a.swf", u"P")});
    }
    TProjectReadProblems problems;
    ReadProjectText(bytes, state, &problems);
    // What Open says of the file before it reads it.
    CheckProjectText(bytes);
    std::unique_ptr<ProjectRecord> project = GatherProject(state);
    ProjectFileText(*project);

    WideString text = UcSystem::Utf8ToWide(bytes);
    try {
        ParseParamsDefine(text);
    } catch (const Exception&) {
    }
    // A stage's text taken at a first look is one the parser takes.
    if (IsPlainWellFormedXml(bytes)) {
        TXmlDocument document;
        try {
            document.LoadFromString(bytes);
        } catch (const EConvertError&) {
            __builtin_trap();
        }
    }
    StageRecord stage;
    stage.FormattedText = text;
    try {
        CollectStyleChars({&stage}, u"default");
    } catch (const Exception&) {
    }
    // The runs by style as the stage editor holds them: written back, after
    // a style was deleted, they read again line for line.
    const std::vector<WideString> names = {u"default", u"A", u"b"};
    auto index = [&](const WideString& name) {
        for (size_t i = 0; i < names.size(); ++i)
            if (WideSameText(names[i], name)) return static_cast<int>(i);
        return 0;
    };
    auto name = [&](int i) { return i >= 0 && i < static_cast<int>(names.size()) ? names[size_t(i)] : names[0]; };
    if (std::optional<TStyledLines> lines = ReadStyledLines(text, index)) {
        RenumberAfterDeletedStyle(*lines, 1);
        const WideString written = WriteStyledLines(*lines, name);
        std::optional<TStyledLines> again = ReadStyledLines(written, index);
        if (!again || again->size() != lines->size()) __builtin_trap();
    }
    return 0;
}
