// The page's floating buttons and what they open: SHARE, LOAD (a parameters file, previewed
// against the drive's values), UPDATE (a firmware file with its options and progress) and SYNC
// (a long press offers the reset).

#include <QHBoxLayout>
#include <QPointer>

#include "base/desktop_services.h"
#include "base/localizations.h"
#include "base/notifier.h"
#include "motor/motor.h"
#include "motor/parameter_meaning.h"
#include "pages/params/paras_controls.h"
#include "pages/params/paras_firmware_dialog.h"
#include "pages/params/paras_load_dialog.h"
#include "pages/params/paras_page.h"
#include "pages/params/paras_widgets.h"
#include "records/debug_logger.h"
#include "ui/size_fit.h"

namespace rovanta {

using namespace paras;

QWidget* ParasPage::buildFloatingButtons() {
    auto* box = new QWidget(this);
    box->setObjectName("floatingButtons");
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(ipx(10));
    const int side = ipx(kRoundButton);
    auto* share = new RoundActionButton(ParasGlyph::share, local("分享"), side, box);
    auto* load = new RoundActionButton(ParasGlyph::document, local("载入"), side, box);
    auto* update = new RoundActionButton(ParasGlyph::restore, local("升级"), side, box);
    auto* sync = new RoundActionButton(ParasGlyph::sync, local("同步"), side, box);
    share->setObjectName("shareButton");
    load->setObjectName("loadButton");
    update->setObjectName("updateButton");
    sync->setObjectName("syncButton");
    for (auto* b : {share, load, update, sync}) line->addWidget(b);
    connect(share, &QAbstractButton::clicked, this, [this] { _motor.shareParameters(); });
    connect(load, &QAbstractButton::clicked, this, [this] { pickParameterFile(); });
    connect(update, &QAbstractButton::clicked, this, [this] { pickFirmware(); });
    new LongPress(
        sync, _services.loop,
        [this] {
            // The preferences hold what goes to the drive, so a restart shows the same values.
            _motor.updateParametesInPrefs();
            _motor.writeEdits();
        },
        [this] { askReset(); });
    box->adjustSize();
    box->raise();
    return box;
}

void ParasPage::pickFirmware() {
    // The Motor and the services outlive the page: a file picked after the panel closed still
    // starts the update, and its progress shows on the window.
    Motor& motor = _motor;
    DesktopServices& desktop = _services.desktop;
    const CBLocalizations& texts = _services.texts;
    QPointer<QWidget> window = this->window();
    FirmwareOptionsDialog::ask(
        this, texts, _services.prefs.get(),
        [&motor, &desktop, &texts, window](FirmwareUpdateOptions options) {
            desktop.pickFile("Firmware File", {"hex"},
                             [&motor, &texts, window, options](std::optional<std::string> path) {
                                 // A second update is refused while one runs; it gets no panel.
                                 if (!path || motor.firmwareUpdating())
                                     return;
                                 QPointer<FirmwareProgressPanel> panel;
                                 if (window)
                                     panel = FirmwareProgressPanel::open(window, texts);
                                 motor.updateFirmware(
                                     *path,
                                     [panel](double percent) {
                                         if (panel)
                                             panel->setPercent(percent);
                                     },
                                     [panel](const std::string& step) {
                                         if (panel)
                                             panel->setStep(QString::fromStdString(step));
                                     },
                                     [panel](bool) {
                                         if (panel)
                                             panel->finish();
                                     },
                                     options);
                             });
        });
}

void ParasPage::pickParameterFile() {
    // The preview sets the file against the drive's values, which only a link brings.
    if (_motor.reportIfDisconnected())
        return;
    _services.desktop.pickFile(
        "Parameters File", {"json"}, _guard.wrap([this](std::optional<std::string> path) {
            if (!path)
                return;
            _state.readParameterFile(*path, [this, path = *path](const ParameterFileParse& file) {
                previewParameterFile(path, file);
            });
        }));
}

void ParasPage::previewParameterFile(const std::string& path, const ParameterFileParse& file) {
    const CBLocalizations& texts = _services.texts;
    Notifier& notifier = _services.notifier;
    if (!file.ok()) {
        const std::string why = parameterFileErrorText(texts, *file.error);
        notifier.warningToast(texts.toLocal("参数文件有误: ") + why);
        DebugLogger::w("Parameters file refused(" + path + "), error: " + why);
        return;
    }
    // Written whole: a value its meaning forbids refuses the file before anything is sent, as an
    // edit of that row would be refused.
    if (const auto fault = meaningFaultInSet(*file.values)) {
        const std::string why = meaningFaultText(texts, *file.values, *fault);
        notifier.warningToast(texts.toLocal("参数文件有误: ") + why);
        DebugLogger::w("Parameters file refused(" + path + "), error: " + why);
        return;
    }
    // Against what the drive holds, not against the operator's edits.
    const auto differences = diffParameters(_motor.driveParameters(), *file.values);
    if (differences.empty()) {
        notifier.infoToast(texts.toLocal("参数文件与当前参数相同"));
        return;
    }
    ParameterLoadDialog::ask(this, texts, QString::fromStdString(ParasPageState::fileNameOf(path)),
                             differences, _guard.wrap([this, values = *file.values](bool yes) {
                                 if (!yes)
                                     return;
                                 // Stored before it is sent, as SYNC does, so a restart shows the
                                 // values sent. The Motor and the services outlive the page: the
                                 // outcome is shown after the panel closed too.
                                 for (const auto& [id, value] : values)
                                     _motor.editParameter(id, value);
                                 _motor.updateParametesInPrefs();
                                 Notifier& toasts = _services.notifier;
                                 const CBLocalizations& language = _services.texts;
                                 _motor.loadParameters(
                                     values,
                                     [&toasts, &language](const ParameterLoadOutcome& outcome) {
                                         showParameterLoadOutcome(toasts, language, outcome);
                                     });
                                 refresh();
                             }));
}

void ParasPage::askReset() {
    ConfirmDialog::ask(this, local("重置参数？"), QString(), local("确定"), local("取消"), true,
                       _guard.wrap([this](bool yes) {
                           if (yes)
                               _motor.resetParameters();
                       }));
}

}  // namespace rovanta
