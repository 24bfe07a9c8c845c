// TVidurErIO, the image library's input/output component: it loads and
// saves the bitmap it works on (its own, an external TIEBitmap, or the
// current bitmap of an attached view) by file name and extension, by
// content, by file type id, from and to streams and memory buffers, and
// keeps the parameters of the current image. It stands on the format
// registry (ie_file_formats.h) and the codecs of this folder.
//
// Results travel through AbortFlag, not exceptions: every load and save
// sets it at its start, the codecs set it on bad data, and every load ends
// with one finish notification (progress 100, then OnFinishWork). LastError
// says in words why the last operation failed. LoadFromFile, the
// application's entry, never lets an exception out; the other loads pass
// file and codec exceptions on after their finish notification. Every save
// reports a picture its writer refuses through the flag (an empty one, one
// larger than the format's fields hold, before anything is written); the
// per-format saves pass on only the failure of the file or stream written.
//
// Formats whose codecs are not built yet fail with "... is not supported
// yet" through AbortFlag. With RunAsync on, loads and saves run on worker
// threads (ie_io_thread.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_icc.h"
#include "imaging/core/ie_messages.h"
#include "imaging/core/ie_types.h"
#include "imaging/core/ie_view_services.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_io_thread.h"
#include "imaging/io/ie_twain_params.h"
#include "imaging/io/ie_wia.h"
#include "platform/stream.h"
#include "platform/work_budget.h"
#include "platform/ui/font.h"
#include "platform/video/video_file.h"

// Settings of a print preview, kept for the printing code.
struct TIOPrintPreviewParams {
    double MarginLeft = 1.0, MarginTop = 1.0, MarginRight = 1.0, MarginBottom = 1.0;
    int32_t Position = 4;
    int32_t Size = 1;
    double Width = -1.0, Height = -1.0;
    double Gamma = 1.0;
};

// The component is also the input/output object a TVidurErView makes for
// itself (TIEViewIO): the unit registers the maker, which attaches the new
// component to the view.
class TMetafile;
class TImage;
class TIEGIFComposition;
class TComponent;

class TVidurErIO : public TIEViewIO {
    // Declared first: ImageParams reaches the view while it is built.
    TIEBitmap* bitmap_ = nullptr;
    bool ownsBitmap_ = true;
    TBitmap* legacyBitmap_ = nullptr;
    TIEView* view_ = nullptr;
    TImage* image_ = nullptr;
    // Hears the attached image control go (the component is no toolkit
    // component itself).
    std::unique_ptr<TComponent> imageWatch_;
    int32_t viewListener_ = -1;
    TColor background_ = 0;
    std::string lastError_;
    // Set while the user's progress handler runs, to tell a cancel from a
    // codec's failure.
    bool insideProgress_ = false;
    bool cancelled_ = false;
    bool pushingDPI_ = false;

public:
    using TNotifyEvent = std::function<void(TVidurErIO& sender)>;

    TVidurErIO();
    ~TVidurErIO() override;
    TVidurErIO(const TVidurErIO&) = delete;
    TVidurErIO& operator=(const TVidurErIO&) = delete;

    // ------------------------------------------------------------ binding
    // The bitmap worked on: the component's own, an external one, or the
    // attached view's; nullptr after SetAttachedIEBitmap(nullptr), when
    // every operation does nothing.
    TIEBitmap* Bitmap() const { return bitmap_; }
    bool OwnsBitmap() const { return ownsBitmap_; }
    // The view's toolkit bitmap when the view keeps its image there.
    TBitmap* LegacyBitmap() const { return legacyBitmap_; }
    TIEView* AttachedVidurEr() const { return view_; }
    // nullptr detaches and gives the component a fresh bitmap of its own.
    void SetAttachedVidurEr(TIEView* view);
    // The toolkit image control whose picture is worked on, in place; a
    // view attached before is let go. nullptr (or the control going away)
    // gives the component a fresh bitmap of its own.
    TImage* AttachedTImage() const { return image_; }
    void SetAttachedTImage(TImage* image);
    // Works on an external bitmap (not owned); nullptr while a view is
    // attached changes nothing.
    void SetAttachedIEBitmap(TIEBitmap* bitmap);
    // Exchanges the worked-on bitmap as it stands.
    void SetIEBitmap(TIEBitmap* bitmap);

