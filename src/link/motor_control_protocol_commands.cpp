// The command layer of the drive link: MCP payloads for each command, pending responses keyed by
// command code and tag, response matching, the 2 s sweep and the data-log split.

#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text_forms.h"
#include "link/motor_control_protocol.h"
#include "records/debug_logger.h"

namespace rovanta {

namespace {

// The time runs from the filing of an entry in _checkResponseHandler, so a command that waited in
// a queue gets its full 2 s once it is released.
constexpr Micros kResponseTimeout = 2 * kSeconds;

// Low byte first: code 8 with tag 2 gives 1 | 8 | 0x2000 = 0x2009, which goes out as 09 20.
Bytes commandHeaderBytes(int code, int tag) {
    return ByteWriter().u16le(mcp::commandHeader(code, tag)).take();
}

// The Unicode code points of a UTF-8 text; a byte that does not start a valid sequence counts as
// one code point of its own value.
std::vector<std::uint32_t> codePoints(const std::string& text) {
    std::vector<std::uint32_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        // The lead byte tells how many continuation bytes follow: 0xC3 announces one, 0xE4 two,
        // 0xF0 three. Plain ASCII and a stray continuation byte such as 0x80 announce none and
        // pass through as they are.
        std::size_t extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0xF8)
            extra = 0;
        // The mask drops the length bits of the lead byte: with one byte to follow 0x1F is kept,
        // with two 0x0F, with three 0x07. For C3 A9 that leaves 3, and (3 << 6) | 0x29 gives 0xE9.
        std::uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        // A sequence cut off by the end of the text is invalid, and testing this first keeps the
        // loop below from reading past the last byte.
        bool valid = i + extra < n;
        for (std::size_t k = 1; valid && k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                valid = false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Only the lead byte is consumed here, so decoding resumes at the very next byte and a
        // valid character after a broken one is not lost.
        if (!valid || (extra > 0 && c < 0xC0)) {
            out.push_back(c);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// A text or raw value has no integer form here and counts as 0; the element is still written at
// its full width.
std::int64_t asInteger(const MotorControlProtocol::ElementValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value))
        return *i;
    return 0;
}

// Integers become their decimal digits and raw bytes are taken over one char each, so codePoints
// later reads those bytes as UTF-8.
std::string asText(const MotorControlProtocol::ElementValue& value) {
    if (const auto* s = std::get_if<std::string>(&value))
        return *s;
    if (const auto* i = std::get_if<std::int64_t>(&value))
        return std::to_string(*i);
    const auto& bytes = std::get<Bytes>(value);
    return std::string(bytes.begin(), bytes.end());
}

// An integer yields no bytes, which encodeElement then writes as a length of 0 with nothing after
// it.
Bytes asRaw(const MotorControlProtocol::ElementValue& value) {
    if (const auto* b = std::get_if<Bytes>(&value))
        return *b;
    if (const auto* s = std::get_if<std::string>(&value))
        return Bytes(s->begin(), s->end());
    return {};
}

std::string formatElementValue(const MotorControlProtocol::ElementValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value))
        return std::to_string(*i);
    if (const auto* s = std::get_if<std::string>(&value))
        return *s;
    return formatBytes(std::get<Bytes>(value));
}

// The value type is taken from the id, not from the alternative held in the variant, because the
// receiver has only the id to tell how many bytes follow. The as... helpers convert whatever the
// caller supplied to that type.
void encodeElement(ByteWriter& out, std::uint16_t id,
                   const MotorControlProtocol::ElementValue& value) {
    out.u8(id & 0xFF).u8(id >> 8);
    switch (reg::typeOf(id)) {
        case reg::kU8:
            out.u8(static_cast<std::uint32_t>(asInteger(value)));
            break;
        case reg::kU16:
            out.u16le(static_cast<std::uint32_t>(asInteger(value)));
            break;
        case reg::kU32:
            out.u32le(static_cast<std::uint32_t>(asInteger(value)));
            break;
        case reg::kText:
            // One byte goes out per code point, not per UTF-8 byte: "é" is two bytes in the string
            // but is sent as the single byte E9. The zero after the loop ends the text.
            for (std::uint32_t cp : codePoints(asText(value))) out.u8(cp);
            out.u8(0);
            break;
        case reg::kRaw: {
            const Bytes raw = asRaw(value);
            // The length goes ahead of the bytes in a 16-bit field, so three raw bytes are
            // preceded by 03 00.
            out.u16le(static_cast<std::uint32_t>(raw.size())).bytes(raw);
            break;
        }
        default:
            break;  // types 0, 6, 7: the id alone
    }
}

