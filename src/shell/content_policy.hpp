#pragma once
// The client pages' content security policy, the same on every desktop. The
// pages need no network access of their own (their calls to the app travel over
// the window's own bridge); images come only from the pages or data URLs.
namespace mv::shell {

inline constexpr const char* kClientContentPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self'";

}  // namespace mv::shell
