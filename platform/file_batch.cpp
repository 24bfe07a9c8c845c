#include "platform/file_batch.h"

#include <algorithm>
#include <cstring>

#include "platform/paths.h"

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

void TFileBatch::Commit() {
    for (const auto& file : files_) ReplaceFile(file.first, file.second);
    files_.clear();
}
