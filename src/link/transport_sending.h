#pragma once

// What the serial and the UDP transport share when they open and send: the spacing of send
// requests, the line that tells how a send went, and the connect completion on a later turn.

#include <cstddef>
#include <functional>

#include "base/bytes.h"
#include "base/event_loop.h"
#include "base/lifetime.h"
#include "base/localizations.h"
#include "link/transport.h"

namespace rovanta {

// A send requested at most this long after the previous request waits this long.
inline constexpr Micros kTransportSendSpacing = 20 * kMillis;

// Runs `task` kTransportSendSpacing from now when the previous request (`lastSendTime`) is at
// most that old, otherwise on the next turn of the loop; `lastSendTime` becomes now. The request
// time counts, not the send time: requests are spaced, not queued. The task is dropped once the
// transport (`owner`) is gone.
void spacedSend(EventLoop& loop, Micros& lastSendTime, const LifeGuard& owner,
                std::function<void()> task);

// Logs how one send went: `shortText` + "(sent: ..., dataLength: ..., data: ...)" at level w when
// fewer than all bytes went out, otherwise `doneText` + "(retry: ..., ...)" at level v. Both texts
// are looked up in the text table; the line is only formatted when its level is logged.
void logSendOutcome(const CBLocalizations& texts, const char* shortText, const char* doneText,
                    std::size_t sent, int attempts, const Bytes& bytes);

// Completes a connect with `result` on a later turn of the loop, unless the transport (`owner`)
// is gone by then.
void completeConnectLater(EventLoop& loop, const LifeGuard& owner, Transport::Opened opened,
                          bool result);

}  // namespace rovanta
