#include <QApplication>

#include "app/my_app.h"
#include "qt/qt_event_loop.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    rovanta::QtEventLoop loop;
    rovanta::MyApp myApp(loop, {});
    myApp.build();
    myApp.onWindowReady();
    return app.exec();
}
