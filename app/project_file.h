// The project file: an ini file with the one section "OPTIONS", written
// from a ProjectRecord and read back into a project state. "config.ini",
// "default.ini" and the example projects have the same form.
//
// Values: integers in decimal, flags "1"/"0", colours "0xRRGGBB" (read
// also as "0X" or "#RRGGBB", no other text is a colour), texts as
// UTF-8 bytes, paths below the program folder relative to it, times as
// general decimal text of up to 15 significant digits. Times are always
// written with '.', whatever the user's locale, and read with '.' or ','.
// Key names are compared without regard to case; lines end with CR LF
// (LF or CR alone are read as well). Blanks around keys and values are no
// part of them, as in every ini file the program reads ("KEY = value"), so a
// value that begins or ends with one, or stands in double quotes itself, is
// written in double quotes; one pair of quotes around a value is taken off.
// Lines that start with ';' or '#' are comments.
//
// A value that does not convert (a colour, a number, a flag, a time) falls
// back to the key's default and is reported; the keys after it are read all
// the same. A number beyond what its control holds is brought to the nearer
// end and reported. Every count of items (the lists, each effect's
// parameters) is judged against the blocks the file holds: one below zero
// reads those blocks, one below them leaves the rest, one beyond them is
// brought to them, and each is reported; no more items than a movie holds
// (65535 of a kind) are read. Parameter values are matched by name onto the
// parameters that the installed templates declare: one the parameter's type
// cannot take keeps the template's value, an integer beyond its min and max
// is brought into them, and either is reported. An effect whose template
// is not installed (or was turned away by the scan), a stage's, a
// background effect or the preloader, is kept as the file holds it
// (EffectRecord::TemplateMissing: saving writes it back unchanged, the
// movie is made without it), and reported with its name; so is a ticked
// sound whose file is missing.
#pragma once

#include <string>
#include <vector>

#include "app/project.h"

// The reader's sentences (its faults, shortfalls and problems) are said
// in the interface's language (app/wording.h).

// The file's bytes for a project.
std::string ProjectFileText(const ProjectRecord& project);

// The kinds of value a key of the file holds.
enum class TProjectKeyKind { Integer, Flag, Color, Text, Path, Time };
struct TProjectKey {
    std::string Name;
    TProjectKeyKind Kind = TProjectKeyKind::Text;
    // A field of a parameter of an effect whose template is installed that
    // the template's declaration gives (all but its name and value): the
    // reading takes the declaration's, whatever the file holds.
    bool Declared = false;
};
// Every key of the project's file, in its order.
std::vector<TProjectKey> ProjectFileKeys(const ProjectRecord& project);

// Writes the file through a temporary file beside it that is renamed over
// it, so a failure leaves an old file as it was; the failure raises
// EFCreateError naming the file and the reason. A file the project names
// (ProjectNamedFiles), used now or not, is never written over (ENameClash).
void WriteProjectFile(const WideString& path, const ProjectRecord& project);

// What the reading changed of the file, one line each ("KEY: 'text' is not
// ...").
using TProjectReadProblems = std::vector<WideString>;

// Replaces the project held by the state with the file's. The state's
// template lists and trees must be scanned already. A missing file changes
// nothing and gives false.
bool ReadProjectFile(const WideString& path, TProjectState& state, TProjectReadProblems* problems = nullptr);
// The same from the file's bytes.
void ReadProjectText(const std::string& bytes, TProjectState& state, TProjectReadProblems* problems = nullptr);

// Why a file cannot be opened as a project, one sentence (empty when it
// can): it holds no project settings at all (another kind of file, an empty
// one), it ends inside a line (cut short, perhaps inside a value), a count
// announces more items than it holds blocks for (the file was cut short),
// counts more items than a movie can hold (judged as the file is read, before
// any item is made), or a stage's formatted text is missing or not
// well-formed; one that holds zero bytes (a file whose saving was cut short,
// padded with zeros) says where, unless they follow a whole file. The reader
// itself copes with all of these; a project the user opens is refused
// instead, so that the one shown is not replaced by part of a file. A last
// line without a line end after it is no fault when it is a whole setting
// (a key with its '=', whose value converts when the project reads it), a
// comment or blank. Such a last value that would read all the same were it
// cut short (a number, a text, blanks after it or nothing at all) is
// reported by the reading, naming its key: nothing shows it whole.
WideString ProjectTextFault(const std::string& bytes);
WideString ProjectFileFault(const WideString& path);

// What a file that opens lacks of the settings a saved project of its counts
// holds (every key the program writes for as many items, effects and
// parameters), one sentence naming them, whatever the order of its lines;
// empty when it holds them all, or holds no settings, or is refused. A file
// cut short at a line end lacks what stood after the cut; so may one written
// by hand, whose project takes their defaults: the user is told, with the
// project shown, before saving over the file. Zero bytes after a whole file
// are said here: they are left out, and nothing is lost.
WideString ProjectTextShortfall(const std::string& bytes);
WideString ProjectFileShortfall(const WideString& path);

// What is said of a file before its project is shown, the same wherever a
// project is read from (Open, the last run's at start-up): why it cannot be
// taken as it stands (ProjectFileFault), else what it lacks
// (ProjectFileShortfall); both empty for a whole file.
struct TProjectFileCheck {
    WideString Fault, Shortfall;
};
TProjectFileCheck CheckProjectFile(const WideString& path);
// The same of a file's bytes.
TProjectFileCheck CheckProjectText(const std::string& bytes);
// The one road from a file to the project shown: the file is read once and
// judged as CheckProjectFile judges it; a file it refuses leaves the state
// as it was, any other replaces the state's project (as ReadProjectText,
// problems given). A file that cannot be read (gone, not permitted, a
// folder, far too large) is a fault like the others, said in the user's
// language. Text in UTF-16 (with its mark, or plain ASCII without) is read
// as what it stands for. Every road from a file (this, CheckProjectFile,
// ReadProjectFile) reads it under one work budget of its bytes.
TProjectFileCheck OpenProjectFile(const WideString& path, TProjectState& state,
                                  TProjectReadProblems* problems = nullptr);

// A new stage of the kind with the defaults, its effect a copy of the first
// template of the text or picture tree (none when the tree is empty).
std::unique_ptr<StageRecord> NewStageEffect(TProjectState& state, bool picture);

// Float text for the file, and back: '.' always; ',' read as '.'.
std::string TimeToText(float seconds);
bool TryTextToTime(const std::string& text, float& seconds);
