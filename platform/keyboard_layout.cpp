/*
 * Works out which character a letter or digit key gives in the active keyboard layout, by
 * compiling that layout with xkbcommon. The setters store the active group and the window system's
 * lists; LayoutAndVariant picks one layout and variant from those lists, the environment, the
 * settings file or "us". KeyboardLayoutKeyText asks it for each letter or digit, compiles anew
 * only when the pair has changed, and then looks the key up. The group is atomic, the lists have a
 * mutex of their own, and the compiled layout has another, taken first when both are needed.
 */
#include "platform/keyboard_layout.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <vector>


namespace {

// The US layout's keys of the letters and digits, as evdev numbers them
// (an xkb key code is the evdev code plus 8).
const std::map<char, int>& UsKeys() {
    // Each row runs along consecutive codes from its first one: '1' is 2 and '0' is 11, 'A' is 30
    // and 'S' is 31.
    static const std::map<char, int> keys = [] {
        std::map<char, int> k;
        const char* rows[] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
        const int firsts[] = {2, 16, 30, 44};
        for (int r = 0; r < 4; ++r)
            for (int i = 0; rows[r][i]; ++i) k[rows[r][i]] = firsts[r] + i;
        return k;
    }();
    return keys;
}

std::atomic<unsigned> gGroup{0};

// The entry of a comma-separated list at the active group. A list of
// layouts shorter than that gives its last; one of variants, none.
std::string Unquoted(std::string value, unsigned group, bool variants = false) {
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ')) value.pop_back();
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
    std::vector<std::string> entries;
    size_t start = 0;
    for (size_t comma; (comma = value.find(',', start)) != std::string::npos; start = comma + 1)
        entries.push_back(value.substr(start, comma - start));
    entries.push_back(value.substr(start));
    // At group 1 the list "us" gives "us" as a layout but "" as a variant, since the last variant
    // belongs to another layout; ",phonetic" gives "" at group 0 and "phonetic" at group 1.
    if (group >= entries.size() && variants) return "";
    return entries[std::min<size_t>(group, entries.size() - 1)];
}

// The window system's lists, when it told them.
struct TSystemLayouts {
    std::mutex Lock;
    std::string Layouts, Variants;
};
TSystemLayouts& SystemLayouts() {
    static TSystemLayouts layouts;
    return layouts;
}

std::pair<std::string, std::string> LayoutAndVariant() {
    // Read once, so that the layout and its variant come from the same place in their lists even
    // if the group changes meanwhile.
    const unsigned group = gGroup.load();
    {
        TSystemLayouts& system = SystemLayouts();
        const std::lock_guard guard(system.Lock);
        if (!system.Layouts.empty()) return {Unquoted(system.Layouts, group), Unquoted(system.Variants, group, true)};
    }
    const char* layout = std::getenv("XKB_DEFAULT_LAYOUT");
    if (layout && *layout) {
        const char* variant = std::getenv("XKB_DEFAULT_VARIANT");
        return {Unquoted(layout, group), variant ? Unquoted(variant, group, true) : ""};
    }
    std::ifstream settings("/etc/default/keyboard");
    std::string line, name, variant;
    while (std::getline(settings, line)) {
        if (line.rfind("XKBLAYOUT=", 0) == 0) name = Unquoted(line.substr(10), group);
        if (line.rfind("XKBVARIANT=", 0) == 0) variant = Unquoted(line.substr(11), group, true);
    }
    return {name.empty() ? "us" : name, variant};
}

// One compiled layout, kept while its name stays the same.
class TCompiledLayout {
public:
    explicit TCompiledLayout(const std::pair<std::string, std::string>& names) : names_(names) {
        // The flag keeps xkbcommon from taking names from the environment itself; LayoutAndVariant
        // decides when that has its turn. A step that fails leaves the later pointers null.
        context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        if (!context_) return;
        xkb_rule_names rules{};
        rules.layout = names.first.c_str();
        rules.variant = names.second.c_str();
        keymap_ = xkb_keymap_new_from_names(context_, &rules, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap_) state_ = xkb_state_new(keymap_);
    }
    ~TCompiledLayout() {
        if (state_) xkb_state_unref(state_);
        if (keymap_) xkb_keymap_unref(keymap_);
        if (context_) xkb_context_unref(context_);
    }
    TCompiledLayout(const TCompiledLayout&) = delete;
    TCompiledLayout& operator=(const TCompiledLayout&) = delete;

