/*
 * Builds the application's frameless main window, fits it to a screen and remembers where it was.
 * MyApp::build works out the placement, scale and theme and has MainWindow make its title bar,
 * body and toast host; onWindowReady then applies the placement and shows the window. After that,
 * moves and resizes arrive through onPlacementChanged and are stored after a short pause, while
 * screen changes go to followScreen, which may ask for a new page. Preferences must be set before
 * build for the old placement to be found, and build must precede onWindowReady.
 */
#include "app/my_app.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWindow>

#include "base/preferences_store.h"
#include "records/debug_logger.h"
#include "ui/assets.h"
#include "ui/size_fit.h"
#include "ui/title_bar.h"

namespace rovanta {

// The two directions are tested separately, so a corner yields two edges. With border b and width
// w, x from 0 to b - 1 is left and from w - b to w - 1 is right; the inside yields none.
Qt::Edges MainWindow::resizeEdgesAt(QSize window, QPoint pos) {
    Qt::Edges edges;
    if (pos.x() < kResizeBorder)
        edges |= Qt::LeftEdge;
    if (pos.x() >= window.width() - kResizeBorder)
        edges |= Qt::RightEdge;
    if (pos.y() < kResizeBorder)
        edges |= Qt::TopEdge;
    if (pos.y() >= window.height() - kResizeBorder)
        edges |= Qt::BottomEdge;
    return edges;
}

MainWindow::MainWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    resize(kMinimumSize);
}

// The rectangle of the plain window. When it is maximised, full screen or minimised, the one saved
// by our own covering comes first, then the last plain one seen by the move and resize events,
// then Qt's record.
QRect MainWindow::restoreGeometry() const {
    if (!isMaximized() && !isFullScreen() && !isMinimized())
        return geometry();
    if (_selfMaximisedFrom.isValid())
        return _selfMaximisedFrom;
    return _normalGeometry.isValid() ? _normalGeometry : normalGeometry();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // While _selfMaximisedFrom is set the window may still cover the screen although its maximised
    // flag is gone, so that rectangle must not be taken as the normal one.
    if (!isMaximized() && !isFullScreen() && !isMinimized() && !_selfMaximisedFrom.isValid())
        _normalGeometry = geometry();
    if (onPlacementChanged)
        onPlacementChanged();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!isMaximized() && !isFullScreen() && !isMinimized() && !_selfMaximisedFrom.isValid())
        _normalGeometry = geometry();
    if (onPlacementChanged)
        onPlacementChanged();
}

void MainWindow::coverScreenIfNobodyMaximised() {
    // Only X11 tells a client where its window is; elsewhere the system's maximise is trusted.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // Time for a window manager to answer the request first.
    QTimer::singleShot(300, this, [this] {
        // Checked again after the wait: the user may have restored the window, or the window
        // manager may have filled the available area, and then there is nothing to do.
        QScreen* s = screen();
        if (!s || !isMaximized() || geometry() == s->availableGeometry())
            return;
        // The way back, saved before the window is enlarged; changeEvent returns to it when the
        // maximised state ends.
        _selfMaximisedFrom = _normalGeometry.isValid() ? _normalGeometry : geometry();
        setGeometry(s->availableGeometry());
    });
}

MainWindow::~MainWindow() = default;

void MainWindow::build(const CBLocalizations& localizations, EventLoop& loop) {
    auto* column = new QVBoxLayout(this);
    // The frame: a thin border of the window's own that the contents leave free for resizing.
    column->setContentsMargins(kResizeBorder, kResizeBorder, kResizeBorder, kResizeBorder);
    column->setSpacing(0);
    _titleBar = new TitleBar(localizations, this);
    column->addWidget(_titleBar);
    _body = new QWidget(this);
    _body->setObjectName("homeBody");
    auto* holder = new QVBoxLayout(_body);
    holder->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_body, 1);
    _toastHost = new ToastHost(this, loop);
    setWindowIcon(QIcon(assetPath("assets/ic_launcher.png")));
}

