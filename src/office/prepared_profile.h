#pragma once

#include <filesystem>
#include <string>

namespace pravel {

// A brand-new office profile makes the office set itself up at its first start (and restart
// once), which costs about as much as the conversion of a small document. A prepared profile,
// made once per office installation in the user's cache directory ($XDG_CACHE_HOME/pravel, else
// ~/.cache/pravel, as "profile-<key>"), holds the result of that set-up; seeding copies it into a
// new sandbox. The prepared profile is made in a temporary directory beside it and renamed into
// place, so a half-made one is never used, and no office ever runs on it afterwards. Everything
// here is an optimisation: on any failure the sandbox is left as it was and the office sets
// itself up as before. Nothing is printed.

// Copies the prepared profile of `office` into `sandbox`, making the prepared profile first if
// there is none. Meant for a sandbox whose profile is new: files already there are kept. The
// files Pravel installs itself (the export defaults, the macro) are never copied.
void seed_profile(const std::filesystem::path& sandbox, const std::string& office) noexcept;

// Where the prepared profiles live; empty when neither XDG_CACHE_HOME nor HOME is usable.
[[nodiscard]] std::filesystem::path prepared_profile_directory();

}  // namespace pravel
