#pragma once

// The building blocks the parameters page's tabs share: its style sheet, design sizes, cards,
// rows and the small setters that leave a widget alone when it already shows the value.

#include <QColor>
#include <QPixmap>
#include <QString>

#include "pages/params/paras_glyphs.h"

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace rovanta::paras {

// Design sizes, in px.
inline constexpr double kTitlePixels = 16;
inline constexpr double kDevicePixels = 12;
inline constexpr double kTextPixels = 12;
inline constexpr double kHeaderPicture = 20;
inline constexpr double kLabelWidth = 74;
inline constexpr double kUnitWidth = 52;
inline constexpr double kRowHeight = 26;
inline constexpr double kRoundButton = 54;
inline constexpr double kEmptyLogCard = 50;
inline constexpr double kLogCard = 450;
inline constexpr double kLogEntry = 36;

// The page's style sheet.
[[nodiscard]] const char* pageStyle();

QLabel* textLabel(const QString& text, QWidget* parent, const char* name = nullptr);

// A card of one group: a header line (a 20 × 20 picture and the title) over its rows.
struct Card {
    QFrame* frame;
    QVBoxLayout* rows;
};
Card card(const QPixmap& picture, const QString& title, QWidget* parent);
QPixmap assetPicture(const char* name, double ratio);
QPixmap glyphPicture(ParasGlyph glyph, double ratio);

// A row: the label, the controls, and an optional text after them.
QHBoxLayout* row(QVBoxLayout* rows, const QString& label, QWidget* parent);
void addUnit(QHBoxLayout* line, const QString& unit, QWidget* parent);
QPushButton* actionButton(const QString& text, QWidget* parent, const char* name);
QScrollArea* scrolling(QWidget* content, QWidget* parent);
// The column of a tab's content, with the room below its last card that keeps the floating
// buttons off every row (endTab).
QVBoxLayout* tabColumn(QWidget* content);
void endTab(QVBoxLayout* column);

// A dropdown as wide as its row gives it: long hints and port names are cut, never widening the
// panel beyond the window.
void narrow(QComboBox* box);
void setComboIndex(QComboBox* box, int index);
void setLabelText(QLabel* label, const QString& text);
void markRefused(QLineEdit* edit, bool refused);

}  // namespace rovanta::paras
