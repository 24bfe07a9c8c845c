/*
 * Builds a PDF of image pages in memory and writes it out in one go at the end. A document is
 * created with its catalog and a resources dictionary, bitmaps are added page by page, and closing
 * it writes header, objects and cross-reference table to the stream. Adding a page codes the
 * pixels into an image stream, then makes a small content stream that draws that image and a page
 * that refers to both. The pages share one resources dictionary, so image names must be unique
 * within the document.
 */
#include "imaging/io/ie_pdf.h"

#include <cstdio>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_pdf_objects.h"
#include "imaging/io/ie_ccitt.h"
#include "imaging/io/ie_jpeg.h"
#include "platform/clock.h"

// The struct frees none of these raw pointers itself: they point at objects that were moved into
// the list or that hang below a dictionary in it.
struct TIEPDFDocument {
    TIEPDFObjectList objects;
    std::vector<TIEPDFDictionaryObject*> pages;
    // Grows by one for each page; its size after the push numbers the image's name, so removing an
    // entry would make a later name clash.
    std::vector<TIEPDFStreamObject*> images;
    std::vector<TIEPDFStreamObject*> contents;
    TIEPDFDictionaryObject* resources = nullptr;
    TIEPDFDictionaryObject* xobjects = nullptr;  // the resources' XObject entry
    TIEPDFDictionaryObject* catalog = nullptr;
};

// Defined here because delete needs the complete struct, which is declared just above.
void TIEPDFDocumentDeleter::operator()(TIEPDFDocument* document) const { delete document; }

namespace {

// Both helpers return a bare new object that nothing here deletes, so pass the result straight to
// a dictionary or array.
TIEPDFNameObject* Name(const char* name) { return new TIEPDFNameObject(name); }
TIEPDFNumericObject* Number(double value) { return new TIEPDFNumericObject(value); }

std::string CreationDate() {
    const double now = NowAsDateTime();
    int year, month, day, hour, minute, second, ms;
    DecodeDate(now, year, month, day);
    DecodeTime(now, hour, minute, second, ms);
    char text[32];
    // Zero padding keeps the fields at fixed places, as a PDF date needs: month 3 becomes 03. No
    // time zone is given, and the milliseconds are dropped.
    std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute, second);
    return text;
}

// A negative k tells the decoder the rows are purely two-dimensional (Group 4), a positive one
// that one- and two-dimensional rows are mixed (Group 3). It must match how the data were coded.
// With EndOfBlock false the decoder stops by Rows, not by an end mark, so the height must be
// exact.
TIEPDFDictionaryObject* CCITTParameters(int32_t k, int32_t width, int32_t height) {
    auto* parms = new TIEPDFDictionaryObject;
    parms->AddObject("K", Number(k));
    parms->AddObject("BlackIs1", new TIEPDFBooleanObject(true));
    parms->AddObject("Columns", Number(width));
    parms->AddObject("Rows", Number(height));
    parms->AddObject("EndOfLine", new TIEPDFBooleanObject(false));
    parms->AddObject("Uncompressed", new TIEPDFBooleanObject(true));
    parms->AddObject("EncodedByteAlign", new TIEPDFBooleanObject(false));
    parms->AddObject("EndOfBlock", new TIEPDFBooleanObject(false));
    return parms;
}

// Rows through the LZW hook, top row first, then its closing call.
template <typename RowOf>
void LZWRows(TIOParamsVals& params, int32_t height, int32_t length, RowOf rowOf, std::vector<uint8_t>& data) {
    TMemoryStream coded;
    // The same state goes through every call, which makes the rows one continuous LZW stream. The
    // hook must be set, and must be done with a row when it returns, since rowOf may hand back the
    // same buffer each time.
    TIETIFFLZWState* state = nullptr;
    for (int32_t y = 0; y < height; ++y) params.TiffLZWCompress(rowOf(y), length, coded, state);
    params.TiffLZWCompress(nullptr, 0, coded, state);
    data = coded.TakeBytes();
}

}  // namespace

