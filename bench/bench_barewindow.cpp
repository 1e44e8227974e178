// The reference of bench_startup: a bare Qt Widgets window in an executable
// of its own, none of the program's code linked in. It tells on its output
// when it has first painted, then ends; with --stay it keeps running (the
// idle reference of bench_startup's idleCpu).
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

namespace {

class FirstPaint : public QObject
{
public:
    explicit FirstPaint(bool stay)
        : stay(stay)
    {
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !told) {
            told = true;
            std::fputs("painted\n", stdout);
            std::fflush(stdout);
            if (!stay)
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool stay;
    bool told = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FirstPaint firstPaint(app.arguments().contains(QLatin1String("--stay")));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Конфигуратор Тенвара-ЗВ"));
    window.resize(900, 549);
    window.installEventFilter(&firstPaint);
    window.show();
    return app.exec();
}
