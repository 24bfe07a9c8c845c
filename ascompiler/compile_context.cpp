/*
 * Keeps the state for compiling one movie's scripts and controls how long each parse tree lives.
 * ParseUnit makes a fresh unit current and hands the source to ParseActionSource, which runs the
 * lexer and parser; scopes opened on the way go into that unit, while the context keeps only raw
 * pointers to them. Include files named in the source come back through OpenIncludeFile. A unit
 * can free its tree piecemeal as top-level items are emitted, and ReleaseTree frees whatever is
 * left.
 */
#include "ascompiler/compile_context.h"

#include <algorithm>

#include "ascompiler/lexer.h"
#include "ascompiler/parser.h"
#include "movie/flash_movie.h"
#include "platform/paths.h"
#include "platform/work_budget.h"

TOwnedMovieHolder::TOwnedMovieHolder(bool create) {
    if (create) OwnedMovie = std::make_unique<TFlashMovie>(0, 0, 550, 400, 12, true);
}
TOwnedMovieHolder::~TOwnedMovieHolder() = default;

// The holder is the first base, so the blank movie exists before the second base binds a reference
// to it.
TCompileContext::TCompileContext()
    : TOwnedMovieHolder(true),
      TBaseCompileContext(*OwnedMovie),
      strings_(std::make_unique<TStringTable>()),
      classes_(std::make_unique<TClassTable>(*strings_)) {}

TCompileContext::TCompileContext(TFlashMovie& movie)
    : TOwnedMovieHolder(false),
      TBaseCompileContext(movie),
      strings_(std::make_unique<TStringTable>()),
      classes_(std::make_unique<TClassTable>(*strings_)) {}

// The class table goes first: its entries own the units of class files,
// whose scopes refer into it.
TCompileContext::~TCompileContext() {
    for (const auto& entry : classes_->Entries) {
        auto* info = dynamic_cast<TClassInfo*>(entry.get());
        // Emptied first because ReleaseTree writes through these class pointers, and the table may
        // already have destroyed some of those entries.
        if (info && info->Unit) info->Unit->DefinedClasses.clear();
    }
    classes_.reset();
}

TCompileUnit::~TCompileUnit() { ReleaseTree(); }

void TCompileUnit::AddItem(TProgramNode* program, TParseTreeNode* item) {
    program->Items.push_back(item);
    // Only the outermost program gets marks. A mark stores the number of nodes ever made, dropped
    // ones included, and the index of the block now in use.
    if (program == outer_ && program->Items.size() % kItemsPerMark == 0)
        marks_.push_back({program->Items.size(), Nodes.size() + droppedNodes_, blocks_.size() - 1});
}

void TCompileUnit::TopItemsEmitted(const TProgramNode* program, size_t count) {
    // Marks are used up in order, and only when the emitted count equals the front one exactly.
    if (program != outer_ || marks_.empty() || marks_.front().Items != count) return;
    TItemsMark mark = marks_.front();
    marks_.pop_front();
    // A class defined here is looked up by its node until the unit goes.
    if (!DefinedClasses.empty()) return;
    DropNodes(mark.Nodes);
    // Stops short of the marked block, since nodes made after the mark may share it.
    for (; freedBlocks_ < mark.Block; ++freedBlocks_) blocks_[freedBlocks_].reset();
}

// The end counts from the first node ever made: with 100 already dropped, an end of 150 destroys
// 50 more.
void TCompileUnit::DropNodes(size_t end) {
    for (; droppedNodes_ < end && !Nodes.empty(); ++droppedNodes_) {
        TParseTreeNode* node = Nodes.front();
        Nodes.pop_front();
        // The outer program still holds the item list, so its destructor waits for ReleaseTree.
        if (node == outer_) {
            outerDropped_ = true;
        } else {
            node->~TParseTreeNode();
        }
    }
}

