// Prints the machine's IPv4 addresses, one a line, as the network library
// lists them: what the LAN choice is expected to offer, told by a process
// of its own, so that the test that compares links no network library and
// the program's module must bring its own.
#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkInterface>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            std::printf("%s\n", qPrintable(address.toString()));
    }
    return 0;
}
