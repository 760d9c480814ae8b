#include "ui/assets.h"

#include <QCoreApplication>
#include <QDir>

#include "records/debug_logger.h"

namespace rovanta {

QString assetPath(const QString& name) {
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

QPixmap assetPixmap(const QString& name, QSize size, double pixelRatio) {
    QPixmap picture(assetPath(name));
    if (picture.isNull()) {
        DebugLogger::w([&] { return "picture missing (" + name.toStdString() + ")"; });
        return {};
    }
    QPixmap scaled =
        picture.scaled(size * pixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(pixelRatio);
    return scaled;
}

}  // namespace rovanta
