// Forced into the library's sources in the wasm build only: what the C++20 standard library of
// Debian 12's Emscripten (libc++ 14) lacks and the library uses. Nothing here once it has them.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 16000
namespace std {

template <class T>
    requires is_unbounded_array_v<T>
unique_ptr<T> make_unique_for_overwrite(size_t count) {
    return unique_ptr<T>(new remove_extent_t<T>[count]);
}

}  // namespace std
#endif
