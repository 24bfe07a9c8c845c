/*
 * Binds one component to the bitmap it works on and routes loads and saves to the code that
 * handles a file type. The working bitmap is made here, shared with a view or a caller, or wrapped
 * around a toolkit bitmap; attaching something else waits for the workers before the old one is
 * let go. A load takes its type from the extension, the content or the caller's number, then goes
 * to a format wrapper, to the view's object and layer loaders, or to a reader added to the
 * registry. Failures are recorded in AbortFlag and lastError_ or leave as exceptions, depending on
 * the entry used.
 */
#include "imaging/io/ie_vidurer_io.h"

#include <exception>
#include <filesystem>
#include <new>

#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_view.h"
#include "imaging/io/ie_gif.h"
#include "platform/codepage.h"
#include "platform/ui/component.h"
#include "platform/ui/extctrls.h"
#include "platform/work_budget.h"

namespace {

// The extension of a name with its dot, lower-cased; empty without one.
std::string LowerExtension(const std::string& fileName) {
    // By the rule of std::filesystem a name that only starts with a dot, such as ".png", has no
    // extension, so it gives an empty string here.
    return AnsiLowerCase(std::filesystem::path(fileName).extension().string());
}

// Words a type for messages. A type without a registry record still gets a usable text: an
// unregistered 99 gives "files of type 99".
std::string FormatName(int32_t fileType) {
    if (const TIEFileFormatInfo* info = IEFileFormatGetInfo(fileType)) return info->FullName + " files";
    return "files of type " + std::to_string(fileType);
}

}  // namespace

namespace {

// Turns the toolkit's free notification into a callback. TVidurErIO is not the receiver itself but
// registers this object with the attached TImage, so that ImageGone can drop the pointer when the
// image goes.
class TImageWatch : public TComponent {
public:
    explicit TImageWatch(std::function<void()> gone) : TComponent(nullptr), gone_(std::move(gone)) {}

protected:
    // The component argument is ignored, so a removal of anything it is registered with counts as
    // the image going. ForgetImage keeps this right by withdrawing the watch from the old image
    // before a new one is attached.
    void Notification(TComponent*, TOperation operation) override {
        if (operation == TOperation::opRemove) gone_();
    }

private:
    std::function<void()> gone_;
};

}  // namespace

// Starts with an empty bitmap of its own, so the component can load before anything is attached.
// IEInitIOUnit runs first, ahead of any format lookup in the registry.
TVidurErIO::TVidurErIO() {
    IEInitIOUnit();
    bitmap_ = new TIEBitmap();
    ownsBitmap_ = true;
    PreviewFont.SetHeight(TCanvasFont{}.Height);
}

TVidurErIO::~TVidurErIO() {
    // Workers use everything below.
    WaitThreads(false);
    // The listener and the free notification both lead back into this object, so they are
    // withdrawn while its members still exist.
    UnbindView();
    ForgetImage();
    FreeOwnBitmap();
}

void TVidurErIO::ForgetImage() {
    if (image_ && imageWatch_) imageWatch_->RemoveFreeNotification(image_);
    // legacyBitmap_ can also belong to a view, so it is cleared only when an image was attached
    // and the pointer came from its picture.
    if (image_) legacyBitmap_ = nullptr;
    image_ = nullptr;
}

// Makes the component work on the picture of an image control, letting go of a view attached
// before. Passing the image already attached, or null when there is none, changes nothing, so a
// view stays bound in that case.
void TVidurErIO::SetAttachedTImage(TImage* image) {
    if (image == image_) return;
    // Workers write into the bitmap that is about to change.
    WaitThreads(false);
    UnbindView();
    view_ = nullptr;
    ForgetImage();
    legacyBitmap_ = nullptr;
    FreeOwnBitmap();
    bitmap_ = new TIEBitmap();
    ownsBitmap_ = true;
    if (!image) return;
    image_ = image;
    legacyBitmap_ = &image->Picture()->Bitmap();
    bitmap_->EncapsulateTBitmap(legacyBitmap_, true);
    // One watch serves all images attached over time and is made on first use. Its callback holds
    // this, which works because the component owns the watch.
    if (!imageWatch_) imageWatch_ = std::make_unique<TImageWatch>([this] { ImageGone(); });
    imageWatch_->FreeNotification(image);
}

// Called by the watch when the attached image is removed. The notification is not withdrawn, as
// the image is going anyway; the component continues with an empty bitmap of its own.
void TVidurErIO::ImageGone() {
    // Its picture goes with it: nothing may go on working on its pixels.
    WaitThreads(true);
    image_ = nullptr;
    legacyBitmap_ = nullptr;
    FreeOwnBitmap();
    bitmap_ = new TIEBitmap();
    ownsBitmap_ = true;
}

// ---------------------------------------------------------------- binding

void TVidurErIO::FreeOwnBitmap() {
    // A bitmap that belongs to a view or a caller is only let go, not deleted. Afterwards bitmap_
    // is null, so the caller has to set another one or mean the component to have none.
    if (ownsBitmap_) delete bitmap_;
    bitmap_ = nullptr;
    ownsBitmap_ = false;
}

// Withdraws the listener only; view_ stays for the caller to clear. The value -1 stands for no
// listener, so a second call does nothing.
void TVidurErIO::UnbindView() {
    if (view_ && viewListener_ >= 0) view_->RemoveBitmapChangeEvent(viewListener_);
    viewListener_ = -1;
}

