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
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "app/program/form_preview.h"
#include "app/project.h"
#include "app/project_file.h"
#include "platform/canvas.h"
#include "controls/ui/bmspinedit.h"
#include "controls/ui/colorbuttons.h"
#include "controls/ui/ucactnlist.h"
#include "controls/ui/uccomctrls.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucmenus.h"
#include "controls/ui/ucstdctrls.h"
#include "platform/loopback_server.h"

class TkrNavBar;
class TkrNavBarItem;
class TkrNavBarGroup;
class TlfImageList;
class TTimer;
class TFormPreview;
struct TNavPane;
class TLanguageHook;
class TRichEdit98;
class TBMSpinEdit;
class TFormInputText;

// Sets a flag for as long as it lives, and puts back what it was.
struct TFlagSet {
    explicit TFlagSet(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~TFlagSet() { flag_ = was_; }
    TFlagSet(const TFlagSet&) = delete;
    TFlagSet& operator=(const TFlagSet&) = delete;
    bool& flag_;
    bool was_;
};

class TTreeView;
class TTreeNode;
class TValueListEditor;
class TFormOneByOneAlert;
class TFormFontOption;
class TFormInputbox;
class TFormPublish;
class TFormPublishImageWindow;
class TFormUpdate;
class TFormCheckUpdate;
struct TPublishSaveDialog;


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
    // Whole: every page made at once. FrameFirst: only what the window shows
    // first (the navigation pane, the About page, the bottom row), for a
    // start that shows the window before the pages behind it are made:
    // PrepareFirstPaint, Show, the first paint, then CompleteCreation.
    enum class TMaking { Whole, FrameFirst };
    explicit TFormMain(TComponent* owner, TMaking making = TMaking::Whole);
    ~TFormMain() override;
    // The steps of the window's creation, in order; an error in one is shown
    // in a message box and the rest are skipped.
    void FormCreate();
    // What the first paint shows as the whole window would: the language
    // chosen, the About page's template count, the automatic preview's box
    // (the buttons are fitted to their captions when the window shows).
    // A failure of the language is left to FormCreate, which says it.
    // awaitToolkitFonts, if given, is called before the toolkit first reads
    // a font (when the buttons are fitted as the window shows): until then
    // the window is made and painted in the program's own fonts.
    void PrepareFirstPaint(std::function<void()> awaitToolkitFonts = {});
    // Makes the pages not made yet, then runs FormCreate. An error in making
    // them leaves the window unusable and is raised.
    void CompleteCreation();
    // The faces the first screen writes in (name, bold, italic), which a
    // start may open ahead while it makes the window.
    static std::vector<TCanvasFont> FirstScreenFaces();
    // Whether every page is made.
    bool Whole() const { return FWhole; }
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
    TUcButton *BtnPublish = nullptr, *BtnCopyHTML = nullptr, *BtnOpenInBrowser = nullptr;
    TUcMemo* MemoPublishHTML = nullptr;
    TUcLabel *LblPublishNote = nullptr, *LblAboutTitle = nullptr, *LblAboutText = nullptr, *LblVersion = nullptr;
    TUcLabel *LblWebsiteURL = nullptr, *LblContactUsURL = nullptr, *LblFontFAQ = nullptr;
    TUcLabel* LblTextNote = nullptr;

    // ---- "Text and image": the stage list, text stages, the formatted
    // text and the text-stage editor (form_main_stages.cpp)
    void BuildStagePages();
    // The state's stages into the list and the editor, and back.
    void StagesFromState();
    void StagesToState();

