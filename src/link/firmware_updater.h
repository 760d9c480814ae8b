#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/bytes.h"
#include "base/event_loop.h"
#include "base/lifetime.h"

namespace rovanta {

// Raw chunks received while a firmware update owns the link. One listener at a time; chunks
// published while nobody listens are dropped.
class UpdateRxChannel {
public:
    using Listener = std::function<void(const Bytes& chunk)>;
    void listen(Listener listener) { _listener = std::move(listener); }
    void stopListening() { _listener = nullptr; }
    [[nodiscard]] bool hasListener() const { return static_cast<bool>(_listener); }
    void publish(const Bytes& chunk) {
        if (_listener) {
            auto listener = _listener;  // the listener may detach itself
            listener(chunk);
        }
    }

private:
    Listener _listener;
};

// What a firmware update does beyond the bootloader steps that every update runs. The defaults
// are the workbench's; kPlainFirmwareUpdate is the exchange without either.
struct FirmwareUpdateOptions {
    // Reads the written range back before the restart; a difference or a refused read fails the
    // update, and the drive is not restarted into the image.
    bool verify = true;
    // Each step goes on as soon as the bootloader's answer arrives, instead of after the fixed
    // waits, and the transport's send spacing does not apply; the time-outs stay the same.
    bool fast = false;
};
inline constexpr FirmwareUpdateOptions kPlainFirmwareUpdate{.verify = false, .fast = false};

// What the firmware updater needs of the link it borrows, and no more. The link implements it;
// every call runs on the loop's thread.
class FirmwareUpdateLink {
public:
    virtual ~FirmwareUpdateLink() = default;

    // A transport is up: the chosen serial port is present and open, or the UDP socket is bound.
    [[nodiscard]] virtual bool transportUp() = 0;
    // Stops the link timer (BEACON or PING, transport checks, the response sweep).
    virtual void suspendLink() = 0;
    // Starts the link timer again and checks the transports at once.
    virtual void resumeLink() = 0;
    // Asks the running firmware to jump to its bootloader; the answer is not awaited. On a link
    // that is not connected nothing is sent and the link reports that as it does for any command.
    virtual void requestBootloader() = 0;
    // On: the link sends nothing of its own and every chunk of the active transport goes to
    // rawChannel() instead of the packet parser. Off: the packet parser starts afresh.
    virtual void setRawExchange(bool on) = 0;
    // Hands bytes to the active transport, through its spacing or past it; dropped without one.
    virtual void sendRaw(const Bytes& bytes, bool unspaced) = 0;
    virtual UpdateRxChannel& rawChannel() = 0;
};

// Programs an Intel-HEX image into the drive's flash through its serial bootloader, over the link
// that is up: enters the bootloader, synchronises, erases the pages the image covers, writes it in
// blocks of 256 bytes, reads it back when asked, and restarts the drive. Every wait is a timer or
// an answer on the link's raw channel, so the loop keeps running throughout.
//
// Lives on the loop's thread with the link that owns it; progress and messages go to the caller's
// callbacks, the result to its completion, all later on the loop.
class FirmwareUpdater {
public:
    using ProgressCallback = std::function<void(double percent)>;
    using MessageCallback = std::function<void(const std::string& message)>;
    using StepDone = std::function<void(bool ok)>;

    FirmwareUpdater(EventLoop& loop, FirmwareUpdateLink& link);
    FirmwareUpdater(const FirmwareUpdater&) = delete;
    FirmwareUpdater& operator=(const FirmwareUpdater&) = delete;

    // Completes `done` with true when the image was written (and, with `options.verify`, read back
    // unchanged) and the restart command sent; a second update while one runs is refused.
    void updateFirmware(const std::string& firmwareFile, ProgressCallback progress,
                        MessageCallback message, std::function<void(bool)> done,
                        FirmwareUpdateOptions options = kPlainFirmwareUpdate);
    // The link is in raw mode for an update (or a step run on its own).
    [[nodiscard]] bool running() const { return _running; }
    // Takes the link as an update does once the bootloader was asked for: raw mode on, with
    // `options` for the steps. A step run on its own expects it.
    void takeLink(FirmwareUpdateOptions options);
    // The options of the update that runs (or ran last).
    [[nodiscard]] const FirmwareUpdateOptions& options() const { return _options; }

    // Where the update that runs (or ran last) has left the drive: still in its firmware (nothing
    // sent, or the restart command sent); asked to enter its bootloader with no answer to the sync
    // yet; synchronised with its bootloader, the flash untouched; or past the erase, the flash
    // erased or partly written. In both bootloader states the drive waits there until an update
    // programs it and sends the restart, which running the same update again does.
    enum class DriveLeft { inFirmware, maybeInBootloader, inBootloader, inBootloaderErased };
    [[nodiscard]] DriveLeft driveLeft() const { return _driveLeft; }
    // Why the last update failed, in the updater's own English ("Failed to connect to the board:
    // ..."); empty while it runs and after a success.
    [[nodiscard]] const std::string& lastFailure() const { return _failure; }

