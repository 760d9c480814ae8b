#include "pages/params/paras_page.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "base/desktop_services.h"
#include "base/localizations.h"
#include "base/notifier.h"
#include "base/preferences_store.h"
#include "link/link_settings.h"
#include "link/serial_port_api.h"
#include "link/serial_port_choice.h"
#include "motor/motor.h"
#include "motor/parameter_meaning.h"
#include "pages/params/paras_controls.h"
#include "pages/params/paras_firmware_dialog.h"
#include "pages/params/paras_glyphs.h"
#include "pages/params/paras_load_dialog.h"
#include "pages/params/paras_row_mark.h"
#include "pages/params/paras_trust.h"
#include "records/debug_logger.h"
#include "records/recording_file.h"
#include "ui/assets.h"
#include "ui/desk_keys.h"
#include "ui/num_change_widget.h"
#include "ui/size_fit.h"

namespace rovanta {

namespace {

constexpr const char* kSerialPortKey = "selectedSerialDevice";
constexpr Micros kCalibrationResetDelay = 500 * kMillis;
constexpr Micros kCalibrationStartDelay = 200 * kMillis;

// Design sizes, in px.
constexpr double kTitlePixels = 16;
constexpr double kDevicePixels = 12;
constexpr double kTextPixels = 12;
constexpr double kHeaderPicture = 20;
constexpr double kLabelWidth = 74;
constexpr double kUnitWidth = 52;
constexpr double kRowHeight = 26;
constexpr double kRoundButton = 54;
constexpr double kEmptyLogCard = 50;
constexpr double kLogCard = 450;
constexpr double kLogEntry = 36;

const QColor kHeaderGlyph(0xFF2F90FF);
const QColor kLogButtonGlyph(Qt::white);

const char* const kStyle = R"(
rovanta--ParasPage { background: #16191E; }
QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }
QScrollBar::handle:vertical { background: #3A3D4B; border-radius: 3px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QLabel { color: #E0E0E0; background: transparent; }
QLabel#cardTitle { color: #FFFFFF; font-weight: bold; }
QLabel#title, QLabel#device { color: #FFFFFF; }
QLabel#noLogFiles { color: #EF5350; }
QFrame#card { background: #22252D; border-radius: 6px; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }
QLineEdit#rowInput {
    background: #0F1115; color: #FFFFFF; border: 1px solid #3A3D4B; border-radius: 4px;
    padding: 1px 4px; selection-background-color: #2F90FF;
}
QLineEdit#rowInput:focus { border-color: #2F90FF; }
QLineEdit#rowInput[refused="true"] { color: #EF5350; border-color: #EF5350; }
QComboBox {
    background: #0F1115; color: #FFFFFF; border: 1px solid #3A3D4B; border-radius: 4px;
    padding: 1px 6px;
}
QComboBox QAbstractItemView {
    background: #2B2D38; color: #FFFFFF; selection-background-color: #2F90FF;
}
QPushButton#actionButton {
    background: #2F90FF; color: #FFFFFF; border: none; border-radius: 4px; padding: 3px 8px;
}
QPushButton#actionButton:pressed { background: #1E6FD0; }
QTabBar::tab {
    background: transparent; color: #9E9E9E; padding: 8px 4px; border: none;
    border-bottom: 2px solid transparent;
}
QTabBar::tab:selected { color: #FFFFFF; border-bottom: 2px solid #2F90FF; }
QToolButton#logButton { color: #FFFFFF; background: transparent; border: none; }
QToolButton#logButton:disabled { color: #5A5A5A; }
QCheckBox { color: #E0E0E0; }
rovanta--NumChangeWidget QLineEdit {
    background: transparent; color: #FFFFFF; border: none; selection-background-color: #2F90FF;
}
rovanta--NumChangeWidget QPushButton { background: transparent; color: #FFFFFF; border: none; }
)";

QLabel* textLabel(const QString& text, QWidget* parent, const char* name = nullptr) {
    auto* label = new QLabel(text, parent);
    if (name)
        label->setObjectName(name);
    return label;
}

// A card of one group: a header line (a 20 × 20 picture and the title) over its rows.
struct Card {
    QFrame* frame;
    QVBoxLayout* rows;
};

Card card(const QPixmap& picture, const QString& title, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName("card");
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(ipx(10), ipx(8), ipx(10), ipx(10));
    column->setSpacing(ipx(6));
    auto* header = new QHBoxLayout;
    header->setSpacing(ipx(6));
    auto* icon = new QLabel(frame);
    icon->setFixedSize(ipx(kHeaderPicture), ipx(kHeaderPicture));
    icon->setPixmap(picture);
    header->addWidget(icon);
    header->addWidget(textLabel(title, frame, "cardTitle"), 1);
    column->addLayout(header);
    return {frame, column};
}

QPixmap assetPicture(const char* name, double ratio) {
    const int side = ipx(kHeaderPicture);
    return assetPixmap(QString::fromUtf8(name), QSize(side, side), ratio);
}

QPixmap glyphPicture(ParasGlyph glyph, double ratio) {
    return parasGlyphPixmap(glyph, kHeaderGlyph, ipx(kHeaderPicture), ratio);
}

// A row: the label, the controls, and an optional text after them.
QHBoxLayout* row(QVBoxLayout* rows, const QString& label, QWidget* parent) {
    auto* line = new QHBoxLayout;
    line->setSpacing(ipx(6));
    auto* name = textLabel(label, parent, "rowLabel");
    name->setFixedWidth(ipx(kLabelWidth));
    name->setWordWrap(true);
    line->addWidget(name);
    rows->addLayout(line);
    return line;
}

void addUnit(QHBoxLayout* line, const QString& unit, QWidget* parent) {
    auto* label = textLabel(unit, parent, "rowUnit");
    label->setFixedWidth(ipx(kUnitWidth));
    line->addWidget(label);
}

QPushButton* actionButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName("actionButton");
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QScrollArea* scrolling(QWidget* content, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    return area;
}

std::int64_t integerParameter(const Motor& motor, int id) {
    const Number* n = motor.parameters.find(id);
    if (!n)
        return 0;
    if (const auto* i = std::get_if<std::int64_t>(n))
        return *i;
    return static_cast<std::int64_t>(std::get<double>(*n));
}

// A dropdown as wide as its row gives it: long hints and port names are cut, never widening the
// panel beyond the window.
void narrow(QComboBox* box) {
    box->setMinimumHeight(ipx(kRowHeight));
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(4);
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void setComboIndex(QComboBox* box, int index) {
    if (box && box->currentIndex() != index)
        box->setCurrentIndex(index);
}

void setLabelText(QLabel* label, const QString& text) {
    if (label && label->text() != text)
        label->setText(text);
}

void markRefused(QLineEdit* edit, bool refused) {
    if (edit->property("refused").toBool() == refused)
        return;
    edit->setProperty("refused", refused);
    edit->style()->unpolish(edit);
    edit->style()->polish(edit);
}

}  // namespace

ParasPage::ParasPage(Motor& motor, SerialPortApi& ports, ParasPageInputs inputs, QWidget* parent,
                     std::unique_ptr<FileJobQueue> fileJobs)
    : QWidget(parent),
      _motor(motor),
      _ports(ports),
      _inputs(std::move(inputs)),
      _logEnabled(_inputs.logEnabled),
      _state(motor.loop(), motor.desktop(), motor.uiContext(), motor.notifier(),
             std::move(fileJobs)) {
    setObjectName("parasPage");
    // Made before the page listens to the Motor, so each read reaches the marks first.
    _trust = &ParameterTrust::of(window(), _motor);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(kStyle);
    setMinimumWidth(ipx(kPanelWidth));
    QFont f = font();
    f.setPixelSize(ipx(kTextPixels));
    setFont(f);
    _bindings.reserve(motorTabRows().size() + driveTabRows().size());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The title, and below it the drive's name and version while connected.
    auto* titleBox = new QWidget(this);
    auto* titleColumn = new QVBoxLayout(titleBox);
    titleColumn->setContentsMargins(0, ipx(8), 0, ipx(4));
    titleColumn->setSpacing(0);
    _title = textLabel(local("参数配置"), titleBox, "title");
    _device = textLabel(QString(), titleBox, "device");
    QFont titleFont = _title->font();
    titleFont.setPixelSize(ipx(kTitlePixels));
    titleFont.setBold(true);
    _title->setFont(titleFont);
    QFont deviceFont = _device->font();
    deviceFont.setPixelSize(ipx(kDevicePixels));
    _device->setFont(deviceFont);
    for (QLabel* l : {_title, _device}) {
        l->setAlignment(Qt::AlignCenter);
        titleColumn->addWidget(l);
    }
    column->addWidget(titleBox);

    _tabs = new QTabBar(this);
    _tabs->setExpanding(true);
    _tabs->setDrawBase(false);
    _tabs->setFocusPolicy(Qt::NoFocus);
    for (const char* tab : {"电机参数", "驱动参数", "数据存储"}) _tabs->addTab(local(tab));
    // Each tab names its key (Ctrl+1 to Ctrl+3), which opens the page at it from anywhere.
    const DeskKey tabKeys[] = {DeskKey::motorTab, DeskKey::driveTab, DeskKey::dataTab};
    for (int i = 0; i < _tabs->count(); ++i)
        _tabs->setTabToolTip(
            i, QString::fromStdString(deskKeyTip(_tabs->tabText(i).toStdString(), tabKeys[i])));
    column->addWidget(_tabs);

    _pages = new QStackedWidget(this);
    _pages->addWidget(scrolling(buildMotorTab(), _pages));
    _pages->addWidget(scrolling(buildDriveTab(), _pages));
    _pages->addWidget(scrolling(buildDataTab(), _pages));
    column->addWidget(_pages, 1);
    connect(_tabs, &QTabBar::currentChanged, _pages, &QStackedWidget::setCurrentIndex);
    const int tab = std::clamp(_inputs.initialTabIndex, 0, 2);
    _tabs->setCurrentIndex(tab);
    _pages->setCurrentIndex(tab);

    _floating = buildFloatingButtons();

    _state.isBeingRecorded = [this](const std::string& path) { return isBeingRecorded(path); };
    _state.onChanged = [this] { refreshLogList(); };

    _trust->onChanged = [this] { refreshMarks(); };
    _onParameters = _motor.events.parametersRetrieved.connect([this] { refresh(); });
    _onLinkState = _motor.events.linkState.connect([this](bool) { refresh(); });
    // The status poll redraws the home page twice a second; the ports are listed again only on
    // the other redraws and when their dropdown opens.
    _onRuntime = _motor.events.runtimeStatus.connect([this] { refresh(false); });

    // The stored values may have been changed by another program; the reload completes later.
    if (_motor.prefs)
        _motor.prefs->reload();
    _state.fill();
    refresh();
    refreshLogList();
}

ParasPage::~ParasPage() {
    for (TimerId id : _calibrationTimers) _motor.loop().cancel(id);
    _trust->onChanged = nullptr;
}

QString ParasPage::local(const char* text) const {
    return QString::fromStdString(_motor.uiContext().toLocal(text));
}

QString ParasPage::shown(PageText text) const {
    return QString::fromStdString(shownText(_motor.uiContext(), text));
}

QWidget* ParasPage::buildMotorTab() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(ipx(8), ipx(8), ipx(8), ipx(8));
    column->setSpacing(ipx(8));
    const double ratio = devicePixelRatioF();
    const auto rows = motorTabRows();
    auto rowOf = [&](int id) -> const TextRow& {
        for (const TextRow& r : rows)
            if (r.id == id)
                return r;
        return rows.front();
    };

    // Basics.
    Card basics =
        card(assetPicture("assets/ic_jibencanshu@hdpi.png", ratio), local("基本参数"), content);
    {
        QHBoxLayout* line = row(basics.rows, local("极对数"), basics.frame);
        _polePairs = new NumChangeWidget(
            0, [this](int v) { writeParameter(0, v); }, basics.frame);
        line->addWidget(_polePairs);
        line->addStretch(1);
        line->addWidget(markFor(0));
        line = row(basics.rows, local("减速比"), basics.frame);
        _gearRatio = new NumChangeWidget(
            0, [this](int v) { writeParameter(17, v); }, basics.frame);
        line->addWidget(_gearRatio);
        line->addStretch(1);
        line->addWidget(markFor(17));
        for (NumChangeWidget* w : {_polePairs, _gearRatio}) w->input()->installEventFilter(this);
    }
    auto addTextRow = [&](Card& c, const TextRow& r) {
        QHBoxLayout* line = row(c.rows, shown(r.label), c.frame);
        line->addWidget(textInput(r), 1);
        addUnit(line, shown(r.unit), c.frame);
    };
    addTextRow(basics, rowOf(6));
    {
        QHBoxLayout* line = row(basics.rows, local("电压范围"), basics.frame);
        line->addWidget(textInput(rowOf(23)), 1);
        line->addWidget(textLabel(QStringLiteral(" ~ "), basics.frame));
        line->addWidget(textInput(rowOf(22)), 1);
        addUnit(line, QStringLiteral("V"), basics.frame);
    }
    for (int id : {1, 2, 32, 128, 129, 131, 132}) addTextRow(basics, rowOf(id));
    {
        QHBoxLayout* line = row(basics.rows, local("相线序"), basics.frame);
        _phaseOrder = dropdown(phaseOrderChoices(), zh("相线序"),
                               [this](std::int64_t v) { writeParameter(37, v); });
        line->addWidget(_phaseOrder, 1);
        auto* identify = new QHBoxLayout;
        identify->addStretch(1);
        _autoIdentify = actionButton(local("自动识别"), basics.frame);
        identify->addWidget(_autoIdentify);
        basics.rows->addLayout(identify);
        connect(_autoIdentify, &QPushButton::clicked, this,
                [this] { runCalibration([this] { _motor.resetPhaseOrderCalibration(); }); });

        line = row(basics.rows, local("第一编码器"), basics.frame);
        _firstEncoder = textLabel(QString(), basics.frame, "encoderStatus");
        line->addWidget(_firstEncoder, 1);
        _calibrate = actionButton(local("校准"), basics.frame);
        line->addWidget(_calibrate);
        connect(_calibrate, &QPushButton::clicked, this,
                [this] { runCalibration([this] { _motor.resetFirstEncCalibration(); }); });

        line = row(basics.rows, local("第二编码器"), basics.frame);
        _secondEncoder = textLabel(QString(), basics.frame, "encoderStatus");
        line->addWidget(_secondEncoder, 1);
        _secondReset = actionButton(local("重置"), basics.frame);
        line->addWidget(_secondReset);
        // The status shows the drive's value once the parameters are read again; the link sends
        // the read when the reset is answered.
        connect(_secondReset, &QPushButton::clicked, this, [this] {
            _motor.resetSecondEncCalibration();
            _motor.retrieveParameters();
        });
    }
    column->addWidget(basics.frame);

    // Zero.
    Card zero = card(assetPicture("assets/ic_bianmaqi@hdpi.png", ratio), local("零点"), content);
    {
        QHBoxLayout* line = row(zero.rows, local("当前零点"), zero.frame);
        _zero = textLabel(QString(), zero.frame, "zeroValue");
        line->addWidget(_zero, 1);
        line = row(zero.rows, local("当前位置"), zero.frame);
        _position = textLabel(QString(), zero.frame, "positionValue");
        line->addWidget(_position, 1);
        _setZero = actionButton(local("设零"), zero.frame);
        line->addWidget(_setZero);
        connect(_setZero, &QPushButton::clicked, this, [this] {
            _motor.setZero();
            _motor.updateParameters();
        });
    }
    column->addWidget(zero.frame);

    // Interfaces.
    Card interfaces =
        card(assetPicture("assets/ic_tongxincanshu@hdpi.png", ratio), local("通信参数"), content);
    {
        QHBoxLayout* line = row(interfaces.rows, local("串口"), interfaces.frame);
        _serialPort = new PortComboBox(interfaces.frame);
        narrow(_serialPort);
        _serialPort->beforePopup = [this] { refreshSerialPorts(); };
        connect(_serialPort, &QComboBox::activated, this, [this](int index) {
            if (index < 0 || !_motor.prefs)
                return;
            // The adapter is stored with its name, so that it is found again after a replug.
            const std::string name = _serialPort->itemData(index).toString().toStdString();
            const auto listed = _ports.listPorts();
            const SerialPortInfo* port = findSerialPort(listed.value, name);
            storeSerialChoice(*_motor.prefs, port ? *port : SerialPortInfo{name, "", {}});
            refresh();
        });
        line->addWidget(_serialPort, 1);

        line = row(interfaces.rows, QStringLiteral("CAN/RS485"), interfaces.frame);
        _bus = dropdown(busChoices(), raw(""), [this](std::int64_t v) { writeParameter(29, v); });
        line->addWidget(_bus, 1);
        for (int id : {24, 18, 19}) addTextRow(interfaces, rowOf(id));
        line = row(interfaces.rows, local("CAN协议"), interfaces.frame);
        _canProtocol = dropdown(canProtocolChoices(), zh("CAN协议"),
                                [this](std::int64_t v) { writeParameter(28, v); });
        line->addWidget(_canProtocol, 1);
    }
    column->addWidget(interfaces.frame);
    // Room below the last card, so the floating buttons never cover a row.
    column->addSpacing(ipx(kRoundButton + 24));
    column->addStretch(1);
    return content;
}

QWidget* ParasPage::buildDriveTab() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(ipx(8), ipx(8), ipx(8), ipx(8));
    column->setSpacing(ipx(8));
    const double ratio = devicePixelRatioF();
    const auto rows = driveTabRows();
    auto addTextRow = [&](Card& c, const TextRow& r) {
        QHBoxLayout* line = row(c.rows, shown(r.label), c.frame);
        line->addWidget(textInput(r), 1);
        addUnit(line, shown(r.unit), c.frame);
    };

    Card current = card(glyphPicture(ParasGlyph::electrical, ratio), local("电流环"), content);
    addTextRow(current, rows[0]);
    addTextRow(current, rows[1]);
    column->addWidget(current.frame);

    Card flux = card(glyphPicture(ParasGlyph::hook, ratio), local("弱磁"), content);
    addTextRow(flux, rows[2]);
    addTextRow(flux, rows[3]);
    column->addWidget(flux.frame);

    Card speed = card(glyphPicture(ParasGlyph::speed, ratio),
                      local("速度环") + QStringLiteral(" (RPM)"), content);
    addTextRow(speed, rows[4]);
    addTextRow(speed, rows[5]);
    column->addWidget(speed.frame);

    Card position = card(glyphPicture(ParasGlyph::donut, ratio), local("位置环"), content);
    {
        QHBoxLayout* line = row(position.rows, local("基于"), position.frame);
        _positionLoop = dropdown(positionLoopOverChoices(),
                                 raw("Position Loop Over Speed Loop or Current Loop"),
                                 [this](std::int64_t v) { writeParameter(34, v); });
        line->addWidget(_positionLoop, 1);
    }
    for (int i = 6; i <= 8; ++i) addTextRow(position, rows[static_cast<std::size_t>(i)]);
    {
        QHBoxLayout* line = row(position.rows, local("轨迹算法"), position.frame);
        _trajectory =
            dropdown(trajectoryChoices(), raw("Trajectory Algorithm"), [this](std::int64_t c) {
                writeParameter(kTrajectoryId,
                               withTrajectoryAlgorithm(integerParameter(_motor, kTrajectoryId), c));
            });
        line->addWidget(_trajectory, 1);
    }
    addTextRow(position, rows[9]);
    column->addWidget(position.frame);

    Card durations = card(glyphPicture(ParasGlyph::timelapse, ratio), local("指令时间"), content);
    for (std::size_t i = 10; i < rows.size(); ++i) addTextRow(durations, rows[i]);
    column->addWidget(durations.frame);
    column->addSpacing(ipx(kRoundButton + 24));
    column->addStretch(1);
    return content;
}

QWidget* ParasPage::buildDataTab() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(ipx(8), ipx(8), ipx(8), ipx(8));
    column->setSpacing(ipx(8));
    const double ratio = devicePixelRatioF();