    // The list: one item a stage, its string the marker and the formatted
    // text or picture path, its object the stage's record (owned by the
    // state's LbxText, kept in the same order).
    TUcListBox* LbxText = nullptr;
    TUcButton *BtnAddText = nullptr, *BtnDelText = nullptr, *BtnUpText = nullptr, *BtnDownText = nullptr;
    TUcCheckBox* ChkDisplayOneByOne = nullptr;
    // The text-stage editor and its tabs.
    TUcPageControl* PageTextParams = nullptr;
    TUcTabSheet *TabTextFont = nullptr, *TabTextEffect = nullptr, *TabTextPosition = nullptr, *TabTextURL = nullptr,
                *TabTiming = nullptr;
    TRichEdit98* REText = nullptr;
    TUcCheckBox* ChkSetTextAreaBgColor = nullptr;
    TUcLabel* LblTextEffectParams = nullptr;
    // The text effects (themes, their templates below, each template's
    // record as its data) and the parameters of the chosen one.
    TTreeView* TreeTextEffect = nullptr;
    TValueListEditor* lstTextEffectParams = nullptr;
    TUcButton *BtnExpandTreeTextEffect = nullptr, *BtnCollapseTreeTextEffect = nullptr;
    TUcRadioButton *RdoTextAlignRelative = nullptr, *RdoTextAlignAbsolute = nullptr;
    TUcLabel *LblHorzAlign = nullptr, *LblVertAlign = nullptr, *LblHorzAdjust = nullptr, *LblVertAdjust = nullptr,
             *LblAlignLeft = nullptr, *LblAlignTop = nullptr, *LblTextRotation = nullptr, *LblLineSpace = nullptr,
             *LblLineAlign = nullptr;
    TUcComboBox *CmbHorzAlign = nullptr, *CmbVertAlign = nullptr, *CmbLineAlign = nullptr;
    TBMSpinEdit *SpinEditHorzAdjust = nullptr, *SpinEditVertAdjust = nullptr, *SpinEditAlignLeft = nullptr,
                *SpinEditAlignTop = nullptr, *SpinEditTextRotation = nullptr;
    TUcEdit* EditLineSpace = nullptr;
    TUcUpDown* UpDownLineSpace = nullptr;
    TUcRadioButton *RdoDynamicText = nullptr, *RdoStaticText = nullptr;
    TFramePanel *GbxTimingEnter = nullptr, *GbxTimingDuration = nullptr, *GbxTimingLeave = nullptr;
    TUcLabel *LblStageEnter = nullptr, *LblStageDelayAfterPrev = nullptr, *LblStageDuration = nullptr;
    TBMSpinEdit *SpinEditStageEnter = nullptr, *SpinEditStageAfterPrev = nullptr, *SpinEditStageDuration = nullptr;
    TUcCheckBox *ChkRemovePreviousStages = nullptr, *ChkSkipEnterAction = nullptr, *ChkLinesSyncEnter = nullptr,
                *ChkSkipLeaveAction = nullptr, *ChkLinesSyncLeave = nullptr, *ChkLeaveFromBegin = nullptr,
                *ChkKeepTextAfterStage = nullptr;
    TUcCheckBox *ChkURL = nullptr, *ChkURLReplay = nullptr;
    TFramePanel* GbxTextURL = nullptr;
    TUcRadioButton *RdoTextURL = nullptr, *RdoTextClickTAG = nullptr;
    TUcEdit* EditTextURL = nullptr;
    TUcLabel* LblTextURLTarget = nullptr;
    TUcComboBox* CmbTextURLTarget = nullptr;
    // The dialogs of the stage list, made once and reused; the text input
    // when first asked for.
    TFormInputText* FormInputText();
    TFormOneByOneAlert* FormOneByOneAlert = nullptr;

    // The list index of the stage the editor shows (-1: none).
    int ShownStageIndex = -1;
    // Set while the program itself rewrites the rich edit's text or
    // attributes: its change handlers do nothing meanwhile.
    bool RichEditRewriting = false;
    // The record of the selected item, or null.
    StageRecord* SelectedStage();
    // Appends a stage (text or picture) to the list and the state, shows it
    // in the editor and selects it; the preview is marked.
    void AppendStage(std::unique_ptr<StageRecord> stage);
    // Sets a stage's item string from its record (after its text or
    // picture changed).
    void UpdateStageItem(int index);

