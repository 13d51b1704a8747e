/*
 * Makes one uploader for each target, starts them all on the same record and keeps on disk how far
 * each has got. start() reads the kept places and hands each uploader its own; from then on each
 * progressed signal goes to keep(), which writes the new place under the network's name. The
 * uploaders are children of the set, which deletes them; the vector only points at them.
 */
#include "UploadSet.h"

#include "GmcmapUploader.h"
#include "OpenSenseMapUploader.h"
#include "RadmonUploader.h"
#include "SafecastUploader.h"
#include "SensorCommunityUploader.h"
#include "ThingSpeakUploader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

Uploader *make(const UploadsConfig::Target &target, QNetworkAccessManager *network, QObject *parent)
{
    const QString &name = target.network;
    if (name == QLatin1String(RadmonUploader::name))
        return new RadmonUploader(target.settings, network, parent);
    if (name == QLatin1String(GmcmapUploader::name))
        return new GmcmapUploader(target.settings, network, parent);
    if (name == QLatin1String(SafecastUploader::name))
        return new SafecastUploader(target.settings, network, parent);
    if (name == QLatin1String(OpenSenseMapUploader::name))
        return new OpenSenseMapUploader(target.settings, network, parent);
    if (name == QLatin1String(ThingSpeakUploader::name))
        return new ThingSpeakUploader(target.settings, network, parent);
    // A name that matches none of the above ends up here, so a new network needs its test before
    // this line.
    return new SensorCommunityUploader(target.settings, network, parent);
}

// A missing or broken file gives an empty object, and the uploaders then start as on a first run;
// at most 1 MiB is read.
QJsonObject readProgress()
{
    QFile file(UploadSet::progressPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.read(1 << 20)).object();
}

} // namespace

UploadSet::UploadSet(const std::vector<UploadsConfig::Target> &targets, const QString &stationId, QObject *parent)
    : QObject(parent)
{
    // A copy of the target, as the station's id is filled in and the caller's list is const.
    for (UploadsConfig::Target target : targets) {
        target.settings.stationId = stationId;
        Uploader *uploader = make(target, &m_network, this);
        m_uploaders.push_back(uploader);
        connect(uploader, &Uploader::notice, this, &UploadSet::notice);
        connect(uploader, &Uploader::stateChanged, this, &UploadSet::stateChanged);
        connect(uploader, &Uploader::progressed, this,
                [this, uploader](std::int64_t sentUntil) { keep(uploader->network(), sentUntil); });
    }
}

UploadSet::~UploadSet() = default;

QString UploadSet::progressPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
        QStringLiteral("/kovarin/uploads-sent.json");
}

void UploadSet::start(const QString &recordPath)
{
    const QJsonObject progress = readProgress();
    for (Uploader *uploader : m_uploaders) {
        const QJsonValue kept = progress.value(uploader->network()).toObject().value(QStringLiteral("sentUntilMs"));
        uploader->start(recordPath, kept.isDouble() ? std::optional<std::int64_t>(qint64(kept.toDouble())) : std::nullopt);
    }
}

QJsonArray UploadSet::stateJson() const
{
    QJsonArray states;
    for (const Uploader *uploader : m_uploaders)
        states.append(uploader->stateJson());
    return states;
}

void UploadSet::keep(const QString &network, std::int64_t sentUntilUtcMilliseconds)
{
    // Read again and changed in one entry, as the file holds the places of the other networks too.
    QJsonObject progress = readProgress();
    progress[network] = QJsonObject{{QStringLiteral("sentUntilMs"), qint64(sentUntilUtcMilliseconds)}};
    QDir().mkpath(QFileInfo(progressPath()).path());
    QSaveFile file(progressPath());
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(progress).toJson());
        // QSaveFile replaces the old file only on commit(), so a write cut short leaves the
        // earlier places whole.
        file.commit();
    }
}