// A configuration value as a signed 32-bit integer: reals are cut toward zero and held within
// range.
std::int32_t configInteger(const Number& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        // Values beyond the range stop at its ends instead of wrapping: 3000000000 becomes
        // 2147483647.
        if (*i > std::numeric_limits<std::int32_t>::max())
            return std::numeric_limits<std::int32_t>::max();
        if (*i < std::numeric_limits<std::int32_t>::min())
            return std::numeric_limits<std::int32_t>::min();
        return static_cast<std::int32_t>(*i);
    }
    const double d = std::get<double>(value);
    // NaN fails every comparison below and would reach the cast, whose result is undefined for it.
    if (std::isnan(d))
        return 0;
    // The bounds are tested before the cast because converting a double outside the target range
    // is undefined. Within them 3.9 becomes 3 and -3.9 becomes -3.
    if (d >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (d <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(d);
}

std::string timeoutTail(int code, int tag, Micros age) {
    return "(cmd: " + std::to_string(code) + ", hash: " + std::to_string(tag) +
           ", diff: " + formatDuration(age) + ", timeout: " + formatDuration(kResponseTimeout) +
           ")";
}

}  // namespace

// --- sending commands ---

std::size_t MotorControlProtocol::pendingResponses(int code) const {
    // An inner map that has been emptied stays under its code, so a code used earlier reports 0
    // through its size.
    const auto byCode = _responseHandlers.find(code);
    return byCode == _responseHandlers.end() ? 0 : byCode->second.size();
}

std::size_t MotorControlProtocol::heldCommands(int code, int tag) const {
    const auto held = _heldCommands.find({code, tag});
    return held == _heldCommands.end() ? 0 : held->second.size();
}

// Commands already queued count as well as the one being awaited, so a new command cannot overtake
// them.
bool MotorControlProtocol::replyKeyBusy(int code, int tag) const {
    return _awaitingAnswer(code, tag) || heldCommands(code, tag) > 0;
}

bool MotorControlProtocol::_awaitingAnswer(int code, int tag) const {
    const auto byCode = _responseHandlers.find(code);
    return byCode != _responseHandlers.end() && byCode->second.contains(tag);
}

// The time stamp is the base for every later age. The serial differs for each filing, which lets
// _matchResponse and the sweep recognise whether the entry under a code and tag is still the one
// they started with.
void MotorControlProtocol::_checkResponseHandler(int code, int tag, ResponseHandler handler) {
    // One entry per code and tag; _sendCommand files a new one only when the code and tag are
    // free, so an entry is never replaced by another request's.
    _responseHandlers[code][tag] =
        PendingResponse{_loop.now(), std::move(handler), ++_nextResponseSerial};
}