    void BtnAddTextClick();
    void BtnDelTextClick();
    void BtnUpTextClick();
    void BtnDownTextClick();
    void LbxTextClick();
    void LbxTextMeasureItem(int index, int& height);
    void LbxTextDrawItem(TCanvas& canvas, int index, const TRect& rect, TOwnerDrawState state);
    // The formatted-text XML into the rich edit, each character carrying
    // its style's index; and back. Text that is not well-formed XML raises
    // EConvertError.
    void FormattedTextToRichEdit(const WideString& xml);
    WideString RichEditToFormattedText();
    void DropParagraphFormats();
    void ShowRunsInTheirStyles(const WideString& xml);
    void RETextChange();
    void RETextSelectionChange();
    // The style list's choice (by name) applied to the rich edit's
    // selection: the style list's change handler.
    void CmbFontFormatChange(const WideString& styleName);
    // Tells the style list which style the caret stands in (its index).
    std::function<void(int styleIndex)> OnCaretStyle;
    // The width of a text in the "default" style.
    int MeasureTextWidth(const WideString& text);
    // A new stage with the first template of its tree and the defaults.
    std::unique_ptr<StageRecord> NewStageEffect(int maxLineWidth, bool picture);
    WideString FirstTemplateTheme(bool picture);
    WideString FirstTemplateName(bool picture);
    void LoadStageIntoEditor(StageRecord& stage);
    void UpdateTextOption();
    // The text stage's effect chosen (theme and template names): the stage
    // gets a copy of the template's record; the preview is marked.
    void ChooseTextEffect(const WideString& theme, const WideString& templateName);
    // A value of the effect's parameter grid, stored into the shown stage's
    // effect (or the template's own record without a stage). An empty value
    // is ignored; a number outside the declared range is refused with a
    // message box. True when stored.
    bool SetTextEffectParam(const WideString& caption, const WideString& value);
    void RdoTextAlignAbsoluteClick();
    void RdoStaticTextClick();
    void ChkURLClick();
    void RdoTextURLClick();
    void ChkKeepTextAfterStageClick();
    void ChkDisplayOneByOneClick();
    void ChkDisplayOneByOneMouseUp();
    void ChkSetTextAreaBgColorClick();
    // The state's text templates into the tree (after they were scanned).
    void TextEffectTreeFromState();
    void TreeTextEffectChanging(TTreeNode* node, bool& allowChange);
    void TreeTextEffectChange(TTreeNode* node);
    void lstTextEffectParamsStringsChange();
    void lstTextEffectParamsEditButtonClick();
    void BtnExpandTreeTextEffectClick();
    void BtnCollapseTreeTextEffectClick();
    // ---- end of the stage list

    // ---- font styles and their dialog (form_main_styles.cpp)
    // Puts the style controls in a band 40 pixels high at the top of parent
    // (the text-stage editor's "Font" tab; the "Text and image" page when
    // none is given) and makes the two dialogs.
    void BuildFontStyleControls(TWinControl* parent = nullptr);
    // The style list: one item a style of the project state, in its order;
    // item 0 is "default".
    TPagePanel* GbxEditFontStyles = nullptr;
    TUcComboBox* CmbFontFormat = nullptr;
    TUcButton *BtnAddFontFormat = nullptr, *BtnEditFontFormat = nullptr, *BtnDelFontFormat = nullptr;
    // The font-style dialog, made when first asked for (a start that edits
    // no style lists no fonts) and reused.
    TFormFontOption* FormFontOption();
    TFormInputbox* FormInputbox = nullptr;
    // A style with the defaults of a new one and the given name.
    static std::unique_ptr<FontStyleRecord> NewFontStyle(const WideString& name);
    // Lookups by name take the first style whose name matches without
    // regard to case: its record (style 0's when none matches) or its index
    // (0 when none). The name of style index, or style 0's when there is no
    // such style.
    FontStyleRecord* FindFontStyle(const WideString& name);
    int FontStyleIndex(const WideString& name);
    WideString FontStyleName(int index);
    // The commands of the style group: a new style (named in the input box,
    // then edited), editing the chosen style in the font-style dialog, and
    // deleting the chosen style.
    void BtnAddFontFormatClick();
    void BtnEditFontFormatClick();
    void BtnDelFontFormatClick();
    // The state's styles into the list (after a project was read).
    void FontStylesFromState();
    // The stage editor's side: the text stage shown in the editor (null when
    // none is), and showing its formatted text again in the rich edit and
    // the stage list after its styles changed. Set by the stage list.
    std::function<StageRecord*()> ShownTextStage;
    std::function<void()> RenderShownTextStage;
    // The shown text stage is drawn again in its styles and the preview is
    // marked; nothing when no text stage is shown.
    void RefreshShownTextStage();
    // ---- end of the font styles

