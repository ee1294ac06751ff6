// The settings file as the programs read and rewrite it: values, dirty flag
// and the bytes on disk afterwards, beside the executable or in the user's
// folder, and the notice when neither can be written.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "frontend/loader_settings.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "tests/support/run_program.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// The environment variable that names the user's folder for the loaders'
// settings, pointed at a folder of the test's own for its length.
class UserFolderVariable {
 public:
  // Member order matters here: the second initialiser reads the variable that name already holds,
  // and only then does Set overwrite it with the test's folder.
  explicit UserFolderVariable(const fs::path& base)
      : name(platform::HostPathStyle() == platform::PathStyle::Windows ? "APPDATA"
                                                                       : "XDG_CONFIG_HOME"),
        before(platform::EnvironmentVariable(name)) {
    Set(base.string());
  }
  ~UserFolderVariable() { Set(before.value_or("")); }
  // A copy would put the old value back a second time, perhaps while another object still has the
  // variable pointed at its own folder.
  UserFolderVariable(const UserFolderVariable&) = delete;
  UserFolderVariable& operator=(const UserFolderVariable&) = delete;

 private:
  // Changes the environment of the whole process, so two of these objects must not overlap unless
  // the later one ends first. The 1 lets setenv overwrite a value that is already there.
  void Set(const std::string& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
  }
  std::string name;
  std::optional<std::string> before;
};

// A scratch folder holding the executable's place and the user's folder.
struct SettingsScratch {
  // Declared first because the members below build their paths from it. Members are destroyed in
  // reverse, so the environment variable is put back before this folder object ends.
  ScratchDirectory scratch;
  UserFolderVariable userFolder{scratch.Path() / "config"};
  // Only a path: nothing is created under this name. It tells ReadSettings where to look, which is
  // loader.SET in the same folder.
  const std::string executable = (scratch.Path() / "loader").string();
  // Where the file is expected once the place beside the executable fails: the base folder from
  // the variable, then the loaders' own folder, then the same file name.
  const fs::path inUserFolder = scratch.Path() / "config" / "c6x-loaders" / "loader.SET";

  // The store is taken by reference and not const because it carries state from one write to the
  // next: a second write through the same store does not repeat the notice.
  static std::string WriteSettingsCapturingConsole(frontend::SettingsStore& store,
                                                   const frontend::LoaderSettings& settings) {
    std::string console;
    platform::CaptureConsoleOutput(&console);
    WriteSettings(store, settings, run::RunFiles{});
    // The capture points at a local string, so it has to be switched off before the function
    // returns.
    platform::CaptureConsoleOutput(nullptr);
    return console;
  }
};

// Binary mode keeps each \r\n as it is on disk, which the comparisons rely on. A file that cannot
// be opened reads as an empty text.
std::string FileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The first fields are the file and the kind of program; the rest are what ReadSettings must give
// for them.
struct SettingsCase {
  const char* what;
  std::optional<std::string> fileBytes;  // nullopt: no file
  bool withDownloadMode;
  int portNumber;
  int baudRate;
  char downloadMode;
  bool dirty;
  std::string bytesAfterRewrite;  // the file after WriteSettings when dirty
};

