/*
 * Checks how ParseBatchScript reads the self-removal script into indexed commands, and that a text
 * with one unknown or malformed line gives no commands at all.
 */
#include "os/posix/batch_script.h"

#include <gtest/gtest.h>

namespace handover {
namespace {

// Batch files write a literal percent sign as two, so the path in the script reads back as "/a
// 100% b/handover".
const char kScript[] =
    "@echo off\r\n:loop\r\ndel \"/a 100%% b/handover\"\r\n"
    "if exist \"/a 100%% b/handover\" goto loop\r\ndel %0\r\n";

TEST(ParseBatchScriptTest, ReadsTheSelfRemovalScript) {
  auto commands = ParseBatchScript(kScript);
  ASSERT_TRUE(commands.has_value());
  ASSERT_EQ(commands->size(), 5u);
  EXPECT_EQ((*commands)[2].kind, BatchCommand::kDelete);
  EXPECT_EQ((*commands)[2].path, "/a 100% b/handover");
  EXPECT_EQ((*commands)[3].kind, BatchCommand::kGotoIfExists);
  // The target is an index into the commands: the label line counts as one, so ":loop" is 1.
  EXPECT_EQ((*commands)[3].target, 1u);
  EXPECT_EQ((*commands)[4].kind, BatchCommand::kDeleteSelf);
}

TEST(ParseBatchScriptTest, RefusesAnyOtherScriptWhole) {
  const std::string base = kScript;
  // The text with a NUL inside is given its length, 22, since a plain literal would end at the
  // NUL.
  const std::string foreign[] = {
      base + "rm -rf /\r\n",
      "@echo off\r\ndel \"x\" & calc\r\n",
      "@echo off\r\ndel \"x\"\r\ndel \"a\"\"b\"\r\n",
      "@echo off\r\ndel \"50% x\"\r\n",  // a single % would expand
      "@echo off\r\nif exist \"x\" goto nowhere\r\n",
      "@echo off\r\ndel \"x\"",  // no CR LF after the last line
      "@echo off\ndel \"x\"\n",
      "@echo off\r\ndel \"\"\r\n",
      "@echo off\r\n:loop\r\n:loop\r\n",
      std::string("@echo off\r\ndel \"a\0b\"\r\n", 22),
      "@ECHO OFF\r\n",
      " del \"x\"\r\n",
  };
  for (const std::string& text : foreign) {
    EXPECT_FALSE(ParseBatchScript(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace handover
