// Every road by which the program reads bytes from outside (a file the user
// opens, a file a movie, a project or a template names, bytes handed over)
// runs under a work budget of those bytes: each road is run here on a small
// file of its kind, with no budget of the caller's, while a probe notes, at
// every allocation the calling thread makes and at every read of the
// stream it is handed, whether a budget is current. A road that parses,
// decodes or compiles outside any budget, or reads its bytes before it
// opens one, is listed by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/movie_pictures.h"
#include "app/project.h"
#include "app/project_file.h"
#include "app/program/languages.h"
#include "app/templates.h"
#include "ascompiler/compile_context.h"
#include "controls/ucinifiles.h"
#include "controls/ucsystem.h"
#include "controls/ucwidestrings.h"
#include "controls/wstrlist.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_mview.h"
#include "imaging/core/ie_view.h"
#include "imaging/extra/ie_vect.h"
#include "imaging/io/ie_dicom_elements.h"
#include "imaging/io/ie_vidurer_io.h"
#include "movie/action_script.h"
#include "movie/flash_movie.h"
#include "movie/fonts.h"
#include "movie/images.h"
#include "movie/jpeg_probe.h"
#include "movie/sounds.h"
#include "platform/wmf.h"
#include "navbar/kr_gdiplus.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_layout_file.h"
#include "pictures/gif_image.h"
#include "pictures/png_object.h"
#include "platform/dib_reader.h"
#include "platform/emf.h"
#include "platform/font_match.h"
#include "platform/fonts.h"
#include "platform/jpeg.h"
#include "platform/kept_font_matches.h"
#include "platform/kept_glyphs.h"
#include "platform/rtf.h"
#include "platform/stream.h"
#include "platform/video/video_file.h"
#include "platform/testing/sanitizer_allocator.h"
#include "platform/testing/test_support.h"
#include "platform/work_budget.h"
#include "platform/xml.h"
#include "swf/reader.h"

namespace fs = std::filesystem;

