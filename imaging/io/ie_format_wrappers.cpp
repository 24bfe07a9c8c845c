// The per-format load and save wrappers of TVidurErIO: one skeleton for
// loading and one for saving, and what each format does differently.
#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <utility>

#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_view.h"
#include "imaging/io/ie_bmp.h"
#include "imaging/io/ie_dicom.h"
#include "imaging/io/ie_exif.h"
#include "imaging/io/ie_format_filter.h"
#include "imaging/io/ie_gif.h"
#include "imaging/io/ie_ico.h"
#include "imaging/io/ie_ico_write.h"
#include "imaging/io/ie_jpeg.h"
#include "imaging/io/ie_jpeg2000.h"
#include "imaging/io/ie_pcx.h"
#include "imaging/io/ie_pdf.h"
#include "imaging/io/ie_png.h"
#include "imaging/io/ie_postscript.h"
#include "imaging/io/ie_psd.h"
#include "imaging/io/ie_pxm.h"
#include "imaging/io/ie_raw.h"
#include "imaging/io/ie_raw_pixels.h"
#include "imaging/io/ie_tga.h"
#include "imaging/io/ie_tiff.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/ie_wbmp.h"
#include "imaging/io/ie_writer_form.h"
#include "platform/codepage.h"
#include "platform/end_watch_stream.h"
#include "platform/work_budget.h"

// Runs the loads and saves of the picture formats through two shared routines, RunLoad and
// RunSave. A public method first offers its call to RunQueued and, if that answers false, calls a
// private wrapper, which fills a TLoadSteps or TSaveSteps with a type number, a file name or a
// stream, and a callback that calls the codec. The shared routine then does the work around the
// callback: abort flag, error text, budget, DPI, and the putting back of the old picture. The
// callbacks work on the component's own bitmap_, ImageParams and lastError_, so their order within
// the shared routine matters. After a run AbortFlag tells failure; a text in lastError_ without
// the flag is only a remark.
struct TVidurErIO::TLoadSteps {
    int32_t fileType = 0;
    const std::string* fileName = nullptr;  // the file form; null for a stream
    TStream* stream = nullptr;
    // Called once, synchronously, from inside RunLoad's try block, so captures of locals by
    // reference or pointer stay valid. A reader reports trouble by aborting the progress, by
    // leaving a text in lastError_, or by throwing; RunLoad handles each of the three.
    std::function<void(TStream&, TIEProgressRec&)> read;
    // Runs after the view got the DPI, before the refresh.
    std::function<void()> afterDPI;
    // Formats without a resolution: no default DPI, no adjustment, and the
    // view is not told.
    bool noDPI = false;
    // How a reader shows that the data ended before the picture: codecs
    // keep the rows of a cut file without a word, the component says it.
    enum TEnd { kAnyShortRead, kEmptyRead } end = kAnyShortRead;
    // True when the reader made its picture somewhere else than in the
    // bitmap (a document's layers for the view).
    std::function<bool()> pictureElsewhere;
    // The reader fills the bitmap the caller sized (raw pixels): rows that
    // arrived stay even when the data ends early.
    bool fillsHeldBitmap = false;
};

// The description of one save, filled by a wrapper and read by RunSave. Exactly one of fileName
// and stream is set by the wrappers here; RunSave takes a null fileName to mean that stream is
// there to be written to.
struct TVidurErIO::TSaveSteps {
    int32_t fileType = 0;
    const std::string* fileName = nullptr;
    TStream* stream = nullptr;
    // Converts anything but ie24RGB and ie1g to ie24RGB first.
    bool to24Bit = false;
    // ... but leaves 16-bit pictures (ie16g, ieRGB48) as they are.
    bool keepWide = false;
    // ... and ieCMYK, whose inks a CMYK file takes as they are.
    bool keepCMYK = false;
    // The stream header's magic when the format writes one (StreamHeaders).
    const char* headerMagic = nullptr;
    // Called after the refusal check and the pixel format conversion, so it sees the bitmap in the
    // form it will be written. For a file save the target is a memory buffer that starts empty,
    // for a stream save the caller's own stream at its current position.
    std::function<void(TStream&, TIEProgressRec&)> write;
};

namespace {

// An unregistered type number yields the word "image", so the messages built around it still read
// as sentences: "The image data is damaged or incomplete".
std::string FullName(int32_t fileType) {
    const TIEFileFormatInfo* info = IEFileFormatGetInfo(fileType);
    return info ? info->FullName : "image";
}

// A reader's reason in the component's words: a file whose form is not
// read here is not called damaged.
std::string ReadFailure(int32_t fileType, const std::string& why) {
    // The wording depends on the text itself: a reason must contain the exact words "not
    // supported" to be reported as an unread form. LoadJPEG phrases its two reasons with these
    // words for that purpose, so changing them there changes the message here.
    if (why.find("not supported") != std::string::npos) return "The " + FullName(fileType) + " file cannot be read: " + why;
    return "The " + FullName(fileType) + " data is damaged or incomplete: " + why;
}

// A message for the caller's exception, kept in LastError as well.
std::string MessageOf(const std::exception& error) {
    // The text of a bad_alloc is left to the standard library's implementation, so it is replaced
    // by a fixed one.
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "Not enough memory";
    return error.what();
}

// A writer's failure in the component's words.
std::string WriteFailure(const std::string* fileName, int32_t fileType, const std::exception& error) {
    // RunSave uses this for failures it reports without throwing. The running out of memory gets
    // its own sentence, naming the file when there is one; an exception with an empty text falls
    // back to a general sentence, so that lastError_ is never empty after a failure.
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return fileName ? "Not enough memory to save \"" + *fileName + "\"" : "Not enough memory to save the image";
    const std::string why = error.what();
    return why.empty() ? "The image could not be written as " + FullName(fileType) : why;
}

// A reader's transparency mask into the bitmap's alpha channel; a mask of
// another size, or one fully opaque, leaves the bitmap opaque.
void MaskToAlpha(const std::unique_ptr<TIEMask>& mask, TIEBitmap& bitmap) {
    // The size test is what makes the row copy below valid: each row copies as many bytes as the
    // alpha is wide, one byte a pixel, from the mask's row. Leaving early for a missing or full
    // mask also means that the alpha channel is not asked for at all.
    if (!mask || mask->Full() || mask->Width() != bitmap.GetWidth() || mask->Height() != bitmap.GetHeight()) return;
    TIEBitmap& alpha = *bitmap.GetAlphaChannel();
    for (int32_t y = 0; y < alpha.GetHeight(); ++y)
        std::memcpy(alpha.GetScanline(y), mask->GetScanline(y), static_cast<size_t>(alpha.GetWidth()));
    // Marks the transparency on the bitmap, not on its alpha channel. WithAlphaMask reads the same
    // mark when the picture is saved again, so without this line a loaded transparency would not
    // clear the mask's full flag there.
    bitmap.SetFullOpacity(false);
}

// Calls a writer with the bitmap's alpha channel as a mask, or with none.
// The bitmap knows whether its alpha holds transparency (a loaded picture
// marks it; its alpha channel's own mark stays as made).
void WithAlphaMask(TIEBitmap& bitmap, const std::function<void(TIEMask*)>& write) {
    if (!bitmap.GetHasAlphaChannel()) {
        write(nullptr);
        return;
    }
    // The mask is a copy that lives only for the call, so a writer must not keep the pointer. The
    // bitmap's mark can only take the full flag away: a bitmap marked opaque leaves whatever
    // IECopyBitmapToMask decided.
    TIEMask mask;
    IECopyBitmapToMask(*bitmap.GetAlphaChannel(), mask);
    if (!bitmap.FullOpacity()) mask.SetFull(false);
    write(&mask);
}

// The bytes a load is given: the rest of its stream.
int64_t StreamBytesLeft(TStream& stream) {
    // A stream that throws when asked for its size or position gives -1, which stands for an
    // unknown length and can't be confused with 0, a stream already at its end.
    try {
        return stream.GetSize() - stream.GetPosition();
    } catch (const Exception&) {
        return -1;
    }
}

}  // namespace

// Estimates the memory of the decoded picture from the header's values alone, before any pixel is
// read. It counts the 8-bit form: samples of 16 bits count as one byte each, so a native 16-bit
// load takes more than this says. Without a positive width and height the answer is 0.
int64_t IEDeclaredPictureBytes(const TIOParamsVals& params) {
    if (params.Width <= 0 || params.Height <= 0) return 0;
    const int32_t samples = std::max(params.SamplesPerPixel, 1);
    const int32_t bits = params.BitsPerSample * samples;
    // Chooses among the three pixel sizes counted here. One sample of 1 bit gives 1; one or two
    // samples of up to 16 bits give 8; everything else gives 24, so three samples of 8 bits and a
    // single sample of 32 bits are both counted as 24.
    const int32_t pixelBits = bits <= 1 ? 1 : samples <= 2 && params.BitsPerSample <= 16 ? 8 : 24;
    // The row length is widened before the multiplication: rows of 150,000 bytes times 50,000 rows
    // make 7,500,000,000, which a 32-bit product could not hold.
    int64_t picture = int64_t{IEBitmapRowLen(params.Width, pixelBits, 32)} * params.Height;
    // An even sample count of 2 or 4 is taken as grey or colour with an alpha channel, which costs
    // one byte a pixel more. A picture of 100 by 50 with four samples is counted as 24-bit rows
    // plus 5,000 bytes.
    if (samples == 2 || samples == 4) picture += int64_t{params.Width} * params.Height;
    return picture;
}

