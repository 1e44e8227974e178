#ifndef LOCALADDRESSES_H
#define LOCALADDRESSES_H

#include <QString>
#include <QStringList>

// The machine's own IPv4 addresses, as the LAN choice lists them.
//
// Only the LAN choice of the connection dialog asks for them, and the
// network library they come from costs every start several milliseconds
// to load: it stays out of the program and is loaded, in a module of its
// own, the first time the addresses are asked for. The module is looked
// for beside the program. A module that is missing or does not load gives
// no addresses (the user types one); the reason is told once on the
// program's output.
namespace LocalAddresses {

// The module's file beside the program, without its platform's suffix.
QString defaultModulePath();
QStringList list(const QString &modulePath = defaultModulePath());

} // namespace LocalAddresses

#endif // LOCALADDRESSES_H