    Card storage = card(glyphPicture(ParasGlyph::save, ratio), local("存储选项"), content);
    {
        auto* line = new QHBoxLayout;
        line->addWidget(textLabel(local("指标LOG存储"), storage.frame), 1);
        _logSwitch = new QCheckBox(storage.frame);
        _logSwitch->setChecked(_logEnabled);
        line->addWidget(_logSwitch);
        storage.rows->addLayout(line);
        connect(_logSwitch, &QCheckBox::clicked, this, [this](bool on) {
            _logEnabled = on;
            refresh(false);
            if (_inputs.onLogEnabledChanged)
                _inputs.onLogEnabledChanged(on);
        });
    }
    column->addWidget(storage.frame);

    _logCard = new QFrame(content);
    _logCard->setObjectName("card");
    auto* cardColumn = new QVBoxLayout(_logCard);
    cardColumn->setContentsMargins(0, ipx(4), 0, ipx(4));
    _noLogFiles = textLabel(local("没有LOG文件!"), _logCard, "noLogFiles");
    _noLogFiles->setAlignment(Qt::AlignCenter);
    cardColumn->addWidget(_noLogFiles);
    _logListHolder = new QWidget;
    auto* listColumn = new QVBoxLayout(_logListHolder);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    listColumn->addStretch(1);
    _logList = scrolling(_logListHolder, _logCard);
    _logList->setObjectName("logList");
    cardColumn->addWidget(_logList, 1);
    column->addWidget(_logCard);

