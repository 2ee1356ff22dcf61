#include "core/commands/commands.hpp"

#include "base/log_line.hpp"

#include <limits>

#include "core/commands/input_limits.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

namespace mv {

namespace {

constexpr std::int64_t kU16 = 65535;
constexpr std::int64_t kU32 = std::numeric_limits<std::uint32_t>::max();

ArgSpec text(std::string n, std::size_t max_chars = kTextMax, std::string label = {}) {
  return ArgSpec{std::move(n), ArgKind::text, false, 0, 0, {}, max_chars, std::move(label)};
}
ArgSpec text_or_null(std::string n, std::size_t max_chars = kTextMax, std::string label = {}) {
  return ArgSpec{std::move(n), ArgKind::text, true, 0, 0, {}, max_chars, std::move(label)};
}
ArgSpec boolean(std::string n) { return ArgSpec{std::move(n), ArgKind::boolean, false, 0, 0, {}, 0, {}}; }
// Left out or null reads as false in the handler.
ArgSpec boolean_or_false(std::string n) { return ArgSpec{std::move(n), ArgKind::boolean, true, 0, 0, {}, 0, {}}; }
ArgSpec integer(std::string n, std::int64_t min, std::int64_t max) {
  return ArgSpec{std::move(n), ArgKind::integer, false, min, max, {}, 0, {}};
}
ArgSpec object(std::string n, std::vector<ArgSpec> members) {
  return ArgSpec{std::move(n), ArgKind::object, false, 0, 0, std::move(members), 0, {}};
}

// At most `max_items` elements, each of the element's shape.
ArgSpec list_of(std::string n, ArgSpec element, std::int64_t max_items) {
  return ArgSpec{std::move(n), ArgKind::list, false, 0, max_items, {std::move(element)}};
}

Command cmd(std::string name, Runs runs, bool guarded, std::vector<ArgSpec> args = {}) {
  return Command{std::move(name), runs, guarded, std::move(args), {}, {}};
}

std::vector<Command> command_table() {
  const Runs ui = Runs::ui, worker = Runs::worker;
  return {
      cmd("overview", ui, false),
      cmd("login", worker, false, {text("email", kEmailMax, "Email"), text("password", kPasswordMax, "Clave")}),
      cmd("logout", worker, false),
      cmd("resume_session", worker, false),
      cmd("setup_local", worker, true,
          {object("form", {text("name", kStoreNameMax, "Nombre del local"), text("rubro", kShortWordMax, "Rubro"),
                           text("owner_email", kEmailMax, "Tu email"), text("owner_name", kOwnerNameMax, "Tu nombre"),
                           text_or_null("password", kPasswordMax, "Clave para el panel"),
                           text_or_null("access_code", kAccessCodeMax, "Código de acceso"),
                           boolean_or_false("remote_video"), boolean_or_false("terminos")})}),
      cmd("open_dashboard", worker, false),
      cmd("set_remote", ui, true,
          {object("form",
                  {boolean("enabled"), boolean("video"), text_or_null("code", kAccessCodeMax, "Código de acceso")})}),
      cmd("scan_network", worker, true),
      cmd("probe_camera", worker, true,
          {text("ip", kAddressMax, "Dirección IP"), integer("port", 0, kU16),
           text_or_null("hint", kShortWordMax, "Marca"), integer("channel", 0, kU32),
           text("user", kCameraUserMax, "Usuario"), text("pass", kPasswordMax, "Clave"),
           text_or_null("path", kStreamPathMax, "Ruta")}),
      cmd("preview", worker, true,
          {text("ip", kAddressMax, "Dirección IP"), integer("port", 0, kU16), text("path", kStreamPathMax, "Ruta"),
           text("user", kCameraUserMax, "Usuario"), text("pass", kPasswordMax, "Clave"),
           text_or_null("url", kUrlMax, "Dirección de la transmisión")}),
      cmd("save_camera", worker, true,
          {object("cam", {text("name", kCameraNameMax, "Nombre de la cámara"), text("ip", kAddressMax, "Dirección IP"),
                          integer("port", 0, kU16), text("path", kStreamPathMax, "Ruta"),
                          text("user", kCameraUserMax, "Usuario"), text("pass", kPasswordMax, "Clave"),
                          text_or_null("brand", kShortWordMax, "Marca"), text("rubro", kShortWordMax, "Rubro")})}),
      cmd("save_test_camera", worker, true,
          {text("name", kCameraNameMax, "Nombre de la cámara"), text("url", kUrlMax, "Dirección de la transmisión"),
           text("rubro", kShortWordMax, "Rubro")}),
      cmd("delete_camera", worker, true, {text("id", kShortWordMax, "Cámara")}),
      cmd("set_camera_enabled", ui, true, {text("id", kShortWordMax, "Cámara"), boolean("enabled")}),
      cmd("test_cameras", ui, false),
      cmd("go_config", ui, false),
      cmd("open_link", ui, false, {text("url", kUrlMax, "Dirección")}),
      cmd("get_autostart", ui, false),
      cmd("set_autostart", ui, true, {boolean("enabled")}),
      cmd("check_update", worker, false),
      cmd("install_update", worker, false),
      // Beyond the first twenty-one: help for the owner and the installer.
      cmd("diagnosis", worker, true),
      cmd("dismiss_notice", ui, true, {integer("id", 0, std::numeric_limits<std::int64_t>::max())}),
      cmd("probe_channels", worker, true,
          {text("ip", kAddressMax, "Dirección IP"), integer("port", 0, kU16), text("user", kCameraUserMax, "Usuario"),
           text("pass", kPasswordMax, "Clave"), text("path", kStreamPathMax, "Ruta"), integer("channel", 0, 64),
           text_or_null("brand", kShortWordMax, "Marca")}),
      // Each channel is named "<name> <n>": the name leaves room for the number.
      cmd("save_channels", worker, true,
          {object("base", {text("name", kCameraNameMax - 3, "Nombre de la cámara"),
                           text("ip", kAddressMax, "Dirección IP"), integer("port", 0, kU16),
                           text("user", kCameraUserMax, "Usuario"), text("pass", kPasswordMax, "Clave"),
                           text_or_null("brand", kShortWordMax, "Marca"), text("rubro", kShortWordMax, "Rubro")}),
           list_of("channels", object("channel", {integer("channel", 1, 64), text("path", kStreamPathMax, "Ruta")}),
                   64)}),
  };
}

const char* kind_name(ArgKind k) {
  switch (k) {
    case ArgKind::text: return "un texto";
    case ArgKind::integer: return "un número entero";
    case ArgKind::boolean: return "verdadero o falso";
    case ArgKind::object: return "un objeto";
    case ArgKind::list: return "una lista";
  }
  return "";
}

Status check_value(const std::string& command, const std::string& path, const ArgSpec& spec, const json* v) {
  if (v == nullptr || v->is_null()) {
    if (spec.nullable) return {};
    return fail("Falta el dato «" + path + "» del comando " + command + ".");
  }
  auto wrong = [&] {
    return fail("El dato «" + path + "» del comando " + command + " no es válido: tiene que ser " +
                kind_name(spec.kind) + ".");
  };
  switch (spec.kind) {
    case ArgKind::text: {
      if (!v->is_string()) return wrong();
      const std::size_t max = spec.max_chars == 0 ? kTextMax : spec.max_chars;
      if (text_length(v->get_ref<const std::string&>()) > max)
        return fail("«" + (spec.label.empty() ? path : spec.label) + "» es demasiado largo: puede tener hasta " +
                    std::to_string(max) + " caracteres.");
      return {};
    }
    case ArgKind::boolean:
      if (!v->is_boolean()) return wrong();
      return {};
    case ArgKind::integer: {
      if (v->is_number_unsigned()) {
        if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(spec.max)) return wrong();
      } else if (v->is_number_integer()) {
        auto n = v->get<std::int64_t>();
        if (n < spec.min || n > spec.max) return wrong();
      } else {
        return wrong();
      }
      return {};
    }
    case ArgKind::object:
      if (!v->is_object()) return wrong();
      for (const ArgSpec& m : spec.members) {
        auto it = v->find(m.name);
        if (auto r = check_value(command, path + "." + m.name, m, it == v->end() ? nullptr : &*it); !r) return r;
      }
      return {};
    case ArgKind::list:
      if (!v->is_array() || v->size() > static_cast<std::size_t>(spec.max)) return wrong();
      for (std::size_t i = 0; i < v->size(); ++i)
        if (auto r = check_value(command, path + "[" + std::to_string(i) + "]", spec.members.at(0), &(*v)[i]); !r)
          return r;
      return {};
  }
  return {};
}

// attach_all_commands gives every command its handler (a test checks it with
// commands_without_handler), so the app never answers this; a router built
// without them (tests) gets an answer instead of a call to an empty function.
Result<Answer> no_handler(const std::string& name) {
  log_line(kLogApp, "el comando " + name + " no tiene quien lo atienda");
  return fail("Esta versión de MV Cuentra todavía no incluye «" + name + "».");
}

}  // namespace