    // ---- picture stages and the picture editor (form_main_pictures.cpp)
    void BuildPicturePage();
    // The picture branch of showing a stage in the editor, and writing the
    // picture editor back into the shown stage.
    void LoadPictureStageIntoEditor(StageRecord& stage);
    void UpdatePictureOption();
    // The picture editor on the "Text and image" page: four tabs (the
    // picture, its effect, its web link, its timing), hidden until a picture
    // stage is shown.
    TUcPageControl* PageImageParams = nullptr;
    TUcTabSheet *TabImage = nullptr, *TabImageEffect = nullptr, *TabImageURL = nullptr, *TabImageTiming = nullptr;
    TUcLabel *LblFileCaption = nullptr, *LblSelectedFile = nullptr;
    class TVidurErView* VidurErPreview = nullptr;
    TUcButton* BtnSelect = nullptr;
    TFramePanel* GbxImageProperty = nullptr;
    TUcLabel *LblImagePosSize = nullptr, *LblImageLeft = nullptr, *LblImageTop = nullptr, *LblImageScale = nullptr,
             *LblImageRotate = nullptr, *LblImageAlpha = nullptr;
    TUcComboBox* CmbImagePosSize = nullptr;
    class TBMSpinEdit *SpinEditImageLeft = nullptr, *SpinEditImageTop = nullptr, *SpinEditImageScale = nullptr,
                      *SpinEditImageRotate = nullptr, *SpinEditImageAlpha = nullptr;
    TUcLabel *LblImageEffect = nullptr, *LblImageEffectParams = nullptr;
    class TTreeView* TreeImageEffect = nullptr;
    class TValueListEditor* lstImageEffectParams = nullptr;
    TUcCheckBox *ChkImageURLReplay = nullptr, *ChkImageURL = nullptr;
    TFramePanel* GbxImageURL = nullptr;
    TUcRadioButton *RdoImageURL = nullptr, *RdoImageClickTAG = nullptr;
    TUcEdit* EditImageURL = nullptr;
    TUcLabel* LblImageURLTarget = nullptr;
    TUcComboBox* CmbImageURLTarget = nullptr;
    TUcRadioButton *RdoDynamicImage = nullptr, *RdoStaticImage = nullptr;
    TFramePanel *GbxImageTimingEnter = nullptr, *GbxImageTimingDuration = nullptr, *GbxImageTimingLeave = nullptr;
    TUcLabel *LblImageStageEnter = nullptr, *LblImageStageDelayAfterPrev = nullptr, *LblImageStageDuration = nullptr;
    class TBMSpinEdit *SpinEditImageStageEnter = nullptr, *SpinEditImageStageAfterPrev = nullptr,
                      *SpinEditImageStageDuration = nullptr;
    TUcCheckBox *ChkImageRemovePreviousStages = nullptr, *ChkImageKeepTextAfterStage = nullptr;
    // The add-picture dialog, made when first asked for and reused.
    class TFormAddImage* FormAddImage();
    TUcButton* BtnAddImage = nullptr;
    // The selected stage when it is a picture stage (null otherwise).
    StageRecord* ShownPictureStage();
    void BtnAddImageClick();
    // Takes a chosen file as the shown stage's picture; a file that holds
    // no picture is refused with a message box (false).
    bool ReplaceStagePicture(const WideString& path);
    void BtnSelectClick();
    void CmbImagePosSizeChange();
    void ChkImageURLClick();
    void RdoImageURLClick();
    void RdoStaticImageClick();
    // The picture effect chosen (theme and template names): the selected
    // picture stage gets a fresh copy of the template's record (with no
    // stage the template's own record is shown); the preview is marked.
    // Nothing for the template already shown or with a text stage selected.
    void ChooseImageEffect(const WideString& theme, const WideString& templateName);
    // Stores a non-empty value into the parameter of the effect that a grid
    // row shows (rows list the parameters that are not "const"), in the form
    // CheckEffectParamValue keeps; a value it refuses is refused with a
    // message box.
    bool StoreEffectParam(EffectRecord& effect, const WideString& caption, const WideString& value);
    // The scanned picture templates into the picture tree.
    void FillPictureEffectTree();
    // The picture tree and its grid. A theme node cannot be selected.
    void TreeImageEffectChanging(class TTreeNode* node, bool& allowChange);
    void TreeImageEffectChange(class TTreeNode* node);
    void lstImageEffectParamsStringsChange();
    void lstImageEffectParamsEditButtonClick();
    // The ellipsis of a parameter grid's row: on a colour row of the
    // effect, a colour dialog on the row's colour; the chosen colour goes
    // into the row as colour text.
    void EditGridRowColor(TValueListEditor& grid, EffectRecord* effect);
    // The enabling rules of the picture editor: placement, web link and
    // timing (the last also follows the one-by-one option).
    void PicturePlacementRule();
    void PictureURLRule();
    void PictureTimingRule();
    // ---- end of the picture stages

