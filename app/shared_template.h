// A stage template read once for a movie and written for each stage that
// uses it: the movie gets the same bytes as from a movie built for the
// stage and embedded as a sprite (its characters numbered after the
// sprite's, its definitions before the sprite, its timeline the sprite's),
// without a copy of the template's tags for each stage. A stage's own part
// is the frame scripts it puts before the template's first one, made as
// the use is written and not kept; the template's tags are numbered for
// each stage as it is written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_utils.h"

class TBitsEngine;
class TFlashMovie;
class TFlashSprite;
class TSWFObject;
class TSWFStreamReader;

class TSharedTemplate : public std::enable_shared_from_this<TSharedTemplate> {
public:
    // The template file at path read for sharing (raising as
    // ReadTemplateFile does); null when it holds what a movie must write
    // differently for each use (tags kept as bytes, fonts and HTML texts
    // whose names an embedded movie prefixes anew each time) or what
    // embedding refuses (a reference to a character it does not define):
    // those stages take the builder's road.
    static std::shared_ptr<TSharedTemplate> Read(const WideString& path);
    ~TSharedTemplate();
    TSharedTemplate(const TSharedTemplate&) = delete;
    TSharedTemplate& operator=(const TSharedTemplate&) = delete;

    // The frame-script tags of a use, written as bytes, each time the use
    // is written.
    using TScripts = std::function<std::vector<uint8_t>()>;
    // Adds a use to movie, its scripts what scripts makes, which need SWF
    // version scriptsVersion; the sprite returned is what the caller
    // places. Takes the identifiers embedding the built movie would take.
    // The use keeps the template for as long as the movie may write it.
    TFlashSprite* AddUse(TFlashMovie& movie, TScripts scripts, int scriptsVersion);
    // How many uses of the template the movies hold, each writing the one
    // template.
    size_t Uses() const { return uses_; }
    // The character identifiers the template defines.
    uint32_t Definitions() const { return definitions_; }

private:
    friend class TSharedTemplateUse;
    TSharedTemplate() = default;
    // The template's definitions and references numbered after spriteId.
    void NumberAfter(uint16_t spriteId);
    void Write(TBitsEngine& be, uint16_t spriteId, const std::vector<uint8_t>& scripts);

    std::unique_ptr<TSWFStreamReader> reader_;
    // The template's tags in their order, a null where the stage's scripts
    // go (before the first frame script).
    std::vector<TSWFObject*> tags_;
    // The order they are written in: definitions before their first use.
    std::vector<size_t> order_;
    // Every identifier a tag holds, each once.
    std::vector<uint16_t*> ids_;
    size_t uses_ = 0;
    uint16_t numberedAfter_ = 0;
    uint32_t definitions_ = 0;
    uint16_t frames_ = 0;
    int version_ = 1;
};
