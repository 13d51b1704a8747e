/*
 * Builds a measuring station from plain settings and passes each reading through it in a fixed
 * order. create() picks the input, constructs the station around it and starts publishing; a
 * failed input or start gives null with the reason in `error`. The constructor wires session,
 * watch, status and services together by signals, so that a reading goes from the session to
 * judge() and out as readingJudged. Closing has two parts: shutDown() ends the session, finish()
 * is for the services.
 */
#include "Station.h"

#include "FileReplayCapture.h"
#include "SimulatedTubeCapture.h"
#include "SoundCard.h"
#include "StationStatus.h"

#include <QLocale>

std::unique_ptr<CaptureComponent> Station::createCapture(const StationSettings::Input &input, QString *error)
{
    switch (input.kind) {
    case SourceKind::Replay: {
        auto replay = std::make_unique<FileReplayCapture>(input.replayFile, input.fast);
        if (!replay->openError().isEmpty()) {
            *error = replay->openError();
            return nullptr;
        }
        return replay;
    }
    case SourceKind::Simulation:
        return std::make_unique<SimulatedTubeCapture>(input.simulatedCountsPerMinute, input.seed, input.fast);
    case SourceKind::SoundCard:
        break;
    }
    return SoundCard::makeCapture(input.device, input.recovering, error);
}

std::unique_ptr<Station> Station::create(const StationSettings &settings, QString *error)
{
    std::unique_ptr<CaptureComponent> capture = createCapture(settings.input, error);
    if (!capture)
        return nullptr;
    auto station = std::make_unique<Station>(std::move(capture), settings);
    *error = station->startPublishing();
    // Returning here destroys the new station, whose destructor shuts the session down. On success
    // the line above has set `error` to empty.
    if (!error->isEmpty())
        return nullptr;
    return station;
}

Station::Station(std::unique_ptr<CaptureComponent> capture, const StationSettings &settings, QObject *parent)
    : Station(*capture, settings, parent)
{
    // The delegated constructor has already kept the component's address; moving the pointer
    // leaves the object where it is, so m_capture stays valid.
    m_ownedCapture = std::move(capture);
}

Station::Station(CaptureComponent &capture, const StationSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_capture(&capture)
{
    // The lambda looks at m_readInputs at each call, so a reader set after construction takes
    // effect at the next one.
    m_session = std::make_unique<MeasurementSession>(
        m_capture, NumberText(QLocale::system().decimalPoint().toStdString()),
        [this] { return m_readInputs ? m_readInputs() : MeasurementSession::Inputs(); });
    m_watch = std::make_unique<StationWatch>();
    m_watch->setSettings(m_settings.alarms);
    m_status = std::make_unique<StationStatus>(m_settings.stationId, m_watch.get());
    m_status->followMeasuring(m_session.get());

    // Each Start judges the alarms afresh; each reading is judged before anyone is given it.
    connect(m_session.get(), &MeasurementSession::measurementStarted, m_watch.get(), &StationWatch::reset);
    connect(m_session.get(), &MeasurementSession::readingReady, this, &Station::judge);

    if (StationServices::wanted(m_settings)) {
        // Made after judge() is connected: the services may connect to the session at once, and Qt
        // calls slots in the order of connection.
        const StationServices::Parts parts{&m_settings, m_capture, m_session.get(), m_watch.get(), m_status.get()};
        m_services = StationServices::make(parts, &m_servicesError);
    }
    if (m_services) {
        connect(m_services.get(), &StationServices::recordProblem, this, &Station::recordProblem);
        connect(m_services.get(), &StationServices::recordResumed, this, &Station::recordResumed);
        connect(m_services.get(), &StationServices::notice, this, &Station::notice);
    }
    m_pulseTimes = std::make_unique<CountedPulseTimes>(*m_session);
    m_intervals = std::make_unique<IntervalListener>();
    m_intervals->follow(m_session.get(), m_pulseTimes.get());
}

Station::~Station()
{
    shutDown();
}

void Station::setInputReader(MeasurementSession::InputReader reader)
{
    m_readInputs = std::move(reader);
}

QString Station::startPublishing()
{
    if (!m_servicesError.isEmpty())
        return m_servicesError;
    return m_services ? m_services->startPublishing() : QString();
}

void Station::setRunNote(const QString &kind, const QString &detail)
{
    if (m_services)
        m_services->setRunNote(kind, detail);
}

void Station::judge(const Reading &reading)
{
    // The verdict is asked for after take(), or it would leave this second out; the status has
    // both before readingJudged goes out, so listeners find it up to date.
    m_watch->take(reading);
    const StationWatch::Verdict verdict = m_watch->verdict();
    m_status->take(reading, verdict);
    emit readingJudged(reading, verdict);
}

void Station::shutDown()
{
    m_session->shutDown();
}

void Station::finish()
{
    if (m_services)
        m_services->finish();
}