// Does nothing further when the budget affords the declared size. Otherwise JudgePicture gets both
// the bytes and the pixel count, and Refuse is reached only if JudgePicture returns, so the more
// telling refusal comes first.
void IEJudgeDeclaredPicture(TWorkBudget& budget, const TIOParamsVals& params) {
    const int64_t picture = IEDeclaredPictureBytes(params);
    if (budget.AffordsDeclared(picture, picture)) return;
    // The reader judges the picture first (one too large for the file is
    // said to be), then runs out of the room it was granted.
    budget.JudgePicture(picture, int64_t{params.Width} * params.Height);
    budget.Refuse();
}

// The skeleton of each load. It ends in one of two ways: a normal return, where AbortFlag and
// lastError_ say whether the picture arrived, or an exception, which is recorded in the same two
// fields and then thrown on to the caller. A caller that only catches exceptions therefore misses
// aborted loads.
void TVidurErIO::RunLoad(const TLoadSteps& steps) {
    lastError_.clear();
    cancelled_ = false;
    // A file load counts as failed until the file is open.
    AbortFlag = steps.fileName != nullptr;
    // Without a usable bitmap nothing is read. For a file the flag set above stays true, so the
    // caller sees a failed load; DoFinishWork is still called, as it is before the other returns.
    if (!MakeConsistentBitmap({})) {
        DoFinishWork();
        return;
    }
    // A failed load leaves the picture the component held as it was, with
    // its parameters, whatever the reader made of them before it gave up.
    // Without a picture before, what the reader made stays (the rows a cut
    // file gave), and so it does where the reader fills the caller's bitmap
    // (raw pixels).
    THeldState held;
    if (!steps.fillsHeldBitmap) HoldState(held);
    // Restores the old picture after a failure and tells whether it did. It depends on AbortFlag,
    // so the flag must be set before it is called. False means one of three things: the load
    // succeeded, the caller's bitmap is being filled, or there was no earlier picture to restore.
    auto putBack = [&] {
        if (!AbortFlag || steps.fillsHeldBitmap || held.bitmap.IsEmpty()) return false;
        PutBackState(held);
        return true;
    };
    // Must follow HoldState: the held state is meant to carry the old picture's parameters, and
    // after the reset they are gone from ImageParams.
    ImageParams.ResetInfo();
    try {
        // Declared ahead of the budget and the watching stream so that it is destroyed after them:
        // the watch refers to this file for as long as it exists.
        std::unique_ptr<TFileStream> file;
        TStream* stream = steps.stream;
        if (steps.fileName) {
            file = std::make_unique<TFileStream>(*steps.fileName, TFileMode::OpenRead);
            stream = file.get();
            AbortFlag = false;
        }
        TIEProgressRec progress = MakeProgress();
        bitmap_->RemoveAlphaChannel(false, clWhite);
        // What the reader makes of the bytes is charged to them.
        TWorkBudgetScope budget(steps.fileName ? *steps.fileName : std::string(), StreamBytesLeft(*stream),
                                LoadPurpose);
        // The reader gets this wrapper instead of the stream itself. Once the reader has returned,
        // the wrapper can still be asked whether a read came back short or empty, which a decoder
        // may have passed over.
        TEndWatchStream watch(*stream);
        bitmap_->ClearTouched();
        {
            // A toolkit bitmap (a view's) holds 8 bits a sample: a native
            // load is read beside it and goes there as the picture at 8
            // bits, where the reader's deeper picture was refused.
            struct TReadBeside {
                TIEBitmap* bitmap;
                ~TReadBeside() {
                    // A move refused here (the load's budget spent) leaves
                    // the picture in memory, where it is whole.
                    try {
                        // Runs in a destructor, on a normal end and on an exception alike. Nothing
                        // may escape from it: an exception leaving a destructor ends the program,
                        // hence the catch around this one call.
                        if (bitmap) bitmap->SetLocation(ieTBitmap);
                    } catch (const std::exception&) {
                    }
                }
            } beside{ImageParams.NativePixelFormat && bitmap_->GetLocation() == ieTBitmap ? bitmap_ : nullptr};
            if (beside.bitmap) bitmap_->SetLocation(ieMemory);
            // The picture the header declared is judged when the reader
            // first asks for it, before a row is decoded: a file its budget
            // cannot fill was otherwise refused once most of it was. Only
            // the declared picture (a reduced read, a thumbnail, is not)
            // and only the load's first (what came before has been paid).
            bool asked = false;
            // Takes the hook off the bitmap however the reader ends; the hook refers to locals
            // that are about to go. Being declared after beside, it is destroyed first, so the
            // allocation made by the move back to ieTBitmap is no longer judged as the declared
            // picture.
            struct TJudgeDeclared {
                TIEBitmap& bitmap;
                ~TJudgeDeclared() { bitmap.BeforeAllocate = nullptr; }
            } judge{*bitmap_};
            bitmap_->BeforeAllocate = [this, &budget, &asked](int32_t width, int32_t height) {
                // The first allocation uses up the one judgement, whatever its size. A reader that
                // first makes a small bitmap and then the whole picture is not judged here for the
                // second.
                if (std::exchange(asked, true)) return;
                TWorkBudget& current = budget.Budget();
                // The comparison works only if the reader has put the declared width and height
                // into ImageParams before it sizes the bitmap. The third condition leaves out a
                // budget whose picture grant has already moved from its floor.
                if (width == ImageParams.Width && height == ImageParams.Height &&
                    current.PictureGrantLeft() == TWorkBudget::kPictureFloor)
                    IEJudgeDeclaredPicture(current, ImageParams);
            };
            steps.read(watch, progress);
        }
        // An abort the reader made itself is left alone, along with its message. Otherwise the
        // chosen kind of end decides: for kAnyShortRead one read that got less than it asked for
        // is enough, for kEmptyRead only the stricter sign counts. The message replaces a remark
        // the reader may have left.
        if (!AbortFlag && (steps.end == TLoadSteps::kEmptyRead ? watch.EmptyRead() : watch.ShortRead())) {
            AbortFlag = true;
            lastError_ = "The " + FullName(steps.fileType) + " data ends before the picture does";
        }
        // Without a pictureElsewhere callback the check is made on each load that gets this far. A
        // PSD load that filled its layer list skips it, since its picture may not be in the
        // bitmap. It stands before putBack because it concerns what the reader made, not the
        // restored picture.
        if (!steps.pictureElsewhere || !steps.pictureElsewhere()) RequireNewPicture(FullName(steps.fileType));
        // This block also runs for an aborted load when there was no earlier picture: the rows
        // that arrived stay, and so they get a DPI, a name and a type. Code added here cannot take
        // success for granted and must look at AbortFlag if it matters.
        if (!putBack()) {
            // Files without a resolution get the library's default.
            if (!steps.noDPI) {
                // Values of 0 and 1 count as no resolution. Each axis is judged by itself, so a
                // file giving 300 across and 0 down keeps the 300 and gets the default for the
                // other.
                if (ImageParams.DpiX < 2) ImageParams.SetDpiX(IELibraryDefaultDPI[0]);
                if (ImageParams.DpiY < 2) ImageParams.SetDpiY(IELibraryDefaultDPI[1]);
                // Comes before PushDPIToView, so that the view is told the adjusted values rather
                // than those of the file.
                if (AutoAdjustDPI) AdjustDPI();
            }
            // A stream load empties the name, so the name of a file loaded earlier is not left
            // standing beside a picture that did not come from it.
            ImageParams.FileName = steps.fileName ? Utf8ToWide(*steps.fileName) : std::u16string();
            ImageParams.FileType = steps.fileType;
            ImageParams.LoadedBitsPerSample = ImageParams.BitsPerSample;
            ImageParams.LoadedSamplesPerPixel = ImageParams.SamplesPerPixel;
            if (!steps.noDPI) PushDPIToView();
            if (steps.afterDPI) steps.afterDPI();
        }
        // Runs after a restoring too, as the reader may have changed the bitmap in between.
        Update();
    } catch (const std::exception& error) {
        // The order counts: putBack restores nothing while the flag is false, and a reader can
        // throw with the flag still cleared. The text is taken from the exception first, and the
        // exception itself goes on to the caller unchanged.
        AbortFlag = true;
        lastError_ = MessageOf(error);
        putBack();
        DoFinishWork();
        throw;
    }
    // The last resort for a reader that aborted without giving a reason. cancelled_ was cleared at
    // the start, so it tells a cancelling during this load from damaged data.
    if (AbortFlag && lastError_.empty())
        lastError_ = cancelled_ ? "Cancelled" : "The " + FullName(steps.fileType) + " data is damaged or incomplete";
    DoFinishWork();
}

