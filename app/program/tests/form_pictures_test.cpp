// Picture stages in the main window on Qt's offscreen plugin: the
// add-picture dialog with pictures that ImageMagick writes, adding a stage,
// refusing a file that holds no picture, the picture editor's write-back and
// enabling rules, and replacing a stage's picture. The open-picture dialog
// is replaced by a runner that answers with the file a test names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <zlib.h>

#include "app/app_utils.h"
#include "app/program/form_add_image.h"
#include "app/program/form_input_text.h"
#include "app/program/form_main.h"
#include "app/program/form_one_by_one_alert.h"
#include "app/program/languages.h"
#include "app/program/params_grid.h"
#include "app/tests/big_png.h"
#include "controls/ucsystem.h"
#include "controls/ui/bmspinedit.h"
#include "imaging/core/ie_view.h"
#include "imaging/io/ie_vidurer_io.h"
#include "window_test_folders.h"
#include "platform/canvas.h"
#include "platform/system_colours.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/qt/qt_testing.h"
#include "platform/ui/qt/qt_testing_ctrls.h"

namespace fs = std::filesystem;

namespace {

// A file that does not exist gives an empty string rather than an error, so a failed check can
// print the message log even when no message was written.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the parent folders first and replaces an earlier file of that name. The stream is a
// temporary, closed at the end of the statement, so the bytes are on disk before the code under
// test opens the file. Binary mode keeps line ends as given, which the PNG signature depends on.
void WriteAll(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

WideString Wide(const fs::path& path) { return UcSystem::Utf8ToWide(path.string()); }

class PictureStages : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here ends SetUp and keeps the test body from running without a working
        // Qt application.
        ASSERT_TRUE(QtTesting::Running());
        const TWindowTestFolders folders = MakeWindowTestFolders("picture-stages");
        root = folders.Root;
        program = folders.Program;
        messages = folders.Messages;
        // The runner notes the folder the dialog was asked to start in, then answers with the path
        // in `answer`. An empty `answer` stands for a cancelled dialog. It is read at the moment
        // of the call, so a test can change it between two clicks.
        IESetOpenDialogRunner([this](TVidurErIO&, TIEOpenDialogRequest& request) {
            openedIn.push_back(request.InitialDir);
            request.FileName = answer;
            return !answer.empty();
        });
    }
    void TearDown() override {
        form.reset();
        // The runner holds a pointer to this fixture, so it has to go before the fixture does; a
        // dialog opened by a later test would otherwise call into a destroyed object.
        IESetOpenDialogRunner(nullptr);
        ResetLanguage();
        SetProgramFolder(u"");
        // The environment belongs to the whole process, so the variable is removed to keep one
        // test's log path from reaching the next test.
        unsetenv("TW_UI_MESSAGE_LOG");
    }
    // Builds the window in the order the tests rely on: the preview hook is replaced by one that
    // does nothing before FormCreate runs, then the window is shown and activated, and pending
    // events are handled before a test touches a control.
    TFormMain& Create() {
        form = std::make_unique<TFormMain>(nullptr);
        form->OnShowPreview = [](const WideString&, int, int) {};
        form->FormCreate();
        form->Show();
        QtTesting::ActivateWindow(*form);
        QtTesting::ProcessEvents(20);
        return *form;
    }
    // A picture of 64 x 48: the left half blue, the right half red, written
    // by ImageMagick in the format of the extension.
    std::string Picture(const std::string& extension) {
        // The empty string is the sign that the picture could not be made; callers check it first
        // and skip or fail instead of going on with no file.
        if (!ToolInstalled("convert")) return "";
        fs::create_directories(TW_FIXTURE_DIR);
        // The rectangle's corners are inclusive, so 0,0 to 31,47 covers columns 0 to 31, exactly
        // half of the 64. The path depends on the extension alone, so tests asking for the same
        // format share one file and should copy it rather than change it.
        return MakeFixture(std::string(TW_FIXTURE_DIR) + "/halves." + extension,
                           "convert -size 64x48 xc:'#E01030' -fill '#2040F0' -draw 'rectangle 0,0 31,47' {out}");
    }
    // The dialog as the user runs it: choose the file, then OK when it is
    // enabled.
    void AddPicture(TFormMain& f, const fs::path& file, bool staticStage = false) {
        // `answer` keeps this file after the call, so a test that goes on to press a select button
        // must set or clear it first.
        answer = Wide(file);
        TFormAddImage& dialog = *f.FormAddImage();
        // BtnAddImageClick returns once the dialog is closed, so the user's steps have to run from
        // inside it, when it shows. Setting ModalResult is what ends the dialog.
        dialog.OnShow = [&dialog, staticStage](TComponent*) {
            dialog.BtnSelectClick();
            dialog.SpinEditImageStageEnter->SetValue(2.5);
            dialog.SpinEditImageStageDuration->SetValue(3);
            if (staticStage) dialog.RdoStaticImage->SetChecked(true);
            // A refused file leaves OK disabled, and the dialog then ends as cancelled. Tests of
            // unreadable files therefore see an unchanged project rather than a dialog that waits
            // for ever.
            dialog.ModalResult = dialog.BtnOk->Enabled() ? mrOk : mrCancel;
        };
        f.BtnAddImageClick();
        // The form keeps one dialog and hands it out again, so the handler is taken off to keep
        // these steps from running the next time it shows.
        dialog.OnShow = nullptr;
    }

