#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/BrickControl.h"

namespace dorvane::testing {

// The `Error` that `call` throws, if it throws one; for a test that looks into it.
template <typename Error>
std::optional<Error> Caught(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Error& e) {
        return e;
    }
    return std::nullopt;
}

// The text of the `Error` that `call` throws, or "(no error)", so that a test
// states the whole expected text in one comparison.
template <typename Error = BrickError>
std::string ErrorOf(const std::function<void()>& call)
{
    const std::optional<Error> error = Caught<Error>(call);
    return error ? error->what() : "(no error)";
}

}  // namespace dorvane::testing
