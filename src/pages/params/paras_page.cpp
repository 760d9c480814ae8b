// The parameters page's frame: the title, the tabs and their pages, the floating buttons laid
// over them, and the refresh that shows every value anew.

#include "pages/params/paras_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "base/localizations.h"
#include "base/preferences_store.h"
#include "motor/motor.h"
#include "pages/params/paras_row_mark.h"
#include "pages/params/paras_trust.h"
#include "pages/params/paras_widgets.h"
#include "ui/desk_keys.h"
#include "ui/size_fit.h"

namespace rovanta {

using namespace paras;

// The order matters: the tabs and pages come first, then the callbacks of _state and _trust, then
// the Motor's events, and only then the first fill and refresh, which rely on them. _state gets
// its references from _services, as the `services` argument has been moved from.
ParasPage::ParasPage(Motor& motor, ParasPageServices services, ParasPageInputs inputs,
                     QWidget* parent, std::unique_ptr<FileJobQueue> fileJobs)
    : QWidget(parent),
      _motor(motor),
      _services(std::move(services)),
      _inputs(std::move(inputs)),
      _logEnabled(_inputs.logEnabled),
      _state(_services.loop, _services.desktop, _services.texts, _services.notifier,
             std::move(fileJobs)) {
    setObjectName("parasPage");
    // Made before the page listens to the Motor, so each read reaches the marks first.
    _trust = &ParameterTrust::of(
        window(), _motor, {_services.loop, _services.texts, _services.notifier, _services.desktop});
    // A QWidget subclass does not paint a style sheet's background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(pageStyle());
    setMinimumWidth(ipx(kPanelWidth));
    QFont f = font();
    f.setPixelSize(ipx(kTextPixels));
    setFont(f);
    // Reserved before the tabs are built, with one place per text row of both tables, so filling
    // it up to that number moves no binding in memory.
    _bindings.reserve(motorTabRows().size() + driveTabRows().size());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTitle());
    column->addWidget(buildTabs());

    _pages = new QStackedWidget(this);
    // Must follow the order of the tabs, as the bar's index is passed on unchanged as the page's.
    _pages->addWidget(scrolling(buildMotorTab(), _pages));
    _pages->addWidget(scrolling(buildDriveTab(), _pages));
    _pages->addWidget(scrolling(buildDataTab(), _pages));
    column->addWidget(_pages, 1);
    connect(_tabs, &QTabBar::currentChanged, _pages, &QStackedWidget::setCurrentIndex);
    // An index outside the three tabs is brought to the nearest: -1 opens 0, and 5 opens 2.
    showTab(std::clamp(_inputs.initialTabIndex, 0, 2));

    _floating = buildFloatingButtons();

    _state.isBeingRecorded = [this](const std::string& path) { return isBeingRecorded(path); };
    _state.letGo = [this](const std::string& path) {
        if (_inputs.recorderLetsGo)
            _inputs.recorderLetsGo(path);
    };
    _state.onChanged = [this] { refreshLogList(); };

    _trust->onChanged = [this] { refreshMarks(); };
    _onParameters = _motor.events.parametersRetrieved.connect([this] { refresh(); });
    _onLinkState = _motor.events.linkState.connect([this](bool) { refresh(); });
    // The status poll redraws the home page twice a second; the ports are listed again only on
    // the other redraws and when their dropdown opens.
    _onRuntime = _motor.events.runtimeStatus.connect([this] { refresh(false); });

    // The stored values may have been changed by another program; the reload completes later.
    if (_services.prefs)
        _services.prefs->reload();
    // Follows the setting of onChanged, so a change fill() reports reaches the list;
    // refreshLogList() below draws it even without such a report.
    _state.fill();
    refresh();
    refreshLogList();
}

ParasPage::~ParasPage() {
    // The page does not own _trust, which is tied to the window and can outlive it; the callback
    // captures the page and must not run after this.
    _trust->onChanged = nullptr;
}

