/*
 * Holds repeated looks, and console text printed among them, as counted folds, and passes other
 * events straight to the writer after flushing what came before them. The owner must call Flush at
 * the end, as no destructor writes what is still held.
 */
#include "transcript/look_folder.h"

#include <algorithm>
#include <utility>

namespace transcript {

namespace {

// The same look or text again, whenever it came.
bool SameAnswer(const Event& held, const Event& event) {
  // Times and counts are left out, since a fold's own differ from those of the next repeat.
  return held.kind == event.kind && held.number == event.number && held.text == event.text &&
         held.bytes == event.bytes && held.fields == event.fields;
}

void Join(Event& held, std::int64_t micros) {
  ++held.times;
  held.lastMicros = micros;
}

}  // namespace

LookFolder::LookFolder(Writer write) : write(std::move(write)) {}

bool LookFolder::Add(const Event& event) {
  if (IsLook(event.kind)) {
    const bool spanEnded =
        !looks.empty() && event.micros - looks.front().micros >= FOLD_SPAN_MICROS;
    // The flush empties looks, so the search below finds nothing and this event begins a new fold.
    if (spanEnded) Flush();
    const auto open = std::find_if(looks.begin(), looks.end(),
                                   [&](const Event& held) { return held.kind == event.kind; });
    if (open != looks.end() && SameAnswer(*open, event)) {
      Join(*open, event.micros);
      return spanEnded;
    }
    if (open != looks.end()) Flush();
    looks.push_back(event);
    return spanEnded;
  }
  if (event.kind == EventKind::Console && !looks.empty()) {
    if (!console) {
      console = event;
      return false;
    }
    if (SameAnswer(*console, event)) {
      Join(*console, event.micros);
      return false;
    }
  }
  if (!looks.empty() || console) Flush();
  write(event);
  return false;
}

void LookFolder::Flush() {
  // The console text came after the first look: it goes in its place among
  // the folds by the time it began.
  std::vector<Event> held = std::move(looks);
  looks.clear();
  if (console) {
    // upper_bound puts the text behind a look of the same time: with looks at 100 and 300, a
    // console at 200 goes between them.
    const auto place = std::upper_bound(
        held.begin(), held.end(), console->micros,
        [](std::int64_t micros, const Event& look) { return micros < look.micros; });
    held.insert(place, *std::move(console));
    console.reset();
  }
  for (const Event& event : held) write(event);
}

}  // namespace transcript
