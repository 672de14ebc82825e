// The installed release, version order, the self-update refusals and the signed release request
// against a loopback HTTPS server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "editor_link/update/release.hpp"
#include "https_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvane_editor;
using https_test::Reply;
using https_test::Request;
using https_test::error_of;

// Every refusal case in AnswersThatAreNotProvablyForThisRequestAreRefused expects this one text,
// so those cases differ only by their names.
const std::string UNVERIFIED = "the update server's answer could not be verified";

// Parent folders are made first, so a descriptor can go into a folder that does not exist yet.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Each test has its own temporary folder, named by process id and test name. update_config() is
// shared state, reset in SetUp and TearDown so no test's URL, key or folders reach the next.
class UpdateRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvane_update_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "Plugin" / "Content" / "Python");
    reset_update_config();
    UpdateConfig& c = update_config();
    c.plugin_dir = (dir_ / "Plugin").string();
    c.module_dir = (dir_ / "Plugin" / "Content" / "Python").string();
    // The trusted key is signer_'s, so its envelopes verify and those of any other Signer do not.
    c.pub = signer_.pub();
    // serve hands this path to https_test::Server, which ties the client's trust to the server the
    // test starts.
    c.ca_file = (dir_ / "ca.pem").string();
    c.timeout = 1.0;
  }
  void TearDown() override {
    server_.reset();
    reset_update_config();
    fs::remove_all(dir_);
  }

  // The server answers with `make(nonce of the request)` as the signed payload, unless `raw` is
  // set, which is sent as it is.
  void serve(std::function<Reply(const std::string& nonce)> make) {
    // The nonce the client sent (empty if absent) is handed to make, so a case can echo it or
    // answer with another.
    server_ = std::make_unique<https_test::Server>(update_config().ca_file, [make](const Request& r) {
      return make(nlohmann::json::parse(r.body, nullptr, false).value("nonce", ""));
    });
    // Assigning server_ destroys any previous server, so each serve call starts with a fresh
    // request log and the client pointed at the new server.
    update_config().url = server_->base();
  }
  Reply signed_payload(const nlohmann::json& payload, int status = 200) {
    // false makes the server answer; true, as in ServerThatNeverAnswersTimesOut, makes it hold the
    // reply back.
    return Reply{status, signer_.envelope(payload.dump()), false};
  }

  fs::path dir_;
  https_test::Signer signer_;
  std::unique_ptr<https_test::Server> server_;
};

