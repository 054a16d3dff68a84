/*
 * Carries a success or a failure back to the caller, who tests has_value() or the bool conversion
 * before reading either side. Wrapping failures in Error keeps the two constructors apart even
 * when value and error have the same type.
 */
#pragma once

// A small expected-like result type: either a value or an error.
// g++ 12 has no std::expected, so modules return Result<T> (or Result<void>)
// and never let exceptions cross a module boundary.

#include <string>
#include <utility>
#include <variant>

namespace korvane {

template<typename E = std::string>
struct Error {
    E value;
};

// Lets Error{x} deduce its type from x.
template<typename E>
Error(E) -> Error<E>;

inline Error<std::string> make_error(std::string message) { return Error<std::string>{std::move(message)}; }

template<typename T, typename E = std::string>
class [[nodiscard]] Result {
public:
    // Storage is chosen by index, not type, so Result<std::string> can hold a string as value (0)
    // or as error (1).
    Result(T value) : m_storage(std::in_place_index<0>, std::move(value)) {}
    Result(Error<E> error) : m_storage(std::in_place_index<1>, std::move(error.value)) {}

    bool has_value() const { return m_storage.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Reading the side that is not held throws std::bad_variant_access.
    T& value() & { return std::get<0>(m_storage); }
    T const& value() const& { return std::get<0>(m_storage); }
    T&& value() && { return std::get<0>(std::move(m_storage)); }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }

    E const& error() const& { return std::get<1>(m_storage); }
    E&& error() && { return std::get<1>(std::move(m_storage)); }

private:
    std::variant<T, E> m_storage;
};

// Default construction means success. Here error() on a success gives a default-made E and does
// not throw, so E must be default-constructible.
template<typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(Error<E> error) : m_error(std::move(error.value)), m_failed(true) {}

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    E const& error() const { return m_error; }

private:
    E m_error {};
    bool m_failed { false };
};

}