    // ---- "Background" and "Effect" pages (form_main_background.cpp)
    void BuildBackgroundPages();
    void BackgroundFromState();
    void BackgroundToState();
    // The colour behind the movie.
    TFramePanel* GbxBgColor = nullptr;
    TUcRadioButton *RdoTransparent = nullptr, *RdoSolidColor = nullptr, *RdoGradientColor = nullptr;
    TUcLabel *LblColorSolid = nullptr, *LblGradientColorStart = nullptr, *LblGradientColorEnd = nullptr,
             *LblGradientColorStyle = nullptr, *LblLinearColorDegree = nullptr, *LblRadialColorRadius = nullptr;
    TColorButton *ColorBgColorSolid = nullptr, *ColorBgGradientStart = nullptr, *ColorBgGradientEnd = nullptr;
    TUcComboBox* CmbBgGradientStyle = nullptr;
    TBMSpinEdit *SpinEditBgLinearColorRotation = nullptr, *SpinEditBgRadialColorRadius = nullptr;
    // The pictures and SWF files on the background; each row's data is its
    // record in the project state.
    TFramePanel *GbxBgImage = nullptr, *GbxBgImageProperty = nullptr;
    TUcCheckBox* ChkBgImage = nullptr;
    TUcListView* lstBgImage = nullptr;
    TUcButton *BtnBgImageAdd = nullptr, *BtnBgImageAddClipart = nullptr, *BtnBgImageDel = nullptr,
              *BtnBgImageUp = nullptr, *BtnBgImageDown = nullptr;
    TUcLabel *LblBgImagePosition = nullptr, *LblBgImageLeft = nullptr, *LblBgImageTop = nullptr,
             *LblBgImageXScale = nullptr, *LblBgImageYScale = nullptr, *LblBgImageRotate = nullptr;
    TUcComboBox* CmbBgImagePosition = nullptr;
    TBMSpinEdit *SpinEditBgImageLeft = nullptr, *SpinEditBgImageTop = nullptr, *SpinEditBgImageXScale = nullptr,
                *SpinEditBgImageYScale = nullptr, *SpinEditBgImageRotate = nullptr;
    // The background effects: the template tree (each template node's data
    // is the template's own record), its parameters, and the ordered list
    // of the chosen effects.
    TFramePanel* GbxBgEffect = nullptr;
    TUcCheckBox *ChkAddBgEffect = nullptr, *ChkBgEffectMultiple = nullptr;
    TTreeView* TreeBg = nullptr;
    TPagePanel* PnlTreeBgBtns = nullptr;
    TUcButton *BtnExpandTreeBg = nullptr, *BtnCollapseTreeBg = nullptr;
    TUcLabel* LblBgEffectParams = nullptr;
    TValueListEditor* lstBgParams = nullptr;
    TPagePanel* PnlBgEffectMultiple = nullptr;
    TUcLabel* LblBgEffectMultipleAdjust = nullptr;
    TUcListView* ListViewBgEffectMultiple = nullptr;
    TUcButton *BtnBgEffectUp = nullptr, *BtnBgEffectDown = nullptr;
    // Called when the background colour changes, for the stage editor to
    // show its stage on the new colour.
    std::function<void()> OnBackgroundColorChanged;
    // The clip-art dialog: true with the chosen file, false when cancelled.
    std::function<bool(WideString& file)> OnChooseClipart;
    // The picture chooser of an "imagefile" parameter: starts on the file
    // (absolute); true with the chosen file (empty: the picture removed),
    // false when cancelled.
    std::function<bool(WideString& file)> OnChooseBgParamPicture;
    void RdoTransparentClick();
    void CmbBgGradientStyleChange();
    void ColorBgColorSolidColorSelected();
    void ColorBgGradientEndColorSelected();
    void SpinEditBgLinearColorRotationChange();
    void SpinEditBgRadialColorRadiusChange();
    void ChkBgImageClick();
    void BtnBgImageAddClick();
    void BtnBgImageAddClipartClick();
    // A picture or SWF file added as the new last row, selected and shown.
    void AddBgImageFile(const WideString& path);
    void BtnBgImageDelClick();
    void BtnBgImageUpClick();
    void BtnBgImageDownClick();
    void lstBgImageClick();
    // A picture's settings in the property controls; none: the controls
    // reset and the position list off.
    void ShowBgImageSettings(const BgImageRecord* record);
    void CmbBgImagePositionChange();
    void SpinEditBgImageLeftChange();
    void ChkAddBgEffectClick();
    void ChkBgEffectMultipleClick();
    // A node is about to be selected: false refuses it (a theme node).
    bool TreeBgChanging(TTreeNode* node);
    void TreeBgChange();
    void BtnBgEffectUpClick();
    void BtnBgEffectDownClick();
    void BtnExpandTreeBgClick();
    void BtnCollapseTreeBgClick();
    void lstBgParamsEditButtonClick();
    void lstBgParamsStringsChange();
    // ---- end of the background pages

