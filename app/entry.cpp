#include "app/entry.h"

#include "app/mainwindow.h"
#include "app/startupwork.h"
#include "app/terminationsignals.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace {

// A box or dialog on top of the window would hold its close back, and its
// own loop would go on after the window closed: each is closed first, the
// topmost at a time, as a user would with its close button; then the
// window, which asks what its close button asks. Steps are counted: a box
// that refuses to close does not hold the program for ever.
void closeForTermination(const QPointer<QWidget> &window, int stepsLeft)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != window && stepsLeft > 0) {
        modal->close();
        // Queued: it runs in the loop that is left when the box is gone.
        QMetaObject::invokeMethod(
            qApp, [window, stepsLeft] { closeForTermination(window, stepsLeft - 1); }, Qt::QueuedConnection);
        return;
    }
    if (window)
        window->close();
}

} // namespace

bool installQtTranslation(QCoreApplication &app, QTranslator &translator)
{
    if (!translator.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return app.installTranslator(&translator);
}

int runConfigurator(QApplication &app)
{
    keepDrawingOnOneThread();
    const FirstUseLoads firstUseLoads;
    // Installed first: the program's own translation, installed after it,
    // is asked first.
    QTranslator qtTranslator;
    const bool qtTranslated = installQtTranslation(app, qtTranslator);
    QTranslator translator;
    // A missing translation is no reason not to start.
    if (translator.load(QStringLiteral("translate//main_ru.qm"), QStringLiteral(".")))
        app.installTranslator(&translator);

    // Ctrl+C in the terminal, a shutdown or a closed terminal close the
    // window as its close button does: the journal and the text log are
    // closed as at any other end. Also while the window is being built,
    // which closes the connection dialog and so ends the start.
    TerminationSignals termination;
    QPointer<QWidget> shown;
    bool terminated = false;
    QObject::connect(&termination, &TerminationSignals::received, &app, [&shown, &terminated] {
        terminated = true;
        closeForTermination(shown, 20);
    });

    int result = 0;
    {
        MainWindow window;
        if (window.isInterfaceChosen() && terminated) {
            // Asked while the window was being built: it closes without
            // being shown.
            window.close();
        } else if (window.isInterfaceChosen()) {
            shown = &window;
            window.show();
            result = app.exec();
        }
    }
    app.removeTranslator(&translator);
    if (qtTranslated)
        app.removeTranslator(&qtTranslator);
    return result;
}
