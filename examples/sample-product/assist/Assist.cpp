// Assist.dll: an in-process COM server with one class. Registering it writes the
// class's key under HKEY_LOCAL_MACHINE\SOFTWARE\Classes\CLSID, with the server's
// path as InprocServer32; unregistering removes that key again.
#include <windows.h>
#include <olectl.h>

#include <new>

#include "examples/sample-product/AssistClsid.h"

namespace {

// The DLL's own module handle, stored by DllMain at process attach; DllRegisterServer asks it for
// the path it records as InprocServer32.
HMODULE g_hModule = nullptr;
// Number of live CAssistObject instances, kept with interlocked calls so objects made and released
// on different threads keep the count exact; DllCanUnloadNow reads it with g_nLocks.
LONG g_nObjects = 0;
// LockServer count: each TRUE adds one, each FALSE takes one away, and the DLL refuses to unload
// while it is above zero.
LONG g_nLocks = 0;

// The class does nothing but exist: the sample shows registration, not a feature.
class CAssistObject : public IUnknown {
public:
    // Each object counts itself in on construction and out on destruction, so the DLL cannot be
    // unloaded while one lives.
    CAssistObject() { InterlockedIncrement(&g_nObjects); }
    virtual ~CAssistObject() { InterlockedDecrement(&g_nObjects); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // Only IUnknown is answered; the pointer handed out carries its own reference, which the
        // caller must Release.
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&_nRefs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The result of the decrement is kept in n and returned, because after delete this the
        // member can no longer be read.
        LONG n = InterlockedDecrement(&_nRefs);
        if (n == 0)
            delete this;
        return n;
    }

private:
    // Starts at 1 for the creator's reference; CreateInstance drops that one after QueryInterface,
    // so the caller ends up holding the only reference.
    LONG _nRefs = 1;
};

class CAssistFactory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // Both interfaces are the same static object, so no AddRef is taken for the caller.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object: counting references to it is not needed.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // Aggregation is refused, with *ppv already set to null above.
        if (pOuter)
            return CLASS_E_NOAGGREGATION;
        CAssistObject* pObject = new (std::nothrow) CAssistObject();
        if (!pObject)
            return E_OUTOFMEMORY;
        HRESULT hr = pObject->QueryInterface(riid, ppv);
        // Drops the construction reference: a successful QueryInterface takes the count from 1 to
        // 2, so this leaves 1 for the caller; on E_NOINTERFACE it goes from 1 to 0 and the object
        // deletes itself.
        pObject->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL bLock) override
    {
        if (bLock)
            InterlockedIncrement(&g_nLocks);
        else
            InterlockedDecrement(&g_nLocks);
        return S_OK;
    }
};

// The one factory DllGetClassObject hands out; it lives as long as the DLL is loaded.
CAssistFactory g_factory;

LONG SetText(HKEY hKey, const wchar_t* pszName, const wchar_t* pszValue)
{
    // The byte count includes the terminating null, as REG_SZ expects: "Apartment" is 9
    // characters, so 10 wide characters or 20 bytes.
    return RegSetValueExW(hKey, pszName, 0, REG_SZ, (const BYTE*)pszValue,
                          (DWORD)((wcslen(pszValue) + 1) * sizeof(wchar_t)));
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        // Kept for DllRegisterServer; thread attach and detach notices are switched off because
        // nothing here uses them.
        g_hModule = hInstance;
        DisableThreadLibraryCalls(hInstance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Only the one class is served; any other CLSID gets CLASS_E_CLASSNOTAVAILABLE.
    if (!IsEqualCLSID(rclsid, CLSID_QuillAssistObject))
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    // S_OK only when no object lives and every LockServer(TRUE) has been matched by a
    // LockServer(FALSE).
    return g_nObjects == 0 && g_nLocks == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    wchar_t szPath[MAX_PATH];
    DWORD dwLength = GetModuleFileNameW(g_hModule, szPath, MAX_PATH);
    // A length of zero means failure, and a length of MAX_PATH means the path was cut short; in
    // either case nothing is written.
    if (dwLength == 0 || dwLength >= MAX_PATH)
        return SELFREG_E_CLASS;
    HKEY hClass = nullptr, hServer = nullptr;
    LONG lResult = RegCreateKeyExW(HKEY_LOCAL_MACHINE, ASSIST_CLSID_KEY, 0, nullptr, 0, KEY_WRITE, nullptr,
                                   &hClass, nullptr);
    // Each step runs only after the previous one succeeded, so lResult ends up holding the first
    // failing code; the keys opened so far are closed below either way.
    if (lResult == ERROR_SUCCESS)
        lResult = SetText(hClass, nullptr, L"QuillAssist Assist Object");
    if (lResult == ERROR_SUCCESS)
        lResult = RegCreateKeyExW(hClass, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &hServer, nullptr);
    if (lResult == ERROR_SUCCESS)
        lResult = SetText(hServer, nullptr, szPath);
    if (lResult == ERROR_SUCCESS)
        lResult = SetText(hServer, L"ThreadingModel", L"Apartment");
    if (hServer)
        RegCloseKey(hServer);
    if (hClass)
        RegCloseKey(hClass);
    return lResult == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer()
{
    // The subkey is deleted first because RegDeleteKeyW does not delete a key that still has
    // subkeys; in the other order the class key would stay.
    LONG lServer = RegDeleteKeyW(HKEY_LOCAL_MACHINE, ASSIST_CLSID_KEY L"\\InprocServer32");
    LONG lClass = RegDeleteKeyW(HKEY_LOCAL_MACHINE, ASSIST_CLSID_KEY);
    // Already gone counts as removed.
    bool bServerGone = lServer == ERROR_SUCCESS || lServer == ERROR_FILE_NOT_FOUND;
    bool bClassGone = lClass == ERROR_SUCCESS || lClass == ERROR_FILE_NOT_FOUND;
    return bServerGone && bClassGone ? S_OK : SELFREG_E_CLASS;
}
