#pragma once
// Package names as the editor accepts them.
#include <string>

namespace unreal {

// FPackageName::IsValidLongPackageName: "/Root/Path/Name" with no empty, "." or ".." segment and no
// character the editor refuses in package names.
bool is_valid_long_package_name(const std::string& path);

}  // namespace unreal
