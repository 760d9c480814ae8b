#pragma once

#include <cmath>
#include <cstdint>

namespace rovanta::vdrive {

// SplitMix64: small, fast and the same on every platform, so a seed replays a run exactly.
class Prng {
public:
    explicit Prng(std::uint64_t seed) : _state(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Uniform integer in [0, n); n > 0.
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
    // True with probability p (p <= 0 never draws, so a disabled fault costs no numbers).
    bool chance(double p) {
        if (p <= 0.0)
            return false;
        return uniform() < p;
    }
    // Roughly normal with mean 0 and deviation 1 (sum of four uniforms, scaled).
    double gauss() {
        double s = uniform() + uniform() + uniform() + uniform();
        return (s - 2.0) * std::sqrt(3.0);
    }

private:
    std::uint64_t _state;
};

}  // namespace rovanta::vdrive
