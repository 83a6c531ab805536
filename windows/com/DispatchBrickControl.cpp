/*
 * Drives the brick control through IDispatch::Invoke, using fixed identifiers instead of looking
 * names up. Each public method builds an Arguments list on the stack and hands it to the private
 * Invoke, which packs it into DISPPARAMS, makes the call and turns the answer into a bool. A
 * failed HRESULT becomes a BrickError with a text chosen by ExcepInfo, so a false return means the
 * call went through without a true answer. Arguments, result and exception texts are freed by
 * destructors, whether the call succeeds or throws.
 */
#include "windows/com/DispatchBrickControl.h"

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>
#include <string>

namespace dorvane {

namespace {

namespace dispid {
// These numbers have to match the control's own; a wrong one would reach another member or fail at
// run time.
constexpr DISPID ComPortNo = 1;
constexpr DISPID ButtonAction = 14;
constexpr DISPID MotorsOn = 17;
constexpr DISPID MotorsOff = 18;
constexpr DISPID MotorsForward = 19;
constexpr DISPID MotorsBackward = 20;
constexpr DISPID MotorsPower = 21;
constexpr DISPID OpenLink = 22;
constexpr DISPID CloseLink = 85;
}  // namespace dispid

// Frees the texts the control may hand back with a failure.
class ExcepInfo {
public:
    ExcepInfo() : info_{} {}
    ~ExcepInfo()
    {
        // SysFreeString accepts null, so texts the control left out need no check.
        SysFreeString(info_.bstrSource);
        SysFreeString(info_.bstrDescription);
        SysFreeString(info_.bstrHelpFile);
    }
    ExcepInfo(const ExcepInfo&) = delete;
    ExcepInfo& operator=(const ExcepInfo&) = delete;

    EXCEPINFO* operator&() { return &info_; }

    // The control's own description where it gives one, else the system's text.
    std::string Describe(HRESULT result)
    {
        // The structure is filled in only with DISP_E_EXCEPTION; any other code has to speak for
        // itself.
        if (result != DISP_E_EXCEPTION)
            return Utf8(SystemMessage(result));
        // A control may put off producing its texts and leave this function instead, so it has to
        // run before the description is read.
        if (info_.pfnDeferredFillIn)
            info_.pfnDeferredFillIn(&info_);
        if (info_.bstrDescription && SysStringLen(info_.bstrDescription) > 0)
            return Utf8({info_.bstrDescription, SysStringLen(info_.bstrDescription)});
        // Without a description the control's own scode says more than the general exception code,
        // but it counts only if it is a failure; an scode of 0 falls back to result.
        return Utf8(SystemMessage(FAILED(info_.scode) ? info_.scode : result));
    }

private:
    EXCEPINFO info_;
};

bool ToBool(const VARIANT& value)
{
    // Any nonzero boolVal counts as true, not just VARIANT_TRUE. Other types are converted into a
    // second variant, leaving the source unchanged: a VT_I4 of 5 gives true, an empty result gives
    // false, and so does a value that cannot be converted.
    if (value.vt == VT_BOOL)
        return value.boolVal != VARIANT_FALSE;
    Variant converted;
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_BOOL)))
        return false;
    return converted.Get().boolVal != VARIANT_FALSE;
}

}  // namespace

// Positional arguments as IDispatch takes them, the last one first. This array
// owns them, and it is the one the control gets: a control may coerce an argument
// in place, freeing what was there, and what it leaves is cleared here afterwards.
class DispatchBrickControl::Arguments {
public:
    Arguments() = default;
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    ~Arguments()
    {
        for (std::size_t i = 0; i < count_; ++i)
            VariantClear(&values_[i]);
    }

    Arguments& Text(std::u16string_view text)
    {
        // The length is passed along, so the text needs no terminator. Allocating before Prepend
        // means a failed allocation leaves the list as it was.
        const BSTR string =
            SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
        if (!string)
            throw std::bad_alloc();
        VARIANT& value = Prepend();
        value.vt = VT_BSTR;
        value.bstrVal = string;
        return *this;
    }
    Arguments& Short(std::int16_t number)
    {
        VARIANT& value = Prepend();
        value.vt = VT_I2;
        value.iVal = number;
        return *this;
    }
    Arguments& Long(std::int32_t number)
    {
        VARIANT& value = Prepend();
        value.vt = VT_I4;
        value.lVal = number;
        return *this;
    }