    fs::path root, program, messages;
    // Owned here so that TearDown can destroy the window while the dialog runner and the language
    // are still in place.
    std::unique_ptr<TFormMain> form;
    WideString answer;
    // The starting folders the open dialog was asked for, oldest first; tests read the last one to
    // see where the latest dialog would have opened.
    std::vector<WideString> openedIn;
};

// Compares channel by channel, the limit included, so a tolerance of 0 asks for the exact colour.
// With 24, a red of 0xE0 (224) passes from 200 to 248.
bool Near(TRGB pixel, int r, int g, int b, int tolerance) {
    return std::abs(pixel.r - r) <= tolerance && std::abs(pixel.g - g) <= tolerance && std::abs(pixel.b - b) <= tolerance;
}

}  // namespace

TEST_F(PictureStages, TheDialogShowsThePicturesImageMagickWrites) {
    TFormMain& f = Create();
    TFormAddImage& dialog = *f.FormAddImage();
    for (const char* extension : {"png", "jpg", "bmp", "gif"}) {
        SCOPED_TRACE(extension);
        const std::string file = Picture(extension);
        if (file.empty()) TW_SKIP_OR_FAIL() << "ImageMagick's convert is needed";
        // Puts the dialog back to its state before a choice. Without it OK would still be enabled
        // from the format tried before, and the check after the click would prove nothing.
        dialog.Prepare();
        EXPECT_FALSE(dialog.BtnOk->Enabled());
        answer = UcSystem::Utf8ToWide(file);
        dialog.BtnSelectClick();
        EXPECT_EQ(dialog.FileName, answer);
        EXPECT_EQ(dialog.LblSelectedFile->Caption(), answer);
        EXPECT_TRUE(dialog.BtnOk->Enabled());
        TIEBitmap* shown = dialog.VidurErPreview->GetIEBitmap();
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->GetWidth(), 64);
        ASSERT_EQ(shown->GetHeight(), 48);
        // JPEG is lossy, so its colours may be off by a little; the other three formats must give
        // back the exact values.
        const int tolerance = std::string(extension) == "jpg" ? 24 : 0;
        // Columns 8 and 56 lie well inside the two halves, more than 20 pixels from the border at
        // column 32, where JPEG may blend the colours.
        EXPECT_TRUE(Near(shown->GetPixelRGB(8, 24), 0x20, 0x40, 0xF0, tolerance));
        EXPECT_TRUE(Near(shown->GetPixelRGB(56, 24), 0xE0, 0x10, 0x30, tolerance));
    }
    // The open dialog starts in the folder of the file chosen before; a
    // cancelled one changes nothing.
    answer.clear();
    dialog.BtnSelectClick();
    EXPECT_EQ(openedIn.back(), UcSystem::Utf8ToWide(std::string(TW_FIXTURE_DIR) + "/"));
    EXPECT_TRUE(dialog.BtnOk->Enabled());
    // The earlier path has to survive the cancelled dialog, so OK still stands for a real file.
    EXPECT_NE(dialog.FileName, u"");
    // Choosing the timing: static disables the times.
    dialog.RdoStaticImage->SetChecked(true);
    EXPECT_FALSE(dialog.SpinEditImageStageEnter->Enabled());
    EXPECT_FALSE(dialog.LblImageStageDuration->Enabled());
    dialog.RdoDynamicImage->SetChecked(true);
    EXPECT_TRUE(dialog.SpinEditImageStageDuration->Enabled());
    EXPECT_FALSE(fs::exists(messages)) << ReadAll(messages);
}

