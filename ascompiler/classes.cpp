// Script classes: the class path, the parsing of referenced class files,
// and the code that builds a class or interface at run time, emitted once
// per movie into the init actions of a sprite of its own.
#include <algorithm>
#include <filesystem>
#include <strings.h>

#include "ascompiler/emit_helpers.h"
#include "platform/paths.h"
#include "platform/work_budget.h"
#include "movie/action_script.h"
#include "movie/flash_movie.h"
#include "movie/sprites.h"
#include "swf/actions_swf4.h"
#include "swf/actions_swf5.h"

namespace fs = std::filesystem;

namespace {

// Finds class files, parses those a script refers to and emits the code that builds each class at
// run time. AddClassPath and ScanClassPath register names with their files; ProcessClasses then
// parses every referenced file before it emits any class, superclasses and other dependencies
// first. The flags and Unit of a class record how far it has come, while currentUnit_ and builder_
// say whose tree is being handled and where actions go. The emitted code keeps the object being
// filled in the register below: first the package, then the constructor or interface function, and
// for a class at last its prototype.
constexpr int kWorkRegister = 1;

// The package path of a full class name into register 1 (and onto the
// stack), creating missing package objects under _global.
void EmitPackagePath(TCompileContext& context, const std::vector<TStrId>& parts) {
    // StoreRegister copies the top of the stack without removing it, so the object is both in the
    // register and on the stack, ready for the next GetMember.
    context.PushConstant(TStringTable::Global);
    context.EmitAction(acGetVariable);
    context.EmitRegisterAction('S', kWorkRegister, 0);
    // Stops before the last part, which is the class itself: for com.foo.Bar only com and com.foo
    // are looked up or created.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        context.PushConstant(parts[i]);
        context.EmitAction(acGetMember);
        // Two Nots turn the member into a plain boolean, and If jumps over the creation when it is
        // true.
        context.EmitAction(acNot);
        context.EmitAction(acNot);
        auto* exists = static_cast<TSWFActionIf*>(context.EmitAction(acIf));
        context.EmitRegisterAction('E', kWorkRegister, 0);
        context.PushConstant(parts[i]);
        // NewObject takes the class name from the top and the argument count beneath it; the new
        // object then becomes the value for SetMember.
        context.PushInteger(0);
        context.PushConstant(TStringTable::Object);
        context.EmitAction(acNewObject);
        context.EmitAction(acSetMember);
        context.PlaceMarker(&exists->GetLabel());
        // The test used up the member's value, so it is read again through the register. Both
        // branches arrive here with the stack at the same height.
        context.EmitRegisterAction('E', kWorkRegister, 0);
        context.PushConstant(parts[i]);
        context.EmitAction(acGetMember);
        context.EmitRegisterAction('S', kWorkRegister, 0);
    }
}

// Skips the rest when the class already exists; returns the branch's marker.
TSWFOffsetMarker* EmitExistsCheck(TCompileContext& context, TStrId lastPart) {
    // Uses up the package object that EmitPackagePath left on the stack, so it must directly
    // follow that call. The caller has to place the returned marker after the last action of the
    // class.
    context.PushConstant(lastPart);
    context.EmitAction(acGetMember);
    context.EmitAction(acNot);
    context.EmitAction(acNot);
    auto* exists = static_cast<TSWFActionIf*>(context.EmitAction(acIf));
    return &exists->GetLabel();
}

// The prefixes keep the getter and setter of one property apart as members: a getter width is
// stored as __get__width. The addProperty step looks them up under the same names.
TStrId StoredName(TCompileContext& context, TFuncDefNode* method) {
    if (method->Has(nfGetter)) return context.Strings().Intern("__get__" + context.Text(method->Name));
    if (method->Has(nfSetter)) return context.Strings().Intern("__set__" + context.Text(method->Name));
    return method->Name;
}

// A method without an entry counts as an instance method.
bool IsStatic(TFuncDefNode* method) { return method->Entry && (method->Entry->Flags & ifStatic); }

