#pragma once

#include <string>

namespace rovanta {

// The five kinds of short notice shown to the operator (toasts in the workbench, stderr lines in
// the CLI). Texts arrive already translated. Called on the event loop's thread.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void shortToast(const std::string& text) = 0;
    virtual void infoToast(const std::string& text) = 0;
    virtual void successToast(const std::string& text) = 0;
    virtual void warningToast(const std::string& text) = 0;
    virtual void errorToast(const std::string& text) = 0;
    // An info notice at the middle of the screen instead of the top, where the operator's eyes
    // are after a choice made there (a new control mode). Where there is no screen it is a plain
    // info notice.
    virtual void centredInfoToast(const std::string& text) { infoToast(text); }
};

// A Notifier that shows nothing: for runs without an operator (benchmarks, picture rendering).
class NullNotifier final : public Notifier {
public:
    void shortToast(const std::string&) override {}
    void infoToast(const std::string&) override {}
    void successToast(const std::string&) override {}
    void warningToast(const std::string&) override {}
    void errorToast(const std::string&) override {}
};

}  // namespace rovanta