TEST_F(PictureStages, AddingAPictureBelowTheProgramKeepsItRelativeWithTheDialogsTiming) {
    const std::string file = Picture("png");
    if (file.empty()) TW_SKIP_OR_FAIL() << "ImageMagick's convert is needed";
    fs::create_directories(program / "pictures");
    // The copy lies below the program folder, which is what makes the stored path relative further
    // down; the fixture itself lies elsewhere and serves as the opposite case.
    fs::copy_file(file, program / "pictures/logo.png");
    TFormMain& f = Create();
    ASSERT_FALSE(f.Project().TreeImageEffect.Themes.empty());
    // A cancelled dialog adds nothing.
    f.FormAddImage()->OnShow = [&f](TComponent*) { f.FormAddImage()->ModalResult = mrCancel; };
    f.BtnAddImageClick();
    EXPECT_TRUE(f.Project().LbxText.empty());
    EXPECT_FALSE(f.PageImageParams->Visible());

    // Cleared first, so that finding it set at the end proves that adding the stage asked for a
    // new preview.
    f.PreviewNeeded = false;
    AddPicture(f, program / "pictures/logo.png", true);
    ASSERT_EQ(f.Project().LbxText.size(), 1u);
    const StageRecord& stage = *f.Project().LbxText[0];
    EXPECT_TRUE(stage.PictureStage);
    EXPECT_EQ(stage.PictureFile, u"pictures/logo.png");
    // The stage stores the relative path, but its list entry carries the prefix and the full path.
    // Code that reads the list must not expect the text of PictureFile there.
    EXPECT_EQ(StageItemText(stage), u"ORVUIMG" + Wide(program / "pictures/logo.png"));
    // The times typed in the dialog are stored even though the stage is static, where the controls
    // for them are disabled.
    EXPECT_FLOAT_EQ(stage.EnterTime, 2.5f);
    EXPECT_FLOAT_EQ(stage.Duration, 3.0f);
    EXPECT_TRUE(stage.StaticStage);
    // The first picture template, with its own copy of the parameters.
    const TEffectTemplateNode* first = f.Project().TreeImageEffect.First();
    ASSERT_NE(stage.Effect, nullptr);
    EXPECT_EQ(stage.Effect->ThemeName, f.Project().TreeImageEffect.Themes[0].Name);
    EXPECT_EQ(stage.Effect->TemplateName, first->Effect->TemplateName);
    // The names match while the objects differ, so editing this stage's parameters cannot reach
    // the template or another stage made from it.
    EXPECT_NE(stage.Effect.get(), first->Effect.get());
    // The editor shows it.
    EXPECT_TRUE(f.PageImageParams->Visible());
    EXPECT_FALSE(f.PageTextParams->Visible());
    EXPECT_EQ(f.ShownPictureStage(), f.Project().LbxText[0].get());
    ASSERT_EQ(f.LbxText->Items().Count(), 1);
    EXPECT_EQ(f.LbxText->Items().Get(0), u"ORVUIMG" + Wide(program / "pictures/logo.png"));
    EXPECT_EQ(f.LbxText->ItemIndex(), 0);
    EXPECT_EQ(f.LblSelectedFile->Caption(), Wide(program / "pictures/logo.png"));
    EXPECT_EQ(f.VidurErPreview->GetIEBitmap()->GetWidth(), 64);
    EXPECT_TRUE(f.RdoStaticImage->Checked());
    EXPECT_FALSE(f.SpinEditImageStageDuration->Enabled());
    EXPECT_TRUE(f.PreviewNeeded);

    // A picture elsewhere keeps its full path.
    AddPicture(f, file);
    ASSERT_EQ(f.Project().LbxText.size(), 2u);
    EXPECT_EQ(f.Project().LbxText[1]->PictureFile, UcSystem::Utf8ToWide(file));
    EXPECT_FALSE(f.Project().LbxText[1]->StaticStage);
    EXPECT_FALSE(fs::exists(messages)) << ReadAll(messages);
}

// "Select Image File": once a file is chosen by "Select File", Enter takes
// it (Ok), as a person does it with the keyboard only.
TEST_F(PictureStages, EnterTakesTheFileChosenBySelectFile) {
    const std::string file = Picture("png");
    if (file.empty()) TW_SKIP_OR_FAIL() << "ImageMagick's convert is needed";
    TFormMain& f = Create();
    TFormAddImage& dialog = *f.FormAddImage();
    answer = UcSystem::Utf8ToWide(file);
    bool chosen = false;
    int ticks = 0;
    // The click on the add button does not return while the dialog is open, so a timer has to act
    // as the user from within the dialog's event loop.
    TTimer driver(nullptr);
    driver.SetInterval(20);
    driver.OnTimer = [&](TComponent*) {
        // Ticks before the dialog is the active window are neither counted nor used, since keys
        // sent then could go to another window.
        if (!dialog.Visible() || !QtTesting::ActiveWindow(dialog)) return;
        // The way out if Enter has no effect: after 500 counted ticks, at 20 ms about ten seconds,
        // the dialog is cancelled and the check on `ticks` fails instead of the test hanging.
        if (++ticks > 500) dialog.ModalResult = mrCancel;
        if (!chosen) {
            // Set before the click, so the file is chosen once even if the events handled below
            // were to run this handler again.
            chosen = true;
            QtTesting::MouseClick(*dialog.BtnSelect, 10, 10);
            QtTesting::ProcessEvents(20);
            EXPECT_TRUE(dialog.BtnOk->Enabled());
            // If the select button kept the focus, Enter would press it and open the file dialog
            // again instead of accepting the dialog.
            EXPECT_FALSE(dialog.BtnSelect->Focused());
        }
        QtTesting::KeyClickFocused(VK_RETURN, u"\r");
    };
    driver.SetEnabled(true);
    f.BtnAddImageClick();
    driver.SetEnabled(false);
    EXPECT_LE(ticks, 500) << "Enter did not take the file";
    ASSERT_EQ(f.Project().LbxText.size(), 1u);
    EXPECT_EQ(f.Project().LbxText[0]->PictureFile, UcSystem::Utf8ToWide(file));
}

