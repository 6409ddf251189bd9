// The effect log's recording: each hook appends what happened when a log is
// kept, and does nothing else.
#include "support/effects.h"

// The hooks below only append through this pointer and never free it, so the log must outlive its
// use here.
EffectLog* effect_log = nullptr;
WorkCounts work_counts = {};

// Key "a", Key "b", then Reply "c" leave two entries, "ab" and "c"; an empty write returns early,
// so it can't split a run.
void record_child_write(WriteCause cause, const unsigned char* data, size_t length) {
  if (effect_log == nullptr || length == 0) return;
  std::vector<EffectLog::Write>& writes = effect_log->writes;
  if (writes.empty() || writes.back().cause != cause) writes.push_back({cause, std::string()});
  writes.back().bytes.append(reinterpret_cast<const char*>(data), length);
}

// A null name is logged as "", since a std::string can't be built from null.
void record_file_open(FileUse use, const char* name) {
  if (effect_log != nullptr) effect_log->opens.push_back({use, name != nullptr ? name : ""});
}

void record_process_start(const char* program) {
  if (effect_log != nullptr) effect_log->processes.emplace_back(program != nullptr ? program : "");
}

void record_message(const char* line, size_t length) {
  if (effect_log != nullptr) effect_log->messages.emplace_back(line, length);
}

// Successive injections run together in one string, without boundaries.
void record_injected(const unsigned char* data, size_t length) {
  if (effect_log != nullptr)
    effect_log->injected.append(reinterpret_cast<const char*>(data), length);
}