CommandRouter make_router(boost::asio::any_io_executor workers) {
  CommandRouter r;
  r.workers = std::move(workers);
  for (Command& c : command_table()) r.commands.emplace(c.name, std::move(c));
  return r;
}

std::vector<std::string> commands_without_handler(const CommandRouter& router) {
  std::vector<std::string> missing;
  for (const auto& [name, c] : router.commands)
    if (c.runs == Runs::ui ? !c.sync : !c.async) missing.push_back(name);
  return missing;
}

void attach(CommandRouter& router, const std::string& name, SyncHandler handler) {
  Command& c = router.commands.at(name);
  c.sync = std::move(handler);
}

void attach(CommandRouter& router, const std::string& name, AsyncHandler handler) {
  Command& c = router.commands.at(name);
  c.async = std::move(handler);
}

Status check_args(const Command& command, const json& args) {
  if (!args.is_null() && !args.is_object()) return fail("Los datos del comando " + command.name + " no son válidos.");
  for (const ArgSpec& spec : command.args) {
    const json* v = nullptr;
    if (args.is_object()) {
      auto it = args.find(spec.name);
      if (it != args.end()) v = &*it;
    }
    if (auto r = check_value(command.name, spec.name, spec, v); !r) return r;
  }
  return {};
}

void invoke(CommandRouter& router, CommandEnv& env, const std::string& name, json args, Reply reply) {
  auto it = router.commands.find(name);
  if (it == router.commands.end()) return reply(fail("Comando desconocido: " + name));
  const Command& c = it->second;
  // The session guard comes first, before anything else is checked: a signed-out
  // page learns that it must sign in, not which argument it got wrong.
  if (c.guarded)
    if (auto guard = require_session(env.state); !guard) return reply(Error{guard.error()});
  if (auto checked = check_args(c, args); !checked) return reply(Error{checked.error()});
  if (args.is_null()) args = json::object();

  if (c.runs == Runs::ui) {
    if (!c.sync) return reply(no_handler(name));
    return reply(c.sync(env, args));
  }

  if (!c.async) return reply(no_handler(name));
  AsyncHandler handler = c.async;
  bool guarded = c.guarded;  // checked again on the worker: the session may end meanwhile
  CommandEnv* e = &env;
  // A strand of its own: the awaitable operators start their branches on the
  // caller's executor, and on the two pool threads without one they would run
  // at once over the same socket, timer and cancellation slot.
  boost::asio::co_spawn(
      boost::asio::make_strand(router.workers),
      [handler, guarded, e, name, args = std::move(args),
       reply = std::move(reply)]() mutable -> boost::asio::awaitable<void> {
        // Handlers report failures as values; an exception here is a bug, and the
        // page still gets an answer instead of a promise that never settles.
        Result<Answer> result = fail("Error interno de MV Cuentra.");
        try {
          if (auto guard = guarded ? require_session(e->state) : Status{}; !guard) result = Error{guard.error()};
          else result = co_await handler(*e, std::move(args));
        } catch (...) {
          log_line(kLogApp, "el comando " + name + " falló: " + exception_text(std::current_exception()));
        }
        reply(std::move(result));
      },
      boost::asio::detached);
}

