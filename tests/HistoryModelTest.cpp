#include "HistoryBins.h"
#include "HistoryModel.h"
#include "KnownRecord.h"
#include "TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t t0 = 1'699'999'980'000; // a whole UTC minute
constexpr std::int64_t minute = 60'000;

// The history's model with no window at all (a core application only): a record written on a
// fake clock, and the live seconds of its session.
class HistoryModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        m_record = std::make_unique<KnownRecord>(m_directory.filePath(QStringLiteral("record.sqlite")));
        m_model = std::make_unique<HistoryModel>(*m_record->session, m_record->recorder->path());
        m_model->setWallClock([this] { return m_record->now; });
    }

    WorkingDirectory m_directory;
    std::unique_ptr<KnownRecord> m_record;
    std::unique_ptr<HistoryModel> m_model;
};

// The seconds the recorder has not committed are laid over the record's bins, each exactly
// once: before the commit, after it, and after a query in between.
TEST_F(HistoryModelTest, laysTheUncommittedSecondsOverTheRecordOnce)
{
    m_record->start(t0);
    m_record->seconds(Recorder::commitEveryReadings + 4, 2); // one batch committed, four waiting
    m_model->refresh(HistoryBins::tenMinutes, SourceKind::SoundCard);
    EXPECT_EQ(m_model->recordState(), HistoryModel::RecordState::Read);
    EXPECT_EQ(m_model->pendingSeconds(), 4u);
    const auto openBin = [this] { return m_model->plot().bins().back(); };
    EXPECT_EQ(openBin().countedSeconds, Recorder::commitEveryReadings + 4);
    EXPECT_EQ(openBin().counts, 2 * (Recorder::commitEveryReadings + 4));

    int changed = 0;
    QObject::connect(m_model.get(), &HistoryModel::changed, [&changed] { ++changed; });
    m_record->second(5);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(openBin().counts, 2 * (Recorder::commitEveryReadings + 4) + 5);

    m_record->commit();
    m_model->refresh(HistoryBins::tenMinutes, SourceKind::SoundCard);
    EXPECT_EQ(m_model->pendingSeconds(), 0u);
    EXPECT_EQ(openBin().countedSeconds, Recorder::commitEveryReadings + 5);
    EXPECT_EQ(openBin().counts, 2 * (Recorder::commitEveryReadings + 4) + 5);
    EXPECT_EQ(m_model->plot().runStarts(), std::vector<std::int64_t>{t0});
}

// Live seconds go only onto the bins of their own kind of input; one that ends past the bins
// shown says the span has moved on.
TEST_F(HistoryModelTest, followsTheLiveInputAloneAndSaysWhenTheSpanHasPassed)
{
    m_record->now = t0 + 9 * minute;
    m_model->refresh(HistoryBins::tenMinutes, SourceKind::Replay);
    int changed = 0;
    int passed = 0;
    QObject::connect(m_model.get(), &HistoryModel::changed, [&changed] { ++changed; });
    QObject::connect(m_model.get(), &HistoryModel::spanPassed, [&passed] { ++passed; });
    m_record->start(t0 + 9 * minute);
    m_record->seconds(3, 1);
    EXPECT_EQ(changed, 0);
    for (const RecordReader::Bin &bin : m_model->plot().bins())
        EXPECT_EQ(bin.countedSeconds, 0);

    m_model->refresh(HistoryBins::tenMinutes, SourceKind::SoundCard);
    EXPECT_EQ(m_model->plot().bins().back().countedSeconds, 3);
    // Seconds ending 9:04 to 10:03: the last four ended after the open bin closed at 10:00,
    // and each says so until the model is asked again.
    m_record->seconds(60, 1);
    EXPECT_EQ(passed, 4);
    m_model->refresh(HistoryBins::tenMinutes, SourceKind::SoundCard);
    EXPECT_EQ(m_model->plot().toUtcMilliseconds(), t0 + 11 * minute);
    EXPECT_EQ(m_model->plot().bins().back().countedSeconds, 4);
}

// A fast replay's seconds are dated as if heard live, from its Start: ahead of now. The whole
// span reaches its last second; a span up to now is not moved on by them.
TEST_F(HistoryModelTest, secondsAheadOfNowAreInTheWholeSpanAndMoveNoSpanUpToNow)
{
    m_record->start(t0);
    m_record->seconds(120, 1);
    m_record->commit();
    const std::int64_t now = t0 + 30'000;
    m_model->setWallClock([now] { return now; });
    int passed = 0;
    QObject::connect(m_model.get(), &HistoryModel::spanPassed, [&passed] { ++passed; });
    m_model->refresh(HistoryBins::tenMinutes, SourceKind::SoundCard);
    m_record->seconds(5, 1); // past the bins shown, and ahead of now
    EXPECT_EQ(passed, 0);

    m_model->refresh(HistoryBins::everything, SourceKind::SoundCard);
    EXPECT_GE(m_model->plot().toUtcMilliseconds(), t0 + 125'000);
    std::int64_t shown = 0;
    for (const RecordReader::Bin &bin : m_model->plot().bins())
        shown += bin.countedSeconds;
    EXPECT_EQ(shown, 125); // the record's 120 and the 5 it has not committed yet
}

TEST_F(HistoryModelTest, aKindTheRecordHoldsNothingOfIsSaidWithWhatItDoesHold)
{
    m_record->start(t0);
    m_record->seconds(3, 1);
    m_record->stop();
    m_record->now = t0 + minute;
    m_model->refresh(HistoryBins::tenMinutes, SourceKind::Simulation);
    EXPECT_EQ(m_model->recordState(), HistoryModel::RecordState::NoneOfTheKind);
    EXPECT_TRUE(m_model->recordError().contains(QStringLiteral("it holds 1 sound-card run (")))
        << m_model->recordError().toStdString();
    m_model->refresh(HistoryBins::tenMinutes, SourceKind::SoundCard);
    EXPECT_EQ(m_model->recordState(), HistoryModel::RecordState::Read);
}

} // namespace

int main(int argc, char **argv)
{
    // No window system: the model needs none.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