// The skeleton of each save. Unlike RunLoad it throws on only stream errors from its try block; a
// writer's other exceptions end as AbortFlag and lastError_ and the call returns normally, so a
// caller has to look at the flag after a save.
void TVidurErIO::RunSave(const TSaveSteps& steps) {
    lastError_.clear();
    cancelled_ = false;
    AbortFlag = steps.fileName != nullptr;
    if (!MakeConsistentBitmap({})) {
        DoFinishWork();
        return;
    }
    // Precedes the refusal check because that check judges the bitmap together with these
    // parameters, and so must see them already fitted to the picture.
    IEFitWriterParams(ImageParams, *bitmap_);
    // A picture the format cannot hold is refused before it is converted or
    // anything is written.
    const std::string refusal = IEWriteRefusal(steps.fileType, *bitmap_, ImageParams);
    if (!refusal.empty()) {
        Fail(refusal, true);
        return;
    }
    // The conversion is made in bitmap_ itself, not in a copy, so the component holds the
    // converted picture after the save. An ieRGB48 picture, for example, becomes ie24RGB for
    // Targa, which sets only to24Bit, but stays as it is for JPEG 2000, which sets keepWide as
    // well.
    if (steps.to24Bit) {
        const TIEPixelFormat format = bitmap_->GetPixelFormat();
        if (format != ie24RGB && format != ie1g && !(steps.keepWide && (format == ie16g || format == ieRGB48)) &&
            !(steps.keepCMYK && format == ieCMYK))
            bitmap_->ConvertToPixelFormat(ie24RGB);
    }
    try {
        // A file is encoded in memory and then put in place whole, so a
        // failed save never leaves a broken file or loses the old one.
        TMemoryStream encoded;
        TStream& target = steps.fileName ? static_cast<TStream&>(encoded) : *steps.stream;
        // Up to here a file save counts as failed, so leaving early needs no extra marking. From
        // here on the flag belongs to the writer.
        AbortFlag = false;
        TIEProgressRec progress = MakeProgress();
        // A value of -1 means that no header was begun. A file never gets one, even for a format
        // with a magic; a stream gets one only while StreamHeaders is on. The header is completed
        // after the writer has run, at the position remembered here.
        int64_t header = -1;
        if (!steps.fileName && steps.headerMagic && StreamHeaders) header = IEBeginStreamHeader(target);
        steps.write(target, progress);
        if (header >= 0) IEEndStreamHeader(target, header, steps.headerMagic);
        if (steps.fileName) {
            // An aborted writer has filled only the memory buffer, which is dropped, so the file
            // on disk stays as it was.
            if (!AbortFlag) WriteFileBytes(*steps.fileName, encoded.Memory(), encoded.Bytes().size());
            ImageParams.FileName = Utf8ToWide(*steps.fileName);
            ImageParams.FileType = steps.fileType;
        }
    } catch (const EStreamError& error) {
        // The file or the caller's stream failed: passed on, as a load does.
        AbortFlag = true;
        lastError_ = MessageOf(error);
        DoFinishWork();
        throw;
    } catch (const std::exception& error) {
        // A writer that refuses the picture or runs out of memory reports it
        // as every codec does, through the flag: the wrappers and SaveToFile
        // answer alike.
        AbortFlag = true;
        lastError_ = WriteFailure(steps.fileName, steps.fileType, error);
    }
    if (AbortFlag && lastError_.empty())
        lastError_ = cancelled_ ? "Cancelled" : "The image could not be written as " + FullName(steps.fileType);
    // A saved file that holds less of the parameters than they say names
    // what it holds beside what its writer said.
    if (!AbortFlag) {
        const std::string note = IEWriteResolutionNote(steps.fileType, ImageParams);
        if (!note.empty()) lastError_ = lastError_.empty() ? note : lastError_ + "; " + note;
    }
    DoFinishWork();
}

// ---------------------------------------------------------------- BMP

void TVidurErIO::LoadBMP(const std::string* fileName, TStream* stream) {
    TLoadSteps steps;
    steps.fileType = 5;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.read = [this](TStream& source, TIEProgressRec& progress) {
        std::string failure;
        IEReadBMPStream(source, *bitmap_, 0, ImageParams, progress, false, false, !ImageParams.BmpAlphaChannel, &failure);
        // The text alone does not mark the load as failed, because it does not touch AbortFlag. It
        // serves as the reason when the reader has also aborted, and as a remark when it has not.
        if (!failure.empty()) lastError_ = ReadFailure(5, failure);
    };
    RunLoad(steps);
}

void TVidurErIO::SaveBMP(const std::string* fileName, TStream* stream) {
    TSaveSteps steps;
    steps.fileType = 5;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.write = [this](TStream& target, TIEProgressRec& progress) {
        // The writer gets lastError_ directly, so it can leave a remark on a save that succeeds;
        // RunSave appends its resolution note to it instead of replacing it.
        IEWriteBMPStream(target, *bitmap_, ImageParams, progress, ImageParams.BmpAlphaChannel, &lastError_);
    };
    RunSave(steps);
}

// The form of the public load and save methods: RunQueued gets the method's own address and
// argument and answers true when nothing is left to do here. Only on false is the work done in
// this call. A new method must pass its own address, or the wrong operation would be queued.
void TVidurErIO::LoadFromFileBMP(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFileBMP, fileName)) LoadBMP(&fileName, nullptr);
}
void TVidurErIO::LoadFromStreamBMP(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamBMP, stream)) LoadBMP(nullptr, &stream);
}
void TVidurErIO::SaveToFileBMP(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::SaveToFileBMP, fileName)) SaveBMP(&fileName, nullptr);
}
void TVidurErIO::SaveToStreamBMP(TStream& stream) {
    if (!RunQueued(&TVidurErIO::SaveToStreamBMP, stream)) SaveBMP(nullptr, &stream);
}

// ---------------------------------------------------------------- GIF

void TVidurErIO::LoadGIF(const std::string* fileName, TStream* stream) {
    TLoadSteps steps;
    steps.fileType = 2;
    steps.fileName = fileName;
    steps.stream = stream;
    // A file is known again by its name, size and time; a stream is not.
    if (fileName) {
        // The error_code forms do not throw: a file that cannot be examined gives a size and a
        // time that merely mark the error. The key is then built all the same, and the failure
        // appears where RunLoad opens the file.
        std::error_code error;
        const auto size = std::filesystem::file_size(*fileName, error);
        const auto time = std::filesystem::last_write_time(*fileName, error).time_since_epoch().count();
        if (!gifComposition_) gifComposition_ = std::make_unique<TIEGIFComposition>();
        // The line breaks keep the parts of the key apart. Without them a name ending in 1 with
        // size 20 and the same name without the 1 with size 120 would give the same text.
        gifComposition_->Follow(*fileName + '\n' + std::to_string(size) + '\n' + std::to_string(time));
    }
    steps.read = [this, fileName](TStream& source, TIEProgressRec& progress) {
        // A stream passes null in place of the composition, so the one kept for files is neither
        // used nor changed by a stream load. It belongs to the component and stays from one file
        // load to the next.
        IEReadGIFComposedStream(source, *bitmap_, ImageParams, progress, false,
                                fileName ? gifComposition_.get() : nullptr);
    };
    // The reader walks every block itself and says when one is damaged.
    steps.end = TLoadSteps::kEmptyRead;
    RunLoad(steps);
}

void TVidurErIO::SaveGIF(const std::string* fileName, TStream* stream) {
    TSaveSteps steps;
    steps.fileType = 2;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.write = [this](TStream& target, TIEProgressRec& progress) {
        IEWriteGIFStream(target, *bitmap_, ImageParams, progress);
    };
    RunSave(steps);
}

void TVidurErIO::LoadFromFileGIF(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFileGIF, fileName)) LoadGIF(&fileName, nullptr);
}
void TVidurErIO::LoadFromStreamGIF(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamGIF, stream)) LoadGIF(nullptr, &stream);
}
void TVidurErIO::SaveToFileGIF(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::SaveToFileGIF, fileName)) SaveGIF(&fileName, nullptr);
}
void TVidurErIO::SaveToStreamGIF(TStream& stream) {
    if (!RunQueued(&TVidurErIO::SaveToStreamGIF, stream)) SaveGIF(nullptr, &stream);
}

// ---------------------------------------------------------------- WBMP

void TVidurErIO::LoadWBMP(const std::string* fileName, TStream* stream) {
    TLoadSteps steps;
    steps.fileType = 16;
    steps.fileName = fileName;
    steps.stream = stream;
    // The end setting is left at kAnyShortRead, which suits a reader that asks for no more than
    // the picture needs. A reader that reads ahead would be reported as cut under this setting and
    // has to choose kEmptyRead.
    steps.read = [this](TStream& source, TIEProgressRec& progress) {
        IEReadWBMPStream(source, *bitmap_, ImageParams, false, progress);
    };
    RunLoad(steps);
}