// Stores into whatever register 1 holds at that moment, so the same call defines a static member
// or a prototype member depending on when it is made. The flag must be set before the value's code
// is emitted.
void EmitMember(TCompileContext& context, TStrId name, TParseTreeNode* value) {
    context.EmitRegisterAction('E', kWorkRegister, 0);
    context.PushConstant(name);
    value->Set(nfMember);
    value->EmitCode(context);
    context.EmitAction(acSetMember);
}

}  // namespace

namespace {

// Classes build on actions of SWF 7 (Extends, ImplementsOp, CastOp and
// registers): an older movie stays as it is and the class is refused.
void RequireClassVersion(TCompileContext& context, TCompoundName* name) {
    if (context.MovieVersion() < 7) {
        throw EActionCompileError(FormatStr("Class %s needs a movie of SWF version 7 or later; this movie is version %d.",
                                            context.Text(name->FullName(context.Strings())).c_str(),
                                            context.MovieVersion()));
    }
}

}  // namespace

// The steps depend on their order, because register 1 changes its meaning on the way and Extends
// replaces the prototype. Nothing may be emitted after the end marker that relies on the class
// having been built here.
void TClassImplNode::EmitCode(TCompileContext& context) {
    RequireClassVersion(context, Name);
    TStringTable& strings = context.Strings();
    EmitPackagePath(context, Name->Parts);
    TSWFOffsetMarker* end = EmitExistsCheck(context, Name->LastPart());

    // The constructor: register 1 holds it from here.
    context.EmitRegisterAction('E', kWorkRegister, 0);
    // The package object and the class name wait on the stack beneath the function until the
    // SetMember after its body stores it.
    context.PushConstant(Name->LastPart());
    TIdentTable& scope = *Constructor->Scope;
    // Both must be marked as used before the header is made, since the code below reads the
    // registers of their entries.
    scope.UseImplicit(imThis);
    scope.UseImplicit(imSuper);
    TFunctionHeader header = EmitFunctionHeader(context, scope, TStringTable::Empty, Constructor->Params);
    if (SuperName && scope.AutoSuperCall) {
        context.PushInteger(0);
        context.EmitRegisterAction('E', scope.SuperEntry->Register, TStringTable::Super);
        // With an undefined method name CallMethod calls the object itself, here the superclass's
        // constructor, with no arguments. The Pop then drops its result.
        context.PushUndefined();
        context.EmitAction(acCallMethod);
        context.EmitAction(acPop);
    }
    // Emits the instance fields' initial values as code inside the constructor, so every new
    // object evaluates them again. A field without a value gets no code.
    auto initialiseFields = [&] {
        for (TVarDeclListNode* fields : Body ? Body->Fields : std::vector<TVarDeclListNode*>{}) {
            if (fields->Static) continue;
            for (TVarDeclNode* field : fields->Decls) {
                if (!field->Value) continue;
                context.EmitRegisterAction('E', scope.ThisEntry->Register, TStringTable::This);
                context.PushConstant(field->Entry->Name);
                field->Value->Set(nfMember);
                field->Value->EmitCode(context);
                context.EmitAction(acSetMember);
            }
        }
    };
    // The fields get their values after the superclass's constructor ran,
    // so that a subclass's initial values win over its superclass's.
    struct TClearAfterSuper {
        TCompileContext& context;
        // The stored function refers to locals of this call, so it must be gone when the call
        // ends, also when an exception ends it.
        ~TClearAfterSuper() { context.AfterSuperCall = nullptr; }
    } clearAfterSuper{context};
    // With an explicit super call the values have to wait for that call in the body. With an
    // automatic call, already emitted above, or with no superclass they can be set at once.
    if (SuperName && !scope.AutoSuperCall) context.AfterSuperCall = initialiseFields;
    else initialiseFields();
    EmitFunctionBody(context, Constructor->Body, header);
    // Copies the finished function into the register while it is still on the stack, where
    // SetMember takes it.
    context.EmitRegisterAction('S', kWorkRegister, 0);
    context.EmitAction(acSetMember);

    // Extends gives the constructor a new prototype object linked to the superclass's. It
    // therefore has to come before the prototype is fetched below; methods added earlier would be
    // lost with the old one.
    if (SuperName) {
        context.EmitRegisterAction('E', kWorkRegister, 0);
        EmitClassPath(context, SuperName->FullName(strings));
        context.EmitAction(acExtends);
    }
    if (Interfaces && !Interfaces->Names.empty()) {
        // The interfaces go first, then their number, then the constructor on top: for A and B the
        // stack gets A, B, 2, constructor.
        for (TCompoundName* name : Interfaces->Names) EmitClassPath(context, name->FullName(strings));
        context.PushInteger(static_cast<int64_t>(Interfaces->Names.size()));
        context.EmitRegisterAction('E', kWorkRegister, 0);
        context.EmitAction(acImplementsOp);
    }
    std::vector<TFuncDefNode*> noMethods;
    const std::vector<TFuncDefNode*>& methods = Body ? Body->Methods : noMethods;
    // Static members go on the constructor, so they are emitted while register 1 still holds it,
    // fields before methods.
    if (Body) {
        for (TVarDeclListNode* fields : Body->Fields) {
            if (!fields->Static) continue;
            for (TVarDeclNode* field : fields->Decls) {
                if (field->Value) EmitMember(context, field->Entry->Name, field->Value);
            }
        }
    }
    for (TFuncDefNode* method : methods) {
        if (IsStatic(method)) EmitMember(context, StoredName(context, method), method);
    }

    // The prototype: register 1 holds it from here.
    context.EmitRegisterAction('E', kWorkRegister, 0);
    context.PushConstant(TStringTable::Prototype);
    context.EmitAction(acGetMember);
    context.EmitRegisterAction('S', kWorkRegister, 0);
    // No SetMember takes the value this time, so the copy that StoreRegister left on the stack has
    // to be removed.
    context.EmitAction(acPop);

    // One entry for each property name, joining a getter and a setter that may stand apart in the
    // class. Order is the position at which the name first appeared.
    struct TProperty {
        TStrId Name;
        size_t Order;
        bool Getter = false, Setter = false;
    };
    std::vector<TProperty> properties;
    for (TFuncDefNode* method : methods) {
        if (IsStatic(method)) continue;
        EmitMember(context, StoredName(context, method), method);
        if (!method->Has(nfGetter) && !method->Has(nfSetter)) continue;
        auto found = std::find_if(properties.begin(), properties.end(),
                                  [&](const TProperty& p) { return p.Name == method->Name; });
        if (found == properties.end()) {
            properties.push_back({method->Name, properties.size()});
            // The push may have moved the vector's storage, so the iterator is taken anew.
            found = properties.end() - 1;
        }
        (method->Has(nfGetter) ? found->Getter : found->Setter) = true;
    }
    // The order of a 113-bucket hash table keyed by the name's number: buckets
    // ascending, the newest name first within a bucket.
    std::sort(properties.begin(), properties.end(), [](const TProperty& a, const TProperty& b) {
        // Names numbered 5, 7 and 118, met in that order, come out as 118, 5, 7: 118 % 113 is 5,
        // so it shares a bucket with 5 and, being newer, goes first.
        if (a.Name % 113 != b.Name % 113) return a.Name % 113 < b.Name % 113;
        return a.Order > b.Order;
    });
    for (const TProperty& property : properties) {
        // Arguments are pushed last first, so addProperty(name, getter, setter) needs the setter
        // deepest, then the getter, then the name. A missing half is passed as null to keep the
        // count at three.
        for (bool setter : {true, false}) {
            if (setter ? property.Setter : property.Getter) {
                context.EmitRegisterAction('E', kWorkRegister, 0);
                context.PushConstant(strings.Intern((setter ? "__set__" : "__get__") + context.Text(property.Name)));
                context.EmitAction(acGetMember);
            } else {
                context.PushNull();
            }
        }
        context.PushConstant(property.Name);
        context.PushInteger(3);
        context.EmitRegisterAction('E', kWorkRegister, 0);
        context.PushConstant(strings.Intern("addProperty"));
        context.EmitAction(acCallMethod);
        context.EmitAction(acPop);
    }
    // A jump from the existence check lands here. Both ways arrive with nothing left on the stack
    // from the class's code.
    context.PlaceMarker(end);
}

