/*
 * Keeps a movie's header fields next to its body and writes the two out as an SWF file. The
 * setters for bounds, rate, version and compression store the value in file form and then call
 * HeaderChanged, so a derived class can react. ReadHeader and WriteHeader treat the 8 leading
 * bytes and the frame part separately, because in a compressed movie just the second part goes
 * through the deflater. SaveToStream works out the length first and writes straight on, while
 * SaveToStreamAsWritten learns it at the end and goes back. A declared length kept from reading is
 * used by SaveToStream alone, while the content still matches its checksum.
 */
#include "swf/swf_stream.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include <zlib.h>

#include "platform/mathutil.h"
#include "platform/paths.h"
#include "platform/zstream.h"
#include "swf/value_records.h"

TBasedSWFStream::TBasedSWFStream() = default;

// Bounds that a caller sets are put in order here; the header writes what is
// stored.
static TRect OrderedBounds(const TRect& w) {
    return TRect{std::min(w.Left, w.Right), std::min(w.Top, w.Bottom), std::max(w.Left, w.Right),
                 std::max(w.Top, w.Bottom)};
}

TBasedSWFStream::TBasedSWFStream(int32_t xMin, int32_t yMin, int32_t xMax, int32_t yMax, float frameRate,
                                 bool usePixels) {
    // The unit must be set before the bounds are scaled by it: with pixels, an xMax of 550 is
    // stored as 11000.
    SetSystemCoord(usePixels);
    Bounds = OrderedBounds(TRect{xMin * UnitFactor, yMin * UnitFactor, xMax * UnitFactor, yMax * UnitFactor});
    // This calls HeaderChanged, which during base construction reaches the empty version here and
    // not a derived class's override.
    SetFrameRate(frameRate);
}

TBasedSWFStream::~TBasedSWFStream() = default;

TMemoryStream& TBasedSWFStream::GetBodyStream() {
    // The body is made on first use, so callers get an empty stream where none was set.
    if (!body_) {
        ownedBody_ = std::make_shared<TMemoryStream>();
        body_ = ownedBody_.get();
    }
    return *body_;
}

void TBasedSWFStream::SetBodyStream(TMemoryStream& body) {
    // When the caller hands back the body already owned here, ownership stays; dropping it could
    // free the stream that body_ is about to point to.
    if (ownedBody_.get() != &body) ownedBody_.reset();
    body_ = &body;
}

void TBasedSWFStream::SetBodyStream(std::unique_ptr<TMemoryStream> body) {
    // Objects that view the former body share its ownership and keep it alive past this line. A
    // null argument leaves no body, and GetBodyStream then makes an empty one.
    ownedBody_ = std::move(body);
    body_ = ownedBody_.get();
}

void TBasedSWFStream::SetSystemCoord(bool usePixels) {
    UsePixels = usePixels;
    // Bounds are not rescaled here, since they stay in twips: a stored 11000 reads as 550 with
    // pixels and as 11000 without.
    UnitFactor = usePixels ? 20 : 1;
}

TRect TBasedSWFStream::GetBounds() const {
    // Integer division cuts toward zero, so a stored 1010 reads as 50 pixels; passing that back to
    // SetBounds stores 1000.
    return TRect{Bounds.Left / UnitFactor, Bounds.Top / UnitFactor, Bounds.Right / UnitFactor,
                 Bounds.Bottom / UnitFactor};
}

void TBasedSWFStream::SetBounds(const TRect& r) {
    Bounds = OrderedBounds(TRect{r.Left * UnitFactor, r.Top * UnitFactor, r.Right * UnitFactor, r.Bottom * UnitFactor});
    HeaderChanged();
}

void TBasedSWFStream::SetFrameRate(float x) {
    FrameRate = SingleToFixed8(x);
    HeaderChanged();
}

void TBasedSWFStream::SetVersion(uint8_t v) {
    // A compressed movie needs at least version 6. SetCompressed makes the same test, so version 5
    // with compression ends as 6 whichever setter is called first.
    Version = (Compressed && v < 6) ? 6 : v;
    HeaderChanged();
}

void TBasedSWFStream::ReadHeaderAttrs(const TXMLReadWriteSettings& settings, const TXmlNode& root,
                                      bool defaultCompressed, bool versionAsRead) {
    TSWFRect bounds;
    ReadRectAttrs(settings, root, bounds);
    // The header's fields are 8.8 fixed point and a byte: values they
    // cannot hold are refused rather than wrapped.
    double fps = root.AttrFloat("FPS");
    // The negated form also refuses NaN, which fails both comparisons. The limit is the point
    // where rounding to nearest would reach 65536: 255.998 gives 65535.488 and still passes.
    if (!(fps >= 0 && fps * 256.0 < 65535.5))
        throw EConvertError(FormatStr("FPS=\"%s\" is out of range (0 to 255.99)", root.AttrStr("FPS").c_str()));
    int64_t version = root.AttrInt("Version");
    if (version < 0 || version > 255)
        throw EConvertError(FormatStr("Version=\"%s\" is out of range (0 to 255)", root.AttrStr("Version").c_str()));
    // Fields are assigned from here on, after both range checks; a new check belongs above this
    // line.
    Bounds = bounds.GetRect();
    BoundsBits = bounds.Bits;
    SetFrameRate(static_cast<float>(fps));
    SetVersion(static_cast<uint8_t>(version));
    SetCompressed(root.AttrBoolDef("Compressed", defaultCompressed));
    // The setters above may have raised the version: a compressed document with Version 5 stands
    // at 6 here, and a read movie goes back to 5.
    if (versionAsRead && Version != version) {
        Version = static_cast<uint8_t>(version);
        HeaderChanged();
    }
}