    const std::pair<std::string, std::string>& Names() const { return names_; }
    // The state is made last, so it stands for the context and the keymap too. KeyChar and Types
    // use keymap_ unchecked, so call them only when this is true.
    bool Ready() const { return state_ != nullptr; }
    // What the key gives unshifted, or at the level given.
    char32_t KeyChar(int evdev, unsigned level = 0) const {
        const xkb_keycode_t key = static_cast<xkb_keycode_t>(evdev + 8);
        const xkb_keysym_t* syms = nullptr;
        // Layout index 0, as the keymap is compiled for one layout. A key with no symbol at this
        // level gives 0, and so does a symbol that stands for no character.
        if (xkb_keymap_key_get_syms_by_level(keymap_, key, 0, level, &syms) < 1) return 0;
        return xkb_keysym_to_utf32(syms[0]);
    }
    // Whether some key of the layout types the character (unshifted or
    // shifted).
    bool Types(char32_t c) const {
        for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap_); key <= xkb_keymap_max_keycode(keymap_); ++key)
            for (unsigned level = 0; level < 2; ++level) {
                const xkb_keysym_t* syms = nullptr;
                if (xkb_keymap_key_get_syms_by_level(keymap_, key, 0, level, &syms) >= 1 &&
                    xkb_keysym_to_utf32(syms[0]) == c)
                    return true;
            }
        return false;
    }

private:
    std::pair<std::string, std::string> names_;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

std::mutex& LayoutLock() {
    static std::mutex lock;
    return lock;
}

std::u16string Text(char32_t c) {
    if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
    // A surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits (0x3D) give 0xD83D and
    // whose lower ten (0x200) give 0xDE00.
    c -= 0x10000;
    return {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

}  // namespace

void SetKeyboardLayoutGroup(unsigned group) { gGroup.store(group); }

void SetKeyboardLayouts(const std::string& layouts, const std::string& variants) {
    TSystemLayouts& system = SystemLayouts();
    // Both lists change under one lock, so a reader never pairs new layouts with old variants.
    const std::lock_guard guard(system.Lock);
    system.Layouts = layouts;
    system.Variants = variants;
}
unsigned KeyboardLayoutGroup() { return gGroup.load(); }

std::string KeyboardLayoutName() {
    const auto names = LayoutAndVariant();
    return names.second.empty() ? names.first : names.first + ", " + names.second;
}

std::u16string KeyboardLayoutKeyText(uint16_t virtualKey) {
    char letter = 0;
    if (virtualKey >= 'A' && virtualKey <= 'Z') letter = static_cast<char>(virtualKey);
    else if (virtualKey >= '0' && virtualKey <= '9') letter = static_cast<char>(virtualKey);
    else if (virtualKey >= 0x60 && virtualKey <= 0x69) return std::u16string(1, static_cast<char16_t>(u'0' + virtualKey - 0x60));
    else return u"";
    std::lock_guard guard(LayoutLock());
    static std::unique_ptr<TCompiledLayout> layout;
    const auto names = LayoutAndVariant();
    // Compiling is the costly step, so the result is kept between calls. A layout that failed to
    // compile is kept too, and is not tried again until the names change.
    if (!layout || layout->Names() != names) layout = std::make_unique<TCompiledLayout>(names);
    if (!layout->Ready()) return u"";
    // Only 'A'-'Z' and '0'-'9' get this far, and UsKeys has them all, so at() does not throw.
    const int key = UsKeys().at(letter);
    // On a French layout the key of 1 gives '&' unshifted and '1' shifted, so the answer is still
    // "1".
    if (letter >= '0' && letter <= '9') {
        // The digit stays while its own key types it.
        if (layout->KeyChar(key, 0) == static_cast<char32_t>(letter) ||
            layout->KeyChar(key, 1) == static_cast<char32_t>(letter))
            return std::u16string(1, static_cast<char16_t>(letter));
        const char32_t produced = layout->KeyChar(key, 0);
        return produced ? Text(produced) : std::u16string(1, static_cast<char16_t>(letter));
    }
    const char32_t lower = static_cast<char32_t>(letter - 'A' + 'a');
    // A German layout has z on another key than the US one, yet 'Z' answers "Z", because Types
    // searches the whole keymap and not just the US place.
    if (layout->Types(lower) || layout->Types(static_cast<char32_t>(letter)))
        return std::u16string(1, static_cast<char16_t>(letter));
    // A layout without Latin letters: the key at the letter's US place,
    // its shifted (capital) character.
    const char32_t shifted = layout->KeyChar(key, 1);
    const char32_t produced = shifted ? shifted : layout->KeyChar(key, 0);
    return produced ? Text(produced) : std::u16string(1, static_cast<char16_t>(letter));
}
