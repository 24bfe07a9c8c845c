// Effect templates in the main window's controls: the parameters of an
// effect record in a value-list grid, and an effect tree in a tree view.
#pragma once

#include <optional>
#include <vector>

#include "app/project.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/valedit.h"

// Shows the record's parameters in the grid: one row a parameter whose type
// is not "const", the caption (in the current language) as key and the
// value as value, edited by
// type: "color" and "imagefile" with an ellipsis button, "bool" from the
// pick list "true", "false" in the interface's language (the cell shows its
// value in those words too), "selection" from its choices in the
// interface's language, the cell too (SelectionChoices of app/templates.h:
// "a;;b" has an empty choice, "a;b;" two), others as plain
// text (types without regard to case). fillingFlag holds meanwhile, so the
// grid's change handlers can tell filling from editing.
void FillParamsGrid(TValueListEditor& grid, const EffectRecord& record, bool& fillingFlag);

// The parameter that a grid row shows (found by its caption, the row's key,
// in English or in the current language, among the parameters that are not
// "const"); nullptr when none.
TEffectParam* ParamOfGridRow(EffectRecord& record, const WideString& key);

// A value typed for a parameter, in the form the project keeps it: an
// "integer" one must be a whole number within its declared min and max, a
// "color" one "0xRRGGBB" or "#RRGGBB" (kept as "0xRRGGBB", the form the
// project file and the templates read); else the user is told, and nothing
// comes back. A "bool" one in the interface's words or in English, in any
// case, is kept as "true" or "false"; a "selection" one that names a choice
// so is kept as the choice (the template reads it in English). Any other
// type, and a "bool" or "selection" one in other words, takes the value as
// it is. An empty value is refused but for a picture (which it takes away)
// and a selection that has an empty choice, and said as empty whatever the
// type (a number's or a colour's blanks too).
std::optional<WideString> CheckEffectParamValue(const TEffectParam& param, const WideString& value);

// The grid's values taken into the record whose parameters it shows: a
// value that CheckEffectParamValue takes is stored, and the cell shows it as
// stored; a refused one (said, and told to the grid: RefuseValue) leaves
// the parameter as it was, and the cell shows that value again. Without a
// record the grid is emptied: it never shows values nobody keeps. True when
// a parameter changed. fillingFlag holds while the cells are set.
bool TakeParamsGridValues(TValueListEditor& grid, EffectRecord* record, bool& fillingFlag);

// The name of a theme or template as the interface's language shows it: a
// template's file name has its name part translated and keeps its
// extension ("Starfield.swf" reads "Sternenfeld.swf" in German). Projects
// and lookups keep the English names.
WideString EffectDisplayName(const WideString& name);

// The English name of a node of an effect tree (the theme's or the
// template's, as projects store it), whatever language the node shows.
WideString EffectNodeName(const TTreeNode& node);

// Selects the node of the template the English names give (its theme
// expanded) and answers it. Where the tree has none (the template is not
// installed here) nothing stays selected, so that no other template looks
// chosen beside the parameters shown, and nullptr comes back.
TTreeNode* SelectEffectNode(TTreeView& view, const WideString& theme, const WideString& templateName);

// Shows every node of an effect tree in the current language.
void TranslateEffectTree(TTreeView& view);

// Puts an effect tree into a tree view (the names in the current language,
// EffectDisplayName): a root node a theme (image 3) with
// a child a template (image 1, selected image 0) whose Data is the
// template's EffectRecord (owned by the tree, not the node). Then expands
// the whole tree and selects the first template of the first theme (as a
// user would: OnChanging and OnChange hear it). Answers that node, nullptr
// when the first theme has no template.
TTreeNode* FillEffectTreeView(TTreeView& view, const TEffectTree& tree);
