// Stands in for a credential service that hangs: it owns the Secret Service's name on the session
// bus and never answers a call. Writes "ready" on its standard output once it owns the name.

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

namespace {

GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

void on_acquired(GDBusConnection*, const gchar*, gpointer) {
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
}

void on_lost(GDBusConnection*, const gchar*, gpointer) {
  std::fputs("the Secret Service name is taken\n", stderr);
  std::exit(3);
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 2;
  }
  g_dbus_connection_add_filter(bus, &drop_calls, nullptr, nullptr);
  g_bus_own_name_on_connection(bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                               &on_acquired, &on_lost, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
