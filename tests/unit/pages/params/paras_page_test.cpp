#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "pages/params/paras_controls.h"
#include "pages/params/paras_firmware_dialog.h"
#include "paras_fixture.h"
#include "ui/num_change_widget.h"

namespace rovanta::testing {
namespace {

using Kind = RecordingNotifier::Kind;

const TextRow& motorRow(int id) {
    for (const TextRow& r : motorTabRows())
        if (r.id == id)
            return r;
    return motorTabRows().front();
}
const TextRow& driveRow(int id) {
    for (const TextRow& r : driveTabRows())
        if (r.id == id)
            return r;
    return driveTabRows().front();
}

ConfirmDialog* openDialog(QWidget* page) {
    for (auto* d : page->findChildren<ConfirmDialog*>())
        if (d->isVisible())
            return d;
    return nullptr;
}

// A press held on a button for `held` of the loop's time, then released over it.
void pressFor(VirtualEventLoop& loop, QAbstractButton* button, Micros held) {
    QTest::mousePress(button, Qt::LeftButton);
    loop.advanceBy(held);
    QTest::mouseRelease(button, Qt::LeftButton);
}

using ParasPageTest = ParasPageFixture;

TEST_F(ParasPageTest, ShowsEveryStoredValueAndTheDriveInTheTitleOnlyWhileConnected) {
    ParasPage& p = openAt(1);
    EXPECT_EQ(tabBar()->currentIndex(), 1);
    EXPECT_EQ(titleLabel()->text(), "CONFIGURATIONS");
    EXPECT_FALSE(deviceLabel()->isVisibleTo(&p));
    for (auto rows : {motorTabRows(), driveTabRows()})
        for (const TextRow& r : rows)
            EXPECT_EQ(input(r)->text().toStdString(),
                      displayText(r, motor->editedParameters(), store.get()))
                << r.id;
    EXPECT_EQ(input(motorRow(128))->text(), "0.100");
    EXPECT_EQ(input(motorRow(129))->placeholderText(), "<1H");
    EXPECT_EQ(input(motorRow(23))->placeholderText(), "Min Voltage");
    EXPECT_EQ(polePairs()->value(), 21);
    EXPECT_EQ(gearRatio()->value(), 6);
    EXPECT_EQ(trajectoryBox()->currentText(), "S-Curve-3");
    EXPECT_EQ(firstEncoderLabel()->text(), "Calibrated");
    EXPECT_EQ(secondEncoderLabel()->text(), "NOT Calibrated");
    EXPECT_EQ(zeroLabel()->text(), "0.00");

    // Once the link is up the title names the drive; values read from it are shown at once.
    drive.config().setInteger(20, 16384);
    connect();
    motor->retrieveParameters();
    loop.advanceBy(200 * kMillis);
    EXPECT_TRUE(deviceLabel()->isVisibleTo(&p));
    EXPECT_EQ(deviceLabel()->text(), "(Velmora 1.0)");
    EXPECT_EQ(zeroLabel()->text(), "1.57");
}

// A refresh (the home page redraws on every status poll) must not rewrite a number while it is
// being typed: "0.15" would become "0.000" at "0." and the next key would give 0.0001.
TEST_F(ParasPageTest, FocusedInputKeepsItsTypingThroughRefreshesAndShowsTheStoredValueAfter) {
    open();
    showActive();
    QLineEdit* rs = input(motorRow(128));
    rs->setFocus(Qt::OtherFocusReason);
    rs->selectAll();
    for (QChar key : QString("0.15")) {
        QTest::keyClick(rs, key.toLatin1());
        motor->events.runtimeStatus.notify();
        motor->events.parametersRetrieved.notify();
    }
    EXPECT_EQ(rs->text(), "0.15");
    EXPECT_DOUBLE_EQ(motor->editedParameters().real(128, 0), 0.15);
    // Editing ends when the focus moves on: the stored value in the row's form.
    input(motorRow(129))->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(rs->text(), "0.150");
    // The numeric entry is spared the same way.
    QLineEdit* poles = polePairs()->input();
    typeInto(poles, "14");
    motor->editParameter(0, std::int64_t{14});
    motor->events.runtimeStatus.notify();
    EXPECT_EQ(poles->text(), "14");
    EXPECT_EQ(parameter(0), 14);
}

// The drive receives 32 bits: 4294967297 would arrive as 1. Neither that nor the number typed
// before its last key ("429496729") may reach the drive.
TEST_F(ParasPageTest, NumbersTheDriveCannotHoldAreRefusedWithTheRowsHintAndNeverSent) {
    struct Case {
        const TextRow* row;
        const char* typed;
        const char* hint;
    };
    const Case cases[] = {
        {&motorRow(6), "4294967297", "12~60V"},
        {&driveRow(8), "-2147483649", "KP"},
        {&motorRow(129), "1e39", "<1H"},
    };
    connect();
    open();
    showActive();
    const ParameterMap before = motor->editedParameters();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        notifier.clear();
        typeInto(input(*c.row), c.typed);
        EXPECT_EQ(motor->editedParameters().entries(), before.entries());
        EXPECT_TRUE(notifier.warnings().empty());  // said once, when editing ends
        QTest::keyClick(input(*c.row), Qt::Key_Return);
        EXPECT_EQ(notifier.warnings(), std::vector<std::string>{c.hint});
        EXPECT_EQ(input(*c.row)->text().toStdString(),
                  displayText(*c.row, motor->editedParameters(), store.get()));
    }
    QTest::mouseClick(syncButton(), Qt::LeftButton);
    loop.advanceBy(300 * kMillis);
    EXPECT_EQ(drive.config().integer(6), 24);
    EXPECT_EQ(drive.config().integer(8), 3393);
    EXPECT_FLOAT_EQ(drive.config().real(129), 0.000241f);
}

// Values a parameter cannot mean are refused with the reason when editing ends, on the text rows
// and on the pole-pair control alike, and the drive never receives them.
TEST_F(ParasPageTest, ValuesTheMeaningForbidsAreRefusedWithTheReasonAndNeverSent) {
    struct Case {
        const TextRow* row;
        const char* typed;
        const char* reason;
    };
    const Case cases[] = {
        {&motorRow(128), "-5", "RS must be above zero (a resistance), not -5.0"},
        {&motorRow(6), "100",
         "NominalBusVoltage must lie within the drive's voltage limits (UdVoltageThresholdV 12 V "
         "to OvVoltageThresholdV 60 V), not 100"},
        {&motorRow(22), "20",
         "NominalBusVoltage must lie within the drive's voltage limits (UdVoltageThresholdV 12 V "
         "to OvVoltageThresholdV 20 V), not 24"},
    };
    connect();
    open();
    showActive();
    const ParameterMap before = motor->editedParameters();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        notifier.clear();
        typeInto(input(*c.row), c.typed);
        EXPECT_EQ(motor->editedParameters().entries(), before.entries());
        QTest::keyClick(input(*c.row), Qt::Key_Return);
        EXPECT_EQ(notifier.warnings(), std::vector<std::string>{c.reason});
    }
    // The pole pairs count: none is no motor.
    notifier.clear();
    NumChangeWidget* polePairs = page->findChildren<NumChangeWidget*>().front();
    typeInto(polePairs->input(), "0");
    EXPECT_EQ(
        notifier.warnings(),
        std::vector<std::string>{"PolePairNum must be above zero (a count of pole pairs), not 0"});
    EXPECT_EQ(parameter(0), 21);
    QTest::mouseClick(syncButton(), Qt::LeftButton);
    loop.advanceBy(300 * kMillis);
    EXPECT_EQ(drive.config().integer(0), 21);
    EXPECT_EQ(drive.config().integer(6), 24);
    EXPECT_EQ(drive.config().integer(22), 60);
    EXPECT_FLOAT_EQ(drive.config().real(128), 0.1f);
}

