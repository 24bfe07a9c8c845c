#include "pictures/gif_image.h"

#include "pictures/gif_draw.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "pictures/gif_lzw.h"
#include "pictures/gif_stream.h"
#include "platform/gif_codes.h"
#include "platform/work_budget.h"

using namespace gifstream;

namespace {

// The data end inside a block: the file is cut short there.
class EGIFCutShort : public GIFException {
public:
    EGIFCutShort() : GIFException("Premature end of data") {}
};

void ReadExact(TStream& stream, void* buffer, int64_t count) {
    if (ReadSome(stream, buffer, count) != count) throw EGIFCutShort();
}

int BitsFor(int count) {
    if (count <= 0) return 0;
    int bits = 1;
    while ((1 << bits) < count) ++bits;
    return bits;
}

// Text of comment and plain-text extensions: every line as sub-blocks of at
// most 255 bytes, one terminator after the last line.
void SaveTextBlocks(TStream& stream, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        for (size_t at = 0; at < line.size(); at += 255) {
            size_t length = std::min<size_t>(255, line.size() - at);
            WriteByte(stream, static_cast<int>(length));
            stream.WriteBuffer(line.data() + at, static_cast<int64_t>(length));
        }
    }
    WriteByte(stream, 0);
}

// One line per sub-block, up to a 0 length or the end of the stream.
std::vector<std::string> LoadTextBlocks(TStream& stream) {
    std::vector<std::string> lines;
    int length = 0;
    while (ReadByte(stream, length) && length > 0) {
        std::string line(static_cast<size_t>(length), '\0');
        ReadExact(stream, line.data(), length);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Why a GIF cannot hold a picture of these sides (its fields are 16-bit);
// empty when it can.
std::string SizeRefusal(int width, int height, const char* what) {
    if (width >= 0 && width <= 65535 && height >= 0 && height <= 65535) return {};
    return FormatStr("A GIF picture holds at most 65535 x 65535 pixels; the %s is %d x %d pixels", what, width, height);
}

void RequireSize(int width, int height, const char* what) {
    const std::string refusal = SizeRefusal(width, height, what);
    if (!refusal.empty()) throw GIFException(refusal);
}

void RequirePosition(int value) {
    if (value < 0 || value > 65535)
        throw GIFException(FormatStr("A GIF frame lies at most 65535 pixels from the screen's corner; the position is %d", value));
}

// Why a frame at (left, top) of width x height cannot be written: a side
// of no pixels, or one that reaches past the 16-bit fields, which readers
// refuse or read as a frame reaching past them. Empty when it can.
std::string FrameRefusal(int left, int top, int width, int height) {
    if (width < 1) return FormatStr("A GIF frame is at least one pixel wide; the width is %d", width);
    if (height < 1) return FormatStr("A GIF frame is at least one pixel high; the height is %d", height);
    if (int64_t{left} + width > 65535)
        return FormatStr("A GIF frame reaches at most 65535 pixels from the screen's corner; its left %d and width %d reach %d",
                         left, width, left + width);
    if (int64_t{top} + height > 65535)
        return FormatStr("A GIF frame reaches at most 65535 pixels from the screen's corner; its top %d and height %d reach %d",
                         top, height, top + height);
    return {};
}

}  // namespace

// What a picture of no size says on every save of the picture classes.
std::string GifEmptyRefusal(int width, int height) {
    return FormatStr("The picture is empty (%d x %d pixels): nothing can be saved as GIF", width, height);
}

// ---------------------------------------------------------------- items

void TGIFItem::Warning(int severity, const std::string& message) const {
    if (image_ != nullptr) image_->Warning(severity, message);
}

void TGIFItem::SaveToFile(const std::string& fileName) {
    TMemoryStream stream;
    SaveToStream(stream);
    WriteFileBytes(fileName, stream.Memory(), stream.Bytes().size());
}

void TGIFItem::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, TFileMode::OpenRead);
    LoadFromStream(stream);
}

// ---------------------------------------------------------------- colour maps

void TGIFColorMap::Reserve(int count) {
    int capacity = count <= 16 ? 16 : std::min((count + 31) / 32 * 32, 256);
    if (capacity > capacity_) {
        capacity_ = capacity;
        colors_.reserve(static_cast<size_t>(capacity));
    }
}

int TGIFColorMap::Add(const TGIFColor& color) {
    if (Count() >= 256) throw GIFException("Color table overflow");
    Reserve(Count() + 1);
    colors_.push_back(color);
    sorted_ = false;
    return Count() - 1;
}

int TGIFColorMap::AddUnique(const TGIFColor& color) {
    int index = IndexOf(color);
    return index >= 0 ? index : Add(color);
}

int TGIFColorMap::IndexOf(const TGIFColor& color) const {
    if (sorted_) {
        for (int i = 0; i < Count(); ++i)
            if (colors_[i] == color) return i;
    } else {
        for (int i = Count() - 1; i >= 0; --i)
            if (colors_[i] == color) return i;
    }
    return -1;
}

void TGIFColorMap::Delete(int index) {
    if (index < 0 || index >= Count()) throw GIFException("Invalid color index");
    colors_.erase(colors_.begin() + index);
    sorted_ = false;
}

void TGIFColorMap::Clear() {
    colors_.clear();
    sorted_ = false;
}

void TGIFColorMap::Import(const std::vector<TGIFColor>& colors) {
    size_t count = std::min<size_t>(colors.size(), 256);
    Reserve(static_cast<int>(count));
    colors_.assign(colors.begin(), colors.begin() + static_cast<std::ptrdiff_t>(count));
}

void TGIFColorMap::Assign(const TGIFColorMap& source) {
    Import(source.colors_);
    sorted_ = source.sorted_;
}

uint32_t TGIFColorMap::GetEntryColor(int index) const {
    if (index < 0 || index >= Count()) {
        if (image_ != nullptr) image_->Warning(1, "Invalid color index");
        index = 0;
        if (Count() == 0) throw GIFException("Color table is empty");
    }
    return ColorToToolkit(colors_[static_cast<size_t>(index)]);
}

int TGIFColorMap::BitsPerPixel() const { return BitsFor(Count()); }

