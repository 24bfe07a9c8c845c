// The multi-image input/output component.
#include "imaging/io/ie_vidurer_mio.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "imaging/io/ie_gif.h"
#include "imaging/io/ie_ico_write.h"
#include "imaging/io/ie_mview_loader.h"
#include "platform/codepage.h"
#include "platform/system_errors.h"

TVidurErMIO::TVidurErMIO(TComponent* owner) : TComponent(owner) { IEInitIOUnit(); }

// The callback registered with the view captures this object, so it has to be withdrawn before the
// object goes; otherwise the view would call into freed memory at its next change.
TVidurErMIO::~TVidurErMIO() { Detach(); }

// Ends the link from this side while the view is still alive. The pointer is cleared last because
// both removals go through it. A second call finds it null and does nothing.
void TVidurErMIO::Detach() {
    if (!view_) return;
    if (listener_ >= 0) view_->RemoveBitmapChangeEvent(listener_);
    listener_ = -1;
    RemoveFreeNotification(view_);
    view_ = nullptr;
}

// Attaching the same view again is a no-op, so it cannot register a second listener. Null just
// detaches. For a new view, sets are appended until there is at least one slot per entry, and from
// then on ViewChanged keeps the slots in step with the entries.
void TVidurErMIO::SetAttachedMView(TVidurErMView* view) {
    if (view == view_) return;
    Detach();
    view_ = view;
    if (!view_) return;
    FreeNotification(view_);
    listener_ = view_->RegisterBitmapChangeEvent([this](bool destroying) { ViewChanged(destroying); });
    while (ImageParamsCount() < view_->EntryCount()) InsertParams(ImageParamsCount());
}

void TVidurErMIO::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == view_) {
        // The view is going: its listeners go with it.
        listener_ = -1;
        view_ = nullptr;
    }
}

// The view calls this after each change, and the change is replayed on params_ so that slot i
// keeps describing entry i. On destruction the listener number is only forgotten, not
// deregistered, since the view is already taking its listeners down.
void TVidurErMIO::ViewChanged(bool destroying) {
    if (!view_) return;
    if (destroying) {
        listener_ = -1;
        RemoveFreeNotification(view_);
        view_ = nullptr;
        return;
    }
    // The view's loaders copy parameters into the sets under this lock.
    std::lock_guard guard(view_->CriticalSection());
    // The second index has a meaning only for moves and swaps. Other kinds of change leave the
    // number and order of entries alone, so they need nothing here.
    const int32_t index = view_->LastChangeIndex(), index2 = view_->LastChangeIndex2();
    switch (view_->LastChangeKind()) {
        case iecInsert: InsertParams(index); break;
        case iecDelete: DeleteParams(index); break;
        case iecMove: MoveParams(index, index2); break;
        case iecSwap: SwapParams(index, index2); break;
        default: break;
    }
}

// A set is made when first asked for: a view of many frames would otherwise
// hold some 3.5 KB of parameters for each before any is loaded. A set not
// made yet holds the defaults, as one made from such a set's compression
// settings would.
TIOParamsVals* TVidurErMIO::ImageParams(int32_t index) {
    if (index < 0 || index >= ImageParamsCount()) return nullptr;
    // The vector holds pointers, so a set stays at its address when slots are inserted, moved or
    // swapped. A pointer handed out here ends with the deletion of its entry.
    std::unique_ptr<TIOParamsVals>& params = params_[static_cast<size_t>(index)];
    if (!params) params = std::make_unique<TIOParamsVals>(nullptr);
    return params.get();
}

// A new slot takes its compression settings from a neighbour: the set now at index, or the last
// one when appending. With three slots, index 1 copies from slot 1 and index 3 from slot 2. If the
// neighbour has not been made yet, the new slot stays null too. An index outside the range
// appends.
void TVidurErMIO::InsertParams(int32_t index) {
    std::unique_ptr<TIOParamsVals> params;
    if (!params_.empty()) {
        const int32_t from = std::clamp(index >= ImageParamsCount() ? ImageParamsCount() - 1 : index, 0,
                                        ImageParamsCount() - 1);
        if (const TIOParamsVals* neighbour = params_[static_cast<size_t>(from)].get()) {
            params = std::make_unique<TIOParamsVals>(nullptr);
            params->AssignCompressionInfo(*neighbour);
        }
    }
    if (index < 0 || index >= ImageParamsCount()) params_.push_back(std::move(params));
    else params_.insert(params_.begin() + index, std::move(params));
}

void TVidurErMIO::DeleteParams(int32_t index) {
    if (index >= 0 && index < ImageParamsCount()) params_.erase(params_.begin() + index);
}

