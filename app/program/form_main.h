// The main window: the navigation pane on the left with its seven links,
// the seven pages beside it (one shown at a time), the bottom row (exit,
// help and project menus, automatic preview, preview), the "Size and sound",
// "Web links", "Publish" and "About" pages, the automatic preview on a
// 2000 ms timer, and the last project kept in "config.ini" between runs.
//
// The project lives in the window: the controls of the pages built here,
// and the project state for the pages that have no controls yet (the
// background and the stages), which travels with them to and from the
// project file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/project.h"
#include "controls/ui/colorbuttons.h"
#include "controls/ui/ucactnlist.h"
#include "controls/ui/uccomctrls.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucmenus.h"
#include "controls/ui/ucstdctrls.h"

class TkrNavBar;
class TkrNavBarItem;
class TkrNavBarGroup;
class TlfImageList;
class TTimer;
class TFormPreview;
struct TNavPane;
class TLanguageHook;
class TFormPublish;
class TFormPublishImageWindow;
class TFormUpdate;
class TFormCheckUpdate;
struct TPublishSaveDialog;

// A page of the main window: a plain surface in the face colour that holds
// the page's controls.
class TPagePanel : public TCustomControl {
public:
    explicit TPagePanel(TComponent* owner) : TCustomControl(owner) {}

protected:
    void Paint() override;
};

// A group of controls on a page: a frame with its caption on the top edge,
// painted with the page's fonts so the labels in it show.
class TFramePanel : public TPagePanel {
public:
    explicit TFramePanel(TComponent* owner) : TPagePanel(owner) {}
    WideString Caption() const { return FCaption; }
    void SetCaption(const WideString& caption);

protected:
    void Paint() override;

private:
    WideString FCaption;
};

class TFormMain : public TUcForm {
public:
    explicit TFormMain(TComponent* owner);
    ~TFormMain() override;
    // The steps of the window's creation, in order; an error in one is shown
    // in a message box and the rest are skipped.
    void FormCreate();
    // What the creation did, one name a step, for whoever wants to know how
    // far it came.
    std::vector<std::string> CreationSteps;

    // Sets every caption again in the current language.
    void Recaption();

    // ---- navigation
    TkrNavBar* NavBarMain = nullptr;
    TkrNavBarGroup* BarMain = nullptr;
    TkrNavBarItem *NavAbout = nullptr, *NavLayout = nullptr, *NavBackground = nullptr, *NavBgEffect = nullptr,
                  *NavText = nullptr, *NavURL = nullptr, *NavPublish = nullptr;
    TPagePanel *TabAbout = nullptr, *TabLayout = nullptr, *TabBackground = nullptr, *TabBgEffect = nullptr,
               *TabText = nullptr, *TabURL = nullptr, *TabPublish = nullptr;
    // The seven navigation items and their pages, in the pane's order.
    std::vector<std::pair<TkrNavBarItem*, TPagePanel*>> Pages() const;
    // A navigation item was clicked: its page shows, the other six hide.
    void ShowPage(TPagePanel* page);
    TPagePanel* VisiblePage() const;
    // Where an item's link lies in the pane.
    TRect NavLinkRect(TkrNavBarItem* item);

    // ---- bottom row
    TUcButton *BtnExit = nullptr, *BtnHelp = nullptr, *BtnProject = nullptr, *BtnPreview = nullptr;
    TUcCheckBox* ChkAutoPreview = nullptr;
    TUcPopupMenu *PopupMenuHelp = nullptr, *PopupMenuProject = nullptr;
    TUcMenuItem *mnuLanguages = nullptr, *mnuHelp = nullptr, *mnuContact = nullptr, *mnuAbout = nullptr;
    TUcMenuItem *mnuNewBlank = nullptr, *mnuNewExample = nullptr, *mnuOpenProject = nullptr, *mnuSaveProject = nullptr;
    TUcAction* ActionPreview = nullptr;
    TTimer* PreviewTimer = nullptr;