// Each dot-separated part becomes one integer, with blanks and a leading + or - allowed; an empty
// text or any empty or non-numeric part turns the whole result into {0}.
TEST(UpdateVersions, DottedTextsBecomeTuples) {
  const std::pair<std::string, std::vector<long long>> cases[] = {
      {"1.4.2", {1, 4, 2}}, {"2", {2}}, {"3", {3}}, {" 1 .+2", {1, 2}}, {"1.-2", {1, -2}},
      {"", {0}},            {"1..2", {0}}, {"1.2-beta", {0}}, {"None", {0}}, {"1.2.", {0}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(_rel_tuple(text), want) << text;
  // Parts compare as numbers: 10 > 9, so 1.10 is newer than 1.9.
  EXPECT_GT(_rel_tuple("1.10"), _rel_tuple("1.9"));
  // A shorter prefix compares smaller, so {1, 2} < {1, 2, 0}.
  EXPECT_LT(_rel_tuple("1.2"), _rel_tuple("1.2.0"));
}

// The release is the VersionName of Corvane.uplugin in plugin_dir; each failure to read one,
// below, yields an empty string rather than an error.
TEST_F(UpdateRelease, InstalledReleaseComesFromTheDescriptor) {
  const fs::path d = dir_ / "Plugin" / "Corvane.uplugin";
  EXPECT_EQ(_plugin_release(), "");  // no descriptor
  write(d, R"({"FriendlyName": "Corvane"})");
  EXPECT_EQ(_plugin_release(), "");
  write(d, "\xEF\xBB\xBF{\"VersionName\": \"1.4.2\"}");
  EXPECT_EQ(_plugin_release(), "1.4.2");
  write(d, R"({"VersionName": 7})");
  // A number becomes its text: 7 gives "7".
  EXPECT_EQ(_plugin_release(), "7");
  write(d, R"(["VersionName"])");
  EXPECT_EQ(_plugin_release(), "");
  write(d, "{not json");
  EXPECT_EQ(_plugin_release(), "");
  update_config().plugin_dir = (dir_ / "missing").string();
  EXPECT_EQ(_plugin_release(), "");
}

// Only the plugin folder's own name counts: a project reached through a linked folder (a linked home,
// a linked drive) updates as it does by its real path, and a plugin folder that is itself a link is
// refused, named as the project knows it rather than by where the machine keeps it.
TEST_F(UpdateRelease, DevelopmentAndLinkedInstallsAreRefused) {
  EXPECT_EQ(_dev_install(), "");
  // Real/Proj holds a real plugin folder, Real/Dev one that links to Checkout, and Real/Gone a
  // link pointing nowhere; Home links to Real as a whole.
  const fs::path real = dir_ / "Real", home = dir_ / "Home";
  fs::create_directories(real / "Proj" / "Plugins" / "Corvane");
  fs::create_directories(real / "Dev" / "Plugins");
  fs::create_directories(dir_ / "Checkout" / "Corvane");
  fs::create_directory_symlink(dir_ / "Checkout" / "Corvane", real / "Dev" / "Plugins" / "Corvane");
  fs::create_directories(real / "Gone" / "Plugins");
  fs::create_directory_symlink(dir_ / "Missing", real / "Gone" / "Plugins" / "Corvane");
  fs::create_directory_symlink(real, home);
  const std::string is_link = "the plugin folder Plugins/Corvane is a link - update the plugin where it points";
  // Trailing separators and . parts are dropped before the last part is checked, so Corvane/
  // reached through Home is still found to be a link, while Home itself being a link never counts.
  const std::pair<fs::path, std::string> cases[] = {
      {real / "Proj" / "Plugins" / "Corvane", ""},
      {home / "Proj" / "Plugins" / "Corvane", ""},
      {home / "Proj" / "Plugins" / "Corvane" / "", ""},
      {home / "Proj" / "." / "Plugins" / "Corvane" / ".", ""},
      {real / "Dev" / "Plugins" / "Corvane", is_link},
      {home / "Dev" / "Plugins" / "Corvane" / "", is_link},
      {home / "Gone" / "Plugins" / "Corvane", is_link},
  };
  for (const auto& [dir, refusal] : cases) {
    update_config().plugin_dir = dir.string();
    EXPECT_EQ(_dev_install(), refusal) << dir;
  }
  // plugin_dir is still the dangling link of the last case, yet the development refusal is the one
  // reported: an empty corvane_editor.py in module_dir is enough and takes precedence.
  write(fs::path(update_config().module_dir) / "corvane_editor.py", "");
  EXPECT_EQ(_dev_install(), "this is a development install (Python source) - update it from its repository");
}

// The answer is returned whole once it is bound to the request, extra fields included.
TEST_F(UpdateRelease, SignedAnswerBoundToTheRequestIsReturnedWhole) {
  serve([&](const std::string& nonce) {
    return signed_payload({{"nonce", nonce}, {"op", "latest"}, {"ok", true}, {"version", "1.5.0"}, {"extra", {1, 2}}});
  });
  const corvane::Json first = _release_info();
  EXPECT_EQ(first["version"], "1.5.0");
  EXPECT_EQ(first["extra"], corvane::Json::array({1, 2}));
  _release_info();

  const auto reqs = server_->requests();
  ASSERT_EQ(reqs.size(), 2u);
  const Request& r = reqs[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/v1/latest");
  // 45 = 11 characters of {"nonce": " + 32 nonce characters + 2 closing characters.
  EXPECT_EQ(r.body.size(), 45u);
  EXPECT_TRUE(r.body.starts_with("{\"nonce\": \"") && r.body.ends_with("\"}")) << r.body;
  // The 32 characters from offset 11 are the nonce, all lowercase hex.
  EXPECT_EQ(r.body.substr(11, 32).find_first_not_of("0123456789abcdef"), std::string::npos) << r.body;
  EXPECT_EQ(first["nonce"], nlohmann::json::parse(r.body)["nonce"].get<std::string>());
  EXPECT_NE(reqs[0].body, reqs[1].body);  // a fresh nonce each time
  EXPECT_EQ(r.headers.at("content-type"), "application/json");
  EXPECT_EQ(r.headers.at("accept"), "application/json");
  EXPECT_EQ(r.headers.at("user-agent"), "Corvane/16");
}

TEST_F(UpdateRelease, AnswersThatAreNotProvablyForThisRequestAreRefused) {
  const https_test::Signer stranger;
  struct Case {
    const char* name;
    std::function<Reply(const std::string& nonce)> make;
  };
  auto payload = [](const std::string& nonce, const char* op = "latest") {
    return nlohmann::json{{"nonce", nonce}, {"op", op}, {"ok", true}, {"version", "9.0"}}.dump();
  };
  // Each case is one reason to distrust an answer: a wrong nonce or op, another key, changed text,
  // malformed base64, a body that is not UTF-8 or not JSON, no signature, or a body past the cap.
  const Case cases[] = {
      {"replayed nonce", [&](const std::string&) { return Reply{200, signer_.envelope(payload(std::string(32, 'a'))), false}; }},
      {"other operation", [&](const std::string& n) { return Reply{200, signer_.envelope(payload(n, "download")), false}; }},
      {"other key", [&](const std::string& n) { return Reply{200, stranger.envelope(payload(n)), false}; }},
      {"payload changed after signing",
       [&](const std::string& n) {
         const std::string p = payload(n);
         std::string changed = p;
         changed.replace(changed.find("9.0"), 3, "9.1");
         // The envelope is built by hand so the signature covers p while the text sent differs.
         return Reply{200, nlohmann::json{{"p", changed}, {"sig", https_test::base64(signer_.sign(p))}}.dump(), false};
       }},
      {"wrong padding",
       [&](const std::string& n) {
         const std::string p = payload(n);
         std::string sig = https_test::base64(signer_.sign(p));
         sig.pop_back();  // 64 bytes end in "=="; one of them gone
         return Reply{200, nlohmann::json{{"p", p}, {"sig", sig}}.dump(), false};
       }},
      {"not UTF-8", [&](const std::string&) { return Reply{200, "{\"p\": \"\xff\", \"sig\": \"\"}", false}; }},
      {"not JSON", [&](const std::string&) { return Reply{502, "<html>bad gateway</html>", false}; }},
      {"signature missing", [&](const std::string& n) { return Reply{200, nlohmann::json{{"p", payload(n)}}.dump(), false}; }},
      {"over the size cap",
       [&](const std::string& n) {
         nlohmann::json env = nlohmann::json::parse(signer_.envelope(payload(n)));
         // The signed part stays valid; only the pad of RELEASE_ANSWER_CAP spaces pushes the body
         // past the cap.
         env["pad"] = std::string(RELEASE_ANSWER_CAP, ' ');
         return Reply{200, env.dump(), false};
       }},
  };
  for (const auto& c : cases) {
    serve(c.make);
    EXPECT_EQ(error_of([] { _release_info(); }), UNVERIFIED) << c.name;
  }
}

TEST_F(UpdateRelease, SignedRefusalIsReportedEvenWithAnErrorStatus) {
  // The refusal is signed and bound to the nonce, so its text is reported even with status 403.
  serve([&](const std::string& n) {
    return signed_payload({{"nonce", n}, {"op", "latest"}, {"ok", false}, {"error", "this key is banned"}}, 403);
  });
  EXPECT_EQ(error_of([] { _release_info(); }), "this key is banned");
  // An ok of 0 with an empty error falls back to a fixed message.
  serve([&](const std::string& n) { return signed_payload({{"nonce", n}, {"op", "latest"}, {"ok", 0}, {"error", ""}}); });
  EXPECT_EQ(error_of([] { _release_info(); }), "no release published yet");
}

TEST_F(UpdateRelease, UnreachableServersAreNamedByTheirFailure) {
  update_config().url = "";
  EXPECT_EQ(error_of([] { _release_info(); }), "this build of the plugin has no update server");

  // A closed port, and a server whose certificate this client was never told to trust.
  serve([&](const std::string& n) { return signed_payload({{"nonce", n}, {"op", "latest"}, {"ok", true}}); });
  const std::string base = server_->base();
  // The client now trusts only other's CA, so the first server's certificate is refused before its
  // handler sees any request.
  update_config().ca_file = (dir_ / "other_ca.pem").string();
  https_test::Server other(update_config().ca_file, [](const Request&) { return Reply{}; });
  EXPECT_EQ(error_of([] { _release_info(); }), "could not reach the update server (URLError)");
  EXPECT_TRUE(server_->requests().empty());
  server_.reset();
  update_config().url = base;
  EXPECT_EQ(error_of([] { _release_info(); }), "could not reach the update server (URLError)");
  // A plain http URL to the listening other server gives the same message.
  update_config().url = "http://127.0.0.1:" + std::to_string(other.port()) + "/v1/";
  EXPECT_EQ(error_of([] { _release_info(); }), "could not reach the update server (URLError)");
}

TEST_F(UpdateRelease, ServerThatNeverAnswersTimesOut) {
  // The reply is held back, so only the one-second timeout from SetUp ends the request.
  serve([](const std::string&) { return Reply{200, "", true}; });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of([] { _release_info(); }), "could not reach the update server (TimeoutError)");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));  // bounded, not timed
}

}  // namespace