TEST_F(PictureStages, AFileThatHoldsNoPictureGivesTheMessageAndAddsNothing) {
    TFormMain& f = Create();
    // The file has a correct PNG signature with plain text after it, so recognising the format by
    // its first bytes is not enough to accept it.
    WriteAll(root / "broken.png", "\x89PNG\r\n\x1a\n this is no picture at all");
    WriteAll(root / "notes.txt", "just some text\n");
    for (const char* name : {"broken.png", "notes.txt"}) {
        SCOPED_TRACE(name);
        // The log is removed for each file, so the text found below must come from this one and
        // not from the file tried before.
        fs::remove(messages);
        AddPicture(f, root / name);
        EXPECT_TRUE(f.Project().LbxText.empty());
        EXPECT_FALSE(f.FormAddImage()->BtnOk->Enabled());
        // The refused path must not stay in the dialog, or a later OK could add a stage for it.
        EXPECT_EQ(f.FormAddImage()->FileName, u"");
        const std::string log = ReadAll(messages);
        EXPECT_NE(log.find("This file is not a picture that can be read:"), std::string::npos) << log;
        EXPECT_NE(log.find(name), std::string::npos) << log;
    }
    // A movie is taken, though the preview shows nothing of it.
    WriteAll(root / "intro.swf", std::string("FWS\x06\x20\x00\x00\x00", 8));
    fs::remove(messages);
    AddPicture(f, root / "intro.swf");
    ASSERT_EQ(f.Project().LbxText.size(), 1u);
    EXPECT_EQ(f.Project().LbxText[0]->PictureFile, Wide(root / "intro.swf"));
    EXPECT_FALSE(fs::exists(messages)) << ReadAll(messages);
}

// A PNG of a picture far larger than its few bytes of rows can back.
std::string HugePng(uint32_t width, uint32_t height) {
    // PNG stores its numbers with the highest byte first: 14000 is 0x36B0 and becomes the bytes 00
    // 00 36 B0.
    auto be = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // A PNG chunk is length, type, data and checksum. The length counts the data alone, while the
    // checksum covers type and data, which is why the two are joined in `body` first.
    auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        return be(static_cast<uint32_t>(data.size())) + body +
               be(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    // One row of black pixels: a filter byte and three bytes a pixel, so 42,001 bytes for a width
    // of 14000. The header still declares the full height, and the file stays tiny.
    std::string rows(static_cast<size_t>(width) * 3 + 1, '\0');
    // compressBound gives the largest size the packed data can have. compress2 then replaces
    // `size` with the true one, and the buffer is cut to it so that no spare bytes enter the IDAT
    // chunk.
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
              static_cast<uLong>(rows.size()), 9);
    packed.resize(size);
    // Strings with zero bytes need their length given, or they would end at the first zero. The
    // five bytes complete the header: 8 bits a channel, colour type RGB, then compression, filter
    // and interlace at 0.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", be(width) + be(height) + std::string("\x08\x02\0\0\0", 5)) +
           chunk("IDAT", packed) + chunk("IEND", "");
}

// Why a file shows no picture is said in the language of the box around
// it, for each kind of file that holds none.
TEST_F(PictureStages, WhyAFileHoldsNoPictureIsSaidInTheInterfacesLanguage) {
    fs::copy_file(fs::path(TW_PROGRAM_DIR) / "languages/French.ini", program / "languages/French.ini");
    TFormMain& f = Create();
    ApplyLanguage(Wide(program / "languages/French.ini"));
    WriteAll(root / "broken.png", "\x89PNG\r\n\x1a\n this is no picture at all");
    WriteAll(root / "cut.jpg", "\xFF\xD8\xFF\xE0\x00\x10JFIF");
    WriteAll(root / "notes.png", "just some text\n");
    WriteAll(root / "empty.gif", "");
    // 14000 x 14000 is 196,000,000 pixels, below the limit of 268,435,456, but at three bytes a
    // pixel it comes to 588,000,000 bytes, more than 384 MB (402,653,184). So this file meets the
    // memory rule and not the pixel rule.
    WriteAll(root / "huge.png", HugePng(14000, 14000));
    // 20000 x 20000 is 400,000,000 pixels, past the limit on pixels, which gives the other of the
    // two messages about size.
    WriteBigPng((root / "large.png").string(), 20000, 20000);
    const std::pair<const char*, const char*> cases[] = {
        // Valid pictures past what their bytes or the readers take are not
        // called damaged.
        {"huge.png", "Il est trop grand pour être chargé : 14\u202F000 x 14\u202F000 pixels, et une image d'un fichier "
                     "de sa taille peut occuper au plus 384 Mo de mémoire."},
        {"large.png", "Il est trop grand pour une image : 20\u202F000 x 20\u202F000 pixels, et une image que le programme "
                      "lit contient au plus 268\u202F435\u202F456 pixels."},
        {"broken.png", "Son image PNG est endommagée ou tronquée."},
        {"cut.jpg", "Son image JPG est endommagée ou tronquée."},
        {"notes.png", "Il ne contient aucune image d'un format que le programme lit."},
        {"empty.gif", "Il est vide."},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        fs::remove(messages);
        AddPicture(f, root / name);
        EXPECT_TRUE(f.Project().LbxText.empty());
        const std::string log = ReadAll(messages);
        EXPECT_NE(log.find("Ce fichier n'est pas une image lisible :"), std::string::npos) << log;
        EXPECT_NE(log.find(reason), std::string::npos) << log;
    }
}

