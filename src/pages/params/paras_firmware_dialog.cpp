/*
 * Provides the two widgets around a firmware update: a dialog that collects its options and a
 * panel that shows its progress. ask() fills the dialog from the preferences, opens it without
 * waiting and, once accepted, stores the options before it hands them to the callback. open() lays
 * the panel over a window; the caller then feeds it steps and percentages and ends with finish(),
 * after which the pointer must not be used. Both widgets take their look from one style sheet,
 * keyed by object name.
 */
#include "pages/params/paras_firmware_dialog.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "base/localizations.h"
#include "base/preferences_store.h"
#include "ui/size_fit.h"
#include "ui/theme.h"

namespace rovanta {

namespace {

QString local(const CBLocalizations& texts, const char* text) {
    return QString::fromStdString(texts.toLocal(text));
}

// The look of the firmware update's dialog and panel: the page's dark card, white text and the
// theme's primary colour for the buttons and the bar. The rules name the widgets' own classes, so
// they win over the parameters page's rules for its labels and check boxes.
QString firmwareStyle(const char* name) {
    const QString primary = createMaterialColor().primary.name();
    // %1 is the widget's object name and must equal the one given to setObjectName(), or none of
    // the rules apply. %2 is the primary colour as it is when the widget is built.
    return QString(R"(
#%1 { background: #2B2D38; border: 1px solid #3A3D4B; border-radius: 8px; }
#%1 QLabel { color: #FFFFFF; background: transparent; }
#%1 QLabel#dialogText { color: #E0E0E0; }
#%1 QCheckBox { color: #FFFFFF; spacing: 8px; }
#%1 QPushButton {
    color: %2; background: transparent; border: none; font-weight: bold; padding: 6px 12px;
}
#%1 QPushButton:pressed { color: #FFFFFF; }
#%1 QProgressBar {
    background: #16191E; color: #FFFFFF; border: none; border-radius: 4px; text-align: center;
}
#%1 QProgressBar::chunk { background: %2; border-radius: 4px; }
)")
        .arg(QString::fromUtf8(name), primary);
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName("dialogTitle");
    QFont f = title->font();
    f.setPixelSize(ipx(18));
    f.setBold(true);
    title->setFont(f);
    return title;
}

}  // namespace

FirmwareOptionsDialog::FirmwareOptionsDialog(QWidget* parent, const CBLocalizations& texts,
                                             PreferencesStore* prefs)
    : QDialog(parent) {
    setObjectName("firmwareOptionsDialog");
    setWindowTitle(local(texts, "固件升级"));
    // Deletion on close needs a dialog on the heap; the constructor is private, so ask() is the
    // way to make one.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(firmwareStyle("firmwareOptionsDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ipx(24), ipx(20), ipx(24), ipx(12));
    column->setSpacing(ipx(12));
    // The window's own title bar may not show (a window manager's choice): the dialog says itself
    // what it is about.
    _title = heading(local(texts, "固件升级"), this);
    column->addWidget(_title);
    _verify = new QCheckBox(local(texts, "写入后读回校验"), this);
    _fast = new QCheckBox(local(texts, "快速升级(不等待固定延时)"), this);
    // The fallback covers both a missing store and a key not yet written: verify starts on, fast
    // starts off.
    _verify->setChecked(prefs ? prefs->getBool(kVerifyKey).value_or(true) : true);
    _fast->setChecked(prefs ? prefs->getBool(kFastKey).value_or(false) : false);
    column->addWidget(_verify);
    column->addWidget(_fast);
    auto* buttons = new QHBoxLayout();
    _no = new QPushButton(local(texts, "取消"), this);
    _yes = new QPushButton(local(texts, "确定"), this);
    _yes->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(_no);
    buttons->addWidget(_yes);
    column->addLayout(buttons);
    connect(_yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(_no, &QPushButton::clicked, this, &QDialog::reject);
}

FirmwareOptionsDialog* FirmwareOptionsDialog::ask(QWidget* parent, const CBLocalizations& texts,
                                                  PreferencesStore* prefs,
                                                  std::function<void(FirmwareUpdateOptions)> done) {
    auto* dialog = new FirmwareOptionsDialog(parent, texts, prefs);
    // Only acceptance is connected: cancelling or Escape stores nothing and leaves `done`
    // uncalled. `prefs` is kept as a plain pointer and has to outlive the dialog.
    connect(dialog, &QDialog::accepted, dialog, [dialog, prefs, done = std::move(done)] {
        const FirmwareUpdateOptions options{.verify = dialog->_verify->isChecked(),
                                            .fast = dialog->_fast->isChecked()};
        if (prefs) {
            prefs->setBool(kVerifyKey, options.verify);
            prefs->setBool(kFastKey, options.fast);
        }
        if (done)
            done(options);
    });
    // Returns at once. The returned pointer is good only until the dialog closes.
    dialog->open();
    return dialog;
}

FirmwareProgressPanel::FirmwareProgressPanel(QWidget* window, const CBLocalizations& texts)
    : QFrame(window) {
    setObjectName("firmwareProgress");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(firmwareStyle("firmwareProgress"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ipx(20), ipx(16), ipx(20), ipx(18));
    column->setSpacing(ipx(10));
    column->addWidget(heading(local(texts, "固件升级"), this));
    _step = new QLabel(this);
    _step->setObjectName("dialogText");
    _step->setWordWrap(true);
    column->addWidget(_step);
    _bar = new QProgressBar(this);
    _bar->setRange(0, 100);
    _bar->setValue(0);
    _bar->setFixedHeight(ipx(18));
    column->addWidget(_bar);
    // The panel is no part of the window's layout, so it has to watch the window's resizes to stay
    // centred.
    window->installEventFilter(this);
}

FirmwareProgressPanel* FirmwareProgressPanel::open(QWidget* window, const CBLocalizations& texts) {
    auto* panel = new FirmwareProgressPanel(window, texts);
    // Placed before it is shown, so it does not appear first at a default position; raise() then
    // puts it above its siblings.
    panel->place();
    panel->show();
    panel->raise();
    return panel;
}

void FirmwareProgressPanel::setStep(const QString& text) {
    // A repeated step costs no new layout. A new text may wrap to another number of lines, so the
    // panel is measured and centred again.
    if (_step->text() == text)
        return;
    _step->setText(text);
    place();
}

void FirmwareProgressPanel::setPercent(double percent) {
    // NaN and the infinities leave the bar where it was, as they have no meaningful whole number.
    // Otherwise 41.6 shows as 42, -3 as 0 and 130 as 100.
    if (!std::isfinite(percent))
        return;
    _bar->setValue(static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0))));
}

void FirmwareProgressPanel::finish() {
    // Hidden at once but deleted from the event loop, so a handler still running on the panel can
    // finish.
    hide();
    deleteLater();
}

void FirmwareProgressPanel::place() {
    QWidget* window = parentWidget();
    if (!window)
        return;
    // As wide as a phone-sized window allows, never wider than 360 px; as high as its text needs.
    const int width = std::min(window->width() - 2 * ipx(16), ipx(360));
    // The wrapped step label makes the height depend on the width. heightForWidth() is -1 when a
    // layout has no such dependence, and the size hint then serves.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    // With ipx() at 1:1, a window 400 wide gives a panel of 360 at x = 20, and one 320 wide gives
    // 288 at x = 16.
    setGeometry((window->width() - width) / 2, (window->height() - height) / 2, width, height);
}

bool FirmwareProgressPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The event is only observed: the window still handles its own resize.
    return QFrame::eventFilter(watched, event);
}

}  // namespace rovanta
