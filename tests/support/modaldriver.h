#ifndef MODALDRIVER_H
#define MODALDRIVER_H

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Acts on modal dialogs and message boxes as they come up, the way a user
// would: each step is tried on the active modal widget until it reports
// that it has done its work, then the next step waits for the next widget.
class ModalDriver : public QObject
{
public:
    using Step = std::function<bool(QWidget *modal)>;

    explicit ModalDriver(QObject *parent = nullptr)
        : QObject(parent)
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, &ModalDriver::tick);
        m_timer.start();
    }

    void then(Step step) { m_steps.append(std::move(step)); }
    // The next message box is answered with the button; its title and text
    // are kept as "title|text".
    void answerBox(QString *shown, QMessageBox::StandardButton button)
    {
        then([shown, button](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            *shown = box->windowTitle() + QLatin1Char('|') + box->text();
            box->button(button)->click();
            return true;
        });
    }
    bool finished() const { return m_steps.isEmpty(); }
    int stepsLeft() const { return int(m_steps.size()); }

private:
    void tick()
    {
        if (m_steps.isEmpty() || m_busy)
            return;
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || m_done.contains(modal))
            return;
        // A step may itself start a nested loop (a probe, another dialog).
        m_busy = true;
        const Step step = m_steps.first();
        const bool done = step(modal);
        m_busy = false;
        if (done) {
            m_done.append(QPointer<QWidget>(modal));
            if (!m_steps.isEmpty())
                m_steps.removeFirst();
        }
    }

    QTimer m_timer;
    QList<Step> m_steps;
    QList<QPointer<QWidget>> m_done;
    bool m_busy = false;
};

#endif // MODALDRIVER_H
