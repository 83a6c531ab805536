// A test-only stand-in for the brick control: an in-process COM server with the
// control's dispatch identifiers and the hosting interfaces a container calls.
// Every call is appended to the file named by STANDIN_LOG. Environment:
//   STANDIN_OPEN_PORT    the port on which OpenLink answers true (default 1; 0 for none)
//   STANDIN_RESULT       VARTYPE of every result: BOOL (default) or I4
//   STANDIN_FAIL         the member that fails, by name
//   STANDIN_FAIL_HOW     description (default), deferred (through pfnDeferredFillIn)
//                        or code (a bare HRESULT, STANDIN_FAIL_CODE in hex)
//   STANDIN_FAIL_TEXT    the failure's description
//   STANDIN_FAIL_TIMES   how many calls fail (default: all)
//   STANDIN_COERCE       1: coerce every argument in place, as a control may (texts to
//                        I4, numbers to BSTR). With OANOCACHE=1, so that every text freed
//                        reaches the task allocator, a malloc spy then watches the caller:
//                        an argument it frees again, or a converted one it never frees,
//                        is logged at the next call or when the control is closed.
//   STANDIN_PUMP         the member whose first call runs a message loop for 500 ms, as a
//                        control waiting on its port may, then logs the timer messages it
//                        dispatched
// On creation it logs whether OLE is initialised on the thread, as a control that
// uses OLE's services (clipboard, drag and drop) needs.
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "windows/com/ComSupport.h"

namespace {

constexpr CLSID kBrickControlClass = {0xF1018E83, 0xA196, 0x11CF, {0xB6, 0xFA, 0x80, 0xD8, 0xE6, 0xF3, 0x00, 0x00}};
constexpr IID kBrickDispInterface = {0xD6CD40C1, 0xA522, 0x11D0, {0x98, 0x00, 0xD3, 0xC9, 0xB3, 0x5D, 0x2C, 0x47}};

LONG liveObjects = 0;

const std::map<DISPID, std::string> kMembers = {
    {1, "ComPortNo"},     {2, "LinkType"},       {3, "PBrick"},       {14, "ButtonAction"},
    {17, "MotorsOn"},     {18, "MotorsOff"},     {19, "MotorsForward"}, {20, "MotorsBackward"},
    {21, "MotorsPower"},  {22, "OpenLink"},      {85, "CloseLink"},
};

std::wstring Environment(const wchar_t* name)
{
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

void Log(const std::string& line)
{
    const std::wstring path = Environment(L"STANDIN_LOG");
    if (path.empty())
        return;
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string data = line + "\n";
    DWORD written = 0;
    WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(file);
}

std::string DescribeArgument(const VARIANT& value)
{
    switch (value.vt) {
    case VT_BSTR:
        return "BSTR " + dorvane::Utf8(std::wstring(value.bstrVal, SysStringLen(value.bstrVal)));
    case VT_I2:
        return "I2 " + std::to_string(value.iVal);
    case VT_I4:
        return "I4 " + std::to_string(value.lVal);
    default:
        return "VT" + std::to_string(value.vt);
    }
}

std::string DescribeFlags(WORD flags)
{
    std::string text;
    const std::pair<WORD, const char*> names[] = {{DISPATCH_METHOD, "METHOD"},
                                                  {DISPATCH_PROPERTYGET, "PROPERTYGET"},
                                                  {DISPATCH_PROPERTYPUT, "PROPERTYPUT"},
                                                  {DISPATCH_PROPERTYPUTREF, "PROPERTYPUTREF"}};
    for (const auto& [flag, name] : names) {
        if (flags & flag)
            text += (text.empty() ? "" : "|") + std::string(name);
    }
    return text;
}

// A COM object that lives as long as the DLL: one interface, no reference count.
template <class Interface>
class StaticObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Interface))) {
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// Watches the task allocator around coerced arguments: what the control freed in
// them must not be freed again, what it allocated must be freed once by the caller.
class ArgumentSpy final : public StaticObject<IMallocSpy> {
public:
    void Register()
    {
        if (!registered_)
            registered_ = SUCCEEDED(CoRegisterMallocSpy(this));
    }
    bool Registered() const { return registered_; }

    // Allocations and frees between these two belong to the control.
    void BeginCoercion() { coercing_ = true; }
    void EndCoercion() { coercing_ = false; }

