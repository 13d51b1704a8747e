#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

// A private mosquitto broker that listens on 127.0.0.1 only, at a port that was free, with its
// configuration and files in a temporary directory of its own; stopped when it goes.
class MqttBroker
{
public:
    // `extraConfig` is added to the configuration after the listener line, e.g. TLS files
    // or a password file placed in directory(), which "{dir}" in it stands for.
    explicit MqttBroker(QString extraConfig = QStringLiteral("allow_anonymous true\n"))
        : m_extraConfig(std::move(extraConfig))
        , m_port(freePort())
    {
    }
    ~MqttBroker() { stop(); }
    MqttBroker(const MqttBroker &) = delete;
    MqttBroker &operator=(const MqttBroker &) = delete;

    quint16 port() const { return m_port; }
    QString directory() const { return m_directory.path(); }
    QString log() const { return QString::fromUtf8(m_process.readAllStandardError()); }

    // Starts it (again) and waits until it takes connections.
    bool start()
    {
        QFile config(m_directory.filePath(QStringLiteral("mosquitto.conf")));
        if (!m_directory.isValid() || m_port == 0 || !config.open(QIODevice::WriteOnly))
            return false;
        // Root keeps root, so that the broker can read the files of this directory; for
        // anyone else the line has no effect.
        config.write(QStringLiteral("listener %1 127.0.0.1\npersistence false\nuser root\n"
                                    "max_queued_messages 100000\n%2")
                         .arg(m_port)
                         .arg(QString(m_extraConfig).replace(QStringLiteral("{dir}"), directory()))
                         .toUtf8());
        config.close();
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), config.fileName()});
        if (!m_process.waitForStarted(5000))
            return false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(100))
                return true;
            if (m_process.state() != QProcess::Running)
                return false;
            QThread::msleep(50);
        }
        return false;
    }
    // A certificate authority (ca.pem) and a certificate for 127.0.0.1 signed by it
    // (broker.pem, broker.key), made in directory() for a TLS listener: tlsFiles() is what
    // the configuration says of them.
    bool makeCertificates() const
    {
        const auto openssl = [this](const QStringList &arguments) {
            QProcess process;
            process.setWorkingDirectory(directory());
            process.start(QStringLiteral("openssl"), arguments);
            return process.waitForFinished(30000) && process.exitCode() == 0;
        };
        QFile extensions(m_directory.filePath(QStringLiteral("san.cnf")));
        if (!extensions.open(QIODevice::WriteOnly) || extensions.write("subjectAltName=IP:127.0.0.1\n") < 0)
            return false;
        extensions.close();
        return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days",
                        "2", "-subj", "/CN=test authority"}) &&
               openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "broker.key", "-out", "broker.csr", "-subj",
                        "/CN=127.0.0.1"}) &&
               openssl({"x509", "-req", "-in", "broker.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                        "broker.pem", "-days", "2", "-extfile", "san.cnf"});
    }
    static QString tlsFiles()
    {
        return QStringLiteral("cafile {dir}/ca.pem\ncertfile {dir}/broker.pem\nkeyfile {dir}/broker.key\n");
    }
    // A port that was free, for a second listener in `extraConfig`.
    static quint16 freePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }

    // Dies at once, as a crash would: no client is told.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            kill();
    }

private:
    QTemporaryDir m_directory;
    QString m_extraConfig;
    quint16 m_port = 0;
    mutable QProcess m_process;
};