    // ---- "Size and sound"
    TUcLabel *LblMovieWidth = nullptr, *LblMovieHeight = nullptr, *LblFrameRate = nullptr;
    TUcEdit *EditMovieWidth = nullptr, *EditMovieHeight = nullptr, *EditFrameRate = nullptr;
    TUcUpDown *UpDownMovieWidth = nullptr, *UpDownMovieHeight = nullptr, *UpDownFrameRate = nullptr;
    TUcCheckBox* ChkBorder = nullptr;
    TUcLabel *LblBorderColor = nullptr, *lblBorderSize = nullptr;
    TColorButton* ColorBorder = nullptr;
    TUcEdit* EditBorder = nullptr;
    TUcUpDown* UpDownBorder = nullptr;
    TUcCheckBox* ChkSound = nullptr;
    TUcLabel* LblSoundFile = nullptr;
    TUcEdit* EditSoundFile = nullptr;
    TUcButton* BtnBrowseSound = nullptr;
    TUcCheckBox* ChkSoundLoop = nullptr;
    TUcEdit* EditSoundLoop = nullptr;
    TUcUpDown* UpDownSoundLoop = nullptr;
    TUcCheckBox* ChkCompress = nullptr;
    TUcCheckBox* ChkPreloader = nullptr;
    TUcComboBox* CmbPreLoader = nullptr;
    TUcLabel *LblPlColor = nullptr, *LblPlBgColor = nullptr;
    TColorButton *ColorPl = nullptr, *ColorPlBg = nullptr;
    TUcCheckBox* ChkLoop = nullptr;
    TUcEdit* EditLoop = nullptr;
    TUcUpDown* UpDownLoop = nullptr;

    // ---- "Web links"
    TFramePanel* GbxURL = nullptr;
    TUcCheckBox* ChkURLOnClose = nullptr;
    TUcRadioButton *RdoURLOnClose = nullptr, *RdoClickTagOnClose = nullptr;
    TUcEdit* EditURLOnClose = nullptr;
    TUcLabel* LblURLOnCloseTarget = nullptr;
    TUcComboBox* CmbURLTargetOnClose = nullptr;
    TFramePanel* GbxURLOnClick = nullptr;
    TUcCheckBox* ChkURLOnClick = nullptr;
    TUcRadioButton *RdoURLOnClick = nullptr, *RdoClickTAGOnClick = nullptr;
    TUcEdit* EditURLOnClick = nullptr;
    TUcLabel* LblURLOnClickTarget = nullptr;
    TUcComboBox* CmbURLTargetOnClick = nullptr;

    // ---- "Publish" and "About"
    TUcButton *BtnPublish = nullptr, *BtnCopyHTML = nullptr;
    TUcMemo* MemoPublishHTML = nullptr;
    TUcLabel *LblPublishNote = nullptr, *LblAboutTitle = nullptr, *LblAboutText = nullptr, *LblVersion = nullptr;
    TUcLabel *LblWebsiteURL = nullptr, *LblContactUsURL = nullptr, *LblFontFAQ = nullptr;
    TUcLabel *LblBackgroundNote = nullptr, *LblBgEffectNote = nullptr, *LblTextNote = nullptr;

    // ---- "Text and image": the stage list, text stages, the formatted
    // text and the text-stage editor (form_main_stages.cpp)
    void BuildStagePages();
    // The state's stages into the list and the editor, and back.
    void StagesFromState();
    void StagesToState();
    // ---- end of the stage list

    // ---- font styles and their dialog (form_main_styles.cpp)
    // Puts the style controls on the text-stage editor's "Font" tab.
    void BuildFontStyleControls();
    // ---- end of the font styles

    // ---- picture stages and the picture editor (form_main_pictures.cpp)
    void BuildPicturePage();
    // The picture branch of showing a stage in the editor, and writing the
    // picture editor back into the shown stage.
    void LoadPictureStageIntoEditor(StageRecord& stage);
    void UpdatePictureOption();
    // ---- end of the picture stages

    // ---- "Background" and "Effect" pages (form_main_background.cpp)
    void BuildBackgroundPages();
    void BackgroundFromState();
    void BackgroundToState();
    // ---- end of the background pages

    // ---- publishing, frame capture and the update check
    // (form_main_publish.cpp)
    void BuildPublishDialogs();
    // The dialogs, made once and reused.
    TFormPublish* FormPublish = nullptr;
    TFormPublishImageWindow* FormPublishImage = nullptr;
    TFormUpdate* FormUpdate = nullptr;
    TFormCheckUpdate* FormCheckUpdate = nullptr;
    // The About page's button that shows the update dialog.
    TUcButton* BtnUpdate = nullptr;
    // Shows a dialog modally and gives its result (ShowModal by default).
    std::function<int(TUcForm& dialog)> OnShowModal;
    // Asks for the output file with the kind's save dialog; false on cancel.
    std::function<bool(const TPublishSaveDialog& kind, WideString& fileName)> OnChooseOutputFile;
    // Opens the output folder after publishing, when the dialog asks for it.
    std::function<void(const WideString& folder)> OnOpenOutputFolder;
    // The publish command: the options dialog, the output file, then the
    // SWF with its HTML code in the memo, or the GIF or AVI captured in the
    // capture window.
    void BtnPublishClick();
    // The update dialog on demand: today becomes the day of the last check.
    void BtnUpdateClick();
    // Shows the update dialog modally, its address carrying the template count.
    void ShowUpdateDialog();
    // ---- end of publishing