void TVidurErIO::SaveWBMP(const std::string* fileName, TStream* stream) {
    TSaveSteps steps;
    steps.fileType = 16;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.write = [this](TStream& target, TIEProgressRec& progress) { IEWriteWBMPStream(target, *bitmap_, progress); };
    RunSave(steps);
}

void TVidurErIO::LoadFromFileWBMP(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFileWBMP, fileName)) LoadWBMP(&fileName, nullptr);
}
void TVidurErIO::LoadFromStreamWBMP(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamWBMP, stream)) LoadWBMP(nullptr, &stream);
}
void TVidurErIO::SaveToFileWBMP(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::SaveToFileWBMP, fileName)) SaveWBMP(&fileName, nullptr);
}
void TVidurErIO::SaveToStreamWBMP(TStream& stream) {
    if (!RunQueued(&TVidurErIO::SaveToStreamWBMP, stream)) SaveWBMP(nullptr, &stream);
}

// ---------------------------------------------------------------- JPEG

namespace {

// Keeps the decoder's long argument list in one place, so that an image behind a stream header and
// a plain one are decoded with the same settings.
void ReadJPEG(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
    IEReadJPEGStream(stream, nullptr, bitmap, params.NativePixelFormat, -1, true, true, false, true, false, false,
                     progress, params);
}

// Joins four bytes, highest first: 00 48 00 00 gives 0x00480000, which is 72 in 16.16 fixed point.
// Each shifted byte is widened to unsigned first, so a high top byte doesn't run into the sign of
// an int. The caller makes sure that four bytes are there.
uint32_t GetBE32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The reverse of GetBE32: the shifts go 24, 16, 8, 0, so 0x012C0000 is stored as 01 2C 00 00.
void PutBE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

void TVidurErIO::LoadJPEG(const std::string* fileName, TStream* stream) {
    TLoadSteps steps;
    steps.fileType = 3;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.end = TLoadSteps::kEmptyRead;  // the decoder reads ahead in blocks
    // Only the stream form looks for a header, and it does so whatever StreamHeaders says, so
    // streams written with the header and without it can both be read.
    steps.read = [this, header = stream != nullptr](TStream& source, TIEProgressRec& progress) {
        // Looking for a header moves the position, so the start is remembered and restored below
        // when none is found; otherwise the decoder would begin in the middle of the image.
        const int64_t start = source.GetPosition();
        TIEStreamHeader found;
        if (header && IEReadStreamHeader(source, found) && std::memcmp(found.Magic, "JFIF", 4) == 0) {
            // The image lies within the header's length; the next one
            // follows it.
            const int64_t length = std::clamp<int64_t>(static_cast<uint32_t>(found.Length), 0, source.Remaining());
            const int64_t body = source.GetPosition();
            std::vector<uint8_t> bytes(static_cast<size_t>(length));
            source.ReadBuffer(bytes.data(), length);
            // The decoder works on a copy that ends where the image ends, so its reading ahead
            // cannot reach the image that follows in the caller's stream.
            TMemoryStream image(std::move(bytes));
            // A second watch is needed: the outer one sees just the single read of the whole
            // block, which succeeds. An image that stops before its picture is complete shows only
            // as an empty read on this inner stream, and is turned into an abort by hand.
            TEndWatchStream watch(image);
            ReadJPEG(watch, *bitmap_, ImageParams, progress);
            if (watch.EmptyRead()) progress.Abort();
            // Leaves the stream directly behind this image, so that the next load from it starts
            // at the following header.
            source.SetPosition(body + length);
            return;
        }
        source.SetPosition(start);
        ReadJPEG(source, *bitmap_, ImageParams, progress);
        if (!progress.Aborting()) return;
        // Reached only after an abort of an image without a header. The decoder's message is
        // compared by its beginning, since rfind from position 0 can match only there. The two
        // unsupported forms get a clearer reason; with any other message lastError_ is left for
        // RunLoad to fill.
        const std::string text = IEJpegMessageText(ImageParams.JpegLastMessageCode);
        if (text.rfind("Unsupported JPEG data precision", 0) == 0)
            lastError_ = ReadFailure(3, "samples of other than 8 bits are not supported");
        else if (text.rfind("Unsupported JPEG process", 0) == 0)
            lastError_ = ReadFailure(3, "the coding process of the file is not supported");
    };
    RunLoad(steps);
}

namespace {
// A JPEG marker's length field has 16 bits and counts its own two bytes: 65,535 less 2 leaves
// 65,533 for the content.
constexpr size_t kMaxMarkerPayload = 65533;
}  // namespace

// Brings the marker list in line with the parameters just before a JPEG is written. It works on
// ImageParams itself, so the changed list stays after the save. Old EXIF and XMP blocks are taken
// out before new ones are added, which keeps repeated saves from piling up copies.
void TVidurErIO::PrepareJPEGMarkers() {
    TIEMarkerList& markers = ImageParams.JpegMarkerList;
    // The resolution resource of a Photoshop block, when there is one, takes
    // the image's DPI (16.16 fixed point, units in inches).
    const int32_t app13 = markers.IndexOf(0xED);
    if (app13 >= 0) {
        std::vector<uint8_t> data = markers.GetMarkerBytes(app13);
        // The signature 8BIM followed by the resource number 0x03ED. The search goes over the raw
        // bytes of the block, so the position found has to be followed by the length tests below
        // before anything is read or written.
        static const uint8_t kResolution[6] = {'8', 'B', 'I', 'M', 0x03, 0xED};
        auto found = std::search(data.begin(), data.end(), std::begin(kResolution), std::end(kResolution));
        if (found != data.end()) {
            size_t at = static_cast<size_t>(found - data.begin()) + 6;
            if (at + 2 <= data.size()) {
                // Two bytes are taken as the length of the name. For an empty name, stored as 00
                // 00, this is 0. With the resource found at offset 0, the name field is at 6, the
                // size at 8 and the data at 12, so the block must have at least 28 bytes.
                const size_t nameLength = size_t{data[at]} << 8 | data[at + 1];
                at += 2 + nameLength;
                if (at + 4 <= data.size()) {
                    const uint32_t size = GetBE32(&data[at]);
                    at += 4;
                    // Both tests are needed: the first checks what the resource says of itself,
                    // the second that the 16 bytes are really there, as a cut block may promise
                    // more than it holds.
                    if (size >= 16 && at + 16 <= data.size()) {
                        const TIEWrittenDpi dpi = IEWrittenDpi(ImageParams.DpiX, ImageParams.DpiY, kIEDpiIn16Bits);
                        // The whole number goes into the upper 16 bits: 300 becomes 0x012C0000,
                        // with a fraction of 0. The data holds the horizontal value at 0, two
                        // 16-bit units at 4 and 6, the vertical value at 8, and two more units at
                        // 12 and 14.
                        PutBE32(&data[at], static_cast<uint32_t>(dpi.x) << 16);
                        data[at + 4] = 0, data[at + 5] = 1, data[at + 6] = 0, data[at + 7] = 1;
                        PutBE32(&data[at + 8], static_cast<uint32_t>(dpi.y) << 16);
                        data[at + 12] = 0, data[at + 13] = 1, data[at + 14] = 0, data[at + 15] = 1;
                        // The bytes were changed in a copy, so they have to be set back into the
                        // list. The size is the same as before, and the other resources of the
                        // block are kept.
                        markers.SetMarker(app13, 0xED, static_cast<int32_t>(data.size()), data.data());
                    }
                }
            }
        }
    }
    TIEIPTCInfoList& iptc = ImageParams.IPTCList;
    // The block is rebuilt in two cases only: the entries were changed, or there are entries but
    // no markers at all, as with a picture that did not come with a marker list. Otherwise the
    // marker that was loaded is written as it is, with whatever else it contains.
    if (iptc.UserChanged() || (iptc.GetCount() > 0 && markers.GetCount() == 0)) {
        const std::vector<uint8_t> block = iptc.SaveToBuffer(true);
        const int32_t first = markers.IndexOf(0xED);
        // Entries that were all removed take the marker with them. Else the first 0xED marker is
        // replaced if there is one, and a new one is added only if not, so this step does not
        // create a second.
        if (block.empty()) {
            if (first >= 0) markers.DeleteMarker(first);
        } else if (first >= 0) {
            markers.SetMarker(first, 0xED, static_cast<int32_t>(block.size()), block.data());
        } else {
            markers.AddMarker(0xED, block.data(), static_cast<int32_t>(block.size()));
        }
    }
    // The EXIF and XMP blocks are made afresh from the parameters.
    if (ImageParams.ExifHasData) {
        // Goes from the end to the start because a deletion moves the later markers down by one;
        // going forward, the marker after a deleted one would be skipped. EXIF and XMP share the
        // type 0xE1, so the content has to be tested too, or the one would delete the other.
        for (int32_t i = markers.GetCount() - 1; i >= 0; --i)
            if (markers.GetMarkerType(i) == 0xE1 && IEIsEXIFBlock(markers.GetMarkerData(i), markers.GetMarkerLength(i)))
                markers.DeleteMarker(i);
        std::vector<uint8_t> block = IESaveEXIFToBlock(ImageParams);
        // A marker holds at most 65,533 bytes: a thumbnail that does not fit
        // is left out rather than cutting the block.
        if (block.size() > kMaxMarkerPayload && ImageParams.ExifThumbnail()) {
            // The thumbnail is put aside, emptied while the block is made a second time, and then
            // given back, so the caller's parameters still have it after the save. Only the
            // written file goes without it.
            TIEBitmap thumbnail;
            thumbnail.Assign(*ImageParams.ExifThumbnail());
            ImageParams.ExifThumbnail()->FreeImage(true);
            block = IESaveEXIFToBlock(ImageParams);
            ImageParams.ExifThumbnail()->Assign(thumbnail);
        }
        // A block that is too long even without the thumbnail is not added, since its length could
        // not be expressed in the marker. The XMP block below is held to the same limit.
        if (block.size() <= kMaxMarkerPayload) markers.AddMarker(0xE1, block.data(), static_cast<int32_t>(block.size()));
    }
    if (!ImageParams.XmpInfo.empty()) {
        // The same backward pass as for EXIF, with the test for an XMP packet instead. When
        // XmpInfo is empty none of this runs, and a packet in the loaded markers is written again
        // unchanged.
        for (int32_t i = markers.GetCount() - 1; i >= 0; --i)
            if (markers.GetMarkerType(i) == 0xE1 && IEFindXMPPacket(markers.GetMarkerData(i), markers.GetMarkerLength(i)))
                markers.DeleteMarker(i);
        const std::vector<uint8_t> block = IESaveXMPToBlock(ImageParams);
        if (block.size() <= kMaxMarkerPayload) markers.AddMarker(0xE1, block.data(), static_cast<int32_t>(block.size()));
    }
}

void TVidurErIO::SaveJPEG(const std::string* fileName, TStream* stream) {
    TSaveSteps steps;
    steps.fileType = 3;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.to24Bit = true;
    steps.keepCMYK = ImageParams.JpegColorSpace == 3 || ImageParams.JpegColorSpace == 4;
    steps.headerMagic = "JFIF";
    steps.write = [this](TStream& target, TIEProgressRec& progress) {
        // Done inside the callback, so the markers are touched only after RunSave has accepted the
        // picture, and an exception from the preparation is reported like one from the writer.
        PrepareJPEGMarkers();
        IEWriteJPEGStream(target, *bitmap_, ImageParams, progress);
    };
    RunSave(steps);
}

void TVidurErIO::LoadFromFileJPEG(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFileJPEG, fileName)) LoadJPEG(&fileName, nullptr);
}
void TVidurErIO::LoadFromStreamJPEG(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamJPEG, stream)) LoadJPEG(nullptr, &stream);
}
void TVidurErIO::SaveToFileJPEG(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::SaveToFileJPEG, fileName)) SaveJPEG(&fileName, nullptr);
}
void TVidurErIO::SaveToStreamJPEG(TStream& stream) {
    if (!RunQueued(&TVidurErIO::SaveToStreamJPEG, stream)) SaveJPEG(nullptr, &stream);
}

