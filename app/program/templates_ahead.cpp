#include "app/program/templates_ahead.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "app/templates.h"

namespace {
TTemplatesAhead* startTemplates = nullptr;
}  // namespace

TTemplatesAhead* StartTemplatesAhead() { return startTemplates; }

void SetStartTemplatesAhead(TTemplatesAhead* ahead) { startTemplates = ahead; }

TTemplatesAhead::TTemplatesAhead() {
    try {
        thread_ = std::thread([this] {
            // The start's own work comes first wherever the two meet.
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
            Run();
        });
    } catch (const std::system_error&) {
        Run();
    }
}

TTemplatesAhead::~TTemplatesAhead() {
    if (thread_.joinable()) thread_.join();
}

void TTemplatesAhead::Run() {
    // In the order the window lists them.
    try {
        LoadPreloaderList(preloaders_);
    } catch (...) {
        preloadersError_ = std::current_exception();
    }
    for (int kind : {ekBackground, ekImage, ekText}) {
        TEffects& effects = effects_[kind];
        try {
            effects.Count = ScanEffectFolder(kind, effects.Tree);
        } catch (...) {
            effects.Error = std::current_exception();
        }
    }
    {
        std::lock_guard guard(lock_);
        done_ = true;
    }
    changed_.notify_all();
}

void TTemplatesAhead::AwaitScan() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return done_; });
}

void TTemplatesAhead::TakePreloaders(std::vector<TPreloaderItem>& list) {
    AwaitScan();
    if (std::exchange(preloadersTaken_, true)) return LoadPreloaderList(list);
    if (preloadersError_) std::rethrow_exception(preloadersError_);
    list = std::move(preloaders_);
}

int TTemplatesAhead::TakeEffects(int kind, TEffectTree& tree) {
    if (kind < ekBackground || kind > ekImage) return ScanEffectFolder(kind, tree);
    AwaitScan();
    TEffects& effects = effects_[kind];
    if (std::exchange(effects.Taken, true)) return ScanEffectFolder(kind, tree);
    if (effects.Error) std::rethrow_exception(effects.Error);
    tree = std::move(effects.Tree);
    return effects.Count;
}
