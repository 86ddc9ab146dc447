/*
 * Checks how the office's version is read from the files of its installation, with a pretend one
 * that grows step by step. The order matters: each step adds a source that must win over what was
 * there before.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "office/office_version.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pravel {
namespace {

using test::ScratchDir;
using test::write_file;

// An installation laid out as Debian's: program/soffice, program/bootstraprc and
// share/registry/main.xcd, reached through a link as /usr/bin/soffice is.
TEST(OfficeVersionTest, FromTheConfigurationElseTheProductKeyElseNothing) {
    const ScratchDir scratch;
    const fs::path program = scratch / "office" / "program";
    fs::create_directories(program);
    write_file(program / "soffice", "#!/bin/sh\n");
    fs::create_symlink(program / "soffice", scratch / "soffice");
    EXPECT_EQ(office_version(scratch / "soffice"), "");

    // The lines end in CR LF, and the carriage return must not become part of the version.
    write_file(program / "bootstraprc",
               "[Bootstrap]\r\nInstallMode=<installmode>\r\nProductKey=LibreOffice 7.4\r\n");
    EXPECT_EQ(office_version(scratch / "soffice"), "LibreOffice 7.4");

    fs::create_directories(scratch / "office" / "share" / "registry");
    write_file(scratch / "office" / "share" / "registry" / "main.xcd",
               "<oor:data><prop oor:name=\"ooName\">\n  <value>LibreOffice</value>\n</prop>"
               "<prop oor:name=\"ooSetupVersion\"><value>7.4</value></prop>"
               "<prop oor:name=\"ooSetupVersionAboutBox\">\n        <value>7.4.7.2</value>"
               "</prop></oor:data>");
    EXPECT_EQ(office_version(scratch / "soffice"), "LibreOffice 7.4.7.2");
    EXPECT_EQ(office_version(scratch / "missing"), "");
}

}  // namespace
}  // namespace pravel
