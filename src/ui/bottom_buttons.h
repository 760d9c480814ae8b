#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

#include <functional>

namespace rovanta {

class CBLocalizations;

// One bottom button: its picture (45 × 45 px) above its label, on a dark rounded card.
class MyBottomButton : public QAbstractButton {
    Q_OBJECT
public:
    // `label` is already translated; `imagePath` names the picture ("assets/...").
    MyBottomButton(const QString& label, const QString& imagePath, std::function<void()> onPressed,
                   QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] const QString& imagePath() const { return _imagePath; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _imagePath;
    std::function<void()> _onPressed;
};

// The four bottom buttons, spaced evenly: "电机参数", "驱动参数", "数据存储", "调试日志".
// `onButton(index)` is called with the pressed button's index (0 to 3).
class MyBottomButtonRow : public QWidget {
    Q_OBJECT
public:
    MyBottomButtonRow(const CBLocalizations& localizations, std::function<void(int)> onButton,
                      QWidget* parent = nullptr);

private:
    std::function<void(int)> _onButton;
};

}  // namespace rovanta
