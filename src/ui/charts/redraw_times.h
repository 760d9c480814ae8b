#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace rovanta {

// How long redraws took, kept as a histogram of fixed size however long the program runs:
// buckets 5 % wide from 10 µs up, so a median or a 99th percentile is read to within 5 %.
class RedrawTimes {
public:
    static constexpr std::size_t kBuckets = 256;
    static constexpr double kFirstMs = 0.01;
    static constexpr double kGrowth = 1.05;

    void add(double ms) {
        ++_buckets[bucketOf(ms)];
        ++_count;
    }
    [[nodiscard]] std::uint64_t count() const { return _count; }
    // The upper edge of the bucket holding the sample at `fraction` (0.5 the median) of the
    // sorted samples; 0 before any sample.
    [[nodiscard]] double percentileMs(double fraction) const {
        if (_count == 0)
            return 0;
        const auto rank =
            static_cast<std::uint64_t>(std::ceil(fraction * static_cast<double>(_count)));
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < kBuckets; ++i) {
            seen += _buckets[i];
            if (seen >= rank && seen > 0)
                return upperEdgeMs(i);
        }
        return upperEdgeMs(kBuckets - 1);
    }
    [[nodiscard]] static std::size_t bucketOf(double ms) {
        if (!(ms > kFirstMs))
            return 0;
        const auto i = static_cast<std::size_t>(std::log(ms / kFirstMs) / std::log(kGrowth)) + 1;
        return i < kBuckets ? i : kBuckets - 1;
    }
    [[nodiscard]] static double upperEdgeMs(std::size_t bucket) {
        return kFirstMs * std::pow(kGrowth, static_cast<double>(bucket));
    }

private:
    std::array<std::uint64_t, kBuckets> _buckets{};
    std::uint64_t _count = 0;
};

}  // namespace rovanta
