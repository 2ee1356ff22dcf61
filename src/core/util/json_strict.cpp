#include "core/util/json_strict.hpp"

#include <vector>

namespace mv {
namespace {

using nlohmann::json;

// SAX handler that builds the DOM itself so it can see every key as it arrives.
struct StrictBuilder {
  json root;
  std::vector<json*> stack;
  std::string pending_key;
  bool duplicate = false;

  json* place(json value) {
    if (stack.empty()) {
      root = std::move(value);
      return &root;
    }
    json* parent = stack.back();
    if (parent->is_array()) {
      parent->push_back(std::move(value));
      return &parent->back();
    }
    json& slot = (*parent)[pending_key];
    slot = std::move(value);
    return &slot;
  }

  bool null() { return place(nullptr), true; }
  bool boolean(bool v) { return place(v), true; }
  bool number_integer(json::number_integer_t v) { return place(v), true; }
  bool number_unsigned(json::number_unsigned_t v) { return place(v), true; }
  bool number_float(json::number_float_t v, const json::string_t&) { return place(v), true; }
  bool string(json::string_t& v) { return place(std::move(v)), true; }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    stack.push_back(place(json::object()));
    return true;
  }
  bool key(json::string_t& k) {
    if (stack.back()->contains(k)) {
      duplicate = true;
      return false;
    }
    pending_key = std::move(k);
    return true;
  }
  bool end_object() {
    stack.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    stack.push_back(place(json::array()));
    return true;
  }
  bool end_array() {
    stack.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

}  // namespace

std::optional<json> parse_json_strict(std::string_view text) {
  // The parser skips a leading byte-order mark and stops at a NUL as if the text
  // ended there; neither is white space, so both make the text invalid here.
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return std::nullopt;
  StrictBuilder builder;
  bool ok = json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true,
                            /*ignore_comments=*/false);
  if (!ok || builder.duplicate) return std::nullopt;
  return std::move(builder.root);
}

}  // namespace mv