// Makes the view's image the working bitmap. The former binding must be undone already:
// viewListener_ is overwritten at the end, and an older listener could no longer be removed.
void TVidurErIO::BindView(TIEView* view) {
    FreeOwnBitmap();
    view_ = view;
    legacyBitmap_ = view->GetBitmap();
    bitmap_ = view->GetIEBitmap();
    // A view with a TIEBitmap shares it: ownsBitmap_ stays false as FreeOwnBitmap left it, and
    // legacyBitmap_ is cleared so that MakeConsistentBitmap wraps nothing over the view's bitmap.
    if (bitmap_) {
        legacyBitmap_ = nullptr;
    } else {
        // A view that keeps its image in a toolkit bitmap: wrap it in place.
        bitmap_ = new TIEBitmap();
        ownsBitmap_ = true;
        if (legacyBitmap_) bitmap_->EncapsulateTBitmap(legacyBitmap_, true);
    }
    viewListener_ = view->RegisterBitmapChangeEvent([this](bool destroying) { ViewBitmapChanged(destroying); });
}

// There is no test for the same view, so attaching it again binds it afresh. Null gives the
// component an empty bitmap of its own.
void TVidurErIO::SetAttachedVidurEr(TIEView* view) {
    // Workers write into the bitmap that is about to change.
    WaitThreads(false);
    UnbindView();
    ForgetImage();
    view_ = nullptr;
    legacyBitmap_ = nullptr;
    if (!view) {
        FreeOwnBitmap();
        bitmap_ = new TIEBitmap();
        ownsBitmap_ = true;
        return;
    }
    BindView(view);
}

// The listener that BindView registers. On a change it takes up the view's current bitmap and
// resolution; on destruction the component falls back to a bitmap of its own.
void TVidurErIO::ViewBitmapChanged(bool destroying) {
    if (!view_) return;
    if (destroying) {
        // Nothing may load into the bitmap of a view that goes: the workers
        // stop first.
        WaitThreads(true);
        // The view goes: its bitmap goes with it, so the component takes one
        // of its own again.
        viewListener_ = -1;
        view_ = nullptr;
        legacyBitmap_ = nullptr;
        FreeOwnBitmap();
        bitmap_ = new TIEBitmap();
        ownsBitmap_ = true;
        return;
    }
    legacyBitmap_ = view_->GetBitmap();
    // ownsBitmap_ tells how BindView bound the view. An owned bitmap is a wrapper and is pointed
    // at the new toolkit bitmap; otherwise the TIEBitmap is the view's and its pointer is fetched
    // again.
    if (ownsBitmap_) {
        if (legacyBitmap_) bitmap_->EncapsulateTBitmap(legacyBitmap_, true);
    } else {
        bitmap_ = view_->GetIEBitmap();
        if (bitmap_) legacyBitmap_ = nullptr;
    }
    // The parameters follow the view's resolution; nothing goes back to it.
    pushingDPI_ = true;
    ImageParams.SetDpiX(view_->DpiX());
    ImageParams.SetDpiY(view_->DpiY());
    pushingDPI_ = false;
}

// Null with no view attached leaves the component without a bitmap, and LoadFromFile and
// SaveToFile then return at once.
void TVidurErIO::SetAttachedIEBitmap(TIEBitmap* bitmap) {
    // Without a bitmap the attached view stays, and so does its listener,
    // which tells the component when the view goes.
    if (!bitmap && view_) return;
    WaitThreads(false);
    UnbindView();
    SetIEBitmap(bitmap);
}

// The caller keeps ownership and must keep the bitmap alive while it is set here. A bitmap
// replaces an attached view or image; with null they stay attached while the component has nothing
// to work on.
void TVidurErIO::SetIEBitmap(TIEBitmap* bitmap) {
    WaitThreads(false);
    legacyBitmap_ = nullptr;
    FreeOwnBitmap();
    ownsBitmap_ = false;
    bitmap_ = bitmap;
    if (bitmap) {
        UnbindView();
        view_ = nullptr;
        ForgetImage();
    }
}

// Gives the view the resolution in the parameters. pushingDPI_ keeps this from running inside
// itself, or while ViewBitmapChanged copies the resolution the other way.
void TVidurErIO::PushDPIToView() {
    if (!view_ || pushingDPI_) return;
    pushingDPI_ = true;
    try {
        view_->SetDPI(ImageParams.DpiX, ImageParams.DpiY);
    } catch (...) {
        // The flag is cleared on an exception too; left set, it would make later pushes return
        // without doing anything.
        pushingDPI_ = false;
        throw;
    }
    pushingDPI_ = false;
}

TColor TVidurErIO::Background() const { return view_ ? view_->GetBackground() : background_; }

// With a view attached the colour goes to the view or, without PassBackgroundToView, nowhere.
// background_ is left alone in both cases, so it comes back unchanged once the view is gone.
void TVidurErIO::SetBackground(TColor color) {
    if (!view_) background_ = color;
    else if (PassBackgroundToView) view_->SetBackground(color);
}

// ---------------------------------------------------------------- services

bool TVidurErIO::MakeConsistentBitmap(const TIEPixelFormatSet& allowed) {
    if (!bitmap_) return false;
    // The toolkit bitmap may have been changed from outside.
    if (legacyBitmap_) bitmap_->EncapsulateTBitmap(legacyBitmap_, true);
    // An empty set allows every pixel format: callers that pass {} only ask that there is a bitmap
    // and that its wrapping is up to date.
    return allowed.empty() || allowed.count(bitmap_->GetPixelFormat()) > 0;
}