// ---------------------------------------------------------------- PNG

namespace {

void WritePNG(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
    WithAlphaMask(bitmap, [&](TIEMask* mask) { IEWritePNGStream(stream, bitmap, params, mask, progress); });
}

}  // namespace

void TVidurErIO::LoadPNG(const std::string* fileName, TStream* stream) {
    TLoadSteps steps;
    steps.fileType = 8;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.read = [this, file = fileName != nullptr](TStream& source, TIEProgressRec& progress) {
        // A file without a background chunk keeps the component's colour.
        if (file) ImageParams.PngBackground = IEColorToRGB(Background());
        std::string failure;
        IEReadPNGStream(source, *bitmap_, ImageParams, false, progress, &failure);
        if (!failure.empty()) lastError_ = ReadFailure(8, failure);
    };
    // RunLoad skips this callback when it has put the old picture back, so a failed load over an
    // existing picture does not change the component's background colour.
    steps.afterDPI = [this] { SetBackground(IERGBToColor(ImageParams.PngBackground)); };
    RunLoad(steps);
}

void TVidurErIO::SavePNG(const std::string* fileName, TStream* stream) {
    TSaveSteps steps;
    steps.fileType = 8;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.write = [this](TStream& target, TIEProgressRec& progress) { WritePNG(target, *bitmap_, ImageParams, progress); };
    RunSave(steps);
}

void TVidurErIO::LoadFromFilePNG(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFilePNG, fileName)) LoadPNG(&fileName, nullptr);
}
void TVidurErIO::LoadFromStreamPNG(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamPNG, stream)) LoadPNG(nullptr, &stream);
}
void TVidurErIO::SaveToFilePNG(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::SaveToFilePNG, fileName)) SavePNG(&fileName, nullptr);
}
void TVidurErIO::SaveToStreamPNG(TStream& stream) {
    if (!RunQueued(&TVidurErIO::SaveToStreamPNG, stream)) SavePNG(nullptr, &stream);
}

// ---------------------------------------------------------------- TIFF

void TVidurErIO::LoadTIFF(const std::string* fileName, TStream* stream) {
    TLoadSteps steps;
    steps.fileType = 1;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.read = [this](TStream& source, TIEProgressRec& progress) {
        std::unique_ptr<TIEMask> mask;
        std::string failure;
        int32_t pages = 0;
        // Offsets written behind a stream header count from the stream's
        // start, as the writer put them.
        IEReadTIFFStream(bitmap_, source, pages, &ImageParams, progress, false, mask, !StreamHeaders, false, false,
                         &failure);
        // Both counts are set from the same number, which starts at 0, so a reader that gives up
        // before counting leaves 0 rather than a value from an earlier file.
        ImageParams.ImageCount = ImageParams.TiffImageCount = pages;
        if (!failure.empty()) lastError_ = ReadFailure(1, failure);
        // The reader hands the transparency over separately. MaskToAlpha ignores a missing mask
        // and one of another size, so this call needs no test of its own after a failed read.
        MaskToAlpha(mask, *bitmap_);
    };
    RunLoad(steps);
}

void TVidurErIO::SaveTIFF(const std::string* fileName, TStream* stream) {
    TSaveSteps steps;
    steps.fileType = 1;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.headerMagic = "TIFF";
    steps.write = [this](TStream& target, TIEProgressRec& progress) {
        IEWriteTIFFStream(target, false, bitmap_, ImageParams, progress, &lastError_);
    };
    RunSave(steps);
}

void TVidurErIO::LoadFromFileTIFF(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFileTIFF, fileName)) LoadTIFF(&fileName, nullptr);
}
void TVidurErIO::LoadFromStreamTIFF(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamTIFF, stream)) LoadTIFF(nullptr, &stream);
}
void TVidurErIO::SaveToFileTIFF(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::SaveToFileTIFF, fileName)) SaveTIFF(&fileName, nullptr);
}
void TVidurErIO::SaveToStreamTIFF(TStream& stream) {
    if (!RunQueued(&TVidurErIO::SaveToStreamTIFF, stream)) SaveTIFF(nullptr, &stream);
}

void TVidurErIO::InsertToFileTIFF(const std::string& fileName) {
    if (RunQueued(&TVidurErIO::InsertToFileTIFF, fileName)) return;
    std::error_code missing;
    // The error_code form answers false instead of throwing when the path can't be examined. The
    // call then becomes an ordinary save, which reports the trouble with the path itself.
    if (!std::filesystem::exists(fileName, missing)) {
        SaveToFileTIFF(fileName);
        return;
    }
    TSaveSteps steps;
    steps.fileType = 1;
    steps.fileName = &fileName;
    // RunSave's target is an empty buffer here, while adding a page needs the existing file. So
    // the old bytes are read into a second stream, the page is added there, and the whole result
    // is copied to the target, which RunSave then writes over the file.
    steps.write = [this, &fileName](TStream& target, TIEProgressRec& progress) {
        // The file is changed in memory and put back whole.
        TMemoryStream old(ReadFileBytes(fileName));
        old.SetPosition(0);
        if (IEWriteTIFFStream(old, true, bitmap_, ImageParams, progress, &lastError_) == 0) {
            if (lastError_.empty()) lastError_ = "\"" + fileName + "\" is not a TIFF file this library can add pages to";
            return;
        }
        target.WriteBuffer(old.Memory(), static_cast<int64_t>(old.Bytes().size()));
    };
    RunSave(steps);
}

