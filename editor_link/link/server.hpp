#pragma once
// Starting and stopping the link server, its status line and the exchange folder's clean-up.
#include <functional>
#include <optional>
#include <string>

namespace corvane_editor {

// Opens the link: stops what runs, prunes old exchange files, resets the scan state, binds the first
// free port of `port` (none or 0: PORT) and the five after it, registers the frame callback and the
// editor hooks. The bound port, or nothing when no port was free. A port another editor takes
// between this one's bind and its listen counts as taken.
std::optional<int> start(std::optional<int> port = std::nullopt);
// Tests: called by start() between a port's bind and its listen, with the port, to stand another
// editor starting at the same moment; empty otherwise.
std::function<void(int port)>& _start_between_bind_and_listen();
// Closes the link; quiet: no log line, no toolbar update.
void stop(bool quiet = false);
// One summary of the link, logged and returned.
std::string status();
// Removes exchange files not modified for the days of PRUNE_DAYS.
void _prune_cache();

void _reset_scan_state();

}  // namespace corvane_editor