// A key that is missing or has a refused value takes its initial value and sets dirty; a file that
// simply ends early stays clean. In "PORT=BAUD=38400" the literal PORT= matches, no number
// follows, so the port becomes 1, and reading goes on at the B, where BAUD=38400 is still found.
// White space is skipped after a number but not ahead of the first key, so a leading blank line
// loses every key.
const SettingsCase SETTINGS_CASES[] = {
    {"no file: initial values, written at once", std::nullopt, false, 1, 115200, 's', true,
     "PORT=COM1\r\nBAUD=115200\r\n"},
    {"empty file: initial values, clean", "", false, 1, 115200, 's', false, ""},
    {"only a PORT line", "PORT=COM3\r\n", false, 3, 115200, 's', false, ""},
    {"keys swapped: PORT missing, BAUD still read", "BAUD=38400\r\nPORT=COM2\r\n", false, 1, 38400,
     's', true, "PORT=COM1\r\nBAUD=38400\r\n"},
    {"a literal mismatch leaves the next key at that character", "PORT=BAUD=38400\r\n", false, 1,
     38400, 's', true, "PORT=COM1\r\nBAUD=38400\r\n"},
    {"baud rate outside the two", "PORT=COM2\r\nBAUD=9600\r\n", false, 2, 115200, 's', true,
     "PORT=COM2\r\nBAUD=115200\r\n"},
    {"port outside 1..4", "PORT=COM7\r\nBAUD=38400\r\n", false, 1, 38400, 's', true,
     "PORT=COM1\r\nBAUD=38400\r\n"},
    {"a number beyond int", "PORT=COM99999999999\r\nBAUD=38400\r\n", false, 1, 38400, 's', true,
     "PORT=COM1\r\nBAUD=38400\r\n"},
    {"blank line first: every key missing", "\r\nPORT=COM2\r\nBAUD=38400\r\n", false, 1, 115200,
     's', true, "PORT=COM1\r\nBAUD=115200\r\n"},
    {"white space and sign before numbers, any between lines", "PORT=COM +2 \t\n\nBAUD=\t38400",
     false, 2, 38400, 's', false, ""},
    {"file ends inside a key: clean", "PORT=COM4\r\nBAU", false, 4, 115200, 's', false, ""},
    {"line feeds alone", "PORT=COM2\nBAUD=38400\nMODE=f\n", true, 2, 38400, 'f', false, ""},
    {"RAM loader, all three", "PORT=COM4\r\nBAUD=38400\r\nMODE=f\r\n", true, 4, 38400, 'f', false,
     ""},
    {"RAM loader, upper-case mode is taken", "PORT=COM1\r\nBAUD=115200\r\nMODE=F\r\n", true, 1,
     115200, 'f', false, ""},
    {"RAM loader, unknown mode", "PORT=COM1\r\nBAUD=115200\r\nMODE=x\r\n", true, 1, 115200, 's',
     true, "PORT=COM1\r\nBAUD=115200\r\nMODE=s\r\n"},
    {"RAM loader, %c takes a blank", "PORT=COM1\r\nBAUD=38400\r\nMODE= f\r\n", true, 1, 38400, 's',
     true, "PORT=COM1\r\nBAUD=38400\r\nMODE=s\r\n"},
    {"RAM loader, no MODE line", "PORT=COM2\r\nBAUD=38400\r\n", true, 2, 38400, 's', false, ""},
    {"flash loader ignores a MODE line", "PORT=COM2\r\nBAUD=38400\r\nMODE=x\r\n", false, 2, 38400,
     's', false, ""},
};

class SettingsFile : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFile, ReadsValidatesAndRewrites) {
  const SettingsCase& c = GetParam();
  SettingsScratch place;
  // No file and an empty file are different cases: the first makes the settings dirty, the second
  // leaves them clean.
  if (c.fileBytes) place.scratch.WriteFile("loader.SET", *c.fileBytes);

  frontend::LoaderSettings settings;
  frontend::SettingsStore store = ReadSettings(place.executable, c.withDownloadMode, settings);
  EXPECT_EQ(settings.portNumber, c.portNumber);
  EXPECT_EQ(settings.baudRate, c.baudRate);
  EXPECT_EQ(settings.downloadMode, c.downloadMode);
  EXPECT_EQ(settings.dirty, c.dirty);

