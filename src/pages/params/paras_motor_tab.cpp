// The "电机参数" tab: the basics with the phase order and the encoder calibrations, the zero
// point, and the interfaces with the serial port.

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "motor/motor.h"
#include "pages/params/paras_controls.h"
#include "pages/params/paras_page.h"
#include "pages/params/paras_row_mark.h"
#include "pages/params/paras_widgets.h"
#include "ui/num_change_widget.h"

namespace rovanta {

using namespace paras;

namespace {

// Finds a row of the tab's table by parameter id. An unknown id gives the first row instead of an
// error, so each id used below must be in motorTabRows().
const TextRow& motorRow(int id) {
    const auto rows = motorTabRows();
    for (const TextRow& r : rows)
        if (r.id == id)
            return r;
    return rows.front();
}

}  // namespace

// The cards stand in the order they are added. The content is made without a parent, and the
// page's constructor passes it on to scrolling(). The widgets made here must exist before
// refreshMotorTab() first runs, as it uses them unchecked.
QWidget* ParasPage::buildMotorTab() {
    auto* content = new QWidget;
    QVBoxLayout* column = tabColumn(content);
    column->addWidget(buildBasicsCard(content));
    column->addWidget(buildZeroCard(content));
    column->addWidget(buildInterfacesCard(content));
    endTab(column);
    return content;
}

QWidget* ParasPage::buildBasicsCard(QWidget* content) {
    Card basics = card(assetPicture("assets/ic_jibencanshu@hdpi.png", devicePixelRatioF()),
                       local("基本参数"), content);
    addCountRows(basics.rows, basics.frame);
    addTextRow(basics.rows, basics.frame, motorRow(6));
    {
        QHBoxLayout* line = row(basics.rows, local("电压范围"), basics.frame);
        // The left end of the range is parameter 23 and the right end 22, so the ids run against
        // the order on screen. Equal stretch gives both inputs the same share of the line.
        line->addWidget(textInput(motorRow(23)), 1);
        line->addWidget(textLabel(QStringLiteral(" ~ "), basics.frame));
        line->addWidget(textInput(motorRow(22)), 1);
        addUnit(line, QStringLiteral("V"), basics.frame);
    }
    for (int id : {1, 2, 32, 128, 129, 131, 132})
        addTextRow(basics.rows, basics.frame, motorRow(id));
    addCalibrationRows(basics.rows, basics.frame);
    return basics.frame;
}

// The pole pairs and the gear ratio, each a +/- entry.
void ParasPage::addCountRows(QVBoxLayout* rows, QWidget* frame) {
    // The same id must stand in three places for a count: the write here, the mark, and the read
    // in refreshMotorTab(). That is 0 for the pole pairs and 17 for the gear ratio.
    QHBoxLayout* line = row(rows, local("极对数"), frame);
    _polePairs = new NumChangeWidget(
        0, [this](int v) { writeParameter(0, v); }, frame);
    _polePairs->setObjectName("polePairs");
    line->addWidget(_polePairs);
    line->addStretch(1);
    line->addWidget(markFor(0));
    line = row(rows, local("减速比"), frame);
    _gearRatio = new NumChangeWidget(
        0, [this](int v) { writeParameter(17, v); }, frame);
    _gearRatio->setObjectName("gearRatio");
    line->addWidget(_gearRatio);
    line->addStretch(1);
    line->addWidget(markFor(17));
    for (NumChangeWidget* w : {_polePairs, _gearRatio}) w->input()->installEventFilter(this);
}

// The phase order with its identification, and the two encoders' calibrations.
void ParasPage::addCalibrationRows(QVBoxLayout* rows, QWidget* frame) {
    QHBoxLayout* line = row(rows, local("相线序"), frame);
    // The handler gets the chosen entry's value, not its index, and writes that to parameter 37;
    // refreshMotorTab() goes the other way with choiceIndex() over the same choices.
    _phaseOrder = dropdown("phaseOrder", phaseOrderChoices(), zh("相线序"),
                           [this](std::int64_t v) { writeParameter(37, v); });
    line->addWidget(_phaseOrder, 1);
    auto* identify = new QHBoxLayout;
    identify->addStretch(1);
    QPushButton* autoIdentify = actionButton(local("自动识别"), frame, "autoIdentify");
    identify->addWidget(autoIdentify);
    rows->addLayout(identify);
    connect(autoIdentify, &QPushButton::clicked, this, [this] {
        // What runCalibration() returns is kept in _calibrations, to which the first encoder's
        // button adds as well, so starting one run does not replace the entry of another.
        _calibrations.push_back(_motor.runCalibration(Motor::Calibration::phaseOrder));
    });

    line = row(rows, local("第一编码器"), frame);
    // Left empty: refreshMotorTab() writes the status from the drive's value, here and for the
    // second encoder.
    _firstEncoder = textLabel(QString(), frame, "firstEncoderStatus");
    line->addWidget(_firstEncoder, 1);
    QPushButton* calibrate = actionButton(local("校准"), frame, "calibrate");
    line->addWidget(calibrate);
    connect(calibrate, &QPushButton::clicked, this, [this] {
        _calibrations.push_back(_motor.runCalibration(Motor::Calibration::firstEncoder));
    });

    line = row(rows, local("第二编码器"), frame);
    _secondEncoder = textLabel(QString(), frame, "secondEncoderStatus");
    line->addWidget(_secondEncoder, 1);
    QPushButton* secondReset = actionButton(local("重置"), frame, "secondEncoderReset");
    line->addWidget(secondReset);
    // The status shows the drive's value once the parameters are read again; the link sends
    // the read when the reset is answered.
    connect(secondReset, &QPushButton::clicked, this, [this] {
        // The reset goes first, as a read asked for before it could still bring the old status.
        _motor.resetSecondEncCalibration();
        _motor.retrieveParameters();
    });
}

QWidget* ParasPage::buildZeroCard(QWidget* content) {
    Card zero = card(assetPicture("assets/ic_bianmaqi@hdpi.png", devicePixelRatioF()),
                     local("零点"), content);
    QHBoxLayout* line = row(zero.rows, local("当前零点"), zero.frame);
    _zero = textLabel(QString(), zero.frame, "zeroValue");
    line->addWidget(_zero, 1);
    line = row(zero.rows, local("当前位置"), zero.frame);
    _position = textLabel(QString(), zero.frame, "positionValue");
    line->addWidget(_position, 1);
    QPushButton* setZero = actionButton(local("设零"), zero.frame, "setZero");
    line->addWidget(setZero);
    connect(setZero, &QPushButton::clicked, this, [this] {
        // The zero label isn't set here; it changes once refreshMotorTab() runs with a new value
        // from the drive.
        _motor.setZero();
        _motor.writeEdits();
    });
    return zero.frame;
}

QWidget* ParasPage::buildInterfacesCard(QWidget* content) {
    Card interfaces = card(assetPicture("assets/ic_tongxincanshu@hdpi.png", devicePixelRatioF()),
                           local("通信参数"), content);
    QHBoxLayout* line = row(interfaces.rows, local("串口"), interfaces.frame);
    // The ports are refreshed apart from the rest of this tab: refresh() lists them only when told
    // to.
    line->addWidget(buildSerialPortBox(interfaces.frame), 1);

    line = row(interfaces.rows, QStringLiteral("CAN/RS485"), interfaces.frame);
    _bus =
        dropdown("bus", busChoices(), raw(""), [this](std::int64_t v) { writeParameter(29, v); });
    line->addWidget(_bus, 1);
    for (int id : {24, 18, 19}) addTextRow(interfaces.rows, interfaces.frame, motorRow(id));
    line = row(interfaces.rows, local("CAN协议"), interfaces.frame);
    _canProtocol = dropdown("canProtocol", canProtocolChoices(), zh("CAN协议"),
                            [this](std::int64_t v) { writeParameter(28, v); });
    line->addWidget(_canProtocol, 1);
    return interfaces.frame;
}

// Runs inside each refresh(), including the frequent ones of the status poll. Entries and
// dropdowns are shown from editedInteger(), so a change not yet written stays visible.
void ParasPage::refreshMotorTab() {
    // Skipping a focused input keeps the poll from replacing a number while it is typed.
    if (!_polePairs->input()->hasFocus())
        _polePairs->setValue(static_cast<int>(editedInteger(0)));
    if (!_gearRatio->input()->hasFocus())
        _gearRatio->setValue(static_cast<int>(editedInteger(17)));
    // choiceIndex() looks in the same list that filled the dropdown, so value and position agree.
    setComboIndex(_phaseOrder, choiceIndex(phaseOrderChoices(), editedInteger(37)));
    setComboIndex(_bus, choiceIndex(busChoices(), editedInteger(29)));
    setComboIndex(_canProtocol, choiceIndex(canProtocolChoices(), editedInteger(28)));

    // What the drive holds, never an edit: the calibrations and the zero are the drive's.
    setLabelText(
        _firstEncoder,
        local(firstEncoderCalibrated(driveInteger(kFirstEncoderId)) ? "已校准" : "未校准"));
    setLabelText(
        _secondEncoder,
        local(secondEncoderCalibrated(driveInteger(kSecondEncoderId)) ? "已校准" : "未校准"));
    setLabelText(_zero, QString::fromStdString(zeroPositionText(driveInteger(kZeroPositionId))));
    // Comes straight from the Motor rather than from a parameter, with two decimals; the status
    // poll's refresh keeps it moving.
    setLabelText(_position, QString::fromStdString(fixedText(_motor.outputPosition(), 2)));
}

}  // namespace rovanta
