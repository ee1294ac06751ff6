#include "frontend/long_options.h"

#include <algorithm>
#include <charconv>

#include "frontend/frontend_messages.h"
#include "platform/console.h"
#include "platform/process_exit.h"

namespace frontend {

namespace {

[[noreturn]] void Refuse(std::string_view program, const std::string& why) {
  platform::PrintText(std::string(program) + ": " + why + frontend::KNOWN_LONG_OPTIONS);
  platform::EndProcess(2);
}

// The value after "=" of a word that needs one; refused when it has none.
std::string Value(std::string_view program, const std::string& name,
                  const std::optional<std::string>& value, const char* form) {
  if (!value || value->empty()) Refuse(program, name + " needs a value, as in " + form);
  return *value;
}

// Sets a switch; refused when the word carries a value.
void Switch(std::string_view program, const std::string& name,
            const std::optional<std::string>& value, bool& flag) {
  if (value) Refuse(program, name + " takes no value");
  flag = true;
}

// The longest limit taken: about eleven days.
constexpr double MAX_TIMEOUT_SECONDS = 1'000'000;

double Seconds(std::string_view program, const std::string& name,
               const std::optional<std::string>& value) {
  const std::string text = Value(program, name, value, "--timeout=30");
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // from_chars also takes "inf" and "nan", which fail the range check.
  if (error != std::errc{} || end != text.data() + text.size() || !(seconds > 0) ||
      seconds > MAX_TIMEOUT_SECONDS)
    Refuse(program, name + "=" + text + " is not a number of seconds above 0 and up to 1000000");
  return seconds;
}

void TakeOne(std::string_view program, const std::string& word, LongOptions& options) {
  const std::size_t equals = word.find('=');
  const std::string name = word.substr(0, equals);
  const std::optional<std::string> value =
      equals == std::string::npos ? std::nullopt : std::optional(word.substr(equals + 1));
  if (name == "--help") {
    Switch(program, name, value, options.help);
  } else if (name == "--version") {
    Switch(program, name, value, options.version);
  } else if (name == "--no-key") {
    Switch(program, name, value, options.noKey);
  } else if (name == "--list-ports") {
    Switch(program, name, value, options.listPorts);
  } else if (name == "--json") {
    Switch(program, name, value, options.json);
  } else if (name == "--port") {
    options.device = Value(program, name, value, "--port=/dev/ttyUSB0");
  } else if (name == "--timeout") {
    options.timeoutSeconds = Seconds(program, name, value);
  } else if (name == "--result") {
    options.resultFile = Value(program, name, value, "--result=result.json");
  } else if (name == "--settings") {
    const std::string file = Value(program, name, value, "--settings=FILE or --settings=none");
    options.settingsNamed = true;
    options.settingsFile = file == "none" ? std::nullopt : std::optional(file);
  } else {
    Refuse(program, "unknown option " + word);
  }
}

}  // namespace

LongOptions TakeLongOptions(std::string_view program, std::vector<std::string>& arguments) {
  LongOptions options;
  for (const std::string& argument : arguments)
    if (argument.starts_with("--")) TakeOne(program, argument, options);
  std::erase_if(arguments, [](const std::string& argument) { return argument.starts_with("--"); });
  if (options.json && !options.listPorts) Refuse(program, "--json goes only with --list-ports");
  return options;
}

}  // namespace frontend
