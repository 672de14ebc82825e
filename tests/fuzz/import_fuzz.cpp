// Feeds mutated exchange files (GLB, glTF, FBX, PNG, JPEG) to the headless editor's importers,
// through the same import task the link runs. A file may be refused with an error; anything else
// (a crash, a sanitizer report, another exception, a hang the test timeout catches) is a fault.
//
//   fuzz_imports [--seconds S] [--seed N] DIR...
//
// Every file of the folders is first imported as it is (the corpus and the regression fixtures),
// then mutations of them until S seconds (default 5) have passed. A file that faults is copied to
// "crash-<n>.<ext>" in the working folder before the process ends. Built with clang and
// -DCORVANE_LIBFUZZER=ON, the same import is a libFuzzer entry instead.
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define CORVANE_ON_DEATH(f) __sanitizer_set_death_callback(f)
#else
#define CORVANE_ON_DEATH(f) (void)(f)
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "headless/editor.hpp"
#include "headless/import_task.hpp"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Seed {
  std::string ext;  // lower case, with its dot
  Bytes bytes;
};

// Where inputs are written for the import: a folder of its own, holding copies of every corpus file
// so that a glTF file's relative references find their neighbours.
fs::path g_work;
fs::path g_input;  // the input being imported, for the death callback

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool importable(const std::string& ext) {
  return ext == ".glb" || ext == ".gltf" || ext == ".fbx" || ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

Bytes read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void write_all(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void keep_crash() {
  if (g_input.empty()) return;
  for (int n = 0;; ++n) {
    const fs::path out = "crash-" + std::to_string(n) + g_input.extension().string();
    if (fs::exists(out)) continue;
    std::error_code ec;
    fs::copy_file(g_input, out, ec);
    std::fprintf(stderr, "fuzz_imports: the faulting input is %s\n", out.c_str());
    return;
  }
}

// Imports one file through a fresh task; refusals are the expected outcome of most mutations.
void import_one(const Bytes& bytes, const std::string& ext) {
  g_input = g_work / ("input" + ext);
  write_all(g_input, bytes);
  auto task = std::make_shared<unreal::AssetImportTask>();
  task->filename = g_input.string();
  task->destination_path = "/Game/Fuzz";
  task->replace_existing = true;
  try {
    unreal::AssetToolsHelpers::get_asset_tools().import_asset_tasks({task});
  } catch (const corvane::Error&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_imports: %s escaped the import: %s\n", typeid(e).name(), e.what());
    keep_crash();
    std::abort();
  }
}

// Values that sit at the edges of counts, offsets and sizes.
constexpr std::uint32_t EDGES[] = {0, 1, 2, 3, 4, 7, 8, 12, 16, 255, 256, 4096, 65535, 65536,
                                   0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff};
const char* const NUMBERS[] = {"-1", "0", "1", "3", "4", "5", "9999", "65536", "4294967295", "2147483648",
                               "18446744073709551615", "1e308", "-2147483649", "5126", "5125", "5123", "5121"};

struct Mutator {
  std::mt19937_64 rng;
  std::size_t below(std::size_t n) { return n ? static_cast<std::size_t>(rng() % n) : 0; }

  // One edit of `b`; `other` is a second seed for splices.
  void edit(Bytes& b, const Bytes& other) {
    if (b.empty()) {
      b.push_back(static_cast<std::uint8_t>(rng()));
      return;
    }
    switch (below(9)) {
      case 0:  // a bit
        b[below(b.size())] ^= static_cast<std::uint8_t>(1u << below(8));
        break;
      case 1:  // a byte
        b[below(b.size())] = static_cast<std::uint8_t>(rng());
        break;
      case 2: {  // a little-endian word at an edge value
        if (b.size() < 4) break;
        const std::uint32_t v = EDGES[below(std::size(EDGES))];
        std::memcpy(&b[below(b.size() - 3)], &v, 4);
        break;
      }
      case 3:  // cut short
        b.resize(below(b.size()));
        break;
      case 4: {  // a range dropped
        const std::size_t at = below(b.size()), n = std::min(b.size() - at, 1 + below(64));
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
      case 5: {  // a range repeated
        const std::size_t at = below(b.size()), n = std::min(b.size() - at, 1 + below(64));
        const Bytes piece(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(below(b.size())), piece.begin(), piece.end());
        break;
      }
      case 6: {  // a piece of another seed
        if (other.empty()) break;
        const std::size_t at = below(other.size()), n = std::min(other.size() - at, 1 + below(256));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(below(b.size())), other.begin() + static_cast<std::ptrdiff_t>(at),
                 other.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
      default: {  // a number written in text (glTF's JSON, FBX's text form) swapped for an edge value
        std::size_t at = below(b.size());
        while (at < b.size() && !std::isdigit(b[at])) ++at;
        if (at == b.size()) break;
        std::size_t end = at;
        while (end < b.size() && (std::isdigit(b[end]) || b[end] == '.')) ++end;
        const std::string n = NUMBERS[below(std::size(NUMBERS))];
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(end));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), n.begin(), n.end());
        break;
      }
    }
  }
};

std::vector<Seed> load_seeds(const std::vector<std::string>& dirs) {
  std::vector<Seed> seeds;
  for (const auto& d : dirs) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(d, ec)) {
      const std::string ext = lower(e.path().extension().string());
      if (!e.is_regular_file()) continue;
      fs::copy_file(e.path(), g_work / e.path().filename(), fs::copy_options::overwrite_existing);
      if (importable(ext)) seeds.push_back({ext, read_all(e.path())});
    }
  }
  return seeds;
}

}  // namespace