void TVidurErIO::InsertToStreamTIFF(TStream& stream) {
    if (RunQueued(&TVidurErIO::InsertToStreamTIFF, stream)) return;
    TSaveSteps steps;
    steps.fileType = 1;
    steps.stream = &stream;
    steps.write = [this](TStream& target, TIEProgressRec& progress) {
        // Nothing after the position: the image starts the TIFF.
        const bool empty = target.GetPosition() >= target.GetSize();
        if (IEWriteTIFFStream(target, !empty, bitmap_, ImageParams, progress, &lastError_) == 0 && lastError_.empty())
            lastError_ = "The stream holds no TIFF this library can add pages to";
    };
    RunSave(steps);
}

// ---------------------------------------------------------------- PCX and DCX

void TVidurErIO::LoadPCX(const std::string* fileName, TStream* stream) {
    TLoadSteps steps;
    steps.fileType = 4;
    steps.fileName = fileName;
    steps.stream = stream;
    const bool headers = stream && StreamHeaders;
    steps.read = [this, headers](TStream& source, TIEProgressRec& progress) {
        std::string failure;
        const int64_t start = source.GetPosition();
        // The count of bytes the reader may use: at first everything from the position on, then
        // narrowed when a header is found. It keeps the reader from running into data that follows
        // the image.
        int64_t size = source.GetSize() - start;
        int64_t after = -1;
        if (headers) {
            TIEStreamHeader header;
            // Three characters are compared, so that both kinds of header pass; the fourth tells
            // them apart below. If neither is there, the stream is set back to where it was, and
            // the abort with its message keeps RunLoad from putting a more general text in its
            // place.
            if (!IEReadStreamHeader(source, header) || std::memcmp(header.Magic, "PCX", 3) != 0) {
                source.SetPosition(start);
                progress.Abort();
                lastError_ = "The stream holds no PCX stream header";
                return;
            }
            if (header.Magic[3] == '2') {
                size = header.Length;
                after = start + kIEStreamHeaderSize + header.Length;
            } else {
                // The older header is four bytes with no length.
                source.SetPosition(start + 4);
                size = source.GetSize() - start - 4;
            }
        }
        IEReadPCXStream(source, *bitmap_, ImageParams, size, progress, false, &failure);
        // With a length in the header the stream ends up behind the image, wherever the reader
        // stopped, but not beyond the stream's end. Without one, after is still -1 and the
        // position stays where the reader left it.
        if (after >= 0) source.SetPosition(std::min(after, source.GetSize()));
        if (!failure.empty()) lastError_ = ReadFailure(4, failure);
    };
    RunLoad(steps);
}

void TVidurErIO::SavePCX(const std::string* fileName, TStream* stream) {
    TSaveSteps steps;
    steps.fileType = 4;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.to24Bit = true;
    // The final 2 is what LoadPCX looks for to know that the header carries a length, so the two
    // must be changed together.
    steps.headerMagic = "PCX2";
    steps.write = [this](TStream& target, TIEProgressRec& progress) {
        IEWritePCXStream(target, *bitmap_, ImageParams, progress);
    };
    RunSave(steps);
}

void TVidurErIO::LoadFromFilePCX(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFilePCX, fileName)) LoadPCX(&fileName, nullptr);
}
void TVidurErIO::LoadFromStreamPCX(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamPCX, stream)) LoadPCX(nullptr, &stream);
}
void TVidurErIO::SaveToFilePCX(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::SaveToFilePCX, fileName)) SavePCX(&fileName, nullptr);
}
void TVidurErIO::SaveToStreamPCX(TStream& stream) {
    if (!RunQueued(&TVidurErIO::SaveToStreamPCX, stream)) SavePCX(nullptr, &stream);
}

void TVidurErIO::LoadDCX(const std::string* fileName, TStream* stream) {
    TLoadSteps steps;
    steps.fileType = 19;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.read = [this](TStream& source, TIEProgressRec& progress) {
        std::string failure;
        IEReadDCXStream(source, *bitmap_, ImageParams, progress, false, &failure);
        if (!failure.empty()) lastError_ = ReadFailure(19, failure);
    };
    RunLoad(steps);
}

void TVidurErIO::SaveDCX(const std::string* fileName, TStream* stream, bool insert) {
    TSaveSteps steps;
    steps.fileType = 19;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.to24Bit = true;
    steps.write = [this, fileName, stream, insert](TStream& target, TIEProgressRec& progress) {
        std::string failure;
        // A file's container is changed in memory and put back whole; a
        // new file or stream gets a container of its own.
        TMemoryStream old(insert && fileName ? ReadFileBytes(*fileName) : std::vector<uint8_t>{});
        // Cuts the caller's stream at its position: whatever followed is dropped, and the new
        // container ends the stream. In a stream of 900 bytes at position 200, the first 200 stay.
        if (stream) stream->SetSize(stream->GetPosition());
        TStream& container = insert ? static_cast<TStream&>(old) : target;
        IEWriteDCXStream(container, *bitmap_, ImageParams, progress, &failure);
        if (!failure.empty()) lastError_ = "The image could not be written as " + FullName(19) + ": " + failure;
        // The changed container is passed on only if the writer wasn't aborted. RunSave in turn
        // leaves the file alone after an abort, so the pages it had are kept.
        if (insert && !progress.Aborting()) target.WriteBuffer(old.Memory(), static_cast<int64_t>(old.Bytes().size()));
    };
    RunSave(steps);
}

void TVidurErIO::LoadFromFileDCX(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFileDCX, fileName)) LoadDCX(&fileName, nullptr);
}
void TVidurErIO::LoadFromStreamDCX(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamDCX, stream)) LoadDCX(nullptr, &stream);
}
void TVidurErIO::SaveToFileDCX(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::SaveToFileDCX, fileName)) SaveDCX(&fileName, nullptr, false);
}
void TVidurErIO::SaveToStreamDCX(TStream& stream) {
    if (!RunQueued(&TVidurErIO::SaveToStreamDCX, stream)) SaveDCX(nullptr, &stream, false);
}

void TVidurErIO::InsertToFileDCX(const std::string& fileName) {
    if (RunQueued(&TVidurErIO::InsertToFileDCX, fileName)) return;
    std::error_code missing;
    // A file that doesn't exist, or can't be examined, gives false, and SaveDCX then makes a new
    // container instead of reading an old one.
    SaveDCX(&fileName, nullptr, std::filesystem::exists(fileName, missing));
}

// ---------------------------------------------------------------- Targa

void TVidurErIO::LoadTGA(const std::string* fileName, TStream* stream) {
    TLoadSteps steps;
    steps.fileType = 11;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.read = [this](TStream& source, TIEProgressRec& progress) {
        std::unique_ptr<TIEMask> mask;
        std::string failure;
        IEReadTGAStream(source, *bitmap_, ImageParams, progress, false, mask, false, &failure);
        if (!failure.empty()) lastError_ = ReadFailure(11, failure);
        MaskToAlpha(mask, *bitmap_);
    };
    RunLoad(steps);
}

void TVidurErIO::SaveTGA(const std::string* fileName, TStream* stream) {
    TSaveSteps steps;
    steps.fileType = 11;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.to24Bit = true;
    steps.write = [this](TStream& target, TIEProgressRec& progress) {
        // RunSave has brought the bitmap to ie24RGB or ie1g, neither of which has room for
        // transparency in its pixels, so the alpha goes to the writer beside it as a mask, or as
        // null when there is none.
        WithAlphaMask(*bitmap_, [&](TIEMask* mask) { IEWriteTGAStream(target, *bitmap_, ImageParams, progress, mask); });
    };
    RunSave(steps);
}

void TVidurErIO::LoadFromFileTGA(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFileTGA, fileName)) LoadTGA(&fileName, nullptr);
}
void TVidurErIO::LoadFromStreamTGA(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamTGA, stream)) LoadTGA(nullptr, &stream);
}
void TVidurErIO::SaveToFileTGA(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::SaveToFileTGA, fileName)) SaveTGA(&fileName, nullptr);
}
void TVidurErIO::SaveToStreamTGA(TStream& stream) {
    if (!RunQueued(&TVidurErIO::SaveToStreamTGA, stream)) SaveTGA(nullptr, &stream);
}

// ---------------------------------------------------------------- DICOM

void TVidurErIO::LoadDICOM(const std::string* fileName, TStream* stream) {
    TLoadSteps steps;
    steps.fileType = 28;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.noDPI = true;
    steps.read = [this](TStream& source, TIEProgressRec& progress) {
        std::string failure;
        IEReadDICOMStream(source, ImageParams, bitmap_, false, progress, &failure);
        if (!failure.empty()) lastError_ = "The " + FullName(28) + " picture cannot be read: " + failure;
    };
    RunLoad(steps);
}

void TVidurErIO::LoadFromFileDICOM(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFileDICOM, fileName)) LoadDICOM(&fileName, nullptr);
}
void TVidurErIO::LoadFromStreamDICOM(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamDICOM, stream)) LoadDICOM(nullptr, &stream);
}

// ---------------------------------------------------------------- raw pixels

