#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

namespace qf {

// The system's text for an error number, safe from any thread (strerror may share one buffer
// between threads). Written into `buffer` where needed: the text lives as long as it does. For
// code that must not leave a destructor behind (the PDF engine's errors jump out of the call).
template <std::size_t N>
const char* systemErrorText(int error, char (&buffer)[N])
{
    buffer[0] = '\0';
    // The GNU form gives a pointer to the text; the POSIX one writes it into the buffer.
    const auto text = [&](auto result) -> const char* {
        if constexpr (std::is_same_v<decltype(result), int>)
            return result == 0 ? buffer : "unknown error";
        else
            return result;
    };
    const char* message = text(::strerror_r(error, buffer, N));
    return message && *message ? message : "unknown error";
}

inline std::string systemErrorMessage(int error)
{
    char buffer[256];
    return systemErrorText(error, buffer);
}

}  // namespace qf
