// The module that lists the machine's addresses for the LAN choice: the one
// part of the program that needs the network library (app/localaddresses.h).
#include <QHostAddress>
#include <QNetworkInterface>
#include <QStringList>

extern "C" Q_DECL_EXPORT void tenvara_local_addresses(QStringList *addresses)
{
    const auto all = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : all) {
        // The dotted ones: IPv4.
        const QString text = address.toString();
        if (text.contains(QLatin1Char('.')))
            addresses->append(text);
    }
}