    // ---- state
    bool FirstActivation = false;
    bool FontDialogOpen = false;
    bool ProjectLoading = false;
    bool PreviewNeeded = false;
    // The project of the pages without controls here, and the template
    // lists; the controls of this window hold the rest.
    TProjectState& Project() { return *FState; }
    int BgTemplateCount = 0, TextTemplateCount = 0, ImageTemplateCount = 0;
    // The previews built so far, and the file of the last.
    int PreviewCount = 0;
    WideString LastPreviewFile;
    // Shows a composed movie in the preview window.
    void ShowPreviewWindow(const WideString& path, int width, int height);
    // What shows a composed movie; ShowPreviewWindow by default.
    std::function<void(const WideString& path, int width, int height)> OnShowPreview;
    // Shows the update dialog (the first activation, when the check is due).
    std::function<void()> OnShowUpdate;
    // Where the last project is kept ("config.ini" in the per-user data
    // folder).
    static WideString ConfigFile();

    // ---- handlers
    void MarkPreviewNeeded();
    void PreviewTimerTimer();
    void ChkAutoPreviewClick();
    void ActionPreviewExecute();
    void BtnPreviewClick();
    void FormActivate();
    void FormClose();
    void BtnHelpClick();
    void BtnProjectClick();
    void mnuHelpClick();
    void mnuContactClick();
    void LblWebsiteURLClick();
    void LblContactUsURLClick();
    void LblFontFAQClick();
    void BtnCopyHTMLClick();
    void EditMovieWidthChange();
    void UpdateSpinRanges();
    void ChkBorderClick();
    void ChkSoundClick();
    void ChkSoundLoopClick();
    void ChkPreloaderClick();
    void CmbPreLoaderChange();
    void ColorPlColorSelected();
    void ColorPlBgColorSelected();
    void BtnBrowseSoundClick();
    // Puts a chosen sound file into the edit when its format is supported;
    // false (and the error box) otherwise.
    bool ChooseSoundFile(const WideString& fileName);
    void ChkURLOnCloseClick();
    void ChkURLOnClickClick();
    void RdoURLOnCloseClick();
    void RdoURLOnClickClick();

    // The controls into the project state, and back.
    void ControlsToState();
    void StateToControls();
    // Reads a project file into the window (nothing marks the preview
    // meanwhile); false when the file is missing.
    bool ReadProjectFile(const WideString& path);
    void WriteProjectFile(const WideString& path);

private:
    void BuildNavigation();
    void BuildBottomRow();
    void BuildLayoutPage();
    void BuildURLPage();
    void BuildPublishAboutPages();
    void OpenAddress(const WideString& address);
    // Registers a caption: set now in the current language and again
    // whenever the language changes.
    void Caption(const WideString& english, std::function<void(const WideString&)> set);

    // ---- private state of the stage list (form_main_stages.cpp)
    // ---- end of the stage list's private state
    // ---- private state of the font styles (form_main_styles.cpp)
    // ---- end of the font styles' private state
    // ---- private state of the picture stages (form_main_pictures.cpp)
    // ---- end of the picture stages' private state
    // ---- private state of the background pages (form_main_background.cpp)
    // ---- end of the background pages' private state
    // ---- private state of publishing (form_main_publish.cpp)
    // ---- end of publishing's private state
    std::unique_ptr<TProjectState> FState;
    std::unique_ptr<TNavPane> FNavPane;
    std::unique_ptr<TFormPreview> FPreview;
    std::vector<std::pair<WideString, std::function<void(const WideString&)>>> FCaptions;
    std::unique_ptr<TLanguageHook> FLanguageHook;
    TTimer* FActivateTimer = nullptr;
    bool FSettingPreloaderColors = false;
    bool FClosed = false;
    bool FLastProjectRead = false;
};
