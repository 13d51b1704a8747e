#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// How a run of the program as a child process ended: its status (-1 when it did not end
// normally: killed or crashed), the lines it printed and what it said on standard error.
struct MeterRun
{
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

// Waits up to `timeoutMilliseconds` for `meter` to end (unless it has already) and collects
// what it printed, after `printed`, the output read from it already.
inline MeterRun finishMeter(QProcess &meter, int timeoutMilliseconds, QByteArray printed = {})
{
    EXPECT_TRUE(meter.state() == QProcess::NotRunning || meter.waitForFinished(timeoutMilliseconds));
    printed += meter.readAllStandardOutput();
    MeterRun result;
    result.exitCode = meter.exitStatus() == QProcess::NormalExit ? meter.exitCode() : -1;
    result.lines = QString::fromUtf8(printed).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    result.errors = QString::fromUtf8(meter.readAllStandardError());
    return result;
}
