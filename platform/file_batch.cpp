#include "platform/file_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/paths.h"
#include "platform/system_errors.h"

std::string NamingTarget(std::string text, const std::string& work, const std::string& target) {
    if (work.empty()) return text;
    for (size_t at = text.find(work); at != std::string::npos; at = text.find(work, at + target.size()))
        text.replace(at, work.size(), target);
    return text;
}

void RethrowNamingTarget(const EStreamError& e, const std::string& work, const std::string& target) {
    std::string message = NamingTarget(e.what(), work, target);
    if (message.find(target) == std::string::npos)
        message = FormatStr("Cannot write file \"%s\". %s", target.c_str(), message.c_str());
    if (dynamic_cast<const EFCreateError*>(&e) != nullptr) throw EFCreateError(message);
    if (dynamic_cast<const EWriteError*>(&e) != nullptr) throw EWriteError(message);
    throw EStreamError(message);
}

TFileBatch::~TFileBatch() {
    for (const auto& file : files_) DeleteFileIfExists(file.first);
}

void TFileBatch::WriteNamed(const std::string& target, const std::function<void(const std::string& work)>& write) {
    std::string work;
    try {
        work = CreateWorkFileBeside(target, ".tmp");
        files_.emplace_back(work, target);
        write(work);
    } catch (const EStreamError& e) {
        RethrowNamingTarget(e, work.empty() ? target : work, target);
    }
}

void TFileBatch::Write(const std::string& target, const std::function<void(TStream&)>& write) {
    WriteNamed(target, [&write](const std::string& work) {
        TFileStream file(work, TFileMode::Create);
        write(file);
        file.Close();
    });
}

void TFileBatch::Copy(const std::string& source, const std::string& target) {
    constexpr int64_t kChunk = 1 << 20;
    std::vector<uint8_t> a(static_cast<size_t>(kChunk)), b(static_cast<size_t>(kChunk));
    TFileStream from(source, TFileMode::OpenRead);
    const int64_t size = from.GetSize();
    if (FileExists(target)) {
        TFileStream there(target, TFileMode::OpenRead);
        bool same = there.GetSize() == size;
        for (int64_t done = 0; same && done < size; done += kChunk) {
            const int64_t count = std::min(kChunk, size - done);
            same = from.Read(a.data(), count) == count && there.Read(b.data(), count) == count &&
                   std::memcmp(a.data(), b.data(), static_cast<size_t>(count)) == 0;
        }
        if (same) return;
        from.Seek(0, TSeekOrigin::Begin);
    }
    Write(target, [&](TStream& file) {
        for (int64_t done = 0; done < size; done += kChunk) {
            const int64_t count = std::min(kChunk, size - done);
            if (from.Read(a.data(), count) != count)
                throw EReadError(FormatStr("Cannot read file \"%s\".", source.c_str()));
            file.WriteBuffer(a.data(), count);
        }
    });
}

namespace {

// A second name for the file at target, so that it can be put back once
// replaced: a hard link, which leaves the target in place, or, where the
// file system has none, the file moved aside. "" when there is no file.
// Raises naming the target when neither can be done, which the replacing
// would then not do either (a file that may not be moved).
std::string KeepAside(const std::string& target) {
    struct stat info {};
    if (lstat(NativePath(target).c_str(), &info) != 0) return {};
    const std::string kept = CreateWorkFileBeside(target, ".old");
    std::remove(kept.c_str());
    if (link(NativePath(target).c_str(), kept.c_str()) == 0) return kept;
    if (std::rename(NativePath(target).c_str(), kept.c_str()) == 0) return kept;
    const int error = errno;
    throw EWriteError(FormatStr("Cannot replace file \"%s\". %s", target.c_str(), SystemErrorText(error).c_str()));
}

}  // namespace

void TFileBatch::Commit() {
    // Every target's name is checked before the first is replaced.
    for (const auto& file : files_) CheckTargetName(file.second);
    // A rename that still fails (a file that may not be replaced, a folder
    // put in a target's place meanwhile) puts the files replaced before it
    // back: the batch is in place whole or not at all.
    struct TReplaced {
        std::string target, kept;
        bool done = false;
    };
    std::vector<TReplaced> replaced;
    replaced.reserve(files_.size());
    try {
        for (const auto& [work, target] : files_) {
            replaced.push_back({target, KeepAside(target)});
            ReplaceFile(work, target);
            replaced.back().done = true;
        }
    } catch (...) {
        for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
            if (!it->kept.empty()) std::rename(it->kept.c_str(), NativePath(it->target).c_str());
            else if (it->done) std::remove(NativePath(it->target).c_str());
        }
        throw;
    }
    for (const TReplaced& file : replaced)
        if (!file.kept.empty()) DeleteFileIfExists(file.kept);
    files_.clear();
}