bool TGIFColorMap::SortByUse() {
    if (Count() <= 1) return false;
    sorted_ = true;

    // The frames whose pixels index this table.
    std::vector<TGIFSubImage*> frames;
    if (frame_ != nullptr) {
        frames.push_back(frame_);
    } else if (image_ != nullptr) {
        for (const auto& frame : image_->Frames())
            if (&frame->ActiveColorMap() == this) frames.push_back(frame.get());
    }
    struct Use {
        int64_t count;
        int index;
    };
    std::vector<Use> histogram(colors_.size());
    for (int i = 0; i < Count(); ++i) histogram[i] = {0, i};
    for (TGIFSubImage* frame : frames)
        for (uint8_t pixel : frame->IndexData())
            if (pixel < Count()) ++histogram[pixel].count;
    // The screen's background colour shows where no frame paints: its
    // entry stays, whatever the pixels use.
    const bool global = frame_ == nullptr && image_ != nullptr;
    const int background = global ? image_->Header().BackgroundColorIndex : -1;
    if (background >= 0 && background < Count()) ++histogram[static_cast<size_t>(background)].count;
    // So does a frame's transparent entry, which its pixels may not use: a
    // transparent index past the shortened table would no longer be one of
    // its colours.
    for (TGIFSubImage* frame : frames) {
        const int transparent = frame->TransparentIndex();
        if (transparent >= 0 && transparent < Count()) ++histogram[static_cast<size_t>(transparent)].count;
    }

    // Descending by count, with the classic quicksort (ties in no set order).
    auto sort = [&histogram](int low, int high, auto& self) -> void {
        int i = low;
        do {
            i = low;
            int j = high;
            int64_t pivot = histogram[static_cast<size_t>((low + high) / 2)].count;
            do {
                while (histogram[i].count > pivot) ++i;
                while (histogram[j].count < pivot) --j;
                if (i <= j) {
                    std::swap(histogram[i], histogram[j]);
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (low < j) self(low, j, self);
            low = i;
        } while (i < high);
    };
    sort(0, Count() - 1, sort);

    bool same = true;
    for (int i = 0; i < Count(); ++i) same = same && histogram[i].index == i;
    if (same) return true;

    std::vector<uint8_t> newPosition(colors_.size());
    std::vector<TGIFColor> reordered(colors_.size());
    int used = 0;
    for (int i = 0; i < Count(); ++i) {
        newPosition[histogram[i].index] = static_cast<uint8_t>(i);
        reordered[i] = colors_[histogram[i].index];
        if (histogram[i].count > 0) ++used;
    }
    for (TGIFSubImage* frame : frames) {
        for (uint8_t& pixel : frame->IndexData())
            if (pixel < Count()) pixel = newPosition[pixel];
        TGIFGraphicControlExtension* control = frame->GraphicControl();
        if (frame->HasTransparency && control != nullptr && control->TransparentIndex() < Count())
            control->SetTransparentIndex(newPosition[control->TransparentIndex()]);
    }
    if (background >= 0 && background < Count()) image_->Header().BackgroundColorIndex = newPosition[background];
    colors_ = std::move(reordered);
    colors_.resize(static_cast<size_t>(used));
    return true;
}

void TGIFColorMap::SaveToStream(TStream& stream, int bits) const {
    if (colors_.empty()) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(3) << std::max(bits, BitsPerPixel()), 0);
    for (size_t i = 0; i < colors_.size(); ++i) {
        bytes[i * 3] = colors_[i].Red;
        bytes[i * 3 + 1] = colors_[i].Green;
        bytes[i * 3 + 2] = colors_[i].Blue;
    }
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TGIFColorMap::LoadFromStream(TStream& stream, int count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 3);
    ReadExact(stream, bytes.data(), static_cast<int64_t>(bytes.size()));
    std::vector<TGIFColor> colors(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) colors[i] = {bytes[i * 3], bytes[i * 3 + 1], bytes[i * 3 + 2]};
    Import(colors);
    sorted_ = false;
}

// ---------------------------------------------------------------- extensions

TGIFExtension::TGIFExtension(TGIFSubImage* frame) : TGIFItem(frame ? frame->Image() : nullptr), frame_(frame) {}

void TGIFExtension::SaveToStream(TStream& stream) {
    WriteByte(stream, 0x21);
    WriteByte(stream, ExtensionType());
    SaveBody(stream);
}

void TGIFExtension::LoadFromStream(TStream& stream) {
    uint8_t head[2];
    ReadExact(stream, head, 2);
    if (head[0] != 0x21) throw GIFException("Invalid extension introducer");
    if (head[1] != ExtensionType()) throw GIFException("Internal error: Extension Instance does not match Extension Label");
    LoadBody(stream);
}

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame) : TGIFExtension(frame) {
    if (frame_ != nullptr && frame_->graphicControl_ == nullptr) frame_->graphicControl_ = this;
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
    if (frame_ != nullptr && frame_->graphicControl_ == this) {
        if (TransparentFlag()) frame_->HasTransparency = false;
        frame_->graphicControl_ = nullptr;
    }
}

void TGIFGraphicControlExtension::SetTransparentFlag(bool value) {
    packed_ = static_cast<uint8_t>(value ? packed_ | 1 : packed_ & ~1);
    if (frame_ != nullptr) frame_->HasTransparency = value;
}

void TGIFGraphicControlExtension::SetUserInputFlag(bool value) {
    packed_ = static_cast<uint8_t>(value ? packed_ | 2 : packed_ & ~2);
}

void TGIFGraphicControlExtension::SetTransparentIndex(int value) {
    if (frame_ != nullptr) {
        int count = frame_->ActiveColorMap().Count();
        if (count > 0 && value >= count) {
            Warning(1, "Invalid color index");
            value = 0;
        }
    }
    transparentIndex_ = static_cast<uint8_t>(value);
}

// The block size and terminator are always written as 4 and 0: a stored
// odd value would break the block structure of the file written.
void TGIFGraphicControlExtension::SaveBody(TStream& stream) {
    uint8_t body[6] = {4, packed_, static_cast<uint8_t>(delay_), static_cast<uint8_t>(delay_ >> 8), transparentIndex_, 0};
    stream.WriteBuffer(body, 6);
}

void TGIFGraphicControlExtension::LoadBody(TStream& stream) {
    uint8_t body[6] = {};
    if (ReadSome(stream, body, 6) != 6) Warning(1, "Premature end of data");
    packed_ = body[1];
    delay_ = Word(body + 2);
    transparentIndex_ = body[4];
    if (TransparentFlag() && frame_ != nullptr) frame_->HasTransparency = true;
}

void TGIFTextExtension::SaveBody(TStream& stream) {
    WriteByte(stream, 12);
    stream.WriteBuffer(Grid.data(), 12);
    SaveTextBlocks(stream, Text);
}

void TGIFTextExtension::LoadBody(TStream& stream) {
    uint8_t body[13];
    ReadExact(stream, body, 13);
    std::copy(body + 1, body + 13, Grid.begin());
    Text = LoadTextBlocks(stream);
}

void TGIFCommentExtension::SaveBody(TStream& stream) { SaveTextBlocks(stream, Text); }

void TGIFCommentExtension::LoadBody(TStream& stream) { Text = LoadTextBlocks(stream); }

void TGIFApplicationExtension::SaveBody(TStream& stream) {
    WriteByte(stream, 11);
    stream.WriteBuffer(Identifier.data(), 11);
    SaveData(stream);
}

