#pragma once

// Recordings as the home page writes them, for the benchmarks that open one: the nine signals,
// eight values in a row and the position on every sixteenth, each value the decoder's conversion
// of a 16-bit (or 32-bit) raw number, written by the data logger's own formatting.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "motor/conversions.h"
#include "records/data_logger.h"

namespace rovanta::bench {

// Writes a recording of `rows` rows to `path` (once: an existing file of that name is kept).
inline void writeRecording(const std::string& path, std::int64_t rows) {
    if (std::ifstream(path).good())
        return;
    const ConversionFactors f;
    // IA, IB, IQ, IQRef, ID, IDRef (currents), EElAngle (angle), ESpeed (speed), Position.
    const SignalKind kinds[] = {SignalKind::current, SignalKind::current, SignalKind::current,
                                SignalKind::current, SignalKind::current, SignalKind::current,
                                SignalKind::angle,   SignalKind::speed,   SignalKind::position};
    std::ofstream out(path, std::ios::binary);
    out << "IA,IB,IQ,IQRef,ID,IDRef,EElAngle,ESpeed,Position\r\n";
    std::vector<DataLogger::NumberRow> batch;
    std::string text;
    for (std::int64_t i = 0; i < rows; ++i) {
        const double phase = static_cast<double>(i) * 0.05;
        DataLogger::NumberRow row;
        for (int s = 0; s < (i % 16 == 15 ? 9 : 8); ++s) {
            const auto raw = static_cast<std::int64_t>(
                std::lround(12000 * std::sin(phase + 2.1 * s) + (i * 7 + s * 13) % 97));
            row.push_back(convertRaw(kinds[s], raw, f));
        }
        batch.push_back(std::move(row));
        if (batch.size() == 4096 || i + 1 == rows) {
            text.clear();
            appendCsvRows(text, batch);
            out << text;
            batch.clear();
        }
    }
}

}  // namespace rovanta::bench