    auto* buttons = new QHBoxLayout;
    auto logButton = [&](ParasGlyph glyph, const char* text) {
        auto* b = new QToolButton(content);
        b->setObjectName("logButton");
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIcon(QIcon(parasGlyphPixmap(glyph, kLogButtonGlyph, ipx(24), ratio)));
        b->setIconSize(QSize(ipx(24), ipx(24)));
        b->setText(local(text));
        b->setCursor(Qt::PointingHandCursor);
        buttons->addStretch(1);
        buttons->addWidget(b);
        return b;
    };
    _open = logButton(ParasGlyph::document, "打开");
    _mail = logButton(ParasGlyph::mail, "邮件");
    _shareFiles = logButton(ParasGlyph::share, "分享");
    _delete = logButton(ParasGlyph::remove, "删除");
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(_open, &QToolButton::clicked, this, [this] {
        const std::vector<std::string> paths = _state.selectedPaths();
        if (paths.size() == 1 && _inputs.onOpenRecording)
            _inputs.onOpenRecording(paths.front());
    });
    connect(_mail, &QToolButton::clicked, this, [this] {
        if (_inputs.onMailLogFiles)
            _inputs.onMailLogFiles(_state.selectedPaths());
    });
    connect(_shareFiles, &QToolButton::clicked, this, [this] {
        if (_inputs.onShareLogFiles)
            _inputs.onShareLogFiles(_state.selectedPaths());
    });
    connect(_delete, &QToolButton::clicked, this, [this] { _state.deleteSelected(); });

