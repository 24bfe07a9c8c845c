// The registry of the navigation bar's views: each view is a number, a
// name and the painter class that draws it. The view units register their
// views when they start and take them back when they end; the bar asks for
// the painter class whenever its View changes. One registry serves the
// whole program; once it has been shut down none is made again and
// registrations are ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TkrCustomNavBar;
class TkrNavBarPainter;

// A painter class: its name and how to make a painter of it for a bar.
struct TkrNavBarPainterClassInfo {
    std::string ClassName;
    std::function<std::unique_ptr<TkrNavBarPainter>(TkrCustomNavBar* bar)> Create;
};
using TkrNavBarPainterClass = const TkrNavBarPainterClassInfo*;

// The class reference of a painter class T (constructible from the bar).
template <class T>
TkrNavBarPainterClass NavBarPainterClassOf(const char* className) {
    static const TkrNavBarPainterClassInfo info{
        className, [](TkrCustomNavBar* bar) -> std::unique_ptr<TkrNavBarPainter> { return std::make_unique<T>(bar); }};
    return &info;
}

class TkrNavBarPainterFactItem {
public:
    TkrNavBarPainterFactItem(int32_t id, std::string name, TkrNavBarPainterClass painterClass)
        : ID(id), Name(std::move(name)), PainterClass(painterClass) {}
    int32_t ID;
    std::string Name;
    TkrNavBarPainterClass PainterClass;
};

class TkrNavBarViewsFactory {
public:
    TkrNavBarViewsFactory() = default;
    TkrNavBarViewsFactory(const TkrNavBarViewsFactory&) = delete;
    TkrNavBarViewsFactory& operator=(const TkrNavBarViewsFactory&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    // -1 outside 0 .. Count - 1.
    int32_t IDs(int index) const;
    const std::string& Names(int index) const;
    int IndexOfID(int32_t id) const;
    // "ID of view = <id> is already exists." for a number in use.
    void RegisterView(int32_t id, const std::string& name, TkrNavBarPainterClass painterClass);
    // An unknown number is ignored.
    void UnregisterView(int32_t id);
    // "Cannot find view with ID = <id>." for an unknown number.
    TkrNavBarPainterClass GetPainterClass(int32_t id) const;
    // The class registered under that class name; nullptr when none.
    TkrNavBarPainterClass FindPainterClass(const std::string& className) const;

private:
    std::vector<std::unique_ptr<TkrNavBarPainterFactItem>> items_;
};

// The registry; made on the first call, nullptr once shut down.
TkrNavBarViewsFactory* GetNavBarViewsFactory();
void RegisterNavBarView(int32_t id, const std::string& name, TkrNavBarPainterClass painterClass);
void UnregisterNavBarView(int32_t id);
// Frees the registry; none is made afterwards (done at program end).
void FinalizeNavBarViewsFactory();

// Runs a view unit's start-up once and its shutdown when the last user
// ends: Start when the count leaves 0, Stop when it comes back to it.
class TkrNavBarViewsUnit {
public:
    TkrNavBarViewsUnit(std::function<void()> start, std::function<void()> stop)
        : start_(std::move(start)), stop_(std::move(stop)) {}
    void Initialize() {
        if (counter_-- == 0) start_();
    }
    void Finalize() {
        if (counter_ < 0 && ++counter_ == 0) stop_();
    }

private:
    std::function<void()> start_, stop_;
    int counter_ = 0;
};