void TVidurErIO::Update() {
    // The alpha channel is removed only while the bitmap wraps a toolkit bitmap; a view's own
    // TIEBitmap keeps it.
    if (legacyBitmap_ && bitmap_) bitmap_->RemoveAlphaChannel(false, clWhite);
    if (view_) {
        // Once PostToView has taken the message, the direct calls below are left out. They serve
        // the case where it answers false.
        if (PostToView(IEM_UPDATE, 0)) return;
        view_->Update();
        view_->ImageChange();
    } else if (image_) {
        // The control repaints what was written into its picture.
        image_->Picture()->Changed();
    }
}

void TVidurErIO::DoProgress(void* sender, int percent) {
    if (!OnProgress) return;
    if (PostToView(IEM_PROGRESS, percent)) return;
    // Only a change from clear to set during the handler counts as a cancel. Without the earlier
    // value, a failed load that reports 100 percent through DoFinishWork would be marked as
    // cancelled.
    const bool before = AbortFlag;
    insideProgress_ = true;
    try {
        OnProgress(sender, percent);
    } catch (...) {
        insideProgress_ = false;
        throw;
    }
    insideProgress_ = false;
    if (!before && AbortFlag) cancelled_ = true;
}

// Reports 100 percent before OnFinishWork. The failure paths come through here as well, so
// reaching 100 does not tell success; AbortFlag does.
void TVidurErIO::DoFinishWork() {
    DoProgress(this, 100);
    if (!OnFinishWork || PostToView(IEM_FINISHWORK, 0)) return;
    OnFinishWork(*this);
}

// Makes the record that readers and writers report through. It holds this and the address of
// AbortFlag, so it must not outlive the component, and a cancel reaches the coder through that
// flag.
TIEProgressRec TVidurErIO::MakeProgress() {
    TIEProgressRec progress;
    progress.OnProgress = [this](void* sender, int percent) {
        // WaitThreads(true) on another thread asks a worker to stop.
        if (abortRequest_.load(std::memory_order_relaxed) && !AbortFlag) {
            // The request takes effect only when the coder next reports progress, so a worker that
            // reports rarely also stops late.
            AbortFlag = true;
            cancelled_ = true;
        }
        DoProgress(sender, percent);
    };
    progress.Sender = this;
    progress.AbortFlag = &AbortFlag;
    return progress;
}

// Turns a reader that ended quietly without a picture into a failure. It relies on ClearTouched
// before the read: an untouched bitmap still shows the old picture, and a touched but empty one
// holds none. A failure already flagged keeps its message.
void TVidurErIO::RequireNewPicture(const std::string& formatName) {
    if (AbortFlag || (bitmap_->Touched() && !bitmap_->IsEmpty())) return;
    AbortFlag = true;
    lastError_ = "The " + formatName + " data hold no picture that could be read";
}

// Copies the picture and its parameters aside for PutBackState. It reads through bitmap_, so
// callers test that first; the pause keeps the copy from being charged to the load's work budget.
void TVidurErIO::HoldState(THeldState& held) {
    const TWorkBudgetPause holding;
    held.bitmap.Assign(*bitmap_);
    held.params.Restore(ImageParams);
}

void TVidurErIO::PutBackState(THeldState& held) {
    // What a refused load replaced comes back whatever the load had spent.
    const TWorkBudgetPause restoring;
    // The pixels go back into the same bitmap object, so a view or caller that shares it keeps a
    // valid pointer.
    bitmap_->Assign(held.bitmap);
    ImageParams.Restore(held.params);
}

// Records a failure. notify is false where the caller sends the finish notification itself or
// where none is sent, as for a refused object save.
void TVidurErIO::Fail(const std::string& message, bool notify) {
    AbortFlag = true;
    lastError_ = message;
    if (notify) DoFinishWork();
}

// The registry marks what a format can never do; GIF waits for its LZW
// coders, which the registry follows, and is only not there yet.
void TVidurErIO::FailUnsupportedRead(int32_t fileType) {
    const TIEFileFormatInfo* info = IEFileFormatGetInfo(fileType);
    if (info && info->InternalFormat && !info->ReadFunction && fileType != 2)
        Fail(FormatName(fileType) + " cannot be read", true);
    else Fail("Reading " + FormatName(fileType) + " is not supported yet", true);
}

// An unknown type is worded differently from reading: without a registry record writing says
// "cannot be written", while reading says "is not supported yet".
void TVidurErIO::FailUnsupportedWrite(int32_t fileType, bool notify) {
    const TIEFileFormatInfo* info = IEFileFormatGetInfo(fileType);
    if (!info || (!info->WriteFunction && fileType != 2)) Fail(FormatName(fileType) + " cannot be written", notify);
    else Fail("Writing " + FormatName(fileType) + " is not supported yet", notify);
}

// ---------------------------------------------------------------- load dispatch