    // ------------------------------------------------------------ settings
    TIOParamsVals ImageParams{this};
    // Failure or cancel flag of the last operation; a progress handler may
    // set it to stop the operation at the codec's next check.
    bool AbortFlag = false;
    // Why the last operation set AbortFlag; empty when it did not fail. A
    // save that succeeds but loses something (the characters of texts an
    // object stream's code page lacks) says so here too, AbortFlag clear.
    const std::string& LastError() const { return lastError_; }
    // Write and expect the 12-byte header in front of an image in a stream.
    bool StreamHeaders = false;
    // After loading, resample so that the horizontal and vertical DPI agree.
    bool AutoAdjustDPI = false;
    // Whose file a load reads: one the user chose to open may cost more
    // (platform/work_budget.h) before it is refused.
    TWorkPurpose LoadPurpose = TWorkPurpose::Given;
    bool FilteredAdjustDPI = false;
    // With a view attached, Background writes reach the view.
    bool PassBackgroundToView = false;
    // How a reduction to two colours decides each pixel (0 ordered dither,
    // 1 threshold); pushed into the bitmap when it is saved. With 0 a GIF's
    // reduction to more colours diffuses each pixel's error too.
    uint8_t PaletteDitherMethod = 1;
    TIOPrintPreviewParams PrintPreviewParams;
    bool NativePixelFormat() const { return ImageParams.NativePixelFormat; }
    bool GetNativePixelFormat() override { return ImageParams.NativePixelFormat; }
    void SetNativePixelFormat(bool value) override { ImageParams.NativePixelFormat = value; }
    void SetParamsSize(int32_t width, int32_t height) override {
        ImageParams.Width = width;
        ImageParams.Height = height;
    }
    // The attached view's background, else the component's own.
    TColor Background() const;
    void SetBackground(TColor color);

    // ------------------------------------------------------------ events
    TIEProgressEvent OnProgress;
    TNotifyEvent OnFinishWork;
    void SetOnProgress(TIEProgressEvent event) override { OnProgress = std::move(event); }
    void SetOnFinishWork(std::function<void()> event) override {
        if (event) OnFinishWork = [event = std::move(event)](TVidurErIO&) { event(); };
        else OnFinishWork = nullptr;
    }
    virtual void DoProgress(void* sender, int percent);
    // Progress 100, then OnFinishWork.
    virtual void DoFinishWork();

    // ------------------------------------------------------------ dispatchers
    // By extension, case-insensitive; the application's entry.
    virtual void LoadFromFile(const std::string& fileName);
    // By content, falling back to the extension.
    virtual void LoadFromFileByContent(const std::string& fileName);
    virtual void LoadFromFileFormat(const std::string& fileName, int32_t fileType);
    // By detected content; content nothing recognises changes nothing.
    virtual void LoadFromStream(TStream& stream);
    void LoadFromStreamFormat(TStream& stream, int32_t fileType) override;
    std::string LoadFailure() const override {
        return !AbortFlag ? std::string() : lastError_.empty() ? std::string("the picture cannot be read") : lastError_;
    }
    // The object formats: 25 objects, 26 layers, 27 layers and objects,
    // loaded into the attached view when it carries them (objects need a
    // vector view); nothing is loaded into another view. ImageParams.FileType
    // becomes the type. Loading objects from a file sizes the image to the
    // objects, white and fully transparent, so only the objects show.
    // Damaged data raise; data of another kind set AbortFlag.
    void LoadObjectsFromFile(const std::string& fileName, int32_t fileType);
    void LoadObjectsFromStream(TStream& stream, int32_t fileType);
    // Writes the attached vector view's objects (type 25) or the attached
    // view's layers (type 26); type 27 is read only and sets AbortFlag.
    // Texts are kept in the system code page: characters it lacks are
    // written as "?" and named in LastError.
    void SaveObjectsToFile(const std::string& fileName, int32_t fileType);
    void SaveObjectsToStream(TStream& stream, int32_t fileType);
    // Type 0 detects the content.
    virtual void LoadFromBuffer(const void* address, int64_t size, int32_t fileType);
    // By extension; an extension without a writer sets AbortFlag and sends
    // no notification. A writer that refuses the picture sets AbortFlag and
    // LastError, as every failed save does; nothing is thrown.
    virtual void SaveToFile(const std::string& fileName);
    virtual void SaveToStream(TStream& stream, int32_t fileType);
    // The image encoded as fileType, written as text: style 0 a constant
    // byte array in source form, 1 a hexadecimal list, 2 Base64, 3 a
    // character picture of an ie24RGB image.
    virtual void SaveToPascalSource(const std::string& fileName, int32_t fileType, uint8_t style);

