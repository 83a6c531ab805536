/*
 * Gives COM failures a readable text and converts strings between UTF-16 and UTF-8. A ComError
 * asks SystemMessage for the text and narrows it with Utf8, because runtime_error holds narrow
 * characters. None of the functions keeps state between calls.
 */
#include "windows/com/ComSupport.h"

namespace dorvane {

ComError::ComError(HRESULT result) : std::runtime_error(Utf8(SystemMessage(result))), result_(result) {}

std::wstring SystemMessage(HRESULT result)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores the address of its own buffer through the cast
    // pointer, hence the LocalFree below; length 0 means there is no text.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0)
        text.assign(buffer, length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (text.empty()) {
        // Spelled out by hand: a printf would link the runtime's whole formatter into the exe.
        const auto code = static_cast<unsigned long>(result);
        text = L"OLE error ";
        // Goes from the top four bits down and keeps leading zeros: 0x80040123 gives 8 at shift 28
        // and 3 at shift 0, so the text ends in 80040123.
        for (int shift = 28; shift >= 0; shift -= 4)
            text += L"0123456789ABCDEF"[(code >> shift) & 0xF];
    }
    return text;
}

std::string Utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    // This call only measures. The size is passed explicitly, so no terminator is counted, and a
    // failed conversion gives length 0 and an empty string.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), length, nullptr, nullptr);
    return result;
}

std::wstring Wide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, result.data(), length);
    return result;
}

}  // namespace dorvane