void TGIFApplicationExtension::LoadBody(TStream& stream) {
    int length = 0;
    if (!ReadByte(stream, length)) throw EGIFCutShort();
    if (length < 10) throw GIFException("Unsupported Application Extension block size");
    Identifier.fill(0);
    if (length == 10) {
        ReadExact(stream, Identifier.data(), 10);
    } else {
        ReadExact(stream, Identifier.data(), 11);
        Skip(stream, length - 11);
    }
    LoadData(stream);
}

void TGIFApplicationExtension::SaveData(TStream& stream) { WriteByte(stream, 0); }

// Only identifier blocks of 10 or 11 bytes have a class that knows the data.
void TGIFApplicationExtension::LoadData(TStream&) { throw GIFException("Unsupported Application Extension"); }

void TGIFUnknownAppExtension::SaveData(TStream& stream) {
    for (const auto& block : Blocks) {
        if (block.empty()) continue;
        for (size_t at = 0; at < block.size(); at += 255) {
            size_t length = std::min<size_t>(255, block.size() - at);
            WriteByte(stream, static_cast<int>(length));
            stream.WriteBuffer(block.data() + at, static_cast<int64_t>(length));
        }
    }
    WriteByte(stream, 0);
}

void TGIFUnknownAppExtension::LoadData(TStream& stream) {
    Blocks.clear();
    int length = 0;
    while (ReadByte(stream, length) && length > 0) {
        std::vector<uint8_t> block(static_cast<size_t>(length));
        ReadExact(stream, block.data(), length);
        Blocks.push_back(std::move(block));
    }
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {
    std::memcpy(Identifier.data(), "NETSCAPE2.0", 11);
}

void TGIFAppExtNSLoop::SaveData(TStream& stream) {
    uint8_t loop[4] = {3, 1, static_cast<uint8_t>(LoopCount), static_cast<uint8_t>(LoopCount >> 8)};
    stream.WriteBuffer(loop, 4);
    if (BufferSizeHint != 0) {
        uint8_t hint[6] = {5, 2};
        for (int i = 0; i < 4; ++i) hint[2 + i] = static_cast<uint8_t>(BufferSizeHint >> (8 * i));
        stream.WriteBuffer(hint, 6);
    }
    WriteByte(stream, 0);
}

void TGIFAppExtNSLoop::LoadData(TStream& stream) {
    int length = 0;
    while (ReadByte(stream, length) && length > 0) {
        int kind = 0;
        if (!ReadByte(stream, kind)) break;
        if ((kind & 7) == 1) {
            if (length < 3) throw GIFException("Invalid GIF data");
            uint8_t bytes[2];
            ReadExact(stream, bytes, 2);
            LoopCount = Word(bytes);
            Skip(stream, length - 3);
        } else if ((kind & 7) == 2) {
            if (length < 5) throw GIFException("Invalid GIF data");
            uint8_t bytes[4];
            ReadExact(stream, bytes, 4);
            BufferSizeHint = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
            Skip(stream, length - 5);
        } else {
            Skip(stream, length - 1);
        }
    }
}

namespace {

// The extension class for the bytes at the stream's position (0x21 and the
// label), or null for a label without one; the position is left where it
// was.
std::unique_ptr<TGIFExtension> CreateExtensionFor(TStream& stream, TGIFSubImage* frame) {
    int64_t start = stream.GetPosition();
    uint8_t head[2];
    ReadExact(stream, head, 2);
    std::unique_ptr<TGIFExtension> extension;
    switch (head[1]) {
    case 0x01: extension = std::make_unique<TGIFTextExtension>(frame); break;
    case 0xF9: extension = std::make_unique<TGIFGraphicControlExtension>(frame); break;
    case 0xFE: extension = std::make_unique<TGIFCommentExtension>(frame); break;
    case 0xFF: {
        int length = 0;
        if (!ReadByte(stream, length)) throw EGIFCutShort();
        char identifier[11] = {};
        if (length == 11) {
            ReadExact(stream, identifier, 11);
            if (std::memcmp(identifier, "NETSCAPE2.0", 11) == 0 || std::memcmp(identifier, "ANIMEXTS1.0", 11) == 0)
                extension = std::make_unique<TGIFAppExtNSLoop>(frame);
            else
                extension = std::make_unique<TGIFUnknownAppExtension>(frame);
        } else if (length == 10) {
            extension = std::make_unique<TGIFUnknownAppExtension>(frame);
        } else {
            extension = std::make_unique<TGIFApplicationExtension>(frame);
        }
        break;
    }
    default: break;  // a label nobody registered: the caller skips it
    }
    stream.SetPosition(start);
    return extension;
}

}  // namespace

// ---------------------------------------------------------------- frames

TGIFSubImage::TGIFSubImage(TGIFImage* image) : TGIFItem(image), localTable_(image, this) {}

TGIFSubImage::~TGIFSubImage() {
    // Extensions look at the frame while they go.
    while (!extensions_.empty()) extensions_.pop_back();
    if (image_ != nullptr) image_->livePixels_ -= countedPixels_;
}

TGIFVersion TGIFSubImage::GetVersion() const {
    return localTable_.Optimized() || !extensions_.empty() ? gv89a : gv87a;
}

const TGIFColorMap& TGIFSubImage::ActiveColorMap() const {
    if (localTable_.Count() > 0) return localTable_;
    if (image_ != nullptr && image_->GlobalColorMap().Count() > 0) return image_->GlobalColorMap();
    return localTable_;
}

int TGIFSubImage::AddExtension(std::unique_ptr<TGIFExtension> extension) {
    extensions_.push_back(std::move(extension));
    return static_cast<int>(extensions_.size()) - 1;
}

void TGIFSubImage::DeleteExtension(const TGIFExtension* extension) {
    auto at = std::find_if(extensions_.begin(), extensions_.end(),
                           [extension](const auto& item) { return item.get() == extension; });
    if (at != extensions_.end()) extensions_.erase(at);
}

void TGIFSubImage::AllocatePixels() {
    int64_t pixels = int64_t{width_} * height_;
    if (image_ != nullptr) {
        if (pixels > image_->MaxFramePixels)
            throw GIFException(FormatStr("Image too large: a frame of %d x %d pixels", width_, height_));
        if (image_->livePixels_ - countedPixels_ + pixels > image_->MaxImagePixels) {
            int64_t others = image_->AllocatedPixels();
            for (const auto& frame : image_->Frames())
                if (frame.get() == this) others -= static_cast<int64_t>(indexData_.size());
            if (others + pixels > image_->MaxImagePixels)
                throw GIFException(FormatStr("Image too large: a frame of %d x %d pixels after frames of ", width_, height_) +
                                   std::to_string(others) + " pixels, where all frames together hold at most " +
                                   std::to_string(image_->MaxImagePixels));
        }
    }
    // A picture made during a load is judged by its size before it is made.
    JudgePictureWork(pixels);
    indexData_.assign(static_cast<size_t>(pixels), 0);
    PixelsChanged();
}

void TGIFSubImage::PixelsChanged() {
    const auto pixels = static_cast<int64_t>(indexData_.size());
    if (image_ != nullptr) image_->livePixels_ += pixels - countedPixels_;
    countedPixels_ = pixels;
}

void TGIFSubImage::SetLeft(int value) {
    RequirePosition(value);
    // A frame not yet given a side reaches as far as its corner.
    const std::string refusal = FrameRefusal(value, top_, std::max<int>(width_, 1), std::max<int>(height_, 1));
    if (!refusal.empty()) throw GIFException(refusal);
    left_ = static_cast<uint16_t>(value);
}

void TGIFSubImage::SetTop(int value) {
    RequirePosition(value);
    const std::string refusal = FrameRefusal(left_, value, std::max<int>(width_, 1), std::max<int>(height_, 1));
    if (!refusal.empty()) throw GIFException(refusal);
    top_ = static_cast<uint16_t>(value);
}

void TGIFSubImage::SetWidth(int value) {
    RequireSize(value, height_, "frame");
    const std::string refusal = FrameRefusal(left_, top_, value, std::max<int>(height_, 1));
    if (!refusal.empty()) throw GIFException(refusal);
    if (value != width_) {
        width_ = static_cast<uint16_t>(value);
        AllocatePixels();
    }
    if (image_ == nullptr) return;
    int right = std::min(left_ + width_, 65535);
    if (right > image_->Width()) {
        bool warn = image_->Width() != 0;
        image_->Header().ScreenWidth = static_cast<uint16_t>(right);
        if (warn) {
            Warning(1, "Image width too small for contained frames");
            Warning(1, "Image exceeds Logical Screen size");
        }
    }
}

void TGIFSubImage::SetHeight(int value) {
    RequireSize(width_, value, "frame");
    const std::string refusal = FrameRefusal(left_, top_, std::max<int>(width_, 1), value);
    if (!refusal.empty()) throw GIFException(refusal);
    if (value != height_) {
        height_ = static_cast<uint16_t>(value);
        AllocatePixels();
    }
    if (image_ == nullptr) return;
    int bottom = std::min(top_ + height_, 65535);
    if (bottom > image_->Height()) {
        bool warn = image_->Height() != 0;
        image_->Header().ScreenHeight = static_cast<uint16_t>(bottom);
        if (warn) {
            Warning(1, "Image height too small for contained frames");
            Warning(1, "Image exceeds Logical Screen size");
        }
    }
}

int TGIFSubImage::GetBoundsPart(int part) const {
    switch (part) {
    case 1: return left_;
    case 2: return top_;
    case 3: return width_;
    case 4: return height_;
    default: return 0;
    }
}

uint8_t* TGIFSubImage::ScanLine(int row) {
    if (row < 0 || row >= height_) throw GIFException("Invalid pixel coordinates");
    if (width_ == 0) throw GIFException("Image is empty");
    if (indexData_.size() != static_cast<size_t>(width_) * height_) AllocatePixels();
    return indexData_.data() + static_cast<size_t>(row) * width_;
}

int TGIFSubImage::GetPixelIndex(int x, int y) {
    if (x < 0 || x >= width_) throw GIFException("Invalid pixel coordinates");
    return ScanLine(y)[x];
}

void TGIFSubImage::Clear() {
    DropRendered();
    while (!extensions_.empty()) extensions_.pop_back();
    localTable_.Clear();
    indexData_.clear();
    PixelsChanged();
    left_ = top_ = width_ = height_ = 0;
    packed_ = 0;
    HasTransparency = false;
}

void TGIFSubImage::Assign(const TGIFSubImage& source) {
    Clear();
    left_ = source.left_;
    top_ = source.top_;
    width_ = source.width_;
    height_ = source.height_;
    packed_ = source.packed_;
    HasTransparency = source.HasTransparency;
    localTable_.Assign(source.localTable_);
    AllocatePixels();
    indexData_ = source.indexData_;
    PixelsChanged();
    loadedPixels_ = source.loadedPixels_;
    // Extensions are copied by writing and reading them back with this
    // frame as their owner.
    TMemoryStream copy;
    for (const auto& extension : source.extensions_) extension->SaveToStream(copy);
    WriteByte(copy, 0x2C);
    copy.SetPosition(0);
    LoadExtensions(copy);
    HasTransparency = source.HasTransparency;
}

void TGIFSubImage::Assign(const TBitmap& bitmap) {
    RequireSize(bitmap.Width(), bitmap.Height(), "picture");
    Clear();
    if (bitmap.Empty()) return;
    SetWidth(bitmap.Width());
    SetHeight(bitmap.Height());

    TPixelFormat format = bitmap.PixelFormat();
    bool indexed = format == TPixelFormat::pf1bit || format == TPixelFormat::pf4bit || format == TPixelFormat::pf8bit;
    // Made in place (no copy of a frame's pixels).
    const TBitmap reduced = indexed ? TBitmap()
                            : image_ != nullptr ? ReduceBitmapColors(bitmap, image_->ReductionMethod, image_->DitherMethod,
                                                                     nullptr, image_->ReductionColorBits)
                                                : ConvertTo24Bit(bitmap);
    const TBitmap* source = indexed ? &bitmap : &reduced;
    if (image_ != nullptr) image_->Progress(psStarting, 0, "Converting...");
    try {
        if (!source->Empty()) {
            int width = source->Width(), height = source->Height();
            format = source->PixelFormat();
            if (format == TPixelFormat::pf24bit) {
                // Neighbouring pixels mostly repeat a few colours: a small
                // cache of recent (colour, index) pairs saves most searches.
                struct Cached {
                    TGIFColor color;
                    int index = -1;
                };
                std::array<Cached, 8> cache{};
                int next = 0;
                for (int y = 0; y < height; ++y) {
                    const uint8_t* in = source->ScanLine(y);
                    uint8_t* out = ScanLine(y);
                    for (int x = 0; x < width; ++x, in += 3) {
                        TGIFColor color{in[2], in[1], in[0]};
                        int index = -1;
                        for (int k = 0; k < 8 && index < 0; ++k) {
                            const Cached& entry = cache[(next - 1 - k + 16) % 8];
                            if (entry.index >= 0 && entry.color == color) index = entry.index;
                        }
                        if (index < 0) {
                            index = localTable_.AddUnique(color);
                            cache[next] = {color, index};
                            next = (next + 1) % 8;
                        }
                        out[x] = static_cast<uint8_t>(index);
                    }
                    if (image_ != nullptr && y % 32 == 0) image_->Progress(psRunning, y * 100 / height, "Converting...");
                }
            } else {
                // 1, 4 and 8 bits: one byte per pixel, most significant bits
                // first.
                localTable_.Import(BitmapPalette(*source));
                int bits = format == TPixelFormat::pf1bit ? 1 : format == TPixelFormat::pf4bit ? 4 : 8;
                for (int y = 0; y < height; ++y) {
                    const uint8_t* in = source->ScanLine(y);
                    uint8_t* out = ScanLine(y);
                    if (bits == 8) {
                        std::copy_n(in, width, out);
                    } else {
                        for (int x = 0; x < width; ++x) {
                            int bit = x * bits;
                            out[x] = static_cast<uint8_t>((in[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1));
                        }
                    }
                    if (image_ != nullptr && y % 32 == 0) image_->Progress(psRunning, y * 100 / height, "Converting...");
                }
            }
        }
    } catch (...) {
        if (image_ != nullptr) image_->Progress(psEnding, 0, "Converting...");
        throw;
    }
    if (image_ != nullptr) image_->Progress(psEnding, 100, "Converting...");
}

void TGIFSubImage::AddMask(const std::vector<uint8_t>& mask) {
    localTable_.SortByUse();
    if (localTable_.Count() < 1 || localTable_.Count() > 255) {
        Warning(1, "Color table overflow");
        return;
    }
    int index = localTable_.Add({0, 0, 0});
    bool masked = false;
    size_t count = std::min(mask.size(), indexData_.size());
    for (size_t i = 0; i < count; ++i) {
        if (mask[i] != 0) {
            indexData_[i] = static_cast<uint8_t>(index);
            masked = true;
        }
    }
    if (!masked) {
        localTable_.Delete(index);
        return;
    }
    auto control = std::make_unique<TGIFGraphicControlExtension>(this);
    control->SetTransparentFlag(true);
    control->SetTransparentIndex(index);
    AddExtension(std::move(control));
}

int TGIFSubImage::TransparentIndex() const {
    return HasTransparency && graphicControl_ != nullptr ? graphicControl_->TransparentIndex() : -1;
}

TBitmap TGIFSubImage::ToBitmap() const {
    TBitmap bitmap = MakeBitmap(width_, height_, TPixelFormat::pf24bit);
    if (Empty()) return bitmap;
    const TGIFColorMap& table = ActiveColorMap();
    for (int y = 0; y < height_; ++y) {
        const uint8_t* in = indexData_.data() + static_cast<size_t>(y) * width_;
        for (int x = 0; x < width_; ++x)
            if (in[x] < table.Count()) SetBitmapPixel(bitmap, x, y, table[in[x]]);
    }
    return bitmap;
}

void TGIFSubImage::LoadExtensions(TStream& stream) {
    int byte = 0;
    if (!ReadByte(stream, byte)) return;
    bool stray = false;
    while (byte != 0x2C && byte != 0x3B) {
        if (byte != 0x21) {
            // A byte that starts no block (a writer's leftover) is passed
            // over, as other readers pass it: the blocks after it are read.
            if (!stray && byte != 0) Warning(1, "Unknown GIF block type");
            stray = stray || byte != 0;
            if (!ReadByte(stream, byte)) return;
            continue;
        }
        stray = false;
        StepBack(stream);
        std::unique_ptr<TGIFExtension> extension = CreateExtensionFor(stream, this);
        if (extension) {
            extension->LoadFromStream(stream);
            AddExtension(std::move(extension));
        } else {
            // Extensions share one framing, so one of a kind unknown here
            // is passed over whole: label, then its sub-blocks.
            Warning(1, "Unknown extension type");
            Skip(stream, 2);
            int length = 0;
            while (ReadByte(stream, length) && length > 0) Skip(stream, length);
        }
        if (!ReadByte(stream, byte)) return;
    }
    StepBack(stream);
}

void TGIFSubImage::LoadFromStream(TStream& stream) {
    Clear();
    loadedPixels_ = 0;
    LoadExtensions(stream);
    int byte = 0;
    // The data end among the frame's blocks: no frame, a file cut short.
    if (!ReadByte(stream, byte)) throw EGIFCutShort();
    StepBack(stream);
    if (byte == 0x3B || byte == 0) return;

    uint8_t descriptor[10];
    ReadExact(stream, descriptor, 10);
    left_ = Word(descriptor + 1);
    top_ = Word(descriptor + 3);
    width_ = Word(descriptor + 5);
    height_ = Word(descriptor + 7);
    packed_ = descriptor[9];
    const int tableEntries = (packed_ & 0x80) ? 2 << (packed_ & 7) : 0;
    if (width_ == 0 || height_ == 0) {
        // No pixels to paint: the frame stays (its delay and disposal still
        // count), empty, and its data is passed over. Some writers leave the
        // table and the data of such an image out: what the file does not
        // hold is not looked for, and its trailer stays the trailer.
        width_ = height_ = 0;
        Warning(1, "Image has no pixels");
        if (tableEntries > 0 && stream.Remaining() >= 3 * tableEntries) localTable_.LoadFromStream(stream, tableEntries);
        int minimumCodeSize = 0, length = 0;
        if (ReadByte(stream, minimumCodeSize)) {
            if (minimumCodeSize == 0x3B) StepBack(stream);
            else
                while (ReadByte(stream, length) && length > 0) Skip(stream, length);
        }
        return;
    }
    if (tableEntries > 0) localTable_.LoadFromStream(stream, tableEntries);
    DecodePixels(stream);
}

namespace {

// The bytes of the data sub-blocks from the stream's position on (what a
// cut file still holds of the last one counted), and whether the data end
// before their terminator; the position stays.
int64_t SubBlockBytes(TStream& stream, bool& cut) {
    const int64_t start = stream.GetPosition();
    int64_t total = 0;
    int length = 0;
    cut = true;
    while (ReadByte(stream, length)) {
        if (length == 0) {
            cut = false;
            break;
        }
        const int64_t held = std::min<int64_t>(length, stream.Remaining());
        total += held;
        Skip(stream, held);
    }
    stream.SetPosition(start);
    return total;
}

// Frames this small are made whatever their data: a cut or empty frame
// keeps its fill value. Past that a file's frames hold at most this many
// pixels for each one their data filled (a file cut in its last frame
// keeps the rows it has, unless nearly all of it is missing).
constexpr int64_t kFrameWithoutDataBound = int64_t{1} << 16;
constexpr int64_t kMostFillPerFilledPixel = 16;

// Whether a frame of pixels is made from bytes of codes (a frame its data
// cannot fill is refused before it is).
bool FrameIsMade(int64_t pixels, int64_t bytes, int minimumCodeSize) {
    return pixels <= kFrameWithoutDataBound || GifMostPixelsOf(bytes, minimumCodeSize) >= pixels;
}

// The pixels of the frames a load of the blocks from the stream's position
// on will make, as their descriptors declare them, walked without decoding
// (the position stays): what the frames will hold and the codes that fill
// them are judged before the first is decoded.
int64_t DeclaredFramePixels(TStream& stream) {
    const int64_t start = stream.GetPosition();
    int64_t total = 0;
    int byte = 0;
    while (ReadByte(stream, byte) && byte != 0x3B) {
        if (byte == 0) continue;
        if (byte == 0x21) {
            Skip(stream, 1);
            int length = 0;
            while (ReadByte(stream, length) && length > 0) Skip(stream, length);
            continue;
        }
        if (byte != 0x2C) break;
        uint8_t descriptor[9];
        if (ReadSome(stream, descriptor, 9) != 9) break;
        const int64_t pixels = int64_t{Word(descriptor + 4)} * Word(descriptor + 6);
        if (descriptor[8] & 0x80) Skip(stream, int64_t{3} << ((descriptor[8] & 7) + 1));
        int minimumCodeSize = 0;
        if (!ReadByte(stream, minimumCodeSize)) break;
        bool cut = false;
        const int64_t bytes = SubBlockBytes(stream, cut);
        if (FrameIsMade(pixels, bytes, minimumCodeSize)) total += pixels;
        if (cut) break;
        int length = 0;
        while (ReadByte(stream, length) && length > 0) Skip(stream, length);
    }
    stream.SetPosition(start);
    return total;
}

}  // namespace

void TGIFSubImage::DecodePixels(TStream& stream) {
    int minimumCodeSize = 0;
    bool coded = ReadByte(stream, minimumCodeSize);
    // A file that ends after the descriptor: the frame keeps its fill.
    if (coded && minimumCodeSize == 0x3B) {
        StepBack(stream);
        coded = false;
    }
    // Codes are at most 12 bits, so the first ones, one bit wider than the
    // minimum, allow a minimum of up to 11 (used by some encoders for
    // pictures of few colours too); anything above codes nothing.
    if (coded && minimumCodeSize > 11) throw GIFException("Invalid LZW minimum code size");
    // A frame far larger than its data could fill is damage: refused before
    // its pixels are allocated, as a frame of the screen's size made of a
    // few bytes would otherwise cost its whole size.
    const int64_t pixels = int64_t{width_} * height_;
    const auto tooShort = [this] {
        return GIFException(FormatStr("Image data too short for a frame of %d x %d pixels", width_, height_));
    };
    // A file cut after the descriptor gives no frame at all.
    bool cut = !coded && stream.Remaining() == 0;
    if (cut) throw EGIFCutShort();
    if (!FrameIsMade(pixels, coded ? SubBlockBytes(stream, cut) : 0, minimumCodeSize)) {
        if (cut) throw EGIFCutShort();
        throw tooShort();
    }
    AllocatePixels();
    int fill = std::max(TransparentIndex(), 0);
    std::fill(indexData_.begin(), indexData_.end(), static_cast<uint8_t>(fill));
    // What the data really filled, counted over the whole file as well: a
    // frame far larger than the pixels its codes gave is damage, however
    // many codes its bytes could have held.
    loadedPixels_ = 0;
    const auto countFilled = [&] {
        if (image_ != nullptr) {
            image_->readPixels_ += pixels;
            image_->filledPixels_ += loadedPixels_;
        }
        const int64_t made = image_ != nullptr ? image_->readPixels_ : pixels;
        const int64_t filled = image_ != nullptr ? image_->filledPixels_ : loadedPixels_;
        if (made > kFrameWithoutDataBound && filled < made / kMostFillPerFilledPixel) throw tooShort();
    };
    if (!coded) {
        countFilled();
        return;
    }
    TLZWDecoder decoder(stream, minimumCodeSize, [this](const std::string& message) { Warning(1, message); });

    auto fillRow = [&](int row) {
        ChargeWork(width_);
        uint8_t* out = indexData_.data() + static_cast<size_t>(row) * width_;
        for (int x = 0; x < width_; ++x) {
            int value = decoder.NextValue();
            if (value < 0) return false;
            out[x] = static_cast<uint8_t>(value);
            ++loadedPixels_;
        }
        return true;
    };
    bool complete = true;
    if (Interlaced()) {
        static constexpr int kStart[4] = {0, 4, 2, 1};
        static constexpr int kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4 && complete; ++pass)
            for (int row = kStart[pass]; row < height_ && complete; row += kStep[pass]) complete = fillRow(row);
    } else {
        for (int row = 0; row < height_ && complete; ++row) complete = fillRow(row);
    }
    // Normally the end code; then whatever data is left in the frame's
    // sub-blocks is passed over, so the next block is read from its start.
    // Pixels past the frame's last are data the frame cannot hold.
    if (decoder.NextValue() >= 0 && complete) Warning(1, "Too much image data");
    decoder.SkipRest();
    countFilled();
}

int TGIFSubImage::IndexBits() const {
    if (indexData_.empty()) return 0;
    return BitsFor(*std::max_element(indexData_.begin(), indexData_.end()) + 1);
}

// A local table is written as large as the frame's indices need, the
// global table as large as its frames' need (GlobalBits): every pixel is
// written as it was read.
void TGIFSubImage::EncodePixels(TStream& stream) {
    int imageBits = 0;
    if (localTable_.Count() == 0 && image_ != nullptr)
        imageBits = image_->savingBits_ > 0 ? image_->savingBits_ : image_->BitsPerPixel();
    const int bits = std::max(localTable_.Count() > 0 || image_ == nullptr ? localTable_.BitsPerPixel() : imageBits,
                              IndexBits());
    std::unique_ptr<TGIFEncoder> encoder = CreateGIFEncoder(image_ != nullptr ? image_->CompressionMethod : cmLZW);
    encoder->Compress(stream, bits, 1 << bits, indexData_.data(), Interlaced(), height_, width_);
}

void TGIFSubImage::SaveToStream(TStream& stream) {
    // A frame alone is its picture: of no size it is nothing to write.
    if (Empty()) throw GIFException(GifEmptyRefusal(width_, height_));
    RequireWritable();
    SaveBlocksToStream(stream);
}

void TGIFSubImage::RequireWritable() const {
    if (Empty()) return;
    const std::string refusal = FrameRefusal(left_, top_, width_, height_);
    if (!refusal.empty()) throw GIFException(refusal);
}

void TGIFSubImage::SaveBlocksToStream(TStream& stream) {
    for (const auto& extension : extensions_) extension->SaveToStream(stream);
    SaveImageToStream(stream);
}

void TGIFSubImage::SaveImageToStream(TStream& stream) {
    if (Empty()) return;
    RequireWritable();
    const int localBits = std::max(localTable_.BitsPerPixel(), IndexBits());
    if (localTable_.Count() > 0) {
        packed_ = static_cast<uint8_t>(0x80 | (localTable_.Optimized() ? 0x20 : 0) | ((localBits - 1) & 7));
    } else {
        packed_ &= 0x58;
    }
    uint8_t descriptor[10] = {0x2C,
                              static_cast<uint8_t>(left_), static_cast<uint8_t>(left_ >> 8),
                              static_cast<uint8_t>(top_), static_cast<uint8_t>(top_ >> 8),
                              static_cast<uint8_t>(width_), static_cast<uint8_t>(width_ >> 8),
                              static_cast<uint8_t>(height_), static_cast<uint8_t>(height_ >> 8),
                              packed_};
    stream.WriteBuffer(descriptor, 10);
    localTable_.SaveToStream(stream, localBits);
    EncodePixels(stream);
}

// ---------------------------------------------------------------- image

TGIFImage::TGIFImage() : header_(this) {}

TGIFImage::~TGIFImage() { StopDraw(); }

void TGIFImage::Warning(int severity, const std::string& message) {
    if (OnGIFWarning) OnGIFWarning(*this, severity, message);
}

void TGIFImage::Progress(TGIFProgressStage stage, int percent, const std::string& message) {
    if (OnProgress) OnProgress(*this, stage, percent, message);
}

int64_t TGIFImage::AllocatedPixels() const {
    int64_t total = 0;
    for (const auto& frame : frames_) total += static_cast<int64_t>(frame->IndexData().size());
    return total;
}

int TGIFImage::AddImage(const TBitmap& bitmap) {
    // A frame made of no pixels would be counted and written as nothing.
    if (bitmap.Width() < 1 || bitmap.Height() < 1) throw GIFException(GifEmptyRefusal(bitmap.Width(), bitmap.Height()));
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->Assign(bitmap);
    StopDraw();
    DropRendered();
    frames_.push_back(std::move(frame));
    return Count() - 1;
}

int TGIFImage::AddImage(std::unique_ptr<TGIFSubImage> frame) {
    // A frame read from a file keeps its place, of no size or not (its
    // delay and disposal count); one made here holds pixels.
    if (frame->Empty() && frame->loadedPixels_ < 0) throw GIFException(GifEmptyRefusal(frame->Width(), frame->Height()));
    StopDraw();
    DropRendered();
    frames_.push_back(std::move(frame));
    return Count() - 1;
}

void TGIFImage::DeleteFrame(int index) {
    StopDraw();
    DropRendered();
    frames_.erase(frames_.begin() + index);
}

void TGIFImage::Clear() {
    StopDraw();
    readPixels_ = filledPixels_ = 0;
    cutShort_ = false;
    DropRendered();
    globalPalette_.clear();
    frames_.clear();
    header_.GlobalTable.Clear();
    header_.ScreenWidth = header_.ScreenHeight = 0;
    header_.Packed = 0;
}

void TGIFImage::SetWidth(int value) {
    RequireSize(value, header_.ScreenHeight, "screen");
    for (const auto& frame : frames_)
        if (frame->Left() + frame->Width() > value) throw GIFException("Image width too small for contained frames");
    header_.ScreenWidth = static_cast<uint16_t>(value);
}

void TGIFImage::SetHeight(int value) {
    RequireSize(header_.ScreenWidth, value, "screen");
    for (const auto& frame : frames_)
        if (frame->Top() + frame->Height() > value) throw GIFException("Image height too small for contained frames");
    header_.ScreenHeight = static_cast<uint16_t>(value);
}

TGIFVersion TGIFImage::Version() const {
    TGIFVersion version = gvUnknown;
    for (const auto& frame : frames_) {
        version = std::max(version, frame->GetVersion());
        if (version == gv89a) break;
    }
    return version;
}

int TGIFImage::BitsPerPixel() const {
    int bits = header_.GlobalTable.BitsPerPixel();
    for (const auto& frame : frames_) bits = std::max(bits, frame->LocalTable().BitsPerPixel());
    return bits;
}

int TGIFImage::GlobalBits() const {
    int bits = header_.GlobalTable.BitsPerPixel();
    for (const auto& frame : frames_)
        if (frame->LocalTable().Count() == 0) bits = std::max(bits, frame->IndexBits());
    return bits;
}

void TGIFImage::LoadHeader(TStream& stream) {
    int64_t start = stream.GetPosition();
    auto isGif = [](const uint8_t* signature) {
        return std::toupper(signature[0]) == 'G' && std::toupper(signature[1]) == 'I' && std::toupper(signature[2]) == 'F';
    };
    uint8_t signature[6];
    ReadExact(stream, signature, 6);
    if (!isGif(signature)) {
        // Some producers put four bytes of their own before the signature.
        stream.SetPosition(std::min(start + 4, stream.GetSize()));
        ReadExact(stream, signature, 6);
        if (!isGif(signature)) throw GIFException("Invalid GIF signature");
    }
    uint8_t screen[7];
    ReadExact(stream, screen, 7);
    header_.ScreenWidth = Word(screen);
    header_.ScreenHeight = Word(screen + 2);
    header_.Packed = screen[4];
    header_.BackgroundColorIndex = screen[5];
    header_.AspectRatio = screen[6];
    if (header_.Packed & 0x80)
        header_.GlobalTable.LoadFromStream(stream, 2 << (header_.Packed & 7));
    else
        header_.GlobalTable.Clear();
}

void TGIFImage::SaveHeader(TStream& stream) {
    TGIFVersion version = Version();
    if (version == gvUnknown) throw GIFException("Unsupported GIF version");
    const bool nothing = ShowsNothing();
    stream.WriteBuffer(version == gv87a && !nothing ? "GIF87a" : "GIF89a", 6);
    const TGIFColorMap& global = header_.GlobalTable;
    uint8_t packed = static_cast<uint8_t>((ColorResolution() & 7) << 4);
    if (global.Count() > 0) {
        packed |= 0x80;
        if (global.Optimized()) packed |= 0x08;
        packed |= static_cast<uint8_t>((GlobalBits() - 1) & 7);
    } else {
        packed |= static_cast<uint8_t>((BitsPerPixel() - 1) & 7);
    }
    header_.Packed = packed;
    const uint16_t width = nothing ? std::max<uint16_t>(header_.ScreenWidth, 1) : header_.ScreenWidth;
    const uint16_t height = nothing ? std::max<uint16_t>(header_.ScreenHeight, 1) : header_.ScreenHeight;
    uint8_t screen[7] = {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(height),
                         static_cast<uint8_t>(height >> 8), packed, header_.BackgroundColorIndex, header_.AspectRatio};
    stream.WriteBuffer(screen, 7);
    global.SaveToStream(stream, GlobalBits());
}

void TGIFImage::LoadFrames(TStream& stream) {
    auto skipZeros = [&stream](int& byte) {
        while (ReadByte(stream, byte))
            if (byte != 0) return true;
        return false;
    };
    int byte = 0;
    if (!skipZeros(byte)) return;
    while (byte != 0x3B) {
        if (byte != 0x21 && byte != 0x2C) {
            // Bytes that start no block are passed over, as other readers
            // pass them; running to the end, the last is taken for a trailer
            // that is not one, not for a file cut short.
            Warning(1, "Unknown GIF block type");
            do {
                if (!ReadByte(stream, byte)) {
                    StepBack(stream);
                    return;
                }
            } while (byte != 0x21 && byte != 0x2C && byte != 0x3B);
            continue;
        }
        StepBack(stream);
        auto frame = std::make_unique<TGIFSubImage>(this);
        try {
            frame->LoadFromStream(stream);
        } catch (const EGIFCutShort&) {
            // The data ran out inside the frame's blocks: a file cut short,
            // whose whole frames are shown as viewers show them. A file cut
            // before its first frame is nothing to show.
            if (frames_.empty()) throw;
            cutShort_ = true;
            return;
        }
        frames_.push_back(std::move(frame));
        Progress(psRunning, static_cast<int>(stream.GetPosition() * 100 / std::max<int64_t>(stream.GetSize(), 1)),
                 "Loading...");
        if (!skipZeros(byte)) {
            cutShort_ = true;
            return;
        }
    }
    StepBack(stream);
}

namespace {

// No painter may look at the frames while they are set aside.
TGIFImage& StoppedDrawing(TGIFImage& image) {
    image.StopDraw();
    image.DropRendered();
    return image;
}

}  // namespace

TGIFImage::TSetAside::TSetAside(TGIFImage& image)
    : image_(StoppedDrawing(image)), header_(image.header_), frames_(std::move(image.frames_)),
      palette_(std::move(image.globalPalette_)), readPixels_(image.readPixels_),
      filledPixels_(image.filledPixels_), cutShort_(image.cutShort_) {
    image.frames_.clear();
    image.Clear();
}

void TGIFImage::TSetAside::PutBack() {
    // Putting the old picture back is no part of the refused load.
    const TWorkBudgetPause pause;
    image_.Clear();
    image_.header_ = header_;
    image_.frames_ = std::move(frames_);
    image_.globalPalette_ = std::move(palette_);
    image_.readPixels_ = readPixels_;
    image_.filledPixels_ = filledPixels_;
    image_.cutShort_ = cutShort_;
}

void TGIFImage::LoadFromStream(TStream& source) {
    Progress(psStarting, 0, "Loading...");
    TSetAside before(*this);
    int64_t start = source.GetPosition();
    try {
        TBoundedStream stream(source, start, source.GetSize() - start);
        // What the frames make of the bytes is charged to them.
        TWorkBudgetScope budget(std::string(), stream.GetSize());
        LoadHeader(stream);
        // The frames' pixels (a byte each) and the codes that fill them, as
        // the file declares them, judged together by the rule the image
        // library judges a file's frames by: a file whose frames pass its
        // budget is refused before the first is decoded, not after most.
        const int64_t declared = DeclaredFramePixels(stream);
        JudgeDeclaredPicturesWork(declared, declared);
        LoadFrames(stream);
        int byte = 0;
        if (ReadByte(stream, byte)) {
            if (byte != 0x3B) Warning(1, "Invalid Image trailer");
        } else {
            cutShort_ = true;
        }
        // Said whatever listens: the frames before the cut are shown. Cut
        // before its first frame, a file has nothing to show.
        if (cutShort_ && frames_.empty()) throw EGIFCutShort();
        if (cutShort_) Warning(1, "Premature end of data");
        // Frames that reach past a logical screen are clipped by it when
        // shown, as every viewer does; only a screen that gives no size
        // takes that of its frames.
        if (header_.ScreenWidth == 0 || header_.ScreenHeight == 0)
            for (const auto& frame : frames_) {
                header_.ScreenWidth = static_cast<uint16_t>(std::max<int>(header_.ScreenWidth, std::min(frame->Left() + frame->Width(), 65535)));
                header_.ScreenHeight = static_cast<uint16_t>(std::max<int>(header_.ScreenHeight, std::min(frame->Top() + frame->Height(), 65535)));
            }
        int64_t held = 0;
        // A frame holds no more of the screen than its data can fill.
        for (const auto& frame : frames_)
            held += std::min(GifPixelsOnScreen(frame->Left(), frame->Top(), frame->Width(), frame->Height(),
                                               header_.ScreenWidth, header_.ScreenHeight),
                             frame->PixelsItsDataHolds());
        if (GifScreenOfBackgroundOnly(header_.ScreenWidth, header_.ScreenHeight, held))
            throw GIFException(FormatStr("Logical screen of %d x %d pixels far larger than its images",
                                         int{header_.ScreenWidth}, int{header_.ScreenHeight}));
    } catch (...) {
        before.PutBack();
        source.SetPosition(start);
        Progress(psEnding, 0, "Loading...");
        throw;
    }
    Progress(psEnding, 100, "Loading...");
}

bool TGIFImage::ShowsNothing() const {
    return !frames_.empty() && std::all_of(frames_.begin(), frames_.end(), [](const auto& frame) { return frame->Empty(); });
}

void TGIFImage::SaveToStream(TStream& stream) {
    // Refused before anything is written: readers refuse a screen of no
    // size, and a screen grown to one pixel would pass for a picture.
    if (Width() < 1 || Height() < 1) throw GIFException(GifEmptyRefusal(Width(), Height()));
    for (const auto& frame : frames_) frame->RequireWritable();
    Progress(psStarting, 0, "Saving...");
    // The tables stay as they are while the frames are written: their
    // largest is found once, not once for each frame.
    savingBits_ = BitsPerPixel();
    struct TSaved {
        int& bits;
        ~TSaved() { bits = 0; }
    } saved{savingBits_};
    try {
        SaveHeader(stream);
        for (int i = 0; i < Count(); ++i) {
            frames_[static_cast<size_t>(i)]->SaveBlocksToStream(stream);
            Progress(psRunning, (i + 1) * 100 / Count(), "Saving...");
        }
        if (ShowsNothing()) {
            // A transparent control for index 0, a 1 x 1 image over a
            // table of two black entries, its pixel 0 (clear, 0, end).
            static const uint8_t kTransparentPixel[] = {0x21, 0xF9, 4, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0,
                                                        0x80, 0, 0, 0, 0, 0, 0, 2, 2, 0x44, 0x01, 0};
            stream.WriteBuffer(kTransparentPixel, sizeof kTransparentPixel);
        }
        WriteByte(stream, 0x3B);
    } catch (...) {
        Progress(psEnding, 0, "Saving...");
        throw;
    }
    Progress(psEnding, 100, "Saving...");
}

void TGIFImage::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, TFileMode::OpenRead);
    // The load the file's bytes back, named by the file.
    TWorkBudgetScope budget(fileName, stream.GetSize());
    LoadFromStream(stream);
}

void TGIFImage::SaveToFile(const std::string& fileName) {
    TMemoryStream stream;
    SaveToStream(stream);
    WriteFileBytes(fileName, stream.Memory(), stream.Bytes().size());
}
