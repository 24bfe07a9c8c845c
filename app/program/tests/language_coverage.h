// The check that the shipped German and French files translate every text
// a test saw the windows look up, and that the English file names it (it
// is what a file that lacks texts is weighed against).
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/program/languages.h"
#include "controls/ucsysutils.h"

inline void ExpectShippedLanguagesTranslate(const std::string& programFolder, const std::set<WideString>& keys) {
    for (const char* name : {"German", "French", "English"}) {
        TInterfaceLanguage language(UcSystem::Utf8ToWide(programFolder + "languages/" + name + ".ini"));
        std::set<WideString> present;
        for (const WideString& key : language.Keys()) present.insert(key);
        for (const WideString& key : keys)
            EXPECT_TRUE(present.count(UcWideUpperCase(key)))
                << name << ".ini has no translation of \"" << UcSystem::WideToUtf8(key) << "\"";
    }
}
