// Right-to-left scripts in a stage's formatted text. The movie lays a text
// out letter by letter, left to right, from the characters it is given;
// Arabic and Hebrew come out right only when the characters stand in the
// order they show, and Arabic letters in the forms that join them to their
// neighbours. Both are done here, before the font's glyphs are taken (the
// Unicode bidirectional algorithm and Arabic joining of FriBidi).
#pragma once

#include <map>
#include <vector>

#include "controls/ucsystem.h"

struct StageRecord;

// The formatted text ("<Txt.StrFormatedText>" with its lines and styled
// runs) as it shows: in each line holding right-to-left letters, the
// characters in display order (mirrored where the script says, e.g. a
// bracket), Arabic letters in their joined presentation forms (lam-alef as
// one), and the runs cut where the display order crosses them, each piece
// keeping its style. Text without right-to-left letters, and text that is
// not such a document, comes back unchanged.
WideString DisplayOrderText(const WideString& formattedText);

// A movie's fonts know characters by 16-bit codes: those beyond (most
// emoji) are carried under private-use codes that no stage's text uses,
// from U+F8FF down, the same code for the same character in every stage,
// and the fonts draw each character's outline under its code. The
// characters of the stages' texts that get a code, with the code (those
// left when the private-use codes run out get none).
std::map<char32_t, char16_t> CarriedCharacters(const std::vector<const StageRecord*>& stages);
// The text with each character the map carries written as its code.
WideString CarriedText(const WideString& text, const std::map<char32_t, char16_t>& carried);
