/*
 * AfxBeginThread allocates the CWinThread and starts a suspended CRT thread whose start routine,
 * ThreadEntry, runs the procedure. It then records the handle and id, sets the priority, and
 * resumes the thread unless the caller passed CREATE_SUSPENDED.
 */
#include "framework/WinThread.h"

#include <process.h>

#include "log/OvLog.h"

IMPLEMENT_DYNAMIC(CWinThread, CObject)

CWinThread::~CWinThread()
{
    if (m_hThread)
        ::CloseHandle(m_hThread);
}

unsigned __stdcall CWinThread::ThreadEntry(void* pThis)
{
    CWinThread* pThread = static_cast<CWinThread*>(pThis);
    UINT nResult = pThread->_pfnThreadProc(pThread->_pParam);
    // m_bAutoDelete is read only after the procedure returns, so clearing it before then keeps the
    // object alive; deleting the object closes the handle in the destructor.
    if (pThread->m_bAutoDelete)
        delete pThread;
    return nResult;
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs)
{
    CWinThread* pThread = new CWinThread;
    pThread->_pfnThreadProc = pfnThreadProc;
    pThread->_pParam = pParam;
    // Always start suspended: the object must be complete before the thread can end.
    unsigned nThreadID = 0;
    uintptr_t hThread = _beginthreadex(lpSecurityAttrs, nStackSize, CWinThread::ThreadEntry, pThread,
                                       CREATE_SUSPENDED, &nThreadID);
    if (!hThread) {
        OVLOG(OV_LOG_ERROR, "AfxBeginThread()->_beginthreadex failed, last error: %d.", (int)GetLastError());
        // No thread refers to the object yet, so it is freed here.
        delete pThread;
        return nullptr;
    }
    pThread->m_hThread = reinterpret_cast<HANDLE>(hThread);
    pThread->m_nThreadID = nThreadID;
    if (nPriority != THREAD_PRIORITY_NORMAL)
        pThread->SetThreadPriority(nPriority);
    if (!(dwCreateFlags & CREATE_SUSPENDED))
        pThread->ResumeThread();
    return pThread;
}