    // ------------------------------------------------------------ format wrappers
    void LoadFromFileBMP(const std::string& fileName);
    void LoadFromStreamBMP(TStream& stream);
    void SaveToFileBMP(const std::string& fileName);
    void SaveToStreamBMP(TStream& stream);
    void LoadFromFileGIF(const std::string& fileName);
    void LoadFromStreamGIF(TStream& stream);
    void SaveToFileGIF(const std::string& fileName);
    void SaveToStreamGIF(TStream& stream);
    void LoadFromFileWBMP(const std::string& fileName);
    void LoadFromStreamWBMP(TStream& stream);
    void SaveToFileWBMP(const std::string& fileName);
    void SaveToStreamWBMP(TStream& stream);
    void LoadFromFileJPEG(const std::string& fileName);
    // Takes a "JFIF" stream header whatever StreamHeaders says.
    void LoadFromStreamJPEG(TStream& stream);
    void SaveToFileJPEG(const std::string& fileName);
    void SaveToStreamJPEG(TStream& stream);
    void LoadFromFilePNG(const std::string& fileName);
    void LoadFromStreamPNG(TStream& stream);
    void SaveToFilePNG(const std::string& fileName);
    void SaveToStreamPNG(TStream& stream);
    // TIFF: the page ImageParams.TiffImageIndex; ImageParams.ImageCount
    // receives the file's page count.
    void LoadFromFileTIFF(const std::string& fileName);
    void LoadFromStreamTIFF(TStream& stream);
    void SaveToFileTIFF(const std::string& fileName);
    void SaveToStreamTIFF(TStream& stream);
    // Photoshop documents. With ImageParams.PsdLoadLayers and a view
    // attached, the document's layers become the view's layers (replacing
    // them with PsdReplaceLayers, else added above them); otherwise the
    // merged image is loaded. A view's layers are saved with the flattened
    // picture as the merged image.
    void LoadFromFilePSD(const std::string& fileName);
    void LoadFromStreamPSD(TStream& stream);
    void SaveToFilePSD(const std::string& fileName);
    void SaveToStreamPSD(TStream& stream);
    // PostScript and PDF documents of the one image (ImageParams.Ps*, Pdf*).
    void SaveToFilePS(const std::string& fileName);
    void SaveToStreamPS(TStream& stream);
    void SaveToFilePDF(const std::string& fileName);
    void SaveToStreamPDF(TStream& stream);
    // An icon of the sizes and depths of ImageParams.IcoSizes and
    // IcoBitCount (the leading entries with a positive width).
    void SaveToFileICO(const std::string& fileName);
    void SaveToStreamICO(TStream& stream);
    // Links the image into a TIFF file this library wrote as page
    // ImageParams.TiffImageIndex (appended when past the last page); a
    // missing file is created with the image as its only page.
    void InsertToFileTIFF(const std::string& fileName);
    // The same for a TIFF this library wrote into a stream from its
    // position on (nothing there: the image starts one); the stream is
    // left after the new page.
    void InsertToStreamTIFF(TStream& stream);
    // PCX: the stream forms read and write behind a "PCX2" stream header
    // when StreamHeaders is set (an older "PCX" header also reads).
    void LoadFromFilePCX(const std::string& fileName);
    void LoadFromStreamPCX(TStream& stream);
    void SaveToFilePCX(const std::string& fileName);
    void SaveToStreamPCX(TStream& stream);
    // DCX: page ImageParams.DcxImageIndex; ImageParams.ImageCount receives
    // the pages. Saving makes a container of the one image (a stream's old
    // content goes); InsertToFileDCX adds the image to a file's container
    // as page DcxImageIndex (appended when past the last page).
    void LoadFromFileDCX(const std::string& fileName);
    void LoadFromStreamDCX(TStream& stream);
    void SaveToFileDCX(const std::string& fileName);
    void SaveToStreamDCX(TStream& stream);
    void InsertToFileDCX(const std::string& fileName);
    // Targa: alpha comes and goes through the bitmap's alpha channel.
    void LoadFromFileTGA(const std::string& fileName);
    void LoadFromStreamTGA(TStream& stream);
    void SaveToFileTGA(const std::string& fileName);
    void SaveToStreamTGA(TStream& stream);
    // Headerless pixels into the bitmap as it is allocated (its size and
    // pixel format), laid out as the RawPixels parameters say; no DPI. An
    // empty file name does nothing.
    void LoadFromFileRawPixels(const std::string& fileName);
    void LoadFromStreamRawPixels(TStream& stream);
    // Portable bitmaps, graymaps and pixmaps. Saving to a file keeps an
    // ieRGB48 image at 16 bits; saving to a stream converts it to ie24RGB.
    void LoadFromFilePXM(const std::string& fileName);
    void LoadFromStreamPXM(TStream& stream);
    void SaveToFilePXM(const std::string& fileName);
    void SaveToStreamPXM(TStream& stream);
    // JPEG 2000: the JP2 file format and the bare code stream, read through
    // the same reader; saving writes ie24RGB or ie1g (other images are
    // converted in place) with ImageParams.J2000*.
    void LoadFromFileJP2(const std::string& fileName);
    void LoadFromStreamJP2(TStream& stream);
    void LoadFromFileJ2K(const std::string& fileName);
    void LoadFromStreamJ2K(TStream& stream);
    void SaveToFileJP2(const std::string& fileName);
    void SaveToStreamJP2(TStream& stream);
    void SaveToFileJ2K(const std::string& fileName);
    void SaveToStreamJ2K(TStream& stream);
    // Camera RAW files through ImageParams.Raw*. When another format has
    // taken the extension "RAW", the load goes to that format instead.
    void LoadFromFileRAW(const std::string& fileName);
    void LoadFromStreamRAW(TStream& stream);
    // DICOM: frame ImageParams.ImageIndex (clamped to the last frame and
    // written back), the tags in ImageParams.DicomTags; no DPI.
    void LoadFromFileDICOM(const std::string& fileName);
    void LoadFromStreamDICOM(TStream& stream);

