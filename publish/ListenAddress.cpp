#include "ListenAddress.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>

std::optional<ListenAddress> ListenAddress::fromText(const QString &text)
{
    const QString address = text.trimmed();
    if (address.isEmpty())
        return std::nullopt;
    // The C library's IPv4 reader stops at a space and takes what came before it; Qt's refuses
    // anything after the address, and so does this.
    for (const QChar c : address) {
        if (c.unicode() > 0x7f || c.unicode() == 0 || c.isSpace())
            return std::nullopt;
    }
    const QByteArray ascii = address.toLatin1();
    if (ascii.contains(':')) {
        // A scope (an interface's name or number) is not the address's part to check.
        const qsizetype percent = ascii.indexOf('%');
        const QByteArray bare = percent < 0 ? ascii : ascii.left(percent);
        if (percent >= 0 && ascii.indexOf('%', percent + 1) >= 0)
            return std::nullopt;
        in6_addr parsed{};
        if (inet_pton(AF_INET6, bare.constData(), &parsed) != 1)
            return std::nullopt;
    } else {
        in_addr parsed{};
        if (inet_aton(ascii.constData(), &parsed) == 0)
            return std::nullopt;
    }
    return ListenAddress(address);
}
