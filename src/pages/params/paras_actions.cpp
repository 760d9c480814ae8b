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
#include "pages/params/paras_trust.h"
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
    connect(share, &QAbstractButton::clicked, this, [this] {
        _motor.shareParameters();
        _trust->exported(_motor.editedParameters());
    });
    // A long press on LOAD opens the history of parameter sets.
    load->setToolTip(local("长按: 参数历史"));
    new LongPress(
        load, _services.loop, [this] { pickParameterFile(); }, [this] { _trust->openHistory(); });
    connect(update, &QAbstractButton::clicked, this, [this] { pickFirmware(); });
    new LongPress(
        sync, _services.loop,
        [this] {
            // The preferences hold what goes to the drive, so a restart shows the same values.
            _motor.updateParametesInPrefs();
            // Written, read back and confirmed value by value, with one toast at the end.
            _trust->sync(_motor.editedParameters());
        },
        [this] { askReset(); });
    box->adjustSize();
    box->raise();
    return box;
}

void ParasPage::pickFirmware() {
    // The Motor and the services outlive the page: a file picked after the panel closed still
    // starts the update, and its progress shows on the window, as does the offer to restore the
    // parameters.
    Motor& motor = _motor;
    DesktopServices& desktop = _services.desktop;
    const CBLocalizations& texts = _services.texts;
    QPointer<QWidget> window = this->window();
    QPointer<ParameterTrust> trust = _trust;
    FirmwareOptionsDialog::ask(
        this, texts, _services.prefs.get(),
        [&motor, &desktop, &texts, window, trust](FirmwareUpdateOptions options) {
            desktop.pickFile(
                "Firmware File", {"hex"},
                [&motor, &texts, window, trust, options](std::optional<std::string> path) {
                    // A second update is refused while one runs; it gets no panel.
                    if (!path || motor.firmwareUpdating())
                        return;
                    auto update = [&motor, &texts, window, options, file = *path] {
                        if (motor.firmwareUpdating())
                            return;
                        QPointer<FirmwareProgressPanel> panel;
                        if (window)
                            panel = FirmwareProgressPanel::open(window, texts);
                        motor.updateFirmware(
                            file,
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
                    };
                    // The drive's parameters are backed up first: new firmware may start from its
                    // defaults.
                    if (trust)
                        trust->beforeUpdate(update);
                    else
                        update();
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
    ParameterLoadDialog::ask(
        this, texts, QString::fromStdString(ParasPageState::fileNameOf(path)), differences,
        _guard.wrap([this, values = *file.values](bool yes) {
            if (!yes)
                return;
            // Stored before it is sent, as SYNC does, so a restart shows the
            // values sent. The Motor and the services outlive the page: the
            // outcome is shown after the panel closed too.
            for (const auto& [id, value] : values) _motor.editParameter(id, value);
            _motor.updateParametesInPrefs();
            Notifier& toasts = _services.notifier;
            const CBLocalizations& language = _services.texts;
            Motor& motor = _motor;
            QPointer<ParameterTrust> trust = _trust;
            const ParameterMap written = motor.editedParameters();
            _trust->loading(written);
            motor.loadParameters(values, [&toasts, &language, &motor, trust,
                                          written](const ParameterLoadOutcome& o) {
                showParameterLoadOutcome(toasts, language, o);
                using Result = ParameterLoadOutcome::Result;
                const bool readBack =
                    o.result == Result::loaded || o.result == Result::readBackDiffers;
                if (trust)
                    trust->loaded(written,
                                  readBack ? std::optional<ParameterMap>(motor.driveParameters())
                                           : std::nullopt);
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
