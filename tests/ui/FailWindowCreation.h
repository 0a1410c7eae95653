// Makes the creation of a window fail after the framework has routed the window
// to its object, the way the system ends a creation early, and counts how often
// that object is deleted afterwards.
#pragma once

#include <windows.h>

class CFailWindowCreation {
public:
    enum Way {
        kCancelByHook,    // a creation hook cancels the window: no WM_NCDESTROY reaches it
        kRefuseNcCreate,  // the window answers WM_NCCREATE with FALSE: WM_NCDESTROY follows
    };

    // The first window created on this thread while the object lives whose
    // messages the framework routes to an object fails the given way.
    explicit CFailWindowCreation(Way way);
    ~CFailWindowCreation();
    CFailWindowCreation(const CFailWindowCreation&) = delete;
    CFailWindowCreation& operator=(const CFailWindowCreation&) = delete;

    // The object the failed window had been routed to; null while none was.
    const void* GetRoutedObject() const;
    // How often that object has been deleted since. Its memory is kept from reuse
    // while the watch lasts, so a second delete is counted, not a crash.
    int GetDeletes() const;

private:
    HHOOK _hHook = nullptr;
};
