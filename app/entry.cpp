#include "app/entry.h"

#include "app/mainwindow.h"

#include <QApplication>
#include <QTranslator>

int runConfigurator(QApplication &app)
{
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
    return result;
}