TEST_F(PictureStages, TheEditorWritesEveryControlBackAndAppliesItsRules) {
    const std::string file = Picture("png");
    if (file.empty()) TW_SKIP_OR_FAIL() << "ImageMagick's convert is needed";
    TFormMain& f = Create();
    AddPicture(f, file);
    ASSERT_EQ(f.Project().LbxText.size(), 1u);
    // The reference is const, so whatever changes in the stage below was written by the window's
    // controls.
    const StageRecord& stage = *f.Project().LbxText[0];

    // Placement: which of left, top, scale and rotation apply.
    struct Case {
        int mode;
        bool position, scale;
    };
    // The order matters: stretch comes last and stays chosen, and the end of the test expects it
    // when the stage is shown again.
    for (const Case& c : {Case{pmCenter, false, true}, Case{pmCustom, true, true}, Case{pmStretch, false, false}}) {
        SCOPED_TRACE(c.mode);
        f.CmbImagePosSize->SetItemIndex(c.mode);
        f.CmbImagePosSizeChange();
        EXPECT_EQ(stage.PlacementMode, c.mode);
        EXPECT_EQ(f.SpinEditImageLeft->Enabled(), c.position);
        EXPECT_EQ(f.LblImageTop->Enabled(), c.position);
        EXPECT_EQ(f.SpinEditImageScale->Enabled(), c.scale);
        EXPECT_EQ(f.SpinEditImageRotate->Enabled(), c.scale);
    }
    // Numbers are rounded and kept in their ranges.
    f.SpinEditImageLeft->SetValue(12.4);
    // Rounding goes to the nearest whole number and does not cut: 12.4 gives 12 and -3.6 gives -4,
    // where cutting would give -3. Stretch is still chosen, so these fields are disabled, yet a
    // value set from code reaches the stage.
    f.SpinEditImageTop->SetValue(-3.6);
    f.SpinEditImageScale->SetValue(250);
    // 400 lies past the end of the range and is stored as 360; it is neither refused nor wrapped
    // round to 40.
    f.SpinEditImageRotate->SetValue(400);
    f.SpinEditImageAlpha->SetValue(40);
    EXPECT_EQ(stage.Left, 12);
    EXPECT_EQ(stage.Top, -4);
    EXPECT_EQ(stage.Scale, 250);
    EXPECT_EQ(stage.Rotation, 360);
    EXPECT_EQ(stage.Alpha, 40);

    // The web link: the group follows the check box, the address the kind.
    EXPECT_FALSE(f.GbxImageURL->Enabled());
    f.ChkImageURL->SetChecked(true);
    EXPECT_TRUE(stage.HasUrl);
    EXPECT_TRUE(f.CmbImageURLTarget->Enabled());
    EXPECT_TRUE(f.EditImageURL->Enabled());
    // The address proper is 20 characters and 300 letters long. The spaces around it go and the
    // rest is cut to 254, so 234 letters remain. With the leading spaces kept, the first 21
    // characters would not match.
    f.EditImageURL->SetText(u"  https://example.org/" + WideString(300, u'a') + u"  ");
    EXPECT_EQ(stage.UrlAddress.size(), 254u);
    EXPECT_EQ(stage.UrlAddress.substr(0, 21), u"https://example.org/a");
    f.RdoImageClickTAG->SetChecked(true);
    EXPECT_EQ(stage.UrlKind, 1);
    EXPECT_FALSE(f.EditImageURL->Enabled());
    // Typed target text waits for the next write-back.
    f.CmbImageURLTarget->SetText(u" _top ");
    EXPECT_EQ(stage.UrlTarget, u"");
    // A change of this box writes the other controls back too, which is how the typed target
    // reaches the stage, without its spaces.
    f.ChkImageURLReplay->SetChecked(true);
    EXPECT_TRUE(stage.UrlReplays);
    EXPECT_EQ(stage.UrlTarget, u"_top");

    // Timing: one by one decides between the enter time and the delay.
    f.FormOneByOneAlert->OnShow = [&f](TComponent*) { f.FormOneByOneAlert->ModalResult = mrOk; };
    // Off comes second on purpose: the steps after the loop work with one by one switched off. The
    // alert is answered with OK by its handler, so ticking the box does not wait for a person.
    for (bool oneByOne : {true, false}) {
        SCOPED_TRACE(oneByOne);
        f.ChkDisplayOneByOne->SetChecked(oneByOne);
        f.RdoDynamicImage->SetChecked(true);
        EXPECT_FALSE(stage.StaticStage);
        EXPECT_EQ(f.SpinEditImageStageEnter->Enabled(), !oneByOne);
        EXPECT_EQ(f.SpinEditImageStageAfterPrev->Enabled(), oneByOne);
        EXPECT_EQ(f.ChkImageRemovePreviousStages->Enabled(), oneByOne);
        EXPECT_TRUE(f.ChkImageKeepTextAfterStage->Enabled());
        f.RdoStaticImage->SetChecked(true);
        EXPECT_TRUE(stage.StaticStage);
        // A static stage has no times, so these four are disabled whatever one by one says,
        // including the enter time or delay that was enabled just before.
        for (TControl* c : std::initializer_list<TControl*>{f.SpinEditImageStageEnter, f.SpinEditImageStageAfterPrev,
                                                            f.SpinEditImageStageDuration, f.ChkImageKeepTextAfterStage})
            EXPECT_FALSE(c->Enabled());
    }
    f.RdoDynamicImage->SetChecked(true);
    f.SpinEditImageStageEnter->SetValue(1.5);
    f.SpinEditImageStageAfterPrev->SetValue(0.7);
    f.SpinEditImageStageDuration->SetValue(4.2);
    f.ChkImageRemovePreviousStages->SetChecked(true);
    f.ChkImageKeepTextAfterStage->SetChecked(true);
    EXPECT_FLOAT_EQ(stage.EnterTime, 1.5f);
    EXPECT_FLOAT_EQ(stage.DelayAfterPrevious, 0.7f);
    EXPECT_FLOAT_EQ(stage.Duration, 4.2f);
    EXPECT_TRUE(stage.RemovePrevious);
    EXPECT_TRUE(stage.KeepText);

    // Showing a text stage and then the picture again gives back what was
    // written.
    f.FormInputText()->OnShow = [&f](TComponent*) {
        f.FormInputText()->MemoText->Lines().Add(u"Hello");
        f.FormInputText()->ModalResult = mrOk;
    };
    f.BtnAddTextClick();
    ASSERT_EQ(f.LbxText->Items().Count(), 2);
    EXPECT_FALSE(f.PageImageParams->Visible());
    EXPECT_TRUE(f.PageTextParams->Visible());
    // With a text stage selected there is no picture stage for the page's controls to write to.
    EXPECT_EQ(f.ShownPictureStage(), nullptr);
    // The index is set and the click handler then called by hand, as a click in the list would do
    // both.
    f.LbxText->SetItemIndex(0);
    f.LbxTextClick();
    EXPECT_TRUE(f.PageImageParams->Visible());
    EXPECT_FALSE(f.PageTextParams->Visible());
    EXPECT_EQ(f.CmbImagePosSize->ItemIndex(), pmStretch);
    EXPECT_EQ(f.SpinEditImageLeft->Value(), 12);
    EXPECT_TRUE(f.RdoImageClickTAG->Checked());
    EXPECT_EQ(f.CmbImageURLTarget->Text(), u"_top");
    // The stage holds the duration as a float, and 4.2f is not the double 4.2. The check passes if
    // the field shows the number rounded to its decimals, so a stage shown and written back does
    // not drift.
    EXPECT_DOUBLE_EQ(f.SpinEditImageStageDuration->Value(), 4.2);
    EXPECT_FALSE(f.SpinEditImageScale->Enabled());
}

