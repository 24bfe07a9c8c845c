// The reasons the system gives for a failed call, as the user reads them.
//
// Every message that says why a file, a folder or a connection failed takes
// the system's reason from here, never from strerror or error_code::message
// directly: the common reasons are worded in fixed English (the C library's
// own texts follow the system's locale, not the program's language) and put
// through the wording the interface sets, so that they speak its language.
#pragma once

#include <string>
#include <system_error>
#include <vector>

// The text of a system error number.
std::string SystemErrorText(int code);
// An error of the system's or the generic category by its number; any
// other category's own message.
std::string SystemErrorText(const std::error_code& error);
// The English texts SystemErrorText words itself, for the checks of the
// language files.
const std::vector<std::string>& SystemErrorEnglishTexts();
// The lookup of an English text in the interface's language (UTF-8 both
// ways); nullptr: English. Called from any thread.
using TSystemErrorWording = std::string (*)(const std::string& english);
void SetSystemErrorWording(TSystemErrorWording wording);