#ifdef CORVANE_LIBFUZZER
// libFuzzer hands bytes without a name: the kind is told by the first bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static unreal::Editor* ed = [] {
    g_work = fs::temp_directory_path() / ("corvane_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(g_work);
    auto* e = new unreal::Editor();
    e->project.dir = g_work / "Proj";
    return e;
  }();
  (void)ed;
  const Bytes b(data, data + size);
  std::string ext = ".fbx";
  if (size >= 4 && std::memcmp(data, "glTF", 4) == 0) ext = ".glb";
  else if (size >= 1 && data[0] == '{') ext = ".gltf";
  else if (size >= 4 && std::memcmp(data, "\x89PNG", 4) == 0) ext = ".png";
  else if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) ext = ".jpg";
  import_one(b, ext);
  return 0;
}
#else
int main(int argc, char** argv) {
  double seconds = 5;
  std::uint64_t seed = std::random_device{}();
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::stod(argv[++i]);
    else if (a == "--seed" && i + 1 < argc) seed = std::stoull(argv[++i]);
    else dirs.push_back(a);
  }
  g_work = fs::temp_directory_path() / ("corvane_fuzz_" + std::to_string(::getpid()));
  fs::remove_all(g_work);
  fs::create_directories(g_work);
  CORVANE_ON_DEATH(&keep_crash);
  const std::vector<Seed> seeds = load_seeds(dirs);
  if (seeds.empty()) {
    std::cerr << "fuzz_imports: no files to start from\n";
    return 2;
  }
  std::cout << "fuzz_imports: " << seeds.size() << " files, seed " << seed << ", " << seconds << " s" << std::endl;
  // A fresh editor now and then: each import logs, and the Output Log keeps every line.
  auto ed = std::make_unique<unreal::Editor>();
  ed->project.dir = g_work / "Proj";
  for (const auto& s : seeds) import_one(s.bytes, s.ext);
  Mutator mut{std::mt19937_64(seed)};
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long runs = 0;
  while (std::chrono::steady_clock::now() < until) {
    const Seed& s = seeds[mut.below(seeds.size())];
    Bytes b = s.bytes;
    const Bytes& other = seeds[mut.below(seeds.size())].bytes;
    for (std::size_t n = 1 + mut.below(6); n > 0; --n) mut.edit(b, other);
    import_one(b, s.ext);
    if (++runs % 500 == 0) {
      ed.reset();
      ed = std::make_unique<unreal::Editor>();
      ed->project.dir = g_work / "Proj";
    }
  }
  ed.reset();
  g_input.clear();
  fs::remove_all(g_work);
  std::cout << "fuzz_imports: " << runs << " mutated files imported, no fault" << std::endl;
  return 0;
}
#endif
