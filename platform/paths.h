// Paths and files: the stand-in for the runtime's file-name and file-system
// helpers. Paths use '/'; text with a drive letter ("C:\...", "C:/...") also
// counts as absolute, and backslashes are taken as separators when a path is
// handed to the file system. File names are UTF-8 and case-sensitive.
#pragma once

#include <string>

constexpr char PathDelim = '/';

bool IsPathDelimiter(char c);
bool IsAbsolutePath(const std::string& path);
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);
// Folder part with its trailing delimiter ("" when there is none).
std::string ExtractFilePath(const std::string& path);
std::string ExtractFileName(const std::string& path);
// Extension with its dot ("" when there is none).
std::string ExtractFileExt(const std::string& path);
std::string ChangeFileExt(const std::string& path, const std::string& extension);
// The path of dest relative to the folder baseFolder ("../" steps as needed).
std::string ExtractRelativePath(const std::string& baseFolder, const std::string& dest);
// The path as the file system takes it (backslashes become '/').
std::string NativePath(const std::string& path);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
void ForceDirectories(const std::string& path);
// Deletes the file when it exists; returns whether one was deleted.
bool DeleteFileIfExists(const std::string& path);
// Renames source over target in one step (same folder).
void ReplaceFile(const std::string& source, const std::string& target);
// A name for a new temporary file in the folder of path
// ("<name>.tmp<process>-<count>").
std::string TemporaryNameBeside(const std::string& path);
// Raises EFCreateError naming path when no file can go there by that name
// whatever is written: path is a folder, or its name is longer than its
// folder takes (a work file beside it is shortened to fit, so only its
// rename into place would fail). Said before anything is written.
void CheckTargetName(const std::string& path);
// Creates a new empty work file in the folder of path, named after it with a
// random part ("~<name>.<random><suffix>"), and returns its name. Both kinds
// of name shorten the target's own name (at a character's start) where the
// whole would be longer than the folder takes, so that every name the
// folder takes has its work file. The file
// is created exclusively: an existing file, whoever made it, is never taken
// over. The work file is to take path's place: a path no file can take
// (CheckTargetName) is refused at once. Raises EFCreateError naming
// path (the work file's name means nothing to whoever chose path) and the
// reason.
std::string CreateWorkFileBeside(const std::string& path, const std::string& suffix);
// Raises as CreateWorkFileBeside does when no file could take path's place
// (its folder is missing or takes no new files, path is a folder, or its
// name is longer than the folder takes): one
// is made and removed again, for only making one tells (a read-only folder
// does not stop root, and some folders take no files from anybody).
void CheckFileCanBeMade(const std::string& path);
