#include "app/localaddresses.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <atomic>

namespace {

// What the module exports (app/localaddresses_module.cpp).
using ListFunction = void (*)(QStringList *);

} // namespace

namespace LocalAddresses {

QString defaultModulePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tenvara-localaddresses"));
}

QStringList list(const QString &modulePath)
{
    // Once loaded, a library stays loaded to the end of the program: a
    // second ask resolves the same function again at no cost.
    QLibrary module(modulePath);
    const auto listAddresses = reinterpret_cast<ListFunction>(module.resolve("tenvara_local_addresses"));
    if (!listAddresses) {
        static std::atomic_bool told{false};
        if (!told.exchange(true))
            qWarning("The machine's addresses are not listed: %s", qPrintable(module.errorString()));
        return {};
    }
    QStringList addresses;
    listAddresses(&addresses);
    return addresses;
}

} // namespace LocalAddresses