// newIndex is the place after removal. Moving 0 to 2 in A, B, C first leaves B, C; 2 is then not
// below the size of 2, so A is appended, giving B, C, A. A larger newIndex also means the end.
void TVidurErMIO::MoveParams(int32_t index, int32_t newIndex) {
    if (index < 0 || index >= ImageParamsCount() || newIndex < 0 || newIndex == index) return;
    auto params = std::move(params_[static_cast<size_t>(index)]);
    params_.erase(params_.begin() + index);
    if (newIndex >= static_cast<int32_t>(params_.size())) params_.push_back(std::move(params));
    else params_.insert(params_.begin() + newIndex, std::move(params));
}

void TVidurErMIO::SwapParams(int32_t a, int32_t b) {
    if (a < 0 || b < 0 || a >= ImageParamsCount() || b >= ImageParamsCount()) return;
    std::swap(params_[static_cast<size_t>(a)], params_[static_cast<size_t>(b)]);
}

// Takes one page from IEAcquire. On entry params may describe the page; on return it points to the
// set of the new entry, or is null when OnAcquireBitmap handled the page or no view is left. A
// handled page adds no entry and does not advance the position.
void TVidurErMIO::ReceiveAcquiredBitmap(TIEBitmap& bitmap, TIOParamsVals*& params) {
    const TIOParamsVals* described = params;
    params = nullptr;
    bool handled = false;
    if (OnAcquireBitmap) OnAcquireBitmap(*this, bitmap, handled);
    if (handled || !view_) return;
    // Handlers run between pages and may have changed the view, so the position is brought back
    // within 0 to EntryCount before each insertion.
    acquirePosition_ = std::clamp(acquirePosition_, 0, view_->EntryCount());
    const int32_t position = acquirePosition_;
    view_->InsertEntry(position);  // the listener inserts its parameter set
    if (ImageParamsCount() <= position) InsertParams(position);
    params = ImageParams(position);
    // The description goes in before the DPI step, because IEEqualizeDPI works from this set.
    if (params && described) IEDescribeAcquiredPage(*params, *described);
    std::unique_ptr<TIEBitmap> equalized;
    // Stays null when no adjustment was asked for or none was produced; the bitmap as received is
    // stored then.
    if (AutoAdjustDPI && params) equalized = IEEqualizeDPI(bitmap, *params, FilteredAdjustDPI);
    view_->SetEntryBitmap(position, equalized ? equalized.get() : &bitmap);
    equalized.reset();
    view_->SetEntryDelay(position, 100);
    if (OnAfterAcquireBitmap) OnAfterAcquireBitmap(*this, position);
    ++acquirePosition_;
}

// The flag and the message are set before DoFinishWork so that an OnFinishWork handler already
// sees the outcome.
void TVidurErMIO::Fail(const std::string& message) {
    AbortFlag = true;
    lastError_ = message;
    DoFinishWork();
}

// Clears the result of the previous operation. Without a view it also reports the failure and runs
// the finish events, so callers just return.
bool TVidurErMIO::BeginWork() {
    AbortFlag = false;
    lastError_.clear();
    if (view_) return true;
    Fail("No multi-image view is attached");
    return false;
}

// Returns the page count from IEAcquire, or -1 on failure. Setting AbortFlag, for instance in an
// OnProgress handler, makes the progress callback return false, which asks the acquisition to
// stop.
int32_t TVidurErMIO::Acquire() {
    if (!BeginWork()) return -1;
    if (std::string error; !IERunAcquireDialog(TWainParams, error)) {
        Fail(error);
        return -1;
    }
    ResetAcquireState();
    const int32_t pages = IEAcquire(
        TWainParams,
        [this](int32_t percent) {
            Progress(percent);
            return !AbortFlag;
        },
        [this](TIEBitmap& bitmap, TIOParamsVals*& params) { ReceiveAcquiredBitmap(bitmap, params); });
    if (pages < 0) {
        Fail(TWainParams.LastErrorStr);
        return -1;
    }
    DoFinishWork();
    return pages;
}

void TVidurErMIO::Progress(int32_t percent) {
    if (OnProgress) OnProgress(this, percent);
}

// Ends failed work as well as successful work, so reaching 100 percent does not mean success;
// AbortFlag tells the two apart.
void TVidurErMIO::DoFinishWork() {
    Progress(100);
    if (OnFinishWork) OnFinishWork(this);
}