// An interface becomes a function that does nothing, stored under its name in the package, so that
// ImplementsOp has an object to refer to. It has no prototype members.
void TClassIntfNode::EmitCode(TCompileContext& context) {
    RequireClassVersion(context, Name);
    EmitPackagePath(context, Name->Parts);
    TSWFOffsetMarker* end = EmitExistsCheck(context, Name->LastPart());
    context.EmitRegisterAction('E', kWorkRegister, 0);
    context.PushConstant(Name->LastPart());
    auto* function =
        static_cast<TSWFActionDefineFunction*>(context.EmitFunctionHeader(acDefineFunction, TStringTable::Empty, nullptr, 0));
    context.PushUndefined();
    context.EmitAction(acReturn);
    context.EmitAction(acFunctionEnd);
    // The function's label marks where its body ends, so it must be placed right after the return;
    // acFunctionEnd itself adds no action.
    context.PlaceMarker(&function->GetLabel());
    context.EmitRegisterAction('S', kWorkRegister, 0);
    context.EmitAction(acSetMember);
    // A parent interface is recorded with ImplementsOp and a count of 1, not with Extends as for a
    // class.
    if (SuperName) {
        EmitClassPath(context, SuperName->FullName(context.Strings()));
        context.PushInteger(1);
        context.EmitRegisterAction('E', kWorkRegister, 0);
        context.EmitAction(acImplementsOp);
    }
    context.PlaceMarker(end);
}

