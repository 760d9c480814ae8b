/*
 * Holds what both transports share: the timer that spaces their packets, the log line for a send's
 * outcome, and the deferred answer to a connect.
 */
#include "link/transport_sending.h"

#include <string>
#include <utility>

#include "base/text_forms.h"
#include "records/debug_logger.h"

namespace rovanta {

void spacedSend(EventLoop& loop, Micros& lastSendTime, const LifeGuard& owner,
                std::function<void()> task) {
    Micros now = loop.now();
    Micros age = now - lastSendTime;
    lastSendTime = now;
    // The + 1 makes an age of exactly 20 ms wait too. The delay counts from this request: after
    // one at 100 ms, a request at 105 ms is due at 125 ms. Only a request more than 20 ms after
    // its predecessor gets no delay, so due times keep the order of the requests.
    Micros delay = age < kTransportSendSpacing + 1 ? kTransportSendSpacing : 0;
    loop.startTimer(delay, owner.wrap(std::move(task)));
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

void completeConnectLater(EventLoop& loop, const LifeGuard& owner, Transport::Opened opened,
                          bool result) {
    if (!opened)
        return;
    loop.post(owner.wrap([opened = std::move(opened), result] { opened(result); }));
}

}  // namespace rovanta
