// The reference of bench_startup: a bare Qt Widgets window in an executable
// of its own, none of the program's code linked in. It tells on its output
// when it has first painted, then ends; with --stay it keeps running (the
// idle reference of bench_startup's idleCpu) with a 1 s timer, as the
// program's poll timer wakes it once a second, whose tick repaints a label
// of the window's status bar, as an answer repaints the program's.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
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
    const bool stay = app.arguments().contains(QLatin1String("--stay"));
    FirstPaint firstPaint(stay);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Конфигуратор Тенвара-ЗВ"));
    window.resize(900, 549);
    window.installEventFilter(&firstPaint);
    QTimer tick;
    int ticks = 0;
    if (stay) {
        auto *label = new QLabel(&window);
        window.statusBar()->addWidget(label);
        QObject::connect(&tick, &QTimer::timeout, label, [label, &ticks] { label->setNum(++ticks); });
        tick.start(1000);
    }
    window.show();
    return app.exec();
}