// ---------------------------------------------------------------- class path

void TCompileContext::AddClassPath(const std::string& path) {
    // Only an existing folder with an absolute path is accepted; the error shows the path as the
    // caller wrote it.
    std::string native = NativePath(path);
    if (native.empty() || native[0] != '/' || !DirectoryExists(native))
        throw EActionCompileError(FormatStr("Class path \"%s\" not found.", path.c_str()));
    ScanClassPath(native, "");
}

// Walks the tree and builds names from the folders: Bar.as in com/foo below the class path is
// registered as com.foo.Bar. Files are only listed here, not opened.
void TCompileContext::ScanClassPath(const std::string& folder, const std::string& prefix) {
    std::string base = IncludeTrailingPathDelimiter(folder);
    std::string packagePrefix = prefix == "." ? "" : prefix;
    std::vector<std::string> files, folders;
    std::error_code error;
    // Given an error code, a folder that cannot be opened counts as empty instead of throwing.
    for (const auto& item : fs::directory_iterator(base, error)) {
        std::string name = item.path().filename().string();
        if (item.is_directory(error)) folders.push_back(name);
        else if (name.size() > 3 && name.compare(name.size() - 3, 3, ".as") == 0) files.push_back(name);
    }
    // Listing order is the file system's; sorted, the scan is the same everywhere.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const std::string& file : files) {
        TStrId name = strings_->Intern(packagePrefix + file.substr(0, file.size() - 3));
        TClassInfo* info = classes_->AddClass(name);
        info->FileName = base + file;
        // Classes with this flag are neither parsed nor emitted, though their names are
        // registered.
        if (IsBuiltInClassName(Text(name))) info->ClassFlags = cfBuiltIn;
        AddIncludePath(base);
    }
    int version = MovieVersion();
    for (const std::string& sub : folders) {
        // The FP folders depend on the movie's version and add nothing to the package name.
        // Version 7 scans FP7 only, version 9 scans FP8 and then FP9, and version 10 scans FP8
        // only.
        if (strcasecmp(sub.c_str(), "FP7") == 0) {
            if (version == 7) ScanClassPath(base + sub, prefix);
        } else if (strcasecmp(sub.c_str(), "FP9") == 0) {
            if (version == 9) ScanClassPath(base + sub, prefix);
        } else if (strcasecmp(sub.c_str(), "FP8") == 0) {
            if (version >= 8) ScanClassPath(base + sub, prefix);
        } else {
            ScanClassPath(base + sub, packagePrefix + sub + ".");
        }
    }
}

// ---------------------------------------------------------------- referenced classes

void TCompileContext::ProcessClasses() {
    // Emitting classes moves both currentUnit_ and builder_, so the guard puts the unit back and
    // clears the builder on every way out, exceptions included.
    TCompileUnit* saved = currentUnit_;
    struct TRestore {
        TCompileContext& context;
        TCompileUnit* unit;
        ~TRestore() {
            context.currentUnit_ = unit;
            context.builder_ = nullptr;
        }
    } restore{*this, saved};
    ParseClassFiles();
    EmitClasses();
}

