/*
 * Turns named picture files and vector shapes into pixmaps that hold size times pixel ratio device
 * pixels and carry that ratio, so callers keep working in logical pixels. assetPixmap asks the
 * shared pixmap cache first, then its own set of names that failed to load, and goes to the disk
 * last. The two drawing functions bypass the cache and paint anew at each call.
 */
#include "ui/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>

#include <algorithm>

#include "records/debug_logger.h"

namespace rovanta {

QString assetPath(const QString& name) {
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

QPixmap assetPixmap(const QString& name, QSize size, double pixelRatio) {
    // Dials and buttons ask for their pictures at every paint: read and scale each size once.
    const QString key = QStringLiteral("rovanta:%1:%2x%3@%4")
                            .arg(name)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(pixelRatio);
    QPixmap scaled;
    if (QPixmapCache::find(key, &scaled))
        return scaled;
    // Kept by name alone, so one failed read stops further reads at every size until the program
    // ends, even if the file appears later.
    static QSet<QString> missing;
    if (missing.contains(name))
        return {};
    QPixmap picture(assetPath(name));
    if (picture.isNull()) {
        missing.insert(name);
        DebugLogger::w([&] { return "picture missing (" + name.toStdString() + ")"; });
        return {};
    }
    // The aspect ratio is kept, so the result may be smaller than asked: a 200 x 100 picture for
    // 45 x 45 at ratio 2 becomes 90 x 45 device pixels.
    scaled = picture.scaled(size * pixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(pixelRatio);
    QPixmapCache::insert(key, scaled);
    return scaled;
}

QPixmap glyphPixmap(const QPainterPath& path, const QColor& colour, int side, double pixelRatio) {
    QPixmap pixmap(QSize(side, side) * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
    return pixmap;
}

QPixmap backChevronPixmap(int side, double ratio) {
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke follows the size but stays at least 1.5 wide: side 24 gives 2.4, side 10 gives
    // 1.5.
    QPen pen(QColor(255, 255, 255, 0xB3), std::max(1.5, side / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath path;
    path.moveTo(side * 0.62, side * 0.2);
    path.lineTo(side * 0.32, side * 0.5);
    path.lineTo(side * 0.62, side * 0.8);
    p.drawPath(path);
    return pixmap;
}

}  // namespace rovanta
