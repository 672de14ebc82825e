#include "shader_compiler/stack.hpp"

#include <pthread.h>

#include <cstdint>
#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane_shader {

namespace {
thread_local bool on_big_stack = false;

struct Job {
  const std::function<void()>* fn;
  std::exception_ptr error;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  on_big_stack = true;
  try {
    (*job->fn)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}

// Lowest usable address of the calling thread's stack (0 when the system cannot tell).
std::uintptr_t stack_floor() {
  thread_local std::uintptr_t floor = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
    void* addr = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    return reinterpret_cast<std::uintptr_t>(addr) + guard;
  }();
  return floor;
}
}  // namespace

bool needs_compiler_stack(const corvane::Json& ir) {
  if (!ir.is_object()) return false;
  auto it = ir.find("nodes");
  if (it == ir.end() || !it->is_array() || it->size() <= IN_PLACE_DEPTH) return false;
  // Longest chain by an iterative depth-first walk over the links (a link back into the walk's own
  // path, a cycle, is skipped here: the compiler refuses it).
  const auto& list = it->get_ref<const corvane::Json::array_t&>();
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].is_object()) return false;
    auto id = list[i].find("id");
    if (id == list[i].end() || !id->is_string()) return false;
    index.emplace(id->get_ref<const std::string&>(), i);
  }
  // The sources of node i are sources[first[i]] to sources[first[i + 1]]: one list for the whole
  // tree rather than one allocation per node.
  std::vector<std::size_t> first(list.size() + 1, 0);
  std::vector<std::size_t> sources;
  sources.reserve(list.size() * 2);
  for (std::size_t i = 0; i < list.size(); ++i) {
    first[i] = sources.size();
    auto ins = list[i].find("in");
    if (ins == list[i].end() || !ins->is_object()) continue;
    for (const auto& s : *ins) {
      if (!s.is_object()) continue;
      auto l = s.find("link");
      if (l == s.end() || !l->is_array() || l->empty() || !(*l)[0].is_string()) continue;
      auto src = index.find((*l)[0].get_ref<const std::string&>());
      if (src != index.end()) sources.push_back(src->second);
    }
  }
  first[list.size()] = sources.size();
  enum : unsigned char { fresh, open, closed };
  std::vector<unsigned char> state(list.size(), fresh);
  std::vector<std::size_t> height(list.size(), 1);
  std::vector<std::pair<std::size_t, std::size_t>> walk;  // (node, next source to visit)
  for (std::size_t root = 0; root < list.size(); ++root) {
    if (state[root] != fresh) continue;
    walk.push_back({root, 0});
    state[root] = open;
    while (!walk.empty()) {
      auto& [n, next] = walk.back();
      if (first[n] + next < first[n + 1]) {
        std::size_t src = sources[first[n] + next++];
        if (state[src] == fresh) {
          state[src] = open;
          walk.push_back({src, 0});
        } else if (state[src] == closed) {
          height[n] = std::max(height[n], height[src] + 1);
        }
        continue;
      }
      state[n] = closed;
      std::size_t done = n;
      walk.pop_back();
      if (height[done] > IN_PLACE_DEPTH) return true;
      if (!walk.empty()) height[walk.back().first] = std::max(height[walk.back().first], height[done] + 1);
    }
  }
  return false;
}

void on_compiler_stack(bool big, const std::function<void()>& fn) {
  if (!big || on_big_stack) return fn();
  Job job{&fn, nullptr};
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0;
  if (started) {
    started = pthread_attr_setstacksize(&attr, COMPILER_STACK) == 0 &&
              pthread_create(&thread, &attr, run_job, &job) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) return fn();  // the depth and stack checks still refuse what would not fit
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
}

bool stack_nearly_full(std::size_t margin) {
  // The frame address, not a local's: a sanitizer may keep locals on a heap-allocated fake stack.
  auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  std::uintptr_t floor = stack_floor();
  return floor != 0 && here > floor && here - floor < margin;
}

}  // namespace corvane_shader
