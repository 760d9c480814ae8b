#include "ui/theme.h"

#include <cmath>
#include <vector>

namespace rovanta {

namespace {

// Moves one channel towards white (d > 0) or black (d < 0); std::lround rounds half away from
// zero, as the shades are defined.
int tint(int channel, double d) {
    if (d >= 0)
        return channel + static_cast<int>(std::lround((255 - channel) * d));
    return channel + static_cast<int>(std::lround(channel * d));
}

}  // namespace

QColor MaterialColor::shade(int key) const {
    auto it = shades.find(key);
    return it == shades.end() ? primary : it->second;
}

MaterialColor createMaterialColor() {
    const QColor primary(47, 144, 255);
    MaterialColor swatch{primary, {}};
    std::vector<double> strengths{0.05};
    for (int i = 1; i < 10; ++i) strengths.push_back(0.1 * i);
    for (double s : strengths) {
        double d = 0.5 - s;
        QColor c(tint(primary.red(), d), tint(primary.green(), d), tint(primary.blue(), d), 255);
        swatch.shades[static_cast<int>(std::lround(s * 1000))] = c;
    }
    return swatch;
}

}  // namespace rovanta