    // ---- publishing, frame capture and the update check
    // (form_main_publish.cpp)
    void BuildPublishDialogs();
    // The dialogs, made when first asked for and reused.
    TFormPublish* FormPublish();
    TFormPublishImageWindow* FormPublishImage();
    TFormUpdate* FormUpdate();
    TFormCheckUpdate* FormCheckUpdate();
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
    // Shows the page last published (with its SWF) in the desktop's browser
    // through the program's loopback web server: from the disk it would not
    // play. Enabled once a page is published.
    void BtnOpenInBrowserClick();
    // The update dialog on demand: today becomes the day of the last check.
    void BtnUpdateClick();
    // Shows the update dialog modally, its address carrying the template count.
    void ShowUpdateDialog();
    // The movie last published as a page, and where its page loads the
    // player from; the server that shows it, made on first use.
    WideString FPublishedMovie, FPublishedPlayerAddress;
    std::unique_ptr<TLoopbackFileServer> FPageServer;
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
    // The frames after which the last preview's movie stands still (0: it
    // keeps changing).
    int LastPreviewStillAfter = 0;
    // What the last preview's movie lacks of the project (a stage left out,
    // characters it cannot carry), shown above its movie.
    std::vector<WideString> LastPreviewWarnings;
    // The preview window (null until the first preview).
    TFormPreview* Preview() const { return FPreview.get(); }
    // Shows a composed movie in the preview window.
    void ShowPreviewWindow(const WideString& path, int width, int height);
    // What shows a composed movie; ShowPreviewWindow by default.
    std::function<void(const WideString& path, int width, int height)> OnShowPreview;
    // Shows the update dialog (the first activation, when the check is due).
    std::function<void()> OnShowUpdate;
    // Where the last project is kept ("config.ini" in the per-user data
    // folder).
    static WideString ConfigFile();

    // ---- the project's files
    // The project differs from what was last saved, opened or started anew
    // (or had such changes when the program last ended: kept in the
    // settings). False marks what the window holds now as saved.
    bool Modified();
    void SetModified(bool modified);
    // The project file's text of what the window holds.
    std::string CurrentProjectText();
    // "config.ini" is written this long after the last change (ms), so that
    // a crash or a kill loses no more than that.
    TTimer* SaveTimer = nullptr;
    // The project commands.
    void mnuNewBlankClick();
    void mnuNewExampleClick();
    void mnuOpenProjectClick();
    // The save dialog, then the file; false when cancelled or it failed.
    bool mnuSaveProjectClick();
    // Writes the project to a file; a failure is shown and the project
    // stays as it is (false).
    bool SaveProjectAs(const WideString& path);
    // Reads a project in place of the one shown and previews it: a file
    // that is not a project, or a damaged one, is refused with one message
    // and the project shown stays (false). One that lacks what every saved
    // project holds opens with a warning naming the file.
    bool OpenProject(const WideString& path);
    // With changes not saved, asks whether to save them first: Yes saves
    // (through the save dialog), No drops them, Cancel keeps everything;
    // true when the caller may go on.
    bool ConfirmDiscardChanges();
    // The answer to that question (IDYES, IDNO, IDCANCEL); a message box
    // by default.
    std::function<int(const WideString& question)> OnAskSaveChanges;

