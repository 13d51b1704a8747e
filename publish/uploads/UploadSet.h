#pragma once

#include "UploadsConfig.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <vector>

class Uploader;

// Every public map the uploads file names, each with its own uploader, sharing one network
// access; it keeps where each network's queue stands, so that a restarted meter goes on from
// there ($XDG_DATA_HOME/kovarin/uploads-sent.json).
class UploadSet : public QObject
{
    Q_OBJECT

public:
    UploadSet(const std::vector<UploadsConfig::Target> &targets, const QString &stationId, QObject *parent = nullptr);
    ~UploadSet() override;

    // Where each network's queue stands between runs.
    static QString progressPath();

    // Starts every uploader on the record at `recordPath`.
    void start(const QString &recordPath);
    const std::vector<Uploader *> &uploaders() const { return m_uploaders; }
    // Each network's state, as /api/uploads gives it.
    QJsonArray stateJson() const;

signals:
    // A network's news, in English, named by the network: for the log.
    void notice(const QString &message);
    void stateChanged();

private:
    void keep(const QString &network, std::int64_t sentUntilUtcMilliseconds);

    QNetworkAccessManager m_network;
    std::vector<Uploader *> m_uploaders;
};
