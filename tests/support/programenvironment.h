#ifndef PROGRAMENVIRONMENT_H
#define PROGRAMENVIRONMENT_H

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

// A fresh place for one run of the program: its settings and its working
// folder (log/, data files) live in a temporary folder that goes away.
class ProgramEnvironment
{
public:
    ProgramEnvironment()
        : m_oldDir(QDir::currentPath())
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path() + "/settings");
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path() + "/settings");
        QDir(m_dir.path()).mkpath(QStringLiteral("log"));
        QDir::setCurrent(m_dir.path());
    }
    ~ProgramEnvironment() { QDir::setCurrent(m_oldDir); }

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    static QSettings *settings() { return new QSettings(QStringLiteral("Veskor"), QStringLiteral("Vorn485")); }

private:
    QTemporaryDir m_dir;
    QString m_oldDir;
};

#endif // PROGRAMENVIRONMENT_H
