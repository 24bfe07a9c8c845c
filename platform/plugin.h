// Layers that stand on large libraries (the web engine of the live player,
// FFmpeg, SANE, LibRaw) are plug-ins: shared libraries of our own that the
// program loads when the layer is first used, so that its start maps none of
// them. Each plug-in exports one function, "<name>Entry", that gives the
// layer's table of calls; the program links only a small part of each layer
// that forwards to that table.
//
// A plug-in "tw_<layer>" is the file "libtw_<layer>.so" in the folder named
// by $TW_PLUGIN_DIR, else in "plugins" beside the program, else in
// "app/plugins" of the build tree the program lies in.
#pragma once

#include <string>

// The entry of a plug-in, loaded on first use (once; later calls give the
// same pointer). what names the layer in the message of the Exception raised
// when the plug-in or a library it needs cannot be loaded: the message names
// the missing file.
void* PluginEntry(const std::string& library, const std::string& what);
// The entry of a plug-in that is loaded already, nullptr when it is not (it
// is not loaded here).
void* LoadedPluginEntry(const std::string& library);
// Where the plug-in's file is looked for, whether it is there or not.
std::string PluginPath(const std::string& library);

// PluginEntry and LoadedPluginEntry as the layer's own table of calls.
template <class TTable>
const TTable& PluginTable(const std::string& library, const std::string& what) {
    return *static_cast<const TTable*>(PluginEntry(library, what));
}
template <class TTable>
const TTable* LoadedPluginTable(const std::string& library) {
    return static_cast<const TTable*>(LoadedPluginEntry(library));
}

// A function of a library of the system (its file name with its major
// version, "liblcms2.so.2"), the library loaded with the first function asked
// for and kept for good: a library that only some work needs is not mapped
// at every start. what names that work in the message of the Exception raised
// when the library or the function cannot be had.
void* SystemLibraryFunction(const std::string& library, const char* function, const std::string& what);
// The same as the function's own type, from its declaration in the library's
// header: SystemLibraryCall<decltype(cmsDoTransform)>("liblcms2.so.2",
// "cmsDoTransform", ...).
template <class TFunction>
TFunction* SystemLibraryCall(const std::string& library, const char* function, const std::string& what) {
    return reinterpret_cast<TFunction*>(SystemLibraryFunction(library, function, what));
}

// A call site's function of a system library, looked up once (the first
// call) and kept: TW_SYSTEM_LIBRARY_FUNCTION("liblcms2.so.2", "Colour
// profiles", cmsDoTransform)(...) calls it, raising as SystemLibraryFunction
// where it cannot be had.
#define TW_SYSTEM_LIBRARY_FUNCTION(library, what, function)                                          \
    (*[] {                                                                                          \
        static auto* const address = SystemLibraryCall<decltype(function)>(library, #function, what); \
        return address;                                                                             \
    }())
