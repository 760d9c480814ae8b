/*
 * Builds the one-line documents of --json out of text pieces. A Joined collects members or items
 * that are already JSON and puts the braces or brackets around them last, so a nested object or
 * list is finished first and then handed as text to the one that holds it. Names and texts pass
 * through jsonString and Number values through jsonNumber, and line adds the newline that ends a
 * document.
 */
#include "cli_json.h"

#include <cmath>
#include <cstdio>

#include "base/text_forms.h"

namespace rovanta::cli {

namespace {

// Members or items joined by ", ", in the order they are added.
class Joined {
public:
    // The key is quoted here, but `json` goes in as it stands: a text must have been through
    // jsonString before, while numbers, true and nested objects are passed bare.
    Joined& member(const std::string& key, const std::string& json) {
        return item(jsonString(key) + ": " + json);
    }
    Joined& item(const std::string& json) {
        // An empty text means nothing was added yet, so the first piece gets no comma. With
        // nothing added at all, object() gives {} and list() gives [].
        if (!_text.empty())
            _text += ", ";
        _text += json;
        return *this;
    }
    [[nodiscard]] std::string object() const { return "{" + _text + "}"; }
    [[nodiscard]] std::string list() const { return "[" + _text + "]"; }

private:
    std::string _text;
};

std::string line(const std::string& json) {
    return json + "\n";
}

}  // namespace

std::string jsonNumber(const Number& value) {
    // Tests for a double held in the variant; an integer can be neither infinite nor NaN and goes
    // straight to formatNumber.
    if (const auto* d = std::get_if<double>(&value); d && !std::isfinite(*d))
        return "null";
    return formatNumber(value);
}

std::string jsonDone() {
    return line(Joined().member("ok", "true").object());
}

std::string jsonFileWritten(const std::string& path) {
    return line(Joined().member("ok", "true").member("file", jsonString(path)).object());
}

std::string jsonRecordingWritten(const std::string& path, long long rows) {
    return line(Joined()
                    .member("ok", "true")
                    .member("file", jsonString(path))
                    .member("rows", std::to_string(rows))
                    .object());
}

std::string jsonParameters(const ParameterMap& parameters) {
    Joined values;
    for (const auto& [id, value] : parameters) values.member(paramName(id), jsonNumber(value));
    return line(values.object());
}

std::string jsonConfirmedValues(const std::vector<std::pair<std::string, Number>>& values) {
    Joined read;
    for (const auto& [name, value] : values) read.member(name, jsonNumber(value));
    return line(Joined().member("ok", "true").member("values", read.object()).object());
}

std::string jsonParameterDiff(const std::vector<ParameterDifference>& differences) {
    Joined list;
    for (const ParameterDifference& d : differences) {
        // Each difference is closed by its own object() before it enters the list, which keeps its
        // commas apart from the list's.
        list.item(Joined()
                      .member("id", std::to_string(d.id))
                      .member("name", jsonString(paramName(d.id)))
                      .member("drive", jsonNumber(d.drive))
                      .member("file", jsonNumber(d.file))
                      .object());
    }
    return line(Joined()
                    .member("ok", "true")
                    .member("same", differences.empty() ? "true" : "false")
                    .member("differences", list.list())
                    .object());
}

std::string jsonParameterLoad(const std::vector<ParameterDifference>& changed) {
    Joined values;
    // The file's value is the one reported; the drive's former value is left out.
    for (const ParameterDifference& d : changed) values.member(paramName(d.id), jsonNumber(d.file));
    return line(Joined().member("ok", "true").member("changed", values.object()).object());
}

std::string jsonPorts(const std::vector<std::string>& names) {
    Joined list;
    for (const std::string& name : names) list.item(jsonString(name));
    return line(list.list());
}

// `linkJson` is inserted unquoted, so the caller must pass complete JSON.
std::string jsonStatus(const StatusFigures& f, const std::string& linkJson) {
    return line(Joined()
                    .member("state", std::to_string(f.state))
                    .member("stateName", jsonString(f.stateName))
                    .member("fault", std::to_string(f.fault))
                    .member("faultName", jsonString(f.faultName))
                    .member("busVoltage", jsonNumber(f.busVoltage))
                    .member("tempHigh", std::to_string(f.tempHigh))
                    .member("tempLow", std::to_string(f.tempLow))
                    .member("power", std::to_string(f.power))
                    .member("speedRef", jsonNumber(f.speedRef))
                    .member("link", linkJson)
                    .object());
}

}  // namespace rovanta::cli
