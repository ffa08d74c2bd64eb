// The headless tool's listing mode, run as a separate process.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

struct ToolRun {
  int status;
  std::string out;
};

// Runs the tool with `args` (shell words), standard error folded into the output.
ToolRun run_tool(const std::string& args) {
  // The shell splits this line, so a path in `args` needs its own quotes.
  std::string command = std::string(PELLORA_SERVE_BIN) + " " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  // Output is read to its end before pclose, so a long answer can't leave the tool blocked on a
  // full pipe.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  int status = ::pclose(pipe);
  // Anything but a normal exit becomes -1, which no test here expects.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(ServeToolList, PrintsTheFilesAnswerForTheConfiguration) {
  testing::TempTree tree;
  tree.file("Rock/a.mp3", "12");
  tree.file("Pop/b.mp3", "3");
  // Shared but missing from both expected answers, which name only the mp3 files.
  tree.file("notes.txt");
  ::system(("touch -d @7 " + (tree / "Rock/a.mp3").native() + " " + (tree / "Pop/b.mp3").native()).c_str());
  const std::string dir = "'" + tree.root().native() + "'";
  // Pop comes first although it was created second, and the 7 seconds set by touch appear as 7000
  // milliseconds.
  EXPECT_EQ(run_tool("--list " + dir).out,
            R"([{"path":"Pop/b.mp3","size":1,"last_modified":7000},{"path":"Rock/a.mp3","size":2,"last_modified":7000}])"
            "\n");
  // The root narrows the listing, yet the path still starts at the shared folder.
  ToolRun rooted = run_tool("--list --root Rock/ " + dir);
  EXPECT_EQ(rooted.status, 0);
  EXPECT_EQ(rooted.out, R"([{"path":"Rock/a.mp3","size":2,"last_modified":7000}])" "\n");
}

TEST(ServeToolList, FailuresAndUsage) {
  testing::TempTree tree;
  tree.file("old.mp3");
  ::system(("touch -d @-5 " + (tree / "old.mp3").native()).c_str());
  // A single file dated before 1970 fails the whole listing.
  ToolRun failed = run_tool("--list '" + tree.root().native() + "'");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "modification time is before 1970-01-01\n");

  EXPECT_EQ(run_tool("--version").out, "pellora-sync-serve 3.11.0\n");
  // In turn: no folder, two folders, an unknown option, a root without its value, and two modes at
  // once. Status 2 sets these apart from a failed listing's 1.
  for (const char* bad : {"--list", "--list a b", "--frobnicate x", "--list --root", "--version --list x"}) {
    SCOPED_TRACE(bad);
    ToolRun usage = run_tool(bad);
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.out.find("usage:"), std::string::npos);
  }
}

}  // namespace
}  // namespace pellora_sync_server
