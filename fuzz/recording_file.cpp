// Feeds arbitrary text to the recording reader: it must refuse with a line or give columns that
// agree with its own row count, and give the same whatever pieces the text arrives in. The events
// reader gets the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/recording_file.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const rovanta::RecordingRead whole = rovanta::parseRecording(text);
    check(whole.ok() != !whole.error.empty());
    check(whole.ok() || whole.error.rfind("line ", 0) == 0);
    if (whole.ok()) {
        const rovanta::Recording& r = *whole.recording;
        for (const rovanta::RecordingColumn& c : r.columns) {
            const auto rows = c.wide ? r.wideRows.size() : static_cast<std::size_t>(r.rowCount);
            check(c.values.size() == rows);
        }
        for (std::size_t k = 0; k < r.wideRows.size(); ++k)
            check(r.wideRows[k] < r.rowCount && (k == 0 || r.wideRows[k - 1] < r.wideRows[k]));
    }

    // The same text in two pieces, cut where its first byte says.
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    rovanta::RecordingParser parser;
    const bool fed = parser.feed(text.substr(0, cut)) && parser.feed(text.substr(cut));
    const bool finished = fed && parser.finish();
    check(finished == whole.ok());
    if (finished)
        check(parser.take().rowCount == whole.recording->rowCount);
    else
        check(parser.error() == whole.error);

    const rovanta::RecordingEventsRead events = rovanta::parseRecordingEvents(text);
    check(events.error.empty() || events.events.empty());
    return 0;
}
