// The rules for the files the programs write: a link in a sticky folder that
// everyone may write is followed only when its owner is this user or the
// folder's owner, and a replaced file is whole at every moment, keeps its
// mode and leaves nothing else behind, whether it is written at once or as a
// stream.

#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// Users other than root, by number: whoever they are on this system.
constexpr uid_t NOBODY = 65534;
// chown takes any number, so no account with this one needs to exist; it only has to differ from
// root and from NOBODY.
constexpr uid_t SOMEONE_ELSE = 4321;

// One pairing of owners for a shared folder and a link in it, and whether the link may then be
// followed.
struct LinkCase {
  const char* what;
  uid_t folderOwner;  // 0: root, the process's user in these cases
  uid_t linkOwner;
  bool followed;
};

// The first three rows give the folder to NOBODY so that the process's user and the folder's owner
// are different, and each half of the rule is tried alone. In the last row both are root, and a
// link of NOBODY matches neither.
const LinkCase LINK_CASES[] = {
    {"the process's own link", NOBODY, 0, true},
    {"the folder owner's link", NOBODY, NOBODY, true},
    {"another user's link", NOBODY, SOMEONE_ELSE, false},
    {"another user's link in root's folder", 0, NOBODY, false},
};

// GoogleTest finds this by the argument's type and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.what; }

class LinkInSharedFolder : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkInSharedFolder, IsFollowedOnlyWhenItsOwnerMayBeTrusted) {
  const LinkCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users takes root";
  const ScratchDirectory scratch;
  // Lies outside the shared folder, so only the link on the way to it can be the reason for a
  // refusal.
  const fs::path target = scratch.WriteFile("target", "kept\n");
  const fs::path shared = scratch.Path() / "tmp";
  fs::create_directory(shared);
  ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
  // Sticky and writable by everyone, as /tmp is. chmod sets the bits exactly, whereas the mode of
  // a newly made folder is cut by the umask.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const fs::path link = shared / "link";
  fs::create_symlink(target, link);
  // lchown changes the link itself; chown would follow it and give the target away instead.
  ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

  const platform::FileForWriting opened = platform::CreateFileForWriting(link.string());
  if (opened.stream != nullptr) {
    // glibc's fputs returns 1 on success; the C standard promises only a value that is not
    // negative.
    EXPECT_EQ(std::fputs("written\n", opened.stream), 1);
    EXPECT_EQ(std::fclose(opened.stream), 0);
  }
  EXPECT_EQ(opened.stream != nullptr, c.followed) << c.what << ": " << opened.refusal;
  std::string why;
  // The "." step must not hide which folder the link lies in: the result has to be the same as for
  // the plain path.
  EXPECT_EQ(platform::ReplaceRegularFile((shared / "." / "link").string(), "replaced\n", &why),
            c.followed)
      << c.what << ": " << why;
  // A followed link is written twice, first "written" and then "replaced", so the second text
  // stands. A refused one must leave the target's first text, which also shows that it was not
  // emptied.
  EXPECT_EQ(scratch.ReadFile("target"), c.followed ? "replaced\n" : "kept\n") << c.what;
  if (!c.followed) {
    // The wording shows the rule itself refused the link; an error from the system would read like
    // "Permission denied".
    EXPECT_EQ(opened.refusal,
              "a symbolic link in a folder shared by all users, owned by another user");
  }
  // A link further on the way counts as much as the last step.
  fs::create_directory(scratch.Path() / "folder");
  fs::create_symlink(scratch.Path() / "folder", shared / "to-folder");
  ASSERT_EQ(::lchown((shared / "to-folder").c_str(), c.linkOwner, c.linkOwner), 0);
  // Here the last step is a file yet to be made, and the link is the folder before it.
  const platform::FileForWriting through =
      platform::CreateFileForWriting((shared / "to-folder" / "file").string());
  if (through.stream != nullptr) std::fclose(through.stream);
  EXPECT_EQ(through.stream != nullptr, c.followed) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkInSharedFolder, testing::ValuesIn(LINK_CASES));

// Lists links under their own names and includes hidden entries, so a leftover temporary file
// shows up in the comparisons.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

TEST(ReplaceRegularFile, KeepsTheModeFollowsALinkAndLeavesNothingElse) {
  const ScratchDirectory scratch;
  const fs::path file = scratch.WriteFile("settings", "old\n");
  // Unlike the 0644 a new file gets under the common umask, so the check below can tell a kept
  // mode from a fresh one.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  fs::create_symlink(file, scratch.Path() / "link");
  // The new file has to land on the link's target; renamed onto the path as given, it would take
  // the place of the link.
  ASSERT_TRUE(platform::ReplaceRegularFile((scratch.Path() / "link").string(), "new\n"));
  EXPECT_EQ(scratch.ReadFile("settings"), "new\n");
  EXPECT_TRUE(fs::is_symlink(scratch.Path() / "link"));
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(status.st_mode & 07777, 0640U);
  EXPECT_EQ(Names(scratch.Path()), (std::set<std::string>{"link", "settings"}));

  // Made new with the mode that the umask leaves.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(platform::ReplaceRegularFile((scratch.Path() / "new").string(), "made\n"));
  ::umask(mask);
  ASSERT_EQ(::stat((scratch.Path() / "new").c_str(), &status), 0);
  // 0666 without the bits of 022 leaves 0644.
  EXPECT_EQ(status.st_mode & 07777, 0644U);
}

