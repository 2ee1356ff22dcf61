#pragma once
// The client pages, served to the web view from the application's own files:
// the "ui" folder installed beside the window's executable. Only GET requests
// for files inside that folder are answered; pages get the client pages'
// content security policy as a response header.
#include <filesystem>
#include <string>
#include <string_view>

namespace mv::shell::win {

struct FileReply {
  int status = 404;
  std::string reason;
  std::string headers;  // "Name: value" lines joined by CRLF, as WebView2 takes them
  std::string body;
};

// The answer to `method` `view_url` (an address under the client pages' origin).
FileReply serve_app_file(std::string_view method, std::string_view view_url, const std::filesystem::path& ui_root);

// The Content-Type of a client file, by its name.
std::string content_type_for(std::string_view file_name);

}  // namespace mv::shell::win
