// A language file as the interface reads it: its section "INTERFACE" and
// the locale, then lookups of keys it has and has not.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "app/program/languages.h"
#include "fuzz/fuzz_input.h"
#include "platform/work_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    static const std::string path = "/tmp/tw-fuzz-language-" + std::to_string(getpid()) + ".ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        TInterfaceLanguage language(UcSystem::Utf8ToWide(path));
        for (const WideString& key : language.Keys()) (void)language.Text(key, u"x");
        (void)language.Text(u"Radius(%:", u"Radius(%):");
        (void)language.Name();
        (void)language.Locale();
    } catch (const EWorkBudget&) {
        // Refused for what it costs: any allocation of the load may say so.
    } catch (const ELanguageError&) {
    }
    return 0;
}
