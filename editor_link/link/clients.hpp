#pragma once
// Accepting clients: the link, and the candidates that want to take it over.
#include <memory>

namespace corvane_editor {

class Conn;

// Takes one waiting client from the server, as the link or as a candidate.
void _accept();
// Vets the candidates: a hello within CAND_HELLO_TIMEOUT_S, then take-over or refusal.
void _cands_tick();
// Makes a connection the link.
void _take(std::shared_ptr<Conn> conn);

}  // namespace corvane_editor
