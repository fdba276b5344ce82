#pragma once

// The test process's own children, for the checks that the processes the
// code under test starts are not left behind.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

namespace testenv {

// This process's children, ended ones not yet reaped included.
inline int childProcesses()
{
    const QByteArray self = QByteArray::number(::getpid());
    int children = 0;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + name + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...", where the name may hold anything.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        children += fields.size() > 1 && fields.at(1) == self;
    }
    return children;
}

} // namespace testenv
