/*
 * Refuses a command whose output would destroy a file. The project's records are turned into a
 * list of paths, each path into an identity, and the identities of the files written are compared
 * with each other and with that list. The first clash is thrown as an ENameClash carrying both
 * files and the worded message. The check only looks at the file system, so a command has to call
 * it before it opens its first output.
 */
#include "app/written_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "app/app_utils.h"
#include "app/effect_builders.h"
#include "app/project.h"
#include "app/templates.h"
#include "app/wording.h"
#include "controls/ucsysutils.h"
#include "platform/paths.h"

namespace {

// A name as the file system finds it: absolute, its links, '.' and '..'
// resolved as far as the path exists; the device and inode of the file
// there, when there is one.
struct TFileIdentity {
    std::string Normal;
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
};

TFileIdentity Identify(const std::string& path) {
    namespace fs = std::filesystem;
    TFileIdentity identity;
    const fs::path native(NativePath(path));
    std::error_code error;
    // Resolves the part of the path that exists and appends the rest, so a file still to be
    // created gets a comparable name too.
    fs::path normal = fs::weakly_canonical(fs::absolute(native, error), error);
    // If resolving fails, as in a loop of links, the name is still compared, with '.' and '..'
    // folded in the text alone.
    if (error) normal = fs::absolute(native, error).lexically_normal();
    identity.Normal = normal.string();
    struct stat status {};
    // stat follows links, so a symbolic link gets the identity of its target.
    if (stat(native.c_str(), &status) == 0) {
        identity.Exists = true;
        identity.Device = status.st_dev;
        identity.Inode = status.st_ino;
    }
    return identity;
}

bool Same(const TFileIdentity& a, const TFileIdentity& b) {
    // Two existing files are compared by inode alone, which makes hard links one file. If either
    // is missing, only the resolved names are left to compare.
    if (a.Exists && b.Exists) return a.Device == b.Device && a.Inode == b.Inode;
    return a.Normal == b.Normal;
}

}  // namespace

std::string TNameClash::Message(const std::function<WideString(const WideString&)>& wording) const {
    const auto word = [&wording](const char16_t* english) {
        return UcSystem::WideToUtf8(wording ? wording(english) : WideString(english));
    };
    // Other.What is not used in this sentence; a file that is read is named by its path only.
    if (Read)
        return WordedText(wording,
                          u"Cannot write %s \"%s\": the project uses that file (\"%s\"), which would be lost. "
                          u"Choose another name.",
                          {word(Written.What), Written.Path, Other.Path});
    return WordedText(wording,
                      u"Cannot write %s \"%s\": %s (\"%s\") would be written to the same file. Choose another name.",
                      {word(Written.What), Written.Path, word(Other.What), Other.Path});
}

// The base is built before the member, so the message is made from the clash before it is moved
// away.
ENameClash::ENameClash(TNameClash said)
    : Exception(said.Message([](const WideString& english) { return AppText(english); })), Said(std::move(said)) {}

bool SameFile(const std::string& a, const std::string& b) { return Same(Identify(a), Identify(b)); }

void CheckWrittenFiles(const std::vector<TWrittenFile>& written, const std::vector<std::string>& named) {
    // Each read once: a project of many stages names its templates many times.
    std::vector<std::string> read = named;
    std::sort(read.begin(), read.end());
    read.erase(std::unique(read.begin(), read.end()), read.end());
    std::vector<TFileIdentity> writes, reads;
    for (const TWrittenFile& file : written) writes.push_back(Identify(file.Path));
    // An empty name gets a blank entry so that both lists keep the same index; the comparison
    // below skips it.
    for (const std::string& file : read) reads.push_back(file.empty() ? TFileIdentity() : Identify(file));
    for (size_t i = 0; i < written.size(); ++i) {
        // Each pair is tried once. The file listed first is the one reported as refused, so a
        // movie listed before its page gives "the movie" and then "the movie's page".
        for (size_t j = 0; j < i; ++j)
            if (Same(writes[i], writes[j])) throw ENameClash({written[j], written[i], false});
        for (size_t j = 0; j < read.size(); ++j)
            if (!read[j].empty() && Same(writes[i], reads[j]))
                throw ENameClash({written[i], {read[j], u"the file"}, true});
    }
}

std::vector<std::string> ProjectNamedFiles(const ProjectRecord& project) {
    std::vector<std::string> files;
    const auto add = [&files](const WideString& file) {
        if (!file.empty()) files.push_back(UcSystem::WideToUtf8(file));
    };
    // Without an effect record neither the template nor its parameters count, even when the name
    // of a preloader is set.
    const auto addEffect = [&](const WideString& templateFile, const EffectRecord* effect) {
        if (effect == nullptr) return;
        add(templateFile);
        for (const TEffectParam& param : effect->Params)
            if (WideSameText(param.Type, u"imagefile")) add(MakeAbsolutePath(WideTrim(param.Value)));
    };
    // The switches (PreloaderOn, SoundOn, PicturesOn, BgEffectsOn) are not
    // looked at: what they switch off is the user's all the same.
    addEffect(GetProgramFolder() + u"preloader/" + project.PreloaderName, project.PreloaderEffect);
    add(project.SoundFile);
    for (const BgImageRecord* record : project.Pictures)
        if (record != nullptr) add(record->FileName);
    // The null test has to come before the call, since the effect is dereferenced to build the
    // template's path.
    for (const EffectRecord* effect : project.BgEffects)
        if (effect != nullptr) addEffect(TemplatePath(EffectFolderName(ekBackground), *effect), effect);
    for (const auto* stages : {&project.StaticStages, &project.Stages})
        for (const StageRecord* stage : *stages) {
            if (stage == nullptr) continue;
            // The picture of a text stage is not listed, even if the record still holds its name.
            if (stage->PictureStage) add(MakeAbsolutePath(stage->PictureFile));
            if (stage->Effect != nullptr)
                addEffect(TemplatePath(EffectFolderName(stage->PictureStage ? ekImage : ekText), *stage->Effect),
                          stage->Effect.get());
        }
    return files;
}

// A save checked against this list would be refused its own file, so it has to use
// ProjectNamedFiles.
std::vector<std::string> ProjectKeptFiles(const ProjectRecord& project) {
    std::vector<std::string> files = ProjectNamedFiles(project);
    for (const WideString& file : project.ProjectFiles)
        if (!file.empty()) files.push_back(UcSystem::WideToUtf8(file));
    return files;
}
