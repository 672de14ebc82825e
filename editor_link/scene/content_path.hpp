#pragma once
// Content paths ("/Game/Folder/Name.Name") and the link's own folder. Paths that come from Blender
// are checked here before anyone asks whether they lie below LINK_ROOT, so that
// "/Game/Tremsel/../X" can never pass for one of the link's assets.
#include <string>
#include <string_view>

namespace corvane_editor {

// Whether a content path is in plain form: it starts with "/", holds no backslash, and none of its
// "/"-separated segments is empty, "." or "..".
bool _plain_content_path(std::string_view path);
// Whether the path is link-owned: plain, and below LINK_ROOT + "/".
bool _link_owned(std::string_view path);

}  // namespace corvane_editor
