/*
 * Frames tag records and implements the tags whose body is kept as plain bytes. WriteTag asks
 * WrittenCode for the code and WriteBody for the bytes, chooses the short or long header and
 * leaves the size in BodySize; WriteTagFramed does so with a header form its caller picks.
 * TSWFPayloadBytes holds owned, borrowed or shared bytes, one kind at a time, and TSWFDataObject
 * adds checked reading, copying and the OnWrite hook. TSWFByteCodeTag builds on these to carry a
 * tag under its code from the file, with hex text or a separate data file as its XML form.
 */
#include "swf/tag.h"

#include <algorithm>
#include <cstring>

#include "platform/paths.h"
#include "platform/stream.h"
#include "platform/work_budget.h"
#include "swf/tag_table.h"
#include "swf/xml_form.h"

bool TagNeedsLongHeader(uint16_t code) { return TagHasTrait(code, kAlwaysLongHeader); }

namespace {
// The memory stream that writing to stream appends to, when stream is one
// (or a tail of one) positioned at its end; otherwise null.
TMemoryStream* MemoryEnd(TStream& stream) {
    TMemoryStream* memory = dynamic_cast<TMemoryStream*>(&stream);
    if (!memory)
        if (auto* tail = dynamic_cast<TMemoryTailStream*>(&stream)) memory = &tail->Inner();
    // The in-place path grows the stream at its end; from an earlier position it would not be
    // writing where the caller stands, so such a stream takes the buffered path.
    if (!memory || stream.GetPosition() != stream.GetSize()) return nullptr;
    return memory;
}
}  // namespace

void WriteTagHeader(TStream& target, uint16_t code, int32_t bodySize, bool forceLong) {
    // The value 63 in the low six bits marks a long header, so 62 bytes is the longest short body.
    // Code 9 with 3 bytes gives 579, written 43 02; in long form the word is 639 and four length
    // bytes follow.
    bool isLong = forceLong || bodySize >= 63;
    uint16_t header = static_cast<uint16_t>(code * 64 + (isLong ? 63 : bodySize));
    uint8_t bytes[6] = {static_cast<uint8_t>(header), static_cast<uint8_t>(header >> 8),
                        static_cast<uint8_t>(bodySize), static_cast<uint8_t>(bodySize >> 8),
                        static_cast<uint8_t>(bodySize >> 16), static_cast<uint8_t>(bodySize >> 24)};
    target.WriteBuffer(bytes, isLong ? 6 : 2);
}

std::vector<uint8_t> ReadRestOfBody(TBitsEngine& be, int64_t start, int64_t bodySize) {
    std::vector<uint8_t> rest;
    // When the fields took the whole body or more, nothing is left and the result is empty.
    const int64_t left = start + bodySize - be.Stream.GetPosition();
    if (left > 0) {
        rest.resize(static_cast<size_t>(left));
        be.ReadBytes(rest.data(), left);
    }
    return rest;
}

void ThrowCopyOfAnotherKind(const std::string& target) {
    throw EConvertError("Cannot copy the fields of another kind of object into " + target);
}

void TSWFObject::CopyFieldsFrom(const TBasedSWFObject& source) {
    // TagCode is not copied: the target keeps the code of its own class.
    BodySize = SourceAs<TSWFObject>(source, *this).BodySize;
}

