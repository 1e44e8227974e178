// A gateway to try the configurator without hardware: prints the path of
// its serial port and answers the probe, the poll and the gateway queries
// until it is stopped.
#include "emulatedgateway.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    EmulatedGateway gateway;
    if (!gateway.open()) {
        QTextStream(stderr) << "cannot open a pseudo-terminal\n";
        return 1;
    }
    const QStringList args = app.arguments();
    if (args.size() > 1 && !gateway.createLink(args.at(1))) {
        QTextStream(stderr) << "cannot create " << args.at(1) << "\n";
        return 1;
    }
    QTextStream(stdout) << gateway.portPath() << Qt::endl;
    return app.exec();
}