    VARIANT* Values() { return count_ > 0 ? values_.data() : nullptr; }
    UINT Count() const { return static_cast<UINT>(count_); }

private:
    // Arguments are added in declaration order, so each new one goes in front.
    VARIANT& Prepend()
    {
        if (count_ == values_.size())
            throw std::length_error("too many arguments for a brick call");
        // Shifts the raw VARIANTs up by one, and ownership moves with the bits. Slot 0 then still
        // holds a stale copy, so it is initialised and not cleared; clearing it would free a
        // string that slot 1 now owns.
        std::move_backward(values_.begin(), values_.begin() + count_, values_.begin() + count_ + 1);
        ++count_;
        VariantInit(&values_[0]);
        return values_[0];
    }

    // Three slots are enough for the longest call here, MotorsPower.
    std::array<VARIANT, 3> values_{};
    std::size_t count_ = 0;
};

// The pointer must not be null, since Invoke uses it without a check.
DispatchBrickControl::DispatchBrickControl(ComPtr<IDispatch> dispatch) : dispatch_(std::move(dispatch)) {}

bool DispatchBrickControl::Invoke(DISPID member, WORD flags, Arguments& arguments)
{
    DISPPARAMS parameters{};
    parameters.rgvarg = arguments.Values();
    parameters.cArgs = arguments.Count();
    // A property put has to name its value with this identifier, and it returns nothing, so the
    // result pointer is null in that case. The result variant then stays empty and Invoke returns
    // false.
    DISPID propertyPut = DISPID_PROPERTYPUT;
    const bool put = flags == DISPATCH_PROPERTYPUT;
    if (put) {
        parameters.rgdispidNamedArgs = &propertyPut;
        parameters.cNamedArgs = 1;
    }

    Variant result;
    ExcepInfo exception;
    UINT argumentError = 0;
    const HRESULT hr = dispatch_->Invoke(member, IID_NULL, 0, flags, &parameters, put ? nullptr : &result,
                                         &exception, &argumentError);
    // Describe returns its own string, so the message outlives the exception texts freed during
    // unwinding.
    if (FAILED(hr))
        throw BrickError(exception.Describe(hr));
    return ToBool(result.Get());
}

void DispatchBrickControl::put_ComPortNo(std::int32_t port)
{
    Arguments arguments;
    // The returned bool carries no meaning for a put and is dropped; failure shows only as a
    // BrickError.
    Invoke(dispid::ComPortNo, DISPATCH_PROPERTYPUT, arguments.Long(port));
}

bool DispatchBrickControl::ButtonAction(std::int16_t button)
{
    Arguments arguments;
    return Invoke(dispid::ButtonAction, DISPATCH_METHOD, arguments.Short(button));
}

bool DispatchBrickControl::MotorsOn(std::u16string_view motorList)
{
    Arguments arguments;
    return Invoke(dispid::MotorsOn, DISPATCH_METHOD, arguments.Text(motorList));
}

bool DispatchBrickControl::MotorsOff(std::u16string_view motorList)
{
    Arguments arguments;
    return Invoke(dispid::MotorsOff, DISPATCH_METHOD, arguments.Text(motorList));
}

bool DispatchBrickControl::MotorsForward(std::u16string_view motorList)
{
    Arguments arguments;
    return Invoke(dispid::MotorsForward, DISPATCH_METHOD, arguments.Text(motorList));
}

bool DispatchBrickControl::MotorsBackward(std::u16string_view motorList)
{
    Arguments arguments;
    return Invoke(dispid::MotorsBackward, DISPATCH_METHOD, arguments.Text(motorList));
}

bool DispatchBrickControl::MotorsPower(std::u16string_view motorList, std::int16_t mode, std::int16_t level)
{
    Arguments arguments;
    // The chain follows the declared order and Prepend reverses it: for mode 2 and level 7 the
    // array ends up as 7, 2, motorList.
    return Invoke(dispid::MotorsPower, DISPATCH_METHOD, arguments.Text(motorList).Short(mode).Short(level));
}

bool DispatchBrickControl::OpenLink()
{
    Arguments arguments;
    // An empty list goes out as a null argument pointer with a count of 0.
    return Invoke(dispid::OpenLink, DISPATCH_METHOD, arguments);
}

bool DispatchBrickControl::CloseLink()
{
    Arguments arguments;
    return Invoke(dispid::CloseLink, DISPATCH_METHOD, arguments);
}

}  // namespace dorvane
