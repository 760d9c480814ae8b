// The Motor's parameter set: the drive's copy and the operator's edits apart from it; read, edit,
// write, reset, store and export.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/desktop_services.h"
#include "base/notifier.h"
#include "base/preferences_store.h"
#include "base/text_forms.h"
#include "motor/motor.h"
#include "records/debug_logger.h"

namespace rovanta {

// Built anew on each call: the drive's copy with the pending edits laid over it. Neither source
// changes.
ParameterMap Motor::editedParameters() const {
    return withEdits(_driveParameters, _pendingEdits);
}

// Keeps _pendingEdits down to real differences from the drive. With 6 in the drive, entering 8
// adds an edit, entering 9 replaces it, and entering 6 again removes it. False means the map did
// not take the value, and nothing has changed.
bool Motor::editParameter(int id, const Number& value) {
    // Stored as the map stores it, so an integer typed as 6.0 is the drive's 6.
    ParameterMap probe = _driveParameters;
    if (!probe.set(id, value))
        return false;
    const Number& edited = *probe.find(id);
    auto at = std::find_if(_pendingEdits.begin(), _pendingEdits.end(),
                           [id](const ParameterMap::Entry& e) { return e.first == id; });
    if (edited == *_driveParameters.find(id)) {
        if (at != _pendingEdits.end())
            _pendingEdits.erase(at);
        return true;
    }
    if (at != _pendingEdits.end()) {
        at->second = edited;
        return true;
    }
    // In map order, as every request sends them.
    auto position = [this](int key) {
        const auto& entries = _driveParameters.entries();
        return std::find_if(entries.begin(), entries.end(),
                            [key](const ParameterMap::Entry& e) { return e.first == key; }) -
               entries.begin();
    };
    // Finds the first edit that lies later in the map, or the end if there is none: with edits for
    // the first and third parameter, one for the second goes between them.
    auto before = std::find_if(
        _pendingEdits.begin(), _pendingEdits.end(),
        [&](const ParameterMap::Entry& e) { return position(e.first) > position(id); });
    _pendingEdits.insert(before, {id, edited});
    return true;
}

void Motor::discardEdits() {
    _pendingEdits.clear();
}

// What the drive reports wins: the edit for this id is dropped even when it differs from the
// value.
void Motor::takeDriveValue(int id, const Number& value) {
    _driveParameters.set(id, value);
    std::erase_if(_pendingEdits, [id](const ParameterMap::Entry& e) { return e.first == id; });
}

// Asks for all parameters in map order and stores the answer value by value. Each value stored
// drops the pending edit for its id, so a complete read leaves no edits for the parameters in the
// set.
void Motor::retrieveParameters(ReplyDone done) {
    DebugLogger::d("retrieveParameters()");
    if (refuseWhileDisconnected(done))
        return;
    Bytes ids;
    ids.reserve(_driveParameters.size());
    // One byte per id. The reply carries no ids, so this order is what ties each value to its
    // parameter.
    for (const auto& [id, value] : _driveParameters) ids.push_back(static_cast<std::uint8_t>(id));

    _mcp->cmdUserGetConfigs(ids, _guard.wrap([this, done = std::move(done)](const Bytes& res) {
        // `reported`: what the caller's completion hears, the refusal's status when the drive
        // refused and sent no values with it.
        auto timedOut = [this, &done](std::optional<int> reported) {
            _synced = false;
            _onError(0, _uiContext.toLocal("获取电机参数超时, 请重启APP再试一次!"));
            DebugLogger::w("retrieveParameters() timeout");
            if (done)
                done(reported);
        };
        if (res.empty()) {
            timedOut(std::nullopt);
            return;
        }
        int status = res.back();
        if (status != 0) {
            _synced = false;
            _onError(status, _uiContext.toLocal("获取电机参数出错, 请重启APP再试一次!"));
        }
        DebugLogger::i([&] {
            return "retrieveParameters()=" + formatInt(status) + ", res: " + formatBytes(res);
        });
        // Four bytes per parameter, then the status as the last byte: three parameters make a
        // reply of 13 bytes.
        ByteReader reader(ByteView(res).first(res.size() - 1));
        // Goes by index, so no iterator is held while takeDriveValue writes to the same map.
        for (std::size_t i = 0; i < _driveParameters.size(); ++i) {
            int id = _driveParameters.entries()[i].first;
            Number value;
            // The id alone decides how the four bytes are read: as a signed integer below
            // kFirstRealParameterId, as a float from there on.
            if (id < kFirstRealParameterId) {
                auto v = reader.i32le();
                if (v)
                    value = std::int64_t{*v};
            } else {
                auto v = reader.f32le();
                if (v)
                    value = static_cast<double>(*v);
            }
            // Tested before the value is used, so a missing field never overwrites a parameter or
            // a stored preference. Parameters after it keep their old value and their edit.
            if (reader.failed()) {
                // What was decoded stands; the read counts as unanswered.
                DebugLogger::w([&] {
                    return "retrieveParameters() reply too short(res: " + formatBytes(res) + ")";
                });
                timedOut(status != 0 ? std::optional<int>(status) : std::nullopt);
                return;
            }
            if (_prefs)
                _prefs->setString(paramName(id), parameterText(value));
            takeDriveValue(id, value);
        }
        _parametersFromDrive = true;
        _synced = true;
        events.parametersRetrieved.notify();
        if (done)
            done(status);
    }));
}

// Sends the whole set with the edits laid over it, not the edits alone. They stay pending after an
// accepted write and go only when retrieveParameters takes the drive's values.
void Motor::writeEdits(ReplyDone done, bool announce) {
    DebugLogger::d("updateParameters()");
    if (refuseWhileDisconnected(done))
        return;
    const ParameterMap edited = editedParameters();
    MotorControlProtocol::ConfigItems items(edited.begin(), edited.end());
    _mcp->cmdUserSetConfigs(
        items, _guard.wrap([this, announce, done = std::move(done)](const Bytes& res) {
            if (res.empty()) {
                DebugLogger::i("updateParameters() timeout");
                if (done)
                    done(std::nullopt);
                return;
            }
            int status = res.front();
            if (status != 0) {
                _onError(status, _uiContext.toLocal("更新参数到电机出错, 请重启APP再试一次!"));
            } else {
                if (announce)
                    _notifier.successToast(_uiContext.toLocal("参数更新成功"));
                // Left alone after a timeout or a refusal, so only an accepted write asks for the
                // read-back.
                _synced = false;  // the next tick reads the parameters back
            }
            DebugLogger::i("updateParameters()=" + formatInt(status));
            if (done)
                done(status);
        }));
}

// The reply brings only a status, no values. Clearing _synced after a success has the new values
// fetched, and until then _driveParameters still shows the old ones.
void Motor::resetParameters(ReplyDone done) {
    DebugLogger::d("resetParameters()");
    if (refuseWhileDisconnected(done))
        return;
    _mcp->cmdUserResetConfig(_guard.wrap([this, done = std::move(done)](const Bytes& res) {
        if (res.empty()) {
            DebugLogger::i("resetParameters() timeout");
            if (done)
                done(std::nullopt);
            return;
        }
        int status = res.front();
        if (status != 0) {
            _onError(status, _uiContext.toLocal("参数重置出错"));
        } else {
            _notifier.successToast(_uiContext.toLocal("参数重置成功"));
            _synced = false;
        }
        if (done)
            done(status);
    }));
}

// Stores pending edits too, so the preferences may hold values the drive has not accepted; the
// next complete read overwrites them with the drive's.
void Motor::updateParametesInPrefs() {
    DebugLogger::d("updateParametesInPrefs()");
    if (!_prefs)
        return;
    for (const auto& [id, value] : editedParameters())
        _prefs->setString(paramName(id), parameterText(value));
}

// Writes the set, pending edits included, to a file in the documents folder and then offers it for
// sharing. A failure up to the write is logged and ends the call before the operator is shown a
// path.
void Motor::shareParameters() {
    auto documents = _desktop.documentsFolder();
    if (!documents) {
        DebugLogger::e(
            "Error encountered while sharing parameters file(), error: no documents folder");
        return;
    }
    std::string path = joinPath(*documents, {"Rovanta", "parameters.json"});
    try {
        std::filesystem::path file(path);
        std::filesystem::create_directories(file.parent_path());
        // An earlier export is replaced, and binary mode keeps line ends as toText made them.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << editedParameters().toText();
        // Closed before the test, because buffered data may fail to reach the disk only at this
        // point. The throw then joins the file system's own errors in one handler.
        out.close();
        if (!out)
            throw std::runtime_error("cannot write the file");
    } catch (const std::exception& ex) {
        DebugLogger::e("Error encountered while sharing parameters file(" + path +
                       "), error: " + ex.what());
        return;
    }
    _notifier.warningToast(_uiContext.toLocal("文件位于下述位置：") + path);
    // The path is captured by value, as the outcome may arrive after this method has returned.
    _desktop.shareFiles({path}, "Share parameters file", "Share",
                        [path](DesktopServices::Outcome outcome) {
                            if (outcome.ok) {
                                DebugLogger::i("Parameters file shared successfully(" + path + ")");
                            } else {
                                DebugLogger::e("Error encountered while sharing parameters file(" +
                                               path + "), error: " + outcome.error);
                            }
                        });
}

}  // namespace rovanta
