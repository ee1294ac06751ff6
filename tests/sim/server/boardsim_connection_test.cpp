// The connection procedure's table (tests/support/connection_table.h) over
// RFC 2217: the port layer's client against boardsim as a process, one
// simulator per case.

#include <gtest/gtest.h>

#include "serial/device.h"
#include "tests/support/boardsim_process.h"
#include "tests/support/connection_table.h"

namespace {

// Runs the shared connection cases through the RFC 2217 client against a real boardsim process.
// OptionsFor turns a case's BoardSetup into command-line options, BoardsimLine starts the process
// with them and forwards the LineDriver calls to the client, and the test hands RunConnectionCase
// a factory that builds such a line from the setup it is given.
std::vector<std::string> OptionsFor(const BoardSetup& setup) {
  std::vector<std::string> options = {"--rate", std::to_string(setup.rate), "--answer-from-pair",
                                      std::to_string(setup.answersFromPair)};
  // Tests whether a value is present, not what it is, so an answer of 0 is still passed on.
  if (setup.otherAnswer)
    options.insert(options.end(), {"--other-answer", std::to_string(*setup.otherAnswer)});
  if (setup.ctsActiveAtStart) options.push_back("--cts-active-at-start");
  // A negative time means CTS never drops, which needs a switch of its own; 0 is a real delay and
  // goes out as "--cts-drop-delay 0".
  if (setup.ctsDropAfterPulseMs < 0) {
    options.push_back("--cts-never-drops");
  } else {
    options.insert(options.end(), {"--cts-drop-delay", std::to_string(setup.ctsDropAfterPulseMs)});
  }
  // The same rule for the rise: -1 gives "--cts-never-ready", 100 gives "--cts-delay 100".
  if (setup.ctsRaiseAfterPulseMs < 0) {
    options.push_back("--cts-never-ready");
  } else {
    options.insert(options.end(), {"--cts-delay", std::to_string(setup.ctsRaiseAfterPulseMs)});
  }
  return options;
}

// The RFC 2217 client, opened on the simulator it owns whatever device name
// the port layer gives it.
class BoardsimLine final : public serial::LineDriver {
 public:
  // Only creates the client; nothing connects until Open asks the board for its URL.
  explicit BoardsimLine(const BoardSetup& setup)
      : board(OptionsFor(setup)), line(serial::MakeRfc2217LineDriver()) {}

  bool Open(const std::string&) override { return line->Open(board.Url()); }
  bool SetQueueSizes(std::size_t input, std::size_t output) override {
    return line->SetQueueSizes(input, output);
  }
  bool Purge() override { return line->Purge(); }
  bool SetTimeouts(const serial::LineTimeouts& timeouts) override {
    return line->SetTimeouts(timeouts);
  }
  bool GetState(serial::LineSettings& settings) override { return line->GetState(settings); }
  bool SetState(const serial::LineSettings& settings) override { return line->SetState(settings); }
  bool SetRts(bool active) override { return line->SetRts(active); }
  bool GetModemStatus(std::uint32_t& status) override { return line->GetModemStatus(status); }
  bool InputCount(std::size_t& count) override { return line->InputCount(count); }
  bool ReadByte(int& byte) override { return line->ReadByte(byte); }
  bool WriteByte(std::uint8_t byte) override { return line->WriteByte(byte); }
  int LastError() const override { return line->LastError(); }
  bool RefreshModemStatus() override { return line->RefreshModemStatus(); }
  std::uint32_t CtsActivationReports() const override { return line->CtsActivationReports(); }

 private:
  BoardsimProcess board;  // outlives the line, which closes first
  std::unique_ptr<LineDriver> line;
};

class BoardsimConnectionTable : public testing::TestWithParam<ConnectionCase> {};

TEST_P(BoardsimConnectionTable, OverRfc2217) {
  // The simulator starts when the factory is called, since its options depend on the setup passed
  // in.
  RunConnectionCase(GetParam(), [](const BoardSetup& setup) -> std::unique_ptr<serial::LineDriver> {
    return std::make_unique<BoardsimLine>(setup);
  });
}

// GoogleTest needs these names unique and made of letters, digits and underscores, so each case's
// name must be too.
INSTANTIATE_TEST_SUITE_P(Cases, BoardsimConnectionTable, testing::ValuesIn(ConnectionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
