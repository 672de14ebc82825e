// The self-update end to end: a fake Blender asks the running link for "update", the release is
// fetched from a loopback HTTPS server off the frame, checked and installed.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "common/digests.hpp"
#include "editor_link/link/dispatch.hpp"
#include "editor_link/update/command.hpp"
#include "editor_link/update/release.hpp"
#include "headless/frame_loop.hpp"
#include "headless/held_files.hpp"
#include "https_support.hpp"
#include "link_support.hpp"
#include "update_zip.hpp"

namespace link_test {
namespace {

using https_test::Reply;
using https_test::Request;
using https_test::error_of;
using update_test::Entry;

class UpdateCommand : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ed.open_level("/Game/Maps/Demo");
    neighbours().snapshot = [] { state().world = corvane_editor::_world_name_n(); };
    root = tmp / "Proj" / "Plugins" / "Corvane";
    update_test::write(root / "Corvane.uplugin", R"({"VersionName": "1.0"})");
    update_test::write(root / "Binaries" / "Corvane.dll", "old module");
    update_test::write(root / "Content" / "Python" / "corvane_editor.pyd", "old");
    reset_update_config();
    UpdateConfig& c = update_config();
    c.plugin_dir = root.string();
    c.module_dir = (root / "Content" / "Python").string();
    c.pub = signer.pub();
    c.ca_file = (tmp / "ca.pem").string();
    c.timeout = 1.0;
    c.download_timeout = 1.0;
    archive = update_test::make_zip({{"Corvane/Corvane.uplugin", R"({"VersionName": "1.1"})"},
                                     {"Corvane/Binaries/Corvane.dll", "new module"},
                                     {"CorvaneFoliage/CorvaneFoliage.uplugin", "{}"}});
    server = std::make_unique<https_test::Server>(c.ca_file, [this](const Request& r) { return reply(r); });
    c.url = server->base();
  }
  void TearDown() override {
    for (int i = 0; i < 500 && update_running(); ++i) {  // never leave a download behind
      usleep(10000);
      _update_tick();
    }
    server.reset();
    unreal::set_file_fault({});
    unreal::release_all_files();
    reset_update_config();
    LinkTest::TearDown();
  }

  // The release server: "latest" offers `version` with the archive's true size and digest unless
  // the test changed them; "download/<name>" serves `served` (the archive by default).
  Reply reply(const Request& r) {
    if (hang) return Reply{200, "", true};
    if (r.path == "/v1/latest") {
      const std::string nonce = nlohmann::json::parse(r.body)["nonce"];
      nlohmann::json plugin = {{"name", "Corvane-1.1.zip"}, {"size", archive.size()}, {"sha256", corvane::sha256_hex(archive)}};
      plugin.merge_patch(plugin_patch);
      const nlohmann::json p = {{"nonce", nonce}, {"op", "latest"}, {"ok", true}, {"version", version}, {"files", {{"plugin", plugin}}}};
      return Reply{200, signer.envelope(p.dump()), false};
    }
    if (r.path == "/v1/download/Corvane-1.1.zip") {
      if (on_download) on_download();
      return Reply{200, served.empty() ? archive : served, false};
    }
    return Reply{404, "missing", false};
  }
  void frame() {
    usleep(3000);
    clk.advance(0.3);
    ed.loop.tick(0.3);
  }
  Client& linked() {
    const int p = free_port();
    EXPECT_EQ(start(p), p);
    client = std::make_unique<Client>(p);
    frame();
    client->send(Json{{"t", "hello"}, {"version", 7}});
    frame();
    client->drain();
    return *client;
  }
  // Frames until "update_done" arrives; counts the frames that ran meanwhile.
  Json update_done(int* frames = nullptr) {
    client->send(Json{{"t", "update"}});
    for (int i = 0; i < 2000; ++i) {
      frame();
      if (frames) ++*frames;
      for (const Json& m : client->drain(0.001))
        if (m["t"] == "update_done") return m;
    }
    return Json();
  }