void TBasedSWFStream::SetCompressed(bool flag) {
    Compressed = flag;
    if (flag && Version < 6) Version = 6;
    HeaderChanged();
}

int32_t TBasedSWFStream::GetHeaderSize() const {
    TRect swf = RectToSWFRect(Bounds, false);
    // The field width must match the one WriteHeader uses, or the length SaveToStream declares
    // would be off. It is capped at 31 because the RECT stores it in five bits.
    int n = std::max(GetSignedBitsCount(MaxAbs4(swf.Left, swf.Top, swf.Right, swf.Bottom), 1),
                     std::min<int>(BoundsBits, 31));
    // The 12 is the 8 leading bytes plus rate and count. The RECT is padded to whole bytes: with
    // 15-bit fields it takes 5 + 60 = 65 bits, so 9 bytes, and the header 21.
    return 12 + (5 + 4 * n + 7) / 8;
}

// Each call consumes just the part asked for, so the two parts may come from different streams.
// The signature is stored as found; judging it and setting Compressed is left to the caller.
int32_t TBasedSWFStream::ReadHeader(TStream& stream, THeaderPart part) {
    int64_t start = stream.GetPosition();
    try {
        TBitsEngine be(stream);
        if (part != THeaderPart::Frame) {
            be.ReadBytes(Signature, 3);
            Version = be.ReadByte();
            FileLength = be.ReadDWord();
        }
        if (part != THeaderPart::Leading) {
            Bounds = be.ReadRect(&BoundsBits);
            FrameRate = be.ReadWord();
            FrameCount = be.ReadWord();
        }
    } catch (const EReadError&) {
        throw EReadError("Invalid SWF file: the file ends inside its header");
    }
    return static_cast<int32_t>(stream.GetPosition() - start);
}

void TBasedSWFStream::WriteHeader(TStream& stream, THeaderPart part) {
    if (part != THeaderPart::Frame) {
        // The length is laid out low byte first, whatever the host's byte order: 0x01020304 goes
        // out as 04 03 02 01.
        uint8_t lead[8] = {static_cast<uint8_t>(Signature[0]), static_cast<uint8_t>(Signature[1]),
                           static_cast<uint8_t>(Signature[2]), Version,
                           static_cast<uint8_t>(FileLength), static_cast<uint8_t>(FileLength >> 8),
                           static_cast<uint8_t>(FileLength >> 16), static_cast<uint8_t>(FileLength >> 24)};
        stream.WriteBuffer(lead, 8);
    }
    if (part != THeaderPart::Leading) {
        // As stored: a frame whose minimum exceeds its maximum is written so,
        // as a file that had one is read.
        TBitsEngine be(stream);
        // An SWF RECT runs xMin, xMax, yMin, yMax, so the members are passed in that order and not
        // in window order.
        be.WriteRect(TRect{Bounds.Left, Bounds.Right, Bounds.Top, Bounds.Bottom}, BoundsBits);
        be.WriteWord(FrameRate);
        be.WriteWord(FrameCount);
    }
}

uint32_t TBasedSWFStream::ContentCRC() {
    TMemoryStream head;
    // The file length stays out of the sum, because SaveToStream has already overwritten it when
    // it compares checksums.
    head.WriteBuffer(&Version, 1);
    WriteHeader(head, THeaderPart::Frame);
    uLong crc = crc32_z(0, head.Memory(), static_cast<size_t>(head.GetSize()));
    TMemoryStream& body = GetBodyStream();
    // The sum carries on from the head's value, which equals one CRC over both without joining
    // them in memory.
    return static_cast<uint32_t>(crc32_z(crc, body.Memory(), static_cast<size_t>(body.GetSize())));
}

void TBasedSWFStream::KeepDeclaredLength(int64_t lengthAsRead) {
    declaredLength_.reset();
    // FileLength still holds what the file declared; a later save overwrites it, hence the copy.
    // The checksum has to be taken before any edit, so that an edit shows as a mismatch.
    if (lengthAsRead != FileLength) declaredLength_ = TDeclaredLength{FileLength, lengthAsRead, ContentCRC()};
}

void TBasedSWFStream::SaveDeclaredLength(TXmlNode root) const {
    if (!declaredLength_) return;
    root.SetAttr("FileLength", static_cast<int64_t>(declaredLength_->Declared));
    root.SetAttr("TrueLength", declaredLength_->TrueLength);
    root.SetAttr("ContentCRC32", FormatStr("%08X", declaredLength_->ContentCRC));
}

