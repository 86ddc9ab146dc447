#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_files.h"

namespace pravel {

// An office that reads nothing but its installation, its profile and its job's files, so that a
// document's links to local files (images, OLE objects, sections, spreadsheet links, fonts, in any
// URL form) find nothing to render. The office runs under bwrap (bubblewrap) in a root of its own:
// the installation read-only (/usr with the usual /bin, /lib, /lib64, /sbin links, the few files
// of /etc it starts with, the fontconfig caches), the folders it is given at the same paths as
// outside (so that the paths in its payload and its profile argument hold inside), a private /tmp,
// its own /proc and /dev, no network, no view of other processes; it dies with its parent. Nothing
// of /home, /root, /var or the caller's other files is there.

// What a confined office may see beyond its installation, each at its own path.
struct ConfinedView {
    std::vector<std::filesystem::path> writable;  // its profile, its job folders
    std::vector<std::filesystem::path> readable;  // the documents it converts, as given
};

// How an office is started: as it is, or confined (the bwrap program found at start-up).
struct Confinement {
    std::string bwrap;  // empty: not confined

    [[nodiscard]] bool confined() const { return !bwrap.empty(); }
};

// The program and arguments that start `program` with `args`, confined by `confinement` with
// `view` (as given when not confined).
struct ConfinedCommand {
    std::string program;
    std::vector<std::string> args;
};
[[nodiscard]] ConfinedCommand confined_command(const Confinement& confinement,
                                               const std::string& program,
                                               const std::vector<std::string>& args,
                                               const ConfinedView& view);

// A document, and the file of its passwords, put where a confined office started before it
// arrived sees them: hard-linked (or copied, across file systems) into a folder of their own in
// `folder`, the document under its own name (the document's name is its PDF's title, and its
// relative links then point into that folder). Removed with this object. Throws
// std::filesystem::filesystem_error when they cannot be put there (a full disk).
class ConfinedCopy {
  public:
    ConfinedCopy(const std::filesystem::path& folder, const std::filesystem::path& document,
                 const std::string& password_file);
    ConfinedCopy(const ConfinedCopy&) = delete;
    ConfinedCopy& operator=(const ConfinedCopy&) = delete;

    [[nodiscard]] const std::filesystem::path& document() const { return m_document; }
    // Empty when there is no password file.
    [[nodiscard]] const std::string& password_file() const { return m_password_file; }
    // `text` (the office's lines) with the copy's path replaced by the document's own.
    [[nodiscard]] std::string with_original_paths(std::string text) const;

  private:
    TempDirectory m_folder;
    std::filesystem::path m_original;
    std::filesystem::path m_document;
    std::string m_password_file;
};

// Sets the office's own guard against linked content ("stealth mode": a document outside the
// trusted locations loads no linked image or other linked content, local files included) in the
// profile `sandbox`, on or off (each office start of this program sets it, so that a profile used
// confined and then not renders local links again), before an office starts there. A confined
// office sees its installation, whose files a link could still show; the guard stops that too.
// False when the profile's settings cannot be written.
bool set_linked_content_blocked(const std::filesystem::path& sandbox, bool blocked);

// Sets up confinement for `office` and proves it: finds bwrap on PATH and runs a confined
// /bin/true with it. Returns the confinement, or throws PravelException with `tag` and one line
// saying why it cannot be had (status kExitOther).
[[nodiscard]] Confinement set_up_confinement(const std::string& office, const char* tag);

}  // namespace pravel
