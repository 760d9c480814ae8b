#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_loop.h"
#include "motor/parameter_file.h"
#include "motor/parameters.h"

namespace rovanta {

// --- the history of parameter sets ---
//
// Every parameter set that left the workbench or reached the drive through a file is kept as a
// file of its own in the product folder's "parameters" folder: what was exported, what was loaded
// into the drive, and the backup read before a firmware update. A file holds the map text of
// "parameters.json" ({0: 21, ..., 133: 10.0}), so any of them can be loaded again, and is named
// after what it holds and when: "backup2026-12-16T07:15:02.041.json". The time stamp is the local
// one of file names (timestampForFileName), so the names sort by time within one kind.
//
// The functions that touch files block on the file system: call them off the GUI thread, or where
// a short wait is harmless (the command line).

enum class HistoryKind {
    exported,  // "export": written by an export or a share
    loaded,    // "load": a file loaded into the drive
    backup,    // "backup": read from the drive before a firmware update
};

// "export", "load", "backup": the start of the file's name.
[[nodiscard]] std::string historyKindName(HistoryKind kind);

struct HistoryEntry {
    std::string path;
    std::string name;  // the file's name alone
    HistoryKind kind = HistoryKind::exported;
    std::string stamp;  // the time stamp as the name writes it
};

// documents + "Rovanta" + "parameters", with the documents folder's separator.
[[nodiscard]] std::string parameterHistoryFolder(std::string_view documentsFolder);

// The name a set of `kind` saved at `wallMicros` gets: kind, time stamp, ".json".
[[nodiscard]] std::string historyFileName(std::string_view documentsFolder, HistoryKind kind,
                                          Micros wallMicros);

// What a file name says of the set it holds; nothing for a name that is no history file's.
[[nodiscard]] std::optional<HistoryEntry> historyEntryOf(std::string_view folder,
                                                         std::string_view name);

// Newest first: the later time stamp first; files of one time stamp by name. `entries` in any
// order.
void sortNewestFirst(std::vector<HistoryEntry>& entries);

// The history files in `folder`, newest first; files of other names are left out. An absent or
// unreadable folder lists nothing.
[[nodiscard]] std::vector<HistoryEntry> listParameterHistory(const std::string& folder);

struct HistorySave {
    std::string path;   // the file written
    std::string error;  // why nothing was written; empty on success
    [[nodiscard]] bool ok() const { return error.empty(); }
};

// Writes `values` as a history file of `kind` under the documents folder, making the folder when
// it is missing. A file of the same name is never replaced: the time stamp moves on by a
// microsecond until the name is free.
[[nodiscard]] HistorySave saveParameterHistory(std::string_view documentsFolder, HistoryKind kind,
                                               Micros wallMicros, const ParameterMap& values);

// A history file against the drive's values: the parameters that a load of it would change, or
// why the file cannot be loaded.
struct HistoryPreview {
    std::optional<ParameterFileError> error;
    std::optional<ParameterMap> values;  // the file's, when it is whole
    // In map order: `drive` the drive's value, `file` the file's.
    std::vector<ParameterDifference> differences;
    [[nodiscard]] bool ok() const { return values.has_value(); }
};
[[nodiscard]] HistoryPreview previewHistoryFile(const std::string& path, const ParameterMap& drive);

}  // namespace rovanta