// An answer names only its code and tag, so at most one request per pair may be awaited. A free
// pair is filed and sent at once; otherwise the request joins the queue for that pair, and
// _releaseHeldCommand takes it up when the earlier one is settled.
void MotorControlProtocol::_sendCommand(int code, int tag, const Bytes& payload,
                                        ResponseHandler handler, bool mayWait) {
    if (!replyKeyBusy(code, tag)) {
        // Filed before sending, so the entry is in place however soon the answer comes.
        _checkResponseHandler(code, tag, std::move(handler));
        _sendCmd(payload);
        return;
    }
    // A command that may not wait is sent now even though its pair is taken. Only its handler
    // queues, to be matched with a later answer.
    if (!mayWait)
        _sendCmd(payload);
    auto& held = _heldCommands[{code, tag}];
    // With the queue full, a waiting command is refused altogether, while one sent just above has
    // merely lost its place for an answer. The log text tells the two apart.
    if (held.size() >= kMaxHeldCommands) {
        DebugLogger::w([&] {
            return std::string(mayWait ? "Command not sent, " : "Answer not awaited, ") +
                   std::to_string(held.size()) +
                   " wait for the answer before it(cmd: " + std::to_string(code) +
                   ", hash: " + std::to_string(tag) + ")";
        });
        // Told after the caller's call returns, as a time-out would be.
        _loop.post(
            _guard.wrap([this, handler = std::move(handler)] { _callWithoutAnswer(handler); }));
        return;
    }
    DebugLogger::d([&] {
        return "Command waits for the answer before it(cmd: " + std::to_string(code) +
               ", hash: " + std::to_string(tag) + ", waiting: " + std::to_string(held.size() + 1) +
               ")";
    });
    // For a command already sent the payload stays empty and the sent flag is set, which keeps
    // _releaseHeldCommand from sending it a second time.
    held.push_back({mayWait ? payload : Bytes(), std::move(handler), !mayWait});
}

// Call this after the answered or expired entry has been erased; while the pair is still awaited
// it does nothing. It releases a single command, and the next in the queue follows when that one
// is settled in turn.
void MotorControlProtocol::_releaseHeldCommand(int code, int tag) {
    const auto held = _heldCommands.find({code, tag});
    if (held == _heldCommands.end() || _awaitingAnswer(code, tag))
        return;
    // The command is moved out and the queue tidied up before anything is filed or sent, so
    // nothing below depends on the map or its iterator.
    HeldCommand next = std::move(held->second.front());
    held->second.pop_front();
    if (held->second.empty())
        _heldCommands.erase(held);
    // Its time starts now, when it goes out.
    _checkResponseHandler(code, tag, std::move(next.handler));
    // A command that went out earlier only needs its handler filed, which now takes the next
    // answer for this code and tag.
    if (!next.sent)
        _sendCmd(next.payload);
}

// Empties every queue without sending anything further and tells each handler that no answer will
// come. Requests already filed in _responseHandlers are left alone.
void MotorControlProtocol::_giveUpHeldCommands(const char* why) {
    if (_heldCommands.empty())
        return;
    // Handlers may make new commands; those wait in a fresh map.
    auto held = std::move(_heldCommands);
    // A moved-from map is valid but its content is unspecified; clearing it guarantees that new
    // commands start from an empty one.
    _heldCommands.clear();
    for (auto& entry : held) {
        const std::pair<int, int>& key = entry.first;
        for (HeldCommand& command : entry.second) {
            DebugLogger::w([&] {
                return std::string(command.sent ? "Answer not awaited, " : "Command not sent, ") +
                       why + "(cmd: " + std::to_string(key.first) +
                       ", hash: " + std::to_string(key.second) + ")";
            });
            _callWithoutAnswer(command.handler);
        }
    }
}

// Empty bytes are the sign for "no answer". Exceptions end here, so a throwing handler does not
// keep the loops in the sweep and in _giveUpHeldCommands from reaching the handlers after it.
void MotorControlProtocol::_callWithoutAnswer(const ResponseHandler& handler) {
    if (!handler)
        return;
    try {
        handler({});
    } catch (const std::exception& error) {
        DebugLogger::w(_uiContext.toLocal("处理数据出错") + ", error: " + error.what());
    } catch (...) {
        DebugLogger::w(_uiContext.toLocal("处理数据出错") + ", error: unknown");
    }
}

void MotorControlProtocol::cmdSetDataElements(const ElementMap& elementMap, int resHashCode,
                                              ResponseHandler handler) {
    // The header has four bits for the tag, so 2 and 18 both become tag 2 and share one queue.
    const int tag = resHashCode & 0x0F;
    DebugLogger::d([&] {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& [id, value] : elementMap)
            entries.emplace_back(std::to_string(id), formatElementValue(value));
        return "cmdSetDataElements(elementMap: " + formatMap(entries) +
               ", resHashCode: " + std::to_string(resHashCode) + ")";
    });
    ByteWriter payload(commandHeaderBytes(mcp::kSetDataElements, tag));
    // Elements follow one another without a count or separator, in the order of the map; each id's
    // type tells where its value ends.
    for (const auto& [id, value] : elementMap) encodeElement(payload, id, value);
    _sendCommand(mcp::kSetDataElements, tag, payload.view(), std::move(handler));
}