    // ---- handlers
    void MarkPreviewNeeded();
    // Builds and shows the preview; a failure is shown in a message box
    // (false). The F9 key, the Preview button and the timer all come here.
    bool BuildPreview();
    // What every command of the user that reads the fields asks first when
    // it may come while a field still holds the text typed into it (a key,
    // the window's close, publishing, saving, a project opened in place):
    // each number field holds a number it takes and each effect grid's open
    // cell a value its parameter takes (SettleNumbers), else the first that
    // does not is refused as leaving it refuses it, and false.
    bool FieldsTaken();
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
    // meanwhile), whatever it holds; false when the file is missing. What
    // the reading changed is shown, after the file's shortfall
    // (ProjectFileShortfall) when one is given.
    bool ReadProjectFile(const WideString& path, const WideString& shortfall = {});
    // The one road of Open and start-up from a file to the window
    // (OpenProjectFile): a file it refuses changes nothing and its fault is
    // given back, for the caller to say; one it takes is shown, with what
    // it lacks and what the reading changed said at once, naming the file.
    TProjectFileCheck LoadProject(const WideString& path);
    // The last run's project at start-up, through LoadProject; nothing when
    // the file is missing. A file refused leaves the blank project, is set
    // aside beside itself (for closing writes "config.ini") and the box
    // says where; false when it could not be set aside, and nothing may be
    // written over it.
    bool ReadLastProject(const WideString& path);
    void WriteProjectFile(const WideString& path);

protected:
    // The controls' windows take the texts the controls already hold: their
    // change notices mark nothing.
    void CreateWnd() override;

private:
    void ShowReadChanges(const WideString& path, const WideString& shortfall, const TProjectReadProblems& problems);
    void BuildNavigation();
    void BuildBottomRow();
    void BuildLayoutPage();
    void BuildURLPage();
    // A label on a page, captioned in the language.
    void PageLabel(TUcLabel*& l, TPagePanel* page, int left, int top, const WideString& caption);
    void BuildAboutPage();
    void BuildPublishPage();
    // The pages and dialogs behind the first page, and the fitting of every
    // caption and row to the language.
    void BuildPages();
    void OpenAddress(const WideString& address);
    // Registers a caption: set now in the current language and again
    // whenever the language changes.
    void Caption(const WideString& english, std::function<void(const WideString&)> set);
    // Fills a list with items in the current language, translated again
    // whenever the language changes (the chosen item stays chosen).
    void CaptionItems(TUcComboBox* combo, const std::vector<const char16_t*>& items);
    // The effect trees, the chosen background effects and the parameter
    // grids in the current language.
    void RecaptionEffects();

