#include "MqttPublisher.h"

#include "Reading.h"
#include "StationStatus.h"
#include "StationWatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr int qosAtMostOnce = 0;
constexpr int qosAtLeastOnce = 1;

QString errorText(int result)
{
    if (result == MOSQ_ERR_ERRNO) {
        // The library also ends a connection that answers with no MQTT this way, with no
        // system error behind it: strerror(0) would call that "Success".
        if (errno == 0)
            return QStringLiteral("the connection ended with no reason given; is this an MQTT broker's port?");
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    return QString::fromUtf8(mosquitto_strerror(result));
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One entity that Home Assistant is told about.
struct Entity
{
    const char *component; // "sensor" or "binary_sensor"
    QString key;
    QString name;
    QString valueTemplate;
    QString unit;         // sensors only
    QString stateClass;   // sensors only
    QString attributes;   // a JSON attributes template, or empty
    bool diagnostic = false;
    QString deviceClass = QString(); // binary sensors only: "problem" for the tube's health, ON meaning a fault
};

QList<Entity> entities()
{
    QList<Entity> list;
    list.append({"sensor", QStringLiteral("cpm"), QStringLiteral("Count rate"), QStringLiteral("{{ value_json.cpm }}"),
                 QStringLiteral("CPM"), QStringLiteral("measurement"), {}});
    list.append({"sensor", QStringLiteral("dose"), QStringLiteral("Dose rate"),
                 QStringLiteral("{{ value_json.dose_usv_h }}"), QStringLiteral("µSv/h"), QStringLiteral("measurement"), {}});
    list.append({"sensor", QStringLiteral("total"), QStringLiteral("Total count"), QStringLiteral("{{ value_json.total }}"),
                 {}, QStringLiteral("total_increasing"), {}});
    for (std::size_t w = 0; w < RateAverages::windowSeconds.size(); ++w) {
        const QString window = StationStatus::windowKey(w);
        const QString minutes = QString::number(RateAverages::windowSeconds[w] / 60);
        const QString attributes = QStringLiteral("{{ value_json.averages['%1'] | tojson }}").arg(window);
        list.append({"sensor", QStringLiteral("cpm_%1").arg(window), QStringLiteral("Count rate, %1-minute mean").arg(minutes),
                     QStringLiteral("{{ value_json.averages['%1'].cpm }}").arg(window), QStringLiteral("CPM"),
                     QStringLiteral("measurement"), attributes});
        list.append({"sensor", QStringLiteral("dose_%1").arg(window), QStringLiteral("Dose rate, %1-minute mean").arg(minutes),
                     QStringLiteral("{{ value_json.averages['%1'].dose }}").arg(window), QStringLiteral("µSv/h"),
                     QStringLiteral("measurement"), attributes});
    }
    // The net rate above the learned background, over the alarms' default window, and
    // whether it is above the decision threshold; the dose received since the start date.
    list.append({"sensor", QStringLiteral("net_cpm_5m"), QStringLiteral("Net count rate above background, 5-minute mean"),
                 QStringLiteral("{{ value_json.net['5m'].cpm }}"), QStringLiteral("CPM"), QStringLiteral("measurement"),
                 QStringLiteral("{{ value_json.net | tojson }}")});
    list.append({"binary_sensor", QStringLiteral("above_background"), QStringLiteral("Above background"),
                 QStringLiteral("{{ 'ON' if value_json.net['5m'] and value_json.net['5m'].above else 'OFF' }}"), {}, {},
                 {}});
    list.append({"sensor", QStringLiteral("dose_received"), QStringLiteral("Dose received"),
                 QStringLiteral("{{ value_json.dose_received.since_usv }}"), QStringLiteral("µSv"),
                 QStringLiteral("total_increasing"), QStringLiteral("{{ value_json.dose_received | tojson }}")});
    // Named by a switch over every condition, so that a new one cannot go undiscovered.
    const auto nameOf = [](StationWatch::Condition condition) {
        switch (condition) {
        case StationWatch::Condition::Warn:
            return "Warn alarm";
        case StationWatch::Condition::Alert:
            return "Alert alarm";
        case StationWatch::Condition::NoPulses:
            return "No pulses";
        case StationWatch::Condition::MissedPulses:
            return "Missed pulses";
        case StationWatch::Condition::Flat:
            return "Flat input";
        case StationWatch::Condition::Clipping:
            return "Clipping input";
        case StationWatch::Condition::Storm:
            return "Noise storm";
        case StationWatch::Condition::Saturated:
            return "Saturated tube";
        case StationWatch::Condition::Rise:
            return "Rise above background";
        case StationWatch::Condition::NotPoisson:
            return "Counts not Poisson";
        }
        return "";
    };
    for (const StationWatch::Condition condition : StationWatch::conditions) {
        const QString key = StationWatch::key(condition);
        const bool alarm = StationWatch::isAlarm(condition);
        list.append({"binary_sensor", key, QString::fromUtf8(nameOf(condition)),
                     QStringLiteral("{{ 'ON' if value_json.%1.%2 else 'OFF' }}")
                         .arg(alarm ? QStringLiteral("alarm") : QStringLiteral("health"), key),
                     {}, {}, {}, !alarm, alarm ? QString() : QStringLiteral("problem")});
    }
    return list;
}

} // namespace

MqttPublisher::MqttPublisher(Settings settings, const StationStatus *status, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_status(status)
{
    if (m_settings.port == 0)
        m_settings.port = m_settings.tls ? 8883 : 1883;
    mosquitto_lib_init();
    m_keepAlive.setInterval(1000);
    connect(&m_keepAlive, &QTimer::timeout, this, &MqttPublisher::serviceSocket);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttPublisher::connectToBroker);
    connect(m_status, &StationStatus::updated, this, &MqttPublisher::onUpdated);
    connect(m_status, &StationStatus::conditionsChanged, this, [this] { m_conditionsChanged = true; });
}

MqttPublisher::~MqttPublisher()
{
    dropNotifiers();
    if (m_client)
        mosquitto_destroy(m_client);
    mosquitto_lib_cleanup();
}

QString MqttPublisher::topic(const QString &leaf) const
{
    return QStringLiteral("%1/%2/%3").arg(m_settings.prefix, m_status->stationId(), leaf);
}

QString MqttPublisher::brokerName() const
{
    return QStringLiteral("%1:%2").arg(m_settings.host).arg(m_settings.port);
}

QString MqttPublisher::start()
{
    const QByteArray clientId = m_status->stationId().toUtf8();
    m_client = mosquitto_new(clientId.constData(), true, this);
    if (!m_client)
        return QStringLiteral("Cannot make an MQTT client: %1").arg(errorText(MOSQ_ERR_ERRNO));
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_client, &MqttPublisher::onConnectCallback);
    mosquitto_disconnect_callback_set(m_client, &MqttPublisher::onDisconnectCallback);
    mosquitto_message_callback_set(m_client, &MqttPublisher::onMessageCallback);

    const QByteArray will = availabilityTopic().toUtf8();
    mosquitto_will_set(m_client, will.constData(), 7, "offline", qosAtLeastOnce, true);
    if (!m_settings.user.isEmpty()) {
        const QByteArray user = m_settings.user.toUtf8();
        const QByteArray password = m_settings.password.toUtf8();
        mosquitto_username_pw_set(m_client, user.constData(), m_settings.password.isEmpty() ? nullptr : password.constData());
    }
    if (m_settings.tls) {
        int result = MOSQ_ERR_SUCCESS;
        if (m_settings.caFile.isEmpty()) {
            result = mosquitto_int_option(m_client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            const QByteArray ca = m_settings.caFile.toLocal8Bit();
            const QByteArray cert = m_settings.certFile.toLocal8Bit();
            const QByteArray key = m_settings.keyFile.toLocal8Bit();
            result = mosquitto_tls_set(m_client, ca.constData(), nullptr, cert.isEmpty() ? nullptr : cert.constData(),
                                       key.isEmpty() ? nullptr : key.constData(), nullptr);
        }
        if (result != MOSQ_ERR_SUCCESS)
            return QStringLiteral("Cannot use the MQTT TLS settings: %1").arg(errorText(result));
    }
    m_keepAlive.start();
    // From the event loop, once whoever listens to notice() is connected.
    QTimer::singleShot(0, this, &MqttPublisher::connectToBroker);
    return {};
}

void MqttPublisher::connectToBroker()
{
    if (!m_client || m_finishing)
        return;
    // The library looks a name up itself and blocks meanwhile, for seconds when the name does
    // not resolve (a .local broker that is switched off, a resolver that does not answer), at
    // every attempt. A lookup in the background first keeps that off the event loop; the
    // library's own lookup then finds a name that has just resolved. An address needs none.
    if (QHostAddress address; address.setAddress(m_settings.host)) {
        connectNow();
        return;
    }
    QHostInfo::lookupHost(m_settings.host, this, &MqttPublisher::onHostLookedUp);
}

void MqttPublisher::onHostLookedUp(const QHostInfo &info)
{
    if (!m_client || m_finishing)
        return;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        scheduleRetry(info.errorString());
        return;
    }
    connectNow();
}

