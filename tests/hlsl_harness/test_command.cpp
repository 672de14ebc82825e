// The hlsl-run command: HLSL and values in files, outputs printed as JSON; loud failure without a device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/json.hpp"

namespace fs = std::filesystem;
using corvane::Json;
using ::testing::HasSubstr;

namespace {

struct Result {
  int status;
  std::string output;
};

// Runs the command through the shell with stderr merged into stdout, so error messages land in
// `output`. The status is -1 when popen fails or the process did not exit normally, for example
// when killed by a signal.
Result run_command(const std::string& command) {
  Result r{-1, ""};
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class Command : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // The directory name includes the process id, so concurrently running test binaries do not
    // share it. TearDown removes it.
    dir = fs::path(::testing::TempDir()) / ("hlsl-run-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  }
};

TEST_F(Command, EvaluatesHlslFilesOverValuesFromJson) {
  write("lib.hlsl", "float3 scale3(float3 v, float s) { return v * s; }\n");
  write("body.hlsl", "half_sum = (p.x + p.y) * 0.5;\nreturn scale3(float3(p, 1.0), s);\n");
  std::string kernel = write("kernel.json", Json{{"globals_file", "lib.hlsl"},
                                                 {"body_file", "body.hlsl"},
                                                 {"inputs", {{{"name", "p"}, {"type", "float2"}}, {{"name", "s"}, {"type", "float"}}}},
                                                 {"outputs", {{{"name", "half_sum"}, {"type", "float"}}}},
                                                 {"result", "float3"}}
                                                .dump());
  // "s": 2 is a single value used for both points, and "p" holds two points, so count is 2. For
  // the first point, p = (1, 2) and s = 2 give the return (2, 4, 2) and half_sum 1.5.
  std::string values = write("values.json", R"({"p": [[1, 2], [3, 5]], "s": 2})");
  Result r = run_command(std::string(HLSL_RUN) + " " + kernel + " " + values);
  ASSERT_EQ(r.status, 0) << r.output;
  Json out = Json::parse(r.output);
  EXPECT_EQ(out["count"], 2);
  EXPECT_EQ(out["outputs"]["return"], Json::parse("[[2.0, 4.0, 2.0], [6.0, 10.0, 2.0]]"));
  EXPECT_EQ(out["outputs"]["half_sum"], Json::parse("[1.5, 4.0]"));

  // --print needs neither values nor a device, only the kernel file.
  Result printed = run_command(std::string(HLSL_RUN) + " --print " + kernel);
  ASSERT_EQ(printed.status, 0) << printed.output;
  EXPECT_THAT(printed.output, HasSubstr("float3 corv_eval(float2 p, float s, inout float half_sum)"));

  // --body replaces the kernel's body. "nope" is undeclared, so glslang rejects the text and its
  // message, which names the identifier, reaches the output.
  Result bad = run_command(std::string(HLSL_RUN) + " --body " + write("bad.hlsl", "return nope;") + " " + kernel + " " + values);
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.output, HasSubstr("glslang rejected the HLSL"));
  EXPECT_THAT(bad.output, HasSubstr("nope"));
}

// Without a Vulkan device the harness must fail, never quietly pass.
TEST_F(Command, FailsLoudlyWhenTheLoaderFindsNoDevice) {
  std::string kernel = write("k.json", R"({"body": "return 1.0;", "result": "float"})");
  // VK_DRIVER_FILES points the loader at a driver manifest that does not exist, so no device is
  // found. The message must mention Vulkan and the package to install.
  Result r = run_command("VK_DRIVER_FILES=" + (dir / "no-such-driver.json").string() + " " + HLSL_RUN + " " + kernel);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_THAT(r.output, HasSubstr("Vulkan"));
  EXPECT_THAT(r.output, HasSubstr("mesa-vulkan-drivers"));
}

}  // namespace
