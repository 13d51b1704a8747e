// The address options are read without Qt Network; the servers then hand the text to Qt
// Network. Each text must be taken or refused as Qt Network takes or refuses it, and one that is
// taken must name the same address to it.
#include "ListenAddress.h"

#include <QHostAddress>

#include <gtest/gtest.h>

namespace {

struct AddressCase
{
    const char *text;
    bool taken;
};

TEST(ListenAddress, takesAndRefusesWhatQtNetworkDoesAndNamesTheSameAddress)
{
    const AddressCase cases[] = {
        // IPv4 in the C library's classic forms, as Qt Network reads them
        {"127.0.0.1", true}, {"0.0.0.0", true}, {"255.255.255.255", true}, {"10", true},
        {"010.0.0.1", true}, {"0x7f.1", true}, {"1.2.3", true}, {"0", true}, {"4294967295", true},
        {"0xffffffff", true}, {"1.2.3.04", true}, {" 1.2.3.4 ", true},
        {"256.0.0.1", false}, {"4294967296", false}, {"1.2.3.4.", false}, {".1.2.3.4", false},
        {"1..2.3", false}, {"08.1.1.1", false}, {"0x", false}, {"1e2", false}, {"1.2.3.-4", false},
        // the C library's reader would stop at the space or tab and take the rest as done
        {"1.2.3.4 x", false}, {"1.2.3.4\tx", false}, {"127.0.0.1\x01", false},
        {"1.2.3.4%eth0", false}, {"localhost", false}, {"", false}, {" ", false},
        {"\xd9\xa1\xd9\xa2\xd9\xa7.0.0.1", false}, // Arabic-Indic digits
        // IPv6, with and without a scope
        {"::", true}, {"::1", true}, {"\t::1\n", true}, {"1:2:3:4:5:6:7:8", true}, {"::ffff:1.2.3.4", true},
        {"fe80::1%eth0", true}, {"fe80::1%2", true}, {"fe80::1%", true},
        {"1:2:3:4:5:6:7:8:9", false}, {"1::2::3", false}, {"gggg::1", false}, {"::ffff:01.2.3.4", false},
        {"::ffff:1.2.3", false}, {"[::1]", false}, {"::1%lo%x", false},
    };
    for (const AddressCase &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        QHostAddress qt;
        const bool qtTakes = qt.setAddress(text);
        ASSERT_EQ(qtTakes, c.taken) << "the table is wrong about Qt Network";
        const std::optional<ListenAddress> address = ListenAddress::fromText(text);
        ASSERT_EQ(address.has_value(), c.taken);
        if (address) {
            EXPECT_EQ(QHostAddress(address->text()), qt) << address->text().toStdString();
        }
    }
}

TEST(ListenAddress, refusesASignThatQtNetworkWouldLetThrough)
{
    EXPECT_TRUE(QHostAddress().setAddress(QStringLiteral("+1.2.3.4")));
    EXPECT_FALSE(ListenAddress::fromText(QStringLiteral("+1.2.3.4")));
    EXPECT_FALSE(ListenAddress::fromText(QStringLiteral("1.+2.3.4")));
}

TEST(ListenAddress, theDefaultIsThisMachineOnly)
{
    EXPECT_EQ(QHostAddress(ListenAddress::localHost().text()), QHostAddress(QHostAddress::LocalHost));
}

} // namespace
