// The Motor's data-log commands: configure the stream, stop it, and decode its packets.

#include <string>
#include <vector>

#include "base/text_forms.h"
#include "motor/motor.h"
#include "records/debug_logger.h"

namespace rovanta {

// Sorts the ids into a 16-bit and a 32-bit group, sends both as one register write and notes in
// _synced whether the drive took them.
void Motor::configDataLog(const std::vector<int>& list, ReplyDone done) {
    DebugLogger::d([&] {
        std::vector<std::string> items;
        for (int id : list) items.push_back(formatInt(id));
        return "configDataLog(dataLogCfg: " + formatList(items) + ", mark: " + formatInt(_mark) +
               ")";
    });
    if (refuseWhileDisconnected(done))
        return;
    _dataLogCfg16.clear();
    _dataLogCfg32.clear();
    for (int id : list) {
        // The type is looked up with the full id, before it is split into bytes.
        Bytes& target = registerType(id) == reg::kU16 ? _dataLogCfg16 : _dataLogCfg32;
        // Two bytes per id, low byte first, and only the low one passes through reg::withMotor:
        // for 0x0123 that is 0x23, followed by 0x01.
        target.push_back(static_cast<std::uint8_t>(reg::withMotor(id & 0xFF)));
        target.push_back(static_cast<std::uint8_t>((id >> 8) & 0xFF));
    }
    if (list.empty())
        return;

    Bytes payload = dataLogConfigPayload(_dataLogCfg16, _dataLogCfg32, _mark);
    // Moves on with every configuration sent, stops included, so successive payloads carry
    // different marks.
    ++_mark;
    // List and layout change together and before the reply, so _decodeDataLog reads packets by the
    // new list from here on.
    _dataLogCfg = list;
    _dataLogLayout = DataLogLayout(_dataLogCfg);

    MotorControlProtocol::ElementMap elements;
    elements.emplace_back(reg::withMotor(reg::kDataLogConfig), std::move(payload));
    auto handler = _guard.wrap([this, done = std::move(done)](const Bytes& res) {
        // Reads the member when the reply is logged, so the text shows the list in force then.
        auto cfgText = [this] {
            std::vector<std::string> items;
            for (int id : _dataLogCfg) items.push_back(formatInt(id));
            return formatList(items);
        };
        if (res.empty()) {
            _synced = false;
            _onError(0, _uiContext.toLocal("配置电机超时, 请重启APP再试一次!"));
            DebugLogger::w([&] { return "configDataLog(dataLogCfg: " + cfgText() + ") timeout"; });
            if (done)
                done(std::nullopt);
            return;
        }
        int status = res.front();
        if (status != 0) {
            _synced = false;
            _onError(status, _uiContext.toLocal("配置电机出错, 请重启APP再试一次!"));
        } else {
            _synced = true;
        }
        DebugLogger::i(
            [&] { return "configDataLog(dataLogCfg: " + cfgText() + ")=" + formatInt(status); });
        if (done)
            done(status);
    });
    _mcp->cmdSetDataElements(elements, nextWriteTag(), std::move(handler));
}

// Stops the stream by sending a configuration with both groups empty. _synced is left as it is.
void Motor::stopDataLog(ReplyDone done) {
    DebugLogger::d("stopDataLog()");
    if (refuseWhileDisconnected(done))
        return;
    // With the list empty before the request goes out, _decodeDataLog drops the packets that still
    // come in.
    _dataLogCfg.clear();
    _dataLogCfg16.clear();
    _dataLogCfg32.clear();
    _dataLogLayout = DataLogLayout(_dataLogCfg);
    Bytes payload = dataLogConfigPayload({}, {}, _mark);
    ++_mark;
    MotorControlProtocol::ElementMap elements;
    elements.emplace_back(reg::withMotor(reg::kDataLogConfig), std::move(payload));
    auto handler = _guard.wrap([done = std::move(done)](const Bytes& res) {
        if (res.empty()) {
            DebugLogger::w("stopDataLog() timeout");
            if (done)
                done(std::nullopt);
            return;
        }
        DebugLogger::i("stopDataLog()=" + std::to_string(res.front()));
        if (done)
            done(res.front());
    });
    _mcp->cmdSetDataElements(elements, nextWriteTag(), std::move(handler));
}

// Turns one packet into records and passes them to the listeners of events.dataLog. A packet that
// cannot be decoded is logged and dropped: the record count and the timestamp stay as they were,
// and no listener hears of it.
void Motor::_decodeDataLog(std::uint32_t timestamp, std::uint16_t /*trailer*/, const Bytes& data) {
    DebugLogger::d([&] {
        return "onDataLog(timestamp: " + std::to_string(timestamp) +
               ", dataLogLen: " + std::to_string(data.size()) + ")";
    });
    if (_dataLogCfg.empty()) {
        DebugLogger::i([&] {
            return _uiContext.toLocal("还没有配置DataLog, 丢弃log数据") +
                   ": timestamp: " + std::to_string(timestamp) +
                   ", dataLogLen: " + std::to_string(data.size());
        });
        return;
    }
    std::string error;
    // The layout must be the one built from the list the drive was last sent, since the data is
    // split by it alone. The factors are taken per packet, so a changed parameter or bus voltage
    // applies from the next packet on.
    if (!_dataLogLayout.decode(data, conversionFactors(), _dataLogRecords, _outputPosition,
                               error)) {
        DebugLogger::w(
            [&] { return _uiContext.toLocal("解析DataLog数据出错") + ", error: " + error; });
        return;
    }
    // Counts records, not packets. Count and timestamp are updated before the listeners run, so
    // they see values that match the records.
    _dataLogRecordsDecoded += _dataLogRecords.size();
    _dataLogTimestamp = timestamp;
    events.dataLog.notify(_dataLogRecords);
}

}  // namespace rovanta
