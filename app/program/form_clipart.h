// The clip-art browser: the categories of the shipped clip art (the folders
// of "resources/" beside the program) in a drop-down list, and the files of
// the chosen category as thumbnails in a scroll box, four or more a row; a
// click chooses one (red 4-pixel frame), and OK hands its path back.
//
// A thumbnail is painted from its file, not played: a picture through the
// image library, scaled to the thumbnail (exact fit); an SWF file as its
// first frame from the stepping player, kept in the per-user cache so that
// the browser opens at once the next time. A file neither can show stays a
// blank thumbnail.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program/languages.h"
#include "controls/ucsystem.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"
#include "platform/bitmap.h"
#include "platform/colour.h"

class TFormClipart;

// The frame of a thumbnail: a raised outer and a lowered inner bevel around
// a border of BorderWidth pixels in Color; its thumbnail fills the rest.
class TClipartPanel : public TCustomControl {
public:
    explicit TClipartPanel(TComponent* owner);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int width);
    // The area inside the bevels and the border, where the thumbnail lies.
    TRect InnerRect() const;

protected:
    void Paint() override;

private:
    void PlaceChildren();
    TColor color_;
    int borderWidth_ = 0;
};

// One thumbnail of the browser: the picture of its file and its index in
// the browser's file list. A left button press chooses it (through its
// mouse-down event, set to SelectClipart at construction); a right button
// press is swallowed, so no menu opens.
class TClipartPreview : public TCustomControl {
public:
    enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
    using TMouseEvent =
        std::function<void(TComponent* sender, TMouseButton button, TShiftState shift, int x, int y)>;

    // Made with the browser as owner; the caller gives it its panel.
    TClipartPreview(TFormClipart* owner, int height, int width, const WideString& file, int index);

    const WideString& File() const { return file_; }
    // A movie the stepping player must play first waits, blank, until the
    // browser shows and has it made (SetPicture).
    bool Pending() const { return pending_; }
    void SetPicture(TBitmap picture);
    int Index() const { return index_; }
    // How the picture is fitted; 2 (exact fit) stretches it to the control.
    int ScaleMode = 2;
    // The picture shown (empty when the file could not be shown).
    const TBitmap& Picture() const { return picture_; }
    bool Blank() const { return picture_.Width() == 0; }

    TMouseEvent OnMouseDown;
    void WndProc(TMessage& message) override;
    // Calls OnMouseDown when one is set.
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    // Marks this thumbnail's panel as the chosen one and unmarks the
    // previous one.
    void SelectClipart(TComponent* sender, TMouseButton button, TShiftState shift, int x, int y);

protected:
    void Paint() override;

private:
    TFormClipart* form_;
    WideString file_;
    int index_;
    TBitmap picture_;
    bool pending_ = false;
};

class TFormClipart : public TUcForm {
public:
    explicit TFormClipart(TComponent* owner = nullptr);
    ~TFormClipart() override;

    TUcLabel* LblFolder = nullptr;
    // "Loading the clip art: 1 of 3..." while thumbnails wait for the player.
    TUcLabel* LblLoading = nullptr;
    TUcComboBox* CmbFolder = nullptr;
    TUcScrollBox* ScrollClipart = nullptr;
    TUcButton *BtnOk = nullptr, *BtnCancel = nullptr;

    // The sorted category names and the sorted full paths of the current
    // category's files.
    const std::vector<WideString>& Categories() const { return categories_; }
    const std::vector<WideString>& Files() const { return files_; }
    // Thumbnail columns: the scroll box's width div 120.
    int Columns = 1;
    // The chosen file's index in Files(), -1 when none.
    int ChosenIndex = -1;
    // One panel and one thumbnail a file.
    std::vector<TClipartPanel*> Panels;
    std::vector<TClipartPreview*> Previews;
    // The chosen file's path ("" when none).
    WideString ChosenFile() const;

    // "resources/" beside the program.
    static WideString ResourcesFolder();

    void FormCreate();
    void FormDestroy();
    void CmbFolderChange();
    int ListCategories();
    int ListCategoryFiles(const WideString& category);
    void BuildThumbnails();
    void LoadLanguage();

    // The thumbnails still waiting for the player. Once the browser shows,
    // they are made one at a time in a thread of their own and shown as
    // each comes in, the label and the hourglass telling how far, so that
    // the browser can be used, closed or turned to another category
    // meanwhile, and the other windows (a preview loading its movie) go on.
    int PendingThumbnails() const;
    // Shows the thumbnail made last and starts on the next waiting one;
    // false when none waits and none is under way.
    bool LoadNextThumbnail();

    // Shows the browser modally; on OK with a file chosen puts its path in
    // file and answers true. Cancel (or OK with nothing chosen) leaves file
    // alone.
    bool Execute(WideString& file);

private:
    void FreeThumbnails();
    // Tells how far the loading is (nothing when none waits).
    void ShowLoading();
    TTimer* loader_ = nullptr;
    // The thumbnail under way in its thread; the browser's end waits for it,
    // so that no other user of the player meets this one.
    class TThumbnailMaker;
    std::unique_ptr<TThumbnailMaker> maker_;
    std::vector<WideString> categories_, files_;
    std::unique_ptr<TLanguageHook> language_;
};
