#include "app_address.hpp"

namespace mv::shell::win {

bool is_app_document(std::string_view view_url) {
  return view_url.size() > kViewOrigin.size() && view_url.substr(0, kViewOrigin.size()) == kViewOrigin &&
         view_url[kViewOrigin.size()] == '/';
}

}  // namespace mv::shell::win
