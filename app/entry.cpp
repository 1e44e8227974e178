#include "app/entry.h"

#include "app/mainwindow.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installQtTranslation(QCoreApplication &app, QTranslator &translator)
{
    if (!translator.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return app.installTranslator(&translator);
}

int runConfigurator(QApplication &app)
{
    // Installed first: the program's own translation, installed after it,
    // is asked first.
    QTranslator qtTranslator;
    const bool qtTranslated = installQtTranslation(app, qtTranslator);
    QTranslator translator;
    // A missing translation is no reason not to start.
    if (translator.load(QStringLiteral("translate//main_ru.qm"), QStringLiteral(".")))
        app.installTranslator(&translator);

    int result = 0;
    {
        MainWindow window;
        if (window.isInterfaceChosen()) {
            window.show();
            result = app.exec();
        }
    }
    app.removeTranslator(&translator);
    if (qtTranslated)
        app.removeTranslator(&qtTranslator);
    return result;
}