namespace {

// The allocations the calling thread made under a budget while the probe
// ran; other threads (a decoder's pool) are not counted.
thread_local bool probing = false;
// Grows for as long as the probe runs, so Probe sets it to zero before each road and copies it
// into the road's TRoadCost afterwards.
thread_local int64_t budgetedAllocations = 0;

// The sanitizer's allocator calls this on the thread that allocates, which is why thread-local
// state is enough. It must not allocate itself: that allocation would call the hook again.
void OnMalloc(const volatile void*, size_t) {
    // The flag is tested first, so allocations outside a probed road, such as those of the test's
    // own set-up, cost one look at a bool and never ask for the budget.
    if (probing && CurrentWorkBudget()) ++budgetedAllocations;
}

// The hooks are installed as a pair. Releasing memory says nothing about a road's budget, so this
// half does nothing.
void OnFree(const volatile void*) {}

// A stream of the road's bytes that notes whether a budget was current at
// each read.
class TProbeStream : public TMemoryStream {
public:
    explicit TProbeStream(std::vector<uint8_t> bytes) : TMemoryStream(std::move(bytes)) {}
    // The base class reads first, so that the tally grows by the bytes really delivered: a request
    // for more than the stream has left counts only what came back.
    int64_t Read(void* buffer, int64_t count) override {
        const int64_t read = TMemoryStream::Read(buffer, count);
        if (!CurrentWorkBudget()) unbudgetedBytes += read;
        return read;
    }
    // Hands out a pointer instead of copying, so no delivered length comes back; the whole
    // requested count is tallied, before the base class is asked. Without this override a reader
    // could take its bytes this way and the probe would not notice.
    const uint8_t* ContiguousBytes(int64_t count) override {
        if (!CurrentWorkBudget()) unbudgetedBytes += count;
        return TMemoryStream::ContiguousBytes(count);
    }
    // What was read with no budget current.
    int64_t unbudgetedBytes = 0;
};

// What a reader may look at to know the kind of its bytes.
constexpr int64_t kSignatureBytes = 512;

struct TRoadCost {
    // Zero means that no allocation of the road on this thread happened under a budget, and the
    // test then lists the road.
    int64_t budgetedAllocations = 0;
    // Stays zero for a road that reads files, since there is no probe stream to ask.
    int64_t unbudgetedReadBytes = 0;
    // Empty when the road ran to its end. An error does not fail the test by itself; it is added
    // to the road's name if the road is listed.
    std::string error;
};

// Runs the road under the probe; what it raises is noted (a road may refuse
// the small file; it still must have opened its budget first).
TRoadCost Probe(const std::function<void()>& road, TProbeStream* stream = nullptr) {
    // The static's initializer runs once in the process. Every installed pair of hooks is called,
    // so a pair for each road would count one allocation several times.
    static const bool hooked = [] {
        __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
        return true;
    }();
    (void)hooked;
    // A budget already current here would make every allocation of the road count as budgeted, and
    // a road that opens none would pass.
    EXPECT_EQ(CurrentWorkBudget(), nullptr);
    TRoadCost cost;
    budgetedAllocations = 0;
    // Raised only around the call of the road, after the count is cleared, so that neither the
    // set-up nor the reporting is counted.
    probing = true;
    try {
        road();
    } catch (const std::exception& e) {
        cost.error = e.what();
    }
    probing = false;
    cost.budgetedAllocations = budgetedAllocations;
    // The stream's tally is not reset here, so each call needs a new stream; the test makes one
    // for every road.
    if (stream) cost.unbudgetedReadBytes = stream->unbudgetedBytes;
    return cost;
}

class WorkBudgetRoads : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number and the test's name go into the folder's name, so that test processes
        // running at the same time do not write into or remove each other's files.
        folder_ = fs::temp_directory_path() /
                  ("tw-roads-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Only joins the names; nothing is created, so a name with a subfolder needs that folder made
    // beforehand.
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    // Returns the full path, which lets a road write its file and hand it to the reader in one
    // expression.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        WriteFileBytes(Path(name), bytes.data(), bytes.size());
        return Path(name);
    }
    std::string Write(const std::string& name, const std::string& text) const {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    fs::path folder_;
};

// A small picture as the image library writes it in the format of the
// extension.
std::vector<uint8_t> PictureBytes(const std::string& folder, const std::string& extension) {
    TVidurErIO io;
    io.Bitmap()->Allocate(24, 16, ie24RGB);
    io.Bitmap()->Fill(0x336699);
    const std::string path = folder + "/picture." + extension;
    // The extension in the path picks the format, so one function makes the PNG, JPEG, GIF, BMP
    // and DCX inputs. The file stays in the test's folder beside the road files until TearDown.
    io.SaveToFile(path);
    // The save's failure is looked up in AbortFlag. Raising it here stops the test at the picture
    // that could not be made, with the library's own message.
    if (io.AbortFlag) throw Exception("writing the picture: " + io.LastError());
    return ReadFileBytes(path);
}

// Saves a movie to which nothing has been added, which is enough to run the SWF readers.
// MakeStream comes before SaveToStream.
std::vector<uint8_t> SmallMovie() {
    TFlashMovie movie(0, 0, 100, 100, 12, true);
    movie.MakeStream();
    TMemoryStream out;
    movie.SaveToStream(out);
    return out.Bytes();
}

// An FLV file of one video frame.
std::vector<uint8_t> Flv() {
    // The nine-byte FLV header ends with its own length, 9. The four zero bytes after it are the
    // size of the tag before the first one, and there is none.
    std::vector<uint8_t> bytes = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
    const std::vector<uint8_t> frame = {0x12, 0x00, 0x00, 0x84, 0x00, 0x04, 0x04, 0x00, 0x00};
    const uint32_t size = static_cast<uint32_t>(frame.size());
    // The tag's header is eleven bytes: the type, the payload's size in three bytes with the
    // highest first, and seven zero bytes. The frame here is 9 bytes long, so the size is written
    // as 0, 0, 9.
    bytes.insert(bytes.end(), {9, static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
                               static_cast<uint8_t>(size), 0, 0, 0, 0, 0, 0, 0});
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    // A tag's length is its eleven-byte header and its payload, here 11 + 9 = 20.
    const uint32_t tag = 11 + size;
    // Each tag is followed by its length in four bytes, highest first. Only the lowest is filled
    // in, so the frame may not grow past 244 bytes (11 + 244 = 255) without writing the others
    // too.
    bytes.insert(bytes.end(), {0, 0, 0, static_cast<uint8_t>(tag)});
    return bytes;
}

// A WAVE file of a few 8-bit mono samples.
std::vector<uint8_t> Wave() {
    std::vector<uint8_t> bytes;
    // Writes the low byte first, as RIFF files want: 11025 in four bytes is 0x2B11 and goes out as
    // 0x11, 0x2B, 0, 0.
    auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const uint32_t samples = 64;
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out the eight bytes of the tag and the size itself. With 64 samples the
    // file has 44 bytes of headers and 64 of sound, 108 in all, and 36 + 64 = 100 is written.
    put(36 + samples, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // Length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes. It has to change if a
    // field is added.
    put(16, 4);
    put(1, 2);      // PCM
    put(1, 2);      // mono
    put(11025, 4);  // samples a second
    put(11025, 4);  // bytes a second
    put(1, 2);      // block
    put(8, 2);      // bits
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put(samples, 4);
    // Samples of 8 bits are unsigned with silence at 128. The value climbs from 128 to 188 in
    // steps of 4 and starts again every 16 samples, four times in the 64.
    for (uint32_t i = 0; i < samples; ++i) bytes.push_back(static_cast<uint8_t>(128 + (i % 16) * 4));
    return bytes;
}

struct TRoad {
    // The bytes default to none, so that a road reading files can be written in the table as a
    // name and a function alone.
    TRoad(const char* roadName, std::function<void(TProbeStream*)> road, std::vector<uint8_t> streamBytes = {})
        : name(roadName), run(std::move(road)), bytes(std::move(streamBytes)) {}
    const char* name;
    // Runs the road; a road handed a stream gets the probe's.
    std::function<void(TProbeStream*)> run;
    std::vector<uint8_t> bytes;  // the stream's bytes; empty: the road reads files
};

// The inputs are all made before the first Probe, so that making them counts for no road. Failing
// roads are collected and compared at the end, so one run names them all.
TEST_F(WorkBudgetRoads, EveryRoadOfOutsideBytesOpensABudget) {
    RegisterActionScriptCompiler();
    const std::string dir = folder_.string();
    const std::vector<uint8_t> png = PictureBytes(dir, "png"), jpeg = PictureBytes(dir, "jpg"),
                               gif = PictureBytes(dir, "gif"), bmp = PictureBytes(dir, "bmp");
    // The same pictures are needed twice: as files for the roads that open a path, and as the
    // vectors above for those that are handed a stream or memory.
    const std::string pngFile = Write("road.png", png), jpegFile = Write("road.jpg", jpeg),
                      bmpFile = Write("road.bmp", bmp), gifFile = Write("road.gif", gif);
    // One road below has to be told the JPEG's size, so it is read here, outside the probe.
    uint16_t jpegWidth = 0, jpegHeight = 0;
    EXPECT_TRUE(GetJPEGSize(jpegFile, jpegWidth, jpegHeight));
    const std::vector<uint8_t> swf = SmallMovie();
    const std::string swfFile = Write("road.swf", swf);
    const std::string dcxFile = Write("road.dcx", PictureBytes(dir, "dcx"));
    std::vector<uint8_t> objects;
    {
        // The layer holds a single box and is saved to memory; those bytes serve both vector
        // object roads, the stream's directly and the file's once written out.
        TVidurErVect layer;
        layer.AddNewObject(iekBox, TRect{1, 1, 10, 10});
        TMemoryStream out;
        layer.SaveToStreamIEV(out);
        objects = out.Bytes();
    }
    // The style's PNG travels inside the layout as hexadecimal text, so that loading the layout
    // also has to load a picture.
    const std::string layout =
        "[Layout]\nView=0\nStyleCount=1\n[Style0]\nImageClass=TkrPNGImage\nImage=" + HexText(png) + "\n";
    const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Stage\\par text\\par}";
    const std::string movieXml = "<Flash><Image ID='1' File='road.jpg'/></Flash>";
    const std::string project = Write("road.twp", std::string("[Project]\nVersion=3\n"));
    const std::string language = Write("road.lng", std::string("[INTERFACE]\nName=Road\nLocale=en\nKey=Text\n"));
    const std::string wave = Write("road.wav", Wave());
    const std::string textLines = "[Section of the road test]\nName=A value of the road test\nOther=One more line\n";
    const std::vector<uint8_t> text(textLines.begin(), textLines.end());
    const std::string fuzzInputs = TW_FUZZ_INPUT_DIR;
    const std::string emf = fuzzInputs + "/imaging_metafile/far-clip-path.emf",
                      wmf = fuzzInputs + "/imaging_metafile/empty-huge-frame.wmf",
                      layers = fuzzInputs + "/imaging_layers/far-positions.layers";
    // Inputs of two compiler roads: lib/inc.as is named by an #include relative to this folder,
    // and Fz.as carries the name of the class it defines, to be found through the class path.
    const std::string includeFolder = dir + "/include";
    fs::create_directories(includeFolder + "/lib");
    Write("include/lib/inc.as", std::string("var fromInclude = 1;\n"));
    Write("include/Fz.as", std::string("class Fz { var n:Number; function Fz(v) { n = v; } }\n"));

    TSWFStreamReader withByteCode;
    // Loaded here and not in the road, so that the budget of the load cannot stand in for one
    // opened while the XML form is written.
    withByteCode.LoadFromFile(std::string(TW_SHARED_DIR) +
                              "/corpus/swf-gnash/misc-swfmill.all/mixed-bytecode-as2/test.swf");

    // The DICOM data dictionaries are read once, with the first element a
    // load looks up: first here.
    const std::string dictionary = Write("road.dic", std::string("(0009,1001)\tLO\tPrivateRoadTestElementName\n"));
    ::setenv("DCMDICTPATH", dictionary.c_str(), 1);

    // The roads run in the order of this table, and the dictionaries must stay first, because any
    // later load could read them before their own road does. The functions capture by reference,
    // so the inputs above must live until the loop has ended.
    const std::vector<TRoad> roads = {
        {"the DICOM data dictionaries", [&](TProbeStream*) { IEDICOMDictionaryVR(0x0009, 0x1001); }},
        {"the image library, a file", [&](TProbeStream*) { TVidurErIO io; io.LoadFromFile(pngFile); }},
        {"the image library, a file by its content",
         [&](TProbeStream*) { TVidurErIO io; io.LoadFromFileByContent(pngFile); }},
        {"the image library, a stream", [&](TProbeStream* s) { TVidurErIO io; io.LoadFromStream(*s); }, png},
        {"the image library, memory",
         [&](TProbeStream*) { TVidurErIO io; io.LoadFromBuffer(png.data(), static_cast<int64_t>(png.size()), 8); }},
        {"the PNG picture class, a stream", [&](TProbeStream* s) { TPNGObject p; p.LoadFromStream(*s); }, png},
        {"the GIF picture class, a stream", [&](TProbeStream* s) { TGIFImage g; g.LoadFromStream(*s); }, gif},
        {"the GIF picture class, a file", [&](TProbeStream*) { TGIFImage g; g.LoadFromFile(gifFile); }},
        {"the JPEG picture, a stream", [&](TProbeStream* s) { TJPEGImage j; j.LoadFromStream(*s); }, jpeg},
        {"the JPEG picture, a file", [&](TProbeStream*) { TJPEGImage j; j.LoadFromFile(jpegFile); }},
        {"the JPEG picture, memory", [&](TProbeStream*) { TJPEGImage j; j.LoadFromBytes(jpeg.data(), jpeg.size()); }},
        {"the BMP reader, a stream", [&](TProbeStream* s) { TBMPReader b; b.LoadFromStream(*s); }, bmp},
        {"the BMP reader, a file", [&](TProbeStream*) { TBMPReader b; b.LoadFromFile(bmpFile); }},
        {"the navigation bar's PNG picture, a stream",
         [&](TProbeStream* s) { TkrPNGImage p; p.LoadFromStream(*s); }, png},
        {"the navigation bar's PNG picture, a file", [&](TProbeStream*) { TkrPNGImage p; p.LoadFromFile(pngFile); }},
        {"the navigation bar's layout file and its style pictures",
         [&](TProbeStream*) {
             TUcStringList lines;
             lines.SetTextStr(UcSystem::Utf8ToWide(layout));
             TUcMemIniFile ini(u"");
             // The lines are handed over in memory, so the layout needs no file; LoadNavBarLayout
             // then works from the ini object.
             ini.SetStrings(lines);
             TkrCustomNavBar bar(nullptr);
             LoadNavBarLayout(bar, ini, true);
         }},
        {"vector objects, a stream", [&](TProbeStream* s) { TVidurErVect v; v.LoadObjectsIEV(*s); }, objects},
        {"vector objects, a file",
         [&](TProbeStream*) { TVidurErVect v; v.LoadFromFileIEV(Write("road.iev", objects)); }},
        {"an SWF file, a stream", [&](TProbeStream* s) { TSWFStreamReader r; r.LoadFromStream(*s); }, swf},
        {"an SWF file, a file", [&](TProbeStream*) { TSWFStreamReader r; r.LoadFromFile(swfFile); }},
        // The byte code of its DoABC tags is parsed as the XML form is written.
        {"an SWF file's XML form", [&](TProbeStream*) {
             TXmlDocument doc;
             withByteCode.SaveToXml(doc.Root());
         }},
        {"a JPEG judged for a movie as its own bytes",
         [&](TProbeStream*) { JpegStandsAsLoaded(UcSystem::Utf8ToWide(jpegFile), jpegWidth, jpegHeight); }},
        {"a movie's picture file", [&](TProbeStream*) {
             TFlashMovie movie(0, 0, 100, 100, 12, true);
             TFlashImage image(&movie);
             image.LoadFromFile(jpegFile);
         }},
        {"the movie's XML form and the pictures it names",
         [&](TProbeStream*) {
             TXmlDocument doc;
             doc.LoadFromString(movieXml);
             TFlashMovie movie(0, 0, 100, 100, 12, true);
             // The XML names its picture as plain "road.jpg"; the base folder is where that file
             // was written.
             movie.Settings.BaseFolder = dir;
             movie.LoadFromXml(doc.Root(), false);
         }},
        {"the multi-image view, the frames of a file",
         [&](TProbeStream*) {
             TVidurErMView view(nullptr);
             // The probe's flag and count belong to the calling thread, so work done by a pool
             // would go unseen. With no pool threads and the entry loaded by a direct call, the
             // decoding is done where it can be counted.
             view.ThreadPoolSize = 0;
             view.FillWithFrames(dcxFile);
             if (view.EntryCount() > 0) view.LoadEntryNow(0);
         }},
        {"the image library, a layers file",
         [&](TProbeStream*) {
             TVidurErView view(nullptr);
             // The cast is to a reference, so an object of another class raises std::bad_cast,
             // which Probe notes as the road's error, where a null pointer would crash.
             dynamic_cast<TVidurErIO&>(*view.GetVidurErIO()).LoadFromFileFormat(layers, 26);
         }},
        {"an enhanced metafile", [&](TProbeStream*) { TEnhMetafile m; m.LoadFromFile(emf); }},
        {"a Windows metafile", [&](TProbeStream*) { TMetafile m; m.LoadFromFile(wmf); }},
        {"the image library, a picture's parameters alone",
         [&](TProbeStream* s) { TVidurErIO io; io.ParamsFromStream(*s); }, png},
        {"a movie's video file", [&](TProbeStream*) {
             TFlashMovie movie(0, 0, 100, 100, 12, true);
             movie.AddVideo(Write("road.flv", Flv()));
         }},
        {"a video file", [&](TProbeStream*) {
             // Kept in a variable declared before the video, so that the bytes outlive the object
             // that was given a pointer to them.
             const std::vector<uint8_t> flv = Flv();
             TVideoFile video(flv.data(), flv.size(), "road.flv");
             video.FrameCount();
         }},
        {"a movie's sound file", [&](TProbeStream*) {
             TFlashMovie movie(0, 0, 100, 100, 12, true);
             movie.AddSound(wave);
         }},
        {"a movie's background sound file", [&](TProbeStream*) {
             TFlashMovie movie(0, 0, 100, 100, 12, true);
             movie.GetStreamSound()->LoadFromFile(wave);
         }},
        {"an outside movie embedded in a movie", [&](TProbeStream*) {
             TFlashMovie movie(0, 0, 100, 100, 12, true);
             movie.AddExternalMovieFromFile(swfFile, 0, true);
         }},
        {"a font taken from an outside movie", [&](TProbeStream* s) {
             TFlashMovie movie(0, 0, 100, 100, 12, true);
             TFlashFont font(&movie);
             // The small movie has no font in it. Should the reader refuse it for that, the road
             // still counts, since Probe only notes the error.
             font.LoadFromSWFStream(*s);
         }, swf},
        {"the ActionScript compiler's include files", [&](TProbeStream*) {
             TFlashMovie movie(0, 0, 100, 100, 12, true);
             movie.Settings.BaseFolder = includeFolder;
             movie.GetFrameActions().CompileFromString("#include \"lib/inc.as\"\n");
         }},
        {"the ActionScript compiler's class files", [&](TProbeStream*) {
             TFlashMovie movie(0, 0, 100, 100, 12, true);
             movie.SetVersion(8);
             movie.GetCompileContext().AddClassPath(includeFolder);
             // The script uses Fz without including anything, so the compiler has to find and read
             // Fz.as by itself.
             movie.GetFrameActions().CompileFromString("var a = new Fz(1);");
         }},
        {"the ActionScript compiler", [&](TProbeStream*) {
             TFlashMovie movie(0, 0, 100, 100, 12, true);
             movie.GetFrameActions().CompileFromString("var a = 1; a = a + 2;");
         }},
        {"rich text", [&](TProbeStream*) { ReadRtf(rtf); }},
        {"a project file",
         [&](TProbeStream*) {
             TProjectState state;
             ReadProjectFile(UcSystem::Utf8ToWide(project), state);
         }},
        {"a template file", [&](TProbeStream*) { ReadTemplateFile(UcSystem::Utf8ToWide(swfFile)); }},
        {"a font file", [&](TProbeStream*) {
             std::string file;
             int index = 0;
             // The look-up needs an installed font. On a machine with none, the message travels
             // with the road's name, so that a listing shows the reason.
             if (!MatchFontFile("Sans", false, false, file, index)) throw Exception("no font installed");
             TPlatformFont::OpenFile(file, index);
         }},
        {"the glyphs a start kept for the next", [&](TProbeStream*) {
             TKeptGlyphs kept;
             kept.Renderer = "a renderer of the road test";
             kept.Program.Path = "/usr/lib/the-road-test/program";
             TKeptGlyphs again;
             // The bytes to read come from the writer in the same road, so the input follows the
             // kept form whenever that changes. The other road of kept data does the same.
             ReadKeptGlyphs(WriteKeptGlyphs(kept), again);
         }},
        {"the font look-ups a start kept for the next", [&](TProbeStream*) {
             TKeptFontMatches kept;
             kept.Context = "the context of the road test";
             kept.Matches.push_back({});
             kept.Matches.back().File = "/usr/share/fonts/the-road-test.ttf";
             TKeptFontMatches again;
             ReadKeptFontMatches(WriteKeptFontMatches(kept), again);
         }},
        {"an XML document, a file", [&](TProbeStream*) {
             TXmlDocument doc;
             doc.LoadFromFile(Write("road.xml", "<Flash><Frame Label='a road of the test'/></Flash>"));
         }},
        {"an XML document, text", [&](TProbeStream*) {
             TXmlDocument doc;
             doc.LoadFromString("<Flash><Frame Label='a road of the test'/></Flash>");
         }},
        {"the lines of a text, a stream", [&](TProbeStream* s) { TUcStringList lines; lines.LoadFromStream(*s); },
         text},
        {"the lines of a text in the wide list, a stream",
         [&](TProbeStream* s) { WStrList::TWideStringList lines; lines.LoadFromStream(*s); }, text},
        {"an ini file", [&](TProbeStream*) { TUcMemIniFile ini(UcSystem::Utf8ToWide(Write("road.ini", text))); }},
        {"an interface language file", [&](TProbeStream*) { TInterfaceLanguage l(UcSystem::Utf8ToWide(language)); }},
    };
    std::vector<std::string> unbudgeted, readFirst;
    for (const TRoad& road : roads) {
        // A new stream for each road starts with a tally of zero, so no road inherits the reads of
        // the one before.
        std::optional<TProbeStream> stream;
        // Roads without bytes of their own leave the stream unset and are passed a null pointer,
        // which their functions ignore.
        if (!road.bytes.empty()) stream.emplace(road.bytes);
        // The road and Probe get the same stream: the road reads it, and Probe takes its tally
        // once the road is done.
        const TRoadCost cost = Probe([&] { road.run(stream ? &*stream : nullptr); }, stream ? &*stream : nullptr);
        const std::string what = road.name + (cost.error.empty() ? std::string() : " (" + cost.error + ")");
        // One allocation under a budget is enough to pass, since the readers are expected to
        // allocate while they work.
        if (cost.budgetedAllocations == 0) unbudgeted.push_back(what);
        // A look at the signature may come first, to choose the reader.
        if (cost.unbudgetedReadBytes > kSignatureBytes) readFirst.push_back(what);
    }
    // Comparing with an empty list, and not just its size, makes the failure print the names and
    // errors of the roads.
    EXPECT_EQ(unbudgeted, std::vector<std::string>{}) << "roads that worked with no budget current";
    EXPECT_EQ(readFirst, std::vector<std::string>{}) << "roads that read their stream before they opened a budget";
}

}  // namespace
