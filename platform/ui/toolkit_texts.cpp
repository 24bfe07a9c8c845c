/*
 * Keeps one process-wide translator and a list of change callbacks. A new translator is stored
 * before the callbacks run, so a control that asks for its text from inside one already gets the
 * new language.
 */
#include "platform/ui/toolkit_texts.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

TToolkitTranslator& Translator() {
    static TToolkitTranslator translate;
    return translate;
}

struct THook {
    uint64_t id;
    std::function<void()> changed;
};

std::vector<THook>& Hooks() {
    static std::vector<THook> hooks;
    return hooks;
}

}  // namespace

void SetToolkitTranslator(TToolkitTranslator translate) {
    Translator() = std::move(translate);
    // A control may go while the others re-caption: each is looked up anew.
    std::vector<uint64_t> ids;
    for (const THook& hook : Hooks()) ids.push_back(hook.id);
    for (uint64_t id : ids) {
        auto& hooks = Hooks();
        auto it = std::find_if(hooks.begin(), hooks.end(), [&](const THook& h) { return h.id == id; });
        if (it == hooks.end()) continue;
        // The copy keeps the callable alive while it runs, even if it destroys its own hook or
        // adds one and the vector moves.
        auto changed = it->changed;
        changed();
    }
}

std::u16string ToolkitText(const std::u16string& english) {
    if (!Translator()) return english;
    std::u16string text = Translator()(english);
    return text.empty() ? english : text;
}

TToolkitTextsHook::TToolkitTextsHook(std::function<void()> changed) {
    // Ids are not reused, so an id gathered earlier cannot match a later hook.
    static uint64_t next = 1;
    id_ = next++;
    Hooks().push_back({id_, std::move(changed)});
}

TToolkitTextsHook::~TToolkitTextsHook() {
    auto& hooks = Hooks();
    hooks.erase(std::remove_if(hooks.begin(), hooks.end(), [&](const THook& h) { return h.id == id_; }), hooks.end());
}
