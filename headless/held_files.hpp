#pragma once
// Files the editor process holds open, the way Windows holds a loaded module: such a file can be
// renamed (the hold follows it) but neither replaced by another file nor deleted. Tests hold the
// plugin's files to exercise the update's set-aside path; replace and remove honour the holds.
#include <string>
#include <system_error>

namespace unreal {

void hold_file(const std::string& path);
void release_file(const std::string& path);
void release_all_files();
bool file_held(const std::string& path);

// std::filesystem::rename / remove with the holds applied; a held target or source fails with
// permission_denied.
void replace_file(const std::string& from, const std::string& to, std::error_code& ec);
void remove_file(const std::string& path, std::error_code& ec);

}  // namespace unreal