TEST_F(ParasPageTest, SyncStoresTheSetWritesItToTheDriveAndReadsItBack) {
    connect();
    openAt(1);
    showActive();
    typeInto(input(driveRow(8)), "2048");
    DebugLogger::clear();
    notifier.notices.clear();
    QTest::mouseClick(syncButton(), Qt::LeftButton);
    EXPECT_EQ(store->getString("PidTorqueKpDefault"), "2048");
    EXPECT_EQ(store->getString("PidFluxKpDefault"), "2048");
    loop.advanceBy(800 * kMillis);
    EXPECT_EQ(drive.config().integer(8), 2048);
    EXPECT_EQ(drive.config().integer(10), 2048);
    // One toast: every value written and read back equal.
    EXPECT_EQ(notifier.texts(Kind::success),
              std::vector<std::string>{"44 parameters written and confirmed"});
    // Stored first, then written, read back at once to confirm it, and read again by the next
    // status tick, which re-synchronises as after every write.
    std::vector<std::string> order;
    for (const auto& r : DebugLogger::logMsgs())
        if (r.msg == "updateParametesInPrefs()" || r.msg == "updateParameters()" ||
            r.msg == "retrieveParameters()")
            order.push_back(r.msg);
    EXPECT_EQ(order, (std::vector<std::string>{"updateParametesInPrefs()", "updateParameters()",
                                               "retrieveParameters()", "retrieveParameters()"}));
    EXPECT_EQ(input(driveRow(8))->text(), "2048");
}