void TSWFObject::WriteTag(TBitsEngine& be) {
    uint16_t code = WrittenCode();
    // These two are written without a body, so WriteBody is not called and the length bits stay
    // zero: ShowFrame, code 1, is the word 0x0040.
    if (code == TagCodes::End || code == TagCodes::ShowFrame) {
        be.WriteWord(static_cast<uint16_t>(code * 64));
        return;
    }
    // Pending bits belong to what came before and must go out first, since the header and body
    // below are written to the stream past this engine.
    be.FlushLastByte(true);
    const bool forceLong = TagNeedsLongHeader(code);
    if (TMemoryStream* target = MemoryEnd(be.Stream)) {
        // In memory the body is written in place behind room for a long
        // header; a body short enough for the short header moves back over
        // the four length bytes. No body is copied whole.
        const int64_t headerAt = target->GetSize();
        static const uint8_t room[6] = {};
        target->WriteBuffer(room, 6);
        // The tail counts from its own start, so its size is the body's size without the room
        // before it.
        TMemoryTailStream body(*target);
        TBitsEngine bodyEngine(body);
        WriteBody(bodyEngine);
        const int64_t size = body.GetSize();
        if (size > INT32_MAX) throw EWriteError("A tag body is larger than 2 GB");
        BodySize = static_cast<int32_t>(size);
        TMemoryStream header;
        WriteTagHeader(header, code, BodySize, forceLong);
        // The address is taken after the body is written, because growing the stream may have
        // moved its buffer.
        uint8_t* at = target->Memory() + headerAt;
        std::memcpy(at, header.Memory(), static_cast<size_t>(header.GetSize()));
        if (header.GetSize() < 6) {
            // A 10-byte body moves from offset 6 to offset 2 and the stream loses four bytes. The
            // two ranges can overlap, which memcpy does not allow.
            std::memmove(at + header.GetSize(), at + 6, static_cast<size_t>(size));
            target->SetSize(headerAt + header.GetSize() + size);
        }
        // The position goes to the new end, so the next record is appended and can take the
        // in-place path again.
        be.Stream.Seek(0, TSeekOrigin::End);
        return;
    }
    // The header comes first but needs the size, and this stream may be unable to go back, so the
    // body is gathered in memory before either is written.
    TMemoryStream body;
    TBitsEngine bodyEngine(body);
    WriteBody(bodyEngine);
    if (body.GetSize() > INT32_MAX) throw EWriteError("A tag body is larger than 2 GB");
    BodySize = static_cast<int32_t>(body.GetSize());
    WriteTagHeader(be.Stream, code, BodySize, forceLong);
    be.Stream.WriteBuffer(body.Memory(), BodySize);
}

bool FramedOddly(uint16_t code, int64_t bodySize, bool longHeader) {
    // A 10-byte body under a long header is odd unless its code demands one; a 63-byte body under
    // a long header is not.
    return longHeader != (bodySize >= 63 || TagNeedsLongHeader(code));
}

// End and ShowFrame get no special case here, so a file that gave them a long header gets it back.
void WriteTagFramed(TBitsEngine& be, TSWFObject& tag, bool longHeader) {
    TMemoryStream body;
    TBitsEngine bodyEngine(body);
    tag.WriteBody(bodyEngine);
    // Bits the body left in its engine must reach the stream before the size is taken.
    bodyEngine.FlushLastByte(true);
    if (body.GetSize() > INT32_MAX) throw EWriteError("A tag body is larger than 2 GB");
    tag.BodySize = static_cast<int32_t>(body.GetSize());
    be.FlushLastByte(true);
    WriteTagHeader(be.Stream, tag.WrittenCode(), tag.BodySize, longHeader);
    be.Stream.WriteBuffer(body.Memory(), tag.BodySize);
}

void WriteTagFromStream(TStream& target, uint16_t code, TStream& body, int32_t length) {
    // Zero therefore cannot ask for an empty record unless body itself is empty. With any other
    // length the stream is read from where it stands.
    if (length == 0) {
        body.SetPosition(0);
        length = static_cast<int32_t>(body.GetSize());
    }
    WriteTagHeader(target, code, length, TagNeedsLongHeader(code));
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    body.ReadBuffer(bytes.data(), length);
    target.WriteBuffer(bytes.data(), length);
}

// ---------------------------------------------------------------- data tags

void TSWFPayloadBytes::Set(std::vector<uint8_t> bytes) {
    owned_ = std::move(bytes);
    // Data() falls back to this pointer when owned_ is empty, so after an empty vector it must not
    // still show the former bytes.
    borrowed_ = nullptr;
    sharedOwner_.reset();
    size_ = static_cast<int32_t>(owned_.size());
}

void TSWFPayloadBytes::Borrow(const uint8_t* data, int32_t size) {
    // Data() prefers owned_, so it has to be empty for the borrowed pointer to show.
    owned_.clear();
    borrowed_ = data;
    sharedOwner_.reset();
    size_ = size;
}

void TSWFPayloadBytes::Share(const uint8_t* data, int32_t size, std::shared_ptr<const void> owner) {
    Borrow(data, size);
    // The owner is stored after Borrow, which resets it.
    sharedOwner_ = std::move(owner);
}

