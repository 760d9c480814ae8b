#include "pages/params/paras_firmware_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <utility>

#include "base/localizations.h"
#include "base/preferences_store.h"

namespace rovanta {

namespace {

QString local(const CBLocalizations& texts, const char* text) {
    return QString::fromStdString(texts.toLocal(text));
}

}  // namespace

FirmwareOptionsDialog::FirmwareOptionsDialog(QWidget* parent, const CBLocalizations& texts,
                                             PreferencesStore* prefs)
    : QDialog(parent) {
    setObjectName("firmwareOptionsDialog");
    setWindowTitle(local(texts, "固件升级"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    _verify = new QCheckBox(local(texts, "写入后读回校验"), this);
    _fast = new QCheckBox(local(texts, "快速升级(不等待固定延时)"), this);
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
    dialog->open();
    return dialog;
}

}  // namespace rovanta