    // ------------------------------------------------------------ asynchronous mode
    // With RunAsync on and a view or an external bitmap attached, the loads
    // and saves by file name or stream (the dispatchers, the format wrappers
    // and the inserts) return at once and do their work on a worker (a
    // TIEIOThread); a call made on one of the
    // component's own workers runs there. Completion comes as the finish
    // notification, failure as AbortFlag. On a worker, progress, finish and
    // the repaint reach an attached view that has a parent window as posted
    // IEM_PROGRESS, IEM_FINISHWORK and IEM_UPDATE, so the view's events run
    // on its thread. Workers share the bitmap, the parameters and AbortFlag:
    // queue one operation at a time, or WaitThreads in between. A stream
    // given to a queued call stays the caller's and must live until then.
    bool RunAsync = false;
    // True on one of this component's workers.
    bool InsideAsyncThreads();
    // Workers start as soon as they are made: nothing waits to be resumed.
    void ResumeThreads() {}
    // Returns when no worker is left. With abort, AbortFlag is raised for
    // the running codecs first (they stop at their next progress report)
    // and stays set. The destructor waits without aborting.
    void WaitThreads(bool abort);
    // Any thread: asks the running codecs to stop at their next progress
    // report (they set AbortFlag), without waiting; it stays asked.
    void RequestAbort() { abortRequest_.store(true, std::memory_order_relaxed); }
    // The workers listed now.
    int32_t AsyncWorkerCount();
    // ------------------------------------------------------------ parameter-only reads
    // What a file or stream holds (size, depth, resolution, frame count,
    // metadata) read into ImageParams without decoding pixels: the bitmap
    // is not touched. They never raise: a failure leaves
    // ImageParams.FileType 0 and says why in LastError. Each ends with one
    // finish notification. The file forms set ImageParams.FileName; by
    // name, the content must agree with the extension.
    virtual void ParamsFromFile(const std::string& fileName);
    virtual void ParamsFromFileFormat(const std::string& fileName, int32_t fileType);

    // ------------------------------------------------------------ open dialog
    // Lets the user pick a picture with the library's open dialog; the
    // chosen file's name, empty when cancelled. The frame chosen among the
    // thumbnails of a multi-frame file becomes every format's image index,
    // so that the next LoadFromFile reads it.
    std::u16string ExecuteOpenDialog(const std::u16string& initialDir = u"", const std::u16string& initialFileName = u"",
                                     bool alwaysAnimate = false, int32_t filterIndex = 0,
                                     const std::u16string& extraFilter = u"", const std::u16string& title = u"");
    TMsgLanguage MsgLanguage = msSystem;

