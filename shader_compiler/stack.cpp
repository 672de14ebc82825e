#include "shader_compiler/stack.hpp"

#include <pthread.h>

#include <cstdint>
#include <exception>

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

namespace {
// Whether the calling thread runs a compilation in place that run_compilation may start again.
thread_local bool restartable = false;
struct NeedsCompilerStack {};
}  // namespace

void run_compilation(const std::function<void()>& fn) {
  if (on_big_stack || restartable) return fn();
  restartable = true;
  try {
    fn();
    restartable = false;
    return;
  } catch (const NeedsCompilerStack&) {
    restartable = false;
  } catch (...) {
    restartable = false;
    throw;
  }
  on_compiler_stack(true, fn);
}

void check_in_place_depth(int depth) {
  if (restartable && depth >= IN_PLACE_DEPTH) throw NeedsCompilerStack{};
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