    column->addSpacing(ipx(kRoundButton + 24));
    column->addStretch(1);
    return content;
}

QWidget* ParasPage::buildFloatingButtons() {
    auto* box = new QWidget(this);
    box->setObjectName("floatingButtons");
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(ipx(10));
    const int side = ipx(kRoundButton);
    _share = new RoundActionButton(ParasGlyph::share, local("分享"), side, box);
    _load = new RoundActionButton(ParasGlyph::document, local("载入"), side, box);
    _update = new RoundActionButton(ParasGlyph::restore, local("升级"), side, box);
    _sync = new RoundActionButton(ParasGlyph::sync, local("同步"), side, box);
    for (auto* b : {_share, _load, _update, _sync}) line->addWidget(b);
    connect(_share, &QAbstractButton::clicked, this, [this] {
        _motor.shareParameters();
        _trust->exported(_motor.parameters);
    });
    // A long press on LOAD opens the history of parameter sets.
    _load->setToolTip(local("长按: 参数历史"));
    new LongPress(
        _load, _motor.loop(), [this] { pickParameterFile(); }, [this] { _trust->openHistory(); });
    connect(_update, &QAbstractButton::clicked, this, [this] { pickFirmware(); });
    new LongPress(
        _sync, _motor.loop(),
        [this] {
            // The preferences hold what goes to the drive, so a restart shows the same values.
            _motor.updateParametesInPrefs();
            // Written, read back and confirmed value by value, with one toast at the end.
            _trust->sync(_motor.parameters);
        },
        [this] { askReset(); });
    box->adjustSize();
    box->raise();
    return box;
}

void ParasPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_floating) {
        _floating->adjustSize();
        const int inset = ipx(16);
        _floating->move(width() - _floating->width() - inset,
                        height() - _floating->height() - inset);
        _floating->raise();
    }
}

QLineEdit* ParasPage::textInput(const TextRow& row) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName("rowInput");
    edit->setPlaceholderText(shown(row.hint));
    edit->setMinimumHeight(ipx(kRowHeight));
    edit->setMinimumWidth(ipx(40));
    edit->setInputMethodHints(row.decimals >= 0 ? Qt::ImhFormattedNumbersOnly
                                                : Qt::ImhPreferNumbers);
    _bindings.push_back({&row, edit, false, std::nullopt});
    // The row's mark sits inside the input, at its end: the row is as wide as before. The two
    // narrow inputs of the voltage limits would lose their digits to it and go without.
    if (row.id >= 0 && row.id != 22 && row.id != 23) {
        QAction* mark = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
        mark->setObjectName("rowMark");
        mark->setVisible(false);
        _markActions.emplace_back(row.id, mark);
    }
    const std::size_t index = _bindings.size() - 1;
    // textEdited, not textChanged: showing a stored value is no entry.
    connect(edit, &QLineEdit::textEdited, this,
            [this, index](const QString& text) { onTextEdited(_bindings[index], text); });
    connect(edit, &QLineEdit::returnPressed, this,
            [this, index] { finishEditing(_bindings[index]); });
    edit->installEventFilter(this);
    return edit;
}