void TBasedSWFStream::LoadDeclaredLength(const TXmlNode& root) {
    declaredLength_.reset();
    // Without this attribute the other two are not looked at, and the movie declares the length it
    // writes.
    if (!root.HasAttribute("FileLength")) return;
    // Values the fields cannot hold are refused, as the header's others are.
    const int64_t declared = root.AttrInt("FileLength");
    if (declared < 0 || declared > UINT32_MAX)
        throw EConvertError(FormatStr("FileLength=\"%s\" is out of range (0 to 4294967295)", root.AttrStr("FileLength").c_str()));
    const int64_t trueLength = root.AttrInt("TrueLength");
    const std::string crc = root.AttrStr("ContentCRC32");
    char* end = nullptr;
    const unsigned long long value = std::strtoull(crc.c_str(), &end, 16);
    // strtoull alone would skip leading blanks, take a sign and stop quietly at a bad character,
    // so these tests refuse " 1F", "-1" and "1G". Eight characters at most keep the value within
    // 32 bits.
    if (crc.empty() || crc.size() > 8 || *end != '\0' || !std::isxdigit(static_cast<unsigned char>(crc[0])))
        throw EConvertError(FormatStr("ContentCRC32=\"%s\" is not a CRC-32 (eight hexadecimal digits)", crc.c_str()));
    declaredLength_ = TDeclaredLength{static_cast<uint32_t>(declared), trueLength, static_cast<uint32_t>(value)};
}

void TBasedSWFStream::SaveToStream(TStream& stream) {
    TMemoryStream& body = GetBodyStream();
    // The length counts the movie uncompressed, also when it will be deflated, so it is known
    // before a byte is written.
    int64_t length = body.GetSize() + GetHeaderSize();
    if (length > UINT32_MAX) throw EWriteError("The movie is larger than an SWF file can hold (4 GB)");
    // The length the written file has (a player trusts it: getBytesTotal,
    // loading progress), unless the movie is the file read, declaring
    // another: then what that file declared, which a player saw. Not when
    // compressed: a compressed body is inflated to its declared length.
    FileLength = static_cast<uint32_t>(length);
    // The length is compared first, as the checksum has to run over the whole body.
    if (declaredLength_ && !Compressed && declaredLength_->TrueLength == length &&
        ContentCRC() == declaredLength_->ContentCRC)
        FileLength = declaredLength_->Declared;
    if (!Compressed) {
        Signature[0] = 'F';
        WriteHeader(stream, THeaderPart::Whole);
        stream.WriteBuffer(body.Memory(), body.GetSize());
        return;
    }
    // The version stays as set: SetVersion and SetCompressed raise it for a
    // movie that is built, while a movie that was read keeps its own (a
    // player runs the scripts of a compressed SWF 5 file as SWF 5).
    Signature[0] = 'C';
    // The leading bytes must be in the stream before the deflater puts its first output there.
    WriteHeader(stream, THeaderPart::Leading);
    TCompressionStream deflater(stream);
    int64_t bodySize = body.GetSize();
    deflater.OnProgress = [this, bodySize](TCompressionStream& z) {
        // Progress is measured against the body less a typical header: guard
        // bodies so small that the divisor would vanish or turn negative.
        double whole = std::max<double>(1.0, static_cast<double>(bodySize) - 22.0);
        // A body of 1022 bytes gives a divisor of 1000, so 500 bytes taken in report 50 percent.
        ReportProgress(static_cast<int32_t>(RoundHalfEven(z.BytesIn() / whole * 100.0)), kProgressCompressing);
    };
    WriteHeader(deflater, THeaderPart::Frame);
    deflater.WriteBuffer(body.Memory(), body.GetSize());
    deflater.Finish();
}

void TBasedSWFStream::SaveToStreamAsWritten(TStream& stream, const std::function<void(TStream& body)>& writeBody) {
    const int64_t start = stream.GetPosition();
    Signature[0] = Compressed ? 'C' : 'F';
    // Zero holds the place until the length is known.
    FileLength = 0;
    WriteHeader(stream, THeaderPart::Leading);
    int64_t length = 0;
    if (Compressed) {
        TCompressionStream deflater(stream);
        WriteHeader(deflater, THeaderPart::Frame);
        writeBody(deflater);
        deflater.Finish();
        // BytesIn counts what went into the deflater, frame header included; the 8 plain bytes
        // complete the uncompressed length.
        length = 8 + deflater.BytesIn();
    } else {
        WriteHeader(stream, THeaderPart::Frame);
        writeBody(stream);
        // Measured from start, as the movie need not begin at the stream's first byte.
        length = stream.GetPosition() - start;
    }
    if (length > UINT32_MAX) throw EWriteError("The movie is larger than an SWF file can hold (4 GB)");
    FileLength = static_cast<uint32_t>(length);
    const int64_t end = stream.GetPosition();
    stream.SetPosition(start);
    WriteHeader(stream, THeaderPart::Leading);
    // Back to the end, so that whatever the caller writes next follows the movie instead of
    // overwriting its frame header.
    stream.SetPosition(end);
}

void TBasedSWFStream::SaveToFile(const std::string& fileName) {
    WriteFileReplacing(fileName, [this](TStream& file) { SaveToStream(file); });
}
