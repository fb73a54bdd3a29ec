// http/log_path.h : the path of a request as log lines may show it.
//
// Threads: any thread; no state.
#pragma once

#include <string>
#include <string_view>

namespace com::corvane::connectivity::plugins {

/// The text, without the user information when it is a whole URI: "http://user:password@host/x"
/// is shown as "http://host/x".
inline std::string withoutCredentials(std::string_view path) {
  const std::size_t scheme = path.find("://");
  const bool isUri = scheme != std::string_view::npos && path.find_first_of("/?#") == scheme + 1;
  if (!isUri) return std::string(path);
  const std::size_t begin = scheme + 3;
  const std::string_view authority = path.substr(begin, path.find_first_of("/?#", begin) - begin);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(path);
  return std::string(path.substr(0, begin)).append(path.substr(begin + at + 1));
}

}  // namespace com::corvane::connectivity::plugins