QWidget* ParasPage::buildTitle() {
    // The title, and below it the drive's name and version while connected.
    auto* titleBox = new QWidget(this);
    auto* titleColumn = new QVBoxLayout(titleBox);
    titleColumn->setContentsMargins(0, ipx(8), 0, ipx(4));
    titleColumn->setSpacing(0);
    QLabel* title = textLabel(local("参数配置"), titleBox, "title");
    _device = textLabel(QString(), titleBox, "device");
    QFont titleFont = title->font();
    titleFont.setPixelSize(ipx(kTitlePixels));
    titleFont.setBold(true);
    title->setFont(titleFont);
    QFont deviceFont = _device->font();
    deviceFont.setPixelSize(ipx(kDevicePixels));
    _device->setFont(deviceFont);
    for (QLabel* l : {title, _device}) {
        l->setAlignment(Qt::AlignCenter);
        titleColumn->addWidget(l);
    }
    return titleBox;
}

QTabBar* ParasPage::buildTabs() {
    _tabs = new QTabBar(this);
    _tabs->setObjectName("tabs");
    _tabs->setExpanding(true);
    _tabs->setDrawBase(false);
    _tabs->setFocusPolicy(Qt::NoFocus);
    for (const char* tab : {"电机参数", "驱动参数", "数据存储"}) _tabs->addTab(local(tab));
    // Each tab names its key (Ctrl+1 to Ctrl+3), which opens the page at it from anywhere.
    const DeskKey tabKeys[] = {DeskKey::motorTab, DeskKey::driveTab, DeskKey::dataTab};
    // Tabs and keys pair up by position: a fourth tab needs a fourth key, or tabKeys is read past
    // its end.
    for (int i = 0; i < _tabs->count(); ++i)
        _tabs->setTabToolTip(
            i, QString::fromStdString(deskKeyTip(_tabs->tabText(i).toStdString(), tabKeys[i])));
    return _tabs;
}

// Sets the pages itself too, since the bar signals nothing when the index is already current.
void ParasPage::showTab(int index) {
    _tabs->setCurrentIndex(index);
    _pages->setCurrentIndex(index);
}

QString ParasPage::local(const char* text) const {
    return QString::fromStdString(_services.texts.toLocal(text));
}

QString ParasPage::shown(PageText text) const {
    return QString::fromStdString(shownText(_services.texts, text));
}

void ParasPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Resizes can come before the constructor has made the buttons. Afterwards they keep to the
    // lower right corner: with a width of 400, buttons 60 wide and an inset of 16, the left edge
    // is at 324.
    if (_floating) {
        _floating->adjustSize();
        const int inset = ipx(16);
        _floating->move(width() - _floating->width() - inset,
                        height() - _floating->height() - inset);
        _floating->raise();
    }
}

// Serves read parameters, link changes and the status poll alike. The marks come last here but
// also change alone, when _trust reports something, so they have their own method.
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
    refreshMotorTab();
    refreshDriveTab();

    if (_logSwitch->isChecked() != _logEnabled)
        _logSwitch->setChecked(_logEnabled);
    if (listPorts)
        refreshSerialPorts();
    refreshMarks();
}

// The pair of id and mark is all refreshMarks() needs to find it; the same id may be registered
// more than once. The caller puts the mark into a layout, and the page is its parent until then.
RowMark* ParasPage::markFor(int id) {
    auto* mark = new RowMark(this);
    _marks.emplace_back(id, mark);
    return mark;
}

void ParasPage::refreshMarks() {
    const CBLocalizations& texts = _services.texts;
    // One copy of the edited values serves the whole pass, so each mark is judged on the same
    // state.
    const ParameterMap edited = _motor.editedParameters();
    auto viewOf = [&](int id) {
        const Number* value = edited.find(id);
        // An id with no value goes on as nullopt, which keeps it apart from a value of 0.
        return _trust->rowView(id, value ? std::optional<Number>(*value) : std::nullopt);
    };
    for (const auto& [id, mark] : _marks) {
        const RowView view = viewOf(id);
        mark->show(view.state, QString::fromStdString(rowMarkToolTip(texts, id, view)));
    }
    // These marks are actions rather than widgets; a plain row hides its action, and the old icon
    // and tooltip stay unseen until another state replaces them.
    for (const auto& [id, action] : _markActions) {
        const RowView view = viewOf(id);
        const bool shownMark = view.state != RowState::plain;
        if (shownMark) {
            action->setIcon(rowMarkIcon(view.state, ipx(12), devicePixelRatioF()));
            action->setToolTip(QString::fromStdString(rowMarkToolTip(texts, id, view)));
        }
        if (action->isVisible() != shownMark)
            action->setVisible(shownMark);
    }
}

}  // namespace rovanta
