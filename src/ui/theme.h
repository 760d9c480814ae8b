#pragma once

#include <QColor>

#include <map>

namespace rovanta {

// The theme's primary colour and its shades 50, 100, ..., 900: lower keys lighter, higher darker,
// 500 the primary colour itself.
struct MaterialColor {
    QColor primary;
    std::map<int, QColor> shades;

    // The shade under `key`, or the primary colour for a key the swatch does not hold.
    [[nodiscard]] QColor shade(int key) const;
};

// The swatch of the primary colour 0xFF2F90FF.
MaterialColor createMaterialColor();

}  // namespace rovanta
