#pragma once

// A connection of the test's own to the session bus the test's main set up
// (VEXLORIN_TEST_MAIN_ON_PRIVATE_BUS), apart from the program's: the
// desktop's side of a conversation, as another process would hold it.

#include <QDBusConnection>
#include <QString>

namespace testenv {

class BusClient {
public:
    explicit BusClient(const QString& name) : m_name(name)
    {
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        if (!address.isEmpty())
            QDBusConnection::connectToBus(address, m_name);
    }
    ~BusClient() { QDBusConnection::disconnectFromBus(m_name); }
    BusClient(const BusClient&) = delete;
    BusClient& operator=(const BusClient&) = delete;

    QDBusConnection connection() const { return QDBusConnection(m_name); }
    bool isConnected() const { return connection().isConnected(); }

private:
    QString m_name;
};

} // namespace testenv
