#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "base/text_forms.h"

namespace rovanta {

// A value that is either an integer or a real, as the drive's parameters and preferences hold
// them; the two print differently (21 against 21.0).
using Number = std::variant<std::int64_t, double>;

inline double toDouble(const Number& n) {
    return std::visit([](auto v) { return static_cast<double>(v); }, n);
}
inline bool isInteger(const Number& n) {
    return std::holds_alternative<std::int64_t>(n);
}
inline std::string formatNumber(const Number& n) {
    if (auto* i = std::get_if<std::int64_t>(&n))
        return std::to_string(*i);
    return formatReal(std::get<double>(n));
}

}  // namespace rovanta