TIEPDFDocumentPtr IEPDFCreateDocument() {
    TIEPDFDocumentPtr document(new TIEPDFDocument);
    document->catalog = IEPDFCreateCatalog(document->objects);
    document->resources = IEPDFAdd(document->objects, std::make_unique<TIEPDFDictionaryObject>());
    auto* procSet = new TIEPDFArrayObject;
    procSet->Add(Name("PDF"));
    procSet->Add(Name("ImageB"));
    document->resources->AddObject("ProcSet", procSet);
    // Kept at hand so that each added page can enter its image under a new name.
    document->xobjects = new TIEPDFDictionaryObject;
    document->resources->AddObject("XObject", document->xobjects);
    return document;
}

// Writes the depth, and for some bilevel pages the compression, back into params. A bitmap that is
// not ie1g is taken as 24-bit pixels in blue, green, red order.
void IEPDFAddPage(TIEPDFDocument& document, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
    const bool bilevel = bitmap.GetPixelFormat() == ie1g;
    params.BitsPerSample = bilevel ? 1 : 8;
    params.SamplesPerPixel = bilevel ? 1 : 3;
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    // Bits rounded up to whole bytes: 10 pixels take 2 bytes. Used for bilevel rows.
    const int32_t rowBytes = (w + 7) / 8;

    // JPEG coding exists below for colour pages alone, so a bilevel page gets CCITT with K 1
    // instead. This change shows in params, while the fallbacks to 0 touch just the local copy.
    if (bilevel && params.PdfCompression == 4) params.PdfCompression = 3;
    int32_t compression = params.PdfCompression;
    // LZW needs the encoder hook; without it, and for codings a page kind
    // has none of, the page is stored uncompressed.
    if (compression == 5 && !params.TiffLZWCompress) compression = 0;
    if (compression > 5) compression = 0;

    auto image = std::make_unique<TIEPDFStreamObject>();
    TIEPDFDictionaryObject& dict = image->Dictionary;
    std::vector<uint8_t>& data = image->Data;
    if (bilevel) {
        switch (compression) {
            case 1: {
                std::vector<uint8_t> rows;
                for (int32_t y = 0; y < h; ++y) {
                    const uint8_t* row = bitmap.GetScanline(y);
                    rows.insert(rows.end(), row, row + rowBytes);
                }
                // Literals may be two bytes long: three coded bytes for two.
                data.resize(rows.size() + rows.size() / 2 + 2);
                // The encoder runs before the resize, as its result is the argument; the resize
                // then cuts the spare room. For 100 bytes of rows the buffer starts at 152.
                data.resize(static_cast<size_t>(
                    IERunLengthEncode(rows.data(), static_cast<int32_t>(rows.size()), data.data())));
                auto* filters = new TIEPDFArrayObject;
                filters->Add(Name("RunLengthDecode"));
                dict.AddObject("Filter", filters);
                break;
            }
            case 2:
            case 3: {
                bool abort = false;
                data = CCITTEncodeBitmap(bitmap, compression == 2, abort);
                if (abort) progress.Abort();
                dict.AddObject("Filter", Name("CCITTFaxDecode"));
                dict.AddObject("DecodeParms", CCITTParameters(compression == 2 ? -1 : 1, w, h));
                break;
            }
            case 5:
                LZWRows(params, h, rowBytes, [&](int32_t y) { return bitmap.GetScanline(y); }, data);
                dict.AddObject("Filter", Name("LZWDecode"));
                break;
            // No Filter entry is added, so a reader takes the data as plain rows.
            default:
                for (int32_t y = 0; y < h; ++y) {
                    const uint8_t* row = bitmap.GetScanline(y);
                    data.insert(data.end(), row, row + rowBytes);
                }
                break;
        }
        dict.AddObject("ColorSpace", Name("DeviceGray"));
        dict.AddObject("BitsPerComponent", Number(1));
    } else {
        const char* space = "DeviceRGB";
        if (compression == 4) {
            TMemoryStream jpeg;
            IEWriteJPEGPageStream(jpeg, bitmap, params, progress);
            data = jpeg.TakeBytes();
            dict.AddObject("Filter", Name("DCTDecode"));
            // The colour space must have as many components as the JPEG: one for grey, three for
            // RGB.
            if (params.JpegColorSpace == 1) space = "DeviceGray";
        } else if (compression == 5) {
            std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3);
            LZWRows(
                params, h, w * 3,
                [&](int32_t y) {
                    // PDF wants red first, the bitmap holds blue first. One buffer serves all the
                    // rows.
                    IECopySwapRB(rgb.data(), bitmap.GetScanline(y), w);
                    return rgb.data();
                },
                data);
            dict.AddObject("Filter", Name("LZWDecode"));
        } else {
            // Codings 1 to 3 end up here too and are stored raw, as they have no branch for colour
            // pages.
            data.reserve(static_cast<size_t>(w) * 3 * static_cast<size_t>(h));
            std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3);
            for (int32_t y = 0; y < h; ++y) {
                IECopySwapRB(rgb.data(), bitmap.GetScanline(y), w);
                data.insert(data.end(), rgb.begin(), rgb.end());
            }
        }
        dict.AddObject("ColorSpace", Name(space));
        dict.AddObject("BitsPerComponent", Number(8));
    }
    // Inserted at the front, ahead of the filter and colour entries added above.
    dict.InsertObject(0, "Type", Name("XObject"));
    dict.InsertObject(1, "Subtype", Name("Image"));
    dict.AddObject("Width", Number(w));
    dict.AddObject("Height", Number(h));
    auto* added = IEPDFAdd(document.objects, std::move(image));
    document.images.push_back(added);
    // Counted after the push, so the first image is lm1. The content stream and the XObject entry
    // must use the same number.
    const size_t k = document.images.size();

    int32_t fitW = 1, fitH = 1;
    IEFitSize(w, h, params.PdfPaperWidth, params.PdfPaperHeight, fitW, fitH);
    // An image fills a unit square, which cm scales and moves. PDF's origin is the bottom left, so
    // the offset puts the picture at the top: a fit of 600 x 300 on paper 800 high gives "600 0 0
    // 300 0 500 cm".
    const std::string text = "q\n" + std::to_string(fitW) + " 0 0 " + std::to_string(fitH) + " 0 " +
                             std::to_string(params.PdfPaperHeight - fitH) + " cm\n/lm" + std::to_string(k) + " Do\nQ";
    auto* content = IEPDFAdd(document.objects, std::make_unique<TIEPDFStreamObject>(text.data(), text.size()));
    document.contents.push_back(content);

    // A PDF stream must be an indirect object, so the dictionary holds a reference by number, not
    // the image itself.
    document.xobjects->AddObject("lm" + std::to_string(k), new TIEPDFRefObject(added->Number, 0));
    auto box = std::make_unique<TIEPDFArrayObject>();
    box->Add(Number(0));
    box->Add(Number(0));
    box->Add(Number(params.PdfPaperWidth));
    box->Add(Number(params.PdfPaperHeight));
    IEPDFCreatePage(document.objects, document.pages, document.resources, content->Number, std::move(box));
}

