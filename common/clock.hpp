#pragma once
// Every read of time goes through here so tests can hold and move it.

namespace corvane::clock {

double now();   // monotonic high-resolution seconds
double time();  // wall clock, seconds since the Unix epoch

// While one exists, both clocks read from it instead of the system; they start at the given
// values and move only by advance().
class Manual {
 public:
  explicit Manual(double mono = 1000.0, double wall = 1.7e9);
  ~Manual();
  Manual(const Manual&) = delete;
  Manual& operator=(const Manual&) = delete;
  void advance(double seconds);
  void set(double mono, double wall);
  double mono = 0, wall = 0;

 private:
  Manual* prev_;
};

}  // namespace corvane::clock