namespace {

// A layered picture (file type 26) from a file or a stream: only a view
// holds layers, so without one nothing is loaded. The view reports the
// change itself; no progress, no flag and no finish notification here.
// The view reads each layer's image through this same component, which
// leaves that image's type in the parameters: the layers' type is set
// last, whether the load ends well or not.
// A layer's image that is itself a layers file is refused: nested, such
// files would recurse without end.
void LoadLayers(TIEView* attached, TIOParamsVals& params, const std::string* fileName, TStream* stream) {
    // Kept per thread, so a layers load on one thread does not make a load on another look nested.
    thread_local bool loading = false;
    // This must come before typeAtEnd is made: otherwise the refused inner call would clear the
    // flag of the outer load that is still running.
    if (loading) throw EReadError("Invalid layers file: a layer's image is itself a layers file");
    struct TypeAtEnd {
        TIOParamsVals& params;
        bool& loading;
        ~TypeAtEnd() {
            params.FileType = 26;
            loading = false;
        }
    } typeAtEnd{params, loading};
    loading = true;
    auto* view = dynamic_cast<TVidurErView*>(attached);
    // A null view fails the cast too. Both cases load nothing, yet the destructor still sets the
    // type to 26.
    if (!view) return;
    if (fileName) view->LayersLoadFromFile(*fileName);
    else view->LayersLoadFromStream(*stream);
}

}  // namespace

// Loads vector objects (25), layers (26) or both (27) into the view. Another type, or a view
// without vector objects, loads nothing and sets neither the flag nor a message; only the type is
// recorded.
void TVidurErIO::LoadObjectsFromStream(TStream& stream, int32_t fileType) {
    if (fileType == 26) {
        LoadLayers(view_, ImageParams, nullptr, &stream);
        return;
    }
    // A destructor writes the type so that it is set on every way out, including the early return
    // and an exception from the view.
    struct TypeAtEnd {
        TIOParamsVals& params;
        int32_t type;
        ~TypeAtEnd() { params.FileType = type; }
    } typeAtEnd{ImageParams, fileType};
    if ((fileType != 25 && fileType != 27) || !view_ || !view_->IsVidurErVect()) return;
    const bool loaded = fileType == 25 ? view_->LoadFromStreamIEV(stream) : view_->LoadFromStreamAll(stream);
    if (!loaded) {
        AbortFlag = true;
        lastError_ = fileType == 25 ? "The data are not a vector objects stream" : "The data are not a layers and objects file";
    }
}

void TVidurErIO::LoadObjectsFromFile(const std::string& fileName, int32_t fileType) {
    if (fileType == 26) {
        LoadLayers(view_, ImageParams, &fileName, nullptr);
        return;
    }
    // The same test as in the stream form, made before the file is opened: without a fitting view
    // a missing file raises nothing.
    if ((fileType != 25 && fileType != 27) || !view_ || !view_->IsVidurErVect()) {
        ImageParams.FileType = fileType;
        return;
    }
    {
        TFileStream file(fileName, TFileMode::OpenRead);
        LoadObjectsFromStream(file, fileType);
    }
    auto* view = dynamic_cast<TVidurErView*>(view_);
    if (fileType != 25 || AbortFlag || !view) return;
    // Only the objects show: the image becomes a white, transparent sheet
    // reaching to their far edges.
    TRect extent{};
    view->GetObjectsExtent(extent);
    TIEBitmap& image = *view->GetIEBitmap();
    // An extent that is empty or ends at negative coordinates still needs a valid sheet, so each
    // side is at least 1. Right 300 and Bottom 0 give 300 by 1.
    image.Allocate(std::max(extent.Right, 1), std::max(extent.Bottom, 1), ie24RGB);
    image.Fill(0xFFFFFF);
    // Alpha 0 makes the whole sheet transparent, and the opacity flag set next has to agree with
    // it.
    image.GetAlphaChannel()->Fill(0);
    image.SetFullOpacity(false);
    view->Update();
}

// The attached view's layers as a layers file (type 26). Without a view
// that holds layers there is nothing to write.
void TVidurErIO::SaveLayers(const std::string* fileName, TStream* stream) {
    // Callers give either a file name or a stream. A null view_ fails the cast as well, so both
    // kinds of missing view end in the same message.
    auto* view = dynamic_cast<TVidurErView*>(view_);
    if (!view) {
        Fail("Only a view with layers can save them as a layers file", false);
        return;
    }
    AbortFlag = false;
    if (fileName) {
        view->LayersSaveToFile(*fileName);
        // Name and type are recorded after the view has written, so an exception leaves the
        // parameters as they were. A stream save records neither.
        ImageParams.FileName = Utf8ToWide(*fileName);
        ImageParams.FileType = 26;
    } else {
        view->LayersSaveToStream(*stream);
    }
}

namespace {
// An object stream keeps texts in the system code page: the characters it
// could not hold are named, the save itself stands.
void NoteLostCharacters(TIEView& view, std::string& message) {
    // The callers pass lastError_ here and leave AbortFlag alone, so a text in lastError_ after an
    // object save does not by itself mean that it failed.
    const std::u16string lost = view.LostCharacters();
    if (!lost.empty()) message = "Characters the system code page lacks were saved as \"?\": " + WideToUtf8(lost);
}
}  // namespace

void TVidurErIO::SaveObjectsToStream(TStream& stream, int32_t fileType) {
    lastError_.clear();
    if (fileType == 26) {
        SaveLayers(nullptr, &stream);
        return;
    }
    // Type 27 can be loaded but not saved: it is refused here like any number other than 25 and
    // 26.
    if (fileType != 25) {
        FailUnsupportedWrite(fileType, false);
        return;
    }
    if (!view_ || !view_->IsVidurErVect()) {
        Fail("Only a view with vector objects can save them", false);
        return;
    }
    view_->SaveToStreamIEV(stream);
    NoteLostCharacters(*view_, lastError_);
}