  // Clean rows write nothing, which is why their bytesAfterRewrite is left empty.
  if (settings.dirty) {
    EXPECT_EQ(place.WriteSettingsCapturingConsole(store, settings), "");
    EXPECT_EQ(place.scratch.ReadFile("loader.SET"), c.bytesAfterRewrite);
    // While the place beside the executable can be written, the user's folder must not even be
    // started.
    EXPECT_FALSE(fs::exists(place.inUserFolder));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFile, testing::ValuesIn(SETTINGS_CASES));

TEST(SettingsFileRead, ReadsOnlyTheStartOfAFileThatHasNoEnd) {
  SettingsScratch place;
  // 5 GiB, past any 32-bit size, that take no room: what follows the keys is
  // zeros. Not more: under wine the resize wants the disk room it names.
  const fs::path file = place.scratch.WriteFile("loader.SET", "PORT=COM3\r\nBAUD=38400\r\n");
  // The cast makes the shift 64 bits wide; 5 << 30 is 5368709120 and does not fit a 32-bit int.
  fs::resize_file(file, std::uintmax_t{5} << 30);
  frontend::LoaderSettings settings;
  ReadSettings(place.executable, false, settings);
  EXPECT_EQ(settings.portNumber, 3);
  EXPECT_EQ(settings.baudRate, 38400);
  // The zeros after the BAUD line are not taken for a damaged key, so a rewrite is not asked for.
  EXPECT_FALSE(settings.dirty);
}

TEST(SettingsFileWrite, WhereTheFileCannotBeWrittenBesideItGoesToTheUsersFolder) {
  SettingsScratch place;
  // A folder under the file's own name blocks reading and writing alike, even for root, so this
  // test needs no skip.
  fs::create_directory(place.scratch.Path() / "loader.SET");  // never read nor written

  frontend::LoaderSettings settings;
  frontend::SettingsStore store = ReadSettings(place.executable, true, settings);
  // What stands beside the executable cannot be read, so this counts as having no file: initial
  // values, to be written.
  EXPECT_TRUE(settings.dirty);
  // Differs from the initial port 1, so that the read further down proves the value came from the
  // file.
  settings.portNumber = 3;
  EXPECT_EQ(place.WriteSettingsCapturingConsole(store, settings), "");
  EXPECT_EQ(FileText(place.inUserFolder), "PORT=COM3\r\nBAUD=115200\r\nMODE=s\r\n");
  if (platform::HostPathStyle() == platform::PathStyle::Posix) {
    // Both config and c6x-loaders were made by the write, and each must be open to its owner
    // alone.
    for (const fs::path& folder :
         {place.inUserFolder.parent_path().parent_path(), place.inUserFolder.parent_path()})
      EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
  }

  // The next run reads it from there.
  frontend::LoaderSettings next;
  // The folder named loader.SET is still in the way, so this read has to fall through to the
  // user's folder.
  ReadSettings(place.executable, true, next);
  EXPECT_EQ(next.portNumber, 3);
  EXPECT_FALSE(next.dirty);
}

TEST(SettingsFileWrite, WhenNeitherPlaceCanBeWrittenOneNoticePerRun) {
  SettingsScratch place;
  fs::create_directory(place.scratch.Path() / "loader.SET");
  // With a plain file called config, no folder can be made below it, so the second place fails as
  // well.
  place.scratch.WriteFile("config", "a file where the user's folder would be made");
  const std::string notice =
      "\nSettings Not Saved: Can't Write File " + place.inUserFolder.string() + "\n";

  frontend::LoaderSettings settings;
  frontend::SettingsStore store = ReadSettings(place.executable, false, settings);
  // The notice names the last place tried, the one in the user's folder, and not the one beside
  // the executable.
  EXPECT_EQ(place.WriteSettingsCapturingConsole(store, settings), notice);
  EXPECT_EQ(place.WriteSettingsCapturingConsole(store, settings), "");  // after the connection

  // A fresh store has given no notice yet, so the same failure is told once more.
  store = ReadSettings(place.executable, false, settings);  // the next run
  EXPECT_EQ(place.WriteSettingsCapturingConsole(store, settings), notice);
}

TEST(SettingsFileWrite, WritesTheKeysOfTheProgramThatReadIt) {
  SettingsScratch place;
  frontend::LoaderSettings settings;
  frontend::SettingsStore store = ReadSettings(place.executable, true, settings);
  settings.portNumber = 2;
  settings.baudRate = 38400;
  settings.downloadMode = 'f';
  // No argument here says whether a MODE line belongs in the file; the store remembers it from the
  // true given to ReadSettings.
  WriteSettings(store, settings, run::RunFiles{});
  EXPECT_EQ(place.scratch.ReadFile("loader.SET"), "PORT=COM2\r\nBAUD=38400\r\nMODE=f\r\n");
}

TEST(SettingsFileWrite, AFileBesideThatThisUserMayNotWriteIsReadAndKept) {
#ifndef _WIN32
  // Mode bits do not stop root, so the write below would succeed and the test would prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
#endif
  SettingsScratch place;
  const fs::path beside = place.scratch.WriteFile("loader.SET", "PORT=COM3\r\nBAUD=38400\r\n");
  fs::permissions(beside, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  frontend::LoaderSettings settings;
  frontend::SettingsStore store = ReadSettings(place.executable, false, settings);
  EXPECT_EQ(settings.portNumber, 3);
  settings.portNumber = 2;
  // The file beside was readable, so it remains the one in use: the failed write names it and does
  // not turn to the user's folder, unlike the case where it could not be read at all.
  EXPECT_EQ(place.WriteSettingsCapturingConsole(store, settings),
            "\nSettings Not Saved: Can't Write File " +
                (place.scratch.Path() / "loader.SET").string() + "\n");
  EXPECT_EQ(place.scratch.ReadFile("loader.SET"), "PORT=COM3\r\nBAUD=38400\r\n");
  EXPECT_FALSE(fs::exists(place.inUserFolder));
  // Windows refuses to delete a read-only file, so the write permission is given back for the
  // clean-up. The checks above are expectations, not assertions, so a failure still gets here.
  fs::permissions(beside, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
