// The files one command writes, against each other and against the files
// it reads: every command that writes (publishing a movie and its page,
// the preview, a GIF, an AVI, saving the project) refuses before it writes
// anything when a name it writes is another it writes, or a file the
// project is made from, however the name reaches that file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "app/composer.h"
#include "app/project_file.h"
#include "app/publish.h"
#include "app/publish_image.h"
#include "app/tests/app_fixture.h"
#include "app/written_files.h"

namespace fs = std::filesystem;

namespace {

// Adds a folder snapshot to the application fixture. A test takes one before a command and one
// after it: equal maps mean that no file below the folder appeared, vanished or changed its bytes.
class WrittenFiles : public AppFixture {
protected:
    // Every file below the folder with its bytes.
    std::map<std::string, std::string> Folder(const std::string& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            // is_regular_file follows links, so the second test is what keeps a link whose target
            // is missing or is a folder. Plain folders are passed over: creating an empty one does
            // not change the map.
            if (!entry.is_regular_file() && !entry.is_symlink()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            // A link is recorded by where it points, not by the bytes behind it. A command that
            // replaced the link with a regular file of the same content would still change the
            // map.
            files[entry.path().string()] = entry.is_symlink() ? "link to " + fs::read_symlink(entry.path()).string()
                                                              : bytes.str();
        }
        return files;
    }
};

}  // namespace