TEST_F(ParasPageTest, LongPressOnSyncAsksBeforeResettingTheDrivesParameters) {
    connect();
    open();
    drive.config().setInteger(6, 48);
    DebugLogger::clear();
    pressFor(loop, syncButton(), 600 * kMillis);
    EXPECT_TRUE(logged("updateParameters()").empty());
    ConfirmDialog* dialog = openDialog(page.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Reset Parameters?");
    EXPECT_EQ(dialog->noButton()->text(), "CANCEL");
    QTest::mouseClick(dialog->noButton(), Qt::LeftButton);
    loop.advanceBy(300 * kMillis);
    EXPECT_TRUE(logged("resetParameters()").empty());
    EXPECT_EQ(drive.config().integer(6), 48);

    pressFor(loop, syncButton(), 600 * kMillis);
    dialog = openDialog(page.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->yesButton()->text(), "OK");
    QTest::mouseClick(dialog->yesButton(), Qt::LeftButton);
    loop.advanceBy(300 * kMillis);
    EXPECT_EQ(logged("resetParameters()").size(), 1u);
    EXPECT_EQ(drive.config().integer(6), 24);
    EXPECT_EQ(notifier.texts(Kind::success).back(), "Parameter reset successfully");

    // A short press is a plain SYNC, without a question.
    pressFor(loop, syncButton(), 100 * kMillis);
    EXPECT_EQ(openDialog(page.get()), nullptr);
    EXPECT_EQ(logged("updateParameters()").size(), 1u);
}

// The motor is stopped, the calibration reset 500 ms later and the motor started 200 ms after
// that; no step waits for an answer. Closing the page cancels the steps still to come.
TEST_F(ParasPageTest, CalibrationsStopResetAndStartAgainAtTheirDelays) {
    struct Case {
        const char* name;
        QPushButton* (ParasPageFixture::*button)() const;
        const char* resetLine;
    };
    const Case cases[] = {
        {"phase order", &ParasPageFixture::autoIdentifyButton, "phase order identified"},
        {"first encoder", &ParasPageFixture::calibrateButton, "encoders calibrated"},
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        const std::size_t from = driveLog.size();
        const Micros t0 = loop.now();
        QTest::mouseClick((this->*c.button)(), Qt::LeftButton);
        loop.advanceBy(1000 * kMillis);
        std::vector<std::pair<Micros, std::string>> steps;
        for (const auto& [t, line] : driveLines(from))
            if (line.rfind("stop motor", 0) == 0 || line == c.resetLine ||
                line.rfind("start motor", 0) == 0)
                steps.push_back({t - t0, line.substr(0, 11)});
        ASSERT_EQ(steps.size(), 3u);
        EXPECT_EQ(steps[0].second, "stop motor:");
        EXPECT_EQ(steps[1].second, std::string(c.resetLine).substr(0, 11));
        EXPECT_EQ(steps[2].second, "start motor");
        EXPECT_NEAR(steps[1].first - steps[0].first, 500 * kMillis, 5 * kMillis);
        EXPECT_NEAR(steps[2].first - steps[1].first, 200 * kMillis, 5 * kMillis);
        motor->stopMotor();
        loop.advanceBy(100 * kMillis);

        // The panel closes between the stop and the reset: nothing more is sent.
        QTest::mouseClick((this->*c.button)(), Qt::LeftButton);
        loop.advanceBy(300 * kMillis);
        page.reset();
        const std::size_t after = driveLog.size();
        loop.advanceBy(1000 * kMillis);
        for (const auto& [t, line] : driveLines(after)) EXPECT_NE(line, c.resetLine);
    }
}

TEST_F(ParasPageTest, SecondEncoderResetReadsBackAndZeroIsWrittenAtOnce) {
    connect();
    open();
    QTest::mouseClick(calibrateButton(), Qt::LeftButton);
    loop.advanceBy(1500 * kMillis);
    motor->retrieveParameters();
    loop.advanceBy(200 * kMillis);
    EXPECT_EQ(secondEncoderLabel()->text(), "Calibrated");

    DebugLogger::clear();
    QTest::mouseClick(secondEncoderResetButton(), Qt::LeftButton);
    loop.advanceBy(300 * kMillis);
    EXPECT_EQ(logged("resetSecondEncCalibration()").size(), 1u);
    EXPECT_EQ(logged("retrieveParameters()").size(), 1u);
    EXPECT_TRUE(notifier.warnings().empty());
    EXPECT_EQ(secondEncoderLabel()->text(), "NOT Calibrated");

    DebugLogger::clear();
    QTest::mouseClick(zeroButton(), Qt::LeftButton);
    EXPECT_EQ(logged("setZero()").size(), 1u);
    EXPECT_EQ(logged("updateParameters()").size(), 1u);
    // The zero and the write each hear their own answer.
    notifier.clear();
    loop.advanceBy(300 * kMillis);
    EXPECT_EQ(logged("setZero()返回值=0").size(), 1u);
    EXPECT_EQ(logged("updateParameters()=0").size(), 1u);
    EXPECT_EQ(notifier.texts(RecordingNotifier::Kind::success),
              std::vector<std::string>{"Parameter update successfully"});
    for (const auto& r : DebugLogger::logMsgs())
        EXPECT_EQ(r.msg.find("No available response handler"), std::string::npos) << r.msg;
}

// The encoders' calibrations and the zero are the drive's: an edit of them (a loaded file brings
// them) shows nowhere until the drive holds it.
TEST_F(ParasPageTest, ReadOnlyRowsShowTheDrivesValuesNotTheEdits) {
    open();
    motor->editParameter(kSecondEncoderId, std::int64_t{0});
    motor->editParameter(kFirstEncoderId, std::int64_t{0});
    motor->editParameter(kZeroPositionId, std::int64_t{16384});
    page->refresh();
    EXPECT_EQ(secondEncoderLabel()->text(), "NOT Calibrated");
    EXPECT_EQ(firstEncoderLabel()->text(), "Calibrated");
    EXPECT_EQ(zeroLabel()->text(), "0.00");
    EXPECT_EQ(motor->pendingEdits().size(), 3u);
}

TEST_F(ParasPageTest, DropdownChoicesAreWrittenAtOnceAndUnknownValuesShowTheHint) {
    struct Case {
        QComboBox* (ParasPageFixture::*box)() const;
        int id;
        int choice;
        std::int64_t stored;
    };
    const Case cases[] = {
        {&ParasPageFixture::phaseOrderBox, 37, 3, 3},
        {&ParasPageFixture::busBox, 29, 1, 1},
        {&ParasPageFixture::canProtocolBox, 28, 1, 1},
        {&ParasPageFixture::positionLoopBox, 34, 1, 1},
    };
    open();
    for (const Case& c : cases) {
        QComboBox* box = (this->*c.box)();
        choose(box, c.choice);
        EXPECT_EQ(parameter(c.id), c.stored) << c.id;
        motor->editParameter(c.id, std::int64_t{9});
        page->refresh();
        EXPECT_EQ(box->currentIndex(), -1) << c.id;
    }
    EXPECT_EQ(phaseOrderBox()->placeholderText(), "Phase Order");
    EXPECT_EQ(positionLoopBox()->placeholderText(),
              "Position Loop Over Speed Loop or Current Loop");
}

// A wheel turned over a dropdown while scrolling the page picks nothing: the value SYNC would
// write stays. Once the operator has clicked into the dropdown, the wheel chooses as usual.
TEST_F(ParasPageTest, WheelOverADropdownWithoutFocusLeavesItsValue) {
    open();
    motor->editParameter(37, std::int64_t{1});
    page->refresh();
    QComboBox* box = phaseOrderBox();
    const int shown = box->currentIndex();
    ASSERT_GE(shown, 0);
    const auto turn = [&] {
        const QPointF at(box->width() / 2.0, box->height() / 2.0);
        QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &wheel);
    };
    turn();
    EXPECT_EQ(box->currentIndex(), shown);
    EXPECT_EQ(parameter(37), 1);

    box->setFocus(Qt::OtherFocusReason);
    if (!box->hasFocus())
        GTEST_SKIP() << "the window holds no focus on this platform";
    turn();
    EXPECT_NE(box->currentIndex(), shown);
    EXPECT_NE(parameter(37), 1);
}

