/*
 * Simulates a motor drive at the far end of a byte link. Incoming chunks go from receive to parse,
 * which cuts them into ASPEP packets, and on through onCommandPacket to execute, which acts on a
 * motor model and a configuration store. Replies leave through sendPacket and transmit, where the
 * chosen link faults are added. A host must send a BEACON and then a PING before its commands are
 * taken. The mode, the link state, silence and the data-log lists decide together whether data is
 * streamed, so updateStreaming has to follow a change to them.
 */
#include "virtual_drive/lib/virtual_drive.h"

#include <algorithm>
#include <cmath>

#include "base/text_forms.h"
#include "link/aspep.h"
#include "virtual_drive/lib/registers.h"

namespace rovanta::vdrive {

namespace {
// How long a payload may stay incomplete. No timer watches this; receive checks it when the next
// chunk comes.
constexpr Micros kPayloadPatience = kSeconds;
constexpr int kVersion = 2;

// The sizes are the constants that parse, onCommandPacket and configureDataLog enforce, so
// announced and enforced limits change together. A dataCrc of 0 matches parse, which expects no
// checksum behind a payload.
constexpr aspep::Beacon kDriveBeacon{
    .version = kVersion,
    .dataCrc = 0,
    .syncRxSize = static_cast<int>(VirtualDrive::kSyncRxCapacity),
    .syncTxSize = static_cast<int>(VirtualDrive::kSyncTxCapacity),
    .asyncSize = static_cast<int>(VirtualDrive::kAsyncCapacity),
};

std::string hostBeaconText(std::uint32_t w) {
    const aspep::Beacon host = aspep::decodeBeacon(w);
    return "version: " + std::to_string(host.version) + ", CRC: " + std::to_string(host.dataCrc) +
           ", syncRx: " + std::to_string(host.syncRxSize) +
           ", syncTx: " + std::to_string(host.syncTxSize) +
           ", async: " + std::to_string(host.asyncSize);
}
}  // namespace

// The later initialisers read _options, not the moved-from parameter, so _options must be declared
// before the members built from it, and _config before _motor. The link's random numbers start
// from a changed seed, which keeps them apart from the motor's while one seed still repeats the
// same draws.
VirtualDrive::VirtualDrive(EventLoop& loop, VirtualDriveOptions options)
    : _loop(loop),
      _options(std::move(options)),
      _config(_options.config),
      _motor(_config, _options.seed),
      _linkRng(_options.seed ^ 0x6C696E6B5F726E67ull),
      _bootloader(
          _flash, [this](const Bytes& b) { sendRaw(b); }, [this] { restartFirmware(); },
          [this](int level, const std::function<std::string()>& make) {
              auto l = level == 0   ? LogLevel::warning
                       : level == 1 ? LogLevel::info
                                    : LogLevel::debug;
              log(l, make);
          },
          _options.bootloader),
      _bornAt(loop.now()),
      _modelAt(loop.now()) {
    _motor.setSupplyVolts(_options.supplyVolts);
    _motor.setStartFault(_options.startFault);
    if (_options.plant)
        _motor.setPlant(*_options.plant);
    double rate = std::clamp(_options.recordRate, 1.0, 16000.0);
    _recordRate = rate;
    // The timer ticks once per packet, not per record: at 1000 records a second the period is
    // kRecordsPerPacket times 1000 microseconds.
    _streamPeriod = std::max<Micros>(1, std::llround(kRecordsPerPacket * 1e6 / rate));

    if (_options.silentAfter >= 0)
        scheduleSilence(_options.silentAfter);
    for (const auto& f : _options.faults)
        schedule(f.at, [this, f] { injectFault(f.bits, f.duration); });
}

VirtualDrive::~VirtualDrive() = default;

void VirtualDrive::setLogSink(LogSink sink, LogLevel threshold) {
    _logSink = std::move(sink);
    _logThreshold = threshold;
}

// The text is built only when a sink is set and the level passes the threshold, so unwanted
// messages cost no formatting. For the same reason make must not do work the drive depends on.
void VirtualDrive::log(LogLevel level, const std::function<std::string()>& make) const {
    if (_logSink && level <= _logThreshold)
        _logSink(level, make());
}

// The motor model has no timer of its own; it is advanced here, on demand, up to time t. A gap of
// 2500 microseconds advances it by 0.0025 seconds. A t at or before _modelAt does nothing, so
// model time never runs backwards.
void VirtualDrive::syncModel(Micros t) {
    if (t > _modelAt) {
        _motor.advance(static_cast<double>(t - _modelAt) / 1e6);
        _modelAt = t;
    }
}

MotorModel& VirtualDrive::motor() {
    syncModel(_loop.now());
    return _motor;
}

void VirtualDrive::injectFault(std::uint16_t bits, Micros duration) {
    // Brings the model up to now first, so that the fault does not meet a motor still in the state
    // of the last sync.
    syncModel(_loop.now());
    log(LogLevel::info, [&] {
        return "fault " + std::to_string(bits) + " raised for " + formatDuration(duration);
    });
    _motor.injectFault(bits, static_cast<double>(duration) / 1e6);
}

void VirtualDrive::schedule(Micros delay, std::function<void()> task) {
    // A deque keeps the handles where they are while more are added from a task of their own.
    _scheduled.emplace_back().start(_loop, delay, std::move(task));
}

void VirtualDrive::scheduleSilence(Micros at) {
    schedule(at - (_loop.now() - _bornAt), [this, at] {
        setSilent(true);
        if (_options.silentFor < 0)
            return;
        schedule(_options.silentFor, [this] { setSilent(false); });
        if (_options.silentEvery > 0)
            scheduleSilence(at + std::max(_options.silentEvery, _options.silentFor + 1));
    });
}

void VirtualDrive::setSilent(bool silent) {
    if (silent == _silent)
        return;
    _silent = silent;
    if (silent)
        ++_counters.silences;
    log(LogLevel::info, [&] { return silent ? "drive goes silent" : "drive answers again"; });
    // A half-received packet is dropped, so bytes arriving after the silence are not joined to it.
    // The link state is kept: a connected host needs no new handshake, and updateStreaming resumes
    // the data log when the silence ends.
    if (silent) {
        _rx.clear();
        _waitingPayload = false;
    }
    updateStreaming();
}

// --------------------------------------------------------------------------------------------
// Receiving

void VirtualDrive::receive(ByteView chunk) {
    if (chunk.empty())
        return;
    if (_silent) {
        log(LogLevel::debug, [&] { return "silent, ignored " + formatBytes(chunk); });
        return;
    }
    log(LogLevel::debug, [&] { return "received " + formatBytes(chunk); });
    const Micros now = _loop.now();
    if (_mode == Mode::bootloader) {
        _bootloader.receive(chunk, now);
        return;
    }
    // If a header announced 20 bytes, 5 came and the next chunk follows 1.5 seconds later, the 5
    // are dropped and the new chunk is read as starting with a header. Without this, the new
    // packet would be swallowed as the rest of the old one.
    if (_waitingPayload && now - _waitSince > kPayloadPatience) {
        ++_counters.refused;
        log(LogLevel::warning, [&] {
            return "refused an incomplete packet (" + std::to_string(_rx.size()) + " of " +
                   std::to_string(_payloadLen) + " payload bytes after " +
                   formatDuration(now - _waitSince) + ")";
        });
        _rx.clear();
        _waitingPayload = false;
    }
    _rx.append(chunk);
    parse();
}

// Takes packets out of _rx in two alternating steps: a 4-byte header, then, for data packets, the
// announced payload. Incomplete input stays buffered for the next call. Mode and silence are
// tested on each round, because a command handled here can move the drive to the bootloader.
void VirtualDrive::parse() {
    while (_mode == Mode::firmware && !_silent) {
        if (!_waitingPayload) {
            if (_rx.size() < 4)
                return;
            const std::uint32_t w = aspep::readWordLE(_rx.view().data());
            if (!aspep::headerCrcOk(w)) {
                // Nothing after a broken header can be trusted to start on a packet boundary.
                sendNack(aspep::kNackBadHeaderCrc,
                         "bad header CRC (header: " + formatBytes(_rx.view().first(4)) +
                             ", buffered: " + std::to_string(_rx.size()) + ")");
                _rx.clear();
                return;
            }
            _rx.consume(4);
            const std::uint32_t type = aspep::packetType(w);
            switch (type) {
                case aspep::kBeacon:
                    log(LogLevel::debug,
                        [&] { return "BEACON received (" + hostBeaconText(w) + ")"; });
                    // The host's numbers are only logged; the drive answers with its own. A BEACON
                    // on a connected link takes it back to configured, so commands are refused and
                    // the data log stops until the next PING.
                    sendBeacon();
                    _link = LinkState::configured;
                    updateStreaming();
                    break;
                case aspep::kPing:
                    // An early PING counts as refused but gets no NACK, so the host sees no reply
                    // at all.
                    if (_link == LinkState::idle) {
                        ++_counters.refused;
                        log(LogLevel::info, [] { return "PING before any BEACON ignored"; });
                        break;
                    }
                    _link = LinkState::connected;
                    sendPing();
                    updateStreaming();
                    break;
                case aspep::kData: {
                    const std::size_t len = aspep::payloadLength(w);
                    // Tested before any waiting starts, so an oversized payload is not collected.
                    // What is buffered goes with it, since those bytes belong to the refused
                    // payload and not to a new header.
                    if (len > kSyncRxCapacity) {
                        sendNack(aspep::kNackBadPacketSize,
                                 "data packet of " + std::to_string(len) + " bytes");
                        _rx.clear();
                        return;
                    }
                    // A length of 0 is met at once on the next round, and onCommandPacket then
                    // refuses the empty payload.
                    _waitingPayload = true;
                    _payloadLen = len;
                    _waitSince = _loop.now();
                    break;
                }
                default:
                    // The header's CRC was good, so only its 4 bytes are skipped and parsing goes
                    // on with the next word.
                    sendNack(aspep::kNackBadPacketType, "packet type " + std::to_string(type));
                    break;
            }
        } else {
            if (_rx.size() < _payloadLen)
                return;
            // The payload is copied out and the wait ended before the call, because the command
            // may enter the bootloader, which empties _rx.
            Bytes payload(_rx.view().begin(),
                          _rx.view().begin() + static_cast<std::ptrdiff_t>(_payloadLen));
            _rx.consume(_payloadLen);
            _waitingPayload = false;
            onCommandPacket(payload);
        }
    }
}

// The checks run in order and the first that applies ends the matter: handshake, size, injected
// NACK. Then either a forced status or execute supplies the answer. A response holds the data,
// then the status, then the two header bytes as received, which give the host its own code and tag
// back.
void VirtualDrive::onCommandPacket(ByteView payload) {
    if (_link != LinkState::connected) {
        ++_counters.refused;
        log(LogLevel::warning, [&] {
            return "refused a command before the handshake (" + formatBytes(payload) + ")";
        });
        return;
    }
    if (payload.size() < 2) {
        sendNack(aspep::kNackBadPacketSize,
                 "command of " + std::to_string(payload.size()) + " bytes has no header");
        return;
    }
    if (_linkRng.chance(_options.nackFraction)) {
        sendNack(_options.nackCode, "injected NACK for " + formatBytes(payload));
        return;
    }
    const unsigned header = payload[0] | (payload[1] << 8u);
    const int code = mcp::commandCode(header);
    log(LogLevel::debug, [&] {
        return "command " + std::to_string(code) + " tag " +
               std::to_string(mcp::commandTag(header)) + ": " + formatBytes(payload);
    });

    Answer answer;
    _enterBootloaderAfterAnswer = false;
    // A forced status stands in for the command: execute is not called, so motor and configuration
    // stay as they were, and the command is not counted.
    if (auto forced = _options.forcedStatus.find(code); forced != _options.forcedStatus.end()) {
        answer.status = forced->second;
        log(LogLevel::info, [&] {
            return "command " + std::to_string(code) + " answered with the chosen status " +
                   std::to_string(answer.status);
        });
    } else {
        ++_counters.commands;
        answer = execute(code, payload.subspan(2));
    }
    if (answer.unanswered)
        return;
    // The 3 extra bytes are the status and the echoed header. An answer that does not fit loses
    // its data and goes out as a bare status, so the host still gets a reply.
    if (answer.data.size() + 3 > kSyncTxCapacity) {
        answer.status =
            refuse(mcp::kNoSyncSpace, "answer of " + std::to_string(answer.data.size() + 3) +
                                          " bytes exceeds the transmit capacity");
        answer.data.clear();
    }
    ByteWriter response(std::move(answer.data));
    response.u8(answer.status).u8(payload[0]).u8(payload[1]);
    sendPacket(aspep::framePacket(aspep::kResponse, response.view()), true);

    // The jump comes after the response has been handed to sendPacket, so the host learns that its
    // command was accepted.
    if (_enterBootloaderAfterAnswer) {
        _enterBootloaderAfterAnswer = false;
        enterBootloader();
    }
}

// --------------------------------------------------------------------------------------------
// Sending

void VirtualDrive::sendBeacon() {
    sendPacket(ByteWriter().u32le(aspep::withHeaderCrc(aspep::beaconWord(kDriveBeacon))).take(),
               true);
}

void VirtualDrive::sendPing() {
    // The drive's PING carries its own packet count in bits 12 to 27; the host does not read it.
    ++_pingCount;
    // Only the low 16 bits of the count are sent, so it wraps from 65535 to 0; a count of 3 sets
    // 0x3000. The CRC goes on last, over the finished word.
    const std::uint32_t w = aspep::kPingWord | ((_pingCount & 0xFFFF) << 12);
    sendPacket(ByteWriter().u32le(aspep::withHeaderCrc(w)).take(), true);
}

void VirtualDrive::sendNack(std::uint8_t code, const std::string& why) {
    // A NACK counts as a refusal here, so callers leave that counter alone. The receive buffer is
    // not touched; a caller that cannot go on parsing clears it itself.
    ++_counters.refused;
    log(LogLevel::warning, [&] { return "NACK " + std::to_string(code) + ": " + why; });
    sendPacket(ByteWriter().u32le(aspep::withHeaderCrc(aspep::nackWord(code))).take(), true);
}

// Answers wait for answerDelay, while data-log packets pass false and leave at once, which
// emitDataLogPacket relies on. transmit tests for silence again, so an answer whose delay runs out
// during a silence is lost.
void VirtualDrive::sendPacket(Bytes packet, bool answer) {
    if (_silent)
        return;
    if (answer && _options.answerDelay > 0) {
        _loop.startTimer(_options.answerDelay,
                         _guard.wrap([this, p = std::move(packet)] { transmit(p); }));
        return;
    }
    transmit(packet);
}

// The bootloader's way out. Its bytes share the delay and the silence but skip transmit, so they
// are not dropped, corrupted, split or counted as sent. They are copied into the timer task, which
// runs after this call has returned.
void VirtualDrive::sendRaw(const Bytes& bytes) {
    if (_silent)
        return;
    if (_options.answerDelay > 0) {
        _loop.startTimer(_options.answerDelay, _guard.wrap([this, bytes] {
            if (!_silent)
                output(bytes);
        }));
        return;
    }
    output(bytes);
}

// A packet suffers at most one fault: it is dropped, or has one bit flipped, or is cut in two,
// tried in that order. The draws are taken in sequence from _linkRng, so adding or moving one
// changes which packets a given seed hits.
void VirtualDrive::transmit(const Bytes& packet) {
    if (_silent)
        return;
    if (_linkRng.chance(_options.dropFraction)) {
        ++_counters.dropped;
        if (!packet.empty() && aspep::packetType(packet[0]) == aspep::kResponse)
            ++_counters.droppedResponses;
        log(LogLevel::debug, [&] { return "dropped " + formatBytes(packet); });
        return;
    }
    if (_linkRng.chance(_options.corruptFraction) && !packet.empty()) {
        ++_counters.corrupted;
        Bytes bad = packet;
        // The bit is counted over the whole packet: bit 37 is bit 5 of byte 4, flipped with the
        // mask 0x20. Bits 0 to 31 lie in the 4-byte header, which is why those are counted apart.
        const auto bit = _linkRng.below(bad.size() * 8);
        bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        if (bit < 32)
            ++_counters.corruptedHeaders;
        log(LogLevel::debug,
            [&] { return "corrupted bit " + std::to_string(bit) + " of a packet"; });
        ++_counters.sent;
        output(bad);
        return;
    }
    ++_counters.sent;
    if (packet.size() > 1 && _linkRng.chance(_options.splitFraction)) {
        // The cut leaves at least one byte on each side: for 10 bytes it falls between 1 and 9. A
        // one-byte packet is not split.
        const auto cut = static_cast<std::ptrdiff_t>(1 + _linkRng.below(packet.size() - 1));
        output(Bytes(packet.begin(), packet.begin() + cut));
        output(Bytes(packet.begin() + cut, packet.end()));
        return;
    }
    output(packet);
}

void VirtualDrive::output(const Bytes& chunk) {
    log(LogLevel::debug, [&] { return "sent " + formatBytes(chunk); });
    if (_output)
        _output(chunk);
}

// --------------------------------------------------------------------------------------------
// Commands

std::uint8_t VirtualDrive::refuse(std::uint8_t status, const std::string& why) {
    // The status is handed back unchanged, so a caller can count, log and return a refusal in one
    // expression.
    ++_counters.refused;
    log(LogLevel::warning,
        [&] { return "refused with status " + std::to_string(status) + ": " + why; });
    return status;
}

VirtualDrive::Answer VirtualDrive::execute(int code, ByteView body) {
    // Brings the motor up to now, so a start, stop or read acts on its present state.
    syncModel(_loop.now());
    switch (code) {
        case mcp::kSetDataElements:
            return setDataElements(body);
        case mcp::kGetDataElements:
            return getDataElements(body);
        case mcp::kStartMotor: {
            auto status = _motor.start();
            log(LogLevel::info, [&] { return "start motor: status " + std::to_string(status); });
            return {{}, status};
        }
        case mcp::kStopMotor: {
            auto status = _motor.stop();
            log(LogLevel::info, [&] { return "stop motor: status " + std::to_string(status); });
            return {{}, status};
        }
        case mcp::kFaultAck: {
            auto status = _motor.faultAck();
            log(LogLevel::info,
                [&] { return "fault acknowledge: status " + std::to_string(status); });
            return {{}, status};
        }
        case mcp::kUserCmd:
            return userCommand(body);
        default:
            return {{}, refuse(mcp::kUnknownCommand, "unknown command " + std::to_string(code))};
    }
}

// The body is a list of 16-bit register ids, and the values follow each other in the answer in the
// same order, without ids. The first bad id ends the reading; the values gathered before it are
// still sent, along with the error status.
VirtualDrive::Answer VirtualDrive::getDataElements(ByteView body) {
    Answer a;
    ByteWriter out;
    ByteReader in(body);
    while (in.remaining() > 0) {
        auto id = in.u16le();
        if (!id) {
            a.status = refuse(mcp::kUnknownDataId, "odd byte at the end of a register list");
            break;
        }
        const std::uint16_t base = reg::withoutMotor(*id);
        const std::uint8_t type = reg::typeOf(*id);
        if (reg::motorOf(*id) != mcp::kMotorNumber) {
            a.status =
                refuse(mcp::kUnknownRegister, "register " + std::to_string(*id) + " of motor " +
                                                  std::to_string(reg::motorOf(*id)));
            break;
        }
        if (auto value = _motor.signal(base)) {
            const auto v = static_cast<std::uint32_t>(*value);
            if (type == reg::kU8)
                out.u8(v);
            if (type == reg::kU16)
                out.u16le(v);
            if (type == reg::kU32)
                out.u32le(v);
            continue;
        }
        // Texts end in a zero byte, whereas the raw values further down start with a 16-bit
        // length: a 6-byte ramp reads back as 06 00 and then its 6 bytes.
        const std::string* text = base == reg::kVersionText ? &_options.versionText
                                  : base == reg::kDriveName ? &_options.driveName
                                                            : nullptr;
        if (text) {
            for (char c : *text) out.u8(static_cast<std::uint8_t>(c));
            out.u8(0);
            continue;
        }
        const Bytes* raw = base == reg::kSpeedRamp       ? &_speedRamp
                           : base == reg::kTorqueRamp    ? &_torqueRamp
                           : base == reg::kPositionRamp  ? &_positionRamp
                           : base == reg::kDataLogConfig ? &_dataLogConfig
                                                         : nullptr;
        if (raw) {
            out.u16le(static_cast<std::uint32_t>(raw->size())).bytes(*raw);
            continue;
        }
        a.status = refuse(mcp::kUnknownRegister, "read of unknown register " + std::to_string(*id));
        break;
    }
    a.data = out.take();
    return a;
}

// The body is a list of entries, each an id followed by a value in the form its type sets. Entries
// take effect one by one, so when a later one is refused the earlier ones stay applied, unlike the
// configuration block in userCommand.
VirtualDrive::Answer VirtualDrive::setDataElements(ByteView body) {
    ByteReader in(body);
    while (in.remaining() > 0) {
        auto id = in.u16le();
        if (!id)
            return {{}, refuse(mcp::kUnknownRegister, "odd byte at the end of a register list")};
        const std::uint16_t base = reg::withoutMotor(*id);
        const std::uint8_t type = reg::typeOf(*id);
        if (reg::motorOf(*id) != mcp::kMotorNumber) {
            return {{},
                    refuse(mcp::kUnknownRegister, "register " + std::to_string(*id) + " of motor " +
                                                      std::to_string(reg::motorOf(*id)))};
        }
        Bytes value;
        switch (type) {
            case reg::kU8:
            case reg::kU16:
            case reg::kU32: {
                auto v = in.take(static_cast<std::size_t>(reg::widthOf(type)));
                if (!v)
                    return {{},
                            refuse(mcp::kUnknownRegister,
                                   "value of register " + std::to_string(*id) + " cut short")};
                value.assign(v->begin(), v->end());
                break;
            }
            case reg::kText: {
                auto rest = body.subspan(in.position());
                auto zero = std::find(rest.begin(), rest.end(), 0);
                if (zero == rest.end())
                    return {{},
                            refuse(mcp::kBadText,
                                   "text of register " + std::to_string(*id) + " has no end")};
                // Takes the closing zero along but stores the text without it: for "AB" the zero
                // is at offset 2, 3 bytes are taken and 2 kept. The take cannot come up short, as
                // the zero was found in the same bytes.
                auto v = in.take(static_cast<std::size_t>(zero - rest.begin()) + 1);
                value.assign(v->begin(), v->end() - 1);
                break;
            }
            case reg::kRaw: {
                auto len = in.u16le();
                auto v = len ? in.take(*len) : std::nullopt;
                if (!v)
                    return {{},
                            refuse(mcp::kBadRaw,
                                   "raw value of register " + std::to_string(*id) + " cut short")};
                value.assign(v->begin(), v->end());
                break;
            }
            default:
                // Without a known type the length of the value is unknown too, so nothing behind
                // it could be read.
                return {{},
                        refuse(mcp::kBadType, "register " + std::to_string(*id) + " of type " +
                                                  std::to_string(type))};
        }
        // Only raw registers can be written. Other values are still read in full first, so a value
        // cut short is reported as that even when the register is read-only.
        if (type == reg::kRaw) {
            if (auto status = setRaw(base, value); status != mcp::kOk)
                return {{}, status};
            continue;
        }
        if (isSignal(base) || base == reg::kVersionText || base == reg::kDriveName) {
            return {{},
                    refuse(mcp::kReadOnly, "write to read-only register " + std::to_string(*id))};
        }
        return {{},
                refuse(mcp::kUnknownRegister, "write to unknown register " + std::to_string(*id))};
    }
    return {};
}

// Expects the id without its motor bits. Each size is checked before the fields are read, so the
// dereferenced reads have their bytes. The stored copy is what getDataElements later returns.
std::uint8_t VirtualDrive::setRaw(std::uint16_t id, ByteView value) {
    ByteReader in(value);
    switch (id) {
        case reg::kSpeedRamp:
        case reg::kTorqueRamp: {
            if (value.size() != 6) {
                return refuse(mcp::kBadRaw, std::string(registerName(id)) + " of " +
                                                std::to_string(value.size()) + " bytes");
            }
            // Four bytes of signed target, then two of time: E8 03 00 00 F4 01 means 1000 in 500
            // ms.
            const auto target = *in.i32le();
            const auto ms = *in.u16le();
            if (id == reg::kSpeedRamp) {
                _motor.speedRamp(target, ms);
                _speedRamp.assign(value.begin(), value.end());
                log(LogLevel::info, [&] {
                    return "speed ramp to " + std::to_string(target) + " rpm in " +
                           std::to_string(ms) + " ms";
                });
            } else {
                _motor.torqueRamp(target, ms);
                _torqueRamp.assign(value.begin(), value.end());
                log(LogLevel::info, [&] {
                    return "torque ramp to " + std::to_string(target) + " in " +
                           std::to_string(ms) + " ms";
                });
            }
            return mcp::kOk;
        }
        case reg::kPositionRamp: {
            if (value.size() != 8) {
                return refuse(mcp::kBadRaw,
                              "position ramp of " + std::to_string(value.size()) + " bytes");
            }
            const auto target = *in.i32le();
            const auto ms = *in.u32le();
            _motor.positionRamp(target, ms);
            _positionRamp.assign(value.begin(), value.end());
            log(LogLevel::info, [&] {
                return "position ramp to " + std::to_string(target) + " in " + std::to_string(ms) +
                       " ms";
            });
            return mcp::kOk;
        }
        case reg::kDataLogConfig:
            return configureDataLog(value);
        default:
            return refuse(mcp::kUnknownRegister,
                          "write to unknown register " + std::to_string(reg::withMotor(id)));
    }
}

// Everything is checked before anything is stored, so a refused configuration leaves the running
// data log as it was. An accepted one without signals is how a host stops the stream, since
// updateStreaming then finds both lists empty.
std::uint8_t VirtualDrive::configureDataLog(ByteView value) {
    // 254 7 7 n16 15 n32, the 16-bit signal ids, the 32-bit signal ids, the mark.
    if (value.size() < 7)
        return refuse(mcp::kBadRaw,
                      "data-log configuration of " + std::to_string(value.size()) + " bytes");
    const std::size_t n16 = value[3], n32 = value[5];
    // Six bytes of head, two per signal id and one for the mark: two 16-bit signals and one 32-bit
    // signal make 6 + 6 + 1 = 13 bytes. The exact match lets the loop below read its ids without
    // further tests.
    if (value.size() != 6 + 2 * (n16 + n32) + 1) {
        return refuse(mcp::kBadRaw, "data-log configuration of " + std::to_string(value.size()) +
                                        " bytes for " + std::to_string(n16 + n32) + " signals");
    }
    ByteReader in(value.subspan(6));
    std::vector<std::uint16_t> ids16, ids32;
    for (std::size_t i = 0; i < n16 + n32; ++i) {
        const std::uint16_t id = *in.u16le();
        const std::uint16_t base = reg::withoutMotor(id);
        // The position alone decides the list: with n16 of 2, ids 0 and 1 are narrow and id 2 is
        // wide. The type in the id must agree.
        const bool wide = i >= n16;
        if (reg::motorOf(id) != mcp::kMotorNumber || !isSignal(base)) {
            return refuse(mcp::kUnknownRegister,
                          "data-log signal " + std::to_string(id) + " unknown");
        }
        if (reg::typeOf(id) != (wide ? reg::kU32 : reg::kU16)) {
            return refuse(mcp::kBadType, "data-log signal " + std::to_string(id) + " in the " +
                                             (wide ? "32" : "16") + "-bit list");
        }
        (wide ? ids32 : ids16).push_back(base);
    }
    // Must mirror what emitDataLogPacket writes: a 4-byte time, the 16-bit signals once per
    // record, the 32-bit signals once per packet, and a 2-byte mark.
    const std::size_t packet = 4 + kRecordsPerPacket * 2 * n16 + 4 * n32 + 2;
    if (packet > kAsyncCapacity) {
        return refuse(mcp::kNoAsyncSpace,
                      "data-log packets of " + std::to_string(packet) + " bytes");
    }
    _log16 = std::move(ids16);
    _log32 = std::move(ids32);
    _logMark = value.back();
    _dataLogConfig.assign(value.begin(), value.end());
    log(LogLevel::info, [&] {
        return "data log of " + std::to_string(n16) + " 16-bit and " + std::to_string(n32) +
               " 32-bit signals, mark " + std::to_string(_logMark);
    });
    // If the stream already runs, its timer and record clock carry on and the next packet simply
    // uses the new lists.
    updateStreaming();
    return mcp::kOk;
}

VirtualDrive::Answer VirtualDrive::userCommand(ByteView body) {
    if (body.empty())
        return {{}, refuse(mcp::kUnknownCommand, "user command without its id")};
    const int user = body[0];
    ByteView data = body.subspan(1);
    switch (user) {
        case mcp::kUserSetConfigs: {
            // Each item is a key byte and a 32-bit little-endian word, so 10 bytes hold two items.
            // An empty block passes and stores nothing, but still counts as a write.
            if (data.size() % 5 != 0) {
                return {{},
                        refuse(mcp::kBadRaw,
                               "configuration block of " + std::to_string(data.size()) + " bytes")};
            }
            // All items are checked before any is stored, so a refused block changes nothing.
            for (std::size_t i = 0; i < data.size(); i += 5) {
                ByteReader r(data.subspan(i, 5));
                const std::uint8_t key = *r.u8();
                const std::uint32_t word = *r.u32le();
                if (!_config.has(key))
                    return {
                        {},
                        refuse(mcp::kUnknownDataId, "configuration key " + std::to_string(key))};
                if (auto why = _config.refusal(key, word)) {
                    return {{},
                            refuse(mcp::kFailed, "configuration key " + std::to_string(key) + ": " +
                                                     std::string(*why))};
                }
            }
            for (std::size_t i = 0; i < data.size(); i += 5) {
                ByteReader r(data.subspan(i, 5));
                const std::uint8_t key = *r.u8();
                _config.storeWritten(key, *r.u32le());
            }
            // Changes how later configuration reads are answered, as readAfterWrite chooses, until
            // restartFirmware clears it.
            _configWritten = true;
            log(LogLevel::info, [&] {
                return "stored " + std::to_string(data.size() / 5) + " configuration items";
            });
            return {};
        }
        case mcp::kUserGetConfigs: {
            using ReadAfterWrite = DriveConfigOptions::ReadAfterWrite;
            if (_configWritten && _config.options().readAfterWrite == ReadAfterWrite::ignore) {
                log(LogLevel::info, [] { return "configuration read left unanswered"; });
                return {{}, 0, true};
            }
            if (_configWritten && _config.options().readAfterWrite == ReadAfterWrite::refuse)
                return {{}, refuse(mcp::kFailed, "configuration read after a write")};
            Answer a;
            ByteWriter out;
            // One key per byte, answered with one 32-bit word each. The first unknown key ends the
            // list, and the words before it are still sent with the error status.
            for (auto key : data) {
                auto word = _config.rawWord(key);
                if (!word) {
                    a.status =
                        refuse(mcp::kUnknownDataId, "configuration key " + std::to_string(key));
                    break;
                }
                out.u32le(*word);
            }
            a.data = out.take();
            return a;
        }
        case mcp::kUserResetConfig:
            _config.reset();
            log(LogLevel::info, [] { return "configuration reset to its defaults"; });
            return {};
        case mcp::kUserMitZero:
            _motor.setZero();
            log(LogLevel::info, [] { return "zero set at the present position"; });
            return {};
        case mcp::kUserResetSecondEncCalibration:
            _config.setInteger(DriveConfig::SecondEncDiff, 0x7FFFFFFF);
            log(LogLevel::info, [] { return "second encoder calibration cleared"; });
            return {};
        case mcp::kUserResetFirstEncCalibration:
            if (_motor.stateCode() == motor_state::kStart ||
                _motor.stateCode() == motor_state::kRun) {
                return {{}, refuse(mcp::kBusy, "encoder calibration while the motor runs")};
            }
            // Calibrating the first encoder also measures the offset of the second one.
            _config.setInteger(DriveConfig::FirstEncCalibrated, 1);
            // Derived from the seed, so a run can be repeated: a seed of 5000 gives 5000 % 4096 +
            // 100 = 1004.
            _config.setInteger(DriveConfig::SecondEncDiff,
                               static_cast<std::int32_t>(_options.seed % 4096) + 100);
            log(LogLevel::info, [] { return "encoders calibrated"; });
            return {};
        case mcp::kUserResetPhaseOrderCalibration:
            if (_motor.stateCode() == motor_state::kStart ||
                _motor.stateCode() == motor_state::kRun) {
                return {{}, refuse(mcp::kBusy, "phase-order identification while the motor runs")};
            }
            // Also fixed by the seed and within 0 to 5: a seed of 5000 gives 2.
            _config.setInteger(DriveConfig::UvwMappingSchema,
                               static_cast<std::int32_t>(_options.seed % 6));
            log(LogLevel::info, [] { return "phase order identified"; });
            return {};
        case mcp::kUserEnterBootloader:
            // Only a note for onCommandPacket, which makes the jump once the answer is on its way.
            _enterBootloaderAfterAnswer = true;
            return {};
        default:
            return {{},
                    refuse(mcp::kUnknownCommand, "unknown user command " + std::to_string(user))};
    }
}

// --------------------------------------------------------------------------------------------
// Data log

void VirtualDrive::updateStreaming() {
    // Works out from the present state whether the data log should run, and starts or stops the
    // timer to match. Calling it again without a change does nothing, so callers need not know
    // what was running before.
    const bool want = _mode == Mode::firmware && _link == LinkState::connected && !_silent &&
                      (!_log16.empty() || !_log32.empty());
    if (want && !_streamTimer.active()) {
        // Marks the record clock as unset, so the first tick starts it anew and does not try to
        // catch up on the pause.
        _recordClockStart = -1;
        _streamTimer.startPeriodic(_loop, _streamPeriod, [this] { emitDataLogPacket(); });
    } else if (!want)
        _streamTimer.cancel();
}

void VirtualDrive::emitDataLogPacket() {
    // Records are sampled on the drive's own clock, one every record period, whenever the timer
    // that sends them fires: a late tick sends the packets that are due, as a drive's control
    // loop samples on time whatever its link does. After a long stall the clock starts anew.
    const Micros now = _loop.now();
    // Computed from the record number each time, not by adding up rounded periods, so rounding
    // errors do not pile up: at 3000 records a second record 3 falls at 1000 microseconds, where
    // three steps of 333 would give 999.
    auto recordAt = [this](std::uint64_t n) {
        return _recordClockStart +
               static_cast<Micros>(std::llround(static_cast<double>(n) * 1e6 / _recordRate));
    };
    if (_recordClockStart < 0 || now - recordAt(_recordsSampled) > kSeconds) {
        // The first packet's last record is sampled now.
        _recordClockStart =
            now - static_cast<Micros>(std::llround((kRecordsPerPacket - 1) * 1e6 / _recordRate));
        _recordsSampled = 0;
    }
    // A packet is due once its last record's time has come. A tick that comes three packet periods
    // after the last one therefore sends three packets in a row.
    while (recordAt(_recordsSampled + kRecordsPerPacket - 1) <= now) {
        const std::uint64_t n = _recordsSampled;
        const Micros first = recordAt(n);
        _recordsSampled += kRecordsPerPacket;
        ByteWriter w;
        // The time of the packet's first record in milliseconds since the drive was created. A
        // firmware restart does not set it back, and the 32-bit field wraps after about 49.7 days.
        w.u32le(static_cast<std::uint32_t>((first - _bornAt) / kMillis));
        for (int i = 0; i < kRecordsPerPacket; ++i) {
            // Steps the motor to the moment of each record. If a command has already moved the
            // model past that moment, the record shows the newer state, since the model cannot go
            // back.
            syncModel(recordAt(n + static_cast<std::uint64_t>(i)));
            for (auto id : _log16)
                w.u16le(static_cast<std::uint32_t>(_motor.signal(id).value_or(0)));
            // The 32-bit signals are sampled only with the last record. A signal the motor does
            // not report is written as 0, which keeps the packet at the layout the host
            // configured.
            if (i == kRecordsPerPacket - 1) {
                for (auto id : _log32)
                    w.u32le(static_cast<std::uint32_t>(_motor.signal(id).value_or(0)));
            }
        }
        w.u16le(_logMark);
        ++_counters.dataLogPackets;
        _counters.dataLogRecords += kRecordsPerPacket;
        if (_counters.firstDataLogAt < 0)
            _counters.firstDataLogAt = now - _bornAt;
        _counters.lastDataLogAt = now - _bornAt;
        // The packet is sent without delay, so transmit has finished when sendPacket returns, and
        // a counter that moved in between tells what happened to this packet. With a delay the
        // comparison would see nothing.
        const auto dropped = _counters.dropped, corrupted = _counters.corrupted;
        sendPacket(aspep::framePacket(aspep::kData, w.view()), false);
        if (_counters.dropped != dropped)
            _counters.dataLogRecordsDropped += kRecordsPerPacket;
        if (_counters.corrupted != corrupted)
            _counters.dataLogRecordsCorrupted += kRecordsPerPacket;
    }
}

// --------------------------------------------------------------------------------------------
// Bootloader

void VirtualDrive::enterBootloader() {
    log(LogLevel::info, [] { return "firmware jumps to the bootloader"; });
    // The motor is brought up to now before its reboot, so the time before the reboot is not
    // played into the rebooted model. Mode and link change before updateStreaming, which then
    // stops the data log.
    syncModel(_loop.now());
    _mode = Mode::bootloader;
    _link = LinkState::idle;
    _rx.clear();
    _waitingPayload = false;
    _motor.reboot();
    updateStreaming();
    _bootloader.enter(_loop.now());
}

void VirtualDrive::restartFirmware() {
    log(LogLevel::info, [] { return "firmware restarts"; });
    // Both mode and link are set back, so the host has to send BEACON and PING again before the
    // firmware takes commands.
    syncModel(_loop.now());
    _mode = Mode::firmware;
    _link = LinkState::idle;
    _rx.clear();
    _waitingPayload = false;
    _motor.reboot();
    // What the firmware held in RAM is gone; the configuration items live in flash and stay,
    // unless this drive's new firmware starts from its defaults.
    _configWritten = false;
    if (_config.options().defaultsAfterFlash && _bootloader.flashChanged()) {
        _config.reset();
        log(LogLevel::info, [] { return "new firmware starts from the default configuration"; });
    }
    _log16.clear();
    _log32.clear();
    _logMark = 0;
    _dataLogConfig.clear();
    // The ramps are zeroed but keep their length, so reading one still gives its full size, while
    // the emptied data-log configuration reads back with length 0.
    std::fill(_speedRamp.begin(), _speedRamp.end(), 0);
    std::fill(_torqueRamp.begin(), _torqueRamp.end(), 0);
    std::fill(_positionRamp.begin(), _positionRamp.end(), 0);
    updateStreaming();
    // Called last, when the drive's state is complete again, so a handler may use the drive
    // straight away.
    if (_onRestart)
        _onRestart();
}

}  // namespace rovanta::vdrive