TEST_F(PictureStages, ChoosingAnotherPictureReplacesTheStagesFileOnlyWhenItIsOne) {
    const std::string png = Picture("png"), gif = Picture("gif");
    if (png.empty() || gif.empty()) TW_SKIP_OR_FAIL() << "ImageMagick's convert is needed";
    TFormMain& f = Create();
    AddPicture(f, png);
    ASSERT_EQ(f.Project().LbxText.size(), 1u);
    StageRecord& stage = *f.Project().LbxText[0];
    // Cleared after adding the stage, which sets it too, so that the later check is about the
    // replacement alone.
    f.PreviewNeeded = false;
    answer = UcSystem::Utf8ToWide(gif);
    f.BtnSelectClick();
    EXPECT_EQ(openedIn.back(), UcSystem::Utf8ToWide(std::string(TW_FIXTURE_DIR) + "/"));
    EXPECT_EQ(stage.PictureFile, answer);
    EXPECT_EQ(f.LblSelectedFile->Caption(), answer);
    EXPECT_TRUE(f.PreviewNeeded);
    // A cancelled dialog and a file that holds no picture change nothing.
    answer.clear();
    f.BtnSelectClick();
    EXPECT_EQ(stage.PictureFile, UcSystem::Utf8ToWide(gif));
    WriteAll(root / "empty.gif", "");
    answer = Wide(root / "empty.gif");
    f.BtnSelectClick();
    // The refused file must leave stage, label and preview in step: the three still show the GIF,
    // whose width is 64.
    EXPECT_EQ(stage.PictureFile, UcSystem::Utf8ToWide(gif));
    EXPECT_EQ(f.LblSelectedFile->Caption(), UcSystem::Utf8ToWide(gif));
    EXPECT_EQ(f.VidurErPreview->GetIEBitmap()->GetWidth(), 64);
    EXPECT_NE(ReadAll(messages).find("empty.gif"), std::string::npos);
}