// The data is appended unchanged after the header, so the caller must already have put the
// register ids in their wire form.
void MotorControlProtocol::cmdGetDataElements(const Bytes& data, int resHashCode,
                                              ResponseHandler handler) {
    const int tag = resHashCode & 0x0F;
    DebugLogger::d([&] {
        return "cmdGetDataElements(data: " + formatBytes(data) +
               ", resHashCode: " + std::to_string(resHashCode) + ")";
    });
    ByteWriter payload(commandHeaderBytes(mcp::kGetDataElements, tag));
    payload.bytes(data);
    _sendCommand(mcp::kGetDataElements, tag, payload.view(), std::move(handler));
}

// The header is the whole payload: motor 1, code 24 and tag 0 give 0x0019, sent as 19 00. With the
// tag fixed at 0, a second start waits until the first is settled.
void MotorControlProtocol::cmdStartMotor(ResponseHandler handler) {
    DebugLogger::d("cmdStartMotor()");
    _sendCommand(mcp::kStartMotor, 0, commandHeaderBytes(mcp::kStartMotor, 0), std::move(handler));
}

void MotorControlProtocol::cmdStopMotor(ResponseHandler handler) {
    DebugLogger::d("cmdStopMotor()");
    // A stop goes out at once, also while an earlier stop waits for its answer: the operator's
    // second stop may be the one that reaches the drive.
    _sendCommand(mcp::kStopMotor, 0, commandHeaderBytes(mcp::kStopMotor, 0), std::move(handler),
                 false);
}

void MotorControlProtocol::cmdFaultAck(ResponseHandler handler) {
    DebugLogger::d("cmdFaultAck()");
    _sendCommand(mcp::kFaultAck, 0, commandHeaderBytes(mcp::kFaultAck, 0), std::move(handler));
}

// User commands all use code 256 with tag 0, whatever their id, so one made here waits for the
// answer to any earlier user command.
void MotorControlProtocol::cmdUserCmd(int userCmdId, const Bytes& data, ResponseHandler handler) {
    _cmdUserCmd(userCmdId, data, std::move(handler), true);
}

// With mayWait false the command is sent even while another user command is awaited, and only its
// handler queues.
void MotorControlProtocol::_cmdUserCmd(int userCmdId, const Bytes& data, ResponseHandler handler,
                                       bool mayWait) {
    DebugLogger::d([&] {
        return "cmdUserCmd(userCmdId: " + std::to_string(userCmdId) +
               ", data: " + formatBytes(data) + ", resHashCode: 0)";
    });
    ByteWriter payload(commandHeaderBytes(mcp::kUserCmd, 0));
    // The user command id is the first byte after the header 01 01, and its arguments follow
    // directly.
    payload.u8(static_cast<std::uint32_t>(userCmdId)).bytes(data);
    _sendCommand(mcp::kUserCmd, 0, payload.view(), std::move(handler), mayWait);
}

void MotorControlProtocol::cmdUserGetConfigs(const Bytes& data, ResponseHandler handler) {
    DebugLogger::d([&] { return "cmdUserGetConfigs(data: " + formatBytes(data) + ")"; });
    cmdUserCmd(mcp::kUserGetConfigs, data, std::move(handler));
}

