#include "app/program/params_grid.h"

#include <cstdlib>
#include <string>

#include "app/app_utils.h"
#include "app/program/languages.h"
#include "app/templates.h"
#include "controls/ucsystem.h"
#include "platform/ui/application.h"

namespace {

bool SameType(const WideString& type, const char16_t* name) { return WideSameText(type, WideString(name)); }

// Clears the flag however the filling ends.
class TFillingFlag {
public:
    explicit TFillingFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~TFillingFlag() { flag_ = false; }
    TFillingFlag(const TFillingFlag&) = delete;
    TFillingFlag& operator=(const TFillingFlag&) = delete;

private:
    bool& flag_;
};

// A true/false parameter's words in the interface's language.
WideString TrueText() { return LangText(u"true"); }
WideString FalseText() { return LangText(u"false"); }

// A choice of a selection in the interface's words (the empty choice is
// none to translate). The template reads the choice as it is kept.
WideString ChoiceText(const WideString& choice) { return choice.empty() ? choice : LangText(choice); }

// The value as its cell shows it: a true/false parameter's and a
// selection's in the interface's words, any other as it is kept.
WideString CellText(const TEffectParam& param) {
    if (SameType(param.Type, u"selection")) return ChoiceText(param.Value);
    if (!SameType(param.Type, u"bool")) return param.Value;
    if (WideSameText(param.Value, u"true")) return TrueText();
    if (WideSameText(param.Value, u"false")) return FalseText();
    return param.Value;
}

}  // namespace

void FillParamsGrid(TValueListEditor& grid, const EffectRecord& record, bool& fillingFlag) {
    TFillingFlag filling(fillingFlag);
    grid.Strings().BeginUpdate();
    try {
        grid.Strings().Clear();
        for (const TEffectParam& param : record.Params) {
            if (SameType(param.Type, u"const")) continue;
            // The row just added gets its editing (a lookup by key would give
            // a second parameter of the same caption the first one's row).
            TItemProp* prop = grid.ItemProps(grid.InsertRow(LangText(param.Caption), CellText(param), true));
            if (SameType(param.Type, u"color") || SameType(param.Type, u"imagefile")) {
                prop->EditStyle = esEllipsis;
            } else if (SameType(param.Type, u"bool")) {
                prop->EditStyle = esPickList;
                prop->PickList = {TrueText(), FalseText()};
            } else if (SameType(param.Type, u"selection")) {
                prop->EditStyle = esPickList;
                prop->PickList.clear();
                for (const WideString& choice : SelectionChoices(param.Selection)) prop->PickList.push_back(ChoiceText(choice));
            } else {
                prop->EditStyle = esSimple;
                prop->PickList.clear();
            }
        }
    } catch (...) {
        grid.Strings().EndUpdate();
        throw;
    }
    grid.Strings().EndUpdate();
}

TEffectParam* ParamOfGridRow(EffectRecord& record, const WideString& key) {
    for (TEffectParam& param : record.Params)
        if (!SameType(param.Type, u"const") && WideSameText(param.Caption, key)) return &param;
    for (TEffectParam& param : record.Params)
        if (!SameType(param.Type, u"const") && WideSameText(LangText(param.Caption), key)) return &param;
    return nullptr;
}

WideString EffectDisplayName(const WideString& name) {
    const size_t dot = name.rfind(u'.');
    if (dot == WideString::npos || dot == 0) return LangText(name);
    return LangText(name.substr(0, dot)) + name.substr(dot);
}

WideString EffectNodeName(const TTreeNode& node) {
    // A template's record names it and its theme; a theme without templates
    // shows its own name.
    if (node.Parent()) {
        const auto* record = node.DataAs<EffectRecord>();
        return record && !record->TemplateName.empty() ? record->TemplateName : node.Text();
    }
    const auto* first = node.Count() > 0 ? node.Item(0)->DataAs<EffectRecord>() : nullptr;
    return first && !first->ThemeName.empty() ? first->ThemeName : node.Text();
}

TTreeNode* SelectEffectNode(TTreeView& view, const WideString& theme, const WideString& templateName) {
    TTreeNodes& items = view.Items();
    for (int i = 0; i < items.RootCount(); ++i) {
        TTreeNode* root = items.Root(i);
        if (!WideSameText(EffectNodeName(*root), theme)) continue;
        for (int k = 0; k < root->Count(); ++k) {
            TTreeNode* node = root->Item(k);
            if (!WideSameText(EffectNodeName(*node), templateName)) continue;
            root->Expand(false);
            view.SetSelected(node);
            return node;
        }
    }
    view.SetSelected(nullptr);
    return nullptr;
}

void TranslateEffectTree(TTreeView& view) {
    TTreeNodes& items = view.Items();
    for (int i = 0; i < items.RootCount(); ++i) {
        TTreeNode* theme = items.Root(i);
        if (theme->Count() > 0) theme->SetText(EffectDisplayName(EffectNodeName(*theme)));
        for (int k = 0; k < theme->Count(); ++k) theme->Item(k)->SetText(EffectDisplayName(EffectNodeName(*theme->Item(k))));
    }
}