    // ------------------------------------------------------------ parameters form
    // Lets the user choose the saving parameters of the pages' formats (the
    // ppJPEG, ppTIFF ... bits of the parameters form; ppAuto adds the page of
    // ImageParams.FileType) and see what the picture would look like; true
    // when the form closed with OK, which wrote the choice into ImageParams.
    // OnDoPreviews may take over (handled true answers true at once);
    // OnIOPreview sees the form before it shows.
    bool DoPreviews(uint16_t pages);
    enum : uint8_t { ioppDefaultLockPreview = 1, ioppApplyButton = 2 };
    uint8_t PreviewsParams = 0;
    // The parameters form shows its simplified pages.
    bool SimplifiedParamsDialogs = true;
    // The font of the parameters form's texts (the form takes a copy; it
    // starts as the toolkit's text font).
    TFont PreviewFont;
    std::function<void(TVidurErIO& sender, bool& handled)> OnDoPreviews;
    std::function<void(TVidurErIO& sender, TComponent* form)> OnIOPreview;

    // From the stream's position.
    virtual void ParamsFromStream(TStream& stream);
    virtual void ParamsFromStreamFormat(TStream& stream, int32_t fileType);

    // Icons and cursors: image IcoImageIndex (among the entries of non-zero
    // size) or CurImageIndex, transparency in the alpha channel.
    void LoadFromFileICO(const std::string& fileName);
    void LoadFromStreamICO(TStream& stream);
    void LoadFromFileCUR(const std::string& fileName);
    void LoadFromStreamCUR(TStream& stream);
    // ------------------------------------------------------------ acquisition
    // Scanner and camera settings; acquisitions use them.
    TIETWainParams TWainParams{this};
    // A page arrived from a scanner or camera; setting handled keeps the
    // component's image and parameters as they are.
    using TIEAcquireBitmapEvent = std::function<void(TVidurErIO& sender, TIEBitmap& bitmap, bool& handled)>;
    TIEAcquireBitmapEvent OnAcquireBitmap;
    // Acquires from TWainParams' selected source (one page, or every page
    // of the document feeder when Capabilities.FeederEnabled): each page
    // goes through ReceiveAcquiredBitmap, so the last one stays in the
    // bitmap. Progress goes to OnProgress, where setting AbortFlag cancels.
    // A failure or a cancel sets AbortFlag and LastError; one finish
    // notification either way. Returns the pages delivered (-1 on failure).
    // With VisibleDialog the registered settings dialog shows first, on the
    // caller's thread. With RunAsync on (and a view or an external bitmap
    // attached) the transfer runs on a worker like a load: Acquire returns
    // 0 at once, the page arrives with the finish notification, and
    // WaitThreads(true) or RequestAbort cancels it.
    int32_t Acquire();
    // Takes a page an acquisition source delivers: OnAcquireBitmap first;
    // unless handled, the bitmap takes the page, ImageParams the page's
    // description (params comes in with it and goes out as &ImageParams),
    // the resolution is equalized when AutoAdjustDPI asks, and whatever
    // shows the bitmap is refreshed.
    virtual void ReceiveAcquiredBitmap(TIEBitmap& bitmap, TIOParamsVals*& params);
    virtual void DoAcquireBitmap(TIEBitmap& bitmap, bool& handled);
    // Pages the current acquisition has delivered; ResetAcquisition clears.
    int32_t AcquiredPages() const { return acquiredPages_; }
    virtual void ResetAcquisition() { acquiredPages_ = 0; }
    // The device manager, made on first use.
    virtual TIEWia* GetWIA();
    // Progress of a transfer: reported as the component's progress; false
    // (stop) once AbortFlag is set.
    bool WiaProgress(int32_t percent);

    // ------------------------------------------------------------ video frames
    // Frames of AVI files: OpenAVIFile gives the frame count (0 with
    // AbortFlag set when the file cannot be read) and keeps the file open
    // for LoadFromAVI, which reads one frame (counted from 0) into the
    // bitmap as ie24RGB and ends with the finish notification; a frame that
    // is not there sets AbortFlag. LoadFromFile of an ".avi" name loads
    // frame ImageParams.ImageIndex this way.
    int32_t OpenAVIFile(const std::string& fileName);
    void LoadFromAVI(int32_t frame);
    void CloseAVIFile();
    bool IsAVIFileOpen() const { return aviFile_ != nullptr; }
    // Frames of any media file through a media source of the component's
    // own: OpenVideoFile gives the frame count (0 with AbortFlag set when the
    // file does not play); LoadFromVideoFile reads one frame into the
    // bitmap without a finish notification.
    int32_t OpenVideoFile(const std::string& fileName);
    void LoadFromVideoFile(int32_t frame);
    void CloseVideoFile();
    bool IsVideoFileOpen() const { return mediaFile_ != nullptr; }
    // ------------------------------------------------------------ internet addresses
    // How LoadFromURL connects: through the proxy when one is named (with its
    // user name and password), giving up after InternetTimeout seconds
    // without an answer or data; InternetCAFile names certificate
    // authorities trusted beside the system's.
    std::string ProxyAddress, ProxyUser, ProxyPassword;
    int32_t InternetTimeout = 30;
    std::string InternetCAFile;
    // The most bytes a download may bring: a server that announces more, or
    // keeps sending past it, is stopped with a message.
    int64_t InternetMaxSize = int64_t{1} << 28;
    // Downloads an http, https or ftp address whole and loads it by content.
    // An address that cannot be fetched, an error answer, a stalled transfer
    // and data that is no picture set AbortFlag and LastError; so does a
    // cancel through the progress handler, which loads nothing. One finish
    // notification either way.
    virtual void LoadFromURL(const std::string& url);

