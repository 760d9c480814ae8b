#include "motor/motor.h"

#include "base/notifier.h"
#include "base/preferences_store.h"
#include "base/text_forms.h"
#include "records/debug_logger.h"

namespace rovanta {

namespace {

constexpr Micros kStatusCheckPeriod = 500 * kMillis;
constexpr Micros kResyncDataLogDelay = 50 * kMillis;

// The polled runtime registers, in the order of the request and of the reply's values.
constexpr int kPolledRegisters[] = {
    reg::withMotor(reg::kMotorState), reg::withMotor(reg::kFaults),
    reg::withMotor(reg::kBusVoltage), reg::withMotor(reg::kTemperatures),
    reg::withMotor(reg::kPower),      reg::withMotor(reg::kSpeedRef),
};

// The text of a drive status code, in Chinese as the text table keys it.
const char* errorText(int code) {
    switch (code) {
        case mcp::kOk:
            return "无错误";
        case mcp::kFailed:
            return "指令执行失败!";
        case mcp::kUnknownCommand:
            return "无法识别的指令!";
        case mcp::kUnknownDataId:
            return "无法处理该数据编号!";
        case mcp::kReadOnly:
        case mcp::kUnknownRegister:
            return "无法识别该寄存器数据!";
        case mcp::kBadText:
            return "字符串格式不正确!";
        case mcp::kBadType:
            return "无法处理该数据类型!";
        case mcp::kNoSyncSpace:
        case mcp::kNoAsyncSpace:
            return "电机的发送缓存不够!";
        case mcp::kBadRaw:
            return "无法处理该原始数据!";
        case mcp::kBusy:
            return "电机忙无法处理!";
        case mcp::kNotConnected:
            return "电机未连接!";
        default:
            return "未知错误!";
    }
}

}  // namespace

Motor::Motor(EventLoop& loop, const CBLocalizations& uiContext, Notifier& notifier,
             DesktopServices& desktop, std::unique_ptr<MotorControlProtocol> link)
    : mcp(std::move(link)),
      _loop(loop),
      _uiContext(uiContext),
      _notifier(notifier),
      _desktop(desktop) {
    manufactureInfo = {{reg::withMotor(reg::kVersionText), "0.0"},
                       {reg::withMotor(reg::kDriveName), "Velmora"}};
    for (int id : kPolledRegisters) runtimeRegs.emplace_back(id, std::int64_t{0});
    installLinkCallbacks();
    startStatusChecker();
}

Motor::~Motor() {
    stopStatusChecker();
    // The link's callbacks and pending handlers point at this Motor: let them go first.
    mcp.reset();
}

void Motor::setCallbacks(Callback onConnected, Callback onParametersRetrieved,
                         Callback onRuntimeStatus, DataLogCallback onDataLog) {
    auto listen = [](auto& signal, auto&& listener) {
        return listener ? signal.connect(std::move(listener))
                        : typename std::remove_reference_t<decltype(signal)>::Connection();
    };
    _onConnected = listen(events.connected, std::move(onConnected));
    _onParametersRetrieved = listen(events.parametersRetrieved, std::move(onParametersRetrieved));
    _onRuntimeStatus = listen(events.runtimeStatus, std::move(onRuntimeStatus));
    _onDataLog = listen(events.dataLog, std::move(onDataLog));
}

void Motor::setPrefs(std::shared_ptr<PreferencesStore> store) {
    prefs = std::move(store);
    if (!prefs)
        return;
    if (prefs->isReady()) {
        applyPrefs();
        return;
    }
    prefs->whenReady(_guard.wrap([this] { applyPrefs(); }));
}

void Motor::applyPrefs() {
    if (_parametersFromDrive) {
        // The drive answered before the store was ready: its values win over stored ones.
        updateParametesInPrefs();
        return;
    }
    if (auto stoppedAt = overlayParametersFromPrefs(parameters, *prefs)) {
        DebugLogger::w([&] {
            std::string name = paramName(*stoppedAt);
            return "Stored parameter is not a number(" + name + ": " +
                   prefs->getString(name).value_or("") +
                   "), the stored values from it on are ignored";
        });
    }
}

void Motor::installLinkCallbacks() {
    mcp->setCallbacks([this] { onLinkConnected(); }, [this] { onLinkDisconnected(); },
                      [this] {
                          DebugLogger::d(_uiContext.toLocal("BEACON电机"));
                          std::string text = _uiContext.toLocal("尝试连接电机...");
                          _notifier.infoToast(text);
                          DebugLogger::i(text);
                      },
                      [this] { DebugLogger::d(_uiContext.toLocal("PING电机")); },
                      [this](std::uint32_t timestamp, std::uint16_t trailer, const Bytes& data) {
                          _decodeDataLog(timestamp, trailer, data);
                      },
                      [this](int code) { _onError(code); });
}

void Motor::onLinkConnected() {
    std::string text = _uiContext.toLocal("电机连接成功! 正在获取电机参数...");
    _notifier.successToast(text);
    DebugLogger::i(text);
    events.linkState.notify(true);
    events.connected.notify();
    retrieveParameters();
    retrieveManufacture();
}

void Motor::onLinkDisconnected() {
    synced = false;
    std::string text = _uiContext.toLocal("电机失去连接!");
    _notifier.warningToast(text);
    DebugLogger::w(text);
    setRuntimeReg(reg::withMotor(reg::kMotorState), std::int64_t{motor_state::kStop});
    events.linkState.notify(false);
    events.runtimeStatus.notify();
}

std::string Motor::manufactureText(int id) const {
    for (const auto& [key, text] : manufactureInfo)
        if (key == id)
            return text;
    return {};
}

bool Motor::isConnected() const {
    return mcp && mcp->aspepState == ASPEP_sm_type::aspepConnected;
}

bool Motor::refuseWhileDisconnected(const ReplyDone& done) {
    if (isConnected())
        return false;
    _onError(mcp::kNotConnected);
    if (done)
        done(mcp::kNotConnected);
    return true;
}

std::optional<Number> Motor::getRuntimeReg(int id) const {
    int polledId = reg::withMotor(id);
    for (const auto& [key, value] : runtimeRegs)
        if (key == polledId)
            return value;
    return std::nullopt;
}

void Motor::setRuntimeReg(int polledId, const Number& value) {
    for (auto& [key, stored] : runtimeRegs) {
        if (key == polledId) {
            stored = value;
            return;
        }
    }
}

void Motor::startStatusChecker() {
    stopStatusChecker();
    statusCheckTimer =
        _loop.startPeriodic(kStatusCheckPeriod, _guard.wrap([this] { _statusCheckTick(); }));
}

void Motor::stopStatusChecker() {
    if (statusCheckTimer != 0)
        _loop.cancel(statusCheckTimer);
    statusCheckTimer = 0;
}

void Motor::_statusCheckTick() {
    if (!isConnected())
        return;
    if (synced) {
        retrieveRuntimeStatus();
        return;
    }
    // The parameter read is a user command, and user commands go out one after another: while
    // one waits for its answer (an earlier read, or the page's write), a read of this tick would
    // only queue behind it, a new one every 500 ms. The first tick after the answer reads.
    if (!mcp->replyKeyBusy(mcp::kUserCmd, 0))
        retrieveParameters();
    retrieveManufacture();
    after(kResyncDataLogDelay, [this] { configDataLog(dataLogCfg); });
}

void Motor::after(Micros delay, std::function<void()> task) {
    _loop.startTimer(delay, _guard.wrap(std::move(task)));
}

void Motor::retrieveRuntimeStatus() {
    DebugLogger::d("retrieveRuntimeStatus()");
    if (!isConnected())
        return;
    ByteWriter request;
    for (const auto& [id, value] : runtimeRegs) request.u16le(static_cast<std::uint32_t>(id));
    mcp->cmdGetDataElements(request.take(), nextReadTag(), _guard.wrap([this](const Bytes& res) {
        if (res.empty()) {
            DebugLogger::w("retrieveRuntimeStatus() timeout");
            return;
        }
        int status = res.back();
        if (status != 0)
            _onError(status);
        DebugLogger::d([&] {
            return "retrieveRuntimeStatus()=" + formatInt(status) + ", res: " + formatBytes(res);
        });
        ByteReader reader(ByteView(res).first(res.size() - 1));
        for (std::size_t i = 0; i < runtimeRegs.size(); ++i) {
            int id = runtimeRegs[i].first;
            std::optional<std::int64_t> raw;
            switch (registerType(id)) {
                case reg::kU8:
                    if (auto v = reader.u8())
                        raw = static_cast<std::int8_t>(*v);
                    break;
                case reg::kU16:
                    if (auto v = reader.i16le())
                        raw = *v;
                    break;
                case reg::kU32:
                    if (auto v = reader.i32le())
                        raw = *v;
                    break;
                default:
                    continue;  // takes no bytes and keeps its value
            }
            if (!raw) {
                // Values decoded so far stand; the poll counts as unanswered.
                DebugLogger::w([&] {
                    return "retrieveRuntimeStatus() reply too short(res: " + formatBytes(res) + ")";
                });
                DebugLogger::w("retrieveRuntimeStatus() timeout");
                return;
            }
            runtimeRegs[i].second = _transformData(reg::withoutMotor(id), *raw);
        }
        events.runtimeStatus.notify();
    }));
}

ConversionFactors Motor::conversionFactors() const {
    ConversionFactors f;
    f.gearRatio = parameters.real(kGearRatioId, 6);
    f.speedUnit = parameters.real(kSpeedUnitId, 10);
    f.torqueConstant = parameters.real(kTorqueConstantId, 0.091);
    f.rshunt = parameters.real(kRshuntId, 0.001);
    f.amplificationGain = parameters.real(kAmplificationGainId, 10);
    if (auto bus = getRuntimeReg(reg::kBusVoltage)) {
        if (const auto* i = std::get_if<std::int64_t>(&*bus))
            f.busTenthsOfVolt = *i;
    }
    return f;
}

double Motor::s16AToAmps(double raw) const {
    return rovanta::s16AToAmps(raw, conversionFactors());
}
std::int64_t Motor::ampsToS16A(double amps) const {
    return rovanta::ampsToS16A(amps, conversionFactors());
}
double Motor::s16VToVolts(double raw) const {
    return rovanta::s16VToVolts(raw, conversionFactors());
}
double Motor::nmToAmps(double nm) const {
    return rovanta::nmToAmps(nm, conversionFactors());
}
double Motor::ampsToNm(double amps) const {
    return rovanta::ampsToNm(amps, conversionFactors());
}
double Motor::nmToOutput(double nm) const {
    return rovanta::nmToOutput(nm, conversionFactors());
}

Number Motor::_transformData(int id, std::int64_t raw) {
    SignalKind kind = signalKind(id);
    Number value = convertRaw(kind, raw, conversionFactors());
    if (kind == SignalKind::position)
        outputPosition = std::get<double>(value);
    return value;
}

void Motor::_onError(int code, const std::string& errMsg) {
    std::string text = _uiContext.toLocal(errorText(code));
    if (!errMsg.empty())
        text += "(" + errMsg + ")";
    _notifier.warningToast(text);
    DebugLogger::w([&] { return text + "(error code: " + formatInt(code) + ")"; });
}

}  // namespace rovanta
