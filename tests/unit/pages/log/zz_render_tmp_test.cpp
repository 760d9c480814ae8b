/*
 * Renders the log page and its glyphs to pictures under /tmp, to be looked at, and prints how long
 * a page refresh takes on a long log. Neither test asserts anything, so the outcome is in the
 * pictures and the printed times. They use no fixture and set up the process-wide DebugLogger by
 * hand.
 */
#include <QScrollBar>
#include <QPainter>
#include "pages/log/log_glyphs.h"
#include <gtest/gtest.h>
#include "base/virtual_event_loop.h"
#include "fake_desktop_services.h"
#include "pages/log/logoutput_page.h"
#include "ui/size_fit.h"
#include <chrono>
#include <cstdio>
namespace rovanta {
TEST(RenderTmp, Render) {
    TLSizeFit::initialize(540, 900, 1);
    DebugLogger::clear();
    // Lowered before logging, so that the verbose and debug records below are kept.
    DebugLogger::resetLevel(LogLevel::verbose);
    for (int i = 0; i < 3; ++i) {
        DebugLogger::v("Serial received([2, 0, 0, 1, 85, 170, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187])");
        DebugLogger::d("ASPEP handshake: BEACON answered with PING");
        DebugLogger::i("startMotor()=0");
        DebugLogger::w("retrieveRuntimeStatus() timeout");
        DebugLogger::e("Exception encountered while creating/writing file(/home/op/Documents/Rovanta/debuglog/x.csv), error: disk full");
        DebugLogger::log(LogLevel::wtf, "wtf happened");
        DebugLogger::i("电机状态从空闲转到运行");
    }
    for (bool zh : {false, true}) {
        VirtualEventLoop loop;
        CBLocalizations texts(zh);
        FakeDesktopServices desktop;
        LogoutputPage page(loop, texts, desktop);
        DebugLogger::resetLevel(zh ? LogLevel::warning : LogLevel::verbose);
        page.resize(page.width(), 900);
        page.show();
        loop.advanceBy(600 * kMillis);
        page.grab().save(zh ? "/tmp/log_zh.png" : "/tmp/log_en.png");
        page.list()->verticalScrollBar()->setValue(100);
        page.grab().save(zh ? "/tmp/log_zh_up.png" : "/tmp/log_en_up.png");
    }
    DebugLogger::clear();
    DebugLogger::resetLevel(LogLevel::info);
    QImage sheet(10 * 60, 60, QImage::Format_ARGB32);
    sheet.fill(QColor(0xFF16191E));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // Each glyph takes 48 pixels with a margin of 6 in a cell of 60; the tenth starts at 9 * 60 +
    // 6 = 546 and ends at 594, inside the 600 wide sheet.
    for (int g = 0; g < 10; ++g) p.drawPath(logGlyphPath(static_cast<LogGlyph>(g), QRectF(g * 60 + 6, 6, 48, 48)));
    p.end();
    sheet.save("/tmp/log_glyphs.png");
}
}

namespace rovanta {
TEST(RenderTmp, PageRefreshCost) {
    TLSizeFit::initialize(540, 900, 1);
    VirtualEventLoop loop;
    CBLocalizations texts(false);
    FakeDesktopServices desktop;
    DebugLogger::clear();
    // Cleared before logging, or the logger would keep 500 of the 5000 records.
    DebugLogger::setLogAtBottom(false);
    for (int n = 0; n < 5000; ++n) DebugLogger::i("retrieveRuntimeStatus() timeout " + std::to_string(n));
    LogoutputPage page(loop, texts, desktop);
    page.resize(page.width(), 900);
    page.show();
    page.list()->verticalScrollBar()->setValue(1000);
    for (bool bottom : {false, true}) {
        // The second round measures the page while it follows the end; the time advanced lets the
        // arrow's scroll run first.
        if (bottom) { page.arrowButton()->click(); loop.advanceBy(600 * kMillis); }
        double total = 0;
        int counter = 0;
        for (int it = 0; it < 100; ++it) {
            for (int n = 0; n < 50; ++n) DebugLogger::i("startMotor()=" + std::to_string(++counter));
            // The clock starts after the fifty records are logged, so just the refresh is
            // measured. It is called directly and needs no tick.
            auto t0 = std::chrono::steady_clock::now();
            page.refresh();
            total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        }
        std::printf("atBottom=%d rows=%d page refresh mean %.1f us\n", bottom, page.model()->rowCount(), total / 100);
    }
    DebugLogger::clear();
    DebugLogger::setLogAtBottom(true);
}
}