// Each item takes five bytes, the key and a 4-byte value, with the number format chosen by the key
// and not by how the caller holds the value. Key 128 with 1.5 is sent as 80 00 00 C0 3F.
void MotorControlProtocol::cmdUserSetConfigs(const ConfigItems& configItems,
                                             ResponseHandler handler) {
    DebugLogger::d([&] {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& [key, value] : configItems)
            entries.emplace_back(std::to_string(key), formatNumber(value));
        return "cmdUserSetConfigs(configItems: " + formatMap(entries) + ")";
    });
    ByteWriter data;
    for (const auto& [key, value] : configItems) {
        data.u8(static_cast<std::uint32_t>(key));
        // The choice rests on the low eight bits because the key travels as one byte, and the
        // receiver can judge the format by that byte alone.
        if ((key & 0xFF) >= mcp::kFirstRealConfigKey) {
            data.f32le(static_cast<float>(toDouble(value)));
        } else {
            // The cast to unsigned keeps the two's complement pattern: key 5 with -2 is sent as 05
            // FE FF FF FF.
            data.u32le(static_cast<std::uint32_t>(configInteger(value)));
        }
    }
    cmdUserCmd(mcp::kUserSetConfigs, data.view(), std::move(handler));
}

void MotorControlProtocol::cmdUserResetConfig(ResponseHandler handler) {
    DebugLogger::d("cmdUserResetConfig()");
    cmdUserCmd(mcp::kUserResetConfig, {}, std::move(handler));
}

void MotorControlProtocol::cmdUserMitZero(ResponseHandler handler) {
    DebugLogger::d("cmdUserMitZero(zeroPos: 361)");
    cmdUserCmd(mcp::kUserMitZero, {0x01, 0x00}, std::move(handler));
}

void MotorControlProtocol::cmdUserResetFirstEncCalibration(ResponseHandler handler) {
    DebugLogger::d("cmdUserResetFirstEncCalibration()");
    cmdUserCmd(mcp::kUserResetFirstEncCalibration, {0x01}, std::move(handler));
}

void MotorControlProtocol::cmdUserResetSecondEncCalibration(ResponseHandler handler) {
    DebugLogger::d("cmdUserResetSecondEncCalibration()");
    cmdUserCmd(mcp::kUserResetSecondEncCalibration, {0x01}, std::move(handler));
}

void MotorControlProtocol::cmdUserResetPhaseOrderCalibration(ResponseHandler handler) {
    DebugLogger::d("cmdUserResetPhaseOrderCalibration()");
    cmdUserCmd(mcp::kUserResetPhaseOrderCalibration, {0x01}, std::move(handler));
}

// --- receiving answers ---

void MotorControlProtocol::_handlePacket(std::uint32_t packetType, ByteView payload) {
    DebugLogger::v([&] {
        return "_dataFromMotor(rxPacketType: " + std::to_string(packetType) +
               ", rxPacketLen: " + std::to_string(payload.size()) +
               ", rxPacket: " + formatBytes(payload) + ")";
    });
    // Packets of any other type pass through here without effect.
    if (packetType == aspep::kResponse) {
        _matchResponse(payload);
    } else if (packetType == aspep::kData) {
        _splitDataLog(payload);
    }
}

// Finds the request that an answer belongs to by the command header echoed in its last two bytes,
// hands the rest to the handler, then frees the code and tag for the next held command.
void MotorControlProtocol::_matchResponse(ByteView payload) {
    const std::size_t n = payload.size();
    if (n < 2) {
        throw std::length_error("response of " + std::to_string(n) +
                                " bytes carries no command echo");
    }
    // Low byte first: an answer ending in 09 20 gives 0x2009, hence code 8 and tag 2.
    const unsigned echo = payload[n - 2] + 256u * payload[n - 1];
    const int code = mcp::commandCode(echo);
    const int tag = mcp::commandTag(echo);

    auto byCode = _responseHandlers.find(code);
    // This is reached only for a code under which nothing was ever filed; a code whose requests
    // are all settled keeps its empty inner map and ends at the tag lookup below.
    if (byCode == _responseHandlers.end()) {
        DebugLogger::w(_uiContext.toLocal("没有响应处理回调") + "(cmd: " + std::to_string(code) +
                       ")");
        return;
    }
    auto byTag = byCode->second.find(tag);
    if (byTag == byCode->second.end()) {
        DebugLogger::w(_uiContext.toLocal("没有响应处理回调") + "(cmd: " + std::to_string(code) +
                       ", hash: " + std::to_string(tag) + ")");
        return;
    }
    const Micros age = _loop.now() - byTag->second.time;
    if (age >= kResponseTimeout) {
        byCode->second.erase(byTag);
        DebugLogger::w(_uiContext.toLocal("响应超时") + timeoutTail(code, tag, age));
        _releaseHeldCommand(code, tag);
        return;
    }
    // Counted before the handler runs, so an answer is recorded even if its handler throws.
    health.add(&LinkCounts::responses);
    health.addRoundTrip(age);
    // The handler is copied: it may send a command that replaces its own entry.
    // The entry stays filed while its handler runs, so a command the handler makes with the
    // same code and tag waits behind those already waiting.
    const ResponseHandler handler = byTag->second.handler;
    // Remembered so that the check after the handler removes this very request and not one filed
    // since under the same code and tag.
    const std::uint64_t serial = byTag->second.serial;
    // The handler gets the answer without its two echo bytes: 00 09 20 arrives as the single byte
    // 00.
    if (handler)
        handler(Bytes(payload.begin(), payload.end() - 2));
    // A handler that threw leaves its entry for the sweep, which calls it once more, empty.
    byCode = _responseHandlers.find(code);
    // Looked up afresh because the handler may have changed the maps, which can leave the earlier
    // iterators dangling.
    if (byCode == _responseHandlers.end())
        return;
    byTag = byCode->second.find(tag);
    if (byTag != byCode->second.end() && byTag->second.serial == serial) {
        byCode->second.erase(byTag);
        _releaseHeldCommand(code, tag);
    }
}

