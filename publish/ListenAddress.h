#pragma once

#include <QString>

#include <optional>
#include <utility>

// An address a server of the station listens on: an IPv4 or IPv6 address as the user wrote it,
// checked here and kept as its text, so that reading the command line needs no network library.
// The server reads it into Qt Network's own form when it starts listening.
class ListenAddress
{
public:
    // 127.0.0.1: this machine only.
    static ListenAddress localHost() { return ListenAddress(QStringLiteral("127.0.0.1")); }
    // The address `text` names, read as Qt Network reads one: IPv4 in any of the C library's
    // classic forms (one to four parts, each decimal, octal with a leading 0 or hex with 0x),
    // or IPv6, with or without a scope ("fe80::1%eth0"); spaces around it do not count. Signs,
    // which Qt lets through before a part ("+1.2.3.4"), are refused.
    static std::optional<ListenAddress> fromText(const QString &text);

    const QString &text() const { return m_text; }

private:
    explicit ListenAddress(QString text)
        : m_text(std::move(text))
    {
    }

    QString m_text;
};
