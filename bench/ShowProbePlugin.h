#pragma once

#include <QGenericPlugin>

// Makes the show probe for any Qt program that names it in QT_QPA_GENERIC_PLUGINS.
class ShowProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ShowProbePlugin.json")

public:
    QObject *create(const QString &key, const QString &parameters) override;
};