// A data-log packet is a 4-byte timestamp, the samples and a 2-byte trailer. Six bytes are
// therefore the least that is accepted, and they give an empty sample block; a packet of 10 bytes
// carries 4 bytes of samples.
void MotorControlProtocol::_splitDataLog(ByteView payload) {
    const std::size_t n = payload.size();
    if (n < 6) {
        DebugLogger::w([&] {
            return _uiContext.toLocal("收到的DataLog数据不正确") +
                   "(rxPacket: " + formatBytes(payload) + ")";
        });
        return;
    }
    health.add(&LinkCounts::dataLogPackets);
    const std::uint32_t timestamp = aspep::readWordLE(payload.data());
    // Low byte first: a packet ending in 34 12 has the trailer 0x1234.
    const auto trailer = static_cast<std::uint16_t>(payload[n - 2] | (payload[n - 1] << 8));
    if (_onDataLog)
        _onDataLog(timestamp, trailer, Bytes(payload.begin() + 4, payload.end() - 2));
}

// Works on copies in three steps: collect the expired entries, tell their handlers, then erase the
// entries and release what waits behind them. Handlers may send commands and so change the maps,
// which must not happen while these are being walked.
void MotorControlProtocol::_sweepResponseHandlers() {
    struct Expired {
        int code;
        int tag;
        // Kept instead of an iterator, which might not survive the handlers; the last loop uses it
        // to find out whether the entry is still the same one.
        std::uint64_t serial;
        Micros age;
        ResponseHandler handler;
    };
    const Micros now = _loop.now();
    std::vector<Expired> expired;
    for (const auto& [code, byTag] : _responseHandlers) {
        for (const auto& [tag, entry] : byTag) {
            const Micros age = now - entry.time;
            if (age > kResponseTimeout)
                expired.push_back({code, tag, entry.serial, age, entry.handler});
        }
    }
    for (const auto& e : expired) {
        health.add(&LinkCounts::responseTimeouts);
        // The entry is still filed at this point, so a command the handler makes with the same
        // code and tag queues behind those already held.
        _callWithoutAnswer(e.handler);
        DebugLogger::w(_uiContext.toLocal("响应超时") + timeoutTail(e.code, e.tag, e.age));
    }
    // Removed after the walk, and only the entries that were walked; then the commands held
    // behind them go out, each with its own 2 s from now.
    for (const auto& e : expired) {
        auto byCode = _responseHandlers.find(e.code);
        if (byCode == _responseHandlers.end())
            continue;
        auto byTag = byCode->second.find(e.tag);
        if (byTag != byCode->second.end() && byTag->second.serial == e.serial) {
            byCode->second.erase(byTag);
            _releaseHeldCommand(e.code, e.tag);
        }
    }
}

}  // namespace rovanta
