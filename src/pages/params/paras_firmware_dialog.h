#pragma once

#include <QDialog>

#include <functional>

#include "link/motor_control_protocol.h"

class QCheckBox;
class QPushButton;

namespace rovanta {

class CBLocalizations;
class PreferencesStore;

// How a firmware update runs, asked before the file is picked: "verify" reads the written image
// back before the restart (on unless the operator turned it off), "fast" goes on as soon as the
// bootloader answers instead of after the fixed waits (off unless turned on). Both are
// remembered in the preferences. Shown without blocking the loop; `done` hears the options only
// for "确定". The dialog deletes itself when it closes. GUI thread.
class FirmwareOptionsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kVerifyKey = "firmwareVerify";
    static constexpr const char* kFastKey = "firmwareFast";

    static FirmwareOptionsDialog* ask(QWidget* parent, const CBLocalizations& texts,
                                      PreferencesStore* prefs,
                                      std::function<void(FirmwareUpdateOptions)> done);

    [[nodiscard]] QCheckBox* verifyBox() const { return _verify; }
    [[nodiscard]] QCheckBox* fastBox() const { return _fast; }
    [[nodiscard]] QPushButton* yesButton() const { return _yes; }

private:
    FirmwareOptionsDialog(QWidget* parent, const CBLocalizations& texts, PreferencesStore* prefs);

    QCheckBox* _verify = nullptr;
    QCheckBox* _fast = nullptr;
    QPushButton* _yes = nullptr;
    QPushButton* _no = nullptr;
};

}  // namespace rovanta