// Takes the document over, so it is freed on return; a null one writes nothing.
void IEPDFCloseDocument(TIEPDFDocumentPtr document, TStream& stream, TIOParamsVals& params) {
    if (!document) return;
    // Left until now because the page tree needs the full list of pages.
    IEPDFCreatePages(document->objects, document->pages);
    auto info = std::make_unique<TIEPDFDictionaryObject>();
    const std::pair<const char*, const std::string*> fields[] = {
        {"Title", &params.PdfTitle},       {"Author", &params.PdfAuthor},   {"Subject", &params.PdfSubject},
        {"Keywords", &params.PdfKeywords}, {"Creator", &params.PdfCreator}, {"Producer", &params.PdfProducer}};
    // Empty fields are left out of the information dictionary; the creation date is written
    // regardless.
    for (const auto& [key, value] : fields)
        if (!value->empty()) info->AddObject(key, new TIEPDFStringObject(*value));
    info->AddObject("CreationDate", new TIEPDFStringObject(CreationDate()));
    auto* infoObject = IEPDFAdd(document->objects, std::move(info));
    // The order matters: the cross-reference table lists byte offsets of objects, known once these
    // are written. The information dictionary had to join the list before that.
    IEPDFWriteHeader(stream);
    IEPDFWriteObjects(stream, document->objects);
    IEPDFWriteXRef(stream, document->objects, *infoObject);
}

// The one-page case; a document of several pages repeats the middle call before closing.
void IEWritePDFStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
    TIEPDFDocumentPtr document = IEPDFCreateDocument();
    IEPDFAddPage(*document, bitmap, params, progress);
    IEPDFCloseDocument(std::move(document), stream, params);
}