  fs::path root;
  https_test::Signer signer;
  std::unique_ptr<https_test::Server> server;
  std::unique_ptr<Client> client;
  std::string archive, served;
  std::string version = "1.1";
  nlohmann::json plugin_patch = nlohmann::json::object();
  bool hang = false;
  std::function<void()> on_download;  // run on the server's thread as the archive is asked for
};

TEST_F(UpdateCommand, UpdateInstallsOverAHeldModuleAndTheNextStartSweepsTheOldOne) {
  unreal::hold_file((root / "Binaries" / "Corvane.dll").string());
  linked();
  const Json done = update_done();
  EXPECT_EQ(done, (Json{{"t", "update_done"}, {"ok", true}, {"msg", "installed - restart Unreal to finish"},
                        {"restart", true}, {"rel", "1.1"}}));
  EXPECT_EQ(update_test::read_file(root / "Binaries" / "Corvane.dll"), "new module");
  EXPECT_TRUE(fs::exists(tmp / "Proj" / "Plugins" / "CorvaneFoliage" / "CorvaneFoliage.uplugin"));
  const std::string logged = "installed Corvane 1.1 (3 files) - restart Unreal to finish";
  ASSERT_FALSE(infos().empty());
  EXPECT_TRUE(infos().back().ends_with(logged)) << infos().back();
  auto leftovers = [&] {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) n += e.path().string().find(".old-") != std::string::npos;
    return n;
  };
  EXPECT_EQ(leftovers(), 1);

  // Asked again before the restart: the installed descriptor already names the release.
  EXPECT_EQ(update_done(), (Json{{"t", "update_done"}, {"ok", false}, {"msg", "already up to date (1.1)"},
                                 {"restart", false}, {"rel", "1.1"}}));

  // The editor restarts: the module is no longer held, and starting the link sweeps the old copy.
  unreal::release_all_files();
  stop(true);
  linked();
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(UpdateCommand, RefusedUpdatesChangeNothing) {
  const auto before = update_test::tree(tmp / "Proj");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string want;
  };
  const std::string mismatch = "the download doesn't match the release (damaged or replaced) - nothing was changed";
  const Case cases[] = {
      {"older release", [&] { version = "0.9"; }, ""},
      {"wrong digest", [&] { plugin_patch = {{"sha256", corvane::sha256_hex("other")}}; }, mismatch},
      {"digest in capitals", [&] {
         std::string up = corvane::sha256_hex(archive);
         for (auto& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         plugin_patch = {{"sha256", up}};
       }, mismatch},
      {"no size", [&] { plugin_patch = {{"size", nullptr}}; }, mismatch},
      {"body beyond the signed size", [&] { served = archive + std::string(1 << 20, 'x'); }, mismatch},
      {"unsafe archive name", [&] { plugin_patch = {{"name", "../Corvane-1.1.zip"}}; }, "the release has no plugin zip"},
      {"zip-slip archive", [&] {
         served = update_test::make_zip({{"Corvane/../../Corvane.uplugin", "{}"}, {"Corvane/../../../evil.txt", "x"}});
         plugin_patch = {{"size", served.size()}, {"sha256", corvane::sha256_hex(served)}};
       }, "the download is not a Corvane plugin"},
  };
  for (const auto& c : cases) {
    version = "1.1";
    plugin_patch = nlohmann::json::object();
    served.clear();
    c.arrange();
    if (c.want.empty()) {
      EXPECT_EQ(update_plugin(), "already up to date (1.0)") << c.name;
    } else {
      EXPECT_EQ(error_of([] { update_plugin(); }), c.want) << c.name;
    }
    EXPECT_EQ(update_test::tree(tmp / "Proj"), before) << c.name;
  }
  EXPECT_FALSE(fs::exists(tmp / "evil.txt"));
  // Forced, the same release is installed again; a development install is refused even then,
  // without asking the server.
  version = "1.0";
  plugin_patch = nlohmann::json::object();
  served.clear();
  EXPECT_EQ(update_plugin(true), "");
  EXPECT_EQ(update_test::read_file(root / "Binaries" / "Corvane.dll"), "new module");
  const std::size_t asked = server->requests().size();
  update_test::write(root / "Content" / "Python" / "corvane_editor.py", "");
  EXPECT_EQ(update_plugin(true), "this is a development install (Python source) - update it from its repository");
  EXPECT_EQ(server->requests().size(), asked);
}

