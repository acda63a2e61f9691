#pragma once

// An installation of the suite in a temporary folder: the program folder with
// its start file, the machine and user hives (through TARVELO_MACHINE_REG and
// XDG_CONFIG_HOME; the system's configuration folder is etc/tarvelo/ there),
// configuration folders and their configuration files. The
// process-wide configuration values start empty and are emptied again at the
// end, and the dialogs of the start-up are left uninstalled. The start guard's
// lock files go to the temporary folder too (XDG_RUNTIME_DIR), so test
// programs running side by side never hold each other's guard.

#include "connection/SuiteConfiguration.h"
#include "connection/UnitAppPaths.h"
#include "platform/ConfigFolders.h"
#include "platform/Registry.h"

#include "FileBytes.h"
#include "QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline const QString registryBase = QStringLiteral("SOFTWARE\\Tarvelo\\Tarvelo 2.0\\");

class StartupEnvironment
{
public:
    StartupEnvironment()
    {
        EXPECT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("program"));
        QDir(dir.path()).mkpath(QStringLiteral("home/tarvelo"));
        m_previousMachine = qgetenv("TARVELO_MACHINE_REG");
        m_previousConfig = qgetenv("XDG_CONFIG_HOME");
        m_previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
        qputenv("TARVELO_MACHINE_REG", QFile::encodeName(path("machine.reg")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("home")));
        setProgramFolder(path("program"));
        // never the machine's own /etc
        setSystemConfigFolders({path("etc/tarvelo/")});
        resetValues();
    }
    ~StartupEnvironment()
    {
        resetValues();
        setProgramFolder(QString());
        setSystemConfigFolders({});
        restore("TARVELO_MACHINE_REG", m_previousMachine);
        restore("XDG_CONFIG_HOME", m_previousConfig);
        restore("XDG_RUNTIME_DIR", m_previousRuntime);
    }

    QString path(const QString &relative) const { return dir.path() + u'/' + relative; }
    QString programFolder() const { return path("program/"); }

    void writeApplicationIni(const QString &iniFile = QStringLiteral("Tarvelo.ini"))
    {
        writeText(path("program/Application.ini"),
                  QStringLiteral("[Settings]\r\nREGISTRYBASE=%1\r\nINIFILE=%2\r\nAPPLICATIONNAME=Tolvane\r\n")
                      .arg(QString(registryBase).chopped(1), iniFile));
    }
    // Registers a configuration whose file lies in folder config-<name>/ (or
    // in `folder` when given; an empty folder registers an empty IniPath).
    QString registerConfiguration(const QString &name, const QString *folder = nullptr)
    {
        const QString iniPath = folder ? *folder : path(QStringLiteral("config-") + name + u'/');
        if (!iniPath.isEmpty())
            QDir().mkpath(iniPath);
        RegistryHive::machine().writeString(registryBase + QStringLiteral("Config\\") + name,
                                            QStringLiteral("IniPath"), iniPath);
        return iniPath;
    }
    void setProgData(const QString &name, const QString &value)
    {
        RegistryHive::machine().writeString(registryBase + QStringLiteral("ProgData"), name, value);
    }

    static void writeText(const QString &file, const QString &text)
    {
        ASSERT_TRUE(writeFileBytes(file, text.toLatin1())) << file.toStdString();
    }

    static void resetValues()
    {
        RegistryBase.clear();
        IniFileName.clear();
        ApplicationName.clear();
        ConfigName.clear();
        SuiteConfig = TSuiteConfiguration();
        CurrentLogin = TLoginValues();
        UserRegistryKey = QStringLiteral("SOFTWARE\\Tarvelo\\Version\\2.0\\");
        ResetLandCache();
        setConfigChoicePrompt({});
        setLandPrompt({});
    }

    QTemporaryDir dir;

private:
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QByteArray m_previousMachine;
    QByteArray m_previousConfig;
    QByteArray m_previousRuntime;
};
