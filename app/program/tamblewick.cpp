// The program body: starts the toolkit, sets the application's title,
// creates the main window, runs its creation steps and the loop until the
// main window closes (which keeps the project in "config.ini").
//
// The window shows as soon as what it shows first is made (the navigation
// pane, the About page, the bottom row, in the language chosen); the pages
// behind it and the creation's steps (the templates, the last project)
// follow straight after its first paint, before it takes any input: what
// the user types or clicks meanwhile waits for them.
//
// A failure while the window is made is shown in a message box (the window
// still opens when only a step of its creation failed); one that leaves no
// window to run ends the program with the message and status 1.
//
// --report-first-paint writes "painted" to the standard output once the
// screen has shown the main window and "ready" once the window is whole,
// then closes it (for timing the start; the first activation's preview is
// left out).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "app/program/fonts_ahead.h"
#include "app/program/form_main.h"
#include "app/program/languages.h"
#include "app/program/templates_ahead.h"
#include "app/publish.h"
#include "pictures/picture_classes.h"
#include "platform/canvas.h"
#include "platform/xdg.h"

int main(int argc, char** argv) {
    bool reportFirstPaint = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--report-first-paint") == 0) reportFirstPaint = true;

    // The program's windows are Qt's, on the desktop it runs on.
    setenv("TW_UI_PLATFORM", "qt", 0);
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!(display && *display) && !(wayland && *wayland) && !(platform && *platform)) {
        std::fprintf(stderr, "Tamblewick cannot start: there is no display (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM).\n");
        return 1;
    }
    // The glyphs the first screen draws are kept for the next start, which
    // draws them without rasterising them again.
    TCanvas::KeepGlyphsIn(XdgCacheHome() + "/Orvu Software/Tamblewick/first-screen-glyphs");
    // The fonts' configuration, before the toolkit (which shares it) reads a
    // font, and the faces the first screen writes in: on another core while
    // the toolkit starts and the window is made (its faces found by the
    // look-ups the last start kept).
    TFontsAhead fonts(TFormMain::FirstScreenFaces(), XdgCacheHome() + "/Orvu Software/Tamblewick/font-look-ups");
    // The templates the window lists once it is whole, read on another core
    // while the pages behind the first are made.
    std::optional<TTemplatesAhead> templates;
    std::unique_ptr<TApplicationScope> toolkit;
    try {
        toolkit = std::make_unique<TApplicationScope>(argc, argv);
    } catch (const std::exception& error) {
        // No toolkit, no message box: the terminal is all there is.
        std::fprintf(stderr, "Tamblewick cannot start: %s\n", error.what());
        return 1;
    }
    // The toolkit's own fonts follow there while the window is made;
    // meanwhile the language file is read, which needs none.
    fonts.ToolkitStarted(Application().Backend());
    ReadStartupLanguageAhead();
    // GIF and PNG pictures load, paste and show through the toolkit's
    // picture classes.
    RegisterPictureClasses();
    int status = 0;
    {
        std::unique_ptr<TFormMain> main;
        try {
            UcApplication().SetWideTitle(u"Orvu Tamblewick");
            main = std::make_unique<TFormMain>(nullptr, TFormMain::TMaking::FrameFirst);
            Application().MainForm = main.get();
            // The toolkit reads its first font when the window fits its
            // buttons, after the controls' windows are made and painted in
            // the program's own fonts: the configuration is awaited there.
            main->PrepareFirstPaint([&fonts] { fonts.AwaitConfiguration(); });
        } catch (const std::exception& error) {
            // The message box writes in the toolkit's fonts.
            fonts.AwaitConfiguration();
            Application().ShowException(error);
            Application().MainForm = nullptr;
            main.reset();
            status = 1;
        }
        if (main) {
            main->Show();
            // Before the loop paints Qt's part, whatever the showing did.
            fonts.AwaitConfiguration();
            Application().RunUntilWithoutInput([&] {
                return Application().Terminated() || (main->NativeWindow() && main->NativeWindow()->FramesShown() > 0);
            });
            // Not before: the first paint has the cores to itself.
            SetStartTemplatesAhead(&templates.emplace());
            if (reportFirstPaint) {
                std::printf("painted\n");
                std::fflush(stdout);
            }
            // Written only when the first screen drew a glyph the last start
            // did not keep (the first start, another language, a face changed).
            TCanvas::KeepGlyphs();
            try {
                main->CompleteCreation();
            } catch (const std::exception& error) {
                // A window without its pages cannot be used: it goes, and
                // keeps nothing (the last project was not read).
                Application().ShowException(error);
                status = 1;
                Application().Terminate();
            }
            // Later creations read the folders as they are then.
            SetStartTemplatesAhead(nullptr);
            try {
                // What captures killed on an earlier run left behind.
                RemoveStaleCaptureFiles();
            } catch (const std::exception&) {
                // Left for the next capture, which tries again.
            }
            if (reportFirstPaint) {
                // Only the window's start is timed: no first preview.
                main->FirstActivation = false;
                std::printf("ready\n");
                std::fflush(stdout);
                Application().Terminate();
            }
            Application().Run();
        }
    }
    // Every window is gone: the toolkit (and Qt's application) goes last,
    // after the fonts' thread.
    fonts.Finish();
    toolkit.reset();
    return status;
}