    // ------------------------------------------------------------ metafiles
    // Rasterises the metafile into Bitmap at width x height: 0 for either
    // imports nothing, -1 for one keeps the aspect ratio, -1 for both the
    // picture's own size; the longer side stops at IEMetafileMaxSize, and a
    // picture of its own size larger than 1024 pixels stops where its
    // records' finest detail is still 8 pixels and a bitmap's pixel one
    // (1024 pixels at least), each record measured by its own size. With
    // alpha, the pixels the picture leaves unpainted get alpha 0. An empty
    // picture sets AbortFlag. No finish notification.
    void ImportMetafile(TMetafile& metafile, int32_t width, int32_t height, bool withAlpha);
    // Loads a Windows or enhanced metafile and imports it; the finish
    // notification follows, also when a damaged file raises EMetafileError.
    void ImportMetafileFromFile(const std::string& fileName, int32_t width, int32_t height, bool withAlpha);
    void ImportMetafileFromStream(TStream& stream, int32_t width, int32_t height, bool withAlpha);

    // ------------------------------------------------------------ services
    // Refreshes whatever shows the bitmap after a load.
    void Update();
    // False without a bitmap; with a non-empty set, true only when the
    // bitmap's pixel format is in it.
    bool MakeConsistentBitmap(const TIEPixelFormatSet& allowed);
    // Resamples the bitmap so that one pixel covers the same distance in
    // both directions; the alpha channel follows.
    void AdjustDPI();

private:
    // Asynchronous mode (ie_io_thread.cpp).
    friend class TIEIOThread;
    std::mutex asyncWorkersLock_;
    std::condition_variable asyncWorkersGone_;
    // The listed workers, in creation order, and every worker not yet
    // joined, both under asyncWorkersLock_.
    std::vector<TIEIOThread*> asyncWorkers_;
    std::vector<std::unique_ptr<TIEIOThread>> asyncThreads_;
    // WaitThreads(true) asks the workers to stop through this; each worker
    // turns it into AbortFlag itself, at its codec's progress reports.
    std::atomic<bool> abortRequest_{false};
    // True when the operation should go to a worker now.
    bool QueueAsync();
    // Makes the worker of a queued call; true when the call was queued.
    template <class... TArgs>
    bool RunQueued(TArgs&&... args) {
        if (!QueueAsync()) return false;
        StartWorker(std::make_unique<TIEIOThread>(*this, std::forward<TArgs>(args)...));
        return true;
    }
    void StartWorker(std::unique_ptr<TIEIOThread> worker);
    void ReapWorkers();
    // The listed worker running on this thread, else nullptr.
    TIEIOThread* CurrentWorker();
    // On a worker whose call was queued with a view that has a parent
    // window: posts the message to the view and returns true; otherwise
    // false, and the notification is made directly.
    bool PostToView(uint32_t message, intptr_t wParam);

    struct TLoadSteps;
    struct TSaveSteps;
    void BindView(TIEView* view);
    void UnbindView();
    // Lets the attached image control go (its notification too).
    void ForgetImage();
    void ImageGone();
    void ViewBitmapChanged(bool destroying);
    void FreeOwnBitmap();
    void PushDPIToView();
    friend class TIOParamsVals;  // pushes DPI changes to the view

