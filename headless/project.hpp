#pragma once
// The open project: its name and folder; the Saved folder lies inside it.
#include <filesystem>
#include <string>

namespace unreal {

struct Project {
  std::string name = "Demo";
  std::filesystem::path dir;  // the project folder (where the .uproject would lie)
  std::filesystem::path saved_dir() const { return dir / "Saved"; }
  std::filesystem::path content_dir() const { return dir / "Content"; }
};

}  // namespace unreal
