#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/localizations.h"
#include "link/serial_device_probe.h"
#include "link/serial_port_api.h"
#include "link/serial_port_choice.h"

namespace rovanta {

// Tells the operator why the chosen serial port is not used, in words they can act on: an opening
// that failed (no permission, held by another program, vanished) and a chosen adapter that cannot
// be found again. Each explanation goes to the debug log right after the line that reports the
// failure, on every attempt, and once per cause to the problem callback (a warning toast in the
// workbench, a warning line in the command line): the link retries every 2 s, and one notice is
// enough until the cause changes or the port has opened in between. The log is in English, for
// whoever reads it later; the notice is in the interface's language.
//
// Lives on the event loop's thread, inside the serial transport. Owns the probe.
class SerialPortGuide {
public:
    using OnProblem = std::function<void(const std::string& explanation)>;

    // Without an probe the explanations go without the device's group and holders.
    explicit SerialPortGuide(std::unique_ptr<SerialDeviceProbe> probe = nullptr)
        : _probe(std::move(probe)) {}

    // `texts` (null: English) is the notices' language and must outlive the guide.
    void setOnProblem(OnProblem onProblem, const CBLocalizations* texts = nullptr) {
        _onProblem = std::move(onProblem);
        _texts = texts;
    }

    // Says what a pick means when its outcome changed since the last one: a port found under
    // another name at i, another adapter used under the chosen name at w, a refusal (name taken,
    // several adapters alike) at w and as a problem. The same outcome again says nothing.
    void reportPick(const std::optional<SerialChoice>& chosen, const SerialPortPick& pick);
    // Follows the failure line of a port that did not open with its explanation (w).
    void openFailed(const std::string& port, const SerialOpening& opening);
    // The port opened: each cause is told again when it comes back.
    void opened();

private:
    void _tell(const std::string& key, const std::function<std::string()>& explanation);

    std::unique_ptr<SerialDeviceProbe> _probe;
    const CBLocalizations* _texts = nullptr;
    OnProblem _onProblem;
    // The cause last told through _onProblem; empty after an opening.
    std::string _toldKey;
    // The last pick's outcome, so that only a change is logged.
    std::string _pickKey;
    // The last failed opening and its explanation: the lookups run once per cause, not per retry.
    std::string _openKey;
    std::string _openText;
    std::string _openTold;  // the same in the notices' language
};

// The explanation of a failed opening of `port`; `error` is the library's text, `probe`
// (may be null) supplies the facts; `texts` is the language (null: English).
[[nodiscard]] std::string explainSerialOpenFailure(const std::string& port, SerialOpenFailure cause,
                                                   const std::string& error,
                                                   SerialDeviceProbe* probe,
                                                   const CBLocalizations* texts = nullptr);
// What a pick other than sameName, absent or none means for the operator; nothing for those.
[[nodiscard]] std::optional<std::string> explainSerialPick(const SerialChoice& chosen,
                                                           const SerialPortPick& pick,
                                                           const CBLocalizations* texts = nullptr);

}  // namespace rovanta
