#include "SuggestionListener.h"

#include "MeasurementSession.h"

SuggestionListener::SuggestionListener(MeasurementSession &session, QObject *parent)
    : QObject(parent)
{
    connect(&session, &MeasurementSession::secondSamples, this,
            [this](std::span<const std::uint8_t> samples, std::int16_t, std::int16_t) { takeSecond(samples); });
    // Which way up the detector sees the sound: the reading comes just before the second's samples.
    connect(&session, &MeasurementSession::readingReady, this, [this](const Reading &reading) {
        if (reading.invertInput == m_inverted)
            return;
        m_inverted = reading.invertInput;
        if (isListening())
            startOver();
    });
    connect(&session, &MeasurementSession::measurementStarted, this, [this] {
        if (isListening())
            startOver();
    });
}

void SuggestionListener::listen()
{
    m_result.reset();
    startOver();
}

void SuggestionListener::startOver()
{
    m_suggestion.emplace(m_inverted);
    m_pulsesSeen = 0;
    emit progressed(0, 0);
}

void SuggestionListener::cancel()
{
    m_suggestion.reset();
    m_pulsesSeen = 0;
}

qint64 SuggestionListener::secondsHeard() const
{
    return m_suggestion ? qint64(m_suggestion->secondsHeard()) : 0;
}

void SuggestionListener::takeSecond(std::span<const std::uint8_t> samples)
{
    if (!m_suggestion)
        return;
    m_suggestion->addSecond(samples);
    m_pulsesSeen = m_suggestion->pulsesSeen();
    emit progressed(secondsHeard(), m_pulsesSeen);
    if (heardEnough())
        finishNow();
}

bool SuggestionListener::heardEnough() const
{
    const qint64 heard = secondsHeard();
    if (m_fixedSeconds)
        return heard >= *m_fixedSeconds;
    return heard >= maximumSeconds
        || (heard >= minimumSeconds && m_pulsesSeen >= ThresholdSuggestion::pulsesWanted);
}

void SuggestionListener::finishNow()
{
    if (!m_suggestion)
        return;
    const bool heardAny = m_suggestion->secondsHeard() > 0;
    if (heardAny)
        m_result = m_suggestion->result();
    // The seconds heard are no longer needed: up to three minutes of sound.
    m_suggestion.reset();
    if (heardAny)
        emit finished(*m_result);
}
