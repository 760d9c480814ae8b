/*
 * Ties the Motor to its link, its preferences store and the user's messages. The constructor
 * installs the link callbacks and starts the status checker; from then on the link reports
 * connection, loss, data-log packets and errors through these callbacks, which update the Motor's
 * state, show toasts, write log lines and notify listeners. Stored parameters and the drive's own
 * can arrive in either order, and a flag decides which set wins. Operations that need the link
 * share one refusal path, which reports through _onError.
 */
#include "motor/motor.h"

#include "base/notifier.h"
#include "base/preferences_store.h"
#include "base/text_forms.h"
#include "records/debug_logger.h"

namespace rovanta {

namespace {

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
    : _loop(loop),
      _uiContext(uiContext),
      _notifier(notifier),
      _desktop(desktop),
      _mcp(std::move(link)),
      _runtimeRegs(polledRegisters()) {
    // Placeholder texts, so that manufactureText has an answer before the drive has been read. The
    // keys carry the motor bits, and look-ups must too.
    _manufactureInfo = {{reg::withMotor(reg::kVersionText), "0.0"},
                        {reg::withMotor(reg::kDriveName), "Velmora"}};
    installLinkCallbacks();
    startStatusChecker();
}

Motor::~Motor() {
    stopStatusChecker();
    // The link's callbacks and pending handlers point at this Motor: let them go first.
    _mcp.reset();
}

void Motor::setPrefs(std::shared_ptr<PreferencesStore> store) {
    _prefs = std::move(store);
    if (!_prefs)
        return;
    // A store that is ready is applied before setPrefs returns, otherwise on its ready callback.
    // The store is shared and may outlive the Motor, so that callback goes through the guard.
    if (_prefs->isReady()) {
        applyPrefs();
        return;
    }
    _prefs->whenReady(_guard.wrap([this] { applyPrefs(); }));
}

void Motor::applyPrefs() {
    if (_parametersFromDrive) {
        // The drive answered before the store was ready: its values win over stored ones.
        updateParametesInPrefs();
        return;
    }
    // The overlay stops at the first stored value that is not a number and returns its id; values
    // laid over before it stay in place.
    if (auto stoppedAt = overlayParametersFromPrefs(_driveParameters, *_prefs)) {
        DebugLogger::w([&] {
            std::string name = paramName(*stoppedAt);
            return "Stored parameter is not a number(" + name + ": " +
                   _prefs->getString(name).value_or("") +
                   "), the stored values from it on are ignored";
        });
    }
}

void Motor::installLinkCallbacks() {
    // The callbacks are told apart by position: connected, disconnected, beacon, ping, data-log
    // packet, error.
    _mcp->setCallbacks([this] { onLinkConnected(); }, [this] { onLinkDisconnected(); },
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
    // Listeners hear of the link before any read is requested, so what they set up here is in
    // place when the answers arrive.
    events.linkState.notify(true);
    events.connected.notify();
    retrieveParameters();
    retrieveManufacture();
}

void Motor::onLinkDisconnected() {
    // Cleared before any listener runs, so that synced() is already false for them and the drive
    // is synchronised anew after a reconnect.
    _synced = false;
    std::string text = _uiContext.toLocal("电机失去连接!");
    _notifier.warningToast(text);
    DebugLogger::w(text);
    // No poll can refresh the state while the link is down, so it is set here, ahead of the events
    // whose listeners read it.
    setRuntimeReg(reg::withMotor(reg::kMotorState), std::int64_t{motor_state::kStop});
    events.linkState.notify(false);
    events.runtimeStatus.notify();
}

std::string Motor::manufactureText(int id) const {
    for (const auto& [key, text] : _manufactureInfo)
        if (key == id)
            return text;
    return {};
}

bool Motor::isConnected() const {
    // The pointer is empty once the destructor has reset it; a query from then on answers not
    // connected.
    return _mcp && _mcp->aspepState == ASPEP_sm_type::aspepConnected;
}

bool Motor::refuseWhileDisconnected(const ReplyDone& done) {
    if (isConnected())
        return false;
    // The error is reported first, then done is called directly, before the refused operation
    // returns to its caller. A true result means the caller must stop.
    _onError(mcp::kNotConnected);
    if (done)
        done(mcp::kNotConnected);
    return true;
}

bool Motor::reportIfDisconnected() {
    return refuseWhileDisconnected();
}

void Motor::after(Micros delay, std::function<void()> task) {
    _loop.startTimer(delay, _guard.wrap(std::move(task)));
}

void Motor::_onError(int code, const std::string& errMsg) {
    std::string text = _uiContext.toLocal(errorText(code));
    if (!errMsg.empty())
        text += "(" + errMsg + ")";
    _notifier.warningToast(text);
    // The number goes only to the log. It tells apart codes that share one text, such as kReadOnly
    // and kUnknownRegister.
    DebugLogger::w([&] { return text + "(error code: " + formatInt(code) + ")"; });
}

}  // namespace rovanta
