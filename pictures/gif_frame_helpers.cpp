/*
 * Turns bitmaps into GIF frames with their extensions, collected in an image or streamed one at a
 * time. Both ways share AddFrameExtensions, which needs the frame already converted, since it
 * looks for the transparent colour among the palette entries in use. The stream writer borrows the
 * caller's image as a one-frame workspace and keeps the last encoded picture for repeats.
 */
#include "pictures/gif_frame_helpers.h"

#include <algorithm>
#include <cstring>

// Pixels are searched only for entries of the wanted colour, and a duplicate entry that no pixel
// uses is passed over: with black at 0 and 5 and pixels using only 5, the result is 5.
int FindUsedPaletteIndex(TGIFSubImage& frame, uint32_t color) {
    const TGIFColorMap& table = frame.ActiveColorMap();
    TGIFColor wanted = ColorFromToolkit(color);
    for (int index = 0; index < table.Count(); ++index) {
        if (!(table[index] == wanted)) continue;
        for (uint8_t pixel : frame.IndexData())
            if (pixel == index) return index;
    }
    return -1;
}

namespace {

// Returns the frame's new control extension.
TGIFGraphicControlExtension& AddFrameExtensions(TGIFSubImage& frame, bool first, int64_t transparentColor, int loopCount,
                                                int delayMs) {
    if (first) {
        auto loop = std::make_unique<TGIFAppExtNSLoop>(&frame);
        loop->LoopCount = loopCount;
        frame.AddExtension(std::move(loop));
    }
    auto control = std::make_unique<TGIFGraphicControlExtension>(&frame);
    control->SetDelayTime(static_cast<uint16_t>(delayMs) / 10);
    if (transparentColor != -1) {
        // The colour must match exactly after the image's colour reduction; without a match the
        // frame gets no transparency and keeps the default disposal.
        int used = FindUsedPaletteIndex(frame, static_cast<uint32_t>(transparentColor));
        if (used >= 0 && used < 256) {
            control->SetTransparentFlag(true);
            control->SetTransparentIndex(used);
            // Disposal 2 clears the frame's area before the next one is drawn, so this picture
            // does not show through the next frame's transparent pixels.
            control->SetDisposalMethod(2);
        }
    }
    TGIFGraphicControlExtension& added = *control;
    frame.AddExtension(std::move(control));
    return added;
}

}  // namespace

int AddGifFrame(TGIFImage& gif, const TBitmap& bitmap, int64_t transparentColor, int loopCount, int delayMs) {
    int index = gif.AddImage(bitmap);
    AddFrameExtensions(gif.GetSubImage(index), index == 0, transparentColor, loopCount, delayMs);
    return index;
}

TGIFFrameWriter::TGIFFrameWriter(TGIFImage& settings, TStream& stream) : gif_(settings), stream_(stream) {}

TGIFFrameWriter::~TGIFFrameWriter() = default;

bool TGIFFrameWriter::SameAsLast(const TBitmap& bitmap) const {
    if (lastControl_ == nullptr || bitmap.Width() != lastWidth_ || bitmap.Height() != lastHeight_ ||
        bitmap.PixelFormat() != lastFormat_)
        return false;
    const size_t row = last_.size() / size_t(std::max(lastHeight_, 1));
    for (int y = 0; y < lastHeight_; ++y)
        if (std::memcmp(bitmap.ScanLine(y), &last_[size_t(y) * row], row) != 0) return false;
    return true;
}

void TGIFFrameWriter::AddFrame(const TBitmap& bitmap, int64_t transparentColor, int loopCount, int delayMs) {
    if (!gif_.Empty()) throw GIFException("The image of a frame writer must hold no frames");
    // A frame of no size would go out as its extensions alone (the first
    // one, on a screen of no size), which readers refuse or skip.
    if (bitmap.Width() < 1 || bitmap.Height() < 1) throw GIFException(GifEmptyRefusal(bitmap.Width(), bitmap.Height()));
    // The transparent colour is compared too, as it decides the flag, index and disposal held in
    // lastControl_.
    if (transparentColor == lastTransparentColor_ && SameAsLast(bitmap)) {
        lastControl_->SetDelayTime(static_cast<uint16_t>(delayMs) / 10);
        lastControl_->SaveToStream(stream_);
        stream_.WriteBuffer(lastImage_.data(), int64_t(lastImage_.size()));
        ++count_;
        return;
    }
    // Empties the image on every way out, exceptions included, so the next call passes the check
    // above; frame and control below die with it.
    struct TDropFrames {
        TGIFImage& gif;
        ~TDropFrames() {
            while (!gif.Empty()) gif.DeleteFrame(0);
        }
    } drop{gif_};
    int index = gif_.AddImage(bitmap);
    TGIFSubImage& frame = gif_.GetSubImage(index);
    const TGIFGraphicControlExtension& control = AddFrameExtensions(frame, count_ == 0, transparentColor, loopCount, delayMs);
    // SaveHeader needs the frame and its extensions in place: it throws on an image without frames
    // and picks GIF89a when a frame has extensions.
    if (count_ == 0) gif_.SaveHeader(stream_);
    // Only pictures of true colours are kept (those of a palette would need
    // their palettes compared too), with no extension but their control.
    const bool keep = count_ > 0 && bitmap.Width() > 0 && bitmap.Height() > 0 &&
                      (bitmap.PixelFormat() == TPixelFormat::pf24bit || bitmap.PixelFormat() == TPixelFormat::pf32bit) &&
                      frame.ExtensionBlocks().size() == 1;
    // A null lastControl_ means nothing is kept, so after a failed write or a frame not kept
    // SameAsLast finds no match.
    lastControl_.reset();
    if (!keep) {
        frame.SaveToStream(stream_);
        ++count_;
        return;
    }
    for (const auto& extension : frame.ExtensionBlocks()) extension->SaveToStream(stream_);
    TMemoryStream image;
    frame.SaveImageToStream(image);
    stream_.WriteBuffer(image.Memory(), int64_t(image.Bytes().size()));
    ++count_;
    lastImage_ = image.TakeBytes();
    // The copy belongs to no frame, since this one is deleted on return; the delay is left out
    // because each repeat sets its own.
    lastControl_ = std::make_unique<TGIFGraphicControlExtension>(nullptr);
    lastControl_->SetTransparentFlag(control.TransparentFlag());
    lastControl_->SetTransparentIndex(control.TransparentIndex());
    lastControl_->SetDisposalMethod(control.DisposalMethod());
    lastControl_->SetUserInputFlag(control.UserInputFlag());
    lastTransparentColor_ = transparentColor;
    lastWidth_ = bitmap.Width();
    lastHeight_ = bitmap.Height();
    lastFormat_ = bitmap.PixelFormat();
    // Rows are packed without scan line padding: 5 pixels of 24 bits make 15 bytes.
    const size_t row = size_t(lastWidth_) * (lastFormat_ == TPixelFormat::pf24bit ? 3 : 4);
    last_.resize(row * size_t(lastHeight_));
    for (int y = 0; y < lastHeight_; ++y) std::memcpy(&last_[size_t(y) * row], bitmap.ScanLine(y), row);
}

void TGIFFrameWriter::Finish() {
    if (count_ == 0) throw GIFException("An animation without frames cannot be written");
    const uint8_t trailer = 0x3B;
    stream_.WriteBuffer(&trailer, 1);
}
