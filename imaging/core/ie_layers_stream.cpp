#include "imaging/core/ie_layers_stream.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "imaging/core/ie_compose.h"
#include "imaging/core/ie_view.h"
#include "imaging/core/ie_streams.h"
#include "imaging/core/ie_zlib.h"
#include "platform/stream_cap.h"
#include "platform/work_budget.h"

namespace {

constexpr char kMagic[] = "RIDIREVARAVIZ";

// A length read from the stream that must fit in what is left of it.
int64_t CheckedLength(TStream& stream, int64_t length, const char* what) {
    if (length < 0 || length > stream.Remaining())
        throw EReadError(std::string("Invalid layers stream: the ") + what + " does not fit in the stream");
    return length;
}

// The fields of one layer record that the stream's version carries.
void ReadLayerRecord(TStream& s, int32_t version, TIELayer& layer) {
    layer.Visible = IEReadBool(s);
    layer.ShowBox = IEReadBool(s);
    layer.Transparency = IEReadI32(s);
    layer.PosX = IEReadI32(s);
    layer.PosY = IEReadI32(s);
    layer.Cropped = IEReadBool(s);
    layer.Locked = IEReadBool(s);
    layer.Magnify = IEReadBool(s);
    layer.MagnifyRate = IEReadF64(s);
    layer.MagnifyShape = IEReadU8(s);
    if (version >= 3) layer.MagnifySource = IEReadU8(s);
    layer.Operation = IEReadU8(s);
    layer.Width = IEReadI32(s);
    layer.Height = IEReadI32(s);
    // Zero stands for the image's own size; a negative size is damage.
    if (layer.Width < 0 || layer.Height < 0) throw EReadError("Invalid layers stream: a layer's display size is negative");
    if (version >= 3) {
        layer.ResampleFilter = static_cast<TResampleFilter>(IEReadU8(s));
        layer.UseResampleFilter = IEReadBool(s);
        const int64_t nameLength = CheckedLength(s, IEReadI32(s), "layer name");
        layer.Name.assign(static_cast<size_t>(nameLength), '\0');
        s.ReadBuffer(layer.Name.data(), nameLength);
        const int64_t userLength = CheckedLength(s, IEReadI32(s), "layer's user data");
        std::vector<uint8_t> user(static_cast<size_t>(userLength));
        if (userLength > 0) s.ReadBuffer(user.data(), userLength);
        layer.SetUserData(std::move(user));
        layer.IsMask = IEReadBool(s);
    }
    if (version >= 4) layer.Selectable = IEReadBool(s);
    if (version >= 6) layer.ShadeOutside = IEReadBool(s);
}

// The bytes of the stream the layers' images take. Each image must take
// bytes of its own: records pointing at one packed body would have a few
// kilobytes stand for any number of full-size layers.
class TLayerImageBytes {
public:
    // Claims [begin, end) for one image, or refuses it when another image
    // already took any of those bytes.
    void Claim(int64_t begin, int64_t end) {
        const auto after = taken_.upper_bound(begin);
        const bool overlapsNext = after != taken_.end() && after->first < end;
        const bool overlapsPrevious = after != taken_.begin() && std::prev(after)->second > begin;
        if (overlapsNext || overlapsPrevious)
            throw EReadError("Invalid layers stream: two layers' images share bytes of the stream");
        taken_.emplace(begin, end);
    }

private:
    std::map<int64_t, int64_t> taken_;  // begin -> end
};

// The pictures the records of a stream of packed raw bitmaps declare, from
// each image's header, without decoding any: the sum is judged before the
// first layer is made. What cannot be read adds nothing; the load that
// follows says why.
int64_t DeclaredRawPictures(TStream& stream, int32_t version, int32_t count) {
    const int64_t start = stream.GetPosition();
    int64_t declared = 0;
    try {
        TIELayer record(nullptr, false, nullptr);
        for (int32_t i = 0; i < count; ++i) {
            ReadLayerRecord(stream, version, record);
            const uint32_t low = static_cast<uint32_t>(IEReadI32(stream));
            const uint32_t high = static_cast<uint32_t>(IEReadI32(stream));
            const auto imagePosition = static_cast<int64_t>(uint64_t{high} << 32 | low);
            const int64_t next = stream.GetPosition();
            if (imagePosition < 0 || imagePosition >= stream.GetSize()) break;
            stream.SetPosition(imagePosition);
            const int64_t length = CheckedLength(stream, IEReadI32(stream), "layer's compressed image");
            std::vector<uint8_t> packed(static_cast<size_t>(length));
            stream.ReadBuffer(packed.data(), length);
            TMemoryStream source(std::move(packed));
            TZDecompressionStream inflater(source);
            char magic[12];
            int32_t rawVersion = 0, paletteCount = 0, width = 0, height = 0;
            uint8_t format = 0;
            inflater.ReadBuffer(magic, sizeof magic);
            rawVersion = IEReadI32(inflater);
            paletteCount = IEReadI32(inflater);
            if (paletteCount < 0 || paletteCount > 65536) break;
            std::vector<uint8_t> palette(3 * static_cast<size_t>(paletteCount));
            if (paletteCount > 0) inflater.ReadBuffer(palette.data(), static_cast<int64_t>(palette.size()));
            width = IEReadI32(inflater);
            height = IEReadI32(inflater);
            inflater.ReadBuffer(&format, 1);
            (void)rawVersion;
            // Rows the packed bytes could never give are the bitmap
            // reader's to refuse, by what they lack.
            if (width > 0 && height > 0 && format < kIEPixelFormatCount)
                declared += std::min<int64_t>(int64_t{width} * height * IEBitsPerPixel[format] / 8,
                                              (length + 1) * static_cast<int64_t>(kDeflateExpansion));
            stream.SetPosition(next);
        }
    } catch (const EWorkBudget&) {
        throw;
    } catch (const std::exception&) {
    }
    stream.SetPosition(start);
    return declared;
}

}  // namespace

