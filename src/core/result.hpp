#pragma once
// Every failure is a value: an operation answers its result, or one error (a text unless the
// operation says otherwise). Result is a type of its own rather than a bare std::expected so that
// a result dropped unread does not compile.
#include <expected>
#include <string>
#include <utility>

namespace kestrel {

template <class T, class E = std::string>
class [[nodiscard]] Result : public std::expected<T, E> {
public:
    using std::expected<T, E>::expected;
};

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace kestrel

// Ends the enclosing function with the error of `expr` (a Result or Status) when it has one. The
// enclosing function answers a Result or Status itself. Portable C++: a statement, not a value.
#define KTRY(expr)                                                      \
    do {                                                                \
        if (auto&& kestrel_try_ = (expr); !kestrel_try_) [[unlikely]]   \
            return ::kestrel::fail(std::move(kestrel_try_).error());    \
    } while (false)

// `KTRY_ASSIGN(Type name, expr);` declares `name` from the value of `expr`, or ends the enclosing
// function with its error. `KTRY_ASSIGN(name, expr);` assigns to an existing variable.
#define KTRY_ASSIGN(lhs, expr) KESTREL_TRY_ASSIGN_(KESTREL_TRY_CONCAT_(kestrel_try_, __LINE__), lhs, expr)
#define KESTREL_TRY_CONCAT_(a, b) KESTREL_TRY_CONCAT2_(a, b)
#define KESTREL_TRY_CONCAT2_(a, b) a##b
#define KESTREL_TRY_ASSIGN_(tmp, lhs, expr)                                     \
    auto&& tmp = (expr);                                                        \
    if (!tmp) [[unlikely]] return ::kestrel::fail(std::move(tmp).error());      \
    lhs = std::move(tmp).value()