// A long picture path keeps its file name: in the stage list and in the
// picture page's label its folders give way, and the label stays clear of
// the properties' frame beside it.
TEST_F(PictureStages, ALongPathKeepsItsFileNameInTheListAndTheLabel) {
    const std::string source = Picture("png");
    ASSERT_FALSE(source.empty()) << "ImageMagick's convert is not installed";
    const fs::path deep = root / "a folder with a rather long name" / "and another one below it" / "clipart";
    fs::create_directories(deep);
    const fs::path file = deep / "Glittering Stars Background.png";
    // Overwriting keeps a second run from failing on a copy left in the folder by an earlier one.
    fs::copy_file(source, file, fs::copy_options::overwrite_existing);
    TFormMain& f = Create();
    AddPicture(f, file);
    const int index = f.LbxText->Items().Count() - 1;
    ASSERT_GE(index, 0);
    // The item drawn: its text ends before the list's edge (a cut path
    // runs to the edge), and it ends with the file name's last letters.
    const int width = 220, height = 24;
    // The entry is drawn into a bitmap of its own, so its pixels can be read without depending on
    // the list's size or scroll position.
    TBitmap item;
    item.SetSize(width, height);
    TCanvas canvas(item);
    f.LbxTextDrawItem(canvas, index, TRect{0, 0, width, height}, 0);
    int rightmost = -1;
    // The top byte is masked off here and on the pixels read, so the comparison is of the three
    // colour channels alone.
    const TColor background = ColorToRGB(SystemColours::clWindow) & 0xFFFFFF;
    // The first 24 columns are left out, so what is drawn there does not count as text. Columns
    // are visited from left to right, so the last one that differs from the background is the
    // rightmost.
    for (int x = 24; x < width; ++x)
        for (int y = 0; y < height; ++y)
            if ((canvas.GetPixel(x, y) & 0xFFFFFF) != background) rightmost = x;
    EXPECT_GT(rightmost, 24);
    // The last two columns, 218 and 219, must stay background. A path simply cut off would be
    // drawn up to the edge.
    EXPECT_LT(rightmost, width - 2) << "the path runs to the edge: cut, not elided";
    // The label: beside the frame, not under it.
    EXPECT_LE(f.LblSelectedFile->Left() + f.LblSelectedFile->Width(), f.GbxImageProperty->Left());
    EXPECT_TRUE(f.LblSelectedFile->PathEllipsis());
}

TEST_F(PictureStages, PicturesOfTheDialogAndThePageForAPersonToLookAt) {
    const std::string file = Picture("png");
    if (file.empty()) TW_SKIP_OR_FAIL() << "ImageMagick's convert is needed";
    TFormMain& f = Create();
    const std::string artifacts = std::string(TW_ARTIFACT_DIR) + "/picture_stages";
    fs::create_directories(artifacts);
    answer = UcSystem::Utf8ToWide(file);
    TFormAddImage& dialog = *f.FormAddImage();
    dialog.OnShow = [&](TComponent*) {
        dialog.BtnSelectClick();
        // Gives the dialog time to paint the chosen picture before the window is saved.
        QtTesting::ProcessEvents(150);
        EXPECT_TRUE(QtTesting::SaveWindowPicture(dialog, artifacts + "/add_picture_dialog.png"));
        dialog.ModalResult = mrOk;
    };
    f.BtnAddImageClick();
    dialog.OnShow = nullptr;
    f.ShowPage(f.TabText);
    for (int i = 0; i < f.PageImageParams->PageCount(); ++i) {
        f.PageImageParams->SetActivePageIndex(i);
        QtTesting::ProcessEvents(100);
        EXPECT_TRUE(QtTesting::SaveWindowPicture(f, artifacts + "/picture_page_" + std::to_string(i) + ".png"));
    }
}

