#include "fuzz_driver.hpp"

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define CORVANE_ON_DEATH(f) __sanitizer_set_death_callback(f)
#else
#define CORVANE_ON_DEATH(f) (void)(f)
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <random>
#include <typeinfo>

#include "common/error.hpp"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Seed {
  std::string ext;  // lower case, with its dot
  Bytes bytes;
};

fs::path g_work;    // the working folder of this run
fs::path g_inputs;  // where the target reads its inputs
fs::path g_input;   // the input being fed, for the death callback

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool taken(const std::string& ext) {
  const auto& exts = fuzz::target().exts;
  return std::find(exts.begin(), exts.end(), ext) != exts.end();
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
    std::fprintf(stderr, "%s: the faulting input is %s\n", fuzz::target().name, out.c_str());
    return;
  }
}

// Feeds one file; refusals are the expected outcome of most mutations.
void feed_one(const Bytes& bytes, const std::string& ext) {
  g_input = g_inputs / ("input" + ext);
  write_all(g_input, bytes);
  try {
    fuzz::target().feed(g_input);
  } catch (const corvane::Error&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s escaped: %s\n", fuzz::target().name, typeid(e).name(), e.what());
    keep_crash();
    std::abort();
  }
}

// A fresh editor, its input folder holding a copy of every corpus file.
void fresh(const std::vector<fs::path>& corpus) {
  g_inputs = fuzz::target().fresh(g_work);
  fs::create_directories(g_inputs);
  for (const auto& f : corpus) fs::copy_file(f, g_inputs / f.filename(), fs::copy_options::overwrite_existing);
}

// The end of a run that did not fault. Static objects are destroyed in the reverse order of their
// making, and across files in no order the program controls: the editor a target keeps reaches
// others (the headless editor's own list of editors among them), so the driver, its one owner, lets
// it go before any static object is destroyed, then removes the working folder.
void finish() {
  fuzz::target().release();
  g_input.clear();
  std::error_code ec;
  fs::remove_all(g_work, ec);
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

// Every regular file of the folders (copied beside each input), and the seeds among them.
std::vector<Seed> load_seeds(const std::vector<std::string>& dirs, std::vector<fs::path>& corpus) {
  std::vector<Seed> seeds;
  for (const auto& d : dirs) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(d, ec)) {
      if (!e.is_regular_file()) continue;
      corpus.push_back(e.path());
      const std::string ext = lower(e.path().extension().string());
      if (taken(ext)) seeds.push_back({ext, read_all(e.path())});
    }
  }
  return seeds;
}

}  // namespace

#ifdef CORVANE_LIBFUZZER
// libFuzzer hands bytes without a name: the kind is told by the first bytes. It ends the process
// with exit(): the editor goes first, by a handler registered after every static object the run
// uses was made (handlers and destructors run in the reverse order of their registration).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    g_work = fs::temp_directory_path() / ("corvane_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(g_work);
    fresh({});
    std::atexit(finish);
    return true;
  }();
  (void)ready;
  std::string ext = ".fbx";
  if (size >= 4 && std::memcmp(data, "glTF", 4) == 0) ext = ".glb";
  else if (size >= 1 && data[0] == '{') ext = ".gltf";
  else if (size >= 4 && std::memcmp(data, "\x89PNG", 4) == 0) ext = ".png";
  else if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) ext = ".jpg";
  if (taken(ext)) feed_one(Bytes(data, data + size), ext);
  return 0;
}
#else
int main(int argc, char** argv) {
  const char* name = fuzz::target().name;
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
  std::vector<fs::path> corpus;
  const std::vector<Seed> seeds = load_seeds(dirs, corpus);
  if (seeds.empty()) {
    std::cerr << name << ": no files to start from\n";
    return 2;
  }
  std::cout << name << ": " << seeds.size() << " files, seed " << seed << ", " << seconds << " s" << std::endl;
  fresh(corpus);
  for (const auto& s : seeds) feed_one(s.bytes, s.ext);
  Mutator mut{std::mt19937_64(seed)};
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long runs = 0;
  while (std::chrono::steady_clock::now() < until) {
    const Seed& s = seeds[mut.below(seeds.size())];
    Bytes b = s.bytes;
    const Bytes& other = seeds[mut.below(seeds.size())].bytes;
    for (std::size_t n = 1 + mut.below(6); n > 0; --n) mut.edit(b, other);
    feed_one(b, s.ext);
    if (++runs % 500 == 0) fresh(corpus);
  }
  finish();
  std::cout << name << ": " << runs << " mutated files fed, no fault" << std::endl;
  return 0;
}
#endif