    // What a load may change: the picture with its alpha channel, and the
    // parameters with the file's metadata and its page and frame counts.
    // Every load takes it before its reader runs and puts it back when it
    // fails.
    struct THeldState {
        TIEBitmap bitmap;
        TIOParamsVals params;
    };
    void HoldState(THeldState& held);
    void PutBackState(THeldState& held);
    // The metafile's picture into the bitmap at its final size; part is
    // what its records draw into.
    void DrawMetafile(TMetafile& metafile, int32_t width, int32_t height, const TRect& part, bool withAlpha);
    void Refused(const std::exception& error);
    // The load and save skeletons every wrapper shares.
    void RunLoad(const TLoadSteps& steps);
    // SaveToFile's choice of writer by the name's extension.
    void SaveByExtension(const std::string& fileName);
    void RunSave(const TSaveSteps& steps);
    TIEProgressRec MakeProgress();
    // A load whose reader never touched the bitmap (cleared before it ran),
    // or left it empty, made no picture: it fails, whatever the reader
    // said, and the old picture stays.
    void RequireNewPicture(const std::string& formatName);
    // Sets AbortFlag and LastError; a load also sends its finish notification.
    void Fail(const std::string& message, bool notify);
    void FailUnsupportedRead(int32_t fileType);
    void FailUnsupportedWrite(int32_t fileType, bool notify);
    // Serves a built-in file type by its wrapper; false when none exists.
    bool LoadFileByType(const std::string& fileName, int32_t fileType);
    bool LoadStreamByType(TStream& stream, int32_t fileType);
    bool SaveStreamByType(TStream& stream, int32_t fileType);
    void LoadAddedFormat(const TIEFileFormatInfo& info, const std::string* fileName, TStream* stream, bool catchAll);
    void SaveAddedFormat(const TIEFileFormatInfo& info, const std::string* fileName, TStream* stream);
    // One per format and direction; a file name, or else a stream.
    void LoadBMP(const std::string* fileName, TStream* stream);
    void SaveBMP(const std::string* fileName, TStream* stream);
    void LoadGIF(const std::string* fileName, TStream* stream);
    void SaveGIF(const std::string* fileName, TStream* stream);
    void LoadWBMP(const std::string* fileName, TStream* stream);
    void SaveWBMP(const std::string* fileName, TStream* stream);
    void LoadJPEG(const std::string* fileName, TStream* stream);
    void SaveJPEG(const std::string* fileName, TStream* stream);
    void PrepareJPEGMarkers();
    void LoadPNG(const std::string* fileName, TStream* stream);
    void SavePNG(const std::string* fileName, TStream* stream);
    void LoadTIFF(const std::string* fileName, TStream* stream);
    void SaveTIFF(const std::string* fileName, TStream* stream);
    void LoadPCX(const std::string* fileName, TStream* stream);
    void SavePCX(const std::string* fileName, TStream* stream);
    void LoadDCX(const std::string* fileName, TStream* stream);
    void SaveDCX(const std::string* fileName, TStream* stream, bool insert);
    void LoadTGA(const std::string* fileName, TStream* stream);
    void SaveTGA(const std::string* fileName, TStream* stream);
    void LoadRawPixels(const std::string* fileName, TStream* stream);
    void LoadPXM(const std::string* fileName, TStream* stream);
    void SavePXM(const std::string* fileName, TStream* stream);
    void LoadJ2000(int32_t fileType, const std::string* fileName, TStream* stream);
    void SaveJ2000(int32_t fileType, const std::string* fileName, TStream* stream);
    void LoadRAW(const std::string* fileName, TStream* stream);
    void LoadDICOM(const std::string* fileName, TStream* stream);
    void LoadPSD(const std::string* fileName, TStream* stream);
    void SavePSD(const std::string* fileName, TStream* stream);
    void SaveDocument(int32_t fileType, const std::string* fileName, TStream* stream);
    void LoadIcon(int32_t fileType, const std::string* fileName, TStream* stream);
    void SaveLayers(const std::string* fileName, TStream* stream);
    // The format's reader in its parameters-only mode.
    void ReadParamsOnly(TStream& stream, int32_t fileType, TIEProgressRec& progress);
    void RunParamsRead(const std::string* fileName, TStream& stream, int32_t fileType);

    int32_t acquiredPages_ = 0;
    std::unique_ptr<TIEWia> wia_;
    // A GIF file's frames read one after another are each drawn on the one
    // before (the multi-image view's loader reads every frame so).
    std::unique_ptr<TIEGIFComposition> gifComposition_;

    // Video frame state: the open AVI file with its rate (frames a second as
    // rate / scale) and length, and the open media file with the position
    // multiplier and the time of a frame in milliseconds.
    std::unique_ptr<TVideoFile> aviFile_;
    int32_t aviRate_ = 0, aviScale_ = 1, aviLength_ = 0;
    std::unique_ptr<TIEDirectShow> mediaFile_;
    std::string mediaFileName_;
    int64_t mediaFrameCount_ = 0;
    int32_t mediaMultiplier_ = 1;
    double mediaFrameDuration_ = 0;
    // LoadFromFile and LoadFromFileFormat of an AVI file.
    void LoadAVIByName(const std::string& fileName);
};

