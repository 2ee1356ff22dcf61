// Credential store on the Secret Service (gnome-keyring, KWallet) through libsecret.
// Entries carry the attributes service and username, so an entry of another
// service name is never matched.
//
// Nothing here ever asks the desktop to unlock or create a keyring: that prompt
// waits for the user, and these calls are made on the UI thread (the overview
// every 3 s, remote access settings) and during start-up. A locked entry reads
// as missing; a write into a locked or missing keyring fails at once with a
// message that says so. Every call also runs under a time limit on a private
// GLib main context, so a Secret Service that does not answer costs at most
// that limit.
//
// libsecret keeps one Secret Service connection for the whole process. When
// the keyring daemon restarts (or the bus drops us), that connection points at
// a name and a transfer session that no longer exist, and every call on it
// fails until the process ends: an operation that fails that way drops it
// (secret_service_disconnect) and runs once more on a fresh one.
#define SECRET_API_SUBJECT_TO_CHANGE  // the object-path calls (search and fetch without unlocking)
#include <libsecret/secret.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/platform.hpp"
#include "base/log_line.hpp"

namespace mv::platform {

namespace {

constexpr guint kReadLimitMs = 500;
constexpr guint kWriteLimitMs = 2000;
constexpr const char* kNoAnswer = "el almacén de claves no respondió a tiempo";
constexpr const char* kGone =
    "el servicio de claves de la sesión no está disponible; volvé a intentar en unos segundos";

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {"com.mvdevs.morvask.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

gboolean cancel_now(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

void keep_result(GObject*, GAsyncResult* result, gpointer slot) {
  *static_cast<GAsyncResult**>(slot) = G_ASYNC_RESULT(g_object_ref(result));
}

// One credential operation: a main context of its own, pushed on this thread
// for the operation's life, and a timer on it that cancels every step still
// running when the limit passes. Steps are started with `cancellable` and
// `keep_result`, then `wait` runs only this context until the step answers
// (cancelled steps answer too, with an error).
struct Bounded {
  GMainContext* context;
  GCancellable* cancellable;
  GSource* timer;

  explicit Bounded(guint limit_ms)
      : context(g_main_context_new()), cancellable(g_cancellable_new()), timer(g_timeout_source_new(limit_ms)) {
    g_main_context_push_thread_default(context);
    g_source_set_callback(timer, cancel_now, cancellable, nullptr);
    g_source_attach(timer, context);
  }
  ~Bounded() {
    g_source_destroy(timer);
    g_source_unref(timer);
    // Answers already queued for this context are dispatched before it goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_object_unref(cancellable);
  }
  Bounded(const Bounded&) = delete;
  Bounded& operator=(const Bounded&) = delete;

  // The step's result, owned by the caller (g_object_unref).
  GAsyncResult* wait(GAsyncResult*& slot) {
    while (slot == nullptr) g_main_context_iteration(context, TRUE);
    return slot;
  }
  bool timed_out() const { return g_cancellable_is_cancelled(cancellable); }

  // Set by `failure` when an error says the connection to the service is gone.
  bool connection_lost = false;
  // The Spanish line for a failed step (`otherwise` when the error is not one we
  // can name; its own words go to standard error, our log). Frees the error.
  std::string failure(GError* error, const char* otherwise);
};

// The errors of a call made on a connection whose other end went away: the
// daemon's name has no owner any more, the bus closed, or the daemon is a new
// one that does not know our transfer session (a remote error, stripped of its
// name by libsecret).
bool says_connection_gone(const GError* error) {
  if (error == nullptr) return false;
  if (error->domain == G_DBUS_ERROR)
    return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
           error->code == G_DBUS_ERROR_NO_REPLY || error->code == G_DBUS_ERROR_DISCONNECTED ||
           error->code == G_DBUS_ERROR_NO_SERVER;
  if (error->domain == G_IO_ERROR)
    return error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_CONNECTION_CLOSED ||
           error->code == G_IO_ERROR_NOT_CONNECTED || error->code == G_IO_ERROR_DBUS_ERROR;
  return false;
}

std::string Bounded::failure(GError* error, const char* otherwise) {
  std::string message;
  if (timed_out()) {
    message = kNoAnswer;
  } else if (says_connection_gone(error)) {
    connection_lost = true;
    message = kGone;
  } else {
    message = otherwise;
    if (error != nullptr && error->message != nullptr)
      log_line(kLogApp, std::string("almacén de claves: ") + error->message);
  }
  if (error != nullptr) g_error_free(error);
  return message;
}

struct ResultRef {
  GAsyncResult* result = nullptr;
  ~ResultRef() {
    if (result != nullptr) g_object_unref(result);
  }
};

// The process-wide Secret Service connection (libsecret keeps one), with an
// open transfer session so secrets never cross the bus in clear.
Result<SecretService*> service(Bounded& op) {
  ResultRef r;
  secret_service_get(SECRET_SERVICE_OPEN_SESSION, op.cancellable, keep_result, &r.result);
  GError* error = nullptr;
  SecretService* s = secret_service_get_finish(op.wait(r.result), &error);
  if (s == nullptr) return fail(op.failure(error, "no hay un servicio de claves en esta sesión"));
  return s;
}

// Where each entry was last found, kept on libsecret's shared service object
// (so it lives and goes with that connection). A read then costs one round
// trip (GetSecrets on the known item) instead of two (SearchItems first): the
// overview reads the tunnel token every 3 s on the UI thread. The value itself
// is fetched every time; a path that no longer gives a secret (deleted,
// locked, replaced) is forgotten and the entry searched again.
struct KnownPaths {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, std::string> paths;
};

// Valid while the caller holds `s`.
KnownPaths& known_paths(SecretService* s) {
  static constexpr const char* kKey = "mv-known-paths";
  if (auto* known = static_cast<KnownPaths*>(g_object_get_data(G_OBJECT(s), kKey))) return *known;
  // Two first calls on two threads: the compare-and-set keeps exactly one.
  auto* fresh = new KnownPaths;
  if (g_object_replace_data(
          G_OBJECT(s), kKey, nullptr, fresh, [](gpointer p) { delete static_cast<KnownPaths*>(p); }, nullptr))
    return *fresh;
  delete fresh;
  return *static_cast<KnownPaths*>(g_object_get_data(G_OBJECT(s), kKey));
}

std::optional<std::string> known_path(SecretService* s, const std::string& service_name, const std::string& user) {
  KnownPaths& known = known_paths(s);
  std::lock_guard lock(known.mutex);
  auto it = known.paths.find({service_name, user});
  if (it == known.paths.end()) return std::nullopt;
  return it->second;
}

void remember_path(SecretService* s, const std::string& service_name, const std::string& user,
                   std::optional<std::string> path) {
  KnownPaths& known = known_paths(s);
  std::lock_guard lock(known.mutex);
  if (path) known.paths[{service_name, user}] = std::move(*path);
  else known.paths.erase({service_name, user});
}

GHashTable* attributes_for(const std::string& service_name, const std::string& user) {
  return secret_attributes_build(credential_schema(), "service", service_name.c_str(), "username", user.c_str(),
                                 nullptr);
}

// Paths of the matching entries whose keyring is unlocked. Locked ones are left
// out (fetching them would need the unlock prompt); when only locked ones
// match, the entry exists but cannot be read, which is an error, not "missing".
Result<std::vector<std::string>> unlocked_paths(Bounded& op, SecretService* s, const std::string& service_name,
                                                const std::string& user) {
  GHashTable* attributes = attributes_for(service_name, user);
  ResultRef r;
  secret_service_search_for_dbus_paths(s, credential_schema(), attributes, op.cancellable, keep_result, &r.result);
  g_hash_table_unref(attributes);
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  GError* error = nullptr;
  if (!secret_service_search_for_dbus_paths_finish(s, op.wait(r.result), &unlocked, &locked, &error))
    return fail(op.failure(error, "no se pudo buscar en el almacén de claves"));
  if (error != nullptr) g_error_free(error);
  std::vector<std::string> paths;
  for (gchar** p = unlocked; p != nullptr && *p != nullptr; ++p) paths.emplace_back(*p);
  const bool only_locked = paths.empty() && locked != nullptr && *locked != nullptr;
  g_strfreev(unlocked);
  g_strfreev(locked);
  if (only_locked) return fail(kCredentialLocked);
  return paths;
}

// What the item at `path` gave: no secret at all (gone, locked), or a secret
// whose text is absent when it is not text; an error when the service failed
// or ran out of time.
struct Fetched {
  bool given = false;  // the item answered with a secret
  std::optional<std::string> text;
};

Result<Fetched> fetch(Bounded& op, SecretService* s, const std::string& path) {
  ResultRef r;
  secret_service_get_secret_for_dbus_path(s, path.c_str(), op.cancellable, keep_result, &r.result);
  GError* error = nullptr;
  SecretValue* value = secret_service_get_secret_for_dbus_path_finish(s, op.wait(r.result), &error);
  if (op.timed_out()) {
    if (error != nullptr) g_error_free(error);
    if (value != nullptr) secret_value_unref(value);
    return fail(kNoAnswer);
  }
  if (value == nullptr) {
    if (error == nullptr) return Fetched{};
    return fail(op.failure(error, "no se pudo leer la clave"));
  }
  if (error != nullptr) g_error_free(error);
  Fetched out{true, std::nullopt};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // Text only: valid UTF-8 without NUL, as another program may have stored anything.
  if (bytes != nullptr && g_utf8_validate(bytes, static_cast<gssize>(length), nullptr) &&
      std::memchr(bytes, '\0', length) == nullptr)
    out.text = std::string(bytes, length);
  secret_value_unref(value);
  return out;
}

Result<std::optional<std::string>> read_with(Bounded& op, SecretService* s, const std::string& service_name,
                                             const std::string& user) {
  if (auto path = known_path(s, service_name, user)) {
    auto fetched = fetch(op, s, *path);
    if (fetched && fetched->given) return fetched->text;
    if (!fetched && op.timed_out()) return fail(fetched.error());
    // A path no longer valid may also answer with a D-Bus error: search again
    // then, and let the search tell whether the connection itself is gone.
    op.connection_lost = false;
    remember_path(s, service_name, user, std::nullopt);
  }
  auto paths = unlocked_paths(op, s, service_name, user);
  if (!paths) return fail(paths.error());
  if (paths->empty()) return std::optional<std::string>();
  auto fetched = fetch(op, s, paths->front());
  if (!fetched) return fail(fetched.error());
  if (!fetched->given) return fail("no se pudo leer la clave");
  remember_path(s, service_name, user, paths->front());
  return fetched->text;
}

// Runs `step` on the shared connection; when it failed because that connection
// is gone, once more on a fresh one. Both tries share the operation's time limit.
template <class T, class Step>
Result<T> on_live_connection(Bounded& op, Step step) {
  for (int attempt = 0;; ++attempt) {
    op.connection_lost = false;
    auto s = service(op);
    if (!s) return fail(s.error());
    Result<T> out = step(*s);
    g_object_unref(*s);
    if (out || !op.connection_lost || op.timed_out() || attempt > 0) return out;
    secret_service_disconnect();
  }
}

Status write_with(Bounded& op, SecretService* s, const std::string& service_name, const std::string& user,
                  const std::string& secret, const std::string& comment) {
  remember_path(s, service_name, user, std::nullopt);  // the store may put the entry at a new path

  // The default keyring, only when it exists and is open.
  gchar* path = nullptr;
  {
    ResultRef r;
    secret_service_read_alias_dbus_path(s, "default", op.cancellable, keep_result, &r.result);
    GError* error = nullptr;
    path = secret_service_read_alias_dbus_path_finish(s, op.wait(r.result), &error);
    if (error != nullptr) {
      g_free(path);
      return fail(op.failure(error, "no se pudo consultar el llavero"));
    }
  }
  if (path == nullptr || std::strcmp(path, "/") == 0) {
    g_free(path);
    return fail(
        "no hay un llavero de claves predeterminado en esta sesión; crealo desde la aplicación de contraseñas del "
        "escritorio y volvé a intentar");
  }
  SecretCollection* collection = nullptr;
  {
    ResultRef r;
    secret_collection_new_for_dbus_path(s, path, SECRET_COLLECTION_NONE, op.cancellable, keep_result, &r.result);
    GError* error = nullptr;
    collection = secret_collection_new_for_dbus_path_finish(op.wait(r.result), &error);
    if (collection == nullptr) {
      g_free(path);
      return fail(op.failure(error, "no se pudo abrir el llavero"));
    }
    if (error != nullptr) g_error_free(error);
  }
  const bool locked = secret_collection_get_locked(collection);
  g_object_unref(collection);
  if (locked) {
    g_free(path);
    return fail(std::string(kCredentialLocked) + "; desbloquealo y volvé a intentar");
  }

  GHashTable* attributes = attributes_for(service_name, user);
  std::string label = comment + " (" + user + ")";
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  ResultRef r;
  secret_service_store(s, credential_schema(), attributes, path, label.c_str(), value, op.cancellable, keep_result,
                       &r.result);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  g_free(path);
  GError* error = nullptr;
  if (!secret_service_store_finish(s, op.wait(r.result), &error) || error != nullptr)
    return fail(op.failure(error, "el almacén de claves rechazó la escritura"));
  return {};
}

}  // namespace

Result<std::optional<std::string>> credential_read(const std::string& service_name, const std::string& user) {
  Bounded op(kReadLimitMs);
  return on_live_connection<std::optional<std::string>>(op, [&](SecretService* s) {
    return read_with(op, s, service_name, user);
  });
}

Status credential_write(const std::string& service_name, const std::string& user, const std::string& secret,
                        const std::string& comment) {
  Bounded op(kWriteLimitMs);
  // A service that did not answer in time reads "Operation was cancelled" in
  // GLib's words; `failure` gives the user the same Spanish line as for a later step.
  auto written = on_live_connection<std::monostate>(op, [&](SecretService* s) -> Result<std::monostate> {
    auto done = write_with(op, s, service_name, user, secret, comment);
    if (!done) return fail(done.error());
    return std::monostate{};
  });
  if (!written) return fail(written.error());
  return {};
}

void credential_delete(const std::string& service_name, const std::string& user) {
  Bounded op(kWriteLimitMs);
  (void)on_live_connection<std::monostate>(op, [&](SecretService* s) -> Result<std::monostate> {
    remember_path(s, service_name, user, std::nullopt);
    // Only entries in an open keyring: deleting a locked one would ask to unlock.
    auto paths = unlocked_paths(op, s, service_name, user);
    if (!paths) return fail(paths.error());
    std::optional<std::string> problem;
    for (const std::string& path : *paths) {
      ResultRef r;
      secret_service_delete_item_dbus_path(s, path.c_str(), op.cancellable, keep_result, &r.result);
      GError* error = nullptr;
      secret_service_delete_item_dbus_path_finish(s, op.wait(r.result), &error);
      if (error != nullptr) problem = op.failure(error, "no se pudo borrar la clave");
    }
    if (problem) return fail(*problem);
    return std::monostate{};
  });
}

}  // namespace mv::platform
