#pragma once

#include <windows.h>
#include <ole2.h>

#include <cstdint>
#include <span>

#include "windows/com/ComSupport.h"

namespace dorvane {

// Holds one ActiveX control the way a container does: a client site, the
// control's stored state loaded through its persistence interface, its extent.
// The control is never activated, so it stays hidden.
class ControlHost {
public:
    // Throws ComError when the control cannot be created or refuses its state.
    ControlHost(const CLSID& classId, std::span<const std::uint8_t> storedState, SIZEL extentHimetric);
    ~ControlHost();
    ControlHost(const ControlHost&) = delete;
    ControlHost& operator=(const ControlHost&) = delete;

    ComPtr<IDispatch> Dispatch() const { return dispatch_; }

private:
    ComPtr<IUnknown> control_;
    ComPtr<IOleObject> oleObject_;
    ComPtr<IOleClientSite> site_;
    ComPtr<IDispatch> dispatch_;
};

}  // namespace dorvane
