// The formatted text of a text stage as lines of runs by font-style index,
// the way the stage editor holds it (each character carries the index of
// its style in the style list), and written back as the editor writes it.
// Deleting a style renumbers the runs: text in the deleted style goes to
// style 0 ("default"), text in later styles keeps its style, now one lower.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "controls/ucsystem.h"

struct TStyledRun {
    int Style = 0;
    WideString Text;
};
using TStyledLines = std::vector<std::vector<TStyledRun>>;

// The lines of a "<Txt.StrFormatedText>" document, each run's style found
// by its "format" name through styleIndex (a run without that attribute is
// in style 0; an element without a text value is no run). Nothing when the
// text is not well-formed XML or has another root.
std::optional<TStyledLines> ReadStyledLines(const WideString& xml,
                                            const std::function<int(const WideString&)>& styleIndex);
// The document of the lines, runs named by styleName; neighbouring runs of
// one style are written as one, empty runs not at all.
WideString WriteStyledLines(const TStyledLines& lines, const std::function<WideString(int)>& styleName);
// The runs after the style at index deleted left the list.
void RenumberAfterDeletedStyle(TStyledLines& lines, int deleted);
