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
};

}  // namespace rovanta