void TCompileUnit::ReleaseTree() {
    for (auto [info, scope] : DefinedClasses) {
        // A class whose scope now belongs to another unit keeps its links.
        if (info->Scope == scope) {
            info->Definition = nullptr;
            info->Scope = nullptr;
        }
    }
    DefinedClasses.clear();
    Root = nullptr;
    // This end covers every remaining node. Destructors must run before the blocks holding the
    // nodes are freed below.
    DropNodes(droppedNodes_ + Nodes.size());
    if (outerDropped_) outer_->~TProgramNode();
    outer_ = nullptr;
    outerDropped_ = false;
    Nodes.shrink_to_fit();
    marks_.clear();
    blocks_.clear();
    blocks_.shrink_to_fit();
    used_ = 0;
}

// Folders keep their case: file names are case-sensitive here. A relative
// folder is refused, because it would be found through the working
// directory.
void TCompileContext::AddIncludePath(const std::string& path) {
    std::string native = NativePath(path);
    if (native.empty() || !IsAbsolutePath(native) || native[0] != '/' || !DirectoryExists(native)) {
        throw EActionCompileError(FormatStr("Include path \"%s\" not found.", path.c_str()));
    }
    // Gives "/a/b" and "/a/b/" the same spelling, so the duplicate check catches both.
    std::string folder = IncludeTrailingPathDelimiter(ExcludeTrailingPathDelimiter(native));
    if (std::find(includeFolders_.begin(), includeFolders_.end(), folder) == includeFolders_.end()) {
        includeFolders_.push_back(folder);
    }
}

std::unique_ptr<TStream> TCompileContext::OpenIncludeFile(const std::string& name) const {
    std::string native = NativePath(name);
    auto open = [](const std::string& fileName) -> std::unique_ptr<TStream> {
        if (!FileExists(fileName) || DirectoryExists(fileName)) return nullptr;
        return std::make_unique<TFileStream>(fileName, TFileMode::OpenRead);
    };
    std::unique_ptr<TStream> stream;
    if (IsAbsolutePath(native)) {
        // A drive-letter name names nothing here.
        if (native[0] == '/') stream = open(native);
    } else {
        for (const std::string& folder : includeFolders_) {
            // The first folder holding the file wins; stored folders already end in a delimiter.
            if ((stream = open(folder + native))) break;
        }
    }
    if (!stream) throw EActionCompileError(FormatStr("Include file \"%s\" not found.", native.c_str()));
    return stream;
}

TIdentTable* TCompileContext::PushIdentTable(uint8_t kind) {
    // The parent is read before the push; afterwards the table would be its own parent.
    auto table = std::make_unique<TIdentTable>(kind, &CurrentScope());
    TIdentTable* raw = table.get();
    currentUnit_->Tables.push_back(std::move(table));
    identTables_.push_back(raw);
    return raw;
}

void TCompileContext::PopIdentTable() {
    if (!identTables_.empty()) identTables_.pop_back();
}

TBaseIdentTable& TCompileContext::CurrentScope() {
    if (identTables_.empty()) return *classes_;
    return *identTables_.back();
}

void TCompileContext::ParseActionSource(TStream& source, bool classFile) {
    // Scopes a failed parse leaves open are closed again.
    size_t openScopes = identTables_.size();
    struct TScopeGuard {
        std::vector<TIdentTable*>& tables;
        size_t size;
        // Runs during unwinding before ParseUnit's unit is destroyed, so no pointer to a freed
        // scope stays on the stack.
        ~TScopeGuard() { tables.resize(size); }
    } guard{identTables_, openScopes};

    TLexer lexer(
        *strings_, source, [this](const std::string& name) { return OpenIncludeFile(name); }, &GetMessageStream());
    lexer.AllowSlashPaths(!classFile);
    TParser parser(*this, lexer);
    parser.ParseProgram();
}

std::unique_ptr<TCompileUnit> TCompileContext::ParseUnit(TStream& source) {
    const TWorkBudgetScope budget(std::string(), source.Remaining());
    auto unit = std::make_unique<TCompileUnit>();
    TCompileUnit* previous = currentUnit_;
    currentUnit_ = unit.get();
    try {
        ParseActionSource(source);
    } catch (...) {
        // Restored on failure too, as the new unit dies with this call.
        currentUnit_ = previous;
        throw;
    }
    currentUnit_ = previous;
    return unit;
}
