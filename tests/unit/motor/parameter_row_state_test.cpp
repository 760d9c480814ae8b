#include "motor/parameter_row_state.h"

#include <gtest/gtest.h>

#include "base/localizations.h"
#include "base/virtual_event_loop.h"

using namespace rovanta;

namespace {

constexpr int kPoles = 0;
constexpr int kBaud = 24;
constexpr int kRs = 128;

ParameterMap with(std::initializer_list<std::pair<int, Number>> values) {
    ParameterMap map;
    for (const auto& [id, value] : values) map.set(id, value);
    return map;
}

// A write of `written` that the drive read back as `drive` (nothing: not read back).
WriteConfirmation confirmation(const ParameterMap& written,
                               const std::optional<ParameterMap>& drive) {
    return {0, drive ? std::optional<int>(0) : std::nullopt, checkParameters(written, drive)};
}

TEST(ParameterRows, EachRowShowsWhatTheDriveAndTheOperatorLastDidWithIt) {
    VirtualEventLoop loop;
    ParameterRowTracker rows;
    rows.driveRead(ParameterMap());
    EXPECT_EQ(rows.view(kPoles, std::nullopt, loop.now()).state, RowState::plain);

    // An edit marks its row; an edit back to the drive's value is none.
    EXPECT_EQ(rows.view(kPoles, Number{std::int64_t{14}}, loop.now()).state, RowState::edited);
    EXPECT_EQ(rows.view(kPoles, Number{std::int64_t{21}}, loop.now()).state, RowState::plain);
    EXPECT_EQ(rows.view(kRs, Number{0.10000000149011612}, loop.now()).state, RowState::plain);

    // SYNC: the write's own read-back is no change of the drive's.
    const ParameterMap written = with({{kPoles, std::int64_t{14}}, {kBaud, std::int64_t{20}}});
    ParameterMap drive = with({{kPoles, std::int64_t{14}}, {kBaud, std::int64_t{10}}});
    rows.writing(written);
    rows.driveRead(drive);
    rows.confirmed(confirmation(written, drive), loop.now());

    const RowView poles = rows.view(kPoles, std::nullopt, loop.now());
    EXPECT_EQ(poles.state, RowState::confirmed);
    const RowView baud = rows.view(kBaud, std::nullopt, loop.now());
    EXPECT_EQ(baud.state, RowState::differs);
    EXPECT_EQ(baud.drive, Number{std::int64_t{10}});
    EXPECT_EQ(baud.other, Number{std::int64_t{20}});
    EXPECT_EQ(rows.confirmationEndsAt(loop.now()), loop.now() + kConfirmationShownFor);

    // The confirmation is brief; the difference stays.
    loop.advanceBy(kConfirmationShownFor - 1);
    EXPECT_EQ(rows.view(kPoles, std::nullopt, loop.now()).state, RowState::confirmed);
    loop.advanceBy(1);
    EXPECT_EQ(rows.view(kPoles, std::nullopt, loop.now()).state, RowState::plain);
    EXPECT_EQ(rows.confirmationEndsAt(loop.now()), std::nullopt);
    EXPECT_EQ(rows.view(kBaud, std::nullopt, loop.now()).state, RowState::differs);
    // An edit outranks it.
    EXPECT_EQ(rows.view(kBaud, Number{std::int64_t{8}}, loop.now()).state, RowState::edited);

    // A later read in which the drive changed a value by itself marks that row, with both values.
    drive.set(kRs, 0.2);
    rows.driveRead(drive);
    const RowView rs = rows.view(kRs, std::nullopt, loop.now());
    EXPECT_EQ(rs.state, RowState::changedByDrive);
    EXPECT_EQ(rs.drive, Number{0.2});
    EXPECT_EQ(rs.other, Number{0.1});
    // A read that only widens a real to the drive's float is no change.
    drive.set(kRs, static_cast<double>(0.2f));
    rows.driveRead(drive);
    EXPECT_EQ(rows.view(kRs, std::nullopt, loop.now()).state, RowState::changedByDrive);
    EXPECT_EQ(rows.view(kPoles, std::nullopt, loop.now()).state, RowState::plain);

    // The next write clears the marks it covers; a read-back that never came marks every row.
    rows.writing(drive);
    EXPECT_EQ(rows.view(kBaud, std::nullopt, loop.now()).state, RowState::plain);
    rows.confirmed(confirmation(drive, std::nullopt), loop.now());
    const RowView unread = rows.view(kRs, std::nullopt, loop.now());
    EXPECT_EQ(unread.state, RowState::notRead);
    EXPECT_EQ(unread.other, Number{static_cast<double>(0.2f)});
}

TEST(ParameterRows, TheFirstReadOnlyLearnsTheValues) {
    ParameterRowTracker rows;
    rows.driveRead(with({{kPoles, std::int64_t{14}}}));
    EXPECT_EQ(rows.view(kPoles, std::nullopt, 0).state, RowState::plain);
}

TEST(ParameterRows, OneToastSaysHowTheWriteEnded) {
    const CBLocalizations en(false), zh(true);
    const ParameterMap written = with({{kPoles, std::int64_t{14}}, {kBaud, std::int64_t{20}}});
    struct Case {
        const char* what;
        WriteConfirmation outcome;
        bool ok;
        const char* en;
        const char* zh;
    } cases[] = {
        {"all confirmed", confirmation(written, written), true,
         "44 parameters written and confirmed", "44个参数已写入并确认"},
        {"one clamped", confirmation(written, with({{kPoles, std::int64_t{14}}})), false,
         "Read back different: CanBaudrate", "读回的值不同: CanBaudrate"},
        {"none read back", confirmation(written, std::nullopt), false,
         "Parameters not read back, the write is not confirmed", "未能读回参数, 写入未确认"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(confirmationToast(en, c.outcome).ok, c.ok) << c.what;
        EXPECT_EQ(confirmationToast(en, c.outcome).text, c.en) << c.what;
        EXPECT_EQ(confirmationToast(zh, c.outcome).text, c.zh) << c.what;
    }
    // Some not read and some differing: both named.
    WriteConfirmation mixed = confirmation(written, written);
    mixed.checks[0] = checkParameter(kPoles, std::int64_t{14}, std::nullopt);
    mixed.checks[24] = checkParameter(kBaud, std::int64_t{20}, Number{std::int64_t{10}});
    EXPECT_EQ(confirmationToast(en, mixed).text,
              "Read back different: CanBaudrate; Not read back: PolePairNum");
}

}  // namespace