void TVidurErIO::LoadRawPixels(const std::string* fileName, TStream* stream) {
    // An empty name is ignored before RunLoad is reached, so AbortFlag and LastError keep what the
    // last operation left in them.
    if (fileName && fileName->empty()) return;
    TLoadSteps steps;
    steps.fileType = 21;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.noDPI = true;
    // Turns off the holding of the old state, since the bitmap's size and pixel format are the
    // description of the data and must be set by the caller. As a result putBack never restores
    // anything here, even when the read throws.
    steps.fillsHeldBitmap = true;
    steps.read = [this](TStream& source, TIEProgressRec& progress) {
        IEReadRawPixels(source, *bitmap_, ImageParams, progress);
    };
    RunLoad(steps);
}

void TVidurErIO::LoadFromFileRawPixels(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFileRawPixels, fileName)) LoadRawPixels(&fileName, nullptr);
}
void TVidurErIO::LoadFromStreamRawPixels(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamRawPixels, stream)) LoadRawPixels(nullptr, &stream);
}

// ---------------------------------------------------------------- PSD

void TVidurErIO::LoadPSD(const std::string* fileName, TStream* stream) {
    TLoadSteps steps;
    steps.fileType = 24;
    steps.fileName = fileName;
    steps.stream = stream;
    // Shared by the three callbacks below: the reader fills the list, the check asks whether it is
    // empty, and the last step moves it into the view. The pointer is a shared one because
    // std::function needs callables that can be copied, which a captured unique_ptr would prevent.
    auto layers = std::make_shared<TIELayerList>();
    // Null when the component is attached to nothing or to something other than a TVidurErView.
    // The layers are then not asked for, and the list stays empty, so the reader's picture is
    // expected in the bitmap.
    auto* view = dynamic_cast<TVidurErView*>(view_);
    const bool layered = view && ImageParams.PsdLoadLayers;
    steps.read = [this, layers, layered](TStream& source, TIEProgressRec& progress) {
        std::string failure;
        IEReadPSDStream(source, bitmap_, ImageParams, progress, layered, layered ? layers.get() : nullptr, &failure);
        if (!failure.empty()) lastError_ = ReadFailure(24, failure);
    };
    steps.pictureElsewhere = [layers] { return !layers->empty(); };
    // The layers go into the view once the load has succeeded.
    steps.afterDPI = [this, layers, view] {
        // The flag has to be tested here because RunLoad also comes this way after an aborted load
        // that had no earlier picture to restore. Without the test a half-read list would replace
        // the view's layers.
        if (AbortFlag || layers->empty() || !view) return;
        const bool replace = ImageParams.PsdReplaceLayers;
        if (replace) view->LayersClear();
        for (size_t i = 0; i < layers->size(); ++i) {
            TIELayer& source = *(*layers)[i];
            // After LayersClear the code counts on layer 0 still being there, so the first layer
            // read is assigned to it and the rest are added. With three layers read, replacing
            // adds two and appending adds three.
            if (replace && i == 0) {
                TIELayer& base = *view->GetLayer(0);
                // Assign takes the source's settings over, so the base layer's own Locked and
                // ShowBox are remembered and set again afterwards.
                const bool locked = base.Locked, box = base.ShowBox;
                base.Assign(source);
                base.Locked = locked, base.ShowBox = box;
                continue;
            }
            const int32_t index = view->LayersAdd();
            view->GetLayer(index)->Assign(source);
        }
        view->SetLayersCurrent(0);
        view->Update();
    };
    RunLoad(steps);
}

void TVidurErIO::SavePSD(const std::string* fileName, TStream* stream) {
    TSaveSteps steps;
    steps.fileType = 24;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.write = [this](TStream& target, TIEProgressRec& progress) {
        auto* view = dynamic_cast<TVidurErView*>(view_);
        std::vector<TIELayer*> layers;
        TIEBitmap flattened;
        TIEBitmap* merged = bitmap_;
        // Layers are written only if the view has more than one; otherwise the list stays empty
        // and bitmap_ is the whole picture. With several, the merged picture is drawn fresh into a
        // local bitmap, so bitmap_ is not changed. The layer pointers still belong to the view.
        if (view && view->GetLayersCount() > 1) {
            for (int32_t i = 0; i < view->GetLayersCount(); ++i) layers.push_back(view->GetLayer(i));
            view->LayersDrawTo(flattened);
            merged = &flattened;
        }
        IEWritePSDStream(target, ImageParams, progress, merged, layers);
    };
    RunSave(steps);
}

void TVidurErIO::LoadFromFilePSD(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFilePSD, fileName)) LoadPSD(&fileName, nullptr);
}
void TVidurErIO::LoadFromStreamPSD(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamPSD, stream)) LoadPSD(nullptr, &stream);
}
void TVidurErIO::SaveToFilePSD(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::SaveToFilePSD, fileName)) SavePSD(&fileName, nullptr);
}
void TVidurErIO::SaveToStreamPSD(TStream& stream) {
    if (!RunQueued(&TVidurErIO::SaveToStreamPSD, stream)) SavePSD(nullptr, &stream);
}

// ---------------------------------------------------------------- PostScript, PDF and icons

void TVidurErIO::SaveDocument(int32_t fileType, const std::string* fileName, TStream* stream) {
    TSaveSteps steps;
    steps.fileType = fileType;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.to24Bit = true;
    steps.write = [this, fileType](TStream& target, TIEProgressRec& progress) {
        switch (fileType) {
            case 17: IEWritePSStream(target, *bitmap_, ImageParams, progress); break;
            case 18: IEWritePDFStream(target, *bitmap_, ImageParams, progress); break;
            // Every type other than 17 and 18 ends here, so a new kind of document needs its own
            // case, or it would be written as an icon. The callers pass 6 for this one.
            default: {
                std::vector<std::pair<int32_t, int32_t>> sizes;
                std::vector<int32_t> depths;
                // The list ends at the first width that is not positive, or after 16 entries.
                // Widths of 32, 16 and 0 give two images. Sizes and depths are filled in step, so
                // that the same index refers to the same image in both.
                for (int i = 0; i < 16 && ImageParams.IcoSizes[i][0] > 0; ++i) {
                    sizes.emplace_back(ImageParams.IcoSizes[i][0], ImageParams.IcoSizes[i][1]);
                    depths.push_back(ImageParams.IcoBitCount[i]);
                }
                IEWriteICOStream(target, *bitmap_, ImageParams, progress, sizes, depths);
                break;
            }
        }
    };
    RunSave(steps);
}

void TVidurErIO::SaveToFilePS(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::SaveToFilePS, fileName)) SaveDocument(17, &fileName, nullptr);
}
void TVidurErIO::SaveToStreamPS(TStream& stream) {
    if (!RunQueued(&TVidurErIO::SaveToStreamPS, stream)) SaveDocument(17, nullptr, &stream);
}
void TVidurErIO::SaveToFilePDF(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::SaveToFilePDF, fileName)) SaveDocument(18, &fileName, nullptr);
}
void TVidurErIO::SaveToStreamPDF(TStream& stream) {
    if (!RunQueued(&TVidurErIO::SaveToStreamPDF, stream)) SaveDocument(18, nullptr, &stream);
}
void TVidurErIO::SaveToFileICO(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::SaveToFileICO, fileName)) SaveDocument(6, &fileName, nullptr);
}
void TVidurErIO::SaveToStreamICO(TStream& stream) {
    if (!RunQueued(&TVidurErIO::SaveToStreamICO, stream)) SaveDocument(6, nullptr, &stream);
}

// ---------------------------------------------------------------- JPEG 2000

void TVidurErIO::LoadJ2000(int32_t fileType, const std::string* fileName, TStream* stream) {
    TLoadSteps steps;
    steps.fileType = fileType;
    steps.fileName = fileName;
    steps.stream = stream;
    // The decoder takes the data to the stream's end in one read.
    steps.end = TLoadSteps::kEmptyRead;
    steps.read = [this, fileType](TStream& source, TIEProgressRec& progress) {
        std::string failure;
        IEReadJ2000Stream(source, *bitmap_, ImageParams, false, progress, &failure);
        if (!failure.empty()) lastError_ = ReadFailure(fileType, failure);
    };
    RunLoad(steps);
}

void TVidurErIO::SaveJ2000(int32_t fileType, const std::string* fileName, TStream* stream) {
    TSaveSteps steps;
    steps.fileType = fileType;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.to24Bit = true;
    // Together with to24Bit this leaves four possible formats for the writer: ie1g, ie16g, ieRGB48
    // and ie24RGB. Dropping it would reduce 16-bit pictures to 8 bits a sample.
    steps.keepWide = true;
    steps.write = [this, fileType](TStream& target, TIEProgressRec& progress) {
        std::string failure;
        // The same wrapper serves two type numbers: 13, used by the JP2 methods, passes 0, and 14,
        // used by the J2K methods, passes 1.
        IEWriteJ2000Stream(target, *bitmap_, ImageParams, fileType == 13 ? 0 : 1, progress, &failure);
        if (!failure.empty()) lastError_ = "The image could not be written as " + FullName(fileType) + ": " + failure;
    };
    RunSave(steps);
}

