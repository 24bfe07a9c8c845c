/*
 * Indexes an FLV file and plays its video on a movie timeline. Parse runs once, in the
 * constructor: it walks the file's tags, notes where the video frames lie and reads the onMetaData
 * values through TFLVReader, while the first video tag gives the codec and picture size. The
 * stream stays open, because GetFrameData fetches the bytes of a frame later, when it is written.
 * TFlashVideo makes the index a movie character, and TFlashPlaceVideo turns a timeline frame
 * number into a video frame number, then writes that frame and its placement.
 */
#include "movie/video.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "movie/flash_movie.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/mathutil.h"
#include "platform/work_budget.h"
#include "swf/video_tags.h"
#include "swf/xml_form.h"

// Big-endian reads over the bytes of one script tag; a value that would run
// past them raises, so no length from the file reaches beyond its data.
class TFLVReader {
public:
    // The bytes are borrowed, not copied, so the buffer must outlive the reader. Parse keeps its
    // vector in the same block, declared before the reader.
    TFLVReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Left() const { return size_ - pos_; }
    // Looks at the next byte without taking it, so the list readers can test for the end marker 9
    // after an empty name and otherwise leave the byte to be read normally.
    uint8_t PeekByte() const {
        Need(1, "a value type");
        return data_[pos_];
    }
    uint8_t Byte() {
        Need(1, "a value type");
        return data_[pos_++];
    }
    uint16_t Word() {
        Need(2, "a 16-bit value");
        uint16_t v = static_cast<uint16_t>(data_[pos_] << 8 | data_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    uint32_t DWord() {
        Need(4, "a 32-bit value");
        // Each byte is widened before the shift. A plain uint8_t would become a signed int, and a
        // first byte of 0x80 or more would be shifted into its sign bit.
        uint32_t v = uint32_t(data_[pos_]) << 24 | uint32_t(data_[pos_ + 1]) << 16 | uint32_t(data_[pos_ + 2]) << 8 |
                     data_[pos_ + 3];
        pos_ += 4;
        return v;
    }
    double Double() {
        Need(8, "a number");
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | data_[pos_ + i];
        pos_ += 8;
        double v;
        // Copies the bits unchanged into the double; reading the integer through a double pointer
        // would be undefined behaviour.
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::string Text(size_t length) {
        Need(length, "a string");
        std::string text(reinterpret_cast<const char*>(data_ + pos_), length);
        pos_ += length;
        return text;
    }
    // Nested arrays and objects, bounded so that a crafted file cannot
    // exhaust the stack.
    int Depth = 0;

private:
    // Compares with the bytes left instead of adding count to pos_, since that sum could overflow
    // for a huge count. Each read calls this before it moves pos_, which keeps pos_ at or below
    // size_ and the subtraction from wrapping.
    void Need(size_t count, const char* what) const {
        if (count > size_ - pos_)
            throw EReadError(FormatStr("The FLV script data ends inside %s (%zu bytes wanted, %zu left)", what, count,
                                       size_ - pos_));
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

namespace {

constexpr int kMaxNesting = 16;

// The order must match TFLVonMetaData::TName, because GetValue uses the enum value as an index
// here: mdWidth is 3, and entry 3 is "width".
constexpr std::array<const char*, 20> kMetaDataNames = {
    "duration", "lasttimestamp", "lastkeyframetimestamp", "width", "height", "videodatarate", "audiodatarate",
    "framerate", "creationdate", "filesize", "videosize", "audiosize", "datasize", "metadatacreator", "metadatadate",
    "videocodecid", "audiocodecid", "audiodelay", "canseektoend", "keyframes"};

// Folds ASCII letters and leaves other bytes alone, so the result does not depend on the locale
// and multibyte text stays intact.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A value of a kind the list can hold, or none (the list ends there).
std::unique_ptr<TFLVCustomData> CreateValue(uint8_t type, const std::string& name, int depth) {
    // A kind not listed here has no known length, so the start of the next entry could not be
    // found; the null result makes ReadEntries stop.
    switch (type) {
        case 0: return std::make_unique<TFLVDataNumber>();
        case 1: return std::make_unique<TFLVDataBoolean>();
        case 2:
        case 4: return std::make_unique<TFLVDataString>(type);
        case 3:
            if (Lower(name) == "keyframes") return std::make_unique<TFLVKeyFramesObjectData>();
            return nullptr;
        case 7: return std::make_unique<TFLVDataWord>();
        case 8:
            // ReadEntries raises Depth before it calls this, so the onMetaData list itself runs at
            // depth 1. Arrays inside it may reach depth 16, and one more inside that is refused.
            if (depth >= kMaxNesting)
                throw EReadError(FormatStr("The FLV script data nests arrays deeper than %d levels", kMaxNesting));
            return std::make_unique<TFLVDataECMAArray>();
        case 11: return std::make_unique<TFLVDataDate>();
        default: return nullptr;
    }
}

// n may be at most 4, or the top bytes are shifted out. The three bytes 00 01 F4 give 500.
uint32_t BigEndian(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// MSB-first bits over a byte buffer; false when the buffer is too short.
class TBitCursor {
public:
    // Keeps a reference to the buffer, which must live as long as the cursor. start counts bytes,
    // so 1 begins at bit 8.
    explicit TBitCursor(const std::vector<uint8_t>& bytes, size_t start) : bytes_(bytes), bit_(start * 8) {}
    bool Read(int n, uint32_t& value) {
        // Tested for the whole field at once, so a failed read leaves the position and value as
        // they were.
        if (bit_ + size_t(n) > bytes_.size() * 8) return false;
        value = 0;
        // bit_ >> 3 picks the byte and 7 - (bit_ & 7) the bit in it, counted from the top: bit 10
        // lies in byte 1, at shift 5.
        for (int i = 0; i < n; ++i, ++bit_) value = value << 1 | ((bytes_[bit_ >> 3] >> (7 - (bit_ & 7))) & 1);
        return true;
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t bit_;
};

}  // namespace

// ---------------------------------------------------------------- values

int64_t TFLVDataNumber::GetIntValue() const {
    // The bounds lie just inside the range of int64_t. The test is written as a negation so that
    // NaN, for which both comparisons are false, also gives 0.
    if (!(Value > -9.2e18 && Value < 9.2e18)) return 0;
    return RoundHalfEven(Value);
}

void TFLVDataNumber::ReadFromStream(TFLVReader& in) { Value = in.Double(); }

void TFLVDataBoolean::ReadFromStream(TFLVReader& in) { Value = in.Byte(); }

int64_t TFLVDataString::GetIntValue() const {
    int64_t value = 0;
    const char* first = Value.data();
    const char* last = first + Value.size();
    // std::from_chars accepts a minus sign but no plus, so a plus is stepped over first.
    if (first != last && *first == '+') ++first;
    auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be used up: "320" gives 320, while "320px", an empty text and a number
    // too large for int64_t give 0.
    return error == std::errc() && end == last ? value : 0;
}

void TFLVDataString::ReadFromStream(TFLVReader& in) { Value = in.Text(in.Word()); }

void TFLVDataWord::ReadFromStream(TFLVReader& in) { Value = in.Word(); }

void TFLVDataDate::ReadFromStream(TFLVReader& in) {
    Value = in.Double();
    // The word is read unsigned and then taken as signed: 0xFFC4 becomes -60.
    TimeZone = static_cast<int16_t>(in.Word());
}

void TFLVKeyFramesObjectData::ReadFromStream(TFLVReader& in) {
    // Named arrays of numbers up to the object's end marker; anything else
    // ends the object.
    while (in.Left() >= 3) {
        const uint16_t length = in.Word();
        if (length == 0 && in.PeekByte() == 9) {
            in.Byte();
            return;
        }
        const std::string name = Lower(in.Text(length));
        if (in.Byte() != 10) return;
        // The test below multiplies in 64 bits, as a count near 2^32 times nine would wrap in 32
        // bits and could pass. With 90 bytes left, ten values fit and eleven raise.
        const uint32_t count = in.DWord();
        // Each number takes nine bytes: a count beyond the data is damage.
        if (uint64_t(count) * 9 > in.Left())
            throw EReadError(FormatStr("The FLV key-frame list \"%s\" announces %u values, the data holds at most %zu",
                                       name.c_str(), count, in.Left() / 9));
        // A list under another name has no target, but its values are still read so that the next
        // name is found in the right place.
        std::vector<double>* target = name == "filepositions" ? &FilePositions : name == "times" ? &Times : nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            if (in.Byte() != 0) throw EReadError("The FLV key-frame list holds a value that is not a number");
            const double v = in.Double();
            if (target) target->push_back(v);
        }
    }
}

const TFLVCustomData* TFLVDataECMAArray::Find(const std::string& name) const {
    const std::string wanted = Lower(name);
    // Searches from the back, so the last of several equal names wins. The result stays owned by
    // Values.
    for (auto it = Values.rbegin(); it != Values.rend(); ++it)
        if (Lower((*it)->Name) == wanted) return it->get();
    return nullptr;
}

void TFLVDataECMAArray::ReadFromStream(TFLVReader& in) { ReadEntries(in, in.DWord()); }

void TFLVDataECMAArray::ReadEntries(TFLVReader& in, uint32_t count) {
    // A count of 0 is written by producers that do not count: read until the
    // data or the end marker says otherwise.
    if (count == 0) count = 10000;
    // Nested lists share Depth through the reader. The guard below lowers it on every way out, a
    // raise included; without it, arrays lying side by side would add up to the nesting limit.
    ++in.Depth;
    struct TLeave {
        TFLVReader& in;
        ~TLeave() { --in.Depth; }
    } leave{in};
    // The smallest entry takes four bytes: two for the name length, one for the type and at least
    // one of value. Three bytes or fewer therefore end the loop quietly, whatever count says.
    for (uint32_t i = 0; i < count && in.Left() > 3; ++i) {
        const uint16_t length = in.Word();
        if (length == 0 && in.PeekByte() == 9) {
            in.Byte();
            return;
        }
        std::string name = in.Text(length);
        // The top bit is dropped, so 0x88 is read as type 8.
        const uint8_t type = in.Byte() & 0x7F;
        std::unique_ptr<TFLVCustomData> value = CreateValue(type, name, in.Depth);
        if (!value) return;
        value->Name = std::move(name);
        // The pointer stays good after the move: the vector takes over ownership, and the value
        // keeps its address.
        TFLVCustomData* raw = value.get();
        // Kept before it is read, so what was read before damage stays.
        Values.push_back(std::move(value));
        raw->ReadFromStream(in);
    }
}

const TFLVCustomData* TFLVonMetaData::GetValue(int nameIndex) const {
    if (nameIndex < 0 || static_cast<size_t>(nameIndex) >= kMetaDataNames.size()) return nullptr;
    return Find(kMetaDataNames[static_cast<size_t>(nameIndex)]);
}

// ---------------------------------------------------------------- the index

TFLVData::TFLVData(const std::string& fileName) : FileName(fileName) {
    // Leaves no stream and no frames. GetFrameData then raises in VideoFrames.at before it could
    // touch stream_.
    if (fileName.empty()) return;
    stream_ = std::make_unique<TFileStream>(fileName, TFileMode::OpenRead);
    // The index of the file's tags is what its bytes back.
    const TWorkBudgetScope budget(fileName, stream_->GetSize());
    Parse();
}

TFLVData::TFLVData(std::unique_ptr<TStream> stream) : stream_(std::move(stream)) {
    if (!stream_) return;
    const TWorkBudgetScope budget(std::string(), stream_->Remaining());
    Parse();
}

TFLVData::~TFLVData() = default;

void TFLVData::NoteProblem(const std::string& text) {
    if (Problem.empty()) Problem = text;
}

// Sets Width and Height from the first frame's opening bytes. A return means the matter is
// settled; a break means the bytes ran out and leads to the note at the end. A codec without a
// case returns with the size still 0, and Parse may then fill it from the metadata.
void TFLVData::ReadPictureSize(const std::vector<uint8_t>& head) {
    // head starts with the frame-type/codec byte.
    switch (VideoCodec) {
        case 2: {
            // The H.263 picture header: start code, version, temporal
            // reference, then a size code with the size or a size of a table.
            static const uint16_t kSizes[][2] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
            TBitCursor bits(head, 1);
            uint32_t skip, code, w = 0, h = 0;
            // The 30 bits stepped over are 17 of start code, 5 of version and 8 of temporal
            // reference, which leaves the cursor at the 3-bit size code.
            if (!bits.Read(30, skip) || !bits.Read(3, code)) break;
            // Codes 0 and 1 are followed by the size itself, in two fields of 8 or 16 bits. Codes
            // 2 to 6 pick from the table, so 3 gives 176 by 144. Code 7 matches neither branch and
            // leaves the size 0.
            if (code == 0 || code == 1) {
                const int n = code == 0 ? 8 : 16;
                if (!bits.Read(n, w) || !bits.Read(n, h)) break;
            } else if (code <= 6) {
                w = kSizes[code - 2][0];
                h = kSizes[code - 2][1];
            }
            Width = static_cast<uint16_t>(w);
            Height = static_cast<uint16_t>(h);
            return;
        }
        case 3:
        case 6:
            // Screen video (both versions): 4-bit block width and 12-bit
            // image width, then the same for the height.
            if (head.size() < 5) break;
            // The mask removes the block width in the top four bits: the bytes 0x12 0x80 give
            // 0x280, a width of 640.
            Width = static_cast<uint16_t>(BigEndian(&head[1], 2) & 0x0FFF);
            Height = static_cast<uint16_t>(BigEndian(&head[3], 2) & 0x0FFF);
            return;
        case 4:
        case 5: {
            // The metadata is preferred to the frame header here, but it is at hand only when its
            // script tag stood before the first video tag.
            if (MetaData) {
                const TFLVCustomData* w = MetaData->GetValue(TFLVonMetaData::mdWidth);
                const TFLVCustomData* h = MetaData->GetValue(TFLVonMetaData::mdHeight);
                if (w && h) {
                    // Keeps a value from the file within 16 bits instead of letting the cast wrap
                    // it: 70000 becomes 65535, and -5 becomes 0.
                    Width = static_cast<uint16_t>(std::clamp<int64_t>(w->GetIntValue(), 0, 0xFFFF));
                    Height = static_cast<uint16_t>(std::clamp<int64_t>(h->GetIntValue(), 0, 0xFFFF));
                    return;
                }
            }
            // The VP6 header's macroblock rows and columns.
            if (head.size() < 6) break;
            // The header counts blocks of 16 pixels, so 15 rows and 20 columns mean a picture 320
            // wide and 240 high.
            Height = static_cast<uint16_t>(16 * head[4]);
            Width = static_cast<uint16_t>(16 * head[5]);
            return;
        }
        default:
            return;
    }
    NoteProblem("The first video frame of the FLV file is too short to give the picture size");
}

void TFLVData::Parse() {
    TStream& in = *stream_;
    const int64_t size = in.GetSize();
    uint8_t header[9];
    in.SetPosition(0);
    if (size < 9 || in.Read(header, 9) != 9 || std::memcmp(header, "FLV", 3) != 0 || header[3] != 1) {
        NoteProblem("The file is not an FLV file of version 1");
        return;
    }
    const uint32_t headerSize = BigEndian(&header[5], 4);
    // A header size below 9 would lead back into the bytes already read, so 9 is the least. With a
    // size of 9 the first tag starts at 13.
    int64_t pos = std::max<int64_t>(headerSize, 9) + 4;  // the first previous-tag size
    if (pos > size) NoteProblem("The FLV file ends inside its header");
    size_t tagIndex = 0;
    bool first = true;
    while (pos < size) {
        if (size - pos < 11) {
            NoteProblem(FormatStr("The FLV file ends inside the header of tag %zu", tagIndex));
            break;
        }
        uint8_t tag[11];
        in.SetPosition(pos);
        in.ReadBuffer(tag, 11);
        const uint8_t type = tag[0] & 0x1F;
        const uint32_t dataSize = BigEndian(&tag[1], 3);
        const int64_t dataStart = pos + 11;
        // The difference cannot be negative, since 11 bytes were found at pos. If a tag announces
        // 1000 bytes and 200 are left, present is 200, and those are still used.
        const int64_t present = std::min<int64_t>(dataSize, size - dataStart);
        if (present < dataSize)
            NoteProblem(FormatStr("FLV tag %zu announces %u bytes of data, the file holds %lld", tagIndex, dataSize,
                                  static_cast<long long>(present)));
        if (type == 9) {
            // FrameCount and the frame number in a written tag have 16 bits, so the index stops
            // before either could wrap.
            if (VideoFrames.size() >= 0xFFFF) {
                NoteProblem("The FLV file holds more than 65535 video frames; the rest are left out");
                break;
            }
            TFLVVideoFrame frame;
            frame.Offset = static_cast<uint32_t>(std::min<int64_t>(dataStart + 1, 0xFFFFFFFF));
            // One byte less than the tag's data, as the first byte is kept apart in TypeByte. A
            // tag without data is still entered, with Size 0, so that later frames keep their
            // numbers.
            frame.Size = static_cast<uint32_t>(std::max<int64_t>(present - 1, 0));
            if (present >= 1) {
                // 16 bytes cover the longest header read: H.263 with 16-bit sizes takes 65 bits
                // after the type byte, which makes 10 bytes in all.
                std::vector<uint8_t> head(static_cast<size_t>(std::min<int64_t>(present, 16)));
                in.SetPosition(dataStart);
                in.ReadBuffer(head.data(), static_cast<int64_t>(head.size()));
                frame.TypeByte = head[0];
                if (first) {
                    // The low half of the byte is the codec and the high half the frame type: 0x12
                    // means codec 2 and frame type 1. GetFrameData applies this codec to all
                    // frames of the file.
                    VideoCodec = head[0] & 0x0F;
                    FirstFrameType = head[0] >> 4;
                    ReadPictureSize(head);
                }
            }
            first = false;
            VideoFrames.push_back(frame);
        } else if (type == 18 && present > 0) {
            std::vector<uint8_t> data(static_cast<size_t>(present));
            in.SetPosition(dataStart);
            in.ReadBuffer(data.data(), present);
            TFLVReader script(data.data(), data.size());
            auto meta = std::make_unique<TFLVonMetaData>();
            try {
                // The reads run from left to right, each one made only if the test before it held:
                // a string, its text, then an array. Any other script tag fails a test, and meta
                // is dropped.
                if (script.Byte() == 2 && script.Text(script.Word()) == "onMetaData" && script.Byte() == 8) {
                    meta->Name = "onMetaData";
                    const uint32_t count = script.DWord();
                    // Damage inside the entries is caught here, so the assignment below still
                    // happens; damage before them goes to the outer handler and leaves MetaData as
                    // it was. A later onMetaData tag replaces an earlier one.
                    try {
                        meta->ReadEntries(script, count);
                    } catch (const EReadError& damage) {
                        // The values read before the damage stay.
                        NoteProblem(damage.what());
                    }
                    MetaData = std::move(meta);
                }
            } catch (const EReadError& damage) {
                NoteProblem(damage.what());
            }
        }
        // Steps by the announced size, plus the four bytes of tag size behind the data: a tag at
        // 13 with 100 bytes is followed by one at 128. A cut tag puts pos past the end, which ends
        // the loop.
        pos = dataStart + dataSize + 4;
        ++tagIndex;
    }
    FrameCount = static_cast<uint16_t>(VideoFrames.size());
    if (!VideoFrames.empty() && (Width == 0 || Height == 0) && MetaData) {
        // Codecs whose header gives no size: the producer's word for it.
        const TFLVCustomData* w = MetaData->GetValue(TFLVonMetaData::mdWidth);
        const TFLVCustomData* h = MetaData->GetValue(TFLVonMetaData::mdHeight);
        if (w && h && Width == 0 && Height == 0) {
            Width = static_cast<uint16_t>(std::clamp<int64_t>(w->GetIntValue(), 0, 0xFFFF));
            Height = static_cast<uint16_t>(std::clamp<int64_t>(h->GetIntValue(), 0, 0xFFFF));
        }
    }
}

// Reads from the stream at each call, keeps no copy and moves the stream's position. An index past
// the end raises.
std::vector<uint8_t> TFLVData::GetFrameData(size_t index) {
    const TFLVVideoFrame& frame = VideoFrames.at(index);
    std::vector<uint8_t> data;
    size_t skip = 0;
    // Screen video frames in a movie keep the frame-type/codec byte of the
    // FLV tag in front of their packet; VP6 frames lose the FLV's
    // size-adjustment byte.
    if (VideoCodec == 3 || VideoCodec == 6) data.push_back(frame.TypeByte);
    else if ((VideoCodec == 4 || VideoCodec == 5) && frame.Size > 0) skip = 1;
    const size_t head = data.size();
    // skip is 1 only when Size is above 0, so the subtraction cannot wrap. With Size 500, a VP6
    // frame gives 499 bytes read from Offset + 1, and a screen video frame 501, the type byte
    // first.
    data.resize(head + frame.Size - skip);
    if (frame.Size > skip) {
        stream_->SetPosition(int64_t(frame.Offset) + int64_t(skip));
        stream_->ReadBuffer(data.data() + head, int64_t(frame.Size - skip));
    }
    return data;
}

// ---------------------------------------------------------------- the character

TFlashVideo::TFlashVideo(TFlashMovie* movie, const std::string& fileName)
    : TFlashVisualObject(movie), flv_(std::make_unique<TFLVData>(fileName)) {}

// A null index is replaced by an empty one, so the methods can use flv_ without testing it.
TFlashVideo::TFlashVideo(TFlashMovie* movie, std::unique_ptr<TFLVData> flv)
    : TFlashVisualObject(movie), flv_(flv ? std::move(flv) : std::make_unique<TFLVData>()) {}

TFlashVideo::~TFlashVideo() = default;

void TFlashVideo::CopyFieldsFrom(const TBasedSWFObject& source) {
    CopySourceAs<TFlashVideo>(source, "a video");
    TFlashVisualObject::CopyFieldsFrom(source);
}

int TFlashVideo::RequiredVersion() const {
    switch (flv_->VideoCodec) {
        case 2: return 6;
        case 3: return 7;
        case 4:
        case 5:
        case 6: return 8;
        default: return 9;
    }
}

// Writes the definition alone. The frames follow one at a time from TFlashPlaceVideo::WriteFrame,
// under the same character number.
void TFlashVideo::WriteTag(TBitsEngine& be) {
    TSWFDefineVideoStream tag;
    tag.CharacterID = CharacterId;
    tag.NumFrames = flv_->FrameCount;
    tag.Width = flv_->Width;
    tag.Height = flv_->Height;
    tag.CodecID = flv_->VideoCodec;
    tag.WriteTag(be);
}

void TFlashVideo::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    TFlashVisualObject::LoadFromXml(node, settings);
    // Without "Depth" the video is just a character, for PlaceVideo elements to place. Both
    // coordinates are checked before it is placed, so a missing one leaves no placement behind.
    if (!node.HasAttribute("Depth") || !Owner) return;
    for (const char* name : {"X", "Y"})
        if (!node.HasAttribute(name))
            throw EConvertError(FormatStr("A video placed at a depth needs the attribute \"%s\"", name));
    const TPoint at = ReadPointAttrs(settings, node, "", "");
    Owner->PlaceVideo(this, static_cast<uint16_t>(std::clamp<int64_t>(node.AttrInt("Depth"), 0, 0xFFFF)))
        ->SetTranslate(at.X, at.Y);
}

// ---------------------------------------------------------------- placements

TFlashPlaceVideo::TFlashPlaceVideo(TFlashMovie* movie, TFlashVideo* video, uint16_t depth, uint16_t startFrame)
    : TFlashPlaceObject(movie, video, depth), StartFrame(startFrame) {}

// The cast is unchecked: the object held must be a TFlashVideo or null, which is what the
// constructor and SetVideo take.
TFlashVideo* TFlashPlaceVideo::Video() const { return static_cast<TFlashVideo*>(Obj()); }

void TFlashPlaceVideo::SetVideo(TFlashVideo* video) {
    SetObj(video);
    if (video) SetCharacterId(video->GetCharacterId());
}

// Asks the video first, so a change of its number after SetVideo is picked up; the stored number
// serves while no video is set.
uint16_t TFlashPlaceVideo::GetCharacterId() const {
    return Video() ? Video()->GetCharacterId() : TFlashPlaceObject::GetCharacterId();
}

void TFlashPlaceVideo::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = CopySourceAs<TFlashPlaceVideo>(source, "a video placement");
    TFlashPlaceObject::CopyFieldsFrom(source);
    StartFrame = other.StartFrame;
}

void TFlashPlaceVideo::WriteFrame(TBitsEngine& be, uint32_t n) {
    TFlashVideo* video = Video();
    if (n < StartFrame || !video) return;
    TFLVData& flv = video->FLV();
    const size_t count = flv.GetVideoFrameCount();
    // A video without frames is placed once and then left alone.
    if (count == 0 && n != StartFrame) return;
    // The remainder makes the video loop: with 3 frames and StartFrame 5, n = 9 shows frame (9 -
    // 5) % 3 = 1. The divisor is at least 1 because a video without frames gets here once, at
    // StartFrame.
    const uint32_t frame = static_cast<uint32_t>((n - StartFrame) % std::max<size_t>(1, count));
    // A temporary placement is written for each frame, so the move flag and ratio are set on it
    // and not on this object.
    TFlashPlaceObject shown(Owner, video, GetDepth());
    shown.CopyFieldsFrom(*this);
    shown.SetCharacterId(video->GetCharacterId());
    // The first placement puts the character at its depth; later ones are moves that change the
    // ratio of what stands there. When the video loops, the ratio returns to 0 but the move flag
    // stays set, as the character is still in place.
    if (n == StartFrame) {
        shown.SetMove(false);
        shown.SetRatio(0);
    } else {
        shown.SetMove(true);
        shown.SetRatio(static_cast<uint16_t>(frame));
    }
    // The frame's data goes out ahead of the placement, so it is there when the ratio asks for it.
    if (count > 0) {
        TSWFVideoFrame tag;
        tag.StreamID = video->GetCharacterId();
        tag.FrameNum = static_cast<uint16_t>(frame);
        tag.SetData(flv.GetFrameData(frame));
        tag.WriteTag(be);
    }
    shown.Tag().SWFVersion = Tag().SWFVersion;
    shown.WriteTag(be);
}

void TFlashPlaceVideo::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    // Must run first: it fills the tag from the element, and the tag's identifier is used below
    // when there is no "IDStr".
    TFlashPlaceObject::LoadFromXml(node, settings);
    if (!Owner) return;
    int32_t id = -1;
    if (node.HasAttribute("IDStr")) {
        id = Owner->FindCharacterId(node.AttrStr("IDStr"));
        if (id < 0)
            throw EConvertError(FormatStr("PlaceVideo names the unknown video \"%s\"", node.AttrStr("IDStr").c_str()));
    } else {
        id = Tag().CharacterId;
    }
    TFlashVideo* video = Owner->GetVideos().FindById(static_cast<uint16_t>(id));
    if (!video) throw EConvertError(FormatStr("PlaceVideo names character %d, which is no video of the movie", id));
    SetVideo(video);
}

// The placements share n, but each applies its own StartFrame, so videos on one timeline can start
// at different frames.
void WriteVideoFrames(const std::vector<TFlashPlaceVideo*>& placements, TBitsEngine& be, uint32_t n) {
    for (TFlashPlaceVideo* placement : placements) placement->WriteFrame(be, n);
}
