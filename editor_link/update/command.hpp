#pragma once
// The self-update: `update_plugin` for the interpreter, and the "update" handler, whose network
// part runs on a worker thread while the frame goes on; the frame installs the checked archive.
#include <string>

#include "common/json.hpp"

namespace corvane_editor {

// Runs one whole update and waits for it. "" after an installation, else the reason nothing was
// done; corvane::Error with the user-facing text on failure.
std::string update_plugin(bool force = false);

// "update": answers with one "update_done" once the update has run.
void _h_update(const corvane::Json& m);
// Per frame: finishes an update whose download has ended.
void _update_tick();
// True while an update's download runs (tests).
bool update_running();
// Stops a running update's transfer and waits for its worker (briefly: the transfer looks at the
// request to stop between short network waits); Blender is told the update was cancelled and
// nothing is installed. For the editor's shutdown.
void update_cancel();

}  // namespace corvane_editor