    // The steps of an update. Each completes `done` exactly once, later on the loop.
    void updateFirmwareSyncConnect(StepDone done);
    // Loads the Intel-HEX file and hands its image to updateFirmwareWrite.
    void updateFirmwareProgram(const std::string& firmwareFile, ProgressCallback progress,
                               MessageCallback message, StepDone done);
    // Erases the pages the image covers and writes it in blocks of 256 bytes. With options().verify
    // it keeps the image for updateFirmwareValidate.
    void updateFirmwareWrite(Bytes fwData, std::uint32_t fwBaseAddr, ProgressCallback progress,
                             MessageCallback message, StepDone done);
    // With options().verify, reads the image the last write put into flash back in reads of at
    // most 256 bytes and fails at the first byte that differs or a refused read; otherwise succeeds
    // without reading.
    void updateFirmwareValidate(ProgressCallback progress, MessageCallback message, StepDone done);
    void updateFirmwareRestart(StepDone done);

    // Raw senders to the active transport: one byte after 5 ms; a command byte and its complement
    // (each after 5 ms, the second not waiting for the first); a byte list after 20 ms. With
    // options().fast: on the next turn of the loop and past the transport's spacing, a command and
    // its complement as one list. The sync byte always keeps its delay, which gives the drive its
    // moment to jump from the firmware to the bootloader.
    void updateFirmwareSendByte(std::uint8_t b);
    void updateFirmwareSendCmd(std::uint8_t c);
    void updateFirmwareSendBytes(const Bytes& bytes);

private:
    // How the bootloader answered a request: the first byte of the first chunk received after
    // listening began was the acknowledgement, was something else, or nothing came in time.
    enum class UpdateAnswer { ack, refused, timedOut };
    using AnswerDone = std::function<void(UpdateAnswer answer, const std::string& error)>;
    using ReadDone =
        std::function<void(UpdateAnswer answer, const Bytes& data, const std::string& error)>;
    struct WriteRun;
    struct ReadRun;

    // Listens to the raw channel for the first chunk, at most `timeout`; stops listening after.
    // With `bootloaderBytesOnly`, chunks that begin with neither acknowledgement nor refusal are
    // passed over; with `passOverLinkPackets`, chunks that begin with a packet of the running
    // firmware.
    void _awaitUpdateAnswer(Micros timeout, AnswerDone done, bool bootloaderBytesOnly = false,
                            bool passOverLinkPackets = false);
    // The answer to a read: an acknowledgement followed by `count` bytes, in the same chunk or
    // later ones, all within `timeout`. `data` holds the bytes read when the answer is ack.
    void _awaitUpdateRead(Micros timeout, std::size_t count, ReadDone done);
    // One attempt (of 3) to synchronise with the bootloader; the next one follows a refusal or
    // a time-out.
    void _syncAttempt(int attempt, StepDone done);
    // Hands `bytes` to the active transport after `delay`: through its spacing, or past it.
    void _sendUpdateBytes(Bytes bytes, Micros delay, bool unspaced);
    // Keeps the first reason of a failing update for lastFailure().
    void _fail(const std::string& reason);
    // Reads and checks the file as the update will program it; the reason when it cannot be.
    [[nodiscard]] std::string _firmwareFileRefusal(const std::string& firmwareFile) const;
    // Completes `done` with `ok` on a later turn of the loop.
    void _completeLater(std::function<void(bool)> done, bool ok);

    // The erase-and-write run: each block's write command, address and data, each acknowledged.
    void _awaitAck(const std::shared_ptr<WriteRun>& run, Micros timeout, const char* failureLog,
                   std::function<void()> next);
    void _writeBlock(const std::shared_ptr<WriteRun>& run, std::size_t k);
    void _sendBlockAddress(const std::shared_ptr<WriteRun>& run, std::size_t k);
    void _sendBlockData(const std::shared_ptr<WriteRun>& run, std::size_t k);
    // The read-back: each block's read command, address and count, the last answer followed by
    // the bytes.
    void _awaitReadAck(const std::shared_ptr<ReadRun>& run, std::uint32_t address, Micros timeout,
                       const char* failureLog, std::function<void()> next);
    void _readBlock(const std::shared_ptr<ReadRun>& run, std::size_t k);
    void _sendReadAddress(const std::shared_ptr<ReadRun>& run, std::size_t k);
    void _sendReadCount(const std::shared_ptr<ReadRun>& run, std::size_t k);

    EventLoop& _loop;
    FirmwareUpdateLink& _link;
    bool _running = false;
    FirmwareUpdateOptions _options = kPlainFirmwareUpdate;
    // What the last updateFirmwareWrite put into flash, kept for the read-back.
    Bytes _writtenImage;
    std::uint32_t _writtenBase = 0;
    DriveLeft _driveLeft = DriveLeft::inFirmware;
    std::string _failure;
    LifeGuard _guard;  // last: no wrapped task runs while the members above go
};

}  // namespace rovanta
