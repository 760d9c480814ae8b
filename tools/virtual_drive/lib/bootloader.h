#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/event_loop.h"
#include "link/intel_hex.h"
#include "link/protocol_vocabulary.h"

namespace rovanta::vdrive {

// The drive's simulated flash: 256 KiB at 0x08000000 in pages of 2048 bytes. Bytes can only be
// programmed while they are erased (0xFF); erasing sets a whole page to 0xFF. At power-on every
// page holds the previous firmware, so nothing can be written before it is erased.
class FlashMemory {
public:
    static constexpr std::uint32_t kBase = kFlashBase;
    static constexpr std::uint32_t kSize = 256 * 1024;
    static constexpr std::uint32_t kPageSize = kFlashPageSize;
    static constexpr std::uint32_t kPages = kSize / kPageSize;

    FlashMemory() : _bytes(kSize, 0x00) {}

    [[nodiscard]] bool contains(std::uint32_t address, std::uint32_t length) const {
        return address >= kBase && length <= kSize && address - kBase <= kSize - length;
    }
    void erasePage(std::uint32_t page);
    // Programs `data` at `address`; false (and nothing written) when the range lies outside the
    // flash or any of its bytes is not erased.
    [[nodiscard]] bool program(std::uint32_t address, ByteView data);
    // A cell that does not keep what is programmed into it: it holds the byte written with its
    // lowest bit flipped, while the write still counts as done. None by default.
    void setWeakCell(std::optional<std::uint32_t> address) { _weakCell = address; }
    [[nodiscard]] ByteView bytes() const { return _bytes; }
    [[nodiscard]] bool pageErased(std::uint32_t page) const;
    // Writes the whole image (kSize bytes) to a file; false with `error` set on failure.
    [[nodiscard]] bool writeImage(const std::string& path, std::string& error) const;

private:
    Bytes _bytes;
    std::optional<std::uint32_t> _weakCell;
};

// How the bootloader departs from a healthy one, for tests of the host's checks.
struct BootloaderOptions {
    // Read memory is refused at its command, as under read-out protection.
    bool refuseRead = false;
    // The flash cell at this address does not keep what is written (see FlashMemory).
    std::optional<std::uint32_t> weakCell;
};

// The drive's serial bootloader, entered from the running firmware: synchronisation (7F), extended
// erase (44 BB), write memory (31 CE), read memory (11 EE) and the drive's restart (B1 4E),
// answered with 79 (acknowledge) or 1F (refuse) as raw bytes. Bytes may arrive one per chunk or
// many per chunk. A read's bytes follow the acknowledgement of its count as a chunk of their own.
//
// A chunk that cannot start a command (wrong complement, unknown command) is refused once and
// dropped as a whole, so a stray link packet costs one refusal, not one per byte pair. A command
// left unfinished for more than a second is abandoned when the next chunk arrives.
class Bootloader {
public:
    using Output = std::function<void(const Bytes&)>;
    // Level 0 warning, 1 info, 2 debug; the text is made only when the level is logged.
    using Log = std::function<void(int level, const std::function<std::string()>& make)>;

    Bootloader(FlashMemory& flash, Output output, std::function<void()> restart, Log log,
               BootloaderOptions options = {});

    // Starts a new session (after the firmware jumped here): waits for the sync byte.
    void enter(Micros now);
    void receive(ByteView chunk, Micros now);

    [[nodiscard]] bool synced() const { return _synced; }
    // Flash was erased (and so maybe written) since the session began: a restart now runs new
    // firmware.
    [[nodiscard]] bool flashChanged() const { return _flashChanged; }

private:
    enum class Step {
        command,       // waiting for a command byte and its complement
        eraseCount,    // 2 bytes: pages - 1, or a special mass-erase code
        erasePages,    // 2 bytes per page, then the checksum
        writeAddress,  // 4 address bytes and their checksum
        writeData,     // count - 1, the bytes, their checksum
        readAddress,   // 4 address bytes and their checksum
        readCount,     // count - 1 and its complement
    };

    void reply(std::uint8_t b);
    void refuse(const std::function<std::string()>& why);
    void log(int level, const std::function<std::string()>& make) const {
        if (_log)
            _log(level, make);
    }
    void toCommand();
    // Consumes what it can from _pending; returns false when it needs more bytes. One function
    // per step, each with the same contract.
    bool process(Micros now);
    bool onCommand(Micros now);
    bool onEraseCount();
    bool onErasePages();
    bool onWriteAddress();
    bool onWriteData();
    bool onReadAddress();
    bool onReadCount();
    // Drops the first `n` bytes of _pending.
    void consume(std::size_t n);

    FlashMemory& _flash;
    Output _output;
    std::function<void()> _restart;
    Log _log;
    BootloaderOptions _options;
    bool _synced = false;
    bool _flashChanged = false;
    Micros _syncAckAt = -1;  // when the last sync was acknowledged, -1 once a command followed
    Step _step = Step::command;
    Bytes _pending;
    Micros _lastByteAt = 0;
    std::uint32_t _eraseCount = 0;
    std::uint32_t _writeAddress = 0;
    std::uint32_t _readAddress = 0;
};

}  // namespace rovanta::vdrive
