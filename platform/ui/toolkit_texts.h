// The texts the toolkit's own controls show unless the program gives its
// own: a grid's "Key" and "Value" titles, a colour palette's "Automatic",
// "Other Colors..." and "Text Color Window". They are English until the
// program hands the toolkit a translator (its interface language), and
// each control that shows one follows every new translator at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

using TToolkitTranslator = std::function<std::u16string(const std::u16string& english)>;

// Sets the translator (empty: English) and has every control re-caption.
void SetToolkitTranslator(TToolkitTranslator translate);
// A toolkit text in the program's language.
std::u16string ToolkitText(const std::u16string& english);

// A control's wish to hear of a new translator, for as long as it lives.
class TToolkitTextsHook {
public:
    explicit TToolkitTextsHook(std::function<void()> changed);
    ~TToolkitTextsHook();
    TToolkitTextsHook(const TToolkitTextsHook&) = delete;
    TToolkitTextsHook& operator=(const TToolkitTextsHook&) = delete;

private:
    uint64_t id_;
};