QComboBox* ParasPage::dropdown(std::span<const Choice> choices, PageText hint,
                               std::function<void(std::int64_t)> chosen) {
    auto* box = new PageComboBox(this);
    narrow(box);
    box->setPlaceholderText(shown(hint));
    box->setFocusPolicy(Qt::StrongFocus);
    for (const Choice& c : choices) box->addItem(shown(c.text));
    box->setCurrentIndex(-1);
    std::vector<std::int64_t> values;
    for (const Choice& c : choices) values.push_back(c.value);
    connect(box, &QComboBox::activated, this,
            [this, values, chosen = std::move(chosen)](int index) {
                if (index < 0 || static_cast<std::size_t>(index) >= values.size())
                    return;
                chosen(values[static_cast<std::size_t>(index)]);
                refresh();
            });
    return box;
}

QLineEdit* ParasPage::input(const TextRow& row) const {
    for (const Binding& b : _bindings)
        if (b.row == &row)
            return b.edit;
    return nullptr;
}

QComboBox* ParasPage::serialPortBox() const {
    return _serialPort;
}

void ParasPage::writeParameter(int id, std::int64_t value) {
    // The pole pairs and the gear ratio count: zero or below means nothing to the drive.
    ParameterMap candidate = _motor.parameters;
    candidate.set(id, value);
    if (auto fault = meaningFault(candidate, id)) {
        _motor.notifier().warningToast(meaningFaultText(_motor.uiContext(), candidate, *fault));
        // A button press shows the stored value again at once; typing keeps its text until the
        // input is left.
        for (NumChangeWidget* w : {_polePairs, _gearRatio})
            if (w && !w->input()->hasFocus())
                w->setValue(static_cast<int>(integerParameter(_motor, w == _polePairs ? 0 : 17)));
        return;
    }
    _motor.parameters.set(id, value);
}

void ParasPage::onTextEdited(Binding& binding, const QString& text) {
    PreferencesStore* prefs = _motor.prefs.get();
    if (!binding.editStart)
        binding.editStart = snapshotRow(*binding.row, _motor.parameters, prefs);
    const EntryOutcome outcome =
        applyEntry(*binding.row, text.toStdString(), _motor.parameters, prefs);
    binding.refused = outcome == EntryOutcome::refused;
    markRefused(binding.edit, binding.refused);
    if (binding.refused)
        restoreRow(*binding.row, *binding.editStart, _motor.parameters, prefs);
    if (outcome == EntryOutcome::segmentsTooLarge) {
        // "256" typed key by key has stored 2 and 25 on its way: the count goes back as well.
        restoreRow(*binding.row, *binding.editStart, _motor.parameters, prefs);
        _motor.notifier().warningToast(_motor.uiContext().toLocal("必须是小于256的整数"));
        showStored(binding);
        refresh(false);
    }
    refreshMarks();
}

void ParasPage::finishEditing(Binding& binding) {
    if (binding.refused)
        _motor.notifier().warningToast(refusalText(_motor.uiContext(), *binding.row,
                                                   binding.edit->text().toStdString(),
                                                   _motor.parameters));
    showStored(binding);
}

void ParasPage::showStored(Binding& binding) {
    binding.refused = false;
    binding.editStart.reset();
    markRefused(binding.edit, false);
    const QString text =
        QString::fromStdString(displayText(*binding.row, _motor.parameters, _motor.prefs.get()));
    if (binding.edit->text() != text)
        binding.edit->setText(text);
}

bool ParasPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        for (Binding& b : _bindings)
            if (b.edit == watched)
                finishEditing(b);
        for (NumChangeWidget* w : {_polePairs, _gearRatio})
            if (w && w->input() == watched)
                refresh(false);
    }
    return QWidget::eventFilter(watched, event);
}

