// The "驱动参数" tab: the gains of the current, flux-weakening, speed and position loops, the
// trajectory word and the three ramp durations.

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "pages/params/paras_page.h"
#include "pages/params/paras_widgets.h"

namespace rovanta {

using namespace paras;

// The cards pick their rows by position in driveTabRows(): 0 and 1 current, 2 and 3 flux, 4 and 5
// speed, 6 to 9 position, the rest durations. A row inserted in that list moves the later ones
// into other cards, and the list needs at least ten rows.
QWidget* ParasPage::buildDriveTab() {
    auto* content = new QWidget;
    QVBoxLayout* column = tabColumn(content);
    const double ratio = devicePixelRatioF();
    const auto rows = driveTabRows();

    Card current = card(glyphPicture(ParasGlyph::electrical, ratio), local("电流环"), content);
    addTextRow(current.rows, current.frame, rows[0]);
    addTextRow(current.rows, current.frame, rows[1]);
    column->addWidget(current.frame);

    Card flux = card(glyphPicture(ParasGlyph::hook, ratio), local("弱磁"), content);
    addTextRow(flux.rows, flux.frame, rows[2]);
    addTextRow(flux.rows, flux.frame, rows[3]);
    column->addWidget(flux.frame);

    Card speed = card(glyphPicture(ParasGlyph::speed, ratio),
                      local("速度环") + QStringLiteral(" (RPM)"), content);
    addTextRow(speed.rows, speed.frame, rows[4]);
    addTextRow(speed.rows, speed.frame, rows[5]);
    column->addWidget(speed.frame);

    Card position = card(glyphPicture(ParasGlyph::donut, ratio), local("位置环"), content);
    QHBoxLayout* line = row(position.rows, local("基于"), position.frame);
    _positionLoop = dropdown("positionLoop", positionLoopOverChoices(),
                             raw("Position Loop Over Speed Loop or Current Loop"),
                             [this](std::int64_t v) { writeParameter(34, v); });
    line->addWidget(_positionLoop, 1);
    for (std::size_t i = 6; i <= 8; ++i) addTextRow(position.rows, position.frame, rows[i]);
    line = row(position.rows, local("轨迹算法"), position.frame);
    _trajectory = dropdown(
        "trajectory", trajectoryChoices(), raw("Trajectory Algorithm"), [this](std::int64_t c) {
            // The choice is not the parameter's whole value: the new word is made from the word as
            // edited at the moment of the pick, together with the choice. refreshDriveTab() takes
            // the choice out again with trajectoryAlgorithm().
            writeParameter(kTrajectoryId, withTrajectoryAlgorithm(editedInteger(kTrajectoryId), c));
        });
    line->addWidget(_trajectory, 1);
    addTextRow(position.rows, position.frame, rows[9]);
    column->addWidget(position.frame);

    Card durations = card(glyphPicture(ParasGlyph::timelapse, ratio), local("指令时间"), content);
    // Runs to the end of the list, so a row appended there shows up here by itself.
    for (std::size_t i = 10; i < rows.size(); ++i)
        addTextRow(durations.rows, durations.frame, rows[i]);
    column->addWidget(durations.frame);
    endTab(column);
    return content;
}

// Sets the two dropdowns from the edited values; the text rows are not touched here.
// buildDriveTab() must have run, as both pointers are used unchecked.
void ParasPage::refreshDriveTab() {
    setComboIndex(_positionLoop, choiceIndex(positionLoopOverChoices(), editedInteger(34)));
    setComboIndex(_trajectory, choiceIndex(trajectoryChoices(),
                                           trajectoryAlgorithm(editedInteger(kTrajectoryId))));
}

}  // namespace rovanta
