// The Motor's status checker: every 500 ms it polls the runtime registers of a drive in step, or
// re-synchronises one that is not (parameters, manufacture information, data-log configuration).

#include "base/text_forms.h"
#include "motor/motor.h"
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

}  // namespace

std::vector<std::pair<int, Number>> Motor::polledRegisters() {
    std::vector<std::pair<int, Number>> regs;
    for (int id : kPolledRegisters) regs.emplace_back(id, std::int64_t{0});
    return regs;
}

std::optional<Number> Motor::getRuntimeReg(int id) const {
    int polledId = reg::withMotor(id);
    for (const auto& [key, value] : _runtimeRegs)
        if (key == polledId)
            return value;
    return std::nullopt;
}

void Motor::setRuntimeReg(int polledId, const Number& value) {
    for (auto& [key, stored] : _runtimeRegs) {
        if (key == polledId) {
            stored = value;
            return;
        }
    }
}

void Motor::startStatusChecker() {
    _statusChecker.startPeriodic(_loop, kStatusCheckPeriod,
                                 _guard.wrap([this] { statusCheckTick(); }));
}

void Motor::stopStatusChecker() {
    _statusChecker.cancel();
}

void Motor::statusCheckTick() {
    if (!isConnected())
        return;
    if (_synced) {
        retrieveRuntimeStatus();
        return;
    }
    // The parameter read is a user command, and user commands go out one after another: while
    // one waits for its answer (an earlier read, or the page's write), a read of this tick would
    // only queue behind it, a new one every 500 ms. The first tick after the answer reads.
    if (!_mcp->replyKeyBusy(mcp::kUserCmd, 0))
        retrieveParameters();
    retrieveManufacture();
    after(kResyncDataLogDelay, [this] { configDataLog(_dataLogCfg); });
}

void Motor::retrieveRuntimeStatus() {
    DebugLogger::d("retrieveRuntimeStatus()");
    if (!isConnected())
        return;
    ByteWriter request;
    for (const auto& [id, value] : _runtimeRegs) request.u16le(static_cast<std::uint32_t>(id));
    _mcp->cmdGetDataElements(request.take(), nextReadTag(), _guard.wrap([this](const Bytes& res) {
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
        for (std::size_t i = 0; i < _runtimeRegs.size(); ++i) {
            int id = _runtimeRegs[i].first;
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
            _runtimeRegs[i].second = transformData(reg::withoutMotor(id), *raw);
        }
        events.runtimeStatus.notify();
    }));
}

}  // namespace rovanta