void MqttPublisher::connectNow()
{
    const QByteArray host = m_settings.host.toUtf8();
    // The first call sets host and port; later ones reuse them.
    const int result = m_connectCalled
        ? mosquitto_reconnect_async(m_client)
        : mosquitto_connect_async(m_client, host.constData(), m_settings.port, keepAliveSeconds);
    m_connectCalled = true;
    if (result != MOSQ_ERR_SUCCESS) {
        scheduleRetry(errorText(result));
        return;
    }
    syncNotifiers();
}

void MqttPublisher::scheduleRetry(const QString &reason)
{
    dropNotifiers();
    if (m_finishing)
        return;
    if (!m_everConnected && !m_unreachableSaid) {
        m_unreachableSaid = true;
        emit notice(QStringLiteral("MQTT: cannot reach the broker at %1 (%2); trying again in the background.")
                        .arg(brokerName(), reason));
    }
    m_retry.start(m_retrySeconds * 1000);
    m_retrySeconds = std::min(m_retrySeconds * 2, lastRetrySeconds);
}

void MqttPublisher::serviceSocket()
{
    if (!m_client || m_socket < 0)
        return;
    // A zero timeout: the library looks at its socket, reads, writes, pings and times out as
    // its own loop would, and returns at once.
    mosquitto_loop(m_client, 0, 1);
    syncNotifiers();
    pump();
}