TEST_F(ParasPageTest, TrajectoryChoiceKeepsTheSegmentsAndTooManySegmentsAreRefused) {
    motor->editParameter(kTrajectoryId, std::int64_t{0x000305});
    openAt(1);
    showActive();
    QLineEdit* segments = input(driveRow(kTrajectoryId));
    EXPECT_EQ(trajectoryBox()->currentText(), "S-Curve-3");
    EXPECT_EQ(segments->text(), "5");
    choose(trajectoryBox(), 3);  // trapezoidal-2
    EXPECT_EQ(parameter(kTrajectoryId), 0x010205);
    typeInto(segments, "255");
    EXPECT_EQ(parameter(kTrajectoryId), 0x0102FF);
    QTest::keyClick(segments, Qt::Key_Return);
    // 256 typed key by key stores 2 and 25 on its way; the refusal takes the count back to 255.
    typeInto(segments, "256");
    EXPECT_EQ(notifier.warnings(), std::vector<std::string>{"Number less than 256 expected"});
    EXPECT_EQ(parameter(kTrajectoryId), 0x0102FF);
    EXPECT_EQ(segments->text(), "255");

    motor->editParameter(kTrajectoryId, std::int64_t{0x000100});
    page->refresh();
    EXPECT_EQ(trajectoryBox()->currentIndex(), -1);
    EXPECT_EQ(trajectoryBox()->placeholderText(), "Trajectory Algorithm");
    EXPECT_EQ(segments->text(), "255");  // still being edited
    input(driveRow(12))->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(segments->text(), "0");
}

