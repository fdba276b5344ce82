#pragma once

// Private stand-ins for the folders a desktop program keeps a person's files
// in, so that nothing a test or benchmark runs ever reads or writes the
// user's own. Qt Core only, so that the benchmarks can use it too.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace testenv {

// A temporary folder holding home/ (the program's drive c:), config/ (its
// settings), cache/ and run/ (a runtime folder, private as XDG asks),
// removed with the object.
class Sandbox {
public:
    Sandbox()
    {
        if (!m_dir.isValid())
            return;
        for (const char* sub : {"home", "config", "cache", "run"})
            QDir(m_dir.path()).mkpath(QLatin1String(sub));
        ::chmod(QFile::encodeName(runtime()).constData(), 0700);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // False when no temporary folder could be made.
    bool isValid() const { return m_dir.isValid(); }

    QString path() const { return m_dir.path(); }
    QString home() const { return path() + QStringLiteral("/home"); }
    QString config() const { return path() + QStringLiteral("/config"); }
    QString cache() const { return path() + QStringLiteral("/cache"); }
    QString runtime() const { return path() + QStringLiteral("/run"); }

    // Points this process's HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME here.
    // Call before the application object, which reads them once.
    void enter() const
    {
        qputenv("HOME", QFile::encodeName(home()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache()));
    }

    // `base` with HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME pointing here,
    // for a process the test starts. XDG_RUNTIME_DIR is left as it is: a
    // display or sound server may be found through it.
    QProcessEnvironment
    environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const
    {
        base.insert(QStringLiteral("HOME"), home());
        base.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        base.insert(QStringLiteral("XDG_CACHE_HOME"), cache());
        return base;
    }

private:
    QTemporaryDir m_dir;
};

// The environment the program is started in by a test, as a desktop starts
// it, with `sandbox` as its home, settings and cache folders: no session or
// accessibility bus (as in a bare X session; a test adds its own), the
// platform left for the program to choose, and, in a sanitized build, no
// leak report at exit (leaks are the in-process tests' business; here a
// report would only muddle the exit status and stderr).
inline QProcessEnvironment programEnvironment(const Sandbox& sandbox)
{
    QProcessEnvironment env = sandbox.environment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    return env;
}

} // namespace testenv
