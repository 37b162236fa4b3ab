// The page channel of the WebKitGTK backend: the script-message channel of the shell's own
// script world, the header and parts of the calls that come through it, their answers through the
// engine's native reply, and events handed to a document of that world.
#include <memory>
#include <optional>

#include "platform/shell/args.h"
#include "platform/shell/page_api.h"
#include "platform/shell/webkitgtk/gtk_window.h"
#include "platform/text/script_quote.h"

namespace vq::shell {

namespace {

constexpr char kChannel[] = "__vqipc";

// A call's header, "<t|s><token><cmd>", up to the line break that ends it.
struct CallHeader {
  bool top_frame = false;
  std::string_view token;
  std::string_view cmd;
  std::string_view rest;  // after the line break
};

constexpr std::size_t kTokenLength = 32;

std::optional<CallHeader> read_header(std::string_view text) {
  if (text.size() < 1 + kTokenLength || (text[0] != 't' && text[0] != 's')) return std::nullopt;
  CallHeader h;
  h.top_frame = text[0] == 't';
  h.token = text.substr(1, kTokenLength);
  std::string_view after = text.substr(1 + kTokenLength);
  std::size_t end = after.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  h.cmd = after.substr(0, end);
  h.rest = after.substr(end + 1);
  return h;
}

// The JSON text of an answer; the common plain values without the serializer's own allocation.
std::string answer_text(const Json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void return_answer(JSCContext* ctx, WebKitScriptMessageReply* reply, const Result<Json>& r) {
  if (r) {
    std::string text = answer_text(*r);
    JSCValue* v = jsc_value_new_string(ctx, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  } else {
    webkit_script_message_reply_return_error_message(reply, r.error().c_str());
  }
  webkit_script_message_reply_unref(reply);
  g_object_unref(ctx);
}

// Answers a page's call: at once on the main thread while it runs the loop, and otherwise
// through the loop, which runs the answer on the main thread (never on the calling thread, even
// when the loop has ended).
void answer_call(JSCContext* ctx, WebKitScriptMessageReply* reply, Result<Json> r) {
  if (g_main_context_is_owner(g_main_context_default())) return return_answer(ctx, reply, r);
  struct Pending {
    JSCContext* ctx;
    WebKitScriptMessageReply* reply;
    Result<Json> result;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        return_answer(p->ctx, p->reply, p->result);
        return G_SOURCE_REMOVE;
      },
      new Pending{ctx, reply, std::move(r)},
      [](gpointer data) { delete static_cast<Pending*>(data); });
}

}  // namespace

bool GtkWindowImpl::open_page_channel(bool with_page_api, std::string* error) {
  // The channel exists only in the shell's own script world, out of every page script's reach.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, kChannel,
                                                                              kPageWorld)) {
    *error = "cannot register the page channel";
    return false;
  }
  g_signal_connect(ucm_, "script-message-with-reply-received", G_CALLBACK(&on_message), this);
  if (with_page_api) {
    add_start_script(ucm_, page_world_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, kPageWorld);
    add_start_script(ucm_, page_api_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  }
  return true;
}

void GtkWindowImpl::deliver_event(const std::string& token, const std::string& detail) {
  std::string script = "window.__vqDeliver&&window.__vqDeliver(" + text::script_quote(token) + "," +
                       text::script_quote(detail) + ");";
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), static_cast<gssize>(script.size()),
                                      kPageWorld, nullptr, nullptr, nullptr, nullptr);
}

gboolean GtkWindowImpl::on_message(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  App& app = w->backend_->app();

  // The call's text, read once and borrowed until the call has been handed on.
  std::unique_ptr<char, decltype(&g_free)> text(nullptr, &g_free);
  Payload payload;
  const bool byte_call = !jsc_value_is_string(value);
  if (!byte_call) {
    text.reset(jsc_value_to_string(value));
  } else if (jsc_value_is_object(value)) {
    JSCValue* head = jsc_value_object_get_property(value, "m");
    if (head && jsc_value_is_string(head)) text.reset(jsc_value_to_string(head));
    if (head) g_object_unref(head);
    // Script messages carry no binary data (a typed array arrives as an object of indexes), so
    // the bytes travel as text of one character per byte.
    JSCValue* bytes = jsc_value_object_get_property(value, "b");
    std::optional<std::vector<std::uint8_t>> data;
    if (bytes && jsc_value_is_string(bytes)) {
      std::unique_ptr<char, decltype(&g_free)> body(jsc_value_to_string(bytes), &g_free);
      data = bytes_from_byte_text(body.get());
    }
    if (bytes) g_object_unref(bytes);
    if (!data) {
      webkit_script_message_reply_return_error_message(reply, "malformed call");
      return TRUE;
    }
    payload = Payload::from_bytes(std::move(*data));
  }
  const std::string_view message = text ? std::string_view(text.get()) : std::string_view();

  if (!byte_call && message.starts_with('p')) {
    // A part of the document's next call, which follows it.
    if (auto part = read_call_part(message, kTokenLength))
      w->call_parts_.add(part->token, part->total, part->text);
    JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    return TRUE;
  }
  if (!byte_call && message.starts_with('h')) {
    // A top-level document announces itself.
    if (message.size() >= 1 + kTokenLength)
      app.top_document_started(*w, std::string(message.substr(1, kTokenLength)),
                               std::string(message.substr(1 + kTokenLength)));
    JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    return TRUE;
  }
  auto header = read_header(message);
  if (!header) {
    webkit_script_message_reply_return_error_message(reply, "malformed call");
    return TRUE;
  }
  if (!byte_call) {
    auto whole = w->call_parts_.take(header->token, header->rest);
    if (!whole) {
      webkit_script_message_reply_return_error_message(reply, whole.error().c_str());
      return TRUE;
    }
    const std::string_view body = *whole ? std::string_view(**whole) : header->rest;
    // Most calls pass no arguments; their empty object needs no parser.
    if (body == "{}") {
      payload = Payload::from_json(Json::object());
    } else {
      auto args = parse_call_args(header->cmd, body);
      if (!args) {
        webkit_script_message_reply_return_error_message(reply, args.error().c_str());
        return TRUE;
      }
      payload = Payload::from_json(std::move(*args));
    }
  }

  JSCContext* ctx = jsc_value_get_context(value);
  g_object_ref(ctx);
  webkit_script_message_reply_ref(reply);
  // Two pointers: small enough for the answer to need no allocation of its own.
  Reply answer([ctx, reply](Result<Json> r) { answer_call(ctx, reply, std::move(r)); });
  app.handle_call(WindowHandle(&app, w->shared_from_this()),
                  CallFrom{header->top_frame, header->token}, std::string(header->cmd),
                  std::move(payload), std::move(answer));
  return TRUE;
}

}  // namespace vq::shell
