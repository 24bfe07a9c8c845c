/*
 * Keeps the views sorted by number and holds the one registry that the free functions reach
 * through Singleton(). Registering goes through GetNavBarViewsFactory, which makes the registry on
 * first use and gives null after shutdown. Unregistering looks at the singleton directly, so it
 * never makes a registry just to remove from it. Painter classes are held as plain pointers and
 * are not freed with the items.
 */
#include "navbar/nb_views_factory.h"

#include <algorithm>

#include "platform/errors.h"

int32_t TkrNavBarViewsFactory::IDs(int index) const {
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)]->ID : -1;
}

const std::string& TkrNavBarViewsFactory::Names(int index) const {
    // The result is a reference, so an index out of range needs an empty string that outlives the
    // call.
    static const std::string none;
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)]->Name : none;
}

int TkrNavBarViewsFactory::IndexOfID(int32_t id) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<size_t>(i)]->ID == id) return i;
    return -1;
}

void TkrNavBarViewsFactory::RegisterView(int32_t id, const std::string& name, TkrNavBarPainterClass painterClass) {
    // Checked before anything is added, so a refused duplicate leaves the list as it was.
    if (IndexOfID(id) != -1) throw Exception("ID of view = " + std::to_string(id) + " is already exists.");
    items_.push_back(std::make_unique<TkrNavBarPainterFactItem>(id, name, painterClass));
    // Indexes follow the numbers, not the order of registration: 11, 6, 7 end up as 6, 7, 11, so
    // an index kept from before may mean another view.
    std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) { return a->ID < b->ID; });
}

void TkrNavBarViewsFactory::UnregisterView(int32_t id) {
    const int index = IndexOfID(id);
    if (index >= 0) items_.erase(items_.begin() + index);
}

TkrNavBarPainterClass TkrNavBarViewsFactory::GetPainterClass(int32_t id) const {
    const int index = IndexOfID(id);
    if (index < 0) throw Exception("Cannot find view with ID = " + std::to_string(id) + ".");
    return items_[static_cast<size_t>(index)]->PainterClass;
}

TkrNavBarPainterClass TkrNavBarViewsFactory::FindPainterClass(const std::string& className) const {
    for (const auto& item : items_)
        if (item->PainterClass && item->PainterClass->ClassName == className) return item->PainterClass;
    return nullptr;
}

namespace {

struct TSingleton {
    std::unique_ptr<TkrNavBarViewsFactory> Factory;
    bool Finalized = false;
    ~TSingleton() { Finalized = true; }
};

TSingleton& Singleton() {
    static TSingleton singleton;
    return singleton;
}

}  // namespace

TkrNavBarViewsFactory* GetNavBarViewsFactory() {
    TSingleton& s = Singleton();
    if (s.Finalized) return nullptr;
    if (!s.Factory) s.Factory = std::make_unique<TkrNavBarViewsFactory>();
    return s.Factory.get();
}

void RegisterNavBarView(int32_t id, const std::string& name, TkrNavBarPainterClass painterClass) {
    if (TkrNavBarViewsFactory* factory = GetNavBarViewsFactory()) factory->RegisterView(id, name, painterClass);
}

void UnregisterNavBarView(int32_t id) {
    TSingleton& s = Singleton();
    if (s.Factory) s.Factory->UnregisterView(id);
}

void FinalizeNavBarViewsFactory() {
    TSingleton& s = Singleton();
    // Without the flag the next GetNavBarViewsFactory call would make a new, empty registry.
    s.Finalized = true;
    s.Factory.reset();
}