TEST_F(ParasPageTest, SerialPortFallbackIsShownButOnlyAChoiceIsStored) {
    bus->ports = {"COM3", "COM4", "COM3"};
    store->setString("selectedSerialDevice", "COM7");
    open();
    QComboBox* box = serialPortBox();
    EXPECT_EQ(box->count(), 2);
    EXPECT_EQ(box->currentText(), "COM3");
    EXPECT_EQ(store->getString("selectedSerialDevice"), "COM7");
    choose(box, 1);
    EXPECT_EQ(store->getString("selectedSerialDevice"), "COM4");
    EXPECT_EQ(box->currentText(), "COM4");

    // A port plugged in while the page is open is there when the dropdown opens.
    bus->ports = {"COM4", "COM9"};
    box->showPopup();
    box->hidePopup();
    EXPECT_EQ(box->itemText(1), "COM9");
    EXPECT_EQ(box->currentText(), "COM4");
    bus->ports.clear();
    page->refresh();
    EXPECT_EQ(box->count(), 0);
    EXPECT_EQ(box->currentIndex(), -1);
}

// One Intel-HEX record with its checksum.
std::string hexRecord(int type, int offset, const std::vector<int>& data) {
    std::vector<int> bytes{static_cast<int>(data.size()), offset >> 8, offset & 0xFF, type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    int sum = 0;
    for (int b : bytes) sum += b;
    bytes.push_back((0x100 - (sum & 0xFF)) & 0xFF);
    std::string line = ":";
    char pair[3];
    for (int b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line + "\n";
}

// The update first asks how it runs; the answer is remembered for the next update.
FirmwareOptionsDialog* firmwareOptions(QWidget& page) {
    for (auto* d : page.findChildren<FirmwareOptionsDialog*>())
        if (d->isVisible())
            return d;
    return nullptr;
}

TEST_F(ParasPageTest, UpdateAsksHowThenPicksAHexFileAndProgramsItOrDoesNothingWhenCancelled) {
    connect();
    open();
    QTest::mouseClick(updateButton(), Qt::LeftButton);
    FirmwareOptionsDialog* dialog = firmwareOptions(*page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->verifyBox()->isChecked());  // verified unless turned off
    EXPECT_FALSE(dialog->fastBox()->isChecked());
    dialog->yesButton()->click();
    loop.advanceBy(100 * kMillis);
    ASSERT_EQ(desktop.picks.size(), 1u);
    EXPECT_EQ(desktop.picks[0].title, "Firmware File");
    EXPECT_EQ(desktop.picks[0].extensions, std::vector<std::string>{"hex"});
    EXPECT_TRUE(logged("updateFirmware()").empty());
    EXPECT_FALSE(motor->firmwareUpdating());

    const std::string file = (documents / "firmware.hex").string();
    std::ofstream(file) << hexRecord(4, 0, {0x08, 0x00})
                        << hexRecord(0, 0, {1, 2, 3, 4, 5, 6, 7, 8}) << ":00000001FF\n";
    desktop.pickResult = file;
    QTest::mouseClick(updateButton(), Qt::LeftButton);
    dialog = firmwareOptions(*page);
    ASSERT_NE(dialog, nullptr);
    dialog->fastBox()->setChecked(true);
    dialog->yesButton()->click();
    loop.advanceBy(100 * kMillis);
    for (int i = 0; i < 400 && motor->firmwareUpdating(); ++i) loop.advanceBy(50 * kMillis);
    EXPECT_EQ(logged("updateFirmware()").size(), 1u);
    EXPECT_FALSE(motor->firmwareUpdating());
    EXPECT_EQ(notifier.texts(Kind::success).back(), "update success");
    EXPECT_EQ(store->getBool(FirmwareOptionsDialog::kFastKey), true);
    EXPECT_EQ(store->getBool(FirmwareOptionsDialog::kVerifyKey), true);

    // Cancelled, nothing is picked.
    QTest::mouseClick(updateButton(), Qt::LeftButton);
    dialog = firmwareOptions(*page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->fastBox()->isChecked());
    dialog->reject();
    loop.advanceBy(100 * kMillis);
    EXPECT_EQ(desktop.picks.size(), 2u);
}

// How far apart two colours are to the eye: the ratio of their relative luminances, 1 to 21.
double contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour in `box` of `shot` that stands out most from `background`: the text drawn there.
QColor mostDistinct(const QImage& shot, const QRect& box, const QColor& background) {
    QColor best = background;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (shot.rect().contains(x, y) &&
                contrast(shot.pixelColor(x, y), background) > contrast(best, background))
                best = shot.pixelColor(x, y);
    return best;
}

// The options dialog opens from the page but keeps its own colours: its title and choices are
// light on the dark card, whatever the page says about its own labels and check boxes.
void expectReadableFirmwareOptions(FirmwareOptionsDialog& dialog, const QString& title) {
    ASSERT_NE(dialog.titleLabel(), nullptr);
    EXPECT_TRUE(dialog.titleLabel()->isVisible());
    EXPECT_EQ(dialog.titleLabel()->text(), title);
    const QImage shot = dialog.grab().toImage();
    const QColor background = shot.pixelColor(shot.width() / 2, 3);
    std::vector<std::pair<QWidget*, QRect>> texts = {
        {dialog.titleLabel(), dialog.titleLabel()->rect()}};
    for (QCheckBox* box : {dialog.verifyBox(), dialog.fastBox()}) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        texts.push_back(
            {box, box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box)});
    }
    for (const auto& [widget, box] : texts) {
        const QRect inDialog(widget->mapTo(&dialog, box.topLeft()), box.size());
        EXPECT_GE(contrast(mostDistinct(shot, inDialog, background), background), 7.0)
            << widget->objectName().toStdString() << " on " << background.name().toStdString();
    }
}