TTreeNode* FillEffectTreeView(TTreeView& view, const TEffectTree& tree) {
    // Every effect tree draws its selected node in white on the selection.
    view.OnCustomDrawItem = [](TTreeView*, TTreeNode*, TCustomDrawState state, TTreeDrawColors& colors, bool&) {
        if (state & cdsSelected) colors.TextColor = RGBColor(0xFF, 0xFF, 0xFF);
    };
    TTreeNodes& items = view.Items();
    items.BeginUpdate();
    try {
        items.Clear();
        for (const TEffectTheme& theme : tree.Themes) {
            TTreeNode* root = items.AddChild(nullptr, theme.Templates.empty() ? theme.Name : EffectDisplayName(theme.Name));
            root->SetImageIndex(3);
            root->SetSelectedIndex(3);
            for (const TEffectTemplateNode& node : theme.Templates) {
                TTreeNode* child = items.AddChildObject(
                    root, node.Effect ? EffectDisplayName(node.FileName) : node.FileName, node.Effect.get());
                child->SetImageIndex(1);
                child->SetSelectedIndex(0);
            }
        }
        view.FullExpand();
        if (TTreeNode* first = items.GetFirstNode()) first->Expand(false);
    } catch (...) {
        items.EndUpdate();
        throw;
    }
    items.EndUpdate();
    TTreeNode* first = items.GetFirstNode();
    TTreeNode* child = first ? first->GetFirstChild() : nullptr;
    if (child) view.SetSelected(child);
    return child;
}

namespace {

std::optional<WideString> RefuseParamValue(const std::string& message) {
    Application().MessageBox(message, "", MB_OK | MB_ICONERROR);
    return std::nullopt;
}

}  // namespace

std::optional<WideString> CheckEffectParamValue(const TEffectParam& param, const WideString& value) {
    const std::string caption = UcSystem::WideToUtf8(LangText(param.Caption));
    const bool colour = WideSameText(param.Type, u"color"), integer = WideSameText(param.Type, u"integer");
    const std::string colourForm = UcSystem::WideToUtf8(
        LangText(u"A color is written 0xRRGGBB or #RRGGBB: RR, GG and BB are its red, green and "
                 u"blue, each a hexadecimal number from 00 to FF."));
    const std::string min = UcSystem::WideToUtf8(param.Min), max = UcSystem::WideToUtf8(param.Max);
    // A number's bounds as its refusals give them: " (1 - 200)".
    const std::string bounds = !integer || (min.empty() && max.empty())
                                   ? std::string()
                                   : " (" + (min.empty() ? std::string("...") : min) + " - " +
                                         (max.empty() ? std::string("...") : max) + ")";
    // Only a picture may be taken away, and a selection to its empty
    // choice. Every other emptied value is said as empty, whatever its type
    // (a number with the values it takes, a colour with its form; blanks
    // are no number and no colour either).
    const bool blank = integer || colour ? WideTrim(value).empty() : value.empty();
    if (blank && !WideSameText(param.Type, u"imagefile")) {
        const bool emptyChoice = WideSameText(param.Type, u"selection") && [&param] {
            for (const WideString& choice : SelectionChoices(param.Selection))
                if (choice.empty()) return true;
            return false;
        }();
        if (!emptyChoice)
            return RefuseParamValue(UcSystem::WideToUtf8(LangText(u"This value cannot be empty:")) + " " + caption +
                                    bounds + (colour ? "\n" + colourForm : std::string()));
    }
    if (colour) {
        if (std::optional<WideString> parsed = ColorTextValue(WideTrim(value))) return parsed;
        return RefuseParamValue(UcSystem::WideToUtf8(LangText(u"This value must be a color:")) + " " + caption + "\n" +
                                colourForm);
    }
    if (WideSameText(param.Type, u"bool")) {
        // The interface's words or the kept ones, in any case.
        const WideString text = WideTrim(value);
        if (WideSameText(text, TrueText()) || WideSameText(text, u"true")) return WideString(u"true");
        if (WideSameText(text, FalseText()) || WideSameText(text, u"false")) return WideString(u"false");
        return value;
    }
    if (WideSameText(param.Type, u"selection")) {
        // A choice as the interface words it, else as it is kept, in any
        // case; any other text as it is.
        const std::vector<WideString> choices = SelectionChoices(param.Selection);
        for (const WideString& choice : choices)
            if (ChoiceText(choice) == value) return choice;
        for (const WideString& choice : choices)
            if (WideSameText(ChoiceText(choice), value) || WideSameText(choice, value)) return choice;
        return value;
    }
    if (!integer) return value;
    // A whole number within the declared bounds.
    const std::string text = UcSystem::WideToUtf8(WideTrim(value));
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    bool good = !text.empty() && end && *end == '\0';
    if (good && !min.empty() && number < std::strtol(min.c_str(), nullptr, 10)) good = false;
    if (good && !max.empty() && number > std::strtol(max.c_str(), nullptr, 10)) good = false;
    if (good) return UcSystem::Utf8ToWide(std::to_string(number));
    return RefuseParamValue(UcSystem::WideToUtf8(LangText(u"This value must be a whole number:")) + " " + caption + bounds);
}

bool TakeParamsGridValues(TValueListEditor& grid, EffectRecord* record, bool& fillingFlag) {
    if (!record) {
        if (grid.RowCount() > 1) {
            TFillingFlag filling(fillingFlag);
            grid.Strings().Clear();
        }
        return false;
    }
    bool changed = false;
    for (int row = 1; row < grid.RowCount(); ++row) {
        TEffectParam* param = ParamOfGridRow(*record, grid.Keys(row));
        const WideString typed = grid.Cells(1, row);
        if (!param || typed == CellText(*param)) continue;
        const std::optional<WideString> value = CheckEffectParamValue(*param, typed);
        if (!value) grid.RefuseValue();
        if (value && *value != param->Value) {
            param->Value = *value;
            changed = true;
        }
        if (grid.Cells(1, row) != CellText(*param)) {
            TFillingFlag filling(fillingFlag);
            grid.SetCells(1, row, CellText(*param));
        }
    }
    return changed;
}