TEST_F(PictureStages, TheEffectTreeGivesTheStageAFreshCopyAndTheGridEditsIt) {
    const std::string file = Picture("png");
    if (file.empty()) TW_SKIP_OR_FAIL() << "ImageMagick's convert is needed";
    TFormMain& f = Create();
    TTreeNodes& nodes = f.TreeImageEffect->Items();
    ASSERT_GE(nodes.RootCount(), 1);
    TTreeNode* firstTheme = nodes.Root(0);
    // Two templates are needed: the stage starts with the first and is moved to the second later.
    ASSERT_GE(firstTheme->Count(), 2);
    AddPicture(f, file);
    // The project holds its stages by pointer, so this reference stays good when the text stage is
    // added to the list further down.
    StageRecord& stage = *f.Project().LbxText[0];
    // The stage's template is the selected node, its parameters the grid's
    // rows (those that are not "const").
    TTreeNode* shown = f.TreeImageEffect->Selected();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown, firstTheme->Item(0));
    EXPECT_TRUE(WideSameText(shown->Text(), stage.Effect->TemplateName));
    int rows = 0;
    for (const TEffectParam& param : stage.Effect->Params) rows += WideSameText(param.Type, u"const") ? 0 : 1;
    // Row 0 is the heading, hence one row more than the parameters counted and loops that start at
    // 1.
    EXPECT_EQ(f.lstImageEffectParams->RowCount(), rows + 1);
    EXPECT_EQ(f.LblImageEffectParams->Caption(), shown->Text() + u" - Parameters:");

    // A theme cannot be chosen; the node already shown changes nothing.
    const EffectRecord* before = stage.Effect.get();
    // The selection is refused by its return value, and the stage's effect stays the same object.
    // Were it copied afresh on these calls, values the user had edited would be lost.
    EXPECT_FALSE(f.TreeImageEffect->SetSelected(firstTheme));
    f.TreeImageEffectChange(shown);
    EXPECT_EQ(stage.Effect.get(), before);

    // An edited value goes into the stage's parameter, not the template's.
    int row = 1;
    // Looks for a row that takes typed text, passing over those of type bool and selection. A row
    // without a parameter gives null and is passed over as well.
    while (row < f.lstImageEffectParams->RowCount()) {
        const TEffectParam* p = ParamOfGridRow(*stage.Effect, f.lstImageEffectParams->Keys(row));
        if (p && !WideSameText(p->Type, u"bool") && !WideSameText(p->Type, u"selection")) break;
        ++row;
    }
    ASSERT_LT(row, f.lstImageEffectParams->RowCount()) << "no row takes typed text";
    const WideString key = f.lstImageEffectParams->Keys(row);
    TEffectParam* param = ParamOfGridRow(*stage.Effect, key);
    // The text has to be valid and differ from the present value, or the edit would show nothing.
    // With a range of 1 to 9 and a value of 1, the minimum is no change, so the maximum 9 is
    // typed.
    WideString typed = param->Min.empty() ? WideString(u"1") : param->Min;
    if (typed == param->Value) typed = param->Max.empty() ? WideString(u"2") : param->Max;
    const TEffectTemplateNode* own = f.Project().TreeImageEffect.Find(firstTheme->Text(), shown->Text());
    ASSERT_NE(own, nullptr);
    // Read before the edit, so that the template can be compared with itself afterwards.
    const WideString templateValue = ParamOfGridRow(*own->Effect, key)->Value;
    f.lstImageEffectParams->SetRow(row);
    f.lstImageEffectParams->SetEditText(row, typed);
    EXPECT_EQ(param->Value, typed);
    EXPECT_EQ(ParamOfGridRow(*own->Effect, key)->Value, templateValue);

    // A whole number outside its range is refused with the message, and
    // the row shows the value kept.
    for (int r = 1; r < f.lstImageEffectParams->RowCount(); ++r) {
        TEffectParam* number = ParamOfGridRow(*stage.Effect, f.lstImageEffectParams->Keys(r));
        // A parameter without a maximum has no value that is surely too large, so it is passed
        // over.
        if (!number || !WideSameText(number->Type, u"integer") || number->Max.empty()) continue;
        const WideString kept = number->Value;
        // One past the maximum, the smallest whole number that must be refused: 101 for a maximum
        // of 100.
        const WideString tooLarge = UcSystem::Utf8ToWide(std::to_string(std::stol(UcSystem::WideToUtf8(number->Max)) + 1));
        f.lstImageEffectParams->SetRow(r);
        f.lstImageEffectParams->SetEditText(r, tooLarge);
        EXPECT_EQ(number->Value, kept);
        EXPECT_EQ(f.lstImageEffectParams->Cells(1, r), kept);
        EXPECT_NE(ReadAll(messages).find("This value must be a whole number:"), std::string::npos);
        break;
    }

    // Another template: a fresh copy of its parameters.
    f.PreviewNeeded = false;
    TTreeNode* other = firstTheme->Item(1);
    // The selection gives the stage a new effect, so `param` and `before`, which point into the
    // earlier one, must not be used from here on.
    ASSERT_TRUE(f.TreeImageEffect->SetSelected(other));
    ASSERT_NE(stage.Effect, nullptr);
    EXPECT_TRUE(WideSameText(stage.Effect->TemplateName, other->Text()));
    EXPECT_TRUE(WideSameText(stage.Effect->ThemeName, firstTheme->Text()));
    EXPECT_NE(stage.Effect.get(), f.Project().TreeImageEffect.Find(firstTheme->Text(), other->Text())->Effect.get());
    EXPECT_TRUE(f.PreviewNeeded);

    // With a text stage selected, the picture tree changes no stage.
    f.FormInputText()->OnShow = [&f](TComponent*) {
        f.FormInputText()->MemoText->Lines().Add(u"Hello");
        f.FormInputText()->ModalResult = mrOk;
    };
    f.BtnAddTextClick();
    const StageRecord& text = *f.Project().LbxText[1];
    // A text stage may have no effect, so both reads allow for null and compare an empty name in
    // that case.
    const WideString textTemplate = text.Effect ? text.Effect->TemplateName : WideString();
    ASSERT_TRUE(f.TreeImageEffect->SetSelected(firstTheme->Item(0)));
    EXPECT_EQ(text.Effect ? text.Effect->TemplateName : WideString(), textTemplate);
    // The picture stage is no longer the one shown, so it must keep its second template although
    // the tree now stands on the first.
    EXPECT_TRUE(WideSameText(stage.Effect->TemplateName, other->Text()));
}
