/*
 * Checks content paths as text only, segment by segment, and treats a path as link-owned when it
 * is in plain form and has the link's root as its prefix.
 */
#include "editor_link/scene/content_path.hpp"

#include "editor_link/link/state.hpp"

namespace corvane_editor {

bool _plain_content_path(std::string_view path) {
  // The loop reads each segment between slashes: "/Game//X" and "/Game/" both produce an empty
  // segment, and "/" alone gives one at once.
  if (path.empty() || path.front() != '/' || path.find('\\') != std::string_view::npos) return false;
  std::size_t start = 1;
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::string_view seg = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool _link_owned(std::string_view path) {
  // The trailing "/" keeps a sibling folder whose name only begins with the root's name from
  // passing as link-owned.
  const std::string root = std::string(LINK_ROOT) + "/";
  return path.starts_with(root) && _plain_content_path(path);
}

}  // namespace corvane_editor
