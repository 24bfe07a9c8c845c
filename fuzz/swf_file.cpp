// SWF files: checked for damage, every tag and action parsed, every script
// walked for what it reaches above the movie (as a background movie's are),
// the movie written back (compressed when the input was) and saved in its XML form.
// Loading and parsing are one load on the work budget of the input's bytes:
// a refusal of it is one of the answers.
#include "fuzz/fuzz_input.h"
#include "platform/xml.h"
#include "swf/reader.h"
#include "swf/timeline_reach.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    try {
        TMemoryStream in(InputBytes(data, size));
        auto reader = TSWFStreamReader::CreateFromStream(in);
        reader->FindDamage();
        reader->ParseTags(true, true);
        ScriptsReachAboveMovie(*reader);
        reader->MakeStream();
        TMemoryStream out;
        reader->SaveToStream(out);
        // No external data files: every payload stays in the document.
        reader->Settings.Options = 0;
        TXmlDocument doc;
        reader->SaveToXml(doc.Root());
        doc.SaveToString();
    } catch (const Exception&) {
    }
    return 0;
}