// Owns the page through its parent and deletes the previous one at once, so it must not be given
// the page already shown, nor be called from that page's own event handling. Null only removes the
// page.
void MainWindow::setHomePage(QWidget* page) {
    delete _homePage;
    _homePage = page;
    if (page) {
        page->setParent(_body);
        _body->layout()->addWidget(page);
        page->show();
    }
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x17, 0x19, 0x1E));
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        // A maximised window has no frame to resize from.
        const int border = isMaximized() || isFullScreen() ? 0 : kResizeBorder;
        if (layout())
            layout()->setContentsMargins(border, border, border, border);
        if (_titleBar)
            _titleBar->update();
        if (isMaximized() && !_selfMaximisedFrom.isValid()) {
            coverScreenIfNobodyMaximised();
        } else if (!isMaximized() && !isMinimized() && _selfMaximisedFrom.isValid()) {
            const QRect back = _selfMaximisedFrom;
            // Cleared before setGeometry, so that the events it causes record the restored
            // rectangle as the normal one. Minimising does not come this way and keeps the saved
            // rectangle.
            _selfMaximisedFrom = QRect();
            setGeometry(back);
        }
        if (onPlacementChanged)
            onPlacementChanged();
    }
    QWidget::changeEvent(event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    // Only presses on the frame arrive here: the contents stop short of it, so a press meant for a
    // widget near the edge (the close button's among them) never starts a resize.
    const Qt::Edges edges = resizeEdgesAt(size(), event->position().toPoint());
    // startSystemResize hands the drag to the window system and returns false where that is not
    // supported; the press then goes on to QWidget.
    if (event->button() == Qt::LeftButton && edges && !isMaximized() && windowHandle() &&
        windowHandle()->startSystemResize(edges)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// _localizations is computed from _preferred, so _preferred has to be declared before it in the
// class: members are initialised in declaration order.
MyApp::MyApp(EventLoop& loop, std::vector<std::string> preferredLanguages)
    : _loop(loop),
      _preferred(std::move(preferredLanguages)),
      _localizations(CBLocalizations::load(CBLocalizations::localeListener(_preferred))) {}

MyApp::~MyApp() {
    if (!_window)
        return;
    // Cleared first, so that the window's last events cannot start the timer again during
    // destruction.
    _window->onPlacementChanged = {};
    // A placement changed just before the end is kept too.
    if (_storeTimer && _storeTimer->isActive())
        storePlacement();
}

// Reads back what storePlacement wrote. All four numbers must be present, or nothing is restored;
// a stored 0 is present and so a valid position. A missing maximised flag counts as false.
std::optional<StoredWindow> MyApp::storedWindow(const PreferencesStore& prefs) {
    const auto x = prefs.getInt(kWindowX);
    const auto y = prefs.getInt(kWindowY);
    const auto w = prefs.getInt(kWindowWidth);
    const auto h = prefs.getInt(kWindowHeight);
    if (!x || !y || !w || !h)
        return std::nullopt;
    // A store edited by hand must not make a window of absurd size.
    constexpr long long kLimit = 1 << 20;
    // The limit is 1048576 either way, which also keeps the casts to int below from losing
    // anything.
    for (long long v : {*x, *y, *w, *h})
        if (v < -kLimit || v > kLimit)
            return std::nullopt;
    StoredWindow stored;
    stored.geometry = QRect(static_cast<int>(*x), static_cast<int>(*y), static_cast<int>(*w),
                            static_cast<int>(*h));
    stored.maximised = prefs.getBool(kWindowMaximised).value_or(false);
    return stored;
}

void MyApp::build() {
    if (_window)
        return;
    _window = std::make_unique<MainWindow>();
    // The screens are laid out for the window's fitted size on the screen it opens on.
    std::vector<QRect> areas;
    int primary = 0;
    const QList<QScreen*> screens = QGuiApplication::screens();
    // areas keeps the order of screens, so the index in _placement.screen can be used on both
    // lists.
    for (QScreen* s : screens) {
        if (s == QGuiApplication::primaryScreen())
            primary = static_cast<int>(areas.size());
        areas.push_back(s->availableGeometry());
    }
    _placement = placeWindow(_prefs ? storedWindow(*_prefs) : std::nullopt, areas, primary);
    const double ratio = _placement.screen < screens.size()
                             ? screens[_placement.screen]->devicePixelRatio()
                             : _window->devicePixelRatioF();
    _window->resize(_placement.minimum);
    // Takes device pixels: a minimum width of 400 at ratio 1.5 is passed as 600. It is set before
    // the window builds its contents, so they find the right scale.
    TLSizeFit::initialize(_placement.minimum.width() * ratio, _placement.minimum.height() * ratio,
                          ratio);
    // Only the primary colour is the theme's; the screens paint their own dark backgrounds.
    _theme = createMaterialColor();
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Highlight, _theme.primary);
    palette.setColor(QPalette::Link, _theme.primary);
    QApplication::setPalette(palette);
    // The standard controls' own texts (dialog buttons and the like) in the chosen language; the
    // system's texts come from the localisation table.
    if (_localizations.isChinese() && !_qtTranslator) {
        // QApplication does not own a translator, so a loaded one is kept in _qtTranslator. If
        // loading fails it is dropped and the controls keep their default texts.
        auto translator = std::make_unique<QTranslator>();
        if (translator->load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QApplication::installTranslator(translator.get());
            _qtTranslator = std::move(translator);
        }
    }
    _window->build(_localizations, _loop);
    // The toast host exists only once the window has been built, so these two steps come last.
    ToastHost::setAppHost(_window->toastHost());
    _notifier = std::make_unique<ToastNotifier>(*_window->toastHost());
}

void MyApp::onWindowReady() {
    MainWindow& w = *_window;
    w.setMinimumSize(_placement.minimum);
    // The window has no frame of the system's, so its geometry is its frame.
    w.setGeometry(_placement.geometry);
    DebugLogger::d([&] {
        const QRect& g = _placement.geometry;
        return "window placed (" + std::to_string(g.width()) + "x" + std::to_string(g.height()) +
               " at " + std::to_string(g.x()) + ", " + std::to_string(g.y()) +
               (_placement.maximised ? ", maximised" : "") + ")";
    });
    w.setWindowTitle(QStringLiteral("洛万塔"));
    if (_placement.maximised)
        w.showMaximized();
    else
        w.show();

    // From here on every change of the placement is kept, a moment after it settles (a drag
    // moves the window many times a second).
    _storeTimer = std::make_unique<QTimer>();
    _storeTimer->setSingleShot(true);
    _storeTimer->setInterval(500);
    QObject::connect(_storeTimer.get(), &QTimer::timeout, [this] { storePlacement(); });
    // Starting a running timer begins the 500 ms again: changes at 0, 100 and 200 ms lead to one
    // store, at 700 ms.
    w.onPlacementChanged = [this] { _storeTimer->start(); };
    // The native window is certain to exist only after the widget is shown, so its screen is
    // watched from here.
    if (QWindow* handle = w.windowHandle()) {
        QObject::connect(handle, &QWindow::screenChanged, &w, [this](QScreen* s) {
            watchScreen(s);
            followScreen();
        });
        watchScreen(handle->screen());
    }
}

void MyApp::watchScreen(QScreen* screen) {
    // Without this, a screen the window has left would still trigger followScreen, and each change
    // of screen would add another set of connections.
    for (const QMetaObject::Connection& c : _screenConnections) QObject::disconnect(c);
    _screenConnections.clear();
    _watched = screen;
    if (!screen)
        return;
    auto follow = [this] { followScreen(); };
    _screenConnections.push_back(
        QObject::connect(screen, &QScreen::availableGeometryChanged, _window.get(), follow));
    _screenConnections.push_back(
        QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, _window.get(), follow));
    _screenConnections.push_back(
        QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, _window.get(), follow));
}

