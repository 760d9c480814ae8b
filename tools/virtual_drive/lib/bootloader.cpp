/*
 * Emulates the page-erasable flash of a drive and the serial bootloader protocol that erases,
 * programs and reads it. Received bytes collect in one pending buffer, and a step variable selects
 * the handler that interprets the front of it. A handler waits until its whole frame has arrived,
 * checks it, touches the flash, then answers with an acknowledgement and moves to the next step. A
 * refused frame goes through one common path that drops the buffer and returns to waiting for a
 * command. A session must be entered and then synchronised before commands are interpreted.
 */
#include "virtual_drive/lib/bootloader.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "base/text_forms.h"

namespace rovanta::vdrive {

namespace {
// Longest gap between two chunks before a half-received command is dropped; a gap of exactly one
// second still continues it.
constexpr Micros kAbandonAfter = kSeconds;
// A second sync byte this soon after an acknowledged one, with no command between, is the host
// repeating an attempt whose answer was already on its way; answering it again would put one
// acknowledgement too many on the line.
constexpr Micros kDuplicateSyncWindow = kSeconds;

// Checksum of the address, erase and data frames: bytes 08 00 40 00 give 0x48. An empty view gives
// 0.
std::uint8_t xorOf(ByteView bytes) {
    std::uint8_t x = 0;
    for (auto b : bytes) x ^= b;
    return x;
}
std::string hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}
}  // namespace

// A page number past the end is ignored. Erased flash reads 0xFF, the value program() and
// pageErased() test for.
void FlashMemory::erasePage(std::uint32_t page) {
    if (page >= kPages)
        return;
    std::fill_n(_bytes.begin() + static_cast<std::ptrdiff_t>(page * kPageSize), kPageSize, 0xFF);
}

bool FlashMemory::pageErased(std::uint32_t page) const {
    if (page >= kPages)
        return false;
    auto first = _bytes.begin() + static_cast<std::ptrdiff_t>(page * kPageSize);
    return std::all_of(first, first + kPageSize, [](std::uint8_t b) { return b == 0xFF; });
}

// Writes only onto erased bytes. Range and erased state are both checked before the copy, so a
// refused write leaves the flash as it was.
bool FlashMemory::program(std::uint32_t address, ByteView data) {
    if (!contains(address, static_cast<std::uint32_t>(data.size())))
        return false;
    auto first = _bytes.begin() + static_cast<std::ptrdiff_t>(address - kBase);
    auto last = first + static_cast<std::ptrdiff_t>(data.size());
    if (!std::all_of(first, last, [](std::uint8_t b) { return b == 0xFF; }))
        return false;
    std::copy(data.begin(), data.end(), first);
    // The subtraction is unsigned, so the >= test must come first. The flip follows the copy and
    // the call still returns true, so the damaged bit shows only when the data is read back: 0x40
    // written there reads 0x41.
    if (_weakCell && *_weakCell >= address && *_weakCell - address < data.size())
        _bytes[*_weakCell - kBase] ^= 0x01;
    return true;
}