void TVidurErIO::SaveObjectsToFile(const std::string& fileName, int32_t fileType) {
    lastError_.clear();
    if (fileType == 26) {
        SaveLayers(&fileName, nullptr);
        return;
    }
    if (fileType != 25) {
        FailUnsupportedWrite(fileType, false);
        return;
    }
    if (!view_ || !view_->IsVidurErVect()) {
        Fail("Only a view with vector objects can save them", false);
        return;
    }
    // Written whole first: a failure leaves no half-written file.
    TMemoryStream data;
    view_->SaveToStreamIEV(data);
    TFileStream file(fileName, TFileMode::Create);
    file.WriteBuffer(data.Memory(), data.GetSize());
    file.Close();
    NoteLostCharacters(*view_, lastError_);
}

// Returns whether a wrapper exists for the type, not whether the load went well: that is told by
// AbortFlag or an exception. Types 15, 17 and 18 have no case, so callers deal with them.
bool TVidurErIO::LoadFileByType(const std::string& fileName, int32_t fileType) {
    switch (fileType) {
        case 1: LoadFromFileTIFF(fileName); return true;
        case 2: LoadFromFileGIF(fileName); return true;
        case 3: LoadFromFileJPEG(fileName); return true;
        case 4: LoadFromFilePCX(fileName); return true;
        case 11: LoadFromFileTGA(fileName); return true;
        case 19: LoadFromFileDCX(fileName); return true;
        case 21: LoadFromFileRawPixels(fileName); return true;
        case 12: LoadFromFilePXM(fileName); return true;
        case 13: LoadFromFileJP2(fileName); return true;
        case 14: LoadFromFileJ2K(fileName); return true;
        case 20: LoadFromFileRAW(fileName); return true;
        case 5: LoadFromFileBMP(fileName); return true;
        case 6: LoadFromFileICO(fileName); return true;
        case 7: LoadFromFileCUR(fileName); return true;
        case 16: LoadFromFileWBMP(fileName); return true;
        case 8: LoadFromFilePNG(fileName); return true;
        case 24: LoadFromFilePSD(fileName); return true;
        case 28: LoadFromFileDICOM(fileName); return true;
        case 9:
        case 10: ImportMetafileFromFile(fileName, -1, -1, true); return true;
        case 25:
        case 26:
        case 27: LoadObjectsFromFile(fileName, fileType); return true;
        default: return false;
    }
}

// Handles the same types as LoadFileByType, with the same meaning of the result. Reading starts at
// the stream's current position, so a caller that has looked at the data must go back first.
bool TVidurErIO::LoadStreamByType(TStream& stream, int32_t fileType) {
    switch (fileType) {
        case 1: LoadFromStreamTIFF(stream); return true;
        case 2: LoadFromStreamGIF(stream); return true;
        case 3: LoadFromStreamJPEG(stream); return true;
        case 4: LoadFromStreamPCX(stream); return true;
        case 11: LoadFromStreamTGA(stream); return true;
        case 19: LoadFromStreamDCX(stream); return true;
        case 21: LoadFromStreamRawPixels(stream); return true;
        case 12: LoadFromStreamPXM(stream); return true;
        case 13: LoadFromStreamJP2(stream); return true;
        case 14: LoadFromStreamJ2K(stream); return true;
        case 20: LoadFromStreamRAW(stream); return true;
        case 5: LoadFromStreamBMP(stream); return true;
        case 6: LoadFromStreamICO(stream); return true;
        case 7: LoadFromStreamCUR(stream); return true;
        case 16: LoadFromStreamWBMP(stream); return true;
        case 8: LoadFromStreamPNG(stream); return true;
        case 24: LoadFromStreamPSD(stream); return true;
        case 28: LoadFromStreamDICOM(stream); return true;
        case 9:
        case 10: ImportMetafileFromStream(stream, -1, -1, true); return true;
        case 25:
        case 26:
        case 27: LoadObjectsFromStream(stream, fileType); return true;
        default: return false;
    }
}

void TVidurErIO::LoadFromFile(const std::string& fileName) {
    // When RunQueued answers true, the call has been taken over with its arguments, and this one
    // must leave the state alone.
    if (!bitmap_ || RunQueued(&TVidurErIO::LoadFromFile, fileName)) return;
    lastError_.clear();
    cancelled_ = false;
    if (fileName.empty()) {
        Fail("No file name was given", true);
        return;
    }
    // Tested before the extension, because an address can end in one too, such as ".png".
    if (IEGetUrlScheme(fileName) != 0) {
        LoadFromURL(fileName);
        return;
    }
    const std::string extension = LowerExtension(fileName);
    // AVI has to branch off here, as LoadFileByType has no case for its type 15.
    if (extension == ".avi") {
        LoadAVIByName(fileName);
        return;
    }
    const TIEFileFormatInfo* info = IEFileFormatFindByExt(extension);
    if (!info) {
        Fail(extension.empty() ? "The file name \"" + fileName + "\" has no extension that tells its format"
                               : "Unknown file extension \"" + extension + "\"",
             true);
        return;
    }
    if (!info->InternalFormat) {
        // Passing true makes the method keep a reader's exception as flag and message, matching
        // what the handlers below do for the other formats.
        LoadAddedFormat(*info, &fileName, nullptr, true);
        return;
    }
    // The wrappers have sent their finish notification when an exception
    // leaves them; the application's entry turns it into the flag.
    try {
        if (!LoadFileByType(fileName, info->FileType)) FailUnsupportedRead(info->FileType);
    } catch (const std::bad_alloc&) {
        AbortFlag = true;
        lastError_ = "Not enough memory to load \"" + fileName + "\"";
    } catch (const std::exception& error) {
        AbortFlag = true;
        lastError_ = error.what();
    }
}

