/*
 * Writes the report as text: head, one row per command with its verdicts, first fault, summary.
 * The rows collect in a buffer while the lister runs, and the lister may be decoding the same
 * report at that moment, so the head is sent as soon as the report can supply it and the rows are
 * held back until then. When a batch is full before that, the head comes from the reader, if one
 * was passed. Fault and summary are taken from the report after the lister has returned.
 * CommandTitle is shared with the JSON report.
 */
#include <cstdarg>
#include <cstdio>

#include "board_protocol/board_constants.h"
#include "check/wire/wire_messages.h"
#include "check/wire/wire_report_output.h"
#include "platform/text_format.h"
#include "transcript/transcript_text.h"

namespace check {

namespace {

// Checked as platform/text_format.h checks its formats.
#if defined(__MINGW32__)
#define APPEND_FORMAT_CHECK __attribute__((format(gnu_printf, 2, 3)))
#else
#define APPEND_FORMAT_CHECK __attribute__((format(printf, 2, 3)))
#endif

// Appends what printf makes of the format and its arguments, in one pass
// for a short text (platform::FormatText measures first, then formats into
// a text of its own): the report has a row per command, and a long
// download hundreds of thousands of commands.
void AppendFormatted(std::string& out, const char* format, ...) APPEND_FORMAT_CHECK;

void AppendFormatted(std::string& out, const char* format, ...) {
  // Most rows and titles fit; a longer text is formatted again in full.
  char shortText[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // vsnprintf uses up args, so a second pass needs a copy made before it.
  va_copy(again, args);
  const int length = std::vsnprintf(shortText, sizeof shortText, format, args);
  va_end(args);
  // The buffer holds 255 characters and the closing zero: a length of 255 is appended from it, 256
  // goes to FormatArguments. A negative length, which reports a formatting error, appends nothing.
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof shortText) {
    out.append(shortText, static_cast<std::size_t>(length));
  } else if (length > 0) {
    out += platform::FormatArguments(format, again);
  }
  va_end(again);
}

double Seconds(std::int64_t micros) { return static_cast<double>(micros) / 1e6; }

// While the RAM loader's mode is unknown, the general RAM text is used.
const char* LoaderText(const WireReport& report) {
  switch (report.loader) {
    case WireLoader::Flash: return text::LOADER_FLASH;
    case WireLoader::Ram:
      return report.ramMode == RamMode::Fast   ? text::LOADER_RAM_FAST
             : report.ramMode == RamMode::Save ? text::LOADER_RAM_SAVE
                                               : text::LOADER_RAM;
    case WireLoader::Unknown: break;
  }
  return text::LOADER_UNKNOWN;
}

void AppendConnection(std::string& out, const WireConnection& connection) {
  out += text::CONNECTION_HEADING;
  if (connection.wakeUp)
    out += platform::FormatText(text::WAKE_UP_ROW, Seconds(*connection.wakeUp));
  if (connection.ctsReady) {
    const std::string looks =
        connection.ctsLooks > 0 ? platform::FormatText(text::CTS_LOOKS, connection.ctsLooks) : "";
    // The wait runs from the RTS pulse: 0.200000 s and 0.450000 s give 0.250 s. Without a pulse it
    // is counted from 0, the opening of the line.
    out += platform::FormatText(text::CTS_READY_ROW, Seconds(*connection.ctsReady),
                                Seconds(*connection.ctsReady - connection.wakeUp.value_or(0)),
                                looks.c_str());
  } else if (!connection.wakeUpCaptured) {
    out += text::WAKE_UP_NOT_CAPTURED_ROW;
  } else {
    // Here the CTS wait has no end recorded although the modem lines were captured: either the
    // pulse went out and CTS stayed away, or there was no pulse.
    out += connection.wakeUp ? text::CTS_NEVER_ROW : text::NO_WAKE_UP_ROW;
  }
  for (std::size_t index = 0; index < connection.pairs.size(); ++index) {
    const SyncPair& pair = connection.pairs[index];
    // A missing reply is tested first, since the other branches read the value. The braces widen
    // the byte to the unsigned that %02X expects.
    const std::string answer =
        !pair.reply     ? std::string(text::PAIR_SILENT)
        : pair.answered ? platform::FormatText(text::PAIR_ANSWERED, unsigned{*pair.reply})
                        : platform::FormatText(text::PAIR_OTHER, unsigned{*pair.reply});
    out += platform::FormatText(text::PAIR_ROW, Seconds(pair.micros), index + 1, pair.rate,
                                answer.c_str());
  }
  if (connection.pairsNotListed > 0)
    out += platform::FormatText(text::PAIRS_NOT_LISTED_ROW, connection.pairsNotListed);
  if (connection.staleBytes > 0)
    out += platform::FormatText(text::STALE_ROW, connection.staleBytes);
}

const char* ResultWord(std::uint8_t result) {
  return result == board_protocol::RESULT_OK ? text::WORD_OK : text::WORD_REFUSED;
}

// Each verdict the wire gave, in the order the answers came, appended to
// the command's row.
void AppendVerdicts(std::string& out, const ProtocolCommand& command) {
  bool first = true;
  const auto next = [&] {
    if (!first) out += ", ";
    first = false;
  };
  if (command.syncBytesSkipped > 0) {
    next();
    AppendFormatted(out, text::VERDICT_SYNC_SKIPPED, command.syncBytesSkipped);
  }
  // Good echoes are reported once the checksum has arrived. A command that broke off earlier with
  // its echoes right so far gets neither verdict here and is left to the last one.
  if (!command.echoesMatched) {
    next();
    out += text::VERDICT_ECHO_ERROR;
  } else if (command.checksum) {
    next();
    out += text::VERDICT_ECHOES_OK;
  }
  if (command.checksum) {
    next();
    if (*command.checksum == command.expectedChecksum)
      AppendFormatted(out, text::VERDICT_CHECKSUM_OK, unsigned{*command.checksum});
    else
      AppendFormatted(out, text::VERDICT_CHECKSUM_WRONG, unsigned{*command.checksum},
                      unsigned{command.expectedChecksum});
  }
  if (command.kind == CommandKind::Finish) {
    // The count of busy bytes appears, even as 0, as soon as something followed the checksum, and
    // it stands before the completion code.
    if (command.checksum && (command.busyBytes > 0 || command.result)) {
      next();
      AppendFormatted(out, text::VERDICT_BUSY, command.busyBytes);
    }
    if (command.result) {
      next();
      // The word follows complete, not the code's value, so a code shows as refused when the
      // exchange did not end as it should.
      AppendFormatted(out, text::VERDICT_CODE, unsigned{*command.result},
                      command.complete ? text::WORD_DONE : text::WORD_REFUSED);
    }
  } else if (command.kind == CommandKind::RamStart) {
    // The RAM start block's answer is a confirmation, so it is shown as echoed, without an ok or
    // refused.
    if (command.result) {
      next();
      AppendFormatted(out, text::VERDICT_CONFIRMATION, unsigned{*command.result});
    }
  } else if (command.result) {
    next();
    AppendFormatted(out, text::VERDICT_RESULT, unsigned{*command.result},
                    ResultWord(*command.result));
  }
  if (command.closingByte) {
    next();
    out += text::VERDICT_CLOSING;
  }
  // Echo, checksum and result faults show in their verdicts above.
  if (!command.complete && command.echoesMatched &&
      (!command.checksum || *command.checksum == command.expectedChecksum) && !command.result) {
    // Reached when the row names no fault yet, for example for a command whose checksum did not
    // come. Its problem text is shown, or "incomplete" when there is none. Both branches are
    // views, so the problem is not copied first.
    next();
    out += command.problem.empty() ? std::string_view(text::VERDICT_INCOMPLETE)
                                   : std::string_view(command.problem);
  }
}

// The rows go to the sink a batch at a time.
constexpr std::size_t BATCH_BYTES = 64 * 1024;

// Who wrote the transcript, which loader ran (and the RAM loader's mode)
// and the connection.
std::string HeadText(const WireReport& report) {
  const transcript::Header& header = report.header;
  std::string out = platform::FormatText(text::WIRE_REPORT_HEADING,
                                         std::string(transcript::SideName(header.side)).c_str(),
                                         header.program.c_str(), header.version.c_str(),
                                         header.device.c_str(), header.started.c_str());
  out += platform::FormatText(text::WIRE_LOADER, LoaderText(report));
  AppendConnection(out, report.connection);
  return out;
}

// Whether the report holds its head: the RAM loader's mode is known once
// its first data block is.
bool HeadKnown(const WireReport& report) {
  return report.loader != WireLoader::Ram || report.ramMode != RamMode::Unknown;
}

void AppendFault(std::string& out, const WireReport& report) {
  if (!report.fault) {
    out += text::NO_FAULT;
  } else {
    const WireFault& fault = *report.fault;
    // Needs both the index and the command itself, which is kept apart because the command list is
    // empty when the commands were streamed. Indices count from 0 and the text from 1: index 2
    // becomes "command 3".
    const std::string where = fault.command && report.faultCommand
                                  ? platform::FormatText(text::FAULT_IN_COMMAND, *fault.command + 1,
                                                         CommandTitle(*report.faultCommand).c_str())
                                  : "";
    const std::string line =
        fault.line > 0 ? platform::FormatText(text::FAULT_LINE, fault.line) : "";
    out += platform::FormatText(text::FAULT_HEADING, Seconds(fault.micros), line.c_str(),
                                where.c_str(), fault.what.c_str());
    if (!fault.console.empty()) out += text::FAULT_CONSOLE_HEADING;
    for (const std::string& line : fault.console)
      out += platform::FormatText(text::FAULT_CONSOLE_ROW, line.c_str());
  }
  if (report.cutShort) out += text::CUT_SHORT_NOTE;
  out += report.exitCode
             ? platform::FormatText(text::EXIT_ROW, static_cast<long long>(*report.exitCode))
             : std::string(text::NO_EXIT_ROW);
}

void AppendSummary(std::string& out, const WireReport& report) {
  const WireSummary& summary = report.summary;
  out += text::SUMMARY_HEADING;
  out += summary.rate > 0 ? platform::FormatText(text::SUMMARY_RATE, summary.rate, summary.attempts)
                          : platform::FormatText(text::SUMMARY_NO_RATE, summary.attempts);
  // commandCount is used because report.commands stays empty in a streamed decoding.
  out += platform::FormatText(text::SUMMARY_BYTES, report.commandCount, summary.hostBytes,
                              summary.boardBytes);
  out += platform::FormatText(text::SUMMARY_WIRE, summary.wireSeconds, summary.downloadSeconds);
  if (summary.efficiency)
    out += platform::FormatText(text::SUMMARY_EFFICIENCY, *summary.efficiency * 100);
  out += "\n";
  if (!summary.phases.empty()) out += text::SUMMARY_PHASES;
  for (const WirePhase& phase : summary.phases)
    out += platform::FormatText(text::SUMMARY_PHASE_ROW, phase.name.c_str(), Seconds(phase.micros));
}

}  // namespace

std::string CommandTitle(const ProtocolCommand& command) {
  switch (command.kind) {
    case CommandKind::ProgramHeader: {
      // The name as the wire carried it: any byte, shown escaped.
      const std::string name = transcript::Quote(command.name);
      // The date is read with six fixed indices, so a date cut short on the wire must not get
      // here; such a header shows its name alone.
      if (command.date.size() == board_protocol::DATE_BYTES) {
        const auto& d = command.date;
        return platform::FormatText(text::TITLE_HEADER, name.c_str(), unsigned{d[0]},
                                    unsigned{d[1]}, unsigned{d[2]}, unsigned{d[3]}, unsigned{d[4]},
                                    unsigned{d[5]});
      }
      return platform::FormatText(text::TITLE_HEADER_PART, name.c_str());
    }
    case CommandKind::FlashData:
    case CommandKind::RamData: {
      // The title grows with what came over the wire: plain "data block" without a length, the
      // length alone without an address, otherwise both.
      if (!command.blockLength) return text::TITLE_BLOCK_PART;
      if (!command.address)
        return platform::FormatText(text::TITLE_BLOCK_LENGTH, unsigned{*command.blockLength});
      // The title of most commands: formatted in one pass.
      const auto address = static_cast<unsigned>(*command.address);
      std::string title;
      if (command.kind == CommandKind::FlashData)
        AppendFormatted(title, text::TITLE_FLASH_DATA, address, unsigned{*command.blockLength});
      else
        AppendFormatted(title, text::TITLE_RAM_DATA, address, unsigned{*command.blockLength},
                        command.wholeBlock ? text::SENT_WHOLE : text::SENT_BYTEWISE);
      return title;
    }
    case CommandKind::StartAddress:
      return command.address ? platform::FormatText(text::TITLE_START_ADDRESS,
                                                    static_cast<unsigned>(*command.address))
                             : std::string(text::TITLE_START_ADDRESS_PART);
    case CommandKind::Finish: return text::TITLE_FINISH;
    case CommandKind::StartProgram:
      return command.failurePath ? text::TITLE_FAILURE_START : text::TITLE_START_PROGRAM;
    case CommandKind::RamStart:
      return command.address ? platform::FormatText(text::TITLE_RAM_START,
                                                    static_cast<unsigned>(*command.address))
                             : std::string(text::TITLE_RAM_START_PART);
    case CommandKind::Unknown: break;
  }
  return platform::FormatText(text::TITLE_UNKNOWN, unsigned{command.commandByte});
}

void WriteWireReportText(const WireReport& report, const CommandLister& commands,
                         const ReportSink& sink, const HeadReader& readHead) {
  // The heading goes into the row buffer, not to the sink, since the head has to come out first.
  std::string out = text::COMMANDS_HEADING;
  bool headWritten = false;
  const auto writeHead = [&](const WireReport& head) {
    sink(HeadText(head));
    headWritten = true;
  };
  bool none = true;
  commands([&](const ProtocolCommand& command, std::size_t, const WireFault* fault) {
    // Asked again at each command until the head is out: the lister may be filling the report
    // between calls, so the head can become known at a later row.
    if (!headWritten && HeadKnown(report)) writeHead(report);
    AppendFormatted(out, text::COMMAND_ROW, Seconds(command.micros),
                    CommandTitle(command).c_str());
    AppendVerdicts(out, command);
    out += '\n';
    if (fault != nullptr) AppendFormatted(out, text::FAULT_MARK, fault->what.c_str());
    none = false;
    // Sends whole rows in batches of about 64 KiB, which bounds the memory a long download takes.
    // The head must precede the first batch, hence the check before the sink gets the rows.
    if (out.size() >= BATCH_BYTES) {
      // Rows of a batch wait no longer for the head: it is read apart.
      if (!headWritten) writeHead(readHead ? readHead() : report);
      sink(out);
      out.clear();
    }
  });
  // Covers a list without commands and one that ended before the mode was known or a batch was
  // full.
  if (!headWritten) writeHead(report);
  if (none) out += text::NO_COMMANDS;
  sink(out);
  out.clear();
  // The lister has returned by now, so a report it decodes has its fault, exit code and summary.
  AppendFault(out, report);
  AppendSummary(out, report);
  sink(out);
}

CommandLister ListerOfKept(const WireReport& report) {
  // Keeps a reference, so the report must outlive the lister.
  return [&report](const CommandObserver& observe) {
    for (std::size_t index = 0; index < report.commands.size(); ++index) {
      // Comparing the optional with the index is false when it is empty, so a fault outside the
      // commands marks no row.
      const bool faultHere = report.fault && report.fault->command == index;
      observe(report.commands[index], index, faultHere ? &*report.fault : nullptr);
    }
  };
}

std::string WireReportText(const WireReport& report) {
  std::string out;
  WriteWireReportText(report, ListerOfKept(report), [&](std::string_view piece) { out += piece; });
  return out;
}

}  // namespace check
