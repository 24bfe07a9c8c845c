// ActionScript 2 class files found on the class path: the input is the file
// "Fz.as" of the movie's class folder (also as "pk/Fz.as" of a package), and
// frame scripts that use the class make the compiler parse and emit it.
#include "ascompiler/compile_context.h"
#include "fuzz/fuzz_input.h"
#include "movie/action_script.h"
#include "movie/flash_movie.h"

namespace {

const std::string& ClassFolder() {
    static const std::string folder = ProcessFolder("classes", "pk");
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    RegisterActionScriptCompiler();
    WriteFileBytes(ClassFolder() + "/Fz.as", data, size);
    WriteFileBytes(ClassFolder() + "/pk/Fz.as", data, size);
    for (const char* script : {"var a = new Fz(1); a.f(); Fz.s = 2;", "import pk.Fz; var b:Fz = new Fz();"}) {
        TFlashMovie movie(0, 0, 100, 100, 12, true);
        movie.SetVersion(8);
        try {
            movie.GetCompileContext().AddClassPath(ClassFolder());
            movie.GetFrameActions().CompileFromString(script);
            movie.MakeStream();
        } catch (const Exception&) {
        }
    }
    return 0;
}
