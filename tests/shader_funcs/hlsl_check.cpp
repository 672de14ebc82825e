#include "hlsl_check.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "shader_funcs/library.hpp"

namespace hlsl_check {

std::string validator_path() {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    std::filesystem::path p = std::filesystem::path(dir) / "glslangValidator";
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

Result compile(const std::string& source) {
  std::string exe = validator_path();
  if (exe.empty()) throw std::runtime_error("glslangValidator not found on PATH (tools/setup.sh installs glslang-tools)");
  char tmpl[] = "/tmp/corvane_hlsl_XXXXXX.hlsl";
  int fd = ::mkstemps(tmpl, 5);
  if (fd < 0) throw std::runtime_error("cannot create a temporary file");
  ::close(fd);
  std::string file = tmpl;
  {
    std::ofstream f(file, std::ios::binary);
    f << source;
  }
  // Only our own temporary path and fixed flags reach the shell.
  std::string cmd = "'" + exe + "' -D -S comp -e main --target-env vulkan1.0 -o /dev/null '" + file + "' 2>&1";
  Result r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) {
    std::filesystem::remove(file);
    throw std::runtime_error("cannot run glslangValidator");
  }
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  int status = ::pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::filesystem::remove(file);
  return r;
}

std::string wrap_library(const std::vector<std::string>& texts, const std::string& main_body) {
  std::string s;
  for (const auto& [name, decl] : corvane_shader_funcs::STRUCTS()) s += decl + "\n";
  s += "struct KVX {\n";
  for (const auto& t : texts) s += t + "\n";
  s += "};\n[numthreads(1, 1, 1)]\nvoid main() {\n  KVX L;\n" + main_body + "}\n";
  return s;
}

std::string wrap_free(const std::vector<std::string>& texts, const std::string& main_body) {
  std::string s;
  for (const auto& [name, decl] : corvane_shader_funcs::STRUCTS()) s += decl + "\n";
  for (const auto& t : texts) s += t + "\n";
  s += "[numthreads(1, 1, 1)]\nvoid main() {\n" + main_body + "}\n";
  return s;
}

}  // namespace hlsl_check
