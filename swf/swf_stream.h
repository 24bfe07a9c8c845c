// A movie as a file: the SWF header fields, the body (the tag records,
// already written into a memory stream) and the writer that puts both into a
// file or stream, plain ("FWS") or zlib-compressed ("CWS"). The file reader
// and the movie builder derive from it and fill the body.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/stream.h"
#include "platform/xml.h"
#include "swf/bits_engine.h"
#include "swf/xml_form.h"

class TBasedSWFStream;

// Progress stages.
enum : uint8_t {
    kProgressSplitting = 0,
    kProgressBuilding = 1,
    kProgressCompressing = 2,
    kProgressLoadingXml = 4,
};

// The parts of the file header: all of it, the 8 leading bytes (signature,
// version, file length) that a compressed file keeps plain, and the frame
// RECT, rate and count that follow them (inside the zlib stream when
// compressed).
enum class THeaderPart { Whole, Leading, Frame };

using TProgressEvent = std::function<void(TBasedSWFStream& sender, int32_t percent, uint8_t stage)>;

class TBasedSWFStream {
public:
    TBasedSWFStream();
    TBasedSWFStream(int32_t xMin, int32_t yMin, int32_t xMax, int32_t yMax, float frameRate, bool usePixels);
    virtual ~TBasedSWFStream();
    TBasedSWFStream(const TBasedSWFStream&) = delete;
    TBasedSWFStream& operator=(const TBasedSWFStream&) = delete;

    bool Compressed = false;
    uint8_t UnitFactor = 1;
    bool UsePixels = false;
    TProgressEvent OnProgress;
    TXMLReadWriteSettings Settings;
    char Signature[3] = {'F', 'W', 'S'};
    uint8_t Version = 5;
    uint32_t FileLength = 0;
    TRect Bounds;  // twips, window order
    // The width of the header rectangle's fields as read: written at least
    // this wide, so that a producer's wider rectangle comes back as it was.
    uint8_t BoundsBits = 0;
    uint16_t FrameRate = 0;  // 8.8
    uint16_t FrameCount = 0;

    virtual void HeaderChanged() {}
    virtual int32_t GetFrameTagIndex(uint16_t frame) = 0;
    virtual void MakeStream() = 0;
    virtual bool LoadFromXml(const TXmlNode& node, bool readHeader) = 0;

    TMemoryStream& GetBodyStream();
    // Borrows the caller's body, who keeps it alive while it is in use.
    void SetBodyStream(TMemoryStream& body);
    // Takes a new body that this object owns.
    void SetBodyStream(std::unique_ptr<TMemoryStream> body);
    bool OwnsBody() const { return ownedBody_ != nullptr; }
    // Whether objects read from the body keep views of it: the body is then
    // not written again (the objects share its ownership, so it lives on
    // after a new body replaces it).
    bool BodyViewed() const { return ownedBody_ && ownedBody_.use_count() > 1; }

    void SetSystemCoord(bool usePixels);
    TRect GetBounds() const;
    void SetBounds(const TRect& windowOrder);
    int32_t GetWidth() const { return (Bounds.Right - Bounds.Left) / UnitFactor; }
    int32_t GetHeight() const { return (Bounds.Bottom - Bounds.Top) / UnitFactor; }
    float GetFrameRate() const { return Fixed8ToSingle(FrameRate); }
    void SetFrameRate(float x);
    void SetVersion(uint8_t v);
    void SetCompressed(bool flag);
    // The header attributes of a movie's XML root: bounds, "FPS", "Version"
    // and "Compressed" (default as given). Values the header cannot hold
    // raise EConvertError naming the attribute, and change nothing. A read
    // movie keeps the version as the document gives it (versionAsRead), also
    // when compressed; a movie being built may raise it.
    void ReadHeaderAttrs(const TXMLReadWriteSettings& settings, const TXmlNode& root, bool defaultCompressed,
                         bool versionAsRead);
    int32_t GetHeaderSize() const;
    // The file length a read file declared where it differs from the bytes
    // the file held (a producer's fault that players honour: getBytesTotal
    // reports it). The movie is written with it while it writes what was
    // read: the same version, frame header and body, compared by length and
    // CRC-32 when saved, as a kept encoding is compared with its value, and
    // written plain (a compressed body is inflated to the declared length).
    // Otherwise, edited, compressed or built, it declares the length it
    // writes. The XML
    // form carries it in the root's "FileLength", "TrueLength" and
    // "ContentCRC32" attributes.
    void SaveDeclaredLength(TXmlNode root) const;
    void LoadDeclaredLength(const TXmlNode& root);
    // The mirror of WriteHeader; the number of bytes consumed. A stream that
    // ends inside the header raises EReadError.
    int32_t ReadHeader(TStream& stream, THeaderPart part);
    void WriteHeader(TStream& stream, THeaderPart part);
    void SaveToStream(TStream& stream);
    // Written through a temporary file beside the target, renamed over it only
    // when complete: an error leaves the old file as it was.
    void SaveToFile(const std::string& fileName);
    // The file SaveToStream writes, its body handed on (deflated when
    // compressed) by writeBody as it is made instead of held whole: the
    // header's frame count must be set first; the file's length and the
    // version are written over the leading bytes once the body is out, so
    // stream must be one that can go back. The body does not stay.
    void SaveToStreamAsWritten(TStream& stream, const std::function<void(TStream& body)>& writeBody);

protected:
    void ReportProgress(int32_t percent, uint8_t stage) {
        if (OnProgress) OnProgress(*this, percent, stage);
    }
    // The owner of a body of our own, for objects to view its bytes (null
    // for a borrowed body, whose lifetime is the caller's).
    std::shared_ptr<const void> SharedBody() const { return ownedBody_; }
    // Called by a reader once header and body are read, with the bytes the
    // file held: keeps the declared length when it is another.
    void KeepDeclaredLength(int64_t lengthAsRead);

private:
    // What a file declared against what it held, and the CRC-32 of its
    // content (ContentCRC) as read.
    struct TDeclaredLength {
        uint32_t Declared = 0;
        int64_t TrueLength = 0;
        uint32_t ContentCRC = 0;
    };
    std::optional<TDeclaredLength> declaredLength_;
    // The CRC-32 of the version byte, the frame header and the body: what
    // the movie writes after the file length, compression aside.
    uint32_t ContentCRC();
    std::shared_ptr<TMemoryStream> ownedBody_;
    TMemoryStream* body_ = nullptr;
};