TEST_F(UpdateCommand, AFailedInstallChangesNothingAndTheNextUpdateInstalls) {
  // The archive's third file needs a folder where the plugin holds a file.
  archive = update_test::make_zip({{"Corvane/Corvane.uplugin", R"({"VersionName": "1.1"})"},
                                   {"Corvane/Binaries/Corvane.dll", "new module"},
                                   {"Corvane/Blocked/x.txt", "x"}});
  update_test::write(root / "Blocked", "in the way");
  const auto before = update_test::tree(tmp / "Proj");
  linked();
  const Json failed = update_done();
  EXPECT_EQ(failed["ok"], false);
  EXPECT_FALSE(failed.contains("rel"));
  EXPECT_NE(failed["msg"].get<std::string>().find("Blocked"), std::string::npos) << failed;
  EXPECT_EQ(update_test::tree(tmp / "Proj"), before);
  EXPECT_EQ(_plugin_release(), "1.0");

  fs::remove(root / "Blocked");
  EXPECT_EQ(update_done(), (Json{{"t", "update_done"}, {"ok", true}, {"msg", "installed - restart Unreal to finish"},
                                 {"restart", true}, {"rel", "1.1"}}));
  EXPECT_EQ(update_test::read_file(root / "Binaries" / "Corvane.dll"), "new module");
}

TEST_F(UpdateCommand, AFullDiskIsAnsweredAsSuch) {
  unreal::set_file_fault([](std::string_view op, const std::string&) {
    return op == "write" ? std::make_error_code(std::errc::no_space_on_device) : std::error_code();
  });
  const auto before = update_test::tree(tmp / "Proj");
  linked();
  const Json failed = update_done();
  unreal::set_file_fault({});
  EXPECT_EQ(failed["ok"], false);
  EXPECT_NE(failed["msg"].get<std::string>().find("[Errno 28] No space left on device: '"), std::string::npos) << failed;
  EXPECT_EQ(update_test::tree(tmp / "Proj"), before);
}

// A project reached through a linked folder (a linked home or drive) updates as it does by its
// real path: only the plugin folders themselves must be no links.
TEST_F(UpdateCommand, AProjectBelowALinkedFolderUpdates) {
  fs::create_directory_symlink(tmp, tmp / "Home");
  const fs::path linked_root = tmp / "Home" / "Proj" / "Plugins" / "Corvane";
  update_config().plugin_dir = linked_root.string();
  update_config().module_dir = (linked_root / "Content" / "Python").string();
  linked();
  EXPECT_EQ(update_done(), (Json{{"t", "update_done"}, {"ok", true}, {"msg", "installed - restart Unreal to finish"},
                                 {"restart", true}, {"rel", "1.1"}}));
  EXPECT_EQ(update_test::read_file(root / "Binaries" / "Corvane.dll"), "new module");
  EXPECT_TRUE(fs::is_regular_file(tmp / "Proj" / "Plugins" / "CorvaneFoliage" / "CorvaneFoliage.uplugin"));
}

