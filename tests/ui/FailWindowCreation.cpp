/*
 * Installs a thread-local CBT hook while a CFailWindowCreation lives; the hook acts once, on the
 * first created window that CWnd::FromHandlePermanent already maps to an object. It records that
 * object, then either cancels creation or subclasses the window so WM_NCCREATE returns FALSE. The
 * replaced global operator delete turns deletes of the recorded object into a count without
 * freeing, so a second delete can be counted. The watched pointer and count are process-wide
 * atomics, while the way, once-flag and saved procedure are per thread.
 */
#include "tests/ui/FailWindowCreation.h"

#include <stdlib.h>

#include <atomic>
#include <new>

#include "framework/Wnd.h"

namespace {
std::atomic<const void*> g_pWatched{nullptr};
std::atomic<int> g_nWatchedDeletes{0};

thread_local CFailWindowCreation::Way t_way = CFailWindowCreation::kCancelByHook;
thread_local bool t_bFailed = false;
thread_local WNDPROC t_pfnRouted = nullptr;

LRESULT CALLBACK RefuseNcCreateProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Refusing WM_NCCREATE fails CreateWindow; all other messages, including the WM_NCDESTROY that
    // follows, go on to the framework's routed procedure saved by the hook.
    if (uMsg == WM_NCCREATE)
        return FALSE;
    return CallWindowProcW(t_pfnRouted, hWnd, uMsg, wParam, lParam);
}

// Installed before the framework's own creation hook, so it is called after that
// one has routed the window.
LRESULT CALLBACK FailCreationHookProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    if (nCode == HCBT_CREATEWND && !t_bFailed) {
        HWND hWnd = reinterpret_cast<HWND>(wParam);
        if (CWnd* pWnd = CWnd::FromHandlePermanent(hWnd)) {
            // Set before acting so later windows on this thread are created normally; the count is
            // reset for the newly watched object.
            t_bFailed = true;
            g_nWatchedDeletes = 0;
            g_pWatched = pWnd;
            if (t_way == CFailWindowCreation::kCancelByHook)
                return 1;
            t_pfnRouted = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RefuseNcCreateProc)));
        }
    }
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}
}  // namespace

// The test program's deletes pass here; the watched object's memory is not freed.
void operator delete(void* p) noexcept
{
    if (p && p == g_pWatched.load()) {
        ++g_nWatchedDeletes;
        return;
    }
    free(p);
}

// Sized deletes go through the same check, so either form of delete is counted.
void operator delete(void* p, size_t) noexcept
{
    ::operator delete(p);
}

CFailWindowCreation::CFailWindowCreation(Way way)
{
    t_way = way;
    t_bFailed = false;
    g_pWatched = nullptr;
    g_nWatchedDeletes = 0;
    _hHook = SetWindowsHookExW(WH_CBT, FailCreationHookProc, nullptr, GetCurrentThreadId());
}

CFailWindowCreation::~CFailWindowCreation()
{
    if (_hHook)
        UnhookWindowsHookEx(_hHook);
    g_pWatched = nullptr;
}

const void* CFailWindowCreation::GetRoutedObject() const
{
    return g_pWatched.load();
}

int CFailWindowCreation::GetDeletes() const
{
    return g_nWatchedDeletes.load();
}