void MyApp::followScreen() {
    MainWindow& w = *_window;
    QScreen* s = w.screen();
    if (!s)
        return;
    // Qualified because the member function of the same name hides the free one.
    const WindowPlacement next =
        rovanta::followScreen(w.geometry(), w.isMaximized(), s->availableGeometry());
    const QSize before = _placement.minimum;
    _placement.minimum = next.minimum;
    if (next.minimum != w.minimumSize())
        w.setMinimumSize(next.minimum);
    if (!next.maximised && next.geometry != w.geometry())
        w.setGeometry(next.geometry);
    const double ratio = w.devicePixelRatioF();
    const double scaleBefore = TLSizeFit::scale;
    TLSizeFit::initialize(next.minimum.width() * ratio, next.minimum.height() * ratio, ratio);
    if (next.minimum == before && TLSizeFit::scale == scaleBefore)
        return;
    DebugLogger::d([&] {
        return "window fitted to its screen (" + std::to_string(next.minimum.width()) + "x" +
               std::to_string(next.minimum.height()) + ")";
    });
    // Posted, so that the page is not deleted and made anew inside a screen signal's handler. The
    // callback is tested again because it may have been cleared by then.
    if (TLSizeFit::scale != scaleBefore && _onRescaled)
        _loop.post([this] {
            if (_onRescaled)
                _onRescaled();
        });
}

void MyApp::storePlacement() {
    if (!_prefs || !_window || _window->isMinimized())
        return;
    // For a maximised window this is the rectangle it returns to; with the flag stored beside it,
    // the next start can restore both.
    const QRect g = _window->restoreGeometry();
    if (!g.isValid())
        return;
    _prefs->setInt(kWindowX, g.x());
    _prefs->setInt(kWindowY, g.y());
    _prefs->setInt(kWindowWidth, g.width());
    _prefs->setInt(kWindowHeight, g.height());
    _prefs->setBool(kWindowMaximised, _window->isMaximized());
}

}  // namespace rovanta
