#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "base/localizations.h"
#include "ui/theme.h"
#include "ui/toast.h"

class QTranslator;

namespace rovanta {

class TitleBar;

// The one window: frameless, with its own title bar at the top, the home page below it and the
// toast host over all of it. Opens at 540 × 900. GUI thread.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kMinimumSize{540, 900};
    // The frame around the contents, in logical pixels: presses on it resize the window.
    static constexpr int kResizeBorder = 5;
    // Which edges a press at `pos` on the frame of a window of `window` size resizes.
    [[nodiscard]] static Qt::Edges resizeEdgesAt(QSize window, QPoint pos);

    MainWindow();
    ~MainWindow() override;

    // Builds the contents; the size fitting must already describe this window.
    void build(const CBLocalizations& localizations, EventLoop& loop);
    // Puts `page` below the title bar, taking ownership; a page shown before is deleted at once.
    // Null only removes it (before what the page refers to goes).
    void setHomePage(QWidget* page);

    [[nodiscard]] TitleBar* titleBar() const { return _titleBar; }
    [[nodiscard]] QWidget* body() const { return _body; }
    [[nodiscard]] QWidget* homePage() const { return _homePage; }
    [[nodiscard]] ToastHost* toastHost() const { return _toastHost; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TitleBar* _titleBar = nullptr;
    QWidget* _body = nullptr;
    QPointer<QWidget> _homePage;
    ToastHost* _toastHost = nullptr;
};

// The application root: size fitting, theme, localisation, the toast host and the home page.
class MyApp {
public:
    // `preferredLanguages`: the system's preferred languages, first the most preferred
    // ("zh-CN", "en-US", ...). `loop` must outlive this object.
    MyApp(EventLoop& loop, std::vector<std::string> preferredLanguages);
    ~MyApp();

    // Builds the window's contents (once).
    void build();
    // Runs when the native window is ready: minimum size and size 540 × 900, centred on the
    // screen, titled "洛万塔" (untranslated), shown.
    void onWindowReady();

    [[nodiscard]] MainWindow& window() const { return *_window; }
    [[nodiscard]] const CBLocalizations& localizations() const { return _localizations; }
    [[nodiscard]] const MaterialColor& theme() const { return _theme; }
    [[nodiscard]] Notifier& notifier() const { return *_notifier; }

private:
    EventLoop& _loop;
    std::vector<std::string> _preferred;
    CBLocalizations _localizations;
    MaterialColor _theme;
    std::unique_ptr<MainWindow> _window;
    std::unique_ptr<ToastNotifier> _notifier;
    std::unique_ptr<QTranslator> _qtTranslator;
};

}  // namespace rovanta