TEST_F(WrittenFiles, EveryCommandRefusesToWriteOverAFileItWritesOrReadsBeforeWritingAnything) {
    const std::string dir = root_ + "/work";
    fs::create_directories(dir + "/sub");
    // The stream is a temporary, so it is flushed and closed at the end of its statement and the
    // bytes are on disk before the path is returned.
    const auto file = [&dir](const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
        return dir + "/" + name;
    };
    // The bytes differ from file to file, so a failed comparison of two snapshots shows which
    // content was lost. The template goes below the program folder, where the stage's effect is
    // looked up by theme and name.
    const std::string picture = file("photo.png", "the user's photo"), banner = file("banner.gif", "the user's GIF"),
                      clip = file("clip.swf", "the user's movie"), song = file("song.wav", "the user's sound"),
                      old = file("intro.html", "the old intro.html"), page = file("show.html", "a page"),
                      kept = file("show.ini", "the project's own file"),
                      imageTemplate = WriteProgramFile("image/Basic/Fade.swf", "a template");
    // Two more names of photo.png. The symbolic link could be found by resolving its path, but the
    // hard link has a path of its own and is recognised only by device and inode.
    fs::create_symlink(picture, dir + "/link.png");
    fs::create_hard_link(picture, dir + "/hard.png");

    EffectRecord effect;
    effect.ThemeName = u"Basic";
    effect.TemplateName = u"Fade.swf";
    // With PictureStage set, both the picture and the template in the image folder count as files
    // of the project. Without it PictureFile would be ignored and the effect looked up among the
    // text templates.
    StageRecord stage;
    stage.PictureStage = true;
    stage.PictureFile = UcSystem::Utf8ToWide(picture);
    stage.Effect = std::make_unique<EffectRecord>(effect);
    // The third record names an HTML page, which is no picture: it makes show.html a file of the
    // project, so that publishing show.swf clashes through its page and not through the movie's
    // own name.
    BgImageRecord gif, movie, named;
    gif.FileName = UcSystem::Utf8ToWide(banner);
    movie.FileName = UcSystem::Utf8ToWide(clip);
    named.FileName = UcSystem::Utf8ToWide(page);
    // The record is given the addresses of the locals above, so they have to live as long as the
    // commands below use the project.
    ProjectRecord project;
    project.Stages = {&stage};
    project.PicturesOn = true;
    project.Pictures = {&gif, &movie, &named};
    project.SoundOn = true;
    project.SoundFile = UcSystem::Utf8ToWide(song);
    // Files listed here are kept from publishing, previews and captures but not from saving, which
    // is why the same show.ini is refused in three cases below and written at the end.
    project.ProjectFiles = {UcSystem::Utf8ToWide(kept)};

    const auto publish = [&project](const std::string& path) {
        PublishSwf(project, UcSystem::Utf8ToWide(path), nullptr, u"https://example.org/ruffle.js");
    };
    // Returns the command for one kind of capture. The kind is copied into it because the
    // parameter is gone by the time the command runs, while the project is still in scope and is
    // held by reference.
    const auto capture = [&project](TPublishKind kind) {
        return [&project, kind](const std::string& path) {
            TPublishOptions options;
            options.Kind = kind;
            PrepareCapture(project, options, UcSystem::Utf8ToWide(path));
        };
    };
    // This command is given no project: the file to protect is the movie it plays. The refusal is
    // nevertheless worded with the sentence about the project's files.
    const auto played = [&clip](const std::string& path) {
        TFormPublishImage form;
        TCaptureJob job;
        job.Kind = pkGIF;
        job.MoviePath = UcSystem::Utf8ToWide(clip);
        job.OutputPath = UcSystem::Utf8ToWide(path);
        job.Width = job.Height = 10;
        ExportMovieImage(form, job);
    };
    const auto preview = [&project](const std::string& path) { ComposeMovie(project, UcSystem::Utf8ToWide(path)); };
    const auto save = [&project](const std::string& path) { WriteProjectFile(UcSystem::Utf8ToWide(path), project); };
    struct TCase {
        const char* what;
        std::function<void(const std::string&)> command;
        std::string path;
        std::string says;
    };
    // The middle of the sentence, between the name written and the file used. Through link.png the
    // first is the link and the second photo.png, so those cases also prove that the message names
    // the file that would be lost.
    const std::string uses = "\": the project uses that file (\"";
    // In the first case the movie itself is called intro.html, which is also the name of its page,
    // so two written files clash with each other. In the others a written file meets one that is
    // read or kept.
    const TCase cases[] = {
        {"a movie named like its page", publish, old,
         "Cannot write the movie \"" + old + "\": the movie's page (\"" + old +
             "\") would be written to the same file. Choose another name."},
        {"a movie over a stage's picture", publish, picture, "Cannot write the movie \"" + picture + uses + picture},
        {"a movie whose page is a picture", publish, dir + "/show.swf",
         "Cannot write the movie's page \"" + page + uses + page},
        {"a movie over a background movie", publish, clip, "Cannot write the movie \"" + clip + uses + clip},
        {"a movie over a template", publish, imageTemplate,
         "Cannot write the movie \"" + imageTemplate + uses + imageTemplate},
        {"a movie by a symbolic link", publish, dir + "/link.png",
         "Cannot write the movie \"" + dir + "/link.png" + uses + picture},
        {"a movie by a hard link", publish, dir + "/hard.png",
         "Cannot write the movie \"" + dir + "/hard.png" + uses + picture},
        {"a movie by '..'", publish, dir + "/sub/../photo.png",
         "Cannot write the movie \"" + dir + "/sub/../photo.png" + uses + picture},
        {"a GIF over a background picture", capture(pkGIF), banner,
         "Cannot write the GIF image \"" + banner + uses + banner},
        {"an AVI over the sound", capture(pkAVI), song, "Cannot write the AVI video \"" + song + uses + song},
        {"a GIF over the movie it captures", played, clip, "Cannot write the GIF image \"" + clip + uses + clip},
        {"a preview over a background movie", preview, clip, "Cannot write the movie \"" + clip + uses + clip},
        {"a project over its picture", save, picture, "Cannot write the project file \"" + picture + uses + picture},
        {"a movie over the project's own file", publish, kept, "Cannot write the movie \"" + kept + uses + kept},
        {"a GIF over the project's own file", capture(pkGIF), kept, "Cannot write the GIF image \"" + kept + uses + kept},
        {"a preview over the project's own file", preview, kept, "Cannot write the movie \"" + kept + uses + kept},
    };
    // Taken once for all the cases: since no case may write anything, each of them has to leave
    // this same state behind for the next.
    const std::map<std::string, std::string> before = Folder(root_);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Only ENameClash counts as a refusal. Another exception is not caught here and fails the
        // test.
        try {
            c.command(c.path);
            ADD_FAILURE() << "written";
        } catch (const ENameClash& e) {
            // Only the beginning is compared, so most cases stop after the path of the used file
            // and leave the advice at the end of the sentence open.
            EXPECT_EQ(std::string(e.what()).substr(0, c.says.size()), c.says);
        }
        EXPECT_EQ(Folder(root_), before);
    }
    // Saving the project writes its own file.
    save(kept);
    // The refusals above left the old bytes in place, so a difference here can only come from the
    // save. A missing file would make at() throw.
    EXPECT_NE(Folder(root_).at(kept), "the project's own file");
}

