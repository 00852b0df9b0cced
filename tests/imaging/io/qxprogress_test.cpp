#include "imaging/io/qxprogress.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace imaging;

// A reader of the usual shape: one pass over its rows through the per-row step.
int32_t FakeRowCodec(TQXProgressRec& progress, int32_t rows) {
    int32_t done = 0;
    TQXRowProgress step(progress, rows);
    for (int32_t y = 0; y < rows; ++y) {
        if (step.Stop(y))
            break;
        ++done;
    }
    return done;
}

TEST(RowProgress, WithoutEventStillPollsTheFlag) {
    std::atomic<bool> aborting{true};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    EXPECT_EQ(FakeRowCodec(progress, 10), 0);
    aborting = false;
    EXPECT_EQ(FakeRowCodec(progress, 10), 10);
}

TEST(RowProgress, AbortingFromTheFirstReportStopsAtTheFirstRow) {
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    std::vector<int32_t> reports;
    progress.OnProgress = [&](plat::TObject*, int32_t per) {
        reports.push_back(per);
        aborting = true;
    };
    // The flag is polled right after the row's report, so the codec leaves at row 0 without
    // touching it and without a second report.
    EXPECT_EQ(FakeRowCodec(progress, 50), 0);
    EXPECT_EQ(reports, std::vector<int32_t>{0});
}

TEST(RowProgress, ReportsEachPercentageOnceInOrderWithSender) {
    struct Case {
        int32_t rows;
        size_t expectedReports;
        int32_t last;
    };
    // 3 rows: 0, 33, 66; 200 rows: 0..99 once each; 1 row: just 0.
    for (const Case c : {Case{3, 3, 66}, Case{200, 100, 99}, Case{1, 1, 0}, Case{7, 7, 85}}) {
        plat::TObject sender;
        TQXProgressRec progress;
        std::vector<int32_t> reports;
        progress.Sender = &sender;
        progress.OnProgress = [&](plat::TObject* s, int32_t per) {
            EXPECT_EQ(s, &sender);
            reports.push_back(per);
        };
        EXPECT_EQ(FakeRowCodec(progress, c.rows), c.rows);
        ASSERT_EQ(reports.size(), c.expectedReports) << c.rows;
        EXPECT_EQ(reports.front(), 0);
        EXPECT_EQ(reports.back(), c.last);
        for (size_t i = 1; i < reports.size(); ++i)
            EXPECT_LT(reports[i - 1], reports[i]);
        EXPECT_DOUBLE_EQ(progress.Step, 100.0 / c.rows);
    }
}

TEST(RowProgress, CountingCodecReportsByCounterAndStep2) {
    TQXProgressRec progress;
    std::vector<int32_t> reports;
    progress.OnProgress = [&](plat::TObject*, int32_t per) { reports.push_back(per); };
    TQXRowProgress step(progress, 0);
    EXPECT_EQ(progress.Step, 0.0);  // no rows: no division by zero
    progress.Step2 = 12.5;
    for (int32_t units = 0; units <= 8; ++units) {
        progress.Counter = units;
        EXPECT_FALSE(step.StopAtCount(progress.Step2));
        progress.Counter = units;  // a repeat of the same count reports nothing
        EXPECT_FALSE(step.StopAtCount(progress.Step2));
    }
    EXPECT_EQ(reports, (std::vector<int32_t>{0, 12, 25, 37, 50, 62, 75, 87, 100}));
}

}  // namespace
