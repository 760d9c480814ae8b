#pragma once

#include <QDialog>
#include <QFrame>

#include <functional>

#include "link/motor_control_protocol.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace rovanta {

class CBLocalizations;
class PreferencesStore;

// How a firmware update runs, asked before the file is picked: "verify" reads the written image
// back before the restart (on unless the operator turned it off), "fast" goes on as soon as the
// bootloader answers instead of after the fixed waits (off unless turned on). Both are
// remembered in the preferences. Shown without blocking the loop; `done` hears the options only
// for "确定". The dialog deletes itself when it closes. It has its own title and colours, light
// text on the page's dark card, whatever the page it opens from says about its own labels. GUI
// thread.
class FirmwareOptionsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kVerifyKey = "firmwareVerify";
    static constexpr const char* kFastKey = "firmwareFast";

    static FirmwareOptionsDialog* ask(QWidget* parent, const CBLocalizations& texts,
                                      PreferencesStore* prefs,
                                      std::function<void(FirmwareUpdateOptions)> done);

    [[nodiscard]] QLabel* titleLabel() const { return _title; }
    [[nodiscard]] QCheckBox* verifyBox() const { return _verify; }
    [[nodiscard]] QCheckBox* fastBox() const { return _fast; }
    [[nodiscard]] QPushButton* yesButton() const { return _yes; }

private:
    FirmwareOptionsDialog(QWidget* parent, const CBLocalizations& texts, PreferencesStore* prefs);

    QLabel* _title = nullptr;
    QCheckBox* _verify = nullptr;
    QCheckBox* _fast = nullptr;
    QPushButton* _yes = nullptr;
    QPushButton* _no = nullptr;
};

// One firmware update's progress, over the middle of the window: the title, the step the updater
// is on and a bar with the share done, all updated in place, so the steps never pile up as
// toasts. It lives on the window, not on the page that started the update, so it stays while the
// parameters panel closes; finish() takes it away. It takes the presses on its own box only.
// GUI thread.
class FirmwareProgressPanel : public QFrame {
    Q_OBJECT
public:
    // Shown at once over `window`'s other children, centred, and kept centred as it resizes.
    static FirmwareProgressPanel* open(QWidget* window, const CBLocalizations& texts);

    // The updater's present step ("Erasing pages (1 in total)...").
    void setStep(const QString& text);
    // 0 to 100.
    void setPercent(double percent);
    // The update ended: the panel goes (deleted later).
    void finish();

    [[nodiscard]] QLabel* stepLabel() const { return _step; }
    [[nodiscard]] QProgressBar* bar() const { return _bar; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FirmwareProgressPanel(QWidget* window, const CBLocalizations& texts);
    void place();

    QLabel* _step = nullptr;
    QProgressBar* _bar = nullptr;
};

}  // namespace rovanta