// Names of other files are no clash: a name that differs only in case (the
// file system tells them apart), a file beside a link's target, and a page
// beside a movie of another name.
TEST_F(WrittenFiles, OnlyOneFileUnderTwoNamesIsAClash) {
    const std::string dir = root_ + "/names";
    fs::create_directories(dir);
    std::ofstream(dir + "/intro.swf") << "a movie";
    fs::create_symlink(dir + "/intro.swf", dir + "/link.swf");
    // Intro.swf does not exist, so there is no inode to compare and the resolved names decide,
    // which differ in one letter's case.
    EXPECT_FALSE(SameFile(dir + "/Intro.swf", dir + "/intro.swf"));
    EXPECT_FALSE(SameFile(dir + "/intro.html", dir + "/intro.swf"));
    // The link resolves to names/intro.swf, so a new file standing beside the link is a different
    // name even though both are in one folder.
    EXPECT_FALSE(SameFile(dir + "/new.swf", dir + "/link.swf"));
    // Both names lead to an existing file, so device and inode decide and the spelling of the path
    // plays no part.
    EXPECT_TRUE(SameFile(dir + "/./link.swf", dir + "/intro.swf"));
    EXPECT_TRUE(SameFile(dir + "/new.swf", dir + "/../names/new.swf")) << "one file, made by neither";
    // Neither written name exists and they differ from each other and from intro.swf. The empty
    // name among the files read stands for no file and must be passed over, not taken for a path.
    EXPECT_NO_THROW(CheckWrittenFiles({{dir + "/Intro.swf", u"the movie"}, {dir + "/Intro.html", u"the movie's page"}},
                                      {dir + "/intro.swf", ""}));
}