bool IETryLayersStream(TStream& stream) {
    const int64_t position = stream.GetPosition();
    uint8_t header[25];
    const bool whole = stream.Read(header, 25) == 25;
    stream.SetPosition(position);
    if (!whole || std::memcmp(header, kMagic, 13) != 0) return false;
    int32_t version;
    std::memcpy(&version, header + 13, 4);
    return version > 0;
}

bool TVidurErView::LayersLoadFromStream(TStream& stream) {
    return LayersLoad(stream, std::string());
}

bool TVidurErView::LayersLoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::OpenRead);
    return LayersLoad(file, fileName);
}

int64_t TVidurErView::LayersDrawingCost() {
    // As LayersDrawTo lays them out: the picture holds layer 0 and every
    // layer not cropped to it, 4 bytes a pixel with its alpha, and each
    // layer is first drawn at its own display size.
    constexpr int64_t kMostPixels = int64_t{1} << 60;
    auto pixels = [](int64_t w, int64_t h) {
        w = std::max<int64_t>(w, 1), h = std::max<int64_t>(h, 1);
        return w > kMostPixels / h ? kMostPixels : w * h;
    };
    TIELayer& base = *layers_[0];
    int64_t width = int64_t{base.PosX} + base.GetWidth(), height = int64_t{base.PosY} + base.GetHeight();
    int64_t cost = 0;
    for (auto& layer : layers_) {
        if (layer->Width != 0 || layer->Height != 0)
            cost = std::min(kMostPixels, cost + 4 * pixels(layer->GetWidth(), layer->GetHeight()));
        if (layer->Cropped) continue;
        width = std::max(width, int64_t{layer->PosX} + layer->GetWidth());
        height = std::max(height, int64_t{layer->PosY} + layer->GetHeight());
    }
    return std::min(kMostPixels, cost + 4 * pixels(width, height));
}