void ParasPage::refresh(bool listPorts) {
    if (_motor.isConnected()) {
        _device->setText(QString::fromStdString(
            "(" + _motor.manufactureText(reg::withMotor(reg::kDriveName)) + " " +
            _motor.manufactureText(reg::withMotor(reg::kVersionText)) + ")"));
        _device->show();
    } else {
        _device->hide();
    }

    // The input being typed in keeps its text; it shows the stored value when editing ends.
    for (Binding& b : _bindings)
        if (!b.edit->hasFocus())
            showStored(b);
    if (!_polePairs->input()->hasFocus())
        _polePairs->setValue(static_cast<int>(integerParameter(_motor, 0)));
    if (!_gearRatio->input()->hasFocus())
        _gearRatio->setValue(static_cast<int>(integerParameter(_motor, 17)));

    setComboIndex(_phaseOrder, choiceIndex(phaseOrderChoices(), integerParameter(_motor, 37)));
    setComboIndex(_bus, choiceIndex(busChoices(), integerParameter(_motor, 29)));
    setComboIndex(_canProtocol, choiceIndex(canProtocolChoices(), integerParameter(_motor, 28)));
    setComboIndex(_positionLoop,
                  choiceIndex(positionLoopOverChoices(), integerParameter(_motor, 34)));
    setComboIndex(_trajectory,
                  choiceIndex(trajectoryChoices(),
                              trajectoryAlgorithm(integerParameter(_motor, kTrajectoryId))));

    setLabelText(
        _firstEncoder,
        local(firstEncoderCalibrated(integerParameter(_motor, kFirstEncoderId)) ? "已校准"
                                                                                : "未校准"));
    setLabelText(
        _secondEncoder,
        local(secondEncoderCalibrated(integerParameter(_motor, kSecondEncoderId)) ? "已校准"
                                                                                  : "未校准"));
    setLabelText(
        _zero, QString::fromStdString(zeroPositionText(integerParameter(_motor, kZeroPositionId))));
    setLabelText(_position, QString::fromStdString(fixedText(_motor.outputPosition, 2)));

    if (_logSwitch->isChecked() != _logEnabled)
        _logSwitch->setChecked(_logEnabled);
    if (listPorts)
        refreshSerialPorts();
    refreshMarks();
}

