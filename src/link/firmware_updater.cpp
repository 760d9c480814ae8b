#include "link/firmware_updater.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "base/regular_file.h"
#include "base/text_forms.h"
#include "link/aspep.h"
#include "link/intel_hex.h"
#include "link/protocol_vocabulary.h"
#include "link/transport_sending.h"
#include "records/debug_logger.h"

namespace rovanta {

namespace {

constexpr Micros kByteDelay = 5 * kMillis;
constexpr Micros kBytesDelay = 20 * kMillis;

constexpr int kSyncAttempts = 3;
constexpr Micros kSyncTimeout = 500 * kMillis;
constexpr Micros kEraseCmdTimeout = 500 * kMillis;
constexpr Micros kErasePagesTimeout = 2 * kSeconds;
constexpr Micros kWriteCmdTimeout = 2 * kSeconds;
constexpr Micros kWriteAddressTimeout = 500 * kMillis;
constexpr Micros kWriteDataTimeout = 20 * kSeconds;
// Reading programs nothing, so its answers come as fast as the command's.
constexpr Micros kReadCmdTimeout = 2 * kSeconds;
constexpr Micros kReadAddressTimeout = 500 * kMillis;
constexpr Micros kReadDataTimeout = 2 * kSeconds;
// The most bytes one read memory command returns.
constexpr std::size_t kReadBlockSize = 256;

// The extended erase command numbers pages with 16 bits.
constexpr std::uint64_t kLastErasablePage = 0xFFFF;
// Reads the whole file; false when it cannot be opened or read, is no regular file (a pipe, a
// device) or is implausibly large.
bool readFirmwareFile(const std::string& path, std::string& text) {
    RegularFileText read = readRegularFile(path, kMaxFirmwareFileSize);
    if (!read.ok()) {
        DebugLogger::w([&] {
            return "readFirmwareFile(" + path + ") " +
                   (read.tooLarge ? std::string("larger than 64 MiB") : read.error);
        });
        return false;
    }
    text = std::move(read.text);
    return true;
}

std::uint8_t xorOf(ByteView bytes) {
    std::uint8_t x = 0;
    for (auto b : bytes) x ^= b;
    return x;
}

// A chunk that begins with a packet of the running firmware: a header whose CRC checks, of a type
// the drive sends. The bootloader answers with single bytes, never four that form such a header.
bool isLinkPacket(const Bytes& chunk) {
    if (chunk.size() < 4)
        return false;
    const std::uint32_t word = aspep::readWordLE(chunk.data());
    if (!aspep::headerCrcOk(word))
        return false;
    const std::uint32_t type = word & 0x0F;
    return type == aspep::kBeacon || type == aspep::kPing || type == aspep::kData ||
           type == aspep::kResponse || type == aspep::kNack;
}

std::string hexAddress(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", address);
    return text;
}

// The progress shares of an image of n bytes: the erase ends at `erased`, the writing at
// `written`; a read-back takes the rest up to 100, as long as the writing did.
struct ProgressShares {
    double erased;
    double written;
};
ProgressShares progressShares(std::size_t n, bool verify) {
    const std::size_t pages = (n + kFlashPageSize - 1) / kFlashPageSize;
    const double erased = pages > 0 ? static_cast<double>(pages - 1) / 10.0 : 0.0;
    return {erased, verify ? erased + (100.0 - erased) / 2.0 : 100.0};
}

// The refusals the loader adds to the file's own checks are worth telling the operator; the
// others stay in the log as they always were.
bool reportedToOperator(IntelHexError error) {
    return error == IntelHexError::byteCountMismatch || error == IntelHexError::overlap ||
           error == IntelHexError::tooLarge;
}

}  // namespace

// The state of one erase-and-write run, shared by the answer handlers of its blocks.
struct FirmwareUpdater::WriteRun {
    Bytes data;
    std::uint32_t base;
    ProgressShares shares;
    ProgressCallback progress;
    StepDone done;