void TVidurErIO::LoadFromFileFormat(const std::string& fileName, int32_t fileType) {
    if (RunQueued(&TVidurErIO::LoadFromFileFormat, fileName, fileType)) return;
    if (fileType == 15 && bitmap_) {
        LoadAVIByName(fileName);
        return;
    }
    const TIEFileFormatInfo* info = IEFileFormatGetInfo(fileType);
    // A type without a registry record, or a missing bitmap, returns with the flag and message of
    // an earlier call unchanged.
    if (!info || !bitmap_) return;
    lastError_.clear();
    cancelled_ = false;
    if (!info->InternalFormat) {
        LoadAddedFormat(*info, &fileName, nullptr, false);
        return;
    }
    if (LoadFileByType(fileName, fileType)) return;
    // PostScript and PDF fall back to the extension, so a file named .png is read as PNG although
    // 17 was asked for. LoadFromFile goes straight to LoadFileByType and does not return here, so
    // the two cannot loop.
    if (fileType == 17 || fileType == 18) LoadFromFile(fileName);
    else FailUnsupportedRead(fileType);
}

// The type that IEFindFileFormat reports wins over the extension; with 0, the name decides as in
// LoadFromFile.
void TVidurErIO::LoadFromFileByContent(const std::string& fileName) {
    if (RunQueued(&TVidurErIO::LoadFromFileByContent, fileName)) return;
    const int32_t fileType = IEFindFileFormat(fileName, false);
    if (fileType != 0) LoadFromFileFormat(fileName, fileType);
    else LoadFromFile(fileName);
}

void TVidurErIO::LoadFromStream(TStream& stream) {
    if (!bitmap_ || RunQueued(&TVidurErIO::LoadFromStream, stream)) return;
    // Detection reads from the stream and may move it, so the start is kept and set again before a
    // reader runs; a reader that began behind the signature would not find its header.
    const int64_t start = stream.GetPosition();
    const int32_t fileType = IEDetectFormatFromStream(stream);
    const TIEFileFormatInfo* info = IEFileFormatGetInfo(fileType);
    // Content nothing recognises leaves everything as it was.
    if (!info) return;
    stream.SetPosition(start);
    lastError_.clear();
    cancelled_ = false;
    if (!info->InternalFormat) {
        LoadAddedFormat(*info, nullptr, &stream, false);
        return;
    }
    if (LoadStreamByType(stream, fileType)) return;
    // WBMP, PostScript and PDF have no stream reader here.
    if (fileType == 16 || fileType == 17 || fileType == 18) return;
    FailUnsupportedRead(fileType);
}

void TVidurErIO::LoadFromStreamFormat(TStream& stream, int32_t fileType) {
    if (RunQueued(&TVidurErIO::LoadFromStreamFormat, stream, fileType)) return;
    // A failure is this load's, not one before it.
    AbortFlag = false;
    // Type 0 asks for detection. The flag had to be cleared above, because LoadFromStream returns
    // without touching it when nothing is recognised.
    if (fileType == 0) {
        LoadFromStream(stream);
        return;
    }
    const TIEFileFormatInfo* info = IEFileFormatGetInfo(fileType);
    if (!info || !bitmap_) return;
    lastError_.clear();
    cancelled_ = false;
    if (!info->InternalFormat) {
        LoadAddedFormat(*info, nullptr, &stream, false);
        return;
    }
    // Types 17 and 18 are reported as unsupported here, whereas LoadFromStream passes over them
    // quietly.
    if (!LoadStreamByType(stream, fileType)) FailUnsupportedRead(fileType);
}

// ---------------------------------------------------------------- save dispatch

namespace {

// The component's own extension list, tested in this order; it differs from
// the registry's (".win" for Targa, no ".xif" or ".pix").
const struct {
    // Each extension stands between two dots, neighbours sharing one, so a search for ".ext."
    // finds whole extensions only. A new row needs the dot at both ends.
    const char* extensions;
    int32_t fileType;
} kSaveExtensions[] = {
    {".jpg.jpeg.jpe.jif.", 3},
    {".jp2.", 13},
    {".j2k.jpc.j2c.", 14},
    {".pcx.", 4},
    {".dcx.", 19},
    {".gif.", 2},
    {".tif.tiff.fax.g3f.g3n.", 1},
    {".png.", 8},
    {".bmp.dib.rle.", 5},
    {".tga.targa.vda.icb.vst.win.", 11},
    {".pxm.pbm.pgm.ppm.pam.pnm.", 12},
    {".ico.", 6},
    {".wbmp.", 16},
    {".ps.eps.", 17},
    {".pdf.", 18},
    {".psd.", 24},
};

int32_t SaveTypeOfExtension(const std::string& extension) {
    // An empty extension would give the key ".", which is found in the first row, so a name
    // without one would be saved as type 3. A name ending in a dot is stopped here as well.
    if (extension.size() < 2) return 0;
    // The closing dot rules out partial matches: ".tif" becomes ".tif." and is found in the row of
    // type 1, while ".ti" becomes ".ti." and is found in none.
    const std::string key = extension + ".";
    for (const auto& row : kSaveExtensions)
        if (std::string(row.extensions).find(key) != std::string::npos) return row.fileType;
    return 0;
}

}  // namespace