void ParasPage::refreshSerialPorts() {
    const SerialOutcome<std::vector<SerialPortInfo>> listed = _ports.listPorts();
    if (!listed.ok())
        DebugLogger::w("listPorts() failed(" + *listed.error + ")");
    std::optional<std::string> stored =
        _motor.prefs ? _motor.prefs->getString(kSerialPortKey) : std::nullopt;
    // The chosen adapter found under another name shows as chosen there, where the link uses it.
    if (_motor.prefs) {
        const SerialPortPick pick = pickSerialPort(readSerialChoice(*_motor.prefs), listed.value);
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

void ParasPage::refreshLogList() {
    const auto& files = _state.logFiles;
    const bool empty = files.empty();
    _noLogFiles->setVisible(empty);
    _logList->setVisible(!empty);
    _logCard->setFixedHeight(ipx(empty ? kEmptyLogCard : kLogCard));

    bool sameFiles = _logEntries.size() == files.size();
    for (std::size_t i = 0; sameFiles && i < files.size(); ++i)
        sameFiles = _logEntries[i]->path() == files[i];
    auto* layout = static_cast<QVBoxLayout*>(_logListHolder->layout());
    if (!sameFiles) {
        // Entries go later, not now: the one tapped may still be in its own signal.
        for (LogFileEntry* e : _logEntries) {
            layout->removeWidget(e);
            e->hide();
            e->deleteLater();
        }
        _logEntries.clear();
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string& path = files[i];
            auto* entry = new LogFileEntry(path, ParasPageState::fileNameOf(path), ipx(kLogEntry),
                                           _logListHolder);
            layout->insertWidget(static_cast<int>(i), entry);
            _logEntries.push_back(entry);
            new LongPress(
                entry, _motor.loop(), [this, i] { _state.toggleSelection(i); },
                [this, path] { askDeleteFile(path); });
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        _logEntries[i]->setSelected(i < _state.logFileSelected.size() && _state.logFileSelected[i]);
    const bool any = _state.hasSelection();
    for (QToolButton* b : {_mail, _shareFiles, _delete}) b->setEnabled(any);
    // One recording at a time opens in the viewer; an events file beside it is not one.
    const std::vector<std::string> selected = _state.selectedPaths();
    _open->setEnabled(selected.size() == 1 && isRecordingPath(selected.front()));
}

bool ParasPage::isBeingRecorded(const std::string& path) const {
    // The recorder's open files, not the switch: switched off and on while the motor stands, or
    // between runs, the logger still holds the last run's file and writes its events.
    return _inputs.recorderHoldsFile && _inputs.recorderHoldsFile(path);
}

void ParasPage::runCalibration(std::function<void()> reset) {
    // Each step only waits its time; none waits for the drive's answer to the one before.
    _motor.stopMotor();
    const TimerId first = _motor.loop().startTimer(kCalibrationResetDelay, [this, reset] {
        reset();
        _calibrationTimers.push_back(
            _motor.loop().startTimer(kCalibrationStartDelay, [this] { _motor.startMotor(); }));
    });
    _calibrationTimers.push_back(first);
}

void ParasPage::pickFirmware() {
    // The Motor outlives the page: a file picked after the panel closed still starts the update,
    // and its progress shows on the window, as does the offer to restore the parameters.
    Motor& motor = _motor;
    QPointer<QWidget> window = this->window();
    QPointer<ParameterTrust> trust = _trust;
    FirmwareOptionsDialog::ask(
        this, motor.uiContext(), motor.prefs.get(),
        [&motor, window, trust](FirmwareUpdateOptions options) {
            motor.desktop().pickFile(
                "Firmware File", {"hex"},
                [&motor, window, trust, options](std::optional<std::string> path) {
                    // A second update is refused while one runs; it gets no panel.
                    if (!path || motor.firmwareUpdating)
                        return;
                    auto update = [&motor, window, options, file = *path] {
                        if (motor.firmwareUpdating)
                            return;
                        QPointer<FirmwareProgressPanel> panel;
                        if (window)
                            panel = FirmwareProgressPanel::open(window, motor.uiContext());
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
    if (!_motor.isConnected()) {
        _motor._onError(mcp::kNotConnected);
        return;
    }
    _motor.desktop().pickFile(
        "Parameters File", {"json"}, _guard.wrap([this](std::optional<std::string> path) {
            if (!path)
                return;
            _state.readParameterFile(*path, [this, path = *path](const ParameterFileParse& file) {
                previewParameterFile(path, file);
            });
        }));
}

void ParasPage::previewParameterFile(const std::string& path, const ParameterFileParse& file) {
    const CBLocalizations& texts = _motor.uiContext();
    if (!file.ok()) {
        const std::string why = parameterFileErrorText(texts, *file.error);
        _motor.notifier().warningToast(texts.toLocal("参数文件有误: ") + why);
        DebugLogger::w("Parameters file refused(" + path + "), error: " + why);
        return;
    }
    // Written whole: a value its meaning forbids refuses the file before anything is sent, as an
    // edit of that row would be refused.
    if (const auto fault = meaningFaultInSet(*file.values)) {
        const std::string why = meaningFaultText(texts, *file.values, *fault);
        _motor.notifier().warningToast(texts.toLocal("参数文件有误: ") + why);
        DebugLogger::w("Parameters file refused(" + path + "), error: " + why);
        return;
    }
    const auto differences = diffParameters(_motor.parameters, *file.values);
    if (differences.empty()) {
        _motor.notifier().infoToast(texts.toLocal("参数文件与当前参数相同"));
        return;
    }
    ParameterLoadDialog::ask(
        this, texts, QString::fromStdString(ParasPageState::fileNameOf(path)), differences,
        _guard.wrap([this, values = *file.values](bool yes) {
            if (!yes)
                return;
            // Stored before it is sent, as SYNC does, so a restart shows the values sent. The
            // Motor outlives the page: the outcome is shown after the panel closed too.
            Motor& motor = _motor;
            for (const auto& [id, value] : values) motor.parameters.set(id, value);
            motor.updateParametesInPrefs();
            QPointer<ParameterTrust> trust = _trust;
            const ParameterMap written = motor.parameters;
            _trust->loading(written);
            loadParameters(motor, values, [&motor, trust, written](const ParameterLoadOutcome& o) {
                showParameterLoadOutcome(motor.notifier(), motor.uiContext(), o);
                using Result = ParameterLoadOutcome::Result;
                const bool readBack =
                    o.result == Result::loaded || o.result == Result::readBackDiffers;
                if (trust)
                    trust->loaded(written, readBack ? std::optional<ParameterMap>(motor.parameters)
                                                    : std::nullopt);
            });
            refresh();
        }));
}

RowMark* ParasPage::markFor(int id) {
    auto* mark = new RowMark(this);
    _marks.emplace_back(id, mark);
    return mark;
}

void ParasPage::refreshMarks() {
    const CBLocalizations& texts = _motor.uiContext();
    for (const auto& [id, mark] : _marks) {
        const Number* value = _motor.parameters.find(id);
        const RowView view =
            _trust->rowView(id, value ? std::optional<Number>(*value) : std::nullopt);
        mark->show(view.state, QString::fromStdString(rowMarkToolTip(texts, id, view)));
    }
    for (const auto& [id, action] : _markActions) {
        const Number* value = _motor.parameters.find(id);
        const RowView view =
            _trust->rowView(id, value ? std::optional<Number>(*value) : std::nullopt);
        const bool shownMark = view.state != RowState::plain;
        if (shownMark) {
            action->setIcon(rowMarkIcon(view.state, ipx(12), devicePixelRatioF()));
            action->setToolTip(QString::fromStdString(rowMarkToolTip(texts, id, view)));
        }
        if (action->isVisible() != shownMark)
            action->setVisible(shownMark);
    }
}

void ParasPage::askReset() {
    ConfirmDialog::ask(this, local("重置参数？"), QString(), local("确定"), local("取消"), true,
                       _guard.wrap([this](bool yes) {
                           if (yes)
                               _motor.resetParameters();
                       }));
}

void ParasPage::askDeleteFile(const std::string& path) {
    if (_state.refuseIfRecorded(path))
        return;
    ConfirmDialog::ask(this, local("温馨提示"), local("确认删除指标LOG文件?"), local("是"),
                       local("否"), false, _guard.wrap([this, path](bool yes) {
                           if (yes)
                               _state.deleteFile(path);
                       }));
}

}  // namespace rovanta
