#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

#include "motor/parameter_file.h"

class QPushButton;
class QTableWidget;

namespace rovanta {

class CBLocalizations;
class Notifier;

// The preview of a parameters file before it is loaded: the file's name, how many parameters
// would change, and one row per difference with the parameter's name, the value it has now and
// the file's value, over the two buttons "取消" and "确定". Shown without blocking the loop;
// `done` hears true only for "确定" (the other button, Escape or closing the window give false).
// The dialog deletes itself when it closes. GUI thread.
class ParameterLoadDialog : public QDialog {
    Q_OBJECT
public:
    static ParameterLoadDialog* ask(QWidget* parent, const CBLocalizations& texts,
                                    const QString& fileName,
                                    const std::vector<ParameterDifference>& differences,
                                    std::function<void(bool)> done);

    [[nodiscard]] QTableWidget* table() const { return _table; }
    [[nodiscard]] QPushButton* yesButton() const { return _yes; }
    [[nodiscard]] QPushButton* noButton() const { return _no; }

private:
    ParameterLoadDialog(QWidget* parent, const CBLocalizations& texts, const QString& fileName,
                        const std::vector<ParameterDifference>& differences);

    QTableWidget* _table = nullptr;
    QPushButton* _yes = nullptr;
    QPushButton* _no = nullptr;
};

// What the operator sees when a load has ended: a success toast once the drive confirmed every
// value, a warning naming the first parameter the drive holds otherwise, and a warning when the
// drive did not answer. A refusal (and a missing link) the Motor has reported already.
void showParameterLoadOutcome(Notifier& notifier, const CBLocalizations& texts,
                              const ParameterLoadOutcome& outcome);

}  // namespace rovanta
