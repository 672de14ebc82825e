#pragma once
#include <memory>

namespace corvane_editor {

class Conn;

// Takes one waiting client from the server, as the link or as a candidate.
void _accept();
// Vets the candidates: a hello within 5.0 s, then take-over or refusal.
void _cands_tick();
// Makes a connection the link.
void _take(std::shared_ptr<Conn> conn);

inline constexpr double CAND_HELLO_TIMEOUT = 5.0;

}  // namespace corvane_editor
