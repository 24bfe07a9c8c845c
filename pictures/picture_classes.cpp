#include "pictures/picture_classes.h"

#include <mutex>

#include "pictures/gif_image.h"
#include "pictures/png_object.h"
#include "platform/picture.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/extctrls.h"

namespace {

std::string StreamBytes(const TMemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.Memory()), stream.Bytes().size());
}

TMemoryStream BytesStream(const std::string& bytes) {
    return TMemoryStream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// A bitmap in the desktop's bitmap format: a PNG stream (a picture of no
// size puts nothing on the clipboard, as the picture classes' own copies).
std::string BitmapClipboardBytes(const TBitmap& bitmap) {
    TPNGObject png;
    png.LoadFromBitmap(bitmap);
    TMemoryStream stream;
    png.SaveToStream(stream);
    return StreamBytes(stream);
}

// The graphic as one bitmap: its own conversion where it has one, else
// drawn on white. A GIF cut short holds the frames before its cut, not the
// picture it was written with: a picture is not made of it.
void GraphicBitmap(TGraphic& graphic, TBitmap& bitmap) {
    if (auto* gif = dynamic_cast<TGIFImage*>(&graphic)) {
        if (gif->CutShort()) throw GIFException("Premature end of data: the GIF file is cut short");
        return gif->AssignTo(bitmap);
    }
    if (auto* png = dynamic_cast<TPNGObject*>(&graphic)) return png->AssignTo(bitmap);
    bitmap = MakeBitmap(graphic.Width(), graphic.Height(), TPixelFormat::pf24bit);
    TCanvas canvas(bitmap);
    canvas.Brush.Color = 0xFFFFFF;
    canvas.FillRect(TRect{0, 0, graphic.Width(), graphic.Height()});
    graphic.Draw(canvas, TRect{0, 0, graphic.Width(), graphic.Height()});
}

std::mutex registering;
bool registered = false;

}  // namespace

// ---------------------------------------------------------------- GIF

bool TGIFImage::Transparent() const {
    for (const auto& frame : frames_)
        if (frame->HasTransparency) return true;
    return false;
}

void TGIFImage::SaveToClipboardFormat() {
    if (Empty() || Width() < 1 || Height() < 1) return;
    TMemoryStream stream;
    SaveToStream(stream);
    TBitmap bitmap;
    AssignTo(bitmap);
    try {
        Clipboard().SetFormats({{ClipboardFormatMime(kGIFClipboardFormat), StreamBytes(stream)},
                                {ClipboardFormatMime(kBitmapClipboardFormat), BitmapClipboardBytes(bitmap)}});
    } catch (const std::exception&) {
        throw GIFException("Failed to store GIF on clipboard");
    }
}

void TGIFImage::LoadFromClipboardFormat() {
    const std::string gifMime = ClipboardFormatMime(kGIFClipboardFormat);
    const std::string bitmapMime = ClipboardFormatMime(kBitmapClipboardFormat);
    if (Clipboard().HasFormat(gifMime)) {
        TMemoryStream stream = BytesStream(Clipboard().AsFormat(gifMime));
        LoadFromStream(stream);
    } else if (Clipboard().HasFormat(bitmapMime)) {
        TPNGObject png;
        TMemoryStream stream = BytesStream(Clipboard().AsFormat(bitmapMime));
        png.LoadFromStream(stream);
        TBitmap bitmap;
        png.AssignTo(bitmap);
        // A bitmap no frame can hold leaves the picture as it was.
        TSetAside before(*this);
        try {
            AddImage(bitmap);
        } catch (...) {
            before.PutBack();
            throw;
        }
    } else {
        throw GIFException("Unsupported clipboard format");
    }
}

// ---------------------------------------------------------------- PNG

void TPNGObject::SaveToClipboardFormat() const {
    if (Width() < 1 || Height() < 1) return;
    TMemoryStream stream;
    SaveToStream(stream);
    Clipboard().SetFormats({{ClipboardFormatMime(kBitmapClipboardFormat), StreamBytes(stream)}});
}

void TPNGObject::LoadFromClipboardFormat() {
    const std::string mime = ClipboardFormatMime(kBitmapClipboardFormat);
    if (!Clipboard().HasFormat(mime)) throw EPngError("Unsupported clipboard format");
    TMemoryStream stream = BytesStream(Clipboard().AsFormat(mime));
    LoadFromStream(stream);
}

// ---------------------------------------------------------------- registration

void RegisterPictureClasses() {
    std::lock_guard<std::mutex> guard(registering);
    if (registered) return;
    registered = true;
    RegisterFileFormat("GIF", "GIF Image", "TGIFImage", [] { return std::unique_ptr<TGraphic>(std::make_unique<TGIFImage>()); });
    RegisterPNGPicture();
    RegisterClipboardFormat(kGIFClipboardFormat, kGIFClipboardMime);
    RegisterClipboardFormat(kBitmapClipboardFormat, kPNGClipboardMime);
    // Pictures hold one bitmap: a GIF gives its first frame on the logical
    // screen, a PNG its picture.
    RegisterPictureLoader("gif", [](const std::string& fileName, TBitmap& bitmap) { GraphicBitmap(*LoadPicture(fileName), bitmap); });
    RegisterPictureLoader("png", [](const std::string& fileName, TBitmap& bitmap) { GraphicBitmap(*LoadPicture(fileName), bitmap); });
}

void UnregisterPictureClasses() {
    std::lock_guard<std::mutex> guard(registering);
    if (!registered) return;
    registered = false;
    UnregisterGraphicClass("TGIFImage");
    UnregisterGraphicClass("TPNGObject");
    UnregisterPictureLoader("gif");
    UnregisterPictureLoader("png");
}
