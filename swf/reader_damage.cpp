// The reader's integrity check: the lengths a file declares, walked over
// the bytes it holds, without trusting any of them.
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "swf/actions.h"
#include "swf/names.h"
#include "swf/reader.h"
#include "swf/tag_codes.h"

namespace {

class TDamageWalk {
public:
    TDamageWalk(TMemoryStream& body, int64_t limit, std::vector<std::string>& found)
        : body_(body), limit_(limit), found_(found) {}

    // The tag records of [start, end): the file's body, and the tags of each
    // sprite in it where the sprite stands. Sprites are walked with a list
    // of those open, not by recursion: the file decides how deep they go.
    void Tags(int64_t start, int64_t end, const std::string& where) {
        struct TLevel {
            int64_t At, End;
            std::string Where;
        };
        std::vector<TLevel> open{{start, end, where}};
        const uint8_t* bytes = body_.Memory();
        while (!open.empty()) {
            TLevel& level = open.back();
            int64_t& at = level.At;
            const int64_t levelEnd = level.End;
            auto close = [&](const std::string& note) {
                if (!note.empty()) Note(note);
                open.pop_back();
            };
            if (at >= levelEnd) {
                close(FormatStr("%s ends without its End tag", level.Where.c_str()));
                continue;
            }
            if (levelEnd - at < 2) {
                close(FormatStr("%s ends inside a tag header", level.Where.c_str()));
                continue;
            }
            const uint16_t header = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
            const uint16_t code = static_cast<uint16_t>(header >> 6);
            const int64_t tagAt = at;
            at += 2;
            int64_t length = header & 0x3F;
            if (length == 0x3F) {
                if (levelEnd - at < 4) {
                    close(FormatStr("%s ends inside the header of its %s tag", level.Where.c_str(), Name(code).c_str()));
                    continue;
                }
                length = int64_t{bytes[at]} | int64_t{bytes[at + 1]} << 8 | int64_t{bytes[at + 2]} << 16 |
                         int64_t{bytes[at + 3]} << 24;
                at += 4;
            }
            if (length > levelEnd - at) {
                close(FormatStr("the %s tag at byte %lld of %s declares %lld bytes, but only %lld are left",
                                Name(code).c_str(), static_cast<long long>(tagAt), level.Where.c_str(),
                                static_cast<long long>(length), static_cast<long long>(levelEnd - at)));
                continue;
            }
            if (code == TagCodes::End) {
                close("");
                continue;
            }
            const std::string inner = FormatStr("the %s tag at byte %lld", Name(code).c_str(), static_cast<long long>(tagAt));
            const int64_t bodyAt = at;
            at += length;
            if (code == TagCodes::DoAction) Script(bodyAt, bodyAt + length, inner);
            if (code == TagCodes::DoInitAction && length >= 2) Script(bodyAt + 2, bodyAt + length, inner);
            // Pushed last: level is not used after the list grows.
            if (code == TagCodes::DefineSprite && length >= 4) open.push_back({bodyAt + 4, bodyAt + length, inner});
        }
    }

private:
    static std::string Name(uint16_t code) {
        std::string name = TagIdToName(code);
        return name.empty() ? FormatStr("code %u", unsigned{code}) : name;
    }

    void Note(const std::string& text) { found_.push_back(text); }

    // The action records of a script: each length within the script and
    // filled by its fields exactly, as players read them, and an ActionEnd
    // as the script's last byte.
    void Script(int64_t start, int64_t end, const std::string& where) {
        const uint8_t* bytes = body_.Memory();
        // Its records are read one at a time here, but a script the movie's
        // load could not afford is not read at all: the load refuses it.
        if (ActionRecordsCost(bytes + start, end - start) > limit_) {
            Note(FormatStr("the script of %s holds more actions than the movie's bytes can back", where.c_str()));
            return;
        }
        int64_t at = start;
        while (at < end) {
            const uint8_t code = bytes[at];
            if (code == 0 && at == end - 1) return;
            const int64_t recordAt = at++;
            if (code < 0x80) continue;
            if (end - at < 2) {
                Note(FormatStr("the script of %s ends inside the header of action 0x%02X", where.c_str(), code));
                return;
            }
            const int64_t length = bytes[at] | bytes[at + 1] << 8;
            at += 2;
            if (length > end - at) {
                Note(FormatStr("action 0x%02X at byte %lld of the script of %s declares %lld bytes, but only %lld are left",
                               code, static_cast<long long>(recordAt - start), where.c_str(),
                               static_cast<long long>(length), static_cast<long long>(end - at)));
                return;
            }
            // The codes the library keeps for its own raw records and markers
            // are no actions: players skip them by their length.
            std::unique_ptr<TSWFAction> action;
            if (code != kActionByteCode && code != kActionOffsetMarker) action = CreateActionByCode(code);
            if (action) {
                action->BodySize = static_cast<uint16_t>(length);
                std::string mismatch;
                try {
                    TBoundedStream view(body_, at, length);
                    TBitsEngine be(view);
                    action->ReadBody(be);
                    if (view.GetPosition() != length)
                        mismatch = FormatStr("its fields take %lld", static_cast<long long>(view.GetPosition()));
                } catch (const Exception& e) {
                    mismatch = std::string("its fields run past them (") + e.what() + ")";
                }
                if (!mismatch.empty()) {
                    Note(FormatStr("action 0x%02X at byte %lld of the script of %s declares %lld bytes, but %s", code,
                                   static_cast<long long>(recordAt - start), where.c_str(),
                                   static_cast<long long>(length), mismatch.c_str()));
                    return;
                }
            }
            at += length;
        }
        Note(FormatStr("the script of %s does not end with ActionEnd", where.c_str()));
    }

    TMemoryStream& body_;
    int64_t limit_;
    std::vector<std::string>& found_;
};

}  // namespace

std::vector<std::string> TSWFStreamReader::FindDamage() {
    std::vector<std::string> found;
    if (!Valid) return {"the file is not an SWF movie"};
    if (FileLength > LoadedFileBytes)
        found.push_back(FormatStr("the header gives a file length of %u bytes, but the file holds only %lld",
                                  FileLength, static_cast<long long>(LoadedFileBytes)));
    TMemoryStream& body = GetBodyStream();
    const int64_t limit = budget_ ? budget_->Limit() : TWorkBudget::LimitFor(LoadedFileBytes);
    TDamageWalk(body, limit, found).Tags(0, body.GetSize(), "the file");
    return found;
}