bool TVidurErView::LayersLoad(TStream& stream, const std::string& name) {
    // What the layers are made of is charged to the stream's bytes.
    TWorkBudgetScope budget(name, stream.GetSize() - stream.GetPosition());
    uint8_t magic[13];
    stream.ReadBuffer(magic, 13);
    const int32_t version = IEReadI32(stream);
    const int32_t format = IEReadI32(stream);
    const int32_t count = IEReadI32(stream);
    if (std::memcmp(magic, kMagic, 13) != 0) return false;
    // Loads what can be read; whatever happens, the view is laid out again
    // and the input/output component records the size of layer 0.
    auto finish = [this] {
        if (io_) io_->SetParamsSize(layers_[0]->GetBitmap()->GetWidth(), layers_[0]->GetBitmap()->GetHeight());
        Update();
    };
    if (version <= 0) {
        finish();
        return false;
    }
    // The view's layers are held aside while the stream's are read, and put
    // back whole when the load fails: layers read before a damaged one would
    // otherwise stay, to be drawn and saved as if the file had loaded. Layer
    // 0's bitmap object stays the view's (it may be one the program gave),
    // its pixels held aside.
    StoreCurrentBitmap();
    std::vector<std::unique_ptr<TIELayer>> heldLayers;
    heldLayers.swap(layers_);
    const int32_t heldCurrent = currentLayer_;
    TIELayer& heldBase = *heldLayers[0];
    TIEBitmap heldPicture;
    {
        auto base = std::make_unique<TIELayer>(this, false, nullptr);
        std::copy(heldBase.ID, heldBase.ID + 16, base->ID);
        base->ownedBitmap_ = std::move(heldBase.ownedBitmap_);
        base->bitmap_ = heldBase.bitmap_;
        base->ownsBitmap_ = heldBase.ownsBitmap_;
        layers_.push_back(std::move(base));
    }
    heldBase.bitmap_->MoveContentTo(heldPicture);
    currentLayer_ = 0;
    currentBitmap_ = layers_[0]->bitmap_;
    auto putBack = [&] {
        TIELayer& base = *layers_[0];
        if (base.bitmap_ == heldBase.bitmap_) heldBase.ownedBitmap_ = std::move(base.ownedBitmap_);
        heldPicture.MoveContentTo(*heldBase.bitmap_);
        layers_.swap(heldLayers);
        heldLayers.clear();
        currentLayer_ = std::min(heldCurrent, GetLayersCount() - 1);
        currentBitmap_ = layers_[static_cast<size_t>(currentLayer_)]->bitmap_;
        CallBitmapChangeEvents();
    };
    try {
        // Each record takes at least 51 bytes: a count beyond that is damage.
        if (count < 0 || int64_t{count} * 51 > stream.Remaining())
            throw EReadError("Invalid layers stream: the layer count does not fit in the stream");
        // Each packed bitmap is inflated, then held as a layer.
        if (format == -1) {
            const int64_t declared = DeclaredRawPictures(stream, version, count);
            JudgeDeclaredPicturesWork(declared, declared);
        }
        TLayerImageBytes imageBytes;
        for (int32_t i = 0; i < count; ++i) {
            if (i > 0) LayersAdd();
            TIELayer& layer = *GetCurrentLayer();
            ReadLayerRecord(stream, version, layer);
            layer.ClientRect = {};
            const uint32_t low = static_cast<uint32_t>(IEReadI32(stream));
            const uint32_t high = static_cast<uint32_t>(IEReadI32(stream));
            const int64_t imagePosition = static_cast<int64_t>(uint64_t{high} << 32 | low);
            const int64_t next = stream.GetPosition();
            if (imagePosition < 0 || imagePosition >= stream.GetSize())
                throw EReadError("Invalid layers stream: a layer's image lies outside the stream");
            stream.SetPosition(imagePosition);
            SetLayersCurrent(i);
            if (format == -1) {
                const int64_t length = CheckedLength(stream, IEReadI32(stream), "layer's compressed image");
                imageBytes.Claim(imagePosition, stream.GetPosition() + length);
                std::vector<uint8_t> packed(static_cast<size_t>(length));
                stream.ReadBuffer(packed.data(), length);
                TMemoryStream source(std::move(packed));
                // The raw bitmap is read as it is inflated: its header says
                // how many rows follow, and nothing past them is inflated
                // (a few hundred kilobytes may pack a gigabyte).
                TZDecompressionStream inflater(source);
                if (!IELoadRawBitmap(*GetIEBitmap(), inflater))
                    throw EReadError("Invalid layers stream: a layer's image is not a readable raw bitmap");
                uint8_t beyond = 0;
                if (inflater.Read(&beyond, 1) != 0)
                    throw EReadError("Invalid layers stream: a layer's compressed image holds more than its bitmap");
                if (!inflater.Ended()) throw EReadError("Invalid layers stream: a layer's compressed image ends early");
            } else {
                // Where an image in a file format ends only its reader knows:
                // its first byte at least is its own.
                imageBytes.Claim(imagePosition, imagePosition + 1);
                TIEViewIO& io = *GetVidurErIO();
                const bool native = io.GetNativePixelFormat();
                if (layer.IsMask) io.SetNativePixelFormat(true);
                try {
                    io.LoadFromStreamFormat(stream, format);
                } catch (...) {
                    io.SetNativePixelFormat(native);
                    throw;
                }
                io.SetNativePixelFormat(native);
                if (const std::string why = io.LoadFailure(); !why.empty())
                    throw EReadError("Invalid layers stream: a layer's image cannot be read (" + why + ")");
            }
            stream.SetPosition(next);
        }
        // Layers the bytes back may still lie far apart: drawn as one
        // picture (as saving them in another format does) they would take
        // what the bytes cannot back.
        ChargeWork(LayersDrawingCost());
        if (count == 0) {
            // No layers: layer 0 stays as it was, alone.
            heldLayers.resize(1);
            putBack();
        }
    } catch (...) {
        putBack();
        finish();
        throw;
    }
    finish();
    return true;
}

