// A thread started by AfxBeginThread. The object deletes itself, and closes the
// thread handle, when the thread ends, unless m_bAutoDelete is cleared first: to
// wait for the thread, start it with CREATE_SUSPENDED, clear m_bAutoDelete, call
// ResumeThread, and delete the object after the wait.
#pragma once

#include <windows.h>

#include "framework/Object.h"

typedef UINT (*AFX_THREADPROC)(LPVOID pParam);

class CWinThread : public CObject {
    DECLARE_DYNAMIC(CWinThread)

public:
    ~CWinThread() override;

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;

    DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
    BOOL SetThreadPriority(int nPriority) { return ::SetThreadPriority(m_hThread, nPriority); }

private:
    friend CWinThread* AfxBeginThread(AFX_THREADPROC, LPVOID, int, UINT, DWORD, LPSECURITY_ATTRIBUTES);
    static unsigned __stdcall ThreadEntry(void* pThis);

    AFX_THREADPROC _pfnThreadProc = nullptr;
    LPVOID _pParam = nullptr;
};

// Starts pfnThreadProc(pParam) on a new thread; null on failure.
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