// Parsing one file can refer to further classes, even ones earlier in the list, so passes repeat
// until one parses nothing. A set Unit marks a file as done, which is why this ends.
void TCompileContext::ParseClassFiles() {
    for (bool parsed = true; parsed;) {
        parsed = false;
        // Goes by index and reads the size again each time, because parsing may add entries.
        for (size_t i = 0; i < classes_->Entries.size(); ++i) {
            auto* info = dynamic_cast<TClassInfo*>(classes_->Entries[i].get());
            if (!info || !(info->ClassFlags & cfReferenced) || (info->ClassFlags & cfBuiltIn) || info->Unit ||
                info->FileName.empty())
                continue;
            TFileStream file(info->FileName, TFileMode::OpenRead);
            // A class file is bytes of its own, not the script's that names
            // it: its parse is what its own bytes back.
            const TWorkBudgetPause script;
            const TWorkBudgetScope budget(info->FileName, file.GetSize());
            uint8_t mark[3] = {0, 0, 0};
            // Skips a UTF-8 byte order mark; any other start, or a file shorter than three bytes,
            // is read again from the beginning.
            if (file.Read(mark, 3) != 3 || mark[0] != 0xEF || mark[1] != 0xBB || mark[2] != 0xBF) file.SetPosition(0);
            auto unit = std::make_unique<TCompileUnit>();
            currentUnit_ = unit.get();
            ParseActionSource(file, true);
            // Handed over only after the parse succeeded. The unit itself does not move, so
            // currentUnit_ stays valid.
            info->Unit = std::move(unit);
            parsed = true;
        }
    }
}

// Emitting can mark more classes as referenced, so this too repeats until a pass finds nothing.
void TCompileContext::EmitClasses() {
    for (bool emitted = true; emitted;) {
        emitted = false;
        for (size_t i = 0; i < classes_->Entries.size(); ++i) {
            auto* info = dynamic_cast<TClassInfo*>(classes_->Entries[i].get());
            // An exact comparison: a class that is also emitted or built in has another flag set
            // and is passed over.
            if (!info || info->ClassFlags != cfReferenced || !info->Unit) continue;
            std::vector<TClassInfo*> pending;
            EmitClass(*info, pending);
            emitted = true;
        }
    }
}

// Works depth first, with pending holding the chain now being emitted. If A extends B, B gets its
// sprite first; if B also extends A, the third call finds A in the chain and throws.
void TCompileContext::EmitClass(TClassInfo& info, std::vector<TClassInfo*>& pending) {
    if (std::find(pending.begin(), pending.end(), &info) != pending.end())
        throw EActionCompileError(FormatStr("Class %s extends or implements itself.", Text(info.Name).c_str()));
    pending.push_back(&info);
    TClassDefNode* definition = info.Definition;
    // Links the scope to the superclass's before any code of this class is emitted. A superclass
    // that is not registered leaves it unlinked.
    if (definition && info.Scope && !info.Scope->SuperScope && definition->SuperName) {
        if (TClassInfo* super = classes_->FindClass(definition->SuperName->FullName(*strings_)))
            info.Scope->SuperScope = super->Scope;
    }
    if (definition) {
        for (TCompoundName* name : definition->Dependencies()) {
            TClassInfo* dependency = classes_->FindClass(name->FullName(*strings_));
            if (dependency && !(dependency->ClassFlags & (cfEmitted | cfBuiltIn)) && dependency->Unit)
                EmitClass(*dependency, pending);
        }
    }
    pending.pop_back();
    if (info.ClassFlags & cfEmitted) return;
    TFlashSprite* sprite = Movie.AddSprite();
    // Set only after the dependencies are done, since each of those calls switches the unit and
    // leaves the builder null.
    builder_ = &sprite->GetInitActions();
    currentUnit_ = info.Unit.get();
    if (currentUnit_->Root) currentUnit_->Root->EmitCode(*this);
    // The pool fills up while the code is emitted, so it is complete only now; EmitConstantPool
    // inserts it at the front of the list.
    EmitConstantPool(acConstantPool, currentUnit_->ConstantPool);
    info.ClassFlags |= cfEmitted;
    builder_ = nullptr;
}