    void reportProgress(double percent) const {
        if (progress)
            progress(percent);
    }
};

// The state of one read-back, shared by the answer handlers of its reads.
struct FirmwareUpdater::ReadRun {
    Bytes data;
    std::uint32_t base;
    double from;  // the progress when the read-back starts
    ProgressCallback progress;
    MessageCallback message;
    StepDone done;
    // Keeps the reason of a failed read-back (FirmwareUpdater::_fail).
    std::function<void(const std::string&)> fail;

    void failed(const std::string& text) const {
        DebugLogger::w(text);
        if (fail)
            fail(text);
        if (message)
            message(text);
        done(false);
    }
    // A refused read is a failure like a difference: the flash was not checked.
    void refused(std::uint32_t address) const {
        failed("The board refused to read back its memory at address " + hexAddress(address));
    }
};

FirmwareUpdater::FirmwareUpdater(EventLoop& loop, FirmwareUpdateLink& link)
    : _loop(loop), _link(link) {}

void FirmwareUpdater::_completeLater(std::function<void(bool)> done, bool ok) {
    if (done)
        _loop.post(_guard.wrap([done = std::move(done), ok] { done(ok); }));
}

void FirmwareUpdater::_fail(const std::string& reason) {
    if (_failure.empty())
        _failure = reason;
}

std::string FirmwareUpdater::_firmwareFileRefusal(const std::string& firmwareFile) const {
    std::string text;
    if (!readFirmwareFile(firmwareFile, text))
        return "Error trying to open the file '" + firmwareFile + "'";
    const IntelHexResult hex = parseIntelHex(text);
    if (hex.error == IntelHexError::unparsable)
        return "Error trying to open the file '" + firmwareFile + "'";
    if (hex.error != IntelHexError::none)
        return intelHexErrorText(hex);
    return firmwareImageRefusal(hex.image);
}

void FirmwareUpdater::takeLink(FirmwareUpdateOptions options) {
    _options = options;
    _running = true;
    _link.setRawExchange(true);
}

// Awaits the bootloader's answer to one step of the run. A time-out or error logs `failureLog` +
// the error's text (w); it, or a refusal, ends the run with false. An acknowledgement goes on
// with `next`.
void FirmwareUpdater::_awaitAck(const std::shared_ptr<WriteRun>& run, Micros timeout,
                                const char* failureLog, std::function<void()> next) {
    _awaitUpdateAnswer(timeout, [this, run, failureLog, next = std::move(next)](
                                    UpdateAnswer answer, const std::string& error) {
        if (answer == UpdateAnswer::timedOut)
            DebugLogger::w(failureLog + error);
        if (answer != UpdateAnswer::ack) {
            _fail(failureLog + (answer == UpdateAnswer::timedOut
                                    ? error
                                    : std::string("refused by the bootloader")));
            run->done(false);
            return;
        }
        next();
    });
}

// Writes block k and then the blocks after it: write command, address, data, each acknowledged.
void FirmwareUpdater::_writeBlock(const std::shared_ptr<WriteRun>& run, std::size_t k) {
    if (k * kFlashWriteBlockSize >= run->data.size()) {
        run->reportProgress(run->shares.written);
        run->done(true);
        return;
    }
    updateFirmwareSendCmd(bootloader::kWriteMemory);
    _awaitAck(run, kWriteCmdTimeout, "Timeout or Error waiting for WRITE MEMORY CMD ACK, error: ",
              [this, run, k] { _sendBlockAddress(run, k); });
}

// Block k's flash address, most significant byte first, and its checksum.
void FirmwareUpdater::_sendBlockAddress(const std::shared_ptr<WriteRun>& run, std::size_t k) {
    ByteWriter address;
    address.u32be(run->base + static_cast<std::uint32_t>(k * kFlashWriteBlockSize));
    address.u8(xorOf(address.view()));
    updateFirmwareSendBytes(address.view());
    _awaitAck(run, kWriteAddressTimeout,
              "Timeout or Error waiting for WRITE MEMORY ADDRESS ACK, error: ", [this, run, k] {
                  _sendBlockData(run, k);
              });
}

// Block k's length less one, its bytes and their checksum; then the next block.
void FirmwareUpdater::_sendBlockData(const std::shared_ptr<WriteRun>& run, std::size_t k) {
    const std::size_t n = run->data.size();
    const std::size_t offset = k * kFlashWriteBlockSize;
    const std::size_t m = std::min(kFlashWriteBlockSize, n - offset);
    ByteWriter block;
    block.u8(static_cast<std::uint32_t>(m - 1));
    block.bytes(ByteView(run->data).subspan(offset, m));
    block.u8(xorOf(block.view()));
    updateFirmwareSendBytes(block.view());
    _awaitAck(run, kWriteDataTimeout, "Timeout or Error waiting for WRITE MEMORY DATA ACK, error: ",
              [this, run, k, written = static_cast<double>(offset + m), n] {
                  const auto& shares = run->shares;
                  run->reportProgress(shares.erased + written * (shares.written - shares.erased) /
                                                          static_cast<double>(n));
                  _writeBlock(run, k + 1);
              });
}

// Awaits the acknowledgement of one request of the read at `address`; a time-out logs
// `failureLog` + the error's text (w) and ends the read-back with false, a refusal ends it as a
// refused read.
void FirmwareUpdater::_awaitReadAck(const std::shared_ptr<ReadRun>& run, std::uint32_t address,
                                    Micros timeout, const char* failureLog,
                                    std::function<void()> next) {
    _awaitUpdateAnswer(timeout, [run, address, failureLog, next = std::move(next)](
                                    UpdateAnswer answer, const std::string& error) {
        if (answer == UpdateAnswer::timedOut) {
            DebugLogger::w(failureLog + error);
            run->done(false);
        } else if (answer == UpdateAnswer::refused) {
            run->refused(address);
        } else {
            next();
        }
    });
}

// Reads block k and then the blocks after it: read command, address, count, each acknowledged,
// the last answer followed by the bytes.
void FirmwareUpdater::_readBlock(const std::shared_ptr<ReadRun>& run, std::size_t k) {
    if (k * kReadBlockSize >= run->data.size()) {
        if (run->progress)
            run->progress(100.0);
        run->done(true);
        return;
    }
    const auto address = run->base + static_cast<std::uint32_t>(k * kReadBlockSize);
    updateFirmwareSendCmd(bootloader::kReadMemory);
    _awaitReadAck(run, address, kReadCmdTimeout,
                  "Timeout or Error waiting for READ MEMORY CMD ACK, error: ", [this, run, k] {
                      _sendReadAddress(run, k);
                  });
}

void FirmwareUpdater::_sendReadAddress(const std::shared_ptr<ReadRun>& run, std::size_t k) {
    const auto address = run->base + static_cast<std::uint32_t>(k * kReadBlockSize);
    ByteWriter request;
    request.u32be(address);
    request.u8(xorOf(request.view()));
    updateFirmwareSendBytes(request.view());
    _awaitReadAck(run, address, kReadAddressTimeout,
                  "Timeout or Error waiting for READ MEMORY ADDRESS ACK, error: ", [this, run, k] {
                      _sendReadCount(run, k);
                  });
}

// The count less one and its complement; the bootloader acknowledges and sends the bytes, which
// are compared with the image before the next read.
void FirmwareUpdater::_sendReadCount(const std::shared_ptr<ReadRun>& run, std::size_t k) {
    const std::size_t n = run->data.size();
    const std::size_t offset = k * kReadBlockSize;
    const std::size_t m = std::min(kReadBlockSize, n - offset);
    const auto address = run->base + static_cast<std::uint32_t>(offset);
    const auto count = static_cast<std::uint8_t>(m - 1);
    updateFirmwareSendBytes(Bytes{count, bootloader::complement(count)});
    _awaitUpdateRead(
        kReadDataTimeout, m,
        [this, run, k, offset, m, n, address](UpdateAnswer answer, const Bytes& read,
                                              const std::string& error) {
            if (answer == UpdateAnswer::timedOut) {
                DebugLogger::w("Timeout or Error waiting for READ MEMORY DATA, error: " + error);
                run->done(false);
                return;
            }
            if (answer == UpdateAnswer::refused) {
                run->refused(address);
                return;
            }
            const auto expected = ByteView(run->data).subspan(offset, m);
            const auto differs = std::mismatch(expected.begin(), expected.end(), read.begin());
            if (differs.first != expected.end()) {
                const auto at =
                    address + static_cast<std::uint32_t>(differs.first - expected.begin());
                run->failed("The firmware on board differs from the file at address " +
                            hexAddress(at));
                return;
            }
            if (run->progress) {
                run->progress(run->from + static_cast<double>(offset + m) * (100.0 - run->from) /
                                              static_cast<double>(n));
            }
            _readBlock(run, k + 1);
        });
}

void FirmwareUpdater::updateFirmware(const std::string& firmwareFile, ProgressCallback progress,
                                     MessageCallback message, std::function<void(bool)> done,
                                     FirmwareUpdateOptions options) {
    DebugLogger::d("updateFirmware(firmwareFile: " + firmwareFile + ")");
    if (_running) {
        // One update owns the link at a time; a second one would interleave its bytes.
        DebugLogger::w("updateFirmware() refused: an update is already running");
        _completeLater(std::move(done), false);
        return;
    }
    _failure.clear();
    // Everything that can be known about the image is checked while the drive still runs its
    // firmware: a file refused after the jump would leave it waiting in its bootloader.
    if (const std::string refusal = _firmwareFileRefusal(firmwareFile); !refusal.empty()) {
        DebugLogger::w(refusal);
        _fail(refusal);
        _completeLater(std::move(done), false);
        return;
    }
    _link.suspendLink();
    _options = options;

    if (!_link.transportUp()) {
        _fail("no link to the drive: neither a serial port nor the UDP socket is open");
        _link.resumeLink();
        _completeLater(std::move(done), false);
        return;
    }

    // The running firmware jumps to its bootloader; its answer is not awaited. When the link is
    // down this only reports mcp::kNotConnected, and the drive may already wait in its bootloader.
    _link.requestBootloader();
    if (_driveLeft == DriveLeft::inFirmware)
        _driveLeft = DriveLeft::maybeInBootloader;
    takeLink(options);

    auto say = [message](const std::string& text) {
        if (message)
            message(text);
    };
    // Ends the update either way: the link is handed back to the packet layer, whose stream was
    // interrupted by the raw exchange and is parsed afresh.
    auto end = [this, done = std::move(done)](bool ok) {
        if (!ok)
            _fail("Failed to program the file to the board");
        _running = false;
        _link.setRawExchange(false);
        _writtenImage = {};
        _link.resumeLink();
        if (done)
            done(ok);
    };

    say("Connecting to the board...");
    updateFirmwareSyncConnect([this, firmwareFile, progress, message, say, end](bool synced) {
        if (!synced) {
            DebugLogger::w("Failed to connect to the driver board");
            say("Failed to connect to the board");
            _fail("Failed to connect to the board: its bootloader did not answer the sync byte");
            end(false);
            return;
        }
        updateFirmwareProgram(
            firmwareFile, progress, message, [this, progress, message, say, end](bool programmed) {
                if (!programmed) {
                    DebugLogger::w("Failed to program the file to the board");
                    _fail("Failed to program the file to the board");
                    end(false);
                    return;
                }
                say("Validating the ROM data with the file...");
                updateFirmwareValidate(progress, message, [this, say, end](bool validated) {
                    if (!validated) {
                        DebugLogger::w("Failed to validate the file with the firmware on board");
                        _fail("Failed to validate the file with the firmware on board");
                        end(false);
                        return;
                    }
                    say("Restarting the board...");
                    updateFirmwareRestart([this, end](bool restarted) {
                        if (!restarted) {
                            DebugLogger::w("Failed to restart the board after update");
                            _fail("Failed to restart the board after update");
                        }
                        end(restarted);
                    });
                });
            });
    });
}

void FirmwareUpdater::updateFirmwareSyncConnect(StepDone done) {
    DebugLogger::d("updateFirmwareSyncConnect()");
    _syncAttempt(1, std::move(done));
}

void FirmwareUpdater::_syncAttempt(int attempt, StepDone done) {
    _sendUpdateBytes(Bytes{bootloader::kSync}, kByteDelay, false);
    // The firmware's answer to the entry command, and the data-log packets it streamed until it
    // jumped, may still be on their way: whole link packets are passed over, or the stream would
    // use up the attempts while the drive already waits in its bootloader. Anything else taken as
    // a refusal costs another sync byte, which the plain pace lets pass before the first command;
    // the fast pace would send it into the middle of the exchange, so there only the bootloader
    // is heard.
    const bool bootloaderBytesOnly = _options.fast;
    _awaitUpdateAnswer(
        kSyncTimeout,
        [this, attempt, done = std::move(done)](UpdateAnswer answer, const std::string& error) {
            if (answer == UpdateAnswer::ack) {
                if (_driveLeft != DriveLeft::inBootloaderErased)
                    _driveLeft = DriveLeft::inBootloader;
                done(true);
                return;
            }
            if (answer == UpdateAnswer::timedOut)
                DebugLogger::w("Error waiting for SYNC ACK, error: " + error);
            if (attempt >= kSyncAttempts) {
                done(false);
                return;
            }
            _syncAttempt(attempt + 1, done);
        },
        bootloaderBytesOnly, /*passOverLinkPackets=*/true);
}

void FirmwareUpdater::updateFirmwareProgram(const std::string& firmwareFile,
                                            ProgressCallback progress, MessageCallback message,
                                            StepDone done) {
    DebugLogger::d("updateFirmwareProgram(firmwareFile: " + firmwareFile + ")");
    if (message)
        message("Loading the file '" + firmwareFile + "'...");

    std::string text;
    IntelHexResult hex;
    if (readFirmwareFile(firmwareFile, text))
        hex = parseIntelHex(text);
    else
        hex.error = IntelHexError::unparsable;

    if (hex.error == IntelHexError::unparsable) {
        const std::string error = "Error trying to open the file '" + firmwareFile + "'";
        DebugLogger::w(error);
        if (message)
            message(error);
        _completeLater(std::move(done), false);
        return;
    }
    if (hex.error != IntelHexError::none) {
        const std::string error = intelHexErrorText(hex);
        DebugLogger::w(error);
        if (message && reportedToOperator(hex.error))
            message(error);
        _completeLater(std::move(done), false);
        return;
    }
    updateFirmwareWrite(std::move(hex.image.data), hex.image.base, std::move(progress),
                        std::move(message), std::move(done));
}

void FirmwareUpdater::updateFirmwareWrite(Bytes fwData, std::uint32_t fwBaseAddr,
                                          ProgressCallback progress, MessageCallback message,
                                          StepDone done) {
    const std::size_t n = fwData.size();
    DebugLogger::d("updateFirmwareWrite(fwBaseAddr: " + std::to_string(fwBaseAddr) +
                   ", fwData size: " + std::to_string(n) + ")");

    const std::size_t pages = (n + kFlashPageSize - 1) / kFlashPageSize;
    const std::uint64_t first =
        fwBaseAddr >= kFlashBase ? (fwBaseAddr - kFlashBase) / kFlashPageSize : 0;
    // Page numbers go out as 16 bits: a base so high that they would wrap would erase the wrong
    // pages, so it is refused like a base below the flash.
    if (fwBaseAddr % kFlashPageSize != 0 || fwBaseAddr < kFlashBase ||
        first + (pages > 0 ? pages - 1 : 0) > kLastErasablePage) {
        DebugLogger::w("The firmware data (base address) is not correct");
        _completeLater(std::move(done), false);
        return;
    }
    if (pages == 0) {
        DebugLogger::w("The firmware data (data length) is not correct");
        _completeLater(std::move(done), false);
        return;
    }
    if (message)
        message("Erasing pages (" + std::to_string(pages) + " in total)...");

    const bool verify = _options.verify;
    _writtenImage = verify ? fwData : Bytes{};
    _writtenBase = fwBaseAddr;
    auto run = std::make_shared<WriteRun>(WriteRun{std::move(fwData), fwBaseAddr,
                                                   progressShares(n, verify), std::move(progress),
                                                   std::move(done)});
    updateFirmwareSendCmd(bootloader::kExtendedErase);
    // From here the old firmware may be gone: only a finished update brings the drive back.
    _driveLeft = DriveLeft::inBootloaderErased;
    _awaitAck(run, kEraseCmdTimeout,
              "Error waiting for ERASE MEMORY ACK, error: ", [this, run, pages, first, message] {
                  ByteWriter pageList;
                  pageList.u16be(static_cast<std::uint32_t>(pages - 1));
                  for (std::uint64_t page = first; page < first + pages; ++page)
                      pageList.u16be(static_cast<std::uint32_t>(page));
                  pageList.u8(xorOf(pageList.view()));
                  updateFirmwareSendBytes(pageList.view());
                  _awaitAck(run, kErasePagesTimeout,
                            "Timeout or Error waiting for ERASE MEMORY PAGES ACK, error: ",
                            [this, run, message] {
                                run->reportProgress(run->shares.erased);
                                if (message)
                                    message("Programming the firmware data into ROM...");
                                _writeBlock(run, 0);
                            });
              });
}

void FirmwareUpdater::updateFirmwareValidate(ProgressCallback progress, MessageCallback message,
                                             StepDone done) {
    DebugLogger::d("updateFirmwareValidate()");
    if (!_options.verify || _writtenImage.empty()) {
        // Without the read-back the acknowledged writes are taken as the check; asked to read back
        // with nothing written, there is nothing the flash could be compared with.
        const bool ok = !_options.verify;
        if (!ok)
            DebugLogger::w("The firmware data (data length) is not correct");
        _completeLater(std::move(done), ok);
        return;
    }
    const double from = progressShares(_writtenImage.size(), true).written;
    auto run = std::make_shared<ReadRun>(ReadRun{_writtenImage,
                                                 _writtenBase,
                                                 from,
                                                 std::move(progress),
                                                 std::move(message),
                                                 std::move(done),
                                                 {}});
    run->fail = [this](const std::string& reason) { _fail(reason); };
    _readBlock(run, 0);
}

void FirmwareUpdater::updateFirmwareRestart(StepDone done) {
    DebugLogger::d("updateFirmwareRestart()");
    updateFirmwareSendCmd(bootloader::kRestart);
    _driveLeft = DriveLeft::inFirmware;
    // Completes once both bytes of the command have left, so that a program which ends with the
    // update still restarts the drive: at the plain pace the complement reaches the transport
    // after 5 ms and leaves within its spacing. Timers due at the same time run in the order they
    // were started, so each wait ends after the send it covers.
    auto complete = _guard.wrap([done = std::move(done)] { done(true); });
    if (_options.fast) {
        _loop.startTimer(0, std::move(complete));
        return;
    }
    _loop.startTimer(kByteDelay, _guard.wrap([this, complete = std::move(complete)] {
        _loop.startTimer(kTransportSendSpacing, complete);
    }));
}

void FirmwareUpdater::updateFirmwareSendByte(std::uint8_t b) {
    const bool fast = _options.fast;
    _sendUpdateBytes(Bytes{b}, fast ? 0 : kByteDelay, fast);
}

void FirmwareUpdater::updateFirmwareSendCmd(std::uint8_t c) {
    const auto complement = bootloader::complement(c);
    if (_options.fast) {
        _sendUpdateBytes(Bytes{c, complement}, 0, true);
        return;
    }
    updateFirmwareSendByte(c);
    updateFirmwareSendByte(complement);
}

void FirmwareUpdater::updateFirmwareSendBytes(const Bytes& bytes) {
    const bool fast = _options.fast;
    _sendUpdateBytes(bytes, fast ? 0 : kBytesDelay, fast);
}

void FirmwareUpdater::_sendUpdateBytes(Bytes bytes, Micros delay, bool unspaced) {
    // Even without a delay the bytes leave on a later turn of the loop, so the listener for their
    // answer, attached right after the request, is always in place first.
    _loop.startTimer(delay, _guard.wrap([this, bytes = std::move(bytes), unspaced] {
        _link.sendRaw(bytes, unspaced);
    }));
}

void FirmwareUpdater::_awaitUpdateRead(Micros timeout, std::size_t count, ReadDone done) {
    struct Wait {
        TimerId timer = 0;
        bool over = false;
        bool acknowledged = false;
        Bytes data;
    };
    auto wait = std::make_shared<Wait>();
    UpdateRxChannel& channel = _link.rawChannel();
    auto finish = [&channel, wait, done](UpdateAnswer answer, const std::string& error) {
        wait->over = true;
        channel.stopListening();
        done(answer, wait->data, error);
    };
    channel.listen([this, wait, count, finish](const Bytes& chunk) {
        if (wait->over || chunk.empty())
            return;
        auto from = chunk.begin();
        if (!wait->acknowledged) {
            if (chunk.front() != bootloader::kAck) {
                _loop.cancel(wait->timer);
                finish(UpdateAnswer::refused, {});
                return;
            }
            wait->acknowledged = true;
            ++from;
        }
        // The bootloader sends exactly the bytes asked for; anything after them is not part of
        // this answer.
        const auto take = std::min<std::size_t>(count - wait->data.size(),
                                                static_cast<std::size_t>(chunk.end() - from));
        wait->data.insert(wait->data.end(), from, from + static_cast<std::ptrdiff_t>(take));
        if (wait->data.size() == count) {
            _loop.cancel(wait->timer);
            finish(UpdateAnswer::ack, {});
        }
    });
    wait->timer = _loop.startTimer(timeout, _guard.wrap([wait, count, timeout, finish] {
        if (wait->over)
            return;
        std::string error = "no answer within " + formatDuration(timeout);
        if (wait->acknowledged) {
            error = "only " + std::to_string(wait->data.size()) + " of " + std::to_string(count) +
                    " bytes within " + formatDuration(timeout);
        }
        finish(UpdateAnswer::timedOut, error);
    }));
}

void FirmwareUpdater::_awaitUpdateAnswer(Micros timeout, AnswerDone done, bool bootloaderBytesOnly,
                                         bool passOverLinkPackets) {
    struct Wait {
        TimerId timer = 0;
        bool over = false;
    };
    auto wait = std::make_shared<Wait>();
    UpdateRxChannel& channel = _link.rawChannel();
    channel.listen(
        [this, &channel, wait, done, bootloaderBytesOnly, passOverLinkPackets](const Bytes& chunk) {
            if (wait->over || chunk.empty())
                return;
            if (passOverLinkPackets && isLinkPacket(chunk))
                return;
            if (bootloaderBytesOnly && chunk.front() != bootloader::kAck &&
                chunk.front() != bootloader::kNack)
                return;
            wait->over = true;
            _loop.cancel(wait->timer);
            channel.stopListening();
            done(chunk.front() == bootloader::kAck ? UpdateAnswer::ack : UpdateAnswer::refused, {});
        });
    wait->timer = _loop.startTimer(timeout, _guard.wrap([&channel, wait, done, timeout] {
        if (wait->over)
            return;
        wait->over = true;
        channel.stopListening();
        done(UpdateAnswer::timedOut, "no answer within " + formatDuration(timeout));
    }));
}

}  // namespace rovanta