namespace {

void WriteLayerRecord(TStream& s, const TIELayer& layer) {
    IEWriteU8(s, layer.Visible);
    IEWriteU8(s, layer.ShowBox);
    IEWriteI32(s, layer.Transparency);
    IEWriteI32(s, layer.PosX);
    IEWriteI32(s, layer.PosY);
    IEWriteU8(s, layer.Cropped);
    IEWriteU8(s, layer.Locked);
    IEWriteU8(s, layer.Magnify);
    IEWriteF64(s, layer.MagnifyRate);
    IEWriteU8(s, layer.MagnifyShape);
    IEWriteU8(s, layer.MagnifySource);
    IEWriteU8(s, layer.Operation);
    IEWriteI32(s, layer.Width);
    IEWriteI32(s, layer.Height);
    IEWriteU8(s, static_cast<uint8_t>(layer.ResampleFilter));
    IEWriteU8(s, layer.UseResampleFilter);
    IEWriteI32(s, static_cast<int32_t>(layer.Name.size()));
    s.WriteBuffer(layer.Name.data(), static_cast<int64_t>(layer.Name.size()));
    const std::vector<uint8_t>& user = layer.UserData();
    IEWriteI32(s, static_cast<int32_t>(user.size()));
    if (!user.empty()) s.WriteBuffer(user.data(), static_cast<int64_t>(user.size()));
    IEWriteU8(s, layer.IsMask);
    IEWriteU8(s, layer.Selectable);
    IEWriteU8(s, layer.ShadeOutside);
}

}  // namespace

void TVidurErView::LayersSaveToStream(TStream& stream) {
    const int32_t count = GetLayersCount();
    stream.WriteBuffer(kMagic, 13);
    IEWriteI32(stream, 6);
    IEWriteI32(stream, -1);
    IEWriteI32(stream, count);
    // The records first, each with a place for its image's position.
    std::vector<int64_t> positionFields;
    for (int32_t i = 0; i < count; ++i) {
        WriteLayerRecord(stream, *GetLayer(i));
        positionFields.push_back(stream.GetPosition());
        IEWriteI32(stream, 0);
        IEWriteI32(stream, 0);
    }
    for (int32_t i = 0; i < count; ++i) {
        TMemoryStream packed;
        {
            TIEBitmap& image = *GetLayer(i)->GetBitmap();
            TMemoryStream raw;
            image.SaveRawToStream(nullptr, &raw);
            TZCompressionStream deflater(packed, 2);
            deflater.WriteBuffer(raw.Memory(), static_cast<int64_t>(raw.Bytes().size()));
            deflater.Finish();
        }
        const int64_t imagePosition = stream.GetPosition();
        if (packed.Bytes().size() > static_cast<size_t>(INT32_MAX))
            throw EWriteError("A layer's image is too large for a layers stream");
        IEWriteI32(stream, static_cast<int32_t>(packed.Bytes().size()));
        stream.WriteBuffer(packed.Memory(), static_cast<int64_t>(packed.Bytes().size()));
        const int64_t end = stream.GetPosition();
        stream.SetPosition(positionFields[static_cast<size_t>(i)]);
        IEWriteI32(stream, static_cast<int32_t>(static_cast<uint64_t>(imagePosition) & 0xFFFFFFFFu));
        IEWriteI32(stream, static_cast<int32_t>(static_cast<uint64_t>(imagePosition) >> 32));
        stream.SetPosition(end);
    }
}

void TVidurErView::LayersSaveToFile(const std::string& fileName) {
    TMemoryStream data;
    LayersSaveToStream(data);
    TFileStream file(fileName, TFileMode::Create);
    file.WriteBuffer(data.Memory(), static_cast<int64_t>(data.Bytes().size()));
    file.Close();
}