    // Logs what the caller did wrong since the last look.
    void Report()
    {
        for (int i = 0; i < state_->freedTwice; ++i)
            Log("coerce: argument freed twice");
        for (std::size_t i = 0; i < state_->handedOver.size(); ++i)
            Log("coerce: converted argument never freed");
        state_->freedTwice = 0;
        state_->handedOver.clear();
    }

    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
    void* STDMETHODCALLTYPE PostAlloc(void* block) override
    {
        if (block) {
            state_->freedByControl.erase(block);
            if (coercing_)
                state_->handedOver.insert(block);
        }
        return block;
    }
    void* STDMETHODCALLTYPE PreFree(void* block, BOOL) override
    {
        if (coercing_) {
            // A temporary of the conversion, or an argument the control replaced.
            if (!state_->handedOver.erase(block))
                state_->freedByControl.insert(block);
        } else if (state_->freedByControl.erase(block)) {
            ++state_->freedTwice;
        } else {
            state_->handedOver.erase(block);
        }
        return block;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* block, SIZE_T size, void** newBlock, BOOL) override
    {
        *newBlock = block;
        return size;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* block, BOOL) override { return block; }
    void* STDMETHODCALLTYPE PreGetSize(void* block, BOOL) override { return block; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* block, BOOL) override { return block; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int allocated) override { return allocated; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

private:
    struct State {
        std::set<void*> freedByControl;
        std::set<void*> handedOver;
        int freedTwice = 0;
    };

    // Never destroyed: the allocator may call the spy while the process ends.
    State* state_ = new State;
    bool coercing_ = false;
    bool registered_ = false;
};

ArgumentSpy argumentSpy;

// Texts become numbers and numbers texts. The numbers go first, so that a text the
// control frees cannot be handed out again as a converted argument.
std::string CoerceInPlace(DISPPARAMS& parameters)
{
    argumentSpy.Register();
    argumentSpy.BeginCoercion();
    std::vector<bool> texts(parameters.cArgs);
    for (UINT i = 0; i < parameters.cArgs; ++i)
        texts[i] = parameters.rgvarg[i].vt == VT_BSTR;
    for (bool text : {false, true}) {
        for (UINT i = 0; i < parameters.cArgs; ++i) {
            VARIANT& value = parameters.rgvarg[i];
            if (texts[i] == text)
                VariantChangeType(&value, &value, 0, text ? VT_I4 : VT_BSTR);
        }
    }
    argumentSpy.EndCoercion();
    std::string line = "coerced [";
    for (UINT i = parameters.cArgs; i-- > 0;)
        line += DescribeArgument(parameters.rgvarg[i]) + (i > 0 ? ", " : "");
    return line + "]";
}

// A message loop inside the call, as COM's wait or a control waiting on its port runs.
void PumpMessages(DWORD milliseconds)
{
    int timers = 0;
    const DWORD start = GetTickCount();
    bool quit = false;
    while (!quit && GetTickCount() - start < milliseconds) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                quit = true;
                break;
            }
            timers += message.message == WM_TIMER;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    Log("pumped " + std::to_string(timers) + " timer messages");
}

HRESULT STDAPICALLTYPE FillInDeferred(EXCEPINFO* info)
{
    info->bstrDescription = SysAllocString(Environment(L"STANDIN_FAIL_TEXT").c_str());
    info->scode = E_FAIL;
    info->pfnDeferredFillIn = nullptr;
    return S_OK;
}

class StandInControl final : public IDispatch, public IOleObject, public IPersistStreamInit {
public:
    StandInControl() { InterlockedIncrement(&liveObjects); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, kBrickDispInterface))
            *object = static_cast<IDispatch*>(this);
        else if (IsEqualIID(iid, IID_IOleObject))
            *object = static_cast<IOleObject*>(this);
        else if (IsEqualIID(iid, IID_IPersistStreamInit) || IsEqualIID(iid, IID_IPersist))
            *object = static_cast<IPersistStreamInit*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return left;
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override
    {
        Log("call GetIDsOfNames");
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID locale, WORD flags, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT*) override
    {
        const auto known = kMembers.find(member);
        const std::string name = known != kMembers.end() ? known->second : "Unknown";
        std::string line = "call " + name + "(" + std::to_string(member) + ") " + DescribeFlags(flags) +
                           " lcid=" + std::to_string(locale);
        for (UINT i = 0; i < parameters->cNamedArgs; ++i) {
            const DISPID named = parameters->rgdispidNamedArgs[i];
            line += " named=" + (named == DISPID_PROPERTYPUT ? std::string("DISPID_PROPERTYPUT") : std::to_string(named));
        }
        line += " [";
        // rgvarg holds the last argument first; the log shows them in declaration order.
        for (UINT i = parameters->cArgs; i-- > 0;)
            line += DescribeArgument(parameters->rgvarg[i]) + (i > 0 ? ", " : "");
        // What the caller did with the arguments of the last call shows by now.
        if (argumentSpy.Registered())
            argumentSpy.Report();
        Log(line + "]");

        if (known == kMembers.end())
            return DISP_E_MEMBERNOTFOUND;
        if (member == 1 && parameters->cArgs == 1 && parameters->rgvarg[0].vt == VT_I4)
            port_ = parameters->rgvarg[0].lVal;
        if (Environment(L"STANDIN_COERCE") == L"1")
            Log(CoerceInPlace(*parameters));
        if (dorvane::Utf8(Environment(L"STANDIN_PUMP")) == name && !pumped_) {
            pumped_ = true;
            PumpMessages(500);
        }
        if (ShouldFail(name))
            return Fail(exception);
        if (result) {
            VariantInit(result);
            const bool answer = member != 22 || port_ == OpenPort();
            if (Environment(L"STANDIN_RESULT") == L"I4") {
                result->vt = VT_I4;
                result->lVal = answer ? 1 : 0;
            } else {
                result->vt = VT_BOOL;
                result->boolVal = answer ? VARIANT_TRUE : VARIANT_FALSE;
            }
        }
        return S_OK;
    }