TEST_F(ParasPageTest, FirmwareOptionsHaveATitleAndReadableColours) {
    open();
    QTest::mouseClick(updateButton(), Qt::LeftButton);
    FirmwareOptionsDialog* dialog = firmwareOptions(*page);
    ASSERT_NE(dialog, nullptr);
    expectReadableFirmwareOptions(*dialog, "Firmware update");
}

// A firmware update shows one panel whose step and bar change in place, and no toast per step;
// the panel goes when the update ends, and the outcome is a toast.
TEST_F(ParasPageTest, FirmwareUpdateProgressIsOnePanelUpdatedInPlaceThatClosesAtTheEnd) {
    connect();
    open();
    const std::string file = (documents / "firmware.hex").string();
    std::ofstream(file) << hexRecord(4, 0, {0x08, 0x00})
                        << hexRecord(0, 0, {1, 2, 3, 4, 5, 6, 7, 8}) << ":00000001FF\n";
    desktop.pickResult = file;
    notifier.clear();
    QTest::mouseClick(updateButton(), Qt::LeftButton);
    ASSERT_NE(firmwareOptions(*page), nullptr);
    firmwareOptions(*page)->yesButton()->click();
    for (int i = 0; i < 1000 && !motor->firmwareUpdating(); ++i) loop.advanceBy(kMillis);
    ASSERT_TRUE(motor->firmwareUpdating());

    auto shownPanels = [this] {
        std::vector<FirmwareProgressPanel*> shown;
        for (auto* p : page->window()->findChildren<FirmwareProgressPanel*>())
            if (p->isVisible())
                shown.push_back(p);
        return shown;
    };
    std::vector<QString> steps;
    std::vector<int> values;
    for (int i = 0; i < 20000 && motor->firmwareUpdating(); ++i) {
        const auto shown = shownPanels();
        ASSERT_EQ(shown.size(), 1u) << "at " << loop.now() / kMillis << " ms";
        const QString step = shown[0]->stepLabel()->text();
        if (steps.empty() || steps.back() != step)
            steps.push_back(step);
        if (values.empty() || values.back() != shown[0]->bar()->value())
            values.push_back(shown[0]->bar()->value());
        // Over the middle of the window.
        EXPECT_NEAR(shown[0]->geometry().center().y(), page->window()->height() / 2, 1);
        loop.advanceBy(kMillis);
    }
    EXPECT_FALSE(motor->firmwareUpdating());
    EXPECT_GE(steps.size(), 3u);  // connecting, erasing, programming, ... each in the same panel
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_GT(values.back(), 0);
    EXPECT_TRUE(shownPanels().empty());
    EXPECT_TRUE(notifier.texts(Kind::shortToast).empty());
    EXPECT_TRUE(notifier.texts(Kind::info).empty());
    EXPECT_EQ(notifier.texts(Kind::success), std::vector<std::string>{"update success"});
}