void TVidurErMIO::LoadFromFile(const std::string& fileName) {
    if (!BeginWork()) return;
    int32_t count = 0;
    try {
        // The images are counted before the view is touched, so a missing or unreadable file
        // leaves its entries as they were.
        count = std::filesystem::exists(fileName) ? IEGetFileImageCount(fileName) : 0;
    } catch (const std::exception& error) {
        lastError_ = error.what();
    }
    if (count <= 0) {
        AbortFlag = true;
        // A message caught while counting is more exact than these two, so it is kept.
        if (lastError_.empty())
            lastError_ = std::filesystem::exists(fileName) ? "\"" + fileName + "\" holds no image"
                                                           : "\"" + fileName + "\" does not exist";
        DoFinishWork();
        return;
    }
    try {
        view_->FillWithFrames(fileName);
    } catch (const Exception& error) {
        AbortFlag = true;
        lastError_ = error.what();
        DoFinishWork();
        return;
    }
    // An image that fails does not stop the others. The failures are counted and reported together
    // at the end, while the images that loaded stay in the view.
    int32_t failed = 0;
    for (int32_t i = 0; i < view_->EntryCount(); ++i) {
        if (!view_->LoadEntryNow(i)) ++failed;
        // Dividing by one more than the count keeps 100 for DoFinishWork: four images report 20,
        // 40, 60 and 80.
        Progress(static_cast<int32_t>((i + 1) * 100LL / (view_->EntryCount() + 1)));
    }
    if (failed) {
        AbortFlag = true;
        lastError_ = std::to_string(failed) + " of " + std::to_string(view_->EntryCount()) + " images of \"" +
                     fileName + "\" could not be read";
    }
    DoFinishWork();
}

namespace {

// Sets the sample layout from the pixel format; formats not listed count as three samples of 8
// bits. A TIFF photometric for grey (0 or 1) or separated inks (5) contradicts three colour
// samples, so it becomes 2, RGB. Other values are kept.
void KeepDepthOf(TIEBitmap& page, TIOParamsVals& params) {
    int32_t bits = 8, samples = 3;
    switch (page.GetPixelFormat()) {
        case ie1g: bits = 1, samples = 1; break;
        case ie8g:
        case ie8p: samples = 1; break;
        case ie16g: bits = 16, samples = 1; break;
        case ieCMYK: samples = 4; break;
        case ieRGB48: bits = 16; break;
        default: break;
    }
    params.BitsPerSample = bits;
    params.SamplesPerPixel = samples;
    if (samples == 3 && (params.TiffPhotometric == 5 || params.TiffPhotometric < 2)) params.TiffPhotometric = 2;
}

}  // namespace

