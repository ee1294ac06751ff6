/*
 * Runs the server script as a child process and talks to it in text lines over two pipes. The
 * constructor waits for the "port" line, Command for "ok", and Finish collects "event" lines up to
 * "end". All three read through ReadLine, which keeps surplus input in pending, so the answers
 * must be taken in the order the server writes them. The free functions then filter the recorded
 * events into bytes or text. Failures surface as std::runtime_error.
 */
#include "tests/serial/rfc2217/portmanager_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

// No line from the server within this long means it is stuck: fail the test.
constexpr int LINE_TIMEOUT_MS = 10000;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// Takes two digits at a time, so "02ff03" becomes 02 FF 03; a lone last digit is dropped.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

PortManagerServer::PortManagerServer(const std::vector<std::string>& options) {
  int input[2];
  int output[2];
  // O_CLOEXEC keeps the pipe ends out of the executed program; dup2 clears the flag on the two
  // copies it needs. Otherwise the child would hold the write end of its own stdin and see no end
  // of input there.
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    Fail(std::string("pipe2: ") + std::strerror(errno));
  }
  std::vector<std::string> arguments = {"/usr/bin/python3", PORTMANAGER_SERVER_SCRIPT};
  arguments.insert(arguments.end(), options.begin(), options.end());
  // The pointers refer into arguments, which must stay unchanged until execv. Building them before
  // fork leaves the child with nothing to allocate.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid = fork();
  if (pid < 0) Fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // _exit skips the exit handlers and stdio buffers that the child inherited from the test
    // process.
    if (dup2(input[0], STDIN_FILENO) < 0 || dup2(output[1], STDOUT_FILENO) < 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(input[0]);
  // With this copy left open, read would not report end of file after the server's death.
  close(output[1]);
  toServer = input[1];
  fromServer = output[0];
  // Our side must not die of SIGPIPE if the server is gone.
  signal(SIGPIPE, SIG_IGN);

  const std::string first = ReadLine();
  if (!first.starts_with("port ")) {
    Fail("RFC 2217 test server did not start (is python3-serial installed?): " + first);
  }
  device = "rfc2217://127.0.0.1:" + first.substr(5);
}

PortManagerServer::~PortManagerServer() {
  if (toServer >= 0) close(toServer);
  if (fromServer >= 0) close(fromServer);
  if (pid > 0) {
    // SIGKILL cannot be held off by the child, so waitpid returns soon and leaves no zombie.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

std::string PortManagerServer::ReadLine() {
  // The deadline is fixed once for the whole line, so input arriving in small pieces does not
  // extend it.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(LINE_TIMEOUT_MS);
  for (;;) {
    const std::size_t end = pending.find('\n');
    if (end != std::string::npos) {
      std::string line = pending.substr(0, end);
      // One read may bring several lines or part of one: from "ok\neve" this returns "ok" and
      // keeps "eve" for the next call.
      pending.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{fromServer, POLLIN, 0};
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      Fail("RFC 2217 test server gave no answer in time");
    }
    char chunk[512];
    const ssize_t got = read(fromServer, chunk, sizeof chunk);
    if (got <= 0) Fail("RFC 2217 test server ended early");
    pending.append(chunk, static_cast<std::size_t>(got));
  }
}

void PortManagerServer::Command(const std::string& line) {
  const std::string text = line + "\n";
  if (write(toServer, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    Fail("cannot write to the RFC 2217 test server");
  }
  const std::string answer = ReadLine();
  if (answer != "ok") Fail("RFC 2217 test server answered '" + answer + "' to " + line);
}

std::vector<ServerEvent> PortManagerServer::Finish() {
  std::vector<ServerEvent> events;
  for (std::string line = ReadLine(); line != "end"; line = ReadLine()) {
    std::istringstream words(line);
    std::string tag;
    ServerEvent event;
    words >> tag >> event.time >> event.what;
    if (tag != "event") Fail("RFC 2217 test server said: " + line);
    // The value is the rest of the line with its inner spaces: "event 0.5 set rts 1" gives what
    // "set" and value "rts 1". An event without a value leaves it empty.
    std::getline(words >> std::ws, event.value);
    events.push_back(event);
  }
  return events;
}

std::vector<std::uint8_t> Stream(const std::vector<ServerEvent>& events, const std::string& what) {
  std::vector<std::uint8_t> bytes;
  for (const ServerEvent& event : events) {
    if (event.what != what) continue;
    const std::vector<std::uint8_t> chunk = FromHex(event.value);
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  }
  return bytes;
}

std::vector<std::uint8_t> BoardReceived(const std::vector<ServerEvent>& events) {
  std::vector<std::uint8_t> bytes;
  for (const ServerEvent& event : events) {
    // The byte is the first two characters, the rate after it is left out: "7f 115200" gives 7F.
    // The value must start with two hex digits.
    if (event.what == "data") bytes.push_back(FromHex(event.value.substr(0, 2)).front());
  }
  return bytes;
}

std::vector<std::string> LineChanges(const std::vector<ServerEvent>& events) {
  std::vector<std::string> changes;
  for (const ServerEvent& event : events) {
    if (event.what == "set") changes.push_back(event.value);
    // A purge gets its kind as a prefix so that it can stand in one ordered list with the
    // settings.
    if (event.what == "purge") changes.push_back("purge " + event.value);
  }
  return changes;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : bytes) {
    hex += DIGITS[byte >> 4];
    hex += DIGITS[byte & 0x0F];
  }
  return hex;
}
