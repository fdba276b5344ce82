#pragma once

// The main() of every test executable: the application set up as the
// program sets it up, with a private settings folder and home folder, so a
// test never touches the user's own.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <QOpenGLWidget>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace testenv {

// The media fixtures made by tests/make-fixtures (scripts/test sets this).
inline QString fixture(const QString& name)
{
    const QByteArray dir = qgetenv("VEXLORIN_FIXTURES");
    return QString::fromLocal8Bit(dir) + QLatin1Char('/') + name;
}

// Under LeakSanitizer: the system's OpenGL stack keeps a few blocks from its
// first initialisation in a process until exit, allocated where no stack
// can be walked (so no suppression can name it). Initialise it once here
// with leak tracking off; later use of OpenGL is tracked as usual.
inline void settleOpenGl()
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler untracked;
    QOpenGLWidget warm;
    warm.resize(16, 16);
    warm.show();
    if (QTest::qWaitForWindowExposed(&warm))
        QTest::qWait(50);
#endif
}

} // namespace testenv

#define VEXLORIN_TEST_MAIN(TestClass)                                                              \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        QTemporaryDir sandbox;                                                                     \
        if (!sandbox.isValid())                                                                    \
            return 2;                                                                              \
        QDir(sandbox.path()).mkpath(QStringLiteral("home"));                                       \
        QDir(sandbox.path()).mkpath(QStringLiteral("config"));                                     \
        qputenv("HOME", QFile::encodeName(sandbox.path() + QStringLiteral("/home")));              \
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox.path() + QStringLiteral("/config"))); \
        QApplication app(argc, argv);                                                              \
        std::setlocale(LC_NUMERIC, "C");                                                           \
        testenv::settleOpenGl();                                                                   \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
