#pragma once

#include <windows.h>
#include <oaidl.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace dorvane {

// Owns one reference to a COM interface.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes over a reference the caller already holds.
    static ComPtr Attach(T* pointer)
    {
        ComPtr result;
        result.pointer_ = pointer;
        return result;
    }
    ComPtr(const ComPtr& other) : pointer_(other.pointer_)
    {
        if (pointer_)
            pointer_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    void Reset()
    {
        if (T* pointer = std::exchange(pointer_, nullptr))
            pointer->Release();
    }

    T* Get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    // For out-parameters: releases what is held and hands out the slot.
    void** PutVoid()
    {
        Reset();
        return reinterpret_cast<void**>(&pointer_);
    }

    template <class U>
    ComPtr<U> As() const
    {
        ComPtr<U> result;
        if (pointer_)
            pointer_->QueryInterface(__uuidof(U), result.PutVoid());
        return result;
    }

private:
    T* pointer_ = nullptr;
};

// A VARIANT that is cleared, with whatever it owns, when it goes out of scope.
class Variant {
public:
    Variant() { VariantInit(&value_); }
    ~Variant() { VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    VARIANT* operator&() { return &value_; }
    const VARIANT& Get() const { return value_; }

private:
    VARIANT value_;
};

// A failed COM call outside the brick's members, e.g. creating the control.
class ComError : public std::runtime_error {
public:
    explicit ComError(HRESULT result);
    HRESULT Result() const { return result_; }

private:
    HRESULT result_;
};

// The system's text for an error code, without the trailing line break.
std::wstring SystemMessage(HRESULT result);

std::string Utf8(std::wstring_view text);
std::wstring Wide(std::string_view utf8);

}  // namespace dorvane
