/*
 * Creates a COM control, gives it a client site, feeds it its stored bytes and extent, and keeps
 * the IDispatch through which callers drive it. The constructor takes these steps in a fixed order
 * and throws when a required one fails, so a finished host has a dispatch interface. The site
 * counts its own references, because the control may hold on to it as well as the host. The
 * destructor closes the control before taking the site away.
 */
#include "windows/com/ControlHost.h"

#include <ocidl.h>

namespace dorvane {

namespace {

void Check(HRESULT result)
{
    if (FAILED(result))
        throw ComError(result);
}

// The least a container offers: the control asks for nothing beyond it while
// it is not activated.
class ClientSite final : public IOleClientSite {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
            *object = static_cast<IOleClientSite*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count goes into a local because references_ no longer exists after the delete.
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override
    {
        if (moniker)
            *moniker = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override
    {
        if (container)
            *container = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

private:
    ~ClientSite() = default;
    // Starts at 1 for the creator. Attach takes that reference over without an AddRef, so the site
    // is deleted once the host and the control have both released it.
    LONG references_ = 1;
};

ComPtr<IStream> MemoryStream(std::span<const std::uint8_t> bytes)
{
    ComPtr<IStream> stream;
    // TRUE lets the stream free its memory with its last release.
    Check(CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream**>(stream.PutVoid())));
    Check(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr));
    // Writing leaves the position at the end; without the rewind the control would find nothing to
    // read.
    Check(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
    return stream;
}

void LoadState(const ComPtr<IUnknown>& control, std::span<const std::uint8_t> storedState)
{
    // The stream interface with InitNew is tried first, since it offers a way out when Load is not
    // implemented. A control with neither interface keeps its initial state, and no error is
    // raised.
    if (auto persist = control.As<IPersistStreamInit>()) {
        HRESULT result = persist->Load(MemoryStream(storedState).Get());
        if (result == E_NOTIMPL)
            result = persist->InitNew();
        Check(result);
    } else if (auto persistStream = control.As<IPersistStream>()) {
        Check(persistStream->Load(MemoryStream(storedState).Get()));
    }
}

}  // namespace

ControlHost::ControlHost(const CLSID& classId, std::span<const std::uint8_t> storedState, SIZEL extentHimetric)
{
    Check(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                           control_.PutVoid()));
    oleObject_ = control_.As<IOleObject>();
    // A control without IOleObject gets no site and no extent, but is still usable through
    // IDispatch.
    if (oleObject_) {
        site_ = ComPtr<IOleClientSite>::Attach(new ClientSite);
        Check(oleObject_->SetClientSite(site_.Get()));
    }
    LoadState(control_, storedState);
    // Controls of a fixed size may refuse the extent; the stored one stands then.
    if (oleObject_)
        oleObject_->SetExtent(DVASPECT_CONTENT, &extentHimetric);
    dispatch_ = control_.As<IDispatch>();
    if (!dispatch_)
        throw ComError(E_NOINTERFACE);
}

ControlHost::~ControlHost()
{
    // Closing without saving comes first, while the site is still set. The ComPtr members release
    // their references after this body has run.
    if (oleObject_) {
        oleObject_->Close(OLECLOSE_NOSAVE);
        oleObject_->SetClientSite(nullptr);
    }
}

}  // namespace dorvane