TEST(ReplaceRegularFile, RefusesWhatItMayNotReplaceAndLeavesItAsItWas) {
  const ScratchDirectory scratch;
  fs::create_directory(scratch.Path() / "folder");
  std::string why;
  EXPECT_FALSE(platform::ReplaceRegularFile((scratch.Path() / "folder").string(), "x", &why));
  EXPECT_EQ(why, "not a regular file");
  // Opening a FIFO for writing waits until somebody reads it, so a refusal that came only after a
  // plain open would hang here.
  ASSERT_EQ(::mkfifo((scratch.Path() / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(platform::ReplaceRegularFile((scratch.Path() / "fifo").string(), "x"));
  EXPECT_TRUE(fs::is_fifo(scratch.Path() / "fifo"));
  // A missing folder is not made on the way; the listing at the end would show it.
  EXPECT_FALSE(platform::ReplaceRegularFile((scratch.Path() / "missing" / "file").string(), "x"));
  std::set<std::string> standing{"fifo", "folder"};
  if (::geteuid() != 0) {  // root may write any file
    standing.insert("read-only");
    const fs::path readOnly = scratch.WriteFile("read-only", "kept\n");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    // Renaming a new file over this one needs only write permission on the folder, so the old
    // file's own permission has to be checked separately.
    EXPECT_FALSE(platform::ReplaceRegularFile(readOnly.string(), "x", &why));
    EXPECT_EQ(why, "Permission denied");
    EXPECT_EQ(scratch.ReadFile("read-only"), "kept\n");
  }
  EXPECT_EQ(Names(scratch.Path()), standing) << "a file left behind";
}

// The new file made beside a name as long as the folder takes borrows less
// of it, so that wherever the file fits, its replacement does too.
TEST(ReplaceRegularFile, TakesANameAsLongAsTheFolderAllows) {
  // 255 bytes is the longest name common Linux file systems take, so a temporary name made by
  // adding to it would be too long.
  const ScratchDirectory scratch;
  const std::string longest(255, 'r');
  const std::string path = (scratch.Path() / longest).string();
  std::string why;
  EXPECT_TRUE(platform::FolderOfFileTakesNewFiles(path));
  // The first call makes the file and the second replaces it, so both ways are tried with the long
  // name.
  ASSERT_TRUE(platform::ReplaceRegularFile(path, "made\n", &why)) << why;
  ASSERT_TRUE(platform::ReplaceRegularFile(path, "replaced\n", &why)) << why;
  EXPECT_EQ(scratch.ReadFile(longest), "replaced\n");
  EXPECT_EQ(Names(scratch.Path()), (std::set<std::string>{longest}));
}

TEST(FolderOfFileTakesNewFiles, TriesAndLeavesNothing) {
  const ScratchDirectory scratch;
  // The file itself does not exist; the question is only whether one could be made in its folder.
  EXPECT_TRUE(platform::FolderOfFileTakesNewFiles((scratch.Path() / "loader.SET").string()));
  // Whatever was made for the trial is gone again, and loader.SET was not left behind.
  EXPECT_TRUE(Names(scratch.Path()).empty());
  // Not even root can make a file there.
  EXPECT_FALSE(platform::FolderOfFileTakesNewFiles("/proc/loader.SET"));
  EXPECT_FALSE(
      platform::FolderOfFileTakesNewFiles((scratch.Path() / "missing" / "loader.SET").string()));
}

// Written beside the old file, the new one takes its place at the commit,
// with the old one's mode, through a link to it; until then, and without a
// commit, the old file stays, and nothing else is left behind.
TEST(FileReplacement, TakesTheOldFilesPlaceOnlyAtTheCommit) {
  const ScratchDirectory scratch;
  const fs::path file = scratch.WriteFile("out.vcd", "old\n");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  fs::create_symlink(file, scratch.Path() / "link");
  // A second name for the old file's contents, which later tells a swapped file from one
  // overwritten in place.
  fs::create_hard_link(file, scratch.Path() / "hard-link");
  const std::set<std::string> names{"hard-link", "link", "out.vcd"};
  {
    // Reaches the end of its block without Commit, so its destructor has to remove the unfinished
    // file.
    platform::FileReplacement abandoned(file.string());
    ASSERT_NE(abandoned.Stream(), nullptr) << abandoned.Refusal();
    EXPECT_EQ(std::fputs("abandoned\n", abandoned.Stream()), 1);
  }
  EXPECT_EQ(scratch.ReadFile("out.vcd"), "old\n");
  EXPECT_EQ(Names(scratch.Path()), names) << "a file left behind";

  platform::FileReplacement replacement((scratch.Path() / "link").string());
  ASSERT_NE(replacement.Stream(), nullptr) << replacement.Refusal();
  EXPECT_EQ(std::fputs("new\n", replacement.Stream()), 1);
  // Pushes the text out of the stream's buffer, so that the old contents read next are due to the
  // separate file and not to unwritten bytes.
  EXPECT_EQ(std::fflush(replacement.Stream()), 0);
  EXPECT_EQ(scratch.ReadFile("out.vcd"), "old\n");
  std::string why;
  ASSERT_TRUE(replacement.Commit(why)) << why;
  EXPECT_EQ(scratch.ReadFile("out.vcd"), "new\n");
  // The other name still leads to the old contents: the commit put a new file under out.vcd and
  // did not write into the old one.
  EXPECT_EQ(scratch.ReadFile("hard-link"), "old\n");
  EXPECT_TRUE(fs::is_symlink(scratch.Path() / "link"));
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640U);
  EXPECT_EQ(Names(scratch.Path()), names);
}

TEST(FileReplacement, RefusesWhatCreateFileForWritingRefusesAndMakesNothing) {
  const ScratchDirectory scratch;
  const fs::path kept = scratch.WriteFile("DEMO.X0", "lane\n");
  // Same file under another name, so comparing paths would not recognise it; the identity does.
  fs::create_hard_link(kept, scratch.Path() / "other-name");
  fs::create_directory(scratch.Path() / "folder");
  ASSERT_EQ(::mkfifo((scratch.Path() / "fifo").c_str(), 0600), 0);
  // The identity is taken from the file on disk, so the file must exist by now: the optional is
  // read without a check.
  const platform::KeptFile keptFiles[] = {
      {*platform::IdentityOfFile(kept.string()), "the lane file"}};
  // Each path with the exact reason expected. The first is refused for being a kept file, the next
  // three for their type, and the last with the system's own error text.
  const struct {
    fs::path path;
    std::string refusal;
  } cases[] = {
      {scratch.Path() / "other-name", "it is the lane file"},
      {scratch.Path() / "folder", "not a regular file"},
      {scratch.Path() / "fifo", "not a regular file"},
      {"/dev/null", "not a regular file"},
      {scratch.Path() / "missing" / "file", "No such file or directory"},
  };
  for (const auto& each : cases) {
    // A refusal is not thrown: the object exists with a null stream, and Refusal tells why.
    platform::FileReplacement refused(each.path.string(), keptFiles);
    EXPECT_EQ(refused.Stream(), nullptr) << each.path;
    EXPECT_EQ(refused.Refusal(), each.refusal) << each.path;
  }
  EXPECT_EQ(scratch.ReadFile("DEMO.X0"), "lane\n");
  EXPECT_EQ(Names(scratch.Path()),
            (std::set<std::string>{"DEMO.X0", "fifo", "folder", "other-name"}));
}

TEST(CreateFileForWriting, RefusesAKeptFileByAnyNameAndWhatIsNoRegularFile) {
  const ScratchDirectory scratch;
  const fs::path kept = scratch.WriteFile("DEMO.X0", "lane\n");
  fs::create_hard_link(kept, scratch.Path() / "other-name");
  const platform::KeptFile keptFiles[] = {
      {*platform::IdentityOfFile(kept.string()), "the lane file"}};
  // Found without its namespace through the type of keptFiles; the calls that pass only a string
  // have to name it.
  const platform::FileForWriting refused =
      CreateFileForWriting((scratch.Path() / "other-name").string(), keptFiles);
  EXPECT_EQ(refused.stream, nullptr);
  EXPECT_EQ(refused.refusal, "it is the lane file");
  // The check has to come before the file is emptied, or the refusal would be too late to save the
  // contents.
  EXPECT_EQ(scratch.ReadFile("DEMO.X0"), "lane\n");

  ASSERT_EQ(::mkfifo((scratch.Path() / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(platform::CreateFileForWriting((scratch.Path() / "fifo").string()).refusal,
            "not a regular file");
  EXPECT_EQ(platform::CreateFileForWriting("/dev/null").refusal, "not a regular file");

  // The same file without the list of kept files is accepted, and opening it empties it though
  // nothing is written.
  const platform::FileForWriting emptied = platform::CreateFileForWriting(kept.string());
  ASSERT_NE(emptied.stream, nullptr);
  EXPECT_EQ(std::fclose(emptied.stream), 0);
  EXPECT_EQ(scratch.ReadFile("DEMO.X0"), "");
}

}  // namespace
