#include "link/transport_sending.h"

#include <string>
#include <utility>

#include "base/text_forms.h"
#include "records/debug_logger.h"

namespace rovanta {

void spacedSend(EventLoop& loop, Micros& lastSendTime, std::weak_ptr<bool> alive,
                std::function<void()> task) {
    Micros now = loop.now();
    Micros age = now - lastSendTime;
    lastSendTime = now;
    Micros delay = age < kTransportSendSpacing + 1 ? kTransportSendSpacing : 0;
    loop.startTimer(delay, [alive = std::move(alive), task = std::move(task)] {
        if (!alive.expired())
            task();
    });
}

void logSendOutcome(const CBLocalizations& texts, const char* shortText, const char* doneText,
                    std::size_t sent, int attempts, const Bytes& bytes) {
    if (sent < bytes.size()) {
        DebugLogger::w([&] {
            return texts.toLocal(shortText) + "(sent: " + std::to_string(sent) +
                   ", dataLength: " + std::to_string(bytes.size()) +
                   ", data: " + formatBytes(bytes) + ")";
        });
    } else {
        DebugLogger::v([&] {
            return texts.toLocal(doneText) + "(retry: " + std::to_string(attempts) +
                   ", dataLength: " + std::to_string(bytes.size()) +
                   ", data: " + formatBytes(bytes) + ")";
        });
    }
}

void completeConnectLater(EventLoop& loop, std::weak_ptr<bool> alive, Transport::Opened opened,
                          bool result) {
    if (!opened)
        return;
    loop.post([alive = std::move(alive), opened = std::move(opened), result] {
        if (!alive.expired())
            opened(result);
    });
}

}  // namespace rovanta