// Resamples a copy of the bitmap so that its horizontal and vertical DPI
// agree and fixes the parameters to match; nullptr when nothing is to be
// done (the bitmap stays as it is).
std::unique_ptr<TIEBitmap> IEEqualizeDPI(TIEBitmap& bitmap, TIOParamsVals& params, bool filtered);

// The identifier SaveToPascalSource declares for a file: its own name (no
// folder) with every character an identifier cannot hold made "_".
std::string SourceIdentifier(const std::string& fileName);

// ---------------------------------------------------------------- what a header declares

// The storage of the picture a header declares (params: Width, Height,
// BitsPerSample, SamplesPerPixel) as the readers hold it: one bit a pixel,
// a byte (grey, indexed) or three, with an alpha channel of a byte beside;
// one pass of rows fills it. 0 when nothing is declared.
int64_t IEDeclaredPictureBytes(const TIOParamsVals& params);
// Refuses (EWorkBudget) a load whose header declares a picture that budget
// cannot make and fill once, before a row of it is decoded, in the words of
// the refusal the reader would meet midway: a picture too large for the
// file's bytes is said to be, else the budget's own refusal.
void IEJudgeDeclaredPicture(TWorkBudget& budget, const TIOParamsVals& params);

// ---------------------------------------------------------------- image counts

// The frames of a GIF file; 0 for a missing or damaged file.
int32_t IEGetGIFImageCount(const std::u16string& fileName);
// The pages of a TIFF or DCX file and the images of an icon file; a file
// that cannot be opened raises.
int32_t IEGetTIFFImageCount(const std::u16string& fileName);
int32_t IEGetDCXImageCount(const std::u16string& fileName);
int32_t IEGetICOImageCount(const std::u16string& fileName);
// How many images (pages, frames) a file holds: TIFF, GIF, ICO, DCX and
// DICOM files are counted by their readers, other registered formats hold
// one; names of no registered format and AVI files are counted as media
// files (0 when they do not play).
int32_t IEGetFileImageCount(const std::string& fileName);

// ---------------------------------------------------------------- the input/output unit

// Settings the component and the codecs share; IEInitIOUnit sets them.
extern bool IEBufferedStreamsRelative;
extern bool IECMYKProfileEnabled;
extern std::unique_ptr<TIEICC> IECMYKProfile;
// The larger side of a rasterised metafile, in pixels.
extern int32_t IEMetafileMaxSize;
// Trace file of the TWAIN state release; empty means no trace.
extern std::string IETWainLogFile;

// Start-up: the codec hooks, the format registry and the settings above.
// Every component runs it once per process before its first use; the
// shutdown runs at exit.
void IEInitIOUnit();
void IEFreeIOUnit();

// The open-picture dialog lives above this library: its unit registers how
// ExecuteOpenDialog runs it (the settings in, the chosen file and frame out).
struct TIEOpenDialogRequest {
    std::u16string InitialDir, InitialFileName, ExtraFilter, Title;
    bool AlwaysAnimate = false;
    int32_t FilterIndex = 0;
    bool AutoAdjustDPI = false, FilteredAdjustDPI = false;
    TMsgLanguage MsgLanguage = msSystem;
    // The answer.
    std::u16string FileName;
    int32_t ChosenFrameIndex = 0;
};
using TIEOpenDialogRunner = std::function<bool(TVidurErIO& io, TIEOpenDialogRequest& request)>;
void IESetOpenDialogRunner(TIEOpenDialogRunner runner);

// The parameters form lives above this library too: its unit registers how
// DoPreviews runs it on the component's bitmap and parameters.
using TIEPreviewsRunner = std::function<bool(TVidurErIO& io, uint16_t pages)>;
void IESetPreviewsRunner(TIEPreviewsRunner runner);
// So does the settings dialog of a scanner: with TWainParams.VisibleDialog
// an acquisition shows it before the transfer (false: the user cancelled).
// Without one registered, acquisitions go straight to the transfer.
using TIEAcquireDialogRunner = std::function<bool(TIETWainParams& settings)>;
void IESetAcquireDialogRunner(TIEAcquireDialogRunner runner);
// The registered dialog (empty when none is).
const TIEAcquireDialogRunner& IEAcquireDialogRunner();
// Shows the registered dialog when the settings ask for it; false when the
// user cancelled or the source could not be opened (error says which).
bool IERunAcquireDialog(TIETWainParams& settings, std::string& error);
