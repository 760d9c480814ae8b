#pragma once

// Stand-ins shared by the benchmarks: a link that never opens, a desktop without files, and the
// one QApplication of a widget benchmark.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/desktop_services.h"
#include "link/transport.h"

namespace rovanta::bench {

// A transport that is never available: the link stays down and nothing goes anywhere.
class NullTransport final : public Transport {
public:
    bool isAvailable() override { return false; }
    bool isConnected() override { return false; }
    void connect(Receive, Opened, Failed) override {}
    void send(const Bytes&) override {}
    void disconnect() override {}
};

// A desktop that names `documents` (none by default) and refuses to share, mail or pick.
class NullDesktop final : public DesktopServices {
public:
    explicit NullDesktop(std::optional<std::string> documents = std::nullopt)
        : _documents(std::move(documents)) {}
    std::optional<std::string> documentsFolder() override { return _documents; }
    void shareFiles(const std::vector<std::string>&, const std::string&, const std::string&,
                    Done done) override {
        done({false, "no desktop"});
    }
    void composeMail(const std::string&, const std::vector<std::string>&, const std::string&,
                     const std::vector<std::string>&, Done done) override {
        done({false, "no desktop"});
    }
    void pickFile(const std::string&, const std::vector<std::string>&,
                  std::function<void(std::optional<std::string>)> done) override {
        done(std::nullopt);
    }

private:
    std::optional<std::string> _documents;
};

}  // namespace rovanta::bench

#ifdef QT_WIDGETS_LIB
#include <QApplication>

namespace rovanta::bench {

// The benchmark program's one QApplication, made on first use and kept to the end; offscreen
// unless the environment names a platform.
inline QApplication& application() {
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "rovanta-bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace rovanta::bench
#endif
