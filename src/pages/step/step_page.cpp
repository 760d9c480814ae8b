#include "pages/step/step_page.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcustomplot.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/localizations.h"
#include "base/notifier.h"
#include "motor/motor.h"
#include "ui/assets.h"
#include "ui/size_fit.h"

namespace rovanta {

namespace {

const QColor kPageColour = QColor::fromRgba(kStepPageColour);
const QColor kAxisColour(0x9E, 0x9E, 0x9E);
const QColor kTextColour(0xBD, 0xBD, 0xBD);

const char* const kStyle = R"(
QWidget#stepPage { background: #16191E; }
QWidget#stepBar { background: #20232C; }
QLabel { color: rgba(255, 255, 255, 0.75); }
QLabel#stepTitle { color: rgba(255, 255, 255, 0.87); font-weight: bold; }
QLabel#stepWhy { color: #FFB74D; }
QLabel#stepStatus { color: rgba(255, 255, 255, 0.87); }
QLabel#stepPresent, QLabel#stepRate { color: rgba(255, 255, 255, 0.54); }
QToolButton { color: rgba(255, 255, 255, 0.7); background: transparent; border: none;
              padding: 4px 8px; }
QToolButton:hover { color: #FFFFFF; background: rgba(255, 255, 255, 0.08); border-radius: 4px; }
QToolButton:disabled { color: #5A5A5A; }
QComboBox, QSpinBox, QDoubleSpinBox { color: #FFFFFF; background: #2B2D38;
              border: 1px solid #3C3F4C; border-radius: 3px; padding: 2px 4px; }
QComboBox:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled { color: #7A7A7A; }
QComboBox QAbstractItemView { color: #FFFFFF; background: #2B2D38;
              selection-background-color: #2F90FF; }
QPushButton { color: #FFFFFF; background: #2F90FF; border: none; border-radius: 4px;
              padding: 5px 14px; font-weight: bold; }
QPushButton:hover { background: #4AA0FF; }
QPushButton:disabled { color: #8A8A8A; background: #2B2D38; }
QPushButton#stepCancel { background: #C62828; }
QPushButton#stepCancel:hover { background: #E53935; }
)";

void styleAxis(QCPAxis* axis, const QFont& font) {
    axis->setBasePen(QPen(kAxisColour, 1));
    axis->setTickPen(QPen(kAxisColour, 1));
    axis->setSubTickPen(QPen(kAxisColour, 1));
    axis->setTickLabelColor(kTextColour);
    axis->setLabelColor(kTextColour);
    axis->setTickLabelFont(font);
    axis->setLabelFont(font);
    axis->grid()->setPen(QPen(QColor(255, 255, 255, 0x18), 1, Qt::DotLine));
    axis->grid()->setZeroLinePen(Qt::NoPen);
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

const char* loopWord(StepLoop loop) {
    switch (loop) {
        case StepLoop::speed:
            return "速度";
        case StepLoop::torque:
            return "力矩";
        case StepLoop::position:
            return "位置";
    }
    return "速度";
}

}  // namespace

StepPage::StepPage(Motor& motor, StepBench& bench, const CBLocalizations& texts, EventLoop& loop,
                   Notifier& notifier, StepPageInputs inputs, QWidget* parent)
    : QWidget(parent),
      _motor(motor),
      _bench(bench),
      _texts(texts),
      _loop(loop),
      _notifier(notifier),
      _inputs(std::move(inputs)),
      _run(std::make_unique<StepRun>(loop, motor, texts)) {
    setObjectName("stepPage");
    setAttribute(Qt::WA_StyledBackground);
    // The sizes go in the style sheet too: a widget styled by a sheet takes its font from the
    // sheet and the application, not from this page.
    setStyleSheet(QString(kStyle) +
                  QString("QWidget { font-size: %1px; } QLabel#stepTitle { font-size: %2px; }")
                      .arg(std::max(1, ipx(12)))
                      .arg(std::max(1, ipx(13))));
    QFont small = font();
    small.setPixelSize(std::max(1, ipx(12)));
    setFont(small);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The bar: BACK, the title, CLEAR.
    auto* bar = new QWidget(this);
    bar->setObjectName("stepBar");
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* line = new QHBoxLayout(bar);
    line->setContentsMargins(ipx(4), ipx(4), ipx(8), ipx(4));
    line->setSpacing(ipx(6));
    _back = new QToolButton(bar);
    _back->setObjectName("stepBack");
    _back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _back->setIcon(QIcon(backChevronPixmap(ipx(20), devicePixelRatioF())));
    _back->setIconSize(QSize(ipx(20), ipx(20)));
    _back->setText(local("返回"));
    _back->setCursor(Qt::PointingHandCursor);
    line->addWidget(_back);
    auto* title = new QLabel(local("阶跃响应"), bar);
    title->setObjectName("stepTitle");
    QFont titleFont = small;
    titleFont.setPixelSize(std::max(1, ipx(13)));
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    line->addWidget(title, 1);
    _clear = new QToolButton(bar);
    _clear->setObjectName("stepClear");
    _clear->setText(local("清除叠加"));
    _clear->setCursor(Qt::PointingHandCursor);
    line->addWidget(_clear);
    column->addWidget(bar);

    // The controls: loop, target, hold; RUN and CANCEL; the present target and the limit.
    auto* controls = new QWidget(this);
    // As wide as a portrait window at most: a wide window leaves the rest to the chart's title.
    controls->setMaximumWidth(ipx(560));
    auto* grid = new QGridLayout(controls);
    grid->setContentsMargins(ipx(10), ipx(8), ipx(10), ipx(4));
    grid->setHorizontalSpacing(ipx(8));
    grid->setVerticalSpacing(ipx(6));
    _loopBox = new QComboBox(controls);
    _loopBox->setObjectName("stepLoop");
    for (StepLoop l : {StepLoop::speed, StepLoop::torque, StepLoop::position})
        _loopBox->addItem(local(loopWord(l)), static_cast<int>(l));
    _target = new QDoubleSpinBox(controls);
    _target->setObjectName("stepTarget");
    _target->setKeyboardTracking(false);
    _target->setMinimumWidth(ipx(90));
    _unit = new QLabel(controls);
    _hold = new QSpinBox(controls);
    _hold->setObjectName("stepHold");
    _hold->setRange(kStepHoldMinMs, kStepHoldMaxMs);
    _hold->setSingleStep(50);
    _hold->setValue(kStepHoldDefaultMs);
    _hold->setSuffix(" ms");
    // Typed or wheeled: the page's dark style has no arrows to draw.
    _target->setButtonSymbols(QAbstractSpinBox::NoButtons);
    _hold->setButtonSymbols(QAbstractSpinBox::NoButtons);
    _runButton = new QPushButton(local("运行阶跃"), controls);
    _runButton->setObjectName("stepRun");
    _runButton->setCursor(Qt::PointingHandCursor);
    _cancelButton = new QPushButton(local("取消"), controls);
    _cancelButton->setObjectName("stepCancel");
    _cancelButton->setCursor(Qt::PointingHandCursor);
    _cancelButton->hide();
    grid->addWidget(new QLabel(local("回路"), controls), 0, 0);
    grid->addWidget(_loopBox, 0, 1);
    grid->addWidget(new QLabel(local("目标"), controls), 0, 2);
    auto* targetRow = new QHBoxLayout;
    targetRow->setSpacing(ipx(4));
    targetRow->addWidget(_target, 1);
    targetRow->addWidget(_unit);
    grid->addLayout(targetRow, 0, 3);
    grid->addWidget(new QLabel(local("保持"), controls), 1, 0);
    grid->addWidget(_hold, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(_runButton, 1);
    buttons->addWidget(_cancelButton, 1);
    grid->addLayout(buttons, 1, 2, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 2);
    _present = new QLabel(controls);
    _present->setObjectName("stepPresent");
    grid->addWidget(_present, 2, 0, 1, 4);
    column->addWidget(controls, 0, Qt::AlignLeft);
    // Why RUN waits, and the page's last word, over the page's whole width.
    auto* words = new QWidget(this);
    auto* wordColumn = new QVBoxLayout(words);
    wordColumn->setContentsMargins(ipx(10), 0, ipx(10), ipx(4));
    wordColumn->setSpacing(ipx(2));
    _why = new QLabel(words);
    _why->setObjectName("stepWhy");
    _why->setWordWrap(true);
    wordColumn->addWidget(_why);
    _status = new QLabel(words);
    _status->setObjectName("stepStatus");
    _status->setWordWrap(true);
    _status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    wordColumn->addWidget(_status);
    column->addWidget(words);

    // The chart and the table of figures.
    auto* bodyBox = new QWidget(this);
    _body = new QBoxLayout(QBoxLayout::TopToBottom, bodyBox);
    _body->setContentsMargins(ipx(4), 0, ipx(8), ipx(6));
    _body->setSpacing(ipx(6));
    _plot = new QCustomPlot(bodyBox);
    _plot->setObjectName("stepChart");
    _plot->setBackground(QBrush(kPageColour));
    _plot->axisRect()->setBackground(QBrush(kPageColour));
    _plot->setNoAntialiasingOnDrag(true);
    QFont axisFont = small;
    axisFont.setPixelSize(std::max(1, ipx(11)));
    styleAxis(_plot->xAxis, axisFont);
    styleAxis(_plot->yAxis, axisFont);
    _plot->xAxis->setLabel("ms");
    _plot->setMinimumHeight(ipx(200));
    // The marks' labels are placed once the plot knows its size, before it draws.
    connect(_plot, &QCustomPlot::afterLayout, this, [this] { placeMarkLabels(); });
    _body->addWidget(_plot, 1);
    _side = new QWidget(bodyBox);
    auto* sideColumn = new QVBoxLayout(_side);
    sideColumn->setContentsMargins(ipx(6), 0, 0, 0);
    sideColumn->setSpacing(ipx(4));
    _figures = new QWidget(_side);
    _figures->setObjectName("stepFigures");
    _figureGrid = new QGridLayout(_figures);
    _figureGrid->setContentsMargins(0, 0, 0, 0);
    _figureGrid->setHorizontalSpacing(ipx(10));
    _figureGrid->setVerticalSpacing(ipx(2));
    sideColumn->addWidget(_figures);
    _rate = new QLabel(_side);
    _rate->setObjectName("stepRate");
    sideColumn->addWidget(_rate);
    sideColumn->addStretch(1);
    _body->addWidget(_side);
    column->addWidget(bodyBox, 1);

    connect(_back, &QToolButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    connect(_clear, &QToolButton::clicked, this, [this] {
        _bench.overlay.clear(this->loop());
        refreshChart();
        refreshFigures();
    });
    connect(_loopBox, &QComboBox::currentIndexChanged, this, [this] { onLoopChanged(); });
    connect(_target, &QDoubleSpinBox::valueChanged, this, [this] { refreshRunState(); });
    connect(_runButton, &QPushButton::clicked, this, [this] { requestRun(); });
    connect(_cancelButton, &QPushButton::clicked, this, [this] { cancelStep(); });

    _onStatus = _motor.events.runtimeStatus.connect([this] {
        refreshPresent();
        refreshRunState();
    });
    _onParameters = _motor.events.parametersRetrieved.connect([this] {
        refreshLimits();
        refreshRunState();
    });
    _onLink = _motor.events.linkState.connect([this](bool) { refreshRunState(); });

    _loopBox->setCurrentIndex(static_cast<int>(_inputs.loop));
    onLoopChanged();
    placeBody();
    // Esc reaches this page before the home page, which would stop the motor without ending
    // the step.
    qApp->installEventFilter(this);
}

StepPage::~StepPage() {
    qApp->removeEventFilter(this);
    _onStatus.disconnect();
    _onParameters.disconnect();
    _onLink.disconnect();
    if (_confirm)
        delete _confirm.data();
    if (_run->running()) {
        _closing = true;
        _run->cancel();
    }
}

QString StepPage::local(const char* text) const {
    return q(_texts.toLocal(text));
}

StepLoop StepPage::loop() const {
    return static_cast<StepLoop>(_loopBox->currentData().toInt());
}

void StepPage::setLoop(StepLoop l) {
    _loopBox->setCurrentIndex(static_cast<int>(l));
}

void StepPage::setTarget(double target) {
    _target->setValue(target);
}

void StepPage::setHoldMs(int ms) {
    _hold->setValue(ms);
}

StepRequest StepPage::request() const {
    StepRequest r;
    r.loop = loop();
    r.target = _target->value();
    r.hold = static_cast<Micros>(_hold->value()) * kMillis;
    return r;
}

bool StepPage::running() const {
    return _run->running();
}

QString StepPage::statusText() const {
    return _statusText;
}

void StepPage::onLoopChanged() {
    const StepLoop l = loop();
    const QString unit = q(stepLoopUnit(l));
    _unit->setText(unit);
    _target->blockSignals(true);
    _target->setDecimals(l == StepLoop::speed ? 1 : 3);
    _target->setSingleStep(l == StepLoop::speed ? 50 : 0.1);
    _target->blockSignals(false);
    refreshLimits();
    // A new loop starts from its present target; the operator types the step's.
    _target->setValue(_inputs.presentTarget ? _inputs.presentTarget(l) : 0.0);
    _plot->yAxis->setLabel(unit);
    refreshRunState();
    refreshChart();
    refreshFigures();
}

void StepPage::refreshLimits() {
    const StepLoop l = loop();
    const double limit = StepRun::limitOf(_motor, l);
    // The box keeps what the operator typed when the drive's parameters come again.
    _target->blockSignals(true);
    if (l == StepLoop::position)
        _target->setRange(0, std::max(0.0, limit - 0.001));
    else
        _target->setRange(-limit, limit);
    _target->blockSignals(false);
    refreshPresent();
}

void StepPage::refreshPresent() {
    const StepLoop l = loop();
    const double present = _inputs.presentTarget ? _inputs.presentTarget(l) : 0.0;
    _present->setText(q(filledText(
        _texts.toLocal(l == StepLoop::position ? "当前目标 %1 %2, 范围 0 至 %3 %2"
                                               : "当前目标 %1 %2, 限值 ±%3 %2"),
        {stepValueText(present), stepLoopUnit(l), stepValueText(StepRun::limitOf(_motor, l))})));
}

void StepPage::refreshRunState() {
    const bool busy = _run->running();
    _runButton->setVisible(!busy);
    _cancelButton->setVisible(busy);
    _loopBox->setEnabled(!busy);
    _target->setEnabled(!busy);
    _hold->setEnabled(!busy);
    _clear->setEnabled(!busy);
    const std::string why = busy ? std::string() : _run->refusal(request());
    _runButton->setEnabled(!busy && why.empty() && !_confirm);
    _why->setText(q(why));
    _why->setVisible(!why.empty());
}

void StepPage::requestRun() {
    if (_run->running() || _confirm)
        return;
    const StepRequest r = request();
    if (const std::string why = _run->refusal(r); !why.empty()) {
        _notifier.warningToast(why);
        refreshRunState();
        return;
    }
    const double from = _inputs.presentTarget ? _inputs.presentTarget(r.loop) : 0.0;
    auto* box = new QMessageBox(
        QMessageBox::Question, local("运行阶跃"),
        q(stepConfirmText(_texts, r.loop, from, r.target, static_cast<int>(r.hold / kMillis))),
        QMessageBox::NoButton, this);
    box->setObjectName("stepConfirm");
    box->addButton(local("运行"), QMessageBox::AcceptRole)->setObjectName("stepConfirmRun");
    box->setDefaultButton(
        qobject_cast<QPushButton*>(box->addButton(local("取消"), QMessageBox::RejectRole)));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setStyleSheet("QLabel { color: #FFFFFF; } QMessageBox { background: #20232C; }");
    _confirm = box;
    // Asked without a nested event loop: the answer comes back as a signal.
    connect(box, &QMessageBox::finished, this, [this, box, r] {
        const bool run = box->clickedButton() &&
                         box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
        _confirm = nullptr;
        if (run)
            start(r);
        else
            refreshRunState();
    });
    refreshRunState();
    box->open();
}

void StepPage::start(const StepRequest& r) {
    // The link or the motor may have gone while the question was open: StepRun refuses then.
    setStatus(_texts.toLocal("阶跃进行中..."));
    QPointer<StepPage> self(this);
    _run->start(r, [self, this, &notifier = _notifier, &texts = _texts,
                    &bench = _bench](const StepOutcome& outcome) {
        if (self && !_closing) {
            onStepDone(outcome);
            return;
        }
        // The page is going: only the toast and the recording.
        notifier.warningToast(outcome.message);
        if (!outcome.capture.records.empty())
            bench.saver.save(outcome, [&notifier, &texts](const std::string& path,
                                                          const std::string& trouble) {
                if (trouble.empty())
                    notifier.infoToast(filledText(texts.toLocal("阶跃已保存: %1"), {path}));
                else
                    notifier.warningToast(filledText(texts.toLocal("阶跃未能保存: %1"), {trouble}));
            });
    });
    refreshRunState();
}

void StepPage::onStepDone(const StepOutcome& outcome) {
    std::string said = outcome.message;
    if (outcome.end == StepEnd::completed && outcome.metrics) {
        const StepRunView& run = _bench.overlay.add(outcome);
        said = "#" + std::to_string(run.number) + " " +
               stepConfirmText(_texts, outcome.request.loop, outcome.previousTarget,
                               outcome.request.target,
                               static_cast<int>(outcome.request.hold / kMillis)) +
               ": " + outcome.message;
        if (outcome.metrics->settled())
            _notifier.successToast(outcome.message);
        else
            _notifier.warningToast(outcome.message);
        if (loop() != outcome.request.loop)
            setLoop(outcome.request.loop);
        refreshChart();
        refreshFigures();
    } else if (outcome.end == StepEnd::emergencyStop || outcome.end == StepEnd::fault) {
        _notifier.errorToast(outcome.message);
    } else {
        _notifier.warningToast(outcome.message);
    }
    setStatus(said);
    refreshRunState();
    if (outcome.capture.records.empty())
        return;
    QPointer<StepPage> self(this);
    _bench.saver.save(outcome, [self, said, &notifier = _notifier, &texts = _texts](
                                   const std::string& path, const std::string& trouble) {
        const std::string text = trouble.empty()
                                     ? filledText(texts.toLocal("阶跃已保存: %1"), {path})
                                     : filledText(texts.toLocal("阶跃未能保存: %1"), {trouble});
        if (trouble.empty())
            notifier.infoToast(text);
        else
            notifier.warningToast(text);
        if (self)
            self->setStatus(said + "\n" + text);
    });
}

void StepPage::cancelStep() {
    _run->cancel();
}

void StepPage::emergencyStop() {
    _run->emergencyStop();
}

void StepPage::setStatus(const std::string& text) {
    _statusText = q(text);
    // A path has no blanks: it may break after each separator, so it is never cut off.
    QString shown = _statusText;
    shown.replace('/', QStringLiteral("/\u200B"));
    shown.replace('\\', QStringLiteral("\\\u200B"));
    _status->setText(shown);
}

void StepPage::refreshChart() {
    _plot->clearGraphs();
    _plot->clearItems();
    _marks.clear();
    const auto& runs = _bench.overlay.runs(loop());
    _clear->setEnabled(!runs.empty() && !_run->running());
    if (runs.empty()) {
        _plot->xAxis->setRange(-100, 500);
        _plot->yAxis->setRange(0, 1);
        _rate->clear();
        _plot->replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    double fromMs = 0, toMs = 0;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    auto take = [&](double v) {
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    };
    // The oldest first, so the newest lies on top.
    for (std::size_t k = runs.size(); k-- > 0;) {
        const StepRunView& run = runs[k];
        const std::vector<StepPoint> points = stepResponsePoints(run);
        QVector<QCPGraphData> series;
        series.reserve(static_cast<qsizetype>(points.size()));
        for (const StepPoint& p : points) {
            series.push_back(QCPGraphData(p.ms, p.value));
            take(p.value);
        }
        if (!points.empty()) {
            fromMs = std::min(fromMs, points.front().ms);
            toMs = std::max(toMs, points.back().ms);
        }
        QCPGraph* graph = _plot->addGraph();
        graph->data()->set(series, true);
        graph->setPen(QPen(QColor::fromRgba(stepRunColour(k)), k == 0 ? 1.6 : 1.0));
        graph->setName(QString("#%1").arg(run.number));
    }
    // The newest step's reference and marks.
    const StepRunView& newest = runs.front();
    QVector<QCPGraphData> ref;
    for (const StepPoint& p :
         stepReferencePoints(newest.previousTarget, newest.target, fromMs, toMs)) {
        ref.push_back(QCPGraphData(p.ms, p.value));
        take(p.value);
    }
    QCPGraph* reference = _plot->addGraph();
    reference->setLineStyle(QCPGraph::lsLine);
    reference->data()->set(ref, false);  // the step's two points at x = 0 keep their order
    reference->setPen(QPen(QColor::fromRgba(kStepReferenceColour), 1, Qt::DashLine));
    _marks = stepMarks(_texts, newest.metrics);
    const QColor markColour = QColor::fromRgba(kStepMarkColour);
    QVector<QCPGraphData> dots;
    for (const StepMark& m : _marks) {
        auto* line = new QCPItemStraightLine(_plot);
        line->point1->setCoords(m.ms, 0);
        line->point2->setCoords(m.ms, 1);
        line->setPen(QPen(QColor(markColour.red(), markColour.green(), markColour.blue(), 0x90), 1,
                          Qt::DotLine));
        dots.push_back(QCPGraphData(m.ms, m.value));
        auto* label = new QCPItemText(_plot);
        label->setText(q(m.label));
        label->setColor(markColour);
        QFont f = font();
        f.setPixelSize(std::max(1, ipx(10)));
        label->setFont(f);
        label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->position->setTypeX(QCPItemPosition::ptPlotCoords);
        label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        label->position->setCoords(m.ms, 0.01);
        label->setClipToAxisRect(true);
    }
    QCPGraph* markDots = _plot->addGraph();
    markDots->setLineStyle(QCPGraph::lsNone);
    markDots->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, markColour, 6));
    markDots->data()->set(dots, true);
    const double span = std::isfinite(high - low) && high > low ? high - low : 1.0;
    // Room above the response for the marks' labels.
    _plot->yAxis->setRange(low - span * 0.06, high + span * 0.22);
    _plot->xAxis->setRange(fromMs, std::max(toMs, fromMs + 1));
    _rate->setText(local("记录速率") + " " +
                   q(stepRateText(_texts, newest.recordRateHz, newest.rateFromDrive)));
    _plot->replot(QCustomPlot::rpQueuedReplot);
}

void StepPage::placeMarkLabels() {
    // Labels of marks close together go to rows of their own, one below the other.
    std::vector<QCPItemText*> labels;
    for (int i = 0; i < _plot->itemCount(); ++i)
        if (auto* t = qobject_cast<QCPItemText*>(_plot->item(i)))
            labels.push_back(t);
    if (labels.empty())
        return;
    std::vector<double> centres, widths;
    for (QCPItemText* t : labels) {
        centres.push_back(_plot->xAxis->coordToPixel(t->position->coords().x()));
        widths.push_back(QFontMetrics(t->font()).horizontalAdvance(t->text()) + 4.0);
    }
    const std::vector<int> rows = markLabelRows(centres, widths, 4);
    const double height = std::max(1, _plot->axisRect()->height());
    const double rowHeight = QFontMetrics(labels.front()->font()).height() + 1.0;
    for (std::size_t i = 0; i < labels.size(); ++i)
        labels[i]->position->setCoords(labels[i]->position->coords().x(),
                                       (2 + rows[i] * rowHeight) / height);
}

void StepPage::refreshFigures() {
    while (QLayoutItem* item = _figureGrid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& runs = _bench.overlay.runs(loop());
    if (runs.empty()) {
        auto* none = new QLabel(local("还没有阶跃"), _figures);
        _figureGrid->addWidget(none, 0, 0);
        return;
    }
    QFont bold = font();
    bold.setBold(true);
    for (std::size_t k = 0; k < runs.size(); ++k) {
        auto* head = new QLabel(QString("#%1").arg(runs[k].number), _figures);
        head->setFont(bold);
        head->setStyleSheet(
            QString("color: %1;").arg(QColor::fromRgba(stepRunColour(k)).name(QColor::HexRgb)));
        head->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        _figureGrid->addWidget(head, 0, static_cast<int>(k) + 1);
    }
    // The runs' columns close to the names; the rest of the width stays empty.
    for (int c = 0; c <= static_cast<int>(kStepOverlayRuns) + 1; ++c)
        _figureGrid->setColumnStretch(c, c == static_cast<int>(runs.size()) + 1 ? 1 : 0);
    const std::vector<StepFigureRow> rows = stepFigureRows(_texts, runs, stepLoopUnit(loop()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int row = static_cast<int>(r) + 1;
        _figureGrid->addWidget(new QLabel(q(rows[r].name), _figures), row, 0);
        for (std::size_t k = 0; k < rows[r].values.size(); ++k) {
            auto* value = new QLabel(q(rows[r].values[k]), _figures);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setStyleSheet(
                QString("color: %1;").arg(QColor::fromRgba(stepRunColour(k)).name(QColor::HexRgb)));
            _figureGrid->addWidget(value, row, static_cast<int>(k) + 1);
        }
    }
}

void StepPage::placeBody() {
    const bool portrait = height() >= width();
    if (_placed && portrait == _portrait)
        return;
    _placed = true;
    _portrait = portrait;
    _body->setDirection(portrait ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void StepPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBody();
}

bool StepPage::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && _run->running() &&
        qobject_cast<QWidget*>(watched)) {
        // During a step Esc ends it with the motor stopped; otherwise the home page's emergency
        // stop takes the key.
        event->accept();
        if (type == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            emergencyStop();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace rovanta