    // ---- private state of the stage list (form_main_stages.cpp)
    void ApplyTextEnablingRules();
    void HideStageEditors();
    void ShowTextEffect(const EffectRecord& effect);
    // The effect the text grid edits: the selected text stage's, or the
    // shown template's own with no stage selected.
    EffectRecord* ShownTextEffect();
    void ApplyStyleToSelection(int styleIndex);
    void WriteStageText(const WideString& xml);
    bool FEditorLoading = false;
    // A picture dialog (the clip-art browser, "Select Image File") is being
    // made or shown: a second request meanwhile (a second click while the
    // first one's thumbnails are made, before it shows) is the same one.
    bool FOpeningPictureDialog = false;
    bool FSettingStyleList = false;
    bool FTextGridFilling = false;
    // The template shown for the current stage (theme, template).
    WideString FShownEffectTheme, FShownEffectTemplate;
    // Runs while the window's members go, before its controls do: the
    // controls that call back while their windows are destroyed (the
    // owner-drawn list measures, the rich edit reports) call no more.
    struct TDetachOnDestroy {
        std::function<void()> Detach;
        ~TDetachOnDestroy() {
            if (Detach) Detach();
        }
    } FDetachStageControls;
    // ---- end of the stage list's private state
    // ---- private state of the font styles (form_main_styles.cpp)
    // ---- end of the font styles' private state
    // ---- private state of the picture stages (form_main_pictures.cpp)
    bool FPictureLoading = false;
    // The template the picture tree shows for the stage (theme, template).
    WideString FShownImageTheme, FShownImageTemplate;
    void ShowImageEffect(const EffectRecord& effect);
    // The effect the picture grid edits: the selected picture stage's, or
    // the shown template's own with no stage selected.
    EffectRecord* ShownImageEffect();
    bool FFillingImageGrid = false;
    TDetachOnDestroy FDetachPictureControls;
    // Whether the stages show one after another.
    bool PictureOneByOne();
    // ---- end of the picture stages' private state
    // ---- private state of the background pages (form_main_background.cpp)
    void MarkBackgroundChanged();
    void ApplyGradientStyleRule();
    void ApplyBgImagePropertyRule();
    int SelectedBgImageIndex();
    BgImageRecord* SelectedBgImage();
    void MoveBgImage(int step);
    void MoveBgEffect(int step);
    void FillBgEffectList(const std::vector<TBgEffectItem>& items);
    void BuildBgEffectTree(int left, int top, int width, int height);
    void BuildBgParamsGrid(int left, int top, int width, int height);
    void BgEffectsFromState();
    void ShowBgEffectParamsCaption();
    // The template record of the selected template node; null when none.
    EffectRecord* SelectedBgEffect();
    // The chosen effects from the tree's selection, in selection order.
    void BgEffectListFromSelection();
    void SetBgTreeImages();
    // The selected template's name and parameters.
    void ShowSelectedBgEffect();
    // The record whose parameters the grid shows and edits (null: none).
    EffectRecord* FBgParamsRecord = nullptr;
    bool FBgPictureLoading = false;
    bool FBgTreeSetting = false;
    bool FBgParamsFilling = false;
    // ---- end of the background pages' private state
    // ---- private state of publishing (form_main_publish.cpp)
    // ---- end of publishing's private state
    std::unique_ptr<TProjectState> FState;
    std::unique_ptr<TNavPane> FNavPane;
    std::unique_ptr<TFormPreview> FPreview;
    std::vector<std::pair<WideString, std::function<void(const WideString&)>>> FCaptions;
    // What lays rows out again by their captions' widths, after the buttons
    // are fitted to theirs, after each change of language.
    std::vector<std::function<void()>> FLayouts;
    TFormFontOption* FFormFontOption = nullptr;
    TFormInputText* FFormInputText = nullptr;
    TFormAddImage* FFormAddImage = nullptr;
    TFormPublish* FFormPublish = nullptr;
    TFormPublishImageWindow* FFormPublishImage = nullptr;
    TFormUpdate* FFormUpdate = nullptr;
    TFormCheckUpdate* FFormCheckUpdate = nullptr;
    // Where the program put the window at a first start, until the first
    // preview (none when it came back to the user's place).
    std::optional<TPoint> FProgramPlace;
    std::unique_ptr<TLanguageHook> FLanguageHook;
    TTimer* FActivateTimer = nullptr;
    bool FSettingPreloaderColors = false;
    // The folder a project was last opened from or saved to, where the
    // project dialogs start, kept for the next run too (empty: the last
    // run's while it is there, else the user's documents).
    WideString FProjectFolder;
    WideString ProjectDialogFolder() const;
    void RememberProjectFolder(const WideString& file);
    bool FClosed = false;
    // "config.ini" may be written: the last run's was read, or refused and
    // set aside (a file that could not be set aside stays the user's).
    bool FLastProjectRead = false;
    bool FWhole = false;
    // The startup language was applied for the first paint (FormCreate
    // applies it otherwise).
    bool FStartupLanguageApplied = false;
    // A window shown before its pages fits its buttons to their captions as
    // it shows, once its surfaces are painted and before the screen shows
    // it: the toolkit's fonts, which the fitting measures in, are made on
    // another core meanwhile.
    bool FFitWhenShown = false;
    std::function<void()> FAwaitToolkitFonts;
    // What was last saved, opened or started, and whether the project had
    // unsaved changes already when the program started.
    std::string FSavedText;
    bool FUnsavedAtStart = false;
    // The last automatic save failed: the next failure is not shown again.
    bool FAutoSaveFailed = false;
    void AutoSave();
    void ChooseProjectToOpen(bool example);
    // Another project is shown: nothing of it is unsaved, "config.ini"
    // follows, and it is previewed.
    void ProjectReplaced();
};
