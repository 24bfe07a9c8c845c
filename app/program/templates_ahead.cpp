#include "app/program/templates_ahead.h"

#include <system_error>
#include <utility>

#include "app/template_memo.h"
#include "app/templates.h"
#include "platform/xdg.h"

namespace {
TTemplatesAhead* startTemplates = nullptr;
}  // namespace

TTemplatesAhead* StartTemplatesAhead() { return startTemplates; }

void SetStartTemplatesAhead(TTemplatesAhead* ahead) { startTemplates = ahead; }

TTemplatesAhead::TTemplatesAhead() {
    try {
        // At the usual priority: on a busy machine a lower one would leave
        // the window waiting for it.
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        Run();
    }
}

TTemplatesAhead::~TTemplatesAhead() {
    if (thread_.joinable()) thread_.join();
}

void TTemplatesAhead::Run() {
    // What the last start found of the templates, unless another program
    // file wrote it, or none can be told from others.
    const std::string program = TTemplateMemo::RunningProgram();
    TTemplateMemo memo = program.empty() ? TTemplateMemo() : TTemplateMemo(TemplateMemoFile(), program);
    // In the order the window lists them.
    try {
        LoadPreloaderList(preloaders_, nullptr, &memo);
    } catch (...) {
        preloadersError_ = std::current_exception();
    }
    for (int kind : {ekBackground, ekImage, ekText}) {
        TEffects& effects = effects_[kind];
        try {
            effects.Count = ScanEffectFolder(kind, effects.Tree, nullptr, &memo);
        } catch (...) {
            effects.Error = std::current_exception();
        }
    }
    {
        std::lock_guard guard(lock_);
        done_ = true;
    }
    changed_.notify_all();
    // Kept for the next start while the window goes on without it; a memo
    // that cannot be written costs the next start the reading.
    memo.Save();
}

std::string TTemplatesAhead::TemplateMemoFile() { return XdgCacheHome() + "/Orvu Software/Tamblewick/template-checks"; }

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
