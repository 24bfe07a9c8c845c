#include "swf/timeline_reach.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "swf/actions_swf4.h"
#include "swf/actions_swf5.h"
#include "swf/button_tags.h"
#include "swf/display_tags.h"
#include "swf/do_action.h"
#include "swf/sprite_tags.h"

namespace {

// Action codes the walk reads the stack around.
constexpr uint8_t kSetVariable = 0x1D;
constexpr uint8_t kGetVariable = 0x1C;
constexpr uint8_t kSetTarget2 = 0x20;
constexpr uint8_t kDefineLocal = 0x3C;
constexpr uint8_t kGetMember = 0x4E;
constexpr uint8_t kSetMember = 0x4F;
constexpr uint8_t kCallMethod = 0x52;
constexpr uint8_t kStoreRegister = 0x87;
constexpr uint8_t kWith = 0x94;
constexpr uint8_t kGetUrl2 = 0x9A;
constexpr uint8_t kGotoFrame2 = 0x9F;

// The climbs of a value that names the top level, above any depth.
constexpr int kTopLevel = 1 << 20;

// The methods of a clip that move or replace its timeline.
bool MovesTimeline(const std::string& method) {
    for (const char* name : {"play", "stop", "gotoAndPlay", "gotoAndStop", "nextFrame", "prevFrame", "nextScene",
                             "prevScene", "loadMovie", "unloadMovie", "removeMovieClip"})
        if (AnsiSameText(method, name)) return true;
    return false;
}

// A path split where dots, slashes and colons part its names.
std::vector<std::string> PathNames(std::string_view path) {
    std::vector<std::string> names;
    std::string name;
    for (const char c : path) {
        if (c == '.' || c == '/' || c == ':') {
            names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    names.push_back(name);
    return names;
}

// _root or _levelN: the host's main timeline, whatever plays the movie.
// Names are matched in any letter case, as players before version 7 do.
bool NamesTopLevel(const std::string& name) {
    if (AnsiSameText(name, "_root")) return true;
    if (name.size() <= 6 || !AnsiSameText(name.substr(0, 6), "_level")) return false;
    for (size_t i = 6; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// The timeline a path names when the path is a timeline of the top level
// (_root, _levelN, the slash root) or one a number of timelines above the
// script's (_parent or "..", after an optional "this"; "this" alone is the
// script's own). Neither for a path that goes on to a clip or a variable
// inside that timeline, nor for one that starts elsewhere.
struct TPathStart {
    bool TopLevel = false;
    int Climbs = -1;
};

TPathStart PathStart(std::string_view path) {
    TPathStart start;
    if (path.empty()) return start;
    const std::vector<std::string> names = PathNames(path);
    size_t i = 0;
    int climbs = -1;
    if (path.front() == '/' || NamesTopLevel(names.front())) {
        start.TopLevel = true;
        i = 1;
    } else {
        if (AnsiSameText(names.front(), "this")) ++i;
        climbs = 0;
        for (; i < names.size() && (AnsiSameText(names[i], "_parent") || names[i] == ".."); ++i) ++climbs;
        if (i == 0) return start;
    }
    // A slash that ends the path adds no name.
    for (; i < names.size(); ++i)
        if (!names[i].empty()) return {};
    start.Climbs = climbs;
    return start;
}

class TReachWalk {
public:
    bool Above = false;

    // The actions of one script that runs depth timelines below the top. A
    // timeline above it is said to be reached when the script moves it (a
    // method of those MovesTimeline names called on it, a tellTarget or
    // with on it, a frame path into it, a movie loaded into a level) or
    // keeps it where the walk loses it (a variable, a member, a register).
    // Reading its properties or calling its other functions is no reach:
    // they leave its timeline where it is.
    void Script(const TSWFActionList& actions, int depth) {
        const TSWFActionConstantPool* pool = nullptr;
        // Registers a function has _root or _parent preloaded in, with the
        // climbs of what they hold.
        std::map<int, int> preloaded;
        // The text the last action pushed last, the climbs of the timeline
        // the value beneath it names, and the climbs of the timeline the
        // last action left on top (-1: none known).
        bool pushed = false;
        std::string text;
        int beneath = -1, made = -1;
        const auto climbs = [](std::string_view name) {
            const TPathStart start = PathStart(name);
            return start.TopLevel ? kTopLevel : start.Climbs;
        };
        const auto reach = [&](int value) {
            if (value > depth) Above = true;
        };
        for (const auto& item : actions) {
            const TSWFAction* action = item.get();
            // Branch targets are no actions: the stack is as the last left it.
            if (dynamic_cast<const TSWFOffsetMarker*>(action)) continue;
            const bool hadPush = pushed;
            const int hadMade = made, hadBeneath = beneath;
            pushed = false;
            made = -1;
            beneath = -1;
            const uint8_t code = action->ActionCode;
            if (auto* constants = dynamic_cast<const TSWFActionConstantPool*>(action)) {
                pool = constants;
            } else if (auto* push = dynamic_cast<const TSWFActionPush*>(action)) {
                for (const TPushValueInfo& info : push->Values) {
                    pushed = false;
                    made = -1;
                    if (info.ValueType == kPushString) {
                        text = info.Value.AsString();
                        pushed = true;
                    } else if (info.ValueType == kPushConstant8 || info.ValueType == kPushConstant16) {
                        const int64_t index = info.Value.AsInteger();
                        if (pool && index >= 0 && index < int64_t(pool->Constants.size())) {
                            text = pool->Constants[size_t(index)];
                            pushed = true;
                        }
                    } else if (info.ValueType == kPushRegister) {
                        const auto held = preloaded.find(int(info.Value.AsInteger()));
                        if (held != preloaded.end()) made = held->second;
                    }
                }
                // One value pushed leaves the one beneath it as it was.
                if (push->Values.size() == 1) beneath = hadMade;
            } else if (code == kGetVariable && hadPush) {
                made = climbs(text);
            } else if (code == kGetMember && hadPush && AnsiSameText(text, "_parent")) {
                if (hadBeneath >= 0) made = std::min(hadBeneath + 1, kTopLevel);
            } else if (code == kCallMethod && hadPush) {
                if (MovesTimeline(text)) reach(hadBeneath);
            } else if (code == kSetTarget2 && hadPush) {
                reach(climbs(text));
            } else if (code == kGotoFrame2 && hadPush) {
                // A frame given as "path:frame" is one of that path's timeline.
                if (const size_t colon = text.rfind(':'); colon != std::string::npos)
                    reach(climbs(std::string_view(text).substr(0, colon)));
            } else if (code == kGetUrl2 && hadPush) {
                // Loading into _levelN or _root replaces the host's movie.
                if (NamesTopLevel(PathNames(text).front())) Above = true;
            } else if (code == kWith || code == kSetVariable || code == kDefineLocal || code == kSetMember ||
                       code == kStoreRegister) {
                reach(hadMade);
                // A stored value stays on the stack.
                if (code == kStoreRegister) made = hadMade;
            } else if (auto* target = dynamic_cast<const TSWFActionSetTarget*>(action)) {
                reach(climbs(target->TargetName));
            } else if (auto* url = dynamic_cast<const TSWFActionGetUrl*>(action)) {
                if (NamesTopLevel(PathNames(url->Target).front())) Above = true;
            } else if (auto* function = dynamic_cast<const TSWFActionDefineFunction2*>(action)) {
                // Preloaded registers are numbered from 1 in this order:
                // this, arguments, super, _root, _parent, _global.
                int next = 1 + int(function->PreloadThis) + int(function->PreloadArguments) +
                           int(function->PreloadSuper);
                if (function->PreloadRoot) preloaded[next++] = kTopLevel;
                if (function->PreloadParent) preloaded[next] = 1;
            }
        }
    }

    // The tags of a timeline depth below the top: its frame scripts run
    // there, the events of the clips it places one below.
    void Timeline(const std::vector<TSWFObject*>& tags, int depth) {
        for (TSWFObject* tag : tags) {
            if (Above) return;
            if (auto* script = dynamic_cast<const TSWFDoAction*>(tag)) {
                // Init scripts are taken at the top.
                const bool init = dynamic_cast<const TSWFDoInitAction*>(tag) != nullptr;
                Script(script->Actions(), init ? 0 : depth);
            } else if (auto* place = dynamic_cast<TSWFPlaceObject2*>(tag)) {
                if (place->HasClipActionsObject())
                    for (const auto& record : place->GetClipActions().Records)
                        Script(*record, depth + 1);
            } else if (auto* button = dynamic_cast<const TSWFDefineButton2*>(tag)) {
                // A button's actions run in the timeline that places it,
                // which may be the top one.
                for (const auto& record : button->CondActions) Script(*record, 0);
            } else if (auto* button1 = dynamic_cast<const TSWFBasedButton*>(tag)) {
                Script(button1->Actions, 0);
            } else if (auto* sprite = dynamic_cast<const TSWFDefineSprite*>(tag)) {
                // A sprite is placed on the top timeline at the least.
                std::vector<TSWFObject*> children;
                for (const auto& child : sprite->ControlTags) children.push_back(child.get());
                Timeline(children, 1);
            }
        }
    }
};

}  // namespace

bool ScriptsReachAboveMovie(TSWFStreamReader& movie) {
    movie.ParseTags(true, true);
    std::vector<TSWFObject*> tags;
    for (const auto& info : movie.Tags)
        if (info->Object) tags.push_back(info->Object);
    TReachWalk walk;
    walk.Timeline(tags, 0);
    return walk.Above;
}
