#include "SuggestionDialog.h"

#include "MeasurementSession.h"
#include "SuggestionReport.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SuggestionDialog::SuggestionDialog(MeasurementSession &session, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("suggestionDialog"));
    setWindowTitle(tr("Suggested detector settings"));
    m_report = new QLabel(this);
    m_report->setObjectName(QStringLiteral("report"));
    m_report->setTextFormat(Qt::PlainText);
    m_report->setMinimumWidth(420);
    auto *buttons = new QDialogButtonBox(this);
    m_accept = buttons->addButton(tr("Accept"), QDialogButtonBox::AcceptRole);
    m_listenAgain = buttons->addButton(tr("Listen again"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_report);
    layout->addWidget(buttons);

    connect(m_accept, &QPushButton::clicked, this, [this] {
        if (m_result && m_result->settings)
            emit settingsAccepted(*m_result->settings);
        accept();
    });
    connect(m_listenAgain, &QPushButton::clicked, this, &SuggestionDialog::listen);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(&session, &MeasurementSession::secondSamples, this, &SuggestionDialog::takeSecond);
    // Which way the detector saw the sound, for the report: the reading comes just before.
    // Seconds heard the other way up, or in an earlier measurement (perhaps of another input),
    // would make a sound no tube gave: the listening starts over instead.
    connect(&session, &MeasurementSession::readingReady, this, [this](const Reading &reading) {
        if (!m_result && m_seconds > 0 && reading.invertInput != m_inverted)
            listen();
        m_inverted = reading.invertInput;
    });
    connect(&session, &MeasurementSession::measurementStarted, this, [this] {
        if (!m_result)
            listen();
    });
    listen();
}

void SuggestionDialog::listen()
{
    m_samples.clear();
    m_seconds = 0;
    m_result.reset();
    m_accept->setEnabled(false);
    m_listenAgain->setEnabled(false);
    showProgress();
}

void SuggestionDialog::takeSecond(std::span<const std::uint8_t> samples)
{
    if (m_result)
        return;
    m_samples.insert(m_samples.end(), samples.begin(), samples.end());
    if (++m_seconds < secondsToListen) {
        showProgress();
        return;
    }
    m_result = ThresholdSuggestion::suggest(m_samples, m_inverted);
    m_samples.clear();
    m_report->setText(SuggestionReport::lines(*m_result, m_inverted).join(QLatin1Char('\n')));
    m_accept->setEnabled(m_result->settings.has_value());
    m_listenAgain->setEnabled(true);
    adjustSize();
}

void SuggestionDialog::showProgress()
{
    m_report->setText(m_seconds == 0 ? tr("Listening to the next %1 s of the measurement; press Start if it is not "
                                          "running.")
                                           .arg(secondsToListen)
                                     : tr("Listening: %1 of %2 s.").arg(m_seconds).arg(secondsToListen));
}