void TVidurErMIO::SaveToFile(const std::string& fileName) {
    if (!BeginWork()) return;
    const std::string extension = AnsiLowerCase(std::filesystem::path(fileName).extension().string());
    const bool tiff = extension == ".tif" || extension == ".tiff";
    const bool dcx = extension == ".dcx";
    const bool gif = extension == ".gif";
    if (!view_) return Fail("No multi-image view is attached");
    if (!tiff && !dcx && !gif)
        return Fail("\"" + extension + "\" files cannot hold several images: use TIFF, DCX or GIF");
    const int32_t count = view_->EntryCount();
    if (count == 0) return Fail("The view holds no image to save");
    // Written beside the target and moved over it at the end, so a failure
    // leaves an existing file as it was.
    const std::string temporary = fileName + ".part";
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    // The pages of a TIFF file are linked in memory, the frames of an
    // animation gathered; either is written at once.
    TMemoryStream pages;
    std::vector<std::unique_ptr<TIEBitmap>> frames;
    std::vector<std::unique_ptr<TIOParamsVals>> frameParams;
    for (int32_t i = 0; i < count; ++i) {
        auto page = std::make_unique<TIEBitmap>();
        TIEBitmap* stored = view_->GetEntryBitmap(i);
        if (!stored) {
            std::filesystem::remove(temporary, ignored);
            return Fail("Image " + std::to_string(i) + " of the view has no picture");
        }
        // The work is done on a copy, so the view's bitmap can be released at once, before any
        // encoding starts.
        page->Assign(*stored);
        view_->ReleaseEntryBitmap(stored, false);
        if (gif) {
            auto params = std::make_unique<TIOParamsVals>();
            if (TIOParamsVals* own = ImageParams(i)) params->Assign(*own);
            // These changes go to a copy, so the view's own set keeps its values. GIF counts
            // delays in hundredths of a second, so 100 ms becomes 10; an entry without a positive
            // delay keeps the value copied from its set.
            KeepDepthOf(*page, *params);
            // The view plays an entry for its delay in milliseconds.
            if (view_->GetEntryDelay(i) > 0) params->GifDelayTime = view_->GetEntryDelay(i) / 10;
            frames.push_back(std::move(page));
            frameParams.push_back(std::move(params));
            // Gathering fills the first half of the progress range and encoding the second. Three
            // frames report 12, 25 and 37.
            Progress(static_cast<int32_t>((i + 1) * 50LL / (count + 1)));
            continue;
        }
        TVidurErIO io;
        io.SetAttachedIEBitmap(page.get());
        if (TIOParamsVals* params = ImageParams(i)) io.ImageParams.AssignCompressionInfo(*params);
        // The depth follows the picture as it is now: the depth a page was
        // read with (two colours of a GIF frame, say) would lose colours.
        KeepDepthOf(*page, io.ImageParams);
        io.ImageParams.TiffImageIndex = i;
        io.ImageParams.DcxImageIndex = i;
        try {
            if (tiff) {
                // The previous insertion has moved the position, so the stream is rewound for the
                // next page.
                pages.SetPosition(0);
                io.InsertToStreamTIFF(pages);
            } else {
                // The first page creates the temporary file and later pages are added to it.
                i == 0 ? io.SaveToFileDCX(temporary) : io.InsertToFileDCX(temporary);
            }
        } catch (const std::exception& error) {
            // An exception is turned into the abort flag, so both kinds of failure share the
            // cleanup below. The message from io takes precedence over the exception text.
            io.AbortFlag = true;
            if (io.LastError().empty()) lastError_ = error.what();
        }
        if (io.AbortFlag) {
            std::filesystem::remove(temporary, ignored);
            std::string why = io.LastError().empty() ? lastError_ : io.LastError();
            return Fail("Image " + std::to_string(i) + " could not be written to \"" + fileName + "\": " + why);
        }
        Progress(static_cast<int32_t>((i + 1) * 100LL / (count + 1)));
    }
    if (gif) {
        // The animation only borrows its pointers; frames and frameParams own the objects and must
        // outlive the write.
        std::vector<TIEGIFFrame> animation;
        for (size_t i = 0; i < frames.size(); ++i) animation.push_back({frames[i].get(), frameParams[i].get()});
        bool aborted = false;
        TIEProgressRec progress;
        progress.AbortFlag = &aborted;
        // Maps the encoder's 0 to 100 onto 50 to 99, so 50 becomes 74.
        progress.OnProgress = [this](void*, int percent) { Progress(50 + percent * 49 / 100); };
        try {
            // The stream is scoped to the try block, so the file is closed before it is removed or
            // renamed below.
            TFileStream out(temporary, TFileMode::Create);
            IEWriteGIFFramesStream(out, animation, 0, progress);
        } catch (const std::exception& error) {
            aborted = true;
            lastError_ = error.what();
        }
        if (aborted) {
            std::filesystem::remove(temporary, ignored);
            return Fail("The animation could not be written to \"" + fileName + "\"" +
                        (lastError_.empty() ? std::string() : ": " + lastError_));
        }
    }
    if (tiff) {
        // Put in place whole: a failure leaves an existing file as it was.
        try {
            WriteFileBytes(fileName, pages.Memory(), pages.Bytes().size());
        } catch (const std::exception& error) {
            return Fail("\"" + fileName + "\" could not be written: " + error.what());
        }
        DoFinishWork();
        return;
    }
    std::error_code error;
    // Only GIF and DCX get here. The overload with an error code reports failure without throwing,
    // so the temporary file can be removed first.
    std::filesystem::rename(temporary, fileName, error);
    if (error) {
        std::filesystem::remove(temporary, ignored);
        return Fail("\"" + fileName + "\" could not be written: " + SystemErrorText(error));
    }
    DoFinishWork();
}

void IERegisterMViewMakers() {
    IESetMViewLoaderMaker(
        [](TVidurErMView& view) -> std::unique_ptr<TIEMViewLoader> { return std::make_unique<TIEThumbLoader>(view); });
    IESetMViewIOMaker([](TVidurErMView& view) -> std::unique_ptr<TIEMViewIO> {
        auto mio = std::make_unique<TVidurErMIO>();
        // Attaching before the return means the view receives an object that already listens to it
        // and has a parameter slot for each entry.
        mio->SetAttachedMView(&view);
        return mio;
    });
    TVidurErMView::SetFrameCounter([](const std::string& fileName) { return IEGetFileImageCount(fileName); });
    TVidurErMView::SetFileIconLoader(
        [](const std::string& fileName, TIEBitmap& bitmap, int32_t size) { return IEFileIconToBitmap(fileName, bitmap, size); });
}