    // IOleObject
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override
    {
        Log(site ? "host SetClientSite site" : "host SetClientSite none");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close(DWORD) override
    {
        if (argumentSpy.Registered())
            argumentSpy.Report();
        Log("host Close");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override
    {
        Log("host DoVerb " + std::to_string(verb));
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* classId) override
    {
        *classId = kBrickControlClass;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override
    {
        Log("host SetExtent " + std::to_string(aspect) + " " + std::to_string(size->cx) + "x" +
            std::to_string(size->cy));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override
    {
        *status = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IPersistStreamInit
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override
    {
        *classId = kBrickControlClass;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(IStream* stream) override
    {
        std::string line = "host Load";
        unsigned char buffer[64];
        ULONG read = 0;
        while (SUCCEEDED(stream->Read(buffer, sizeof(buffer), &read)) && read > 0) {
            for (ULONG i = 0; i < read; ++i) {
                char hex[4];
                std::snprintf(hex, sizeof(hex), " %02X", buffer[i]);
                line += hex;
            }
        }
        Log(line);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InitNew() override
    {
        Log("host InitNew");
        return S_OK;
    }

private:
    ~StandInControl() { InterlockedDecrement(&liveObjects); }

    static long OpenPort()
    {
        const std::wstring port = Environment(L"STANDIN_OPEN_PORT");
        return port.empty() ? 1 : std::wcstol(port.c_str(), nullptr, 10);
    }

    bool ShouldFail(const std::string& member)
    {
        if (dorvane::Utf8(Environment(L"STANDIN_FAIL")) != member)
            return false;
        const std::wstring times = Environment(L"STANDIN_FAIL_TIMES");
        return times.empty() || failures_ < std::wcstol(times.c_str(), nullptr, 10);
    }

    HRESULT Fail(EXCEPINFO* exception)
    {
        ++failures_;
        const std::wstring how = Environment(L"STANDIN_FAIL_HOW");
        if (how == L"code")
            return static_cast<HRESULT>(std::wcstoul(Environment(L"STANDIN_FAIL_CODE").c_str(), nullptr, 16));
        if (!exception)
            return DISP_E_EXCEPTION;
        *exception = EXCEPINFO{};
        exception->bstrSource = SysAllocString(L"StandInControl");
        if (how == L"deferred") {
            exception->pfnDeferredFillIn = FillInDeferred;
        } else {
            exception->bstrDescription = SysAllocString(Environment(L"STANDIN_FAIL_TEXT").c_str());
            exception->scode = E_FAIL;
        }
        return DISP_E_EXCEPTION;
    }

    LONG references_ = 1;
    long port_ = 0;
    long failures_ = 0;
    bool pumped_ = false;
};

class ClassFactory final : public StaticObject<IClassFactory> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Without OleInitialize, OLE's clipboard refuses the thread.
        Log(SUCCEEDED(OleFlushClipboard()) ? "host OLE initialised" : "host OLE not initialised");
        auto* control = new StandInControl;
        const HRESULT result = control->QueryInterface(iid, object);
        control->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

ClassFactory factory;

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID classId, REFIID iid, void** object)
{
    if (!IsEqualCLSID(classId, kBrickControlClass))
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, object);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    // The allocator keeps calling a registered spy, so its code must stay loaded.
    return liveObjects == 0 && !argumentSpy.Registered() ? S_OK : S_FALSE;
}
