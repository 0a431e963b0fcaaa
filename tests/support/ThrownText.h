#pragma once

#include <functional>
#include <stdexcept>
#include <string>

// The text of the error `f` throws, or "(no error)": for checking that an error names what it should.
inline std::string what(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}
