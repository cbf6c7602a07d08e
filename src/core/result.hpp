#pragma once
// Every failure is a value: an operation answers its result or one error string.
#include <expected>
#include <string>
#include <utility>

namespace kestrel {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace kestrel

// Propagate the error of an expression of type Result<T>/Status; yields the value otherwise.
#define KTRY(expr)                                              \
    ({                                                          \
        auto&& kestrel_try_result_ = (expr);                    \
        if (!kestrel_try_result_) [[unlikely]]                  \
            return ::kestrel::fail(std::move(kestrel_try_result_).error()); \
        std::move(kestrel_try_result_).value();                 \
    })