// Room below the last row: scrolled to its end, every tab shows its last row above the floating
// SHARE/LOAD/UPDATE/SYNC buttons.
TEST_F(ParasPageTest, EveryTabScrollsItsLastRowAboveTheFloatingButtons) {
    connect();
    open();
    auto* floating = page->findChild<QWidget*>("floatingButtons");
    ASSERT_NE(floating, nullptr);
    for (int tab = 0; tab < 3; ++tab) {
        SCOPED_TRACE(tab);
        tabBar()->setCurrentIndex(tab);
        QScrollArea* area = nullptr;
        for (auto* a : page->findChildren<QScrollArea*>())
            if (a->isVisible() && a->objectName() != "logList")
                area = a;
        ASSERT_NE(area, nullptr);
        QApplication::processEvents();
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        int lastBottom = 0;
        QWidget* last = nullptr;
        for (auto* w : area->widget()->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->objectName() == "card" || w->objectName() == "logList")
                continue;
            const int bottom = w->mapTo(page.get(), QPoint(0, w->height())).y();
            if (bottom > lastBottom) {
                lastBottom = bottom;
                last = w;
            }
        }
        ASSERT_NE(last, nullptr);
        EXPECT_LE(lastBottom, floating->geometry().top())
            << last->metaObject()->className() << " " << last->objectName().toStdString();
    }
}

class ChineseParasPageTest : public ParasPageFixture {
public:
    ChineseParasPageTest() : ParasPageFixture("zh_CN") {}
};

TEST_F(ChineseParasPageTest, FirmwareOptionsHaveATitleAndReadableColours) {
    open();
    QTest::mouseClick(updateButton(), Qt::LeftButton);
    FirmwareOptionsDialog* dialog = firmwareOptions(*page);
    ASSERT_NE(dialog, nullptr);
    expectReadableFirmwareOptions(*dialog, "固件升级");
}

TEST_F(ChineseParasPageTest, TextsShowInChineseAndUntranslatedOnesAsTheyStand) {
    open();
    EXPECT_EQ(titleLabel()->text(), "参数配置");
    EXPECT_EQ(tabBar()->tabText(2), "数据存储");
    EXPECT_EQ(input(motorRow(6))->placeholderText(), "12~60V");
    EXPECT_EQ(input(motorRow(18))->placeholderText(), "从设备CAN ID");
    EXPECT_EQ(firstEncoderLabel()->text(), "已校准");
    EXPECT_EQ(syncButton()->text(), "同步");
}

}  // namespace
}  // namespace rovanta::testing