void TVidurErIO::SaveToFile(const std::string& fileName) {
    // An empty name or a missing bitmap returns without a message and leaves AbortFlag as it was.
    if (fileName.empty() || !bitmap_ || RunQueued(&TVidurErIO::SaveToFile, fileName)) return;
    lastError_.clear();
    cancelled_ = false;
    // The working bitmap can be another one than at the last save, so the method is handed over
    // each time.
    bitmap_->BilevelMethod = PaletteDitherMethod;
    // A file that cannot be written raises in the wrappers after their
    // finish notification; here the flag says it, as a writer's refusal.
    try {
        SaveByExtension(fileName);
    } catch (const std::bad_alloc&) {
        AbortFlag = true;
        lastError_ = "Not enough memory to save \"" + fileName + "\"";
    } catch (const std::exception& error) {
        AbortFlag = true;
        // A message that a wrapper has already left is kept; the exception's text only fills a
        // gap.
        if (lastError_.empty()) lastError_ = error.what();
    }
}

// Looks in the component's own list first and in the registry only when that gives 0. An added
// format therefore cannot take over an extension from the list, such as ".win".
void TVidurErIO::SaveByExtension(const std::string& fileName) {
    const std::string extension = LowerExtension(fileName);
    switch (SaveTypeOfExtension(extension)) {
        case 1: SaveToFileTIFF(fileName); return;
        case 2: SaveToFileGIF(fileName); return;
        case 3: SaveToFileJPEG(fileName); return;
        case 4: SaveToFilePCX(fileName); return;
        case 11: SaveToFileTGA(fileName); return;
        case 19: SaveToFileDCX(fileName); return;
        case 5: SaveToFileBMP(fileName); return;
        case 16: SaveToFileWBMP(fileName); return;
        case 8: SaveToFilePNG(fileName); return;
        case 6: SaveToFileICO(fileName); return;
        case 17: SaveToFilePS(fileName); return;
        case 18: SaveToFilePDF(fileName); return;
        case 24: SaveToFilePSD(fileName); return;
        case 12: SaveToFilePXM(fileName); return;
        case 13: SaveToFileJP2(fileName); return;
        case 14: SaveToFileJ2K(fileName); return;
        case 0: break;
        // Each type in kSaveExtensions has a case above. A row added without one would be refused
        // here instead of falling through to the registry.
        default: FailUnsupportedWrite(SaveTypeOfExtension(extension), false); return;
    }
    const TIEFileFormatInfo* info = IEFileFormatFindByExt(extension);
    if (info && (info->FileType == 25 || info->FileType == 26)) {
        SaveObjectsToFile(fileName, info->FileType);
        return;
    }
    // A built-in record reached here (".xif", ".pix", the object formats)
    // has no writer behind its placeholder: fail rather than leave an
    // empty file that looks like a saved picture.
    if (info && !info->InternalFormat && info->WriteFunction) SaveAddedFormat(*info, &fileName, nullptr);
    else if (info) FailUnsupportedWrite(info->FileType, false);
    else Fail(extension.empty() ? "The file name \"" + fileName + "\" has no extension that tells its format"
                                : "No format writes files with the extension \"" + extension + "\"",
              false);
}

// Returns whether a wrapper exists for the type, not whether the save went well. The list is
// shorter than that for loading: 7, 9, 10, 20, 21 and 28 can be loaded but have no case here.
bool TVidurErIO::SaveStreamByType(TStream& stream, int32_t fileType) {
    switch (fileType) {
        case 1: SaveToStreamTIFF(stream); return true;
        case 2: SaveToStreamGIF(stream); return true;
        case 3: SaveToStreamJPEG(stream); return true;
        case 4: SaveToStreamPCX(stream); return true;
        case 11: SaveToStreamTGA(stream); return true;
        case 19: SaveToStreamDCX(stream); return true;
        case 5: SaveToStreamBMP(stream); return true;
        case 16: SaveToStreamWBMP(stream); return true;
        case 8: SaveToStreamPNG(stream); return true;
        case 6: SaveToStreamICO(stream); return true;
        case 17: SaveToStreamPS(stream); return true;
        case 18: SaveToStreamPDF(stream); return true;
        case 24: SaveToStreamPSD(stream); return true;
        case 12: SaveToStreamPXM(stream); return true;
        case 13: SaveToStreamJP2(stream); return true;
        case 14: SaveToStreamJ2K(stream); return true;
        default: return false;
    }
}

void TVidurErIO::SaveToStream(TStream& stream, int32_t fileType) {
    if (!bitmap_ || RunQueued(&TVidurErIO::SaveToStream, stream, fileType)) return;
    lastError_.clear();
    cancelled_ = false;
    bitmap_->BilevelMethod = PaletteDitherMethod;
    // Exceptions are not caught on this path, unlike in SaveToFile, so a caller has to expect them
    // as well as AbortFlag.
    if (SaveStreamByType(stream, fileType)) return;
    if (fileType == 25 || fileType == 26) {
        SaveObjectsToStream(stream, fileType);
        return;
    }
    const TIEFileFormatInfo* info = IEFileFormatGetInfo(fileType);
    if (info && !info->InternalFormat && info->WriteFunction) SaveAddedFormat(*info, nullptr, &stream);
    else FailUnsupportedWrite(fileType, false);
}

