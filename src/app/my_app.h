#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "base/localizations.h"
#include "ui/theme.h"
#include "ui/toast.h"
#include "ui/window_placement.h"

class QScreen;
class QTimer;
class QTranslator;

namespace rovanta {

class PreferencesStore;
class TitleBar;

// The one window: frameless, with its own title bar at the top, the home page below it and the
// toast host over all of it. Opens at 540 × 900, or smaller where the screen cannot hold that.
// GUI thread.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kMinimumSize = kDesignWindowSize;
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

    // The geometry the window returns to from maximised (its present one when not maximised).
    [[nodiscard]] QRect restoreGeometry() const;
    // Called after every move, resize and change of the maximised state.
    std::function<void()> onPlacementChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Without a window manager (a bare X server) nobody carries out a maximise: the window then
    // covers its screen's available area itself and goes back on restore.
    void coverScreenIfNobodyMaximised();

    QRect _normalGeometry;     // the last geometry while neither maximised nor minimised
    QRect _selfMaximisedFrom;  // set while the window maximised itself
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

    // Where the window's last placement is kept and read back from (none: nothing is kept).
    // Set before build().
    void setPreferences(std::shared_ptr<PreferencesStore> prefs) { _prefs = std::move(prefs); }
    // Called on the loop when the window's size fitting has changed (it came onto a screen where
    // its minimum size is another), after the new `TLSizeFit` values are in: the screens must be
    // built anew for the new `px`.
    void setOnRescaled(std::function<void()> onRescaled) { _onRescaled = std::move(onRescaled); }

    // Builds the window's contents (once), with the size fitting of the screen the window will
    // open on.
    void build();
    // Runs when the native window is ready: minimum size and size (540 × 900, or the largest size
    // of that shape the screen holds; or the stored placement), centred on the screen, titled
    // "洛万塔" (untranslated), shown, maximised if it was.
    void onWindowReady();

    // Preferences keys of the window's last placement.
    static constexpr const char* kWindowX = "windowX";
    static constexpr const char* kWindowY = "windowY";
    static constexpr const char* kWindowWidth = "windowWidth";
    static constexpr const char* kWindowHeight = "windowHeight";
    static constexpr const char* kWindowMaximised = "windowMaximised";
    // The placement stored in `prefs`, if a whole one is there.
    [[nodiscard]] static std::optional<StoredWindow> storedWindow(const PreferencesStore& prefs);

    [[nodiscard]] MainWindow& window() const { return *_window; }
    [[nodiscard]] const CBLocalizations& localizations() const { return _localizations; }
    [[nodiscard]] const MaterialColor& theme() const { return _theme; }
    [[nodiscard]] Notifier& notifier() const { return *_notifier; }

private:
    void storePlacement();
    // The window came onto another screen, or its screen changed scale or available area.
    void followScreen();
    void watchScreen(QScreen* screen);

    EventLoop& _loop;
    std::shared_ptr<PreferencesStore> _prefs;
    std::function<void()> _onRescaled;
    WindowPlacement _placement;
    std::unique_ptr<QTimer> _storeTimer;
    QPointer<QScreen> _watched;
    std::vector<QMetaObject::Connection> _screenConnections;
    std::vector<std::string> _preferred;
    CBLocalizations _localizations;
    MaterialColor _theme;
    std::unique_ptr<MainWindow> _window;
    std::unique_ptr<ToastNotifier> _notifier;
    std::unique_ptr<QTranslator> _qtTranslator;
};

}  // namespace rovanta
