// The glyph file a font element of the XML form names: the input is that
// file, read as the XML list of glyphs of a DefineFont, DefineFont2 or
// DefineFont3 and as the binary tag body ("bytecode") of the last two; each
// font read is written as a tag.
#include "fuzz/fuzz_input.h"
#include "platform/xml.h"
#include "swf/font_tags.h"
#include "swf/xml_form.h"

namespace {

const std::string& Folder() {
    static const std::string folder = ProcessFolder("glyphs");
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    WriteFileBytes(Folder() + "/glyphs.dat", data, size);
    static const char* const elements[] = {
        "<DefineFont ID='1' File='glyphs.dat'/>",
        "<DefineFont2 ID='1' Name='F' LanguageCode='0' File='glyphs.dat'/>",
        "<DefineFont3 ID='1' Name='F' LanguageCode='0' Ascent='1' Descent='1' Leading='0' File='glyphs.dat'/>",
        "<DefineFont2 ID='1' Name='F' LanguageCode='0' File='glyphs.dat' FileType='bytecode'/>",
        "<DefineFont3 ID='1' Name='F' LanguageCode='0' File='glyphs.dat' FileType='bytecode'/>",
    };
    for (const char* element : elements) {
        try {
            TXmlDocument doc;
            doc.LoadFromString(element);
            TXMLReadWriteSettings settings;
            settings.BaseFolder = Folder();
            const std::string name = doc.DocumentElement().NodeName();
            std::unique_ptr<TSWFDefineFont> font = name == "DefineFont"    ? std::make_unique<TSWFDefineFont>()
                                                   : name == "DefineFont2" ? std::make_unique<TSWFDefineFont2>()
                                                                           : std::make_unique<TSWFDefineFont3>();
            font->LoadFromXml(doc.DocumentElement(), settings);
            TMemoryStream out;
            TBitsEngine be(out);
            font->WriteTag(be);
        } catch (const Exception&) {
        }
    }
    return 0;
}