// ---------------------------------------------------------------- formats added to the registry

void TVidurErIO::LoadAddedFormat(const TIEFileFormatInfo& info, const std::string* fileName, TStream* stream,
                                 bool catchAll) {
    // Either fileName or stream is given. catchAll decides how an exception ends: true turns it
    // into AbortFlag and lastError_, false throws it on after the finish notification.
    THeldState held;
    if (bitmap_) HoldState(held);
    // A failed load leaves the picture the component held as it was, with
    // its parameters; without one before, what the reader made stays.
    auto putBack = [&] {
        if (bitmap_ && !held.bitmap.IsEmpty()) PutBackState(held);
    };
    if (!info.ReadFunction) {
        Fail("Reading " + FormatName(info.FileType) + " is not supported", true);
        return;
    }
    // For a file the flag starts set and is cleared once the file is open, so a failed open
    // already counts as a failure. A stream is open from the start.
    AbortFlag = fileName != nullptr;
    if (!MakeConsistentBitmap({})) {
        if (!catchAll) DoFinishWork();
        return;
    }
    ImageParams.FileName.clear();
    ImageParams.FileType = 0;
    ImageParams.ResetInfo();
    // Set just before the finish notification. If a handler throws after that, the new picture is
    // not undone and no second notification is sent.
    bool finished = false;
    try {
        std::unique_ptr<TFileStream> file;
        if (fileName) {
            file = std::make_unique<TFileStream>(*fileName, TFileMode::OpenRead);
            stream = file.get();
            AbortFlag = false;
        }
        TIEProgressRec progress = MakeProgress();
        if (fileName) ImageParams.FileName = Utf8ToWide(*fileName);
        ImageParams.FileType = info.FileType;
        try {
            // RequireNewPicture judges by the touched mark, so an old mark must be gone before the
            // reader runs.
            bitmap_->ClearTouched();
            info.ReadFunction(*stream, *bitmap_, ImageParams, progress, false);
            RequireNewPicture(info.FullName);
        } catch (...) {
            // Without catchAll the outer handler puts the old picture back, notifies and throws
            // on. With it the method continues below as for a reader that set AbortFlag.
            if (!catchAll) throw;
            AbortFlag = true;
            lastError_ = "The " + info.FullName + " reader failed";
        }
        if (!AbortFlag) {
            if (AutoAdjustDPI) AdjustDPI();
            PushDPIToView();
        } else {
            putBack();
        }
        Update();
        // The file is closed before the notification, so that a handler can already rename or
        // delete it.
        file.reset();
        finished = true;
        DoFinishWork();
    } catch (const std::exception& error) {
        if (!finished) putBack();
        if (!catchAll) {
            if (!finished) DoFinishWork();
            throw;
        }
        AbortFlag = true;
        lastError_ = error.what();
        if (!finished) DoFinishWork();
    }
    // Supplies a text when only the flag was set, which includes a cancel made during the 100
    // percent report in DoFinishWork.
    if (AbortFlag && lastError_.empty())
        lastError_ = cancelled_ ? "Cancelled" : "The " + info.FullName + " data is damaged or incomplete";
}

void TVidurErIO::SaveAddedFormat(const TIEFileFormatInfo& info, const std::string* fileName, TStream* stream) {
    AbortFlag = fileName != nullptr;
    if (!MakeConsistentBitmap({})) return;
    // Asked before the conversion and before any output, so a refused save leaves both the bitmap
    // and an existing file as they were.
    const std::string refusal = IEWriteRefusal(info.FileType, *bitmap_, ImageParams);
    if (!refusal.empty()) {
        Fail(refusal, true);
        return;
    }
    const TIEPixelFormat format = bitmap_->GetPixelFormat();
    // Added writers get ie24RGB or ie1g only. Another format is converted in the working bitmap
    // itself, so an ie8g picture is ie24RGB after the save.
    if (format != ie24RGB && format != ie1g) bitmap_->ConvertToPixelFormat(ie24RGB);
    try {
        TMemoryStream encoded;
        // A file save is encoded in memory and reaches the disk only if AbortFlag is still clear,
        // so a failed or cancelled writer leaves an existing file alone. A stream is written
        // directly and can keep a partial result.
        TStream& target = fileName ? static_cast<TStream&>(encoded) : *stream;
        AbortFlag = false;
        TIEProgressRec progress = MakeProgress();
        if (fileName) ImageParams.FileName = Utf8ToWide(*fileName);
        ImageParams.FileType = info.FileType;
        info.WriteFunction(target, *bitmap_, ImageParams, progress);
        if (fileName && !AbortFlag) WriteFileBytes(*fileName, encoded.Memory(), encoded.Bytes().size());
    } catch (...) {
        // The notification goes out before the exception travels on; SaveToFile then turns it into
        // a message.
        AbortFlag = true;
        DoFinishWork();
        throw;
    }
    if (AbortFlag && lastError_.empty())
        lastError_ = cancelled_ ? "Cancelled" : "The " + info.FullName + " writer failed";
    DoFinishWork();
}