void answer_page_call(CommandRouter& router, CommandEnv& env, const json& call, PageAnswer answer) {
  auto refuse = [&answer](const std::string& text) { answer(false, json(text).dump()); };
  const auto name = call.find("name");  // end() for anything but an object
  if (name == call.end() || !name->is_string()) return refuse("Falta el nombre del comando.");
  const std::string& command = name->get_ref<const std::string&>();
  json args = json::object();
  if (const auto text = call.find("args"); text != call.end()) {
    // The page's bridge always sends them as JSON text: anything else is refused, not guessed at.
    if (!text->is_string()) return refuse("Los datos del comando " + command + " no son válidos.");
    // Refused before it is parsed: no real call comes near this, and a huge
    // one would cost memory and time for nothing.
    if (text->get_ref<const std::string&>().size() > kCallArgsMax)
      return refuse("Los datos del comando " + command + " son demasiado grandes.");
    args = json::parse(text->get_ref<const std::string&>(), nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) return refuse("Los datos del comando no son JSON válido.");
  }
  invoke(router, env, command, std::move(args), [answer = std::move(answer)](Result<Answer> r) {
    const Answer& body = r.ok() ? r.value() : Answer(r.error());
    answer(r.ok(), body.dump(-1, ' ', false, Answer::error_handler_t::replace));
  });
}

}  // namespace mv
