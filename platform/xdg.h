// The per-user folders of the XDG base-directory conventions, in place of the
// system's per-user application-data and settings folders.
#pragma once

#include <istream>
#include <string>

// The user's home folder: $HOME when absolute, else the password entry's.
std::string UserHomeFolder();
// $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or not absolute.
std::string XdgConfigHome();
// $XDG_DATA_HOME, or ~/.local/share likewise.
std::string XdgDataHome();
// $XDG_CACHE_HOME, or ~/.cache likewise.
std::string XdgCacheHome();
// The user's documents folder: XDG_DOCUMENTS_DIR of user-dirs.dirs in
// XdgConfigHome(), else ~/Documents where it exists, else the home folder.
std::string XdgDocumentsDir();
// The documents folder a user-dirs.dirs text names for the home folder: its
// XDG_DOCUMENTS_DIR line's value ("$HOME/..." or absolute) where that is a
// folder, else empty.
std::string XdgDocumentsDirIn(std::istream& dirs, const std::string& home);
