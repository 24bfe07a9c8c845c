// The files one command writes against each other and against the files it
// reads or keeps: a movie named like its page, a GIF named like a picture
// the project names (shown or switched off), a project saved over its own
// sound. Each such clash is refused
// before anything is written, naming both files, for a file written over
// another of the same command, or over one the command reads, is lost.
//
// Names are compared as the file system finds them: case-sensitive, after
// '.', '..' and symbolic links are resolved, and two names of one existing
// file (a hard link) are one file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "controls/ucsystem.h"
#include "platform/errors.h"

struct ProjectRecord;

// A file a command writes and what it is to the user, in English (the
// interface's words for it are looked up by that text): "the movie", "the
// movie's page", "the web player's file", "the GIF image", "the AVI video",
// "the project file".
struct TWrittenFile {
    std::string Path;
    const char16_t* What = u"the file";
};

// A clash, as the user is told it.
struct TNameClash {
    TWrittenFile Written;
    // Another file the command writes to the same file, or (Read) the file
    // the command reads that it would be written over.
    TWrittenFile Other;
    bool Read = false;
    // What the user is told, in the words wording gives for its English
    // texts ("%s" standing for each value in turn); English without.
    std::string Message(const std::function<WideString(const WideString&)>& wording = {}) const;
};

// Raised with its message in the interface's language (AppText).
class ENameClash : public Exception {
public:
    explicit ENameClash(TNameClash said);
    TNameClash Said;
};

// Whether two names are one file, as the file system finds them.
bool SameFile(const std::string& a, const std::string& b);

// Raises ENameClash when two of the written files are one, or one of them
// is one of the files read; nothing is touched.
void CheckWrittenFiles(const std::vector<TWrittenFile>& written, const std::vector<std::string>& read);

// Every file the project names, as the composer names them: its templates,
// its pictures and the pictures its templates are handed, its background
// movies and its sound, whether the setting that names one is switched on
// or off (the user switches it on again, and saving keeps it) and whether
// the file is there. No command writes over any of them.
std::vector<std::string> ProjectNamedFiles(const ProjectRecord& project);
// Those and the files the project itself is kept in (ProjectFiles): what a
// movie, its page or an export is never written over. Saving the project
// writes those, and is checked against the named files alone.
std::vector<std::string> ProjectKeptFiles(const ProjectRecord& project);
