// Right-to-left scripts in a stage's formatted text. The movie lays a text
// out letter by letter, left to right, from the characters it is given;
// Arabic and Hebrew come out right only when the characters stand in the
// order they show, and Arabic letters in the forms that join them to their
// neighbours. Both are done here, before the font's glyphs are taken (the
// Unicode bidirectional algorithm and Arabic joining of FriBidi).
#pragma once

#include "controls/ucsystem.h"

// The formatted text ("<Txt.StrFormatedText>" with its lines and styled
// runs) as it shows: in each line holding right-to-left letters, the
// characters in display order (mirrored where the script says, e.g. a
// bracket), Arabic letters in their joined presentation forms (lam-alef as
// one), and the runs cut where the display order crosses them, each piece
// keeping its style. Text without right-to-left letters, and text that is
// not such a document, comes back unchanged.
WideString DisplayOrderText(const WideString& formattedText);