// The plugin folder is checked before the download and held only to install: a plugin folder that
// is a link when the update is asked for, a link that has taken its place while the archive came,
// or the helper's folder that is a link, is answered in words, and nothing is written where either
// leads.
TEST_F(UpdateCommand, APluginFolderThatIsALinkIsAnsweredAsSuch) {
  const fs::path real = tmp / "Proj" / "Real", away = tmp / "Away";
  const fs::path helper = tmp / "Proj" / "Plugins" / "CorvaneFoliage";
  const Json held_as_link{{"t", "update_done"}, {"ok", false},
                          {"msg", "the plugin folder is a link; the update installs into a real folder only"}};
  // The plugin folder moved aside and a link to it in its place; and back.
  const auto make_link = [&] {
    fs::rename(root, real);
    fs::create_directory_symlink(real, root);
  };
  const auto put_back = [&] {
    fs::remove(root);
    fs::rename(real, root);
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;     // before the update is asked for
    std::function<void()> downloaded;  // as the archive is asked for
    std::function<void()> undo;        // the folders as they were, to compare
    Json answer;
  };
  const Case cases[] = {
      {"the plugin folder a link when the update is asked for", make_link, [] {}, put_back,
       Json{{"t", "update_done"}, {"ok", false}, {"msg", "the plugin folder Plugins/Corvane is a link - update the plugin where it points"},
            {"restart", false}, {"rel", "1.0"}}},
      {"the plugin folder swapped for a link during the download", [] {}, make_link, put_back, held_as_link},
      {"the helper's folder a link out", [&] {
         fs::create_directories(away);
         fs::create_directory_symlink(away, helper);
       },
       [] {}, [&] { fs::remove(helper); }, held_as_link},
  };
  linked();
  for (const Case& c : cases) {
    const auto before = update_test::tree(tmp);
    c.arrange();
    on_download = c.downloaded;
    EXPECT_EQ(update_done(), c.answer) << c.name;
    c.undo();
    EXPECT_EQ(update_test::tree(tmp), before) << c.name;
    EXPECT_EQ(_plugin_release(), "1.0") << c.name;
  }
}

TEST_F(UpdateCommand, TheBusyNoticeStaysUntilUpdateDone) {
  linked();
  client->send(Json{{"t", "update"}});
  std::vector<Json> seen;
  for (int i = 0; i < 2000 && (seen.empty() || seen.back()["t"] != "busy" || !seen.back()["what"].is_null()); ++i) {
    frame();
    for (const Json& m : client->drain(0.001)) seen.push_back(m);
  }
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), (Json{{"t", "busy"}, {"what", "downloading the update"}}));
  EXPECT_EQ(seen[seen.size() - 2]["t"], "update_done");
  EXPECT_EQ(seen.back(), (Json{{"t", "busy"}, {"what", nullptr}}));
  for (std::size_t i = 1; i + 2 < seen.size(); ++i) EXPECT_NE(seen[i]["t"], "busy") << seen[i];
}

TEST_F(UpdateCommand, AStopRequestDuringAStalledTransferEndsItAtOnce) {
  hang = true;
  update_config().timeout = 30.0;  // far beyond the test: only the cancel can end the transfer
  update_config().download_timeout = 30.0;
  linked();
  client->send(Json{{"t", "update"}});
  for (int i = 0; i < 5; ++i) frame();
  ASSERT_TRUE(update_running());

  // SIGTERM or SIGINT set the flag; the loop ends after the frame, and the host cancels the update.
  unreal::stop_requested = 1;
  const long long frames = unreal::run_frames(ed.loop, 1000, 0.0);
  unreal::stop_requested = 0;
  EXPECT_LE(frames, 1);
  update_cancel();
  EXPECT_FALSE(update_running());
  std::vector<Json> answers;
  for (const Json& m : client->drain(0.2))
    if (m["t"] == "update_done") answers.push_back(m);
  EXPECT_EQ(answers, (std::vector<Json>{{{"t", "update_done"}, {"ok", false},
                                         {"msg", "the update was cancelled - nothing was changed"}}}));
}

TEST_F(UpdateCommand, AServerThatNeverAnswersDoesNotHoldTheFrame) {
  hang = true;
  linked();
  int frames = 0;
  const Json done = update_done(&frames);
  EXPECT_EQ(done, (Json{{"t", "update_done"}, {"ok", false}, {"msg", "could not reach the update server (TimeoutError)"}}));
  EXPECT_GT(frames, 10);  // the frame went on while the request waited
}

}  // namespace
}  // namespace link_test
