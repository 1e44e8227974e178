#include "app/aboutdilog.h"
#include "ui_aboutdilog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTabWidget>
#include <QUrl>

AboutDilog::AboutDilog(QTabWidget *tabWidget, QWidget *consolePage, QWidget *parent)
    : QDialog(parent)
    , historyPath(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lastChanges.html")))
    , ui(new Ui::AboutDilog)
    , tabs(tabWidget)
    , console(consolePage)
{
    ui->setupUi(this);
    ui->_textLabel->setText(tr("Программа <b>Конфигуратор Тенвара-ЗВ</b><br>"
                               "<b>© Вескор, 2015. Все права защищены.</b><br>"
                               "Версия 1.1.91 (25.03.2016)<br>"
                               "<font color=\"blue\">www.veskor.ru</font>"));
    connect(ui->btn_lastChanges, &QPushButton::clicked, this, &AboutDilog::lastChangesSlot);
    // A dialog's buttons click themselves on Enter while they have the
    // focus, before the box's key handler sees the key: without that the
    // key reaches keyPressEvent() like any other and does nothing.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

AboutDilog::~AboutDilog()
{
    delete ui;
}

void AboutDilog::keyPressEvent(QKeyEvent *event)
{
    // Nothing else of the dialog's own key handling: Escape and Enter do
    // not close this box.
    if (!tabs)
        return;
    typed += event->text();
    if (!typed.contains(QLatin1String(AccessCode)))
        return;
    typed.clear();
    if (tabs->count() > 3)
        tabs->removeTab(3);
    else if (console)
        tabs->addTab(console, tr("Команды"));
}

void AboutDilog::lastChangesSlot()
{
    // The desktop reports success for a file that is not there (on Linux
    // it hands the name on unchecked): look for it first.
    if (QFileInfo(historyPath).isFile() && QDesktopServices::openUrl(QUrl::fromLocalFile(historyPath)))
        return;
    QMessageBox::critical(this, tr("Error"), tr("Файл справки не найден"), QMessageBox::Yes);
}