void MqttPublisher::syncNotifiers()
{
    const int socket = m_client ? mosquitto_socket(m_client) : -1;
    if (socket != m_socket) {
        dropNotifiers();
        m_socket = socket;
        if (m_socket >= 0) {
            m_readNotifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
            connect(m_readNotifier, &QSocketNotifier::activated, this, &MqttPublisher::serviceSocket);
            m_writeNotifier = new QSocketNotifier(m_socket, QSocketNotifier::Write, this);
            connect(m_writeNotifier, &QSocketNotifier::activated, this, &MqttPublisher::serviceSocket);
        }
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(mosquitto_want_write(m_client));
}

void MqttPublisher::dropNotifiers()
{
    // Possibly called from a notifier's own signal: disable now, delete later.
    for (QPointer<QSocketNotifier> *notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    m_socket = -1;
}

void MqttPublisher::onConnectCallback(mosquitto *, void *self, int result)
{
    static_cast<MqttPublisher *>(self)->onConnected(result);
}

void MqttPublisher::onDisconnectCallback(mosquitto *, void *self, int result)
{
    static_cast<MqttPublisher *>(self)->onDisconnected(result);
}

void MqttPublisher::onMessageCallback(mosquitto *, void *self, const mosquitto_message *message)
{
    static_cast<MqttPublisher *>(self)->onMessage(
        QString::fromUtf8(message->topic),
        QByteArray(static_cast<const char *>(message->payload), message->payloadlen));
}

void MqttPublisher::onConnected(int result)
{
    if (result != 0) {
        // Refused (bad credentials, not authorised …): the broker closes the connection next.
        if (!m_unreachableSaid && !m_everConnected) {
            m_unreachableSaid = true;
            emit notice(QStringLiteral("MQTT: the broker at %1 refused the connection: %2; trying again in the background.")
                            .arg(brokerName(), QString::fromUtf8(mosquitto_connack_string(result))));
        }
        return;
    }
    m_connected = true;
    m_retrySeconds = firstRetrySeconds;
    if (m_lostSaid || m_unreachableSaid) {
        QString message = QStringLiteral("MQTT: connected to the broker at %1 again.").arg(brokerName());
        if (m_dropped > 0) {
            message += QStringLiteral(" %1 state messages that did not fit the queue of %2 were dropped.")
                           .arg(m_dropped)
                           .arg(maxQueued);
            m_dropped = 0;
        }
        emit notice(message);
    } else {
        emit notice(QStringLiteral("MQTT: connected to the broker at %1.").arg(brokerName()));
    }
    m_everConnected = true;
    m_lostSaid = false;
    m_unreachableSaid = false;
    const QByteArray status = QByteArray(discoveryPrefix) + "/status";
    mosquitto_subscribe(m_client, nullptr, status.constData(), qosAtLeastOnce);
    announce();
}

void MqttPublisher::onDisconnected(int result)
{
    const bool wasConnected = m_connected;
    m_connected = false;
    if (m_finishing)
        return;
    const QString reason = result == MOSQ_ERR_SUCCESS ? QStringLiteral("closed") : errorText(result);
    if (wasConnected && !m_lostSaid) {
        m_lostSaid = true;
        emit notice(QStringLiteral("MQTT: lost the broker at %1 (%2); reconnecting in the background, "
                                   "keeping at most %3 state messages meanwhile.")
                        .arg(brokerName(), reason)
                        .arg(maxQueued));
    }
    // Called from inside the library's loop: reconnect from the event loop instead.
    QMetaObject::invokeMethod(this, [this, reason] { scheduleRetry(reason); }, Qt::QueuedConnection);
}

void MqttPublisher::onMessage(const QString &topic, const QByteArray &payload)
{
    // Home Assistant has (re)started: it gets the configs and, at once, the current state.
    if (topic == QLatin1String(discoveryPrefix) + QStringLiteral("/status") && payload == "online") {
        announce();
        if (m_status->lastReading())
            enqueueState();
    }
}

void MqttPublisher::announce()
{
    for (const auto &[configTopic, config] : discoveryMessages())
        publishNow(configTopic, config, true);
    publishNow(availabilityTopic(), "online", true);
}

void MqttPublisher::publishNow(const QString &topic, const QByteArray &payload, bool retain)
{
    // At most once: over TCP nothing is lost while the connection holds, and after a loss
    // the configs and the availability are sent again anyway. Nothing then waits in the
    // library for an acknowledgement.
    const QByteArray name = topic.toUtf8();
    mosquitto_publish(m_client, nullptr, name.constData(), int(payload.size()), payload.constData(), qosAtMostOnce,
                      retain);
}

void MqttPublisher::onUpdated(const Reading &reading)
{
    const std::int64_t elapsed = reading.report.elapsedSeconds;
    if (elapsed % m_settings.intervalSeconds == 0 || m_conditionsChanged) {
        m_conditionsChanged = false;
        enqueueState();
    }
}

void MqttPublisher::enqueueState()
{
    m_queue.push_back(compact(m_status->stateJson()));
    if (m_queue.size() > maxQueued) {
        m_queue.pop_front();
        ++m_dropped;
    }
    pump();
}

void MqttPublisher::pump()
{
    // Hand the library one message at a time, and only what it can write at once, so that
    // its own queue never grows; the rest waits in ours, which is bounded.
    while (m_connected && !m_queue.empty() && !mosquitto_want_write(m_client)) {
        publishNow(stateTopic(), m_queue.front(), false);
        m_queue.pop_front();
    }
    syncNotifiers();
}

void MqttPublisher::finish(int milliseconds)
{
    if (!m_client || m_finishing)
        return;
    QDeadlineTimer deadline(milliseconds);
    // While connected, or while a first attempt is still under way, let the queue drain.
    const auto underWay = [this] { return m_connected || (m_socket >= 0 && !m_everConnected); };
    while (underWay() && (!m_queue.empty() || mosquitto_want_write(m_client) || !m_connected) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    m_finishing = true;
    m_retry.stop();
    if (m_connected) {
        publishNow(availabilityTopic(), "offline", true);
        mosquitto_disconnect(m_client);
        while (m_socket >= 0 && mosquitto_socket(m_client) >= 0 && !deadline.hasExpired()) {
            serviceSocket();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    m_keepAlive.stop();
    dropNotifiers();
}

QList<QPair<QString, QByteArray>> MqttPublisher::discoveryMessages() const
{
    const QString station = m_status->stationId();
    const QJsonObject device{{QStringLiteral("identifiers"), QJsonArray{station}},
                             {QStringLiteral("name"), QStringLiteral("Kovarin %1").arg(station)},
                             {QStringLiteral("model"), QStringLiteral("GM tube on a sound card input")},
                             {QStringLiteral("manufacturer"), QStringLiteral("Kovarin")},
                             {QStringLiteral("sw_version"), QStringLiteral(KOVARIN_VERSION)}};
    QList<QPair<QString, QByteArray>> messages;
    for (const Entity &entity : entities()) {
        const QString id = QStringLiteral("%1-%2").arg(station, entity.key);
        QJsonObject config{{QStringLiteral("name"), entity.name},
                           {QStringLiteral("unique_id"), id},
                           {QStringLiteral("state_topic"), stateTopic()},
                           {QStringLiteral("value_template"), entity.valueTemplate},
                           {QStringLiteral("availability_topic"), availabilityTopic()},
                           {QStringLiteral("payload_available"), QStringLiteral("online")},
                           {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
                           {QStringLiteral("device"), device}};
        if (!entity.unit.isEmpty())
            config.insert(QStringLiteral("unit_of_measurement"), entity.unit);
        if (!entity.stateClass.isEmpty())
            config.insert(QStringLiteral("state_class"), entity.stateClass);
        if (!entity.attributes.isEmpty()) {
            config.insert(QStringLiteral("json_attributes_topic"), stateTopic());
            config.insert(QStringLiteral("json_attributes_template"), entity.attributes);
        }
        if (entity.diagnostic)
            config.insert(QStringLiteral("entity_category"), QStringLiteral("diagnostic"));
        if (!entity.deviceClass.isEmpty())
            config.insert(QStringLiteral("device_class"), entity.deviceClass);
        messages.append({QStringLiteral("%1/%2/%3/config").arg(QLatin1String(discoveryPrefix),
                                                                 QLatin1String(entity.component), id),
                         compact(config)});
    }
    return messages;
}
