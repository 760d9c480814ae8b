/*
 * Saves, lists and previews parameter sets whose file names carry all that the listing knows of
 * them. saveParameterHistory joins kind, time stamp and ".json" into a name; historyEntryOf takes
 * such a name apart again, and listParameterHistory keeps the files for which that works before
 * sortNewestFirst orders them. The writing and the reading of names must therefore change
 * together, or saved files drop out of the list. File contents are read only by
 * previewHistoryFile, which sets them against the drive's values.
 */
#include "motor/parameter_history.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/text_forms.h"

namespace rovanta {

namespace {

constexpr std::string_view kFolderName = "parameters";
constexpr std::string_view kSuffix = ".json";
constexpr HistoryKind kKinds[] = {HistoryKind::exported, HistoryKind::loaded, HistoryKind::backup};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "2026-12-16T07:15:02.041" and longer: a date, a "T", the time with at least milliseconds. The
// time's separators are ":" or, under backslash paths, ".".
bool looksLikeStamp(std::string_view s) {
    // 23 is the length of a stamp with milliseconds. The length has to be tested first, as the
    // checks below index up to position 20 without looking at the size.
    if (s.size() < 23 || s.size() > 40)
        return false;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u, 20u})
        if (!isDigit(s[i]))
            return false;
    return s[4] == '-' && s[7] == '-' && s[10] == 'T' && s[19] == '.' &&
           std::all_of(s.begin() + 20, s.end(), isDigit);
}

}  // namespace

std::string historyKindName(HistoryKind kind) {
    switch (kind) {
        case HistoryKind::exported:
            return "export";
        case HistoryKind::loaded:
            return "load";
        case HistoryKind::backup:
            return "backup";
    }
    return "export";
}

std::string parameterHistoryFolder(std::string_view documentsFolder) {
    return joinPath(documentsFolder, {"Rovanta", std::string(kFolderName)});
}

std::string historyFileName(std::string_view documentsFolder, HistoryKind kind, Micros wallMicros) {
    return historyKindName(kind) + timestampForFileName(documentsFolder, wallMicros) +
           std::string(kSuffix);
}

std::optional<HistoryEntry> historyEntryOf(std::string_view folder, std::string_view name) {
    if (!name.ends_with(kSuffix))
        return std::nullopt;
    for (HistoryKind kind : kKinds) {
        const std::string start = historyKindName(kind);
        if (!name.starts_with(start))
            continue;
        // The subtraction cannot wrap below zero: no kind's name holds a ".", so the start and the
        // suffix cannot overlap. For "backup2026-12-16T07:15:02.041.json" it is 34 - 6 - 5 = 23
        // characters from position 6.
        const std::string_view stamp =
            name.substr(start.size(), name.size() - start.size() - kSuffix.size());
        // No kind's name begins another's, so once a start has matched, a bad stamp settles the
        // matter without trying the other kinds.
        if (!looksLikeStamp(stamp))
            return std::nullopt;
        const std::string folderText(folder);
        HistoryEntry entry;
        entry.path = folderText + std::string(1, pathSeparatorFor(folderText)) + std::string(name);
        entry.name = std::string(name);
        entry.kind = kind;
        entry.stamp = std::string(stamp);
        return entry;
    }
    return std::nullopt;
}

void sortNewestFirst(std::vector<HistoryEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
        // Comparing the stamps as text orders them by time because their fields run from year to
        // fraction at fixed widths. The kind takes no part, so exports, loads and backups are
        // mixed by time.
        if (a.stamp != b.stamp)
            return a.stamp > b.stamp;
        return a.name < b.name;
    });
}

std::vector<HistoryEntry> listParameterHistory(const std::string& folder) {
    std::vector<HistoryEntry> entries;
    std::error_code ec;
    // With an error code nothing is thrown: a folder that cannot be opened skips the loop, and a
    // failure while advancing ends it with the entries found so far.
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // An error code of its own keeps one entry whose type cannot be read from ending the whole
        // loop, which runs on `ec`.
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        if (auto entry = historyEntryOf(folder, it->path().filename().string()))
            entries.push_back(std::move(*entry));
    }
    sortNewestFirst(entries);
    return entries;
}

HistorySave saveParameterHistory(std::string_view documentsFolder, HistoryKind kind,
                                 Micros wallMicros, const ParameterMap& values) {
    HistorySave save;
    const std::string folder = parameterHistoryFolder(documentsFolder);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        save.error = "cannot make the folder " + folder + " (" + ec.message() + ")";
        return save;
    }
    const std::string separator(1, pathSeparatorFor(documentsFolder));
    // A failing exists() returns false and so ends the search too; opening the file then decides
    // whether the path is usable.
    for (Micros at = wallMicros;; ++at) {
        save.path = folder + separator + historyFileName(documentsFolder, kind, at);
        if (!std::filesystem::exists(save.path, ec))
            break;
    }
    std::ofstream out(save.path, std::ios::binary | std::ios::trunc);
    out << values.toText();
    // Closing flushes what is still buffered, so the stream is tested only afterwards; a full disk
    // may show no sooner. A failed open ends up in the same test. `path` stays set on failure, so
    // callers must go by ok().
    out.close();
    if (!out)
        save.error = "cannot write " + save.path;
    return save;
}

HistoryPreview previewHistoryFile(const std::string& path, const ParameterMap& drive) {
    HistoryPreview preview;
    ParameterFileParse parse = readParameterFile(path);
    if (!parse.ok()) {
        preview.error = parse.error;
        return preview;
    }
    // The comparison has to come before the next line moves the values out of `parse`.
    preview.differences = diffParameters(drive, *parse.values);
    preview.values = std::move(parse.values);
    return preview;
}

}  // namespace rovanta
