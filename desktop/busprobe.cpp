#include "desktop/busprobe.h"

#include <dbus/dbus.h>

namespace sessionbus {

namespace {

// Asks whether `name` has an owner on `connection`; false when the bus hung
// up instead of answering.
bool asked(DBusConnection* connection, const char* name)
{
    DBusMessage* call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                     DBUS_INTERFACE_DBUS, "NameHasOwner");
    if (!call)
        return false;
    bool answered = false;
    if (dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
        DBusError error;
        dbus_error_init(&error);
        // The library's default timeout, as the toolkit's calls have.
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(
            connection, call, DBUS_TIMEOUT_USE_DEFAULT, &error);
        // An error other than a lost connection is an answer too.
        answered = reply != nullptr || !dbus_error_has_name(&error, DBUS_ERROR_DISCONNECTED);
        if (reply)
            dbus_message_unref(reply);
        dbus_error_free(&error);
    }
    dbus_message_unref(call);
    return answered;
}

} // namespace

bool rehearse(const QByteArray& address)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address.constData(), &error);
    bool works = connection != nullptr;
    if (works) {
        // Authentication and Hello: the library's own exchange.
        works = dbus_bus_register(connection, &error);
        for (const char* name : kServicesAskedAtStart)
            works = works && asked(connection, name);
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
    dbus_error_free(&error);
    return works;
}

} // namespace sessionbus
