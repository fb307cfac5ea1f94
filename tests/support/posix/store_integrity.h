// SQLite's own verdict on a registry store file, read with a connection of its own.
#pragma once

#include <string>

namespace vantorel {

// "ok" for a sound store; otherwise SQLite's findings, or "cannot open".
std::string IntegrityCheck(const std::string& db_path);

}  // namespace vantorel
