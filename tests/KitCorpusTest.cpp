// Every kit of the corpus through the program as a user drives it: the suggestion listens to the
// replayed file (--suggest-settings --json --fast --replay), then the console meter counts the
// whole file with the settings it suggested, and the count is held to the kit's true pulses.
// The watch says when settings miss pulses: at the start-up settings wherever they miss them,
// never at the suggested ones.
#include "KitCorpus.h"
#include "MeterProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

MeterRun runMeter(const QStringList &arguments, const QString &directory)
{
    QProcess meter;
    meter.setWorkingDirectory(directory);
    meter.start(QStringLiteral(KOVARIN_BINARY), arguments);
    return finishMeter(meter, 120'000);
}

class KitCorpus : public testing::TestWithParam<CorpusKit>
{
protected:
    QTemporaryDir m_directory;
};

TEST_P(KitCorpus, theSuggestedSettingsCountTheKitsPulsesAndTheWatchSaysWhenSettingsMissThem)
{
    const CorpusKit &kit = GetParam();
    ASSERT_TRUE(m_directory.isValid());
    const QString file = m_directory.filePath(QStringLiteral("kit.wav"));
    const long long truth = kit.signal.write(file.toStdString());
    ASSERT_GT(truth, 0);

    const QStringList replay{QStringLiteral("--replay"), file, QStringLiteral("--fast")};
    const QString missed = QStringLiteral("TUBE HEALTH missed_pulses raised:");

    // The start-up settings, on the console with its JSON lines: where they count clearly fewer
    // than the kit's pulses, both the console and the last line's state say so.
    const MeterRun startUp = runMeter(replay + QStringList{QStringLiteral("--headless"), QStringLiteral("--no-record"),
                                                           QStringLiteral("--sensitivity"), QStringLiteral("1"),
                                                           QStringLiteral("--json")},
                                      m_directory.path());
    ASSERT_EQ(startUp.exitCode, 0) << qPrintable(startUp.errors);
    ASSERT_FALSE(startUp.lines.isEmpty());
    const QJsonObject last = QJsonDocument::fromJson(startUp.lines.back().toUtf8()).object();
    const bool startUpMisses = double(last.value(QStringLiteral("totalCount")).toInteger()) < 0.75 * double(truth);
    EXPECT_EQ(startUp.errors.count(missed), startUpMisses ? 1 : 0) << qPrintable(startUp.errors);
    EXPECT_EQ(last.value(QStringLiteral("station"))
                  .toObject()
                  .value(QStringLiteral("health"))
                  .toObject()
                  .value(QStringLiteral("missed_pulses"))
                  .toBool(),
              startUpMisses);
    const MeterRun suggestion =
        runMeter(QStringList{QStringLiteral("--suggest-settings"), QStringLiteral("--json")} + replay, m_directory.path());
    ASSERT_EQ(suggestion.exitCode, 0) << qPrintable(suggestion.errors);
    ASSERT_EQ(suggestion.lines.size(), 1) << qPrintable(suggestion.lines.join(QLatin1Char('\n')));
    const QJsonObject suggested = QJsonDocument::fromJson(suggestion.lines.front().toUtf8()).object();
    ASSERT_EQ(suggested.value(QStringLiteral("verdict")).toString(), QStringLiteral("confident"))
        << qPrintable(suggestion.lines.front());
    // A positive pulse goes up, a negative one down, and the suggestion says which to invert.
    EXPECT_EQ(suggested.value(QStringLiteral("invert")).toBool(), kit.signal.shape == KitSignal::Shape::PositivePulse);

    QStringList counting = replay;
    counting << QStringLiteral("--headless") << QStringLiteral("--no-record") << QStringLiteral("--sensitivity")
             << QStringLiteral("1") << QStringLiteral("--threshold")
             << QString::number(suggested.value(QStringLiteral("threshold")).toInt()) << QStringLiteral("--deadband")
             << QString::number(suggested.value(QStringLiteral("dead_band")).toInt()) << QStringLiteral("--step")
             << QString::number(suggested.value(QStringLiteral("sample_step")).toInt());
    if (suggested.value(QStringLiteral("invert")).toBool())
        counting << QStringLiteral("--invert");
    const MeterRun counted = runMeter(counting, m_directory.path());
    ASSERT_EQ(counted.exitCode, 0) << qPrintable(counted.errors);
    EXPECT_FALSE(counted.errors.contains(QStringLiteral("missed_pulses"))) << qPrintable(counted.errors);
    ASSERT_EQ(counted.lines.size(), kit.signal.seconds);
    const long long total = counted.lines.back().split(QLatin1Char('\t')).value(1).toLongLong();
    EXPECT_LE(std::abs(double(total - truth)), kit.tolerance * double(truth))
        << "counted " << total << " of " << truth << " with " << qPrintable(suggestion.lines.front());
}

INSTANTIATE_TEST_SUITE_P(Kits, KitCorpus, testing::ValuesIn(kitCorpus()), [](const auto &info) {
    std::string name;
    for (const char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

} // namespace