void TSWFPayloadBytes::Read(TBitsEngine& be, int32_t size) {
    // Charged as made whether viewed or copied: a movie costs its load the
    // same read from a file or from memory.
    ChargeWork(std::max<int32_t>(size, 0));
    // Straight from the body when it is in memory: a view of it when its
    // owner lends them, else one copy without a zero fill.
    if (const uint8_t* at = be.Stream.ContiguousBytes(size)) {
        // An empty payload takes no share in the owner, as it has no bytes to keep alive.
        if (be.SharedBytes && size > 0)
            Share(at, size, be.SharedBytes);
        else
            Set(std::vector<uint8_t>(at, at + size));
        // Looking at the bytes did not consume them, so the position is moved past them as a read
        // would do.
        be.Stream.Seek(size, TSeekOrigin::Current);
        return;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    be.ReadBytes(bytes.data(), size);
    Set(std::move(bytes));
}

void TSWFDataObject::SetData(const void* data, int32_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // A size of zero or less makes an empty payload, and data may then be null.
    SetData(std::vector<uint8_t>(bytes, bytes + (size > 0 ? size : 0)));
}

void TSWFDataObject::SetData(std::vector<uint8_t> bytes) {
    payload_.Set(std::move(bytes));
    OwnsData = true;
}

void TSWFDataObject::SetBorrowedData(const uint8_t* data, int32_t size) {
    payload_.Borrow(data, size);
    OwnsData = false;
}

void TSWFDataObject::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDataObject>(source, *this);
    TSWFObject::CopyFieldsFrom(source);
    // A source with a handler passes on the handler instead of its bytes. Otherwise the bytes are
    // copied, even from a source that borrows or shares them, so the copy does not depend on their
    // owner.
    if (other.OnWrite) {
        OnWrite = other.OnWrite;
    } else if (other.DataSize() > 0) {
        SetData(other.Data(), other.DataSize());
    }
}

void TSWFDataObject::ReadPayload(TBitsEngine& be, int32_t size) {
    // Checked before Read, which may allocate size bytes.
    if (size < 0 || size > be.Stream.Remaining())
        throw EReadError(FormatStr("Payload of %d bytes runs past the end of the tag", size));
    payload_.Read(be, size);
    // This holds for a shared view too, since the object then has a part in keeping the bytes
    // alive.
    OwnsData = true;
}

void TSWFDataObject::WritePayload(TBitsEngine& be) {
    // A handler replaces the stored bytes altogether; they are not written after it.
    if (OnWrite) {
        OnWrite(*this, be);
        return;
    }
    if (DataSize() > 0) be.WriteBuffer(Data(), DataSize());
}

// ---------------------------------------------------------------- raw tags

void TSWFByteCodeTag::CopyFieldsFrom(const TBasedSWFObject& source) {
    // Any data tag will do as source; from one of another class the payload comes over while
    // RealCode and Name stay as they are.
    TSWFDataObject::CopyFieldsFrom(source);
    // A copy keeps the code it has in the file and its name, so it is
    // written back as what it was.
    if (auto* raw = dynamic_cast<const TSWFByteCodeTag*>(&source)) {
        RealCode = raw->RealCode;
        Name = raw->Name;
    }
}

// BodySize must be set from the record's header before this call, as it tells how much to read.
void TSWFByteCodeTag::ReadBody(TBitsEngine& be) { ReadPayload(be, BodySize); }

void TSWFByteCodeTag::WriteBody(TBitsEngine& be) { WritePayload(be); }

// The base writes the header with WrittenCode, here RealCode, so the placeholder in TagCode does
// not reach the file.
void TSWFByteCodeTag::WriteTag(TBitsEngine& be) { TSWFObject::WriteTag(be); }

void TSWFByteCodeTag::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    if (node.HasAttribute("File")) {
        // A file that yields no data leaves the payload as it was, and the node's text is not
        // tried in its place.
        if (auto loaded = settings.LoadDataFile(kDataKindNotIdent, node.AttrStr("File"))) SetData(std::move(*loaded));
        return;
    }
    std::string text = node.Text();
    if (!text.empty()) SetData(HexStrToBin(text));
}

void TSWFByteCodeTag::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    // An empty payload goes into the node as text even with external files on, so no empty file is
    // made.
    if (DataSize() > 0 && (settings.Options & kXmlExternalRawTags)) {
        std::string name = settings.GetNewFileName(kDataKindNotIdent);
        size_t cut = name.size() >= 4 ? name.size() - 4 : 0;
        // The code goes before the last four characters, a dot and three letters: "raw1.bin" with
        // code 77 becomes "raw1_77.bin". A name shorter than four gets it in front.
        name = name.substr(0, cut) + "_" + std::to_string(RealCode) + name.substr(cut);
        // The attribute takes the name SaveDataFile returns, which LoadFromXml later passes to
        // LoadDataFile.
        node.SetAttr("File", settings.SaveDataFile(kDataKindNotIdent, Data(), static_cast<size_t>(DataSize()), name));
        return;
    }
    node.SetText(BinToHexStr(Data(), static_cast<size_t>(DataSize())));
}
