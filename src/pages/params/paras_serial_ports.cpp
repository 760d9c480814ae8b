// The serial port dropdown: the machine's ports listed anew at each redraw and when the dropdown
// opens; a choice is stored with its adapter, so that the port is found again after a replug.

#include <QComboBox>

#include "base/preferences_store.h"
#include "link/link_settings.h"
#include "link/serial_port_api.h"
#include "link/serial_port_choice.h"
#include "pages/params/paras_controls.h"
#include "pages/params/paras_page.h"
#include "pages/params/paras_widgets.h"
#include "records/debug_logger.h"

namespace rovanta {

using namespace paras;

namespace {

constexpr const char* kSerialPortKey = "selectedSerialDevice";

}  // namespace

PortComboBox* ParasPage::buildSerialPortBox(QWidget* parent) {
    _serialPort = new PortComboBox(parent);
    _serialPort->setObjectName("serialPort");
    narrow(_serialPort);
    _serialPort->beforePopup = [this] { refreshSerialPorts(); };
    connect(_serialPort, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || !_services.prefs)
            return;
        // The adapter is stored with its name, so that it is found again after a replug.
        const std::string name = _serialPort->itemData(index).toString().toStdString();
        const auto listed = _services.ports.listPorts();
        const SerialPortInfo* port = findSerialPort(listed.value, name);
        storeSerialChoice(*_services.prefs, port ? *port : SerialPortInfo{name, "", {}});
        refresh();
    });
    return _serialPort;
}

void ParasPage::refreshSerialPorts() {
    const SerialOutcome<std::vector<SerialPortInfo>> listed = _services.ports.listPorts();
    if (!listed.ok())
        DebugLogger::w("listPorts() failed(" + *listed.error + ")");
    PreferencesStore* prefs = _services.prefs.get();
    std::optional<std::string> stored = prefs ? prefs->getString(kSerialPortKey) : std::nullopt;
    // The chosen adapter found under another name shows as chosen there, where the link uses it.
    if (prefs) {
        const SerialPortPick pick = pickSerialPort(readSerialChoice(*prefs), listed.value);
        if (pick.port)
            stored = pick.port;
    }
    // The fallback to the first port is only shown: storing it would open a port the operator
    // never chose.
    const SerialPortChoices choices = serialPortChoices(serialPortNames(listed.value), stored);
    // Each item shows the port with its adapter and holds the port's name.
    QStringList names;
    QStringList labels;
    for (const std::string& n : choices.names) {
        names << QString::fromStdString(n);
        labels << QString::fromStdString(serialPortLabel(*findSerialPort(listed.value, n)));
    }
    QStringList shownNames;
    QStringList shownLabels;
    for (int i = 0; i < _serialPort->count(); ++i) {
        shownNames << _serialPort->itemData(i).toString();
        shownLabels << _serialPort->itemText(i);
    }
    if (names != shownNames || labels != shownLabels) {
        _serialPort->clear();
        for (int i = 0; i < names.size(); ++i) _serialPort->addItem(labels[i], names[i]);
    }
    setComboIndex(_serialPort, choices.current);
}

}  // namespace rovanta
