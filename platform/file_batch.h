// Files written as one: each goes into a work file beside its target, and
// Commit moves them all into place once every one is written. Until then
// (a write that fails, a batch dropped) the targets stay as they were and
// the work files go. Errors name the target, never a work file.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/stream.h"

class TFileBatch {
public:
    TFileBatch() = default;
    ~TFileBatch();
    TFileBatch(const TFileBatch&) = delete;
    TFileBatch& operator=(const TFileBatch&) = delete;
    // The target's bytes, written by write into its work file's stream.
    void Write(const std::string& target, const std::function<void(TStream&)>& write);
    // The same for a writer that writes a file by name: it is handed the
    // work file's name.
    void WriteNamed(const std::string& target, const std::function<void(const std::string& work)>& write);
    // A copy of the file source; nothing is written when the target holds
    // the same bytes already.
    void Copy(const std::string& source, const std::string& target);
    // Renames every work file over its target, once every target's name
    // is checked (CheckTargetName). A rename that fails puts the targets
    // replaced before it back as they were, and raises naming its target.
    void Commit();

private:
    std::vector<std::pair<std::string, std::string>> files_;  // work file, target
};

// Raises the stream error again, of the same kind, with the work file's
// name replaced by the target's (or the target named first when the
// message has no file name): the user chose the target; a file beside it
// means nothing to them, and a bare "Stream write error" names no file.
[[noreturn]] void RethrowNamingTarget(const EStreamError& e, const std::string& work, const std::string& target);
// The text with every mention of the work file replaced by the target.
std::string NamingTarget(std::string text, const std::string& work, const std::string& target);
