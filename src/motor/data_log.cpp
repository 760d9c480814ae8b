#include "motor/data_log.h"

#include "base/notifier.h"
#include "base/text_forms.h"
#include "motor/motor.h"
#include "records/debug_logger.h"

namespace rovanta {

std::string regId2String(int id) {
    const DriveSignal* signal = findDriveSignal(id);
    return signal && signal->recorded ? std::string(signal->name) : std::string();
}

Bytes dataLogConfigPayload(const Bytes& cfg16, const Bytes& cfg32, int mark) {
    ByteWriter w;
    w.u8(254).u8(7).u8(7).u8(static_cast<std::uint32_t>(cfg16.size() / 2));
    w.u8(15).u8(static_cast<std::uint32_t>(cfg32.size() / 2));
    w.bytes(cfg16).bytes(cfg32);
    w.u8(static_cast<std::uint32_t>(mark));
    return w.take();
}

DataLogLayout::DataLogLayout(const std::vector<int>& signalIds) {
    for (int id : signalIds) {
        // The stream carries 16-bit signals in every record and 32-bit ones in every sixteenth;
        // signals of other widths are configured but never sent.
        if (registerType(id) == reg::kU16) {
            _signals16.push_back({id, signalKind(id)});
        } else if (registerType(id) == reg::kU32) {
            _signals32.push_back({id, signalKind(id)});
        }
    }
    _size16 = 2 * _signals16.size();
    _size32 = 4 * _signals32.size();
}

std::optional<std::size_t> DataLogLayout::column(int id) const {
    for (std::size_t i = 0; i < _signals16.size(); ++i)
        if (_signals16[i].id == id)
            return i;
    for (std::size_t i = 0; i < _signals32.size(); ++i)
        if (_signals32[i].id == id)
            return _signals16.size() + i;
    return std::nullopt;
}

bool DataLogLayout::decode(ByteView data, const ConversionFactors& factors, DataLogRecords& out,
                           double& outputPosition, std::string& error) const {
    out.clear();
    const std::size_t n = data.size();
    if (n == 0)
        return true;
    if (readsNothing()) {
        error = "no configured signal is carried by the stream, " + std::to_string(n) +
                " bytes left undecoded";
        return false;
    }
    // Split the packet into records first, so that a packet cut short delivers nothing.
    std::size_t count = 0;
    for (std::size_t offset = 0; offset < n; ++count) {
        std::size_t size = recordSize(count);
        if (n - offset < size) {
            error = "record " + std::to_string(count + 1) + " needs " + std::to_string(size) +
                    " bytes, only " + std::to_string(n - offset) + " left (" + std::to_string(n) +
                    " bytes in all)";
            return false;
        }
        offset += size;
    }

    out.reserve(count);
    const std::uint8_t* p = data.data();
    for (std::size_t index = 0; index < count; ++index) {
        const bool with32 = index % 16 == 15;
        DataLogRecord& record = out.emplace_back();
        record.reserve(with32 ? _signals16.size() + _signals32.size() : _signals16.size());
        for (const Signal& s : _signals16) {
            auto raw = static_cast<std::int16_t>(p[0] | (p[1] << 8));
            p += 2;
            record.push_back(convertRaw(s.kind, raw, factors));
            if (s.kind == SignalKind::position)
                outputPosition = std::get<double>(record.back());
        }
        if (!with32)
            continue;
        for (const Signal& s : _signals32) {
            auto raw = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                                 (static_cast<std::uint32_t>(p[1]) << 8) |
                                                 (static_cast<std::uint32_t>(p[2]) << 16) |
                                                 (static_cast<std::uint32_t>(p[3]) << 24));
            p += 4;
            record.push_back(convertRaw(s.kind, raw, factors));
            if (s.kind == SignalKind::position)
                outputPosition = std::get<double>(record.back());
        }
    }
    return true;
}

void Motor::configDataLog(const std::vector<int>& list, ReplyDone done) {
    DebugLogger::d([&] {
        std::vector<std::string> items;
        for (int id : list) items.push_back(formatInt(id));
        return "configDataLog(dataLogCfg: " + formatList(items) + ", mark: " + formatInt(mark) +
               ")";
    });
    if (refuseWhileDisconnected(done))
        return;
    dataLogCfg16.clear();
    dataLogCfg32.clear();
    for (int id : list) {
        Bytes& target = registerType(id) == reg::kU16 ? dataLogCfg16 : dataLogCfg32;
        target.push_back(static_cast<std::uint8_t>(reg::withMotor(id & 0xFF)));
        target.push_back(static_cast<std::uint8_t>((id >> 8) & 0xFF));
    }
    if (list.empty())
        return;

    Bytes payload = dataLogConfigPayload(dataLogCfg16, dataLogCfg32, mark);
    ++mark;
    dataLogCfg = list;
    _dataLogLayout = DataLogLayout(dataLogCfg);

    MotorControlProtocol::ElementMap elements;
    elements.emplace_back(reg::withMotor(reg::kDataLogConfig), std::move(payload));
    auto handler = _guard.wrap([this, done = std::move(done)](const Bytes& res) {
        auto cfgText = [this] {
            std::vector<std::string> items;
            for (int id : dataLogCfg) items.push_back(formatInt(id));
            return formatList(items);
        };
        if (res.empty()) {
            synced = false;
            _onError(0, _uiContext.toLocal("配置电机超时, 请重启APP再试一次!"));
            DebugLogger::w([&] { return "configDataLog(dataLogCfg: " + cfgText() + ") timeout"; });
            if (done)
                done(std::nullopt);
            return;
        }
        int status = res.front();
        if (status != 0) {
            synced = false;
            _onError(status, _uiContext.toLocal("配置电机出错, 请重启APP再试一次!"));
        } else {
            synced = true;
        }
        DebugLogger::i(
            [&] { return "configDataLog(dataLogCfg: " + cfgText() + ")=" + formatInt(status); });
        if (done)
            done(status);
    });
    mcp->cmdSetDataElements(elements, nextWriteTag(), std::move(handler));
}

void Motor::stopDataLog(ReplyDone done) {
    DebugLogger::d("stopDataLog()");
    if (refuseWhileDisconnected(done))
        return;
    dataLogCfg.clear();
    dataLogCfg16.clear();
    dataLogCfg32.clear();
    _dataLogLayout = DataLogLayout(dataLogCfg);
    Bytes payload = dataLogConfigPayload({}, {}, mark);
    ++mark;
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
    mcp->cmdSetDataElements(elements, nextWriteTag(), std::move(handler));
}

void Motor::_decodeDataLog(std::uint32_t timestamp, std::uint16_t /*trailer*/, const Bytes& data) {
    DebugLogger::d([&] {
        return "onDataLog(timestamp: " + std::to_string(timestamp) +
               ", dataLogLen: " + std::to_string(data.size()) + ")";
    });
    if (dataLogCfg.empty()) {
        DebugLogger::i([&] {
            return _uiContext.toLocal("还没有配置DataLog, 丢弃log数据") +
                   ": timestamp: " + std::to_string(timestamp) +
                   ", dataLogLen: " + std::to_string(data.size());
        });
        return;
    }
    std::string error;
    if (!_dataLogLayout.decode(data, conversionFactors(), dataLogRecords, outputPosition, error)) {
        DebugLogger::w(
            [&] { return _uiContext.toLocal("解析DataLog数据出错") + ", error: " + error; });
        return;
    }
    dataLogRecordsDecoded += dataLogRecords.size();
    events.dataLog.notify(dataLogRecords);
}

}  // namespace rovanta