// Every file a project names is kept from every command that writes,
// whether the setting that names it is switched on or off: a sound, a
// background picture or movie, or a background effect's picture switched
// off now is the user's to switch on again, and saving keeps its name.
TEST_F(WrittenFiles, EveryFileTheProjectNamesIsKeptFromEveryCommandOnOrOff) {
    const std::string dir = root_ + "/named";
    fs::create_directories(dir);
    const auto file = [&dir](const std::string& name) {
        std::ofstream(dir + "/" + name, std::ios::binary) << "the user's " << name;
        return dir + "/" + name;
    };
    // The type decides whether the value is treated as a file: only a parameter of type imagefile
    // puts its value among the files the project names.
    const auto param = [](const char16_t* name, const std::string& value, const char16_t* type) {
        TEffectParam p = StringParam(name, UcSystem::Utf8ToWide(value));
        p.Type = type;
        return p;
    };
    const std::string sound = file("snd.wav"), picture = file("bg.png"), clip = file("clip.swf"),
                      pan = file("pan.jpg"), stagePicture = file("photo.png"), stagePan = file("card.jpg"),
                      plPicture = file("logo.gif"), kept = file("show.ini"),
                      bgTemplate = WriteProgramFile("background/Basic/Picture Pan.swf", "a template"),
                      stageTemplate = WriteProgramFile("image/Basic/Fade.swf", "a template"),
                      plTemplate = WriteProgramFile("preloader/bar.swf", "a template");
    EffectRecord panEffect{u"Basic", u"Picture Pan.swf", {param(u"Bg.Image", pan, u"imagefile")}};
    EffectRecord preloader{u"", u"bar.swf", {param(u"Pl.Logo", plPicture, u"imagefile")}};
    StageRecord stage;
    stage.PictureStage = true;
    stage.PictureFile = UcSystem::Utf8ToWide(stagePicture);
    // The value has spaces around it and the type is spelled ImageFile: the path is found only if
    // the value is trimmed and the type compared without regard to case.
    stage.Effect = std::make_unique<EffectRecord>(
        EffectRecord{u"Basic", u"Fade.swf", {param(u"Img.Mask", " " + stagePan + " ", u"ImageFile")}});
    BgImageRecord still, movie;
    still.FileName = UcSystem::Utf8ToWide(picture);
    movie.FileName = UcSystem::Utf8ToWide(clip);

    // The second field is the phrase the refusal uses for the file written, so one table gives
    // both the call and the expected wording.
    struct TCommand {
        const char* what;
        const char16_t* writes;
        std::function<void(const ProjectRecord&, const std::string&)> write;
    };
    const auto capture = [](TPublishKind kind) {
        return [kind](const ProjectRecord& project, const std::string& path) {
            TPublishOptions options;
            options.Kind = kind;
            PrepareCapture(project, options, UcSystem::Utf8ToWide(path));
        };
    };
    const TCommand commands[] = {
        {"publish", u"the movie",
         [](const ProjectRecord& p, const std::string& path) {
             PublishSwf(p, UcSystem::Utf8ToWide(path), nullptr, u"https://example.org/ruffle.js");
         }},
        {"preview", u"the movie",
         [](const ProjectRecord& p, const std::string& path) { ComposeMovie(p, UcSystem::Utf8ToWide(path)); }},
        {"GIF", u"the GIF image", capture(pkGIF)},
        {"AVI", u"the AVI video", capture(pkAVI)},
        {"save", u"the project file",
         [](const ProjectRecord& p, const std::string& path) { WriteProjectFile(UcSystem::Utf8ToWide(path), p); }},
    };
    // The project's own show.ini is left out, because saving may write it; it is tried separately
    // for the other commands.
    const std::string named[] = {sound,     picture,       clip,       pan,       stagePicture, stagePan,
                                 plPicture, bgTemplate,    stageTemplate, plTemplate};
    const std::map<std::string, std::string> before = Folder(root_);
    // Runs one command that has to be refused and checks its message and the untouched folder. It
    // reads the snapshot by reference, so that has to be taken first, after the last file above is
    // made.
    const auto refused = [&](const std::string& path, const std::string& says, const std::function<void()>& command) {
        SCOPED_TRACE(path);
        try {
            command();
            ADD_FAILURE() << "written";
        } catch (const ENameClash& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, says.size()), says);
        }
        EXPECT_EQ(Folder(root_), before);
    };
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "switched on" : "switched off");
        ProjectRecord project;
        // All four switches change together, while the names below stay the same in both rounds.
        // The expected refusals are therefore identical.
        project.SoundOn = project.PicturesOn = project.BgEffectsOn = project.PreloaderOn = on;
        project.SoundFile = UcSystem::Utf8ToWide(sound);
        project.Pictures = {&still, &movie};
        // The list may hold an empty place, which must be skipped without losing the effect after
        // it.
        project.BgEffects = {nullptr, &panEffect};
        project.PreloaderName = u"bar.swf";
        project.PreloaderEffect = &preloader;
        project.Stages = {&stage};
        project.ProjectFiles = {UcSystem::Utf8ToWide(kept)};
        const auto uses = [](const std::string& written, const std::string& what, const std::string& used) {
            return "Cannot write " + what + " \"" + written + "\": the project uses that file (\"" + used + "\")";
        };
        // Five commands against ten named files, and four of them against show.ini: 54 refusals in
        // each round.
        for (const TCommand& command : commands) {
            SCOPED_TRACE(command.what);
            for (const std::string& path : named)
                refused(path, uses(path, UcSystem::WideToUtf8(command.writes), path),
                        [&] { command.write(project, path); });
            if (std::string(command.what) != "save")
                refused(kept, uses(kept, UcSystem::WideToUtf8(command.writes), kept),
                        [&] { command.write(project, kept); });
        }
        // The page a publish writes beside its movie: each named file under
        // a name of the page's (a hard link is one file).
        for (size_t n = 0; n < std::size(named); ++n) {
            // For n = 0 the movie is "page 0.swf", a free name, and its page "page 0.html" is a
            // second name of the sound. Only the page can clash.
            const std::string stem = dir + "/page " + std::to_string(n);
            fs::create_hard_link(named[n], stem + ".html");
            // The hard link just made is a new entry, so the earlier snapshot no longer fits and a
            // fresh one is needed for each name.
            const std::map<std::string, std::string> linked = Folder(root_);
            try {
                PublishSwf(project, UcSystem::Utf8ToWide(stem + ".swf"), nullptr, u"https://example.org/ruffle.js");
                ADD_FAILURE() << "written " << stem;
            } catch (const ENameClash& e) {
                EXPECT_NE(std::string(e.what()).find("Cannot write the movie's page \"" + stem + ".html\": the project "
                                                     "uses that file (\"" + named[n] + "\")"),
                          std::string::npos)
                    << e.what();
            }
            EXPECT_EQ(Folder(root_), linked);
            // Removes the extra name only; the file stays under its first one. The folder is then
            // back to the state the next round of refusals compares with.
            fs::remove(stem + ".html");
        }
    }
}
