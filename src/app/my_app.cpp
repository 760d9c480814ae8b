#include "app/my_app.h"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWindow>

#include "records/debug_logger.h"
#include "ui/assets.h"
#include "ui/size_fit.h"
#include "ui/title_bar.h"

namespace rovanta {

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
    }
    QWidget::changeEvent(event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    // Only presses on the frame arrive here: the contents stop short of it, so a press meant for a
    // widget near the edge (the close button's among them) never starts a resize.
    const Qt::Edges edges = resizeEdgesAt(size(), event->position().toPoint());
    if (event->button() == Qt::LeftButton && edges && !isMaximized() && windowHandle() &&
        windowHandle()->startSystemResize(edges)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

MyApp::MyApp(EventLoop& loop, std::vector<std::string> preferredLanguages)
    : _loop(loop),
      _preferred(std::move(preferredLanguages)),
      _localizations(CBLocalizations::load(CBLocalizations::localeListener(_preferred))) {}

MyApp::~MyApp() = default;

void MyApp::build() {
    if (_window)
        return;
    _window = std::make_unique<MainWindow>();
    TLSizeFit::initialize(*_window);
    // Only the primary colour is the theme's; the screens paint their own dark backgrounds.
    _theme = createMaterialColor();
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Highlight, _theme.primary);
    palette.setColor(QPalette::Link, _theme.primary);
    QApplication::setPalette(palette);
    // The standard controls' own texts (dialog buttons and the like) in the chosen language; the
    // system's texts come from the localisation table.
    if (_localizations.isChinese() && !_qtTranslator) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QApplication::installTranslator(translator.get());
            _qtTranslator = std::move(translator);
        }
    }
    _window->build(_localizations, _loop);
    ToastHost::setAppHost(_window->toastHost());
    _notifier = std::make_unique<ToastNotifier>(*_window->toastHost());
}

void MyApp::onWindowReady() {
    MainWindow& w = *_window;
    w.setMinimumSize(MainWindow::kMinimumSize);
    w.resize(MainWindow::kMinimumSize);
    if (QScreen* screen = w.screen()) {
        QRect frame = w.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        w.move(frame.topLeft());
    }
    w.setWindowTitle(QStringLiteral("洛万塔"));
    w.show();
}

}  // namespace rovanta