void TVidurErIO::LoadFromFileJP2(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFileJP2, fileName)) LoadJ2000(13, &fileName, nullptr);
}
void TVidurErIO::LoadFromStreamJP2(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamJP2, stream)) LoadJ2000(13, nullptr, &stream);
}
void TVidurErIO::LoadFromFileJ2K(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFileJ2K, fileName)) LoadJ2000(14, &fileName, nullptr);
}
void TVidurErIO::LoadFromStreamJ2K(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamJ2K, stream)) LoadJ2000(14, nullptr, &stream);
}
void TVidurErIO::SaveToFileJP2(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::SaveToFileJP2, fileName)) SaveJ2000(13, &fileName, nullptr);
}
void TVidurErIO::SaveToStreamJP2(TStream& stream) {
    if (!RunQueued(&TVidurErIO::SaveToStreamJP2, stream)) SaveJ2000(13, nullptr, &stream);
}
void TVidurErIO::SaveToFileJ2K(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::SaveToFileJ2K, fileName)) SaveJ2000(14, &fileName, nullptr);
}
void TVidurErIO::SaveToStreamJ2K(TStream& stream) {
    if (!RunQueued(&TVidurErIO::SaveToStreamJ2K, stream)) SaveJ2000(14, nullptr, &stream);
}

// ---------------------------------------------------------------- camera RAW

void TVidurErIO::LoadRAW(const std::string* fileName, TStream* stream) {
    // Another format may have taken the extension; its reader serves then.
    const TIEFileFormatInfo* owner = IEFileFormatFindByExt("raw");
    // With no owner registered, or with this type itself as the owner, the load goes on below.
    // Otherwise the whole call is handed over before any steps are built, so RunLoad doesn't run
    // for type 20.
    if (owner && owner->FileType != 20) {
        if (fileName) LoadFromFileFormat(*fileName, owner->FileType);
        else LoadFromStreamFormat(*stream, owner->FileType);
        return;
    }
    TLoadSteps steps;
    steps.fileType = 20;
    steps.fileName = fileName;
    steps.stream = stream;
    // The decoder seeks about the whole file and reads past its end freely.
    steps.end = TLoadSteps::kEmptyRead;
    steps.read = [this](TStream& source, TIEProgressRec& progress) {
        std::string failure;
        IEReadRAWStream(source, *bitmap_, ImageParams, false, progress, &failure);
        if (!failure.empty()) lastError_ = ReadFailure(20, failure);
    };
    RunLoad(steps);
}

void TVidurErIO::LoadFromFileRAW(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFileRAW, fileName)) LoadRAW(&fileName, nullptr);
}
void TVidurErIO::LoadFromStreamRAW(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamRAW, stream)) LoadRAW(nullptr, &stream);
}

// ---------------------------------------------------------------- PNM

void TVidurErIO::LoadPXM(const std::string* fileName, TStream* stream) {
    TLoadSteps steps;
    steps.fileType = 12;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.read = [this](TStream& source, TIEProgressRec& progress) {
        bool cut = false;
        std::string failure;
        IEReadPXMStream(source, *bitmap_, ImageParams, false, progress, &cut, &failure);
        // The reader reports cut data by a flag of its own, and this takes precedence over any
        // other reason it gave. Aborting here makes RunLoad skip its own test for the end of the
        // data and keep this message.
        if (cut) {
            progress.Abort();
            lastError_ = "The " + FullName(12) + " data ends before the picture does";
        } else if (!failure.empty()) {
            lastError_ = ReadFailure(12, failure);
        }
    };
    RunLoad(steps);
}

void TVidurErIO::SavePXM(const std::string* fileName, TStream* stream) {
    TSaveSteps steps;
    steps.fileType = 12;
    steps.fileName = fileName;
    steps.stream = stream;
    steps.to24Bit = true;
    steps.keepWide = true;
    // In lower case, so that "A.PAM" is treated like "a.pam". A stream has no extension: none of
    // the cases below applies, and the parameters are used as RunSave has fitted them.
    const std::string extension = fileName ? AnsiLowerCase(std::filesystem::path(*fileName).extension().string()) : "";
    // A file named .pam is written as one, with the alpha channel.
    const bool pam = extension == ".pam";
    // A .pnm, .ppm or .pam file is the kind the picture needs, whatever
    // the parameters of the file it came from say (those of a palette
    // would make a colour picture grey): a bitmap, a graymap or a pixmap.
    // A .pgm or .pbm file is the kind its name says, whatever the picture.
    const bool byPicture = extension == ".pnm" || extension == ".ppm" || extension == ".pam";
    // Zero stands for no fixed kind and is tested as false in the callback. The name's kind is
    // looked at first there, and it can't coincide with byPicture, since the extensions differ.
    const char named = extension == ".pgm" ? 'g' : extension == ".pbm" ? 'b' : 0;
    steps.write = [this, pam, byPicture, named](TStream& target, TIEProgressRec& progress) {
        if (named) {
            const TIEPixelFormat format = bitmap_->GetPixelFormat();
            ImageParams.SamplesPerPixel = 1;
            // For .pbm the depth is 1. For .pgm it follows the bitmap: ie16g and ieRGB48 give 16,
            // others give 8, so a 16-bit colour picture is written as a 16-bit graymap.
            ImageParams.BitsPerSample = named == 'b' ? 1 : format == ieRGB48 || format == ie16g ? 16 : 8;
        } else if (byPicture) {
            const TIEPixelFormat format = bitmap_->GetPixelFormat();
            // A 24-bit picture whose pixels are all grey is written with one sample. The test is
            // made only for ie24RGB; an ieRGB48 picture keeps three samples even if it looks grey.
            const bool gray = format == ie16g || (format == ie24RGB && IEIsGrayBitmap(*bitmap_));
            // Bits hold one bit of alpha beside them: a PAM of a 1-bit
            // picture with more is grey.
            const bool bits = format == ie1g && !(pam && IEWriterTransparency(*bitmap_, true));
            // Examples: ie1g gives one sample of 1 bit, but of 8 bits in a .pam with finer
            // transparency; grey ie24RGB gives one of 8; ieRGB48 gives three of 16. The values go
            // into ImageParams, where the writer finds them, and they remain there after the save.
            ImageParams.SamplesPerPixel = format == ie1g || gray ? 1 : 3;
            ImageParams.BitsPerSample = bits ? 1 : format == ieRGB48 || format == ie16g ? 16 : 8;
        }
        IEWritePXMStream(target, *bitmap_, ImageParams, progress, pam);
    };
    RunSave(steps);
}

void TVidurErIO::LoadFromFilePXM(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFilePXM, fileName)) LoadPXM(&fileName, nullptr);
}
void TVidurErIO::LoadFromStreamPXM(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamPXM, stream)) LoadPXM(nullptr, &stream);
}
void TVidurErIO::SaveToFilePXM(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::SaveToFilePXM, fileName)) SavePXM(&fileName, nullptr);
}
void TVidurErIO::SaveToStreamPXM(TStream& stream) {
    if (!RunQueued(&TVidurErIO::SaveToStreamPXM, stream)) SavePXM(nullptr, &stream);
}

// ---------------------------------------------------------------- ICO and CUR reading

void TVidurErIO::LoadIcon(int32_t fileType, const std::string* fileName, TStream* stream) {
    TLoadSteps steps;
    steps.fileType = fileType;
    steps.fileName = fileName;
    steps.stream = stream;
    // The directory points anywhere in the file; short data read as zeros.
    steps.end = TLoadSteps::kEmptyRead;
    steps.read = [this, fileType](TStream& source, TIEProgressRec& progress) {
        std::unique_ptr<TIEMask> mask;
        std::string failure;
        // Cursors and icons share everything but the reader: type 6 is read as an icon, and the
        // only other caller passes 7. The mask comes back separately in both cases and becomes the
        // alpha channel below.
        if (fileType == 6) IEReadICOStream(source, *bitmap_, ImageParams, false, progress, mask, false, &failure);
        else IEReadCURStream(source, *bitmap_, ImageParams, false, progress, mask, false, &failure);
        if (!failure.empty()) lastError_ = ReadFailure(fileType, failure);
        MaskToAlpha(mask, *bitmap_);
    };
    RunLoad(steps);
}

void TVidurErIO::LoadFromFileICO(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFileICO, fileName)) LoadIcon(6, &fileName, nullptr);
}
void TVidurErIO::LoadFromStreamICO(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamICO, stream)) LoadIcon(6, nullptr, &stream);
}
void TVidurErIO::LoadFromFileCUR(const std::string& fileName) {
    if (!RunQueued(&TVidurErIO::LoadFromFileCUR, fileName)) LoadIcon(7, &fileName, nullptr);
}
void TVidurErIO::LoadFromStreamCUR(TStream& stream) {
    if (!RunQueued(&TVidurErIO::LoadFromStreamCUR, stream)) LoadIcon(7, nullptr, &stream);
}