bool FlashMemory::writeImage(const std::string& path, std::string& error) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot open '" + path + "' for writing";
        return false;
    }
    out.write(reinterpret_cast<const char*>(_bytes.data()),
              static_cast<std::streamsize>(_bytes.size()));
    // Closing flushes what is still buffered, so the stream is tested after it; a write that fails
    // only at the flush is then reported too.
    out.close();
    if (!out) {
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

Bootloader::Bootloader(FlashMemory& flash, Output output, std::function<void()> restart, Log log,
                       BootloaderOptions options)
    : _flash(flash),
      _output(std::move(output)),
      _restart(std::move(restart)),
      _log(std::move(log)),
      _options(options) {
    _flash.setWeakCell(_options.weakCell);
}

// Starts a session from nothing: leftovers of an earlier one are dropped and a new sync byte is
// required. -1 means that no sync acknowledgement is recent.
void Bootloader::enter(Micros now) {
    _synced = false;
    _flashChanged = false;
    _syncAckAt = -1;
    _pending.clear();
    _lastByteAt = now;
    toCommand();
}

void Bootloader::reply(std::uint8_t b) {
    if (_output)
        _output(Bytes{b});
}

// The reason is a callback that may format _pending, so it is logged before the buffer is cleared.
// Everything received after the bad frame goes too, but the session stays synchronised, so the
// host can send its next command without a sync byte.
void Bootloader::refuse(const std::function<std::string()>& why) {
    log(0, [&] { return "bootloader refused: " + why(); });
    reply(bootloader::kNack);
    _pending.clear();
    toCommand();
}

void Bootloader::toCommand() {
    _step = Step::command;
}

void Bootloader::receive(ByteView chunk, Micros now) {
    if (chunk.empty())
        return;
    // The step counts as well as the buffer: a host that got its write command acknowledged and
    // then fell silent leaves an empty buffer but an unfinished command.
    bool partial = _step != Step::command || !_pending.empty();
    if (partial && now - _lastByteAt > kAbandonAfter) {
        log(0, [&] {
            return std::string("bootloader abandoned an unfinished command (" +
                               formatBytes(_pending) + ")");
        });
        _pending.clear();
        toCommand();
    }
    _lastByteAt = now;

    if (!_synced) {
        // Before synchronisation the bootloader only listens for the sync byte.
        auto it = std::find(chunk.begin(), chunk.end(), bootloader::kSync);
        if (it == chunk.end()) {
            log(2, [&] {
                return std::string("bootloader ignored bytes before sync: " + formatBytes(chunk));
            });
            return;
        }
        _synced = true;
        _syncAckAt = now;
        log(1, [&] { return std::string("bootloader synchronised"); });
        reply(bootloader::kAck);
        // Bytes before the sync byte are dropped; those after it in the same chunk already belong
        // to the first command.
        _pending.assign(it + 1, chunk.end());
    } else {
        _pending.insert(_pending.end(), chunk.begin(), chunk.end());
    }
    // Handlers return true when they consumed bytes or changed step, and false to wait for more
    // input or after a refusal. They run only with at least one pending byte, so they may read
    // _pending[0] unchecked.
    while (!_pending.empty() && process(now)) {
    }
}

void Bootloader::consume(std::size_t n) {
    _pending.erase(_pending.begin(), _pending.begin() + static_cast<std::ptrdiff_t>(n));
}

bool Bootloader::process(Micros now) {
    switch (_step) {
        case Step::command:
            return onCommand(now);
        case Step::eraseCount:
            return onEraseCount();
        case Step::erasePages:
            return onErasePages();
        case Step::writeAddress:
            return onWriteAddress();
        case Step::writeData:
            return onWriteData();
        case Step::readAddress:
            return onReadAddress();
        case Step::readCount:
            return onReadCount();
    }
    return false;
}

bool Bootloader::onCommand(Micros now) {
    // A sync byte is one byte without a complement, and is recognised only where a command may
    // start; inside a frame the same value is ordinary data.
    if (_pending[0] == bootloader::kSync) {
        consume(1);
        // The window runs from the last acknowledgement, and an ignored repeat does not extend it.
        // After an answer at 0 s, a repeat at 0.4 s is ignored and one at 1.2 s is answered.
        if (_syncAckAt >= 0 && now - _syncAckAt <= kDuplicateSyncWindow) {
            log(2, [&] { return std::string("bootloader ignored a repeated sync byte"); });
        } else {
            _syncAckAt = now;
            log(1, [&] { return std::string("bootloader synchronised"); });
            reply(bootloader::kAck);
        }
        return true;
    }
    if (_pending.size() < 2)
        return false;
    std::uint8_t cmd = _pending[0];
    if (_pending[1] != bootloader::complement(cmd)) {
        refuse(
            [&] { return std::string("bad command complement (" + formatBytes(_pending) + ")"); });
        return false;
    }
    consume(2);
    // A well-formed command closes the duplicate window, so a sync byte after it is answered at
    // once.
    _syncAckAt = -1;
    switch (cmd) {
        case bootloader::kExtendedErase:
            reply(bootloader::kAck);
            _step = Step::eraseCount;
            return true;
        case bootloader::kWriteMemory:
            reply(bootloader::kAck);
            _step = Step::writeAddress;
            return true;
        case bootloader::kReadMemory:
            // Tested before the acknowledgement, so the host gets a single refusal and no address
            // is awaited.
            if (_options.refuseRead) {
                refuse([] { return std::string("read memory (read-out protection)"); });
                return false;
            }
            reply(bootloader::kAck);
            _step = Step::readAddress;
            return true;
        case bootloader::kRestart:
            log(1, [&] { return std::string("bootloader restarts the firmware"); });
            _pending.clear();
            if (_restart)
                _restart();
            return false;
        default:
            refuse([&] { return std::string("unknown command " + std::to_string(cmd)); });
            return false;
    }
}

bool Bootloader::onEraseCount() {
    if (_pending.size() < 2)
        return false;
    std::uint32_t n = (static_cast<std::uint32_t>(_pending[0]) << 8) | _pending[1];
    // Counts from 0xFFF0 up are special codes with their own checksum byte, the XOR of the two
    // code bytes: FF FE needs 01. The three accepted codes all erase every page.
    if (n >= 0xFFF0) {
        if (_pending.size() < 3)
            return false;
        bool ok = (n == 0xFFFF || n == 0xFFFE || n == 0xFFFD) &&
                  _pending[2] == (_pending[0] ^ _pending[1]);
        if (!ok) {
            refuse([&] {
                return std::string("bad mass erase (" + formatBytes(ByteView(_pending).first(3)) +
                                   ")");
            });
            return false;
        }
        consume(3);
        for (std::uint32_t p = 0; p < FlashMemory::kPages; ++p) _flash.erasePage(p);
        _flashChanged = true;
        log(1, [&] { return std::string("bootloader erased the whole flash"); });
        reply(bootloader::kAck);
        toCommand();
        return true;
    }
    // The wire carries the count less one: 00 03 means four pages. The two bytes stay in _pending,
    // since the checksum in onErasePages() covers them.
    std::uint32_t pages = n + 1;
    if (pages > FlashMemory::kPages) {
        refuse([&] { return std::string("erase of " + std::to_string(pages) + " pages"); });
        return false;
    }
    _eraseCount = pages;
    _step = Step::erasePages;
    return true;
}

bool Bootloader::onErasePages() {
    // Count, two bytes per page number, checksum: four pages take 2 + 8 + 1 = 11 bytes.
    std::size_t need = 2 + 2 * static_cast<std::size_t>(_eraseCount) + 1;
    if (_pending.size() < need)
        return false;
    ByteView list(_pending.data(), need);
    if (xorOf(list.first(need - 1)) != list[need - 1]) {
        refuse([&] { return std::string("bad erase checksum"); });
        return false;
    }
    // All page numbers are checked before the first erase, so one bad number leaves the flash
    // untouched. The count is at least one, so front() below is valid.
    std::vector<std::uint32_t> pages;
    for (std::uint32_t i = 0; i < _eraseCount; ++i) {
        std::uint32_t p = (static_cast<std::uint32_t>(list[2 + 2 * i]) << 8) | list[3 + 2 * i];
        if (p >= FlashMemory::kPages) {
            refuse([&] {
                return std::string("erase of page " + std::to_string(p) + " outside the flash");
            });
            return false;
        }
        pages.push_back(p);
    }
    consume(need);
    for (auto p : pages) _flash.erasePage(p);
    _flashChanged = true;
    log(1, [&] {
        return std::string("bootloader erased " + std::to_string(pages.size()) +
                           " pages from page " + std::to_string(pages.front()));
    });
    reply(bootloader::kAck);
    toCommand();
    return true;
}

bool Bootloader::onWriteAddress() {
    if (_pending.size() < 5)
        return false;
    ByteView a(_pending.data(), 5);
    if (xorOf(a.first(4)) != a[4]) {
        refuse([&] { return std::string("bad address checksum"); });
        return false;
    }
    std::uint32_t address = (static_cast<std::uint32_t>(a[0]) << 24) |
                            (static_cast<std::uint32_t>(a[1]) << 16) |
                            (static_cast<std::uint32_t>(a[2]) << 8) | a[3];
    // Only the first byte can be checked here; onWriteData() checks the whole range once the
    // length is known.
    if (!_flash.contains(address, 1)) {
        refuse(
            [&] { return std::string("write address " + hex32(address) + " outside the flash"); });
        return false;
    }
    consume(5);
    _writeAddress = address;
    reply(bootloader::kAck);
    _step = Step::writeData;
    return true;
}

bool Bootloader::onWriteData() {
    // The length byte is also one less than the count, so a block holds 1 to 256 bytes; 0xFF makes
    // a frame of 258 with length and checksum.
    std::size_t count = static_cast<std::size_t>(_pending[0]) + 1;
    std::size_t need = 1 + count + 1;
    if (_pending.size() < need)
        return false;
    ByteView block(_pending.data(), need);
    if (xorOf(block.first(need - 1)) != block[need - 1]) {
        refuse([&] { return std::string("bad data checksum"); });
        return false;
    }
    // program() would refuse this as well, but testing it first lets the log tell a range error
    // from flash that is not erased.
    if (!_flash.contains(_writeAddress, static_cast<std::uint32_t>(count))) {
        refuse([&] {
            return std::string("write of " + std::to_string(count) + " bytes at " +
                               hex32(_writeAddress) + " runs past the flash");
        });
        return false;
    }
    if (!_flash.program(_writeAddress, block.subspan(1, count))) {
        refuse([&] {
            return std::string("write of " + std::to_string(count) + " bytes at " +
                               hex32(_writeAddress) + " to flash that is not erased");
        });
        return false;
    }
    log(2, [&] {
        return std::string("bootloader wrote " + std::to_string(count) + " bytes at " +
                           hex32(_writeAddress));
    });
    // The block is a view into _pending, so the bytes may be removed only after they are
    // programmed.
    consume(need);
    reply(bootloader::kAck);
    toCommand();
    return true;
}

bool Bootloader::onReadAddress() {
    if (_pending.size() < 5)
        return false;
    ByteView a(_pending.data(), 5);
    if (xorOf(a.first(4)) != a[4]) {
        refuse([&] { return std::string("bad read address checksum"); });
        return false;
    }
    std::uint32_t address = (static_cast<std::uint32_t>(a[0]) << 24) |
                            (static_cast<std::uint32_t>(a[1]) << 16) |
                            (static_cast<std::uint32_t>(a[2]) << 8) | a[3];
    if (!_flash.contains(address, 1)) {
        refuse(
            [&] { return std::string("read address " + hex32(address) + " outside the flash"); });
        return false;
    }
    consume(5);
    _readAddress = address;
    reply(bootloader::kAck);
    _step = Step::readCount;
    return true;
}

bool Bootloader::onReadCount() {
    if (_pending.size() < 2)
        return false;
    const std::uint8_t n = _pending[0];
    // This frame is guarded by a complement, as commands are, and not by an XOR checksum.
    if (_pending[1] != bootloader::complement(n)) {
        refuse([&] { return std::string("bad read count complement"); });
        return false;
    }
    const std::uint32_t count = n + 1u;
    if (!_flash.contains(_readAddress, count)) {
        refuse([&] {
            return std::string("read of " + std::to_string(count) + " bytes at " +
                               hex32(_readAddress) + " runs past the flash");
        });
        return false;
    }
    consume(2);
    log(2, [&] {
        return std::string("bootloader read " + std::to_string(count) + " bytes at " +
                           hex32(_readAddress));
    });
    reply(bootloader::kAck);
    // The range check above keeps this slice inside the flash. The data follows the
    // acknowledgement as a separate output, without a checksum.
    const auto first = _flash.bytes().subspan(_readAddress - FlashMemory::kBase, count);
    if (_output)
        _output(Bytes(first.begin(), first.end()));
    toCommand();
    return true;
}

}  // namespace rovanta::vdrive
